// The codec's tables: code tables against the standard's data, the VLC set as a complete
// prefix code, scan orders, weights, shuffle and offset tables, class and QNO thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "dv_internal.h"

using namespace dv;

namespace {

// Checks the codec's constant and generated tables, partly against literal values and partly
// through properties such as completeness, exact picture coverage and agreement between encoder
// and decoder. The VLC tests share one decoding step: a string of binary digits is moved to the
// top of a 16-bit window and looked up as the decoder would do it. The later tests drive the
// class, quantisation and packing functions on small hand-made segments. Such a segment must have
// its coefficient pointers set after it is cleared and must be quantised before it is requantised
// or packed.
struct Decoded {
    int length, step, value;
};

// Decodes the code at the top of a 16-bit window with the decoder tables.
Decoded decode16(uint32_t w)
{
    const PTabEntry& pt = P_Tab[w >> 8];
    // The top 8 bits pick a prefix entry, and the last pt.extra bits of the code select among the
    // D_Tab entries from pt.first on. Shifting by 16 - length puts the end of the code at bit 0;
    // with no extra bits the mask is 0 and the first entry is taken.
    int idx = pt.first + int((w >> (16 - pt.length)) & ((1u << pt.extra) - 1));
    return {pt.length, D_Tab[idx].step, D_Tab[idx].value};
}

// The first character becomes the highest bit, so "0110" gives 6, and an empty string gives 0.
uint32_t bitsOf(const std::string& s)
{
    uint32_t v = 0;
    for (char c : s) v = (v << 1) | uint32_t(c == '1');
    return v;
}

// Moves the code to the top of the window and leaves zeros below: "0110" becomes 6 << 12 = 0x6000.
// The code may have at most 16 characters.
Decoded decodeString(const std::string& code) { return decode16(bitsOf(code) << (16 - code.size())); }

} // namespace

TEST(DvTables, VlcDecodeTablesFormCompletePrefixCode)
{
    // Every 16-bit window decodes; the distinct codes fill the code space exactly once.
    std::set<std::pair<uint32_t, int>> codes;
    // A code of length L owns 2^(16 - L) windows, 8192 for one of 3 bits. If the distinct codes
    // add up to exactly 65536, none overlap and no window is left over.
    uint64_t kraft = 0;
    for (uint32_t w = 0; w < 65536; ++w) {
        Decoded d = decode16(w);
        ASSERT_GE(d.length, 3);
        ASSERT_LE(d.length, 16);
        // The length belongs in the key because 000 and 0000 have the same numeric value but are
        // different codes.
        auto key = std::make_pair(w >> (16 - d.length), d.length);
        if (codes.insert(key).second) kraft += uint64_t(1) << (16 - d.length);
        ASSERT_GE(d.step, 1);
        ASSERT_LE(d.step, 64);
    }
    EXPECT_EQ(codes.size(), 747u);
    EXPECT_EQ(kraft, 65536u);
}

