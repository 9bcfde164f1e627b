// Audio Transition: the default cross-fade of two sounds over the transition's segment, on host
// sounds (floats) and on the render graph's 16-bit containers.
#include <algorithm>
#include <cmath>

#include "icons.h"
#include "xoeffects.h"

// PARAM_INFADE controls the fade of the first input and PARAM_OUTFADE that of the second, as the
// selector labels say, though the cell and field names read the other way round.
int PARAM_INPUT1 = 0, PARAM_INPUT2 = 0, PARAM_INFADE = 0, PARAM_OUTFADE = 0;

namespace {

// The render functions compare with 1, so any other value means the input is added at full level.
const xo::Item kOutItems[] = {{"Off (as is)", 0}, {"Linear fade out", 1}};
const xo::Item kInItems[] = {{"Off (as is)", 0}, {"Linear fade in", 1}};

const xo::Field kFields[] = {
    {.kind = "Input",
     .name = "Input1",
     .cell = &PARAM_INPUT1,
     .label = xo::Text::Inline,
     .labelText = "Input1",
     .flags = "XodfNone"},
    {.kind = "Input",
     .name = "Input2",
     .cell = &PARAM_INPUT2,
     .label = xo::Text::Inline,
     .labelText = "Input2",
     .flags = "XodfNone"},
    {.kind = "Selector",
     .name = "FadeIn",
     .cell = &PARAM_INFADE,
     .label = xo::Text::Translated,
     .labelText = "Fade Out",
     .flags = "XodfNone",
     .items = kOutItems,
     .itemCount = xo::count(kOutItems),
     .itemLabels = xo::Text::Translated,
     .help = xo::Text::Translated,
     .helpText = "Defines entering audio data fading."},
    {.kind = "Selector",
     .name = "FadeOut",
     .cell = &PARAM_OUTFADE,
     .label = xo::Text::Translated,
     .labelText = "Fade in",
     .flags = "XodfNone",
     .items = kInItems,
     .itemCount = xo::count(kInItems),
     .itemLabels = xo::Text::Translated,
     .help = xo::Text::Translated,
     .helpText = "Defines outbound audio data fading."},
};

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", AudioTransitionInit),
    XO_CALLBACK("RenderAudioFunction", AudioTransitionRenderAudio),
    XO_CALLBACK("ProbeAudioUMP", AudioTransitionProbeAudioUMP),
    XO_CALLBACK("MakeAudioUMP", AudioTransitionMakeAudioUMP),
};

const xo::Effect kEffect = {
    .var = "obj",
    .header = xo::Header::Split,
    .sign = "Audio Transition [QZ]",
    .name = "Audio/Transitions/Audio Transition",
    .version = 1,
    .context = "AuTrans",
    .order = "IMTC",
    .type = "Transition",
    .icon = kAudioTransitionIcon,
    .iconMode = "one",
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
};

// Progress a(i) = w0 + i * step over the segment [A, B]; b(i) = (1 - w0) - i * step. A segment of
// no length, or a request of no frames, has no law: it is taken as the end (the incoming sound).
struct Progress {
    // These defaults are the fallback law: a is 1 and b is 0 for each frame, which with both fades
    // on leaves the second input alone.
    float w0 = 1.0f, step = 0.0f, rest = 0.0f;
    // For a segment from 10 to 14 and a request from 11 to 12 in 100 frames, w0 is 0.25, step is 1
    // / (100 * 4) = 0.0025 and rest is 0.75, so frame 50 has a = 0.375 and b = 0.625.
    Progress(const t_XoHostInfo* host, uint32_t frames)
    {
        const double A = host->clipStart, B = host->clipEnd, L = B - A;
        if (!(L > 0) || frames == 0) return;
        w0 = float((host->rangeStart - A) / L);
        step = float((host->rangeEnd - host->rangeStart) / (double(frames) * L));
        rest = float(1.0 - double(w0));
    }
    float a(uint32_t i) const { return w0 + float(i) * step; }
    float b(uint32_t i) const { return rest - float(i) * step; }
};

VmTrack* track(intptr_t input) { return reinterpret_cast<VmTrack*>(input); }

