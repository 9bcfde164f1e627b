// Entry, glue and declarations of libxol.xoeffects through the real script engine.
#include <gtest/gtest.h>

#include "xoglue.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <fstream>
#include <sstream>

#include "harness.h"
#include "hostservices.h"
#include "dform.h"
#include "kernelcall.h"

using xotest::DeclRun;

namespace {

// Checks the script text that effects are declared with, from the formatting glue up to the forms
// the host builds. The glue test puts two spies into the host's call table; they record into the
// globals below, and g_seen must point at a live vector before either spy runs. Most other tests
// work on a DeclRun, the ordered statements of one declaration run for a host name and version.
// object() cuts one effect out of that list for comparison with a golden file, and declared()
// reduces the list to signatures. The last test reads the registry that such a run leaves behind.
std::vector<std::string>* g_seen = nullptr;
std::vector<uintptr_t> g_envs;
std::vector<t_XoHostInfo*> g_hosts;

// Stands in for the slot that takes an environment word. The text goes into a std::string, so the
// tests can still read it after the glue has returned and its buffer is gone.
int spyEnv(t_XoHostInfo* host, uintptr_t env, const char* text)
{
    g_hosts.push_back(host);
    g_envs.push_back(env);
    g_seen->push_back(text);
    // Differs from the 9 of spyPlain, so the value the glue passes back also tells which slot it
    // called.
    return 7;
}

// Leaves g_envs alone: a test sees from its unchanged size that the call took the slot without an
// environment word.
int spyPlain(t_XoHostInfo* host, const char* text)
{
    g_hosts.push_back(host);
    g_seen->push_back(text);
    return 9;
}

using Glue = int (*)(t_XoHostInfo*, const char*, ...);
using Debug = int (*)(int, int, const char*, ...);

// Gives the file line by line without the line ends, the same shape object() returns, so the two
// vectors compare directly. A file that cannot be opened gives an empty list, which differs from
// any object that was found.
std::vector<std::string> golden(const char* name)
{
    std::ifstream in(std::string(XOEFFECTS_GOLDEN) + "/" + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The statements of one object: from its record statement to its EffectAdd.
std::vector<std::string> object(const DeclRun& run, const std::string& sign)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < run.texts.size(); ++i) {
        // rfind with position 0 can match only at the very start, so this is a prefix test. A
        // statement that merely contains the word further on does not open an object.
        if (run.texts[i].rfind("XoEffect ", 0) != 0) continue;
        size_t end = i;
        while (end < run.texts.size() && run.texts[end].rfind("EffectAdd(", 0) != 0) ++end;
        bool mine = false;
        // The sign may stand in any statement of the block, so all of them are searched. The
        // quotes on both sides are part of the pattern: "Crop Xo2 native" cannot match a longer
        // sign that begins or ends with it.
        for (size_t k = i; k <= end && k < run.texts.size(); ++k)
            mine = mine || run.texts[k].find("Sign = \"" + sign + "\"") != std::string::npos;
        if (mine) {
            // The + 1 takes in the EffectAdd statement itself, since assign() stops before its
            // second iterator. A record at index 4 with its EffectAdd at 9 gives six statements.
            out.assign(run.texts.begin() + long(i), run.texts.begin() + long(end) + 1);
            // Multi-line help texts are kept on one line in the golden files.
            for (std::string& t : out)
                for (char& c : t)
                    if (c == '\n') c = '|';
            // The first block with the sign wins. A host may register one sign twice, as the
            // Xorvantine rows of IdentityTable show for kTWarp; the later block is then not
            // reached.
            return out;
        }
    }
    // No object with this sign: the list is still empty here, as out is filled only on a match.
    return out;
}

// Returns the first sign at or after the given statement, so the caller must pass the start of the
// object it means. From an earlier index it would find the sign of another object.
std::string signOf(const std::vector<std::string>& texts, size_t from)
{
    for (size_t k = from; k < texts.size(); ++k) {
        const size_t at = texts[k].find("Sign = \"");
        if (at != std::string::npos) {
            const size_t end = texts[k].find('"', at + 8);
            // The pattern Sign = " is 8 characters long, so the value starts at at + 8. With Sign
            // = "Copy (Xo2)" at position 0 the closing quote is at 18, and 18 - 0 - 8 gives the 10
            // characters of the sign.
            return texts[k].substr(at + 8, end - at - 8);
        }
    }
    return "";
}

// Signatures in order of registration, hidden ones marked with a leading "-".
std::vector<std::string> declared(const DeclRun& run)
{
    std::vector<std::string> out;
    size_t start = 0;
    // Belongs to the object being read and is cleared at each record statement. Without that reset
    // one hidden object would mark all later ones as hidden too.
    bool hidden = false;
    for (size_t i = 0; i < run.texts.size(); ++i) {
        const std::string& t = run.texts[i];
        if (t.rfind("XoEffect ", 0) == 0) {
            start = i;
            hidden = false;
        }
        if (t.find(".Hidden = 1;") != std::string::npos) hidden = true;
        // The entry is made at EffectAdd, not at the record statement, because the Hidden
        // statement comes between the two. An object registered twice yields two entries; nothing
        // is merged or sorted.
        if (t.rfind("EffectAdd(", 0) == 0) out.push_back((hidden ? "-" : "") + signOf(run.texts, start));
    }
    return out;
}

} // namespace

