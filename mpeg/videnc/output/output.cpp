// The picture output dispatcher: the planar I420/YV12 copies, and for the packed
// and RGB layouts one kernel picked by FOURCC, chroma format, field mode and group.
#include "output/output.h"
#include "import/rowcopy.h"
#include "import/rows.h"
#include "output/outkernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mmintrin.h>

namespace {

using picrows::row;

void (*routeSpy)(const char*) = nullptr;

void note(const char* route)
{
    if (routeSpy) routeSpy(route);
}

void copyRow(uint8_t* d, const uint8_t* s, int n, bool nt)
{
    if (nt)
        copyRowNT(d, s, n);
    else
        std::memcpy(d, s, size_t(n));
}

// Field mode 2: the even rows kept, each odd row the average of its even
// neighbours; the two rows after the last pair repeat source row 2n. Only even
// rows below the height are read, whatever the height.
void copyTopFieldPlane(uint8_t* dst, int ds, const uint8_t* src, int ss, int n, int rows, bool nt)
{
    const int pairs = std::max(0, (rows - 2) >> 1);
    for (int k = 0; k < pairs; ++k) {
        copyRow(row(dst, ds, 2 * k), row(src, ss, 2 * k), n, nt);
        picrows::averageRows(row(dst, ds, 2 * k + 1), row(src, ss, 2 * k), row(src, ss, 2 * k + 2), n);
    }
    for (int r = 2 * pairs; r < std::min(rows, 2 * pairs + 2); ++r)
        copyRow(row(dst, ds, r), row(src, ss, 2 * pairs), n, nt);
}

void outputPlanar(const videoOutputDescriptor* d, const planarPicture* pic, int chromaFormat, int fieldMode, int S,
                  bool yv12, int W, int H, bool nt)
{
    const int C = S >> 1;
    note(nt ? "planar copyRowNT" : "planar memcpy");
    if (W <= 0 || H <= 0) return;
    if (fieldMode == 2)
        copyTopFieldPlane(d->plane0, d->pitch0, pic->y, S, W, H, nt);
    else
        for (int y = 0; y < H; ++y) copyRow(row(d->plane0, d->pitch0, y), row(pic->y, S, y), W, nt);
    uint8_t* dst[2] = {d->plane1, d->plane2};
    const int dstPitch[2] = {d->pitch1, d->pitch2};
    const uint8_t* src[2] = {yv12 ? pic->v : pic->u, yv12 ? pic->u : pic->v};
    const int cw = W >> 1, ch = H >> 1;
    for (int p = 0; p < 2 && cw > 0; ++p) {
        if (chromaFormat == 1) {
            if (fieldMode == 2)
                copyTopFieldPlane(dst[p], dstPitch[p], src[p], C, cw, ch, nt);
            else
                for (int r = 0; r < ch; ++r) copyRow(row(dst[p], dstPitch[p], r), row(src[p], C, r), cw, nt);
        } else if (chromaFormat == 2) {
            if (fieldMode == 1) {
                for (int k = 0; k < (H >> 2); ++k) {
                    copyRow(row(dst[p], dstPitch[p], 2 * k), row(src[p], C, 4 * k), cw, nt);
                    copyRow(row(dst[p], dstPitch[p], 2 * k + 1), row(src[p], C, 4 * k + 1), cw, nt);
                }
            } else {
                for (int r = 0; r < ch; ++r) copyRow(row(dst[p], dstPitch[p], r), row(src[p], C, 2 * r), cw, nt);
            }
        }
    }
}

bool layoutOf(uint32_t fourcc, OutLayout& l)
{
    switch (fourcc) {
        case fourccOf("UYVY"):
            l = OutLayout::UYVY;
            return true;
        case fourccOf("YuYv"):
            l = OutLayout::YuYv;
            return true;
        case fourccOf("YUY2"):
        case fourccOf("YUYV"):
            l = OutLayout::YUY2;
            return true;
        case fourccOf("R555"):
            l = OutLayout::R555;
            return true;
        case fourccOf("R565"):
            l = OutLayout::R565;
            return true;
        case fourccOf("BGR3"):
            l = OutLayout::BGR3;
            return true;
        case fourccOf("BGR4"):
        case fourccOf("BGRA"):
            l = OutLayout::BGR4;
            return true;
        case fourccOf("R32C"):
            l = OutLayout::R32C;
            return true;
        default:
            return false; // VUYA and UyVy included: their writers are never picked
    }
}

} // namespace

void setOutputRouteSpy(void (*spy)(const char*)) { routeSpy = spy; }

uint32_t outputPicture(const videoOutputDescriptor* desc, const planarPicture* picture, int chromaFormat, int fieldMode,
                       int srcLumaStride, uint32_t cpuWord, int pictureWidth, int pictureHeight)
{
    const uint32_t fourcc = desc->fourcc;
    const int W = std::min(desc->width, pictureWidth), H = std::min(desc->height, pictureHeight);
    if (fourcc == fourccOf("I420") || fourcc == fourccOf("YV12")) {
        outputPlanar(desc, picture, chromaFormat, fieldMode, srcLumaStride, fourcc == fourccOf("YV12"), W, H,
                     (cpuWord & 0x200) != 0);
        _mm_empty();
        return 0;
    }
    OutLayout l;
    if (!layoutOf(fourcc, l) || (chromaFormat != 1 && chromaFormat != 2)) return fourcc;
    if (desc->width > kOutputMaxWidth) return fourcc; // beyond the kernels' rows
    const OutKind k = chromaFormat == 2 ? OutKind::k422
                      : fieldMode == 1  ? OutKind::k420i
                      : fieldMode == 2  ? OutKind::k420m2
                                        : OutKind::k420p;
    const OutGroup g = outputGroupOf(cpuWord);
    note(outputKernelName(l, k, g));
    outputKernelFor(l, k, g)(desc->plane0, desc->pitch0, srcLumaStride, picture, std::max(W, 0), std::max(H, 0), 0, 0);
    return 0;
}
