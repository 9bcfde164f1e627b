// Project files through the timelines window: record order, the tolerant top-level reader, the
// host-info block of each timeline window, the saved step and the questions before discarding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "pipetrap.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twobserver.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xohistory.h"
#include "xoprompter.h"
#include "xorangebar.h"
#include "xorecord.h"
#include "xoshellsvc.h"
#include "xotimetext.h"

using namespace tltest;

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, unsigned v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(v >> 8 * i & 0xFF);
}
void putF(Bytes& b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
}
Bytes rec(unsigned type, const Bytes& body)
{
    Bytes b;
    put16(b, type);
    put32(b, 6 + body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes segments(std::initializer_list<float> values)
{
    Bytes body;
    for (float v : values) putF(body, v);
    return rec(TW_REC_TLSEGMENTS, body);
}

struct Records {
    unsigned type;
    Bytes bytes;
};
// The top-level records of a file.
std::vector<Records> split(const Bytes& b)
{
    std::vector<Records> out;
    size_t at = 0;
    while (at + 6 <= b.size()) {
        const unsigned t = b[at] | b[at + 1] << 8;
        uint32_t s;
        std::memcpy(&s, &b[at + 2], 4);
        out.push_back({t, Bytes(b.begin() + at, b.begin() + at + s)});
        at += s;
    }
    return out;
}

Bytes readFile(const std::string& path)
{
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return b;
}
void writeFile(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

struct Fixture : ::testing::Test {
    virtual const char* timelineText() const { return "V1: A[0,4) B[4,8)\nA1: a[0,4)\n"; }
    void SetUp() override
    {
        ASSERT_EQ(build(w, timelineText()), "");
        {
            XoAccessLocker lock;
            VmTimeline* second = w.project->addTimeline(nullptr);
            second->name = "Second";
        }
        w.timeline->name = "Main";
        Vmprj = w.project;
        Vmhist.number = 0;
        dlg = new TwStoryDlg;
        dlg->replace(w.project);
        XoSetStatusSink([this](const QString& s) { status.push_back(s); });
        path = dir.filePath("p.vmpf").toStdString();
    }
    void TearDown() override
    {
        XoSetStatusSink(nullptr);
        XoSetPrompter(nullptr);
        delete dlg;
        w.project = Vmprj; // the world frees whatever is shown now
        Vmprj = nullptr;
    }
    // Loads bytes through the window; keeps the world pointing at the project shown.
    int load(const Bytes& b, QString* err = nullptr, int import = 0)
    {
        const std::string p = dir.filePath("in.vmpf").toStdString();
        writeFile(p, b);
        QString e;
        const int r = dlg->loadfilename(QString::fromStdString(p), e, import);
        if (err) *err = e;
        w.project = dlg->project();
        w.timeline = w.project ? w.project->first : nullptr;
        return r;
    }
    Bytes saved()
    {
        EXPECT_TRUE(dlg->savefilename(QString::fromStdString(path)));
        return readFile(path);
    }

    World w;
    TwStoryDlg* dlg = nullptr;
    QTemporaryDir dir;
    std::string path;
    std::vector<QString> status;
};

TEST_F(Fixture, SavedFileHoldsProjectThenPresetAndReloads)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    ASSERT_TRUE(tw && tw->next);
    tw->SetSelSegment(1, 5);
    tw->SetVTimeSegment(0, 12.5);
    tw->setCurrentTime(0.12);
    tw->setBackgroundRendering(true);
    w.timeline->marks.add(3, 1.0, "m3");
    w.timeline->marks.add(7, 2.0, "m7");
    const Bytes b = saved();
    const auto top = split(b);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].type, TW_REC_PROJECT);
    EXPECT_EQ(top[1].type, XO_REC_OUTPUTPRESET);
    EXPECT_EQ(status.back(), "Project saved.");
    EXPECT_STREQ(dlg->projectFileName(), path.c_str());
    EXPECT_TRUE(dlg->isProjectSaved());
    // The block's size pass equals what it writes.
    FILE* t = std::tmpfile();
    ASSERT_TRUE(tw->SaveHI(t));
    EXPECT_EQ(std::ftell(t), tw->SaveHI(nullptr));
    std::fclose(t);

    QString err;
    ASSERT_EQ(load(b, &err), 1) << err.toStdString();
    TwTimelineWindow* lw = dlg->firstWindow();
    double f, e;
    lw->GetSelSegment(&f, &e);
    EXPECT_DOUBLE_EQ(f, 1);
    EXPECT_DOUBLE_EQ(e, 5);
    lw->GetVTimeSegment(&f, &e);
    EXPECT_DOUBLE_EQ(e, 12.5);
    EXPECT_NEAR(lw->currentTime(), 0.12, 1e-6);
    EXPECT_EQ(w.timeline->marks.number(), 2);
    EXPECT_EQ(w.timeline->marks.findMaxId() + 1, 8u);
    EXPECT_EQ(w.project->first->next->name, "Second");
    EXPECT_EQ(dump(w.timeline), dump(w.timeline));
    ASSERT_FALSE(w.undo.empty());
    EXPECT_EQ(w.undo.back(), "Load project ");
}

