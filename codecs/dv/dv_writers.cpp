// Decoder output writers: place decoded macroblocks into the caller's picture.
// Every store is clipped to the width and height given to setup.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "dv_internal.h"

namespace {

enum Kind { kPalFull, kNtscFull, kPalHalf, kNtscHalf, kPalLetterbox, kNtscLetterbox };

// The callbacks cast color_converter* back to Writer*, which holds only while cc is the first
// member and the record came from makeWriter.
struct Writer {
    color_converter cc; // first: the record callers see
    int top;            // top border lines
};

// One macroblock rectangle with the samples of every pixel.
struct Rect {
    // c0 and r0 are the left column and top row in the picture, before the top border is added.
    // The arrays have room for both the 32 x 8 and the 16 x 16 shape; only the first h rows and w
    // columns are meaningful, and dith may stay unset in full-size rectangles.
    int c0, r0, w, h;
    uint8_t y[16][32], cb[16][32], cr[16][32], dith[16][32];
};

inline void setPix(Rect& r, int i, int j, uint8_t yv, const uint8_t* blocks, int crow, int ccol, bool d)
{
    r.y[i][j] = yv;
    r.cr[i][j] = blocks[256 + 8 * crow + ccol];
    r.cb[i][j] = blocks[320 + 8 * crow + ccol];
    r.dith[i][j] = d ? 1 : 0;
}

void halfRect(Rect& r, uint32_t x, uint32_t y, const uint8_t* b, bool pal)
{
    // Macroblocks from column 704 on are square in the picture. For them each chroma block is
    // split: columns 0-1 serve the upper four rows and columns 2-3 the lower four.
    if (pal || x >= 704) {
        r.c0 = pal ? int(x / 2) : 352;
        r.r0 = int(y / 2);
        r.w = r.h = 8;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) {
                // Half-size blocks carry 4 x 4 samples in the upper left of each 8 x 8 block. Here
                // the four luma blocks form a 2 x 2 square: i = 5, j = 6 picks block 3, row 1,
                // column 2, which is byte 202.
                int k = 2 * (i / 4) + j / 4;
                uint8_t yv = b[64 * k + 8 * (i % 4) + j % 4];
                bool d = pal ? ((i % 2 == 0) ? (j % 2 == 1) : (j % 2 == 0)) : (j % 4 == 1 || j % 4 == 2);
                if (pal)
                    setPix(r, i, j, yv, b, i / 2, j / 2, d);
                else if (i < 4)
                    setPix(r, i, j, yv, b, i, j / 4, d);
                else
                    setPix(r, i, j, yv, b, i - 4, 2 + j / 4, d);
            }
    } else {
        r.c0 = int(x / 2);
        r.r0 = int(y / 2);
        r.w = 16;
        r.h = 4;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 16; ++j)
                setPix(r, i, j, b[64 * (j / 4) + 8 * i + j % 4], b, i, j / 4, j % 4 == 1 || j % 4 == 2);
    }
}

void keepLines(Rect& r, const int* lines, int n)
{
    // Rows are compacted in place, so lines has to rise strictly: then lines[i] >= i and no source
    // row has been overwritten yet. With {0, 1, 2, 4, 5, 6}, row 3 takes row 4 before row 4 takes
    // row 5.
    for (int i = 0; i < n; ++i) {
        int s = lines[i];
        std::memcpy(r.y[i], r.y[s], 32);
        std::memcpy(r.cb[i], r.cb[s], 32);
        std::memcpy(r.cr[i], r.cr[s], 32);
        std::memcpy(r.dith[i], r.dith[s], 32);
    }
    r.h = n;
}

