// Conversion of selected media clips: the speed rule, names and folders, the graph each clip is
// played through (effects and an output format of the test that records what the export hands
// it), the overwrite question, over-long names and the leaf lock during exports.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QTextEdit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binconvertanswers.h"
#include "binjudge.h"
#include "bintest.h"
#include "gridcell.h"
#include "dform.h"
#include "dvharness.h"
#include "ffjudge.h"
#include "iformat.h"
#include "testinputformat.h"
#include "oformat.h"
#include "plugmodule.h"
#include "twoutputpreset.h"
#include "umpproject.h"
#include "xobinconvert.h"
#include "xobinviews.h"
#include "xopic.h"
#include "xorip.h"

using namespace bintest;

namespace {

// ---- pure rules ----

TEST(ConvertRules, SpeedTextAsTyped)
{
    // Both limits belong to the range: 0.00001 and 10000 are kept, while 0.000009 and 10001 fall
    // back to 1. The same fallback takes zero, negative numbers, nan, inf, empty text and anything
    // that is no number. Blanks round a number and a leading plus sign are accepted.
    const struct {
        const char* typed;
        double speed;
    } rows[] = {
        {"0.00001", 0.00001}, {"10000", 10000}, {"0.000009", 1}, {"10001", 1}, {"0", 1},   {"abc", 1},
        {"", 1},              {" 0.5 ", 0.5},   {"2.5", 2.5},    {"-2", 1},    {"nan", 1}, {"inf", 1},
        {"+2", 2},
    };
    // The comparison is exact on purpose: accepted text has to give the same double as the literal
    // in the table, not one close to it.
    for (const auto& r : rows) EXPECT_EQ(XoConvertSpeed(QString::fromLatin1(r.typed)), r.speed) << r.typed;
    EXPECT_EQ(XoConvertSpeedText(1.0), "1");
    EXPECT_EQ(XoConvertSpeedText(0.25), "0.25");
    // Small speeds come out in exponent form, so the text of a speed need not look like what was
    // typed for it.
    EXPECT_EQ(XoConvertSpeedText(0.00001), "1e-05");
}

TEST(ConvertRules, NamesAndFolders)
{
    // The worked example: /video/a.dv, default templates, an avi format.
    const XoConvertNames n = XoConvertSourceNames("a.dv", "/video/a.dv", "avi");
    // An empty template stands for the default "%fpath/%fname.%fext.converted". With /video, a and
    // dv put in, that gives /video/a.dv.converted, still without the new extension.
    const QString file = XoConvertCompose(XoConvertFileTemplate(QString()), n);
    EXPECT_EQ(file, "/video/a.dv.converted");
    // The extension of the output format is added in this separate step, which works on the
    // encoded bytes of the name.
    EXPECT_EQ(XoConvertExportName(file.toLocal8Bit(), "avi"), "/video/a.dv.converted.avi");
    // A template of nothing but blanks counts as empty too. The default
    // "%clipname.converted.%newext" holds the new extension itself, so the clip name needs no
    // later step to get it.
    EXPECT_EQ(XoConvertCompose(XoConvertClipTemplate("  \t "), n), "a.dv.converted.avi");
    // A name that ends with the extension, in any case, gets no second one.
    EXPECT_EQ(XoConvertExportName("/v/x.AVI", "avi"), "/v/x.AVI");
    // A dot that already ends the name is used again, so the result is not "/v/x..avi".
    EXPECT_EQ(XoConvertExportName("/v/x.", "avi"), "/v/x.avi");
    EXPECT_EQ(XoConvertExportName(".avi", "avi"), ".avi"); // the whole name is "." and the extension
    // Without a dot the name is not taken for an extension, so it gets one like other names.
    EXPECT_EQ(XoConvertExportName("avi", "avi"), "avi.avi");
    EXPECT_EQ(XoConvertExportName("/v/clipavi", "avi"), "/v/clipavi.avi"); // no dot before it
    // Replacements run in order, each over the result of the one before.
    EXPECT_EQ(XoConvertCompose("%clipname|%fname|%fext", XoConvertSourceNames("n%fext", "/d/b.c.mov", "dv")),
              "nmov|b.c|mov");

    World w(false);
    XoCBItem* media = w.pane()->addItem("Media", ItemFolder, 0, nullptr);
    XoCBItem* holiday = w.pane()->addItem("Media/Holiday", ItemFolder, 0, nullptr);
    // A folder path ends in a slash so that a clip name can be appended directly, as clip() below
    // does. The root adds nothing to a path and gives the empty string.
    EXPECT_EQ(XoConvertFolderPath(holiday), "Media/Holiday/");
    EXPECT_EQ(XoConvertFolderPath(media), "Media/");
    EXPECT_EQ(XoConvertFolderPath(w.pane()->root), "");
}

// ---- effects and an output format of the test ----

struct Trimmed {
    // What fakeTrim answers. A result of 0 plays a source that cannot be trimmed. With the
    // defaults the used part runs from 1 to 3, so the source is 2 seconds long.
    int result = 1;
    double in = 1, out = 3;
};
Trimmed g_trim;
// Counts of the calls to the two init functions, which show how many nodes of each effect the
// conversion has set up.
int g_initByMedia = 0, g_initFunction = 0;

int fakeInitByMedia(t_XoHostInfo*, t_TwMedia*)
{
    ++g_initByMedia;
    return 1;
}
// Reports the part of the source set in g_trim, within a whole that runs from 0 to 10. The
// conversion has to take the length from in and out, since start and end would give 10 instead of
// 2.
int fakeTrim(t_XoHostInfo*, int mode, double* start, double* in, double* out, double* end)
{
    if (mode != 0) return 0;
    *start = 0;
    *in = g_trim.in;
    *out = g_trim.out;
    *end = 10;
    // The four times are filled in even when the result is 0, so a conversion that ignored the
    // result would use 2 seconds for a still and fail the row that expects 4.
    return g_trim.result;
}
int fakeInitFunction(t_XoHostInfo* hi)
{
    // Field 2 is the Length of the slow motion. The 99 written next must be gone by the time of
    // the export, which holds only if the conversion sets its own value after this function has
    // run.
    ++g_initFunction;
    hi->functions->myParamFloatSet(hi, 2, 0, 0.0, 99.0); // overwritten by the conversion
    return 1;
}

// Both effects render a grey picture.
int fakeRender(t_XoHostInfo* h)
{
    // Four bytes a pixel. The cast comes first, so the whole product is computed as size_t.
    std::memset(h->output, 0x80, size_t(h->width) * h->height * 4);
    return 1;
}

// What the export of one clip saw.
struct Seen {
    // A copy of the name, since the record is read after the export has returned. The numbers
    // below start at -1, which none of the tests expects, so a value that was never recorded
    // cannot pass for a valid 0.
    std::string file;
    double from = -1, to = -1;
    int nodes = 0;
    TwEffect* output = nullptr;
    double segment[2] = {-1, -1};
    double sourceSegment[2] = {-1, -1};
    // Both are field values of the effects: the resolution is read from the source node and the
    // method from the slow motion, so the method stays -1 when the graph has only a source.
    int resolution = -1, method = -1;
    double length = -1;
    bool inputIsSource = false;
    bool lockFree = false; // another thread could take the leaf lock during the export
};
std::vector<Seen> g_seen;
// The order of stops, exports and restarts. The saver and the icon hooks of SetUp write to the
// same list, so one comparison shows whether the exports lie between stop and restart.
std::vector<std::string> g_events;
// Run by the saver in the middle of an export, for tests that change the bin at that moment. Empty
// means nothing happens.
std::function<void()> g_duringExport;
// Set by FakeEffects, so that the saver can tell the source node from the slow motion by its
// effect.
TwEffect* g_source = nullptr;

// Stands in for the export of the output format. It takes one picture, records the output media
// and the graph found in RIP->project, runs the hook of the test and leaves an empty file under
// the output name. Returning 1 reports success.
int probeSaver(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn pictures, XoSoundReturnerFn, void* state)
{
    XoPicDelete(pictures(hi, state, 0.0)); // an export that takes nothing fails
    g_events.push_back("export");
    Seen s;
    s.file = m->fname;
    // The range to export is read from the settings of the output media, not from the graph, so
    // the tests can compare it with the time segment of the output node.
    TwMediaGetSet(m, 0, 0, "start", nullptr, &s.from, nullptr);
    TwMediaGetSet(m, 0, 0, "end", nullptr, &s.to, nullptr);
    UMP_Project* g = RIP->project;
    for (UMP_Node* n = g->nodes; n; n = n->next) ++s.nodes;
    UMP_Node* out = g->videoNode;
    s.output = out->effect;
    s.segment[0] = out->timeSegment[0];
    s.segment[1] = out->timeSegment[1];
    // With a single node the output is the source itself. With two, the source hangs on parameter
    // 0 of the slow motion, its Input field.
    UMP_Node* source = out->effect == g_source ? out : out->paramInputNode(0);
    s.inputIsSource = source && source->effect == g_source;
    if (source) {
        s.sourceSegment[0] = source->timeSegment[0];
        s.sourceSegment[1] = source->timeSegment[1];
        // Parameters are addressed by position in the data form. FakeEffects adds Media, Type,
        // Alignment, Reverse, VideoInterpolation and VideoResolution, so the resolution is number
        // 5.
        s.resolution = source->paramIntGet(5, nullptr);
    }
    // In the form of the slow motion Length is field 2 and Method field 3. With a single node
    // neither exists, and the record keeps its -1.
    if (out != source) {
        s.length = out->paramFloatGet(2, 0.0, nullptr);
        s.method = out->paramIntGet(3, nullptr);
    }
    XoCBTree* tree = XoClipBoardWindowOne->projectTab->tree;
    // The try has to come from a second thread, since a recursive mutex would let its own holder
    // in again. tryLock does not wait, so a held lock gives false instead of blocking the join.
    // The join also ends the use of s by reference before s is copied.
    std::thread([&] {
        s.lockFree = tree->iconMutex.tryLock();
        if (s.lockFree) tree->iconMutex.unlock();
    }).join();
    g_seen.push_back(s);
    if (g_duringExport) g_duringExport();
    // The file is left empty, but it must exist: it is what the import afterwards finds, and what
    // makes a second run meet the overwrite question.
    FILE* f = std::fopen(m->fname, "wb");
    if (f) std::fclose(f);
    return 1;
}

// Registers the two effects a conversion needs and gives them the fakes above. The forms are
// members here and the effects only point to them, so this object must outlive each use of the
// effects. Tests may delete an effect if they put a new one into the same pointer, because the
// destructor deletes what it finds there.
struct FakeEffects {
    DForm sourceForm, motionForm;
    TwEffect* source = addEffect("Video/Source of the test", "Vm5 VideoAudioSource [kor]");
    TwEffect* motion = addEffect("Video/Slow motion of the test", "SloMo [kor]");
    FakeEffects()
    {
        // The order of these calls fixes the field numbers that the saver, fakeInitFunction and
        // the conversion use. A field put in between would shift the ones behind it.
        sourceForm.fieldAdd(DF_MEDIA, "Media", 1);
        for (const char* name : {"Type", "Alignment"}) sourceForm.fieldAdd(DF_SELECTOR, name, 1);
        sourceForm.fieldAdd(DF_BOOL, "Reverse", 1);
        for (const char* name : {"VideoInterpolation", "VideoResolution"}) sourceForm.fieldAdd(DF_SELECTOR, name, 1);
        motionForm.fieldAdd(DF_INPUT, "Input", 1);
        motionForm.fieldAdd(DF_DOUBLE, "Offset", 1);
        motionForm.fieldAdd(DF_DOUBLE, "Length", 1);
        motionForm.paramSetDimensions(2, 0, 120, XodfMinLimit);
        motionForm.fieldAdd(DF_SELECTOR, "Method", 1);
        for (TwEffect* e : {source, motion}) {
            e->RenderVideoFunction = nullptr;
            // The cast to void* drops the function's type, so the compiler does not check the
            // signature of a fake against the one its caller uses. The same holds for InitByMedia
            // and Trim below.
            e->RenderVideoFunctionRT = reinterpret_cast<void*>(&fakeRender);
        }
        source->df = &sourceForm;
        source->InitByMedia = reinterpret_cast<void*>(&fakeInitByMedia);
        source->Trim = reinterpret_cast<void*>(&fakeTrim);
        motion->df = &motionForm;
        motion->InitFunction = &fakeInitFunction;
        g_source = source;
    }
    ~FakeEffects()
    {
        // The forms belong to this object, so the effects let go of them before they are deleted.
        source->df = motion->df = nullptr;
        delete source;
        delete motion;
    }
};

// Gives each test a bin with a "Media" folder, the two effects, a preset for the recording format
// and scripted answers to questions. A test adds clips with clip(), runs convertSelected() with a
// DialogAnswer or its own dialog runner, and then reads g_seen, g_events and the bin.
struct Convert : ::testing::Test {
    static void SetUpTestSuite()
    {
        dvtest::host();
        XoRIP::declaration();
    }
    QTemporaryDir dir;
    TwPlugOFormat* format = nullptr;
    TwOutputPreset preset;
    // Made with the fixture, so the effects are there before SetUp builds the world. As a member
    // declared before the world, they are also destroyed after it.
    std::unique_ptr<FakeEffects> effects = std::make_unique<FakeEffects>();
    std::unique_ptr<World> world;
    XoCBItem* folder = nullptr;
    Questions questions;