// The IN and OUT points and the cursor are stored as 32-bit floats; a project opened again has
// them on the frames they were saved on, not the frame before (2.56 s is 2.5599999 s as a float,
// 71.96 s is 71.959999 s), at rates whose frames a float holds only roughly.
struct LongTimeline : Fixture {
    const char* timelineText() const override { return "V1: A[0,7300)\n"; }
};
TEST_F(LongTimeline, StoredSegmentAndCursorComeBackOnTheirFrames)
{
    struct Case {
        double rate;
        long in, out, cursor;
    } cases[] = {
        {25, 14, 64, 1799},
        {25, 252, 89999, 172799},
        {24, 251, 20000, 89999},
        {30000.0 / 1001, 250, 2087, 172799},
    };
    for (const Case& c : cases) {
        TwTimelineWindow* tw = dlg->firstWindow();
        ASSERT_TRUE(tw);
        tw->preset.Timebase = c.rate;
        tw->preset.Timealign = 0;
        tw->SetTimesnap(c.rate, c.rate);
        const double in = c.in / c.rate, out = c.out / c.rate, cursor = c.cursor / c.rate;
        tw->SetSelSegment(in, out);
        tw->setCurrentTime(cursor);
        ASSERT_DOUBLE_EQ(tw->currentTime(), cursor) << c.cursor;
        const Bytes b = saved();
        QString err;
        ASSERT_EQ(load(b, &err), 1) << err.toStdString();
        TwTimelineWindow* lw = dlg->firstWindow();
        ASSERT_TRUE(lw);
        double f, e;
        lw->GetSelSegment(&f, &e);
        const auto text = [&](double t) { return XoTimeText::timeText(t, c.rate, XO_TIME_SMPTE).toStdString(); };
        EXPECT_EQ(text(f), text(in)) << c.rate << " IN frame " << c.in;
        EXPECT_EQ(text(e), text(out)) << c.rate << " OUT frame " << c.out;
        EXPECT_EQ(text(lw->currentTime()), text(cursor)) << c.rate << " cursor frame " << c.cursor;
        EXPECT_NEAR(f, in, 1e-9);
        EXPECT_NEAR(e, out, 1e-9);
        EXPECT_NEAR(lw->currentTime(), cursor, 1e-9);
    }
}

// A window's block read back into a timeline's host data: its preset taken, the walk whole.
TEST_F(Fixture, HostInfoBlockWithItsPresetLoadsIntoTheHostData)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    ASSERT_TRUE(tw && tw->next);
    tw->preset.Name = QStringLiteral("Own preset");
    FILE* t = std::tmpfile();
    ASSERT_TRUE(tw->SaveHI(t));
    std::rewind(t);
    VmTimeline* other = tw->next->timeline();
    TwTimelineHostData* hd = TwTimelineHostDataOf(other);
    ASSERT_TRUE(hd);
    hd->hiLoaded = 0;
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwTlHiLoad(t, other, 5507), 1);
    }
    std::fclose(t);
    EXPECT_EQ(hd->hiLoaded, 1);
    EXPECT_EQ(hd->preset.Name, "Own preset");
}

TEST_F(Fixture, TopLevelRecordsInAnyOrderWithUnknownAndHostInfo)
{
    const auto top = split(saved());
    const Bytes project = top[0].bytes, preset = top[1].bytes;
    const Bytes unknown = rec(0xAB12, {1, 2, 3});
    // Top-level host-info blocks go to the windows in tab order; a surplus one is skipped.
    const Bytes hi1 = rec(TW_REC_TLHOSTINFO, cat({segments({0, 100, 2, 3, 1, 9})}));
    const Bytes hi2 = rec(TW_REC_TLHOSTINFO, cat({segments({0, 100, 6, 7})}));
    const Bytes hi3 = rec(TW_REC_TLHOSTINFO, cat({segments({0, 100, 10, 11})}));
    ASSERT_EQ(load(cat({unknown, preset, project, hi1, hi2, hi3, unknown})), 1);
    double f, e;
    dlg->firstWindow()->GetSelSegment(&f, &e);
    EXPECT_DOUBLE_EQ(f, 2);
    dlg->firstWindow()->GetVTimeSegment(&f, &e);
    EXPECT_DOUBLE_EQ(e, 9);
    dlg->firstWindow()->next->GetSelSegment(&f, &e);
    EXPECT_DOUBLE_EQ(f, 6);
    // No 0xCF27: background rendering off.
    EXPECT_FALSE(dlg->firstWindow()->backgroundRendering());
}

// After a file with top-level host-info blocks the windows take their snap step again: the frame
// rate, or twice it for a format with time alignment.
TEST_F(Fixture, TopLevelHostInfoSetsTheSnapStepAgainFromTheFormat)
{
    for (int align : {0, 1}) {
        TwTimelineWindow* tw = dlg->firstWindow();
        ASSERT_TRUE(tw);
        tw->preset.Timebase = 25;
        tw->preset.Timealign = align;
        const auto top = split(saved());
        const Bytes hi = rec(TW_REC_TLHOSTINFO, cat({segments({0, 100, 2, 3, 1, 9})}));
        ASSERT_EQ(load(cat({top[0].bytes, top[1].bytes, hi})), 1);
        TwTimelineWindow* lw = dlg->firstWindow();
        ASSERT_TRUE(lw);
        EXPECT_EQ(lw->preset.Timealign, align);
        EXPECT_DOUBLE_EQ(lw->timeRate, 25) << align;
        EXPECT_DOUBLE_EQ(lw->timeSnap, align ? 50 : 25) << align;
    }
}

