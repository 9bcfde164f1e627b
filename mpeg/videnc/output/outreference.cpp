// The plain rule of the output members, one pixel at a time: which source rows
// and samples feed each output pixel, and how a pixel becomes bytes.
#include "output/outkernels.h"
#include "output/outtables.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// Converts a planar picture to a packed or RGB buffer one pixel at a time. rowsOf turns the output
// kind and height into a list naming the source rows of each output row; referenceOutput walks
// that list, averages the samples and passes each pixel to outputPixel, which packs the bytes. The
// 15- and 16-bit layouts go through tableRgb, the wider RGB ones through coeffRgb. Nothing is kept
// between calls, and the planes must cover the rows and columns the list leads to. avg rounds
// halves up, so 3 and 4 give 4.
int avg(int a, int b) { return (a + b + 1) >> 1; }
int clamp255(int v) { return std::clamp(v, 0, 255); }

// Table rule of R555 and R565: blue, green, red.
void tableRgb(int y, int cb, int cr, const rgb16Bias* bias, int rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        // The sum is in 1/64 of a level and can leave 0..255, so the clamp follows the shift. For
        // y = 235 and neutral chroma, blue is 16351 + 1 + 0 = 16352, and 16352 >> 6 is 255.
        const int s = rgb16YTable.e[y][c] + rgb16UTable.e[cb][c] + rgb16VTable.e[cr][c] + (bias ? bias->lane[c] : 0);
        rgb[c] = clamp255(s >> 6);
    }
}

// The multiply rule of BGR3, BGR4 (full range) and R32C (levels kept): blue, green, red.
void coeffRgb(int y, int cb, int cr, bool studio, int rgb[3])
{
    const rgbOutCoeffs& k = studio ? r32cCoeffTable : bgrCoeffTable;
    const auto hi = [](int a, int m) { return (a * m) >> 16; }; // floor(a m / 65536)
    // Both forms carry five fraction bits, and the 16 is half a level for the final shift by 5.
    // Full range, y = 235: 219 * 128 * 19079 / 65536 floors to 8160, plus 16 is 8176, and 8176 >>
    // 5 is 255.
    const int L = studio ? 32 * y + 16 : hi((y - 16) * 128, k.c[1][0]) + 16;
    const int u = (cb - 128) * 128, v = (cr - 128) * 128;
    const int tR = hi(v, k.c[2][0]), tGv = hi(v, k.c[3][0]), tB = hi(u, k.c[4][0]), tGu = hi(u, k.c[5][0]);
    // The blue gain is stored halved, because twice 16525 is 33050 and would not fit a signed
    // 16-bit lane; hence the doubling here.
    rgb[0] = clamp255((L + 2 * tB) >> 5);
    // The green gains are stored doubled, so their difference is halved before it joins the luma.
    rgb[1] = clamp255((L + ((tGv - tGu) >> 1)) >> 5);
    rgb[2] = clamp255((L + tR) >> 5);
}

// Source rows of one output row: luma avg(la, lb), chroma avg(ca, cb); a half-size
// member halves them horizontally instead. phase 0 dithers odd pixels, 1 even ones.
struct RowSource {
    int out, la, lb, ca, cb, phase;
};

std::vector<RowSource> rowsOf(OutKind k, int h, int fieldSelect)
{
    std::vector<RowSource> v;
    switch (k) {
        case OutKind::k422:
            for (int r = 0; r < h; ++r) v.push_back({r, r, r, r, r, 0});
            break;
        case OutKind::k422h:
            for (int r = 0; r < h; ++r) v.push_back({r, 2 * r, 2 * r, 2 * r, 2 * r, 0});
            break;
        case OutKind::k420p:
            // An output height that is no multiple of 2 is cut down: h = 7 yields rows 0 to 5 and
            // row 6 is not written. The interlaced and averaging kinds cut to a multiple of 4 in
            // the same way.
            for (int r = 0; r < 2 * (h / 2); ++r) v.push_back({r, r, r, r / 2, r / 2, r & 1});
            break;
        case OutKind::k420ph:
            for (int r = 0; r < 2 * (h / 2); ++r) {
                const int l = 4 * (r / 2) + 2 * (r & 1), c = 2 * (r / 2);
                v.push_back({r, l, l, c, c, r & 1});
            }
            break;
        case OutKind::k420i:
            for (int r = 0; r < 4 * (h / 4); ++r) {
                // Chroma stays in the field of its luma row: rows 4 and 6 share chroma row 2, rows
                // 5 and 7 share chroma row 3.
                const int c = 2 * (r / 4) + (r & 1);
                v.push_back({r, r, r, c, c, (r >> 1) & 1});
            }
            break;
        case OutKind::k420ih:
            for (int r = 0; r < 4 * (h / 4); ++r) {
                const int p = r & 1, i = r / 4, second = (r >> 1) & 1;
                // Even output rows normally read field 0 and odd rows field 1. Bit 0x20 moves the
                // even rows to field 1, bit 0x10 the odd rows to field 0, so setting one of them
                // fills the output from a single field.
                const int s = p == 0 ? ((fieldSelect & 0x20) ? 1 : 0) : ((fieldSelect & 0x10) ? 0 : 1);
                const int l = 8 * i + 4 * second + s, c = 4 * i + s;
                v.push_back({r, l, l, c, c, (r >> 1) & 1});
            }
            break;
        case OutKind::k420m2:
        case OutKind::k420m2b: {
            const int n = h / 4;
            for (int i = 0; i < n; ++i) {
                const bool last = i == n - 1;
                // The last group has nothing below it, so it averages with itself. With h = 8, row
                // 3 takes luma rows 2 and 4, but row 7 takes row 6 twice rather than reaching for
                // row 8.
                const int N = last ? 4 * i + 2 : 4 * i + 4, M = last ? 2 * i : 2 * i + 2;
                v.push_back({4 * i, 4 * i, 4 * i, 2 * i, 2 * i, 0});
                v.push_back({4 * i + 1, 4 * i, 4 * i + 2, 2 * i, 2 * i, 1});
                v.push_back({4 * i + 2, 4 * i + 2, 4 * i + 2, 2 * i, M, 0});
                v.push_back({4 * i + 3, 4 * i + 2, N, 2 * i, M, 1});
            }
            break;
        }
        default:
            break;
    }
    return v;
}

} // namespace

