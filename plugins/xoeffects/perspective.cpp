// Perspective: a picture placed as a flat plane in space (position, rotation about three axes,
// scale, pivot) and drawn through a pinhole camera over a background. The frame filter and the
// compositing object fill one parameter record and share the projection routine.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "xoeffects.h"

// Draws a picture lying on a plane in space by working backwards: for each output pixel a ray is
// cast from the eye, met with the plane, and the picture is read at that spot and blended over
// what the output already holds. Two effect objects are declared from separate tables, with
// separate id cells but the same defaults and the same conversion from parameters to pixels and
// radians. Both render entry points first put the background into the output, then fill one
// PerspectiveParams record and hand it to PerspectiveProject. The cells hold -1 until the
// declaration has run, so init and rendering depend on it having run first.
int PERSP_INPUT = -1, PERSP_BACKGROUND = -1, PERSP_X = -1, PERSP_Y = -1, PERSP_Z = -1, PERSP_RX = -1, PERSP_RY = -1,
    PERSP_RZ = -1, PERSP_SX = -1, PERSP_SY = -1, PERSP_PX = -1, PERSP_PY = -1, PERSP_FOV = -1, PERSP_OPACITY = -1,
    PERSP_FILTERING = -1, PERSP_COMPOSING = -1;
// The second object has its own cells, so both objects can be declared side by side without one
// overwriting the other's ids.
int PERSPC_BACKGROUND = -1, PERSPC_INPUT = -1, PERSPC_X = -1, PERSPC_Y = -1, PERSPC_Z = -1, PERSPC_RX = -1,
    PERSPC_RY = -1, PERSPC_RZ = -1, PERSPC_SX = -1, PERSPC_SY = -1, PERSPC_PX = -1, PERSPC_PY = -1, PERSPC_FOV = -1,
    PERSPC_OPACITY = -1, PERSPC_FILTERING = -1, PERSPC_COMPOSING = -1;

namespace {

// Group ids, needed only while the declaration runs.
int gPosition = -1, gRotation = -1, gScale = -1, gPivot = -1;
int gcPosition = -1, gcRotation = -1, gcScale = -1, gcPivot = -1;

// The numbers are the values PerspectiveProject switches on: 0 nearest pixel, 1 bilinear, 2 area
// average. It treats other values as 0.
const xo::Item kFiltering[] = {{"No image filtering", 0}, {"2x2 smoothing (fast)", 1}, {"Maximal smoothing (slow)", 2}};
// The choice decides which source value acts as transparency: none, the alpha channel, the mean of
// the three colours, or a single channel. The projection treats values outside 0 to 5 as 1.
const xo::Item kComposing[] = {{"Opaque", 0}, {"Alpha", 1}, {"Intensity", 2}, {"R", 3}, {"G", 4}, {"B", 5}};

// Group members are listed by cell address, not by id, because the ids are still -1 when these
// tables are initialised.
const int* const kPositionMembers[] = {&PERSP_X, &PERSP_Y, &PERSP_Z};
const int* const kRotationMembers[] = {&PERSP_RX, &PERSP_RY, &PERSP_RZ};
const int* const kScaleMembers[] = {&PERSP_SX, &PERSP_SY};
const int* const kPivotMembers[] = {&PERSP_PX, &PERSP_PY};
const int* const kcPositionMembers[] = {&PERSPC_X, &PERSPC_Y, &PERSPC_Z};
const int* const kcRotationMembers[] = {&PERSPC_RX, &PERSPC_RY, &PERSPC_RZ};
const int* const kcScaleMembers[] = {&PERSPC_SX, &PERSPC_SY};
const int* const kcPivotMembers[] = {&PERSPC_PX, &PERSPC_PY};

constexpr const char* kCurve = "XodfHideCurve";
constexpr const char* kLimitedCurve = "XodfHideCurve|XodfMinLimit|XodfMaxLimit";

// Object 1: every label the field's name, translated.
#define PF(KIND, NAME, CELL, FLAGS)                                                                                 \
    {                                                                                                               \
        .kind = KIND, .name = NAME, .cell = &CELL, .label = xo::Text::Translated, .labelText = NAME, .flags = FLAGS \
    }
#define PG(NAME, CELL, MEMBERS)                                                                                \
    {                                                                                                          \
        .kind = "VGroup", .name = NAME, .cell = &CELL, .label = xo::Text::Translated, .labelText = NAME,       \
        .flags = "XodfHideContent", .members = MEMBERS, .memberCount = xo::count(MEMBERS), .membersById = true \
    }
// Each group stands after the fields it lists, so that in table order its members' cells come
// before the group that refers to them. Keep that order when adding fields.
const xo::Field kFields[] = {
    PF("Input", "Input", PERSP_INPUT, "0x0"),
    PF("Input", "Background", PERSP_BACKGROUND, "0x0"),
    PF("FloatA", "X", PERSP_X, kCurve),
    PF("FloatA", "Y", PERSP_Y, kCurve),
    PF("FloatA", "Z", PERSP_Z, kCurve),
    PG("Position", gPosition, kPositionMembers),
    PF("Angle", "RX", PERSP_RX, kCurve),
    PF("Angle", "RY", PERSP_RY, kCurve),
    PF("Angle", "RZ", PERSP_RZ, kCurve),
    PG("Rotation", gRotation, kRotationMembers),
    PF("FloatA", "SX", PERSP_SX, kCurve),
    PF("FloatA", "SY", PERSP_SY, kCurve),
    PG("Scale", gScale, kScaleMembers),
    PF("FloatA", "PX", PERSP_PX, kCurve),
    PF("FloatA", "PY", PERSP_PY, kCurve),
    PG("Pivot", gPivot, kPivotMembers),
    {.kind = "FloatA",
     .name = "FOV",
     .cell = &PERSP_FOV,
     .label = xo::Text::Translated,
     .labelText = "FOV",
     .limits = true,
     .low = 1.0,
     .high = 88.0,
     .flags = kLimitedCurve},
    PF("Alpha", "Opacity", PERSP_OPACITY, kLimitedCurve),
    {.kind = "Selector",
     .name = "Filtering",
     .cell = &PERSP_FILTERING,
     .label = xo::Text::Translated,
     .labelText = "Filtering",
     .flags = "0x0",
     .items = kFiltering,
     .itemCount = xo::count(kFiltering),
     .itemLabels = xo::Text::Translated},
    {.kind = "Selector",
     .name = "Composing",
     .cell = &PERSP_COMPOSING,
     .label = xo::Text::Translated,
     .labelText = "Composing",
     .flags = "0x0",
     .items = kComposing,
     .itemCount = xo::count(kComposing),
     .itemLabels = xo::Text::Translated},
};
#undef PF
#undef PG

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", PerspectiveInit),
    XO_CALLBACK("RenderVideoFunctionRT", PerspectiveRenderVideoRT),
};