// Luma rows copied 8 samples at a time, chroma samples repeated across their pixels.
void fullRect(Kind kind, uint32_t x, uint32_t y, const uint8_t* b, Rect& r, bool dither)
{
    r.c0 = int(x);
    r.r0 = int(y);
    const uint8_t* cr = b + 256;
    const uint8_t* cb = b + 320;
    if (kind == kPalFull) {
        r.w = r.h = 16;
        for (int i = 0; i < 16; ++i) {
            int k = 2 * (i / 8);
            std::memcpy(r.y[i], b + 64 * k + 8 * (i % 8), 8);
            std::memcpy(r.y[i] + 8, b + 64 * (k + 1) + 8 * (i % 8), 8);
            // Chroma rows alternate between the two fields: picture rows 0 and 2 share chroma row
            // 0, rows 1 and 3 share chroma row 1, and row 6 gives 2 x 1 + 0 = 2.
            int crow = 2 * (i / 4) + i % 2;
            for (int j = 0; j < 16; ++j) {
                r.cr[i][j] = cr[8 * crow + j / 2];
                r.cb[i][j] = cb[8 * crow + j / 2];
            }
            // The pattern switches after every two rows, so rows 0 and 2, neighbours within one
            // field, get opposite columns.
            if (dither)
                for (int j = 0; j < 16; ++j) r.dith[i][j] = (i % 4 < 2) ? (j % 2 == 1) : (j % 2 == 0);
        }
        return;
    }
    // x also selects the shape: up to 703 a macroblock covers 32 x 8 pixels, beyond that it is
    // folded to 16 x 16 to fit the last 16 columns of a 720-pixel line.
    if (x <= 703) {
        r.w = 32;
        r.h = 8;
        for (int i = 0; i < 8; ++i) {
            for (int k = 0; k < 4; ++k) std::memcpy(r.y[i] + 8 * k, b + 64 * k + 8 * i, 8);
            for (int j = 0; j < 32; ++j) {
                r.cr[i][j] = cr[8 * i + j / 4];
                r.cb[i][j] = cb[8 * i + j / 4];
            }
            if (dither)
                for (int j = 0; j < 32; ++j) r.dith[i][j] = j % 4 == 1 || j % 4 == 2;
        }
        return;
    }
    r.w = r.h = 16;
    for (int i = 0; i < 16; ++i) {
        int k = 2 * (i / 8);
        std::memcpy(r.y[i], b + 64 * k + 8 * (i % 8), 8);
        std::memcpy(r.y[i] + 8, b + 64 * (k + 1) + 8 * (i % 8), 8);
        // The lower eight rows reuse chroma rows 0-7 but take columns 4-7; row 9 reads chroma row
        // 1 from column 4.
        int crow = i < 8 ? i : i - 8, coff = i < 8 ? 0 : 4;
        for (int j = 0; j < 16; ++j) {
            r.cr[i][j] = cr[8 * crow + coff + j / 4];
            r.cb[i][j] = cb[8 * crow + coff + j / 4];
        }
        if (dither)
            for (int j = 0; j < 16; ++j) r.dith[i][j] = j % 4 == 1 || j % 4 == 2;
    }
}

void buildRect(Kind kind, uint32_t x, uint32_t y, const uint8_t* b, Rect& r, bool dither)
{
    switch (kind) {
        case kPalFull:
        case kNtscFull:
            fullRect(kind, x, y, b, r, dither);
            break;
        case kPalHalf:
            halfRect(r, x, y, b, true);
            break;
        case kNtscHalf:
            halfRect(r, x, y, b, false);
            break;
        case kPalLetterbox: {
            halfRect(r, x, y, b, true);
            static const int lines[6] = {0, 1, 2, 4, 5, 6};
            keepLines(r, lines, 6);
            // Keeping six of eight lines scales the half-size position y / 2 by 3/4, hence 3y / 8:
            // y = 16 starts at row 6, right below the six rows of y = 0.
            r.r0 = int(3 * y / 8);
            break;
        }
        case kNtscLetterbox: {
            halfRect(r, x, y, b, false);
            r.r0 = int(7 * y / 16);
            if (x <= 703) {
                if (y % 16 == 0) r.h = 3;
            } else {
                static const int lines[7] = {0, 1, 2, 4, 5, 6, 7};
                keepLines(r, lines, 7);
            }
            break;
        }
    }
}

inline uint8_t clampTo(int v, int lo, int hi) { return uint8_t(v < lo ? lo : v > hi ? hi : v); }
inline uint8_t sat8(int v) { return clampTo(v, 0, 255); }

// Pixel packers. Single-pixel layouts define put(); 4:2:2 layouts define putPair().
struct PackYCbCrA {
    static constexpr int bpp = 4;
    static constexpr bool pair = false;
    void put(uint8_t* p, int y, int cb, int cr, bool)
    {
        p[0] = uint8_t(cr);
        p[1] = uint8_t(cb);
        p[2] = uint8_t(y);
        p[3] = 255;
    }
    static constexpr uint8_t black[4] = {128, 128, 0, 255};
};

