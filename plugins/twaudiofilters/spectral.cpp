// Spectral cores: a radix-2 transform with extended-precision roots, the windowed spectrum of a
// frame of interleaved channels, six-band gains and a phase-vocoder pitch shift; and the
// overlap-add stream both effects run their blocks through.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cores.h"

namespace {

// Frames of interleaved floats are taken apart per channel, transformed in place, changed bin by
// bin and transformed back. Create fills the spectra; then either Equalize scales them, or Analyse
// followed by Shift rebuilds them from magnitudes and phase advances; Synthesise ends the round
// and leaves time samples where the spectrum was. Both directions apply the same square-root
// window, so its square shapes the result. The phase arrays passed to Analyse and Shift belong to
// the caller and carry state from one frame to the next.
struct Tables {
    uint8_t reverse[256];
    long double root[32][2]; // cos, sin of 2 pi / 2^(s+1)
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= 1 << (7 - b);
            reverse[i] = uint8_t(r);
        }
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int s = 0; s < 32; ++s) {
            const long double a = 2 * pi / std::pow(2.0L, s + 1);
            root[s][0] = std::cos(a);
            root[s][1] = std::sin(a);
        }
    }
};
const Tables& tables()
{
    static const Tables t;
    return t;
}

// Reverses all 32 bits bytewise, then keeps the top ones. For i = 3 and bits = 4, r[3] = 0xC0
// lands in the top byte and the shift by 28 leaves 12. Zero bits is handled apart because a shift
// by 32 is undefined.
uint32_t reversed(uint32_t i, int bits)
{
    const uint8_t* r = tables().reverse;
    const uint32_t v = uint32_t(r[i & 0xFF]) << 24 | uint32_t(r[(i >> 8) & 0xFF]) << 16 |
                       uint32_t(r[(i >> 16) & 0xFF]) << 8 | r[i >> 24];
    return bits > 0 ? v >> (32 - bits) : 0;
}

// Square root of a Hann window: applied before and after the transform it gives the full Hann,
// whose copies half a frame apart add up to 1.
inline double hann(int j, int N) { return std::sqrt(0.5 - 0.5 * std::cos(2.0 * M_PI * j / N)); }

// Rows are allocated one by one, which lets Shift exchange single rows by pointer. freeMatrix
// needs the same row count.
double** matrix(int rows, int cols)
{
    auto** m = static_cast<double**>(std::calloc(size_t(rows), sizeof(double*)));
    if (!m) return nullptr;
    for (int r = 0; r < rows; ++r) m[r] = static_cast<double*>(std::calloc(size_t(cols), sizeof(double)));
    return m;
}

void freeMatrix(double** m, int rows)
{
    if (!m) return;
    for (int r = 0; r < rows; ++r) std::free(m[r]);
    std::free(m);
}

} // namespace

void fft(Complex* x, int log2n, bool inverse)
{
    if (log2n < 0 || log2n > 30) return;
    const uint32_t n = 1u << log2n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = reversed(i, log2n);
        // Each pair is met twice, so only the lower index swaps; otherwise the second visit would
        // undo the first.
        if (i < r) {
            const Complex t = x[i];
            x[i] = x[r];
            x[r] = t;
        }
    }
    const Tables& t = tables();
    for (int stage = 0; stage < log2n; ++stage) {
        const uint32_t span = 1u << stage; // s; block 2s
        // The forward transform turns by negative angles, the inverse by positive ones.
        const long double wr = t.root[stage][0], wi = inverse ? t.root[stage][1] : -t.root[stage][1];
        long double cr = 1, ci = 0;
        for (uint32_t j = 0; j < span; ++j) {
            // The root is rounded to double only for the butterflies; the running product stays in
            // long double, so rounding errors build up more slowly over long spans.
            const double ur = double(cr), ui = double(ci);
            for (uint32_t a = j; a < n; a += 2 * span) {
                const uint32_t b = a + span;
                const double tr = ur * x[b].re - ui * x[b].im;
                const double ti = ur * x[b].im + ui * x[b].re;
                x[b].re = x[a].re - tr;
                x[b].im = x[a].im - ti;
                x[a].re += tr;
                x[a].im += ti;
            }
            const long double nr = cr * wr - ci * wi;
            ci = cr * wi + ci * wr;
            cr = nr;
        }
    }
    // Dividing by n here makes a forward transform followed by an inverse return the input.
    if (inverse)
        for (uint32_t i = 0; i < n; ++i) {
            x[i].re /= n;
            x[i].im /= n;
        }
}

