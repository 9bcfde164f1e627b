// Frame import: planar I420/YV12, packed 4:2:2 YUV and 24/32-bit RGB frames into
// the encoder's planar 4:2:0 or 4:2:2 picture. Plain code; every processor group
// gives these bytes.
#include "import/import.h"
#include "import/kernels.h"
#include "import/rowcopy.h"
#include "import/rows.h"
#include "videnc_internal.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

using picrows::row;

// ---- planar 4:2:0 sources ----

struct PlanarSource {
    const uint8_t* y;
    const uint8_t* c[2]; // first and second chroma plane, crop applied
    int stride, cstride;
};

PlanarSource planarSource(const uint8_t* src, int stride, int sourceHeight, int crop)
{
    // The planes follow each other without a gap. With stride 720 and height 480 the first chroma
    // plane starts at 345600 and the second at 432000. The crop counts luma pixels, so a crop of 8
    // moves the chroma by 4.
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

// Block copy of the planar routines.
inline void blockCopy(uint8_t* d, const uint8_t* s, int n) { copyBlock64(d, s, n); }

void lumaRows(const PlanarSource& s, uint8_t* Y, int S, int w, int h)
{
    for (int r = 0; r < h; ++r) blockCopy(row(Y, S, r), row(s.y, s.stride, r), w);
}

// dst[0], dst[1]: the targets of the first and second source chroma plane.
void copyYV12To420(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int pw, int ph, int sw, int sh, int crop)
{
    // The smaller size wins: a larger source is cut, and a smaller one leaves the rest of the
    // picture untouched.
    const int w = int(std::min<uint32_t>(uint32_t(pw), uint32_t(sw)));
    const int h = int(std::min<uint32_t>(uint32_t(ph), uint32_t(sh)));
    // One copy per plane is possible only if rows have no gap on either side and nothing is
    // cropped or cut, since otherwise the padding would be copied as picture.
    if (S == s.stride && pw == sw && ph == sh && crop == 0 && s.stride == pw) {
        blockCopy(Y, s.y, pw * ph);
        const int n = (pw >> 1) * (ph >> 1);
        blockCopy(dst[0], s.c[0], n);
        blockCopy(dst[1], s.c[1], n);
        return;
    }
    lumaRows(s, Y, S, w, h);
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < hc; ++r) std::memcpy(row(dst[p], C, r), row(s.c[p], s.cstride, r), size_t(std::max(cw, 0)));
}

void copyYV12To422Frame(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int w, int h)
{
    lumaRows(s, Y, S, w, h);
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    if (hc <= 0 || cw <= 0) return;
    for (int p = 0; p < 2; ++p) {
        auto src = [&](int k) { return row(s.c[p], s.cstride, k); };
        auto d = [&](int r) { return row(dst[p], C, r); };
        std::memcpy(d(0), src(0), size_t(cw));
        // Each step fills the two target rows between source rows k - 1 and k, passing the nearer
        // one first. With three source rows, target rows 1 and 2 come from 0 and 1, rows 3 and 4
        // from 1 and 2, and the outer rows 0 and 5 are plain copies.
        for (int k = 1; k < hc; ++k) {
            blendRows31(d(2 * k - 1), src(k - 1), src(k), cw);
            blendRows31(d(2 * k), src(k), src(k - 1), cw);
        }
        std::memcpy(d(2 * hc - 1), src(hc - 1), size_t(cw));
    }
}

