// DV encoder: forward transform, quantisation and rate control, VLC packing and the frame loop.
#include <cstring>
#include <memory>

#include "dv_coder.h"
#include "dv_internal.h"

namespace dv {

// Compresses one picture into a DV frame made of 80-byte blocks. The extern "C" entry points build
// a CDVEncoder, which checks sizes, picks a pixel reader and hands over to encodeSequences. That
// loop transforms five macroblocks at a time, quantises them, lowers their quantiser numbers until
// the bits fit (skipped in fast mode) and packs the codes into 380 bytes. The stages share one
// EncMacroblock array and change its coefficients in place, so their order matters: class and
// activity need unquantised values, and the packer needs the run lists the quantiser leaves.
void SR_fDCT_MB(EncMacroblock* mb, uint8_t (*samples)[64])
{
    const Kernels& kn = kernels();
    alignas(32) int16_t result[64];
    for (int b = 0; b < 6; ++b) {
        EncBlock& blk = mb->blocks[b];
        blk.mode = SR_FindDCTinp(samples[b]);
        const int32_t* scan;
        if (blk.mode) {
            kn.fdct248(result, samples[b], fWeight2x4x8);
            scan = dvc_2x4x8_zig_zag_scan;
        } else {
            kn.fdct88(result, samples[b], fWeight8x8);
            scan = dvc_8x8_zig_zag_scan;
        }
        for (int k = 1; k < 64; ++k) blk.coeffs[k] = result[scan[k]];
        // Rounds the DC and centres it on zero: a raw 2048 gives (2048 + 3) >> 3 = 256, so dc is
        // 0. The stream keeps nine bits of it.
        blk.dc = ((int(uint16_t(result[0])) + 3) >> 3) - 256;
        // DC travels in the block header, so slot 0 is zeroed. Loops that start at k = 0 can then
        // run over it without changing a sum or a shift result.
        blk.coeffs[0] = 0;
    }
}

// Packs two results into one int: the sum of magnitudes in the upper 16 bits and the largest in
// the lower 16. The sum cannot overflow its half, as 63 * 1023 = 64449. It can set the top bit, so
// callers must cast to unsigned before shifting it down.
int Get_ACmax(const int16_t* c)
{
    uint32_t sum = 0;
    int mx = 0;
    for (int k = 1; k < 64; ++k) {
        // Coefficients are read as a sign in bit 15 with the magnitude in the low bits, not as
        // two's complement. Masking therefore gives the absolute value directly.
        int m = uint16_t(c[k]) & 0x3FF;
        sum += uint32_t(m);
        if (m > mx) mx = m;
    }
    return int(((sum & 0xFFFF) << 16) | uint32_t(mx));
}

// The peak magnitude picks the class, with stricter limits for the last two blocks. A peak of 8
// gives class 0 in blocks 0 to 3, class 2 in block 4 and class 3 in block 5.
int SR_FindClassNumber(int m, int block)
{
    if (block < 4) return m <= 23 ? 0 : m <= 35 ? 1 : m <= 255 ? 2 : 3;
    if (block == 4) return m <= 4 ? 1 : m <= 11 ? 2 : 3;
    return m <= 4 ? 2 : 3;
}

// Shifts each coefficient by the amount pattern t gives for its area. The arithmetic shift keeps
// bit 15 and smears the sign only into bits above the magnitude: 0x8005 >> 1 is 0xC002, still
// negative with a low byte of 2.
static void quantizePattern(int16_t* c, int t)
{
    if (t == 0) return;
    for (int k = 0; k < 64; ++k) c[k] = int16_t(c[k] >> DQTshift_DQT[t][Area_no_zigzag[k]]);
}

// Unlike Get_ACmax, this keeps only 15 bits of the sum, so totals above 32767 wrap.
int GetAC_absAV(const int16_t* c)
{
    int sum = 0;
    for (int k = 0; k < 64; ++k) sum += uint16_t(c[k]) & 0x3FF;
    return sum & 0x7FFF;
}

} // namespace dv

extern "C" {
// CheckStat's histogram: 128 activity buckets of 16 quantiser numbers, indexed 16 * bucket + qno.
uint32_t AVStat[2048];
// Entries 0 to 15 add up activity per quantiser number and entries 16 to 31 count the macroblocks,
// so dividing one by the other gives the mean.
uint32_t AVStat2[48];
}

namespace dv {
namespace {
// Fixes the pattern number at compile time, so that each pattern has a function taking only the
// coefficients, as the QuantType table requires.
template <int T>
void quantizePatternT(int16_t* c)
{
    quantizePattern(c, T);
}
} // namespace
} // namespace dv

