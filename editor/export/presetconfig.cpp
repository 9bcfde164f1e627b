/*
 * Keeps output presets in the configuration MAINcfg, as a numbered list of sections and as single
 * sets of numbers in a section the caller names. Loading the list rebuilds TwOutputPreset::list
 * and records where presets with an unregistered format came from; saving uses that record to
 * carry over format settings it cannot interpret. Settings of a known format pass field by field
 * through its DForm, which supplies the keys and types. Loading drops the presets already in
 * memory, so pointers to them do not survive it.
 */
#include "presetconfig.h"

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dform.h"
#include "oformat.h"
#include "twoutputpreset.h"
#include "xoconfig.h"
#include "xolog.h"

namespace {

// Preset sections are numbered without an upper bound; numbers are looked for up to here.
constexpr int kSectionScan = 1024;

std::string presetSection(int n) { return "OutputPresets/Preset" + std::to_string(n); }

// Gives only the last part of the section name, which is what InifRenameSection takes as the new
// name; the other uses put "OutputPresets/" in front.
std::string staleName(int n) { return "Stale" + std::to_string(n); }

// Presets loaded while their format was not registered, with the section they came from: the
// stored format settings of such a preset move with it when the list is written back.
struct Origin {
    // Section number at load time, and the format the preset had then. If the preset has since
    // been given another format, the stored settings no longer belong to it and are not moved.
    int section;
    std::string format;
};
// The keys are plain addresses and own nothing. Entries must go when their presets do, or a new
// preset at the same address would inherit the old origin.
std::map<const TwOutputPreset*, Origin>& origins()
{
    static std::map<const TwOutputPreset*, Origin> m;
    return m;
}

// Only a full 4-byte read counts, so a missing or short value reports false.
bool getInt(const char* sec, const char* key, uint32_t* v) { return InifGet(MAINcfg, sec, key, INIF_INT, v, 4) == 4; }

bool getDouble(const char* sec, const char* key, double* v)
{
    return InifGet(MAINcfg, sec, key, INIF_DOUBLE, v, 8) == 8;
}

bool getText(const char* sec, const char* key, char* buf, int size)
{
    return InifGet(MAINcfg, sec, key, INIF_TEXT, buf, size) > 0;
}

bool setInt(const char* sec, const char* key, uint32_t v) { return InifSet(MAINcfg, sec, key, INIF_INT, &v, 4) == 1; }

bool setDouble(const char* sec, const char* key, double v)
{
    return InifSet(MAINcfg, sec, key, INIF_DOUBLE, &v, 8) == 1;
}

// The stored length includes the terminating zero, so even empty text takes one byte.
bool setText(const char* sec, const char* key, const char* text)
{
    return InifSet(MAINcfg, sec, key, INIF_TEXT, text, int(std::strlen(text) + 1)) == 1;
}

// Compares addresses without looking into p, so it may be asked about a preset that has already
// been deleted.
bool isInList(const TwOutputPreset* p)
{
    for (TwOutputPreset* q = TwOutputPreset::list; q; q = q->next)
        if (q == p) return true;
    return false;
}

} // namespace

