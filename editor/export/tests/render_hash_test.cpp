// The demo's batch render byte for byte: the DV AVI of `vmedit /R` keeps the digest it had before
// the render path was made faster, with the saver on one thread and on every core.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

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

    // Renders the project; threads empty leaves the saver's choice (every core).
    std::string render(const QString& project, const QString& output, const QString& threads)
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
        p.start(QStringLiteral(VMEDIT), {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"),
                                         project});
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished();
            return "render failed: " + p.readAllStandardError().toStdString();
        }
        QFile f(output);
        if (!f.open(QIODevice::ReadOnly)) return "no output";
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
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

} // namespace
