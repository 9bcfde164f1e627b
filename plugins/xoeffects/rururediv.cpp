// RururedIv (Xorvantine hosts): a particle system. Every frame re-simulates, from the clip start
// (or earlier), every particle emitted in half-frame steps: each is seeded from FirstRandom, its
// step and its number, born in the emitter area, moved under two accelerations and painted as a
// sprite over a copy of the background. The random sequence is private to each render.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "kernels.h"
#include "particles.h"
#include "xoeffects.h"
#include "xorand.h"
#include "xpmicon.h"

// Field numbers given out by the host, indexed by RivField. The script statements in
// ProcessRururedIvDeclare write them, so declaration has to come before RururedIvInit and
// rendering.
int RIV_CELLS[RIV_FIELDS];

namespace {

constexpr double kPi = 3.14159265358979323846;
// Scales a 31-bit random draw to a fraction between 0 and about 1.
constexpr double kUnit = 4.656613e-10; // 2^-31

// A view of a static item table; it owns nothing, and an empty one means the field is not a
// selector.
struct ItemList {
    const xo::Item* items;
    int count;
};
#define XO_ITEMS(a) \
    ItemList { a, xo::count(a) }

const xo::Item kArgs[] = {{"Clip time", 0}, {"Particle time", 1}, {"Mask alpha", 2}, {"Mask lightness", 3}};
// The numbers are the selector ids that the arg lambda in appear() tests, not positions in the
// list, so 8 and 7 must match its cases.
const xo::Item kArgsRandom[] = {
    {"Clip time", 0}, {"Particle time", 1}, {"Mask alpha", 2}, {"Mask lightness", 3}, {"Random", 8}};
const xo::Item kArgsAngle[] = {
    {"Clip time", 0}, {"Particle time", 1}, {"Mask alpha", 2}, {"Mask lightness", 3}, {"Velocity angle", 7}};
const xo::Item kSizeRanges[] = {{"[0..project resolution]", 0}, {"[0..original particle size]", 1}};
const xo::Item kColorMode[] = {
    {"RGB curves", 0}, {"HLS curves", 1}, {"Birthtime Mask color", 2}, {"Current Mask color", 3}};
const xo::Item kColorArg[] = {{"Clip time", 0}, {"Lifetime", 1}, {"Random", 2}};
// The ids are stored values and do not follow the display order; the render code tests 1, 2 and 4.
const xo::Item kLifetime[] = {{"By input segment", 1}, {"By clip segment", 3}, {"Random", 2}, {"Random Gaussian", 4}};
const xo::Item kIntime[] = {{"By input segment", 0}, {"Offset from current time", 1}};
const xo::Item kTypes[] = {{"Spot", 0},
                           {"Input", 1},
                           {"Simple 4-rays star", 2},
                           {"Animated 32-rays star", 3},
                           {"Animated 12-rays star", 4},
                           {"4-ray star with halo", 5},
                           {"Sphere matt", 6},
                           {"Sphere plastic", 7},
                           {"Sphere bubble", 8},
                           {"Stroke", 9},
                           {"Sphere reflecting", 10}};
const xo::Item kDistribution[] = {{"Uniform", 0},
                                  {"By Mask Alpha (gaussian)", 1},
                                  {"By Mask Alpha (uniform)", 2},
                                  {"Bottom of the hull", 3},
                                  {"Center of the hull", 4}};
const xo::Item kVelocityRule[] = {
    {"Random", 0}, {"By Mask alpha", 1}, {"By Mask lightness", 2}, {"Random Gaussian", 3}};
const xo::Item kAngleRule[] = {{"Random", 0},
                               {"By Mask alpha", 2},
                               {"By Mask lightness", 3},
                               {"Random by Mask alpha", 4},
                               {"By particle angle", 5},
                               {"Random Gaussian", 6}};
// The simulation in particle() branches on these ids.
const xo::Item kAccMode[] = {{"Braking", 0}, {"Absolute angle", 1}, {"Centrifugal", 2}};
const xo::Item kAccArg[] = {{"Particle time", 1}, {"Clip time", 0}};

struct Row {
    const char* kind;
    const char* name;
    const char* tail; // what follows the name, printed as is ("" for none)
    ItemList items = {nullptr, 0};
};

// In the order of the cells (RivField).
const Row kRows[RIV_FIELDS] = {
    {"Input", "Background", ""},
    {"Input", "Particle Input", ""},
    {"Input", "Mask", ""},
    {"Long", "FirstRandom", ", \"First Random\", 0.0, 32767.0"},
    {"Selector", "SizeRanges", "", XO_ITEMS(kSizeRanges)},
    {"Selector", "SizeProgressArg", "", XO_ITEMS(kArgs)},
    {"Selector", "SizeMultiplierArg", "", XO_ITEMS(kArgsRandom)},
    {"FloatA", "SizeProgress", ", \"Size progress\", XodfHideCurve|XodfMinLimit"},
    {"FloatA", "SizeMultiplier", ", \"Size multiplier\", XodfHideCurve|XodfMinLimit"},
    {"Angle", "AngleProgress", ", \"Angle progress\", XodfHideCurve"},
    {"Angle", "AngleDeviation", ", \"Angle deviation\", XodfHideCurve"},
    {"Selector", "AngleProgressArg", "", XO_ITEMS(kArgsAngle)},
    {"Selector", "AngleDeviationRule", "", XO_ITEMS(kArgs)},
    {"FloatA", "OpacityProgress", ", \"Opacity progress\", XodfHideCurve|XodfMinLimit|XodfMaxLimit"},
    {"FloatA", "OpacityMultiplier", ", \"Opacity multiplier\", XodfHideCurve|XodfMinLimit|XodfMaxLimit"},
    {"Selector", "OpacityProgressArg", "", XO_ITEMS(kArgs)},
    {"Selector", "OpacityMultiplierArg", "", XO_ITEMS(kArgs)},
    {"RGBcolor", "RGBcolor", ", XodfHideCurve"},
    {"HLScolor", "HLScolor", ""},
    {"Selector", "ColorMode", ", \"Color mode\"", XO_ITEMS(kColorMode)},
    {"Selector", "ColorArg", "", XO_ITEMS(kColorArg)},
    {"FloatA", "EmitterRate", ", \"Emitter rate\", 0.0, 100.0, XodfMinLimit"},
    {"Geometry", "Emitter", ", \"Emitter\""},
    {"Selector", "Lifetime", "", XO_ITEMS(kLifetime)},
    {"FloatA", "LifetimeCurve1", ", XodfMinLimit|XodfHideCurve"},
    {"FloatA", "LifetimeCurve2", ", XodfMinLimit|XodfHideCurve"},
    {"Time", "InsegFrom", ", \"Time segment from\", 0.0, 3600.0, 0x0, 0x0"},
    {"Time", "InsegTo", ", \"To\", 0.0, 3600.0, XodfHideName, 0x0"},
    {"Selector", "IntimeMode", "", XO_ITEMS(kIntime)},
    {"Bool", "IntimeLimit", ", \"Limit particle input by clip segment\""},
    {"Bool", "PNumberLimit", ", \"Limit particles number\""},
    {"FloatA", "ParticlesMax", ", XodfMinLimit|XodfHideCurve"},
    {"Selector", "ParticleType", "", XO_ITEMS(kTypes)},
    {"Selector", "DistributionRule", "", XO_ITEMS(kDistribution)},
    {"Selector", "StartVelocityRule", "", XO_ITEMS(kVelocityRule)},
    {"FloatA", "StartVelocityMin", ", XodfHideCurve"},
    {"FloatA", "StartVelocityMax", ", XodfHideCurve"},
    {"Selector", "StartAngleRule", "", XO_ITEMS(kAngleRule)},
    {"Angle", "StartAngle1", ", XodfHideCurve"},
    {"Angle", "StartAngle2", ", XodfHideCurve"},
    {"Selector", "Acc1Mode", "", XO_ITEMS(kAccMode)},
    {"Selector", "Acc1AngleArg", "", XO_ITEMS(kAccArg)},
    {"Selector", "Acc1ValueArg", "", XO_ITEMS(kAccArg)},
    {"Angle", "Acc1Angle", ", \"Acceleration angle\", XodfHideCurve"},
    {"FloatA", "Acc1Value", ", \"Acceleration value\", XodfHideCurve|XodfMinLimit"},
    {"Geometry", "Acc1Point", ""},
    {"Selector", "Acc2Mode", "", XO_ITEMS(kAccMode)},
    {"Selector", "Acc2AngleArg", "", XO_ITEMS(kAccArg)},
    {"Selector", "Acc2ValueArg", "", XO_ITEMS(kAccArg)},
    {"Angle", "Acc2Angle", ", \"Acceleration2 angle\", XodfHideCurve"},
    {"FloatA", "Acc2Value", ", \"Acceleration2 value\", XodfHideCurve|XodfMinLimit"},
    {"Geometry", "Acc2Point", ""},
    {"Bool", "BeforehandStart", ", \"Beforehand start\""},
};

// The members are RivField indexes, which the declaration turns into host field numbers through
// RIV_CELLS.
struct Group {
    const char* name;
    const char* label;
    bool hide;
    std::vector<int> members;
};

const char kDescription[] = "Scatters particles in area defined by geometry.";

// The icon is built on the first call and kept in a static, because the host is given the address
// of its lines. The hash sets the dots: a value of 0 to 5 out of 97 paints colour 1 or 2, the rest
// stay 0.
const xo::XpmIcon& icon()
{
    static const xo::XpmIcon i(3, 1, [](int x, int y, int) {
        const unsigned h = unsigned(x * 7919 + y * 104729) % 97;
        return h < 6 ? 1 + int(h % 2) : 0;
    });
    return i;
}

int cell(int f) { return RIV_CELLS[f]; }

// The frame in progress, parked in the render context's make-data word while it waits.
struct State {
    // Owned by this record until the frame is finished and returned.
    t_XoPic* out = nullptr;
    // The mask at the frame's time, a private copy, so that replacing maskBirth cannot take it
    // away.
    t_XoPic* maskNow = nullptr;
    // The last particle picture obtained and its time, so that consecutive particles wanting the
    // same moment share one render.
    t_XoPic* particlePic = nullptr;
    float particlePicTime = 0;
    t_XoPic* maskBirth = nullptr;
    float maskBirthTime = 0;
    // 0 when nothing is awaited, 1 while the mask at birth time is awaited, 2 while the particle
    // picture is. It decides how much of a particle is skipped on resuming.
    int phase = 0;
    int fps = 1;
    // Particles counted as alive at the current step; kept only under the particle limit.
    int live = 0;
    // The particle a waiting frame resumes at.
    float birthTime = 0, birthPos = 0, life = 0, curX = 0, curY = 0, birthX = 0, birthY = 0, tin = 0, phi = 0;
    _color_t birthPixel{0, 0, 0, 0};
    int particle = 0, step = 0, last = 0;
    // Particles due so far, as a running fraction. The particle counter is not reset between
    // steps, so a particle is born whenever this passes a whole number.
    float acc = 0;
    bool inStep = false; // the current step's start has been done
    float dt = 0;
    double hull[4] = {0, 0, 0, 0};
    int width = 0, height = 0;
    float k = 1;
    int slotCount = 0;
    // For each half-frame slot, how many admitted particles expire there.
    std::vector<int> deaths;
    float maxLife = 1;
    // The time of step 0, which lies before the clip start when the beforehand start is on.
    double S0 = 0;
    _color_t colour{255, 255, 255, 255};
    xo::Rand rng;
};

// Keeps the low 32 bits, so that large products of step and particle number wrap the same way each
// time instead of overflowing a signed int.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
// (v % 32574) + 1 with the sign of the dividend, as a seed.
unsigned seedOf(int32_t v) { return unsigned(int32_t(v % 32574 + 1)); }

double peaked(double u) { return u < 0.5 ? 0.5 * std::sqrt(2 * u) : 0.5 + 0.5 * (2 * u - 1) * (2 * u - 1); }

// A pixel of a picture at frame coordinates, clamped into it; zero bytes without a picture.
_color_t sample(const t_XoPic* p, int c, int r)
{
    if (!p || !p->pix32 || p->width <= 0 || p->height <= 0) return _color_t{0, 0, 0, 0};
    c = std::clamp(c, int(p->x), p->x + p->width - 1);
    r = std::clamp(r, int(p->y), p->y + p->height - 1);
    // The picture's own offset in the frame is taken off before indexing.
    return p->pix32[size_t(r - p->y) * size_t(p->width) + size_t(c - p->x)];
}

} // namespace

