// The media sources and the sine generator through the kernel's services, the test input
// format and ffmpeg as judge.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ffjudge.h"
#include "harness.h"
#include "iformat.h"
#include "twaudioone.h"
#include "twvideoone.h"
#include "twclip.h"
#include "twmedia.h"
#include "xoaccess.h"
#include "xosound.h"

namespace {

// Laid over the counters that the test plug-in hands out through an untyped entry, so the order
// and types of the members have to match that entry's data.
struct Counts {
    int videoOpens, videoCloses, audioOpens, audioCloses, frames, segments;
};
// Returns a reference to the live running totals. A test copies them into a Counts first and then
// checks differences, so opens made by earlier tests do not matter.
const Counts& counts()
{
    auto fn = reinterpret_cast<const Counts* (*)()>(xotest::testMediaEntry("TestMediaCounts"));
    return *fn();
}
using PaintFn = void (*)(double, double, _color_t*, int, int, int);

// A media record of the test format: video and/or audio streams, an I/O range.
struct Media {
    // Creates an empty file in the home folder and a record that points at it. The range from t0
    // to t2 is the part in use, while length is the whole media, 20 s unless given.
    Media(const char* name, bool video, bool audio, double t0, double t2, double length = 20.0)
    {
        // Bit 0 stands for video and bit 1 for audio, so a media with both gets 3.
        m = TwMediaCreate((video ? 1u : 0u) | (audio ? 2u : 0u));
        // The name is handed over as a bare pointer without a length, so the buffer is zero-filled
        // and has a fixed size; OpenErrors pads its names to the same 384 bytes.
        char path[384] = {};
        std::snprintf(path, sizeof path, "%s/%s.vmtm", xotest::homeDir().toLocal8Bit().constData(), name);
        QFile f(path);
        // Opening for writing is enough to make the file exist; f closes it at the end of the
        // constructor.
        f.open(QIODevice::WriteOnly);
        TwMediaGetSet(m, 0, 1, "p/n.e", path, nullptr, nullptr);
        setD("start", 0.0);
        setD("end", length);
        setD("t0", t0);
        setD("t1", t0);
        setD("t2", t2);
        TwMediaSetFormat(m, TwPlugIFormat::findBySignature("Test media"));
    }
    ~Media() { TwMediaDelete(m); }
    // The 1 after the stream means write; a 0 there reads, as in the trim test. Doubles travel
    // through the sixth argument and unsigned values through the seventh, as in setU.
    void setD(const char* key, double v, int stream = 0)
    {
        TwMediaGetSet(m, unsigned(stream), 1, key, nullptr, &v, nullptr);
    }
    void setU(const char* key, unsigned v, int stream)
    {
        TwMediaGetSet(m, unsigned(stream), 1, key, nullptr, nullptr, &v);
    }
    void video(int width, int height, double fps = 25.0, unsigned fields = 0)
    {
        setU("width", unsigned(width), 0);
        setU("height", unsigned(height), 0);
        setD("timebase", fps, 0);
        setU("fields", fields, 0);
        setD("aspect", 1.0, 0);
    }
    // The stream is 0 in a sound-only media and 1 when a video stream comes first.
    void audio(int stream, unsigned rate, unsigned channels)
    {
        setU("rate", rate, stream);
        setU("channels", channels, stream);
        setU("bitspc", 16, stream);
    }
    t_TwMedia* m;
};

// A Video Source clip of a media, rendering into a 32-bit output buffer of its own.
struct VideoClip : xotest::ClipCall {
    // The host keeps a raw pointer to out's pixels, so out must not be resized and the clip must
    // not be copied or moved after this.
    VideoClip(const Media& media, int width, int height, int resolution = 0)
        : ClipCall("Vm5 VideoSource [kor]", width, height), out(size_t(width) * size_t(height))
    {
        // Init fills in the defaults, the resolution among them, so it has to run before the
        // parameters are set.
        fx->InitFunction(hi());
        table()->myParamMDSet(hi(), 0, 0, media.m);
        table()->myParamIntSet(hi(), 5, 0, resolution);
        hi()->output = out.data();
    }
    // t counts from the clip start, although the clip lies at 100 s on the timeline: t = 3 with an
    // in point of 0 reads media time 3.
    int render(double t, double length = 10.0)
    {
        at(t, 100.0, 100.0 + length);
        return reinterpret_cast<int (*)(t_XoHostInfo*)>(fx->RenderVideoFunctionRT)(hi());
    }
    std::vector<_color_t> out;
};

} // namespace

