// Motion search methods: the integer block searches S1-S8 (square spiral over a
// lattice with a block-mean prefilter), the half-pel refinement, the field search
// and the installation of a method.
#include "motion.h"
#include "videnc_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The table's iterations of one search: the same positions, prefilter, limits and stops
// as the walk run by run, with the plane and map addressed from the start.
struct TableWalk {
    const SpiralTable& table;
    const int32_t* offsets; // the table's positions at the line step, or null
    int lox, loy;
    unsigned spanX, spanY;
    const uint8_t* plane; // at the start
    const uint8_t* map;   // at the start, or null
    intptr_t pitch, lineStep;
    int last, stallLimit, G, c, r, floor, T, best, bestCost, bx, by, stall;
    bool moved = false;
    sadBlockDesc desc{};

    template <int Rows, bool Filtered>
    int runListed(SadListFn list);

    // Returns the iteration it stopped in, or last + 1 when it ran through. With a list
    // kernel an iteration's positions are chosen first (the prefilter does not depend on
    // the SADs) and their exact SADs taken in one call: an exact value wins where the
    // limited one would, as a stopped SAD is never below its limit.
    template <int Rows, bool Filtered>
    int run(SadLimitFn sad, SadListFn list)
    {
        if (list) return runListed<Rows, Filtered>(list);
        const int8_t *tdx = table.dx.data(), *tdy = table.dy.data();
        // Iterations up to `inner` stay inside the window (offsets of iteration it reach +-it).
        const int inner = std::min({-lox, -loy, int(spanX) + lox, int(spanY) + loy});
        int it = 1;
        // The map distances of an iteration's positions, read before any of its SADs so
        // the loads overlap; -1 outside the window.
        int16_t dist[8 * kTableIterations];
        for (; it <= last; ++it) {
            bool improved = false;
            const bool whole = it <= inner;
            const int b = table.end[it - 1], e = table.end[it];
            if (Filtered)
                for (int i = b; i < e; ++i) {
                    const int ox = tdx[i], oy = tdy[i];
                    const uint8_t* m = map + oy * lineStep + ox;
                    const bool in = whole || (unsigned(ox - lox) <= spanX && unsigned(oy - loy) <= spanY);
                    dist[i - b] = in ? int16_t(std::abs((Rows == 16 ? m[0] + m[pitch] : m[0]) - r)) : int16_t(-1);
                }
            for (int i = b; i < e; ++i) {
                const int ox = tdx[i], oy = tdy[i];
                const intptr_t o = oy * lineStep + ox;
                if (Filtered) {
                    const int d = dist[i - b];
                    if (d < 0 || d >= T) continue;
                    T = std::max(floor, d);
                } else if (!whole && (unsigned(ox - lox) > spanX || unsigned(oy - loy) > spanY)) {
                    continue;
                }
                desc.limit = best;
                const int v = sad(plane + o, &desc);
                if (v < best) {
                    best = bestCost = v;
                    bx = ox;
                    by = oy;
                    moved = improved = true;
                }
            }
            stall = improved ? 0 : stall + 1;
            if (stall > stallLimit || best < G) break;
            best -= c;
        }
        return it;
    }
};

