// Clock: clock hands uncover B in every cell.
#include <algorithm>

#include "shared.h"
#include "transition.h"

// Uncovers one picture over the other in each grid cell with a hand that turns about the cell's
// centre. Progress becomes an angle in whole degrees, and each pixel is classed as swept, unswept
// or pen by the quadrant the hand is in and the column where it crosses the row. Counterclockwise
// runs keep the same geometry with a mirrored angle and exchanged pictures. With a filter chosen,
// a second walk over the cells blurs the hand's edges.
TW_FORWARD(Clock)

namespace {

using namespace tw;

constexpr Field kClockwise =
    boolField("IsClockwise", "Clockwise", "Defines if Vb appears clockwise or counterclockwise.");

Transition kClock = {
    .menu = "Transitions/Special/Clock",
    .sign = "Clock (Vm plug-in SDK effect)",
    .description = "Vb becomes visible clockwise.",
    .init = ClockInit,
    .render = ClockRenderVideoRT,
    .fields = {kDivideX, kDivideY, kPenColour, kPenThickness, kClockwise,
               selector("SmoothingFactor", "Gauss Filter", "Adds a kind of blur effect to the hand of the clock.",
                        "None", "Small", "Medium", "Large")},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 1), setInt(5, 0)},
};

// Field slots: Divide_X, Divide_Y, Color, BorderWidth, IsClockwise, SmoothingFactor.
int drawClock(Frame& f)
{
    if (f.p == 0.0 || f.p == 1.0) {
        f.copyAll(f.p == 0.0 ? f.A : f.B);
        return 1;
    }
    const int nx = f.v[0], ny = f.v[1], P = f.v[3];
    const bool clockwise = f.v[4] != 0;
    int theta = int(f.p * 360.0);
    // At f.p 0.25, theta is 90 clockwise and 270 counterclockwise. While f.p is below 1/360 this
    // gives 360, which falls in the last quadrant below and which degCos and degSin reduce to 0.
    if (!clockwise) theta = 360 - theta;
    const uint32_t* U = clockwise ? f.A : f.B;
    const uint32_t* S = clockwise ? f.B : f.A;
    // The cosine is exactly 0 at 90 and 270, so a fixed number takes the place of its inverse. The
    // hand is level there, and band places it without using the column or pen width derived from
    // sec.
    const double sec = theta == 90 || theta == 270 ? 1000.0 : f32(1.0 / degCos(theta));
    const double tan = f32(degSin(theta) * sec);
    const int k = f.v[5] == 1 ? 5 : f.v[5] == 2 ? 9 : f.v[5] == 3 ? 13 : 0;
    const int reach = k / 4;
    // Dividing by the cosine turns half the pen's thickness into a width along the row, and the
    // sign is flipped where the cosine is negative. At 60 degrees sec is 2, so a P of 4 gives pen
    // 4 and the hand covers xl - 4 to xl + 3.
    const int pen = theta <= 89 || theta >= 271 ? int(P * 0.5 * sec) : int(P * -0.5 * sec);
    // Sizes are cut to whole pixels. The last cell each way takes the remainder, yet its centre is
    // still set from the ordinary size.
    const int cw = int(double(f.W) / nx), ch = int(double(f.H) / ny), hw = cw / 2, hh = ch / 2;
    const uint32_t C = f.pen;
    enum { kU, kS, kPen };
    auto put = [&](int x, int y, int m) {
        const size_t i = f.at(x, y);
        f.out[i] = m == kU ? U[i] : m == kS ? S[i] : C;
    };
    // The hand's column on row y (the sector's formula), and the hand's half of the row.
    auto handAt = [&](int y, int xc, int ym) {
        if (theta <= 89 || theta >= 271) return sat((y - ym) * tan + xc);
        return sat(xc - (ym - y) * tan);
    };
    struct CellBox {
        int x0, x1, y0, y1, xc, ym;
    };
    auto cells = [&](auto&& each) {
        for (int i = nx - 1; i >= 0; --i)
            for (int j = ny - 1; j >= 0; --j) {
                const int x0 = i * cw, y0 = j * ch;
                each(CellBox{x0, i == nx - 1 ? f.W : x0 + cw, y0, j == ny - 1 ? f.H : y0 + ch, x0 + hw, y0 + hh});
            }
    };
    // The horizontal band of 90 and 270 degrees, cut to its cell.
    auto band = [&](const CellBox& c, int& lo, int& hi) {
        const int ys = int(c.ym - P * 0.5);
        lo = std::clamp(ys, c.y0, c.y1);
        hi = std::clamp(ys + P, lo, c.y1);
    };
    cells([&](const CellBox& c) {
        int lo = 0, hi = 0;
        if (theta == 90 || theta == 270) band(c, lo, hi);
        for (int y = c.y0; y < c.y1; ++y) {
            const bool upper = y >= c.ym;
            const int xl = handAt(y, c.xc, c.ym);
            for (int x = c.x0; x < c.x1; ++x) {
                const bool left = x < c.xc;
                // Right of the hand's pen, left of it, or on it.
                auto across = [&](int before, int after) {
                    return x < xl - pen ? before : x >= xl + pen ? after : int(kPen);
                };
                // Only the quadrant that holds the hand compares x with the hand's column; the
                // other three are wholly swept or unswept.
                int m;
                if (theta == 90) {
                    m = y < lo ? kU : left ? kU : y < hi ? kPen : kS;
                } else if (theta == 270) {
                    m = y < lo ? kS : y < hi ? (left ? kPen : kS) : left ? kU : kS;
                } else if (theta <= 89) {
                    m = !upper || left ? kU : across(kS, kU);
                } else if (theta <= 180) {
                    m = upper ? (left ? kU : kS) : left ? kU : across(kU, kS);
                } else if (theta <= 269) {
                    m = upper ? (left ? kU : kS) : left ? across(kU, kS) : kS;
                } else {
                    m = !upper ? kS : left ? across(kS, kU) : kS;
                }
                put(x, y, m);
            }
        }
    });
    if (!k) return 1;
    // The hand's edges are blurred once the whole frame is drawn, cell by cell in the same order.
    cells([&](const CellBox& c) {
        int r0, r1, c0, c1;
        const bool rightHalf = theta <= 180;
        c0 = rightHalf ? c.xc : c.x0;
        c1 = rightHalf ? c.x1 : std::min(c.xc, c.x1);
        c0 = std::clamp(c0, c.x0, c.x1);
        if (theta == 90 || theta == 270) {
            band(c, r0, r1);
        } else if (theta <= 89 || theta >= 271) {
            r0 = std::clamp(c.ym, c.y0, c.y1);
            r1 = c.y1;
        } else {
            r0 = c.y0;
            r1 = std::clamp(c.ym, c.y0, c.y1);
        }
        for (int y = r0; y < r1; ++y) {
            const int xl = handAt(y, c.xc, c.ym);
            uint32_t* o = f.row(y);
            for (int x = c0; x < c1; ++x) {
                // Blurs the columns within reach of either pen edge, xl - pen and xl + pen. A
                // level hand is blurred over its whole band, which is empty when P is 0.
                const bool near = theta == 90 || theta == 270 || (x >= xl - reach - pen && x <= xl + reach - pen) ||
                                  (x >= xl - reach + pen && x <= xl + reach + pen);
                if (near) o[x] = boxMean(f.out, f.W, f.H, x, y, k);
            }
        }
    });
    return 1;
}

} // namespace

TW_CALLBACKS(Clock, kClock, drawClock)
