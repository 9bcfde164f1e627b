// Dott: copies of a dot picture placed along a shape's curves (per segment, by count or by
// spacing) and pasted into a copy of a background whose alpha was cleared.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "carried.h"

// Field-id cells (32767 until a declaration fills them).
int DOTT_SHAPE = 32767, DOTT_BACKGROUND = 32767, DOTT_DOT = 32767, DOTT_MODE = 32767, DOTT_PER_SEGMENT = 32767,
    DOTT_COUNT = 32767, DOTT_SPACING = 32767, DOTT_OFFSET = 32767, DOTT_SPEED = 32767, DOTT_ROTATION_MODE = 32767,
    DOTT_ROTATION = 32767, DOTT_KEY_MODE = 32767, DOTT_KEY_START = 32767, DOTT_KEY_END = 32767, DOTT_SIZE = 32767,
    DOTT_OPACITY = 32767;

namespace {

const char* const kNoShape = nullptr; // the family's texts (never filled)
const char* const kNoCurves = nullptr;
const char kCurvesError[] = "GeoGetCurves returns error";

constexpr int kMaxPerSegment = 100; // the coefficient table holds 101 entries
// Limits the dots placed by count or by spacing, and keeps a quotient from a tiny spacing within
// what converts to long.
constexpr int kMaxDots = 1 << 20;

// The position t is not always the current time: the offset is read at the speed-driven phase and
// the size at a dot's place along the path.
double floatAt(t_XoHostInfo* host, int id, double t) { return xo::fn(host)->myParamFloatGet(host, id, 0, t); }

// Returns zeroed memory or null. Blocks from here must go back through release, which makes the
// same choice between the host's allocator and the standard one, provided that the host supplies
// both functions or neither.
void* allocate(t_XoHostInfo* host, size_t size)
{
    void* p = xo::fn(host)->malloc ? xo::fn(host)->malloc(size) : std::malloc(size);
    if (p) std::memset(p, 0, size);
    return p;
}

void release(t_XoHostInfo* host, void* p)
{
    if (!p) return;
    if (xo::fn(host)->free)
        xo::fn(host)->free(p);
    else
        std::free(p);
}

// Everything a render made, freed on every way out.
struct Render {
    t_XoHostInfo* host;
    t_DotsContext* ctx = nullptr;
    t_XoPic* dot = nullptr; // the generated dot
    // The context goes last because it holds the other pointers. The dots were made by std::calloc
    // and so go to std::free, unlike the segments. A picture still in ctx->out is an unfinished
    // one; a successful render clears that pointer first.
    ~Render()
    {
        if (dot) xo::fn(host)->XoPicDelete(dot);
        if (!ctx) return;
        if (ctx->out) xo::fn(host)->XoPicDelete(ctx->out);
        release(host, ctx->segments);
        std::free(ctx->dots);
        release(host, ctx);
    }
};

} // namespace

int ProcessDottDeclare(t_XoHostInfo*) { return 0; }

int DottInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, DOTT_OPACITY, 0, 0.25, 1.0);
    f->myParamFloatSet(host, DOTT_SIZE, 0, 0.5, 0.2);
    f->myParamFloatSet(host, DOTT_OFFSET, 0, 0.75, 0.0);
    f->myParamIntSet(host, DOTT_SPEED, 0, 1);
    f->myParamIntSet(host, DOTT_PER_SEGMENT, 0, 3);
    f->myParamIntSet(host, DOTT_COUNT, 0, 16);
    f->myParamFloatSet(host, DOTT_SPACING, 0, 0.9, 0.1);
    return 1;
}

// Visitor of the first walk over the curves. It counts them so that the segment array can be
// allocated at its exact size before the second walk.
extern "C" int DottCurveCount(void* counter, double*, double*, double*, double*)
{
    ++*static_cast<int*>(counter);
    return 1;
}

extern "C" int DottCurveStore(void* context, double* s, double* e, double* u, double* v)
{
    auto* c = static_cast<t_DotsContext*>(context);
    // A walk that yields more than the counting walk keeps what fits.
    if (c->segmentCount >= c->capacity) return 1;
    // The initialiser is positional: index 1 of the start and end points comes before index 0,
    // then the two vectors alternate. Reordering the fields of t_PathSegment would silently mix up
    // coordinates.
    c->segments[c->segmentCount++] = {float(s[1]), float(e[1]), float(s[0]), float(e[0]),
                                      float(u[0]), float(v[0]), float(u[1]), float(v[1])};
    return 1;
}

