// Fractal: A dissolves into B along the contour lines of a fractal landscape.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "instances.h"
#include "xorand.h"
#include "transition.h"

// The terrain library: heights are 32-bit, grids n x n row after row.
XO_EXPORT void twglGenerateTerrainDS(int32_t* g, int32_t n, int32_t passes, int32_t rough, int32_t spec,
                                     const int32_t* rnd);
XO_EXPORT void twglLerpColor(int32_t& c, int32_t c2, int32_t w);
XO_EXPORT int32_t twglGenerateTerrain(int32_t* g, int32_t n, int32_t passes, int32_t spread, int32_t rough);
XO_EXPORT void twglSubdivideTerrain(int32_t* g, int32_t n, int32_t half, int32_t step, int32_t rough);
XO_EXPORT int32_t twglGenerateTerrain2(int32_t* g, int32_t n, int32_t passes, int32_t spread, int32_t rough,
                                       const int32_t* rnd);
XO_EXPORT void twglSubdivideTerrain2(int32_t* g, int32_t n, int32_t half, int32_t step, int32_t rough,
                                     const int32_t* rnd);

int FractalInit(t_XoHostInfo* h);
int FractalRenderVideoRT(t_XoHostInfo* h);
void FractalDeleteUserData(t_XoHostInfo* h);

namespace {

using namespace tw;

Transition kFractal = {
    .menu = "Transitions/Dissolve/Fractal",
    .sign = "Fractal (Xo plug-in SDK effect)",
    .description = "Fractal landscape.",
    .init = FractalInit,
    .render = FractalRenderVideoRT,
    .deleteUserData = FractalDeleteUserData,
    .fields = {floatA("Roughness", "Roughness", 1, 255, "Specifies the granularity of the whole fractal."),
               floatA("Spectrum", "Spectrum", 1, 1024,
                      "Defines the strength of the gradients at the fractal's borders."),
               floatA("Zero Line", "Zero Line", -255, 255,
                      "Specifies the visibility of the clips connected by the transition."),
               longField("Random Seed", "Variation (1..30000)", 1, 30000, "Defines different types of fractals.")},
    .steps = {setKey(0, 1.0, 100.0), setKey(1, 1.0, 1024.0), setKey(2, 0.0, -128.0), setKey(2, 1.0, 128.0),
              setInt(3, 2002)},
};

// 2^7 + 1, so the seven passes in drawFractal halve 128 down to 1 and reach each cell. The scaling
// there writes 129 out and has to follow any change.
constexpr int kGrid = 129;

// Diamond-square over an n x n grid with the draws of `draw` (a number in [0, RAND_MAX]).
template <typename Draw>
void terrainDS(int32_t* g, int n, int passes, int rough, int spec, const int32_t* rnd, Draw&& draw)
{
    if (!g || n < 2) return;
    const int m = n - 1;
    auto cell = [&](int row, int col) -> int32_t& { return g[size_t(row) * size_t(n) + size_t(col)]; };
    // Spreads a draw over -spec..spec: 0 gives -spec, 2147483647 gives spec. It runs just when rnd
    // is null; with a table, spec and draw have no effect.
    auto random = [&] { return int32_t((2.0 * draw() / 2147483647.0 - 1.0) * spec); };
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{0, m}, std::pair{m, m}, std::pair{m, 0}})
        cell(r, c) = rnd ? rnd[size_t(r) * size_t(n) + size_t(c)] : random();
    // f is the share of a displacement that counts in the current pass. With rough 128 it is about
    // 0.50, then 0.25, then 0.13; with 255 it stays 1 and fine detail is as strong as coarse.
    double f = rough / 255.0;
    auto displace = [&](int row, int col) {
        const double v = rnd ? double(rnd[size_t(row) * size_t(n) + size_t(col)]) : double(random());
        return int32_t(v * f);
    };
    for (int l = 0; l < passes; ++l) {
        const int step = 1 << (passes - l), half = step / 2;
        for (int i = 0; i < m; i += step)
            for (int j = 0; j < m; j += step) {
                if (j + step > m || i + step > m) continue;
                const int32_t d = displace(j + half, i + half);
                const int64_t sum =
                    int64_t(cell(j, i)) + cell(j, i + step) + cell(j + step, i) + cell(j + step, i + step);
                cell(j + half, i + half) = int32_t(sum / 4 + d);
            }
        if (half > 0)
            for (int i = 0; i <= m; i += half)
                for (int j = (i + half) % step; j <= m; j += step) {
                    const int32_t d = displace(j, i);
                    int64_t sum = 0;
                    int count = 0;
                    if (i - half >= 0) sum += cell(j, i - half), ++count;
                    if (j - half >= 0) sum += cell(j - half, i), ++count;
                    if (i + half <= m) sum += cell(j, i + half), ++count;
                    if (j + half <= m) sum += cell(j + half, i), ++count;
                    cell(j, i) = int32_t((count ? sum / count : 0) + d);
                }
        f = f * rough / 255.0;
    }
}

