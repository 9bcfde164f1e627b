/*
 * Draws a list of time markers as tabs on a horizontal strip and turns mouse input into selection
 * changes, renames and signals. timeX and xTime convert between seconds and pixels over the shown
 * limits; painting, hit testing and the tool tip all place markers through timeX. A left press
 * picks the drag mode, later moves act on it and the release clears it. The strip doesn't change
 * the markers' times: during a drag it announces the range they would move to.
 */
#include "twtlmarkswindow.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "twtlmarks.h"
#include "xochoosers.h"
#include "xopointer.h"
#include "xopreflook.h"

namespace {

constexpr double kGuard = 1e-5;

int tr32(double v)
{
    // Converting a double outside the int range is undefined, so the value is clamped first. NaN,
    // which clamp would let through, becomes 0; an empty time range can produce it as 0 / 0.
    if (!(v == v)) return 0;
    return int(std::clamp(v, -2147483648.0, 2147483647.0));
}

const QColor kBackground(128, 128, 128), kEdge(100, 0, 160), kRightEdge(120, 0, 200), kFace(140, 0, 240),
    kLightEdge(240, 240, 240);

} // namespace

void TwtlMarksDynamicTip::maybeTip(const QPoint& p)
{
    auto* strip = qobject_cast<TwtlMarksWindow*>(m_parent);
    if (!strip) return;
    QRect r(0, 0, -1, -1);
    const QString text = strip->Tip(p, r);
    // An empty text also takes away a tip still showing from another spot.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(strip->mapToGlobal(p), text, strip, r);
}

TwtlMarksWindow::TwtlMarksWindow(QWidget* parent, double from, double to, TwtlMarks* m)
    : QFrame(parent), limitFrom(from), limitTo(to), marks(m)
{
    setObjectName(QStringLiteral("TwtlMarksWindow"));
    const QFont f = XoNamedFont(QStringLiteral("Arial"), 8);
    setFont(f);
    setFixedHeight(QFontMetrics(f).height());
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    // With tracking off, move events come only while a button is held, so mouseMoveEvent sees
    // nothing but drags.
    setMouseTracking(false);
    tip = new TwtlMarksDynamicTip(this);
}

// The tip is a plain object, not a QObject child, so Qt would not delete it.
TwtlMarksWindow::~TwtlMarksWindow() { delete tip; }

// Truncates to a whole pixel: a width of 500 over 0 to 10 s puts 2.5 s at 125. Times outside the
// limits give positions outside the strip.
int TwtlMarksWindow::timeX(double t) const { return tr32(width() * (t - limitFrom) / (limitTo - limitFrom)); }

double TwtlMarksWindow::xTime(int x) const { return limitFrom + x * (limitTo - limitFrom) / width(); }

double TwtlMarksWindow::snappedTime(int x) const { return std::trunc(xTime(x) * timesnap + kGuard) / timesnap; }

int TwtlMarksWindow::labelWidth(const TwtlMark* m) const
{
    // The width of 1 does not limit the result, since a single line is not wrapped and the
    // returned rectangle grows to fit the text.
    return fontMetrics()
        .boundingRect(QRect(0, 0, 1, height() - 2), Qt::AlignBottom | Qt::TextSingleLine, m->name)
        .width();
}

void TwtlMarksWindow::SetMarks(TwtlMarks* m)
{
    marks = m;
    update();
}

void TwtlMarksWindow::SetLimits(double from, double to)
{
    // The held time comes from the old limits and its new position from the new ones. At width
    // 500, x 100 over 0 to 10 s is 2 s; after a change to 0 to 5 s the pointer goes to 200.
    const QPoint c = XoPointerPos(this);
    const double oldFrom = limitFrom, oldTo = limitTo;
    limitFrom = from;
    limitTo = to;
    if (dragMode != 0) {
        const double held = oldFrom + c.x() * (oldTo - oldFrom) / width();
        XoPointerWarp(this, QPoint(timeX(held), c.y()));
    }
    if (isVisible())
        repaint();
    else
        update();
}

TwtlMark* TwtlMarksWindow::find(int x) const
{
    if (!marks) return nullptr;
    for (TwtlMark* m = marks->first; m; m = m->next) {
        const int xm = timeX(m->time);
        if (xm <= x && x < xm + labelWidth(m)) return m;
    }
    return nullptr;
}

QString TwtlMarksWindow::Tip(const QPoint& p, QRect& r) const
{
    QString text;
    // The area starts as the whole strip and shrinks to where the same markers stay under the
    // pointer. Labels at 10 to 40 and 30 to 60 with p at 35 give both names, left 30 and right 40.
    int left = 0, right = width();
    if (marks)
        for (TwtlMark* m = marks->first; m; m = m->next) {
            const int xm = timeX(m->time), xe = xm + labelWidth(m);
            if (xm <= p.x() && p.x() < xe) {
                if (!text.isEmpty()) text += QStringLiteral(",\n");
                text += m->name + QStringLiteral(" in ") + XoTimeText::timeText(m->time, timebase, timestyle);
                left = std::max(left, xm);
                right = std::min(right, xe);
            } else if (xe < p.x() && xe > left) {
                left = xe;
            } else if (p.x() < xm && xm < right) {
                right = xm;
            }
        }
    r = QRect(QPoint(left, 0), QPoint(right, height()));
    return text;
}