    void SetUp() override
    {
        // These globals outlast a test, so the records and counts of the one before have to be
        // dropped here.
        g_seen.clear();
        g_events.clear();
        g_duringExport = nullptr;
        g_trim = Trimmed{};
        g_initByMedia = g_initFunction = 0;
        XoExportHost.batch = 0;
        // Made once and never deleted, so all tests of the process share one output format.
        static TwPlugOFormat* made = [] {
            auto* f = new TwPlugOFormat("Conversion probe", "Conversion probe", 1, nullptr);
            f->setFileExt("tst");
            f->VASaver = reinterpret_cast<void*>(&probeSaver);
            return f;
        }();
        format = made;
        // The converted files are read back into the bin by a format of the test.
        static vmtest::TestInputFormat reader("Conversion reader", "Conversion reader", "tst");
        (void)reader;
        // The preset names its format by the sign. snprintf keeps within the array and ends the
        // text with a null.
        std::snprintf(preset.Format, sizeof preset.Format, "%s", format->sign);
        preset.Name = "Probe preset";
        preset.Flags = 3;
        preset.Width = 8;
        preset.Height = 6;
        preset.Timebase = 25;
        preset.Rate = 100;
        preset.Channels = 2;
        // The list is global and links to this member of the fixture, so TearDown has to take the
        // preset off again before the fixture is destroyed.
        preset.addToList();
        world = std::make_unique<World>(false);
        folder = world->pane()->addItem("Media", ItemFolder, 0, nullptr);
        XoConvertHost.stopIcons = [](XoCBTree*) { g_events.push_back("stop"); };
        XoConvertHost.restartIcons = [](XoCBTree*) { g_events.push_back("restart"); };
        // The conversion's stop and restart of icon building are the hooks' above: no icon thread
        // runs beside it (one started for the clips added would hold the leaf lock at times, as
        // long as a slow machine takes), so a leaf lock the saver finds taken is the conversion's.
        XoIconThreadHooks icons;
        icons.start = [](XoCBTree*, bool) -> XoIconsBuildingThread* { return nullptr; };
        XoSetIconThreadHooks(icons);
    }
    void TearDown() override
    {
        XoSetIconThreadHooks({});
        XoConvertHost = XoConvertHooks{};
        // The world goes while its preset is still on the list and its effects still exist.
        world.reset();
        preset.removeFromList();
        XoExportHost = XoExportShell{};
    }
    // Adds a media clip whose name in the bin is also its file name in the temporary directory,
    // and marks it as selected, since the conversion works on selected clips. Without a folder it
    // goes into "Media". New clips come first in their folder, so the one added last is converted
    // first.
    XoCBLeaf* clip(const QString& name, XoCBItem* in = nullptr)
    {
        const QByteArray file = QFile::encodeName(dir.path() + "/" + name);
        XoCBLeaf* l = world->pane()->addLeaf(XoConvertFolderPath(in ? in : folder) + name, ItemMedia, 0,
                                              media(file.constData()));
        l->setName(name);
        l->flags |= CBF_Selected;
        return l;
    }
    QString out(const QString& name) const { return dir.path() + "/" + name; }
    // The folder that receives the imports when "same folder" is off. Null until a run has
    // imported something there, which tests use to show that nothing was imported.
    XoCBItem* converted() const { return world->pane()->searchForName(world->pane()->root, "Converted"); }
};

// convertSelected(true) only asks whether a conversion is possible, and convertSelected(false)
// runs it. The menu entry has to agree with the question in each state.
TEST_F(Convert, QueryNeedsBothEffectsAndASelectedMediaClip)
{
    XoClipBoard* pane = world->pane();
    XoCBLeaf* l = clip("a.dv");
    l->flags &= ~CBF_Selected;
    auto* fx = new XoCBLeaf(folder, ItemEffect, 0, nullptr);
    fx->flags |= CBF_Selected;
    EXPECT_FALSE(pane->convertSelected(true)); // only an effect is selected
    l->flags |= CBF_Selected;
    EXPECT_TRUE(pane->convertSelected(true));
    // Returns -1 when the menu has no such entry, so a missing entry is not mistaken for a
    // disabled one.
    auto entry = [&] {
        for (const XoBinMenuEntry& e : pane->popupEntries(nullptr, l, 1, 1))
            if (e.id == XoBinMenuEntry::Conversion) return e.enabled ? 1 : 0;
        return -1;
    };
    EXPECT_EQ(entry(), 1);
    // Without the slow-motion effect: disabled, and a run shows no dialog.
    delete effects->motion;
    // The pointer gets a new effect at once, because the destructor of FakeEffects will delete
    // whatever it holds.
    effects->motion = addEffect("Video/Other", "Other [test]");
    EXPECT_FALSE(pane->convertSelected(true));
    EXPECT_EQ(entry(), 0);
    DialogAnswer answer;
    EXPECT_FALSE(pane->convertSelected(false));
    EXPECT_EQ(answer.runs, 0);
    EXPECT_TRUE(g_events.empty());
    // The slow motion back and the source effect gone: disabled too.
    delete effects->motion;
    // The new effect gets none of the fixture's form or functions, and the answer is yes all the
    // same: the question looks for the effect, not for what is needed to run it.
    effects->motion = addEffect("Video/Slow motion of the test", "SloMo [kor]");
    EXPECT_TRUE(pane->convertSelected(true));
    delete effects->source;
    effects->source = addEffect("Video/Other source", "Other source [test]");
    EXPECT_FALSE(pane->convertSelected(true));
    EXPECT_EQ(entry(), 0);
}

TEST_F(Convert, OneGraphPerClipAtEachSpeed)
{
    // The length of the output is the source length divided by the speed: 2 / 0.5 = 4, 2 / 2 = 1,
    // and 2 / 0.00001 = 200000. At speed 1 the source is exported alone, without the slow motion.
    const struct {
        const char* speed;
        Trimmed trim;
        int nodes;
        double sourceLength, length;
    } rows[] = {
        {"1", {1, 1, 3}, 1, 2, 2},
        {"0.5", {1, 1, 3}, 2, 2, 4},
        {"2", {1, 1, 3}, 2, 2, 1},
        {"2", {0, 1, 3}, 2, 4, 2}, // untrimmable (a still): 4 seconds
        {"0.00001", {1, 1, 3}, 2, 2, 200000},
    };
    XoClipBoard* pane = world->pane();
    clip("a.dv"); // the one selected media clip
    // All rows use one pane and one output name, so from the second row on the file already exists
    // and has to be overwritten.
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.speed) + (r.trim.result ? "" : " still"));
        g_seen.clear();
        g_trim = r.trim;
        DialogAnswer answer;
        answer.speed = r.speed;
        answer.resize = 2;
        answer.motion = 0;
        answer.sameFolder = 0;
        ASSERT_TRUE(pane->convertSelected(false));
        // One export in each row also shows that the clip imported by an earlier row has not
        // joined the selection.
        ASSERT_EQ(g_seen.size(), 1u);
        const Seen& s = g_seen[0];
        EXPECT_EQ(s.nodes, r.nodes);
        EXPECT_EQ(s.output, r.nodes == 1 ? effects->source : effects->motion);
        EXPECT_TRUE(s.inputIsSource);
        EXPECT_EQ(s.sourceSegment[0], 0);
        EXPECT_EQ(s.sourceSegment[1], r.sourceLength);
        // The length is a quotient, and 0.00001 has no exact double, so this compares with a small
        // tolerance. The source lengths of 2 and 4 are compared exactly.
        EXPECT_DOUBLE_EQ(s.segment[1], r.length);
        EXPECT_EQ(s.resolution, 2);
        if (r.nodes == 2) {
            // The Length field takes the length of the source, not of the output: at speed 0.5 it
            // is 2 while the output lasts 4.
            EXPECT_EQ(s.length, r.sourceLength);
            EXPECT_EQ(s.method, 0);
        }
        EXPECT_EQ(s.from, 0);
        EXPECT_NEAR(s.to, r.length, 1e-9);
        EXPECT_EQ(s.file, out("a.dv.converted.tst").toStdString());
        EXPECT_TRUE(s.lockFree) << "the leaf lock was held during the export";
    }
    // Five rows set up five source nodes. The slow motion is missing from the row at speed 1,
    // which leaves four.
    EXPECT_EQ(g_initByMedia, 5);
    EXPECT_EQ(g_initFunction, 4);
    // Imported once into "Converted" under the clip-name template; the second and later runs
    // re-read the same item.
    ASSERT_NE(converted(), nullptr);
    EXPECT_EQ(leafNames(converted()), QStringList{"a.dv.converted.tst"});
    EXPECT_EQ(QString::fromLocal8Bit(converted()->firstLeaf->media->fname), out("a.dv.converted.tst"));
    // The speed of the last row stays in the pane for the next dialog.
    EXPECT_EQ(pane->convSpeed, 0.00001);
}

