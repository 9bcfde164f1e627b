// Entry of libxol.xoeffects: fills the shared texts and runs the families' declarations in the
// order the host lists the objects.
#include "xoeffects.h"

const char* COMMON_STR[10] = {};

namespace {

// Families whose effects this library does not carry yet declare nothing.
int declaresNothing(t_XoHostInfo*) { return 0; }

#define XO_LATER(fn) \
    int fn(t_XoHostInfo* h) { return declaresNothing(h); }
XO_LATER(ProcessDrawShapeDeclare)
XO_LATER(ProcessPasteDeclare)
XO_LATER(ProcessAureolDeclare)
XO_LATER(ProcessStarGenDeclare)
XO_LATER(ProcessMapperDeclare)
XO_LATER(ProcessDottDeclare)
XO_LATER(ProcessCrumbleDeclare)
XO_LATER(ProcessLightningDeclare)
XO_LATER(ProcessWiperDeclare)
XO_LATER(ProcessChamixDeclare)
XO_LATER(ProcessStarGen2Declare)
#undef XO_LATER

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
static_assert(sizeof kCalls / sizeof kCalls[0] == 46);

} // namespace

const XoDeclareFamily* XoDeclareCalls(int* count)
{
    if (count) *count = int(sizeof kCalls / sizeof kCalls[0]);
    return kCalls;
}

XO_EXPORT int XoDeclare(t_XoHostInfo* host)
{
    static const char* const kTexts[6] = {"O&K",      "&Cancel",  "Background", "Memory allocation error",
                                          "Geometry", "see curve"};
    for (int i = 0; i < 6; ++i) COMMON_STR[i] = kTexts[i];
    for (XoDeclareFamily call : kCalls) call(host);
    return 1;
}
