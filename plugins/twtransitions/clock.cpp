// Clock: clock hands uncover B in every cell.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Clock)

namespace {

using namespace tw;

constexpr Field kClockwise = boolField("IsClockwise", "Clockwise", "Defines if Vb appears clockwise or counterclockwise.");

Transition kClock = {
    .menu = "Transitions/Special/Clock",
    .sign = "Clock (Vm plug-in SDK effect)",
    .description = "Vb becomes visible clockwise.",
    .init = ClockInit,
    .render = ClockRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               kClockwise,
               selector("SmoothingFactor", "Gauss Filter", "Adds a kind of blur effect to the hand of the clock.", "None", "Small", "Medium", "Large")},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 1), setInt(5, 0)},
};

}  // namespace

TW_CALLBACKS(Clock, kClock, TW_LATER)
