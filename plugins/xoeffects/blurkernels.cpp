// Tent blurs (vertical pass then horizontal, windows cut at the borders and divided by the
// weights inside) and the soft alpha shrink.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "kernels.h"
#include "xoeffects.h"

// Supplies the blur and matte-shrinking kernels that the effects call. blurWeights fills the tent
// table, blurPasses applies it one output row at a time, and blurInto checks the input, allocates
// and frees around that for the two public blurs. These return a new picture owned by the caller,
// or null on failure. AlphaShrink instead changes the alpha in place, by inverting it, spreading
// it with a cone and mapping it back. Weight tables passed to blurWeights need room for 101
// entries.
int xofill::blurWeights(double radius, int* w)
{
    int r = int(radius);
    if (radius > r) ++r;
    r = std::clamp(r, 0, 100);
    // Radius 0 becomes a single full weight, which leaves pixels unchanged and avoids the division
    // below.
    if (r == 0) {
        w[0] = 256;
        return 0;
    }
    // Radius 2.5 gives r = 3 and weights 256, 153, 51, 0.
    for (int d = 0; d <= r; ++d) w[d] = d > radius ? 0 : int(256.0 - 256.0 * d / radius);
    return r;
}

namespace {

// v / d truncated, for 0 <= v < 2^24 and d <= 256 * 201 given inv = 1 / d: the half added keeps
// exact multiples clear of rounding, and stays more than 1e-5 below the next quotient.
inline int quotient(int v, double inv) { return int((v + 0.5) * inv); }

// Blurs `channels` bytes per pixel starting at byte `first` of src into the same bytes of dst.
template <int Channels>
bool blurPasses(t_XoHostInfo* host, const t_XoPic* src, t_XoPic* dst, int first, double radius, std::vector<int>& row)
{
    int w[101];
    const int r = xofill::blurWeights(radius, w);
    const int W = src->width, H = src->height;
    std::vector<int> acc(size_t(std::max(W, 1)) * Channels);
    const auto* s = reinterpret_cast<const uint8_t*>(src->pix32);
    auto* d = reinterpret_cast<uint8_t*>(dst->pix32);
    // Each output row gets its own vertical pass from src, so row needs to hold just one line. It
    // also means dst must be a separate picture, as later rows still read earlier ones.
    for (int t = 0; t < H; ++t) {
        const int j0 = std::max(0, t - r), j1 = std::min(H - 1, t + r);
        int vsum = 0;
        for (int j = j0; j <= j1; ++j) vsum += w[std::abs(j - t)];
        std::fill(row.begin(), row.end(), 0);
        for (int j = j0; j <= j1; ++j) {
            const int wt = w[std::abs(j - t)];
            if (!wt) continue;
            const uint8_t* line = s + size_t(j) * size_t(W) * 4 + first;
            int* acc = row.data();
            for (int c = 0; c < W; ++c)
                for (int k = 0; k < Channels; ++k) acc[c * Channels + k] += wt * line[c * 4 + k];
        }
        {
            const double inv = 1.0 / vsum;
            for (int& v : row) v = quotient(v, inv);
        }
        uint8_t* out = d + size_t(t) * size_t(W) * 4 + first;
        // Inside the borders every window is whole: one divisor, taps summed along the row.
        const int inner0 = std::min(r, W), inner1 = std::max(inner0, W - r);
        int hsum = 0;
        for (int k = -r; k <= r; ++k) hsum += w[std::abs(k)];
        std::fill(acc.begin(), acc.end(), 0);
        // Adds one tap at a time to the whole inner stretch. When that stretch exists, inner0
        // equals r, so inner0 + k stays inside the row; the extra condition skips rows too narrow
        // for a full window.
        for (int k = -r; k <= r && inner1 > inner0; ++k) {
            const int wt = w[std::abs(k)];
            if (!wt) continue;
            const int* src = row.data() + size_t(inner0 + k) * Channels;
            int* a = acc.data();
            const int n = (inner1 - inner0) * Channels;
            for (int i = 0; i < n; ++i) a[i] += wt * src[i];
        }
        const double inv = 1.0 / hsum;
        for (int c = inner0; c < inner1; ++c)
            for (int ch = 0; ch < Channels; ++ch)
                out[c * 4 + ch] = uint8_t(quotient(acc[size_t(c - inner0) * Channels + ch], inv));
        for (int c = 0; c < W; ++c) {
            // Jumps over the columns already done. With W = 10 and r = 3 only 0 to 2 and 7 to 9
            // remain; without an inner stretch every column is handled here.
            if (c == inner0) c = inner1;
            if (c >= W) break;
            const int k0 = std::max(0, c - r), k1 = std::min(W - 1, c + r);
            int sum[Channels] = {}, ws = 0;
            for (int k = k0; k <= k1; ++k) {
                const int wt = w[std::abs(k - c)];
                ws += wt;
                for (int ch = 0; ch < Channels; ++ch) sum[ch] += wt * row[size_t(k) * Channels + ch];
            }
            // The centre tap of 256 lies in every cut window, so ws cannot be zero.
            for (int ch = 0; ch < Channels; ++ch) out[c * 4 + ch] = uint8_t(sum[ch] / ws);
        }
        if (xo::breakRequested(host)) return false;
    }
    return true;
}

t_XoPic* blurInto(t_XoHostInfo* host, t_XoPic* pic, double radius, bool all)
{
    XoHostFunctions* f = xo::fn(host);
    if (!pic || !pic->pix32 || pic->width < 0 || pic->height < 0)
        return xo::fail(host, "Illegal parameter(s)"), nullptr;
    std::vector<int> row;
    try {
        // One line of working values, four per pixel or one; this must match the channel count
        // chosen for blurPasses.
        row.assign(size_t(std::max<int>(pic->width, 1)) * (all ? 4 : 1), 0);
    } catch (const std::bad_alloc&) {
        return xo::fail(host, "Filler: Memory allocation error"), nullptr;
    }
    t_XoPic* out = f->myPicCreate32(pic->width, pic->height);
    if (!out || !out->pix32) {
        if (out) f->XoPicDelete(out);
        return xo::fail(host, "Filler: Memory allocation error"), nullptr;
    }
    out->x = pic->x;
    out->y = pic->y;
    const size_t n = size_t(pic->width) * size_t(pic->height);
    // The alpha-only pass writes just byte 3, so the colours have to be copied first.
    if (!all) std::memcpy(out->pix32, pic->pix32, n * 4);
    const bool done =
        all ? blurPasses<4>(host, pic, out, 0, radius, row) : blurPasses<1>(host, pic, out, 3, radius, row);
    if (!done) {
        f->XoPicDelete(out);
        return nullptr;
    }
    return out;
}

} // namespace

