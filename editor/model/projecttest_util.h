// Test helpers for the project model: a recording observer and effects made in the test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twgeo.h"
#include "twprojectcallbacks.h"
#include "twproject.h"
#include "xoaccess.h"
#include "xorecord.h"

namespace vmtest {

// Source range that the test Trim callback keeps per clip.
struct TrimState {
    // The first four hold what Trim reports in mode 0; calls1 counts the calls in which Trim
    // stored a new in and out.
    double earliest = 0, in = 0, out = 0, latest = 0;
    int calls1 = 0;
};
// The map is keyed by clip address and lives for the whole program, so entries stay until a test
// erases them. A clip needs an entry here before testTrim will answer for it.
inline std::map<const TwClip*, TrimState>& trims()
{
    static std::map<const TwClip*, TrimState> m;
    return m;
}

// Mode 0 copies all four values out; any other mode stores in and out and leaves the outer limits
// as the test set them. Returns 0, touching nothing, when the host info leads to no clip or the
// clip has no entry.
inline int testTrim(t_XoHostInfo* hi, int mode, double* ein, double* in, double* out, double* lout)
{
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    if (!b || !b->clip) return 0;
    auto it = trims().find(b->clip);
    if (it == trims().end()) return 0;
    TrimState& s = it->second;
    if (mode == 0) {
        *ein = s.earliest;
        *in = s.in;
        *out = s.out;
        *lout = s.latest;
        return 1;
    }
    s.in = *in;
    s.out = *out;
    ++s.calls1;
    return 1;
}

// Returns a reference so that a test can reset the count, which otherwise carries over from one
// test to the next.
inline int& initCalls()
{
    static int n = 0;
    return n;
}
inline int testInit(t_XoHostInfo*)
{
    ++initCalls();
    return 1;
}

// The observer: records every report as a line and writes its own records into files.
struct Recorder : TwProjectCallbacks {
    std::vector<std::string> log;
    bool writeRecords = true;
    // The callbacks are static functions without a this pointer, so they reach the live recorder
    // through this.
    static Recorder* self;

    // Construction installs the recorder globally. Keep one alive at a time, since a second takes
    // over both pointers and either destructor clears them.
    Recorder()
    {
        self = this;
        TwProCb = this;
        timelineCb = &Recorder::onTimeline;
        trackCb = &Recorder::onTrack;
        clipCb = &Recorder::onClip;
        videoCorrection = &Recorder::onVideo;
        audioCorrection = &Recorder::onAudio;
        version = 5507;
    }
    ~Recorder()
    {
        TwProCb = nullptr;
        self = nullptr;
    }

