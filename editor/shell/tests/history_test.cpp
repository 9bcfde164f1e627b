#include "shelltest_util.h"

#include "twundohook.h"
#include "xoqstringrecord.h"
#include "xorunlock.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace shelltest;

namespace {

struct ShellHistoryTest : ::testing::Test {
    Workbench wb;
    Target target;
    Prompts prompts;
    std::string dir;

    void SetUp() override
    {
        dir = temp();
        emptyDir(dir);
        Vmhist.clear();
        XoUndoLevels = 50;
        XoUndoStrings();
        XoSetRestoreTarget(&target);
        wb.newProject();
    }
    void TearDown() override
    {
        Vmhist.clear();
        XoSetRestoreTarget(nullptr);
        emptyDir(dir);
    }
    std::string snap(const char* letters, int n) const
    {
        char b[32];
        std::snprintf(b, sizeof b, "%s%05d.sav", letters, n);
        return dir + "/" + b;
    }
    void edits(int n, const char* prefix = "Edit")
    {
        for (int i = 0; i < n; ++i) {
            wb.addClip();
            XoHoldProject(nullptr, "%s %d", prefix, i + 1);
        }
    }
    std::vector<int> stepNumbers() const
    {
        std::vector<int> v;
        const XoHistoryItem* it = Vmhist.current;
        while (it && it->prev) it = it->prev;
        for (; it; it = it->next) v.push_back(it->number);
        return v;
    }
    std::vector<std::string> savFiles() const
    {
        std::vector<std::string> v;
        for (const std::string& f : files(dir))
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".sav") == 0) v.push_back(f);
        return v;
    }
    // The Python reader over every snapshot: file -> "<project size> <name>".
    std::map<std::string, std::string> judged()
    {
        std::vector<std::string> paths;
        for (const std::string& f : savFiles()) paths.push_back(dir + "/" + f);
        int status = 0;
        std::map<std::string, std::string> out;
        for (const std::string& l : runPython(VM_SAVCHECK, paths, &status)) {
            const size_t sp = l.find(' ');
            out[l.substr(0, sp)] = l.substr(sp + 1);
        }
        EXPECT_EQ(status, 0);
        return out;
    }
};

TEST_F(ShellHistoryTest, FirstStepIsNewProjectNumberOne)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(Vmhist.prefix, dir + "/aaa");
    EXPECT_EQ(Vmhist.number, 1);
    EXPECT_EQ(Vmhist.canUndo, 0);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("New project"));
    EXPECT_TRUE(Vmhist.UndoName(1).isNull());
    EXPECT_TRUE(Vmhist.UndoName(-1).isNull());
    EXPECT_TRUE(XoRunLockHeld(dir, "aaa"));
    const auto j = judged();
    ASSERT_EQ(j.size(), 1u);
    const std::string size = std::to_string(saveBytes(Vmprj).size());
    EXPECT_EQ(j.at("aaa00001.sav"), size + " New project");
    // the project record is the open project byte for byte
    EXPECT_EQ(projectBytes(snap("aaa", 1)), saveBytes(Vmprj));
}

TEST_F(ShellHistoryTest, EditsThroughTheModelHooksWriteNamedSnapshots)
{
    ASSERT_EQ(Vmhist.Init("Loaded"), 1);
    wb.addClip();
    XoHoldProject(nullptr, QStringLiteral("Insert clip \u00e9")); // the model's forwarder
    wb.addClip();
    XoHoldProjectSerial(nullptr, 0, QStringLiteral(""));
    std::string longName(600, 'x');
    XoHoldProject(nullptr, "%s", longName.c_str());
    XoHoldProject(nullptr, nullptr);
    EXPECT_EQ(Vmhist.number, 5);
    EXPECT_EQ(Vmhist.canUndo, 1);
    const auto j = judged();
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j.at("aaa00001.sav").substr(j.at("aaa00001.sav").find(' ') + 1), "Loaded");
    EXPECT_NE(j.at("aaa00002.sav").find("Insert clip \\xe9"), std::string::npos) << j.at("aaa00002.sav");
    // an empty name is an 8-byte record
    EXPECT_EQ(readAll(snap("aaa", 3))[2], 8);
    EXPECT_EQ(j.at("aaa00004.sav").size() - j.at("aaa00004.sav").find(' ') - 1, 511u);
    EXPECT_EQ(Vmhist.UndoName(0), QString());
    EXPECT_FALSE(Vmhist.UndoName(0).isNull());
}

