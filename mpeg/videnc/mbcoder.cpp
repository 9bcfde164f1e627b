// Picture coding with motion compensation: I, P and B pictures from the
// macroblock decisions of the motion estimation, with the quantiser of the
// rate control, skipped macroblocks and the reconstruction of references.
#include "blockcoder.h"
#include "kernels.h"
#include "motion/motion.h"
#include "ratecontrol.h"
#include "videnc_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace videnc {

namespace {

// Worst case of one macroblock with every coefficient escape-coded, headers and a slice header.
uint32_t roomFor(int blocks) { return static_cast<uint32_t>(blocks) * ((64 * 28 + 24 + 7) / 8) + 128; }

// Writes one vector component as the difference from its predictor: a motion code with a sign bit,
// then rsize low bits. Both sides wrap differences modulo 32 * fval, so the caller must pass
// vectors that lie within the range of f.
template <typename Sink>
void putVectorDelta(Sink& s, int delta, int f)
{
    const int rsize = f - 1, fval = 1 << rsize;
    // For f = 2 this gives high = 31, low = -32 and range = 64. Two vectors within these bounds
    // differ by less than one range, so a single correction below is enough.
    const int high = 16 * fval - 1, low = -16 * fval, range = 32 * fval;
    if (delta > high)
        delta -= range;
    else if (delta < low)
        delta += range;
    // Zero has a code of its own with neither sign nor low bits; the magnitude arithmetic below
    // would start from -1 here.
    if (delta == 0) {
        s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
        return;
    }
    // With f = 2, a difference of 40 wraps to -24, so a = 23, the code is (23 >> 1) + 1 = 12, the
    // sign bit is 1 and the one remaining bit is 23 & 1 = 1.
    const int a = std::abs(delta) - 1;
    const int code = (a >> rsize) + 1;
    // The sign goes out as the lowest bit of the same put, hence the length of one more.
    s.put((kMotionCodeVlc[code].code << 1) | (delta < 0 ? 1u : 0u), kMotionCodeVlc[code].len + 1);
    if (rsize) s.put(static_cast<uint32_t>(a & (fval - 1)), static_cast<uint32_t>(rsize));
}

// Passes codes on and counts their bits (the macroblock header).
template <typename Sink>
struct CountingSink {
    // Held by reference: the wrapped sink must outlive this one, and finish() has to be called on
    // the wrapped sink itself.
    Sink& s;
    uint32_t bits = 0;
    void put(uint32_t code, uint32_t len)
    {
        bits += len;
        s.put(code, len);
    }
};

// The most a constant-rate picture may take: what the decoder buffer holds at its decoding
// time, less what the rest of the picture needs at the least and what the next picture
// needs beyond its own arrival when it is an I picture coded at the least.
class BufferGuard {
public:
    // Copies the rate values once, so it must be built anew for each picture. With another rate
    // mode or without a run it stays off and never reports exhaustion.
    explicit BufferGuard(const videoEncoder* e)
        : on_(e->cfg.rateMode == 0 && e->run != nullptr), start_(e->rate.endOfLast), mbs_(e->mbCount),
          least_(e->pic.pictureCodingType == 1 ? kIntraLeast : kPredictedLeast)
    {
        // With 1350 macroblocks nextIntra is 1350 * 96 + 4096 = 133696 bits. If bppInt is 100000,
        // the 33696 bits missing are held back from this picture; if the arrival covers it all,
        // the max with 0 keeps the limit from growing.
        const int64_t nextIntra = int64_t(e->mbCount) * kIntraLeast + 4096;
        limit_ = int64_t(e->rate.F) - std::max<int64_t>(0, nextIntra - int64_t(e->rate.bppInt)) -
                 8 * int64_t(e->rate.alignment) - 1024;
    }
    // Whether the bits so far and the least for macroblocks j.. (rows slice headers to come)
    // pass the limit.
    bool exhausted(uint64_t bitCount, int j, int rows) const
    {
        if (!on_) return false;
        // Macroblock j is counted among those still to come, so the call belongs before its bits
        // are written. start_ is the bit position at the end of the last picture, which makes
        // headers already written count too.
        const int64_t need = int64_t(bitCount - start_) + int64_t(mbs_ - j) * least_ + int64_t(rows) * 40;
        return need > limit_;
    }

private:
    // Bits of a macroblock coded at the least: an intra one with its DC only, a predicted one
    // without levels.
    static constexpr int64_t kIntraLeast = 96, kPredictedLeast = 40;
    bool on_;
    uint64_t start_;
    int mbs_;
    int64_t least_, limit_ = 0;
};

// State of one picture's coding. The predictors (dc, pmv), addrInc and prev mirror what a decoder
// holds at the same point of the stream, so whatever path a macroblock takes, coded or skipped, it
// must update them exactly as the decoder would.
struct McCoder {
    videoEncoder* enc;
    bsWriter* w;
    kernelTable& k;
    BlockCodeTables intraT, interT;
    const uint8_t* src[3];
    uint8_t* rec[3];
    int lp, cp, blocks, type;
    bool is420;
    // Holds in turn the samples or residual, the coefficients, the levels and the reconstructed
    // residual of the current macroblock; each stage overwrites the one before.
    alignas(16) int16_t blk[12][64];
    int16_t* list[12];
    int dc[3] = {0, 0, 0};
    // Indexed by vector (0 or 1), direction (0 forward, 1 backward) and component (0 horizontal, 1
    // vertical). Vertical entries stay in frame units even after field vectors.
    int pmv[2][2][2]{};
    // Distance from the last coded macroblock: 1 after a coded one, plus one for each skipped
    // since.
    int addrInc = 1;
    // The quantiser of column 1 in the latest row, used to soften column 0 of the next row. The
    // start value of 128 keeps the first row from being averaged with it.
    int S = 128;
    const mb_info* prev = nullptr;
    bool scaledDct = false;
    // Two blocks at once, when the processor and the table allow; then raster holds the non-zero
    // positions of the macroblock's levels (masksValid). The intra pair form also reconstructs
    // (intraDone), and forms the blocks only once the quantiser is known.
    const interPairForms* pairs = nullptr;
    IntraBlockPairFn intraPair = nullptr;
    // The block coder on a direct sink: the BMI2 build where the processor allows, unless a
    // feature word is forced.
    void (*directBlocks)(DirectSink&, const int16_t (*)[64], const uint64_t*, int, int, bool, const BlockCodeTables&,
                         int*) = !std::getenv("VM_CPU_FEATURES") && bmi2Usable() ? codeMacroblockBlocksBmi2
                                                                                 : codeMacroblockBlocks<DirectSink>;
    uint64_t raster[12];
    bool masksValid = false, intraDone = false;
    // Block b's area by field DCT: plane, offset from the plane's macroblock origin, stride in the
    // picture; offset and stride in the prediction.
    struct Place {
        // The first index is 1 for field DCT. Offsets are taken at (0, 0), so the macroblock
        // origin of the plane has to be added before use.
        int plane, off, stride, poff, pstride;
    } places[2][12];

