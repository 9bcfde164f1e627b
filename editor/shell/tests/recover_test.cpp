#include "shelltest_util.h"

#include "xorecover.h"
#include "xorunlock.h"
#include "twundohook.h"
#include "xorecord.h"
#include "xoshellsvc.h"

#include <QCoreApplication>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace shelltest;

namespace {

struct ShellRecoverTest : ::testing::Test {
    Workbench wb;
    Target target;
    Prompts prompts;
    std::vector<std::string> said;
    std::string dir;

    void SetUp() override
    {
        dir = temp();
        emptyDir(dir);
        Vmhist.clear();
        XoUndoLevels = 50;
        XoUndoStrings();
        XoSetRestoreTarget(&target);
        XoSetStatusSink([this](const QString& t) { said.push_back(t.toStdString()); });
    }
    void TearDown() override
    {
        XoSetStatusSink(nullptr);
        Vmhist.clear();
        XoSetRestoreTarget(nullptr);
        Workbench::dropProject();
        emptyDir(dir);
    }
    std::string snap(const std::string& letters, int n) const
    {
        char b[32];
        std::snprintf(b, sizeof b, "%s%05d.sav", letters.c_str(), n);
        return dir + "/" + b;
    }
    void touch(const std::string& name) { writeAll(dir + "/" + name, {0x00}); }

    // A run of real snapshots under the letters, numbered first..first+count-1 (wrapping); the
    // project bytes of each number.
    std::map<int, std::vector<uint8_t>> makeRun(const std::string& letters, int first, int count,
                                                const char* projectName = "")
    {
        std::map<int, std::vector<uint8_t>> out;
        wb.newProject(projectName);
        EXPECT_EQ(Vmhist.Init(nullptr), 1);
        std::vector<std::pair<std::string, int>> made{{Vmhist.fileName(1), first}};
        Vmhist.number = first; // the next step is first + 1
        for (int i = 1; i < count; ++i) {
            wb.addClip();
            XoHoldProject(nullptr, "Step %d", i);
            made.push_back({Vmhist.fileName(Vmhist.number), Vmhist.number});
        }
        for (auto& [file, n] : made) {
            out[n] = projectBytes(file);
            writeAll(snap(letters, n), readAll(file));
        }
        Vmhist.clear();
        Workbench::dropProject();
        return out;
    }
    QStringList paths(std::initializer_list<std::string> l)
    {
        QStringList out;
        for (const std::string& s : l) out.append(QString::fromStdString(s));
        return out;
    }
};

TEST_F(ShellRecoverTest, NothingToFind)
{
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    EXPECT_EQ(XoDeleteLostProjects(), 0);
    for (const char* n : {"notes.txt", "abc1.sav", "abcde.sav", "abcdefgh.sav", "abc00001.bak"}) touch(n);
    ASSERT_EQ(mkdir((dir + "/zzz00001.sav").c_str(), 0755), 0); // not a file
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    EXPECT_EQ(XoDeleteLostProjects(), 0);
    for (const char* n : {"notes.txt", "abc1.sav", "abcde.sav", "abcdefgh.sav", "abc00001.bak", "zzz00001.sav"})
        EXPECT_TRUE(exists(dir + "/" + n)) << n;
    EXPECT_TRUE(said.empty());
}

TEST_F(ShellRecoverTest, GroupsByLettersNewestByTheNumberRing)
{
    for (const char* n : {"abc00003.sav", "abc00017.sav", "abd00001.sav", "abcde.sav", "ab-00042.sav"}) touch(n);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("ab-", 42), snap("abc", 17), snap("abd", 1)}));
    emptyDir(dir);
    // names of other encodings: the letters are the first three bytes
    touch(
        "\xc3\xa9"
        "b00001.sav");
    touch(
        "\xff\xfe\xfd"
        "00002.sav");
    touch(
        "\xc3\xa9"
        "ab00001.sav"); // nine bytes before the dot: no snapshot name
    const QStringList odd = XoThereAreLostProjects();
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(XoDeleteLostProjects(), 2);
    EXPECT_EQ(files(dir).size(), 1u);
    emptyDir(dir);
    // a run whose numbering wrapped: 00001 is its newest step
    for (const char* n : {"xyz99998.sav", "xyz99999.sav", "xyz00000.sav", "xyz00001.sav", "xza99999.sav"}) touch(n);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("xyz", 1), snap("xza", 99999)}));
}

