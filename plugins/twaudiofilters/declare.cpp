// XoDeclare and the eleven declarations: statements printed one at a time, field ids stored into
// each filter's own cells, labels and help of the nine sample filters translated by the host.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cells.h"

// The declaration scripts store field ids here through raw addresses printed into their text, so
// these must stay plain int members at fixed addresses.
DelayCells g_delay[4];
FilterCells g_filter[5];
EqualizerCells g_eq;
PitchCells g_pitch;

namespace {

// Builds one effect by sending script statements to the host. The statements share the script
// variable obj: header() declares it, the other methods fill it, and a final EffectAdd( obj )
// registers it, so header() has to come first and EffectAdd last.
struct Decl {
    t_XoHostInfo* host;
    const char* context; // null: 8-bit texts

    // Gives the translated text as a number fit for XO_ADDR, since the scripts take wide texts by
    // address and not as quoted literals. A ctx given here wins over the record's own context.
    uint64_t tr(const char* text, const char* ctx = nullptr) const
    {
        return XO_PTR(xo::translate(host, ctx ? ctx : context, text));
    }
    // Formats one statement and runs it. A statement longer than 1023 characters would be cut off,
    // so keep inline texts short and pass long ones by address. In the format attribute the
    // implicit this counts as argument 1, which makes the format argument 2.
    void say(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[1024];
        va_list a;
        va_start(a, format);
        std::vsnprintf(text, sizeof text, format, a);
        va_end(a);
        // The finished text goes through "%s" so that a percent sign inside it is not taken as a
        // format again.
        XoScriptExecuteHi(host, "%s", text);
    }
    void help(int id, const char* text)
    {
        say("XoDataFieldHelpbyId( &obj.df, %d, (word *)" XO_ADDR " );", id, tr(text));
    }
    // The value of an item is its index in labels, so reordering a label array changes what a
    // stored selection means.
    void items(int id, const char* const* labels, int n)
    {
        for (int i = 0; i < n; ++i)
            say("DataFieldSelItemAddById( &obj.df, %d, (word *)" XO_ADDR ", 0x%X );", id, tr(labels[i]), i);
    }
    void input(int* cell)
    {
        say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Input\", \"%s\", \"%s\", %s );", XO_PTR(cell), "Input",
            "Input", "XodfNone");
    }
    // Declares a drop-down field, then its help and its items. The name is printed as it stands,
    // while the label is translated.
    void selector(int* cell, const char* name, const char* label, const char* helpText, const char* const* labels,
                  int n)
    {
        say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Selector\", \"%s\", (word *)" XO_ADDR ", %s );",
            XO_PTR(cell), name, tr(label), "XodfNone");
        // The cell can be read here because the statement above has just written the new field id
        // into it; help and items need that id, so they cannot move before it.
        help(*cell, helpText);
        items(*cell, labels, n);
    }
    // Declares a numeric field with both limits enforced. kind is the script's type name, "Long"
    // or "Double"; the limits are printed with %f for either, so a Long limit of 10 appears as
    // 10.000000.
    void number(const char* kind, int* cell, const char* name, const char* label, double low, double high,
                const char* helpText)
    {
        say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"%s\", \"%s\", (word *)" XO_ADDR ", %f,%f, %s );",
            XO_PTR(cell), kind, name, tr(label), low, high, "XodfMinLimit|XodfMaxLimit");
        // A null helpText leaves the field without help, as the ten notch frequencies are
        // declared.
        if (helpText) help(*cell, helpText);
    }
    // Declares a group and adds the first n ids of members to it. The ids are passed by value, so
    // every member must have been declared before the caller builds its array.
    void group(int* cell, const char* name, const char* label, const int* members, int n,
               const char* helpText = nullptr)
    {
        // Group labels are looked up in the "Filters" context whatever the record's own context
        // is, so the delay effects' groups are translated there too.
        say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Vgroup\", \"%s\", (word *)" XO_ADDR ", %s );",
            XO_PTR(cell), name, tr(label, "Filters"), "XodfNone");
        if (helpText) help(*cell, helpText);
        for (int i = 0; i < n; ++i) say("DataFieldGroupItemAddById( &obj.df, %d, %d );", *cell, members[i]);
    }
    void header(const char* name, const char* sign, int icon)
    {
        say("XoEffect obj; obj.Name = \"%s\"; obj.Sign = \"%s\"; obj.Version = 0x%X;", name, sign, 1u);
        (void)icon;
    }
    void icon(int index) { say("obj.Icon = XoPicFromXPM( " XO_ADDR " );", XO_PTR(afxIcon(index))); }
    // field is the script name of the member of obj to set; the function's address is printed into
    // the statement as a number.
    void callback(const char* field, const void* fn) { say("obj.%s = " XO_ADDR ";", field, XO_PTR(fn)); }
};