// The alpha-weighted random choice of a pixel in [x0, x1] x [y0, y1] (indexes of the picture's
// own rows and columns); pixels outside the picture weigh 0. The total alpha.
extern "C" unsigned MaskAlphaPick(const t_XoPic* pic, int x0, int y0, int x1, int y1, int r, int* cx, int* cy,
                                  xo::Rand* rng)
{
    // A single pixel ends the recursion and reports its alpha as the weight, without using up a
    // draw. The caller must pass x0 <= x1 and y0 <= y1.
    if (x0 == x1 && y0 == y1) {
        *cx = x0;
        *cy = y0;
        if (!pic || !pic->pix32 || x0 < 0 || y0 < 0 || x0 >= pic->width || y0 >= pic->height) return 0;
        return pic->pix32[size_t(y0) * size_t(pic->width) + size_t(x0)].a;
    }
    // Drawn before the halves are visited and shared by both, each of which draws again for its
    // own splits. The order of these draws is part of the result for a given seed.
    const int rr = rng->next();
    int ax, ay, bx, by;
    unsigned w1, w2;
    // Halving the longer side brings any rectangle down to single pixels: columns 0..3 by rows
    // 0..1 split into columns 0..1 and 2..3, and those then split by rows. Both halves are visited
    // in full, so the cost grows with the pixel count.
    if (x1 - x0 > y1 - y0) {
        const int mid = (x0 + x1) / 2;
        w1 = MaskAlphaPick(pic, x0, y0, mid, y1, rr, &ax, &ay, rng);
        w2 = MaskAlphaPick(pic, mid + 1, y0, x1, y1, rr, &bx, &by, rng);
    } else {
        const int mid = (y0 + y1) / 2;
        w1 = MaskAlphaPick(pic, x0, y0, x1, mid, rr, &ax, &ay, rng);
        w2 = MaskAlphaPick(pic, x0, mid + 1, x1, y1, rr, &bx, &by, rng);
    }
    // Each half has already chosen its own candidate; r only decides between the two in proportion
    // to their weights. With w1 = 1 and w2 = 3 the first wins when r is below a quarter of 2^31,
    // that is 536870912. A half without weight loses to one that has some.
    const unsigned total = w1 + w2;
    bool first;
    if (w1 == 0 && w2 == 0)
        first = r <= 16382;
    else if (w1 == 0)
        first = false;
    else if (w2 == 0)
        first = true;
    else
        first = double(r) < double(w1) * 2147483648.0 / double(total);
    *cx = first ? ax : bx;
    *cy = first ? ay : by;
    // A total of 0 tells place() that there is nothing to choose, and the particle is dropped.
    return total;
}

