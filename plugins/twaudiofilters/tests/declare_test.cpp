// The eleven declarations through the real loader, script engine and effect registry, against the
// filters' tables; statement texts of one declaration; Init defaults read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "harness.h"
#include "velmira/xorecords.h"

namespace {

// One data field as a declaration must produce it. The defaults matter: {"Input", DF_INPUT,
// "Input"} expects an empty help text, because help is compared for each field, not just for those
// that give one.
struct F {
    std::string name;
    int kind;
    std::string label;
    double low = 0, high = 0;
    // Only a field with this set has low and high compared. Where it is false the limits are left
    // unchecked, so a false here does not prove the field has none.
    bool limited = false;
    // Labels of a selector in order. The index of a label is also the value its item must carry,
    // so inserting one in the middle shifts the values of those after it.
    std::vector<std::string> items = {};
    std::string help = "";
};

// One expected effect. The sign finds it in the registry, decl finds its entry point, and the
// remaining members are compared with what the registry holds.
struct Decl {
    const char* decl;
    const char* sign;
    const char* name;
    int type; // host kind
    // The position in this vector is the expected field id, so the order is part of the check, not
    // just the content.
    std::vector<F> fields;
    // Group name with its member names. Names are used rather than ids so that the table stays
    // valid when fields shift; the registry test turns them into ids with fieldId.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
};

// A null text becomes a null QString, which compares equal to an empty one. A field without a help
// text therefore matches the empty help in F.
QString wide(const unsigned short* t)
{
    return t ? QString::fromUtf16(reinterpret_cast<const char16_t*>(t)) : QString();
}

F lim(std::string name, int kind, std::string label, double lo, double hi, std::string help = "")
{
    return F{std::move(name), kind, std::move(label), lo, hi, true, {}, std::move(help)};
}

// Builds the fields in declaration order, since positions become ids. With both flags off there
// are 22: Input 0, PRESET 1, OUTGAIN 2, WETNESS 3, CUTFREQ 4, NUMECHOES 5, five DELAY/DECAY pairs
// at 6 to 15, GROUP1 to GROUP5 at 16 to 20 and CUSTOMGROUP at 21. The modulated flag adds three
// fields per tap, 37 in all, and reverb adds one more.
Decl delay(const char* decl, const char* sign, const char* name, std::vector<std::string> presets, bool reverb,
           bool modulated)
{
    Decl d{decl, sign, name, 0, {}, {}};
    d.fields.push_back({"Input", DF_INPUT, "Input"});
    d.fields.push_back(
        {"PRESET", DF_SELECTOR, "Preset", 0, 0, false, presets, "Different presets for the audio effect."});
    d.fields.push_back(lim("OUTGAIN", DF_DOUBLE, "Output Gain", 0, 1, "Specifies the gain value of the output audio."));
    d.fields.push_back(lim("WETNESS", DF_DOUBLE, "Wetness", -1, 1, "This option makes the audio of a clip shaky."));
    d.fields.push_back(
        lim("CUTFREQ", DF_LONG, "Lowpass Frequency", 10, 22050, "This parameter defines the lowpass frequency."));
    // Collected alongside the fields because CUSTOMGROUP comes last but lists its members in this
    // order. Input and PRESET stay out of it.
    std::vector<std::string> custom = {"OUTGAIN", "WETNESS", "CUTFREQ"};
    if (reverb) {
        // Sits before NUMECHOES, so each later id moves up by one: NUMECHOES is 6 here instead of
        // 5, and DELAY1 is 7.
        d.fields.push_back(
            lim("PHASERTIME", DF_LONG, "Reverb Delay", 0, 2000, "This option specifies the audio's reverb time."));
        custom.push_back("PHASERTIME");
    }
    d.fields.push_back(lim("NUMECHOES", DF_LONG, "Number of Echoes", 1, 5,
                           "Here you specify the number of echoes you hear in the clip."));
    custom.push_back("NUMECHOES");
    for (int t = 1; t <= 5; ++t) {
        const std::string n = std::to_string(t);
        d.fields.push_back(lim("DELAY" + n, DF_LONG, "Delay", 0, 5000, "Specifies the delay of the echo."));
        d.fields.push_back(lim("DECAY" + n, DF_DOUBLE, "Decay", 0, 1, "Specifies the decay of the echo."));
        // The members of one tap's group, in the order the group must list them. The modulation
        // names are appended below only when their fields exist; otherwise fieldId would give -1
        // for them and the group check would fail.
        std::vector<std::string> members = {"DELAY" + n, "DECAY" + n};
        if (modulated) {
            d.fields.push_back({"MODULATIONTYPE" + n,
                                DF_SELECTOR,
                                "Modulation Type",
                                0,
                                0,
                                false,
                                {"none", "sine", "triangle", "square"},
                                "Use this function to choose a particular modulation type."});
            d.fields.push_back(lim("MODULATIONDEPTH" + n, DF_DOUBLE, "Modulation Depth", 0, 10,
                                   "Use this option to specify the depth of the modulation."));
            d.fields.push_back(lim("MODULATIONSPEED" + n, DF_DOUBLE, "Modulation Speed", 0, 10,
                                   "Use this option to specify the speed of the modulation."));
            for (const char* m : {"MODULATIONTYPE", "MODULATIONDEPTH", "MODULATIONSPEED"}) members.push_back(m + n);
        }
        d.groups.push_back({"GROUP" + n, members});
    }
    // A second loop, because the group fields follow the fields of all five taps. Adding each
    // group inside the first loop would give every field after DECAY1 a different id. The groups
    // are themselves members of CUSTOMGROUP, so groups nest.
    for (int t = 1; t <= 5; ++t) {
        d.fields.push_back({"GROUP" + std::to_string(t), DF_VGROUP, "Tap " + std::to_string(t)});
        custom.push_back("GROUP" + std::to_string(t));
    }
    d.fields.push_back({"CUSTOMGROUP", DF_VGROUP, "Custom Settings"});
    d.groups.push_back({"CUSTOMGROUP", custom});
    return d;
}

// Gives five fields with band set (STARTFREQ and ENDFREQ at ids 3 and 4) and four without (CUTFREQ
// at 3). No groups are listed, so the group loop of the registry test has nothing to do for these
// effects.
Decl fir(const char* decl, const char* sign, const char* name, const char* presetHelp, std::vector<std::string> presets,
         bool band)
{
    Decl d{decl, sign, name, 0, {}, {}};
    d.fields.push_back({"Input", DF_INPUT, "Input"});
    d.fields.push_back({"PRESET", DF_SELECTOR, "Preset", 0, 0, false, presets, presetHelp});
    d.fields.push_back({"QUALITY",
                        DF_SELECTOR,
                        "Quality",
                        0,
                        0,
                        false,
                        {"Medium", "Good", "Very Good"},
                        "This option determines the quality of the audio effect."});
    if (band) {
        d.fields.push_back(lim("STARTFREQ", DF_LONG, "Start Frequency", 1, 24000,
                               "This parameter defines the lower frequency range."));
        d.fields.push_back(
            lim("ENDFREQ", DF_LONG, "End Frequency", 1, 24000, "This parameter defines the upper frequency range."));
    } else {
        d.fields.push_back(lim("CUTFREQ", DF_LONG, "Cut Frequency", 1, 24000,
                               "This option determines the boundary of the audio's frequency."));
    }
    return d;
}

// The order of the pushes is the order in which the script must declare the effects, as the first
// test compares signs index by index. A new effect has to go in at its declared place, and the
// counts of 11 in that test change with it.
std::vector<Decl> table()
{
    std::vector<Decl> t;
    t.push_back(delay("XoDeclareAfxDelayChorus", "Delay_Chorus_mirt", "Audio/Delay/Chorus",
                      {"Open Room", "Cathedral", "Use Custom Settings"}, false, true));
    t.push_back(delay("XoDeclareAfxDelayEcho", "Delay_Echo_mirt", "Audio/Delay/Echo",
                      {"Metal Tube", "Large Hall", "Small Cave", "Use Custom Settings"}, false, false));
    t.push_back(delay("XoDeclareAfxDelayPhaser", "Delay_Phaser_mirt", "Audio/Delay/Phaser",
                      {"Wobbly", "Phased Transmition", "Use Custom Settings"}, true, true));
    t.push_back(delay("XoDeclareAfxDelayReverb", "Delay_Reverb_mirt", "Audio/Delay/Reverb",
                      {"Medium Size Room", "Little Alps", "Robo", "Use Custom Settings"}, true, false));
    t.push_back(fir("XoDeclareAfxFiltersBandpass", "Filt_BandPass_mirt", "Audio/Filter/Band-Pass",
                    "Here you find different presets which range will be preserved.",
                    {"Leave only Bass Range", "Leave only Loudness Range", "Leave only Medium Range",
                     "Leave only Medium-High Range", "Leave only High Range", "Use Custom Settings"},
                    true));
    t.push_back(fir("XoDeclareAfxFiltersBandstop", "Filt_BandStop_mirt", "Audio/Filter/Band-Stop",
                    "This option offers different presets which frequency range will be removed.",
                    {"Remove Bass Range", "Remove Loudness Range", "Remove Medium Range", "Remove Medium-High Range",
                     "Remove High Range", "Use Custom Settings"},
                    true));
    t.push_back(
        fir("XoDeclareAfxFiltersHighpass", "Filt_HighPass_mirt", "Audio/Filter/High-Pass",
            "The presets specify which parts of the audio will be removed.",
            {"Remove Humming", "Remove Bass", "Remove Vocals and below", "Leave only clangor", "Use Custom Settings"},
            false));
    t.push_back(fir("XoDeclareAfxFiltersLowpass", "Filt_LowPass_mirt", "Audio/Filter/Low-Pass",
                    "The presets specify which parts of the audio will be left.",
                    {"Leave only humming", "Leave only Bass", "Leave Vocals", "Remove clangor", "Use Custom Settings"},
                    false));
    // Sixteen fields: POLERADIUS and NUMFILTERS at ids 2 and 3, FREQ1 to FREQ10 at 4 to 13, then
    // CUSTOMGROUP at 14 and FREQGROUP at 15. Unlike in the delays, neither group contains the
    // other.
    Decl n{"XoDeclareAfxFiltersNotch", "Filt_Notch_mirt", "Audio/Filter/Notch", 0, {}, {}};
    n.fields.push_back({"Input", DF_INPUT, "Input"});
    n.fields.push_back({"PRESET",
                        DF_SELECTOR,
                        "Preset",
                        0,
                        0,
                        false,
                        {"Remove 50Hz Humming", "Remove 60Hz Humming", "Use Custom Settings"},
                        "The presets define which frequencies will be removed from the audio."});
    n.fields.push_back(
        lim("POLERADIUS", DF_DOUBLE, "Poleradius", 0, 1, "This option specifies the sharpness of the filter."));
    n.fields.push_back(lim("NUMFILTERS", DF_LONG, "Number of Frequencies", 1, 10,
                           "This parameter defines the number of frequencies which can be modified."));
    std::vector<std::string> freqs;
    for (int i = 1; i <= 10; ++i) {
        n.fields.push_back(lim("FREQ" + std::to_string(i), DF_LONG, "Frequency", 1, 24000));
        freqs.push_back("FREQ" + std::to_string(i));
    }
    n.fields.push_back({"CUSTOMGROUP", DF_VGROUP, "Custom Settings"});
    n.fields.push_back(
        {"FREQGROUP", DF_VGROUP, "Frequencies", 0, 0, false, {}, "Changes the value of the individual frequency."});
    n.groups = {{"CUSTOMGROUP", {"POLERADIUS", "NUMFILTERS"}}, {"FREQGROUP", freqs}};
    t.push_back(n);
    Decl eq{"XoDeclareAfxEqualizer", "Filt_Equalizer_mirt", "Audio/Special/Equalizer", 2, {}, {}};
    eq.fields.push_back({"Input", DF_INPUT, "Input"});
    // Pairs of field name and label. The two texts of the first pair differ by a space, and both
    // are compared exactly; the names also serve as keys for the defaults in the last test.
    const char* bands[6][2] = {{"Low Frequencies", "LowFrequencies"},        {"Middle Low", "Middle Low"},
                               {"Middle Frequencies", "Middle Frequencies"}, {"Middle High", "Middle High"},
                               {"High Frequencies", "High Frequencies"},     {"Hum", "Hum"}};
    for (auto& b : bands) eq.fields.push_back(lim(b[0], DF_FLOATA, b[1], -1, 1));
    t.push_back(eq);
    Decl p{"XoDeclareAfxPitch", "Filt_PitchShifter_mirt", "Audio/Special/PitchShifter", 2, {}, {}};
    p.fields.push_back({"Input", DF_INPUT, "Input"});
    p.fields.push_back({"Up or Down", DF_SELECTOR, "Shift up or down", 0, 0, false, {"Shift up", "Shift down"}});
    p.fields.push_back(lim("Shift", DF_FLOATA, "Shift", -100, 100));
    t.push_back(p);
    return t;
}

// Linear search with an exact, case-sensitive match; the first hit wins. The -1 for an unknown
// name can't be a field id, so callers can tell a missing field from field 0.
int fieldId(DForm* df, const std::string& name)
{
    for (int i = 0; i < df->fieldsNumber(); ++i)
        if (name == df->paramName(i)) return i;
    return -1;
}

} // namespace