// Turns a function into the untyped address that Decl::callback prints. The cast from function to
// object pointer is only conditionally supported by C++, but POSIX platforms allow it.
#define FN(f) reinterpret_cast<const void*>(&f)

// What sets one delay effect apart from the others. reverb adds the PHASERTIME field; modulated
// adds type, depth and speed of the modulation to each tap.
struct DelayKind {
    const char* name;
    const char* sign;
    const char* description;
    const char* const* presets;
    int presetCount;
    bool reverb, modulated;
    const void *init, *del, *render;
};

// The position in a preset list is the selector's value, with the custom entry last: "Use Custom
// Settings" is 2 for Chorus and 3 for Echo. The length of each list is repeated by hand as
// presetCount in the tables below, so change both together.
const char* const kChorusPresets[] = {"Open Room", "Cathedral", "Use Custom Settings"};
const char* const kEchoPresets[] = {"Metal Tube", "Large Hall", "Small Cave", "Use Custom Settings"};
const char* const kPhaserPresets[] = {"Wobbly", "Phased Transmition", "Use Custom Settings"};
const char* const kReverbPresets[] = {"Medium Size Room", "Little Alps", "Robo", "Use Custom Settings"};
const char* const kModulation[] = {"none", "sine", "triangle", "square"};

// The row number is also the index into g_delay, the icon number and the number given to
// DELAY_DECL, so rows cannot be reordered alone.
const DelayKind kDelays[4] = {
    {"Audio/Delay/Chorus", "Delay_Chorus_mirt",
     "<b>Chorus</b> audio delay effect.<br><br>Chorus is a non-recursive echo (in constrast to Reverb and Phaser) that "
     "also applies modulation on the individual echoes.<br><br>Delay effects add <i>depth</i> and <i>atmosphere</i> to "
     "the audio track.",
     kChorusPresets, 3, false, true, FN(AfxDelayChorusInit), FN(AfxDelayChorusDeleteUserData),
     FN(AfxDelayChorusRenderAudio)},
    {"Audio/Delay/Echo", "Delay_Echo_mirt",
     "<b>Echo</b> audio delay effect.<br><br>Delay effects add <i>depth</i> and <i>atmosphere</i> to the audio "
     "track.<br>",
     kEchoPresets, 4, false, false, FN(AfxDelayEchoInit), FN(AfxDelayEchoDeleteUserData), FN(AfxDelayEchoRenderAudio)},
    {"Audio/Delay/Phaser", "Delay_Phaser_mirt",
     "<b>Phaser</b> audio delay effect.<br><br>Phaser is a recursive echo (like Reverb) that also applies modulation "
     "to the individual echoes (like Chorus).<br><br>Delay effects add <i>depth</i> and <i>atmosphere</i> to the audio "
     "track.",
     kPhaserPresets, 3, true, true, FN(AfxDelayPhaserInit), FN(AfxDelayPhaserDeleteUserData),
     FN(AfxDelayPhaserRenderAudio)},
    {"Audio/Delay/Reverb", "Delay_Reverb_mirt",
     "<b>Reverb</b> audio delay effect.<br><br>Reverb is a recursive echo. This means that the output which is created "
     "by the effect is fed back onto the input with a certain delay (the 'reverb delay').<br><br>Delay effects add "
     "<i>depth</i> and <i>atmosphere</i> to the audio track.",
     kReverbPresets, 4, true, false, FN(AfxDelayReverbInit), FN(AfxDelayReverbDeleteUserData),
     FN(AfxDelayReverbRenderAudio)},
};