// Returns 0 and registers nothing on other hosts. Otherwise it adds the fields, then the groups
// that refer to them, and registers the effect at the end.
int ProcessRururedIvDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"RururedIv Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Particle System/RururedIv\";");
    XoScriptExecuteHi(host, "eff.Version = 2;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(icon().lines()));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&RururedIvInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&RururedIvRenderVideo));
    // The statement stores the new field's number straight into RIV_CELLS[f], and the item
    // statements below it read that cell, so the field must be added first.
    for (int f = 0; f < RIV_FIELDS; ++f) {
        const Row& r = kRows[f];
        XoScriptExecuteHi(host, "*(int *)" XO_ADDR " = XoDataFieldAdd( &eff.df, \"%s\", \"%s\"%s );",
                          XO_PTR(&RIV_CELLS[f]), r.kind, r.name, r.tail);
        for (int k = 0; k < r.items.count; ++k)
            XoScriptExecuteHi(host, "DataFieldSelItemAddById( &eff.df, %d, \"%s\", 0x%X );", RIV_CELLS[f],
                              r.items.items[k].label, r.items.items[k].value);
    }
    const Group groups[] = {
        {"PBS",
         "Particle basic settings",
         false,
         {RIV_PARTICLETYPE, RIV_PARTICLEINPUT, RIV_INSEGFROM, RIV_INSEGTO, RIV_INTIMEMODE, RIV_INTIMELIMIT}},
        {"LT", "Lifetime", true, {RIV_LIFETIME, RIV_LIFETIMECURVE1, RIV_LIFETIMECURVE2}},
        {"ES",
         "Emitter settings",
         true,
         {RIV_DISTRIBUTIONRULE, RIV_EMITTER, RIV_EMITTERRATE, RIV_PNUMBERLIMIT, RIV_PARTICLESMAX, RIV_BEFOREHANDSTART}},
        {"PA",
         "Particle appearance",
         true,
         {RIV_SIZERANGES, RIV_SIZEPROGRESSARG, RIV_SIZEPROGRESS, RIV_SIZEMULTIPLIERARG, RIV_SIZEMULTIPLIER,
          RIV_OPACITYPROGRESSARG, RIV_OPACITYPROGRESS, RIV_OPACITYMULTIPLIERARG, RIV_OPACITYMULTIPLIER,
          RIV_ANGLEPROGRESSARG, RIV_ANGLEPROGRESS, RIV_ANGLEDEVIATIONRULE, RIV_ANGLEDEVIATION}},
        {"CC", "Color controls", true, {RIV_COLORMODE, RIV_COLORARG, RIV_RGBCOLOR}},
        {"Tw",
         "Motion controls",
         true,
         {RIV_STARTANGLERULE, RIV_STARTANGLE1, RIV_STARTANGLE2, RIV_STARTVELOCITYRULE, RIV_STARTVELOCITYMIN,
          RIV_STARTVELOCITYMAX, RIV_ACC1MODE, RIV_ACC1ANGLEARG, RIV_ACC1ANGLE, RIV_ACC1VALUEARG, RIV_ACC1VALUE,
          RIV_ACC1POINT, RIV_ACC2MODE, RIV_ACC2ANGLEARG, RIV_ACC2ANGLE, RIV_ACC2VALUEARG, RIV_ACC2VALUE,
          RIV_ACC2POINT}},
    };
    for (const Group& g : groups) {
        if (g.hide)
            XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"VGroup\", \"%s\", \"%s\", XodfHideContent );", g.name,
                              g.label);
        else
            XoScriptExecuteHi(host, "XoDataFieldAdd( &eff.df, \"VGroup\", \"%s\", \"%s\" );", g.name, g.label);
        // Members are passed by the numbers the host gave out above, which is why the groups come
        // after the whole field loop.
        for (int m : g.members)
            XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"%s\", 0x%X );", g.name, unsigned(RIV_CELLS[m]));
    }
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

// Writes the starting keys. It works through the cells filled by the declaration and leaves fields
// it does not name untouched.
int RururedIvInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    auto setInt = [&](int field, int v) { f->myParamIntSet(host, cell(field), 0, v); };
    // t is the position of the key on the curve and v its value, so several calls for one field
    // shape a curve.
    auto setFloat = [&](int field, double t, double v) { f->myParamFloatSet(host, cell(field), 0, t, v); };
    // The bytes run blue, green, red, alpha, so this is red 255, green 242, blue 191.
    _color_t colour{191, 242, 255, 0};
    setInt(RIV_ANGLEPROGRESSARG, 1);
    f->myParamColorRGBSet(host, cell(RIV_RGBCOLOR), 0, &colour, 0.0);
    f->myParamColorRGBSet(host, cell(RIV_HLSCOLOR), 0, &colour, 0.0);
    setInt(RIV_COLORMODE, 0);
    // A rate of 1 is one particle per second of emission.
    setFloat(RIV_EMITTERRATE, 0.2, 1.0);
    setFloat(RIV_INSEGTO, 0.0, 1.0);
    setFloat(RIV_LIFETIMECURVE1, 0.3, 1.0);
    setFloat(RIV_LIFETIMECURVE2, 0.35, 2.0);
    // Rule 1 takes the life from the input segment, as its end minus its start.
    setInt(RIV_LIFETIME, 1);
    setFloat(RIV_OPACITYPROGRESS, 0.4, 1.0);
    setInt(RIV_OPACITYPROGRESSARG, 1);
    setFloat(RIV_OPACITYMULTIPLIER, 0.4, 1.0);
    setInt(RIV_PARTICLETYPE, 0);
    setFloat(RIV_PARTICLESMAX, 0.5, 1.0);
    setInt(RIV_SIZERANGES, 1);
    // Three keys let a particle grow from nothing to 0.1 at half its life and shrink back, because
    // SizeProgressArg is set to lifetime below. The Spot type has no picture to measure, so the
    // 0.1 is a share of the frame width: 100 pixels in a 1000-pixel frame.
    setFloat(RIV_SIZEPROGRESS, 0.0, 0.0);
    setFloat(RIV_SIZEPROGRESS, 0.5, 0.1);
    setFloat(RIV_SIZEPROGRESS, 1.0, 0.0);
    setFloat(RIV_SIZEMULTIPLIER, 0.6, 1.0);
    setInt(RIV_SIZEPROGRESSARG, 1);
    setInt(RIV_FIRSTRANDOM, 1);
    setInt(RIV_STARTVELOCITYRULE, 0);
    // Both speeds are 0, and so are both acceleration values below, so particles stay where they
    // are born until the user changes one.
    setFloat(RIV_STARTVELOCITYMIN, 0.7, 0.0);
    setFloat(RIV_STARTVELOCITYMAX, 0.75, 0.0);
    setInt(RIV_STARTANGLERULE, 0);
    // From 0 to 1 turn, which lets the random rule choose from the full circle.
    setFloat(RIV_STARTANGLE1, 0.8, 0.0);
    setFloat(RIV_STARTANGLE2, 0.85, 1.0);
    setInt(RIV_ACC1MODE, 0);
    setInt(RIV_ACC1ANGLEARG, 0);
    setFloat(RIV_ACC1ANGLE, 0.9, 0.5);
    setInt(RIV_ACC1VALUEARG, 0);
    setFloat(RIV_ACC1VALUE, 0.95, 0.0);
    setInt(RIV_ACC2MODE, 1);
    setInt(RIV_ACC2ANGLEARG, 0);
    setFloat(RIV_ACC2ANGLE, 0.9, 0.75);
    setInt(RIV_ACC2VALUEARG, 0);
    setFloat(RIV_ACC2VALUE, 0.95, 0.0);
    return 1;
}