extern "C" {
void QuantizePattern0(int16_t* c) { dv::quantizePatternT<0>(c); }
void QuantizePattern1(int16_t* c) { dv::quantizePatternT<1>(c); }
void QuantizePattern2(int16_t* c) { dv::quantizePatternT<2>(c); }
void QuantizePattern3(int16_t* c) { dv::quantizePatternT<3>(c); }
void QuantizePattern4(int16_t* c) { dv::quantizePatternT<4>(c); }
void QuantizePattern5(int16_t* c) { dv::quantizePatternT<5>(c); }
void QuantizePattern6(int16_t* c) { dv::quantizePatternT<6>(c); }
void QuantizePattern7(int16_t* c) { dv::quantizePatternT<7>(c); }
void QuantizePattern8(int16_t* c) { dv::quantizePatternT<8>(c); }
void QuantizePattern9(int16_t* c) { dv::quantizePatternT<9>(c); }
void QuantizePattern10(int16_t* c) { dv::quantizePatternT<10>(c); }
void QuantizePattern11(int16_t* c) { dv::quantizePatternT<11>(c); }
void QuantizePattern12(int16_t* c) { dv::quantizePatternT<12>(c); }
// The index is the pattern number looked up in DQTno_QNO_class_no, so the order of the entries
// must match that table.
void (*const QuantType[13])(int16_t*) = {QuantizePattern0, QuantizePattern1, QuantizePattern2,  QuantizePattern3,
                                         QuantizePattern4, QuantizePattern5, QuantizePattern6,  QuantizePattern7,
                                         QuantizePattern8, QuantizePattern9, QuantizePattern10, QuantizePattern11,
                                         QuantizePattern12};
void mQuantizeBlock(int16_t* c, long cls, long qno) { QuantType[DQTno_QNO_class_no[16 * cls + qno]](c); }
}

