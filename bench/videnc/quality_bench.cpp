// Speed at equal quality, on one core: constant-rate I/P/B encoding (N 12, M 3, DVD preset
// buffer) of 120 frames of 720x576 at 25 fps, at 4 and 6 Mbit/s, of five contents (the
// textured pan of the I/P/B benchmark, a noisy pan, a nearly static picture, a pan with a
// scene cut, a fast pan of about 11 pels a frame), by
// - ours at performance levels 0, 4, 6, 8, 12 and 16 (mode 0), with the presets' coding
//   tools (field and frame prediction and DCT, "ours_L16") and with frame prediction and DCT
//   only ("ours_frame_L16"), and
// - ffmpeg's mpeg2video with one thread at its defaults (frame prediction and DCT) and at
//   three higher efforts (rate-distortion macroblock decision; with trellis quantisation;
//   with SATD comparisons and a larger diamond besides), and with field prediction and DCT
//   (+ildct+ilme), alone and with the first two efforts.
// The benchmark thread (and every thread it starts) is held on one core; the frames are
// made before the timing and only the encode is timed. Each stream is decoded once with
// libavcodec's decoder, untimed; the counters give frames per second (of process time), the
// luma PSNR against the source (of the mean squared error over every frame, and the mean of
// the frames' own), the stream's bytes and its digest (equal digests across builds show that
// a change kept our streams byte for byte). A summary table closes the run: for every
// content and rate, each setting's speed (the median and the best of the repetitions, e.g.
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true) beside ffmpeg's
// defaults; then the fastest of our levels at ffmpeg's quality, for three pairings: our
// presets' tools beside ffmpeg's defaults, field tools on both sides, frame tools on both;
// and the least ffmpeg effort that reaches our level 16. The pairings compare the best of the
// repetitions: on a shared machine other work only ever slows a run down.
#include "common/mpegkit.h"
#include "ipb_common.h"
#include "videnc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

using vbench::encodeFfmpeg;
using vbench::encodeOurs;
using vbench::judge;
using vbench::Quality;
using vbench::OneCore;
using vbench::Pan;
using vbench::PanMotion;

constexpr int kWidth = 720, kHeight = 576, kFrames = 120, kDvd = 4;

struct Content {
    const char* name;
    PanMotion motion;
};

const Content kContents[] = {
    {"pan", {2.5, 1.5, 3, -1, 1}},     // the I/P/B benchmark's pan
    {"noisy", {1.5, 0.5, 16, -1, 41}}, // strong grain, new every frame
    {"static", {0.125, 0, 2, -1, 81}}, // an eighth of a pel a frame
    {"cut", {2.5, 1.5, 3, 57, 121}},   // another texture from frame 57, inside a GOP
    {"fast", {10.5, 3.5, 3, -1, 161}}, // about 11 pels a frame
};

const Pan& content(int i)
{
    static std::unique_ptr<Pan> made[std::size(kContents)];
    if (!made[i]) made[i] = std::make_unique<Pan>(kWidth, kHeight, kFrames, kContents[i].motion);
    return *made[i];
}

// ffmpeg's efforts, as encoder options.
struct Effort {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;
};

const std::vector<Effort>& efforts()
{
    static const std::vector<Effort> e = {
        {"ff_default", {}},
        {"ff_rd", {{"mbd", "rd"}}},
        {"ff_rd_trellis", {{"mbd", "rd"}, {"trellis", "1"}}},
        {"ff_rd_trellis_satd",
         {{"mbd", "rd"}, {"trellis", "1"}, {"cmp", "satd"}, {"subcmp", "satd"}, {"dia_size", "2"}}},
        {"ff_field", {{"flags", "+ildct+ilme"}}},
        {"ff_field_rd", {{"flags", "+ildct+ilme"}, {"mbd", "rd"}}},
        {"ff_field_rd_trellis", {{"flags", "+ildct+ilme"}, {"mbd", "rd"}, {"trellis", "1"}}},
    };
    return e;
}

const int kLevels[] = {0, 4, 6, 8, 12, 16};

// How far below ffmpeg's luma PSNR a setting of ours still counts as the same quality: our
// rate control spreads the quantiser by macroblock activity (coarser where texture hides
// the error), which costs PSNR by design on grainy and flat pictures; ffmpeg's defaults
// spend evenly.
constexpr double kSameQualityDb = 0.15;

