// The code tables as prefix codes: each set is prefix-free and fills the code space as far as
// ISO/IEC 13818-2 Annex B leaves it (Kraft sums and unused prefixes of the standard's tables).
#include "vlc_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace videnc;

namespace {

// Gives the code as text, most significant bit first and with leading zeros kept, since the length
// is part of a code: 3 in 5 bits becomes "00011".
std::string bitsOf(uint32_t code, uint32_t len)
{
    std::string s;
    for (int b = int(len) - 1; b >= 0; --b) s += ((code >> b) & 1) ? '1' : '0';
    return s;
}

struct CodeSet {
    std::vector<std::string> codes;
    void add(const Vlc& v, bool sign = false)
    {
        // A zero length marks a table slot without a code, so sparse tables can be added slot by
        // slot.
        if (v.len == 0) return;
        add(bitsOf(v.code, v.len), sign);
    }
    void add(const std::string& c, bool sign = false)
    {
        // A code with a sign bit enters as its two complete forms, so it counts twice in
        // codes.size().
        if (sign) {
            codes.push_back(c + "0");
            codes.push_back(c + "1");
        } else {
            codes.push_back(c);
        }
    }
    // Kraft sum in units of 2^-bits.
    uint64_t kraft(int bits) const
    {
        uint64_t k = 0;
        for (const auto& c : codes) {
            EXPECT_LE(int(c.size()), bits) << c;
            // A code of length L owns 2^(bits-L) of the leaves: 3 bits out of 6 give 8. The max
            // keeps the shift from going negative once an overlong code has already failed the
            // check above.
            k += uint64_t(1) << std::max(bits - int(c.size()), 0);
        }
        return k;
    }
    void expectPrefixFree() const
    {
        for (size_t i = 0; i < codes.size(); ++i)
            for (size_t j = 0; j < codes.size(); ++j)
                if (i != j) EXPECT_NE(codes[j].rfind(codes[i], 0), 0u) << codes[i] << " prefixes " << codes[j];
    }
    bool covers(const std::string& prefix) const
    {
        // Looks both ways: a code may lie below the prefix, or the prefix may lie below a shorter
        // code.
        for (const auto& c : codes)
            if (c.rfind(prefix, 0) == 0 || prefix.rfind(c, 0) == 0) return true;
        return false;
    }
};

// The first form swaps the code of run 0, level 1 for "1" plus sign and leaves out end of block,
// hence one code fewer (223 against 224).
CodeSet coefficients(const uint8_t* maxLevel, const Vlc (*table)[41], const Vlc& eob, bool firstForm)
{
    CodeSet s;
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= maxLevel[run]; ++level) {
            if (firstForm && run == 0 && level == 1)
                s.add("1", true); // first coefficient of a non-intra block
            else
                s.add(table[run][level], true);
        }
    if (!firstForm) s.add(eob);
    s.add("000001"); // escape
    return s;
}

} // namespace

