// Every AC code of the DV table in a frame that ffmpeg's dvvideo decodes: each (run, amplitude)
// code with both signs, every zero-run code and every escaped amplitude is written at least once
// by our segment coder. ffmpeg's picture must hold the intended coefficients (each read back from
// its pixels by projection on the cosine basis) and match our own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dv_internal.h"
#include "dv_test_util.h"
#include "ffjudge.h"

using namespace dv;
using namespace dvtest;

namespace {

#include "../dv_code_tables.inc"

// A code of the standard's table: run, amplitude (0 for a zero run), sign (0, or 1 for minus).
using Token = std::tuple<int, int, int>;

// Every code but the end of block.
std::vector<Token> allTokens()
{
    std::vector<Token> t;
    for (const auto& e : kVlcExplicit) {
        if (e.amplitude == 0) {
            t.emplace_back(e.run, 0, 0);
            continue;
        }
        t.emplace_back(e.run, e.amplitude, 0);
        t.emplace_back(e.run, e.amplitude, 1);
    }
    for (const auto& e : kVlcRunOnly) t.emplace_back(e.run, 0, 0);
    for (int a = kVlcEscapeFirst; a <= kVlcEscapeLast; ++a) {
        t.emplace_back(0, a, 0);
        t.emplace_back(0, a, 1);
    }
    return t;
}

// Reads a block's code stream with a matcher made from the table data and records the codes.
struct Matcher {
    std::map<std::pair<uint32_t, int>, Token> codes; // (bits, length) -> token
    Matcher()
    {
        for (const auto& e : kVlcExplicit) {
            if (e.amplitude == 0) {
                codes[{e.code, e.length}] = {e.run, 0, 0};
                continue;
            }
            codes[{(e.code << 1), e.length + 1}] = {e.run, e.amplitude, 0};
            codes[{(e.code << 1) | 1, e.length + 1}] = {e.run, e.amplitude, 1};
        }
        for (const auto& e : kVlcRunOnly) codes[{e.code, e.length}] = {e.run, 0, 0};
        for (int a = kVlcEscapeFirst; a <= kVlcEscapeLast; ++a)
            for (int s = 0; s < 2; ++s) codes[{(0x7Fu << 9) | uint32_t(a << 1) | uint32_t(s), 16}] = {0, a, s};
    }
    // Returns false when the stream holds a code outside the table or misses its end of block.
    bool read(const uint8_t* bits, int count, std::set<Token>& seen) const
    {
        auto bit = [&](int i) { return (bits[i >> 3] >> (7 - (i & 7))) & 1; };
        int at = 12;
        while (at < count) {
            uint32_t v = 0;
            bool found = false;
            for (int len = 1; len <= 16 && at + len <= count; ++len) {
                v = (v << 1) | uint32_t(bit(at + len - 1));
                if (len == kVlcEobLength && v == kVlcEobCode) return at + len == count;
                auto it = codes.find({v, len});
                if (it != codes.end()) {
                    seen.insert(it->second);
                    at += len;
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        }
        return false;
    }
};

// One block's coefficients in scan order, in the coder's form (amplitude, sign in bit 15).
struct PlannedBlock {
    int16_t c[64] = {};
    int pos = 0;
    int bits = 0;
};

// Lays the codes out as coefficients: a coded amplitude after `run` zeros; a zero-run code as that
// many zeros and one more before an escaped amplitude of 23; an escaped amplitude alone at the
// first AC position. Blocks take at most 80 code bits (every segment fits its 3040 bits) and
// amplitudes of at most maxSum in sum, so no sample reaches the ends of the 8-bit range. Blocks
// are padded to whole macroblocks.
std::vector<PlannedBlock> plan(const std::vector<Token>& tokens, int maxSum)
{
    auto lengthOf = [](int run, int a) {
        if (a == 0) {
            for (const auto& e : kVlcExplicit)
                if (e.run == run && e.amplitude == 0) return e.length;
            return 13;
        }
        if (a >= kVlcEscapeFirst) return 16;
        for (const auto& e : kVlcExplicit)
            if (e.run == run && e.amplitude == a) return e.length + 1;
        return 0;
    };
    std::vector<PlannedBlock> blocks(1);
    std::vector<int> sums(1, 0);
    for (const auto& [run, a, s] : tokens) {
        int step = run + 1, amp = a, bits = lengthOf(run, a), sign = s;
        if (a == 0) {
            step = run + 2;
            amp = kVlcEscapeFirst;
            sign = run & 1;
            bits += 16;
        }
        const bool alone = a >= kVlcEscapeFirst;
        if (alone || blocks.back().pos + step > 63 || blocks.back().bits + bits > 80 || sums.back() + amp > maxSum ||
            (blocks.back().pos && (blocks.back().c[1] & 0xFF) >= kVlcEscapeFirst)) {
            if (blocks.back().pos) {
                blocks.emplace_back();
                sums.push_back(0);
            }
        }
        PlannedBlock& b = blocks.back();
        b.pos += step;
        b.bits += bits;
        sums.back() += alone ? 0 : amp;
        b.c[b.pos] = int16_t(sign ? (0x8000 | amp) : amp);
    }
    while (blocks.size() % 6) blocks.emplace_back();
    return blocks;
}

// The inverse weighting of an 8-8 block: the coder scales coefficient (h, v) by w(h) w(v) / 2.
double weight(int h, int v)
{
    auto cs = [](int m) { return std::cos(m * M_PI / 16); };
    const double w[8] = {1,
                         cs(4) / (4 * cs(7) * cs(2)),
                         cs(4) / (2 * cs(6)),
                         1 / (2 * cs(5)),
                         7.0 / 8,
                         cs(4) / cs(3),
                         cs(4) / cs(2),
                         cs(4) / cs(1)};
    return w[h] * w[v] / 2;
}

// Samples of one cosine basis function (h across, v down) of unit coefficient.
void basis(int h, int v, double* out)
{
    const double ch = h ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[8 * y + x] =
                ch * cv / 4 * std::cos((2 * x + 1) * h * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
}

// Video DIF blocks of a frame, five to a segment, as the encoder placed them.
std::vector<uint8_t*> segments(std::vector<uint8_t>& frame)
{
    std::vector<uint8_t*> out;
    for (size_t at = 0; at + 400 <= frame.size(); at += 80) {
        bool five = true;
        for (int k = 0; k < 5; ++k)
            if ((frame[at + 80 * k] & 0xE0) != 0x80) five = false;
        if (five) {
            out.push_back(&frame[at]);
            at += 320;
        }
    }
    return out;
}

} // namespace

TEST(DvVlcCover, EveryCodeDecodesLikeFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const int W = 720, H = 576;
    Planes grey = makePicture(W, H);
    std::fill(grey.y.begin(), grey.y.end(), 128);
    std::fill(grey.cb.begin(), grey.cb.end(), 128);
    std::fill(grey.cr.begin(), grey.cr.end(), 128);
    std::vector<uint8_t> frame = encode(toUyvy(grey), W, H, fourcc('U', 'Y', 'V', 'Y'));
    ASSERT_EQ(frame.size(), 144000u);
    std::vector<uint8_t*> segs = segments(frame);
    ASSERT_EQ(segs.size(), 324u); // 12 sequences of 27 segments

    // Amplitudes below the escape go to macroblocks of class 3 (steps of 2 at quantiser number 15),
    // where one amplitude step stands well above ffmpeg's rounding; zero runs and escaped amplitudes
    // to classes 0-2 (steps of 1), which keep them in range. Each list twice, the second time
    // reversed, so codes meet other neighbours and block ends.
    const std::vector<Token> tokens = allTokens();
    std::vector<Token> small, large;
    for (const auto& t : tokens) (std::get<1>(t) > 0 && std::get<1>(t) < kVlcEscapeFirst ? small : large).push_back(t);
    std::vector<PlannedBlock> planned;
    size_t smallBlocks = 0;
    for (const auto* list : {&small, &large}) {
        for (const auto& order : {*list, std::vector<Token>(list->rbegin(), list->rend())})
            for (const auto& b : plan(order, list == &small ? 50 : 100)) planned.push_back(b);
        if (list == &small) smallBlocks = planned.size();
    }
    ASSERT_LE(planned.size(), 30 * segs.size());

    const Matcher matcher;
    std::set<Token> seen;
    std::vector<std::array<std::array<int, 6>, 5>> planIndex(segs.size());
    size_t next = 0;
    for (size_t g = 0; g < segs.size(); ++g) {
        EncMacroblock mbs[5];
        for (int k = 0; k < 5; ++k) {
            EncMacroblock& mb = mbs[k];
            std::memset(mb.coeff, 0, sizeof mb.coeff);
            const bool coarse = next < smallBlocks;
            mb.qno = 15;
            mb.sta = 0;
            for (int b = 0; b < 6; ++b) {
                EncBlock& blk = mb.blocks[b];
                blk.coeffs = mb.coeff[b];
                blk.dc = 0;
                blk.mode = 0;
                blk.class_no = coarse ? 3 : (k + b) % 3;
                planIndex[g][k][b] = next < planned.size() ? int(next) : -1;
                if (next < planned.size()) std::memcpy(blk.coeffs, planned[next++].c, sizeof planned[0].c);
                blk.coeffs[0] = 0;
                FillRunLen(blk.coeffs, mb.run_list[b]);
                // The block's own code stream, read back with the table data.
                uint8_t stream[400] = {};
                int count = EncodeBlockBits(blk, mb.run_list[b], stream, 8 * int(sizeof stream));
                ASSERT_TRUE(matcher.read(stream, count, seen)) << "segment " << g << " block " << 6 * k + b;
            }
        }
        int total = 0;
        for (auto& mb : mbs)
            for (int b = 0; b < 6; ++b) total += 12 + GetBitCount(mb.blocks[b].coeffs, mb.run_list[b]);
        ASSERT_LE(total, 5 * 76 * 8) << "segment " << g;
        uint8_t payload[380];
        SR_EncodeVS(mbs, payload);
        for (int k = 0; k < 5; ++k) {
            segs[g][80 * k + 3] = uint8_t(mbs[k].sta * 16 + mbs[k].qno);
            std::memcpy(segs[g] + 80 * k + 4, payload + 76 * k, 76);
        }
    }
    ASSERT_EQ(next, planned.size());
    for (const auto& t : tokens)
        EXPECT_TRUE(seen.count(t)) << "code run " << std::get<0>(t) << " amplitude " << std::get<1>(t) << " sign "
                                   << std::get<2>(t) << " never written";

    // ffmpeg decodes the frame without a complaint, and its picture matches ours in every 8 x 8 tile.
    std::string path = vmtest::tempPath("vlc_cover.dif");
    ASSERT_TRUE(vmtest::writeFile(path, frame.data(), frame.size()));
    auto res = vmtest::run({"ffmpeg", "-v", "error", "-f", "dv", "-i", path, "-f", "null", "-"}, true);
    EXPECT_EQ(res.status, 0);
    std::string other;
    for (size_t at = 0; at < res.output.size();) {
        size_t nl = res.output.find('\n', at);
        std::string line = res.output.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty() && line.find("Detected timecode is invalid") == std::string::npos) other += line + "\n";
        at = nl == std::string::npos ? res.output.size() : nl + 1;
    }
    EXPECT_EQ(other, "") << "ffmpeg reported errors decoding the frame";
    auto ref = vmtest::decodeVideo(path, "yuv420p", {"-f", "dv"});
    ASSERT_TRUE(ref);
    const size_t ySize = size_t(W) * H, cSize = ySize / 4;
    ASSERT_EQ(ref->size(), ySize + 2 * cSize);
    auto ours = decode(frame, W, H, fourcc('V', 'U', 'Y', 'A'), 4);
    const uint8_t* ry = ref->data();
    const uint8_t* rcb = ry + ySize;
    const uint8_t* rcr = rcb + cSize;
    std::vector<uint8_t> oy(ySize), ocb(cSize), ocr(cSize);
    for (size_t k = 0; k < ySize; ++k) oy[k] = ours[4 * k + 2];
    for (int j = 0; j < H / 2; ++j)
        for (int i = 0; i < W / 2; ++i) {
            // Chroma row k of a 16-line macroblock row sits on lines 4 (k div 2) + k mod 2 (and + 2).
            int k = j % 8, line = (j / 8) * 16 + 4 * (k / 2) + k % 2;
            size_t o = (size_t(line) * W + 2 * i) * 4;
            ocr[size_t(j) * (W / 2) + i] = ours[o + 0];
            ocb[size_t(j) * (W / 2) + i] = ours[o + 1];
        }
    // ffmpeg's picture against ours: the two inverse transforms differ by a level or two.
    struct PlaneCase {
        const char* name;
        const uint8_t* a;
        const uint8_t* b;
        int w, h;
    } planes[] = {
        {"Y", oy.data(), ry, W, H}, {"Cb", ocb.data(), rcb, W / 2, H / 2}, {"Cr", ocr.data(), rcr, W / 2, H / 2}};
    for (const auto& pl : planes) {
        int worst = 0;
        for (size_t i = 0; i < size_t(pl.w) * pl.h; ++i) worst = std::max(worst, std::abs(int(pl.a[i]) - int(pl.b[i])));
        double p = vmtest::psnr8(pl.a, pl.b, size_t(pl.w) * pl.h);
        std::printf("%s: PSNR ours against ffmpeg %.2f dB, largest difference %d\n", pl.name, p, worst);
        EXPECT_LE(worst, 4) << pl.name;
    }

    // Every coded coefficient read back from ffmpeg's samples: the projection of a block on the
    // basis function of a position, over the unit a step of 1 gives there, is the amplitude. One
    // scale (the coder's fixed gain) is fitted over all blocks first.
    double bases[64][64];
    for (int n = 0; n < 64; ++n) basis(n % 8, n / 8, bases[n]);
    struct Coded {
        int g, k, b, scan;
        double projected; // projection of ffmpeg's block on the basis, in unit coefficients
        double intended;  // amplitude times step over the weight
        int step;
    };
    std::vector<Coded> coded;
    for (size_t g = 0; g < segs.size(); ++g)
        for (int k = 0; k < 5; ++k)
            for (int b = 0; b < 6; ++b) {
                if (planIndex[g][k][b] < 0) continue;
                const PlannedBlock& pb = planned[size_t(planIndex[g][k][b])];
                const uint32_t x = MB_LUT_PAL[5 * g + k][0], y = MB_LUT_PAL[5 * g + k][1];
                const uint8_t* plane = b < 4 ? ry : b == 4 ? rcr : rcb;
                const int pw = b < 4 ? W : W / 2;
                const size_t x0 = b < 4 ? x + 8 * (b % 2) : x / 2, y0 = b < 4 ? y + 8 * (b / 2) : y / 2;
                double tile[64];
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c) tile[8 * r + c] = plane[(y0 + r) * pw + x0 + c];
                for (int i = 1; i < 64; ++i) {
                    if (!pb.c[i]) continue;
                    const int n = kZigzag88Stored[i], h = n % 8, v = n / 8;
                    double dot = 0, norm = 0;
                    for (int j = 0; j < 64; ++j) {
                        dot += tile[j] * bases[n][j];
                        norm += bases[n][j] * bases[n][j];
                    }
                    const int amp = (pb.c[i] & 0xFF) * ((pb.c[i] & 0x8000) ? -1 : 1);
                    const int step = size_t(planIndex[g][k][b]) < smallBlocks ? 2 : 1;
                    coded.push_back({int(g), k, b, i, dot / norm, amp * step / weight(h, v), step});
                }
            }
    double num = 0, den = 0;
    for (const auto& c : coded) {
        num += c.projected * c.intended;
        den += c.intended * c.intended;
    }
    ASSERT_GT(den, 0);
    const double gain = num / den;
    // ffmpeg rounds its large coefficients to about half a step of 1; an escaped amplitude is judged
    // to within 2.5 of its value, every smaller one to within 0.5.
    double worstSmall = 0, worstLarge = 0;
    int wrong = 0;
    for (const auto& c : coded) {
        // The error in amplitude units.
        const int n = kZigzag88Stored[c.scan];
        const double w = weight(n % 8, n / 8);
        const double err = (c.projected - gain * c.intended) * w / (gain * c.step);
        const bool escaped = std::fabs(c.intended * w / c.step) >= kVlcEscapeFirst - 0.5;
        double& worst = escaped ? worstLarge : worstSmall;
        worst = std::max(worst, std::fabs(err));
        if (std::fabs(err) >= (escaped ? 2.5 : 0.5) && wrong++ < 10)
            ADD_FAILURE() << "segment " << c.g << " macroblock " << c.k << " block " << c.b << " scan position "
                          << c.scan << ": ffmpeg's amplitude differs from the coded one by " << err;
    }
    std::printf("%zu coefficients read back, gain %.4f, largest error %.3f (escaped amplitudes %.3f)\n", coded.size(),
                gain, worstSmall, worstLarge);
    EXPECT_EQ(wrong, 0);
}
