/*
 * Paints the track headers into a backing image and turns mouse presses on them into changes of
 * the tracks. Painting and hit testing both walk the tracks from the upper one down, starting at
 * vpos, so a click finds the track seen under it only while both add up the same heights. Tracks
 * are looked up and changed under XoAccessLocker, and signals go out after it is released. A
 * resize runs from press through move to release; until the release only an exclusive-or line
 * moves, and the track keeps its height.
 */
#include "twtimelinenames.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "twclipdd.h"
#include "twproject.h"
#include "twtllook.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xochoosers.h"
#include "xoprompter.h"

namespace {

QFont columnFont() { return TwTlFont(TW_FONT_HEADER); }

void fill(QPainter* p, int x, int y, int w, int h, const QColor& c)
{
    // A narrow column or a low track makes sizes such as W - 21 or h - 2 zero or negative; nothing
    // is painted then.
    if (w > 0 && h > 0) p->fillRect(x, y, w, h, c);
}

void line(QPainter* p, const QColor& c, int x1, int y1, int x2, int y2)
{
    p->setPen(QPen(c, 0));
    p->drawLine(x1, y1, x2, y2);
}

// The smallest height of a track: its main band 2 pixels high.
int smallestHeight(const TwTrackEx& t)
{
    return t.mainParamArea() + 2 + TwTrackEx::nameArea() + t.mainFiltersArea() + t.transHeight() +
           t.transFiltersArea();
}

} // namespace

TwTimelineNames::TwTimelineNames(QWidget* parent, VmTimeline* tl) : QFrame(parent), timeline(tl)
{
    setObjectName(QStringLiteral("TwTimelineNames"));
    setAttribute(Qt::WA_DeleteOnClose);
    // paintEvent covers its whole region from the backing image, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFrameStyle(QFrame::NoFrame);
    // Moves must arrive with no button down too, or the cursor could not change over a gap.
    setMouseTracking(true);
}

void TwTimelineNames::SetTimeline(VmTimeline* tl)
{
    timeline = tl;
    // Both may point to tracks of the timeline being left, so a drag in progress ends here and
    // Shift clicks lose their anchor.
    lastTrack = dragTrack = nullptr;
    dragState = 0;
    lineShown_ = false;
}

void TwTimelineNames::SetVPos(int y)
{
    if (y == vpos) return;
    const int dy = y - vpos;
    // Set before scrolling, because the paint event for the uncovered strip places the headers by
    // vpos. Going from 0 to -40 moves the pixels up by 40.
    vpos = y;
    scroll(0, dy);
}

QImage TwTimelineNames::switchImage(bool on)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const QRgb frame = qRgb(0x80, 0x80, 0x80), black = qRgb(0, 0, 0);
    for (int i = 0; i < 16; ++i) {
        img.setPixel(i, 0, frame);
        img.setPixel(i, 15, frame);
        img.setPixel(0, i, frame);
        img.setPixel(15, i, frame);
    }
    if (on)
        for (int y = 2; y <= 13; ++y)
            for (int x = 2; x <= 13; ++x) {
                // The rim is two pixels thick (2 to 3 and 12 to 13) and the centre fills 5 to 10,
                // so rows and columns 4 and 11 stay transparent between them.
                const bool rim = x <= 3 || x >= 12 || y <= 3 || y >= 12;
                const bool centre = x >= 5 && x <= 10 && y >= 5 && y <= 10;
                if (rim || centre) img.setPixel(x, y, black);
            }
    return img;
}

// ------------------------------------------------------------------ geometry

int TwTimelineNames::GetWidthHint() const
{
    if (!timeline) return 32;
    const QFontMetrics fm(columnFont());
    int w = 32;
    {
        XoAccessLocker lock;
        for (VmTrack* t = timeline->upperTrack(); t; t = t->below) w = std::max(w, fm.horizontalAdvance(t->name) + 8);
    }
    // Room for the switch box, columns W - 19 to W. A longest name of 50 pixels gives 58 with its
    // margins, then 78.
    w += 20;
    return std::max(w, fm.horizontalAdvance(QStringLiteral("Rotation")) + 4);
}