// Computes place, direction, path fraction and time offset for the dots and sets ctx->dotCount.
// The caller owns the returned array, to be freed with std::free. Null means an unknown mode or a
// failed allocation.
extern "C" t_Dot* DotsOrderCreate(t_XoHostInfo* host, t_DotsContext* ctx)
{
    const double pos = ctx->position;
    const int mode = xo::intOf(host, DOTT_MODE), keyMode = xo::intOf(host, DOTT_KEY_MODE);
    const int P = std::clamp(xo::intOf(host, DOTT_PER_SEGMENT), 0, kMaxPerSegment);
    const int speed = xo::intOf(host, DOTT_SPEED), count = xo::intOf(host, DOTT_COUNT);
    const int rotationMode = xo::intOf(host, DOTT_ROTATION_MODE);
    const float rotation = float(floatAt(host, DOTT_ROTATION, pos));
    const t_PathSegment* segs = ctx->segments;
    const int nseg = ctx->segmentCount;
    double total = 0, step = 0;
    long n;
    switch (mode) {
        case 0:
            // Each segment gives its start point and P inner points; its end is left to the next
            // segment's start. With P = 3 two segments make 8 dots.
            n = long(P + 1) * nseg;
            break;
        case 1:
            n = std::clamp(count, 0, kMaxDots);
            break;
        case 2: {
            total = shape_length(segs, nseg);
            // Spacing is a fraction of the picture width: 0.1 of 1920 is 192 pixels.
            step = floatAt(host, DOTT_SPACING, pos) * ctx->pictureWidth;
            // No spacing places no dots.
            const double q = step > 0 ? total / step + 0.01 : 0.0;
            n = q < kMaxDots ? long(q) : kMaxDots;
            // Together with the line above this rounds up. A path of 1000 with step 192 gives 5,
            // and as 960 is short of 1000 a sixth dot is added; a path of exactly 960 stays at 5,
            // so a closed one gets no second dot on its start.
            if (step > 0 && n < kMaxDots && n * step < total) ++n;
            break;
        }
        default:
            return nullptr;
    }
    const double p = speed * pos;
    // Keeps the fractional part, so the offset curve repeats: speed 2 at position 0.75 gives 1.5
    // and reads the curve at 0.5. Negative products read it at 0.
    const double phase = p < 0 ? 0.0 : p - std::trunc(p + 1e-6);
    const double offset = floatAt(host, DOTT_OFFSET, phase);
    // At least one entry is requested, so that null means a failed allocation and not an empty
    // result. The zero fill matters too: time offsets are not always written later.
    auto* dots = static_cast<t_Dot*>(std::calloc(size_t(std::max(n, 1L)), sizeof(t_Dot)));
    if (!dots) return nullptr;
    // Mode 0 adds the rotation to the direction already in the dot, mode 1 replaces it, and others
    // leave it. It must therefore run after the direction is set.
    auto turn = [&](t_Dot& d) {
        if (rotationMode == 0)
            d.direction += rotation;
        else if (rotationMode == 1)
            d.direction = rotation;
    };
    if (mode == 1 || mode == 2) {
        if (mode == 1) {
            total = shape_length(segs, nseg);
            step = n > 0 ? total / double(n) : 0.0;
        }
        // The offset counts in steps, so 0.5 moves the dots by half a gap and 1 puts each on the
        // place of the next.
        double d = offset * step;
        for (long i = 0; i < n; ++i) {
            MultiCurvePointByDistant(segs, nseg, d, &dots[i]);
            // With an offset the distance can pass the end of the path; the fraction is wrapped
            // once, so 1100 on a path of 1000 becomes 0.1.
            float f = total > 0 ? float(d / total) : 0.0f;
            if (f < 0) f += 1;
            if (f > 1) f -= 1;
            dots[i].fraction = f;
            turn(dots[i]);
            d += step;
        }
    } else {
        // Weights for the inner points, computed once because every segment uses the same
        // parameters. Row 0 is not used, as the start point is copied directly.
        double table[kMaxPerSegment + 1][4];
        const float h = 1.0f / float(P + 1);
        float u = h;
        for (int k = 1; k <= P; ++k, u += h) {
            // Cubic curve weights for start, end and the two vectors, where the vectors lead from
            // the end points to their control points. At u = 0.5 they are 0.5, 0.5, 0.375 and
            // -0.375; the last is subtracted below, so both vectors pull with 0.375.
            const double a = 2.0 * u * u * u - 3.0 * u * u + 1;
            table[k][0] = a;
            table[k][1] = 1 - a;
            table[k][2] = 3 * (double(u) * u * u - 2.0 * u * u + u);
            table[k][3] = 3 * (double(u) * u * u - double(u) * u);
        }
        for (int s = 0; s < nseg; ++s) {
            const t_PathSegment& g = segs[s];
            const long base = long(s) * (P + 1);
            t_Dot& first = dots[base];
            first.x = g.sx, first.y = g.sy;
            // By index and not by length: in this mode dots are evenly spread in fraction even
            // where segments differ in length.
            first.fraction = float(base) / float(n);
            // The first usable of: the start vector, the previous segment's arriving vector,
            // the way to the first inner point (the end when there is none).
            double vx = g.ux, vy = g.uy;
            // The end vector points back into its segment, so its negative is the direction of
            // arrival. The limit applies to the squared length, so vectors shorter than 0.001
            // count as none.
            if (vx * vx + vy * vy < 1e-6 && s > 0) vx = -segs[s - 1].vx, vy = -segs[s - 1].vy;
            if (vx * vx + vy * vy < 1e-6) {
                t_Dot next{};
                const double t = 1.0 / (P + 1);
                const double a = 2 * t * t * t - 3 * t * t + 1;
                next.x = float(a * g.sx + (1 - a) * g.ex + 3 * (t * t * t - 2 * t * t + t) * g.ux -
                               3 * (t * t * t - t * t) * g.vx);
                next.y = float(a * g.sy + (1 - a) * g.ey + 3 * (t * t * t - 2 * t * t + t) * g.uy -
                               3 * (t * t * t - t * t) * g.vy);
                vx = double(next.x) - g.sx, vy = double(next.y) - g.sy;
            }
            // When all candidates are too short, as for a segment shrunk to a point, the direction
            // is 0.
            first.direction = vx * vx + vy * vy >= 1e-6 ? PathDirection(vx, vy) : 0.0f;
            for (int k = 1; k <= P; ++k) {
                t_Dot& d = dots[base + k];
                const float a = float(table[k][0]), b = float(table[k][1]), c = float(table[k][2]),
                            e = float(table[k][3]);
                d.x = a * g.sx + b * g.ex + c * g.ux - e * g.vx;
                d.y = a * g.sy + b * g.ey + c * g.uy - e * g.vy;
                d.fraction = float(base + k) / float(n);
                d.direction = PathDirectionAt(&g, double(k) / (P + 1));
                turn(d);
            }
        }
    }
    // Spreads the time offsets between key start and key end along the path: from 0 to 2 at speed
    // 1, a dot at fraction 0.25 gets 0.5. In other key modes the offsets stay 0, so the dots share
    // one picture.
    if (keyMode == 0)
        for (long i = 0; i < n; ++i) {
            const float sf = float(speed) * dots[i].fraction;
            float f = sf - std::trunc(sf + 0.0001f);
            if (f < 0) f = 0;
            const double a = floatAt(host, DOTT_KEY_START, pos), b = floatAt(host, DOTT_KEY_END, pos);
            dots[i].timeOffset = float((b - a) * f + a);
        }
    ctx->dotCount = int32_t(n);
    return dots;
}