namespace dv {

// Lists the scan positions whose low byte is nonzero, ending with 0. Position 0 is DC and is never
// listed, which leaves 0 free as the end mark. Coefficients at 1 and 4 give 1, 4, 0. With all 63
// coded the list takes 64 bytes.
void FillRunLen(const int16_t* c, uint8_t* list)
{
    // Every position is written and kept only when coded (no branch on the data).
    int n = 0;
    for (int k = 1; k < 64; ++k) {
        list[n] = uint8_t(k);
        n += (c[k] & 0xFF) != 0;
    }
    list[n] = 0;
}

// A table entry holds the code left-aligned in its upper 24 bits and the code's length in its low
// byte.
static inline int codeLength(uint32_t e) { return int(e & 0xFF); }

// Adds up code lengths without writing anything. Here d is the distance from the previous coded
// position, so positions 1 and 4 give d = 1 and d = 3, the latter meaning two zeros between. The
// list must match the coefficients, since an entry that has become zero would still be counted.
int GetBitCount(const int16_t* c, const uint8_t* list)
{
    int prev = 0, bits = 0;
    for (const uint8_t* p = list; *p; ++p) {
        int d = *p - prev, a = c[*p] & 0xFF;
        if (a + d >= 20)
            bits += codeLength(VLC_ENC6_CODE[721 + d]) + codeLength(VLC_ENC6_CODE[786 + 2 * a]);
        else
            bits += codeLength(VLC_ENC6_CODE[run19x2[d - 1] + 2 * a]);
        prev = *p;
    }
    // The 4 covers the end-of-block code. The 12 header bits are left out, and the budget in
    // SR_RequantizeVS leaves them out too.
    return bits + 4;
}

// Drops list entries that a further shift has turned to zero, then counts. Shifting never makes a
// zero magnitude nonzero, so filtering the old list is enough. The write index never passes the
// read pointer, which makes the in-place update work.
static int GetBitCountRL(const int16_t* c, uint8_t* list)
{
    int n = 0;
    for (uint8_t* p = list; *p; ++p)
        if (c[*p] & 0xFF) list[n++] = *p;
    list[n] = 0;
    return GetBitCount(c, list);
}

// Sets the per-block and per-macroblock counts that requantizeMB later adjusts by difference, so
// it must run before any requantising.
static int mbBitCount(EncMacroblock& mb)
{
    mb.total_bits = 0;
    for (int b = 0; b < 6; ++b) {
        mb.blocks[b].bit_count = GetBitCount(mb.blocks[b].coeffs, mb.run_list[b]);
        mb.total_bits += mb.blocks[b].bit_count;
    }
    return mb.total_bits;
}

// Works in two passes, because the threshold row depends on how many of the five macroblocks have
// low activity. The first pass sets class and activity for all five; the second picks each
// quantiser number, shifts the coefficients and builds the run lists.
void SR_QuantizeVS(EncMacroblock* seg, uint32_t flags)
{
    int lowActivity = 0;
    for (int k = 0; k < 5; ++k) {
        EncMacroblock& mb = seg[k];
        mb.activity = 0;
        for (int b = 0; b < 6; ++b) {
            int r = Get_ACmax(mb.blocks[b].coeffs);
            mb.blocks[b].class_no = SR_FindClassNumber(r & 0x3FF, b);
            if (b < 4) {
                int s = int(uint32_t(r) >> 16);
                // Only the first four blocks count towards activity. Class 3 counts half: a sum of
                // 600 adds 300.
                mb.activity += mb.blocks[b].class_no == 3 ? s >> 1 : s;
            }
        }
        if (mb.activity < 255) ++lowActivity;
    }
    // lowActivity runs from 0 to 5, so both tables need six rows.
    const int32_t(*row)[2] = ((flags & DV_ENC_FAST) ? InitQtFast : InitQt)[lowActivity];
    for (int k = 0; k < 5; ++k) {
        EncMacroblock& mb = seg[k];
        // 15 stands if no threshold in the row is at or below the activity. Otherwise the first
        // match wins, so the order of the row's entries matters.
        mb.qno = 15;
        for (int i = 0; i < 15; ++i)
            if (row[i][0] <= mb.activity) {
                mb.qno = uint32_t(row[i][1]);
                break;
            }
        for (int b = 0; b < 6; ++b)
            quantizePattern(mb.blocks[b].coeffs, int(DQTno_QNO_class_no[16 * mb.blocks[b].class_no + mb.qno]));
        for (int b = 0; b < 6; ++b) FillRunLen(mb.blocks[b].coeffs, mb.run_list[b]);
    }
}

// Takes an already quantised block from q to q2 without the original values. This works because
// shifts add up: 13 >> 1 >> 1 equals 13 >> 2. A changed area loses exactly one bit however far
// apart the table entries are, so callers move one quantiser number at a time.
static void requantizeBlock(int16_t* c, int cls, int q, int q2)
{
    // Areas whose step changes lose one more bit, in one pass.
    int halve[4], any = 0;
    for (int a = 0; a < 4; ++a) {
        halve[a] = dvc_quant_area_class_qno_shift[64 * a + 16 * cls + q2] !=
                           dvc_quant_area_class_qno_shift[64 * a + 16 * cls + q]
                       ? 1
                       : 0;
        any |= halve[a];
    }
    if (!any) return;
    for (int k = 0; k < 64; ++k) c[k] = int16_t(c[k] >> halve[Area_no_zigzag[k]]);
}

// Moves one macroblock to q2 and keeps both its own total and the segment total in step, by
// subtracting each changed block's old count and adding the new one. At quantiser number 0 it does
// nothing.
static void requantizeMB(EncMacroblock& mb, int& total, int q2)
{
    int q = int(mb.qno);
    if (q == 0) return;
    mb.qno = uint32_t(q2);
    if (q2 == q) return;
    for (int b = 0; b < 6; ++b) {
        EncBlock& blk = mb.blocks[b];
        // Both numbers lead to the same pattern for this class, so the coefficients, run list and
        // bit count still hold.
        if (DQTno_QNO_class_no[16 * blk.class_no + q] == DQTno_QNO_class_no[16 * blk.class_no + q2]) continue;
        total -= blk.bit_count;
        mb.total_bits -= blk.bit_count;
        requantizeBlock(blk.coeffs, blk.class_no, q, q2);
        blk.bit_count = GetBitCountRL(blk.coeffs, mb.run_list[b]);
        total += blk.bit_count;
        mb.total_bits += blk.bit_count;
    }
}

// Statistics behind the threshold tables; nothing in the encoder's path calls this.
void CheckStat(EncMacroblock* mb)
{
    int16_t saved[6][64];
    // Saves mb->coeff while the work below goes through blocks[b].coeffs. The restore at the end
    // relies on those pointers aiming into coeff, as encodeSequences sets them up. class_no must
    // already be set.
    std::memcpy(saved, mb->coeff, sizeof saved);
    for (int b = 0; b < 6; ++b)
        quantizePattern(mb->blocks[b].coeffs, int(DQTno_QNO_class_no[16 * mb->blocks[b].class_no + 15]));
    mb->qno = 15;
    int activity = 0;
    for (int b = 0; b < 4; ++b) {
        int a = GetAC_absAV(mb->blocks[b].coeffs);
        activity += mb->blocks[b].class_no == 3 ? a >> 1 : a;
    }
    for (int b = 0; b < 6; ++b) FillRunLen(mb->blocks[b].coeffs, mb->run_list[b]);
    int bits = mbBitCount(*mb);
    for (int i = 0; i < 15 && bits > 552; ++i) requantizeMB(*mb, bits, int(mb->qno) - 1);
    AVStat2[mb->qno] += uint32_t(activity);
    AVStat2[16 + mb->qno] += 1;
    // The last bucket takes everything from 8128 up. An activity of 1000 goes to bucket 15, and
    // the highest index is 16 * 127 + 15 = 2047.
    int bucket = activity / 64 > 127 ? 127 : activity / 64;
    AVStat[16 * bucket + mb->qno] += 1;
    std::memcpy(mb->coeff, saved, sizeof saved);
    mb->qno = 15;
}

// Lowers the quantiser number of whichever macroblock is largest, one step at a time, until the
// segment fits. Ties go to the earlier macroblock. If all five reach 0 first, it returns with the
// total still over budget.
void SR_RequantizeVS(EncMacroblock* seg)
{
    int total = 0;
    for (int k = 0; k < 5; ++k) total += mbBitCount(seg[k]);
    // The budget is the segment's 380 bytes less what the blocks and macroblocks need for headers:
    // 5 * (76 * 8 - 6 * 12 - 0) = 2680 once each macroblock's 608 bits lose 72 header bits.
    if (total <= 2680) return;
    // Five macroblocks can each step down at most 15 times, from 15 to 0, which bounds the loop at
    // 75.
    for (int step = 0; step < 75; ++step) {
        int best = -1;
        for (int k = 0; k < 5; ++k)
            if (seg[k].qno > 0 && seg[k].total_bits > 0 && (best < 0 || seg[k].total_bits > seg[best].total_bits))
                best = k;
        if (best < 0) return;
        requantizeMB(seg[best], total, int(seg[best].qno) - 1);
        if (total <= 2680) return;
    }
}

namespace {

// Writes codes into a zeroed buffer (with 8 bytes of slack), most significant bit first.
struct BitWriter {
    uint8_t* p;
    int bit = 0;
    // Bits below len in leftAligned must be zero, because they are ORed in as well and would spoil
    // the next code.
    void put(uint32_t leftAligned, int len)
    {
        uint64_t v = (uint64_t(leftAligned) << 32) >> (bit & 7);
        uint8_t* q = p + (bit >> 3);
        // 32 bits moved by up to 7 span five bytes. All five are touched even for a short code,
        // which is why the buffer needs slack at its end.
        for (int k = 0; k < 5; ++k) q[k] |= uint8_t(v >> (56 - 8 * k));
        bit += len;
    }
};

// Four bytes less a shift of up to 7 leave at least 25 good bits, so 24 can be returned from any
// bit position.
inline uint32_t readBits24(const uint8_t* p, int bit)
{
    const uint8_t* q = p + (bit >> 3);
    uint32_t v = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
    return (v << (bit & 7)) & 0xFFFFFF00u; // 24 bits, left-aligned
}

// Copies n bits into a zeroed area of dst (positions written once), 24 bits at a time.
void copyBits(uint8_t* dst, int dstBit, const uint8_t* src, int srcBit, int n)
{
    while (n > 0) {
        int k = n < 24 ? n : 24;
        // k is between 1 and 24, so the shift stays between 8 and 31 and never reaches the
        // undefined 32. A length of 50 is copied as 24, 24 and 2.
        uint32_t v = readBits24(src, srcBit) & (0xFFFFFFFFu << (32 - k));
        BitWriter w{dst, dstBit};
        w.put(v, k);
        dstBit += k;
        srcBit += k;
        n -= k;
    }
}

constexpr int kStreamBytes = 336;

// Collects codes in a 64-bit register and stores them 32 bits at a time into a zeroed buffer.
struct StreamWriter {
    uint8_t* p;
    uint64_t acc = 0; // pending bits from the top
    int n = 0;        // pending bit count, below 32 between calls
    int bits = 0;
    // Places the code right after the n pending bits. As n is below 32 on entry and a code has at
    // most 32 bits, the 64-bit register cannot overflow.
    void put(uint32_t leftAligned, int len)
    {
        acc |= uint64_t(leftAligned) << (32 - n);
        n += len;
        bits += len;
        if (n >= 32) {
            // The swap puts the most significant byte first in memory on a little-endian host.
            const uint32_t word = __builtin_bswap32(uint32_t(acc >> 32));
            std::memcpy(p, &word, 4);
            p += 4;
            acc <<= 32;
            n -= 32;
        }
    }
    // Stores the remaining bits padded with zeros. It does not advance p or clear the register, so
    // it is called once, after the last put.
    void flush()
    {
        const uint32_t word = __builtin_bswap32(uint32_t(acc >> 32));
        std::memcpy(p, &word, 4);
    }
};

// A block's whole code stream: 12 header bits, the AC codes and the end of block.
int encodeBlockStream(const EncBlock& b, const uint8_t* list, uint8_t* out)
{
    std::memset(out, 0, kStreamBytes);
    StreamWriter w{out};
    // Nine bits of DC, one of mode and two of class. With dc = -1, mode 1 and class 2 this gives
    // 0xFF8 | 4 | 2 = 0xFFE.
    uint32_t hdr = (uint32_t(b.dc & 0x1FF) << 3) | (uint32_t(b.mode & 1) << 2) | uint32_t(b.class_no & 3);
    w.put(hdr << 20, 12);
    int prev = 0;
    for (const uint8_t* p = list; *p; ++p) {
        int d = *p - prev, a = b.coeffs[*p] & 0xFF, s = (uint16_t(b.coeffs[*p]) >> 15) & 1;
        // Distances or amplitudes beyond the joint table are sent as two codes, one for the run
        // and one for the amplitude. For d = 25 and a = 3 these are entries 746 and 792 + s, where
        // s picks the entry for the sign.
        if (d > 19 || a > 18) {
            uint32_t e1 = VLC_ENC6_CODE[721 + d], e2 = VLC_ENC6_CODE[786 + 2 * a + s];
            w.put(e1 & 0xFFFFFF00u, codeLength(e1));
            w.put(e2 & 0xFFFFFF00u, codeLength(e2));
        } else {
            uint32_t e = VLC_ENC6_CODE[run19x2[d - 1] + 2 * a + s];
            w.put(e & 0xFFFFFF00u, codeLength(e));
        }
        prev = *p;
    }
    // Run entries end at 721 + 63 = 784 and amplitude entries start at 786; the end-of-block code
    // sits between them.
    uint32_t eob = VLC_ENC6_CODE[785];
    w.put(eob & 0xFFFFFF00u, codeLength(eob));
    w.flush();
    return w.bits;
}

// The part of a block's stream that did not fit its own area: the next unread bit in src and the
// bits left. It only points at the stream, so that buffer must outlive it.
struct Overflow {
    const uint8_t* src;
    int bit, left;
};
// Unused space behind a short block, as a bit position in the payload and a count of free bits.
struct Room {
    int bit, free;
};

// Pours overflow into free space, both in order, splitting a piece where needed: 50 bits into
// rooms of 30 and 40 go in as 30 and 20, leaving 20 free. io and ir come back pointing at the
// first unfinished entries, so the caller can pass the rest on. A room with no space left is
// simply stepped over.
void distribute(Overflow* ov, int nOv, int& io, Room* rm, int nRm, int& ir, uint8_t* payload)
{
    while (io < nOv && ir < nRm) {
        Overflow& o = ov[io];
        Room& r = rm[ir];
        int n = o.left < r.free ? o.left : r.free;
        copyBits(payload, r.bit, o.src, o.bit, n);
        o.bit += n;
        o.left -= n;
        r.bit += n;
        r.free -= n;
        if (o.left == 0)
            ++io;
        else
            ++ir;
    }
}

} // namespace

// The output must hold kStreamBytes bytes, because all of them are cleared first.
int EncodeBlockBits(const EncBlock& b, const uint8_t* list, uint8_t* bits, int)
{
    return encodeBlockStream(b, list, bits);
}

// Packs a segment in three passes: each block into its own area, then leftovers into gaps of the
// same macroblock, then what remains into gaps anywhere in the segment. Bits that still find no
// room are not written.
void SR_EncodeVS(EncMacroblock* seg, uint8_t* out380)
{
    // Byte offset of each block's area within a macroblock's 76 bytes: four of 14 bytes, then two
    // of 10.
    static constexpr int kAreaByte[6] = {0, 14, 28, 42, 56, 66};
    uint8_t streams[30][kStreamBytes];
    // The 8 extra bytes take BitWriter's writes past the end. Zeroing matters because codes are
    // ORed in.
    uint8_t payload[380 + 8];
    std::memset(payload, 0, sizeof payload);
    Overflow segOv[30];
    Room segRm[30];
    int nSegOv = 0, nSegRm = 0;
    for (int k = 0; k < 5; ++k) {
        Overflow ov[6];
        Room rm[6];
        int nOv = 0, nRm = 0;
        for (int b = 0; b < 6; ++b) {
            uint8_t* s = streams[6 * k + b];
            int B = encodeBlockStream(seg[k].blocks[b], seg[k].run_list[b], s);
            int area = DVC_Bits_per_Block[b];
            // For macroblock 1, block 2 the area starts at bit 8 * (76 + 28) = 832.
            int areaBit = 8 * (76 * k + kAreaByte[b]);
            copyBits(payload, areaBit, s, 0, B < area ? B : area);
            if (B > area)
                ov[nOv++] = {s, area, B - area};
            else if (B < area)
                rm[nRm++] = {areaBit + B, area - B};
        }
        int io = 0, ir = 0;
        distribute(ov, nOv, io, rm, nRm, ir, payload);
        for (; io < nOv; ++io) segOv[nSegOv++] = ov[io];
        for (; ir < nRm; ++ir) segRm[nSegRm++] = rm[ir];
    }
    int io = 0, ir = 0;
    distribute(segOv, nSegOv, io, segRm, nSegRm, ir, payload);
    std::memcpy(out380, payload, 380);
}

} // namespace dv

