// Colour conversions and the scaler's four-byte kernels under the kernel check: the forms a
// feature word picks against the plain forms, bit for bit, on random, extreme and studio-range
// lines at edge lengths, with guard bytes around every destination.
#include "colourconv.h"
#include "kernelcheck.h"
#include "scalerkernels.h"

namespace {

// Runs the kernels chosen by a feature word beside those chosen by word 0, on identical input, and
// demands identical bytes. Two families share the input patterns of lines(): one walks the colour
// conversion table, the other covers the scaler's filter, halving, interpolation and row blend.
// The two form functions name what a word selects by comparing one representative pointer with its
// plain version.
const char* colourForm(uint32_t word)
{
    return colourConvTableFor(word).fn[0] == colourConvInfo[0].plain ? "plain" : "sse2";
}

const char* scalerForm(uint32_t word)
{
    return ScalerKernels::forFeatures(word).filterXXXA == line_filter_XXXA_plain ? "plain" : "sse2";
}

// Random, all 0, all 255, alternating pixels of 0 and 255, studio-range random.
std::vector<std::vector<uint8_t>> lines(vmcheck::Check& c, size_t bytes)
{
    std::vector<std::vector<uint8_t>> v;
    v.push_back(c.random<uint8_t>(bytes, 0, 255));
    v.push_back(std::vector<uint8_t>(bytes, 0));
    v.push_back(std::vector<uint8_t>(bytes, 255));
    std::vector<uint8_t> alt(bytes);
    for (size_t i = 0; i < bytes; ++i) alt[i] = ((i / 4) & 1) ? 255 : 0;
    v.push_back(alt);
    v.push_back(c.random<uint8_t>(bytes, 16, 235));
    return v;
}

// The order must match the push order in lines(), because reports index both with the same number.
const char* kFillNames[] = {"random", "zero", "255", "alternating", "studio"};

} // namespace

VM_KERNEL_FAMILY(Colour, "colour conversions", colourForm)
{
    const ColourConvTable ref = colourConvTableFor(0), t = colourConvTableFor(c.word());
    std::vector<int> counts = vmcheck::Check::edgeSizes(8, 64);
    // Input lines are cut from fills of 1024 pixels, so no count may be larger than that.
    counts.insert(counts.end(), {333, 1024});
    for (int i = 0; i < CC_COUNT; ++i) {
        const ColourConvInfo& info = colourConvInfo[i];
        const auto fills = lines(c, size_t(1024) * info.srcBytes);
        for (size_t f = 0; f < fills.size(); ++f)
            for (int n : counts) {
                // Copying a into b gives both the same guard bytes, so bytes that neither form
                // writes compare equal.
                std::vector<uint8_t> a(size_t(n) * info.dstBytes + 64, 0xA5), b(a);
                std::vector<uint8_t> in(fills[f].begin(), fills[f].begin() + ptrdiff_t(n) * info.srcBytes);
                ref.fn[i](0, a.data() + 32, in.data(), n);
                t.fn[i](0, b.data() + 32, in.data(), n);
                // The whole buffer: guards untouched by either form.
                c.same(std::string(info.name) + " " + kFillNames[f] + " (with guards)", size_t(n), a.data(), b.data(),
                       a.size());
                // The comparison above would pass if both forms overran by the same byte, so the
                // first guard byte is also checked against its known value.
                c.sameValue(std::string(info.name) + " guard after the line", size_t(n), 0xA5,
                            b[32 + size_t(n) * info.dstBytes]);
            }
    }
}

VM_KERNEL_FAMILY(Scaler, "scaler", scalerForm)
{
    const ScalerKernels ref = ScalerKernels::forFeatures(0), k = ScalerKernels::forFeatures(c.word());
    std::vector<int> counts = vmcheck::Check::edgeSizes(4, 32);
    counts.push_back(333);
    for (int n : counts) {
        // The 8 spare bytes leave room behind the n pixels to notice writes past the end.
        const auto fills = lines(c, size_t(n) * 4 + 8);
        for (size_t f = 0; f < fills.size(); ++f) {
            const std::vector<uint8_t>& src = fills[f];
            const std::string tag = std::string(" ") + kFillNames[f];
            std::vector<uint8_t> a(src.size(), 0x11), b(src.size(), 0x11);
            ref.filterXXXA(a.data(), src.data(), n);
            k.filterXXXA(b.data(), src.data(), n);
            c.same("line_filter_XXXA" + tag, a, b);
            // Halving overwrites its own input, so both forms start from a fresh copy.
            a = src, b = src;
            ref.halveXXXA(a.data(), n);
            k.halveXXXA(b.data(), n);
            c.same("decimate_x2_line_XXXA" + tag, a, b);
            // With one pixel the remainder below would divide by 0, and there is no right-hand
            // neighbour to interpolate with.
            if (n < 2) continue;
            std::vector<ScaleEntry> t(size_t(n) + 3);
            for (size_t i = 0; i < t.size(); ++i) {
                // The index stops at n - 2, so the neighbour at index + 1 is still inside the
                // line.
                t[i].index = uint16_t(c.rng()() % uint32_t(n - 1));
                // Weights cycle through the largest value, 0 and a random one, so extremes fall on
                // varying positions within a SIMD block.
                t[i].weight = uint16_t(i % 3 == 0 ? 65535 : i % 3 == 1 ? 0 : c.rng()());
            }
            const int count = int(t.size());
            std::vector<uint8_t> oa(size_t(count) * 4 + 4, 0x22), ob(oa);
            ref.iLineXXXA(t.data(), count, src.data(), oa.data(), nullptr);
            k.iLineXXXA(t.data(), count, src.data(), ob.data(), nullptr);
            c.same("I_RescaleLine_XXXA_XXXA" + tag, oa, ob);
            const std::vector<uint8_t> other = c.random<uint8_t>(src.size(), 0, 255);
            // Besides the ends of the range, 32767 and 32768 lie on either side of the sign bit of
            // a 16-bit word, where signed and unsigned multiplication part.
            for (int w : {0, 1, 32767, 32768, 65535, int(c.rng()() & 0xffff)}) {
                std::vector<uint8_t> ra(src.size(), 0x33), rb(ra);
                // Three bytes beyond whole pixels force a byte tail. The remaining 5 bytes of the
                // buffer must keep their fill.
                ref.blendRows(ra.data(), src.data(), other.data(), n * 4 + 3, w);
                k.blendRows(rb.data(), src.data(), other.data(), n * 4 + 3, w);
                c.same("row blend weight " + std::to_string(w) + tag, ra, rb);
                // Swapping the rows reverses the sign of the differences, so both directions of
                // the blend are covered.
                ref.blendRows(ra.data(), other.data(), src.data(), n * 4 + 3, w);
                k.blendRows(rb.data(), other.data(), src.data(), n * 4 + 3, w);
                c.same("row blend (swapped) weight " + std::to_string(w) + tag, ra, rb);
            }
        }
    }
}
