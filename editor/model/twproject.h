// Projects, timelines and tracks: the containers of the edit model.
//
// A project holds a chain of timelines; a timeline holds its bottom track (the others are
// reached through the above links, the top track is number 1) and a chain of shapes; a track
// holds one chain of clips ordered by start time in which material clips and transitions
// alternate. Times are doubles in seconds. The caller holds the model lock (xoaccess.h).
#pragma once

#include <QString>
#include <algorithm>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "twsplitarray.h"
#include "twtlmarks.h"

class TwProject;
class VmTimeline;
struct VmTrack;
class TwClip;
class TwEffect;
struct TwGeo;

// Record types of project files.
enum : uint16_t {
    TW_REC_PROJECT = 0xBF00,
    TW_REC_TIMELINE = 0xBF01,
    TW_REC_TRACK = 0xBF02,
    TW_REC_GEOLIST = 0xBF11,
    TW_REC_GEOLIST_END = 0xBF13,
    TW_REC_VERSION_OLD = 0xBFDC,
    TW_REC_VERSION = 0xBFDD,
    TW_REC_EFFECTS = 0xCF01,
    TW_REC_EFFECT = 0xCF02,
    TW_REC_EFFNAME = 0xCF04,
    TW_REC_SIGN = 0xCF05,
    TW_REC_CLIP = 0xCF06,
    TW_REC_CLIPFLAGS = 0xCF07,
    TW_REC_ID = 0xCF17,
    TW_REC_NAME = 0xCF1A,
    TW_REC_PRJNAME_OLD = 0xCF23,
    TW_REC_CLIP_OLD = 0xCF24,
    TW_REC_TRACKFLAGS_OLD = 0xCF27,
    TW_REC_CLIPTIMES = 0xCF39,
    TW_REC_GEO = 0xCF3B,
    TW_REC_TRACKVIEW = 0xCF3E,
    TW_REC_CLIPVIEW = 0xCF3F,
    TW_REC_TIMELINEVIEW = 0xCF41,
    TW_REC_TRACKKIND = 0xCF43,
    TW_REC_NESTED = 0xCF4B,
    TW_REC_PRJNAME = 0xCF4C,
};

// The back track's id: a parameter input naming it means the track directly above.
constexpr int32_t TW_TRACK_BACK_ID = -9;

class TwProject {
public:
    TwProject();
    ~TwProject();
    TwProject(const TwProject&) = delete;
    TwProject& operator=(const TwProject&) = delete;

    static int isValid(TwProject* p);
    int contains(VmTimeline* tl) const;
    int contains(VmTrack* tr) const;
    VmTimeline* timelineFind(unsigned id) const;
    unsigned vacantTimelineId() const;
    void timelineAddToList(VmTimeline* tl);
    VmTimeline* addTimeline(VmTimeline* tl);
    int markUsedEffects();
    TwProject* copy() const;

    // Files.
    int save(FILE* f, QString* err);
    int effectsSave(FILE* f);
    int load(FILE* f, QString* err, int keepGoing);
    static TwProject* TwProjectLoad(FILE* f, QString* err);
    static TwProject* TwProjectLoadFile(FILE* f, QString* err);
    static int TwProjectFileVersion(FILE* f);

    // Fields, in order.
    uint32_t fileVersion = 0;
    QString name;
    QString text2;
    TwProject* next = nullptr;
    TwProject* prev = nullptr;
    VmTimeline* first = nullptr;

    static TwProject* TwProjectList;
};

class VmTimeline {
public:
    VmTimeline();
    ~VmTimeline();
    VmTimeline(const VmTimeline&) = delete;
    VmTimeline& operator=(const VmTimeline&) = delete;

    int contains(VmTrack* tr) const;
    int contains(VmTimeline* tl) const;
    VmTrack* upperTrack() const;
    VmTrack* trackFindById(int id) const;
    VmTrack* trackFindByNumber(int n) const;
    TwClip* clipFindById(unsigned id) const;
    unsigned findNextClipId(unsigned start) const;
    int timeLimits(double* from, double* to, int which) const;
    int timeIndicator(double t) const;
    TwClip* clipAllNext(TwClip* c) const;
    VmTrack* addTrack(VmTrack* tr);
    VmTrack* addTrackAbove(VmTrack* ref);
    void removeTrackRefs(VmTrack* tr);
    int videoProbe(double t, double* next);
    void geoAdd(TwGeo* g);
    TwGeo* geoFind(int number) const;
    TwGeo* geoFind(const QString& name) const;
    int geoNumerate();
    int geoMarkAttachRoots();
    VmTimeline* copy() const;

    int save(FILE* f, QString* err);
    int geosSave(FILE* f);
    int load(FILE* f, TwEffect* effects, int version, QString* err);

