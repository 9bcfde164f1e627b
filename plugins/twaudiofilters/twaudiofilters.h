// libxol.twaudiofilters: the eleven audio filters, their field cells, per-instance records and
// callbacks.
#pragma once

#include <mutex>

#include "cores.h"
#include "xorender.h"

XO_EXPORT int XoDeclare(t_XoHostInfo* host);
#define AFX_FILTERS(X)                                                                              \
    X(AfxDelayChorus)                                                                               \
    X(AfxDelayEcho) X(AfxDelayPhaser) X(AfxDelayReverb) X(AfxFiltersBandpass) X(AfxFiltersBandstop) \
        X(AfxFiltersHighpass) X(AfxFiltersLowpass) X(AfxFiltersNotch)
#define AFX_DECL(N)                                     \
    XO_EXPORT int XoDeclare##N(t_XoHostInfo*);          \
    XO_EXPORT int N##Init(t_XoHostInfo*);               \
    XO_EXPORT t_XoSound* N##RenderAudio(t_XoHostInfo*); \
    XO_EXPORT void N##DeleteUserData(t_XoHostInfo*);
AFX_FILTERS(AFX_DECL)
#undef AFX_DECL
XO_EXPORT int XoDeclareAfxEqualizer(t_XoHostInfo*);
XO_EXPORT int AfxEqualizerInit(t_XoHostInfo*);
XO_EXPORT int AfxEqualizerProbeAudioUMP(t_XoHostInfo*, TwAudioOne*);
XO_EXPORT int AfxEqualizerMakeAudioUMP(t_XoHostInfo*, TwAudioOne*);
XO_EXPORT void AfxEqualizerDeleteUserData(t_XoHostInfo*);
XO_EXPORT int XoDeclareAfxPitch(t_XoHostInfo*);
XO_EXPORT int AfxPitchInit(t_XoHostInfo*);
XO_EXPORT int AfxPitchProbeAudioUMP(t_XoHostInfo*, TwAudioOne*);
XO_EXPORT int AfxPitchMakeAudioUMP(t_XoHostInfo*, TwAudioOne*);
XO_EXPORT void AfxPitchDeleteUserData(t_XoHostInfo*);

// Per-instance record of the four delays.
struct actor_data {
    std::mutex lock;
    uint8_t spare = 0;
    int result = 0;
    chorus* chorusCore = nullptr;
    phaser* phaserCore = nullptr;
    int preset = 0;
    double norm = -1.0;
    double outgain = 0.9;
    double wetness = 0.5;
    int echoes = 0;
    int lowpass = 0;
    uint8_t kind = 1;
    int reverbTime = 300;
    int delays[5] = {0, 10, 20, 30, 40};
    double decays[5] = {1.0, 0.9, 0.8, 0.7, 0.6};
    int types[5] = {0, 0, 0, 0, 0};
    double depths[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double speeds[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
    int coreRate = 0, coreChannels = 0; // what the core was built for
};

// Per-instance record of the five frequency filters.
struct filter_data {
    std::mutex lock;
    int preset = 0;
    int quality = 0;
    double radius = 0.98;
    int count = 1;
    int frequencies[10] = {};
    int start = 400;
    int end = 600;
    int cut = 400;
    // The stream on the sample grid of streamRate: the first frame that continues it and the
    // next input frame to pull (ahead of the output by the core's look-ahead).
    int64_t expected = -1;
    int64_t read = 0;
    int streamRate = 0;
    uint8_t spare = 0;
    void* core = nullptr;
    int coreRate = 0, coreChannels = 0;
};

// Per-instance stream records of the spectral pair carry the lock beside them.
struct EqualizerRecord {
    std::mutex lock;
    ModuleData_EQUALIZER data;
};
struct PitchRecord {
    std::mutex lock;
    ModuleData_PITCH data;
};

// The XPM icon of each filter (0 Chorus .. 10 PitchShifter).
const char* const* afxIcon(int index);
