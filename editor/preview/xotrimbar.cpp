/*
 * Draws a time scale that the mouse can scrub, under buttons that show the in, current and out
 * times and take typed values. The seek bar paints from a buffered image; code that writes its
 * range, segment or timebase has to call redrawAll, while setTime and showShifted redraw just the
 * cursor strips. Scrubbing shows a blinking shifted cursor and emits a signal, but leaves the
 * current time to setTime. The trim bar fills the seek bar's fields, relays its signals as its own
 * and checks typed times before taking them.
 */
#include "xotrimbar.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "twtoolbutton.h"
#include "vmpreviewpics.h"
#include "xochoosetime.h"
#include "xoprompter.h"

// ---------------------------------------------------------------- seek bar

XoSeekBar::XoSeekBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("XoSeekBar"));
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted here
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    framePen = QPen(backgroundColour.darker(140), 0);
    blink_.setInterval(100);
    connect(&blink_, &QTimer::timeout, this, &XoSeekBar::drawShifted);
}

int XoSeekBar::column(double t) const
{
    const double len = rangeEnd - rangeStart;
    // The negated test also catches NaN. An empty range puts every time at column 10, where the
    // scale begins. For a range of 0 to 10 on 500 pixels, 2.5 gives 135.
    if (!(std::fabs(len) >= 1e-5)) return 10;
    return 10 + int((t - rangeStart) * scaleLength() / len);
}

double XoSeekBar::timeAt(int x) const
{
    // The inverse of column(), but not held to the range: a column left of 10 gives a time before
    // rangeStart, so callers clamp.
    const int L = std::max(1, scaleLength());
    return rangeStart + double(x - 10) / L * (rangeEnd - rangeStart);
}

double XoSeekBar::pixelsPerFrame() const
{
    const double len = rangeEnd - rangeStart;
    if (!(std::fabs(len) >= 1e-5) || !(timebase > 0)) return 0;
    return scaleLength() / (len * timebase);
}

double XoSeekBar::tickStep(double ppf, double tb)
{
    double step;
    // Gives the pixels between two ticks. At 2 pixels a frame and a timebase of 25 that is 50, one
    // tick a second; 0.15 gives 1.5, too dense, so it becomes 15. The loop in draw() ends only
    // with a step above zero, which is why an unusable scale gets 10.
    if (!(ppf > 0))
        step = 10;
    else if (ppf < 0.001)
        step = ppf * 10000;
    else if (ppf < 0.01)
        step = ppf * 1000;
    else if (ppf < 0.1)
        step = ppf * 100;
    else if (ppf < 1)
        step = ppf * 10;
    else if (ppf < 10)
        step = ppf * tb;
    else
        step = ppf;
    if (step < 2) step *= 10;
    return step;
}

double XoSeekBar::clampCursor(double t) const
{
    // The last frame's start, never before the range (an empty range, no media, holds its start).
    if (t > rangeEnd - frameDuration) t = rangeEnd - frameDuration;
    if (t < rangeStart) t = rangeStart;
    return t;
}

void XoSeekBar::resizeEvent(QResizeEvent*) { stale_ = true; }

void XoSeekBar::redrawAll()
{
    stale_ = true;
    update();
}

bool XoSeekBar::ensureBack()
{
    if (width() <= 0 || height() <= 0) return false;
    // A new size or changed fields rebuild the whole image, whereas cursor moves paint on the
    // existing one. A disabled bar is a single flat colour.
    if (stale_ || back_.size() != size()) {
        back_ = QImage(size(), QImage::Format_RGB32);
        back_.fill(palette().color(QPalette::Window)); // a bar without range paints nothing over it
        QPainter p(&back_);
        if (isEnabled())
            draw(&p, true);
        else
            p.fillRect(rect(), backgroundColour);
        stale_ = false;
    }
    return true;
}

const QImage& XoSeekBar::picture()
{
    ensureBack();
    return back_;
}

void XoSeekBar::paintEvent(QPaintEvent* e)
{
    if (!ensureBack()) return;
    QPainter p(this);
    p.drawImage(e->rect(), back_, e->rect());
}

