// Frequency-filter cores: a linear-phase FIR designed as a Kaiser-windowed ideal response, and a
// cascade of all-pass based notch sections, both on one streaming frame that holds back the
// look-ahead so that each output frame lines up with its input frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cores.h"
#include "cpufeatures.h"
#include "firfft.h"
#include "firkernel.h"

namespace {

constexpr int kBlock = 4096;

// From this many coefficients on (every quality: 129, 257 and 513 taps) a kernel is convolved by
// transform blocks, which cost less than the direct sum there (measured: about even at 97 taps,
// the direct sum ahead below).
constexpr int kBlocksFrom = 64;
// Up to this many: the transform sizes stop at 2^15 points.
constexpr int kBlocksTo = 16384;

// history holds lookahead frames of past, then up to lookahead + kBlock fed frames; held counts
// only the latter. It is zeroed, so the first frame sees silence before it. On failure the caller
// must end the core.
bool initStream(StreamCore* s, int rate, int channels, int lookahead)
{
    s->rate = rate;
    s->channels = channels;
    s->lookahead = lookahead;
    s->capacity = kBlock;
    s->held = 0;
    s->out = nullptr;
    s->outCapacity = 0;
    s->history = static_cast<float*>(std::calloc(size_t(2 * lookahead + kBlock) * size_t(channels), sizeof(float)));
    return s->history != nullptr;
}

// Feeds frames (below 1: flush with a zero tail of W frames) and filters what has its context,
// into the core's output buffer, or into `dest` when all the frames due fit its `room`.
template <typename Kernel>
float* stream(StreamCore* s, const float* in, int frames, int& produced, Kernel&& kernel, float* dest = nullptr,
              int room = 0)
{
    produced = 0;
    const int W = s->lookahead, ch = s->channels;
    const bool flush = frames < 1 || !in;
    int input = flush ? 0 : frames;
    int tail = flush ? W : 0;
    // Only frames with W frames after them are due, so the first call comes up W short and a flush
    // makes it good: with W = 128, 1000 frames in give 872, then the flush gives 128. Negative
    // while too little is held.
    const int b = flush ? s->held : frames + s->held - W;
    // All or nothing: the returned pointer tells the caller whether dest or the core's buffer,
    // valid until the next call, was used. Output never overtakes the input already copied to
    // history, so dest may be in.
    float* const to = dest && b <= room ? dest : nullptr;
    if (!to && b > s->outCapacity) {
        // On failure nothing has been consumed, and s->out is still valid and owned by the core.
        auto* grown = static_cast<float*>(std::realloc(s->out, size_t(b) * size_t(ch) * sizeof(float)));
        if (!grown) return nullptr;
        s->out = grown;
        s->outCapacity = b;
    }
    int due = b;
    // Each pass tops up history and filters what is ready. With W = 128, a first call of 10000
    // frames runs as 4096, 4096 and 1680 frames.
    while (input > 0 || tail > 0 || (s->held - W > 0 && due > 0)) {
        int space = W + s->capacity - s->held;
        const int k = std::min(input, space);
        if (k > 0) {
            std::memcpy(s->history + size_t(W + s->held) * ch, in, size_t(k) * ch * sizeof(float));
            in += size_t(k) * ch;
            input -= k;
            s->held += k;
            space -= k;
        }
        const int z = std::min(tail, space);
        if (z > 0) {
            std::memset(s->history + size_t(W + s->held) * ch, 0, size_t(z) * ch * sizeof(float));
            tail -= z;
            s->held += z;
        }
        if (s->held - W > 0 && due > 0) {
            const int n = std::min(s->held - W, due);
            kernel(s->history + size_t(W) * ch, (to ? to : s->out) + size_t(produced) * ch, n);
            produced += n;
            due -= n;
            // Drops n frames from the front, so the last W filtered ones become the past of the
            // next run; the ranges can overlap, hence memmove.
            std::memmove(s->history, s->history + size_t(n) * ch, size_t(W + s->held - n) * ch * sizeof(float));
            s->held -= n;
        } else if (k == 0 && z == 0) {
            break;
        }
    }
    // Null also means that nothing is due yet, not just a failed allocation.
    if (b < 1 || produced < 1) {
        produced = 0;
        return nullptr;
    }
    return to ? to : s->out;
}

} // namespace

