// Painting of the track view: the track walk (also the measuring pass), one track's empty
// areas, fragment marks, clip bodies, filter boxes and transition band, the time cursor and the
// selection rectangle. Everything draws into the view's backing image; paintEvent shows it.
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtllook.h"
#include "twtlmarks.h"
#include "xoaccess.h"
#include "xosbclipparams.h"

namespace {

// The colours and metrics of one painting pass.
struct Look {
    QColor track, trackBorder, clipBorder, clipShadow, text, selText;
    QBrush trackBrush, clipBrush, selBrush;
    QFont clipFont, filterFont;
    // Width unit in pixels for the end handles of clips and transitions, and the measure for when
    // a box is too narrow for handles, pictures or a title.
    int U;
};

// Gathers colours, brushes and fonts once, so that the drawing below does not look them up for
// each clip. U is a quarter of the clip font's widest character but at least 6: a width of 40
// gives 10, a width of 16 gives 6. unitWidth() repeats this formula and has to stay equal to it.
Look look()
{
    Look l;
    l.track = TwTlColor(TW_COL_TRACK);
    l.trackBorder = TwTlColor(TW_COL_TRACK_BORDER);
    l.clipBorder = TwTlColor(TW_COL_CLIP_BORDER);
    l.clipShadow = TwTlColor(TW_COL_CLIP_SHADOW);
    l.text = TwTlColor(TW_COL_CLIP_TEXT);
    l.selText = TwTlColor(TW_COL_CLIP_SELTEXT);
    l.trackBrush = QBrush(l.track);
    l.clipBrush = QBrush(TwTlColor(TW_COL_CLIP));
    l.selBrush = QBrush(TwTlColor(TW_COL_CLIP_SEL));
    l.clipFont = TwTlFont(TW_FONT_CLIP);
    l.filterFont = TwTlFilterFont();
    l.U = std::max(6, QFontMetrics(l.clipFont).maxWidth() / 4);
    return l;
}

} // namespace

// The horizontal edges of one track from top to bottom; each is the first row below its band, and
// a band without height has two equal edges. A track at 100 with a main area of 40, a name strip
// of 16, no parameters, one filter row of 14 and no transitions has the edges 140, 156, 156, 170,
// 170, 170. yFilt equal to yEnd therefore means there is no transition band.
struct TwTimelineTracks::TrackRows {
    int y0, yMain, yName, yParam, yFilt, yTrans, yEnd;
    bool video;
    const Look* look; // colours and metrics, taken once per track
    int left, right;  // the columns the painter's clip can reach: what lies beyond is not drawn
    // The two columns may come in either order, and touching an edge counts as reaching it.
    bool reaches(int x1, int x2) const { return std::max(x1, x2) >= left && std::min(x1, x2) <= right; }
};

namespace {

// A line with both end points drawn.
void line(QPainter* p, const QColor& c, int x1, int y1, int x2, int y2)
{
    // A pen of width 0 is one pixel wide at any scale. It stays set after the call, so code that
    // draws with the painter directly has to set its own pen again.
    p->setPen(QPen(c, 0));
    p->drawLine(x1, y1, x2, y2);
}

void fill(QPainter* p, int x, int y, int w, int h, const QBrush& b)
{
    // Empty and negative sizes are ignored, which lets callers pass inner sizes such as width
    // minus 2 for very small boxes without checking them.
    if (w > 0 && h > 0) p->fillRect(x, y, w, h, b);
}

// The title rule: vertically centred; centred across when it fits with 4 pixels to spare,
// else left-aligned and cut at the rectangle's right edge. The width is measured with the clip
// text font whatever font draws it.
void titleRule(QPainter* p, const QString& title, const QRect& r, int available, const QFont& measure)
{
    if (r.width() <= 0 || r.height() <= 0) return;
    // With 60 pixels available a title 50 wide is centred, since 54 fits; with 52 available it
    // starts at the left and is cut.
    const int w = QFontMetrics(measure).horizontalAdvance(title);
    const int align = Qt::AlignVCenter | (w + 4 <= available ? Qt::AlignHCenter : Qt::AlignLeft);
    p->save();
    // Intersecting keeps the clip of the running paint pass in force, so a title never spills
    // outside the area being repainted. The restore then brings that clip back for the caller.
    p->setClipRect(r, Qt::IntersectClip);
    p->drawText(r, align | Qt::TextSingleLine, title);
    p->restore();
}

} // namespace

int TwTimelineTracks::unitWidth() { return std::max(6, QFontMetrics(TwTlFont(TW_FONT_CLIP)).maxWidth() / 4); }

// ------------------------------------------------------------------ paint event

void TwPaintNow(QWidget* w)
{
    if (!w || !w->isVisible()) return;
    // The layouts first, as the event loop would take them before the repaint: a layout done
    // after it would paint the window again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QEvent e(QEvent::UpdateRequest); // what the window's queued repaint would do, done now
    QCoreApplication::sendEvent(w->window(), &e);
}