TEST_F(Fixture, SegmentRecordSizesAndStoredValuesOutOfRange)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    struct Case {
        Bytes seg;
        double selFrom, selTo, visFrom, visTo;
    } cases[] = {
        {segments({0, 10}), 0, 4, 0, 4},                           // 14 bytes: limits only
        {segments({0, 10, 1, 2}), 1, 2, 0, 4},                     // 22: plus selection
        {segments({0, 10, 1, 2, 3, 9}), 1, 2, 3, 9},               // 30: plus visible
        {segments({0, 10, -2, 400000, 3, 9, 1}), 0, 356400, 3, 9}, // clamped selection
        {segments({0, 10, NAN, 2, INFINITY, 9}), 0, 4, 0, 4},      // not finite: defaults
        {segments({0, 10, 5, 5, 9, 3}), 0, 4, 0, 4},               // empty or reversed
    };
    for (const Case& c : cases) {
        tw->SetSelSegment(0, 4);
        tw->SetVTimeSegment(0, 4);
        FILE* f = std::tmpfile();
        const Bytes b = rec(TW_REC_TLHOSTINFO, c.seg);
        std::fwrite(b.data(), 1, b.size(), f);
        std::rewind(f);
        EXPECT_EQ(tw->LoadHI(f), 1);
        std::fclose(f);
        double a, z;
        tw->GetSelSegment(&a, &z);
        EXPECT_DOUBLE_EQ(a, c.selFrom);
        EXPECT_DOUBLE_EQ(z, c.selTo);
        tw->GetVTimeSegment(&a, &z);
        EXPECT_DOUBLE_EQ(a, c.visFrom);
        EXPECT_DOUBLE_EQ(z, c.visTo);
    }
    // A short record fails; a first header of another type reads as an empty block.
    for (const auto& [bytes, want] : std::vector<std::pair<Bytes, int>>{
             {rec(TW_REC_TLHOSTINFO, rec(TW_REC_TLSEGMENTS, {1, 2, 3, 4})), 0}, {rec(0x1234, {}), 1}}) {
        FILE* f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::rewind(f);
        EXPECT_EQ(tw->LoadHI(f), want);
        std::fclose(f);
    }
}

TEST_F(Fixture, VersionSuffixes)
{
    const auto top = split(saved());
    for (const auto& [version, suffix] :
         std::vector<std::pair<uint32_t, QString>>{{5507, "Project loaded."},
                                                   {5100, "Project loaded (v5100)."},
                                                   {5000, "Project loaded (from earlier version)."}}) {
        // The version record 0xBFDD inside the project: patch its value.
        Bytes p = top[0].bytes;
        bool patched = false;
        for (size_t i = 6; i + 10 <= p.size(); ++i)
            if (p[i] == 0xDD && p[i + 1] == 0xBF && p[i + 2] == 10 && p[i + 3] == 0) {
                std::memcpy(&p[i + 6], &version, 4);
                patched = true;
                break;
            }
        ASSERT_TRUE(patched);
        status.clear();
        ASSERT_EQ(load(p), 1);
        EXPECT_EQ(status.back(), suffix);
    }
}

TEST_F(Fixture, FailedLoadsAndTheSavedMark)
{
    const Bytes whole = saved();
    const auto top = split(whole);
    ASSERT_TRUE(dlg->isProjectSaved());
    int loaded = 0; // the main window's after-load step (the missing-media question)
    dlg->projectLoaded = [&loaded] { ++loaded; };
    Vmhist.number = 4; // an edit since the save
    EXPECT_FALSE(dlg->isProjectSaved());
    const int mark = dlg->savedStep;
    TwProject* shown = dlg->project();

    // No project record: fails after the other records were read, the project stays.
    QString err;
    EXPECT_EQ(load(top[1].bytes, &err), 0);
    EXPECT_TRUE(err.endsWith("\nNo valid project in file."));
    EXPECT_EQ(dlg->project(), shown);
    EXPECT_EQ(dlg->savedStep, mark);
    EXPECT_STREQ(dlg->projectFileName(), path.c_str());
    EXPECT_EQ(status.back(), "Project load error.");

    // A bad record after the project: the file's project is shown, modified and untitled. The
    // bin, emptied for a file without its part, then hears of the timelines shown (it lists them),
    // as after a load that succeeds.
    std::vector<std::string> bin;
    TwStoryPeer binPeer;
    binPeer.clear = [&bin] { bin.push_back("clear"); };
    dlg->setPeer(TW_PEER_BIN, binPeer);
    const auto heard =
        QObject::connect(dlg, &TwStoryDlg::timelinesHaveBeenChanged, dlg, [&bin] { bin.push_back("timelines"); });
    const std::vector<std::string> emptiedThenListed{"clear", "timelines"};
    auto lastTwo = [&bin] {
        return bin.size() < 2 ? bin : std::vector<std::string>(bin.end() - 2, bin.end());
    };
    Bytes bad = top[0].bytes;
    put16(bad, 0x1111);
    put32(bad, 3);
    EXPECT_EQ(load(bad), 0);
    EXPECT_NE(dlg->project(), shown);
    EXPECT_FALSE(dlg->isProjectSaved());
    EXPECT_STREQ(dlg->projectFileName(), "");
    EXPECT_EQ(lastTwo(), emptiedThenListed);

    // A record claiming more than the file holds (a file cut after its project), also imported.
    Bytes longer = top[0].bytes;
    put16(longer, 0x1111);
    put32(longer, 1000);
    QString why;
    for (int import : {0, 1}) {
        bin.clear();
        EXPECT_EQ(load(longer, &why, import), 0);
        EXPECT_EQ(why, "Read error");
        EXPECT_EQ(lastTwo(), emptiedThenListed) << import;
    }

    // A file cut short in its project record says why, and the project shown stays, as its bin.
    TwProject* before = dlg->project();
    bin.clear();
    EXPECT_EQ(load(Bytes(whole.begin(), whole.begin() + long(top[0].bytes.size() / 2)), &why), 0);
    EXPECT_EQ(why, "Read error");
    EXPECT_EQ(dlg->project(), before);
    EXPECT_TRUE(bin.empty());
    QObject::disconnect(heard);
    dlg->setPeer(TW_PEER_BIN, {});

    // Names too long for the buffers are refused.
    const QString huge(600, 'x');
    EXPECT_EQ(dlg->savefilename(dir.path() + "/" + huge), 0);
    EXPECT_EQ(status.back(), "Project saving failed.");
    QString e;
    EXPECT_EQ(dlg->loadfilename(dir.path() + "/" + huge, e, 0), 0);
    EXPECT_EQ(dlg->savefilename(dir.path() + "/no/such/dir.vmpf"), 0);
    EXPECT_EQ(status.back(), "Project saving failed.");
    EXPECT_EQ(loaded, 0); // no failed load reached the after-load step
    EXPECT_EQ(load(whole), 1);
    EXPECT_EQ(loaded, 1);
}