// A data block that cannot be made, the source's or the slow motion's (an effect without a data
// form), stops the run before any export: nothing is written and nothing is imported.
TEST_F(Convert, AnEffectWithoutADataFormStopsTheRunBeforeAnyExport)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    clip("b.dv");
    // The first pass takes the form from the source, the second from the slow motion. Each pass
    // sets both pointers, so nothing is left over from the one before.
    for (const bool sourceForm : {false, true}) {
        SCOPED_TRACE(sourceForm ? "the slow motion without a form" : "the source without a form");
        g_seen.clear();
        effects->source->df = sourceForm ? &effects->sourceForm : nullptr;
        effects->motion->df = sourceForm ? nullptr : &effects->motionForm;
        DialogAnswer answer;
        // A speed other than 1 is needed here: at 1 the graph has no slow motion, and its missing
        // form would not matter.
        answer.speed = "0.5";
        // With this choice an import would create "Converted", so the null check below can show
        // that there was none.
        answer.sameFolder = 0;
        pane->convertSelected(false);
        EXPECT_EQ(answer.runs, 1);
        EXPECT_TRUE(g_seen.empty()) << g_seen.size() << " exports";
        EXPECT_EQ(converted(), nullptr);
        EXPECT_FALSE(QFile::exists(out("a.dv.converted.tst")));
    }
}

