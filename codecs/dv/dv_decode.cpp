// DV decoder: system detection, video segment decoding and the frame loop.
#include <emmintrin.h>

#include <cstring>
#include <memory>

#include "dv_coder.h"
#include "dv_internal.h"

namespace dv {
namespace {

// Turns one compressed DV frame into a picture through a colour writer. DecodeDVPicture detects
// the system, checks the source size, reads option records and picks a writer; decodeVideoSegments
// then copies five 80-byte blocks at a time, decodes their codes, runs the inverse transforms and
// hands each macroblock to the writer. Codes that overflow a block's own area continue in areas
// that other blocks left spare, first inside the macroblock, then across the segment. Half-width
// and preview decoding skip that sharing. DecompressBufferDV makes a fresh decoder for each call.
constexpr int kAreaByte[6] = {0, 14, 28, 42, 56, 66};

// Next 16 bits at a bit offset of a padded buffer.
inline uint32_t areaPeek(const uint8_t* p, int bit)
{
    // Three bytes cover 16 bits at any offset: bit 13 starts in byte 1 and needs a right shift of
    // 3. The read can pass the end of an area, hence the padding.
    const uint8_t* b = p + (bit >> 3);
    uint32_t v = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    return (v >> (8 - (bit & 7))) & 0xFFFF;
}
inline int areaBit(const uint8_t* p, int bit) { return (p[bit >> 3] >> (7 - (bit & 7))) & 1; }

// A code stream: pending bits of an unfinished block followed by an area of the segment buffer.
struct Src {
    // The low pendCount bits are used, the earliest in the stream highest.
    uint32_t pend = 0;
    int pendCount = 0;
    const uint8_t* p = nullptr;
    int start = 0;
    int count = 0;
    // Counts from the first pending bit, so the matching offset in p is start + pos - pendCount.
    int pos = 0; // bits consumed
    int left() const { return pendCount + count - pos; }
    uint32_t peek16() const
    {
        if (pos >= pendCount) return areaPeek(p, start + pos - pendCount);
        // The window straddles both sources: with 5 pending bits and pos 2, the 3 left go on top
        // and the area gives the other 13.
        int rem = pendCount - pos;
        uint32_t hi = pend & ((1u << rem) - 1);
        return ((hi << (16 - rem)) | (areaPeek(p, start) >> rem)) & 0xFFFF;
    }
    int bitAt(int i) const
    {
        if (i < pendCount) return (pend >> (pendCount - 1 - i)) & 1;
        return areaBit(p, start + i - pendCount);
    }
};

enum { kFinished, kUnfinished };

// Clears coefficient storage with 16-byte stores (a string store costs more at these sizes).
inline void clearCoeffs(int16_t* c, int blocks)
{
    // Each block is 64 coefficients, so 8 stores of 8. The store needs c aligned to 16 bytes.
    for (int i = 0; i < 8 * blocks; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(c + 8 * i), _mm_setzero_si128());
}

// The bits from a bit offset on, first bit at the top; at least 57 are valid.
inline uint64_t read64(const uint8_t* p, int bit)
{
    uint64_t v;
    std::memcpy(&v, p + (bit >> 3), 8);
    // The swap puts the first byte on top; shifting out up to 7 earlier bits leaves the 57
    // promised.
    return __builtin_bswap64(v) << (bit & 7);
}

// One-step decode of the codes of at most kFastBits bits (with the sign), made from the two-level
// tables; length 0 sends the longer codes through them.
constexpr int kFastBits = 11;
struct FastCode {
    uint8_t length;
    uint8_t step;
    int16_t value;
};

struct FastTable {
    FastCode e[1 << kFastBits];
    explicit FastTable(const DTabEntry* dtab)
    {
        // Every 11-bit pattern gets an entry, so a short code is repeated for all the bits that
        // may follow it.
        for (uint32_t i = 0; i < (1u << kFastBits); ++i) {
            const PTabEntry& pt = P_Tab[i >> (kFastBits - 8)];
            e[i] = {0, 0, 0};
            if (pt.length == 0 || pt.length > kFastBits) continue;
            // The last pt.extra bits of the code choose among the entries that share its 8-bit
            // prefix. For length 10 and extra 2, i loses its lowest bit and the next two give the
            // index.
            const DTabEntry& d = dtab[pt.first + int((i >> (kFastBits - pt.length)) & ((1u << pt.extra) - 1))];
            // A step outside 1 to 255 does not suit the byte field, so its code keeps length 0 and
            // goes the long way.
            if (d.step < 1 || d.step > 255) continue;
            e[i] = {pt.length, uint8_t(d.step), d.value};
        }
    }
};

const FastCode* fastFor(const DTabEntry* dtab)
{
    // Built once, on the first call. Any table other than D_Tab_CIF gets the codes of D_Tab, so a
    // third table would need its own entry here.
    static const FastTable full(D_Tab), cif(D_Tab_CIF);
    return dtab == D_Tab_CIF ? cif.e : full.e;
}

// Keeps the bits not yet consumed (fewer than a code) for a later area.
int keepPending(DecBlock& blk, Src& s, int total, int position)
{
    uint32_t bits = 0;
    int n = total - s.pos;
    // The single load works when the rest lies wholly in the area; n must be above 0 because a
    // shift by 64 is undefined. Otherwise the bits are gathered one by one across the seam, so 3
    // old pending bits and 5 new ones become 8.
    if (s.pos >= s.pendCount && n > 0)
        bits = uint32_t(read64(s.p, s.start + s.pos - s.pendCount) >> (64 - n));
    else
        for (int i = 0; i < n; ++i) bits = (bits << 1) | uint32_t(s.bitAt(s.pos + i));
    blk.pending_bits = bits;
    blk.pending_count = n;
    blk.position = position;
    s.pos += n;
    return kUnfinished;
}

// Adds coefficients to a block until its position passes maxPos (finished) or the next code does
// not fit in the bits left (unfinished). State lives in blk, so a later call with another area
// resumes where this one stopped.
int decodeCodes(DecBlock& blk, Src& s, const DTabEntry* dtab, int maxPos)
{
    int position = blk.position;
    int16_t* coeffs = blk.coeffs;
    const int32_t* scan = blk.scan;
    const int total = s.pendCount + s.count;
    // Codes that begin in the pending bits.
    while (s.pos < s.pendCount) {
        uint32_t w = s.peek16();
        const PTabEntry& pt = P_Tab[w >> 8];
        int len = pt.length;
        // peek16 may have returned bits beyond the area, so the length is checked before the code
        // is believed.
        if (len > total - s.pos) return keepPending(blk, s, total, position);
        const DTabEntry& d = dtab[pt.first + int((w >> (16 - len)) & ((1u << pt.extra) - 1))];
        s.pos += len;
        position += d.step;
        // A step past maxPos ends the block, and its value is dropped. This also keeps the scan
        // index within range.
        if (position > maxPos) {
            blk.position = position;
            return kFinished;
        }
        coeffs[scan[position]] = d.value;
    }
    // Codes wholly in the area: a 64-bit load holds 64 - (bit & 7) bits, each
    // code of at most 16 bits is decoded from it while it lies inside.
    const FastCode* fast = fastFor(dtab);
    const uint8_t* p = s.p;
    // Turns pos into a bit offset in p: with start 100 and 5 pending bits, pos 7 is bit 102.
    const int base = s.start - s.pendCount;
    int pos = s.pos;
    for (;;) {
        const int bit = base + pos;
        uint64_t w = read64(p, bit);
        // With bit & 7 equal to 3, w holds 61 valid bits; a 16-bit code begun 45 bits in ends
        // exactly at the last one.
        const int limit = pos + 48 - (bit & 7); // a code begun by here ends inside w
        do {
            const FastCode f = fast[w >> (64 - kFastBits)];
            int len, step, value;
            if (f.length) {
                len = f.length;
                step = f.step;
                value = f.value;
            } else {
                // Longer codes take the two-level lookup: the top 8 bits choose the prefix entry,
                // then its extra bits the code.
                const PTabEntry& pt = P_Tab[w >> 56];
                len = pt.length;
                // The test for zero avoids a shift by 64, which is undefined.
                const uint32_t top = len ? uint32_t(w >> (64 - len)) : 0;
                const DTabEntry& d = dtab[pt.first + int(top & ((1u << pt.extra) - 1))];
                step = d.step;
                value = d.value;
            }
            // Checked before the step is applied, so the whole code is read again once more bits
            // arrive.
            if (len > total - pos) {
                s.pos = pos;
                return keepPending(blk, s, total, position);
            }
            pos += len;
            w <<= len;
            position += step;
            if (position > maxPos) {
                // pos now stands just after the ending code; the caller treats what follows as
                // spare.
                s.pos = pos;
                blk.position = position;
                return kFinished;
            }
            coeffs[scan[position]] = int16_t(value);
        } while (pos <= limit);
    }
}

void blockStart(DecMacroblock& mb, int b, const uint8_t* seg, int mbBase)
{
    // Run this after the coefficients are cleared, since it stores the first one.
    DecBlock& blk = mb.blocks[b];
    // Four areas of 14 bytes are followed by two of 10, which fills the 76 bytes after the 4-byte
    // start of an 80-byte block.
    const uint8_t* a = seg + mbBase + kAreaByte[b];
    // Nine bits in two's complement: bytes 0xFF and 0x80 give 511, which becomes -1 and is stored
    // as -8. With the mode bit and two class bits this takes 12 bits, which is why the codes start
    // at bit 12.
    int dc = (int(a[0]) << 1) | (a[1] >> 7);
    if (dc & 0x100) dc -= 512;
    blk.coeffs[0] = int16_t(8 * dc);
    blk.mode = (a[1] >> 6) & 1;
    blk.class_no = (a[1] >> 4) & 3;
    blk.scan = blk.mode ? dvc_2x4x8_zig_zag_scan : dvc_8x8_zig_zag_scan;
    blk.position = 0;
    blk.pending_bits = 0;
    blk.pending_count = 0;
}

// Both in bits; start is an offset from the beginning of the segment buffer.
struct Spare {
    int start, count;
};

// Feeds spare areas to unfinished blocks in list order; returns the index of the first
// unfinished block left, and leaves the unused spare bits in `rest`.
void distribute(DecBlock** unfinished, int nUnfinished, int& ub, const Spare* spares, int nSpares, const uint8_t* seg,
                Spare* rest, int& nRest)
{
    // One spare area may serve several blocks and one block may use several areas, so the two
    // indexes advance separately. ub is the caller's variable and tells it where the unfinished
    // blocks begin.
    int sp = 0;
    Spare cur{0, 0};
    bool haveCur = false;
    while (ub < nUnfinished) {
        if (!haveCur) {
            if (sp >= nSpares) break;
            cur = spares[sp++];
            haveCur = true;
        }
        DecBlock& blk = *unfinished[ub];
        Src s;
        s.pend = blk.pending_bits;
        s.pendCount = blk.pending_count;
        s.p = seg;
        s.start = cur.start;
        s.count = cur.count;
        int r = decodeCodes(blk, s, D_Tab, 63);
        if (r == kFinished) {
            // Pending bits did not come from this area: with 4 pending and pos at 10, the area
            // loses 6 bits and the next block starts after them.
            int used = s.pos - s.pendCount;
            cur.start += used;
            cur.count -= used;
            blk.pending_count = 0;
            ++ub;
        } else {
            haveCur = false; // spare area used up, the block holds every bit left
        }
    }
    // The partly used area goes first, then the untouched ones, which keeps them in stream order.
    if (haveCur && cur.count > 0) rest[nRest++] = cur;
    for (; sp < nSpares; ++sp)
        if (spares[sp].count > 0) rest[nRest++] = spares[sp];
}

} // namespace

// seg: the five video blocks of a segment (400 bytes plus padding); mb[k].data unused here.
static void decodeSegmentFull(DecMacroblock* mbs, const uint8_t* seg)
{
    // Room for every block of the segment, 5 macroblocks of 6. The pointers refer into mbs, which
    // must outlive the three passes.
    DecBlock* segUnfinished[30];
    int nSegUnfinished = 0;
    Spare segSpares[64];
    int nSegSpares = 0;
    bool bit3Seen = false;
    for (int k = 0; k < 5; ++k) {
        DecMacroblock& mb = mbs[k];
        // Bit 0 of sta drops the macroblock: it is not decoded, gives no spares, and
        // decodeVideoSegments does not write it.
        if (mb.sta & 1) continue;
        int base = 80 * k + 4;
        DecBlock* unfinished[6];
        int nUnfinished = 0;
        Spare spares[6];
        int nSpares = 0;
        for (int b = 0; b < 6; ++b) {
            clearCoeffs(mb.coeff[b], 1);
            blockStart(mb, b, seg, base);
            DecBlock& blk = mb.blocks[b];
            Src s;
            s.p = seg;
            // The first 12 bits were read by blockStart.
            s.start = 8 * (base + kAreaByte[b]) + 12;
            s.count = DVC_Bits_per_Block_i[b];
            if (decodeCodes(blk, s, D_Tab, 63) == kUnfinished)
                unfinished[nUnfinished++] = &blk;
            else if (s.left() > 0)
                spares[nSpares++] = {s.start + s.pos, s.left()};
        }
        int ub = 0;
        Spare rest[8];
        int nRest = 0;
        distribute(unfinished, nUnfinished, ub, spares, nSpares, seg, rest, nRest);
        for (int i = 0; i < nRest; ++i) segSpares[nSegSpares++] = rest[i];
        // From the first macroblock with this bit on, unfinished blocks stay out of the segment
        // pass and keep what they have. Their spare bits are still offered to the earlier blocks.
        if (mb.sta & 8) bit3Seen = true;
        if (!bit3Seen)
            for (; ub < nUnfinished; ++ub) segUnfinished[nSegUnfinished++] = unfinished[ub];
    }
    int ub = 0;
    Spare rest[64];
    int nRest = 0;
    // A block still unfinished after this keeps the coefficients found so far, and the others stay
    // zero from the clearing.
    distribute(segUnfinished, nSegUnfinished, ub, segSpares, nSegSpares, seg, rest, nRest);
}

// Decodes each block from its own area alone and ignores whether it finished, trading detail for
// speed. maxPos 18 with the CIF table serves the half-size transforms.
static void decodeSegmentPass1(DecMacroblock* mbs, const uint8_t* seg, const DTabEntry* dtab, int maxPos)
{
    for (int k = 0; k < 5; ++k) {
        DecMacroblock& mb = mbs[k];
        if (mb.sta & 1) continue;
        // One call clears six blocks, which relies on their coefficients lying back to back.
        clearCoeffs(&mb.coeff[0][0], 6);
        int base = 80 * k + 4;
        for (int b = 0; b < 6; ++b) {
            blockStart(mb, b, seg, base);
            Src s;
            s.p = seg;
            s.start = 8 * (base + kAreaByte[b]) + 12;
            s.count = DVC_Bits_per_Block_i[b];
            decodeCodes(mb.blocks[b], s, dtab, maxPos);
        }
    }
}

} // namespace dv

