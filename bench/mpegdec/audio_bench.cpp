// MPEG audio delivery from a 60 s 48 kHz stereo program stream (Layer II at 192 kbit/s,
// and the same as LPCM): samples per second of delivering the whole stream, and the
// latency of a random sample seek with 1152 samples delivered, for the fast open (seeks
// by time) and the full scan (seeks by the frame index); beside ffmpeg decoding to
// s16le and ffmpeg -ss ... -f s16le, timed in the same run (counters "ffmpeg_*").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "mpegdec.h"

namespace {

namespace fs = std::filesystem;

struct Inputs {
    std::string dir, mp2, lpcm;
    bool ok = false;
};

double seconds_of(const std::string& command)
{
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

const Inputs& inputs()
{
    static const Inputs in = [] {
        Inputs r;
        r.dir = (fs::temp_directory_path() / ("vm_bench_mpegaudio_" + std::to_string(getpid()))).string();
        fs::create_directories(r.dir);
        r.mp2 = r.dir + "/mp2.vob";
        r.lpcm = r.dir + "/lpcm.vob";
        const std::string src = "ffmpeg -v error -y -f lavfi -i \"aevalsrc=sin(440*2*PI*t)*0.5|sin(97*2*PI*t)*0.3:s=48000:d=60\" ";
        r.ok = std::system((src + "-c:a mp2 -b:a 192k -f vob " + r.mp2).c_str()) == 0 &&
               std::system((src + "-c:a pcm_dvd -sample_fmt s16 -f vob " + r.lpcm).c_str()) == 0;
        std::atexit([] { fs::remove_all(inputs().dir); });
        return r;
    }();
    return in;
}

const std::string& path_of(int kind) { return kind ? inputs().lpcm : inputs().mp2; }

bool open(mpegDecInfo& info, const std::string& path, bool full)
{
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.flags = 4;
    info.fast_index = full ? 0 : 1;
    return mpegDecOpenMPEG(&info) == 0 && info.audio_present;
}

// Arg 0: 0 Layer II, 1 LPCM.
void BM_AudioDelivery(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    mpegDecInfo info;
    if (!inputs().ok || !open(info, path_of(kind), false)) {
        state.SkipWithError("no input");
        return;
    }
    std::vector<int16_t> buf(4608 * 2);
    int64_t samples = 0;
    for (auto _ : state) {
        mpegDecSeekSample64(&info, nullptr, 0, 0);
        int n;
        while ((n = mpegDecGetNextSample(&info, buf.data(), 4608)) > 0) samples += n;
    }
    const double total = static_cast<double>(info.sample_count);
    mpegDecCloseMPEG(&info);
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    const double t = seconds_of("ffmpeg -v error -threads 1 -i " + path_of(kind) + " -f s16le -y /dev/null");
    state.counters["ffmpeg_s16le_samples/s"] = t > 0 ? total / t : 0;
}
BENCHMARK(BM_AudioDelivery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

// Arg 0: 0 Layer II, 1 LPCM; arg 1: 0 fast open (seek by time), 1 full scan (frame index).
void BM_SampleSeek(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    mpegDecInfo info;
    if (!inputs().ok || !open(info, path_of(kind), state.range(1) != 0)) {
        state.SkipWithError("no input");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<uint64_t> pick(0, info.sample_count - 2000);
    std::vector<int16_t> buf(1152 * 2);
    for (auto _ : state) benchmark::DoNotOptimize(mpegDecSeekSample64(&info, buf.data(), pick(rng), 1152));
    mpegDecCloseMPEG(&info);
    const double t =
        seconds_of("ffmpeg -v quiet -threads 1 -ss 37.3 -i " + path_of(kind) + " -t 0.024 -f s16le -y /dev/null");
    state.counters["ffmpeg_ss_ms"] = t > 0 ? t * 1000 : 0;
}
BENCHMARK(BM_SampleSeek)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