template <int Rows, bool Filtered>
int TableWalk::runListed(SadListFn list)
{
    const int8_t *tdx = table.dx.data(), *tdy = table.dy.data();
    const int inner = std::min({-lox, -loy, int(spanX) + lox, int(spanY) + loy});
    const uint8_t* refs[8 * kTableIterations + 1];
    int16_t at[8 * kTableIterations + 1];
    int v[8 * kTableIterations];
    // Locals, so that the threshold's chain stays in registers; the choice of positions is
    // free of branches (a position's pass is as random as the picture).
    int thr = T, cur = best, curCost = bestCost, mx = 0, my = 0, st = stall;
    bool any = false;
    int it = 1;
    for (; it <= last; ++it) {
        const bool whole = it <= inner;
        const int b = table.end[it - 1], e = table.end[it];
        int n = 0;
        if (Filtered && whole && offsets) {
            // Inside the window: the offsets from the table, a read and a test a position.
            const int32_t* o = offsets + table.base;
            for (int i = b; i < e; ++i) {
                const uint8_t* m = map + o[i];
                const int d = std::abs((Rows == 16 ? m[0] + m[pitch] : m[0]) - r);
                if (d >= thr) continue;
                thr = std::max(floor, d);
                refs[n] = plane + o[i];
                at[n++] = int16_t(i);
            }
        } else
        for (int i = b; i < e; ++i) {
            const int ox = tdx[i], oy = tdy[i];
            const bool in = whole || ((unsigned(ox - lox) <= spanX) & (unsigned(oy - loy) <= spanY));
            // Outside the window the start stands in, so no read leaves the plane.
            const intptr_t o = in ? oy * lineStep + ox : 0;
            bool pass = in;
            if (Filtered) {
                const uint8_t* m = map + o;
                const int d = std::abs((Rows == 16 ? m[0] + m[pitch] : m[0]) - r);
                pass = pass & (d < thr);
                const int next = std::max(floor, d);
                thr = pass ? next : thr;
            }
            refs[n] = plane + o;
            at[n] = int16_t(i);
            n += pass;
        }
        if (n) list(refs, n, desc.block, lineStep, Rows, v);
        bool improved = false;
        for (int j = 0; j < n; ++j)
            if (v[j] < cur) {
                cur = curCost = v[j];
                mx = tdx[at[j]];
                my = tdy[at[j]];
                improved = true;
            }
        any |= improved;
        st = improved ? 0 : st + 1;
        if (st > stallLimit || cur < G) break;
        cur -= c;
    }
    T = thr;
    best = cur;
    bestCost = curCost;
    stall = st;
    if (any) {
        bx = mx;
        by = my;
        moved = true;
    }
    return it;
}

// The flatness measures of the current blocks of a macroblock, while a scope is open.
// Keyed by the block's first pixel, line step and mean (the rows follow from the step in
// every caller, and are kept beside).
struct BlockMeasures {
    bool open = false;
    int n = 0;
    struct Entry {
        const uint8_t* cur;
        int step, rows, mean, largest, sum;
    } e[4];
};
thread_local BlockMeasures measures;

inline void absDeviationOnce(const meState& me, const uint8_t* cur, int step, int rows, int mean, int* largest,
                             int* sum)
{
    BlockMeasures& m = measures;
    if (m.open) {
        for (int i = 0; i < m.n; ++i) {
            const BlockMeasures::Entry& e = m.e[i];
            if (e.cur == cur && e.step == step && e.rows == rows && e.mean == mean) {
                *largest = e.largest;
                *sum = e.sum;
                return;
            }
        }
        me.k.kAbsDeviation16(cur, step, rows, mean, largest, sum);
        m.e[m.n < 4 ? m.n++ : 3] = {cur, step, rows, mean, *largest, *sum};
        return;
    }
    me.k.kAbsDeviation16(cur, step, rows, mean, largest, sum);
}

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

