// Each audio filter rendered as a user renders it: a project of two sine tones through the filter,
// exported by vmedit in batch mode into DV AVI, decoded by ffmpeg and judged by numpy against the
// whole signal filtered at once from the filter's formulas, every frame of 10 s and so every join
// of the export's blocks included; besides, the level of each tone in the rendered sound.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ffjudge.h"

namespace {

struct Level {
    double hz, low, high; // the tone's amplitude in the rendered sound (full scale 1)
};

struct Case {
    const char* name;
    const char* sign;  // null: the sound without a filter
    const char* judge; // the judge's model
    double f1, f2;
    std::vector<std::string> fields;
    std::vector<Level> levels;
};

// Tones of amplitude 0.4. Passed tones keep it within the FIR filters' ripple, stopped ones fall
// below -50 dB; the Equalizer's tones sit at the middle bins of its third and fifth band.
const Case kCases[] = {
    {"Source", nullptr, "none", 440, 3000, {}, {{440, 0.399, 0.401}, {3000, 0.399, 0.401}}},
    {"LowPass", "Filt_LowPass_mirt", "lowpass", 440, 3000, {}, {{440, 0.398, 0.402}, {3000, 0, 0.0013}}},
    {"HighPass", "Filt_HighPass_mirt", "highpass", 300, 3000, {}, {{300, 0, 0.0013}, {3000, 0.398, 0.402}}},
    {"BandPass", "Filt_BandPass_mirt", "bandpass", 300, 3000, {}, {{300, 0, 0.0013}, {3000, 0.398, 0.402}}},
    {"BandStop", "Filt_BandStop_mirt", "bandstop", 300, 3000, {}, {{300, 0.398, 0.402}, {3000, 0, 0.0013}}},
    {"Notch",
     "Filt_Notch_mirt",
     "notch",
     440,
     3000,
     {"NUMFILTERS=2", "FREQ1=3000", "FREQ2=5000"},
     {{440, 0.39, 0.41}, {3000, 0, 0.0013}}},
    {"Equalizer",
     "Filt_Equalizer_mirt",
     "equalizer",
     1007.8125,
     6609.375,
     {"Middle Frequencies=-0.5", "High Frequencies=0.5"},
     {{1007.8125, 0.199, 0.201}, {6609.375, 0.599, 0.601}}},
    {"Echo", "Delay_Echo_mirt", "echo", 440, 3000, {}, {}},
    // One copy of the input at 150 ms of half its level.
    {"EchoOneTap",
     "Delay_Echo_mirt",
     "echo",
     440,
     3000,
     {"NUMECHOES=1", "DELAY1=150", "DECAY1=0.5", "CUTFREQ=22050", "OUTGAIN=0.8", "WETNESS=0.5"},
     {}},
    {"Chorus", "Delay_Chorus_mirt", "chorus", 440, 3000, {}, {}},
    {"Phaser", "Delay_Phaser_mirt", "phaser", 440, 3000, {}, {}},
    // "Medium Size Room": at the default settings the feedback of the taps exceeds 1 and the
    // sound soon runs into the limits.
    {"Reverb", "Delay_Reverb_mirt", "reverb", 440, 3000, {"PRESET=0"}, {}},
    // A shift of 100 doubles every frequency.
    {"PitchShifter",
     "Filt_PitchShifter_mirt",
     "pitch",
     440,
     3000,
     {"Shift=100.0"},
     {{440, 0, 0.01}, {3000, 0, 0.01}, {880, 0.15, 0.4}, {6000, 0.15, 0.4}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kSeconds = 10;

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

struct Rendered : ::testing::TestWithParam<Case> {
    QTemporaryDir home;

    std::string path(const char* name) { return home.filePath(QString::fromLatin1(name)).toStdString(); }

    // Runs a program with the temporary home, offscreen; its exit code (-1 when it did not end).
    // The leak checker's own tracer has been seen to crash at exit under a loaded sanitizer run
    // (not a leak report): such a run is made once more.
    int run(const char* program, const QStringList& args, std::string* output = nullptr)
    {
        std::string out;
        int status = runOnce(program, args, &out);
        if (status != 0 && out.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
            out.find("detected memory leaks") == std::string::npos) {
            std::fprintf(stderr, "leak checker failed at exit, running again:\n%s\n", out.c_str());
            status = runOnce(program, args, &out);
        }
        if (output) *output = out;
        return status;
    }

    int runOnce(const char* program, const QStringList& args, std::string* output)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VMEDIT_NO_BOXES"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromLatin1(program), args);
        if (!p.waitForFinished(300000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (output) *output = p.readAll().toStdString();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_P(Rendered, EqualsTheWholeSignalFilteredAtOnce)
{
    VM_REQUIRE_FFMPEG();
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    const Case& c = GetParam();
    // DV frames of the picture track pass through the export uncoded: the run renders sound.
    const std::string video = path("black.avi");
    ASSERT_EQ(vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "color=c=black:s=720x576:r=25:d=" + std::to_string(kSeconds), "-c:v", "dvvideo", "-pix_fmt",
                           "yuv420p", "-aspect", "4:3", "-an", "-f", "avi", video})
                  .status,
              0);

    QStringList make{
        QString::fromStdString(path("f.vmpf")), QString::fromStdString(path("f")), QString::number(kSeconds),
        QString::number(c.f1, 'g', 10),         QString::number(c.f2, 'g', 10),    QString::fromStdString(video)};
    QStringList judged{QString::fromStdString(path("f.raw")), QStringLiteral("48000"), QString::number(c.f1, 'g', 10),
                       QString::number(c.f2, 'g', 10), QString::fromLatin1(c.judge)};
    if (c.sign) make << QString::fromLatin1(c.sign);
    for (const std::string& f : c.fields) {
        make << QString::fromStdString(f);
        judged << QString::fromStdString(f);
    }
    std::string out;
    ASSERT_EQ(run(AFX_PROJECT, make, &out), 0) << out;
    ASSERT_EQ(run(VMEDIT,
                  {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"),
                   QString::fromStdString(path("f.vmpf"))},
                  &out),
              0)
        << out << "\n"
        << [&] {
               const std::vector<uint8_t> log = vmtest::readFile(path("vmedit.log"));
               return std::string(log.begin(), log.end());
           }();

    auto pcm = vmtest::decodeAudio(path("f.avi"));
    ASSERT_TRUE(pcm);
    ASSERT_EQ(pcm->size(), size_t(kSeconds) * 48000 * 2);
    ASSERT_TRUE(vmtest::writeFile(path("f.raw"), pcm->data(), pcm->size() * 2));
    judged << QStringLiteral("--");
    for (const Level& l : c.levels) judged << QString::number(l.hz, 'g', 10);
    ASSERT_EQ(run("/usr/bin/python3", QStringList{QStringLiteral(AFX_RENDER_JUDGE)} + judged, &out), 0) << out;

    std::istringstream lines(out);
    std::string key;
    bool compared = false;
    size_t level = 0;
    while (lines >> key) {
        if (key == "maxdiff") {
            int d = -1;
            lines >> d;
            EXPECT_LE(d, 2) << c.name << ": the largest difference in LSB from the whole signal filtered at once";
            compared = true;
        } else if (key == "level") {
            double hz = 0, a = -1;
            lines >> hz >> a;
            ASSERT_LT(level, c.levels.size());
            EXPECT_GE(a, c.levels[level].low) << c.name << " at " << hz << " Hz";
            EXPECT_LE(a, c.levels[level].high) << c.name << " at " << hz << " Hz";
            ++level;
        } else {
            std::getline(lines, key);
        }
    }
    EXPECT_EQ(compared, std::string(c.judge) != "pitch") << out;
    EXPECT_EQ(level, c.levels.size()) << out;
}

INSTANTIATE_TEST_SUITE_P(Filters, Rendered, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

} // namespace