void report(benchmark::State& state, const Pan& pan, const std::vector<uint8_t>& stream)
{
    const Quality q = judge(stream, pan);
    if (q.frames != pan.n) {
        state.SkipWithError(("decoded " + std::to_string(q.frames) + " frames of " + std::to_string(pan.n)).c_str());
        return;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * pan.n, benchmark::Counter::kIsRate);
    state.counters["psnr_y"] = q.psnr;
    state.counters["psnr_y_frames"] = q.framePsnr;
    state.counters["bytes"] = double(stream.size());
    uint32_t digest = 2166136261u; // FNV-1a, as the I/P/B benchmark's stamp
    for (const uint8_t b : stream) digest = (digest ^ b) * 16777619u;
    state.counters["stamp"] = double(digest);
}

mpeg_v_settings dvdSettings(const Pan& pan, uint32_t rate, int level, bool frameOnly = false)
{
    return ipbSettings(kDvd, pan, rate, level, frameOnly);
}

void ours(benchmark::State& state, int contentIndex, uint32_t rate, int level, bool frameOnly)
{
    const Pan& pan = content(contentIndex);
    const mpeg_v_settings s = dvdSettings(pan, rate, level, frameOnly);
    const OneCore core(true);
    if (!core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        bufstream* out = encodeOurs(s, pan);
        if (!out) {
            state.SkipWithError("settings refused");
            return;
        }
        if (stream.empty()) stream.assign(bsMemStreamData(out), bsMemStreamData(out) + bsMemStreamSize(out));
        out->done(out, 0);
        out->release(out);
    }
    report(state, pan, stream);
}

void ffmpeg(benchmark::State& state, int contentIndex, int64_t rate, const Effort& effort)
{
    const Pan& pan = content(contentIndex);
    const int64_t buffer = int64_t(dvdSettings(pan, uint32_t(rate), 16).vbv_buffer_size) * 16384;
    const OneCore core(true);
    if (!core.on) {
        state.SkipWithError("cannot hold the thread on one core");
        return;
    }
    std::vector<uint8_t> stream;
    for (auto _ : state) {
        const bool keep = stream.empty();
        const char* failed = encodeFfmpeg(pan, rate, buffer, 1, effort.options, [&](const uint8_t* data, int size) {
            if (keep) stream.insert(stream.end(), data, data + size);
        });
        if (failed) {
            state.SkipWithError(failed);
            return;
        }
    }
    report(state, pan, stream);
}

// One row of the summary: a registered benchmark and what its runs gave.
struct Row {
    std::string content, rate, setting;
    bool ours = false;
    double fps = 0, best = 0, psnr = 0, bytes = 0;
    bool seen = false;
};

std::vector<Row> gRows;
std::map<std::string, size_t> gRowOf; // registered name -> row

// The console output, and the values of every run for the summary (the median where runs
// are repeated).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        GetOutputStream().flush(); // shows progress when the output goes to a file
        for (const Run& r : runs) {
            const auto it = gRowOf.find(r.run_name.function_name);
            if (it == gRowOf.end() || r.error_occurred) continue;
            Row& row = gRows[it->second];
            auto value = [&](const char* key) {
                const auto c = r.counters.find(key);
                return c == r.counters.end() ? 0.0 : double(c->second);
            };
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "max") row.best = value("fps");
                if (r.aggregate_name != "median") continue;
            } else {
                row.best = std::max(row.best, value("fps"));
            }
            row.fps = value("fps");
            row.psnr = value("psnr_y");
            row.bytes = value("bytes");
            row.seen = true;
        }
    }
};

const Row* findRow(size_t g, size_t end, const char* setting)
{
    for (size_t i = g; i < end; ++i)
        if (gRows[i].seen && gRows[i].setting == setting) return &gRows[i];
    return nullptr;
}