template <bool Clamp, bool UyvyOrder>
struct Pack422 {
    static constexpr int bpp = 2;
    static constexpr bool pair = true;
    void putPair(uint8_t* p, int y0, int y1, int cb, int cr)
    {
        if (Clamp) {
            y0 = clampTo(y0, 16, 235);
            y1 = clampTo(y1, 16, 235);
            cb = clampTo(cb, 16, 240);
            cr = clampTo(cr, 16, 240);
        }
        if (UyvyOrder) {
            p[0] = uint8_t(cb);
            p[1] = uint8_t(y0);
            p[2] = uint8_t(cr);
            p[3] = uint8_t(y1);
        } else {
            p[0] = uint8_t(y0);
            p[1] = uint8_t(cb);
            p[2] = uint8_t(y1);
            p[3] = uint8_t(cr);
        }
    }
    static constexpr uint8_t black[4] = {UyvyOrder ? uint8_t(128) : uint8_t(0), UyvyOrder ? uint8_t(0) : uint8_t(128),
                                         UyvyOrder ? uint8_t(128) : uint8_t(0), UyvyOrder ? uint8_t(0) : uint8_t(128)};
};

// Full-range (Studio = false) or studio-range conversion in 16-bit fixed point. The chroma
// terms are formed once per chroma sample and kept for the pixels that share it.
template <bool Studio>
struct RgbConverter {
    // -1 can't be a chroma sample, so the first call always forms the terms.
    int lastCb = -1, lastCr = -1, red = 0, green = 0, blue = 0;
    void convert(int y, int cb, int cr, uint8_t& r, uint8_t& g, uint8_t& b)
    {
        constexpr int kr = Studio ? 22458 : 26150, kg1 = Studio ? -22878 : -26639, kg2 = Studio ? 11025 : 12836,
                      kb = Studio ? 14192 : 16525;
        if (cb != lastCb || cr != lastCr) {
            // The terms are in 1/32 steps. Each product is shifted down on its own because the
            // vector forms take the high half of every product; merging the shifts would change
            // low bits.
            int D = 128 * (cr - 128), E = 128 * (cb - 128);
            red = (kr * D) >> 16;
            green = (((kg1 * D) >> 16) - ((kg2 * E) >> 16)) >> 1;
            blue = 2 * ((kb * E) >> 16);
            lastCb = cb;
            lastCr = cr;
        }
        // The 16 is half a step for the shift by 5. Full range maps 16 to 0 and 235 to 255: (19079
        // x 28032) >> 16 = 8160, plus 16 is 8176, and 8176 >> 5 = 255. Studio range leaves luma as
        // it is: 235 gives 7536 >> 5 = 235.
        int yp = Studio ? 32 * y + 16 : ((19079 * (128 * (y - 16))) >> 16) + 16;
        r = sat8((yp + red) >> 5);
        g = sat8((yp + green) >> 5);
        b = sat8((yp + blue) >> 5);
    }
};

} // namespace

namespace dv {

void rgbRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* dst, int bpp, int studio)
{
    RgbConverter<false> full;
    RgbConverter<true> stud;
    for (int j = 0; j < n; ++j) {
        uint8_t* p = dst + j * bpp;
        if (studio)
            stud.convert(y[j], cb[j], cr[j], p[2], p[1], p[0]);
        else
            full.convert(y[j], cb[j], cr[j], p[2], p[1], p[0]);
        if (bpp == 4) p[3] = 255;
    }
}

// Reference forms of the whole-macroblock stores: the rectangle the clipped writers build.
void mb422Plain(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int clamp, int uyvy)
{
    Rect r;
    // The x passed in only selects the shape in fullRect; the resulting c0 isn't used, as dst
    // already points at the first pixel of the macroblock.
    fullRect(shape == kShape420 ? kPalFull : kNtscFull, shape == kShape411Edge ? 704 : 0, 0, blocks, r, false);
    for (int i = 0; i < r.h; ++i) {
        uint8_t* p = dst + i * pitch;
        for (int j = 0; j < r.w; j += 2) {
            uint8_t* q = p + 2 * j;
            if (clamp && uyvy)
                Pack422<true, true>().putPair(q, r.y[i][j], r.y[i][j + 1], r.cb[i][j], r.cr[i][j]);
            else if (clamp)
                Pack422<true, false>().putPair(q, r.y[i][j], r.y[i][j + 1], r.cb[i][j], r.cr[i][j]);
            else if (uyvy)
                Pack422<false, true>().putPair(q, r.y[i][j], r.y[i][j + 1], r.cb[i][j], r.cr[i][j]);
            else
                Pack422<false, false>().putPair(q, r.y[i][j], r.y[i][j + 1], r.cb[i][j], r.cr[i][j]);
        }
    }
}

