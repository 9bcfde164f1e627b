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

float firFftLoad2Avx(const float* from, int count, double* re, double* im)
{
    const float top = firfftsteps::load2(from, count, re, im);
    _mm256_zeroupper();
    return top;
}

void firFftStore2Avx(const double* re, const double* im, int count, double floor, float* to)
{
    firfftsteps::store2(re, im, count, floor, to);
    _mm256_zeroupper();
}