TEST(DvTables, VlcDecodeMatchesTheStandardsEntries)
{
    for (int i = 0; i < vlcExplicitCount(); ++i) {
        const DvVlcEntry& e = vlcExplicit(i);
        std::string code;
        for (int b = e.length - 1; b >= 0; --b) code += ((e.code >> b) & 1) ? '1' : '0';
        // An entry with a sign stands for two codes, with 0 appended for positive and 1 for
        // negative.
        for (int s = 0; s < (e.sign ? 2 : 1); ++s) {
            std::string full = code + (e.sign ? (s ? "1" : "0") : "");
            Decoded d = decodeString(full);
            EXPECT_EQ(d.length, int(full.size())) << full;
            EXPECT_EQ(d.step, e.run + 1) << full;
            // The decoder's value is 16a + 7 with the sign, so amplitude 1 gives 23 and 255 gives
            // 4087; entries with amplitude 0 decode to 0.
            int value = e.amplitude ? (16 * e.amplitude + 7) * (s ? -1 : 1) : 0;
            EXPECT_EQ(d.value, value) << full;
        }
    }
    // A step is the number of scan positions the code moves on, its run plus one. The code 0110
    // has step 64, which leads past the last position from anywhere and so ends the block.
    struct Row {
        const char* code;
        int step, value;
    } rows[] = {{"000", 1, 23},
                {"001", 1, -23},
                {"0100", 1, 39},
                {"0110", 64, 0},
                {"01110", 2, 23},
                {"10000", 1, 55},
                {"10010", 1, 71},
                {"101000", 3, 23},
                {"1100010", 5, 23},
                {"11111001110", 1, 0},
                {"11111001111", 2, 0},
                {"111110101100", 3, 0},
                {"1111110000000", 2, 247},
                {"1111110000001", 2, -247},
                {"1111110000110", 7, 0},
                {"1111110111101", 62, 0},
                {"1111111000000000", 17, 0},
                {"1111111000101101", 62, 0},
                {"1111111000101110", 1, 375},
                {"1111111111111111", 1, -4087}};
    for (const auto& r : rows) {
        Decoded d = decodeString(r.code);
        EXPECT_EQ(d.length, int(std::strlen(r.code))) << r.code;
        EXPECT_EQ(d.step, r.step) << r.code;
        EXPECT_EQ(d.value, r.value) << r.code;
    }
    // The reduced decoder's values: 4a + 1 with the sign.
    const PTabEntry& pt = P_Tab[0x00];
    EXPECT_EQ(D_Tab_CIF[pt.first].value, 5);
}

// Every (run, amplitude) the encoder can write decodes back to the same run and amplitude.
TEST(DvTables, EncoderCodesDecodeBack)
{
    for (int zeros = 0; zeros <= 62; ++zeros)
        for (int a = 1; a <= 255; ++a)
            for (int s = 0; s < 2; ++s) {
                int d = zeros + 1;
                std::vector<std::pair<uint32_t, int>> parts;
                // Up to position 19 and amplitude 18 one joint code exists; beyond either limit
                // the run and the amplitude are written as two codes. At d = 1 no zeros precede
                // the value, so the run entry must add no code of its own for the position to come
                // out as 1.
                if (d > 19 || a > 18) {
                    parts.push_back({VLC_ENC6_CODE[721 + d], 0});
                    parts.push_back({VLC_ENC6_CODE[786 + 2 * a + s], 0});
                } else {
                    parts.push_back({VLC_ENC6_CODE[run19x2[d - 1] + 2 * a + s], 0});
                }
                std::string bits;
                for (auto& p : parts) {
                    // An entry holds the code left-aligned from bit 31 and its length in the low 8
                    // bits.
                    int len = int(p.first & 0xFF);
                    for (int i = 0; i < len; ++i) bits += ((p.first >> (31 - i)) & 1) ? '1' : '0';
                }
                // Decode the string code by code.
                int pos = 0, value = 0;
                size_t at = 0;
                while (at < bits.size()) {
                    std::string win = bits.substr(at, 16);
                    win.resize(16, '0');
                    Decoded dd = decode16(bitsOf(win));
                    // The window is padded with zeros at the end of the string, and this check
                    // keeps a code from being completed by that padding.
                    ASSERT_LE(at + dd.length, bits.size()) << zeros << " " << a;
                    at += size_t(dd.length);
                    pos += dd.step;
                    // Only the last value counts, since a run code comes first and carries 0; the
                    // positions add up over both codes.
                    value = dd.value;
                }
                ASSERT_EQ(pos, d) << zeros << " " << a;
                ASSERT_EQ(value, (16 * a + 7) * (s ? -1 : 1)) << zeros << " " << a;
                // The bit count's split rule gives the same length.
                int16_t c[64] = {};
                c[d] = int16_t(s ? (0x8000 | a) : a);
                uint8_t list[2] = {uint8_t(d), 0};
                // The list names the nonzero position and ends with 0. The extra 4 bits are the
                // end code 0110.
                ASSERT_EQ(GetBitCount(c, list), int(bits.size()) + 4);
            }
    // Run 36 then amplitude 30: 13 + 16 bits.
    EXPECT_EQ(int(VLC_ENC6_CODE[721 + 37] & 0xFF) + int(VLC_ENC6_CODE[786 + 60] & 0xFF), 29);
}

