/*
 * Shows the keys of the timeline's shapes as marks, one row per track under a summary row, and
 * lets the mouse select, move, copy and add them. Subtree turns the key lists into a map of pixel
 * marks that painting reads, so a change of keys, width or segment needs a new Subtree before the
 * repaint. A left press looks for a key with ti_click, adjusts the selection and starts a key
 * drag, which ti_oper runs in phases 0, 1 and 2, or a selection band. Changes made by ti_oper are
 * queued and emitted by flushChanged after the lock scope has ended.
 */
#include "xotrackinfokeys.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <new>

#include "twgeo.h"
#include "twparamctrl.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xokeyfloat.h"
#include "xokeyinfo.h"
#include "xopointer.h"
#include "xotcbdisplay.h"

namespace {

constexpr uint32_t kSelected = 4; // selected in the key view
constexpr uint32_t kMarked = 2;   // marked for the running move or copy
// The shapes' interface marks: 0 and 1 belong to the geometry tree.
constexpr int kInKeyViewMark = 2;

int trackCount() { return std::max(0, TwAnitrack::cnt); }

} // namespace

// Returns a reference, so the same call reads the mark and, in markShapes, sets it.
uint8_t& XoGeoInKeyView(TwGeo* g) { return g->uiMarks[kInKeyViewMark]; }

// The saved shape flag 2 (the model's key-view mark) is the shape's lock.
bool XoGeoLocked(const TwGeo* g) { return g->keyViewMark != 0; }

XoTrackInfoKeys::XoTrackInfoKeys(QWidget* parent, VmTimeline* tl) : QFrame(parent), timeline(tl)
{
    setObjectName(QStringLiteral("XoTrackInfo"));
    // The view paints every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Must be set before MinSize is called, which multiplies the row count by it.
    rowHeight = std::max(1, fontMetrics().height());
    setFixedHeight(MinSize().height());
    Subtree();
}

XoTrackInfoKeys::~XoTrackInfoKeys()
{
    // The dialog is shared and may already serve another view, so only a link to this one is
    // cleared.
    if (XoKeyinfoDlg* d = XoKeyinfoDlg::one())
        if (d->keyView == this) d->keyView = nullptr;
}

// Row 0 is the summary of all tracks, so track k is drawn on row k + 1, and one row remains even
// without tracks.
QSize XoTrackInfoKeys::MinSize() const { return {129, (trackCount() + 1) * rowHeight}; }

int XoTrackInfoKeys::rows() const { return trackCount() + 1; }

// Points above or below the rows clamp to the first or last row, so a drag that leaves the widget
// still gives a valid one.
int XoTrackInfoKeys::rowOf(int y) const { return std::clamp(y / std::max(1, rowHeight), 0, trackCount()); }

// The segment starts at pixel 4 and spans width() - 4 pixels. With a width of 104 and a segment of
// 0 to 10, x = 54 gives 5.0. Pixels outside the span give times outside the segment, which
// mouseMoveEvent uses to scroll.
double XoTrackInfoKeys::TimeByX(int x) const
{
    const int w = std::max(1, width() - 4);
    return segStart + (segEnd - segStart) * (x - 4) / w;
}

int XoTrackInfoKeys::XbyTime(double t) const
{
    const double span = segEnd != segStart ? segEnd - segStart : 1.0;
    // The small addend keeps a time that came from TimeByX from truncating to the pixel before its
    // own.
    const double x = (width() - 4) * (t - segStart) / span + 0.00001;
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    return int(std::clamp(std::trunc(x), -1e6, 1e6)) + 4;
}

// Rounds a non-negative time to the nearest frame and returns it as a time again. Without a snap
// rate 25 is used: 0.33 is 8.25 frames, which becomes frame 8 and returns 0.32.
double XoTrackInfoKeys::frameOf(double t) const
{
    const double rate = timeSnap > 0 ? timeSnap : 25.0;
    return std::trunc(t * rate + 0.5) / rate;
}

