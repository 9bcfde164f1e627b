// Shutter: a wipe from input 1 to input 2 through a soft straight edge or a growing circle over
// the hull of a shape, of the inputs or of the frame. Without inputs it shows its own mask.
#include <algorithm>
#include <cmath>

#include "icons.h"
#include "xoeffects.h"

namespace {

// Draws the wipe in two passes over one 32-bit picture. ShutterRenderVideo chooses the output
// rectangle and the hull the wipe spans, then linearMask or shutter_radial_alpha writes a weight
// into each pixel's alpha byte, 0 for input 1 and 255 for input 2. The second pass reads that
// weight back, blends the colours and, if asked, replaces the alpha. These constants are the field
// numbers passed to the host, so their order must match the order in which kStatements adds the
// fields.
enum {
    INPUT1 = 0,
    INPUT2,
    GEO,
    PROGRESS,
    SOFTNESS,
    DIRECTION,
    OFFSET,
    TYPE,
    OUTPUT_ALPHA,
    PROJECT_SIZE,
    CIRCUMCIRCLE,
    SMOOTH_MODE
};

// The script receives this text as a raw address, so it needs static storage rather than a local
// buffer.
const char kDescription[] =
    "This effect does the transition between two specified input images. If no input images "
    "assigned, it does transition from black to white. You can specify transition type (Linear or "
    "Radial) and control the progress ratio, angle, offset, softness etc. Optionally the result "
    "can be stretched to the hull of input geometry.";

// Run in order on the eff object: a selector must exist before its items are added, and EffectAdd
// comes last because it takes the finished object. The item codes are the values rendering
// compares with.
const char* const kStatements[] = {
    "DataFieldAdd( &eff.df, \"Input\", \"Input1\" );",
    "DataFieldAdd( &eff.df, \"Input\", \"Input2\" );",
    "XoDataFieldAdd( &eff.df, \"Geometry\", \"Geo\" );",
    "XoDataFieldAdd( &eff.df, \"FloatA\", \"Progress\", XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"FloatA\", \"Softness\", XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"Angle\", \"Direction\", XodfHideCurve );",
    "XoDataFieldAdd( &eff.df, \"FloatA\", \"Offset\", XodfHideCurve );",
    "DataFieldAdd( &eff.df, \"Selector\", \"Type\" );",
    "DataFieldSelItemAdd( &eff.df, \"Type\", \"Linear\", 0x0 );",
    "DataFieldSelItemAdd( &eff.df, \"Type\", \"Radial\", 0x1 );",
    "XoDataFieldAdd( &eff.df, \"Selector\", \"OutputAlpha\" );",
    "DataFieldSelItemAdd( &eff.df, \"OutputAlpha\", \"By shutter\", 0x0 );",
    "DataFieldSelItemAdd( &eff.df, \"OutputAlpha\", \"By sources\", 0x1 );",
    "XoDataFieldAdd( &eff.df, \"Bool\", \"ProjectSize\" );",
    "XoDataFieldAdd( &eff.df, \"Bool\", \"Circumcircle\" );",
    "XoDataFieldAdd( &eff.df, \"Selector\", \"SmoothMode\" );",
    "DataFieldSelItemAdd( &eff.df, \"SmoothMode\", \"Linear\", 0x0 );",
    "DataFieldSelItemAdd( &eff.df, \"SmoothMode\", \"Normal\", 0x1 );",
    "DataFieldSelItemAdd( &eff.df, \"SmoothMode\", \"Outside\", 0x2 );",
    "DataFieldSelItemAdd( &eff.df, \"SmoothMode\", \"Inside\", 0x3 );",
    "EffectAdd( eff );",
};

// Shapes the soft edge; t runs from 0 at the input 1 side to 1 at the input 2 side, and each mode
// maps 0 to 0 and 1 to 1, so the ends meet the flat areas. At t = 0.5 modes 0 and 1 give 0.5, mode
// 2 gives 0.625 and mode 3 gives 0.375. An unknown mode is linear.
float smooth(int mode, float t)
{
    switch (mode) {
        case 1:
            return t * t * (3.0f - 2.0f * t);
        case 2:
            return t * ((1.0f - t) * t + 1.0f);
        case 3:
            return t * t * (2.0f - t);
        default:
            return t;
    }
}

// Rows are packed with no padding, so the stride is the width; r counts from the picture's own
// top, not the frame's.
uint8_t* row(t_XoPic* p, int r) { return reinterpret_cast<uint8_t*>(p->pix32 + size_t(r) * size_t(p->width)); }

// The linear mask into the alpha bytes; false on a stop.
bool linearMask(t_XoHostInfo* host, t_XoPic* out, float d, float s, float p, const double* hull)
{
    // The direction is in turns: 0.25 is a quarter circle.
    const float a = float(6.283185307179586 * double(d));
    const int c = xo::intOf(host, CIRCUMCIRCLE), sm = xo::intOf(host, SMOOTH_MODE);
    const float ux = -std::cos(a), uy = -std::sin(a);
    const float cx = float((hull[0] + hull[2]) / 2), cy = float((hull[1] + hull[3]) / 2);
    const float hw = float((hull[2] - hull[0]) / 2), hh = float((hull[3] - hull[1]) / 2);
    float mn, mx;
    // mn and mx bound the hull's projection on the wipe axis. The circumcircle gives the same
    // travel at every angle, while the corner projections fit the hull exactly: a 100 by 100 hull
    // at direction 0 spans about -70.7 to 70.7 or -50 to 50.
    if (c) {
        mx = std::sqrt(hw * hw + hh * hh);
        mn = -mx;
    } else {
        const float e[4] = {ux * hw + uy * hh, -ux * hw - uy * hh, ux * hw - uy * hh, uy * hh - ux * hw};
        mn = *std::min_element(e, e + 4);
        mx = *std::max_element(e, e + 4);
    }
    // At least one pixel wide, which also keeps lo - hi from being zero in the division below.
    const float w = std::max(s * (mx - mn), 1.0f);
    // hi - lo is always w. At progress 0 hi equals mn, so the whole hull is 0; at progress 1 lo
    // equals mx, so it is all 255. With mn = -50, mx = 50, w = 20 and p = 0.5 the soft band runs
    // from -10 to 10.
    const float hi = mn + (mx + w - mn) * p;
    const float lo = (mn - w) + (mx - mn + w) * p;
    for (int r = 0; r < out->height; ++r) {
        uint8_t* q = row(out, r);
        const float Y = float(out->y + r) - cy;
        for (int k = 0; k < out->width; ++k) {
            const float v = (float(out->x + k) - cx) * ux + Y * uy;
            uint8_t m;
            if (v <= lo)
                m = 255;
            else if (v >= hi)
                m = 0;
            else
                m = uint8_t(int(255.0f * smooth(sm, (v - hi) / (lo - hi))));
            q[4 * k + 3] = m;
        }
        // Asked once a row to keep the inner loop cheap; a stop makes the render return null.
        if (xo::breakRequested(host)) return false;
    }
    return true;
}

const _color_t* at(const t_XoPic* p, int X, int Y)
{
    // Takes frame coordinates. The bounds are checked before the casts to size_t, where a negative
    // difference would become a huge index.
    if (!p || X < p->x || Y < p->y || X >= p->x + p->width || Y >= p->y + p->height) return nullptr;
    return p->pix32 + size_t(Y - p->y) * size_t(p->width) + size_t(X - p->x);
}

} // namespace