// One form's search for blocks of Rows rows, its constants known at compile time.
template <int Form, int Rows>
int searchRows(videoEncoder* enc, const me_reference* ref, int fieldOffset, const uint8_t* cur, int lineStep,
               int blockSum, int sx, int sy, int wx, int wy, int xmin, int xmax, int ymin, int ymax, int* outX,
               int* outY)
{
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
    int sumDev = 0;
    if (f.prefilter) {
        const int mean = rows == 16 ? (blockSum + 127) >> 8 : (blockSum + 63) >> 7;
        int largest = 0;
        absDeviationOnce(me, cur, lineStep, rows, mean, &largest, &sumDev);
        if (largest < t) {
            *outX = 2 * sx;
            *outY = 2 * sy;
            return s.sadAt(spiralPlane, sx, sy, 0xFFFF);
        }
        s.prefilter = ref->map != nullptr;
        s.map = ref->map;
        s.r = (blockSum + 63) >> 7;
        s.T = rows == 16 ? 511 : 255;
        const int a = (sumDev + 63) >> 7;
        const int base = f.baseKind == 0 ? (3 * a + 7) >> 3 : (3 * a + 3) >> 2;
        s.floor = rows == 16 ? base + 1 : (base + 2) >> 1;
    }
    int bx = sx, by = sy;
    int bestCost = s.sadAt(spiralPlane, sx, sy, 0xFFFF); // recorded cost of the best position
    int best = bestCost;                                 // the stored best, lowered per iteration
    const int stallLimit = f.stallKind == 0   ? ((R + 7) >> 3) + 4
                           : f.stallKind == 1 ? ((3 * R + 7) >> 3) + 2
                                              : ((3 * R + 7) >> 3) + 1;
    const int G = t * rows * 16 + f.c;
    int stall = 0;
    int px = sx, py = sy;
    static const int kDir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    static const int kPeriod[4] = {8, 4, 2, 1};
    const int period = kPeriod[f.lattice];
    // The first iterations from the table; the window as offsets from the start.
    const SpiralTable& table = spiralTable<f.lattice>(sx, sy);
    const int lox = s.x0 - sx, loy = s.y0 - sy;
    const unsigned spanX = unsigned(s.x1 - s.x0), spanY = unsigned(s.y1 - s.y0);
    const int32_t* offsets = me.spiralLattice != f.lattice   ? nullptr
                             : lineStep == enc->lumaPitch     ? me.spiralOffsets[0]
                             : lineStep == 2 * enc->lumaPitch ? me.spiralOffsets[1]
                                                              : nullptr;
    TableWalk w{table, offsets, lox, loy, spanX, spanY, spiralPlane + fieldOffset + intptr_t(sy) * lineStep + sx,
                s.map ? s.map + fieldOffset + intptr_t(sy) * lineStep + sx : nullptr, enc->lumaPitch, lineStep,
                std::min(R + 1, kTableIterations), stallLimit, G, f.c, s.r, s.floor, s.T, best, bestCost, 0, 0, stall};
    w.desc = sadBlockDesc{cur, lineStep, rows, 0xFFFF};
    const bool filtered = s.prefilter;
    const SadListFn list = me.k.kSadList;
    const SadLimitFn sad = rows == 16 ? me.k.kSadLimit16 : me.k.kSadLimit8;
    const int it = filtered ? w.run<Rows, true>(sad, list) : w.run<Rows, false>(sad, list);
    s.T = w.T;
    best = w.best;
    bestCost = w.bestCost;
    stall = w.stall;
    if (w.moved) {
        bx = sx + w.bx;
        by = sy + w.by;
    }
    // Beyond the table, run by run; after it iterations the walk stands at the start minus (it, it).
    px = sx - (it - 1);
    py = sy - (it - 1);
    for (int k = it > std::min(R + 1, kTableIterations) ? it : R + 2; k <= R + 1; ++k) {
        const int it = k;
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
                const int v = s.sadAt(spiralPlane, x, y, best);
                if (v < best) {
                    best = bestCost = v;
                    bx = x;
                    by = y;
                    improved = true;
                }
            }
            px += dx * len;
            py += dy * len;
        }
        stall = improved ? 0 : stall + 1;
        if (stall > stallLimit || best < G) break;
        best -= f.c;
    }
    // Final steps on the reconstruction. Where a step's positions lie in the window, one
    // pass gives them all exactly; a step takes the same winners from those values as from
    // the limited SADs one by one (a stopped SAD is never below its limit).
    auto ninePass = [&](int x, int y, int d, int out[9], SadNineFn pass) {
        if (!pass || x - d < s.x0 || x + d > s.x1 || y - d < s.y0 || y + d > s.y1) return false;
        pass(ref->rec + fieldOffset + intptr_t(y) * lineStep + x, lineStep, d, cur, lineStep, rows, out);
        return true;
    };
    // The first step takes the centre and the axis positions only.
    int first[9];
    const int firstStep = f.finalKind >= 2 && f.finalKind <= 4 ? 2 : f.finalKind == 5 || f.finalKind == 6 ? 1 : 0;
    // Every position of the steps lies in the window (3 pels around the best at most): the
    // same steps without its tests below.
    const bool fast = f.finalKind >= 2 && f.finalKind <= 6 && me.k.kSadCross && me.k.kSadList && bx - 3 >= s.x0 &&
                      bx + 3 <= s.x1 && by - 3 >= s.y0 && by + 3 <= s.y1;
    // The map measures of its four positions, read before the pass so that their loads
    // overlap it (order: left, right, up, down).
    int firstMap[4] = {};
    const bool mapFirst = firstStep && s.prefilter;
    if (mapFirst && fast) {
        const uint8_t* m = s.map + fieldOffset + intptr_t(by) * lineStep + bx;
        const intptr_t d = firstStep, up = d * lineStep, pair = rows == 16 ? enc->lumaPitch : 0;
        firstMap[0] = rows == 16 ? m[-d] + m[pair - d] : m[-d];
        firstMap[1] = rows == 16 ? m[d] + m[pair + d] : m[d];
        firstMap[2] = rows == 16 ? m[-up] + m[pair - up] : m[-up];
        firstMap[3] = rows == 16 ? m[up] + m[pair + up] : m[up];
    } else if (mapFirst) {
        const int pos[4][2] = {{bx - firstStep, by}, {bx + firstStep, by}, {bx, by - firstStep}, {bx, by + firstStep}};
        for (int i = 0; i < 4; ++i)
            if (s.inside(pos[i][0], pos[i][1])) firstMap[i] = s.mapAt(pos[i][0], pos[i][1]);
    }
    bool haveFirst = false;
    if (fast) {
        me.k.kSadCross(ref->rec + fieldOffset + intptr_t(by) * lineStep + bx, lineStep, firstStep, cur, lineStep, rows,
                       first);
        haveFirst = true;
    } else if (firstStep) {
        haveFirst = ninePass(bx, by, firstStep, first, me.k.kSadNine ? me.k.kSadCross : nullptr);
    }
    int cost = bestCost;
    if (f.finalKind == 3 || f.finalKind == 4 || f.finalKind >= 6)
        cost = haveFirst ? first[4] : s.sadAt(ref->rec, bx, by, 0xFFFF);
    if (fast) {
        // Every position of the steps lies in the window: the same steps without its tests.
        int nx = bx, ny = by;
        auto axis = [&](int k, int x, int y, int i) {
            if (s.prefilter && !s.passesWith(firstMap[i])) return;
            if (first[k] < cost) {
                cost = first[k];
                nx = x;
                ny = y;
            }
        };
        axis(3, bx - firstStep, by, 0);
        axis(5, bx + firstStep, by, 1);
        axis(1, bx, by - firstStep, 2);
        axis(7, bx, by + firstStep, 3);
        const bool movedX = nx != bx, movedY = ny != by;
        bx = nx;
        by = ny;
        if (f.finalKind <= 4) {
            const intptr_t ls = lineStep;
            const uint8_t* p = ref->rec + fieldOffset + intptr_t(by) * ls + bx;
            int v[8];
            if (f.finalKind == 4 || (!movedX && !movedY)) {
                // The square around the best in raster order, strictly smaller wins.
                const uint8_t* refs[8] = {p - ls - 1, p - ls, p - ls + 1, p - 1, p + 1, p + ls - 1, p + ls, p + ls + 1};
                me.k.kSadList(refs, 8, cur, ls, rows, v);
                int w = 4;
                for (int i = 0; i < 8; ++i)
                    if (v[i] < cost) {
                        cost = v[i];
                        w = i < 4 ? i : i + 1;
                    }
                bx += w % 3 - 1;
                by += w / 3 - 1;
            } else {
                // The two neighbours along the step's move, before and after.
                const intptr_t step = movedX ? 1 : ls;
                const uint8_t* refs[2] = {p - step, p + step};
                me.k.kSadList(refs, 2, cur, ls, rows, v);
                int w = 0;
                if (v[0] < cost) {
                    cost = v[0];
                    w = -1;
                }
                if (v[1] < cost) {
                    cost = v[1];
                    w = 1;
                }
                (movedX ? bx : by) += w;
            }
        }
        *outX = 2 * bx;
        *outY = 2 * by;
        return cost;
    }
    // M: the position's map measure when already read (only with the prefilter on).
    auto tryAt = [&](int x, int y, bool filtered, int& nx, int& ny, const int* exact, const int* M = nullptr) {
        if (!s.inside(x, y) || (filtered && !(M ? s.passesWith(*M) : s.passes(x, y)))) return;
        const int v = exact ? *exact : s.sadAt(ref->rec, x, y, cost);
        if (v < cost) {
            cost = v;
            nx = x;
            ny = y;
        }
    };
    // A step's positions in order; those inside the window (and past the prefilter when
    // filtered) measured exactly in one list call where the kernel exists.
    auto tryAll = [&](const int (*pos)[2], int n, bool filtered, int& nx, int& ny) {
        if (!me.k.kSadList) {
            for (int i = 0; i < n; ++i) tryAt(pos[i][0], pos[i][1], filtered, nx, ny, nullptr);
            return;
        }
        const uint8_t* refs[9];
        int at[9], v[9], m = 0;
        for (int i = 0; i < n; ++i) {
            const int x = pos[i][0], y = pos[i][1];
            if (!s.inside(x, y) || (filtered && !s.passes(x, y))) continue;
            refs[m] = ref->rec + fieldOffset + intptr_t(y) * lineStep + x;
            at[m++] = i;
        }
        me.k.kSadList(refs, m, cur, lineStep, rows, v);
        for (int j = 0; j < m; ++j)
            if (v[j] < cost) {
                cost = v[j];
                nx = pos[at[j]][0];
                ny = pos[at[j]][1];
            }
    };
    auto axisStep = [&](int d, bool filtered) {
        int nx = bx, ny = by;
        const int ox = bx, oy = by;
        const int* e = haveFirst && d == firstStep ? first : nullptr;
        const int* M = mapFirst && d == firstStep ? firstMap : nullptr;
        if (e) {
            tryAt(ox - d, oy, filtered, nx, ny, e + 3, M);
            tryAt(ox + d, oy, filtered, nx, ny, e + 5, M ? M + 1 : nullptr);
            tryAt(ox, oy - d, filtered, nx, ny, e + 1, M ? M + 2 : nullptr);
            tryAt(ox, oy + d, filtered, nx, ny, e + 7, M ? M + 3 : nullptr);
        } else {
            const int pos[4][2] = {{ox - d, oy}, {ox + d, oy}, {ox, oy - d}, {ox, oy + d}};
            tryAll(pos, 4, filtered, nx, ny);
        }
        bx = nx;
        by = ny;
        return std::pair<int, int>{nx - ox, ny - oy};
    };
    auto region = [&](int xa, int xb, int ya, int yb) {
        int nx = bx, ny = by;
        int around[9];
        bool have = false;
        if (xa < xb && ya < yb) {
            if (me.k.kSadList && bx - 1 >= s.x0 && bx + 1 <= s.x1 && by - 1 >= s.y0 && by + 1 <= s.y1) {
                // The eight around the best (its own cost is known) in one list call.
                const uint8_t* refs[8];
                const uint8_t* p = ref->rec + fieldOffset + intptr_t(by) * lineStep + bx;
                for (int i = 0, j = 0; i < 9; ++i)
                    if (i != 4) refs[j++] = p + (i / 3 - 1) * intptr_t(lineStep) + i % 3 - 1;
                int v[8];
                me.k.kSadList(refs, 8, cur, lineStep, rows, v);
                for (int i = 0; i < 9; ++i) around[i] = i < 4 ? v[i] : i > 4 ? v[i - 1] : cost;
                have = true;
            } else {
                have = ninePass(bx, by, 1, around, me.k.kSadNine);
            }
        }
        if (have) {
            // The square around the best, all inside the window: raster order, strictly smaller wins.
            int w = 4;
            for (int i = 0; i < 9; ++i)
                if (i != 4 && around[i] < cost) {
                    cost = around[i];
                    w = i;
                }
            nx = bx + w % 3 - 1;
            ny = by + w / 3 - 1;
        } else {
            int pos[9][2], n = 0;
            for (int y = ya; y <= yb; ++y)
                for (int x = xa; x <= xb; ++x)
                    if (x != bx || y != by) {
                        pos[n][0] = x;
                        pos[n++][1] = y;
                    }
            tryAll(pos, n, false, nx, ny);
        }
        bx = nx;
        by = ny;
    };
    auto smallRegion = [&](std::pair<int, int> moved) {
        const int nx = bx, ny = by;
        if (moved.first)
            region(nx - 1, nx + 1, ny, ny);
        else if (moved.second)
            region(nx, nx, ny - 1, ny + 1);
        else
            region(nx - 1, nx + 1, ny - 1, ny + 1);
    };
    switch (f.finalKind) {
        case 1: {
            int nx = bx, ny = by;
            const int ox = bx, oy = by;
            const int pos[4][2] = {{ox - 2, oy - 2}, {ox - 2, oy + 2}, {ox + 2, oy - 2}, {ox + 2, oy + 2}};
            tryAll(pos, 4, false, nx, ny);
            bx = nx;
            by = ny;
            smallRegion(axisStep(2, false));
            break;
        }
        case 2:
        case 3:
            smallRegion(axisStep(2, true));
            break;
        case 4:
            axisStep(2, true);
            region(bx - 1, bx + 1, by - 1, by + 1);
            break;
        case 5:
        case 6:
            axisStep(1, true);
            break;
        default:
            break;
    }
    *outX = 2 * bx;
    *outY = 2 * by;
    return cost;
}