TEST_F(ShellHistoryTest, RunsTakeLettersNoFileAndNoLiveRunUses)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    XoHistory second;
    ASSERT_EQ(second.Init(nullptr), 1);
    EXPECT_EQ(second.prefix, dir + "/aab");
    second.clear();
    EXPECT_FALSE(exists(snap("aab", 1)));
    EXPECT_FALSE(exists(dir + "/aab.lock"));
    Vmhist.clear();
    EXPECT_TRUE(savFiles().empty());

    // a left-over file of a crashed run keeps its letters
    writeAll(snap("aaa", 12345), {1, 2, 3});
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(Vmhist.prefix, dir + "/aab");
    Vmhist.clear();
    emptyDir(dir);

    // a run that holds its lock but has written nothing yet keeps them too
    const int fd = XoRunLockTake(dir, "aaa");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(Vmhist.prefix, dir + "/aab");
    XoRunLockRelease(fd, XoRunLockPath(dir, "aaa"), true);
    Vmhist.clear();

    // a folder named like a snapshot is no file: its letters stay free, and the run's end keeps it
    ASSERT_EQ(mkdir(snap("aaa", 7).c_str(), 0755), 0);
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(Vmhist.prefix, dir + "/aaa");
    Vmhist.clear();
    EXPECT_TRUE(exists(snap("aaa", 7)));
}

// A run started with its standard input closed takes its lock on descriptor 0: the release
// gives that one back too, its file unlinked.
TEST_F(ShellHistoryTest, ALockOnDescriptorZeroIsReleasedToo)
{
    const std::string path = XoRunLockPath(dir, "zzz");
    const int keep = ::dup(0);
    ASSERT_GE(keep, 0);
    ::close(0);
    const int fd = XoRunLockTake(dir, "zzz");
    const bool held = XoRunLockHeld(dir, "zzz");
    if (fd >= 0) XoRunLockRelease(fd, path, true);
    const bool open0 = ::fcntl(0, F_GETFD) != -1;
    const bool left = exists(path);
    ::dup2(keep, 0);
    ::close(keep);
    EXPECT_EQ(fd, 0);
    EXPECT_TRUE(held);
    EXPECT_FALSE(open0);
    EXPECT_FALSE(left);
    EXPECT_FALSE(XoRunLockHeld(dir, "zzz"));
}

TEST_F(ShellHistoryTest, EveryLetterTakenAsksForACleanUp)
{
    std::string l = "aaa";
    for (int i = 0; i < 26 * 26 * 26; ++i) {
        FILE* f = std::fopen((dir + "/" + l + "00001.sav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        for (int k = 2; k >= 0 && ++l[size_t(k)] > 'z'; --k) l[size_t(k)] = 'a';
    }
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.seen[0].caption, QStringLiteral("History initialization"));
    EXPECT_EQ(prompts.texts()[0], "Please, clean up '" + dir + "' directory.");
    EXPECT_EQ(Vmhist.prefix, dir + "/{aa");
    EXPECT_TRUE(exists(snap("{aa", 1)));
}

// Every letter group holds leftovers and the last letters are not this run's alone: the run
// writes and deletes no snapshot, and undo works from memory.
TEST_F(ShellHistoryTest, WithoutLettersOfItsOwnTheStepsStayInMemory)
{
    std::string l = "aaa";
    for (int i = 0; i < 26 * 26 * 26; ++i) {
        writeAll(dir + "/" + l + "00001.sav", {0x00});
        for (int k = 2; k >= 0 && ++l[size_t(k)] > 'z'; --k) l[size_t(k)] = 'a';
    }
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "the last letters held by a live run" : "a dead run's snapshot under them");
        Vmhist.clear();
        prompts.seen.clear();
        writeAll(snap("{aa", 1), {'o', 't', 'h', 'e', 'r'});
        const int other = live ? XoRunLockTake(dir, "{aa") : -1;
        if (live) {
            ASSERT_GE(other, 0);
        }
        const std::vector<std::string> before = savFiles();
        ASSERT_EQ(Vmhist.Init(nullptr), 1);
        ASSERT_EQ(prompts.seen.size(), 1u);
        EXPECT_NE(prompts.texts()[0].find("Undo files are off"), std::string::npos) << prompts.texts()[0];
        EXPECT_TRUE(Vmhist.inMemory);
        EXPECT_TRUE(Vmhist.prefix.empty());
        std::vector<std::vector<uint8_t>> steps{saveBytes(Vmprj)};
        for (int i = 0; i < 3; ++i) {
            edits(1);
            steps.push_back(saveBytes(Vmprj));
        }
        ASSERT_EQ(Vmhist.Undo(-3), 1);
        EXPECT_EQ(saveBytes(Vmprj), steps[0]);
        ASSERT_EQ(Vmhist.Undo(2), 1);
        EXPECT_EQ(saveBytes(Vmprj), steps[2]);
        Vmhist.clear();
        EXPECT_EQ(savFiles(), before);
        EXPECT_EQ(readAll(snap("{aa", 1)), (std::vector<uint8_t>{'o', 't', 'h', 'e', 'r'}));
        if (live) {
            EXPECT_TRUE(XoRunLockHeld(dir, "{aa"));
            XoRunLockRelease(other, XoRunLockPath(dir, "{aa"), true);
        }
    }
}

