// Lightning: a jagged, glowing flash along a shape's curves: main vertices at even distances
// pushed sideways, each piece split by midpoint displacement until short, drawn as soft lines
// into the alpha, then the flash colour blended in by that alpha.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "carried.h"
#include "xorand.h"

// Field-id cells (32767 until a declaration fills them).
int FLASH_BACKGROUND = 32767, FLASH_SHAPE = 32767, FLASH_COLOUR = 32767, FLASH_INTENSITY = 32767, FLASH_SPACING = 32767,
    FLASH_ROUGHNESS = 32767, FLASH_RATE = 32767, FLASH_GLOW = 32767, FLASH_SEED = 32767, FLASH_ENDS = 32767;

namespace {

const char kCurvesError[] = "GeoGetCurves returns error";
constexpr int kMaxPieces = 10000; // main pieces of one flash
constexpr int kMaxDepth = 16;     // halvings of one piece

// The flash generator of the calling thread: one render at a time runs on a thread.
xo::Rand& generator()
{
    // Initial-exec TLS (from the loader's static reserve): the leak checker misreads the TLS blocks
    // that the loader allocates for a library opened later, and crashes scanning them.
    [[gnu::tls_model("initial-exec")]] thread_local xo::Rand rng(1);
    return rng;
}

// Scales by 2 to the power of -31. Each call advances the thread's generator, so adding, removing
// or reordering draws changes the flash that a given seed produces.
float draw() { return float(generator().next() * (1.0 / 2147483648.0)); }

// For each pixel of a clipped rectangle, finds the nearest point of the segment and turns the
// squared distance into an alpha. Horizontal distance counts v times, which allows for pixels that
// are not square.
void softLine(t_XoPic* pic, float x0, float y0, float x1, float y1, float radius, float v)
{
    const float dx = x1 - x0, dy = y1 - y0, L2 = dx * dx + dy * dy;
    const float r2 = radius * radius;
    // Rejects coordinates or radii that are infinite or NaN, and a v that is zero, negative or
    // NaN. It must come before the division by v and the conversions to int.
    if (!std::isfinite(L2) || !std::isfinite(r2) || !(v > 0)) return;
    const float e = std::trunc(radius / v + 0.99f);
    const float tx0 = std::trunc(x0), tx1 = std::trunc(x1), ty0 = std::trunc(y0), ty1 = std::trunc(y1);
    // Clamps while still in float, because converting a float beyond the range of int is
    // undefined. The limits also keep the loops inside the picture, so the pixel index needs no
    // test.
    auto clampTo = [](float q, int lo, int hi) { return int(std::clamp(q, float(lo), float(hi))); };
    const int c0 = clampTo(std::trunc(std::min(tx0, tx1) - radius), pic->x, pic->x + pic->width);
    const int c1 = clampTo(std::trunc(std::max(tx0, tx1) + radius), pic->x, pic->x + pic->width);
    const int r0 = clampTo(std::min(ty0, ty1) - e, pic->y, pic->y + pic->height);
    const int r1 = clampTo(std::max(ty0, ty1) + e, pic->y, pic->y + pic->height);
    for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
            float nx = x0, ny = y0;
            // A segment of zero length keeps its start as the nearest point and draws a dot;
            // dividing by L2 would give NaN.
            if (L2 > 0) {
                // The projection onto the line: for (0, 0) to (10, 0) and pixel (4, 3), t is 0.4,
                // the nearest point is (4, 0) and, with v = 1, d2 is 9. Values of t up to 0 keep
                // the start point.
                const float t = ((x - x0) * dx + (y - y0) * dy) / L2;
                if (t >= 1)
                    nx = x1, ny = y1;
                else if (t > 0)
                    nx = x0 + t * dx, ny = y0 + t * dy;
            }
            const float ex = (nx - x) * v, ey = ny - y, d2 = ex * ex + ey * ey;
            int a = 0;
            // Full alpha near the line, then a fall that is linear in the squared distance: radius
            // 3 and d2 = 4 give 5 * 255 / 8.5 = 150. The second branch needs d2 between 0.5 and
            // r2, so its divisor is positive.
            if (d2 <= 0.5f)
                a = 255;
            else if (d2 < r2)
                a = int((r2 - d2) * 255 / (r2 - 0.5f));
            _color_t& p = pic->pix32[size_t(y - pic->y) * pic->width + (x - pic->x)];
            // Keeps the larger alpha, so overlapping pieces do not add up to bright spots at their
            // joints.
            if (a > p.a) p.a = uint8_t(std::min(a, 255));
        }
}

