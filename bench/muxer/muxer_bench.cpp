// MB/s of a 60 s MPEG-2 program stream (8 Mbit/s video, 224 kbit/s Layer II),
// file-fed, beside "ffmpeg -c copy -f vob" on the same files; ten minutes of DVD
// and transport stream beside ffmpeg, start-up left out; and the time one video
// unit notice of an encoder-fed run costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "muxer_internal.h"

namespace {

namespace fs = std::filesystem;

// bytes is the size of both inputs together, the amount that the throughput figures are based on.
struct Inputs {
    std::string dir, video, audio;
    bool ok = false;
    size_t bytes = 0;
};

// The first caller waits for two ffmpeg runs; later callers get the same files. Each benchmark
// calls this before its loop, so the encoding is not timed.
const Inputs& inputs()
{
    static const Inputs in = [] {
        Inputs r;
        r.dir = (fs::temp_directory_path() / ("vm_bench_muxer_" + std::to_string(getpid()))).string();
        fs::create_directories(r.dir);
        r.video = r.dir + "/v.m2v";
        r.audio = r.dir + "/a.mp2";
        // Equal minimum and maximum rates hold the video at a constant rate, on which longInputs()
        // depends when it cuts ten seconds by size.
        const std::string v =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 60 -c:v mpeg2video "
            "-b:v 8000k -minrate 8000k -maxrate 8000k -bufsize 1835008 -g 12 -bf 2 -f mpeg2video " +
            r.video;
        const std::string a =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -ac 2 "
            "-c:a mp2 -b:a 224k -f mp2 " +
            r.audio;
        r.ok = std::system(v.c_str()) == 0 && std::system(a.c_str()) == 0;
        // Sizes are asked for only when both files were made, as fs::file_size() throws on a
        // missing file.
        if (r.ok) r.bytes = size_t(fs::file_size(r.video) + fs::file_size(r.audio));
        std::atexit([] { fs::remove_all(inputs().dir); });
        return r;
    }();
    return in;
}

// One muxer serves all iterations: each pass sets the names, multiplexes and calls Done, and the
// muxer is freed after the loop. Each pass writes to the same output name.
void muxFormat(benchmark::State& state, int format, const char* name)
{
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, format);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = in.dir + "/" + name;
    for (auto _ : state) {
        mpegOutMuxInitNames(m, out.c_str(), in.audio.c_str(), nullptr, in.video.c_str(), 0);
        if (mpegOutMux(m) != 0) state.SkipWithError("multiplexing failed");
        mpegOutMuxDone(m, 0);
    }
    mpegOutMuxFree(m);
    // Counts input bytes, not output, so formats with different packet overhead are measured on
    // the same amount of work.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes));
}

// Times the whole command, start of the process included. The long benchmarks below take that
// fixed share out.
void ffmpegFormat(benchmark::State& state, const char* format, const char* name)
{
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    // Raw video has no time stamps; the transport muxer wants them made.
    const std::string cmd = "ffmpeg -v error -y -fflags +genpts -i " + in.video + " -i " + in.audio + " -c copy -f " +
                            format + " " + in.dir + "/" + name;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes));
}

// A 60 s DVD program stream with navigation packs and a DVB transport stream.
void BM_MuxDvd(benchmark::State& state) { muxFormat(state, MUX_TYPE_DVD, "ours.vob"); }
// By the wall clock, because the CPU time of a child process does not appear in this process's
// own; the ffmpeg rows need this and ours must be measured the same way.
BENCHMARK(BM_MuxDvd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDvd(benchmark::State& state) { ffmpegFormat(state, "dvd", "ffmpeg_dvd.vob"); }
BENCHMARK(BM_FfmpegDvd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MuxDvb(benchmark::State& state) { muxFormat(state, MUX_TYPE_DVB, "ours.ts"); }
BENCHMARK(BM_MuxDvb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegMpegts(benchmark::State& state) { ffmpegFormat(state, "mpegts", "ffmpeg.ts"); }
BENCHMARK(BM_FfmpegMpegts)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same cycle as muxFormat(), with the defaults of MUX_TYPE_MPEG2.
void BM_MuxFileFed(benchmark::State& state)
{
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, MUX_TYPE_MPEG2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = in.dir + "/ours.mpg";
    for (auto _ : state) {
        mpegOutMuxInitNames(m, out.c_str(), in.audio.c_str(), nullptr, in.video.c_str(), 0);
        if (mpegOutMux(m) != 0) state.SkipWithError("multiplexing failed");
        mpegOutMuxDone(m, 0);
    }
    mpegOutMuxFree(m);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes));
}
BENCHMARK(BM_MuxFileFed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegVob(benchmark::State& state)
{
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    // Unlike ffmpegFormat(), this passes no flag to generate time stamps.
    const std::string cmd =
        "ffmpeg -v error -y -i " + in.video + " -i " + in.audio + " -c copy -f vob " + in.dir + "/ffmpeg.vob";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes));
}
BENCHMARK(BM_FfmpegVob)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten minutes of DVD and of DVB transport stream beside "ffmpeg -c copy -f dvd"
// and "-f mpegts" of the same streams (the 60 s inputs ten times over). Start-up
// is left out of both sides: each iteration also multiplexes the first 10 s of
// the streams, and the time counted is the long run's less the short one's.
struct LongInputs {
    // These files are put in the directory made by inputs(). ok stays false if the base files
    // could not be made, and the callers then skip.
    std::string video, audio, shortVideo, shortAudio;
    bool ok = false;
    size_t bytes = 0, shortBytes = 0;
};

