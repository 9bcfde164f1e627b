// Clips: one use of an effect over a time range, on a track, as a filter of another clip, or free.
//
// Every live clip is on the global list TwAllClips. A clip owns its data block (laid out by its
// effect's form), its filters, its own shapes and, through the effect's callbacks, its user data.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

#include "twproject.h"

class DForm;
class VaVavureCall;
struct t_TwMedia;

// Change codes of TwClip::beenChanged.
enum : int {
    TW_CLIP_RESIZED = 0,
    TW_CLIP_PARAMS = 1,
    TW_CLIP_MOVED = 4,
    TW_CLIP_PLACED = 5,
    TW_CLIP_FILTER = 8,
};

// Effect callback shapes as the model calls them.
using TwTrimFn = int (*)(struct t_XoHostInfo*, int mode, double* earliestIn, double* in, double* out,
                         double* latestOut);
using TwOnDeleteFn = int (*)(struct t_XoHostInfo*);
using TwDeleteUserDataFn = int (*)(struct t_XoHostInfo*, void* userData);
using TwConvertOldFn = int (*)(struct t_XoHostInfo*, struct t_XoHostInfo*, uint32_t version);

class TwClip {
public:
    explicit TwClip(TwEffect* e);
    ~TwClip();
    TwClip(const TwClip&) = delete;
    TwClip& operator=(const TwClip&) = delete;

    static TwClip* TwClipNew(TwEffect* e);
    int effectSet(TwEffect* e);
    void zeroInit();
    void prepareToDelete();
    void removeFromTimeline();
    void removeFromAll();

    // Links and kinds.
    VmTrack* track() const;
    VmTimeline* timeline() const;
    TwProject* project() const;
    TwClip* filterFirst() const { return filters; }
    TwClip* filterNext() const { return owner ? next : nullptr; }
    TwClip* filterBack() const { return owner ? prev : nullptr; }
    TwClip* transNext() const;
    TwClip* transBack() const;
    TwClip* transitionIn() const;
    TwClip* transitionOut() const;
    TwClip* sourceIn() const;
    TwClip* sourceOut() const;
    int isTransition() const;
    TwClip* nextMat() const;
    TwClip* backMat() const;
    int containsVideo() const;
    int containsAudio() const;
    static int isValid(TwClip* c);

    // The effect's form, or null.
    DForm* form() const;
    // Fills a kernel call for a callback about this clip.
    void callInit(VaVavureCall& call);

    // Parameters.
    int paramInputsNumber() const;
    VmTrack* paramInputByIN(int in) const;
    int paramInputSetByIN(int in, VmTrack* tr);
    VmTrack* paramInputGet(int field, int index) const;
    int paramInputIsManual(int in) const;
    int paramInputIsManual(int field, int index) const;
    int paramInputsRepair(int defaults);
    int paramGeoSet(int field, int index, TwGeo* g);
    TwGeo* paramGeoGet(int field, int index) const;
    int paramsGeoRemove(TwGeo* g);
    int paramVectorSetNearestKey(int field, int index, double t, double* values);
    t_TwMedia* paramMediaGet(int field) const;

    // Time and source.
    int TrimInfo(double* earliestIn, double* in, double* out, double* latestOut);
    int Trim(double in, double out);
    int ResizeAndTrim(double start, double end, int keys);
    int subProjectSet(VmTimeline* tl, double from, double to);
    void filterAdd(TwClip* f, TwClip* before);
    void beenChanged(int what, int = -1, int = 0);
    TwClip* copy(int, int pass, int notify);
    TwClip* move(double start, double end, VmTrack* tr, int makeCopy);

    int save(FILE* f, QString* err);
    // depth counts the clip records around this one; a file nested deeper is refused.
    int load(FILE* f, TwEffect* effects, int version, QString* err, int depth = 0);
    static constexpr int kMaxClipNesting = 100;

    // Fields, in order.
    double start = 0;
    double end = 0;
    uint32_t reserved = 0;
    double times[2] = {0, 0};
    uint32_t flag2 = 0;
    uint32_t transition = 0;
    TwClip* next = nullptr;
    TwClip* prev = nullptr;
    VmTrack* trackp = nullptr;
    TwClip* owner = nullptr;
    TwEffect* effect = nullptr;
    TwClip* allNext = nullptr;
    TwClip* allPrev = nullptr;
    VmTimeline* nested = nullptr;
    uint32_t nestedByRef = 1;
    double sourceInT = 0;
    double sourceOutT = 0;
    uint32_t nestedId = 0;
    void* data = nullptr;
    uint8_t leftSelected = 0;
    uint8_t rightSelected = 0;
    uint32_t id = 0;
    void* userData = nullptr;
    TwGeo* geoFirst = nullptr;
    TwClip* filters = nullptr;
    uint32_t backgroundRender = 0;
    void* viewData = nullptr;
    int32_t loadTrackIndex = 0;

private:
    void init(TwEffect* e);
};

extern TwClip* TwAllClips;
