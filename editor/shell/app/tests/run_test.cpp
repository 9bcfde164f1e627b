// vmedit run offscreen with a temporary home: exit codes, the log's lines, and the demo project
// rendered in batch mode, judged by ffprobe.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ffjudge.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct RunResult {
    int code = -1;
    std::string log, err;
};

struct VmeditRun : ::testing::Test {
    QTemporaryDir home;

    QProcessEnvironment environment(bool noBoxes, const QString& answers = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (noBoxes) env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
        if (!answers.isEmpty()) env.insert(QStringLiteral("VMEDIT_ANSWERS"), answers);
        return env;
    }
    // An editor left running (interactive, offscreen); the caller ends it.
    QProcess* startEditor(const QStringList& args, const QString& answers = QString())
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(environment(answers.isEmpty(), answers));
        p->start(QStringLiteral(VMEDIT), QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + args);
        p->waitForStarted(10000);
        return p;
    }
    std::string readLog()
    {
        QFile f(home.filePath(QStringLiteral("vmedit.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    QStringList snapshots()
    {
        return QDir(home.filePath(QStringLiteral(".vmedit.temp")))
            .entryList({QStringLiteral("*.sav")}, QDir::Files, QDir::Name);
    }
    // Polls until done() holds, for at most 60 s (an instrumented editor on a loaded machine
    // takes tens of seconds to start).
    template <class F>
    bool waitFor(F done)
    {
        for (int i = 0; i < 1200; ++i) {
            if (done()) return true;
            QThread::msleep(50);
        }
        return done();
    }
    // Kills with SIGKILL; what the editor wrote to its error output.
    static std::string kill9(QProcess* p)
    {
        // Never pid 0 (a process that has ended): that would be our own process group.
        if (p->processId() > 0) ::kill(pid_t(p->processId()), SIGKILL);
        p->waitForFinished(10000);
        const std::string err = p->readAllStandardError().toStdString();
        delete p;
        return err;
    }
    bool makeDemo(const QString& project, const QString& movie)
    {
        QProcess make;
        make.start(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--plain"), project, movie});
        return make.waitForFinished(60000) && make.exitCode() == 0;
    }

    // A run that has not ended by the deadline is killed (code -1).
    RunResult vmedit(const QStringList& args, bool noBoxes = true, int deadlineMs = 300000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (noBoxes) env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VMEDIT), QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + args);
        RunResult r;
        if (!p.waitForFinished(deadlineMs)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.err = p.readAllStandardError().toStdString();
        QFile f(home.filePath(QStringLiteral("vmedit.log")));
        if (f.open(QIODevice::ReadOnly)) r.log = f.readAll().toStdString();
        return r;
    }
    bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(VmeditRun, ExitCodesAndLogLines)
{
    const std::string missing = home.filePath(QStringLiteral("none.vmpf")).toStdString();
    const std::string garbage = home.filePath(QStringLiteral("garbage.vmpf")).toStdString();
    {
        QFile g(QString::fromStdString(garbage));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("not a project file at all");
    }
    struct Case {
        QStringList args;
        int code;
        const char* logLine; // null: no log file check
        bool exitLine;       // the event loop ran
    } cases[] = {
        {{"/R"}, 1, "* No project file specified in command line", true},
        {{"-r"}, 1, "* No project file specified in command line", true},
        {{"/R", QString::fromStdString(missing)}, 1, "* Batch render failed (exit code 1)", true},
        {{"/R", QString::fromStdString(garbage)}, 1, "* Batch render failed (exit code 1)", true},
        {{"/R", "/X"}, 2, "* Invalid switch '/X' in command line", false},
        {{"-Rq"}, 2, "* Invalid switch '/q' in command line", false},
        {{"/R", QString::fromStdString("/" + std::string(400, 'n') + ".vmpf")},
         2,
         "* Project file name too long in command line",
         false},
        {{"/X"}, 2, nullptr, false},
        {{"/?"}, 2, nullptr, false},
    };
    for (const Case& c : cases) {
        QFile::remove(home.filePath(QStringLiteral("vmedit.log")));
        const RunResult r = vmedit(c.args);
        const std::string what = c.args.join(' ').left(40).toStdString();
        EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
        if (c.logLine) {
            EXPECT_TRUE(has(r.log, c.logLine)) << what << "\n" << r.log;
        }
        EXPECT_EQ(has(r.log, "Exit\n"), c.exitLine) << what << "\n" << r.log;
        if (!c.logLine) { // the usage box, answered by the scripted prompter
            EXPECT_TRUE(has(r.err, "Velmira command line usage")) << what << "\n" << r.err;
        }
    }
}

// Without /R and without the test's answering variables the usage box is a real box that
// waits for the user; with /R the same run answers itself, logs the switch and ends.
TEST_F(VmeditRun, OnlyABatchRunAnswersItsOwnQuestions)
{
    const QString widgets = home.filePath(QStringLiteral("widgets.json"));
    QProcessEnvironment env = environment(false);
    env.insert(QStringLiteral("VMEDIT_WIDGETS"), widgets);
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(VMEDIT), {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/X")});
    ASSERT_TRUE(p->waitForStarted(10000));
    auto boxShown = [&] {
        QFile f(widgets);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("QMessageBox");
    };
    EXPECT_TRUE(waitFor([&] { return boxShown() || p->waitForFinished(0); }));
    EXPECT_TRUE(boxShown());
    EXPECT_EQ(p->state(), QProcess::Running); // the box waits
    kill9(p);

    QFile::remove(home.filePath(QStringLiteral("vmedit.log")));
    const RunResult r = vmedit({"/R", "/X"}, false, 120000);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(has(r.log, "* Invalid switch '/X' in command line")) << r.log;
}

// File names live in 384-byte fields: a home of 378 bytes leaves room for only the first four
// letters of the log's name, which is cut there; the run itself goes on as ever.
TEST_F(VmeditRun, ALogNameCutByAHomeNearTheFieldSize)
{
    QString deep = home.path();
    while (deep.size() < 340) deep += QStringLiteral("/dddddddddddddddddddddddddddddd");
    deep += QLatin1Char('/') + QString(378 - deep.size() - 1, QLatin1Char('e'));
    ASSERT_EQ(deep.toLocal8Bit().size(), 378);
    ASSERT_TRUE(QDir().mkpath(deep));
    QProcess p;
    QProcessEnvironment env = environment(true);
    env.insert(QStringLiteral("HOME"), deep);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VMEDIT), {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"),
                                     QStringLiteral("/X")});
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2) << p.readAllStandardError().toStdString();
    QFile log(deep + QStringLiteral("/vmed"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("* Invalid switch '/X' in command line"));
}

// The log of earlier runs is kept up to 100000 bytes; a line that takes it past them cuts it to
// its last three quarters.
TEST_F(VmeditRun, TheLogIsCutToThreeQuartersPast100000Bytes)
{
    const std::string line = "* Invalid switch '/X' in command line\n";
    for (const size_t total : {size_t(100000), size_t(100001)}) {
        SCOPED_TRACE(total);
        const size_t before = total - line.size();
        std::string old;
        for (size_t i = 0; old.size() < before; ++i) old += "line " + std::to_string(i) + " of an earlier run\n";
        old.resize(before - 1);
        old += '\n';
        {
            QFile f(home.filePath(QStringLiteral("vmedit.log")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(old.data(), qint64(old.size())), qint64(old.size()));
        }
        const RunResult r = vmedit({"/R", "/X"});
        EXPECT_EQ(r.code, 2) << r.err;
        const std::string whole = old + line;
        ASSERT_EQ(whole.size(), total);
        if (total <= 100000)
            EXPECT_EQ(r.log, whole);
        else
            EXPECT_EQ(r.log, whole.substr(total / 4));
    }
}

// A home whose configuration is a folder or a pipe and whose keyword-button file is a pipe: the
// batch render starts with the defaults at once, completes, and leaves all of them as they were.
TEST_F(VmeditRun, ConfigurationAndKeywordsThatAreNoFilesAreLeftAlone)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    ASSERT_TRUE(makeDemo(project, home.filePath(QStringLiteral("demo"))));
    const QString cfg = home.filePath(QStringLiteral(".vmedit")), keys = home.filePath(QStringLiteral("vmedit.twkw"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(keys).constData(), 0600), 0);
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "pipe");
        QFile::remove(home.filePath(QStringLiteral("vmedit.log")));
        if (folder)
            ASSERT_TRUE(QDir().mkdir(cfg));
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(cfg).constData(), 0600), 0);
        const RunResult r = vmedit({"/R", project}, true, 120000);
        EXPECT_EQ(r.code, 0) << r.log << r.err;
        EXPECT_TRUE(has(r.log, "* The configuration file '" + cfg.toStdString() + "' is not a regular file"))
            << r.log;
        EXPECT_TRUE(has(r.log, "* The configuration file '" + cfg.toStdString() + "' was not read: it is not written"))
            << r.log;
        EXPECT_TRUE(QFileInfo(cfg).exists() && !QFileInfo(cfg).isFile());
        EXPECT_TRUE(QFileInfo(keys).exists() && !QFileInfo(keys).isFile());
        EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("vmedit.twcb")))); // no bin file in batch
        if (folder)
            QDir().rmdir(cfg);
        else
            QFile::remove(cfg);
    }
}