namespace {

// Drawn also reports a successful fetch. Skipped drops one particle, Wait suspends the frame with
// its state intact, and Fail ends it.
enum class Outcome { Drawn, Skipped, Wait, Fail };

// Settings and helpers for one call. It is rebuilt on every call, so whatever must survive a wait
// belongs in State instead.
struct Frame {
    t_XoHostInfo* host;
    XoHostFunctions* f;
    State* st;
    double T, P, S, E;
    intptr_t maskIn, particleIn;
    // Integer settings are read once per call, which saves host calls inside the particle loop.
    int ints[RIV_FIELDS];
    double insegFrom, insegTo;
    TwGeo *emitter, *acc1Point, *acc2Point;

    int I(int field) const { return ints[field]; }
    double F(int field, double p) const { return f->myParamFloatGet(host, cell(field), 0, p); }
    // Each call advances the shared sequence, so adding, removing or reordering calls changes what
    // later draws give.
    double u() { return st->rng.next() * kUnit; }

    // A host picture for the particle at a time: reused when the time is the same, replaced otherwise.
    Outcome fetch(t_XoPic** held, float* heldTime, intptr_t input, float t, int waitPhase)
    {
        // With nothing held the request goes out again, which is how a resumed frame repeats the
        // one it waited for.
        if (*held && *heldTime == t) return Outcome::Drawn;
        // The old picture goes back to the host before the pointer is overwritten.
        if (*held && f->myRenderPicFree) f->myRenderPicFree(host, *held);
        *held = f->myRenderPic(host, input, t);
        *heldTime = t;
        if (*held) {
            st->phase = 0;
            return Outcome::Drawn;
        }
        // A null picture without an error means it is not ready yet; with an error the frame has
        // to stop.
        if (xo::errorSet(host)) return Outcome::Fail;
        st->phase = waitPhase;
        return Outcome::Wait;
    }

    // Makes the placement draws depend only on FirstRandom, the particle number and the step, so a
    // particle is born in the same place in every frame that simulates it.
    void seedPlacement(int j, int s, bool masked)
    {
        const int32_t fr = int32_t(I(RIV_FIRSTRANDOM));
        int32_t v;
        if (masked) {
            v = wrap(int64_t(fr) + wrap(int64_t(19) * j) + wrap(int64_t(1279) * s));
            // The absolute value of INT32_MIN does not fit an int, so that one value is passed
            // through.
            v = v == INT32_MIN ? v : std::abs(v);
        } else {
            v = wrap(int64_t(fr) + wrap(int64_t(1279) * wrap(int64_t(j) * s)));
        }
        st->rng.seed(seedOf(v));
        // Seeds again from the first draw; leaving this out would move the particles of every
        // rule.
        st->rng.seed(unsigned(st->rng.next()));
    }

    // Birth point by the distribution rule; false when the particle is not drawn.
    bool place(int j, int s, double b, float* bx, float* by)
    {
        // The hull holds left, first row, right and last row of the emitter's bounds at the birth
        // time.
        const double x0 = st->hull[0], y0 = st->hull[1], x1 = st->hull[2], y1 = st->hull[3];
        const int rule = I(RIV_DISTRIBUTIONRULE);
        // Without an emitter shape each point is accepted. The shape is tested at the birth time,
        // so a moving emitter leaves its older particles behind.
        auto inside = [&](double x, double y) { return !emitter || PointIsInTheShape(host, emitter, x, y, b) != 0; };
        switch (rule) {
            // Works over the whole frame and ignores the emitter: opaque mask pixels are chosen
            // more often, transparent ones not at all.
            case 1: {
                seedPlacement(j, s, true);
                int cx = 0, cy = 0;
                const int r = st->rng.next();
                if (!MaskAlphaPick(st->maskBirth, 0, 0, st->width - 1, st->height - 1, r, &cx, &cy, &st->rng))
                    return false;
                *bx = float(cx);
                *by = float(cy);
                return true;
            }
            // Tries whole pixels in the overlap of hull and mask until one has some alpha and lies
            // in the shape; how much alpha does not matter. After 200 misses the last try still
            // counts if its alpha is not zero, even outside the shape.
            case 2: {
                seedPlacement(j, s, true);
                const t_XoPic* m = st->maskBirth;
                if (!m || !m->pix32) return false;
                const int X0 = int(std::max(x0, double(m->x))), Y0 = int(std::max(y0, double(m->y)));
                const int X1 = int(std::min(double(m->x + m->width), x1)),
                          Y1 = int(std::min(double(m->y + m->height), y1));
                // An empty overlap has no pixel to offer.
                if (X1 <= X0 || Y1 <= Y0) return false;
                auto alpha = [&](double x, double y) { return sample(m, int(x + 0.001), int(y + 0.001)).a; };
                double px = X0, py = Y0;
                for (int t = 0; t < 200; ++t) {
                    px = X0 + std::floor(double(X1 - X0) * st->rng.next() / 2147483647.0);
                    py = Y0 + std::floor(double(Y1 - Y0) * st->rng.next() / 2147483647.0);
                    // The small addition inside alpha() keeps a whole coordinate from being cut to
                    // the pixel before it.
                    if (alpha(px, py) != 0 && inside(px, py)) {
                        *bx = float(px);
                        *by = float(py);
                        return true;
                    }
                }
                *bx = float(px);
                *by = float(py);
                return alpha(px, py) != 0;
            }
            // Spreads the births evenly along one edge of the hull, using a single draw.
            case 3:
                seedPlacement(j, s, false);
                *bx = float(x0 + (x1 - x0) * st->rng.next() / 2147483647.0);
                *by = float(y0);
                return true;
            // A random direction and a whole-number radius around the hull's centre; floor makes
            // the radius 0 to 9, and 10 only for the largest draw.
            case 4: {
                seedPlacement(j, s, false);
                const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
                const double a = double(st->rng.next()) * 2 * kPi / 2147483647.0;
                const double rho = std::floor(10.0 * st->rng.next() / 2147483647.0);
                *bx = float(cx + std::cos(a) * rho);
                *by = float(cy + std::sin(a) * rho);
                return true;
            }
            // Draws points in the hull until one falls in the shape. The values are narrowed to
            // float before the test, so the point tested is the point returned. A shape that fills
            // little of its hull may use up the 200 tries, and the particle is then dropped.
            default:
                seedPlacement(j, s, false);
                for (int t = 0; t < 200; ++t) {
                    const float px = float(x0 + (x1 - x0) * st->rng.next() / 2147483647.0);
                    const float py = float(y0 + (y1 - y0) * st->rng.next() / 2147483647.0);
                    if (inside(px, py)) {
                        *bx = px;
                        *by = py;
                        return true;
                    }
                }
                return false;
        }
    }

