// The video encoder's kernel table under the kernel check: the class a feature word picks
// against the plain class (entries with one contract) and against the portable forms of the
// SIMD algorithms (scaled transform, its quantisers, fixed-point inverse transform), bit for bit.
#include "blockcoder.h"
#include "kernel_blocks.h"
#include "motion/prediction.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace videnc;

namespace {

// Runs the kernels picked by a feature word beside reference code on the same blocks and pictures,
// and reports each difference through the check object. The family body at the end first compares
// the class with the plain table; for classes other than the reference it then goes on to the SIMD
// algorithms, the one-pass and pair forms, wide prediction, block coding and the decoder's
// reconstruction. Many kernels work in place, so the two sides get copies of their own. Picture
// buffers start out alike on both sides and are compared whole, so a write outside the block shows
// as well.
uint64_t nonZeroRasterMaskRef(const int16_t* v)
{
    uint64_t m = 0;
    for (int j = 0; j < 64; ++j)
        if (v[j]) m |= uint64_t(1) << j;
    return m;
}

// Gives the name of the class that kernelClassOf picks for the word. A class without a case of its
// own is reported as plain.
const char* videncForm(uint32_t word)
{
    switch (kernelClassOf(word)) {
        case kClassMmx:
            return "mmx";
        case kClassSse:
            return "sse";
        case kClassSse2:
            return "sse2";
        case kClassSse2Pni:
            return "sse2_pni";
        default:
            return "plain";
    }
}

// Entries with one contract: every class equals the plain class.
void sharedContractEntries(vmcheck::Check& c)
{
    auto& rng = c.rng();
    // Feature word 0 selects the plain class, the reference for everything in this function.
    const kernelTable plain = tableFor(0, true);
    const auto coeffs = coefficientSet(c, -2048, 2047);
    const auto wide = dataSet(c, -32768, 32767, 100);
    const auto residual = dataSet(c, -255, 255);
    std::vector<uint8_t> pix(64 * 24), pred(64 * 24);
    {
        const kernelTable t = tableFor(c.word(), true);
        // Blocks are taken in overlapping pairs, 0 with 1, then 1 with 2, because the transpose
        // works on two blocks at once. With fewer than two blocks the loop does nothing.
        for (size_t i = 0; i + 1 < wide.size(); ++i) {
            Block a1 = wide[i], b1 = wide[i + 1], a2 = a1, b2 = b1;
            // Both blocks are transposed in place, so each class gets its own copies.
            plain.kTranspose8x8(a1.v, b1.v);
            t.kTranspose8x8(a2.v, b2.v);
            c.same(vmcheck::describe() << "transpose first " << i, 64, a1.v, a2.v, 64);
            c.same(vmcheck::describe() << "transpose second " << i, 64, b1.v, b2.v, 64);
            c.sameValue(vmcheck::describe() << "energy " << i, 64, long(plain.kBlockEnergy(wide[i].v)),
                        long(t.kBlockEnergy(wide[i].v)));
        }
        for (int round = 0; round < 200; ++round) {
            for (size_t i = 0; i < pix.size(); ++i) {
                // The first four rounds pair flat extremes: 0 with 0, 255 with 0, 0 with 255 and
                // 255 with 255. Rounds 1 and 2 thus give differences of +255 and -255 all over the
                // block; later rounds are random.
                pix[i] = round < 4 ? uint8_t(round & 1 ? 255 : 0) : uint8_t(rng());
                pred[i] = round < 4 ? uint8_t(round & 2 ? 255 : 0) : uint8_t(rng());
            }
            const int stride = 24;
            uint32_t v1, s1, v2, s2;
            plain.kVariance8x8(pix.data(), stride, &v1, &s1);
            t.kVariance8x8(pix.data(), stride, &v2, &s2);
            c.sameValue(vmcheck::describe() << "variance round " << round, 64, long(v1), long(v2));
            c.sameValue(vmcheck::describe() << "sum round " << round, 64, long(s1), long(s2));
            Block r1, r2;
            plain.kSubPrediction(pred.data(), stride, pix.data(), stride, r1.v);
            t.kSubPrediction(pred.data(), stride, pix.data(), stride, r2.v);
            c.same(vmcheck::describe() << "sub prediction", 64, r1.v, r2.v, 64);
            plain.kSubIntra(pix.data(), stride, r1.v);
            t.kSubIntra(pix.data(), stride, r2.v);
            c.same(vmcheck::describe() << "sub intra", 64, r1.v, r2.v, 64);
            const Block& res = residual[size_t(round) % residual.size()];
            // Only 8 of the 24 bytes in a row belong to the block. The rest start at 0 on both
            // sides, so the whole-buffer comparison also catches a store that is too wide.
            std::vector<uint8_t> d1(8 * stride), d2(8 * stride);
            plain.kAddPrediction(pred.data(), stride, d1.data(), stride, res.v);
            t.kAddPrediction(pred.data(), stride, d2.data(), stride, res.v);
            c.same(vmcheck::describe() << "add prediction " << round, d1, d2);
            // Values up to 2047 in size are far outside what a pixel can hold, so the put has to
            // saturate just as the plain form does.
            const Block& big = coeffs[size_t(round) % coeffs.size()];
            plain.kPutIntra(d1.data(), stride, big.v);
            t.kPutIntra(d2.data(), stride, big.v);
            c.same(vmcheck::describe() << "put intra " << round, d1, d2);
        }
        // MPEG-1 and MPEG-2 use different inverse quantisation, so each has its own pair of
        // tables.
        for (bool mpeg2 : {false, true}) {
            const kernelTable p2 = tableFor(0, mpeg2), t2 = tableFor(c.word(), mpeg2);
            for (int q : {1, 2, 8, 31, 62, 112}) {
                for (size_t i = 0; i < coeffs.size(); i += 2) {
                    uint16_t m[64];
                    // The first four blocks visited, 0, 2, 4 and 6, get the largest weight
                    // everywhere to drive the products to their extremes. Later ones get random
                    // weights from 1 to 255, never 0.
                    for (int j = 0; j < 64; ++j) m[j] = uint16_t(i < 8 ? 255 : 1 + rng() % 255);
                    Block a = coeffs[i], b = coeffs[i];
                    // The inverse quantisers take a list of block pointers and a count; here the
                    // list holds a single block.
                    int16_t* la[1] = {a.v};
                    int16_t* lb[1] = {b.v};
                    const int dcp = int(i % 4);
                    // Intra DC levels stay within the precision's range.
                    a.v[0] = b.v[0] = int16_t(a.v[0] % (256 << dcp));
                    p2.kDequantIntra(la, 1, dcp, m, q);
                    t2.kDequantIntra(lb, 1, dcp, m, q);
                    c.same(vmcheck::describe() << "dequant intra q " << q << " block " << i, 64, a.v, b.v, 64);
                    // The intra pass has overwritten both copies, so they are loaded again. This
                    // time the DC keeps its full range, as non-intra blocks treat it like any
                    // other coefficient.
                    a = b = coeffs[i];
                    p2.kDequantNonIntra(la, 1, m, q);
                    t2.kDequantNonIntra(lb, 1, m, q);
                    c.same(vmcheck::describe() << "dequant non-intra q " << q << " block " << i, 64, a.v, b.v, 64);
                }
            }
        }
    }
}

// The scaled transform, its quantisers and the fixed-point inverse transform:
// every SIMD class equals the portable forms of those algorithms.
void simdAlgorithms(vmcheck::Check& c)
{
    const auto residual = dataSet(c, -255, 255);
    const auto pixels = dataSet(c, -128, 127);
    const auto coeffs = coefficientSet(c, -2048, 2047);
    {
        for (bool mpeg2 : {false, true}) {
            const kernelTable t = tableFor(c.word(), mpeg2);
            // Residuals of predicted blocks span -255 to 255, and intra pixels minus 128 span -128
            // to 127. The transform is checked on both ranges.
            for (const auto* set : {&residual, &pixels}) {
                for (size_t i = 0; i < set->size(); ++i) {
                    Block a = (*set)[i], b = a;
                    // Reference and kernel both transform in place, each on its own copy of the
                    // block.
                    fdctScaledRef(a.v);
                    t.kForwardDct(b.v);
                    c.same(vmcheck::describe() << "fdct " << i, 64, a.v, b.v, 64);
                }
            }
            for (size_t i = 0; i < coeffs.size(); ++i) {
                Block a = coeffs[i], b = a;
                idct8x8Mmx(a.v);
                t.kIdct(b.v);
                c.same(vmcheck::describe() << "idct " << i, 64, a.v, b.v, 64);
            }
            // Every DC alone, and beside it one other coefficient at each position.
            for (int dc = -32768; dc <= 32767; ++dc) {
                Block a{}, b{};
                a.v[0] = b.v[0] = int16_t(dc);
                idct8x8Mmx(a.v);
                t.kIdct(b.v);
                c.same(vmcheck::describe() << "idct dc " << dc, 64, a.v, b.v, 64);
            }
            // The DC changes with the position, from -248 at position 1 through 0 at 32 to 248 at
            // 63, so rounding is met from different starting values.
            for (int pos = 1; pos < 64; ++pos)
                for (int v : {-1, 1, 2047}) {
                    Block a{}, b{};
                    a.v[0] = b.v[0] = int16_t(8 * pos - 256);
                    a.v[pos] = b.v[pos] = int16_t(v);
                    idct8x8Mmx(a.v);
                    t.kIdct(b.v);
                    c.same(vmcheck::describe() << "idct dc and " << pos << " = " << v, 64, a.v, b.v, 64);
                }
            for (bool nonLinear : {false, true}) {
                for (int dcp : {0, 1, 2, 3}) {
                    // The instance brings a heap-allocated simdQuant that this code must delete.
                    // It serves all quantisers of one scale and precision, so it is freed only
                    // after the q loop.
                    videoEncoder e = quantInstance(nonLinear, dcp);
                    for (int q : {1, 2, 4, 8, 12, 30, 48, 62, 112}) {
                        // The flag selects the kind of quantisation: 1 goes with the intra tables
                        // and 0 with the non-intra ones, as the one-pass and pair checks below use
                        // it.
                        for (int flags : {0, 1}) {
                            // Takes whole groups of six only: 20 blocks would give groups at 0, 6
                            // and 12 and leave the last two out.
                            for (size_t i = 0; i + 6 <= residual.size(); i += 6) {
                                // Built anew for every q and flag, because quantisation replaces
                                // the coefficients in place.
                                SixBlocks six(residual, i);
                                Block(&a)[6] = six.a, (&b)[6] = six.b;
                                int16_t** la = six.la;
                                int16_t** lb = six.lb;
                                int ra =
                                    mpeg2 ? quantScaledRefM2(&e, la, flags, q) : quantScaledRefM1(&e, la, flags, q);
                                int rb = t.kQuantIntra(&e, lb, flags, q);
                                // A wrong pattern would make the block coder skip or send the
                                // wrong blocks, so the returned pattern is compared as well as the
                                // levels.
                                c.sameValue(vmcheck::describe() << "coded block pattern q " << q << " flags " << flags
                                                                << " blocks " << i,
                                            6, ra, rb);
                                for (int k = 0; k < 6; ++k)
                                    c.same(vmcheck::describe()
                                               << "quant q " << q << " flags " << flags << " block " << i + k,
                                           64, a[k].v, b[k].v, 64);
                            }
                        }
                    }
                    delete e.simdQuant;
                }
            }
        }
    }
}

// The one-pass intra block forms (SSE2, and the AVX2 pairs where the processor has AVX2) against
// the chain of portable forms they stand for: pixels minus 128, scaled transform, quantisation,
// inverse quantisation, fixed-point inverse transform, put; levels, masks and pictures bit for bit.
// Also the one-pass frame and field variance sums against the 8x8 measure.
void oneStepForms(vmcheck::Check& c)
{
    auto& rng = c.rng();
    constexpr int kStride = 24;
    for (bool mpeg2 : {false, true}) {
        const kernelTable t = tableFor(c.word(), mpeg2);
        const IntraBlockFn one = intraBlockFormOf(t, mpeg2);
        // A class without a one-pass form has nothing to compare, so the whole check ends here.
        if (!one) return;
        std::vector<IntraBlockPairFn> pairs;
        // The pair forms are numbered 0 to 2 for MPEG-2 and 3 to 5 for MPEG-1. The list stays
        // empty without AVX2, and the loops over it then do nothing.
        if (avx2Usable())
            for (int f = mpeg2 ? 0 : 3; f < (mpeg2 ? 3 : 6); ++f) pairs.push_back(intraBlockPairAvx2(f));
        for (int round = 0; round < 60; ++round) {
            // six 8x8 areas side by side (rows of 48 of 72 bytes)
            std::vector<uint8_t> pix(size_t(kStride) * 3 * 8 * 2);
            // Six kinds take turns: black, white, a checkerboard of 0 and 255, a flat area of 120
            // to 135, and random noise twice. Flat input gives blocks with few or no AC levels,
            // the checkerboard the strongest high frequencies.
            for (size_t i = 0; i < pix.size(); ++i) {
                const int kind = round % 6;
                pix[i] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? uint8_t(((i + i / kStride) & 1) * 255)
                                                                      : uint8_t(rng());
                if (kind == 3) pix[i] = uint8_t(120 + rng() % 16);
            }
            // Scale, precision, quantiser and picture kind cycle at different lengths, so they
            // meet in changing combinations. Round 13 has white pixels, the non-linear scale, dcp
            // 6 % 4 = 2 and q = qs[4] = 12.
            const bool nonLinear = round % 2;
            const int dcp = (round / 2) % 4;
            videoEncoder e = quantInstance(nonLinear, dcp);
            const int qs[] = {1, 2, 4, 8, 12, 30, 48, 62, 112};
            const int q = qs[size_t(round) % 9];
            // Blocks 0 to 2 stand side by side and 3 to 5 eight rows below them: block 4 starts at
            // 8 * 72 + 8 = 584.
            auto at = [&](std::vector<uint8_t>& p, int b) { return p.data() + (b / 3) * 8 * kStride * 3 + (b % 3) * 8; };
            const int stride = kStride * 3;
            // the reference chain
            Block ref[6];
            int16_t* list[6];
            std::vector<uint8_t> recRef(pix.size(), 0), recOne(pix.size(), 0), recPair(pix.size(), 0);
            for (int b = 0; b < 6; ++b) {
                subIntraPlain(at(pix, b), stride, ref[b].v);
                fdctScaledRef(ref[b].v);
                list[b] = ref[b].v;
            }
            // The quantisers work on all six blocks in place, so from here on ref holds levels
            // instead of coefficients.
            if (mpeg2)
                quantScaledRefM2(&e, list, 1, q);
            else
                quantScaledRefM1(&e, list, 1, q);
            Block levels[6];
            // The levels are saved now, because the inverse quantisation below overwrites ref and
            // they are needed for the comparison.
            std::memcpy(levels, ref, sizeof levels);
            if (mpeg2)
                dequantIntraPlainM2(list, 6, dcp, e.intraMatrix, q);
            else
                dequantIntraPlainM1(list, 6, dcp, e.intraMatrix, q);
            for (int b = 0; b < 6; ++b) {
                idct8x8Mmx(ref[b].v);
                putIntraPlain(at(recRef, b), stride, ref[b].v);
            }
            const int row = simdQuantRow(q, nonLinear);
            // The arguments point into e.simdQuant and e.intraMatrix, so e must keep its tables
            // until the last one-pass call of this round.
            const intraBlockArgs a{e.simdQuant->intraMul[row], e.simdQuant->intraRound[row], e.intraMatrix, q, dcp};
            for (int b = 0; b < 6; ++b) {
                Block got;
                // One call has to return both results of the chain, levels and reconstruction, as
                // well as the mask of nonzero levels. Bit j of that mask stands for raster
                // position j.
                const uint64_t mask = one(at(pix, b), at(recOne, b), stride, got.v, a, nullptr);
                c.same(vmcheck::describe() << "one-pass levels q " << q << " round " << round, 64, levels[b].v, got.v, 64);
                c.sameValue(vmcheck::describe() << "one-pass mask round " << round, 64,
                            long(nonZeroRasterMaskRef(levels[b].v)), long(mask));
            }
            c.same(vmcheck::describe() << "one-pass picture q " << q << " round " << round, recRef, recOne);
            for (size_t f = 0; f < pairs.size(); ++f) {
                // Cleared for each form; otherwise a form that wrote nothing would pass on the
                // picture left by the one before.
                std::fill(recPair.begin(), recPair.end(), 0);
                // The pairs are 0 with 1, 2 with 3 and 4 with 5. Blocks 2 and 3 lie in different
                // rows, so a pair form cannot count on its blocks being neighbours.
                for (int b = 0; b < 6; b += 2) {
                    Block got[2];
                    const uint8_t* p2[2] = {at(pix, b), at(pix, b + 1)};
                    uint8_t* r2[2] = {at(recPair, b), at(recPair, b + 1)};
                    int16_t* l2[2] = {got[0].v, got[1].v};
                    uint64_t masks[2];
                    pairs[f](p2, r2, stride, l2, a, nullptr, masks);
                    for (int k = 0; k < 2; ++k) {
                        c.same(vmcheck::describe() << "avx2 pair form " << f << " levels round " << round, 64,
                               levels[b + k].v, got[k].v, 64);
                        c.sameValue(vmcheck::describe() << "avx2 pair mask round " << round, 64,
                                    long(nonZeroRasterMaskRef(levels[b + k].v)), long(masks[k]));
                    }
                }
                c.same(vmcheck::describe() << "avx2 pair form " << f << " picture round " << round, recRef, recPair);
            }
            // Freed only here, after the last use of the arguments that point into it.
            delete e.simdQuant;
            if (avx2Usable() && mpeg2) {
                uint32_t frame = 0, field = 0, v, sum, gotFrame, gotField;
                const uint8_t* Y = pix.data();
                // Both sums cover the same 16x16 area with four 8x8 blocks. For k = 2 the frame
                // block starts at row 8, while the field block starts at row 1 and takes every
                // second row, the odd field.
                for (int k = 0; k < 4; ++k) {
                    variancePlain(Y + (k >> 1) * 8 * stride + (k & 1) * 8, stride, &v, &sum);
                    frame += v;
                    variancePlain(Y + (k >> 1) * stride + (k & 1) * 8, 2 * stride, &v, &sum);
                    field += v;
                }
                frameFieldVarianceAvx2(Y, stride, &gotFrame, &gotField);
                c.sameValue(vmcheck::describe() << "frame variance round " << round, 256, long(frame), long(gotFrame));
                c.sameValue(vmcheck::describe() << "field variance round " << round, 256, long(field), long(gotField));
            }
        }
    }
}

// The non-intra pair forms (AVX2) against the chain of portable forms they stand for: prediction
// subtracted, scaled transform, non-intra quantisation, inverse quantisation, fixed-point inverse
// transform, prediction added (an uncoded block puts its prediction); blocks, patterns, masks and
// pictures bit for bit.
void interPairPaths(vmcheck::Check& c)
{
    if (!avx2Usable()) return;
    auto& rng = c.rng();
    constexpr int kStride = 72; // six 8x8 areas, three beside each other, in two rows of blocks
    for (bool mpeg2 : {false, true}) {
        // Having a one-pass intra form is used as the sign of the class, so the other classes
        // leave here.
        if (!intraBlockFormOf(tableFor(c.word(), mpeg2), mpeg2)) return; // not the SSE2 class
        const interPairForms* forms = interPairAvx2(mpeg2);
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> pix(size_t(kStride) * 16), pred(pix.size());
            const int kind = round % 5;
            // Kind 0 makes every difference +255 and kind 1 -255. Kind 3 keeps the prediction
            // within 4 of the pixel, so small residuals and blocks that quantise to nothing turn
            // up. The other two kinds are random.
            for (size_t i = 0; i < pix.size(); ++i) {
                pix[i] = kind == 0 ? 255 : kind == 1 ? 0 : uint8_t(rng());
                pred[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
                if (kind == 3) pred[i] = uint8_t(std::clamp(int(pix[i]) + int(rng() % 9) - 4, 0, 255));
            }
            videoEncoder e = quantInstance(round % 2, 0);
            const int qs[] = {1, 2, 4, 8, 12, 30, 48, 62, 112};
            const int q = qs[size_t(round) % 9];
            auto at = [&](std::vector<uint8_t>& p, int b) { return p.data() + (b / 3) * 8 * kStride + (b % 3) * 8; };
            Block ref[6], got[6];
            int16_t *lr[6], *lg[6];
            for (int b = 0; b < 6; ++b) {
                // The reference stops after the transform, because the pair form's residual step
                // is compared at this point, before anything is quantised.
                subPredPlain(at(pred, b), kStride, at(pix, b), kStride, ref[b].v);
                fdctScaledRef(ref[b].v);
                lr[b] = ref[b].v;
                lg[b] = got[b].v;
            }
            for (int b = 0; b < 6; b += 2) {
                const uint8_t* pp[2] = {at(pred, b), at(pred, b + 1)};
                const uint8_t* cur[2] = {at(pix, b), at(pix, b + 1)};
                // lg + b passes two neighbouring entries of the pointer list, so the results land
                // in got[b] and got[b + 1].
                forms->residual(pp, kStride, cur, kStride, lg + b);
            }
            for (int b = 0; b < 6; ++b)
                c.same(vmcheck::describe() << "pair residual round " << round, 64, ref[b].v, got[b].v, 64);
            const int cbpRef = mpeg2 ? quantScaledRefM2(&e, lr, 0, q) : quantScaledRefM1(&e, lr, 0, q);
            uint64_t masks[6];
            // The table row is chosen with round % 2, the same value that gave quantInstance its
            // scale; a different one would pick multipliers that do not match the reference.
            const int cbp = forms->quant(lg, 6, e.simdQuant->nonIntraMul[simdQuantRow(q, round % 2)], masks);
            c.sameValue(vmcheck::describe() << "pair pattern q " << q << " round " << round, 64, long(cbpRef), long(cbp));
            for (int b = 0; b < 6; ++b) {
                c.same(vmcheck::describe() << "pair levels q " << q << " round " << round, 64, ref[b].v, got[b].v, 64);
                c.sameValue(vmcheck::describe() << "pair mask round " << round, 64,
                            long(nonZeroRasterMaskRef(ref[b].v)), long(masks[b]));
            }
            // every pattern of coded blocks in turn
            const int coded = round < 4 ? (round == 0 ? 0 : 63) : int(rng() % 64);
            // Both pictures start at 7, so a byte the reference leaves alone must stay 7 in the
            // other one too.
            std::vector<uint8_t> recRef(pix.size(), 7), recGot(pix.size(), 7);
            // All six reference blocks are inverse quantised, also the uncoded ones, which the
            // next loop clears.
            if (mpeg2)
                dequantNonIntraPlainM2(lr, 6, e.nonIntraMatrix, q);
            else
                dequantNonIntraPlainM1(lr, 6, e.nonIntraMatrix, q);
            for (int b = 0; b < 6; ++b) {
                // Block 0 is the highest of the six bits, 32, and block 5 the lowest. An uncoded
                // block is zeroed, so adding it leaves just the prediction.
                if (coded & (32 >> b))
                    idct8x8Mmx(ref[b].v);
                else
                    std::memset(ref[b].v, 0, sizeof ref[b].v);
                addPredPlain(at(pred, b), kStride, at(recRef, b), kStride, ref[b].v);
            }
            for (int b = 0; b < 6; b += 2) {
                // The pair form wants the first block in bit 0 and the second in bit 1, the
                // reverse of the pattern's order. For b = 0, coded = 32 gives 1 and coded = 16
                // gives 2.
                const int bits = ((coded >> (5 - b)) & 1) | (((coded >> (4 - b)) & 1) << 1);
                const uint8_t* pp[2] = {at(pred, b), at(pred, b + 1)};
                uint8_t* to[2] = {at(recGot, b), at(recGot, b + 1)};
                // The blocks behind lg still hold levels, so this one call does the inverse
                // quantisation, the transform and the add. The masks are those written by the
                // quant step.
                forms->reconstruct(lg + b, bits, masks + b, e.nonIntraMatrix, q, pp, kStride, to, kStride);
            }
            c.same(vmcheck::describe() << "pair picture q " << q << " coded " << coded << " round " << round, recRef,
                   recGot);
            delete e.simdQuant;
        }
    }
}

// The sixteen-column and two-plane prediction forms (SSE2, and the AVX2 builds where the
// processor has AVX2) against the plain kernels.
void widePrediction(vmcheck::Check& c)
{
    struct Forms {
        const char* name;
        const PredKernel* wide;
        const PredPairKernel* pair;
    };
    // The SSE2 forms are always in the list; the AVX2 ones join only where the processor can run
    // them.
    std::vector<Forms> forms{{"sse2", predKernelsSse16, predPairKernelsSse}};
    if (avx2Usable()) forms.push_back({"avx2", predKernelsAvx16, predPairKernelsAvx2});
    auto& rng = c.rng();
    constexpr int S = 40;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> src(size_t(S) * 20), dst0(size_t(S) * 20);
        for (size_t i = 0; i < src.size(); ++i) {
            // Rounds 0 and 1 are flat 0 and 255. Rounds 2 and 3 alternate 0 and 255 by column,
            // where a horizontal average shows its rounding. The rest is random.
            src[i] = round < 2 ? uint8_t(round ? 255 : 0) : round < 4 ? uint8_t((i & 1) * 255) : uint8_t(rng());
            // The old contents of the destination are random and the same for both sides, so a
            // form that reads them or writes beyond its columns is found out.
            dst0[i] = uint8_t(rng());
        }
        for (const Forms& f : forms)
            for (int slot = 0; slot < 8; ++slot)
                for (int h : {8, 16}) {
                    std::vector<uint8_t> a = dst0, b = dst0;
                    // The source starts one byte into the row, so the kernels cannot rely on
                    // aligned reads.
                    predKernelsC[slot](src.data() + 1, a.data(), 16, h, S, 24);
                    f.wide[slot](src.data() + 1, b.data(), 16, h, S, 24);
                    c.same(vmcheck::describe() << f.name << " 16-column prediction slot " << slot << " height " << h,
                           a, b);
                    // the two-plane form: the low columns of the area as one plane, columns 20.. as the other
                    std::vector<uint8_t> pa = dst0, pb = dst0;
                    // Each plane is 8 columns wide, at columns 0 and 12 of 24-byte rows. Columns 8
                    // to 11 and 20 to 23 must keep their old bytes.
                    predKernelsC[slot](src.data() + 1, pa.data(), 8, h, S, 24);
                    predKernelsC[slot](src.data() + 21, pa.data() + 12, 8, h, S, 24);
                    f.pair[slot](src.data() + 1, src.data() + 21, pb.data(), pb.data() + 12, h, S, 24);
                    c.same(vmcheck::describe() << f.name << " two-plane prediction slot " << slot << " height " << h,
                           pa, pb);
                }
    }
}

