/*
 * Fills in missing clip pictures and audio waveforms on a background thread. run() repeats scan()
 * and work(): scan() holds the model lock while it moves a cursor through timelines, tracks and
 * clips, finds the next missing piece and has its render graph built; work() renders without that
 * lock. The result is stored under the lock again, after a check that the clip is still in place,
 * and a queued call then refreshes the view on the application's thread. The stop and exit flags
 * are shared by the whole process, while graph_ has its own mutex so that another thread can break
 * a render.
 */
#include "sbiconprovider.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>

#include "effect.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmedia.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "umpbuild.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xopic.h"

std::function<void(TwClip*, bool)> SbIconProvider::viewUpdate;

namespace {

// Added before truncating to whole frames, so that a product of 6.9999999 still counts as frame 7;
// also the tolerance when times are compared.
constexpr double EPS = 1e-5;
constexpr unsigned long kBreatherUs = 250; // after every job

std::atomic<int> mystop{0};
std::atomic<int> myexit{0};
std::atomic<bool> windowExists{false};
std::atomic<double> windowRate{25.0};

// The thread's timed waits; Wake and exit requests cut them short.
std::mutex sleepMutex;
std::condition_variable sleepCond;

void nudge()
{
    // Taking the mutex after the flag was set closes the gap between a waiter's test of its
    // condition and its going to sleep; without it the notification could be lost there.
    std::lock_guard<std::mutex> l(sleepMutex);
    sleepCond.notify_all();
}

bool rendersVideo(const TwClip* c)
{
    const TwEffect* e = c->effect;
    return (e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP)) || c->nested;
}

bool rendersAudio(const TwClip* c)
{
    const TwEffect* e = c->effect;
    return e && (e->RenderAudioFunction || e->MakeAudioUMP);
}

// Whole milliseconds, down and up, with a small allowance for rounding errors: 1.2341 s gives 1234
// and 1235, while 1.234 s gives 1234 from both.
int64_t msFloor(double t) { return int64_t(std::trunc(t * 1000 + 0.0001)); }
int64_t msCeil(double t) { return int64_t(std::trunc(t * 1000 + 0.9999)); }

// The clip's media's audio channel count; 1 without media or audio stream (or a count of 0).
int channelsOf(TwClip* c)
{
    t_TwMedia* m = c->paramMediaGet(-1);
    if (!m) return 1;
    const int s = TwMediaStreamGet(m, 2);
    if (s < 0) return 1;
    unsigned n = 0;
    if (!TwMediaGetSet(m, unsigned(s), 0, "channels", nullptr, nullptr, &n) || n == 0) return 1;
    // The record keeps the count in 16 bits, hence the cap.
    return int(std::min<unsigned>(n, 0xFFFF));
}

// Whether project, timeline, track and clip still hold each other (under the model lock).
bool stillThere(const SbIconProvider::Job& j)
{
    return Vmprj && j.timeline && Vmprj->contains(j.timeline) && j.timeline->contains(j.track) &&
           j.track->contains(j.clip);
}

} // namespace

// Takes effect between jobs: run() tests the flag after work() has returned, so a render in
// progress is finished first.
void SbIconProviderStop() { mystop = 1; }

void SbIconProviderWake()
{
    mystop = 0;
    nudge();
}

void SbIconProviderExit()
{
    myexit = 1;
    nudge();
}

bool SbIconProviderStopped() { return mystop != 0; }

void SbIconProviderSetTimelines(bool exists, double rate)
{
    windowExists = exists;
    // examine() divides by this rate, so zero and negative values must not get through.
    windowRate = rate > 0 ? rate : 25.0;
}

SbIconProvider::SbIconProvider()
{
    setObjectName(QStringLiteral("SbIconProvider"));
    myexit = 0; // a new thread runs until it is told to exit
}

SbIconProvider::~SbIconProvider()
{
    // The thread has ended (the main window waits for it); a job's graph is gone with it.
    delete takeGraph();
}

void SbIconProvider::BreakAndExit()
{
    // The flag must be set before the graph is looked at. Either the graph is already published
    // and is broken here, or setGraph() publishes it later and finds the flag set.
    myexit = 1;
    {
        std::lock_guard<std::mutex> l(graphMutex_);
        if (graph_) graph_->renderBreak(0);
    }
    nudge();
}

