// Traditional Fade, Dither Dissolve, Random Dissolve, Chaotic Dissolve, Mosaic and Brightness
// Plasma: the picture changes pixel by pixel.
#include <cstdlib>

#include "shared.h"
#include "transition.h"

// Holds six ways of replacing A by B pixel by pixel, each a function that writes one frame to
// f.out. The fade and the plasma work from pixel values, the dither and the mosaic from a fixed
// order of places, and the random dissolve from std::rand. The chaotic dissolve moves pixels, so
// it first fills the output with a background. Apart from the state of std::rand, these functions
// carry nothing from one frame to the next.
TW_FORWARD(FadeDissolve)
TW_FORWARD(DitherDissolve)
TW_FORWARD(RandomDissolve)
TW_FORWARD(ChaoticDissolve)
TW_FORWARD(Mosaic)
TW_FORWARD(BrightnessPlasma)

namespace {

using namespace tw;

Transition kFadeDissolve = {
    .menu = "Transitions/Dissolve/Traditional Fade",
    .sign = "Traditional Fade (Vm plug-in SDK effect)",
    .description = "Va fades over to Vb.",
    .init = FadeDissolveInit,
    .render = FadeDissolveRenderVideoRT,
    .fields = {alphaField("Progression", "Progression", "Allows to adjust the fade's progression.")},
    .steps = {setKey(0, 0.0, 0.0), setKey(0, 0.5, 0.5), setKey(0, 1.0, 1.0)},
};

Transition kDitherDissolve = {
    .menu = "Transitions/Dissolve/Dither Dissolve",
    .sign = "Dither Dissolve (Vm plug-in SDK effect)",
    .description = "Va dithers to Vb.",
    .init = DitherDissolveInit,
    .render = DitherDissolveRenderVideoRT,
};

Transition kRandomDissolve = {
    .menu = "Transitions/Dissolve/Random Dissolve",
    .sign = "Random Dissolve (Vm plug-in SDK effect)",
    .description = "Va dithers randomly to Vb.",
    .init = RandomDissolveInit,
    .render = RandomDissolveRenderVideoRT,
};

Transition kChaoticDissolve = {
    .menu = "Transitions/Dissolve/Chaotic Dissolve",
    .sign = "Chaotic Dissolve (Vm plug-in SDK effect)",
    .description = "Va blows up to chaotic pixels showing Vb.",
    .init = ChaoticDissolveInit,
    .render = ChaoticDissolveRenderVideoRT,
    .fields = {colourField("Color", "Background Color", "Defines the background color.")},
    .steps = {setColour(0, 155, 155, 155)},
};

Transition kMosaicT = {
    .menu = "Transitions/Dissolve/Mosaic",
    .sign = "Mosaic (Vm plug-in SDK effect)",
    .description = "Vb becomes visible like a mosaic.",
    .init = MosaicInit,
    .render = MosaicRenderVideoRT,
};

Transition kBrightnessPlasma = {
    .menu = "Transitions/Dissolve/Brightness Plasma",
    .sign = "Brightness Plasma (Vm plug-in SDK effect)",
    .description = "Va is cut by a brightness threshold to reveal Vb.",
    .init = BrightnessPlasmaInit,
    .render = BrightnessPlasmaRenderVideoRT,
    .fields = {boolField("DARK2LIGHT", "Dark to Light",
                         "Specifies whether the clips changing process proceeds from dark to light or vice versa."),
               boolField("VA_CUT", "Cut Va", "Choose here to depend on the brightness of Va or Vb.")},
    .steps = {setInt(0, 1), setInt(1, 1)},
};

// Entry e of the dither order names pixel (e mod 9, e / 9) of a 9 x 9 block.
constexpr int kDither[81] = {40, 37, 67, 43, 16, 64, 10, 70, 13, 39, 36, 66, 42, 15, 63, 9,  69, 12, 49, 46, 76,
                             52, 25, 73, 19, 79, 22, 41, 38, 68, 44, 17, 65, 11, 71, 14, 32, 29, 59, 35, 8,  56,
                             2,  62, 5,  48, 45, 75, 51, 24, 72, 18, 78, 21, 30, 27, 57, 33, 6,  54, 0,  60, 3,
                             50, 47, 77, 53, 26, 74, 20, 80, 23, 31, 28, 58, 34, 7,  55, 1,  61, 4};

// Each row is an order for the pixels of a 4 x 4 block. Entry e is column e & 3 of row e >> 2, so
// 11 is column 3 of row 2. drawRandom reads at most the first 8 entries.
constexpr int kRandomOrder[3][16] = {{4, 15, 1, 7, 14, 5, 3, 13, 11, 12, 2, 9, 0, 6, 8, 10},
                                     {11, 8, 15, 1, 9, 4, 13, 7, 2, 12, 5, 14, 3, 10, 6, 0},
                                     {6, 12, 11, 0, 14, 4, 3, 8, 1, 15, 2, 9, 7, 13, 10, 5}};

// The order in which the 10 x 10 tiles turn to B; entry 38 is column 8 of row 3. Each number from
// 0 to 99 has to occur once, as a tile left out would not be drawn.
constexpr int kMosaic[100] = {38, 58, 13, 15, 51, 27, 10, 19, 86, 49, 67, 84, 60, 25, 43, 89, 83, 37, 66, 78,
                              95, 54, 31, 45, 82, 5,  94, 53, 61, 96, 28, 88, 85, 6,  65, 3,  62, 34, 20, 44,
                              18, 22, 57, 79, 70, 59, 48, 29, 90, 16, 14, 81, 33, 36, 71, 75, 93, 39, 21, 2,
                              17, 74, 73, 56, 97, 91, 99, 26, 52, 80, 76, 87, 23, 98, 11, 46, 63, 41, 7,  42,
                              47, 92, 35, 64, 40, 50, 68, 9,  77, 69, 12, 55, 0,  30, 4,  32, 72, 1,  8,  24};

// Every byte: (a * w + b * (256 - w)) >> 8, two bytes a lane (no lane sum passes 16 bits).
int drawFade(Frame& f)
{
    // w is the weight of A and v that of B, so progress 0 and 1 give A and B exactly. At 0.25, w
    // is 192, and bytes 200 and 40 give (38400 + 2560) >> 8 = 160. Progress has to lie in 0..1, or
    // one of the weights wraps.
    const uint32_t w = 256u - uint32_t(int(f.f[0] * 256.0));
    const uint32_t v = 256u - w;
    const size_t n = size_t(f.W) * size_t(f.H);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = f.A[i], b = f.B[i];
        const uint32_t lo = (((a & 0x00FF00FFu) * w + (b & 0x00FF00FFu) * v) >> 8) & 0x00FF00FFu;
        const uint32_t hi = (((a >> 8) & 0x00FF00FFu) * w + ((b >> 8) & 0x00FF00FFu) * v) & 0xFF00FF00u;
        f.out[i] = lo | hi;
    }
    return 1;
}

