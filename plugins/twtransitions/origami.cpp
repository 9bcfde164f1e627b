// Origami Unfold: B unfolds over A like a folded sheet.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Origami)

namespace {

using namespace tw;

constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

Transition kOrigami = {
    .menu = "Transitions/3D/Origami Unfold",
    .sign = "Origami Unfold (Vm plug-in SDK effect)",
    .description = "Vb unfolds origami style.",
    .init = OrigamiInit,
    .render = OrigamiRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               boolField("IsUnfolding", "Unfold", "Specifies whether the origami is folded or unfolded."),
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 1), setInt(5, 0)},
};

}  // namespace

TW_CALLBACKS(Origami, kOrigami, TW_LATER)
