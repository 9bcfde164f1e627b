// Sine audio generator: a tone of key-framed frequency and volume whose phase is rebuilt from the
// clip start for every request, so requests join without a jump in any order.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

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

// The walk from the clip start to a request is a function of the frequency curve and the clip
// length alone. Its state every kSpan grid steps is kept for the render-graph node that asked
// (the host names a node and its parameter values by a serial no other node has), so a request
// walks from the last kept state before it: the same states, bit for bit, at a cost that does not
// grow with the request's place in the clip.
constexpr long kSpan = 100;

struct WalkState {
    double t, f, p;
};

class Walks {
public:
    // The furthest kept state the walk to a request passes (where go(t) still holds); index i is
    // the state after i * kSpan steps. False when none is kept.
    template <typename Go>
    bool start(uint64_t serial, double length, Go go, WalkState* state, long* index)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Entry* e = find(serial, length);
        if (!e || e->at.empty()) return false;
        // go holds up to some state and not after it.
        const auto past =
            std::partition_point(e->at.begin() + 1, e->at.end(), [&](const WalkState& w) { return go(w.t); });
        const long i = long(past - e->at.begin()) - 1;
        *state = e->at[size_t(i)];
        *index = i;
        return true;
    }
    // Keeps states[j] as the state after (first + j) * kSpan steps, where they extend what is kept.
    void keep(uint64_t serial, double length, long first, const std::vector<WalkState>& states)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        Entry* e = find(serial, length);
        if (!e) {
            if (first != 0) return;
            if (entries_.size() >= kEntries) entries_.erase(entries_.begin()); // the least recently used
            entries_.push_back({serial, length, {}});
            e = &entries_.back();
        }
        try {
            for (size_t j = 0; j < states.size(); ++j)
                if (first + long(j) == long(e->at.size())) e->at.push_back(states[j]);
        } catch (const std::bad_alloc&) {
        }
    }

private:
    struct Entry {
        uint64_t serial;
        double length;
        std::vector<WalkState> at;
    };
    static constexpr size_t kEntries = 16;
    // The entry, moved to the end (most recently used).
    Entry* find(uint64_t serial, double length)
    {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].serial == serial && entries_[i].length == length) {
                if (i + 1 != entries_.size()) {
                    Entry e = std::move(entries_[i]);
                    entries_.erase(entries_.begin() + long(i));
                    entries_.push_back(std::move(e));
                }
                return &entries_.back();
            }
        return nullptr;
    }
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

Walks& walks()
{
    static Walks* w = new Walks; // never destroyed: renders may run while the program ends
    return *w;
}

// The node serial the host publishes (0 outside a render graph, or from a host without it).
uint64_t nodeSerial(t_XoHostInfo* host)
{
    using SerialFn = uint64_t (*)(t_XoHostInfo*);
    static const auto fn = reinterpret_cast<SerialFn>(dlsym(RTLD_DEFAULT, "VmHostNodeSerial"));
    return fn ? fn(host) : 0;
}

// Walks the tone from the clip start up to the request [t0, t1): on return tone and *t hold the
// grid state where the request begins.
void catchUp(t_XoHostInfo* host, Tone& tone, double t0, double t1, double* tOut)
{
    auto go = [&](double t) { return t < t1 && t + kGrid <= t0; };
    const uint64_t serial = nodeSerial(host);
    WalkState state{0, 0, 0};
    long index = 0;
    const bool kept = serial && walks().start(serial, tone.length, go, &state, &index);
    if (!kept) state = {0, tone.frequencyAt(0), 0};
    double t = state.t;
    tone.f = state.f;
    tone.p = state.p;
    // The states this walk finds beyond the kept ones: the first is state `first`.
    std::vector<WalkState> found;
    if (serial && !kept) found.push_back(state);
    const long first = kept ? index + 1 : 0;
    long steps = index * kSpan;
    while (go(t)) {
        const double tn = t + kGrid;
        tone.step(tn);
        t = tn;
        if (++steps % kSpan == 0 && serial) found.push_back({t, tone.f, tone.p});
    }
    if (serial && !found.empty()) walks().keep(serial, tone.length, first, found);
    *tOut = t;
}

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
    catchUp(host, tone, t0, t1, &t);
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
