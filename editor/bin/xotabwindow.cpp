/*
 * Supplies the common base of the bin window's pages and paints the window's tabs itself. A page
 * joins through addTo, which inserts it into the tab widget and stores the window pointer. For the
 * bar, paintEvent calls paint for each tab, and paint takes its geometry from the static rectangle
 * and size helpers. XoTabbingWidget installs this bar in its constructor, on which the static cast
 * in xoTabBar relies.
 */
#include "xotabwindow.h"

#include <QPainter>
#include <QStyleOptionTab>

#include "twclipboardwindow.h"
#include "xobinpics.h"

XoTabWindow::XoTabWindow(QWidget* parent, int k) : QWidget(parent), kind(k) {}

void XoTabWindow::showEvent(QShowEvent* e)
{
    laidOut = true;
    QWidget::showEvent(e);
}

// The base has no views to switch, so the mode is ignored and `viewMode` keeps its value; panes
// with views override this.
void XoTabWindow::setViewMode(XoTWViewMode) {}

void XoTabWindow::addTo(TwClipBoardWindow* w, QString caption, QPixmap icon, int position)
{
    // Without a window or its tabs nothing changes, not even the stored `window`.
    if (!w || !w->tabs) return;
    w->tabs->insertTab(position, this, QIcon(icon), caption);
    window = w;
}

// Only forgets the window; the page is not taken out of the tab widget here.
void XoTabWindow::remFrom(TwClipBoardWindow*) { window = nullptr; }

XoTabBar::XoTabBar(QWidget* parent) : QTabBar(parent)
{
    setObjectName(QStringLiteral("XoTabBar"));
    setMouseTracking(true);
}

QVariantList XoTabBar::tabRects() const
{
    QVariantList out;
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        out << QVariantMap{{QStringLiteral("text"), tabText(i)}, {QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
                           {QStringLiteral("w"), r.width()}, {QStringLiteral("h"), r.height()}};
    }
    return out;
}

QRect XoTabBar::gradientRect(const QRect& r, bool selected)
{
    // QRect::right() is left + width - 1, so `w` and `h` are one less than the real size. An 80 by
    // 24 tab gives 79 and 23, hence a gradient of 76 by 20 when selected and 74 by 18 otherwise.
    const int w = r.right() - r.left(), h = r.bottom() - r.top();
    if (selected) return QRect(r.left() + 2, r.top() + 2, w - 3, h - 3);
    return QRect(r.left() + 3, r.top() + 3, w - 5, h - 5);
}

QRect XoTabBar::labelRect(const QRect& r, int lw, int lh)
{
    // Centred, then moved 3 pixels left: a 60 pixel label in a 100 pixel tab at 0 starts at 17.
    return QRect(r.left() + (r.width() - lw) / 2 - 3, r.top() + (r.height() - lh) / 2, lw, lh);
}

QSize XoTabBar::labelSize(const QFontMetrics& fm, const QString& label, const QSize& icon, int* iconWidth)
{
    const bool none = icon.isEmpty();
    const int iw = none ? 0 : icon.width() + 4, ih = none ? 0 : icon.height();
    const int amp = fm.horizontalAdvance(QLatin1Char('&'));
    // All ampersands are taken off and one is given back per pair: "&File" loses its mark, while
    // "A&&B" keeps the width of the one that is drawn.
    const int tw = fm.horizontalAdvance(label) - int(label.count(QLatin1Char('&'))) * amp +
                   int(label.count(QStringLiteral("&&"))) * amp;
    if (iconWidth) *iconWidth = iw;
    return QSize(iw + tw + 4, std::max(ih, fm.height() + 4));
}

void XoTabBar::paint(QPainter* p, int tab, bool selected) const
{
    QStyleOptionTab opt;
    initStyleOption(&opt, tab);
    const QRect r = tabRect(tab);
    opt.rect = r;
    // These bits are rebuilt from the `selected` argument and the present cursor position, not
    // taken from the style option.
    opt.state &= ~(QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (isEnabled() && isTabEnabled(tab)) opt.state |= QStyle::State_Enabled;
    if (selected) opt.state |= QStyle::State_Selected;
    if (r.contains(mapFromGlobal(QCursor::pos()))) opt.state |= QStyle::State_MouseOver;
    style()->drawControl(QStyle::CE_TabBarTabShape, &opt, p, this);

    QImage grad = XoBinBuiltin(XoImgVGrad);
    if (!selected) grad = grad.mirrored(false, true);
    const QRect g = gradientRect(r, selected);
    // A very small tab can give a zero or negative size, which cannot be scaled to.
    if (g.width() > 0 && g.height() > 0)
        p->drawImage(g.topLeft(), grad.scaled(g.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    const QFontMetrics fm(font());
    const QIcon icon = tabIcon(tab);
    const QSize is = icon.isNull() ? QSize(0, 0) : iconSize();
    const int ih = is.height();
    const QString label = tabText(tab);
    int iw = 0;
    const QSize need = labelSize(fm, label, is, &iw);
    const int lw = need.width(), lh = need.height();
    const QRect lr = labelRect(r, lw, lh);
    p->save();
    p->setFont(font());
    if (!icon.isNull()) p->drawPixmap(lr.left(), lr.top() + (lh - ih) / 2, icon.pixmap(is));
    p->setPen(palette().color(QPalette::WindowText));
    p->drawText(QRect(lr.left() + iw, lr.top(), lw - iw, lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                label);
    p->restore();
}

void XoTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The current tab is painted last, so where tab shapes overlap it lies on top.
    for (int i = 0; i < count(); ++i)
        if (i != currentIndex()) paint(&p, i, false);
    if (currentIndex() >= 0) paint(&p, currentIndex(), true);
}

XoTabbingWidget::XoTabbingWidget(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("ClipboardTabbingWidget"));
    // Qt requires the bar to be replaced before any tab is added, so this belongs in the
    // constructor.
    setTabBar(new XoTabBar(this));
}
