/*
 * Keeps the settings of an export: picture, sound, file name, the signature of an output format
 * and a settings block that belongs to that format. The format is looked up by its signature each
 * time, so the block can be copied, saved or freed only while that format is registered. Plug-in
 * functions see the numbers through a host record that fillHost fills, and checkoutFormatSettings
 * can take corrected numbers back from it. Presets can also be linked into a shared list, saved as
 * a record, loaded with a range check and described as rich text.
 */
#include "twoutputpreset.h"

#include <cmath>
#include <cstring>

#include "blockbytes.h"
#include "dform.h"
#include "kernelcall.h"
#include "oformat.h"
#include "xoaccess.h"
#include "xorecord.h"
#include "xostring.h"

// Head of a doubly linked list threaded through the presets themselves, newest first. It is
// changed only under the access lock.
TwOutputPreset* TwOutputPreset::list = nullptr;

using blockbytes::copyText;

TwOutputPreset::TwOutputPreset() { init(); }

TwOutputPreset::TwOutputPreset(const QString& name)
{
    init();
    Name = name;
}

TwOutputPreset::~TwOutputPreset()
{
    removeFromList();
    freeParams();
}

void TwOutputPreset::freeParams()
{
    if (!FormatParams) return;
    TwPlugOFormat* f = format();
    if (f && f->df) {
        f->df->dataDelete(FormatParams);
        FormatParams = nullptr;
    }
    // A block whose format is gone cannot be released through its form; it stays allocated.
}

// Sets defaults without releasing anything, so it suits only a preset under construction: on one
// in use it would drop the settings block and the list links.
void TwOutputPreset::init()
{
    Name = "Default";
    Flags = 0;
    FileName[0] = 0;
    Width = 352;
    Height = 288;
    Aspect = 1.0;
    // Height divided by width: 3 / 4 = 0.75 is a 4 x 3 picture.
    ImAspect = 0.75;
    Timebase = 25.0;
    Digits = 0;
    Step = 1;
    Fields = 0;
    Timealign = 0;
    Channels = 2;
    Rate = 44100;
    Bits = 16;
    Format[0] = 0;
    FormatParams = nullptr;
    next = prev = nullptr;
}

void TwOutputPreset::addToList()
{
    XoAccessLocker lock; // the preset list is shared like the registries
    // A preset already in the list is left where it is. All three tests are needed, because a
    // preset alone in the list has neither neighbour.
    if (list == this || prev || next) return;
    next = list;
    prev = nullptr;
    if (list) list->prev = this;
    list = this;
}

// Does nothing for a preset that isn't listed, so the destructor can call it every time. Clearing
// the links lets the preset be added again later.
void TwOutputPreset::removeFromList()
{
    XoAccessLocker lock;
    if (list == this) list = next;
    if (prev) prev->next = next;
    if (next) next->prev = prev;
    next = prev = nullptr;
}

// Returns null for an empty signature without searching, and for one that the search doesn't find.
// Callers must test the result at each use.
TwPlugOFormat* TwOutputPreset::format() const { return Format[0] ? TwPlugOFormat::findBySignature(Format) : nullptr; }

// The caller owns the new preset, which isn't put into the list.
TwOutputPreset* TwOutputPreset::Copy() const
{
    auto* p = new TwOutputPreset(Name);
    CopyTo(p);
    return p;
}

// Copies the settings but not the list links, so the target keeps its place in the list.
void TwOutputPreset::CopyTo(TwOutputPreset* dst) const
{
    if (!dst || dst == this) return;
    // The target's own block goes with its own format, before the format is copied.
    if (FormatParams) dst->freeParams();
    dst->Name = Name;
    dst->Flags = Flags;
    std::memcpy(dst->FileName, FileName, sizeof FileName);
    dst->Width = Width;
    dst->Height = Height;
    dst->Aspect = Aspect;
    dst->ImAspect = ImAspect;
    dst->Timebase = Timebase;
    dst->Digits = Digits;
    dst->Step = Step;
    dst->Fields = Fields;
    dst->Timealign = Timealign;
    dst->Channels = Channels;
    dst->Rate = Rate;
    dst->Bits = Bits;
    std::memcpy(dst->Format, Format, sizeof Format);
    if (FormatParams) {
        TwPlugOFormat* f = format();
        // The target gets a block of its own, made by the form. Sharing the pointer would have
        // both presets free it. Without a registered form the copy has no block.
        dst->FormatParams = f && f->df ? f->df->dataCopy(FormatParams) : nullptr;
    }
}

