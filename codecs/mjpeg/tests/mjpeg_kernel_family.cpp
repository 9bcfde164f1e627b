// Motion-JPEG transforms under the kernel check: the form a feature word picks against the
// plain forms, bit for bit, on random data and data that drives the intermediates to their limits.
#include <cstring>

#include "kernelcheck.h"
#include "mjpeg_kernels.h"

namespace {

// The label depends on the fdct pointer alone; which idct or packing routine the word selects has
// no influence on it.
const char* mjpegForm(uint32_t word) { return mjpg::kernelsFor(word).fdct == mjpg::fdctSse2 ? "sse2" : "plain"; }

} // namespace

VM_KERNEL_FAMILY(Mjpeg, "Motion-JPEG", mjpegForm)
{
    const mjpg::Kernels ref = mjpg::kernelsFor(0);
    const mjpg::Kernels k = mjpg::kernelsFor(c.word());
    // Bands of 8 lines x 8 columns x 4 lanes.
    auto bands = c.blocks<uint8_t>(256, 0, 255, 200, 0);
    // The two patterns are the same in each of the 50 rounds; what varies is the pair of random
    // tables drawn per band below.
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> b(256);
        for (int j = 0; j < 256; ++j) b[size_t(j)] = ((j / 4 + j / 32) & 1) ? 255 : 0; // per-lane checkerboard
        bands.push_back(b);
        for (int j = 0; j < 256; ++j) b[size_t(j)] = (j % 32) < 16 ? 255 : 0; // half-band edge
        bands.push_back(b);
    }
    for (size_t t = 0; t < bands.size(); ++t) {
        // The periods 3 and 5 have no common factor, so 15 consecutive bands combine wide and
        // narrow reciprocals with wide and narrow rounding in all four ways.
        const auto recip = t % 3 == 0 ? c.random<uint16_t>(256, 0, 65535) : c.random<uint16_t>(256, 1, 32767);
        const auto rnd = t % 5 == 0 ? c.random<int16_t>(256, -32768, 32767) : c.random<int16_t>(256, 0, 63);
        // 64 positions of 4 lanes plus a row 64. The equal fill makes a write to that extra row by
        // one form alone show up as a difference.
        std::vector<int16_t> a(65 * 4, 0x1234), b(65 * 4, 0x1234);
        ref.fdct(bands[t].data(), recip.data(), rnd.data(), a.data());
        k.fdct(bands[t].data(), recip.data(), rnd.data(), b.data());
        c.same("fdct band " + std::to_string(t), a, b);
    }

    auto coeffs = c.blocks<int16_t>(64, -32768, 32767, 130);
    for (auto& b : c.blocks<int16_t>(64, -2048, 2047, 130)) coeffs.push_back(b);
    for (size_t t = 0; t < coeffs.size(); ++t) {
        const auto deq = t % 2 ? c.random<int16_t>(64, 1, 255) : c.random<int16_t>(64, -32768, 32767);
        std::vector<int16_t> d(deq);
        // Odd blocks use steps scaled by 16, at most 16 * 255 = 4080, while even blocks keep the
        // raw 16-bit values.
        if (t % 2)
            for (auto& v : d) v = int16_t(16 * v);
        // Rows of 8 pixels at pitch 12 leave 4 filler bytes each, and the comparison covers them
        // too, so a store past column 7 is noticed.
        uint8_t sa[8 * 12], sb[8 * 12];
        std::memset(sa, 0xCD, sizeof sa);
        std::memset(sb, 0xCD, sizeof sb);
        ref.idct(sa, coeffs[t].data(), d.data(), 12);
        k.idct(sb, coeffs[t].data(), d.data(), 12);
        c.same("idct block " + std::to_string(t) + " (pitch 12)", 64, sa, sb, sizeof sa);
    }

    // Packed outputs of one MCU's samples, every line count, with the Y clamp's edges present.
    auto samples = c.blocks<uint8_t>(256, 0, 255, 100, 20);
    for (size_t t = 0; t < samples.size(); ++t) {
        for (int count = 1; count <= 8; ++count) {
            for (int layout = 0; layout < 2; ++layout) {
                std::vector<uint8_t> a(8 * 40, 0xCD), b(8 * 40, 0xCD);
                // The line pointers are rebuilt for each call because the kernels move them on;
                // the advance of the last requested line is compared below.
                uint8_t* la[8];
                uint8_t* lb[8];
                for (int y = 0; y < 8; ++y) {
                    la[y] = a.data() + 40 * y;
                    lb[y] = b.data() + 40 * y;
                }
                (layout ? ref.uyvy : ref.yuy2)(la, samples[t].data(), count);
                (layout ? k.uyvy : k.yuy2)(lb, samples[t].data(), count);
                c.same(std::string(layout ? "uyvy" : "yuy2") + " samples " + std::to_string(t) + " lines " +
                           std::to_string(count),
                       a, b);
                c.sameValue("line advance " + std::to_string(t), count, long(la[count - 1] - a.data()),
                            long(lb[count - 1] - b.data()));
            }
        }
    }
}
