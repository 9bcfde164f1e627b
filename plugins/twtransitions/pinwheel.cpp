// Pin Wheel: sixteen wedges open around the middle.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(PinWheel)

namespace {

using namespace tw;

constexpr Field kClockwise = boolField("IsClockwise", "Clockwise", "Defines if Vb appears clockwise or counterclockwise.");

Transition kPinWheel = {
    .menu = "Transitions/Special/Pin Wheel",
    .sign = "Pin Wheel (Vm plug-in SDK effect)",
    .description = "Vb becomes visible through a pinwheel.",
    .init = PinWheelInit,
    .render = PinWheelRenderVideoRT,
    .fields = {kClockwise,
               boolField("Anti-Aliasing", "Anti-Aliasing", "This option offers an improvement of quality.")},
    .steps = {setInt(0, 1), setInt(1, 0)},
};

}  // namespace

TW_CALLBACKS(PinWheel, kPinWheel, TW_LATER)