    // Takes planes, pitches, tables and picture values from the encoder once, so the encoder has
    // to be set up for this picture before the coder is built.
    explicit McCoder(videoEncoder* e) : enc(e), w(e->writer), k(e->k)
    {
        const videoPictureValues& p = e->pic;
        const bool b15 = e->mpeg2 && p.intraVlcFormat;
        selectScan(intraT, p.alternateScan);
        intraT.runLevel = b15 ? kRunLevelOne : kRunLevelZero;
        intraT.maxLevel = b15 ? kRunLevelMaxOne : kRunLevelMaxZero;
        intraT.eob = b15 ? kEobOne : kEobZero;
        intraT.mpeg2 = e->mpeg2;
        // Non-intra blocks share the scan and the MPEG-2 flag but keep table zero: intraVlcFormat
        // selects table one for intra blocks alone.
        interT = intraT;
        interT.runLevel = kRunLevelZero;
        interT.maxLevel = kRunLevelMaxZero;
        interT.eob = kEobZero;
        scaledDct = k.kForwardDct != fdctPlain;
        // Called last for both tables, when the fields chosen above are final.
        finishTables(intraT);
        finishTables(interT);
        for (int i = 0; i < 3; ++i) {
            src[i] = e->codeSrc[i];
            rec[i] = e->codeRec[i];
        }
        lp = e->lumaPitch;
        cp = e->chromaPitch;
        blocks = e->blocksPerMb;
        is420 = e->cfg.s.chroma_format == 1;
        type = p.pictureCodingType;
        for (int i = 0; i < 12; ++i) list[i] = blk[i];
        // Without the SIMD quantiser tables both pointers stay null, and the block-by-block
        // kernels do the work.
        pairs = e->simdQuant ? interPairFormsOf(k, e->mpeg2) : nullptr;
        intraPair = e->simdQuant ? intraBlockPairFormOf(k, e->mpeg2) : nullptr;
        for (int f = 0; f < 2; ++f)
            for (int b = 0; b < blocks; ++b) {
                Place& a = places[f][b];
                area(b, 0, 0, f != 0, &a.plane, &a.off, &a.stride, &a.poff, &a.pstride);
            }
    }

