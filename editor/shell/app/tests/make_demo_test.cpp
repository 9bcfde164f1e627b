// The demo tool: its lengths and switches, the DV clip it writes (judged by ffprobe and ffmpeg's
// decode: colour bars, a 440 Hz tone), the project's bin record holding it, a failing plug-in
// script failing the tool, and the batch render of the demo with the clip's bars and tone in it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ffjudge.h"

namespace {

struct Result {
    int code = -1;
    QString out, err;
};

Result tool(const QString& program, const QStringList& args, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Crossings of zero (from below) of channel 0 of interleaved stereo samples in [from, to) s.
int crossings(const std::vector<int16_t>& pcm, double from, double to)
{
    int n = 0;
    const size_t a = size_t(from * 48000), b = std::min(pcm.size() / 2, size_t(to * 48000));
    for (size_t i = a + 1; i < b; ++i)
        if (pcm[2 * (i - 1)] < 0 && pcm[2 * i] >= 0) ++n;
    return n;
}

int peak(const std::vector<int16_t>& pcm, double from, double to)
{
    int m = 0;
    const size_t a = size_t(from * 48000), b = std::min(pcm.size() / 2, size_t(to * 48000));
    for (size_t i = a; i < b; ++i) m = std::max(m, std::abs(int(pcm[2 * i])));
    return m;
}

// The seven bars along row y of a 720-wide RGB frame: how many sit at their place.
int bars(const std::vector<uint8_t>& rgb, int y)
{
    static const int kBars[7][3] = {{255, 255, 255}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                    {192, 0, 192},   {192, 0, 0},   {0, 0, 192}};
    int n = 0;
    for (int k = 0; k < 7; ++k) {
        const uint8_t* p = &rgb[(size_t(y) * 720 + size_t((2 * k + 1) * 720 / 14)) * 3];
        bool ok = true;
        for (int c = 0; c < 3; ++c) ok = ok && std::abs(int(p[c]) - kBars[k][c]) <= 40;
        if (ok) ++n;
    }
    return n;
}

// The body of the first top-level record of a type in a record file, empty when none.
QByteArray record(const QByteArray& file, uint16_t type)
{
    qsizetype at = 0;
    while (at + 6 <= file.size()) {
        const auto* h = reinterpret_cast<const uint8_t*>(file.constData() + at);
        const uint16_t t = uint16_t(h[0] | h[1] << 8);
        const uint32_t size = uint32_t(h[2] | h[3] << 8 | h[4] << 16 | uint32_t(h[5]) << 24);
        if (size < 6 || at + qsizetype(size) > file.size()) break;
        if (t == type) return file.mid(at + 6, qsizetype(size) - 6);
        at += qsizetype(size);
    }
    return {};
}

struct MakeDemo : ::testing::Test {
    QTemporaryDir home;
    QString project() const { return home.filePath(QStringLiteral("demo.vmpf")); }
    QString clip() const { return home.filePath(QStringLiteral("demo-bars.avi")); }
    Result make(QStringList args) const
    {
        args << project() << home.filePath(QStringLiteral("demo"));
        return tool(QStringLiteral(VM_MAKE_DEMO), args, home.path());
    }
};

} // namespace

TEST_F(MakeDemo, LengthsAndSwitches)
{
    EXPECT_EQ(tool(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--length")}, home.path()).out, "6\n");
    EXPECT_EQ(
        tool(QStringLiteral(VM_MAKE_DEMO), {QStringLiteral("--plain"), QStringLiteral("--length")}, home.path()).out,
        "4\n");
    // The benchmarks' longer demo is the plain one.
    const Result longer = make(QStringList{QStringLiteral("--seconds"), QStringLiteral("5")});
    EXPECT_EQ(longer.code, 2);
    EXPECT_TRUE(longer.err.contains(QStringLiteral("--seconds goes with --plain"))) << longer.err.toStdString();
    const Result plain = make(QStringList{QStringLiteral("--plain"), QStringLiteral("--seconds"), QStringLiteral("5")});
    EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_FALSE(QFile::exists(clip()));
}

// The demo tool runs no failing script (the media sources' declarations read their settings
// through TwIni, which the tool declares as the editor does), writes the DV clip and puts it
// into the bin's record of the project, made of the sources the editor makes it of.
TEST_F(MakeDemo, WritesTheClipAndTheBinHoldsIt)
{
    VM_REQUIRE_FFMPEG();
    const Result r = make(QStringList{});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE((r.out + r.err).contains(QStringLiteral("Script interpretator")))
        << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, project() + QStringLiteral("\n"));

    const std::string avi = clip().toStdString();
    ASSERT_TRUE(vmtest::expectPalDvAvi(avi, 50));
    // The tone: 440 periods a second at half scale.
    const auto pcm = vmtest::decodeAudio(avi);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(crossings(*pcm, 0.1, 1.9), 0.44 * 1800, 3);
    EXPECT_NEAR(peak(*pcm, 0.1, 1.9), 16384, 1200);
    // The bars in the upper part of the picture.
    const auto frame = vmtest::decodeVideo(avi, "rgb24", {"-ss", "1"}, {"-frames:v", "1"});
    ASSERT_TRUE(frame && frame->size() == size_t(720) * 576 * 3);
    EXPECT_EQ(bars(*frame, 150), 7);

    // The bin's record (0xCF20) names the clip's file.
    QFile f(project());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    const QByteArray bin = record(file, 0xCF20);
    ASSERT_FALSE(bin.isEmpty()) << "no bin record";
    EXPECT_TRUE(bin.contains(QFile::encodeName(clip()))) << "the bin does not hold " << clip().toStdString();
    // Its picture and sound are the clips a drag in the editor makes: a Video Source and an Audio
    // Source. A VideoAudio Source on A1 would show its picture over V1 and the filters put there.
    EXPECT_TRUE(file.contains("Vm5 VideoSource [kor]"));
    EXPECT_TRUE(file.contains("Vm5 AudioSource [kor]"));
    EXPECT_FALSE(file.contains("Vm5 VideoAudioSource [kor]"));
}

// A plug-in whose declaration runs a failing script fails the tool.
TEST_F(MakeDemo, AFailingPluginScriptFailsTheTool)
{
    const QString plugins = home.filePath(QStringLiteral("libraries"));
    ASSERT_TRUE(QDir().mkpath(plugins));
    for (const QFileInfo& f :
         QDir(QStringLiteral(VM_BIN_DIR "/libraries")).entryInfoList({QStringLiteral("libxol.*.so")}))
        ASSERT_TRUE(QFile::link(f.absoluteFilePath(), plugins + QLatin1Char('/') + f.fileName()));
    ASSERT_TRUE(QFile::link(QStringLiteral(VM_BAD_PLUGIN), plugins + QStringLiteral("/libxol.bad.so")));
    const Result r = make(QStringList{QStringLiteral("--plain")});
    ASSERT_EQ(r.code, 0) << "the tool fails without the bad plug-in: " << r.err.toStdString();
    QStringList args{QStringLiteral("--plain"), project(), home.filePath(QStringLiteral("demo")), plugins};
    const Result bad = tool(QStringLiteral(VM_MAKE_DEMO), args, home.path());
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("vm_make_demo: a plug-in's script failed: Script interpretator:")))
        << bad.err.toStdString();
}

