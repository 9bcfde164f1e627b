// The track view and the icon thread.
//
// Paint: a whole repaint of the track view, 1920 px wide, of 1,000 clips on 6 tracks, beside a
// plain QPainter fill of the same area: the whole timeline in view (narrow clips) and 20 s of
// it (wide clips with two pictures each on the video tracks and waveforms on the audio tracks);
// and a cursor step, which repaints only the cursor's columns.
//
// Thumbnails: the icon thread's scan and render of the 40 pictures of an 8 s DV clip, beside
// one ffmpeg run that decodes the same frames and scales them to the icon size, and beside one
// ffmpeg run per frame (a seek each, as the thread does).
//
// Stall: the timelines window shown at 1920 px over 1,000 DV clips (three video tracks of
// two-picture clips, three audio tracks with waveforms) while the icon thread builds every
// picture and waveform; a 1 ms timer on the GUI thread gives the longest gap of the event loop
// (the goal is none over 16 ms), and the resident memory before and after.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cnumbers.h"
#include "ffjudge.h"
#include "sbiconprovider.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "twtracks.h"
#include "umpproject.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xopic.h"

using namespace tltest;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 600;
constexpr int kPerTrack[6] = {167, 167, 166, 167, 167, 166}; // 1,000 clips
// Runs parallel to kPerTrack. The code tells video from audio by index, k < 3 being video, so the
// order matters.
constexpr const char* kTracks[6] = {"V3", "V2", "V1", "A1", "A2", "A3"};
constexpr double kClip = 2.0; // seconds per clip

std::string text1000()
{
    std::string t;
    for (int k = 0; k < 6; ++k) {
        t += std::string(kTracks[k]) + ":";
        for (int i = 0; i < kPerTrack[k]; ++i)
            t += std::string(" ") + (k < 3 ? "v" : "a") + "[" + std::to_string(kClip * i) + "," +
                 std::to_string(kClip * (i + 1)) + ")";
        t += "\n";
    }
    return t;
}

// Resident memory of this process in kB, read from the kernel's status text: the 6 skips "VmRSS:",
// and atol passes over the blanks and stops before the unit. 0 when the line is not found.
long rssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// ------------------------------------------------------------------ paint

// The fixture's 1,000 clips, with pictures and waveforms as the icon thread would leave them.
struct PaintSetup {
    PaintSetup() : view(nullptr)
    {
        // The view starts with no timeline and gets this one in show(), after the pictures and
        // waveforms below are in place.
        build(w, text1000());
        XoAccessLocker lock;
        for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below)
            for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
                TwClipDD* d = TwClipDDOf(c);
                if (t->whichOfKind() == 1) {
                    TwClipEx(c).iconModeSet(2);
                    for (XoClipIcons::Entry& e : d->icons->entries) {
                        e.picture = XoPicCreate(XoIconW, XoIconH, 32);
                        // A pattern from the pixel's index, each byte wrapping at 256: pixel 300
                        // gives 44, 37, 4 and a fourth byte of 255.
                        for (int i = 0; i < XoIconW * XoIconH; ++i)
                            e.picture->pix32[i] = {uint8_t(i), uint8_t(i >> 3), uint8_t(i >> 6), 255};
                        e.valid = 1;
                    }
                } else {
                    d->iconMode = 0x80;
                    d->waveform = new TwWaveform;
                    d->waveform->start = 0;
                    d->waveform->end = kClip;
                    // 2.0 s gives 2000 samples, and the buffer two bytes for each, 4000.
                    d->waveform->samples = uint32_t(kClip * 1000);
                    d->waveform->channels = 2;
                    d->waveform->buffer.resize(size_t(d->waveform->samples) * 2);
                    // Values run from 127 to 176 and repeat every 200 bytes: i = 0, 1, 5, 6 give
                    // 127, 136, 173, 132. The outline is jagged but the same in every run.
                    for (size_t i = 0; i < d->waveform->buffer.size(); ++i)
                        d->waveform->buffer[i] = uint8_t(127 + ((i * 37) % 200) / 4);
                    // Marks the waveform as complete over the whole clip; the stall benchmark
                    // below counts a clip as unfinished while this is short of its length.
                    d->waveDoneTo = kClip;
                }
            }
    }
    // Brings a stretch of time into view and paints it once. repaint() paints before it returns,
    // so the first paint of a new stretch falls outside the caller's timed loop. The first call
    // also shows both widgets and lets their show events run.
    void show(double from, double to)
    {
        if (!shown) {
            view.SetTimeline(w.timeline);
            view.resize(kWidth, kHeight);
            view.show();
            fill.resize(kWidth, kHeight);
            fill.show();
            QApplication::processEvents();
            shown = true;
        }
        view.SetTimeSegment(from, to);
        view.refresh();
        view.repaint();
    }
    // Declared before view and so destroyed after it, since view works on this timeline.
    World w;
    TwTimelineTracks view;
    // The baseline widget: one fillRect over the same 1920 x 600 pixels, which gives the least a
    // repaint of that size costs here.
    struct Fill : QWidget {
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.fillRect(rect(), QColor(128, 128, 128));
        }
    } fill;
    bool shown = false;
};

