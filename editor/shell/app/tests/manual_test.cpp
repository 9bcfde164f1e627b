// The manual that the build writes beside vmedit (doc/lvmedit_en.pdf), read back by poppler's
// pdftotext: it holds every heading of the README's user part, and every menu command and key
// of the main window as this build makes them, each with its key and what it does, in the order
// of the menus and tables.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "privatefonts.h"
#include "scriptengine.h"
#include "twstorydlg.h"
#include "twwinarranger.h"
#include "vavavure.h"
#include "vmmain.h"
#include "xoabout.h"
#include "xokeytable.h"
#include "xolog.h"
#include "xoprompter.h"
#if VM_MAINWIN_PREVIEW
#include "vmpreview.h"
#endif
#if VM_MAINWIN_MPLAYER
#include "twtrimctrl.h"
#endif

// Each expected line is built from the live objects themselves, the README's headings, the menus'
// actions, the shortcuts and the key tables, and searched for in one flattened string of the PDF's
// text. A cursor that only moves forward makes order part of the check. The second test runs the
// maker as a separate process on small README files. The main function sets up what the window
// needs before any test runs: a scratch home, the kernel object, the application and the log, and
// takes them down afterwards.
extern VaVavure* Vmkernel;

namespace {

// Set once in main before the tests run; the second test writes below it, and main removes the
// whole tree at the end.
std::string g_home;

// The PDF's text in the order it was set, one blank between words, ligatures undone.
QString pdfText(const QString& pdf, QString* error)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                         QStringLiteral("-")});
    // A program that cannot start also ends here, perhaps with an empty error text, so callers
    // test the returned text and not the error.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    // Compatibility normalization turns a single "fi" glyph into the two letters, and simplified()
    // turns line breaks into blanks, so an entry wrapped over two lines of the page still matches.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
}

QString keyOf(const QKeySequence& k) { return k.toString(QKeySequence::PortableText); }

// Finds each expected line in order; the ones missing.
struct InOrder {
    // Held by reference, so the string must outlive the searcher.
    const QString& text;
    // Index just past the last match. A four-letter line found at 100 moves it to 104; a missing
    // line leaves it in place, so the lines after it still get a fair search.
    qsizetype at = 0;
    QStringList missing;
    void expect(const QString& line)
    {
        const qsizetype i = text.indexOf(line.simplified(), at);
        if (i < 0)
            missing << line;
        else
            at = i + line.size();
    }
};

template <class W>
void expectKeys(InOrder& in, std::span<const XoKeyRow<W>> rows)
{
    // Rows without a description are left out of the expectation; the others are looked up as the
    // key, one blank, then the description.
    for (const XoKeyRow<W>& r : rows)
        if (r.doc.what) in.expect(XoKeyText(r.doc) + QLatin1Char(' ') + QString::fromUtf8(r.doc.what));
}

} // namespace

TEST(Manual, ListsTheReadmeAndEveryMenuCommandAndKey)
{
    const QString pdf = QStringLiteral(VM_MANUAL);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf.toStdString();
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        const char* ci = std::getenv("CI");
        // Under CI a missing pdftotext is a failure, so the check cannot drop out unnoticed there;
        // elsewhere the test is skipped.
        if (ci && std::strcmp(ci, "true") == 0) FAIL() << "pdftotext (poppler-utils) is missing";
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    }
    QString error;
    const QString text = pdfText(pdf, &error);
    ASSERT_FALSE(text.isEmpty()) << error.toStdString();

    // The README above its developers' part: every heading, in order.
    QFile readme(QStringLiteral(VM_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    InOrder user{text};
    int headings = 0;
    for (const QByteArray& line : readme.readAll().split('\n')) {
        if (line.startsWith("## For developers")) break;
        if (!line.startsWith("#")) continue;
        // The marks are stripped because the page shows only the words: "## The `x` key" is looked
        // up as "The x key".
        user.expect(QString::fromUtf8(line).remove(QRegularExpression(QStringLiteral("^#+ "))).remove(u'`'));
        ++headings;
    }
    // Guards against passing with nothing checked, as when the developers' heading comes first.
    EXPECT_GT(headings, 3);
    EXPECT_TRUE(user.missing.isEmpty()) << user.missing.join(u'\n').toStdString();

    // The main window as this build makes it.
    auto* w = new VmMainWindow;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->started(); }, 20000));
    // Labels are noted before a window is activated and before the menus' aboutToShow handlers
    // run, since either may change them. An action created later falls back to its current text.
    QHash<QAction*, QString> first;
    for (QAction* a : w->findChildren<QAction*>()) first.insert(a, a->text());
    ASSERT_TRUE(w->arranger && TwStoryDlg::one());
    w->arranger->activateWindow(TwStoryDlg::one(), false);

    // A second cursor from the start of the text; the next line moves it to the reference, so menu
    // names in the README's prose before that point do not count.
    InOrder in{text};
    in.expect(QStringLiteral("Reference Menus"));
    QSet<QAction*> inMenus;
    int entries = 0;
    for (QAction* bar : w->menuBar()->actions()) {
        QMenu* menu = bar->menu();
        if (!menu) continue;
        in.expect(XoShownText(bar->text()));
        // The menu is never opened here, so the signal is sent by hand to let its handlers fill or
        // update the actions before they are read.
        emit menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            inMenus.insert(a);
            if (a->isSeparator()) continue;
            const QString key = keyOf(a->shortcut());
            // An action shown as "Save" with Ctrl+S and the tip "Saves it" gives "Save Ctrl+S
            // Saves it". A submenu is one entry with " ..." after its name; its own actions are
            // not walked.
            in.expect(XoShownText(first.value(a, a->text())) + (a->menu() ? QStringLiteral(" ...") : QString()) +
                      (key.isEmpty() ? QString() : QLatin1Char(' ') + key) + QLatin1Char(' ') + a->statusTip());
            ++entries;
        }
    }
    EXPECT_GT(entries, 20);
    // The main window's own keys, its commands in no menu, the workspace's keys; then the windows' tables.
    expectKeys(in, VmMainWindow::keyTable());
    // Actions already met in a menu are skipped, as the cursor has passed their entries.
    for (QAction* a : w->actions())
        if (!inMenus.contains(a) && !a->shortcut().isEmpty()) in.expect(keyOf(a->shortcut()) + QLatin1Char(' ') + a->statusTip());
    // These shortcuts have no status tip; their description is kept in whatsThis.
    for (QShortcut* s : w->arranger->findChildren<QShortcut*>()) in.expect(keyOf(s->key()) + QLatin1Char(' ') + s->whatsThis());
    expectKeys(in, TwStoryDlg::keyTable());