void XoSeekBar::draw(QPainter* p, bool withCursor)
{
    const double len = rangeEnd - rangeStart;
    if (!(std::fabs(len) >= 1e-5)) return;
    const int W = width(), H = height(), L = scaleLength(), h = H - 4;
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.rect = QRect(0, 0, W, H);
    opt.state = QStyle::State_Enabled | QStyle::State_Sunken;
    opt.lineWidth = 1;
    style()->drawPrimitive(QStyle::PE_Frame, &opt, p, this);
    const double ppf = pixelsPerFrame();
    const double step = tickStep(ppf, timebase);
    // Offsets from column 10. With a range of 0 to 10 on 500 pixels, in 2 and out 8 give 100 and
    // 400, so the segment is filled from column 110 to 410.
    const int xIn = int((in - rangeStart) * L / len);
    const int xOut = int((out - rangeStart) * L / len);
    const QColor frame = framePen.color();
    p->fillRect(2, 2, 8, h, frame);
    p->fillRect(L + 10, 2, 18, h, frame);
    if (xIn > 0) p->fillRect(10, 2, xIn, h, backgroundColour);
    p->fillRect(xIn + 10, 2, xOut - xIn, h, segmentBrush);
    if (xOut < L) p->fillRect(xOut + 10, 2, L - xOut, h, backgroundColour);
    p->setPen(framePen);
    for (double x = step; x < L - 1; x += step) {
        const int c = int(x + 10);
        p->drawLine(c, 4 * h / 5, c, h);
    }
    if (withCursor) drawCursor(p, current, &cursorPen, true);
}

void XoSeekBar::drawCursor(QPainter* p, double t, const QPen* pen, bool on)
{
    const double len = rangeEnd - rangeStart;
    if (!(std::fabs(len) >= 1e-5)) return; // a bar without range shows no cursor
    const int L = scaleLength(), H = height(), h = H - 4;
    const int x0 = int((t - rangeStart) * L / len);
    // The cursor is two lines one frame apart: at 2 pixels a frame, time 2.5 gives columns 135 and
    // 137. When a frame is less than a pixel both can fall together, so the second moves on by
    // one.
    int x1 = int(x0 + pixelsPerFrame());
    if (x1 == x0) x1 = x0 + 1;
    p->save();
    if (on) {
        p->setClipping(false);
        p->setPen(*pen);
        p->drawLine(x0 + 10, 2, x0 + 10, h);
        p->drawLine(x1 + 10, 2, x1 + 10, h);
    } else {
        // Erasing draws the bar again, clipped to the strip of the two lines. Passing false leaves
        // the cursor out, which would otherwise be painted right back.
        p->setClipRect(QRect(QPoint(x0 + 10, 2), QPoint(x1 + 11, H - 3)));
        draw(p, false);
    }
    p->restore();
    update(QRect(QPoint(x0 + 10, 0), QPoint(x1 + 11, H - 1)));
}

void XoSeekBar::setTime(double t)
{
    blink_.stop();
    const double c = clampCursor(t);
    if (std::fabs(c - current) < 1e-5) return;
    // Without a usable buffer, or when disabled, only the times are kept; the next ensureBack
    // draws them.
    if (!ensureBack() || !isEnabled()) {
        current = shifted = c;
        stale_ = true;
        update();
        return;
    }
    QPainter p(&back_);
    // Both strips are erased while the old times are still known. After that the two cursors are
    // one again, at c.
    drawCursor(&p, current, &cursorPen, false);
    drawCursor(&p, shifted, &cursorPen, false);
    current = shifted = c;
    drawCursor(&p, c, &cursorPen, true);
}

void XoSeekBar::showShifted(double t)
{
    const double c = clampCursor(t);
    if (ensureBack() && isEnabled()) {
        QPainter p(&back_);
        // The current time stays marked in the old pen while the shifted cursor moves.
        drawCursor(&p, current, &oldCursorPen, true);
        drawCursor(&p, shifted, &cursorPen, false);
        shifted = c;
        drawCursor(&p, shifted, &cursorPen, true);
    } else {
        shifted = c;
    }
    // Started only when idle, so quick moves do not keep restarting the interval and hold up the
    // blinking.
    if (!blink_.isActive()) blink_.start();
}

void XoSeekBar::drawShifted()
{
    ++blinkCounter_;
    if (!ensureBack()) return;
    QPainter p(&back_);
    drawCursor(&p, shifted, &cursorPen, blinkCounter_ % 2 == 1);
}

void XoSeekBar::touch(double t) { showShifted(t); }