// 0 means no key or a position outside the map, 1 a key and 3 a selected key. The summary row
// holds only 0 and 1.
int XoTrackInfoKeys::mark(int row, int column) const
{
    if (!markMap || row < 0 || row >= mapRows || column < 0 || column >= mapStride) return 0;
    return markMap[size_t(row) * size_t(mapStride) + size_t(column)];
}

void XoTrackInfoKeys::SetTimeline(VmTimeline* tl)
{
    timeline = tl;
    // Animation tracks registered since the view was made get their rows.
    setFixedHeight(MinSize().height());
    Subtree();
    update();
    if (XoKeyinfoDlg* d = XoKeyinfoDlg::one()) {
        d->panel->timeline = tl;
        d->keyView = this;
        d->panel->ScanValues();
        d->panel->preview->update();
    }
}

// Only selected, visible and unlocked shapes take part. The mark is a snapshot: ti_click,
// ti_select and ti_oper refresh it before they use it, while ti_mark_selected, SetEditGeos and
// DeleteKeys rely on an earlier call.
void XoTrackInfoKeys::markShapes()
{
    if (!timeline) return;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next)
        XoGeoInKeyView(g) = (g->selected && !g->hidden && !XoGeoLocked(g)) ? 1 : 0;
}

void XoTrackInfoKeys::Subtree()
{
    const int N = trackCount();
    // The map is reallocated only when it lacks rows or columns. It is at least as wide as the
    // primary screen, so widening the view up to that width keeps it. If the allocation fails,
    // markMap stays null and PaintBM draws no marks.
    if (mapRows < N + 1 || mapStride < width() || !markMap) {
        markMap.reset();
        mapRows = mapStride = 0;
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int stride = std::max(width(), screen ? screen->geometry().width() : 0);
        if (stride > 0) {
            markMap.reset(new (std::nothrow) uint8_t[size_t(N + 1) * size_t(stride)]);
            if (markMap) {
                mapRows = N + 1;
                mapStride = stride;
            }
        }
    }
    if (!markMap) return;
    std::fill_n(markMap.get(), size_t(mapRows) * size_t(mapStride), uint8_t(0));
    if (!timeline) return;
    XoAccessLocker lock;
    markShapes();
    // Stands for "no selected key": a value this large never trips the lower limit test in
    // mouseMoveEvent.
    selFirst = 3e37;
    uint8_t* all = markMap.get();
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        for (int k = 0; k < N; ++k) {
            t_Keyfloat* kf = g->anitrackKfGet(k);
            if (!kf) continue;
            uint8_t* row = markMap.get() + size_t(k + 1) * size_t(mapStride);
            for (t_Key* key = kf->first; key; key = key->next) {
                const int x = XbyTime(key->time);
                if (x < 0 || x >= mapStride) continue;
                // A key of any track marks its column in the summary row, with 1 even if it is
                // selected.
                all[x] = 1;
                if (key->flags & kSelected) {
                    // Selected wins where several keys share a pixel: a 3 is not lowered to 1
                    // again, whatever the order of keys and shapes.
                    row[x] = 3;
                    selFirst = std::min(selFirst, key->time);
                } else if (row[x] != 3) {
                    row[x] = 1;
                }
            }
        }
    }
}

void XoTrackInfoKeys::Redisplay(int)
{
    Subtree();
    update();
}

void XoTrackInfoKeys::Refresh()
{
    Subtree();
    update();
}

// Copies the key-view marks into the shapes' edited flags, so the marks must be current when this
// is called.
void XoTrackInfoKeys::SetEditGeos()
{
    if (!timeline) return;
    XoAccessLocker lock;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) g->edited = XoGeoInKeyView(g);
}

void XoTrackInfoKeys::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // A key's column depends on the width, so the old marks are wrong after a resize.
    Subtree();
}

void XoTrackInfoKeys::SetTime(double t)
{
    // The old cursor column has to be invalidated before curTime changes, or its line would stay
    // on screen. The map does not depend on the current time and is kept.
    update(XbyTime(curTime), 0, 1, height());
    curTime = t;
    update(XbyTime(curTime), 0, 1, height());
}

