// Picture, slice and macroblock coding of intra pictures.
#include "blockcoder.h"
#include "videnc_internal.h"

#include <algorithm>
#include <cstring>

namespace videnc {

namespace {

// Codes an intra picture into the encoder's bit writer, macroblock by macroblock. videoCodePicture
// writes the picture header and user data, then a PictureCoder takes over, and its run loop picks
// field or frame DCT, settles the quantiser, forms the levels, writes them and, when a reference
// is wanted, reconstructs. The levels come either from separate subtract, transform and quantise
// kernels or from a one-pass block form that reconstructs as it goes. DC predictors, the address
// increment and the last quantiser carry over between macroblocks, so they must be coded in raster
// order.
constexpr uint8_t kSuperVcdScanBlock[14] = {0x10, 0x0E, 0x00, 0x80, 0x80, 0x00, 0x80,
                                            0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};

// Worst case of one macroblock: every coefficient of every block escape-coded
// (28 bits in MPEG-1), DC and end of block, plus header and a slice header.
uint32_t macroblockReservation(int blocks)
{
    // A block comes to 63 * 28 + 24 = 1788 bits, or 224 bytes; six blocks plus the 64 spare bytes
    // reserve 1408 bytes.
    const uint32_t blockBits = 63 * 28 + 9 + 11 + 4;
    return static_cast<uint32_t>(blocks) * ((blockBits + 7) / 8) + 64;
}

// Non-linear quantiser_scale_code of a quantiser value (1..112).
int nonLinearCode(int v)
{
    static const struct {
        int upTo, code;
    } k[] = {{9, 8},   {11, 9},  {13, 10}, {15, 11}, {17, 12}, {19, 13},  {21, 14},  {23, 15},
             {26, 16}, {29, 17}, {33, 18}, {37, 19}, {41, 20}, {45, 21},  {49, 22},  {53, 23},
             {60, 24}, {67, 25}, {75, 26}, {83, 27}, {90, 28}, {100, 29}, {107, 30}, {112, 31}};
    // Values up to 7 are their own code, with 0 raised to 1 because code 0 is not usable. Above
    // that the first row whose upTo reaches v wins: 30 passes 29, stops at 33 and gives 18.
    if (v <= 7) return std::max(v, 1);
    for (auto e : k)
        if (v <= e.upTo) return e.code;
    return 31;
}

// x and y are in luma samples, col and row in macroblocks.
struct Mb {
    int x, y, col, row;
    bool fieldDct;
};

} // namespace

int quantCode(int v, int qScaleType) { return qScaleType ? nonLinearCode(v) : std::clamp(v >> 1, 1, 31); }

// Rounds a wanted quantiser to one that a 5-bit code can state, so that the encoder quantises with
// the value the decoder will use. On the linear scale 7 becomes 6, which quantCode writes as 3.
int normaliseQuant(int v, int qScaleType)
{
    if (qScaleType) return kNonLinearScale[nonLinearCode(v)];
    return std::clamp(v & ~1, 2, 62);
}

namespace {

// Lives for one picture and borrows the encoder, its writer and its kernel table, which must
// outlive it. The block arrays have room for twelve blocks; formLevels and formBlocks fill six for
// 4:2:0 and eight otherwise.
struct PictureCoder {
    videoEncoder* enc;
    bsWriter* w;
    kernelTable& k;
    BlockCodeTables intraTables;
    const uint8_t* planes[3];
    int lp, cp;
    int blocks;
    bool is420;
    alignas(16) int16_t blk[12][64];
    int16_t* list[12];
    // The one-pass block form, when the table holds the SSE2 class's forms; then raster holds
    // each block's non-zero positions.
    IntraBlockFn oneStep;
    IntraBlockPairFn pairStep; // two blocks of one stride at once, when the processor allows
    uint64_t raster[12];
    int dcPred[3] = {0, 0, 0};
    int addrInc = 1;
    // Starts above the largest quantiser, 112, so the first row's left edge is not averaged with a
    // value that was never used.
    int S = 128;
    uint32_t reservation;