TEST(Declarations, XoDeclareDeclaresElevenInOrder)
{
    const afxtest::DeclRun run = afxtest::declareAgain();
    EXPECT_EQ(run.result, 11);
    std::vector<std::string> signs;
    int types = 0, adds = 0;
    for (const std::string& t : run.texts) {
        // The search text is 12 characters long, so at + 12 is the first character of the sign. In
        // the Echo statement at is 45, the sign starts at 57 and its closing quote is at 72, which
        // gives a length of 72 - 45 - 12 = 15.
        const size_t at = t.find("obj.Sign = \"");
        if (at != std::string::npos) {
            signs.push_back(t.substr(at + 12, t.find('"', at + 12) - at - 12));
            EXPECT_NE(t.find("obj.Version = 0x1;"), std::string::npos) << t;
        }
        // This statement names no effect, so it is taken to belong to the last sign seen. That
        // needs the Sign statement to come first, since back() requires a non-empty vector.
        if (t == "obj.Type = \"Filter\";") {
            ++types;
            EXPECT_TRUE(signs.back() == "Filt_Equalizer_mirt" || signs.back() == "Filt_PitchShifter_mirt");
        }
        adds += t == "EffectAdd( obj );";
    }
    EXPECT_EQ(types, 2);
    EXPECT_EQ(adds, 11);
    const std::vector<Decl> g = table();
    // Stops the test on a length mismatch, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(signs.size(), g.size());
    for (size_t i = 0; i < g.size(); ++i) EXPECT_EQ(signs[i], g[i].sign);
}

