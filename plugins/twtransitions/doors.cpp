// Doors, Vertical Doors, Swinging Door and Vertical Swinging Door: A opens on hinges.
// Declarations and defaults; the renderers are not built yet.
#include "transition.h"

TW_FORWARD(Doors)
TW_FORWARD(DoorsVertical)
TW_FORWARD(SwingingDoor)
TW_FORWARD(SwingingDoorVertical)

namespace {

using namespace tw;

constexpr Field kClosing = boolField("IsDoorClosing", "Closing Door", "Specifies whether the doors will close or open.");
constexpr Field kAntiAlias = boolField("IsAntiAlias", "Anti-Aliasing", "This option offers an improvement of quality.");

Transition kDoors = {
    .menu = "Transitions/3D/Doors",
    .sign = "Doors (Vm plug-in SDK effect)",
    .description = "Va opens like swinging doors and shows Vb.",
    .init = DoorsInit,
    .render = DoorsRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               kClosing,
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 0)},
};

Transition kDoorsVertical = {
    .menu = "Transitions/3D/Vertical Doors",
    .sign = "Vertical Doors (Vm plug-in SDK effect)",
    .description = "Like Doors, but doors are swinging vertical.",
    .init = DoorsVerticalInit,
    .render = DoorsVerticalRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               kClosing,
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 0)},
};

Transition kSwingingDoor = {
    .menu = "Transitions/3D/Swinging Door",
    .sign = "Swinging Door (Vm plug-in SDK effect)",
    .description = "Va opens like a single swinging door and shows Vb.",
    .init = SwingingDoorInit,
    .render = SwingingDoorRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               kClosing,
               boolField("IsLeftDoor", "Left Door Hinge", "Specifies whether the hinge is on the left or right."),
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 1), setInt(6, 0)},
};

Transition kSwingingDoorVertical = {
    .menu = "Transitions/3D/Vertical Swinging Door",
    .sign = "Vertical Swinging Door (Vm plug-in SDK effect)",
    .description = "Like Swinging Door, but the door is swinging vertical.",
    .init = SwingingDoorVerticalInit,
    .render = SwingingDoorVerticalRenderVideoRT,
    .fields = {kDivideX,
               kDivideY,
               kPenColour,
               kPenThickness,
               kClosing,
               boolField("IsTopDoor", "Top Door Hinge", "Specifies whether the hinge is at the top or bottom."),
               kAntiAlias},
    .steps = {setInt(0, 1), setInt(1, 1), kBlack(2), setInt(3, 0), setInt(4, 0), setInt(5, 1), setInt(6, 0)},
};

}  // namespace

TW_CALLBACKS(Doors, kDoors, TW_LATER)
TW_CALLBACKS(DoorsVertical, kDoorsVertical, TW_LATER)
TW_CALLBACKS(SwingingDoor, kSwingingDoor, TW_LATER)
TW_CALLBACKS(SwingingDoorVertical, kSwingingDoorVertical, TW_LATER)
