// Venetian Blinds: A closes like the slats of a blind.
#include <algorithm>

#include "shared.h"
#include "transition.h"

// Draws each slat as rows of A, then a pen band, then B squeezed into the rows that progress has
// already covered. The order of the fields gives the slots read from f.v. A second pass, run only
// with a filter chosen, softens the edges in the finished output.
TW_FORWARD(VenetianBlinds)

namespace {

using namespace tw;

Transition kVenetianBlinds = {
    .menu = "Transitions/3D/Venetian Blinds",
    .sign = "Venetian Blinds (Vm plug-in SDK effect)",
    .description = "Va closes like venetian blinds.",
    .init = VenetianBlindsInit,
    .render = VenetianBlindsRenderVideoRT,
    .fields = {longField("NumberOfBlinds", "Number of Blinds (1..20)", 1, 20, "Defines the number of blinds."),
               kPenColour, kPenThickness,
               selector("SmoothingFactor", "Gauss Filter",
                        "This filter allows you to add a kind of blur effect to the transition.", "None", "Small",
                        "Medium", "Large")},
    .steps = {setInt(0, 8), kBlack(1), setInt(2, 0), setInt(3, 0)},
};

// Field slots: NumberOfBlinds, Color, BorderWidth, SmoothingFactor.
int drawBlinds(Frame& f)
{
    const int n = f.v[0], bw = f.v[2];
    const int k = f.v[3] == 1 ? 5 : f.v[3] == 2 ? 9 : f.v[3] == 3 ? 13 : 0;
    // The last slat ends at f.H, so rounding leaves no row over. With 480 rows, 8 slats and f.p
    // 0.25, sh is 60, g is 15 and inv is 4, so slat 0 shows B in rows 45 to 59, read from rows 0,
    // 4 and so on to 56.
    const double sh = double(f.H) / n;
    const int g = int(f.p * sh);
    // At f.p 0 this is infinite, but g is then 0 and the loop that uses it has no rows.
    const double inv = 1.0 / f.p;
    auto slat = [&](int i, int& first, int& end) {
        first = int(i * sh);
        end = i == n - 1 ? f.H : int((i + 1) * sh);
    };
    for (int i = n - 1; i >= 0; --i) {
        int first, end;
        slat(i, first, end);
        const int b = end - g, e = std::max(b - bw, first);
        for (int r = first; r < e; ++r) f.copy(r, 0, f.W, f.A, r, 0);
        for (int r = e; r < b; ++r) f.fill(r, 0, f.W, f.pen);
        for (int r = std::max(b, first); r < end; ++r)
            f.copy(r, 0, f.W, f.B, std::clamp(int(first + (r - b) * inv), 0, f.H - 1), 0);
    }
    if (!k) return 1;
    // The edges are blurred once every slat is drawn, so a window reaching into the slat above
    // reads what that slat shows.
    const int half = k / 2;
    for (int i = n - 1; i >= 0; --i) {
        int first, end;
        slat(i, first, end);
        const int b = end - g;
        for (int r = std::max(b - half, 0); r < std::min(b + half, f.H); ++r) {
            uint32_t* o = f.row(r);
            for (int x = f.W - 1; x >= 0; --x) o[x] = boxMean(f.out, f.W, f.H, x, r, k);
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(VenetianBlinds, kVenetianBlinds, drawBlinds)
