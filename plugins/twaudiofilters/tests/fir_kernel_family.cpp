// The FIR convolution's forms under the kernel check: every form there is on this processor
// (the one a feature word picks among them) against the plain form, bit for bit, over channel
// strides, kernel lengths and sample counts around the forms' steps, on random, full-scale,
// sparse and extreme samples (huge values that overflow, tiny ones that are subnormal).
#include <cmath>
#include <cstring>
#include <limits>

#include "firkernel.h"
#include "kernelcheck.h"

namespace {

const char* firForm(uint32_t word) { return firFormFor(word).name; }

std::vector<uint32_t> bitsOf(const std::vector<float>& v)
{
    std::vector<uint32_t> b(v.size());
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
}

// Samples as the history holds them: floats of a block of 16-bit values scaled to -1..1, or the
// special values of pattern k.
std::vector<float> samples(const std::vector<int16_t>& block, int special)
{
    std::vector<float> x(block.size());
    for (size_t i = 0; i < block.size(); ++i) {
        float v = float(block[i]) / 32768.0f;
        if (special == 1 && block[i] > 0) v = 3e38f;                                      // sums overflow
        if (special == 2) v = float(block[i]) * std::numeric_limits<float>::denorm_min(); // subnormal
        x[i] = v;
    }
    return x;
}

// Windowed-sinc taps of n coefficients, random ones, or a lone centre tap.
std::vector<float> taps(int n, int kind, std::mt19937& rng)
{
    std::vector<float> h(size_t(n), 0.0f);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int k = 0; k < n; ++k) {
        if (kind == 0)
            h[size_t(k)] =
                float(k == 0 ? 0.2 : std::sin(0.2 * M_PI * k) / (M_PI * k) * (0.54 + 0.46 * std::cos(M_PI * k / n)));
        else if (kind == 1)
            h[size_t(k)] = float(d(rng));
        else
            h[size_t(k)] = k == 0 ? 1.0f : 0.0f;
    }
    return h;
}

} // namespace

VM_KERNEL_FAMILY(Fir, "FIR filter", firForm)
{
    // A word that picks the plain form has nothing to compare; the others check every form there
    // is on this processor (the picked one among them).
    if (&firFormFor(c.word()) == &firPlain()) return;
    std::vector<const FirForm*> forms{&firSse2()};
    if (const FirForm* avx = firAvx()) forms.push_back(avx);
    struct Shape {
        int stride, n;
    };
    for (const Shape shape : {Shape{1, 2}, Shape{1, 128}, Shape{2, 3}, Shape{2, 128}, Shape{3, 17}, Shape{6, 17}}) {
        const int stride = shape.stride, n = shape.n;
        const std::vector<int> counts = vmcheck::Data::edgeSizes(32, 200);
        const size_t reach = size_t(n - 1) * size_t(stride);
        const size_t length = size_t(counts.back() * stride) + 2 * reach;
        int b = 0;
        for (const auto& block : c.blocks<int16_t>(length, -32768, 32767, 2, 1)) {
            for (int special = 0; special < 3; ++special) {
                const std::vector<float> x = samples(block, special);
                const std::vector<float> h = taps(n, b % 3, c.rng());
                const float gain = b % 2 ? 1.0f : 0.8731f;
                for (int frames : counts) {
                    const size_t count = size_t(frames) * size_t(stride);
                    std::vector<float> ref(count), got(count);
                    firPlain().run(x.data() + reach, h.data(), n, stride, gain, ref.data(), int(count));
                    for (const FirForm* f : forms) {
                        got.assign(count, -1.0f);
                        f->run(x.data() + reach, h.data(), n, stride, gain, got.data(), int(count));
                        c.same(vmcheck::describe() << f->name << " stride " << stride << " taps " << n << " block " << b
                                                   << " special " << special << " frames " << frames,
                               bitsOf(ref), bitsOf(got));
                    }
                }
            }
            ++b;
        }
    }
}