// Brings the backing image up to date where needed, then copies the exposed region to the widget.
// Areas in blitOnly_ are already right in the image and are only copied, unless contentDirty_
// names them too. Both sets lose whatever this event covers, so nothing is repainted twice for one
// request.
void TwTimelineTracks::paintEvent(QPaintEvent* e)
{
    if (!backingReady()) return;
    QRegion content = e->region() - blitOnly_;
    content += e->region() & contentDirty_;
    blitOnly_ -= e->region();
    contentDirty_ -= e->region();
    int x, w;
    cursorColumns(&x, &w);
    QRegion extra;
    // Column positions are compared with those recorded at the last save. If content is empty the
    // move is not handled here, as no track pixels are about to be repainted.
    if (cursorBackup && (x != cursorX_ || w != cursorW_) && !content.isEmpty()) {
        // The cursor moved while it could not be drawn: both places are painted afresh.
        QPainter p(&backing_);
        DisplayTime(&p, 0, nullptr);
        const QRegion cols = QRegion(QRect(cursorX_, 0, cursorW_, height())) + QRect(x, 0, w, height());
        // The part of both cursor columns outside this event is painted into the image now but
        // cannot be shown yet. It is kept in extra for a following event.
        extra = cols - e->region();
        content += cols;
    }
    if (!content.isEmpty()) {
        QPainter p(&backing_);
        p.setPen(Qt::black);
        XoAccessLocker lock; // the icon thread stores pictures and waveform bytes under it
        TwTrackMemo bands;
        // One pass over the tracks with the whole area as the clip; then the cursor keeps the
        // fresh pixels of each of its rectangles before it is drawn over them.
        p.save();
        p.setClipRegion(content);
        if (timeline)
            DisplayTracks(&p, vpos);
        else
            p.fillRect(content.boundingRect(), TwTlColor(TW_COL_BACKGROUND));
        drawGestureFeedback(&p);
        p.restore();
        // The saving has to come after the tracks and before drawCursor. The other way round the
        // backup would hold the cursor's own pixels, and erasing it later would leave a line
        // behind. The clip was dropped by the restore above, so the cursor is drawn at full
        // height.
        for (const QRect& r : content) saveUnderCursor(&r);
        drawCursor(&p);
    }
    QPainter out(this);
    // One rectangle at a time with it as the clip: a clip of several rectangles makes Qt blend
    // span by span, handing the spans to its thread pool.
    for (const QRect& r : e->region()) {
        out.setClipRect(r);
        out.drawImage(r.topLeft(), backing_, r);
    }
    if (!extra.isEmpty()) {
        // Marking the area as copy-only before asking for the update makes the next paintEvent
        // show these pixels without drawing the tracks again.
        blitOnly_ += extra;
        update(extra);
    }
}

// ------------------------------------------------------------------ tracks

int TwTimelineTracks::DisplayTracks(QPainter* p, int y)
{
    if (!timeline) return y;
    const QBrush bg(TwTlColor(TW_COL_BACKGROUND));
    const int W = width(), H = height();
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) {
        if (p) p->fillRect(0, y, W, 2, bg);
        y += TwTrackEx::interval();
        y = DisplayTrack(p, y, t);
    }
    if (p && y < H) p->fillRect(0, y, W, H - y, bg);
    return y;
}

