// Shredder: A is torn into strips behind a ragged front.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Shredder)

namespace {

using namespace tw;

Transition kShredder = {
    .menu = "Transitions/Special/Shredder",
    .sign = "Shredder (Vm plug-in SDK effect)",
    .description = "Va is shredded making Vb visible.",
    .init = ShredderInit,
    .render = ShredderRenderVideoRT,
    .fields = {direction4("Specifies the direction from where the shredder starts.")},
    .steps = {setInt(0, 0)},
};

}  // namespace

TW_CALLBACKS(Shredder, kShredder, TW_LATER)