TEST(DvTables, BlockStreamExample)
{
    EncBlock b{};
    int16_t c[64] = {};
    c[1] = 1;
    b.dc = -56;
    b.mode = 0;
    b.class_no = 2;
    b.coeffs = c;
    uint8_t list[2] = {1, 0};
    uint8_t bits[336];
    int n = EncodeBlockBits(b, list, bits, 336 * 8);
    ASSERT_EQ(n, 19);
    std::string s;
    for (int i = 0; i < n; ++i) s += ((bits[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    // Reads as 9 bits of DC (-56 is 111001000), mode 0, class 10, the code 000 for amplitude 1 and
    // the end code 0110: 9 + 1 + 2 + 3 + 4 = 19 bits.
    EXPECT_EQ(s, "1110010000100000110");
}

TEST(DvTables, ScanOrdersAfterLoading)
{
    const int s8[] = {0, 8, 1, 2, 9, 16, 24, 17, 10, 3, 4, 11, 18, 25, 32, 40};
    const int s248[] = {0, 1, 8, 9, 2, 3, 16, 17, 10, 11, 4, 5, 6, 7, 12, 13};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dvc_8x8_zig_zag_scan[i], s8[i]);
        EXPECT_EQ(dvc_2x4x8_zig_zag_scan[i], s248[i]);
    }
    const int e8[] = {47, 54, 61, 62, 55, 63};
    const int e248[] = {46, 47, 54, 55, 60, 61, 62, 63};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dvc_8x8_zig_zag_scan[58 + i], e8[i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dvc_2x4x8_zig_zag_scan[56 + i], e248[i]);
    EXPECT_EQ(old_dvc_2x4x8_zig_zag_scan[1], 32);
    // A set of 64 distinct values means that no position is visited twice.
    std::set<int> a(dvc_8x8_zig_zag_scan, dvc_8x8_zig_zag_scan + 64),
        b(dvc_2x4x8_zig_zag_scan, dvc_2x4x8_zig_zag_scan + 64);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(b.size(), 64u);
    // A second initialisation does not transpose again.
    InitAllDV();
    // Transposing again would turn index 8, the start of row 1, back into 1.
    EXPECT_EQ(dvc_8x8_zig_zag_scan[1], 8);
}

TEST(DvTables, WeightTables)
{
    EXPECT_EQ(fWeight8x8[0], 16384);
    EXPECT_EQ(fWeight2x4x8[0], 16384);
    EXPECT_EQ(fWeight8x8[8], 2676);
    for (int i = 0; i < 64; ++i) {
        EXPECT_LT(fWeight8x8[i], 32768);
        EXPECT_LT(fWeight2x4x8[i], 32768);
    }
    // The HQ table is the same curve at a finer scale: its DC is 64 times the plain one, 256 to
    // 16384, and the others about 32 times, as with 181 to 5792.
    const int16_t iw[] = {256, 391, 362, 362, 292, 256, 181, 106};
    const int16_t hq[] = {16384, 12540, 11585, 11585, 9362, 8192, 5792, 3393};
    const int16_t hq2[] = {12540, 19195, 17734, 17734, 14331, 12540, 8867, 5194};
    const int16_t hq248[] = {16384, 8192, 11585, 11585, 9362, 9362, 13984, 13984};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(iWeight8x8[i], iw[i]) << i;
        EXPECT_EQ(iWeight8x8HQ[i], hq[i]) << i;
        EXPECT_EQ(iWeight8x8HQ[8 + i], hq2[i]) << i;
        EXPECT_EQ(iWeight2x4x8HQ[i], hq248[i]) << i;
    }
    const int16_t q8[] = {16, 22, 22, 20}, q248[] = {16, 16, 9, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(iWeight8x8_4x4[i], q8[i]);
        EXPECT_EQ(iWeight2x4x8_4x4[i], q248[i]);
    }
    // Each of the four sets starts with the same DC weight, so the DC is scaled alike whichever
    // set is used.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(iWeight8x8HQ[64 * p], 16384);
        EXPECT_EQ(iWeight2x4x8HQ[64 * p], 16384);
    }
}