template <int Form>
int searchForm(videoEncoder* enc, const me_reference* ref, int fieldOffset, const uint8_t* cur, int lineStep, int rows,
               int blockSum, int sx, int sy, int wx, int wy, int xmin, int xmax, int ymin, int ymax, int* outX,
               int* outY)
{
    return rows == 8 ? searchRows<Form, 8>(enc, ref, fieldOffset, cur, lineStep, blockSum, sx, sy, wx, wy, xmin, xmax,
                                           ymin, ymax, outX, outY)
                     : searchRows<Form, 16>(enc, ref, fieldOffset, cur, lineStep, blockSum, sx, sy, wx, wy, xmin,
                                            xmax, ymin, ymax, outX, outY);
}

// The half-pel refinement around one form.
template <int Form>
int refineForm(videoEncoder* enc, const me_reference* ref, int fieldOffset, const uint8_t* cur, int lineStep, int rows,
               int blockSum, int sx, int sy, int wx, int wy, int xmin, int xmax, int ymin, int ymax, int* outX,
               int* outY)
{
    const meState& me = enc->me;
    int x, y;
    searchForm<Form>(enc, ref, fieldOffset, cur, lineStep, rows, blockSum, sx, sy, wx, wy, xmin, xmax, ymin, ymax, &x,
                     &y);
    const bool left = x > 2 * xmin, right = x<2 * xmax, up = y> 2 * ymin, down = y < 2 * ymax;
    const uint8_t* base = ref->rec + fieldOffset;
    if (left && right && up && down) {
        const int ix = x >> 1, iy = y >> 1;
        int o[9];
        me.k.kHalfPelNine(base + iy * lineStep + ix, lineStep, cur, lineStep, rows, o);
        // The tournament on indices (dy + 1) * 3 + dx + 1 of o; ties keep the first.
        auto pick = [&o](int a, int b) { return o[a] <= o[b] ? a : b; };
        const int centre = pick(4, pick(pick(3, 5), pick(1, 7)));
        const int diag = pick(pick(0, 2), pick(6, 8));
        const int w = pick(centre, diag);
        *outX = x + w % 3 - 1;
        *outY = y + w / 3 - 1;
        return o[w];
    }
    int best = 65535, bxh = x, byh = y;
    sadBlockDesc d{cur, lineStep, rows, 0};
    // Where the nine positions' reads stay inside the plane, one pass gives the available
    // ones exactly (each reads only what its own SAD would) and the rest are not looked at.
    const int ix = x >> 1, iy = y >> 1;
    const intptr_t first = fieldOffset + intptr_t(iy - 1) * lineStep + ix - 1;
    const intptr_t last = fieldOffset + intptr_t(iy + rows) * lineStep + ix + 16;
    int o[9];
    const bool nine = first >= 0 && last < intptr_t(enc->lumaPitch) * enc->codedHeight;
    if (nine) me.k.kHalfPelNine(base + iy * lineStep + ix, lineStep, cur, lineStep, rows, o);
    for (int yy = y - (up ? 1 : 0); yy <= y + (down ? 1 : 0); ++yy)
        for (int xx = x - (left ? 1 : 0); xx <= x + (right ? 1 : 0); ++xx) {
            d.limit = best;
            const int v = nine ? o[(yy - y + 1) * 3 + xx - x + 1]
                               : me.k.kSadHalfPel(base + (yy >> 1) * lineStep + (xx >> 1), xx & 1, yy & 1, &d);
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

constexpr BlockSearchFn kFormSearch[9] = {nullptr,        searchForm<1>, searchForm<2>, searchForm<3>, searchForm<4>,
                                          searchForm<5>, searchForm<6>, searchForm<7>, searchForm<8>};
constexpr BlockSearchFn kFormRefine[9] = {nullptr,        refineForm<1>, refineForm<2>, refineForm<3>, refineForm<4>,
                                          refineForm<5>, refineForm<6>, refineForm<7>, refineForm<8>};

} // namespace

int blockSearchForm(int form, videoEncoder* enc, const me_reference* ref, int fieldOffset, const uint8_t* cur,
                    int lineStep, int rows, int blockSum, int sx, int sy, int wx, int wy, int xmin, int xmax, int ymin,
                    int ymax, int* outX, int* outY)
{
    return kFormSearch[std::clamp(form, 1, 8)](enc, ref, fieldOffset, cur, lineStep, rows, blockSum, sx, sy, wx, wy,
                                               xmin, xmax, ymin, ymax, outX, outY);
}

namespace {

void noMaps(videoEncoder*, uint8_t*, const uint8_t*) {}

} // namespace

BlockMeasureScope::BlockMeasureScope()
{
    measures.open = true;
    measures.n = 0;
}

BlockMeasureScope::~BlockMeasureScope() { measures.open = false; }

void buildBlockSumMaps(videoEncoder* enc, uint8_t* map, const uint8_t* src)
{
    const int ls = enc->lumaPitch, h = enc->codedHeight;
    std::vector<uint16_t> scratch(size_t(ls) * 10 + 16);
    enc->me.k.kBlockSumMap(enc, map, src, 2 * ls, ls, h / 2, scratch.data());
    enc->me.k.kBlockSumMap(enc, map + ls, src + ls, 2 * ls, ls, h / 2, scratch.data());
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

void fieldSearch(videoEncoder* enc, const me_reference* ref, int dir, const uint8_t* cur, int x, int y, int wx, int wy,
                 int px, int py, const mb_info* mb, fieldSearchResult* o)
{
    const meState& me = enc->me;
    const int ls = enc->lumaPitch, H = enc->codedHeight;
    const int Lx = me.limit[dir][0], Ly = me.limit[dir][1];
    const int x0 = std::max(0, x - Lx), x1 = std::min(x + Lx, ls - 16);
    const int y0 = std::max(0, y - Ly), y1 = std::min(y + Ly, H - 16);
    const int fy0 = y0 >> 1, fy1 = y1 >> 1;
    const int s1 = me.scale[dir == 0 ? 4 : 6], s2 = me.scale[dir == 0 ? 5 : 7];
    const int sum0 = mb->sums[0], sum1 = mb->sums[1];
    auto search = [&](int fo, const uint8_t* block, int sum, int sx, int sy, int swx, int swy, int* ox, int* oy) {
        return me.blockSearch(enc, ref, fo, block, 2 * ls, 8, sum, sx, sy, swx, swy, x0, x1, fy0, fy1, ox, oy);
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
        o->frameCost = me.blockSearch(enc, ref, 0, cur, ls, 16, sum0 + sum1, std::clamp(fsx, x0, x1),
                                      std::clamp(fsy, y0, y1), fwx, fwy, x0, x1, y0, y1, &o->frameX, &o->frameY);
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