int TwOutputPresetsLoad()
{
    while (TwOutputPreset::list) delete TwOutputPreset::list;
    // The keys point to the presets just deleted.
    origins().clear();
    int count = 0;
    // Skips gaps instead of stopping at them: with sections 0 and 2 present, both load. The result
    // counts the presets taken, not the sections found.
    for (int n = 0; n < kSectionScan; ++n) {
        const std::string section = presetSection(n);
        const char* sec = section.c_str();
        // The name is read by its stored size.
        int type = 0;
        const int size = InifSize(MAINcfg, sec, "Name", &type);
        if (size <= 0 || type != INIF_TEXT) continue;
        QByteArray name(size, '\0');
        if (!getText(sec, "Name", name.data(), size)) continue;
        auto* p = new TwOutputPreset(QString::fromLocal8Bit(name.constData()));
        // The chain stops at the first value that cannot be read, and the preset is then dropped.
        // Timealign and ImAspect are the exceptions: their results are ignored, so a section
        // without them still loads.
        bool ok = getInt(sec, "Flags", &p->Flags) && getText(sec, "FileName", p->FileName, sizeof p->FileName) &&
                  getInt(sec, "Width", &p->Width) && getInt(sec, "Height", &p->Height) &&
                  getDouble(sec, "Aspect", &p->Aspect) && getDouble(sec, "Timebase", &p->Timebase) &&
                  getInt(sec, "Step", &p->Step) && getInt(sec, "Digits", &p->Digits);
        if (ok) {
            getInt(sec, "Timealign", &p->Timealign);
            ok = getInt(sec, "Fields", &p->Fields) && getInt(sec, "Channels", &p->Channels) &&
                 getInt(sec, "Rate", &p->Rate) && getInt(sec, "Bits", &p->Bits) &&
                 getText(sec, "Format", p->Format, sizeof p->Format);
        }
        getDouble(sec, "ImAspect", &p->ImAspect);
        // The preset is not yet in the list or in origins, so deleting it leaves nothing behind.
        if (!ok || !p->numbersValid()) {
            delete p;
            continue;
        }
        if (TwPlugOFormat* f = TwPlugOFormat::findBySignature(p->Format)) {
            p->setFormat(f);
            if (f->df) {
                const std::string params = section + "/FormatParams";
                // The result is ignored: a preset with incomplete format settings is still kept.
                TwDataBlockInifLoad(params.c_str(), f->df, p->FormatParams);
            }
        } else {
            // Without the format there is no form to read the settings with, so only their place
            // is noted for TwOutputPresetsSave.
            origins()[p] = Origin{n, p->Format};
        }
        p->addToList();
        ++count;
    }
    return count;
}

void TwOutputPresetsSave()
{
    // Old sections step aside; the settings of a preset whose format is not loaded move with it.
    std::vector<bool> stale(kSectionScan, false);
    // All sections are renamed before the first is written, because new numbers can fall on old
    // ones. If preset 0 was removed after loading, the preset from section 1 becomes Preset0, and
    // its unread settings come from Stale1.
    for (int n = 0; n < kSectionScan; ++n)
        if (InifRenameSection(MAINcfg, presetSection(n).c_str(), staleName(n).c_str())) stale[size_t(n)] = true;
    int n = 0;
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next) {
        TwPlugOFormat* f = TwPlugOFormat::findBySignature(p->Format);
        const std::string section = presetSection(n);
        const char* sec = section.c_str();
        auto origin = origins().find(p);
        if (!f && origin != origins().end() && origin->second.format == p->Format) {
            const int o = origin->second.section;
            // The whole old section becomes the new one, and the values below are written over it.
            // Clearing the mark keeps it from being used a second time.
            if (o >= 0 && o < kSectionScan && stale[size_t(o)] &&
                InifRenameSection(MAINcfg, ("OutputPresets/" + staleName(o)).c_str(),
                                  ("Preset" + std::to_string(n)).c_str()))
                stale[size_t(o)] = false;
        }
        const QByteArray name = p->Name.toLocal8Bit();
        const bool ok = setText(sec, "Name", name.constData()) && setInt(sec, "Flags", p->Flags) &&
                        setText(sec, "FileName", p->FileName) && setInt(sec, "Width", p->Width) &&
                        setInt(sec, "Height", p->Height) && setDouble(sec, "Aspect", p->Aspect) &&
                        setDouble(sec, "ImAspect", p->ImAspect) && setDouble(sec, "Timebase", p->Timebase) &&
                        setInt(sec, "Step", p->Step) && setInt(sec, "Digits", p->Digits) &&
                        setInt(sec, "Timealign", p->Timealign) && setInt(sec, "Fields", p->Fields) &&
                        setInt(sec, "Channels", p->Channels) && setInt(sec, "Rate", p->Rate) &&
                        setInt(sec, "Bits", p->Bits) && setText(sec, "Format", p->Format);
        // n does not advance, so the next preset takes this number.
        if (!ok) continue;
        if (f && f->df && p->FormatParams) {
            const std::string params = section + "/FormatParams";
            // TwDataBlockInifSave writes only the keys of its own form, so keys left from other
            // settings would stay if the section were not removed first.
            InifDelete(MAINcfg, params.c_str(), nullptr);
            TwDataBlockInifSave(params.c_str(), f->df, p->FormatParams);
        }
        ++n;
    }
    // What still carries a mark was neither moved nor needed.
    for (int k = 0; k < kSectionScan; ++k)
        if (stale[size_t(k)]) InifDelete(MAINcfg, ("OutputPresets/" + staleName(k)).c_str(), nullptr);
    // Forget presets that are gone.
    for (auto it = origins().begin(); it != origins().end();)
        it = isInList(it->first) ? std::next(it) : origins().erase(it);
}