TEST_F(ShellRecoverTest, RecoversTheNewestAndContinuesTheRun)
{
    const auto run = makeRun("abc", 1, 17, "/home/u/p.vmpf");
    ASSERT_EQ(run.size(), 17u);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("abc", 17)}));
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(said, (std::vector<std::string>{"Recovering project from '" + snap("abc", 17) + "'...", "Recovered"}));
    ASSERT_NE(Vmprj, nullptr);
    EXPECT_EQ(target.replaced, std::vector<TwProject*>{Vmprj});
    EXPECT_EQ(saveBytes(Vmprj), run.at(17));
    EXPECT_EQ(target.captions, std::vector<QString>{QStringLiteral("[/home/u/p.vmpf] - Velmira")});
    EXPECT_EQ(target.fileNames, std::vector<QByteArray>{QByteArray("/home/u/p.vmpf")});
    // the history took the run over: its letters, its number, its older steps
    EXPECT_EQ(Vmhist.prefix, dir + "/abc");
    EXPECT_EQ(Vmhist.number, 17);
    EXPECT_EQ(Vmhist.canUndo, 1);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Step 16"));
    EXPECT_EQ(Vmhist.UndoName(-16), QStringLiteral("New project"));
    EXPECT_TRUE(XoRunLockHeld(dir, "abc"));
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty()); // now a live run's files
    // the saved mark stays where the window was built: the recovered project is unsaved
    EXPECT_EQ(target.mark, 0);
    EXPECT_FALSE(Vmhist.isSaved(target.mark));
    wb.addClip();
    XoHoldProject(nullptr, "Next");
    EXPECT_TRUE(exists(snap("abc", 18)));
    ASSERT_EQ(Vmhist.Undo(-2), 1);
    EXPECT_EQ(saveBytes(Vmprj), run.at(16));
    Vmhist.clear();
    EXPECT_TRUE(files(dir).empty());
}

// The snapshot files the recovery reads, the newest and the older steps', are closed again.
TEST_F(ShellRecoverTest, NoSnapshotStaysOpenAfterTheRecovery)
{
    auto openSnapshots = [this] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
            if (!ec && to.rfind(dir + "/", 0) == 0 && to.size() > 4 && to.compare(to.size() - 4, 4, ".sav") == 0)
                out.push_back(to);
        }
        return out;
    };
    makeRun("abc", 1, 6);
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    ASSERT_EQ(Vmhist.UndoName(-1), QStringLiteral("Step 4")); // older steps read as well
    EXPECT_EQ(openSnapshots(), std::vector<std::string>{});
    Vmhist.clear();
}

// The recovered history takes as many older snapshots as there are undo levels, no more.
TEST_F(ShellRecoverTest, TheRecoveredHistoryKeepsTheUndoLevels)
{
    const int levels = XoUndoLevels;
    XoUndoLevels = 4;
    makeRun("abd", 1, 8, "/home/u/q.vmpf");
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(Vmhist.number, 8);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Step 7"));
    EXPECT_EQ(Vmhist.UndoName(-3), QStringLiteral("Step 4"));
    ASSERT_EQ(Vmhist.Undo(-4), 1);
    EXPECT_EQ(Vmhist.canUndo, 0); // the fourth older step is the first one kept
    XoUndoLevels = levels;
    Vmhist.clear();
}

