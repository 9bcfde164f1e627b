// Coded-picture decoder: the macroblocks of a slice (modes, vectors, blocks,
// prediction and reconstruction).
#include "kernels.h"
#include "rawpic.h"
#include "rawpic_vlc.h"
#include "vlc_tables.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace videnc {

namespace {

// Decodes the macroblocks of one slice and rebuilds them in the current picture. rawpicDecodeSlice
// reads modes, vectors and the block pattern, has decodeBlocks fill s->blocks with dequantised
// coefficients, reports the decisions through mbInfo, and lets reconstruct predict into s->mb and
// add the residual. Vector and DC predictors live in the control block and carry over between
// macroblocks, so the place of their resets matters. errorFlag ends the slice, while a vector
// outside a reference just marks the picture as damaged.
struct mbModes {
    int type = 0;       // 1 intra, 2 pattern, 4 backward, 8 forward, 16 quant
    int motionType = 0; // frame picture: 1 field, 2 frame, 3 dual prime; field picture: 1 field, 2 16x8, 3 dual prime
    // Vectors per direction: 2 for field prediction in a frame picture and for 16x8 in a field
    // picture.
    int count = 1;
    bool fieldFormat = false, dualPrime = false, fieldInFrame = false;
    // 1 when the luma blocks hold alternate rows of the macroblock (field DCT), 0 when they hold
    // consecutive rows.
    int dctType = 0;
    int cbp = 0;
    int32_t fieldSelect[4] = {0, 0, 0, 0}; // index 2r + s
    int32_t dmvector[2] = {0, 0};
};

// Folds a read past the end of the data into errorFlag, so callers can test once after a group of
// reads.
inline bool failed(rawpic_state* s)
{
    if (s->bs.error) s->errorFlag = 1;
    return s->errorFlag != 0;
}

int macroblockType(rawpic_state* s, const rawpicTables& t)
{
    bsReader* b = &s->bs;
    const int pct = s->picture_coding_type;
    // D pictures have a single macroblock type, coded as one 1 bit.
    if (pct == 4) {
        if (!bsGetBit(b)) s->errorFlag = 1;
        return 1;
    }
    if (pct < 1 || pct > 3) {
        s->errorFlag = 1;
        return 0;
    }
    const rawVlc e = t.mbType[pct - 1][bsShowBits(b, 6)];
    if (!e.len) {
        s->errorFlag = 1;
        return 0;
    }
    bsFlushBits(b, e.len);
    return e.value;
}

// Fills in what the stream leaves out: motion type and DCT type are coded only where a choice
// exists, and the defaults are frame prediction in frames and field prediction in fields. Intra
// macroblocks get the default too, which gives concealment vectors the right layout.
void macroblockModes(rawpic_state* s, const rawpicTables& t, mbModes& m)
{
    bsReader* b = &s->bs;
    m.type = macroblockType(s, t);
    if (s->errorFlag) return;
    const bool frame = s->picture_structure == 3;
    if (m.type & (8 | 4)) {
        m.motionType = (!frame || !s->frame_pred_frame_dct) ? int(bsGetBits(b, 2)) : 2;
        if (m.motionType == 0) {
            s->errorFlag = 1;
            return;
        }
    } else {
        m.motionType = frame ? 2 : 1;
    }
    if (!frame) {
        m.count = m.motionType == 2 ? 2 : 1;
        m.fieldFormat = true;
        m.dualPrime = m.motionType == 3;
    } else {
        m.count = m.motionType == 1 ? 2 : 1;
        m.fieldFormat = m.motionType != 2;
        m.dualPrime = m.motionType == 3;
        m.fieldInFrame = m.motionType != 2;
    }
    // Field pictures, and frames with frame_pred_frame_dct set, have no choice of DCT type; a
    // macroblock without coded blocks does not need one.
    m.dctType = (frame && !s->frame_pred_frame_dct && (m.type & (1 | 2))) ? int(bsGetBit(b)) : 0;
}

// Codes 0, 10 and 11 stand for 0, +1 and -1.
int dmvectorCode(bsReader* b)
{
    if (!bsGetBit(b)) return 0;
    return bsGetBit(b) ? -1 : 1;
}

// Decodes one vector as a difference to PMV[r][d] and stores the result there as the next
// predictor. Example with rs 1: code -3 and residual 1 give -((2 << 1) + 1 + 1) = -6; predictor
// -30 becomes -36, below -32, and wraps by 64 to 28.
void motionVector(rawpic_state* s, rawpic_ctl* c, const rawpicTables& t, mbModes& m, int r, int d, const int rSize[2],
                  bool fullPel)
{
    bsReader* b = &s->bs;
    for (int k = 0; k < 2; ++k) {
        const rawVlc e = t.motionCode[bsShowBits(b, 11)];
        if (!e.len) {
            s->errorFlag = 1;
            return;
        }
        bsFlushBits(b, e.len);
        const int code = e.value;
        const int rs = rSize[k];
        // motion_residual follows a non-zero code only (rs bits, none when rs is 0).
        const int taken = rs & -int(code != 0);
        // Two shifts, because taken may be 0 and one shift by 64 would be undefined.
        const int residual = int((b->window >> 1) >> (63 - taken));
        bsFlushBits(b, taken);
        // Field vectors in a frame picture have their vertical predictor kept in frame units, and
        // full-pel vectors are kept in half-pel units. A stored 10 is used as 5; with a difference
        // of 2 it goes back as 14.
        const int halve = (int(k == 1) & int(m.fieldInFrame)) | int(fullPel);
        int v = c->PMV[r][d][k] >> halve;
        const int sign = code >> 31;
        const int delta = code ? ((((std::abs(code) - 1) << rs) + residual + 1) ^ sign) - sign : 0;
        v += delta;
        const int lo = -16 << rs, hi = (16 << rs) - 1, range = 32 << rs;
        v += v < lo ? range : 0;
        v -= v > hi ? range : 0;
        c->PMV[r][d][k] = int(unsigned(v) << halve);
        // The small dual-prime correction follows each component directly, so it has to be read
        // inside the loop.
        if (m.dualPrime) m.dmvector[k] = dmvectorCode(b);
    }
}

// Reads the vectors of direction d, 0 forward and 1 backward. Where one vector is sent it is
// copied to the second predictor, since a later macroblock with two vectors predicts from both.
void motionVectors(rawpic_state* s, rawpic_ctl* c, const rawpicTables& t, mbModes& m, int d)
{
    bsReader* b = &s->bs;
    if (!s->mpeg2) {
        const int f = std::clamp((d ? s->backward_f_code : s->forward_f_code) - 1, 0, 8);
        const int rs[2] = {f, f};
        motionVector(s, c, t, m, 0, d, rs, d ? s->full_pel_backward_vector : s->full_pel_forward_vector);
        c->PMV[1][d][0] = c->PMV[0][d][0];
        c->PMV[1][d][1] = c->PMV[0][d][1];
        return;
    }
    // The clamp bounds the shifts in motionVector: f_code 0 gives 0 residual bits, and 15, the
    // value for an unused direction, gives 8.
    const int rs[2] = {std::clamp(s->f_code[d][0] - 1, 0, 8), std::clamp(s->f_code[d][1] - 1, 0, 8)};
    if (m.count == 1) {
        // The field select bit comes before its vector. Dual prime has none, as it uses both
        // parities.
        if (m.fieldFormat && !m.dualPrime) m.fieldSelect[d] = m.fieldSelect[2 + d] = int32_t(bsGetBit(b));
        motionVector(s, c, t, m, 0, d, rs, false);
        c->PMV[1][d][0] = c->PMV[0][d][0];
        c->PMV[1][d][1] = c->PMV[0][d][1];
    } else {
        m.fieldSelect[d] = int32_t(bsGetBit(b));
        motionVector(s, c, t, m, 0, d, rs, false);
        if (s->errorFlag) return;
        m.fieldSelect[2 + d] = int32_t(bsGetBit(b));
        motionVector(s, c, t, m, 1, d, rs, false);
    }
}


// The reader's window held in registers over one block. While eight bytes remain a
// refill takes the whole bytes that fit below 64 bits from one load (the bits below the
// valid ones are then the stream's next bits, which a later refill ORs in again);
// after that byte by byte. Taking more bits than are left is the reader's error, as
// in bsFlushBits.
struct blockReader {
    // Valid bits sit at the top; bits counts them.
    uint64_t w;
    int bits;
    const uint8_t* next;
    const uint8_t* const end;

