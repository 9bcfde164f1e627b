// 720 x 576 frames through the plug-in's blur, keyers, overlay, deinterlacer, recolor, spread,
// gradient and test pattern, each beside libavfilter's nearest filter (gblur and boxblur,
// chromakey, colorkey, blend, yadif, hue + eq, dblur, gradients, smptebars), and a 100-segment
// shape fill beside FreeType's rasteriser. Each libavfilter graph runs on one thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "fxbench.h"
#include "kernels.h"

#ifdef VM_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif

namespace {

using namespace fxbench;

// The argument is passed on as the blur size. The libavfilter counterparts use it directly as the
// boxblur radius and half of it as the gblur sigma: 10 pairs with sigma 5, 100 with sigma 50.
void BM_Blur(benchmark::State& state)
{
    BenchHost host;
    t_XoPic* src = natural(1);
    for (auto _ : state) {
        t_XoPic* out = FillBlurImage(&host.hi, src, double(state.range(0)));
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Blur)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Bluescreen(benchmark::State& state)
{
    BenchHost host;
    t_XoPic* key = natural(2);
    t_XoPic* bg = natural(3);
    for (auto _ : state) {
        // Bluescreen works on the picture it is given, so each pass starts from a fresh copy of
        // the background. Without it, later passes would key over an earlier result. The copy
        // counts towards the measured time.
        t_XoPic* out = XoPicCopy(bg);
        Bluescreen(&host.hi, out, key, 0.25f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    XoPicDelete(key);
    XoPicDelete(bg);
    perFrame(state);
}
BENCHMARK(BM_Bluescreen)->Unit(benchmark::kMillisecond);

void BM_ColorKeyer(benchmark::State& state)
{
    BenchHost host;
    // Assigning a list replaces the whole container, so entries set by an earlier benchmark are
    // dropped here rather than merged.
    g_floats = {{3, 0.2}, {4, 0.4}, {5, 1.0}};
    t_XoPic* a = natural(4);
    t_XoPic* b = natural(5);
    std::vector<_color_t> out(size_t(W) * H);
    host.hi.inputA = a->pix32;
    host.hi.inputB = b->pix32;
    host.hi.output = out.data();
    for (auto _ : state) {
        KeyerRenderVideoRT(&host.hi);
        benchmark::DoNotOptimize(out.data());
    }
    XoPicDelete(a);
    XoPicDelete(b);
    perFrame(state);
}
BENCHMARK(BM_ColorKeyer)->Unit(benchmark::kMillisecond);

void BM_Overlay(benchmark::State& state)
{
    BenchHost host;
    t_XoPic* fg = natural(6);
    t_XoPic* bg = natural(7);
    // Allocated once and reused, so creating the output picture is not part of the timing, unlike
    // in the benchmarks that receive a new picture per pass.
    t_XoPic* out = XoPicCreate(W, H, 32);
    for (auto _ : state) {
        OverlayCombine(bg, fg, fg, 0.25f, 5, 0, 0, &host.hi, out);
        benchmark::DoNotOptimize(out->pix32);
    }
    XoPicDelete(fg);
    XoPicDelete(bg);
    XoPicDelete(out);
    perFrame(state);
}
BENCHMARK(BM_Overlay)->Unit(benchmark::kMillisecond);

void BM_Deinterlace(benchmark::State& state)
{
    t_XoPic* src = natural(8);
    std::vector<uint32_t> out(size_t(W) * H);
    for (auto _ : state) {
        // Needs no host: it works on bare buffers and sees each 4-byte _color_t as one 32-bit
        // word, hence the cast.
        deinterlace(out.data(), reinterpret_cast<uint32_t*>(src->pix32), W, H, 10, 20, 0);
        benchmark::DoNotOptimize(out.data());
    }
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Deinterlace)->Unit(benchmark::kMillisecond);

void BM_Recolor(benchmark::State& state)
{
    BenchHost host;
    // Saturation, brightness, contrast and tint on.
    g_ints = {{13, 1}, {14, 1}, {15, 1}, {16, 1}};
    g_floats = {{5, 0.55}, {6, 0.45}, {7, 0.4}, {8, 0.2}, {9, 0.5}};
    t_XoPic* src = natural(9);
    for (auto _ : state) {
        t_XoPic* out = recolor_pic(src, 0.5, &host.hi);
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Recolor)->Unit(benchmark::kMillisecond);

void BM_Spread(benchmark::State& state)
{
    BenchHost host;
    t_XoPic* src = natural(10);
    for (auto _ : state) {
        t_XoPic* out = SpreadPicDir(src, 10.0, 0.5, 1.0, 11, 0, &host.hi);
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Spread)->Unit(benchmark::kMillisecond);

// There is no input picture; the result depends on the host's settings and the parameters alone.
// The same holds for BM_TestPattern, and both are paired with libavfilter sources instead of
// filters.
void BM_Gradient(benchmark::State& state)
{
    BenchHost host;
    g_floats = {{2, 0.0}, {4, 1.0}, {5, 0.5}, {11, 1.0}};
    g_ints = {{8, 0}};
    for (auto _ : state) {
        t_XoPic* out = GradientRenderVideo(&host.hi);
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    perFrame(state);
}
BENCHMARK(BM_Gradient)->Unit(benchmark::kMillisecond);

void BM_TestPattern(benchmark::State& state)
{
    BenchHost host;
    g_ints = {{0, 0}};
    for (auto _ : state) {
        t_XoPic* out = TestPatternRenderVideo(&host.hi);
        benchmark::DoNotOptimize(out->pix32);
        XoPicDelete(out);
    }
    perFrame(state);
}
BENCHMARK(BM_TestPattern)->Unit(benchmark::kMillisecond);

// A closed curve of 100 cubic segments over most of the frame.
struct Seg {
    // Start point, end point and two offsets. The offsets are relative: the cubic control points
    // are s + u and e + v, as BM_FreetypeFill100 spells out. Zero offsets would give a straight
    // line.
    double s[2], e[2], u[2], v[2];
};
// Samples 100 points on a wavy circle and joins them smoothly. At a shared point the incoming
// offset is the exact negative of the outgoing one, both being a sixth of the distance between
// that point's two neighbours, so the curve has no corners.
std::vector<Seg> wobbly()
{
    std::vector<std::pair<double, double>> p;
    const int n = 100;
    for (int i = 0; i < n; ++i) {
        // The radius swings between 230 * 0.8 = 184 and 230 * 1.2 = 276 with seven bumps. Around
        // the centre (360.3, 288.4) that stays within y 12.4 to 564.4, so the whole curve fits the
        // 576 rows.
        const double t = 2 * M_PI * i / n, r = 230 * (1 + 0.2 * std::sin(7 * t));
        p.push_back({360.3 + r * std::cos(t), 288.4 + r * std::sin(t)});
    }
    std::vector<Seg> c;
    for (int i = 0; i < n; ++i) {
        auto a = p[size_t(i)], b = p[size_t((i + 1) % n)];
        // The indices wrap so that the curve closes: for i = 0 the previous point is p[99], and
        // for i = 99 the next two are p[0] and p[1]. Adding n - 1 instead of subtracting 1 keeps
        // the index from going negative.
        auto pa = p[size_t((i + n - 1) % n)], nb = p[size_t((i + 2) % n)];
        c.push_back({{a.first, a.second},
                     {b.first, b.second},
                     {(b.first - pa.first) / 6, (b.second - pa.second) / 6},
                     {-(nb.first - a.first) / 6, -(nb.second - a.second) / 6}});
    }
    return c;
}
// Read by both fills, so the plug-in and FreeType rasterise the same curve. Each benchmark
// rebuilds it before use.
std::vector<Seg> g_segments;
// Feeds g_segments to the callback and ignores the shape and the time. A callback result other
// than 1 ends the walk, and 0 is passed back to the caller. Each segment is a copy, so a callback
// that writes to the arrays leaves g_segments unchanged.
int curves(t_XoHostInfo*, TwGeo*, double, int, void* user, XoCurveCallback cb)
{
    for (Seg s : g_segments)
        if (cb(user, s.s, s.e, s.u, s.v) != 1) return 0;
    return 1;
}

void BM_ShapeFill100(benchmark::State& state)
{
    BenchHost host;
    host.table.myGeoCurvesGet = &curves;
    g_segments = wobbly();
    t_XoPic* pic = XoPicCreate(W, H, 32);
    char text[64];
    for (auto _ : state) {
        // The TwGeo pointer is only an address to hand over; curves never looks at it. The picture
        // is not cleared between passes, so later fills land on the earlier one.
        FillShape(&host.hi, text, pic, reinterpret_cast<TwGeo*>(&g_segments), 0.0, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(pic->pix32);
    }
    XoPicDelete(pic);
    perFrame(state);
}
BENCHMARK(BM_ShapeFill100)->Unit(benchmark::kMillisecond);

#ifdef VM_HAVE_FREETYPE
void BM_FreetypeFill100(benchmark::State& state)
{
    g_segments = wobbly();
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Outline o;
    // Three points per segment, 100 * 3 = 300, in one contour. The end point is not stored because
    // the next segment starts there, and FreeType closes the last segment to the first point.
    FT_Outline_New(lib, 300, 1, &o);
    int k = 0;
    auto put = [&](double x, double y, char tag) {
        // FreeType takes coordinates in 1/64 pixel: x = 360.3 becomes 23059.
        o.points[k].x = FT_Pos(std::lround(x * 64));
        // FreeType's y axis points up, so y is mirrored first: 288.4 becomes 576 - 288.4 = 287.6,
        // then 18406 in 1/64 pixel.
        o.points[k].y = FT_Pos(std::lround((H - y) * 64));
        o.tags[k++] = tag;
    };
    for (const Seg& s : g_segments) {
        put(s.s[0], s.s[1], FT_CURVE_TAG_ON);
        put(s.s[0] + s.u[0], s.s[1] + s.u[1], FT_CURVE_TAG_CUBIC);
        put(s.e[0] + s.v[0], s.e[1] + s.v[1], FT_CURVE_TAG_CUBIC);
    }
    // A contour is described by the index of its last point, here 299, not by a count.
    o.contours[0] = short(k - 1);
    o.flags |= FT_OUTLINE_EVEN_ODD_FILL; // keep the owner flag: Done frees the arrays
    std::vector<uint8_t> buffer(size_t(W) * H);
    FT_Bitmap bm{};
    bm.rows = H;
    bm.width = W;
    bm.pitch = W;
    bm.buffer = buffer.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bm;
    params.source = &o;
    params.flags = FT_RASTER_FLAG_AA;
    for (auto _ : state) {
        // FT_Outline_Render does not clear its target, so coverage from the pass before must be
        // wiped first. The wipe is part of the measured time.
        std::memset(buffer.data(), 0, buffer.size());
        FT_Outline_Render(lib, &o, &params);
        benchmark::DoNotOptimize(buffer.data());
    }
    // The outline goes before the library, since its arrays are released through the library's
    // memory functions.
    FT_Outline_Done(lib, &o);
    FT_Done_FreeType(lib);
    perFrame(state);
}
BENCHMARK(BM_FreetypeFill100)->Unit(benchmark::kMillisecond);
#endif

#ifdef VM_HAVE_AVFILTER
void BM_FfmpegGblur10(benchmark::State& s) { filtered(s, "[in0]gblur=sigma=5:steps=1[out]"); }
void BM_FfmpegBoxblur10(benchmark::State& s) { filtered(s, "[in0]boxblur=10:1[out]"); }
void BM_FfmpegGblur100(benchmark::State& s) { filtered(s, "[in0]gblur=sigma=50:steps=1[out]"); }
void BM_FfmpegBoxblur100(benchmark::State& s)
{
    // boxblur accepts a radius up to half the shorter side of a plane: 288 for a full-size plane,
    // 144 for chroma at half size. 100 fits both.
    filtered(s, "[in0]boxblur=100:1:chroma_radius=100:alpha_radius=100[out]");
}
void BM_FfmpegChromakey(benchmark::State& s)
{
    // chromakey works on YUV and writes its result into alpha, so the input is first converted to
    // a format that has both.
    filtered(s, "[in0]format=yuva420p,chromakey=color=0x2820E6:similarity=0.25[out]");
}
void BM_FfmpegColorkey(benchmark::State& s)
{
    filtered(s, "[in0]colorkey=color=0x00C8FF:similarity=0.2:blend=0.2[out]");
}
void BM_FfmpegBlend(benchmark::State& s)
{
    // The opacity of 0.25 matches the 0.25f given to OverlayCombine. Planar gbrap keeps the blend
    // in RGB.
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]blend=all_mode=normal:all_opacity=0.25[out]", 2);
}
// mode=0 gives one output frame per input frame. deint=0 processes all frames; otherwise frames
// not marked as interlaced could pass through untouched and nothing would be measured.
void BM_FfmpegYadif(benchmark::State& s) { filtered(s, "[in0]yadif=mode=0:deint=0[out]"); }
// Both filters work on YUV, so the conversion from RGB is part of the time.
void BM_FfmpegHueEq(benchmark::State& s) { filtered(s, "[in0]hue=s=0.8,eq=brightness=0.05:contrast=1.1[out]"); }
void BM_FfmpegDblur(benchmark::State& s) { filtered(s, "[in0]format=gbrap,dblur=angle=30:radius=10[out]"); }
void BM_FfmpegGradients(benchmark::State& s)
{
    // The size is written out and must match W and H. The speed is close to zero, so the gradient
    // hardly changes from frame to frame.
    generated(s, "gradients=s=720x576:n=2:type=linear:speed=0.00001,format=bgra[out]");
}
void BM_FfmpegSmptebars(benchmark::State& s) { generated(s, "smptebars=s=720x576,format=bgra[out]"); }
BENCHMARK(BM_FfmpegGblur10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBoxblur10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegGblur100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBoxblur100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegChromakey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegColorkey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegYadif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegHueEq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDblur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegGradients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSmptebars)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
