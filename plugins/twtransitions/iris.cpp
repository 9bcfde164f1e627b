// Iris Cross, Iris Diamond, Iris Squared and Iris Star: B shows in a shape that grows from
// the middle of each cell.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(IrisCross)
TW_FORWARD(IrisDiamond)
TW_FORWARD(IrisSquared)
TW_FORWARD(IrisStar)

namespace {

using namespace tw;

constexpr Field kIrisDirection = selector("Direction", "Direction", "Specifies whether the iris is opened or closed.", "Open Va", "Close Vb");

Transition kIrisCross = {
    .menu = "Transitions/Iris/Iris Cross",
    .sign = "Iris Cross (Vm plug-in SDK effect)",
    .description = "Va opens like a cross iris showing Vb.",
    .init = IrisCrossInit,
    .render = IrisCrossRenderVideoRT,
    .fields = {kIrisDirection,
               kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisDiamond = {
    .menu = "Transitions/Iris/Iris Diamond",
    .sign = "Iris Diamond (Vm plug-in SDK effect)",
    .description = "Va opens like a diamond iris showing Vb.",
    .init = IrisDiamondInit,
    .render = IrisDiamondRenderVideoRT,
    .fields = {kIrisDirection,
               kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisSquared = {
    .menu = "Transitions/Iris/Iris Squared",
    .sign = "Iris Squared (Vm plug-in SDK effect)",
    .description = "Va opens like a squared iris showing Vb.",
    .init = IrisSquaredInit,
    .render = IrisSquaredRenderVideoRT,
    .fields = {kIrisDirection,
               kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0)},
};

Transition kIrisStar = {
    .menu = "Transitions/Iris/Iris Star",
    .sign = "Iris Star (Vm plug-in SDK effect)",
    .description = "Va opens like a star-shaped iris showing Vb.",
    .init = IrisStarInit,
    .render = IrisStarRenderVideoRT,
    .fields = {kIrisDirection,
               kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               selector("SmoothingFactor", "Gauss Filter", "This filter allows you to add a kind of blur effect.", "None", "Small", "Medium", "Large")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

}  // namespace

TW_CALLBACKS(IrisCross, kIrisCross, TW_LATER)
TW_CALLBACKS(IrisDiamond, kIrisDiamond, TW_LATER)
TW_CALLBACKS(IrisSquared, kIrisSquared, TW_LATER)
TW_CALLBACKS(IrisStar, kIrisStar, TW_LATER)
