// Simple Audio Switcher: each of the first two output channels silenced, taken from input
// channel 1 or 2, or their mean.
#include <algorithm>

#include "icons.h"
#include "xoeffects.h"

// Routes audio by two selectors: the render function asks for the input over the host's range,
// creates an output for the same range and fills its first two channels frame by frame through
// route. The tables describe the effect to xo::declare. These variables are the field numbers used
// by both the defaults and the render; kFields carries their addresses, and until values are
// stored there all three are 0 and name the same field, so declaration has to come first.
int PARAM_INPUT = 0, PARAM_CH1 = 0, PARAM_CH2 = 0;

namespace {

// Both selectors share this list, and its codes are the cases of route, so the two must change
// together.
const xo::Item kRoutes[] = {
    {"Off", 0}, {"Input channel 1", 1}, {"Input channel 2", 2}, {"Mix of all input channels", 3}};

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input",
     .cell = &PARAM_INPUT,
     .label = xo::Text::Inline,
     .labelText = "Input",
     .flags = "XodfNone"},
    {.kind = "Selector",
     .name = "Output channel 1",
     .cell = &PARAM_CH1,
     .label = xo::Text::Translated,
     .labelText = "First output channel",
     .flags = "XodfNone",
     .items = kRoutes,
     .itemCount = xo::count(kRoutes),
     .itemLabels = xo::Text::Translated,
     .help = xo::Text::Translated,
     .helpText = "Defines what sound data comes through first output channel."},
    {.kind = "Selector",
     .name = "Output channel 2",
     .cell = &PARAM_CH2,
     .label = xo::Text::Translated,
     .labelText = "Second output channel",
     .flags = "XodfNone",
     .items = kRoutes,
     .itemCount = xo::count(kRoutes),
     .itemLabels = xo::Text::Translated,
     .help = xo::Text::Translated,
     .helpText = "Defines what sound data comes through second output channel."},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", SimpleAudioSwitcherInit),
    XO_CALLBACK("RenderAudioFunction", SimpleAudioSwitcherRenderAudio),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "Simple Audio Switcher [kor]",
    .name = "Audio/Filter/Simple Audio Switcher",
    .version = 1,
    .context = "ASwitcher",
    .order = "IMDC",
    .description = xo::Text::Translated,
    .descriptionText =
        "This is a simple audio switcher. It allows you to commutate/mute/combine "
        "input audio channels.",
    .icon = kSimpleAudioSwitcherIcon,
    .iconMode = "One+Saw",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// The mix is a mean, not a sum, so two inputs within -1 to 1 stay there: 1.0 and 0.5 give 0.75.
// Off and any unknown code give silence.
float route(int code, float x0, float x1)
{
    switch (code) {
        case 1:
            return x0;
        case 2:
            return x1;
        case 3:
            return (x0 + x1) * 0.5f;
        default:
            return 0.0f;
    }
}

} // namespace

int ProcessSimpleAudioSwitcherDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect); }

int SimpleAudioSwitcherInit(t_XoHostInfo* host)
{
    // Channel 1 to 1 and 2 to 2, so a new effect passes stereo straight through.
    xo::fn(host)->myParamIntSet(host, PARAM_CH1, 0, 1);
    xo::fn(host)->myParamIntSet(host, PARAM_CH2, 0, 2);
    return 1;
}

t_XoSound* SimpleAudioSwitcherRenderAudio(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t input = f->myParamInputGet(host, PARAM_INPUT, 0);
    if (!input) {
        xo::fail(host, "Input not assigned");
        return nullptr;
    }
    // Both sounds begin at rangeStart, which lets one frame index serve for both.
    t_XoSound* in = f->myRenderSound(host, input, host->rangeStart, host->rangeEnd);
    if (!in) return nullptr;
    xo::OwnedSound out(host, f->XoSoundCreate(host->rangeStart, host->rangeEnd, host->audioRate, host->audioChannels));
    if (!out) {
        xo::fail(host, "Memory allocation failure");
        return nullptr;
    }
    const int r1 = xo::intOf(host, PARAM_CH1), r2 = xo::intOf(host, PARAM_CH2);
    const uint32_t C = out->channels, IC = in->channels;
    // The shorter sound sets the count. Frames beyond it, and channels after the second, stay as
    // XoSoundCreate made them.
    const uint32_t n = std::min(out->samples, in->samples);
    // With no channels there is no x[0] to read or o[0] to write.
    if (IC == 0 || C == 0) return out.release();
    for (uint32_t i = 0; i < n; ++i) {
        // Samples are interleaved: frame 3 of a stereo sound starts at float 6. The cast widens
        // the product beyond 32 bits on 64-bit systems.
        const float* x = in->data + size_t(i) * IC;
        // A mono sound's channel 2 is its channel 1.
        const float x0 = x[0], x1 = IC > 1 ? x[1] : x[0];
        float* o = out->data + size_t(i) * C;
        o[0] = route(r1, x0, x1);
        // A mono output has no second slot, so the second selector has no effect on it.
        if (C > 1) o[1] = route(r2, x0, x1);
    }
    return out.release();
}
