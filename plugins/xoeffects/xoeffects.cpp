// Entry of libxol.xoeffects: fills the shared texts and runs the families' declarations in the
// order the host lists the objects.
#include "carried.h"
#include "xoeffects.h"

// Zero-initialised, so a text read before XoDeclare has run is a null pointer; XoDeclare leaves
// entries 6 to 9 untouched.
const char* COMMON_STR[10] = {};

namespace {

const XoDeclareFamily kCalls[] = {
    ProcessCopyDeclare,
    ProcessMatteDeclare,
    ProcessBlurDeclare,
    ProcessShutterDeclare,
    ProcessMediaSourceDeclare,
    ProcessGradientDeclare,
    ProcessDrawShapeDeclare,
    ProcessFillAndShadowDeclare,
    ProcessBluescreenDeclare,
    ProcessPasteDeclare,
    ProcessAureolDeclare,
    ProcessMixDeclare,
    ProcessStarGenDeclare,
    ProcessMapperDeclare,
    ProcessMultiswitcherDeclare,
    ProcessMotionBlurDeclare,
    ProcessBumpDeclare,
    ProcessCloudsDeclare,
    ProcessRecolorDeclare,
    ProcessAudioSwitcherDeclare,
    ProcessRururedIvDeclare,
    ProcessAudioSineGeneratorDeclare,
    ProcessDropShadowDeclare,
    ProcessCropDeclare,
    ProcessTimeWarpDeclare,
    ProcessPerspectiveDeclare,
    ProcessDottDeclare,
    ProcessOverlayDeclare,
    ProcessCrumbleDeclare,
    ProcessKeyerDeclare,
    ProcessLightningDeclare,
    ProcessAlphaExDeclare,
    ProcessSpreadDeclare,
    ProcessTimeWarpDeclare,
    ProcessWiperDeclare,
    ProcessKeyer2Declare,
    ProcessChamixDeclare,
    ProcessDeinterlaceDeclare,
    ProcessDeinterlace2Declare,
    ProcessTestPatternDeclare,
    ProcessSimpleAudioSwitcherDeclare,
    ProcessAudioTransitionDeclare,
    ProcessStarGen2Declare,
    ProcessAudioOverlayDeclare,
    ProcessAudioVolumeDeclare,
    ProcessSlomotionDeclare,
};
// Stops the build when a family is added or dropped without a matching change here; the second
// time warp entry counts too.
static_assert(sizeof kCalls / sizeof kCalls[0] == 46);

} // namespace

// The table is static, so the caller must not free it, and a null count just skips the size.
const XoDeclareFamily* XoDeclareCalls(int* count)
{
    if (count) *count = int(sizeof kCalls / sizeof kCalls[0]);
    return kCalls;
}

XO_EXPORT int XoDeclare(t_XoHostInfo* host)
{
    static const char* const kTexts[6] = {"O&K",      "&Cancel",  "Background", "Memory allocation error",
                                          "Geometry", "see curve"};
    // The texts go in before the calls below, so a declaration can already read them; a second run
    // stores the same pointers.
    for (int i = 0; i < 6; ++i) COMMON_STR[i] = kTexts[i];
    // Results are dropped, so a family that answers 0, as ProcessWiperDeclare does, does not stop
    // those after it.
    for (XoDeclareFamily call : kCalls) call(host);
    return 1;
}