// The BMI2 build of the macroblock block coder against the plain build: the same bytes, writer
// state and DC predictors from sparse, random, dense and extreme blocks, intra and predicted,
// both scans, every coefficient table (escapes included).
void blockCoders(vmcheck::Check& c)
{
    if (!bmi2Usable()) return;
    auto& rng = c.rng();
    for (int round = 0; round < 80; ++round) {
        // Different divisors mix the variants. Round 5 is MPEG-2, as 5 % 3 = 2, uses the second
        // table set, as 5 & 4 is set, and is intra, as 5 % 5 = 0. MPEG-1 rounds always use the
        // first set.
        const bool mpeg2 = round % 3 != 0, one = mpeg2 && (round & 4), intra = round % 5 < 2;
        BlockCodeTables t{};
        selectScan(t, round & 1);
        t.runLevel = one ? kRunLevelOne : kRunLevelZero;
        t.maxLevel = one ? kRunLevelMaxOne : kRunLevelMaxZero;
        t.eob = one ? kEobOne : kEobZero;
        t.mpeg2 = mpeg2;
        // Called last, once the scan, the code tables and the MPEG-2 flag are all in place.
        finishTables(t);
        const int limit = mpeg2 ? 2047 : 255, kind = (round / 2) % 4;
        alignas(16) int16_t blk[6][64];
        uint64_t raster[6];
        for (int b = 0; b < 6; ++b) {
            for (int i = 0; i < 64; ++i) {
                const int r = int(rng() % 1000);
                // sparse and small, within the packed range, dense with any level, extreme
                int v = kind == 0 ? (r < 60 ? r % 7 - 3 : 0) : kind == 1 ? (r < 300 ? int(rng() % 81) - 40 : 0) : 0;
                // Kind 2 spreads levels evenly over the whole range, -2047 to 2047 for MPEG-2 and
                // -255 to 255 for MPEG-1. Kind 3 puts the limit itself in about half the
                // positions, which forces escape codes.
                if (kind == 2) v = int(rng() % (2 * limit + 1)) - limit;
                if (kind == 3) v = r < 500 ? (r & 1 ? limit : -limit) : 0;
                blk[b][i] = int16_t(v);
            }
            // An intra DC is never negative, so it is drawn from 0 to 2047 whatever the kind of
            // block.
            if (intra) blk[b][0] = int16_t(rng() % 2048);
            // The mask is taken after the DC is set; an earlier one could miss it or mark a DC
            // that has become 0.
            raster[b] = nonZeroRasterMaskRef(blk[b]);
        }
        const int pattern = intra ? 63 : int(rng() % 64);
        // The room is ample: 384 escapes of 28 bits, the longest MPEG-1 form, take 1344 bytes.
        std::vector<uint8_t> a(8192, 0), b(8192, 0);
        bsWriter wa{};
        wa.acc = uint32_t(rng()) & 0x7F;
        wa.freeBits = 1 + round % 8;
        // Keeps just the bits already pending in the current byte, 8 - freeBits of them. With
        // freeBits = 3 the mask is 31, five bits; with 8 it is 0.
        wa.acc &= (1u << (8 - wa.freeBits)) - 1;
        // Starting at byte 3 leaves bytes in front that neither coder may touch.
        wa.index = 3;
        // The writer is copied before the areas are set, so both start in the same state but write
        // to buffers of their own.
        bsWriter wb = wa;
        wa.area = a.data();
        wb.area = b.data();
        int dcA[3] = {int(rng() % 2048), int(rng() % 2048), int(rng() % 2048)};
        int dcB[3] = {dcA[0], dcA[1], dcA[2]};
        DirectSink sa(&wa), sb(&wb);
        codeMacroblockBlocks(sa, blk, raster, 6, pattern, intra, t, dcA);
        codeMacroblockBlocksBmi2(sb, blk, raster, 6, pattern, intra, t, dcB);
        // Both sinks are finished before the buffers and writers are compared, so no bits are
        // still held in a sink.
        sa.finish();
        sb.finish();
        const std::string what = vmcheck::describe() << "bmi2 block coder round " << round;
        c.same(what + " bytes", a, b);
        c.sameValue(what + " index", 1, long(wa.index), long(wb.index));
        c.sameValue(what + " bits", 1, long(wa.bitCount), long(wb.bitCount));
        // Packs two values into one: freeBits is at most 8 when the writer starts, and the factor
        // 16 keeps it clear of acc.
        c.sameValue(what + " pending", 1, long(wa.acc) * 16 + long(wa.freeBits), long(wb.acc) * 16 + long(wb.freeBits));
        // The predictors carry over to the next macroblock, so a difference here would spoil later
        // blocks even if these bytes agree.
        c.same(what + " dc", 3, dcA, dcB, 3);
    }
}

} // namespace

