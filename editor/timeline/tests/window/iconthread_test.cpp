// The clip icon thread: slot times, waveform chunks and their order after a cancel, the pause
// and exit flags, and, on a DV file made by ffmpeg, thumbnails judged against ffmpeg's frames
// and the waveform judged by numpy on ffmpeg's decode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "ffjudge.h"
#include "sbiconprovider.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "xodnd.h"
#include "twtimelinetracks.h"
#include "twtimelinepart.h"
#include "twmedia.h"
#include "iformat.h"
#include "twtimelinewindow.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xopic.h"
#include "xosound.h"
#include "velmira/xohost.h"

using namespace tltest;

namespace {

// Scans once and returns the job with its graph freed (the scan alone is judged).
SbIconProvider::Job scanOnce(SbIconProvider& p)
{
    SbIconProvider::Job j = p.scan();
    delete j.graph;
    j.graph = nullptr;
    return j;
}

std::vector<double> pictureTimes(SbIconProvider& p, int most = 10)
{
    std::vector<double> out;
    for (int i = 0; i < most; ++i) {
        const SbIconProvider::Job j = scanOnce(p);
        if (j.kind != SbIconProvider::Job::Picture) break;
        out.push_back(j.time);
    }
    return out;
}

struct Scan : ::testing::Test {
    void SetUp() override { SbIconProviderSetTimelines(true, 25.0); }
    void TearDown() override
    {
        SbIconProvider::viewUpdate = nullptr;
        // The view updates a test left queued name its clips: the next test never sees them.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        Vmprj = nullptr;
        SbIconProviderSetTimelines(false, 25.0);
    }
    TwClip* clip(const std::string& text, const std::string& title, int mode)
    {
        EXPECT_EQ(build(w, text), "");
        Vmprj = w.project;
        TwClip* c = find(w.timeline, title);
        XoAccessLocker lock;
        TwClipEx(c).iconModeSet(mode & 0x7F);
        TwClipDDOf(c)->iconMode = mode;
        return c;
    }
    World w;
};

} // namespace

TEST_F(Scan, PictureSlotTimes)
{
    struct Case {
        const char* text;
        int mode;
        std::vector<double> times;
    } cases[] = {
        {"V1: A[1,3)\n", 1, {2.0}},             // one slot: the middle, not on a frame
        {"V1: A[1,3)\n", 2, {1.0, 2.96}},       // the last whole frame before the end
        {"V1: A[1,3)\n", 3, {1.0, 1.96, 2.96}}, // whole frames spread evenly
        {"V1: A[1.01,3)\n", 2, {1.04, 2.96}},   // a start between frames: the next whole frame
    };
    for (const Case& c : cases) {
        clip(c.text, "A", c.mode);
        SbIconProvider p;
        const std::vector<double> t = pictureTimes(p);
        ASSERT_EQ(t.size(), c.times.size()) << c.mode;
        for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], c.times[i], 1e-9) << c.mode << " " << i;
    }
    // A span shorter than 1e-5 s: every picture at the whole frame of the middle.
    clip("V1: A[1,1.02)\n", "A", 2);
    SbIconProvider p;
    const std::vector<double> t = pictureTimes(p);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 1.0, 1e-9);
    EXPECT_NEAR(t[1], 1.0, 1e-9);
}

// A clip has pictures when its effect declares any one of the three video callbacks (or shows
// a timeline); an effect with none of them gives it none.
TEST_F(Scan, PicturesForAnyOneOfTheThreeVideoCallbacks)
{
    void* const fn = w.clipEffect->RenderVideoFunction;
    struct Case {
        void *plain, *rt, *ump;
        size_t pictures;
    } cases[] = {{fn, nullptr, nullptr, 2},
                 {nullptr, fn, nullptr, 2},
                 {nullptr, nullptr, fn, 2},
                 {nullptr, nullptr, nullptr, 0}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        clip("V1: A[1,3)\n", "A", 2);
        w.clipEffect->RenderVideoFunction = c.plain;
        w.clipEffect->RenderVideoFunctionRT = c.rt;
        w.clipEffect->MakeVideoUMP = c.ump;
        SbIconProvider p;
        EXPECT_EQ(pictureTimes(p).size(), c.pictures) << i;
    }
    w.clipEffect->RenderVideoFunction = fn;
    w.clipEffect->RenderVideoFunctionRT = nullptr;
    w.clipEffect->MakeVideoUMP = nullptr;
}