// The fastest of our settings whose names start with prefix (followed by a level) at the
// base's quality (within kSameQualityDb), or else the best of them.
void printFastestAt(size_t g, size_t end, const char* label, const char* prefix, const Row* base)
{
    if (!base || base->best <= 0) return;
    const std::string p = prefix;
    const Row* fastest = nullptr;
    const Row* closest = nullptr;
    for (size_t i = g; i < end; ++i) {
        const Row& r = gRows[i];
        if (!r.seen || !r.ours || r.setting.compare(0, p.size(), p) != 0 || !std::isdigit(r.setting[p.size()]))
            continue;
        if (r.psnr >= base->psnr - kSameQualityDb && (!fastest || r.best > fastest->best)) fastest = &r;
        if (!closest || r.psnr > closest->psnr) closest = &r;
    }
    if (fastest)
        std::printf("  %s: %s at %s's quality (%+.2f dB), %.2fx its speed\n", label, fastest->setting.c_str(),
                    base->setting.c_str(), fastest->psnr - base->psnr, fastest->best / base->best);
    else if (closest)
        std::printf("  %s: none at %s's quality; best %s, %+.2f dB, %.2fx its speed\n", label, base->setting.c_str(),
                    closest->setting.c_str(), closest->psnr - base->psnr, closest->best / base->best);
}

void printSummary()
{
    std::printf("\n%-7s %-5s %-21s %8s %8s %7s %8s %9s\n", "content", "rate", "setting", "fps", "best fps", "best x",
                "Y-PSNR", "KB");
    for (size_t g = 0; g < gRows.size();) {
        size_t end = g;
        while (end < gRows.size() && gRows[end].content == gRows[g].content && gRows[end].rate == gRows[g].rate) ++end;
        const Row* base = findRow(g, end, "ff_default");
        const Row* field = findRow(g, end, "ff_field");
        const Row* top = findRow(g, end, "ours_L16");
        for (size_t i = g; i < end; ++i) {
            const Row& r = gRows[i];
            if (!r.seen) continue;
            std::printf("%-7s %-5s %-21s %8.1f %8.1f %7.2f %8.2f %9.1f\n", r.content.c_str(), r.rate.c_str(),
                        r.setting.c_str(), r.fps, r.best, base && base->best > 0 ? r.best / base->best : 0.0, r.psnr,
                        r.bytes / 1024);
        }
        printFastestAt(g, end, "presets' tools beside ffmpeg's defaults", "ours_L", base);
        printFastestAt(g, end, "field tools on both sides", "ours_L", field);
        printFastestAt(g, end, "frame tools on both sides", "ours_frame_L", base);
        if (top) {
            const Row* match = nullptr; // the least effort (first listed) reaching level 16
            const Row* best = nullptr;
            for (size_t i = g; i < end; ++i) {
                const Row& r = gRows[i];
                if (!r.seen || r.ours) continue;
                if (!match && r.psnr >= top->psnr) match = &r;
                if (!best || r.psnr > best->psnr) best = &r;
            }
            if (match)
                std::printf("  ffmpeg at ours_L16's PSNR: %s, ours_L16 at %.2fx its speed\n", match->setting.c_str(),
                            top->best / match->best);
            else if (best)
                std::printf(
                    "  no ffmpeg setting reaches ours_L16's PSNR: best %s, %.2f dB below; ours_L16 at %.2fx its "
                    "speed\n",
                    best->setting.c_str(), top->psnr - best->psnr, top->best / best->best);
        }
        g = end;
    }
    std::fflush(stdout);
}

void registerAll()
{
    for (int ci = 0; ci < int(std::size(kContents)); ++ci)
        for (const uint32_t rate : {4000000u, 6000000u}) {
            const std::string rateName = std::to_string(rate / 1000000) + "M";
            auto add = [&](const std::string& setting, bool isOurs, auto fn) {
                const std::string name = std::string("Quality/") + kContents[ci].name + "/" + rateName + "/" + setting;
                gRowOf[name] = gRows.size();
                gRows.push_back(Row{kContents[ci].name, rateName, setting, isOurs});
                // Frames per second of process time: on a shared machine other programs may
                // take turns on the core, which the wall clock would count as ours.
                benchmark::RegisterBenchmark(name.c_str(), fn)
                    ->Unit(benchmark::kMillisecond)
                    ->MeasureProcessCPUTime()
                    ->ComputeStatistics("max", [](const std::vector<double>& v) {
                        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
                    });
            };
            for (const bool frameOnly : {false, true})
                for (const int level : kLevels)
                    add(std::string(frameOnly ? "ours_frame_L" : "ours_L") + std::to_string(level), true,
                        [ci, rate, level, frameOnly](benchmark::State& st) { ours(st, ci, rate, level, frameOnly); });
            for (const Effort& e : efforts())
                add(e.name, false, [ci, rate, &e](benchmark::State& st) { ffmpeg(st, ci, rate, e); });
        }
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printSummary();
    return 0;
}
