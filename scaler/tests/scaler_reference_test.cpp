// The scaler judged against a reference written here from the filter formulas (index tables,
// line prefilter, 2:1 decimator, interpolation, the [1 2 1] pyramid): the filters must agree with it
// within 1 and tell themselves apart; the line resamplers each against the interpolation formula;
// rounding and clamping pinned by inputs where they decide the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scaler.h"
#include "scalerkernels.h"

namespace {

using Plane = std::vector<int>; // one sample row after another

// Index table entries with centres alignment.
struct Entry {
    // The left-hand sample and the share of its right-hand neighbour in 1/65536, from 0 to 65535.
    int index, weight;
};

// Maps n output positions onto source samples. The coordinates from and to are in 1/256 sample and
// name the centres of the first and last sample; high is the last valid index. When to is not
// greater than from, the table runs backwards from from.
std::vector<Entry> refTable(int n, int from, int to, int high, bool nearest)
{
    std::vector<Entry> t(size_t(std::max(n, 0)));
    const long long d = std::llabs((long long)to - from) * 256;
    // The covered span plus one whole sample, divided by n and rounded up, in 1/65536. For 64
    // samples into 40 this is 4194304 / 40 = 104857.6, so 104858.
    const long long step = (n + 65535 + d) / n;
    // Offsets the first output so that centres line up: half of the step less one sample. For 64
    // into 40 it is 19661, or 0.3 of a sample. Enlarging makes it negative, which the clamp at
    // index 0 absorbs.
    const long long start = (n / 2 + 65536 + d - 65536LL * n) / (2LL * n);
    // The added 0xffff makes the shift round up, so a mirrored index is still the left-hand
    // neighbour. Starting at sample 63 with offset 19661, p is 85196, the index 62 and the weight
    // 45875, which is position 62.7.
    long long p = to > from ? start : start + 0xffff;
    for (int i = 0; i < n; ++i, p += step) {
        long long idx, w;
        if (to > from) {
            idx = (p >> 16) + (from >> 8);
            w = p & 0xffff;
        } else {
            idx = (from >> 8) - (p >> 16);
            w = 0xffff - (p & 0xffff);
        }
        if (idx < 0) idx = 0, w = 0;
        // Interpolation reads index + 1, so the index must stay below high. A position at or
        // beyond the last sample takes sample high - 1 unblended; with high = 63 the entry is {62,
        // 0}.
        if (!nearest && idx >= high) idx = high - 1, w = 0;
        // Nothing is read beyond the index here, so the last sample itself can be reached.
        if (nearest && idx >= high) idx = high, w = 0;
        t[size_t(i)] = {int(idx), int(w)};
    }
    return t;
}

// Rounds half up through the arithmetic shift, for falling values too: from 200 to 100 at weight
// 32768 the shifted term is -49.5, taken down to -50, giving 150. A weight of 0 returns a exactly.
int lerp(int a, int b, int w) { return a + (((b - a) * w + 32768) >> 16); }

// [1 2 1]/4 prefilter; ends either weighted (3 s0 + s1) or copied (the 4:2:2 sample rows).
std::vector<int> refPrefilter(const std::vector<int>& s, bool copyEnds)
{
    const int n = int(s.size());
    if (n < 3) return s;
    std::vector<int> o(s);
    // Reads from s and writes to o, so neighbours are still unfiltered values. In-place filtering
    // would smear the result to the right.
    for (int i = 1; i < n - 1; ++i) o[size_t(i)] = (s[size_t(i - 1)] + 2 * s[size_t(i)] + s[size_t(i + 1)] + 2) >> 2;
    if (!copyEnds) {
        o[0] = (3 * s[0] + s[1] + 2) >> 2;
        o[size_t(n - 1)] = (3 * s[size_t(n - 1)] + s[size_t(n - 2)] + 2) >> 2;
    }
    return o;
}

// 2:1 decimator of one sample row.
std::vector<int> refHalve(const std::vector<int>& s)
{
    const int n = int(s.size());
    // Shorter lines come back at full length, not halved, and the caller must cut them. From 6
    // samples on, h is at least 3, which keeps outputs 0, 1 and h - 1 distinct.
    if (n < 6) return s;
    const int h = n >> 1;
    std::vector<int> o(static_cast<size_t>(h));
    o[0] = (3 * s[0] + s[1] + 2) >> 2;
    o[1] = (s[1] + 2 * s[2] + s[3] + 2) >> 2;
    // The weights -1, 0, 9, 16, 9, 0, -1 add up to 32, hence the shift by 5. They reach three
    // samples to either side, so the first two outputs and the last use shorter filters.
    for (int i = 2; i <= h - 2; ++i) {
        int v = (16 * s[size_t(2 * i)] + 9 * (s[size_t(2 * i - 1)] + s[size_t(2 * i + 1)]) - s[size_t(2 * i - 3)] -
                 s[size_t(2 * i + 3)] + 15) >>
                5;
        // The negative weights can overshoot. For byte input the shifted value ranges from -16 to
        // 271.
        o[size_t(i)] = std::clamp(v, 0, 255);
    }
    o[size_t(h - 1)] = (s[size_t(2 * h - 3)] + 2 * s[size_t(2 * h - 2)] + s[size_t(2 * h - 1)] + 2) >> 2;
    return o;
}

// The horizontal choices of a worker: resampled width W, m halvings, identity and prefilter.
struct Axis {
    // Once chosen, W equals dstW times 2 to the power m, so m halvings of a resampled line lead
    // back to dstW.
    int srcW, dstW, W = 0, m = 0;
    bool identity = false, prefilter = false;
};

// Picks the horizontal route for filter f: 0 is nearest, 1 decimating, 2 bilinear. For filter 1
// dstW must be positive, because doubling 0 would never pass the span.
Axis horizontalAxis(int srcW, int dstW, int f, int x0, int x1)
{
    Axis a{srcW, dstW, 0, 0, false, false};
    a.W = dstW;
    if (f == 1) {
        // The extra 256 counts the last pixel, as x1 is its centre. For 64 pixels into 17, W
        // doubles once to 34 and stops because 68 exceeds 64; the line is resampled to 34 and
        // halved once.
        int span = std::min((std::abs(x1 - x0) + 256) >> 8, srcW);
        while (2 * a.W <= span) a.W *= 2, a.m++;
    }
    // Identity means that samples are picked without blending: either nearest is asked for, or the
    // span starts on a whole pixel and is exactly dstW pixels wide.
    a.identity = f == 0 || ((x0 & 255) == 0 && dstW * 256 == std::abs(x1 - x0) + 256);
    // Smoothing applies once W is at most three quarters of the covered pixels. For 64 into 24, W
    // is 48 and 4 * 48 equals 3 * 64, so the limit itself is included.
    a.prefilter = !a.identity && f == 1 && 4 * a.W <= 3 * ((std::abs(x1 - x0) >> 8) + 1);
    return a;
}

// A plane (w x h samples of one kind) scaled into dw x dh; chroma rows of a 4:2:2 picture are passed
// as planes of their own with their own table coordinates.
Plane refScalePlane(const Plane& src, int w, int h, int dw, int dh, int f, bool chroma422, bool luma422)
{
    const bool yuv = chroma422 || luma422;
    // The rectangle covers the whole (luma) picture; chroma tables use the halved coordinates.
    const int lumaW = chroma422 ? 2 * w : w;
    const int x0 = 0, x1 = (lumaW - 1) * 256;
    // Not constant, because the vertical pyramid halves these along with the rows.
    int y0 = 0, y1 = (h - 1) * 256;
    // A chroma plane chooses its route in luma widths, so it gets the same number of halvings and
    // the same prefilter choice as its luma. W is brought back to chroma samples afterwards.
    Axis ax = horizontalAxis(lumaW, chroma422 ? 2 * dw : dw, f, x0, x1);
    const int W = chroma422 ? ax.W / 2 : ax.W;
    // An axis copied without interpolation keeps the nearest clamp, so that it reaches its last sample.
    const bool nearest = f == 0 || ax.identity;
    // Chroma coordinates are the luma ones halved, rounding up. For 64 luma pixels x1 goes from
    // 16128 to 8064, which is 31.5 chroma samples, half a sample past the last index of 31.
    std::vector<Entry> cols =
        chroma422 ? refTable(W, (x0 + 1) >> 1, (x1 + 1) >> 1, w - 1, nearest) : refTable(W, x0, x1, w - 1, nearest);
    // Produces source row r at its final width: prefilter, resample to W, then m halvings. The
    // order matters, since the filters round at each stage. The row must lie within 0 to h - 1.
    auto line = [&](int r) {
        std::vector<int> s(src.begin() + ptrdiff_t(r) * w, src.begin() + ptrdiff_t(r + 1) * w);
        if (ax.prefilter) s = refPrefilter(s, yuv);
        std::vector<int> o(static_cast<size_t>(W));
        const bool interp = !ax.identity && f != 0;
        for (int i = 0; i < W; ++i) {
            const Entry& e = cols[size_t(i)];
            o[size_t(i)] = interp ? lerp(s[size_t(e.index)], s[size_t(std::min(e.index + 1, w - 1))], e.weight)
                                  : s[size_t(e.index)];
        }
        for (int k = 0; k < ax.m; ++k) {
            // A 4:2:2 line below 12 pixels keeps all its samples (its chroma rows are too short).
            const size_t pixels = chroma422 ? 2 * o.size() : o.size();
            if (yuv && pixels < 12) {
                // Halves the length by keeping the left part unfiltered.
                o.resize(o.size() / 2);
                continue;
            }
            o = refHalve(o);
        }
        // Needed because refHalve does not shorten lines below 6 samples. A gray row of 64 into 2
        // goes 64, 32, 16, 8, 4; the fifth halving leaves it at 4, and the first two samples are
        // kept.
        o.resize(size_t(dw));
        return o;
    };
    Plane out(size_t(dw) * dh);
    auto put = [&](int y, const std::vector<int>& l) {
        std::copy(l.begin(), l.end(), out.begin() + ptrdiff_t(y) * dw);
    };
    // The vertical counterpart of the identity test. As the rectangle covers the full height, it
    // holds for filters 1 and 2 exactly when dh equals h.
    const bool vId = f == 0 || ((y0 & 255) == 0 && dh * 256 == std::abs(y1 - y0) + 256);
    std::vector<Entry> rows = refTable(dh, y0, y1, h - 1, f == 0 || vId);
    if (vId) {
        for (int y = 0; y < dh; ++y) put(y, line(rows[size_t(y)].index));
    } else if (f >= 2) {
        // Both rows are finished horizontally and rounded before the vertical blend. The row at
        // index + 1 exists because this table was built with the interpolating clamp.
        for (int y = 0; y < dh; ++y) {
            auto a = line(rows[size_t(y)].index), b = line(rows[size_t(y)].index + 1);
            for (int i = 0; i < dw; ++i) a[size_t(i)] = lerp(a[size_t(i)], b[size_t(i)], rows[size_t(y)].weight);
            put(y, a);
        }
    } else {
        // Counts how often the rows can be halved without falling below dh, at most 7 times. For
        // 48 rows into 11, v goes 24, 12, 6 and k ends at 2, leaving 12 rows and y1 at 11.75 rows.
        int v = ((std::abs(y1 - y0) >> 8) + 1) >> 1, k = 0;
        while (dh <= v && k < 7) v >>= 1, k++, y0 >>= 1, y1 >>= 1;
        // Rebuilt because y0 and y1 now count rows of the reduced level. The limit is still the
        // full height, so entries can point past that level and are clamped when used.
        rows = refTable(dh, y0, y1, h - 1, false);
        // Levels of [1 2 1]/4 over rows 2y - 1, 2y, 2y + 1 with the edge rows repeated.
        std::vector<std::vector<int>> level;
        for (int r = 0; r < h; ++r) level.push_back(line(r));
        for (int j = 0; j < k; ++j) {
            // Rounds up, so an odd last row still gets an output row: 9 rows become 5.
            const int n = int(level.size()), nn = (n + 1) / 2;
            std::vector<std::vector<int>> next(static_cast<size_t>(nn), std::vector<int>(static_cast<size_t>(dw)));
            for (int y = 0; y < nn; ++y)
                for (int i = 0; i < dw; ++i) {
                    auto at = [&](int r) { return level[size_t(std::clamp(r, 0, n - 1))][size_t(i)]; };
                    next[size_t(y)][size_t(i)] = (at(2 * y - 1) + 2 * at(2 * y) + at(2 * y + 1) + 2) >> 2;
                }
            level = std::move(next);
        }
        const int n = int(level.size());
        for (int y = 0; y < dh; ++y) {
            const Entry& e = rows[size_t(y)];
            // With 48 rows into 11 the last entry has index 11 in a level of 12 rows, so its
            // neighbour 12 must fall back to row 11.
            const auto& a = level[size_t(std::clamp(e.index, 0, n - 1))];
            const auto& b = level[size_t(std::clamp(e.index + 1, 0, n - 1))];
            std::vector<int> o(static_cast<size_t>(dw));
            for (int i = 0; i < dw; ++i) o[size_t(i)] = lerp(a[size_t(i)], b[size_t(i)], e.weight);
            put(y, o);
        }
    }
    return out;
}

// A smooth picture with some texture, so the filters differ by more than rounding.
std::vector<uint8_t> texturedBytes(int w, int h, int bpp)
{
    std::vector<uint8_t> v(size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) {
                // Frequency and phase depend on the byte position c, so exchanged channels do not
                // pass as equal. The two waves swing by at most 110 around 128, which stays within
                // a byte.
                double s = 128 + 70 * std::sin(x * (0.21 + 0.05 * c) + y * 0.07) * std::cos(y * 0.13 - c) +
                           40 * std::sin((x + 2 * y) * 0.9);
                v[(size_t(y) * w + x) * bpp + c] = uint8_t(std::clamp(std::lround(s), 0L, 255L));
            }
    return v;
}

// Sample plane k of a picture of bpp interleaved bytes per pixel; for 4:2:2 the plane of byte k in each
// four-byte pair.
Plane planeOf(const std::vector<uint8_t>& pic, int w, int h, int bpp, int k, int step)
{
    // k is the first byte and step the distance to the next sample of that kind. V in YUYV has k =
    // 3 and step = 4, so a row of 64 pixels yields 32 samples.
    Plane p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * bpp; x += step) p.push_back(pic[size_t(y) * w * bpp + x + k]);
    return p;
}