// Snapshot files are the user's alone and never written through a link planted under their name.
TEST_F(ShellHistoryTest, SnapshotsArePrivateAndNeverFollowALink)
{
    const std::string target = dir + "/made-through-the-link";
    ASSERT_EQ(symlink(target.c_str(), snap("aaa", 2).c_str()), 0); // dangling: "aaa" stays free
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    ASSERT_EQ(Vmhist.prefix, dir + "/aaa");
    edits(1); // step 2: its name is the link
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(prompts.seen.size(), 1u); // the step could not be written
    struct stat st;
    ASSERT_EQ(stat(snap("aaa", 1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A snapshot written again goes to a new file: the one written before is left whole for whoever
// still reads it, and is never truncated in place.
TEST_F(ShellHistoryTest, ASnapshotWrittenAgainIsANewFile)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(2);
    const std::string path = snap("aaa", 3);
    const std::vector<uint8_t> before = readAll(path);
    ASSERT_FALSE(before.empty());
    FILE* held = std::fopen(path.c_str(), "rb");
    ASSERT_NE(held, nullptr);
    auto rest = [](FILE* f) {
        std::vector<uint8_t> b;
        std::rewind(f);
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
        return b;
    };
    wb.addClip();
    Vmhist.Rewrite(); // the same step, a larger project
    const std::vector<uint8_t> after = readAll(path);
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(projectBytes(path), saveBytes(Vmprj));
    EXPECT_EQ(rest(held), before);
    // The step number taken again after an undo: the same.
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    std::FILE* again = std::fopen(path.c_str(), "rb");
    ASSERT_NE(again, nullptr);
    edits(1, "Branch");
    ASSERT_EQ(Vmhist.number, 3);
    EXPECT_EQ(rest(again), after);
    EXPECT_EQ(projectBytes(path), saveBytes(Vmprj));
    std::fclose(again);
    std::fclose(held);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(prompts.seen.empty());
}

TEST_F(ShellHistoryTest, SixtyEditsAtFiftyLevelsKeepElevenToSixtyOne)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(60);
    std::vector<int> want;
    for (int n = 11; n <= 61; ++n) want.push_back(n);
    EXPECT_EQ(stepNumbers(), want);
    for (int n = 1; n <= 10; ++n) EXPECT_FALSE(exists(snap("aaa", n))) << n;
    for (int n = 11; n <= 61; ++n) EXPECT_TRUE(exists(snap("aaa", n))) << n;
    EXPECT_EQ(Vmhist.UndoName(-50), QStringLiteral("Edit 10"));
    EXPECT_TRUE(Vmhist.UndoName(-51).isNull());

    // lowering the levels trims the list at the next step, which deletes one file
    XoUndoLevels = 5;
    edits(1, "After");
    EXPECT_EQ(stepNumbers(), (std::vector<int>{57, 58, 59, 60, 61, 62}));
    EXPECT_FALSE(exists(snap("aaa", 56)));
    EXPECT_TRUE(exists(snap("aaa", 55)));
}

TEST_F(ShellHistoryTest, NumbersWrapAndTheDeletedFileWrapsToo)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    Vmhist.number = 99998;
    edits(2);
    EXPECT_EQ(Vmhist.number, 0);
    EXPECT_TRUE(exists(snap("aaa", 99999)));
    EXPECT_TRUE(exists(snap("aaa", 0)));
    writeAll(snap("aaa", 99959), {0});
    Vmhist.number = 9;
    edits(1);
    EXPECT_EQ(Vmhist.number, 10);
    EXPECT_FALSE(exists(snap("aaa", 99959)));
}

TEST_F(ShellHistoryTest, SerialCallsFoldIntoOneStep)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(1);
    const int saved = Vmhist.number; // the project was saved here
    for (int i = 0; i < 10; ++i) {
        wb.addClip();
        XoHoldProjectSerial(nullptr, 77u, "Drag %d", i);
    }
    EXPECT_EQ(Vmhist.number, saved + 1);
    EXPECT_EQ(stepNumbers().size(), 3u);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Drag 0"));
    // the file holds the last state under the first call's name
    EXPECT_EQ(projectBytes(snap("aaa", 3)), saveBytes(Vmprj));
    EXPECT_EQ(judged().at("aaa00003.sav").substr(judged().at("aaa00003.sav").find(' ') + 1), "Drag 0");
    EXPECT_FALSE(Vmhist.isSaved(saved));
    EXPECT_TRUE(Vmhist.isSaved(Vmhist.number));
    EXPECT_TRUE(Vmhist.isSaved(-1));

    // another serial, or none, ends the run
    XoHoldProjectSerial(nullptr, 78u, "Other");
    XoHoldProjectSerial(nullptr, 78u, "Other again");
    EXPECT_EQ(Vmhist.number, 4);
    XoHoldProject(nullptr, "Plain");
    XoHoldProjectSerial(nullptr, 0u, "Zero");
    XoHoldProjectSerial(nullptr, 0u, "Zero");
    EXPECT_EQ(Vmhist.number, 7);

    // an undo and then the serial of the last call fold into the step the history stands on
    XoHoldProjectSerial(nullptr, 90u, "Turn");
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_EQ(Vmhist.number, 7);
    wb.addClip();
    XoHoldProjectSerial(nullptr, 90u, "Turn more");
    EXPECT_EQ(Vmhist.number, 7);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Zero"));
    EXPECT_EQ(projectBytes(snap("aaa", 7)), saveBytes(Vmprj));
}