// Works out the track's row edges, then paints it in two passes: the clips with their filters and
// the empty areas between them, then the transition band below. It returns the track's lower edge;
// with a null painter, or a track without height, that is all it does.
int TwTimelineTracks::DisplayTrack(QPainter* p, int y0, VmTrack* track)
{
    const TwTrackEx tx(track);
    TrackRows r;
    r.y0 = y0;
    r.yMain = y0 + tx.mainHeight();
    r.yName = r.yMain + TwTrackEx::nameArea();
    r.yParam = r.yName + tx.mainParamArea();
    r.yFilt = r.yParam + tx.mainFiltersArea();
    r.yTrans = r.yFilt + tx.transHeight();
    r.yEnd = r.yTrans + tx.transFiltersArea();
    r.video = track->kind < 2;
    r.look = nullptr;
    if (!p || r.yEnd <= y0) return r.yEnd;

    const Look L = look();
    // The rows point at a local object, so they may be used only by calls made from within this
    // function and must not be kept.
    r.look = &L;
    const int W = width(), U = L.U;
    // A pixel of margin around the clip's bounding rectangle (which may be wider than the clip).
    const QRect area = p->hasClipping() ? p->clipBoundingRect().toAlignedRect() : rect();
    r.left = area.left() - 1;
    r.right = area.right() + 1;
    p->setFont(L.clipFont);
    const QPen saved = p->pen();

    // Clip pass.
    int prevX = 0, prevXE = 0;
    for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat()) {
        TwClip* in = c->transitionIn();
        TwClip* out = c->transitionOut();
        // Under a transition a clip's body stops at the cut point and not at its own end, so
        // neighbours that overlap in time meet on screen without overlapping.
        const double tS = in ? TwClipEx(in).cutpoint() : c->start;
        const double tE = out ? TwClipEx(out).cutpoint() : c->end;
        const int xS = XByTime(tS), xE = XByTime(tE);
        // These are the columns for the dotted lines, taken crosswise: mS is the end of the
        // outgoing transition, mE the start of the incoming one. A clip from 0 to 10 with an
        // outgoing transition from 8 to 10 cut at 9 has a body from 0 to 9 and mS at 10. Without
        // transitions they equal the clip's own ends and DisplayClipBody draws no line.
        const double mS = out ? out->end : c->start;
        const double mE = in ? in->start : c->end;
        if (xS - prevX > 0) {
            line(p, L.trackBorder, prevX, y0, xS, y0);
            DisplayFrags(p, prevX, y0 + 1, xS, r.yFilt - y0 - 1, L.trackBrush);
            // The lower border is drawn in this pass only when there is no transition band;
            // otherwise the transition pass draws it further down.
            if (r.yFilt == r.yEnd) line(p, L.trackBorder, prevX, r.yEnd - 1, xS, r.yEnd - 1);
        }
        TwClipEx cx(c);
        // Nothing of this clip is in view, but its parameter panel is a widget that would stay
        // where it last was. It is moved below the track and given no height.
        if (xE <= 0 || xS >= W) {
            if (cx.tlParamsIsOn()) {
                cx.dd->paramsPanel->move(xS, r.yEnd);
                cx.dd->paramsPanel->resize(std::max(0, xE - xS), 0);
            }
        } else {
            // The body also draws the dotted lines at its material's ends, which may lie
            // beyond its bounds; bodies the clip cannot reach are left out.
            const int xmS = XByTime(mS), xmE = XByTime(mE);
            const bool reached = r.reaches(std::min({xS, xE, xmS, xmE}), std::max({xS, xE, xmS, xmE}));
            if (reached) DisplayClipBody(p, c, r, xS, xE, mS, mE);
            if (xE - xS > 0) {
                // Both calls return the row below the last filter box; the second only adds up
                // heights when the clip cannot be reached. A clip with fewer filters than the
                // track's filter area allows has the rest of its column filled as empty track.
                const int yF =
                    reached ? DisplayFilterBoxes(p, c, xS, xE, r.yParam, r) : filterBoxesEnd(c, r.yParam);
                if (yF < r.yFilt) {
                    if (reached) DisplayFrags(p, xS, yF, xE, r.yFilt - yF, L.trackBrush);
                    if (r.yFilt == r.yEnd) {
                        const bool narrow = xE - xS <= 3 * U;
                        line(p, narrow ? L.clipBorder : L.trackBorder, prevXE, r.yEnd - 1, W, r.yEnd - 1);
                    }
                }
            }
            if (cx.tlParamsIsOn()) {
                cx.dd->paramsPanel->move(xS, r.yName);
                cx.dd->paramsPanel->resize(xE - xS, r.yParam - r.yName);
            } else if (r.yParam > r.yName && reached) {
                fill(p, xS, r.yName, xE - xS, r.yParam - r.yName, L.trackBrush);
            }
        }
        prevX = xE;
        prevXE = xE;
    }
    // The stretch from the last clip to the right edge, which is the whole width when the track
    // has no clips.
    if (W - prevX - 1 > 0) {
        line(p, L.trackBorder, prevX, y0, W, y0);
        DisplayFrags(p, prevX, y0 + 1, W, r.yFilt - y0 - 1, L.trackBrush);
        if (r.yFilt == r.yEnd) line(p, L.trackBorder, prevX, r.yEnd - 1, W, r.yEnd - 1);
    }

    // Transition pass.
    if (r.yTrans > r.yFilt) {
        const int nameArea = TwTrackEx::nameArea();
        prevX = 0;
        for (TwClip* t = tx.firstTransition(); t; t = t->transNext()) {
            const int xS = XByTime(t->start), xE = XByTime(t->end);
            if (xS - prevX - 1 > 0) {
                line(p, L.trackBorder, prevX, r.yEnd - 1, xS - 1, r.yEnd - 1);
                DisplayFrags(p, prevX, r.yFilt, xS, r.yEnd - r.yFilt - 1, L.trackBrush);
                prevX = xS;
            }
            const bool reached = r.reaches(xS, xE); // the box, its title and filter boxes
            if (reached) {
                line(p, L.clipBorder, xS, r.yTrans - 1, xS, r.yFilt);
                line(p, L.clipBorder, xS, r.yFilt, xE - 1, r.yFilt);
                line(p, L.clipShadow, xE - 1, r.yFilt, xE - 1, r.yTrans - 1);
                line(p, L.clipShadow, xE - 1, r.yTrans - 1, xS, r.yTrans - 1);
                TwClipEx tx2(t);
                const QBrush& S = tx2.isSelected() ? L.selBrush : L.clipBrush;
                // With the bounds mode on and at least three units of width, the box is split into
                // a left handle, a middle and a right handle. Each handle shows its own selection
                // state in its centre, while its top and bottom strips and the middle show that of
                // the whole transition. Narrower boxes are filled in one piece.
                if (clipBoundsMode && xE - xS >= 3 * U) {
                    const QBrush& Lb = tx2.isLeftSel() ? L.selBrush : L.clipBrush;
                    const QBrush& Rb = tx2.isRightSel() ? L.selBrush : L.clipBrush;
                    const int yF = r.yFilt, yT = r.yTrans;
                    line(p, L.clipShadow, xS + 1, yF + 4, xS + U, yF + 4);
                    line(p, L.clipShadow, xS + U, yF + 4, xS + U, yT - 5);
                    line(p, L.clipShadow, xS + U, yT - 5, xS + 1, yT - 5);
                    fill(p, xS + 1, yF + 1, U, 3, S);
                    fill(p, xS + 1, yF + 5, U - 1, yT - yF - 10, Lb);
                    fill(p, xS + 1, yT - 4, U, 3, S);
                    fill(p, xS + U + 1, yF + 1, xE - xS - 2 * U - 2, yT - yF - 2, S);
                    line(p, L.clipShadow, xE - 1, yF + 4, xE - U - 1, yF + 4);
                    line(p, L.clipShadow, xE - U - 1, yF + 4, xE - U - 1, yT - 5);
                    line(p, L.clipShadow, xE - U - 1, yT - 5, xE - 1, yT - 5);
                    fill(p, xE - U - 1, yF + 1, U, 3, S);
                    fill(p, xE - U, yF + 5, U - 1, yT - yF - 10, Rb);
                    fill(p, xE - U - 1, yT - 4, U, 3, S);
                } else {
                    fill(p, xS + 1, r.yFilt + 1, xE - xS - 2, r.yTrans - r.yFilt - 2, S);
                }
                const int textL = xS + U + 1, textR = xE - U - 1;
                if (textR - textL > U) {
                    p->setPen(QPen(tx2.isSelected() ? L.selText : L.text, 0));
                    p->setFont(L.clipFont);
                    titleRule(p, tx2.title(),
                              QRect(QPoint(textL + 2, r.yFilt + 1), QPoint(textR - 1, r.yFilt + nameArea - 2)),
                              textR - textL, L.clipFont);
                }
            }
            const int yF = reached ? DisplayFilterBoxes(p, t, xS, xE, r.yTrans, r) : filterBoxesEnd(t, r.yTrans);
            if (yF < r.yEnd) {
                // Starts from prevX, not xS, so a gap too narrow for the branch above is still
                // covered below the box.
                DisplayFrags(p, prevX, yF, xE, r.yEnd - yF - 1, L.trackBrush);
                line(p, L.trackBorder, prevX, r.yEnd - 1, xE, r.yEnd - 1);
            }
            prevX = xE;
        }
        if (W - prevX - 1 > 0) {
            DisplayFrags(p, prevX, r.yFilt, W, r.yEnd - r.yFilt - 1, L.trackBrush);
            line(p, L.trackBorder, prevX, r.yEnd - 1, W, r.yEnd - 1);
        }
    }
    // The helpers change the pen many times; the caller gets back the one it came with.
    p->setPen(saved);
    return r.yEnd;
}