// A batch render never shows the bin, so the bin's stored sizes, view modes and panels stay as
// the user left them (the windows it never laid out would give sizes of their own).
TEST_F(VmeditRun, ABatchRenderLeavesTheBinsStoredLayoutAlone)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    ASSERT_TRUE(makeDemo(project, home.filePath(QStringLiteral("demo"))));
    const QByteArray browser = "sBrowser={\n"
                               "  iSplitterMA=300\n  iSplitterMB=500\n  iViewModeM=2\n  iInfoPanelMOn=1\n"
                               "  iSplitterEA=200\n  iSplitterEB=700\n  iViewModeE=1\n  iInfoPanelEOn=0\n"
                               "  iSplitterSA=150\n  iSplitterSB=650\n  iViewModeS=2\n"
                               "}\n";
    const QString cfg = home.filePath(QStringLiteral(".vmedit"));
    {
        QFile f(cfg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("// .vmedit\n\n" + browser + "\n// end of config\n");
    }
    const RunResult r = vmedit({"/R", project}, true, 120000);
    ASSERT_EQ(r.code, 0) << r.log << r.err;
    QFile f(cfg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    for (const QByteArray& line : browser.split('\n')) {
        if (line.startsWith("  i")) {
            EXPECT_TRUE(text.contains("\n" + line + "\n")) << line.toStdString() << "\n" << text.toStdString();
        }
    }
}

#ifdef VM_MAKE_MEDIA
// A batch render that fails before its first frame (its media file emptied, or a pipe put in its
// place) ends at once with exit code 1 and leaves the complete output of an earlier render.
TEST_F(VmeditRun, AFailedBatchRenderKeepsTheEarlierOutput)
{
    VM_REQUIRE_FFMPEG();
    const QString project = home.filePath(QStringLiteral("media.vmpf")), media = home.filePath(QStringLiteral("clip.avi")),
                  movie = home.filePath(QStringLiteral("out"));
    QProcess make;
    make.start(QStringLiteral(VM_MAKE_MEDIA), {project, media, movie});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    RunResult r = vmedit({"/R", project});
    ASSERT_EQ(r.code, 0) << r.log << r.err;
    const QString out = movie + QStringLiteral(".avi");
    QFile done(out);
    ASSERT_TRUE(done.open(QIODevice::ReadOnly));
    const QByteArray complete = done.readAll();
    done.close();
    ASSERT_GT(complete.size(), 1000000);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "empty");
        QFile::remove(media);
        if (pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(media).constData(), 0600), 0);
        } else {
            QFile empty(media);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        r = vmedit({"/R", project}, true, 120000);
        EXPECT_EQ(r.code, 1) << r.log << r.err;
        QFile again(out);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_TRUE(again.readAll() == complete);
        EXPECT_EQ(QDir(home.path()).entryList({QStringLiteral("out*")}, QDir::Files), QStringList{"out.avi"});
    }
}
#endif