TEST(Declarations, RegistryHoldsEveryFieldGroupAndIcon)
{
    afxtest::host();
    for (const Decl& d : table()) {
        SCOPED_TRACE(d.sign);
        TwEffect* e = afxtest::effect(d.sign);
        // ASSERT rather than EXPECT, as e is dereferenced from here on. A failure ends the whole
        // test, so the effects after this one in the table are not looked at.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, QString(d.name));
        EXPECT_EQ(e->version, 1u);
        EXPECT_EQ(e->type, d.type);
        EXPECT_NE(e->InitFunction, nullptr);
        EXPECT_NE(e->DeleteUserData, nullptr);
        // Comparing two booleans checks absence as well as presence. An effect of type 0 must have
        // RenderAudioFunction and neither of the UMP functions; one of type 2 must have both of
        // those and no RenderAudioFunction.
        EXPECT_EQ(e->RenderAudioFunction != nullptr, d.type == 0);
        EXPECT_EQ(e->ProbeAudioUMP != nullptr, d.type == 2);
        EXPECT_EQ(e->MakeAudioUMP != nullptr, d.type == 2);
        EXPECT_FALSE(e->description.isEmpty());
        ASSERT_NE(e->icon, nullptr);
        EXPECT_EQ(e->icon->width, 60);
        EXPECT_EQ(e->icon->height, 52);
        ASSERT_NE(e->df, nullptr);
        // An exact count, so an extra field fails as well as a missing one, and the ids used below
        // are known to exist.
        ASSERT_EQ(e->df->fieldsNumber(), int(d.fields.size()));
        for (size_t k = 0; k < d.fields.size(); ++k) {
            const F& f = d.fields[k];
            const int id = int(k);
            SCOPED_TRACE(f.name);
            EXPECT_EQ(std::string(e->df->paramName(id)), f.name);
            EXPECT_EQ(e->df->paramType(id), f.kind);
            EXPECT_EQ(wide(e->df->paramDisplayName(id)), QString::fromStdString(f.label));
            EXPECT_EQ(wide(e->df->paramHelp(id)), QString::fromStdString(f.help));
            if (f.limited) {
                double lo = 0, hi = 0;
                e->df->paramDimensions(id, &lo, &hi);
                // Exact comparison of doubles works here because the limits in the table are whole
                // numbers, which a double holds without rounding.
                EXPECT_EQ(lo, f.low);
                EXPECT_EQ(hi, f.high);
                EXPECT_TRUE(e->df->paramIsBottomLimited(id) && e->df->paramIsTopLimited(id));
            }
            if (f.kind == DF_SELECTOR) {
                ASSERT_EQ(e->df->selectorItems(id), int(f.items.size()));
                for (size_t i = 0; i < f.items.size(); ++i) {
                    char* n = nullptr;
                    // Starts at 99, which is no item's index, so a call that leaves value
                    // untouched fails. Starting from 0 would let that pass unnoticed for the first
                    // item.
                    unsigned value = 99, flags = 0;
                    unsigned short* dn = nullptr;
                    e->df->selectorItemGet(id, int(i), &n, &value, &flags, &dn);
                    EXPECT_EQ(value, unsigned(i));
                    EXPECT_EQ(dn ? wide(dn) : QString::fromUtf8(n), QString::fromStdString(f.items[i]));
                }
            }
        }
        // A group keeps its members as selector items whose value is the member's field id. For
        // Echo, GROUP1 must hold 6 and 7, and CUSTOMGROUP must hold 2, 3, 4, 5 and then 16 to 20.
        for (const auto& [group, members] : d.groups) {
            const int id = fieldId(e->df, group);
            ASSERT_GE(id, 0) << group;
            ASSERT_EQ(e->df->selectorItems(id), int(members.size())) << group;
            for (size_t i = 0; i < members.size(); ++i) {
                char* n = nullptr;
                // Zero is a usable starting value here: it is the id of Input, which belongs to no
                // group, so an untouched value still fails.
                unsigned value = 0, flags = 0;
                unsigned short* dn = nullptr;
                e->df->selectorItemGet(id, int(i), &n, &value, &flags, &dn);
                EXPECT_EQ(int(value), fieldId(e->df, members[i])) << group << " " << members[i];
            }
        }
        EXPECT_NE(afxtest::entry(d.decl), nullptr);
    }
}