// ------------------------------------------------------------------ one clip

void TwTimelineTracks::DisplayClipBody(QPainter* p, TwClip* c, const TrackRows& r, int xS, int xE, double mS,
                                       double mE)
{
    const Look& L = *r.look;
    const int U = L.U, y0 = r.y0, yName = r.yName, yMain = r.yMain;
    TwClipEx cx(c);
    const QBrush& S = cx.isSelected() ? L.selBrush : L.clipBrush;
    const int w = xE - xS;
    // Up to three units wide there is no room for handles, picture or title, so only a frame and a
    // flat fill are drawn. A clip with no width at all still leaves one vertical line to show
    // where it is.
    if (w <= 3 * U) {
        if (w <= 0) {
            line(p, L.clipShadow, xS, y0, xS, yName);
            return;
        }
        line(p, L.clipShadow, xS + 1, yName - 1, xE - 1, yName - 1);
        line(p, L.clipShadow, xE - 1, y0, xE - 1, yName - 1);
        line(p, L.clipBorder, xS, y0, xS, yName - 1);
        line(p, L.clipBorder, xS + 1, y0, xE - 1, y0);
        if (w > 1) fill(p, xS + 1, y0 + 1, w - 2, yName - y0 - 2, S);
        return;
    }
    line(p, L.clipBorder, xS, y0, xS, yName - 1);
    line(p, L.clipBorder, xS + 1, y0, xE - 1, y0);
    p->setPen(QPen(L.clipShadow, 0));
    // xA and xB enclose the area for the picture or fill, xB itself excluded. With U at 8 and a
    // clip from column 100 to 200 they are 101 and 199, or 109 and 191 with handles: the left
    // separator is at 108 and the right one at 191, so the picture never covers either.
    int xA = xS + 1, xB = xE - 1;
    const bool bounds = clipBoundsMode != 0;
    if (bounds) {
        xA = xS + U + 1;
        xB = xE - U - 1;
        const QBrush& Lb = cx.isLeftSel() ? L.selBrush : L.clipBrush;
        line(p, L.clipShadow, xS + 1, y0 + 5, xS + U, y0 + 5);
        line(p, L.clipShadow, xS + U, y0 + 5, xS + U, yName - 6);
        line(p, L.clipShadow, xS + U, yName - 6, xS + 1, yName - 6);
        fill(p, xS + 1, y0 + 1, U, 4, S);
        fill(p, xS + 1, y0 + 6, U - 1, yName - y0 - 12, Lb);
        fill(p, xS + 1, yName - 5, U, 4, S);
    }
    p->setPen(QPen(L.clipShadow, 0));
    // Bit 0x80 asks for the waveform and wins over the icons if the data is there; the low seven
    // bits choose the picture on video tracks. Modes 4 and 6 leave the name strip to the flat
    // fill, mode 2 draws over it. Without dd the mode is 0, so dd is never read when null.
    const int mode = cx.dd ? cx.dd->iconMode : 0;
    if ((mode & 0x80) && cx.dd->waveform) {
        DrawSaw(p, xS + 1, y0 + 1, xE - 1, yName - 1, c, bounds ? U : 0);
    } else if (r.video && (mode & 0x7F) == 2) {
        tdClip2IconsDraw(c, p, xA, y0 + 1, xB, yName - 1, S);
    } else if (r.video && ((mode & 0x7F) == 4 || (mode & 0x7F) == 6)) {
        if ((mode & 0x7F) == 4)
            tdClipIconsDraw(c, p, xA, y0 + 1, xB, yMain + 1, S);
        else
            tdClipSupericonDraw(c, p, xA, y0 + 1, xB, yMain + 1, S);
        fill(p, xA, yMain + 1, xB - xA, yName - yMain - 2, S);
    } else {
        fill(p, xA, y0 + 1, xB - xA, yName - y0 - 2, S);
    }
    // The right handle mirrors the left one. It is drawn after the picture, as are the title and
    // the dotted lines, so these lie on top.
    if (bounds) {
        const QBrush& Rb = cx.isRightSel() ? L.selBrush : L.clipBrush;
        line(p, L.clipShadow, xE - 1, y0 + 5, xE - U - 1, y0 + 5);
        line(p, L.clipShadow, xE - U - 1, y0 + 5, xE - U - 1, yName - 6);
        line(p, L.clipShadow, xE - U - 1, yName - 6, xE - 1, yName - 6);
        fill(p, xE - U - 1, y0 + 1, U, 4, S);
        fill(p, xE - U, y0 + 6, U - 1, yName - y0 - 12, Rb);
        fill(p, xE - U - 1, yName - 5, U, 4, S);
    }
    line(p, L.clipShadow, xS + 1, yName - 1, xE - 1, yName - 1);
    // Where the clip's own material goes on under its transitions.
    p->setPen(QPen(L.clipShadow, 0, Qt::DotLine));
    const int xmS = XByTime(mS), xmE = XByTime(mE);
    if (xmS > xS) p->drawLine(xmS, y0 + 1, xmS, yName - 1);
    if (xE > xmE) p->drawLine(xmE, y0 + 1, xmE, yName - 1);
    line(p, L.clipShadow, xE - 1, y0, xE - 1, yName - 1);
    const int textL = xS + U + 1, textR = xE - U - 2;
    if (textR - textL > U) {
        p->setPen(QPen(cx.isSelected() ? L.selText : L.text, 0));
        p->setFont(L.clipFont);
        titleRule(p, cx.title(), QRect(QPoint(textL + 2, yMain + 1), QPoint(textR + 1, yName - 2)), textR - textL,
                  L.clipFont);
    }
}

