// Effects the library carries without declaring them: their declaration functions print nothing,
// their callbacks and kernels are complete. Paths as cubic segments, and the dots placed on them.
#pragma once

#include <cstdint>

#include "xoeffects.h"

extern "C" {

// One cubic segment of a host shape (frame pixels): the Bezier curve from S to E with control
// points S + U and E + V.
struct t_PathSegment {
    float sy, ey, sx, ex; // start y, end y, start x, end x
    float ux, vx, uy, vy; // start vector x, end vector x, start vector y, end vector y
};
static_assert(sizeof(t_PathSegment) == 32);

// One dot along a path.
struct t_Dot {
    float x, y;
    float timeOffset; // seconds added to the render time of the dot input
    float fraction;   // 0 to 1 along the path
    float direction;  // radians from straight up, clockwise
};
static_assert(sizeof(t_Dot) == 20);

// ---- path kernels ----
XO_EXPORT double curve_length(const t_PathSegment* seg, double a, double b);
XO_EXPORT double shape_length(const t_PathSegment* segs, int count);
XO_EXPORT int MultiCurvePointByDistant(const t_PathSegment* segs, int count, double distance, t_Dot* out);
XO_EXPORT void multicurve_point(const t_PathSegment* segs, int count, double distance, double* x, double* y);
// The travel direction of a vector, and of a segment at a parameter (along its chord where the
// curve stands still).
float PathDirection(double dx, double dy);
float PathDirectionAt(const t_PathSegment* seg, double t);

// ---- Mapper ----
struct t_MapperCorners {
    int32_t count;
    float p[4][2]; // top-left, bottom-left, bottom-right, top-right
};
int MapperCornerCollect(void* corners, double* s, double* e, double* u, double* v);
XO_EXPORT int FindCut(const t_MapperCorners* c, double y, double* xmin, double* xmax);
XO_EXPORT void FindUV_morph(const t_MapperCorners* c, double x, double y, double* u, double* v, double* distance);
XO_EXPORT void FindUV_map(const t_MapperCorners* c, double x, double y, double* u, double* v, int reserved);
XO_EXPORT t_XoPic* PicMapper(t_XoHostInfo* host, t_XoPic* background, t_XoPic* source, t_XoPic* mask, TwGeo* shape,
                             double time, int channel, int combination, double opacity, int exact, int rotation,
                             int reserved, int blend, int mirrorLR, int mirrorTB, int alphaOut, int maskFollows);

// ---- rotated paste and the radial dot ----
XO_EXPORT void PicPasteEx(t_XoPic* destination, const t_XoPic* source, double cx, double cy, double angle, double scale,
                          double opacity);
XO_EXPORT void PicRGrad(t_XoPic* picture);

// ---- DrawShape ----
struct t_DrawSegment {
    float sy, ey, sx, ex;     // start y, end y, start x, end x
    float ux3, vx3, uy3, vy3; // three times the start and end vectors, x then y
};
int DrawShapeCountSegment(void* count, double* s, double* e, double* u, double* v);
int DrawShapeCollectSegment(void* list, double* s, double* e, double* u, double* v);
double DrawShapeSegmentLength(const t_DrawSegment* seg, double a, double b);
XO_EXPORT double CurveByDistant(const t_DrawSegment* segments, int count, double distance, int* index);

// ---- Aureol ----
XO_EXPORT int ExpandAlpha(t_XoPic* target, t_XoPic* source, float radius, t_XoHostInfo* host);

// ---- Stars ----
XO_EXPORT int StarGenerate(t_XoHostInfo* host, t_XoPic* picture, float cx, float cy, float rx, float ry, float floor,
                           int n, int pulse, int random, int blend, uint32_t colour, float position, float speed);
XO_EXPORT int Star1PutOn(t_XoPic* picture, float cx, float cy, float radius, float opacity, float startAngle,
                         float aspect, int n, _color_t* colour, float phase);
XO_EXPORT int Star2PutOn(t_XoPic* picture, float cx, float cy, float radius, float opacity, float startAngle,
                         float aspect, int n, _color_t* colour, float phase, float glow);

// ---- Lightning ----
XO_EXPORT int render_flash(t_XoHostInfo* host, t_XoPic* out, int count, const t_PathSegment* segs, float clipStart,
                           float renderTime, float rate, float spacing, float radius, unsigned colour, float intensity,
                           float phase, float roughness, int displaceEnds);

} // extern "C"

