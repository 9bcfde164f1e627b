// Traditional Fade, Dither Dissolve, Random Dissolve, Chaotic Dissolve, Mosaic and Brightness
// Plasma: the picture changes pixel by pixel.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(FadeDissolve)
TW_FORWARD(DitherDissolve)
TW_FORWARD(RandomDissolve)
TW_FORWARD(ChaoticDissolve)
TW_FORWARD(Mosaic)
TW_FORWARD(BrightnessPlasma)

namespace {

using namespace tw;

Transition kFadeDissolve = {
    .menu = "Transitions/Dissolve/Traditional Fade",
    .sign = "Traditional Fade (Vm plug-in SDK effect)",
    .description = "Va fades over to Vb.",
    .init = FadeDissolveInit,
    .render = FadeDissolveRenderVideoRT,
    .fields = {alphaField("Progression", "Progression", "Allows to adjust the fade's progression.")},
    .steps = {setKey(0, 0.0, 0.0), setKey(0, 0.5, 0.5), setKey(0, 1.0, 1.0)},
};

Transition kDitherDissolve = {
    .menu = "Transitions/Dissolve/Dither Dissolve",
    .sign = "Dither Dissolve (Vm plug-in SDK effect)",
    .description = "Va dithers to Vb.",
    .init = DitherDissolveInit,
    .render = DitherDissolveRenderVideoRT,
};

Transition kRandomDissolve = {
    .menu = "Transitions/Dissolve/Random Dissolve",
    .sign = "Random Dissolve (Vm plug-in SDK effect)",
    .description = "Va dithers randomly to Vb.",
    .init = RandomDissolveInit,
    .render = RandomDissolveRenderVideoRT,
};

Transition kChaoticDissolve = {
    .menu = "Transitions/Dissolve/Chaotic Dissolve",
    .sign = "Chaotic Dissolve (Vm plug-in SDK effect)",
    .description = "Va blows up to chaotic pixels showing Vb.",
    .init = ChaoticDissolveInit,
    .render = ChaoticDissolveRenderVideoRT,
    .fields = {colourField("Color", "Background Color", "Defines the background color.")},
    .steps = {setColour(0, 155, 155, 155)},
};

Transition kMosaic = {
    .menu = "Transitions/Dissolve/Mosaic",
    .sign = "Mosaic (Vm plug-in SDK effect)",
    .description = "Vb becomes visible like a mosaic.",
    .init = MosaicInit,
    .render = MosaicRenderVideoRT,
};

Transition kBrightnessPlasma = {
    .menu = "Transitions/Dissolve/Brightness Plasma",
    .sign = "Brightness Plasma (Vm plug-in SDK effect)",
    .description = "Va is cut by a brightness threshold to reveal Vb.",
    .init = BrightnessPlasmaInit,
    .render = BrightnessPlasmaRenderVideoRT,
    .fields = {boolField("DARK2LIGHT", "Dark to Light", "Specifies whether the clips changing process proceeds from dark to light or vice versa."),
               boolField("VA_CUT", "Cut Va", "Choose here to depend on the brightness of Va or Vb.")},
    .steps = {setInt(0, 1), setInt(1, 1)},
};

}  // namespace

TW_CALLBACKS(FadeDissolve, kFadeDissolve, TW_LATER)
TW_CALLBACKS(DitherDissolve, kDitherDissolve, TW_LATER)
TW_CALLBACKS(RandomDissolve, kRandomDissolve, TW_LATER)
TW_CALLBACKS(ChaoticDissolve, kChaoticDissolve, TW_LATER)
TW_CALLBACKS(Mosaic, kMosaic, TW_LATER)
TW_CALLBACKS(BrightnessPlasma, kBrightnessPlasma, TW_LATER)