// Moves the midpoint of a piece sideways and recurses into both halves until they are short, then
// draws them. A split takes two draws of its own, then the first half takes its draws before the
// second, and this order is part of what a seed means.
void split(t_XoPic* pic, float x0, float y0, float x1, float y1, float minLength, float radius, float v, float phase,
           float roughness, int depth)
{
    const float dx = x1 - x0, dy = y1 - y0, L = std::sqrt(dx * dx + dy * dy);
    // Roughness past about 3.5 can lengthen the halves: the depth bound ends the split there.
    if (L > minLength && L > 1 && depth < kMaxDepth) {
        const float mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        // t lies within plus or minus half the roughness, and (my - y0, x0 - mx) is the half piece
        // turned by 90 degrees. For (0, 0) to (100, 0), roughness 0.5 and a draw of 0.9, t is 0.2
        // and the midpoint moves from (50, 0) to (50, -10).
        const float t = (draw() - 0.5f) * roughness;
        float px = mx + t * (my - y0), py = my + t * (x0 - mx);
        // A jitter from -0.5 up to 0.5 that moves with phase while t stays put, so the flash
        // trembles between two reseedings. A draw of 0.5 gives 0 at phase 0, and -0.25 at phase
        // 0.5, where w is 5.25.
        const float w = draw() * (phase + 1) * 7;
        const float j = (w - std::trunc(w)) - 0.5f;
        px += j, py += j;
        // Both halves use the same moved midpoint, so the line stays unbroken.
        split(pic, x0, y0, px, py, minLength, radius, v, phase, roughness, depth + 1);
        split(pic, px, py, x1, y1, minLength, radius, v, phase, roughness, depth + 1);
        return;
    }
    softLine(pic, x0, y0, x1, y1, radius, v);
}

// The sideways factor of a piece of length L (draws two values when L > 0.001).
double sideways(double L, float spacing, float phase)
{
    // Too short to divide by, or NaN: no random value is taken and the tiny factor hardly moves
    // the point.
    if (!(L > 0.001)) return L;
    // Both values are drawn whatever the phase is, so the random sequence does not shift while the
    // factor glides from s1 to s2.
    const double u1 = draw(), u2 = draw();
    // Dividing by L cancels the length of the perpendicular it will multiply, so the shift depends
    // on spacing alone. Spacing 40, L = 80 and u1 = 0.75 give s1 = 0.125, which is 10 pixels.
    const double s1 = spacing * (u1 - 0.5) / L, s2 = spacing * (u2 - 0.5) / L;
    return s1 + (s2 - s1) * phase;
}

} // namespace

// Affects the calling thread's generator only, so it has to be called on the thread that renders.
void LightningSeed(unsigned seed) { generator().seed(seed); }

int ProcessLightningDeclare(t_XoHostInfo*) { return 0; }

int LightningInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, FLASH_RATE, 0, 0.0, 0.4);
    f->myParamFloatSet(host, FLASH_SPACING, 0, 0.1, 0.1);
    f->myParamFloatSet(host, FLASH_GLOW, 0, 0.5, 0.1);
    _color_t white{255, 255, 255, 0};
    f->myParamColorRGBSet(host, FLASH_COLOUR, 0, &white, 0.25);
    f->myParamFloatSet(host, FLASH_INTENSITY, 0, 0.25, 1.0);
    f->myParamIntSet(host, FLASH_SEED, 0, 1);
    // A nonzero value lets the end points of the flash be displaced too.
    f->myParamIntSet(host, FLASH_ENDS, 0, 1);
    f->myParamFloatSet(host, FLASH_ROUGHNESS, 0, 0.8, 0.5);
    return 1;
}