    // The planes' macroblock origins at (x, y).
    void origins(int x, int y, int org[3]) const
    {
        // Chroma is halved horizontally in either format and vertically in 4:2:0 alone, so
        // macroblock (16, 16) starts at chroma row 8 in 4:2:0 and row 16 otherwise.
        org[0] = y * lp + x;
        org[1] = org[2] = (is420 ? y >> 1 : y) * cp + (x >> 1);
    }

    // Block b: plane, offset, stride in the picture; offset and stride in the prediction.
    void area(int b, int x, int y, bool field, int* plane, int* off, int* stride, int* poff, int* pstride) const
    {
        if (b < 4) {
            *plane = 0;
            const int bx = x + (b & 1) * 8;
            *off = field ? (y + (b >> 1)) * lp + bx : (y + (b >> 1) * 8) * lp + bx;
            *stride = field ? 2 * lp : lp;
            *poff = field ? (b >> 1) * 16 + (b & 1) * 8 : (b >> 1) * 128 + (b & 1) * 8;
            *pstride = field ? 32 : 16;
            return;
        }
        *plane = (b & 1) ? 2 : 1;
        // The prediction is packed: 256 bytes of luma at pitch 16, then the two chroma planes at
        // pitch 8. A chroma plane takes 64 bytes in 4:2:0 and 128 otherwise, which puts the second
        // at 320 or 384.
        const int base = *plane == 1 ? 256 : (blocks == 6 ? 320 : 384);
        const int cx = x >> 1;
        if (is420) {
            *off = (y >> 1) * cp + cx;
            *stride = cp;
            *poff = base;
            *pstride = 8;
        } else {
            // Blocks 6 and 7 are the lower chroma halves in frame DCT and the second field's lines
            // in field DCT.
            const int lower = b >= 6;
            *off = field ? (y + lower) * cp + cx : (y + 8 * lower) * cp + cx;
            *stride = field ? 2 * cp : cp;
            *poff = base + (field ? lower * 8 : lower * 64);
            *pstride = field ? 16 : 8;
        }
    }

    // Leaves the forward-transformed blocks in blk, except for intra macroblocks with a pair form,
    // where blk is not touched until intraLevels. Code that reads coefficients before
    // quantisation, such as dcOf, must therefore keep to the other cases.
    void formBlocks(const mb_info* mb, const uint8_t* pred, int x, int y, bool intra)
    {
        const bool field = mb->dctType == 1;
        if (intra && intraPair) return; // formed with the levels
        if (!intra && pairs) {
            // pairs (0, 1), (2, 3), (4, 5), (6, 7): each of one stride in the picture and the prediction
            int org[3];
            origins(x, y, org);
            const Place* pl = places[field];
            for (int b = 0; b < blocks; b += 2) {
                const Place &a = pl[b], &c = pl[b + 1];
                const uint8_t* pp[2] = {pred + a.poff, pred + c.poff};
                const uint8_t* cur[2] = {src[a.plane] + org[a.plane] + a.off, src[c.plane] + org[c.plane] + c.off};
                int16_t* out[2] = {blk[b], blk[b + 1]};
                pairs->residual(pp, a.pstride, cur, a.stride, out);
            }
            return;
        }
        for (int b = 0; b < blocks; ++b) {
            int plane, off, stride, poff, pstride;
            area(b, x, y, field, &plane, &off, &stride, &poff, &pstride);
            if (intra)
                k.kSubIntra(src[plane] + off, stride, blk[b]);
            else
                k.kSubPrediction(pred + poff, pstride, src[plane] + off, stride, blk[b]);
        }
        // Needed on this path alone; the residual pair form above returns with its blocks already
        // transformed.
        for (int b = 0; b < blocks; ++b) k.kForwardDct(blk[b]);
    }

    // The levels of an intra macroblock in one pass with its reconstruction (when wanted).
    void intraLevels(const mb_info* mb, int x, int y, int q)
    {
        const int row = simdQuantRow(q, enc->pic.qScaleType != 0);
        const intraBlockArgs a{enc->simdQuant->intraMul[row], enc->simdQuant->intraRound[row], enc->intraMatrix, q,
                               enc->intraDcPrecision};
        int org[3];
        origins(x, y, org);
        const Place* pl = places[mb->dctType == 1];
        for (int b = 0; b < blocks; b += 2) {
            const Place &p0 = pl[b], &p1 = pl[b + 1];
            const int off[2] = {org[p0.plane] + p0.off, org[p1.plane] + p1.off};
            const uint8_t* pix[2] = {src[p0.plane] + off[0], src[p1.plane] + off[1]};
            // A null target tells the pair form that no reconstruction is wanted; intraDone is
            // then left false as well.
            uint8_t* to[2] = {enc->reconstruct ? rec[p0.plane] + off[0] : nullptr,
                              enc->reconstruct ? rec[p1.plane] + off[1] : nullptr};
            int16_t* lv[2] = {blk[b], blk[b + 1]};
            // The two masks land in raster[b] and raster[b + 1]. The last pair has no block after
            // it, so null is passed in place of the following block.
            intraPair(pix, to, p0.stride, lv, a, b + 2 < blocks ? blk[b + 2] : nullptr, raster + b);
        }
        masksValid = true;
        intraDone = enc->reconstruct;
    }

