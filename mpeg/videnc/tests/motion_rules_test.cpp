// Motion search and rate-control rules driven directly: vectors found on
// translating noise per method group, the flatness shortcut, f_codes, the field
// distance table, the quantiser model and limits, the fullness factor, the VOBU
// check and the rate control's guards.
#include "common/mpegthread.h"
#include "motion/motion.h"
#include "ratecontrol.h"
#include "scenedetect.h"
#include "videnc_run.h"
#include "videnc.h"
#include "videnc_internal.h"
#include "motion_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

using namespace videnc;

namespace {

// One shift to be found: method goes into motion_search_mode, framePred into framePredFrameDct,
// and dx, dy is how far the content moves right and down in whole pixels.
struct VectorCase {
    const char* name;
    int method;
    bool framePred;
    int dx, dy;
};

const VectorCase kVectorCases[] = {
    {"frame_only_m3", 7, true, 4, 2},     {"reduced_m5", 11, true, -3, 1}, {"full_m11", 23, true, 5, -2},
    {"full_m11_fields", 23, false, 2, 2}, {"full_m15", 31, true, -6, 3},   {"full_m8", 17, true, 3, 3},
};

class SearchVectors : public ::testing::TestWithParam<VectorCase> {};

TEST_P(SearchVectors, FindTheShiftOfTranslatingNoise)
{
    const VectorCase& tc = GetParam();
    thrSetCpuCountOverride(1);
    MotionFixture f(tc.method, tc.framePred);
    ASSERT_NE(f.enc, nullptr);
    // Both pictures use the default seed, so cur is the same noise as ref moved by (dx, dy). A
    // shift of dx = 4 means cur at column i equals ref at i - 4, a vector of -8 half-pels.
    const Noise ref = noisePicture(176, 160, 0, 0), cur = noisePicture(176, 160, tc.dx, tc.dy);
    f.estimateP(ref, cur, 12);
    // The current picture at (x, y) shows the reference at (x - dx, y - dy).
    EXPECT_GE(f.share(-2 * tc.dx, -2 * tc.dy), 0.95) << tc.name;
    thrSetCpuCountOverride(0);
}

INSTANTIATE_TEST_SUITE_P(Methods, SearchVectors, ::testing::ValuesIn(kVectorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SearchVectors, SameDecisionsUnderEveryClassAndBandSplit)
{
    // The shared seed 3 makes the second picture a true shift of the first; different seeds would
    // leave no vector to agree on.
    const Noise ref = noisePicture(176, 160, 0, 0, 3), cur = noisePicture(176, 160, 3, -1, 3);
    std::vector<mb_info> first;
    // Class 0 runs first and its decisions become the reference; classes 1, 3 and 5 must then
    // reproduce the whole mb_info array byte for byte.
    for (int simd : {0, 1, 3, 5}) {
        thrSetCpuCountOverride(1);
        MotionFixture f(23, false, simd);
        ASSERT_NE(f.enc, nullptr);
        f.estimateP(ref, cur, 10);
        if (first.empty())
            first = f.info;
        else
            EXPECT_EQ(std::memcmp(first.data(), f.info.data(), first.size() * sizeof(mb_info)), 0) << simd;
    }
    thrSetCpuCountOverride(0);
}

// A flat block must keep its start even though a better match lies right beside it. The pattern
// repeats every 3 bytes, and (49, 46) lies 351 bytes before the block at (48, 48), so it matches
// exactly. Form 6 would move there in its final one-pixel step if the shortcut did not end the
// search first.
TEST(SearchForms, FlatBlockTakesTheStart)
{
    MotionFixture f(23, true);
    ASSERT_NE(f.enc, nullptr);
    f.enc->cfg.s.noise_level = 5;
    std::vector<uint8_t> plane(size_t(176) * 144, 100);
    for (size_t i = 0; i < plane.size(); ++i)
        plane[i] = uint8_t(100 + (i * 7 % 3)); // largest deviation 2, below the noise level
    me_reference r{plane.data(), plane.data(), nullptr};
    int x = 0, y = 0;
    // The block sum handed over gives a mean of (25856 + 127) >> 8 = 101, from which the
    // deviations are measured.
    const int sum = 256 * 101;
    const int cost =
        blockSearchForm(6, f.enc, {&r, plane.data() + 48 * 176 + 48, 0, 176, 16, sum, 50, 46, 8, 8, 0, 160, 0, 128}, &x, &y);
    // Positions come back in half-pels, so the untouched start (50, 46) reads (100, 92).
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 92);
    EXPECT_GE(cost, 0);
}

// The block search as the walk rules state it, plainly: the window, the flatness shortcut,
// the square spiral over the form's lattice with the map prefilter, the per-iteration
// penalty and stops, each form's final steps and the half-pel refinement; exact sums of
// absolute differences throughout (a limited sum wins where the exact one would).
struct SearchModel {
    // The source plane, the reconstruction and the block-sum map of the reference. The map may be
    // null, which turns the prefilter off.
    const uint8_t *src, *rec, *map;
    intptr_t pitch; // luma line length
    int t;          // noise level

