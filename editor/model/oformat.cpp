/*
 * Keeps the registry of output formats and answers queries about its entries. declaration gives
 * scripts the record type and an add function; a call of that function reaches addTwPlugOFormat,
 * which turns the record into a TwPlugOFormat, and the constructor links it into llist.
 * findBySignature and get then read that list. The struct text and the fields that
 * addTwPlugOFormat reads have to stay in step.
 */
#include "oformat.h"

#include <cstring>

#include "declhelpers.h"
#include "pluglist.h"
#include "formcopy.h"
#include "scriptengine.h"

TwPlugOFormat* TwPlugOFormat::llist = nullptr;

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

TwPlugOFormat::TwPlugOFormat(QString n, const char* s, unsigned v, TwPlugModule* m) : TwPlug(std::move(n), s, v, m)
{
    // The base constructor has already put the entry in TwPlug::plugins through its own next and
    // prev; the pair declared in this class serves llist, so one entry stands in both lists.
    TwListLinkHead(this, llist);
}

TwPlugOFormat::~TwPlugOFormat() { TwListUnlink(this, llist); }

void TwPlugOFormat::setFileExt(const char* ext)
{
    // Clearing first leaves a terminator after the at most 63 bytes copied.
    std::memset(FileExt, 0, sizeof FileExt);
    if (ext) std::strncpy(FileExt, ext, sizeof FileExt - 1);
}

TwPlugOFormat* TwPlugOFormat::findBySignature(const char* s) { return TwListFindSign(llist, s); }

int TwPlugOFormat::get(TwPlugOFormat* self, t_XoHostInfo*, const char* key, char* text, TwPlugOFormat** format,
                       uintptr_t* value)
{
    if (TwPlugCommonGet(self, llist, key, text, format, value)) return 1;
    if (!key || !self) return 0;
    if (text && std::strcmp(key, "ext") == 0) return TwGetTextPut(text, self->FileExt);
    // Going through uint32_t keeps a negative Flags from filling the upper half of a 64-bit value:
    // -1 is answered as 0xFFFFFFFF.
    if (value && std::strcmp(key, "flags") == 0) {
        *value = uint32_t(self->Flags);
        return 1;
    }
    return 0;
}

int addTwPlugOFormat(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module)) return 0;
    // The script sees 0 until the entry is complete, so a record without a signature is refused
    // although the call itself returns 1.
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoOutputFormat*>(TwRecordBytes(record));
    if (!r || !r->Sign) return 1;
    auto* f = new TwPlugOFormat(QString::fromUtf8(r->Name ? r->Name : ""), r->Sign, r->Version, module);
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
    TwPlugDiagLoaded(module, "OutputFormat", f->shortName());
    return 1;
}

void TwPlugOFormat::declaration()
{
    TwDeclareRecordAdder(XoOutputFormatTypeText, "int OutputFormatAdd( XoOutputFormat fmt )",
                         reinterpret_cast<void*>(&addTwPlugOFormat));
}