const xo::Effect kFilter = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Perspective Vm5 adapted",
    .name = "Filters/Special/Perspective",
    .version = 1,
    .context = "Perspective",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "3D picture motion...",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

// Object 2: plain 8-bit labels. The background's label is the shared text, set when the
// declaration runs.
const char* gBackgroundLabel = "Background";
#define CF(KIND, NAME, CELL, LABEL, FLAGS)                                                                       \
    {                                                                                                            \
        .kind = KIND, .name = NAME, .cell = &CELL, .label = xo::Text::Inline, .labelText = LABEL, .flags = FLAGS \
    }
#define CG(NAME, CELL, MEMBERS, FLAGS)                                                                               \
    {                                                                                                                \
        .kind = "VGroup", .name = NAME, .cell = &CELL, .label = xo::Text::Inline, .labelText = NAME, .flags = FLAGS, \
        .members = MEMBERS, .memberCount = xo::count(MEMBERS), .membersById = true                                   \
    }
// Not const, unlike kFields: the label of element 0 is replaced when the declaration runs. The
// background must therefore stay the first entry.
xo::Field kCompFields[] = {
    CF("Input", "Background", PERSPC_BACKGROUND, "Background", "0x0"),
    CF("Input", "Input", PERSPC_INPUT, "Image", "0x0"),
    CF("FloatA", "X", PERSPC_X, "X", kCurve),
    CF("FloatA", "Y", PERSPC_Y, "Y", kCurve),
    CF("FloatA", "Z", PERSPC_Z, "Z", kCurve),
    CG("Position", gcPosition, kcPositionMembers, "0x0"),
    CF("Angle", "RX", PERSPC_RX, "RX", kCurve),
    CF("Angle", "RY", PERSPC_RY, "RY", kCurve),
    CF("Angle", "RZ", PERSPC_RZ, "RZ", kCurve),
    CG("Rotation", gcRotation, kcRotationMembers, "0x0"),
    CF("FloatA", "SX", PERSPC_SX, "SX", kCurve),
    CF("FloatA", "SY", PERSPC_SY, "SY", kCurve),
    CG("Scale", gcScale, kcScaleMembers, "0x0"),
    CF("FloatA", "PX", PERSPC_PX, "PX", kCurve),
    CF("FloatA", "PY", PERSPC_PY, "PY", kCurve),
    CG("Pivot", gcPivot, kcPivotMembers, "XodfHideContent"),
    {.kind = "FloatA",
     .name = "FOV",
     .cell = &PERSPC_FOV,
     .label = xo::Text::Inline,
     .labelText = "FoV",
     .limits = true,
     .low = 1.0,
     .high = 88.0,
     .flags = kLimitedCurve},
    CF("Alpha", "Opacity", PERSPC_OPACITY, "Opacity", kLimitedCurve),
    {.kind = "Selector",
     .name = "Filtering",
     .cell = &PERSPC_FILTERING,
     .label = xo::Text::Inline,
     .labelText = "Filtering",
     .flags = "0x0",
     .items = kFiltering,
     .itemCount = xo::count(kFiltering)},
    {.kind = "Selector",
     .name = "Composing",
     .cell = &PERSPC_COMPOSING,
     .label = xo::Text::Inline,
     .labelText = "Composing",
     .flags = "0x0",
     .items = kComposing,
     .itemCount = xo::count(kComposing)},
};
#undef CF
#undef CG

