// libxol.xoeffects: the shared text table, the declaration functions of the families in the
// order XoDeclare calls them, and the callbacks and kernels other files and tests reach.
#pragma once

#include "xodecl.h"
#include "xohls.h" // RGB_to_HLS, HLS_to_RGB (Recolor)
#include "xoglue.h"
#include "xorender.h"

// Shared interface texts; XoDeclare fills entries 0 to 5.
XO_EXPORT const char* COMMON_STR[10];
// Each value is an index into COMMON_STR, so this order has to match kTexts in XoDeclare:
// XO_STR_NOMEM is 3 and yields "Memory allocation error", the text WiperRenderVideo reports when
// it cannot get a picture. A new text needs a name here, a literal there and a larger loop bound,
// and the table ends at index 9.
enum { XO_STR_OK = 0, XO_STR_CANCEL, XO_STR_BACKGROUND, XO_STR_NOMEM, XO_STR_GEOMETRY, XO_STR_CURVE };

// Has to run before code that reads COMMON_STR. It answers 1 whatever the families return, so the
// result does not tell whether a given family declared anything.
XO_EXPORT int XoDeclare(t_XoHostInfo* host);

using XoDeclareFamily = int (*)(t_XoHostInfo*);

// The declaration calls in their order (47; time warp twice).
const XoDeclareFamily* XoDeclareCalls(int* count);

// Families built so far; the others declare nothing yet.
XO_EXPORT int ProcessCopyDeclare(t_XoHostInfo* host);
// A family function must fit XoDeclareFamily, taking the host and returning int, or its entry in
// kCalls will not compile. The order in kCalls, not the order of these lines, decides when it
// runs: Blur is third there, right after Matte.
XO_EXPORT int ProcessMatteDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessMediaSourceDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAudioSineGeneratorDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessBlurDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessGradientDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessCloudsDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessTestPatternDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessFillAndShadowDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessKeyerDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessBluescreenDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessOverlayDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDeinterlaceDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDeinterlace2Declare(t_XoHostInfo* host);
XO_EXPORT int ProcessRecolorDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAlphaExDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessSpreadDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessMixDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessShutterDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessCropDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDropShadowDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAudioTransitionDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAudioVolumeDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAudioOverlayDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessSimpleAudioSwitcherDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessKeyer2Declare(t_XoHostInfo* host);

// Solid Color.
int MatteInit(t_XoHostInfo* host);
t_XoPic* MatteRenderVideo(t_XoHostInfo* host);
// Copy.
int CopyInit(t_XoHostInfo* host);
t_XoPic* CopyRenderVideo(t_XoHostInfo* host);
// Sine audio generator.
extern int SINE_FREQUENCY, SINE_VOLUME;
int AudioSineGeneratorInit(t_XoHostInfo* host);
// The record comes by non-const pointer, so a probe can change the offered format as well as judge
// it; xo::probeAudioFloatOrInt at the end of this header works that way.
int AudioSineGeneratorProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int AudioSineGeneratorMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
// Blur.
int BlurInit(t_XoHostInfo* host);
t_XoPic* BlurRenderVideo(t_XoHostInfo* host);
// Gradient.
int GradientInit(t_XoHostInfo* host);
t_XoPic* GradientRenderVideo(t_XoHostInfo* host);
// Clouds.
int CloudsInit(t_XoHostInfo* host);
t_XoPic* CloudsRenderVideo(t_XoHostInfo* host);
// Test Pattern.
extern int TEST_PATTERN_FIELD;
// Bar colours of one set (pixel words: alpha in bits 24-31, then red, green, blue).
struct TestPatternColours {
    // In this layout opaque red is 0xFFFF0000 and opaque yellow 0xFFFFFF00. On a little-endian
    // machine the word lies in memory as blue, green, red, alpha, the order in which
    // WiperRenderVideo fills a _color_t. The six fields share one type, so a brace list in the
    // wrong order compiles and paints the wrong bars.
    uint32_t yellow, cyan, green, magenta, red, blue;
};
int TestPatternInit(t_XoHostInfo* host);
t_XoPic* TestPatternRenderVideo(t_XoHostInfo* host);
// Returns an int where TestPatternRenderVideo returns a picture, so the caller cannot get the
// frame from the return value and must not treat the two as interchangeable.
int TestPatternRenderVideoRT(t_XoHostInfo* host);
// Stride is separate from width so that the rectangle can be narrower than the rows it lies in.
// There is no x or y parameter, so a caller places the rectangle through the pixels pointer.
void TestPatternFillRect(uint32_t* pixels, int stride, int width, int height, uint32_t colour);
// Unlike TestPatternFillRect this takes no stride, so a caller has no way to describe rows with
// padding between them; the same holds for the two bar functions below.
void TestPatternSmpteBars(uint32_t* pixels, int width, int height, const TestPatternColours& c);
void TestPatternSmpteBarsComp(uint32_t* pixels, int width, int height, const TestPatternColours& c);
void TestPatternFullFieldBars(uint32_t* pixels, int width, int height, const TestPatternColours& c);
// Fill Geometry.
int FillAndShadowInit(t_XoHostInfo* host);
t_XoPic* FillAndShadowRenderVideo(t_XoHostInfo* host);
// Color Keyer.
int KeyerInit(t_XoHostInfo* host);
int KeyerRenderVideoRT(t_XoHostInfo* host);
int KeyerCompInit(t_XoHostInfo* host);
t_XoPic* KeyerCompRenderVideo(t_XoHostInfo* host);
// Blends a foreground pixel at opacity alpha (0..255) into an output pixel.
void KeyerBlend(_color_t* out, _color_t foreground, int alpha);
// Bluescreen and Greenscreen.
extern int BLUESCREEN_XORVANTINE;
int BluescreenInit(t_XoHostInfo* host);
t_XoPic* BluescreenRenderVideo(t_XoHostInfo* host);
int BluescreenRenderVideoRT(t_XoHostInfo* host);
// Neither picture is const, so the signature does not promise that key keeps its contents; copy it
// first if it is needed unchanged afterwards. The six floats convert freely into one another's
// places, so check their order at each call.
XO_EXPORT int Bluescreen(t_XoHostInfo* host, t_XoPic* out, t_XoPic* key, float d1, float d2, float opacity,
                         float shrink, float blur, float aspect);
