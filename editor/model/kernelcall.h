// The kernel call: one context for every call from the editor into plug-in code.
//
// A VaVavureCall holds, in this order, the host record handed to the plug-in, the host-private
// communication block and the call's own service table. The record points at the other two and
// the block points back at the record, so a host service reaches everything from the record.
#pragma once

#include <QString>
#include <cstdint>

#include "velmira/xohost.h"

class DForm;
class TwClip;
class VmTimeline;
class TwProject;
class TwEffect;
class TwPlugOFormat;
class TwPlugModule;

struct VaVavureComBlock {
    static constexpr int32_t limit = 128;
    static int32_t firstfree;

    explicit VaVavureComBlock(int type = -1);
    ~VaVavureComBlock() = default;
    VaVavureComBlock(const VaVavureComBlock&) = delete;
    VaVavureComBlock& operator=(const VaVavureComBlock&) = delete;

    // Next free pointer-slot index, or -1 when all are taken.
    static int allocatePointer();

    int32_t callType; // a pointer-slot index, -1 for none
    QString error;    // empty: no error
    t_XoHostInfo* host = nullptr;
    void* dataBlock = nullptr;
    DForm* form = nullptr;
    TwClip* clip = nullptr;
    VmTimeline* timeline = nullptr;
    TwProject* project = nullptr;
    TwPlugOFormat* outputFormat = nullptr;
    TwPlugModule* module = nullptr;
    void* pointers[limit] = {};
};

class VaVavureCall {
public:
    VaVavureCall();
    explicit VaVavureCall(int type);
    explicit VaVavureCall(TwEffect* effect);
    explicit VaVavureCall(TwProject* project);
    VaVavureCall(int type, TwProject* project);
    // Calls for a timeline or a clip; defined with the clip code (twclip.cpp).
    explicit VaVavureCall(VmTimeline* timeline);
    explicit VaVavureCall(TwClip* clip);
    VaVavureCall(int type, TwClip* clip);
    VaVavureCall(TwProject* project, TwClip* clip);
    VaVavureCall(int type, TwProject* project, TwClip* clip);
    VaVavureCall(VaVavureCall& other);
    // A call whose context init() fills before any use (TwClip::callInit), so that it is not
    // made twice.
    struct Unset {};
    explicit VaVavureCall(Unset) {}
    VaVavureCall& operator=(const VaVavureCall&) = delete;
    ~VaVavureCall();

    // A clip's span, form, data block and module come from the clip (through TwKernelHooks).
    void init(int type, TwProject* project, VmTimeline* timeline, TwClip* clip);
    // The service table: the memory and error slots, then the host's services.
    int hfInit();

    t_XoHostInfo* hi() { return &header_; }
    VaVavureComBlock* kcb() { return &block_; }
    XoHostFunctions* table() { return &table_; }

    bool isError() const { return !block_.error.isEmpty(); }
    QString getError() const { return block_.error; }
    void setError(const QString& text) { block_.error = text; }

    // Copies another call's context. The copy gets its own copy of the other's service table,
    // so it stays usable after the other call is gone.
    void copyFrom(VaVavureCall* other);

private:
    t_XoHostInfo header_;
    VaVavureComBlock block_;
    XoHostFunctions table_;
};

// Calls the kernel call makes up into the layers above it, which fill them: the clip code fills
// `clip` (it fills a call's block and header from its clip: timeline, data block, form, module,
// span), the host fills `services` when the kernel starts (it installs the host's service
// slots), the render graph fills `render` (it installs its answers to the render slots over the
// host's). Unset, a call has no clip fields and its table only the memory and error slots.
struct TwKernelCallHooks {
    void (*clip)(VaVavureCall& call, TwClip* clip) = nullptr;
    void (*services)(XoHostFunctions& table) = nullptr;
    void (*render)(XoHostFunctions& table) = nullptr;
};
extern TwKernelCallHooks TwKernelHooks;

// Set once by the main window before plug-ins load; called by every init with the header.
extern void (*TwHostInfoInitEx)(t_XoHostInfo* host);

// The communication block of a header, null without one.
inline VaVavureComBlock* TwHostInfoBlock(t_XoHostInfo* host) { return host ? host->comBlock : nullptr; }

extern "C" {
int TwErrorSet(t_XoHostInfo* host, const char* text);
// Copies the error into buffer (size bytes, always terminated, the rest zero-filled).
int TwErrorGet(t_XoHostInfo* host, char* buffer, int size);
}
void TwHostInfoSetError(t_XoHostInfo* host, const QString& text);
void TwHostInfoClearError(t_XoHostInfo* host);
QString* TwHostInfoError(t_XoHostInfo* host);
void TwHostInfoClean(t_XoHostInfo* host);
