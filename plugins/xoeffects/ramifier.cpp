// Ramifier: a tree of soft, tapering branches grown into a frame container. Trunks leave a root
// point; every branch ends in a node from which new branches fan out level after level until
// the growth is used up; branches wiggle by midpoint displacement with twelve fixed random
// values and shade from a root colour to a tip colour. The frame ends premultiplied.
#include <algorithm>
#include <cmath>

#include "carried.h"
#include "xorand.h"

// Field-id cells (-1 until a declaration fills them).
int RAMI_ORIGIN = -1, RAMI_ROOT_COLOUR = -1, RAMI_TIP_COLOUR = -1, RAMI_ANGLE = -1, RAMI_MODE = -1, RAMI_COUNT = -1,
    RAMI_SPREAD = -1, RAMI_TRUNKS = -1, RAMI_WIGGLE = -1, RAMI_TIP = -1, RAMI_ROOT = -1, RAMI_LENGTH = -1,
    RAMI_GROWTH = -1;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxTrunks = 1024;
constexpr int kMaxCount = 16;          // branches per node
constexpr long kMaxBranches = 1 << 20; // per render: the work grows as count ^ levels
constexpr int kMaxSplits = 24;         // halvings of one branch

// Branches drawn by the current render of this thread (bounded by kMaxBranches).
// Initial-exec TLS (from the loader's static reserve): the leak checker misreads the TLS blocks
// that the loader allocates for a library opened later, and crashes scanning them.
[[gnu::tls_model("initial-exec")]] thread_local long t_branches = 0;

// Reads the random values as a ring, so callers may add offsets freely: with 12 values, index 14
// reads entry 2 and -1 reads entry 11. A count below 1 is taken as 1, so at least one value must
// exist.
float r(const t_BranchRandom* c, int i)
{
    const int n = c->count > 0 ? c->count : 1;
    return c->values[((i % n) + n) % n];
}

// q = 0 gives a and q = 1 gives b; the alpha of the result is 0, since paint() works out coverage
// itself.
_color_t mixColour(_color_t a, _color_t b, double q)
{
    auto m = [q](int x, int y) { return uint8_t(std::clamp(int(x + (y - x) * q), 0, 255)); };
    return {m(a.b, b.b), m(a.g, b.g), m(a.r, b.r), 0};
}

// Paints one short piece with round ends: a pixel's alpha falls with the squared distance to the
// segment, from peak on the line to 0 at distance w. Only p0's thickness counts here; the taper
// comes from drawBranch cutting a branch into pieces that get thinner.
void paint(TwVideoOne* f, const t_BranchPoint* p0, const t_BranchPoint* p1, float v, _color_t c0, _color_t c1)
{
    const float dx = p1->x - p0->x, dy = p1->y - p0->y, L2 = dx * dx + dy * dy;
    float w = p0->thickness;
    int peak = 255;
    // Very thin pieces keep a width of 1.5 and become fainter instead, so they do not break up
    // between pixels. A thickness of 0.75 is drawn 1.5 wide with a peak of 127.
    if (w < 1.5f) {
        peak = int(255 * w / 1.5f);
        w = 1.5f;
    }
    // Must come before the division by v and the conversions to int below, which need finite
    // numbers and a positive aspect.
    if (peak <= 0 || !std::isfinite(L2) || !std::isfinite(w) || !(v > 0)) return;
    const float tx0 = std::trunc(p0->x), tx1 = std::trunc(p1->x), ty0 = std::trunc(p0->y), ty1 = std::trunc(p1->y);
    const float X0 = std::min(tx0, tx1), Y0 = std::min(ty0, ty1);
    const float X1 = p0->x > tx1 ? std::trunc(p0->x + 0.9999f) : tx1;
    const float Y1 = p0->y > ty1 ? std::trunc(p0->y + 0.9999f) : ty1;
    const float e = std::trunc(w / v + 0.99f);
    const int W = int(f->width), H = int(f->height);
    // Clamps while still in float, so an end far outside the frame neither overflows int nor
    // leaves the buffer.
    auto lim = [](float q, int hi) { return int(std::clamp(q, 0.0f, float(hi))); };
    const int c0x = lim(std::trunc(X0 - w), W), c1x = lim(std::trunc(X1 + w), W);
    const int r0 = lim(Y0 - e, H), r1 = lim(Y1 + e, H);
    const float w2 = w * w;
    for (int y = r0; y < r1; ++y) {
        uint8_t* row = f->planeBuffer + size_t(y) * f->planeBytesPerLine;
        for (int x = c0x; x < c1x; ++x) {
            float nx = p0->x, ny = p0->y;
            _color_t c = c0;
            // Position of the closest point along the segment, 0 at p0 and 1 at p1. A segment
            // without length is treated as a dot at p0.
            const float t = L2 > 0 ? ((x - p0->x) * dx + (y - p0->y) * dy) / L2 : 0.0f;
            if (t >= 1)
                nx = p1->x, ny = p1->y, c = c1;
            else if (t > 0) {
                nx = p0->x + t * dx, ny = p0->y + t * dy;
                c = {uint8_t(c0.b + (c1.b - c0.b) * t), uint8_t(c0.g + (c1.g - c0.g) * t),
                     uint8_t(c0.r + (c1.r - c0.r) * t), 0};
            }
            const float ex = (nx - x) * v, ey = ny - y, d2 = ex * ex + ey * ey;
            int a;
            if (d2 <= 0)
                a = peak;
            else if (d2 < w2)
                a = int(peak * (w2 - d2) / w2);
            else
                continue;
            if (a <= 0) continue;
            uint8_t* p = row + 4 * x;
            const int A = p[3];
            const int cc[3] = {c.b, c.g, c.r};
            // The new colour's share grows with its alpha against what is there: an untouched
            // pixel (A = 0) takes it fully, equal alphas mix half and half. The sum A + a cannot
            // be 0, as a is positive here.
            for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] + (cc[k] - p[k]) * a / (A + a));
            // Taking the maximum instead of adding keeps joints, where neighbouring pieces
            // overlap, from showing as brighter spots.
            p[3] = uint8_t(std::max(A, a));
        }
    }
}

