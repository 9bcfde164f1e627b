/*
 * Writes and reads the view state of tracks and clips as nested records in a project file. The
 * block saver first asks the track saver for sizes with a null file, then writes its header and
 * the tracks. Loading walks the block, counts the track records and picks each track by that
 * ordinal; clip records nested in a track find their clip by ordinal and start time. The state
 * lives in TwTrackDD and TwClipDD objects; without one, saving writes defaults and loading passes
 * over the fields.
 */
#include "twhostdata.h"

#include <cmath>
#include <cstring>

#include "effect.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twparamdlg.h"
#include "twparams.h"
#include "twproject.h"
#include "xoqstringrecord.h"
#include "xorecord.h"

namespace {
constexpr double EPS = TW_TIME_EPS;
// Sizes include the record header, 6 bytes: a track is 6 + four 16-bit numbers + two bytes = 16, a
// band 6 + 2 = 8, a clip without title 6 + 37 = 43. Change them together with the writes below,
// since readers move on by the size field.
constexpr uint32_t kTrackSize = 16, kBandSize = 8, kClipSize = 43;

// Keeps the low 16 bits, so -5 goes out as 65531 and readI16 turns it back into -5.
int writeI16(FILE* f, int v) { return XoWriteU16(f, uint16_t(int16_t(v))); }

bool readI16(XoRecordIn& r, int* v)
{
    uint16_t u;
    if (!r.readU16(&u)) return false;
    *v = int16_t(u);
    return true;
}

// Whether the effects window shows the clip's block.
int shownInEffectsWindow(const TwClip* clip)
{
    TwParamDlg* fx = TwParamDlg::one();
    return fx && fx->panel() && fx->panel()->clipParamsOpened(const_cast<TwClip*>(clip)) ? 1 : 0;
}
} // namespace

int TwTrackHostInfoSave(VmTrack* track, FILE* file)
{
    TwTrackDD* dd = TwTrackDDOf(track);
    // A negative height means that no band record is written; size and write must agree, so both
    // use this flag.
    const bool band = dd && dd->mainBandHeight >= 0;
    const uint32_t size = kTrackSize + (band ? kBandSize : 0);
    if (!file) return int(size);
    // Without view data this is a 1 by 1 rectangle, as QRect's two-point form includes both
    // corners: right 0 - left 0 + 1 gives width 1.
    const QRect r = dd ? dd->windowRect : QRect(QPoint(0, 0), QPoint(0, 0));
    if (!XoWriteRecordHeader(file, TW_REC_TRACKHOST, size) || !writeI16(file, r.left()) || !writeI16(file, r.top()) ||
        !writeI16(file, r.right() - r.left() + 1) || !writeI16(file, r.bottom() - r.top() + 1) || !XoWriteU8(file, 0) ||
        !XoWriteU8(file, uint8_t(int8_t(dd ? dd->windowFlag : 0))))
        return 0;
    if (band && (!XoWriteRecordHeader(file, TW_REC_TRACKBAND, kBandSize) || !writeI16(file, dd->mainBandHeight)))
        return 0;
    return 1;
}

int TwTrackHostInfoLoad(FILE* file, VmTrack* track, int ordinal)
{
    XoRecordIn rec(file);
    if (!rec.ok()) return 0;
    if (rec.type() != TW_REC_TRACKHOST) return 1;
    TwTrackDD* dd = TwTrackDDOf(track);
    if (dd && rec.left() >= 10) {
        int x, y, w, h;
        uint8_t shown, flag;
        if (!readI16(rec, &x) || !readI16(rec, &y) || !readI16(rec, &w) || !readI16(rec, &h) || !rec.readU8(&shown) ||
            !rec.readU8(&flag))
            return 0;
        dd->windowRect = QRect(x, y, w, h);
        dd->windowFlag = int8_t(flag);
    } else {
        // Without view data the ten fixed bytes are still read past, so that the walk below starts
        // at the first nested record.
        uint8_t skip[10];
        if (!rec.read(skip, rec.left() < 10 ? size_t(rec.left()) : 10)) return 0;
    }
    XoRecordHeader h;
    while (rec.nextSub(&h)) {
        if (h.type == TW_REC_TRACKBAND) {
            XoRecordIn band(file);
            int v;
            if (band.ok() && readI16(band, &v) && dd) dd->mainBandHeight = v;
        } else if (h.type == TW_REC_CLIPHOST) {
            // The result is dropped: a clip record that fails to load does not by itself fail the
            // track.
            TwClipHostInfoLoad(file, track, nullptr, ordinal);
        }
        if (!rec.skipSub()) return 0;
    }
    return rec.failed() ? 0 : 1;
}

int TwTracksHostInfoSave(VmTimeline* timeline, FILE* file)
{
    uint32_t size = XO_RECORD_HEADER_SIZE;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below) size += uint32_t(TwTrackHostInfoSave(t, nullptr));
    if (!file) return int(size);
    if (!XoWriteRecordHeader(file, TW_REC_TRACKSBLOCK, size)) return 0;
    for (VmTrack* t = timeline->upperTrack(); t; t = t->below)
        if (!TwTrackHostInfoSave(t, file)) return 0;
    return 1;
}