XO_EXPORT int Greenscreen(t_XoHostInfo* host, t_XoPic* out, t_XoPic* key, float d1, float d2, float opacity,
                          float shrink, float blur, float aspect);
// Overlay.
int OverlayInit(t_XoHostInfo* host);
t_XoPic* OverlayRenderVideo(t_XoHostInfo* host);
int OverlayRenderVideoRT(t_XoHostInfo* host);
// One channel of a blending mode; Lb and Lf the channel spreads of the two pixels (mode 6).
int OverlayBlendChannel(int mode, int b, int f, int Lb, int Lf);
// Source, method and mode are neighbouring ints, and a swapped pair compiles without a warning. A
// picture is both passed as out and returned, so a caller should use the returned pointer for the
// result.
t_XoPic* OverlayCombine(t_XoPic* bg, t_XoPic* fg, t_XoPic* matte, float opacity, int source, int method, int mode,
                        t_XoHostInfo* host, t_XoPic* out);
// Deinterlace and Deinterlace Basic.
XO_EXPORT int paramINPUT, paramTHRESHOLD, paramEDGEDETECT, paramBLEND;
// One width and one height serve both buffers, so dst and src must have the same dimensions, and
// without a stride parameter row padding cannot be described.
XO_EXPORT int deinterlace(uint32_t* dst, const uint32_t* src, int width, int height, int threshold, int edge,
                          int blend);
XO_EXPORT int mydeinterlace(t_XoHostInfo* host, uint32_t* dst, const uint32_t* src, int width, int height, int method);
int DeinterlaceInit(t_XoHostInfo* host);
t_XoPic* DeinterlaceRenderVideo(t_XoHostInfo* host);
int DeinterlaceRenderVideoRT(t_XoHostInfo* host);
int Deinterlace2Init(t_XoHostInfo* host);
t_XoPic* Deinterlace2RenderVideo(t_XoHostInfo* host);
int Deinterlace2RenderVideoRT(t_XoHostInfo* host);
// Recolor.
int RecolorInit(t_XoHostInfo* host);
t_XoPic* RecolorRenderVideo(t_XoHostInfo* host);
XO_EXPORT t_XoPic* recolor_pic(t_XoPic* source, double position, t_XoHostInfo* host);
// AlphaEx.
int AlphaExInit(t_XoHostInfo* host);
t_XoPic* AlphaExRenderVideo(t_XoHostInfo* host);
// The four variants share one signature, so one can replace another at a call or behind a function
// pointer without the compiler noticing; only the name tells them apart.
XO_EXPORT t_XoPic* PicAlphaExpand(t_XoHostInfo* host, t_XoPic* src, double r, double k);
XO_EXPORT t_XoPic* PicAlphaExpand2(t_XoHostInfo* host, t_XoPic* src, double r, double k);
XO_EXPORT t_XoPic* PicAlphaExpand3(t_XoHostInfo* host, t_XoPic* src, double r, double k);
XO_EXPORT t_XoPic* PicAlphaExpandF(t_XoHostInfo* host, t_XoPic* src, double r, double k);
// Spread.
int SpreadInit(t_XoHostInfo* host);
t_XoPic* SpreadRenderVideo(t_XoHostInfo* host);
XO_EXPORT t_XoPic* SpreadPicDir(t_XoPic* source, double length, double theta, double aspect, int steps, int method,
                                t_XoHostInfo* host);