TEST_F(ShellRecoverTest, FallsBackOneStepWrappingBelowZero)
{
    struct Case {
        int first, count, broken, from;
    } cases[] = {
        {1, 17, 17, 16},       // the newest does not rebuild: the one before does
        {99990, 11, 0, 99999}, // the newest is 00000: the one before is 99999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        const auto run = makeRun("abc", c.first, c.count);
        std::vector<uint8_t> b = readAll(snap("abc", c.broken));
        b.resize(b.size() / 2);
        writeAll(snap("abc", c.broken), b);
        said.clear();
        target.captions.clear();
        ASSERT_EQ(XoRecoverLostProjects(), 1);
        EXPECT_EQ(said, (std::vector<std::string>{"Recovering project from '" + snap("abc", c.broken) + "'...",
                                                  "Recovering failed...",
                                                  "Recovering project from '" + snap("abc", c.from) + "'..."}));
        EXPECT_EQ(saveBytes(Vmprj), run.at(c.from));
        EXPECT_TRUE(target.captions.empty()); // the project has no name
        EXPECT_EQ(Vmhist.number, c.from);
        // the next step writes over the file that did not rebuild
        wb.addClip();
        XoHoldProject(nullptr, "Next");
        EXPECT_EQ(Vmhist.number, c.broken);
        EXPECT_EQ(projectBytes(snap("abc", c.broken)), saveBytes(Vmprj));
        Vmhist.clear();
        Workbench::dropProject();
        emptyDir(dir);
    }
}

// A newest snapshot that cannot be opened (here: no descriptor left for it) is said so, and
// the step before it is not tried.
TEST_F(ShellRecoverTest, ANewestSnapshotThatCannotBeOpenedTriesNoOlderOne)
{
    makeRun("abc", 1, 3);
    // Every descriptor below the limit in use but one: the run's lock takes it, the snapshot
    // finds none.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> held;
    int fd = -1;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < 255) held.push_back(fd);
    ASSERT_EQ(fd, 255);
    ::close(fd);
    rlimit low = old;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const int r = XoRecoverLostProjects();
    setrlimit(RLIMIT_NOFILE, &old);
    for (int h : held) ::close(h);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(said, (std::vector<std::string>{"Recovering project from '" + snap("abc", 3) + "'...",
                                              "Can't open file..."}));
    EXPECT_EQ(Vmprj, nullptr);
    EXPECT_FALSE(XoRunLockHeld(dir, "abc")); // given back
}

TEST_F(ShellRecoverTest, AGroupThatFailsLeavesTheNextOne)
{
    touch("aaa00005.sav");
    touch("aaa00004.sav");
    makeRun("bbb", 1, 3);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("aaa", 5), snap("bbb", 3)}));
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(said.back(), "Recovered");
    EXPECT_EQ(said.size(), 6u);
    EXPECT_EQ(Vmhist.prefix, dir + "/bbb");
    EXPECT_FALSE(XoRunLockHeld(dir, "aaa")); // given back
    // set aside, kept, said, and never offered again
    EXPECT_FALSE(exists(snap("aaa", 5)));
    EXPECT_TRUE(exists(snap("aaa", 5) + ".failed"));
    EXPECT_TRUE(exists(snap("aaa", 4) + ".failed"));
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_NE(prompts.texts()[0].find(snap("aaa", 5) + ".failed\n"), std::string::npos) << prompts.texts()[0];
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
}

// However many groups fail, one box says so.
TEST_F(ShellRecoverTest, ManyGroupsThatFailAreSaidInOneBox)
{
    for (char c = 'a'; c < 'i'; ++c) touch(std::string("aa") + c + "00001.sav");
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_NE(prompts.texts()[0].find("(and 3 more)"), std::string::npos) << prompts.texts()[0];
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
    EXPECT_EQ(prompts.seen.size(), 1u);
}

