// Picture import speed: every layout, variant and processor group beside the plain form,
// and libswscale converting the same frames to yuv420p in the same run.
#include "import/kernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef VIDENC_IMPORT_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

// Times picture import kernels and, where enabled, libswscale on the same pseudo-random pixels.
// Frame owns one packed source and three output planes; runKernel and runSwscale allocate it
// outside the timed loop and convert it once per pass. The benchmarks are not declared one by one:
// the initialiser of registered builds their names and closures in nested loops before main
// starts.
struct Frame {
    int w, h, bpp;
    std::vector<uint8_t> src, y, u, v;
    // Each chroma plane gets half the luma size, enough for 4:2:2: at 720 x 576 that is 414720
    // luma bytes and 207360 for each of u and v. The 4:2:0 forms need only half of that. y has to
    // stay declared before u and v, whose sizes are read from it.
    Frame(int width, int height, int bytesPerPixel)
        : w(width),
          h(height),
          bpp(bytesPerPixel),
          src(size_t(width) * height * bytesPerPixel),
          y(size_t(width) * height),
          u(y.size() / 2),
          v(y.size() / 2)
    {
        // The fixed start value gives equal bytes on each run. The top byte is used because the
        // low bits of such a generator repeat after short periods.
        uint32_t s = 12345;
        for (auto& b : src) {
            s = s * 1664525u + 1013904223u;
            b = uint8_t(s >> 24);
        }
    }
};

void runKernel(benchmark::State& st, importKernel k, int w, int h, int bpp)
{
    Frame f(w, h, bpp);
    planarPicture p{f.y.data(), f.u.data(), f.v.data()};
    for (auto _ : st) {
        k(f.src.data(), w * bpp, w, &p, w, h);
        benchmark::ClobberMemory();
    }
    // The rate is passes times 1e-6 per second, and kInvert turns it over into microseconds per
    // pass: 2000 passes in one second give 0.002, shown as 500.
    st.counters["us_per_frame"] =
        benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Indexed by the numeric value of ImportFamily, so the order must match the enum and a new family
// needs an entry here; kVariants follows ImportVariant in the same way.
const char* kFamilies[] = {"UyVy", "UYVY", "YuYv", "YUY2", "VUYA", "R24C", "R32C", "BGR3", "BGR4"};
const char* kVariants[] = {"422", "420i", "420p"};

#ifdef VIDENC_IMPORT_SWSCALE
void runSwscale(benchmark::State& st, AVPixelFormat fmt, int w, int h, int bpp)
{
    Frame f(w, h, bpp);
    // Input and output sizes are equal, so the pass converts the format without resizing. The
    // context is made once, outside the timing.
    SwsContext* ctx = sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* sp[4] = {f.src.data(), nullptr, nullptr, nullptr};
    const int ss[4] = {w * bpp, 0, 0, 0};
    uint8_t* dp[4] = {f.y.data(), f.u.data(), f.v.data(), nullptr};
    const int ds[4] = {w, w / 2, w / 2, 0};
    for (auto _ : st) {
        sws_scale(ctx, sp, ss, 0, h, dp, ds);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    st.counters["us_per_frame"] =
        benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
#endif

// The value itself is not used for anything; the variable exists so that its initialiser runs.
const bool registered = [] {
    const int sizes[2][2] = {{720, 576}, {1920, 1080}};
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1];
        const std::string dim = std::to_string(w) + "x" + std::to_string(h);
        for (int f = 0; f < int(ImportFamily::Count); ++f) {
            const auto fam = ImportFamily(f);
            const int bpp = importBytesPerPixel(fam);
            for (int v = 0; v < int(ImportVariant::Count); ++v) {
                const auto var = ImportVariant(v);
                // The closure copies its values because the loop variables are gone by the time
                // the benchmark runs.
                benchmark::RegisterBenchmark(
                    ("import/" + dim + "/in" + kFamilies[f] + "_" + kVariants[v] + "_plain").c_str(),
                    [=](benchmark::State& st) { runKernel(st, plainImportKernel(fam, var), w, h, bpp); });
                for (int g = 0; g < int(ImportGroup::Count); ++g) {
                    const auto grp = ImportGroup(g);
                    benchmark::RegisterBenchmark(
                        ("import/" + dim + "/" + importKernelName(fam, var, grp)).c_str(),
                        [=](benchmark::State& st) { runKernel(st, importKernelFor(fam, var, grp), w, h, bpp); });
                }
            }
        }
#ifdef VIDENC_IMPORT_SWSCALE
        const struct {
            const char* name;
            AVPixelFormat fmt;
            int bpp;
        } sws[] = {{"uyvy422", AV_PIX_FMT_UYVY422, 2},
                   {"yuyv422", AV_PIX_FMT_YUYV422, 2},
                   {"bgr24", AV_PIX_FMT_BGR24, 3},
                   {"bgra", AV_PIX_FMT_BGRA, 4}};
        // Capturing s by value copies the whole entry, so the closure does not depend on the local
        // array sws.
        for (const auto& s : sws)
            benchmark::RegisterBenchmark(("import/" + dim + "/swscale_" + s.name + "_yuv420p").c_str(),
                                         [=](benchmark::State& st) { runSwscale(st, s.fmt, w, h, s.bpp); });
#endif
    }
    return true;
}();

} // namespace
BENCHMARK_MAIN();