// Has to advance exactly as DisplayFilterBoxes does, since either may supply the end row for the
// same clip. Three boxes of height 14 from row 156 end at 198.
int TwTimelineTracks::filterBoxesEnd(TwClip* owner, int yF)
{
    for (TwClip* f = owner->filterFirst(); f; f = f->filterNext()) yF += TwClipEx::filterHeight();
    return yF;
}

int TwTimelineTracks::DisplayFilterBoxes(QPainter* p, TwClip* owner, int xS, int xE, int yF, const TrackRows& r)
{
    const Look& L = *r.look;
    const int h = TwClipEx::filterHeight();
    for (TwClip* f = owner->filterFirst(); f; f = f->filterNext()) {
        line(p, L.clipBorder, xS, yF + h - 1, xS, yF);
        line(p, L.clipBorder, xS, yF, xE - 1, yF);
        line(p, L.clipShadow, xE - 1, yF, xE - 1, yF + h - 1);
        line(p, L.clipShadow, xE - 1, yF + h - 1, xS, yF + h - 1);
        TwClipEx fx(f);
        fill(p, xS + 1, yF + 1, xE - xS - 2, h - 2, fx.isSelected() ? L.selBrush : L.clipBrush);
        p->setPen(QPen(L.clipShadow, 0));
        p->setFont(L.filterFont);
        titleRule(p, fx.title(), QRect(QPoint(xS + 3, yF + 1), QPoint(xE, yF + h - 2)), xE - xS - 2, L.clipFont);
        // The clip font is put back after each box, because callers go on drawing titles and
        // expect it to be set.
        p->setFont(L.clipFont);
        yF += h;
    }
    return yF;
}