TEST_F(ShellHistoryTest, UndoRedoReplaceTheOpenProject)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(3);
    const std::vector<uint8_t> three = saveBytes(Vmprj);
    ASSERT_EQ(Vmhist.Undo(-2), 1);
    EXPECT_EQ(Vmhist.number, 2);
    EXPECT_EQ(Vmhist.canUndo, 1);
    ASSERT_EQ(target.replaced.size(), 1u);
    EXPECT_EQ(target.replaced[0], Vmprj);
    EXPECT_EQ(target.previewFlushes, 1);
    EXPECT_EQ(saveBytes(Vmprj), projectBytes(snap("aaa", 2)));
    // the clips came back with their effect
    int clips = 0;
    for (TwClip* c = Vmprj->first->bottom->first; c; c = c->next, ++clips) EXPECT_EQ(c->effect, wb.gen);
    EXPECT_EQ(clips, 1); // step 2: the first edit's one clip
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Edit 1"));
    EXPECT_EQ(Vmhist.UndoName(1), QStringLiteral("Edit 2"));
    ASSERT_EQ(Vmhist.Undo(2), 1);
    EXPECT_EQ(saveBytes(Vmprj), three);
    ASSERT_EQ(Vmhist.Undo(0), 1); // reloads the current step
    EXPECT_EQ(saveBytes(Vmprj), three);
    // the old projects were destroyed: only the open one is alive
    int live = 0;
    for (TwProject* p = TwProject::TwProjectList; p; p = p->next) ++live;
    EXPECT_EQ(live, 1);
    EXPECT_TRUE(prompts.seen.empty());
}

TEST_F(ShellHistoryTest, NewEditAfterUndoClearsRedo)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(5);
    ASSERT_EQ(Vmhist.Undo(-3), 1);
    EXPECT_EQ(Vmhist.number, 3);
    wb.addClip();
    XoHoldProject(nullptr, "Branch");
    EXPECT_EQ(Vmhist.number, 4);
    EXPECT_TRUE(Vmhist.UndoName(1).isNull());
    EXPECT_EQ(stepNumbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(judged().at("aaa00004.sav").substr(judged().at("aaa00004.sav").find(' ') + 1), "Branch");
    // the replaced redo states are gone from the disk as well
    EXPECT_FALSE(exists(snap("aaa", 5)));
    EXPECT_FALSE(exists(snap("aaa", 6)));
    EXPECT_EQ(Vmhist.Undo(1), 0);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"No undo"}));
}