// Sums ((x / 2)^n / n!)^2, each term made from the last by (half / n)^2, until a term is too small
// to change a double. For 0 it gives 1.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    for (int n = 1; n < 500; ++n) {
        const double f = half / n;
        term *= f * f;
        sum += term;
        if (sum * 1e-21 > term) break;
    }
    return sum;
}

filter* initFilter(int rate, int channels, int type, int taps, int f1, int f2)
{
    if (f1 < 1 || rate < 1 || f2 < 1 || f2 < f1 || channels < 1 || type < 0 || type > 3 || taps < 5) return nullptr;
    auto* c = static_cast<filter*>(std::calloc(1, sizeof(filter)));
    if (!c) return nullptr;
    // An odd count gives the kernel a centre: 256 becomes 257 and n = 128. Only the centre and one
    // side are stored, as the other side mirrors it. The minimum of 5 keeps the window's n - 1
    // above 0.
    if (taps % 2 == 0) ++taps;
    const int n = (taps - 1) / 2;
    c->f1 = f1;
    c->f2 = f2;
    c->taps = taps;
    c->coefficients = n;
    c->h = static_cast<double*>(std::calloc(size_t(n), sizeof(double)));
    c->hf = static_cast<float*>(std::calloc(size_t(n), sizeof(float)));
    c->form = &firFormFor(vmCpuFeatures());
    if (!c->h || !c->hf || !initStream(c, rate, channels, n)) {
        endFilter(c);
        return nullptr;
    }
    const double d1 = double(f1) / rate, d2 = double(f2) / rate;
    double* h = c->h;
    // h[0] is the limit of the sine formulas below, which would divide by zero at k = 0. The
    // low-pass cuts at f1, the high-pass at f2, and the default rejects what lies between them.
    switch (type) {
        case FILTER_LOWPASS:
            h[0] = 2 * d1;
            break;
        case FILTER_HIGHPASS:
            h[0] = 1 - 2 * d2;
            break;
        case FILTER_BANDPASS:
            h[0] = 2 * (d2 - d1);
            break;
        default:
            h[0] = 2 * (d1 - d2) + 1;
            break;
    }
    for (int k = 1; k < n; ++k) {
        const double pk = M_PI * k;
        switch (type) {
            case FILTER_LOWPASS:
                h[k] = std::sin(2 * pk * d1) / pk;
                break;
            case FILTER_HIGHPASS:
                h[k] = -std::sin(2 * pk * d2) / pk;
                break;
            case FILTER_BANDPASS:
                h[k] = (std::sin(2 * pk * d2) - std::sin(2 * pk * d1)) / pk;
                break;
            default:
                h[k] = (std::sin(2 * pk * d1) - std::sin(2 * pk * d2)) / pk;
                break;
        }
    }
    const double i0 = besselI0(9.0);
    for (int k = 1; k < n; ++k) {
        // r reaches 1 at the last tap, where the window falls to 1 / I0(9), about 0.0009; max
        // keeps rounding from putting a negative value under the root.
        const double r = double(k) / (n - 1);
        h[k] *= besselI0(9.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0;
    }
    double S = 0;
    for (int k = 1; k < n; ++k) S += h[k];
    double g = 1.0;
    // S covers one side, so 2 * S + h[0] is the gain at 0 Hz, brought to 1 for the low-pass. The
    // high-pass has almost none there, so it is scaled by the gain of its complementary low-pass.
    // The band types stay as designed.
    if (type == FILTER_LOWPASS)
        g = 2 * S + h[0];
    else if (type == FILTER_HIGHPASS)
        g = 1 - 2 * S - h[0];
    // A kernel of no gain (both edges at half the rate) stays silent.
    c->gain = g != 0 ? 1.0 / g : 0.0;
    // The convolution runs in single precision, as the samples are.
    for (int k = 0; k < n; ++k) c->hf[k] = float(h[k]);
    c->gainf = float(c->gain);
    // A lone centre tap is a gain: the direct sum gives it exactly.
    const bool lone = std::all_of(h + 1, h + n, [](double v) { return v == 0.0; });
    // A band-stop with f1 equal to f2 is such a lone tap. firBlocksNew keeps the pointer to h and
    // works the gain into its spectra, so neither may change while the blocks are in use.
    if (n >= kBlocksFrom && n <= kBlocksTo && !lone) {
        c->blocks = firBlocksNew(h, n, c->gain, vmCpuFeatures());
        if (!c->blocks) {
            endFilter(c);
            return nullptr;
        }
    }
    return c;
}

// Needs coefficients - 1 frames of context on both sides of the run. Later frames still read
// earlier input, so out must not overlap it. Returns the end of what it wrote.
float* filterFIR(filter* c, float* centre, float* out, int frames)
{
    const int s = c->channels;
    if (c->blocks) {
        firBlocksRun(c->blocks, centre, out, frames, s);
        return out + size_t(frames) * size_t(s);
    }
    while (frames > 0) {
        const int f = std::min(frames, kBlock);
        c->form->run(centre, c->hf, c->coefficients, s, c->gainf, out, f * s);
        centre += size_t(f) * size_t(s);
        out += size_t(f) * size_t(s);
        frames -= f;
    }
    return out;
}

float* doFilter(void* core, float* in, float* /*out*/, int frames, int& produced)
{
    return doFilterInto(core, in, frames, nullptr, 0, produced);
}

float* doFilterInto(void* core, const float* in, int frames, float* dest, int room, int& produced)
{
    produced = 0;
    auto* c = static_cast<filter*>(core);
    if (!c) return nullptr;
    return stream(
        c, in, frames, produced, [c](float* centre, float* out, int n) { filterFIR(c, centre, out, n); }, dest,
        room);
}

void endFilter(void* core)
{
    auto* c = static_cast<filter*>(core);
    if (!c) return;
    firBlocksFree(c->blocks);
    std::free(c->h);
    std::free(c->hf);
    std::free(c->history);
    std::free(c->out);
    std::free(c);
}

notch* initNotchFilter(int rate, int channels, double radius, int count, int* frequencies)
{
    if (rate <= 0 || channels < 1 || !(radius > 0 && radius <= 1) || count <= 0 || count > 64 || !frequencies)
        return nullptr;
    double f[64];
    for (int i = 0; i < count; ++i) {
        f[i] = double(frequencies[i]) / rate;
        if (f[i] < 0 || f[i] > 0.5) return nullptr;
    }
    std::stable_sort(f, f + count);
    auto* c = static_cast<notch*>(std::calloc(1, sizeof(notch)));
    if (!c) return nullptr;
    c->count = count;
    c->sections = static_cast<double*>(std::calloc(size_t(9) * count * channels, sizeof(double)));
    // The sections look at no neighbouring frame, yet a lookahead of 1 still holds back one frame
    // until more input or a flush.
    if (!c->sections || !initStream(c, rate, channels, 1)) {
        endNotchFilter(c);
        return nullptr;
    }
    const double k2 = radius * radius;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < count; ++i) {
            double* s = c->sections + 9 * (size_t(ch) * count + i);
            s[0] = f[i];
            s[1] = k2;
            // With this c1 the all-pass settles to minus its input at f and to its input at 0 Hz,
            // so the mean of the two taken in doNotchFilterInto cancels f and keeps 0 Hz whole. A
            // radius nearer 1 narrows the notch.
            s[2] = -(1 + k2) * std::cos(2 * M_PI * f[i]);
        }
    return c;
}