    // Rebuilds the macroblock as a decoder would, from the levels in blk, which it may overwrite.
    // It therefore has to run after writeMacroblock has read them.
    void reconstruct(const mb_info* mb, const uint8_t* pred, int x, int y, int q, bool intra, int cbp)
    {
        const bool field = mb->dctType == 1;
        if (intra && intraDone) return;
        if (!intra && pairs) {
            // (the 4:2:0 chroma areas are the same in field and frame DCT)
            int org[3];
            origins(x, y, org);
            const Place* pl = places[field];
            for (int b = 0; b < blocks; b += 2) {
                // Block 0 is the highest bit of cbp, while coded has the first block of the pair
                // in bit 0. With 6 blocks and cbp = 16 (block 1 alone), the pair at b = 0 gets
                // coded = 2.
                const int coded = ((cbp >> (blocks - 1 - b)) & 1) | (((cbp >> (blocks - 2 - b)) & 1) << 1);
                const Place &a = pl[b], &c = pl[b + 1];
                int16_t* levels[2] = {blk[b], blk[b + 1]};
                const uint8_t* pp[2] = {pred + a.poff, pred + c.poff};
                uint8_t* to[2] = {rec[a.plane] + org[a.plane] + a.off, rec[c.plane] + org[c.plane] + c.off};
                pairs->reconstruct(levels, coded, raster + b, enc->nonIntraMatrix, q, pp, a.pstride, to, a.stride);
            }
            return;
        }
        if (intra)
            k.kDequantIntra(list, blocks, enc->intraDcPrecision, enc->intraMatrix, q);
        else
            k.kDequantNonIntra(list, blocks, enc->nonIntraMatrix, q);
        for (int b = 0; b < blocks; ++b) {
            // A block without its cbp bit is cleared rather than transformed, so adding it to the
            // prediction gives the plain prediction.
            const bool coded = intra || (cbp & (1 << (blocks - 1 - b)));
            if (coded)
                k.kIdct(blk[b]);
            else
                std::memset(blk[b], 0, sizeof blk[b]);
            int plane, off, stride, poff, pstride;
            area(b, x, y, field && (b < 4 || !is420), &plane, &off, &stride, &poff, &pstride);
            if (intra)
                k.kPutIntra(rec[plane] + off, stride, blk[b]);
            else
                k.kAddPrediction(pred + poff, pstride, rec[plane] + off, stride, blk[b]);
        }
    }

    // Brings the next macroblock's prediction and source rows towards the core while this one
    // is coded: the motion search ran over the whole picture before, so both come in cold.
    // (Inlined early: a call that only prefetches would be dropped as free of effects.)
    [[gnu::always_inline]] void prefetchMacroblock(int j) const
    {
        // The caller passes j + 1, which is past the end at the last macroblock of the picture.
        if (j >= enc->mbCount) return;
        // Predictions are stored macroblock after macroblock at 64 bytes per block: 384 bytes each
        // in 4:2:0, 512 with 8 blocks.
        const uint8_t* pred = enc->me.predStore + size_t(j) * size_t(blocks) * 64;
        for (int i = 0; i < blocks; ++i) __builtin_prefetch(pred + 64 * i, 0, 3);
        const int x = 16 * (j % enc->mbCols), y = 16 * (j / enc->mbCols);
        const uint8_t* Y = src[0] + size_t(y) * size_t(lp) + size_t(x);
        for (int r = 0; r < 16; ++r) __builtin_prefetch(Y + size_t(r) * size_t(lp), 0, 3);
        const int rows = is420 ? 8 : 16;
        const size_t c = size_t(is420 ? y >> 1 : y) * size_t(cp) + size_t(x >> 1);
        for (int r = 0; r < rows; ++r) {
            __builtin_prefetch(src[1] + c + size_t(r) * size_t(cp), 0, 3);
            __builtin_prefetch(src[2] + c + size_t(r) * size_t(cp), 0, 3);
        }
        if (!enc->reconstruct) return;
        // the reconstruction's rows, for writing
        const uint8_t* R = rec[0] + size_t(y) * size_t(lp) + size_t(x);
        for (int r = 0; r < 16; ++r) __builtin_prefetch(R + size_t(r) * size_t(lp), 1, 3);
        for (int r = 0; r < rows; ++r) {
            __builtin_prefetch(rec[1] + c + size_t(r) * size_t(cp), 1, 3);
            __builtin_prefetch(rec[2] + c + size_t(r) * size_t(cp), 1, 3);
        }
    }

