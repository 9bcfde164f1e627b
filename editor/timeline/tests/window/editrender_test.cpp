// The road from the track view's commands to a rendered movie: a DV clip and its sound, cut at
// 1 s and 2 s with the middle pieces deleted in insert mode (tl_editrender), rendered by vmedit in
// batch mode; ffmpeg's frames of the movie must match the source's frames at the media times the
// edit promises, and not those the clip held there before.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "ffjudge.h"

namespace {
constexpr size_t kFrame = size_t(720) * 576 * 3;

std::vector<uint8_t> sourceFrame(const std::string& media, double t)
{
    char at[16];
    std::snprintf(at, sizeof at, "%.2f", t);
    const auto f = vmtest::decodeVideo(media, "rgb24", {"-ss", at}, {"-frames:v", "1"});
    return f && f->size() == kFrame ? *f : std::vector<uint8_t>();
}
} // namespace

TEST(EditRender, CutAndRippleDeleteShowTheMediaTheyPromise)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    const std::string media = (dir.path() + QStringLiteral("/clip.avi")).toStdString();
    // The test pattern without blur: its counter and moving gradient tell every frame apart.
    const vmtest::CommandResult made =
        vmtest::run({"ffmpeg", "-v",        "error",    "-y",
                     "-f",     "lavfi",     "-i",       "testsrc=size=720x576:rate=25:duration=3",
                     "-f",     "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000:duration=3",
                     "-c:v",   "dvvideo",   "-pix_fmt", "yuv420p",
                     "-c:a",   "pcm_s16le", "-ar",      "48000",
                     "-ac",    "2",         media},
                    true);
    ASSERT_EQ(made.status, 0) << made.output;
    const QString project = dir.path() + QStringLiteral("/edit.vmpf");
    const QString movie = dir.path() + QStringLiteral("/edit");
    QProcess tool;
    tool.start(QStringLiteral(TL_EDITRENDER), {project, movie, QString::fromStdString(media)});
    ASSERT_TRUE(tool.waitForFinished(120000));
    std::string listing;
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        if (line.startsWith("= ")) listing += line.mid(2).toStdString() + "\n";
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(listing, "V1: [0,1){0} [1,2){2}\nA1: [0,1){0} [1,2){2}\n");

    QTemporaryDir home;
    QProcess vmedit;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vmedit.setProcessEnvironment(env);
    vmedit.start(QStringLiteral(VMEDIT), {QStringLiteral("/R"), project});
    ASSERT_TRUE(vmedit.waitForFinished(300000));
    ASSERT_EQ(vmedit.exitCode(), 0) << vmedit.readAllStandardError().toStdString();

    const std::string avi = movie.toStdString() + ".avi";
    const auto out = vmtest::decodeVideo(avi, "rgb24");
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), kFrame * 50); // 2 s remain
    struct Sample {
        int frame;       // of the movie
        double media;    // the source time it must show
        double notMedia; // the time the uncut clip showed there
    } samples[] = {{5, 0.2, 0.6}, {24, 0.96, 1.4}, {25, 2.0, 1.0}, {37, 2.48, 1.48}, {49, 2.96, 1.96}};
    for (const Sample& s : samples) {
        const std::vector<uint8_t> want = sourceFrame(media, s.media), other = sourceFrame(media, s.notMedia);
        ASSERT_FALSE(want.empty() || other.empty());
        const uint8_t* got = out->data() + kFrame * size_t(s.frame);
        const double match = vmtest::psnr8(want.data(), got, kFrame), miss = vmtest::psnr8(other.data(), got, kFrame);
        EXPECT_GT(match, 30.0) << "frame " << s.frame << ": " << match << " dB";
        EXPECT_GT(match, miss + 6.0) << "frame " << s.frame << ": " << match << " against " << miss << " dB";
    }
    // The sound follows: 2 s of it.
    const auto pcm = vmtest::decodeAudio(avi);
    ASSERT_TRUE(pcm);
    EXPECT_NEAR(double(pcm->size()) / 2 / 48000, 2.0, 0.02);
}