void mbRgbPlain(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio)
{
    Rect r;
    fullRect(shape == kShape420 ? kPalFull : kNtscFull, shape == kShape411Edge ? 704 : 0, 0, blocks, r, false);
    for (int i = 0; i < r.h; ++i) rgbRowPlain(r.y[i], r.cb[i], r.cr[i], r.w, dst + i * pitch, bpp, studio);
}

} // namespace dv

namespace {

template <bool Studio, bool Alpha>
struct PackRgb {
    static constexpr int bpp = Alpha ? 4 : 3;
    static constexpr bool pair = false;
    RgbConverter<Studio> conv;
    void put(uint8_t* p, int y, int cb, int cr, bool)
    {
        conv.convert(y, cb, cr, p[2], p[1], p[0]);
        if (Alpha) p[3] = 255;
    }
    static constexpr uint8_t black[4] = {0, 0, 0, 0};
};

template <bool Is565>
struct Pack16 {
    static constexpr int bpp = 2;
    static constexpr bool pair = false;
    void put(uint8_t* p, int y, int cb, int cr, bool dith)
    {
        int bs = YCbCr_LUT_Y[y][0] + YCbCr_LUT_Cb[cb][0];
        int gs = YCbCr_LUT_Y[y][1] + YCbCr_LUT_Cb[cb][1] + YCbCr_LUT_Cr[cr][1];
        int rs = YCbCr_LUT_Y[y][2] + YCbCr_LUT_Cr[cr][2];
        // The addend lifts a value by just under two 8-bit levels before the low bits are dropped:
        // a blue sum of 448 gives 7 >> 3 = 0, but with 127 added 575 >> 6 = 8 and 8 >> 3 = 1.
        // Green keeps six bits in 565, so its addend is about half as large.
        if (dith) {
            bs += 127;
            gs += Is565 ? 63 : 127;
            rs += 127;
        }
        int b = sat8(bs >> 6), g = sat8(gs >> 6), r = sat8(rs >> 6);
        // White packs to 65535 in 565 and to 32767 in 555, whose top bit stays clear.
        uint16_t w = Is565 ? uint16_t(2048 * (r >> 3) + 32 * (g >> 2) + (b >> 3))
                           : uint16_t(1024 * (r >> 3) + 32 * (g >> 3) + (b >> 3));
        p[0] = uint8_t(w & 0xFF);
        p[1] = uint8_t(w >> 8);
    }
    static constexpr uint8_t black[4] = {0, 0, 0, 0};
};

template <class P>
struct IsDithered : std::false_type {
};
template <bool B>
struct IsDithered<Pack16<B>> : std::true_type {
};

template <class P>
struct IsRgb : std::false_type {
};
template <bool S, bool A>
struct IsRgb<PackRgb<S, A>> : std::true_type {
    static constexpr int studio = S ? 1 : 0;
};

template <class P>
struct Is422 : std::false_type {
};
template <bool C, bool U>
struct Is422<Pack422<C, U>> : std::true_type {
    static constexpr int clamp = C ? 1 : 0, uyvy = U ? 1 : 0;
};

// A full-size macroblock wholly inside the picture goes to the kernel table in one call.
template <class P, Kind K>
bool storeWhole(const Writer* w, uint32_t x, uint32_t y, const uint8_t* blocks)
{
    // For other packers and kinds this branch is discarded and the answer is false, which sends
    // convertMb through the Rect path.
    if constexpr ((K == kPalFull || K == kNtscFull) && (Is422<P>::value || IsRgb<P>::value)) {
        const color_converter& cc = w->cc;
        const int shape = K == kPalFull ? dv::kShape420 : x <= 703 ? dv::kShape411 : dv::kShape411Edge;
        const int width = shape == dv::kShape411 ? 32 : 16, height = shape == dv::kShape411 ? 8 : 16;
        const int64_t line = int64_t(w->top) + y;
        // Signed 64-bit sums keep large positions and sizes from wrapping. Any overhang returns
        // false before a byte is written, so the clipped path draws the whole macroblock instead.
        if (line < 0 || line + height > int64_t(cc.height) || int64_t(x) + width > int64_t(cc.width)) return false;
        uint8_t* dst = cc.buffer + line * int64_t(cc.pitch) + int64_t(x) * P::bpp;
        if constexpr (Is422<P>::value)
            dv::kernels().mb422(blocks, shape, dst, cc.pitch, Is422<P>::clamp, Is422<P>::uyvy);
        else
            dv::kernels().mbRgb(blocks, shape, dst, cc.pitch, P::bpp, IsRgb<P>::studio);
        return true;
    } else {
        (void)w, (void)x, (void)y, (void)blocks;
        return false;
    }
}

template <class P>
void storeRect(const Writer* w, const Rect& r)
{
    const color_converter& cc = w->cc;
    if constexpr (IsRgb<P>::value) {
        // Whole rows through the kernel table.
        const dv::Kernels& kn = dv::kernels();
        for (int i = 0; i < r.h; ++i) {
            int64_t line = int64_t(w->top) + r.r0 + i;
            if (line < 0 || line >= int64_t(cc.height)) continue;
            // room is negative when the rectangle starts right of the picture, and n then becomes
            // 0. With width 700 and c0 = 672, 28 of 32 pixels are written.
            int64_t room = int64_t(cc.width) - r.c0;
            int n = room < r.w ? int(room < 0 ? 0 : room) : r.w;
            if (n > 0)
                kn.rgbRow(r.y[i], r.cb[i], r.cr[i], n, cc.buffer + line * int64_t(cc.pitch) + int64_t(r.c0) * P::bpp,
                          P::bpp, IsRgb<P>::studio);
        }
        return;
    }
    P pack;
    for (int i = 0; i < r.h; ++i) {
        int64_t line = int64_t(w->top) + r.r0 + i;
        if (line < 0 || line >= int64_t(cc.height)) continue;
        uint8_t* dst = cc.buffer + line * int64_t(cc.pitch);
        if (P::pair) {
            for (int j = 0; j + 1 < r.w; j += 2) {
                int64_t col = r.c0 + j;
                // A pair is written only if both of its columns fit; with an odd width the last
                // column stays untouched.
                if (col + 1 >= int64_t(cc.width)) break;
                // The inner test is needed because a packer has either put or putPair, while the
                // plain outer if compiles both branches.
                if constexpr (P::pair) pack.putPair(dst + col * 2, r.y[i][j], r.y[i][j + 1], r.cb[i][j], r.cr[i][j]);
            }
        } else {
            for (int j = 0; j < r.w; ++j) {
                int64_t col = r.c0 + j;
                if (col >= int64_t(cc.width)) break;
                if constexpr (!P::pair)
                    pack.put(dst + col * P::bpp, r.y[i][j], r.cb[i][j], r.cr[i][j],
                             IsDithered<P>::value && r.dith[i][j]);
            }
        }
    }
}

template <class P, Kind K>
void convertMb(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks)
{
    if (storeWhole<P, K>(reinterpret_cast<Writer*>(cc), x, y, blocks)) return;
    Rect r;
    buildRect(K, x, y, blocks, r, IsDithered<P>::value);
    storeRect<P>(reinterpret_cast<Writer*>(cc), r);
}

template <class P>
void blankLine(uint8_t* line, uint32_t pixels)
{
    if (P::pair) {
        for (uint32_t q = 0; q + 2 <= pixels; q += 2) std::memcpy(line + 2 * q, P::black, 4);
    } else {
        for (uint32_t p = 0; p < pixels; ++p) std::memcpy(line + p * P::bpp, P::black, P::bpp);
    }
}

// Top border lines and picture lines for a picture height.
void borders(uint32_t height, uint32_t system, uint32_t letterbox, int& top, int& lines)
{
    top = 0;
    lines = int(height);
    // Heights not listed have no border. Letterbox pictures keep 3/4 of 288 lines (216) or 7/8 of
    // 240 lines (210), matching the line dropping in buildRect, and are centred: 39 + 210 + 39 =
    // 288. Height 486 puts 4 lines above the picture and leaves 2 below.
    if (height == 486) {
        top = 4;
        lines = 480;
    } else if (height == 288 && system == 3) {
        top = letterbox ? 39 : 24;
        lines = letterbox ? 210 : 240;
    } else if (height == 288) {
        top = letterbox ? 36 : 0;
        lines = letterbox ? 216 : 288;
    } else if (height == 240) {
        top = letterbox ? 15 : 0;
        lines = letterbox ? 210 : 240;
    }
}

// Has to run before convert_mb or finish, which read the fields stored here. The picture memory
// stays the caller's, and no pixel is touched yet.
int writerSetup(color_converter* cc, uint8_t* picture, int32_t pitch, uint32_t width, uint32_t height)
{
    Writer* w = reinterpret_cast<Writer*>(cc);
    cc->pitch = pitch;
    cc->width = width;
    cc->height = height;
    cc->buffer = picture;
    int lines;
    borders(height, cc->system, cc->letterbox, w->top, lines);
    cc->origin = picture + int64_t(w->top) * pitch;
    return 0;
}

void writerFinish(color_converter* cc)
{
    int top, lines;
    // The split is computed again from the stored height, so border lines alone are painted and
    // decoded lines are left as they are. At most 720 pixels of a line, or 360 at half size, are
    // blanked.
    borders(cc->height, cc->system, cc->letterbox, top, lines);
    uint32_t pixels = cc->half_size ? 360 : 720;
    if (pixels > cc->width) pixels = cc->width;
    auto paint = [&](int l) {
        if (l >= 0 && uint32_t(l) < cc->height) cc->blank_line(cc->buffer + int64_t(l) * cc->pitch, pixels);
    };
    for (int l = 0; l < top; ++l) paint(l);
    for (int l = top + lines; l < int(cc->height); ++l) paint(l);
}

int writerEnd(color_converter*) { return 0; }
void writerRelease(color_converter* cc) { delete reinterpret_cast<Writer*>(cc); }

template <class P>
color_converter* makeWriter(uint32_t system, uint32_t half, uint32_t letterbox)
{
    // A failed allocation yields null instead of an exception, and the extern "C" constructors
    // pass that null on to their caller.
    Writer* w = new (std::nothrow) Writer();
    if (!w) return nullptr;
    color_converter& cc = w->cc;
    cc.setup = writerSetup;
    cc.finish = writerFinish;
    cc.end = writerEnd;
    cc.release = writerRelease;
    cc.system = system;
    cc.half_size = half;
    cc.letterbox = letterbox;
    // System 0 alone selects the 4:2:0 PAL layouts; every other value gets the 4:1:1 ones.
    // letterbox affects the choice of converter only at half size.
    bool pal = system == 0;
    if (!half)
        cc.convert_mb = pal ? convertMb<P, kPalFull> : convertMb<P, kNtscFull>;
    else if (!letterbox)
        cc.convert_mb = pal ? convertMb<P, kPalHalf> : convertMb<P, kNtscHalf>;
    else
        cc.convert_mb = pal ? convertMb<P, kPalLetterbox> : convertMb<P, kNtscLetterbox>;
    cc.blank_line = blankLine<P>;
    return &cc;
}

} // namespace