using namespace dv;

namespace {

// Writes the three ID bytes that open a block. Section type 1 with arb 15 in sequence 3 gives
// 0x3F, 0x37 and then the block number.
void writeId(uint8_t* p, int sct, int arb, int dseq, int dbn)
{
    p[0] = uint8_t(sct * 32 + 16 + (arb & 15));
    p[1] = uint8_t((dseq & 15) * 16 + 7);
    p[2] = uint8_t(dbn);
}

// Returns null for an unknown layout, which EncodeDVPicture turns into a result of 0. A returned
// reader has to be released by the caller.
color_converter* readerFor(uint32_t layout, uint32_t system)
{
    switch (layout) {
        case 0x2331:
            return DV_read_UYVY_new(0, system);
        case 0x2332:
            return DV_read_YUYV_new(0, system);
        case 0x3320:
            return DV_read_BGR3_new(0, system);
        case 0x4323:
            return DV_read_BGR4_new(0, system);
        case 0x4330:
            return DV_read_YCbCrA_new(0, system);
        case 0x12331:
            return DV_read_UyVy_new(0, system);
        case 0x12332:
            return DV_read_YuYv_new(0, system);
        case 0x13320:
            return DV_read_R24C_new(0, system);
        case 0x14323:
            return DV_read_R32C_new(0, system);
        default:
            return nullptr;
    }
}

void encodeSequences(uint8_t* dst, int sequences, bool withHeader, uint32_t flags, const uint32_t (*lut)[2], int system,
                     color_converter* reader)
{
    auto seg = std::make_unique<EncMacroblock[]>(5);
    // The block pointers aim into the same macroblock's storage, so these elements must not be
    // copied or moved.
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 6; ++b) seg[k].blocks[b].coeffs = seg[k].coeff[b];
    // The transform of the macroblock last coded at each place of a segment, and the coded
    // segment they made: the transform and the segment's coding depend on nothing but these
    // samples, so equal samples (flat areas) take the results again.
    struct Transformed {
        alignas(16) uint8_t samples[6][64];
        int mode[6], dc[6];
        int16_t coeffs[6][64];
        bool valid = false;
    };
    struct Coded {
        uint8_t payload[380];
        uint32_t qno[5], sta[5];
        bool valid = false;
    };
    auto memo = std::make_unique<Transformed[]>(5);
    auto coded = std::make_unique<Coded>();
    // Stays true only while every macroblock of the current segment equals the one last seen at
    // its place. If all five match, the segment equals the one held in coded.
    bool segmentAsBefore = true;
    alignas(16) uint8_t samples[6][64];
    int dbnOf[5];
    uint8_t payload[380];
    const bool videoOnly = flags & DV_ENC_VIDEO_ONLY;
    const bool wide = flags & DV_ENC_WIDE;
    const uint8_t* vsvsc = system == 0 ? (wide ? VSVSC_PAL_169 : VSVSC_PAL) : (wide ? VSVSC_NTSC_169 : VSVSC_NTSC);
    static const uint8_t kSource[5] = {0x50, 0xD8, 0x00, 0xE0, 0xC0};
    static const uint8_t kControl[5] = {0x51, 0x3F, 0xCF, 0xA0, 0xFF};
    uint8_t* p = dst;
    for (int s = 0; s < sequences; ++s) {
        int audio = 0, dbn = 0, k = 0;
        uint8_t* segStart = nullptr;
        // 150 blocks of 80 bytes make a sequence: one header, two, three, then nine groups of one
        // audio and 15 video blocks. 15 is three whole segments, so no audio block ever falls
        // inside a segment.
        for (int b = 0; b < 150; ++b) {
            if (b == 0) {
                // Nothing is written and p stays put, so a sequence shrinks from 12000 to 11920
                // bytes.
                if (!withHeader) continue;
                // With the video-only flag the non-video blocks keep the bytes dst already had; p
                // still moves past them.
                if (!videoOnly) {
                    writeId(p, 0, 15, s, 0);
                    p[3] = system == 0 ? 0xBF : 0x3F;
                    p[4] = 0x68;
                    p[5] = 0x78;
                    p[6] = 0x78;
                    p[7] = 0x78;
                    std::memset(p + 8, 0xFF, 72);
                }
                p += 80;
            } else if (b <= 2) {
                if (!videoOnly) {
                    writeId(p, 1, 15, s, b - 1);
                    std::memset(p + 3, 0xFF, 77);
                }
                p += 80;
            } else if (b <= 5) {
                if (!videoOnly) {
                    writeId(p, 2, 15, s, b - 3);
                    std::memset(p + 3, 0xFF, 77);
                    // Odd sequences carry this record at byte 3 of block 3, even ones at byte 48
                    // of block 5. PatchHeader rewrites the same places.
                    if (b == 3 && (s & 1)) std::memcpy(p + 3, vsvsc, 10);
                    if (b == 5 && !(s & 1)) std::memcpy(p + 48, vsvsc, 10);
                }
                p += 80;
            } else if ((b - 6) % 16 == 0) {
                if (!videoOnly) {
                    writeId(p, 3, 15, s, audio);
                    // The two 5-byte packs go into audio blocks 0 and 1 of odd sequences and 3 and
                    // 4 of even ones; the other blocks get 0xFF.
                    int src = (s & 1) ? 0 : 3, ctl = (s & 1) ? 1 : 4;
                    if (audio == src)
                        std::memcpy(p + 3, kSource, 5);
                    else if (audio == ctl)
                        std::memcpy(p + 3, kControl, 5);
                    else
                        std::memset(p + 3, 0xFF, 5);
                    std::memset(p + 8, 0, 72);
                }
                ++audio;
                p += 80;
            } else {
                if (k == 0) segStart = p;
                EncMacroblock& mb = seg[k];
                // Each sequence has 135 macroblocks, and the table lists their picture positions
                // in coding order.
                int i = s * 135 + dbn;
                mb.x = lut[i][0];
                mb.y = lut[i][1];
                mb.qno = 15;
                mb.sta = 0;
                dbnOf[k] = dbn;
                reader->convert_mb(reader, mb.x, mb.y, &samples[0][0]);
                // Swaps rows 0 and 1, 2 and 3 and so on in each block. This comes before the
                // comparison below, so the memo holds samples as they are transformed.
                if (flags & DV_ENC_FIELD_SWAP)
                    for (int bl = 0; bl < 6; ++bl)
                        for (int r = 0; r < 8; r += 2) {
                            uint8_t tmp[8];
                            std::memcpy(tmp, samples[bl] + 8 * r, 8);
                            std::memcpy(samples[bl] + 8 * r, samples[bl] + 8 * r + 8, 8);
                            std::memcpy(samples[bl] + 8 * r + 8, tmp, 8);
                        }
                Transformed& last = memo[k];
                if (last.valid && std::memcmp(last.samples, samples, sizeof samples) == 0) {
                    for (int bl = 0; bl < 6; ++bl) {
                        mb.blocks[bl].mode = last.mode[bl];
                        mb.blocks[bl].dc = last.dc[bl];
                        // Quantising changes the coefficients in place, so a match needs a fresh
                        // copy of the unquantised ones.
                        std::memcpy(mb.blocks[bl].coeffs, last.coeffs[bl], sizeof last.coeffs[bl]);
                    }
                } else {
                    SR_fDCT_MB(&mb, samples);
                    std::memcpy(last.samples, samples, sizeof samples);
                    for (int bl = 0; bl < 6; ++bl) {
                        last.mode[bl] = mb.blocks[bl].mode;
                        last.dc[bl] = mb.blocks[bl].dc;
                        std::memcpy(last.coeffs[bl], mb.blocks[bl].coeffs, sizeof last.coeffs[bl]);
                    }
                    last.valid = true;
                    segmentAsBefore = false;
                }
                ++dbn;
                if (++k == 5) {
                    if (segmentAsBefore && coded->valid) {
                        std::memcpy(payload, coded->payload, sizeof payload);
                        // qno and sta were reset when the macroblocks were read, so the values
                        // that go with the stored payload are put back for the block headers.
                        for (int m = 0; m < 5; ++m) {
                            seg[m].qno = coded->qno[m];
                            seg[m].sta = coded->sta[m];
                        }
                    } else {
                        SR_QuantizeVS(seg.get(), flags);
                        if (!(flags & DV_ENC_FAST)) SR_RequantizeVS(seg.get());
                        SR_EncodeVS(seg.get(), payload);
                        std::memcpy(coded->payload, payload, sizeof payload);
                        for (int m = 0; m < 5; ++m) {
                            coded->qno[m] = seg[m].qno;
                            coded->sta[m] = seg[m].sta;
                        }
                        coded->valid = true;
                    }
                    segmentAsBefore = true;
                    for (int m = 0; m < 5; ++m) {
                        uint8_t* blk = segStart + 80 * m;
                        writeId(blk, 4, 0, s, dbnOf[m]);
                        blk[0] = 0x90;
                        // sta fills the upper four bits and the quantiser number the lower four: 0
                        // and 12 give 0x0C.
                        blk[3] = uint8_t(seg[m].sta * 16 + seg[m].qno);
                        std::memcpy(blk + 4, payload + 76 * m, 76);
                    }
                    // p stands still while five macroblocks are gathered, then jumps over their
                    // five blocks at once.
                    p = segStart + 400;
                    k = 0;
                }
            }
        }
    }
}

