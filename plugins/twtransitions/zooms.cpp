// Center Zoom, Corner Zoom and Zoom Out: one picture scaled over the other (nearest source pixel
// below, no filtering).
#include "shared.h"
#include "transition.h"

// Draws three zooms by computing, for each output pixel, which source pixel to read. Center Zoom
// and Corner Zoom place a shrunken picture in a rectangle, optionally edged by a pen, over the
// other picture; the zoom type decides which of A and B is the small one. Zoom Out fills the whole
// frame from one picture at a time and hands its work to an exported function that takes raw pixel
// pointers. As the records refer to callbacks by name, those are brought in first.
TW_FORWARD(CenterZoom)
TW_FORWARD(CornerZoom)
TW_FORWARD(ZoomOut)

XO_EXPORT void twglVTRZoomOut(uint32_t* out, const uint32_t* a, const uint32_t* b, int pitch, int width, int height,
                              double position);

namespace {

using namespace tw;

// Shared by two records as their field 0; both render functions treat 0 as "Zoom In".
constexpr Field kZoomType =
    selector("ZoomType", "Zoom", "Specifies whether Vb is zoomed in or out.", "Zoom In", "Zoom Out");

Transition kCenterZoom = {
    .menu = "Transitions/Zoom/Center Zoom",
    .sign = "Center Zoom (Vm plug-in SDK effect)",
    .description = "Zooms Vb out of the center of Va.",
    .init = CenterZoomInit,
    .render = CenterZoomRenderVideoRT,
    .fields = {kZoomType, colourField("Color", "Pen Color", "Defines the color of the pen."),
               longField("BorderWidth", "Pen Thickness (0..10)", 0, 10, "Specifies the thickness of the pen.")},
    .steps = {setInt(0, 0), kBlack(1), setInt(2, 0)},
};

// Steps address fields by index, not by their place in the list: the corner, field 3, is set
// before the colour, field 1. cornerZoom() reads the type, thickness and corner as f.v[0], f.v[2]
// and f.v[3].
Transition kCornerZoom = {
    .menu = "Transitions/Zoom/Corner Zoom",
    .sign = "Corner Zoom(Vm plug-in SDK effect)",
    .description = "Vb zooms out of a corner of Va.",
    .init = CornerZoomInit,
    .render = CornerZoomRenderVideoRT,
    .fields = {kZoomType, colourField("Corner Zoom", "Pen Color", "Defines the color of the pen."),
               longField("BorderWidth", "Pen Thickness (0..10)", 0, 10, "Specifies the thickness of the pen."),
               selector("Corner", "Corner", "Specifies the transition's starting point .", "Top Left", "Top Right",
                        "Bottom Left", "Bottom Right")},
    .steps = {setInt(0, 0), setInt(3, 0), kBlack(1), setInt(2, 0)},
};

// Has no fields or steps, because zoomOut() depends only on f.p and the pictures.
Transition kZoomOut = {
    .menu = "Transitions/Zoom/Zoom Out",
    .sign = "Zoom Out (Vm plug-in SDK effect)",
    .description = "Va zooms out while Vb zooms in.",
    .init = ZoomOutInit,
    .render = ZoomOutRenderVideoRT,
};

// A scaled source index, kept inside the picture.
inline int scaled(int d, double inv, int size) { return std::clamp(int(d * inv), 0, size - 1); }

int centerZoom(Frame& f)
{
    const bool in = f.v[0] == 0;
    const int t = f.v[2];
    const double pf = f32(f.p);
    // The fraction of full size for the small picture: B grows from 0 to 1 when zooming in, A
    // shrinks from 1 to 0 when zooming out.
    const double z = in ? pf : 1.0 - pf;
    const double inv = z > 0 ? 1.0 / z : 0.0;
    // With f.H = 400 and z = 0.5 the rectangle covers rows 100 to 299, and inv = 2 maps row 200 to
    // source row 200, so the centre stays put.
    const int y0 = int(f.H * (1.0 - z) * 0.5), y1 = y0 + int(f.H * z);
    const int x0 = int((1.0 - z) * f.W * 0.5), x1 = x0 + int(f.W * z);
    for (int y = 0; y < f.H; ++y) {
        uint32_t* o = f.row(y);
        if (in) {
            const bool frameRow = y >= y0 - t && y < y1 + t;
            const bool innerRow = y >= y0 && y < y1;
            // Null outside the rectangle; the pixel loop tests innerRow before it reads b, and
            // that order must stay.
            const uint32_t* b = innerRow ? f.rowB(scaled(y - y0, inv, f.H)) : nullptr;
            const uint32_t* a = f.rowA(y);
            for (int x = 0; x < f.W; ++x) {
                if (!frameRow || x < x0 - t || x >= x1 + t)
                    o[x] = a[x];
                else if (!innerRow || x < x0 || x >= x1)
                    o[x] = f.pen;
                else
                    o[x] = b[scaled(x - x0, inv, f.W)];
            }
            continue;
        }
        // Zoom Out: the rectangle's first row and column belong to the pen.
        const bool frameRow = y0 - t < y && y < y1 + t;
        const bool edgeRow = y >= y1 || y <= y0;
        const uint32_t* a = edgeRow ? nullptr : f.rowA(scaled(y - y0, inv, f.H));
        const uint32_t* b = f.rowB(y);
        for (int x = 0; x < f.W; ++x) {
            if (!frameRow || !(x0 - t < x && x < x1 + t))
                o[x] = b[x];
            else if (edgeRow || x >= x1 || x <= x0)
                o[x] = f.pen;
            else
                o[x] = a[scaled(x - x0, inv, f.W)];
        }
    }
    return 1;
}

int cornerZoom(Frame& f)
{
    const bool in = f.v[0] == 0;
    const int t = f.v[2], corner = f.v[3];
    // The pen is one pixel wider than the setting, but 0 still means no pen.
    const int t2 = t > 0 ? t + 1 : 0;
    const double z = in ? f.p : 1.0 - f.p;
    const double inv = z > 0 ? 1.0 / z : 0.0;
    // Choosing the outer and inner picture once lets one drawing path serve both zoom types.
    const uint32_t* O = in ? f.A : f.B;
    const uint32_t* I = in ? f.B : f.A;
    // Follows the selector order: Top Left, Top Right, Bottom Left, Bottom Right.
    const bool top = corner == 0 || corner == 1, left = corner == 0 || corner == 2;
    int r0, r1, c0, c1, fr0, fr1, fc0, fc1;
    if (top) {
        // Top means the highest row indices: f.H = 400, z = 0.25 and t2 = 4 give r0 = 300 and fr0
        // = 296. The pen bounds are clamped to the picture, since the fills below use them
        // directly.
        r0 = int(f.H * (1.0 - z)), r1 = f.H, fr0 = std::max(r0 - t2, 0), fr1 = f.H;
    } else {
        r0 = 0, r1 = int(f.H * z), fr0 = 0, fr1 = std::min(r1 + t2, f.H);
    }
    if (left) {
        c0 = 0, c1 = int(f.W * z), fc0 = 0, fc1 = std::min(c1 + t2, f.W);
    } else {
        c0 = int(f.W * (1.0 - z)), c1 = f.W, fc0 = std::max(c0 - t2, 0), fc1 = f.W;
    }
    for (int y = 0; y < f.H; ++y) {
        if (y < fr0 || y >= fr1) {
            f.copy(y, 0, f.W, O, y, 0);
            continue;
        }
        f.copy(y, 0, fc0, O, y, 0);
        f.copy(y, fc1, f.W, O, y, fc1);
        if (y < r0 || y >= r1) {
            f.fill(y, fc0, fc1, f.pen);
            continue;
        }
        // One of the two pen fills in this row is always empty, because the rectangle touches
        // either the left or the right edge.
        f.fill(y, fc0, c0, f.pen);
        const uint32_t* src = I + size_t(scaled(y - r0, inv, f.H)) * size_t(f.W);
        uint32_t* o = f.row(y);
        for (int x = c0; x < c1; ++x) o[x] = src[scaled(x - c0, inv, f.W)];
        f.fill(y, c1, fc1, f.pen);
    }
    return 1;
}

int zoomOut(Frame& f)
{
    twglVTRZoomOut(f.out, f.A, f.B, f.W * 4, f.W, f.H, f.p);
    return 1;
}

} // namespace