TEST(Glue, ScriptTextReachesTheHostWhole)
{
    // The glue is one source for every plug-in, which exports only XoDeclare: the test links it.
    Glue hi = &XoScriptExecuteHi;
    Glue plain = &XoScriptExecute;
    Debug debug = &XoDebug;
    ASSERT_TRUE(hi && plain && debug);
    std::vector<std::string> seen;
    // The spies write through this pointer without a check, so it is set before the first call
    // through the glue.
    g_seen = &seen;
    // These vectors are globals and keep their content between runs of the test, while the checks
    // below count from zero.
    g_envs.clear();
    g_hosts.clear();
    VaVavureCall call;
    // Both slots are replaced, so each glue function is seen to pick its own one and to hand back
    // its result unchanged.
    call.table()->myScriptExecuteEnv = &spyEnv;
    call.table()->myScriptExecute = &spyPlain;

    EXPECT_EQ(hi(call.hi(), "a = %d;", 5), 7);
    ASSERT_EQ(g_envs.size(), 1u);
    // The environment word is the host pointer itself, passed as an integer.
    EXPECT_EQ(g_envs[0], reinterpret_cast<uintptr_t>(call.hi()));
    EXPECT_EQ(g_hosts[0], call.hi());
    EXPECT_EQ(seen[0], "a = 5;");

    EXPECT_EQ(plain(call.hi(), "b = %s;", "x"), 9);
    EXPECT_EQ(seen[1], "b = x;");
    // Still one entry: the plain call went past the slot with the environment word.
    EXPECT_EQ(g_envs.size(), 1u);

    // The longest text that fits is handed over whole; one character more is refused.
    const std::string longest(65535, 'y');
    EXPECT_EQ(hi(call.hi(), "%s", longest.c_str()), 7);
    EXPECT_EQ(seen.back(), longest);
    // The format adds one z to the 65535 characters, making 65536. The glue then returns 0 and
    // sets the error text, and the host gets nothing, not even a shortened script: seen stays at
    // three entries.
    EXPECT_EQ(hi(call.hi(), "%sz", longest.c_str()), 0);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(call.getError().toStdString(), "Script text too long");

    // The result is the length of the formatted text, "abc-12", which has 6 characters. No script
    // call is made, so seen does not grow.
    EXPECT_EQ(debug(1, 2, "%s-%d", "abc", 12), 6);
    EXPECT_EQ(seen.size(), 3u);
    // The vector is local to this test and ends with it, so the global must not keep its address.
    g_seen = nullptr;
}