namespace quenlo {

AudioSpectrum::AudioSpectrum(int ch, int frameLength) : channels(ch)
{
    size = 1;
    log2n = 0;
    // Rounds up to a power of two, as the transform requires: a frame of 1000 gives size 1024 and
    // log2n 10.
    while (size < frameLength) {
        size <<= 1;
        ++log2n;
    }
    spectra = static_cast<Complex**>(std::calloc(size_t(channels), sizeof(Complex*)));
    for (int c = 0; c < channels; ++c) spectra[c] = static_cast<Complex*>(std::calloc(size_t(size), sizeof(Complex)));
    magnitudes = matrix(channels, size);
    frequencies = matrix(channels, size);
    scratch_ = matrix(channels, size);
    scratchF_ = matrix(channels, size);
}

AudioSpectrum::~AudioSpectrum()
{
    for (int c = 0; c < channels; ++c) std::free(spectra[c]);
    std::free(spectra);
    freeMatrix(magnitudes, channels);
    freeMatrix(frequencies, channels);
    freeMatrix(scratch_, channels);
    freeMatrix(scratchF_, channels);
}

void AudioSpectrum::Create(const float* samples, long count)
{
    const int N = size;
    // Centres a shorter frame between zeros, 12 on each side for 1000 samples in 1024. count must
    // not exceed size, and Synthesise needs the same count to read from the same place.
    const long before = (N - count) / 2;
    for (int c = 0; c < channels; ++c) {
        Complex* s = spectra[c];
        std::memset(s, 0, sizeof(Complex) * size_t(N));
        for (long j = 0; j < count; ++j) s[before + j].re = samples[j * channels + c];
        for (int j = 0; j < N; ++j) {
            const double w = hann(j, N);
            s[j].re *= w;
            s[j].im *= w;
        }
        fft(s, log2n, false);
    }
}

void AudioSpectrum::Synthesise(float* samples, long count)
{
    const int N = size;
    const long before = (N - count) / 2;
    for (int c = 0; c < channels; ++c) {
        Complex* s = spectra[c];
        fft(s, log2n, true);
        for (long j = 0; j < count; ++j) samples[j * channels + c] = float(s[before + j].re * hann(int(before + j), N));
    }
}

void AudioSpectrum::Equalize(const double* gains, long bands)
{
    if (bands < 1 || bands > 32) return;
    const int N = size, half = N / 2;
    int e[33];
    e[0] = 0;
    e[bands] = half;
    // Ratio between neighbouring band edges, chosen so that the lowest inner edge falls near bin
    // 10 whatever the size. With size 2048 and 6 bands, q is about 2.524 and the edges are 0, 9,
    // 24, 63, 160, 405, 1024.
    const double q = std::exp(std::log(N / 20.0) / double(bands - 1 > 0 ? bands - 1 : 1));
    for (long i = bands - 1; i >= 1; --i) e[i] = int(e[i + 1] / q);
    int mid[32];
    for (long i = 0; i < bands; ++i) mid[i] = (e[i] + e[i + 1]) / 2;
    // Smooth step from 0 to 1 with flat ends, so gains meet at the band centres without a kink:
    // 0.25 gives about 0.065 and 0.5 gives 0.5.
    auto weight = [](double m) {
        const double u = m <= 0 ? 0.0 : std::exp(-1.0 / m);
        const double t = m >= 1 ? 0.0 : std::exp(-1.0 / (1.0 - m));
        return u + t > 0 ? u / (u + t) : 0.0;
    };
    for (int k = 0; k <= half; ++k) {
        double g;
        if (k <= mid[0])
            g = gains[0];
        else if (k >= mid[bands - 1])
            g = gains[bands - 1];
        else {
            // k lies strictly between the first and last centre here, so the search stops with
            // mid[i] <= k < mid[i + 1] and the divisor below is positive.
            long i = 0;
            while (i + 1 < bands && mid[i + 1] <= k) ++i;
            const double m = double(k - mid[i]) / double(mid[i + 1] - mid[i]);
            g = gains[i] + (gains[i + 1] - gains[i]) * weight(m);
        }
        for (int c = 0; c < channels; ++c) {
            Complex* s = spectra[c];
            s[k].re *= g;
            s[k].im *= g;
            // The mirrored bin takes the same gain to keep the output real. Bins 0 and half have
            // no separate mirror; half would be scaled twice.
            if (k > 0 && k < half) {
                s[N - k].re *= g;
                s[N - k].im *= g;
            }
        }
    }
}

void AudioSpectrum::Analyse(double** previous)
{
    const int N = size;
    for (int c = 0; c < channels; ++c) {
        const Complex* s = spectra[c];
        for (int j = 0; j < N; ++j) {
            const double re = s[j].re, im = s[j].im;
            magnitudes[c][j] = std::sqrt(re * re + im * im);
            double phase;
            if (re == 0)
                phase = im >= 0 ? M_PI / 2 : -M_PI / 2;
            else {
                phase = std::atan(im / re);
                if (re < 0) phase += M_PI;
            }
            // Over a hop of half a frame, bin j advances by j half turns, which is pi for odd j
            // and nothing for even j, modulo a full turn. Removing that leaves the deviation from
            // the bin's centre.
            double d = phase - previous[c][j] - (j % 2) * M_PI;
            // Wraps into -pi up to but not including pi, which also absorbs the quadrant offsets
            // of the phase above.
            d -= 2 * M_PI * std::floor((d + M_PI) / (2 * M_PI));
            // Frequency in units of bins: a deviation of pi / 2 in bin 10 gives 10.5.
            frequencies[c][j] = d / M_PI + j;
            previous[c][j] = phase;
        }
    }
}

void AudioSpectrum::Shift(double factor, double** synthesis)
{
    const int N = size, half = N / 2;
    for (int c = 0; c < channels; ++c) {
        double* mag = scratch_[c];
        double* fr = scratchF_[c];
        std::memset(mag, 0, sizeof(double) * size_t(N));
        std::memset(fr, 0, sizeof(double) * size_t(N));
        for (int j = 1; j <= half; ++j) {
            const double b = factor * frequencies[c][j];
            // Rounds to the nearest bin: factor 1.5 moves 10.2 to 15.3, stored in bin 15. When
            // several sources reach one bin the highest j wins, and targets outside 1 to half are
            // dropped.
            const double target = std::trunc(b + 0.5);
            if (target > 0 && target <= half) {
                mag[int(target)] = magnitudes[c][j];
                fr[int(target)] = b;
            }
        }
        // The shifted rows become the current ones, so Analyse must run again before another
        // Shift.
        std::swap(scratch_[c], magnitudes[c]);
        std::swap(scratchF_[c], frequencies[c]);
        Complex* s = spectra[c];
        for (int j = 1; j <= half; ++j) {
            // Adds the frame's phase advance to the running phase, the inverse of the step in
            // Analyse. A bin that received nothing has frequency 0, which adds up to whole turns
            // and leaves its phase unchanged.
            double angle = (frequencies[c][j] - j) * M_PI + synthesis[c][j] + (j % 2) * M_PI;
            angle = std::remainder(angle, 2 * M_PI);
            synthesis[c][j] = angle;
            s[j].re = magnitudes[c][j] * std::cos(angle);
            s[j].im = magnitudes[c][j] * std::sin(angle);
            if (j < half) {
                s[N - j].re = s[j].re;
                s[N - j].im = -s[j].im;
            }
        }
        // This bin is its own mirror, so it must be real for a real signal.
        s[half].im = 0;
    }
}

} // namespace quenlo

