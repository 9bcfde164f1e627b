// Motion Blur (Xorvantine hosts): pictures of the input at evenly spaced times between the
// From and To curves, weighted by Opacity Ratio and mixed. A frame waiting for an input picture
// parks in the render context's make-data word and resumes at the next call.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "xoeffects.h"
#include "xpmicon.h"

namespace {

enum { kInput = 0, kFrom = 1, kTo = 2, kOpacityBy = 3, kRatio = 4, kStepsBy = 5, kConstant = 6, kPremultiply = 7 };

const char kDescription[] = "No comments";

const xo::XpmIcon& icon()
{
    static const xo::XpmIcon i(83, 1, [](int x, int y, int n) {
        const int d = std::abs(y - 37) + std::abs((x % 25) - 12);
        return d < 14 ? 1 + (x * (n - 2)) / 100 : 0;
    });
    return i;
}

// A frame in progress (from malloc).
struct MotionBlurState {
    t_XoPic* out;
    float from, to, position;
    int rate, width, height, steps;
    float* times; // pairs (weight, time)
    int index;
    MotionBlurSum* sums;
};

void release(t_XoHostInfo* host, MotionBlurState* s, bool parked)
{
    if (!s) return;
    XoHostFunctions* f = xo::fn(host);
    if (s->out) f->XoPicDelete(s->out);
    std::free(s->times);
    std::free(s->sums);
    xo::liveRecords().remove(s);
    std::free(s);
    if (parked) f->umpMakeDataSet(host, 0);
}

float curve(t_XoHostInfo* host, int id, float p) { return float(xo::fn(host)->myParamFloatGet(host, id, 0, p)); }

// Fills the sample times of a new frame; false when memory runs out.
bool plan(t_XoHostInfo* host, MotionBlurState* s)
{
    const double A = host->clipStart, B = host->clipEnd;
    const float p = s->position;
    s->from = curve(host, kFrom, p);
    s->to = curve(host, kTo, p);
    if (s->from > s->to) s->to = s->from;
    const int m = xo::intOf(host, kStepsBy);
    const double rate = double(std::max(s->rate, 1));
    const double E = m == 1 || m == 2 || m == 3 ? (std::trunc(2 * rate * B + 0.001) - 1) / (2 * rate)
                                                : (std::trunc(rate * B + 0.001) - 1) / rate;
    const float f = float(A + (E - A) * s->from), g = float(A + (E - A) * s->to);
    float s0 = f, s1 = g;
    double n = 1;
    if (m == 2) {
        // Pictures per second from the Constant field.
        n = std::trunc((double(g) - double(f)) * curve(host, kConstant, p) + 0.01);
    } else if (m == 3) {
        n = std::trunc(curve(host, kConstant, p));
    } else {
        const double r = m == 1 ? 2 * rate : rate;
        const double k = std::trunc(f * r + 0.001);
        s0 = float(k / r);
        if (s0 < f) s0 = float((k + 1) / r);
        if (s0 > g) s0 = (f + g) / 2;
        const double j = std::trunc(g * r + 0.001);
        s1 = float(j / r);
        if (s1 > g) s1 = float((j - 1) / r);
        if (s0 > s1) s1 = s0;
        n = std::trunc(r * (double(s1) - double(s0)) + 0.01) + 1;
    }
    if (!(n >= 1)) n = 1;
    if (n > 1e6) n = 1e6;
    s->steps = int(n);
    s->times = static_cast<float*>(std::malloc(sizeof(float) * 2 * size_t(s->steps)));
    s->sums = static_cast<MotionBlurSum*>(std::calloc(size_t(s->width) * size_t(s->height), sizeof(MotionBlurSum)));
    if (!s->times || (!s->sums && s->width > 0 && s->height > 0)) return false;
    if (s->steps == 1) {
        s->times[0] = 1.0f;
        s->times[1] = (s0 + s1) / 2;
    } else {
        for (int k = 0; k < s->steps; ++k) {
            s->times[2 * k] = curve(host, kRatio, float(double(k) / double(s->steps - 1)));
            s->times[2 * k + 1] = float(s0 + k * (s1 - s0) / (s->steps - 1));
        }
    }
    s->index = 0;
    return true;
}

} // namespace