const LongInputs& longInputs()
{
    static const LongInputs in = [] {
        LongInputs r;
        const Inputs& base = inputs();
        if (!base.ok) return r;
        r.video = base.dir + "/v10.m2v";
        r.audio = base.dir + "/a10.mp2";
        r.shortVideo = base.dir + "/v0.m2v";
        r.shortAudio = base.dir + "/a0.mp2";
        // Writes the first limit bytes of a file times over; a limit of 0 means the whole file.
        // The input is held in memory, so ten copies cost one read. The result is false once
        // opening the output or a write has failed.
        auto repeat = [](const std::string& from, const std::string& to, int times, size_t limit) {
            std::ifstream f(from, std::ios::binary);
            // The extra parentheses keep this from being parsed as a function declaration.
            std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (limit) b.resize(std::min(b.size(), limit));
            std::ofstream o(to, std::ios::binary);
            for (int i = 0; i < times; ++i) o.write(b.data(), std::streamsize(b.size()));
            return bool(o);
        };
        // The short inputs: the first 10 s (by bytes; both streams are of constant rate).
        const size_t tenthV = size_t(fs::file_size(base.video)) / 6, tenthA = size_t(fs::file_size(base.audio)) / 6;
        // Stops at the first copy that fails, so the sizes below are read only when all four files
        // were written.
        r.ok = repeat(base.video, r.video, 10, 0) && repeat(base.audio, r.audio, 10, 0) &&
               repeat(base.video, r.shortVideo, 1, tenthV) && repeat(base.audio, r.shortAudio, 1, tenthA / 576 * 576);
        if (r.ok) {
            r.bytes = size_t(fs::file_size(r.video) + fs::file_size(r.audio));
            r.shortBytes = size_t(fs::file_size(r.shortVideo) + fs::file_size(r.shortAudio));
        }
        return r;
    }();
    return in;
}

// Uses the steady clock, which does not jump when the system time is set. The indirect call
// through std::function is negligible beside runs of this length.
double seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void muxLong(benchmark::State& state, int format, const char* name)
{
    const LongInputs& in = longInputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, format);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = inputs().dir + "/" + name;
    // Both lengths go through the same muxer and the same output name, so the short run overwrites
    // the long one's file and the two differ in input alone.
    auto run = [&](const std::string& v, const std::string& a) {
        mpegOutMuxInitNames(m, out.c_str(), a.c_str(), nullptr, v.c_str(), 0);
        if (mpegOutMux(m) != 0) state.SkipWithError("multiplexing failed");
        mpegOutMuxDone(m, 0);
    };
    for (auto _ : state) {
        const double whole = seconds([&] { run(in.video, in.audio); });
        const double start = seconds([&] { run(in.shortVideo, in.shortAudio); });
        // With 3.0 s for the long run and 0.1 s for the short one, 2.9 s are counted. The floor
        // keeps the time positive should noise make the short run the slower.
        state.SetIterationTime(std::max(1e-6, whole - start));
    }
    mpegOutMuxFree(m);
    // The short inputs' bytes are taken off as their time was, leaving the rate over the remaining
    // 590 s of the streams.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes - in.shortBytes));
}

void ffmpegLong(benchmark::State& state, const char* format, const char* name)
{
    const LongInputs& in = longInputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    auto cmd = [&](const std::string& v, const std::string& a) {
        return "ffmpeg -v error -y -fflags +genpts -i " + v + " -i " + a + " -c copy -f " + format + " " +
               inputs().dir + "/" + name;
    };
    // Both command lines are put together before the loop, so no string work is timed.
    const std::string whole = cmd(in.video, in.audio), part = cmd(in.shortVideo, in.shortAudio);
    for (auto _ : state) {
        bool ok = true;
        // system() stands before ok in the condition, so the command always runs, and a failure in
        // either run leaves ok false.
        const double w = seconds([&] { ok = std::system(whole.c_str()) == 0 && ok; });
        const double s = seconds([&] { ok = std::system(part.c_str()) == 0 && ok; });
        if (!ok) state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(std::max(1e-6, w - s));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bytes - in.shortBytes));
}