int ProcessShutterDeclare(t_XoHostInfo* host)
{
    if (xo::kernelVersion(host) <= 2999) return xo::fail(host, "Shutter needs VaVavure version 3 or later.");
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"Shutter Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Transitions/Wipe/Shutter\";");
    XoScriptExecuteHi(host, "eff.Version = 3;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(kShutterIcon));
    XoScriptExecuteHi(host, "eff.Type = \"Transition\";");
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&ShutterInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&ShutterRenderVideo));
    // Passed through "%s" so that a statement's text is never read as a format.
    for (const char* statement : kStatements) XoScriptExecuteHi(host, "%s", statement);
    return 1;
}

int ShutterInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // The last two arguments are position and value, so progress runs from 0 to 1 over the clip.
    f->myParamFloatSet(host, PROGRESS, 0, 0.0, 0.0);
    f->myParamFloatSet(host, PROGRESS, 0, 1.0, 1.0);
    f->myParamFloatSet(host, SOFTNESS, 0, 0.25, 0.0);
    f->myParamFloatSet(host, DIRECTION, 0, 0.5, 0.0);
    f->myParamFloatSet(host, OFFSET, 0, 0.75, 0.0);
    f->myParamIntSet(host, OUTPUT_ALPHA, 0, 1);
    return 1;
}