// A clip that shows a timeline has pictures though its effect declares no video callback.
TEST_F(Scan, PicturesForANestedTimelineWithoutVideoCallbacks)
{
    TwClip* a = clip("V1: A[1,3)\n", "A", 2);
    TwEffect super(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
    TwEffect* own = a->effect;
    {
        XoAccessLocker lock;
        VmTimeline* inner = w.project->addTimeline(nullptr);
        inner->addTrack(nullptr)->kind = 1;
        a->effect = &super;
        a->nested = inner;
    }
    SbIconProvider p;
    const std::vector<double> t = pictureTimes(p);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 1.0, 1e-9);
    EXPECT_NEAR(t[1], 2.96, 1e-9);
    XoAccessLocker lock;
    a->effect = own;
    a->nested = nullptr;
}

// The picture times are whole frames of the timelines window's rate.
TEST_F(Scan, PictureSlotTimesFollowTheTimelinesWindowsRate)
{
    SbIconProviderSetTimelines(true, 10.0);
    clip("V1: A[1,3)\n", "A", 2);
    SbIconProvider p;
    const std::vector<double> t = pictureTimes(p);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0], 1.0, 1e-9);
    EXPECT_NEAR(t[1], 2.9, 1e-9); // the last whole frame before the end at 10 frames a second
}

// The pictures come clip after clip along the track, each clip from its first slot.
TEST_F(Scan, PicturesClipAfterClipEachFromItsFirstSlot)
{
    clip("V1: A[1,3) B[5,7)\n", "A", 2);
    {
        XoAccessLocker lock;
        TwClip* b = find(w.timeline, "B");
        TwClipEx(b).iconModeSet(2);
        TwClipDDOf(b)->iconMode = 2;
    }
    SbIconProvider p;
    const std::vector<double> t = pictureTimes(p, 4);
    const std::vector<double> want = {1.0, 2.96, 5.0, 6.96};
    ASSERT_EQ(t.size(), want.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], want[i], 1e-9) << i;
}

TEST_F(Scan, PicturesOfEveryTimelineAndOnlyMissingOnes)
{
    TwClip* a = clip("V1: A[0,4)\n", "A", 2);
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->icons->entries[0].picture = XoPicCreate(4, 4, 32); // slot 0 is there
    }
    SbIconProvider p;
    const std::vector<double> t = pictureTimes(p);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0], 3.96, 1e-9);
}

namespace {
std::vector<std::pair<double, double>> chunks(SbIconProvider& p, int most = 10)
{
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < most; ++i) {
        const SbIconProvider::Job j = scanOnce(p);
        if (j.kind != SbIconProvider::Job::Waveform) break;
        out.push_back({j.from, j.to});
    }
    return out;
}
using Chunks = std::vector<std::pair<double, double>>;
} // namespace

// A remembered position that no longer holds: a clip that is not on the remembered track sends
// the scan to that track's first clip, and a timeline without tracks keeps no clip.
TEST_F(Scan, AStalePositionRestartsAtTheTracksFirstClip)
{
    TwClip* a = clip("V2: A[1,3)\nV1: B[5,7)\n", "A", 2);
    TwClip* b = find(w.timeline, "B");
    {
        XoAccessLocker lock;
        TwClipEx(b).iconModeSet(2);
        TwClipDDOf(b)->iconMode = 2;
    }
    {
        SbIconProvider p;
        p.posTimeline = w.timeline;
        p.posTrack = track(w.timeline, "V2");
        p.posClip = b;
        p.posIcon = 1;
        const SbIconProvider::Job j = scanOnce(p);
        EXPECT_EQ(j.kind, SbIconProvider::Job::Picture);
        EXPECT_EQ(j.clip, a);
        EXPECT_NEAR(j.time, 1.0, 1e-9);
        EXPECT_EQ(p.posClip, a);
        EXPECT_EQ(p.posIcon, 1);
    }
    {
        SbIconProvider p;
        p.posTimeline = w.timeline;
        p.posTrack = track(w.timeline, "V1");
        p.posClip = b;
        p.posIcon = 1; // the same track: the scan goes on from B's second slot
        const SbIconProvider::Job j = scanOnce(p);
        EXPECT_EQ(j.clip, b);
        EXPECT_NEAR(j.time, 6.96, 1e-9);
    }
    VmTimeline* bare;
    {
        XoAccessLocker lock;
        bare = w.project->addTimeline(nullptr);
    }
    ASSERT_EQ(bare->next, nullptr);
    SbIconProvider p;
    p.posTimeline = bare;
    p.posTrack = nullptr;
    p.posClip = a;
    p.posIcon = 1;
    const SbIconProvider::Job j = scanOnce(p);
    EXPECT_EQ(j.kind, SbIconProvider::Job::None);
    EXPECT_EQ(p.posClip, nullptr);
}

