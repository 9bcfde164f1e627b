// The demo's batch render as a user runs it, beside two peers making the same DV AVI (PAL, 48 kHz
// stereo PCM) of the same timeline: a red and a blue colour joined by a one-second dissolve over a
// sine, at 4, 16 and 64 seconds.
//   vmedit /R          every core (the default) and one thread (VM_RENDER_THREADS=1); on three
//                      cores (taskset: the first three this program may run on) with its threads
//                      and with one; with VM_BENCH_BASE_VMEDIT naming another build's vmedit, that
//                      one too (the figures before a change, in the same run)
//   melt               colour producers, -mix 25 with the luma mixer, a tone track, avformat
//   ffmpeg             lavfi colour sources, xfade, sine, dvvideo and pcm_s16le
// Each iteration is one whole process; the time is its wall time, "cpu_ms" its user and system
// time a frame, "fps" the frames a second, "startup_ms" the time from the start of the process
// to the creation of its output file (the start-up before the first frame). Runs are interleaved
// and repeated five times by default, and the medians are the figures to compare.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string workDir()
{
    // Kept in a plain array: the removal at exit runs after the string's destructor.
    static char tmpl[] = "/tmp/vm_bench_batch_XXXXXX";
    static const std::string dir = [] {
        if (!mkdtemp(tmpl)) return std::string("/tmp");
        // The demos and renders take half a gigabyte: gone when the run ends.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(tmpl, ec);
        });
        return std::string(tmpl);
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

// The first time a file whose name holds `marker` is made or opened in the work folder, from the
// moment of the watch's start (seconds; negative while there was none).
class FirstFile {
public:
    explicit FirstFile(const std::string& marker)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, workDir().c_str(), IN_CREATE | IN_OPEN) < 0) return;
        start_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this, marker] { watch(marker); });
    }
    ~FirstFile()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    double seconds()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return at_;
    }

private:
    void watch(const std::string& marker)
    {
        alignas(inotify_event) char buffer[4096];
        while (!stop_ && at_ < 0) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 2) <= 0) continue;
            const auto now = std::chrono::steady_clock::now();
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            for (ssize_t at = 0; got > 0 && at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len && std::strstr(e->name, marker.c_str()))
                    at_ = std::chrono::duration<double>(now - start_).count();
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }
    int fd_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<double> at_{-1};
};

// Runs cmd once per iteration, timing its wall and CPU time, and the time until the output
// file (a name holding `output`) is made. The file `made` of the run before is removed first,
// outside the time: on a file system that discards freed blocks at once, replacing a large file
// costs a pause of its own (0.4 s for the 64 s demo here) that is not the render's.
void runProcess(benchmark::State& state, const std::string& cmd, int frames, const std::string& output,
                const std::string& made)
{
    double cpu = 0, startup = 0;
    for (auto _ : state) {
        unlink(made.c_str());
        const double c0 = childCpuSeconds();
        FirstFile first(output);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        cpu += childCpuSeconds() - c0;
        startup += first.seconds();
        if (rc != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(frames) * n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms"] = 1000.0 * cpu / (n * frames);
    state.counters["startup_ms"] = 1000.0 * startup / n;
}

// taskset's list of the first `cores` processors this program may run on ("" without as many).
std::string firstCores(int cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::string list;
    for (int c = 0, found = 0; c < CPU_SETSIZE && found < cores; ++c)
        if (CPU_ISSET(c, &set)) {
            if (found++) list += ',';
            list += std::to_string(c);
            if (found == cores) return list;
        }
    return {};
}

// threads 0: the saver's choice (the cores it may run on); cores 0: every core of this program.
void BM_Vmedit(benchmark::State& state, int threads, bool base, int cores)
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
    if (cores) {
        const std::string list = firstCores(cores);
        if (list.empty() || !have("taskset")) {
            state.SkipWithError("too few cores or no taskset");
            return;
        }
        env += "taskset -c " + list + " ";
    }
    runProcess(state, env + program + " -platform offscreen /R " + project + " >/dev/null 2>&1", seconds * 25, ".avi.",
               workDir() + "/demo" + std::to_string(seconds) + ".avi");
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
    runProcess(state, cmd, frames, "melt.avi", workDir() + "/melt.avi");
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
    runProcess(state, cmd, frames, "ffmpeg.avi", workDir() + "/ffmpeg.avi");
}

void lengths(benchmark::internal::Benchmark* b)
{
    b->Arg(4)->Arg(16)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK_CAPTURE(BM_Vmedit, all_cores, 0, false, 0)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, one_thread, 1, false, 0)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, three_cores, 0, false, 3)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, three_cores_one_thread, 1, false, 3)->Apply(lengths);
BENCHMARK_CAPTURE(BM_Vmedit, base, 0, true, 0)->Apply(lengths);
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