using namespace dv;

namespace {

// The case of the letters matters: YUYV gives 0x2332 but YuYv gives 0x12332. Zero means an unknown
// format.
uint32_t layoutCode(uint32_t fourcc)
{
    switch (fourcc) {
        case DV_TAG('Y', 'U', 'Y', '2'):
        case DV_TAG('Y', 'U', 'Y', 'V'):
            return 0x2332;
        case DV_TAG('U', 'Y', 'V', 'Y'):
            return 0x2331;
        case DV_TAG('Y', 'u', 'Y', 'v'):
            return 0x12332;
        case DV_TAG('U', 'y', 'V', 'y'):
            return 0x12331;
        case DV_TAG('V', 'U', 'Y', 'A'):
            return 0x4330;
        case DV_TAG('B', 'G', 'R', '3'):
            return 0x3320;
        case DV_TAG('R', '2', '4', 'C'):
            return 0x13320;
        case DV_TAG('B', 'G', 'R', '4'):
        case DV_TAG('B', 'G', 'R', 'A'):
            return 0x4323;
        case DV_TAG('R', '3', '2', 'C'):
            return 0x14323;
        case DV_TAG('R', '5', '5', '5'):
            return 0x2326;
        case DV_TAG('R', '5', '6', '5'):
            return 0x2325;
        default:
            return 0;
    }
}

// The caller owns the writer and must release it. An unknown layout gives nullptr.
color_converter* writerFor(uint32_t layout, uint32_t system, uint32_t half, uint32_t letterbox)
{
    switch (layout) {
        case 0x4330:
            return CWriteYCbCrA_new(0, system, half, letterbox);
        case 0x2331:
            return CWriteUYVY_new(0, system, half, letterbox);
        case 0x12331:
            return CWriteUyVy_new(0, system, half, letterbox);
        case 0x2332:
            return CWriteYUYV_new(0, system, half, letterbox);
        case 0x12332:
            return CWriteYuYv_new(0, system, half, letterbox);
        case 0x3320:
            return CWriteBGR3_new(0, system, half, letterbox);
        case 0x13320:
            return CWriteR24C_new(0, system, half, letterbox);
        case 0x4323:
            return CWriteBGR4_new(0, system, half, letterbox);
        case 0x14323:
            return CWriteR32C_new(0, system, half, letterbox);
        case 0x2326:
            return CWriteR555_new(0, system, half, letterbox);
        case 0x2325:
            return CWriteR565_new(0, system, half, letterbox);
        default:
            return nullptr;
    }
}

struct Adjust {
    bool on = false;
    int16_t offsets[6] = {};
    // Indexed by group (luma, cr, cb), transform mode, pattern and coefficient. Filled just when
    // `on` is set, so test that first.
    int16_t weights[3][2][4][64];
};

void swapFieldRows(uint8_t* blk)
{
    // Exchanges rows 0 and 1, 2 and 3, and so on, which swaps the two fields inside the block.
    for (int r = 0; r < 8; r += 2) {
        uint8_t tmp[8];
        std::memcpy(tmp, blk + 8 * r, 8);
        std::memcpy(blk + 8 * r, blk + 8 * r + 8, 8);
        std::memcpy(blk + 8 * r + 8, tmp, 8);
    }
}

void decodeVideoSegments(int first, int end, const Adjust& adj, bool half, uint32_t flags, const uint32_t (*lut)[2],
                         const uint32_t* offsets, const uint8_t* frame, color_converter* writer)
{
    auto mbs = std::make_unique<DecMacroblock[]>(5);
    // decodeCodes writes through these pointers, so they are linked once, before the first
    // segment.
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 6; ++b) mbs[k].blocks[b].coeffs = mbs[k].coeff[b];
    alignas(16) uint8_t out[6][64];
    uint8_t seg[400 + 8];
    // read64 loads eight bytes even at the very end of the 400, so these extra bytes must exist;
    // zeros make the result repeatable.
    std::memset(seg + 400, 0, 8);
    for (int g = first; g < end; ++g) {
        // Offsets point at the fourth byte of a block, so 3 is taken off to copy from its start.
        // Just the first of five entries is used, as the five blocks lie together.
        const uint8_t* from = frame + offsets[5 * g] - 3;
        for (int i = 0; i < 400; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(seg + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        for (int k = 0; k < 5; ++k) {
            int i = 5 * g + k;
            // The high half is the status and the low half the quantiser number: 0x8A gives sta 8
            // and qno 10.
            uint8_t stq = seg[80 * k + 3];
            mbs[k].sta = stq >> 4;
            mbs[k].qno = stq & 15;
            mbs[k].x = lut[i][0];
            mbs[k].y = lut[i][1];
        }
        // Half size takes precedence over the preview flag.
        if (half)
            decodeSegmentPass1(mbs.get(), seg, D_Tab_CIF, 18);
        else if (flags & DV_DEC_PREVIEW)
            decodeSegmentPass1(mbs.get(), seg, D_Tab, 63);
        else
            decodeSegmentFull(mbs.get(), seg);
        const Kernels& kn = kernels();
        for (int k = 0; k < 5; ++k) {
            DecMacroblock& mb = mbs[k];
            // mbs is reused between segments, so a skipped macroblock still holds older
            // coefficients and must not be drawn.
            if (mb.sta & 1) continue;
            for (int b = 0; b < 6; ++b) {
                DecBlock& blk = mb.blocks[b];
                // Class and qno together pick one of 64 table numbers.
                int t = int(DQTno_QNO_class_no[16 * blk.class_no + mb.qno]);
                if (half) {
                    if (blk.mode == 0)
                        kn.idct88_4x4(blk.coeffs, iWeight8x8_4x4 + 64 * t, out[b]);
                    else
                        kn.idct248_4x4(blk.coeffs, iWeight2x4x8_4x4 + 64 * t, out[b]);
                    // Adjustments and the field swap below do not apply at half size.
                    continue;
                }
                int pattern = DQT_No_Shift_T[2 * t + blk.mode][0];
                int shift = DQT_No_Shift_T[2 * t + blk.mode][1];
                const int16_t* w;
                if (adj.on) {
                    // Shifting the first coefficient moves the block's overall level, so the
                    // offset goes in before the transform.
                    blk.coeffs[0] = int16_t(uint16_t(blk.coeffs[0] + adj.offsets[b]));
                    int group = b < 4 ? 0 : b == 4 ? 1 : 2;
                    w = adj.weights[group][blk.mode][pattern];
                } else {
                    w = (blk.mode == 0 ? iWeight8x8HQ : iWeight2x4x8HQ) + 64 * pattern;
                }
                kn.idct(out[b], blk.coeffs, w, shift, blk.mode);
                if (flags & DV_DEC_FIELD_SWAP) swapFieldRows(out[b]);
            }
            writer->convert_mb(writer, mb.x, mb.y, &out[0][0]);
        }
    }
}

// Bytes past the end read as 0, which lets the detection below probe fixed offsets in a short
// buffer.
inline uint8_t at(const uint8_t* f, uint32_t n, uint32_t i) { return i < n ? f[i] : 0; }

} // namespace

extern "C" {

uint32_t DV_layout_code(uint32_t fourcc) { return layoutCode(fourcc); }

// Describes a frame as a system number in the low byte plus flags. DecodeDVPicture accepts 0 (12
// sequences) and 3 (10 sequences), takes 0x4000 as header blocks present and 0x1000 as
// letterboxed. 0x800 marks clues that disagree, or no data.
uint32_t get_DV_system(const uint8_t* frame, uint32_t bytes)
{
    if (!frame || bytes == 0) return 0x800 | 0xFF;
    uint32_t result = 0;
    int headerSystem = -1; // 0 = 525/60, 1 = 625/50
    bool apt = false;
    uint32_t vaux = 0;
    uint8_t b0 = frame[0];
    if ((b0 & 0x70) == 0x10) {
        result = 0x4000;
        headerSystem = (at(frame, bytes, 3) & 0x80) ? 1 : 0;
        bool all = true;
        for (int i = 4; i < 8; ++i)
            if ((at(frame, bytes, uint32_t(i)) & 7) != 7) all = false;
        if (all) {
            apt = true;
            result = 0xC000;
        }
        // A header block pushes the later data 80 bytes on.
        vaux = 80;
    } else if (b0 == 0x3F) {
        if ((at(frame, bytes, 560) & 0xF0) != 0x90) result = 0x2000;
    }
    if (headerSystem == 0) result |= 1;
    int vaux60 = 0;
    bool headerless60 = false;
    // Two packs, five bytes apart, must both carry their identifiers before their contents are
    // used.
    if (at(frame, bytes, vaux + 368) == 0x60 && at(frame, bytes, vaux + 373) == 0x61) {
        uint8_t vs3 = at(frame, bytes, vaux + 368 + 3);
        int f60 = (vs3 & 0x20) ? 0 : 1;
        if (headerSystem < 0)
            headerless60 = f60 == 1;
        else if (f60 != (headerSystem == 0 ? 1 : 0))
            result |= 0x800;
        vaux60 = f60;
        int stype = vs3 & 0x1F;
        if (apt)
            result |= (stype == 4) ? 4 : 2;
        else if (result & 1)
            result |= 2;
        int disp = at(frame, bytes, vaux + 373 + 2) & 7;
        int bs = at(frame, bytes, vaux + 373 + 3) & 3;
        if ((disp == 2 && bs == 0) || (disp == 7 && bs == 1) || (disp == 6 && bs == 1)) result |= 0x1000;
    } else if (result & 1) {
        // With no packs, a 525 header alone settles the system: 1 becomes 3.
        result |= 2;
    }
    if (bytes == 120000 && vaux60 == 0) result |= 0x801;
    // Here the byte count decides the system: 0xC005 with 120000 bytes becomes 0xC803.
    if ((bytes == 120000 || bytes == 144000) && (result & 4))
        result = (result & ~0xFFu) | 0x800 | (bytes == 144000 ? 0 : 3);
    // A frame without header blocks takes its system from its VAUX source pack.
    if (headerless60 && (result & 0xFF) == 0) result |= 3;
    return result;
}

} // extern "C"

// ready stays 0 until Init, which makes DecodeDVPicture return 0.
CDVCoder::CDVCoder() : ready(0), is_525(0), sequences(0), units(0), dsf_byte(0), lut(m_LUT_PAL) {}

int CDVCoder::Init(int is525)
{
    is_525 = is525 ? 1 : 0;
    lut = is525 ? static_cast<void*>(m_LUT_NTSC) : static_cast<void*>(m_LUT_PAL);
    sequences = is525 ? 10 : 12;
    dsf_byte = is525 ? 0x3F : 0xBF;
    ready = 1;
    // Counts 80-byte blocks, 1500 or 1800, as PatchHeader needs. DecodeDVPicture replaces it with
    // macroblocks, 1350 or 1620.
    units = 150 * sequences;
    return 1;
}

// Fills the system's table in macroblock units (never the pixel tables an encoder may point at).
void CDVCoder::MakeLUT() { MakeLUT_NTSC_PAL(is_525 ? 1 : 0, is_525 ? &m_LUT_NTSC[0][0] : &m_LUT_PAL[0][0]); }

int CDVDecoder::GetPALorNTSC(char* p) { return (uint8_t(*p) >> 4) == 0xB ? 0 : 1; }

void CDVDecoder::PatchHeader(char* frame)
{
    for (int b = 0; b < units; ++b) {
        // Each sequence of 150 blocks has a header (left as it is), two blocks marked 0x3F and
        // three marked 0x5F. From place 6 on, every sixteenth is 0x7F, 9 in all, and the other 135
        // are 0x9F.
        int place = b % 150;
        uint8_t* p = reinterpret_cast<uint8_t*>(frame) + 80 * b;
        if (place == 0) continue;
        if (place <= 2)
            p[0] = 0x3F;
        else if (place <= 5)
            p[0] = 0x5F;
        else if ((place - 6) % 16 == 0)
            p[0] = 0x7F;
        else
            p[0] = 0x9F;
    }
}

uint32_t CDVDecoder::DecodeDVPicture(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                                     uint32_t height, uint32_t flags, uint32_t layout, uint8_t* options)
{
    if (!ready || !src || !dst) return 0;
    uint32_t r = get_DV_system(src, srcBytes);
    uint32_t system = r & 0xFF;
    uint32_t letterbox = (r & 0x1000) && !(flags & DV_DEC_NO_LETTERBOX) ? 1 : 0;
    bool withHeader = (r & 0x4000) != 0;
    const uint32_t* offsets = withHeader ? MB_Offset : MB_Offset_no_H0;
    int sequences, units;
    const uint32_t(*lut)[2];
    if (system == 0) {
        sequences = 12;
        units = 1620;
        lut = MB_LUT_PAL;
    } else if (system == 3) {
        sequences = 10;
        units = 1350;
        lut = MB_LUT_NTSC;
    } else {
        return 0;
    }
    // Must come before the two assignments below, because Init sets both counts itself.
    Init((r & 1) || height == 480 || height == 240);
    this->sequences = sequences;
    this->units = units;
    // Decode only when the source holds every byte of the detected system.
    uint32_t need = uint32_t(sequences) * (withHeader ? kSeqBytes : kSeqBytesNoHeader);
    if (srcBytes < need) return 0;
    uint32_t half = width == 360 ? 1 : 0;

    color_converter* writer = nullptr;
    auto adj = std::make_unique<Adjust>();
    if (options) {
        uint8_t* rec = options;
        // Walks records laid end to end, each opening with a tag and its size. A header with size
        // 7 or less must follow the last one, as it is read to find the end.
        for (;;) {
            DvOptionHeader h;
            std::memcpy(&h, rec, sizeof h);
            if (h.tag == DV_TAG('E', 'X', 'T', ' ') && h.size >= sizeof(DvExtRecord)) {
                DvExtRecord e;
                std::memcpy(&e, rec, sizeof e);
                if (e.create) {
                    color_converter* made = e.create(0, system, half, letterbox, rec + sizeof(DvExtRecord));
                    if (made) {
                        // A later record replaces an earlier writer, so the old one is released
                        // first. If create returns null, the earlier choice stands.
                        if (writer) writer->release(writer);
                        writer = made;
                    }
                }
            } else if (h.tag == DV_TAG('E', 'X', 'T', '0') && h.size >= sizeof(DvExt0Record) && !half) {
                DvExt0Record e;
                std::memcpy(&e, rec, sizeof e);
                adj->on = true;
                for (int b = 0; b < 4; ++b) adj->offsets[b] = int16_t(e.luma_offset >> 2);
                adj->offsets[4] = int16_t(e.cr_offset >> 2);
                adj->offsets[5] = int16_t(e.cb_offset >> 2);
                int32_t gains[3] = {e.luma_gain, e.cr_gain, e.cb_gain};
                for (int gr = 0; gr < 3; ++gr)
                    for (int p = 0; p < 4; ++p)
                        for (int i = 0; i < 64; ++i) {
                            // Gains have 14 fraction bits, so 16384 leaves a weight unchanged. At
                            // 8192 a weight of 101 becomes 50, since adding 8191 rounds an exact
                            // half down.
                            adj->weights[gr][0][p][i] =
                                int16_t((int32_t(iWeight8x8HQ[64 * p + i]) * gains[gr] + 8191) >> 14);
                            adj->weights[gr][1][p][i] =
                                int16_t((int32_t(iWeight2x4x8HQ[64 * p + i]) * gains[gr] + 8191) >> 14);
                        }
            }
            rec += h.size;
            DvOptionHeader next;
            std::memcpy(&next, rec, sizeof next);
            if (h.size == 0 || next.size <= 7) break;
        }
    }
    if (!writer) writer = writerFor(layout, system, half, letterbox);
    if (!writer) return 0;
    // setup must precede the first macroblock, and release comes last; no return lies between
    // them, so the writer is not leaked.
    writer->setup(writer, dst, dstPitch, width, height);
    decodeVideoSegments(0, units / 5, *adj, half != 0, flags, lut, offsets, src, writer);
    writer->finish(writer);
    writer->end(writer);
    writer->release(writer);
    return 1;
}

extern "C" {

// Returns src whether or not a picture was written. Init(0) just makes the decoder ready; the real
// system is found from the frame.
uint8_t* DecompressBufferDV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                            uint32_t height, uint32_t flags, uint32_t layout, uint8_t* options)
{
    auto coder = std::make_unique<CDVDecoder>();
    coder->Init(0);
    coder->DecodeDVPicture(src, srcBytes, dst, dstPitch, width, height, flags, layout, options);
    return src;
}

// Returns 0 for an unknown fourcc and 1 otherwise, so 1 means the format was accepted, not that a
// picture was written.
uint32_t DecompressBuffer_DV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t fourcc, uint32_t, uint8_t* options)
{
    uint32_t layout = layoutCode(fourcc);
    if (!layout) return 0;
    DecompressBufferDV(src, srcBytes, dst, dstPitch, width, height, flags, layout, options);
    return 1;
}

uint32_t DSDecompressBuffer_DV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                               uint32_t height, uint32_t flags, uint32_t fourcc, uint32_t count, uint8_t* options)
{
    return DecompressBuffer_DV(src, srcBytes, dst, dstPitch, width, height, flags, fourcc, count, options);
}

} // extern "C"