int outputBytesPerPixel(OutLayout l)
{
    switch (l) {
        case OutLayout::BGR3:
            return 3;
        case OutLayout::VUYA:
        case OutLayout::BGR4:
        case OutLayout::R32C:
            return 4;
        default:
            return 2;
    }
}

void outputPixel(OutLayout l, int y, int cb, int cr, bool dithered, bool oddPixel, uint8_t* out)
{
    const auto luma = [](int v) { return uint8_t(std::clamp(v, 16, 235)); };
    const auto chroma = [](int v) { return uint8_t(std::clamp(v, 16, 240)); };
    // Packed 4:2:2 pairs share chroma: the even pixel carries Cb and the odd one Cr.
    const int c = oddPixel ? cr : cb;
    int rgb[3];
    switch (l) {
        case OutLayout::UYVY:
            out[0] = chroma(c);
            out[1] = luma(y);
            return;
        case OutLayout::YUY2:
            out[0] = luma(y);
            out[1] = chroma(c);
            return;
        case OutLayout::YuYv:
            out[0] = uint8_t(y);
            out[1] = uint8_t(c);
            return;
        case OutLayout::VUYA:
            out[0] = uint8_t(cr);
            out[1] = uint8_t(cb);
            out[2] = uint8_t(y);
            out[3] = 255;
            return;
        case OutLayout::R555:
        case OutLayout::R565: {
            const bool is565 = l == OutLayout::R565;
            tableRgb(y, cb, cr, dithered ? (is565 ? &rgb16Dither565 : &rgb16Dither555) : nullptr, rgb);
            const int w = is565 ? ((rgb[2] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[0] >> 3)
                                : ((rgb[2] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[0] >> 3);
            // Low byte first, so the 16-bit word is little-endian whatever the host's order.
            out[0] = uint8_t(w);
            out[1] = uint8_t(w >> 8);
            return;
        }
        default:
            coeffRgb(y, cb, cr, l == OutLayout::R32C, rgb);
            out[0] = uint8_t(rgb[0]);
            out[1] = uint8_t(rgb[1]);
            out[2] = uint8_t(rgb[2]);
            if (l != OutLayout::BGR3) out[3] = 255;
            return;
    }
}

void referenceOutput(OutLayout l, OutKind k, uint8_t* dst, int dstStride, int srcLumaStride,
                     const planarPicture* picture, int width, int height, int fieldSelect)
{
    if (width <= 0 || height <= 0) return;
    const int bpp = outputBytesPerPixel(l), cs = srcLumaStride >> 1;
    const bool half = outputHalfSize(k);
    const auto Y = [&](int r, int x) { return int(picture->y[ptrdiff_t(r) * srcLumaStride + x]); };
    const auto U = [&](int r, int j) { return int(picture->u[ptrdiff_t(r) * cs + j]); };
    const auto V = [&](int r, int j) { return int(picture->v[ptrdiff_t(r) * cs + j]); };
    for (const RowSource& s : rowsOf(k, height, fieldSelect)) {
        uint8_t* out = dst + ptrdiff_t(s.out) * dstStride;
        for (int x = 0; x < width; ++x) {
            const int j = x >> 1;
            int y, cb, cr;
            if (half) {
                // Half-size output pixel x = 3 averages luma columns 6 and 7 and, with j = 1,
                // chroma columns 2 and 3.
                y = avg(Y(s.la, 2 * x), Y(s.la, 2 * x + 1));
                cb = avg(U(s.ca, 2 * j), U(s.ca, 2 * j + 1));
                cr = avg(V(s.ca, 2 * j), V(s.ca, 2 * j + 1));
            } else {
                y = avg(Y(s.la, x), Y(s.lb, x));
                cb = avg(U(s.ca, j), U(s.cb, j));
                cr = avg(V(s.ca, j), V(s.cb, j));
            }
            outputPixel(l, y, cb, cr, ((x + s.phase) & 1) != 0, (x & 1) != 0, out + x * bpp);
        }
    }
}
