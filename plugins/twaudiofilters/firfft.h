// Convolution of long FIR kernels through a double-precision FFT: a block of up to n complex
// samples (two channels as the real and imaginary parts) is transformed, multiplied by the
// kernel's real spectrum and transformed back. The forward transform leaves its result in
// bit-reversed order and the inverse takes it so, which spares both permutations. Every form
// does the same operations in the same order (no fused multiply-add), so every form gives the
// plain form's bits.
#pragma once

#include <cstdint>

struct FirFftForm {
    const char* name; // "plain" or "avx"
    // re and im: n values each, replaced by the inverse transform of their spectrum times
    // `spectrum` (n reals in bit-reversed order); the twiddles as firFftTwiddles fills them.
    void (*convolve)(double* re, double* im, const double* tw2, const double* tw4, const double* spectrum,
                     int log2n);
    // Two interleaved channels of `count` frames into re and im; returns the largest magnitude
    // among them.
    float (*load2)(const float* from, int count, double* re, double* im);
    // re and im back into two interleaved channels, magnitudes of at most `floor` as 0.
    void (*store2)(const double* re, const double* im, int count, double floor, float* to);
};

// The form a processor feature word picks: with SSE2 in the word, the AVX form when the
// processor has AVX, else the plain form.
const FirFftForm& firFftFormFor(uint32_t word);
const FirFftForm& firFftPlain();
const FirFftForm* firFftAvx(); // null when the processor lacks AVX

// The twiddle factors of the transforms of up to 2^log2n points: those of the stages by two,
// 2(n - 1) doubles, and of the stages by four, 6(n / 2 - 1) doubles.
void firFftTwiddles(double* tw2, double* tw4, int log2n);
// The forward transform alone (bit-reversed result), to find a kernel's spectrum.
void firFftForward(double* re, double* im, const double* tw2, const double* tw4, int log2n);

void firFftConvolvePlain(double* re, double* im, const double* tw2, const double* tw4, const double* spectrum,
                         int log2n);
void firFftConvolveAvx(double* re, double* im, const double* tw2, const double* tw4, const double* spectrum,
                       int log2n);
float firFftLoad2Plain(const float* from, int count, double* re, double* im);
float firFftLoad2Avx(const float* from, int count, double* re, double* im);
void firFftStore2Plain(const double* re, const double* im, int count, double floor, float* to);
void firFftStore2Avx(const double* re, const double* im, int count, double floor, float* to);

// Where the imaginary parts of a block of 2^log2n points start after the real parts (both in one
// array of 2^(log2n + 1) + 128 doubles): 1 KB past the real parts' end, so that the two arrays'
// like places, which every stage reads together, fall in different first-level cache sets.
inline int firBlocksImOffset(int log2n) { return (1 << log2n) + 128; }

// Calls of up to this many frames are covered by the cheapest set of block sizes.
constexpr int kFirPlanned = 4096;

// A long kernel's convolution by transform blocks: the spectra of the kernel (taps h[0] to
// h[c-1], mirrored about h[0], times the gain) at each transform size from the smallest that
// holds the kernel's span to the largest this kernel uses, and the work arrays.
struct FirBlocks {
    const FirFftForm* form;
    int coefficients; // c
    const double* h;  // the taps in double precision (the filter's own)
    double gain;
    int minLog2, maxLog2;
    double *tw2, *tw4;    // of the largest size (they hold every smaller size's)
    double* spectra[16];  // by log2 of the size; null below minLog2 and above maxLog2
    double *re, *im;      // the largest size each, in one array (see firBlocksImOffset)
    uint8_t plan[kFirPlanned + 1]; // by frames left: log2 of the next block's size
};

// Blocks for c coefficients h and a gain, with the form a processor feature word picks; null
// when out of memory.
FirBlocks* firBlocksNew(const double* h, int coefficients, double gain, uint32_t word);
void firBlocksFree(FirBlocks* b);
// The convolution of `frames` interleaved frames of `stride` channels whose first centre is at
// `centre` (c - 1 frames of context on each side): each sample is the sum in double precision
// rounded once to float, whether a block's transform or the direct sum makes it.
void firBlocksRun(FirBlocks* b, const float* centre, float* out, int frames, int stride);
