// View state the timeline window hangs on model clips and tracks (their one reserved pointer),
// the value wrappers that carry the view's rules, and the selection summary.
//
// The records live from the model's creation event to its deletion event (twobserver.h). Every
// caller holds the model lock while it reads or writes them.
#pragma once

#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

class TwClip;
struct VmTrack;
class VmTimeline;
class QWidget;
struct t_XoPic;

class XosbClipParams; // the parameter panel of a clip on the timeline, owned by the view record

// Icon cache of a clip: one entry per icon the clip's mode and length call for.
class XoClipIcons {
public:
    struct Entry {
        t_XoPic* picture = nullptr; // null until the icon thread rendered it
        uint8_t valid = 0;
    };
    XoClipIcons() = default;
    ~XoClipIcons();
    XoClipIcons(const XoClipIcons&) = delete;
    XoClipIcons& operator=(const XoClipIcons&) = delete;

    // The icon count of a mode for a clip of d seconds.
    static int countFor(int mode, double d);
    // Resizes the cache for the clip's mode and length.
    void Update(TwClip* clip);
    // A changed count frees every picture and makes count empty entries; an equal one keeps them.
    void Update(int count);
    // Frees every picture and clears its entry; the count stays.
    void clearPictures();

    int count = 0;
    std::vector<Entry> entries;
};

// Waveform summary of a clip, one byte per channel and millisecond (built by the icon thread).
struct TwWaveform {
    double start = 0, end = 0;
    uint32_t samples = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> buffer;
};

struct TwClipDD {
    TwClipDD();
    ~TwClipDD();
    TwClipDD(const TwClipDD&) = delete;
    TwClipDD& operator=(const TwClipDD&) = delete;

    int32_t iconMode = 5; // bits 0-6 the icon mode, bit 7 the waveform is shown
    XoClipIcons* icons = nullptr; // ownIcons unless replaced; another cache is deleted with the record
    TwWaveform* waveform = nullptr;
    double waveDoneFrom = 0, waveDoneTo = 0; // seconds from the clip's start
    double wavePieceFrom = 0, wavePieceTo = 0;
    int32_t waveOutdated = 0;
    int32_t paramsOn = 0;
    XosbClipParams* paramsPanel = nullptr;
    uint8_t moveMark = 0;
    double cutPoint = 0;
    uint32_t linkedClipId = 0;
    double shiftRoom = 0;
    double shiftRight = 0;
    TwClip* savedNeighbourA = nullptr;
    TwClip* savedNeighbourB = nullptr;
    TwClip* shiftPeer = nullptr;
    double shiftCanValue = 0;
    int32_t shiftCanKnown = 0;
    int32_t compactMark = 0;
    QString* title = nullptr;
    double savedFrom = 0, savedTo = 0;
    int32_t rippleMark = 0;
    // Set while the shift-left room of this clip is being computed: a crossed link that comes
    // back here takes the clip's own gap instead of recursing.
    int32_t shiftCanBusy = 0;

private:
    XoClipIcons ownIcons; // in the record itself: one allocation a clip
};

struct TwTrackDD {
    int32_t windowFlag = 0;
    QRect windowRect{QPoint(0, 0), QPoint(0, 0)}; // every coordinate 0 until set
    int32_t mainBandHeight = -1;                  // -1: automatic
};

// The view record of a clip or track, or null.
TwClipDD* TwClipDDOf(const TwClip* c);
TwTrackDD* TwTrackDDOf(const VmTrack* t);

class TwClipEx {
public:
    explicit TwClipEx(TwClip* c);
    TwClip* clip;
    TwClipDD* dd;

    bool isSelected() const;
    bool isLeftSel() const;
    bool isRightSel() const;
    void leftSelect(bool on);
    void rightSelect(bool on);
    void select(int v);

    uint32_t linkedClipId() const;
    void setClipLink(TwClip* other);
    TwClip* linkedClip() const;
    int linkedClipSelectionCopy() const;
    bool tlParamsIsOn() const;

    double cutpoint() const;
    void bounds(double* from, double* to) const;
    void resize(double from, double to);
    static void removeProperly(TwClip* c);
    static void deleteProperly(TwClip* c);

    bool isGenerator() const;
    bool isFilter() const;
    bool isTransition() const;
    static int filterHeight();
    void refreshInTwParams();
    QString title() const;
    void iconModeSet(int mode);
};

// While one lives on the GUI thread, what the track view reads of a track's items (band heights,
// first transition, selected material clips) is gathered in one walk per track and kept: within
// one paint or one drag-feedback step the model does not change. Nested ones share the outermost.
class TwTrackMemo {
public:
    TwTrackMemo();
    ~TwTrackMemo();
    TwTrackMemo(const TwTrackMemo&) = delete;
    TwTrackMemo& operator=(const TwTrackMemo&) = delete;

private:
    bool outermost_;
};

class TwTrackEx {
public:
    explicit TwTrackEx(VmTrack* t);
    VmTrack* track;
    TwTrackDD* dd;

    static int interval() { return 2; }
    int mainHeight() const;
    int heightResize(int delta);
    static int nameArea();
    int mainParamArea() const;
    int mainFiltersArea() const;
    int transHeight() const;
    int transFiltersArea() const;
    // VmTrack::transitionFirst, and the selected material clips in chain order (TwTrackMemo
    // keeps them).
    TwClip* firstTransition() const;
    std::vector<TwClip*> selectedMaterials() const;
    int height() const;
    int Top() const;
    int freeSegmentMat(double t, double* from, double* to) const;
    TwClip* clipFind(double t) const;
};

// Selection summary of a timeline. Made zeroed with an empty range, then analyse().
struct sbWIS {
    int32_t items = 0;
    int32_t tracks = 0;
    int32_t parts = 0;
    int32_t flaggedClips = 0;
    int32_t unflaggedClips = 0;
    int32_t clips = 0;
    int32_t filters = 0;
    int32_t filterOwners = 0;
    int32_t timelineClips = 0;
    int32_t allClips = 0;
    double from = 0.0, to = -1.0;
    int32_t audioClips = 0;
    int32_t mediaClips = 0;
    int32_t waveClips = 0;
    int32_t audioMaterialClips = 0;
    int32_t waveMaterialClips = 0;
    int32_t videoMaterialClips = 0;

    void analyse(VmTimeline* timeline);
};