TEST(Declarations, LoaderRegistersTheObjectsOfThisHost)
{
    xotest::host();
    for (const char* sign : {"SolidColor Xo2 native", "AudioSineGen (Xo2)"}) {
        TwEffect* e = xotest::effect(sign);
        // ASSERT leaves the test here if the sign is unknown, before the next lines read through
        // the pointer.
        ASSERT_NE(e, nullptr) << sign;
        EXPECT_TRUE(e->visible) << sign;
        EXPECT_NE(e->icon, nullptr) << sign;
    }
    const std::vector<std::string>& loaded = xotest::loadedSigns();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "SolidColor Xo2 native"), loaded.end());
    // IdentityTable expects this sign only in its Xorvantine rows, so its absence shows that the
    // loader declared for the right kind of host.
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), "Copy (Xo2)"), loaded.end());
}

TEST(Declarations, GoldenTexts)
{
    struct Case {
        const char* host;
        const char* sign;
        const char* file;
    } cases[] = {
        {"Velmira", "SolidColor Xo2 native", "solidcolor.txt"},
        {"Xorvantine", "Copy (Xo2)", "copy.txt"},
        {"Velmira", "AudioSineGen (Xo2)", "sine.txt"},
        {"Velmira", "Vm5 VideoSource [kor]", "videosource.txt"},
        {"Velmira", "Vm5 AudioSource [kor]", "audiosource.txt"},
        {"Velmira", "Vm5 VideoAudioSource [kor]", "videoaudiosource.txt"},
        {"Velmira", "Blur 1.0 (Xo2)", "blur.txt"},
        {"Other", "Blur 1.0 (Xo2)", "blur_other.txt"},
        {"Velmira", "Gradient Xo2 native", "gradient.txt"},
        {"Velmira", "Clouds generator (Xo2)", "clouds.txt"},
        {"Velmira", "Test Pattern Generator 1.0 (Xo2)", "testpattern.txt"},
        {"Xorvantine", "FillGeometry Xo2 native", "fillgeometry.txt"},
        {"Velmira", "Color Keyer Vm5 native", "colorkeyer.txt"},
        {"Xorvantine", "Color Keyer Xo1 native", "colorkeyer_comp.txt"},
        {"Velmira", "Bluescreen Xo2 native", "bluescreen.txt"},
        {"Velmira", "Overlay for Vm4", "overlay.txt"},
        {"Velmira", "Recolor Xo2 native", "recolor.txt"},
        {"Velmira", "AlphaEx Xo2 native", "alphaex.txt"},
        {"Velmira", "Spread Xo2 native", "spread.txt"},
        {"Velmira", "Deinterlace 1.0 (Xo2)", "deinterlace.txt"},
        {"Other", "Deinterlace Basic 1.0 (Xo2)", "deinterlacebasic.txt"},
        {"Velmira", "Mix Xo2 native", "mix.txt"},
        {"Velmira", "DropShadow Vm filter", "dropshadow.txt"},
        {"Xorvantine", "DropShadow Xo2 native", "dropshadow_comp.txt"},
        {"Other", "Mix Xo2 native", "mix_other.txt"},
        {"Velmira", "Shutter Xo2 native", "shutter.txt"},
        {"Velmira", "Crop Vm5 native", "crop.txt"},
        {"Xorvantine", "Crop Xo2 native", "crop_comp.txt"},
        {"Velmira", "Perspective Vm5 adapted", "perspective.txt"},
        {"Xorvantine", "Perspective Xo2 native", "perspective_comp.txt"},
        {"Xorvantine", "DadEzovo Xo1 native", "dadezovo.txt"},
        {"Velmira", "Audio Transition [QZ]", "audiotransition.txt"},
        {"Velmira", "Vm5 AudioVolume [kor]", "audiovolume.txt"},
        {"Velmira", "Vm5 AudioOverlay [kor]", "audiooverlay.txt"},
        {"Velmira", "Simple Audio Switcher [kor]", "simpleaudioswitcher.txt"},
    };
    // One declaration run per host serves all of its objects.
    std::map<std::string, DeclRun> runs;
    for (const Case& c : cases) {
        // Hosts are looked up by their exact spelling. The table names three of them, so three
        // declaration runs serve all rows.
        auto it = runs.find(c.host);
        if (it == runs.end()) it = runs.emplace(c.host, xotest::declareAs(c.host, 5507)).first;
        const DeclRun& run = it->second;
        // With this variable set, to any value, the golden files are rewritten from the current
        // statements. The stream closes at the end of the block, so the comparison below reads a
        // complete file, and in such a run it only compares the texts with themselves.
        if (std::getenv("XOEFFECTS_WRITE_GOLDEN")) {
            std::ofstream out(std::string(XOEFFECTS_GOLDEN) + "/" + c.file);
            for (const std::string& t : object(run, c.sign)) out << t << "\n";
        }
        EXPECT_EQ(object(run, c.sign), golden(c.file)) << c.file;
    }
}