    // Fields, in order.
    VmTrack* bottom = nullptr;
    TwGeo* geoFirst = nullptr;
    int32_t nextTrackId = 1;
    uint32_t flags = 0;
    VmTimeline* next = nullptr;
    VmTimeline* prev = nullptr;
    TwProject* project = nullptr;
    uint32_t id = 0;
    QString name;
    void* viewData = nullptr;
    // Its markers; the host-info block of the timeline's window saves and reads them.
    TwtlMarks marks;

    // Run time: no track of this timeline has a larger id. Raised wherever a track id is set.
    int32_t trackIdTop = INT32_MIN;
};

// A set of clip ids: the small ones (as ids are given) in a bit table, the others hashed.
class VmClipIdSet {
public:
    bool contains(unsigned id) const
    {
        return id < dense_.size() * 64 ? (dense_[id >> 6] >> (id & 63)) & 1 : far_.count(id) != 0;
    }
    void insert(unsigned id)
    {
        if (id >= kDense) {
            far_.insert(id);
            return;
        }
        if (id >= dense_.size() * 64)
            dense_.resize(std::min<size_t>(kDense / 64, std::max<size_t>(id / 64 + 1, dense_.size() * 2)));
        dense_[id >> 6] |= uint64_t(1) << (id & 63);
    }

private:
    static constexpr unsigned kDense = 1u << 22;
    std::vector<uint64_t> dense_;
    std::unordered_set<unsigned> far_;
};

// A loader's state for placing the clips of one track as they are read: the clip and filter
// ids of the timeline, and the last clip placed with the largest start up to it. Placing
// through it gives the ids and order clipPlace gives, without walking the timeline per clip.
struct VmTrackPlaceCursor {
    VmClipIdSet ids;
    unsigned maxId = 0;
    TwClip* hint = nullptr; // on the track being loaded
    double prefixMax = 0;
    bool ready = false; // ids taken from the timeline
    void prepare(const VmTimeline* tl);
};

// VmTrack::clipMatFind or VmTrack::transitionFind for a run of times on a track that does not
// change meanwhile, in one pass of its chain while the times grow: the first item whose end lies
// beyond t is searched from where the last call stopped (the items before it end too early for
// any later time too); a time below the last one starts again from the first item.
class VmTrackFinder {
public:
    enum Kind { Material, Transition };
    VmTrackFinder(const VmTrack* track, Kind kind);
    TwClip* find(double t);

private:
    TwClip* first_;
    TwClip* at_;
    Kind kind_;
    double last_;
};

struct VmTrack {
public:
    VmTrack(VmTimeline* tl, int id);
    ~VmTrack();
    VmTrack(const VmTrack&) = delete;
    VmTrack& operator=(const VmTrack&) = delete;

    int number() const;
    static VmTrack* findById(int id);
    int contains(TwClip* c) const;
    TwClip* clipMatFirst() const;
    TwClip* transitionFirst() const;
    void beenChanged(int what, double from, double to, int which, int);
    // The which argument of this track's own change reports: 1 video, 2 audio, 0 other kinds.
    int whichOfKind() const;
    VmTrack* copy() const;

    // Placement and time queries.
    TwClip* clipFindByTime(double t) const;
    TwClip* clipMatFind(double t) const;
    TwClip* transitionFind(double t) const;
    int freeSegment(double t, double* from, double* to) const;
    int freeSegmentMat(double t, double* from, double* to) const;
    int freeSegmentTrans(double t, double* from, double* to) const;
    int clipPlace(TwClip* c, double start, double end);
    int clipPlace(TwClip* c, double start, double end, VmTrackPlaceCursor* cursor);
    int transitionPlace(TwClip* c, double start, double end, unsigned flags);
    int transitionPlaceAfter(TwClip* c, double start, double end, TwClip* after, unsigned flags);
    TwClip* clipPlaceNew(TwEffect* e, double start, double end, int mode);

    int save(FILE* f, QString* err);
    // cursor: the timeline loader's, shared by its tracks; null makes one for this track.
    int load(FILE* f, TwEffect* effects, int version, QString* err, VmTrackPlaceCursor* cursor = nullptr);

    // Fields, in order.
    VmTrack* above = nullptr;
    VmTrack* below = nullptr;
    VmTimeline* timeline = nullptr;
    TwClip* first = nullptr;
    QString name;
    int32_t id = 0;
    uint8_t selected = 0;
    uint8_t switchedOff = 0;
    void* viewData = nullptr;
    uint32_t kind = 0;
    uint32_t oldRole = 0;
    int32_t loadIndex = 0;

    // The back track (id -9), made and destroyed with the observer.
    static VmTrack* TRACKback;
};

// tr when tr is the back track or lies at or above start; else null.
VmTrack* TrackProper(VmTrack* start, VmTrack* tr);

// The default name of a timeline id ("Timeline 07", "Timeline A05").
QString TwTimelineDefaultName(unsigned id);