int maxDiff(const Plane& a, const Plane& b)
{
    // Larger than a byte difference can be, so planes of unequal size fail a tolerance check.
    if (a.size() != b.size()) return 999;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

struct SizeCase {
    int w, h, dw, dh;
};
// Between them the cases cover mild and strong reduction, an odd target width, lines too short to
// halve, unchanged heights, enlargement, and widening while the height shrinks. Source widths are
// even, so 4:2:2 rows hold whole pixel pairs.
const SizeCase kSizes[] = {{64, 48, 40, 30},  {64, 48, 17, 11}, {64, 48, 2, 2},   {80, 60, 2, 60},
                           {64, 48, 100, 70}, {50, 40, 12, 40}, {200, 30, 24, 9}, {40, 36, 64, 8}};

} // namespace

TEST(ScalerReference, FiltersAgreeWithTheFormulasWithinOne)
{
    struct Pair {
        const char* name;
        uint32_t cc;
        int bpp;
    } pairs[] = {{"GRAY", FOURCC_GRAY, 1},
                 {"BGRA", FOURCC_BGRA, 4},
                 {"BGR3", FOURCC_BGR3, 3},
                 {"YUYV", FOURCC_YUYV, 2},
                 {"UYVY", FOURCC_UYVY, 2}};
    for (const Pair& p : pairs)
        for (const SizeCase& s : kSizes)
            for (int f : {1, 2}) {
                SCOPED_TRACE(std::string(p.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " to " +
                             std::to_string(s.dw) + "x" + std::to_string(s.dh) +
                             (f == 1 ? " decimating" : " bilinear"));
                const auto src = texturedBytes(s.w, s.h, p.bpp);
                std::vector<uint8_t> out(size_t(s.dw) * s.dh * p.bpp);
                ASSERT_EQ(Scaler(0, p.cc, src.data(), s.w * p.bpp, s.w, s.h, p.cc, out.data(), s.dw * p.bpp, s.dw, s.dh,
                                 nullptr, uint32_t(f), nullptr, nullptr),
                          1);
                if (p.bpp == 2 && s.dw % 2) continue; // odd widths leave the last pixel (tested elsewhere)
                if (p.bpp == 2) {
                    // Luma every second byte, the two chroma sample rows every fourth.
                    const bool yuyv = p.cc == FOURCC_YUYV;
                    // YUYV stores Y at bytes 0 and 2, U at 1 and V at 3; UYVY stores U at 0, Y at
                    // 1 and 3, V at 2.
                    const int yAt = yuyv ? 0 : 1, uAt = yuyv ? 1 : 0, vAt = yuyv ? 3 : 2;
                    Plane ly = refScalePlane(planeOf(src, s.w, s.h, 2, yAt, 2), s.w, s.h, s.dw, s.dh, f, false, true);
                    EXPECT_LE(maxDiff(planeOf(out, s.dw, s.dh, 2, yAt, 2), ly), 1) << "luma";
                    for (int at : {uAt, vAt}) {
                        // Widths are passed in chroma samples, half the luma width; refScalePlane
                        // doubles them again to choose the route.
                        Plane lc = refScalePlane(planeOf(src, s.w, s.h, 2, at, 4), s.w / 2, s.h, s.dw / 2, s.dh, f,
                                                 true, false);
                        EXPECT_LE(maxDiff(planeOf(out, s.dw, s.dh, 2, at, 4), lc), 1) << "chroma byte " << at;
                    }
                } else {
                    for (int c = 0; c < p.bpp; ++c) {
                        Plane want = refScalePlane(planeOf(src, s.w, s.h, p.bpp, c, p.bpp), s.w, s.h, s.dw, s.dh, f,
                                                   false, false);
                        EXPECT_LE(maxDiff(planeOf(out, s.dw, s.dh, p.bpp, c, p.bpp), want), 1) << "byte " << c;
                    }
                }
            }
}

// The judge tells the filters apart: each filter's output is far from the other filters' references.
TEST(ScalerReference, FiltersAreToldApart)
{
    // This reduction makes filter 1 use its prefilter, one horizontal halving and one pyramid
    // level, so it departs clearly from plain bilinear.
    const int w = 64, h = 48, dw = 24, dh = 18;
    const auto src = texturedBytes(w, h, 1);
    Plane plane(src.begin(), src.end());
    Plane ref[3];
    for (int f : {0, 1, 2}) ref[f] = refScalePlane(plane, w, h, dw, dh, f, false, false);
    for (int f : {0, 1, 2}) {
        std::vector<uint8_t> out(size_t(dw) * dh);
        ASSERT_EQ(Scaler(0, FOURCC_GRAY, src.data(), w, w, h, FOURCC_GRAY, out.data(), dw, dw, dh, nullptr, uint32_t(f),
                         nullptr, nullptr),
                  1);
        Plane got(out.begin(), out.end());
        for (int g : {0, 1, 2}) {
            if (g == f)
                EXPECT_LE(maxDiff(got, ref[g]), 1) << f;
            else
                EXPECT_GT(maxDiff(got, ref[g]), 8) << f << " against " << g;
        }
    }
}

TEST(ScalerReference, RoundingAndClampingPinnedByInputs)
{
    // 2:1 decimator, output 2 of 10 samples: 16 s4 + 9 (s3 + s5) - s1 - s7, rounding term 15.
    struct Case {
        const char* name;
        int s1, s3, s4, s5, s7, want;
    } cases[] = {
        {"rounding term 15 (16 would give 1)", 0, 0, 1, 0, 0, 0},
        {"negative sum clamps to 0", 255, 0, 0, 0, 255, 0},
        {"large sum clamps to 255", 0, 255, 255, 255, 0, 255},
        {"half a step up from 15 rounds up", 0, 0, 1, 1, 0, 1}, // 16 + 9 + 15 = 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t g[10] = {}, x[40] = {}, b3[30] = {}, yu[24] = {};
        // Positions 1, 3, 4, 5 and 7 are the inputs with non-zero weight for output 2, whose
        // centre is input 4. The rest stay 0.
        const int at[5] = {1, 3, 4, 5, 7}, val[5] = {c.s1, c.s3, c.s4, c.s5, c.s7};
        for (int k = 0; k < 5; ++k) {
            g[at[k]] = uint8_t(val[k]);
            for (int ch = 0; ch < 4; ++ch) x[at[k] * 4 + ch] = uint8_t(val[k]);
            for (int ch = 0; ch < 3; ++ch) b3[at[k] * 3 + ch] = uint8_t(val[k]);
            yu[at[k] * 2] = uint8_t(val[k]); // YUYV luma samples
        }
        uint8_t uy[24] = {};
        for (int k = 0; k < 12; ++k) uy[2 * k + 1] = yu[2 * k]; // the same luma in UYVY
        // The decimators work in place, so the output is read from the arrays that held the input.
        decimate_x2_line_GRAY(g, 10);
        decimate_x2_line_XXXA(x, 10);
        decimate_x2_line_BGR3(b3, 10);
        decimate_x2_line_YUYV_YUYV(yu, 12); // 4:2:2 lines of 12 pixels or more are halved
        decimate_x2_line_UYVY_UYVY(uy, 12);
        EXPECT_EQ(g[2], c.want);
        // Output pixel 2 starts at byte 8 in the four-byte layout and at byte 6 in BGR3.
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(x[8 + ch], c.want) << "XXXA byte " << ch;
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(b3[6 + ch], c.want) << "BGR3 byte " << ch;
        EXPECT_EQ(yu[4], c.want) << "YUYV";
        EXPECT_EQ(uy[5], c.want) << "UYVY";
    }
    // Interpolation rounds half up: (b - a) w + 32768, arithmetic shift.
    const uint8_t a[4] = {0, 1, 10, 200}, b[4] = {1, 0, 11, 100};
    const uint8_t* lines[2] = {a, b};
    uint8_t o[4];
    uint16_t w = 32768;
    I_RescaleRow_GRAY_GRAY(o, lines, 4, &w);
    EXPECT_EQ(o[0], 1); // 0 + (32768 + 32768) >> 16
    EXPECT_EQ(o[1], 1); // 1 + (-32768 + 32768) >> 16
    EXPECT_EQ(o[2], 11);
    EXPECT_EQ(o[3], 150);
    // One below half settles the tie the other way: 32767 + 32768 is 65535, which shifts to 0, so
    // the first sample stays 0.
    w = 32767;
    I_RescaleRow_GRAY_GRAY(o, lines, 4, &w);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 1);   // 1 + (-32767 + 32768) >> 16 = 1
    EXPECT_EQ(o[3], 150); // 200 + (-3276700 + 32768) >> 16 = 200 - 50
    // Prefilter [1 2 1]/4 with +2: ends weighted 3:1.
    const uint8_t s[4] = {1, 2, 0, 3};
    uint8_t f[4];
    // The expected results are 1, 1, 1 and 2; the first and last pin the 3:1 end weights.
    line_filter_GRAY(f, s, 4);
    EXPECT_EQ(f[0], (3 + 2 + 2) >> 2);
    EXPECT_EQ(f[1], (1 + 4 + 0 + 2) >> 2);
    EXPECT_EQ(f[2], (2 + 0 + 3 + 2) >> 2);
    EXPECT_EQ(f[3], (9 + 0 + 2) >> 2);
}

