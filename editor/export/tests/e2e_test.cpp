// Exports of a composed timeline judged by ffmpeg: a PNG sequence written frame by frame, and a
// video-and-audio export that pulls through slots 91 and 93 into a YUV4MPEG file and a WAV.
#include "export_util.h"

#include <QImage>
#include <cstdio>

#include "composite_timeline.h"
#include "twproject.h"
#include "umpbuild.h"
#include "wavfile.h"
#include "xoaccess.h"

using namespace xtest;

namespace {

constexpr int W = 64, H = 48;

int savePng(t_XoHostInfo*, char* name, t_XoPic* pic)
{
    // The QImage borrows the picture's pixels instead of copying them, so they have to stay alive
    // until save returns. Format_RGB32 takes each pixel as a 32-bit word with blue in the low byte
    // and ignores the fourth byte.
    QImage img(reinterpret_cast<const uchar*>(pic->pix32), pic->width, pic->height, pic->width * 4,
               QImage::Format_RGB32);
    return img.save(QString::fromLocal8Bit(name), "PNG") ? 1 : 0;
}

// BGRA frames as YUV 4:4:4 (BT.601, limited range) in a YUV4MPEG2 file; sound into its own WAV.
int saveY4m(t_XoHostInfo* hi, t_TwMedia* m, XoPicReturnerFn, XoSoundReturnerFn, void*)
{
    double start = 0, end = 0;
    TwMediaGetSet(m, 0, 0, "start", nullptr, &start, nullptr);
    TwMediaGetSet(m, 0, 0, "end", nullptr, &end, nullptr);
    FILE* f = std::fopen(m->fname, "wb");
    t_WavFile* wav =
        wavFileCreate((std::string(m->fname) + ".saver.wav").c_str(), int(hi->audioRate), int(hi->audioChannels), 16);
    std::fprintf(f, "YUV4MPEG2 W%u H%u F25:1 Ip A1:1 C444\n", hi->width, hi->height);
    // The small addend keeps a product that lands just under a whole number from losing a frame to
    // truncation; 1.0 to 3.0 gives 50.0001, hence 50 frames.
    const int n = int((end - start) * 25 + 0.0001);
    std::vector<uint8_t> planes(size_t(hi->width) * hi->height * 3);
    for (int i = 0; i < n; ++i) {
        const double t = start + i / 25.0;
        TwVideoOne* v = TwVideoOneCreate(TW_LAYOUT_BGRA, hi->width, hi->height);
        v->frameTime = t;
        // Only 1 means a picture was delivered. Any other result ends the loop, and the container
        // is deleted on this path too, before both files are closed below.
        if (hi->functions->PicReturnerUMP(hi, nullptr, v) != 1) {
            TwVideoOneDelete(v);
            break;
        }
        const size_t px = size_t(hi->width) * hi->height;
        for (size_t k = 0; k < px; ++k) {
            const double b = v->planeBuffer[4 * k], g = v->planeBuffer[4 * k + 1], r = v->planeBuffer[4 * k + 2];
            // The weights keep results within limited range, so the narrowing cast cannot wrap:
            // white gives 16 + 0.8588 * 255, rounded to 235, and black gives 16. Chroma stays
            // between 16 and 240, with greys at 128.
            planes[k] = uint8_t(std::lround(16 + 0.2568 * r + 0.5041 * g + 0.0979 * b));
            planes[px + k] = uint8_t(std::lround(128 - 0.1482 * r - 0.2910 * g + 0.4392 * b));
            planes[2 * px + k] = uint8_t(std::lround(128 + 0.4392 * r - 0.3678 * g - 0.0714 * b));
        }
        TwVideoOneDelete(v);
        // Each frame needs its own marker line, followed by the full-size Y, Cb and Cr planes that
        // C444 in the header announces.
        std::fputs("FRAME\n", f);
        std::fwrite(planes.data(), planes.size(), 1, f);
        // Sound is pulled in slices as long as one picture, right after that picture. At 8000 Hz a
        // slice is 320 samples per channel, so 50 slices make up two seconds.
        TwAudioOne* a = TwAudioOneCreate(t, t + 1 / 25.0, TW_LAYOUT_FLOATS, hi->audioRate, hi->audioChannels, 32);
        if (hi->functions->SoundReturnerUMP(hi, nullptr, a) != 1) {
            TwAudioOneDelete(a);
            break;
        }
        wavFileWrite(wav, a);
        TwAudioOneDelete(a);
    }
    std::fclose(f);
    wavFileClose(wav);
    return 1;
}

// Fixture that owns one composed timeline per test. The timeline is created and deleted under the
// access lock, after the base class is set up and before it is torn down.
struct EndToEnd : ExportTest {
    VmTimeline* tl = nullptr;
    void SetUp() override
    {
        ExportTest::SetUp();
        XoAccessLocker lock;
        tl = new VmTimeline;
        rtest::CompositeTimeline c(tl);
        (void)c;
    }
    void TearDown() override
    {
        XoAccessLocker lock;
        delete tl;
        ExportTest::TearDown();
    }
    // The timeline's frame at t rendered directly, as RGB.
    std::vector<uint8_t> direct(double t)
    {
        UMP_Project* g = TwProjectToUMP(tl, 0, 4);
        std::vector<uint8_t> bgra(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
        QString err;
        // An ASSERT macro would not compile here because the function returns a value, so a failed
        // render is recorded and the caller still gets a full-size buffer.
        EXPECT_EQ(g->renderVideoToBuffer(t, 0, W, H, 1.0, 25, bgra.data(), 1, nullptr, 0, &err, 0), 1);
        delete g;
        for (size_t k = 0; k < size_t(W) * H; ++k) {
            // Reverses blue and red and drops the fourth byte, matching the rgb24 layout that
            // ffmpeg is asked for.
            rgb[3 * k] = bgra[4 * k + 2];
            rgb[3 * k + 1] = bgra[4 * k + 1];
            rgb[3 * k + 2] = bgra[4 * k];
        }
        return rgb;
    }
    // Size and sound settings are assigned after fill so that they win over whatever it stores. W
    // and H must match those used by direct, or the frames could not be compared byte for byte.
    void preset(TwOutputPreset& p, TwPlugOFormat* f, unsigned flags, const char* name)
    {
        fill(p, f, flags, name);
        p.Width = W;
        p.Height = H;
        p.Rate = 8000;
        p.Channels = 2;
    }
};

TEST_F(EndToEnd, PngSequenceDecodedByFfmpegEqualsTheRenders)
{
    VM_REQUIRE_FFMPEG();
    TwPlugOFormat* f = format("E2E png", 0, "png");
    f->VideoSaveFrame = reinterpret_cast<void*>(&savePng);
    TwOutputPreset p;
    preset(p, f, 1, "seq");
    double from = 1.2, to = 2.0;
    char name[384] = "";
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, name, &from, &to), 1);
    // 0.8 seconds at 25 fps is 20 frames. File numbers count from 0, although the range starts at
    // 1.2 seconds.
    EXPECT_EQ(std::string(name), path("seq[0000,0019].png"));
    auto frames = vmtest::decodeVideo(path("seq%04d.png"), "rgb24", {"-start_number", "0", "-f", "image2"});
    ASSERT_TRUE(frames);
    const size_t size = size_t(W) * H * 3;
    ASSERT_EQ(frames->size(), 20 * size);
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> want = direct(from + i / 25.0);
        // PNG is lossless and no colour conversion to YUV takes place, so exact equality is
        // required. The size check above keeps the iterators in bounds.
        EXPECT_TRUE(std::equal(want.begin(), want.end(), frames->begin() + long(i) * long(size))) << "frame " << i;
    }
}