    // The positions the spiral may test: one in 32 for form 1, one in 8 for forms 2 to 4, one in 2
    // for forms 5 and 6, and the full grid above that. The lattice is fixed to the picture, not to
    // the start: form 1 takes (4, 4) but not (4, 0), wherever the search begins.
    static bool onLattice(int form, int x, int y)
    {
        if (form == 1) return (x & 3) == 0 && (y & 3) == 0 && ((x - y) & 7) == 0;
        if (form <= 4) return (x & 1) == 0 && (y & 1) == 0 && ((x - y) & 3) == 0;
        if (form <= 6) return ((x + y) & 1) == 0;
        return true;
    }
    // Both blocks advance by the same step, so passing twice the line length compares lines of one
    // field, and y then counts field lines.
    static int sad(const uint8_t* plane, const uint8_t* cur, intptr_t step, int rows, int x, int y)
    {
        int s = 0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < 16; ++i) s += std::abs(plane[j * step + x + y * step + i] - cur[j * step + i]);
        return s;
    }
    // Splits each half-pel coordinate into a whole pixel and a half flag: hx = 7 reads from pixel
    // 3 with the horizontal half set.
    static int sadHalf(const uint8_t* plane, const uint8_t* cur, intptr_t step, int rows, int hx, int hy)
    {
        const uint8_t* p = plane + (hy >> 1) * step + (hx >> 1);
        int s = 0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < 16; ++i) s += std::abs(halfPelSample(p + j * step + i, step, hx & 1, hy & 1) - cur[j * step + i]);
        return s;
    }

    // Runs in whole pixels until the refinement and returns the cost, with the position in
    // half-pels. The order in which candidates are visited is part of the result, because both the
    // prefilter threshold and the cost to beat change along the way.
    int search(int form, bool refine, int fieldOffset, const uint8_t* cur, intptr_t step, int rows, int blockSum,
               int sx, int sy, int wx, int wy, int xmin, int xmax, int ymin, int ymax, int* outX, int* outY) const
    {
        // The window around the start is cut to the allowed range: start 10 with window 12 and
        // xmin 0 gives x0 = 0, not -2.
        const int x0 = std::max(sx - wx, xmin), x1 = std::min(sx + wx, xmax);
        const int y0 = std::max(sy - wy, ymin), y1 = std::min(sy + wy, ymax);
        const int R = std::max(wx, wy);
        const bool prefilterForm = form >= 2 && form <= 7;
        // Forms 1, 2 and 5 walk over the reconstruction, the others over the source. The final
        // steps and the refinement use the reconstruction for any form.
        const uint8_t* spiral = (form == 1 || form == 2 || form == 5 ? rec : src) + fieldOffset;
        const uint8_t* recf = rec + fieldOffset;
        auto inside = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
        int bx = sx, by = sy, cost = 0;
        bool filter = false;
        int r = 0, T = rows == 16 ? 511 : 255, floor = 0;
        // Has a side effect: a candidate that passes tightens T to its own map distance, but not
        // below floor. With floor 4, a distance of 10 sets T to 10, a second 10 is then refused,
        // and a 3 sets T to 4, so further 3s still pass.
        auto passes = [&](int x, int y) {
            if (!filter) return true;
            // A map entry covers 8 lines of one field. For a 16-line block the entry on the next
            // picture line adds the other field, so the two together describe the whole block.
            const uint8_t* m = map + fieldOffset + y * step + x;
            const int d = std::abs((rows == 16 ? m[0] + m[pitch] : m[0]) - r);
            if (d >= T) return false;
            T = std::max(floor, d);
            return true;
        };
        bool flat = false;
        if (prefilterForm) {
            // The mean of 256 or 128 pixels, with an exact half rounded down.
            const int mean = rows == 16 ? (blockSum + 127) >> 8 : (blockSum + 63) >> 7;
            int largest = 0, dev = 0;
            for (int j = 0; j < rows; ++j)
                for (int i = 0; i < 16; ++i) {
                    const int d = std::abs(cur[j * step + i] - mean);
                    largest = std::max(largest, d);
                    dev += d;
                }
            // The comparison is strict, so a noise level of 0 never takes the shortcut.
            flat = largest < t;
            filter = map != nullptr;
            // The block's own value on the map's scale: the mean for 8 lines, about twice the mean
            // for 16, to match the one or two entries read in passes.
            r = (blockSum + 63) >> 7;
            // The floor grows with the block's detail. With 16 rows and dev 1280, a is 10; form 2
            // gets base 4 and floor 5, form 5 gets base 8 and floor 9.
            const int a = (dev + 63) >> 7, base = form <= 3 ? (3 * a + 7) >> 3 : (3 * a + 3) >> 2;
            floor = rows == 16 ? base + 1 : (base + 2) >> 1;
        }
        // The start is kept without a walk, and its cost is taken on the spiral's plane. A
        // refinement, if asked for, still follows.
        if (flat) {
            cost = sad(spiral, cur, step, rows, sx, sy);
        } else {
            const int c = form == 1 ? 96 : form <= 4 ? 48 : 31;
            // Iterations without a gain that are tolerated, growing with the window: for R = 12
            // the limits are 6, 7 and 6 for the three groups of forms.
            const int stallLimit = form == 1 ? ((R + 7) >> 3) + 4 : form <= 4 ? ((3 * R + 7) >> 3) + 2 : ((3 * R + 7) >> 3) + 1;
            // Good enough to stop: the noise level for each pixel plus one penalty. With t = 5, 16
            // rows and c = 31 this is 1311.
            const int G = t * rows * 16 + c;
            // bestCost stays the true cost of the best position, while best is the value to beat
            // and sinks with the penalty.
            int bestCost = sad(spiral, cur, step, rows, sx, sy), best = bestCost, stall = 0;
            int px = sx, py = sy;
            static const int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            // An iteration walks 2it - 1 steps right and down, then 2it left and up, ending one
            // pixel further up and left. The first one misses (0, -1) and (1, -1), which the
            // second picks up, so R + 1 iterations are needed to close the ring at distance R.
            for (int it = 1; it <= R + 1; ++it) {
                bool improved = false;
                for (int run = 0; run < 4; ++run)
                    for (int k = 0; k < (run < 2 ? 2 * it - 1 : 2 * it); ++k) {
                        px += kDir[run][0];
                        py += kDir[run][1];
                        // The position advances even when the candidate is skipped, or the spiral
                        // would lose its shape. passes must come last: called for a point outside
                        // the window or off the lattice, it would tighten T for a candidate that
                        // is not measured.
                        if (!inside(px, py) || !onLattice(form, px, py) || !passes(px, py)) continue;
                        const int v = sad(spiral, cur, step, rows, px, py);
                        if (v < best) {
                            best = bestCost = v;
                            bx = px;
                            by = py;
                            improved = true;
                        }
                    }
                stall = improved ? 0 : stall + 1;
                if (stall > stallLimit || best < G) break;
                // Distant positions must win by a growing margin. From a cost of 2000 with c = 31,
                // the next iteration has to get below 1969 and the one after below 1938.
                best -= c;
            }
            // These forms walked over the source, so their cost is measured again on the
            // reconstruction; otherwise the final steps would compare sums from two different
            // planes.
            const bool recompute = form == 3 || form == 4 || form >= 6;
            cost = recompute ? sad(recf, cur, step, rows, bx, by) : bestCost;
            // A step: candidates relative to the position before it, strictly smaller wins.
            auto step1 = [&](const int (*d)[2], int n, bool filtered) {
                // The origin is saved because bx and by change inside the loop. The returned
                // displacement tells the caller which way the step went.
                const int ox = bx, oy = by;
                for (int i = 0; i < n; ++i) {
                    const int x = ox + d[i][0], y = oy + d[i][1];
                    if (!inside(x, y) || (filtered && !passes(x, y))) continue;
                    const int v = sad(recf, cur, step, rows, x, y);
                    if (v < cost) {
                        cost = v;
                        bx = x;
                        by = y;
                    }
                }
                return std::pair<int, int>{bx - ox, by - oy};
            };
            const int kAxis2[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}}, kAxis1[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            const int kDiag[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
            const int kSquare[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            const int kRow[2][2] = {{-1, 0}, {1, 0}}, kColumn[2][2] = {{0, -1}, {0, 1}};
            // Looks at the pixels a two-pixel step jumped over. After a horizontal move the left
            // and right neighbours are tested, after a vertical one those above and below, and
            // with no move the full ring of eight.
            auto smallRegion = [&](std::pair<int, int> moved) {
                if (moved.first)
                    step1(kRow, 2, false);
                else if (moved.second)
                    step1(kColumn, 2, false);
                else
                    step1(kSquare, 8, false);
            };
            if (form == 1) {
                // The coarse lattice of form 1 leaves wide gaps, so a diagonal step of two pixels
                // comes before the axis step, which starts from wherever the diagonal one ended.
                step1(kDiag, 4, false);
                smallRegion(step1(kAxis2, 4, false));
            } else if (form <= 3) {
                smallRegion(step1(kAxis2, 4, true));
            } else if (form == 4) {
                step1(kAxis2, 4, true);
                step1(kSquare, 8, false);
            } else if (form <= 6) {
                // Half the positions were skipped, and the four direct neighbours of a lattice
                // point are exactly such positions. Forms 7 and 8 need no step, having no gaps in
                // their lattice.
                step1(kAxis1, 4, true);
            }
        }
        int x = 2 * bx, y = 2 * by;
        if (refine) {
            // Tested against the allowed range, not the search window, so the refinement may go
            // half a pixel beyond the window but not beyond the bounds.
            const bool left = x > 2 * xmin, right = x < 2 * xmax, up = y > 2 * ymin, down = y < 2 * ymax;
            auto at = [&](int dx, int dy) { return sadHalf(recf, cur, step, rows, x + dx, y + dy); };
            if (left && right && up && down) {
                int o[9];
                // Index 4 is the centre, 3 and 5 lie left and right, 1 and 7 above and below, and
                // the even ones besides 4 are the corners.
                for (int i = 0; i < 9; ++i) o[i] = at(i % 3 - 1, i / 3 - 1);
                auto pick = [&o](int a, int b) { return o[a] <= o[b] ? a : b; };
                // The first operand wins a tie, so the centre beats an equal neighbour, and a
                // neighbour on an axis beats an equal corner.
                const int w = pick(pick(4, pick(pick(3, 5), pick(1, 7))), pick(pick(0, 2), pick(6, 8)));
                cost = o[w];
                x += w % 3 - 1;
                y += w / 3 - 1;
            } else {
                // At a bound the rule for ties is different: the first position in raster order
                // wins, even over the centre. The starting 65535 lies above the largest possible
                // sum, 256 * 255 = 65280, so the first candidate is always taken.
                int best = 65535, hx = x, hy = y;
                for (int yy = y - (up ? 1 : 0); yy <= y + (down ? 1 : 0); ++yy)
                    for (int xx = x - (left ? 1 : 0); xx <= x + (right ? 1 : 0); ++xx) {
                        const int v = sadHalf(recf, cur, step, rows, xx, yy);
                        if (v < best) {
                            best = v;
                            hx = xx;
                            hy = yy;
                        }
                    }
                cost = best;
                x = hx;
                y = hy;
            }
        }
        *outX = x;
        *outY = y;
        return cost;
    }
};

// The block-sum map as its definition gives it: (s + 63) >> 7 of the 16 x 8 window of the
// line's field.
std::vector<uint8_t> modelMap(const std::vector<uint8_t>& y, int w, int h)
{
    // Entries whose window would run past the right or lower edge stay 0.
    std::vector<uint8_t> m(y.size(), 0);
    for (int j = 0; j + 14 < h; ++j)
        for (int i = 0; i + 16 <= w; ++i) {
            int s = 0;
            for (int k = 0; k < 8; ++k)
                for (int a = 0; a < 16; ++a) s += y[size_t(j + 2 * k) * w + i + a];
            // Fits a byte even for a white block: (128 * 255 + 63) >> 7 = 255.
            m[size_t(j) * w + i] = uint8_t((s + 63) >> 7);
        }
    return m;
}

// Every form, bare and refined, frame and field blocks, over random starts, windows and
// bounds (inside the picture and at its edges), on smooth and coarse content (ties), in the
// processor classes, with the list kernels and without them (the searches one by one, as
// where the installed SADs are the subsampled ones): the searches find what the rules find.
TEST(SearchForms, EveryFormFollowsTheWalkRules)
{
    const int w = 176, h = 160;
    // Three different seeds, so no exact match exists: a supplies the blocks, b the source plane
    // and c the reconstruction.
    Noise a = noisePicture(w, h, 0, 0, 11), b = noisePicture(w, h, 3, -2, 12), c = noisePicture(w, h, 5, 1, 13);
    // Coarse levels in the right half, so that sums of differences often tie there.
    for (Noise* n : {&a, &b, &c})
        for (int j = 0; j < h; ++j)
            for (int i = w / 2; i < w; ++i) n->y[size_t(j) * w + i] &= 0xE0;
    // Built after the coarsening, so that the map agrees with the plane the source walks read.
    const std::vector<uint8_t> map = modelMap(b.y, w, h);
    // Forms with the method that installs each (odd: with the half-pel refinement).
    const int kMethodOfForm[9] = {0, 7, 11, 15, 17, 19, 21, 25, 29};
    uint32_t rnd = 99;
    // A fixed generator giving 0 to n - 1, so a failing round can be repeated. The sequence runs
    // on across forms and classes; adding a call shifts the cases that follow.
    auto next = [&rnd](int n) {
        rnd = rnd * 1664525u + 1013904223u;
        return int((rnd >> 8) % uint32_t(n));
    };
    for (const auto& [simd, listed] :
         {std::pair{0, true}, std::pair{0, false}, std::pair{5, true}, std::pair{5, false}})
        for (int form = 1; form <= 8; ++form) {
            MotionFixture f(kMethodOfForm[form], false, simd);
            ASSERT_NE(f.enc, nullptr);
            // Done after construction, because the fixture fills the kernel table itself.
            if (!listed) {
                f.enc->me.k.kSadList = nullptr;
                f.enc->me.k.kSadNine = f.enc->me.k.kSadCross = nullptr;
            }
            // Forms 3 and 6 run with noise level 0, where the flatness shortcut cannot fire; the
            // others run with 5.
            const int t = form % 3 == 0 ? 0 : 5;
            f.enc->cfg.s.noise_level = int8_t(t);
            // The spiral's plane (src) and the final steps' (rec) differ, as after coding.
            const me_reference ref{b.y.data(), c.y.data(), form == 1 || form == 8 ? nullptr : map.data()};
            const SearchModel model{ref.src, ref.rec, ref.map, w, t};
            for (int round = 0; round < 120; ++round) {
                const bool field = round % 2 == 1;
                const int rows = field ? 8 : 16, fo = field ? (round / 2) % 2 * w : 0;
                const intptr_t step = field ? 2 * w : w;
                const int lines = field ? h / 2 : h;
                // Covers each position where the block still fits: columns 0 to 160 and rows up to
                // lines - rows.
                const int mx = next(w - 15), my = next(lines - rows + 1);
                const uint8_t* cur = a.y.data() + fo + my * step + mx;
                int sum = 0;
                for (int j = 0; j < rows; ++j)
                    for (int i = 0; i < 16; ++i) sum += cur[j * step + i];
                // Every tenth round a window wider than the spiral's table, over the whole picture.
                const bool wide = round % 10 == 0;
                const int xmin = wide ? 0 : std::max(0, mx - 20 - next(8));
                const int xmax = wide ? w - 16 : std::min(w - 16, mx + 20 + next(8));
                const int ymin = wide ? 0 : std::max(0, my - 12 - next(6));
                const int ymax = wide ? lines - rows : std::min(lines - rows, my + 12 + next(6));
                // The start is kept within the bounds, since the model measures it without
                // checking them.
                const int sx = std::clamp(mx + next(15) - 7, xmin, xmax), sy = std::clamp(my + next(11) - 5, ymin, ymax);
                const int wx = wide ? 33 + next(8) : 1 + next(12), wy = wide ? 2 + next(30) : 1 + next(9);
                for (const bool refine : {false, true}) {
                    int ex, ey, gx, gy;
                    const int want = model.search(form, refine, fo, cur, step, rows, sum, sx, sy, wx, wy, xmin, xmax,
                                                  ymin, ymax, &ex, &ey);
                    const BlockSearchArgs args{&ref, cur, fo, int(step), rows, sum, sx, sy, wx, wy, xmin, xmax, ymin, ymax};
                    // The refined search goes through the pointer the method installed, so this
                    // also checks that the method selects the expected form; the bare one names
                    // the form directly.
                    const int got = refine ? f.enc->me.blockSearch(f.enc, args, &gx, &gy)
                                           : blockSearchForm(form, f.enc, args, &gx, &gy);
                    ASSERT_EQ(std::make_tuple(gx, gy, got), std::make_tuple(ex, ey, want))
                        << "class " << simd << (listed ? "" : " one by one") << " form " << form
                        << (refine ? " refined" : "") << " rows " << rows << " round " << round << " start " << sx
                        << "," << sy << " window " << wx << "," << wy;
                }
            }
        }
}

// Each match of the half-pel tournament keeps its first operand on ties: over every set of
// tied smallest SADs, at the small and the large end of their range, the bracket's winner.
TEST(SearchForms, HalfPelTournamentBreaksTiesAsTheBracket)
{
    auto bracket = [](const int* o) {
        auto pick = [o](int a, int b) { return o[a] <= o[b] ? a : b; };
        return pick(pick(4, pick(pick(3, 5), pick(1, 7))), pick(pick(0, 2), pick(6, 8)));
    };
    // The pairs put the tie just below the others, at zero against the largest sum 65280, and one
    // below that maximum.
    for (const auto& [low, high] : {std::pair{700, 701}, std::pair{0, 65280}, std::pair{65279, 65280}})
        for (int tied = 1; tied < 512; ++tied) {
            int o[9];
            // The entries outside the set vary but stay above low, so the winner must come from
            // the marked ones.
            for (int i = 0; i < 9; ++i) o[i] = tied >> i & 1 ? low : std::min(65280, high + (97 * i) % 13);
            EXPECT_EQ(halfPelWinner(o), bracket(o)) << "low " << low << " tied " << tied;
        }
}

// The range doubles with each code, so 15 still fits code 1 and 16 needs 2. Beyond 4095 the result
// falls back to 1.
TEST(MotionRules, FcodesOfRanges)
{
    const struct {
        int r, f;
    } k[] = {{0, 1},   {15, 1},  {16, 2},   {31, 2},   {63, 3},   {127, 4},
             {255, 5}, {511, 6}, {1023, 7}, {2047, 8}, {4095, 9}, {4096, 1}};
    for (auto c : k) EXPECT_EQ(fcodeForRange(c.r), c.f) << c.r;
}

TEST(MotionRules, FieldDistanceTable)
{
    int32_t t[8];
    // P picture after two B pictures: Ff = 6.
    fieldScaleTable(t, 2, 2, 0, true);
    // Entries are 256 times a ratio of field distances, rounded by adding half the divisor: 1538 /
    // 5 = 307 here and 1539 / 7 = 219 below.
    EXPECT_EQ(t[0], (256 * 6 + 2) / 5);
    EXPECT_EQ(t[1], (256 * 6 + 3) / 7);
    EXPECT_EQ(t[4], (256 * 5 + 3) / 6);
    EXPECT_EQ(t[5], (256 * 7 + 3) / 6);
    EXPECT_EQ(t[2], 0);
    fieldScaleTable(t, 2, 2, 0, false);
    // With the last argument false, the divisor 5 moves to entry 1, where it was 7.
    EXPECT_EQ(t[1], (256 * 6 + 2) / 5);
    // B picture 1 of 2: Ff = 4, Fb = 2.
    fieldScaleTable(t, 3, 2, 1, true);
    EXPECT_EQ(t[0], (256 * 4 + 1) / 3);
    EXPECT_EQ(t[2], (256 * 2 + 1) / 3);
    EXPECT_EQ(t[3], (256 * 2 + 0) / 1);
    EXPECT_EQ(t[7], (256 * 1 + 1) / 2);
}

TEST(RateRules, QuantiserModelAndCompression)
{
    EXPECT_NEAR(rcCompressQuant(1, 50), 1.0, 1e-12);
    EXPECT_NEAR(rcCompressQuant(4, 50), 1 + 1.2 * (2 - 1), 1e-12);
    // Above the threshold of 50 the square-root curve is blended with q itself: c = 11.8 and w =
    // 1/3 give about 41.2 for q = 100.
    const double q = 100, c = 1 + 1.2 * (10 - 1), w = (q - 50) / (2 * q - 50);
    EXPECT_NEAR(rcCompressQuant(q, 50), q * w + c * (1 - w), 1e-9);
    // Below 8 bits a macroblock counts as 8.
    EXPECT_DOUBLE_EQ(rcQuantModel(2, 100, 396), rcQuantModel(8, 100, 396));
    // More bits must mean a finer quantiser.
    EXPECT_GT(rcQuantModel(50, 300, 396), rcQuantModel(500, 300, 396));
    EXPECT_NE(rcQuantModel(100, 100, 396), rcQuantModel(100, 100, 1620));
    // Largest quantiser_scale: 62 linear (q = 105..112), 112 non-linear.
    EXPECT_EQ(rcScaleOf(105, 0), 62);
    EXPECT_EQ(rcScaleOf(112, 0), 62);
    EXPECT_EQ(rcScaleOf(104, 0), 60);
    EXPECT_EQ(rcScaleOf(112, 1), 112);
    // A zero quantiser still gives the smallest scale, 2, not 0.
    EXPECT_EQ(rcScaleOf(0, 0), 2);
}

// An encoder set up as far as the start of a sequence, so that tests can set the rate state and
// call single rules without coding a picture.
struct RateFixture {
    bsWriter writer{};
    mpeg_v_settings s{};
    videoEncoder* enc = nullptr;
    explicit RateFixture(int cbr = 1)
    {
        mpegOutVideoDefaults(&s, 4, 1);
        s.constant_bitrate = cbr;
        s.fixed_vbv_delay = cbr ? 0 : 1;
        if (!cbr) {
            s.fixed_vbv_delay = 1;
            s.avg_bit_rate = 0;
            s.min_bit_rate = 0;
        }
        enc = mpegOutVideoNew(nullptr, &s, nullptr, 0, 0, 0);
        if (enc) {
            videoSetUpCoding(enc, &writer);
            rcSequenceInit(enc);
        }
    }
    ~RateFixture()
    {
        if (enc) {
            // The writer is a member of this fixture, so it is detached before the encoder is
            // freed.
            enc->writer = nullptr;
            mpegOutVideoFree(enc);
        }
    }
};

TEST(RateRules, FullnessFactorLearnsFromEveryPicture)
{
    RateFixture f;
    ASSERT_NE(f.enc, nullptr);
    rcState& r = f.enc->rate;
    EXPECT_DOUBLE_EQ(r.d[0], 1.0); // d0i 0
    r.type = 1;
    r.T = 100000;
    r.kp = 0.35;
    // As many bits as the target, so the factor has nothing to correct and stays at 1.
    r.sincePictureStart = 100000;
    rcPictureEnd(f.enc);
    EXPECT_DOUBLE_EQ(r.d[0], 1.0);
    r.sincePictureStart = 200000;
    rcPictureEnd(f.enc);
    // Twice the target: the formula gives 1 + 230000 / 91000, about 3.53, so the cap of 3 already
    // applies.
    EXPECT_DOUBLE_EQ(r.d[0], std::min(3.0, 1 + 2.3 * 100000 / (0.35 * (0.3 * 200000 + 200000))));
    r.sincePictureStart = 2000000;
    rcPictureEnd(f.enc);
    EXPECT_DOUBLE_EQ(r.d[0], 3.0);
    // Empty pictures pull the factor down from 3 to its lower limit of 0.3.
    r.sincePictureStart = 0;
    for (int i = 0; i < 10; ++i) rcPictureEnd(f.enc);
    EXPECT_DOUBLE_EQ(r.d[0], 0.3);
}

TEST(RateRules, QuantiserOfAMacroblock)
{
    RateFixture f;
    ASSERT_NE(f.enc, nullptr);
    f.enc->pic.pictureCodingType = 1;
    f.enc->pic.qScaleType = 0;
    f.enc->me.activitySum = 0;
    // A zero target or no macroblocks never divide by zero.
    f.enc->rate.T = 0;
    // The real count is put back after the zero case, because the checks that follow need a normal
    // picture.
    const int count = f.enc->mbCount;
    f.enc->mbCount = 0;

    rcPictureStart(f.enc);
    EXPECT_TRUE(std::isfinite(f.enc->rate.cq));
    f.enc->mbCount = count;
    mb_info mb{};
    mb.type = 1;
    mb.maxMeasure = 0x100;
    const int q = rcMacroblockQuant(f.enc, 0, &mb);
    EXPECT_GE(q, 2); // never below the minimum, even with q below 1
    EXPECT_LE(q, 62);
    // Hysteresis against the macroblock before: previous 10, new 12 keeps 10.
    f.enc->rate.T = 1e6;
    f.enc->lastQuant = 10; // the quantiser last in the stream, from the picture before
    rcPictureStart(f.enc);
    // Set after rcPictureStart, so that the picture's own setup cannot replace these values.
    f.enc->rate.NA = f.enc->rate.NB = f.enc->rate.NC = f.enc->rate.ND = 1; // f(N) = 1
    f.enc->rate.cq = 6.0 / f.enc->rate.d0;                                 // q 6: linear code 6, quantiser_scale 12
    // The first macroblock of a picture has none before it.
    EXPECT_EQ(f.enc->rate.prevQuant, 0);
    EXPECT_EQ(rcMacroblockQuant(f.enc, 0, &mb), 12);
    // A previous 10 is close enough to the new 12 to be kept; the previous 20 below is too far
    // away and gives way to 12.
    f.enc->rate.prevQuant = 10;
    EXPECT_EQ(rcMacroblockQuant(f.enc, 1, &mb), 10);
    f.enc->rate.prevQuant = 20;
    EXPECT_EQ(rcMacroblockQuant(f.enc, 1, &mb), 12);
}

TEST(RateRules, VbvSizeLimitAndStartFullness)
{
    RateFixture f;
    ASSERT_NE(f.enc, nullptr);
    const rcState& r = f.enc->rate;
    EXPECT_EQ(r.vbvBits, f.enc->cfg.vbvSize * 16384);
    // The upper limit is 15/16 of the buffer less the bits arriving in one picture at 25 pictures
    // a second.
    EXPECT_EQ(r.Fmax, ((r.vbvBits * 15) >> 4) - int(r.R / 25.0));
    EXPECT_GT(r.F0, 0);
    EXPECT_LE(r.F0, r.Fmax);
    EXPECT_EQ(r.windowLength, 25);
}

TEST(VobuRules, PackingAndVeto)
{
    vobuVerifier v;
    v.kind = 4;
    v.vMax = 25;
    v.vMin = 10;
    // The result is the room left in the unit. Two GOPs of 12 leave 13 and then 1 of 25 frames;
    // the third does not fit and opens a new unit, leaving 13 again.
    EXPECT_EQ(vobuAdd(&v, 12), 13);
    EXPECT_EQ(vobuAdd(&v, 12), 1);
    EXPECT_EQ(vobuAdd(&v, 12), 13);
    vobuReset(&v);
    // After a first GOP of 20 frames a GOP start 9 frames on is vetoed.
    EXPECT_EQ(vobuAdd(&v, 20), 5);
    // Nine frames neither fit the 5 left nor reach the minimum of 10 on their own; three frames do
    // fit.
    EXPECT_EQ(vobuCheck(&v, 9), -1);
    EXPECT_EQ(vobuCheck(&v, 3), 0);
    vobuVerifier other;
    other.kind = 1;
    // With kind 1 the same calls return 0, so neither the veto nor the packing applies.
    EXPECT_EQ(vobuCheck(&other, 9), 0);
    EXPECT_EQ(vobuAdd(&other, 9), 0);
}

TEST(VobuRules, PendingListNeverOverruns)
{
    vobuVerifier v;
    v.kind = 4;
    v.vMax = 60;
    v.vMin = 50;
    // One-frame GOPs are the hardest case: reaching the minimum of 50 would take 50 entries, while
    // the list may hold at most 30.
    for (int i = 0; i < 100; ++i) {
        vobuAdd(&v, 1);
        ASSERT_LE(v.count, 30);
    }
}

} // namespace

