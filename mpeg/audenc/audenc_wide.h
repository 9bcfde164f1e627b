// AVX forms of the encoder's floating-point loops. Each lane does the operations of the
// two-lane (SSE2) form in the same order, so both give the same bits; call them only when
// wideAvailable() says the processor and system run AVX.
#pragma once
#include <stdint.h>

namespace audenc {

bool wideAvailable();
// fusedAvailable() says the processor and system run AVX2 with fused multiply-add.
bool fusedAvailable();

// The forms for a processor feature word: a word without SSE2 (VM_CPU_FEATURES=0 included)
// keeps the two-lane reference forms; otherwise the processor decides.
struct Forms {
    bool wide, fused;
};
Forms formsFor(uint32_t word);

// Model 1 maskers side by side (see model1Run): Bark value, level plus masking index, and the
// slopes 0.4 x + 6 and 17 - 0.15 x; read up to three entries past the last.
struct Model1Maskers {
    double z[604], xav[604], lower[604], upper[604];
};

// nearSum[i] = quietPow[i] + the powers of maskers from[i] .. to[i] - 1 at Bark value recZ[i],
// each within a relative 2e-7, for i < count; only when fusedAvailable().
void model1NearSums(const double* recZ, const int* from, const int* to, int count, const Model1Maskers& mk,
                    const double* quietPow, double* nearSum);

// The first two FFT stages of RealFft::run on bit-reversed input, into z (m = 16 .. 512):
// from the m complex values x, or from x[i] = in[i] * window[i] made on the way.
void fftFirstStagesWide(const double* x, const int16_t* bitrev, int m, double* zr, double* zi);
void fftFirstStagesWindowedWide(const int16_t* in, const double* window, const int16_t* bitrev, int m, double* zr,
                                double* zi);

// FFT stages of length 8 .. m over split real/imaginary arrays (see RealFft::run).
void fftStagesWide(double* zr, double* zi, int m, const double* twr, const double* twi);

// Model 2 prediction of lines 0..511 (see runBlock): reads re, im and the two previous blocks'
// magnitudes and unit phases, writes this block's over those of block t-2 (r2, u2) and writes
// unpred and energy.
void model2LinesWide(const double* re, const double* im, const double* r1, double* r2, const double* u1r,
                     const double* u1i, double* u2r, double* u2i, double* unpred, double* energy);

// Model 2 partition sums, four partitions a group: eb[4g + l] and cb[4g + l] are the sums of
// energy and energy * unpred over the lines gather[row][l] of the group's rows, in row order
// from 0 (see Model2State::partGather).
void model2PartSumsWide(const double* energy, const double* unpred, const int16_t (*gather)[4], const uint8_t* rows,
                        int groups, double* eb, double* cb);

// The real transform's final split in place (see RealFft::finish): z[0 .. m - 1] in re/im
// become lines 0 .. m, each line with the scalar line's operations.
void fftSplitInPlaceWide(double* re, double* im, int m, const double* pr, const double* pi);

// Model 2 spreading, maskees b .. b + 3 a step over the union of their masker ranges.
void model2SpreadWide(const double (*spreadT)[64], const int* lowQuad, const int* highQuad, int count, const double* eb,
                      const double* cb, double* ecbs, double* cts);

// Windowed sums of the analysis: y[k] = sum_j w[k + 64j] h[k + 64j] in the reversed layout of analyse32.
void analysisWindowWide(const double* w, const double* h, double* y);

// Analysis of four slots whose windows start at h, h + 32, h + 64 and h + 96: windowing,
// matrixing and the even/odd transform (factors[b]: its factors of length 2^b, b = 1..5)
// with the scalar forms' operations, into out[0..3][32].
void analysisSlotsWide(const double* w, const double* h, const double* const* factors, double (*out)[32]);

} // namespace audenc