TEST(VideoSource, FitInsideHasExactBandsAndMatchesScale)
{
    Media media("fit", true, false, 0.0, 12.0);
    media.video(720, 576);
    VideoClip clip(media, 640, 480, 1);
    ASSERT_EQ(clip.render(0.0), 1) << clip.error();
    // The height decides the scale: 480 / 576 of 720 columns is 600, which leaves (640 - 600) / 2
    // = 20 on each side. Columns 0 to 19 and 620 to 639 must be all zero, and 20 and 619 are the
    // first and last of the picture.
    for (int r = 0; r < 480; ++r)
        for (int c : {0, 19, 620, 639}) {
            const _color_t p = clip.out[size_t(r) * 640 + size_t(c)];
            ASSERT_TRUE(p.b == 0 && p.g == 0 && p.r == 0 && p.a == 0) << r << "," << c;
        }
    EXPECT_NE(clip.out[size_t(240) * 640 + 20].a, 0);
    EXPECT_NE(clip.out[size_t(240) * 640 + 619].a, 0);

    // The band checks above need no judge, so they count even where the rest is skipped.
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
    std::vector<_color_t> source(720 * 576);
    // The same frame painted directly at its full size, as the judge's unscaled input.
    reinterpret_cast<PaintFn>(xotest::testMediaEntry("TestMediaPaint"))(0.0, 25.0, source.data(), 720, 576, 720);
    const std::string in = xotest::homeDir().toStdString() + "/fit.bgra";
    QFile f(QString::fromStdString(in));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(source.data()), qint64(source.size() * 4));
    // Closing flushes the data, which has to be on disk before ffmpeg reads it.
    f.close();
    // Raw video has no header, so pixel format and size are spelled out. The filter repeats the
    // geometry checked above: 600 x 480 set 20 columns in.
    auto judge = vmtest::decodeVideo(in, "bgra", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "720x576"},
                                     {"-vf", "scale=600:480,pad=640:480:20:0"});
    ASSERT_TRUE(judge.has_value());
    ASSERT_EQ(judge->size(), size_t(640 * 480 * 4));
    // Colour bytes only: the judge pads with opaque black, the source leaves its bands all 0.
    std::vector<uint8_t> ours, theirs;
    for (size_t i = 0; i < judge->size(); ++i)
        if (i % 4 != 3) {
            ours.push_back(reinterpret_cast<const uint8_t*>(clip.out.data())[i]);
            theirs.push_back((*judge)[i]);
        }
    const double psnr = vmtest::psnr8(theirs.data(), ours.data(), ours.size());
    // Two scalers need not agree to the byte. 45 dB allows a mean squared error of about 2 on the
    // 0 to 255 scale.
    EXPECT_GT(psnr, 45.0);
}

TEST(VideoSource, CoverFillsTheWholeBuffer)
{
    Media media("cover", true, false, 0.0, 12.0);
    media.video(720, 576);
    VideoClip clip(media, 640, 480, 2);
    // The fill's alpha of 4 is neither 0 nor 255, so a pixel the render skipped would show.
    std::fill(clip.out.begin(), clip.out.end(), _color_t{1, 2, 3, 4});
    ASSERT_EQ(clip.render(0.0), 1) << clip.error();
    for (size_t i = 0; i < clip.out.size(); ++i)
        ASSERT_EQ(clip.out[i].a, 255) << i; // every pixel written, none left from before
}

TEST(VideoSource, FramesByLengthControlAndReverse)
{
    Media media("frames", true, false, 0.0, 12.0);
    media.video(32, 16);
    // The range of 12 s at 25 fps holds frames 0 to 299. Reverse counts back from the clip's
    // length: 10 s * 25 - 1 = 249, not 299. Right-aligned at 19 of 20 s is 1 s before the out
    // point, so 11 * 25 = 275. Fitting maps 5 of 20 s to 5 / 20 * 12 = 3 s, frame 75.
    struct Case {
        const char* what;
        int alignment, reverse;
        double t, length;
        int frame; // expected blue, -1: the read fails
    } cases[] = {
        {"fixed", 0, 0, 3.0, 10.0, 75},
        {"fixed beyond the out point", 0, 0, 12.5, 14.0, -1},
        {"fixed half an NTSC frame after the out point holds the last frame", 0, 0, 12.0167, 12.0, 299},
        {"fixed a frame after the out point", 0, 0, 12.0401, 12.0, -1},
        {"reverse at clip start", 0, 1, 0.0, 10.0, 249},
        {"left-aligned holds the last frame", 5, 0, 13.0, 14.0, 299},
        {"right-aligned", 1, 0, 19.0, 20.0, 275},
        {"fitting", 2, 0, 5.0, 20.0, 75},
    };
    for (const Case& c : cases) {
        // A new clip for each case, so no setting carries over. Parameter 2 is the length control
        // and 6 is reverse.
        VideoClip clip(media, 32, 16);
        clip.table()->myParamIntSet(clip.hi(), 2, 0, c.alignment);
        clip.table()->myParamIntSet(clip.hi(), 6, 0, c.reverse);
        const int r = clip.render(c.t, c.length);
        if (c.frame < 0) {
            EXPECT_EQ(r, 0) << c.what;
            EXPECT_EQ(clip.error(), "Invalid time requested") << c.what;
            continue;
        }
        ASSERT_EQ(r, 1) << c.what << ": " << clip.error();
        // Frame 299 therefore shows as 43 and frame 275 as 19.
        EXPECT_EQ(clip.out[5].b, uint8_t(c.frame)) << c.what; // frame numbers wrap at 256
    }
}

