/*
 * Computes window geometry for a workspace of child windows: resizing and dragging, snapping,
 * caption cutting, scroll bar layout, arranging windows and icons, and saving positions. The
 * functions work only on the points, sizes and rectangles passed in and keep no state between
 * calls, so the caller has to apply what they return. accordingResize is the exception in form, as
 * it edits the caller's list of frames and calls itself for each neighbour it moves. tileAround
 * builds on tile, and applySlot turns the screen fractions written by storeSlot back into pixels.
 */
#include "xoarrangegeom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace XoArrange {

// ---- resize handler ----

XooMousePosition hitZone(QPoint p, QSize target, int r)
{
    const int x = p.x(), y = p.y(), W = target.width(), H = target.height();
    // Corners are tested before edges, because a point in a corner also satisfies both edge tests
    // and would otherwise be reported as a plain edge. On a target so small that the zones
    // overlap, the earlier test wins, so top-left has precedence.
    if (y <= r && x <= r) return PosTopLeft;
    if (y >= H - r && x >= W - r) return PosBottomRight;
    if (y >= H - r && x <= r) return PosBottomLeft;
    if (y <= r && x >= W - r) return PosTopRight;
    if (y <= r) return PosTop;
    if (y >= H - r) return PosBottom;
    if (x <= r) return PosLeft;
    if (x >= W - r) return PosRight;
    return PosCenter;
}

QPoint clampPointer(QPoint g, QSize parent, bool keepInside)
{
    // A point inside the parent is returned untouched. Negative coordinates are always raised to
    // 0, while the far sides are limited only when keepInside is set: with a parent 800 wide, x =
    // 900 becomes 800 or stays 900.
    if (QRect(QPoint(0, 0), parent).contains(g)) return g;
    if (g.x() < 0) g.setX(0);
    if (g.y() < 0) g.setY(0);
    if (keepInside) {
        if (g.x() > parent.width()) g.setX(parent.width());
        if (g.y() > parent.height()) g.setY(parent.height());
    }
    return g;
}

QRect dragGeometry(const DragInput& in)
{
    const QRect& c = in.current;
    const QPoint p = in.g + in.pressOffsetFromEnd; // the wanted bottom-right corner
    const QPoint pp = in.g - in.pressOffset;       // the wanted top-left corner
    // The top-left corner that keeps the bottom-right one and the minimum size.
    const QSize s = QSize(c.right() - pp.x() + 1, c.bottom() - pp.y() + 1).expandedTo(in.targetMin).expandedTo(in.contentMin);
    // The minimum size is already in s, so a left or top edge stops moving once the minimum is
    // reached instead of pushing the window along. With c.right() = 299, a wanted left of 280 and
    // a minimum width of 100, s is 100 wide and the left edge stops at 200.
    const QPoint mp(c.right() - s.width() + 1, c.bottom() - s.height() + 1);
    QPoint tl = c.topLeft(), br = c.bottomRight();
    switch (in.position) {
        case PosTopLeft: tl = mp; break;
        case PosBottomRight: br = p; break;
        case PosBottomLeft:
            tl.setX(mp.x());
            br.setY(p.y());
            break;
        case PosTopRight:
            tl.setY(mp.y());
            br.setX(p.x());
            break;
        case PosTop: tl.setY(mp.y()); break;
        case PosBottom: br.setY(p.y()); break;
        case PosLeft: tl.setX(mp.x()); break;
        case PosRight: br.setX(p.x()); break;
        case PosCenter:
            if (in.moveCentre) {
                // QRect's bottom-right corner is the last pixel inside, hence the - 1, which keeps
                // the size unchanged during a move.
                tl = pp;
                br = pp + QPoint(c.width() - 1, c.height() - 1);
            }
            break;
        case PosNowhere: break;
    }
    // Right and bottom drags get their minimum here, since tl stays fixed for them. maxSize is
    // applied last, so it wins if it is smaller than a minimum.
    const QSize size = QRect(tl, br).size().expandedTo(in.targetMin).expandedTo(in.contentMin).boundedTo(in.maxSize);
    return QRect(tl, size);
}

// ---- frame ----

Snapped snapToEdges(QPoint p, QSize frame, QSize ws)
{
    Snapped s;
    int x = p.x(), y = p.y();
    if (std::abs(x) < 10) x = 0;
    if (std::abs(y) < 10) y = 0;
    // The test uses the original p, not the x that may just have been set to 0, so the right edge
    // wins when both edges are close. In a workspace 800 wide, a 200 wide frame at x = 595 ends 5
    // pixels short and snaps to 600; a gap of exactly 10 does not snap.
    if (std::abs(p.x() + frame.width() - ws.width()) < 10) {
        x = ws.width() - frame.width();
        s.right = true;
    }
    if (std::abs(p.y() + frame.height() - ws.height()) < 10) {
        y = ws.height() - frame.height();
        s.bottom = true;
    }
    s.pos = QPoint(x, y);
    return s;
}