// The dialog's motion choice goes unchanged into the slow-motion effect's Method field, beside
// the source length in its Length field.
TEST_F(Convert, TheMotionChoiceIsTheSlowMotionMethod)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    for (int motion : {0, 1, 2}) {
        SCOPED_TRACE(motion);
        g_seen.clear();
        g_trim = {1, 1, 3};
        DialogAnswer answer;
        // The slow motion is part of the graph only at a speed other than 1.
        answer.speed = "0.5";
        answer.motion = motion;
        answer.sameFolder = 0;
        ASSERT_TRUE(pane->convertSelected(false));
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].output, effects->motion);
        EXPECT_EQ(g_seen[0].method, motion);
        EXPECT_EQ(g_seen[0].length, 2);
        EXPECT_EQ(pane->convMotionMode, motion);
    }
}

// The shown... values are what the dialog displayed on opening, before the answers were entered.
// The first run is accepted and its settings stay in the pane, and the second is cancelled and
// must change nothing.
TEST_F(Convert, SettingsCarryOverAndCancelKeepsThem)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    {
        DialogAnswer answer;
        answer.speed = "abc";
        answer.clipTemplate = "   ";
        answer.fileTemplate = "%fpath/%fname-x";
        answer.motion = 2;
        ASSERT_TRUE(pane->convertSelected(false));
        EXPECT_EQ(answer.shownSpeed, "1");
        EXPECT_EQ(answer.shownClip, "%clipname.converted.%newext");
        EXPECT_EQ(answer.shownFile, "%fpath/%fname.%fext.converted");
        EXPECT_EQ(answer.shownExtension, " .tst");
    }
    // The unusable entries are replaced before they are stored: "abc" becomes speed 1 and the
    // blank clip template becomes the default. The file template is kept as typed.
    EXPECT_EQ(pane->convSpeed, 1.0);
    EXPECT_EQ(pane->convClipNameTemplate, "%clipname.converted.%newext");
    EXPECT_EQ(pane->convFileTemplate, "%fpath/%fname-x");
    EXPECT_EQ(pane->convMotionMode, 2);
    ASSERT_EQ(g_seen.size(), 1u);
    // One node, because the speed fell back to 1.
    EXPECT_EQ(g_seen[0].nodes, 1);
    // The typed template has no extension: "%fpath/%fname-x" gives a-x in the clip's directory,
    // and the export adds .tst. The name in the bin follows the clip template instead, so it
    // differs from the file name.
    EXPECT_EQ(g_seen[0].file, out("a-x.tst").toStdString());
    // The default folder setting imports beside the source: Media/.
    EXPECT_EQ(leafNames(folder), (QStringList{"a.dv.converted.tst", "a.dv"}));
    {
        DialogAnswer answer;
        answer.accept = false;
        answer.speed = "4";
        answer.fileTemplate = "elsewhere";
        EXPECT_FALSE(pane->convertSelected(false));
        // The dialog opened on the template accepted in the first run.
        EXPECT_EQ(answer.shownFile, "%fpath/%fname-x");
    }
    EXPECT_EQ(pane->convSpeed, 1.0);
    EXPECT_EQ(pane->convFileTemplate, "%fpath/%fname-x");
    EXPECT_EQ(g_seen.size(), 1u);
}

