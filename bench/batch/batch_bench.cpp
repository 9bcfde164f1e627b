// The demo's batch render as a user runs it, beside two peers making the same DV AVI (PAL, 48 kHz
// stereo PCM) of the same timeline: a red and a blue colour joined by a one-second dissolve over a
// sine, at 4, 16 and 64 seconds.
//   vmedit /R          every core (the default) and one thread (VM_RENDER_THREADS=1); with
//                      VM_BENCH_BASE_VMEDIT naming another build's vmedit, that one too (the
//                      figures before a change, in the same run)
//   melt               colour producers, -mix 25 with the luma mixer, a tone track, avformat
//   ffmpeg             lavfi colour sources, xfade, sine, dvvideo and pcm_s16le
// Each iteration is one whole process; the time is its wall time, "cpu_ms" its user and system
// time a frame, "fps" the frames a second. Runs are interleaved and repeated five times by
// default, and the medians are the figures to compare.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string workDir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vm_bench_batch_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

bool have(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The demo project of the given length, made once.
std::string demo(int seconds)
{
    const std::string base = workDir() + "/demo" + std::to_string(seconds);
    const std::string project = base + ".vmpf";
    struct stat st {};
    if (stat(project.c_str(), &st) == 0) return project;
    const std::string cmd = "HOME=" + workDir() + " QT_QPA_PLATFORM=offscreen " VM_MAKE_DEMO " --plain --seconds " +
                            std::to_string(seconds) + " " + project + " " + base + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 ? project : std::string();
}

// Runs cmd once per iteration, timing its wall and CPU time.
void runProcess(benchmark::State& state, const std::string& cmd, int frames)
{
    double cpu = 0;
    for (auto _ : state) {
        const double c0 = childCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        cpu += childCpuSeconds() - c0;
        if (rc != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(frames) * n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = 1000.0 * cpu / (n * frames);
}

void BM_Vmedit(benchmark::State& state, int threads, bool base)
{
    const char* program = base ? std::getenv("VM_BENCH_BASE_VMEDIT") : VMEDIT;
    if (!program || !*program) {
        state.SkipWithError("VM_BENCH_BASE_VMEDIT not set");
        return;
    }
    const int seconds = int(state.range(0));
    const std::string project = demo(seconds);
    if (project.empty()) {
        state.SkipWithError("vm_make_demo failed");
        return;
    }
    std::string env = "HOME=" + workDir() + " QT_QPA_PLATFORM=offscreen VMEDIT_NO_BOXES=1 ";
    if (threads) env += "VM_RENDER_THREADS=" + std::to_string(threads) + " ";
    runProcess(state, env + program + " -platform offscreen /R " + project + " >/dev/null 2>&1", seconds * 25);
}

void BM_Melt(benchmark::State& state)
{
    if (!have("melt")) {
        state.SkipWithError("melt not installed");
        return;
    }
    const int seconds = int(state.range(0)), frames = seconds * 25;
    // Red for 63 frames, blue for the rest, the last 25 of red mixed into the first 25 of blue.
    const std::string cmd =
        "melt -quiet -profile dv_pal colour:0xe61919ff out=62 colour:0x1919e6ff out=" + std::to_string(frames - 39) +
        " -mix 25 -mixer luma -audio-track tone: out=" + std::to_string(frames - 1) +
        " -consumer avformat:" + workDir() +
        "/melt.avi f=avi vcodec=dvvideo acodec=pcm_s16le ar=48000 channels=2 >/dev/null 2>&1";
    runProcess(state, cmd, frames);
}

void BM_Ffmpeg(benchmark::State& state)
{
    if (!have("ffmpeg")) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    const int seconds = int(state.range(0)), frames = seconds * 25;
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i color=c=0xe61919:s=720x576:r=25:d=2.5 -f lavfi -i "
        "color=c=0x1919e6:s=720x576:r=25:d=" +
        std::to_string(seconds - 1.5) +
        " -f lavfi -i sine=frequency=440:sample_rate=48000:d=" + std::to_string(seconds) +
        " -filter_complex \"[0][1]xfade=transition=fade:duration=1:offset=1.5,format=yuv420p,setsar=16/15[v]\" -map "
        "\"[v]\" -map 2 -ac 2 -c:v dvvideo -c:a pcm_s16le " +
        workDir() + "/ffmpeg.avi >/dev/null 2>&1";
    runProcess(state, cmd, frames);
}

void lengths(benchmark::internal::Benchmark* b)
{
    b->Arg(4)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_Vmedit, all_cores, 0, false)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, one_thread, 1, false)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, base, 0, true)->Apply(lengths);
BENCHMARK(BM_Melt)->Apply(lengths);
BENCHMARK(BM_Ffmpeg)->Apply(lengths);

} // namespace

// Five interleaved repetitions unless the command line says otherwise.
int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", mix = "--benchmark_enable_random_interleaving=true";
    bool hasReps = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) hasReps = true;
    if (!hasReps) {
        args.push_back(reps.data());
        args.push_back(mix.data());
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