    // Reads the picture's settings and source planes once, so enc->pic, codeSrc and the writer
    // must be final before construction.
    explicit PictureCoder(videoEncoder* e) : enc(e), w(e->writer), k(e->k)
    {
        const videoPictureValues& p = e->pic;
        const bool mpeg2 = e->mpeg2;
        // MPEG-1 has a single intra run-level table, so the format flag counts only for MPEG-2.
        const bool b15 = mpeg2 && p.intraVlcFormat;
        selectScan(intraTables, p.alternateScan);
        intraTables.runLevel = b15 ? kRunLevelOne : kRunLevelZero;
        intraTables.maxLevel = b15 ? kRunLevelMaxOne : kRunLevelMaxZero;
        intraTables.eob = b15 ? kEobOne : kEobZero;
        intraTables.mpeg2 = mpeg2;
        finishTables(intraTables);
        for (int i = 0; i < 3; ++i) planes[i] = e->codeSrc[i];
        lp = e->lumaPitch;
        cp = e->chromaPitch;
        blocks = e->blocksPerMb;
        is420 = e->cfg.s.chroma_format == 1;
        for (int i = 0; i < 12; ++i) list[i] = blk[i];
        reservation = macroblockReservation(blocks) + 16;
        oneStep = e->simdQuant ? intraBlockFormOf(k, mpeg2) : nullptr;
        // The pair form is looked up only beside the single form, so a set pairStep implies a set
        // oneStep. run relies on that when it tests oneStep alone.
        pairStep = oneStep ? intraBlockPairFormOf(k, mpeg2) : nullptr;
    }

    // Levels of every block, and with the reconstruct flag the reconstruction, in one pass a
    // block; field DCT blocks are read and put field by field.
    void formLevels(const Mb& m, int q)
    {
        const int row = simdQuantRow(q, enc->pic.qScaleType != 0);
        const intraBlockArgs a{enc->simdQuant->intraMul[row], enc->simdQuant->intraRound[row], enc->intraMatrix, q,
                               enc->intraDcPrecision};
        const bool rec = enc->reconstruct;
        int off[12], stride[12];
        const int y0 = m.y * lp + m.x;
        // In field DCT the lower blocks start one line down and step over two lines, so blocks 0
        // and 1 take the even lines and 2 and 3 the odd ones. With a pitch of 720, block 2 starts
        // 720 bytes in at stride 1440 instead of 5760 bytes in at stride 720.
        const int lower = m.fieldDct ? lp : 8 * lp;
        for (int b = 0; b < 4; ++b) {
            off[b] = y0 + (b & 1) * 8 + (b >> 1) * lower;
            stride[b] = m.fieldDct ? 2 * lp : lp;
        }
        const int cx = m.x >> 1;
        // 4:2:0 has one chroma block per component, which stays in frame order even when the luma
        // uses field DCT.
        if (is420) {
            off[4] = off[5] = (m.y >> 1) * cp + cx;
            stride[4] = stride[5] = cp;
        } else {
            const int c0 = m.y * cp + cx;
            off[4] = off[5] = c0;
            off[6] = off[7] = c0 + (m.fieldDct ? cp : 8 * cp);
            for (int b = 4; b < 8; ++b) stride[b] = m.fieldDct ? 2 * cp : cp;
        }
        if (pairStep) {
            // pairs (0, 1), (2, 3), (4, 5), (6, 7): luma, or Cb and Cr beside each other
            for (int b = 0; b < blocks; b += 2) {
                // Luma pairs sit side by side in one plane. Chroma pairs take the same offset in
                // the Cb and Cr planes, which is why even block numbers are Cb and odd ones Cr.
                const int p0 = b < 4 ? 0 : 1, p1 = b < 4 ? 0 : 2;
                const uint8_t* pix[2] = {planes[p0] + off[b], planes[p1] + off[b + 1]};
                uint8_t* r[2] = {rec ? enc->codeRec[p0] + off[b] : nullptr, rec ? enc->codeRec[p1] + off[b + 1] : nullptr};
                int16_t* lv[2] = {blk[b], blk[b + 1]};
                pairStep(pix, r, stride[b], lv, a, b + 2 < blocks ? blk[b + 2] : nullptr, raster + b);
            }
            return;
        }
        for (int b = 0; b < blocks; ++b) {
            const int plane = b < 4 ? 0 : 1 + (b & 1);
            uint8_t* r = rec ? enc->codeRec[plane] + off[b] : nullptr;
            raster[b] = oneStep(planes[plane] + off[b], r, stride[b], blk[b], a, b + 1 < blocks ? blk[b + 1] : nullptr);
        }
    }