// The box names at most five of the groups set aside; the rest are counted.
TEST_F(ShellRecoverTest, TheFailedBoxNamesFiveAndCountsTheRest)
{
    struct Case {
        int groups;
        const char* more; // nullptr: no count line
    } cases[] = {{1, nullptr}, {5, nullptr}, {6, "(and 1 more)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groups);
        emptyDir(dir);
        prompts.seen.clear();
        for (int g = 0; g < c.groups; ++g) touch(std::string("ab") + char('a' + g) + "00001.sav");
        EXPECT_EQ(XoRecoverLostProjects(), 0);
        ASSERT_EQ(prompts.seen.size(), 1u);
        const std::string text = prompts.texts()[0];
        size_t named = 0;
        for (size_t at = text.find(".failed\n"); at != std::string::npos; at = text.find(".failed\n", at + 1)) ++named;
        EXPECT_EQ(named, size_t(std::min(c.groups, 5))) << text;
        if (c.more)
            EXPECT_NE(text.find(c.more), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("more)"), std::string::npos) << text;
    }
}

// Of numbers that lie evenly round the number ring, none follows the widest gap more than
// another: the highest is the newest.
TEST_F(ShellRecoverTest, EvenlySpreadNumbersTakeTheHighest)
{
    struct Case {
        std::vector<int> numbers;
        int newest;
    } cases[] = {{{0, 50000}, 50000}, {{25000, 75000}, 75000}, {{1, 33334, 66667}, 66667}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newest);
        emptyDir(dir);
        for (int n : c.numbers) {
            char b[32];
            std::snprintf(b, sizeof b, "abc%05d.sav", n);
            touch(b);
        }
        EXPECT_EQ(XoThereAreLostProjects(), paths({snap("abc", c.newest)}));
    }
}

// An empty snapshot (a run killed as it began to write) holds nothing to recover: a group of
// them is never offered and goes; in a group with a real one, the newest real one is rebuilt.
TEST_F(ShellRecoverTest, EmptySnapshotsAreNeverOffered)
{
    writeAll(snap("aaa", 3), {});
    writeAll(snap("aaa", 4), {});
    const auto run = makeRun("bbb", 1, 2);
    writeAll(snap("bbb", 3), {});
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("bbb", 2)}));
    EXPECT_FALSE(exists(snap("aaa", 3)));
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(saveBytes(Vmprj), run.at(2));
    EXPECT_TRUE(prompts.seen.empty());
}

// A run whose one snapshot is numbered 00000 is a lost project like any other: it is offered,
// kept on disk, and rebuilt from that snapshot.
TEST_F(ShellRecoverTest, ASnapshotNumberedZeroIsALostProject)
{
    const auto run = makeRun("qrs", 0, 1);
    ASSERT_EQ(run.count(0), 1u);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("qrs", 0)}));
    EXPECT_TRUE(exists(snap("qrs", 0)));
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(said.back(), "Recovered");
    EXPECT_EQ(saveBytes(Vmprj), run.at(0));
    EXPECT_EQ(Vmhist.number, 0);
}

TEST_F(ShellRecoverTest, WithoutTheTimelinesWindowNothingIsRebuilt)
{
    makeRun("abc", 1, 2);
    XoSetRestoreTarget(nullptr);
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    EXPECT_EQ(Vmprj, nullptr);
    EXPECT_TRUE(Vmhist.prefix.empty());
    EXPECT_FALSE(XoRunLockHeld(dir, "abc"));
}

TEST_F(ShellRecoverTest, ForgettingDeletesEveryLostSnapshot)
{
    for (int n = 1; n <= 5; ++n) touch("aab0000" + std::to_string(n) + ".sav");
    for (int n = 7; n <= 9; ++n) touch("aac0000" + std::to_string(n) + ".sav");
    touch("zzz00000.sav");
    touch("abcde.sav");
    touch("aab00001.txt");
    EXPECT_EQ(XoDeleteLostProjects(), 9);
    EXPECT_EQ(files(dir), (std::vector<std::string>{"aab00001.txt", "abcde.sav"}));
}

TEST_F(ShellRecoverTest, LiveRunsAreNeverLostProjects)
{
    touch("abc00001.sav");
    touch("abd00001.sav");
    const int fd = XoRunLockTake(dir, "abc"); // as another run of the editor would
    ASSERT_GE(fd, 0);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("abd", 1)}));
    EXPECT_EQ(XoDeleteLostProjects(), 1);
    EXPECT_TRUE(exists(snap("abc", 1)));
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    XoRunLockRelease(fd, XoRunLockPath(dir, "abc"), true);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("abc", 1)}));
}

// A lock file that cannot be opened (no such folder, or its name a symbolic link) is no lock:
// -1, never a descriptor.
TEST_F(ShellRecoverTest, ALockFileThatCannotBeOpenedIsNoLock)
{
    const std::string link = XoRunLockPath(dir, "abl");
    ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), link.c_str()), 0);
    struct Case {
        std::string dir, letters;
    } cases[] = {{dir + "/missing", "abc"}, {dir, "abl"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir + " " + c.letters);
        EXPECT_EQ(XoRunLockTake(c.dir, c.letters), -1);
        EXPECT_EQ(XoRunLockTake(c.dir, c.letters, [] {}), -1);
    }
    unlink(link.c_str());
}