// The caller holds the access lock. top is meaningful only when a track is returned.
TwTimelineNames::Where TwTimelineNames::hit(int y, VmTrack** track, int* top) const
{
    *track = nullptr;
    if (!timeline) return Nowhere;
    int at = vpos;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        at += TwTrackEx::interval();
        const int tp = at, bottom = tp + TwTrackEx(t).height() - 1;
        *track = t;
        *top = tp;
        if (y < tp) return GapAbove;
        if (y <= bottom) return OnTrack;
        // The two rows under a track are its resize handle and are tested before the next track
        // gets its turn. With vpos 0, an interval of 2 and a height of 30, the track covers rows 2
        // to 31 and its handle rows 32 and 33.
        if (y <= bottom + 2) return GapBelow;
        at = bottom + 1;
    }
    *track = nullptr;
    return Nowhere;
}

QRect TwTimelineNames::Tip(const QPoint& p) const
{
    // Right lies before left, so isValid() is false, which is how event() tells that there is no
    // tip.
    const QRect none(QPoint(0, 0), QPoint(-2, -2));
    VmTrack* t;
    int top;
    XoAccessLocker lock;
    if (hit(p.y(), &t, &top) != OnTrack) return none;
    // In a column 100 wide W is 99: the name area is columns 0 to 79 and the switch box 80 to 99,
    // the same split DisplayNames draws.
    const int W = width() - 1, bottom = top + TwTrackEx(t).height() - 1;
    if (p.x() > W - 19) return QRect(QPoint(W - 19, top), QPoint(W, bottom));
    return QRect(QPoint(0, top), QPoint(W - 20, bottom));
}

bool TwTimelineNames::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QRect r = Tip(h->pos());
        if (r.isValid())
            QToolTip::showText(h->globalPos(), r.left() == 0 ? tr("Track name") : tr("Enable/disable track"), this,
                               r);
        else
            QToolTip::hideText();
        return true;
    }
    return QFrame::event(e);
}

// ------------------------------------------------------------------ painting

bool TwTimelineNames::backingReady()
{
    if (width() <= 0 || height() <= 0) return false;
    if (backing_.size() != size()) {
        backing_ = QImage(size(), QImage::Format_RGB32);
        // A new image holds no line, so a flag left set would make the next exclusive-or draw the
        // line where it should erase it.
        lineShown_ = false;
    }
    return true;
}

int TwTimelineNames::DisplayNames(QPainter* p, int y)
{
    if (!timeline || !timeline->upperTrack()) return y;
    const int W = width() - 1;
    const QFont font = columnFont();
    const QFontMetrics fm(font);
    const QColor gap = TwTlColor(TW_COL_TRACK), border = TwTlColor(TW_COL_HEADER_BORDER),
                 shadow = TwTlColor(TW_COL_HEADER_SHADOW);
    static const QImage on = switchImage(true), off = switchImage(false);
    if (p) p->setFont(font);
    // The steps down must stay equal to those in hit(), with or without a painter.
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        if (p) fill(p, 0, y, W + 1, 2, gap);
        y += TwTrackEx::interval();
        const int top = y, h = TwTrackEx(t).height(), bottom = top + h - 1;
        if (p && h > 0) {
            const QColor bg = TwTlColor(t->selected ? TW_COL_HEADER_SEL : TW_COL_HEADER);
            line(p, border, 0, bottom, 0, top);
            line(p, border, 0, top, W - 20, top);
            line(p, shadow, W - 20, top, W - 20, bottom);
            line(p, shadow, W - 20, bottom, 0, bottom);
            line(p, border, W - 19, bottom, W - 19, top);
            line(p, border, W - 19, top, W, top);
            line(p, shadow, W, top, W, bottom);
            line(p, shadow, W, bottom, W - 19, bottom);
            fill(p, 1, top + 1, W - 21, h - 2, bg);
            fill(p, W - 18, top + 1, 18, h - 2, bg);
            p->setPen(TwTlColor(t->selected ? TW_COL_HEADER_SELTEXT : TW_COL_HEADER_TEXT));
            p->save();
            // Cuts a long name off at the switch box. Intersecting keeps the clip paintEvent has
            // set, and the restore below lifts this one before the picture is drawn.
            p->setClipRect(QRect(1, top + 1, std::max(0, W - 21), std::max(0, h - 2)), Qt::IntersectClip);
            // Centres the letters by their ascent: with a height of 30 and an ascent of 10 the
            // baseline is 20 below the top.
            p->drawText(4, top + (fm.ascent() + h) / 2, t->name);
            p->restore();
            p->drawImage(W - 18, top + (h - 16) / 2, t->switchedOff ? off : on);
        }
        y = top + h;
    }
    if (p && y < height()) fill(p, 0, y, W + 1, height() - y, TwTlColor(TW_COL_BACKGROUND));
    return y;
}

