// Time Warp (Xorvantine hosts): the input's picture at a time mapped from the clip's segment
// onto a source segment by a time curve (repeatable), a velocity curve or a relative velocity
// curve.
#include <algorithm>
#include <cmath>

#include "xoeffects.h"

// The ids stay -1 until ProcessTimeWarpDeclare runs; its scripts write them through the addresses
// of these variables, which therefore need static storage.
int TW_INPUT = -1, TW_INPUTMODE = -1, TW_INFROM = -1, TW_INTO = -1, TW_INSEG = -1, TW_CURVE = -1, TW_TIME = -1,
    TW_VELOCITY = -1, TW_VELOCITYN = -1, TW_TILEMODE = -1, TW_TILE = -1, TW_LENGTH = -1, TW_OFFSET = -1;

namespace {

const char kDescription[] = "...comments...";
const char* const kCurves[3] = {"Time", "Velocity", "Relative Velocity"};

// The script stores the new field's id in *cell, and the calls that follow in the declaration
// already use it. rest goes into the script as it is and must carry its own quotes.
void field(t_XoHostInfo* host, int* cell, const char* rest)
{
    XoScriptExecuteHi(host, "*(int *)" XO_ADDR " = XoDataFieldAdd( &eff.df, %s );", XO_PTR(cell), rest);
}

void item(t_XoHostInfo* host, int id, const char* text, unsigned value)
{
    XoScriptExecuteHi(host, "DataFieldSelItemAddById( &eff.df, %d, \"%s\", 0x%X );", id, text, value);
}

double at(t_XoHostInfo* host, int id, double p) { return xo::fn(host)->myParamFloatGet(host, id, 0, p); }

// trunc toward zero into a 32-bit integer.
double trunc32(double v) { return std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)); }

// Shows the fields that fit a selector's current value and hides the others; an id other than the
// three selectors, or a curve outside 0 to 2, changes nothing.
void showRule(t_XoHostInfo* host, int id)
{
    XoHostFunctions* f = xo::fn(host);
    const int v = f->myParamIntGet(host, id, 0);
    if (id == TW_INPUTMODE) {
        f->myParamShow(host, TW_INSEG, 0, v == 1 ? 1 : 0);
    } else if (id == TW_TILEMODE) {
        f->myParamShow(host, TW_TILE, 0, v == 0 ? 1 : 0);
        f->myParamShow(host, TW_LENGTH, 0, v == 0 ? 0 : 1);
    } else if (id == TW_CURVE && v >= 0 && v <= 2) {
        f->myParamShow(host, TW_TIME, 0, v == 0 ? 1 : 0);
        f->myParamShow(host, TW_VELOCITY, 0, v == 1 ? 1 : 0);
        f->myParamShow(host, TW_VELOCITYN, 0, v == 2 ? 1 : 0);
    }
}

} // namespace

int ProcessTimeWarpDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"TimeWarp Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Time/Time Warp\";");
    XoScriptExecuteHi(host, "eff.Version = 2;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&TimeWarpInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&TimeWarpRenderVideo));
    XoScriptExecuteHi(host, "eff.OnDialogOpen = " XO_ADDR ";", XO_PTR(&TimeWarpOnDialogOpen));
    XoScriptExecuteHi(host, "eff.OnDialogItemEdit = " XO_ADDR ";", XO_PTR(&TimeWarpOnDialogItemEdit));
    field(host, &TW_INPUT, "\"Input\", \"Input\"");
    field(host, &TW_INPUTMODE, "\"Selector\", \"Input mode\"");
    item(host, TW_INPUTMODE, "By clip segment", 0);
    item(host, TW_INPUTMODE, "By input segment", 1);
    field(host, &TW_INFROM, "\"Double\", \"InFrom\", \"From\"");
    field(host, &TW_INTO, "\"Double\", \"InTo\", \"To\"");
    field(host, &TW_INSEG, "\"HGroup\", \"Input segment\", 0x0");
    // Needs the ids of both fields, so they are added before the group is filled.
    XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"Input segment\", 0x%X );", unsigned(TW_INFROM));
    XoScriptExecuteHi(host, "DataFieldGroupItemAdd( &eff.df, \"Input segment\", 0x%X );", unsigned(TW_INTO));
    field(host, &TW_CURVE, "\"Selector\", \"Curve\"");
    for (unsigned k = 0; k < 3; ++k) item(host, TW_CURVE, kCurves[k], k);
    // Written out instead of using field(), because the label is taken from kCurves and so matches
    // the selector's entry.
    XoScriptExecuteHi(host,
                      "*(int *)" XO_ADDR " = XoDataFieldAdd( &eff.df, \"FloatA\", \"Time\", \"%s\", 0.0, 1.0, 0x0 );",
                      XO_PTR(&TW_TIME), kCurves[0]);
    XoScriptExecuteHi(host,
                      "*(int *)" XO_ADDR
                      " = XoDataFieldAdd( &eff.df, \"FloatA\", \"Velocity\", \"%s\", 0.0, 1.0, XodfHideCurve );",
                      XO_PTR(&TW_VELOCITY), kCurves[1]);
    XoScriptExecuteHi(
        host,
        "*(int *)" XO_ADDR
        " = XoDataFieldAdd( &eff.df, \"FloatA\", \"VelocityNormalized\", \"%s\", 0.0, 1.0, XodfHideCurve );",
        XO_PTR(&TW_VELOCITYN), kCurves[2]);
    field(host, &TW_TILEMODE, "\"Selector\", \"Tile Mode\"");
    item(host, TW_TILEMODE, "Repeats number", 0);
    item(host, TW_TILEMODE, "Repeats by length", 1);
    field(host, &TW_TILE, "\"Double\", \"Tile\", \"Tile\", 0.0, 7200.0, XodfMinLimit");
    field(host, &TW_LENGTH, "\"Double\", \"Length\", \"Length\", 0.0, 7200.0, XodfMinLimit");
    field(host, &TW_OFFSET, "\"FloatA\", \"Offset\", \"Offset\", 0.0, 1.0, XodfHideCurve");
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