// Clamped while still a double, because converting an out-of-range value to int16_t is undefined.
// The conversion drops any fraction.
int16_t clamp16(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

} // namespace

int ProcessAudioTransitionDeclare(t_XoHostInfo* host) { return xo::declare(host, kEffect); }

// Both fades start as linear, which together make the cross-fade.
int AudioTransitionInit(t_XoHostInfo* host)
{
    xo::fn(host)->myParamIntSet(host, PARAM_INFADE, 0, 1);
    xo::fn(host)->myParamIntSet(host, PARAM_OUTFADE, 0, 1);
    return 1;
}

// The float path. One missing input is allowed, and the other then fades on its own; both missing,
// or a failed render, gives null. The caller owns the returned sound.
t_XoSound* AudioTransitionRenderAudio(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t in1 = f->myParamInputGet(host, PARAM_INPUT1, 0);
    const intptr_t in2 = f->myParamInputGet(host, PARAM_INPUT2, 0);
    if (!in1 && !in2) {
        xo::fail(host, "No inputs are assigned");
        return nullptr;
    }
    const double t0 = host->rangeStart, t1 = host->rangeEnd;
    t_XoSound* s1 = nullptr;
    t_XoSound* s2 = nullptr;
    if (in1 && !(s1 = f->myRenderSound(host, in1, t0, t1))) return nullptr;
    if (in2 && !(s2 = f->myRenderSound(host, in2, t0, t1))) return nullptr;
    xo::OwnedSound out(host, f->XoSoundCreate(t0, t1, host->audioRate, host->audioChannels));
    if (!out) {
        xo::fail(host, "Memory allocation failure");
        return nullptr;
    }
    const int mode1 = xo::intOf(host, PARAM_INFADE), mode2 = xo::intOf(host, PARAM_OUTFADE);
    const uint32_t N = out->samples, C = out->channels;
    const Progress law(host, N);
    // The inputs come at the request's rate and channels; read no further than either holds.
    auto frames = [&](const t_XoSound* s) { return s ? (s->channels == C ? s->samples : 0u) : N; };
    // Frames of the output from n on are not written by the loop below.
    const uint32_t n = std::min({N, frames(s1), frames(s2)});
    float* o = out->data;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = law.a(i);
        for (uint32_t c = 0; c < C; ++c) {
            const size_t k = size_t(i) * C + c;
            float v;
            if (s1 && s2) {
                const float x1 = s1->data[k], x2 = s2->data[k];
                // At a = 0.25, samples 0.8 and 0.4 give 0.8 * 0.75 + 0.4 * 0.25 = 0.7 with both
                // fades on. With both off they add up to 1.2, as floats are not clamped here.
                v = mode1 == 1 ? x1 * (1.0f - a) : x1;
                v = mode2 == 1 ? v + x2 * a : v + x2;
            } else if (s2) {
                v = mode2 == 1 ? s2->data[k] * a : s2->data[k];
            } else {
                v = mode1 == 1 ? s1->data[k] * law.b(i) : s1->data[k];
            }
            o[k] = v;
        }
    }
    return out.release();
}

// Returns 1 for raw 16-bit containers and otherwise rewrites the request to that format and
// returns 0; AudioTransitionMakeAudioUMP rejects anything else.
int AudioTransitionProbeAudioUMP(t_XoHostInfo*, TwAudioOne* ao)
{
    if (ao->layoutId == TW_LAYOUT_RAW && ao->bits == 16) return 1;
    ao->layoutId = TW_LAYOUT_RAW;
    ao->bits = 16;
    return 0;
}