    explicit blockReader(const bsReader& b) : w(b.window), bits(b.bits), next(b.next), end(b.end) {}

    // bits <= 63.
    void refill()
    {
        // With 20 valid bits, next moves (63 - 20) >> 3 = 5 bytes and the count becomes 20 | 56 =
        // 60, which is 20 + 40. A count of 64 would make the shift undefined.
        if (end - next >= 8) {
            uint64_t v;
            std::memcpy(&v, next, 8);
            w |= __builtin_bswap64(v) >> bits;
            next += (63 - bits) >> 3;
            bits |= 56;
        } else {
            while (bits <= 56 && next < end) {
                w |= uint64_t(*next++) << (56 - bits);
                bits += 8;
            }
        }
    }
    // n is 1..32; 0 would shift by 64.
    uint32_t show(int n) const { return uint32_t(w >> (64 - n)); }
    // On failure nothing is consumed, and the caller turns the result into the reader's error
    // state.
    bool skip(int n)
    {
        if (n > bits) return false;
        w <<= n;
        bits -= n;
        return true;
    }
    // n (1..16) bits; false when fewer are left.
    bool take(int n, int* v)
    {
        *v = int(show(n));
        return skip(n);
    }
    // Back into the reader, with its window's invariants: only the valid bits set, and at
    // least 32 of them unless the data has ended; on failure the reader's error state.
    void store(bsReader* b, bool failed)
    {
        if (failed) {
            b->window = 0;
            b->bits = 0;
            b->next = next;
            b->endFlag = b->error = 1;
            return;
        }
        // A fast refill leaves stream bits below the valid ones. They are masked off next, because
        // the reader expects zeros there.
        if (bits < 64) refill();
        b->window = bits >= 64 ? w : w & ~(~uint64_t(0) >> bits);
        b->bits = bits;
        b->next = next;
        if (bits < 25 && next >= end) b->endFlag = 1;
    }
};

// One block: coefficients in raster order, inverse quantised. False on invalid data.
template <bool Intra, bool Mpeg2>
bool decodeBlock(rawpic_state* s, rawpic_ctl* c, const rawpicTables& t, int index, int16_t* blk)
{
    const bool chroma = index >= 4;
    const int32_t* const matrices[2] = {Intra ? s->intraMatrix : s->nonIntraMatrix,
                                        Intra ? s->chromaIntraMatrix : s->chromaNonIntraMatrix};
    // MPEG-1 has no separate chroma matrices, so its chroma blocks use the luma ones.
    const int32_t* W = matrices[Mpeg2 && chroma];
    const uint8_t* scan = (Mpeg2 && s->alternate_scan) ? kAlternateScan : kZigzag;
    const int tableIndex = (Intra && Mpeg2 && s->intra_vlc_format) ? 1 : 0;
    const rawRunLevel* longTable = t.runLevelLong[tableIndex];
    const rawRunLevel* shortTable = t.runLevelShort[tableIndex];
    const int q = s->quantiser_scale;
    blockReader r(s->bs);
    // Bad codes and missing data both end the slice through errorFlag, but just the latter puts
    // the reader itself into its error state. Each exit has to store the registers back, or the
    // reader would resume at the block's start.
    auto invalid = [&] {
        r.store(&s->bs, false);
        s->errorFlag = 1;
        return false;
    };
    auto outOfData = [&] {
        r.store(&s->bs, true);
        s->errorFlag = 1;
        return false;
    };
    int parity = 0; // of the sum of the coefficients
    int i;
    if (Intra) {
        // Blocks 4, 6, ... take predictor 1 and blocks 5, 7, ... predictor 2, as the two chroma
        // planes alternate.
        const int cc = chroma ? 1 + ((index - 4) & 1) : 0;
        const rawVlc e = chroma ? t.dcChroma[r.show(10)] : t.dcLuma[r.show(9)];
        if (!e.len) return invalid();
        if (!r.skip(e.len)) return outOfData();
        int diff = 0;
        if (const int size = e.value) {
            if (!r.take(size, &diff)) return outOfData();
            // A value with its top bit clear is negative: with size 3, bits 101 give 5 and bits
            // 010 give 2 - 7 = -5.
            diff += (1 - (1 << size)) & -int(diff < (1 << (size - 1)));
        }
        c->dcPred[cc] += diff;
        // The factor is 8 at precision 0 and falls to 1 at precision 3. Multiplying avoids
        // shifting a negative predictor.
        const int v = Mpeg2 ? c->dcPred[cc] * (1 << (3 - s->intra_dc_precision)) : c->dcPred[cc] * 8;
        blk[0] = int16_t(std::clamp(v, -2048, 2047));
        parity = blk[0];
        // A D picture codes the DC and nothing else, not even an end of block.
        if (!Mpeg2 && s->picture_coding_type == 4) {
            r.store(&s->bs, false);
            return true;
        }
        i = 0;
    } else {
        i = -1;
    }
    // An intra block has just used up its DC code and is therefore below 64 bits; a non-intra one
    // may hold a full window, which refill must not see.
    if (Intra || r.bits < 64) r.refill();
    // The first code of a non-intra block reads '1s' as run 0, level 1.
    const rawRunLevel* codes = Intra ? shortTable : t.runLevelFirst;
    for (;;) {
        // Entries as one word: bits, run, level from the low byte up.
        uint32_t e;
        std::memcpy(&e, &codes[r.w >> 54], 4);
        codes = shortTable;
        bool special = (e & 0xC000) != 0; // run >= 64
        if (special) [[unlikely]] {
            // The short table looks at 10 bits. Longer codes are found by bits 7 to 16 of the
            // window.
            if (((e >> 8) & 0xFF) == kRawLonger) {
                std::memcpy(&e, &longTable[(r.w >> 48) & 1023], 4);
                special = (e & 0xC000) != 0;
            }
        }
        const int n = int(e & 0xFF);
        int run, a, neg; // the level as magnitude and sign
        if (!special) [[likely]] {
            // The sign bit ends the code.
            if (n > r.bits) return outOfData();
            // n includes the sign, so the sign is the n-th bit from the top.
            neg = int((r.w << (n - 1)) >> 63);
            r.w <<= n;
            r.bits -= n;
            run = int((e >> 8) & 0xFF);
            a = int(e >> 16);
        } else {
            const int code = int((e >> 8) & 0xFF);
            if (code == kRawEob) {
                if (!r.skip(n)) return outOfData();
                break;
            }
            if (code != kRawEscape) return invalid();
            int level;
            // Six bits of escape code and six of run, followed by a level of fixed size.
            if (!r.skip(6) || !r.take(6, &run)) return outOfData();
            if (Mpeg2) {
                if (!r.take(12, &level)) return outOfData();
                level = (level ^ 0x800) - 0x800; // 12-bit two's complement
                if (level == 0 || level == -2048) return invalid();
            } else {
                // MPEG-1 levels take 8 bits, or 16 when the first byte is 0 or 128: byte 200 is
                // -56, bytes 0 and 200 are 200, bytes 128 and 56 are -200.
                if (!r.take(8, &level)) return outOfData();
                if (level == 0) {
                    if (!r.take(8, &level)) return outOfData();
                } else if (level == 128) {
                    if (!r.take(8, &level)) return outOfData();
                    level -= 256;
                } else if (level > 128) {
                    level -= 256;
                }
                if (level == 0) return invalid();
            }
            neg = int(uint32_t(level) >> 31);
            a = std::abs(level);
        }
        i += run + 1;
        // Must come before the scan lookup: runs in damaged data can add up past the last
        // coefficient.
        if (i > 63) return invalid();
        const int pos = scan[i];
        int v;
        if (Mpeg2) {
            // Working on the magnitude makes the shift round towards zero for both signs. Intra
            // level 3 with q 10 and weight 22 gives 660 >> 4 = 41.
            v = Intra ? (a * q * W[pos]) >> 4 : ((2 * a + 1) * q * W[pos]) >> 5;
        } else {
            v = Intra ? (a * q * W[pos]) >> 3 : ((2 * a + 1) * q * W[pos]) >> 4;
            // MPEG-1 makes each non-zero value odd, towards zero: 12 becomes 11 and 15 stays 15.
            v = v ? (v - 1) | 1 : 0;
        }
        // Saturated to -2048..2047 without a branch on the sign.
        v = std::min(v, 2047 + neg);
        // For neg 1 this is the two's complement negation, for 0 the value unchanged. The limit
        // above lets a negative magnitude reach 2048.
        blk[pos] = int16_t((v ^ -neg) + neg);
        // The low bit of the magnitude equals that of the signed value, so XOR tracks whether the
        // sum is odd.
        parity ^= v;
        // The longest code (an MPEG-1 escape with its 16-bit level) takes 28 bits.
        if (r.bits < 32) r.refill();
    }
    r.store(&s->bs, false);
    // MPEG-2 mismatch control: an even coefficient sum flips the lowest bit of the last
    // coefficient. It has to follow saturation and include the DC, which is why parity starts from
    // blk[0] in intra blocks.
    if (Mpeg2) blk[63] ^= int16_t(~parity & 1);
    return true;
}

// Block k has pattern bit n - 1 - k: with 6 blocks, pattern 100001 codes blocks 0 and 5. The loop
// condition keeps 0 away from __builtin_clz, whose result would be undefined.
template <bool Intra, bool Mpeg2>
bool decodeCodedBlocks(rawpic_state* s, rawpic_ctl* c, const rawpicTables& t, int cbp)
{
    const int n = s->blocksPerMb;
    // Only coded blocks are read afterwards (reconstruction, the macroblock notice); they come
    // in block order, from the pattern's highest bit.
    for (uint32_t m = uint32_t(cbp) & ((1u << n) - 1); m;) {
        const int top = 31 - __builtin_clz(m);
        m ^= 1u << top;
        const int k = n - 1 - top;
        __m128i* z = reinterpret_cast<__m128i*>(s->blocks[k]);
        // decodeBlock writes just the non-zero coefficients, so the 128 bytes are cleared first.
        // The aligned stores require s->blocks to be 16-byte aligned.
        for (int j = 0; j < 8; ++j) _mm_store_si128(z + j, _mm_setzero_si128());
        if (!decodeBlock<Intra, Mpeg2>(s, c, t, k, s->blocks[k])) return false;
    }
    return true;
}

// Picks one of four instances once per macroblock, so the intra and MPEG-2 tests are settled at
// compile time inside the coefficient loop.
bool decodeBlocks(rawpic_state* s, rawpic_ctl* c, const rawpicTables& t, const mbModes& m)
{
    const bool intra = m.type & 1;
    if (s->mpeg2)
        return intra ? decodeCodedBlocks<true, true>(s, c, t, m.cbp) : decodeCodedBlocks<false, true>(s, c, t, m.cbp);
    return intra ? decodeCodedBlocks<true, false>(s, c, t, m.cbp) : decodeCodedBlocks<false, false>(s, c, t, m.cbp);
}

// The macroblock buffer planes.
struct mbPlanes {
    uint8_t* p[3];
    int cStride, cRows;
};

// Luma takes 256 bytes with stride 16 and the chroma planes follow without gaps: 64 bytes each in
// 4:2:0, 128 in 4:2:2, 256 in 4:4:4.
mbPlanes bufferPlanes(rawpic_state* s)
{
    mbPlanes m;
    m.cStride = s->chroma_format == 3 ? 16 : 8;
    m.cRows = s->chroma_format == 1 ? 8 : 16;
    m.p[0] = s->mb;
    m.p[1] = s->mb + 256;
    m.p[2] = s->mb + 256 + m.cStride * m.cRows;
    return m;
}

// Scales by m / 2 and rounds halves away from zero: 5 with m 1 gives 3, and -5 gives -3.
int dualPrimeVector(int v, int m) { return (v * m + (v > 0 ? 1 : 0)) >> 1; }

// Prediction of a macroblock into the buffer; 1 when a vector pointed outside a reference.
int formPredictions(rawpic_state* s, rawpic_ctl* c, int type, int motionType, const int32_t fs[4], const int32_t dmv[2],
                    int x, int y)
{
    const mbPlanes mp = bufferPlanes(s);
    uint8_t* const dst[3] = {mp.p[0], mp.p[1], mp.p[2]};
    const int w = s->lumaWidth;
    // For P pictures the picture header has already moved the previous anchor to oldRef, while
    // newRef is the one being written.
    const uint8_t* const* fwd = s->oldRef.planes;
    const uint8_t* const* bwd = s->newRef.planes;
    const MotionCompFn mc = s->motionComp;
    const auto& P = c->PMV;
    const bool frame = s->picture_structure == 3;
    const int pct = s->picture_coding_type;
    int bad = 0;
    bool formed = false;
    // The lower half of a 16x8 prediction: eight luma rows down.
    const int lowerChroma = s->chroma_format == 1 ? 4 * mp.cStride : 8 * mp.cStride;
    uint8_t* const lower[3] = {mp.p[0] + 128, mp.p[1] + lowerChroma, mp.p[2] + lowerChroma};
    const int parity = s->picture_structure == 2 ? 1 : 0;
    auto fieldRef = [&](int select) -> const uint8_t* const* {
        // The second field of a P picture takes the other parity from its own frame.
        if (pct == 2 && s->secondField && select != parity) return s->newRef.planes;
        return fwd;
    };
    // A P macroblock without a forward vector is still predicted; its PMV entries were zeroed by
    // the caller.
    if ((type & 8) || pct == 2) {
        if (frame) {
            if (motionType == 2 || !(type & 8)) {
                bad |= mc(dst, 0, 16, fwd, 0, w, 16, x, y, P[0][0][0], P[0][0][1], 0);
            } else if (motionType == 1) {
                // Stride 32 writes every second buffer row, so the two calls fill the even and the
                // odd rows, each from the field its select bit names. The vertical vector is
                // halved from frame to field units.
                bad |= mc(dst, 0, 32, fwd, fs[0] ? w : 0, 2 * w, 8, x, y / 2, P[0][0][0], P[0][0][1] >> 1, 0);
                bad |= mc(dst, 16, 32, fwd, fs[2] ? w : 0, 2 * w, 8, x, y / 2, P[1][0][0], P[1][0][1] >> 1, 0);
            } else {
                const int vx = P[0][0][0], vy = P[0][0][1] >> 1;
                // The distance to the opposite field is one or three field periods, depending on
                // which field is displayed first.
                const int m1 = s->top_field_first ? 1 : 3, m2 = s->top_field_first ? 3 : 1;
                // The opposite-parity vectors are scaled from the coded one, then corrected by dmv
                // and by one for the vertical offset between the parities.
                const int tx = dualPrimeVector(vx, m1) + dmv[0], ty = dualPrimeVector(vy, m1) + dmv[1] - 1;
                const int bx = dualPrimeVector(vx, m2) + dmv[0], by = dualPrimeVector(vy, m2) + dmv[1] + 1;
                bad |= mc(dst, 0, 32, fwd, 0, 2 * w, 8, x, y / 2, vx, vy, 0);
                bad |= mc(dst, 16, 32, fwd, w, 2 * w, 8, x, y / 2, vx, vy, 0);
                // The last argument averages with what is already in the buffer, so the
                // same-parity predictions must come first.
                bad |= mc(dst, 0, 32, fwd, w, 2 * w, 8, x, y / 2, tx, ty, 1);
                bad |= mc(dst, 16, 32, fwd, 0, 2 * w, 8, x, y / 2, bx, by, 1);
            }
        } else {
            if (motionType == 1 || !(type & 8)) {
                // Without a coded vector the field of the same parity is used.
                const int sel = (type & 8) ? fs[0] : parity;
                bad |= mc(dst, 0, 16, fieldRef(sel), sel ? w : 0, 2 * w, 16, x, y, P[0][0][0], P[0][0][1], 0);
            } else if (motionType == 2) {
                bad |= mc(dst, 0, 16, fieldRef(fs[0]), fs[0] ? w : 0, 2 * w, 8, x, y, P[0][0][0], P[0][0][1], 0);
                bad |= mc(lower, 0, 16, fieldRef(fs[2]), fs[2] ? w : 0, 2 * w, 8, x, y + 8, P[1][0][0], P[1][0][1], 0);
            } else {
                const int vx = P[0][0][0], vy = P[0][0][1];
                const int e = parity ? 1 : -1;
                const int dx = ((vx + (vx > 0)) >> 1) + dmv[0], dy = ((vy + (vy > 0)) >> 1) + dmv[1] + e;
                bad |= mc(dst, 0, 16, fieldRef(parity), parity ? w : 0, 2 * w, 16, x, y, vx, vy, 0);
                bad |= mc(dst, 0, 16, fieldRef(1 - parity), parity ? 0 : w, 2 * w, 16, x, y, dx, dy, 1);
            }
        }
        formed = true;
    }
    if (type & 4) {
        // A backward prediction averages with the forward one if there is one, and otherwise
        // overwrites the old buffer contents.
        const int avg = formed ? 1 : 0;
        if (frame) {
            if (motionType == 2) {
                bad |= mc(dst, 0, 16, bwd, 0, w, 16, x, y, P[0][1][0], P[0][1][1], avg);
            } else {
                bad |= mc(dst, 0, 32, bwd, fs[1] ? w : 0, 2 * w, 8, x, y / 2, P[0][1][0], P[0][1][1] >> 1, avg);
                bad |= mc(dst, 16, 32, bwd, fs[3] ? w : 0, 2 * w, 8, x, y / 2, P[1][1][0], P[1][1][1] >> 1, avg);
            }
        } else if (motionType == 1) {
            bad |= mc(dst, 0, 16, bwd, fs[1] ? w : 0, 2 * w, 16, x, y, P[0][1][0], P[0][1][1], avg);
        } else if (motionType == 2) {
            bad |= mc(dst, 0, 16, bwd, fs[1] ? w : 0, 2 * w, 8, x, y, P[0][1][0], P[0][1][1], avg);
            bad |= mc(lower, 0, 16, bwd, fs[3] ? w : 0, 2 * w, 8, x, y + 8, P[1][1][0], P[1][1][1], avg);
        } else {
            // Dual prime has no backward form; it is reported like a bad vector.
            bad = 1;
        }
    }
    return bad;
}

// The reconstruction of the macroblock: intra blocks put, the others added to the prediction
// in the buffer (uncoded blocks are the prediction), into the target picture. Where the
// output callback reads the buffer, or the picture is not written, the buffer takes the
// reconstruction and the picture a copy of it.
void storeMacroblock(rawpic_state* s, bool intra, int dctType, int cbp, int x, int y)
{
    const mbPlanes mp = bufferPlanes(s);
    const int n = s->blocksPerMb;
    // There may be no target planes, and B pictures are written just when bOutput is set.
    const bool toPicture = s->cur[0] && !(s->picture_coding_type == 3 && !s->bOutput);
    const bool direct = toPicture && s->output == rawpicNoOutput;
    // One field covers every second row of the frame, so its row step is doubled.
    const int field = s->picture_structure != 3 ? 2 : 1;
    const int ls = s->lumaWidth * field, cs = s->chromaWidth * field;
    const int cx = s->chroma_format == 3 ? x : x / 2, cy = s->chroma_format == 1 ? y / 2 : y;
    uint8_t* const lumaAt = direct ? s->cur[0] + size_t(y) * ls + x : nullptr;
    // The prediction goes to the picture whole; coded blocks then overwrite their part.
    if (direct && !intra) {
        // The transform below touches coded blocks alone, so the uncoded ones would otherwise keep
        // old picture contents.
        for (int r = 0; r < 16; ++r) std::memcpy(lumaAt + size_t(r) * ls, mp.p[0] + 16 * r, 16);
        if (s->chroma_format == 1) {
            uint8_t* const cb = s->cur[1] + size_t(cy) * cs + cx;
            uint8_t* const cr = s->cur[2] + size_t(cy) * cs + cx;
            for (int r = 0; r < 8; ++r) {
                std::memcpy(cb + size_t(r) * cs, mp.p[1] + 8 * r, 8);
                std::memcpy(cr + size_t(r) * cs, mp.p[2] + 8 * r, 8);
            }
        } else {
            const int cw = s->chroma_format == 3 ? 16 : 8;
            for (int p = 1; p < 3; ++p)
                for (int r = 0; r < mp.cRows; ++r)
                    std::memcpy(s->cur[p] + size_t(cy + r) * cs + cx, mp.p[p] + mp.cStride * r, size_t(cw));
        }
    }
    // The coded blocks in block order, from the pattern's highest bit; with the pair forms two
    // at a time (their rows never overlap, so the order does not matter).
    const int16_t* pendBlk = nullptr;
    const uint8_t* pendPred = nullptr;
    uint8_t* pendDst = nullptr;
    int pendPs = 0, pendDs = 0;
    const bool pairs = intra ? s->idctPutPair != nullptr : s->idctAddPair != nullptr;
    for (uint32_t m = uint32_t(cbp) & ((1u << n) - 1); m;) {
        const int top = 31 - __builtin_clz(m);
        m ^= 1u << top;
        const int k = n - 1 - top;
        // The block's rows in the buffer (pred, ps) and where it is placed (dst, ds).
        uint8_t* pred;
        int ps;
        uint8_t* dst;
        int ds;
        if (k < 4) {
            // Block 3 starts at row 8, column 8 with the frame DCT, but at row 1, column 8 with
            // the field DCT, where its rows lie two apart.
            const int row0 = dctType ? (k >> 1) : 8 * (k >> 1), col = 8 * (k & 1);
            pred = mp.p[0] + col + 16 * row0;
            ps = dctType ? 32 : 16;
            dst = direct ? lumaAt + size_t(row0) * ls + col : pred;
            ds = direct ? (dctType ? 2 * ls : ls) : ps;
        } else {
            // Odd offsets from block 4 go to the second chroma plane. In 4:4:4, block 11 gives j
            // 3: the lower right block of that plane; in 4:2:2, block 6 is the lower block of the
            // first.
            const int j = (k - 4) >> 1, col = 8 * (j >> 1), row = j & 1;
            const int p = 1 + ((k - 4) & 1);
            // 4:2:0 chroma has a single block per plane, so it is not split by field.
            const bool interleave = dctType && s->chroma_format != 1;
            const int row0 = interleave ? row : 8 * row;
            pred = mp.p[p] + col + mp.cStride * row0;
            ps = interleave ? 2 * mp.cStride : mp.cStride;
            dst = direct ? s->cur[p] + size_t(cy + row0) * cs + cx + col : pred;
            ds = direct ? (interleave ? 2 * cs : cs) : ps;
        }
        if (pairs) {
            // The first block of a pair is held back with its addresses until a second one
            // arrives.
            if (!pendBlk) {
                pendBlk = s->blocks[k];
                pendPred = pred;
                pendDst = dst;
                pendPs = ps;
                pendDs = ds;
                continue;
            }
            const int16_t* const blk2[2] = {pendBlk, s->blocks[k]};
            uint8_t* const dst2[2] = {pendDst, dst};
            const int ds2[2] = {pendDs, ds};
            if (intra) {
                s->idctPutPair(blk2, dst2, ds2);
            } else {
                const uint8_t* const pred2[2] = {pendPred, pred};
                const int ps2[2] = {pendPs, ps};
                s->idctAddPair(blk2, pred2, ps2, dst2, ds2);
            }
            pendBlk = nullptr;
            continue;
        }
        if (intra)
            s->idctPut(s->blocks[k], dst, ds);
        else
            s->idctAdd(s->blocks[k], pred, ps, dst, ds);
    }
    // An odd number of coded blocks leaves one pending, which goes through the single form.
    if (pendBlk) {
        if (intra)
            s->idctPut(pendBlk, pendDst, pendDs);
        else
            s->idctAdd(pendBlk, pendPred, pendPs, pendDst, pendDs);
    }
    if (direct || !toPicture) return;
    for (int r = 0; r < 16; ++r) std::memcpy(s->cur[0] + size_t(y + r) * ls + x, mp.p[0] + 16 * r, 16);
    if (s->chroma_format == 3) {
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < 16; ++r) std::memcpy(s->cur[p] + size_t(cy + r) * cs + cx, mp.p[p] + 16 * r, 16);
    } else {
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < mp.cRows; ++r) std::memcpy(s->cur[p] + size_t(cy + r) * cs + cx, mp.p[p] + 8 * r, 8);
    }
}

