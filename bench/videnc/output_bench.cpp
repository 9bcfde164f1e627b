// Picture output speed: every layout, the members the encoder calls (_422, _420i,
// _420p) and every processor group, beside libswscale converting the same yuv420p
// pictures in the same run.
#include "output/outkernels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef VIDENC_OUTPUT_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

struct Picture {
    int w, h;
    std::vector<uint8_t> y, u, v, out;
    Picture(int width, int height, int bpp)
        : w(width),
          h(height),
          y(size_t(width) * height),
          u(y.size() / 2),
          v(y.size() / 2),
          out(size_t(width) * height * bpp)
    {
        uint32_t s = 777;
        for (auto* p : {&y, &u, &v})
            for (auto& b : *p) {
                s = s * 1664525u + 1013904223u;
                b = uint8_t(s >> 24);
            }
    }
};

void counters(benchmark::State& st)
{
    st.counters["us_per_picture"] =
        benchmark::Counter(double(st.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runKernel(benchmark::State& st, outputKernel k, int bpp, int w, int h)
{
    Picture p(w, h, bpp);
    const planarPicture pic{p.y.data(), p.u.data(), p.v.data()};
    for (auto _ : st) {
        k(p.out.data(), w * bpp, w, &pic, w, h, 0, 0);
        benchmark::ClobberMemory();
    }
    counters(st);
}

#ifdef VIDENC_OUTPUT_SWSCALE
void runSwscale(benchmark::State& st, AVPixelFormat fmt, int bpp, int w, int h)
{
    Picture p(w, h, bpp);
    SwsContext* ctx =
        sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, fmt, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const uint8_t* sp[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
    const int ss[4] = {w, w / 2, w / 2, 0};
    uint8_t* dp[4] = {p.out.data(), nullptr, nullptr, nullptr};
    const int ds[4] = {w * bpp, 0, 0, 0};
    for (auto _ : st) {
        sws_scale(ctx, sp, ss, 0, h, dp, ds);
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    counters(st);
}
#endif

const bool registered = [] {
    const int sizes[2][2] = {{720, 576}, {1920, 1080}};
    const OutKind kinds[] = {OutKind::k422, OutKind::k420i, OutKind::k420p};
    for (const auto& sz : sizes) {
        const int w = sz[0], h = sz[1];
        const std::string dim = std::to_string(w) + "x" + std::to_string(h);
        for (int l = 0; l < int(OutLayout::Count); ++l) {
            const auto lay = OutLayout(l);
            if (lay == OutLayout::VUYA) continue; // no descriptor reaches it
            const int bpp = outputBytesPerPixel(lay);
            for (OutKind k : kinds)
                for (int g = 0; g < int(OutGroup::Count); ++g) {
                    const auto grp = OutGroup(g);
                    benchmark::RegisterBenchmark(
                        ("output/" + dim + "/" + outputKernelName(lay, k, grp)).c_str(),
                        [=](benchmark::State& st) { runKernel(st, outputKernelFor(lay, k, grp), bpp, w, h); });
                }
        }
#ifdef VIDENC_OUTPUT_SWSCALE
        const struct {
            const char* name;
            AVPixelFormat fmt;
            int bpp;
        } sws[] = {{"uyvy422", AV_PIX_FMT_UYVY422, 2},   {"yuyv422", AV_PIX_FMT_YUYV422, 2},
                   {"rgb555le", AV_PIX_FMT_RGB555LE, 2}, {"rgb565le", AV_PIX_FMT_RGB565LE, 2},
                   {"bgr24", AV_PIX_FMT_BGR24, 3},       {"bgra", AV_PIX_FMT_BGRA, 4}};
        for (const auto& s : sws)
            benchmark::RegisterBenchmark(("output/" + dim + "/swscale_yuv420p_" + s.name).c_str(),
                                         [=](benchmark::State& st) { runSwscale(st, s.fmt, s.bpp, w, h); });
#endif
    }
    return true;
}();

} // namespace
BENCHMARK_MAIN();