extern "C" {
// The midpoint-displacement line of Lightning. render_flash and iteration draw from the
// calling thread's flash generator, which the render seeds (LightningSeed).
XO_EXPORT void iteration(t_XoPic* pic, float x0, float y0, float x1, float y1, float minLength, float radius,
                         float verticalScale, float phase, float roughness);
}
void LightningSeed(unsigned seed);

// ---- declarations (all print nothing) ----
XO_EXPORT int ProcessMapperDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessPasteDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessChamixDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDrawShapeDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessAureolDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDottDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessStarGenDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessStarGen2Declare(t_XoHostInfo* host);
XO_EXPORT int ProcessCrumbleDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessLightningDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessWiperDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessRamifierDeclare(t_XoHostInfo* host);
XO_EXPORT int ProcessDistortByMaskDeclare(t_XoHostInfo* host);

// ---- callbacks ----
int MapperInit(t_XoHostInfo* host);
t_XoPic* MapperRenderVideo(t_XoHostInfo* host);
int PasteInit(t_XoHostInfo* host);
t_XoPic* PasteRenderVideo(t_XoHostInfo* host);
extern int CHAMIX_INPUT, CHAMIX_BASE, CHAMIX_RELATIVE, CHAMIX_STEP, CHAMIX_HOLD, CHAMIX_MIX, CHAMIX_EASE;
int ChamixInit(t_XoHostInfo* host);
t_XoPic* ChamixRenderVideo(t_XoHostInfo* host);
int DrawShapeInit(t_XoHostInfo* host);
t_XoPic* DrawShapeRenderVideo(t_XoHostInfo* host);
int DrawShapeStroke(t_XoHostInfo* host, t_XoPic* picture, TwGeo* shape, double time, uint32_t colour, double W,
                    double s, double aspect, double from, double to);
int AureolInit(t_XoHostInfo* host);
t_XoPic* AureolRenderVideo(t_XoHostInfo* host);

// Dott's field cells (32767 until a declaration fills them).
extern int DOTT_SHAPE, DOTT_BACKGROUND, DOTT_DOT, DOTT_MODE, DOTT_PER_SEGMENT, DOTT_COUNT, DOTT_SPACING, DOTT_OFFSET,
    DOTT_SPEED, DOTT_ROTATION_MODE, DOTT_ROTATION, DOTT_KEY_MODE, DOTT_KEY_START, DOTT_KEY_END, DOTT_SIZE, DOTT_OPACITY;
struct t_DotsContext {
    t_XoPic* out;
    double position;
    int32_t segmentCount;
    int32_t dotCount;
    int32_t nextDot;
    t_PathSegment* segments;
    t_Dot* dots;
    int32_t pictureWidth;
    int32_t capacity; // segments the array holds
};
int DottInit(t_XoHostInfo* host);
t_XoPic* DottRenderVideo(t_XoHostInfo* host);
extern "C" {
int DottCurveCount(void* counter, double* s, double* e, double* u, double* v);
int DottCurveStore(void* context, double* s, double* e, double* u, double* v);
XO_EXPORT t_Dot* DotsOrderCreate(t_XoHostInfo* host, t_DotsContext* context);
XO_EXPORT void DotsSort(t_DotsContext* context);
}

// StarGen2's cells (-1 until a declaration fills them).
extern int STAR2_INPUT, STAR2_POINTS, STAR2_FLOOR, STAR2_COLOUR, STAR2_OPACITY, STAR2_SPEED, STAR2_SHAPE, STAR2_BLEND,
    STAR2_RANDOM, STAR2_STYLE;
