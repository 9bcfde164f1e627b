// The FFT convolution's forms under the kernel check: the form a feature word picks (and every
// form there is on this processor) against the plain form, bit for bit, at every size the
// filters use and the smallest ones, on random, full-scale, sparse and extreme samples (huge
// values whose sums overflow, tiny ones that are subnormal) with a kernel's spectrum or random
// reals; and the two-channel form that reads frames and writes them back, against loading,
// the plain transform and storing apart.
#include <cmath>
#include <algorithm>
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
                // Two channels straight from frames and back, at counts off the forms' step of
                // four frames and at each end of the block: the same bits as loading, the
                // transform and storing apart.
                if (log2n < 6) continue;
                std::vector<float> frames(size_t(2 * n));
                for (size_t k = 0; k < frames.size(); ++k)
                    frames[k] = float(k % 2 ? im[k / 2] : re[k / 2]) * (special == 0 && b % 3 == 2 ? 1e-13f : 1.0f);
                for (int count : {n, n - 1, n - 3, n / 2 + 1}) {
                    std::vector<double> lr(size_t(n), 0.0), li(lr);
                    float peak = 0;
                    for (int k = 0; k < count; ++k) {
                        lr[size_t(k)] = frames[size_t(2 * k)];
                        li[size_t(k)] = frames[size_t(2 * k + 1)];
                        peak = std::max(peak, std::max(std::fabs(frames[size_t(2 * k)]), std::fabs(frames[size_t(2 * k + 1)])));
                    }
                    firFftPlain().convolve(lr.data(), li.data(), tw2.data(), tw4.data(), h.data(), log2n);
                    const double floor = std::ldexp(double(peak), -40);
                    const int first = count % 7, count2 = n - first - count % 5;
                    std::vector<float> refOut(size_t(2 * n), -1.0f);
                    for (int k = 0; k < count2; ++k) {
                        const double l = lr[size_t(first + k)], r = li[size_t(first + k)];
                        refOut[size_t(2 * k)] = std::fabs(l) <= floor ? 0.0f : float(l);
                        refOut[size_t(2 * k + 1)] = std::fabs(r) <= floor ? 0.0f : float(r);
                    }
                    std::vector<const FirFftForm*> all = forms;
                    all.push_back(&firFftPlain());
                    for (const FirFftForm* f : all) {
                        std::vector<double> work(size_t(n) * 2, 7.0);
                        std::vector<float> gotOut(size_t(2 * n), -1.0f);
                        f->convolve2(frames.data(), count, work.data(), work.data() + n, tw2.data(), tw4.data(),
                                     h.data(), log2n, first, count2, gotOut.data());
                        const std::string what = vmcheck::describe() << f->name << " frames " << count << " block " << b
                                                                     << " special " << special;
                        c.same(what + " stereo", bitsOf(std::vector<double>(refOut.begin(), refOut.end())),
                               bitsOf(std::vector<double>(gotOut.begin(), gotOut.end())));
                    }
                }
            }
            ++b;
        }
    }
}