// Returns 1 when all ten values were read and taken. With a missing key it returns 0 but still
// takes the others, so 0 does not mean that p is unchanged.
int TwOutputPresetCfgLoad(TwOutputPreset* p, const char* sec)
{
    if (!p) return 0;
    // Read into a copy: numbers that no other preset loader would take leave the preset as it was.
    TwOutputPreset in;
    // Seeding the copy lets a missing key keep the current value, and numbersValid then judges the
    // mixture that p would really get.
    in.Width = p->Width;
    in.Height = p->Height;
    in.Aspect = p->Aspect;
    in.ImAspect = p->ImAspect;
    in.Timebase = p->Timebase;
    in.Digits = p->Digits;
    in.Step = p->Step;
    in.Bits = p->Bits;
    in.Channels = p->Channels;
    in.Rate = p->Rate;
    int ok = 1;
    // Uses &= and not a && chain, so one missing key does not stop the remaining reads.
    ok &= getInt(sec, "Width", &in.Width);
    ok &= getInt(sec, "Height", &in.Height);
    ok &= getDouble(sec, "Aspect", &in.Aspect);
    ok &= getDouble(sec, "ImAspect", &in.ImAspect);
    ok &= getDouble(sec, "Timebase", &in.Timebase);
    ok &= getInt(sec, "Digits", &in.Digits);
    ok &= getInt(sec, "Step", &in.Step);
    ok &= getInt(sec, "Bits", &in.Bits);
    ok &= getInt(sec, "Channels", &in.Channels);
    ok &= getInt(sec, "Rate", &in.Rate);
    if (!in.numbersValid()) {
        if (Log) Log->update("* The settings in section '%s' of the configuration are out of range: not used", sec ? sec : "");
        return 0;
    }
    p->Width = in.Width;
    p->Height = in.Height;
    p->Aspect = in.Aspect;
    p->ImAspect = in.ImAspect;
    p->Timebase = in.Timebase;
    p->Digits = in.Digits;
    p->Step = in.Step;
    p->Bits = in.Bits;
    p->Channels = in.Channels;
    p->Rate = in.Rate;
    return ok;
}

// Tries each value even after a failure; 0 means that p is null or at least one value was not
// stored.
int TwOutputPresetCfgSave(TwOutputPreset* p, const char* sec)
{
    if (!p) return 0;
    int ok = 1;
    ok &= setInt(sec, "Width", p->Width);
    ok &= setInt(sec, "Height", p->Height);
    ok &= setDouble(sec, "Aspect", p->Aspect);
    ok &= setDouble(sec, "ImAspect", p->ImAspect);
    ok &= setDouble(sec, "Timebase", p->Timebase);
    ok &= setInt(sec, "Digits", p->Digits);
    ok &= setInt(sec, "Step", p->Step);
    ok &= setInt(sec, "Bits", p->Bits);
    ok &= setInt(sec, "Channels", p->Channels);
    ok &= setInt(sec, "Rate", p->Rate);
    return ok;
}