// A remembered track that the remembered timeline does not hold (another timeline's) is left for
// the timeline's top track, even with the remembered clip still on it.
TEST_F(Scan, ATrackOfAnotherTimelineGivesWayToTheTopTrack)
{
    TwClip* x = clip("V1: X[5,7)\n", "X", 2);
    VmTimeline* other = w.timeline;
    w.timeline = nullptr; // the next build adds a second timeline and keeps this one
    TwClip* a = clip("V2: A[1,3)\nV1: B[4,6)\n", "A", 2);
    ASSERT_EQ(other->next, w.timeline);
    SbIconProvider p;
    p.posTimeline = w.timeline;
    p.posTrack = track(other, "V1");
    p.posClip = x;
    p.posIcon = 1;
    const SbIconProvider::Job j = scanOnce(p);
    EXPECT_EQ(j.kind, SbIconProvider::Job::Picture);
    EXPECT_EQ(j.clip, a);
    EXPECT_EQ(j.track, track(w.timeline, "V2"));
    EXPECT_NEAR(j.time, 1.0, 1e-9);
}

TEST_F(Scan, WaveformChunks)
{
    {
        TwClip* a = clip("A1: a[0,6)\n", "a", 0x80);
        SbIconProvider p;
        EXPECT_EQ(chunks(p), (Chunks{{0, 6}}));
        XoAccessLocker lock;
        const TwWaveform* wf = TwClipDDOf(a)->waveform;
        ASSERT_NE(wf, nullptr);
        EXPECT_EQ(wf->samples, 6000u);
        EXPECT_EQ(wf->channels, 1); // no media: one channel
        EXPECT_EQ(wf->buffer, std::vector<uint8_t>(6000, 0x7F));
    }
    {
        clip("A1: a[2,7)\n", "a", 0x80);
        SbIconProvider p;
        EXPECT_EQ(chunks(p), (Chunks{{2, 7}}));
    }
    {
        clip("A1: a[0,10)\n", "a", 0x80);
        SbIconProvider p;
        EXPECT_EQ(chunks(p), (Chunks{{0, 4}, {4, 8}, {8, 10}}));
    }
    {
        clip("A1: a[0,10)\n", "a", 0); // waveform not asked for
        SbIconProvider p;
        EXPECT_TRUE(chunks(p).empty());
    }
}

// A built range that starts within 1e-5 s of the clip's start counts as starting there: nothing
// is left to render. One starting later leaves its front to render.
TEST_F(Scan, AWaveformBuiltFromWithinTheToleranceOfTheStartIsComplete)
{
    TwClip* a = clip("A1: a[0,6)\n", "a", 0x80);
    SbIconProvider p;
    EXPECT_EQ(chunks(p), (Chunks{{0, 6}}));
    EXPECT_TRUE(chunks(p).empty());
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->waveDoneFrom = 1e-5;
    }
    EXPECT_TRUE(chunks(p).empty());
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->waveDoneFrom = 2e-5;
    }
    EXPECT_FALSE(chunks(p).empty());
}

// A front left unrendered that is shorter than a chunk is rendered from the clip's start, not
// from a chunk's length before the built range.
TEST_F(Scan, AShortUnrenderedFrontStartsAtTheClipsStart)
{
    TwClip* a = clip("A1: a[3,13)\n", "a", 0x80);
    SbIconProvider p;
    EXPECT_EQ(chunks(p), (Chunks{{3, 7}, {7, 11}, {11, 13}}));
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->waveDoneFrom = 2;
    }
    EXPECT_EQ(chunks(p), (Chunks{{3, 5}}));
}

TEST_F(Scan, CancelledFrontChunkComesLast)
{
    // The front chunk comes last, four seconds from the clip's start, wherever the clip starts.
    struct Case {
        const char* text;
        Chunks first, rest;
    } cases[] = {
        {"A1: a[0,10)\n", {{0, 4}}, {{4, 8}, {8, 10}, {0, 4}}},
        {"A1: a[3,13)\n", {{3, 7}}, {{7, 11}, {11, 13}, {3, 7}}},
    };
    for (const Case& c : cases) {
        TwClip* a = clip(c.text, "a", 0x80);
        SbIconProvider p;
        EXPECT_EQ(chunks(p, 1), c.first) << c.text;
        {
            // The clip changes while the front chunk renders: the timeline cancels it.
            XoAccessLocker lock;
            a->beenChanged(TW_CLIP_MOVED, -1, 0);
            EXPECT_EQ(TwClipDDOf(a)->waveOutdated, 1);
        }
        EXPECT_EQ(chunks(p), c.rest) << c.text;
    }
}

