// Volume: scales a sound by a master volume and one volume per channel for up to eight
// channels, all key-framed, read again every 1000 frames.
#include <algorithm>
#include <cstdint>

#include "icons.h"
#include "xoeffects.h"

int AUDIOVOLUME_INPUT = 0, AUDIOVOLUME_MASTER = 0;
// The callbacks address channel c as AUDIOVOLUME_CHANNEL[0] + c and do not read the other cells.
// The eight channel fields therefore need consecutive numbers, and no field may be put between
// them in kFields.
int AUDIOVOLUME_CHANNEL[8] = {};

namespace {

// One volume field with a range from 0 to 2, so a volume can double the level. The fixed-point
// scaling in AudioVolumeMakeAudioUMP fits this range.
#define AV_VOLUME(NAME, CELL, LABEL, HELP)                                                                            \
    {                                                                                                                 \
        .kind = "FloatA", .name = NAME, .cell = &CELL, .label = xo::Text::Translated, .labelText = LABEL,             \
        .limits = true, .low = 0.0, .high = 2.0, .flags = "XodfHideCurve|XodfMinLimit", .help = xo::Text::Translated, \
        .helpText = HELP                                                                                              \
    }
const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &AUDIOVOLUME_INPUT,
     .label = xo::Text::Translated,
     .labelText = "Input",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The input track"},
    AV_VOLUME("Master", AUDIOVOLUME_MASTER, "Master", "Defines master volume."),
    AV_VOLUME("Channel1", AUDIOVOLUME_CHANNEL[0], "Channel 1 (Left)", "Defines channel 1 volume."),
    AV_VOLUME("Channel2", AUDIOVOLUME_CHANNEL[1], "Channel 2 (Right)", "Defines channel 2 volume."),
    AV_VOLUME("Channel3", AUDIOVOLUME_CHANNEL[2], "Channel 3", "Defines channel 3 volume."),
    AV_VOLUME("Channel4", AUDIOVOLUME_CHANNEL[3], "Channel 4", "Defines channel 4 volume."),
    AV_VOLUME("Channel5", AUDIOVOLUME_CHANNEL[4], "Channel 5", "Defines channel 5 volume."),
    AV_VOLUME("Channel6", AUDIOVOLUME_CHANNEL[5], "Channel 6", "Defines channel 6 volume."),
    AV_VOLUME("Channel7", AUDIOVOLUME_CHANNEL[6], "Channel 7", "Defines channel 7 volume."),
    AV_VOLUME("Channel8", AUDIOVOLUME_CHANNEL[7], "Channel 8)", "Defines channel 8 volume."),
};
#undef AV_VOLUME

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", AudioVolumeInit),
    XO_CALLBACK("ProbeAudioUMP", AudioVolumeProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", AudioVolumeMakeAudioUMP),
    XO_CALLBACK("OnDialogOpen", AudioVolumeOnDialogOpen),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "Vm5 AudioVolume [kor]",
    .name = "Audio/Filter/Volume",
    .version = 1,
    .context = "AudioVolume",
    .order = "IDTC",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "Adjusts audio volume. ",
    .icon = kAudioVolumeIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// Counted from the start of each container, so its first frame always reads the volumes.
constexpr uint32_t kRefresh = 1000; // frames between volume reads

} // namespace

namespace xo {

// Key-frame positions of a container's frames: p0 = t0 / L advanced by dp per frame.
AudioPositions audioPositions(const t_XoHostInfo* host, const TwAudioOne* ao)
{
    const double L = host->clipEnd - host->clipStart;
    AudioPositions p;
    if (L > 0) {
        // Container times count from the clip start: 2 to 4 in a clip of length 10 with 1000
        // frames gives p0 = 0.2 and dp = 0.0002. An empty container gets a dp of 0, which avoids a
        // division by zero.
        p.p0 = ao->from / L;
        p.dp = ao->samples ? (ao->to / L - p.p0) / double(ao->samples) : 0.0;
    }
    return p;
}

// Shared by Volume and Audio Overlay. Returns 1 if the format can be processed, or 0 after
// changing the request: an unknown layout becomes 32-bit floats, and raw samples of another size,
// such as 24 bits, become 16 bits.
int probeAudioFloatOrInt(TwAudioOne* ao)
{
    if (ao->layoutId != TW_LAYOUT_FLOATS && ao->layoutId != TW_LAYOUT_RAW) {
        ao->layoutId = TW_LAYOUT_FLOATS;
        ao->bits = 32;
        return 0;
    }
    if (ao->layoutId == TW_LAYOUT_RAW && ao->bits != 8 && ao->bits != 16) {
        ao->bits = 16;
        return 0;
    }
    return 1;
}

} // namespace xo

int ProcessAudioVolumeDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect); }