extern "C" int shutter_radial_alpha(t_XoHostInfo* host, t_XoPic* picture, float angle, float offset, float progress,
                                    float softness, float aspect, const double* hull, int smoothMode)
{
    const float dx = float(hull[2] - hull[0]), dy = float(hull[3] - hull[1]);
    const float D = std::sqrt(dx * dx + dy * dy);
    const float w = std::max(D * softness, 1.0f);
    const float cx = float(double(std::cos(angle) * offset * D) + (hull[0] + hull[2]) / 2);
    const float cy = float((hull[1] + hull[3]) / 2 + double(std::sin(angle) * offset * D / aspect));
    // Squared distance with rows divided by the aspect: at aspect 2 the circle reaches twice as
    // many rows as columns.
    auto dist2 = [&](float x, float y) {
        const float ex = x - cx, ey = (y - cy) / aspect;
        return ex * ex + ey * ey;
    };
    // The offset can move the centre off the hull's middle, so the farthest of all four corners
    // sets the radius that covers the hull at progress 1.
    float R2 = 0;
    for (auto [x, y] : {std::pair{hull[0], hull[1]}, {hull[2], hull[1]}, {hull[0], hull[3]}, {hull[2], hull[3]}})
        R2 = std::max(R2, dist2(float(x), float(y)));
    const float R = std::sqrt(R2);
    const float outer = (R + w) * progress, inner = outer - w;
    // The squares keep their sign because inner is negative while the circle starts to grow. With
    // inner = -20 a plain square would be 400 and fill a disc of radius 20 with 255 at once; -400
    // matches no distance. Comparing squares leaves the root to the soft ring alone.
    const float outer2 = outer < 0 ? -outer * outer : outer * outer;
    const float inner2 = inner < 0 ? -inner * inner : inner * inner;
    for (int r = 0; r < picture->height; ++r) {
        uint8_t* q = row(picture, r);
        const float Y = float(picture->y + r);
        for (int k = 0; k < picture->width; ++k) {
            const float d2 = dist2(float(picture->x + k), Y);
            uint8_t m;
            if (d2 >= outer2)
                m = 0;
            else if (d2 <= inner2)
                m = 255;
            else
                m = uint8_t(int(255.0f * smooth(smoothMode, (std::sqrt(d2) - outer) / (inner - outer))));
            q[4 * k + 3] = m;
        }
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}

t_XoPic* ShutterRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* in[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        const intptr_t input = f->myParamInputGet(host, INPUT1 + i, 0);
        // An unassigned input is allowed and stays null, but an assigned one that gives no picture
        // ends the render.
        if (input && !(in[i] = f->myRenderPic(host, input, host->time))) return nullptr;
    }
    const int FW = int(host->width), FH = int(host->height);
    // Left, top, right, bottom in frame pixels; the frame is the fallback when there is neither
    // shape nor input.
    double hull[4] = {0, 0, double(FW), double(FH)};
    int x = 0, y = 0, w = FW, h = FH;
    TwGeo* shape = f->myParamGeoGet ? f->myParamGeoGet(host, GEO, 0) : nullptr;
    if (shape) {
        f->myParamGeoHull(host, shape, hull, host->time);
        x = int(hull[0]);
        y = int(hull[1]);
        // The small step back makes the right edge exclusive: a hull from 10 to 20 gives
        // int(19.999) - 10 + 1 = 10 columns, and one ending at 20.5 gives 11. The mask still uses
        // the fractional hull.
        w = int(hull[2] - 0.001) - x + 1;
        h = int(hull[3] - 0.001) - y + 1;
    } else if (in[0] || in[1]) {
        // A missing input borrows the other's rectangle, so the union below works for one or two
        // pictures.
        const t_XoPic* a = in[0] ? in[0] : in[1];
        const t_XoPic* b = in[1] ? in[1] : in[0];
        x = std::min(a->x, b->x);
        y = std::min(a->y, b->y);
        w = std::max(a->x + a->width, b->x + b->width) - x;
        h = std::max(a->y + a->height, b->y + b->height) - y;
        hull[0] = x, hull[1] = y, hull[2] = x + w, hull[3] = y + h;
    }
    if (xo::intOf(host, PROJECT_SIZE)) {
        x = 0, y = 0, w = FW, h = FH;
        // With a shape only the picture grows to the frame; the wipe still spans the shape's hull.
        if (!shape) hull[0] = 0, hull[1] = 0, hull[2] = FW, hull[3] = FH;
    }
    // Catches an empty area before allocation, such as a zero-width hull.
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) {
        xo::fail(host, "Illegal parameter value");
        return nullptr;
    }
    xo::OwnedPic out(host, f->myPicCreate32(w, h));
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Must be set before the masks are drawn, since they turn rows and columns into frame
    // coordinates with it.
    out->x = int16_t(x);
    out->y = int16_t(y);
    const float pos = float(host->position);
    const float p = float(xo::floatAt(host, PROGRESS, pos));
    const float d = float(xo::floatAt(host, DIRECTION, pos));
    const float s = float(xo::floatAt(host, SOFTNESS, pos));
    const float o = float(xo::floatAt(host, OFFSET, pos));
    const int type = xo::intOf(host, TYPE);
    if (type == 0) {
        if (!linearMask(host, out.get(), d, s, p, hull)) return nullptr;
    } else if (type == 1) {
        if (!shutter_radial_alpha(host, out.get(), float(6.283185307179586 * double(d)), o, p, s,
                                  float(host->pixelAspect), hull, xo::intOf(host, SMOOTH_MODE)))
            return nullptr;
    } else {
        xo::fail(host, "Illegal parameter value");
        return nullptr;
    }
    const bool byAlpha = xo::intOf(host, OUTPUT_ALPHA) == 1;
    static const _color_t kNone{0, 0, 0, 0}, kTwo{0, 0, 0, 1};
    for (int r = 0; r < out->height; ++r) {
        uint8_t* q = row(out.get(), r);
        const int Y = out->y + r;
        for (int col = 0; col < out->width; ++col) {
            uint8_t* px = q + 4 * col;
            // m is read before px[3] can be overwritten. Scaling to 4096 makes 255 an exact full
            // weight, so a finished wipe returns input 2 unchanged. For m = 127, k is 2039, and
            // 200 against 100 blends to 150.
            const int m = px[3], k = m * 4096 / 255;
            const int X = out->x + col;
            if (in[0] && in[1]) {
                const _color_t* s1 = at(in[0], X, Y);
                const _color_t* s2 = at(in[1], X, Y);
                const uint8_t* a = reinterpret_cast<const uint8_t*>(s1 ? s1 : &kNone);
                const uint8_t* b = reinterpret_cast<const uint8_t*>(s2 ? s2 : &kTwo);
                for (int c = 0; c < 3; ++c) px[c] = uint8_t((a[c] * (4096 - k) + b[c] * k) >> 12);
                // Otherwise the mask itself stays as the alpha.
                if (byAlpha) px[3] = uint8_t((a[3] * (4096 - k) + b[3] * k) >> 12);
            } else if (in[0] || in[1]) {
                // With input 2 alone the colour rises from black; with input 1 alone it goes to
                // white while its alpha fades out.
                const _color_t* sp = at(in[0] ? in[0] : in[1], X, Y);
                if (!sp) {
                    if (byAlpha) px[3] = 0;
                    continue;
                }
                const uint8_t* v = reinterpret_cast<const uint8_t*>(sp);
                for (int c = 0; c < 3; ++c)
                    px[c] = uint8_t(in[1] ? (v[c] * k) >> 12 : (v[c] * (4096 - k) + 255 * k) >> 12);
                if (byAlpha) px[3] = uint8_t(in[1] ? (v[3] * k) >> 12 : (v[3] * (4096 - k)) >> 12);
            } else {
                // The alpha keeps the mask here whatever OUTPUT_ALPHA says.
                px[0] = px[1] = px[2] = uint8_t(m);
            }
        }
        if (xo::breakRequested(host)) break;
    }
    return out.release();
}
