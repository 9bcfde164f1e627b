// The window arranger's geometry, as plain functions of rectangles and sizes: the resize
// handler's zones and drag step, the frame's edge snapping, the title bar's caption cutting, the
// workspace's scroll bars and icon rows, tile, cascade, placement and the joint resizing of
// neighbours, and the layout registry's screen fractions. Rectangles are QRects, whose right and
// bottom are inclusive (right = left + width - 1).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <vector>

// The part of a frame under the pointer or being dragged.
enum XooMousePosition {
    PosNowhere = 0,
    PosTopLeft = 1,
    PosBottomRight = 2,
    PosBottomLeft = 3,
    PosTopRight = 4,
    PosTop = 5,
    PosBottom = 6,
    PosLeft = 7,
    PosRight = 8,
    PosCenter = 9, // inside, off the border: a move
};

namespace XoArrange {

// ---- resize handler ----

// The zone of point p on a target of the given size with a grab zone of r pixels: the left and
// top zones run from 0 to r, the right and bottom ones from size - r to the edge.
XooMousePosition hitZone(QPoint p, QSize target, int r);

// The pointer in the parent's coordinates, pulled into it: negative coordinates become 0, and
// with keepInside coordinates beyond the parent's width or height become that width or height.
QPoint clampPointer(QPoint g, QSize parent, bool keepInside);

struct DragInput {
    QRect current;                           // the target's geometry
    XooMousePosition position = PosNowhere;  // what the drag changes
    QPoint g;                                // the pointer, in the target's parent
    QPoint pressOffset, pressOffsetFromEnd;  // where the drag took the target
    QSize targetMin;                         // the target's own minimum size
    QSize contentMin;                        // the content's, with frame and header (mw, mh)
    QSize maxSize;                           // the content's maximum, with frame and header
    bool moveCentre = true;                  // a centre drag moves the target
};
// The geometry one pointer step of a drag gives.
QRect dragGeometry(const DragInput& in);

// ---- frame ----

struct Snapped {
    QPoint pos;
    bool right = false, bottom = false;
};
// A tool window's frame moved to p: edges within 10 pixels of the workspace's edges stick to
// them (the right and bottom rules last).
Snapped snapToEdges(QPoint p, QSize frame, QSize workspace);

// ---- title bar ----

// The caption as a label of room pixels shows it: whole, cut with "...", or "..." alone. width
// measures a text in the bar's font.
QString cutCaption(const QString& caption, int room, const std::function<int(const QString&)>& width);

// ---- workspace ----

struct ScrollPlan {
    bool showV = false, showH = false;
    int vExt = 0, hExt = 0; // widths the shown bars take
    int vMin = 0, vMax = 0, vLine = 0, vPage = 0;
    int hMin = 0, hMax = 0, hLine = 0, hPage = 0;
    QRect vBar, hBar, corner;
    QRect area; // what is left for windows
};
// The scroll bars of a workspace of size ws whose shown frames cover r (null: none), at the
// given offsets, with the bars' size-hint extents.
ScrollPlan planScrollBars(QSize ws, QRect r, int xOffset, int yOffset, int hExtHint, int vExtHint);

// Where a new icon of the given size goes among the icons before it (in their order), in the
// area left for windows: the bottom-left corner, then to the right, rows growing upwards.
QPoint iconPlace(const std::vector<QRect>& before, QSize icon, QSize area);
// A frame about to be shown, moved (and, when larger than the area, shrunk to it, not below
// minSize) so that it lies inside the area; unchanged when it does already.
QRect intoView(QRect frame, QSize area, QSize minSize);
// An icon pulled back inside the area (left and up only).
QPoint iconInside(QRect icon, QSize area);

struct TileWindow {
    bool skip = false;      // hidden, windowless or a tool window: left alone
    bool stayOnTop = false; // only pulled into view
    QRect frame;            // the frame's geometry
    QSize limit;            // the window's maximum size plus the frame's base size
};
// The new frame geometries of tile, one for each window (null: the frame keeps its geometry).
std::vector<QRect> tile(const std::vector<TileWindow>& windows, QSize ws);

// The editor's arrangement: the window at index wide (when it is tiled at all) takes the whole
// width of the lower wideHeight pixels, and the other tiled windows share the band above it:
// side by side in their order up to three, as tile() lays them out in the band beyond. Without
// such a window, or with it alone, it is tile().
std::vector<QRect> tileAround(const std::vector<TileWindow>& windows, int wide, QSize ws, int wideHeight);

struct CascadeWindow {
    QSize hint;    // size hint expanded to the minimum size hint
    QSize minSize; // the window's minimum and maximum size
    QSize maxSize;
    QSize base; // the frame's base size
};
// The cascade geometries of the listed windows; frameCount counts every frame of the workspace.
std::vector<QRect> cascade(const std::vector<CascadeWindow>& windows, int frameCount, QSize ws);

// The position place() gives a frame of the given size among the other frames' rectangles.
QPoint place(QSize size, const std::vector<QRect>& others, QSize ws);

struct JointFrame {
    QRect geometry;
    bool adjusting = false;
};
// Frame index takes geometry r while its edge is dragged; the facing edges of neighbours within
// 23 pixels follow it, and theirs in turn. Geometries are changed in place.
void accordingResize(std::vector<JointFrame>& frames, int index, QRect r, XooMousePosition edge, QSize ws);

// ---- layout registry ----

// A window's geometry in a layout: fractions of screen 0 and whether it is shown.
struct LayoutSlot {
    double x = 0.25, y = 0.25, width = 0.5, height = 0.5, shown = 1.0;
};
LayoutSlot storeSlot(QPoint pos, QSize size, QSize screen0, bool hidden);
struct AppliedSlot {
    QRect rect;
    bool show = true;
};
// Where a slot puts a window: too far outside the screens' union it comes back at (64, 64).
AppliedSlot applySlot(const LayoutSlot& s, QRect screens, QSize screen0);

} // namespace XoArrange
