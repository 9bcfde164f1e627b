// Encoder input readers: fill the six 8 x 8 blocks of a macroblock from the caller's picture.
#include <cstring>
#include <new>
#include <type_traits>

#include "dv_internal.h"

namespace {

inline int clampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The macroblock read last, within one picture: one whose pixels equal it (a flat area) takes its
// blocks again instead of being converted.
struct LastRead {
    const uint8_t* at = nullptr;
    int shape = -1;
    alignas(16) uint8_t blocks[384];
};

struct Reader {
    color_converter cc;
    cc_convert_mb_fn halfPal, halfNtsc;
    LastRead last; // emptied by each setup: it holds for one picture only
};

inline const uint8_t* lineAt(const color_converter* cc, int64_t l) { return cc->origin + l * int64_t(cc->pitch); }

// Cr, Cb, Y of one group; chroma stored as (cb, cr).
struct Chroma {
    int cb, cr;
};

// Pixel layout families. x counts pixels; p counts 4:2:2 pairs.
struct FamYCbCrA {
    static constexpr int bpp = 4;
    static int luma(const uint8_t* l, int x) { return l[4 * x + 2]; }
    static Chroma pal(const uint8_t* a, const uint8_t* b, int x)
    {
        int cr = a[4 * x] + a[4 * x + 4] + b[4 * x] + b[4 * x + 4];
        int cb = a[4 * x + 1] + a[4 * x + 5] + b[4 * x + 1] + b[4 * x + 5];
        return {(cb + 2) >> 2, (cr + 2) >> 2};
    }
    static Chroma ntsc(const uint8_t* l, int x)
    {
        int cr = 0, cb = 0;
        for (int i = 0; i < 4; ++i) {
            cr += l[4 * (x + i)];
            cb += l[4 * (x + i) + 1];
        }
        return {(cb + 2) >> 2, (cr + 2) >> 2};
    }
    static Chroma pair(const uint8_t* l, int p)
    {
        int x = 2 * p;
        return {(l[4 * x + 1] + l[4 * x + 5]) >> 1, (l[4 * x] + l[4 * x + 4]) >> 1};
    }
};

template <bool Clamp, bool UyvyOrder>
struct Fam422 {
    static constexpr int bpp = 2;
    static constexpr int yOff0 = UyvyOrder ? 1 : 0, yOff1 = UyvyOrder ? 3 : 2;
    static constexpr int cbOff = UyvyOrder ? 0 : 1, crOff = UyvyOrder ? 2 : 3;
    static int cy(int v) { return Clamp ? clampTo(v, 16, 235) : v; }
    static int cc(int v) { return Clamp ? clampTo(v, 16, 240) : v; }
    static int luma(const uint8_t* l, int x) { return cy(l[4 * (x >> 1) + ((x & 1) ? yOff1 : yOff0)]); }
    static Chroma pair(const uint8_t* l, int p) { return {cc(l[4 * p + cbOff]), cc(l[4 * p + crOff])}; }
    static Chroma pal(const uint8_t* a, const uint8_t* b, int x)
    {
        Chroma u = pair(a, x >> 1), v = pair(b, x >> 1);
        return {(u.cb + v.cb) >> 1, (u.cr + v.cr) >> 1};
    }
    static Chroma ntsc(const uint8_t* l, int x)
    {
        Chroma u = pair(l, x >> 1), v = pair(l, (x >> 1) + 1);
        return {(u.cb + v.cb) >> 1, (u.cr + v.cr) >> 1};
    }
};

template <int Bpp>
struct FamRgb {
    static constexpr int bpp = Bpp;
    struct Term {
        uint32_t cr, cb, y;
    };
    static Term term(const uint8_t* l, int x)
    {
        const uint8_t* p = l + Bpp * x;
        return {uint32_t(RGB_LUT_R[p[2]][0]) + RGB_LUT_G[p[1]][0] + RGB_LUT_B[p[0]][0],
                uint32_t(RGB_LUT_R[p[2]][1]) + RGB_LUT_G[p[1]][1] + RGB_LUT_B[p[0]][1],
                uint32_t(RGB_LUT_R[p[2]][2]) + RGB_LUT_G[p[1]][2] + RGB_LUT_B[p[0]][2]};
    }
    static int luma(const uint8_t* l, int x) { return int(term(l, x).y >> 8); }
    static Chroma sum(const Term* t, int n, int shift)
    {
        uint32_t cr = 0, cb = 0;
        for (int i = 0; i < n; ++i) {
            cr += t[i].cr;
            cb += t[i].cb;
        }
        return {int(cb >> shift), int(cr >> shift)};
    }
    static Chroma pal(const uint8_t* a, const uint8_t* b, int x)
    {
        Term t[4] = {term(a, x), term(a, x + 1), term(b, x), term(b, x + 1)};
        return sum(t, 4, 8);
    }
    static Chroma ntsc(const uint8_t* l, int x)
    {
        Term t[4] = {term(l, x), term(l, x + 1), term(l, x + 2), term(l, x + 3)};
        return sum(t, 4, 8);
    }
    static Chroma pair(const uint8_t* l, int p)
    {
        Term t[2] = {term(l, 2 * p), term(l, 2 * p + 1)};
        return sum(t, 2, 7);
    }
};

inline void putChroma(uint8_t* blocks, int row, int col, Chroma c)
{
    blocks[256 + 8 * row + col] = uint8_t(c.cr);
    blocks[320 + 8 * row + col] = uint8_t(c.cb);
}

// Full-size macroblocks read from `mb`, the picture at the macroblock's top left pixel.
template <class F>
void luma16(const uint8_t* mb, int64_t pitch, uint8_t* blocks)
{
    for (int r = 0; r < 16; ++r) {
        const uint8_t* l = mb + r * pitch;
        for (int c = 0; c < 16; ++c) blocks[64 * (2 * (r / 8) + c / 8) + 8 * (r % 8) + c % 8] = uint8_t(F::luma(l, c));
    }
}

template <class F>
void readPalAt(const uint8_t* mb, int64_t pitch, uint8_t* blocks)
{
    luma16<F>(mb, pitch, blocks);
    for (int k = 0; k < 8; ++k) {
        int l0 = 4 * (k / 2) + k % 2;
        const uint8_t* a = mb + l0 * pitch;
        const uint8_t* b = mb + (l0 + 2) * pitch;
        for (int j = 0; j < 8; ++j) putChroma(blocks, k, j, F::pal(a, b, 2 * j));
    }
}

template <class F>
void readNtscAt(const uint8_t* mb, int64_t pitch, bool edge, uint8_t* blocks)
{
    if (!edge) {
        for (int r = 0; r < 8; ++r) {
            const uint8_t* l = mb + r * pitch;
            for (int c = 0; c < 32; ++c) blocks[64 * (c / 8) + 8 * r + c % 8] = uint8_t(F::luma(l, c));
            for (int j = 0; j < 8; ++j) putChroma(blocks, r, j, F::ntsc(l, 4 * j));
        }
        return;
    }
    luma16<F>(mb, pitch, blocks);
    for (int k = 0; k < 8; ++k) {
        const uint8_t* up = mb + k * pitch;
        const uint8_t* down = mb + (8 + k) * pitch;
        for (int j = 0; j < 4; ++j) {
            putChroma(blocks, k, j, F::ntsc(up, 4 * j));
            putChroma(blocks, k, 4 + j, F::ntsc(down, 4 * j));
        }
    }
}

template <class F>
const uint8_t* mbAt(const color_converter* cc, uint32_t x, uint32_t y)
{
    return lineAt(cc, int64_t(y)) + int64_t(x) * F::bpp;
}

template <class F>
struct Is422 : std::false_type {
};
template <bool C, bool U>
struct Is422<Fam422<C, U>> : std::true_type {
    static constexpr int clamp = C ? 1 : 0, uyvy = U ? 1 : 0;
};

template <class F>
struct IsRgb : std::false_type {
};
template <int B>
struct IsRgb<FamRgb<B>> : std::true_type {
};


// Whether the macroblock at mb (of the shape, bpp bytes a pixel) reads as the last one did; if
// not, it becomes the last one once read.
template <int Bpp>
bool readAsLast(const color_converter* cc, const uint8_t* mb, int shape, uint8_t* blocks)
{
    const LastRead& last = reinterpret_cast<const Reader*>(cc)->last;
    const ptrdiff_t pitch = cc->pitch;
    const int rows = shape == dv::kShape411 ? 8 : 16;
    const size_t bytes = size_t(shape == dv::kShape411 ? 32 : 16) * Bpp;
    if (last.at && last.shape == shape) {
        bool same = true;
        for (int r = 0; r < rows && same; ++r) same = std::memcmp(mb + r * pitch, last.at + r * pitch, bytes) == 0;
        if (same) {
            std::memcpy(blocks, last.blocks, sizeof last.blocks);
            return true;
        }
    }
    return false;
}

inline void keepAsLast(color_converter* cc, const uint8_t* mb, int shape, const uint8_t* blocks)
{
    LastRead& last = reinterpret_cast<Reader*>(cc)->last;
    last.at = mb;
    last.shape = shape;
    std::memcpy(last.blocks, blocks, sizeof last.blocks);
}

template <class F>
void readPal(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    if constexpr (Is422<F>::value || IsRgb<F>::value) {
        const uint8_t* mb = mbAt<F>(cc, x, y);
        if (readAsLast<F::bpp>(cc, mb, dv::kShape420, blocks)) return;
        if constexpr (Is422<F>::value)
            dv::kernels().mbRead422(mb, cc->pitch, dv::kShape420, blocks, Is422<F>::clamp, Is422<F>::uyvy);
        else
            dv::kernels().mbReadRgb(mb, cc->pitch, dv::kShape420, blocks, F::bpp);
        keepAsLast(cc, mb, dv::kShape420, blocks);
    } else {
        readPalAt<F>(mbAt<F>(cc, x, y), cc->pitch, blocks);
    }
}

template <class F>
void readNtsc(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    const int shape = x <= 703 ? dv::kShape411 : dv::kShape411Edge;
    if constexpr (Is422<F>::value || IsRgb<F>::value) {
        const uint8_t* mb = mbAt<F>(cc, x, y);
        if (readAsLast<F::bpp>(cc, mb, shape, blocks)) return;
        if constexpr (Is422<F>::value)
            dv::kernels().mbRead422(mb, cc->pitch, shape, blocks, Is422<F>::clamp, Is422<F>::uyvy);
        else
            dv::kernels().mbReadRgb(mb, cc->pitch, shape, blocks, F::bpp);
        keepAsLast(cc, mb, shape, blocks);
    } else {
        readNtscAt<F>(mbAt<F>(cc, x, y), cc->pitch, x > 703, blocks);
    }
}

// The lanes of one pixel: R, G and B table rows (cr, cb, y, y terms) added as 64-bit words.
template <int Bpp>
inline uint64_t rgbLanes(const uint8_t* p)
{
    uint64_t r, g, b;
    std::memcpy(&r, RGB_LUT_R[p[2]], 8);
    std::memcpy(&g, RGB_LUT_G[p[1]], 8);
    std::memcpy(&b, RGB_LUT_B[p[0]], 8);
    return r + g + b;
}

inline void putChromaLanes(uint8_t* blocks, int row, int col, uint64_t sum)
{
    blocks[256 + 8 * row + col] = uint8_t(sum >> 8);  // cr: lane 0 >> 8
    blocks[320 + 8 * row + col] = uint8_t(sum >> 24); // cb: lane 1 >> 8
}

// Luma of 16 pixels of one line into the 16 x 16 block layout; their lanes stay in `out`.
template <int Bpp>
inline void lumaLine16(const uint8_t* l, int r, uint8_t* blocks, uint64_t* out)
{
    uint8_t* y = blocks + 64 * (2 * (r / 8)) + 8 * (r % 8);
    for (int c = 0; c < 16; ++c) {
        const uint64_t s = rgbLanes<Bpp>(l + Bpp * c);
        out[c] = s;
        y[64 * (c / 8) + c % 8] = uint8_t(s >> 40); // y: lane 2 >> 8
    }
}

template <int Bpp>
void readRgbLanes(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks)
{
    if (shape == dv::kShape411) {
        for (int r = 0; r < 8; ++r) {
            const uint8_t* l = mb + r * pitch;
            uint64_t s[32];
            for (int c = 0; c < 32; ++c) {
                s[c] = rgbLanes<Bpp>(l + Bpp * c);
                blocks[64 * (c / 8) + 8 * r + c % 8] = uint8_t(s[c] >> 40);
            }
            for (int j = 0; j < 8; ++j)
                putChromaLanes(blocks, r, j, s[4 * j] + s[4 * j + 1] + s[4 * j + 2] + s[4 * j + 3]);
        }
        return;
    }
    uint64_t s[16][16];
    for (int r = 0; r < 16; ++r) lumaLine16<Bpp>(mb + r * pitch, r, blocks, s[r]);
    if (shape == dv::kShape420) {
        for (int k = 0; k < 8; ++k) {
            const int l0 = 4 * (k / 2) + k % 2;
            for (int j = 0; j < 8; ++j)
                putChromaLanes(blocks, k, j, s[l0][2 * j] + s[l0][2 * j + 1] + s[l0 + 2][2 * j] + s[l0 + 2][2 * j + 1]);
        }
        return;
    }
    for (int k = 0; k < 8; ++k)
        for (int j = 0; j < 4; ++j) {
            const uint64_t* up = s[k] + 4 * j;
            const uint64_t* down = s[8 + k] + 4 * j;
            putChromaLanes(blocks, k, j, up[0] + up[1] + up[2] + up[3]);
            putChromaLanes(blocks, k, 4 + j, down[0] + down[1] + down[2] + down[3]);
        }
}

// Half-size input: every input pixel covers 2 x 2 DV pixels.
template <class F>
void halfLuma16(const color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    int X = int(x / 2);
    for (int k = 0; k < 4; ++k) {
        int ox = (k % 2) * 8, oy = (k / 2) * 8;
        for (int r = 0; r < 8; ++r) {
            const uint8_t* l = lineAt(cc, int64_t(y / 2) + (oy + r) / 2);
            for (int c = 0; c < 8; ++c) blocks[64 * k + 8 * r + c] = uint8_t(F::luma(l, X + (ox + c) / 2));
        }
    }
}

template <class F>
void readPalHalf(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    halfLuma16<F>(cc, x, y, blocks);
    int p0 = int(x / 4);
    for (int j = 0; j < 8; ++j) {
        const uint8_t* l = lineAt(cc, int64_t(y / 2) + j);
        for (int c = 0; c < 8; ++c) putChroma(blocks, j, c, F::pair(l, p0 + c / 2));
    }
}

template <class F>
void readNtscHalf(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    int p0 = int(x / 4);
    if (x <= 703) {
        int X = int(x / 2);
        for (int r = 0; r < 8; ++r) {
            const uint8_t* l = lineAt(cc, int64_t(y / 2) + r / 2);
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 8; ++c) blocks[64 * k + 8 * r + c] = uint8_t(F::luma(l, X + (8 * k + c) / 2));
            for (int c = 0; c < 8; ++c) putChroma(blocks, r, c, F::pair(l, p0 + c));
        }
        return;
    }
    halfLuma16<F>(cc, x, y, blocks);
    for (int r = 0; r < 8; ++r) {
        const uint8_t* up = lineAt(cc, int64_t(y / 2) + r / 2);
        const uint8_t* down = lineAt(cc, int64_t(y / 2) + 4 + r / 2);
        for (int c = 0; c < 4; ++c) {
            putChroma(blocks, r, c, F::pair(up, p0 + c));
            putChroma(blocks, r, 4 + c, F::pair(down, p0 + c));
        }
    }
}