// Halves the branch until a piece is at most 3 pixels long or the split depth is reached, then
// paints the piece. level is the fraction of the branch to draw, counted from p0, which lets a
// branch grow out gradually.
void drawBranch(TwVideoOne* f, const t_BranchPoint* p0, const t_BranchPoint* p1, float level, float wiggle, float v,
                const t_BranchRandom* cursor, _color_t c0, _color_t c1, int depth)
{
    const float dx = p1->x - p0->x, dy = p1->y - p0->y;
    // Wiggles past about 3.5 lengthen the halves: the split depth ends the drawing there.
    if (dx * dx + dy * dy > 9 && depth < kMaxSplits) {
        const int idx = cursor->index;
        // Shifts the midpoint sideways by a random share of the branch's length. For a vertical
        // branch of 100 pixels, wiggle 1 and a random value of 0.9, the shift is 0.4 * 100 * 0.5 =
        // 20 pixels; with wiggle 0 the branch is straight.
        t_BranchPoint m{p0->x + dx / 2 + (r(cursor, idx) - 0.5f) * wiggle * dy * 0.5f,
                        p0->y + dy / 2 + (r(cursor, idx + 1) - 0.5f) * wiggle * dx * 0.5f,
                        (p0->thickness + p1->thickness) / 2};
        const _color_t cm{uint8_t((c0.b + c1.b) / 2), uint8_t((c0.g + c1.g) / 2), uint8_t((c0.r + c1.r) / 2), 0};
        const t_BranchRandom first{cursor->count, cursor->values, idx + 2};
        // A level of 0.75 draws the first half fully and the second half to 0.5; up to 0.5 the
        // second half is left out. Wiggle is halved as the pieces get shorter, and the two halves
        // start at different random values so they do not bend alike.
        drawBranch(f, p0, &m, std::min(2 * level, 1.0f), wiggle / 2, v, &first, c0, cm, depth + 1);
        if (level > 0.5f) {
            const t_BranchRandom second{cursor->count, cursor->values, idx + 3};
            drawBranch(f, &m, p1, (level - 0.5f) * 2, wiggle / 2, v, &second, cm, c1, depth + 1);
        }
        return;
    }
    paint(f, p0, p1, v, c0, c1);
}

} // namespace

int ProcessRamifierDeclare(t_XoHostInfo*) { return 0; }

int RamifierInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, RAMI_GROWTH, 0, 0.0, 0.5);
    f->myParamFloatSet(host, RAMI_LENGTH, 0, 0.0, 0.25);
    f->myParamFloatSet(host, RAMI_ROOT, 0, 0.0, 0.2);
    f->myParamFloatSet(host, RAMI_TIP, 0, 0.0, 0.1);
    f->myParamFloatSet(host, RAMI_WIGGLE, 0, 0.0, 0.0);
    f->myParamIntSet(host, RAMI_TRUNKS, 0, 1);
    f->myParamFloatSet(host, RAMI_SPREAD, 0, 0.0, 0.25);
    f->myParamIntSet(host, RAMI_COUNT, 0, 2);
    f->myParamIntSet(host, RAMI_MODE, 0, 0);
    f->myParamFloatSet(host, RAMI_ANGLE, 0, 0.0, 0.125);
    _color_t root{0, 255, 0, 0}, tip{240, 255, 240, 0};
    f->myParamColorRGBSet(host, RAMI_ROOT_COLOUR, 0, &root, 0.0);
    f->myParamColorRGBSet(host, RAMI_TIP_COLOUR, 0, &tip, 0.0);
    return 1;
}

