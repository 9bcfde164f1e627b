// Audio Overlay: the first input scaled by a key-framed ratio with the second added at full
// level.
#include <algorithm>
#include <cstdint>

#include "icons.h"
#include "xoeffects.h"

// The callbacks pass these values to the host as the field number, while kFields holds the
// addresses of the cells, so a field and its cell have to stay paired.
int AUDIOOVERLAY_INPUT1 = 0, AUDIOOVERLAY_INPUT2 = 0, AUDIOOVERLAY_RATIO = 0;

namespace {

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input1",
     .cell = &AUDIOOVERLAY_INPUT1,
     .label = xo::Text::Translated,
     .labelText = "Input 1",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The first input track"},
    {.kind = "Input",
     .name = "Input2",
     .cell = &AUDIOOVERLAY_INPUT2,
     .label = xo::Text::Translated,
     .labelText = "Input 2",
     .flags = "XodfNone",
     .help = xo::Text::Translated,
     .helpText = "The second input track"},
    {.kind = "FloatA",
     .name = "Ratio",
     .cell = &AUDIOOVERLAY_RATIO,
     .label = xo::Text::Translated,
     .labelText = "Ratio",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfHideCurve|XodfMinLimit",
     .help = xo::Text::Translated,
     .helpText = "Defines summing ratio."},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", AudioOverlayInit),
    XO_CALLBACK("ProbeAudioUMP", AudioOverlayProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", AudioOverlayMakeAudioUMP),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "Vm5 AudioOverlay [kor]",
    .name = "Audio/Filter/Audio Overlay",
    .version = 1,
    .context = "AudioOverlay",
    .order = "IDTC",
    .type = "Filter",
    .description = xo::Text::Translated,
    .descriptionText = "Sums audio according to ratio. ",
    .icon = kAudioOverlayIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// The ratio is read at frame 0 of a container and then every 1000 frames, and holds its value in
// between. At 48000 frames a second that is 48 reads a second, so a steep curve moves in small
// steps.
constexpr uint32_t kRefresh = 1000;

} // namespace

int ProcessAudioOverlayDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect); }

// A ratio of 1.0 makes the mix a plain sum: it becomes 256 in the 8-bit path and 32768 in the
// 16-bit path, both exactly one.
int AudioOverlayInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamFloatSet(host, AUDIOOVERLAY_RATIO, 0, 0.0, 1.0);
    return 1;
}

// The formats accepted here are the ones the mix has a branch for: floats, and raw samples of 8 or
// 16 bits.
int AudioOverlayProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao) { return xo::probeAudioFloatOrInt(ao); }

// Renders both inputs and mixes the second into the container that the first render returned. If
// just one input gives a container, the mix is skipped, the ratio has no effect and the result is
// still 1.
int AudioOverlayMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer)
{
    XoHostFunctions* f = xo::fn(host);
    auto* in1 = reinterpret_cast<VmTrack*>(f->myParamInputGet(host, AUDIOOVERLAY_INPUT1, 0));
    auto* in2 = reinterpret_cast<VmTrack*>(f->myParamInputGet(host, AUDIOOVERLAY_INPUT2, 0));
    TwAudioOne* r1 = in1 ? f->myRenderAudioUMP(host, in1, buffer) : nullptr;
    TwAudioOne* r2 = nullptr;
    TwAudioOne* copy = nullptr;
    if (in2) {
        if (r1) {
            // The first render has already been given buffer, so the second needs a container of
            // its own; rendering into buffer again would overwrite the first sound.
            if (!(copy = f->myTwAudioOneCopy(host, nullptr, buffer))) return xo::fail(host, "No memory");
            if (!(r2 = f->myRenderAudioUMP(host, in2, copy))) {
                // A failed second render is not an error here: the copy is dropped, r2 stays null
                // and the first input is passed on unmixed.
                f->myTwAudioOneDelete(host, copy);
                copy = nullptr;
            }
        } else {
            r2 = f->myRenderAudioUMP(host, in2, buffer);
        }
    }
    // The copy is null on each way into this return: it is made just when r1 exists, and is
    // deleted above when the second render fails. Past this point r1, r2 and copy are all set.
    if (!r1 || !r2) return 1;
    // The render may return another container than the copy it was given, in which case both are
    // deleted. The comparisons keep the copy from being deleted twice and spare buffer and r1.
    auto done = [&] {
        if (r2 != copy && r2 != buffer && r2 != r1) f->myTwAudioOneDelete(host, r2);
        f->myTwAudioOneDelete(host, copy);
        return 1;
    };
    const uint32_t C = r1->channels;
    // One index k addresses both containers below, so layout, sample size and channel count must
    // agree. On a mismatch the first input is left as rendered.
    if (r2->layoutId != r1->layoutId || r2->bits != r1->bits || r2->channels != C) return done();
    const uint32_t N = std::min(r1->samples, r2->samples);
    // The sample format as one number: 0 for floats, 8 or 16 for raw integers, -1 for what cannot
    // be mixed.
    const int kind = r1->layoutId == TW_LAYOUT_FLOATS ? 0
                     : r1->layoutId != TW_LAYOUT_RAW  ? -1
                     : r1->bits == 8                  ? 8
                     : r1->bits == 16                 ? 16
                                                      : -1;
    if (kind < 0) return done();
    const xo::AudioPositions pos = xo::audioPositions(host, r1);
    double p = pos.p0;
    float ratio = 1.0f;
    int64_t R8 = 0;
    uint64_t R16 = 0;
    // Sums are formed wide and saturated once, so a ratio above 1 cannot wrap.
    for (uint32_t i = 0; i < N; ++i, p += pos.dp) {
        // Frame 0 meets this test, so ratio, R8 and R16 are set before their first use.
        if (i % kRefresh == 0) {
            ratio = float(xo::floatAt(host, AUDIOOVERLAY_RATIO, p));
            // Fixed-point forms of the ratio, undone by the shifts of 8 and 15 below: 0.5 gives
            // 128 and 16384.
            R8 = int64_t(ratio * 256.0f);
            R16 = uint64_t(ratio * 32768.0f);
        }
        for (uint32_t c = 0; c < C; ++c) {
            const size_t k = size_t(i) * C + c;
            if (kind == 0) {
                float* d = reinterpret_cast<float*>(r1->buffer);
                d[k] = d[k] * ratio + reinterpret_cast<const float*>(r2->buffer)[k];
            } else if (kind == 8) {
                // Raw 8-bit samples are centred on 128. The centre is taken off the first sample
                // alone, as the second one brings it back into the sum: 192 at ratio 0.5 with a
                // silent 128 gives (64 * 128 >> 8) + 128 = 160.
                const int64_t v = ((int64_t(r1->buffer[k]) - 128) * R8 >> 8) + r2->buffer[k];
                r1->buffer[k] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            } else {
                auto* d = reinterpret_cast<int16_t*>(r1->buffer);
                const int64_t v =
                    ((int64_t(d[k]) * int64_t(R16)) >> 15) + reinterpret_cast<const int16_t*>(r2->buffer)[k];
                // Two samples of 20000 at ratio 1.0 add up to 40000 and are stored as 32767. The
                // float branch has no such limit.
                d[k] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
            }
        }
    }
    return done();
}
