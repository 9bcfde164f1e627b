// Chorus and phaser cores: up to five taps on one delay line that receives a one-pole low-pass of
// the (scaled) input, each tap's delay moved through its own modulation table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cores.h"

namespace {

// Initial-exec TLS (from the loader's static reserve): the leak checker misreads the TLS blocks
// that the loader allocates for a library opened later, and crashes scanning them.
[[gnu::tls_model("initial-exec")]] thread_local char g_refusal[160];
[[gnu::tls_model("initial-exec")]] thread_local bool g_refused = false;

// The text is written before the core goes to end, and the null result lets build leave in one
// statement. Formats without %d ignore value.
template <typename T>
T* refuse(T* core, void (*end)(T*), const char* format, int value = 0)
{
    std::snprintf(g_refusal, sizeof g_refusal, format, value);
    g_refused = true;
    end(core);
    return nullptr;
}

// Takes a half-built core too: calloc left its pointers null, and free ignores null. taps must be
// set before tables is filled, as build does, or the tables would leak.
void freeCore(DelayCore* c)
{
    if (!c) return;
    if (c->tables)
        for (int i = 0; i < c->taps; ++i) std::free(c->tables[i]);
    std::free(c->tables);
    std::free(c->lowpass);
    std::free(c->delays);
    std::free(c->decays);
    std::free(c->depths);
    std::free(c->phases);
    std::free(c->periods);
    std::free(c->line);
    std::free(c);
}

void endCore(DelayCore* c) { freeCore(c); }

// The common build; decays null means they come from the reverb time.
DelayCore* build(bool feedback, int rate, int channels, int lowpass, double norm, double outgain, double wetness,
                 int taps, const int* delays, const double* decays, int reverbTime, const int* types,
                 const double* depths, const double* speeds)
{
    g_refused = false;
    if (rate < 1 || channels < 1) return refuse<DelayCore>(nullptr, endCore, "Invalid sound format");
    if (lowpass < 0 || lowpass > rate / 2) return refuse<DelayCore>(nullptr, endCore, "Invalid lowpass frequency");
    if (!(outgain >= 0)) return refuse<DelayCore>(nullptr, endCore, "Invalid output gain");
    if (taps <= 0) return refuse<DelayCore>(nullptr, endCore, "Invalid number of echoes");
    if (!delays || !depths || !speeds || !types || (!decays && reverbTime <= 0))
        return refuse<DelayCore>(nullptr, endCore, "Invalid echo settings");
    auto* c = static_cast<DelayCore*>(std::calloc(1, sizeof(DelayCore)));
    if (!c) return refuse<DelayCore>(nullptr, endCore, "No memory");
    c->rate = rate;
    c->channels = channels;
    c->norm = norm;
    c->outgain = outgain;
    c->taps = taps;
    // The feedback loop applies outgain to the recirculating signal itself, so the wet weight must
    // not carry it again; the chorus folds it into both weights. Before outgain, a wetness of -0.3
    // gives dry 0.7 and an inverted wet part.
    if (feedback) {
        c->wet = wetness;
        c->dry = 1.0 - std::fabs(wetness);
    } else {
        c->wet = outgain * wetness;
        c->dry = outgain * (1.0 - std::fabs(wetness));
    }
    c->lowpass = static_cast<double*>(std::calloc(size_t(channels) * 4, sizeof(double)));
    c->delays = static_cast<int*>(std::calloc(size_t(taps), sizeof(int)));
    c->decays = static_cast<double*>(std::calloc(size_t(taps), sizeof(double)));
    c->depths = static_cast<int*>(std::calloc(size_t(taps), sizeof(int)));
    c->phases = static_cast<int*>(std::calloc(size_t(taps), sizeof(int)));
    c->periods = static_cast<int*>(std::calloc(size_t(taps), sizeof(int)));
    c->tables = static_cast<int**>(std::calloc(size_t(taps), sizeof(int*)));
    if (!c->lowpass || !c->delays || !c->decays || !c->depths || !c->phases || !c->periods || !c->tables)
        return refuse(c, endCore, "No memory");
    // lowpass from 0 to rate / 2 moves a from -1 to 1. At rate / 4, a is 0 and each output is the
    // mean of two inputs; at rate / 2 the input passes unchanged; at 0 the input weight is 0 and
    // the line stays silent.
    const double a = std::tan((2.0 * lowpass / rate - 0.5) * M_PI / 2.0);
    for (int ch = 0; ch < channels; ++ch) {
        c->lowpass[4 * ch] = a;
        c->lowpass[4 * ch + 1] = (a + 1.0) * 0.5;
    }
    c->length = 0;
    for (int i = 0; i < taps; ++i) {
        // delays and depths are in milliseconds: 20 and 5 at 48000 give T = 1200 and D = 240
        // frames. The range is tested before the cast, since converting a double that int can't
        // hold is undefined.
        const double total = (delays[i] + depths[i]) * rate / 1000.0;
        if (!(total > 0 && total < 1e9) || int(total) <= 0)
            return refuse(c, endCore, "Delay of echo %d too short", i + 1);
        const int T = int(total);
        c->delays[i] = T;
        if (T > c->length) c->length = T;
        // A depth under one frame, or no modulation, gives a fixed tap.
        const double depth = depths[i] * rate / 1000.0;
        int D = depth > 0 && depth < 1e9 ? int(depth) : 0;
        int type = types[i];
        int P = 1;
        // A fixed tap is a table of one entry: with P = 1 its phase returns to 0 after every
        // frame, so run needs no special case.
        if (D <= 0 || type < 1 || type > 3) {
            if (D < 0) D = 0;
            type = 0;
        } else {
            // One table entry per frame of the cycle: 0.5 Hz at 48000 takes 96000 entries. A speed
            // of zero or less leaves 0 here and is refused.
            const double period = speeds[i] > 0 ? rate / speeds[i] : 0.0;
            if (!(period >= 1 && period < 2e9))
                return refuse(c, endCore, "Modulation speed of echo %d out of range", i + 1);
            P = int(period);
        }
        c->depths[i] = D;
        c->periods[i] = P;
        c->tables[i] = calcModulation(type, P, T - 1, D);
        if (!c->tables[i]) return refuse(c, endCore, "No memory");
        // Without given decays, a repeat loses 60 dB over reverbTime: a delay of 100 ms against
        // 1000 ms gives 10^-0.3, about 0.5.
        const double decay = decays ? decays[i] : std::pow(10.0, -3.0 * delays[i] / reverbTime);
        if (!(decay >= 0 && decay <= 1)) return refuse(c, endCore, "Decay of echo %d out of range", i + 1);
        c->decays[i] = decay;
    }
    // A norm outside 0 to 1 asks for one derived from the decays: two taps of 0.5 give 0.75 * 0.75
    // = 0.5625.
    if (c->norm < 0 || c->norm > 1) {
        c->norm = 1.0;
        for (int i = 0; i < taps; ++i) c->norm *= 1.0 - c->decays[i] * c->decays[i];
    }
    // Allocated last because length, the longest T, is known only after the loop. Zeroed, so taps
    // read silence until real frames reach them.
    c->line = static_cast<double*>(std::calloc(size_t(c->length) * size_t(channels), sizeof(double)));
    if (!c->line) return refuse(c, endCore, "No memory");
    return c;
}

// Write position, phases and filter memory live in the core, so a stream may be cut into calls
// anywhere. Each sample is read before its output is stored, so out may be in itself.
template <bool Feedback>
int run(DelayCore* c, const float* in, float* out, int frames)
{
    const int ch = c->channels, L = c->length;
    for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < ch; ++k) {
            const double x = in[size_t(f) * ch + k];
            double sum = 0;
            for (int i = c->taps - 1; i >= 0; --i) {
                // The slot at write still holds the oldest frame, L frames back, because it is
                // overwritten only after the taps are summed. A table value v above 0 reads v
                // frames back; adding L keeps the dividend from going negative.
                const int at = (c->write + L - c->tables[i][c->phases[i]]) % L;
                sum += c->decays[i] * c->line[size_t(ch) * at + k];
            }
            double feed, y;
            if (Feedback) {
                const double e = (x * c->norm + sum) * c->outgain;
                y = x * c->dry + e * c->wet;
                feed = e;
            } else {
                const double h = x * c->norm;
                y = h * c->dry + sum * c->wet;
                feed = h;
            }
            out[size_t(f) * ch + k] = float(y);
            double* lp = c->lowpass + 4 * k;
            const double v = (feed + lp[2]) * lp[1] - lp[3] * lp[0];
            lp[2] = feed;
            lp[3] = v;
            c->line[size_t(ch) * c->write + k] = v;
        }
        // Phases and write move once per frame, after its last channel, so that all channels read
        // the same delay.
        for (int i = 0; i < c->taps; ++i)
            if (++c->phases[i] >= c->periods[i]) c->phases[i] = 0;
        if (++c->write >= L) c->write = 0;
    }
    return frames;
}

} // namespace

