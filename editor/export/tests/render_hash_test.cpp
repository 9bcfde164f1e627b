// The demo's batch render byte for byte: the DV AVI of `vmedit /R` keeps the digest it had before
// the render path was made faster, with the saver on one thread and on every core. A project of
// several clips of one DV file renders the same frames at every number of threads, judged by
// ffmpeg's frame digests.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "ffjudge.h"

namespace {

// MD5 of the demo (two Solid Color clips, a one-second Mix, a sine; DV AVI PAL with PCM, 100 frames).
constexpr const char* kDemo = "e6dccf34db71ba4557c40ef78e5265b0";

struct RenderHash : ::testing::Test {
    QTemporaryDir home;

    bool makeDemo(const QString& project, const QString& movie)
    {
        QProcess make;
        make.start(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--plain"), project, movie});
        return make.waitForFinished(60000) && make.exitCode() == 0;
    }

    // Renders the project; threads empty leaves the saver's choice (every core). The digest of
    // the output file, or what went wrong.
    std::string render(const QString& project, const QString& output, const QString& threads)
    {
        if (!run(project, output, threads)) return failure;
        QFile f(output);
        if (!f.open(QIODevice::ReadOnly)) return "no output";
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
    }

    std::string failure;
    bool run(const QString& project, const QString& output, const QString& threads)
    {
        QFile::remove(output);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
        env.remove(QStringLiteral("VM_RENDER_THREADS"));
        if (!threads.isEmpty()) env.insert(QStringLiteral("VM_RENDER_THREADS"), threads);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VMEDIT),
                {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), project});
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished();
            failure = "render failed: " + p.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    // ffmpeg's digest of every decoded frame and sound packet of a file, one line each.
    static std::vector<std::string> frameDigests(const QString& file)
    {
        const vmtest::CommandResult r =
            vmtest::run({"ffmpeg", "-v", "error", "-i", file.toStdString(), "-f", "framemd5", "-"});
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < r.output.size()) {
            const size_t end = std::min(r.output.find('\n', at), r.output.size());
            std::string line = r.output.substr(at, end - at);
            if (!line.empty() && line[0] != '#') lines.push_back(std::move(line));
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(RenderHash, DemoAviUnchangedAtOneThreadAndAtAll)
{
    const QString movie = home.filePath(QStringLiteral("demo"));
    const QString project = movie + QStringLiteral(".vmpf");
    ASSERT_TRUE(makeDemo(project, movie));
    // Three threads: fewer workers than frames in flight.
    for (const char* threads : {"1", "", "3"})
        EXPECT_EQ(render(project, movie + QStringLiteral(".avi"), QLatin1String(threads)), kDemo)
            << "threads " << (*threads ? threads : "all");
}

// Three clips of one DV file (so one open reader serves them all), two joined by a Mix, the third
// under a Recolor, and the file's sound: the frames of the render at every number of threads are the
// frames of the one-thread render, again and again. Frames the reader hands over undecoded are
// copied by the exporter while other threads read the same file.
TEST_F(RenderHash, SeveralClipsOfOneDvFileAtEveryThreadCount)
{
    VM_REQUIRE_FFMPEG();
    const QString movie = home.filePath(QStringLiteral("clips"));
    const QString project = movie + QStringLiteral(".vmpf");
    QProcess make;
    make.start(QStringLiteral(VM_MAKE_MEDIA),
               {QStringLiteral("--clips"), project, home.filePath(QStringLiteral("source.avi")), movie});
    ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    const QString output = movie + QStringLiteral(".avi");
    ASSERT_TRUE(run(project, output, QStringLiteral("1"))) << failure;
    const std::vector<std::string> one = frameDigests(output);
    ASSERT_EQ(one.size(), 75u + 150u) << "75 frames and their sound packets";
    for (int round = 0; round < 2; ++round)
        for (const char* threads : {"3", ""}) {
            ASSERT_TRUE(run(project, output, QLatin1String(threads))) << failure;
            const std::vector<std::string> got = frameDigests(output);
            ASSERT_EQ(got.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i)
                EXPECT_EQ(got[i], one[i]) << "threads " << (*threads ? threads : "all") << ", round " << round;
        }
}

} // namespace
