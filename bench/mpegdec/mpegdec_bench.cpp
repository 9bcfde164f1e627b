// A 20 s 720x576 MPEG-2 program stream at 8 Mbit/s: MB/s of an open (full frame
// index), one random seek with and without a saved index, frames per second of
// stepping through the file; each beside the ffmpeg tool doing the like, timed in
// the same run (as counters "ffmpeg_*").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

#include "mpegdec.h"

namespace {

namespace fs = std::filesystem;

struct Input {
    std::string dir, path, vdx;
    bool ok = false;
    double mb = 0;
    int frames = 0;
};

double seconds_of(const std::string& command)
{
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

const Input& input()
{
    static const Input in = [] {
        Input r;
        r.dir = (fs::temp_directory_path() / ("vm_bench_mpegdec_" + std::to_string(getpid()))).string();
        fs::create_directories(r.dir);
        r.path = r.dir + "/in.mpg";
        r.vdx = r.dir + "/in.vdx";
        std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 20 -c:v mpeg2video "
            "-b:v 8000k -g 12 -bf 2 -f vob " +
            r.path;
        r.ok = std::system(make.c_str()) == 0;
        if (r.ok) r.mb = static_cast<double>(fs::file_size(r.path)) / 1e6;
        std::atexit([] { fs::remove_all(input().dir); });
        return r;
    }();
    return in;
}

bool open(mpegDecInfo& info, const Input& in, bool with_index)
{
    mpegDecInfoInit(&info);
    info.file_name = in.path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    if (with_index) return mpegDecOpenMPEGIdx(&info, nullptr, in.vdx.c_str(), 1) == 0;
    return mpegDecOpenMPEG(&info) == 0;
}

void BM_Open(benchmark::State& state)
{
    const Input& in = input();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    for (auto _ : state) {
        mpegDecInfo info;
        if (!open(info, in, false)) {
            state.SkipWithError(mpegDecGetLastErrString());
            return;
        }
        mpegDecSaveIdx(&info, nullptr, in.vdx.c_str());
        mpegDecCloseMPEG(&info);
    }
    state.counters["MB/s"] =
        benchmark::Counter(in.mb * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    double t = seconds_of(
        "ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
        "-of csv " +
        in.path + " > /dev/null");
    state.counters["ffprobe_count_frames_MB/s"] = t > 0 ? in.mb / t : 0;
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Seek(benchmark::State& state)
{
    const Input& in = input();
    bool with_index = state.range(0) != 0;
    mpegDecInfo info;
    if (!in.ok || !fs::exists(in.vdx) || !open(info, in, with_index)) {
        state.SkipWithError("no input");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(0, info.frame_count - 1);
    for (auto _ : state) benchmark::DoNotOptimize(mpegDecSeekFrame(&info, pick(rng)));
    mpegDecCloseMPEG(&info);
    double t = seconds_of("ffmpeg -v error -ss 13.28 -i " + in.path + " -frames:v 1 -f null -");
    state.counters["ffmpeg_ss_ms"] = t > 0 ? t * 1000 : 0;
}
BENCHMARK(BM_Seek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    const Input& in = input();
    mpegDecInfo info;
    if (!in.ok || !open(info, in, false)) {
        state.SkipWithError("no input");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        mpegDecSeekFrame(&info, 0);
        for (int n = 1; n < info.frame_count; ++n) mpegDecGetNextFrame(&info);
        frames += info.frame_count;
    }
    mpegDecCloseMPEG(&info);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    double t = seconds_of("ffmpeg -v error -threads 1 -i " + in.path + " -f null -");
    state.counters["ffmpeg_null_fps"] = t > 0 ? 500 / t : 0;
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
