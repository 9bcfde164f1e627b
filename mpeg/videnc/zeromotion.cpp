// P pictures predicted from the reference with zero vectors: the residual of
// every macroblock is coded against the co-located reference pixels. This is
// the non-intra half of macroblock coding, driven without a motion search.
#include "blockcoder.h"
#include "videnc_internal.h"

#include <algorithm>
#include <cstring>

namespace videnc {

namespace {

// Codes one whole P picture in a single pass over its macroblocks. videoCodeZeroMotionPicture
// writes the picture header, copies the last reconstruction as the reference and hands both to a
// ZeroMotionCoder. For each macroblock, run takes the difference from the reference, transforms
// and quantises it in blk, writes or skips it, and then, if reconstruction is on, turns the same
// blk back into pixels in enc->rec. Dequantisation works on the blocks the writer reads, so
// writing must come first. addrInc and enc->lastQuant carry state from one macroblock to the next.
uint32_t reservationFor(int blocks) { return static_cast<uint32_t>(blocks) * ((63 * 28 + 9 + 11 + 4 + 7) / 8) + 80; }

struct ZeroMotionCoder {
    videoEncoder* enc;
    bsWriter* w;
    kernelTable& k;
    BlockCodeTables tables;
    const uint8_t* cur[3];
    const uint8_t* ref[3];
    int lp, cp, blocks;
    bool is420;
    alignas(16) int16_t blk[12][64];
    int16_t* list[12];
    // Distance from the last written macroblock to the current one. It grows by one for each
    // skipped macroblock and returns to 1 after each written one.
    int addrInc = 1;

    // Keeps bare pointers into the source and reference planes, so those vectors must outlive the
    // coder and must not be resized while it runs.
    explicit ZeroMotionCoder(videoEncoder* e, const std::vector<uint8_t>* refPlanes) : enc(e), w(e->writer), k(e->k)
    {
        const videoPictureValues& p = e->pic;
        selectScan(tables, p.alternateScan);
        tables.runLevel = kRunLevelZero;
        tables.maxLevel = kRunLevelMaxZero;
        tables.eob = kEobZero;
        tables.mpeg2 = e->mpeg2;
        finishTables(tables);
        for (int i = 0; i < 3; ++i) {
            cur[i] = e->src[i].data();
            ref[i] = refPlanes[i].data();
        }
        lp = e->lumaPitch;
        cp = e->chromaPitch;
        blocks = e->blocksPerMb;
        is420 = e->cfg.s.chroma_format == 1;
        // list points into this object's own blk, so a copied coder would still quantise the
        // blocks of the original.
        for (int i = 0; i < 12; ++i) list[i] = blk[i];
    }

    // Block b's 8x8 area: plane, offset and stride, for frame or field DCT.
    void area(int b, int x, int y, bool field, int* plane, int* off, int* stride) const
    {
        if (b < 4) {
            *plane = 0;
            const int bx = x + (b & 1) * 8;
            *off = field ? (y + (b >> 1)) * lp + bx : (y + (b >> 1) * 8) * lp + bx;
            *stride = field ? 2 * lp : lp;
            return;
        }
        *plane = (b & 1) ? 2 : 1;
        const int cx = x >> 1;
        // In 4:2:0 a macroblock has a single 8x8 block per chroma plane, so the field choice does
        // not apply to chroma.
        if (is420) {
            *off = (y >> 1) * cp + cx;
            *stride = cp;
        } else {
            const int lower = b >= 6;
            *off = field ? (y + lower) * cp + cx : (y + 8 * lower) * cp + cx;
            *stride = field ? 2 * cp : cp;
        }
    }

    // Writes the complete macroblock, coefficients included. It is a template so that the direct
    // and the checked sink share one syntax.
    template <typename Sink>
    void header(Sink& s, int type, bool field, int q, int cbp)
    {
        const videoPictureValues& p = enc->pic;
        putAddressIncrement(s, addrInc);
        const Vlc& t = kMbTypePVlc[type & 31];
        s.put(t.code, t.len);
        if (enc->mpeg2 && (type & 12) && !p.framePredFrameDct) s.put(2, 2); // frame motion
        // The DCT type bit is present only when blocks are coded in a frame picture that leaves
        // the choice open. A bit written in any other case would shift everything the decoder
        // reads after it.
        if (enc->mpeg2 && cbp && p.pictureStructure == 3 && !p.framePredFrameDct) s.put(field ? 1 : 0, 1);
        if (type & 16) s.put(static_cast<uint32_t>(quantCode(q, p.qScaleType)), 5);
        if (type & 8) {
            // Zero vector against zero predictors: motion_code 0 twice.
            s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
            s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
        }
        // The code table covers six blocks; any further pattern bits follow uncoded. With 8 blocks
        // and cbp 129, extra is 2: the table is indexed with 129 >> 2 = 32, then the low two bits,
        // 01, are written as they are.
        if (type & 2) {
            const int extra = blocks - 6;
            const Vlc& c = kCbpVlc[(cbp >> extra) & 63];
            s.put(c.code, c.len);
            if (extra) s.put(static_cast<uint32_t>(cbp & ((1 << extra) - 1)), static_cast<uint32_t>(extra));
        }
        // Block 0 owns the highest pattern bit. With 6 blocks, cbp 33 (100001) codes blocks 0 and
        // 5.
        for (int b = 0; b < blocks; ++b)
            if (cbp & (1 << (blocks - 1 - b))) codeNonIntraBlock(s, blk[b], tables);
        s.finish();
    }