TEST(Declarations, EchoStatementTexts)
{
    const afxtest::DeclRun run = afxtest::declareAgain(true);
    std::vector<std::string> got;
    for (size_t i = 0; i < run.texts.size(); ++i)
        if (run.texts[i].find("obj.Sign = \"Delay_Echo_mirt\"") != std::string::npos) {
            // Takes twelve statements from the one with the sign, the same number as in want;
            // change both together. If the sign isn't found, got stays empty and the comparison
            // fails.
            for (size_t k = i; k < i + 12 && k < run.texts.size(); ++k) got.push_back(run.texts[k]);
            break;
        }
    // The help and item statements address the selector by the literal id 1, so they depend on
    // Input having been added first and PRESET second. The fourth preset falls outside these
    // twelve statements; the registry test covers it.
    const std::vector<std::string> want = {
        "XoEffect obj; obj.Name = \"Audio/Delay/Echo\"; obj.Sign = \"Delay_Echo_mirt\"; obj.Version = 0x1;",
        "obj.DescriptionW = (word *)tr(\"Delay\", \"<b>Echo</b> audio delay effect.<br><br>Delay effects add "
        "<i>depth</i> and <i>atmosphere</i> to the audio track.<br>\");",
        "obj.Icon = XoPicFromXPM( ADDR );",
        "obj.InitFunction = ADDR;",
        "obj.DeleteUserData = ADDR;",
        "obj.RenderAudioFunction = ADDR;",
        "*((int *)ADDR) = XoDataFieldAdd( &obj.df, \"Input\", \"Input\", \"Input\", XodfNone );",
        "*((int *)ADDR) = XoDataFieldAdd( &obj.df, \"Selector\", \"PRESET\", (word *)tr(\"Delay\", \"Preset\"), "
        "XodfNone );",
        "XoDataFieldHelpbyId( &obj.df, 1, (word *)tr(\"Delay\", \"Different presets for the audio effect.\") );",
        "DataFieldSelItemAddById( &obj.df, 1, (word *)tr(\"Delay\", \"Metal Tube\"), 0x0 );",
        "DataFieldSelItemAddById( &obj.df, 1, (word *)tr(\"Delay\", \"Large Hall\"), 0x1 );",
        "DataFieldSelItemAddById( &obj.df, 1, (word *)tr(\"Delay\", \"Small Cave\"), 0x2 );",
    };
    EXPECT_EQ(got, want);
    // Group labels take the "Filters" context in the delays too.
    bool tapLabel = false;
    // Looks through the statements of the whole run, not just those of Echo, and a single match is
    // enough.
    for (const std::string& t : run.texts)
        tapLabel |=
            t.find("\"Vgroup\", \"GROUP1\", (word *)tr(\"Filters\", \"Tap 1\"), XodfNone );") != std::string::npos;
    EXPECT_TRUE(tapLabel);
}