int drawDither(Frame& f)
{
    const int n = std::min(int(f.p * 81.0) + 1, 81);
    // rank[cell] < n: the cell is among the first n entries.
    int rank[81];
    // Inverts kDither so that each pixel needs one comparison. kDither has to hold each number
    // from 0 to 80 once, or some rank stays unset.
    for (int k = 0; k < 81; ++k) rank[kDither[k]] = k;
    for (int y = 0; y < f.H; ++y) {
        const int* r = rank + (y % 9) * 9;
        const uint32_t *a = f.rowA(y), *b = f.rowB(y);
        uint32_t* o = f.row(y);
        for (int x = 0; x < f.W; ++x) o[x] = r[x % 9] < n ? b[x] : a[x];
    }
    return 1;
}

int drawRandom(Frame& f)
{
    int n = int(f.p * 16.0);
    const uint32_t* scatter = f.B;
    // Past the middle the roles change, and ever fewer pixels of A are scattered over B. At f.p
    // 0.75, n goes from 12 to 4.
    if (f.p > 0.5) {
        f.copyAll(f.B);
        n = 16 - n;
        scatter = f.A;
    } else {
        f.copyAll(f.A);
    }
    if (n <= 0) return 1;
    for (int by = 0; by < f.H; by += 4)
        for (int bx = 0; bx < f.W; bx += 4)
            for (int k = 0; k < n; ++k) {
                // The order is picked anew for each k, so two picks can hit the same pixel and n
                // is only an upper bound. Rendering the same progress again can scatter
                // differently.
                const int e = kRandomOrder[std::rand() % 3][k];
                const int x = bx + (e & 3), y = by + (e >> 2);
                if (x < f.W && y < f.H) f.out[f.at(x, y)] = scatter[f.at(x, y)];
            }
    return 1;
}