// Serves two passes over the same curves: with no array it counts segments into capacity, and with
// an array it stores them. Segments beyond the counted number are dropped in the second pass, so
// the array cannot overrun.
int LightningCurveCollect(void* curves, double* s, double* e, double* u, double* v)
{
    auto* c = static_cast<t_FlashCurves*>(curves);
    if (!c->segments)
        ++c->capacity;
    else if (c->stored < c->capacity)
        c->segments[c->stored++] = {float(s[1]), float(e[1]), float(s[0]), float(e[0]),
                                    float(u[0]), float(v[0]), float(u[1]), float(v[1])};
    return 1;
}

// Draws one main piece, starting the recursion at depth 0.
extern "C" void iteration(t_XoPic* pic, float x0, float y0, float x1, float y1, float minLength, float radius, float v,
                          float phase, float roughness)
{
    split(pic, x0, y0, x1, y1, minLength, radius, v, phase, roughness, 0);
}

// Builds the flash in the alpha channel of out, then mixes the colour in by that alpha. The
// generator must be seeded before the call. A result of 0 means the host asked to stop, and out
// may then be half finished.
extern "C" int render_flash(t_XoHostInfo* host, t_XoPic* out, int count, const t_PathSegment* segs, float, float, float,
                            float spacing, float radius, unsigned colour, float intensity, float phase, float roughness,
                            int displaceEnds)
{
    for (int i = 0; i < out->width * out->height; ++i) out->pix32[i].a = 0;
    if (count > 0 && segs) {
        const double total = shape_length(segs, count);
        // Rounds to the nearest whole number of pieces: length 400 and spacing 49 give 8. A short
        // curve still gets one piece, and the upper bound limits the work when spacing is tiny.
        const double pieces = std::trunc(total / (spacing + 1) + 0.5);
        const int n = std::isfinite(pieces) ? int(std::clamp(pieces, 1.0, double(kMaxPieces))) : 1;
        const float v = float(host->pixelAspect);
        double px = segs[0].sx, py = segs[0].sy;
        const double zx = px, zy = py;
        // Shifts the start at right angles to the line towards the first vertex, which must be
        // looked up here because the main loop has not reached it yet.
        if (displaceEnds) {
            double qx, qy;
            multicurve_point(segs, count, total / n, &qx, &qy);
            const double s = sideways(std::hypot(qx - px, qy - py), spacing, phase);
            const double mx = s * (py - qy), my = s * (qx - px);
            px += mx, py += my;
        }
        // The start after its shift is kept apart from zx and zy, the start on the curve: the
        // latter recognises a closed curve, the former closes it.
        const double psx = px, psy = py;
        for (int i = 1; i <= n; ++i) {
            double cx, cy;
            multicurve_point(segs, count, i * total / n, &cx, &cy);
            // On a closed curve the last vertex lands exactly on the shifted start and takes no
            // random values; a shift of its own would leave a gap. On an open curve the last
            // vertex moves only when displaceEnds is set.
            if (i == n && std::fabs(cx - zx) < 0.01 && std::fabs(cy - zy) < 0.01)
                cx = psx, cy = psy;
            else if (i < n || displaceEnds) {
                // The distance is measured from the previous vertex as already shifted, not from
                // its place on the curve.
                const double s = sideways(std::hypot(cx - px, cy - py), spacing, phase);
                const double mx = s * (cy - py), my = s * (px - cx);
                cx += mx, cy += my;
            }
            // The number of draws inside a piece depends on how often it splits. Drawing r
            // beforehand and reseeding with it afterwards keeps later main vertices independent of
            // that number.
            const unsigned r = unsigned(generator().next());
            iteration(out, float(px), float(py), float(cx), float(cy), 5.0f, radius, v, phase, roughness);
            generator().seed(r);
            px = cx, py = cy;
            if (xo::breakRequested(host)) return 0;
        }
    }
    // Holds k below within 0 to 4096, so the mix cannot overflow a byte; an infinite or NaN
    // intensity counts as 0.
    const double k0 = std::isfinite(intensity) ? std::clamp(double(intensity), 0.0, 1.0) : 0.0;
    const int cc[3] = {int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF)};
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            uint8_t* p = reinterpret_cast<uint8_t*>(&out->pix32[size_t(y) * out->width + x]);
            // Alpha 255 at intensity 0.5 gives k = 2048, and mixing 200 into 100 gives 150. Just
            // the three colour bytes change; alpha keeps the flash shape without the intensity.
            const int k = int(p[3] * 4096 * k0 / 255);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * (4096 - k) + cc[c] * k) >> 12);
        }
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}

