// Test input format: media files "*.vmtm" whose frames carry their frame number and field
// parity in the pixels and whose sound is a ramp of the media time; counts opens and closes.
#include <cinttypes>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "velmira/xohost.h"
#include "xopic.h"
#include "xosound.h"

// Registers an input format by running a script on the host that carries the callbacks' addresses
// as hexadecimal numbers. An open call returns a handle holding what the later frame or segment
// calls need, and the matching close call frees it. Pictures and samples are computed from the
// requested media time and the stream's parameters, so a test can read from the content which time
// was fetched. Counters shared by all handles record the calls.
#define ADDR "0x%" PRIXPTR
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Counts {
    int videoOpens, videoCloses, audioOpens, audioCloses, frames, segments;
};
// Nothing resets these counts while the module stays loaded, so compare values taken before and
// after an action.
Counts g_counts{};

// Allocated by videoOpen and freed by videoClose. The function table f is borrowed from the host
// and must outlive the handle.
struct Handle {
    int width, height;
    double timebase;
    XoHostFunctions* f;
};

uint32_t streamValue(t_XoHostInfo* h, struct t_TwMedia* m, int s, const char* key)
{
    // Starts at 0, so a key the host does not write reads as 0, which matches neither of the
    // stream types looked for, 1 and 2.
    uint32_t v = 0;
    h->functions->myMediaGetSet(h, m, uint32_t(s), 0, key, nullptr, nullptr, &v);
    return v;
}

int probe(t_XoHostInfo*, struct t_TwMedia*)
{
    return 0; // the tests fill their media records themselves
}

void* videoOpen(t_XoHostInfo* h, struct t_TwMedia* m)
{
    // Counted before the stream search, so an open that returns null raises the count as well,
    // without leaving a handle to close.
    __atomic_fetch_add(&g_counts.videoOpens, 1, __ATOMIC_RELAXED);
    int video = -1;
    // There is no early exit: among the first four streams the last one of type 1 wins, whereas
    // audioOpen takes the first of type 2.
    for (int s = 0; s < 4; ++s)
        if (streamValue(h, m, s, "streamtype") == 1) video = s;
    if (video < 0) return nullptr;
    double tb = 25.0;
    h->functions->myMediaGetSet(h, m, uint32_t(video), 0, "timebase", nullptr, &tb, nullptr);
    return new Handle{int(streamValue(h, m, video, "width")), int(streamValue(h, m, video, "height")), tb,
                      h->functions};
}

} // namespace

// Pixel (c, r) of the frame at media time t: blue = frame number, green = a line ramp with the
// line's parity in its low bit, red = a column ramp, alpha = 255 minus the frame's half (0 or 1).
EXPORT void TestMediaPaint(double t, double timebase, _color_t* buf, int width, int height, int pitch)
{
    // The small offset keeps a time that rounding left just under a boundary in its frame. At
    // timebase 25, t = 0.30 gives about 7.500001: frame 7, half 1, alpha 254.
    const double x = t * timebase + 1e-6;
    // Blue keeps the low eight bits only, so frame 256 looks like frame 0.
    const int frame = int(std::floor(x));
    const int half = x - frame >= 0.5 ? 1 : 0;
    // The pitch counts pixels, not bytes. With height 5, row 1 gives 255 / 4 = 63, cleared to 62,
    // then 63 with its parity bit; row 2 gives 127, cleared to 126.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            buf[size_t(r) * size_t(pitch) + size_t(c)] =
                _color_t{uint8_t(frame), uint8_t(((r * 255 / std::max(1, height - 1)) & ~1) | (r & 1)),
                         uint8_t(c * 255 / std::max(1, width - 1)), uint8_t(255 - half)};
}