TEST_F(ShellHistoryTest, NoUndoCasesLeaveTheHistoryWhereItWas)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    TwProject* open = Vmprj;
    EXPECT_EQ(Vmhist.Undo(-1), 0); // only step
    edits(2);
    EXPECT_EQ(Vmhist.Undo(1), 0); // newest step
    std::remove(snap("aaa", 2).c_str());
    EXPECT_EQ(Vmhist.Undo(-1), 0); // its file is gone
    EXPECT_EQ(Vmhist.number, 3);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Edit 2"));
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"No undo", "No undo", "No undo"}));
    for (const XoPrompt& q : prompts.seen) EXPECT_EQ(q.caption, QStringLiteral("Editing History"));
    EXPECT_EQ(Vmprj, open);
    EXPECT_TRUE(target.replaced.empty());
}

TEST_F(ShellHistoryTest, SnapshotThatDoesNotLoadKeepsTheCurrentStep)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(2);
    const int mark = Vmhist.number;
    std::vector<uint8_t> b = readAll(snap("aaa", 2));
    b.resize(b.size() - 3); // cut inside the project record
    writeAll(snap("aaa", 2), b);
    TwProject* open = Vmprj;
    EXPECT_EQ(Vmhist.Undo(-1), 0);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Failed to load undo step\n" + snap("aaa", 2) + "\n", 0), 0u)
        << prompts.texts()[0];
    EXPECT_EQ(Vmprj, open);
    EXPECT_EQ(Vmhist.number, mark);
    EXPECT_TRUE(Vmhist.isSaved(mark));
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Edit 2"));
    EXPECT_EQ(Vmhist.Undo(-2), 1); // the step before it still loads
}

// The project named on the command line is loaded, and its load recorded, before the history
// starts. The history starts with its own first step alone: an undo right after the start finds
// nothing to go back to, and the first edit undoes to the project as it was opened. (Going back to
// the load's step let the next edit delete snapshot 00001, which both steps named, and that edit
// could not be undone.)
TEST_F(ShellHistoryTest, AStepBeforeInitIsDroppedAndTheFirstEditUndoes)
{
    XoHoldProject(nullptr, "Load project");
    EXPECT_TRUE(savFiles().empty());
    const std::vector<uint8_t> opened = saveBytes(Vmprj);
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(stepNumbers(), (std::vector<int>{1}));
    EXPECT_EQ(Vmhist.canUndo, 0);
    EXPECT_TRUE(Vmhist.UndoName(-1).isNull());
    EXPECT_EQ(Vmhist.Undo(-1), 0);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"No undo"}));
    edits(1, "Move clips");
    EXPECT_EQ(stepNumbers(), (std::vector<int>{1, 2}));
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_EQ(saveBytes(Vmprj), opened);
    ASSERT_EQ(Vmhist.Undo(1), 1);
    EXPECT_NE(saveBytes(Vmprj), opened);
}

// A history that was never set up writes no snapshot of its steps, so going back to one of them
// finds nothing to load.
TEST_F(ShellHistoryTest, BeforeInitNoStepCanBeGoneBackTo)
{
    XoHistory fresh;
    fresh.HoldProject(QStringLiteral("Load project"), 0);
    wb.addClip();
    fresh.HoldProject(QStringLiteral("Edit"), 0);
    EXPECT_EQ(fresh.canUndo, 1);
    TwProject* open = Vmprj;
    const std::vector<uint8_t> now = saveBytes(Vmprj);
    EXPECT_EQ(fresh.Undo(-1), 0);
    EXPECT_EQ(fresh.Undo(0), 0);
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"No undo", "No undo"}));
    EXPECT_EQ(Vmprj, open);
    EXPECT_EQ(saveBytes(Vmprj), now);
    EXPECT_TRUE(target.replaced.empty());
    EXPECT_EQ(fresh.number, 2);
    EXPECT_EQ(fresh.UndoName(0), QStringLiteral("Edit"));
    EXPECT_TRUE(files(dir).empty());
}