// The log file keeps the lines of earlier runs; /D adds the extended lines.
TEST_F(VmeditRun, LogAppendsAcrossRuns)
{
    EXPECT_EQ(vmedit({"/R"}).code, 1);
    const RunResult r = vmedit({"/R", "/D"});
    EXPECT_EQ(r.code, 1);
    size_t n = 0;
    for (size_t at = r.log.find("* No project file"); at != std::string::npos;
         at = r.log.find("* No project file", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << r.log;
    EXPECT_TRUE(has(r.log, "Extended logging turned on")) << r.log;
}

TEST_F(VmeditRun, BatchRenderOfTheDemo)
{
    VM_REQUIRE_FFMPEG();
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    const QString movie = home.filePath(QStringLiteral("demo"));
    QProcess make;
    make.start(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--plain"), project, movie});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const RunResult r = vmedit({"/R", project});
    ASSERT_EQ(r.code, 0) << r.log << r.err;
    EXPECT_TRUE(has(r.log, "Batch render completed (exit code 0)")) << r.log;

    const std::string avi = (movie + QStringLiteral(".avi")).toStdString();
    ASSERT_TRUE(vmtest::expectPalDvAvi(avi, 100)); // the timeline's 4 s
    const auto pcm = vmtest::decodeAudio(avi);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(double(pcm->size()) / 2 / 48000, 4.0, 0.02);

    // The pictures: red until the Mix at 1.5-2.5 s, half and half at its middle, then blue.
    const auto rgb = vmtest::decodeVideo(avi, "rgb24");
    ASSERT_TRUE(rgb);
    const size_t frameBytes = size_t(720) * 576 * 3;
    ASSERT_EQ(rgb->size(), frameBytes * 100);
    struct Sample {
        int frame;
        double r, b; // expected mean red and blue, 0-255
    };
    const Sample samples[] = {{0, 230, 25}, {25, 230, 25}, {36, 230, 25}, {50, 128, 128}, {64, 25, 230}, {99, 25, 230}};
    for (const Sample& s : samples) {
        double sum[3] = {0, 0, 0};
        const uint8_t* p = rgb->data() + frameBytes * size_t(s.frame);
        for (size_t i = 0; i < frameBytes; i += 3)
            for (int c = 0; c < 3; ++c) sum[c] += p[i + c];
        const double n = double(frameBytes / 3);
        EXPECT_NEAR(sum[0] / n, s.r, 12) << "frame " << s.frame;
        EXPECT_NEAR(sum[1] / n, 25, 12) << "frame " << s.frame;
        EXPECT_NEAR(sum[2] / n, s.b, 12) << "frame " << s.frame;
    }
    // Whole frames against their flat colours.
    struct Ref {
        int index;
        double r, g, b;
    } refs[] = {{12, 0.9, 0.1, 0.1}, {50, 0.5, 0.1, 0.5}, {87, 0.1, 0.1, 0.9}};
    for (const Ref& ref : refs) {
        std::vector<uint8_t> want(frameBytes);
        for (size_t i = 0; i < frameBytes; i += 3) {
            want[i] = uint8_t(std::lround(ref.r * 255));
            want[i + 1] = uint8_t(std::lround(ref.g * 255));
            want[i + 2] = uint8_t(std::lround(ref.b * 255));
        }
        EXPECT_GT(vmtest::psnr8(want.data(), rgb->data() + frameBytes * size_t(ref.index), frameBytes), 36.0)
            << "frame " << ref.index;
    }
    // sox judges the sine's pitch and level in the stereo PCM.
    const std::string wav = (movie + QStringLiteral(".judge.wav")).toStdString();
    ASSERT_EQ(vmtest::run({"ffmpeg", "-v", "error", "-y", "-i", avi, "-map", "0:a", wav}).status, 0);
    const vmtest::CommandResult stat = vmtest::run({"sox", wav, "-n", "remix", "1", "stat"}, true);
    if (stat.status == 0) {
        double freq = 0, rms = 0;
        for (const char* line = stat.output.c_str(); line && *line; line = std::strchr(line, '\n')) {
            if (*line == '\n') ++line;
            std::sscanf(line, "Rough   frequency: %lf", &freq);
            std::sscanf(line, "RMS     amplitude: %lf", &rms);
        }
        // The sine generator's defaults: 1000 Hz at full scale.
        EXPECT_NEAR(freq, 1000.0, 20.0) << stat.output;
        EXPECT_NEAR(rms, std::sqrt(0.5), 0.01) << stat.output;
    } else {
        EXPECT_FALSE(vmtest::judgeRequired()) << "sox missing";
    }
    // The configuration written at exit, read by a reader of the file format.
    const vmtest::CommandResult cfg =
        vmtest::run({VM_PYTHON, VM_CFGREAD, home.filePath(QStringLiteral(".vmedit")).toStdString()});
    EXPECT_EQ(cfg.status, 0) << cfg.output;
    EXPECT_TRUE(has(cfg.output, "RecentFiles File0 t " + project.toStdString())) << cfg.output;
    EXPECT_TRUE(has(cfg.output, "RecentOutput FileName t " + movie.toStdString())) << cfg.output;

    // Rendering again over the existing file still completes; a failing preset is exit code 1.
    QFile::remove(QString::fromStdString(avi));
    const QString bad = home.filePath(QStringLiteral("bad.vmpf"));
    QProcess make2;
    make2.start(QStringLiteral(VM_MAKE_DEMO),
                {QStringLiteral("--plain"), bad, QStringLiteral("/nonexistent-dir/x/demo")});
    ASSERT_TRUE(make2.waitForFinished(60000));
    ASSERT_EQ(make2.exitCode(), 0);
    const RunResult f = vmedit({"/R", bad});
    EXPECT_EQ(f.code, 1) << f.log;
    EXPECT_TRUE(has(f.log, "* Batch render failed (exit code 1)")) << f.log;
}

// An editor killed mid-edit leaves its snapshots; the next start offers them, "Try to &Recover"
// brings the project back. An editor started beside a running one is offered nothing.
TEST_F(VmeditRun, KilledEditorIsRecoveredAtTheNextStart)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    ASSERT_TRUE(makeDemo(project, home.filePath(QStringLiteral("demo"))));
    QProcess* first = startEditor({QStringLiteral("/S"), project});
    ASSERT_TRUE(waitFor([&] { return snapshots().size() == 1; })) << readLog();
    const QString lost = home.filePath(QStringLiteral(".vmedit.temp/")) + snapshots().first();

    // Beside the running editor: no prompt, a run of its own.
    QProcess* beside = startEditor({QStringLiteral("/S"), QStringLiteral("/D")}, QStringLiteral("Try to &Recover"));
    ASSERT_TRUE(waitFor([&] { return snapshots().size() == 2; })) << readLog();
    QThread::msleep(300);
    EXPECT_FALSE(has(kill9(beside), "crashed project")) << readLog();
    kill9(first);
    // The one beside died too; its snapshot and the first one's are both offered now, newest of
    // the first letters first.
    ASSERT_EQ(snapshots().size(), 2) << snapshots().join(' ').toStdString();

    QProcess* next = startEditor({QStringLiteral("/S"), QStringLiteral("/D")}, QStringLiteral("Try to &Recover"));
    ASSERT_TRUE(waitFor([&] { return has(readLog(), "Recovered"); })) << readLog();
    const std::string err = kill9(next);
    EXPECT_TRUE(has(err, "Velmira has found a crashed project file from previous session:")) << err;
    EXPECT_TRUE(has(err, lost.toStdString())) << err;
    EXPECT_TRUE(has(err, "[  Try to &Recover  ]")) << err;
    EXPECT_TRUE(has(readLog(), "* Velmira: Velmira has found a crashed project file from previous session: "))
        << readLog();
    EXPECT_TRUE(has(readLog(), "Recovering project from '" + lost.toStdString() + "'...")) << readLog();
}

// A batch render killed as it renders leaves no snapshot: the next start offers nothing. (Each
// editor is killed before any assertion on it: a failed wait leaves no editor running.)
TEST_F(VmeditRun, KilledBatchRenderLeavesNothingToRecover)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    ASSERT_TRUE(makeDemo(project, home.filePath(QStringLiteral("demo"))));
    QProcess* batch = startEditor({QStringLiteral("/R"), project});
    const bool rendering = waitFor([&] { return has(readLog(), "Exporting to file"); });
    kill9(batch);
    ASSERT_TRUE(rendering) << readLog();
    EXPECT_TRUE(snapshots().isEmpty()) << snapshots().join(' ').toStdString();
    QProcess* next = startEditor({QStringLiteral("/S"), QStringLiteral("/D")}, QStringLiteral("Try to &Recover"));
    const bool started = waitFor([&] { return snapshots().size() == 1; });
    const std::string err = kill9(next);
    ASSERT_TRUE(started) << readLog();
    EXPECT_FALSE(has(err, "crashed project")) << readLog();
}

// A recovered project that the editor has shown and gone on with is a lost run again when the
// editor stops before the first edit (killed here, as a crash or a power cut would): the next
// start offers it again. (A stop while it is rebuilt or first shown sets it aside: the recovery
// tests of the shell.)
TEST_F(VmeditRun, ARecoveredProjectStoppedBeforeAnEditIsOfferedAgain)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    ASSERT_TRUE(makeDemo(project, home.filePath(QStringLiteral("demo"))));
    QProcess* first = startEditor({QStringLiteral("/S"), project});
    const bool edited = waitFor([&] { return snapshots().size() == 1; });
    const QString lost = edited ? home.filePath(QStringLiteral(".vmedit.temp/")) + snapshots().first() : QString();
    kill9(first);
    ASSERT_TRUE(edited) << readLog();
    const QStringList marks{QStringLiteral("*.recovering")};
    const QDir temp(home.filePath(QStringLiteral(".vmedit.temp")));
    QProcess* recovering = startEditor({QStringLiteral("/S"), QStringLiteral("/D")}, QStringLiteral("Try to &Recover"));
    const bool shown = waitFor([&] {
        return has(readLog(), "Recovered") && temp.entryList(marks, QDir::Files | QDir::Hidden).isEmpty();
    });
    kill9(recovering);
    ASSERT_TRUE(shown) << readLog();

    QFile::remove(home.filePath(QStringLiteral("vmedit.log")));
    QProcess* third = startEditor({QStringLiteral("/S"), QStringLiteral("/D")}, QStringLiteral("Try to &Recover"));
    const bool again = waitFor([&] { return has(readLog(), "Recovered"); });
    const std::string err = kill9(third);
    ASSERT_TRUE(again) << readLog();
    EXPECT_TRUE(has(err, "crashed project")) << err;
    EXPECT_FALSE(has(err, "stopped Velmira")) << err;
    EXPECT_TRUE(QFile::exists(lost)) << lost.toStdString();
}

