// Fractal: A dissolves into B along the contour lines of a fractal landscape.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Fractal)
void FractalDeleteUserData(t_XoHostInfo* h);

namespace {

using namespace tw;

Transition kFractal = {
    .menu = "Transitions/Dissolve/Fractal",
    .sign = "Fractal (Xo plug-in SDK effect)",
    .description = "Fractal landscape.",
    .init = FractalInit,
    .render = FractalRenderVideoRT,
    .deleteUserData = FractalDeleteUserData,
    .fields = {floatA("Roughness", "Roughness", 1, 255, "Specifies the granularity of the whole fractal."),
               floatA("Spectrum", "Spectrum", 1, 1024, "Defines the strength of the gradients at the fractal's borders."),
               floatA("Zero Line", "Zero Line", -255, 255, "Specifies the visibility of the clips connected by the transition."),
               longField("Random Seed", "Variation (1..30000)", 1, 30000, "Defines different types of fractals.")},
    .steps = {setKey(0, 1.0, 100.0), setKey(1, 1.0, 1024.0), setKey(2, 0.0, -128.0), setKey(2, 1.0, 128.0), setInt(3, 2002)},
};

}  // namespace

TW_CALLBACKS(Fractal, kFractal, TW_LATER)
// Nothing is held per instance until the renderer exists.
void FractalDeleteUserData(t_XoHostInfo*) {}
