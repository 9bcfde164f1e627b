// The real host for a plug-in's tests: the kernel, the plug-in loaded through the
// loader, declaration runs with a slot-25 spy, and render calls on a clip's kernel call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernelcall.h"
#include "velmira/xohost.h"

class TwEffect;
class TwClip;

namespace xoplugtest {

// Starts the kernel and loads the plug-in under test (XO_TEST_PLUGIN_FILE, built at
// XO_TEST_PLUGIN_SO) once.
void host();
void* entry(const char* name);

// One declaration run of XoDeclare; every text slot 25 received, addresses as "ADDR". With
// namedTexts each translated text prints as tr("context", "text").
struct DeclRun {
    int result = 0;
    std::vector<std::string> texts;
};
DeclRun declareAgain(bool namedTexts = false);

// The registry entry of a signature.
TwEffect* effect(const char* sign);

// A clip of an effect and a kernel call on it.
struct Clip {
    explicit Clip(const char* sign);
    ~Clip();
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    t_XoHostInfo* hi() { return call->hi(); }
    XoHostFunctions* table() { return call->table(); }
    std::string error() { return call->getError().toStdString(); }
    // The field id of a field name (-1 when the form has none).
    int id(const char* field) const;
    int init();
    void set(const char* field, int value);
    void setColour(const char* field, uint8_t b, uint8_t g, uint8_t r);
    // One frame at position p from A and B into out (all W x H words); the callback's result.
    int render(int W, int H, double p, const uint32_t* A, const uint32_t* B, uint32_t* out, int bits = 32);

    TwEffect* fx = nullptr;
    TwClip* clip = nullptr;
    VaVavureCall* call = nullptr;
};

} // namespace xoplugtest
