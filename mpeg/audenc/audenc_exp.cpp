// Built with -mavx2 -mfma and reached only once fusedAvailable() (in a plain file) has said yes:
// no inline function of a shared header is emitted here.
#include <immintrin.h>

#include "audenc_wide.h"

namespace audenc {

namespace {

// exp(x) = 2^k exp(r), r = x - k ln 2 in -0.35..0.35, exp(r) by its Taylor series to r^6:
// within a relative 1.3e-7 for -700 <= x <= 700 (x is taken within that range).
inline __m256d expNear4(__m256d x)
{
    x = _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-700.0)), _mm256_set1_pd(700.0));
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(1.4426950408889634)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_fnmadd_pd(k, _mm256_set1_pd(0.6931471805599453), x);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d c01 = _mm256_add_pd(r, _mm256_set1_pd(1.0));
    const __m256d c23 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 6), _mm256_set1_pd(0.5));
    const __m256d c45 = _mm256_fmadd_pd(r, _mm256_set1_pd(1.0 / 120), _mm256_set1_pd(1.0 / 24));
    const __m256d c456 = _mm256_fmadd_pd(r2, _mm256_set1_pd(1.0 / 720), c45);
    const __m256d p = _mm256_fmadd_pd(c456, r4, _mm256_fmadd_pd(c23, r2, c01));
    // times 2^k through the exponent field (k within -1010..1010)
    const __m256i scale = _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k)), 52);
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), scale));
}

} // namespace

void model1NearSums(const double* recZ, const int* from, const int* to, int count, const Model1Maskers& mk,
                    const double* quietPow, double* nearSum)
{
    const __m256d m1 = _mm256_set1_pd(-1.0), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
    const __m256d p17 = _mm256_set1_pd(17.0);
    const __m256d toExp = _mm256_set1_pd(0.23025850929940458);
    const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
    for (int i = 0; i < count; ++i) {
        const __m256d zi = _mm256_set1_pd(recZ[i]);
        __m256d acc = zero;
        for (int j = from[i]; j < to[i]; j += 4) {
            const __m256d dz = _mm256_sub_pd(zi, _mm256_loadu_pd(mk.z + j));
            const __m256d lower = _mm256_loadu_pd(mk.lower + j), upper = _mm256_loadu_pd(mk.upper + j);
            // the masking function's four pieces as one sum: lower * [dz]_{-1..0} + 17 * min(dz + 1, 0)
            // - 17 * [dz]_{0..1} - upper * max(dz - 1, 0)
            const __m256d a = _mm256_min_pd(_mm256_max_pd(dz, m1), zero);
            const __m256d b = _mm256_min_pd(_mm256_add_pd(dz, one), zero);
            const __m256d c = _mm256_min_pd(_mm256_max_pd(dz, zero), one);
            const __m256d d = _mm256_max_pd(_mm256_sub_pd(dz, one), zero);
            const __m256d vf =
                _mm256_fmadd_pd(lower, a, _mm256_fnmadd_pd(upper, d, _mm256_mul_pd(p17, _mm256_sub_pd(b, c))));
            const __m256d arg = _mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(mk.xav + j), vf), toExp);
            const __m256i valid = _mm256_cmpgt_epi64(_mm256_set1_epi64x(to[i] - j), lane);
            acc = _mm256_add_pd(acc, _mm256_and_pd(_mm256_castsi256_pd(valid), expNear4(arg)));
        }
        const __m128d h = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
        nearSum[i] = quietPow[i] + _mm_cvtsd_f64(_mm_add_sd(h, _mm_unpackhi_pd(h, h)));
    }
}

} // namespace audenc