// Made on first use, ended in main while the application still exists.
std::unique_ptr<PaintSetup> g_paint;
PaintSetup& paintSetup()
{
    if (!g_paint) g_paint = std::make_unique<PaintSetup>();
    return *g_paint;
}

void Paint(benchmark::State& st, double from, double to)
{
    PaintSetup& s = paintSetup();
    s.show(from, to);
    for (auto _ : st) {
        s.view.refresh();
        s.view.repaint();
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}

// 167 clips of 2 s, the longest track, make 334 s: across 1920 px a clip is about 11 px wide.
void PaintWholeTimeline(benchmark::State& st) { Paint(st, 0, kClip * 167); }
// 20 s across 1920 px is about 96 px a second, so each track shows ten clips of some 192 px,
// numbers 50 to 59.
void PaintTwentySeconds(benchmark::State& st) { Paint(st, 100, 120); }

void PlainFill(benchmark::State& st)
{
    PaintSetup& s = paintSetup();
    // Needed even though only the fill is timed: show() is what sizes and shows it. The stretch of
    // time makes no difference to the fill.
    s.show(0, kClip * 167);
    for (auto _ : st) s.fill.repaint();
    st.SetItemsProcessed(int64_t(st.iterations()));
}

void CursorStep(benchmark::State& st)
{
    PaintSetup& s = paintSetup();
    s.show(100, 120);
    double t = 100;
    // Counts the paint events that reach the view and the pixels they ask for, so the result shows
    // whether a step stays narrow as well as how long it takes.
    struct Area : QObject {
        int64_t px = 0, events = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) {
                ++events;
                // Summed over the region's rectangles, which do not overlap. The bounding
                // rectangle would also count everything between the old and the new cursor column.
                for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) px += int64_t(r.width()) * r.height();
            }
            // false lets the event go on to the view, which still has to paint.
            return false;
        }
    } area;
    // Installed after show(), so the full repaint there is not counted, and removed before area
    // goes out of scope.
    s.view.installEventFilter(&area);
    for (auto _ : st) {
        // A step is 0.04 s, about 4 px at this scale. From 119 s the cursor jumps back to 100,
        // which keeps it inside the visible stretch however many iterations are run.
        t = t >= 119 ? 100 : t + 0.04;
        s.view.SetTime(t);
        QApplication::processEvents(); // paints the cursor's old and new columns only
    }
    s.view.removeEventFilter(&area);
    st.SetItemsProcessed(int64_t(st.iterations()));
    st.counters["paints"] = double(area.events) / double(st.iterations());
    st.counters["painted_px"] = double(area.px) / double(st.iterations());
}

// ------------------------------------------------------------------ media

