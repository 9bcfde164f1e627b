// Signal-processing cores of libxol.twaudiofilters: the chorus and phaser delay lines, the
// Kaiser-windowed FIR filter, the notch cascade and the spectral pair. Each core is a plain record
// driven by an init function (null on any invalid setting), a do function over interleaved float
// frames and an end function that accepts null.
#pragma once

#include <cstdint>

#include "xoglue.h"

// Delay cores (both share one layout).
struct DelayCore {
    int rate, channels;
    double* lowpass; // a, b, previous input, previous output per channel
    double norm, outgain;
    int taps;
    int length; // delay-line frames
    int write;
    int* delays; // total delay per tap, frames
    double* decays;
    int* depths;
    int* phases;
    int* periods;
    int** tables;
    double* line;
    double wet, dry;
};
struct chorus : DelayCore {};
struct phaser : DelayCore {};

// The text of the setting that refused the last build on this thread (null when none).
const char* coreRefusal();

XO_EXPORT int* calcModulation(int type, int period, int maxDelay, int depth);
XO_EXPORT chorus* initChorus(int rate, int channels, int lowpass, double norm, double outgain, double wetness, int taps,
                             int* delays, double* decays, int* types, double* depths, double* speeds);
XO_EXPORT phaser* initPhaser(int rate, int channels, int lowpass, double norm, double outgain, double wetness, int taps,
                             int* delays, double* decays, int reverbTime, int* types, double* depths, double* speeds);
XO_EXPORT int doChorus(chorus* core, float* in, float* out, int frames);
XO_EXPORT int doPhaser(phaser* core, float* in, float* out, int frames);
XO_EXPORT void endChorus(chorus* core);
XO_EXPORT void endPhaser(phaser* core);

// Streaming frame shared by the FIR and notch cores: a history of look-ahead, held frames and
// block, and an output buffer reused from call to call.
struct StreamCore {
    int rate, channels;
    int lookahead;  // W
    float* history; // (2W + capacity) x channels
    int capacity;   // 4096
    int held;
    float* out;
    int outCapacity;
};

struct FirForm;
struct FirBlocks;

struct filter : StreamCore {
    int f1, f2, taps, coefficients;
    double gain; // 1 / g
    double* h;
    float* hf; // h and the gain correction as the convolution takes them
    float gainf;
    const FirForm* form; // the convolution the processor runs
    FirBlocks* blocks;   // the transform's convolution of a long kernel; null: the direct one
};

struct notch : StreamCore {
    int count;
    double* sections; // 9 per frequency and channel
};

enum { FILTER_LOWPASS = 0, FILTER_HIGHPASS = 1, FILTER_BANDPASS = 2, FILTER_BANDSTOP = 3 };

XO_EXPORT double besselI0(double x);
XO_EXPORT filter* initFilter(int rate, int channels, int type, int taps, int f1, int f2);
XO_EXPORT float* filterFIR(filter* core, float* centre, float* out, int frames);
XO_EXPORT float* doFilter(void* core, float* in, float* out, int frames, int& produced);
XO_EXPORT void endFilter(void* core);
// doFilter and doNotchFilter writing the produced frames into dest when all of them fit its
// room of frames (and returning dest), else into the core's output buffer as those do.
float* doFilterInto(void* core, const float* in, int frames, float* dest, int room, int& produced);
float* doNotchFilterInto(void* core, const float* in, int frames, float* dest, int room, int& produced);
XO_EXPORT notch* initNotchFilter(int rate, int channels, double radius, int count, int* frequencies);
XO_EXPORT float* doNotchFilter(void* core, float* in, float* out, int frames, int& produced);
XO_EXPORT void endNotchFilter(void* core);

// Spectral pair.
struct Complex {
    double re, im;
};
XO_EXPORT void fft(Complex* data, int log2n, bool inverse);

namespace quenlo {

class AudioSpectrum {
public:
    AudioSpectrum(int channels, int frameLength);
    ~AudioSpectrum();
    AudioSpectrum(const AudioSpectrum&) = delete;
    AudioSpectrum& operator=(const AudioSpectrum&) = delete;

    void Create(const float* samples, long count);
    void Equalize(const double* gains, long bands);
    void Analyse(double** previousPhases);
    void Shift(double factor, double** synthesisPhases);
    // Inverse transform, window again, real parts back into interleaved samples.
    void Synthesise(float* samples, long count);

    int channels;
    int size; // N
    int log2n;
    Complex** spectra;
    double** magnitudes;
    double** frequencies;

private:
    double** scratch_; // the shifter's new magnitudes and frequencies, reused
    double** scratchF_;
};

} // namespace quenlo

// Overlap-add stream of the spectral effects: a window of m + 1 blocks, frames of 2048 sample
// frames at half-frame steps; the output is the input of m calls earlier.
struct SpectralStream {
    int n = 0; // samples a block (frames x channels)
    int channels = 0;
    int blocks = 0;          // m: blocks of history
    int current = 0;         // next frame start in the window
    float* input = nullptr;  // m x n
    float* output = nullptr; // m x n
    float* window = nullptr; // (m + 1) x n, scratch
    float* accum = nullptr;  // (m + 1) x n, scratch
    float* work = nullptr;   // 2048 x channels
    quenlo::AudioSpectrum* spectrum = nullptr;
    int64_t nextFrame = -1; // first frame of the container that continues the stream
    int streamRate = 0;

    bool ready() const { return input != nullptr; }
    void init(long samples, long channels);
    void release();
    template <typename Process>
    void run(const float* in, float* out, Process&& process);
};

struct ModuleData_EQUALIZER : SpectralStream {
    void InitData(long samples, long channels) { init(samples, channels); }
    void DeleteData() { release(); }
};

struct ModuleData_PITCH : SpectralStream {
    double** analysis = nullptr;
    double** synthesis = nullptr;
    ModuleData_PITCH() { channels = 1; }
    void InitData(long samples, long channels);
    void DeleteData();
};

constexpr int kSpectralFrame = 2048;

template <typename Process>
void SpectralStream::run(const float* in, float* out, Process&& process)
{
    const int hist = blocks * n, total = hist + n;
    const int F = kSpectralFrame * channels;
    for (int i = 0; i < hist; ++i) {
        window[i] = input[i];
        accum[i] = output[i];
    }
    for (int i = 0; i < n; ++i) {
        window[hist + i] = in[i];
        accum[hist + i] = 0.0f;
    }
    while (current >= 0 && current + F <= total) {
        spectrum->Create(window + current, kSpectralFrame);
        process(*spectrum, *this);
        spectrum->Synthesise(work, kSpectralFrame);
        for (int i = 0; i < F; ++i) accum[current + i] += work[i];
        current += F / 2;
    }
    for (int i = 0; i < n; ++i) out[i] = accum[i];
    for (int i = 0; i < hist; ++i) {
        input[i] = window[n + i];
        output[i] = accum[n + i];
    }
    current -= n;
}
