// Smouldering Paper: A burns away like paper in two colours.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(SmoulderingPaper)
void SmoulderingPaperDeleteUserData(t_XoHostInfo* h);

namespace {

using namespace tw;

Transition kSmoulderingPaper = {
    .menu = "Transitions/Special/SmoulderingPaper",
    .sign = "It looks like smouldering paper",
    .description = "It looks like smouldering paper.",
    .init = SmoulderingPaperInit,
    .render = SmoulderingPaperRenderVideoRT,
    .deleteUserData = SmoulderingPaperDeleteUserData,
    .context = "Smouldering Paper",
    .fields = {floatA("RandomSettings", "Degree of Accident", 0, 255, "Specifies the appearance of the smouldering paper."),
               colourField("Color1", "First Color", "Defines one color for the smouldering paper."),
               colourField("Color2", "Second color", "Defines another color for the smouldering paper."),
               longField("Variations of Transition", "Variation (1..5000)", 1, 5000, "Choose different types of smouldering paper.")},
    .steps = {setInt(3, 2002), setColour(1, 170, 170, 170), kBlack(2), setKey(0, 0.5, 128.0)},
};

}  // namespace

TW_CALLBACKS(SmoulderingPaper, kSmoulderingPaper, TW_LATER)
// Nothing is held per instance until the renderer exists.
void SmoulderingPaperDeleteUserData(t_XoHostInfo*) {}