// Lines and pixels a reader touches for this picture size.
bool pictureCoversRaster(uint32_t width, uint32_t height, bool is525)
{
    uint32_t lines = is525 ? 480 : 576;
    if (width == 360) return height >= lines / 2;
    return width >= 720 && height >= lines;
}

} // namespace

CDVEncoder::CDVEncoder() : with_header(1), wide(0), third(0) {}

// Must run before EncodeDVPicture, which returns 0 while ready is not set.
void CDVEncoder::Init(int isNTSC, int withHeader, int wideFlag, int thirdFlag)
{
    with_header = withHeader;
    wide = wideFlag;
    third = thirdFlag;
    CDVCoder::Init(isNTSC);
}

// Returns the number of bytes in the frame, or 0 if any check fails. The checks come before the
// reader is created, so those returns leave nothing to release.
uint32_t CDVEncoder::EncodeDVPicture(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                                     uint32_t height, uint32_t flags, uint32_t layout, uint8_t*)
{
    if (!ready || !dst || !src) return 0;
    // The flag decides this anew for every picture and overrides what Init was given.
    with_header = (flags & DV_ENC_NO_HEADER) ? 0 : 1;
    // The flag can only switch wide on; it then holds for later pictures until Init sets it again.
    if (flags & DV_ENC_WIDE) wide = 1;
    uint32_t system = is_525 ? 3 : 0;
    sequences = is_525 ? 10 : 12;
    lut = is_525 ? static_cast<void*>(MB_LUT_NTSC) : static_cast<void*>(MB_LUT_PAL);
    uint32_t bytes = uint32_t(sequences) * (with_header ? kSeqBytes : kSeqBytesNoHeader);
    // Refuse a destination that cannot hold the frame, or a picture the readers would overrun.
    if (dstBytes < bytes) return 0;
    if (!pictureCoversRaster(width, height, is_525 != 0)) return 0;
    color_converter* reader = readerFor(layout, system);
    if (!reader) return 0;
    reader->setup(reader, src, srcPitch, width, height);
    reader->finish(reader);
    encodeSequences(dst, sequences, with_header != 0, flags | (wide ? uint32_t(DV_ENC_WIDE) : 0u),
                    static_cast<const uint32_t(*)[2]>(lut), int(system), reader);
    reader->release(reader);
    return bytes;
}