extern "C" void SumUpdate(MotionBlurSum* sums, const t_XoPic* pic, int W, int H, float weight, int equal, int asIs)
{
    if (!sums || !pic || !pic->pix32) return;
    if (equal) weight = 1.0f;
    // Weights outside the curve's range (or not numbers) are held to 0 .. 1000.
    if (!(weight >= 0.0f)) weight = 0.0f;
    if (weight > 1000.0f) weight = 1000.0f;
    const int x0 = std::max<int>(pic->x, 0), x1 = std::min<int>(pic->x + pic->width, W);
    const int y0 = std::max<int>(pic->y, 0), y1 = std::min<int>(pic->y + pic->height, H);
    const int t1 = int(weight * 4096.0f);
    for (int Y = y0; Y < y1; ++Y)
        for (int X = x0; X < x1; ++X) {
            MotionBlurSum& s = sums[size_t(Y) * size_t(W) + size_t(X)];
            const _color_t c = pic->pix32[size_t(Y - pic->y) * size_t(pic->width) + size_t(X - pic->x)];
            int t, a;
            if (asIs) {
                t = t1;
                a = (c.a * t) >> 12;
            } else {
                t = int(float(c.a) * weight * 4096.0f / 255.0f);
                a = int(float(c.a) * weight);
            }
            s.red += uint32_t((c.r * t) >> 12);
            s.green += uint32_t((c.g * t) >> 12);
            s.blue += uint32_t((c.b * t) >> 12);
            s.alpha += uint32_t(a);
            if (uint32_t(a) > s.largest) s.largest = uint32_t(a);
        }
}

int ProcessMotionBlurDeclare(t_XoHostInfo* host)
{
    if (!xo::hostIsXorvantine(host)) return 0;
    XoScriptExecuteHi(host, "XoEffect eff;");
    XoScriptExecuteHi(host, "eff.Sign = \"MotionBlur Xo2 native\";");
    XoScriptExecuteHi(host, "eff.Name = \"Filters/Motion Blur\";");
    XoScriptExecuteHi(host, "eff.Version = 2;");
    XoScriptExecuteHi(host, "eff.Description = (char *)" XO_ADDR ";", XO_PTR(kDescription));
    XoScriptExecuteHi(host, "eff.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(icon().lines()));
    XoScriptExecuteHi(host, "eff.InitFunction = " XO_ADDR ";", XO_PTR(&MotionBlurInit));
    XoScriptExecuteHi(host, "eff.RenderVideoFunction = " XO_ADDR ";", XO_PTR(&MotionBlurRenderVideo));
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Input\", \"Input\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"From\", 0.0, 1.0, \"both\", 0x0080FF );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"To\", 0.0, 1.0, \"both\", 0x00C8FF );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Selector\", \"Opacity by\" );");
    XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Opacity by\", \"Auto\", 0x%X );", 0u);
    XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Opacity by\", \"Manual\", 0x%X );", 1u);
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"FloatA\", \"Opacity Ratio\", 0.0, 1.0, \"both\" );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Selector\", \"Steps by\" );");
    const char* const steps[4] = {"By Frames", "By Fields", "By Steps Value", "Constant Value"};
    for (unsigned k = 0; k < 4; ++k)
        XoScriptExecuteHi(host, "DataFieldSelItemAdd( &eff.df, \"Steps by\", \"%s\", 0x%X );", steps[k], k);
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Float\", \"Constant\", 1.0, 1000.0 );");
    XoScriptExecuteHi(host, "DataFieldAdd( &eff.df, \"Bool\", \"Premultiply\" );");
    XoScriptExecuteHi(host, "EffectAdd( eff );");
    return 1;
}

int MotionBlurInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamInputSet(host, kInput, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamFloatSet(host, kFrom, 0, 0.0, 0.0);
    f->myParamFloatSet(host, kFrom, 0, 1.0, 0.9);
    f->myParamFloatSet(host, kTo, 0, 0.0, 0.1);
    f->myParamFloatSet(host, kTo, 0, 1.0, 1.0);
    f->myParamFloatSet(host, kRatio, 0, 0.2, 1.0);
    f->myParamFloatSet(host, kConstant, 0, 0.0, 15.0);
    f->myParamIntSet(host, kPremultiply, 0, 1);
    return 1;
}

t_XoPic* MotionBlurRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    // Outside the render graph there is no make-data word: the frame renders in one call.
    const bool parking = f->umpMakeDataGet && f->umpMakeDataSet;
    MotionBlurState* s = nullptr;
    if (parking) {
        void* word = reinterpret_cast<void*>(f->umpMakeDataGet(host));
        if (word && xo::liveRecords().contains(word, xo::recordTag<MotionBlurState>()))
            s = static_cast<MotionBlurState*>(word);
    }
    if (!s) {
        if (!f->myParamInputGet(host, kInput, 0)) {
            xo::fail(host, "No input assigned");
            return nullptr;
        }
        s = static_cast<MotionBlurState*>(std::calloc(1, sizeof(MotionBlurState)));
        if (!s) {
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
        xo::addRecord(s);
        s->out = f->myPicCreate32(int(host->width), int(host->height));
        if (parking) f->umpMakeDataSet(host, reinterpret_cast<uintptr_t>(s));
        s->rate = int(std::clamp(host->timebase, 0.0, 1e6));
        s->width = int(host->width);
        s->height = int(host->height);
        s->position = float(host->position);
        if (!s->out || !plan(host, s)) {
            release(host, s, parking);
            xo::fail(host, "Memory allocation error");
            return nullptr;
        }
    }
    const int equal = xo::intOf(host, kOpacityBy), asIs = xo::intOf(host, kPremultiply) == 0 ? 1 : 0;
    while (s->index < s->steps) {
        const intptr_t input = f->myParamInputGet(host, kInput, 0);
        t_XoPic* pic = input ? f->myRenderPic(host, input, double(s->times[2 * s->index + 1])) : nullptr;
        if (!pic) {
            if (!input) xo::failKeep(host, "No input assigned");
            if (xo::errorSet(host) || !parking) {
                release(host, s, parking);
                xo::failKeep(host, "Input picture is not available");
                return nullptr;
            }
            return nullptr; // parked: the next call retries this picture
        }
        SumUpdate(s->sums, pic, s->width, s->height, s->times[2 * s->index], equal, asIs);
        if (f->myRenderPicFree) f->myRenderPicFree(host, pic);
        ++s->index;
    }
    t_XoPic* out = s->out;
    const size_t count = size_t(std::min<int>(out->width, s->width)) * size_t(std::min<int>(out->height, s->height));
    for (size_t i = 0; i < count; ++i) {
        const MotionBlurSum& m = s->sums[i];
        _color_t& o = out->pix32[i];
        if (m.alpha == 0) {
            o = _color_t{0, 0, 0, 0};
            continue;
        }
        // Colour above its alpha (premultiply off) is kept to a byte.
        auto byte = [](uint64_t v) { return uint8_t(std::min<uint64_t>(v, 255)); };
        o.r = byte(uint64_t(m.red) * 255 / m.alpha);
        o.g = byte(uint64_t(m.green) * 255 / m.alpha);
        o.b = byte(uint64_t(m.blue) * 255 / m.alpha);
        o.a = byte(equal == 0 ? m.alpha / uint32_t(s->steps) : m.largest);
    }
    s->out = nullptr;
    release(host, s, parking);
    return out;
}
