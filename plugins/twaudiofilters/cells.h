// Field-id cells of the eleven filters (written only while XoDeclare runs).
#pragma once

#include "twaudiofilters.h"
#include "xodecl.h"

// A cell stays -1 until its field is declared: Chorus and Echo leave phasertime so, Echo and
// Reverb the modulation arrays. Index t holds the fields of tap t + 1.
struct DelayCells {
    int input = -1, preset = -1, outgain = -1, wetness = -1, cutfreq = -1, phasertime = -1, numechoes = -1;
    int delay[5] = {-1, -1, -1, -1, -1}, decay[5] = {-1, -1, -1, -1, -1}, modtype[5] = {-1, -1, -1, -1, -1},
        moddepth[5] = {-1, -1, -1, -1, -1}, modspeed[5] = {-1, -1, -1, -1, -1}, group[5] = {-1, -1, -1, -1, -1};
    int customgroup = -1;
};
// Only Notch fills poleradius, numfilters, freq and both groups; Band-Pass and Band-Stop use
// startfreq and endfreq, High-Pass and Low-Pass cutfreq.
struct FilterCells {
    int input = -1, preset = -1, quality = -1, startfreq = -1, endfreq = -1, cutfreq = -1, poleradius = -1,
        numfilters = -1;
    int freq[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int customgroup = -1, freqgroup = -1;
};
struct EqualizerCells {
    int input = -1;
    int band[6] = {-1, -1, -1, -1, -1, -1};
};
struct PitchCells {
    int input = -1, updown = -1, shift = -1;
};

// 0 Chorus, 1 Echo, 2 Phaser, 3 Reverb.
extern DelayCells g_delay[4];
// 0 Band-Pass, 1 Band-Stop, 2 High-Pass, 3 Low-Pass, 4 Notch.
extern FilterCells g_filter[5];
extern EqualizerCells g_eq;
extern PitchCells g_pitch;
