// Every DCT coefficient code of tables B.14 and B.15 in a stream that ffmpeg decodes with
// -err_detect explode: intra pictures coded with each table through our block coder, then a
// predicted picture of non-intra blocks (B.14 with its first-coefficient form). Every (run, level)
// pair comes with both signs and escapes beside them. Each coefficient is read back from ffmpeg's
// samples by projection on the cosine basis and must equal the coded one.
#include "blockcoder.h"
#include "vlc_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ffjudge.h"

using namespace videnc;

namespace {

// Bits most significant first into a byte vector.
struct VecSink {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int n = 0;
    void put(uint32_t code, uint32_t len)
    {
        for (int b = int(len) - 1; b >= 0; --b) {
            acc = (acc << 1) | ((code >> b) & 1);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void align()
    {
        while (n) put(0, 1);
    }
    void startCode(uint32_t value)
    {
        align();
        put(1, 24);
        put(value, 8);
    }
    void finish() {}
};

constexpr int W = 352, H = 288, MBW = W / 16, MBH = H / 16;

// A coefficient to code: run of zeros before it, its level.
using Pair = std::pair<int, int>;

// Every (run, level) pair of a table with both signs, then escapes: levels past the table's
// largest for runs 0-31, runs 32-62 of level 1, and large levels.
std::vector<Pair> pairsOf(const uint8_t* maxLevel)
{
    std::vector<Pair> p;
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= maxLevel[run]; ++level) {
            p.emplace_back(run, level);
            p.emplace_back(run, -level);
        }
    for (int run = 0; run < 32; ++run) p.emplace_back(run, run % 2 ? -(maxLevel[run] + 1) : maxLevel[run] + 1);
    for (int run = 32; run <= 62; ++run) p.emplace_back(run, run % 2 ? -1 : 1);
    for (int level : {47, -64, 100, -200, 255}) p.emplace_back(0, level);
    return p;
}

struct Block {
    int16_t raster[64] = {}; // levels by raster position
    int pos = 0;             // last scan position used
    int sum = 0;             // sum of the level magnitudes
};

// Pairs packed into blocks in order from scan position `first`; a block ends where the next pair
// passes position 63 or the magnitudes would reach the ends of the sample range. Levels above 40
// stand alone and follow the others from a macroblock of their own (it takes a finer quantiser).
std::vector<Block> plan(const std::vector<Pair>& pairs, int first, size_t& fineFrom)
{
    std::vector<Block> blocks(1), alone;
    blocks.back().pos = first - 1;
    for (const auto& [run, level] : pairs) {
        const int a = std::abs(level);
        if (a > 40) {
            alone.emplace_back();
            alone.back().pos = first + run;
            alone.back().raster[kZigzag[first + run]] = int16_t(level);
            continue;
        }
        Block* b = &blocks.back();
        if (b->pos + run + 1 > 63 || b->sum + a > 40) {
            blocks.emplace_back();
            b = &blocks.back();
            b->pos = first - 1;
        }
        b->pos += run + 1;
        b->sum += a;
        b->raster[kZigzag[b->pos]] = int16_t(level);
    }
    while (blocks.size() % 6) blocks.emplace_back();
    fineFrom = blocks.size();
    blocks.insert(blocks.end(), alone.begin(), alone.end());
    return blocks;
}

// Reads a block's AC codes back with the table data (every code, the escape, the end of block and,
// first in a non-intra block, the short form of run 0 level 1) and records the pairs.
bool readBack(const std::string& bits, const Vlc (*table)[41], const uint8_t* maxLevel, Vlc eob, bool firstForm,
              std::set<Pair>& seen, std::set<int>& firstSeen)
{
    std::map<std::pair<uint32_t, uint32_t>, Pair> codes;
    for (int run = 0; run < 32; ++run)
        for (int level = 1; level <= maxLevel[run]; ++level) {
            const Vlc& v = table[run][level];
            codes[{v.code << 1, v.len + 1}] = {run, level};
            codes[{(v.code << 1) | 1, v.len + 1}] = {run, -level};
        }
    size_t at = 0;
    if (firstForm && bits[0] == '1') {
        firstSeen.insert(bits[1] == '1' ? -1 : 1);
        at = 2;
    }
    while (at < bits.size()) {
        uint32_t v = 0;
        bool found = false;
        for (uint32_t len = 1; len <= 24 && at + len <= bits.size(); ++len) {
            v = (v << 1) | uint32_t(bits[at + len - 1] == '1');
            if (len == eob.len && v == eob.code) return at + len == bits.size();
            if (len == 24 && (v >> 18) == 1) { // escape: 000001, run 6 bits, level 12 bits
                found = true;
            } else {
                auto it = codes.find({v, len});
                if (it == codes.end()) continue;
                seen.insert(it->second);
                found = true;
            }
            at += len;
            break;
        }
        if (!found) return false;
    }
    return false;
}

double basisAt(int u, int v, int x, int y)
{
    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
    return cu * cv / 4 * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
}

struct PictureCase {
    const char* name;
    int type; // 1 intra, 2 predicted
    int intraVlcFormat;
    bool empty; // a flat picture (the reference of the predicted one)
    const Vlc (*table)[41];
    const uint8_t* maxLevel;
    Vlc eob;
};

} // namespace

TEST(VidencVlcCover, EveryCoefficientCodeDecodesAsCodedByFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const PictureCase pictures[] = {{"intra B.14", 1, 0, false, kRunLevelZero, kRunLevelMaxZero, kEobZero},
                                    {"intra B.15", 1, 1, false, kRunLevelOne, kRunLevelMaxOne, kEobOne},
                                    {"flat", 1, 0, true, kRunLevelZero, kRunLevelMaxZero, kEobZero},
                                    {"non-intra B.14", 2, 0, false, kRunLevelZero, kRunLevelMaxZero, kEobZero}};
    const int kPictures = 4;
    VecSink s;
    // Sequence header: 352 x 288, square samples, 25 Hz; a flat intra matrix of 16 (the non-intra
    // one is flat by default).
    s.startCode(0xB3);
    s.put(W, 12);
    s.put(H, 12);
    s.put(1, 4);
    s.put(3, 4);
    s.put(2500, 18); // bit rate in 400 bit/s
    s.put(1, 1);
    s.put(112, 10); // buffer size in 16 kbit
    s.put(0, 1);
    s.put(1, 1);
    for (int i = 0; i < 64; ++i) s.put(16, 8);
    s.put(0, 1);
    // Sequence extension: main profile at main level, progressive 4:2:0, low delay.
    s.startCode(0xB5);
    s.put(1, 4);
    s.put(0x48, 8);
    s.put(1, 1);
    s.put(1, 2);
    s.put(0, 2);
    s.put(0, 2);
    s.put(0, 12);
    s.put(1, 1);
    s.put(0, 8);
    s.put(1, 1);
    s.put(0, 2);
    s.put(0, 5);

    std::vector<std::vector<Block>> planned;
    std::vector<size_t> fineFrom(kPictures);
    for (int pi = 0; pi < kPictures; ++pi) {
        const PictureCase& pc = pictures[pi];
        const bool intra = pc.type == 1;
        std::vector<Block> blocks;
        if (!pc.empty) {
            blocks = plan(pairsOf(pc.maxLevel), intra ? 1 : 0, fineFrom[pi]);
            if (!intra) {
                // Blocks opening with run 0 level +1 and -1: the short first forms.
                for (int sign : {1, -1}) {
                    Block b;
                    b.raster[0] = int16_t(sign);
                    b.raster[kZigzag[5]] = int16_t(-3 * sign);
                    blocks.insert(blocks.begin(), b);
                }
                fineFrom[pi] += 2;
                // Realign the fine macroblocks.
                blocks.insert(blocks.begin() + long(fineFrom[pi]), 4, Block{});
                fineFrom[pi] += 4;
            }
        } else {
            fineFrom[pi] = size_t(6 * MBW * MBH);
        }
        ASSERT_LE(blocks.size(), size_t(6 * MBW * MBH));
        blocks.resize(size_t(6 * MBW * MBH));
        BlockCodeTables t{};
        selectScan(t, false);
        t.runLevel = pc.table;
        t.maxLevel = pc.maxLevel;
        t.eob = pc.eob;
        t.mpeg2 = true;
        finishTables(t);
        // The codes each block comes to, read back from its own bits.
        std::set<Pair> seen;
        std::set<int> firstSeen;
        for (const auto& b : blocks) {
            bool any = false;
            for (int i = 0; i < 64; ++i) any |= b.raster[i] != 0;
            if (!intra && !any) continue;
            VecSink one;
            codeCoefficients(one, b.raster, t, intra ? 1 : 0, !intra);
            std::string bits;
            for (uint8_t byte : one.out)
                for (int i = 7; i >= 0; --i) bits += ((byte >> i) & 1) ? '1' : '0';
            for (int i = one.n - 1; i >= 0; --i) bits += ((one.acc >> i) & 1) ? '1' : '0';
            ASSERT_TRUE(readBack(bits, pc.table, pc.maxLevel, pc.eob, !intra, seen, firstSeen))
                << pc.name << ": a code outside the table";
        }
        // The intra pictures take every pair of their table; the predicted one adds the first forms.
        if (intra && !pc.empty)
            for (int run = 0; run < 32; ++run)
                for (int level = 1; level <= pc.maxLevel[run]; ++level)
                    for (int sign : {1, -1})
                        EXPECT_TRUE(seen.count({run, sign * level}))
                            << pc.name << ": run " << run << " level " << sign * level << " never written";
        if (!intra) EXPECT_EQ(firstSeen.size(), 2u) << "the first-coefficient forms";

        // Picture header and coding extension.
        s.startCode(0x00);
        s.put(uint32_t(pi), 10);
        s.put(uint32_t(pc.type), 3);
        s.put(0xFFFF, 16);
        if (!intra) {
            s.put(0, 1); // full_pel_forward_vector
            s.put(7, 3); // forward_f_code
        }
        s.put(0, 1);
        s.startCode(0xB5);
        s.put(8, 4);
        s.put(intra ? 0xFFFF : 0x11FF, 16); // f_codes: 1 for forward vectors
        s.put(0, 2);                        // intra DC precision 8 bits
        s.put(3, 2);                        // frame picture
        s.put(0, 1);
        s.put(1, 1); // frame prediction and frame DCT
        s.put(0, 1);
        s.put(0, 1); // linear quantiser scale
        s.put(uint32_t(pc.intraVlcFormat), 1);
        s.put(0, 1); // zigzag scan
        s.put(0, 1);
        s.put(1, 1); // chroma 4:2:0 type
        s.put(1, 1); // progressive frame
        s.put(0, 1);
        // One slice a macroblock row; every macroblock with its quantiser (scale 8, or 2 for the
        // escaped large levels). Intra: DC differences 0 (samples at 128). Predicted: zero vectors
        // from the flat picture, the blocks with coefficients coded.
        for (int my = 0; my < MBH; ++my) {
            s.startCode(uint32_t(my + 1));
            s.put(4, 5);
            s.put(0, 1);
            for (int mx = 0; mx < MBW; ++mx) {
                const size_t first = size_t(6 * (my * MBW + mx));
                const uint32_t scaleCode = first >= fineFrom[pi] ? 1 : 4;
                putAddressIncrement(s, 1);
                if (intra) {
                    s.put(kMbTypeIVlc[17].code, kMbTypeIVlc[17].len);
                    s.put(scaleCode, 5);
                    for (int b = 0; b < 6; ++b)
                        codeIntraBlock(s, blocks[first + size_t(b)].raster, t, 0, b < 4 ? 0 : b - 3);
                    continue;
                }
                int cbp = 0;
                for (int b = 0; b < 6; ++b)
                    for (int i = 0; i < 64; ++i)
                        if (blocks[first + size_t(b)].raster[i]) cbp |= 1 << (5 - b);
                const int type = cbp ? 8 | 2 | 16 : 8; // forward, pattern, quantiser
                s.put(kMbTypePVlc[type].code, kMbTypePVlc[type].len);
                if (cbp) s.put(scaleCode, 5);
                s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
                s.put(kMotionCodeVlc[0].code, kMotionCodeVlc[0].len);
                if (!cbp) continue;
                s.put(kCbpVlc[cbp].code, kCbpVlc[cbp].len);
                for (int b = 0; b < 6; ++b)
                    if (cbp & (1 << (5 - b))) codeNonIntraBlock(s, blocks[first + size_t(b)].raster, t);
            }
        }
        planned.push_back(std::move(blocks));
    }
    s.startCode(0xB7);
    s.align();

    std::string path = vmtest::tempPath("vlc_cover.m2v");
    ASSERT_TRUE(vmtest::writeFile(path, s.out.data(), s.out.size()));
    auto res = vmtest::run(
        {"ffmpeg", "-v", "error", "-err_detect", "explode", "-f", "mpegvideo", "-i", path, "-f", "null", "-"}, true);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.output, "") << "ffmpeg reported errors decoding the stream";
    auto raw = vmtest::decodeVideo(path, "yuv420p", {"-err_detect", "explode", "-f", "mpegvideo"});
    ASSERT_TRUE(raw);
    const size_t ySize = size_t(W) * H, frame = ySize * 3 / 2;
    ASSERT_EQ(raw->size(), kPictures * frame);