// A chunk whose clip changed while it rendered is dropped: the record keeps its fill and the
// view is not asked to repaint; the next chunk, left alone, is stored.
namespace {
// A sound of the level 0.5 over the asked range (the fixture's own audio render makes none).
t_XoSound* halfLevel(t_XoHostInfo* h)
{
    t_XoSound* s = XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    for (uint32_t i = 0; i < s->samples * s->channels; ++i) s->data[i] = 0.5f;
    return s;
}
} // namespace

TEST_F(Scan, ACancelledChunkIsDroppedAndTheNextStored)
{
    w.audioEffect->RenderAudioFunction = reinterpret_cast<void*>(&halfLevel);
    TwClip* a = clip("A1: a[0,10)\n", "a", 0x80);
    int updates = 0;
    SbIconProvider::viewUpdate = [&](TwClip* c, bool) {
        EXPECT_EQ(c, a);
        ++updates;
    };
    SbIconProvider p;
    SbIconProvider::Job j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    EXPECT_NEAR(j.to, 4.0, 1e-9);
    {
        XoAccessLocker lock;
        a->beenChanged(TW_CLIP_MOVED, -1, 0);
        // The front piece leaves the built range, and no piece is pending any more.
        const TwClipDD* d = TwClipDDOf(a);
        EXPECT_EQ(d->waveDoneFrom, 4.0);
        EXPECT_EQ(d->waveDoneTo, 4.0);
        EXPECT_EQ(d->wavePieceFrom, 0.0);
        EXPECT_EQ(d->wavePieceTo, 0.0);
    }
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 0);
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwClipDDOf(a)->waveform->buffer, std::vector<uint8_t>(10000, 0x7F));
    }
    j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    EXPECT_NEAR(j.from, 4.0, 1e-9);
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    XoAccessLocker lock;
    const TwClipDD* d = TwClipDDOf(a);
    EXPECT_EQ(d->wavePieceTo, 0.0); // the pending chunk is done
    const std::vector<uint8_t>& b = d->waveform->buffer;
    EXPECT_EQ(std::count(b.begin(), b.begin() + 4000, 0x7F), 4000); // the dropped chunk
    EXPECT_EQ(std::count(b.begin() + 4000, b.begin() + 8000, 0x7F), 0); // the stored one
    EXPECT_EQ(std::count(b.begin() + 8000, b.end(), 0x7F), 2000);
}

// A clip's last chunk may be a single millisecond, one byte of one channel: it is rendered and
// stored like any other, so no sample of the record keeps its fill.
TEST_F(Scan, AOneMillisecondLastChunkIsRenderedToo)
{
    w.audioEffect->RenderAudioFunction = reinterpret_cast<void*>(&halfLevel);
    TwClip* a = clip("A1: a[0,8.001)\n", "a", 0x80);
    SbIconProvider p;
    const Chunks want{{0, 4}, {4, 8}, {8, 8.001}};
    for (const auto& [from, to] : want) {
        SbIconProvider::Job j = p.scan();
        ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform) << from;
        EXPECT_NEAR(j.from, from, 1e-9);
        EXPECT_NEAR(j.to, to, 1e-9);
        p.work(j);
        QCoreApplication::processEvents();
    }
    XoAccessLocker lock;
    const std::vector<uint8_t>& b = TwClipDDOf(a)->waveform->buffer;
    ASSERT_EQ(b.size(), 8001u);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0x7F), 0);
    EXPECT_NE(b.back(), 0x7F); // the one-millisecond chunk
}

// The waveform is the clip's own sound: its filters are left out of the graph that renders it.
namespace {
t_XoSound* silence(t_XoHostInfo* h)
{
    t_XoSound* s = XoSoundCreate(h->rangeStart, h->rangeEnd, h->audioRate, h->audioChannels);
    for (uint32_t i = 0; i < s->samples * s->channels; ++i) s->data[i] = 0.0f;
    return s;
}
} // namespace

