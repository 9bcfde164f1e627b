/*
 * Runs the shell services for real against files in a temporary program directory: the status
 * line, widget ancestry, opening the manual, the language scan and the list of recent files.
 * programDir() creates that directory on first use and points the path globals at it, so tests
 * that need files call it before anything else. Dialogs and the PDF viewer are stood in for:
 * Prompts records each box and returns a preset answer, and Viewer installs a script that records
 * its arguments. Log, XoLangs and MAINcfg are process-wide, so a test that sets one resets it
 * before its normal end.
 */
#include <gtest/gtest.h>

#include "xoconfig.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoprompter.h"
#include "xoshellgui.h"
#include "xoshellsvc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <filesystem>

namespace {

// The program directory of this test: fixed before the first path query.
std::string programDir()
{
    // The lambda runs once, on the first call; later calls return the same directory and leave the
    // path globals alone.
    static std::string d = [] {
        // mkdtemp writes the final name over the six X, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vmshellsvcXXXXXX";
        std::string dir = mkdtemp(tmpl);
        std::strcpy(vcomfname, "vmedit");
        std::strcpy(fn_host, (dir + "/vmedit").c_str());
        std::strcpy(pt_user, dir.c_str());
        // atexit takes a plain function, which cannot capture dir. A static is reachable without a
        // capture, and since it is constructed before the handler is registered, it is still alive
        // when the handler runs.
        static std::string removeAtExit = dir;
        atexit([] {
            // With an error code a failed removal is ignored; the other overload would throw
            // during exit.
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        mkdir((dir + "/doc").c_str(), 0755);
        mkdir((dir + "/bin").c_str(), 0755);
        return dir;
    }();
    return d;
}

// Creates an empty file, or empties an existing one. The assertion returns from this function
// only, so after a failure the calling test still goes on.
void touch(const std::string& p)
{
    QFile f(QString::fromStdString(p));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Takes the place of the prompter for as long as the object lives. The installed function holds a
// pointer to this object, so it must stay where it was built.
struct Prompts {
    std::vector<XoPrompt> seen;
    // Index of the button that is "pressed" in each box; 0 is the first one.
    int answer = 0;
    // The prompter found at construction, put back by the destructor so that one test's answers do
    // not leak into the next.
    XoPrompter old;
    Prompts()
    {
        old = XoSetPrompter([this](const XoPrompt& q) {
            seen.push_back(q);
            return answer;
        });
    }
    ~Prompts() { XoSetPrompter(old); }
};

TEST(ShellStatusLine, NewestBelowThePreviousAbove)
{
    message("before the main window"); // dropped
    QLabel up, down;
    XoSetStatusLabels(&up, &down);
    message("one");
    EXPECT_EQ(down.text(), QStringLiteral("one"));
    message("%s %d", "two", 2);
    message(QStringLiteral("three"));
    // A new text goes to the lower label and the one it displaces moves up. After "one", "two 2"
    // and "three" only the last two are left, and "one" is gone.
    EXPECT_EQ(up.text(), QStringLiteral("two 2"));
    EXPECT_EQ(down.text(), QStringLiteral("three"));
    // a text past the 1024-byte buffer is refused, not cut
    const std::string big(1500, 'x');
    message("%s", big.c_str());
    EXPECT_EQ(down.text(), QStringLiteral("three"));
    // 1023 bytes and the terminating zero fill the buffer; one more does not fit
    message("%s", std::string(1024, 'y').c_str());
    EXPECT_EQ(down.text(), QStringLiteral("three"));
    const std::string fits(1023, 'z');
    message("%s", fits.c_str());
    EXPECT_EQ(down.text(), QString::fromStdString(fits));
    message(QStringLiteral("three"));
    // no format, nothing shown
    message(static_cast<const char*>(nullptr));
    EXPECT_EQ(down.text(), QStringLiteral("three"));
    // logged at level 1 only
    const QString logFile = QString::fromStdString(programDir() + "/status.log");
    XoLog log(logFile, 0);
    Log = &log;
    message("quiet");
    // Raised on the log already in use, so the two messages differ only in the level at the moment
    // they are sent.
    log.level = 1;
    message("loud");
    // The log is a local of this test, so the global pointer must be cleared before it goes out of
    // scope.
    Log = nullptr;
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("quiet"));
    EXPECT_TRUE(text.contains("loud"));
    // Takes the labels away while they still exist; the next message then leaves "loud" standing
    // in the lower one.
    XoSetStatusLabels(nullptr, nullptr);
    message("after");
    EXPECT_EQ(down.text(), QStringLiteral("loud"));
}

// The status line lives as long as both its labels: once either is gone, messages are dropped.
TEST(ShellStatusLine, DroppedOnceEitherLabelIsGone)
{
    for (const bool upper : {true, false}) {
        SCOPED_TRACE(upper ? "the upper label deleted" : "the lower label deleted");
        auto* up = new QLabel;
        auto* down = new QLabel;
        XoSetStatusLabels(up, down);
        message("one");
        QLabel* kept = upper ? down : up;
        delete (upper ? up : down);
        message("two");
        // "one" was the only text shown and it went to the lower label. With the upper deleted the
        // lower still reads "one"; with the lower deleted the upper was never filled and is empty.
        EXPECT_EQ(kept->text(), upper ? QStringLiteral("one") : QString());
        delete kept;
        // Both labels are deleted by now, so this passes if the call returns without touching
        // them.
        message("three");
    }
    // one label alone makes no status line: nothing shown, nothing logged
    const QString logFile = QString::fromStdString(programDir() + "/alone.log");
    XoLog log(logFile, 0);
    log.level = 1;
    Log = &log;
    QLabel only;
    XoSetStatusLabels(&only, nullptr);
    message("four");
    XoSetStatusLabels(nullptr, &only);
    message("five");
    // An entry made directly shows that the log does write at level 1, so the absence of "four"
    // and "five" cannot come from a log that writes nothing.
    log.update(1, QStringLiteral("written"));
    Log = nullptr;
    EXPECT_EQ(only.text(), QString());
    XoSetStatusLabels(nullptr, nullptr);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("written"));
    EXPECT_FALSE(text.contains("four"));
    EXPECT_FALSE(text.contains("five"));
}

// A notice that must reach the log (a playback without sound) is written whatever the log level,
// and shows in the status line like any message once there is one.
TEST(ShellStatusLine, LoggedNoticeShownAndWrittenAtLevelZero)
{
    const QString logFile = QString::fromStdString(programDir() + "/notice.log");
    QFile::remove(logFile); // the log appends
    XoLog log(logFile, 0);
    Log = &log;
    messageLogged(QStringLiteral("early notice")); // no status line yet: logged only
    QLabel up, down;
    XoSetStatusLabels(&up, &down);
    message("plain");
    messageLogged(QStringLiteral("no sound device"));
    Log = nullptr;
    // "early notice" came before there were labels and is not shown later; "plain" moved up when
    // the notice after it arrived.
    EXPECT_EQ(up.text(), QStringLiteral("plain"));
    EXPECT_EQ(down.text(), QStringLiteral("no sound device"));
    XoSetStatusLabels(nullptr, nullptr);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("early notice"));
    EXPECT_TRUE(text.contains("no sound device"));
    EXPECT_FALSE(text.contains("plain"));
    EXPECT_EQ(text.indexOf("no sound device"), text.lastIndexOf("no sound device")); // written once
}

// The tree is top, mid, leaf, with other standing apart. A widget counts as a child of itself, the
// relation runs upwards only, and a null on either side gives false.
TEST(ShellWidgets, IsChildOf)
{
    QWidget top;
    // Each child is owned by its parent, so mid and leaf are deleted along with top.
    auto* mid = new QWidget(&top);
    auto* leaf = new QWidget(mid);
    QWidget other;
    struct Case {
        QWidget* w;
        QWidget* a;
        bool want;
    } cases[] = {
        {leaf, &top, true},    {leaf, mid, true},      {mid, mid, true},       {&top, leaf, false},
        {leaf, &other, false}, {nullptr, &top, false}, {leaf, nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isChildOf(c.w, c.a), c.want);
}

// A viewer on PATH that writes its arguments, one a line, into a file.
struct Viewer {
    // Path of the file the script writes; its existence is the sign that the viewer ran.
    std::string record;
    Viewer()
    {
        const std::string dir = programDir();
        record = dir + "/viewer.txt";
        // Removes what an earlier Viewer left, or args() would return the arguments of a previous
        // run.
        std::remove(record.c_str());
        const std::string script = dir + "/bin/vmrecview";
        FILE* f = std::fopen(script.c_str(), "w");
        // The script fills a ".part" file and then renames it, so the record appears only when
        // complete. args() polls for its existence and could otherwise read half of it. The
        // doubled percent sign leaves a single one for the shell's printf.
        std::fprintf(f, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s.part'\nmv '%s.part' '%s'\n",
                     record.c_str(), record.c_str(), record.c_str());
        std::fclose(f);
        chmod(script.c_str(), 0755);
        // The static initializer runs once per process, so the bin directory is put in front of
        // PATH a single time, however many Viewers are made.
        static bool pathSet = [&] {
            const std::string path = dir + "/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
            setenv("PATH", path.c_str(), 1);
            return true;
        }();
        (void)pathSet;
        // A bare name, so starting it depends on the PATH set above.
        XoPdfViewer = QStringLiteral("vmrecview");
    }
    // The arguments the viewer got; empty when it did not run within the wait.
    QStringList args(int waitMs = 5000) const
    {
        QElapsedTimer t;
        t.start();
        QFile f(QString::fromStdString(record));
        while (!f.exists() && t.elapsed() < waitMs) QThread::msleep(20);
        // An empty list stands for a viewer that did not run, which is what the tests of refused
        // manuals look for.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList l = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
        // Each argument ends in a newline, so splitting "a\n" gives "a" and an empty piece, which
        // is dropped here.
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
};

TEST(ShellManual, OpensTheManualOfTheLanguage)
{
    const std::string dir = programDir();
    Viewer v;
    Prompts prompts;
    const char* langs[] = {"EN", "DE", nullptr};
    // Copies the three pointers with the closing null; the strings are literals and outlive the
    // test.
    std::memcpy(XoLangs, langs, sizeof langs);
    // Index into XoLangs: entry 1 is "DE", which appears in lower case in the manual's file name.
    XoLanguage = 1;
    touch(dir + "/doc/lvmedit_de.pdf");
    EXPECT_EQ(ReferenceHelp(nullptr, nullptr, "preview_window"), 0);
    EXPECT_EQ(v.args(), QStringList{QString::fromStdString(dir + "/doc/lvmedit_de.pdf")});
    EXPECT_TRUE(prompts.seen.empty());
    // The directory is shared by the tests, so a manual left here would change what the following
    // ones find.
    std::remove((dir + "/doc/lvmedit_de.pdf").c_str());
    XoLangs[1] = nullptr;
    XoLanguage = 0;
}

TEST(ShellManual, AsksForTheEnglishOneWhenTheLanguageHasNone)
{
    const std::string dir = programDir();
    const char* langs[] = {"EN", "DE", nullptr};
    std::memcpy(XoLangs, langs, sizeof langs);
    XoLanguage = 1;
    touch(dir + "/doc/lvmedit_en.pdf");
    const std::string de = dir + "/doc/lvmedit_de.pdf";
    // Answer 1 is "No" and must open nothing; answer 0 is "Yes" and must open the English manual.
    for (int answer : {1, 0}) {
        Viewer v;
        Prompts prompts;
        prompts.answer = answer;
        ReferenceHelp(nullptr, "", "timeline_window");
        ASSERT_EQ(prompts.seen.size(), 1u);
        const XoPrompt& q = prompts.seen[0];
        EXPECT_EQ(q.caption, QStringLiteral("Velmira"));
        // Only the start of the text is compared, so words following the question are left
        // unchecked.
        EXPECT_TRUE(q.text.startsWith(QString::fromStdString("Sorry, there is no PDF document found:\n\n'" + de +
                                                             "'\n\nDo you want to see the manual on english ?")))
            << q.text.toStdString();
        EXPECT_EQ(q.buttons, (QStringList{QStringLiteral("  Yes, see &english Help  "), QStringLiteral("&No")}));
        EXPECT_EQ(q.defaultButton, 0);
        // A run is awaited for up to 5 seconds and returns as soon as the record exists. That
        // nothing runs can only be shown by waiting out the time, so that branch takes just 300
        // ms.
        if (answer == 0)
            EXPECT_EQ(v.args(), QStringList{QString::fromStdString(dir + "/doc/lvmedit_en.pdf")});
        else
            EXPECT_TRUE(v.args(300).isEmpty());
    }
    std::remove((dir + "/doc/lvmedit_en.pdf").c_str());
    XoLangs[1] = nullptr;
    XoLanguage = 0;
}

TEST(ShellManual, PlainBoxWhenNothingIsThere)
{
    const std::string dir = programDir();
    touch(dir + "/doc/lvmedit_en.pdf");
    struct Case {
        const char* file;
        std::string named;
    } cases[] = {
        {nullptr, ""},
        {"/no/such/manual.pdf", "/no/such/manual.pdf"},
    };
    std::remove((dir + "/doc/lvmedit_en.pdf").c_str()); // the first case: English with no English manual
    for (const Case& c : cases) {
        Viewer v;
        Prompts prompts;
        ReferenceHelp(nullptr, c.file, nullptr);
        ASSERT_EQ(prompts.seen.size(), 1u);
        // With no file given, the box must name the English manual in the program directory; a
        // given file is named as it was passed.
        const std::string named = c.file ? c.named : dir + "/doc/lvmedit_en.pdf";
        EXPECT_EQ(prompts.seen[0].text.toStdString(), "Sorry, there is no PDF document found:\n\n'" + named +
                                                          "'\n\nPlease refer '" + XoMakerAddress.toStdString() +
                                                          "' to get the manual.");
        EXPECT_TRUE(prompts.seen[0].buttons.isEmpty());
        EXPECT_TRUE(v.args(300).isEmpty());
    }
    // a given file is never replaced by the English manual
    touch(dir + "/doc/lvmedit_en.pdf");
    Prompts prompts;
    ReferenceHelp(nullptr, "/no/such/manual.pdf", nullptr);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_TRUE(prompts.seen[0].buttons.isEmpty());
    std::remove((dir + "/doc/lvmedit_en.pdf").c_str());
}

TEST(ShellManual, TheViewerGetsThePathAsOneArgument)
{
    const std::string dir = programDir();
    Viewer v;
    Prompts prompts;
    // A shell would split this name at the spaces, end the command at the semicolon and run the
    // part in parentheses.
    const std::string odd = dir + "/my manual; touch owned $(touch owned2).pdf";
    touch(odd);
    ReferenceHelp(nullptr, odd.c_str(), nullptr);
    EXPECT_EQ(v.args(), QStringList{QString::fromStdString(odd)});
    // The names are relative, so a shell run in the working directory would have created them
    // here.
    EXPECT_FALSE(QFile::exists(QStringLiteral("owned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("owned2")));
    std::remove(odd.c_str());
}

// A viewer that cannot be started (none installed, a wrong PdfViewer) is said, with the manual it
// was to open.
TEST(ShellManual, SaysSoWhenTheViewerCannotStart)
{
    const std::string dir = programDir();
    const std::string manual = dir + "/doc/lvmedit_en.pdf";
    touch(manual);
    Prompts prompts;
    // No Viewer is made in this test, because its constructor would set XoPdfViewer to the working
    // script. A full path also keeps PATH out of the search.
    XoPdfViewer = QString::fromStdString(dir + "/no-such-viewer");
    ReferenceHelp(nullptr, nullptr, nullptr);
    ASSERT_EQ(prompts.seen.size(), 1u);
    EXPECT_EQ(prompts.seen[0].kind, XO_PROMPT_WARNING);
    EXPECT_EQ(prompts.seen[0].text.toStdString(), "The manual '" + manual + "' could not be opened: the PDF viewer '" +
                                                      dir + "/no-such-viewer' could not be started.");
    EXPECT_TRUE(prompts.seen[0].buttons.isEmpty());
    std::remove(manual.c_str());
}

TEST(ShellLanguages, CodesFromTranslationFilesSortedByName)
{
    const std::string dir = programDir();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    touch(dir + "/vmedit_fr.qm");
    touch(dir + "/vmedit_de.qm");
    mkdir((dir + "/vmedit_xx.qm").c_str(), 0755); // a folder is no translation
    touch(dir + "/other_it.qm");
    ScanLanguages();
    // Reads up to the null or the last slot, the same two limits a reader of the table has to
    // respect.
    auto table = [] {
        std::vector<std::string> t;
        for (int i = 0; i < XO_LANG_SLOTS && XoLangs[i]; ++i) t.push_back(XoLangs[i]);
        return t;
    };
    // Codes come out in upper case and sorted, although the French file was made first. English
    // leads without having a translation file.
    EXPECT_EQ(table(), (std::vector<std::string>{"EN", "DE", "FR"}));
    touch(dir + "/vmedit_cs.qm");
    touch(dir + "/VMEDIT_zz.qm"); // the name must match in its case
    ScanLanguages();
    // The table is built anew: CS takes its sorted place before DE instead of being added at the
    // end.
    EXPECT_EQ(table(), (std::vector<std::string>{"EN", "CS", "DE", "FR"}));
    // the null follows the last code found, also after a scan that found more
    std::remove((dir + "/vmedit_fr.qm").c_str());
    // The table shrinks from four codes to three; without a new null after DE, the FR of the last
    // scan would still be read.
    ScanLanguages();
    EXPECT_EQ(table(), (std::vector<std::string>{"EN", "CS", "DE"}));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(cwd, after); // the working directory never moves
    for (const char* n : {"vmedit_fr.qm", "vmedit_de.qm", "vmedit_cs.qm", "other_it.qm", "VMEDIT_zz.qm"})
        std::remove((dir + "/" + n).c_str());
    rmdir((dir + "/vmedit_xx.qm").c_str());
    XoLangs[1] = nullptr;
}

// The table holds English and at most 126 codes, with the null after the last.
TEST(ShellLanguages, AtMost126Codes)
{
    const std::string dir = programDir();
    std::vector<std::string> made;
    for (int i = 0; i < 130; ++i) {
        // Two letters counted in base 26: 0 gives "aa", 125 gives "ev" (4 and 21) and 129 gives
        // "ez".
        const std::string code{char('a' + i / 26), char('a' + i % 26)};
        made.push_back(dir + "/vmedit_" + code + ".qm");
        touch(made.back());
    }
    ScanLanguages();
    int n = 0;
    while (n < XO_LANG_SLOTS && XoLangs[n]) ++n;
    // English and 126 codes; the last four files, "ew" to "ez", are left out.
    EXPECT_EQ(n, 127);
    EXPECT_STREQ(XoLangs[0], "EN");
    EXPECT_STREQ(XoLangs[1], "AA");
    EXPECT_STREQ(XoLangs[126], "EV"); // the 126th file by name
    for (const std::string& m : made) std::remove(m.c_str());
    XoLangs[1] = nullptr;
}

TEST(ShellRecentFiles, MostRecentFirstCaseKeptSixteenKept)
{
    std::memset(RecentFiles, 0, sizeof RecentFiles);
    MAINcfg = InifAlloc();
    auto key = [](int i) {
        char b[XO_RECENT_SIZE] = {0};
        char k[16];
        std::snprintf(k, sizeof k, "File%d", i);
        return InifGet(MAINcfg, "RecentFiles", k, INIF_TEXT, b, sizeof b) ? std::string(b) : std::string("<none>");
    };
    EXPECT_TRUE(recent_files_update(QStringLiteral("/home/u/a.vmpf")));
    EXPECT_TRUE(recent_files_update(QStringLiteral("/home/u/b.vmpf")));
    // Differs from the first name only in case, so it counts as the same file: that entry moves up
    // and no third one is made.
    EXPECT_TRUE(recent_files_update(QStringLiteral("/home/u/A.vmpf")));
    EXPECT_STREQ(RecentFiles[0], "/home/u/a.vmpf"); // moved to the front in its old case
    EXPECT_STREQ(RecentFiles[1], "/home/u/b.vmpf");
    EXPECT_EQ(RecentFiles[2][0], 0);
    EXPECT_EQ(key(0), "/home/u/a.vmpf");
    EXPECT_EQ(key(1), "/home/u/b.vmpf");
    for (int i = 0; i < 15; ++i) recent_files_update(QString::fromLatin1("/p/%1.vmpf").arg(i));
    // 17 distinct names: the oldest, b, is gone
    EXPECT_STREQ(RecentFiles[0], "/p/14.vmpf");
    EXPECT_STREQ(RecentFiles[15], "/home/u/a.vmpf");
    EXPECT_EQ(key(15), "/home/u/a.vmpf");
    // The configuration must stop at the same sixteen entries as the table.
    EXPECT_EQ(key(16), "<none>");
    for (int i = 0; i < XO_RECENT_COUNT; ++i) EXPECT_STRNE(RecentFiles[i], "/home/u/b.vmpf");
    // a name that does not fit an entry is refused
    EXPECT_FALSE(recent_files_update(QString(384, QLatin1Char('n'))));
    EXPECT_STREQ(RecentFiles[0], "/p/14.vmpf");
    // 383 characters and the terminating zero make 384 bytes, the longest name accepted; the one
    // refused above had a single character more and left the list as it was.
    EXPECT_TRUE(recent_files_update(QString(383, QLatin1Char('n'))));
    EXPECT_EQ(std::strlen(RecentFiles[0]), 383u);
    InifFree(MAINcfg);
    MAINcfg = nullptr;
}

} // namespace