void reconstruct(rawpic_state* s, rawpic_ctl* c, int type, int motionType, const int32_t fs[4], const int32_t dmv[2],
                 int dctType, int cbp, bool coded)
{
    const int x = 16 * (c->mbAddress % s->mbWidth), y = 16 * (c->mbAddress / s->mbWidth);
    // A B macroblock with neither direction set forms no prediction.
    if (!(type & 1) && (type & 0xC || s->picture_coding_type == 2)) {
        // A vector outside the reference marks the picture, but decoding goes on: the bitstream
        // position is still good, so errorFlag is cleared.
        if (formPredictions(s, c, type, motionType, fs, dmv, x, y)) {
            *s->curError |= 2;
            s->errorFlag = 0;
        }
    }
    storeMacroblock(s, (type & 1) != 0, dctType, coded ? cbp : 0, x, y);
    s->outPlanes[0] = s->cur[0];
    s->outPlanes[1] = s->cur[1];
    s->outPlanes[2] = s->cur[2];
    const int field = s->picture_structure != 3 ? 2 : 1;
    const int strides[3] = {s->strides[0] * field, s->strides[1] * field, s->strides[2] * field};
    if (s->output) s->output(s->outPlanes, strides, x, y, s->mb);
}

// Rebuilds a macroblock the stream leaves out. In a P picture it is a copy with zero vectors; in a
// B picture it repeats the directions of the last coded macroblock with the current predictors. It
// reads lastType and PMV, so it must run before the next macroblock's modes change them.
void skippedMacroblock(rawpic_state* s, rawpic_ctl* c)
{
    const bool frame = s->picture_structure == 3;
    const int pct = s->picture_coding_type;
    // A skipped macroblock breaks DC prediction just as a non-intra one does.
    std::memset(c->dcPred, 0, sizeof c->dcPred);
    if (pct == 2) std::memset(c->PMV, 0, sizeof c->PMV);
    const int motionType = frame ? 2 : 1;
    // In a field picture the reference is the field of the same parity.
    const int32_t same = s->picture_structure == 2 ? 1 : 0;
    const int32_t fs[4] = {same, same, same, same};
    const int32_t dmv[2] = {0, 0};
    if (s->mbInfo)
        s->mbInfo(s->mbInfoContext, c->mbAddress, 1, s->lastType, motionType, 1, s->quantiser_scale, 0,
                  &c->PMV[0][0][0], fs, dmv, nullptr);
    // The predictor resets above happen in this mode too, since later vectors depend on them.
    if (s->noReconstruction) return;
    int type = 0;
    if (pct == 2)
        type = 8;
    else if (pct == 3 && !(s->lastType & 1))
        type = s->lastType & 0xC;
    const int x = 16 * (c->mbAddress % s->mbWidth), y = 16 * (c->mbAddress / s->mbWidth);
    if (type && formPredictions(s, c, type, motionType, fs, dmv, x, y)) {
        *s->curError |= 2;
        s->errorFlag = 0;
    }
    storeMacroblock(s, false, 0, 0, x, y);
    const int field = frame ? 1 : 2;
    const int strides[3] = {s->strides[0] * field, s->strides[1] * field, s->strides[2] * field};
    s->outPlanes[0] = s->cur[0];
    s->outPlanes[1] = s->cur[1];
    s->outPlanes[2] = s->cur[2];
    if (s->output) s->output(s->outPlanes, strides, x, y, s->mb);
}

} // namespace

