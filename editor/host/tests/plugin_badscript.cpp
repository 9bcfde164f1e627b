// Test plug-in: its declaration runs a script that names a variable the host never declared.
#include <cstdint>

#include "velmira/xohost.h"

extern "C" __attribute__((visibility("default"))) void XoDeclare(t_XoHostInfo* host)
{
    const uintptr_t env = reinterpret_cast<uintptr_t>(host);
    host->functions->myScriptExecuteEnv(host, env, "TwUndeclared *x = TwUndeclaredAlloc();");
}