const xo::Callback kCompCallbacks[] = {
    XO_CALLBACK("InitFunction", PerspectiveCompInit),
    XO_CALLBACK("RenderVideoFunction", PerspectiveCompRenderVideo),
};

const xo::Effect kComp = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Perspective Xo2 native",
    .name = "Compositing/Perspective",
    .version = 2,
    .context = nullptr,
    .description = xo::Text::Inline,
    .descriptionText = "3D picture motion...",
    .callbacks = kCompCallbacks,
    .callbackCount = xo::count(kCompCallbacks),
    .fields = kCompFields,
    .fieldCount = xo::count(kCompFields),
    .parenCells = false,
};

// The compositing object's error texts.
const char* kTexts[2] = {"Image input not assigned", "Memory allocation error"};

// The cells of one object, in record order.
struct Cells {
    // Pointers rather than ids, so the two constant tables below can be built before ids exist;
    // the current id is read at each use. Both tables are filled by position, so a new member has
    // to be added at the same place in each.
    int *x, *y, *z, *rx, *ry, *rz, *sx, *sy, *px, *py, *fov, *opacity, *filtering, *composing;
};
const Cells kFilterCells = {&PERSP_X,   &PERSP_Y,       &PERSP_Z,         &PERSP_RX,       &PERSP_RY,
                            &PERSP_RZ,  &PERSP_SX,      &PERSP_SY,        &PERSP_PX,       &PERSP_PY,
                            &PERSP_FOV, &PERSP_OPACITY, &PERSP_FILTERING, &PERSP_COMPOSING};
const Cells kCompCells = {&PERSPC_X,   &PERSPC_Y,       &PERSPC_Z,         &PERSPC_RX,       &PERSPC_RY,
                          &PERSPC_RZ,  &PERSPC_SX,      &PERSPC_SY,        &PERSPC_PX,       &PERSPC_PY,
                          &PERSPC_FOV, &PERSPC_OPACITY, &PERSPC_FILTERING, &PERSPC_COMPOSING};

// Together the defaults show the picture unchanged when input and output have the same size. At 45
// degrees the focal length is half the diagonal D, and Z is also D/2, so the plane lies two focal
// lengths from the eye and appears at half size; the scale value 1.0 becomes a factor of 2 in
// fill() and cancels that.
int defaults(t_XoHostInfo* host, const Cells& c)
{
    XoHostFunctions* f = xo::fn(host);
    const double pi = 3.14159265358979323846;
    f->myParamFloatSet(host, *c.x, 0, 0.0, 0.5);
    f->myParamFloatSet(host, *c.y, 0, 0.0, 0.5);
    f->myParamFloatSet(host, *c.z, 0, 0.0, 0.5 / std::tan(pi / 4));
    f->myParamFloatSet(host, *c.rx, 0, 0.1, 0.0);
    f->myParamFloatSet(host, *c.ry, 0, 0.1, 0.0);
    f->myParamFloatSet(host, *c.rz, 0, 0.1, 0.0);
    f->myParamFloatSet(host, *c.sx, 0, 0.2, 1.0);
    f->myParamFloatSet(host, *c.sy, 0, 0.2, 1.0);
    f->myParamFloatSet(host, *c.fov, 0, 0.3, 45.0);
    f->myParamFloatSet(host, *c.px, 0, 0.4, 0.5);
    f->myParamFloatSet(host, *c.py, 0, 0.4, 0.5);
    f->myParamFloatSet(host, *c.opacity, 0, 0.5, 1.0);
    return 1;
}

