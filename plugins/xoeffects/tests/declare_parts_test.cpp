// The declarations judged by what the effect Parts write down, not by texts the code wrote: every
// statement has one of the statement forms, each object its signature, menu path (by host name),
// record variable and hidden flag from the declaration index, and its data fields, in order,
// the kinds, internal names, flags and limits of its family's field table (declared_fields.tsv,
// taken from those tables).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <strings.h>

#include "harness.h"

using xotest::DeclRun;

namespace {

// The statements of one object: from its record statement to its EffectAdd.
std::vector<std::string> objectTexts(const DeclRun& run, const std::string& sign)
{
    // The signature may stand inside the record statement or in a statement of its own further
    // down, so the object's whole range is found first and then searched for it.
    for (size_t i = 0; i < run.texts.size(); ++i) {
        if (run.texts[i].rfind("XoEffect ", 0) != 0) continue;
        size_t end = i;
        while (end < run.texts.size() && run.texts[end].rfind("EffectAdd(", 0) != 0) ++end;
        for (size_t k = i; k <= end && k < run.texts.size(); ++k)
            if (run.texts[k].find("Sign = \"" + sign + "\"") != std::string::npos)
                return std::vector<std::string>(run.texts.begin() + long(i), run.texts.begin() + long(end) + 1);
    }
    // An empty list means that no object has this signature. The test uses that both to report a
    // missing declaration and to confirm one that must be absent.
    return {};
}

// The values are bits that are combined with OR; XodfBothLimits is 1 | 2. XodfHideCurve and
// XodfHideContent share 16, so once a statement is reduced to a number the two can no longer be
// told apart.
const std::map<std::string, unsigned> kFlags = {
    {"XodfNone", 0},       {"XodfMinLimit", 1},   {"XodfMaxLimit", 2},   {"XodfBothLimits", 3},
    {"XodfMediaVideo", 4}, {"XodfMediaAudio", 8}, {"XodfHideCurve", 16}, {"XodfHideContent", 16},
    {"XodfHideName", 32},  {"XodfFlatten", 64},   {"XodfHide", 128},
};

// One field statement's kind, internal name, flags (-1 when it prints none) and limits.
struct Field {
    std::string kind, name;
    // The -1 keeps "no flags printed" apart from a printed zero while the arguments are being
    // read; the comparison with the table later counts both as 0.
    long flags = -1;
    bool limits = false;
    double lo = 0, hi = 0;
};

// The arguments of a call at the top level of its parentheses.
std::vector<std::string> arguments(const std::string& call)
{
    // The text is scanned once, character by character, from just after the first opening
    // parenthesis. Commas and parentheses inside quotes are plain text, so a call such as F( a,
    // "b, c", g(1, 2) ) gives three arguments.
    std::vector<std::string> out;
    const size_t open = call.find('(');
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (size_t i = open + 1; i < call.size(); ++i) {
        const char c = call[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '(') ++depth;
        // The depth is compared before it is lowered: a parenthesis that closes a nested call
        // takes it from 1 to 0 and the scan goes on, while one met at depth 0 closes the call
        // itself and ends the scan.
        if (!quoted && c == ')' && depth-- == 0) break;
        if (!quoted && c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // No comma follows the last argument, so it is still in cur when the loop ends. A call with
    // empty parentheses therefore yields one empty argument, not none.
    out.push_back(cur);
    for (std::string& a : out) {
        // An argument of nothing but blanks is emptied by the first erase; in the second, npos + 1
        // wraps to 0, which is a valid position in an empty string.
        a.erase(0, a.find_first_not_of(' '));
        a.erase(a.find_last_not_of(' ') + 1);
    }
    return out;
}

// Returns false for any statement that does not add a data field, which lets the caller run it
// over all texts of an object. On false, f is left untouched.
bool fieldOf(const std::string& text, Field& f)
{
    static const std::regex call(R"(^(\*\(\(?int \*\)ADDR\)? = )?(Xo)?DataFieldAdd\( )");
    if (!std::regex_search(text, call)) return false;
    // An assignment in front of the call has parentheses of its own, and arguments() starts at the
    // first one it finds. Cutting the text at the call name makes that the parenthesis of the
    // call.
    const std::string c = text.substr(text.find("DataFieldAdd("));
    const std::vector<std::string> a = arguments(c);
    if (a.size() < 3) return false;
    auto unquote = [](const std::string& s) { return s.size() >= 2 && s[0] == '"' ? s.substr(1, s.size() - 2) : s; };
    f.kind = unquote(a[1]);
    f.name = unquote(a[2]);
    std::vector<double> numbers;
    // Statements differ in which arguments follow the name, so from the fourth on each is
    // recognised by its form, not by its position. Whatever fits no form, such as an integer
    // without a decimal point, is passed over.
    for (size_t i = 3; i < a.size(); ++i) {
        const std::string& s = a[i];
        if (s.find("Xodf") != std::string::npos) {
            long v = 0;
            std::smatch m;
            std::string rest = s;
            // Takes one flag name after another from the argument and ORs their bits: XodfMinLimit
            // with XodfHide gives 1 | 128 = 129. A name absent from kFlags makes at() throw, so an
            // unknown flag cannot pass unnoticed.
            while (std::regex_search(rest, m, std::regex(R"(Xodf\w+)"))) {
                v |= long(kFlags.at(m.str()));
                rest = m.suffix();
            }
            f.flags = v;
        } else if (s == "0x0" && f.flags < 0) {
            // A bare zero counts as flags only while none have been read, so a later 0x0 argument
            // cannot wipe out flags found before it.
            f.flags = 0;
        } else if (s == "\"both\"" || s == "\"bottom\"" || s == "\"none\"") {
            // Some statements give the limits as a word instead of flag names; the words map to
            // the same bits, with "both" as 3 and "bottom" as 1.
            f.flags = s == "\"both\"" ? 3 : s == "\"bottom\"" ? 1 : 0;
        } else if (std::regex_match(s, std::regex(R"(-?[0-9]+\.[0-9]+)"))) {
            numbers.push_back(std::stod(s));
        }
    }
    // The first two decimal numbers are taken as the limits and further ones are ignored: 0.0,
    // 1.0, 0.5 gives lo 0 and hi 1. A single number sets no limits.
    if (numbers.size() >= 2) {
        f.limits = true;
        f.lo = numbers[0];
        f.hi = numbers[1];
    }
    return true;
}

// The statement forms a declaration may print (addresses shown as ADDR).
bool knownForm(const std::string& t)
{
    // The patterns are compiled once, on the first call, since the function runs for every
    // statement of every declaration run. A new kind of statement in the declarations needs a
    // pattern here, or the test reports it.
    static const std::vector<std::regex> forms = [] {
        std::vector<std::regex> r;
        for (
            const char* f : {
                R"re(^XoEffect (eff|obj);( obj\.Name = "[^"]*"; obj\.Sign = "[^"]*"; obj\.Version = 0x[0-9A-F]+;)?$)re",
                R"re(^(eff|obj)\.(Sign|Name) = "[^"]*";$)re",
                R"re(^(eff|obj)\.Version = [0-9]+;$)re",
                R"re(^(eff|obj)\.Type = "(Filter|Transition)";$)re",
                R"re(^(eff|obj)\.Description = \(char \*\)ADDR;$)re",
                R"re(^(eff|obj)\.DescriptionW = \(word \*\)ADDR;$)re",
                R"re(^(eff|obj)\.Icon = XoPicFromXPM\( ADDR \);$)re",
                R"re(^(eff|obj)\.DefaultIconMode = "(One|One\+Saw|one)";$)re",
                R"re(^obj\.Hidden = 1;$)re",
                R"re(^(eff|obj)\.(InitFunction|RenderVideoFunction|RenderVideoFunctionRT|RenderAudioFunction|OnDialogOpen|OnDialogItemEdit|Probe|InitByMedia|Trim|DeleteUserData|ProbeVideoUMP|MakeVideoUMP|ProbeAudioUMP|MakeAudioUMP) = ADDR;$)re",
                R"re(^EffectAdd\( (eff|obj) \);$)re",
                R"re(^(\*\(\(?int \*\)ADDR\)? = )?(Xo)?DataFieldAdd\( &(eff|obj)\.df, "[A-Za-z]+", "[^"]*"(, .*)? \);$)re",
                R"re(^DataFieldSelItemAdd\( &(eff|obj)\.df, "[^"]*", "[^"]*", (0x)?[0-9A-F]+ \);$)re",
                R"re(^DataFieldSelItemAddById\( &(eff|obj)\.df, -?[0-9]+, ("[^"]*"|\(word \*\)ADDR), 0x[0-9A-F]+ \);$)re",
                R"re(^DataFieldGroupItemAdd\( &(eff|obj)\.df, "[^"]*", 0x[0-9A-F]+ \);$)re",
                R"re(^DataFieldGroupItemAddById\( &(eff|obj)\.df, -?[0-9]+, -?[0-9]+ \);$)re",
                R"re(^XoDataFieldHelp\( &(eff|obj)\.df, "[^"]*", ".*" \);$)re",
                R"re(^XoDataFieldHelpbyId\( &(eff|obj)\.df, -?[0-9]+, \(word \*\)ADDR \);$)re",
                R"re(^\*\(unsigned \*\)ADDR = VaVavureVersion\(\);$)re",
                R"re(^TwIni \*srcini = TwIniAlloc\(\);srcini->Load\( \(char \*\)ADDR \);srcini->(Get|Set)\( "VmVideoSource", "DefaultResolutionMode", "LONG", \(unsigned \*\)ADDR, 4 \);(srcini->Save\( \(char \*\)ADDR \);)?srcini->Free\(\);$)re",
            })
            r.emplace_back(f);
        return r;
    }();
    for (const std::regex& r : forms)
        if (std::regex_match(t, r)) return true;
    return false;
}

