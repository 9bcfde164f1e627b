// Hilbert Mosaic: cells switch from A to B along a Hilbert curve.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(HilbertMosaic)

namespace {

using namespace tw;

Transition kHilbertMosaic = {
    .menu = "Transitions/Dissolve/Hilbert Mosaic",
    .sign = "Hilbert Mosaic (Vm plug-in SDK effect)",
    .description = "Vb becomes visible like a  hilbert mosaic.",
    .init = HilbertMosaicInit,
    .render = HilbertMosaicRenderVideoRT,
};

}  // namespace

TW_CALLBACKS(HilbertMosaic, kHilbertMosaic, TW_LATER)