// A save that fails (here the bin part) leaves the project file of the last save whole, and no
// part of the new one beside it; a pipe or a folder under a project's name is not read, at once.
TEST_F(Fixture, AFailedSaveKeepsTheOldFileAndOnlyRegularFilesLoad)
{
    const Bytes before = saved();
    ASSERT_FALSE(before.empty());
    TwStoryPeer failing;
    failing.save = [](FILE* f) {
        std::fputs("part of a bin", f);
        return 0;
    };
    dlg->setPeer(TW_PEER_BIN, failing);
    EXPECT_EQ(dlg->savefilename(QString::fromStdString(path)), 0);
    EXPECT_EQ(status.back(), "Project saving failed.");
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.vmpf"});
    dlg->setPeer(TW_PEER_BIN, {});

    const QString pipe = dir.filePath("pipe.vmpf"), folder = dir.filePath("folder.vmpf");
    ASSERT_TRUE(vmtest::makePipe(pipe.toStdString()));
    ASSERT_TRUE(QDir().mkdir(folder));
    TwProject* shown = dlg->project();
    for (const QString& name : {pipe, folder}) {
        QString e;
        int r = -1;
        ASSERT_TRUE(vmtest::returnsInTime([&] { r = dlg->loadfilename(name, e, 0); }, {pipe.toStdString()}))
            << name.toStdString();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(e, "Not a regular file");
        EXPECT_EQ(status.back(), "Project file open error: Not a regular file");
        EXPECT_EQ(dlg->project(), shown);
    }
}

// Loading takes project names of up to 255 bytes and saving names of up to 383; one byte more
// is refused before the file is touched.
TEST_F(Fixture, ProjectNameLimitsOfLoadAndSave)
{
    const Bytes whole = saved();
    const QString deep = dir.filePath(QString(200, 'd'));
    ASSERT_TRUE(QDir().mkpath(deep));
    auto named = [&](int n) {
        const QString base = deep + "/";
        QString name = base + QString(n - int(base.toLocal8Bit().size()) - 5, 'n') + ".vmpf";
        EXPECT_EQ(name.toLocal8Bit().size(), n);
        return name;
    };
    for (const int n : {255, 256}) {
        const QString name = named(n);
        writeFile(name.toStdString(), whole);
        QString e;
        const int r = dlg->loadfilename(name, e, 0);
        w.project = dlg->project();
        w.timeline = w.project ? w.project->first : nullptr;
        EXPECT_EQ(r, n == 255 ? 1 : 0) << n;
        if (n > 255) EXPECT_EQ(e, "File name too long");
    }
    for (const int n : {383, 384}) {
        const QString name = named(n);
        EXPECT_EQ(dlg->savefilename(name), n == 383 ? 1 : 0) << n;
        EXPECT_EQ(QFile::exists(name), n == 383) << n;
    }
    EXPECT_EQ(status.back(), "Project saving failed.");
}

// A record of only its header is read past; one claiming less than its header fails the load.
TEST_F(Fixture, AnEmptyRecordIsReadPastAndAShorterOneFails)
{
    const Bytes whole = saved();
    for (const uint32_t size : {6u, 5u, 0u}) {
        Bytes b = whole;
        put16(b, 0x1111);
        put32(b, size);
        QString why;
        EXPECT_EQ(load(b, &why), size == 6 ? 1 : 0) << size;
        if (size < 6) EXPECT_EQ(why, "Illegal file format") << size;
    }
}

TEST_F(Fixture, EnsureProjectIsSavedAnswers)
{
    Vmhist.number = 2;
    std::vector<XoPrompt> asked;
    int answer = 2;
    XoSetPrompter([&](const XoPrompt& q) {
        asked.push_back(q);
        return answer;
    });
    EXPECT_FALSE(dlg->ensureProjectIsSaved()); // Cancel
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Current Project has not been saved.");
    EXPECT_EQ(asked[0].buttons.size(), 3);
    answer = 1;
    EXPECT_TRUE(dlg->ensureProjectIsSaved()); // without saving
    answer = 0;
    dlg->askProjectFilename = [] { return QString(); };
    EXPECT_FALSE(dlg->ensureProjectIsSaved()); // Save, file dialog cancelled
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    dlg->askProjectFilename = [this] { return QString::fromStdString(path); };
    EXPECT_TRUE(dlg->ensureProjectIsSaved());
    EXPECT_TRUE(dlg->isProjectSaved());
    Vmhist.number = 3;
    EXPECT_TRUE(dlg->ensureProjectIsSaved()); // saved again under its name
    EXPECT_EQ(asked.back().text, "Current Project has been modified since last saving.");
    Vmhist.number = 5;
    asked.clear();
    dlg->savedStep = -1;
    EXPECT_TRUE(dlg->ensureProjectIsSaved());
    EXPECT_TRUE(asked.empty());
}