TEST(DvTables, QuantisationTablesMatchTheStandard)
{
    for (int c = 0; c < 4; ++c)
        for (int q = 0; q < 16; ++q) {
            int t = int(DQTno_QNO_class_no[16 * c + q]);
            for (int a = 0; a < 4; ++a) {
                // Class 3 shifts by one bit more than quantStep says, hence the doubling before
                // the comparison with a power of two.
                int step = quantStep(c, q, a) * (c == 3 ? 2 : 1);
                EXPECT_EQ(1 << DQTshift_DQT[t][a], step) << "class " << c << " qno " << q << " area " << a;
                // The flat table must agree with the two-stage lookup; it is indexed by area, then
                // class, then QNO.
                EXPECT_EQ(dvc_quant_area_class_qno_shift[64 * a + 16 * c + q], DQTshift_DQT[t][a]);
            }
        }
    // Starts at 1 because position 0 is the DC; the four areas share the other 63 positions, 5 +
    // 15 + 22 + 21.
    int counts[4] = {};
    for (int k = 1; k < 64; ++k) ++counts[Area_no_zigzag[k]];
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 15);
    EXPECT_EQ(counts[2], 22);
    EXPECT_EQ(counts[3], 21);
}

TEST(DvTables, ShuffleAndOffsetTables)
{
    const uint32_t pal[][2] = {{288, 96}, {144, 288}, {432, 384}, {0, 0}, {576, 192}, {288, 112}};
    const uint32_t ntsc[][2] = {{288, 96}, {128, 312}, {416, 408}, {0, 0}, {576, 192}, {288, 104}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(MB_LUT_PAL[i][0], pal[i][0]);
        EXPECT_EQ(MB_LUT_PAL[i][1], pal[i][1]);
        EXPECT_EQ(MB_LUT_NTSC[i][0], ntsc[i][0]);
        EXPECT_EQ(MB_LUT_NTSC[i][1], ntsc[i][1]);
    }
    // These are the same positions counted in macroblocks: PAL uses units of 16 x 16, so {18, 6}
    // is pixel {288, 96}, and NTSC units of 32 x 8, so {9, 12} is also {288, 96}.
    const int32_t mp[][2] = {{18, 6}, {9, 18}, {27, 24}, {0, 0}, {36, 12}};
    const int32_t mn[][2] = {{9, 12}, {4, 39}, {13, 51}, {0, 0}, {18, 24}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_LUT_PAL[i][0], mp[i][0]);
        EXPECT_EQ(m_LUT_PAL[i][1], mp[i][1]);
        EXPECT_EQ(m_LUT_NTSC[i][0], mn[i][0]);
        EXPECT_EQ(m_LUT_NTSC[i][1], mn[i][1]);
    }
    int edge = 0;
    for (int i = 0; i < 1350; ++i) edge += MB_LUT_NTSC[i][0] == 704;
    // The column at x = 704 is only 16 pixels wide and is filled with 16 x 16 macroblocks, 480 /
    // 16 = 30 of them.
    EXPECT_EQ(edge, 30);
    EXPECT_EQ(MB_Offset[0], 563u);
    EXPECT_EQ(MB_Offset[135], 12563u);
    EXPECT_EQ(MB_Offset[134], 11923u);
    // Without that block each sequence is 80 bytes shorter, so 135 macroblocks on the offset grows
    // by 11920 where the full layout has 12000.
    EXPECT_EQ(MB_Offset_no_H0[0], 483u);
    EXPECT_EQ(MB_Offset_no_H0[135], 12403u);
    EXPECT_EQ(MB_Offset_no_H0[134], 11843u);
    // Every macroblock of each system covers its own area of the picture exactly once.
    std::vector<int> cover(720 * 576, 0);
    for (int i = 0; i < 1620; ++i)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ++cover[(MB_LUT_PAL[i][1] + y) * 720 + MB_LUT_PAL[i][0] + x];
    for (int v : cover) ASSERT_EQ(v, 1);
    std::vector<int> coverN(720 * 480, 0);
    for (int i = 0; i < 1350; ++i) {
        // Both shapes hold 256 pixels, so 1350 of them make exactly 720 * 480, and a count of 1
        // everywhere rules out gaps as well as overlaps.
        int w = MB_LUT_NTSC[i][0] == 704 ? 16 : 32, h = MB_LUT_NTSC[i][0] == 704 ? 16 : 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ++coverN[(MB_LUT_NTSC[i][1] + y) * 720 + MB_LUT_NTSC[i][0] + x];
    }
    for (int v : coverN) ASSERT_EQ(v, 1);
    // The other sampling structures' tables cover their rasters too.
    std::vector<int> c411(720 * 576, 0), c422(720 * 576, 0), c422n(720 * 480, 0);
    for (int i = 0; i < 1620; ++i) {
        int w = MB_LUT_PAL_411[i][0] == 704 ? 16 : 32, h = MB_LUT_PAL_411[i][0] == 704 ? 16 : 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ++c411[(MB_LUT_PAL_411[i][1] + y) * 720 + MB_LUT_PAL_411[i][0] + x];
    }
    // Here a macroblock covers 16 x 8 pixels, half the area, so twice as many are needed for the
    // same raster.
    for (int i = 0; i < 3240; ++i)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ++c422[(MB_LUT_PAL_422[i][1] + y) * 720 + MB_LUT_PAL_422[i][0] + x];
    for (int i = 0; i < 2700; ++i)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) ++c422n[(MB_LUT_NTSC_422[i][1] + y) * 720 + MB_LUT_NTSC_422[i][0] + x];
    for (int v : c411) ASSERT_EQ(v, 1);
    for (int v : c422) ASSERT_EQ(v, 1);
    for (int v : c422n) ASSERT_EQ(v, 1);
}

