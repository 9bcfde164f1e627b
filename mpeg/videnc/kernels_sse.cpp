// SSE-integer forms (MMX registers with the SSE integer additions): the
// quantisers of the scaled transform.
#include "kernels.h"
#include "videnc_internal.h"

#include <xmmintrin.h>

namespace videnc {

namespace {

// Quantises each block of the macroblock in place, four coefficients at a time: bias, magnitude,
// rounding offset for intra, multiply keeping the high 16 bits, clamp to Limit, sign put back.
// Non-intra calls return one bit per block, set when a level is non-zero, with block 0 in the
// highest bit; intra calls return 0.
template <int Limit, typename Prefetch>
int quantSse(videoEncoder* enc, int16_t* const* blocks, int flags, int q)
{
    const int row = simdQuantRow(q, enc->pic.qScaleType != 0);
    const simdQuantTables* t = enc->simdQuant;
    const int n = enc->blocksPerMb;
    const bool intra = flags & 1;
    const uint16_t* mul = intra ? t->intraMul[row] : t->nonIntraMul[row];
    const uint16_t* rnd = t->intraRound[row];
    const __m64 limit = _mm_set1_pi16(Limit);
    int cbp = 0;
    for (int b = 0; b < n; ++b) {
        int16_t* c = blocks[b];
        if (b + 1 < n) Prefetch::next(blocks[b + 1]);
        // Kept because the loop overwrites c[0], and the intra DC level is worked out from the raw
        // coefficient.
        const int16_t dc = c[0];
        __m64 nz = _mm_setzero_si64();
        for (int i = 0; i < 16; ++i) {
            __m64 x = _mm_add_pi16(mmxLoad(c + 4 * i), mmxLoad(kFdctBias + 4 * i));
            __m64 s = _mm_srai_pi16(x, 15);
            __m64 mag = _mm_sub_pi16(_mm_xor_si64(x, s), s);
            if (intra) mag = _mm_add_pi16(mag, mmxLoad(rnd + 4 * i));
            __m64 level = _mm_mulhi_pu16(mag, mmxLoad(mul + 4 * i));
            // An unsigned minimum: with Limit 255, a level of 300 has an excess of 45 and becomes
            // 255, while 200 has none and stays.
            level = _mm_subs_pu16(level, _mm_subs_pu16(level, limit));
            nz = _mm_or_si64(nz, level);
            mmxStore(c + 4 * i, _mm_sub_pi16(_mm_xor_si64(level, s), s));
        }
        const int any = _mm_cvtsi64_si32(_mm_or_si64(nz, _mm_srli_si64(nz, 32)));
        if (intra) {
            const int p = enc->intraDcPrecision;
            // With precision 0 a DC of 1000 gives 1064 >> 7 = 8; with precision 3 it gives 1008 >>
            // 4 = 63.
            c[0] = static_cast<int16_t>((dc + (64 >> p)) >> (7 - p));
        } else {
            cbp = cbp * 2 + (any != 0);
        }
    }
    // The MMX registers share the x87 state, so later x87 arithmetic depends on this call.
    _mm_empty();
    return intra ? 0 : cbp;
}

} // namespace

int quantSseM1(videoEncoder* e, int16_t* const* b, int f, int q) { return quantSse<255, PrefetchNta>(e, b, f, q); }
int quantSseM2(videoEncoder* e, int16_t* const* b, int f, int q) { return quantSse<2047, PrefetchNta>(e, b, f, q); }
int quantSseM1None(videoEncoder* e, int16_t* const* b, int f, int q) { return quantSse<255, PrefetchNone>(e, b, f, q); }
int quantSseM2None(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSse<2047, PrefetchNone>(e, b, f, q);
}
int quantSseM1Write(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSse<255, PrefetchWrite>(e, b, f, q);
}
int quantSseM2Write(videoEncoder* e, int16_t* const* b, int f, int q)
{
    return quantSse<2047, PrefetchWrite>(e, b, f, q);
}

} // namespace videnc