// Declares the delay effect of row which and leaves its field ids in g_delay[which]. Single fields
// come first, then the tap groups, then the group that holds them, because each group needs the
// ids of its members.
int declareDelay(t_XoHostInfo* host, int which)
{
    const DelayKind& k = kDelays[which];
    DelayCells& c = g_delay[which];
    Decl d{host, "Delay"};
    d.header(k.name, k.sign, which);
    d.say("obj.DescriptionW = (word *)" XO_ADDR ";", d.tr(k.description));
    d.icon(which);
    d.callback("InitFunction", k.init);
    d.callback("DeleteUserData", k.del);
    d.callback("RenderAudioFunction", k.render);
    d.input(&c.input);
    d.selector(&c.preset, "PRESET", "Preset", "Different presets for the audio effect.", k.presets, k.presetCount);
    d.number("Double", &c.outgain, "OUTGAIN", "Output Gain", 0, 1, "Specifies the gain value of the output audio.");
    d.number("Double", &c.wetness, "WETNESS", "Wetness", -1, 1, "This option makes the audio of a clip shaky.");
    d.number("Long", &c.cutfreq, "CUTFREQ", "Lowpass Frequency", 10, 22050,
             "This parameter defines the lowpass frequency.");
    // For Chorus and Echo the field is not declared and its cell stays -1.
    if (k.reverb)
        d.number("Long", &c.phasertime, "PHASERTIME", "Reverb Delay", 0, 2000,
                 "This option specifies the audio's reverb time.");
    d.number("Long", &c.numechoes, "NUMECHOES", "Number of Echoes", 1, 5,
             "Here you specify the number of echoes you hear in the clip.");
    // All five taps are declared, whatever value NUMECHOES later has. Names count from 1, so t = 0
    // declares DELAY1 and DECAY1.
    for (int t = 0; t < 5; ++t) {
        const std::string n = std::to_string(t + 1);
        d.number("Long", &c.delay[t], ("DELAY" + n).c_str(), "Delay", 0, 5000, "Specifies the delay of the echo.");
        d.number("Double", &c.decay[t], ("DECAY" + n).c_str(), "Decay", 0, 1, "Specifies the decay of the echo.");
        if (k.modulated) {
            d.selector(&c.modtype[t], ("MODULATIONTYPE" + n).c_str(), "Modulation Type",
                       "Use this function to choose a particular modulation type.", kModulation, 4);
            d.number("Double", &c.moddepth[t], ("MODULATIONDEPTH" + n).c_str(), "Modulation Depth", 0, 10,
                     "Use this option to specify the depth of the modulation.");
            d.number("Double", &c.modspeed[t], ("MODULATIONSPEED" + n).c_str(), "Modulation Speed", 0, 10,
                     "Use this option to specify the speed of the modulation.");
        }
    }
    for (int t = 0; t < 5; ++t) {
        const std::string n = std::to_string(t + 1);
        // This copies the ids, which is why the groups are built in a second loop after the fields
        // exist. Without modulation the last three entries are still -1, and the count of 2 keeps
        // them out of the group.
        const int members[5] = {c.delay[t], c.decay[t], c.modtype[t], c.moddepth[t], c.modspeed[t]};
        d.group(&c.group[t], ("GROUP" + n).c_str(), ("Tap " + n).c_str(), members, k.modulated ? 5 : 2);
    }
    // Ten entries are just enough: outgain, wetness, cutfreq, phasertime and numechoes make five,
    // and the tap groups five more. Chorus and Echo use nine. Another member needs a larger array.
    int custom[10], m = 0;
    custom[m++] = c.outgain;
    custom[m++] = c.wetness;
    custom[m++] = c.cutfreq;
    if (k.reverb) custom[m++] = c.phasertime;
    custom[m++] = c.numechoes;
    // The tap groups themselves become members, so the custom group is a group of groups.
    for (int t = 0; t < 5; ++t) custom[m++] = c.group[t];
    d.group(&c.customgroup, "CUSTOMGROUP", "Custom Settings", custom, m);
    d.say("EffectAdd( obj );");
    return 1;
}

// What sets one filter effect apart from the others; the fields that differ are chosen by row
// number in declareFilter and not by flags here.
struct FilterKind {
    const char* name;
    const char* sign;
    const char* description;
    const char* presetHelp;
    const char* const* presets;
    int presetCount;
    const void *init, *del, *render;
};

