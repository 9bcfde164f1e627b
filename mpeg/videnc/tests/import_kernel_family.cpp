// The picture import kernels under the kernel check: the group a feature word picks against
// the plain form of each family and variant, bit for bit, with canaries around every plane.
#include "import/kernels.h"

#include "kernelcheck.h"

#include <string>
#include <vector>

namespace {

// Word 0 is labelled apart because importGroupOf has no plain group of its own in this switch;
// whatever is neither sse nor 3dn is called mmx.
const char* importForm(uint32_t word)
{
    if (word == 0) return "plain";
    switch (importGroupOf(word)) {
        case ImportGroup::sse:
            return "sse";
        case ImportGroup::k3dn:
            return "3dn";
        default:
            return "mmx";
    }
}

constexpr int kGuard = 32;
constexpr uint8_t kCanary = 0x5C;

// One output picture inside canary bytes. The chroma planes have half the stride but as many rows
// as luma, which is enough for 4:2:2; the 4:2:0 variants leave the spare rows at the canary value.
struct Planes {
    int stride, rows;
    std::vector<uint8_t> y, u, v;
    Planes(int lumaStride, int lumaRows)
        : stride(lumaStride),
          rows(lumaRows),
          y(size_t(lumaStride) * lumaRows + 2 * kGuard, kCanary),
          u(size_t(lumaStride / 2) * lumaRows + 2 * kGuard, kCanary),
          v(u.size(), kCanary)
    {
    }
    // With a negative stride the picture starts on its last row and walks upwards.
    planarPicture pic(bool upwards)
    {
        // The offset of the last row. With stride 32 and 4 rows luma starts 96 bytes in and chroma
        // 48, and negative strides then lead back to the first row without touching the guards.
        const size_t ly = upwards ? size_t(stride) * (rows - 1) : 0, lc = upwards ? size_t(stride / 2) * (rows - 1) : 0;
        return {y.data() + kGuard + ly, u.data() + kGuard + lc, v.data() + kGuard + lc};
    }
};

void checkFamily(vmcheck::Check& c, ImportFamily f)
{
    const int bpp = importBytesPerPixel(f);
    const ImportGroup g = importGroupOf(c.word());
    std::vector<int> widths;
    // Every width up to 40 runs through the remainders left by 8- and 16-pixel loops, including 0;
    // the larger ones do the same around 720.
    for (int w = 0; w <= 40; ++w) widths.push_back(w);
    for (int w : {100, 101, 720, 721, 722, 736}) widths.push_back(w);
    std::vector<int> heights = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto& rng = c.rng();
    auto runCase = [&](ImportVariant v, int w, int h, int pattern, bool upSource, bool upPicture, int crop,
                       bool doubled) {
        // Field drop reads every second source row, so the buffers hold twice the height and both
        // strides are doubled. A height of 0 is raised to 1 row below, which keeps the buffers
        // non-empty and rows - 1 from going negative.
        const int rowsUsed = doubled ? 2 * h : h;
        const int sourceStride = (w + crop) * bpp + 8;
        std::vector<uint8_t> src(size_t(sourceStride) * std::max(rowsUsed, 1) + 2 * kGuard);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = pattern == 0   ? uint8_t(rng())
                     : pattern == 1 ? uint8_t((i & 1) ? 255 : 0)
                                    : uint8_t(((i >> 2) & 1) ? 255 : 0);
        const uint8_t* first = src.data() + kGuard + size_t(crop) * bpp;
        int ss = sourceStride * (doubled ? 2 : 1);
        if (upSource) {
            first += size_t(sourceStride) * (std::max(rowsUsed, 1) - 1);
            ss = -ss;
        }
        // Rounds the width up to a multiple of 16, so 17 gives 32, and the stride adds 16 more
        // bytes. Since whole buffers are compared, a kernel that writes beyond w must do so
        // exactly as the plain form does.
        const int S = (w + 15) & ~15;
        const int lumaStride = S + 16;
        Planes a(lumaStride, std::max(rowsUsed, 1)), b(lumaStride, std::max(rowsUsed, 1));
        planarPicture pa = a.pic(upPicture), pb = b.pic(upPicture);
        const int ls = (upPicture ? -lumaStride : lumaStride) * (doubled ? 2 : 1);
        // The plain form fills a and the chosen group fills b from the same source and with the
        // same strides, so any difference comes from the kernel.
        plainImportKernel(f, v)(first, ss, ls, &pa, w, h);
        importKernelFor(f, v, g)(first, ss, ls, &pb, w, h);
        const std::string what = std::string(importKernelName(f, v, g)) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " pattern " + std::to_string(pattern) +
                                 (upSource ? " source up" : "") + (upPicture ? " picture up" : "") + " crop " +
                                 std::to_string(crop) + (doubled ? " field drop" : "");
        c.same(what + " luma", a.y, b.y);
        c.same(what + " U", a.u, b.u);
        c.same(what + " V", a.v, b.v);
        // Comparing a with b would miss an overrun that both forms share, so b's guards are also
        // held against the canary value itself.
        for (const auto* p : {&b.y, &b.u, &b.v})
            for (int i = 0; i < kGuard; ++i) {
                c.sameValue(what + " canary before", size_t(w), kCanary, (*p)[size_t(i)]);
                c.sameValue(what + " canary after", size_t(w), kCanary, (*p)[p->size() - 1 - size_t(i)]);
            }
    };
    for (int vi = 0; vi < int(ImportVariant::Count); ++vi) {
        const ImportVariant v = ImportVariant(vi);
        // Pattern, directions and crop are derived from w and h to mix them without a full
        // product. For w = 5, h = 3: pattern 2, both directions down, crop 1, and field drop for
        // v420p because h is odd.
        for (int w : widths)
            for (int h : heights)
                runCase(v, w, h, int(unsigned(w + h) % 3), (w + h) & 1, (w & 2) != 0, w & 3,
                        v == ImportVariant::v420p && (h & 1));
        runCase(v, 1920, 8, 0, false, false, 0, false);
        runCase(v, 722, 576, 0, true, false, 7, false);
        runCase(v, 40, 576, 1, false, true, 0, v == ImportVariant::v420p);
    }
}

} // namespace

// UyVy and UYVY are separate families, as are YuYv and YUY2, so the spelling and case of these
// names matter.
VM_KERNEL_FAMILY(VidencImportUyVy, "videnc import UyVy", importForm) { checkFamily(c, ImportFamily::UyVy); }
VM_KERNEL_FAMILY(VidencImportUYVY, "videnc import UYVY", importForm) { checkFamily(c, ImportFamily::UYVY); }
VM_KERNEL_FAMILY(VidencImportYuYv, "videnc import YuYv", importForm) { checkFamily(c, ImportFamily::YuYv); }
VM_KERNEL_FAMILY(VidencImportYUY2, "videnc import YUY2", importForm) { checkFamily(c, ImportFamily::YUY2); }
VM_KERNEL_FAMILY(VidencImportR24C, "videnc import R24C", importForm) { checkFamily(c, ImportFamily::R24C); }
VM_KERNEL_FAMILY(VidencImportR32C, "videnc import R32C", importForm) { checkFamily(c, ImportFamily::R32C); }
VM_KERNEL_FAMILY(VidencImportBGR3, "videnc import BGR3", importForm) { checkFamily(c, ImportFamily::BGR3); }
VM_KERNEL_FAMILY(VidencImportBGR4, "videnc import BGR4", importForm) { checkFamily(c, ImportFamily::BGR4); }
VM_KERNEL_FAMILY(VidencImportVUYA, "videnc import VUYA", importForm) { checkFamily(c, ImportFamily::VUYA); }