// "&Manage..." runs the preset editor captioned "Export Settings" on the pane's preset; the
// preset it leaves current becomes the pane's, and the refilled list shows it.
TEST_F(Convert, ManageRunsThePresetEditorAndTakesItsPreset)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    TwOutputPreset other;
    other.Name = "Other preset";
    other.addToList();
    // Counts the entries ahead of the new preset, which is the index the pane should hold after
    // the editor has run.
    int index = 0;
    for (TwOutputPreset* p = TwOutputPreset::list; p && p != &other; p = p->next) ++index;
    QStringList captions;
    TwOutputPreset* given = nullptr;
    XoBinSetPresetEditor([&](QWidget*, const QString& caption, TwOutputPreset** current) {
        captions << caption;
        given = *current;
        *current = &other;
        return true;
    });
    QString shown;
    TwOutputPreset* before = nullptr;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        // Read just before the click, to show later that the editor was given the preset the pane
        // had at that moment.
        before = pane->convPreset;
        d->findChild<QPushButton*>("buttonManage")->click();
        shown = d->findChild<QComboBox*>("buttonSelectPreset")->currentText();
        return int(QDialog::Rejected);
    });
    // The dialog is rejected, and the checks below still expect the new preset in the pane: a
    // choice made through the editor takes effect at once and does not wait for Start Conversion.
    EXPECT_FALSE(pane->convertSelected(false));
    // The runner is global and its lambda refers to locals of this test, so the old one is put
    // back before they go out of scope. The preset editor is cleared for the same reason.
    XoBinSetDialogRunner(old);
    XoBinSetPresetEditor({});
    EXPECT_EQ(captions, QStringList{"Export Settings"});
    EXPECT_EQ(given, before);
    EXPECT_NE(given, &other);
    EXPECT_EQ(pane->convPreset, &other);
    EXPECT_EQ(pane->convPresetIndex, index);
    EXPECT_EQ(shown, "Other preset");
    // The list holds the address of a local object, which has to leave the list before the
    // function ends.
    other.removeFromList();
}