// Turns the relative parameter values at the current position into the pixels, radians and
// fixed-point numbers the projection works with. Wo and Ho are the output size, Wi and Hi the
// picture size; the filter passes the same size for both.
void fill(t_XoHostInfo* host, const Cells& c, int Wo, int Ho, int Wi, int Hi, PerspectiveParams* p)
{
    const double pi = 3.14159265358979323846, t = host->position;
    auto at = [&](int* cell) { return xo::floatAt(host, *cell, t); };
    // The range 0 to 1 carries the pivot from half an output width left of the frame to half a
    // width past the picture width. With both widths 720, 0 gives -360, 0.5 gives 360 (the centre)
    // and 1 gives 1080.
    p->X = float((Wi + Wo) * at(c.x) - Wo / 2);
    p->Y = float((Hi + Ho) * at(c.y) - Ho / 2);
    // Depth is measured in output diagonals, so a setting looks alike at different resolutions:
    // for 400 by 300 the diagonal is 500 and 0.5 gives 250.
    p->Z = float(std::sqrt(double(Wo) * Wo + double(Ho) * Ho) * at(c.z));
    // A parameter value of 1 is one full turn.
    p->RX = float(2 * pi * at(c.rx));
    p->RY = float(2 * pi * at(c.ry));
    p->RZ = float(2 * pi * at(c.rz));
    p->SX = float(2 * at(c.sx));
    p->SY = float(2 * at(c.sy));
    p->PX = float(Wi * at(c.px));
    p->PY = float(Hi * at(c.py));
    p->FOV = float(at(c.fov) * pi / 180);
    p->filtering = xo::intOf(host, *c.filtering);
    p->composing = xo::intOf(host, *c.composing);
    const double o = at(c.opacity) * 4096;
    // Opacity becomes a fixed-point weight, 0.5 giving 2048. The range is tested before the cast
    // because converting an out-of-range double to int is undefined; written as !(o > 0), the
    // first test also turns not-a-number into 0.
    p->opacity = !(o > 0) ? 0 : o >= 4096 ? 4096 : int(o);
    p->aspect = host->pixelAspect;
}

// trunc(v) within a range well inside int; not a number gives lo.
int itrunc(float v, int lo = -(1 << 30), int hi = 1 << 30)
{
    // The negated comparison is what catches not-a-number. With the default limits of plus or
    // minus 2^30 a caller can still add 1 to the result without overflow, and a far-off coordinate
    // simply fails the later bounds tests.
    if (!(v > float(lo))) return lo;
    if (v >= float(hi)) return hi;
    return int(v);
}

// What a sampler hands to the blend. The colours are averages of real picture pixels only; how
// much of the sample lay inside the picture is kept apart in c, so borders fade out instead of
// turning dark.
struct Sample {
    int b, g, r, a, c; // c: coverage 0..255 (mode 0: 255)
};

} // namespace

// Returns the number of objects declared: 1 on hosts that take just the filter, 2 where the
// compositing object is declared as well.
int ProcessPerspectiveDeclare(t_XoHostInfo* host)
{
    xo::declare(host, kFilter);
    if (!xo::hostIsXorvantine(host)) return 1;
    // The shared texts are used by pointer, with an English fallback where an entry is null. The
    // label has to be in place before kComp is declared, since kComp reaches it through
    // kCompFields.
    gBackgroundLabel = COMMON_STR[XO_STR_BACKGROUND] ? COMMON_STR[XO_STR_BACKGROUND] : "Background";
    kCompFields[0].labelText = gBackgroundLabel;
    if (COMMON_STR[XO_STR_NOMEM]) kTexts[1] = COMMON_STR[XO_STR_NOMEM];
    xo::declare(host, kComp);
    return 2;
}

int PerspectiveInit(t_XoHostInfo* host) { return defaults(host, kFilterCells); }
int PerspectiveCompInit(t_XoHostInfo* host) { return defaults(host, kCompCells); }