// Follows with_header and wide as the last encoded picture left them, so call it on that picture's
// frame.
void CDVEncoder::PatchHeader(uint8_t* frame)
{
    const int32_t* starts = with_header ? DVC_TrackBegin : DVC_DVBKTrackBegin;
    const uint8_t* rec = is_525 ? (wide ? VSVSC_NTSC_169 : VSVSC_NTSC) : (wide ? VSVSC_PAL_169 : VSVSC_PAL);
    // starts[i] is the sequence's second block, so adding 160 reaches block 3. From there 3 is its
    // payload, and 208 = 160 + 48 lands in block 5.
    for (int i = 0; i < sequences; ++i) std::memcpy(frame + starts[i] + 160 + ((i & 1) ? 3 : 208), rec, 10);
}

extern "C" {

// Entry i is 80 + 12000 * i, just past each header block. The last entry is instead the full
// length of 12 sequences, 144000.
const int32_t DVC_TrackBegin[13] = {80,    12080, 24080,  36080,  48080,  60080, 72080,
                                    84080, 96080, 108080, 120080, 132080, 144000};
// The same positions for frames without header blocks, 11920 bytes apart.
const int32_t DVC_DVBKTrackBegin[13] = {0,     11920, 23840,  35760,  47680,  59600, 71520,
                                        83440, 95360, 107280, 119200, 131120, 143040};

uint32_t CompressBufferDV(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                          uint32_t height, uint32_t flags, uint32_t layout, uint32_t)
{
    auto coder = std::make_unique<CDVEncoder>();
    // Heights 576 and 288 select the 625-line system; every other height is coded as 525 lines.
    coder->Init(!(height == 576 || height == 288), 1, 0, 0);
    return coder->EncodeDVPicture(dst, dstBytes, src, srcPitch, width, height, flags, layout, nullptr);
}

uint32_t CompressBufferDV_32(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t layout, uint32_t quality)
{
    return CompressBufferDV(dst, dstBytes, src, srcPitch, width, height, flags, layout, quality);
}

// Takes the source before the destination, the reverse of CompressBufferDV. A fourcc without a
// layout code gives 0.
uint32_t CompressBuffer_DV(uint8_t* src, int32_t srcPitch, uint8_t* dst, uint32_t dstBytes, uint32_t width,
                           uint32_t height, uint32_t quality, uint32_t flags, uint32_t fourcc)
{
    uint32_t layout = DV_layout_code(fourcc);
    if (!layout) return 0;
    return CompressBufferDV(dst, dstBytes, src, srcPitch, width, height, flags, layout, quality);
}

uint32_t DSCompressBuffer_DV(uint8_t* src, int32_t srcPitch, uint8_t* dst, uint32_t dstBytes, uint32_t width,
                             uint32_t height, uint32_t quality, uint32_t flags, uint32_t fourcc)
{
    uint32_t layout = DV_layout_code(fourcc);
    if (!layout) return 0;
    return CompressBufferDV_32(dst, dstBytes, src, srcPitch, width, height, flags, layout, quality);
}

} // extern "C"
