// Flash Over: flashes of B come faster until B stays.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(FlashOver)

namespace {

using namespace tw;

Transition kFlashOver = {
    .menu = "Transitions/Special/Flash Over",
    .sign = "Flash Over (Vm plug-in SDK effect)",
    .description = "Vb flashes in front of Va.",
    .init = FlashOverInit,
    .render = FlashOverRenderVideoRT,
    .fields = {longField("Variation", "Variation (1..8)", 1, 8, "Offers different types of flash overs.")},
    .steps = {setInt(0, 4)},
};

}  // namespace

TW_CALLBACKS(FlashOver, kFlashOver, TW_LATER)
