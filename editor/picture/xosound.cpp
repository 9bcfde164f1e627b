// Sound buffers: creation, integer sample exchange, rate and channel conversion,
// and writing one sound into another.
#include "xosound.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

// Changed through std::atomic_ref, so creates and deletes on several threads lose no count; the
// relaxed order makes no promise about other memory.
int32_t xosoundnum = 0;

namespace {

// A frame position truncated toward zero. In 64 bits: at 48 kHz a time past 12.4 hours (within
// the 99 hours of a timeline) no longer fits 32; what fits gives the same count as before.
int64_t framePosition(double x)
{
    // Written as a negated test because both comparisons are false for NaN, which then also gives
    // 0. The bounds lie inside int64_t, so the cast below is defined.
    if (!(x > -9.0e18 && x < 9.0e18)) return 0; // not a number, or no time of any timeline
    return int64_t(x);
}

} // namespace

// Each end is truncated on its own, so the counts of adjoining ranges add up to the count of the
// whole. At rate 10, 0.05 to 0.15 gives 1 - 0 = 1 frame and 0.15 to 0.2 gives 2 - 1 = 1. The
// 0.0001 lifts products that rounding left just under a whole number. A reversed range can give a
// negative count.
extern "C" int64_t XoSoundFrameCount(double from, double to, uint32_t rate)
{
    return framePosition(to * rate + 0.0001) - framePosition(from * rate + 0.0001);
}

// Makes a silent sound, all samples zero, which the caller must release with XoSoundDelete.
// Returns null when the arguments are refused or memory runs out, and then nothing stays allocated
// or counted.
extern "C" t_XoSound* XoSoundCreate(double from, double to, uint32_t rate, uint32_t channels)
{
    const int64_t count = XoSoundFrameCount(from, to, rate);
    // a reversed range, more frames than the record counts or too many channels
    if (count < 0 || count > int64_t(UINT32_MAX) || channels > 0xffff) return nullptr;
    auto* s = static_cast<t_XoSound*>(std::calloc(1, sizeof(t_XoSound)));
    if (!s) return nullptr;
    const size_t values = size_t(count) * channels;
    // At least one float is asked for, so that an empty sound still gets a buffer and null here
    // means only that memory ran out.
    s->data = static_cast<float*>(std::calloc(values ? values : 1, sizeof(float)));
    if (!s->data) {
        std::free(s);
        return nullptr;
    }
    s->from = from;
    s->to = to;
    s->samples = uint32_t(count);
    s->rate = rate;
    s->channels = uint16_t(channels);
    std::atomic_ref<int32_t>(xosoundnum).fetch_add(1, std::memory_order_relaxed);
    return s;
}

// Null is accepted and leaves the count as it is.
extern "C" void XoSoundDelete(t_XoSound* sound)
{
    if (!sound) return;
    std::free(sound->data);
    std::free(sound);
    std::atomic_ref<int32_t>(xosoundnum).fetch_sub(1, std::memory_order_relaxed);
}

// Sample bytes plus a fixed 32: 48000 stereo frames give 384032. The sound must not be null.
extern "C" long XoSoundRAM(t_XoSound* sound) { return long(sound->samples) * sound->channels * 4 + 32; }

// Gives an independent copy with its own samples. The record is copied whole first, so until the
// next allocation s->data still points at the source's buffer; on failure only the new record may
// be freed.
extern "C" t_XoSound* XoSoundCopy(t_XoSound* sound)
{
    auto* s = static_cast<t_XoSound*>(std::malloc(sizeof(t_XoSound)));
    if (!s) return nullptr;
    *s = *sound;
    const size_t values = size_t(sound->samples) * sound->channels;
    s->data = static_cast<float*>(std::malloc(values ? values * sizeof(float) : 1));
    if (!s->data) {
        std::free(s);
        return nullptr;
    }
    if (values) std::memcpy(s->data, sound->data, values * sizeof(float));
    std::atomic_ref<int32_t>(xosoundnum).fetch_add(1, std::memory_order_relaxed);
    return s;
}