// Passes the nine numbers that checkoutFormatSettings reads back. A number added here must be
// added there too if plug-ins may correct it.
void TwOutputPreset::fillHost(t_XoHostInfo* hi) const
{
    hi->width = Width;
    hi->height = Height;
    hi->timebase = Timebase;
    hi->pixelAspect = Aspect;
    hi->imageAspect = ImAspect;
    hi->fields = static_cast<int32_t>(Fields);
    hi->audioRate = Rate;
    hi->audioChannels = Channels;
    hi->audioBits = Bits;
}

void TwOutputPreset::setPalDv()
{
    Width = 720;
    Height = 576;
    // Pixels are slightly wide: 720 x 16 / 15 = 768, and 576 / 768 = 0.75, which agrees with the
    // device ratio below.
    Aspect = 16.0 / 15.0;
    ImAspect = 0.75;
    Timebase = 25.0;
    Fields = 2;
    Channels = 2;
    Rate = 48000;
    Bits = 16;
}

// Switches to another format, with a new block and flags that tell what it can save. A null format
// returns 0 and changes nothing.
int TwOutputPreset::setFormat(TwPlugOFormat* f)
{
    if (!f) return 0;
    // Has to come before the signature is replaced, since the old block is freed through the form
    // that the old signature leads to.
    freeParams();
    FormatParams = f->df ? f->df->dataCreate() : nullptr;
    copyText(Format, sizeof Format, f->sign);
    // The format may fill its new block here, with the preset's numbers at hand. Its result and
    // changes to those numbers aren't taken over.
    if (f->InitFunction) {
        VaVavureCall call;
        call.kcb()->form = f->df;
        call.kcb()->dataBlock = FormatParams;
        call.kcb()->module = f->module;
        fillHost(call.hi());
        reinterpret_cast<int (*)(t_XoHostInfo*)>(f->InitFunction)(call.hi());
    }
    // Bit 1 stands for video and bit 2 for audio. A format with a common saver for both gets 3.
    Flags = 0;
    if (f->VideoSaver || f->VideoSaveFrame || f->VASaver) Flags |= 1;
    if (f->AudioSaver || f->AudioSaveSegment || f->VASaver) Flags |= 2;
    return 1;
}

// Lets the format judge the numbers. A result of 1 or more accepts them, and unless checkOnly is
// set, the values it left in the host record replace the preset's. A negative result may carry an
// error text; 0 also means that there is no format or no such function.
int TwOutputPreset::checkoutFormatSettings(bool checkOnly, QString* error)
{
    TwPlugOFormat* f = format();
    if (!f || !f->CheckoutSettings) return 0;
    VaVavureCall call;
    call.kcb()->outputFormat = f;
    call.kcb()->dataBlock = FormatParams;
    call.kcb()->form = f->df;
    call.kcb()->module = f->module;
    t_XoHostInfo* hi = call.hi();
    fillHost(hi);
    const int r = reinterpret_cast<int (*)(t_XoHostInfo*)>(f->CheckoutSettings)(hi);
    if (r >= 1 && !checkOnly) {
        Width = hi->width;
        Height = hi->height;
        Aspect = hi->pixelAspect;
        ImAspect = hi->imageAspect;
        Timebase = hi->timebase;
        Channels = hi->audioChannels;
        Rate = hi->audioRate;
        Bits = hi->audioBits;
        Fields = static_cast<uint32_t>(hi->fields);
    }
    if (r < 0 && error && call.isError()) *error = call.getError();
    return r;
}