const char* const kBandPassPresets[] = {"Leave only Bass Range",   "Leave only Loudness Range",
                                        "Leave only Medium Range", "Leave only Medium-High Range",
                                        "Leave only High Range",   "Use Custom Settings"};
const char* const kBandStopPresets[] = {"Remove Bass Range",        "Remove Loudness Range", "Remove Medium Range",
                                        "Remove Medium-High Range", "Remove High Range",     "Use Custom Settings"};
const char* const kHighPassPresets[] = {"Remove Humming", "Remove Bass", "Remove Vocals and below",
                                        "Leave only clangor", "Use Custom Settings"};
const char* const kLowPassPresets[] = {"Leave only humming", "Leave only Bass", "Leave Vocals", "Remove clangor",
                                       "Use Custom Settings"};
const char* const kNotchPresets[] = {"Remove 50Hz Humming", "Remove 60Hz Humming", "Use Custom Settings"};
const char* const kQuality[] = {"Medium", "Good", "Very Good"};

// The order carries meaning: declareFilter treats rows 0 and 1 as filters with two edge
// frequencies, 2 and 3 as filters with one cut frequency, and 4 as the notch. It also matches
// g_filter and the FILTER_DECL numbers.
const FilterKind kFilters[5] = {
    {"Audio/Filter/Band-Pass", "Filt_BandPass_mirt",
     "<b>Band-pass</b> audio filter effect.<br><br>All frequencies not inside the defined range are removed from the "
     "audio track. The higher the <i>quality</i> setting, the more accurate is the cut in the frequency range.",
     "Here you find different presets which range will be preserved.", kBandPassPresets, 6, FN(AfxFiltersBandpassInit),
     FN(AfxFiltersBandpassDeleteUserData), FN(AfxFiltersBandpassRenderAudio)},
    {"Audio/Filter/Band-Stop", "Filt_BandStop_mirt",
     "<b>Band-stop</b> audio filter effect.<br><br>All frequencies inside the defined range are removed from the audio "
     "track. The higher the <i>quality</i> setting, the more accurate is the cut in the frequency range.",
     "This option offers different presets which frequency range will be removed.", kBandStopPresets, 6,
     FN(AfxFiltersBandstopInit), FN(AfxFiltersBandstopDeleteUserData), FN(AfxFiltersBandstopRenderAudio)},
    {"Audio/Filter/High-Pass", "Filt_HighPass_mirt",
     "<b>High-pass</b> audio filter effect.<br><br>All frequencies below the cut frequency are removed from the audio "
     "track. The higher the <i>quality</i> setting, the more accurate is the cut in the frequency range.",
     "The presets specify which parts of the audio will be removed.", kHighPassPresets, 5, FN(AfxFiltersHighpassInit),
     FN(AfxFiltersHighpassDeleteUserData), FN(AfxFiltersHighpassRenderAudio)},
    {"Audio/Filter/Low-Pass", "Filt_LowPass_mirt",
     "<b>Low-pass</b> audio filter effect.<br><br>All frequencies above the cut frequency are removed from the audio "
     "track. The higher the <i>quality</i> setting, the more accurate is the cut in the frequency range.",
     "The presets specify which parts of the audio will be left.", kLowPassPresets, 5, FN(AfxFiltersLowpassInit),
     FN(AfxFiltersLowpassDeleteUserData), FN(AfxFiltersLowpassRenderAudio)},
    {"Audio/Filter/Notch", "Filt_Notch_mirt",
     "<b>Notch</b> audio filter effect.<br><br>This filter removes certain frequencies from the audio track. It "
     "<i>punches small holes</i> into the audio spectrum.",
     "The presets define which frequencies will be removed from the audio.", kNotchPresets, 3, FN(AfxFiltersNotchInit),
     FN(AfxFiltersNotchDeleteUserData), FN(AfxFiltersNotchRenderAudio)},
};

