/*
 * Implements a scroll bar whose thumb can also be stretched to change the page, with an arrow
 * button at either end, and a small popup window for a line of text. XoRangeButton keeps value,
 * page and range; the page's edges follow from these, the thumb rectangle follows from the edges,
 * and the mouse handlers turn pixels back into value and page. XoRangeBar writes those fields and
 * passes each valueChanged on as an int and as a double. Its setters for value, range and page
 * emit nothing, while steps and drags do.
 */
#include "xorangebar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kTinyRange = 0.001;

// Converting a NaN or an out-of-range double to int is undefined, so NaN becomes 0 and other
// values are clamped before the fraction is cut off.
int tr32(double v)
{
    if (!(v == v)) return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

void bevel(QPainter* p, QWidget* w, const QRect& r, bool sunken)
{
    QStyleOptionButton o;
    o.initFrom(w);
    o.rect = r;
    o.state |= QStyle::State_Enabled | (sunken ? QStyle::State_Sunken : QStyle::State_Raised);
    w->style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &o, p, w);
}

} // namespace

// ------------------------------------------------------------------ XoRangeButton

XoRangeButton::XoRangeButton(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoRangeButton"));
    // Qt no longer clears the background with this attribute, so paintEvent has to fill the areas
    // beside the thumb itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// value is not the start of the page but a point lying as far through the page as it lies through
// the range. With range 0 to 100 and page 20, value 50 gives a page from 40 to 60, and value 100
// one from 80 to 100.
double XoRangeButton::pageBegin() const
{
    const double R = range();
    const double f = R != 0 ? (value - rangeFrom) / R : 0;
    return value - f * page;
}

double XoRangeButton::pageEnd() const
{
    const double R = range();
    const double f = R != 0 ? (value - rangeFrom) / R : 0;
    return value + (1 - f) * page;
}

// The inverse of pageBegin and pageEnd. In a range of 0 to 100, b 40 and e 60 give page 20, f = 40
// / 80 = 0.5 and value 50. A page as long as the range would divide by zero, so f is 0 there; the
// clamp keeps value within the range when b lies outside it.
void XoRangeButton::setPageRange(double b, double e)
{
    const double R = range();
    page = e - b;
    double f = std::fabs(R - page) < 1e-6 ? 0 : (b - rangeFrom) / (R - page);
    f = std::clamp(f, 0.0, 1.0);
    value = rangeFrom + f * R;
}

// Maps rangeTo to the last pixel, width() - 1. The added 0.001 keeps a result that rounding left
// just below a whole pixel from being cut to the one before. calcButton rules out a tiny range
// before it divides here.
int XoRangeButton::calcInt(double v) const { return tr32((width() - 1) * (v - rangeFrom) / range() + 0.001); }

double XoRangeButton::calcDouble(int x) const { return rangeFrom + range() * x / (width() - 1); }

QRect XoRangeButton::calcButton(double) const
{
    if (range() < kTinyRange) return rect();
    // A page far outside the range (a loaded view of extreme times) still gives a rectangle
    // whose width fits an int: positions are kept within two widths of the bar.
    const int lim = 2 * std::max(width(), 1);
    const auto px = [&](double v) { return std::clamp(calcInt(v), -lim, lim); };
    int x1 = px(pageBegin()), x2 = px(pageEnd());
    // Keeps a short thumb wide enough to grab, moving it left if it would pass the end. In a bar
    // 101 pixels wide, edges 98 and 100 first become 98 and 114, then 84 and 100.
    if (x2 - x1 <= 15) {
        x2 = x1 + 16;
        const int end = px(rangeTo);
        if (x2 > end) {
            x1 -= x2 - end;
            x2 = end;
        }
    }
    return QRect(QPoint(x1, 0), QPoint(x2, height() - 1));
}

// Recomputes the thumb and tells whether it changed, so callers can skip a repaint. Grips need a
// thumb wider than one and a half heights: at height 16 it must exceed 24 pixels, and each grip is
// 12 wide.
bool XoRangeButton::takeThumb()
{
    const QRect t = calcButton();
    const int H = height();
    gripsShown = t.width() > 3 * H / 2;
    if (gripsShown) gripWidth = 3 * H / 4;
    const bool moved = t != thumb;
    thumb = t;
    return moved;
}

void XoRangeButton::refreshThumb()
{
    if (takeThumb()) update();
}

void XoRangeButton::stepRight()
{
    if (value < rangeTo) {
        value = std::min(value + lineStep, rangeTo);
        emit valueChanged(value);
    }
}

void XoRangeButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || e->buttons() != Qt::LeftButton || e->modifiers() != Qt::NoModifier ||
        range() < kTinyRange)
        return;
    // stepLeft and stepRight change value without refreshing the thumb, so it is brought up to
    // date before the hit test.
    takeThumb();
    const int x = e->position().toPoint().x();
    if (x < thumb.left()) {
        if (value > rangeFrom) {
            value = std::max(value - page, rangeFrom);
            emit valueChanged(value);
        }
    } else if (x > thumb.right()) {
        if (value < rangeTo) {
            value = std::min(value + page, rangeTo);
            emit valueChanged(value);
        }
    } else {
        // Mode 1 moves the whole thumb, 2 its left edge and 3 its right edge; 0 means no drag. A
        // thumb without grips can only be moved.
        if (!gripsShown)
            dragMode = 1;
        else if (x < thumb.left() + gripWidth)
            dragMode = 2;
        else if (x > thumb.right() - gripWidth)
            dragMode = 3;
        else
            dragMode = 1;
        // Later offsets are measured from the press position, so a skipped move event loses no
        // distance.
        pressPos = e->position().toPoint();
        pressValue = value;
        pressThumb = thumb;
    }
}