// The 16-bit path, mixed in place in first. If just the second input is assigned, its sound takes
// the place of first, and in1 being 0 is what later picks the right fade for it.
int AudioTransitionMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* buffer)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t in1 = f->myParamInputGet(host, PARAM_INPUT1, 0);
    const intptr_t in2 = f->myParamInputGet(host, PARAM_INPUT2, 0);
    TwAudioOne* first = nullptr;
    TwAudioOne* second = nullptr;
    TwAudioOne* copy = nullptr;
    if (in1) {
        if (!(first = f->myRenderAudioUMP(host, track(in1), buffer))) return 0;
        if (in2) {
            // The first render was given buffer, so the second input gets a separate container to
            // keep both sounds until they are mixed.
            if (!(copy = f->myTwAudioOneCopy(host, nullptr, buffer))) return xo::fail(host, "Memory allocation error");
            if (!(second = f->myRenderAudioUMP(host, track(in2), copy))) {
                // done is not defined yet at this point, so the copy is deleted by hand.
                f->myTwAudioOneDelete(host, copy);
                return 0;
            }
        }
    } else if (in2) {
        if (!(first = f->myRenderAudioUMP(host, track(in2), buffer))) return 0;
    } else {
        return xo::fail(host, "No inputs assigned");
    }
    // Frees what the second render needed and passes the result through. The copy and the
    // container returned may be one and the same, so the checks prevent a double delete, and
    // buffer is left to the caller.
    auto done = [&](int result) {
        if (second && second != copy && second != buffer) f->myTwAudioOneDelete(host, second);
        if (copy && copy != buffer) f->myTwAudioOneDelete(host, copy);
        return result;
    };
    const int mode1 = xo::intOf(host, PARAM_INFADE), mode2 = xo::intOf(host, PARAM_OUTFADE);
    if (buffer->layoutId != TW_LAYOUT_RAW || buffer->bits != 16)
        return done(xo::fail(host, "Unsupported audio layout"));
    const uint32_t N = buffer->samples, C = buffer->channels;
    // The step is worked out for the frames of buffer, whatever the length of the rendered
    // containers; these limit just how far the loops run.
    const Progress law(host, N);
    // The mix is made in the container the first render returned (normally the buffer).
    if (first->layoutId != TW_LAYOUT_RAW || first->bits != 16 || first->channels != C)
        return done(xo::fail(host, "Unsupported audio layout"));
    auto* s1 = reinterpret_cast<int16_t*>(first->buffer);
    if (second) {
        if (second->layoutId != TW_LAYOUT_RAW || second->bits != 16 || second->channels != C)
            return done(xo::fail(host, "Unsupported audio layout"));
        const auto* s2 = reinterpret_cast<const int16_t*>(second->buffer);
        const uint32_t n = std::min({N, first->samples, second->samples});
        for (uint32_t i = 0; i < n; ++i) {
            const float a = law.a(i);
            for (uint32_t c = 0; c < C; ++c) {
                const size_t k = size_t(i) * C + c;
                const int x1 = s1[k], x2 = s2[k];
                double v;
                // With both fades on, the sum is truncated once: 1001 and 10 at a = 0.25 give
                // 750.75 + 2.5 = 753.25, stored as 753.
                if (mode1 == 1 && mode2 == 1)
                    v = std::trunc(double(float(x1) * (1.0f - a) + float(x2) * a));
                else if (mode1 != 1 && mode2 != 1)
                    v = double(x1 + x2);
                else {
                    // With one fade on, the first sample is truncated by itself before the second
                    // is added: 1001 faded at a = 0.25 is 750, and an unfaded 10 makes 760.
                    // Folding this into the case above would change the rounding.
                    const double w = mode1 == 1 ? std::trunc(double(float(x1) * (1.0f - a))) : x1;
                    v = mode2 == 1 ? std::trunc(double(float(x2) * a + float(w))) : w + x2;
                }
                // Unfaded inputs can exceed 16 bits: 30000 + 10000 is stored as 32767.
                s1[k] = clamp16(v);
            }
        }
    } else if ((in1 && mode1 == 1) || (!in1 && mode2 == 1)) {
        // A lone input is scaled if its own fade is on, and otherwise passes through untouched.
        for (uint32_t i = 0; i < std::min(N, first->samples); ++i) {
            // The first input fades out with b and the second fades in with a. The cap at 1 stops
            // a request reaching outside the segment from raising the level.
            const float g = std::min(in1 ? law.b(i) : law.a(i), 1.0f);
            for (uint32_t c = 0; c < C; ++c) {
                const size_t k = size_t(i) * C + c;
                s1[k] = clamp16(std::trunc(double(float(s1[k]) * g)));
            }
        }
    }
    return done(1);
}