// The name given to another file while the lock is taken: the lock is let go and taken on the
// file the name points to now, eight tries at most.
TEST_F(ShellRecoverTest, ALockFileReplacedWhileLockingIsTakenAgainEightTimesAtMost)
{
    const std::string path = XoRunLockPath(dir, "abc");
    struct Case {
        int replaced; // the first tries whose file is replaced
        bool taken;
    };
    for (const Case c : {Case{0, true}, Case{1, true}, Case{7, true}, Case{8, false}, Case{20, false}}) {
        SCOPED_TRACE(c.replaced);
        int tries = 0;
        const int fd = XoRunLockTake(dir, "abc", [&] {
            if (tries++ >= c.replaced) return;
            ASSERT_EQ(unlink(path.c_str()), 0);
            writeAll(path, {0x00});
        });
        EXPECT_EQ(tries, std::min(c.replaced + 1, 8));
        EXPECT_EQ(fd >= 0, c.taken);
        if (fd >= 0) {
            struct stat a, b;
            ASSERT_EQ(fstat(fd, &a), 0);
            ASSERT_EQ(stat(path.c_str(), &b), 0);
            EXPECT_EQ(a.st_ino, b.st_ino); // the file the name points to
            EXPECT_TRUE(XoRunLockHeld(dir, "abc"));
        }
        XoRunLockRelease(fd, path, true);
        EXPECT_FALSE(XoRunLockHeld(dir, "abc"));
    }
}

// With standard input closed, the lock file's descriptor is 0, a lock like any other.
TEST_F(ShellRecoverTest, TheLockIsTakenWithStandardInputClosed)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(0);
        const int fd = XoRunLockTake(dir, "abc");
        const bool held = XoRunLockHeld(dir, "abc");
        _exit(fd == 0 && held ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Reads one line a child wrote to the pipe (bounded wait).
std::string readLine(int fd)
{
    std::string s;
    char c;
    for (int i = 0; i < 4096; ++i) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{20, 0};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0 || read(fd, &c, 1) != 1 || c == '\n') break;
        s += c;
    }
    return s;
}

// A child records edits and waits; the parent ends it with SIGKILL.
pid_t editingChild(Workbench& wb, int edits, int* readFd)
{
    int p[2];
    if (pipe(p) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        wb.newProject("/work/film.vmpf");
        Vmhist.Init(nullptr);
        for (int i = 0; i < edits; ++i) {
            wb.addClip();
            XoHoldProject(nullptr, "Child edit %d", i + 1);
        }
        const std::string line = Vmhist.prefix + " " + std::to_string(Vmhist.number) + "\n";
        if (write(p[1], line.data(), line.size()) < 0) _exit(2);
        for (;;) pause();
    }
    close(p[1]);
    *readFd = p[0];
    return pid;
}

TEST_F(ShellRecoverTest, KilledRunIsRecoveredByTheNext)
{
    int fd = -1;
    const pid_t child = editingChild(wb, 6, &fd);
    ASSERT_GT(child, 0);
    const std::string line = readLine(fd);
    close(fd);
    ASSERT_EQ(line, dir + "/aaa 7");
    // alive: its files are not lost
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
    EXPECT_EQ(XoDeleteLostProjects(), 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("aaa", 7)}));
    const std::vector<uint8_t> last = projectBytes(snap("aaa", 7));
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(saveBytes(Vmprj), last);
    EXPECT_EQ(target.captions, std::vector<QString>{QStringLiteral("[/work/film.vmpf] - Velmira")});
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Child edit 6"));
    wb.addClip();
    XoHoldProject(nullptr, "After recovery");
    EXPECT_EQ(Vmhist.number, 8);
    EXPECT_TRUE(exists(snap("aaa", 8)));
    int st = 0;
    const auto j = runPython(VM_SAVCHECK, {snap("aaa", 8)}, &st);
    EXPECT_EQ(st, 0);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_NE(j[0].find(" After recovery"), std::string::npos) << j[0];
}

