// Sound of the Audio and VideoAudio Sources: the media's I/O range repeated from the clip start,
// read through the format, with the Audio Source's volume curves.
#include <climits>
#include <cmath>
#include <cstring>

#include "mediasource.h"

namespace {

// Field numbers of the volume curves, passed to xo::floatAt.
enum { A_MASTER = 6, A_LEFT = 7, A_RIGHT = 8 };
constexpr uint32_t kCurveStep = 1000; // sample frames between curve reads

t_TwMedia* mediaOf(t_XoHostInfo* host) { return xo::fn(host)->myParamMDGet(host, 0, 0); }

// Returns 1 if the container already suits the record, or 0 after changing it to what the record
// delivers. Without getSegmentUMP that is floats, which fillFromSound copies; with it, it is raw
// samples at the record's own rate, channels and bits, which readShifted insists on.
int probeAudio(SRCOpenAInfo* r, TwAudioOne* ao)
{
    if (!r->getSegmentUMP) {
        if (ao->layoutId == TW_LAYOUT_FLOATS) return 1;
        ao->layoutId = TW_LAYOUT_FLOATS;
        return 0;
    }
    int result = 1;
    auto want = [&](auto& field, auto value) {
        if (field != value) {
            field = value;
            result = 0;
        }
    };
    want(ao->layoutId, int32_t(TW_LAYOUT_RAW));
    want(ao->rate, r->rate);
    want(ao->channels, r->channels);
    want(ao->bits, r->bits);
    return result;
}

// The container from a float sound of the record (the volumes already applied or not wanted).
int fillFromSound(TwAudioOne* ao, t_XoSound* sound)
{
    // Counts floats over all channels and takes the smaller total, so neither side is overrun. A
    // sound shorter than the container leaves the container's tail unwritten.
    const size_t n = std::min(size_t(ao->samples) * ao->channels, size_t(sound->samples) * sound->channels);
    std::memcpy(ao->buffer, sound->data, n * sizeof(float));
    return 1;
}

// The format's read into the container, at media times t0 + clip time.
int readShifted(t_XoHostInfo* host, SRCOpenAInfo* r, TwAudioOne* ao)
{
    // Nothing here converts samples, so the container must have exactly the format that probeAudio
    // asks for.
    if (ao->layoutId != TW_LAYOUT_RAW || ao->rate != r->rate || ao->channels != r->channels || ao->bits != r->bits)
        return xo::fail(host, "Invalid TwAudioOne params");
    t_TwMedia* media = mediaOf(host);
    if (!media) return xo::fail(host, "Media file not specified");
    const double t0 = MediaDouble(host, media, 0, "t0", 0.0);
    const double from = ao->from, to = ao->to;
    // The container's times are moved into media time for the duration of the read: with t0 = 5, a
    // container from 2 to 3 reads the media from 5 + 2 = 7 to 8.
    ao->from += t0;
    ao->to += t0;
    const int res = r->getSegmentUMP(host, r->handle, ao);
    // Put back before the result is looked at, so a failed read restores them too.
    // AudioSourceMakeAudioUMP works out its curve positions from these times afterwards.
    ao->from = from;
    ao->to = to;
    return res;
}

struct Gains {
    double master, left, right;
};

} // namespace

