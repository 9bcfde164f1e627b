// 720 x 576 frames through Mapper, Paste, the rotated paste and DistortByMask beside
// libavfilter's perspective, blend, rotate and displace (each graph on one thread), and Crumble
// (one particle a pixel) at three clip positions: every particle is simulated from its start.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "carried.h"
#include "fxbench.h"
#include "twvideoone.h"
#include "xopic.h"

namespace {

using fxbench::create32;
using fxbench::errorSet;
using fxbench::floatParam;
using fxbench::g_floats;
using fxbench::g_ints;
using fxbench::H;
using fxbench::intParam;
using fxbench::perFrame;
using fxbench::W;
// The quadrilateral (top-left, bottom-left, bottom-right, top-right) of Mapper and perspective.
const double kQuad[4][2] = {{120, 40}, {40, 540}, {660, 500}, {600, 60}};

// Keyed by input handle. An entry with a null picture still counts as an assigned input, which
// BM_DistortByMask relies on.
std::map<intptr_t, t_XoPic*> g_pictures;
std::map<intptr_t, TwVideoOne*> g_frames;

// The handle is the field number plus one, so that 0 is left to mean no input: field 0 becomes 1,
// provided g_pictures has that key.
intptr_t inputGet(t_XoHostInfo*, int field, int) { return g_pictures.count(field + 1) ? field + 1 : 0; }
// Lends the stored picture without copying it. The benchmark that filled g_pictures frees it.
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double)
{
    auto it = g_pictures.find(input);
    return it == g_pictures.end() ? nullptr : it->second;
}
// Yields a non-null address and nothing more. It must not be read as a shape; quadCurves and hull
// ignore it.
TwGeo* someShape(t_XoHostInfo*, int, int) { return reinterpret_cast<TwGeo*>(&g_floats); }
// Reports the four sides of kQuad as curves with zero offsets, which makes them straight lines.
// The index wraps, so the last side leads from corner 3 back to corner 0. The arrays are locals
// and valid only during the callback.
int quadCurves(t_XoHostInfo*, TwGeo*, double, int, void* user, XoCurveCallback cb)
{
    for (int i = 0; i < 4; ++i) {
        double s[2] = {kQuad[i][0], kQuad[i][1]}, e[2] = {kQuad[(i + 1) % 4][0], kQuad[(i + 1) % 4][1]}, z[2] = {0, 0};
        cb(user, s, e, z, z);
    }
    return 1;
}
int hull(t_XoHostInfo*, TwGeo*, double* box, double)
{
    box[0] = 300, box[1] = 200, box[2] = 420, box[3] = 380;
    return 1;
}
TwVideoOne* frameCopy(t_XoHostInfo*, TwVideoOne* target, TwVideoOne* source)
{
    return TwVideoOneCopy(target, source, false);
}
void frameDelete(t_XoHostInfo*, TwVideoOne* f) { TwVideoOneDelete(f); }
// The track pointer is really an integer key into g_frames. The key must exist, since the entry is
// dereferenced at once. Copying the plane in one block requires the target to have the same row
// length and height as the source.
TwVideoOne* renderVideo(t_XoHostInfo*, VmTrack* track, TwVideoOne* into)
{
    const TwVideoOne* s = g_frames[reinterpret_cast<intptr_t>(track)];
    std::memcpy(into->planeBuffer, s->planeBuffer, size_t(H) * s->planeBytesPerLine);
    return into;
}

// Holds the host info and its function table together. hi points at the table in the same object,
// so a copied BenchHost would still refer to the original's table.
struct BenchHost {
    BenchHost()
    {
        // Clearing comes before the assignments, so callbacks that are not filled in stay null.
        std::memset(&hi, 0, sizeof hi);
        std::memset(&table, 0, sizeof table);
        table.TwErrorSet = &errorSet;
        table.myPicCreate32 = &create32;
        table.XoPicDelete = &XoPicDelete;
        table.XoPicCopy = &XoPicCopy;
        table.myParamFloatGet = &floatParam;
        table.myParamIntGet = &intParam;
        table.myParamInputGet = &inputGet;
        table.myRenderPic = &renderPic;
        table.myParamGeoGet = &someShape;
        table.myGeoCurvesGet = &quadCurves;
        table.myParamGeoHull = &hull;
        table.myTwVideoOneCopy = &frameCopy;
        table.myTwVideoOneDelete = &frameDelete;
        table.myRenderVideoUMP = &renderVideo;
        hi.functions = &table;
        hi.width = W;
        hi.height = H;
        hi.bitsPerPixel = 32;
        hi.pixelAspect = 1.0;
        hi.timebase = 25;
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
    }
    t_XoHostInfo hi;
    XoHostFunctions table;
};

// A picture of smooth detail with an opaque alpha.
t_XoPic* natural(int seed)
{
    t_XoPic* p = XoPicCreate(W, H, 32);
    // The waves stay within 28 to 228 and 38 to 218, so the casts to 8 bits cannot wrap. The
    // vertical ramp uses integer division: row 288 gives 127 and the last row 254.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p->pix32[y * W + x] = {uint8_t(128 + 100 * std::sin(0.031 * x + seed)), uint8_t(255 * y / H),
                                   uint8_t(128 + 90 * std::cos(0.017 * (x + y) + seed)), 255};
    return p;
}