    // Direction in turns, with 0 along +y and rising towards +x: (1, 0) gives 0.25, (0, -1) gives
    // 0.5 and (-1, 0) gives 0.75. A particle at rest gives 0, and the clamp keeps rounding from
    // pushing acos out of its domain.
    static double angleOf(double vx, double vy)
    {
        const double sp = std::sqrt(vx * vx + vy * vy);
        if (sp == 0) return 0;
        const double a = std::acos(std::clamp(vy / sp, -1.0, 1.0)) / (2 * kPi);
        return vx < 0 ? 1 - a : a;
    }

    // The centre of a centrifugal acceleration at time tau, in frame pixels.
    void centre(TwGeo* shape, double tau, float* cx, float* cy)
    {
        // Without a shape the middle of the output picture serves as the centre.
        if (!shape) {
            *cx = float(st->out->x + st->out->width / 2);
            *cy = float(st->out->y + st->out->height / 2);
            return;
        }
        *cx = *cy = 0;
        // The script writes the two floats through their addresses. This runs for each movement
        // step of each particle with this acceleration, which makes it the costly mode.
        XoScriptExecute(host,
                        "Vector v; v = XoGeoPosition( (XoGeo *)" XO_ADDR ", %f ); *(float *)" XO_ADDR
                        " = v.x; *(float *)" XO_ADDR " = v.y;",
                        XO_PTR(shape), tau, XO_PTR(cx), XO_PTR(cy));
    }

