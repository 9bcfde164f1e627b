// Roll: A rolls up like a sheet of paper.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Roll)

namespace {

using namespace tw;

constexpr Field kTransparent =
    boolField("Transparent", "Transparent", "Specifies whether the sheet is transparent or has a particular color.",
              "XodfHideCurve");

Transition kRoll = {
    .menu = "Transitions/3D/Roll",
    .sign = "Roll (Xo plug-in SDK effect)",
    .description = "Rolls Va like a sheet of paper and shows Vb.",
    .init = RollInit,
    .render = RollRenderVideoRT,
    .fields = {colourField("Color", "Sheet Color", "Defines the color of the sheet which is rolled up."), kTransparent,
               selector("Corner", "Roll Direction", "Specifies the starting point of the transition.", "Left > Right",
                        "Right > Left", "Top > Bottom", "Bottom > Top")},
    .steps = {setColour(0, 255, 255, 255), setInt(1, 0), setInt(2, 0)},
};

} // namespace

TW_CALLBACKS(Roll, kRoll, TW_LATER)
