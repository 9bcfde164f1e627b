// Peel: A is peeled off like a sheet from a corner.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Peel)

namespace {

using namespace tw;

constexpr Field kTransparent =
    boolField("Transparent", "Transparent", "Specifies whether the sheet is transparent or has a particular color.",
              "XodfHideCurve");

Transition kPeel = {
    .menu = "Transitions/3D/Peel",
    .sign = "Peel (Xo plug-in SDK transition)",
    .description = "Peels Va like a sheet and shows Vb.",
    .init = PeelInit,
    .render = PeelRenderVideoRT,
    .fields = {colourField("Color", "Sheet Color", "Defines the color of the sheet which is peeled off."), kTransparent,
               selector("Corner", "Peel Corner", "Specifies the starting point of the transition.", "Bottom Left",
                        "Bottom Right", "Top Left", "Top Right"),
               selector("Direction", "Direction", "Defines the direction of the transition.", "Peel Forward",
                        "Peel Backward")},
    .steps = {setColour(0, 255, 255, 255), setInt(1, 0), setInt(2, 0), setInt(3, 0)},
};

} // namespace

TW_CALLBACKS(Peel, kPeel, TW_LATER)