#if VM_MAINWIN_PREVIEW
    expectKeys(in, VmPreviewWindow::keyTable());
#endif
#if VM_MAINWIN_MPLAYER
    expectKeys(in, TwTrimCtrl::keyTable());
#endif
    EXPECT_TRUE(in.missing.isEmpty()) << "not in the manual, or not in order:\n"
                                      << in.missing.join(u'\n').toStdString();

    w->applicationExit();
    delete w;
}

// The maker's answers: the usage for other than two arguments, a failure for a README it cannot
// read or that is empty (nothing written), and the README's user part with the reference when
// it can.
TEST(Manual, TheMakerFailsWithoutAReadmeAndCutsTheDevelopersPart)
{
    const QString dir = QString::fromStdString(g_home) + QStringLiteral("/maker");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString empty = dir + QStringLiteral("/empty.md"), readme = dir + QStringLiteral("/README.md");
    {
        // The block closes both files, which flushes the README's text before the maker reads it.
        // Opening the other for writing is enough to create it empty.
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        QFile r(readme);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("# Usersection\n\nPlain words.\n\n## For developers\n\nDevsection words.\n");
    }
    struct Run {
        int code;
        QString out;
    };
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(VM_MAKE_MANUAL), args);
        // A timeout, a failed start and a crash all give -1, which matches none of the codes
        // expected below.
        if (!p.waitForFinished(240000)) {
            p.kill();
            p.waitForFinished();
            return Run{-1, QString()};
        }
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   QString::fromUtf8(p.readAllStandardOutput())};
    };
    EXPECT_EQ(run({}).code, 2);
    EXPECT_EQ(run({readme}).code, 2);
    EXPECT_EQ(run({readme, QStringLiteral("-"), QStringLiteral("x")}).code, 2);
    const QString pdf = dir + QStringLiteral("/out.pdf");
    for (const QString& bad : {dir + QStringLiteral("/none.md"), empty}) {
        EXPECT_EQ(run({bad, pdf}).code, 1) << bad.toStdString();
        EXPECT_FALSE(QFileInfo::exists(pdf)) << bad.toStdString();
    }
    // With "-" as the output, the text comes on standard output as Markdown, so it can be compared
    // without reading a PDF.
    const Run good = run({readme, QStringLiteral("-")});
    EXPECT_EQ(good.code, 0);
    EXPECT_TRUE(good.out.startsWith(QStringLiteral("# Usersection\n\nPlain words.\n\n\n# Reference\n\n")))
        << good.out.left(200).toStdString();
    EXPECT_FALSE(good.out.contains(QStringLiteral("Devsection")));
    EXPECT_FALSE(good.out.contains(QStringLiteral("For developers")));
}

int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller has chosen, while HOME below is always
    // replaced. Both must be set before the application object is made.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vmtest::usePrivateFonts();
    char tmpl[] = "/tmp/vmmanualtestXXXXXX";
    g_home = mkdtemp(tmpl);
    const std::string program = g_home + "/program";
    mkdir(program.c_str(), 0755);
    setenv("HOME", g_home.c_str(), 1);
    const std::string programFile = program + "/vmedit";
    int code = 0;
    {
        // Lives in this block so that it outlasts the application and is destroyed before the
        // scratch folder is removed.
        VaVavure kernel(5507, "Velmira", "Velmira 5.5.7", "vmedit", programFile.c_str(), g_home.c_str());
        Vmkernel = &kernel;
        ::testing::InitGoogleTest(&argc, argv);
        auto* app = new VmApplication(argc, argv);
        app->nosplash = 1;
        VmApp = app;
        XoSetPrompter(nullptr);
        Log = new XoLog(2048);
        Log->setFile(QString::fromStdString(g_home + "/vmedit.log"), 100000);
        code = RUN_ALL_TESTS();
        delete Log;
        Log = nullptr;
        delete app;
        VmApp = nullptr;
        ScriptFreeAll();
        XoFreeSplashScreen();
        Vmkernel = nullptr;
    }
    // The error code overload does not throw on a failed removal, so the tests' result is still
    // returned.
    std::error_code ec;
    std::filesystem::remove_all(g_home, ec);
    return code;
}