// The declaration index: signature, menu path for the host (Velmira, other), record variable
// ("eff"/"obj"), hidden; the hosts it is declared for.
struct Indexed {
    const char* sign;
    const char* velmira; // null: not declared for Velmira
    const char* other;   // the menu path for Xorvantine
    const char* record;  // "eff" or "obj"
    int hidden;          // -1: by the media source rules, not judged here
};
// A null path is itself a claim: the test then requires that the object is not declared for that
// host. The signature is also the key into the field table, so its spelling must agree with the
// first column there.
const Indexed kIndex[] = {
    {"Copy (Xo2)", nullptr, "Filters/Copy", "eff", false},
    {"SolidColor Xo2 native", "Sources/Solid Color", "Sources/Solid Color", "eff", false},
    {"Blur 1.0 (Xo2)", "Filters/Standard/Blur", "Filters/Blur", "eff", false},
    {"Shutter Xo2 native", "Transitions/Wipe/Shutter", "Transitions/Wipe/Shutter", "eff", false},
    {"Vm5 VideoSource [kor]", "Sources/Video Source", "Sources/Video Source", "obj", -1},
    {"Vm5 AudioSource [kor]", "Sources/Audio Source", "Sources/Audio Source", "obj", -1},
    {"Vm5 VideoAudioSource [kor]", "Sources/VideoAudio Source", "Sources/VideoAudio Source", "obj", -1},
    {"Gradient Xo2 native", "Sources/Gradient", "Sources/Gradient", "eff", false},
    {"Bluescreen Xo2 native", "Filters/Standard/Bluescreen", "Compositing/Bluescreen", "eff", false},
    {"Mix Xo2 native", "Transitions/Dissolve/Mix", "Compositing/Mix", "eff", false},
    {"Clouds generator (Xo2)", "Sources/Clouds Generator", "Sources/Clouds Generator", "eff", false},
    {"Recolor Xo2 native", "Filters/Color/Recolor", "Filters/Recolor", "eff", false},
    {"AudioSineGen (Xo2)", "Audio/Sources/Sine Audio Generator", "Audio/Sources/Sine Audio Generator", "obj", false},
    {"DropShadow Xo2 native", nullptr, "Complex Filters/Drop Shadow", "eff", false},
    {"DropShadow Vm filter", "Filters/Standard/Drop Shadow", "Filters/Standard/Drop Shadow", "eff", false},
    {"Crop Vm5 native", "Filters/Standard/Crop", "Filters/Standard/Crop", "eff", false},
    {"Crop Xo2 native", nullptr, "Compositing/Crop", "eff", false},
    {"Perspective Vm5 adapted", "Filters/Special/Perspective", "Filters/Special/Perspective", "eff", false},
    {"Perspective Xo2 native", nullptr, "Compositing/Perspective", "eff", false},
    {"Overlay for Vm4", "Filters/Standard/Overlay", "Filters/Overlay", "eff", false},
    {"Color Keyer Vm5 native", "Filters/Standard/Color Keyer", "Filters/Standard/Color Keyer", "eff", false},
    {"Color Keyer Xo1 native", nullptr, "Compositing/Color Keyer", "eff", false},
    {"AlphaEx Xo2 native", "Filters/Special/AlphaEx", "Filters/Special/AlphaEx", "eff", false},
    {"Spread Xo2 native", "Filters/Special/Spread", "Filters/Spread", "eff", false},
    {"DadEzovo Xo1 native", nullptr, "Compositing/Keyer", "eff", false},
    {"Deinterlace 1.0 (Xo2)", "Filters/Standard/Deinterlace", "Filters/Deinterlace", "obj", false},
    {"Deinterlace Basic 1.0 (Xo2)", "Filters/Standard/Deinterlace Basic", "Filters/Deinterlace Basic", "obj", false},
    {"Test Pattern Generator 1.0 (Xo2)", "Sources/Test Pattern Generator", "Sources/Test Pattern Generator", "obj",
     false},
    {"Simple Audio Switcher [kor]", "Audio/Filter/Simple Audio Switcher", "Audio/Filter/Simple Audio Switcher", "obj",
     false},
    {"Audio Transition [QZ]", "Audio/Transitions/Audio Transition", "Audio/Transitions/Audio Transition", "obj", false},
    {"Vm5 AudioOverlay [kor]", "Audio/Filter/Audio Overlay", "Audio/Filter/Audio Overlay", "obj", false},
    {"Vm5 AudioVolume [kor]", "Audio/Filter/Volume", "Audio/Filter/Volume", "obj", false},
    {"SloMo [kor]", "Time Warps/Slow Motion", "Time Warps/Slow Motion", "obj", true},
    {"FillGeometry Xo2 native", nullptr, "Geometry Shading/Fill Geometry", "eff", false},
    {"Multiswitcher Xo2 native", nullptr, "Compositing/Switcher", "eff", false},
    {"MotionBlur Xo2 native", nullptr, "Filters/Motion Blur", "eff", false},
    {"Bump Xo2 native", nullptr, "Complex Filters/Bump", "eff", false},
    {"AudioSwitcher (Xo2)", nullptr, "Compositing/Audio Switcher", "eff", false},
    {"RururedIv Xo2 native", nullptr, "Particle System/RururedIv", "eff", false},
    {"TimeWarp Xo2 native", nullptr, "Time/Time Warp", "eff", false},
};

