// Chamix: an input shown in steps; each period holds one step's picture, then dissolves it into
// the next step's, linearly or eased.
#include <cmath>

#include "carried.h"

// Field-id cells; no declaration fills them, so every one names field 0.
int CHAMIX_INPUT = 0, CHAMIX_BASE = 0, CHAMIX_RELATIVE = 0, CHAMIX_STEP = 0, CHAMIX_HOLD = 0, CHAMIX_MIX = 0,
    CHAMIX_EASE = 0;

namespace {
const char* const kNoInput = nullptr; // the missing-input text (never filled)
}

int ProcessChamixDeclare(t_XoHostInfo*) { return 0; }

int ChamixInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, CHAMIX_RELATIVE, 0, 1);
    f->myParamFloatSet(host, CHAMIX_STEP, 0, 0.0, 0.2);
    f->myParamFloatSet(host, CHAMIX_HOLD, 0, 0.0, 0.0);
    f->myParamFloatSet(host, CHAMIX_MIX, 0, 0.0, 0.2);
    if (f->myPreviousTrack)
        f->myParamInputSet(host, CHAMIX_INPUT, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    return 1;
}

t_XoPic* ChamixRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, CHAMIX_INPUT, 0);
    if (!input) {
        xo::fail(host, kNoInput);
        return nullptr;
    }
    const double fps = host->timebase, p = host->position;
    const double c = f->myParamFloatGet(host, CHAMIX_STEP, 0, p);
    const double hold = f->myParamFloatGet(host, CHAMIX_HOLD, 0, p);
    const double m = f->myParamFloatGet(host, CHAMIX_MIX, 0, p);
    const double v = f->myParamFloatGet(host, CHAMIX_BASE, 0, p);
    const int relative = xo::intOf(host, CHAMIX_RELATIVE);
    const double t = host->time, s0 = host->clipStart;
    const double B = relative == 1 ? v + s0 : v;
    const double P = hold + m;
    // Without a period (hold and mix both 0) the whole clip is step 0's hold phase.
    double E = 0, G = t - s0;
    if (P > 0 && std::isfinite(P)) {
        E = std::trunc((t - s0) / P + 1e-6);
        G = (t - s0) - E * P;
    }
    const double at = c * E + B;
    const double t1 = fps > 0 ? std::trunc(2 * fps * at + 1e-6) / (2 * fps) : at;
    t_XoPic* first = std::isfinite(t1) ? f->myRenderPic(host, input, t1) : nullptr;
    if (G < hold || !(m > 0)) {
        if (!first) return nullptr;
        t_XoPic* copy = f->XoPicCopy(first);
        if (!copy) xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return copy;
    }
    const double t2 = B + c * (E + 1);
    t_XoPic* second = std::isfinite(t2) ? f->myRenderPic(host, input, t2) : nullptr;
    if (!first || !second) return nullptr;
    double w = (G - hold) / m;
    if (xo::intOf(host, CHAMIX_EASE)) w = w * w * (3 - 2 * w);
    return mix_pics_union(first, second, float(w), host);
}