// Fills an empty stretch and puts a one-pixel column at each fragment point. A point at column 30
// in a run from 10 to 50 fills 10 to 29, marks 30 and goes on from 31. Without a fragment list the
// whole run is one fill.
void TwTimelineTracks::DisplayFrags(QPainter* p, int x1, int y, int x2, int h, const QBrush& brush)
{
    if (!p || h <= 0) return;
    if (!fragments) {
        fill(p, x1, y, x2 - x1 + 1, h, brush);
        return;
    }
    // findSegment can give a negative index, and the walk then begins with the first point.
    for (int i = std::max(0, fragments->findSegment(TimeByX(x1))); i < fragments->points() && x1 < x2; ++i) {
        const double t = fragments->point(i);
        int x = XByTime(t);
        // A point left of the current column is passed over. This also covers points that share a
        // column at low zoom: the first one is drawn, and x1 then already lies beyond the others.
        if (x < x1) continue;
        x = std::min(x, x2);
        fill(p, x1, y, x - x1, h, brush);
        p->fillRect(x, y, 1, h, markers && markers->isMarkIn(t) ? TwTlMarkerColor() : TwTlFragmentColor());
        x1 = x + 1;
    }
    if (x1 + 1 < x2) fill(p, x1, y, x2 - x1, h, brush);
}

// ------------------------------------------------------------------ cursor and selection rectangle

void TwTimelineTracks::cursorColumns(int* px, int* pw) const
{
    const int W = width();
    int x = XByTime(curTime);
    const double snap = timeSnap > 0 ? timeSnap : 25;
    const double n = std::trunc(curTime * snap + 1.0 + 1e-05);
    const int w = std::max(1, XByTime(n / snap) - x - 1);
    // A cursor that lands just past the last column while its time is still inside the view is
    // pulled back so that it stays visible.
    if (x == W && curTime < timeTo) x = W - 1;
    *px = x;
    *pw = w;
}

// Mode 0 takes the cursor off by putting the saved pixels back; any other mode saves what lies
// under the new position and then draws the cursor. A move is therefore a call with 0, the change
// of time, and a call with another mode.
void TwTimelineTracks::DisplayTime(QPainter* p, int mode, const QRect* rect)
{
    const int H = height();
    if (mode == 0) {
        // The pixels go back where they were taken, whatever moved since.
        if (cursorBackup && cursorW_ > 0) {
            p->save();
            // The saved columns go back at full height, so a clip set by the caller must not cut
            // them; the source mode copies pixels without blending.
            p->setClipping(false);
            p->setCompositionMode(QPainter::CompositionMode_Source);
            p->drawImage(QPoint(cursorX_, 0), *cursorBackup, QRect(0, 0, cursorW_, H));
            p->restore();
        }
        return;
    }
    saveUnderCursor(rect);
    drawCursor(p);
}

// Copies the backing pixels under the cursor's columns and records where they came from. A null
// rectangle means the full height; otherwise only its overlap with the columns is renewed and the
// rest of the backup stays. It must run while those pixels are free of the cursor.
void TwTimelineTracks::saveUnderCursor(const QRect* rect)
{
    const int H = height();
    int x, w;
    cursorColumns(&x, &w);
    // The image is replaced only when it is too small. A narrower cursor uses the left part of it,
    // which is why cursorW_ is kept separately.
    if (cursorBackup && (cursorBackup->width() < w || cursorBackup->height() < H)) cursorBackup.reset();
    if (!cursorBackup) {
        cursorBackup = std::make_unique<QImage>(w, H, QImage::Format_RGB32);
        // A partial paint saves only part of the new columns: the rest are painted again.
        if (rect && !rect->contains(QRect(x, 0, w, H))) refresh(QRect(x, 0, w, H));
    }
    {
        QPainter b(cursorBackup.get());
        b.setCompositionMode(QPainter::CompositionMode_Source);
        if (!rect) {
            b.drawImage(QPoint(0, 0), backing_, QRect(x, 0, w, H));
        } else {
            // Edges are inclusive. With the cursor at column 100 and 5 wide and a rectangle from
            // 102 to 300, columns 102 to 104 are copied to offset 2 in the backup.
            const int l = std::max(rect->left(), x), rr = std::min(x + w - 1, rect->right());
            if (rr >= l)
                b.drawImage(QPoint(l - x, rect->top()), backing_,
                            QRect(l, rect->top(), rr - l + 1, rect->bottom() - rect->top() + 1));
        }
    }
    cursorX_ = x;
    cursorW_ = w;
}

