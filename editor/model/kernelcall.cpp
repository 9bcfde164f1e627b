/*
 * Builds the context that travels with a call into plug-in code and serves the error text stored
 * in it. The VaVavureCall constructors here go through init or copyFrom, which tie header, block
 * and service table together by pointers within the same object, so a service given the header can
 * find the block. The destructor deletes the script environments kept under the header's address.
 */
#include "kernelcall.h"

#include <cstdlib>
#include <cstring>

#include "plugmodule.h"
#include "effect.h"
#include "scriptengine.h"
#include "xoaccess.h"

int32_t VaVavureComBlock::firstfree = 0;

namespace {
// Natives take the model lock inside scripts, and the model frees script environments while it
// holds it: the model lock comes first everywhere, so two threads never wait on each other.
[[maybe_unused]] const bool outerLockSet = [] {
    ScriptSetOuterLock(&XoAccessEnter, &XoAccessLeave);
    return true;
}();
} // namespace

void (*TwHostInfoInitEx)(t_XoHostInfo* host) = nullptr;
TwKernelCallHooks TwKernelHooks;

VaVavureComBlock::VaVavureComBlock(int type) : callType(type) {}

// Indexes run from 0 to 127 and are not taken back here; the next request gets -1.
int VaVavureComBlock::allocatePointer()
{
    if (firstfree >= limit) return -1;
    return firstfree++;
}

VaVavureCall::VaVavureCall() { init(-1, nullptr, nullptr, nullptr); }

VaVavureCall::VaVavureCall(int type) { init(type, nullptr, nullptr, nullptr); }

VaVavureCall::VaVavureCall(TwEffect* effect)
{
    init(-1, nullptr, nullptr, nullptr);
    if (effect) {
        block_.module = effect->module;
        block_.form = effect->df;
    }
}

VaVavureCall::VaVavureCall(TwProject* project) { init(-1, project, nullptr, nullptr); }

VaVavureCall::VaVavureCall(int type, TwProject* project) { init(type, project, nullptr, nullptr); }

VaVavureCall::VaVavureCall(VaVavureCall& other) { copyFrom(&other); }

VaVavureCall::~VaVavureCall() { TwHostInfoClean(hi()); }

// The table is filled before TwHostInfoInitEx, so that hook gets a header with its functions in
// place. The clip hook runs last, so what it fills in is not overwritten here. The block's error
// and pointers are left as they are.
void VaVavureCall::init(int type, TwProject* project, VmTimeline* timeline, TwClip* clip)
{
    std::memset(&header_, 0, sizeof header_);
    header_.recordVersion = 2;
    header_.functions = &table_;
    header_.comBlock = &block_;
    hfInit();
    if (TwHostInfoInitEx) TwHostInfoInitEx(&header_);
    block_.host = &header_;
    block_.callType = type;
    block_.project = project;
    block_.clip = clip;
    block_.timeline = timeline;
    if (clip && TwKernelHooks.clip) TwKernelHooks.clip(*this, clip);
}

int VaVavureCall::hfInit()
{
    // The installers only store their functions' addresses: the table is made once for the
    // installers set, and copied into every call.
    struct Made {
        decltype(TwKernelHooks.services) services = nullptr;
        decltype(TwKernelHooks.render) render = nullptr;
        bool made = false;
        XoHostFunctions table;
    };
    // Each thread has its own cached table, so building it needs no lock; replacing either hook
    // makes the next call rebuild it.
    thread_local Made m;
    if (!m.made || m.services != TwKernelHooks.services || m.render != TwKernelHooks.render) {
        std::memset(&m.table, 0, sizeof m.table);
        XoHostFunctions& f = m.table;
        f.malloc = &::malloc;
        f.free = &::free;
        f.TwErrorSet = &TwErrorSet;
        f.TwErrorGet = &TwErrorGet;
        m.services = TwKernelHooks.services;
        m.render = TwKernelHooks.render;
        if (m.services) m.services(f);
        // Runs after services so that its entries replace the host's in the same slots.
        if (m.render) m.render(f);
        m.made = true;
    }
    std::memcpy(&table_, &m.table, sizeof table_);
    return 0;
}

void VaVavureCall::copyFrom(VaVavureCall* other)
{
    if (!other || other == this) return;
    // This also brings over the other call's comBlock and functions pointers, so both are
    // redirected to this object below.
    std::memcpy(&header_, &other->header_, sizeof header_);
    header_.comBlock = &block_;
    // Keep a private copy of the table: pointing at the other's table would dangle once the
    // other call is destroyed.
    if (other->header_.functions)
        std::memcpy(&table_, other->header_.functions, sizeof table_);
    else
        std::memset(&table_, 0, sizeof table_);
    header_.functions = &table_;

    VaVavureComBlock& src = other->block_;
    block_.host = &header_;
    block_.callType = src.callType;
    block_.clip = src.clip;
    block_.module = src.module;
    block_.dataBlock = src.dataBlock;
    block_.form = src.form;
    block_.error = src.error;
    block_.project = src.project;
    block_.timeline = src.timeline;
    // Only the addresses are copied; both calls then point at the same data.
    std::memcpy(block_.pointers, src.pointers, sizeof block_.pointers);
}

extern "C" int TwErrorSet(t_XoHostInfo* host, const char* text)
{
    VaVavureComBlock* block = TwHostInfoBlock(host);
    if (!block) return 0;
    // A null text gives an empty string, which counts as no error.
    block->error = QString::fromUtf8(text);
    return 1;
}

// Returns 1 for a stored error even without a buffer, so a null buffer merely asks whether there
// is one.
extern "C" int TwErrorGet(t_XoHostInfo* host, char* buffer, int size)
{
    VaVavureComBlock* block = TwHostInfoBlock(host);
    if (!block || block->error.isEmpty()) return 0;
    if (buffer && size > 0) {
        const QByteArray local = block->error.toLocal8Bit();
        std::memset(buffer, 0, size_t(size));
        // Leaves one byte for the closing zero: with size 4, "failed" arrives as "fai".
        const size_t n = std::min(size_t(local.size()), size_t(size) - 1);
        std::memcpy(buffer, local.constData(), n);
    }
    return 1;
}

void TwHostInfoSetError(t_XoHostInfo* host, const QString& text)
{
    if (VaVavureComBlock* block = TwHostInfoBlock(host)) block->error = text;
}

void TwHostInfoClearError(t_XoHostInfo* host)
{
    if (VaVavureComBlock* block = TwHostInfoBlock(host)) block->error = QString();
}

// Without a block the caller gets a shared static string, emptied on each such request so that
// text written to it earlier does not show up.
QString* TwHostInfoError(t_XoHostInfo* host)
{
    static QString nullText;
    if (VaVavureComBlock* block = TwHostInfoBlock(host)) return &block->error;
    nullText = QString();
    return &nullText;
}

void TwHostInfoClean(t_XoHostInfo* host)
{
    if (host) script_env_delete_id(0, reinterpret_cast<uintptr_t>(host));
}
