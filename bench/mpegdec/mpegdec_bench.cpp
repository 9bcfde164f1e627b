// A 20 s 720x576 MPEG-2 program stream at 8 Mbit/s: MB/s of an open (fast: counted
// from timestamps; full: frame index by a scan), one random seek without an index
// (fast open), with the scanned index and with a saved index file, frames per second
// of stepping through the file; each beside the ffmpeg tool doing the like, timed in
// the same run (as counters "ffmpeg_*").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "mpegdec.h"
#include "mpegdec_internal.h"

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

// The CPU seconds (user and system) that a command's processes took: on a loaded machine
// closer to what the benchmark's own CPU time measures than the wall time.
double cpu_seconds_of(const std::string& command)
{
    auto used = [] {
        rusage u{};
        getrusage(RUSAGE_CHILDREN, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double t0 = used();
    const int rc = std::system(command.c_str());
    return rc == 0 ? used() - t0 : -1;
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

enum How { Fast = 0, Scan = 1, IndexFile = 2 };

bool open(mpegDecInfo& info, const Input& in, How how)
{
    mpegDecInfoInit(&info);
    info.file_name = in.path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    info.fast_index = how == Fast ? 1 : 0;
    if (how == IndexFile) return mpegDecOpenMPEGIdx(&info, nullptr, in.vdx.c_str(), 1) == 0;
    return mpegDecOpenMPEG(&info) == 0;
}

void BM_Open(benchmark::State& state)
{
    const Input& in = input();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    const How how = state.range(0) ? Scan : Fast;
    for (auto _ : state) {
        mpegDecInfo info;
        // The open cache would serve a repeated fast open without reading.
        mpegdec::clear_open_cache();
        if (!open(info, in, how)) {
            state.SkipWithError(mpegDecGetLastErrString());
            return;
        }
        if (how == Scan) mpegDecSaveIdx(&info, nullptr, in.vdx.c_str());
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
BENCHMARK(BM_Open)->ArgName("full")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Seek(benchmark::State& state)
{
    const Input& in = input();
    const How how = static_cast<How>(state.range(0));
    mpegDecInfo info;
    if (!in.ok || !fs::exists(in.vdx) || !open(info, in, how)) {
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
// 0: no index (fast open), 1: the scanned index, 2: the saved index file.
BENCHMARK(BM_Seek)->ArgName("index")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state)
{
    const Input& in = input();
    mpegDecInfo info;
    if (!in.ok || !open(info, in, Scan)) {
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
    // The peer's best of three, by wall time and by CPU time (ours: "fps", per CPU second).
    double t = -1, cpu = -1;
    for (int i = 0; i < 3; ++i) {
        const std::string command = "ffmpeg -v error -threads 1 -i " + in.path + " -f null -";
        const double w = seconds_of(command), c = cpu_seconds_of(command);
        if (w > 0 && (t < 0 || w < t)) t = w;
        if (c > 0 && (cpu < 0 || c < cpu)) cpu = c;
    }
    state.counters["ffmpeg_null_fps"] = t > 0 ? 500 / t : 0;
    state.counters["ffmpeg_null_cpu_fps"] = cpu > 0 ? 500 / cpu : 0;
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
