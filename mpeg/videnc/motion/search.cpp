// Motion search methods: the integer block searches S1-S8 (square spiral over a
// lattice with a block-mean prefilter), the half-pel refinement, the field search
// and the installation of a method.
#include "motion.h"
#include "videnc_internal.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace videnc {

namespace {

struct FormParams {
    int lattice;    // 0: multiples of 4 with x = y mod 8; 1: even with x = y mod 4; 2: x + y even; 3: all
    bool prefilter; // block-mean prefilter and flatness shortcut
    bool onSource;  // spiral on the source reference, final steps on the reconstruction
    int c;          // per-iteration penalty and part of the stop level
    int stallKind;  // 0: ((R+7)>>3)+4, 1: ((3R+7)>>3)+2, 2: ((3R+7)>>3)+1
    int baseKind;   // 0: (3a+7)>>3, 1: (3a+3)>>2
    int finalKind;  // 1..8 as the form
};

constexpr FormParams kForms[9] = {{},
                                  {0, false, false, 96, 0, 0, 1},
                                  {1, true, false, 48, 1, 0, 2},
                                  {1, true, true, 48, 1, 0, 3},
                                  {1, true, true, 48, 1, 1, 4},
                                  {2, true, false, 31, 2, 1, 5},
                                  {2, true, true, 31, 2, 1, 6},
                                  {3, true, true, 31, 2, 1, 7},
                                  {3, false, true, 31, 2, 1, 8}};

inline bool onLattice(int lattice, int x, int y)
{
    switch (lattice) {
        case 0:
            return (x & 3) == 0 && (y & 3) == 0 && ((x - y) & 7) == 0;
        case 1:
            return (x & 1) == 0 && (y & 1) == 0 && ((x - y) & 3) == 0;
        case 2:
            return ((x + y) & 1) == 0;
        default:
            return true;
    }
}

// The spiral's lattice positions in walk order, per lattice and class of the start
// (its coordinates modulo the lattice's period), for the first kTableIterations
// iterations: offsets from the start, and where each iteration's positions end.
constexpr int kTableIterations = 32;

struct SpiralTable {
    std::vector<int8_t> dx, dy;
    uint16_t end[kTableIterations + 1] = {};
    uint32_t base = 0; // where its positions start among the lattice's
};

// One lattice's tables.
struct SpiralTables {
    SpiralTable t[64];
    uint32_t total = 0; // positions of every class
    explicit SpiralTables(int lattice)
    {
        static const int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        // A lattice repeats every 8 positions in x and y; classes with the same residues share a table.
        const int period = lattice == 0 ? 8 : lattice == 1 ? 4 : lattice == 2 ? 2 : 1;
        for (int cls = 0; cls < 64; ++cls) {
            const int cx = cls & 7, cy = cls >> 3;
            if (cx >= period || cy >= period) continue;
            SpiralTable& s = t[cls];
            s.base = total;
            int px = 0, py = 0;
            for (int it = 1; it <= kTableIterations; ++it) {
                for (int run = 0; run < 4; ++run) {
                    const int len = run < 2 ? 2 * it - 1 : 2 * it;
                    for (int k = 0; k < len; ++k) {
                        px += kDir[run][0];
                        py += kDir[run][1];
                        if (onLattice(lattice, cx + px, cy + py)) {
                            s.dx.push_back(int8_t(px));
                            s.dy.push_back(int8_t(py));
                        }
                    }
                }
                s.end[it] = uint16_t(s.dx.size());
            }
            total += uint32_t(s.dx.size());
        }
    }
};

// Built at load, so that a search reads them without a guard.
const SpiralTables kSpiralTables[4] = {SpiralTables(0), SpiralTables(1), SpiralTables(2), SpiralTables(3)};

template <int Lattice>
const SpiralTable& spiralTable(int sx, int sy)
{
    constexpr int m = Lattice == 0 ? 7 : Lattice == 1 ? 3 : Lattice == 2 ? 1 : 0;
    return kSpiralTables[Lattice].t[(sx & m) | (sy & m) << 3];
}

// The positions' plane offsets at one line step, in the order of a lattice's tables.
void fillSpiralOffsets(int32_t* out, int lattice, intptr_t lineStep)
{
    for (const SpiralTable& t : kSpiralTables[lattice].t)
        for (size_t i = 0; i < t.dx.size(); ++i) out[t.base + i] = int32_t(t.dy[i] * lineStep + t.dx[i]);
}

// The flatness measures of a current block, from the macroblock's cache when the search has
// one: keyed by the block's first pixel, line step, rows and mean.
inline void blockMeasure(const meState& me, BlockMeasures* m, const uint8_t* cur, int step, int rows, int mean,
                         int* largest, int* sum)
{
    if (m) {
        for (int i = 0; i < m->n; ++i) {
            const BlockMeasures::Entry& e = m->e[i];
            if (e.cur == cur && e.step == step && e.rows == rows && e.mean == mean) {
                *largest = e.largest;
                *sum = e.sum;
                return;
            }
        }
        me.k.kAbsDeviation16(cur, step, rows, mean, largest, sum);
        m->e[m->n < 4 ? m->n++ : 3] = {cur, step, rows, mean, *largest, *sum};
        return;
    }
    me.k.kAbsDeviation16(cur, step, rows, mean, largest, sum);
}

#if defined(__SSE2__)
// The lanes of v[0..7] (each at most 65535) that hold their minimum, one bit each.
[[gnu::always_inline]] inline int smallestOfEight(const int* v)
{
    // As signed words (less 2^15), the minimum in every lane.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i lo = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), bias);
    const __m128i hi = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4)), bias);
    const __m128i w = _mm_packs_epi32(lo, hi);
    __m128i m = _mm_min_epi16(w, _mm_shuffle_epi32(w, 0x4E));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    m = _mm_min_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, 0xB1), 0xB1));
    return _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(w, m), _mm_setzero_si128()));
}
#endif

