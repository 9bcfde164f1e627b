#include "twwinarranger.h"

#include <QApplication>
#include <QDockWidget>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace {

// The workspace's background tile.
QPixmap backTile()
{
    QPixmap pm(96, 96);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 96, 96);
    g.setColorAt(0, QColor(120, 122, 130));
    g.setColorAt(1, QColor(104, 106, 114));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(128, 130, 138));
    for (int i = 0; i < 96; i += 12) p.drawLine(i, 0, 0, i);
    return pm;
}

} // namespace

TwWinArranger::TwWinArranger(QWidget* parent, const char* name) : QMainWindow(parent)
{
    if (name) setObjectName(QString::fromLatin1(name));
    setWindowFlags(Qt::Widget);
    setDockNestingEnabled(true);
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

TwWinArranger::~TwWinArranger()
{
    // The frames and their windows go with the base class: nothing is reported then.
    disconnect(qApp, nullptr, this, nullptr);
    for (const Frame& f : frames_)
        if (f.window) disconnect(f.window, &QObject::destroyed, this, nullptr);
}

void TwWinArranger::paintEvent(QPaintEvent*)
{
    // The tile shows where no frame covers the workspace; the windows keep their own palette.
    static const QPixmap tile = backTile();
    QPainter p(this);
    p.drawTiledPixmap(rect(), tile);
}

QDockWidget* TwWinArranger::addWindow(QWidget* w, const QString& title)
{
    if (!w) return nullptr;
    if (QDockWidget* d = frameOf(w)) return d;
    auto* dock = new QDockWidget(title, this);
    dock->setObjectName(QStringLiteral("frame:") + title);
    dock->setWidget(w);
    addDockWidget(frames_.size() % 2 ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, dock);
    frames_.append({dock, w});
    const QPointer<QDockWidget> frame(dock);
    connect(w, &QObject::destroyed, this, [this, dock, frame](QObject* gone) {
        for (qsizetype i = 0; i < frames_.size(); ++i)
            if (frames_[i].dock == dock) {
                frames_.removeAt(i);
                break;
            }
        if (active_ == nullptr || active_ == gone) active_ = nullptr;
        emit windowTerminated(static_cast<QWidget*>(gone));
        if (frame) frame->deleteLater();
    });
    return dock;
}

void TwWinArranger::takeWindow(QWidget* w)
{
    for (qsizetype i = 0; i < frames_.size(); ++i) {
        if (frames_[i].window != w) continue;
        QDockWidget* dock = frames_[i].dock;
        frames_.removeAt(i);
        disconnect(w, &QObject::destroyed, this, nullptr);
        dock->setWidget(nullptr);
        w->setParent(nullptr);
        dock->deleteLater();
        if (active_ == w) active_ = nullptr;
        emit windowTerminated(w);
        return;
    }
}

QDockWidget* TwWinArranger::frameOf(const QWidget* w) const
{
    for (const Frame& f : frames_)
        if (f.window == w) return f.dock;
    return nullptr;
}

QList<QWidget*> TwWinArranger::windows() const
{
    QList<QWidget*> out;
    for (const Frame& f : frames_)
        if (f.window) out.append(f.window);
    return out;
}

void TwWinArranger::activateWindow(QWidget* w)
{
    if (w == active_) return;
    active_ = w;
    emit windowActivated(w);
}

void TwWinArranger::focusMoved(QWidget* now)
{
    for (QWidget* p = now; p; p = p->parentWidget())
        for (const Frame& f : frames_)
            if (f.window == p || f.dock == p) {
                activateWindow(f.window);
                return;
            }
}

bool TwWinArranger::isShown(const QWidget* w)
{
    if (!w) return false;
    if (auto* dock = qobject_cast<QDockWidget*>(w->parentWidget())) return !dock->isHidden();
    return w->isVisible();
}

void TwWinArranger::setShown(QWidget* w, bool on)
{
    if (!w) return;
    QWidget* target = w;
    if (auto* dock = qobject_cast<QDockWidget*>(w->parentWidget())) target = dock;
    target->setVisible(on);
}

void TwWinArranger::tile()
{
    QList<QDockWidget*> docks;
    for (const Frame& f : frames_)
        if (!f.dock->isHidden()) docks.append(f.dock);
    if (docks.isEmpty()) return;
    for (QDockWidget* d : docks) {
        d->setFloating(false);
        addDockWidget(Qt::TopDockWidgetArea, d);
    }
    for (qsizetype i = 1; i < docks.size(); ++i) splitDockWidget(docks[i - 1], docks[i], Qt::Horizontal);
    QList<int> sizes(docks.size(), qMax(1, width() / int(docks.size())));
    resizeDocks(docks, sizes, Qt::Horizontal);
}