void SbIconProvider::setGraph(UMP_Project* g)
{
    std::lock_guard<std::mutex> l(graphMutex_);
    graph_ = g;
    // An exit asked for while the graph was being built breaks it at once.
    if (g && myexit) g->renderBreak(0);
}

// Hands ownership to the caller and clears the member under the mutex, so BreakAndExit() finds
// null rather than a graph that is being deleted.
UMP_Project* SbIconProvider::takeGraph()
{
    std::lock_guard<std::mutex> l(graphMutex_);
    UMP_Project* g = graph_;
    graph_ = nullptr;
    return g;
}

void SbIconProvider::pause(int ms)
{
    std::unique_lock<std::mutex> l(sleepMutex);
    sleepCond.wait_for(l, std::chrono::milliseconds(ms), [] { return myexit != 0; });
}

// ------------------------------------------------------------------ the loop

void SbIconProvider::run()
{
    while (!myexit) {
        Job job = scan();
        if (job.kind != Job::None) {
            work(job);
            // The model lock is taken again at once by the next scan, before a GUI thread that
            // waits for it is scheduled: a moment without it lets that thread in.
            if (!myexit) QThread::usleep(kBreatherUs);
        }
        // No current clip means that the pass is over, that there is nothing to scan, or that a
        // clip vanished during its render; the wait keeps an idle thread from spinning.
        if (!posClip && !myexit) pause(500);
        if (mystop) {
            if (myexit) break;
            while (mystop && !myexit) {
                std::unique_lock<std::mutex> l(sleepMutex);
                sleepCond.wait_for(l, std::chrono::milliseconds(250), [] { return myexit != 0 || mystop == 0; });
            }
        }
    }
}

SbIconProvider::Job SbIconProvider::scan()
{
    Job job;
    XoAccessLocker lock;
    TwProject* prj = Vmprj;
    // The model may have changed since the last scan, so the cursor is checked from the top down,
    // and a level that is gone restarts at the first item of the level above.
    if (!posTimeline || !prj || !prj->contains(posTimeline)) {
        posTimeline = prj ? prj->first : nullptr;
        posTrack = nullptr;
        posClip = nullptr;
        posIcon = 0;
    }
    if (!prj || !posTimeline) {
        posClip = nullptr;
        return job;
    }
    if (!posTrack || !posTimeline->contains(posTrack)) posTrack = posTimeline->upperTrack();
    if (!posClip || !posTrack || !posTrack->contains(posClip)) {
        posClip = posTrack ? posTrack->clipMatFirst() : nullptr;
        posIcon = 0;
    }
    for (;;) {
        while (!posClip) {
            posTrack = posTrack ? posTrack->below : nullptr;
            while (!posTrack) {
                posTimeline = posTimeline->next;
                if (!posTimeline) {
                    posClip = nullptr;
                    return job; // past the last timeline: the next cycle starts again
                }
                posTrack = posTimeline->upperTrack();
            }
            posClip = posTrack->clipMatFirst();
            posIcon = 0;
        }
        // The cursor stays on a clip that yields a job, so the next scan examines it again and
        // moves on once nothing is left to do.
        if (examine(posClip, &job)) {
            job.clip = posClip;
            job.timeline = posTimeline;
            job.track = posTrack;
            return job;
        }
        posClip = posClip->nextMat();
        posIcon = 0;
    }
}

