// Frame import: planar I420/YV12, packed 4:2:2 YUV and 24/32-bit RGB frames into
// the encoder's planar 4:2:0 or 4:2:2 picture. Plain code; every processor group
// gives these bytes.
#include "import/import.h"
#include "import/rows.h"
#include "videnc_internal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

using picrows::row;
using picrows::averageRows;

// ---- planar 4:2:0 sources ----

struct PlanarSource {
    const uint8_t* y;
    const uint8_t* c[2]; // first and second chroma plane, crop applied
    int stride, cstride;
};

PlanarSource planarSource(const uint8_t* src, int stride, int sourceHeight, int crop)
{
    PlanarSource p;
    p.stride = stride;
    p.cstride = stride >> 1;
    p.y = src + crop;
    const uint8_t* first = src + static_cast<ptrdiff_t>(stride) * sourceHeight;
    const uint8_t* second = first + static_cast<ptrdiff_t>(sourceHeight >> 1) * p.cstride;
    p.c[0] = first + (crop >> 1);
    p.c[1] = second + (crop >> 1);
    return p;
}

// dst[0], dst[1]: the targets of the first and second source chroma plane.
void planarTo420(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int w, int h)
{
    for (int r = 0; r < h; ++r)
        std::memcpy(row(Y, S, r), row(s.y, s.stride, r), size_t(w));
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < hc; ++r)
            std::memcpy(row(dst[p], C, r), row(s.c[p], s.cstride, r), size_t(cw));
}

void planarTo422Frame(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int w, int h)
{
    for (int r = 0; r < h; ++r)
        std::memcpy(row(Y, S, r), row(s.y, s.stride, r), size_t(w));
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    if (hc <= 0)
        return;
    for (int p = 0; p < 2; ++p) {
        auto src = [&](int k) { return row(s.c[p], s.cstride, k); };
        auto d = [&](int r) { return row(dst[p], C, r); };
        std::memcpy(d(0), src(0), size_t(cw));
        for (int k = 1; k < hc; ++k) {
            const uint8_t* a = src(k - 1);
            const uint8_t* b = src(k);
            uint8_t* d1 = d(2 * k - 1);
            uint8_t* d2 = d(2 * k);
            for (int i = 0; i < cw; ++i) {
                d1[i] = static_cast<uint8_t>((3 * a[i] + b[i] + 2) >> 2);
                d2[i] = static_cast<uint8_t>((3 * b[i] + a[i] + 2) >> 2);
            }
        }
        std::memcpy(d(2 * hc - 1), src(hc - 1), size_t(cw));
    }
}

void planarTo422Fields(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int w, int h)
{
    for (int r = 0; r < h; ++r)
        std::memcpy(row(Y, S, r), row(s.y, s.stride, r), size_t(w));
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    for (int p = 0; p < 2; ++p) {
        auto src = [&](int k) { return row(s.c[p], s.cstride, std::min(k, hc - 1)); };
        auto d = [&](int r) { return row(dst[p], C, r); };
        if (hc < 4) {
            // Too few chroma rows for two per field: each field row repeats its own chroma row.
            for (int r = 0; r < h; ++r) {
                const int k = std::min(((r >> 2) << 1) + (r & 1), hc - 1);
                if (k >= 0)
                    std::memcpy(d(r), src(k), size_t(cw));
            }
            continue;
        }
        std::memcpy(d(0), src(0), size_t(cw));
        std::memcpy(d(1), src(1), size_t(cw));
        int j = 2;
        for (; j < hc; j += 2) {
            const int t = j - 2;
            if (2 * j + 1 >= h)
                break;
            averageRows(d(2 * j - 2), src(t), src(t + 2), cw);
            averageRows(d(2 * j - 1), src(t + 1), src(t + 3), cw);
            averageRows(d(2 * j), src(t), src(t + 2), cw);
            averageRows(d(2 * j + 1), src(t + 1), src(t + 3), cw);
        }
        const int t = j - 2;
        if (2 * t + 3 < h) {
            std::memcpy(d(2 * t + 2), src(t), size_t(cw));
            std::memcpy(d(2 * t + 3), src(t + 1), size_t(cw));
        }
    }
}

// ---- packed 4:2:2 YUV ----

