/*
 * Registers the tools and external displays that plug-in scripts declare, and keeps them and the
 * shape types in one linked list per kind. The declaration methods give the script engine a record
 * type and an adder function. When a script calls the adder, it checks the load state, reads the
 * record and creates an entry whose constructor puts it at the head of its list, so look-ups find
 * the newest first. A tool can have several instances, each with its own data block and kernel
 * call, and sendEvent reaches them through the tool list.
 */
#include "tools.h"

#include <cstring>

#include "declhelpers.h"
#include "formcopy.h"
#include "pluglist.h"
#include "scriptengine.h"

TwPlugTool* TwPlugTool::llist = nullptr;
TwPlugExtDisp* TwPlugExtDisp::llist = nullptr;
TwGeoType* TwGeoType::llist = nullptr;

// The script's view of the record. addTwPlugTool casts the record bytes straight to TwTool, so the
// order and sizes of the fields here must agree with that struct.
const char* const TwToolTypeText =
    "#global typedef struct {\n"
    "\tstring\t\t\tSign;\n"
    "\tstring\t\t\tName;\n"
    "\tstring\t\t\tMenuName;\n"
    "\tunsigned\t\tVersion;\n"
    "\tunsigned *\t\tIcon;\n"
    "\tXoDataForm\t\tdf;\n"
    "\tunsigned *\t\tInit;\n"
    "\tunsigned *\t\tCreatePermanent;\n"
    "\tunsigned *\t\tCreateWindow;\n"
    "\tunsigned *\t\tEvent;\n"
    "\tunsigned *\t\tRunFunction;\n"
    "} TwTool;";

const char* const XoExtDisplayTypeText =
    "#global typedef struct {\n"
    "\tstring\t\t\tSign;\n"
    "\tstring\t\t\tName;\n"
    "\tunsigned\t\tVersion;\n"
    "\tXoDataForm\t\tdf;\n"
    "\tunsigned *\t\tInitFunction;\n"
    "\tunsigned *\t\tActivate;\n"
    "\tunsigned *\t\tShowFrame;\n"
    "\tunsigned *\t\tOnDialogOpen;\n"
    "\tunsigned *\t\tOnDialogItemEdit;\n"
    "\tunsigned *\t\tIsready;\n"
    "} XoExtDisplay;";

TwPlugTool::TwPlugTool(QString n, QString menu, const char* s, unsigned v, TwPlugModule* m)
    : TwPlug(std::move(n), s, v, m), MenuName(std::move(menu))
{
    TwListLinkHead(this, llist);
}

// Deleting an instance unlinks it and so moves the instances head on, which is what ends the loop.
// The instances go first because their destructor still uses the tool's list and form.
TwPlugTool::~TwPlugTool()
{
    while (instances) delete instances;
    TwListUnlink(this, llist);
}

TwPlugTool* TwPlugTool::findBySignature(const char* s) { return TwListFindSign(llist, s); }

int TwPlugTool::get(TwPlugTool* self, t_XoHostInfo*, const char* key, char* text, TwPlugTool** entry, uintptr_t* value)
{
    return TwPlugCommonGet(self, llist, key, text, entry, value);
}

// Init runs last, when the instance is linked and its call already carries data, form and module.
// The instance belongs to the tool, which deletes it at the latest in its own destructor.
TwPlugToolData* TwPlugTool::createToolInstance()
{
    auto* inst = new TwPlugToolData(this);
    if (Init) Init(inst->kernelCall.hi());
    return inst;
}

bool TwPlugTool::sendEvent(int code)
{
    bool all = true;
    for (TwPlugTool* t = llist; t; t = t->next) {
        if (!t->Event) continue;
        for (TwPlugToolData* i = t->instances; i; i = i->next) {
            if (!i->window) continue;
            // A zero result is remembered but does not stop the round, so later instances still
            // get the event. The loop reads i->next after the call, so an Event function must not
            // delete its own instance.
            if (t->Event(i->kernelCall.hi(), code, i->userWord) == 0) all = false;
        }
    }
    return all;
}

TwPlugToolData::TwPlugToolData(TwPlugTool* t) : tool(t)
{
    // Appended at the end of the tool's instance list.
    if (!tool->instances) {
        tool->instances = this;
    } else {
        TwPlugToolData* last = tool->instances;
        while (last->next) last = last->next;
        last->next = this;
        prev = last;
    }
    // The block is made from the form as it is now, so df must be set before the first instance is
    // created.
    data = TwFormDataCreate(tool->df);
    kernelCall.kcb()->dataBlock = data;
    kernelCall.kcb()->form = tool->df;
    kernelCall.kcb()->module = tool->module;
}