    template <typename Sink>
    void writeVectors(Sink& s, const mb_info* mb, int d)
    {
        const int fh = enc->pic.fcode[d][0], fv = enc->pic.fcode[d][1];
        // Field prediction in a frame picture: two vectors, each preceded by the choice of its
        // reference field.
        if (mb->motionType == 1) {
            for (int r = 0; r < 2; ++r) {
                s.put(mb->fieldSelect[r][d], 1);
                putVectorDelta(s, mb->mv[r][d][0] - pmv[r][d][0], fh);
                // Field vectors count field lines, so vector and predictor are halved before the
                // difference, and the predictor is stored doubled. A vertical 7 is sent as 3 and
                // leaves a predictor of 6, as in the decoder.
                putVectorDelta(s, (mb->mv[r][d][1] >> 1) - (pmv[r][d][1] >> 1), fv);
                pmv[r][d][0] = mb->mv[r][d][0];
                pmv[r][d][1] = 2 * (mb->mv[r][d][1] >> 1);
            }
        } else {
            putVectorDelta(s, mb->mv[0][d][0] - pmv[0][d][0], fh);
            putVectorDelta(s, mb->mv[0][d][1] - pmv[0][d][1], fv);
            // A single vector sets both predictors, so that a later field-predicted macroblock
            // starts from it for either field.
            pmv[0][d][0] = pmv[1][d][0] = mb->mv[0][d][0];
            pmv[0][d][1] = pmv[1][d][1] = mb->mv[0][d][1];
        }
    }

    // Writes the header in the order the syntax fixes: address increment, type, motion type, DCT
    // type, quantiser, vectors, pattern, then the blocks. The bits of t decide which parts appear:
    // 1 intra, 2 pattern, 4 backward, 8 forward, 16 quantiser. The vector predictors advance here,
    // while addrInc is left to the caller.
    template <typename Sink>
    void writeMacroblock(Sink& out, const mb_info* mb, int t, int q, int cbp)
    {
        const videoPictureValues& p = enc->pic;
        CountingSink<Sink> s{out};
        putAddressIncrement(s, addrInc);
        const Vlc& v = type == 1 ? kMbTypeIVlc[t & 31] : type == 2 ? kMbTypePVlc[t & 31] : kMbTypeBVlc[t & 31];
        s.put(v.code, v.len);
        if (enc->mpeg2 && (t & 12) && !p.framePredFrameDct) s.put(mb->motionType, 2);
        // The DCT type is sent when there are coefficients to apply it to: for intra, or for a
        // pattern that is not empty.
        if (enc->mpeg2 && p.pictureStructure == 3 && !p.framePredFrameDct && ((t & 1) || cbp))
            s.put(mb->dctType == 1 ? 1 : 0, 1);
        if (t & 16) s.put(static_cast<uint32_t>(quantCode(q, p.qScaleType)), 5);
        if (t & 8) writeVectors(s, mb, 0);
        if (t & 4) writeVectors(s, mb, 1);
        if (t & 2) {
            const int extra = blocks - 6;
            // The table covers six blocks. With 8 blocks the upper six bits use it and the last
            // two follow as they are: cbp = 129 sends the code for 32 and then the bits 01.
            const Vlc& c = kCbpVlc[(cbp >> extra) & 63];
            s.put(c.code, c.len);
            if (extra) s.put(static_cast<uint32_t>(cbp & ((1 << extra) - 1)), static_cast<uint32_t>(extra));
        }
        // The header bits only; the coefficients are not overhead.
        enc->headerBits += s.bits;
        enc->rate.headerBits += s.bits;
        const bool intra = t & 1;
        if (intra || cbp) {
            // Paths without pair forms, and levels cut by the buffer guard, have no masks that
            // match blk, so they are made here from the levels.
            if (!masksValid)
                for (int b = 0; b < blocks; ++b) raster[b] = nonZeroRasterMask(blk[b]);
            if constexpr (std::is_same_v<Sink, DirectSink>)
                directBlocks(out, blk, raster, blocks, cbp, intra, intra ? intraT : interT, dc);
            else
                codeMacroblockBlocks(out, blk, raster, blocks, cbp, intra, intra ? intraT : interT, dc);
        }
        out.finish();
    }

