// Spin Away: A spins away in tiles.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Spin)

namespace {

using namespace tw;

constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

Transition kSpin = {
    .menu = "Transitions/3D/Spin Away",
    .sign = "Spin Away (Vm plug-in SDK effect)",
    .description = "Va spins around and turns to Vb.",
    .init = SpinInit,
    .render = SpinRenderVideoRT,
    .order = {"Image1 > Image2", "Image2 > Image1"},
    .fields = {selector("Direction", "Spin Direction", "Specifies the direction of the spinning process.",
                        "Left > Right", "Right > Left", "Top > Bottom", "Bottom > Top"),
               kDivideX, kDivideY, colourField("Color", "Background Color", "Defines the background color."),
               kAntiAlias,
               boolField("SharpTines", "Sharp Tines (on subdivision)",
                         "Specifies whether the tines are sharp or rather smooth.")},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1), kBlack(3), setInt(4, 0), setInt(5, 0)},
};

} // namespace

TW_CALLBACKS(Spin, kSpin, TW_LATER)
