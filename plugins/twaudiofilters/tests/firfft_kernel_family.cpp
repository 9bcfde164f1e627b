// The FFT convolution's forms under the kernel check: the form a feature word picks (and every
// form there is on this processor) against the plain form, bit for bit, at every size the
// filters use and the smallest ones, on random, full-scale, sparse and extreme samples (huge
// values whose sums overflow, tiny ones that are subnormal) with a kernel's spectrum or random
// reals; and the two-channel loads and stores around the transform.
#include <cmath>
#include <cstring>
#include <limits>

#include "firfft.h"
#include "kernelcheck.h"

namespace {

const char* fftForm(uint32_t word) { return firFftFormFor(word).name; }

// The doubles' bits as two 32-bit halves each (the check compares integers).
std::vector<uint32_t> bitsOf(const std::vector<double>& v)
{
    std::vector<uint32_t> b(v.size() * 2);
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(double));
    return b;
}

} // namespace

VM_KERNEL_FAMILY(FirFft, "FIR transform", fftForm)
{
    if (&firFftFormFor(c.word()) == &firFftPlain()) return;
    std::vector<const FirFftForm*> forms;
    if (const FirFftForm* avx = firFftAvx()) forms.push_back(avx);
    constexpr int kLargest = 13;
    const int top = 1 << kLargest;
    std::vector<double> tw2(size_t(2 * (top - 1))), tw4(size_t(6 * (top / 2 - 1)));
    firFftTwiddles(tw2.data(), tw4.data(), kLargest);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int log2n = 4; log2n <= kLargest; ++log2n) {
        const int n = 1 << log2n;
        int b = 0;
        for (const auto& block : c.blocks<int16_t>(size_t(2 * n), -32768, 32767, 2, 1)) {
            for (int special = 0; special < 3; ++special) {
                std::vector<double> re(static_cast<size_t>(n)), im(re), h(re);
                for (int k = 0; k < n; ++k) {
                    double l = block[size_t(2 * k)] / 32768.0, r = block[size_t(2 * k + 1)] / 32768.0;
                    if (special == 1) {
                        l *= 1e307;
                        r *= 1e307;
                    } else if (special == 2) {
                        l *= std::numeric_limits<double>::denorm_min() * 65536;
                        r *= std::numeric_limits<double>::denorm_min() * 65536;
                    }
                    re[size_t(k)] = l;
                    im[size_t(k)] = r;
                    // A low-pass's spectrum (a smooth real curve) or random reals.
                    h[size_t(k)] = b % 2 ? unit(c.rng()) : 1.0 / (1.0 + std::pow(double(k) / (n / 8.0), 8.0)) / n;
                }
                std::vector<double> refRe = re, refIm = im;
                firFftPlain().convolve(refRe.data(), refIm.data(), tw2.data(), tw4.data(), h.data(), log2n);
                for (const FirFftForm* f : forms) {
                    std::vector<double> gotRe = re, gotIm = im;
                    f->convolve(gotRe.data(), gotIm.data(), tw2.data(), tw4.data(), h.data(), log2n);
                    const std::string what = vmcheck::describe()
                                             << f->name << " size " << n << " block " << b << " special " << special;
                    c.same(what + " re", bitsOf(refRe), bitsOf(gotRe));
                    c.same(what + " im", bitsOf(refIm), bitsOf(gotIm));
                }
                // Two channels in and out, at counts off the forms' step of four frames.
                std::vector<float> frames(size_t(2 * n));
                for (size_t k = 0; k < frames.size(); ++k) frames[k] = float(k % 2 ? im[k / 2] : re[k / 2]);
                const double floor = b % 2 ? 1e-3 : 0.0;
                for (int count : {n, n - 1, n - 3}) {
                    std::vector<double> lr(size_t(n), -1.0), li(lr), gr(lr), gi(lr);
                    const float refTop = firFftPlain().load2(frames.data(), count, lr.data(), li.data());
                    std::vector<float> refOut(size_t(2 * n), -1.0f), gotOut(refOut);
                    firFftPlain().store2(refRe.data(), refIm.data(), count, floor, refOut.data());
                    for (const FirFftForm* f : forms) {
                        const float top = f->load2(frames.data(), count, gr.data(), gi.data());
                        const std::string what = vmcheck::describe() << f->name << " frames " << count << " block " << b
                                                                     << " special " << special;
                        c.same(what + " load", bitsOf(lr), bitsOf(gr));
                        c.same(what + " load", bitsOf(li), bitsOf(gi));
                        c.same(what + " peak", bitsOf({double(refTop)}), bitsOf({double(top)}));
                        f->store2(refRe.data(), refIm.data(), count, floor, gotOut.data());
                        c.same(what + " store", bitsOf(std::vector<double>(refOut.begin(), refOut.end())),
                               bitsOf(std::vector<double>(gotOut.begin(), gotOut.end())));
                    }
                }
            }
            ++b;
        }
    }
}