extern "C" {

// In all these constructors the first argument is ignored and the others are system, half size and
// letterbox, in that order.
color_converter* CWriteYCbCrA_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<PackYCbCrA>(s, h, l);
}
color_converter* CWriteUYVY_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack422<true, true>>(s, h, l);
}
// The mixed-case names UyVy and YuYv store samples unclamped; UYVY and YUYV limit luma to 16-235
// and chroma to 16-240.
color_converter* CWriteUyVy_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack422<false, true>>(s, h, l);
}
color_converter* CWriteYUYV_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack422<true, false>>(s, h, l);
}
color_converter* CWriteYuYv_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack422<false, false>>(s, h, l);
}
color_converter* CWriteBGR3_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<PackRgb<false, false>>(s, h, l);
}
// R24C and R32C use the studio-range conversion, BGR3 and BGR4 the full-range one.
color_converter* CWriteR24C_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<PackRgb<true, false>>(s, h, l);
}
color_converter* CWriteBGR4_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<PackRgb<false, true>>(s, h, l);
}
color_converter* CWriteR32C_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<PackRgb<true, true>>(s, h, l);
}
color_converter* CWriteR555_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack16<false>>(s, h, l);
}
color_converter* CWriteR565_new(uint32_t, uint32_t s, uint32_t h, uint32_t l)
{
    return makeWriter<Pack16<true>>(s, h, l);
}

} // extern "C"