// The demo with a few bytes changed: its first key-frame time NaN or +inf, its output preset's
// frame rate NaN or 1e300. Each is refused with the load error in batch mode, nothing rendered.
TEST_F(VmeditRun, AProjectWithTimesOrRatesOffTheirRangeIsRefused)
{
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    const QString movie = home.filePath(QStringLiteral("demo"));
    ASSERT_TRUE(makeDemo(project, movie));
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray demo = f.readAll();
    f.close();
    auto u32 = [&](qsizetype at) {
        const auto* b = reinterpret_cast<const uint8_t*>(demo.constData() + at);
        return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
    };
    // The first record of a type (and a size rule); -1 when there is none.
    auto record = [&](uint16_t type, auto sizeFits) {
        for (qsizetype i = 0; i + 6 <= demo.size(); ++i)
            if (uint8_t(demo[i]) == (type & 0xFF) && uint8_t(demo[i + 1]) == type >> 8 && sizeFits(u32(i + 2)))
                return i;
        return qsizetype(-1);
    };
    // Curve (0xCF3A): 11 bytes, then 76 a key, its time first.
    const qsizetype curve = record(0xCF3A, [](uint32_t n) { return n > 11 && (n - 11) % 76 == 0; });
    // Output preset (0xCF2B): its frame rate is the only 25.0 in it.
    const qsizetype preset = record(0xCF2B, [](uint32_t n) { return n > 64 && n < 4096; });
    ASSERT_GE(curve, 0);
    ASSERT_GE(preset, 0);
    const double rate = 25.0;
    const qsizetype timebase = demo.indexOf(QByteArray(reinterpret_cast<const char*>(&rate), 8), preset);
    ASSERT_GT(timebase, preset);
    ASSERT_LT(timebase, preset + qsizetype(u32(preset + 2)));
    struct Case {
        const char* name;
        qsizetype at;
        double value;
    } cases[] = {
        {"key time NaN", curve + 11, std::nan("")},
        {"key time +inf", curve + 11, HUGE_VAL},
        {"frame rate NaN", timebase, std::nan("")},
        {"frame rate 1e300", timebase, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bad = demo;
        std::memcpy(bad.data() + c.at, &c.value, 8);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        QFile::remove(movie + QStringLiteral(".avi"));
        const RunResult r = vmedit({"/R", project});
        EXPECT_EQ(r.code, 1) << r.log << r.err;
        EXPECT_TRUE(has(r.log, "loading error")) << r.log;
        EXPECT_FALSE(QFile::exists(movie + QStringLiteral(".avi")));
    }
}

// A language whose decimal mark is a comma (German, built from the system's locale sources into
// the test's home): the demo tool writes the same project as under C, and the editor renders it.
TEST_F(VmeditRun, ADecimalCommaLanguageWritesAndReadsProjectsAsAnyOther)
{
    VM_REQUIRE_FFMPEG();
    const QString locales = home.filePath(QStringLiteral("locales"));
    ASSERT_TRUE(QDir().mkpath(locales));
    vmtest::run(
        {"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", (locales + QStringLiteral("/de_DE.UTF-8")).toStdString()},
        true);
    // The locale as a program sees it (coreutils' printf follows LC_NUMERIC).
    const vmtest::CommandResult mark =
        vmtest::run({"env", "LOCPATH=" + locales.toStdString(), "LC_ALL=de_DE.UTF-8", "printf", "%.1f", "1.5"});
    if (mark.output != "1,5") {
        if (vmtest::judgeRequired()) FAIL() << "no German locale (localedef and the locales package, scripts/deps.sh)";
        GTEST_SKIP() << "no German locale sources";
    }

    auto environment = [&](bool comma) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
        env.insert(QStringLiteral("LOCPATH"), locales);
        env.insert(QStringLiteral("LC_ALL"), comma ? QStringLiteral("de_DE.UTF-8") : QStringLiteral("C.UTF-8"));
        return env;
    };
    const QString project = home.filePath(QStringLiteral("demo.vmpf"));
    const QString movie = home.filePath(QStringLiteral("demo"));
    auto makeDemoIn = [&](bool comma) {
        QProcess make;
        make.setProcessEnvironment(environment(comma));
        make.start(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--plain"), project, movie});
        EXPECT_TRUE(make.waitForFinished(60000));
        EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        QFile f(project);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray plain = makeDemoIn(false);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(makeDemoIn(true) == plain) << "the project differs under a decimal comma";

    QProcess p;
    p.setProcessEnvironment(environment(true));
    p.start(QStringLiteral(VMEDIT),
            {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), project});
    ASSERT_TRUE(p.waitForFinished(300000));
    EXPECT_EQ(p.exitCode(), 0) << readLog();
    EXPECT_TRUE(has(readLog(), "Batch render completed (exit code 0)")) << readLog();
    EXPECT_FALSE(has(readLog(), "Script interpretator:")) << readLog();
    EXPECT_TRUE(vmtest::expectPalDvAvi((movie + QStringLiteral(".avi")).toStdString(), 100));
}

} // namespace