TEST(VideoSource, ClipsShareOneOpenRecord)
{
    Media media("share", true, false, 0.0, 12.0);
    media.video(16, 8);
    const Counts before = counts();
    // The clips are on the heap so that the test can choose when each one lets go of the record.
    auto* a = new VideoClip(media, 16, 8);
    auto* b = new VideoClip(media, 16, 8);
    ASSERT_EQ(a->render(1.0), 1) << a->error();
    ASSERT_EQ(b->render(2.0), 1) << b->error();
    // Two clips have rendered different times, yet the file was opened once, and both hold the
    // same pointer as user data.
    EXPECT_EQ(counts().videoOpens, before.videoOpens + 1);
    EXPECT_EQ(a->table()->myClipUserDataGet(a->hi()), b->table()->myClipUserDataGet(b->hi()));

    // Reverse is part of the sharing key.
    auto* c = new VideoClip(media, 16, 8);
    c->table()->myParamIntSet(c->hi(), 6, 0, 1);
    ASSERT_EQ(c->render(1.0), 1);
    EXPECT_EQ(counts().videoOpens, before.videoOpens + 2);

    // Each clip is a holder of its record, and the last one to go closes it. Deleting a closes
    // nothing because b still holds on; c has a record of its own.
    delete a;
    EXPECT_EQ(counts().videoCloses, before.videoCloses);
    delete b;
    EXPECT_EQ(counts().videoCloses, before.videoCloses + 1);
    delete c;
    EXPECT_EQ(counts().videoCloses, before.videoCloses + 2);
}

TEST(VideoSource, UserDataOfAnotherEffectIsNotRead)
{
    Media media("foreign", true, false, 0.0, 12.0);
    media.video(16, 8);
    VideoClip clip(media, 16, 8);
    // Static, so the block stays valid for as long as a clip might still point at it.
    static int foreign[64] = {};
    clip.table()->myClipUserDataSet(clip.hi(), foreign);
    ASSERT_EQ(clip.render(1.0), 1) << clip.error();
    // The render must put a record of its own in place of the foreign pointer and still deliver
    // frame 1.0 * 25 = 25.
    EXPECT_NE(clip.table()->myClipUserDataGet(clip.hi()), static_cast<void*>(foreign));
    EXPECT_EQ(clip.out[0].b, 25);
}

TEST(AudioSource, IoRangeRepeatsFromTheClipStart)
{
    Media media("loop", false, true, 0.0, 4.0);
    media.audio(0, 1000, 1);
    xotest::ClipCall clip("Vm5 AudioSource [kor]");
    // InitByMedia takes the place of InitFunction here and connects the clip to the media.
    ASSERT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(clip.fx->InitByMedia)(clip.hi(), media.m), 1);
    t_XoHostInfo* h = clip.hi();
    clip.at(3.0, 100.0, 106.0);
    // From 103 to 105 at 1000 Hz makes 2000 samples. The test format's sample value is the media
    // time in seconds, so the request starts at 3.0, reaches the 4 s out point after 1000 samples
    // and goes on from 0.0.
    h->rangeStart = 103.0;
    h->rangeEnd = 105.0;
    h->audioRate = 1000;
    h->audioChannels = 1;
    auto render = reinterpret_cast<t_XoSound* (*)(t_XoHostInfo*)>(clip.fx->RenderAudioFunction);
    t_XoSound* s = render(h);
    ASSERT_NE(s, nullptr) << clip.error();
    ASSERT_EQ(s->samples, 2000u);
    EXPECT_NEAR(s->data[0], 3.0, 1e-4);
    EXPECT_NEAR(s->data[999], 3.999, 1e-4);
    EXPECT_NEAR(s->data[1000], 0.0, 1e-4);
    EXPECT_NEAR(s->data[1999], 0.999, 1e-4);
    // The caller owns each sound it is given and deletes it before asking for the next.
    XoSoundDelete(s);

    // A request that starts more than the I/O range after the clip start is silent.
    h->rangeStart = 104.5;
    // The start is 4.5 s into the clip, past the 4 s range. Repeating applies within a request
    // that starts inside the range, not to one that starts beyond it.
    h->rangeEnd = 105.0;
    s = render(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data[10], 0.0f);
    XoSoundDelete(s);

    // Master volume 0.5.
    clip.table()->myParamFloatSet(h, 6, 0, 0.5, 0.5);
    // Back inside the range: sample 100 is at media time 3 + 100 / 1000 = 3.1, halved by the
    // volume.
    h->rangeStart = 103.0;
    h->rangeEnd = 103.5;
    s = render(h);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->data[100], 0.5 * 3.1, 1e-4);
    XoSoundDelete(s);
}