// Expects mbAddress at the first macroblock. Returns -1 once the picture's last macroblock is
// done, 0 at the slice end or on an error, with errorFlag telling which, and 768 when too few
// bytes are left to start another macroblock.
int rawpicDecodeSlice(rawpic_state* s, rawpic_ctl* c)
{
    bsReader* b = &s->bs;
    const rawpicTables& t = rawpicCodeTables();
    s->errorFlag = 0;
    if (bsBytesLeft(b) <= 768) return 768;
    // An extension inside the picture may not change the geometry of the planes.
    if (s->chroma_format != s->setupChroma || s->horizontal_size != s->setupWidth ||
        s->vertical_size != s->setupHeight) {
        s->errorFlag = 1;
        return 0;
    }
    // Bit 0x100 means the last call ended between macroblocks, before the address increment, so
    // the modes are not read first.
    bool resume = (c->parseState & 0x100) != 0;
    for (;;) {
        if (!resume) {
            mbModes m;
            macroblockModes(s, t, m);
            if (failed(s)) return 0;
            // The new scale stays in force for the following macroblocks until another one is
            // coded.
            if (m.type & 16) s->quantiser_scale = rawpicQuantiserScale(s, int(bsGetBits(b, 5)));
            const bool concealment = (m.type & 1) && s->concealment_motion_vectors && s->mpeg2;
            if ((m.type & 8) || concealment) motionVectors(s, c, t, m, 0);
            if (failed(s)) return 0;
            if (m.type & 4) motionVectors(s, c, t, m, 1);
            if (failed(s)) return 0;
            // A marker bit follows concealment vectors.
            if (concealment) bsFlushBits(b, 1);
            if (m.type & 2) {
                const uint32_t code = bsShowBits(b, 9);
                const rawVlc e = t.cbp[code];
                if (code == 0 || !e.len) {
                    s->errorFlag = 1;
                    return 0;
                }
                bsFlushBits(b, e.len);
                m.cbp = e.value;
                // The extra bits go below the six standard ones, so block 0 stays on top: 100000
                // followed by 01 gives 10000001, blocks 0 and 7.
                if (s->chroma_format == 2) m.cbp = (m.cbp << 2) | int(bsGetBits(b, 2));
                if (s->chroma_format == 3) m.cbp = (m.cbp << 6) | int(bsGetBits(b, 6));
            } else if (m.type & 1) {
                // Intra macroblocks send no pattern because every block is coded: 6 blocks give
                // 63.
                m.cbp = (1 << s->blocksPerMb) - 1;
            }
            if (!decodeBlocks(s, c, t, m)) return 0;
            // D pictures end each macroblock with one extra bit.
            if (s->picture_coding_type == 4) bsFlushBits(b, 1);
            if (failed(s)) return 0;
            // These resets come after this macroblock's own data is decoded, which still needed
            // the old predictors, and before mbInfo and reconstruct read PMV. Intra macroblocks
            // keep vectors just when they carried concealment ones.
            if (!(m.type & 1)) std::memset(c->dcPred, 0, sizeof c->dcPred);
            if ((m.type & 1) && !concealment) std::memset(c->PMV, 0, sizeof c->PMV);
            if (s->picture_coding_type == 2 && !(m.type & (1 | 8))) {
                c->PMV[0][0][0] = c->PMV[0][0][1] = c->PMV[1][0][0] = c->PMV[1][0][1] = 0;
                // Presents the macroblock as a plain zero-vector prediction: whole frame, or the
                // field of the same parity.
                m.motionType = s->picture_structure == 3 ? 2 : 1;
                m.fieldSelect[0] = m.fieldSelect[2] = s->picture_structure == 2 ? 1 : 0;
            }
            s->lastType = m.type;
            if (s->mbInfo)
                s->mbInfo(s->mbInfoContext, c->mbAddress, 0, m.type, m.motionType, m.dctType, s->quantiser_scale, m.cbp,
                          &c->PMV[0][0][0], m.fieldSelect, m.dmvector, &s->blocks[0][0]);
            if (!s->noReconstruction)
                reconstruct(s, c, m.type, m.motionType, m.fieldSelect, m.dmvector, m.dctType, m.cbp, true);
            if (++c->mbAddress >= c->mbCount) return -1;
        }
        resume = false;
        c->parseState &= ~0x100u;
        // 23 zero bits are the start of a start code prefix and mark the end of the slice. They
        // must be tested first, as the address lookup would report them as an invalid code.
        if (bsShowBits(b, 23) == 0) return 0;
        bool escaped;
        const int inc = rawpicAddressIncrement(s, &escaped);
        if (inc == 0) {
            s->errorFlag = 1;
            return 0;
        }
        if (inc < 0) {
            // After an escape part of the increment is already consumed and cannot be read again,
            // so the slice is given up. Otherwise the next call can resume here.
            if (escaped) return 0;
            c->parseState |= 0x100;
            return 768;
        }
        // An increment of 3 means two skipped macroblocks and then a coded one at the resulting
        // address.
        for (int k = 1; k < inc; ++k) {
            skippedMacroblock(s, c);
            if (++c->mbAddress >= c->mbCount) return -1;
        }
        if (bsBytesLeft(b) <= 768) return 768;
    }
}

} // namespace videnc