namespace {

void paint(const Handle* hd, double t, _color_t* buf, int width, int height, int pitch)
{
    TestMediaPaint(t, hd->timebase, buf, width, height, pitch);
}

int videoGetFrameBuf(t_XoHostInfo*, void* h, double t, _color_t* buf, int w, int hgt, int pitch)
{
    auto* hd = static_cast<Handle*>(h);
    // A size other than the stream's is refused rather than scaled, and does not count as a frame.
    if (w != hd->width || hgt != hd->height) return 0;
    __atomic_fetch_add(&g_counts.frames, 1, __ATOMIC_RELAXED);
    paint(hd, t, buf, w, hgt, pitch);
    return 1;
}

t_XoPic* videoGetFrame(t_XoHostInfo*, void* h, double t)
{
    auto* hd = static_cast<Handle*>(h);
    t_XoPic* pic = hd->f->myPicCreate32(hd->width, hd->height);
    if (pic) {
        __atomic_fetch_add(&g_counts.frames, 1, __ATOMIC_RELAXED);
        paint(hd, t, pic->pix32, hd->width, hd->height, hd->width);
    }
    return pic;
}

void videoClose(t_XoHostInfo*, void* h)
{
    __atomic_fetch_add(&g_counts.videoCloses, 1, __ATOMIC_RELAXED);
    delete static_cast<Handle*>(h);
}

struct AudioHandle {
    XoHostFunctions* f;
    uint32_t rate, channels;
};

void* audioOpen(t_XoHostInfo* h, struct t_TwMedia* m)
{
    __atomic_fetch_add(&g_counts.audioOpens, 1, __ATOMIC_RELAXED);
    for (int s = 0; s < 4; ++s)
        if (streamValue(h, m, s, "streamtype") == 2)
            return new AudioHandle{h->functions, streamValue(h, m, s, "rate"), streamValue(h, m, s, "channels")};
    return nullptr;
}

// Sample of channel c at media time t: t + c (a ramp per channel).
t_XoSound* audioGetSegment(t_XoHostInfo*, void* h, double from, double to)
{
    auto* a = static_cast<AudioHandle*>(h);
    t_XoSound* s = a->f->XoSoundCreate(from, to, a->rate, a->channels);
    if (!s) return nullptr;
    __atomic_fetch_add(&g_counts.segments, 1, __ATOMIC_RELAXED);
    // The host's sound decides the number of samples. From 2.0 at rate 48000, sample 24000 of
    // channel 1 is 2.5 + 1 = 3.5, so values go well beyond the range -1 to 1.
    for (uint32_t i = 0; i < s->samples; ++i)
        for (uint32_t c = 0; c < s->channels; ++c)
            s->data[size_t(i) * s->channels + c] = float(from + double(i) / a->rate + c);
    return s;
}

void audioClose(t_XoHostInfo*, void* h)
{
    __atomic_fetch_add(&g_counts.audioCloses, 1, __ATOMIC_RELAXED);
    delete static_cast<AudioHandle*>(h);
}

} // namespace

EXPORT const Counts* TestMediaCounts() { return &g_counts; }

EXPORT void XoDeclare(t_XoHostInfo* host)
{
    char text[2048];
    // The arguments must follow the order of the ADDR fields in the text. All are plain integers,
    // so the compiler cannot notice two swapped callbacks.
    std::snprintf(text, sizeof text,
                  "XoInputFormat fmt; fmt.Sign = \"Test media\"; fmt.Name = \"Test media\"; "
                  "fmt.Version = 1; fmt.FileExts = \"vmtm\"; fmt.Probe = " ADDR
                  "; "
                  "fmt.VideoOpen = " ADDR "; fmt.VideoGetFrame = " ADDR
                  "; "
                  "fmt.VideoGetFrameBuf = " ADDR "; fmt.VideoClose = " ADDR
                  "; "
                  "fmt.AudioOpen = " ADDR "; fmt.AudioGetSegment = " ADDR
                  "; "
                  "fmt.AudioClose = " ADDR "; InputFormatAdd( fmt );",
                  reinterpret_cast<uintptr_t>(&probe), reinterpret_cast<uintptr_t>(&videoOpen),
                  reinterpret_cast<uintptr_t>(&videoGetFrame), reinterpret_cast<uintptr_t>(&videoGetFrameBuf),
                  reinterpret_cast<uintptr_t>(&videoClose), reinterpret_cast<uintptr_t>(&audioOpen),
                  reinterpret_cast<uintptr_t>(&audioGetSegment), reinterpret_cast<uintptr_t>(&audioClose));
    host->functions->myScriptExecuteEnv(host, reinterpret_cast<uintptr_t>(host), text);
}