TEST_F(ShellRecoverTest, TwoLiveRunsNeverListEachOther)
{
    int fd = -1;
    const pid_t child = editingChild(wb, 2, &fd);
    ASSERT_GT(child, 0);
    EXPECT_EQ(readLine(fd), dir + "/aaa 3");
    close(fd);
    wb.newProject();
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    EXPECT_EQ(Vmhist.prefix, dir + "/aab");
    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());

    // a third start sees neither
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t third = fork();
    if (third == 0) {
        close(p[0]);
        const std::string n = std::to_string(XoThereAreLostProjects().size()) + "\n";
        _exit(write(p[1], n.data(), n.size()) < 0 ? 2 : 0);
    }
    close(p[1]);
    EXPECT_EQ(readLine(p[0]), "0");
    close(p[0]);
    int status = 0;
    waitpid(third, &status, 0);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("aaa", 3)}));
}

// A recovered project that stops the editor before it was shown and the editor went on (a crash
// while it is rebuilt or first drawn), or here before any event was handled, is set aside at the
// next start: recovery cannot loop.
TEST_F(ShellRecoverTest, ARecoveryThatStoppedTheEditorIsSetAside)
{
    makeRun("abc", 1, 3);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        const std::string line = std::to_string(XoRecoverLostProjects()) + "\n";
        if (write(p[1], line.data(), line.size()) < 0) _exit(2);
        for (;;) pause();
    }
    close(p[1]);
    EXPECT_EQ(readLine(p[0]), "1");
    close(p[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    EXPECT_TRUE(XoThereAreLostProjects().isEmpty());
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_NE(prompts.texts()[0].find("stopped Velmira"), std::string::npos) << prompts.texts()[0];
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(exists(snap("abc", n) + ".failed")) << n;
    EXPECT_EQ(XoRecoverLostProjects(), 0);
    EXPECT_EQ(XoDeleteLostProjects(), 0);
    EXPECT_EQ(Vmprj, nullptr);
    EXPECT_TRUE(exists(snap("abc", 3) + ".failed"));

    // once the recovered run writes a step, a later stop is an ordinary lost run again
    emptyDir(dir);
    prompts.seen.clear();
    makeRun("abc", 1, 3);
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    wb.addClip();
    XoHoldProject(nullptr, "After recovery");
    ASSERT_TRUE(exists(snap("abc", 4)));
    EXPECT_FALSE(exists(XoRecoveringMarkPath(dir, "abc")));
    Vmhist.clear();
    EXPECT_TRUE(files(dir).empty());
}

} // namespace

