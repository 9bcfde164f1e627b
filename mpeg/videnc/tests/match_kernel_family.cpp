// The block-matching kernels and the prediction kernels under the kernel check:
// the form a feature word picks against the plain form, on random, extreme and
// sparse pictures, with the limit rule of the SAD kernels that stop early.
#include "kernelcheck.h"
#include "motion/match.h"
#include "motion/prediction.h"
#include "kernels.h"
#include "videnc_internal.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

using namespace videnc;

namespace {

// Names the form a word leads to, for the kernel check's output. The comparison relies on the
// class constants rising with capability: classes below kClassSse are labelled plain, and
// kClassSse and above share one label.
const char* matchForm(uint32_t word) { return kernelClassOf(word) >= kClassSse ? "sse2" : "plain"; }

// A 64 x 40 area of pixels: pattern k of the harness's extremes, or random.
std::vector<uint8_t> area(vmcheck::Check& c, int k)
{
    // 64 is the line stride the matching code uses on this area, so offsets there read as column +
    // line * 64 and must stay within 40 lines. A k of kExtremePatterns or more means random
    // pixels; callers pass 99 for that.
    constexpr size_t n = 64 * 40;
    if (k < vmcheck::kExtremePatterns) return vmcheck::Data::extreme<uint8_t>(k, n, 0, 255);
    return c.random<uint8_t>(n, 0, 255);
}

// Compares the table filled for the word's class (got) with the table filled for the plain class
// (ref), entry by entry on the same pixels. The AVX2 and AVX-512 forms are called by name next to
// the table entries, whatever the word, when the matching usable test allows it.
void matchingEntries(vmcheck::Check& c)
{
    matchKernels ref, got;
    fillMatchKernels(&ref, kClassPlain);
    fillMatchKernels(&got, kernelClassOf(c.word()));
    constexpr int S = 64;
    for (int round = 0; round < 60; ++round) {
        // In each nine rounds a is random in 6 to 8 and b in 3 to 5, so at least one of them is an
        // extreme pattern. Round 0 pairs patterns 0 and 1, while round 3 pairs pattern 3 with
        // random pixels.
        const auto a = area(c, round % 9 < 6 ? round % 6 : 99), b = area(c, (round + 3) % 9 < 6 ? (round + 1) % 6 : 99);
        const auto d = area(c, 99);
        alignas(16) uint8_t packed[16 * 16];
        // The current block is packed to 16 bytes a line in aligned storage, the layout kSad16 and
        // kSad4Positions take.
        for (int y = 0; y < 16; ++y) std::memcpy(packed + 16 * y, b.data() + 8 + y * S, 16);
        const uint8_t* r = a.data() + 3 + 5 * S; // unaligned reference
        const uint8_t* cur = b.data() + 16 + 2 * S;
        for (int rows : {8, 16}) {
            // With a packed block, the stride in the descriptor is that of the reference. The
            // limit 0xFFFF cannot be reached, as 256 pixels differing by 255 add up to 65280, so
            // the sums are exact.
            sadBlockDesc dp{packed, S, rows, 0xFFFF};
            c.sameValue(vmcheck::describe() << "sad16 rows " << rows << " round " << round, 256, ref.kSad16(r, &dp),
                        got.kSad16(r, &dp));
            int o1[4], o2[4];
            ref.kSad4Positions(r, &dp, o1);
            got.kSad4Positions(r, &dp, o2);
            c.same(vmcheck::describe() << "sad4 rows " << rows, 4, o1, o2, 4);
            // Here the block stays in its picture, and the one stride S serves both the block and
            // the reference.
            sadBlockDesc dc{cur, S, rows, 0xFFFF};
            // The nine half-pel positions in one pass, against the plain form and against
            // the planes of entry 18 with entries 17 and 19, as the refinement used them.
            {
                int n1[9], n2[9];
                ref.kHalfPelNine(r, S, cur, S, rows, n1);
                got.kHalfPelNine(r, S, cur, S, rows, n2);
                // The name goes into the check's message, so a difference shows which form
                // produced it. An empty name stands for the table's entry.
                std::vector<std::pair<const char*, HalfPelNineFn>> nines{{"", got.kHalfPelNine}};
                if (avx2Usable()) nines.emplace_back("avx2 ", halfPelNineAvx2);
                if (avx512Usable()) nines.emplace_back("avx512 ", halfPelNineAvx512);
                for (int st : {S, 2 * S}) { // frame and field lines
                    int want[9], x[9];
                    ref.kHalfPelNine(r, st, cur, st, rows, want);
                    for (const auto& [form, fn] : nines) {
                        fn(r, st, cur, st, rows, x);
                        c.same(vmcheck::describe() << form << "half-pel nine stride " << st << " rows " << rows
                                                   << " round " << round,
                               16, want, x, 9);
                    }
                }
                // Four planes lie kHalfPelPlaneBytes apart with lines of 32 bytes, followed by 64
                // spare bytes.
                alignas(16) uint8_t blk[16 * 16], pl[4 * kHalfPelPlaneBytes + 64];
                for (int y = 0; y < rows; ++y) std::memcpy(blk + 16 * y, cur + y * S, 16);
                // The planes start one line up and one column left of r, so r's own pixel lies at
                // 32 + 1 = 33 in the first plane. That margin provides the half positions above
                // and to the left.
                got.kHalfPelPlanes(r - S - 1, S, pl, rows);
                // blk is packed at 16 bytes a line; 32 is the line stride of the planes being
                // searched.
                sadBlockDesc pb{blk, 32, rows, 0xFFFF};
                int h[4], v[4], g[4];
                got.kSad4Positions(pl + kHalfPelPlaneBytes + 32, &pb, h);
                // Started at column 1 of the third plane, results 0 and 2 are the half positions
                // above and below the centre; the other two are not used.
                got.kSad4Positions(pl + 2 * kHalfPelPlaneBytes + 1, &pb, v);
                got.kSad4Positions(pl + 3 * kHalfPelPlaneBytes, &pb, g);
                // Rebuilt in the order of the nine, row by row from top left to bottom right, with
                // the full-pel centre in the middle. The four diagonal results fill the corners.
                const int planes[9] = {g[0], v[0], g[1], h[0], got.kSad16(pl + 33, &pb), h[1], g[2], v[2], g[3]};
                c.same(vmcheck::describe() << "half-pel nine beside the planes rows " << rows, 16, planes, n2, 9);
            }
            // The nine integer positions at steps 1 and 2, frame and field strides, against
            // the plain form, the AVX2 form and the exact SAD entries one by one.
            for (int step : {1, 2})
                for (int st : {S, 2 * S}) {
                    if (5 + (rows - 1 + step) * (st / S) >= 40) continue;
                    int n1[9], n2[9], one[9];
                    ref.kSadNine(r, st, step, cur, st, rows, n1);
                    got.kSadNine(r, st, step, cur, st, rows, n2);
                    const auto name = [&](const char* form) -> std::string {
                        return vmcheck::describe() << form << "sad nine step " << step << " stride " << st << " rows "
                                                   << rows << " round " << round;
                    };
                    c.same(name(""), 16, n1, n2, 9);
                    if (avx2Usable()) {
                        sadNineAvx2(r, st, step, cur, st, rows, n2);
                        c.same(name("avx2 "), 16, n1, n2, 9);
                    }
                    const sadBlockDesc ds{cur, st, rows, 0xFFFF};
                    for (int i = 0; i < 9; ++i) {
                        // Index i runs row by row: i / 3 - 1 is the vertical step and i % 3 - 1
                        // the horizontal one. At step 2, i = 0 is r - 2 * st - 2, i = 4 is r
                        // itself and i = 5 is r + 2.
                        const uint8_t* p = r + (i / 3 - 1) * step * st + (i % 3 - 1) * step;
                        one[i] = rows == 8 ? ref.kSadLimit8(p, &ds) : ref.kSadLimit16(p, &ds);
                    }
                    // This ties the plain nine, the yardstick for the other forms, to separately
                    // written single SADs.
                    c.same(name("one by one "), 16, one, n1, 9);
                    // The centre and axis positions alone: those of the nine, corners untouched.
                    std::vector<std::pair<const char*, SadCrossFn>> crosses{{"plain ", ref.kSadCross},
                                                                            {"", got.kSadCross}};
                    if (avx2Usable()) crosses.emplace_back("avx2 ", sadCrossAvx2);
                    for (const auto& [form, fn] : crosses) {
                        int x[9];
                        // Negative marks that no SAD can equal, different for each slot, so a
                        // corner that was written or an axis position that was missed shows up.
                        for (int i = 0; i < 9; ++i) x[i] = -1 - i;
                        fn(r, st, step, cur, st, rows, x);
                        int want[9];
                        // Odd indices are the axis positions 1, 3, 5 and 7, and 4 is the centre.
                        // Corners 0, 2, 6 and 8 must still hold their marks.
                        for (int i = 0; i < 9; ++i) want[i] = i % 2 || i == 4 ? n1[i] : -1 - i;
                        c.same(name((std::string(form) + "cross ").c_str()), 16, want, x, 9);
                    }
                }
            // A list of positions (the spiral's iteration), frame and field strides: the exact
            // SADs one by one, for every list length up to seven (groups of four, a pair and one).
            for (int st : {S, 2 * S}) {
                if (5 + rows * (st / S) >= 40) continue;
                const uint8_t* at[7];
                // Scattered starts: columns 0, 5, 10, 4, 9, 3 and 8, on the first three lines of
                // the stride in turn, so the positions share neither alignment nor order.
                for (int i = 0; i < 7; ++i) at[i] = a.data() + (i * 5) % 11 + (i % 3) * st;
                const sadBlockDesc ds{cur, st, rows, 0xFFFF};
                int one[7];
                for (int i = 0; i < 7; ++i) one[i] = rows == 8 ? ref.kSadLimit8(at[i], &ds) : ref.kSadLimit16(at[i], &ds);
                std::vector<std::pair<const char*, SadListFn>> lists{{"plain ", ref.kSadList}, {"", got.kSadList}};
                if (avx2Usable()) lists.emplace_back("avx2 ", sadListAvx2);
                for (const auto& [form, fn] : lists)
                    for (int n = 0; n <= 7; ++n) {
                        int x[7];
                        // Slots below n start at -1 to reveal a missing result. Slots from n on
                        // already hold the expected value, so one comparison of seven also catches
                        // a wrong write past the end of the list.
                        for (int i = 0; i < 7; ++i) x[i] = i < n ? -1 : one[i];
                        fn(at, n, cur, st, rows, x);
                        c.same(vmcheck::describe() << form << "sad list of " << n << " stride " << st << " rows " << rows
                                                   << " round " << round,
                               16, one, x, 7);
                    }
            }
            // The squared and bidirectional kernels at frame and field strides.
            struct HalfPelForms {
                const char* name;
                SseHalfPelFn sse;
                BidirFn sadBidir, sseBidir;
            };
            // Only kernels that take a bare stride are grouped here. The half-pel SAD takes a
            // descriptor and is compared on its own below, at the frame stride.
            std::vector<HalfPelForms> halfPelForms{{"", got.kSseHalfPel, got.kSadBidir, got.kSseBidir}};
            if (avx2Usable()) halfPelForms.push_back({"avx2 ", sseHalfPelAvx2, sadBidirAvx2, sseBidirAvx2});
            for (int hx = 0; hx < 2; ++hx)
                for (int hy = 0; hy < 2; ++hy) {
                    const int sad = ref.kSadHalfPel(r, hx, hy, &dc);
                    c.sameValue(vmcheck::describe() << "sad half-pel " << hx << hy << " round " << round, 256, sad,
                                got.kSadHalfPel(r, hx, hy, &dc));
                    if (avx2Usable())
                        c.sameValue(vmcheck::describe() << "avx2 sad half-pel " << hx << hy << " round " << round, 256,
                                    sad, sadHalfPelAvx2(r, hx, hy, &dc));
                    for (int st : {S, 2 * S}) {
                        const int sse = ref.kSseHalfPel(r, cur, st, hx, hy, rows);
                        for (const auto& f : halfPelForms)
                            c.sameValue(vmcheck::describe() << f.name << "sse half-pel " << hx << hy << " stride " << st,
                                        256, sse, f.sse(r, cur, st, hx, hy, rows));
                        // hx and hy select the half position in the first reference, gx and gy in
                        // the second, which gives 16 combinations for each stride.
                        for (int gx = 0; gx < 2; ++gx)
                            for (int gy = 0; gy < 2; ++gy) {
                                // The second reference comes from the random area d, at another
                                // column and line than r, so swapping the two references or their
                                // half-pel flags can change the result.
                                const uint8_t* r2 = d.data() + 1 + 3 * S;
                                const int sad2 = ref.kSadBidir(r, r2, cur, st, hx, hy, gx, gy, rows);
                                const int sse2 = ref.kSseBidir(r, r2, cur, st, hx, hy, gx, gy, rows);
                                for (const auto& f : halfPelForms) {
                                    const auto name = [&](const char* what) -> std::string {
                                        return vmcheck::describe() << f.name << what << hx << hy << gx << gy
                                                                   << " stride " << st << " rows " << rows;
                                    };
                                    c.sameValue(name("sad bidir "), 256, sad2,
                                                f.sadBidir(r, r2, cur, st, hx, hy, gx, gy, rows));
                                    c.sameValue(name("sse bidir "), 256, sse2,
                                                f.sseBidir(r, r2, cur, st, hx, hy, gx, gy, rows));
                                }
                            }
                    }
                }
            // Exact below the limit, never below it when it stops.
            const int exact = rows == 8 ? sadLimit8Plain(r, &dc) : sadLimit16Plain(r, &dc);
            const SadLimitFn limited = rows == 8 ? got.kSadLimit8 : got.kSadLimit16;
            std::vector<std::pair<const char*, SadLimitFn>> forms{{"", limited}};
            if (avx2Usable()) forms.emplace_back("avx2 ", rows == 8 ? sadLimit8Avx2 : sadLimit16Avx2);
            for (const auto& [form, fn] : forms)
                for (int limit : {0xFFFF, exact + 1, exact, exact / 2, exact / 4, 0}) {
                    sadBlockDesc dl{cur, S, rows, limit};
                    const int v = fn(r, &dl);
                    if (exact < limit)
                        c.sameValue(vmcheck::describe() << form << "sad limit " << limit << " rows " << rows, 256,
                                    exact, v);
                    else
                        c.sameValue(vmcheck::describe() << form << "sad stopped at limit " << limit, 256, 1,
                                    v >= limit ? 1 : 0);
                }
            if (ref.kSadBidirFast || got.kSadBidirFast) {
                const uint8_t* r2 = d.data() + 2 + 3 * S;
                int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
                // The plain forms are called by name, so the comparison does not depend on the
                // plain table having these entries. Besides the combined value, the result for
                // each reference comes back through the two pointers.
                const int x = sadBidirFastPlain(r, r2, cur, S, rows, &a1, &a2);
                const int y = got.kSadBidirFast(r, r2, cur, S, rows, &b1, &b2);
                c.sameValue("bidir fast combined", 256, x, y);
                c.sameValue("bidir fast first", 256, a1, b1);
                c.sameValue("bidir fast second", 256, a2, b2);
                const int xs = sadBidirSubsampledPlain(r, r2, cur, S, rows, &a1, &a2);
                const int ys = got.kSadBidirSubsampled(r, r2, cur, S, rows, &b1, &b2);
                c.sameValue("bidir subsampled combined", 256, xs, ys);
                c.sameValue("bidir subsampled first", 256, a1, b1);
                c.sameValue("bidir subsampled second", 256, a2, b2);
            }
        }
        // The activity measure's eight blocks in one pass against entry 6 block by block.
        std::vector<std::pair<const char*, MbVariancesFn>> measures;
        // The table may have no such kernel for this class; the reference values are then computed
        // only if the AVX2 form can run.
        if (got.kMbVariances) measures.emplace_back("", got.kMbVariances);
        if (avx2Usable()) measures.emplace_back("avx2 ", mbVariancesAvx2);
        if (!measures.empty()) {
            uint32_t want[8], wantSum[8];
            for (int i = 0; i < 8; ++i) {
                // Blocks 0 to 3 are the frame quarters, 4 to 7 the field ones. For i = 2 the block
                // starts at r + 8 * S with stride S; for i = 6 it starts at r + S with stride 2 *
                // S, the left half of the odd lines.
                const int field = i >> 2, k = i & 3;
                const uint8_t* at = r + (k & 1) * 8 + (k >> 1) * (field ? 1 : 8) * S;
                variancePlain(at, field ? 2 * S : S, &want[i], &wantSum[i]);
            }
            for (const auto& [form, fn] : measures) {
                uint32_t v[8], sum[8];
                fn(r, S, v, sum);
                c.same(vmcheck::describe() << form << "macroblock variances round " << round, 256, want, v, 8);
                c.same(vmcheck::describe() << form << "macroblock sums round " << round, 256, wantSum, sum, 8);
            }
        }
        // Both buffers start at zero, so bytes that neither form writes compare equal and a byte
        // that only one form sets stands out.
        alignas(16) uint8_t p1[4 * kHalfPelPlaneBytes + 64]{}, p2[4 * kHalfPelPlaneBytes + 64]{};
        ref.kHalfPelPlanes(r, S, p1, 16);
        got.kHalfPelPlanes(r, S, p2, 16);
        for (int plane = 0; plane < 4; ++plane)
            for (int y = 0; y <= 16; ++y)
                c.same(vmcheck::describe() << "half-pel plane " << plane << " row " << y, 17,
                       p1 + plane * kHalfPelPlaneBytes + 32 * y, p2 + plane * kHalfPelPlaneBytes + 32 * y, 17);
        std::vector<std::pair<const char*, AbsDeviationFn>> deviations{{"", got.kAbsDeviation16}};
        if (avx2Usable()) deviations.emplace_back("avx2 ", absDeviationAvx2);
        // Counts of 1, 2 and 7 rows test a kernel that works on several rows at once on what
        // remains at the end.
        for (int rows : {1, 2, 7, 8, 16}) {
            // The values include both ends of the pixel range, where deviations are largest, and
            // one random value drawn anew for each row count.
            for (int value : {0, 128, 255, int(c.rng()() & 255)}) {
                int l1, s1;
                ref.kAbsDeviation16(cur, S, rows, value, &l1, &s1);
                for (const auto& [form, fn] : deviations) {
                    int l2, s2;
                    fn(cur, S, rows, value, &l2, &s2);
                    c.sameValue(vmcheck::describe() << form << "abs deviation largest rows " << rows, 16, l1, l2);
                    c.sameValue(vmcheck::describe() << form << "abs deviation sum rows " << rows, 16, s1, s2);
                }
            }
        }
    }
}

// The block-sum map over field-like pictures (every other line) of edge widths and heights.
void blockSumMaps(vmcheck::Check& c)
{
    matchKernels ref, got;
    fillMatchKernels(&ref, kClassPlain);
    fillMatchKernels(&got, kernelClassOf(c.word()));
    videoEncoder enc{};
    // The encoder is otherwise value-initialised. These hooks give it working memory for the calls
    // below that pass no scratch buffer.
    enc.rc.malloc_fn = [](size_t n) { return std::malloc(n); };
    enc.rc.free_fn = [](void* p) { std::free(p); };
    std::vector<std::pair<const char*, BlockSumMapFn>> maps{{"", got.kBlockSumMap}};
    if (avx2Usable()) maps.emplace_back("avx2 ", blockSumMapAvx2);
    // 17, 23, 47 and 81 leave a remainder after whole groups of 8 or 16 pixels; the other widths
    // divide evenly.
    const int sizes[][2] = {{16, 8}, {17, 9}, {23, 8}, {32, 12}, {47, 9}, {48, 16}, {64, 20}, {81, 11}, {720, 24}};
    for (int round = 0; round < 12; ++round)
        for (const auto& wh : sizes) {
            // A stride of at least twice the width makes the lines those of one field. Odd rounds
            // add 16 bytes of padding, so width 17 gets stride 34 or 50, and a form that derives
            // the stride from the width fails.
            const int w = wh[0], h = wh[1], stride = 2 * w + (round & 1) * 16;
            const size_t n = size_t(stride) * size_t(h) + size_t(w);
            const std::vector<uint8_t> pic = round < 6 ? vmcheck::Data::extreme<uint8_t>(round, n, 0, 255)
                                                       : c.random<uint8_t>(n, 0, 255);
            // Both maps start filled with 7 and are compared over their whole length, so a byte
            // written by only one form shows up, also outside the map proper.
            std::vector<uint8_t> m1(n, 7);
            std::vector<uint16_t> scratch(size_t(w) * 10 + 16);
            ref.kBlockSumMap(&enc, m1.data(), pic.data(), stride, w, h, scratch.data());
            for (const auto& [form, fn] : maps) {
                std::vector<uint8_t> m2(n, 7);
                fn(&enc, m2.data(), pic.data(), stride, w, h, scratch.data());
                c.same(vmcheck::describe() << form << "block-sum map " << w << "x" << h << " round " << round, m1, m2);
                fn(&enc, m2.data(), pic.data(), stride, w, h, nullptr);
                c.same(vmcheck::describe() << form << "block-sum map without scratch " << w << "x" << h, m1, m2);
            }
        }
}

// Runs the eight prediction slots of the selected table against predKernelsC. The selection is
// global state, so it is made first and set back at the end.
void predictionKernels(vmcheck::Check& c)
{
    selectPredKernelsWord(c.word());
    // Read after the selection, because selectPredKernelsWord decides which table this pointer
    // refers to.
    const PredKernel* t = predKernelTable;
    constexpr int S = 40;
    for (int round = 0; round < 40; ++round) {
        const auto src = area(c, round < 6 ? round : 99);
        const auto dst0 = area(c, 99);
        for (int slot = 0; slot < 8; ++slot)
            for (int h : {4, 8, 16}) {
                // Both destinations start from the same random pixels. Only 8 columns of each
                // 24-byte line are predicted, but all 576 bytes are compared, so a write beside or
                // below the block is caught.
                std::vector<uint8_t> a(dst0.begin(), dst0.begin() + 24 * 24), b = a;
                // The source starts at column 1, off any alignment, with stride 40; the
                // destination has stride 24, so mixing up the two strides changes the result.
                predKernelsC[slot](src.data() + 1, a.data(), 8, h, S, 24);
                t[slot](src.data() + 1, b.data(), 8, h, S, 24);
                c.same(vmcheck::describe() << "prediction slot " << slot << " height " << h, a, b);
            }
    }
    // Leaves the selection for word 0 behind, so code that runs later does not inherit the kernels
    // of the word under test.
    selectPredKernelsWord(0);
}

} // namespace

// The three parts share c and draw their random pixels from it in turn, so an added draw in one
// part can change the pictures that later parts see.
VM_KERNEL_FAMILY(VidencMatch, "video encoder matching", matchForm)
{
    matchingEntries(c);
    blockSumMaps(c);
    predictionKernels(c);
}