// The coded-picture decoder's reconstruction forms against the portable transform with its
// saturated add or put: harness, upper-only, lower-only and sparse blocks, every DC alone and
// with the mismatch bit of coefficient 63, over random and extreme predictions, also in place.
void decoderReconstruction(vmcheck::Check& c)
{
    auto& rng = c.rng();
    const reconstructForms f = reconstructFormsFor(c.word());
    std::vector<Block> blocks = coefficientSet(c, -2048, 2047);
    // Adds 4096 * 3 = 12288 blocks to the set. MPEG-2 mismatch control toggles the lowest bit of
    // coefficient 63, so a DC often comes with a tiny last coefficient.
    for (int dc = -2048; dc <= 2047; ++dc)
        for (int last : {0, 1, -1}) {
            Block b{};
            b.v[0] = int16_t(dc);
            b.v[63] = int16_t(last);
            blocks.push_back(b);
        }
    constexpr int kPs = 16, kDs = 24;
    std::vector<uint8_t> pred(8 * kPs), want(8 * kDs), got(8 * kDs), inPlace(8 * kPs), inPlaceRef(8 * kPs);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int kind = int(i % 4);
        for (auto& p : pred) p = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
        std::fill(want.begin(), want.end(), 0x5A);
        std::fill(got.begin(), got.end(), 0x5A);
        // The same block goes through several calls, so a form that used it as scratch space would
        // falsify the later ones. The comparison at the end of the loop checks that it is
        // unchanged.
        const Block before = blocks[i];
        idctAddRef(blocks[i].v, pred.data(), kPs, want.data(), kDs);
        f.add(blocks[i].v, pred.data(), kPs, got.data(), kDs);
        c.same(vmcheck::describe() << "idct add " << i, want, got);
        inPlace = pred;
        inPlaceRef = pred;
        idctAddRef(blocks[i].v, inPlaceRef.data(), kPs, inPlaceRef.data(), kPs);
        // Prediction and destination are the same memory, so a form must not store over pixels it
        // has yet to read.
        f.add(blocks[i].v, inPlace.data(), kPs, inPlace.data(), kPs);
        c.same(vmcheck::describe() << "idct add in place " << i, inPlaceRef, inPlace);
        std::fill(want.begin(), want.end(), 0x5A);
        std::fill(got.begin(), got.end(), 0x5A);
        idctPutRef(blocks[i].v, want.data(), kDs);
        f.put(blocks[i].v, got.data(), kDs);
        c.same(vmcheck::describe() << "idct put " << i, want, got);
        c.same(vmcheck::describe() << "block kept " << i, 64, before.v, blocks[i].v, 64);
    }
    // The pair forms (AVX2) on neighbouring blocks of the set, each block with its own strides,
    // into one picture and in place in one buffer, against the portable form block by block.
    if (!avx2Usable()) return;
    constexpr int kPs2 = 16, kDs2 = 40;
    std::vector<uint8_t> pict(16 * kDs2), pictRef(pict.size()), buf(16 * kPs2), bufRef(buf.size());
    for (size_t i = 0; i + 1 < blocks.size(); i += 2) {
        // i is always even here, so i % 4 would give just 0 and 2. Halving it first reaches all
        // four kinds: i = 6 gives 3.
        const int kind = int(i / 2 % 4);
        for (auto& p : buf) p = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
        for (auto& p : pict) p = uint8_t(rng());
        pictRef = pict;
        // block 0 on the even rows (field order), block 1 in a frame quadrant of its own
        const uint8_t* pred2[2] = {buf.data(), buf.data() + 8 * kPs2 + 8};
        // Block 0 takes every second row of the left eight columns, block 1 rows 8 to 15 of the
        // right eight, so the two areas never overlap.
        const int ps2[2] = {2 * kPs2, kPs2};
        // The offsets 3 and 8 * 40 + 20 = 340 put the blocks in columns 3 to 10 and 20 to 27. They
        // are disjoint, so the order in which a pair form stores its rows does not matter.
        uint8_t* dst2[2] = {pict.data() + 3, pict.data() + 8 * kDs2 + 20};
        uint8_t* dstRef[2] = {pictRef.data() + 3, pictRef.data() + 8 * kDs2 + 20};
        const int ds2[2] = {2 * kDs2, kDs2};
        const int16_t* blk2[2] = {blocks[i].v, blocks[i + 1].v};
        for (int k = 0; k < 2; ++k) idctAddRef(blk2[k], pred2[k], ps2[k], dstRef[k], ds2[k]);
        idctAddPairAvx2(blk2, pred2, ps2, dst2, ds2);
        c.same(vmcheck::describe() << "idct add pair " << i, pictRef, pict);
        // buf has only been read so far, so this copy gives the reference the same starting pixels
        // as the in-place call.
        bufRef = buf;
        uint8_t* inPlace2[2] = {buf.data(), buf.data() + 8 * kPs2 + 8};
        uint8_t* inPlaceRef2[2] = {bufRef.data(), bufRef.data() + 8 * kPs2 + 8};
        for (int k = 0; k < 2; ++k) idctAddRef(blk2[k], inPlaceRef2[k], ps2[k], inPlaceRef2[k], ps2[k]);
        idctAddPairAvx2(blk2, inPlace2, ps2, inPlace2, ps2);
        c.same(vmcheck::describe() << "idct add pair in place " << i, bufRef, buf);
        // Brings both pictures to the same state before the put. dstRef stays valid, as assigning
        // a vector of equal size reuses its storage.
        pictRef = pict;
        for (int k = 0; k < 2; ++k) idctPutRef(blk2[k], dstRef[k], ds2[k]);
        idctPutPairAvx2(blk2, dst2, ds2);
        c.same(vmcheck::describe() << "idct put pair " << i, pictRef, pict);
    }
}

// Ties the family's name and title to videncForm, which names the class under test, and to the
// body below, which gets the check object c.
VM_KERNEL_FAMILY(Videnc, "video encoder", videncForm)
{
    sharedContractEntries(c);
    // The plain class has no SIMD algorithms of its own.
    if (!c.isReference()) simdAlgorithms(c);
    if (!c.isReference()) oneStepForms(c);
    if (!c.isReference()) interPairPaths(c);
    // The two calls from here choose their forms by what the processor can do, not by c.word(), so
    // they do the same work for every class that is not the reference.
    if (!c.isReference()) widePrediction(c);
    if (!c.isReference()) blockCoders(c);
    if (!c.isReference()) decoderReconstruction(c);
}
