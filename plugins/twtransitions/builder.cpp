// Builder: B is laid over A like a brick wall.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Builder)

namespace {

using namespace tw;

Transition kBuilder = {
    .menu = "Transitions/Special/Builder",
    .sign = "Builder (Vm plug-in SDK effect)",
    .description = "Vb builds up like a wall.",
    .init = BuilderInit,
    .render = BuilderRenderVideoRT,
    .fields = {selector("Direction", "Direction", "Specifies whether Vb is built up or Va built down.", "Build Vb Up", "Build Va Down"),
               kDivideX,
               kDivideY},
    .steps = {setInt(0, 0), setInt(1, 1), setInt(2, 1)},
};

}  // namespace

TW_CALLBACKS(Builder, kBuilder, TW_LATER)