// Renders the filter into the host's output buffer. Returns the projection's result, 1 when
// complete and 0 when interrupted; a 64-bit frame is reported as an error, while other depths than
// 32 just give 0.
int PerspectiveRenderVideoRT(t_XoHostInfo* host)
{
    if (host->bitsPerPixel == 64) return xo::fail(host, "Unsupported pixel depth");
    if (host->bitsPerPixel != 32) return 0;
    if (!host->inputA || !host->output) return xo::fail(host, "Missing frame buffer");
    // The picture records below store width and height as int16_t, so a larger size would not
    // survive the casts.
    if (host->width > 32767 || host->height > 32767) return xo::fail(host, "Too big resolution");
    const int W = int(host->width), H = int(host->height);
    // Both records are mere views on the host's buffers, so nothing is allocated or freed here.
    t_XoPic out{}, in{};
    out.width = in.width = int16_t(W);
    out.height = in.height = int16_t(H);
    out.pix32 = static_cast<_color_t*>(host->output);
    in.pix32 = static_cast<_color_t*>(host->inputA);
    const size_t bytes = size_t(W) * size_t(H) * 4;
    // The background must be in the output before the projection blends over it. memmove also
    // copes with a background buffer that overlaps the output. Without a background the frame
    // starts as transparent black.
    if (host->inputB)
        std::memmove(host->output, host->inputB, bytes);
    else
        std::memset(host->output, 0, bytes);
    PerspectiveParams p{};
    fill(host, kFilterCells, W, H, W, H, &p);
    return PerspectiveProject(host, &out, &in, &p);
}

// Renders the compositing object into a new picture that passes to the caller on success; null
// means an error or an interrupted render. The pictures obtained from myRenderPic are not deleted
// here.
t_XoPic* PerspectiveCompRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, PERSPC_INPUT, 0);
    if (!input) {
        xo::fail(host, kTexts[0]);
        return nullptr;
    }
    const intptr_t background = f->myParamInputGet(host, PERSPC_BACKGROUND, 0);
    t_XoPic* out = nullptr;
    // With a background connected, the output takes that picture's size and position; otherwise it
    // is a cleared picture of the host's size at 0, 0.
    if (background) {
        t_XoPic* bg = f->myRenderPic(host, background, host->time);
        if (!bg) return nullptr;
        // The projection writes into its output, so it works on a copy and leaves the rendered
        // background unchanged.
        out = f->XoPicCopy(bg);
    } else {
        out = f->myPicCreate32(int(host->width), int(host->height));
        if (out) {
            if (out->pix32) std::memset(out->pix32, 0, size_t(out->width) * size_t(out->height) * 4);
            out->x = out->y = 0;
        }
    }
    // Covers both a failed copy or creation and a picture without 32-bit pixels. The latter has to
    // be deleted by hand, as the guard below does not hold it yet.
    if (!out || !out->pix32) {
        if (out) f->XoPicDelete(out);
        xo::fail(host, kTexts[1]);
        return nullptr;
    }
    // From here on the guard holds the output through the early returns; release() at the end
    // gives it up to the caller.
    xo::OwnedPic owned(host, out);
    t_XoPic* in = f->myRenderPic(host, input, host->time);
    if (!in) return nullptr;
    PerspectiveParams p{};
    // Unlike in the filter, the two sizes may differ here: the output follows the background or
    // the host, the input is whatever its object rendered.
    fill(host, kCompCells, out->width, out->height, in->width, in->height, &p);
    if (PerspectiveProject(host, out, in, &p) != 1) return nullptr;
    return owned.release();
}