// The gain has 15 fraction bits, so 32768 is one. The product is 64 bits wide and saturates: 20000
// at a gain of 65536 gives 40000, stored as 32767. The shift rounds down, so -1 at half gain stays
// -1.
int16_t ScaleSample16(int16_t s, int32_t gain)
{
    const int64_t v = (int64_t(s) * gain) >> 15;
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The gain has 8 fraction bits, so 256 is one. Scaling is done around the centre of 128, which
// keeps silence at 128 for any gain: 192 at a gain of 128 gives (64 * 128 >> 8) + 128 = 160.
uint8_t ScaleSample8(uint8_t s, int32_t gain)
{
    const int64_t v = ((int64_t(s) - 128) * gain >> 8) + 128;
    return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

// Fills the host's range in up to three steps: the rest of the repetition it starts in, whole
// repetitions, and a last part. With media from 2 to 6, a clip from 0 to 10 and a range from 3 to
// 10, it reads 5 to 6, then 2 to 6, then 2 to 4, written 0, 1 and 5 after the start. The caller
// owns the returned sound; null means failure.
t_XoSound* ReadSourceSound(t_XoHostInfo* host, SRCOpenAInfo* r)
{
    XoHostFunctions* f = xo::fn(host);
    auto failed = [&]() -> t_XoSound* {
        xo::failKeep(host, "No memory to allocate sound buffer");
        return nullptr;
    };
    xo::OwnedSound out(host, f->XoSoundCreate(host->rangeStart, host->rangeEnd, host->audioRate, host->audioChannels));
    if (!out) return failed();
    t_TwMedia* media = mediaOf(host);
    if (!media) {
        xo::fail(host, "Media file not specified");
        return nullptr;
    }
    const double t0 = MediaDouble(host, media, 0, "t0", 0.0);
    const double t2 = MediaDouble(host, media, 0, "t2", 0.0);
    const double d = t2 - t0;
    // From here times count from the clip start: a and b are the ends of the range, d is the
    // length of one repetition.
    const double S = host->clipStart, L = host->clipEnd - host->clipStart;
    const double a = host->rangeStart - S, b = host->rangeEnd - S;
    if (a > d || L - b > d || d <= 0) return out.release();
    // Reads one stretch of media time and writes it into the output at the given output time.
    // Returns false if the format gives no sound.
    auto piece = [&](double from, double to, double at) {
        xo::OwnedSound s(host, r->getSegment(host, r->handle, from, to));
        if (!s) return false;
        f->XoSoundWriteIn(out.get(), s.get(), at);
        return true;
    };
    // How far into a repetition the range starts: a = 3 with d = 4 gives 3, and a = 4 gives 0, the
    // start of the next one.
    const double g = std::fmod(a, d);
    // Limited to the range's length, so a request that ends inside the first repetition reads no
    // further than it needs.
    const double first = std::min(d - g, b - a);
    double pos = a;
    if (d - g > 0) {
        if (!piece(t0 + g, t0 + g + first, out->from)) return failed();
        pos = a + first;
    }
    double rem = b - pos;
    // Differences of doubles may leave a tiny remainder; below this threshold it counts as
    // nothing, so no segment of almost no length is asked for.
    if (rem <= 1e-7) return out.release();
    if (rem >= d) {
        // The full repetition is read once and written as often as it fits, which leaves less than
        // d for the last part.
        xo::OwnedSound whole(host, r->getSegment(host, r->handle, t0, t2));
        if (!whole) return failed();
        while (rem >= d) {
            f->XoSoundWriteIn(out.get(), whole.get(), out->from + (pos - a));
            pos += d;
            rem = b - pos;
        }
    }
    if (rem > 1e-7 && !piece(t0, t0 + rem, out->from + (pos - a))) return failed();
    return out.release();
}

// The float path: the repeated media sound with the volume curves applied in place. The caller
// owns the result, and AudioSourceMakeAudioUMP uses it as well when the record cannot fill
// containers.
t_XoSound* AudioSourceRenderAudio(t_XoHostInfo* host)
{
    SRCOpenAInfo* r = AudioRecord(host);
    if (!r) return nullptr;
    // ReadSourceSound calls getSegment without testing it, so this check has to come first.
    if (!r->getSegment) {
        xo::fail(host, "Bad format casting [Open, GetFrame, Close]");
        return nullptr;
    }
    t_XoSound* sound = ReadSourceSound(host, r);
    if (!sound) return nullptr;
    const double S = host->clipStart, L = host->clipEnd - host->clipStart;
    const uint32_t count = sound->samples, channels = sound->channels;
    // Curves are read at positions that run from 0 to 1 over the clip. A range from 2 to 4 in a
    // clip from 0 to 10 with 100 frames starts at 0.2 and moves 0.002 a frame. A clip of no length
    // stays at position 0.
    double p = L != 0 ? (host->rangeStart - S) / L : 0.0;
    const double step = count && L != 0 ? ((host->rangeEnd - S) / L - p) / count : 0.0;
    float master = 1, left = 1, right = 1;
    for (uint32_t i = 0; i < count; ++i, p += step) {
        if (i % kCurveStep == 0) {
            master = float(xo::floatAt(host, A_MASTER, p));
            if (channels == 2) {
                left = float(xo::floatAt(host, A_LEFT, p));
                right = float(xo::floatAt(host, A_RIGHT, p));
            }
        }
        float* frame = sound->data + size_t(i) * channels;
        // Left and right volumes exist for stereo alone; with any other channel count the master
        // is the one volume applied.
        if (channels == 2) {
            frame[0] *= left;
            frame[1] *= right;
        }
        for (uint32_t c = 0; c < channels; ++c) frame[c] *= master;
    }
    return sound;
}

int AudioSourceProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao)
{
    SRCOpenAInfo* r = AudioRecord(host);
    return r ? probeAudio(r, ao) : 0;
}

int AudioSourceMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao)
{
    SRCOpenAInfo* r = AudioRecord(host);
    if (!r) return 0;
    if (!r->getSegmentUMP) {
        if (ao->layoutId != TW_LAYOUT_FLOATS) return xo::fail(host, "Invalid TwAudioOne->layoutId");
        // This sound already carries the volumes, so it is copied into the container without
        // further scaling.
        xo::OwnedSound sound(host, AudioSourceRenderAudio(host));
        return sound ? fillFromSound(ao, sound.get()) : 0;
    }
    // Checked before the read, since the scaling below knows these two sample sizes and no other.
    if (ao->bits != 8 && ao->bits != 16) return xo::fail(host, "bits!=8 && bits!=16");
    const int res = readShifted(host, r, ao);
    if (!res) return 0;
    const double L = host->clipEnd - host->clipStart;
    const uint32_t count = ao->samples, channels = ao->channels;
    // Container times already count from the clip start, so unlike the float path nothing is
    // subtracted here.
    double p = L != 0 ? ao->from / L : 0.0;
    const double step = count && L != 0 ? (ao->to / L - ao->from / L) / count : 0.0;
    int32_t master = 0, left = 0, right = 0;
    // Must match the shifts in ScaleSample16 and ScaleSample8: a volume of 0.5 becomes 16384 or
    // 128.
    const float scale = ao->bits == 16 ? 32768.0f : 256.0f;
    // p is captured by reference, so each call reads the curve at the current frame's position.
    auto gain = [&](int id) { return int32_t(float(xo::floatAt(host, id, p)) * scale); };
    for (uint32_t i = 0; i < count; ++i, p += step) {
        if (i % kCurveStep == 0) {
            master = gain(A_MASTER);
            if (channels == 2) {
                left = gain(A_LEFT);
                right = gain(A_RIGHT);
            }
        }
        if (ao->bits == 16) {
            int16_t* frame = reinterpret_cast<int16_t*>(ao->buffer) + size_t(i) * channels;
            // Channel volume and master are applied one after the other, and each saturates. A
            // sample of 20000 at left 2.0 is cut to 32767, and master 0.5 then gives 16383, not
            // 20000.
            if (channels == 2) {
                frame[0] = ScaleSample16(frame[0], left);
                frame[1] = ScaleSample16(frame[1], right);
            }
            for (uint32_t c = 0; c < channels; ++c) frame[c] = ScaleSample16(frame[c], master);
        } else {
            uint8_t* frame = ao->buffer + size_t(i) * channels;
            if (channels == 2) {
                frame[0] = ScaleSample8(frame[0], left);
                frame[1] = ScaleSample8(frame[1], right);
            }
            for (uint32_t c = 0; c < channels; ++c) frame[c] = ScaleSample8(frame[c], master);
        }
    }
    return res;
}