// DadEzovo (declared for Xorvantine hosts only).
extern int KEY2_BACKGROUND, KEY2_FOREGROUND, KEY2_HUE_ENABLE, KEY2_HUE, KEY2_LIGHT_ENABLE, KEY2_LIGHT, KEY2_DIFF_ENABLE,
    KEY2_COLOR, KEY2_DIFF, KEY2_COMBINE, KEY2_SHRINK;
int Keyer2Init(t_XoHostInfo* host);
t_XoPic* Keyer2RenderVideo(t_XoHostInfo* host);
// Takes red first, while _color_t holds blue first. Pass the members by name, since handing over a
// pixel's bytes in memory order would exchange red and blue.
XO_EXPORT int rgb_to_hue(int red, int green, int blue);
// Mix.
int MixInit(t_XoHostInfo* host);
t_XoPic* MixRenderVideo(t_XoHostInfo* host);
XO_EXPORT t_XoPic* mix_pics_union(const t_XoPic* a, const t_XoPic* b, float x, t_XoHostInfo* host);
XO_EXPORT t_XoPic* mix_pics_intersect(const t_XoPic* a, const t_XoPic* b, float x, t_XoHostInfo* host);
// Shutter.
int ShutterInit(t_XoHostInfo* host);
t_XoPic* ShutterRenderVideo(t_XoHostInfo* host);
XO_EXPORT int shutter_radial_alpha(t_XoHostInfo* host, t_XoPic* picture, float angle, float offset, float progress,
                                   float softness, float aspect, const double* hull, int smoothMode);
// Crop.
extern int CROP_INPUT, CROP_LEFT, CROP_TOP, CROP_RIGHT, CROP_BOTTOM, CROP_BOUNDS, CROP_COLOR;
// These cells are listed left, right, bottom, top, but the CROP_ cells above run left, top, right,
// bottom. Refer to them by name and do not carry a positional list from one set to the other.
extern int CROPC_INPUT, CROPC_GEO, CROPC_MANUAL, CROPC_BYGEO, CROPC_BOUNDS, CROPC_LEFT, CROPC_RIGHT, CROPC_BOTTOM,
    CROPC_TOP, CROPC_BLUR, CROPC_ALPHA;
int CropInit(t_XoHostInfo* host);
int CropRenderVideoRT(t_XoHostInfo* host);
int CropCompInit(t_XoHostInfo* host);
t_XoPic* CropCompRenderVideo(t_XoHostInfo* host);
XO_EXPORT void PicAreaCopy(t_XoPic* dst, const t_XoPic* src);
XO_EXPORT void PicAlphaSet(t_XoPic* picture);
// With C linkage the parameter types are not part of the linked name. If this declaration and the
// definition drift apart in a file that does not include this header, the program still links and
// the arguments are misread; the other extern "C" functions below need the same care.
extern "C" void PicAreaCopyMasked(t_XoPic* dst, const t_XoPic* src, int mode);
// Drop Shadow.
extern int DS_INPUT, DS_SHADOW_OPACITY, DS_OBJECT_OPACITY, DS_OFFSET, DS_DIRECTION, DS_BLUR, DS_COLOR, DS_INVERT;
int DropShadowInit(t_XoHostInfo* host);
int DropShadowRenderVideoRT(t_XoHostInfo* host);
int DropShadowComplexInit(t_XoHostInfo* host);
t_XoPic* DropShadowComplexRenderVideo(t_XoHostInfo* host);
XO_EXPORT uint8_t* blur_buffer(const uint8_t* map, int width, int height, float radius, t_XoHostInfo* host);
extern "C" t_XoPic* DropShadowCompose(t_XoPic* background, t_XoPic* foreground, t_XoPic* shadow, float shadowOpacity,
                                      float foreOpacity, float offset, float angle, int channel, int source,
                                      float blurRadius, int invert, t_XoHostInfo* host, t_XoPic* output,
                                      uint32_t colour);