TEST_F(Scan, TheWaveformLeavesTheClipsFiltersOut)
{
    w.audioEffect->RenderAudioFunction = reinterpret_cast<void*>(&halfLevel);
    TwClip* a = clip("A1: a[0,2)\n", "a", 0x80);
    // A filter that silences whatever it is given.
    TwEffect mute(QStringLiteral("Audio/Mute"), "Audio/Mute", 1, nullptr);
    DForm form;
    form.fieldAdd(DF_INPUT, "inA", 1);
    mute.df = &form;
    mute.type = 2;
    mute.hasCode = true;
    mute.RenderAudioFunction = reinterpret_cast<void*>(&silence);
    auto* f = new TwClip(&mute);
    {
        XoAccessLocker lock;
        a->filterAdd(f, nullptr);
    }
    // The filter goes before its effect, whichever way the test ends.
    struct Unfilter {
        TwClip* f;
        ~Unfilter()
        {
            XoAccessLocker lock;
            delete f;
        }
    } unfilter{f};
    SbIconProvider p;
    SbIconProvider::Job j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    p.work(j);
    QCoreApplication::processEvents(); // the repaint it asks for, here and not in a later test
    XoAccessLocker lock;
    const std::vector<uint8_t>& b = TwClipDDOf(a)->waveform->buffer;
    ASSERT_EQ(b.size(), 2000u);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0x7F), 0); // the half level, not the filter's silence
}

// A clip that shows a nested timeline carries sound when that timeline has an audio track, but
// its effect renders none: it gets no waveform, only pictures.
// A chunk is stored only into a record that still has the channel count it was rendered with
// and reaches the chunk's offset; either way the piece is done and the view repaints.
TEST_F(Scan, AChunkIsStoredOnlyWithItsChannelCountAndWithinTheRecord)
{
    w.audioEffect->RenderAudioFunction = reinterpret_cast<void*>(&halfLevel);
    TwClip* a = clip("A1: a[0,10)\n", "a", 0x80);
    int updates = 0;
    SbIconProvider::viewUpdate = [&](TwClip*, bool) { ++updates; };
    SbIconProvider p;
    SbIconProvider::Job j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    ASSERT_EQ(j.channels, 1);
    {
        XoAccessLocker lock;
        TwWaveform* wf = TwClipDDOf(a)->waveform;
        wf->channels = 2; // the media changed: the record was made again for two channels
        wf->buffer.assign(20000, 0x7F);
    }
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    {
        XoAccessLocker lock;
        const TwClipDD* d = TwClipDDOf(a);
        EXPECT_EQ(d->waveform->buffer, std::vector<uint8_t>(20000, 0x7F));
        EXPECT_EQ(d->wavePieceTo, 0.0);
        d->waveform->channels = 1;
        d->waveform->buffer.assign(10000, 0x7F);
    }
    j = p.scan(); // 4 .. 8
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    EXPECT_NEAR(j.from, 4.0, 1e-9);
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->waveform->buffer.assign(3000, 0x7F); // ends before the chunk's offset
    }
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 2);
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwClipDDOf(a)->waveform->buffer, std::vector<uint8_t>(3000, 0x7F));
        TwClipDDOf(a)->waveform->buffer.assign(10000, 0x7F);
    }
    j = p.scan(); // 8 .. 10, into a record as long as the clip
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    EXPECT_NEAR(j.from, 8.0, 1e-9);
    p.work(j);
    XoAccessLocker lock;
    const std::vector<uint8_t>& b = TwClipDDOf(a)->waveform->buffer;
    EXPECT_EQ(std::count(b.begin(), b.begin() + 8000, 0x7F), 8000);
    EXPECT_EQ(std::count(b.begin() + 8000, b.end(), 0x7F), 0);
}

namespace {

// A picture render that, while holdWaits is set, waits inside the plug-in until its job is
// broken (or 20 s pass).
std::atomic<int> holdWaits{0};
std::atomic<int> holdEntered{0};
std::atomic<int> holdSawBreak{0};

t_XoPic* holdUntilBroken(t_XoHostInfo* hi)
{
    holdEntered = 1;
    if (!holdWaits) return blackVideo(hi);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        if (hi->functions->myRenderBreak(hi) != 0) {
            holdSawBreak = 1;
            break;
        }
        QThread::usleep(200);
    }
    return blackVideo(hi);
}

} // namespace

