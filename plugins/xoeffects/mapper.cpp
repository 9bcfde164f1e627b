// Mapper: a source picture drawn into the quadrilateral of a shape's first four points over a
// background, by distance ratios or an exact bilinear inverse with soft left and right edges,
// with a mask, seven alpha combinations and twelve blends.
#include <algorithm>
#include <cmath>

#include "carried.h"

namespace {

enum {
    F_BACKGROUND = 0,
    F_SOURCE = 1,
    F_MASK = 2,
    F_SHAPE = 3,
    F_OPACITY = 4,
    F_UNUSED = 5,
    F_EXACT = 6,
    F_CHANNEL = 7,
    F_COMBINE = 8,
    F_BLEND = 9,
    F_ROTATION = 10,
    F_MIRROR_LR = 11,
    F_MIRROR_TB = 12,
    F_ALPHA_OUT = 13,
    F_MASK_FOLLOWS = 14,
};

// Failure texts of a missing shape and of a shape with fewer than four segments (never filled).
const char* const kNoShape = nullptr;
const char* const kFewPoints = nullptr;

// Corners run around the outline. Opposite sides are listed in the same direction, 0-1 with 3-2
// and 1-2 with 0-3, and FindUV_morph depends on this order when it pairs their distances.
const int kSides[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};

// Selector 3, set by MapperInit, has no case of its own and reads alpha through the default, as do
// unknown values.
int channelOf(const _color_t& p, int selector)
{
    switch (selector) {
        case 0:
            return p.r;
        case 1:
            return p.g;
        case 2:
            return p.b;
        case 4:
            return (p.r + p.g + p.b) / 3;
        default:
            return p.a;
    }
}

// Distance to the segment, not to its endless line: for (0, 0) to (10, 0) and the point (13, 4), q
// is cut from 1.3 to 1 and the result is 5. A side of zero length is treated as a point.
double segmentDistance(const float* a, const float* b, double x, double y)
{
    const double ex = double(b[0]) - a[0], ey = double(b[1]) - a[1];
    const double len2 = ex * ex + ey * ey;
    double q = len2 > 0 ? ((x - a[0]) * ex + (y - a[1]) * ey) / len2 : 0.0;
    q = std::clamp(q, 0.0, 1.0);
    const double dx = a[0] + q * ex - x, dy = a[1] + q * ey - y;
    return std::sqrt(dx * dx + dy * dy);
}

// One channel of a blend; sc and dc are the whole source and background pixels (mode 6).
int blendChannel(int mode, int s, int d, const uint8_t* sc, const uint8_t* dc, int c)
{
    // Works on integers from 0 to 255, with divisions dropping the fraction; the caller clamps the
    // result to a byte. Mode 1 with 100 and 128 gives 50, mode 2 with d = 100 and s = 51 gives
    // 131.
    switch (mode) {
        case 1:
            return d * s / 255;
        case 2:
            return d + (255 - d) * s / 255;
        case 3:
            return std::max(d, s);
        case 4:
            return std::min(d, s);
        case 5:
            return std::abs(d - s);
        case 6: {
            // Weighs s by the larger of the background's other two channels and d by the smaller
            // of the source's. With m = 100, n = 50, s = 200 and d = 80 the result is 24000 / 150
            // = 160; two zero weights return 0 instead of dividing by zero.
            const int o1 = (c + 1) % 3, o2 = (c + 2) % 3;
            const int m = std::max(dc[o1], dc[o2]), n = std::min(sc[o1], sc[o2]);
            return m + n < 1 ? 0 : (m * s + n * d) / (m + n);
        }
        case 7:
            // The source value is its own weight: the background moves towards s by s / 255.
            return d + (s - d) * s / 255;
        case 8:
            return d * (255 - s) / 255;
        case 9: {
            // The average is lightened by itself: 100 and 100 average to 100 and end at 160.
            const int h = (d + s) / 2;
            return h + (255 - h) * h / 255;
        }
        case 10:
            // A weighted mean of the larger and the smaller value, with s as the weight of the
            // larger: d = 100 and s = 200 give 45500 / 255 = 178.
            return (std::max(d, s) * s + (255 - s) * std::min(d, s)) / 255;
        case 11: {
            const double sp = s / 255.0, dp = d / 255.0;
            const double p = std::trunc(255 * std::pow(sp, 4 - sp - dp));
            // The exponent turns negative once sp * dp passes 0.5, which lifts q above 255: about
            // 264 for sp = 0.9 and dp = 1. Hence the upper limit on the result.
            const double q = 255 * std::pow(sp, 1 - std::sqrt(2 * sp * dp));
            return std::min(255, int(p + (q - p) * dp));
        }
        default:
            return s;
    }
}

// Where a horizontal line crosses the outline, from leftmost to rightmost. The two positions mean
// nothing while has is false.
struct Cut {
    bool has = false;
    double lo = 0, hi = 0;
};

Cut cutAt(const t_MapperCorners* c, double y)
{
    Cut k;
    // FindCut leaves its outputs untouched when nothing is crossed, so lo and hi then keep their
    // zeros.
    k.has = FindCut(c, y, &k.lo, &k.hi) != 0;
    return k;
}

// Bilinear sample of the four bytes at (S + fx, W + fy); the neighbour past the last column or
// row is the pixel itself.
void sample(const t_XoPic* p, int S, int W, double fx, double fy, double* out)
{
    const int S1 = S + 1 < p->width ? S + 1 : S, W1 = W + 1 < p->height ? W + 1 : W;
    const auto* p00 = reinterpret_cast<const uint8_t*>(&p->pix32[size_t(W) * p->width + S]);
    const auto* p01 = reinterpret_cast<const uint8_t*>(&p->pix32[size_t(W1) * p->width + S]);
    const auto* p10 = reinterpret_cast<const uint8_t*>(&p->pix32[size_t(W) * p->width + S1]);
    const auto* p11 = reinterpret_cast<const uint8_t*>(&p->pix32[size_t(W1) * p->width + S1]);
    // As two lerps: the same weights, and a flat area samples to its own value exactly.
    for (int c = 0; c < 4; ++c) {
        // With fx = 0.25, values 0 and 100 give a top of 25. The results keep the byte order of
        // the pixel: blue, green, red, alpha.
        const double top = p00[c] + fx * (p10[c] - p00[c]), bottom = p01[c] + fx * (p11[c] - p01[c]);
        out[c] = top + fy * (bottom - top);
    }
}

} // namespace