namespace {

// A sine generator clip of 10 s with its defaults.
struct SineClip : xotest::ClipCall {
    SineClip() : ClipCall("AudioSineGen (Xo2)")
    {
        fx->InitFunction(hi());
        at(0.0, 0.0, 10.0);
    }
    int probe(TwAudioOne* ao)
    {
        return reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(fx->ProbeAudioUMP)(hi(), ao);
    }
    // Returns an empty vector when the effect fails, so callers check the size before they use the
    // samples. Channels are interleaved, which is why the length is samples times channels.
    std::vector<float> make(double from, double to, int rate = 48000, int channels = 1)
    {
        TwAudioOne* ao = TwAudioOneCreate(from, to, TW_LAYOUT_FLOATS, uint32_t(rate), uint32_t(channels), 32);
        std::vector<float> out;
        if (reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(fx->MakeAudioUMP)(hi(), ao))
            out.assign(reinterpret_cast<float*>(ao->buffer),
                       reinterpret_cast<float*>(ao->buffer) + size_t(ao->samples) * ao->channels);
        // The samples have been copied out by now; the container and its buffer go on success and
        // on failure alike.
        TwAudioOneDelete(ao);
        return out;
    }
};

} // namespace

TEST(Sine, MatchesFfmpegSine)
{
    SineClip clip;
    const std::vector<float> ours = clip.make(0.0, 1.0);
    ASSERT_EQ(ours.size(), 48000u);
    // At 1000 Hz a period is 48 samples, so sample 12 is a quarter period in and the value is 1.
    // This pins the absolute level, which the gain fit below would hide.
    EXPECT_NEAR(ours[12], std::sin(6.283185307179586 * 1000.0 * 12 / 48000.0), 1e-6);
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not found";
    auto judge = vmtest::decodeAudio("sine=frequency=1000:sample_rate=48000:duration=1", {"-f", "lavfi"});
    ASSERT_TRUE(judge.has_value());
    ASSERT_EQ(judge->size(), 48000u);
    // The judge's level differs; compare after the best gain.
    double ab = 0, bb = 0, aa = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        ab += double(ours[i]) * (*judge)[i];
        bb += double((*judge)[i]) * (*judge)[i];
        aa += double(ours[i]) * ours[i];
    }
    // The least-squares gain: of all factors, this one leaves the smallest squared difference
    // between ours and the scaled judge.
    const double g = ab / bb;
    double err = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double e = ours[i] - g * (*judge)[i];
        err += e * e;
    }
    // The energy left over must be less than about 3.2e-8 of our signal's energy.
    EXPECT_GT(10.0 * std::log10(aa / err), 75.0);
}

