// The export driver: every export of the editor starts here.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "asciicase.h"
#include "dform.h"
#include "oformat.h"
#include "twclip.h"
#include "twmedia.h"
#include "twproject.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "wavfile.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xodiskframepool.h"
#include "xopaths.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xorip.h"
#include "twvideoone.h"

namespace {

// One byte of the 384 is left for the terminating zero. finalRender refuses a name it has
// lengthened beyond this.
constexpr size_t kNameMax = 383; // longest name a 384-byte name buffer holds

// TwMediaGetSet uses one writable buffer for reading and writing, so constant text is copied
// first; text that does not fit in XO_PATH_SIZE is cut. The argument 1 selects writing, while
// reads elsewhere pass 0. Of the last three pointers, the one that is not null carries the value:
// text, double or unsigned.
void setText(t_TwMedia* m, unsigned stream, const char* key, const char* value)
{
    char buf[XO_PATH_SIZE];
    std::snprintf(buf, sizeof buf, "%s", value);
    TwMediaGetSet(m, stream, 1, key, buf, nullptr, nullptr);
}

void setDouble(t_TwMedia* m, unsigned stream, const char* key, double v)
{
    TwMediaGetSet(m, stream, 1, key, nullptr, &v, nullptr);
}

void setUnsigned(t_TwMedia* m, unsigned stream, const char* key, unsigned v)
{
    TwMediaGetSet(m, stream, 1, key, nullptr, nullptr, &v);
}

// ext comes without its dot. For "clip.AVI" and "avi", n is 8 and e is 3, so name[4] must be the
// dot and the last three letters are compared without regard to case. The length test comes first
// because n - e - 1 is unsigned and would wrap for a short name.
bool endsWithExt(const char* name, const char* ext)
{
    const size_t n = std::strlen(name), e = std::strlen(ext);
    if (n < e + 1) return false;
    return name[n - e - 1] == '.' && vmAsciiCaseCompare(name + n - e, ext) == 0;
}

void tooLong(QWidget* parent, const QByteArray& name)
{
    XoCritical(parent, QStringLiteral("Velmira"),
               QStringLiteral("The output file name is too long (more than %1 characters):\n\n'%2'")
                   .arg(kNameMax)
                   .arg(QString::fromLocal8Bit(name)));
}

// Whether the existing file is the media of a clip or filter of the timeline or of a timeline it
// nests: an export into it would replace what the timeline renders from.
bool usedByTimeline(VmTimeline* timeline, const char* file)
{
    struct stat out;
    // A file that does not exist yet cannot be a source, so a failed stat answers false without
    // walking the timeline.
    if (!timeline || ::stat(file, &out) != 0) return false;
    auto uses = [&](const TwClip* c) {
        DForm* form = c->form();
        for (int i = 0; form && i < form->fieldsNumber(); ++i) {
            if (form->paramType(i) != DF_MEDIA) continue;
            t_TwMedia* m = c->paramMediaGet(i);
            char name[XO_PATH_SIZE] = {0};
            // Device and inode are compared instead of names, so a symbolic link, a hard link or
            // another spelling of the path still counts as the same file.
            struct stat st;
            if (m && TwMediaGetSet(m, 0, 0, "fullfname", name, nullptr, nullptr) &&
                ::stat(name, &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
                return true;
        }
        return false;
    };
    XoAccessLocker lock;
    // Nested timelines go on a work list instead of recursing. The seen list lets a timeline
    // nested by several clips be searched once, and ends the loop if timelines nest each other.
    std::vector<VmTimeline*> todo{timeline}, seen;
    while (!todo.empty()) {
        VmTimeline* tl = todo.back();
        todo.pop_back();
        if (std::find(seen.begin(), seen.end(), tl) != seen.end()) continue;
        seen.push_back(tl);
        for (VmTrack* tr = tl->upperTrack(); tr; tr = tr->below)
            for (TwClip* c = tr->first; c; c = c->next) {
                if (uses(c)) return true;
                for (TwClip* f = c->filterFirst(); f; f = f->next)
                    if (uses(f)) return true;
                if (c->nested) todo.push_back(c->nested);
            }
    }
    return false;
}

// The globals outlive the export, and finalRender deletes pLastFrame again when it starts, so the
// pointers must not keep the freed addresses.
void freeLastFrames()
{
    XoPicDelete(pLastFrame);
    pLastFrame = nullptr;
    TwVideoOneDelete(oLastFrame);
    oLastFrame = nullptr;
}

} // namespace

// Returns 0 when the export is refused before rendering, otherwise the result of exportRender.
// Extension, range and streams go into RIP's own preset and media, not into the caller's preset. A
// null from means the whole timeline.
int finalRender(QWidget* parent, VmTimeline* timeline, UMP_Project* project, TwOutputPreset* preset,
                XoDiskFramePool* framePool, char* fileName, double* from, double* to)
{
    // 1.
    XoPicDelete(pLastFrame);
    pLastFrame = nullptr;
    dontAskOnErrors = 0;
    // RIP is created once and kept for later exports, so the steps below must set or clear
    // whatever the previous run left in it.
    if (!RIP) RIP = new XoRIP;
    RIP->parent = parent;
    if (!preset) return 0;
    const bool batch = XoExportBatch();

    // 2.
    TwPlugOFormat* format = TwPlugOFormat::findBySignature(preset->Format);
    if (!format) {
        XoCritical(parent, QStringLiteral("Error"),
                   QStringLiteral("Invalid output format.\nPlease specify a valid format."));
        return 0;
    }
    // 3, 4: the range.
    double start = from ? *from : 0.0;
    // The 0 to 4 range serves an empty timeline that the user exports anyway; 4 is also the end
    // when the caller gives from without to.
    double end = to ? *to : 4.0;
    if (!from) {
        double s = 0, e = 0;
        const int clips = timeline ? timeline->timeLimits(&s, &e, 0) : 0;
        if (clips) {
            start = s;
            end = e;
        } else if (batch) {
            XoExportLog(QStringLiteral("* Project has no clips to export (timeline is empty)"));
            return 0;
        } else {
            XoPrompt q;
            q.kind = XO_PROMPT_WARNING;
            q.parent = parent;
            q.caption = QStringLiteral("Velmira");
            q.text = QStringLiteral(
                "There are no clips to export (timeline is empty).\n"
                "Are you sure you want to export empty timeline ?");
            q.buttons = QStringList{QStringLiteral("E&xport anyway"), QStringLiteral("&Cancel")};
            q.defaultButton = 1;
            // The answer is the index of the button: 0 goes on and anything else cancels, as does
            // the preselected button 1.
            if (XoAsk(q) != 0) return 0;
        }
    }

    // 5.
    RIP->format = format;
    // The copy replaces a block only when the preset has one: drop the previous export's first,
    // or a preset without settings would hand the format another format's block.
    if (RIP->preset.FormatParams) {
        // The old block can only be deleted through the form of the format that made it, so this
        // lookup has to happen before CopyTo replaces the preset.
        TwPlugOFormat* old = RIP->preset.format();
        if (old && old->df) old->df->dataDelete(RIP->preset.FormatParams);
        RIP->preset.FormatParams = nullptr;
    }
    preset->CopyTo(&RIP->preset);
    TwOutputPreset& p = RIP->preset;
    t_TwMedia* media = &RIP->media;
    TwMediaInit(media);
    setText(media, 0, "fpath/fname", p.FileName);
    // 6: the format's extension, unless the name already has it (in any case).
    const char* ext = format->FileExt;
    // With "avi", both "clip" and "clip." become "clip.avi", "clip.AVI" stays, and "clip.mov"
    // becomes "clip.mov.avi". An empty extension adds nothing.
    if (*ext && !endsWithExt(media->fname, ext)) {
        QByteArray name(media->fname);
        if (!name.endsWith('.')) name += '.';
        name += ext;
        if (size_t(name.size()) > kNameMax) {
            tooLong(parent, name);
            return 0;
        }
        std::snprintf(media->fname, sizeof media->fname, "%s", name.constData());
    }
    // 7.
    setText(media, 0, "format", format->sign ? format->sign : "");
    setDouble(media, 0, "start", start);
    setDouble(media, 0, "end", end);
    // Bit 0 of Flags asks for video and bit 1 for audio, so 3 exports both.
    const bool video = p.Flags & 1, audio = p.Flags & 2;
    if (video) {
        const int s = TwMediaStreamAdd(media, 1);
        // Stream 0 above addresses the file as a whole; the added stream's number addresses its
        // own settings. A negative number means it was not added, and its settings are skipped.
        if (s >= 0) {
            const unsigned v = unsigned(s);
            setDouble(media, v, "timebase", p.Timebase);
            setDouble(media, v, "aspect", p.Aspect);
            setUnsigned(media, v, "digits", p.Digits);
            setUnsigned(media, v, "width", p.Width);
            setUnsigned(media, v, "height", p.Height);
            setUnsigned(media, v, "depth", 24);
            setUnsigned(media, v, "fields", p.Fields);
        }
    }
    if (audio) {
        const int s = TwMediaStreamAdd(media, 2);
        if (s >= 0) {
            const unsigned a = unsigned(s);
            setUnsigned(media, a, "bitspc", p.Bits);
            setUnsigned(media, a, "rate", p.Rate);
            setUnsigned(media, a, "channels", p.Channels);
        }
    }

    // 8: names. An image sequence is named by one rule for the tested first file, the written
    // frames and the name handed back (base without extension, counter from 0).
    QByteArray firstName(media->fname), handedName(media->fname);
    if (format->VideoSaveFrame && video) {
        char base[XO_PATH_SIZE] = "";
        TwMediaGetSet(media, 0, 0, "fpath/fname", base, nullptr, nullptr);
        const double rate = p.Timebase;
        const unsigned step = p.Step ? p.Step : 1;
        long frames = 0;
        // Counts the frames to be written. From 1 to 2 seconds at rate 25, k runs from 25 to 49:
        // 25 frames with step 1, 13 with step 2. The 0.0001 keeps a product just below a whole
        // number from being cut to the frame before.
        if (rate > 0)
            for (long k = long(start * rate + 0.0001); double(k) / rate < end; k += long(step)) ++frames;
        firstName = XoSequenceFrameName(base, p.Digits, ext, 0);
        handedName = XoSequenceName(base, p.Digits, ext, 0, frames > 0 ? frames - 1 : 0);
        if (size_t(handedName.size()) > kNameMax) {
            tooLong(parent, handedName);
            return 0;
        }
    }
    // 9. Never over a media file of the timeline, asked or not.
    if (usedByTimeline(timeline, firstName.constData())) {
        XoCritical(parent, QStringLiteral("Velmira"),
                   QStringLiteral("The output file is a media file of the timeline:\n\n'") +
                       QString::fromLocal8Bit(firstName) +
                       QStringLiteral("'\n\nExporting into it would replace that media. Please choose another name."));
        return 0;
    }
    if (!batch && ::access(firstName.constData(), F_OK) == 0) {
        XoPrompt q;
        q.kind = XO_PROMPT_WARNING;
        q.parent = parent;
        q.caption = QStringLiteral("Velmira");
        q.text = QStringLiteral("Output file already exists:\n\n'") + QString::fromLocal8Bit(firstName) +
                 QStringLiteral("'\n\nDo you want to overwrite this existing file ?");
        q.buttons = QStringList{QStringLiteral("Over&write"), QStringLiteral("&Cancel")};
        q.defaultButton = 1;
        if (XoAsk(q) != 0) return 0;
    }
    // 10: the pool serves only frames of the export's own settings.
    RIP->framePool = nullptr;
    if (framePool) {
        // Pairs with _kick after the render. The code between has no return, so a refusal must be
        // placed above this line or wake the pool itself.
        framePool->slumber();
        if (framePool->width == int(p.Width) && framePool->height == int(p.Height) &&
            framePool->timeBase() == p.Timebase && framePool->fieldMode() == int(p.Fields) &&
            framePool->pixelAspect() == p.Aspect)
            RIP->framePool = framePool;
    }
    // 11.
    RIP->wavFile = nullptr;
    if (audioSeparateWav && audio) {
        char dir[XO_PATH_SIZE] = "", name[XO_PATH_SIZE] = "", oldExt[XO_PATH_SIZE] = "", wav[XO_PATH_SIZE] = "";
        pathExplodeFileName(media->fname, dir, name, oldExt);
        // An audio-only export to "a.wav" would collide with its own separate file, so that one
        // becomes "a.sep.wav"; beside video "clip.avi" it is "clip.wav". A name that cannot be
        // assembled costs only this extra file, not the export.
        if (pathAssembleFileName(wav, dir, name, video ? "wav" : "sep.wav"))
            RIP->wavFile = wavFileCreate(wav, int(p.Rate), int(p.Channels), int(p.Bits));
        else
            XoExportLog(QStringLiteral("* Separate WAV file not written: its name is too long"));
    }
    // 12.
    UMP_Project* built = nullptr;
    // The caller's project is borrowed and left alone; one built here from the timeline is owned
    // here and deleted after rendering.
    if (project) {
        RIP->project = project;
    } else {
        built = timeline ? TwProjectToUMP(timeline, start, end) : nullptr;
        RIP->project = built;
    }
    // 13.
    const int result = RIP->exportRender();
    // 14.
    delete built;
    // RIP lives on, so it must not keep a pointer to the project just deleted.
    RIP->project = nullptr;
    if (RIP->wavFile) {
        wavFileClose(RIP->wavFile, result == 1);
        RIP->wavFile = nullptr;
    }
    if (framePool) framePool->_kick();
    // Remembers the name as the preset holds it, without the extension added above.
    if (MAINcfg)
        InifSet(MAINcfg, "RecentOutput", "FileName", 11, preset->FileName, int(std::strlen(preset->FileName) + 1));
    // The caller's buffer must hold 384 bytes. It is filled whatever the render result, but not
    // when the export was refused earlier.
    if (fileName) std::snprintf(fileName, 384, "%s", handedName.constData());
    freeLastFrames();
    return result;
}