    // First half of the separate-kernel route: samples in, coefficients out. It does not need the
    // quantiser, so run can call it before q is known and quantise the same buffers later.
    void formBlocks(const Mb& m)
    {
        const uint8_t* Y = planes[0] + m.y * lp + m.x;
        k.kSubIntra(Y, lp, blk[0]);
        k.kSubIntra(Y + 8, lp, blk[1]);
        k.kSubIntra(Y + 8 * lp, lp, blk[2]);
        k.kSubIntra(Y + 8 * lp + 8, lp, blk[3]);
        const int cx = m.x >> 1;
        if (is420) {
            const int off = (m.y >> 1) * cp + cx;
            k.kSubIntra(planes[1] + off, cp, blk[4]);
            k.kSubIntra(planes[2] + off, cp, blk[5]);
        } else {
            const int off = m.y * cp + cx;
            k.kSubIntra(planes[1] + off, cp, blk[4]);
            k.kSubIntra(planes[1] + off + 8 * cp, cp, blk[6]);
            k.kSubIntra(planes[2] + off, cp, blk[5]);
            k.kSubIntra(planes[2] + off + 8 * cp, cp, blk[7]);
        }
        // The pairs are vertical neighbours, and this has to happen before the transform:
        // reconstruct puts blocks 0 and 2 back on alternate lines, so each must hold one field's
        // lines by then.
        if (m.fieldDct) {
            k.kTranspose8x8(blk[0], blk[2]);
            k.kTranspose8x8(blk[1], blk[3]);
            if (!is420) {
                k.kTranspose8x8(blk[4], blk[6]);
                k.kTranspose8x8(blk[5], blk[7]);
            }
        }
        for (int b = 0; b < blocks; ++b) k.kForwardDct(blk[b]);
    }

    void reconstruct(const Mb& m, int q)
    {
        // Overwrites the levels in blk with coefficients and then samples, so it may run only
        // after writeMacroblock has coded them.
        k.kDequantIntra(list, blocks, enc->intraDcPrecision, enc->intraMatrix, q);
        for (int b = 0; b < blocks; ++b) k.kIdct(blk[b]);
        uint8_t* Y = enc->codeRec[0] + m.y * lp + m.x;
        if (!m.fieldDct) {
            k.kPutIntra(Y, lp, blk[0]);
            k.kPutIntra(Y + 8, lp, blk[1]);
            k.kPutIntra(Y + 8 * lp, lp, blk[2]);
            k.kPutIntra(Y + 8 * lp + 8, lp, blk[3]);
        } else {
            k.kPutIntra(Y, 2 * lp, blk[0]);
            k.kPutIntra(Y + 8, 2 * lp, blk[1]);
            k.kPutIntra(Y + lp, 2 * lp, blk[2]);
            k.kPutIntra(Y + lp + 8, 2 * lp, blk[3]);
        }
        const int cx = m.x >> 1;
        uint8_t* U = enc->codeRec[1];
        uint8_t* V = enc->codeRec[2];
        if (is420) {
            const int off = (m.y >> 1) * cp + cx;
            k.kPutIntra(U + off, cp, blk[4]);
            k.kPutIntra(V + off, cp, blk[5]);
        } else if (!m.fieldDct) {
            const int off = m.y * cp + cx;
            k.kPutIntra(U + off, cp, blk[4]);
            k.kPutIntra(U + off + 8 * cp, cp, blk[6]);
            k.kPutIntra(V + off, cp, blk[5]);
            k.kPutIntra(V + off + 8 * cp, cp, blk[7]);
        } else {
            const int off = m.y * cp + cx;
            k.kPutIntra(U + off, 2 * cp, blk[4]);
            k.kPutIntra(U + off + cp, 2 * cp, blk[6]);
            k.kPutIntra(V + off, 2 * cp, blk[5]);
            k.kPutIntra(V + off + cp, 2 * cp, blk[7]);
        }
    }

    // As fieldDctWanted, the eight measures in one pass where the pair forms are in use.
    bool wantsFieldDct(const Mb& m) const
    {
        const videoPictureValues& p = enc->pic;
        if (!pairStep || p.framePredFrameDct || p.pictureStructure != 3)
            return fieldDctWanted(k, p, planes[0], lp, m.x, m.y);
        uint32_t V, F;
        frameFieldVarianceAvx2(planes[0] + m.y * lp + m.x, lp, &V, &F);
        // Field DCT must win by more than about 1/64 on a block that is busy enough. With V =
        // 200000, F = 196000 gives 199062 and is taken, while F = 197000 gives 200078 and is not.
        return V > 147455 && F + F / 64 < V;
    }

    void writeSlice(int row, int col, int q)
    {
        writeSliceHeader(enc, row, q);
        // The first increment of a slice counts from the left edge, so a slice starting at column
        // 3 writes 4. The DC predictors restart as well, which lets a slice be decoded without the
        // one before it.
        addrInc = col + 1;
        dcPred[0] = dcPred[1] = dcPred[2] = 0;
    }

