// The real host for the effects plug-in's tests: the kernel, the script declarations, the plug-in
// loaded through the loader, declaration runs with a slot-25 spy, and kernel calls on clips.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "effect.h"
#include "kernelcall.h"
#include "velmira/xohost.h"

class TwEffect;
class TwClip;

namespace xotest {

// Starts the kernel and loads libxol.xoeffects once; the loaded effects are in the registry.
void host();
// The signatures of the effects that the loader registered when host() first ran (declarations
// run by tests later, under other hosts, add to the registry, not to this).
const std::vector<std::string>& loadedSigns();

// The kernel's home folder (where the plug-in's settings file lives).
QString homeDir();

// An entry point of the loaded library, and of the test input format.
void* entry(const char* name);
void* testMediaEntry(const char* name);

// One run of XoDeclare (or another exported declaration function) under another host identity;
// every text slot 25 received.
struct DeclRun {
    int result = 0;
    std::vector<std::string> texts; // addresses printed as "ADDR"
    std::string error;
};
DeclRun declareAs(const char* productName, int hostVersion, const char* function = "XoDeclare");

// Addresses (hexadecimal numbers of nine digits or more) become "ADDR".
std::string maskAddresses(const std::string& text);

// The registry entry of a signature (the newest when declared more than once).
TwEffect* effect(const char* sign);

// A free clip of an effect and a kernel call on it (its form and data block).
struct ClipCall {
    explicit ClipCall(const char* sign, int width = 64, int height = 48);
    ~ClipCall();
    ClipCall(const ClipCall&) = delete;
    ClipCall& operator=(const ClipCall&) = delete;
    t_XoHostInfo* hi() { return call->hi(); }
    XoHostFunctions* table() { return call->table(); }
    // Places the request at clip time t of a clip from start to end.
    void at(double t, double start = 0.0, double end = 10.0);
    std::string error() { return call->getError().toStdString(); }

    TwEffect* fx = nullptr;
    TwClip* clip = nullptr;
    VaVavureCall* call = nullptr;
};

} // namespace xotest