// Perspective.
XO_EXPORT int ProcessPerspectiveDeclare(t_XoHostInfo* host);
extern int PERSP_INPUT, PERSP_BACKGROUND, PERSP_X, PERSP_Y, PERSP_Z, PERSP_RX, PERSP_RY, PERSP_RZ, PERSP_SX, PERSP_SY,
    PERSP_PX, PERSP_PY, PERSP_FOV, PERSP_OPACITY, PERSP_FILTERING, PERSP_COMPOSING;
// Background comes before input here, while the PERSP_ set starts with input, so the two lists do
// not match position by position.
extern int PERSPC_BACKGROUND, PERSPC_INPUT, PERSPC_X, PERSPC_Y, PERSPC_Z, PERSPC_RX, PERSPC_RY, PERSPC_RZ, PERSPC_SX,
    PERSPC_SY, PERSPC_PX, PERSPC_PY, PERSPC_FOV, PERSPC_OPACITY, PERSPC_FILTERING, PERSPC_COMPOSING;
// One frame's placement: the plane's reference point in output pixels, rotations in radians,
// scale divisors, the pivot in input pixels, the field of view in radians, the filtering and
// composing modes, the opacity on the 0 to 4096 scale and the pixel aspect.
struct PerspectiveParams {
    // PerspectiveProject takes this struct by pointer across C linkage, so its layout matters.
    // With 4-byte floats and an 8-byte double, eleven floats take 44 bytes and three int32_t 12,
    // which puts aspect at offset 56 without padding and makes the whole 64 bytes. Inserting a
    // member shifts those after it.
    float X, Y, Z, RX, RY, RZ, SX, SY, PX, PY, FOV;
    // Opacity is an integer on a scale where 4096 is full, so one half is 2048, and a plain 0 to 1
    // fraction stored here would truncate to 0 or 1. As 4096 is 1 << 12, a product with it can be
    // scaled back by a 12-bit shift, as the weights in WiperRenderVideo are.
    int32_t filtering, composing, opacity;
    double aspect;
};
int PerspectiveInit(t_XoHostInfo* host);
int PerspectiveRenderVideoRT(t_XoHostInfo* host);
int PerspectiveCompInit(t_XoHostInfo* host);
t_XoPic* PerspectiveCompRenderVideo(t_XoHostInfo* host);
// Params is not const, so refill the struct for each frame instead of counting on its values
// surviving the call.
extern "C" int PerspectiveProject(t_XoHostInfo* host, t_XoPic* output, t_XoPic* input, PerspectiveParams* params);
// Audio Transition.
XO_EXPORT int PARAM_INPUT1, PARAM_INPUT2, PARAM_INFADE, PARAM_OUTFADE;
int AudioTransitionInit(t_XoHostInfo* host);
t_XoSound* AudioTransitionRenderAudio(t_XoHostInfo* host);
int AudioTransitionProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int AudioTransitionMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer);
// Volume.
extern int AUDIOVOLUME_INPUT, AUDIOVOLUME_MASTER, AUDIOVOLUME_CHANNEL[8];
int AudioVolumeInit(t_XoHostInfo* host);
int AudioVolumeOnDialogOpen(t_XoHostInfo* host);
int AudioVolumeProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int AudioVolumeMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer);
// Audio Overlay.
extern int AUDIOOVERLAY_INPUT1, AUDIOOVERLAY_INPUT2, AUDIOOVERLAY_RATIO;
int AudioOverlayInit(t_XoHostInfo* host);
int AudioOverlayProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int AudioOverlayMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer);
// Simple Audio Switcher.
XO_EXPORT int PARAM_INPUT, PARAM_CH1, PARAM_CH2;
int SimpleAudioSwitcherInit(t_XoHostInfo* host);
t_XoSound* SimpleAudioSwitcherRenderAudio(t_XoHostInfo* host);

