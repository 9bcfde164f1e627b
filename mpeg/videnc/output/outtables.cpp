// The output tables, built at compile time from their rules.
#include "output/outtables.h"

namespace {

// Builds the RGB conversion tables during compilation, so they need no run-time initialisation.
// Each make function fills 256 entries from a slope per lane, and lanes it does not set stay zero;
// fourLanes repeats six constants across four lanes. truncOf drops the fraction while floorOf goes
// down, so -0.07 gives 0 and -1.
constexpr int truncOf(double x) { return int(x); }
constexpr int floorOf(double x)
{
    const int i = int(x);
    return x < double(i) ? i - 1 : i;
}

constexpr rgb16Table makeY()
{
    rgb16Table t{};
    for (int y = 0; y < 256; ++y) {
        const double a = 74.5208 * (y - 16) - 0.07;
        // With the 1 that makeU adds to blue and makeV to red, 31 becomes 32, half of the 64 units
        // in a level, so the later shift by 6 rounds to nearest.
        const int red = 31 + truncOf(a), green = 31 + floorOf(a);
        const bool up = y == 91 || y == 139 || y == 187 || y == 210 || y == 235;
        t.e[y][0] = int16_t(red + (up ? 1 : 0));
        t.e[y][1] = int16_t(green);
        t.e[y][2] = int16_t(red);
    }
    return t;
}

constexpr rgb16Table makeU()
{
    rgb16Table t{};
    for (int u = 0; u < 256; ++u) {
        t.e[u][0] = int16_t(1 + truncOf(129.1115 * (u - 128)));
        t.e[u][1] = int16_t(floorOf(-25.0724 * (u - 128)));
    }
    return t;
}

constexpr rgb16Table makeV()
{
    rgb16Table t{};
    for (int v = 0; v < 256; ++v) {
        t.e[v][1] = int16_t(floorOf(-52.0299 * (v - 128)));
        t.e[v][2] = int16_t(1 + truncOf(102.1516 * (v - 128)));
    }
    return t;
}

constexpr rgbOutCoeffs fourLanes(int a, int b, int c, int d, int e, int f)
{
    const int v[6] = {a, b, c, d, e, f};
    rgbOutCoeffs t{};
    for (int i = 0; i < 6; ++i)
        for (int l = 0; l < 4; ++l) t.c[i][l] = int16_t(v[i]);
    return t;
}

} // namespace

constinit const rgb16Table rgb16YTable = makeY();
constinit const rgb16Table rgb16UTable = makeU();
constinit const rgb16Table rgb16VTable = makeV();
constinit const rgb16Bias rgb16Dither555 = {{127, 127, 127, 0}};
constinit const rgb16Bias rgb16Dither565 = {{127, 63, 127, 0}};
constinit const rgbOutCoeffs bgrCoeffTable = fourLanes(16, 19079, 26150, -26639, 16525, 12836);
constinit const rgbOutCoeffs r32cCoeffTable = fourLanes(16, 9252, 22458, -22878, 14192, 11025);