int StarGenInit(t_XoHostInfo* host);
int StarGenOnDialogOpen(t_XoHostInfo* host);
t_XoPic* StarGenRenderVideo(t_XoHostInfo* host);
int StarGen2Init(t_XoHostInfo* host);
t_XoPic* StarGen2RenderVideo(t_XoHostInfo* host);

// Crumble's cells (0 until a declaration fills them).
extern int CRUMBLE_BACKGROUND, CRUMBLE_FOREGROUND, CRUMBLE_MATTE, CRUMBLE_DURATION, CRUMBLE_PARTICLES,
    CRUMBLE_BURST_MODE, CRUMBLE_BURST_DIRECTION, CRUMBLE_BURST_SPEED, CRUMBLE_RANDOMNESS, CRUMBLE_DRIFT_MODE,
    CRUMBLE_DRIFT_DIRECTION, CRUMBLE_DRIFT_STRENGTH, CRUMBLE_FRICTION, CRUMBLE_FADE_MODE, CRUMBLE_ORDER, CRUMBLE_CENTRE;
int CrumbleInit(t_XoHostInfo* host);
// Particles per matte pixel (at most the start list's 259) and the start span.
int CrumbleCount(int order, int perPixel, double duration, double clipLength, double* span);
t_XoPic* CrumbleRenderVideo(t_XoHostInfo* host);

// Lightning's cells (32767 until a declaration fills them).
extern int FLASH_BACKGROUND, FLASH_SHAPE, FLASH_COLOUR, FLASH_INTENSITY, FLASH_SPACING, FLASH_ROUGHNESS, FLASH_RATE,
    FLASH_GLOW, FLASH_SEED, FLASH_ENDS;
struct t_FlashCurves {
    t_PathSegment* segments;
    int32_t stored;
    int32_t capacity;
};
int LightningInit(t_XoHostInfo* host);
t_XoPic* LightningRenderVideo(t_XoHostInfo* host);
int LightningCurveCollect(void* curves, double* s, double* e, double* u, double* v);

// Wiper's cells (32767 until a declaration fills them); the class modes follow WIPER_MODE.
extern int WIPER_AREA, WIPER_SHAPE_A, WIPER_SHAPE_B, WIPER_COLOUR0, WIPER_OPACITY0, WIPER_COLOUR1, WIPER_OPACITY1,
    WIPER_COLOUR2, WIPER_OPACITY2, WIPER_MODE;
int WiperInit(t_XoHostInfo* host);
t_XoPic* WiperRenderVideo(t_XoHostInfo* host);

// Ramifier's cells (-1 until a declaration fills them).
extern int RAMI_ORIGIN, RAMI_ROOT_COLOUR, RAMI_TIP_COLOUR, RAMI_ANGLE, RAMI_MODE, RAMI_COUNT, RAMI_SPREAD, RAMI_TRUNKS,
    RAMI_WIGGLE, RAMI_TIP, RAMI_ROOT, RAMI_LENGTH, RAMI_GROWTH;
struct t_BranchPoint {
    float x, y, thickness;
};
struct t_BranchRandom {
    int32_t count;
    const float* values;
    int32_t index;
};
int RamifierInit(t_XoHostInfo* host);
// Branches the last render of the calling thread drew (trunks included).
long RamifierBranchesDrawn();
int RamifierProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int RamifierMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int RamifierGrow(t_XoHostInfo* host, TwVideoOne* frame, const t_BranchPoint* start, float growth, float length,
                 float direction, float branchAngle, float tipThickness, float wiggle, const t_BranchRandom* cursor,
                 int count, int mode, int side, _color_t colourStart, _color_t colourTip);
void RamifierDrawBranch(TwVideoOne* frame, const t_BranchPoint* p0, const t_BranchPoint* p1, float level, float wiggle,
                        float verticalScale, const t_BranchRandom* cursor, _color_t c0, _color_t c1);

// DistortByMask's cells (-1 until a declaration fills them).
extern int DBM_SOURCE, DBM_MASK, DBM_AMOUNT, DBM_DISPLACEMENT, DBM_MASK_MODE;
int DistortByMaskInit(t_XoHostInfo* host);
int DistortByMaskProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
int DistortByMaskMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame);