void BM_MuxDvd10Min(benchmark::State& state) { muxLong(state, MUX_TYPE_DVD, "ours10.vob"); }
// UseManualTime() makes the library report what SetIterationTime() was given. The count is fixed
// at three because the library would otherwise repeat these long runs to find one.
BENCHMARK(BM_MuxDvd10Min)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FfmpegDvd10Min(benchmark::State& state) { ffmpegLong(state, "dvd", "ffmpeg10.vob"); }
BENCHMARK(BM_FfmpegDvd10Min)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_MuxTs10Min(benchmark::State& state) { muxLong(state, MUX_TYPE_DVB, "ours10.ts"); }
BENCHMARK(BM_MuxTs10Min)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_FfmpegTs10Min(benchmark::State& state) { ffmpegLong(state, "mpegts", "ffmpeg10.ts"); }
BENCHMARK(BM_FfmpegTs10Min)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Video units of the elementary stream: start offsets at sequence, GOP or picture headers.
std::vector<size_t> unitStarts(const std::vector<uint8_t>& es)
{
    std::vector<size_t> starts;
    // Starts out true so that the first header found opens a unit. After that a new unit can open
    // only once a picture header has been passed, which keeps a sequence header, a GOP header and
    // their picture together.
    bool inPicture = true;
    // Adding 4 on the left, not subtracting it from size(), keeps the bound right for streams
    // shorter than four bytes, and es[i + 3] stays in range.
    for (size_t i = 0; i + 4 <= es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            const int c = es[i + 3];
            if ((c == 0xB3 || c == 0xB8 || c == 0x00) && inPicture) {
                starts.push_back(i);
                inPicture = false;
            }
            // Must follow the test above. For B3, B8, 00, slices, 00 the first unit opens at B3,
            // the first 00 only sets the flag, and the second 00 opens the next unit. Set earlier,
            // the flag would split the first picture from its own headers.
            if (c == 0x00) inPicture = true;
        }
    return starts;
}

void BM_EncoderNotice(benchmark::State& state)
{
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError("ffmpeg could not make the inputs");
        return;
    }
    std::ifstream f(in.video, std::ios::binary);
    std::vector<uint8_t> es((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Caps the stream at 8 MiB, roughly eight seconds at this rate. The last unit may therefore
    // end in mid-picture.
    es.resize(std::min<size_t>(es.size(), 8 << 20));
    std::vector<size_t> starts = unitStarts(es);
    // The end of the data serves as a last boundary, so unit k runs from starts[k] to starts[k +
    // 1]. If no header was found, this is the only entry and the loop below does nothing.
    starts.push_back(es.size());
    int64_t notices = 0;
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, MUX_TYPE_MPEG2);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    for (auto _ : state) {
        // Opening the streams and closing them are kept out of the time, leaving the copies and
        // notices. The muxer itself is reused.
        state.PauseTiming();
        bufstream* sink = mux_open_null_bufstream(65536, nullptr);
        muxMemStream* q = mux_open_memory_bufstream(16 << 20, 4097);
        mpegOutMuxInitStream(m, nullptr, sink);
        // The braces zero the fields not set here. The frame rate is that of the test video.
        stream_settings v{};
        v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
        v.frame_periods = 1;
        v.frame_rate = 25;
        // The muxer takes the reading end of the queue whose writing end the loop below fills.
        mpegOutMuxAddStream(m, &v, &q->reader);
        state.ResumeTiming();
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            const uint32_t n = uint32_t(starts[k + 1] - starts[k]);
            // The bytes go in before the notice that announces them, and info.bytes is the length
            // just copied.
            q->writer.copy(&q->writer, es.data() + starts[k], n);
            mpegAccessUnitInfo info{};
            info.bytes = n;
            info.pictureCodingType = 1;
            q->writer.notice(&q->writer, 0, 0xF0001, &info, 32);
            ++notices;
        }
        state.PauseTiming();
        // The muxer was given both the queue and the sink, so it is finished before either is
        // released.
        mpegOutMuxDone(m, 1);
        mux_free_memory_bufstream(q);
        mux_close_bufstream(&sink, 0);
        state.ResumeTiming();
    }
    mpegOutMuxFree(m);
    // Summed over all iterations, so the item rate is notices per second and its inverse the cost
    // of one, including the copy of its bytes.
    state.SetItemsProcessed(notices);
}
BENCHMARK(BM_EncoderNotice)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