// The demo rendered in batch mode: 6 s of DV; the DV clip's bars on the picture from 4 s, its
// 440 Hz tone on the sound there, the 1000 Hz sine before.
TEST_F(MakeDemo, BatchRenderHoldsTheClipsBarsAndTone)
{
    VM_REQUIRE_FFMPEG();
    ASSERT_EQ(make(QStringList{}).code, 0);
    const Result r =
        tool(QStringLiteral(VMEDIT),
             {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), project()}, home.path());
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const std::string avi = home.filePath(QStringLiteral("demo.avi")).toStdString();
    ASSERT_TRUE(vmtest::expectPalDvAvi(avi, 150));
    const auto pcm = vmtest::decodeAudio(avi);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(double(pcm->size()) / 2 / 48000, 6.0, 0.02);
    EXPECT_NEAR(crossings(*pcm, 0.2, 3.8), 1.0 * 3600, 5);  // the sine
    EXPECT_NEAR(crossings(*pcm, 4.2, 5.8), 0.44 * 1600, 3); // the clip's tone
    const auto frame = vmtest::decodeVideo(avi, "rgb24", {"-ss", "5"}, {"-frames:v", "1"});
    ASSERT_TRUE(frame && frame->size() == size_t(720) * 576 * 3);
    EXPECT_EQ(bars(*frame, 150), 7);
}