TEST_F(Fixture, ReplaceAddsAndRemovesTabs)
{
    TwProject* three = new TwProject;
    {
        XoAccessLocker lock;
        for (int i = 0; i < 3; ++i) three->addTimeline(nullptr);
    }
    TwProject* old = dlg->project();
    dlg->replace(three);
    int n = 0;
    for (TwTimelineWindow* x = dlg->firstWindow(); x; x = x->next) ++n;
    EXPECT_EQ(n, 3);
    TwProject* empty = new TwProject;
    dlg->replace(empty);
    ASSERT_TRUE(dlg->firstWindow());
    EXPECT_FALSE(dlg->firstWindow()->next);
    EXPECT_TRUE(empty->first);
    EXPECT_EQ(dlg->currentWindow(), dlg->firstWindow());
    dlg->removeTimeline(dlg->firstWindow());
    EXPECT_EQ(dlg->currentWindow(), nullptr);
    EXPECT_EQ(dlg->timebase(), 25.0);
    XoAccessLocker lock;
    delete three;
    delete old;
    Vmprj = empty;
}

} // namespace

namespace {

// Cursor, scrolling and zoom of one timeline window at 25 frames per second.
struct ViewTest : ::testing::Test {
    TwTimelineWindow* make(const std::string& text)
    {
        // The old window (and its frame pool's thread) goes before build() deletes its timeline.
        win.reset();
        EXPECT_EQ(build(w, text), "");
        win = std::make_unique<TwTimelineWindow>(w.timeline);
        return win.get();
    }
    World w;
    std::unique_ptr<TwTimelineWindow> win;
};

TEST_F(ViewTest, CursorSnapsAndStaysInTheLimits)
{
    TwTimelineWindow* tw = make("V1: A[0,8)\n"); // limits end at 10 s
    ASSERT_DOUBLE_EQ(tw->limitTo, 10);
    tw->setCurrentTime(20);
    EXPECT_NEAR(tw->currentTime(), 9.96, 1e-9);
    tw->setCurrentTime(-3);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 0);
    tw->setCurrentTime(1.03);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 1.0);
    // Half-frame alignment doubles the grid.
    tw->SetTimesnap(25, 50);
    tw->setCurrentTime(1.03);
    EXPECT_DOUBLE_EQ(tw->currentTime(), 1.02);
}

TEST_F(ViewTest, LimitsFollowTheTimeline)
{
    struct Case {
        const char* text;
        double selTo, limitTo;
    } cases[] = {
        {"V1:\n", 4, 4},
        {"V1: A[0,20)\n", 4, 25},
        {"V1: A[0,2)\n", 1, 3},
        {"V1: A[0,2)\n", 4, 4},
    };
    for (const Case& c : cases) {
        TwTimelineWindow* tw = make(c.text);
        tw->SetSelSegment(0, c.selTo);
        tw->limitTo = 100; // force the refresh to apply
        tw->TimeLimitsRefresh();
        EXPECT_DOUBLE_EQ(tw->limitFrom, 0) << c.text;
        EXPECT_DOUBLE_EQ(tw->limitTo, c.limitTo) << c.text;
        double a, b;
        tw->GetVTimeSegment(&a, &b);
        EXPECT_GE(b - a, 1.0 - 1e-9);
    }
}

TEST_F(ViewTest, ZoomAndScroll)
{
    TwTimelineWindow* tw = make("V1: A[0,8)\n");
    double a, b;
    tw->SetVTimeSegment(1, 1.2);
    tw->zoomin();
    tw->GetVTimeSegment(&a, &b);
    EXPECT_NEAR(b - a, 0.12, 1e-9); // three frames, not half of 0.2 s
    tw->zoomin();
    double a2, b2;
    tw->GetVTimeSegment(&a2, &b2);
    EXPECT_DOUBLE_EQ(a2, a);
    EXPECT_DOUBLE_EQ(b2, b);

    tw->setCurrentTime(3);
    tw->SetVTimeSegment(2, 4);
    tw->zoomout();
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1);
    EXPECT_DOUBLE_EQ(b, 5);
    tw->SetVTimeSegment(0, 10);
    tw->zoomout();
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(b, 10);

    // A visible segment within 1e-5 of the shown one at both ends changes nothing; more does.
    tw->SetVTimeSegment(2, 4);
    tw->SetVTimeSegment(2, 4.00005);
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(b, 4.00005);
    tw->SetVTimeSegment(2.000005, 4.000055);
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 2);
    EXPECT_DOUBLE_EQ(b, 4.00005);

    // Following a time pages on only when it lies within 1e-5 of the view's end or past it.
    tw->SetVTimeSegment(2, 4.01);
    QMetaObject::invokeMethod(tw, "tscroll", Q_ARG(double, 4.00995));
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 2);
    EXPECT_DOUBLE_EQ(b, 4.01);
    QMetaObject::invokeMethod(tw, "tscroll", Q_ARG(double, 4.009995));
    tw->GetVTimeSegment(&a, &b);
    EXPECT_NEAR(a, 2.03, 1e-9);
    EXPECT_NEAR(b, 4.04, 1e-9);

    // Dragging left of 0 scrolls to 0, never below.
    tw->SetVTimeSegment(2, 4);
    QMetaObject::invokeMethod(tw, "tscroll", Q_ARG(double, -5.0));
    tw->GetVTimeSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 2);
}

TEST_F(ViewTest, LimitsRefreshKeepsAViewAtTheEndAndOneSecondWide)
{
    // A[0,8): limits (0, 10). The clip grows to 12: the limits become (0, 15).
    struct Case {
        const char* name;
        double from, to, wantFrom, wantTo;
    } cases[] = {
        {"a view that ended at the old end follows the new one", 7, 10, 7, 15},
        {"a view narrower than a second widens round its middle", 2, 2.6, 1.8, 2.8},
        {"a view inside stays", 2, 5, 2, 5},
        {"a view beginning 2e-5 after the old start keeps its start", 2e-5, 5, 2e-5, 5},
    };
    for (const Case& c : cases) {
        TwTimelineWindow* tw = make("V1: A[0,8)\n");
        ASSERT_DOUBLE_EQ(tw->limitTo, 10) << c.name;
        tw->SetVTimeSegment(c.from, c.to);
        {
            XoAccessLocker lock;
            find(w.timeline, "A")->end = 12;
        }
        tw->TimeLimitsRefresh();
        ASSERT_DOUBLE_EQ(tw->limitTo, 15) << c.name;
        double a, b;
        tw->GetVTimeSegment(&a, &b);
        EXPECT_NEAR(a, c.wantFrom, 1e-9) << c.name;
        EXPECT_NEAR(b, c.wantTo, 1e-9) << c.name;
    }
}