namespace {

// Once the recovered project was shown and the editor went on, a stop before the first edit (a
// crash while the user looks at it, a kill, a power cut) leaves an ordinary lost run, offered again.
TEST_F(ShellRecoverTest, AStopAfterTheRecoveredProjectWasShownIsAnOrdinaryLostRun)
{
    makeRun("abc", 1, 3);
    const std::string mark = XoRecoveringMarkPath(dir, "abc");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(p[0]);
        int argc = 1;
        char name[] = "vmedit";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        const int r = XoRecoverLostProjects();
        const bool markedWhileRecovering = exists(mark);
        for (int i = 0; i < 100 && exists(mark); ++i) QCoreApplication::processEvents();
        const std::string line = std::to_string(r) + (markedWhileRecovering ? " marked" : "") +
                                 (exists(mark) ? " kept" : " gone") + "\n";
        if (write(p[1], line.data(), line.size()) < 0) _exit(2);
        for (;;) pause();
    }
    close(p[1]);
    EXPECT_EQ(readLine(p[0]), "1 marked gone");
    close(p[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    EXPECT_EQ(XoThereAreLostProjects(), paths({snap("abc", 3)}));
    EXPECT_TRUE(prompts.seen.empty());
    EXPECT_FALSE(exists(snap("abc", 3) + ".failed"));
}

// A restore target whose project files have one part after the project: a preview-like record
// holding a number. It says what undo and recovery asked of it.
struct PartsTarget : Target {
    uint32_t part = 0;
    int restores = 0;
    std::vector<uint32_t> loaded; // the numbers loadParts found, one entry a call
    void restore(TwProject* p) override
    {
        ++restores;
        Target::replace(p);
    }
    int saveParts(FILE* f) override { return XoWriteRecordHeader(f, 0xCF48, 10) && XoWriteU32(f, part) ? 1 : 0; }
    void loadParts(FILE* f) override
    {
        uint32_t found = 0;
        std::rewind(f);
        XoRecordHeader h;
        while (XoPeekRecordHeader(f, &h) && h.size >= 6) {
            const long at = std::ftell(f);
            if (h.type == 0xCF48) {
                XoRecordIn r(f);
                r.readU32(&found);
            }
            if (std::fseek(f, at + long(h.size), SEEK_SET) != 0) break;
        }
        loaded.push_back(found);
    }
};

// The part a snapshot file carries after its project (0 when none).
uint32_t partOf(const std::string& snapshot)
{
    const std::vector<uint8_t> b = readAll(snapshot);
    size_t at = 0;
    while (at + 6 <= b.size()) {
        const unsigned t = b[at] | b[at + 1] << 8;
        const uint32_t s = b[at + 2] | b[at + 3] << 8 | b[at + 4] << 16 | uint32_t(b[at + 5]) << 24;
        if (s < 6 || at + s > b.size()) return 0;
        if (t == 0xCF48 && s == 10) return b[at + 6] | b[at + 7] << 8 | b[at + 8] << 16 | uint32_t(b[at + 9]) << 24;
        at += s;
    }
    return 0;
}

} // namespace

// Every snapshot carries the parts of the project file after the project; undo restores the
// project alone (this target keys no parts), the recovery the parts too; a refresh writes the
// current step's file again.
TEST_F(ShellRecoverTest, SnapshotsCarryThePartsAfterTheProjectForTheRecoveryAlone)
{
    PartsTarget parts;
    XoSetRestoreTarget(&parts);
    wb.newProject();
    parts.part = 11;
    ASSERT_EQ(Vmhist.Init(nullptr), 1);
    wb.addClip();
    parts.part = 12;
    XoHoldProject(nullptr, "Second");
    EXPECT_EQ(partOf(Vmhist.fileName(1)), 11u);
    EXPECT_EQ(partOf(Vmhist.fileName(2)), 12u);
    int st = 0;
    EXPECT_EQ(runPython(VM_SAVCHECK, {Vmhist.fileName(1), Vmhist.fileName(2)}, &st).size(), 2u);
    EXPECT_EQ(st, 0);

    // Undo: the project comes back through restore; the parts are the window's own.
    ASSERT_EQ(Vmhist.Undo(-1), 1);
    EXPECT_EQ(parts.restores, 1);
    EXPECT_TRUE(parts.loaded.empty());
    ASSERT_EQ(Vmhist.Undo(+1), 1);

    // A part that changed where no step records it: the current file is written again.
    parts.part = 13;
    XoHoldRefresh();
    EXPECT_EQ(Vmhist.number, 2);
    EXPECT_EQ(Vmhist.UndoName(0), QStringLiteral("Second"));
    EXPECT_EQ(Vmhist.UndoName(-1), QStringLiteral("New project"));
    EXPECT_EQ(partOf(Vmhist.fileName(2)), 13u);
    EXPECT_EQ(partOf(Vmhist.fileName(1)), 11u);

    // The run's newest snapshot as a lost run's: the recovery hands its parts to the window.
    writeAll(snap("zzz", 2), readAll(Vmhist.fileName(2)));
    Vmhist.clear();
    Workbench::dropProject();
    ASSERT_EQ(XoRecoverLostProjects(), 1);
    EXPECT_EQ(parts.loaded, std::vector<uint32_t>{13});
    EXPECT_EQ(parts.restores, 2); // the undo's two; the recovery replaces
    XoSetRestoreTarget(&target);
}

namespace {

// Parts with a key, as the bin gives: the number is the content, the key tells it.
struct KeyedTarget : PartsTarget {
    bool keyed = true;
    std::vector<uint32_t> restored; // the numbers restoreParts read, one entry a call
    QByteArray partsKey() override { return keyed ? QByteArray::number(part) : QByteArray(); }
    void restoreParts(FILE* f) override
    {
        PartsTarget::loadParts(f);
        part = loaded.back();
        loaded.pop_back();
        restored.push_back(part);
    }
};

} // namespace

// Undo and redo bring the parts back when a step between changed them, and never take back a
// change no step recorded.
TEST_F(ShellRecoverTest, UndoBringsThePartsBackOnlyAcrossTheStepsThatChangedThem)
{
    for (const bool files : {true, false}) {
        SCOPED_TRACE(files ? "snapshot files" : "snapshots in memory");
        Vmhist.clear();
        KeyedTarget parts;
        XoSetRestoreTarget(&parts);
        wb.newProject();
        parts.part = 1;
        ASSERT_EQ(Vmhist.Init(nullptr, files), 1);
        ASSERT_EQ(Vmhist.inMemory, !files);
        wb.addClip();
        XoHoldProject(nullptr, "Timeline edit");
        parts.part = 2;
        XoHoldProject(nullptr, "Bin edit");
        wb.addClip();
        XoHoldProject(nullptr, "Another timeline edit");

        ASSERT_EQ(Vmhist.Undo(-1), 1); // over a timeline edit: the parts as they are
        EXPECT_TRUE(parts.restored.empty());
        ASSERT_EQ(Vmhist.Undo(-1), 1); // over the bin edit
        EXPECT_EQ(parts.restored, std::vector<uint32_t>{1});
        ASSERT_EQ(Vmhist.Undo(+1), 1); // and its redo
        EXPECT_EQ(parts.restored, (std::vector<uint32_t>{1, 2}));
        ASSERT_EQ(Vmhist.Undo(+1), 1);
        ASSERT_EQ(Vmhist.Undo(-2), 1); // two steps at once, one of them the bin edit
        EXPECT_EQ(parts.restored, (std::vector<uint32_t>{1, 2, 1}));
        ASSERT_EQ(Vmhist.Undo(0), 1); // the current step again
        EXPECT_EQ(parts.restored.size(), 3u);
        ASSERT_EQ(Vmhist.Undo(+1), 1);
        EXPECT_EQ(parts.part, 2u);

        // A change no step records: undo leaves it, however far it goes.
        parts.part = 7;
        ASSERT_EQ(Vmhist.Undo(-1), 1);
        EXPECT_EQ(parts.part, 7u);
        ASSERT_EQ(Vmhist.Undo(+1), 1);
        EXPECT_EQ(parts.part, 7u);
        EXPECT_EQ(parts.restored.size(), 4u);
        // Refreshed into the current step's snapshot (for a recovery), it is still no step's:
        // undo leaves it.
        XoHoldRefresh();
        EXPECT_EQ(partOf(Vmhist.fileName(Vmhist.number)), files ? 7u : 0u);
        ASSERT_EQ(Vmhist.Undo(-1), 1);
        EXPECT_EQ(parts.part, 7u);
        ASSERT_EQ(Vmhist.Undo(+1), 1);
        EXPECT_EQ(parts.part, 7u);
        EXPECT_EQ(parts.restored.size(), 4u);
        // The next step records it: undo over it goes back to the refreshed step's parts.
        parts.part = 8;
        XoHoldProject(nullptr, "Second bin edit");
        ASSERT_EQ(Vmhist.Undo(-1), 1);
        EXPECT_EQ(parts.part, 7u);
        ASSERT_EQ(Vmhist.Undo(+1), 1);
        EXPECT_EQ(parts.part, 8u);

        // Parts without a key (unknown content) are never restored.
        parts.keyed = false;
        parts.part = 2;
        XoHoldProject(nullptr, "Unkeyed bin edit");
        parts.keyed = true;
        ASSERT_EQ(Vmhist.Undo(-1), 1);
        EXPECT_EQ(parts.part, 2u);
        EXPECT_EQ(parts.restored.size(), 6u);
        EXPECT_TRUE(parts.loaded.empty());
        Vmhist.clear();
        XoSetRestoreTarget(&target);
    }
}