// Makes the kernel, loads the plug-ins and turns background rendering off.
void mediaOnce()
{
    // The initialiser of a function's static runs once, so further calls do nothing. MAINcfg has
    // to be allocated before InifSet can write the preference into it.
    static const bool done = [] {
        loadPlugins();
        MAINcfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(MAINcfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        return true;
    }();
    (void)done;
}

std::string dvFile(double seconds)
{
    // The name carries whole seconds only: 8 gives bench8.avi and 2 gives bench2.avi, while 2.5
    // would share the latter. An empty result means that no file was made, and callers test for
    // it.
    const std::string path = vmtest::tempPath("bench" + std::to_string(int(seconds)) + ".avi");
    std::string error;
    if (!makeDvFile(path, seconds, seconds / 2, &error)) {
        std::fprintf(stderr, "ffmpeg could not make the DV file: %s\n", error.c_str());
        return "";
    }
    return path;
}

// ------------------------------------------------------------------ thumbnails

constexpr double kThumbSeconds = 8; // 40 pictures in the many-icons mode

// One DV clip on V1 with its icon slots set up, shared by the three thumbnail benchmarks. Every
// failure leaves clip null, and they test that before anything else.
struct ThumbSetup {
    ThumbSetup()
    {
        path = dvFile(kThumbSeconds);
        if (path.empty() || !build(w, "V1:\n").empty()) return;
        clip = clipOfFile(path, false);
        if (!clip) return;
        XoAccessLocker lock;
        if (!track(w.timeline, "V1")->clipPlace(clip, 0, kThumbSeconds)) {
            // A clip that did not get onto the track is reported like one that was not made.
            clip = nullptr;
            return;
        }
        // Gives the 40 slots of the 8 s clip: one picture every 0.2 s, or every fifth frame at 25
        // frames a second.
        TwClipEx(clip).iconModeSet(4);
    }
    int pictures()
    {
        XoAccessLocker lock;
        return TwClipDDOf(clip)->icons->count;
    }
    World w;
    std::string path;
    TwClip* clip = nullptr;
};

std::unique_ptr<ThumbSetup> g_thumb;
ThumbSetup& thumbSetup()
{
    if (!g_thumb) g_thumb = std::make_unique<ThumbSetup>();
    return *g_thumb;
}

// Runs the provider's scan and work in turn on the calling thread; p is not started as a thread,
// so the time holds no scheduling or idling. Vmprj and the provider's timelines are set for the
// run and put back after it.
void ThumbnailsIconThread(benchmark::State& st)
{
    ThumbSetup& s = thumbSetup();
    if (!s.clip) {
        st.SkipWithError("no plug-in takes the DV file");
        return;
    }
    Vmprj = s.w.project;
    SbIconProviderSetTimelines(true, 25.0);
    SbIconProvider p;
    int64_t made = 0;
    for (auto _ : st) {
        {
            XoAccessLocker lock;
            // Without this the second iteration would find every slot filled and have nothing to
            // make. The clearing is part of the measured time.
            TwClipDDOf(s.clip)->icons->clearPictures();
        }
        // The same p serves all iterations, so its place in the scan is reset along with the
        // pictures.
        p.posTimeline = nullptr;
        for (;;) {
            SbIconProvider::Job j = p.scan();
            if (j.kind != SbIconProvider::Job::Picture) {
                // A job that is not passed to work() keeps its graph, which has to be deleted
                // here; for a null graph the delete does nothing. Jobs given to work() are not
                // deleted afterwards.
                delete j.graph;
                break;
            }
            p.work(j);
            ++made;
        }
    }
    QCoreApplication::processEvents(); // the queued repaints
    SbIconProviderSetTimelines(false, 25.0);
    Vmprj = nullptr;
    st.counters["pictures"] = double(s.pictures());
    // made adds up over all iterations and the library divides it by the elapsed time, whereas
    // "pictures" is the slot count of one pass.
    st.counters["pictures/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}

// The frames of the slots, as the cache's slot times give them: the icon thread's own list.
std::vector<int> slotFrames(ThumbSetup& s)
{
    std::vector<int> frames;
    Vmprj = s.w.project;
    SbIconProviderSetTimelines(true, 25.0);
    {
        XoAccessLocker lock;
        TwClipDDOf(s.clip)->icons->clearPictures();
    }
    SbIconProvider p;
    // The bound ends the loop even if scan kept offering a slot that the marking below does not
    // settle.
    for (int i = 0; i < 1000; ++i) {
        SbIconProvider::Job j = p.scan();
        // Only the slot's time is wanted, so the graph goes unused. kind and time are members of j
        // itself and stay readable.
        delete j.graph;
        if (j.kind != SbIconProvider::Job::Picture) break;
        // Adding 0.5 rounds to the nearest frame: a time of 0.2 s that comes out as 4.9999 frames
        // still gives 5, where plain truncation would give 4.
        frames.push_back(int(j.time * 25 + 0.5));
        // Mark the slot done so that the next scan moves on.
        XoAccessLocker lock;
        XoClipIcons* icons = TwClipDDOf(s.clip)->icons;
        // Fills the first empty entry with an unpainted picture. This relies on scan offering
        // slots in the order of entries; otherwise the wrong one would be marked. The blanks stay
        // in the cache until the next clearPictures().
        for (XoClipIcons::Entry& e : icons->entries)
            if (!e.picture) {
                e.picture = XoPicCreate(XoIconW, XoIconH, 32);
                break;
            }
    }
    SbIconProviderSetTimelines(false, 25.0);
    Vmprj = nullptr;
    return frames;
}

void ThumbnailsFfmpegOneRun(benchmark::State& st)
{
    ThumbSetup& s = thumbSetup();
    if (!s.clip) {
        st.SkipWithError("no plug-in takes the DV file");
        return;
    }
    const std::vector<int> frames = slotFrames(s);
    std::string select = "select='";
    // Builds one filter that keeps just the listed frames: 0 and 5 give
    // select='eq(n\,0)+eq(n\,5)',scale=100:75. The sum is non-zero when any term matches, so +
    // works as "or".
    for (size_t i = 0; i < frames.size(); ++i) select += (i ? "+" : "") + std::string("eq(n\\,") + std::to_string(frames[i]) + ")";
    select += "',scale=100:75";
    for (auto _ : st) {
        // "-vsync 0" passes the chosen frames through as they are; otherwise ffmpeg could repeat
        // frames to fill the gaps between them. The output goes to /dev/null, so no disk write is
        // timed, but the start of the process is.
        const vmtest::CommandResult r = vmtest::run({"ffmpeg", "-v", "error", "-i", s.path, "-vf", select, "-vsync", "0",
                                                     "-pix_fmt", "bgra", "-f", "rawvideo", "-y", "/dev/null"},
                                                    true);
        if (r.status != 0) {
            st.SkipWithError(r.output.c_str());
            return;
        }
    }
    st.counters["pictures"] = double(frames.size());
    st.counters["pictures/s"] =
        benchmark::Counter(double(frames.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

void ThumbnailsFfmpegPerFrame(benchmark::State& st)
{
    ThumbSetup& s = thumbSetup();
    if (!s.clip) {
        st.SkipWithError("no plug-in takes the DV file");
        return;
    }
    const std::vector<int> frames = slotFrames(s);
    for (auto _ : st)
        for (int f : frames) {
            char at[32];
            // Two decimals are exact here, a frame being 0.04 s: frame 7 gives 0.28. As -ss stands
            // before -i, ffmpeg seeks in the input instead of decoding from the start.
            std::snprintf(at, sizeof at, "%.2f", f / 25.0);
            const vmtest::CommandResult r =
                vmtest::run({"ffmpeg", "-v", "error", "-ss", at, "-i", s.path, "-frames:v", "1", "-s", "100x75",
                             "-pix_fmt", "bgra", "-f", "rawvideo", "-y", "/dev/null"},
                            true);
            if (r.status != 0) {
                st.SkipWithError(r.output.c_str());
                return;
            }
        }
    st.counters["pictures/s"] =
        benchmark::Counter(double(frames.size()) * double(st.iterations()), benchmark::Counter::kIsRate);
}

// ------------------------------------------------------------------ stall

void GuiStallWhileTheIconThreadWorks(benchmark::State& st)
{
    // As long as a clip on the timeline, so each clip shows the whole file.
    const std::string path = dvFile(kClip);
    if (path.empty()) {
        st.SkipWithError("ffmpeg could not make the DV file");
        return;
    }
    World w;
    std::string text;
    for (int k = 0; k < 6; ++k) text += std::string(kTracks[k]) + ":\n";
    if (!build(w, text).empty()) {
        st.SkipWithError("no timeline");
        return;
    }
    QElapsedTimer clock;
    clock.start();
    int placed = 0;
    for (int k = 0; k < 6; ++k) {
        VmTrack* t = track(w.timeline, kTracks[k]);
        for (int i = 0; i < kPerTrack[k]; ++i) {
            TwClip* c = clipOfFile(path, k >= 3);
            if (!c) {
                st.SkipWithError("no plug-in takes the DV file");
                return;
            }
            // Taken for each clip and released at the end of the turn; clipOfFile runs before it,
            // outside the lock.
            XoAccessLocker lock;
            if (!t->clipPlace(c, kClip * i, kClip * (i + 1))) {
                st.SkipWithError("a clip did not fit");
                return;
            }
            if (k < 3)
                TwClipEx(c).iconModeSet(2);
            else
                TwClipDDOf(c)->iconMode = 0x80;
            ++placed;
        }
    }
    const double setupSeconds = clock.elapsed() / 1000.0;

    Vmprj = w.project;
    auto dlg = std::make_unique<TwStoryDlg>();
    dlg->replace(w.project);
    dlg->resize(kWidth + 200, 800);
    dlg->show();
    QApplication::processEvents();
    if (TwTimelineWindow* win = dlg->currentWindow())
        if (win->pane()) win->pane()->tracks()->SetTimeSegment(0, kClip * 167); // every clip in view
    QApplication::processEvents();

    // Work still to do: picture slots without a picture, and audio clips whose waveform is absent
    // or stops short of the clip's end. The 1e-5 s absorbs rounding. With nothing made yet, 500
    // video clips of two pictures and 500 audio clips give (1000, 500). The lock is held for the
    // whole walk, which is why the loop below calls this only now and then.
    auto remaining = [&] {
        int pictures = 0, waves = 0;
        XoAccessLocker lock;
        for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below)
            for (TwClip* c = t->clipMatFirst(); c; c = c->nextMat()) {
                const TwClipDD* d = TwClipDDOf(c);
                if (t->whichOfKind() == 1) {
                    for (const XoClipIcons::Entry& e : d->icons->entries) pictures += e.picture ? 0 : 1;
                } else if (!d->waveform || d->waveDoneTo < (c->end - c->start) - 1e-5) {
                    ++waves;
                }
            }
        return std::make_pair(pictures, waves);
    };

    // Where the GUI thread's time goes: the thread's repaint requests (the whole window when a
    // waveform record was made, else the clip's track) and the waits for the model lock.
    qint64 maxRefresh = 0, maxUpdateClip = 0, maxLockWait = 0;
    // The callback refers to locals of this function, so it has to be unset before they go. Each
    // branch keeps the longest single call, to show whether a long gap came from a repaint
    // request.
    SbIconProvider::viewUpdate = [&](TwClip* clip, bool all) {
        QElapsedTimer t;
        t.start();
        TwTimelineWindow* win = dlg->currentWindow();
        if (!win) return;
        if (all) {
            win->ProjectRefresh();
            maxRefresh = std::max(maxRefresh, t.nsecsElapsed());
        } else if (win->pane()) {
            win->pane()->tracks()->UpdateClip(clip);
            maxUpdateClip = std::max(maxUpdateClip, t.nsecsElapsed());
        }
    };
    for (auto _ : st) {
        const long rss0 = rssKb();
        SbIconProvider p;
        qint64 maxGap = 0, maxGapAt = 0, last = 0;
        std::vector<qint64> gaps;
        QElapsedTimer run;
        QTimer tick;
        // Qt's default timer type may drift by some per cent; the precise one aims at the
        // millisecond, which gaps of this size need.
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = run.nsecsElapsed();
            gaps.push_back(now - last);
            // Must stand before maxGap is raised, as afterwards the test could not be true. The
            // time kept is the end of the gap: ticks at 10 and 31 ms give a gap of 21 ms at 31 ms.
            if (now - last > maxGap) maxGapAt = now;
            maxGap = std::max(maxGap, now - last);
            last = now;
        });
        // Started before the timer, whose handler reads it; the first gap counts from here, as
        // last is 0.
        run.start();
        tick.start(1);
        // Idle priority lets the GUI thread go first whenever both want the processor.
        p.start(QThread::IdlePriority);
        std::pair<int, int> left = remaining();
        qint64 nextCheck = 0;
        // Gives up after ten minutes; what was left undone then shows in the two "left" counters.
        while ((left.first || left.second) && run.elapsed() < 600000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (run.elapsed() >= nextCheck) {
                // Takes the model lock and drops it at once, so the time is purely the wait for
                // whoever holds it.
                QElapsedTimer t;
                t.start();
                { XoAccessLocker lock; }
                maxLockWait = std::max(maxLockWait, t.nsecsElapsed());
                left = remaining();
                // Half a second after this check ended. The end of the work is therefore noticed
                // late, and work_s can be up to about 0.5 s too long.
                nextCheck = run.elapsed() + 500;
            }
        }
        const double seconds = run.elapsed() / 1000.0;
        tick.stop();
        // The thread has to be finished before p leaves scope, as Qt aborts when a running QThread
        // is destroyed. The events it queued are then handled while viewUpdate is still set.
        p.BreakAndExit();
        p.wait();
        QApplication::processEvents();
        // Both the percentile and upper_bound below need the gaps in rising order.
        std::sort(gaps.begin(), gaps.end());
        const long rss1 = rssKb();
        st.counters["clips"] = placed;
        st.counters["setup_s"] = setupSeconds;
        st.counters["work_s"] = seconds;
        st.counters["pictures_left"] = left.first;
        st.counters["waveforms_left"] = left.second;
        st.counters["max_gap_ms"] = maxGap / 1e6;
        st.counters["max_gap_at_s"] = maxGapAt / 1e9;
        // With 1000 gaps this is index 990, with a single one index 0, so it stays within the
        // vector; the empty case is handled apart.
        st.counters["p99_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] / 1e6;
        // Counts gaps strictly longer than 16,000,000 ns; one of exactly 16 ms is left out.
        st.counters["gaps_over_16ms"] =
            double(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), qint64(16000000)));
        st.counters["rss_growth_MB"] = (rss1 - rss0) / 1024.0;
        st.counters["max_refresh_ms"] = maxRefresh / 1e6;
        st.counters["max_updateclip_ms"] = maxUpdateClip / 1e6;
        st.counters["max_lockwait_ms"] = maxLockWait / 1e6;
    }
    // Unset first, because the callback uses dlg. The window then goes before Vmprj is cleared and
    // before w is destroyed at the end of the function.
    SbIconProvider::viewUpdate = nullptr;
    dlg.reset();
    Vmprj = nullptr;
}

} // namespace

BENCHMARK(PaintWholeTimeline)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintTwentySeconds)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFill)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(ThumbnailsIconThread)->Unit(benchmark::kMillisecond)->UseRealTime();
// The decoding happens in child processes, whose work does not appear in this process's CPU time,
// so the rates have to be taken from real time.
BENCHMARK(ThumbnailsFfmpegOneRun)->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration already starts ffmpeg once for each of the 40 pictures.
BENCHMARK(ThumbnailsFfmpegPerFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(GuiStallWhileTheIconThreadWorks)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    mediaOnce(); // before any timeline is made
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_paint.reset();
    g_thumb.reset();
    return 0;
}
