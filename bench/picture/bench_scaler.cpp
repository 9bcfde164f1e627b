// The scaler against libswscale on the same pictures and formats, and the reference
// colour forms (SIMD, plain) against the table-driven portable forms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "colourconv.h"
#include "scaler.h"

#ifdef VM_HAVE_SWSCALE
extern "C" {
#include <libswscale/swscale.h>
}
#endif

namespace {

std::vector<uint8_t> picture(int w, int h)
{
    // Widening w first makes the whole product size_t. Rows are packed without padding, so the
    // stride is w * 4.
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &v[(size_t(y) * w + x) * 4];
            // The ramp stays below 255: with w = 1920, x = 960 gives 127 and the last column,
            // 1919, gives 254.
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            // The sine keeps this byte between 28 and 228, so the conversion to uint8_t never
            // wraps.
            p[2] = uint8_t(128 + 100 * std::sin(x * 0.02 + y * 0.03));
            p[3] = 255;
        }
    return v;
}

// One scaling task, read by both runOurs and runSws so that they work on equal sizes. dstBpp is in
// bytes and must match dstFourCC, since buffer size and stride are computed from it. Only runOurs
// reads flags; runSws gets its own as an argument.
struct Job {
    int sw, sh, dw, dh;
    uint32_t dstFourCC;
    int dstBpp;
    uint32_t flags;
};