float* doNotchFilter(void* core, float* in, float* /*out*/, int frames, int& produced)
{
    return doNotchFilterInto(core, in, frames, nullptr, 0, produced);
}

float* doNotchFilterInto(void* core, const float* in, int frames, float* dest, int room, int& produced)
{
    produced = 0;
    auto* c = static_cast<notch*>(core);
    if (!c) return nullptr;
    return stream(c, in, frames, produced, [c](float* centre, float* out, int n) {
        const int chs = c->channels;
        for (int fr = 0; fr < n; ++fr)
            for (int ch = 0; ch < chs; ++ch) {
                double m = centre[size_t(fr) * chs + ch];
                double* s = c->sections + 9 * size_t(ch) * c->count;
                for (int i = 0; i < c->count; ++i, s += 9) {
                    // s: f, k2, c1, last input, x1, x2, y, y1, y2
                    const double y = s[1] * (m - s[8]) + s[2] * (s[4] - s[7]) + s[5];
                    s[3] = m;
                    // Order matters in both shifts: the older value must move on before the newer
                    // one overwrites it.
                    s[5] = s[4];
                    s[4] = m;
                    s[8] = s[7];
                    s[7] = y;
                    s[6] = y;
                    m = (m + y) * 0.5;
                }
                out[size_t(fr) * chs + ch] = float(m);
            }
        },
        dest, room);
}

void endNotchFilter(void* core)
{
    auto* c = static_cast<notch*>(core);
    if (!c) return;
    std::free(c->sections);
    std::free(c->history);
    std::free(c->out);
    std::free(c);
}