// Keys the Time curve from 0 at position 0 to 1 at position 1, with one repeat. Where that curve
// reads 0.25 at position 0.25, a clip from 10 to 20 maps to 12.5, its own time.
int TimeWarpInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, TW_INTO, 0, 0.0, 1.0);
    f->myParamFloatSet(host, TW_TIME, 0, 0.0, 0.0);
    if (f->myParamTCBSet) f->myParamTCBSet(host, TW_TIME, 0, 0.0, 0.0, -1.0, 0.0);
    f->myParamFloatSet(host, TW_TIME, 0, 1.0, 1.0);
    if (f->myParamTCBSet) f->myParamTCBSet(host, TW_TIME, 0, 1.0, 0.0, -1.0, 0.0);
    f->myParamFloatSet(host, TW_VELOCITY, 0, 0.5, 1.0);
    f->myParamFloatSet(host, TW_VELOCITYN, 0, 0.75, 1.0);
    f->myParamFloatSet(host, TW_TILE, 0, 0.0, 1.0);
    f->myParamFloatSet(host, TW_LENGTH, 0, 0.0, 1.0);
    return 1;
}

// TimeWarpOnDialogItemEdit reacts only to edits, so the rules for all three selectors are applied
// once here.
int TimeWarpOnDialogOpen(t_XoHostInfo* host)
{
    showRule(host, TW_INPUTMODE);
    showRule(host, TW_TILEMODE);
    showRule(host, TW_CURVE);
    return 1;
}

int TimeWarpOnDialogItemEdit(t_XoHostInfo* host, int id)
{
    if (id == TW_INPUTMODE || id == TW_CURVE || id == TW_TILEMODE) showRule(host, id);
    return 0;
}

// Maps the host's current time to the time at which to render the input. S0 and S1 bound the
// source segment, which is the clip itself unless the input mode is 1; the curve selector decides
// how progress through the clip becomes a point on it.
double TimeWarpMappedTime(t_XoHostInfo* host)
{
    const int curve = xo::intOf(host, TW_CURVE), tileMode = xo::intOf(host, TW_TILEMODE),
              inputMode = xo::intOf(host, TW_INPUTMODE);
    const double P = host->position, A = host->clipStart, B = host->clipEnd, T = host->time;
    const double R = host->timebase > 0 ? host->timebase : 25.0;
    double S0 = A, S1 = B;
    if (inputMode == 1) {
        S0 = at(host, TW_INFROM, P);
        S1 = at(host, TW_INTO, P);
    }
    // An empty clip gives 0 rather than a division by zero.
    auto relative = [&](double u) { return B > A ? (u - A) / (B - A) : 0.0; };
    switch (curve) {
        case 0: {
            double q = P;
            if (tileMode == 0 || tileMode == 1) {
                double n = 0;
                if (tileMode == 0) {
                    n = at(host, TW_TILE, P);
                } else {
                    const double L = at(host, TW_LENGTH, P);
                    // A 10 second clip with length 2 repeats 5 times. A length of 0 gives n = 0,
                    // which holds q at 0 below.
                    n = L > 0 ? (B - A) / L : 0;
                }
                if (n > 0) {
                    const double y = P * n + at(host, TW_OFFSET, P);
                    // Keeps the fraction of y: position 0.6 with 2 repeats and no offset gives y =
                    // 1.2 and q = 0.2. The small addend lets a y that rounding left just under a
                    // whole number start the next repeat instead of ending the last.
                    q = y - trunc32(y + 0.000001);
                } else {
                    q = 0;
                }
            }
            const double v = std::clamp(at(host, TW_TIME, q), 0.0, 1.0);
            return S0 + (S1 - S0) * v;
        }
        case 1: {
            // Sums velocity over half-frame steps, 0.02 s at 25 frames, from the clip start to T.
            // At a constant velocity of 1, one second adds 50 steps of 0.02, so the result is S0 +
            // 1; S1 has no part in it.
            const double dt = 1.0 / (2.0 * R);
            double t = S0;
            // Steps counted from A (no drift from summing dt).
            for (long i = 0; A + double(i) * dt < T; ++i) t += at(host, TW_VELOCITY, relative(A + double(i) * dt)) * dt;
            return t;
        }
        case 2: {
            const double dt = 0.25 / R;
            double total = 0, part = 0;
            // Runs to the clip end even when T is earlier, because total must cover the whole
            // clip. If the velocity is 1 in the first half and 3 in the second, half way through
            // part / total is 1/4, a quarter of the way from S0 to S1.
            for (long i = 0; A + double(i) * dt < B; ++i) {
                const double u = A + double(i) * dt;
                const double v = at(host, TW_VELOCITYN, relative(u));
                total += v;
                if (u < T) part += v;
            }
            // A curve that sums to 0, or an empty clip, stays at S0 and avoids dividing by zero.
            return total == 0 ? S0 : S0 + (S1 - S0) * part / total;
        }
        default:
            return T;
    }
}

t_XoPic* TimeWarpRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, TW_INPUT, 0);
    if (!input) {
        xo::fail(host, "Input is not assigned");
        return nullptr;
    }
    t_XoPic* pic = f->myRenderPic(host, input, TimeWarpMappedTime(host));
    if (!pic) return nullptr;
    t_XoPic* copy = f->XoPicCopy(pic);
    if (!copy) xo::fail(host, "Memory allocation error");
    return copy;
}