TEST(Declarations, InitSetsTheDefaults)
{
    struct Want {
        const char* sign;
        std::vector<std::pair<const char*, double>> values;
    };
    // A selection of fields, not all of them. Each PRESET default is the index of the last item,
    // "Use Custom Settings": 2 with three presets, 5 with six. FREQ3 and FREQ10 are expected at 0,
    // below their declared minimum of 1, so the stored default must not be raised to the limit.
    const std::vector<Want> wants = {
        {"Delay_Chorus_mirt",
         {{"PRESET", 2},
          {"OUTGAIN", 0.8},
          {"WETNESS", 0.5},
          {"CUTFREQ", 5000},
          {"NUMECHOES", 5},
          {"DELAY3", 450},
          {"DECAY5", 0.1},
          {"MODULATIONTYPE1", 2},
          {"MODULATIONTYPE3", 1},
          {"MODULATIONDEPTH5", 2.6},
          {"MODULATIONSPEED2", 0.6}}},
        {"Delay_Echo_mirt", {{"PRESET", 3}, {"DELAY5", 750}, {"DECAY1", 0.5}}},
        {"Delay_Phaser_mirt", {{"PRESET", 2}, {"PHASERTIME", 400}, {"MODULATIONDEPTH2", 1.5}}},
        {"Delay_Reverb_mirt", {{"PRESET", 3}, {"PHASERTIME", 400}, {"NUMECHOES", 5}}},
        {"Filt_BandPass_mirt", {{"PRESET", 5}, {"QUALITY", 1}, {"STARTFREQ", 1000}, {"ENDFREQ", 5000}}},
        {"Filt_BandStop_mirt", {{"PRESET", 5}, {"QUALITY", 1}, {"STARTFREQ", 1000}, {"ENDFREQ", 5000}}},
        {"Filt_HighPass_mirt", {{"PRESET", 4}, {"QUALITY", 1}, {"CUTFREQ", 1000}}},
        {"Filt_LowPass_mirt", {{"PRESET", 4}, {"QUALITY", 1}, {"CUTFREQ", 1000}}},
        {"Filt_Notch_mirt",
         {{"PRESET", 2},
          {"POLERADIUS", 0.98},
          {"NUMFILTERS", 1},
          {"FREQ1", 50},
          {"FREQ2", 100},
          {"FREQ3", 0},
          {"FREQ10", 0}}},
        {"Filt_Equalizer_mirt", {{"Low Frequencies", 0.0}, {"Hum", 0.0}}},
        {"Filt_PitchShifter_mirt", {{"Up or Down", 0}, {"Shift", 0.0}}},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.sign);
        afxtest::Clip c(w.sign);
        ASSERT_NE(c.fx, nullptr);
        XoHostFunctions* t = c.table();
        t_XoHostInfo* h = c.hi();
        // Puts 7 or 0.25 into each field before Init. Neither is an expected default, so reading
        // the right value back shows that Init wrote it. Without this step an expected 0, as for
        // Hum, could simply be a parameter nobody had set.
        for (const auto& [name, v] : w.values) {
            const int id = c.id(name);
            const int kind = c.fx->df->paramType(id);
            // The kind decides which accessor pair is used, and the reading loop must decide the
            // same way. DF_DOUBLE and DF_FLOATA both go through the float functions.
            if (kind == DF_LONG || kind == DF_SELECTOR)
                t->myParamIntSet(h, id, 0, 7);
            else
                t->myParamFloatSet(h, id, 0, 0.0, 0.25);
        }
        EXPECT_EQ(c.init(), 1);
        for (const auto& [name, v] : w.values) {
            const int id = c.id(name);
            const int kind = c.fx->df->paramType(id);
            // Integer kinds are compared exactly. The tolerance of 1e-9 for the rest is tighter
            // than single precision: 0.8 stored as a float is off by about 1.2e-8 and would fail,
            // so values have to keep double precision on the way.
            if (kind == DF_LONG || kind == DF_SELECTOR)
                EXPECT_EQ(t->myParamIntGet(h, id, 0), int(v)) << name;
            else
                EXPECT_NEAR(t->myParamFloatGet(h, id, 0, 0.0), v, 1e-9) << name;
        }
    }
}