TEST_F(ShellHistoryTest, SnapshotThatCannotBeCreatedIsReported)
{
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    ASSERT_EQ(mkdir(snap("aaa", 2).c_str(), 0755), 0); // a folder where the file should go
    edits(1);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.texts()[0], "Could not create autosave file" + snap("aaa", 2));
    EXPECT_EQ(Vmhist.number, 2);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Edit 1"));
    rmdir(snap("aaa", 2).c_str());
    EXPECT_EQ(Vmhist.Undo(0), 0);
    EXPECT_EQ(prompts.texts().back(), "No undo");
}

// A snapshot whose recovery parts could not be written is a failed save, reported with its file
// name, at the first step as at every edit.
TEST_F(ShellHistoryTest, ASnapshotWhosePartsFailIsReported)
{
    target.partsResult = 0;
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(1);
    const std::vector<std::string> t = prompts.texts();
    ASSERT_EQ(t.size(), 2u);
    for (int n : {1, 2}) {
        const std::string want = "Failed to save undo step\n" + snap("aaa", n) + "\n";
        EXPECT_EQ(t[n - 1].compare(0, want.size(), want), 0) << t[n - 1];
    }
    target.partsResult = 1;
    edits(1);
    EXPECT_EQ(prompts.seen.size(), 2u);
}

// Undo past a load (or a New) shows the project of another file: a save must go to that file,
// never over the file loaded after it. A Save As between steps is no step's: undo keeps it.
TEST_F(ShellHistoryTest, UndoPastALoadNamesTheFileOfTheStepShown)
{
    target.setProjectFileName("/p/a.vmpf");
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    edits(1); // on a
    target.setProjectFileName("/p/b.vmpf");
    XoHoldProject(nullptr, "Load project ");
    edits(1, "On b");
    target.setProjectFileName("/p/c.vmpf"); // Save As
    target.captions.clear();

    ASSERT_EQ(Vmhist.Undo(-1), 1); // back to the load: the same file
    EXPECT_EQ(target.named, QByteArray("/p/c.vmpf"));
    EXPECT_TRUE(target.captions.empty());
    ASSERT_EQ(Vmhist.Undo(-1), 1); // past it
    EXPECT_EQ(target.named, QByteArray("/p/a.vmpf"));
    EXPECT_EQ(target.captions, std::vector<QString>{QStringLiteral("[/p/a.vmpf] - Velmira")});
    ASSERT_EQ(Vmhist.Undo(+1), 1); // the load again
    EXPECT_EQ(target.named, QByteArray("/p/b.vmpf"));

    target.setProjectFileName(QByteArray()); // New
    XoHoldProject(nullptr, "New project");
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_EQ(target.named, QByteArray("/p/b.vmpf"));
    ASSERT_EQ(Vmhist.Undo(+1), 1);
    EXPECT_EQ(target.named, QByteArray());
    EXPECT_EQ(target.captions.back(), QStringLiteral("[Untitled] - Velmira"));
}

TEST_F(ShellHistoryTest, ItemsAddRemoveAndUnknownNames)
{
    Vmhist.ItemAdd(QString(), 5);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Unknown action"));
    Vmhist.ItemAdd(QStringLiteral("b"), 6);
    Vmhist.ItemAdd(QStringLiteral("c"), 7);
    Vmhist.ItemRemove(Vmhist.current->prev);
    EXPECT_EQ(stepNumbers(), (std::vector<int>{5, 7}));
    XoUndoLevels = 0;
    Vmhist.ItemAdd(QStringLiteral("d"), 8);
    EXPECT_EQ(stepNumbers(), (std::vector<int>{8}));
}

TEST(ShellSaveName, CheckTable)
{
    struct Case {
        const char* name;
        int want;
    } cases[] = {
        {"abc00001.sav", 3},   {"/home/u/.vmedit.temp/abc00001.sav", 24},
        {"c:abc00001.sav", 5}, {"dir\\abc00001.sav", 7},
        {"ab-00042.sav", 3},   {"abc0001.sav", 0},
        {"abc0000x.sav", 0},   {"abc00001", 0},
        {"abc1.sav", 0},       {"abcde.sav", 0},
        {"abcdefgh.sav", 0},   {"abc00001.sav.bak", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(myStringCheckForSaveName(QString::fromLatin1(c.name)), c.want) << c.name;
        EXPECT_EQ(XoSaveNameDigits(c.name), c.want) << c.name;
    }
}

} // namespace
