// Spin Away: every tile of the grid turns about its own centre axis in a simple perspective,
// showing A while it turns edge-on and B while it turns back; the background colour shows
// where a tile no longer covers its cell. The slanted edges of the receding half can be
// smoothed with the edge kernels.
#include <algorithm>

#include "antialias.h"
#include "shared.h"
#include "transition.h"

TW_FORWARD(Spin)

namespace {

using namespace tw;

constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

struct Spin {
    const Frame& f;
    const uint32_t* P;     // the picture on the tiles
    const uint32_t* other; // the one the kernels blend against
    uint32_t bg;
    float c, inv, s4;
    bool vertical, antiAlias;
    bool recedeLow; // the left (lower-numbered) half recedes, else the right (higher-numbered)
    int dir, g;

    // A horizontal turn: the tile [x0, x1) x [y0, y1) about its centre column.
    void horizontal(int x0, int x1, int y0, int y1) const
    {
        const int W = f.W, hw = (x1 - x0) >> 1, C = x0 + hw, cx = int(c * float(hw));
        const float down = float(y1);
        for (int y = y0; y < y1; ++y) {
            uint32_t* o = f.row(y);
            for (int x = x0; x < C - cx; ++x) o[x] = bg;
            for (int x = std::max(C - cx, x0); x < C + cx && x < x1; ++x) {
                const bool low = x < C;
                const int u = int(float(low ? C - x : x - C) * inv);
                const int sx = std::clamp(low ? C - u : C + u, 0, W - 1);
                const int e = int(float(u) * s4);
                int sy;
                if (low == recedeLow) {
                    if (y < y0 + e || y > y1 - e - 1) {
                        o[x] = bg;
                        continue;
                    }
                    sy = int(float(y - e) * (down / float(y1 - 2 * e)));
                } else {
                    sy = int(float(y + e) * (down / float(y1 + 2 * e)));
                }
                o[x] = P[f.at(sx, std::clamp(sy, 0, f.H - 1))];
            }
            for (int x = std::max(C + cx, x0); x < x1; ++x) o[x] = bg;
        }
        if (!antiAlias) return;
        int e = int(float(int(float(cx) * inv)) * s4);
        int left = C - cx, right = C + cx;
        const int hh = (y1 - y0) >> 1;
        if (e > hh) {
            const float cut = float(hw) * float(hh) * c / float(e);
            left = int(float(C) - cut);
            right = int(float(C) + cut);
            e = hh;
        }
        edges(x0, x1, y0, y1, [&](int k) {
            // Left half: AntiAlias4 along the upper edge, 3 along the lower; right half 2 and 1.
            if (recedeLow)
                k == 0 ? aa(4, C, y1 - 1, left, y1 - e - 1, x0, x1, y0, y1)
                       : aa(3, C, y0, left, y0 + e, x0, x1, y0, y1);
            else
                k == 0 ? aa(2, C, y1 - 1, right, y1 - e - 1, x0, x1, y0, y1)
                       : aa(1, C, y0, right, y0 + e, x0, x1, y0, y1);
        });
    }

    // A vertical turn: the tile about its centre row.
    void verticalTurn(int x0, int x1, int y0, int y1) const
    {
        const int H = f.H, hh = (y1 - y0) >> 1, M = y0 + hh, cy = int(c * float(hh));
        const float across = float(x1);
        for (int y = y0; y < y1; ++y) {
            uint32_t* o = f.row(y);
            if (y < M - cy || y >= M + cy) {
                for (int x = x0; x < x1; ++x) o[x] = bg;
                continue;
            }
            const bool low = y < M;
            const int u = int(float(low ? M - y : y - M) * inv);
            const uint32_t* src = P + size_t(std::clamp(low ? M - u : M + u, 0, H - 1)) * size_t(f.W);
            const int e = int(float(u) * s4);
            if (low == recedeLow) {
                const float k = across / float(x1 - 2 * e);
                for (int x = x0; x < x1; ++x)
                    o[x] = x < x0 + e || x > x1 - e - 1 ? bg : src[std::clamp(int(float(x - e) * k), 0, f.W - 1)];
            } else {
                const float k = across / float(x1 + 2 * e);
                for (int x = x0; x < x1; ++x) o[x] = src[std::clamp(int(float(x + e) * k), 0, f.W - 1)];
            }
        }
        if (!antiAlias) return;
        int e = int(float(int(float(cy) * inv)) * s4);
        int low = M - cy, high = M + cy;
        const int hw = (x1 - x0) >> 1;
        if (e > hw) {
            const float cut = float(hw) * float(hh) * c / float(e);
            low = int(float(M) - cut);
            high = int(float(M) + cut);
            e = hw;
        }
        edges(x0, x1, y0, y1, [&](int k) {
            if (recedeLow)
                k == 0 ? aa(3, x0 + e, low, x0, M, x0, x1, y0, y1) : aa(1, x1 - 1 - e, low, x1 - 1, M, x0, x1, y0, y1);
            else
                k == 0 ? aa(4, x0 + e, high, x0, M, x0, x1, y0, y1)
                       : aa(2, x1 - 1 - e, high, x1 - 1, M, x0, x1, y0, y1);
        });
    }