void XoRangeButton::mouseMoveEvent(QMouseEvent* e)
{
    if (dragMode == 0 || !isVisible()) return;
    const int dx = e->position().toPoint().x() - pressPos.x();
    if (dx == 0) return;
    const int W = width();
    if (dragMode == 1) {
        // The pixels the thumb can travel, which stand for the whole range. In a bar 101 pixels
        // wide, a thumb from 0 to 20 leaves 80, so dx 40 in a range of 0 to 100 adds 50.
        const int track = (W - 1) - (thumb.right() - thumb.left());
        if (track <= 0) return;
        const double v = std::clamp(pressValue + range() * dx / track, rangeFrom, rangeTo);
        if (v == value) return;
        value = v;
        // A change too small to shift the thumb by a pixel is stored without a repaint or a
        // signal.
        if (takeThumb()) {
            update();
            emit valueChanged(value);
        }
        return;
    }
    if (dragMode == 2) {
        // The edge stops at the bar's start and two grip widths before the other edge, which
        // leaves room for both grips. pageEnd() is evaluated before setPageRange changes page, so
        // the far edge is passed on as it stood.
        const int x = std::min(std::max(pressThumb.left() + dx, 0), pressThumb.right() - 2 * gripWidth);
        setPageRange(calcDouble(x), pageEnd());
    } else {
        const int x = std::max(std::min(pressThumb.right() + dx, W - 1), pressThumb.left() + 2 * gripWidth);
        setPageRange(pageBegin(), calcDouble(x));
    }
    refreshThumb();
    emit valueChanged(value);
}

void XoRangeButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->buttons() == Qt::NoButton && e->modifiers() == Qt::NoModifier) dragMode = 0;
}

void XoRangeButton::paintEvent(QPaintEvent*)
{
    // A resize or a direct write to the fields can leave the stored thumb out of date, so it is
    // taken again before drawing.
    takeThumb();
    QPainter p(this);
    const int W = width(), H = height();
    const QBrush button = palette().button();
    if (thumb.left() > 0) p.fillRect(0, 0, thumb.left(), H, button);
    if (thumb.right() < W - 1) p.fillRect(thumb.right() + 1, 0, W - 1 - thumb.right(), H, button);
    bevel(&p, this, thumb, false);
    if (gripsShown) {
        bevel(&p, this, QRect(QPoint(thumb.left() + 3, 3), QPoint(thumb.left() + gripWidth - 1, H - 4)), true);
        bevel(&p, this, QRect(QPoint(thumb.right() - gripWidth, 3), QPoint(thumb.right() - 4, H - 4)), true);
    }
}

// ------------------------------------------------------------------ XoRangeBar