// The pointer is to a per-thread buffer: ask on the thread that got null, before its next attempt.
// The cores in filters.cpp never set it.
const char* coreRefusal() { return g_refused ? g_refusal : nullptr; }

// For P = 4, M = 99, D = 10: type 1 gives 89, 99, 89, 79; type 2 gives 79, 84, 89, 84; type 3
// gives 99, 99, 89, 89; the default is 89 throughout. The caller frees the table.
int* calcModulation(int type, int P, int M, int D)
{
    if (P <= 0) return nullptr;
    auto* m = static_cast<int*>(std::malloc(size_t(P) * sizeof(int)));
    if (!m) return nullptr;
    const int half = P / 2;
    for (int j = 0; j < P; ++j) {
        switch (type) {
            case 1:
                m[j] = (M - D) + int(std::sin(2.0 * M_PI * j / P) * D);
                break;
            case 2:
                m[j] = (M - 2 * D) + int((j < half ? 2.0 * j : 2.0 * (P - j)) / P * D);
                break;
            case 3:
                m[j] = j < half ? M : M - D;
                break;
            default:
                m[j] = M - D;
        }
    }
    return m;
}

chorus* initChorus(int rate, int channels, int lowpass, double norm, double outgain, double wetness, int taps,
                   int* delays, double* decays, int* types, double* depths, double* speeds)
{
    if (!decays) {
        g_refused = true;
        std::snprintf(g_refusal, sizeof g_refusal, "Invalid echo settings");
        return nullptr;
    }
    return static_cast<chorus*>(
        build(false, rate, channels, lowpass, norm, outgain, wetness, taps, delays, decays, 0, types, depths, speeds));
}

phaser* initPhaser(int rate, int channels, int lowpass, double norm, double outgain, double wetness, int taps,
                   int* delays, double* decays, int reverbTime, int* types, double* depths, double* speeds)
{
    return static_cast<phaser*>(build(true, rate, channels, lowpass, norm, outgain, wetness, taps, delays, decays,
                                      reverbTime, types, depths, speeds));
}

// There is no flush: a call without frames returns 0 and leaves the core untouched, so echoes
// still in the line come out only as more input, such as silence, is fed.
int doChorus(chorus* core, float* in, float* out, int frames)
{
    return core && in && out && frames > 0 ? run<false>(core, in, out, frames) : 0;
}

int doPhaser(phaser* core, float* in, float* out, int frames)
{
    return core && in && out && frames > 0 ? run<true>(core, in, out, frames) : 0;
}

void endChorus(chorus* core) { freeCore(core); }

void endPhaser(phaser* core) { freeCore(core); }