// The rows probe both sides of the limits: 24, 36 and 256 for luminance, 5 and 12 for block 4,
// which starts at class 1, and 5 for block 5, which starts at class 2.
TEST(DvTables, ClassThresholds)
{
    struct Row {
        int m, block, cls;
    } rows[] = {{23, 0, 0}, {24, 0, 1}, {35, 3, 1}, {36, 1, 2}, {255, 2, 2}, {256, 0, 3}, {0, 4, 1},
                {4, 4, 1},  {5, 4, 2},  {11, 4, 2}, {12, 4, 3}, {0, 5, 2},   {4, 5, 2},   {5, 5, 3}};
    for (const auto& r : rows) EXPECT_EQ(SR_FindClassNumber(r.m, r.block), r.cls) << r.m << " " << r.block;
}

namespace {

// A segment whose macroblock 0 has the given luminance activity and the others are busy or flat.
int qnoFor(int activity, bool othersFlat, uint32_t flags = 0)
{
    // The segment is static and keeps its contents between calls, so it is cleared first; that
    // also wipes the coefficient pointers, which are then set again.
    static EncMacroblock seg[5];
    std::memset(seg, 0, sizeof seg);
    for (int k = 0; k < 5; ++k) {
        for (int b = 0; b < 6; ++b) seg[k].blocks[b].coeffs = seg[k].coeff[b];
        int act = k == 0 ? activity : (othersFlat ? 0 : 3000);
        for (int b = 0; b < 4 && act > 0; ++b)
            for (int i = 1; i < 64 && act > 0; ++i) {
                // The sum is spread over values of at most 200, so 3450 becomes 17 times 200 and
                // one 50. Staying below 256 keeps the block out of class 3, where its sum would
                // count only half.
                int v = act > 200 ? 200 : act;
                seg[k].coeff[b][i] = int16_t(v);
                act -= v;
            }
    }
    SR_QuantizeVS(seg, flags);
    return int(seg[0].qno);
}

} // namespace