    // Takes one particle from birth to the frame's time and paints it. It can be left at two
    // places, before the birth point is chosen and after the movement is done, and is called again
    // with the same numbers.
    Outcome particle(int j, int s)
    {
        const double b = st->birthTime, q = st->birthPos, L = st->life;
        float x = st->curX, y = st->curY;
        const int type = I(RIV_PARTICLETYPE);
        // In phase 2 the movement is already done and its results are in State, so only the
        // picture is asked for again.
        if (st->phase != 2) {
            const int sar = I(RIV_STARTANGLERULE), svr = I(RIV_STARTVELOCITYRULE), dr = I(RIV_DISTRIBUTIONRULE);
            // Lists each rule that reads the mask as it was at birth. A new rule that looks at px
            // or birthPixel must be added here, or it sees the mask of another moment.
            const bool needMask =
                sar == 2 || sar == 3 || sar == 4 || svr == 1 || svr == 2 || I(RIV_COLORMODE) == 2 || dr == 1 || dr == 2;
            if (needMask) {
                // A beforehand start can put the birth before time 0, where the mask is read at 0.
                const float tb = b < 0 ? 0.0f : float(b);
                const Outcome o = fetch(&st->maskBirth, &st->maskBirthTime, maskIn, tb, 1);
                if (o != Outcome::Drawn) return o;
            }
            st->phase = 0;
            float bx = 0, by = 0;
            // Everything random about the particle follows from here, after the mask is present,
            // so a repeated call starts from the same seed.
            if (!place(j, s, b, &bx, &by)) return Outcome::Skipped;
            const _color_t px = st->maskBirth ? sample(st->maskBirth, int(bx), int(by)) : _color_t{0, 0, 0, 0};
            st->birthPixel = px;
            // Where between the two start angles the particle sets off, as a fraction.
            double fa = 0;
            switch (sar) {
                case 0:
                    fa = u();
                    break;
                case 2:
                    fa = px.a / 255.0;
                    break;
                case 3:
                    fa = (px.r + px.g + px.b) / 765.0;
                    break;
                case 4:
                    // Alpha sets the spread around the middle: 255 allows the full range, 51
                    // allows 0.4 to 0.6, and 0 gives exactly 0.5 without a draw.
                    fa = px.a > 0 ? 0.5 + (u() - 0.5) * px.a / 255.0 : 0.5;
                    break;
                case 6:
                    fa = peaked(u());
                    break;
                default:
                    break;
            }
            const double a1 = F(RIV_STARTANGLE1, q), a2 = F(RIV_STARTANGLE2, q);
            // Turns to radians, measured from +x, unlike angleOf: limits of 0 and 0.5 with fa =
            // 0.5 give a quarter turn, straight along +y.
            const double theta = 2 * kPi * (a1 + (a2 - a1) * fa);
            // The speed draw follows the angle draw in the same sequence, so these two blocks
            // cannot be swapped without changing results.
            double fv = 0;
            switch (svr) {
                case 0:
                    fv = u();
                    break;
                case 1:
                    fv = px.a / 255.0;
                    break;
                case 2:
                    fv = (px.r + px.g + px.b) / 765.0;
                    break;
                case 3:
                    fv = peaked(u());
                    break;
                default:
                    break;
            }
            const double v0 = F(RIV_STARTVELOCITYMIN, q), v1 = F(RIV_STARTVELOCITYMAX, q);
            // A curve value of 1 stands for 100 pixels per second.
            const double speed = (v0 + (v1 - v0) * fv) * 100;
            double vx = std::cos(theta) * speed, vy = std::sin(theta) * speed;
            x = bx;
            y = by;
            double phi = angleOf(vx, vy);
            // Both accelerations read their curves at the frame time.
            const double clipArg = E > S ? (T - S) / (E - S) : 0, lifeArg = L > 0 ? (T - b) / L : 0;
            struct Acc {
                int mode;
                double A, m;
                TwGeo* point;
            } acc[2];
            // The two rows let one loop read both accelerations; each curve takes either the lived
            // share of the particle's life or the position in the clip, as its selector says.
            const int fields[2][4] = {{RIV_ACC1MODE, RIV_ACC1ANGLE, RIV_ACC1ANGLEARG, RIV_ACC1VALUEARG},
                                      {RIV_ACC2MODE, RIV_ACC2ANGLE, RIV_ACC2ANGLEARG, RIV_ACC2VALUEARG}};
            const int values[2] = {RIV_ACC1VALUE, RIV_ACC2VALUE};
            TwGeo* points[2] = {acc1Point, acc2Point};
            for (int n = 0; n < 2; ++n) {
                acc[n].mode = I(fields[n][0]);
                acc[n].A = F(fields[n][1], I(fields[n][2]) == 1 ? lifeArg : clipArg);
                acc[n].m = F(values[n], I(fields[n][3]) == 1 ? lifeArg : clipArg) * 100;
                acc[n].point = points[n];
            }
            const double dt = st->dt;
            // Long clips: the step count is bounded by the frame time, never by the loop itself.
            for (double tau = b; tau < T; tau += dt) {
                // The position moves by the old velocity, and only then is the velocity changed.
                x += float(vx * dt);
                y += float(vy * dt);
                // The velocity is updated inside this loop, so the second acceleration acts on
                // what the first has left.
                for (int n = 0; n < 2; ++n) {
                    double ax = 0, ay = 0;
                    const double A = acc[n].A;
                    double m = acc[n].m;
                    // A fixed direction in the same measure as angleOf: A = 0 pushes along +y and
                    // A = 0.25 along +x.
                    if (acc[n].mode == 1) {
                        const double al = (0.25 - A) * 2 * kPi;
                        ax = std::cos(al) * m;
                        ay = std::sin(al) * m;
                    } else if (acc[n].mode == 0) {
                        // Relative to the motion: A = 0 points against the velocity and A = 0.5
                        // along it. A particle at rest has no direction to refer to and gets no
                        // push.
                        const double sp = std::sqrt(vx * vx + vy * vy);
                        if (sp > 0) {
                            // The second push is capped at the current speed. As dt is at most
                            // 0.25, plain braking with it slows a particle without turning it
                            // round.
                            if (n == 1) m = std::min(m, sp);
                            const double be = (0.5 - A) * 2 * kPi;
                            ax = m * (vx * std::cos(be) - vy * std::sin(be)) / sp;
                            ay = m * (vy * std::cos(be) + vx * std::sin(be)) / sp;
                        }
                    } else if (acc[n].mode == 2) {
                        float cx = 0, cy = 0;
                        centre(acc[n].point, tau, &cx, &cy);
                        // The push fades with distance, as 100 * m / r: with m = 100 and r = 50 it
                        // is 200. A = 0 points away from the centre and A = 0.5 towards it. At the
                        // centre itself there is no direction, hence the r2 test.
                        const double dx = x - cx, dy = y - cy, r2 = dx * dx + dy * dy;
                        if (r2 > 0) {
                            const double ga = -A * 2 * kPi;
                            ax = m * 100 * (dx * std::cos(ga) - dy * std::sin(ga)) / r2;
                            ay = m * 100 * (dx * std::sin(ga) + dy * std::cos(ga)) / r2;
                        }
                    }
                    vx += ax * dt;
                    vy += ay * dt;
                }
                phi = angleOf(vx, vy);
            }
            // Saved before the picture is requested, because a frame resumed in phase 2 reads
            // these instead of simulating again.
            st->phi = float(phi);
            st->birthX = bx;
            st->birthY = by;
            st->curX = x;
            st->curY = y;
            // The particle picture's time.
            if (type == 1) {
                const double fl = L > 0 ? (T - b) / L : 0;
                const int mode = I(RIV_INTIMEMODE);
                // Mode 0 stretches the input segment over the particle's life: halfway through a
                // segment from 2 to 5 the picture is taken at 3.5.
                if (mode == 0) {
                    st->tin = float(insegFrom + (insegTo - insegFrom) * fl);
                } else if (mode == 1) {
                    // The picture's time runs from half a life behind the frame's time at birth to
                    // half a life ahead at the end; with L = 2 that is T - 1 to T + 1.
                    double tin = T + (fl - 0.5) * L;
                    if (I(RIV_INTIMELIMIT)) {
                        // A time at or past the clip end falls back to the last half-frame before
                        // it: at 25 frames per second and E = 4 that is (200 - 1) / 50 = 3.98. The
                        // 0.1 keeps rounding from losing a step.
                        const int F2 = 2 * st->fps;
                        if (tin < S) tin = S;
                        if (tin >= E) tin = (int(F2 * E + 0.1) - 1) / double(F2);
                    }
                    st->tin = float(tin);
                }
            }
        }
        if (type == 1) {
            const Outcome o = fetch(&st->particlePic, &st->particlePicTime, particleIn, st->tin, 2);
            if (o != Outcome::Drawn) return o;
        }
        st->phase = 0;
        return appear(j, s, b, L, x, y);
    }

