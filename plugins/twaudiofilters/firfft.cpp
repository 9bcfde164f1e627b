// The plain form of the FFT convolution, the twiddles and the choice of form.
#include "firfft.h"

#include <cmath>

#include "cpufeatures.h"
#include "firkernel.h"
// The stages' four-double vectors never cross a call here (all inlined): no ABI to keep.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "firfft_steps.h"

void firFftConvolvePlain(double* re, double* im, const double* tw2, const double* tw4, const double* spectrum,
                         int log2n)
{
    firfftsteps::convolve(re, im, tw2, tw4, spectrum, log2n);
}

float firFftLoad2Plain(const float* from, int count, double* re, double* im)
{
    return firfftsteps::load2(from, count, re, im);
}

void firFftStore2Plain(const double* re, const double* im, int count, double floor, float* to)
{
    firfftsteps::store2(re, im, count, floor, to);
}

void firFftForward(double* re, double* im, const double* tw2, const double* tw4, int log2n)
{
    firfftsteps::forward(re, im, tw2, tw4, log2n);
}

void firFftTwiddles(double* tw2, double* tw4, int log2n)
{
    // Every stage takes its values from the widest one's, so all stages agree: e^(-pi i t) for
    // t = j / half, and its negation for t beyond 1.
    const int n = 1 << log2n, half = n / 2;
    double* top = tw2 + 2 * (half - 1);
    for (int j = 0; j < half; ++j) {
        top[j] = std::cos(M_PI * j / half);
        top[half + j] = -std::sin(M_PI * j / half);
    }
    for (int m = 1; m < half; m *= 2) {
        double* w = tw2 + 2 * (m - 1);
        for (int j = 0; j < m; ++j) {
            w[j] = top[j * (half / m)];
            w[m + j] = top[half + j * (half / m)];
        }
    }
    // e^(-pi i k / 2q) for k = j, 2j and 3j.
    auto at = [&](int k, int q, double* re, double* im) {
        const int step = half / (2 * q);
        const bool beyond = k >= 2 * q;
        const int index = (beyond ? k - 2 * q : k) * step;
        *re = beyond ? -top[index] : top[index];
        *im = beyond ? -top[half + index] : top[half + index];
    };
    for (int q = 1; q <= n / 4; q *= 2) {
        double* t = tw4 + 6 * (q - 1);
        for (int j = 0; j < q; ++j) {
            at(j, q, t + j, t + q + j);
            at(2 * j, q, t + 2 * q + j, t + 3 * q + j);
            at(3 * j, q, t + 4 * q + j, t + 5 * q + j);
        }
    }
}

namespace {

const FirFftForm kPlain{"plain", &firFftConvolvePlain, &firFftLoad2Plain, &firFftStore2Plain};
const FirFftForm kAvx{"avx", &firFftConvolveAvx, &firFftLoad2Avx, &firFftStore2Avx};

} // namespace

const FirFftForm& firFftPlain() { return kPlain; }
const FirFftForm* firFftAvx() { return firAvxAvailable() ? &kAvx : nullptr; }

const FirFftForm& firFftFormFor(uint32_t word)
{
    if (!(word & VM_CPU_SSE2)) return kPlain;
    return firAvxAvailable() ? kAvx : kPlain;
}

// ---- block convolution ----

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Relative cost of a transform pair of 2^log2n points against the direct double sum over a
// frame's taps, per channel pair (an estimate: a butterfly at about three quarters of a tap).
bool directCheaper(int frames, int coefficients, int log2n)
{
    return 4.0 * double(frames) * coefficients < 3.0 * double(1 << log2n) * log2n;
}

// The direct sum of one sample, in double precision in the order of the plain FIR form.
double directSum(const float* p, const double* h, int c, int stride)
{
    double y = h[0] * double(p[0]);
    for (int k = 1; k < c; ++k) y += h[k] * (double(p[k * stride]) + double(p[-k * stride]));
    return y;
}

} // namespace