TEST(Sine, RequestsJoinAndFrequencyStepsKeepThePhase)
{
    SineClip clip;
    // The same second rendered whole and then as 0.4 s plus 0.6 s. A phase that restarted with
    // each request would show at the join, 19200 samples in.
    const std::vector<float> whole = clip.make(0.5, 1.5);
    std::vector<float> parts = clip.make(0.5, 0.9);
    const std::vector<float> second = clip.make(0.9, 1.5);
    parts.insert(parts.end(), second.begin(), second.end());
    ASSERT_EQ(parts.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(parts[i], whole[i], 1e-5) << i;

    // 1000 Hz up to 1 s, 2000 Hz from 1 s: no jump larger than one 2000 Hz step.
    clip.table()->myParamFloatSet(clip.hi(), 0, 0, 0.1, 1000.0);
    // Key positions are fractions of the clip: 0.1 of 10 s is 1 s and 0.1001 is 1.001 s, so the
    // frequency changes within a millisecond.
    clip.table()->myParamFloatSet(clip.hi(), 0, 0, 0.1001, 2000.0);
    const std::vector<float> step = clip.make(0.8, 1.2);
    // A sine never moves by more than its phase step, here 2π * 2000 / 48000, about 0.262. Taking
    // the phase as current frequency times time would jump at the change.
    const double limit = 6.283185307179586 * 2000.0 / 48000.0 + 1e-3;
    for (size_t i = 1; i < step.size(); ++i) ASSERT_LE(std::fabs(step[i] - step[i - 1]), limit) << i;
}

TEST(Sine, ProbeAndLimits)
{
    SineClip clip;
    TwAudioOne* ao = TwAudioOneCreate(0.0, 0.1, TW_LAYOUT_RAW, 44100, 2, 8);
    // The probe refuses 8 bits but writes into the container what it can deliver, here 16. The
    // same container is then asked again as float at another rate.
    EXPECT_EQ(clip.probe(ao), 0);
    EXPECT_EQ(ao->bits, 16u);
    ao->layoutId = TW_LAYOUT_FLOATS;
    ao->rate = 22050;
    EXPECT_EQ(clip.probe(ao), 1);
    TwAudioOneDelete(ao);

    // A volume of 1.5 is limited to full scale; both channels get the same value.
    clip.table()->myParamFloatSet(clip.hi(), 1, 0, 0.0, 1.5);
    // 0.01 s is 480 samples or ten periods of the 1000 Hz default, so the peaks are certain to be
    // hit.
    TwAudioOne* raw = TwAudioOneCreate(0.0, 0.01, TW_LAYOUT_RAW, 48000, 2, 16);
    ASSERT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(clip.fx->MakeAudioUMP)(clip.hi(), raw), 1);
    const auto* s = reinterpret_cast<const int16_t*>(raw->buffer);
    int peak = 0;
    for (uint32_t i = 0; i < raw->samples; ++i) {
        ASSERT_EQ(s[2 * i], s[2 * i + 1]);
        peak = std::max(peak, int(s[2 * i]));
    }
    EXPECT_GE(peak, 32760);
    EXPECT_LE(peak, 32767);
    TwAudioOneDelete(raw);

    // 8-bit integer containers are refused rather than overrun.
    TwAudioOne* bytes = TwAudioOneCreate(0.0, 0.01, TW_LAYOUT_RAW, 48000, 1, 8);
    EXPECT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(clip.fx->MakeAudioUMP)(clip.hi(), bytes), 0);
    EXPECT_EQ(clip.error(), "Unsupported layout");
    TwAudioOneDelete(bytes);
}

TEST(VideoSource, ResolutionEditIsTheNewDefaultAfterARestart)
{
    Media media("defaults", true, false, 0.0, 12.0);
    media.video(16, 8);
    {
        // The block ends the editing clip before the plug-in is declared again.
        VideoClip clip(media, 16, 8);
        clip.table()->myParamIntSet(clip.hi(), 5, 0, 1);
        auto edit = reinterpret_cast<int (*)(t_XoHostInfo*, int)>(clip.fx->OnDialogItemEdit);
        // It is the dialog edit that saves parameter 5 as the default.
        ASSERT_EQ(edit(clip.hi(), 5), 1);
    }
    EXPECT_TRUE(QFile::exists(xotest::homeDir() + "/libxol.xoeffects.ini"));
    // A new declaration run (as after a restart) reads the saved default back.
    xotest::declareAs("Velmira", 5507);
    // One saved value serves both effects: the edit was made on the first, and the second must
    // start with it too.
    for (const char* sign : {"Vm5 VideoSource [kor]", "Vm5 VideoAudioSource [kor]"}) {
        xotest::ClipCall fresh(sign, 16, 8);
        ASSERT_EQ(fresh.fx->InitFunction(fresh.hi()), 1);
        EXPECT_EQ(fresh.table()->myParamIntGet(fresh.hi(), 5, 0), 1) << sign;
    }
    VideoClip back(media, 16, 8);
    back.table()->myParamIntSet(back.hi(), 5, 0, 0);
    // The saved file outlives this test, so the default is set to 0 through the same edit for the
    // tests that follow.
    reinterpret_cast<int (*)(t_XoHostInfo*, int)>(back.fx->OnDialogItemEdit)(back.hi(), 5);
}