// Time effects, slow motion, particles and Bump.
namespace xo {
// A forward declaration is enough because this header uses Rand only by reference and pointer. A
// file that creates one or calls its methods needs the full class.
class Rand;
}
XO_EXPORT int ProcessSlomotionDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessFlickerTransDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAudioSwitcherDeclare(t_XoHostInfo* host);
// Stands twice in kCalls, so one XoDeclare call runs it twice with the same host; changes to it
// must allow for the second run.
XO_EXPORT int ProcessTimeWarpDeclare(t_XoHostInfo* host);
// Has no XO_EXPORT, unlike its neighbours; XoDeclare reaches it through kCalls, which needs only
// ordinary linkage between files.
int ProcessMotionBlurDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessMultiswitcherDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessRururedIvDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessBumpDeclare(t_XoHostInfo* host);
// Slow Motion ("SloMo [kor]").
extern int SLOMO_INPUT, SLOMO_OFFSET, SLOMO_LENGTH, SLOMO_METHOD;
int SlomotionInit(t_XoHostInfo* host);
int SlomotionProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int SlomotionMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int SlomotionProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* audio);
int SlomotionMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer);
// Flickering Fade.
extern int FLICKER_SOURCE, FLICKER_TARGET, FLICKER_DISTRIBUTION, FLICKER_COLORBY, FLICKER_COLOR, FLICKER_FLICKER;
int FlickerTransInit(t_XoHostInfo* host);
int FlickerTransProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int FlickerTransMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
// The generator comes by non-const reference, so numbers drawn in one pass advance it for the
// next, and the order of passes that share it affects the outcome. A start row and a step describe
// interlaced rows: 0 and 2 give rows 0, 2, 4, while 1 and 2 give 1, 3, 5.
int FlickerTransPass(t_XoHostInfo* host, TwVideoOne* frame, TwVideoOne* target, double x, int distribution,
                     int colourMode, const _color_t* colour, int firstRow, int rowStep, xo::Rand& rng);
// Audio Switcher (fields 0 inputs, 1 add, 2 delete, 3 group, 4 levels, 5 master).
int AudioSwitcherInit(t_XoHostInfo* host);
int AudioSwitcherOnDialogOpen(t_XoHostInfo* host);
// Field is a plain number, to be read against the list above, where 1 is add and 4 is levels;
// renumbering the fields means changing the numbers used here too.
int AudioSwitcherOnDialogItemEdit(t_XoHostInfo* host, int field);
void AudioSwitcherSyncLevels(t_XoHostInfo* host);
t_XoSound* AudioSwitcherRenderAudio(t_XoHostInfo* host);
// Time Warp.
extern int TW_INPUT, TW_INPUTMODE, TW_INFROM, TW_INTO, TW_INSEG, TW_CURVE, TW_TIME, TW_VELOCITY, TW_VELOCITYN,
    TW_TILEMODE, TW_TILE, TW_LENGTH, TW_OFFSET;
int TimeWarpInit(t_XoHostInfo* host);
int TimeWarpOnDialogOpen(t_XoHostInfo* host);
// The TW_ cells are variables filled at run time, so field has to be compared with them by if;
// they cannot serve as case labels.
int TimeWarpOnDialogItemEdit(t_XoHostInfo* host, int field);
t_XoPic* TimeWarpRenderVideo(t_XoHostInfo* host);
double TimeWarpMappedTime(t_XoHostInfo* host);
// Motion Blur (fields 0 input .. 7 premultiply); sums of four colour channels and the largest alpha.
struct MotionBlurSum {
    // The members have no initialisers, so clear the array before the first picture is added. The
    // sums are unsigned 32-bit and wrap silently: unweighted samples of 255 fit 16,843,009 times,
    // and a scaled weight lowers that limit in proportion. The last member is a maximum, not a
    // sum, so it must not be divided by a total weight.
    uint32_t red, green, blue, alpha, largest;
};
int MotionBlurInit(t_XoHostInfo* host);
t_XoPic* MotionBlurRenderVideo(t_XoHostInfo* host);
// The picture is const and the outcome stays in sums, so pass the same array for each picture that
// belongs to one result. Nothing is returned, so a caller gets no error code.
XO_EXPORT void SumUpdate(MotionBlurSum* sums, const t_XoPic* picture, int W, int H, float weight, int equal, int asIs);
// Multiswitcher (fields by number: operation 9 + c, first channel 13 + c, first input 17 + c, ...).
int MultiswitcherInit(t_XoHostInfo* host);
void MultiswitcherFillInputPopups(t_XoHostInfo* host);
int MultiswitcherOnDialogOpen(t_XoHostInfo* host);
// By the numbering above, c = 2 gives operation 11, first channel 15 and first input 19. The
// groups start four apart, so c has to stay within 0 to 3; 9 + 4 would already be the first
// channel of c = 0.
int MultiswitcherOnDialogItemEdit(t_XoHostInfo* host, int field);
t_XoPic* MultiswitcherRenderVideo(t_XoHostInfo* host);