void BM_Mapper(benchmark::State& state)
{
    BenchHost h;
    t_XoPic* bg = natural(1);
    t_XoPic* src = natural(2);
    for (auto _ : state) {
        // The mapper draws into this copy, so each pass meets an untouched background. Copying and
        // freeing it are part of the measured time.
        t_XoPic* out = XoPicCopy(bg);
        benchmark::DoNotOptimize(PicMapper(&h.hi, out, src, nullptr, someShape(nullptr, 0, 0), 0, 3, 0, 1.0,
                                           int(state.range(0)), 0, 0, 0, 0, 0, 0, 0));
        XoPicDelete(out);
    }
    XoPicDelete(bg);
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_Mapper)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Paste(benchmark::State& state)
{
    BenchHost h;
    g_pictures = {{1, natural(1)}, {2, natural(2)}};
    g_floats = {{3, 1.0}};
    g_ints = {{4, 5}, {6, 1}}; // full coverage, multiply
    for (auto _ : state) XoPicDelete(PasteRenderVideo(&h.hi));
    for (auto& [k, p] : g_pictures) XoPicDelete(p);
    // The pictures have just been freed, so the entries are removed as well. Otherwise inputGet
    // would still report them as assigned to the next benchmark.
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond);

void BM_PicPasteEx(benchmark::State& state)
{
    t_XoPic* dst = natural(1);
    t_XoPic* src = natural(2);
    for (auto _ : state) {
        // Pastes around the frame centre (360, 288), and 0.3 is the angle BM_FfmpegRotate uses
        // too. dst is not restored between passes, so each paste lands on the previous result.
        PicPasteEx(dst, src, W / 2.0, H / 2.0, 0.3, 1.0, 1.0);
        benchmark::DoNotOptimize(dst->pix32);
    }
    XoPicDelete(dst);
    XoPicDelete(src);
    perFrame(state);
}
BENCHMARK(BM_PicPasteEx)->Unit(benchmark::kMillisecond);

void BM_DistortByMask(benchmark::State& state)
{
    BenchHost h;
    DBM_SOURCE = 0, DBM_MASK = 1, DBM_AMOUNT = 2, DBM_DISPLACEMENT = 3, DBM_MASK_MODE = 4;
    g_pictures = {{1, nullptr}, {2, nullptr}}; // inputs 0 and 1 assigned
    TwVideoOne* src = TwVideoOneCreate(TW_LAYOUT_BGRA, W, H);
    t_XoPic* p = natural(3);
    // Goes row by row because the frame's row length need not equal the picture's 720 * 4 bytes.
    for (int y = 0; y < H; ++y)
        std::memcpy(src->planeBuffer + size_t(y) * src->planeBytesPerLine, p->pix32 + y * W, W * 4);
    XoPicDelete(p);
    // One frame plays both source and mask, so it is deleted only once after the loop.
    g_frames = {{1, src}, {2, src}};
    g_floats = {{2, 0.02}};
    g_ints = {{3, 1}, {4, 0}};
    TwVideoOne* out = TwVideoOneCreate(TW_LAYOUT_BGRA, W, H);
    for (auto _ : state) benchmark::DoNotOptimize(DistortByMaskMakeVideoUMP(&h.hi, out));
    TwVideoOneDelete(out);
    TwVideoOneDelete(src);
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_DistortByMask)->Unit(benchmark::kMillisecond);

// Crumble at 10, 50 and 100 percent of a 2-second clip.
void BM_Crumble(benchmark::State& state)
{
    BenchHost h;
    CRUMBLE_BACKGROUND = 0, CRUMBLE_FOREGROUND = 1, CRUMBLE_MATTE = 2, CRUMBLE_DURATION = 3, CRUMBLE_PARTICLES = 4;
    CRUMBLE_BURST_SPEED = 7, CRUMBLE_DRIFT_STRENGTH = 11, CRUMBLE_ORDER = 14;
    // Fields 0 and 1 get handles 1 and 2. The matte, field 2, would need handle 3, so inputGet
    // answers 0 for it.
    g_pictures = {{1, natural(1)}, {2, natural(2)}};
    g_floats = {{3, 1.0}, {7, 0.3}, {11, 0.2}};
    g_ints = {{4, 0}, {14, 2}};
    h.hi.clipStart = 0, h.hi.clipEnd = 2;
    // Both values come from the percentage and have to agree: 50 gives 1 second and position 0.5
    // in the 2-second clip.
    h.hi.time = 2.0 * double(state.range(0)) / 100, h.hi.position = double(state.range(0)) / 100;
    for (auto _ : state) XoPicDelete(CrumbleRenderVideo(&h.hi));
    for (auto& [k, pic] : g_pictures) XoPicDelete(pic);
    g_pictures.clear();
    perFrame(state);
}
BENCHMARK(BM_Crumble)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

#ifdef VM_HAVE_AVFILTER
using fxbench::filtered;

void BM_FfmpegPerspective(benchmark::State& s)
{
    // The same corners as kQuad in a different order. The filter wants top-left, top-right,
    // bottom-left, bottom-right, which are entries 0, 3, 1 and 2. sense=destination sends the
    // picture's corners to these points rather than sampling from them.
    filtered(s,
             "[in0]perspective=x0=120:y0=40:x1=600:y1=60:x2=40:y2=540:x3=660:y3=500:sense=destination:"
             "interpolation=linear[out]");
}
void BM_FfmpegBlend(benchmark::State& s)
{
    filtered(s, "[in0]format=gbrap[a];[in1]format=gbrap[b];[a][b]blend=all_mode=multiply[out]", 2);
}
void BM_FfmpegRotate(benchmark::State& s) { filtered(s, "[in0]rotate=0.3:bilinear=1[out]"); }
// displace takes three inputs: the picture, then one map for x and one for y. BM_DistortByMask
// makes do with a source and a single mask.
void BM_FfmpegDisplace(benchmark::State& s) { filtered(s, "[in0][in1][in2]displace=edge=blank[out]", 3); }
BENCHMARK(BM_FfmpegPerspective)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegRotate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegDisplace)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
