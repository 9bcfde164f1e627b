#include "tools.h"

#include <cstring>

#include "declhelpers.h"
#include "formcopy.h"
#include "scriptengine.h"

TwPlugTool* TwPlugTool::llist = nullptr;
TwPlugExtDisp* TwPlugExtDisp::llist = nullptr;
TwGeoType* TwGeoType::llist = nullptr;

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

namespace {

// Links an entry at the head of a kind's list.
template <class T>
void linkHead(T* entry, T*& head)
{
    entry->next = head;
    if (head)
        head->prev = entry;
    head = entry;
}

template <class T>
void unlink(T* entry, T*& head)
{
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (head == entry)
        head = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
}

template <class T>
T* findInList(T* head, const char* sign)
{
    if (!sign)
        return nullptr;
    for (T* e = head; e; e = e->next)
        if (std::strcmp(e->sign, sign) == 0)
            return e;
    return nullptr;
}

// The "name", "sign", "next" and "ver" answers shared by tools and external displays.
template <class T>
int smallGet(T* self, T* head, const char* key, char* text, T** entry, uintptr_t* value)
{
    if (!key)
        return 0;
    if (entry && std::strcmp(key, "next") == 0) {
        *entry = self ? self->next : head;
        return 1;
    }
    if (!self)
        return 0;
    if (text && std::strcmp(key, "name") == 0) {
        std::strcpy(text, self->name.toLocal8Bit().constData());
        return 1;
    }
    if (text && std::strcmp(key, "sign") == 0) {
        std::strcpy(text, self->sign);
        return 1;
    }
    if (value && std::strcmp(key, "ver") == 0) {
        *value = self->version;
        return 1;
    }
    return 0;
}

}  // namespace

TwPlugTool::TwPlugTool(QString n, QString menu, const char* s, unsigned v, TwPlugModule* m)
    : TwPlug(std::move(n), s, v, m), MenuName(std::move(menu))
{
    linkHead(this, llist);
}

TwPlugTool::~TwPlugTool()
{
    while (instances)
        delete instances;
    unlink(this, llist);
}

TwPlugTool* TwPlugTool::findBySignature(const char* s)
{
    return findInList(llist, s);
}

int TwPlugTool::get(TwPlugTool* self, t_XoHostInfo*, const char* key, char* text,
                    TwPlugTool** entry, uintptr_t* value)
{
    return smallGet(self, llist, key, text, entry, value);
}

TwPlugToolData* TwPlugTool::createToolInstance()
{
    auto* inst = new TwPlugToolData(this);
    if (Init)
        Init(inst->kernelCall.hi());
    return inst;
}

bool TwPlugTool::sendEvent(int code)
{
    bool all = true;
    for (TwPlugTool* t = llist; t; t = t->next) {
        if (!t->Event)
            continue;
        for (TwPlugToolData* i = t->instances; i; i = i->next) {
            if (!i->window)
                continue;
            if (t->Event(i->kernelCall.hi(), code, i->userWord) == 0)
                all = false;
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
        while (last->next)
            last = last->next;
        last->next = this;
        prev = last;
    }
    data = TwFormDataCreate(tool->df);
    kernelCall.kcb()->dataBlock = data;
    kernelCall.kcb()->form = tool->df;
    kernelCall.kcb()->module = tool->module;
}

TwPlugToolData::~TwPlugToolData()
{
    if (prev)
        prev->next = next;
    else if (tool->instances == this)
        tool->instances = next;
    if (next)
        next->prev = prev;
    TwFormDataDelete(tool->df, data);
}

TwPlugExtDisp::TwPlugExtDisp(QString n, const char* s, unsigned v, TwPlugModule* m)
    : TwPlug(std::move(n), s, v, m)
{
    linkHead(this, llist);
}

TwPlugExtDisp::~TwPlugExtDisp()
{
    unlink(this, llist);
    TwFormDataDelete(df, data);
}

TwPlugExtDisp* TwPlugExtDisp::findBySignature(const char* s)
{
    return findInList(llist, s);
}

int TwPlugExtDisp::get(TwPlugExtDisp* self, t_XoHostInfo*, const char* key, char* text,
                       TwPlugExtDisp** entry, uintptr_t* value)
{
    return smallGet(self, llist, key, text, entry, value);
}

TwGeoType::TwGeoType(QString n, const char* s, unsigned v, TwPlugModule* m)
    : TwPlug(std::move(n), s, v, m)
{
    linkHead(this, llist);
}

TwGeoType::~TwGeoType()
{
    unlink(this, llist);
}

TwGeoType* TwGeoType::findSign(const char* s)
{
    return findInList(llist, s);
}

TwGeoType* TwGeoType::findSignAF(const char* s)
{
    if (!s)
        return nullptr;
    for (TwGeoType* g = llist; g; g = g->next)
        if (g->preferred && std::strcmp(g->sign, s) == 0)
            return g;
    return findSign(s);
}

int addTwPlugTool(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module))
        return 0;
    TwSetResultInt(rv, 0);
    auto* r = static_cast<TwTool*>(TwRecordBytes(record));
    if (!r || !r->Sign)
        return 1;
    auto* t = new TwPlugTool(QString::fromUtf8(r->Name ? r->Name : ""),
                             QString::fromUtf8(r->MenuName ? r->MenuName : ""), r->Sign,
                             r->Version, module);
    t->Init = reinterpret_cast<TwToolInitFn>(r->Init);
    t->CreatePermanent = reinterpret_cast<TwToolCreateFn>(r->CreatePermanent);
    t->CreateWindow = reinterpret_cast<TwToolCreateFn>(r->CreateWindow);
    t->Event = reinterpret_cast<TwToolEventFn>(r->Event);
    t->RunFunction = reinterpret_cast<TwToolRunFn>(r->RunFunction);
    t->df = TwCopyForm(r->df);
    TwSetResultInt(rv, 1);
    TwPlugDiag(module, QStringLiteral("Tool loaded: '") + t->shortName() + QStringLiteral("'"), 1);
    return 1;
}

int addTwPlugExtDisp(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module))
        return 0;
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoExtDisplay*>(TwRecordBytes(record));
    if (!r || !r->Sign)
        return 1;
    auto* d = new TwPlugExtDisp(QString::fromUtf8(r->Name ? r->Name : ""), r->Sign, r->Version,
                                module);
    d->InitFunction = r->InitFunction;
    d->Activate = r->Activate;
    d->ShowFrame = r->ShowFrame;
    d->OnDialogOpen = r->OnDialogOpen;
    d->OnDialogItemEdit = r->OnDialogItemEdit;
    d->Isready = r->Isready;
    d->df = TwCopyForm(r->df);
    d->data = TwFormDataCreate(d->df);
    TwSetResultInt(rv, 1);
    TwPlugDiag(module,
               QStringLiteral("ExternalDisplay loaded: '") + d->shortName() + QStringLiteral("'"),
               1);
    return 1;
}

void TwPlugTool::declaration()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    TwRunDeclaration(&si, TwToolTypeText);
    TwBindDeclaration(&si, "int TwToolAdd( TwTool tool )", reinterpret_cast<void*>(&addTwPlugTool));
}

void TwPlugExtDisp::declaration()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    TwRunDeclaration(&si, XoExtDisplayTypeText);
    TwBindDeclaration(&si, "int ExtDisplayAdd( XoExtDisplay ed )",
                      reinterpret_cast<void*>(&addTwPlugExtDisp));
}
