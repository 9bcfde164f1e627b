// Iris Round: B shows in a circle that grows from the middle of each cell.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(IrisRound)

namespace {

using namespace tw;

constexpr Field kIrisDirection = selector("Direction", "Direction", "Specifies whether the iris is opened or closed.", "Open Va", "Close Vb");

Transition kIrisRound = {
    .menu = "Transitions/Iris/Iris Round",
    .sign = "Iris Round (Vm plug-in SDK effect)",
    .description = "Va opens like a round iris showing Vb.",
    .init = IrisRoundInit,
    .render = IrisRoundRenderVideoRT,
    .fields = {kIrisDirection,
               kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               boolField("Anti-Aliasing", "Anti-Aliasing", "This option offers an improvement of quality.")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

}  // namespace

TW_CALLBACKS(IrisRound, kIrisRound, TW_LATER)