extern "C" {

t_XoPic* FillBlurImage(t_XoHostInfo* host, t_XoPic* picture, double radius)
{
    return blurInto(host, picture, radius, true);
}

t_XoPic* FillBlurAlpha(t_XoHostInfo* host, t_XoPic* picture, double radius)
{
    return blurInto(host, picture, radius, false);
}

// A null or empty picture counts as success. On a 0 return the alpha may be left inverted, so the
// caller should discard the result.
int AlphaShrink(t_XoHostInfo* host, t_XoPic* pic, float rx, float ry)
{
    if (!pic || !pic->pix32 || pic->width <= 0 || pic->height <= 0) return 1;
    const int w = pic->width, h = pic->height;
    // Doubled because the final mapping clears everything above half of the cone, which brings the
    // fully cleared rim back to about the requested radius.
    const double dx = 2.0 * double(std::max(rx, 0.0f)), dy = 2.0 * double(std::max(ry, 0.0f));
    const int nx = int(dx + 0.9), ny = int(dy + 0.9);
    std::vector<uint8_t> spread, kernel;
    try {
        spread.assign(size_t(w) * size_t(h), 0);
        kernel.assign(size_t(nx + 1) * size_t(ny + 1), 0);
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM] ? COMMON_STR[XO_STR_NOMEM] : "Memory allocation error");
    }
    auto stop = [&] {
        xo::fn(host)->TwErrorSet(host, "");
        return 0;
    };
    for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
            const double u = dx > 0 ? i / dx : 0.0, v = dy > 0 ? j / dy : 0.0;
            const double s = u * u + v * v;
            kernel[size_t(j) * size_t(nx + 1) + size_t(i)] =
                uint8_t(std::clamp(int((1.0 - std::sqrt(s)) * 255.0), 0, 255));
        }
        if (xo::breakRequested(host)) return stop();
    }
    const size_t n = size_t(w) * size_t(h);
    _color_t* p = pic->pix32;
    // Transparent areas now carry the high values, so spreading them eats into the opaque shape.
    for (size_t i = 0; i < n; ++i) p[i].a = uint8_t(255 - p[i].a);
    auto at = [&](int r, int c) { return int(p[size_t(r) * size_t(w) + size_t(c)].a); };
    for (int j = 0; j < h; ++j) {
        for (int k = 0; k < w; ++k) {
            const int a = at(j, k);
            if (!a) continue;
            // As the neighbour on that side is at least as strong, it does the spreading there.
            // Limits stop at the picture border, so the border itself causes no shrinking.
            const int up = (j > 0 && at(j - 1, k) >= a) ? 0 : std::min(j, ny);
            const int down = (j < h - 1 && at(j + 1, k) >= a) ? 0 : std::min(ny, h - 1 - j);
            const int left = (k > 0 && at(j, k - 1) >= a) ? 0 : std::min(k, nx);
            const int right = (k < w - 1 && at(j, k + 1) >= a) ? 0 : std::min(nx, w - 1 - k);
            for (int l = -up; l <= down; ++l) {
                const uint8_t* kr = kernel.data() + size_t(std::abs(l)) * size_t(nx + 1);
                uint8_t* sp = spread.data() + size_t(j + l) * size_t(w) + size_t(k);
                for (int m = -left; m <= right; ++m) {
                    const int v = a * kr[std::abs(m)] / 255;
                    // Goes to a separate buffer because the neighbour tests still need the
                    // unspread alpha.
                    if (v > sp[m]) sp[m] = uint8_t(v);
                }
            }
        }
        if (xo::breakRequested(host)) return stop();
    }
    for (int j = 0; j < h; ++j) {
        for (int k = 0; k < w; ++k) {
            const int t = spread[size_t(j) * size_t(w) + size_t(k)];
            // Zero is split off because 256 would wrap to 0 in a byte. For rx = 2, distances 0 to
            // 4 from a clear pixel spread as 255, 191, 127, 63, 0 and become 0, 0, 2, 130, 255.
            // Even with zero radii soft alpha is steepened: 200 becomes 146.
            p[size_t(j) * size_t(w) + size_t(k)].a = uint8_t(t == 0 ? 255 : t <= 127 ? 256 - 2 * t : 0);
        }
        if (xo::breakRequested(host)) return stop();
    }
    return 1;
}

} // extern "C"