struct PackedYuv {
    int y0, u, y1, v; // byte positions within a pair
    bool clamp;
};

inline uint8_t clampLuma(uint8_t v, bool on)
{
    return on ? static_cast<uint8_t>(std::clamp<int>(v, 16, 235)) : v;
}

inline uint8_t clampChroma(uint8_t v, bool on)
{
    return on ? static_cast<uint8_t>(std::clamp<int>(v, 16, 240)) : v;
}

// Row r: luma, and the pair's chroma of one plane (0 U, 1 V).
inline void packedLumaRow(const PackedYuv& f, const uint8_t* s, uint8_t* Y, int c)
{
    for (int k = 0; k < c; ++k) {
        Y[2 * k] = clampLuma(s[4 * k + f.y0], f.clamp);
        Y[2 * k + 1] = clampLuma(s[4 * k + f.y1], f.clamp);
    }
}

inline uint8_t packedChroma(const PackedYuv& f, const uint8_t* s, int k, int plane)
{
    return clampChroma(s[4 * k + (plane ? f.v : f.u)], f.clamp);
}

void importPacked(const PackedYuv& f, const uint8_t* src, int ss, int S, const planarPicture* pic, int w, int h,
                  int variant)
{
    const int c = w >> 1, C = S >> 1;
    uint8_t* planes[2] = {pic->u, pic->v};
    if (variant == 0) { // 4:2:2
        for (int r = 0; r < h; ++r) {
            const uint8_t* s = row(src, ss, r);
            packedLumaRow(f, s, row(pic->y, S, r), c);
            for (int p = 0; p < 2; ++p) {
                uint8_t* d = row(planes[p], C, r);
                for (int k = 0; k < c; ++k)
                    d[k] = packedChroma(f, s, k, p);
            }
        }
        return;
    }
    // 4:2:0: chroma row from source rows (a, b), truncated average.
    auto chromaRow = [&](int cr, int a, int b) {
        const uint8_t* sa = row(src, ss, a);
        const uint8_t* sb = row(src, ss, b);
        for (int p = 0; p < 2; ++p) {
            uint8_t* d = row(planes[p], C, cr);
            for (int k = 0; k < c; ++k)
                d[k] = static_cast<uint8_t>((packedChroma(f, sa, k, p) + packedChroma(f, sb, k, p)) >> 1);
        }
    };
    if (variant == 1) { // interlaced: chroma within each field
        for (int q = 0; q < (h >> 2); ++q) {
            for (int r = 4 * q; r < 4 * q + 4; ++r)
                packedLumaRow(f, row(src, ss, r), row(pic->y, S, r), c);
            chromaRow(2 * q, 4 * q, 4 * q + 2);
            chromaRow(2 * q + 1, 4 * q + 1, 4 * q + 3);
        }
    } else {
        for (int q = 0; q < (h >> 1); ++q) {
            packedLumaRow(f, row(src, ss, 2 * q), row(pic->y, S, 2 * q), c);
            packedLumaRow(f, row(src, ss, 2 * q + 1), row(pic->y, S, 2 * q + 1), c);
            chromaRow(q, 2 * q, 2 * q + 1);
        }
    }
}

// ---- RGB ----

struct RgbCoeffs {
    bool fullRange;
    int gainV, gainU;
};
constexpr RgbCoeffs kVideoLevel{false, 23906, 18914};
constexpr RgbCoeffs kFullRange{true, 20530, 16244};

// High half of a signed 16x16 product: floor(x * k / 65536).
inline int mulHigh(int x, int k)
{
    return (x * k) >> 16;
}

inline int lumaSum(int B, int G, int R)
{
    return mulHigh(128 * G, 19237) + mulHigh(64 * R, 19597) + mulHigh(64 * B, 7471);
}

inline uint8_t lumaByte(const RgbCoeffs& c, int S)
{
    if (!c.fullRange)
        return static_cast<uint8_t>((S + 32) >> 6);
    return static_cast<uint8_t>((mulHigh(S, 28142) + 528) >> 5);
}

inline uint8_t chromaByte(int D, int gain)
{
    return static_cast<uint8_t>(std::clamp((mulHigh(D, gain) + 8224) >> 6, 0, 255));
}