// BreakAndExit breaks the picture render in progress and lets the thread free its graph itself;
// the picture rendered is dropped. An exit asked before the job's graph is handed over breaks
// that graph too, and the thread still frees it and stores nothing.
TEST_F(Scan, AnExitBreaksThePictureRenderAndTheThreadFreesItsGraph)
{
    w.clipEffect->RenderVideoFunction = reinterpret_cast<void*>(&holdUntilBroken);
    TwClip* a = clip("V1: A[1,3)\n", "A", 1);
    int updates = 0;
    SbIconProvider::viewUpdate = [&](TwClip*, bool) { ++updates; };
    auto hold = [](int waits) {
        holdWaits = waits;
        holdEntered = 0;
        holdSawBreak = 0;
    };
    // The thread stored no picture and asked for no repaint.
    auto nothingStored = [&] {
        QCoreApplication::processEvents();
        EXPECT_EQ(updates, 0);
        XoAccessLocker lock;
        EXPECT_EQ(TwClipDDOf(a)->icons->entries[0].picture, nullptr);
    };
    {
        hold(1);
        SbIconProvider p;
        SbIconProvider::Job j = p.scan();
        ASSERT_EQ(j.kind, SbIconProvider::Job::Picture);
        ASSERT_NE(j.graph, nullptr);
        std::thread worker([&] { p.work(j); });
        QElapsedTimer clock;
        clock.start();
        while (!holdEntered && clock.elapsed() < 20000) QThread::usleep(200);
        const bool entered = holdEntered != 0;
        p.BreakAndExit();
        worker.join();
        ASSERT_TRUE(entered) << "the render never reached the plug-in";
        EXPECT_EQ(holdSawBreak.load(), 1) << "the render in progress was not broken";
        nothingStored();
    }
    {
        hold(0);
        SbIconProvider p;
        SbIconProvider::Job j = p.scan();
        ASSERT_EQ(j.kind, SbIconProvider::Job::Picture);
        p.BreakAndExit();
        p.work(j); // the job opened after the break renders to its end, and is dropped
        EXPECT_EQ(holdEntered.load(), 1);
        EXPECT_EQ(holdSawBreak.load(), 0);
        nothingStored();
    }
    w.clipEffect->RenderVideoFunction = reinterpret_cast<void*>(&blackVideo);
}