int ProcessMapperDeclare(t_XoHostInfo*) { return 0; }

int MapperInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, F_OPACITY, 0, 0.5, 1.0);
    f->myParamFloatSet(host, F_UNUSED, 0, 0.0, 0.0);
    f->myParamIntSet(host, F_CHANNEL, 0, 3);
    return 1;
}

t_XoPic* MapperRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* background = nullptr;
    const intptr_t in0 = f->myParamInputGet(host, F_BACKGROUND, 0);
    if (!in0)
        background = f->myPicCreate32(int(host->width), int(host->height));
    else if (t_XoPic* p = f->myRenderPic(host, in0, host->time)) {
        // PicMapper writes into its background, so it gets a copy. If the input cannot be
        // rendered, background stays null and the check below ends the call.
        background = f->XoPicCopy(p);
        if (!background) xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    }
    xo::OwnedPic out(host, background);
    const intptr_t in1 = f->myParamInputGet(host, F_SOURCE, 0);
    t_XoPic* source = f->myRenderPic(host, in1, host->time);
    if (!out || !source) return nullptr;
    t_XoPic* mask = nullptr;
    // The mask is optional, but a connected one that fails to render ends the call rather than
    // being ignored.
    if (const intptr_t in2 = f->myParamInputGet(host, F_MASK, 0)) {
        mask = f->myRenderPic(host, in2, host->time);
        if (!mask) return nullptr;
    }
    const double opacity = f->myParamFloatGet(host, F_OPACITY, 0, host->position);
    const int follows = xo::intOf(host, F_MASK_FOLLOWS), alphaOut = xo::intOf(host, F_ALPHA_OUT);
    const int mirrorTB = xo::intOf(host, F_MIRROR_TB), mirrorLR = xo::intOf(host, F_MIRROR_LR);
    const int blend = xo::intOf(host, F_BLEND), rotation = xo::intOf(host, F_ROTATION);
    const int exact = xo::intOf(host, F_EXACT), combine = xo::intOf(host, F_COMBINE);
    const int channel = xo::intOf(host, F_CHANNEL);
    TwGeo* shape = f->myParamGeoGet(host, F_SHAPE, 0);
    if (!PicMapper(host, out.get(), source, mask, shape, 0.0, channel, combine, opacity, exact, rotation, 0, blend,
                   mirrorLR, mirrorTB, alphaOut, follows))
        return nullptr;
    return out.release();
}