// This entry stays out of kIndex because the loop over that table expects its objects in the
// output of the general declaration run, where this one must not appear.
const Indexed kFlicker = {"FlickeringFade [QZ]", "Transitions/Dissolve/Flickering Fade",
                          "Transitions/Dissolve/Flickering Fade", "obj", false};

// Finds the name or signature in either way of writing it: inside the one long record statement,
// or as a statement of its own on eff or obj. The first hit wins, and an empty string means there
// was none.
std::string valueOf(const std::vector<std::string>& texts, const std::string& key)
{
    static const std::regex inOne(R"re(obj\.(Name|Sign) = "([^"]*)")re");
    for (const std::string& t : texts) {
        // One record statement can hold both Name and Sign, so every match in it is tried until
        // the key fits.
        for (auto it = std::sregex_iterator(t.begin(), t.end(), inOne); it != std::sregex_iterator(); ++it)
            if ((*it)[1] == key) return (*it)[2];
        const std::string a = "eff." + key + " = \"", b = "obj." + key + " = \"";
        for (const std::string& p : {a, b})
            if (t.rfind(p, 0) == 0) return t.substr(p.size(), t.find('"', p.size()) - p.size());
    }
    return "";
}

} // namespace

// Each host is declared in turn and checked at three levels: the form of every statement, the
// header of each indexed object, and the fields of those objects that have rows in the table.
TEST(DeclarationsByTheParts, StatementsHeadersAndFields)
{
    // Maps a signature to its rows, each holding signature, kind, name, flags, lower and upper
    // limit. The rows keep their order from the file, because they are compared with the declared
    // fields by position.
    std::map<std::string, std::vector<std::vector<std::string>>> expected;
    {
        std::ifstream in(std::string(XOEFFECTS_TESTS) + "/declared_fields.tsv");
        ASSERT_TRUE(in) << "declared_fields.tsv";
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string c;
            while (std::getline(ss, c, '\t')) cols.push_back(c);
            // Splitting at tabs drops an empty last column, so a value that is not to be judged
            // needs its placeholder in the file; a blank there would fail this count.
            ASSERT_EQ(cols.size(), 6u) << line;
            expected[cols[0]].push_back(cols);
        }
    }
    // Collects the signatures whose rows were used, so that a row with a misspelt or undeclared
    // signature shows up at the end instead of being silently skipped.
    std::set<std::string> judged;
    // One object's header and fields.
    auto judge = [&](const std::vector<std::string>& texts, const Indexed& x, const char* path) {
        // A failed ASSERT leaves just this lambda, so the remaining objects are still judged after
        // one is found missing.
        ASSERT_FALSE(texts.empty()) << "not declared";
        EXPECT_EQ(valueOf(texts, "Name"), path);
        EXPECT_EQ(texts.front().rfind(std::string("XoEffect ") + x.record + ";", 0), 0u) << texts.front();
        bool hidden = false;
        for (const std::string& t : texts) hidden = hidden || t == "obj.Hidden = 1;";
        if (x.hidden >= 0) {
            EXPECT_EQ(hidden, x.hidden == 1);
        }
        const auto e = expected.find(x.sign);
        // Objects without rows in the table are judged by their header alone.
        if (e == expected.end()) return;
        judged.insert(x.sign);
        std::vector<Field> got;
        for (const std::string& t : texts) {
            Field f;
            if (fieldOf(t, f)) got.push_back(f);
        }
        // The counts must agree before the loop below, which uses one index for both lists.
        ASSERT_EQ(got.size(), e->second.size()) << "data fields";
        for (size_t i = 0; i < got.size(); ++i) {
            const std::vector<std::string>& w = e->second[i];
            SCOPED_TRACE("field " + std::to_string(i) + " " + w[2]);
            // The kind is compared without regard to case, while the name below must match
            // exactly.
            EXPECT_EQ(strcasecmp(got[i].kind.c_str(), w[1].c_str()), 0) << got[i].kind << " / " << w[1];
            if (w[2] != "—") {
                EXPECT_EQ(got[i].name, w[2]);
            }
            if (w[3] != "*") {
                EXPECT_EQ(got[i].flags < 0 ? 0 : got[i].flags, std::stol(w[3])) << "flags";
            }
            // The lower limit's column decides for both: with a star there, neither limit is
            // judged and the upper column is not read.
            if (w[4] != "*") {
                ASSERT_TRUE(got[i].limits) << "no limits";
                EXPECT_DOUBLE_EQ(got[i].lo, std::stod(w[4]));
                EXPECT_DOUBLE_EQ(got[i].hi, std::stod(w[5]));
            }
        }
    };
    for (const char* host : {"Velmira", "Xorvantine"}) {
        const DeclRun run = xotest::declareAs(host, 5507);
        const bool velmira = std::string(host) == "Velmira";
        for (const std::string& t : run.texts) EXPECT_TRUE(knownForm(t)) << host << ": a statement of no form: " << t;
        for (const Indexed& x : kIndex) {
            const char* path = velmira ? x.velmira : x.other;
            // The texts are looked up before the path is tested, because an object without a path
            // still has to be shown absent.
            const std::vector<std::string> texts = objectTexts(run, x.sign);
            SCOPED_TRACE(std::string(host) + " " + x.sign);
            if (!path) {
                EXPECT_TRUE(texts.empty()) << "declared for a host it is not for";
                continue;
            }
            judge(texts, x, path);
        }
        // Flickering Fade has its own declaration function, which XoDeclare does not call.
        EXPECT_TRUE(objectTexts(run, kFlicker.sign).empty());
        const DeclRun own = xotest::declareAs(host, 5507, "ProcessFlickerTransDeclare");
        EXPECT_EQ(own.result, 1);
        for (const std::string& t : own.texts) EXPECT_TRUE(knownForm(t)) << host << ": a statement of no form: " << t;
        SCOPED_TRACE(std::string(host) + " " + kFlicker.sign);
        // Both of this entry's paths are the same, so the Velmira one serves for either host.
        judge(objectTexts(own, kFlicker.sign), kFlicker, kFlicker.velmira);
    }
    // Every object of the field tables was judged.
    for (const auto& [sign, rows] : expected) EXPECT_TRUE(judged.count(sign)) << sign;
}