// Mixes each of the four bytes, w 0 giving c and 255 giving c2. w * 257 stretches 255 to 65535,
// and 32895 rounds so that both ends come out exact: bytes 100 and 200 at w 128 give 9876095 >> 16
// = 150.
int32_t lerp(int32_t c, int32_t c2, int32_t w)
{
    const int32_t q = w * 257;
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int32_t a = int32_t(uint32_t(c) >> s & 0xFF), b = int32_t(uint32_t(c2) >> s & 0xFF);
        out |= uint32_t(((a * 65536) + (b - a) * q + 32895) >> 16 & 0xFF) << s;
    }
    return int32_t(out);
}

// The instance's grid when this library made it for Fractal; another effect's word is not one.
const int32_t* gridOf(t_XoHostInfo* host)
{
    void* word = host->functions->myClipUserDataGet(host);
    return owns(word, Owner::Fractal) ? static_cast<const int32_t*>(word) : nullptr;
}

// Field slots: Roughness, Spectrum, Zero Line, Random Seed.
int drawFractal(Frame& f)
{
    const int rough = int(f.f[0]), spec = int(f.f[1]), zero = int(f.f[2]);
    const int32_t* grid = gridOf(f.host);
    std::unique_ptr<int32_t[]> terrain(new (std::nothrow) int32_t[kGrid * kGrid]());
    if (!terrain) {
        f.host->functions->TwErrorSet(f.host, "Memory allocation error");
        return 0;
    }
    // Without a grid the terrain is drawn from a generator of this call seeded with the seed.
    xo::Rand rnd{unsigned(f.v[3])};
    terrainDS(terrain.get(), kGrid, 7, rough, spec, grid, [&] { return rnd.next(); });
    for (int y = 0; y < f.H; ++y) {
        // Stretches the grid over the frame by integer scaling: for H 480, y 479 gives 61791 / 480
        // = 128, the last row.
        const int32_t* row = terrain.get() + size_t(unsigned(y) * 129u / unsigned(f.H)) * kGrid;
        const uint32_t *a = f.rowA(y), *b = f.rowB(y);
        uint32_t* o = f.row(y);
        for (int x = 0; x < f.W; ++x) {
            // Zero Line lifts the whole landscape by ten heights a unit, and the clamped sum is
            // the weight of B. Zero -20 and height 300 give 100, about 39% B; at -128 a cell needs
            // a height above 1280 to show any B.
            const int level = std::clamp(10 * zero + row[unsigned(x) * 129u / unsigned(f.W)], 0, 255);
            o[x] = uint32_t(lerp(int32_t(a[x]), int32_t(b[x]), level));
        }
    }
    return 1;
}

} // namespace

int FractalInit(t_XoHostInfo* h)
{
    tw::init(h, kFractal);
    XoHostFunctions* fn = h->functions;
    const int s = std::max(int(fn->myParamFloatGet(h, kFractal.ids[3 + 1], 0, h->position)), 1);
    // Read before the set replaces it. If the word is stale, new can return that same address,
    // which adopt then records; the old != grid test keeps the new grid from being freed.
    void* old = fn->myClipUserDataGet(h);
    auto* grid = new (std::nothrow) int32_t[kGrid * kGrid];
    // The clip keeps its former word; drawFractal can do without a grid.
    if (!grid) return 1;
    // Here the parameter sets the range of the heights: 2002 gives -1001..1000, 1 gives zeros
    // throughout.
    for (int k = 0; k < kGrid * kGrid; ++k) grid[k] = std::rand() % s - s / 2;
    adopt(grid, Owner::Fractal);
    if (!fn->myClipUserDataSet(h, grid)) {
        // Off the record before it is freed, because a later allocation may reuse the address and
        // would pass for a grid.
        release(grid);
        delete[] grid;
        return 1;
    }
    // The grid this instance held before; another effect's word is left alone.
    if (old != grid && owns(old, Owner::Fractal)) {
        release(old);
        delete[] static_cast<int32_t*>(old);
    }
    return 1;
}

int FractalRenderVideoRT(t_XoHostInfo* h) { return tw::render(h, kFractal, drawFractal); }

XO_EXPORT int XoDeclareFractal(t_XoHostInfo* h) { return tw::declare(h, kFractal); }

void FractalDeleteUserData(t_XoHostInfo* h)
{
    void* word = h->functions->myClipUserDataGet(h);
    if (!tw::owns(word, tw::Owner::Fractal)) return;
    tw::release(word);
    delete[] static_cast<int32_t*>(word);
}

