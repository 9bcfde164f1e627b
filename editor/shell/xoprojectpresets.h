// Project presets in the configuration: one default preset and a list of up to 64 named ones,
// in sections "ProjectPresets\Default" and "ProjectPresets\Preset00" to "...\Preset63".
#pragma once

#include <cstdint>

struct t_ProjectPreset {
    t_ProjectPreset* next;
    t_ProjectPreset* previous;
    char name[128]; // "Name"
    int32_t width;  // "Width"
    int32_t height; // "Height"
    double aspect;  // "Aspect"
    int32_t detail; // "Detail"
    double timebase; // "Timebase"
    int32_t timesnap; // "Timesnap"
    double initTC;    // "InitTC"
    int32_t sampling; // "Sampling"
    int32_t channels; // "Channels"
    int32_t bps;      // "BPS"
};

constexpr int XO_PROJECT_PRESET_SLOTS = 64;

extern t_ProjectPreset CURPR;  // the default preset
extern t_ProjectPreset* PROJP; // the head of the list, null when empty

// Writes CURPR and the list (its first 64 records) into MAINcfg; the keys of slots after the
// list's end are deleted.
void ProjectPresets_Save();
// Reads the default and the list slots; a slot without a readable name is skipped. A list read
// with at least one record replaces the one held before.
void ProjectPresets_Load();
// Frees the list.
void ProjectPresets_Free();