// Master and channel volumes start at 1.0, which leaves the sound unchanged.
int AudioVolumeInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamFloatSet(host, AUDIOVOLUME_MASTER, 0, 0.0, 1.0);
    for (int k = 0; k < 8; ++k) xo::fn(host)->myParamFloatSet(host, AUDIOVOLUME_CHANNEL[0] + k, 0, 0.0, 1.0);
    return 1;
}

// Covers the six fields from Channel3 to Channel8 and leaves Master and the first two channels
// alone. Their volumes still apply in AudioVolumeMakeAudioUMP when the sound has that many
// channels.
int AudioVolumeOnDialogOpen(t_XoHostInfo* host)
{
    for (int k = 0; k < 6; ++k) xo::fn(host)->myParamShow(host, AUDIOVOLUME_CHANNEL[2] + k, 0, 0);
    return 1;
}

int AudioVolumeProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao) { return xo::probeAudioFloatOrInt(ao); }

// Scales the sound in place in the container that the input's render returned. A missing input or
// a failed render gives 0.
int AudioVolumeMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, AUDIOVOLUME_INPUT, 0);
    if (!input) return xo::fail(host, "Input not assigned");
    TwAudioOne* ao = f->myRenderAudioUMP(host, reinterpret_cast<VmTrack*>(input), buffer);
    if (!ao) return 0;
    const uint32_t N = ao->samples, C = ao->channels;
    // Channels past the eighth have no volume of their own: they take the master alone.
    const uint32_t own = std::min(C, 8u);
    const xo::AudioPositions pos = xo::audioPositions(host, ao);
    double p = pos.p0;
    float master = 1.0f, gain[8];
    std::fill_n(gain, 8, 1.0f);
    // Captures p by reference, so the curve is read at the frame the loop has reached.
    auto read = [&](uint32_t c) { return float(xo::floatAt(host, AUDIOVOLUME_CHANNEL[0] + int(c), p)); };
    const int kind = ao->layoutId == TW_LAYOUT_FLOATS ? 0
                     : ao->layoutId != TW_LAYOUT_RAW  ? -1
                     : ao->bits == 8                  ? 8
                     : ao->bits == 16                 ? 16
                                                      : -1;
    // A format with no branch below is passed on unscaled, and this counts as success.
    if (kind < 0) return 1;
    // Three views of the same bytes; kind decides which one is used.
    auto* fl = reinterpret_cast<float*>(ao->buffer);
    auto* b8 = ao->buffer;
    auto* b16 = reinterpret_cast<int16_t*>(ao->buffer);
    int32_t G8[8] = {}, M8 = 0;
    uint64_t G16[8] = {}, M16 = 0;
    for (uint32_t i = 0; i < N; ++i, p += pos.dp) {
        const bool refresh = i % kRefresh == 0;
        if (refresh) {
            master = float(xo::floatAt(host, AUDIOVOLUME_MASTER, p));
            // The factor slightly above 256 offsets truncation just below a whole step: 0.9999
            // gives 256.07 and so 256, where a factor of 256 would give 255. Exact volumes are not
            // disturbed: 1.0 gives 256 and 2.0 gives 512. The 16-bit factor works alike.
            M8 = int32_t(double(master) * 256.1);
            M16 = uint64_t(double(master) * 32768.1);
        }
        for (uint32_t c = 0; c < C; ++c) {
            // Channel volumes are renewed inside the channel loop, before the sample of the same
            // frame is scaled.
            if (refresh && c < own) {
                gain[c] = read(c);
                G8[c] = int32_t(double(gain[c]) * 256.1);
                G16[c] = uint64_t(double(gain[c]) * 32768.1);
            }
            const size_t k = size_t(i) * C + c;
            if (kind == 0) {
                fl[k] = c < own ? gain[c] * fl[k] * master : fl[k] * master;
            } else if (kind == 8) {
                const int32_t s = int32_t(b8[k]) - 128;
                // Two factors with 8 fraction bits each need a shift of 16, the master alone a
                // shift of 8. An offset of 64 at channel 0.5 and master 2.0 gives 64 * 128 * 512
                // >> 16 = 64. At both limits of 2.0 the product reaches 128 * 512 * 512 =
                // 33554432, which fits 32 bits.
                const int32_t v = c < own ? (s * G8[c] * M8) >> 16 : (s * M8) >> 8;
                b8[k] = uint8_t(std::clamp(v + 128, 0, 255));
            } else {
                const int64_t s = b16[k];
                // Both volumes go into one 64-bit product before the clamp, so a loud channel can
                // be brought back by the master: 20000 at channel 2.0 and master 0.5 stays 20000.
                // That product is 20000 * 2^30, far beyond 32 bits.
                const int64_t v = c < own ? (s * int64_t(G16[c]) * int64_t(M16)) >> 30 : (s * int64_t(M16)) >> 15;
                b16[k] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
            }
        }
    }
    return 1;
}