// Every line resampler against the interpolation formula on random lines and weights.
TEST(ScalerReference, EveryLineResampler)
{
    std::mt19937 rng(5);
    const int n = 37, count = 29;
    // Four bytes per source pixel suffice for the widest layout tested; narrower ones use the
    // front of the same buffer.
    std::vector<uint8_t> src(size_t(n) * 4), palette(256 * 4);
    for (auto& v : src) v = uint8_t(rng());
    for (auto& v : palette) v = uint8_t(rng());
    std::vector<ScaleEntry> table(static_cast<size_t>(count));
    // Indexes stop at n - 2, so index + 1 is a valid sample for the interpolating forms.
    for (auto& e : table) e = {uint16_t(rng() % (n - 1)), uint16_t(rng())};
    // Pins both ends: the first pixel unblended, and the last pair at the largest weight.
    table[0] = {0, 0};
    table[1] = {uint16_t(n - 2), 65535};
    using Fn = void (*)(const ScaleEntry*, int, const uint8_t*, uint8_t*, const uint8_t*);
    struct Line {
        const char* name;
        Fn interp, nearest;
        // outBytes is what the line function writes per pixel, which can be fewer than the name
        // suggests: BGR3_BGRA writes 3 and the GRAY ones write 1.
        int srcBytes, outBytes;
        bool lut;
        int take[4]; // output byte b is the source (or palette) byte take[b]; -1 writes nothing
    } lines[] = {
        {"BGR3_BGRA", I_RescaleLine_BGR3_BGRA, N_RescaleLine_BGR3_BGRA, 3, 3, false, {0, 1, 2, -1}},
        {"BGR3_BGR3", I_RescaleLine_BGR3_BGR3, N_RescaleLine_BGR3_BGR3, 3, 3, false, {0, 1, 2, -1}},
        {"XXXA_XXXA", I_RescaleLine_XXXA_XXXA, N_RescaleLine_XXXA_XXXA, 4, 4, false, {0, 1, 2, 3}},
        {"BGRA_BGR3", I_RescaleLine_BGRA_BGR3, N_RescaleLine_BGRA_BGR3, 4, 3, false, {0, 1, 2, -1}},
        {"LUT8_BGRA", I_RescaleLine_LUT8_BGRA, N_RescaleLine_LUT8_BGRA, 1, 4, true, {0, 1, 2, 3}},
        {"LUT8_BGR3", I_RescaleLine_LUT8_BGR3, N_RescaleLine_LUT8_BGR3, 1, 3, true, {0, 1, 2, -1}},
        {"GRAY_BGRA", I_RescaleLine_GRAY_BGRA, N_RescaleLine_GRAY_BGRA, 1, 1, false, {0, -1, -1, -1}},
        {"GRAY_BGR3", I_RescaleLine_GRAY_BGR3, N_RescaleLine_GRAY_BGR3, 1, 1, false, {0, -1, -1, -1}},
        {"GRAY_GRAY", I_RescaleLine_GRAY_GRAY, N_RescaleLine_GRAY_GRAY, 1, 1, false, {0, -1, -1, -1}},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        for (bool interp : {true, false}) {
            std::vector<uint8_t> out(size_t(count) * 4 + 16, 0xAA);
            (interp ? l.interp : l.nearest)(table.data(), count, src.data(), out.data(), palette.data());
            for (int i = 0; i < count; ++i)
                for (int b = 0; b < l.outBytes; ++b) {
                    // A weight of 0 makes the formula return sample j itself, so the nearest forms
                    // share the check with the interpolating ones.
                    const int j = table[size_t(i)].index, wt = interp ? table[size_t(i)].weight : 0;
                    // For LUT8 the source byte selects a four-byte palette entry, and blending is
                    // done between the two colours, not between the indexes.
                    auto sample = [&](int k) {
                        return l.lut ? palette[size_t(src[size_t(k)]) * 4 + size_t(l.take[b])]
                                     : src[size_t(k) * l.srcBytes + size_t(l.take[b])];
                    };
                    ASSERT_EQ(out[size_t(i) * l.outBytes + size_t(b)], lerp(sample(j), sample(j + 1), wt))
                        << (interp ? "I_" : "N_") << " pixel " << i << " byte " << b;
                }
        }
    }
    // The 4:2:2 pairs: luma entries per pixel, chroma entries per pair.
    std::vector<ScaleEntry> chroma(static_cast<size_t>(count / 2 + 1));
    // 37 pixels hold 18 whole pairs. The index stays at or below 16, so the next pair is still
    // inside the line.
    for (auto& e : chroma) e = {uint16_t(rng() % (n / 2 - 1)), uint16_t(rng())};
    using YuvFn = void (*)(const ScaleEntry*, const ScaleEntry*, int, const uint8_t*, uint8_t*);
    struct YuvLine {
        const char* name;
        YuvFn interp, nearest;
        int y, u, v;
    } yuv[] = {{"YUYV_YUYV", I_RescaleLine_YUYV_YUYV, N_RescaleLine_YUYV_YUYV, 0, 1, 3},
               {"UYVY_UYVY", I_RescaleLine_UYVY_UYVY, N_RescaleLine_UYVY_UYVY, 1, 0, 2}};
    const int pairs = count - 1; // an even count: pixel pairs only
    for (const YuvLine& l : yuv) {
        SCOPED_TRACE(l.name);
        for (bool interp : {true, false}) {
            std::vector<uint8_t> out(size_t(count) * 2 + 16, 0xAA);
            (interp ? l.interp : l.nearest)(table.data(), chroma.data(), pairs, src.data(), out.data());
            for (int i = 0; i < pairs; ++i) {
                const ScaleEntry& e = table[size_t(i)];
                // Luma samples are two bytes apart in both layouts; l.y is where the first one
                // sits.
                int want = lerp(src[size_t(e.index) * 2 + size_t(l.y)], src[size_t(e.index + 1) * 2 + size_t(l.y)],
                                interp ? e.weight : 0);
                ASSERT_EQ(out[size_t(i) * 2 + size_t(l.y)], want) << "luma " << i;
            }
            for (int k = 0; k < pairs / 2; ++k) {
                const ScaleEntry& e = chroma[size_t(k)];
                for (int at : {l.u, l.v}) {
                    // Chroma neighbours are four bytes apart, one per pixel pair, and are weighted
                    // by their own table, independent of the luma weights.
                    int want = lerp(src[size_t(e.index) * 4 + size_t(at)], src[size_t(e.index + 1) * 4 + size_t(at)],
                                    interp ? e.weight : 0);
                    ASSERT_EQ(out[size_t(k) * 4 + size_t(at)], want) << "chroma pair " << k << " byte " << at;
                }
            }
        }
    }
}