// Collects the start points of the first four segments and ignores the rest. An open line of three
// segments has four points but yields three starts, which PicMapper refuses.
extern "C" int MapperCornerCollect(void* corners, double* s, double*, double*, double*)
{
    auto* c = static_cast<t_MapperCorners*>(corners);
    if (c->count <= 3) {
        c->p[c->count][0] = float(s[0]);
        c->p[c->count][1] = float(s[1]);
        ++c->count;
    }
    return 1;
}

// Finds the leftmost and rightmost crossing of the outline with a horizontal line. In a square
// with corners (0, 0), (0, 10), (10, 10) and (10, 0), the line y = 4 meets sides 0-1 and 3-2 and
// gives 0 and 10.
extern "C" int FindCut(const t_MapperCorners* c, double y, double* xmin, double* xmax)
{
    int found = 0;
    for (const auto& side : kSides) {
        const float* a = c->p[side[0]];
        const float* b = c->p[side[1]];
        // A horizontal side divides by zero. The infinity or NaN fails the next test, which is
        // written as a negation for that reason; the ends of the adjoining sides supply the
        // crossing.
        const float t = float((y - a[1]) / (double(b[1]) - a[1]));
        // Both ends count, so a line that passes exactly through a corner still finds it.
        if (!(t >= 0.0f && t <= 1.0f)) continue;
        const double x = a[0] + double(t) * (double(b[0]) - a[0]);
        if (!found) {
            *xmin = *xmax = x;
            found = 1;
        } else {
            *xmin = std::min(*xmin, x);
            *xmax = std::max(*xmax, x);
        }
    }
    return found;
}

// Approximates the position from distances to opposite sides: in a square 10 wide, at x = 2.5, the
// distances 2.5 and 7.5 give u = 0.25. The smallest of the four distances is returned as well; it
// has no sign, so the caller must know whether the point is inside.
extern "C" void FindUV_morph(const t_MapperCorners* c, double x, double y, double* u, double* v, double* distance)
{
    double d[4];
    for (int i = 0; i < 4; ++i) d[i] = segmentDistance(c->p[kSides[i][0]], c->p[kSides[i][1]], x, y);
    const double d01 = d[0], d12 = d[1], d32 = d[2], d03 = d[3];
    *u = 1 - d32 / (d01 + d32);
    *v = 1 - d12 / (d12 + d03);
    *distance = std::min(std::min(d01, d12), std::min(d32, d03));
}

// Solves point = corner 0 + v * E1 + u * E3 + u * v * A. Eliminating u leaves a quadratic in v
// with the coefficients a, b and cc. In a square 10 wide with its corner at the origin, (2.5, 4)
// gives a = 0, b = 100 and cc = -40, so v = 0.4 and u = 0.25.
extern "C" void FindUV_map(const t_MapperCorners* c, double x, double y, double* u, double* v, int)
{
    const double c0x = c->p[0][0], c0y = c->p[0][1];
    const double E1x = c->p[1][0] - c0x, E1y = c->p[1][1] - c0y;
    const double E3x = c->p[3][0] - c0x, E3y = c->p[3][1] - c0y;
    // A is how far the outline departs from a parallelogram. When it is zero, a is zero too and
    // the equation becomes linear.
    const double Ax = c0x - c->p[1][0] + c->p[2][0] - c->p[3][0];
    const double Ay = c0y - c->p[1][1] + c->p[2][1] - c->p[3][1];
    const double Qx = x - c0x, Qy = y - c0y;
    double a = E1y * Ax - E1x * Ay;
    double b = Qx * Ay - Qy * Ax - E1x * E3y + E1y * E3x;
    double cc = Qx * E3y - Qy * E3x;
    // Chooses the axis for the last division: x, unless its divisor would vanish because side 0-3
    // is vertical and Ax is near zero. Negating the coefficients keeps the roots but exchanges r1
    // and r2, and with them which one is tried first.
    const bool normal = std::fabs(Ax) >= 1e-6 || std::fabs(E3x) >= 1e-6;
    if (!normal) a = -a, b = -b, cc = -cc;
    double r;
    const double disc = b * b - 4 * a * cc;
    if (a == 0.0)
        r = -cc / b;
    else if (disc < 0)
        r = 0.5;
    else {
        const double r1 = (std::sqrt(disc) - b) / (2 * a);
        const double r2 = (-b - std::sqrt(disc)) / (2 * a);
        // Distance of a root from the range 0 to 1. If neither root lies inside, the closer one is
        // taken: of -0.2 and 1.1 it is 1.1. The caller clamps the position to the source's edge.
        auto outside = [](double t) { return t < 0 ? -t : t > 1 ? t - 1 : 0.0; };
        if (r1 >= 0 && r1 <= 1)
            r = r1;
        else if (r2 >= 0 && r2 <= 1)
            r = r2;
        else
            r = outside(r2) < outside(r1) ? r2 : r1;
    }
    *v = r;
    *u = normal ? (Qx - E1x * r) / (E3x + Ax * r) : (Qy - E1y * r) / (E3y + Ay * r);
}