    // Reconstruction with the flat matrices of 16: intra F = level x scale (DC 8 x 128), non-intra
    // F = (2 level + sign) x scale / 2 added to the flat picture; the mismatch control on F[7][7].
    // Each coefficient is the projection of ffmpeg's block. At scale 8 a level lies far above
    // ffmpeg's rounding and is judged to within half a level; the escaped large levels (scale 2)
    // to within 2.5.
    for (int pi = 0; pi < kPictures; ++pi) {
        const PictureCase& pc = pictures[pi];
        const bool intra = pc.type == 1;
        const uint8_t* pic = raw->data() + size_t(pi) * frame;
        int checked = 0, wrong = 0;
        double worst = 0;
        for (int m = 0; m < MBW * MBH; ++m)
            for (int b = 0; b < 6; ++b) {
                const Block& blk = planned[size_t(pi)][size_t(6 * m + b)];
                const bool fine = size_t(6 * m) >= fineFrom[size_t(pi)];
                const int scale = fine ? 2 : 8;
                const int mx = m % MBW, my = m / MBW;
                const uint8_t* plane = b < 4 ? pic : pic + ySize + (b == 5 ? ySize / 4 : 0);
                const int pw = b < 4 ? W : W / 2;
                const int x0 = b < 4 ? 16 * mx + 8 * (b % 2) : 8 * mx, y0 = b < 4 ? 16 * my + 8 * (b / 2) : 8 * my;
                int F[64];
                int sum = 0;
                bool any = false;
                for (int i = 0; i < 64; ++i) {
                    const int q = blk.raster[i];
                    any |= q != 0;
                    if (intra)
                        F[i] = i ? scale * q : 1024;
                    else
                        F[i] = (2 * q + (q > 0) - (q < 0)) * scale / 2;
                    sum += F[i];
                }
                if (!intra && !any) continue;
                if (sum % 2 == 0) F[63] += (F[63] & 1) ? -1 : 1;
                for (int i = intra ? 1 : 0; i < 64; ++i) {
                    if (!blk.raster[i] && i != 63) continue;
                    const int u = i % 8, v = i / 8;
                    double dot = 0, norm = 0;
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x) {
                            const double bv = basisAt(u, v, x, y);
                            // The flat reference at 128 carries no AC term; its DC is taken off.
                            const double sample = plane[size_t(y0 + y) * pw + x0 + x] - (intra ? 0 : 128);
                            dot += sample * bv;
                            norm += bv * bv;
                        }
                    const double err = (dot / norm - F[i]) / scale; // in levels
                    if (!fine) worst = std::max(worst, std::fabs(err));
                    ++checked;
                    // A block's mean is off by up to half a sample (8 in F) where its samples round alike.
                    const double bound = fine ? 2.5 : i == 0 ? 0.75 : 0.5;
                    if (std::fabs(err) >= bound && wrong++ < 10)
                        ADD_FAILURE() << pc.name << ": macroblock " << m << " block " << b << " position " << i
                                      << " read " << dot / norm << " for " << F[i];
                }
            }
        std::printf("%s: %d coefficients read back, largest error %.3f of a level\n", pc.name, checked, worst);
        EXPECT_EQ(wrong, 0) << pc.name;
    }
}