int TwTracksHostInfoLoad(FILE* file, VmTimeline* timeline)
{
    if (!timeline || !timeline->bottom) return 1;
    XoRecordIn rec(file);
    if (!rec.ok()) return 0;
    // A record of another type, or one too short for a nested header, is no error: its size goes
    // back so that the caller can step over it.
    if (rec.type() != TW_REC_TRACKSBLOCK || rec.size() - XO_RECORD_HEADER_SIZE <= 5) return int(rec.size());
    int n = 0;
    bool found = true;
    XoRecordHeader h;
    while (found && rec.left() > 5 && rec.nextSub(&h)) {
        if (h.type == TW_REC_TRACKHOST) {
            // Takes the first track from the top whose loadIndex is at least n. When there is
            // none, found ends the loop and the function still succeeds.
            VmTrack* t = timeline->upperTrack();
            while (t && t->loadIndex < n) t = t->below;
            found = t != nullptr;
            if (t && TwTrackHostInfoLoad(file, t, n) != 1) return 0;
            ++n;
        }
        if (!rec.skipSub()) return 0;
    }
    if (rec.failed()) return 0;
    return int(rec.size());
}

int TwClipHostInfoSave(TwClip* clip, FILE* file)
{
    TwClipDD* dd = TwClipDDOf(clip);
    const bool titled = dd && dd->title;
    uint32_t size = kClipSize;
    if (titled) size += uint32_t(XoFileQStringSave(nullptr, TW_REC_CLIPTITLE, *dd->title));
    if (!file) return int(size);
    const float reserved = -1.0f;
    // TwClipHostInfoLoad counts off this same order: start, twelve skipped bytes, icon mode, two
    // ignored bytes, effects flag, cut point, link id.
    if (!XoWriteRecordHeader(file, TW_REC_CLIPHOST, size) || !XoWriteDouble(file, clip->start) ||
        !XoWriteU32(file, 0) || !XoWriteU32(file, 0) || !XoWriteBytes(file, &reserved, 4) ||
        !writeI16(file, dd ? dd->iconMode : 5) || !XoWriteU8(file, 0) || !XoWriteU8(file, 0) ||
        !XoWriteU8(file, uint8_t(shownInEffectsWindow(clip))) || !XoWriteDouble(file, dd ? dd->cutPoint : 0) ||
        !XoWriteU32(file, dd ? dd->linkedClipId : 0))
        return 0;
    if (titled && XoFileQStringSave(file, TW_REC_CLIPTITLE, *dd->title) != 1) return 0;
    return 1;
}

int TwClipHostInfoLoad(FILE* file, VmTrack* track, TwClip* clip, int ordinal)
{
    XoRecordIn rec(file);
    if (!rec.ok()) return 0;
    if (rec.type() != TW_REC_CLIPHOST) return 1;
    double saved;
    if (!rec.readDouble(&saved)) return 0;
    if (!clip && track) {
        for (TwClip* c = track->clipMatFirst(); c; c = c->nextMat())
            if (std::fabs(c->start - saved) < EPS && c->loadTrackIndex == ordinal) {
                clip = c;
                break;
            }
    }
    TwClipDD* dd = TwClipDDOf(clip);
    // 30 is the header (6), the start (8) and the 16 bytes read next; the fields after them are
    // optional, and left counts what remains.
    if (!clip || !dd || rec.size() < 30) return 1;
    uint8_t skip[12];
    int mode;
    uint8_t reserved[2];
    if (!rec.read(skip, sizeof skip) || !readI16(rec, &mode) || !rec.read(reserved, 2)) return 0;
    dd->iconMode = mode;
    long long left = rec.left();
    if (left > 0) {
        uint8_t on;
        if (!rec.readU8(&on)) return 0;
        dd->paramsOn = int8_t(on);
        --left;
    }
    if (left > 6 && clip->effect && clip->effect->sign && std::strcmp(clip->effect->sign, "TwSuperClip v2.0") == 0 &&
        clip->nestedId != 0) {
        XoRecordIn nested(file);
        if (!nested.ok() || !nested.seekEnd()) return 0;
        left -= nested.size();
    }
    if (left > 7) {
        double cp;
        if (!rec.readDouble(&cp)) return 0;
        // A cut point outside the clip moves to its middle: for a clip from 10 to 20, a saved 25
        // becomes 15.
        if (cp < clip->start || cp > clip->end) cp = (clip->start + clip->end) / 2;
        dd->cutPoint = cp;
        left -= 8;
    }
    if (left > 3) {
        uint32_t id;
        if (!rec.readU32(&id)) return 0;
        dd->linkedClipId = id;
        left -= 4;
    }
    if (left > 6) {
        const QString t = XoFileQStringLoad(file);
        // A null string keeps the present title; otherwise the old one is freed, as the view data
        // owns it.
        if (!t.isNull()) {
            delete dd->title;
            dd->title = new QString(t);
        }
    }
    return 1;
}