// ---- title bar ----

QString cutCaption(const QString& caption, int room, const std::function<int(const QString&)>& width)
{
    // The extra 'm' demands some spare room behind the text before the caption is accepted whole.
    if (width(caption + QLatin1Char('m')) <= room) return caption;
    const int dots = width(QStringLiteral("..."));
    // Tries ever shorter prefixes, so the first that fits together with the dots is the longest
    // one. At n = 0 the search stops, and the dots alone are returned even if they are wider than
    // room.
    qsizetype n = caption.size();
    while (n > 0 && width(caption.left(n)) + dots > room) --n;
    // Reached with nothing removed when the caption is empty, or when the dots fit where the 'm'
    // did not; adding dots would then be misleading.
    if (n >= caption.size()) return caption;
    return caption.left(n) + QStringLiteral("...");
}

// ---- workspace ----

ScrollPlan planScrollBars(QSize ws, QRect r, int xOffset, int yOffset, int hExtHint, int vExtHint)
{
    ScrollPlan s;
    const int width = ws.width(), height = ws.height();
    int hExt = hExtHint, vExt = vExtHint;
    // r is in view coordinates, already shifted by the current scroll position. A nonzero offset
    // keeps the bar even when everything fits, so that the user can scroll back.
    bool showV = yOffset != 0 || r.bottom() > height - 1 || r.top() < 0;
    bool showH = xOffset != 0 || r.right() > width - 1 || r.left() < 0;
    // One bar takes room from the other direction and can make the second bar necessary. With
    // height 600, r.bottom() = 590 and a 16 pixel horizontal bar, 590 - 600 + 16 + 1 = 7, so the
    // vertical bar is needed too.
    if (showH && !showV) showV = yOffset + r.bottom() - height + hExt + 1 > 0;
    if (showV && !showH) showH = xOffset + r.right() - width + vExt + 1 > 0;
    // A hidden bar gets extent 0, which lets the formulas below subtract both extents without
    // separate cases. This must come after the two checks above, which need the hinted extents.
    if (!showH) hExt = 0;
    if (!showV) vExt = 0;
    s.showV = showV;
    s.showH = showH;
    s.vExt = vExt;
    s.hExt = hExt;
    if (showV) {
        s.vLine = std::max(height / 12, 30);
        s.vPage = height - hExt;
        // Adding the offset converts view coordinates back to scroll positions, and the outer min
        // and max keep position 0 within the range. With yOffset = 50 and r.top() = -80 the
        // minimum is -30; with r.bottom() = 700, height 600 and no horizontal bar the maximum is
        // 50 + 101 = 151.
        s.vMin = std::min(0, yOffset + std::min(0, r.top()));
        s.vMax = std::max(0, yOffset + std::max(0, r.bottom() - height + hExt + 1));
        s.vBar = QRect(width - vExt, 0, vExt, height - hExt);
    }
    if (showH) {
        s.hLine = std::max(width / 12, 30);
        s.hPage = width - vExt;
        s.hMin = std::min(0, xOffset + std::min(0, r.left()));
        s.hMax = std::max(0, xOffset + std::max(0, r.right() - width + vExt + 1));
        s.hBar = QRect(0, height - hExt, width - vExt, hExt);
    }
    if (showV && showH) s.corner = QRect(width - vExt, height - hExt, vExt, hExt);
    s.area = QRect(0, 0, width - vExt, height - hExt);
    return s;
}

// Fills rows from the bottom left, going right and then up. The list is passed over once and an
// earlier icon is not tested again after the candidate moves, so the order of before matters. In a
// 400x300 area with 160x30 icons at (0,270) and (160,270), x reaches 320, a third icon would end
// at 480, and the result is (0,240).
QPoint iconPlace(const std::vector<QRect>& before, QSize icon, QSize area)
{
    int x = 0, y = area.height() - icon.height();
    for (const QRect& i : before) {
        if (x > 0 && x + i.width() > area.width()) {
            x = 0;
            y -= i.height();
        }
        if (i.intersects(QRect(QPoint(x, y), icon))) x += i.width();
    }
    if (x > 0 && x + icon.width() > area.width()) {
        x = 0;
        y -= icon.height();
    }
    return QPoint(x, y);
}