// Choosing an entry of the preset list takes its preset at once, with its summary and its
// format's extension; an index past the end leaves no preset, an empty summary and a blank.
TEST_F(Convert, AChosenEntryOfThePresetListIsTakenAtOnce)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    TwOutputPreset other;
    other.Name = "Other preset";
    other.addToList();
    // One walk finds both numbers: index is the place of the fixture's preset and count ends as
    // the length of the list, which is the first index past its end.
    int count = 0, index = -1;
    for (TwOutputPreset* p = TwOutputPreset::list; p; p = p->next, ++count)
        if (p == &preset) index = count;
    // The preset must not be the first entry, so that choosing it is a step away from the start of
    // the list.
    ASSERT_GT(index, 0);
    TwOutputPreset* taken = nullptr;
    // Starts on a real preset, so the null expected later can only come from the pane.
    TwOutputPreset* past = &other;
    int takenIndex = -1;
    QString summary, extension, pastSummary, pastExtension;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        auto* box = d->findChild<QComboBox*>("buttonSelectPreset");
        auto* text = d->findChild<QTextEdit*>("presetSummary");
        auto* ext = d->findChild<QLabel*>("L_OFExt");
        box->setCurrentIndex(index);
        // Setting the index from code does not make a combo box emit activated, which is kept for
        // choices by the user, so the signal is sent by hand.
        emit box->activated(index);
        taken = pane->convPreset;
        takenIndex = pane->convPresetIndex;
        summary = text->toPlainText();
        extension = ext->text();
        pane->selectOutputPreset(count);
        past = pane->convPreset;
        pastSummary = text->toPlainText();
        pastExtension = ext->text();
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(pane->convertSelected(false));
    XoBinSetDialogRunner(old);
    EXPECT_EQ(taken, &preset);
    EXPECT_EQ(takenIndex, index);
    EXPECT_FALSE(summary.trimmed().isEmpty());
    EXPECT_EQ(extension, " .tst");
    EXPECT_EQ(past, nullptr);
    EXPECT_TRUE(pastSummary.isEmpty());
    // The label begins with a blank in both cases: " .tst" with a format, and the blank alone
    // without one.
    EXPECT_EQ(pastExtension, " ");
    other.removeFromList();
}

// The dialog opens on the pane's settings: its resize and motion entries and the folder box.
TEST_F(Convert, TheDialogOpensOnThePanesResizeMotionAndFolderSettings)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    const struct {
        int resize, motion;
        bool sameFolder;
    } cases[] = {{2, 0, false}, {1, 2, true}, {0, 1, true}};
    for (const auto& c : cases) {
        pane->convResizeMode = c.resize;
        pane->convMotionMode = c.motion;
        pane->convSameFolder = c.sameFolder;
        // The values start at -1, so the checks fail if the dialog was never run.
        int resize = -1, motion = -1, sameFolder = -1;
        XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
            resize = d->findChild<QComboBox*>("buttonResolution")->currentIndex();
            motion = d->findChild<QComboBox*>("buttonMRMode")->currentIndex();
            sameFolder = d->findChild<QCheckBox*>("SameFolder")->isChecked();
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(pane->convertSelected(false));
        XoBinSetDialogRunner(old);
        EXPECT_EQ(resize, c.resize);
        EXPECT_EQ(motion, c.motion);
        EXPECT_EQ(sameFolder, int(c.sameFolder));
    }
}

// The settings dialog's grid: each caption in column 0 of its row, its controls in column 1, the
// rows without a caption in column 1 too, the preset summary over both columns.
TEST_F(Convert, DialogRowsInTheirCells)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    // The checks sit inside the dialog runner and would pass unnoticed if no dialog came up, so
    // the runs are counted and compared at the end.
    int runs = 0;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        auto* grid = d->findChild<QGridLayout*>();
        EXPECT_TRUE(grid);
        const struct {
            const char* name;
            // Several controls may share a cell, as the template line and the extension label do
            // in row 1. Row 4 is left out here because the summary spans two columns and is
            // checked on its own.
            int row, column;
        } cells[] = {{"L_Suffix", 0, 0},     {"Suffix", 0, 1},          {"L_OFSuffix", 1, 0},
                     {"OFSuffix", 1, 1},     {"L_OFExt", 1, 1},         {"L_Explain", 2, 1},
                     {"L_Format", 3, 0},     {"buttonSelectPreset", 3, 1}, {"buttonManage", 3, 1},
                     {"L_Resolution", 5, 0}, {"buttonResolution", 5, 1}, {"L_Speed", 6, 0},
                     {"buttonSpeed", 6, 1},  {"L_SS", 6, 1},            {"L_Explain2", 7, 1},
                     {"L_MRMode", 8, 0},     {"buttonMRMode", 8, 1},    {"SameFolder", 9, 1}};
        for (const auto& c : cells) {
            QWidget* w = d->findChild<QWidget*>(QString::fromLatin1(c.name));
            EXPECT_TRUE(w) << c.name;
            if (!w) continue;
            // The four numbers are row, column, rows spanned and columns spanned, so {4, 0, 1, 2}
            // below means row 4 across both columns.
            const std::array<int, 4> at = vmtest::gridCell(grid, w);
            EXPECT_EQ(at, (std::array<int, 4>{c.row, c.column, 1, 1})) << c.name;
        }
        EXPECT_EQ(vmtest::gridCell(grid, d->findChild<QWidget*>(QStringLiteral("presetSummary"))),
                  (std::array<int, 4>{4, 0, 1, 2}));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(pane->convertSelected(false));
    EXPECT_EQ(runs, 1);
    XoBinSetDialogRunner(old);
}