TEST(VideoSource, StillPicturesAndTrim)
{
    // No length and an empty range make the media a still.
    Media still("still", true, false, 0.0, 0.0, 0.0);
    still.video(16, 8);
    xotest::ClipCall clip("Vm5 VideoSource [kor]", 16, 8);
    auto byMedia = reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(clip.fx->InitByMedia);
    ASSERT_EQ(byMedia(clip.hi(), still.m), 1);
    EXPECT_EQ(clip.table()->myParamIntGet(clip.hi(), 2, 0), 2); // fitted

    auto trim = reinterpret_cast<int (*)(t_XoHostInfo*, int, double*, double*, double*, double*)>(clip.fx->Trim);
    // Values that trim would not return by itself, so it shows when a refused call leaves them
    // alone.
    double s = -1, in = -1, out = -1, e = -1;
    EXPECT_EQ(trim(clip.hi(), 0, &s, &in, &out, &e), 0);
    EXPECT_EQ(s, -1.0);
    EXPECT_EQ(e, -1.0);

    Media film("film", true, false, 2.0, 8.0);
    film.video(16, 8);
    xotest::ClipCall moving("Vm5 VideoSource [kor]", 16, 8);
    // The function pointer came from the other clip, but both clips have the same effect, and the
    // host info passed in selects the clip.
    ASSERT_EQ(byMedia(moving.hi(), film.m), 1);
    EXPECT_EQ(moving.table()->myParamIntGet(moving.hi(), 2, 0), 0);
    // Fixed length control: the host may trim; null pointers are skipped.
    EXPECT_EQ(trim(moving.hi(), 0, &s, &in, nullptr, &e), 1);
    // The outer limits are the media's full 0 to 20 s; the in point is the record's t0. The end is
    // thus 20 and not the out point of 8.
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(in, 2.0);
    EXPECT_EQ(e, 20.0);
    double newIn = 3.0, newOut = 9.0;
    // With 1 as the second argument trim writes. The new points are read back from the record that
    // the clip's media parameter holds.
    trim(moving.hi(), 1, nullptr, &newIn, &newOut, nullptr);
    t_TwMedia* held = moving.table()->myParamMDGet(moving.hi(), 0, 0);
    double t0 = 0, t2 = 0;
    TwMediaGetSet(held, 0, 0, "t0", nullptr, &t0, nullptr);
    TwMediaGetSet(held, 0, 0, "t2", nullptr, &t2, nullptr);
    EXPECT_EQ(t0, 3.0);
    EXPECT_EQ(t2, 9.0);
}

namespace {

// The test's own render-graph slots 57 and 103: a previous track that fills its frame.
VmTrack* previousTrack(t_XoHostInfo*) { return reinterpret_cast<VmTrack*>(0x77); }
// 0x77 is only a marker to compare with and is never dereferenced. The pattern is painted only
// when the effect passes on the very track that previousTrack gave it.
TwVideoOne* renderVideo(t_XoHostInfo*, VmTrack* track, TwVideoOne* vo)
{
    if (track == reinterpret_cast<VmTrack*>(0x77))
        std::memset(vo->planeBuffer, 0x5A, size_t(vo->height) * vo->planeBytesPerLine);
    return vo;
}

} // namespace

