// The plain form of the FFT convolution, the twiddles and the choice of form.
#include "firfft.h"

#include <cmath>
#include <vector>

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
    std::vector<double> cosines(size_t(half) + 1), sines(size_t(half) + 1);
    for (int j = 0; j < half; ++j) {
        cosines[size_t(j)] = std::cos(M_PI * j / half);
        sines[size_t(j)] = -std::sin(M_PI * j / half);
    }
    // A stage's values for four places at a time side by side (cosines, then sines), so that a
    // stage reads its twiddles as one stream; spans below four (no stage has them) one after
    // the other.
    auto put = [](double* table, int places, int j, int k, int kinds, double v) {
        if (places < 4)
            table[k * places + j] = v;
        else
            table[(j / 4) * 4 * kinds + 4 * k + j % 4] = v;
    };
    for (int m = 1; m <= half; m *= 2) {
        double* w = tw2 + 2 * (m - 1);
        for (int j = 0; j < m; ++j) {
            put(w, m, j, 0, 2, cosines[size_t(j * (half / m))]);
            put(w, m, j, 1, 2, sines[size_t(j * (half / m))]);
        }
    }
    // e^(-pi i k / 2q) for k = j, 2j and 3j.
    auto at = [&](int k, int q, double* re, double* im) {
        const int step = half / (2 * q);
        const bool beyond = k >= 2 * q;
        const int index = (beyond ? k - 2 * q : k) * step;
        *re = beyond ? -cosines[size_t(index)] : cosines[size_t(index)];
        *im = beyond ? -sines[size_t(index)] : sines[size_t(index)];
    };
    for (int q = 1; q <= n / 4; q *= 2) {
        double* t = tw4 + 6 * (q - 1);
        for (int j = 0; j < q; ++j)
            for (int k = 1; k <= 3; ++k) {
                double re, im;
                at(k * j, q, &re, &im);
                put(t, q, j, 2 * (k - 1), 6, re);
                put(t, q, j, 2 * (k - 1) + 1, 6, im);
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

// The time of one transform block of 2^log2n points (two channels, forward, product, inverse)
// in nanoseconds, as measured with the AVX form: from 2^11 points on, a block and its twiddles
// no longer fit the first-level cache and each point costs more.
double blockCost(int log2n)
{
    static const double kMeasured[] = {417, 679, 1649, 3358, 9551, 24702, 56454}; // 2^7 to 2^13
    if (log2n >= 7 && log2n <= 13) return kMeasured[log2n - 7];
    const double perPoint = log2n < 7 ? 0.47 : 0.53;
    return perPoint * double(1 << log2n) * log2n;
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
    // Blocks up to eight times the smallest: which sizes a call uses is planned below.
    b->maxLog2 = std::min(b->minLog2 + 3, 15);
    const int n = 1 << b->maxLog2;
    b->tw2 = static_cast<double*>(std::malloc(sizeof(double) * size_t(2 * (n - 1))));
    b->tw4 = static_cast<double*>(std::malloc(sizeof(double) * size_t(6 * (n / 2 - 1) + 1)));
    b->re = static_cast<double*>(std::aligned_alloc(64, sizeof(double) * size_t(2 * n + 128)));
    b->im = b->re ? b->re + firBlocksImOffset(b->maxLog2) : nullptr;
    if (!b->tw2 || !b->tw4 || !b->re || !b->im) {
        firBlocksFree(b);
        return nullptr;
    }
    firFftTwiddles(b->tw2, b->tw4, b->maxLog2);
    // The cheapest cover of f frames by blocks, for every f a call may bring: the size of its
    // first block.
    {
        std::vector<double> best(kFirPlanned + 1, 0.0);
        for (int f = 1; f <= kFirPlanned; ++f) {
            best[size_t(f)] = -1;
            for (int l = b->minLog2; l <= b->maxLog2; ++l) {
                const double cost = blockCost(l) + best[size_t(std::max(0, f - ((1 << l) - span)))];
                if (best[size_t(f)] < 0 || cost < best[size_t(f)]) {
                    best[size_t(f)] = cost;
                    b->plan[f] = uint8_t(l);
                }
            }
        }
    }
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
    std::free(b);
}

void firBlocksRun(FirBlocks* b, const float* centre, float* out, int frames, int stride)
{
    const int c = b->coefficients, span = 2 * (c - 1);
    while (frames > 0) {
        // The first block of the cheapest cover of what is left; beyond the plan, the size that
        // costs least a frame.
        int log2n = b->maxLog2;
        if (frames <= kFirPlanned) {
            log2n = b->plan[frames];
        } else {
            double best = -1;
            for (int l = b->minLog2; l <= b->maxLog2; ++l) {
                const double cost = blockCost(l) / ((1 << l) - span);
                if (best < 0 || cost < best) {
                    best = cost;
                    log2n = l;
                }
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