// The preset summary: read-only, never focused, unwrapped, in a sunken panel on RGB (180, 180, 190).
TEST_F(Convert, PresetSummaryBoxLook)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    int runs = 0;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        auto* s = d->findChild<QTextEdit*>(QStringLiteral("presetSummary"));
        EXPECT_TRUE(s);
        // The runner returns a value, which the ASSERT macros do not allow, so a missing widget is
        // reported by EXPECT and then left by a plain return.
        if (!s) return int(QDialog::Rejected);
        EXPECT_TRUE(s->isReadOnly());
        EXPECT_EQ(s->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(s->lineWrapMode(), QTextEdit::NoWrap);
        EXPECT_EQ(s->frameShadow(), QFrame::Sunken);
        // Base is the palette colour a text widget uses behind its text.
        EXPECT_EQ(s->palette().color(QPalette::Base), QColor(180, 180, 190));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(pane->convertSelected(false));
    EXPECT_EQ(runs, 1);
    XoBinSetDialogRunner(old);
}

// The widths the dialog keeps at least: both template lines 128, the preset summary 400, the speed 72.
TEST_F(Convert, DialogFieldsKeepTheirLeastWidths)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    int runs = 0;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        const struct {
            const char* name;
            int least;
        } widths[] = {{"Suffix", 128}, {"OFSuffix", 128}, {"presetSummary", 400}, {"buttonSpeed", 72}};
        for (const auto& c : widths) {
            auto* w = d->findChild<QWidget*>(QString::fromLatin1(c.name));
            EXPECT_TRUE(w) << c.name;
            // minimumWidth() gives the minimum set on the widget, not its size hint, so this fails
            // when the dialog sets none.
            if (w) EXPECT_EQ(w->minimumWidth(), c.least) << c.name;
        }
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(pane->convertSelected(false));
    EXPECT_EQ(runs, 1);
    XoBinSetDialogRunner(old);
}

// The dialog's margins: 8 round it, a grid with margin and spacing 8, 8 pixels below the grid, and
// a button bar with margin 8 that centres Start Conversion and, 8 pixels to its right, Cancel.
TEST_F(Convert, DialogMarginsAndButtonBar)
{
    XoClipBoard* pane = world->pane();
    clip("a.dv");
    int runs = 0;
    XoBinDialogRunner old = XoBinSetDialogRunner([&](QDialog* d) {
        ++runs;
        EXPECT_EQ(d->windowTitle(), "Conversion Settings");
        auto* column = qobject_cast<QBoxLayout*>(d->layout());
        EXPECT_TRUE(column);
        if (!column) return int(QDialog::Rejected);
        EXPECT_EQ(column->contentsMargins(), QMargins(8, 8, 8, 8));
        auto* grid = d->findChild<QGridLayout*>();
        EXPECT_TRUE(grid);
        if (!grid) return int(QDialog::Rejected);
        EXPECT_EQ(grid->contentsMargins(), QMargins(8, 8, 8, 8));
        EXPECT_EQ(grid->horizontalSpacing(), 8);
        EXPECT_EQ(grid->verticalSpacing(), 8);
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("buttonOk"));
        auto* cancel = d->findChild<QPushButton*>(QStringLiteral("buttonCancel"));
        EXPECT_TRUE(ok && cancel);
        if (!ok || !cancel) return int(QDialog::Rejected);
        QBoxLayout* bar = nullptr;
        // The bar has no name to look for, so it is found as the nested box layout that holds the
        // Start button. Items of the column that are no layouts give null and are passed over, and
        // indexOf gives -1 for a layout without the button.
        for (int i = 0; i < column->count(); ++i)
            if (auto* l = qobject_cast<QBoxLayout*>(column->itemAt(i)->layout()); l && l->indexOf(ok) >= 0) bar = l;
        EXPECT_TRUE(bar);
        if (bar) {
            EXPECT_EQ(bar->contentsMargins(), QMargins(8, 8, 8, 8));
            EXPECT_EQ(bar->spacing(), 8);
            // Adjacent places mean that no stretch lies between the buttons, so the pair is
            // centred as one.
            EXPECT_EQ(bar->indexOf(ok) + 1, bar->indexOf(cancel));
        }
        EXPECT_EQ(ok->text(), "   &Start Conversion   ");
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(cancel->autoDefault());
        // The extra 200 pixels give the bar free space to share out, without which off-centre
        // buttons might not be noticed. Activating the layout then places the widgets at once,
        // though the dialog is never shown.
        d->resize(d->sizeHint().width() + 200, d->sizeHint().height());
        d->layout()->activate();
        const QRect g = grid->geometry(), o = ok->geometry(), c = cancel->geometry();
        EXPECT_EQ(g.left(), 8);
        EXPECT_EQ(g.top(), 8);
        // QRect::right() is the last pixel inside, left + width - 1, hence the 1 in these sums: in
        // a dialog 100 wide, a grid whose right() is 91 leaves 8 pixels.
        EXPECT_EQ(d->width() - 1 - g.right(), 8);
        // Below the grid 8 pixels, then the bar's own margin of 8.
        EXPECT_EQ(o.top() - g.bottom() - 1, 8 + 8);
        // The margin of the bar and the margin of the dialog add up below the buttons.
        EXPECT_EQ(d->height() - 1 - o.bottom(), 8 + 8);
        EXPECT_EQ(c.left() - o.right() - 1, 8);
        EXPECT_EQ(c.top(), o.top());
        // Compares the free space left of Start with that right of Cancel, both measured inside
        // the dialog's margin. An odd number of free pixels cannot be halved, so a difference of
        // one is allowed.
        EXPECT_LE(std::abs((o.left() - 8) - (d->width() - 8 - 1 - c.right())), 1);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(pane->convertSelected(false));
    EXPECT_EQ(runs, 1);
    XoBinSetDialogRunner(old);
}

TEST_F(Convert, CancelAtTheOverwriteQuestionKeepsEarlierClips)
{
    // Newest first: c, b, a. b's output exists already.
    clip("a.dv");
    clip("b.dv");
    clip("c.dv");
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement.
    ASSERT_TRUE(QFile(out("b.dv.converted.tst")).open(QIODevice::WriteOnly));
    questions.overwrite = 1; // "&Cancel"
    DialogAnswer answer;
    answer.sameFolder = 0;
    // The result is true although the user cancelled, as the run had begun and c was already
    // converted.
    EXPECT_TRUE(world->pane()->convertSelected(false));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].file, out("c.dv.converted.tst").toStdString());
    ASSERT_NE(converted(), nullptr);
    EXPECT_EQ(leafNames(converted()), QStringList{"c.dv.converted.tst"});
    // One question only: after the cancel the run does not go on to a.
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_TRUE(questions.asked[0].text.contains(out("b.dv.converted.tst")));
    // Icon building is restarted after a cancelled run as well.
    EXPECT_EQ(g_events, (std::vector<std::string>{"stop", "export", "restart"}));
}

