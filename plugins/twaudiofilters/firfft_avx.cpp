// The FFT convolution built for AVX (four doubles a vector). Compiled with AVX only: no fused
// multiply-add may change a rounding.
#include <immintrin.h>

#include "firfft.h"
#include "firfft_steps.h"

void firFftConvolveAvx(double* re, double* im, const double* tw2, const double* tw4, const double* spectrum,
                       int log2n)
{
    firfftsteps::convolve(re, im, tw2, tw4, spectrum, log2n);
    _mm256_zeroupper();
}

void firFftConvolve2Avx(const float* from, int count, double* re, double* im, const double* tw2, const double* tw4,
                        const double* spectrum, int log2n, int first, int count2, float* to)
{
    firfftsteps::convolve2(from, count, re, im, tw2, tw4, spectrum, log2n, first, count2, to);
    _mm256_zeroupper();
}