// Fills the sound's frames from interleaved 8-bit unsigned or 16-bit signed samples, taking the
// source frame at or before each position without interpolation. Frames past the end of the input
// keep what they held. The result is 1 on each path, so it does not tell whether anything was
// read.
extern "C" int XoSoundEnsample(t_XoSound* sound, void* data, long size, uint32_t rate, uint32_t channels, uint32_t bits)
{
    if (bits != 8 && bits != 16) return 1;
    // Nothing to read from a frame of no channels or into a sound without a rate.
    if (channels == 0 || sound->rate == 0 || size <= 0) return 1;
    const int64_t frameBytes = int64_t((bits + 7) / 8) * channels;
    // Only whole frames count: 10 bytes of 16-bit stereo hold 2 frames, and the last 2 bytes are
    // ignored.
    const int64_t n = size / frameBytes;
    // Source frames per frame of the sound. Data at 22050 for a sound at 44100 gives 0.5, so each
    // source frame is used twice.
    const double r = double(rate) / sound->rate;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t C = sound->channels;
    for (uint32_t i = 0; i < sound->samples; ++i) {
        const int64_t j = int64_t(i * r);
        if (j >= n) break;
        for (uint32_t c = 0; c < C; ++c) {
            // Channels the input lacks repeat its last one, so mono data fills both sides of a
            // stereo sound.
            const uint32_t dc = c >= channels ? channels - 1 : c;
            const int64_t at = j * channels + dc;
            float v;
            if (bits == 8) {
                // Scales by 1/128 around 128: 0 becomes -1, 128 becomes 0 and 255 becomes
                // 0.9921875.
                v = float((bytes[at] - 128) * 0.0078125);
            } else {
                // Put together from single bytes, low byte first, so neither the alignment of the
                // data nor the byte order of the machine matters.
                const int16_t s16 = int16_t(uint16_t(bytes[2 * at] | bytes[2 * at + 1] << 8));
                v = float(s16 * 3.0518509e-5);
            }
            sound->data[size_t(i) * C + c] = v;
        }
    }
    return 1;
}

// Writes the sound as interleaved integers and returns the size in bytes. With a null out it only
// measures, so a caller can ask for the size, allocate and call again with the same format.
extern "C" long XoSoundDesample(t_XoSound* sound, void* out, uint32_t rate, uint32_t channels, uint32_t bits)
{
    if (bits != 8 && bits != 16) return 0;
    const int64_t m = std::max<int64_t>(0, XoSoundFrameCount(sound->from, sound->to, rate));
    const long size = long(int64_t((bits + 7) / 8) * channels * m);
    if (!out || rate == 0 || sound->channels == 0) return size;
    const double r = double(sound->rate) / rate;
    auto* bytes = static_cast<uint8_t*>(out);
    const uint32_t C = sound->channels;
    for (int64_t i = 0; i < m; ++i) {
        const int64_t j = int64_t(i * r);
        // Frames come from the times, so the source may end first. The bytes after that are left
        // untouched, though the returned size includes them.
        if (j >= int64_t(sound->samples)) break;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t sc = c >= C ? C - 1 : c;
            // Values beyond full scale are cut off here; otherwise the integer casts below could
            // overflow.
            const float v = std::clamp(sound->data[size_t(j) * C + sc], -1.0f, 1.0f);
            const int64_t at = i * channels + c;
            if (bits == 8) {
                // Maps -1 to 0 and 1 to 255.
                bytes[at] = uint8_t(int((v + 1.0) * 127.5));
            } else {
                const auto s16 = uint16_t(int16_t(v * 32767.0 + 0.001));
                bytes[2 * at] = uint8_t(s16);
                bytes[2 * at + 1] = uint8_t(s16 >> 8);
            }
        }
    }
    return size;
}

// Returns the sound itself when the rate already fits, otherwise a new one that the caller must
// delete. Compare the pointers before deleting. Null means the new sound could not be made.
extern "C" t_XoSound* XoSoundConvertSPS(t_XoSound* sound, uint32_t rate)
{
    if (sound->rate == rate) return sound;
    t_XoSound* t = XoSoundCreate(sound->from, sound->to, rate, sound->channels);
    if (!t) return nullptr;
    const uint32_t C = sound->channels;
    const int64_t oldR = sound->rate, newR = rate;
    const int64_t srcN = sound->samples, dstN = t->samples;
    if (oldR == 0 || newR == 0 || srcN == 0) return t;
    if (newR > oldR) {
        for (int64_t i = 0; i < srcN; ++i) {
            // Whole-number arithmetic makes the spans adjoin without drift: from 22050 to 44100,
            // source frame 1 covers target frames 2 and 3.
            const int64_t a = i * newR / oldR;
            const int64_t b = std::min((i + 1) * newR / oldR, dstN);
            if (b <= a) continue;
            // The last source frame has no successor and is paired with itself, so its value is
            // held.
            const int64_t i1 = i + 1 < srcN ? i + 1 : i;
            for (uint32_t c = 0; c < C; ++c) {
                const long double s0 = sound->data[size_t(i) * C + c], s1 = sound->data[size_t(i1) * C + c];
                for (int64_t k = a; k < b; ++k) t->data[size_t(k) * C + c] = float((k - a) * (s1 - s0) / (b - a) + s0);
            }
        }
    } else {
        for (int64_t j = 0; j < dstN; ++j) {
            // The spans are computed apart from the frame counts: the last one may start
            // at or past the source's end, where the last source frame is held.
            const int64_t a = std::min(j * oldR / newR, srcN - 1);
            // Each target frame averages the source frames in its span. From 48000 to 32000, frame
            // 0 takes source frame 0 and frame 1 takes 1 and 2.
            const int64_t b = std::min((j + 1) * oldR / newR, srcN);
            for (uint32_t c = 0; c < C; ++c) {
                if (a < b) {
                    long double sum = 0;
                    for (int64_t q = a; q < b; ++q) sum += sound->data[size_t(q) * C + c];
                    t->data[size_t(j) * C + c] = float(sum / (b - a));
                } else {
                    t->data[size_t(j) * C + c] = sound->data[size_t(a) * C + c];
                }
            }
        }
    }
    return t;
}

