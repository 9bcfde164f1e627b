/*
 * Keeps the output formats that scripts register, on one doubly linked list shared by the whole
 * program. The declaration step gives the script engine the record type and binds OutputFormatAdd;
 * each call of that copies a filled-in record into a new object, which links itself at the head of
 * the list and unlinks itself when destroyed. Lookups by signature and keyed queries then read
 * from that list.
 */
#include "oformat.h"

#include <cstring>

#include "declhelpers.h"
#include "formcopy.h"
#include "scriptengine.h"

TwPlugOFormat* TwPlugOFormat::llist = nullptr;

// Must match the C++ XoOutputFormat field by field: addTwPlugOFormat casts the script's record to
// that struct, so a field moved or resized on one side shifts those after it.
const char* const XoOutputFormatTypeText =
    "#global typedef struct {\n"
    "\tstring\t\t\tSign;\n"
    "\tstring\t\t\tName;\n"
    "\tunsigned\t\tVersion;\n"
    "\tunsigned *\t\tIcon;\n"
    "\tXoDataForm\t\tdf;\n"
    "\tunsigned *\t\tInitFunction;\n"
    "\tunsigned *\t\tVideoSaver;\n"
    "\tunsigned *\t\tVideoSaveFrame;\n"
    "\tunsigned *\t\tAudioSaver;\n"
    "\tunsigned *\t\tAudioSaveSegment;\n"
    "\tunsigned *\t\tVASaver;\n"
    "\tstring\t\t\tFileExt;\n"
    "\tunsigned *\t\tOnDialogOpen;\n"
    "\tunsigned *\t\tOnDialogItemEdit;\n"
    "\tunsigned *\t\tShowUserDialog;\n"
    "\tunsigned *\t\tCheckoutSettings;\n"
    "} XoOutputFormat;";

TwPlugOFormat::TwPlugOFormat(QString n, const char* s, unsigned v, TwPlugModule* m)
    : TwPlug(std::move(n), s, v, m)
{
    next = llist;
    if (llist)
        llist->prev = this;
    llist = this;
}

TwPlugOFormat::~TwPlugOFormat()
{
    if (prev)
        prev->next = next;
    else if (llist == this)
        llist = next;
    if (next)
        next->prev = prev;
}

void TwPlugOFormat::setFileExt(const char* ext)
{
    // Zeroing the buffer and copying at most one byte less than its size keeps it terminated. A
    // longer extension is cut, and null leaves it empty.
    std::memset(FileExt, 0, sizeof FileExt);
    if (ext)
        std::strncpy(FileExt, ext, sizeof FileExt - 1);
}

// The newest format is at the head, so it wins when two share a signature.
TwPlugOFormat* TwPlugOFormat::findBySignature(const char* s)
{
    if (!s)
        return nullptr;
    for (TwPlugOFormat* f = llist; f; f = f->next)
        if (std::strcmp(f->sign, s) == 0)
            return f;
    return nullptr;
}

int TwPlugOFormat::get(TwPlugOFormat* self, t_XoHostInfo*, const char* key, char* text,
                       TwPlugOFormat** format, uintptr_t* value)
{
    if (!key)
        return 0;
    // Handled before the null check because a null `self` starts the walk. The end of the list
    // also returns 1, with *format null, so callers must test the pointer.
    if (format && std::strcmp(key, "next") == 0) {
        *format = self ? self->next : llist;
        return 1;
    }
    if (!self)
        return 0;
    if (text) {
        if (std::strcmp(key, "name") == 0) {
            std::strcpy(text, self->name.toLocal8Bit().constData());
            return 1;
        }
        if (std::strcmp(key, "sign") == 0) {
            std::strcpy(text, self->sign);
            return 1;
        }
        if (std::strcmp(key, "ext") == 0) {
            std::strcpy(text, self->FileExt);
            return 1;
        }
    }
    if (value) {
        if (std::strcmp(key, "ver") == 0) {
            *value = self->version;
            return 1;
        }
        if (std::strcmp(key, "flags") == 0) {
            *value = uint32_t(self->Flags);
            return 1;
        }
    }
    return 0;
}

// Returns 0 just when the load check fails. A record without a signature still returns 1, with 0
// as the script's result.
int addTwPlugOFormat(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module))
        return 0;
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoOutputFormat*>(TwRecordBytes(record));
    if (!r || !r->Sign)
        return 1;
    auto* f = new TwPlugOFormat(QString::fromUtf8(r->Name ? r->Name : ""), r->Sign, r->Version,
                                module);
    f->InitFunction = r->InitFunction;
    f->VideoSaver = r->VideoSaver;
    f->VideoSaveFrame = r->VideoSaveFrame;
    f->AudioSaver = r->AudioSaver;
    f->AudioSaveSegment = r->AudioSaveSegment;
    f->VASaver = r->VASaver;
    f->OnDialogOpen = r->OnDialogOpen;
    f->OnDialogItemEdit = r->OnDialogItemEdit;
    f->ShowUserDialog = r->ShowUserDialog;
    f->CheckoutSettings = r->CheckoutSettings;
    f->setFileExt(r->FileExt);
    f->df = TwCopyForm(r->df);
    TwSetResultInt(rv, 1);
    TwPlugDiag(module,
               QStringLiteral("OutputFormat loaded: '") + f->shortName() + QStringLiteral("'"), 1);
    return 1;
}

void TwPlugOFormat::declaration()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    // The typedef has to run first, since the prototype bound next names XoOutputFormat.
    TwRunDeclaration(&si, XoOutputFormatTypeText);
    TwBindDeclaration(&si, "int OutputFormatAdd( XoOutputFormat fmt )",
                      reinterpret_cast<void*>(&addTwPlugOFormat));
}