void TwtlMarksWindow::drawAll(QPainter* p)
{
    const int W = width(), H = height();
    // The first column not painted yet. Gaps, tabs and the remainder are filled from left to
    // right, so the strip needs no clearing beforehand.
    int last = 0;
    if (marks)
        for (TwtlMark* m = marks->first; m; m = m->next) {
            const int x = timeX(m->time);
            const int xn = m->next ? timeX(m->next->time) : timeX(limitTo);
            if (last < x) p->fillRect(last, 0, x - last, H, kBackground);
            // A tab ends where the next begins, or at limitTo for the last. A label of 40 at x 100
            // with the next marker at 130 gets min(30, 44) = 30. Markers on the same pixel get 0,
            // so only the last of them shows.
            const int w = std::min(xn - x, labelWidth(m) + 4);
            if (w > 0) {
                const bool sel = m->selected != 0;
                const QColor edge = sel ? kLightEdge : kEdge;
                p->fillRect(x, 0, 1, H, edge);
                if (w > 1) {
                    p->fillRect(x + 1, 0, w - 1, 1, edge);
                    p->fillRect(x + 1, H - 1, w - 1, 1, edge);
                    p->fillRect(x + 1, 1, w - 2, H - 2, kFace);
                    p->fillRect(x + w - 1, 0, 1, H, sel ? kEdge : kRightEdge);
                }
                const QRect textRect(QPoint(x + 2, 1), QPoint(x + w - 1, H - 1));
                if (textRect.width() > 0) {
                    p->save();
                    // Keeps a name that is longer than its shortened tab from running into the
                    // next one.
                    p->setClipRect(textRect);
                    p->drawText(textRect, 0, m->name);
                    p->restore();
                }
            }
            last = x + std::max(w, 0);
        }
    if (last < W) p->fillRect(last, 0, W - last, H, kBackground);
}

void TwtlMarksWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawAll(&p);
}

bool TwtlMarksWindow::event(QEvent* e)
{
    // Returning true ends the handling here, so the base class does not process the tip request as
    // well.
    if (e->type() == QEvent::ToolTip) {
        tip->maybeTip(static_cast<QHelpEvent*>(e)->pos());
        return true;
    }
    return QFrame::event(e);
}

void TwtlMarksWindow::deselectAll()
{
    if (marks)
        for (TwtlMark* m = marks->first; m; m = m->next) m->selected = 0;
}

void TwtlMarksWindow::mousePressEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x();
    // A right press leaves the selection and the drag mode as they are.
    if (e->button() == Qt::RightButton) {
        emit rightClick(snappedTime(x));
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // Dragging the current time is the default; a marker under the pointer changes it to a marker
    // drag below.
    dragMode = 2;
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (TwtlMark* m = find(x)) {
        if (mods & Qt::ControlModifier) {
            m->selected = m->selected ? 0 : 1;
        } else {
            deselectAll();
            m->selected = 1;
        }
        update();
        dragMode = 1;
        dragTime = pressTime = xTime(x);
        return;
    }
    // With Ctrl or Shift held, a press beside the markers keeps the selection. The time is sent
    // either way.
    if (!(mods & (Qt::ControlModifier | Qt::ShiftModifier))) {
        deselectAll();
        update();
    }
    emit TimeChanged(snappedTime(x));
}

void TwtlMarksWindow::mouseMoveEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x();
    if (dragMode == 2) {
        emit TimeChanged(snappedTime(x));
    } else if (dragMode == 1 && marks) {
        // The strip sets dragTime only at the press, so d is the whole offset from there until
        // whoever applies the move advances dragTime.
        const double d = xTime(x) - dragTime;
        if (std::fabs(d) <= kGuard) return;
        // Selected markers at 2 and 5 s with d 1.5 give f 3.5, t 6.5 and dragMinTime 2. With none
        // selected, as after a Ctrl press that cleared the only one, t - f stays negative and no
        // signal goes out.
        double f = std::numeric_limits<double>::max(), t = -1;
        double minBefore = std::numeric_limits<double>::max();
        for (TwtlMark* m = marks->first; m; m = m->next)
            if (m->selected) {
                f = std::min(f, m->time + d);
                t = std::max(t, m->time + d);
                minBefore = std::min(minBefore, m->time);
            }
        if (t - f < 0) return;
        dragMinTime = minBefore;
        emit MarksMoving(f, t, width() / (limitTo - limitFrom));
    }
}

void TwtlMarksWindow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // Idle again, so SetLimits no longer warps the pointer.
    dragMode = 0;
    if (std::fabs(dragTime - pressTime) > kGuard) emit MarksMovingDone();
}

void TwtlMarksWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    TwtlMark* m = find(e->position().toPoint().x());
    if (!m) return;
    QString text = m->name;
    std::unique_ptr<XoChooseStringDlg> d(ChooseString(this, tr("Rename marker \"%1\"").arg(m->name), &text));
    if (!d->exec()) return;
    // the marker may have gone while the dialog ran
    int position = 0;
    // m is compared only as an address until it is found in the current list. position counts
    // along, so blank text for the third marker gives "Mark 3".
    TwtlMark* at = marks ? marks->first : nullptr;
    for (; at && at != m; at = at->next) ++position;
    if (!at) return;
    const QString newName = text.simplified().isEmpty() ? tr("Mark %1").arg(position + 1) : text;
    // Saved for the signal, since the marker's name is overwritten before it is sent.
    const QString old = m->name;
    m->name = newName;
    update();
    emit MarkRenamed(tr("Rename marker %1 to %2").arg(old, newName));
}