void XoTrackInfoKeys::SetSegment(double f, double t)
{
    // Differences up to 0.00001 count as the same segment and save the map rebuild.
    if (!(std::fabs(f - segStart) > 0.00001 || std::fabs(t - segEnd) > 0.00001)) return;
    segStart = f;
    segEnd = t;
    Subtree();
    update();
}

// ------------------------------------------------------------------ painting

void XoTrackInfoKeys::PaintBackground(QPainter* p)
{
    const int W = width(), H = rowHeight;
    // One stripe more than there are rows, and each a pixel taller than its row, so that no gap is
    // left unpainted; the next stripe covers the extra pixel.
    for (int r = 0; r <= rows(); ++r) p->fillRect(0, r * H, W, H + 1, r % 2 ? oddRowBrush : evenRowBrush);
}

void XoTrackInfoKeys::PaintBM(QPainter* p, int, int)
{
    if (!markMap) return;
    const int H = rowHeight, m = H > 6 ? 5 : 3;
    // A mark reaches two pixels to either side of its column, so column width() - 3 is the last
    // whose mark still fits in the widget.
    const int last = std::min(width() - 3, mapStride - 1);
    for (int r = 0; r < std::min(rows(), mapRows); ++r) {
        const uint8_t* row = markMap.get() + size_t(r) * size_t(mapStride);
        for (int c = 0; c <= last; ++c)
            if (row[c]) p->fillRect(c - 2, r * H + (H - m) / 2 + 2, 5, m, row[c] == 3 ? QColor(220, 0, 0) : Qt::black);
    }
}

QRect XoTrackInfoKeys::bandRect() const
{
    // The band can be dragged in any direction, hence min and max. Adding 1 to the lower row
    // includes its full height: rows 1 to 2 with a row height of 16 give y from 18 to 50.
    const int x1 = XbyTime(std::min(dragTime, bandAnchorTime)), x2 = XbyTime(std::max(dragTime, bandAnchorTime));
    const double rmin = std::min(bandRow, bandAnchorRow), rmax = std::max(bandRow, bandAnchorRow);
    const int y1 = int(rmin * rowHeight + 2), y2 = int((rmax + 1) * rowHeight + 2);
    return {x1, y1, x2 - x1, y2 - y1};
}

void XoTrackInfoKeys::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painted from back to front: the stripes cover the old picture, and the key marks come after
    // the time cursor so that it does not hide them.
    PaintBackground(&p);
    p.fillRect(XbyTime(curTime), 1, 1, height() - 2, QColor(0, 200, 0));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width() - 1, height() - 1);
    PaintBM(&p, 1, 0);
    if (dragMode == -1) {
        p.setClipRect(1, 1, width() - 2, height() - 2);
        p.setPen(QColor(255, 255, 240));
        const QRect r = bandRect();
        p.drawRect(r.x(), r.y(), r.width(), r.height());
    }
}

void XoTrackInfoKeys::ti_cursor(int) { update(); }

// ------------------------------------------------------------------ model operations

int XoTrackInfoKeys::ti_click(float tLo, float tHi, int row)
{
    const int N = trackCount();
    row = std::min(row, N);
    if (!timeline) return 0;
    XoAccessLocker lock;
    markShapes();
    // 0 means no key in the range, 1 an unselected key and 2 a selected one. The range is
    // half-open, so a key at tHi is not hit. On a track row the first selected key decides at
    // once.
    int result = 0;
    auto inside = [&](const t_Key* k) { return tLo <= k->time && k->time < tHi; };
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        if (row >= 1) {
            t_Keyfloat* kf = g->anitrackKfGet(row - 1);
            for (t_Key* k = kf ? kf->first : nullptr; k; k = k->next) {
                if (!inside(k)) continue;
                if (k->flags & kSelected) return 2;
                result = 1;
            }
            continue;
        }
        bool skipShape = false;
        for (int i = 0; i < N && !skipShape; ++i) {
            t_Keyfloat* kf = g->anitrackKfGet(i);
            if (!kf) continue;
            for (t_Key* k = kf->first; k; k = k->next) {
                if (!inside(k)) continue;
                if (k->flags & kSelected) {
                    result = 2;
                } else {
                    // On the summary row an unselected key ends the check of its shape with 1,
                    // even after selected ones, so that a click can select the rest of the column.
                    result = 1;
                    skipShape = true;
                    break;
                }
            }
            if (result == 1) skipShape = true;
        }
        if (!skipShape && result == 2) return 2;
    }
    return result;
}

