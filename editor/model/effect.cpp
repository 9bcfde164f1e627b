/*
 * Keeps the registry of effects, finds them by signature or name, and lets scripts add to it.
 * declaration() gives the script engine the XoEffect type and two EffectAdd functions; a script's
 * call reaches MyEffectAdd, which turns the script's record into a listed TwEffect. Lists are
 * doubly linked with the newest entry first. Adding or destroying an effect raises a shared change
 * count, which makes the next signature look-up rebuild its index.
 */
#include "effect.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "declhelpers.h"
#include "formcopy.h"
#include "kernelcall.h"
#include "scriptengine.h"
#include "xoaccess.h"
#include "xostring.h"

TwEffect* TwEffect::llist = nullptr;
TwEffect* TwEffect::superclip = nullptr;
// While this is null, an effect declared without an icon keeps a null one.
t_XoPic* (*TwEffect::defaultIcon)() = nullptr;

namespace {

// The registry's entries by signature, each signature's entries in list order, so that a look-up
// answers what the walk from the head would. Built on the first look-up after a change of any
// effect list (or of the head), keyed by the entries' own signature texts.
struct SignIndex {
    std::mutex lock;
    // Differs from the counter's starting value of 0, so the first look-up builds the index.
    uint64_t builtAt = ~uint64_t(0);
    const TwEffect* head = nullptr;
    std::unordered_map<std::string_view, std::vector<TwEffect*>> bySign;
};

// Counts changes to private lists too; these cost the registry a needless rebuild but no wrong
// answer.
std::atomic<uint64_t> g_listChanges{0};

SignIndex& signIndex()
{
    static SignIndex index;
    return index;
}

// Calls f with the registry's entries of signature s (null when none), under the index's lock.
template <class F>
TwEffect* withRegistrySign(const char* s, F f)
{
    SignIndex& ix = signIndex();
    std::lock_guard<std::mutex> guard(ix.lock);
    // Read before the walk, so that a change counted during the walk makes the next look-up
    // rebuild.
    const uint64_t now = g_listChanges.load(std::memory_order_acquire);
    // Comparing the head as well catches an assignment to llist that did not go through addList.
    if (ix.builtAt != now || ix.head != TwEffect::llist) {
        ix.bySign.clear();
        for (TwEffect* e = TwEffect::llist; e; e = e->next) ix.bySign[std::string_view(e->sign)].push_back(e);
        ix.builtAt = now;
        ix.head = TwEffect::llist;
    }
    const auto it = ix.bySign.find(std::string_view(s));
    return f(it == ix.bySign.end() ? nullptr : &it->second);
}

} // namespace

// MyEffectAdd looks fields up by these names and also reads some directly through the C++
// XoEffect, so names, order and types here must stay in step with both.
const char* const XoEffectTypeText =
    "#global typedef struct {\n"
    "\tstring\t\t\tSign;\n"
    "\tstring\t\t\tName;\n"
    "\tunsigned\t\tVersion;\n"
    "\tunsigned *\t\tInitFunction;\n"
    "\tunsigned *\t\tRenderVideoFunction;\n"
    "\tXoDataForm\t\tdf;\n"
    "\tunsigned *\t\tIcon;\n"
    "\tunsigned *\t\tRenderAudioFunction;\n"
    "\tunsigned *\t\tOnDialogOpen;\n"
    "\tunsigned *\t\tOnDialogItemEdit;\n"
    "\tunsigned *\t\tProbe;\n"
    "\tunsigned *\t\tInitByMedia;\n"
    "\tunsigned *\t\tCustomDlgCtrl;\n"
    "\tstring\t\t\tDefaultIconMode;\n"
    "\tchar *\t\t\tDescription;\n"
    "\tunsigned *\t\tRenderVideoFunctionRT;\n"
    "\tstring\t\t\tType;\n"
    "\tunsigned *\t\tTrim;\n"
    "\tunsigned *\t\tShowUserDialog;\n"
    "\tunsigned *\t\tOnDelete;\n"
    "\tunsigned *\t\tOnDataChanged;\n"
    "\tunsigned *\t\tDeleteUserData;\n"
    "\tunistring\t\tDescriptionW;\n"
    "\tunsigned *\t\tMakeVideoUMP;\n"
    "\tunsigned *\t\tMakeAudioUMP;\n"
    "\tunsigned *\t\tProbeVideoUMP;\n"
    "\tunsigned *\t\tProbeAudioUMP;\n"
    "\tunsigned *\t\tConvertOld;\n"
    "\tunsigned\t\tHidden;\n"
    "} XoEffect;";