// The signatures as the tables below spell them. A row puts "-" in front where the effect is
// expected hidden; kSloMo already holds its dash and is used as it is.
const std::string kSolid = "SolidColor Xo2 native", kCopy = "Copy (Xo2)", kVideo = "Vm5 VideoSource [kor]",
                  kAudio = "Vm5 AudioSource [kor]", kVA = "Vm5 VideoAudioSource [kor]", kSine = "AudioSineGen (Xo2)",
                  kBlur = "Blur 1.0 (Xo2)", kGradient = "Gradient Xo2 native", kClouds = "Clouds generator (Xo2)",
                  kTest = "Test Pattern Generator 1.0 (Xo2)", kFill = "FillGeometry Xo2 native",
                  kKeyer = "Color Keyer Vm5 native", kKeyerComp = "Color Keyer Xo1 native",
                  kBlue = "Bluescreen Xo2 native", kOverlay = "Overlay for Vm4", kDei = "Deinterlace 1.0 (Xo2)",
                  kDei2 = "Deinterlace Basic 1.0 (Xo2)", kRecolor = "Recolor Xo2 native",
                  kAlphaEx = "AlphaEx Xo2 native", kSpread = "Spread Xo2 native", kShutter = "Shutter Xo2 native",
                  kMix = "Mix Xo2 native", kCrop = "Crop Vm5 native", kCropComp = "Crop Xo2 native",
                  kSwitch = "Simple Audio Switcher [kor]", kAuTrans = "Audio Transition [QZ]",
                  kAuOver = "Vm5 AudioOverlay [kor]", kAuVol = "Vm5 AudioVolume [kor]",
                  kShadow = "DropShadow Vm filter", kShadowComp = "DropShadow Xo2 native",
                  kKeyer2 = "DadEzovo Xo1 native", kSloMo = "-SloMo [kor]", kMulti = "Multiswitcher Xo2 native",
                  kMBlur = "MotionBlur Xo2 native", kBump = "Bump Xo2 native", kASwitch = "AudioSwitcher (Xo2)",
                  kRiv = "RururedIv Xo2 native", kTWarp = "TimeWarp Xo2 native", kPersp = "Perspective Vm5 adapted",
                  kPerspComp = "Perspective Xo2 native";