    // |DC| of a transformed block on the scale of the exact transform (the SIMD forward
    // transforms leave a gain of 16 in it, which only their quantisers expect).
    int dcOf(int b) const
    {
        const int v = std::abs(blk[b][0]);
        return scaledDct ? (v + 8) >> 4 : v;
    }

    // A skipped macroblock in a B picture makes the decoder repeat the previous prediction, so
    // directions and vectors must equal those before it, with frame motion in both. The previous
    // one may not be intra, and after a slice header there is none. The empty pattern and the row
    // edges are for the caller to check.
    bool skippableB(const mb_info* mb) const
    {
        if (!prev || mb->motionType != 2 || prev->motionType != 2 || (prev->type & 1) ||
            (prev->type & 12) != (mb->type & 12))
            return false;
        // Directions not in use are left out of the comparison; their vectors are never sent.
        for (int d = 0; d < 2; ++d)
            if ((mb->type & (d ? 4 : 8)) && (mb->mv[0][d][0] != pmv[0][d][0] || mb->mv[0][d][1] != pmv[0][d][1]))
                return false;
        return true;
    }

    // Codes the macroblocks in raster order. For each one the blocks are formed, the quantiser is
    // settled, a slice header may follow, and then come levels, the skip decision, writing and
    // reconstruction. Returns 0 when the output fails, otherwise 1.
    int run(mb_info* info)
    {
        videoPictureValues& p = enc->pic;
        const bool perMbSlices = enc->cfg.s.video_type >= 20 && enc->cfg.s.video_type <= 23;
        const uint32_t room = roomFor(blocks);
        const int refresh = (enc->cfg.s.motion_search_mode & 0x1E) > 2;
        rcPictureStart(enc);
        S = 128;
        const BufferGuard guard(enc);
        for (int row = 0; row < enc->mbRows; ++row) {
            for (int col = 0; col < enc->mbCols; ++col) {
                const int x = 16 * col, y = 16 * row, j = row * enc->mbCols + col;
                mb_info* mb = info + j;
                const uint8_t* pred = enc->me.predStore + size_t(j) * size_t(blocks) * 64;
                prefetchMacroblock(j + 1);
                if (type == 1) mb->type = 1;
                bool intra = (mb->type & 1) != 0;
                formBlocks(mb, pred, x, y, intra);
                if (!intra && refresh) {
                    int D = dcOf(0) + dcOf(1) + dcOf(2) + dcOf(3);
                    D = std::max({D, 8 * dcOf(4), 6 * dcOf(5)});
                    const uint32_t d = uint32_t(D >> 3);
                    // Turns a predicted macroblock intra when its mean error stands out against
                    // its measure and activity. With D = 1200, d = 150 and d * d = 22500: a sum of
                    // 1000 gives 21384 and switches, a sum of 1300 gives 22884 and does not. The
                    // constant means that d up to 128 never switches.
                    if (d * d > 5u * (mb->minMeasure + uint32_t(mb->activity)) + 16384u) {
                        // Clears both prediction directions and sets intra. The vectors go as
                        // well, so that nothing of the dropped prediction remains in the record.
                        mb->type = uint8_t((mb->type & 0xF3) | 1);
                        std::memset(mb->mv, 0, sizeof mb->mv);
                        std::memset(mb->fieldSelect, 0, sizeof mb->fieldSelect);
                        intra = true;
                        // blk still holds the residual, so the blocks are formed again from the
                        // source, or left to intraLevels.
                        formBlocks(mb, pred, x, y, true);
                    }
                }
                // Flushing before the macroblock leaves room for its worst case, which lets the
                // direct sink below write without checks. If the area is no larger than that worst
                // case, the checked sink takes over.
                if (w->error || (room < w->areaSize && bsFlushToSink(w, room) != 0)) {
                    enc->rc.err_printf("V007:Unable to write picture data to the output file");
                    return 0;
                }
                int q = rcMacroblockQuant(enc, j, mb);
                // With flag 2 the value already in mb->quant is a lower bound for the rate
                // control's choice.
                if ((mb->flags & 2) && q < mb->quant) q = mb->quant;
                // A coarser quantiser at the left edge moves half way to that of column 1 in the
                // row above: S = 10 and q = 20 give 15. The mean is then normalised, since not
                // each value can be expressed in the scale in use.
                if (col == 0 && S < q) q = normaliseQuant((q + S) >> 1, p.qScaleType);
                // The right edge is softened likewise, against the quantiser last signalled in the
                // stream.
                if (col == enc->mbCols - 1 && enc->lastQuant < q)
                    q = normaliseQuant((enc->lastQuant + q) >> 1, p.qScaleType);
                mb->quant = int16_t(q);
                enc->rate.prevQuant = q;
                // MPEG-2 starts a slice on each row, MPEG-1 one for the whole picture, and video
                // types 20 to 23 one per macroblock.
                const bool slice = perMbSlices || (enc->mpeg2 ? col == 0 : (row == 0 && col == 0));
                if (slice) {
                    writeSliceHeader(enc, row, q);
                    // The header names the row, so the first address increment counts from its
                    // left edge: a slice starting at column 3 sends 4. The predictors are reset
                    // because a decoder resets them here too.
                    addrInc = col + 1;
                    dc[0] = dc[1] = dc[2] = 0;
                    std::memset(pmv, 0, sizeof pmv);
                    prev = nullptr;
                }
                if (col == 1) S = q;
                // The flags describe the previous macroblock until now; left set, they would pair
                // old masks with new levels.
                masksValid = intraDone = false;
                int cbp = 0;
                if (intra && intraPair) {
                    intraLevels(mb, x, y, q);
                } else if (!intra && pairs) {
                    masksValid = true;
                    cbp = pairs->quant(list, blocks, enc->simdQuant->nonIntraMul[simdQuantRow(q, p.qScaleType != 0)],
                                       raster);
                } else {
                    cbp = k.kQuantIntra(enc, list, intra ? 1 : 0, q);
                }
                // Checked after quantising and after any slice header, so that the header's bits
                // are in bitCount, but before the type is derived from the pattern.
                if (guard.exhausted(w->bitCount, j, enc->mbRows - row)) {
                    // The decoder buffer holds no more than the least this macroblock and
                    // the rest can be coded with: intra blocks keep their DC, others no levels.
                    for (int b = 0; b < blocks; ++b)
                        std::memset(intra ? blk[b] + 1 : blk[b], 0, intra ? 63 * sizeof(int16_t) : sizeof blk[b]);
                    cbp = 0;
                    masksValid = intraDone = false; // reconstructed from the cut levels
                }
                enc->pictureQuantSum += uint64_t(q);
                // Bits 2 and 16 are derived afresh below, from the final levels and quantiser.
                int t = mb->type & 0xED; // keep 1, 4, 8
                int pattern;
                if (intra) {
                    t = 1;
                    if (enc->lastQuant != q) {
                        t |= 16;
                        enc->lastQuant = q;
                    }
                    // Intra macroblocks carry all their blocks, so the pattern is full: 63 for 6
                    // blocks, 255 for 8.
                    pattern = (1 << blocks) - 1;
                } else {
                    pattern = cbp;
                    if (pattern) {
                        t |= 2;
                        // The quantiser is signalled only along with coefficients. lastQuant stays
                        // as it is for an empty macroblock, so a change is sent with the next one
                        // that has levels.
                        if (enc->lastQuant != q) {
                            t |= 16;
                            enc->lastQuant = q;
                        }
                    }
                }
                mb->cbp = uint16_t(pattern);
                // The first and last macroblock of a slice must be coded. Where each macroblock
                // has its own slice, none can be skipped.
                const bool edge = col == 0 || col == enc->mbCols - 1 || slice;
                bool skip = false;
                if (!edge && !intra && pattern == 0) {
                    // In a P picture a skip means zero motion and no residual, so the forward bit
                    // must be clear.
                    if (type == 2 && !(t & 8))
                        skip = true;
                    else if (type == 3 && skippableB(mb))
                        skip = true;
                }
                if (skip) {
                    mb->flags |= 1;
                    ++addrInc;
                    // A skip in a P picture resets the vector predictors; in a B picture they
                    // stay, and the next skippableB compares against them.
                    if (type == 2) {
                        dc[0] = dc[1] = dc[2] = 0;
                        std::memset(pmv, 0, sizeof pmv);
                    } else {
                        dc[0] = dc[1] = dc[2] = 0;
                    }
                } else {
                    mb->flags &= uint8_t(~1);
                    // P pictures have no type for a macroblock with neither vector nor pattern.
                    // One that may not be skipped is therefore sent as forward predicted, with its
                    // vector.
                    if (type == 2 && !intra && pattern == 0) t |= 8;
                    if (room < w->areaSize) {
                        DirectSink s(w);
                        writeMacroblock(s, mb, t, q, pattern);
                    } else {
                        CheckedSink s(w);
                        writeMacroblock(s, mb, t, q, pattern);
                    }
                    addrInc = 1;
                    // Intra macroblocks reset the vector predictors, and predicted ones the DC
                    // predictors. A P macroblock without a vector resets the vectors too; t
                    // already includes the forward bit that may have been added above.
                    if (intra) {
                        std::memset(pmv, 0, sizeof pmv);
                    } else {
                        dc[0] = dc[1] = dc[2] = 0;
                        if (type == 2 && !(t & 8)) std::memset(pmv, 0, sizeof pmv);
                    }
                }
                // Stores the type as coded, which skippableB reads through prev for the next
                // macroblock.
                mb->type = uint8_t(t);
                prev = mb;
                // Skipped macroblocks come here too: their pattern of 0 yields the plain
                // prediction.
                if (enc->reconstruct) reconstruct(mb, pred, x, y, q, intra, pattern);
            }
            if (std::atomic<int>* rows = enc->reconstructedRows) {
                // Publishes the number of finished rows. The release order makes the row's samples
                // visible to a thread that reads the count with acquire, so the store must stay
                // after the row's last reconstruct.
                rows->store(row + 1, std::memory_order_release);
                rows->notify_all();
            }
        }
        // Fills the last byte with zero bits; 8 free bits mean that the stream is already on a
        // byte boundary.
        if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
        return 1;
    }