void XoSeekBar::mousePressEvent(QMouseEvent* e)
{
    const int L = std::max(1, scaleLength());
    const double f = std::clamp((e->position().x() - 10) / L, 0.0, 1.0);
    const double t = rangeStart + f * (rangeEnd - rangeStart);
    if (e->button() == Qt::RightButton) {
        // The right button moves the whole segment. The values at the grab are kept, so each move
        // is worked out from them and rounding does not add up.
        grabTime_ = t;
        inAtGrab_ = in;
        outAtGrab_ = out;
        dragMode_ = 2;
        return;
    }
    // Cut to the frame's start: 2.53 at 25 is frame 63.25, so 2.52. If that is already the current
    // time, no drag begins.
    const double tq = std::trunc(t * timebase) / timebase;
    if (std::fabs(tq - current) <= 1e-5) return;
    // Cutting can land before a rangeStart that is not on a whole frame.
    const double v = std::clamp(tq, rangeStart, rangeEnd);
    touch(v);
    emit currentTimeChanged(v);
    dragMode_ = 1;
}

void XoSeekBar::mouseMoveEvent(QMouseEvent* e)
{
    if (dragMode_ == 0) return;
    const double t = timeAt(int(e->position().x()));
    if (dragMode_ == 1) {
        const double tq = std::trunc(t * timebase) / timebase;
        const double v = std::clamp(tq, rangeStart, rangeEnd - 1 / timebase);
        if (std::fabs(v - current) <= 1e-5) return;
        touch(v);
        emit currentTimeChanged(v);
        return;
    }
    // The shift is limited at the range's ends, so the segment keeps its length: in 2 and out 8
    // dragged by -3 from a range start of 0 become 0 and 6. Elsewhere it is cut to whole frames,
    // 0.13 at 25 becoming 0.12.
    double d = t - grabTime_;
    if (inAtGrab_ + d < rangeStart)
        d = rangeStart - inAtGrab_;
    else if (outAtGrab_ + d > rangeEnd)
        d = rangeEnd - outAtGrab_;
    else
        d -= std::fmod(d, 1 / timebase);
    const double newIn = inAtGrab_ + d;
    if (std::fabs(newIn - in) <= 1e-5) return;
    in = newIn;
    out = outAtGrab_ + d;
    redrawAll();
    emit segmentChanged(in, out);
}

void XoSeekBar::mouseReleaseEvent(QMouseEvent*) { dragMode_ = 0; }

// ---------------------------------------------------------------- trim bar

XoTrimBar::TimeChooser XoTrimBar::chooseTime = &ChooseTime;

XoTrimBar::XoTrimBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("XoTrimBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(42);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* row = new QFrame(this);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->setFixedHeight(20);
    VmSetToolRowBackground(row, 20);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(1, 1, 1, 1);
    auto button = [&](const char* name, const char* tip) {
        auto* b = new TwToolButton(row, name);
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        b->setToolTip(tr(tip));
        return b;
    };
    in_ = button("tbb_txtin", "Specify IN-point manually");
    cur_ = button("tbb_txtcur", "Specify current frame position manually");
    out_ = button("tbb_txtout", "Specify OUT-point manually");
    h->addWidget(in_);
    h->addStretch();
    h->addWidget(cur_);
    h->addStretch();
    h->addWidget(out_);
    connect(in_, &QToolButton::clicked, this, &XoTrimBar::tb_inpoint_text);
    connect(cur_, &QToolButton::clicked, this, &XoTrimBar::tb_cur_text);
    connect(out_, &QToolButton::clicked, this, &XoTrimBar::tb_outpoint_text);
    seek_ = new XoSeekBar(this);
    v->addWidget(row);
    v->addWidget(seek_);
    connect(seek_, &XoSeekBar::currentTimeChanged, this, &XoTrimBar::sbTimeChanged);
    connect(seek_, &XoSeekBar::segmentChanged, this, &XoTrimBar::sbSegChanged);
    setFocusPolicy(Qt::StrongFocus);
    seek_->setFocusPolicy(Qt::StrongFocus);
    if (parent) {
        // Keyboard focus given to the bar goes on to the parent, so its keys keep working after a
        // click here.
        setFocusProxy(parent);
        seek_->setFocusProxy(parent);
    }
}

QString XoTrimBar::text(double t) const { return XoTimeText::timeText(t, seek_->timebase, style_); }