// Blends the projected input over the present contents of output. The eye sits f in front of the
// output plane, on the axis through the output's centre, and the picture plane passes through (X,
// Y, Z). Returns 1 when all rows are done, or 0 on a break request, with the rows so far already
// written.
extern "C" int PerspectiveProject(t_XoHostInfo* host, t_XoPic* output, t_XoPic* input, PerspectiveParams* params)
{
    // Angles under one degree, zero and negatives included, are raised to one degree, because the
    // focal length divides by tan(FOV). The change is made in the caller's record.
    if (params->FOV < 0.017453292519943295) params->FOV = 0.017453292f;
    const int Wo = output->width, Ho = output->height, Wi = input->width, Hi = input->height;
    const float D = std::sqrt(float(Wo) * float(Wo) + float(Ho) * float(Ho));
    // FOV is used as the half angle across the diagonal: at 45 degrees the tangent is 1 and f is
    // half the diagonal.
    const float f = D / (2.0f * std::tan(params->FOV));
    const float cX = std::cos(params->RX), sX = std::sin(params->RX);
    const float cY = std::cos(params->RY), sY = std::sin(params->RY);
    const float cZ = std::cos(params->RZ), sZ = std::sin(params->RZ);
    // A combined rotation about the three axes. Its first two columns are the picture's x and y
    // directions in space and its third is the plane's normal; ray() takes dot products with these
    // columns, which undoes the rotation without a matrix inverse.
    const float m11 = cZ * cY, m12 = -sZ * cY, m13 = -sY;
    const float m21 = sZ * cX - cZ * sY * sX, m22 = cZ * cX + sZ * sY * sX, m23 = -cY * sX;
    const float m31 = sZ * sX + cZ * sY * cX, m32 = cZ * sX - sZ * sY * cX, m33 = cY * cX;
    const float ox = float(output->x) + float(Wo) / 2.0f, oy = float(output->y) + float(Ho) / 2.0f;
    const float X = params->X, Y = params->Y, Z = params->Z, SX = params->SX, SY = params->SY;
    const float PX = params->PX, PY = params->PY;
    const float k = float(params->aspect);
    // Distance from the eye to the picture plane along the normal. It is the same for all rays, so
    // it is computed once.
    const float N = (Z + f) * m33 + (X - ox) * m13 + (Y - oy) * m23;
    const int mode = params->filtering == 1 || params->filtering == 2 ? params->filtering : 0;
    const int composing = params->composing >= 0 && params->composing <= 5 ? params->composing : 1;
    const int op = std::clamp(params->opacity, 0, 4096);
    // For an empty picture no ray is cast, so pixel() is never reached with a null pointer; the
    // output keeps its colours and gets alpha 0.
    const bool empty = Wi <= 0 || Hi <= 0 || !input->pix32;

    // The source position of output point (u, v); false when the ray misses the plane.
    auto ray = [&](float u, float v, float& xs, float& ys, bool needPositive) {
        // Dividing by the pixel aspect puts the vertical offset into the same unit as the
        // horizontal one before rotating; the factor k in ys converts back to picture rows.
        const float du = u - ox, dv = (v - oy) / k;
        const float q = m13 * du + m23 * dv + f * m33;
        // q is the ray direction along the normal. Zero means the ray runs parallel to the plane
        // and never meets it.
        if (q == 0) return false;
        // t counts in focal lengths: 0 is the eye, 1 the output plane, 2 twice as far out, and
        // negative values lie behind the eye. With the default settings t is 2 everywhere.
        const float t = N / q;
        if (std::isnan(t) || !std::isfinite(t)) return false;
        if (needPositive ? t <= 0 : t < 0) return false;
        const float Px = du * t + ox - X, Py = dv * t + oy - Y, Pz = t * f - f - Z;
        // Takes the hit point relative to the plane's position into picture axes, undoes the scale
        // and adds the pivot. With defaults and equal sizes, Px is 2 * du, SX is 2 and PX is half
        // the width, so xs comes out as u again.
        xs = (m11 * Px + m21 * Py + m31 * Pz) / SX + PX;
        ys = k * (m12 * Px + m22 * Py + m32 * Pz) / SY + PY;
        return !std::isnan(xs) && !std::isnan(ys);
    };
    // Does no bounds check: each sampler has to bring x and y inside the picture first. Rows are
    // taken as exactly Wi pixels long.
    auto pixel = [&](int x, int y) -> const _color_t& { return input->pix32[size_t(y) * size_t(Wi) + size_t(x)]; };

    auto nearest = [&](float xs, float ys, Sample& s) {
        // The small nudge keeps a position that should be a whole number but came out just below
        // it, such as 4.99999, from dropping to the previous pixel.
        const int ix = itrunc(xs + 0.0001f), iy = itrunc(ys + 0.0001f);
        if (ix < 0 || iy < 0 || ix >= Wi || iy >= Hi) return false;
        const _color_t& p = pixel(ix, iy);
        s = {p.b, p.g, p.r, p.a, 255};
        return true;
    };
    auto bilinear = [&](float xs, float ys, Sample& s) {
        // Rounds down on both sides of zero, since a bare truncation would send -0.25 to 0: here
        // -0.25 - 0.999 truncates to -1. Index -1 is allowed because its right or lower neighbour
        // may still be in the picture.
        const int ix = xs < 0 ? itrunc(xs - 0.999f) : itrunc(xs + 0.000001f);
        const int iy = ys < 0 ? itrunc(ys - 0.999f) : itrunc(ys + 0.000001f);
        if (ix < -1 || iy < -1 || ix >= Wi || iy >= Hi) return false;
        const float fx = xs - float(ix), fy = ys - float(iy), gx = 1 - fx, gy = 1 - fy;
        const bool c0 = ix >= 0, c1 = ix + 1 < Wi, r0 = iy >= 0, r1 = iy + 1 < Hi;
        // A neighbour outside the picture is replaced by the one inside, so border colours are not
        // mixed with foreign values. At ix = -1 both columns are column 0.
        const int xa = c0 ? ix : ix + 1, xb = c1 ? ix + 1 : ix, ya = r0 ? iy : iy + 1, yb = r1 ? iy + 1 : iy;
        const _color_t *p00 = &pixel(xa, ya), *p10 = &pixel(xb, ya), *p01 = &pixel(xa, yb), *p11 = &pixel(xb, yb);
        const float w00 = gx * gy, w10 = fx * gy, w01 = gx * fy, w11 = fx * fy;
        auto mix = [&](uint8_t _color_t::*ch) {
            return itrunc(w00 * float(p00->*ch) + w10 * float(p10->*ch) + w01 * float(p01->*ch) + w11 * float(p11->*ch),
                          0, 255);
        };
        // The share of the sample that lies inside the picture, which gives a soft border. For xs
        // = -0.25, fx is 0.75 and only the right column exists, so the share is 0.75 and c becomes
        // 191.
        float in;
        const bool colOut = !c0 || !c1, rowOut = !r0 || !r1;
        if (!colOut && !rowOut)
            in = 1;
        else if (colOut && rowOut)
            in = (c0 ? gx : fx) * (r0 ? gy : fy);
        else if (colOut)
            in = c0 ? gx : fx;
        else
            in = r0 ? gy : fy;
        s = {mix(&_color_t::b), mix(&_color_t::g), mix(&_color_t::r), mix(&_color_t::a),
             colOut || rowOut ? itrunc(255 * in, 0, 255) : 255};
        return true;
    };
    // Averages the picture pixels that one output pixel covers. The covered region is taken as the
    // upright box around the source positions of this pixel and of its right and lower neighbours;
    // a neighbour whose ray misses the plane is left out of the box.
    auto area = [&](int u, int v, float xs, float ys, Sample& s) {
        float xmin = xs, xmax = xs, ymin = ys, ymax = ys;
        for (const auto& [du, dv] : {std::pair{1, 0}, std::pair{0, 1}}) {
            float x2, y2;
            if (!ray(float(u + du), float(v + dv), x2, y2, false)) continue;
            xmin = std::min(xmin, x2), xmax = std::max(xmax, x2);
            ymin = std::min(ymin, y2), ymax = std::max(ymax, y2);
        }
        // The first index rounds down and the last rounds up, then both are clipped to the
        // picture. A span from 2.25 to 4.5 gives columns 2 to 5.
        const int y0 = std::max(0, itrunc(ymin + 0.000001f));
        const int y1 = std::min(Hi - 1, ymax >= 0 ? itrunc(ymax + 0.99f) : itrunc(ymax));
        const int x0 = std::max(0, itrunc(xmin + 0.000001f));
        const int x1 = std::min(Wi - 1, xmax >= 0 ? itrunc(xmax + 0.99f) : itrunc(xmax));
        if (x1 < x0 || y1 < y0) return false;
        const float ay = std::max(0.0f, ymin - float(y0)), by = std::max(0.0f, float(y1) - ymax);
        const float ax = std::max(0.0f, xmin - float(x0)), bx = std::max(0.0f, float(x1) - xmax);
        // Weight of one row or column on a 0 to 255 scale, less at the two ends where the box
        // covers a pixel partly. For 2.25 to 4.5 the columns weigh 191, 255, 255 and 127. If first
        // and last coincide, both reductions apply to the same pixel.
        auto weights = [](int at, int first, int last, float a, float b) {
            const int w0 = itrunc((1 - a) * 255);
            if (at == first) return first == last ? itrunc(float(w0) * (1 - b)) : w0;
            if (at == last) return itrunc((1 - b) * 255);
            return 255;
        };
        long sb = 0, sg = 0, sr = 0, sa = 0, wt = 0;
        for (int y = y0; y <= y1; ++y) {
            const int wy = weights(y, y0, y1, ay, by);
            for (int x = x0; x <= x1; ++x) {
                const int wx = weights(x, x0, x1, ax, bx);
                // The shortcut for a full column gives the same number as the division and spares
                // it for inner pixels.
                const long wp = wx == 255 ? wy : long(wx) * wy / 255;
                const _color_t& p = pixel(x, y);
                sb += p.b * wp / 255, sg += p.g * wp / 255, sr += p.r * wp / 255, sa += p.a * wp / 255;
                wt += wp;
            }
        }
        // A box with no weight counts as a miss, which also keeps the divisions below from
        // dividing by zero.
        if (wt < 1) return false;
        // Compares the gathered weight with that of a box wholly inside the picture. In the
        // example above, on one full row, 828 / 3.25 gives 254, nearly full; clipped pixels add no
        // weight, so coverage falls at the border.
        const float c = float(wt) / ((xmax - xmin + 1) * (ymax - ymin + 1));
        s = {int(sb * 255 / wt), int(sg * 255 / wt), int(sr * 255 / wt), int(sa * 255 / wt), itrunc(c, 0, 255)};
        return true;
    };

    for (int v = 0; v < Ho; ++v) {
        _color_t* row = output->pix32 + size_t(v) * size_t(Wo);
        for (int u = 0; u < Wo; ++u) {
            _color_t& o = row[u];
            float xs = 0, ys = 0;
            Sample s{};
            // The order of the conditions matters: the samplers run only after ray() has set xs
            // and ys, and neither runs for an empty picture.
            const bool hit = !empty && ray(float(u), float(v), xs, ys, true) &&
                             (mode == 0   ? nearest(xs, ys, s)
                              : mode == 1 ? bilinear(xs, ys, s)
                                          : area(u, v, xs, ys, s));
            if (!hit) {
                // A miss leaves the background colour in place and clears only the alpha, so the
                // output's alpha describes the projected picture, not the background.
                o.a = 0;
                continue;
            }
            // alpha is the value written to the output's alpha channel; w is the blend weight for
            // the colours, 0 to 4096, and is where the opacity enters.
            int alpha, w;
            const int ch = composing == 3 ? s.r : composing == 4 ? s.g : s.b;
            if (mode == 0) {
                // Nearest sampling has no partial coverage, so s.c plays no part. With alpha
                // composing, s.a = 128 and full opacity give w = 128 * 4096 / 255 = 2056.
                switch (composing) {
                    case 0:
                        alpha = s.a, w = op;
                        break;
                    case 2:
                        alpha = (s.b + s.g + s.r) / 3, w = alpha * op / 255;
                        break;
                    case 3:
                    case 4:
                    case 5:
                        alpha = ch, w = ch * op / 255;
                        break;
                    default:
                        alpha = s.a, w = s.a * op / 255;
                }
            } else {
                switch (composing) {
                    case 0:
                        alpha = s.a * s.c / 255, w = s.c * op / 255;
                        break;
                    case 2:
                        // 765 is 3 * 255: the mean of the colours and the scaling by coverage are
                        // done in one division, losing less to truncation.
                        alpha = (s.b + s.g + s.r) * s.c / 765, w = alpha * op / 255;
                        break;
                    case 3:
                    case 4:
                    case 5:
                        alpha = ch * s.c / 255;
                        // Bilinear mode divides once by 255 * 255, while area mode starts from the
                        // already truncated alpha. For ch = 10, coverage 100 and full opacity,
                        // that is 62 against 48.
                        w = mode == 1 ? int(long(ch) * op * s.c / 65025) : alpha * op / 255;
                        break;
                    default:
                        alpha = s.a * s.c / 255, w = int(long(s.a) * op * s.c / 65025);
                }
            }
            // The two weights add up to 4096, so the shift by 12 brings the sum back to 0 to 255.
            // This relies on w staying within 0 to 4096, which the clamp on op and the 8-bit
            // factors ensure.
            o.b = uint8_t((o.b * (4096 - w) + s.b * w) >> 12);
            o.g = uint8_t((o.g * (4096 - w) + s.g * w) >> 12);
            o.r = uint8_t((o.r * (4096 - w) + s.r * w) >> 12);
            o.a = uint8_t(alpha);
        }
        // Asked once per row, so a break is noticed soon without a host call for each pixel.
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}