// Each match of the tournament keeps its first operand on ties, so the winner is the first
// of the smallest in the order of the leaves: 4, 3, 5, 1, 7, 0, 2, 6, 8.
struct FirstOfSmallest {
    uint8_t of[256]; // index of the first set bit of a mask over o[0..7], in leaf order
    constexpr FirstOfSmallest() : of()
    {
        constexpr int kLeaves[8] = {4, 3, 5, 1, 7, 0, 2, 6};
        for (int mask = 1; mask < 256; ++mask)
            for (int leaf : kLeaves)
                if (mask >> leaf & 1) {
                    of[mask] = uint8_t(leaf);
                    break;
                }
    }
};
constexpr FirstOfSmallest kFirstOfSmallest;

[[gnu::always_inline]] inline int tournamentWinner(const int o[9])
{
#if defined(__SSE2__)
    const int first = kFirstOfSmallest.of[smallestOfEight(o)];
    return o[8] < o[first] ? 8 : first;
#else
    auto pick = [o](int a, int b) { return o[a] <= o[b] ? a : b; };
    return pick(pick(4, pick(pick(3, 5), pick(1, 7))), pick(pick(0, 2), pick(6, 8)));
#endif
}

} // namespace

int halfPelWinner(const int o[9]) { return tournamentWinner(o); }