// Pins which effects each host gets, in which order, and which are hidden. From 5999 to 6000
// Velmira gains kFill, and kVideo and kAudio trade their visibility with kVA. The spelling vElMiRa
// keeps the Velmira visibility but also gets kFill, so one of the name checks minds case and the
// other does not. Xorvantine gets the same list for 5507 and 5000 in either spelling.
TEST(Declarations, IdentityTable)
{
    struct Case {
        const char* host;
        int version;
        std::vector<std::string> signs;
    } cases[] = {
        {"Velmira", 5507, {kSolid,  kBlur,    kShutter, kVideo,  kAudio,  "-" + kVA, kGradient, kBlue,  kMix,
                           kClouds, kRecolor, kSine,    kShadow, kCrop,   kPersp,    kOverlay,  kKeyer, kAlphaEx,
                           kSpread, kDei,     kDei2,    kTest,   kSwitch, kAuTrans,  kAuOver,   kAuVol, kSloMo}},
        {"vElMiRa", 5507, {kSolid, kBlur,  kShutter, kVideo,   kAudio,   "-" + kVA, kGradient,
                           kFill,  kBlue,  kMix,     kClouds,  kRecolor, kSine,     kShadow,
                           kCrop,  kPersp, kOverlay, kKeyer,   kAlphaEx, kSpread,   kDei,
                           kDei2,  kTest,  kSwitch,  kAuTrans, kAuOver,  kAuVol,    kSloMo}},
        {"Velmira", 5999, {kSolid,  kBlur,    kShutter, kVideo,  kAudio,  "-" + kVA, kGradient, kBlue,  kMix,
                           kClouds, kRecolor, kSine,    kShadow, kCrop,   kPersp,    kOverlay,  kKeyer, kAlphaEx,
                           kSpread, kDei,     kDei2,    kTest,   kSwitch, kAuTrans,  kAuOver,   kAuVol, kSloMo}},
        {"Velmira", 6000, {kSolid, kBlur,  kShutter, "-" + kVideo, "-" + kAudio, kVA,     kGradient,
                           kFill,  kBlue,  kMix,     kClouds,      kRecolor,     kSine,   kShadow,
                           kCrop,  kPersp, kOverlay, kKeyer,       kAlphaEx,     kSpread, kDei,
                           kDei2,  kTest,  kSwitch,  kAuTrans,     kAuOver,      kAuVol,  kSloMo}},
        {"Xorvantine", 5507, {kCopy,      kSolid,    kBlur,    kShutter, "-" + kVideo, "-" + kAudio, kVA,
                              kGradient,  kFill,     kBlue,    kMix,     kMulti,       kMBlur,       kBump,
                              kClouds,    kRecolor,  kASwitch, kRiv,     kSine,        kShadowComp,  kShadow,
                              kCrop,      kCropComp, kTWarp,   kPersp,   kPerspComp,   kOverlay,     kKeyer,
                              kKeyerComp, kAlphaEx,  kSpread,  kTWarp,   kKeyer2,      kDei,         kDei2,
                              kTest,      kSwitch,   kAuTrans, kAuOver,  kAuVol,       kSloMo}},
        {"xorvantine", 5000, {kCopy,      kSolid,    kBlur,    kShutter, "-" + kVideo, "-" + kAudio, kVA,
                              kGradient,  kFill,     kBlue,    kMix,     kMulti,       kMBlur,       kBump,
                              kClouds,    kRecolor,  kASwitch, kRiv,     kSine,        kShadowComp,  kShadow,
                              kCrop,      kCropComp, kTWarp,   kPersp,   kPerspComp,   kOverlay,     kKeyer,
                              kKeyerComp, kAlphaEx,  kSpread,  kTWarp,   kKeyer2,      kDei,         kDei2,
                              kTest,      kSwitch,   kAuTrans, kAuOver,  kAuVol,       kSloMo}},
        {"Other", 5507, {kSolid, kBlur,  kShutter, "-" + kVideo, "-" + kAudio, kVA,     kGradient,
                         kFill,  kBlue,  kMix,     kClouds,      kRecolor,     kSine,   kShadow,
                         kCrop,  kPersp, kOverlay, kKeyer,       kAlphaEx,     kSpread, kDei,
                         kDei2,  kTest,  kSwitch,  kAuTrans,     kAuOver,      kAuVol,  kSloMo}},
    };
    for (const Case& c : cases) {
        const DeclRun run = xotest::declareAs(c.host, c.version);
        EXPECT_EQ(run.result, 1) << c.host;
        // Whole vectors are compared, so a changed order of registration fails just like a missing
        // effect.
        EXPECT_EQ(declared(run), c.signs) << c.host << " " << c.version;
    }
}