    int run()
    {
        const videoPictureValues& p = enc->pic;
        // Upper bound kept free for one macroblock: 1795 / 8 gives 224 per block, so 6 blocks need
        // 6 * 224 + 80 + 16 = 1440.
        const uint32_t room = reservationFor(blocks) + 16;
        const int qBase = normaliseQuant(enc->fixedQuant, p.qScaleType);
        for (int row = 0; row < enc->mbRows; ++row) {
            for (int col = 0; col < enc->mbCols; ++col) {
                const int x = 16 * col, y = 16 * row;
                const bool field = fieldDctWanted(k, enc->pic, cur[0], lp, x, y);
                for (int b = 0; b < blocks; ++b) {
                    int plane, off, stride;
                    area(b, x, y, field, &plane, &off, &stride);
                    k.kSubPrediction(ref[plane] + off, stride, cur[plane] + off, stride, blk[b]);
                }
                for (int b = 0; b < blocks; ++b) k.kForwardDct(blk[b]);
                // Room is made before anything of this macroblock is written. When the area is no
                // larger than the reservation, no flush is tried here and the checked sink is used
                // below.
                if (w->error || (room < w->areaSize && bsFlushToSink(w, room) != 0)) {
                    enc->rc.err_printf("V007:Unable to write picture data to the output file");
                    return 0;
                }
                const int q = qBase;
                // MPEG-2 starts a slice on each row. Otherwise one slice covers the picture, and
                // addrInc runs on across row ends.
                if (col == 0 && (enc->mpeg2 || row == 0)) {
                    writeSliceHeader(enc, row, q);
                    addrInc = col + 1;
                }
                // Despite its name, this call quantises the residual of a predicted macroblock.
                // Its result is used as the coded block pattern, and 0 means nothing is left to
                // code.
                const int cbp = k.kQuantIntra(enc, list, 0, q);
                int type = 0;
                if (cbp) {
                    type = 2;
                    // The quantiser can only travel with coded blocks, so lastQuant changes only
                    // when the code is really sent.
                    if (enc->lastQuant != q) {
                        type |= 16;
                        enc->lastQuant = q;
                    }
                }
                // The first and last macroblock of a slice may not be skipped, so both ends of
                // each row are always written.
                const bool edge = col == 0 || col == enc->mbCols - 1;
                if (!cbp && !edge) {
                    // After a written macroblock addrInc is 1; two skips raise it to 3, which the
                    // next written one sends.
                    ++addrInc; // skipped: zero motion, predictors reset
                } else {
                    if (!cbp) type |= 8; // forward with its zero vector, not coded
                    uint64_t before = w->bitCount;
                    if (room < w->areaSize) {
                        DirectSink s(w);
                        header(s, type, field, q, cbp);
                    } else {
                        CheckedSink s(w);
                        header(s, type, field, q, cbp);
                    }
                    enc->headerBits += w->bitCount - before;
                    addrInc = 1;
                }
                // Skipped macroblocks pass through here too: their residual is zero, so the
                // reference pixels are carried into the new reconstruction.
                if (enc->reconstruct) {
                    k.kDequantNonIntra(list, blocks, enc->nonIntraMatrix, q);
                    for (int b = 0; b < blocks; ++b) {
                        if (cbp & (1 << (blocks - 1 - b)))
                            k.kIdct(blk[b]);
                        else
                            std::memset(blk[b], 0, sizeof blk[b]);
                        int plane, off, stride;
                        area(b, x, y, field, &plane, &off, &stride);
                        k.kAddPrediction(ref[plane] + off, stride, enc->rec[plane].data() + off, stride, blk[b]);
                    }
                }
            }
        }
        // freeBits of 8 means the current byte is still empty. With 3 bits free, three zero bits
        // complete the byte.
        if (w->freeBits != 8) bsPutBits(w, 0, w->freeBits);
        return 1;
    }
};

} // namespace

int videoCodeZeroMotionPicture(videoEncoder* enc)
{
    if (!startPicture(enc, "V006:Unable to write a picture header to the output file")) return 0;
    // The reference is the reconstruction as it stood before this picture.
    std::vector<uint8_t> ref[3] = {enc->rec[0], enc->rec[1], enc->rec[2]};
    ZeroMotionCoder coder(enc, ref);
    const int ok = coder.run();
    // The result is held back so that this call runs after a failed picture as well.
    simdEnd();
    return ok;
}

} // namespace videnc