int declareFilter(t_XoHostInfo* host, int which)
{
    const FilterKind& k = kFilters[which];
    FilterCells& c = g_filter[which];
    Decl d{host, "Filters"};
    // Icons 0 to 3 belong to the delay effects, so the filters take 4 to 8; the equalizer and the
    // pitch shifter follow with 9 and 10.
    d.header(k.name, k.sign, 4 + which);
    d.say("obj.DescriptionW = (word *)" XO_ADDR ";", d.tr(k.description));
    d.icon(4 + which);
    d.callback("InitFunction", k.init);
    d.callback("DeleteUserData", k.del);
    d.callback("RenderAudioFunction", k.render);
    d.input(&c.input);
    d.selector(&c.preset, "PRESET", "Preset", k.presetHelp, k.presets, k.presetCount);
    // The notch has no quality setting; it takes a pole radius and a list of frequencies instead.
    if (which == 4) {
        d.number("Double", &c.poleradius, "POLERADIUS", "Poleradius", 0, 1,
                 "This option specifies the sharpness of the filter.");
        d.number("Long", &c.numfilters, "NUMFILTERS", "Number of Frequencies", 1, 10,
                 "This parameter defines the number of frequencies which can be modified.");
        // All ten frequency fields, FREQ1 to FREQ10, are declared regardless of the value of
        // NUMFILTERS, and they must exist before the group over c.freq below.
        for (int i = 0; i < 10; ++i)
            d.number("Long", &c.freq[i], ("FREQ" + std::to_string(i + 1)).c_str(), "Frequency", 1, 24000, nullptr);
        const int custom[2] = {c.poleradius, c.numfilters};
        d.group(&c.customgroup, "CUSTOMGROUP", "Custom Settings", custom, 2);
        d.group(&c.freqgroup, "FREQGROUP", "Frequencies", c.freq, 10, "Changes the value of the individual frequency.");
    } else {
        d.selector(&c.quality, "QUALITY", "Quality", "This option determines the quality of the audio effect.",
                   kQuality, 3);
        // Band-Pass and Band-Stop need both edges of their range. Nothing in the declaration keeps
        // the start below the end; each field is only limited to 1 to 24000.
        if (which < 2) {
            d.number("Long", &c.startfreq, "STARTFREQ", "Start Frequency", 1, 24000,
                     "This parameter defines the lower frequency range.");
            d.number("Long", &c.endfreq, "ENDFREQ", "End Frequency", 1, 24000,
                     "This parameter defines the upper frequency range.");
        } else {
            d.number("Long", &c.cutfreq, "CUTFREQ", "Cut Frequency", 1, 24000,
                     "This option determines the boundary of the audio's frequency.");
        }
    }
    d.say("EffectAdd( obj );");
    return 1;
}

// Common start of the equalizer and the pitch shifter. Unlike the sample filters they set Type,
// use an 8-bit Description and register a probe and a make function in place of
// RenderAudioFunction.
void spectralHeader(Decl& d, const char* name, const char* sign, const char* description, int icon, const void* init,
                    const void* del, const void* probe, const void* make)
{
    d.header(name, sign, icon);
    d.say("obj.Type = \"Filter\";");
    // Only the address goes into the script, so description must point to text that outlives the
    // call, as the static arrays below do.
    d.say("obj.Description = " XO_ADDR ";", XO_PTR(description));
    d.icon(icon);
    d.callback("InitFunction", init);
    d.callback("DeleteUserData", del);
    d.callback("ProbeAudioUMP", probe);
    d.callback("MakeAudioUMP", make);
}

// Declares a "FloatA" field with fixed limits. Name and label are both printed inline and
// untranslated, so neither may contain a double quote, which would end the script's string early.
void curve(Decl& d, int* cell, const char* name, const char* label, double low, double high)
{
    d.say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"FloatA\", \"%s\", \"%s\", %f,%f, %s );", XO_PTR(cell),
          name, label, low, high, "XodfHideCurve|XodfMinLimit|XodfMaxLimit");
}

const char kEqDescription[] = "<b>Equalizer</b> audio special effect";
const char kPitchDescription[] = "<b>PitchShifter</b> audio special effect";

} // namespace