    // Works out size, rotation, opacity and colour at the frame's time and calls the painter for
    // the type. Size is settled before colour, and both may take a random draw, so the order
    // matters.
    Outcome appear(int j, int s, double b, double L, float x, float y)
    {
        // The mask under the particle's present position, as opposed to the one at its birth.
        const _color_t now = sample(st->maskNow, int(x), int(y));
        const double lifeArg = L > 0 ? (T - b) / L : 0;
        // Turns a selector id into the argument for a curve. Random and velocity angle count only
        // where the caller allows them; an id without a case reads the curve at 1 for opacity and
        // at 0 otherwise.
        auto arg = [&](int selector, bool angle, bool opacity, bool random, bool velocity) -> double {
            switch (selector) {
                case 0:
                    return P;
                case 1:
                    return lifeArg;
                case 2:
                    return now.a / 255.0;
                case 3:
                    return (now.r + now.g + now.b) / 765.0;
                case 8:
                    if (random) return u();
                    break;
                case 7:
                    if (velocity) return st->phi;
                    break;
                default:
                    break;
            }
            return angle ? 0.0 : opacity ? 1.0 : 0.0;
        };
        // The picture's own width is the unit only for the Input type with the second size range;
        // in the other cases it is the frame width.
        const double base = I(RIV_SIZERANGES) == 1 && st->particlePic && I(RIV_PARTICLETYPE) == 1
                                ? double(st->particlePic->width)
                                : double(st->width);
        const double size = base * F(RIV_SIZEPROGRESS, arg(I(RIV_SIZEPROGRESSARG), false, false, false, false)) *
                            F(RIV_SIZEMULTIPLIER, arg(I(RIV_SIZEMULTIPLIERARG), false, false, true, false));
        // Both angles are in turns and count the opposite way from the painters' radians, hence
        // the minus signs.
        const double rot = (-F(RIV_ANGLEPROGRESS, arg(I(RIV_ANGLEPROGRESSARG), true, false, false, true)) -
                            F(RIV_ANGLEDEVIATION, arg(I(RIV_ANGLEDEVIATIONRULE), true, false, false, false))) *
                           2 * kPi;
        // Limited after multiplying, so a multiplier above 1 can raise a weak progress value.
        const double o =
            std::clamp(F(RIV_OPACITYPROGRESS, arg(I(RIV_OPACITYPROGRESSARG), false, true, false, false)) *
                           F(RIV_OPACITYMULTIPLIER, arg(I(RIV_OPACITYMULTIPLIERARG), false, true, false, false)),
                       0.0, 1.0);
        // The two curve modes differ only in the field they read.
        switch (I(RIV_COLORMODE)) {
            case 0:
            case 1: {
                const int c = I(RIV_COLORARG);
                const double carg = c == 0 ? P : c == 1 ? lifeArg : c == 2 ? u() : 0.0;
                f->myParamColorRGBGet(host, cell(I(RIV_COLORMODE) == 0 ? RIV_RGBCOLOR : RIV_HLSCOLOR), 0, &st->colour,
                                      carg);
                break;
            }
            case 2:
                st->colour = st->birthPixel;
                break;
            case 3:
                st->colour = now;
                break;
            default:
                break;
        }
        // The painters take blue, green, red. Alpha is left out, so a mask colour's alpha does not
        // affect the opacity.
        const uint8_t colour[3] = {st->colour.b, st->colour.g, st->colour.r};
        t_XoPic* out = st->out;
        const float fs = float(size), fo = float(o), fr = float(rot), k = st->k;
        switch (I(RIV_PARTICLETYPE)) {
            case 1:
                ParticlePicPutOn(out, st->particlePic, x, y, fs, fo, fr, k);
                break;
            case 2:
                ParticleStarPutOn(out, x, y, fs, fo, fr, k, 4, colour, -1.0f, &st->rng);
                break;
            case 3:
            case 4: {
                // Seeding from the particle's own numbers gives its rays the same draws in each
                // frame, and only the age argument changes: 2 seconds after birth it is 0.5.
                const int32_t v = wrap(int64_t(I(RIV_FIRSTRANDOM)) + wrap(int64_t(s) * j));
                st->rng.seed(seedOf(v));
                ParticleStarPutOn(out, x, y, fs, fo, fr, k, I(RIV_PARTICLETYPE) == 3 ? 32 : 12, colour,
                                  float((T - b) * 0.25), &st->rng);
                break;
            }
            case 5:
                ParticleStarPutOn2(out, x, y, fs, fo, fr, k, 4, colour, -1.0f, &st->rng);
                break;
            case 6:
                ParticleBallPutOn(out, x, y, fs, fo, fr, float(kPi / 4), 0.1f, 0.9f, 0.0f, 16.0f, k, colour);
                break;
            case 7:
                ParticleBallPutOn(out, x, y, fs, fo, fr, float(kPi / 4), 0.2f, 0.8f, 1.0f, 16.0f, k, colour);
                break;
            case 8:
                ParticleBubblePutOn(out, x, y, fs, fo, fr, float(kPi / 4), 0.1f, 0.2f, 1.0f, 16.0f, k, colour);
                break;
            case 9:
                // A stroke is a star with two rays, turned by a quarter turn.
                ParticleStarPutOn(out, x, y, fs, fo, float(rot + kPi / 2), k, 2, colour, -1.0f, &st->rng);
                break;
            case 10:
                ParticleBallPutOn3(out, x, y, fs, fo, fr, float(kPi / 4), 0.0f, 0.5f, 1.0f, 16.0f, k, colour);
                break;
            default:
                // A spot looks the same from each side, so it takes no rotation.
                ParticleSpotPutOn(out, x, y, fs, fo, k, colour);
                break;
        }
        return Outcome::Drawn;
    }
};

// Ends a frame. The host's word is cleared first, so that a later call cannot find a deleted
// record. keepOut is set when the picture is being returned, and parking is passed as false when
// the word was not set.
void finish(t_XoHostInfo* host, State* st, bool parking, bool keepOut)
{
    XoHostFunctions* f = xo::fn(host);
    if (parking) f->umpMakeDataSet(host, 0);
    if (st->maskNow) f->XoPicDelete(st->maskNow);
    if (!keepOut && st->out) f->XoPicDelete(st->out);
    xo::liveRecords().remove(st);
    delete st;
}

} // namespace