void TwTimelineTracks::drawCursor(QPainter* p)
{
    // Draws where the pixels were saved and not where the time now points, so that what is drawn
    // can always be erased from the backup. A wide cursor gets a solid first column and a dotted
    // last one.
    const int H = height(), x = cursorX_, w = cursorW_;
    const QColor c = TwTlColor(TW_COL_CURSOR);
    p->fillRect(x, 0, 1, H, c);
    if (w > 1) {
        p->save();
        p->setPen(QPen(c, 0, Qt::DotLine));
        p->drawLine(x + w - 1, 0, x + w - 1, H);
        p->restore();
    }
}

// Draws the selection rectangle into the backing image, or with draw at 0 removes it by repainting
// the tracks beneath. Its sides are kept as times and its rows relative to vpos, so it stays on
// the same content when the view scrolls. Sides that fall on one column are spread to a width of
// 2.
void TwTimelineTracks::ShowSelRect(QPainter* p, int draw)
{
    const double tA = std::min(refTime, pointerTime), tB = std::max(refTime, pointerTime);
    int xA = XByTime(tA), xB = XByTime(tB);
    if (xB <= xA) {
        xB = xA + 1;
        xA -= 1;
    }
    const int yA = std::min(bandY1, bandY2) + vpos;
    const int h = std::max(1, std::abs(bandY2 - bandY1));
    const QRect r(xA, yA, xB - xA, h);
    if (draw) {
        p->save();
        p->setPen(QPen(TwTlSelRectColor(), 0));
        p->setBrush(Qt::NoBrush);
        // Qt's drawRect covers one more pixel to the right and below than the rectangle's size.
        // Shrinking by one keeps the outline inside r, which is exactly what is erased and copied
        // to the screen.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        p->restore();
    } else {
        // The tracks under the outline come back at once.
        p->save();
        p->setClipRect(r);
        {
            XoAccessLocker lock;
            if (timeline)
                DisplayTracks(p, vpos);
            else
                p->fillRect(r, TwTlColor(TW_COL_BACKGROUND));
        }
        p->restore();
        const QRect area = r & rect();
        // The repaint has also wiped the cursor inside this area, so the fresh pixels are saved
        // there and the cursor is drawn again.
        if (!area.isEmpty()) DisplayTime(p, 1, &area);
    }
    blit(r);
}

// ------------------------------------------------------------------ move feedback

void TwTimelineTracks::drawGestureFeedback(QPainter* p)
{
    if (!timeline) return;
    if (dragState == 11) {
        drawDropSegment(p);
        return;
    }
    if (dragState == 9 && clipDropMode != 0) {
        ShowClipsMoving(p, pendingDt, pendingTrackDelta, 0);
    } else if (dragState == 13 && hitClip) {
        ShowFiltersMoving(p, hitClip, 0);
    } else if (dragState == 12) {
        const double tA = std::min(refTime, pointerTime), tB = std::max(refTime, pointerTime);
        int xA = XByTime(tA), xB = XByTime(tB);
        if (xB <= xA) {
            xB = xA + 1;
            xA -= 1;
        }
        const int yA = std::min(bandY1, bandY2) + vpos;
        const int h = std::max(1, std::abs(bandY2 - bandY1));
        p->save();
        p->setPen(QPen(TwTlSelRectColor(), 0));
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRect(xA, yA, xB - xA, h).adjusted(0, 0, -1, -1));
        p->restore();
    }
}

namespace {
// The pixels of an outline from x1 to x2 and h rows from y, the way a one-pixel pen drew
// rectangles in the old toolkit: w x h pixels, w = |x2 - x1| and at least 1.
QRect outlineRect(int x1, int y, int x2, int h)
{
    // From 10 to 15 the outline takes columns 10 to 14. Columns in reverse order are swapped, and
    // equal ones still give a width of 1.
    if (x2 < x1) std::swap(x1, x2);
    return QRect(x1, y, std::max(1, x2 - x1), std::max(1, h));
}

void outline(QPainter* p, int x1, int y, int x2, int h)
{
    const QRect r = outlineRect(x1, y, x2, h);
    p->drawRect(QRect(r.x(), r.y(), r.width() - 1, std::max(0, h - 1)));
}
} // namespace