    template <typename Sink>
    void writeMacroblock(Sink& s, const Mb& m, int type, int q)
    {
        const videoPictureValues& p = enc->pic;
        uint64_t before = w->bitCount;
        putAddressIncrement(s, addrInc);
        const Vlc& t = kMbTypeIVlc[type & 31];
        s.put(t.code, t.len);
        // The dct_type bit exists only in an MPEG-2 frame picture that is not restricted to frame
        // prediction and frame DCT; writing it elsewhere would shift the bits after it.
        if (enc->mpeg2 && p.pictureStructure == 3 && !p.framePredFrameDct) s.put(m.fieldDct ? 1 : 0, 1);
        if (type & 16) s.put(static_cast<uint32_t>(quantCode(q, p.qScaleType)), 5);
        for (int b = 0; b < blocks; ++b) {
            const int comp = b < 4 ? 0 : ((b & 1) == 0 ? 1 : 2);
            const int dc = blk[b][0];
            if (oneStep)
                codeIntraBlock(s, blk[b], intraTables, dc - dcPred[comp], comp, raster[b]);
            else
                codeIntraBlock(s, blk[b], intraTables, dc - dcPred[comp], comp);
            // DC is coded as a difference within its component: levels 40 and then 43 are sent as
            // 40 and 3.
            dcPred[comp] = dc;
        }
        s.finish();
        enc->headerBits += w->bitCount - before;
        // Intra macroblocks are never skipped, so within a slice the increment stays 1.
        addrInc = 1;
    }

    int run()
    {
        videoPictureValues& p = enc->pic;
        const videoSettingsCopy& c = enc->cfg;
        const bool perMbSlices = c.s.video_type >= 20 && c.s.video_type <= 23;
        const int qBase = normaliseQuant(enc->fixedQuant, p.qScaleType);
        for (int row = 0; row < enc->mbRows; ++row) {
            for (int col = 0; col < enc->mbCols; ++col) {
                Mb m{16 * col, 16 * row, col, row, false};
                m.fieldDct = wantsFieldDct(m);
                if (!oneStep) formBlocks(m);
                // Room for a worst-case macroblock is made before a bit of it is written. If the
                // whole area is no larger than the reservation, no flush could guarantee that, and
                // the checked sink further down is used instead.
                if (w->error || (reservation < w->areaSize && bsFlushToSink(w, reservation) != 0)) {
                    enc->rc.err_printf("V007:Unable to write picture data to the output file");
                    return 0;
                }
                int q = qBase;
                // The edge columns are eased toward a lower neighbouring quantiser: with q = 20
                // and S = 12 the first column gets 16. The last column does the same with the
                // quantiser of the macroblock before it.
                if (col == 0 && S < q) q = normaliseQuant((q + S) >> 1, p.qScaleType);
                if (col == enc->mbCols - 1 && enc->lastQuant < q)
                    q = normaliseQuant((enc->lastQuant + q) >> 1, p.qScaleType);
                // MPEG-2 starts a slice on each macroblock row, MPEG-1 one for the whole picture,
                // and four video types one per macroblock.
                const bool slice = perMbSlices || (enc->mpeg2 ? col == 0 : (row == 0 && col == 0));
                if (slice) writeSlice(row, col, q);
                // Taken from the second column, which the edge rule leaves alone in pictures wider
                // than two macroblocks, for the first column of the next row.
                if (col == 1) S = q;
                if (oneStep)
                    formLevels(m, q);
                else
                    k.kQuantIntra(enc, list, 1, q);
                enc->pictureQuantSum += static_cast<uint64_t>(q);
                int type = 1;
                // A quantiser is sent only when it changes; bit 16 of the type makes
                // writeMacroblock add the 5-bit code.
                if (enc->lastQuant != q) {
                    type |= 16;
                    enc->lastQuant = q;
                }
                if (reservation < w->areaSize) {
                    DirectSink s(w);
                    writeMacroblock(s, m, type, q);
                } else {
                    CheckedSink s(w);
                    writeMacroblock(s, m, type, q);
                }
                if (enc->reconstruct && !oneStep) reconstruct(m, q);
            }
        }
        // Pads with zero bits up to the byte boundary that the next start code needs; 8 free bits
        // mean the writer is already there.
        if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
        return 1;
    }
};

} // namespace

int videoCodePicture(videoEncoder* enc, const uint8_t* userData, uint32_t userLength)
{
    if (!startPicture(enc, "V006:Unable to write a picture header to the output file")) return 0;
    if (enc->pic.pictureCodingType == 1 && enc->cfg.s.video_type == 3) {
        writeUserData(enc, kSuperVcdScanBlock, sizeof kSuperVcdScanBlock);
        enc->headerFlags |= 4;
    }
    if (userData && userLength) {
        writeUserData(enc, userData, userLength);
        enc->headerFlags |= 16;
    }
    PictureCoder coder(enc);
    int ok = coder.run();
    // Runs after a failed picture too, so the SIMD state is ended on both outcomes.
    simdEnd();
    return ok;
}

} // namespace videnc