void runOurs(benchmark::State& state, const Job& j)
{
    auto src = picture(j.sw, j.sh);
    std::vector<uint8_t> dst(size_t(j.dw) * j.dh * j.dstBpp);
    for (auto _ : state) {
        // Everything this expression does, set-up included, is timed for each picture, whereas
        // runSws creates its context once before its loop. For downYuy2 the strides are 1920 * 4 =
        // 7680 and 720 * 2 = 1440 bytes.
        Scaler(0, FOURCC_BGRA, src.data(), j.sw * 4, j.sw, j.sh, j.dstFourCC, dst.data(), j.dw * j.dstBpp, j.dw, j.dh,
               nullptr, j.flags, nullptr, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    // Items are destination pixels, 414,720 per pass at 720x576. The cast comes first because an
    // int product would overflow from 5,179 passes on.
    state.SetItemsProcessed(int64_t(state.iterations()) * j.dw * j.dh);
}

#ifdef VM_HAVE_SWSCALE
void runSws(benchmark::State& state, const Job& j, AVPixelFormat dstFmt, int swsFlags)
{
    auto src = picture(j.sw, j.sh);
    std::vector<uint8_t> dst(size_t(j.dw) * j.dh * j.dstBpp);
    SwsContext* ctx =
        sws_getContext(j.sw, j.sh, AV_PIX_FMT_BGRA, j.dw, j.dh, dstFmt, swsFlags, nullptr, nullptr, nullptr);
    // libswscale takes one pointer and one stride per plane. These formats are packed, so only the
    // first entry is used.
    const uint8_t* sp[4] = {src.data(), nullptr, nullptr, nullptr};
    const int ss[4] = {j.sw * 4, 0, 0, 0};
    uint8_t* dp[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int ds[4] = {j.dw * j.dstBpp, 0, 0, 0};
    for (auto _ : state) {
        // Row 0 and a height of j.sh pass the whole source as a single slice.
        sws_scale(ctx, sp, ss, 0, j.sh, dp, ds);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(int64_t(state.iterations()) * j.dw * j.dh);
}
#endif

// Source and destination sizes are equal, so this job changes only the pixel format. The others
// shrink by about 2.67 across and 1.875 down.
const Job yuy2 = {720, 576, 720, 576, FOURCC_YUYV, 2, 0};
const Job down = {1920, 1080, 720, 576, FOURCC_BGRA, 4, 1};
const Job downYuy2 = {1920, 1080, 720, 576, FOURCC_YUYV, 2, 1};
const Job downBilinear = {1920, 1080, 720, 576, FOURCC_BGRA, 4, 2};

void BM_Ours_BGRA_to_YUY2_720x576(benchmark::State& s) { runOurs(s, yuy2); }
void BM_Ours_1080p_to_576_decimating(benchmark::State& s) { runOurs(s, down); }
void BM_Ours_1080p_to_576_decimating_YUY2(benchmark::State& s) { runOurs(s, downYuy2); }
void BM_Ours_1080p_to_576_bilinear(benchmark::State& s) { runOurs(s, downBilinear); }
BENCHMARK(BM_Ours_BGRA_to_YUY2_720x576);
BENCHMARK(BM_Ours_1080p_to_576_decimating);
BENCHMARK(BM_Ours_1080p_to_576_decimating_YUY2);
BENCHMARK(BM_Ours_1080p_to_576_bilinear);

#ifdef VM_HAVE_SWSCALE
// Each libswscale run takes the same Job as its counterpart above: point sampling for the
// equal-size job, area averaging beside the decimating ones, bilinear beside bilinear.
void BM_Sws_BGRA_to_YUY2_720x576(benchmark::State& s) { runSws(s, yuy2, AV_PIX_FMT_YUYV422, SWS_POINT); }
void BM_Sws_1080p_to_576_area(benchmark::State& s) { runSws(s, down, AV_PIX_FMT_BGRA, SWS_AREA); }
void BM_Sws_1080p_to_576_area_YUY2(benchmark::State& s) { runSws(s, downYuy2, AV_PIX_FMT_YUYV422, SWS_AREA); }
void BM_Sws_1080p_to_576_bilinear(benchmark::State& s) { runSws(s, downBilinear, AV_PIX_FMT_BGRA, SWS_BILINEAR); }
BENCHMARK(BM_Sws_BGRA_to_YUY2_720x576);
BENCHMARK(BM_Sws_1080p_to_576_area);
BENCHMARK(BM_Sws_1080p_to_576_area_YUY2);
BENCHMARK(BM_Sws_1080p_to_576_bilinear);
#endif

// One conversion line of 720 pixels in each form.
void colourForm(benchmark::State& state, ColourConvId id, int form)
{
    const ColourConvInfo& info = colourConvInfo[id];
    // Four bytes per pixel fit the widest format used; a YUYV line fills only the first 1,440
    // bytes.
    std::vector<uint8_t> src(720 * 4), dst(720 * 4);
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats; i = 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
    // 0 picks the SIMD form, 1 the plain one and any other number the portable one.
    ScalerLineFn fn = form == 0 ? info.simd : form == 1 ? info.plain : info.portable;
    for (auto _ : state) {
        // The same line is converted 576 times, so a pass covers as many pixels as a 720x576
        // picture while touching only two small buffers.
        for (int row = 0; row < 576; ++row) fn(0, dst.data(), src.data(), 720);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 720 * 576);
}

void BM_Colour_YUYV_from_BGRA_simd(benchmark::State& s) { colourForm(s, CC_YUYV_from_BGRA, 0); }
void BM_Colour_YUYV_from_BGRA_plain(benchmark::State& s) { colourForm(s, CC_YUYV_from_BGRA, 1); }
void BM_Colour_YUYV_from_BGRA_portable(benchmark::State& s) { colourForm(s, CC_YUYV_from_BGRA, 2); }
void BM_Colour_BGRA_from_YUYV_simd(benchmark::State& s) { colourForm(s, CC_BGRA_from_YUYV, 0); }
void BM_Colour_BGRA_from_YUYV_plain(benchmark::State& s) { colourForm(s, CC_BGRA_from_YUYV, 1); }
void BM_Colour_BGRA_from_YUYV_portable(benchmark::State& s) { colourForm(s, CC_BGRA_from_YUYV, 2); }
void BM_Colour_VUYA_from_BGRA_simd(benchmark::State& s) { colourForm(s, CC_VUYA_from_BGRA, 0); }
void BM_Colour_VUYA_from_BGRA_plain(benchmark::State& s) { colourForm(s, CC_VUYA_from_BGRA, 1); }
void BM_Colour_VUYA_from_BGRA_portable(benchmark::State& s) { colourForm(s, CC_VUYA_from_BGRA, 2); }
BENCHMARK(BM_Colour_YUYV_from_BGRA_simd);
BENCHMARK(BM_Colour_YUYV_from_BGRA_plain);
BENCHMARK(BM_Colour_YUYV_from_BGRA_portable);
BENCHMARK(BM_Colour_BGRA_from_YUYV_simd);
BENCHMARK(BM_Colour_BGRA_from_YUYV_plain);
BENCHMARK(BM_Colour_BGRA_from_YUYV_portable);
BENCHMARK(BM_Colour_VUYA_from_BGRA_simd);
BENCHMARK(BM_Colour_VUYA_from_BGRA_plain);
BENCHMARK(BM_Colour_VUYA_from_BGRA_portable);

} // namespace

BENCHMARK_MAIN();