// Mode 0 replaces the selection, 1 adds to it and -1 removes from it; only mode 0 touches keys
// outside the range. Times and rows may come in either order.
int XoTrackInfoKeys::ti_select(double tA, double tB, int rowA, int rowB, int mode)
{
    if (rowA > rowB) std::swap(rowA, rowB);
    const double lo = std::min(tA, tB), hi = std::max(tA, tB);
    if (!timeline) return 0;
    const int N = trackCount();
    XoAccessLocker lock;
    markShapes();
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        for (int i = 0; i < N; ++i) {
            t_Keyfloat* kf = g->anitrackKfGet(i);
            if (!kf) continue;
            // A range that touches row 0 covers all tracks. Otherwise rows are one above track
            // indexes: rows 2 to 3 mean tracks 1 and 2.
            const bool inRange = rowA == 0 || (i >= rowA - 1 && i <= rowB - 1);
            for (t_Key* k = kf->first; k; k = k->next) {
                if (inRange && lo <= k->time && k->time < hi) {
                    if (mode >= 0)
                        k->flags |= kSelected;
                    else
                        k->flags &= ~kSelected;
                } else if (mode == 0) {
                    k->flags &= ~kSelected;
                }
            }
        }
    }
    return 0;
}

// Covers all shapes of the timeline, not just those in the key view, and also drops marks left
// from a move.
void XoTrackInfoKeys::ti_deselect()
{
    if (!timeline) return;
    XoAccessLocker lock;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next)
        for (int i = 0; i < trackCount(); ++i)
            if (t_Keyfloat* kf = g->anitrackKfGet(i))
                for (t_Key* k = kf->first; k; k = k->next) k->flags &= ~(kSelected | kMarked);
}

// Freezes the selection as the set of keys to move, clearing stale marks on the way, and returns
// its size; 0 tells mousePressEvent not to start a drag.
int XoTrackInfoKeys::ti_mark_selected()
{
    if (!timeline) return 0;
    int n = 0;
    XoAccessLocker lock;
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        for (int i = 0; i < trackCount(); ++i)
            if (t_Keyfloat* kf = g->anitrackKfGet(i))
                for (t_Key* k = kf->first; k; k = k->next) {
                    if (k->flags & kSelected) {
                        k->flags |= kMarked;
                        ++n;
                    } else {
                        k->flags &= ~kMarked;
                    }
                }
    }
    return n;
}

// Holds one report at a time; a later one replaces it. ti_oper runs under the lock, so it queues
// here and the mouse handlers emit after releasing it.
void XoTrackInfoKeys::queueChanged(const QString& text, uint32_t serial)
{
    pending_ = true;
    pendingText_ = text;
    pendingSerial_ = serial;
}

void XoTrackInfoKeys::flushChanged()
{
    if (!pending_) return;
    // Cleared before the emit, so a handler that gets back here does not send the same report
    // twice.
    pending_ = false;
    emit keyChanged(timeline, curTime, pendingText_, pendingSerial_);
}

