// The edge cases the transitions name, each as the pixels it must show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "frames.h"

using namespace twtest;

namespace {

constexpr uint32_t kPen = 0xFF000000u;

// Source of an expected pixel: A or B at a place, the pen, or the byte-wise mean.
struct Px {
    char what; // 'A', 'B', 'P', 'M'
    int x = 0, y = 0;
};

struct Edge {
    const char* name;
    int W, H;
    double p;
    Params params;
    std::function<Px(int x, int y)> expect;
};

std::string signOf(const std::string& name)
{
    return name == "Corner Zoom" ? "Corner Zoom(Vm plug-in SDK effect)" : name + " (Vm plug-in SDK effect)";
}

uint32_t meanOf(uint32_t a, uint32_t b)
{
    uint32_t m = 0;
    for (int s = 0; s < 32; s += 8) m |= (((a >> s & 0xFF) + (b >> s & 0xFF)) >> 1) << s;
    return m;
}

} // namespace

TEST(Edges, NamedCases)
{
    const Edge edges[] = {
        {"Wipe",
         20,
         6,
         1.0,
         {{"BorderWidth", 3}},
         [](int x, int y) {
             return Px{'B', x, y};
         }},
        // Top > Bottom ignores Divide_X; Divide_Y 3 on 100 rows gives cells of 33, 33 and 34.
        {"Wipe",
         12,
         100,
         0.5,
         {{"Direction", 2}, {"Divide_X", 4}, {"Divide_Y", 3}},
         [](int x, int y) {
             const int y0 = y < 33 ? 0 : y < 66 ? 33 : 66, h = y < 66 ? 33 : 34, e = h / 2;
             return Px{y >= y0 + h - e ? 'B' : 'A', x, y};
         }},
        {"Band Wipe",
         10,
         8,
         0.5,
         {{"BandCount", 2}},
         [](int x, int y) {
             return Px{y < 4 ? (x < 5 ? 'A' : 'B') : (x < 5 ? 'B' : 'A'), x, y};
         }},
        // The whole frame is a chessboard of squares of 8, the chess columns changing between
        // columns 3 and 4, 11 and 12 ..., the chess rows counted from the last row.
        {"Chess Wipe",
         64,
         64,
         0.5,
         {},
         [](int x, int y) {
             const int cc = (x + 4) / 8, cr = (63 - y + 4) / 8;
             return Px{(cc + cr) % 2 ? 'B' : 'A', x, y};
         }},
        {"Chess Wipe",
         64,
         64,
         0.75,
         {},
         [](int x, int y) {
             const int cc = (x + 4) / 8, cr = (63 - y + 4) / 8;
             return Px{x < 32 || (cc + cr) % 2 ? 'B' : 'A', x, y};
         }},
        {"Windscreen Wiper",
         24,
         10,
         0.5,
         {{"Divide_X", 3}, {"BorderWidth", 5}},
         [](int x, int y) {
             return Px{'M', x, y};
         }},
        // a = 90 with one cell and no pen: the columns before the pivot show the mean.
        {"Windscreen Wiper",
         24,
         10,
         0.25,
         {},
         [](int x, int y) {
             return Px{x < 12 ? 'M' : 'A', x, y};
         }},
        // Push: the pen covers the first columns of each cell at position 0, A shifted behind it.
        {"Push",
         20,
         4,
         0.0,
         {{"BorderWidth", 4}, {"Divide_X", 2}},
         [](int x, int y) {
             const int x0 = x < 10 ? 0 : 10;
             return x - x0 < 4 ? Px{'P'} : Px{'A', x - 4, y};
         }},
        {"Push",
         20,
         6,
         0.4,
         {{"Direction", 2}, {"Divide_X", 5}},
         [](int x, int y) {
             return y < 6 - 2 ? Px{'A', x, y + 2} : Px{'B', x, y - 4};
         }},
        {"Band Push",
         100,
         10,
         0.5,
         {{"BandCount", 2}},
         [](int x, int y) {
             if (y < 5) return x < 50 ? Px{'A', x + 50, y} : Px{'B', x - 50, y};
             return x < 50 ? Px{'B', x + 50, y} : Px{'A', x - 50, y};
         }},
        // Corner Zoom Top Left at the half: rows 40 to 79 and columns 0 to 49 show B halved.
        {"Corner Zoom",
         100,
         80,
         0.5,
         {},
         [](int x, int y) {
             return y >= 40 && x < 50 ? Px{'B', 2 * x, 2 * (y - 40)} : Px{'A', x, y};
         }},
        // A pen of 1 is two pixels thick on the sides facing the picture.
        {"Corner Zoom",
         100,
         80,
         0.5,
         {{"BorderWidth", 1}},
         [](int x, int y) {
             if (y >= 40 && x < 50) return Px{'B', 2 * x, 2 * (y - 40)};
             return y >= 38 && x < 52 ? Px{'P'} : Px{'A', x, y};
         }},
        // Zoom Out just past the half: B magnified about 15 times about the middle.
        {"Zoom Out",
         32,
         16,
         0.51,
         {},
         [](int x, int y) {
             const double z = double(float(30 * 0.51)) + 1, k = 1 / (32 - z);
             long double sx = 16 * (1 - k);
             for (int i = 0; i < x; ++i) sx += k;
             return Px{'B', int(sx), int(y * k + 8 * (1 - k))};
         }},
        {"Inset",
         20,
         11,
         0.5,
         {},
         [](int x, int y) {
             return x < 10 && y >= 5 ? Px{'B', x + 10, y - 5} : Px{'A', x, y};
         }},
        {"Inset",
         20,
         11,
         0.5,
         {{"Direction", 1}},
         [](int x, int y) {
             return x >= 10 && y >= 6 ? Px{'B', x - 10, y - 6} : Px{'A', x, y};
         }},
        // Sliding Doors: the line spans [h - t, h + t) at position 0 in a cell 9 wide.
        {"Sliding Doors",
         9,
         3,
         0.0,
         {{"BorderWidth", 2}},
         [](int x, int y) {
             return x >= 2 && x < 6 ? Px{'P'} : Px{'A', x, y};
         }},
        {"Band Slide",
         20,
         4,
         0.5,
         {{"BandCount", 2}},
         [](int x, int y) {
             if (y < 2) return x >= 10 ? Px{'B', x - 10, y} : Px{'A', x, y};
             return x < 10 ? Px{'B', x + 10, y} : Px{'A', x, y};
         }},
        {"Swap",
         20,
         3,
         0.2,
         {},
         [](int x, int y) {
             return x < 16 ? Px{'A', x + 4, y} : Px{'B', x - 4, y};
         }},
        {"Swap",
         20,
         3,
         0.5,
         {},
         [](int x, int y) {
             return x < 10 ? Px{'A', x + 10, y} : Px{'B', x - 10, y};
         }},
        {"Swap",
         20,
         3,
         0.55,
         {},
         [](int x, int y) {
             return x < 9 ? Px{'A', x + 9, y} : Px{'B', x - 9, y};
         }},
        {"Sliding Boxes",
         40,
         3,
         0.25,
         {},
         [](int x, int y) {
             return x < 5 ? Px{'B', x + 30, y} : x < 35 ? Px{'A', x, y} : Px{'B', x, y};
         }},
        {"Sliding Quarters",
         16,
         8,
         0.1,
         {},
         [](int x, int y) {
             if (x < 8 && y < 4) return x < 5 && y < 3 ? Px{'A', x + 3, y + 1} : Px{'B', x, y};
             return Px{'A', x, y};
         }},
        {"Sliding Quarters",
         16,
         8,
         0.3,
         {},
         [](int x, int y) {
             if (x < 8 && y < 4) return Px{'B', x, y};
             if (x >= 8 && y >= 4) return x >= 9 ? Px{'A', x - 1, y} : Px{'B', x, y};
             return Px{'A', x, y};
         }},
        // Spiral on 40 x 24 with lines of 3.
        {"Spiral",
         40,
         24,
         0.05,
         {{"Line width", 3}},
         [](int x, int y) {
             return Px{y < 3 && x < 16 ? 'B' : 'A', x, y};
         }},
        {"Spiral",
         40,
         24,
         0.2,
         {{"Line width", 3}},
         [](int x, int y) {
             const bool b = y < 3 || (x >= 37 && y >= 3) || (y >= 21 && x >= 34);
             return Px{b ? 'B' : 'A', x, y};
         }},
        {"Spiral",
         40,
         24,
         0.35,
         {{"Line width", 3}},
         [](int x, int y) {
             const bool b = y < 3 || x >= 37 || y >= 21 || (x < 3 && y >= 7);
             return Px{b ? 'B' : 'A', x, y};
         }},
        {"Spiral",
         40,
         24,
         0.5,
         {{"Line width", 3}},
         [](int x, int y) {
             const bool ring1 = y < 3 || x >= 37 || y >= 21 || x < 3;
             const bool leg1 = y >= 3 && y < 6 && x >= 3 && x < 37;
             const bool leg2 = x >= 34 && x < 37 && y >= 6 && y < 16;
             return Px{ring1 || leg1 || leg2 ? 'B' : 'A', x, y};
         }},
        // Rotation about the top left corner: the bottom-left pixel comes from A (3, 0).
        {"Rotation",
         16,
         10,
         0.2,
         {},
         [](int x, int y) {
             return x == 0 && y == 0 ? Px{'A', 3, 0} : y == 9 ? Px{'B', x, y} : Px{'?'};
         }},
        // Cross Stretch at the half: every other column of each picture.
        {"Cross Stretch",
         720,
         4,
         0.5,
         {},
         [](int x, int y) {
             return x < 360 ? Px{'B', 2 * x, y} : Px{'A', 2 * (x - 360), y};
         }},
        // Divide_X 7 on 720 columns: six strips of 102 and a last one of 108.
        {"Cross Stretch",
         720,
         2,
         0.5,
         {{"Divide_X", 7}},
         [](int x, int y) {
             const int x0 = x < 612 ? x / 102 * 102 : 612, w = x < 612 ? 102 : 108, h = w / 2;
             return x - x0 < h ? Px{'B', x0 + 2 * (x - x0), y} : Px{'A', x0 + 2 * (x - x0 - h), y};
         }},
        // Top > Bottom puts B's band at the rows of highest number.
        {"Cross Stretch",
         6,
         20,
         0.5,
         {{"Direction", 2}, {"Divide_X", 3}},
         [](int x, int y) {
             return y >= 10 ? Px{'B', x, 2 * (y - 10)} : Px{'A', x, 2 * y};
         }},
        // A pen of 10 near the end cuts A's band away before B's band fills the cell.
        {"Cross Stretch",
         40,
         2,
         0.9,
         {{"BorderWidth", 10}},
         [](int x, int y) {
             return x < 35 ? Px{'B', int(x / double(float(0.9))), y} : Px{'P'};
         }},
        {"Cube Stretch",
         40,
         2,
         0.9,
         {{"Direction", 7}, {"BorderWidth", 10}},
         [](int x, int) { return x < 35 ? Px{'?'} : Px{'P'}; }},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(std::string(e.name) + " " + std::to_string(e.W) + "x" + std::to_string(e.H) + " p " +
                     std::to_string(e.p));
        const auto A = picture(e.W, e.H, 21), B = picture(e.W, e.H, 22);
        const Render r = renderOnce(signOf(e.name), e.W, e.H, e.p, A, B, e.params);
        ASSERT_EQ(r.result, 1) << r.error;
        int wrong = 0, first = -1;
        for (int y = 0; y < e.H; ++y)
            for (int x = 0; x < e.W; ++x) {
                const Px want = e.expect(x, y);
                const size_t i = size_t(y) * size_t(e.W) + size_t(x);
                const size_t j = size_t(want.y) * size_t(e.W) + size_t(want.x);
                uint32_t w = 0;
                switch (want.what) {
                    case 'A':
                        w = A[j];
                        break;
                    case 'B':
                        w = B[j];
                        break;
                    case 'P':
                        w = kPen;
                        break;
                    case 'M':
                        w = meanOf(A[i], B[i]);
                        break;
                    default:
                        continue; // not named by the case
                }
                if (r.out[i] != w && first < 0) first = int(i);
                wrong += r.out[i] != w;
            }
        EXPECT_EQ(wrong, 0) << "first at column " << (first % e.W) << " row " << (first / e.W);
    }
}