// Returns 0 when every handled field was read, or form is null, and -1 otherwise. After the first
// failure the remaining fields are read but no longer put into the block, while those set earlier
// stay. With a null block it only checks that the values can be read.
int TwDataBlockInifLoad(const char* sec, DForm* form, void* block)
{
    if (!form) return 0;
    bool success = true;
    const int fields = form->fieldsNumber();
    for (int i = 0; i < fields; ++i) {
        const char* key = form->paramName(i);
        int stored = 0;
        const int size = InifSize(MAINcfg, sec, key, &stored);
        switch (form->paramType(i)) {
            case 3:
            case 35: {
                int32_t v = 0;
                const bool got = InifGet(MAINcfg, sec, key, INIF_INT, &v, 4) == 4;
                if (!got)
                    success = false;
                else if (success && block)
                    form->dataIntSet(block, i, 0, v);
                break;
            }
            case 9:
            case 15: {
                double v = 0;
                const bool got = InifGet(MAINcfg, sec, key, INIF_DOUBLE, &v, 8) == 8;
                if (!got)
                    success = false;
                else if (success && block)
                    form->dataVectorSet(block, i, 0, 0.0, &v);
                break;
            }
            case 11:
            case 38: {
                if (size <= 0) {
                    success = false;
                    break;
                }
                // QByteArray keeps a zero after its size bytes, so the text is terminated even if
                // the stored bytes are not.
                QByteArray text(size, '\0');
                const bool got = InifGet(MAINcfg, sec, key, INIF_TEXT, text.data(), size) > 0;
                if (!got)
                    success = false;
                else if (success && block)
                    form->dataStringSet(block, i, 0, text.constData());
                break;
            }
            case 14: {
                if (size <= 0) {
                    success = false;
                    break;
                }
                std::vector<uint8_t> bytes;
                try {
                    bytes.resize(size_t(size));
                } catch (...) {
                    // Leaves the switch with success unchanged, so the field keeps its value and
                    // later fields are still set.
                    break; // no memory: passed over
                }
                const bool got = InifGet(MAINcfg, sec, key, INIF_BLOCK2, bytes.data(), size) > 0;
                if (!got)
                    success = false;
                else if (success && block)
                    form->dataAllocbufSet(block, i, 0, bytes.data(), size);
                break;
            }
            default:
                // Other field types are not stored and do not count as a failure here; the saving
                // side reports them with 1.
                break;
        }
    }
    return success ? 0 : -1;
}

// Returns -1 if any write failed, otherwise 1 if the form has fields of a type not stored here,
// otherwise 0. Unlike the loader it does not test block, so the caller must pass one.
int TwDataBlockInifSave(const char* sec, DForm* form, void* block)
{
    if (!form) return 0;
    bool failed = false, passed = false;
    const int fields = form->fieldsNumber();
    for (int i = 0; i < fields; ++i) {
        const char* key = form->paramName(i);
        switch (form->paramType(i)) {
            case 3:
            case 35: {
                const int32_t v = form->dataIntGet(block, i, 0);
                failed |= InifSet(MAINcfg, sec, key, INIF_INT, &v, 4) != 1;
                break;
            }
            case 9:
            case 15: {
                double v = 0;
                form->dataVectorGet(block, i, 0, 0.0, &v);
                failed |= InifSet(MAINcfg, sec, key, INIF_DOUBLE, &v, 8) != 1;
                break;
            }
            case 11:
            case 38: {
                int size = 0;
                const char* t = form->dataStringGet(block, i, 0, nullptr, &size);
                // Missing text is stored as empty text, so the key exists when the block is read
                // back.
                const char* text = t ? t : "";
                failed |= InifSet(MAINcfg, sec, key, INIF_TEXT, text, int(std::strlen(text) + 1)) != 1;
                break;
            }
            case 14: {
                int size = 0;
                const void* bytes = form->dataAllocbufGet(block, i, 0, nullptr, &size);
                failed |= InifSet(MAINcfg, sec, key, INIF_BLOCK2, bytes, bytes ? size : 0) != 1;
                break;
            }
            default:
                passed = true;
                break;
        }
    }
    if (failed) return -1;
    return passed ? 1 : 0;
}