// Sets the frame description to the layout and field mode that the drawing code expects. Returns 1
// if it already matched and 0 if something was changed.
int RamifierProbeVideoUMP(t_XoHostInfo*, TwVideoOne* frame)
{
    int same = 1;
    if (frame->layoutId != TW_LAYOUT_BGRA) frame->layoutId = TW_LAYOUT_BGRA, same = 0;
    if (frame->fields != 0) frame->fields = 0, same = 0;
    return same;
}

void RamifierDrawBranch(TwVideoOne* frame, const t_BranchPoint* p0, const t_BranchPoint* p1, float level, float wiggle,
                        float v, const t_BranchRandom* cursor, _color_t c0, _color_t c1)
{
    drawBranch(frame, p0, p1, level, wiggle, v, cursor, c0, c1, 0);
}

// Draws the fan of branches leaving node P and calls itself for the node at the end of each. G is
// the growth left in levels, a the direction of the branch that led here, beta the width of the
// fan. Returns 0 only after a break request; reaching the branch limit ends the growth but counts
// as success.
int RamifierGrow(t_XoHostInfo* host, TwVideoOne* frame, const t_BranchPoint* P, float G, float L, float a, float beta,
                 float T, float wiggle, const t_BranchRandom* cursor, int count, int mode, int side, _color_t cs,
                 _color_t ct)
{
    count = std::min(count, kMaxCount);
    const int idx = cursor->index;
    int cnt = count, children = count;
    // In mode 1 each level has one branch fewer, so the tree ends by itself at 0. Mode 2 adds one
    // per level up to 8. Mode 3 draws a random number from 1 to count: count 4 and a random value
    // of 0.9 give 3.
    if (mode == 1)
        children = count - 1;
    else if (mode == 2)
        children = count <= 7 ? count + 1 : count;
    else if (mode == 3)
        cnt = std::min(count, int((count - 1) * r(cursor, idx + 5) + 0.25f) + 1);
    if (cnt <= 0) return 1;
    if (xo::breakRequested(host)) return 0;
    // One step's share of the way to the tip values. Because G drops by 1 per level, the shares
    // 1/4, 1/3, 1/2 and 1 make an even taper: 40 down to 0 runs 30, 20, 10, 0.
    const float q = G > 1 ? 1 / G : G;
    const float v = float(host->pixelAspect);
    for (int i = 0; i < cnt; ++i) {
        if (mode == 4 && r(cursor, i + idx) < 0.45f) continue;
        if (t_branches >= kMaxBranches) return 1;
        // A single branch counts as the last of its fan.
        const float frac = cnt > 1 ? float(i) / float(cnt - 1) : 1.0f;
        // Spreads the fan evenly around the incoming direction: three branches with beta at 90
        // degrees leave at -45, 0 and +45.
        float theta = a + (frac - 0.5f) * beta;
        if (cnt == 1 && mode == 3) theta = r(cursor, idx + 1 + 2 * i) <= 0.5f ? a - 0.5f * beta : a + 0.5f * beta;
        // In mode 5 a branch that turned to one side keeps fanning to that side, with the last one
        // going straight on. When side is 0, the even fan above stays in use.
        if (mode == 5 && side > 0) theta = a + (1 - frac) * beta;
        if (mode == 5 && side < 0) theta = a - (1 - frac) * beta;
        if (mode == 6) theta = a + (1 - frac) * beta;
        // Angle 0 points towards growing y, hence the sine for x and the cosine for y.
        const t_BranchPoint E{P->x + L * std::sin(theta), P->y + L * std::cos(theta),
                              P->thickness + (T - P->thickness) * q};
        const _color_t ce = mixColour(cs, ct, q);
        ++t_branches;
        RamifierDrawBranch(frame, P, &E, std::min(G, 1.0f), wiggle, v, cursor, cs, ce);
        if (G > 1) {
            // Each child starts further along the random ring by a step that depends on its place
            // in the fan, so siblings can grow differently. The maximum guards the modulo against
            // a count of 0.
            const t_BranchRandom child{cursor->count, cursor->values,
                                       (idx + int(1 + 3 * r(cursor, i + idx))) % std::max(cursor->count, 1)};
            // Only the sign matters to the child. Turns under a thousandth of a radian truncate to
            // 0 and count as straight; the clamp keeps the conversion to int defined.
            const double turn = std::clamp((double(theta) - a) * 1000, -2e9, 2e9);
            if (!RamifierGrow(host, frame, &E, G - 1, L, theta, mode == 6 ? -beta : beta, T, wiggle, &child, children,
                              mode, int(turn), ce, ct))
                return 0;
        }
    }
    return 1;
}