int drawChaotic(Frame& f)
{
    const size_t n = size_t(f.W) * size_t(f.H);
    for (size_t i = 0; i < n; ++i) f.out[i] = f.colour[0];
    const double q = f32(f.p);
    // This is 0 at both ends, so pixels start and finish in their own places, and peaks at 0.25
    // halfway.
    const double spread = 4.0 * q * q * (1.0 - q) * (1.0 - q);
    // The seed is the same for every frame, so at a given frame size a pixel keeps its four
    // numbers and moves along a steady path.
    uint32_t u = 1977;
    auto draw = [&u] {
        u = u * 1664525u + 1013904223u;
        // The low 23 bits become the mantissa of a float from 1 to below 2; subtracting 1 leaves 0
        // to below 1.
        const uint32_t bits = (u & 0x7FFFFFu) | 0x3F800000u;
        float v;
        std::memcpy(&v, &bits, 4);
        return double(v - 1.0f);
    };
    const double W = f.W, H = f.H;
    const int hw = f.W >> 1, hh = f.H >> 1;
    for (int y = f.H - 1; y >= 0; --y)
        for (int x = f.W - 1; x >= 0; --x) {
            // All four are drawn before the bounds test, so a skipped pixel does not shift the
            // numbers of those after it.
            const double r1 = draw(), r2 = draw(), r3 = draw(), r4 = draw();
            const double tx = x - ((x - hw) - (r3 * r3 - r4 * r4) * W) * spread;
            const double ty = y - ((r1 * r1 - r2 * r2) * H - (hh - y)) * spread;
            if (!(tx > -1.0 && tx < W && ty > -1.0 && ty < H)) continue;
            const int nx = int(tx), ny = int(ty);
            const uint32_t a = f.A[f.at(x, y)], b = f.B[f.at(x, y)];
            uint32_t v = 0;
            for (int s = 0; s < 32; s += 8) {
                const int ab = int(a >> s & 0xFF), bb = int(b >> s & 0xFF);
                v |= uint32_t(int(ab + (bb - ab) * q)) << s;
            }
            f.out[f.at(nx, ny)] = v;
        }
    return 1;
}

int drawMosaic(Frame& f)
{
    const int n = std::min(int(f.p * 100.0) + 1, 100);
    const double tw = f.W / 10.0, th = f.H / 10.0;
    int tx[100], ty[100];
    for (int k = 0; k < 100; ++k) {
        tx[k] = int((kMosaic[k] % 10) * tw);
        ty[k] = int((kMosaic[k] / 10) * th);
    }
    // Where the width is not a multiple of 10, neighbouring tiles can share a column. With W 25,
    // tile column 0 covers 0 to 2 and tile column 1 starts at 2; the left tile writes the shared
    // column later and wins.
    for (int oy = 0; oy < th; ++oy)
        for (int ox = 0; ox < tw; ++ox)
            for (int k = 0; k < 100; ++k) {
                const int x = ox + tx[k], y = oy + ty[k];
                if (x < f.W && y < f.H) f.out[f.at(x, y)] = (k < n ? f.B : f.A)[f.at(x, y)];
            }
    return 1;
}

// The weights add up to 100, so the result runs from 0 to 25500, the scale of drawPlasma's
// threshold. The top byte does not count.
inline int luminance(uint32_t v) { return 11 * int(v & 0xFF) + 59 * int(v >> 8 & 0xFF) + 30 * int(v >> 16 & 0xFF); }

int drawPlasma(Frame& f)
{
    const bool dark = f.v[0] != 0, cutA = f.v[1] != 0;
    int T = int(f.p * 25500.0);
    if (!dark) T = 25500 - T;
    const uint32_t* key = cutA ? f.A : f.B;
    const size_t n = size_t(f.W) * size_t(f.H);
    for (size_t i = 0; i < n; ++i) {
        const int L = luminance(key[i]);
        // A luminance equal to T keeps A when A is the key and shows B when B is. With dark set, A
        // as the key and f.p 0.5, T is 12750; grey 128 gives 12800 and stays A.
        bool b;
        if (cutA)
            b = dark ? L < T : L > T;
        else
            b = dark ? L <= T : L >= T;
        f.out[i] = b ? f.B[i] : f.A[i];
    }
    return 1;
}

} // namespace

TW_CALLBACKS(FadeDissolve, kFadeDissolve, drawFade)
TW_CALLBACKS(DitherDissolve, kDitherDissolve, drawDither)
TW_CALLBACKS(RandomDissolve, kRandomDissolve, drawRandom)
TW_CALLBACKS(ChaoticDissolve, kChaoticDissolve, drawChaotic)
TW_CALLBACKS(Mosaic, kMosaicT, drawMosaic)
TW_CALLBACKS(BrightnessPlasma, kBrightnessPlasma, drawPlasma)
