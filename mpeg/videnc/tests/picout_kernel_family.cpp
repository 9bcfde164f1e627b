// The picture output members under the kernel check: the group a feature word picks
// against the plain rule of every layout and member, bit for bit, with canary bytes
// around every destination row, both destination stride signs, source planes sized
// to the rows each member may read, and the MMX state empty afterwards.
#include "output/outkernels.h"
#include "mmx_state.h"

#include "kernelcheck.h"

#include <string>
#include <vector>

namespace {

// Names the form for a feature word. Word 0 is answered before the group is looked up, and a group
// other than sse or k3dn counts as mmx.
const char* outputForm(uint32_t word)
{
    if (word == 0) return "plain";
    switch (outputGroupOf(word)) {
        case OutGroup::sse:
            return "sse";
        case OutGroup::k3dn:
            return "3dn";
        default:
            return "mmx";
    }
}

constexpr uint8_t kCanary = 0xA5;
constexpr int kGuard = 48;

bool is420(OutKind k) { return k != OutKind::k422 && k != OutKind::k422h; }

// Runs every kind of one layout, comparing the member picked by the current feature word with
// referenceOutput on identical input.
void checkLayout(vmcheck::Check& c, OutLayout l)
{
    const OutGroup g = outputGroupOf(c.word());
    const int bpp = outputBytesPerPixel(l);
    auto& rng = c.rng();
    auto runCase = [&](OutKind k, int w, int h, bool upwards, int pattern, int fieldSelect) {
        const bool half = outputHalfSize(k);
        const int lumaW = half ? 2 * w : w, chromaW = half ? 2 * ((w + 1) / 2) : (w + 1) / 2;
        // The stride is even and at least twice the chroma width, so S / 2 holds a chroma row. A
        // half-size kind with w = 15 reads 30 luma and 16 chroma samples, giving S = 32 plus 0 to
        // 16 spare.
        const int S = ((std::max(lumaW, 2 * chromaW) + 1) & ~1) + 2 * int(rng() % 9);
        const int lumaRows = half ? 2 * h : h;
        // For h = 7 a full-size 4:2:0 kind has 4 chroma rows and a half-size one 7 beside 14 luma
        // rows; 4:2:2 kinds have as many chroma rows as luma rows.
        const int chromaRows = (is420(k) && !half) ? (h + 1) / 2 : half && is420(k) ? h : lumaRows;
        // Tight planes: a read past the last row or sample a member may use is a heap overflow.
        auto plane = [&](int rows, int stride, int bytes, bool chroma) {
            std::vector<uint8_t> p(rows > 0 && bytes > 0 ? size_t(stride) * (rows - 1) + size_t(bytes) : 1);
            for (auto& b : p) {
                const uint8_t r = uint8_t(rng());
                // Pattern 0 is random, 1 mixes only 0 and 255, and 2 pairs luma 255 with chroma
                // from 240 up, to push the sums to their limits.
                b = pattern == 0 ? r : pattern == 1 ? uint8_t((r & 1) ? 255 : 0) : uint8_t(chroma ? r | 0xF0 : 255);
            }
            return p;
        };
        std::vector<uint8_t> Y = plane(lumaRows, S, lumaW, false), U = plane(chromaRows, S / 2, chromaW, true),
                             V = plane(chromaRows, S / 2, chromaW, true);
        const planarPicture pic{Y.data(), U.data(), V.data()};
        // The 8 spare bytes per row keep the canary between rows, and at least one row is
        // allocated even when h is 0.
        const int rowBytes = w * bpp + 8, rows = std::max(h, 1);
        std::vector<uint8_t> ref(size_t(rowBytes) * rows + 2 * kGuard, kCanary), got = ref;
        // Upwards, the first row written is the last in memory: with 4 rows of 40 bytes it starts
        // at 48 + 120 = 168 and the stride is -40.
        const ptrdiff_t first = kGuard + (upwards ? ptrdiff_t(rowBytes) * (rows - 1) : 0);
        const int ds = upwards ? -rowBytes : rowBytes;
        referenceOutput(l, k, ref.data() + first, ds, S, &pic, w, h, fieldSelect);
        // The reference has already run, so it has no part in the state that empty() reports
        // below.
        mmxstate::dirty();
        outputKernelFor(l, k, g)(got.data() + first, ds, S, &pic, w, h, 0, fieldSelect);
        const std::string what = std::string(outputKernelName(l, k, g)) + " " + std::to_string(w) + "x" +
                                 std::to_string(h) + " pattern " + std::to_string(pattern) +
                                 (upwards ? " upwards" : "") + " fieldSelect " + std::to_string(fieldSelect);
        // Whole buffers are compared, so a write into a guard or a row gap fails like a wrong
        // pixel.
        c.same(what, ref, got);
        c.sameValue(what + " MMX state empty", size_t(w), 1, mmxstate::empty() ? 1 : 0);
    };
    const int widths[] = {0, 1, 2, 8, 14, 15, 16, 17, 20, 24, 33, 36, 40};
    const int heights[] = {0, 1, 3, 4, 6, 7, 8, 10};
    for (int ki = 0; ki < int(OutKind::Count); ++ki) {
        const OutKind k = OutKind(ki);
        for (int w : widths)
            for (int h : heights) {
                // Pattern and field bits vary with the size: w = 1, h = 4 runs pattern 2 with
                // field 0x10, then upwards pattern 0 with 0x20.
                const int pattern = int(unsigned(w * 7 + h) % 3);
                runCase(k, w, h, false, pattern, (w * 16 + h * 32) & 0x30);
                runCase(k, w, h, true, (pattern + 1) % 3, (w * 32 + h * 16) & 0x30);
            }
        for (int fs : {0x00, 0x10, 0x20, 0x30}) runCase(k, 24, 8, false, 0, fs);
        // Long rows; the odd widths also run upwards.
        for (int w : {1920, 1921, 4095}) runCase(k, w, 4, (w & 1) != 0, 0, 0x10);
        runCase(k, 1920, 10, false, 2, 0x30);
    }
}

} // namespace

// Each layout needs its own line here, since checkLayout covers just the one it is given.
VM_KERNEL_FAMILY(VidencOutUYVY, "videnc output UYVY", outputForm) { checkLayout(c, OutLayout::UYVY); }
VM_KERNEL_FAMILY(VidencOutYuYv, "videnc output YuYv", outputForm) { checkLayout(c, OutLayout::YuYv); }
VM_KERNEL_FAMILY(VidencOutYUY2, "videnc output YUY2", outputForm) { checkLayout(c, OutLayout::YUY2); }
VM_KERNEL_FAMILY(VidencOutVUYA, "videnc output VUYA", outputForm) { checkLayout(c, OutLayout::VUYA); }
VM_KERNEL_FAMILY(VidencOutR555, "videnc output R555", outputForm) { checkLayout(c, OutLayout::R555); }
VM_KERNEL_FAMILY(VidencOutR565, "videnc output R565", outputForm) { checkLayout(c, OutLayout::R565); }
VM_KERNEL_FAMILY(VidencOutBGR3, "videnc output BGR3", outputForm) { checkLayout(c, OutLayout::BGR3); }
VM_KERNEL_FAMILY(VidencOutBGR4, "videnc output BGR4", outputForm) { checkLayout(c, OutLayout::BGR4); }
VM_KERNEL_FAMILY(VidencOutR32C, "videnc output R32C", outputForm) { checkLayout(c, OutLayout::R32C); }
