// The detector's reductions and mismatch under the kernel check: the form a feature word picks
// against the plain forms, byte for byte.
#include <algorithm>

#include "kernelcheck.h"
#include "vcsd_kernels.h"

namespace {

// Runs the kernel table picked for a feature word and the plain table over the same generated
// inputs and passes both results to the checker. The plain table, fetched with word 0, is the
// reference for both halves: first the block reductions of every layout, then the mismatch over
// pairs of grids. The form's name comes from comparing table addresses, which works because the
// plain table is one static object returned by reference.
const char* vcsdForm(uint32_t word) { return &vcsd::kernelsFor(word) == &vcsd::kernelsFor(0) ? "plain" : "sse2"; }

} // namespace

VM_KERNEL_FAMILY(SceneCut, "scene-cut detector", vcsdForm)
{
    const vcsd::Kernels& ref = vcsd::kernelsFor(0);
    const vcsd::Kernels& k = vcsd::kernelsFor(c.word());
    const unsigned bpp[vcsd::Layouts] = {4, 3, 4, 2, 2, 1};
    // Reductions: widths around whole blocks, rows with slack, every layout.
    for (int width : vmcheck::Data::edgeSizes(16, 16 * 37)) {
        // 35 lines make two whole block rows and 3 spare lines, which must not reach the output.
        const unsigned height = 35;
        for (int layout = 0; layout < vcsd::Layouts; ++layout) {
            const unsigned pitch = unsigned(width) * bpp[layout] + 5;
            const size_t n = size_t(pitch) * height;
            for (const auto& src : c.blocks<uint8_t>(n, 0, 255, 4, 2)) {
                const unsigned cols = unsigned(width) / 16;
                // Two output rows plus one guard byte; both buffers start with the same fill, so
                // one form writing past the end shows up as a difference.
                std::vector<uint8_t> x(cols * 2 + 1, 0xCD), y(x);
                ref.down[layout](x.data(), cols, src.data(), pitch, unsigned(width), height);
                k.down[layout](y.data(), cols, src.data(), pitch, unsigned(width), height);
                c.same(vmcheck::describe() << "reduction layout " << layout << " width " << width, x, y);
            }
        }
    }
    // Mismatch: grids of every width to the widest, random, extreme and near one another.
    for (int bx : vmcheck::Data::edgeSizes(16, 512)) {
        for (unsigned by : {1u, 5u, 6u, 13u}) {
            const unsigned stride = unsigned(bx) + 3;
            const size_t n = size_t(stride) * by;
            const auto grids = c.blocks<uint8_t>(n, 0, 255, 3, 1);
            for (size_t t = 0; t + 1 < grids.size(); ++t) {
                std::vector<uint8_t> near = grids[t];
                // Noise of -6 to 6 keeps this grid close to its source, so small distances are
                // tested too.
                for (auto& v : near) v = uint8_t(std::clamp(int(v) + int(c.rng()() % 13) - 6, 0, 255));
                const std::vector<uint8_t>* others[] = {&grids[t + 1], &near};
                for (const auto* other : others) {
                    // The cap per block is 2 * N, so 10 and 254 here.
                    for (unsigned N : {5u, 127u}) {
                        const unsigned r = ref.mismatch(grids[t].data(), other->data(), stride, unsigned(bx), by, N);
                        const unsigned g = k.mismatch(grids[t].data(), other->data(), stride, unsigned(bx), by, N);
                        c.same(vmcheck::describe() << "mismatch " << bx << "x" << by << " grid " << t << " N " << N, 1,
                               &r, &g, 1);
                    }
                }
            }
        }
    }
}
