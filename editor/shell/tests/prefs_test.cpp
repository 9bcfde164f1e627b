/*
 * Checks how preferences travel between the configuration tree MAINcfg, the global variables and a
 * page of dialog items. InitDefaultPrefs() sets the built-in values and lays the stored keys over
 * them; a page edits copies in its items, and apply() moves changed edits into the variables,
 * writes the keys back and calls the look hooks. The fixture gives each test a fresh tree, records
 * the prompts and catches the look that is set. The variables are global and outlive a test, so a
 * test calls InitDefaultPrefs() before it relies on them. What is written as blocks is also read
 * back by a separate Python script.
 */
#include <gtest/gtest.h>

#include "vavavure.h"
#include "xoconfig.h"
#include "xohistory.h"
#include "xopaths.h"
#include "xoprefs.h"
#include "xoprompter.h"
#include "xoramframepool.h"
#include "xoshellsvc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <filesystem>

namespace {

// Makes one temporary home for the whole test program, on the first call, and points the path
// globals at it. Later calls return the same folder.
std::string home()
{
    static std::string h = [] {
        // A writable array, because mkdtemp() replaces the six X characters in place.
        char tmpl[] = "/tmp/vmprefsXXXXXX";
        std::string d = mkdtemp(tmpl);
        std::strcpy(vcomfname, "vmedit");
        std::strcpy(pt_user, d.c_str());
        // atexit() takes a plain function pointer, so the lambda cannot capture and needs a static
        // copy of the path. The copy is constructed before the handler is registered and is
        // therefore destroyed only after the handler has run.
        static std::string removeAtExit = d;
        atexit([] {
            // With an error code remove_all() reports a failure instead of throwing, which at exit
            // would end the program abnormally.
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return h;
}

// Stands in for the user: records each question and returns a preset button index, so apply() and
// defaults() run without a dialog.
struct Prompts {
    std::vector<XoPrompt> seen;
    // The index into the question's buttons, so 0 presses the first one.
    int answer = 0;
    XoPrompter old;
    Prompts()
    {
        // The callback holds this object's address, so a Prompts must stay where it was
        // constructed.
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen.push_back(q);
            return answer;
        });
    }
    // Puts the earlier prompter back, as the callback would otherwise outlive the object it points
    // to.
    ~Prompts() { XoSetPrompter(old); }
};

// Runs the decoder script on a file and returns its output line by line. The status is written
// only when the process could be started, so the caller must set a failing value first.
std::vector<std::string> pythonLines(const std::string& file, int* status)
{
    std::vector<std::string> lines;
    FILE* p = popen((std::string(VM_PYTHON) + " " + VM_BLOCKCHECK + " '" + file + "'").c_str(), "r");
    if (!p) return lines;
    // A line of more than 511 characters would arrive as several entries, as fgets() stops when
    // the buffer is full.
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    *status = pclose(p);
    return lines;
}

// Compares whole lines, so "color 3 10 20 30" is not found inside a longer line.
bool has(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

struct ShellPrefsTest : ::testing::Test {
    Prompts prompts;
    int lookCalls = 0;
    // The hook gets references, so the values are copied for the checks that follow later.
    QColor lookColors[8];
    QFont lookFonts[2];
    // The position in this list is the value of XoLanguage: EN is 0, DE 1 and FR 2. The null
    // pointer ends the list.
    const char* langs[4] = {"EN", "DE", "FR", nullptr};

    void SetUp() override
    {
        // Must come before the first InitDefaultPrefs(), as the default rendering folder is built
        // from the path globals set there.
        home();
        MAINcfg = InifAlloc();
        // Copies four pointers, the closing null included. They point to string literals, so they
        // stay valid after the fixture is gone.
        std::memcpy(XoLangs, langs, sizeof langs);
        // These images keep their bytes from one read to the next, so without clearing, a short
        // block would show colours left by an earlier test.
        std::memset(LoadSaveColors, 0, sizeof LoadSaveColors);
        std::memset(LoadSaveFonts, 0, sizeof LoadSaveFonts);
        // Set again for every test, because a PreviewMemory key read by an earlier one would
        // otherwise still be in force.
        XoRAMFramePool::memoryLimit = 33554432;
        XoPrefsLook = {};
        XoPrefsLook.setLook = [this](const QColor(&c)[8], const QFont(&f)[2]) {
            ++lookCalls;
            std::copy(c, c + 8, lookColors);
            std::copy(f, f + 2, lookFonts);
        };
    }
    void TearDown() override
    {
        // Runs while MAINcfg still exists; the tree is freed only afterwards.
        DenitDefaultPrefs();
        InifFree(MAINcfg);
        MAINcfg = nullptr;
        XoLangs[1] = nullptr;
        // The hooks capture this fixture and locals of the tests, so none may remain once the test
        // has ended.
        XoPrefsLook = {};
    }
    void setInt(const char* k, int v) { InifSet(MAINcfg, "Preferences", k, INIF_INT, &v, 4); }
    // The stored size counts the closing zero: "DE" takes 3 bytes. The limits in the tests below
    // depend on this.
    void setText(const char* k, const std::string& v)
    {
        InifSet(MAINcfg, "Preferences", k, INIF_TEXT, v.c_str(), int(v.size()) + 1);
    }
    int getInt(const char* k)
    {
        // Stays in place if the key is missing or has another type, so such a case is not mistaken
        // for a stored 0.
        int v = -12345;
        InifGet(MAINcfg, "Preferences", k, INIF_INT, &v, 4);
        return v;
    }
    // Gives -1 for a key that is missing or is no block, which lets a test tell "not written" from
    // any real size.
    int blockSize(const char* k)
    {
        int type = 0;
        const int n = InifSize(MAINcfg, "Preferences", k, &type);
        return type == INIF_BLOCK ? n : -1;
    }
    // Saves the tree and decodes the file with the script, so the byte layout is checked by code
    // other than the code that wrote it. EXPECT is used because ASSERT cannot return from a
    // function with a result.
    std::vector<std::string> decoded()
    {
        const std::string file = home() + "/saved.cfg";
        EXPECT_EQ(InifSave(MAINcfg, file.c_str()), 1);
        int status = -1;
        auto lines = pythonLines(file, &status);
        EXPECT_EQ(status, 0);
        return lines;
    }
    // The items of a preferences page, as the dialog's pages make them.
    XoPrefsModel page()
    {
        // Call this after InitDefaultPrefs(): a choice item, for one, picks its current entry from
        // the variable at the moment it is made.
        XoPrefsModel p;
        p.items.push_back(XoPrefsItem::header(QStringLiteral("Windows")));
        p.items.push_back(XoPrefsItem::colorItem(QStringLiteral("Background Color"), PrefColors[3]));
        p.items.push_back(XoPrefsItem::fontItem(QStringLiteral("Font"), PrefFonts[0]));
        // The 1 after the variable divides the value for display, here leaving it unchanged; 1 and
        // 10000 are the limits.
        p.items.push_back(XoPrefsItem::intItem(QStringLiteral("Undo steps"), &XoUndoLevels, 1, QString(), 1, 10000));
        // With true, a length of 0 is shown as "Auto" instead of "0 s".
        p.items.push_back(XoPrefsItem::doubleItem(QStringLiteral("Still length"), &VaVavure::StillLength,
                                                  QStringLiteral(" s"), true, 0, 3600));
        const QString texts[] = {QStringLiteral("EN"), QStringLiteral("DE"), QStringLiteral("FR")};
        const unsigned values[] = {0, 1, 2};
        // The item stores through an unsigned pointer while XoLanguage is an int. The cast is
        // allowed, as the language lets the signed and unsigned forms of a type share storage.
        p.items.push_back(XoPrefsItem::choiceItem(QStringLiteral("Language"), 3, texts, values,
                                                  reinterpret_cast<unsigned*>(&XoLanguage)));
        // Applies to the item just added: a change to it makes apply() show the restart notice.
        p.items.back()->restartCritical = 1;
        p.items.push_back(XoPrefsItem::textItem(QStringLiteral("Background rendering directory"), &XoBRDir));
        p.items.back()->restartCritical = 1;
        return p;
    }
    // Finds an item by its label. The reference stays good while the page lives, because the list
    // holds pointers; an unknown label gives an empty item, so the test fails in its checks rather
    // than on a bad reference.
    XoPrefsItem& item(XoPrefsModel& p, const char* label)
    {
        for (auto& it : p.items)
            if (it->label == QLatin1String(label)) return *it;
        static XoPrefsItem none;
        return none;
    }
};

TEST_F(ShellPrefsTest, BuiltInDefaultsWithoutConfiguration)
{
    // Values unlike the defaults, so the checks for 50 and 0.0 show that InitDefaultPrefs() really
    // wrote them.
    XoUndoLevels = 7;
    VaVavure::StillLength = 1.0;
    InitDefaultPrefs();
    EXPECT_EQ(XoOnlineUpdate, 2);
    EXPECT_EQ(XoAudioPosPreviewFrames, 1);
    EXPECT_EQ(XoAudioPlaybackFrames, 10);
    EXPECT_EQ(XoUndoLevels, 50);
    EXPECT_EQ(XoMaxWaveFormLength, 120);
    EXPECT_EQ(VmTimelineTabsPosition, 0);
    EXPECT_EQ(XoClipIconMode, 2);
    EXPECT_EQ(VaVavure::StillLength, 0.0);
    EXPECT_EQ(XoSliderAdjustsSelectedKey, 0);
    EXPECT_EQ(XoLanguage, 0);
    EXPECT_EQ(XoBRDir, QString::fromLocal8Bit(pathTempPath(nullptr)));
    EXPECT_EQ(XoBRDir.toStdString(), home() + "/.vmedit.temp");
    EXPECT_EQ(XoRAMFramePool::memoryLimit, 33554432);
    struct C {
        int slot, r, g, b;
    } colors[] = {{0, 200, 200, 200},  {3, 180, 190, 200},  {7, 200, 200, 200}, {9, 255, 255, 230},
                  {12, 0, 0, 0},       {36, 180, 200, 180}, {41, 90, 90, 0},    {46, 128, 128, 128},
                  {53, 200, 200, 200}, {55, 0, 0, 0},       {63, 0, 0, 0}};
    for (const C& c : colors) EXPECT_EQ(*PrefColors[c.slot], QColor(c.r, c.g, c.b)) << c.slot;
    for (QFont* f : PrefFonts) {
        EXPECT_EQ(f->family(), QStringLiteral("Helvetica"));
        EXPECT_EQ(f->pointSize(), 10);
        EXPECT_EQ(f->weight(), QFont::Normal);
        EXPECT_FALSE(f->italic());
    }
    // the look: colours 0, 4, 5, 6, 3, 7, 8, 9
    ASSERT_EQ(lookCalls, 1);
    EXPECT_EQ(lookColors[0], QColor(200, 200, 200));
    // Index 4 of the look is preference slot 3, and index 6 is slot 8, by the order above.
    EXPECT_EQ(lookColors[4], QColor(180, 190, 200));
    EXPECT_EQ(lookColors[6], QColor(128, 0, 0));
}

// An empty stored background rendering folder keeps the temporary folder, at start-up and
// when a folder without room is applied; a stored folder of one byte is taken.
TEST_F(ShellPrefsTest, AnEmptyStoredRenderingFolderKeepsTheTemporaryOne)
{
    const std::string temp = home() + "/.vmedit.temp";
    // Starts with a folder other than the temporary one, so the empty text that follows has
    // something to replace.
    setText("BackgroundRenderingDir", "/");
    InitDefaultPrefs();
    EXPECT_EQ(XoBRDir, QStringLiteral("/"));
    setText("BackgroundRenderingDir", "");
    InitDefaultPrefs();
    EXPECT_EQ(XoBRDir.toStdString(), temp);
    XoPrefsModel p = page();
    // 383 characters are one too many, so apply() turns to the stored key. That is empty here and
    // gives the temporary folder; with "/" stored the same step gives "/".
    XoBRDir = QString(383, QLatin1Char('f'));
    p.apply();
    EXPECT_EQ(XoBRDir.toStdString(), temp);
    setText("BackgroundRenderingDir", "/");
    XoBRDir = QString(383, QLatin1Char('f'));
    p.apply();
    EXPECT_EQ(XoBRDir, QStringLiteral("/"));
}

TEST_F(ShellPrefsTest, StoredValuesOverrideAndMisfitsAreIgnored)
{
    setInt("UndoSteps", 120);
    // A negative mode is taken as stored, with no limit applied.
    setInt("ClipIconMode", -1);
    setText("Update", "1"); // another type: ignored
    const double still = 2.5;
    InifSet(MAINcfg, "Preferences", "StillFrameLength", INIF_DOUBLE, &still, 8);
    setText("BackgroundRenderingDir", "/media/render");
    // The code is matched without regard to case: "de" finds "DE" at index 1.
    setText("Language", "de");
    setInt("PreviewMemory", 1000000);
    setText("PdfViewer", "evince");
    InitDefaultPrefs();
    EXPECT_EQ(XoPdfViewer, QStringLiteral("evince"));
    EXPECT_EQ(XoUndoLevels, 120);
    EXPECT_EQ(XoClipIconMode, -1);
    EXPECT_EQ(XoOnlineUpdate, 2);
    EXPECT_EQ(VaVavure::StillLength, 2.5);
    EXPECT_EQ(XoBRDir, QStringLiteral("/media/render"));
    EXPECT_EQ(XoLanguage, 1);
    EXPECT_EQ(XoRAMFramePool::memoryLimit, 1000000);

    setText("BackgroundRenderingDir", std::string(383, 'd')); // no room in the 383-byte buffer
    // The whole code must match; "deu" is not taken for "DE", and the language falls back to index
    // 0.
    setText("Language", "deu");
    InitDefaultPrefs();
    EXPECT_EQ(XoBRDir.toStdString(), home() + "/.vmedit.temp");
    EXPECT_EQ(XoLanguage, 0);
    // 382 characters and the closing zero fill the 383 bytes exactly, so this is the longest
    // folder that is read.
    setText("BackgroundRenderingDir", std::string(382, 'd'));
    setText("Language", "xx"); // no such translation
    InitDefaultPrefs();
    EXPECT_EQ(XoBRDir.size(), 382);
    EXPECT_EQ(XoLanguage, 0);

    // Two slots with the same code: the first one counts.
    XoLangs[3] = "DE";
    // Slot 3 held the null that ended the list, so a new one must follow it or the search would
    // run on.
    XoLangs[4] = nullptr;
    setText("Language", "de");
    InitDefaultPrefs();
    EXPECT_EQ(XoLanguage, 1);
    XoLangs[3] = nullptr;
}

// Every stored int key is read straight into its variable.
TEST_F(ShellPrefsTest, EveryStoredIntKeyIsRead)
{
    // Each stored number differs from the variable's built-in value (2 becomes 1, 50 becomes 80),
    // so a key that is not read cannot pass by chance.
    const struct {
        const char* key;
        int* variable;
        int stored;
    } keys[] = {{"Update", &XoOnlineUpdate, 1},
                {"AudioPosPreviewFrames", &XoAudioPosPreviewFrames, 3},
                {"AudioPlaybackFrames", &XoAudioPlaybackFrames, 7},
                {"UndoSteps", &XoUndoLevels, 80},
                {"MaxWaveFormLength", &XoMaxWaveFormLength, 600},
                {"TimelineTabsPosition", &VmTimelineTabsPosition, 1},
                {"ClipIconMode", &XoClipIconMode, 1},
                {"ControlAdjustsSelectedKey", &XoSliderAdjustsSelectedKey, 1}};
    for (const auto& k : keys) setInt(k.key, k.stored);
    InitDefaultPrefs();
    for (const auto& k : keys) EXPECT_EQ(*k.variable, k.stored) << k.key;
}

TEST_F(ShellPrefsTest, StoredBlocksSetColoursAndFonts)
{
    // Four bytes per colour. The three parts of a slot differ, so swapped channels would show:
    // slot 1 holds 1, 2, 3 and must become QColor(3, 2, 1).
    uint8_t c[XO_COLORS_BLOCK];
    for (int n = 0; n < XO_PREF_COLORS; ++n) {
        c[4 * n] = uint8_t(n);         // blue
        c[4 * n + 1] = uint8_t(n + 1); // green
        c[4 * n + 2] = uint8_t(n + 2); // red
        c[4 * n + 3] = 0xFF;           // ignored
    }
    InifSet(MAINcfg, "Preferences", "Colors", INIF_BLOCK, c, sizeof c);
    uint8_t f[XO_FONTS_BLOCK] = {};
    // Writes one entry: the family with its zero from byte 0, the size in bytes 64 to 67, the
    // weight in byte 68 and the italic flag in byte 69. memcpy() is used because e may not be
    // aligned for an int32_t.
    auto entry = [&](int n, const char* family, int32_t size, int8_t weight, uint8_t italic) {
        uint8_t* e = f + XO_FONT_ENTRY * n;
        std::strcpy(reinterpret_cast<char*>(e), family);
        std::memcpy(e + 64, &size, 4);
        e[68] = uint8_t(weight);
        e[69] = italic;
    };
    entry(3, "Courier", 12, 75, 1);
    entry(4, "Times", 9, 50, 0);
    entry(5, "", 30, 75, 1); // no font in it
    entry(6, "Times", 11, -5, 0); // the weight byte is signed: below the lightest
    entry(7, "Times", 1, 50, 0);  // the smallest size is taken as stored
    InifSet(MAINcfg, "Preferences", "Fonts", INIF_BLOCK, f, sizeof f);
    InitDefaultPrefs();
    for (int n = 0; n < XO_PREF_COLORS; ++n) EXPECT_EQ(*PrefColors[n], QColor(n + 2, n + 1, n)) << n;
    EXPECT_EQ(PrefFonts[3]->family(), QStringLiteral("Courier"));
    EXPECT_EQ(PrefFonts[3]->pointSize(), 12);
    EXPECT_EQ(PrefFonts[3]->weight(), QFont::Bold);
    EXPECT_TRUE(PrefFonts[3]->italic());
    EXPECT_EQ(PrefFonts[4]->weight(), QFont::Normal);
    // An entry without a family is skipped as a whole, so its size 30 and its weight are not taken
    // either.
    EXPECT_EQ(PrefFonts[5]->family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(PrefFonts[5]->pointSize(), 10);
    EXPECT_EQ(PrefFonts[6]->weight(), QFont::Thin);
    EXPECT_EQ(PrefFonts[7]->family(), QStringLiteral("Times"));
    EXPECT_EQ(PrefFonts[7]->pointSize(), 1);

    // a longer block is not read at all; a shorter one fills the first bytes of the image
    uint8_t big[XO_COLORS_BLOCK + 4] = {};
    // All its bytes are zero, so reading any part of it would turn slot 1 black.
    InifSet(MAINcfg, "Preferences", "Colors", INIF_BLOCK, big, sizeof big);
    InitDefaultPrefs();
    EXPECT_EQ(*PrefColors[1], QColor(3, 2, 1)); // the image from the last read
    // Four bytes cover slot 0 alone: blue 10, green 20 and red 30 give QColor(30, 20, 10). Slot 1
    // still comes from the first block.
    const uint8_t shortBlock[4] = {10, 20, 30, 0};
    InifSet(MAINcfg, "Preferences", "Colors", INIF_BLOCK, shortBlock, sizeof shortBlock);
    InitDefaultPrefs();
    EXPECT_EQ(*PrefColors[0], QColor(30, 20, 10));
    EXPECT_EQ(*PrefColors[1], QColor(3, 2, 1));

    // Written again, every fourth byte is zero whatever the image held there.
    XoPrefsModel p = page();
    XoPrefsItem& color = item(p, "Background Color");
    // An edit counts only together with the modified flag, and one changed colour makes apply()
    // write the whole block.
    color.editedColor = QColor(10, 20, 30);
    color.modified = 1;
    p.apply();
    uint8_t back[XO_COLORS_BLOCK] = {};
    ASSERT_EQ(InifGet(MAINcfg, "Preferences", "Colors", INIF_BLOCK, back, sizeof back), XO_COLORS_BLOCK);
    for (int n = 0; n < XO_PREF_COLORS; ++n) EXPECT_EQ(back[4 * n + 3], 0) << n;
    // Byte 6 is the red of slot 1, which was not edited: 1 + 2 = 3. The other colours are written
    // along with the changed one.
    EXPECT_EQ(back[4 * 1 + 2], 3);
    // The changed colour's entry holds blue, green, red.
    const int slot = int(std::find(PrefColors, PrefColors + XO_PREF_COLORS, color.color) - PrefColors);
    // The search gives XO_PREF_COLORS when the item's pointer is in no slot, and the indexes below
    // would then lie past the buffer.
    ASSERT_LT(slot, XO_PREF_COLORS);
    EXPECT_EQ(back[4 * slot], 30);
    EXPECT_EQ(back[4 * slot + 1], 20);
    EXPECT_EQ(back[4 * slot + 2], 10);
}

// Stored weights run from 0 to 99 and Qt's from 100 to 1000. Both directions must agree on the
// anchor values.
TEST_F(ShellPrefsTest, WeightsConvertBothWays)
{
    const int table[][2] = {{0, 100}, {25, 300}, {50, 400}, {63, 600}, {75, 700}, {87, 900}};
    for (auto& row : table) {
        EXPECT_EQ(XoFontWeightToQt(row[0]), row[1]) << row[0];
        EXPECT_EQ(XoFontWeightFromQt(row[1]), row[0]) << row[1];
    }
    EXPECT_EQ(XoFontWeightToQt(-5), 100);
    // The two scales have different steps, so a round trip may be off by one through rounding.
    for (int w = 0; w <= 99; ++w) EXPECT_NEAR(XoFontWeightFromQt(XoFontWeightToQt(w)), w, 1) << w;
}

// A Qt weight between two anchors of the table becomes the nearest stored weight on the line
// between them (a half rounds up); below the first anchor the lightest, above the last the
// heaviest.
TEST_F(ShellPrefsTest, QtWeightsBetweenAnchorsTakeTheNearestStoredWeight)
{
    const int anchors[][2] = {{0, 100},  {12, 200}, {25, 300}, {50, 400}, {57, 500},
                              {63, 600}, {75, 700}, {81, 800}, {87, 900}, {99, 1000}};
    // Walks every Qt weight between two neighbouring anchors, both ends included, so each inner
    // anchor is checked from both sides.
    for (size_t i = 1; i < std::size(anchors); ++i) {
        const int a0 = anchors[i - 1][0], a1 = anchors[i][0], q0 = anchors[i - 1][1], q1 = anchors[i][1];
        for (int q = q0; q <= q1; ++q) {
            // For 450, between 400 (50) and 500 (57), this is 50 + 50 * 7 / 100 = 53.5, and
            // rounding a half up gives 54.
            const double exact = a0 + double(q - q0) * (a1 - a0) / (q1 - q0);
            EXPECT_EQ(XoFontWeightFromQt(q), int(std::floor(exact + 0.5))) << q;
        }
    }
    // 250 lies half-way between 18 and 19; 480 at 55.6.
    EXPECT_EQ(XoFontWeightFromQt(250), 19);
    EXPECT_EQ(XoFontWeightFromQt(480), 56);
    EXPECT_EQ(XoFontWeightFromQt(99), 0);
    EXPECT_EQ(XoFontWeightFromQt(1), 0);
    EXPECT_EQ(XoFontWeightFromQt(1001), 99);
}

TEST_F(ShellPrefsTest, ApplyWritesScalarsAlwaysAndBlocksOnlyWhenChanged)
{
    InitDefaultPrefs();
    // Stored after InitDefaultPrefs(), so it is not read. If apply() wrote the colours without a
    // change, the size would no longer be 4.
    const uint8_t sentinel[4] = {1, 2, 3, 4};
    InifSet(MAINcfg, "Preferences", "Colors", INIF_BLOCK, sentinel, 4);
    // Differs from the limit in force, so the check for 777 below shows that apply() leaves this
    // key alone.
    setInt("PreviewMemory", 777);
    XoPrefsModel p = page();
    std::vector<int> modifiedCalls;
    p.onModified = [&](int m) { modifiedCalls.push_back(m); };
    // The windows with a look of their own hear of every apply, after the values are in place.
    std::vector<QColor> windowsSaw;
    // Copies the colour at the moment of the call, which shows whether the new values were already
    // in place.
    XoPrefsLook.windowsLookUpdate = [&] { windowsSaw.push_back(*PrefColors[3]); };
    p.apply();
    EXPECT_EQ(getInt("UndoSteps"), 50);
    EXPECT_EQ(getInt("Update"), 2);
    EXPECT_EQ(getInt("ControlAdjustsSelectedKey"), 0);
    char text[400] = {0};
    // The returned size is 3, as it counts the zero after "EN".
    EXPECT_EQ(InifGet(MAINcfg, "Preferences", "Language", INIF_TEXT, text, sizeof text), 3);
    EXPECT_STREQ(text, "EN");
    EXPECT_GT(InifGet(MAINcfg, "Preferences", "BackgroundRenderingDir", INIF_TEXT, text, sizeof text), 0);
    EXPECT_EQ(blockSize("Colors"), 4); // left as it was
    EXPECT_EQ(blockSize("Fonts"), -1);
    EXPECT_EQ(getInt("PreviewMemory"), 777);
    EXPECT_TRUE(prompts.seen.empty());
    // One call with 0: apply() reports that no change is pending even when there was none to begin
    // with.
    EXPECT_EQ(modifiedCalls, std::vector<int>{0});

    // a changed colour and a changed font write their blocks, read back by the Python decoder
    XoPrefsItem& color = item(p, "Background Color");
    color.editedColor = QColor(10, 20, 30);
    color.modified = 1;
    XoPrefsItem& font = item(p, "Font");
    font.editedFont = QFont(QStringLiteral("Courier"), 14, QFont::Bold, true);
    font.modified = 1;
    XoPrefsItem& undo = item(p, "Undo steps");
    undo.editedInt = 200;
    undo.modified = 1;
    p.apply();
    EXPECT_EQ(*PrefColors[3], QColor(10, 20, 30));
    EXPECT_EQ(XoUndoLevels, 200);
    EXPECT_EQ(getInt("UndoSteps"), 200);
    EXPECT_EQ(lookColors[4], QColor(10, 20, 30));
    EXPECT_EQ(lookFonts[0].family(), QStringLiteral("Courier"));
    // One entry for each apply(): the default colour first, then the edited one, so the hook ran
    // after PrefColors was set.
    EXPECT_EQ(windowsSaw, (std::vector<QColor>{QColor(180, 190, 200), QColor(10, 20, 30)}));
    const auto lines = decoded();
    EXPECT_TRUE(has(lines, "color 3 10 20 30"));
    EXPECT_TRUE(has(lines, "color 0 200 200 200"));
    // A slot nobody edited, in the block nevertheless, because the block holds all colours.
    EXPECT_TRUE(has(lines, "color 37 80 90 0"));
    // Weight 75 is the stored form of QFont::Bold, and the last 1 means italic.
    EXPECT_TRUE(has(lines, "font 0 Courier 14 75 1"));
    EXPECT_TRUE(has(lines, "font 31 Helvetica 10 50 0"));
    EXPECT_TRUE(prompts.seen.empty()); // nothing restart-critical
    // The sum is 0 only if apply() cleared all three flags.
    EXPECT_EQ(color.modified + font.modified + undo.modified, 0);
}

// The effects window takes the key-adjust choice and the new look only while it exists.
TEST_F(ShellPrefsTest, EffectsWindowHearsOnlyWhileItExists)
{
    InitDefaultPrefs();
    XoPrefsModel p = page();
    // The hook captures this by reference, so changing it later makes the window appear without a
    // new hook.
    bool exists = false;
    std::vector<bool> adjusts;
    int lookUpdates = 0;
    XoPrefsLook.effectsWindow = [&] { return exists; };
    XoPrefsLook.setSliderAdjustsSelectedKey = [&](bool on) { adjusts.push_back(on); };
    XoPrefsLook.lookUpdate = [&] { ++lookUpdates; };
    XoSliderAdjustsSelectedKey = 1;
    p.apply();
    EXPECT_TRUE(adjusts.empty());
    EXPECT_EQ(lookUpdates, 0);
    exists = true;
    p.apply();
    XoSliderAdjustsSelectedKey = 0;
    p.apply();
    XoSliderAdjustsSelectedKey = 7; // any other value counts as yes
    p.apply();
    EXPECT_EQ(adjusts, (std::vector<bool>{true, false, true}));
    // Three calls of apply() were made while the window existed; the first one, made before that,
    // does not count.
    EXPECT_EQ(lookUpdates, 3);
    // without a hook for the choice the look still reaches the window
    XoPrefsLook.setSliderAdjustsSelectedKey = nullptr;
    p.apply();
    EXPECT_EQ(lookUpdates, 4);
    XoSliderAdjustsSelectedKey = 0;
}

TEST_F(ShellPrefsTest, RestartNoticeOnlyForCriticalChanges)
{
    InitDefaultPrefs();
    XoPrefsModel p = page();
    XoPrefsItem& lang = item(p, "Language");
    // Entry 2 holds the value 2, so apply() sets XoLanguage to 2 and writes the code found there,
    // "FR".
    lang.currentEntry = 2;
    lang.modified = 1;
    p.apply();
    EXPECT_EQ(XoLanguage, 2);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.seen[0].caption, QStringLiteral("Velmira"));
    EXPECT_EQ(prompts.seen[0].text, QStringLiteral("Some critical settings have been changed.\n"
                                                   "Please restart the application so they will come into effect."));
    EXPECT_EQ(prompts.seen[0].buttons, QStringList{QStringLiteral("Co&ntinue")});
    char code[8] = {0};
    InifGet(MAINcfg, "Preferences", "Language", INIF_TEXT, code, sizeof code);
    EXPECT_STREQ(code, "FR");
    p.apply(); // OK after an apply that cleared every change
    EXPECT_EQ(prompts.seen.size(), 1u);
    // This item is not marked restartCritical, so its change is stored without another notice.
    XoPrefsItem& still = item(p, "Still length");
    still.editedDouble = 2.5;
    still.modified = 1;
    p.apply();
    EXPECT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(VaVavure::StillLength, 2.5);

    // the text item keeps its accepted text as an edit; apply stores it
    XoPrefsItem& brdir = item(p, "Background rendering directory");
    const QString before = XoBRDir;
    // Accepting a text marks the item as changed but leaves XoBRDir alone until apply(); the item
    // shows the edit in the meantime.
    ASSERT_TRUE(brdir.acceptText(QStringLiteral("/media/fast")));
    EXPECT_EQ(XoBRDir, before);
    EXPECT_EQ(brdir.valueText(), QStringLiteral("/media/fast"));
    p.apply();
    EXPECT_EQ(XoBRDir, QStringLiteral("/media/fast"));
    EXPECT_EQ(prompts.seen.size(), 2u);
}

TEST_F(ShellPrefsTest, ResetToDefaultsAsksThenWritesEverything)
{
    setInt("UndoSteps", 300);
    setInt("PreviewMemory", 4096);
    setText("Language", "DE");
    InitDefaultPrefs();
    ASSERT_EQ(XoUndoLevels, 300);
    ASSERT_EQ(XoRAMFramePool::memoryLimit, 4096);
    *PrefColors[10] = QColor(1, 1, 1);
    XoPrefsModel p = page();

    prompts.answer = 1; // "&Cancel"
    p.defaults();
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.seen[0].caption, QStringLiteral("Warning!"));
    EXPECT_EQ(prompts.seen[0].text,
              QStringLiteral("Are you sure you want to reset all preferences to their default values ?"));
    EXPECT_EQ(prompts.seen[0].buttons, (QStringList{QStringLiteral("Reset to &Defaults"), QStringLiteral("&Cancel")}));
    EXPECT_EQ(prompts.seen[0].defaultButton, 1);
    EXPECT_EQ(XoUndoLevels, 300);
    // After the cancel nothing was written either: the block is still missing from the tree.
    EXPECT_EQ(blockSize("Colors"), -1);

    prompts.answer = 0;
    // Beyond the variables, the reset refreshes the page's items and writes both blocks, though no
    // item was edited.
    p.defaults();
    EXPECT_EQ(XoUndoLevels, 50);
    EXPECT_EQ(XoLanguage, 0);
    EXPECT_EQ(*PrefColors[10], QColor(132, 132, 140));
    EXPECT_EQ(item(p, "Undo steps").editedInt, 50);
    EXPECT_EQ(item(p, "Language").currentEntry, 0);
    EXPECT_EQ(getInt("UndoSteps"), 50);
    EXPECT_EQ(blockSize("Colors"), XO_COLORS_BLOCK);
    EXPECT_EQ(blockSize("Fonts"), XO_FONTS_BLOCK);
    // The cancelled question, the confirmed one and the notice make three. The notice comes
    // because the language and the folder are restart-critical.
    ASSERT_EQ(prompts.seen.size(), 3u); // the question, then the restart notice
    EXPECT_EQ(prompts.seen[2].buttons, QStringList{QStringLiteral("Co&ntinue")});
    // the memory limit is no preference of the dialog
    EXPECT_EQ(XoRAMFramePool::memoryLimit, 4096);
    EXPECT_EQ(getInt("PreviewMemory"), 4096);
    const auto lines = decoded();
    EXPECT_TRUE(has(lines, "color 10 132 132 140"));
    EXPECT_TRUE(has(lines, "font 12 Helvetica 10 50 0"));
}

TEST_F(ShellPrefsTest, TextsWithoutRoomAreRefused)
{
    InitDefaultPrefs();
    XoPrefsModel p = page();
    // a folder longer than the stored 382 bytes: the key and the folder in force stay
    setText("BackgroundRenderingDir", "/media/ok");
    XoBRDir = QStringLiteral("/media/ok");
    XoBRDir = QString(383, QLatin1Char('f'));
    // The text is refused, so the stored folder goes back into the variable and into the item's
    // own text.
    p.apply();
    char text[400] = {0};
    InifGet(MAINcfg, "Preferences", "BackgroundRenderingDir", INIF_TEXT, text, sizeof text);
    EXPECT_STREQ(text, "/media/ok");
    EXPECT_EQ(XoBRDir, QStringLiteral("/media/ok"));
    EXPECT_EQ(item(p, "Background rendering directory").texts[0], QStringLiteral("/media/ok"));
    // exactly 382 bytes fit
    const QString longest = QLatin1Char('/') + QString(381, QLatin1Char('g'));
    XoBRDir = longest;
    p.apply();
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(InifGet(MAINcfg, "Preferences", "BackgroundRenderingDir", INIF_TEXT, text, sizeof text), 383);
    EXPECT_EQ(QString::fromLatin1(text), longest);
    EXPECT_EQ(XoBRDir, longest);

    // a family longer than 63 bytes is not applied
    XoPrefsItem& font = item(p, "Font");
    // The family field has 64 bytes, zero included, so 64 letters are one too many. The slot keeps
    // its font, and no Fonts block is written.
    font.editedFont = QFont(QString(64, QLatin1Char('F')), 12);
    font.modified = 1;
    p.apply();
    EXPECT_EQ(PrefFonts[0]->family(), QStringLiteral("Helvetica"));
    EXPECT_EQ(blockSize("Fonts"), -1);

    // a character buffer takes only what fits with its zero
    char buf[8] = "old";
    auto it = XoPrefsItem::textItem(QStringLiteral("Buffer"), buf, int(sizeof buf));
    // Eight characters need nine bytes with the zero, and the buffer has eight; seven fit exactly.
    // An accepted text still reaches the buffer only through apply().
    EXPECT_FALSE(it->acceptText(QStringLiteral("12345678")));
    EXPECT_STREQ(buf, "old");
    EXPECT_TRUE(it->acceptText(QStringLiteral("1234567")));
    EXPECT_STREQ(buf, "old");
    EXPECT_EQ(it->modified, 1);
    XoPrefsModel withBuffer;
    // The list takes over the item and leaves `it` empty, so the item is reached through the list
    // from here on.
    withBuffer.items.push_back(std::move(it));
    withBuffer.apply();
    EXPECT_STREQ(buf, "1234567");
    // a shorter text ends with its own zero
    EXPECT_TRUE(withBuffer.items[0]->acceptText(QStringLiteral("ab")));
    withBuffer.apply();
    EXPECT_STREQ(buf, "ab");
}

TEST_F(ShellPrefsTest, ItemsTable)
{
    InitDefaultPrefs();
    // More entries than the 32 a choice item keeps, so the cut can be seen.
    QString texts[40];
    unsigned values[40];
    for (int i = 0; i < 40; ++i) {
        texts[i] = QString::number(i);
        // The values repeat as 0, 1, 2, 3, so 2 stands at 2, 6 and so on up to 38. Only the first
        // 32 entries are kept, and the last match among them is 30.
        values[i] = unsigned(i % 4);
    }
    unsigned var = 2;
    auto many = XoPrefsItem::choiceItem(QStringLiteral("c"), 40, texts, values, &var);
    EXPECT_EQ(many->count, 32);
    EXPECT_EQ(many->currentEntry, 30); // the last of 2, 6, ..., 30
    var = 9;
    EXPECT_EQ(XoPrefsItem::choiceItem(QStringLiteral("c"), 4, texts, values, &var)->currentEntry, 0);
    // no entry holds the variable's value, 0 included: the first entry
    const unsigned nonZero[3] = {1, 2, 3};
    var = 0;
    EXPECT_EQ(XoPrefsItem::choiceItem(QStringLiteral("c"), 3, texts, nonZero, &var)->currentEntry, 0);
    // a choice shows its current entry's text, a choice of one entry too (English alone installed)
    EXPECT_EQ(many->valueText(), QStringLiteral("30"));
    const QString english[1] = {QStringLiteral("EN")};
    const unsigned first[1] = {0};
    // The variable is 0 at this point and matches the only entry.
    EXPECT_EQ(XoPrefsItem::choiceItem(QStringLiteral("Language"), 1, english, first, &var)->valueText(),
              QStringLiteral("EN"));

    double d = 0;
    auto autoItem = XoPrefsItem::doubleItem(QStringLiteral("d"), &d, QStringLiteral(" s"), true, 0, 3600);
    auto plain = XoPrefsItem::doubleItem(QStringLiteral("d"), &d, QStringLiteral(" s"), false, 0, 3600);
    int n = 1000;
    // The variable is divided by 10 for display, so 1000 is shown as "100 kB".
    auto intItem = XoPrefsItem::intItem(QStringLiteral("i"), &n, 10, QStringLiteral(" kB"), 0, 100000);
    struct Case {
        XoPrefsItem* item;
        double value;
        const char* want;
    } cases[] = {
        {autoItem.get(), 0, "Auto"}, {autoItem.get(), 0.001, "0.001 s"}, {plain.get(), 0, "0 s"},
        {plain.get(), 2.5, "2.5 s"}, {plain.get(), 120, "1.2e+02 s"},
    };
    for (const Case& c : cases) {
        c.item->editedDouble = c.value;
        EXPECT_EQ(c.item->valueText().toStdString(), c.want);
    }
    EXPECT_EQ(intItem->valueText(), QStringLiteral("100 kB"));
    EXPECT_EQ(XoPrefsItem::fontItem(QStringLiteral("f"), PrefFonts[2])->valueText(), QStringLiteral("Helvetica 10"));
}

} // namespace