QRect TwTimelineNames::lineRect() const
{
    if (!dragTrack) return QRect();
    const TwTrackEx t(dragTrack);
    // The line marks where the track's bottom edge would go. Top() 40, vpos -20, height 30 and a
    // drag of 10 down put it at row 60.
    return QRect(0, t.Top() + vpos + t.height() + dragY - pressY, width(), 2);
}

void TwTimelineNames::DisplayTrackBorder()
{
    const QRect r = lineRect();
    if (backingReady()) {
        QPainter p(&backing_);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(r, TwTlResizeLineColor());
    }
    // The paint event keeps the line on its pixels until the next call takes it off.
    lineShown_ = !lineShown_;
    shownLine_ = r;
    update(r);
}

void TwTimelineNames::paintEvent(QPaintEvent* e)
{
    if (!backingReady()) return;
    {
        QPainter p(&backing_);
        // The clip matters for the line as well: outside the repainted region its pixels are still
        // in the image, and a second exclusive-or would erase them there.
        p.setClipRegion(e->region());
        XoAccessLocker lock;
        if (timeline && timeline->upperTrack())
            DisplayNames(&p, vpos);
        else
            p.fillRect(e->rect(), TwTlColor(timeline ? TW_COL_BACKGROUND : TW_COL_TRACK));
        if (lineShown_) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillRect(shownLine_, TwTlResizeLineColor());
        }
    }
    QPainter out(this);
    for (const QRect& r : e->region()) out.drawImage(r.topLeft(), backing_, r);
}

// ------------------------------------------------------------------ mouse

void TwTimelineNames::mousePressEvent(QMouseEvent* e)
{
    // With the left button held, a right press falls through to the next test and is ignored, so
    // no menu opens during a drag.
    if (e->button() == Qt::RightButton && !(e->buttons() & Qt::LeftButton)) {
        emit AskTimelinePopupMenu();
        return;
    }
    if (e->button() != Qt::LeftButton || !timeline) return;
    const QPoint pos = e->position().toPoint();
    VmTrack* t;
    int top;
    Where w;
    {
        XoAccessLocker lock;
        w = hit(pos.y(), &t, &top);
    }
    if (w == GapBelow) {
        dragTrack = t;
        dragState = 1;
        // Equal at first, so the line appears at the track's present bottom edge.
        pressY = dragY = pos.y();
        DisplayTrackBorder();
        return;
    }
    if (w != OnTrack) return;
    const int W = width() - 1;
    if (pos.x() > W - 19) {
        {
            XoAccessLocker lock;
            t->switchedOff = t->switchedOff ? 0 : 1;
        }
        update();
        emit ProjectChanged();
        return;
    }
    const Qt::KeyboardModifiers m = e->modifiers();
    XoAccessLocker lock;
    if (m & Qt::ControlModifier) {
        t->selected = t->selected ? 0 : 1;
    } else if (m & Qt::ShiftModifier) {
        // The anchor may have been removed since its click. Without a valid one, a Shift click
        // changes no selection and only sets the anchor.
        if (lastTrack && timeline->contains(lastTrack)) {
            // Read before the loop clears every track, the anchor included. The range takes the
            // anchor's state, so after a Control click that deselected it the range ends up
            // deselected.
            const uint8_t s = lastTrack->selected;
            for (VmTrack* x = timeline->bottom; x; x = x->above) x->selected = 0;
            // From the lower of the two up to the upper one.
            VmTrack* low = t;
            VmTrack* high = lastTrack;
            // Climbing from the anchor meets t only if t is the anchor or lies above it. Otherwise
            // t is the lower end, as preset.
            for (VmTrack* x = lastTrack; x; x = x->above)
                if (x == t) {
                    low = lastTrack;
                    high = t;
                    break;
                }
            for (VmTrack* x = low; x; x = x->above) {
                x->selected = s;
                if (x == high) break;
            }
        }
    } else if (!t->selected) {
        for (VmTrack* x = timeline->bottom; x; x = x->above) x->selected = 0;
        t->selected = 1;
    }
    lastTrack = t;
    update();
}