TEST_F(Convert, AnOverlongNameStopsOnlyItsClip)
{
    clip("a.dv");
    // "<dir>/<name>.dv" whose output "<dir>/<name>.dv.converted.tst" needs 384 bytes.
    const int room = 384 - int(QFile::encodeName(out("")).size()) - int(std::strlen(".dv.converted.tst"));
    // If the directory with its slash takes 20 bytes, the 17 bytes of ".dv.converted.tst" leave
    // room for 347 letters, and 20 + 347 + 17 = 384.
    const QString longName = QString(room, QLatin1Char('n')) + ".dv";
    clip(longName);
    clip("c.dv");
    // Checks the sum above, so that the test stays exactly at the limit whatever the length of the
    // temporary directory.
    ASSERT_EQ(QFile::encodeName(out(longName + ".converted.tst")).size(), 384);
    DialogAnswer answer;
    answer.sameFolder = 0;
    EXPECT_TRUE(world->pane()->convertSelected(false));
    // The clip in the middle is left out and the run goes on: c before it and a after it are both
    // exported.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].file, out("c.dv.converted.tst").toStdString());
    EXPECT_EQ(g_seen[1].file, out("a.dv.converted.tst").toStdString());
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_TRUE(questions.asked[0].text.contains("too long")) << questions.asked[0].text.toStdString();
    EXPECT_TRUE(questions.asked[0].text.contains(longName));
    // Imports also go to the front of their folder, so the clip converted last comes first.
    EXPECT_EQ(leafNames(converted()), (QStringList{"a.dv.converted.tst", "c.dv.converted.tst"}));
}

// The two clips lie in different folders, so the test also shows that each import finds the folder
// of its own source after that source is gone.
TEST_F(Convert, ClipsAreConvertedFromCopiesTakenBeforeTheFirstExport)
{
    XoClipBoard* pane = world->pane();
    XoCBItem* holiday = pane->addItem("Media/Holiday", ItemFolder, 0, nullptr);
    XoCBLeaf* a = clip("a.dv", holiday);
    clip("b.dv");
    // The first export deletes the other selected clip, as a user's Delete handled while the
    // export processes events would.
    g_duringExport = [&] {
        g_duringExport = nullptr;
        QMutexLocker hold(&pane->tree->iconMutex);
        delete a;
    };
    DialogAnswer answer;
    EXPECT_TRUE(pane->convertSelected(false));
    // b is exported first and a second. By then the leaf of a no longer exists, so its name, file
    // and folder can only come from what was copied beforehand.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].file, out("a.dv.converted.tst").toStdString());
    EXPECT_TRUE(g_seen[0].lockFree && g_seen[1].lockFree);
    // Imported beside the sources, by their folder paths.
    EXPECT_EQ(leafNames(holiday), QStringList{"a.dv.converted.tst"});
    // b.dv is still listed beside its import, while in the other folder only the import is left.
    EXPECT_EQ(leafNames(folder), (QStringList{"b.dv.converted.tst", "b.dv"}));
    // One stop and one restart enclose the whole run, not each single clip.
    EXPECT_EQ(g_events, (std::vector<std::string>{"stop", "export", "export", "restart"}));
}

} // namespace
