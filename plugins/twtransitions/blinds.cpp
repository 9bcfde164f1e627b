// Venetian Blinds: A closes like the slats of a blind.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(VenetianBlinds)

namespace {

using namespace tw;

Transition kVenetianBlinds = {
    .menu = "Transitions/3D/Venetian Blinds",
    .sign = "Venetian Blinds (Vm plug-in SDK effect)",
    .description = "Va closes like venetian blinds.",
    .init = VenetianBlindsInit,
    .render = VenetianBlindsRenderVideoRT,
    .fields = {longField("NumberOfBlinds", "Number of Blinds (1..20)", 1, 20, "Defines the number of blinds."),
               kPenColour,
               kPenThickness,
               selector("SmoothingFactor", "Gauss Filter", "This filter allows you to add a kind of blur effect to the transition.", "None", "Small", "Medium", "Large")},
    .steps = {setInt(0, 8), kBlack(1), setInt(2, 0), setInt(3, 0)},
};

}  // namespace

TW_CALLBACKS(VenetianBlinds, kVenetianBlinds, TW_LATER)