TwPlugToolData::~TwPlugToolData()
{
    TwListUnlink(this, tool->instances);
    // The block is released through the form that made it, so the tool and its df must outlive the
    // instance.
    TwFormDataDelete(tool->df, data);
}

TwPlugExtDisp::TwPlugExtDisp(QString n, const char* s, unsigned v, TwPlugModule* m) : TwPlug(std::move(n), s, v, m)
{
    TwListLinkHead(this, llist);
}

TwPlugExtDisp::~TwPlugExtDisp()
{
    TwListUnlink(this, llist);
    TwFormDataDelete(df, data);
}

TwPlugExtDisp* TwPlugExtDisp::findBySignature(const char* s) { return TwListFindSign(llist, s); }

int TwPlugExtDisp::get(TwPlugExtDisp* self, t_XoHostInfo*, const char* key, char* text, TwPlugExtDisp** entry,
                       uintptr_t* value)
{
    return TwPlugCommonGet(self, llist, key, text, entry, value);
}

TwGeoType::TwGeoType(QString n, const char* s, unsigned v, TwPlugModule* m) : TwPlug(std::move(n), s, v, m)
{
    TwListLinkHead(this, llist);
}

TwGeoType::~TwGeoType() { TwListUnlink(this, llist); }

TwGeoType* TwGeoType::findSign(const char* s) { return TwListFindSign(llist, s); }

TwGeoType* TwGeoType::findSignAF(const char* s)
{
    // strcmp below must not be given a null signature.
    if (!s) return nullptr;
    for (TwGeoType* g = llist; g; g = g->next)
        if (g->preferred && std::strcmp(g->sign, s) == 0) return g;
    return findSign(s);
}

// The C++ result and the script's result are separate. 0 is returned only when the load check
// fails; otherwise the return is 1 and rv tells the script whether an entry was added.
int addTwPlugTool(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module)) return 0;
    // Set beforehand so that a missing record or signature reports 0 to the script.
    TwSetResultInt(rv, 0);
    auto* r = static_cast<TwTool*>(TwRecordBytes(record));
    if (!r || !r->Sign) return 1;
    // The pointer need not be kept, because the constructor has already linked the entry. Missing
    // names become empty texts, while a signature is required.
    auto* t = new TwPlugTool(QString::fromUtf8(r->Name ? r->Name : ""),
                             QString::fromUtf8(r->MenuName ? r->MenuName : ""), r->Sign, r->Version, module);
    t->Init = reinterpret_cast<TwToolInitFn>(r->Init);
    t->CreatePermanent = reinterpret_cast<TwToolCreateFn>(r->CreatePermanent);
    t->CreateWindow = reinterpret_cast<TwToolCreateFn>(r->CreateWindow);
    t->Event = reinterpret_cast<TwToolEventFn>(r->Event);
    t->RunFunction = reinterpret_cast<TwToolRunFn>(r->RunFunction);
    t->df = TwCopyForm(r->df);
    TwSetResultInt(rv, 1);
    TwPlugDiagLoaded(module, "Tool", t->shortName());
    return 1;
}

int addTwPlugExtDisp(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module)) return 0;
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoExtDisplay*>(TwRecordBytes(record));
    if (!r || !r->Sign) return 1;
    auto* d = new TwPlugExtDisp(QString::fromUtf8(r->Name ? r->Name : ""), r->Sign, r->Version, module);
    d->InitFunction = r->InitFunction;
    d->Activate = r->Activate;
    d->ShowFrame = r->ShowFrame;
    d->OnDialogOpen = r->OnDialogOpen;
    d->OnDialogItemEdit = r->OnDialogItemEdit;
    d->Isready = r->Isready;
    d->df = TwCopyForm(r->df);
    // A display has a single data block, made here once, where a tool has one for each instance.
    // It comes from the entry's own df, the form the destructor later frees it with.
    d->data = TwFormDataCreate(d->df);
    TwSetResultInt(rv, 1);
    TwPlugDiagLoaded(module, "ExternalDisplay", d->shortName());
    return 1;
}

void TwPlugTool::declaration()
{
    TwDeclareRecordAdder(TwToolTypeText, "int TwToolAdd( TwTool tool )", reinterpret_cast<void*>(&addTwPlugTool));
}

void TwPlugExtDisp::declaration()
{
    TwDeclareRecordAdder(XoExtDisplayTypeText, "int ExtDisplayAdd( XoExtDisplay ed )",
                         reinterpret_cast<void*>(&addTwPlugExtDisp));
}