// Returns the finished picture, or null. Null without an error can mean that a picture is awaited;
// the host then calls again, and the parked State lets the loops go on at the same particle.
t_XoPic* RururedIvRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // Waiting is possible only if the host can both store and return the word.
    const bool parking = f->umpMakeDataGet && f->umpMakeDataSet;
    Frame fr{};
    fr.host = host;
    fr.f = f;
    fr.T = host->time;
    fr.P = host->position;
    fr.S = host->clipStart;
    fr.E = host->clipEnd;
    fr.maskIn = f->myParamInputGet(host, cell(RIV_MASK), 0);
    fr.particleIn = f->myParamInputGet(host, cell(RIV_PARTICLEINPUT), 0);
    State* st = nullptr;
    if (parking) {
        void* word = reinterpret_cast<void*>(f->umpMakeDataGet(host));
        // The word is trusted only if it is a live record of this type; otherwise the frame starts
        // afresh instead of reading through a stale pointer.
        if (word && xo::liveRecords().contains(word, xo::recordTag<State>())) st = static_cast<State*>(word);
    }
    // First call for this frame. Background and mask must both be there before a State exists, so
    // a failure up to that point has no record to undo.
    if (!st) {
        const intptr_t bgIn = f->myParamInputGet(host, cell(RIV_BACKGROUND), 0);
        t_XoPic* bg = bgIn ? f->myRenderPic(host, bgIn, fr.T) : nullptr;
        if (bgIn && !bg) {
            xo::failKeep(host, "Background picture is not available");
            return nullptr;
        }
        t_XoPic* mask = fr.maskIn ? f->myRenderPic(host, fr.maskIn, fr.T) : nullptr;
        if (fr.maskIn && !mask) {
            xo::failKeep(host, "Mask picture is not available");
            return nullptr;
        }
        st = new (std::nothrow) State;
        if (!st) {
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
        xo::addRecord(st);
        // Particles are painted into a copy, as the background belongs to the host and is handed
        // back right after.
        st->out = bg ? f->XoPicCopy(bg) : f->myPicCreate32(int(host->width), int(host->height));
        if (bg && f->myRenderPicFree) f->myRenderPicFree(host, bg);
        // maskBirth starts as the very picture copied here, and fetch() gives that one back when
        // another time is wanted.
        st->maskNow = mask ? f->XoPicCopy(mask) : nullptr;
        st->maskBirth = mask;
        st->maskBirthTime = float(fr.T);
        if (!st->out || !st->out->pix32 || (mask && !st->maskNow)) {
            // The word has not been set yet, so there is nothing to clear.
            finish(host, st, false, false);
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
        if (parking) f->umpMakeDataSet(host, reinterpret_cast<uintptr_t>(st));
        // A negative height would turn into a huge size_t, hence the max. The loop clears the
        // background's alpha before any particle is painted.
        const size_t pixels = size_t(st->out->width) * size_t(std::max<int16_t>(st->out->height, 0));
        for (size_t i = 0; i < pixels; ++i) st->out->pix32[i].a = 0;
        // At least 1, because it divides below; a fractional timebase is cut to whole frames.
        st->fps = std::max(1, int(std::clamp(host->timebase, 0.0, 1e4)));
        st->width = int(host->width);
        st->height = int(host->height);
        st->k = host->pixelAspect > 0 ? float(host->pixelAspect) : 1.0f;
        const double twoF = 2.0 * st->fps;
        // Half-frame steps in the clip: 4 seconds at 25 frames per second make 200.
        st->slotCount = std::max(0, int(std::clamp(twoF * (fr.E - fr.S), 0.0, 1e8)));
        try {
            st->deaths.assign(size_t(st->slotCount) + 1, 0);
        } catch (...) {
            finish(host, st, parking, false);
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
        const int lt = f->myParamIntGet(host, cell(RIV_LIFETIME), 0);
        if (lt == 1)
            st->maxLife = float(fr.F(RIV_INSEGTO, 0) - fr.F(RIV_INSEGFROM, 0));
        else if (lt == 2 || lt == 4)
            st->maxLife = float(std::max(fr.F(RIV_LIFETIMECURVE1, 0), fr.F(RIV_LIFETIMECURVE2, 0)));
        else
            st->maxLife = 1.0f;
        // Starting one longest life early means that the clip opens with particles already in
        // flight instead of an empty emitter.
        st->S0 = f->myParamIntGet(host, cell(RIV_BEFOREHANDSTART), 0) ? fr.S - st->maxLife : fr.S;
        // Steps between the start and this frame, 100 for 2 seconds at 25 frames per second. As
        // all of them are replayed, a frame does not depend on which others were rendered before
        // it.
        st->last = int(std::clamp(twoF * (fr.T - st->S0), 0.0, 1e8));
        // The movement step is a quarter of a frame, half of an emission step.
        st->dt = 0.25f / float(st->fps);
    }
    fr.st = st;
    for (int i = 0; i < RIV_FIELDS; ++i) fr.ints[i] = f->myParamIntGet(host, cell(i), 0);
    fr.insegFrom = fr.F(RIV_INSEGFROM, 0);
    fr.insegTo = fr.F(RIV_INSEGTO, 0);
    fr.emitter = f->myParamGeoGet(host, cell(RIV_EMITTER), 0);
    fr.acc1Point = f->myParamGeoGet(host, cell(RIV_ACC1POINT), 0);
    fr.acc2Point = f->myParamGeoGet(host, cell(RIV_ACC2POINT), 0);
    const double twoF = 2.0 * st->fps;
    const bool limit = fr.I(RIV_PNUMBERLIMIT) != 0;
    // On a resumed call both loops continue from the counters in State rather than from zero.
    for (; st->step < st->last; ++st->step) {
        const int s = st->step;
        // Emission and expiry are booked once per step; without the flag a resumed step would add
        // them again.
        if (!st->inStep) {
            const double b = st->S0 + s / twoF;
            st->birthTime = float(b);
            // Negative for births before the clip starts: one second early in a ten-second clip
            // gives -0.1.
            st->birthPos = float(fr.E > fr.S ? (b - fr.S) / (fr.E - fr.S) : 0.0);
            if (fr.emitter && f->myParamGeoHull) {
                f->myParamGeoHull(host, fr.emitter, st->hull, b);
            } else {
                st->hull[0] = st->out->x;
                st->hull[1] = st->out->y;
                st->hull[2] = st->out->x + st->out->width;
                st->hull[3] = st->out->y + st->out->height;
            }
            // The rate times the half frame's length. A rate of 30 at 25 frames per second adds
            // 0.6, so the first step emits nothing and the second, at 1.2, emits one.
            st->acc += float(fr.F(RIV_EMITTERRATE, st->birthPos) * 0.5 / st->fps);
            // Expired particles make room before this step's births are considered.
            if (limit && s >= 0 && s <= st->slotCount) st->live -= st->deaths[size_t(s)];
            st->inStep = true;
        }
        const double b = st->birthTime, q = st->birthPos;
        for (; st->particle < int(st->acc); ++st->particle) {
            const int j = st->particle;
            // Skipped while a particle is being resumed: its life is already in State, and it must
            // not be counted as alive twice.
            if (st->phase == 0) {
                const int lt = fr.I(RIV_LIFETIME);
                double L = 1.0;
                if (lt == 1) {
                    L = fr.insegTo - fr.insegFrom;
                } else if (lt == 2 || lt == 4) {
                    // The seed makes the random life the same in every frame that replays this
                    // particle.
                    st->rng.seed(
                        seedOf(wrap(int64_t(fr.I(RIV_FIRSTRANDOM)) + wrap(int64_t(19) * s) + wrap(int64_t(1231) * j))));
                    const double c1 = fr.F(RIV_LIFETIMECURVE1, q), c2 = fr.F(RIV_LIFETIMECURVE2, q);
                    const double uu = fr.u();
                    // With curves at 1 and 3, a draw of 0.125 gives a life of 1.25 by the plain
                    // rule and 1.5 by the peaked one.
                    L = c1 + (c2 - c1) * (lt == 2 ? uu : peaked(uu));
                }
                if (limit) {
                    // Admission is replayed even for particles long dead by this frame, since they
                    // decide who got a place later. A curve value of 0.5 allows 50; a refused
                    // particle uses up its number and is not tried again.
                    if (st->live < int(fr.F(RIV_PARTICLESMAX, q) * 100)) {
                        ++st->live;
                        // Rounded to the nearest half frame: expiry 1.25 seconds into the clip at
                        // 25 frames per second goes to slot 63. Expiries beyond the clip are not
                        // booked.
                        const long slot = long(twoF * (b + L - fr.S) + 0.5);
                        if (slot >= 0 && slot < st->slotCount) ++st->deaths[size_t(slot)];
                    } else {
                        continue;
                    }
                }
                // Only particles still alive a quarter frame after this moment are simulated. The
                // test follows the booking above, so the limit counts the others too.
                if (!(fr.T + st->dt < b + L)) continue;
                st->life = float(L);
            }
            const Outcome o = fr.particle(j, s);
            if (o == Outcome::Wait) {
                // The State stays registered and in the host's word, and the counters have not
                // moved on.
                if (parking) return nullptr; // parked: the next call resumes here
                // Without the word there is nowhere to keep the State, so waiting becomes an
                // error.
                xo::failKeep(host, "Input picture is not available");
                finish(host, st, false, false);
                return nullptr;
            }
            if (o == Outcome::Fail) {
                finish(host, st, parking, false);
                return nullptr;
            }
            // Asked after each painted particle, since a long simulation can sit in a single step.
            if (o == Outcome::Drawn && xo::breakRequested(host)) {
                finish(host, st, parking, false);
                return nullptr;
            }
        }
        st->inStep = false;
    }
    // Taken out first, because finish() deletes the State that holds it.
    t_XoPic* out = st->out;
    finish(host, st, parking, true);
    return out;
}