t_XoPic* LightningRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* made;
    if (const intptr_t bg = f->myParamInputGet(host, FLASH_BACKGROUND, 0)) {
        t_XoPic* p = f->myRenderPic(host, bg, host->time);
        if (!p) return nullptr;
        // The flash is drawn in place, so it works on a copy of the rendered input.
        made = f->XoPicCopy(p);
    } else
        made = f->myPicCreate32(int(host->width), int(host->height));
    xo::OwnedPic out(host, made);
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    TwGeo* shape = f->myParamGeoGet(host, FLASH_SHAPE, 0);
    // Without a shape the picture is returned before its alpha is cleared.
    if (!shape) return out.release();
    const double pos = host->position;
    _color_t colour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, FLASH_COLOUR, 0, &colour, pos);
    const double A = f->myParamFloatGet(host, FLASH_INTENSITY, 0, pos);
    const double B = f->myParamFloatGet(host, FLASH_SPACING, 0, pos);
    const double C = f->myParamFloatGet(host, FLASH_ROUGHNESS, 0, pos);
    const double R = f->myParamFloatGet(host, FLASH_RATE, 0, pos);
    const double G = f->myParamFloatGet(host, FLASH_GLOW, 0, pos);
    t_FlashCurves curves{nullptr, 0, 0};
    // The first pass runs with a null array, so the callback only counts and leaves the number in
    // capacity.
    if (f->myGeoCurvesGet(host, shape, host->time, 0, &curves, &LightningCurveCollect) != 1) {
        xo::fail(host, kCurvesError);
        return nullptr;
    }
    // A shape without segments has no flash: the picture as it came.
    if (curves.capacity <= 0) return out.release();
    std::vector<t_PathSegment> segments;
    // Catches the failed allocation here, so that no exception travels out into the host.
    try {
        segments.resize(size_t(curves.capacity));
    } catch (const std::bad_alloc&) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Setting the pointer switches the callback from counting to storing. The number stored, not
    // the capacity, is later passed on, in case the second pass delivers fewer segments.
    curves.segments = segments.data();
    if (f->myGeoCurvesGet(host, shape, host->time, 0, &curves, &LightningCurveCollect) != 1) {
        xo::fail(host, kCurvesError);
        return nullptr;
    }
    const long W = host->width, H = host->height;
    // A quarter of the frame diagonal, the unit for spacing and glow. At 800 by 600 it is 250, so
    // the initial values of 0.1 give a spacing of 25 pixels and a radius of 250 * 0.1 / 20 + 1 =
    // 2.25.
    const double D = std::sqrt(double(W * W + H * H)) * 0.25;
    const int seed = xo::intOf(host, FLASH_SEED), ends = xo::intOf(host, FLASH_ENDS);
    const double k = (host->time - host->clipStart) * R * 50;
    // K is the current flash step and phase the way to the next: a rate of 0.4 makes 20 steps per
    // unit of time, so 0.13 after the clip start gives k = 2.6, K = 2 and phase 0.6. The small
    // addend lifts a step that rounding left just short, and the clamp keeps the integer
    // conversion defined.
    const double K = std::isfinite(k) ? std::trunc(std::clamp(k + 0.0001, -2e9, 2e9)) : 0.0;
    const float phase = float(std::isfinite(k) ? k - K : 0.0);
    // Seeding from the step and the seed field on each render makes a frame independent of which
    // frames were rendered before it. Unsigned arithmetic lets large steps wrap harmlessly.
    LightningSeed(uint32_t(3u * uint32_t(int64_t(K)) + uint32_t(seed)));
    // Blue goes into the low byte because render_flash applies the low byte to the first byte of a
    // pixel.
    const uint32_t word = uint32_t(colour.b) | uint32_t(colour.g) << 8 | uint32_t(colour.r) << 16;
    if (render_flash(host, out.get(), curves.stored, segments.data(), float(host->clipStart), float(host->time),
                     float(R), float(B * D), float(G * D / 20 + 1), word, float(A), phase, float(C), ends) != 1)
        return nullptr;
    return out.release();
}