QRect intoView(QRect frame, QSize area, QSize minSize)
{
    if (area.isEmpty() || QRect(QPoint(0, 0), area).contains(frame)) return frame;
    // The minimum size is applied after the shrink to the area, so a frame may stay larger than
    // the area.
    const int w = std::max(std::min(frame.width(), area.width()), minSize.width());
    const int h = std::max(std::min(frame.height(), area.height()), minSize.height());
    // The outer max comes last, so a frame that cannot fit keeps its top-left corner visible and
    // overhangs at the right or bottom. In an area 800 wide, a frame 300 wide at x = 700 moves to
    // 500.
    const int x = std::max(0, std::min(frame.x(), area.width() - w));
    const int y = std::max(0, std::min(frame.y(), area.height() - h));
    return QRect(x, y, w, h);
}

QPoint iconInside(QRect icon, QSize area)
{
    QPoint p = icon.topLeft();
    // Only the right and bottom sides are corrected. An icon larger than the area gets a negative
    // coordinate.
    if (p.x() + icon.width() > area.width()) p.setX(area.width() - icon.width());
    if (p.y() + icon.height() > area.height()) p.setY(area.height() - icon.height());
    return p;
}

std::vector<QRect> tile(const std::vector<TileWindow>& windows, QSize ws)
{
    // Results match windows by index. An entry that stays a default, invalid QRect means that no
    // new geometry was chosen for that window.
    std::vector<QRect> out(windows.size());
    int n = 0;
    for (const TileWindow& t : windows)
        if (!t.skip && !t.stayOnTop) ++n;
    int rows = 1, cols = 1;
    // Grows columns and rows in turn, so the grid is square or has one column more than rows. Five
    // windows go through 1x1, 1x2 and 2x2 to 2 rows of 3 columns.
    while (rows * cols < n) {
        if (cols <= rows)
            ++cols;
        else
            ++rows;
    }
    // The spare cells are used up by making that many of the first windows two rows high. For five
    // windows in 2x3 one cell is spare, so the first window also covers the cell below it. The
    // last growth step adds at most cols cells, so the double-height windows all fit in the top
    // row.
    int add = rows * cols - n;
    // Elements are char because cell returns a reference to them, which std::vector<bool> could
    // not supply as a plain char&.
    std::vector<char> used(size_t(rows * cols), 0);
    auto cell = [&](int r, int c) -> char& { return used[size_t(r * cols + c)]; };
    const int w = ws.width() / cols, h = ws.height() / rows;
    int row = 0, col = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const TileWindow& t = windows[i];
        if (t.skip) continue;
        if (t.stayOnTop) {
            QPoint p = t.frame.topLeft();
            // Stay-on-top windows take no cell and keep their size; they move only when they lie
            // beyond an edge of the workspace.
            if (p.x() + t.frame.width() < 0) p.setX(0);
            if (p.x() > ws.width()) p.setX(ws.width() - t.frame.width());
            if (p.y() + 10 < 0) p.setY(0);
            if (p.y() > ws.height()) p.setY(ws.height() - t.frame.height());
            if (p != t.frame.topLeft()) out[i] = QRect(p, t.frame.size());
            continue;
        }
        if (row >= rows) continue; // every cell is taken
        cell(row, col) = 1;
        const int width = std::min(w, t.limit.width());
        int height;
        if (add > 0) {
            height = std::min(2 * h, t.limit.height());
            if (row + 1 < rows) cell(row + 1, col) = 1;
            --add;
        } else {
            height = std::min(h, t.limit.height());
        }
        out[i] = QRect(col * w, row * h, width, height);
        // Moves on past cells already covered by a double-height window above. The bound on row is
        // tested first, since cell must not be read once the grid is full.
        while (row < rows && cell(row, col)) {
            if (++col == cols) {
                col = 0;
                ++row;
            }
        }
    }
    return out;
}