TEST_F(ViewTest, RangeBarPageNarrowerThanHalfASecond)
{
    // The range bar's page becomes the view on a half-frame grid (50 steps a second at 25
    // frames), widened to half a second when narrower.
    TwTimelineWindow* tw = make("V1: A[0,8)\n");
    XoRangeButton* b = tw->rangeBar()->rangeButton;
    struct Case {
        double from, to, wantFrom, wantTo;
    } cases[] = {{2, 2.3, 2, 2.5}, {3, 3.5, 3, 3.5}, {4.01, 6.03, 4, 6.02}};
    for (const Case& c : cases) {
        b->setPageRange(c.from, c.to);
        QMetaObject::invokeMethod(tw, "hscrolling", Q_ARG(int, 0));
        double a, e;
        tw->GetVTimeSegment(&a, &e);
        EXPECT_NEAR(a, c.wantFrom, 1e-6) << c.from;
        EXPECT_NEAR(e, c.wantTo, 1e-6) << c.from;
    }
}

TEST_F(ViewTest, StepsBetweenFragmentsAndSelectAll)
{
    TwTimelineWindow* tw = make("V1: A[0,4) ~t[3.6,4.4) B[4,8)\n");
    w.timeline->marks.add(1, 6.0, "m");
    tw->fragmMake();
    std::vector<double> seen;
    for (int i = 0; i < tw->fragments().points(); ++i) seen.push_back(tw->fragments().point(i));
    EXPECT_EQ(seen, (std::vector<double>{0, 3.6, 4, 4.4, 6, 8}));
    tw->setCurrentTime(0);
    tw->StepLeft();
    EXPECT_DOUBLE_EQ(tw->currentTime(), 0);
    tw->StepRight();
    EXPECT_DOUBLE_EQ(tw->currentTime(), 3.6);
    tw->StepRight();
    EXPECT_DOUBLE_EQ(tw->currentTime(), 4);
    tw->StepLeft();
    EXPECT_DOUBLE_EQ(tw->currentTime(), 3.6);
    tw->setCurrentTime(9);
    tw->StepRight();
    EXPECT_DOUBLE_EQ(tw->currentTime(), 8); // after the last point: back onto it

    tw->zoomAll();
    double a, b;
    tw->GetSelSegment(&a, &b);
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 8);
}

// A step right from a cursor on the frame of the next point goes on to the point after it; on
// the frame of the last point there is none after it, and the cursor stays.
TEST_F(ViewTest, StepRightPassesThePointOnTheCursorsFrame)
{
    struct Case {
        const char* text;
        double from, to;
    } cases[] = {
        {"V1: A[0,2.01) B[3,4)\n", 2.0, 3.0},
        {"V1: A[0,4.01)\n", 4.0, 4.0},
    };
    for (const Case& c : cases) {
        TwTimelineWindow* tw = make(c.text);
        tw->fragmMake();
        tw->setCurrentTime(c.from);
        ASSERT_DOUBLE_EQ(tw->currentTime(), c.from) << c.text;
        tw->StepRight();
        EXPECT_NEAR(tw->currentTime(), c.to, 1e-9) << c.text;
    }
}

// A fragment point less than 1e-5 s before the cursor is the cursor's own: a step left goes to
// the point before it. One 5e-5 s before is the previous cut (the cursor then snaps to the grid).
TEST_F(ViewTest, StepLeftTakesAPointWithin1e5AsTheCursorsOwn)
{
    struct Case {
        const char* text;
        double snap, from, to;
    } cases[] = {
        {"V1: A[0,3.99995) B[5,8)\n", 25, 4.0, 3.96}, // 5e-5 s before: that point, on the grid
        {"V1: A[0,3.999995) B[5,8)\n", 25, 4.0, 0.0}, // 5e-6 s before: the point before it
        // Exactly 1e-5 s before is not within: the cursor goes to that point, which it is
        // already within 1e-5 of, so it stays; never to the point before.
        {"V1: A[0,0.00001) B[5,8)\n", 100000, 0.00002, 0.00002},
    };
    for (const Case& c : cases) {
        TwTimelineWindow* tw = make(c.text);
        tw->SetTimesnap(25, c.snap);
        tw->fragmMake();
        tw->setCurrentTime(c.from);
        ASSERT_DOUBLE_EQ(tw->currentTime(), c.from) << c.text;
        tw->StepLeft();
        EXPECT_NEAR(tw->currentTime(), c.to, 1e-9) << c.text << " from " << c.from;
    }
}

} // namespace

namespace {

TEST_F(Fixture, CorrectionsUniteUntilTheOperationEnds)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    VmTrack* v1 = track(w.timeline, "V1");
    ASSERT_TRUE(v1);
    TwCorrectionVideo(v1, 1, 2);
    TwCorrectionVideo(v1, 5, 6);
    EXPECT_DOUBLE_EQ(tw->pendingFrom, 1);
    EXPECT_DOUBLE_EQ(tw->pendingTo, 6);
    EXPECT_EQ(tw->pendingCount, 2);
    EXPECT_DOUBLE_EQ(tw->next->pendingTo, -1.0); // the other timeline's window
    tw->slotOnEndOperation();
    EXPECT_EQ(tw->pendingCount, 0);
    EXPECT_DOUBLE_EQ(tw->pendingFrom, 1e10);
    EXPECT_TRUE(tw->graph());
}