void TwTimelineNames::mouseMoveEvent(QMouseEvent* e)
{
    int y = e->position().toPoint().y();
    if (dragState == 1 && dragTrack) {
        {
            XoAccessLocker lock;
            const TwTrackEx t(dragTrack);
            const int h = t.height(), least = smallestHeight(t);
            // Stops the drag at the smallest height: pressed at 100 on a track 30 high whose least
            // is 20, y goes no higher than 90.
            if (h + y - pressY < least) y = pressY + least - h;
        }
        if (y != dragY) {
            // Erase first, while dragY still gives the old place; after the change the same call
            // draws at the new one.
            DisplayTrackBorder();
            dragY = y;
            DisplayTrackBorder();
        }
        return;
    }
    VmTrack* t;
    int top;
    Where w;
    {
        XoAccessLocker lock;
        w = hit(y, &t, &top);
    }
    setCursor(w == GapBelow ? Qt::SplitVCursor : Qt::ArrowCursor);
}

void TwTimelineNames::mouseReleaseEvent(QMouseEvent*)
{
    if (dragState != 1) return;
    // Takes the line off, so dragY must still be the value it was drawn with.
    DisplayTrackBorder();
    dragState = 0;
    if (dragY != pressY && dragTrack) {
        {
            XoAccessLocker lock;
            // dragY was limited during the moves, so the difference already respects the smallest
            // height.
            TwTrackEx(dragTrack).heightResize(dragY - pressY);
        }
        emit ProjectChanged();
    }
}

void TwTimelineNames::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    VmTrack* t;
    int top;
    Where w;
    {
        XoAccessLocker lock;
        w = hit(e->position().toPoint().y(), &t, &top);
    }
    // Called with the lock released, since rename waits for the user's answer.
    if (w == OnTrack) rename(t);
}

void TwTimelineNames::rename(VmTrack* t)
{
    const QString old = t->name;
    QString text = old;
    const QString caption = tr("Rename track %1").arg(old);
    XoPrompt q;
    q.kind = XO_PROMPT_QUESTION;
    q.parent = this;
    q.caption = caption;
    q.text = old;
    q.buttons = {tr("&OK"), tr("&Cancel")};
    q.defaultButton = 0;
    q.escapeButton = 1;
    q.dialog = [&]() {
        XoChooseStringDlg d(this, caption, &text);
        // The results match the button numbers: 0 for OK, 1 for Cancel.
        return d.exec() ? 0 : 1;
    };
    if (XoAsk(q) != 0) return;
    QString name = text;
    TwProject* project = nullptr;
    {
        XoAccessLocker lock;
        // The track may have gone while the question was up.
        if (!timeline || !timeline->contains(t)) return;
        // Only the test ignores spaces; a name with other characters is stored as typed. A blank
        // one gets a default name.
        if (text.simplified().isEmpty()) {
            if (t->kind == 2) {
                // Counts from the top down among tracks of kind 2: with two of them above, the
                // name becomes A3.
                int n = 1;
                for (VmTrack* x = t->above; x; x = x->above)
                    if (x->kind == 2) ++n;
                name = QStringLiteral("A%1").arg(n);
            } else {
                name = QStringLiteral("V%1").arg(t->number());
            }
        }
        t->name = name;
        project = timeline->project;
    }
    update();
    emit ProjectChanged();
    XoHoldProject(project, tr("Rename track \"%1\" to \"%2\"").arg(old, name));
}