std::vector<QRect> tileAround(const std::vector<TileWindow>& windows, int wide, QSize ws, int wideHeight)
{
    auto tiled = [](const TileWindow& t) { return !t.skip && !t.stayOnTop; };
    int n = 0;
    for (const TileWindow& t : windows)
        if (tiled(t)) ++n;
    // Without a usable wide window, or with no other window to tile, the plain grid is used. This
    // also guarantees n >= 2, so the division by n - 1 below cannot be by zero.
    if (wide < 0 || size_t(wide) >= windows.size() || !tiled(windows[size_t(wide)]) || n < 2) return tile(windows, ws);
    const int bandHeight = std::max(0, ws.height() - wideHeight);
    // The stay-on-top windows are pulled into view as tile does; the band holds the rest, in one
    // row up to three windows, as tile's grid beyond (a row of four is too narrow to use).
    constexpr int kRow = 3;
    std::vector<TileWindow> rest = windows;
    rest[size_t(wide)].skip = true;
    std::vector<QRect> out = tile(rest, n - 1 > kRow ? QSize(ws.width(), bandHeight) : ws);
    const int w = ws.width() / (n - 1);
    int col = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const TileWindow& t = windows[i];
        if (!tiled(t)) continue;
        if (int(i) == wide) {
            out[i] = QRect(0, bandHeight, std::min(ws.width(), t.limit.width()), std::min(wideHeight, t.limit.height()));
            continue;
        }
        // Replaces the grid result from tile for up to three windows. With three tiled windows in
        // 900x600 and wideHeight 200, the two others get 450x400 at x = 0 and 450, and the wide
        // one lies below them at y = 400.
        if (n - 1 <= kRow) out[i] = QRect(col * w, 0, std::min(w, t.limit.width()), std::min(bandHeight, t.limit.height()));
        ++col;
    }
    return out;
}

std::vector<QRect> cascade(const std::vector<CascadeWindow>& windows, int frameCount, QSize ws)
{
    std::vector<QRect> out;
    const int k = frameCount - 1;
    int x = 0, y = 0;
    for (const CascadeWindow& c : windows) {
        QSize pref = c.hint;
        const bool fromHints = pref.isValid();
        // Leaves room for every later step of 13 and 20 pixels. With 800x600 and frameCount 4 the
        // size is 761x540, and the fourth window at (39,60) ends exactly at the workspace edges.
        if (!fromHints) pref = QSize(ws.width() - 13 * k, ws.height() - 20 * k);
        pref = pref.expandedTo(c.minSize).boundedTo(c.maxSize);
        // The base is added after clamping, so the minimum and maximum limit the hinted size
        // without it.
        if (fromHints) pref += c.base;
        // x and y restart independently, so a window too tall for the remaining height returns to
        // the top while x keeps advancing.
        if (y + pref.height() > ws.height()) y = 0;
        if (x + pref.width() > ws.width()) x = 0;
        out.emplace_back(x, y, pref.width(), pref.height());
        x += 13;
        y += 20;
    }
    return out;
}

// Looks for the first position without overlap, left to right and then down, and otherwise returns
// the one with the least overlap found. It jumps between edges of the other windows instead of
// trying each pixel.
QPoint place(QSize size, const std::vector<QRect>& others, QSize ws)
{
    const int w = size.width(), h = size.height();
    const int right = ws.width() - 1, bottom = ws.height() - 1;
    int x = 0, y = 0;
    QPoint best(0, 0);
    bool first = true;
    int minOverlap = 0;
    for (;;) {
        // Negative values are markers, not areas: -1 means no room below, which ends the search,
        // and -2 means no room to the right, which starts the next row.
        int overlap = 0;
        if (y + h > bottom) {
            overlap = -1;
        } else if (x + w > right) {
            overlap = -2;
        } else {
            const QRect cand(x, y, w, h);
            for (const QRect& o : others) {
                const QRect i = cand.intersected(o);
                // Using right - left makes a shared single column or row of pixels count as zero.
                // The jumps below rely on this: with another window at (0,0) sized 300x200, a
                // 200x100 window goes to x = 299, its last column, and is accepted there.
                if (!i.isEmpty()) overlap += (i.right() - i.left()) * (i.bottom() - i.top());
            }
        }
        if (overlap == 0) {
            best = QPoint(x, y);
            break;
        }
        if (first) {
            first = false;
            minOverlap = overlap;
        } else if (overlap >= 0 && overlap < minOverlap) {
            minOverlap = overlap;
            best = QPoint(x, y);
        }
        if (overlap > 0) {
            // Starts with the last x that fits, or with right once that has been tried, which
            // forces the -2 case next. Each candidate must be greater than x, so the search always
            // advances.
            int possible = right - w > x ? right - w : right;
            for (const QRect& o : others) {
                if (!(y < o.bottom() && o.top() < y + h)) continue;
                if (o.right() > x) possible = std::min(possible, o.right());
                if (o.left() - w > x) possible = std::min(possible, o.left() - w);
            }
            x = possible;
        } else if (overlap == -2) {
            x = 0;
            int possible = bottom - h > y ? bottom - h : bottom;
            for (const QRect& o : others) {
                if (o.bottom() > y) possible = std::min(possible, o.bottom());
                if (o.top() - h > y) possible = std::min(possible, o.top() - h);
            }
            y = possible;
        } else {
            break; // no room below
        }
    }
    return best;
}