    // A B picture that repeats a reference: the zero-motion decisions without residual,
    // quantiser value 8, the edge macroblocks of each row coded, the others skipped where
    // the skip rules allow.
    int runCopy(mb_info* info)
    {
        const int q = 8;
        rcPictureStart(enc);
        for (int row = 0; row < enc->mbRows; ++row) {
            for (int col = 0; col < enc->mbCols; ++col) {
                mb_info* mb = info + row * enc->mbCols + col;
                // Macroblocks without levels need far less than roomFor, so 256 bytes are kept
                // free, and the writes go through the checked sink.
                if (w->error || (256 < w->areaSize && bsFlushToSink(w, 256) != 0)) {
                    enc->rc.err_printf("V009:Unable to write skipped picture data to the output file");
                    return 0;
                }
                if (col == 0 && (enc->mpeg2 || row == 0)) {
                    writeSliceHeader(enc, row, q);
                    addrInc = col + 1;
                    dc[0] = dc[1] = dc[2] = 0;
                    std::memset(pmv, 0, sizeof pmv);
                    prev = nullptr;
                }
                mb->cbp = 0;
                mb->quant = int16_t(q);
                // Drops the pattern and quantiser bits, since neither levels nor a quantiser
                // change are sent here.
                const int t = mb->type & 0x0D;
                const bool edge = col == 0 || col == enc->mbCols - 1;
                if (!edge && !(t & 1) && skippableB(mb)) {
                    mb->flags |= 1;
                    ++addrInc;
                    dc[0] = dc[1] = dc[2] = 0;
                } else {
                    mb->flags &= uint8_t(~1);
                    CheckedSink s(w);
                    writeMacroblock(s, mb, t, q, 0);
                    addrInc = 1;
                    if (t & 1)
                        std::memset(pmv, 0, sizeof pmv);
                    else
                        dc[0] = dc[1] = dc[2] = 0;
                }
                mb->type = uint8_t(t);
                prev = mb;
                // What a decoder shows: the prediction, no residual.
                if (enc->reconstruct)
                    reconstruct(mb, enc->me.predStore + size_t(row * enc->mbCols + col) * size_t(blocks) * 64,
                                16 * col, 16 * row, q, false, 0);
            }
        }
        if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
        return 1;
    }
};

} // namespace