// Ownership is as in XoSoundConvertSPS: the same pointer comes back when nothing changes. Asking
// for no channels gives null.
extern "C" t_XoSound* XoSoundConvertChannels(t_XoSound* sound, uint32_t n)
{
    if (n == 0) return nullptr;
    if (n == sound->channels) return sound;
    t_XoSound* t = XoSoundCreate(sound->from, sound->to, sound->rate, n);
    if (!t) return nullptr;
    const uint32_t C = sound->channels;
    if (C == 0) return t; // no source channels: silence
    // The new count is derived from the times and may differ from the source's, so only frames
    // both buffers hold are touched.
    const uint32_t frames = std::min(sound->samples, t->samples);
    // Source channels per target channel, rounded up: 6 into 2 gives groups of 3, channels 0 to 2
    // and 3 to 5.
    const uint32_t g = (C + n - 1) / n;
    for (uint32_t i = 0; i < frames; ++i) {
        const float* p = sound->data + size_t(i) * C;
        float* d = t->data + size_t(i) * n;
        if (n > C) {
            for (uint32_t c = 0; c < n; ++c) d[c] = p[c < C ? c : C - 1];
        } else if (n == 1) {
            long double sum = 0;
            for (uint32_t c = 0; c < C; ++c) sum += p[c];
            d[0] = float(sum / C);
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                long double sum = 0;
                for (uint32_t c = k * g; c < std::min((k + 1) * g, C); ++c) sum += p[c];
                d[k] = float(sum / C);
            }
        }
    }
    return t;
}

// Overwrites, without mixing, the part of target that source covers when it starts at time t.
// Returns 1 also when the two do not overlap, and 0 when a conversion fails; source is never
// changed.
extern "C" int XoSoundWriteIn(t_XoSound* target, t_XoSound* source, double t)
{
    const double L = source->to - source->from;
    if (t >= target->to || target->from >= t + L) return 1;
    t_XoSound* c = XoSoundConvertChannels(source, target->channels);
    if (!c) return 0;
    t_XoSound* r = XoSoundConvertSPS(c, target->rate);
    // The intermediate goes only if it is neither the caller's source nor the very sound that r
    // still refers to.
    if (c != source && c != r) XoSoundDelete(c);
    if (!r) return 0;
    int64_t tStart, rStart = 0;
    if (target->from <= t) {
        tStart = int64_t(int32_t((t - target->from) * target->rate + 0.0001));
    } else {
        tStart = 0;
        // The source starts before the target, so its early part is skipped: half a second at
        // 48000 skips 24000 frames.
        rStart = int64_t(int32_t((target->from - t) * r->rate + 0.0001));
    }
    int64_t tEnd = target->samples;
    if (t + L <= target->to) tEnd = std::min<int64_t>(tEnd, int32_t((t + L - target->from) * target->rate + 0.0001));
    // The two counts come from different times: never copy more than r holds.
    const int64_t count = std::min(tEnd - tStart, int64_t(r->samples) - rStart);
    if (count > 0 && tStart >= 0 && rStart >= 0) {
        const uint32_t C = target->channels;
        std::memcpy(target->data + size_t(tStart) * C, r->data + size_t(rStart) * C, size_t(count) * C * sizeof(float));
    }
    // Without any conversion r is the caller's own sound and must survive.
    if (r != source) XoSoundDelete(r);
    return 1;
}
