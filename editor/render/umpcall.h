// One plug-in call of an effect node: the kernel call with the render-graph services and the
// call record in its communication block (internal to the render graph).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect.h"
#include "kernelcall.h"
#include "paramaccess.h"
#include "umphost.h"
#include "umpproject.h"

class UMP_PluginCall {
public:
    UMP_PluginCall(UMP_Node* node, UMP_RenderBlock* block) : call_(node->effect), info_{node, block}
    {
        umpHostInfoPrepare(&call_, block);
        if (UMP_Project::kcbIndex >= 0) call_.kcb()->pointers[UMP_Project::kcbIndex] = &info_;
    }
    UMP_PluginCall(const UMP_PluginCall&) = delete;
    UMP_PluginCall& operator=(const UMP_PluginCall&) = delete;

    t_XoHostInfo* hi() { return call_.hi(); }
    VaVavureCall& call() { return call_; }
    bool isError() const { return call_.isError(); }
    QString getError() const { return call_.getError(); }

    // Calls fn(host) as one plug-in call and tells the node's access object it is over.
    template <class F>
    auto run(F fn)
    {
        UMP_PluginCallScope scope;
        auto r = fn(call_.hi());
        if (UMP_ParamAccess* a = info_.node->extraDataAccess()) a->returned();
        return r;
    }

    void requestIn(const void* request, int length)
    {
        if (request && length > 0) std::memcpy(call_.hi()->request, request, size_t(std::min(length, 32)));
    }
    void requestOut(void* request, int length)
    {
        if (request && length > 0) std::memcpy(request, call_.hi()->request, size_t(std::min(length, 32)));
    }

private:
    VaVavureCall call_;
    UMP_RenderInfo info_;
};

// Position of t in a segment, 0 for an empty one.
inline double umpPosition(const double seg[2], double t)
{
    const double d = seg[1] - seg[0];
    return d > 0 ? (t - seg[0]) / d : 0.0;
}

// The sound frame that holds t at the rate (truncated, as every sound position is), and the time
// of that frame; a time already on a frame (within rounding) and a rate of 0 leave it as it is.
inline int64_t umpSoundFrame(double t, unsigned rate) { return int64_t(std::trunc(t * rate + 0.0001)); }
inline double umpSoundTime(double t, unsigned rate)
{
    if (!rate) return t;
    const int64_t n = umpSoundFrame(t, rate);
    return std::fabs(t * rate - double(n)) < 1e-6 ? t : double(n) / rate;
}