// With a null file it returns the record's size, otherwise 1 for success and 0 for failure.
int TwOutputPreset::save(FILE* f) const
{
    TwPlugOFormat* fmt = format();
    // One condition decides both the size and the writing of the block; if they differed, the
    // header would give a wrong length.
    const bool withBlock = FormatParams && fmt && fmt->df;
    const XoString name(Name);
    // The 70 is the 6-byte header, three words (12), three doubles (24) and seven words (28). A
    // new field must be added to this sum.
    uint32_t size =
        static_cast<uint32_t>(name.save(nullptr, XO_REC_STRING16)) + XoStringSize(FileName) + XoStringSize(Format) + 70;
    if (withBlock) size += static_cast<uint32_t>(fmt->df->dataSave(nullptr, FormatParams));
    if (!f) return static_cast<int>(size);
    if (!XoWriteRecordHeader(f, XO_REC_OUTPUTPRESET, size) || !name.save(f, XO_REC_STRING16) ||
        !XoSaveString(f, FileName) || !XoSaveString(f, Format) || !XoWriteU32(f, Flags) || !XoWriteU32(f, Width) ||
        !XoWriteU32(f, Height) || !XoWriteDouble(f, Aspect) || !XoWriteDouble(f, ImAspect) ||
        !XoWriteDouble(f, Timebase))
        return 0;
    for (uint32_t v : {Digits, Step, Fields, Timealign, Channels, Rate, Bits})
        if (!XoWriteU32(f, v)) return 0;
    if (withBlock && !fmt->df->dataSave(f, FormatParams)) return 0;
    return 1;
}

// The pixel count is multiplied as a double, so large sides can't wrap around in 32 bits. The
// frame rate is tested by its magnitude: -25 passes just as 25 does.
bool TwOutputPreset::numbersValid() const
{
    // Zero stands for "not set" where a format corrects or does not use the value; a frame rate
    // of 0 or below is what the panel lets through and what an export of pictures refuses.
    const bool picture = Width <= kMaxSide && Height <= kMaxSide && double(Width) * Height <= kMaxPixels;
    const bool aspects = std::isfinite(Aspect) && Aspect >= 0 && Aspect <= kMaxPixelAspect && std::isfinite(ImAspect) &&
                         ImAspect >= 0 && ImAspect <= kMaxImageAspect;
    const bool rate = std::isfinite(Timebase) && std::fabs(Timebase) <= kMaxFrameRate;
    const bool sound = Rate <= kMaxSampleRate && Channels <= kMaxChannels && Bits <= kMaxBits;
    return picture && aspects && rate && sound;
}

// Returns 1 when the record was read. The refused flag is set only when the record could be read
// up to its numbers but these are out of range, so a caller can tell that from a broken record.
int TwOutputPreset::load(FILE* f, int version, bool* refused)
{
    if (refused) *refused = false;
    // What the preset holds now, for a refusal.
    const QString name = Name;
    char fileName[sizeof FileName], signature[sizeof Format];
    std::memcpy(fileName, FileName, sizeof fileName);
    std::memcpy(signature, Format, sizeof signature);
    const uint32_t flags = Flags, width = Width, height = Height;
    const double aspect = Aspect, imAspect = ImAspect, timebase = Timebase;
    // Same order as the pointer lists below, which read these seven and put them back by position.
    const uint32_t words[7] = {Digits, Step, Fields, Timealign, Channels, Rate, Bits};
    // Looked up now, because reading the record overwrites the signature that leads to the old
    // format's form.
    TwPlugOFormat* const before = format();
    XoRecordIn rec(f);
    if (!rec.ok() || rec.type() != XO_REC_OUTPUTPRESET) return 0;
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h) || h.size < 6 || h.size > rec.left()) return 0;
    // Peeking leaves the position at the header, so adding the record's size gives the first byte
    // after the name, however much of it the string loader read.
    const long long nameStart = std::ftell(f);
    if (h.type == XO_REC_STRING8) {
        char buf[256];
        if (XoLoadStringInBuffer(f, buf, sizeof buf) < 0) return 0;
        Name = QString::fromLocal8Bit(buf);
    } else if (h.type == XO_REC_STRING16) {
        XoString s;
        s.load(f);
        Name = s;
    } else {
        return 0;
    }
    if (std::fseek(f, static_cast<long>(nameStart + h.size), SEEK_SET) != 0) return 0;
    // Texts longer than the buffers are cut and the rest of their record skipped, so the
    // numbers behind them are read from the right place.
    auto loadBuf = [&](char* buf, int cap) {
        XoRecordHeader sh;
        if (!XoPeekRecordHeader(f, &sh) || sh.size < 6 || sh.size > rec.left()) return false;
        const long long start = std::ftell(f);
        if (XoLoadStringInBuffer(f, buf, cap) < 0) return false;
        return std::fseek(f, static_cast<long>(start + sh.size), SEEK_SET) == 0;
    };
    if (!loadBuf(FileName, sizeof FileName) || !loadBuf(Format, sizeof Format)) return 0;
    // A settings block belongs to the form it was made with: when the record names another
    // format, the block of the old one goes (freed through its own form, when it is registered).
    if (FormatParams && format() != before) {
        if (before && before->df) before->df->dataDelete(FormatParams);
        FormatParams = nullptr;
    }
    if (!rec.readU32(&Flags) || !rec.readU32(&Width) || !rec.readU32(&Height) || !rec.readDouble(&Aspect) ||
        !rec.readDouble(&ImAspect) || !rec.readDouble(&Timebase))
        return 0;
    for (uint32_t* v : {&Digits, &Step, &Fields, &Timealign, &Channels, &Rate, &Bits})
        if (!rec.readU32(v)) return 0;
    if (!numbersValid()) {
        Name = name;
        std::memcpy(FileName, fileName, sizeof FileName);
        std::memcpy(Format, signature, sizeof Format);
        Flags = flags;
        Width = width;
        Height = height;
        Aspect = aspect;
        ImAspect = imAspect;
        Timebase = timebase;
        int i = 0;
        for (uint32_t* v : {&Digits, &Step, &Fields, &Timealign, &Channels, &Rate, &Bits}) *v = words[i++];
        if (refused) *refused = true;
        return 0;
    }
    // The block is optional. Without one, a block of the same format stays as it is; one whose
    // format isn't registered is passed over and the load still succeeds.
    if (rec.left() > 0) {
        if (!XoPeekRecordHeader(f, &h)) return 0;
        TwPlugOFormat* fmt = format();
        if (h.type == XO_REC_DATABLOCK && fmt && fmt->df) {
            // The new block is filled completely before the old one is freed, so a failed read
            // leaves the present block in place.
            void* block = fmt->df->dataCreate();
            if (!block) return 0;
            if (!fmt->df->dataLoad(f, block, version)) {
                fmt->df->dataDelete(block);
                return 0;
            }
            freeParams();
            FormatParams = block;
        }
    }
    return 1;
}

