// The carried blend and error routines of the slow-motion engine under the kernel check: the
// form a feature word picks against the plain forms, bit for bit.
#include "kernelcheck.h"
#include "slowmotion.h"

namespace {

// Comparing one function pointer is enough, because kernelsFor swaps both kernels together.
const char* slomoForm(uint32_t word) { return slomo::kernelsFor(word).mse == slomo::msePlain ? "plain" : "mmx"; }

} // namespace

VM_KERNEL_FAMILY(SlowMotion, "slow motion", slomoForm)
{
    const slomo::Kernels& ref = slomo::kernelsFor(0);
    const slomo::Kernels& k = slomo::kernelsFor(c.word());
    const unsigned rows = 3;
    for (int width : vmcheck::Data::edgeSizes(2, 19)) {
        // The 12 spare bytes per row hold the 0xCD filler in both outputs, so a write past the
        // width by one form alone shows up as a difference.
        const unsigned pitch = unsigned(width) * 4 + 12;
        const size_t n = size_t(pitch) * rows;
        auto blocks = c.blocks<uint8_t>(n, 0, 255, 40, 10);
        for (size_t t = 0; t + 1 < blocks.size(); ++t) {
            const auto& a = blocks[t];
            const auto& b = blocks[t + 1];
            // Weight 0 makes the complement 32768, the sign case of the MMX multiply; 32768 and
            // 65535 test the masking to 15 bits.
            for (unsigned weight : {0u, 1u, 16384u, 32767u, 32768u, 65535u, unsigned(c.rng()())}) {
                std::vector<uint8_t> x(n, 0xCD), y(n, 0xCD);
                ref.interpol(x.data(), a.data(), b.data(), unsigned(width), rows, pitch, weight);
                k.interpol(y.data(), a.data(), b.data(), unsigned(width), rows, pitch, weight);
                c.same(vmcheck::describe() << "interpol block " << t << " weight " << weight, x, y);
            }
            // Lengths that are not a multiple of eight reach the scalar tail, and a single byte
            // skips the MMX loop entirely. The extra 3 bytes still fit inside the pitch.
            for (unsigned bytes : {unsigned(width) * 4, unsigned(width) * 4 + 3, 1u}) {
                const unsigned r = ref.mse(a.data(), b.data(), pitch, bytes, rows);
                const unsigned g = k.mse(a.data(), b.data(), pitch, bytes, rows);
                c.same(vmcheck::describe() << "mse block " << t << " bytes " << bytes, 1, &r, &g, 1);
            }
        }
    }
}