struct RgbPair {
    int S0, S1, B0, B1, R0, R1;
};

inline RgbPair rgbPair(const uint8_t* s, int bpp, int k)
{
    const uint8_t* p0 = s + 2 * k * bpp;
    const uint8_t* p1 = p0 + bpp;
    return {lumaSum(p0[0], p0[1], p0[2]), lumaSum(p1[0], p1[1], p1[2]), p0[0], p1[0], p0[2], p1[2]};
}

void rgbLumaRow(const RgbCoeffs& c, const uint8_t* s, int bpp, uint8_t* Y, int n)
{
    for (int x = 0; x < 2 * n; ++x) {
        const uint8_t* p = s + x * bpp;
        Y[x] = lumaByte(c, lumaSum(p[0], p[1], p[2]));
    }
}

void rgbChromaRow(const RgbCoeffs& c, const uint8_t* a, const uint8_t* b, int bpp, uint8_t* U, uint8_t* V, int n)
{
    for (int k = 0; k < n; ++k) {
        const RgbPair pa = rgbPair(a, bpp, k);
        int DB = 64 * pa.B0 + 64 * pa.B1 - pa.S0 - pa.S1;
        int DR = 64 * pa.R0 + 64 * pa.R1 - pa.S0 - pa.S1;
        if (b) {
            const RgbPair pb = rgbPair(b, bpp, k);
            const int half = (pb.S0 + pb.S1) >> 1;
            DB = (DB >> 1) + 32 * pb.B0 + 32 * pb.B1 - half;
            DR = (DR >> 1) + 32 * pb.R0 + 32 * pb.R1 - half;
        }
        U[k] = chromaByte(DB, c.gainU);
        V[k] = chromaByte(DR, c.gainV);
    }
}

void importRgb(const RgbCoeffs& c, int bpp, const uint8_t* src, int ss, int S, const planarPicture* pic, int w,
               int h, int variant)
{
    const int n = w >> 1, C = S >> 1;
    if (n <= 0)
        return;
    if (variant == 0) {
        for (int r = 0; r < h; ++r) {
            const uint8_t* s = row(src, ss, r);
            rgbLumaRow(c, s, bpp, row(pic->y, S, r), n);
            rgbChromaRow(c, s, nullptr, bpp, row(pic->u, C, r), row(pic->v, C, r), n);
        }
    } else if (variant == 1) {
        for (int q = 0; q < (h >> 2); ++q) {
            for (int r = 4 * q; r < 4 * q + 4; ++r)
                rgbLumaRow(c, row(src, ss, r), bpp, row(pic->y, S, r), n);
            for (int f = 0; f < 2; ++f)
                rgbChromaRow(c, row(src, ss, 4 * q + f), row(src, ss, 4 * q + 2 + f), bpp,
                             row(pic->u, C, 2 * q + f), row(pic->v, C, 2 * q + f), n);
        }
    } else {
        for (int q = 0; q < (h >> 1); ++q) {
            rgbLumaRow(c, row(src, ss, 2 * q), bpp, row(pic->y, S, 2 * q), n);
            rgbLumaRow(c, row(src, ss, 2 * q + 1), bpp, row(pic->y, S, 2 * q + 1), n);
            rgbChromaRow(c, row(src, ss, 2 * q), row(src, ss, 2 * q + 1), bpp, row(pic->u, C, q),
                         row(pic->v, C, q), n);
        }
    }
}

// ---- the field-drop fill: odd rows rebuilt from the even ones ----

void fillOddRows(uint8_t* p, int stride, int rows, int n)
{
    const int m = (rows >> 1) - 1;
    for (int k = 0; k < m; ++k)
        averageRows(row(p, stride, 2 * k + 1), row(p, stride, 2 * k), row(p, stride, 2 * k + 2), n);
    const int last = m > 0 ? m : 0;
    if (rows >= 2)
        std::memcpy(row(p, stride, 2 * last + 1), row(p, stride, 2 * last), size_t(n));
}

} // namespace