// Flying Carpet's edge rows: with Anti-Aliasing the top edge blends A in by the fraction of the
// wave, and the bottom edge, reached by a downward wave, stays between A and B.
TEST(Edges, FlyingCarpetEdgeBlend)
{
    const int W = 64, H = 20;
    const std::vector<uint32_t> A(size_t(W) * H, 0xFFFFFFFFu), B(size_t(W) * H, 0x00000000u);
    const Render r = renderOnce("Flying Carpet (Vm plug-in SDK effect)", W, H, 0.5, A, B, {{"Anti-Aliasing", 1}});
    ASSERT_EQ(r.result, 1);
    const int K = int(1024 - float(1024 * 0.5)), e = int(float(0.5 * W));
    const double g = float(H / 10.0), om = float(K * double(3.14159f) * 0.015625 / W);
    int blendedTop = 0;
    for (int x = 0; x < e; ++x) {
        const double w = float(g * std::sin(x * om));
        const int d = int(w);
        for (int r0 = 0; r0 < H; ++r0) {
            const int sr = r0 + d;
            const uint32_t got = r.out[size_t(r0) * W + size_t(x)];
            if (sr == H - 1) {
                // A wave below the frame's top reaches the top row with a negative fraction: no
                // weight, B.
                const uint8_t want = uint8_t(int(255 * std::clamp(w - d, 0.0, 1.0)));
                EXPECT_EQ(got, 0x01010101u * want) << x << " " << r0;
                blendedTop += want != 0;
            } else if (sr == 0 && r0 > 0) {
                EXPECT_EQ(got, 0u) << "bottom edge takes B: " << x << " " << r0;
            }
        }
    }
    EXPECT_GT(blendedTop, 0);
}