QString XoTrimBar::fieldMark(double t, double timebase)
{
    // Takes the first decimal of the frame number and gives a plus from the half frame on: 2.5 at
    // 25 is 62.5, digit 5, so plus; 62.4 gives a blank. The 0.0001 makes up for products just
    // below a whole number.
    const double f = t * timebase;
    const double d = std::fabs(std::trunc(10 * f + 0.0001) - 10 * std::trunc(f + 0.0001));
    return d > 4 ? QStringLiteral("+") : QStringLiteral(" ");
}

void XoTrimBar::setIO(double in, double out)
{
    seek_->in = in;
    seek_->out = out;
    seek_->redrawAll();
    in_->setText("  " + text(in) + "  ");
    out_->setText("  " + text(out) + "  ");
}

void XoTrimBar::setTimebase(double fps)
{
    // Set before the labels are written, because text() reads it. fps must not be zero, since the
    // frame's length is 1 / fps.
    seek_->timebase = fps;
    seek_->frameDuration = 1 / fps;
    seek_->redrawAll();
    in_->setText("  " + text(seek_->in) + "  ");
    out_->setText("  " + text(seek_->out) + "  ");
    cur_->setText("  " + text(seek_->current) + "  ");
}

void XoTrimBar::setTime(double t, bool mark)
{
    seek_->setTime(t);
    // The label shows the time after clamping, while the mark is taken from the time as passed in.
    cur_->setText("  " + text(seek_->current) + (mark ? fieldMark(t, seek_->timebase) : QStringLiteral(" ")) + " ");
}

void XoTrimBar::setRange(double from, double to)
{
    seek_->rangeStart = from;
    seek_->rangeEnd = to;
    seek_->redrawAll();
    // This is the class's own setEnabled, which switches the buttons and the seek bar. An empty or
    // reversed range turns them off.
    setEnabled(to > from);
}

void XoTrimBar::setShiftedTime(double t)
{
    // Only the blinking cursor and the label move; the current time stays as it was.
    seek_->showShifted(t);
    cur_->setText("  " + text(t) + "  ");
}

void XoTrimBar::setTimestyle(XoTimeStyle nts)
{
    style_ = nts;
    // Sets the same times again just to rewrite the three labels in the new style.
    setTime(seek_->current, false);
    setIO(seek_->in, seek_->out);
}

void XoTrimBar::setEnabled(bool on)
{
    in_->setEnabled(on);
    cur_->setEnabled(on);
    out_->setEnabled(on);
    seek_->setEnabled(on);
    seek_->redrawAll();
}

void XoTrimBar::sbTimeChanged(double t) { emit currentTimeChanged(t); }

void XoTrimBar::sbSegChanged(double t0, double t2) { emit ioSegmentChanged(t0, t2); }

void XoTrimBar::tb_inpoint_text() { entry(0); }
void XoTrimBar::tb_cur_text() { entry(1); }
void XoTrimBar::tb_outpoint_text() { entry(2); }

void XoTrimBar::entry(int which)
{
    static const char* const captions[] = {"Set In-point", "Set current time position", "Set Out-point"};
    static const char* const boxCaptions[] = {"Invalid In-point", "Invalid time position", "Invalid Out-point"};
    static const char* const boxTexts[] = {"Specified value is not valid for In-point.",
                                           "Specified value is not valid for current time position.",
                                           "Specified value is not valid for Out-point."};
    XoSeekBar* s = seek_;
    const double present = which == 0 ? s->in : which == 1 ? s->current : s->out;
    double v = present;
    // A null chooseTime makes the buttons do nothing. v starts as the present value, so an
    // unchanged time ends quietly below.
    if (!chooseTime || !chooseTime(this, tr(captions[which]), &v, s->timebase, style_)) return;
    if (v == present) return;
    // Typed times may go up to the last frame's start, 9.96 for a range of 0 to 10 at 25. In and
    // out must also stay apart, so equal values are refused.
    bool valid = s->rangeStart <= v && v <= s->rangeEnd - s->frameDuration;
    if (which == 0) valid = valid && v < s->out;
    if (which == 2) valid = valid && v > s->in;
    if (!valid) {
        XoCritical(this, tr(boxCaptions[which]), tr(boxTexts[which]));
        return;
    }
    if (which == 0) {
        // setIO and setTime emit nothing themselves, so the signal follows here, sent with the
        // values the seek bar now holds.
        setIO(v, s->out);
        emit ioSegmentChanged(s->in, s->out);
    } else if (which == 2) {
        setIO(s->in, v);
        emit ioSegmentChanged(s->in, s->out);
    } else {
        setTime(v, false);
        emit currentTimeChanged(s->current);
    }
}