TEST_F(Fixture, PoolErrorsTurnBackgroundRenderingOff)
{
    std::vector<QString> texts;
    XoSetPrompter([&](const XoPrompt& q) {
        texts.push_back(q.text);
        return 0;
    });
    TwTimelineWindow* tw = dlg->firstWindow();
    ASSERT_EQ(dlg->currentWindow(), tw);
    auto* br = dlg->findChild<QToolButton*>("tbb_brender");
    ASSERT_TRUE(br);
    tw->setBackgroundRendering(true);
    dlg->setBRButton(true);
    // Another window's failure leaves the button, which shows the current window.
    QMetaObject::invokeMethod(tw->next, "onFramePoolError", Q_ARG(int, 28));
    EXPECT_TRUE(br->isChecked());
    texts.clear();
    QMetaObject::invokeMethod(tw, "onFramePoolError", Q_ARG(int, 28));
    EXPECT_FALSE(br->isChecked());
    QMetaObject::invokeMethod(tw, "onFramePoolError", Q_ARG(int, 5));
    EXPECT_FALSE(tw->backgroundRendering());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].startsWith("There is no free space left on device"));
    EXPECT_TRUE(texts[1].startsWith("There was a file write error"));
    EXPECT_TRUE(texts[1].contains("<i>Background Rendering</i> is now turned off"));
}

// The failures the pools posted before the first report turned them off (this window's, and the
// other timeline's on the same disk) arrive while that report's warning is open: one warning, not
// one a failed frame, and every pool that failed is off.
TEST_F(Fixture, PoolFailuresQueuedBehindAnOpenWarningShowNoMoreWarnings)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    TwTimelineWindow* other = tw->next;
    ASSERT_TRUE(other);
    int shown = 0;
    XoSetPrompter([&](const XoPrompt&) {
        if (++shown == 1) {
            for (int i = 0; i < 3; ++i) QMetaObject::invokeMethod(tw, "onFramePoolError", Q_ARG(int, 28));
            QMetaObject::invokeMethod(other, "onFramePoolError", Q_ARG(int, 28));
        }
        return 0;
    });
    tw->setBackgroundRendering(true);
    other->setBackgroundRendering(true);
    QMetaObject::invokeMethod(tw, "onFramePoolError", Q_ARG(int, 28));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(tw->backgroundRendering());
    EXPECT_FALSE(other->backgroundRendering());
    // Turned on again, the next failure warns again.
    tw->setBackgroundRendering(true);
    QMetaObject::invokeMethod(tw, "onFramePoolError", Q_ARG(int, 28));
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(tw->backgroundRendering());
}

TEST_F(Fixture, MarkerDragSnapsToCutsAndCursorWithinEightPixels)
{
    TwTimelineWindow* tw = dlg->firstWindow(); // cuts 0, 4, 8
    tw->setCurrentTime(6);
    EXPECT_DOUBLE_EQ(tw->markSnap(4.05, 100), 4);  // 5 px from a cut
    EXPECT_DOUBLE_EQ(tw->markSnap(4.2, 100), 4.2); // 20 px: the grid
    EXPECT_DOUBLE_EQ(tw->markSnap(5.95, 100), 6);  // the cursor
    EXPECT_DOUBLE_EQ(tw->markSnap(4.213, 10), 4);  // 2 px at a small scale
    EXPECT_DOUBLE_EQ(tw->markSnap(-1, 1), 0);
    w.undo.clear();
    tw->marksMovedDone();
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move markers"});
}

// Closer than 8 pixels snaps (exactly 8 does not), to the nearer of a cut and the cursor; a time
// already on a cut, or too far from every point, goes to the grid.
TEST_F(Fixture, MarkerSnapEightPixelBoundaryAndNearestPoint)
{
    TwTimelineWindow* tw = dlg->firstWindow(); // cuts 0, 4, 8
    tw->setCurrentTime(4.2);
    struct Row {
        double t, k, want;
    } rows[] = {
        {4.079, 100, 4},                 // 7.9 px from the cut
        {4.0825, 100, tw->grid(4.0825)}, // 8.25 px: the grid
        {4.085, 100, tw->grid(4.085)},   // 8.5 px
        {4.13, 100, 4.2},                // the cursor 7 px away, the cut 13
        {4.12, 100, tw->grid(4.12)},     // the cursor 8 px away, the cut 12
        {4.09, 100, tw->grid(4.09)},     // 9 px from the cut, 11 from the cursor
        {4.11, 50, 4.2},                 // at 50 px/s: the cursor 4.5 px, the cut 5.5 px
        {4.09, 50, 4},                   // the cut 4.5 px, the cursor 5.5 px
        {7.95, 100, 8},                  // the last cut, from below
        {8.07, 100, 8},                  // and from above
        {8.09, 100, tw->grid(8.09)},
        {0.05, 100, 0},
        {0.5, 1, 0},                  // 0.5 px at 1 px/s
        {0.06, 1000, tw->grid(0.06)}, // 60 px
    };
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(tw->markSnap(r.t, r.k), r.want) << r.t << " at " << r.k;
    EXPECT_NE(tw->grid(4.085), 4.0);
    EXPECT_NE(tw->grid(4.12), 4.2);
    EXPECT_NE(tw->grid(0.06), 0.0);
    // Ties keep the earlier point: the cut before the cursor, the earlier of two cuts.
    tw->setCurrentTime(5);
    EXPECT_DOUBLE_EQ(tw->markSnap(4.5, 10), 4);
    tw->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(tw->markSnap(6, 3), 4);
}

} // namespace