TEST(VideoAudioSource, TypeChoosesTheStreamsItOpens)
{
    Media both("both", true, true, 0.0, 10.0);
    both.video(16, 8);
    both.audio(1, 1000, 2);
    Media sound("sound", false, true, 0.0, 10.0);
    sound.audio(0, 1000, 1);

    xotest::ClipCall va("Vm5 VideoAudioSource [kor]", 16, 8);
    auto byMedia = reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(va.fx->InitByMedia);
    ASSERT_EQ(byMedia(va.hi(), sound.m), 1);
    // Without a video stream, InitByMedia chooses type 1 by itself.
    EXPECT_EQ(va.table()->myParamIntGet(va.hi(), 1, 0), 1); // audio only

    // Type 0 on a file with both streams opens the video alone.
    const Counts before = counts();
    {
        // The clip lives in a block of its own, so its record is closed before the closes are
        // counted below.
        xotest::ClipCall clip("Vm5 VideoAudioSource [kor]", 16, 8);
        ASSERT_EQ(byMedia(clip.hi(), both.m), 1);
        clip.table()->myParamIntSet(clip.hi(), 1, 0, 0);
        TwVideoOne* vo = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
        auto probe = reinterpret_cast<int (*)(t_XoHostInfo*, TwVideoOne*)>(clip.fx->ProbeVideoUMP);
        auto make = reinterpret_cast<int (*)(t_XoHostInfo*, TwVideoOne*)>(clip.fx->MakeVideoUMP);
        clip.at(1.0);
        // The time is set both in the host info and in the container; 1.0 s at 25 fps is frame 25.
        vo->frameTime = 1.0;
        EXPECT_EQ(probe(clip.hi(), vo), 1) << clip.error();
        EXPECT_EQ(make(clip.hi(), vo), 1) << clip.error();
        EXPECT_EQ(vo->planeBuffer[0], 25); // frame 25, blue
        TwVideoOneDelete(vo);
        EXPECT_EQ(counts().videoOpens, before.videoOpens + 1);
        // The file has an audio stream too, but type 0 must not open it.
        EXPECT_EQ(counts().audioOpens, before.audioOpens);
    }
    EXPECT_EQ(counts().videoCloses, before.videoCloses + 1);

    // Type 1 shows the previous track in its picture.
    {
        xotest::ClipCall clip("Vm5 VideoAudioSource [kor]", 16, 8);
        ASSERT_EQ(byMedia(clip.hi(), both.m), 1);
        clip.table()->myParamIntSet(clip.hi(), 1, 0, 1);
        clip.table()->myPreviousTrack = &previousTrack;
        clip.table()->myRenderVideoUMP = &renderVideo;
        TwVideoOne* vo = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
        auto make = reinterpret_cast<int (*)(t_XoHostInfo*, TwVideoOne*)>(clip.fx->MakeVideoUMP);
        EXPECT_EQ(make(clip.hi(), vo), 1) << clip.error();
        EXPECT_EQ(vo->planeBuffer[3], 0x5A);
        TwVideoOneDelete(vo);
        // Still measured against the first snapshot: the type 0 clip opened no audio, so this clip
        // accounts for the one open.
        EXPECT_EQ(counts().audioOpens, before.audioOpens + 1);
    }
}

// Clips sharing one record render on two threads while the GUI thread releases a third holder.
TEST(VideoSource, TwoRenderThreadsShareARecord)
{
    Media media("threads", true, false, 0.0, 12.0);
    media.video(90, 72);
    auto* a = new VideoClip(media, 64, 48, 1);
    auto* b = new VideoClip(media, 64, 48, 1);
    auto* c = new VideoClip(media, 64, 48, 1);
    // c renders before the threads start, so the shared record is already open and c is a true
    // holder of it when it is deleted.
    ASSERT_EQ(c->render(0.0), 1);
    std::atomic<int> wrong{0};
    auto work = [&wrong](VideoClip* clip, int offset) {
        for (int i = 0; i < 100; ++i) {
            // One thread starts with frames 0, 3, 6 and the other with 1, 4, 7, so a mix-up
            // between them shows as a wrong blue. Staying below 250 keeps the time inside the 10 s
            // clip and the frame number inside a byte.
            const int frame = (i * 3 + offset) % 250;
            if (clip->render(frame / 25.0) != 1 || clip->out[size_t(24) * 64 + 32].b != uint8_t(frame)) ++wrong;
        }
    };
    std::thread ta(work, a, 0), tb(work, b, 1);
    {
        // The GUI deletes clips under the model lock.
        XoAccessLocker lock;
        delete c;
    }
    // Both threads have to finish before the counter is read and their clips are deleted.
    ta.join();
    tb.join();
    EXPECT_EQ(wrong.load(), 0);
    delete a;
    delete b;
}

// Interlaced media read into progressive frames: the lines of one field are rebuilt from the
// other (green carries a line ramp with the line's parity in its low bit).
TEST(VideoSource, FieldLinesAreRebuilt)
{
    // A frame lasts 0.04 s at 25 fps, so 1.0 is the start of frame 25 and 1.02 the start of its
    // second half.
    struct Case {
        unsigned fields;
        double t;          // clip time (Fixed: the media time)
        int rebuiltParity; // lines of this parity are rebuilt
    } cases[] = {
        {1, 1.0, 0},  // upper field first, first half of a frame: even lines rebuilt
        {2, 1.0, 1},  // lower field first: odd lines rebuilt
        {1, 1.02, 1}, // second half of the frame: the other field
    };
    for (const Case& c : cases) {
        Media media("fields", true, false, 0.0, 12.0);
        media.video(16, 8, 25.0, c.fields);
        VideoClip clip(media, 16, 8);
        ASSERT_EQ(clip.render(c.t), 1) << clip.error();
        auto green = [&](int line) { return int(clip.out[size_t(line) * 16 + 3].g); };
        for (int y = 0; y < 8; ++y) {
            if ((y & 1) != c.rebuiltParity)
                EXPECT_EQ(green(y) & 1, y & 1) << "kept line " << y;
            else if (y == 0)
                EXPECT_EQ(green(0), green(1));
            else if (y == 7)
                EXPECT_EQ(green(7), green(6));
            else
                EXPECT_EQ(green(y), (green(y - 1) + green(y + 1)) >> 1) << "line " << y;
        }
    }
}