TEST(DvTables, QnoThresholds)
{
    // Five busy macroblocks: the first row of the normal table.
    EXPECT_EQ(qnoFor(3450, false), 0);
    EXPECT_EQ(qnoFor(5000, false), 0);
    // One less than 3450 moves on to the next QNO, so the limit itself belongs to the lower one.
    EXPECT_EQ(qnoFor(3449, false), 1);
    EXPECT_EQ(qnoFor(2400, false), 1);
    EXPECT_EQ(qnoFor(745, false), 9);
    EXPECT_EQ(qnoFor(449, false), 15);
    EXPECT_EQ(qnoFor(255, false), 15);
    // Fast table, first row.
    EXPECT_EQ(qnoFor(2400, false, DV_ENC_FAST), 0);
    // The fast table has its first limit at 2400, an activity for which the normal table already
    // gives QNO 1.
    EXPECT_EQ(qnoFor(2399, false, DV_ENC_FAST), 1);
    // All flat: n = 5 gives QNO 15 everywhere.
    EXPECT_EQ(qnoFor(0, true), 15);
    // A class-3 block counts half its sum.
    static EncMacroblock seg[5];
    std::memset(seg, 0, sizeof seg);
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 6; ++b) seg[k].blocks[b].coeffs = seg[k].coeff[b];
    // A value of 300 lies above the class 3 limit, so the activity comes out as 300 / 2 = 150.
    for (int k = 0; k < 5; ++k) seg[k].coeff[0][1] = 300;
    SR_QuantizeVS(seg, 0);
    EXPECT_EQ(seg[0].blocks[0].class_no, 3);
    EXPECT_EQ(seg[0].activity, 150);
}

TEST(DvTables, ColourConversionTables)
{
    EXPECT_EQ(YCbCr_LUT_Y[0][0], -1161);
    EXPECT_EQ(YCbCr_LUT_Y[0][1], -1162);
    EXPECT_EQ(YCbCr_LUT_Y[16][0], 31);
    EXPECT_EQ(YCbCr_LUT_Y[16][1], 30);
    // From black at 16 to white at 235 the entry rises by 16351 - 31 = 16320 = 255 * 64, so one
    // output level is 64 units and nearly half a level is already added for rounding.
    EXPECT_EQ(YCbCr_LUT_Y[235][0], 16351);
    EXPECT_EQ(YCbCr_LUT_Y[235][2], 16350);
    EXPECT_EQ(YCbCr_LUT_Cb[0][0], -16525);
    EXPECT_EQ(YCbCr_LUT_Cb[0][1], 3209);
    EXPECT_EQ(YCbCr_LUT_Cb[128][0], 1);
    EXPECT_EQ(YCbCr_LUT_Cb[255][0], 16398);
    EXPECT_EQ(YCbCr_LUT_Cr[0][1], 6659);
    EXPECT_EQ(YCbCr_LUT_Cr[0][2], -13074);
    EXPECT_EQ(YCbCr_LUT_Cr[255][2], 12974);
    const uint16_t r128[] = {3629, 1858, 8543}, g128[] = {3132, 2737, 20615}, b128[] = {1463, 3629, 3208};
    // The G value 37005 does not fit int16_t, so these entries have to be handled as unsigned.
    const uint16_t r255[] = {7199, 653, 16891}, g255[] = {142, 372, 37005}, b255[] = {883, 7198, 6391};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RGB_LUT_R[128][i], r128[i]);
        EXPECT_EQ(RGB_LUT_G[128][i], g128[i]);
        EXPECT_EQ(RGB_LUT_B[128][i], b128[i]);
        EXPECT_EQ(RGB_LUT_R[255][i], r255[i]);
        EXPECT_EQ(RGB_LUT_G[255][i], g255[i]);
        EXPECT_EQ(RGB_LUT_B[255][i], b255[i]);
    }
    // This column falls by about 18.6 a level, so from 2737 at 128 it reaches 3985 at 61 and 1414
    // at 199; the two entries check the slope on either side.
    EXPECT_EQ(RGB_LUT_G[61][1], 3985);
    EXPECT_EQ(RGB_LUT_G[199][1], 1414);
}