// Selection sort by ascending time offset, which puts equal offsets side by side for the render
// loop. If all are equal nothing moves and path order is kept. The work grows with the square of
// the count: 1000 dots need about 500000 comparisons.
extern "C" void DotsSort(t_DotsContext* ctx)
{
    t_Dot* d = ctx->dots;
    for (int i = 0; i + 1 < ctx->dotCount; ++i) {
        int best = i;
        for (int j = i + 1; j < ctx->dotCount; ++j)
            if (d[j].timeOffset < d[best].timeOffset) best = j;
        if (best != i) std::swap(d[i], d[best]);
    }
}

// Prepares the output picture, walks the curves twice to count and store them, places and sorts
// the dots, then pastes them group by group. The returned picture belongs to the caller; null
// means failure or a requested break.
t_XoPic* DottRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // The effect never parks its work in the render context: any make-data word found there
    // belongs to no render of ours, and every render starts afresh.
    if (f->umpMakeDataGet) (void)f->umpMakeDataGet(host);
    TwGeo* shape = f->myParamGeoGet(host, DOTT_SHAPE, 0);
    if (!shape) {
        xo::fail(host, kNoShape);
        return nullptr;
    }
    t_XoPic* out;
    int W;
    if (const intptr_t bg = f->myParamInputGet(host, DOTT_BACKGROUND, 0)) {
        t_XoPic* p = f->myRenderPic(host, bg, host->time);
        if (!p) return nullptr;
        // The dots go into a copy, so the picture rendered for the background stays untouched. If
        // copying fails W is not set, but the null check below returns before it is read.
        out = f->XoPicCopy(p);
        if (out) {
            W = out->width;
            for (int i = 0; i < out->width * out->height; ++i) out->pix32[i].a = 0;
        }
    } else {
        out = f->myPicCreate32(int(host->width), int(host->height));
        W = int(host->width);
    }
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    Render r{host};
    // The block must be zeroed, because the destructor of r examines its pointers even when a
    // later step fails.
    r.ctx = static_cast<t_DotsContext*>(allocate(host, sizeof(t_DotsContext)));
    if (!r.ctx) {
        // The picture is not yet in the context here, so it has to be deleted by hand; after c.out
        // is set the destructor does it.
        f->XoPicDelete(out);
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    t_DotsContext& c = *r.ctx;
    c.out = out;
    c.pictureWidth = W;
    c.position = host->position;
    int counter = 0;
    if (f->myGeoCurvesGet(host, shape, host->time, 0, &counter, &DottCurveCount) != 1) {
        xo::fail(host, kCurvesError);
        return nullptr;
    }
    if (counter <= 0) {
        xo::fail(host, kNoCurves);
        return nullptr;
    }
    c.segments = static_cast<t_PathSegment*>(allocate(host, size_t(counter) * sizeof(t_PathSegment)));
    if (!c.segments) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Set before the second walk, because DottCurveStore checks it for each segment.
    c.capacity = counter;
    if (f->myGeoCurvesGet(host, shape, host->time, 0, &c, &DottCurveStore) != 1) {
        xo::fail(host, kCurvesError);
        return nullptr;
    }
    c.dots = DotsOrderCreate(host, &c);
    if (!c.dots) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    // Must precede the loop below, which expects dots with equal time offsets to be neighbours.
    DotsSort(&c);
    const intptr_t dotInput = f->myParamInputGet(host, DOTT_DOT, 0);
    if (!dotInput) {
        // The substitute dot is a tenth of the width, 192 pixels for 1920, and at least 3 pixels.
        // It stays in r.dot and is freed with it.
        const int size = std::max(3, W / 10);
        r.dot = f->myPicCreate32(size, size);
        if (!r.dot) {
            xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
            return nullptr;
        }
        PicRGrad(r.dot);
    }
    c.nextDot = 0;
    const double opacity = floatAt(host, DOTT_OPACITY, c.position);
    // Each pass handles one time offset: the dot input is rendered once for it and pasted for the
    // whole group. The inner loop advances nextDot.
    while (c.nextDot < c.dotCount) {
        const float k = c.dots[c.nextDot].timeOffset;
        t_XoPic* dot = r.dot;
        if (dotInput) {
            dot = f->myRenderPic(host, dotInput, host->time + k);
            if (!dot) return nullptr;
        }
        for (; c.nextDot < c.dotCount && c.dots[c.nextDot].timeOffset == k; ++c.nextDot) {
            const t_Dot& d = c.dots[c.nextDot];
            // Size is read at the dot's fraction, so a curve on this field shapes the dots along
            // the path, while opacity was read once for the whole picture.
            const double size = std::max(0.0, floatAt(host, DOTT_SIZE, d.fraction));
            PicPasteEx(out, dot, d.x, d.y, d.direction, size, opacity);
            if (xo::breakRequested(host)) return nullptr;
        }
        // Only pictures rendered from the dot input go back to the host here; the generated dot is
        // still needed by later groups.
        if (dotInput && f->myRenderPicFree) f->myRenderPicFree(host, dot);
    }
    c.out = nullptr; // handed to the caller
    return out;
}
