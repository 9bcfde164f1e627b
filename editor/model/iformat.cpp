/*
 * Turns records passed to the script function InputFormatAdd into registry entries and answers
 * lookups over them. A script call reaches addTwPlugIFormat, whose new entry joins llist in its
 * constructor, takes the record's function addresses and splits the extension text. The searches,
 * the readable format list and the named properties then read llist and the split extensions.
 * Deleting an entry unlinks it and frees its extension memory.
 */
#include "iformat.h"

#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "declhelpers.h"
#include "pluglist.h"
#include "scriptengine.h"
#include "xostring.h"

TwPlugIFormat* TwPlugIFormat::llist = nullptr;

// The field order has to match XoInputFormat, because addTwPlugIFormat casts the script's record
// bytes straight to that structure. Icon, GeoLoad and PreviewCtrl are not stored in the entry, but
// they hold the places of the fields after them.
const char* const XoInputFormatTypeText =
    "#global typedef struct {\n"
    "\tstring\t\t\tSign;\n"
    "\tstring\t\t\tName;\n"
    "\tunsigned\t\tVersion;\n"
    "\tunsigned\t\tFlags;\n"
    "\tstring\t\t\tFileExts;\n"
    "\tunsigned *\t\tIcon;\n"
    "\tunsigned *\t\tProbe;\n"
    "\tunsigned *\t\tVideoOpen;\n"
    "\tunsigned *\t\tVideoGetFrame;\n"
    "\tunsigned *\t\tVideoClose;\n"
    "\tunsigned *\t\tAudioOpen;\n"
    "\tunsigned *\t\tAudioGetSegment;\n"
    "\tunsigned *\t\tAudioClose;\n"
    "\tunsigned *\t\tGeoLoad;\n"
    "\tunsigned *\t\tPreviewCtrl;\n"
    "\tunsigned *\t\tVideoGetFrameBuf;\n"
    "\tunsigned *\t\tAudioGetSegmentBuf;\n"
    "\tunsigned *\t\tVideoGetFrameUMP;\n"
    "\tunsigned *\t\tAudioGetSegmentUMP;\n"
    "\tunsigned *\t\tProbeVideoUMP;\n"
    "\tunsigned *\t\tProbeAudioUMP;\n"
    "} XoInputFormat;";

TwPlugIFormat::TwPlugIFormat(QString n, const char* s, unsigned v, TwPlugModule* m) : TwPlug(std::move(n), s, v, m)
{
    // extSlots counts the closing null slot too, so 1 means no extensions.
    exts = static_cast<char**>(std::calloc(1, sizeof(char*)));
    extSlots = 1;
    TwListLinkHead(this, llist);
}

TwPlugIFormat::~TwPlugIFormat()
{
    TwListUnlink(this, llist);
    freeExts();
}

// Stops at the first null slot, so an array that setFileExts filled only partly is still freed in
// full. Resetting the pointers lets it run again later.
void TwPlugIFormat::freeExts()
{
    if (exts) {
        for (int i = 0; i < extSlots && exts[i]; ++i) std::free(exts[i]);
        std::free(exts);
    }
    exts = nullptr;
    std::free(fileExts);
    fileExts = nullptr;
    extSlots = 0;
}

// The old texts are freed first, so text must not point into this entry's own fileExts. For "dv,
// dif;avi" the tokens are dv, dif and avi, and extSlots becomes 4; neighbouring separators give no
// empty tokens.
bool TwPlugIFormat::setFileExts(const char* text)
{
    freeExts();
    std::vector<std::string> tokens;
    if (text) {
        std::string current;
        for (const char* p = text;; ++p) {
            const char c = *p;
            // The closing zero counts as a separator, so the last token is stored before the loop
            // ends.
            if (c == 0 || c == ',' || c == ';' || c == ' ') {
                if (!current.empty()) tokens.push_back(current.substr(0, maxExtLength));
                current.clear();
                if (c == 0) break;
            } else {
                current += c;
            }
        }
        fileExts = strdup(text);
        if (!fileExts) return false;
    }
    // Zeroed slots keep the array null-terminated even when a later strdup fails and returns
    // early.
    exts = static_cast<char**>(std::calloc(tokens.size() + 1, sizeof(char*)));
    if (!exts) return false;
    extSlots = int(tokens.size()) + 1;
    for (size_t i = 0; i < tokens.size(); ++i) {
        exts[i] = strdup(tokens[i].c_str());
        if (!exts[i]) return false;
    }
    return true;
}

bool TwPlugIFormat::hasExtension(const char* ext) const
{
    if (!ext || !exts) return false;
    for (int i = 0; i < extSlots - 1 && exts[i]; ++i)
        if (XoStricmp(exts[i], ext) == 0) return true;
    return false;
}

TwPlugIFormat* TwPlugIFormat::findBySignature(const char* s) { return TwListFindSign(llist, s); }