bool SbIconProvider::examine(TwClip* c, Job* job)
{
    TwClipDD* d = TwClipDDOf(c);
    if (!d) return false;
    const double S = c->start, E = c->end;
    // A posIcon of 0 or more is the next picture to look at; -1 means the clip has reached its
    // waveform stage, so its pictures are passed over until the cursor comes back to it.
    if (posIcon >= 0 && rendersVideo(c) && d->icons) {
        const int n = int(d->icons->entries.size());
        int k = posIcon;
        while (k < n && d->icons->entries[size_t(k)].picture) ++k;
        posIcon = k;
        if (k < n) {
            const double R = windowRate.load();
            double b0, b1;
            TwClipEx(c).bounds(&b0, &b1);
            b0 = std::trunc(b0 * R + EPS) / R;
            // Both ends are moved to whole frames inside the clip, since a picture at the end time
            // itself would lie past the last frame.
            if (S > b0 + EPS) b0 = (std::trunc(S * R + EPS) + 1) / R;
            b1 = std::trunc(b1 * R + EPS) / R;
            if (b1 + EPS >= E) b1 = (std::trunc(E * R + EPS) - 1) / R;
            if (b1 - b0 < EPS) b0 = b1 = (S + E) / 2;
            // Spreads n pictures evenly from first to last frame. For a clip and bounds of 0 to 10
            // s at 25 fps, b1 becomes 9.96; with n = 5, picture 2 falls at 4.98 s, which is cut to
            // frame 124, or 4.96 s. A single picture takes the middle, which also avoids dividing
            // by n - 1 = 0.
            job->time = n == 1 ? (S + E) / 2 : std::trunc((b0 + k * (b1 - b0) / (n - 1)) * R + EPS) / R;
            // Moved on before rendering, so a picture that fails is skipped for now and tried
            // again in a later pass.
            posIcon = k + 1;
            job->kind = Job::Picture;
            job->graph = TwClipToUMP(c, 0);
            d->waveOutdated = 0;
            return true;
        }
    }
    // waveDoneFrom and waveDoneTo are seconds from the clip's start and enclose the part already
    // claimed.
    const bool incomplete =
        !d->waveform || d->waveDoneFrom > EPS || S + d->waveDoneTo + EPS < E;
    if (rendersAudio(c) && (d->iconMode & 0x80) && incomplete && c->containsAudio()) {
        posIcon = -1;
        job->created = false;
        if (!d->waveform) {
            auto* w = new (std::nothrow) TwWaveform;
            if (!w) return false;
            w->start = S;
            w->end = E;
            // One sample per channel for each millisecond: a clip from 0.5 to 2.25 s gets 1750.
            const int64_t count = std::max<int64_t>(0, msCeil(E) - msFloor(S));
            w->samples = uint32_t(std::min<int64_t>(count, INT32_MAX));
            w->channels = uint16_t(channelsOf(c));
            try {
                w->buffer.assign(size_t(w->samples) * w->channels, 0x7F);
            } catch (const std::bad_alloc&) {
                w->buffer.clear(); // chunks are claimed as usual, nothing is copied
            }
            d->waveform = w;
            d->waveDoneFrom = d->waveDoneTo = 0;
            job->created = true;
        }
        const TwWaveform* w = d->waveform;
        double a, b;
        // Up to one and a half chunks are done in one go, which spares a short leftover. Longer
        // waveforms grow towards the end first, then back towards the start; were wfsplit 10, a 25
        // s clip would be done as 0-10, 10-20 and 20-25.
        if (w->end - w->start <= 1.5 * wfsplit) {
            a = S;
            b = E;
        } else if (S + d->waveDoneTo + EPS < E) {
            a = std::max(S, S + d->waveDoneTo);
            b = std::min(a + wfsplit, E);
        } else if (d->waveDoneFrom > EPS) {
            b = S + d->waveDoneFrom;
            a = std::max(S, b - wfsplit);
        } else {
            a = S;
            b = E;
        }
        // The range is claimed before it is rendered, so a chunk that fails is not chosen over and
        // over; it keeps its initial fill while the claim stands.
        d->waveDoneFrom = std::min(d->waveDoneFrom, a - S);
        d->waveDoneTo = std::max(d->waveDoneTo, b - S);
        job->kind = Job::Waveform;
        job->from = a;
        job->to = b;
        job->channels = std::max<int>(1, w->channels);
        job->graph = TwClipToUMP(c, 0);
        // Cleared under the same lock as the graph is built, so a nonzero value at storing time
        // means that it was set in the meantime, and the chunk is dropped.
        d->waveOutdated = 0;
        d->wavePieceFrom = a - S;
        d->wavePieceTo = b - S;
        return true;
    }
    return false;
}

void SbIconProvider::work(Job& job)
{
    setGraph(job.graph);
    job.graph = nullptr;
    // Kept in a member because this job may fail; the next successful store then still asks for
    // the full refresh.
    if (job.created) waveCreated_ = true;
    if (job.kind == Job::Picture)
        renderPicture(job);
    else if (job.kind == Job::Waveform)
        renderWaveform(job);
    delete takeGraph();
}