TwEffect::TwEffect(QString n, const char* s, unsigned v, TwPlugModule* m) : TwPlug(std::move(n), s, v, m) {}

// Takes the effect out of its list. Without a predecessor it may be the head, so the head variable
// remembered by addList moves on, or else llist if that points here.
TwEffect::~TwEffect()
{
    XoAccessLocker lock; // the registry's lists
    if (prev)
        prev->next = next;
    else if (owner_ && *owner_ == this)
        *owner_ = next;
    else if (llist == this)
        llist = next;
    if (next) next->prev = prev;
    // With the pointer cleared, a later declaration() creates the entry again.
    if (superclip == this) superclip = nullptr;
    // The index's keys point into the signature texts of its entries, so it must be rebuilt before
    // it is searched again.
    g_listChanges.fetch_add(1, std::memory_order_release);
}

// Puts the effect at the head of the list, or of the registry when list is null, and returns the
// former head. The effect must not be in a list yet, as its links are overwritten. The address of
// the head variable is kept for the destructor, so that variable must outlive the effect.
TwEffect* TwEffect::addList(TwEffect** list)
{
    XoAccessLocker lock;
    TwEffect** head = list ? list : &llist;
    TwEffect* old = *head;
    prev = nullptr;
    next = old;
    if (old) old->prev = this;
    *head = this;
    owner_ = head;
    g_listChanges.fetch_add(1, std::memory_order_release);
    return old;
}

// The effects must have been added through this same variable, because the destructor advances the
// head by the address addList stored. Null does nothing; it does not stand for the registry here.
void TwEffect::delList(TwEffect** list)
{
    if (!list) return;
    while (TwEffect* e = *list) delete e; // the destructor moves the head on
    *list = nullptr;
}

// Searches the given list first and falls back to the registry, so a result need not come from
// list. Among registry entries with equal signatures the one nearest the head wins, which is the
// latest added.
TwEffect* TwEffect::TwEffectFindSign(const char* s, TwEffect* list)
{
    if (!s) return nullptr;
    if (list != llist)
        for (TwEffect* e = list; e; e = e->next)
            if (std::strcmp(e->sign, s) == 0) return e;
    return withRegistrySign(s, [](std::vector<TwEffect*>* found) { return found ? found->front() : nullptr; });
}

// Among equal signatures, the first entry in list order with hasCode wins, even over a newer one
// without it. If none has it, the first entry is returned.
TwEffect* TwEffect::TwEffectFindSignAF(const char* s)
{
    if (!s) return nullptr;
    return withRegistrySign(s, [](std::vector<TwEffect*>* found) -> TwEffect* {
        if (!found) return nullptr;
        for (TwEffect* e : *found)
            if (e->hasCode) return e; // read now: set after the entry is listed
        return found->front();
    });
}

TwEffect* TwEffect::TwEffectFindNameA(const QString& n)
{
    for (TwEffect* e = llist; e; e = e->next)
        if (e->shortName() == n) return e;
    return nullptr;
}

int TwEffect::inputsNumber() const { return TwFormInputs(df); }

// Here and in the two tests below, t is the declared type (0 none, 1 generator, 2 filter, 3
// transition) and n the number of inputs. The kinds can overlap: t = 1 with n = 1 is both
// generator and filter.
bool TwEffect::generatorKind(int t, int n) { return n == 0 || t == 1; }

bool TwEffect::filterKind(int t, int n) { return (t == 2 && n > 0) || n == 1; }

bool TwEffect::transitionKind(int t, int n)
{
    // A declared filter with two inputs stays a filter. Undeclared, two inputs make a transition,
    // while three make none of the kinds.
    if (t == 2 && n > 0) return false;
    return n == 2 || (t == 3 && n > 1);
}

bool TwEffect::isGenerator() const { return generatorKind(type, inputsNumber()); }

bool TwEffect::isFilter() const { return filterKind(type, inputsNumber()); }

bool TwEffect::isTransition() const { return transitionKind(type, inputsNumber()); }

