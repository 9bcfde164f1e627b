// Sine audio generator: a tone of key-framed frequency and volume whose phase is rebuilt from the
// clip start for every request, so requests join without a jump in any order.
#include <cmath>

#include "icons.h"
#include "xoeffects.h"

int SINE_FREQUENCY = 0;
int SINE_VOLUME = 0;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kGrid = 0.01; // seconds between curve reads

const xo::Field kFields[] = {
    {.kind = "FloatA",
     .name = "Frequency",
     .cell = &SINE_FREQUENCY,
     .label = xo::Text::Translated,
     .labelText = "Frequency (Hz)",
     .limits = true,
     .low = 100.0,
     .high = 20000.0,
     .flags = "XodfHideCurve|XodfMinLimit|XodfMaxLimit",
     .help = xo::Text::Translated,
     .helpText = "Defines frequency of generated sound."},
    {.kind = "FloatA",
     .name = "Volume",
     .cell = &SINE_VOLUME,
     .label = xo::Text::Translated,
     .labelText = "Volume",
     .limits = true,
     .low = 0.0,
     .high = 1.0,
     .flags = "XodfHideCurve|XodfMinLimit",
     .help = xo::Text::Translated,
     .helpText = "Defines volume of generated sound."},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", AudioSineGeneratorInit),
    XO_CALLBACK("ProbeAudioUMP", AudioSineGeneratorProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", AudioSineGeneratorMakeAudioUMP),
};

const xo::Effect kSine = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "AudioSineGen (Xo2)",
    .name = "Audio/Sources/Sine Audio Generator",
    .version = 5,
    .context = "AudioSineGen",
    .order = "IC",
    .icon = kSineIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// The tone's state on the 0.01 s grid: frequency F and phase offset P hold from grid time t on.
struct Tone {
    t_XoHostInfo* host;
    double length; // clip length L
    double f = 0, p = 0;

    double frequencyAt(double t) const { return xo::floatAt(host, SINE_FREQUENCY, t / length); }
    double volumeAt(double t) const { return xo::floatAt(host, SINE_VOLUME, t / length, 0.0, 1.0); }
    // Moves to grid point tn keeping the phase continuous there.
    void step(double tn)
    {
        p += kTwoPi * f * tn;
        f = frequencyAt(tn);
        p -= kTwoPi * f * tn;
    }
};

} // namespace

int ProcessAudioSineGeneratorDeclare(t_XoHostInfo* host) { return xo::declare(host, kSine); }

int AudioSineGeneratorInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamFloatSet(host, SINE_FREQUENCY, 0, 0.0, 1000.0);
    xo::fn(host)->myParamFloatSet(host, SINE_VOLUME, 0, 0.0, 1.0);
    return 1;
}

int AudioSineGeneratorProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao)
{
    if (ao->layoutId == TW_LAYOUT_FLOATS) return 1;
    if (ao->layoutId == TW_LAYOUT_RAW) {
        if (ao->bits == 16) return 1;
        ao->bits = 16;
        return 0;
    }
    ao->layoutId = TW_LAYOUT_RAW;
    ao->bits = 16;
    return 0;
}

int AudioSineGeneratorMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao)
{
    if (ao->layoutId != TW_LAYOUT_FLOATS && ao->layoutId != TW_LAYOUT_RAW) return xo::fail(host, "Unsupported layout");
    if (ao->layoutId == TW_LAYOUT_RAW && ao->bits != 16) return xo::fail(host, "Unsupported layout");
    const double t0 = ao->from, t1 = ao->to;
    Tone tone{host, host->clipEnd - host->clipStart};
    double t = 0;
    tone.f = tone.frequencyAt(0);
    while (t < t1 && t + kGrid <= t0) {
        const double tn = t + kGrid;
        tone.step(tn);
        t = tn;
    }
    double v = tone.volumeAt(t);
    double tn = t + kGrid;
    const uint32_t count = ao->samples, channels = ao->channels;
    const bool floats = ao->layoutId == TW_LAYOUT_FLOATS;
    // x advances by a fixed step; between grid points the phase turns by a fixed angle, so the
    // sine is carried by rotation and taken exactly again every kAnchor frames and at each step.
    const double dx = floats ? 1.0 / double(ao->rate) : (t1 - t0) / double(count);
    constexpr uint32_t kAnchor = 32;
    double sn = 0, cs = 1, sd = 0, cd = 1;
    uint32_t anchored = 0;
    bool fresh = false;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = floats ? t0 + double(i) / double(ao->rate) : t0 + (t1 - t0) * double(i) / double(count);
        if (x >= tn) {
            tone.step(tn);
            v = tone.volumeAt(tn);
            tn += kGrid;
            fresh = false;
        }
        if (!fresh || i - anchored >= kAnchor) {
            const double phase = kTwoPi * tone.f * x + tone.p;
            sn = std::sin(phase);
            cs = std::cos(phase);
            sd = std::sin(kTwoPi * tone.f * dx);
            cd = std::cos(kTwoPi * tone.f * dx);
            anchored = i;
            fresh = true;
        } else {
            const double s2 = sn * cd + cs * sd;
            cs = cs * cd - sn * sd;
            sn = s2;
        }
        if (floats) {
            float* frame = reinterpret_cast<float*>(ao->buffer) + size_t(i) * channels;
            std::fill_n(frame, channels, float(v * sn));
        } else {
            int16_t* frame = reinterpret_cast<int16_t*>(ao->buffer) + size_t(i) * channels;
            std::fill_n(frame, channels, int16_t(sn * v * 32767.0));
        }
    }
    return 1;
}