void SpectralStream::init(long samples, long ch)
{
    release();
    n = int(samples);
    channels = int(ch);
    // Counted in floats over all channels, like n, so the two can be compared directly.
    const int F = kSpectralFrame * channels;
    // Enough blocks of history that every frame lies inside the window (blocks under half a
    // frame are collected over more calls).
    blocks = 2;
    while (blocks * n < F) ++blocks;
    input = static_cast<float*>(std::calloc(size_t(blocks) * n, sizeof(float)));
    output = static_cast<float*>(std::calloc(size_t(blocks) * n, sizeof(float)));
    window = static_cast<float*>(std::calloc(size_t(blocks + 1) * n, sizeof(float)));
    accum = static_cast<float*>(std::calloc(size_t(blocks + 1) * n, sizeof(float)));
    work = static_cast<float*>(std::calloc(size_t(F), sizeof(float)));
    spectrum = new quenlo::AudioSpectrum(channels, kSpectralFrame);
    // Starts half a frame before the end of the blocks * n history.
    current = blocks * n - F / 2;
    // One failed buffer releases them all, so the pointers are either all set or all null.
    if (!input || !output || !window || !accum || !work) release();
}

void SpectralStream::release()
{
    std::free(input);
    std::free(output);
    std::free(window);
    std::free(accum);
    std::free(work);
    delete spectrum;
    input = output = window = accum = work = nullptr;
    spectrum = nullptr;
}

void ModuleData_PITCH::InitData(long samples, long ch)
{
    // Must come before init, which overwrites channels: the old matrices are freed by the old row
    // count.
    DeleteData();
    init(samples, ch);
    // Analyse and Shift index phase rows by bin, so a row must reach the spectrum's size, which is
    // kSpectralFrame rounded up to a power of two.
    analysis = matrix(int(ch), kSpectralFrame);
    synthesis = matrix(int(ch), kSpectralFrame);
}

void ModuleData_PITCH::DeleteData()
{
    freeMatrix(analysis, channels);
    freeMatrix(synthesis, channels);
    analysis = synthesis = nullptr;
    release();
}
