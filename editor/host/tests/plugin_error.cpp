// Test plug-in: declares two effects, then reports an error.
#include <cstdint>

#include "velmira/xohost.h"

// Both effects are already added when the error is set, so the host meets an error from a plug-in
// that has partly declared itself, with two complete effects on record.
extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    const uintptr_t env = reinterpret_cast<uintptr_t>(host);
    host->functions->myScriptExecuteEnv(
        host, env, "XoEffect a; a.Sign = \"TestError A\"; a.Name = \"Generators/A\"; EffectAdd( a );");
    host->functions->myScriptExecuteEnv(
        host, env, "XoEffect b; b.Sign = \"TestError B\"; b.Name = \"Generators/B\"; EffectAdd( b );");
    host->functions->TwErrorSet(host, "second half missing");
}
