// Following a growing file: the cost of one mpegDecInitTS poll while the index
// header is still incomplete, of a whole set-up over a 20 s index, and of an access
// that only looks for new records (two file sizes taken).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "mpegdec.h"

namespace {

namespace fs = std::filesystem;

// vdx is the complete index, cut one that ends after four bytes. ok is true only if the stream was
// made, opened and its index saved.
struct Input {
    std::string dir, path, vdx, cut;
    bool ok = false;
};

const Input& input()
{
    static const Input in = [] {
        Input r;
        r.dir = (fs::temp_directory_path() / ("vm_bench_growing_" + std::to_string(getpid()))).string();
        fs::create_directories(r.dir);
        r.path = r.dir + "/in.ts";
        r.vdx = r.dir + "/in.vdx";
        r.cut = r.dir + "/cut.vdx";
        const std::string make =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 20 -c:v mpeg2video "
            "-b:v 8000k -g 12 -bf 2 -f mpegts " +
            r.path;
        r.ok = std::system(make.c_str()) == 0;
        mpegDecInfo info;
        // Needed even when ffmpeg fails: the chain below then skips the open, but the close still
        // runs on info.
        mpegDecInfoInit(&info);
        info.file_name = r.path.c_str();
        // Turns the fast open off, so that the file is scanned and there is a frame index to save:
        // 20 s at 25 frames per second, 500 frames.
        info.fast_index = 0;
        std::memcpy(&info.fourcc, "I420", 4);
        r.ok = r.ok && mpegDecOpenMPEG(&info) == 0 && mpegDecSaveIdx(&info, nullptr, r.vdx.c_str()) == 0;
        mpegDecCloseMPEG(&info);
        if (FILE* f = std::fopen(r.cut.c_str(), "wb")) {
            std::fwrite("VINF", 1, 4, f); // a header still being written
            std::fclose(f);
        }
        std::atexit([] { fs::remove_all(input().dir); });
        return r;
    }();
    return in;
}

// Resets info and sets what all three benchmarks share. info keeps a pointer into in.path, which
// lives in the static of input() and so outlasts it.
void init(mpegDecInfo& info, const Input& in)
{
    mpegDecInfoInit(&info);
    info.file_name = in.path.c_str();
    info.flags = 1;
    std::memcpy(&info.fourcc, "I420", 4);
}

void BM_PollNotReady(benchmark::State& state)
{
    const Input& in = input();
    if (!in.ok) return state.SkipWithError("ffmpeg or the index could not be made");
    mpegDecInfo info;
    init(info, in);
    // Opened once outside the loop. Nothing adds to the cut index, so each poll meets the same
    // unfinished header and the iterations measure equal work.
    mpegDecOpenTSFile(&info, nullptr, in.cut.c_str(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(mpegDecInitTS(&info));
    mpegDecCloseMPEG(&info);
}
BENCHMARK(BM_PollNotReady)->Unit(benchmark::kMicrosecond);

void BM_SetUp(benchmark::State& state)
{
    const Input& in = input();
    if (!in.ok) return state.SkipWithError("ffmpeg or the index could not be made");
    // Starts from a fresh info each time, so the figure holds the open, the reading of the whole
    // index and the close together.
    for (auto _ : state) {
        mpegDecInfo info;
        init(info, in);
        mpegDecOpenTSFile(&info, nullptr, in.vdx.c_str(), 1);
        if (mpegDecInitTS(&info) != 0) state.SkipWithError("set-up failed");
        mpegDecCloseMPEG(&info);
    }
}
BENCHMARK(BM_SetUp)->Unit(benchmark::kMillisecond);

void BM_TakeInNothingNew(benchmark::State& state)
{
    const Input& in = input();
    if (!in.ok) return state.SkipWithError("ffmpeg or the index could not be made");
    mpegDecInfo info;
    init(info, in);
    mpegDecOpenTSFile(&info, nullptr, in.vdx.c_str(), 1);
    if (mpegDecInitTS(&info) != 0) return state.SkipWithError("set-up failed");
    // Set-up is done before the loop and the index file no longer grows, so each call finds
    // nothing to take in.
    for (auto _ : state) benchmark::DoNotOptimize(mpegDecSeekFrameTS(&info, -1));
    mpegDecCloseMPEG(&info);
}
BENCHMARK(BM_TakeInNothingNew)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