TEST_F(EndToEnd, VideoAndAudioThroughTheSlots)
{
    VM_REQUIRE_FFMPEG();
    TwPlugOFormat* f = format("E2E y4m", 0, "y4m");
    f->VASaver = reinterpret_cast<void*>(&saveY4m);
    TwOutputPreset p;
    preset(p, f, 3, "movie");
    audioSeparateWav = 1;
    audioMixdown = 1;
    double from = 1.0, to = 3.0;
    ASSERT_EQ(finalRender(nullptr, tl, nullptr, &p, nullptr, nullptr, &from, &to), 1);

    vmtest::Probe probe = vmtest::probe(path("movie.y4m"), true);
    ASSERT_TRUE(probe.ok) << probe.error;
    ASSERT_EQ(probe.streams.size(), 1u);
    EXPECT_EQ(probe.streams[0].getInt("nb_read_frames"), 50);
    EXPECT_EQ(probe.streams[0].getInt("width"), W);
    EXPECT_EQ(probe.streams[0].getInt("height"), H);
    EXPECT_EQ(probe.streams[0].get("r_frame_rate"), "25/1");
    auto frames = vmtest::decodeVideo(path("movie.y4m"), "rgb24");
    ASSERT_TRUE(frames);
    const size_t size = size_t(W) * H * 3;
    ASSERT_EQ(frames->size(), 50 * size);
    double worst = 99;
    // Samples frames 0, 7 and so on up to 49, which covers both the first and the last.
    for (int i = 0; i < 50; i += 7) {
        const std::vector<uint8_t> want = direct(from + i / 25.0);
        worst = std::min(worst, vmtest::psnr8(want.data(), frames->data() + size_t(i) * size, size));
    }
    // The trip through 8-bit YUV rounds the colours, so the worst sampled frame is held to a PSNR
    // limit instead of equality.
    EXPECT_GT(worst, 35.0);
    std::printf("PSNR of the exported frames against direct renders: %.2f dB\n", worst);

    // The sound the saver received is the sound of the separate WAV, mixed down.
    auto saver = vmtest::decodeAudio(path("movie.y4m.saver.wav"));
    auto separate = vmtest::decodeAudio(path("movie.wav"));
    ASSERT_TRUE(saver && separate);
    // Two seconds of 8000 Hz stereo, counted as interleaved samples: 32000.
    EXPECT_EQ(saver->size(), size_t(2 * 8000 * 2));
    EXPECT_EQ(*saver, *separate);
    size_t differing = 0;
    for (size_t i = 0; i + 1 < separate->size(); i += 2) differing += (*separate)[i] != (*separate)[i + 1];
    EXPECT_EQ(differing, 0u); // both channels carry the mix
    // Two silent files would also pass the equality checks above, so the peak has to show real
    // signal.
    int16_t peak = 0;
    for (int16_t s : *separate) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
    EXPECT_GT(peak, 8000); // there is sound
}

} // namespace