TEST(VideoSource, RealTimeBuffersMustHold32BitPixels)
{
    Media media("depth", true, false, 0.0, 12.0);
    media.video(16, 8);
    VideoClip clip(media, 16, 8);
    // At 64 bits a 16 x 8 picture would take 1024 bytes, while the output buffer has 512, so the
    // render has to refuse.
    clip.hi()->bitsPerPixel = 64;
    EXPECT_EQ(clip.render(1.0), 0);
    EXPECT_EQ(clip.error(), "Unsupported pixel depth");
}

// A clip whose Audio Source record is left in its user data when it becomes a Video Source.
TEST(VideoSource, RecordOfAnotherSourceTypeIsNotRead)
{
    Media both("mixed", true, true, 0.0, 12.0);
    both.video(16, 8);
    both.audio(1, 1000, 1);
    xotest::ClipCall audio("Vm5 AudioSource [kor]");
    reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(audio.fx->InitByMedia)(audio.hi(), both.m);
    TwAudioOne* ao = TwAudioOneCreate(0.0, 0.1, TW_LAYOUT_FLOATS, 1000, 1, 32);
    auto probe = reinterpret_cast<int (*)(t_XoHostInfo*, TwAudioOne*)>(audio.fx->ProbeAudioUMP);
    // The probe opens the audio record and leaves it in the clip's user data, where the next step
    // picks it up.
    ASSERT_EQ(probe(audio.hi(), ao), 1) << audio.error();
    TwAudioOneDelete(ao);
    void* audioRecord = audio.table()->myClipUserDataGet(audio.hi());
    ASSERT_NE(audioRecord, nullptr);

    VideoClip video(both, 16, 8);
    // Both clips now point at one record, which belongs to the audio clip. The video clip has to
    // replace the pointer and open a record of its own.
    video.table()->myClipUserDataSet(video.hi(), audioRecord);
    ASSERT_EQ(video.render(1.0), 1) << video.error();
    EXPECT_NE(video.table()->myClipUserDataGet(video.hi()), audioRecord);
    EXPECT_EQ(video.out[0].b, 25);
}

TEST(VideoSource, OpenErrors)
{
    struct Case {
        const char* what;
        const char* path; // null: the field as made; "": an empty name; else in the home folder
        bool video;
        const char* error;
    } cases[] = {
        {"empty media field", nullptr, true, "Media does not contain video data"},
        {"no video stream", "unknown.dat", false, "Media does not contain video data"},
        {"empty name", "", true, "Media file name not specified"},
        {"missing file", "missing.dat", true, "Cannot open media file"},
        {"no format knows it", "unknown.dat", true, "Unknown format"},
    };
    // An empty file that exists but is not in any known format.
    QFile existing(xotest::homeDir() + "/unknown.dat");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    for (const Case& c : cases) {
        xotest::ClipCall clip("Vm5 VideoSource [kor]", 16, 8);
        std::vector<_color_t> out(16 * 8);
        clip.hi()->output = out.data();
        // The record gets no format here, unlike those built by Media. The row without a video
        // stream names the unknown file as well, so its message shows that the stream check comes
        // before the search for a format.
        t_TwMedia* m = TwMediaCreate(c.video ? 1u : 2u);
        // With a null path the record is not attached, and the clip's media field stays as it was
        // made.
        if (c.path) {
            std::string path = *c.path ? xotest::homeDir().toStdString() + "/" + c.path : "";
            std::vector<char> text(path.begin(), path.end());
            // Pads the name with zeros to the full field; the empty name becomes 384 zero bytes.
            text.resize(384, 0);
            TwMediaGetSet(m, 0, 1, "p/n.e", text.data(), nullptr, nullptr);
            clip.table()->myParamMDSet(clip.hi(), 0, 0, m);
        }
        clip.at(0.5);
        EXPECT_EQ(reinterpret_cast<int (*)(t_XoHostInfo*)>(clip.fx->RenderVideoFunctionRT)(clip.hi()), 0) << c.what;
        EXPECT_EQ(clip.error(), c.error) << c.what;
        TwMediaDelete(m);
    }
}