// Each part closes the bold text opened by the one before it, so the pieces depend on their order.
QString TwOutputPreset::text() const
{
    QString s = "Format: <b>";
    TwPlugOFormat* fmt = format();
    if (fmt) {
        QString n = fmt->name;
        // Format names may contain a path; only the part after the last slash or backslash is
        // shown.
        const int cut = std::max(n.lastIndexOf('/'), n.lastIndexOf('\\'));
        if (cut >= 0) n = n.mid(cut + 1);
        s += n + " v" + QString::number(fmt->version);
    } else {
        s += "None";
    }
    const bool video = Flags & 1;
    if (video) {
        s += "</b><br>Resolution: <b>" + QString::number(Width) + " x " + QString::number(Height);
        s += "</b><br>Pixel aspect ratio: <b>" + QString::number(Aspect, 'f', 4);
        s += "</b><br>Device aspect ratio: <b>";
        // Ratios are height over width, as in the preset: 14 x 9 is 9 / 14 = 0.64285714. A value
        // within 0.00001 of an entry gets its name, any other is shown as a number.
        static const struct {
            double v;
            const char* n;
        } names[] = {
            {0.75, "4 x 3"},
            {0.8, "5 x 4"},
            {0.64285714, "14 x 9"},
            {0.5625, "16 x 9 (widescreen)"},
            {0.5, "2 x 1 (widescreen)"},
            {0.45248868, "2.21 x 1 (widescreen)"},
        };
        QString an = QString::number(ImAspect, 'f', 4);
        for (const auto& n : names)
            if (std::fabs(ImAspect - n.v) < 1e-05) {
                an = n.n;
                break;
            }
        s += an;
        s += "</b><br>Frame rate: <b>" + QString::number(Timebase, 'f', 2);
        s += "</b><br>Frame fields: <b>";
        switch (Fields) {
            case 0:
                s += "No fields (progressive frame)";
                break;
            case 1:
                s += "Upper field first";
                break;
            case 2:
                s += "Lower field first";
                break;
            default:
                s += QString::number(Fields) + " (strange!)";
                break;
        }
        s += "</b>";
    }
    if (Flags & 2) {
        // After the video part the bold text is already closed and a line break is enough; without
        // it, the bold of the format's name must be closed first.
        s += video ? "<br>" : "</b><br>";
        s += "Audio frequency: <b>" + QString::number(Rate) + "Hz";
        s += "</b><br>Audio channels: <b>" + QString::number(Channels);
        s += "</b><br>Audio bits: <b>" + QString::number(Bits);
        s += "</b>";
    }
    return s;
}
