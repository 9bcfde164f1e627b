// Picture output: planar I420/YV12 copies and packed 4:2:2 YUV writers. Plain
// code; every processor group gives these bytes.
#include "output/output.h"
#include "import/rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using picrows::averageRows;
using picrows::row;

// Field mode 2: even rows kept, odd rows the average of their even neighbours.
void copyTopFieldPlane(uint8_t* dst, int ds, const uint8_t* src, int ss, int n, int rows)
{
    int pairs = 0;
    do {
        std::memcpy(row(dst, ds, 2 * pairs), row(src, ss, 2 * pairs), size_t(n));
        averageRows(row(dst, ds, 2 * pairs + 1), row(src, ss, 2 * pairs), row(src, ss, 2 * pairs + 2), n);
        ++pairs;
    } while (rows - 2 * pairs > 3);
    for (int r = 2 * pairs; r < std::min(rows, 2 * pairs + 2); ++r)
        std::memcpy(row(dst, ds, r), row(src, ss, 2 * pairs), size_t(n));
}

uint32_t outputPlanar(const videoOutputDescriptor* d, const planarPicture* pic, int chromaFormat, int fieldMode, int S,
                      bool yv12)
{
    const int W = d->width, H = d->height, C = S >> 1;
    if (W <= 0 || H <= 0) return 0;
    if (fieldMode == 2 && H >= 4)
        copyTopFieldPlane(d->plane0, d->pitch0, pic->y, S, W, H);
    else
        for (int y = 0; y < H; ++y) std::memcpy(row(d->plane0, d->pitch0, y), row(pic->y, S, y), size_t(W));
    uint8_t* dst[2] = {d->plane1, d->plane2};
    const int dstPitch[2] = {d->pitch1, d->pitch2};
    const uint8_t* src[2] = {yv12 ? pic->v : pic->u, yv12 ? pic->u : pic->v};
    const int cw = W >> 1, ch = H >> 1;
    for (int p = 0; p < 2; ++p) {
        if (chromaFormat == 1) {
            if (fieldMode == 2 && ch >= 4)
                copyTopFieldPlane(dst[p], dstPitch[p], src[p], C, cw, ch);
            else
                for (int r = 0; r < ch; ++r) std::memcpy(row(dst[p], dstPitch[p], r), row(src[p], C, r), size_t(cw));
        } else if (chromaFormat == 2) {
            if (fieldMode == 1) {
                for (int k = 0; k < (H >> 2); ++k) {
                    std::memcpy(row(dst[p], dstPitch[p], 2 * k), row(src[p], C, 4 * k), size_t(cw));
                    std::memcpy(row(dst[p], dstPitch[p], 2 * k + 1), row(src[p], C, 4 * k + 1), size_t(cw));
                }
            } else {
                for (int r = 0; r < ch; ++r)
                    std::memcpy(row(dst[p], dstPitch[p], r), row(src[p], C, 2 * r), size_t(cw));
            }
        }
    }
    return 0;
}

struct PackedLayout {
    int y0, u, y1, v;
    bool limit;
};

// One packed output row from a luma row and a chroma pair of rows.
void packRow(const PackedLayout& f, uint8_t* out, const uint8_t* Y, const uint8_t* U, const uint8_t* V, int W)
{
    auto lim = [&](int v, int lo, int hi) { return static_cast<uint8_t>(f.limit ? std::clamp(v, lo, hi) : v); };
    for (int j = 0; j < W / 2; ++j) {
        out[4 * j + f.y0] = lim(Y[2 * j], 16, 235);
        out[4 * j + f.y1] = lim(Y[2 * j + 1], 16, 235);
        out[4 * j + f.u] = lim(U[j], 16, 240);
        out[4 * j + f.v] = lim(V[j], 16, 240);
    }
}

void outputPacked(const PackedLayout& f, const videoOutputDescriptor* d, const planarPicture* pic, int chromaFormat,
                  int fieldMode, int S)
{
    const int W = d->width, H = d->height, C = S >> 1;
    auto out = [&](int r) { return row(d->plane0, d->pitch0, r); };
    auto Y = [&](int r) { return row(pic->y, S, r); };
    auto U = [&](int r) { return row(pic->u, C, r); };
    auto V = [&](int r) { return row(pic->v, C, r); };
    if (chromaFormat == 2) {
        for (int r = 0; r < H; ++r) packRow(f, out(r), Y(r), U(r), V(r), W);
    } else if (fieldMode == 1) {
        for (int fld = 0; fld < 2; ++fld)
            for (int i = 0; i < (H >> 2); ++i) {
                packRow(f, out(4 * i + fld), Y(4 * i + fld), U(2 * i + fld), V(2 * i + fld), W);
                packRow(f, out(4 * i + 2 + fld), Y(4 * i + 2 + fld), U(2 * i + fld), V(2 * i + fld), W);
            }
    } else if (fieldMode == 2) {
        std::vector<uint8_t> l((size_t(W) + 1)), cu(size_t(W) / 2 + 1), cv(size_t(W) / 2 + 1);
        const int n = H >> 2;
        for (int i = 0; i < n; ++i) {
            const bool last = i == n - 1;
            const int l4 = last ? 4 * i + 2 : 4 * i + 4, c2 = last ? 2 * i : 2 * i + 2;
            packRow(f, out(4 * i), Y(4 * i), U(2 * i), V(2 * i), W);
            averageRows(l.data(), Y(4 * i), Y(4 * i + 2), W);
            packRow(f, out(4 * i + 1), l.data(), U(2 * i), V(2 * i), W);
            averageRows(cu.data(), U(2 * i), U(c2), W / 2);
            averageRows(cv.data(), V(2 * i), V(c2), W / 2);
            packRow(f, out(4 * i + 2), Y(4 * i + 2), cu.data(), cv.data(), W);
            averageRows(l.data(), Y(4 * i + 2), Y(l4), W);
            packRow(f, out(4 * i + 3), l.data(), cu.data(), cv.data(), W);
        }
    } else {
        for (int i = 0; i < (H >> 1); ++i) {
            packRow(f, out(2 * i), Y(2 * i), U(i), V(i), W);
            packRow(f, out(2 * i + 1), Y(2 * i + 1), U(i), V(i), W);
        }
    }
}

} // namespace

uint32_t outputPicture(const videoOutputDescriptor* desc, const planarPicture* picture, int chromaFormat, int fieldMode,
                       int srcLumaStride, uint32_t)
{
    const uint32_t fourcc = desc->fourcc;
    if (fieldMode != 1 && fieldMode != 2) fieldMode = 0;
    if (fourcc == fourccOf("I420") || fourcc == fourccOf("YV12"))
        return outputPlanar(desc, picture, chromaFormat, fieldMode, srcLumaStride, fourcc == fourccOf("YV12"));
    PackedLayout f{};
    switch (fourcc) {
        case fourccOf("UYVY"):
            f = {1, 0, 3, 2, true};
            break;
        case fourccOf("YUY2"):
        case fourccOf("YUYV"):
            f = {0, 1, 2, 3, true};
            break;
        case fourccOf("YuYv"):
            f = {0, 1, 2, 3, false};
            break;
        default:
            return fourcc; // the RGB writers come with the output kernels
    }
    if (chromaFormat != 1 && chromaFormat != 2) return fourcc;
    if (desc->height > 0 && desc->width > 0) outputPacked(f, desc, picture, chromaFormat, fieldMode, srcLumaStride);
    return 0;
}