bool bmi2Usable() { return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"); }

// Returns 0 if the picture header or a macroblock cannot be written, otherwise 1. The caller must
// have the decisions in info and the predictions in predStore ready.
int videoCodeCopyPicture(videoEncoder* enc, mb_info* info)
{
    if (!startPicture(enc, "V008:Unable to write a skipped picture header to the output file")) return 0;
    McCoder coder(enc);
    const int ok = coder.runCopy(info);
    simdEnd();
    return ok;
}

// Writes the header, then any user data, then the macroblocks. User data has to come before the
// first slice, so both blocks below must precede run(). Returns 0 on a failed write, 1 otherwise.
int videoCodePictureMc(videoEncoder* enc, mb_info* info, const uint8_t* userData, uint32_t userLength)
{
    if (!startPicture(enc, "V006:Unable to write a picture header to the output file")) return 0;
    if (enc->pic.pictureCodingType == 1 && enc->cfg.s.video_type == 3) {
        static const uint8_t kScanBlock[14] = {0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80,
                                               0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};
        writeUserData(enc, kScanBlock, sizeof kScanBlock);
        enc->headerFlags |= 4;
    }
    // Both a pointer and a length are needed; with either missing, no user data is written and the
    // flag stays unset.
    if (userData && userLength) {
        writeUserData(enc, userData, userLength);
        enc->headerFlags |= 16;
    }
    McCoder coder(enc);
    const int ok = coder.run(info);
    // Runs on failure as well, since the kernels may have been used before the error.
    simdEnd();
    return ok;
}

} // namespace videnc