// The forms the host built from the statements: field names in id order and selector items.
TEST(Declarations, FormsAndItems)
{
    struct Case {
        int version;
        std::string sign;
        std::vector<std::string> names;
        // Runs parallel to names, one number per field; 0 stands for a field without selector
        // items. For kVA the last entry goes from 2 at version 5499 to 3 at 5500, which fixes the
        // boundary.
        std::vector<int> items;
    } cases[] = {
        {5507,
         kVideo,
         {"Media", "Type", "Alignment", "Loop", "Interpolation", "Resolution", "Reverse"},
         {0, 3, 6, 0, 2, 3, 0}},
        {5499,
         kVideo,
         {"Media", "Type", "Alignment", "Loop", "Interpolation", "Resolution", "Reverse"},
         {0, 3, 6, 0, 2, 2, 0}},
        {5499,
         kAudio,
         {"Media", "Type", "Alignment", "Loop", "Interpolation", "Resolution", "MasterVolume", "LeftVolume",
          "RightVolume"},
         {0, 3, 2, 0, 0, 3, 0, 0, 0}},
        {5500,
         kVA,
         {"Media", "Type", "Alignment", "Reverse", "VideoInterpolation", "VideoResolution"},
         {0, 3, 6, 0, 3, 3}},
        {5499,
         kVA,
         {"Media", "Type", "Alignment", "Reverse", "VideoInterpolation", "VideoResolution"},
         {0, 3, 6, 0, 3, 2}},
        {5507, kSolid, {"Geo", "Color", "Alpha"}, {0, 0, 0}},
        {5507, kBlur, {"Input", "Blurriness"}, {0, 0}},
        {5507,
         kGradient,
         {"Angle", "Color1", "Alpha1", "Color2", "Alpha2", "Transition", "Offset", "Geo", "Type", "Background",
          "Rotation", "Scale", "Dither"},
         {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}},
        {5507,
         kClouds,
         {"ColorA", "OpacityA", "ColorB", "OpacityB", "MeshSize", "Seed", "Dimension", "Power", "Periods"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {5507, kSine, {"Frequency", "Volume"}, {0, 0}},
        {5507, kMix, {"Input A", "Input B", "Transition", "Clipping"}, {0, 0, 0, 1}},
        {5507,
         kShutter,
         {"Input1", "Input2", "Geo", "Progress", "Softness", "Direction", "Offset", "Type", "OutputAlpha",
          "ProjectSize", "Circumcircle", "SmoothMode"},
         {0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 4}},
        {5507, kCrop, {"Input", "Left", "Top", "Right", "Bottom", "Bounds", "Color"}, {0, 0, 0, 0, 0, 3, 0}},
        {5507, kAuTrans, {"Input1", "Input2", "FadeIn", "FadeOut"}, {0, 0, 2, 2}},
        {5507,
         kAuVol,
         {"Input", "Master", "Channel1", "Channel2", "Channel3", "Channel4", "Channel5", "Channel6", "Channel7",
          "Channel8"},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {5507, kAuOver, {"Input1", "Input2", "Ratio"}, {0, 0, 0}},
        {5507, kSwitch, {"Input", "Output channel 1", "Output channel 2"}, {0, 4, 4}},
    };
    // No case has version -1, so the first one always declares. In this test the name hides the
    // function declared(). The rows change version four times, which makes five runs.
    int declared = -1;
    for (const Case& c : cases) {
        // The registry holds the forms of the last run: declared again only for another version.
        if (c.version != declared) xotest::declareAs("Velmira", c.version);
        declared = c.version;
        // Looked up only after a new run, so the form belongs to the version of this case.
        TwEffect* e = xotest::effect(c.sign.c_str());
        ASSERT_TRUE(e && e->df) << c.sign;
        std::vector<std::string> names;
        std::vector<int> items;
        for (int i = 0; i < e->df->fieldsNumber(); ++i) {
            names.push_back(e->df->paramName(i));
            items.push_back(e->df->selectorItems(i));
        }
        EXPECT_EQ(names, c.names) << c.sign << " " << c.version;
        EXPECT_EQ(items, c.items) << c.sign << " " << c.version;
    }
}
