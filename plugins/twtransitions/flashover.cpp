// Flash Over: flashes of B come faster until B stays.
#include "transition.h"

TW_FORWARD(FlashOver)

namespace {

using namespace tw;

Transition kFlashOver = {
    .menu = "Transitions/Special/Flash Over",
    .sign = "Flash Over (Vm plug-in SDK effect)",
    .description = "Vb flashes in front of Va.",
    .init = FlashOverInit,
    .render = FlashOverRenderVideoRT,
    .fields = {longField("Variation", "Variation (1..8)", 1, 8, "Offers different types of flash overs.")},
    .steps = {setInt(0, 4)},
};

// Whether the frame at step t of 10000 shows B.
bool flashShowsB(int t, int variation)
{
    static constexpr int kD[8] = {5, 5, 5, 5, 7, 7, 7, 7};
    static constexpr int kG[8] = {40, 80, 150, 300, 30, 50, 100, 200};
    // A variation outside 1..8 is drawn as number 4.
    const int v = variation >= 1 && variation <= 8 ? variation - 1 : 3;
    const int d = kD[v], g = kG[v];
    if (t <= 1) return false;
    if (t >= 10000) return true;
    // R is the time left and s the wait before the next flash, a fixed share of it, so the waits
    // shrink. Variation 4 (d 5, g 300) flashes at 2000, 3600, 4880.
    int R = 10000, s = R / d;
    for (;;) {
        if (s > t) return false;
        if (t <= s + g) return true;
        R -= s;
        t -= s;
        s = R / d;
        // Once the wait is shorter than a flash, flashes would overlap and B stays: for variation
        // 4 from 8656 on.
        if (s < g) return true;
    }
}

int drawFlash(Frame& f)
{
    f.copyAll(flashShowsB(int(10000.0 * f.p), f.v[0]) ? f.B : f.A);
    return 1;
}

} // namespace

TW_CALLBACKS(FlashOver, kFlashOver, drawFlash)