// Chroma interpolated within each field. Source chroma rows at or beyond hc are never
// read: a row the loop would take from there is the last row of the same field below
// hc (the only row when hc is 1), and only target rows below h are written.
void copyToFields422(const PlanarSource& s, uint8_t* Y, uint8_t* dst[2], int S, int w, int h)
{
    lumaRows(s, Y, S, w, h);
    const int cw = w >> 1, hc = h >> 1, C = S >> 1;
    if (hc <= 0 || cw <= 0) return;
    auto fieldRow = [&](int k) {
        if (k < hc) return k;
        const int last = hc - 1;
        // The parity of the distance tells whether k belongs to the other field than the last row.
        // With hc 5, row 5 is replaced by 3 and row 6 by 4, so odd stays odd and even stays even.
        return ((last - k) & 1) ? (last > 0 ? last - 1 : last) : last;
    };
    for (int p = 0; p < 2; ++p) {
        auto src = [&](int k) { return row(s.c[p], s.cstride, fieldRow(k)); };
        auto d = [&](int r) { return row(dst[p], C, r); };
        auto copy = [&](int r, int k) {
            if (r < h) std::memcpy(d(r), src(k), size_t(cw));
        };
        auto avg = [&](int r, int a, int b) {
            if (r < h) averageRows(d(r), src(a), src(b), cw);
        };
        copy(0, 0);
        copy(1, 1);
        int j = 2;
        // Source rows t and t + 2 are neighbours in one field, and so are t + 1 and t + 3. With hc
        // 4, target rows 2 and 4 average source rows 0 and 2, and rows 3 and 5 average 1 and 3.
        for (; j < hc; j += 2) {
            const int t = j - 2;
            avg(2 * j - 2, t, t + 2);
            avg(2 * j - 1, t + 1, t + 3);
            avg(2 * j, t, t + 2);
            avg(2 * j + 1, t + 1, t + 3);
        }
        // j has gone one step too far, so t is the last pair of source rows. With hc 4 it is 2,
        // and target rows 6 and 7 copy source rows 2 and 3. With an odd hc the guard on h can skip
        // these copies.
        const int t = j - 2;
        copy(2 * t + 2, t);
        copy(2 * t + 3, t + 1);
    }
}

// ---- the field-drop fill: odd rows rebuilt from the even ones ----

void fillOddRows(uint8_t* p, int stride, int rows, int n)
{
    // The last odd row has no even row below it within the pairs, so it is a copy. Of 8 rows, 1, 3
    // and 5 are averages and 7 repeats 6; with 2 rows only the copy is made.
    const int m = (rows >> 1) - 1;
    for (int k = 0; k < m; ++k)
        averageRows(row(p, stride, 2 * k + 1), row(p, stride, 2 * k), row(p, stride, 2 * k + 2), n);
    const int last = m > 0 ? m : 0;
    if (rows >= 2) std::memcpy(row(p, stride, 2 * last + 1), row(p, stride, 2 * last), size_t(n));
}

} // namespace

int importPicture(const videoEncoder* enc, const planarPicture* picture, int lumaStride, int pictureWidth,
                  int pictureHeight, const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                  uint32_t fourcc, uint32_t frameFlags, int chromaMode)
{
    // A source wider than the picture is cropped evenly on both sides: 720 into 704 skips 8 pixels
    // on the left. Otherwise the crop is 0.
    const uint32_t m = std::min<uint32_t>(uint32_t(pictureWidth), uint32_t(sourceWidth));
    const int crop = uint32_t(sourceWidth) > m ? int((uint32_t(sourceWidth) - m) >> 1) : 0;
    return convertFrameToPlanar(
        picture, lumaStride, pictureWidth, pictureHeight, source, sourceStride, sourceWidth, sourceHeight, fourcc,
        frameFlags, chromaMode, enc->cpuFlags, crop,
        std::atomic_ref<int>(const_cast<int&>(enc->importProgressive)).load(std::memory_order_relaxed),
        enc->cfg.s.field_import);
}

namespace {

// Null by default, which makes report do nothing. It is a plain pointer, so it has to be set while
// no conversion is running.
void (*routeSpy)(const char*) = nullptr;

inline void report(const char* name)
{
    if (routeSpy) routeSpy(name);
}

bool familyOf(uint32_t fourcc, ImportFamily& f)
{
    // The letters' case matters: "UyVy" and "UYVY" are different families. For an unknown code f
    // stays as it was.
    switch (fourcc) {
        case fourccOf("UyVy"):
            f = ImportFamily::UyVy;
            return true;
        case fourccOf("UYVY"):
            f = ImportFamily::UYVY;
            return true;
        case fourccOf("YuYv"):
            f = ImportFamily::YuYv;
            return true;
        case fourccOf("YUY2"):
        case fourccOf("YUYV"):
            f = ImportFamily::YUY2;
            return true;
        case fourccOf("VUYA"):
            f = ImportFamily::VUYA;
            return true;
        case fourccOf("R24C"):
            f = ImportFamily::R24C;
            return true;
        case fourccOf("R32C"):
            f = ImportFamily::R32C;
            return true;
        case fourccOf("BGR3"):
            f = ImportFamily::BGR3;
            return true;
        case fourccOf("BGR4"):
        case fourccOf("BGRA"):
            f = ImportFamily::BGR4;
            return true;
        default:
            return false;
    }
}

} // namespace