    // Keeps the last five decimal digits of the address, without leading zeros: 1234567 gives
    // "34567".
    static std::string name(const void* p)
    {
        return p ? std::to_string(reinterpret_cast<uintptr_t>(p) % 100000) : std::string("0");
    }
    // An own record: u16 type, u32 size 10, u32 payload.
    static int32_t ownRecord(FILE* f, uint16_t type, uint32_t payload)
    {
        // With records off nothing is written: a null file yields size 0 and a real file still
        // reports success.
        if (!self->writeRecords) return f ? 1 : 0;
        // A null file gets the record size back instead of a write: 2 bytes type, 4 size and 4
        // payload make 10.
        if (!f) return 10;
        return XoWriteRecordHeader(f, type, 10) && XoWriteU32(f, payload) ? 1 : 0;
    }
    static uint32_t readOwn(FILE* f)
    {
        XoRecordIn r(f);
        uint32_t v = 0;
        r.readU32(&v);
        return v;
    }
    static int32_t onTimeline(t_TwTimelineCbInfo* i)
    {
        // Saving returns before the log is touched, so only loads, creations and deletions leave a
        // line.
        if (i->code == TW_CB_SAVE) return ownRecord(i->file, TW_REC_TIMELINEVIEW, 0x71);
        if (i->code == TW_CB_LOAD) {
            self->log.push_back("timeline load " + std::to_string(readOwn(i->file)));
            return 1;
        }
        self->log.push_back(i->code == TW_CB_CREATED ? "timeline created" : "timeline deleted");
        return 1;
    }
    static int32_t onTrack(t_XoTrackUcbInfo* i)
    {
        // The payload is the track's id, so the line logged on load tells which track wrote the
        // record.
        if (i->code == TW_CB_SAVE) return ownRecord(i->file, TW_REC_TRACKVIEW, uint32_t(i->target->id));
        if (i->code == TW_CB_LOAD) {
            self->log.push_back("track load " + std::to_string(readOwn(i->file)));
            return 1;
        }
        self->log.push_back(i->code == TW_CB_CREATED ? "track created" : "track deleted");
        return 1;
    }
    static int32_t onClip(t_XoClipUcbInfo* i)
    {
        switch (i->code) {
            case TW_CB_CREATED:
                i->target->viewData = i->target; // the observer's own data
                self->log.push_back(i->source ? "clip copied" : "clip created");
                return 1;
            case TW_CB_DELETED:
                self->log.push_back("clip deleted");
                return 1;
            case TW_CLIP_CB_CHANGED:
                self->log.push_back("clip changed " + std::to_string(i->value));
                return 1;
            case TW_CLIP_CB_SAVE:
                // Here the clip being saved comes from source, whereas on creation a set source
                // marks a copy.
                return ownRecord(i->file, TW_REC_CLIPVIEW, i->source->id);
            case TW_CLIP_CB_LOAD:
                self->log.push_back("clip load " + std::to_string(readOwn(i->file)));
                return 1;
        }
        return 1;
    }
    static void onVideo(VmTrack*, double from, double to)
    {
        char b[80];
        // %g keeps six significant digits, so 2.50 is logged as "2.5" and 1234567 as
        // "1.23457e+06"; expected strings must match that form.
        std::snprintf(b, sizeof b, "video %g %g", from, to);
        self->log.push_back(b);
    }
    static void onAudio(VmTrack*, double from, double to)
    {
        char b[80];
        std::snprintf(b, sizeof b, "audio %g %g", from, to);
        self->log.push_back(b);
    }
    // The lines that match a prefix.
    std::vector<std::string> only(const std::string& prefix) const
    {
        std::vector<std::string> r;
        // Searching backwards from position 0 can match only at the start of the line; an empty
        // prefix returns the whole log.
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) r.push_back(l);
        return r;
    }
};
inline Recorder* Recorder::self = nullptr;

// Effects registered for one test; removed with the object.
struct Effects {
    // Owns the effects and their forms, so pointers returned by make are valid only while this
    // object lives.
    std::vector<TwEffect*> all;
    ~Effects()
    {
        for (TwEffect* e : all) {
            delete e->df;
            // Cleared before the effect is deleted, so its destructor sees no form.
            e->df = nullptr;
            delete e;
        }
    }
    // A generator with a curve, a media-free float, a geometry and a shape list field.
    TwEffect* make(const char* name, const char* sign, int type, int inputs, bool trim = false)
    {
        auto* e = new TwEffect(QString::fromLatin1(name), sign, 3, nullptr);
        e->df = new DForm;
        // Inputs are named by letter: a count of 2 gives "inA" and "inB".
        for (int i = 0; i < inputs; ++i) e->df->fieldAdd(DF_INPUT, (std::string("in") + char('A' + i)).c_str(), 1);
        e->df->fieldAdd(DF_KEYFLOAT, "Amount", 1);
        e->df->fieldAdd(DF_GEOMETRY, "Mask", 1);
        e->df->fieldAdd(DF_GEOLIST, "Shapes", 1);
        e->type = type;
        e->hasCode = true;
        e->RenderVideoFunction = reinterpret_cast<void*>(&testInit);
        // Stored as an untyped pointer, so the caller must cast it back to exactly testTrim's
        // signature.
        if (trim) e->Trim = reinterpret_cast<void*>(&testTrim);
        e->addList(nullptr);
        all.push_back(e);
        return e;
    }
};

// The built-in nested-timeline effect, made as the registry's declaration makes it.
inline void superclip()
{
    // Created once and kept outside Effects, so it survives from test to test.
    if (!TwEffect::superclip) {
        TwEffect::superclip = new TwEffect(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
        TwEffect::superclip->addList(nullptr);
    }
}

// The built-in shape types, declared once for the test program.
inline void shapeTypes()
{
    superclip();
    // The static initializer runs on the first call only, and its result is kept, so a failed
    // setup fails each later caller too.
    static bool done = [] { return TwGeoTypesInit() == 1; }();
    // A failed ASSERT_TRUE returns from this function only; the calling test carries on unless it
    // checks for the failure.
    ASSERT_TRUE(done);
}

} // namespace vmtest
