// The codec's tables: constant data and the ones InitAllDV builds when the library loads.
#include <cmath>
#include <cstring>

#include "dv_internal.h"

namespace dv {
#include "dv_code_tables.inc"
}

using namespace dv;

extern "C" {

// Pixel position (x, y) of each macroblock, indexed by 135 * sequence + 5 * segment + k. The sizes
// follow from 27 segments of 5 macroblocks per sequence: 1350 for 10 sequences, 1620 for 12, and
// twice that for the 4:2:2 forms.
uint32_t MB_LUT_PAL[1620][2];
uint32_t MB_LUT_NTSC[1350][2];
uint32_t MB_LUT_PAL_411[1620][2];
uint32_t MB_LUT_NTSC_422[2700][2];
uint32_t MB_LUT_PAL_422[3240][2];
int32_t m_LUT_PAL[1620][2];
int32_t m_LUT_NTSC[1350][2];
uint32_t MB_Offset[3240];
uint32_t MB_Offset_no_H0[3240];
// Scan position to coefficient index. InitAllDV first fills these two as 8 * row + column, the
// form buildWeights reads, and transposes them afterwards; the third table keeps the order as
// stored.
int32_t dvc_8x8_zig_zag_scan[64];
int32_t dvc_2x4x8_zig_zag_scan[64];
int32_t old_dvc_2x4x8_zig_zag_scan[64];

// Quantiser table number, 0 to 12, at 16 * class + QNO. Class 0 with QNO 0 gives table 7, class 3
// with QNO 0 gives table 12.
uint32_t DQTno_QNO_class_no[64] = {
    7,  7,  6, 6, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 9,  8,  8,  7,  7,  6, 6, 3, 3, 2, 2, 1, 0, 0, 0, 0,
    10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 3, 3, 2, 2, 1, 0, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 4, 4,
};

// Right shift per area for each of the 13 tables. From row 4 on, a row is one of the first four
// plus a constant: row 7 {1, 2, 2, 3} is row 3 {0, 1, 1, 2} plus 1. DQT_No_Shift_T relies on that,
// so a changed row here needs a matching entry there.
uint8_t DQTshift_DQT[13][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, 1, 1, 1}, {1, 1, 1, 2}, {1, 1, 2, 2},
    {1, 2, 2, 3}, {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4}, {3, 4, 4, 5}, {4, 4, 5, 5},
};

// Both tables are indexed by scan position, not by coefficient index; the first holds 64 entries
// for each quantiser table.
uint8_t DQTshift_DQT_no_zigzag[13 * 64];
uint8_t Area_no_zigzag[64];