void SbIconProvider::renderPicture(Job& job)
{
    t_XoPic* pic = XoPicCreate(XoIconW, XoIconH, 32);
    if (!pic) return;
    if (!windowExists) {
        XoPicDelete(pic);
        myexit = 1; // no timelines window: the thread ends
        return;
    }
    bool ok = false;
    {
        QString error;
        UMP_Project* g;
        {
            // Only this thread replaces the graph; BreakAndExit may break it while it renders.
            std::lock_guard<std::mutex> l(graphMutex_);
            g = graph_;
        }
        if (g)
            ok = g->renderVideoToBuffer(job.time, 0, XoIconW, XoIconH, 1.0, windowRate.load(), pic->pix32, 1,
                                        nullptr, 0, &error, 3) != 0;
    }
    if (!ok || myexit) {
        XoPicDelete(pic);
        return;
    }
    bool stored = false;
    {
        XoAccessLocker lock;
        if (!stillThere(job)) {
            posClip = nullptr;
        } else if (TwClipDD* d = TwClipDDOf(job.clip); d && d->icons && posIcon >= 1 &&
                                                        size_t(posIcon - 1) < d->icons->entries.size()) {
            // examine() has already advanced posIcon, so the picture just rendered belongs one
            // place before it.
            XoClipIcons::Entry& e = d->icons->entries[size_t(posIcon - 1)];
            if (e.picture) XoPicDelete(e.picture);
            e.picture = pic;
            e.valid = 0;
            // The entry owns the picture now; null keeps the cleanup below from deleting it.
            pic = nullptr;
            stored = true;
        }
    }
    if (pic) XoPicDelete(pic);
    if (stored) updateView(job.clip);
}

void SbIconProvider::renderWaveform(Job& job)
{
    if (!windowExists) {
        myexit = 1;
        return;
    }
    const int64_t frames = std::max<int64_t>(0, msCeil(job.to) - msFloor(job.from));
    // One byte per channel and millisecond: 2 s of stereo take 4000 bytes.
    const size_t bytes = size_t(frames) * size_t(job.channels);
    try {
        if (chunk_.size() < bytes + size_t(job.channels)) chunk_.resize(bytes + size_t(job.channels));
    } catch (const std::bad_alloc&) {
        return; // the chunk stays at the silence fill
    }
    bool ok = false;
    if (bytes > 0) {
        QString error;
        UMP_Project* g;
        {
            std::lock_guard<std::mutex> l(graphMutex_);
            g = graph_;
        }
        if (g)
            ok = g->renderSoundToBuffer(job.from, job.to, 1000, unsigned(job.channels), 1, chunk_.data(), 102,
                                        nullptr, 0, &error, 3) != 0;
    }
    if (!ok || myexit) return;
    bool stored = false;
    {
        XoAccessLocker lock;
        TwClipDD* d = stillThere(job) ? TwClipDDOf(job.clip) : nullptr;
        if (d && d->waveform && !d->waveform->buffer.empty() && d->waveOutdated == 0) {
            TwWaveform* w = d->waveform;
            // Byte position of the chunk in the record: a piece starting 10 s into a stereo clip
            // goes to 20000.
            const int64_t offset = int64_t(std::trunc(1000 * d->wavePieceFrom + 0.0001)) * w->channels;
            const int64_t size = int64_t(w->buffer.size());
            // The chunk was rendered with the record's channel count.
            if (offset >= 0 && offset < size && w->channels == job.channels) {
                // Keeps the copy inside the record: 4000 bytes for offset 20000 of a 21000-byte
                // buffer are cut to 1000.
                const size_t n = size_t(std::min<int64_t>(int64_t(bytes), size - offset));
                std::memcpy(w->buffer.data() + offset, chunk_.data(), n);
            }
            d->wavePieceFrom = d->wavePieceTo = 0;
            stored = true;
        }
    }
    if (stored) updateView(job.clip);
}

void SbIconProvider::updateView(TwClip* clip)
{
    // Read and cleared here on the worker thread; the queued call gets its own copy, so later jobs
    // cannot alter it.
    const bool all = waveCreated_;
    waveCreated_ = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || myexit) return;
    // The clip is only compared with the track chains there, never read.
    QMetaObject::invokeMethod(
        app,
        [clip, all] {
            // Tested again because an exit may have been requested while the call was waiting in
            // the queue.
            if (myexit) return;
            if (viewUpdate) {
                viewUpdate(clip, all);
                return;
            }
            TwStoryDlg* story = TwStoryDlg::one();
            TwTimelineWindow* w = story ? story->currentWindow() : nullptr;
            if (!w) return;
            if (all)
                w->ProjectRefresh();
            else if (w->pane())
                w->pane()->tracks()->UpdateClip(clip);
        },
        Qt::QueuedConnection);
}