// Magnifies A about its centre up to 16 times, switches to B at the same scale and brings it back
// to full size. The pitch is not used: rows are taken to be width pixels apart. Null pointers or
// an empty size leave the output untouched.
void twglVTRZoomOut(uint32_t* out, const uint32_t* a, const uint32_t* b, int, int width, int height, double position)
{
    if (!out || !a || !b || width <= 0 || height <= 0) return;
    const int cx = int(width * 100 / 200.0), cy = int(height * 100 / 200.0);
    const double z = f32(30.0 * position) + 1.0;
    const uint32_t* src = z > 16 ? b : a;
    // At position 0.5 z is 16, so A is still shown with k = 1/16; at position 1 z is 31 and B is
    // shown with k = 1.
    const double k = z > 16 ? 1.0 / (32.0 - z) : 1.0 / z;
    // The source column of an output column is the same in every row: the running sum is
    // taken once per block of columns, and the block is drawn row by row.
    constexpr int kBlock = 512;
    int column[kBlock];
    // This start maps the centre column to itself: with cx = 320 and k = 0.5, column 0 reads 160
    // and column 320 reads 320. The sum must carry over from block to block and not restart.
    long double sx = cx * (1.0 - k);
    for (int x0 = 0; x0 < width; x0 += kBlock) {
        const int n = std::min(kBlock, width - x0);
        for (int i = 0; i < n; ++i, sx += k) column[i] = std::min(int(sx), width - 1);
        for (int y = 0; y < height; ++y) {
            const int sy = std::clamp(int(y * k + cy * (1.0 - k)), 0, height - 1);
            const uint32_t* s = src + size_t(sy) * size_t(width);
            uint32_t* o = out + size_t(y) * size_t(width) + size_t(x0);
            for (int i = 0; i < n; ++i) o[i] = s[column[i]];
        }
    }
}

TW_CALLBACKS(CenterZoom, kCenterZoom, centerZoom)
TW_CALLBACKS(CornerZoom, kCornerZoom, cornerZoom)
TW_CALLBACKS(ZoomOut, kZoomOut, zoomOut)