// (weighting pattern, shift) at 2 t + mode.
int32_t DQT_No_Shift_T[26][2] = {
    {0, -1}, {0, -1}, {1, -1}, {1, 0}, {2, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {2, 1},
    {2, 1},  {3, 1},  {3, 2},  {2, 2}, {2, 2}, {3, 2}, {3, 3}, {2, 3}, {2, 3}, {3, 3}, {3, 4}, {2, 4}, {2, 4},
};

// Shift at 64 * area + 16 * class + QNO, so a loop over one area stays within 64 consecutive
// entries.
int32_t dvc_quant_area_class_qno_shift[256];

#define QROW(...)   \
    {               \
        __VA_ARGS__ \
    }
// Pairs of (limit, QNO). Within a row the limits fall while the QNO rises, and {0, 15} fills the
// row up to 16 pairs; the last row consists of that pair alone.
int32_t InitQt[6][16][2] = {
    {{3450, 0},
     {2400, 1},
     {2141, 2},
     {1572, 3},
     {1410, 4},
     {1200, 5},
     {820, 6},
     {750, 7},
     {740, 9},
     {730, 11},
     {680, 13},
     {450, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{3790, 0},
     {3009, 1},
     {2550, 2},
     {2123, 3},
     {1754, 4},
     {1362, 5},
     {1052, 6},
     {969, 7},
     {900, 9},
     {850, 11},
     {750, 13},
     {600, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{5120, 0},
     {4120, 1},
     {3643, 2},
     {3043, 3},
     {2572, 4},
     {2100, 5},
     {1800, 7},
     {1552, 8},
     {1220, 9},
     {1020, 11},
     {900, 13},
     {620, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{4360, 3},
     {3880, 4},
     {3286, 5},
     {2852, 6},
     {2400, 7},
     {1871, 9},
     {1510, 11},
     {1340, 13},
     {890, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{5075, 5},
     {4300, 6},
     {3780, 7},
     {3430, 8},
     {3041, 9},
     {2680, 10},
     {2405, 11},
     {2084, 13},
     {1370, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
};
// Same shape as InitQt, with rows also filled up by {0, 15}, but with limits of its own.
int32_t InitQtFast[6][16][2] = {
    {{2400, 0},
     {2141, 1},
     {1572, 2},
     {1410, 3},
     {1200, 4},
     {820, 5},
     {750, 6},
     {740, 7},
     {730, 9},
     {680, 11},
     {600, 13},
     {400, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{3342, 0},
     {2676, 1},
     {2421, 2},
     {1826, 3},
     {1682, 4},
     {1342, 5},
     {1063, 6},
     {875, 7},
     {808, 9},
     {757, 11},
     {700, 13},
     {450, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{4301, 0},
     {3940, 1},
     {3347, 2},
     {2740, 3},
     {2405, 4},
     {1752, 5},
     {1353, 7},
     {885, 9},
     {953, 11},
     {874, 13},
     {500, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{4187, 3},
     {3565, 4},
     {3008, 5},
     {2696, 6},
     {2027, 7},
     {1585, 9},
     {1435, 11},
     {1268, 13},
     {600, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{4804, 5},
     {3983, 6},
     {3574, 7},
     {3294, 8},
     {2788, 9},
     {2571, 10},
     {2239, 11},
     {1974, 13},
     {786, 14},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
    {{0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15},
     {0, 15}},
};

// Four blocks of 14 bytes and two of 10 make 76 bytes per macroblock. The second table is the
// first times 8; the third is 12 bits less, the part of a block taken by its DC value, transform
// mode and class.
const int32_t DVC_Byts_per_Block[6] = {14, 14, 14, 14, 10, 10};
const int32_t DVC_Bits_per_Block[6] = {112, 112, 112, 112, 80, 80};
const int32_t DVC_Bits_per_Block_i[6] = {100, 100, 100, 100, 68, 68};

// Each _169 form differs from its base form in byte 7 alone, and that byte is not the same for the
// two systems (0xCF and 0xCA).
const uint8_t VSVSC_PAL[10] = {0x60, 0xFF, 0xFF, 0x20, 0xFF, 0x61, 0x33, 0xC8, 0xFD, 0xFF};
const uint8_t VSVSC_PAL_169[10] = {0x60, 0xFF, 0xFF, 0x20, 0xFF, 0x61, 0x33, 0xCF, 0xFD, 0xFF};
const uint8_t VSVSC_NTSC[10] = {0x60, 0xFF, 0xFF, 0x00, 0xFF, 0x61, 0x33, 0xC8, 0xFC, 0xFF};
const uint8_t VSVSC_NTSC_169[10] = {0x60, 0xFF, 0xFF, 0x00, 0xFF, 0x61, 0x33, 0xCA, 0xFC, 0xFF};

// Two-step decoding: the next 8 bits index P_Tab, which gives the code length, the number of
// further bits and a base index; base plus those further bits selects the entry in D_Tab or
// D_Tab_CIF. The two D tables share their indexes and steps and differ only in the scale of the
// amplitude.
PTabEntry P_Tab[257];
DTabEntry D_Tab[747];
DTabEntry D_Tab_CIF[747];
// Three regions: 0 to 721 hold (run, amplitude, sign) codes for runs and amplitudes up to 18, 722
// to 785 hold zero runs and the end of block, 786 to 1297 hold amplitudes alone.
uint32_t VLC_ENC6_CODE[1298];
int32_t run19x2[64];

uint16_t fWeight8x8[128];
uint16_t fWeight2x4x8[128];
// The inverse weights hold 64 entries per quantiser table and include its shift; the HQ forms keep
// only four patterns and leave the rest of the shift to the transform.
int16_t iWeight8x8[13 * 64];
int16_t iWeight2x4x8[13 * 64];
int16_t iWeight8x8_4x4[13 * 64];
int16_t iWeight2x4x8_4x4[13 * 64];
int16_t iWeight8x8HQ[4 * 64];
int16_t iWeight2x4x8HQ[4 * 64];

// Four 16-bit lanes per entry, so that one entry from each table can be added as a vector.
int16_t YCbCr_LUT_Y[256][4];
int16_t YCbCr_LUT_Cb[256][4];
int16_t YCbCr_LUT_Cr[256][4];
uint16_t RGB_LUT_R[256][4];
uint16_t RGB_LUT_G[256][4];
uint16_t RGB_LUT_B[256][4];

} // extern "C"

namespace dv {

// Valid indexes for vlcExplicit run from 0 to this count less one. Neither accessor below checks
// its arguments.
int vlcExplicitCount() { return int(sizeof(kVlcExplicit) / sizeof(kVlcExplicit[0])); }
const DvVlcEntry& vlcExplicit(int i) { return kVlcExplicit[i]; }
int quantStep(int cls, int qno, int area) { return kQuantStep[cls][qno][area]; }

} // namespace dv

namespace {

// Transposes an index in an 8 x 8 block: 10 (row 1, column 2) becomes 17. Applying it twice gives
// the index back.
int T(int i) { return 8 * (i % 8) + i / 8; }

// Each of the n sequences spreads the five macroblocks of a segment over five columns and five
// rows of 48-line superblocks, so that losing one segment does not blank a connected area. is525
// selects the 32 x 8 macroblock geometry; InitAllDV also passes it with n = 12 for the 4:1:1 form
// of 625/50.
void makeShuffle(int n, bool is525, uint32_t (*lut)[2])
{
    static const int rowOff[5] = {2, 6, 8, 0, 4};
    static const int colOf[5] = {2, 1, 3, 0, 4};
    for (int s = 0; s < n; ++s)
        for (int v = 0; v < 27; ++v)
            for (int k = 0; k < 5; ++k) {
                int r = (s + rowOff[k]) % n, c = colOf[k], m = v;
                int x, y;
                if (!is525) {
                    // Columns of three 16 x 16 macroblocks are walked down and up in turn. For s =
                    // 0, v = 4, k = 0: r = 2, c = 2, q = 1, t = 1, hence x = 304 and y = 112.
                    int q = m / 3;
                    int t = (q % 2 == 0) ? m % 3 : 2 - m % 3;
                    x = 144 * c + 16 * q;
                    y = 48 * r + 16 * t;
                } else if (c == 0 || c == 2 || c == 4) {
                    // A superblock here is 4.5 macroblocks wide: four columns of six make 24, and
                    // the other three take half a column. Superblocks 0 and 2 start with their
                    // full columns and end in the top half of the shared one.
                    int base = (c == 4) ? 576 : 144 * c;
                    if (m < 24) {
                        int q = m / 6;
                        int t = (q % 2 == 0) ? m % 6 : 5 - m % 6;
                        x = base + 32 * q;
                        y = 48 * r + 8 * t;
                    } else if (c == 4) {
                        // The right edge has only 16 pixels left (704 to 719), so the last three
                        // macroblocks are 16 x 16 instead of 32 x 8.
                        x = 704;
                        y = 48 * r + 16 * (m - 24);
                    } else {
                        x = 144 * c + 128;
                        y = 48 * r + 8 * (m - 24);
                    }
                } else {
                    if (m < 3) {
                        // Superblocks 1 and 3 begin in the lower half of the column whose upper
                        // half belongs to their left neighbour: for c = 1, x = 128 and rows 3 to
                        // 5, while c = 0 takes rows 0 to 2 at the same x.
                        x = 144 * c - 16;
                        y = 48 * r + 24 + 8 * m;
                    } else {
                        int j = m - 3, q = j / 6;
                        // The first three macroblocks ended in row 5, so the walk goes on upwards
                        // from there; the parity is therefore the reverse of the other
                        // superblocks.
                        int t = (q % 2 == 0) ? 5 - j % 6 : j % 6;
                        x = 144 * c + 16 + 32 * q;
                        y = 48 * r + 8 * t;
                    }
                }
                int i = 135 * s + 5 * v + k;
                lut[i][0] = uint32_t(x);
                lut[i][1] = uint32_t(y);
            }
}

// 4:2:2 frames of 2n sequences with 16 x 8 macroblocks: the first n sequences take the 625/50
// rule with 8-line rows, the others the same rule 24 lines lower.
void makeShuffle422(int n, uint32_t (*lut)[2])
{
    static const int rowOff[5] = {2, 6, 8, 0, 4};
    static const int colOf[5] = {2, 1, 3, 0, 4};
    for (int s = 0; s < 2 * n; ++s)
        for (int v = 0; v < 27; ++v)
            for (int k = 0; k < 5; ++k) {
                // Both halves share the row rule, so s and s + n differ only by 24 lines. With n =
                // 10, s = 10, v = 0 and k = 0, sq is 0 and the position is (288, 120).
                int sq = s % n;
                int r = (sq + rowOff[k]) % n, c = colOf[k], q = v / 3;
                int t = (q % 2 == 0) ? v % 3 : 2 - v % 3;
                int i = 135 * s + 5 * v + k;
                lut[i][0] = uint32_t(144 * c + 16 * q);
                lut[i][1] = uint32_t(48 * r + 8 * t + (s >= n ? 24 : 0));
            }
}

struct Code {
    uint32_t bits; // right-aligned
    int length;
};

// Code for magnitude a with sign bit s last. Magnitude 0 has an empty code. Table lengths exclude
// the sign, hence the + 1.
Code amplitudeCode(int a, int s)
{
    if (a == 0) return {0, 0};
    if (a < dv::kVlcEscapeFirst) {
        for (const auto& e : dv::kVlcExplicit)
            if (e.run == 0 && e.amplitude == a) return {(e.code << 1) | uint32_t(s), e.length + 1};
    }
    // Escape form: seven ones, eight bits of magnitude, one sign bit, so a must not exceed 255.
    // Magnitude 200 with s = 1 gives 0xFF91.
    return {(0x7Fu << 9) | (uint32_t(a) << 1) | uint32_t(s), 16};
}

// The code standing for `zeros` zero positions (run zeros - 1 with amplitude 0).
Code zeroRunCode(int zeros)
{
    // zeros must lie between 1 and 64. The shorter table forms are tried first; the 13-bit escape
    // holds the run in six bits, so run 61 gives 0x1FBD.
    int r = zeros - 1;
    for (const auto& e : dv::kVlcExplicit)
        if (e.run == r && e.amplitude == 0) return {e.code, e.length};
    for (const auto& e : dv::kVlcRunOnly)
        if (e.run == r) return {e.code, e.length};
    return {(0x7Eu << 6) | uint32_t(r), 13};
}

// The code sits at the top of the word and its length in the low bits: 0xFF91 of 16 bits becomes
// 0xFF910010. An empty code has to be handled apart, as a shift by 32 is undefined.
uint32_t packEnc(Code c) { return c.length ? ((c.bits << (32 - c.length)) | uint32_t(c.length)) : 0; }

// Puts a before b in the stream.
Code join(Code a, Code b) { return {(a.bits << b.length) | b.bits, a.length + b.length}; }

void buildVlc()
{
    // Decoder: all codes as (bits, length, step, amplitude value signed).
    struct Dec {
        uint32_t bits;
        // step is how far the scan position moves: the zeros skipped plus the coefficient itself,
        // or run + 1 zeros when there is no amplitude.
        int length, step, amp; // amp signed, 0 for none
    };
    static Dec codes[747];
    int n = 0;
    for (const auto& e : dv::kVlcExplicit) {
        if (e.sign) {
            codes[n++] = {e.code << 1, e.length + 1, e.run + 1, e.amplitude};
            codes[n++] = {(e.code << 1) | 1, e.length + 1, e.run + 1, -e.amplitude};
        } else {
            codes[n++] = {e.code, e.length, e.run + 1, 0};
        }
    }
    // A step of 64 leads past the end of the block from whatever position it is read at.
    codes[n++] = {dv::kVlcEobCode, dv::kVlcEobLength, 64, 0};
    for (int r = 0; r < 64; ++r) {
        Dec d{(0x7Eu << 6) | uint32_t(r), 13, r + 1, 0};
        if (r == 0) d = {d.bits, 13, 2, 15}; // reserved forms read as run 1, amplitude 15
        if (r == 1) d = {d.bits, 13, 2, -15};
        codes[n++] = d;
    }
    for (int v = 0; v < 512; ++v) {
        int a = v >> 1, s = v & 1;
        Dec d{(0x7Fu << 9) | uint32_t(v), 16, 1, s ? -a : a};
        if (a < dv::kVlcEscapeFirst) d = {d.bits, 16, 17 + v, 0}; // reserved: run without amplitude
        codes[n++] = d;
    }
    // next is the first free D_Tab index. Short codes take one entry, and longer ones a run of 2^e
    // entries per 8-bit prefix.
    int next = 0;
    for (int i = 0; i < 256; ++i) {
        // A code of at most 8 bits that is a prefix of i.
        int found = -1;
        // No code is a prefix of another, so at most one short code can match i.
        for (int c = 0; c < n; ++c)
            if (codes[c].length <= 8 && (uint32_t(i) >> (8 - codes[c].length)) == codes[c].bits) found = c;
        if (found >= 0) {
            // Codes of up to 8 bits share one entry for all their 8-bit extensions.
            int first = -1;
            // A 4-bit code matches 16 values of i. Looking back for an earlier one finds the entry
            // already made, so all 16 share it and D_Tab needs one slot per code.
            for (int j = 0; j < i; ++j)
                if (P_Tab[j].length == codes[found].length && P_Tab[j].extra == 0 &&
                    (uint32_t(j) >> (8 - codes[found].length)) == codes[found].bits)
                    first = P_Tab[j].first;
            if (first < 0) {
                first = next++;
                const Dec& d = codes[found];
                // Amplitudes are scaled by 16, and by 4 for CIF, and moved away from zero by just
                // under half a step: 3 becomes 55 and 13, -3 becomes -55 and -13.
                D_Tab[first] = {int16_t(d.step),
                                int16_t(d.amp == 0 ? 0 : (d.amp > 0 ? 16 * d.amp + 7 : 16 * d.amp - 7))};
                D_Tab_CIF[first] = {int16_t(d.step),
                                    int16_t(d.amp == 0 ? 0 : (d.amp > 0 ? 4 * d.amp + 1 : 4 * d.amp - 1))};
            }
            P_Tab[i] = {uint8_t(codes[found].length), 0, uint16_t(first)};
            continue;
        }
        // Relies on all long codes with the same first 8 bits being equally long; one length then
        // describes the whole group.
        int len = 0;
        for (int c = 0; c < n; ++c)
            if (codes[c].length > 8 && (codes[c].bits >> (codes[c].length - 8)) == uint32_t(i)) len = codes[c].length;
        int e = len - 8;
        P_Tab[i] = {uint8_t(len), uint8_t(e), uint16_t(next)};
        for (int c = 0; c < n; ++c)
            if (codes[c].length == len && (codes[c].bits >> e) == uint32_t(i)) {
                // The bits after the first eight are the offset in the group. The 13-bit escape
                // for run 40 is 0x1FA8: prefix 0xFD, e = 5, offset 8.
                int idx = next + int(codes[c].bits & ((1u << e) - 1));
                const Dec& d = codes[c];
                D_Tab[idx] = {int16_t(d.step), int16_t(d.amp == 0 ? 0 : (d.amp > 0 ? 16 * d.amp + 7 : 16 * d.amp - 7))};
                D_Tab_CIF[idx] = {int16_t(d.step),
                                  int16_t(d.amp == 0 ? 0 : (d.amp > 0 ? 4 * d.amp + 1 : 4 * d.amp - 1))};
            }
        next += 1 << e;
    }
    // One entry beyond the reach of an 8-bit index, with zero length.
    P_Tab[256] = {0, 0, 0};

    // Encoder.
    for (int r = 0; r < 64; ++r) run19x2[r] = 38 * r;
    for (int r = 0; r <= 18; ++r)
        for (int a = 0; a <= 18; ++a)
            for (int s = 0; s < 2; ++s) {
                // Run 2, amplitude 3, negative gives 76 + 6 + 1 = 83; the highest index is 684 +
                // 36 + 1 = 721. Entries for amplitude 0 stay 0.
                int idx = run19x2[r] + 2 * a + s;
                if (idx > 721) continue;
                Code c{0, 0};
                if (a > 0) {
                    bool found = false;
                    for (const auto& e : dv::kVlcExplicit)
                        if (e.run == r && e.amplitude == a) {
                            c = {(e.code << 1) | uint32_t(s), e.length + 1};
                            found = true;
                        }
                    // A pair without a code of its own is sent as its zero run followed by the
                    // amplitude. Run 0 must find its amplitudes in the explicit table, since
                    // zeroRunCode needs at least one zero.
                    if (!found) c = join(zeroRunCode(r), amplitudeCode(a, s));
                }
                VLC_ENC6_CODE[idx] = packEnc(c);
            }
    // d is the distance between coded positions, so d - 1 zeros lie between them. Distance 1 needs
    // no code, and 64 stands for the end of block.
    for (int d = 1; d <= 64; ++d) {
        Code c{0, 0};
        if (d >= 2 && d <= 63) c = zeroRunCode(d - 1);
        if (d == 64) c = {dv::kVlcEobCode, dv::kVlcEobLength};
        VLC_ENC6_CODE[721 + d] = packEnc(c);
    }
    for (int a = 0; a < 256; ++a)
        for (int s = 0; s < 2; ++s) VLC_ENC6_CODE[786 + 2 * a + s] = packEnc(amplitudeCode(a, s));
}

// Merges three factors into single multipliers: the frequency weighting w, the scale factors which
// the fast transforms leave in their coefficients, and the quantiser shift. It needs the scan
// tables still in 8 * row + column order and DQTshift_DQT_no_zigzag already filled.
void buildWeights()
{
    float C[8] = {1.0f,           0.9807852804f,  0.92387953251f, 0.8314696123f,
                  0.70710678119f, 0.55557023302f, 0.38268343237f, 0.19509032202f};
    // Products are formed in long double and stored as float. Both roundings shape the integers
    // below, so a change of type can move entries by one.
    typedef long double X;
    float A1[8], A2[8], w[8], P[4], Q[4];
    A1[0] = 1.0f;
    for (int k = 1; k < 8; ++k) A1[k] = float(X(C[k]) * X(1.414213562373));
    for (int k = 0; k < 8; ++k) A2[k] = (k % 2) ? 1.0823922f : 1.0f;
    w[0] = 1.0f;
    w[1] = float(X(C[4]) / (X(4) * X(C[7]) * X(C[2])));
    w[2] = float(X(C[4]) / (X(2) * X(C[6])));
    w[3] = float(X(1) / (X(2) * X(C[5])));
    w[4] = 7.0f / 8.0f;
    w[5] = float(X(C[4]) / X(C[3]));
    w[6] = float(X(C[4]) / X(C[2]));
    w[7] = float(X(C[4]) / X(C[1]));
    P[0] = 1.0f;
    P[1] = A1[2];
    P[2] = 1.0f;
    P[3] = A1[2];
    Q[0] = 1.0f;
    Q[1] = A1[6];
    Q[2] = 1.0f;
    Q[3] = A1[6];
    auto R = [](X x) { return int32_t(std::floor(x + X(0.5))); };
    // Factors in units of 1/16384, indexed 8 * row + column. The q forms leave out A2, for the
    // reduced transforms.
    int32_t D8[64], D8q[64], F248[64], I248[64], I248q[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            D8[8 * r + c] = R(X(16384) * A1[r] * A1[c] * A2[r] * A2[c] / (X(w[r]) * X(w[c])));
            D8q[8 * r + c] = R(X(16384) * A1[r] * A1[c] / (X(w[r]) * X(w[c])));
            // In the 2-4-8 layout rows 2v and 2v + 1 hold the sum and difference of the same
            // vertical frequency, so they share one weight.
            int v = r / 2;
            F248[8 * r + c] = R(X(16384) * A1[c] * A2[c] / X(w[c]) * X(A2[v]) / X(w[2 * v]));
            I248[8 * r + c] = R(X(16384) * A1[c] * A2[c] / X(w[c]) * X(P[v]) / X(w[2 * v]));
            I248q[8 * r + c] = R(X(16384) * A1[c] / X(w[c]) * X(Q[v]) / X(w[2 * v]));
        }
    int zpos8[64], zpos248[64];
    for (int k = 0; k < 64; ++k) {
        // Inverts the scans, as the shift table is indexed by scan position.
        zpos8[dvc_8x8_zig_zag_scan[k]] = k;
        zpos248[dvc_2x4x8_zig_zag_scan[k]] = k;
    }
    for (int i = 0; i < 64; ++i) {
        // The forward weights are rounded reciprocals, 2^26 / d. DC is divided by a quarter of its
        // factor and so keeps two more bits: 16384 instead of 4096. A flat block of 255 sums to
        // 16320 and comes out as 4080.
        int32_t d8 = (i == 0) ? D8[0] / 4 : D8[i];
        int32_t f248 = (i == 0) ? F248[0] / 4 : F248[i];
        fWeight8x8[T(i)] = uint16_t((int64_t(d8 / 2) + (int64_t(1) << 26)) / d8);
        fWeight2x4x8[T(i)] = uint16_t((int64_t(f248 / 2) + (int64_t(1) << 26)) / f248);
        fWeight8x8[64 + T(i)] = fWeight8x8[T(i)];
        fWeight2x4x8[64 + T(i)] = fWeight2x4x8[T(i)];
    }
    for (int t = 0; t < 13; ++t)
        for (int i = 0; i < 64; ++i) {
            // A larger quantiser shift means a smaller s and a larger weight: shift 3 gives D8 >>
            // 3, eight times the D8 >> 6 of shift 0. DC does not depend on the table and is 16384
            // >> 6 = 256 in all 13.
            int s = (i == 0) ? 5 : 5 - DQTshift_DQT_no_zigzag[64 * t + zpos8[i]];
            int s2 = (i == 0) ? 5 : 5 - DQTshift_DQT_no_zigzag[64 * t + zpos248[i]];
            iWeight8x8[64 * t + T(i)] = int16_t(D8[i] >> (s + 1));
            iWeight8x8_4x4[64 * t + T(i)] = int16_t(D8q[i] >> (s + 5));
            iWeight2x4x8[64 * t + T(i)] = int16_t(I248[i] >> (s2 + 1));
            iWeight2x4x8_4x4[64 * t + T(i)] = int16_t(I248q[i] >> (s2 + 5));
            if (t < 4) {
                // h and the final shift 13 - shift of dequant add up to s + 10 for each of the
                // four patterns, with shift taken from DQT_No_Shift_T. Pattern 0 has s - 4 and 14,
                // pattern 2 in mode 0 has s - 3 and 13. The two tables must change together.
                int h = (i == 0) ? 0 : (t <= 1 ? s - 4 : s - 3);
                int h2 = (i == 0) ? 0 : (t == 0 ? s2 - 4 : (t <= 2 ? s2 - 3 : s2 - 2));
                iWeight8x8HQ[64 * t + T(i)] = int16_t(h >= 0 ? D8[i] >> h : D8[i] << -h);
                iWeight2x4x8HQ[64 * t + T(i)] = int16_t(h2 >= 0 ? I248[i] >> h2 : I248[i] << -h2);
            }
        }
}

void buildColourTables()
{
    for (int k = 0; k < 256; ++k) {
        // YCbCr to RGB in units of 1/64, with lanes in the order B, G, R and about half a unit of
        // rounding included. Y 235 with neutral chroma adds up to 16352 in lane 0, and 16352 >> 6
        // is 255.
        int g = int(std::floor(74.5208 * (k - 16) + 30.93));
        // Lane 0 is one above the formula for these k; without the list those entries would
        // change.
        bool plusB = k <= 16 || k == 91 || k == 139 || k == 187 || k == 210 || k == 235;
        YCbCr_LUT_Y[k][0] = int16_t(plusB ? g + 1 : g);
        YCbCr_LUT_Y[k][1] = int16_t(g);
        YCbCr_LUT_Y[k][2] = int16_t(k <= 16 ? g + 1 : g);
        YCbCr_LUT_Y[k][3] = 0;
        YCbCr_LUT_Cb[k][0] = int16_t(std::trunc(129.1115 * (k - 128) + 1.002));
        YCbCr_LUT_Cb[k][1] = int16_t(std::floor(-25.0724 * (k - 128) + 0.003));
        YCbCr_LUT_Cb[k][2] = 0;
        YCbCr_LUT_Cb[k][3] = 0;
        YCbCr_LUT_Cr[k][0] = 0;
        YCbCr_LUT_Cr[k][1] = int16_t(std::floor(-52.0299 * (k - 128) + 0.002));
        YCbCr_LUT_Cr[k][2] = int16_t(std::trunc(102.1516 * (k - 128) + 1.002));
        YCbCr_LUT_Cr[k][3] = 0;

        // RGB to YCbCr with lanes Cr, Cb, Y, Y; chroma is in units of 1/64, luma in 1/256. The
        // offsets are split over the three tables so that no entry goes negative. They add up to
        // 8223 (128 * 64 + 31) and 4224 (16 * 256 + 128). White gives a luma sum of 60287, which
        // still fits 16 bits, and 60287 >> 8 is 235.
        int yr = 128 + int(std::floor(65.7387 * k + 0.535));
        RGB_LUT_R[k][0] = uint16_t(31 + int(std::floor(28.1101 * k + 0.0078)));
        RGB_LUT_R[k][1] = uint16_t(3072 - int(std::floor(9.4867 * k)));
        RGB_LUT_R[k][2] = RGB_LUT_R[k][3] = uint16_t(yr);
        int yg = 4096 + int(std::floor(129.0582 * k));
        RGB_LUT_G[k][0] = uint16_t(6144 - int(std::floor(23.5384 * k)));
        // For 61 and 199 the formula alone would give 3984 and 1415.
        RGB_LUT_G[k][1] = uint16_t(k == 61 ? 3985 : k == 199 ? 1414 : 5120 - int(std::floor(18.6231 * k)));
        RGB_LUT_G[k][2] = RGB_LUT_G[k][3] = uint16_t(yg);
        int yb = int(std::floor(25.0653 * k));
        RGB_LUT_B[k][0] = uint16_t(2048 - int(std::floor(4.5719 * k)));
        RGB_LUT_B[k][1] = uint16_t(31 + int(std::floor(28.1098 * k)));
        RGB_LUT_B[k][2] = RGB_LUT_B[k][3] = uint16_t(yb);
    }
}

} // namespace

// Shuffle positions in macroblock units: 625/50 in 16-pixel units, 525/60 columns in 32-pixel
// units (22 for the right-edge column) and rows in 8-line units.
extern "C" void MakeLUT_NTSC_PAL(int system, int32_t* table)
{
    // Reads the pixel tables, so makeShuffle must have run first. table needs room for 2700 values
    // when system is 1 and for 3240 otherwise.
    if (system == 1) {
        for (int i = 0; i < 1350; ++i) {
            table[2 * i] = MB_LUT_NTSC[i][0] == 704 ? 22 : int32_t(MB_LUT_NTSC[i][0] / 32);
            table[2 * i + 1] = int32_t(MB_LUT_NTSC[i][1] / 8);
        }
    } else {
        for (int i = 0; i < 1620; ++i) {
            table[2 * i] = int32_t(MB_LUT_PAL[i][0] / 16);
            table[2 * i + 1] = int32_t(MB_LUT_PAL[i][1] / 16);
        }
    }
}

extern "C" int InitAllDV(void)
{
    static bool done = false;
    if (done) return 1;
    // Set before the work starts, so a nested call returns at once.
    done = true;
    init_fDCT_MMX();
    init_iDCT_MMX();
    makeShuffle(12, false, MB_LUT_PAL);
    makeShuffle(10, true, MB_LUT_NTSC);
    makeShuffle(12, true, MB_LUT_PAL_411);
    makeShuffle422(10, MB_LUT_NTSC_422);
    makeShuffle422(12, MB_LUT_PAL_422);
    MakeLUT_NTSC_PAL(0, &m_LUT_PAL[0][0]);
    MakeLUT_NTSC_PAL(1, &m_LUT_NTSC[0][0]);
    for (int i = 0; i < 3240; ++i) {
        int j = i % 135;
        // A sequence is 150 blocks of 80 bytes: six leading blocks, then nine groups of one audio
        // and 15 video blocks. The + 3 skips the block's ID bytes. Macroblock 15 is in block 23,
        // at byte 1843.
        int b = 6 + 16 * (j / 15) + 1 + j % 15;
        MB_Offset[i] = uint32_t(12000 * (i / 135) + 80 * b + 3);
        // Same layout without the first block of each sequence, so 149 blocks or 11920 bytes:
        // macroblock 135 is at 12403 instead of 12563.
        MB_Offset_no_H0[i] = uint32_t(11920 * (i / 135) + 80 * (b - 1) + 3);
    }
    // Scan orders as held, then transposed to 8 * horizontal + vertical.
    for (int k = 0; k < 64; ++k) {
        int n = kZigzag248Stored[k];
        int row = n / 8, h = n % 8;
        // The stored order has the four sum rows first and then the four difference rows; they are
        // interleaved here. Index 33 (row 4, column 1) becomes 9.
        int r = (row < 4) ? 2 * row : 2 * (row - 4) + 1;
        old_dvc_2x4x8_zig_zag_scan[k] = n;
        dvc_2x4x8_zig_zag_scan[k] = 8 * r + h;
        dvc_8x8_zig_zag_scan[k] = kZigzag88Stored[k];
    }
    for (int k = 0; k < 64; ++k) {
        // The last start position not above k wins, so the start positions must be in rising
        // order.
        int a = 0;
        for (int i = 0; i < 4; ++i)
            if (k >= kAreaFirstScanPos[i]) a = i;
        Area_no_zigzag[k] = uint8_t(a);
    }
    // Position 0 is DC, which takes no area shift.
    for (int t = 0; t < 13; ++t)
        for (int k = 0; k < 64; ++k) DQTshift_DQT_no_zigzag[64 * t + k] = k ? DQTshift_DQT[t][Area_no_zigzag[k]] : 0;
    for (int a = 0; a < 4; ++a)
        for (int c = 0; c < 4; ++c)
            for (int q = 0; q < 16; ++q)
                dvc_quant_area_class_qno_shift[64 * a + 16 * c + q] = DQTshift_DQT[DQTno_QNO_class_no[16 * c + q]][a];
    // Must come before the transposition below, because buildWeights inverts the scans in their
    // row-major form.
    buildWeights();
    for (int k = 0; k < 64; ++k) {
        dvc_8x8_zig_zag_scan[k] = T(dvc_8x8_zig_zag_scan[k]);
        dvc_2x4x8_zig_zag_scan[k] = T(dvc_2x4x8_zig_zag_scan[k]);
    }
    buildVlc();
    buildColourTables();
    dv::kernels();
    return 1;
}

namespace {
struct LoadInit {
    // Runs when the library loads. The order of initialisers across source files is not fixed, so
    // one elsewhere that needs these tables must call InitAllDV itself; repeated calls do nothing.
    LoadInit() { InitAllDV(); }
} loadInit;
} // namespace