TEST_F(Scan, NoWaveformForANestedTimeline)
{
    TwClip* a = clip("A1: a[0,6)\n", "a", 0x80);
    TwEffect super(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
    TwEffect* own = a->effect;
    {
        XoAccessLocker lock;
        VmTimeline* inner = w.project->addTimeline(nullptr);
        inner->addTrack(nullptr)->kind = 2;
        a->effect = &super;
        a->nested = inner;
        EXPECT_TRUE(a->containsAudio());
    }
    SbIconProvider p;
    for (int i = 0; i < 10; ++i) {
        const SbIconProvider::Job j = scanOnce(p);
        EXPECT_NE(j.kind, SbIconProvider::Job::Waveform) << i;
        if (j.kind == SbIconProvider::Job::None) break;
    }
    XoAccessLocker lock;
    EXPECT_EQ(TwClipDDOf(a)->waveform, nullptr);
    a->effect = own;
    a->nested = nullptr;
}

TEST(IconThread, StopAndWakeDoNotNest)
{
    SbIconProviderWake();
    SbIconProviderStop();
    SbIconProviderStop();
    EXPECT_TRUE(SbIconProviderStopped());
    SbIconProviderWake();
    EXPECT_FALSE(SbIconProviderStopped());
}

TEST(IconThread, EndsPromptlyWithoutAProjectAndWhileStopped)
{
    for (bool stopped : {false, true}) {
        Vmprj = nullptr;
        SbIconProvider p;
        p.start(); // not at idle priority, which a busy machine can hold back for seconds
        if (stopped) SbIconProviderStop();
        QThread::msleep(50);
        QElapsedTimer clock;
        clock.start();
        p.BreakAndExit();
        ASSERT_TRUE(p.wait(5000));
        EXPECT_LT(clock.elapsed(), 1000) << stopped; // the timed waits are cut short
        SbIconProviderWake();
    }
}

namespace {

struct Media : ::testing::Test {
    static void SetUpTestSuite()
    {
        loadPlugins();
    }
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
    }
    void TearDown() override
    {
        SbIconProvider::viewUpdate = nullptr;
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        delete dlg;
        Vmprj = nullptr;
        MAINcfg = saved;
        InifFree(cfg);
    }
    bool makeFile()
    {
        path = vmtest::tempPath("icons.avi");
        std::string error;
        const bool made = makeDvFile(path, 3, 1.5, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }
    World w;
    TwStoryDlg* dlg = nullptr;
    std::string path;
    void* saved = nullptr;
    void* cfg = nullptr;
};

// PSNR of the thread's picture (B, G, R, A, bottom row first) against ffmpeg's frame (B, G, R,
// A, top row first), over the colour bytes.
double picturePsnr(const t_XoPic* pic, const std::vector<uint8_t>& ff)
{
    std::vector<uint8_t> a, b;
    for (int y = 0; y < XoIconH; ++y)
        for (int x = 0; x < XoIconW; ++x) {
            const _color_t& p = pic->pix32[size_t(XoIconH - 1 - y) * XoIconW + x];
            const uint8_t* q = &ff[(size_t(y) * XoIconW + x) * 4];
            a.insert(a.end(), {p.b, p.g, p.r});
            b.insert(b.end(), {q[0], q[1], q[2]});
        }
    return vmtest::psnr8(a.data(), b.data(), a.size());
}

} // namespace

TEST_F(Media, ThumbnailsMatchFfmpegAndTheWaveformMatchesTheDecodedSound)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeFile());
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    TwClip* video = clipOfFile(path, false);
    TwClip* sound = clipOfFile(path, true);
    ASSERT_TRUE(video && sound) << "no plug-in takes the DV file";
    {
        XoAccessLocker lock;
        ASSERT_TRUE(track(w.timeline, "V1")->clipPlace(video, 0, 3));
        ASSERT_TRUE(track(w.timeline, "A1")->clipPlace(sound, 0, 3));
        TwClipEx(video).iconModeSet(2);
        TwClipDDOf(sound)->iconMode = 0x80;
    }
    Vmprj = w.project;
    dlg = new TwStoryDlg;
    dlg->replace(w.project);
    std::vector<TwClip*> updated;
    SbIconProvider::viewUpdate = [&](TwClip* c, bool) { updated.push_back(c); };

    SbIconProvider p;
    p.start(QThread::IdlePriority);
    auto done = [&] {
        XoAccessLocker lock;
        const TwClipDD* v = TwClipDDOf(video);
        const TwClipDD* s = TwClipDDOf(sound);
        return v->icons->entries.size() == 2 && v->icons->entries[0].picture && v->icons->entries[1].picture &&
               s->waveform && s->waveDoneTo >= 3 - 1e-5 && s->wavePieceTo == 0;
    };
    // The thread runs at idle priority: on a busy machine it can wait minutes for a core.
    QElapsedTimer clock;
    clock.start();
    // The view's update is queued after the store and dropped once the thread is told to exit,
    // so wait for it too.
    auto videoUpdated = [&] { return std::find(updated.begin(), updated.end(), video) != updated.end(); };
    while (!(done() && videoUpdated()) && clock.elapsed() < 300000) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    p.BreakAndExit();
    ASSERT_TRUE(p.wait(10000));
    ASSERT_TRUE(done()) << "the thread did not finish in five minutes";
    EXPECT_TRUE(videoUpdated());

    // Thumbnails at 0 s and 2.96 s (the last whole frame before 3 s).
    const double times[2] = {0.0, 2.96};
    for (int i = 0; i < 2; ++i) {
        char at[32];
        std::snprintf(at, sizeof at, "%.2f", times[i]);
        const auto frame =
            vmtest::decodeVideo(path, "bgra", {"-ss", at}, {"-frames:v", "1", "-s", "100x75"});
        ASSERT_TRUE(frame && frame->size() == size_t(XoIconW) * XoIconH * 4);
        const t_XoPic* pic = TwClipDDOf(video)->icons->entries[size_t(i)].picture;
        ASSERT_TRUE(pic && pic->width == XoIconW && pic->height == XoIconH);
        const double db = picturePsnr(pic, *frame);
        EXPECT_GT(db, 26.0) << "slot " << i; // about 29 dB: two DV decoders, two scalers
        // The neighbouring frame is further off: the slot's time is the frame's.
        std::snprintf(at, sizeof at, "%.2f", times[i] + (i == 0 ? 0.4 : -0.4));
        const auto other =
            vmtest::decodeVideo(path, "bgra", {"-ss", at}, {"-frames:v", "1", "-s", "100x75"});
        ASSERT_TRUE(other);
        EXPECT_GT(db, picturePsnr(pic, *other) + 1.0) << "slot " << i;
    }

    // The waveform: 3000 ms of two channels, judged per 20 ms window (one period of the tone).
    const TwWaveform* wf = TwClipDDOf(sound)->waveform;
    ASSERT_EQ(wf->channels, 2);
    ASSERT_EQ(wf->samples, 3000u);
    const std::string bytes = vmtest::tempPath("wave.bin");
    ASSERT_TRUE(vmtest::writeFile(bytes, wf->buffer.data(), wf->buffer.size()));
    const vmtest::CommandResult r =
        vmtest::run({"/usr/bin/python3", VM_SOURCE_DIR "/waveform_judge.py", bytes, path, "2", "20"}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    int maxdiff = -1, windows = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "maxdiff %d windows %d", &maxdiff, &windows), 2) << r.output;
    EXPECT_EQ(windows, 150);
    EXPECT_LE(maxdiff, 3) << r.output;
    // Silence is the byte 127 exactly after the tone.
    for (size_t i = 1600 * 2; i < wf->buffer.size(); ++i) ASSERT_NEAR(int(wf->buffer[i]), 127, 1) << i;
}