// Phase 0 marks the selected keys and makes copies if asked, phase 1 shifts the marked keys by t,
// and phase 2 finishes the move. While addKeyArmed is set, t is instead the time of a new key. The
// reports of one drag carry the same opSerial. Callers already hold the lock, which must therefore
// allow nesting.
int XoTrackInfoKeys::ti_oper(int row, float t, int phase)
{
    if (!timeline) return 0;
    const int N = trackCount();
    XoAccessLocker lock;
    markShapes();
    int result = phase == 0 ? ti_mark_selected() : 0;
    const QString text = copyKeys ? QStringLiteral("Copy key(s)") : QStringLiteral("Move key(s)");
    if (!addKeyArmed) {
        for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
            if (!XoGeoInKeyView(g)) continue;
            if (phase == 0) {
                opSerial = serialCounter++;
                if (!copyKeys) continue;
                for (int i = 0; i < N; ++i)
                    if (t_Keyfloat* kf = g->anitrackKfGet(i))
                        for (t_Key* k = kf->first; k; k = k->next) {
                            if (!(k->flags & kMarked)) continue;
                            if (t_Key* dup = XoKeyCopy(k)) {
                                // The original loses its selection and mark and so stays in place
                                // during the drag. Going on from the duplicate keeps the loop from
                                // copying it again.
                                k->flags &= ~(kSelected | kMarked);
                                k = dup;
                            }
                        }
            } else {
                for (int i = 0; i < N; ++i) {
                    t_Keyfloat* kf = g->anitrackKfGet(i);
                    if (!kf) continue;
                    if (phase == 1) {
                        // Only the times change while dragging; XoKfOrder is left to phase 2, once
                        // per curve.
                        for (t_Key* k = kf->first; k; k = k->next)
                            if (k->flags & kMarked) k->time += t;
                    } else {
                        XoKfOrder(kf, 0.00001, int(kMarked));
                    }
                }
            }
        }
        if (phase == 0) {
            opMoved_ = false;
        } else if (phase == 1) {
            opMoved_ = true;
            queueChanged(text, opSerial);
        } else if (opMoved_) {
            // A press and release that moved nothing records nothing.
            opMoved_ = false;
            queueChanged(text, opSerial);
        }
        return result;
    }
    for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
        if (!XoGeoInKeyView(g)) continue;
        for (int i = 0; i < N; ++i) {
            if (row != 0 && i != row - 1) continue;
            t_Keyfloat* kf = g->anitrackKfGet(i);
            if (!kf) continue;
            double v[3];
            // The value is read from the curve before the key is added, so the new key starts with
            // what the curve gives at that time.
            XoKfValue(kf, t, v);
            if (XoKfKeyAdd(kf, t, 0, v[0], v[1], v[2])) ++result;
        }
    }
    queueChanged(QStringLiteral("Add key"), serialCounter++);
    return result;
}

void XoTrackInfoKeys::DeleteKeys()
{
    if (!timeline) return;
    bool any = false;
    {
        XoAccessLocker lock;
        SetEditGeos();
        for (TwGeo* g = timeline->geoFirst; g; g = g->next) {
            if (!XoGeoInKeyView(g)) continue;
            for (int i = 0; i < trackCount(); ++i) {
                t_Keyfloat* kf = g->anitrackKfGet(i);
                if (!kf || !kf->first) continue;
                bool all = true;
                // If three keys exist and all are selected, the first is deselected and the other
                // two are deleted.
                for (t_Key* k = kf->first; k && all; k = k->next) all = (k->flags & kSelected) != 0;
                // A curve keeps at least one key.
                if (all) kf->first->flags &= ~kSelected;
                t_Key* k = kf->first;
                while (k) {
                    // Read before XoKeyDelete, since k must not be used afterwards.
                    t_Key* n = k->next;
                    if (k->flags & kSelected) {
                        XoKeyDelete(k);
                        any = true;
                    }
                    k = n;
                }
            }
        }
    }
    if (!any) return;
    Redisplay(0);
    KeyInfoUpdate();
    // One undo point and one re-render for the deletion.
    emit keyChanged(timeline, curTime, QStringLiteral("Delete key(s)"), serialCounter++);
}

void XoTrackInfoKeys::slotKeyChanged(TwTimeline* tline, double t, QString undostr, uint32 id)
{
    // Edits made in the key information dialog leave through the same signal as the view's own,
    // with their undo text and serial unchanged.
    emit keyChanged(tline, t, undostr, id);
}

// ------------------------------------------------------------------ key information

void XoTrackInfoKeys::KeyInfo()
{
    if (!XoKeyinfoDlg::one()) {
        XoKeyinfoDlg::oneCreate(this);
        // Hidden first, so that the visibility toggle at the end shows a newly made dialog.
        if (XoKeyinfoDlg* d = XoKeyinfoDlg::one()) d->hide();
    }
    XoKeyinfoDlg* d = XoKeyinfoDlg::one();
    if (!d) return;
    d->keyView = this;
    d->panel->timeline = timeline;
    d->panel->ScanValues();
    d->panel->preview->update();
    d->panel->time = curTime;
    d->panel->ScanValues();
    d->panel->preview->update();
    if (d->isVisible()) {
        d->hide();
    } else {
        d->show();
        d->activateWindow();
    }
}