long RamifierBranchesDrawn() { return t_branches; }

// Renders one frame: clears it, grows the trunks and all that follows from them, then
// premultiplies. A break request returns 0 before the premultiplying, so such a frame is not
// finished.
int RamifierMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame)
{
    XoHostFunctions* f = xo::fn(host);
    const double p = host->position;
    auto fl = [&](int id) { return float(f->myParamFloatGet(host, id, 0, p)); };
    const float growth = fl(RAMI_GROWTH), root = fl(RAMI_ROOT), tip = fl(RAMI_TIP), length = fl(RAMI_LENGTH);
    const float wiggle = fl(RAMI_WIGGLE), spread = fl(RAMI_SPREAD), angle = fl(RAMI_ANGLE);
    // A negative trunk count grows no tree.
    const int trunks = std::clamp(xo::intOf(host, RAMI_TRUNKS), 0, kMaxTrunks);
    const int count = xo::intOf(host, RAMI_COUNT), mode = xo::intOf(host, RAMI_MODE);
    _color_t rootColour{0, 0, 0, 0}, tipColour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, RAMI_ROOT_COLOUR, 0, &rootColour, p);
    f->myParamColorRGBGet(host, RAMI_TIP_COLOUR, 0, &tipColour, p);
    const int W = int(frame->width), H = int(frame->height);
    float rx = float(W / 2), ry = float(H / 4);
    // An origin object overrides the default root point with the centre of its bounding box. The
    // box starts out as the whole frame.
    if (TwGeo* origin = f->myParamGeoGet(host, RAMI_ORIGIN, 0)) {
        double box[4] = {0, 0, double(W), double(H)};
        f->myParamGeoHull(host, origin, box, host->time);
        rx = float((box[0] + box[2]) / 2), ry = float((box[1] + box[3]) / 2);
    }
    // Cleared row by row because a line may be longer than W * 4 bytes. The clearing is needed
    // since paint() blends with the alpha it finds.
    for (int y = 0; y < H; ++y)
        std::fill_n(frame->planeBuffer + size_t(y) * frame->planeBytesPerLine, size_t(W) * 4, 0);
    // The fixed seed gives the same twelve values in each frame, so the tree keeps its shape while
    // parameters are animated.
    xo::Rand rng(1);
    float values[12];
    for (float& v : values) v = float(rng.next() * (1.0 / 2147483648.0));
    // A quarter of the diagonal serves as the unit for lengths and widths, so the tree scales with
    // the frame. At 1600 by 1200 it is 500, and the default length of 0.25 gives branches of 125
    // pixels.
    const float S = float(std::sqrt(double(W) * W + double(H) * H) * 0.25);
    const t_BranchPoint P{rx, ry, root * S / 8};
    // The growth parameter covers 8 levels per unit, so the default 0.5 gives a trunk and three
    // further levels. The cap of 64 bounds the recursion depth.
    const float T = tip * S / 8, G = std::min(8 * growth, 64.0f), L = length * S;
    const float q = G > 1 ? 1 / G : G;
    const float v = float(host->pixelAspect);
    // The counter outlives a render on the same thread; without this reset the next frame would
    // start with part of its branch limit used up.
    t_branches = 0;
    for (int k = 0; k < trunks; ++k) {
        // Several trunks share the spread evenly: three with a spread of 0.25 leave at -45, 0 and
        // +45 degrees. A single trunk goes straight and avoids the division by zero.
        const float a = trunks > 1 ? float((double(k) / (trunks - 1) - 0.5) * spread * kTwoPi) : 0.0f;
        const t_BranchPoint E{P.x + L * std::sin(a), P.y + L * std::cos(a), P.thickness + (T - P.thickness) * q};
        const _color_t ce = mixColour(rootColour, tipColour, q);
        const t_BranchRandom trunk{12, values, k};
        ++t_branches;
        RamifierDrawBranch(frame, &P, &E, std::min(G, 1.0f), wiggle, v, &trunk, rootColour, ce);
        if (G > 1) {
            const t_BranchRandom next{12, values, (1 + 4 * k) % 12};
            if (!RamifierGrow(host, frame, &E, G - 1, L, a, float(angle * kTwoPi), T, wiggle, &next, count, mode, 0, ce,
                              tipColour))
                return 0;
        }
    }
    // Has to come last, as paint() mixes colours that are not premultiplied. A channel of 200 at
    // alpha 128 becomes 100.
    for (int y = 0; y < H; ++y) {
        uint8_t* row = frame->planeBuffer + size_t(y) * frame->planeBytesPerLine;
        for (int x = 0; x < W; ++x) {
            uint8_t* px = row + 4 * x;
            for (int c = 0; c < 3; ++c) px[c] = uint8_t(px[c] * px[3] / 255);
        }
    }
    return 1;
}