TEST(VidencVlcTables, PrefixCodesFillTheStandardsCodeSpace)
{
    struct Row {
        const char* name;
        CodeSet set;
        size_t count;
        int bits;
        uint64_t kraft;
        std::vector<std::string> unused;
    };
    std::vector<Row> rows;

    CodeSet addr;
    for (int i = 1; i <= 33; ++i) addr.add(kAddrIncVlc[i]);
    addr.add(kAddrEscapeVlc);
    addr.add("00000001111"); // stuffing of ISO/IEC 11172-2
    // The gaps account for the whole shortfall: 8 + 1 + 2 + 2 + 1 + 8 = 22 leaves, and 2048 - 22 =
    // 2026.
    rows.push_back({"B.1 address increment",
                    addr,
                    35,
                    11,
                    2026,
                    {"00000000", "00000001001", "0000000101", "0000000110", "00000001110", "00000010"}});

    const struct {
        const char* name;
        const Vlc* table;
        size_t count;
        uint64_t kraft;
        const char* unused;
    } types[] = {{"B.2 macroblock type I", kMbTypeIVlc, 2, 48, "00"},
                 {"B.3 macroblock type P", kMbTypePVlc, 7, 63, "000000"},
                 {"B.4 macroblock type B", kMbTypeBVlc, 11, 63, "000000"}};
    for (const auto& t : types) {
        CodeSet s;
        for (int i = 0; i < 32; ++i) s.add(t.table[i]);
        rows.push_back({t.name, s, t.count, 6, t.kraft, {t.unused}});
    }

    CodeSet cbp;
    for (int i = 0; i < 64; ++i) cbp.add(kCbpVlc[i]);
    rows.push_back({"B.9 coded block pattern", cbp, 64, 9, 511, {"000000000"}});

    CodeSet motion;
    // Zero motion carries no sign, the other 16 magnitudes do: 1 + 2 * 16 = 33 codes.
    motion.add(kMotionCodeVlc[0]);
    for (int i = 1; i <= 16; ++i) motion.add(kMotionCodeVlc[i], true);
    rows.push_back({"B.10 motion code", motion, 33, 11, 253u << 3, {"0000000", "00000010"}});

    CodeSet luma, chroma;
    for (int i = 0; i < 12; ++i) {
        luma.add(kDcSizeLumaVlc[i]);
        chroma.add(kDcSizeChromaVlc[i]);
    }
    rows.push_back({"B.12 DC size luminance", luma, 12, 10, 1024, {}});
    rows.push_back({"B.13 DC size chrominance", chroma, 12, 10, 1024, {}});

    // Escape counts as one 6-bit prefix; sign bits follow every run/level code.
    rows.push_back({"B.14 next coefficient",
                    coefficients(kRunLevelMaxZero, kRunLevelZero, kEobZero, false),
                    224,
                    17,
                    4095u << 5,
                    {"000000000000"}});
    rows.push_back({"B.14 first coefficient",
                    coefficients(kRunLevelMaxZero, kRunLevelZero, kEobZero, true),
                    223,
                    17,
                    4095u << 5,
                    {"000000000000"}});
    // Eight unused prefixes of 12 bits take 32 leaves each and two of 13 bits take 16 each, 288 in
    // all, which is 9 << 5 below the full 4096 << 5.
    rows.push_back({"B.15",
                    coefficients(kRunLevelMaxOne, kRunLevelOne, kEobOne, false),
                    224,
                    17,
                    4087u << 5,
                    {"000000000000", "0000000010111", "000000001100", "0000000011010", "000000010000", "000000010011",
                     "000000010100", "000000011000", "000000011011", "000000011101"}});

    // An exact sum alone could hide a code moved to a wrong place of equal length; checking that
    // the listed prefixes stay free catches a move into them.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.set.codes.size(), r.count);
        r.set.expectPrefixFree();
        EXPECT_EQ(r.set.kraft(r.bits), r.kraft);
        for (const auto& u : r.unused) EXPECT_FALSE(r.set.covers(u)) << u;
    }
}

TEST(VidencVlcTables, ScanOrdersArePermutations)
{
    for (const uint8_t* scan : {kZigzag, kAlternateScan}) {
        std::vector<int> seen(64, 0);
        for (int i = 0; i < 64; ++i) ++seen[scan[i] & 63];
        for (int i = 0; i < 64; ++i) EXPECT_EQ(seen[i], 1) << i;
    }
    // Zigzag steps go to a neighbour (also diagonally).
    for (int i = 1; i < 64; ++i) {
        // Entries are raster positions, so / 8 gives the row and % 8 the column: 1 to 8 is one row
        // down and one column left. The alternate scan is left out because it jumps between
        // columns.
        const int a = kZigzag[i - 1], b = kZigzag[i];
        EXPECT_LE(std::abs(a / 8 - b / 8), 1) << i;
        EXPECT_LE(std::abs(a % 8 - b % 8), 1) << i;
    }
}