// Each row holds the field name and then the label, in the order of g_eq.band. The two differ only
// in the first row, "Low Frequencies" against "LowFrequencies".
const char* const kEqualizerBands[6][2] = {{"Low Frequencies", "LowFrequencies"},        {"Middle Low", "Middle Low"},
                                           {"Middle Frequencies", "Middle Frequencies"}, {"Middle High", "Middle High"},
                                           {"High Frequencies", "High Frequencies"},     {"Hum", "Hum"}};

#define DELAY_DECL(N, I) \
    int XoDeclare##N(t_XoHostInfo* h) { return declareDelay(h, I); }
DELAY_DECL(AfxDelayChorus, 0)
DELAY_DECL(AfxDelayEcho, 1)
DELAY_DECL(AfxDelayPhaser, 2)
DELAY_DECL(AfxDelayReverb, 3)
#define FILTER_DECL(N, I) \
    int XoDeclare##N(t_XoHostInfo* h) { return declareFilter(h, I); }
FILTER_DECL(AfxFiltersBandpass, 0)
FILTER_DECL(AfxFiltersBandstop, 1)
FILTER_DECL(AfxFiltersHighpass, 2)
FILTER_DECL(AfxFiltersLowpass, 3)
FILTER_DECL(AfxFiltersNotch, 4)

int XoDeclareAfxEqualizer(t_XoHostInfo* host)
{
    // No translation context is needed, since this declaration uses only inline texts and never
    // calls tr.
    Decl d{host, nullptr};
    spectralHeader(d, "Audio/Special/Equalizer", "Filt_Equalizer_mirt", kEqDescription, 9, FN(AfxEqualizerInit),
                   FN(AfxEqualizerDeleteUserData), FN(AfxEqualizerProbeAudioUMP), FN(AfxEqualizerMakeAudioUMP));
    d.input(&g_eq.input);
    // One curve per band, each limited to -1 to 1, with its id stored at the same index as its row
    // in kEqualizerBands.
    for (int i = 0; i < 6; ++i) curve(d, &g_eq.band[i], kEqualizerBands[i][0], kEqualizerBands[i][1], -1, 1);
    d.say("EffectAdd( obj );");
    return 1;
}

int XoDeclareAfxPitch(t_XoHostInfo* host)
{
    Decl d{host, nullptr};
    spectralHeader(d, "Audio/Special/PitchShifter", "Filt_PitchShifter_mirt", kPitchDescription, 10, FN(AfxPitchInit),
                   FN(AfxPitchDeleteUserData), FN(AfxPitchProbeAudioUMP), FN(AfxPitchMakeAudioUMP));
    d.input(&g_pitch.input);
    // Written out here because Decl::selector would translate the label and use XodfNone, while
    // this field has a plain 8-bit label and is hidden by XodfHide.
    d.say("*((int *)" XO_ADDR ") = XoDataFieldAdd( &obj.df, \"Selector\", \"%s\", \"%s\", %s );",
          XO_PTR(&g_pitch.updown), "Up or Down", "Shift up or down", "XodfHide");
    // The id is read from the cell after the statement above has filled it. The item values are 0
    // for up and 1 for down.
    d.say("DataFieldSelItemAddById( &obj.df, %d, \"%s\", 0x%X );", g_pitch.updown, "Shift up", 0);
    d.say("DataFieldSelItemAddById( &obj.df, %d, \"%s\", 0x%X );", g_pitch.updown, "Shift down", 1);
    curve(d, &g_pitch.shift, "Shift", "Shift", -100, 100);
    d.say("EffectAdd( obj );");
    return 1;
}

// Each declaration returns 1, so the result is the number of effects, 4 + 5 + 2 = 11. C++ leaves
// the order in which the operands of + are evaluated open, so no declaration may rely on another
// having run before it.
int XoDeclare(t_XoHostInfo* host)
{
    return XoDeclareAfxDelayChorus(host) + XoDeclareAfxDelayEcho(host) + XoDeclareAfxDelayPhaser(host) +
           XoDeclareAfxDelayReverb(host) + XoDeclareAfxFiltersBandpass(host) + XoDeclareAfxFiltersBandstop(host) +
           XoDeclareAfxFiltersHighpass(host) + XoDeclareAfxFiltersLowpass(host) + XoDeclareAfxFiltersNotch(host) +
           XoDeclareAfxEqualizer(host) + XoDeclareAfxPitch(host);
}