// The return value is 0 just when TwPlugLoadCheck refuses the call; the script sees its own result
// through rv, 1 once the effect is registered.
int MyEffectAdd(_scriptinfo* si, _myretval* rv, void* slot)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module)) return 0;
    // Set first, so that the early returns below report failure to the script.
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoEffect*>(TwRecordBytes(slot));
    if (!r) return 1;
    void* const record = slot;

    const char* signByName = TwRecordText(si, record, "XoEffect", "Sign");
    if (!r->Sign || !signByName) return 1;
    const char* name = TwRecordText(si, record, "XoEffect", "Name");
    const char* typeText = TwRecordText(si, record, "XoEffect", "Type");
    // A missing or unknown type text leaves 0, and the number of inputs alone then decides the
    // kind.
    int type = 0;
    if (typeText) {
        if (XoStricmp(typeText, "Generator") == 0)
            type = 1;
        else if (XoStricmp(typeText, "Filter") == 0)
            type = 2;
        else if (XoStricmp(typeText, "Transition") == 0)
            type = 3;
    }

    auto* e = new TwEffect(QString::fromUtf8(name ? name : ""), signByName,
                           TwRecordWord(si, record, "XoEffect", "Version"), module);
    // Listed before it is filled in; until hasCode is set at the end, TwEffectFindSignAF prefers
    // an entry that already has code.
    e->addList(nullptr);
    if (const char* d = TwRecordText(si, record, "XoEffect", "Description")) e->description = QString::fromUtf8(d);
    // Comes second so that the wide text replaces the narrow one when both are given.
    if (const uint16_t* dw = TwRecordWText(si, record, "XoEffect", "DescriptionW"))
        e->description = QString::fromUtf16(reinterpret_cast<const char16_t*>(dw));

    e->InitFunction = reinterpret_cast<XoInitFn>(r->InitFunction);
    e->RenderVideoFunction = r->RenderVideoFunction;
    e->RenderAudioFunction = r->RenderAudioFunction;
    e->OnDialogOpen = r->OnDialogOpen;
    e->OnDialogItemEdit = r->OnDialogItemEdit;
    e->Probe = reinterpret_cast<XoProbeFn>(TwRecordAddress(si, record, "XoEffect", "Probe"));
    e->InitByMedia = TwRecordAddress(si, record, "XoEffect", "InitByMedia");
    e->CustomDlgCtrl = TwRecordAddress(si, record, "XoEffect", "CustomDlgCtrl");
    e->Trim = TwRecordAddress(si, record, "XoEffect", "Trim");
    e->OnDelete = TwRecordAddress(si, record, "XoEffect", "OnDelete");
    e->DeleteUserData = TwRecordAddress(si, record, "XoEffect", "DeleteUserData");
    e->OnDataChanged = TwRecordAddress(si, record, "XoEffect", "OnDataChanged");
    e->ShowUserDialog = TwRecordAddress(si, record, "XoEffect", "ShowUserDialog");
    e->RenderVideoFunctionRT = TwRecordAddress(si, record, "XoEffect", "RenderVideoFunctionRT");
    e->MakeVideoUMP = TwRecordAddress(si, record, "XoEffect", "MakeVideoUMP");
    e->MakeAudioUMP = TwRecordAddress(si, record, "XoEffect", "MakeAudioUMP");
    e->ProbeVideoUMP = TwRecordAddress(si, record, "XoEffect", "ProbeVideoUMP");
    e->ProbeAudioUMP = TwRecordAddress(si, record, "XoEffect", "ProbeAudioUMP");
    e->ConvertOld = TwRecordAddress(si, record, "XoEffect", "ConvertOld");
    e->type = type;
    // inputsNumber() counts the inputs in this form, so the kind tests depend on it.
    e->df = TwCopyForm(r->df);
    // A declared icon is taken over as it is, not copied.
    e->icon = static_cast<t_XoPic*>(r->Icon);
    if (!e->icon && TwEffect::defaultIcon) e->icon = TwEffect::defaultIcon();

    e->hasCode = true;
    e->visible = TwRecordWord(si, record, "XoEffect", "Hidden") == 0;
    TwSetResultInt(rv, 1);
    TwPlugDiagLoaded(module, "Effect", e->name);
    return 1;
}

// Serves the pointer form of EffectAdd: one dereference turns the address of the script's variable
// into the record address MyEffectAdd takes.
int MyEffectAdd2(_scriptinfo* si, _myretval* rv, void* pointerVar)
{
    if (!pointerVar) return 1;
    return MyEffectAdd(si, rv, *static_cast<void**>(pointerVar));
}

void TwEffect::declaration()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    // The type has to be declared before the two prototypes below, which name it.
    TwRunDeclaration(&si, XoEffectTypeText);
    TwBindDeclaration(&si, "int EffectAdd( XoEffect eff )", reinterpret_cast<void*>(&MyEffectAdd));
    TwBindDeclaration(&si, "int EffectAdd( XoEffect *eff )", reinterpret_cast<void*>(&MyEffectAdd2));
    // Guards against a second entry when this runs again. The entry belongs to no module, and
    // hasCode is not set here.
    if (!superclip) {
        superclip = new TwEffect(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
        superclip->addList(nullptr);
    }
}