namespace {

// Kept outside the test because the callback is a plain function and cannot capture a local list.
std::vector<std::pair<int, int>> gDelivered; // frame (word8 carries it), decision

void noteDelivery(videoFrameNotice* n) { gDelivered.push_back({int(n->word8), int(n->echo)}); }

} // namespace

TEST(SceneDetector, IdenticalFramesAndSmallPictures)
{
    std::vector<uint8_t> a(20 * 12);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 37);
    EXPECT_EQ(vcsdCompare(a.data(), a.data(), 20, 20, 12, 5), 0);
    EXPECT_EQ(vcsdCompare(a.data(), a.data(), 4, 4, 12, 5), 0); // fewer than 5 blocks across
}

TEST(SceneDetector, SingleOddFrameIsNotACut)
{
    const int w = 160, h = 128;
    std::vector<uint8_t> A(size_t(w) * h), B(size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Blocks of 16 pixels with levels from 40 to 160 here and from 80 to 230 in B,
            // arranged differently so that the two pictures clearly differ.
            A[size_t(j) * w + i] = uint8_t(40 + ((i / 16 + j / 16) % 5) * 30);
            B[size_t(j) * w + i] = uint8_t(230 - ((i / 16 * 3 + j / 16) % 7) * 25);
        }
    vcsd* d = vcsdNew(w, h, std::malloc, std::free);
    ASSERT_NE(d, nullptr);
    gDelivered.clear();
    // Frames: A A B A A, then C C (a cut at frame 5).
    const std::vector<const std::vector<uint8_t>*> frames = {&A, &A, &B, &A, &A, &B, &B};
    // Sized before the loop, so that the slot addresses given to the detector stay valid while it
    // holds frames back.
    std::vector<videoFrameSlot> slots(frames.size());
    for (size_t f = 0; f < frames.size(); ++f) {
        slots[f].planes[0] = const_cast<uint8_t*>(frames[f]->data());
        slots[f].pitch[0] = w;
        videoFrameNotice n{};
        n.callback = noteDelivery;
        n.word8 = uint32_t(f);
        vcsdPut(d, &n, &slots[f], w, h, true);
    }
    // Two empty feeds, one for each frame still held: with delivery starting at the third of seven
    // frames, five are out by now.
    vcsdPut(d, nullptr, nullptr, w, h, false);
    vcsdPut(d, nullptr, nullptr, w, h, false);
    vcsdFree(d);
    // The first delivery comes with the third frame; the empty feeds deliver the rest.
    ASSERT_EQ(gDelivered.size(), frames.size());
    EXPECT_EQ(gDelivered[2].second, 2);     // the odd frame
    // The return to A differs from the odd frame as much as a cut would, yet must not be reported
    // as one.
    EXPECT_EQ(gDelivered[3].second, 0);     // the frame after it
    EXPECT_EQ(gDelivered[5].second & 1, 1); // the cut
    EXPECT_EQ(slots[5].noticeDecision, 2);
    EXPECT_EQ(gDelivered[6].second, 0);
}