QImage XoRangeArrow(bool right)
{
    QImage img(14, 14, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // The shape is laid out pointing right; the left arrow mirrors each column, so the bar at
    // column 3 lands on column 10.
    auto put = [&](int x, int y) { img.setPixel(right ? x : 13 - x, y, 0xFF000000u); };
    for (int y = 2; y <= 11; ++y) {
        put(3, y);
        const int w = y <= 6 ? y - 1 : 12 - y; // 1 to 5 in rows 6 and 7, back to 1
        for (int x = 6; x < 6 + w; ++x) put(x, y);
    }
    return img;
}

XoRangeBar::XoRangeBar(QWidget* parent, const char* name) : QFrame(parent)
{
    if (name) setObjectName(QString::fromLatin1(name));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto arrowButton = [this](const char* objName, bool right) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(objName));
        b->setIcon(QPixmap::fromImage(XoRangeArrow(right)));
        b->setIconSize(QSize(14, 14));
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        // Holding an arrow down repeats clicked, and with it the step.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    stepLeftButton = arrowButton("StepLeft", false);
    rangeButton = new XoRangeButton(this);
    stepRightButton = arrowButton("StepRight", true);
    row->addWidget(stepLeftButton);
    row->addWidget(rangeButton);
    row->addWidget(stepRightButton);
    connect(stepLeftButton, &QToolButton::clicked, this, &XoRangeBar::stepLeft);
    connect(stepRightButton, &QToolButton::clicked, this, &XoRangeBar::stepRight);
    connect(rangeButton, &XoRangeButton::valueChanged, this, &XoRangeBar::midValueChanged);
}

void XoRangeBar::setValue(int pos) { setValue(double(pos)); }

void XoRangeBar::setValue(double pos)
{
    rangeButton->value = pos;
    rangeButton->refreshThumb();
}

void XoRangeBar::setRange(int from, int to) { setRange(double(from), double(to)); }

void XoRangeBar::setRange(double from, double to)
{
    // value and page are left as they are, even if value now lies outside the range.
    rangeButton->rangeFrom = from;
    rangeButton->rangeTo = to;
    rangeButton->refreshThumb();
}

void XoRangeBar::setPage(double from, double to)
{
    // The value is worked out from the current range, so setRange has to come before setPage when
    // both change.
    rangeButton->setPageRange(from, to);
    rangeButton->refreshThumb();
}

void XoRangeBar::setLineStep(int st) { rangeButton->lineStep = st; }

void XoRangeBar::setLineStep(double st) { rangeButton->lineStep = st; }

void XoRangeBar::stepLeft()
{
    XoRangeButton* b = rangeButton;
    if (b->value > b->rangeFrom) {
        // The last step is shortened to end exactly on rangeFrom; once there, nothing is emitted.
        b->value = std::max(b->value - b->lineStep, b->rangeFrom);
        emit b->valueChanged(b->value);
    }
}

void XoRangeBar::stepRight() { rangeButton->stepRight(); }

void XoRangeBar::midValueChanged(double val)
{
    // The int signal goes out before the double one and is cut toward zero: 2.9 gives 2 and -2.9
    // gives -2.
    emit valueChanged(tr32(std::trunc(val)));
    emit valueChanged(val);
}

// ------------------------------------------------------------------ PopupInfo

PopupInfo::PopupInfo(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("PopupInfo"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(240, 224, 128));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(8, fontMetrics().height() + 3);
}

void PopupInfo::SetString(QString s)
{
    m_text = s;
    // The 8 extra pixels are a margin of 4 on either side; paintEvent starts the text at 4.
    resize(fontMetrics().horizontalAdvance(m_text) + 8, fontMetrics().height() + 3);
    // repaint() shows new text at once in a visible window instead of waiting for the event loop.
    if (isVisible())
        repaint();
    else
        update();
}

void PopupInfo::SetPos(int x, int y)
{
    // Centres the window on x and keeps it on the primary screen's width, with its bottom edge at
    // y. For a window 60 wide on a screen of 1920, x 10 gives left 0 and x 1910 gives 1860.
    int left = std::max(x - width() / 2, 0);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) left = std::min(left, screen->geometry().width() - width());
    move(left, y - height());
}

void PopupInfo::SetX(int x)
{
    // Only across: taking the height off the top at every call would walk the window upwards.
    move(x - width() / 2, pos().y());
}

void PopupInfo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    // A one-pixel outline reaches one pixel past the size given, so the - 1 keeps the right and
    // bottom lines inside the window.
    p.drawRect(0, 0, width() - 1, height() - 1);
    p.drawText(QPoint(4, height() - 2 - fontMetrics().descent()), m_text);
}