void setImportRouteSpy(void (*spy)(const char* conversion)) { routeSpy = spy; }

int convertFrameToPlanar(const planarPicture* picture, int lumaStride, int pictureWidth, int pictureHeight,
                         const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint32_t fourcc,
                         uint32_t, int chromaMode, uint32_t cpuWord, int cropLeft, int progressiveFrame, int fieldDrop)
{
    const int w = int(std::min<uint32_t>(uint32_t(pictureWidth), uint32_t(sourceWidth)));
    int h = int(std::min<uint32_t>(uint32_t(pictureHeight), uint32_t(sourceHeight)));
    const int mode = chromaMode & 3;
    const bool planar = fourcc == fourccOf("YV12") || fourcc == fourccOf("I420");
    const int S = lumaStride;
    int ss = sourceStride, ls = lumaStride;
    bool dropped = false;
    // Doubling both strides and halving h makes the converter read and write even rows only. What
    // is left is a single field, hence progressive handling; the odd rows are rebuilt at the end.
    // Planar sources and 4:2:2 targets are converted in full instead.
    if (fieldDrop && !planar && mode != 2) {
        progressiveFrame = 1;
        ss *= 2;
        ls *= 2;
        h >>= 1;
        dropped = true;
    }

    ImportFamily family{};
    if (!planar && !familyOf(fourcc, family)) return 1; // "ARGB" and every unknown code
    // Refused here, before any plane is written. Mode 0 is no error: it skips the conversion but
    // still reaches the fill below.
    if (mode == 1) return 1;
    if (mode != 0) {
        if (!planar) {
            const ImportVariant variant = mode == 2          ? ImportVariant::v422
                                          : progressiveFrame ? ImportVariant::v420p
                                                             : ImportVariant::v420i;
            const ImportGroup group = importGroupOf(cpuWord);
            report(importKernelName(family, variant, group));
            // The crop is in pixels and the pointer in bytes, so 8 pixels of four bytes move it by
            // 32.
            importKernelFor(family, variant, group)(source + ptrdiff_t(importBytesPerPixel(family)) * cropLeft, ss, ls,
                                                    picture, w, h);
        } else {
            const PlanarSource ps = planarSource(source, sourceStride, sourceHeight, cropLeft);
            const bool yv12 = fourcc == fourccOf("YV12");
            // YV12 stores V before U and I420 U before V. Swapping the targets here lets the copy
            // routines serve both.
            uint8_t* dst[2] = {yv12 ? picture->v : picture->u, yv12 ? picture->u : picture->v};
            if (mode == 3) {
                report(yv12 ? "copyYV12To420" : "copyI420To420");
                // Gets the full sizes, not w and h, because it compares them for its single-copy
                // path and takes the minimum itself.
                copyYV12To420(ps, picture->y, dst, S, pictureWidth, pictureHeight, sourceWidth, sourceHeight, cropLeft);
            } else if (progressiveFrame) {
                report(yv12 ? "copyYV12To422Frame" : "copyI420To422Frame");
                copyYV12To422Frame(ps, picture->y, dst, S, w, h);
            } else {
                report(yv12 ? "copyYV12To422Fields" : "copyI420To422Fields");
                copyToFields422(ps, picture->y, dst, S, w, h);
            }
        }
    }
    if (fieldDrop) {
        // Back to picture rows, rounded down to even: 481 rows became 240 and are now 480.
        if (dropped) h *= 2;
        fillOddRows(picture->y, S, h, w);
        // 4:2:2 has as many chroma rows as luma rows, 4:2:0 half as many. For sources converted in
        // full, this fill replaces the odd rows just written.
        const int c = mode == 2 ? h : h >> 1;
        fillOddRows(picture->u, S >> 1, c, w >> 1);
        fillOddRows(picture->v, S >> 1, c, w >> 1);
    }
    return 0;
}
