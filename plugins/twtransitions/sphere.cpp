// Sphere: A turns into a spinning sphere.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Sphere)

namespace {

using namespace tw;

Transition kSphere = {
    .menu = "Transitions/3D/Sphere",
    .sign = "Sphere (Xo plug-in SDK effect)",
    .description = "Va turns into a spinning sphere showing Vb.",
    .init = SphereInit,
    .render = SphereRenderVideoRT,
    .fields = {selector("Direction", "Spin Direction", "Specifies the direction of the spinning process.",
                        "Left > Right", "Right > Left", "Top > Bottom", "Bottom > Top"),
               colourField("Color", "Background Color", "Defines the background color.")},
    .steps = {setInt(0, 0), setColour(1, 255, 255, 255)},
};

} // namespace

TW_CALLBACKS(Sphere, kSphere, TW_LATER)