int importPicture(const videoEncoder* enc, const planarPicture* picture, int lumaStride, int pictureWidth,
                  int pictureHeight, const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                  uint32_t fourcc, uint32_t frameFlags, int chromaMode)
{
    const uint32_t m = std::min<uint32_t>(uint32_t(pictureWidth), uint32_t(sourceWidth));
    const int crop = uint32_t(sourceWidth) > m ? int((uint32_t(sourceWidth) - m) >> 1) : 0;
    return convertFrameToPlanar(picture, lumaStride, pictureWidth, pictureHeight, source, sourceStride, sourceWidth,
                                sourceHeight, fourcc, frameFlags, chromaMode, enc->cpuFlags, crop,
                                std::atomic_ref<int>(const_cast<int&>(enc->importProgressive)).load(std::memory_order_relaxed),
                                enc->cfg.s.field_import);
}

int convertFrameToPlanar(const planarPicture* picture, int lumaStride, int pictureWidth, int pictureHeight,
                         const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint32_t fourcc,
                         uint32_t, int chromaMode, uint32_t, int cropLeft, int progressiveFrame, int fieldDrop)
{
    const int w = int(std::min<uint32_t>(uint32_t(pictureWidth), uint32_t(sourceWidth)));
    int h = int(std::min<uint32_t>(uint32_t(pictureHeight), uint32_t(sourceHeight)));
    const int mode = chromaMode & 3;
    const bool planar = fourcc == fourccOf("YV12") || fourcc == fourccOf("I420");
    const int S = lumaStride;
    int ss = sourceStride, ls = lumaStride;
    bool dropped = false;
    if (fieldDrop && !planar && mode != 2) {
        progressiveFrame = 1;
        ss *= 2;
        ls *= 2;
        h >>= 1;
        dropped = true;
    }

    enum Kind { kNone, kPlanar, kPacked, kRgb } kind = kNone;
    PackedYuv packed{};
    RgbCoeffs coeffs{};
    int bpp = 0;
    switch (fourcc) {
    case fourccOf("YV12"):
    case fourccOf("I420"): kind = kPlanar; break;
    case fourccOf("UyVy"): kind = kPacked; packed = {1, 0, 3, 2, false}; break;
    case fourccOf("UYVY"): kind = kPacked; packed = {1, 0, 3, 2, true}; break;
    case fourccOf("YuYv"): kind = kPacked; packed = {0, 1, 2, 3, false}; break;
    case fourccOf("YUY2"):
    case fourccOf("YUYV"): kind = kPacked; packed = {0, 1, 2, 3, true}; break;
    case fourccOf("R24C"): kind = kRgb; coeffs = kVideoLevel; bpp = 3; break;
    case fourccOf("R32C"): kind = kRgb; coeffs = kVideoLevel; bpp = 4; break;
    case fourccOf("BGR3"): kind = kRgb; coeffs = kFullRange; bpp = 3; break;
    case fourccOf("BGR4"):
    case fourccOf("BGRA"): kind = kRgb; coeffs = kFullRange; bpp = 4; break;
    default: return 1; // "ARGB" and every unknown code
    }
    if (mode == 1)
        return 1;
    if (mode != 0 && w > 0 && h > 0) {
        const int variant = mode == 2 ? 0 : progressiveFrame ? 2 : 1;
        if (kind == kPacked) {
            importPacked(packed, source + 2 * cropLeft, ss, ls, picture, w, h, variant);
        } else if (kind == kRgb) {
            importRgb(coeffs, bpp, source + bpp * cropLeft, ss, ls, picture, w, h, variant);
        } else {
            const PlanarSource ps = planarSource(source, sourceStride, sourceHeight, cropLeft);
            const bool yv12 = fourcc == fourccOf("YV12");
            uint8_t* dst[2] = {yv12 ? picture->v : picture->u, yv12 ? picture->u : picture->v};
            if (mode == 3)
                planarTo420(ps, picture->y, dst, S, w, h);
            else if (progressiveFrame)
                planarTo422Frame(ps, picture->y, dst, S, w, h);
            else
                planarTo422Fields(ps, picture->y, dst, S, w, h);
        }
    }
    if (fieldDrop) {
        if (dropped)
            h *= 2;
        fillOddRows(picture->y, S, h, w);
        const int c = mode == 2 ? h : h >> 1;
        fillOddRows(picture->u, S >> 1, c, w >> 1);
        fillOddRows(picture->v, S >> 1, c, w >> 1);
    }
    return 0;
}