    // The two edge calls in the order of the direction: Left > Right and the vertical
    // directions call their first edge first, Right > Left its second.
    template <typename Edge>
    void edges(int, int, int, int, Edge&& edge) const
    {
        const bool swapped = !vertical && dir == 1;
        edge(swapped ? 1 : 0);
        edge(swapped ? 0 : 1);
    }

    void aa(int n, int xa, int ya, int xb, int yb, int x0, int x1, int y0, int y1) const
    {
        _color_t col{uint8_t(bg), uint8_t(bg >> 8), uint8_t(bg >> 16), 255};
        auto* d = reinterpret_cast<unsigned char*>(f.out);
        auto* p1 = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(P));
        auto* p2 = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(other));
        using K = void (*)(unsigned char*, unsigned char*, unsigned char*, int, int, int, int, int, int, int, int, int,
                           int, int, _color_t*);
        static const K kernels[4] = {AntiAlias1, AntiAlias2, AntiAlias3, AntiAlias4};
        kernels[n - 1](d, p1, p2, f.W, f.H, xa, ya, xb, yb, x0, y1, x1, y0, 2, &col);
    }
};

int drawSpin(Frame& f)
{
    const int dir = f.v[0] >= 0 && f.v[0] <= 3 ? f.v[0] : 0;
    const int DX = f.v[1], DY = f.v[2];
    const uint32_t bg = f.colour[3] | 0xFF000000u;
    const int g = int(180 * f.p);
    if (g == 0) {
        f.copyAll(f.A);
        return 1;
    }
    if (g == 180) {
        f.copyAll(f.B);
        return 1;
    }
    if (g == 90) {
        for (int y = 0; y < f.H; ++y) f.fill(y, 0, f.W, bg);
        return 1;
    }
    const int deg = g < 90 ? g : 180 - g;
    const float s = float(degSin(deg)), c = float(degCos(deg));
    const bool vertical = dir >= 2;
    float s4 = s * 0.25f;
    if (f.v[5] == 0) {
        if (DY > DX && !vertical)
            s4 = s4 * (float(DX) / float(DY));
        else if (DX > DY && vertical)
            s4 = s4 / (float(DX) / float(DY));
    }
    const bool first = g < 90;
    // The half that turns away: left or bottom first for Left > Right and Bottom > Top.
    const bool lowFirst = dir == 0 || dir == 3;
    Spin sp{f,        first ? f.A : f.B, first ? f.B : f.A, bg,  c, 1.0f / c, s4,
            vertical, f.v[4] != 0,       lowFirst == first, dir, g};
    const int tw = f.W / DX, th = f.H / DY;
    for (int i = DX - 1; i >= 0; --i)
        for (int j = DY - 1; j >= 0; --j) {
            const int x0 = i * tw, x1 = i == DX - 1 ? f.W : x0 + tw;
            const int y0 = j * th, y1 = j == DY - 1 ? f.H : y0 + th;
            if (vertical)
                sp.verticalTurn(x0, x1, y0, y1);
            else
                sp.horizontal(x0, x1, y0, y1);
        }
    return 1;
}

Transition kSpin = {
    .menu = "Transitions/3D/Spin Away",
    .sign = "Spin Away (Vm plug-in SDK effect)",
    .description = "Va spins around and turns to Vb.",
    .init = SpinInit,
    .render = SpinRenderVideoRT,
    .order = {"Image1 > Image2", "Image2 > Image1"},
    .fields = {selector("Direction", "Spin Direction", "Specifies the direction of the spinning process.",
                        "Left > Right", "Right > Left", "Top > Bottom", "Bottom > Top"),
               kDivideX, kDivideY, colourField("Color", "Background Color", "Defines the background color."),
               kAntiAlias,
               boolField("SharpTines", "Sharp Tines (on subdivision)",
                         "Specifies whether the tines are sharp or rather smooth.")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

} // namespace

TW_CALLBACKS(Spin, kSpin, drawSpin)