namespace {

TEST_F(Fixture, MarkerIdsAndIndexesOverAllTimelines)
{
    TwTimelineWindow* a = dlg->firstWindow();
    TwTimelineWindow* b = a->next;
    EXPECT_EQ(dlg->markerAdd(1, nullptr, nullptr)->id, 1u); // none anywhere: 1
    delete a->timeline()->marks.first;
    a->timeline()->marks.add(3, 1, "a");
    b->timeline()->marks.add(7, 1, "b");
    EXPECT_EQ(dlg->markerAdd(2, nullptr, b->timeline())->id, 8u);
    EXPECT_EQ(dlg->markerAdd(3, nullptr, nullptr)->id, 9u);
    // Lists of 3 and 5 markers: a global index counts through both in tab order.
    dlg->markerAdd(0.5, nullptr, nullptr);
    dlg->markerAdd(4, nullptr, b->timeline());
    dlg->markerAdd(5, nullptr, b->timeline());
    dlg->markerAdd(6, nullptr, b->timeline());
    ASSERT_EQ(a->timeline()->marks.number(), 3);
    ASSERT_EQ(b->timeline()->marks.number(), 5);
    EXPECT_EQ(dlg->markerByIndex(1, nullptr), a->timeline()->marks.find(1));
    EXPECT_EQ(dlg->markerByIndex(4, nullptr), b->timeline()->marks.find(1));
    EXPECT_EQ(dlg->markerByIndex(8, nullptr), nullptr);
    EXPECT_EQ(dlg->markerByIndex(2, nullptr), a->timeline()->marks.find(2)); // the last of the first list
    EXPECT_EQ(dlg->markerByIndex(3, nullptr), b->timeline()->marks.find(0)); // the first of the second
    EXPECT_EQ(dlg->markerByIndex(7, nullptr), b->timeline()->marks.find(4));
    TwtlMark* m = dlg->markerByIndex(4, nullptr);
    EXPECT_EQ(dlg->markerTimeline(m), b->timeline());
    // The new cut point reaches the current window's fragments.
    dlg->markerAdd(2.5, nullptr, nullptr);
    bool found = false;
    for (int i = 0; i < a->fragments().points(); ++i) found |= std::fabs(a->fragments().point(i) - 2.5) < 1e-9;
    EXPECT_TRUE(found);
    a->timeline()->marks.first->selected = 1;
    EXPECT_EQ(dlg->markerDeleteSelected(), 1);
    dlg->markerNameSet(m, "");
    EXPECT_EQ(b->timeline()->marks.number(), 5);
    // The largest ids 3 and 4, one in each list: the new one is 5, whichever list is first.
    for (TwTimelineWindow* w : {a, b})
        while (w->timeline()->marks.first) delete w->timeline()->marks.first;
    a->timeline()->marks.add(4, 1, "a");
    b->timeline()->marks.add(3, 1, "b");
    EXPECT_EQ(dlg->markerAdd(2, nullptr, nullptr)->id, 5u);
    delete a->timeline()->marks.first; // the 4
    delete a->timeline()->marks.first; // the 5
    a->timeline()->marks.add(3, 1, "a");
    b->timeline()->marks.add(4, 2, "b");
    EXPECT_EQ(dlg->markerAdd(2, nullptr, nullptr)->id, 5u);
}

} // namespace

namespace {

TEST_F(Fixture, ModesAndEatenKeys)
{
    TwTimelineWindow* tw = dlg->firstWindow();
    EXPECT_EQ(tw->mode(), TwTimelineWindow::Insert);
    tw->SetMode(TwTimelineWindow::Overwrite);
    EXPECT_EQ(tw->mode(), TwTimelineWindow::Overwrite);
    for (auto [key, eaten] :
         std::vector<std::pair<int, bool>>{{Qt::Key_S, true}, {Qt::Key_Tab, true}, {Qt::Key_Q, false}}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        e.setAccepted(false);
        static_cast<QObject*>(tw)->event(&e);
        EXPECT_EQ(e.isAccepted(), eaten) << key;
    }
    // The timelines window's command keys pass on to it: Z typed into the timeline window zooms.
    for (int key : {Qt::Key_A, Qt::Key_X, Qt::Key_Z, Qt::Key_Backspace}) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        e.setAccepted(false);
        static_cast<QObject*>(tw)->event(&e);
        EXPECT_FALSE(e.isAccepted()) << key;
    }
    double f0, t0, f1, t1;
    tw->GetVTimeSegment(&f0, &t0);
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier);
    QCoreApplication::sendEvent(tw, &z);
    tw->GetVTimeSegment(&f1, &t1);
    EXPECT_LT(t1 - f1, t0 - f0) << "Z in the timeline window did not zoom in";
}

} // namespace

// A stream that cannot seek (a pipe) is refused before anything is read: the project stays.
TEST_F(Fixture, AStreamThatCannotSeekIsRefused)
{
    const Bytes whole = saved();
    ASSERT_FALSE(whole.empty());
    ASSERT_LT(whole.size(), 4096u); // within the pipe's buffer
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], whole.data(), whole.size()), ssize_t(whole.size()));
    ::close(fds[1]);
    FILE* f = ::fdopen(fds[0], "rb");
    ASSERT_NE(f, nullptr);
    TwProject* shown = dlg->project();
    QString e;
    EXPECT_EQ(dlg->projectLoad(f, e, 0), 0);
    EXPECT_EQ(dlg->project(), shown);
    std::fclose(f);
}

// Without a file there is nothing to save to: 0, with the project shown.
TEST_F(Fixture, ProjectSaveWithoutAFileIsZero)
{
    ASSERT_TRUE(dlg->project());
    EXPECT_EQ(dlg->projectSave(nullptr), 0);
    FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    EXPECT_NE(dlg->projectSave(f), 0);
    EXPECT_GT(std::ftell(f), 0);
    std::fclose(f);
}