int readerSetup(color_converter* cc, uint8_t* picture, int32_t pitch, uint32_t width, uint32_t height)
{
    Reader* r = reinterpret_cast<Reader*>(cc);
    cc->origin = cc->buffer = picture;
    cc->pitch = pitch;
    cc->width = width;
    cc->height = height;
    r->last.at = nullptr;
    r->last.shape = -1;
    if (width == 360) cc->convert_mb = cc->system ? r->halfNtsc : r->halfPal;
    return 0;
}
void readerFinish(color_converter*) {}
int readerEnd(color_converter*) { return 0; }
void readerRelease(color_converter* cc) { delete reinterpret_cast<Reader*>(cc); }

template <class F>
color_converter* makeReader(uint32_t system)
{
    Reader* r = new (std::nothrow) Reader();
    if (!r) return nullptr;
    color_converter& cc = r->cc;
    cc.setup = readerSetup;
    cc.finish = readerFinish;
    cc.end = readerEnd;
    cc.release = readerRelease;
    cc.system = system;
    cc.convert_mb = system ? readNtsc<F> : readPal<F>;
    r->halfPal = readPalHalf<F>;
    r->halfNtsc = readNtscHalf<F>;
    return &cc;
}

} // namespace

namespace dv {

// Reference form of the whole-macroblock 4:2:2 read.
void mb422ReadPlain(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int clamp, int uyvy)
{
    auto run = [&](auto fam) {
        using F = decltype(fam);
        if (shape == kShape420)
            readPalAt<F>(mb, pitch, blocks);
        else
            readNtscAt<F>(mb, pitch, shape == kShape411Edge, blocks);
    };
    if (clamp && uyvy)
        run(Fam422<true, true>());
    else if (clamp)
        run(Fam422<true, false>());
    else if (uyvy)
        run(Fam422<false, true>());
    else
        run(Fam422<false, false>());
}

void mbReadRgbPlain(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int bpp)
{
    auto run = [&](auto fam) {
        using F = decltype(fam);
        if (shape == kShape420)
            readPalAt<F>(mb, pitch, blocks);
        else
            readNtscAt<F>(mb, pitch, shape == kShape411Edge, blocks);
    };
    if (bpp == 3)
        run(FamRgb<3>());
    else
        run(FamRgb<4>());
}

void mbReadRgbLanes(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int bpp)
{
    if (bpp == 3)
        readRgbLanes<3>(mb, pitch, shape, blocks);
    else
        readRgbLanes<4>(mb, pitch, shape, blocks);
}

} // namespace dv

extern "C" {

color_converter* DV_read_YCbCrA_new(uint32_t, uint32_t s) { return makeReader<FamYCbCrA>(s); }
color_converter* DV_read_UYVY_new(uint32_t, uint32_t s) { return makeReader<Fam422<true, true>>(s); }
color_converter* DV_read_UyVy_new(uint32_t, uint32_t s) { return makeReader<Fam422<false, true>>(s); }
color_converter* DV_read_YUYV_new(uint32_t, uint32_t s) { return makeReader<Fam422<true, false>>(s); }
color_converter* DV_read_YuYv_new(uint32_t, uint32_t s) { return makeReader<Fam422<false, false>>(s); }
color_converter* DV_read_BGR3_new(uint32_t, uint32_t s) { return makeReader<FamRgb<3>>(s); }
color_converter* DV_read_R24C_new(uint32_t, uint32_t s) { return makeReader<FamRgb<3>>(s); }
color_converter* DV_read_BGR4_new(uint32_t, uint32_t s) { return makeReader<FamRgb<4>>(s); }
color_converter* DV_read_R32C_new(uint32_t, uint32_t s) { return makeReader<FamRgb<4>>(s); }

} // extern "C"
