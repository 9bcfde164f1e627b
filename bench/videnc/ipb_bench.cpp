// Constant-rate I/P/B encoding (N 12, M 3) of a textured pan, through the exported life
// cycle (New, Init, puts of I420 frames, Done), beside ffmpeg's mpeg2video at the same
// rate, GOP, B pictures and buffer in the same run:
// - 250 frames of 720x576 at 6 Mbit/s (DVD preset, 112 KB buffer): ours with all our
//   threads and ffmpeg with one thread and with all; then ours and ffmpeg's one thread
//   with the benchmark thread (and so every thread it starts) held on one core;
// - 60 frames of 1920x1080 at 18 Mbit/s (ATSC preset, MP@HL), the same pairs.
// Ours runs at the presets' performance level (16), at level 6 (within about 0.1 dB of 16 on
// the quality benchmark's contents at 6 Mbit/s) and at the fastest (0), each with the
// presets' coding tools (field and frame prediction and DCT) and with frame prediction and
// DCT only; ffmpeg at its defaults (frame only) and with field prediction and DCT
// (+ildct+ilme), so that each tool set has its equal on the other side.
// The frames are made before the timing; the counters give frames per second, bytes per
// frame (the two encoders land within a few per cent of each other) and the luma PSNR of
// one run's stream against the source (decoded by libavcodec, untimed).
#include "common/mpegkit.h"
#include "common/mpegthread.h"
#include "videnc.h"
#include "ipb_common.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

using namespace vbench;

const Pan& sd()
{
    static const Pan p(720, 576, 250);
    return p;
}

const Pan& hd()
{
    static const Pan p(1920, 1080, 60);
    return p;
}

void ours(benchmark::State& state, const Pan& pan, int type, uint32_t rate, bool pinned, int level, bool frameOnly)
{
    const mpeg_v_settings s = ipbSettings(type, pan, rate, level, frameOnly);
    const OneCore core(pinned);
    if (pinned && !core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    double bytes = 0;
    uint32_t stamp = 0;
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        bufstream* out = encodeOurs(s, pan);
        if (!out) {
            state.SkipWithError("settings refused");
            break;
        }
        bytes += double(bsMemStreamSize(out));
        if (!stamp) {
            stamp = streamStamp(out);
            stream.assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
        }
        out->done(out, 0);
        out->release(out);
    }
    const double frames = double(state.iterations()) * pan.n;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / std::max(1.0, frames);
    state.counters["stamp"] = double(stamp);
    state.counters["psnr_y"] = judge(stream, pan).psnr;
}

// The preset's decoder buffer, in units of 16384 bits.
int presetBuffer(int type)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, 1);
    return int(s.vbv_buffer_size);
}

void ffmpeg(benchmark::State& state, const Pan& pan, int type, int64_t rate, int threads, bool pinned, bool field)
{
    const OneCore core(pinned);
    if (pinned && !core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    double bytes = 0;
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        std::vector<std::pair<const char*, const char*>> options;
        if (field) options.emplace_back("flags", "+ildct+ilme");
        stream.clear();
        const char* failed = encodeFfmpeg(pan, rate, int64_t(presetBuffer(type)) * 16384, threads, options,
                                          [&](const uint8_t* data, int size) {
                                              bytes += size;
                                              stream.insert(stream.end(), data, data + size);
                                          });
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
    }
    const double frames = double(state.iterations()) * pan.n;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = bytes / std::max(1.0, frames);
    state.counters["psnr_y"] = judge(stream, pan).psnr;
}

// First argument: 0 = every core, 1 = held on one core; then for ours the performance level
// and 1 for frame prediction and DCT only, for ffmpeg 1 for field prediction and DCT.
void BM_Ipb250Sd6M_Ours(benchmark::State& state)
{
    ours(state, sd(), 4, 6000000, state.range(0) != 0, int(state.range(1)), state.range(2) != 0);
}
void BM_Ipb250Sd6M_FfmpegThreads1(benchmark::State& state)
{
    ffmpeg(state, sd(), 4, 6000000, 1, state.range(0) != 0, state.range(1) != 0);
}
void BM_Ipb250Sd6M_FfmpegAllThreads(benchmark::State& state) { ffmpeg(state, sd(), 4, 6000000, 0, false, false); }
void BM_IpbHd18M_Ours(benchmark::State& state)
{
    ours(state, hd(), 11, 18000000, state.range(0) != 0, int(state.range(1)), state.range(2) != 0);
}
void BM_IpbHd18M_FfmpegThreads1(benchmark::State& state)
{
    ffmpeg(state, hd(), 11, 18000000, 1, state.range(0) != 0, state.range(1) != 0);
}
void BM_IpbHd18M_FfmpegAllThreads(benchmark::State& state) { ffmpeg(state, hd(), 11, 18000000, 0, false, false); }

BENCHMARK(BM_Ipb250Sd6M_Ours)
    ->ArgsProduct({{0, 1}, {16, 6, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Ipb250Sd6M_FfmpegThreads1)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Ipb250Sd6M_FfmpegAllThreads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_IpbHd18M_Ours)
    ->ArgsProduct({{0, 1}, {16, 6, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_IpbHd18M_FfmpegThreads1)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_IpbHd18M_FfmpegAllThreads)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

BENCHMARK_MAIN();