namespace {

// The half-pel refinement at a window edge or near the plane's ends (see below).
template <int Rows>
[[gnu::noinline]] int refineAtEdge(const videoEncoder* enc, const uint8_t* base, int fieldOffset, const uint8_t* cur,
                                   int lineStep, int x, int y, int xmin, int xmax, int ymin, int ymax, int* outX,
                                   int* outY)
{
    const matchKernels& k = enc->me.k;
    const bool left = x > 2 * xmin, right = x < 2 * xmax, up = y > 2 * ymin, down = y < 2 * ymax;
    const int ix = x >> 1, iy = y >> 1;
    int best = 65535, bxh = x, byh = y;
    sadBlockDesc d{cur, lineStep, Rows, 0};
    // Where the nine positions' reads stay inside the plane, one pass gives the available
    // ones exactly (each reads only what its own SAD would) and the rest are not looked at.
    const intptr_t first = fieldOffset + intptr_t(iy - 1) * lineStep + ix - 1;
    const intptr_t last = fieldOffset + intptr_t(iy + Rows) * lineStep + ix + 16;
    int o[9];
    const bool nine = first >= 0 && last < intptr_t(enc->lumaPitch) * enc->codedHeight;
    if (nine) k.kHalfPelNine(base + iy * lineStep + ix, lineStep, cur, lineStep, Rows, o);
    for (int yy = y - (up ? 1 : 0); yy <= y + (down ? 1 : 0); ++yy)
        for (int xx = x - (left ? 1 : 0); xx <= x + (right ? 1 : 0); ++xx) {
            d.limit = best;
            const int v = nine ? o[(yy - y + 1) * 3 + xx - x + 1]
                               : k.kSadHalfPel(base + (yy >> 1) * lineStep + (xx >> 1), xx & 1, yy & 1, &d);
            if (v < best) {
                best = v;
                bxh = xx;
                byh = yy;
            }
        }
    *outX = bxh;
    *outY = byh;
    return best;
}

// The half-pel refinement of an integer result (x, y in half-pels) on the reconstruction at
// the field (base).
template <int Rows>
[[gnu::always_inline]] inline int refineHalfPel(const videoEncoder* enc, const uint8_t* base, int fieldOffset,
                                                const uint8_t* cur, int lineStep, int x, int y, int xmin, int xmax,
                                                int ymin, int ymax, int* outX, int* outY)
{
    if (x > 2 * xmin && x < 2 * xmax && y > 2 * ymin && y < 2 * ymax) {
        int o[9];
        enc->me.k.kHalfPelNine(base + (y >> 1) * lineStep + (x >> 1), lineStep, cur, lineStep, Rows, o);
        static constexpr int8_t kDx[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1}, kDy[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
        const int w = tournamentWinner(o);
        *outX = x + kDx[w];
        *outY = y + kDy[w];
        return o[w];
    }
    return refineAtEdge<Rows>(enc, base, fieldOffset, cur, lineStep, x, y, xmin, xmax, ymin, ymax, outX, outY);
}

// The window, the prefilter and the planes of one search.
template <int Rows>
struct Searcher {
    static constexpr int rows = Rows;
    videoEncoder* enc;
    const matchKernels& k;
    const me_reference* ref;
    int fieldOffset, lineStep;
    sadBlockDesc desc;
    int x0, x1, y0, y1;
    // Prefilter.
    bool prefilter = false;
    int r = 0, T = 0, floor = 0;
    const uint8_t* map = nullptr;

    int sadAt(const uint8_t* plane, int x, int y, int limit)
    {
        desc.limit = limit;
        const uint8_t* p = plane + fieldOffset + y * lineStep + x;
        return rows == 8 ? k.kSadLimit8(p, &desc) : k.kSadLimit16(p, &desc);
    }
    // The map measure of a position: the mean of its block in map units.
    int mapAt(int x, int y) const
    {
        const uint8_t* m = map + fieldOffset + y * lineStep + x;
        return rows == 16 ? m[0] + m[enc->lumaPitch] : m[0];
    }
    bool passes(int x, int y) { return !prefilter || passesWith(mapAt(x, y)); }
    bool passesWith(int M)
    {
        const int d = std::abs(M - r);
        if (d >= T) return false;
        T = std::max(floor, d);
        return true;
    }
    bool inside(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

constexpr int stallLimitOf(const FormParams& f, int R)
{
    return f.stallKind == 0 ? ((R + 7) >> 3) + 4 : f.stallKind == 1 ? ((3 * R + 7) >> 3) + 2 : ((3 * R + 7) >> 3) + 1;
}

// The spiral's iterations from `it` on, run by run (beyond the table, or all of them), with
// limited SADs one by one. In: the walk's state; the walk stands at the start minus (it - 1).
struct WalkState {
    int best, bestCost, bx, by, stall;
};

template <int Form, int Rows>
void walkRuns(Searcher<Rows>& s, const uint8_t* spiralPlane, int sx, int sy, int it, int R, int stallLimit, int G,
              WalkState& w)
{
    constexpr FormParams f = kForms[Form];
    static const int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    constexpr int period = f.lattice == 0 ? 8 : f.lattice == 1 ? 4 : f.lattice == 2 ? 2 : 1;
    int px = sx - (it - 1), py = sy - (it - 1);
    for (; it <= R + 1; ++it) {
        bool improved = false;
        for (int run = 0; run < 4; ++run) {
            const int len = run < 2 ? 2 * it - 1 : 2 * it;
            const int dx = kDir[run][0], dy = kDir[run][1];
            // The steps 1..len of the run that stay inside the window, then only the
            // lattice positions among them (a lattice repeats along a line every period
            // steps): the same positions in the same order as a walk over every step.
            int k0 = 1, k1 = len;
            auto clip = [&](int p, int d, int lo, int hi) {
                if (d > 0) {
                    k0 = std::max(k0, lo - p);
                    k1 = std::min(k1, hi - p);
                } else if (d < 0) {
                    k0 = std::max(k0, p - hi);
                    k1 = std::min(k1, p - lo);
                } else if (p < lo || p > hi) {
                    k1 = 0;
                }
            };
            clip(px, dx, s.x0, s.x1);
            clip(py, dy, s.y0, s.y1);
            // Along the run the fixed coordinate c decides whether the line meets the
            // lattice at all; the moving one must agree with c modulo the period.
            const int c = dy == 0 ? py : px, p = dy == 0 ? px : py, d = dx + dy;
            if ((f.lattice == 0 && (c & 3)) || (f.lattice == 1 && (c & 1))) k1 = 0;
            const int target = (d * (c - p)) & (period - 1);
            for (int k = k0 + ((target - k0) & (period - 1)); k <= k1; k += period) {
                const int x = px + dx * k, y = py + dy * k;
                if (!s.passes(x, y)) continue;
                const int v = s.sadAt(spiralPlane, x, y, w.best);
                if (v < w.best) {
                    w.best = w.bestCost = v;
                    w.bx = x;
                    w.by = y;
                    improved = true;
                }
            }
            px += dx * len;
            py += dy * len;
        }
        w.stall = improved ? 0 : w.stall + 1;
        if (w.stall > stallLimit || w.best < G) break;
        w.best -= f.c;
    }
}

// A step of the final steps: its candidates as offsets from the position before it.
template <int N>
struct StepOffsets {
    int8_t d[N][2];
};
constexpr StepOffsets<4> kStepAxis2{{{-2, 0}, {2, 0}, {0, -2}, {0, 2}}};
constexpr StepOffsets<4> kStepAxis1{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
constexpr StepOffsets<4> kStepDiagonal{{{-2, -2}, {-2, 2}, {2, -2}, {2, 2}}};
constexpr StepOffsets<8> kStepSquare{{{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
constexpr StepOffsets<2> kStepRow{{{-1, 0}, {1, 0}}}, kStepColumn{{{0, -1}, {0, 1}}};

// The prefilter of one search: a flat block takes the start; otherwise, with a map, the
// block's mean in map units, the first threshold and its floor.
struct Prefilter {
    bool flat = false;
    int r = 0, T = 0, floor = 0;
};

template <int Rows>
[[gnu::always_inline]] inline Prefilter prefilterOf(const FormParams& f, const meState& me, const me_reference* ref,
                                                    const uint8_t* cur, int lineStep, int blockSum, int t)
{
    Prefilter p;
    const int mean = Rows == 16 ? (blockSum + 127) >> 8 : (blockSum + 63) >> 7;
    int largest, sumDev;
    blockMeasure(me, ref->measures, cur, lineStep, Rows, mean, &largest, &sumDev);
    p.flat = largest < t;
    if (ref->map) {
        p.r = (blockSum + 63) >> 7;
        p.T = Rows == 16 ? 511 : 255;
        const int a = (sumDev + 63) >> 7;
        const int base = f.baseKind == 0 ? (3 * a + 7) >> 3 : (3 * a + 3) >> 2;
        p.floor = Rows == 16 ? base + 1 : (base + 2) >> 1;
    }
    return p;
}

// One form's search for blocks of Rows rows with limited SADs one by one (where the
// installed SADs are the subsampled ones there is no list kernel).
template <int Form, int Rows>
[[gnu::noinline]] int searchOneByOne(videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY)
{
    const me_reference* ref = a.ref;
    const uint8_t* cur = a.cur;
    const int fieldOffset = a.fieldOffset, lineStep = a.lineStep, blockSum = a.blockSum;
    int sx = a.sx, sy = a.sy;
    const int wx = a.wx, wy = a.wy, xmin = a.xmin, xmax = a.xmax, ymin = a.ymin, ymax = a.ymax;
    constexpr FormParams f = kForms[Form];
    constexpr int rows = Rows;
    const meState& me = enc->me;
    Searcher<Rows> s{enc, me.k, ref, fieldOffset, lineStep, {cur, lineStep, rows, 0xFFFF}, 0, 0, 0, 0};
    s.x0 = std::max(sx - wx, xmin);
    s.x1 = std::min(sx + wx, xmax);
    s.y0 = std::max(sy - wy, ymin);
    s.y1 = std::min(sy + wy, ymax);
    sx = std::clamp(sx, xmin, std::max(xmin, xmax));
    sy = std::clamp(sy, ymin, std::max(ymin, ymax));
    const int R = std::max(wx, wy);
    const int t = enc->cfg.s.noise_level;
    const uint8_t* spiralPlane = f.onSource ? ref->src : ref->rec;
    if (f.prefilter) {
        const Prefilter p = prefilterOf<Rows>(f, me, ref, cur, lineStep, blockSum, t);
        if (p.flat) {
            *outX = 2 * sx;
            *outY = 2 * sy;
            return s.sadAt(spiralPlane, sx, sy, 0xFFFF);
        }
        s.prefilter = ref->map != nullptr;
        s.map = ref->map;
        s.r = p.r;
        s.T = p.T;
        s.floor = p.floor;
    }
    WalkState w;
    w.bx = sx;
    w.by = sy;
    w.bestCost = s.sadAt(spiralPlane, sx, sy, 0xFFFF); // recorded cost of the best position
    w.best = w.bestCost;                               // the stored best, lowered per iteration
    w.stall = 0;
    walkRuns<Form, Rows>(s, spiralPlane, sx, sy, 1, R, stallLimitOf(f, R), t * rows * 16 + f.c, w);
    int bx = w.bx, by = w.by;
    int cost = w.bestCost;
    if (f.finalKind == 3 || f.finalKind == 4 || f.finalKind >= 6) cost = s.sadAt(ref->rec, bx, by, 0xFFFF);
    // Final steps on the reconstruction: each candidate relative to the position before the
    // step, skipped outside the window, strictly smaller wins.
    auto tryAll = [&]<int N>(const StepOffsets<N>& d, bool filtered) {
        const int ox = bx, oy = by;
        for (int i = 0; i < N; ++i) {
            const int x = ox + d.d[i][0], y = oy + d.d[i][1];
            if (!s.inside(x, y) || (filtered && !s.passes(x, y))) continue;
            const int v = s.sadAt(ref->rec, x, y, cost);
            if (v < cost) {
                cost = v;
                bx = x;
                by = y;
            }
        }
        return std::pair<int, int>{bx - ox, by - oy};
    };
    auto smallRegion = [&](std::pair<int, int> moved) {
        if (moved.first)
            tryAll(kStepRow, false);
        else if (moved.second)
            tryAll(kStepColumn, false);
        else
            tryAll(kStepSquare, false);
    };
    switch (f.finalKind) {
        case 1:
            tryAll(kStepDiagonal, false);
            smallRegion(tryAll(kStepAxis2, false));
            break;
        case 2:
        case 3:
            smallRegion(tryAll(kStepAxis2, true));
            break;
        case 4:
            tryAll(kStepAxis2, true);
            tryAll(kStepSquare, false);
            break;
        case 5:
        case 6:
            tryAll(kStepAxis1, true);
            break;
        default:
            break;
    }
    *outX = 2 * bx;
    *outY = 2 * by;
    return cost;
}

// Eight lanes above any SAD from v on.
inline void fillAbove(int* v)
{
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi32(65535);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), above);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 4), above);
#else
    std::fill(v, v + 8, 65535);
#endif
}

// The index of the first of the smallest of v[0..7] (each at most 65535).
inline int firstSmallest(const int* v)
{
#if defined(__SSE2__)
    return std::countr_zero(unsigned(smallestOfEight(v)));
#else
    int j = 0;
    for (int i = 1; i < 8; ++i)
        if (v[i] < v[j]) j = i;
    return j;
#endif
}

// One form's search for blocks of Rows rows with the list kernel: the SADs of an
// iteration's positions (or a step's) in one call, chosen first (the prefilter does not
// depend on the SADs), the winners taken from the exact values in order (an exact value
// wins where the limited one would, as a stopped SAD is never below its limit). With Refine
// the half-pel refinement follows.
template <int Form, int Rows, bool Refine>
[[gnu::always_inline]] inline int searchListed(videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY)
{
    constexpr FormParams f = kForms[Form];
    const meState& me = enc->me;
    const SadListFn list = me.k.kSadList;
    const me_reference* ref = a.ref;
    const uint8_t* const cur = a.cur;
    const int lineStep = a.lineStep, fieldOffset = a.fieldOffset, blockSum = a.blockSum;
    const intptr_t ls = lineStep;
    const int x0 = std::max(a.sx - a.wx, a.xmin), x1 = std::min(a.sx + a.wx, a.xmax);
    const int y0 = std::max(a.sy - a.wy, a.ymin), y1 = std::min(a.sy + a.wy, a.ymax);
    const int sx = std::clamp(a.sx, a.xmin, std::max(a.xmin, a.xmax));
    const int sy = std::clamp(a.sy, a.ymin, std::max(a.ymin, a.ymax));
    const int R = std::max(a.wx, a.wy);
    const int t = enc->cfg.s.noise_level;
    const uint8_t* const spiral = (f.onSource ? ref->src : ref->rec) + fieldOffset;
    const uint8_t* const rec = ref->rec + fieldOffset;
    const uint8_t* map = nullptr; // at the field, with the prefilter on
    int r = 0, T = 0, floor = 0;
    int bx = sx, by = sy, cost;
    bool flat = false;
    if (f.prefilter) {
        const Prefilter p = prefilterOf<Rows>(f, me, ref, cur, lineStep, blockSum, t);
        flat = p.flat;
        if (ref->map) map = ref->map + fieldOffset;
        r = p.r;
        T = p.T;
        floor = p.floor;
    }
    const intptr_t pitch = enc->lumaPitch;
    auto mapAt = [&](const uint8_t* m) { return Rows == 16 ? m[0] + m[pitch] : m[0]; };
    if (flat) {
        // Only the start, on the spiral's plane.
        const sadBlockDesc d{cur, ls, Rows, 0xFFFF};
        cost = (Rows == 8 ? me.k.kSadLimit8 : me.k.kSadLimit16)(spiral + sy * ls + sx, &d);
    } else {
        const int stallLimit = stallLimitOf(f, R);
        const int G = t * Rows * 16 + f.c;
        const SpiralTable& table = spiralTable<f.lattice>(sx, sy);
        const int32_t* offsets = me.spiralLattice != f.lattice ? nullptr
                                 : ls == pitch                 ? me.spiralOffsets[0]
                                 : ls == 2 * pitch             ? me.spiralOffsets[1]
                                                               : nullptr;
        const int last = std::min(R + 1, kTableIterations);
        // Iterations up to `inner` stay inside the window (offsets of iteration it reach +-it).
        const int inner = offsets ? std::min({sx - x0, sy - y0, x1 - sx, y1 - sy}) : 0;
        const uint8_t* const p0 = spiral + sy * ls + sx;
        const uint8_t* const m0 = map ? map + sy * ls + sx : nullptr;
        const int8_t *tdx = table.dx.data(), *tdy = table.dy.data();
        const uint8_t* refs[8 * kTableIterations + 1];
        int16_t at[8 * kTableIterations + 1];
        int v[8 * kTableIterations + 1];
        // The start's SAD goes with the first iteration's.
        refs[0] = p0;
        int best = 0, bestCost = 0, stall = 0, win = -1, it = 1;
        for (; it <= last; ++it) {
            const int b = table.end[it - 1], e = table.end[it];
            int n = it == 1;
            if (it <= inner) {
                // Inside the window: the offsets from the table.
                const int32_t* o = offsets + table.base;
                if (m0) {
                    for (int i = b; i < e; ++i) {
                        const int d = std::abs(mapAt(m0 + o[i]) - r);
                        if (d >= T) continue;
                        T = std::max(floor, d);
                        refs[n] = p0 + o[i];
                        at[n++] = int16_t(i);
                    }
                } else {
                    for (int i = b; i < e; ++i) {
                        refs[n] = p0 + o[i];
                        at[n++] = int16_t(i);
                    }
                }
            } else {
                const int lox = x0 - sx, loy = y0 - sy;
                const unsigned spanX = unsigned(x1 - x0), spanY = unsigned(y1 - y0);
                for (int i = b; i < e; ++i) {
                    const int ox = tdx[i], oy = tdy[i];
                    if (unsigned(ox - lox) > spanX || unsigned(oy - loy) > spanY) continue;
                    const intptr_t o = oy * ls + ox;
                    if (m0) {
                        const int d = std::abs(mapAt(m0 + o) - r);
                        if (d >= T) continue;
                        T = std::max(floor, d);
                    }
                    refs[n] = p0 + o;
                    at[n++] = int16_t(i);
                }
            }
            if (n) list(refs, n, cur, ls, Rows, v);
            int j = 0;
            if (it == 1) {
                best = bestCost = v[0];
                j = 1;
            }
            bool improved = false;
            for (; j < n; ++j)
                if (v[j] < best) {
                    best = bestCost = v[j];
                    win = at[j];
                    improved = true;
                }
            stall = improved ? 0 : stall + 1;
            if (stall > stallLimit || best < G) break;
            best -= f.c;
        }
        if (win >= 0) {
            bx = sx + tdx[win];
            by = sy + tdy[win];
        }
        if (last < 1) {
            const sadBlockDesc d{cur, ls, Rows, 0xFFFF};
            best = bestCost = (Rows == 8 ? me.k.kSadLimit8 : me.k.kSadLimit16)(p0, &d);
        } else if (it > last && R + 1 > last) {
            // Beyond the table, run by run.
            Searcher<Rows> s{enc, me.k, ref, fieldOffset, lineStep, {cur, ls, Rows, 0xFFFF}, x0, x1, y0, y1};
            s.prefilter = map != nullptr;
            s.map = ref->map;
            s.r = r;
            s.T = T;
            s.floor = floor;
            WalkState w{best, bestCost, bx, by, stall};
            walkRuns<Form, Rows>(s, f.onSource ? ref->src : ref->rec, sx, sy, it, R, stallLimit, G, w);
            T = s.T;
            bestCost = w.bestCost;
            bx = w.bx;
            by = w.by;
        }
        cost = bestCost;
        // Final steps on the reconstruction. A step: its candidates inside the window (and
        // past the prefilter when filtered) in one list call, strictly smaller wins in order;
        // with the centre first, its SAD becomes the cost (the recomputed best). Returns the
        // winner's index, or -1.
        auto step = [&]<bool Interior, int N>(const StepOffsets<N>& s, bool filtered, bool centre) {
            const uint8_t* q[N + 1];
            int8_t k[N + 1];
            // The SADs; lanes past them hold more than any SAD (for the first of the smallest).
            int val[N + 8];
            const intptr_t o = by * ls + bx;
            const uint8_t* const p = rec + o;
            int n = 0;
            if (centre) q[n++] = p;
            for (int i = 0; i < N; ++i) {
                const int dx = s.d[i][0], dy = s.d[i][1];
                if (!Interior && (bx + dx < x0 || bx + dx > x1 || by + dy < y0 || by + dy > y1)) continue;
                if (filtered && map) {
                    const int d = std::abs(mapAt(map + o + dy * ls + dx) - r);
                    if (d >= T) continue;
                    T = std::max(floor, d);
                }
                q[n] = p + (dy * ls + dx);
                k[n++] = int8_t(i);
            }
            const int c = centre ? 1 : 0;
            if constexpr (N == 8) fillAbove(val + c);
            if (n) list(q, n, cur, ls, Rows, val);
            if (centre) cost = val[0];
            int j;
            if constexpr (N == 8) {
                j = c + firstSmallest(val + c);
            } else {
                j = c;
                for (int i = c + 1; i < n; ++i)
                    if (val[i] < val[j]) j = i;
            }
            if (j >= n || val[j] >= cost) return -1;
            cost = val[j];
            const int w = k[j];
            bx += s.d[w][0];
            by += s.d[w][1];
            return w;
        };
        constexpr bool recompute = f.finalKind == 3 || f.finalKind == 4 || f.finalKind >= 6;
        auto finalSteps = [&]<bool Interior>() {
            // The small region after the axis step at distance 2 (winner 0, 1: it moved
            // horizontally; 2, 3: vertically).
            auto smallRegion = [&](int moved) {
                if (moved == 0 || moved == 1)
                    step.template operator()<Interior>(kStepRow, false, false);
                else if (moved >= 2)
                    step.template operator()<Interior>(kStepColumn, false, false);
                else
                    step.template operator()<Interior>(kStepSquare, false, false);
            };
            switch (f.finalKind) {
                case 1:
                    step.template operator()<Interior>(kStepDiagonal, false, false);
                    smallRegion(step.template operator()<Interior>(kStepAxis2, false, false));
                    break;
                case 2:
                case 3:
                    smallRegion(step.template operator()<Interior>(kStepAxis2, true, recompute));
                    break;
                case 4:
                    step.template operator()<Interior>(kStepAxis2, true, true);
                    step.template operator()<Interior>(kStepSquare, false, false);
                    break;
                case 5:
                case 6:
                    step.template operator()<Interior>(kStepAxis1, true, recompute);
                    break;
                default: {
                    const uint8_t* q = rec + by * ls + bx;
                    list(&q, 1, cur, ls, Rows, &cost);
                    break;
                }
            }
        };
        // Every position of the steps lies in the window: the same steps without its tests.
        constexpr int reach = f.finalKind == 1 ? 5 : f.finalKind <= 4 ? 3 : 1;
        if (bx - reach >= x0 && bx + reach <= x1 && by - reach >= y0 && by + reach <= y1)
            finalSteps.template operator()<true>();
        else
            finalSteps.template operator()<false>();
    }
    if (!Refine) {
        *outX = 2 * bx;
        *outY = 2 * by;
        return cost;
    }
    return refineHalfPel<Rows>(enc, rec, a.fieldOffset, cur, a.lineStep, 2 * bx, 2 * by, a.xmin, a.xmax, a.ymin, a.ymax,
                               outX, outY);
}

// One form, bare or with the half-pel refinement: the list kernel's search where there is
// one, the search one by one otherwise.
template <int Form, bool Refine>
int searchForm(videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY)
{
    if (enc->me.k.kSadList)
        return a.rows == 8 ? searchListed<Form, 8, Refine>(enc, a, outX, outY)
                           : searchListed<Form, 16, Refine>(enc, a, outX, outY);
    int x, y;
    const int cost = a.rows == 8 ? searchOneByOne<Form, 8>(enc, a, &x, &y) : searchOneByOne<Form, 16>(enc, a, &x, &y);
    if (!Refine) {
        *outX = x;
        *outY = y;
        return cost;
    }
    const uint8_t* base = a.ref->rec + a.fieldOffset;
    return a.rows == 8 ? refineHalfPel<8>(enc, base, a.fieldOffset, a.cur, a.lineStep, x, y, a.xmin, a.xmax, a.ymin,
                                          a.ymax, outX, outY)
                       : refineHalfPel<16>(enc, base, a.fieldOffset, a.cur, a.lineStep, x, y, a.xmin, a.xmax, a.ymin,
                                           a.ymax, outX, outY);
}

constexpr BlockSearchFn kFormSearch[9] = {nullptr,
                                          searchForm<1, false>,
                                          searchForm<2, false>,
                                          searchForm<3, false>,
                                          searchForm<4, false>,
                                          searchForm<5, false>,
                                          searchForm<6, false>,
                                          searchForm<7, false>,
                                          searchForm<8, false>};
constexpr BlockSearchFn kFormRefine[9] = {nullptr,
                                          searchForm<1, true>,
                                          searchForm<2, true>,
                                          searchForm<3, true>,
                                          searchForm<4, true>,
                                          searchForm<5, true>,
                                          searchForm<6, true>,
                                          searchForm<7, true>,
                                          searchForm<8, true>};

} // namespace

int blockSearchForm(int form, videoEncoder* enc, const BlockSearchArgs& a, int* outX, int* outY)
{
    return kFormSearch[std::clamp(form, 1, 8)](enc, a, outX, outY);
}

namespace {

void noMaps(videoEncoder*, uint8_t*, const uint8_t*) {}

} // namespace

void buildBlockSumMapField(videoEncoder* enc, uint8_t* map, const uint8_t* src, int field)
{
    const int ls = enc->lumaPitch, h = enc->codedHeight;
    std::vector<uint16_t> scratch(size_t(ls) * 10 + 16);
    const size_t off = field ? size_t(ls) : 0;
    enc->me.k.kBlockSumMap(enc, map + off, src + off, 2 * ls, ls, h / 2, scratch.data());
}

void buildBlockSumMaps(videoEncoder* enc, uint8_t* map, const uint8_t* src)
{
    buildBlockSumMapField(enc, map, src, 0);
    buildBlockSumMapField(enc, map, src, 1);
}

void buildMapsBesideSearch(videoEncoder* enc, uint8_t* map, const uint8_t* src)
{
    meState& me = enc->me;
    finishPendingMaps(enc);
    if (me.mapBuilder != buildBlockSumMaps) {
        me.mapBuilder(enc, map, src);
        return;
    }
    me.pendingMap = map;
    me.pendingMapSrc = src;
}

void finishPendingMaps(videoEncoder* enc)
{
    meState& me = enc->me;
    if (!me.pendingMap) return;
    buildBlockSumMaps(enc, me.pendingMap, me.pendingMapSrc);
    me.pendingMap = nullptr;
    me.pendingMapSrc = nullptr;
}

int selectMotionSearch(videoEncoder* enc)
{
    meState& me = enc->me;
    const int mode = enc->cfg.s.motion_search_mode & 0xFF;
    const int m = (mode & 0x1E) >> 1;
    me.method = m;
    static const int kFormOf[16] = {0, 0, 1, 1, 1, 2, 2, 3, 4, 5, 6, 6, 7, 7, 8, 8};
    me.formIndex = kFormOf[m];
    me.flatness = m <= 8 ? 64 : 8;
    me.decide = m <= 1 ? decideZeroVector : m <= 3 ? decideFrameOnly : m <= 5 ? decideReduced : decideFull;
    me.fieldSearchInstalled = m >= 2;
    me.blockSearch = m < 2 ? nullptr : (mode & 1) ? kFormRefine[me.formIndex] : kFormSearch[me.formIndex];
    me.form = m < 2 ? nullptr : kFormSearch[me.formIndex];
    if (m == 0) {
        me.k.kSadLimit8 = me.k.kSadFast8;
        me.k.kSadLimit16 = me.k.kSadFast16;
        if (me.k.kSadBidirSubsampled) me.k.kSadBidirFast = me.k.kSadBidirSubsampled;
    } else if (m == 2) {
        me.k.kSadLimit8 = me.k.kSadFast8;
        me.k.kSadLimit16 = me.k.kSadFast16;
    }
    if (m == 0 || m == 2) {
        me.k.kSadNine = nullptr;
        me.k.kSadCross = nullptr;
        me.k.kSadList = nullptr;
    }
    // The spiral's plane offsets at the frame and the field line step.
    if (me.form) {
        const int lattice = kForms[me.formIndex].lattice;
        const size_t bytes = size_t(kSpiralTables[lattice].total) * sizeof(int32_t);
        for (int32_t*& o : me.spiralOffsets) {
            if (o) enc->rc.free_fn(o);
            o = static_cast<int32_t*>(enc->rc.malloc_fn(bytes));
            if (!o) {
                enc->rc.err_printf("V000:Cannot allocate memory for the motion search tables");
                freeMotionSearch(enc);
                return 2;
            }
        }
        fillSpiralOffsets(me.spiralOffsets[0], lattice, enc->lumaPitch);
        fillSpiralOffsets(me.spiralOffsets[1], lattice, 2 * intptr_t(enc->lumaPitch));
        me.spiralLattice = lattice;
    }
    const bool maps = m >= 5 && m <= 13;
    me.mapBuilder = maps ? buildBlockSumMaps : noMaps;
    if (maps) {
        const size_t bytes = size_t(enc->lumaPitch) * size_t(enc->codedHeight);
        for (uint8_t*& b : me.mapBuffer) {
            if (!b) b = static_cast<uint8_t*>(enc->rc.malloc_fn(bytes));
            if (!b) {
                enc->rc.err_printf("V000:Cannot allocate memory for the motion search maps");
                freeMotionSearch(enc);
                return 2;
            }
            std::memset(b, 0, bytes);
        }
    }
    return 0;
}

void freeMotionSearch(videoEncoder* enc)
{
    freeSearchThreads(enc);
    enc->me.pendingMap = nullptr;
    enc->me.pendingMapSrc = nullptr;
    for (uint8_t*& b : enc->me.mapBuffer) {
        if (b) enc->rc.free_fn(b);
        b = nullptr;
    }
    if (enc->me.predStore) enc->rc.free_fn(enc->me.predStore);
    enc->me.predStore = nullptr;
    for (int32_t*& o : enc->me.spiralOffsets) {
        if (o) enc->rc.free_fn(o);
        o = nullptr;
    }
    enc->me.spiralLattice = -1;
}

void fieldSearch(videoEncoder* enc, const mePicture& p, const me_reference* ref, int dir, const uint8_t* cur, int x,
                 int y, int wx, int wy, int px, int py, const mb_info* mb, fieldSearchResult* o)
{
    const meState& me = enc->me;
    const int ls = enc->lumaPitch, H = enc->codedHeight;
    const int Lx = p.limit[dir][0], Ly = p.limit[dir][1];
    const int x0 = std::max(0, x - Lx), x1 = std::min(x + Lx, ls - 16);
    const int y0 = std::max(0, y - Ly), y1 = std::min(y + Ly, H - 16);
    const int fy0 = y0 >> 1, fy1 = y1 >> 1;
    const int s1 = p.scale[dir == 0 ? 4 : 6], s2 = p.scale[dir == 0 ? 5 : 7];
    const int sum0 = mb->sums[0], sum1 = mb->sums[1];
    // The field searches share the reference, line step and bounds.
    BlockSearchArgs a{ref, cur, 0, 2 * ls, 8, sum0, 0, 0, 0, 0, x0, x1, fy0, fy1};
    auto search = [&](int fo, const uint8_t* block, int sum, int sx, int sy, int swx, int swy, int* ox, int* oy) {
        a.fieldOffset = fo;
        a.cur = block;
        a.blockSum = sum;
        a.sx = sx;
        a.sy = sy;
        a.wx = swx;
        a.wy = swy;
        return me.blockSearch(enc, a, ox, oy);
    };
    // A: first field from the reference's first field.
    int ax, ay;
    const int cA = search(0, cur, sum0, px, py >> 1, wx, wy >> 1, &ax, &ay);
    // B: first field from the second field.
    int vx, src, bwx, bwy;
    if (std::abs(ax - 2 * x) + std::abs(ay - y) < (wx + wy) / 2 ||
        std::abs(ax - 2 * px) + std::abs(ay - py) < (wx + wy) / 4) {
        vx = ax - 2 * x, src = ay, bwx = (wx + 1) / 2, bwy = (wy + 3) / 4;
    } else {
        vx = 2 * px - 2 * x, src = py, bwx = wx, bwy = (wy + 1) / 2;
    }
    int sbx = std::clamp(x + ((vx * s1) >> 9), x0, x1);
    int sby = std::clamp(y + (((src - y) * s1 - 128) >> 8), y0, y1);
    int bx, by;
    const int cB = search(ls, cur, sum0, sbx, sby >> 1, bwx, bwy, &bx, &by);
    // C: second field from the second field.
    int cwx, cwy, scx, scy;
    if (std::abs((ax >> 1) - px) + std::abs(ay - py) > (wx + wy) / 2) {
        scx = (ax + 2 + 2 * px) >> 2, scy = (py + 1 + ay) >> 2, cwx = wx, cwy = (wy + 1) / 2;
    } else {
        scx = ax >> 1, scy = ay >> 1, cwx = (wx + 1) / 2, cwy = (wy + 3) / 4;
    }
    int cx, cy;
    const int cC = search(ls, cur + ls, sum1, std::clamp(scx, x0, x1), std::clamp(scy, fy0, fy1), cwx, cwy, &cx, &cy);
    // D: second field from the first field.
    int dwx = cwx, dwy = cwy;
    if (std::abs(cx - 2 * x) + 2 * std::abs(cy - y) < cwx + cwy) {
        vx = (cx >> 1) - x, src = cy, dwx = (cwx + 1) / 2, dwy = (wy + 3) / 4;
    } else {
        vx = px - x, src = py;
    }
    const int sdx = std::clamp(x + ((vx * s2) >> 8), x0, x1);
    const int sdy = std::clamp(y + (((src - y) * s2 + 128) >> 8), y0, y1);
    int dx, dy;
    const int cD = search(0, cur + ls, sum1, sdx, sdy >> 1, dwx, dwy, &dx, &dy);
    // Frame re-search around the field results.
    int fsx = (cx + 3 + ax) >> 2, fsy = std::max((cy + 1 + ay) >> 1, y0);
    const int fwx = std::max(1, (std::abs(ax - cx) + 7) >> 3), fwy = std::max(1, (std::abs(ay - cy) + 3) >> 2);
    if ((fwx < 3 && fwy < 3) || mb->dctType != 1) {
        const BlockSearchArgs frame{ref, cur, 0, ls, 16, sum0 + sum1, std::clamp(fsx, x0, x1), std::clamp(fsy, y0, y1),
                                    fwx, fwy, x0, x1, y0, y1};
        o->frameCost = me.blockSearch(enc, frame, &o->frameX, &o->frameY);
    } else {
        o->frameX = 2 * x;
        o->frameY = 2 * y;
        o->frameCost = 65535;
    }
    // Field vectors as absolute positions: x half-pels, y in field half-lines.
    if (cB < cA) {
        o->firstX = bx, o->firstY = by, o->firstSelect = 1;
    } else {
        o->firstX = ax, o->firstY = ay, o->firstSelect = 0;
    }
    if (cC <= cD) {
        o->secondX = cx, o->secondY = cy, o->secondSelect = 1;
    } else {
        o->secondX = dx, o->secondY = dy, o->secondSelect = 0;
    }
    o->fieldCost = std::min(cA, cB) + std::min(cC, cD);
    (void)H;
}

} // namespace videnc
