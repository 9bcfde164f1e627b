/*
 * Times three edits on a large timeline: a delete of one selected clip, an insert near the start
 * that pushes the clips after it, and the closing of gaps between selected clips. timelineText
 * writes the timeline as text, build turns that into a World, and a TwTimelineTracks is made on
 * its timeline. An edit uses up its timeline, so each iteration makes a fresh pair with the clock
 * paused, times one call, and drops the view before the World it was made on.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twedit.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "velmira/xorecords.h"
#include "xoaccess.h"
#include "xodnd.h"

using namespace tltest;

namespace {
// Three video tracks over three audio tracks, clips/6 two-second clips a track, each video clip
// linked to the audio clip below it; gap seconds between neighbours; every clip selected when
// selectAll.
std::string timelineText(int clips, double gap, bool selectAll)
{
    // Whole division: 1000 gives 166 a track, 996 clips in all.
    const int perTrack = clips / 6;
    std::string text;
    for (int k = 0; k < 6; ++k) {
        const bool video = k < 3;
        text += (video ? "V" : "A") + std::to_string(video ? k + 1 : k - 2) + ":";
        for (int i = 0; i < perTrack; ++i) {
            const double s = i * (2 + gap);
            // The number after "=" restarts at A1 because of k % 3, so a video clip and the audio
            // clip under it share one: with 166 a track, the first clips of V2 and A2 both get
            // 166.
            text += std::string(" ") + (selectAll ? "*" : "") + (video ? "v" : "a") + "[" + std::to_string(s) + "," +
                    std::to_string(s + 2) + ")=" + std::to_string((k % 3) * perTrack + i);
        }
        text += "\n";
    }
    return text;
}

void RippleDelete(benchmark::State& st)
{
    const int clips = int(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        auto wp = std::make_unique<World>();
        World& w = *wp;
        build(w, timelineText(clips, 0, false));
        auto vp = std::make_unique<TwTimelineTracks>(w.timeline);
        TwTimelineTracks& v = *vp;
        {
            XoAccessLocker lock;
            // With 1000 clips this is number 83 of V1's 0 to 165.
            TwClip* c = find(w.timeline, "v", clips / 12); // the middle of V1
            c->leftSelected = c->rightSelected = 1;
        }
        st.ResumeTiming();
        v.DeleteSelClips(1);
        st.PauseTiming();
        vp.reset();
        wp.reset();
        st.ResumeTiming();
    }
    st.SetLabel(std::to_string(clips) + " clips");
}

void Insert(benchmark::State& st)
{
    const int clips = int(st.range(0));
    // One media record serves every iteration, so it is freed only after the loop.
    t_TwMedia* m = makeMedia("/media/x.dv", 3, 0, 1);
    QString name = QStringLiteral("X");
    for (auto _ : st) {
        st.PauseTiming();
        auto wp = std::make_unique<World>();
        World& w = *wp;
        build(w, timelineText(clips, 0, false));
        auto vp = std::make_unique<TwTimelineTracks>(w.timeline);
        TwTimelineTracks& v = *vp;
        v.SetClipDropMode(1);
        XoDNDData p(m, &name);
        st.ResumeTiming();
        v.PlaceClipFromTime(&p, 2, 2, track(w.timeline, "V1")); // pushes the whole track and its links
        st.PauseTiming();
        vp.reset();
        wp.reset();
        st.ResumeTiming();
    }
    std::free(m);
    st.SetLabel(std::to_string(clips) + " clips");
}

void Condense(benchmark::State& st)
{
    const int clips = int(st.range(0));
    for (auto _ : st) {
        st.PauseTiming();
        auto wp = std::make_unique<World>();
        World& w = *wp;
        build(w, timelineText(clips, 1, true));
        auto vp = std::make_unique<TwTimelineTracks>(w.timeline);
        TwTimelineTracks& v = *vp;
        st.ResumeTiming();
        v.CompactifySelClips();
        st.PauseTiming();
        vp.reset();
        wp.reset();
        st.ResumeTiming();
    }
    st.SetLabel(std::to_string(clips) + " clips");
}
} // namespace

// The library sizes a run by its timed part alone; the fixed count keeps the paused builds from
// being repeated many times.
BENCHMARK(RippleDelete)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Insert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Condense)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vmUseCNumbers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