// The thread works only while the timelines window exists: the window says so when it is made
// and when it goes, and a job found without it stores nothing (the thread ends).
TEST_F(Media, TheThreadWorksOnlyWhileTheTimelinesWindowExists)
{
    SbIconProviderSetTimelines(false, 25.0);
    w.audioEffect->RenderAudioFunction = reinterpret_cast<void*>(&halfLevel);
    ASSERT_EQ(build(w, "A1: a[0,10)\n"), "");
    TwClip* a = find(w.timeline, "a");
    {
        XoAccessLocker lock;
        TwClipDDOf(a)->iconMode = 0x80;
    }
    Vmprj = w.project;
    dlg = new TwStoryDlg;
    int updates = 0;
    SbIconProvider::viewUpdate = [&](TwClip*, bool) { ++updates; };
    SbIconProvider p;
    SbIconProvider::Job j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    delete dlg;
    dlg = nullptr;
    j = p.scan();
    ASSERT_EQ(j.kind, SbIconProvider::Job::Waveform);
    EXPECT_NEAR(j.from, 4.0, 1e-9);
    p.work(j);
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1);
    XoAccessLocker lock;
    const std::vector<uint8_t>& b = TwClipDDOf(a)->waveform->buffer;
    EXPECT_EQ(std::count(b.begin(), b.begin() + 4000, 0x7F), 0);    // stored with the window
    EXPECT_EQ(std::count(b.begin() + 4000, b.end(), 0x7F), 6000); // not without it
}

// The picture and the sound of a DV file, placed on V1 and A1 as a drag of its bin item places
// them, copied and pasted into another timeline: each comes back once, on its own kind of track,
// linked, under the file's name (both clips share one effect that renders picture and sound,
// which a paste once placed twice each).
TEST_F(Media, APictureAndItsSoundPasteOnceEachLinkedUnderTheirName)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_TRUE(makeFile());
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    VmTimeline* target = nullptr;
    {
        XoAccessLocker lock;
        target = w.project->addTimeline(nullptr);
        for (int kind : {1, 2}) target->addTrack(nullptr)->kind = kind;
    }
    Vmprj = w.project;
    dlg = new TwStoryDlg;
    dlg->replace(w.project);
    TwTimelineWindow* from = dlg->tlwFind(w.timeline);
    TwTimelineWindow* to = dlg->tlwFind(target);
    ASSERT_TRUE(from && to);
    t_TwMedia* media = TwMediaCreate(0);
    TwMediaGetSet(media, 0, 1, "fullfname", path.data(), nullptr, nullptr);
    ASSERT_TRUE(TwPlugIFormat::findByMedia(nullptr, media, false));
    media->t0 = media->start;
    media->t2 = media->end;
    QString name = QStringLiteral("icons.avi");
    XoDNDData drag(media, &name);
    // The plug-in's media effect makes the clips, as in the editor (the fixture's would be offered too).
    w.clipEffect->visible = w.audioEffect->visible = false;
    TwClip* video = from->pane()->tracks()->PlaceClipFromTime(&drag, 0, 3, track(w.timeline, "V1"));
    w.clipEffect->visible = w.audioEffect->visible = true;
    TwMediaDelete(media);
    ASSERT_TRUE(video && TwClipEx(video).linkedClip());
    from->SelectAllClips(1);
    from->CopySelectedClips();
    to->setCurrentTime(1.0);
    to->Paste();
    XoAccessLocker lock;
    int clips = 0;
    for (VmTrack* t = target->bottom; t; t = t->above)
        for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
            ++clips;
            EXPECT_NEAR(c->start, 1.0, 1e-9);
            EXPECT_NEAR(c->end, 4.0, 1e-9);
            ASSERT_TRUE(TwClipDDOf(c) && TwClipDDOf(c)->title);
            EXPECT_EQ(*TwClipDDOf(c)->title, name);
            TwClip* other = TwClipEx(c).linkedClip();
            ASSERT_TRUE(other);
            EXPECT_NE(other->track()->kind == 2, t->kind == 2) << "linked to a clip of its own kind";
        }
    EXPECT_EQ(clips, 2);
}