// A record without an audio part accepts whatever format is asked for, because the sound then
// comes from the track before or is filled in as silence to fit the container.
int VideoAudioSourceProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao)
{
    SRCOpenVAInfo* r = VideoAudioRecord(host);
    if (!r) return 0;
    return r->audio ? probeAudio(r->audio, ao) : 1;
}

// Works like the Audio Source but applies no volume curves. Without an audio part it hands the
// container to the previous track, or writes silence if there is none.
int VideoAudioSourceMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao)
{
    SRCOpenVAInfo* r = VideoAudioRecord(host);
    if (!r) return 0;
    XoHostFunctions* f = xo::fn(host);
    SRCOpenAInfo* part = r->audio;
    if (!part) {
        if (VmTrack* track = f->myPreviousTrack ? f->myPreviousTrack(host) : nullptr) {
            f->myRenderAudioUMP(host, track, ao);
            return 1;
        }
        // Counts samples over all channels, not frames. Silence is the byte 128 in raw 8-bit sound
        // and zero elsewhere: 1000 stereo frames are 2000 samples, which clears 4000 bytes at 16
        // bits and 8000 bytes as floats.
        const size_t frames = size_t(ao->channels) * ao->samples;
        if (ao->layoutId == TW_LAYOUT_RAW && ao->bits == 8)
            std::memset(ao->buffer, 128, frames);
        else if (ao->layoutId == TW_LAYOUT_RAW)
            std::memset(ao->buffer, 0, frames * ao->bits / 8);
        else
            std::memset(ao->buffer, 0, frames * 4);
        return 1;
    }
    if (!part->getSegmentUMP) {
        if (ao->layoutId != TW_LAYOUT_FLOATS) return xo::fail(host, "Invalid TwAudioOne->layoutId");
        // Taken straight from ReadSourceSound, so these floats are the media's own level.
        xo::OwnedSound sound(host, ReadSourceSound(host, part));
        return sound ? fillFromSound(ao, sound.get()) : 0;
    }
    return readShifted(host, part, ao);
}