void XoTrackInfoKeys::KeyInfoUpdate()
{
    // Never creates the dialog; an existing one is rescanned even while hidden.
    XoKeyinfoDlg* d = XoKeyinfoDlg::one();
    if (!d) return;
    d->panel->timeline = timeline;
    d->panel->ScanValues();
    d->panel->preview->update();
}

QMenu* XoTrackInfoKeys::buildMenu()
{
    // The entries carry ids; the chosen one runs after the menu has closed (exec() has then
    // already triggered it, so nothing is connected to the actions themselves).
    auto* m = new QMenu(this);
    QAction* info = m->addAction(tr("Key info"));
    info->setData(1);
    info->setCheckable(true);
    info->setChecked(XoKeyinfoDlg::one() && !XoKeyinfoDlg::one()->isHidden());
    m->addAction(tr("Delete selected keys"))->setData(2);
    m->addSeparator();
    QAction* snap = m->addAction(tr("Snap"));
    snap->setData(3);
    snap->setCheckable(true);
    snap->setChecked(snapOn != 0);
    return m;
}

void XoTrackInfoKeys::doPopupMenu()
{
    QMenu* m = buildMenu();
    const QPointer<XoTrackInfoKeys> self(this);
    QAction* a = TwRunParamMenu(m, QCursor::pos());
    // A dismissed menu gives id 0, which no entry uses.
    const int id = a ? a->data().toInt() : 0;
    delete m;
    if (!self) return;
    switch (id) {
        case 1:
            KeyInfo();
            break;
        case 2:
            DeleteKeys();
            break;
        case 3:
            SnapInvert();
            break;
        default:
            break;
    }
}

// ------------------------------------------------------------------ mouse

void XoTrackInfoKeys::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        doPopupMenu();
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    const bool shift = e->modifiers() & Qt::ShiftModifier, ctrl = e->modifiers() & Qt::ControlModifier,
               alt = e->modifiers() & Qt::AltModifier;
    const int row = rowOf(pos.y());
    // The hit range reaches two pixels to either side of the pointer.
    const float tLo = float(TimeByX(pos.x() - 2)), tHi = float(TimeByX(pos.x() + 2));
    int hit = ti_click(tLo, tHi, row);
    // A plain press on a selected key leaves the selection alone, so that the whole group can be
    // dragged; Ctrl takes the key out of it.
    if (hit == 2) {
        if (ctrl) {
            ti_select(tLo, tHi, row, row, -1);
            Redisplay(0);
        }
    } else if (hit == 1) {
        ti_select(tLo, tHi, row, row, ctrl ? 1 : 0);
    } else if (shift) {
        addKeyArmed = 1;
        // Counts as a hit so that the code below goes on to ti_oper instead of starting a band.
        hit = 1;
        ti_deselect();
    }
    KeyInfoUpdate();
    double t = TimeByX(pos.x());
    if (alt) {
        const double rate = timeSnap > 0 ? timeSnap : 25.0;
        double f = frameOf(t);
        if (f < 0) f = 0;
        // Falls back to the last frame below the bound: at a rate of 25, trunc(8910000 - 0.9) is
        // 8909999, which gives 356399.96.
        if (f >= 356400) f = std::trunc(356400 * rate - 0.9) / rate;
        emit TimeChange(f);
    }
    if (hit == 0) {
        if (!alt) {
            dragMode = -1;
            dragTime = bandAnchorTime = t;
            bandRow = bandAnchorRow = row;
            ti_cursor(1);
        }
        return;
    }
    {
        XoAccessLocker lock;
        copyKeys = shift ? 1 : 0;
        if (!addKeyArmed) {
            // After a Ctrl press has removed the last selected key nothing is marked, and no drag
            // starts.
            if (ti_oper(row, float(t), 0)) {
                dragTime = t;
                dragMode = 1;
            }
        } else {
            if (snapOn) {
                const double rate = timeSnap > 0 ? timeSnap : 25.0;
                t = frameOf(t);
                // Past the end the key goes one frame before it: with segEnd at 10 and a rate of
                // 25, 249 / 25 gives 9.96.
                if (t > segEnd) t = (std::trunc(segEnd * rate + 0.01) - 1) / rate;
                if (t < segStart) t = segStart;
            }
            ti_oper(row, float(t), 0);
            SetEditGeos();
            // Left set, it would make the next ti_oper call add another key instead of moving.
            addKeyArmed = 0;
        }
    }
    Redisplay(0);
    KeyInfoUpdate();
    flushChanged();
}

