/*
 * Computes playback ranges, sound chunks, frame and meter positions from plain numbers, truncating
 * toward zero. VmPlayRange settles the end first, then lets VmPlayFromCursor choose the start
 * against it. Only VmFpsWatch keeps state between calls; the other functions depend on their
 * arguments alone.
 */
#include "vmplayplan.h"

#include <algorithm>
#include <cmath>

bool VmPlayFromCursor(double c, double e, double fps, double* start)
{
    if (!(e > c)) return false;
    *start = (1.0 / fps + 0.001 > e - c) ? 0.0 : c;
    return true;
}

bool VmPlayRange(double c, double rangeStart, double rangeEnd, bool clips, double clipsEnd, double fps, double* start,
                 double* end)
{
    const bool clipsInside = clips && clipsEnd > rangeStart && clipsEnd < rangeEnd;
    *end = clipsInside ? clipsEnd : rangeEnd;
    // Without this branch, VmPlayFromCursor would refuse a cursor at or past the shortened end.
    if (clipsInside && c >= clipsEnd && c < rangeEnd) {
        *start = 0.0;
        return true;
    }
    return VmPlayFromCursor(c, *end, fps, start);
}

VmSoundPlan VmPlanSound(double s, double e, double fps, int playbackFrames, unsigned channels, unsigned rate,
                        unsigned bits)
{
    VmSoundPlan p;
    const uint32_t perSecond = uint32_t(uint64_t(channels) * rate * bits / 8);
    // Two channels at 48000 and 16 bits give 192000 bytes a second, so 2 s stays whole and 3 s is
    // chunked.
    if (double(perSecond) * (e - s) < kVmWholeSoundBytes) {
        p.chunked = false;
        p.chunk = e - s;
    } else {
        p.chunked = true;
        p.chunk = double(playbackFrames) / fps;
    }
    p.chunk = std::min(p.chunk, e - s);
    return p;
}

double VmFrameOffset(double t, double fps) { return double(int64_t(t * fps)) / fps; }

int64_t VmLoopStep(double s, double e) { return int64_t((e - s) * 1000.0); }

int VmLevelCount(double s, double e, int channels)
{
    const double n = double(kVmPicksPerSecond) * channels * (e - s);
    return n > 0 ? int(n) : 0;
}

int VmMeterPick(double f, int channels)
{
    if (channels < 1) return 0;
    // With 2 channels and f = 0.5, x is 25, rounded down to 24, the first channel's entry.
    const int x = int(channels * (double(kVmPicksPerSecond) * f));
    return x - x % channels;
}

int64_t VmSampleCount(double from, double to, uint32_t rate)
{
    // Truncating both positions, not their difference, makes adjoining ranges add up without lost
    // samples.
    return int64_t(uint64_t(to * rate + 0.0001)) - int64_t(uint64_t(from * rate + 0.0001));
}

bool VmFpsWatch::frame(int64_t m, double fps, double* shown)
{
    const double dt = double(m - lastFrame) / 1000.0;
    if (dt > 0) lowest = std::min(lowest, 1.0 / dt);
    lastFrame = m;
    if (m - lastUpdate <= 500) return false;
    *shown = lowest;
    lowest = fps;
    lastUpdate = m;
    return true;
}
