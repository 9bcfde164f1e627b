// The export script interface: the record type TwExportSettings and the natives TwExport,
// TwExportSettingsEdit, TwExportSettingsSave and TwExportSettingsLoad.
#include "exportscript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "declhelpers.h"
#include "dform.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "oformat.h"
#include "scriptengine.h"
#include "twproject.h"
#include "xoregularfile.h"
#include "xorip.h"
#include "xosavefile.h"

namespace {

// Used for each field lookup, so it must equal the typedef name in XoExportSettingsTypeText.
constexpr const char* kType = "TwExportSettings";
// Both limits count characters without the terminating zero. The error texts in plainPreset and
// editorPreset spell the numbers out and have to change with them.
constexpr size_t kFileNameMax = 383;
constexpr size_t kSignatureMax = 127;

// The record behind a native's pointer argument: its value slot, null when absent.
void* recordOf(void* arg)
{
    if (!arg) return nullptr;
    void* slot;
    std::memcpy(&slot, arg, sizeof slot);
    if (!slot || !TwRecordBytes(slot)) return nullptr;
    return slot;
}

void setError(_scriptinfo* si, const QString& text)
{
    // Without a script context the text is dropped; the caller still sees the failure through the
    // native's result of 0.
    auto* kcb = static_cast<VaVavureComBlock*>(si ? si->context : nullptr);
    if (kcb) kcb->error = text;
}

// Script records are packed: fields are read and written byte-wise.
void* field(_scriptinfo* si, void* rec, const char* name) { return ScriptStructPtrFieldPtr(si, rec, kType, name); }

template <typename T>
T get(_scriptinfo* si, void* rec, const char* name)
{
    // A field that is not found yields a zero value, so readers see a null string, 0 or 0.0
    // instead of an error.
    T v{};
    if (void* p = field(si, rec, name)) std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void put(_scriptinfo* si, void* rec, const char* name, T v)
{
    // Exactly sizeof(T) bytes are copied, so T has to match the field's script type: char* for
    // string, uint32_t for unsigned, double for double. An unknown field is skipped silently.
    if (void* p = field(si, rec, name)) std::memcpy(p, &v, sizeof v);
}

char* text(_scriptinfo* si, void* rec, const char* name) { return get<char*>(si, rec, name); }
uint32_t word(_scriptinfo* si, void* rec, const char* name) { return get<uint32_t>(si, rec, name); }
double number(_scriptinfo* si, void* rec, const char* name) { return get<double>(si, rec, name); }
void setWord(_scriptinfo* si, void* rec, const char* name, uint32_t v) { put(si, rec, name, v); }
void setNumber(_scriptinfo* si, void* rec, const char* name, double v) { put(si, rec, name, v); }
void* params(_scriptinfo* si, void* rec) { return get<void*>(si, rec, "FormatParams"); }
void setParams(_scriptinfo* si, void* rec, void* block) { put(si, rec, "FormatParams", block); }

// Replaces a string field by a copy of value in a block of at least size bytes; false (field
// left unset) when memory runs out.
bool replaceText(_scriptinfo* si, void* rec, const char* name, const char* value, size_t size = 0)
{
    // A missing field counts as success; false is kept for a failed allocation.
    if (!field(si, rec, name)) return true;
    // The old text is freed before `value` is read, so `value` must not point into the same field.
    // Clearing the field at once means a failed allocation leaves null there and not a dangling
    // pointer.
    std::free(text(si, rec, name));
    put<char*>(si, rec, name, nullptr);
    const size_t n = std::strlen(value) + 1;
    // The larger of the two sizes wins: "a.mov" needs 6 bytes, but with size 385 the block has
    // 385, the rest zero. A text longer than `size` still gets its full length.
    char* block = static_cast<char*>(std::calloc(size > n ? size : n, 1));
    if (!block) return false;
    std::memcpy(block, value, n);
    put(si, rec, name, block);
    return true;
}

double imageAspect(uint32_t width, uint32_t height, double aspect)
{
    // No finite quotient without a width or a pixel aspect: the 4 by 3 default.
    if (width == 0 || aspect == 0.0) return 0.75;
    // Height over width, not the reverse: 1920 by 1080 with pixel aspect 1.0 gives 0.5625, and 720
    // by 576 with 16/15 gives 576 / 768 = 0.75.
    return double(height) / (double(width) * aspect);
}

// The plain form. False, with the error text set, when a text does not fit its preset field.
bool plainPreset(_scriptinfo* si, void* rec, TwOutputPreset* p, bool withName)
{
    // Saving asks for the name; exporting does not and leaves the preset's own.
    if (withName)
        if (const char* n = text(si, rec, "Name")) p->Name = QString::fromLocal8Bit(n);
    if (const char* f = text(si, rec, "FileName")) {
        // Checked first because snprintf would cut a long path silently and the export would go to
        // another file.
        if (std::strlen(f) > kFileNameMax) {
            setError(si, QStringLiteral("File name too long (more than 383 characters)"));
            return false;
        }
        std::snprintf(p->FileName, sizeof p->FileName, "%s", f);
    }
    if (const char* s = text(si, rec, "FormatSignature")) {
        if (std::strlen(s) > kSignatureMax) {
            setError(si, QStringLiteral("Format signature too long (more than 127 characters)"));
            return false;
        }
        std::snprintf(p->Format, sizeof p->Format, "%s", s);
    }
    // The preset now shares the record's block. Callers must clear this pointer before the preset
    // goes away, which their Borrow guards do on each return path.
    p->FormatParams = params(si, rec);
    p->Width = word(si, rec, "Width");
    p->Height = word(si, rec, "Height");
    p->Aspect = number(si, rec, "Aspect");
    p->Fields = word(si, rec, "Fields");
    p->Channels = word(si, rec, "Channels");
    p->Rate = word(si, rec, "SampleRate");
    p->Bits = word(si, rec, "Bits");
    p->Timebase = number(si, rec, "Timebase");
    p->ImAspect = imageAspect(p->Width, p->Height, p->Aspect);
    // Bit 1 stands for video and bit 2 for audio, so a record with both gives 3. Any nonzero
    // script value counts as set; toRecord turns the bits back into 0 or 1.
    p->Flags = (word(si, rec, "HasVideo") ? 1u : 0u) | (word(si, rec, "HasAudio") ? 2u : 0u);
    return true;
}

// Prepares a preset for the editor. Unlike plainPreset, a zero in most numeric fields means "not
// given" and leaves the value the preset was constructed with. FileName is not read at all.
bool editorPreset(_scriptinfo* si, void* rec, TwOutputPreset* p)
{
    const char* n = text(si, rec, "Name");
    p->Name = n ? QString::fromLocal8Bit(n) : QStringLiteral("Default");
    if (const char* s = text(si, rec, "FormatSignature")) {
        if (std::strlen(s) > kSignatureMax) {
            setError(si, QStringLiteral("Format signature too long (more than 127 characters)"));
            return false;
        }
        std::snprintf(p->Format, sizeof p->Format, "%s", s);
    }
    p->FormatParams = params(si, rec);
    const double aspect = number(si, rec, "Aspect");
    if (aspect != 0.0) {
        p->Aspect = aspect;
        p->ImAspect = imageAspect(word(si, rec, "Width"), word(si, rec, "Height"), aspect);
    }
    if (uint32_t v = word(si, rec, "Bits")) p->Bits = v;
    if (uint32_t v = word(si, rec, "Channels")) p->Channels = v;
    if (uint32_t v = word(si, rec, "Height")) p->Height = v;
    if (uint32_t v = word(si, rec, "Width")) p->Width = v;
    if (uint32_t v = word(si, rec, "SampleRate")) p->Rate = v;
    if (double v = number(si, rec, "Timebase"); v != 0.0) p->Timebase = v;
    // Fields and the two stream flags are copied even when zero, so a record with neither stream
    // opens in the editor with neither.
    p->Fields = word(si, rec, "Fields");
    p->Flags = (word(si, rec, "HasVideo") ? 1u : 0u) | (word(si, rec, "HasAudio") ? 2u : 0u);
    return true;
}

// The preset-to-record step; the settings block moves from the preset to the record.
void toRecord(_scriptinfo* si, void* rec, TwOutputPreset* p)
{
    // Writes the numbers and the settings block only; the strings need allocation that can fail,
    // so callers replace them beforehand.
    setNumber(si, rec, "Aspect", p->Aspect);
    setWord(si, rec, "Bits", p->Bits);
    setWord(si, rec, "Channels", p->Channels);
    setWord(si, rec, "Fields", p->Fields);
    setWord(si, rec, "Height", p->Height);
    setWord(si, rec, "Width", p->Width);
    setWord(si, rec, "SampleRate", p->Rate);
    setNumber(si, rec, "Timebase", p->Timebase);
    setWord(si, rec, "HasVideo", (p->Flags & 1) ? 1 : 0);
    setWord(si, rec, "HasAudio", (p->Flags & 2) ? 1 : 0);
    // The pointer is overwritten without freeing, so a different block must have been dealt with
    // before this call. Clearing the preset's pointer afterwards leaves the record as the one
    // holder.
    setParams(si, rec, p->FormatParams);
    p->FormatParams = nullptr;
}

// Releases the record's settings block through the form of the format it names.
void releaseParams(_scriptinfo* si, void* rec)
{
    void* block = params(si, rec);
    if (!block) return;
    // The block is matched to its form through the record's current FormatSignature, so this must
    // run before that string is replaced.
    TwPlugOFormat* f = TwPlugOFormat::findBySignature(text(si, rec, "FormatSignature"));
    if (!f || !f->df) return; // a block of an unknown form cannot be freed safely; the record keeps it
    f->df->dataDelete(block);
    setParams(si, rec, nullptr);
}

int myTwExport(_scriptinfo* si, _myretval* rv, void* tlArg, void* /*tr*/, void* fromArg, void* toArg, void* esArg)
{
    // The script's answer is in `rv`; the C++ return value is 1 on every path. Setting 0 first
    // lets each early return report failure.
    TwSetResultInt(rv, 0);
    void* rec = recordOf(esArg);
    if (!rec || !text(si, rec, "Name")) return 1;
    TwOutputPreset p;
    // Declared after `p`, so it is destroyed first and the pointer is already cleared when the
    // preset's destructor runs.
    struct Borrow {
        TwOutputPreset& p;
        ~Borrow() { p.FormatParams = nullptr; } // the block is the record's
    } borrow{p};
    if (!plainPreset(si, rec, &p, false)) return 1;
    TwPlugOFormat* f = TwPlugOFormat::findBySignature(p.Format);
    // An empty signature is refused even if the lookup returned a format.
    if (!f || !*p.Format) return 1;
    // A record without settings gets a fresh block from the format's form. It is stored in the
    // record too, so it outlives this call and the next export with the same record finds it.
    if (!p.FormatParams && f->df) {
        void* block = f->df->dataCreate();
        setParams(si, rec, block);
        p.FormatParams = block;
        // The format's init function sees the new block through the call's control block and the
        // preset's picture and sound values through the host info, so both are filled in before it
        // is called.
        if (f->InitFunction && block) {
            VaVavureCall call;
            call.kcb()->dataBlock = block;
            call.kcb()->form = f->df;
            call.kcb()->outputFormat = f;
            call.kcb()->module = f->module;
            // The index is negative until XoRIP::declaration() has allocated it, and must not be
            // used for the array before that.
            if (XoRIP::CT_OUTPRESET >= 0) call.kcb()->pointers[XoRIP::CT_OUTPRESET] = nullptr;
            t_XoHostInfo* hi = call.hi();
            hi->width = p.Width;
            hi->height = p.Height;
            hi->pixelAspect = p.Aspect;
            hi->imageAspect = p.ImAspect;
            hi->timebase = p.Timebase;
            hi->fields = int32_t(p.Fields);
            hi->audioRate = p.Rate;
            hi->audioChannels = p.Channels;
            hi->audioBits = p.Bits;
            reinterpret_cast<int (*)(t_XoHostInfo*)>(f->InitFunction)(hi);
        }
    }
    VmTimeline* tl = nullptr;
    if (tlArg) std::memcpy(&tl, tlArg, sizeof tl);
    double from = fromArg ? *static_cast<double*>(fromArg) : -1.0;
    double to = toArg ? *static_cast<double*>(toArg) : -1.0;
    // Both bounds have to be zero or more for a partial render. With from 10 and to -1 both are
    // passed as null, the same as when neither is given.
    const bool whole = from < 0 || to < 0;
    char name[384] = "";
    const int result = finalRender(XoExportHost.mainWindow, tl, nullptr, &p, nullptr, name, whole ? nullptr : &from,
                                   whole ? nullptr : &to);
    // The renderer may hand back a file name in this buffer. If it stays empty, the record keeps
    // the name it had.
    if (*name) replaceText(si, rec, "FileName", name, 385);
    TwSetResultInt(rv, result);
    return 1;
}

int myTwExportSettingsEdit(_scriptinfo* si, _myretval* rv, void* esArg)
{
    TwSetResultInt(rv, 0);
    void* rec = recordOf(esArg);
    if (!rec) return 1;
    // A host without a preset editor (a test harness, a tool) answers an error.
    if (!XoExportHost.editPreset) {
        setError(si, QStringLiteral("The output preset editor is not available"));
        return 1;
    }
    TwOutputPreset p;
    if (!editorPreset(si, rec, &p)) {
        p.FormatParams = nullptr;
        return 1;
    }
    // Kept to tell the record's own block from one the editor put in its place: only the borrowed
    // pointer is cleared on the failure paths, so that the preset does not keep hold of it.
    void* borrowed = p.FormatParams;
    const int ok = XoExportHost.editPreset(XoExportHost.mainWindow, QStringLiteral("Export Settings"), &p);
    if (!ok) {
        if (p.FormatParams == borrowed) p.FormatParams = nullptr;
        return 1;
    }
    // The edited block replaces the record's own (the editor copied it on OK); the old one goes
    // through the form of the format the record named, which the editor may have changed.
    TwPlugOFormat* before = TwPlugOFormat::findBySignature(text(si, rec, "FormatSignature"));
    const QByteArray name = p.Name.toLocal8Bit();
    if (!replaceText(si, rec, "Name", name.constData()) || !replaceText(si, rec, "FormatSignature", p.Format, 129)) {
        setError(si, QStringLiteral("No memory"));
        if (p.FormatParams == borrowed) p.FormatParams = nullptr;
        return 1;
    }
    // If the editor left the same pointer, nothing is deleted and toRecord just writes it back.
    // Only a different block makes the old one go.
    void* old = params(si, rec);
    if (old && old != p.FormatParams) {
        if (before && before->df) before->df->dataDelete(old);
        setParams(si, rec, nullptr);
    }
    toRecord(si, rec, &p);
    TwSetResultInt(rv, 1);
    return 1;
}

int myTwExportSettingsSave(_scriptinfo* si, _myretval* rv, void* esArg, void* nameArg)
{
    TwSetResultInt(rv, 0);
    void* rec = recordOf(esArg);
    if (!rec) return 1;
    TwOutputPreset p;
    struct Borrow {
        TwOutputPreset& p;
        ~Borrow() { p.FormatParams = nullptr; }
    } borrow{p};
    if (!plainPreset(si, rec, &p, true)) return 1;
    const char* fname = nullptr;
    if (nameArg) std::memcpy(&fname, nameArg, sizeof fname);
    // Written whole beside the old file first: a failed save leaves it as it was.
    bool opened = false;
    // `opened` separates two failures: the file could not be opened, reported with the system's
    // error text, or the writing failed later. A null name never gets that far and is reported as
    // ENOENT.
    const int ok = fname ? XoWriteWholeFile(
                               fname, [&p](FILE* f) { return p.save(f); }, &opened)
                         : 0;
    if (!opened) {
        setError(si, QString::fromLocal8Bit(std::strerror(fname ? errno : ENOENT)));
        return 1;
    }
    if (!ok) {
        setError(si, QStringLiteral("Settings saving failed"));
        return 1;
    }
    TwSetResultInt(rv, 1);
    return 1;
}

int myTwExportSettingsLoad(_scriptinfo* si, _myretval* rv, void* esArg, void* nameArg)
{
    TwSetResultInt(rv, 0);
    const char* fname = nullptr;
    if (nameArg) std::memcpy(&fname, nameArg, sizeof fname);
    FILE* f = fname ? XoOpenRegular(fname, "rb", "export settings file") : nullptr;
    if (!f) {
        setError(si, QString::fromLocal8Bit(std::strerror(fname ? errno : ENOENT)));
        return 1;
    }
    TwOutputPreset p;
    // The file is read completely into a local preset first, so an invalid one leaves the script's
    // record untouched.
    const int ok = XoExportSettingsRead(f, &p);
    std::fclose(f);
    if (!ok) {
        setError(si, QStringLiteral("Settings loading failed: invalid file"));
        return 1;
    }
    void* rec = recordOf(esArg);
    if (!rec) return 1;
    // Must come before the strings are replaced: the old block is released by the format that the
    // old signature names.
    releaseParams(si, rec);
    const QByteArray name = p.Name.toLocal8Bit();
    // The replacements stop at the first failure, and toRecord is then not reached; the loaded
    // block stays with the local preset.
    if (!replaceText(si, rec, "Name", name.constData()) || !replaceText(si, rec, "FileName", p.FileName, 385) ||
        !replaceText(si, rec, "FormatSignature", p.Format, 129)) {
        setError(si, QStringLiteral("No memory"));
        return 1;
    }
    toRecord(si, rec, &p);
    TwSetResultInt(rv, 1);
    return 1;
}

} // namespace

// A null file or preset gives 0, the same answer as a failed load.
int XoExportSettingsRead(FILE* f, TwOutputPreset* preset) { return f && preset ? preset->load(f, 0) : 0; }

// The natives find these fields by name at run time, so a renamed field here would read as zero
// and ignore writes without any error. Names and types must change together with the get and put
// calls above.
const char* const XoExportSettingsTypeText =
    "#global typedef struct { "
    "string\t\tName;\t"
    "string\t\tFileName;\t"
    "string\t\tFormatSignature;\t"
    "unsigned\t*FormatParams;\t"
    "unsigned\tHasVideo;\t"
    "double\t\tTimebase;\t"
    "unsigned\tWidth;\t"
    "unsigned\tHeight;\t"
    "double\t\tAspect;\t"
    "unsigned\tFields;\t"
    "unsigned\tHasAudio;\t"
    "unsigned\tSampleRate;\t"
    "unsigned\tChannels;\t"
    "unsigned\tBits;\t"
    "} TwExportSettings;";

namespace {

void* hostPointer(int index)
{
    // The native window id is given out only while the window exists; other indexes get null.
    if (index == 2 && RIPwindow) return reinterpret_cast<void*>(RIPwindow->winId());
    return nullptr;
}

} // namespace

void XoRIP::declaration()
{
    TwHostPointerHook = &hostPointer;
    // Run once even if declaration() is called again: both indexes are allocated together, and -1
    // in the first marks that neither has been.
    if (CT_OUTPRESET == -1) {
        CT_OUTPRESET = VaVavureComBlock::allocatePointer();
        CT_XORIP = VaVavureComBlock::allocatePointer();
    }
    _scriptinfo si{};
    si.globalDefs = 1;
    // The type has to be declared before the prototypes below, which name it in their parameters.
    ScriptExecute(&si, XoExportSettingsTypeText);
    // Messages are discarded. The pointer is cleared after freeing because the same `si` serves
    // the following calls, where a stale one would be freed twice.
    if (si.message) {
        std::free(si.message);
        si.message = nullptr;
    }
    struct Decl {
        const char* prototype;
        void* native;
    };
    // Parameters in a prototype must stand in the order of the native's arguments after `si` and
    // `rv`. The natives receive the address of each value, not the value, which is why they copy
    // through the pointer.
    const Decl decls[] = {
        {"#global int TwExport( TwTimeline *tl, TwTrack *tr, double from, double to, TwExportSettings *es ) "
         "= " VM_SCRIPT_ADDR ";",
         reinterpret_cast<void*>(&myTwExport)},
        {"#global int TwExportSettingsEdit( TwExportSettings *es ) = " VM_SCRIPT_ADDR ";",
         reinterpret_cast<void*>(&myTwExportSettingsEdit)},
        {"#global int TwExportSettingsSave( TwExportSettings *es, string fname ) = " VM_SCRIPT_ADDR ";",
         reinterpret_cast<void*>(&myTwExportSettingsSave)},
        {"#global int TwExportSettingsLoad( TwExportSettings *es, string fname ) = " VM_SCRIPT_ADDR ";",
         reinterpret_cast<void*>(&myTwExportSettingsLoad)},
    };
    for (const Decl& d : decls) {
        ScriptExecuteEx(&si, d.prototype, reinterpret_cast<uintptr_t>(d.native));
        if (si.message) {
            std::free(si.message);
            si.message = nullptr;
        }
    }
}