// RururedIv: one field-id cell a field, in declaration order.
enum RivField {
    // Values count up from 0 and index RIV_CELLS, so this is 0 and RIV_BEFOREHANDSTART is 52.
    // Inserting or moving a name renumbers those after it, and the declaration order has to move
    // with it.
    RIV_BACKGROUND,
    RIV_PARTICLEINPUT,
    RIV_MASK,
    RIV_FIRSTRANDOM,
    RIV_SIZERANGES,
    // For size the two ARG entries precede their values, while for opacity they follow them, so an
    // offset worked out in one group does not carry over to the other.
    RIV_SIZEPROGRESSARG,
    RIV_SIZEMULTIPLIERARG,
    RIV_SIZEPROGRESS,
    RIV_SIZEMULTIPLIER,
    RIV_ANGLEPROGRESS,
    RIV_ANGLEDEVIATION,
    RIV_ANGLEPROGRESSARG,
    RIV_ANGLEDEVIATIONRULE,
    RIV_OPACITYPROGRESS,
    RIV_OPACITYMULTIPLIER,
    RIV_OPACITYPROGRESSARG,
    RIV_OPACITYMULTIPLIERARG,
    RIV_RGBCOLOR,
    RIV_HLSCOLOR,
    RIV_COLORMODE,
    RIV_COLORARG,
    RIV_EMITTERRATE,
    RIV_EMITTER,
    RIV_LIFETIME,
    RIV_LIFETIMECURVE1,
    RIV_LIFETIMECURVE2,
    RIV_INSEGFROM,
    RIV_INSEGTO,
    RIV_INTIMEMODE,
    RIV_INTIMELIMIT,
    RIV_PNUMBERLIMIT,
    RIV_PARTICLESMAX,
    RIV_PARTICLETYPE,
    RIV_DISTRIBUTIONRULE,
    RIV_STARTVELOCITYRULE,
    RIV_STARTVELOCITYMIN,
    RIV_STARTVELOCITYMAX,
    RIV_STARTANGLERULE,
    RIV_STARTANGLE1,
    RIV_STARTANGLE2,
    RIV_ACC1MODE,
    RIV_ACC1ANGLEARG,
    RIV_ACC1VALUEARG,
    RIV_ACC1ANGLE,
    RIV_ACC1VALUE,
    RIV_ACC1POINT,
    // The second group repeats the order of the first, six places on: RIV_ACC1MODE is 40 and this
    // is 46. Keep both groups alike if code steps from one to the other by that distance.
    RIV_ACC2MODE,
    RIV_ACC2ANGLEARG,
    RIV_ACC2VALUEARG,
    RIV_ACC2ANGLE,
    RIV_ACC2VALUE,
    RIV_ACC2POINT,
    RIV_BEFOREHANDSTART,
    // Must stay last, as its value, 53, is the number of fields and the size of RIV_CELLS; a name
    // added after it would index past the array.
    RIV_FIELDS
};
extern int RIV_CELLS[RIV_FIELDS];
int RururedIvInit(t_XoHostInfo* host);
t_XoPic* RururedIvRenderVideo(t_XoHostInfo* host);
// The picture is const, and besides the returned number there are two int pointers, through which
// a position can come back. Pass real variables for both.
extern "C" unsigned MaskAlphaPick(const t_XoPic* pic, int x0, int y0, int x1, int y1, int r, int* cx, int* cy,
                                  xo::Rand* rng);
// Bump (fields 0 input .. 11 displacement).
int BumpInit(t_XoHostInfo* host);
t_XoPic* BumpRenderVideo(t_XoHostInfo* host);
// Both pictures are non-const, so do not count on the height picture or the source staying
// unchanged.
extern "C" int BumpDisplaceByGradient(t_XoPic* heightPic, t_XoPic* srcPic, float k, t_XoHostInfo* host);

namespace xo {
// Key-frame positions of a container's frames (its times measured from the segment start).
struct AudioPositions {
    // The initialisers make a default-constructed value hold zeros instead of leftover memory.
    double p0 = 0, dp = 0;
};
// Reads through const pointers and returns by value, so the caller has nothing to free and the
// audio record is not altered.
AudioPositions audioPositions(const t_XoHostInfo* host, const TwAudioOne* ao);
// Floats or 8/16-bit integers; another offer is rewritten and answered 0.
int probeAudioFloatOrInt(TwAudioOne* ao);
} // namespace xo