void TwTimelineTracks::ShowClipsMoving(QPainter* p, double dt, int n, int)
{
    if (!p || !timeline) return;
    // During a paint event the lock is already held when this is reached, so it has to allow being
    // taken again by the same thread.
    XoAccessLocker lock;
    p->save();
    p->setPen(QPen(TwTlColor(TW_COL_TRACK_BORDER), 0, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    movingOutlines(dt, n, [p](int x1, int y, int x2, int h) { outline(p, x1, y, x2, h); });
    p->restore();
}

// Gives the areas that the moving outlines occupy for a given shift, without painting. It shares
// movingOutlines with ShowClipsMoving, so both follow the same tracks and clips.
std::vector<QRect> TwTimelineTracks::movingOutlineRects(double dt, int n)
{
    std::vector<QRect> out;
    if (!timeline) return out;
    XoAccessLocker lock;
    // A pixel more around each: what a pen might touch beyond the outline's own.
    movingOutlines(dt, n, [&out](int x1, int y, int x2, int h) {
        out.push_back(outlineRect(x1, y, x2, h).adjusted(-1, -1, 1, 1));
    });
    return out;
}

// Walks the destination tracks from the top, calling back once for every outline: selected
// material clips over the main area and name strip, selected transitions over the transition band.
// Times come from the source track, rows and heights from the destination. The callers check the
// timeline and hold the lock.
void TwTimelineTracks::movingOutlines(double dt, int n, const std::function<void(int, int, int, int)>& each)
{
    int y = vpos;
    for (VmTrack* R = timeline->upperTrack(); R; R = R->below) {
        y += TwTrackEx::interval();
        const int top = y;
        const TwTrackEx rx(R);
        const int yFilt = top + rx.mainHeight() + TwTrackEx::nameArea() + rx.mainParamArea() + rx.mainFiltersArea();
        // The row moves on before switched-off tracks are skipped, otherwise everything below such
        // a track would be outlined too high.
        y = top + rx.height();
        if (R->switchedOff) continue;
        // The source whose clips land here: the destination walk run the other way.
        VmTrack* S = destinationTrack(R, -n, false);
        // The backward walk need not undo the forward one exactly. A source counts only if its
        // clips really go to this track, so no outline appears where nothing would land.
        if (!S || destinationTrack(S, n, false) != R) continue;
        const TwTrackEx sx(S);
        for (TwClip* c : sx.selectedMaterials()) {
            double bl, bh;
            TwClipEx(c).bounds(&bl, &bh);
            each(XByTime(bl + dt), top, XByTime(bh + dt), rx.mainHeight() + TwTrackEx::nameArea() + 1);
        }
        for (TwClip* t = sx.firstTransition(); t; t = t->transNext()) {
            if (!TwClipEx(t).isSelected()) continue;
            each(XByTime(t->start + dt), yFilt, XByTime(t->end + dt), rx.transHeight() + 1);
        }
    }
}

// Shows where dragged filters would go. The target may be a clip, one of its filters or a
// transition; the search ends with the first match, and nothing is drawn if the target is not on a
// track that is switched on.
void TwTimelineTracks::ShowFiltersMoving(QPainter* p, TwClip* target, int)
{
    if (!p || !timeline || !target) return;
    XoAccessLocker lock;
    p->save();
    p->setPen(QPen(TwTlColor(TW_COL_TRACK_BORDER), 0, Qt::DotLine));
    p->setBrush(Qt::NoBrush);
    int y0 = vpos;
    bool drawn = false;
    for (VmTrack* R = timeline->upperTrack(); R && !drawn; R = R->below) {
        y0 += TwTrackEx::interval();
        const int top = y0;
        const TwTrackEx rx(R);
        y0 = top + rx.height();
        if (R->switchedOff) continue;
        const int yParam = top + rx.mainHeight() + TwTrackEx::nameArea() + rx.mainParamArea();
        for (TwClip* c = R->clipMatFirst(); c && !drawn; c = c->nextMat()) {
            int y = yParam;
            // The clip itself means the top of its filter stack, a filter the edge below its box.
            // With the stack starting at 156 and boxes 14 high, the second filter gives 184, and
            // the bar covers rows 183 to 185.
            bool hit = c == target;
            for (TwClip* f = c->filterFirst(); f && !hit; f = f->filterNext()) {
                y += TwClipEx::filterHeight();
                hit = f == target;
            }
            if (!hit) continue;
            double bl, bh;
            TwClipEx(c).bounds(&bl, &bh);
            outline(p, XByTime(bl), y - 1, XByTime(bh), 3);
            drawn = true;
        }
        // A transition as target has its whole box in the band outlined instead of a bar between
        // filters.
        for (TwClip* t = R->transitionFirst(); t && !drawn; t = t->transNext()) {
            if (t != target) continue;
            const int yFilt = yParam + rx.mainFiltersArea();
            outline(p, XByTime(t->start), yFilt, XByTime(t->end), rx.transHeight() + 1);
            drawn = true;
        }
    }
    p->restore();
}