FirBlocks* firBlocksNew(const double* h, int coefficients, double gain, uint32_t word)
{
    auto* b = static_cast<FirBlocks*>(std::calloc(1, sizeof(FirBlocks)));
    if (!b) return nullptr;
    const int c = coefficients, span = 2 * (c - 1);
    b->form = &firFftFormFor(word);
    b->coefficients = c;
    b->h = h;
    b->gain = gain;
    b->minLog2 = 2;
    while ((1 << b->minLog2) <= span) ++b->minLog2;
    // The largest block at least four times the kernel's span: a transform is then worth most of
    // its outputs, and a block and its twiddles stay near the first-level cache (measured against
    // eight times: faster at both long qualities).
    b->maxLog2 = b->minLog2;
    while ((1 << b->maxLog2) < 4 * span && b->maxLog2 < 15) ++b->maxLog2;
    const int n = 1 << b->maxLog2;
    b->tw2 = static_cast<double*>(std::malloc(sizeof(double) * size_t(2 * (n - 1))));
    b->tw4 = static_cast<double*>(std::malloc(sizeof(double) * size_t(6 * (n / 2 - 1) + 1)));
    b->re = static_cast<double*>(std::malloc(sizeof(double) * size_t(n)));
    b->im = static_cast<double*>(std::malloc(sizeof(double) * size_t(n)));
    if (!b->tw2 || !b->tw4 || !b->re || !b->im) {
        firBlocksFree(b);
        return nullptr;
    }
    firFftTwiddles(b->tw2, b->tw4, b->maxLog2);
    for (int l = b->minLog2; l <= b->maxLog2; ++l) {
        const int size = 1 << l;
        double* s = static_cast<double*>(std::malloc(sizeof(double) * size_t(size)));
        if (!s) {
            firBlocksFree(b);
            return nullptr;
        }
        b->spectra[l] = s;
        // The kernel about sample 0 of the circle: its spectrum is real and its phase zero.
        std::fill(b->re, b->re + size, 0.0);
        std::fill(b->im, b->im + size, 0.0);
        b->re[0] = h[0];
        for (int k = 1; k < c; ++k) b->re[k] = b->re[size - k] = h[k];
        firFftForward(b->re, b->im, b->tw2, b->tw4, l);
        for (int k = 0; k < size; ++k) s[k] = b->re[k] * (gain / size);
    }
    return b;
}

void firBlocksFree(FirBlocks* b)
{
    if (!b) return;
    for (double* s : b->spectra) std::free(s);
    std::free(b->tw2);
    std::free(b->tw4);
    std::free(b->re);
    std::free(b->im);
    std::free(b);
}

void firBlocksRun(FirBlocks* b, const float* centre, float* out, int frames, int stride)
{
    const int c = b->coefficients, span = 2 * (c - 1);
    while (frames > 0) {
        // The size that costs least a frame for what is left.
        int log2n = b->maxLog2;
        double best = -1;
        for (int l = b->minLog2; l <= b->maxLog2; ++l) {
            const int seg = std::min(frames, (1 << l) - span);
            const double cost = double(1 << l) * l / seg;
            if (best < 0 || cost < best) {
                best = cost;
                log2n = l;
            }
        }
        const int n = 1 << log2n;
        const int seg = std::min(frames, n - span);
        if (directCheaper(seg, c, log2n)) {
            for (int i = 0; i < seg; ++i)
                for (int ch = 0; ch < stride; ++ch) {
                    const float* p = centre + size_t(i) * stride + ch;
                    out[size_t(i) * stride + ch] = float(directSum(p, b->h, c, stride) * b->gain);
                }
        } else {
            const float* first = centre - size_t(c - 1) * stride;
            const int loaded = seg + span;
            for (int ch = 0; ch < stride; ch += 2) {
                const bool pair = ch + 1 < stride;
                const float* from = first + ch;
                double* re = b->re;
                double* im = b->im;
                float peak = 0;
                if (stride == 2) {
                    peak = b->form->load2(from, loaded, re, im);
                } else {
                    for (int j = 0; j < loaded; ++j) {
                        const float l = from[size_t(j) * stride], r = pair ? from[size_t(j) * stride + 1] : 0.0f;
                        re[j] = l;
                        im[j] = r;
                        peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
                    }
                }
                std::fill(re + loaded, re + n, 0.0);
                std::fill(im + loaded, im + n, 0.0);
                b->form->convolve(re, im, b->tw2, b->tw4, b->spectra[log2n], log2n);
                // What lies below the transform's rounding (the segment's peak times 2^-40) is
                // silence, as the direct sum gives it where the taps do not reach.
                const double floor = std::ldexp(double(peak), -40);
                float* to = out + ch;
                const double* yr = re + (c - 1);
                const double* yi = im + (c - 1);
                auto clean = [floor](double v) { return std::fabs(v) <= floor ? 0.0f : float(v); };
                if (stride == 2) {
                    b->form->store2(yr, yi, seg, floor, to);
                } else {
                    for (int i = 0; i < seg; ++i) {
                        to[size_t(i) * stride] = clean(yr[i]);
                        if (pair) to[size_t(i) * stride + 1] = clean(yi[i]);
                    }
                }
            }
        }
        centre += size_t(seg) * stride;
        out += size_t(seg) * stride;
        frames -= seg;
    }
}