// Resizes one frame and drags along neighbours whose facing edge is within 23 pixels of the new
// edge and which overlap it in the other direction. If the right edge goes to 410, a neighbour
// with left edge 401 moves to 411; its own call then brings another frame ending at 400 beside it
// to 410.
void accordingResize(std::vector<JointFrame>& frames, int index, QRect r, XooMousePosition edge, QSize ws)
{
    const bool left = edge == PosTopLeft || edge == PosBottomLeft || edge == PosLeft;
    const bool right = edge == PosBottomRight || edge == PosTopRight || edge == PosRight;
    const bool top = edge == PosTopLeft || edge == PosTopRight || edge == PosTop;
    const bool bottom = edge == PosBottomRight || edge == PosBottomLeft || edge == PosBottom;
    auto near = [](int a, int b) { return std::abs(a - b) < 24; };
    // Marks this frame as in progress so that the nested calls skip it; without the mark two
    // neighbours would keep calling each other. It is cleared at the end, ready for the next
    // resize.
    frames[size_t(index)].adjusting = true;
    if (left && near(r.left(), 0)) r.setLeft(1);
    if (right && near(r.right(), ws.width())) r.setRight(ws.width() - 1);
    if (top && near(r.top(), 0)) r.setTop(1);
    if (bottom && near(r.bottom(), ws.height())) r.setBottom(ws.height() - 1);
    frames[size_t(index)].geometry = r;
    for (size_t j = 0; j < frames.size(); ++j) {
        if (int(j) == index || frames[j].adjusting) continue;
        QRect g = frames[j].geometry;
        XooMousePosition follow = PosNowhere;
        if (left && near(g.right(), r.left()) && g.top() < r.bottom() && g.bottom() > r.top()) {
            g.setRight(r.left() - 1);
            follow = PosRight;
        }
        if (right && near(g.left(), r.right()) && g.top() < r.bottom() && g.bottom() > r.top()) {
            g.setLeft(r.right() + 1);
            follow = PosLeft;
        }
        if (top && near(g.bottom(), r.top()) && g.left() < r.right() && g.right() > r.left()) {
            g.setBottom(r.top() - 1);
            follow = PosBottom;
        }
        if (bottom && near(g.top(), r.bottom()) && g.left() < r.right() && g.right() > r.left()) {
            g.setTop(r.bottom() + 1);
            follow = PosTop;
        }
        if (follow != PosNowhere) accordingResize(frames, int(j), g, follow, ws);
    }
    frames[size_t(index)].adjusting = false;
}

// ---- layout registry ----

LayoutSlot storeSlot(QPoint pos, QSize size, QSize screen0, bool hidden)
{
    // Positions and sizes are stored as fractions of screen0, so they scale when applied to
    // another resolution: x = 480 on a 1920 wide screen is 0.25.
    const double W = screen0.width(), H = screen0.height();
    LayoutSlot s;
    s.x = pos.x() / W;
    s.y = pos.y() / H;
    s.width = size.width() / W;
    s.height = size.height() / H;
    s.shown = hidden ? -1.0 : 1.0;
    return s;
}

namespace {

// Truncates toward zero; values far beyond any screen saturate instead of overflowing.
int pixels(double screen, double fraction)
{
    const double v = screen * fraction;
    constexpr double kLimit = 1 << 24;
    // The comparisons are negated so that NaN, which fails every comparison, is caught here too.
    // Converting NaN or an out-of-range double to int is undefined behaviour.
    if (!(v > -kLimit)) return -int(kLimit);
    if (!(v < kLimit)) return int(kLimit);
    return int(v);
}

} // namespace

AppliedSlot applySlot(const LayoutSlot& s, QRect screens, QSize screen0)
{
    const double W = screen0.width(), H = screen0.height();
    const int px = pixels(W, s.x), py = pixels(H, s.y), pw = pixels(W, s.width), ph = pixels(H, s.height);
    AppliedSlot a;
    a.rect = QRect(px, py, pw, ph);
    const QRect common = a.rect.intersected(screens);
    const int cw = common.isEmpty() ? 0 : common.width(), ch = common.isEmpty() ? 0 : common.height();
    // Tolerates up to 128 hidden pixels in width and 16 in height; beyond that the window moves to
    // (64,64) with its size unchanged. An 800 wide window with 600 visible is moved, since 600 <
    // 672.
    if (cw < pw - 128 || ch < ph - 16) a.rect.moveTopLeft(QPoint(64, 64));
    // An exact comparison works because storeSlot writes exactly 1.0 or -1.0; any other value
    // counts as hidden.
    a.show = s.shown == 1.0;
    return a;
}

} // namespace XoArrange