void twglGenerateTerrainDS(int32_t* g, int32_t n, int32_t passes, int32_t rough, int32_t spec, const int32_t* rnd)
{
    terrainDS(g, n, passes, rough, spec, rnd, [] { return std::rand(); });
}

void twglLerpColor(int32_t& c, int32_t c2, int32_t w) { c = lerp(c, c2, w); }

namespace {

// One cell of an n x n grid set from two others plus an offset; places outside are skipped.
struct Grid {
    int32_t* g;
    int n;
    bool in(int r, int c) const { return r >= 0 && c >= 0 && r < n && c < n; }
    int32_t at(int r, int c) const { return in(r, c) ? g[size_t(r) * size_t(n) + size_t(c)] : 0; }
    void set(int r, int c, int32_t v)
    {
        if (in(r, c)) g[size_t(r) * size_t(n) + size_t(c)] = v;
    }
};

// Halves the edges of the right triangle (r, c - half), (r, c + half), (r + step, c - half) and,
// through b and k, of the same triangle turned by 180 degrees. The loops walk the upper left half
// of the grid and the turned triangles fill the rest. Halvings stay exact when n - 1 is a power of
// two.
template <typename Offset>
void subdivide(int32_t* g, int n, int half, int step, int rough, Offset&& offset)
{
    if (!g || step <= 0) return;
    Grid G{g, n};
    const int v = step + rough;
    auto mid = [&](int r, int c, int r1, int c1, int r2, int c2) {
        // Mean of the two ends, less half of v, plus the offset. With step 128 and rough 20, v is
        // 148 and a random offset of 0..147 shifts the mean by -74..73.
        G.set(r, c, ((G.at(r1, c1) + G.at(r2, c2)) >> 1) - (v >> 1) + offset(r, c, v));
    };
    for (int r = 0; r < n - 1; r += step)
        for (int c = half; c <= n - 1 - r; c += step) {
            const int b = n - 1 - r, k = n - 1 - c;
            mid(r, c, r, c - half, r, c + half);
            mid(b, k, b, k - half, b, k + half);
            mid(r + half, c - half, r, c - half, r + step, c - half);
            mid(b - half, k + half, b - step, k + half, b, k + half);
            mid(r + half, c, r, c + half, r + step, c - half);
            // On the middle diagonal both halves of the grid write the same points, so these are
            // set twice and the later value stands.
            mid(b - half, k, b, k - half, b - step, k + half);
        }
}

// Returns n - 1, the edge of the whole grid, as the first step. A spread of 100 gives corners in
// -50..49.
int32_t corners(int32_t* g, int32_t n, int32_t spread)
{
    Grid G{g, n};
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{0, n - 1}, std::pair{n - 1, n - 1}, std::pair{n - 1, 0}})
        G.set(r, c, spread > 0 ? std::rand() % spread - spread / 2 : 0);
    return n - 1;
}

} // namespace

void twglSubdivideTerrain(int32_t* g, int32_t n, int32_t half, int32_t step, int32_t rough)
{
    subdivide(g, n, half, step, rough, [](int, int, int v) { return v > 0 ? std::rand() % v : 0; });
}

void twglSubdivideTerrain2(int32_t* g, int32_t n, int32_t half, int32_t step, int32_t rough, const int32_t* rnd)
{
    subdivide(g, n, half, step, rough, [&](int r, int c, int v) {
        // Table values 0..n - 1 are stretched to 0..v, so with n 129 and v 148 the value 64 gives
        // 74 and leaves the mean unshifted. The product is 64-bit so that it can't overflow.
        return rnd && n > 1 ? int32_t(int64_t(v) * rnd[size_t(r) * size_t(n) + size_t(c)] / (n - 1)) : 0;
    });
}

int32_t twglGenerateTerrain(int32_t* g, int32_t n, int32_t passes, int32_t spread, int32_t rough)
{
    if (!g || n < 2) return n - 1;
    int step = corners(g, n, spread), half = step / 2;
    for (int k = 0; k < passes && step; ++k) {
        twglSubdivideTerrain(g, n, half, step, rough);
        step = half;
        half = step / 2;
    }
    // The step for a further pass, so a caller can go on with twglSubdivideTerrain: n 129 returns
    // 16 after 3 passes and 1 after 7.
    return step;
}

int32_t twglGenerateTerrain2(int32_t* g, int32_t n, int32_t passes, int32_t spread, int32_t rough, const int32_t* rnd)
{
    if (!g || n < 2) return n - 1;
    // The corners still come from std::rand; rnd sways just the midpoints.
    int step = corners(g, n, spread), half = step / 2;
    for (int k = 0; k < passes && step; ++k) {
        twglSubdivideTerrain2(g, n, half, step, rough, rnd);
        step = half;
        half = step / 2;
    }
    return step;
}