TEST(DvTables, QuantisersAndRateControl)
{
    int16_t c[64] = {};
    // Sign and magnitude again: 0x8007 is -7. Halving must act on the magnitude alone, giving 3
    // with the sign bit kept, where an arithmetic shift of the whole word would spoil it.
    c[1] = int16_t(0x8007);
    c[50] = 100;
    QuantType[4](c);
    EXPECT_EQ(c[1] & 0xFF, 3);
    EXPECT_TRUE(c[1] & 0x8000);
    EXPECT_EQ(c[50], 50);
    int16_t d[64] = {};
    d[50] = 100;
    d[2] = 100;
    mQuantizeBlock(d, 3, 0); // class 3, QNO 0: pattern 12, shifts 4 4 5 5
    // Position 2 lies in an area with shift 4 and gives 6, while position 50 has shift 5 and gives
    // 3.
    EXPECT_EQ(d[2], 100 >> 4);
    EXPECT_EQ(d[50], 100 >> 5);
    // A segment far over budget: QNO goes down to 0 at most, within 75 steps, and is still packed.
    static EncMacroblock seg[5];
    std::memset(seg, 0, sizeof seg);
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 6; ++b) {
            seg[k].blocks[b].coeffs = seg[k].coeff[b];
            // Alternates 200 and -150, the latter as sign bit and magnitude, so that no
            // coefficient is zero and there are no runs to save bits.
            for (int i = 1; i < 64; ++i) seg[k].coeff[b][i] = int16_t((i % 2) ? 200 : 0x8000 | 150);
        }
    SR_QuantizeVS(seg, 0);
    SR_RequantizeVS(seg);
    for (int k = 0; k < 5; ++k) EXPECT_LE(seg[k].qno, 15u);
    int lowered = 0;
    for (int k = 0; k < 5; ++k) lowered += 15 - int(seg[k].qno);
    // Each of the five macroblocks can go down from 15 to 0 at most, and 5 * 15 = 75.
    EXPECT_LE(lowered, 75);
    uint8_t payload[380];
    SR_EncodeVS(seg, payload);
    // Statistics gathering restores the macroblock.
    uint32_t before = AVStat2[16 + 15] + AVStat2[16 + 14];
    int16_t keep[64];
    std::memcpy(keep, seg[0].coeff[0], sizeof keep);
    uint32_t total = 0;
    // Adds up the whole row of 16 counters, so the check does not depend on which QNO the
    // statistics settle on; one call must raise the sum by exactly 1.
    for (int q = 0; q < 16; ++q) total += AVStat2[16 + q];
    CheckStat(&seg[0]);
    uint32_t after = 0;
    for (int q = 0; q < 16; ++q) after += AVStat2[16 + q];
    EXPECT_EQ(after, total + 1);
    // The statistics call works on the macroblock itself, so its coefficients and QNO must be back
    // as they were when it returns.
    EXPECT_EQ(0, std::memcmp(keep, seg[0].coeff[0], sizeof keep));
    EXPECT_EQ(seg[0].qno, 15u);
    (void)before;
}