QString TwPlugIFormat::readableFormatsText()
{
    QStringList out;
    for (TwPlugIFormat* f = llist; f; f = f->next) {
        if (!f->Probe) continue;
        QString name = f->name;
        // Keeps the part after the last slash or backslash: "AVI/DV" has its slash at 3, so mid(4)
        // gives "DV". With neither, both searches give -1 and mid(0) keeps the whole name.
        name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
        QStringList patterns;
        for (int i = 0; i < f->extSlots - 1 && f->exts && f->exts[i]; ++i)
            patterns << QStringLiteral("*.") + QString::fromLocal8Bit(f->exts[i]);
        out << (patterns.isEmpty() ? name : name + QStringLiteral(" (") + patterns.join(QStringLiteral(", ")) + u')');
    }
    return out.join(QStringLiteral(", "));
}

int TwPlugIFormat::get(TwPlugIFormat* self, t_XoHostInfo*, const char* key, char* text, TwPlugIFormat** format,
                       uintptr_t* value)
{
    if (TwPlugCommonGet(self, llist, key, text, format, value)) return 1;
    if (!key || !self) return 0;
    if (text) {
        if (std::strcmp(key, "ext") == 0) {
            // Here value is an input, the extension index, with null meaning 0. With extSlots 4
            // the indexes 0 to 2 pass; 3 is the closing null.
            const intptr_t n = value ? intptr_t(*value) : 0;
            if (n < 0 || n >= self->extSlots - 1) return 0;
            return TwGetTextPut(text, self->exts[n]);
        }
        if (std::strcmp(key, "exts") == 0) return TwGetTextPut(text, self->fileExts ? self->fileExts : "");
    }
    if (format && std::strcmp(key, "findbymedia") == 0) {
        *format = nullptr;
        return 1;
    }
    if (value) {
        if (std::strcmp(key, "flags") == 0) {
            *value = self->Flags;
            return 1;
        }
        // Key i belongs to address i in the array below, so a new key needs its address at the
        // same position. A matched key returns 1 even when its address is null.
        static const char* const keys[] = {
            "probe",      "videoopen", "videogetframe",   "videogetframebuf",   "videogetframeump", "videoprobeump",
            "videoclose", "audioopen", "audiogetsegment", "audiogetsegmentump", "audioprobeump",    "audioclose"};
        void* const addresses[] = {self->Probe,
                                   self->VideoOpen,
                                   self->VideoGetFrame,
                                   self->VideoGetFrameBuf,
                                   self->VideoGetFrameUMP,
                                   self->ProbeVideoUMP,
                                   self->VideoClose,
                                   self->AudioOpen,
                                   self->AudioGetSegment,
                                   self->AudioGetSegmentUMP,
                                   self->ProbeAudioUMP,
                                   self->AudioClose};
        for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
            if (std::strcmp(key, keys[i]) == 0) {
                *value = reinterpret_cast<uintptr_t>(addresses[i]);
                return 1;
            }
        }
    }
    return 0;
}

int addTwPlugIFormat(_scriptinfo* si, _myretval* rv, void* record)
{
    TwPlugModule* module = nullptr;
    if (!TwPlugLoadCheck(si, &module)) return 0;
    // Set beforehand so that the early returns below leave 0 as the script's result, whatever this
    // function itself returns.
    TwSetResultInt(rv, 0);
    auto* r = static_cast<XoInputFormat*>(TwRecordBytes(record));
    if (!r || !r->Sign) return 1;
    auto* f = new TwPlugIFormat(QString::fromUtf8(r->Name ? r->Name : ""), r->Sign, r->Version, module);
    f->Flags = r->Flags;
    f->Probe = r->Probe;
    f->VideoOpen = r->VideoOpen;
    f->VideoGetFrame = r->VideoGetFrame;
    f->VideoClose = r->VideoClose;
    f->AudioOpen = r->AudioOpen;
    f->AudioGetSegment = r->AudioGetSegment;
    f->AudioClose = r->AudioClose;
    f->VideoGetFrameBuf = r->VideoGetFrameBuf;
    f->AudioGetSegmentBuf = r->AudioGetSegmentBuf;
    f->VideoGetFrameUMP = r->VideoGetFrameUMP;
    f->AudioGetSegmentUMP = r->AudioGetSegmentUMP;
    f->ProbeVideoUMP = r->ProbeVideoUMP;
    f->ProbeAudioUMP = r->ProbeAudioUMP;
    if (!r->FileExts) return 1;
    if (!f->setFileExts(r->FileExts)) {
        // The destructor also takes the entry out of llist, which it joined on construction.
        delete f;
        return 1;
    }
    f->hasCode = true;
    TwSetResultInt(rv, 1);
    TwPlugDiagLoaded(module, "InputFormat", f->shortName());
    return 1;
}

void TwPlugIFormat::declaration()
{
    TwDeclareRecordAdder(XoInputFormatTypeText, "int InputFormatAdd( XoInputFormat fmt )",
                         reinterpret_cast<void*>(&addTwPlugIFormat));
}