// Draws src into bg in place and returns bg itself, or null on failure, when bg may already be
// partly changed. Corners are collected and reordered, a fixed mask is parked in bg's alpha, then
// each row gets a span from FindCut and each pixel in it a source position, a coverage, an alpha
// and a blend.
extern "C" t_XoPic* PicMapper(t_XoHostInfo* host, t_XoPic* bg, t_XoPic* src, t_XoPic* mask, TwGeo* shape, double,
                              int channel, int combine, double opacity, int exact, int rotation, int, int blend,
                              int mirrorLR, int mirrorTB, int alphaOut, int follows)
{
    XoHostFunctions* f = xo::fn(host);
    if (!shape) {
        xo::fail(host, kNoShape);
        return nullptr;
    }
    t_MapperCorners c{};
    if (f->myGeoCurvesGet(host, shape, host->time, 0, &c, &MapperCornerCollect) != 1 || c.count < 4) {
        xo::fail(host, kFewPoints);
        return nullptr;
    }
    auto swap = [&c](int i, int j) {
        std::swap(c.p[i][0], c.p[j][0]);
        std::swap(c.p[i][1], c.p[j][1]);
    };
    // Exchanging corners flips the picture while the outline stays where it is.
    if (mirrorTB) swap(0, 1), swap(2, 3);
    if (mirrorLR) swap(0, 3), swap(1, 2);
    // Values outside 0 to 3, negative ones included, mean no rotation.
    const unsigned turns = unsigned(rotation) <= 3 ? unsigned(rotation) : 0;
    // The three swaps move corners 0, 1, 2, 3 to the order 1, 2, 3, 0, a quarter turn of the
    // picture. Mirroring has to come first: the two operations do not commute.
    for (unsigned k = 0; k < turns; ++k) swap(0, 1), swap(1, 2), swap(2, 3);
    // Weights stay on the 0 to 4096 scale whatever the opacity field holds.
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;

    const int bw = bg->width, bh = bg->height;
    for (int i = 0; i < bw * bh; ++i) bg->pix32[i].a = 0;
    // A mask that stays put in the frame is stored in bg's alpha and read back when the pixel is
    // drawn. That works because a pixel is visited once and its alpha is overwritten last.
    // Combination 6 uses no mask value and skips this.
    const bool stamped = mask && !follows && combine != 6;
    if (stamped) {
        const int x0 = std::max<int>(bg->x, mask->x), x1 = std::min(bg->x + bw, mask->x + mask->width);
        const int y0 = std::max<int>(bg->y, mask->y), y1 = std::min(bg->y + bh, mask->y + mask->height);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                bg->pix32[size_t(y - bg->y) * bw + (x - bg->x)].a =
                    uint8_t(channelOf(mask->pix32[size_t(y - mask->y) * mask->width + (x - mask->x)], channel));
    }
    const int sw = src->width, sh = src->height;
    if (sw <= 0 || sh <= 0) return bg;

    // A row needs the crossings at its upper and lower line, and the lower one serves as the next
    // row's upper one. The hand-over sits in the loop header so that the continue statements below
    // cannot skip it.
    Cut top = cutAt(&c, bg->y), bottom;
    for (int r = 0; r < bh; ++r, top = bottom) {
        const double Y = bg->y + r;
        bottom = cutAt(&c, Y + 1);
        double O, N, M, V;
        if (top.has && bottom.has) {
            // O to N is the span touched anywhere in the row, M to V the part between the slanted
            // edges. A left side running from 10 to 13 within the row gives O = 10 and M = 13.
            O = std::min(top.lo, bottom.lo), N = std::max(top.hi, bottom.hi);
            M = std::max(top.lo, bottom.lo), V = std::min(top.hi, bottom.hi);
        } else if (bottom.has || top.has) {
            // The outline begins or ends within this row. The missing line is extrapolated from
            // the next one beyond: crossings at 20 and, one line further, 18 put M at 22.
            const Cut& k = bottom.has ? bottom : top;
            Cut far = cutAt(&c, bottom.has ? Y + 2 : Y - 1);
            // Without a crossing on the extrapolation line the inner span is the line's own.
            if (!far.has) far = k;
            O = k.lo, N = k.hi, M = 2 * k.lo - far.lo, V = 2 * k.hi - far.hi;
        } else {
            // Neither line is crossed, but coverage reaches half a pixel outside the outline, so a
            // row just above or below it borrows the span of the neighbouring line. Corner 0
            // decides on which side to look.
            const Cut k = cutAt(&c, Y > c.p[0][1] ? Y - 1 : Y + 2);
            if (!k.has) continue;
            O = M = k.lo, N = V = k.hi;
        }
        if (!std::isfinite(O) || !std::isfinite(N)) continue;
        const Cut mid = cutAt(&c, Y + 0.5);
        // Widens the span for the soft border and limits it before the conversion to int. O = 10.2
        // and N = 20.3 give columns 9 to 20, with the upper limit exclusive.
        const int from = std::max<int>(int(std::max(std::trunc(O - 0.5), -65536.0)), bg->x);
        const int to = std::min<int>(int(std::min(std::trunc(N + 1.01), 65536.0)), bg->x + bw);
        for (int i = from; i < to; ++i) {
            const double cx = i + 0.5, cy = Y + 0.5;
            double u, v, w, cover;
            // Needed in exact mode as well, for the distance w; u and v are then replaced by
            // FindUV_map.
            FindUV_morph(&c, cx, cy, &u, &v, &w);
            const bool inside = mid.has && mid.lo <= cx && cx <= mid.hi;
            // Coverage runs across one pixel centred on the outline: at a distance of 0.2 it is
            // 0.7 inside and 0.3 outside. Exact mode takes 1 inside and leaves the left and right
            // edges to the area factors further down.
            if (!exact)
                cover = inside ? (w >= 0.5 ? 1.0 : w + 0.5) : (w < 0.5 ? 0.5 - w : 0.0);
            else {
                cover = inside ? 1.0 : (w < 0.5 ? 0.5 - w : 0.0);
                FindUV_map(&c, cx, cy, &u, &v, mid.has);
            }
            // A degenerate quadrilateral gives no position: sample the source's first pixel.
            if (!std::isfinite(u)) u = 0;
            if (!std::isfinite(v)) v = 0;
            // Positions within rounding noise of a pixel are on it.
            auto snap = [](double x) { return std::fabs(x - std::round(x)) < 1e-9 ? std::round(x) : x; };
            // Scaled by the last index, so u = 1 lands on the last column. The clamp also keeps S
            // and W valid for sample(), which does not check them.
            const double U = std::clamp(snap(u * (sw - 1)), 0.0, double(sw - 1));
            const double Vv = std::clamp(snap(v * (sh - 1)), 0.0, double(sh - 1));
            const int S = int(U), W = int(Vv);
            const double fx = U - S, fy = Vv - W;
            double px[4];
            sample(src, S, W, fx, fy, px);
            const int sB = int(px[0]), sG = int(px[1]), sR = int(px[2]);
            int a;
            if (combine == 6)
                a = 255;
            else
                switch (channel) {
                    case 0:
                        a = sR;
                        break;
                    case 1:
                        a = sG;
                        break;
                    case 2:
                        a = sB;
                        break;
                    case 4:
                        a = (sR + sG + sB) / 3;
                        break;
                    default:
                        a = int(px[3]);
                }
            _color_t& d = bg->pix32[size_t(r) * bw + (i - bg->x)];
            int m = 255;
            if (mask && !follows)
                m = d.a;
            else if (mask) {
                // Here the mask moves with the source: the source pixel is converted to frame
                // coordinates and then to the mask's own. A source at x = 10, a mask at 0 and S =
                // 5 read mask column 15.
                const int mx = S + src->x - mask->x, my = W + src->y - mask->y;
                if (mx < 0 || my < 0 || mx >= mask->width || my >= mask->height)
                    a = 0, m = 0;
                else {
                    double mp[4];
                    sample(mask, mx, my, fx, fy, mp);
                    switch (channel) {
                        case 1:
                            m = int(mp[1]);
                            break;
                        case 2:
                            m = int(mp[0]);
                            break;
                        case 4:
                            m = int((mp[0] + mp[1] + mp[2]) / 3.0);
                            break;
                        default:
                            m = int(mp[2]);
                    }
                }
            }
            if (exact) {
                const double x = i;
                // A factor from a span of no width (or extrapolated past the row) keeps the
                // alpha within 0 to a.
                auto soften = [&a](double f) { a = std::isfinite(f) ? int(a * std::clamp(f, 0.0, 1.0)) : a; };
                // The left edge runs from O to M across the row, and the four cases give the area
                // of the pixel to its right. With O = 10.5 and M = 12.5, columns 10, 11 and 12 get
                // 0.0625, 0.5 and 0.9375. The last case has both ends in one pixel: 10.2 and 10.6
                // leave 0.6.
                if (x < M) {
                    if (O < x && M < x + 1)
                        soften(1 - (M - x) * (M - x) / (2 * (M - O)));
                    else if (O < x)
                        soften(((x + 0.5) - O) / (M - O));
                    else if (M > x + 1)
                        soften((x + 1 - O) * (x + 1 - O) / (2 * (M - O)));
                    else
                        soften((x + 1) - (O + M) / 2);
                }
                // The mirror image for the right edge between V and N: 10.5 and 12.5 give 0.9375,
                // 0.5 and 0.0625. A narrow shape can have both edges in one pixel, and the two
                // factors then multiply.
                if (V < x + 1) {
                    if (x + 1 < N && V < x)
                        soften(1 - ((x + 0.5) - V) / (N - V));
                    else if (x + 1 < N)
                        soften(1 - (x + 1 - V) * (x + 1 - V) / (2 * (N - V)));
                    else if (V < x)
                        soften((N - x) * (N - x) / (2 * (N - V)));
                    else
                        soften((V + N) / 2 - x);
                }
            }
            // m is the mask value and a the source's. Without a mask, 0, 1, 3, 4 and 5 leave a as
            // it is. Combination 5 multiplies: 200 and 128 give 100.
            switch (combine) {
                case 0:
                case 1:
                    if (mask) a = m;
                    break;
                case 2:
                    a = mask ? 255 - m : 255 - a;
                    break;
                case 3:
                    if (mask) a = std::max(a, m);
                    break;
                case 4:
                    if (mask) a = std::min(a, m);
                    break;
                case 5:
                    if (mask) a = a * m / 255;
                    break;
                case 6:
                    a = 255;
                    break;
                default:
                    break;
            }
            // The weight in 4096ths: a = 128 with half coverage and full opacity gives 1028.
            // Clamping keeps 4096 - k from going negative.
            const int k = std::clamp(int((a * 4096.0) * cover * opacity / 255.0), 0, 4096);
            auto* dp = reinterpret_cast<uint8_t*>(&d);
            const uint8_t sp[4] = {uint8_t(sB), uint8_t(sG), uint8_t(sR), 0};
            // Results wait here until the three channels are done, because blend 6 reads the other
            // channels of the background pixel and must see them unchanged.
            uint8_t res[3];
            for (int ch = 0; ch < 3; ++ch) {
                const int value = std::clamp(blendChannel(blend, sp[ch], dp[ch], sp, dp, ch), 0, 255);
                // 0xff000 is 255 * 4096, so the shifted value cannot exceed 255.
                res[ch] = uint8_t(std::min(dp[ch] * (4096 - k) + k * value, 0xff000) >> 12);
            }
            dp[0] = res[0], dp[1] = res[1], dp[2] = res[2];
            // With alphaOut the stored alpha includes the opacity: k = 2048 gives 127. Otherwise
            // it is the combined alpha times coverage, without the opacity.
            d.a = alphaOut ? uint8_t((k * 255) >> 12) : uint8_t(int(a * cover));
        }
        // Asked once per row; the null result makes MapperRenderVideo return null too.
        if (xo::breakRequested(host)) {
            xo::fail(host, nullptr);
            return nullptr;
        }
    }
    return bg;
}