void XoTrackInfoKeys::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const double T = std::clamp(TimeByX(pos.x()), limitLow, limitHigh);
    if (dragMode != 0 && (T < segStart || T > segEnd)) {
        // The segment scrolls by as much as the pointer overshoots it: with 0 to 10 shown and T at
        // 10.5, d is 0.5 and 0.5 to 10.5 is requested.
        double d = T < segStart ? T - segStart : T - segEnd;
        if (segStart + d < limitLow)
            d = limitLow - segStart;
        else if (segEnd + d > limitHigh)
            d = limitHigh - segEnd;
        const QPointer<XoTrackInfoKeys> self(this);
        if (d != 0) emit SegmentChange(segStart + d, segEnd + d);
        // A handler of the signal may have destroyed this view.
        if (!self) return;
        // Computed after the signal: a host that applied the new segment holds the pointer there.
        XoPointerWarp(this, QPoint(XbyTime(T), pos.y()));
    }
    const int row = rowOf(pos.y());
    double tm = TimeByX(pos.x());
    if (snapOn) tm = frameOf(tm);
    // Stops the group where its earliest key meets limitLow. With selFirst 1, limitLow 0 and
    // dragTime 5, a tm of 3.5 would put that key at -0.5, so tm becomes 4.
    if (selFirst + (tm - dragTime) < limitLow) tm = dragTime + (limitLow - selFirst);
    if (e->modifiers() & Qt::AltModifier) emit TimeChange(frameOf(tm));
    if (dragMode == 1 && tm != dragTime) {
        double shift = tm - dragTime;
        // Snapping puts the earliest selected key on a frame and moves the others by the same
        // amount, keeping their distances. With selFirst 1.01, dragTime 2, tm 2.08 and a rate of
        // 25, 1.09 snaps to 1.08 and the shift is 0.07.
        if (snapOn) shift = frameOf(selFirst + tm - dragTime) - selFirst;
        {
            XoAccessLocker lock;
            ti_oper(row, float(shift), 1);
        }
        // Advances by the shift applied, not to tm, so the part lost to snapping still counts in
        // the next move.
        dragTime += shift;
        // Also renews selFirst, which the next move needs at its new time.
        Redisplay(0);
        flushChanged();
        return;
    }
    if (dragMode == -1) {
        const double tb = TimeByX(pos.x());
        if (tb != dragTime || row != bandRow) {
            ti_cursor(0);
            dragTime = tb;
            bandRow = row;
            ti_cursor(1);
        }
    }
}

void XoTrackInfoKeys::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    if (dragMode == 1) {
        {
            XoAccessLocker lock;
            // Runs while copyKeys still has its value from the press, which selects the undo text.
            ti_oper(0, 0, 2);
            dragMode = 0;
            SetEditGeos();
        }
        Redisplay(0);
        KeyInfoUpdate();
        flushChanged();
    } else if (dragMode == -1) {
        dragMode = 0;
        {
            XoAccessLocker lock;
            // A click without a drag gives an empty time range that matches no key, so without
            // Ctrl it clears the selection of the shapes in the view.
            ti_select(dragTime, bandAnchorTime, int(bandRow), int(bandAnchorRow),
                      (e->modifiers() & Qt::ControlModifier) ? 1 : 0);
        }
        ti_cursor(0);
        Redisplay(0);
        KeyInfoUpdate();
    }
}
