// The raw DV module through the real loader and registry: probe, frames, sound and export,
// judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>

#include "dform.h"
#include "dvharness.h"
#include "dvplugin.h"
#include "ffjudge.h"
#include "xosound.h"

using namespace dvtest;

namespace {

Reader difReader() { return Reader{input("DV DIF Import Module")}; }

// Renders a DV file of a known frame count. The length comes from the count: 10 frames at 25 give
// 0.4001 s, 30 at 30000/1001 give 1.0011 s. FramesAndSound relies on the exact count, and the two
// different tones make swapped or mixed channels show in a comparison. A failed ffmpeg run marks
// the test but still returns the path.
std::string difOf(const char* name, int height, const char* rate, int frames, const char* aspect = "4:3")
{
    const std::string path = vmtest::tempPath(name);
    EXPECT_TRUE(ffmpeg({"-f",       "lavfi",
                        "-i",       "testsrc2=size=720x" + std::to_string(height) + ":rate=" + rate,
                        "-f",       "lavfi",
                        "-i",       "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t+1):s=48000",
                        "-t",       std::to_string(frames / (height == 576 ? 25.0 : 30000.0 / 1001) + 0.0001),
                        "-c:v",     "dvvideo",
                        "-pix_fmt", height == 576 ? "yuv420p" : "yuv411p",
                        "-aspect",  aspect,
                        "-c:a",     "pcm_s16le",
                        "-ac",      "2",
                        "-ar",      "48000",
                        "-f",       "dv",
                        path}));
    return path;
}

// Material for the exporter: three pictures of the wanted height and two seconds of stereo tone.
// The pictures are made at 25 per second whatever fps says, which does no harm because no test
// here compares exported pictures. The tone is compared sample by sample, so it has to outlast the
// longest range asked for, 1 s.
Provider servedBy(int height, double fps)
{
    Provider p;
    p.height = height;
    p.fps = fps;
    const std::string raw = vmtest::tempPath("dif_pictures" + std::to_string(height) + ".bgra");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x" + std::to_string(height) + ":rate=25", "-frames:v",
                        "3", "-f", "rawvideo", "-pix_fmt", "bgra", raw}));
    const std::vector<uint8_t> all = vmtest::readFile(raw);
    const size_t one = size_t(720) * height * 4;
    // Cuts the raw file into whole pictures, 720 * 576 * 4 = 1658880 bytes each for PAL. A short
    // tail is dropped, and an empty file gives no pictures.
    for (size_t at = 0; at + one <= all.size(); at += one)
        p.pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
    const std::string wav = vmtest::tempPath("dif_tone.wav");
    EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(770*2*PI*t):s=48000", "-t", "2",
                        "-c:a", "pcm_s16le", wav}));
    p.pcm = pcmOf(wav);
    return p;
}

} // namespace

TEST(DvDif, ProbeValues)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        int height;
        const char* rate;
        int frames;
        // The expected rate for NTSC is the whole 30, not 30000/1001, and the end follows from it:
        // 30 frames / 30 = 1.0 s. For PAL it is 10 / 25 = 0.4 s.
        double timebase, end;
    } cases[] = {{"pal", 576, "25", 10, 25.0, 0.4}, {"ntsc", 480, "30000/1001", 30, 30.0, 1.0}};
    Reader r = difReader();
    ASSERT_TRUE(r.f);
    EXPECT_TRUE(r.f->hasExtension("dv"));
    EXPECT_TRUE(r.f->hasExtension("dif"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = difOf((std::string(c.name) + ".dif").c_str(), c.height, c.rate, c.frames);
        Media m(path);
        ASSERT_EQ(r.probe(m), 1);
        EXPECT_EQ(m.getInt(0, "width"), 720u);
        EXPECT_EQ(m.getInt(0, "height"), uint32_t(c.height));
        EXPECT_EQ(m.getInt(0, "depth"), 32u);
        // Fields 2 means lower field first, the order DV uses.
        EXPECT_EQ(m.getInt(0, "fields"), 2u);
        EXPECT_DOUBLE_EQ(m.getDouble(0, "timebase"), c.timebase);
        EXPECT_NEAR(m.getDouble(0, "end"), c.end, 1e-12);
        EXPECT_EQ(m.getText(0, "codecname"), "DV AVI DIF");
        EXPECT_EQ(m.getInt(0, "streamtype"), 1u);
        EXPECT_EQ(m.getInt(1, "rate"), 48000u);
        EXPECT_EQ(m.getInt(1, "bps"), 2u);
        EXPECT_EQ(m.getInt(1, "channels"), 2u);
        EXPECT_EQ(m.getInt(1, "streamtype"), 2u);
    }
    // Not DV: refused; the "xxxx" marks without a header block: accepted.
    std::vector<uint8_t> junk(300000, 0x11);
    // The junk is longer than two PAL frames (288000 bytes), so it is refused for its content and
    // not for its length.
    const std::string bad = vmtest::tempPath("junk.dif");
    vmtest::writeFile(bad, junk.data(), junk.size());
    Media mb(bad);
    EXPECT_EQ(r.probe(mb), 0);
    EXPECT_EQ(r.videoOpen(mb), nullptr);
    // Bytes 4 to 7 become "xxxx" and all others stay 0x11, so these four bytes alone turn the
    // refusal into an acceptance.
    std::memset(&junk[4], 0x78, 4);
    vmtest::writeFile(bad, junk.data(), junk.size());
    Media mx(bad);
    EXPECT_EQ(r.probe(mx), 1);
    // These bytes start like a DIF header block, but three bytes are too few to hold one.
    std::vector<uint8_t> tiny = {0x1F, 0x07, 0x00};
    const std::string cut = vmtest::tempPath("cut.dif");
    vmtest::writeFile(cut, tiny.data(), tiny.size());
    Media mc(cut);
    EXPECT_EQ(r.probe(mc), 0);
    // A pipe or a folder under a media name is refused at once, never waited on.
    expectOnlyRegularFilesOpen(r, "dif");
}

TEST(DvDif, FramesAndSound)
{
    VM_REQUIRE_FFMPEG();
    const std::string path = difOf("frames.dif", 576, "25", 10);
    std::vector<uint8_t> file = vmtest::readFile(path);
    // 10 frames of 144000 bytes. The offsets below are multiples of that size, so a different
    // count would spoil them.
    ASSERT_EQ(file.size(), 1440000u);
    // Half a frame more: the count is rounded down, the part still read by time.
    std::vector<uint8_t> longer = file;
    longer.insert(longer.end(), file.begin(), file.begin() + 72000);
    const std::string partial = vmtest::tempPath("partial.dif");
    vmtest::writeFile(partial, longer.data(), longer.size());
    Reader r = difReader();
    Media m(partial);
    void* v = r.videoOpen(m);
    ASSERT_TRUE(v);
    // The request is reached through the host info, so it has to be filled in before each frame
    // call that should see it.
    dvplug::RawRequest* q = dvplug::rawRequest(m.hi());
    for (int n : {0, 5, 9, 10}) {
        *q = {dvplug::kDifRequest, 720, 576, 0, nullptr, 0, 0};
        // -1 means that the raw frame was handed over through q->frame. No picture is drawn, which
        // is why the picture buffer may be null here.
        ASSERT_EQ(r.frame(m.hi(), v, n * 0.04, nullptr, 720, 576), -1) << n;
        // Frame 10, at 0.4 s, is the appended half: only 72000 of its bytes exist in the file, so
        // only those are compared.
        const size_t bytes = n < 10 ? 144000 : 72000;
        EXPECT_EQ(0, std::memcmp(q->frame, &longer[n * 144000], bytes)) << n;
    }
    // The DV AVI plug-in's request is not this plug-in's: a picture instead.
    std::vector<uint8_t> pic(720 * 576 * 4);
    *q = {dvplug::kDvAviRequest, 720, 576, 0, nullptr, 0, 0};
    // 1 means a decoded picture was written to the buffer; the frame pointer of the foreign
    // request has to stay null.
    EXPECT_EQ(r.frame(m.hi(), v, 0.0, pic.data(), 720, 576), 1);
    EXPECT_EQ(q->frame, nullptr);
    *q = {};
    // With the request cleared, a height that is not the file's 576 lines gives 0.
    EXPECT_EQ(r.frame(m.hi(), v, 0.0, pic.data(), 720, 480), 0);
    // 0.44 s is frame 11, past even the half frame, so there is nothing to read.
    EXPECT_EQ(r.frame(m.hi(), v, 11 * 0.04, pic.data(), 720, 576), 0);
    r.videoClose(m.hi(), v);

    // Sound: per-frame segments, and a request that does not continue the last.
    const std::vector<int16_t> pcm = pcmOf(path, {"-f", "dv"});
    // 1920 samples per frame is 48000 / 25, times two channels. Checked first because the
    // comparisons below index pcm without a bounds check.
    ASSERT_GE(pcm.size(), 10u * 1920 * 2);
    void* a = r.audioOpen(m);
    ASSERT_TRUE(a);
    m.hi()->audioRate = 48000;
    m.hi()->audioChannels = 2;
    // Compares one time range with ffmpeg's decode of the file. All calls share one audio handle,
    // so their order matters: each range either continues the one before it or jumps.
    const auto check = [&](double t0, double t1) {
        t_XoSound* s = r.sound(m.hi(), a, t0, t1);
        ASSERT_TRUE(s);
        // The small addition keeps a product that lands just under a whole number from losing a
        // sample when truncated. For 0.1 to 0.13 this gives 4800 and 6240, so 1440 samples.
        const size_t first = size_t(t0 * 48000 + 0.0001);
        ASSERT_EQ(s->samples, uint32_t(t1 * 48000 + 0.0001) - first);
        for (uint32_t i = 0; i < s->samples * 2; ++i)
            ASSERT_NEAR(s->data[i], pcm[first * 2 + i] / 32767.0, 1e-6) << "sample " << i << " of " << t0;
        // The sound returned belongs to the caller.
        XoSoundDelete(s);
    };
    for (int i = 0; i < 10; ++i) check(i * 0.04, (i + 1) * 0.04);
    check(0.1, 0.13);  // starts inside frame 2
    check(0.13, 0.17); // continues it
    check(0.02, 0.05); // goes back
    r.audioClose(m.hi(), a);
}

TEST(DvDif, ExportJudgedByFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        int videoMode, screenMode, type;
        double fps;
        int frames;
    } cases[] = {{"pal", 0, 0, 0, 25.0, 5}, {"ntsc dvcpro 16:9", 1, 1, 1, 29.97, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = c.videoMode == 0 ? 576 : 480;
        Export e("DV DIF Export Module");
        ASSERT_TRUE(e.f);
        EXPECT_STREQ(e.f->FileExt, "dif");
        e.set("VideoMode", c.videoMode);
        e.set("ScreenMode", c.screenMode);
        e.set("Video Type", c.type);
        c.videoMode == 0 ? palSettings(e.hi()) : ntscSettings(e.hi());
        // The selectors and host settings have to be in place before this call, which adjusts the
        // host settings to the chosen system, such as the pixel aspect for 16:9.
        e.checkout();
        Provider p = servedBy(height, c.fps);
        const std::string base = vmtest::tempPath(std::string("out_") + std::to_string(c.videoMode));
        // An empty string means success. The range holds five frames in both systems: 0.2 * 25 =
        // 5, and 0.2 * 29.97 = 5.994 is rounded down.
        ASSERT_EQ(e.run(base, 0.0, 0.2, p), "");
        const std::string out = base + ".dif";
        const std::vector<uint8_t> file = vmtest::readFile(out);
        EXPECT_EQ(file.size(), size_t(c.frames) * (height == 576 ? 144000 : 120000));
        const vmtest::Probe probe = vmtest::probe(out);
        ASSERT_TRUE(probe.ok) << probe.error;
        EXPECT_EQ(probe.format.at("format_name"), "dv");
        ASSERT_EQ(probe.streams.size(), 2u);
        EXPECT_EQ(probe.streams[0].codecName(), "dvvideo");
        EXPECT_EQ(probe.streams[0].get("display_aspect_ratio"), c.screenMode ? "16:9" : "4:3");
        // Every frame decodes (the codec's frames carry no valid time code, which ffmpeg notes).
        std::string errors;
        EXPECT_TRUE(ffmpeg({"-i", out, "-f", "null", "-"}, &errors));
        // Matches both "Error" and "error", while the harmless time code notes may remain.
        EXPECT_EQ(errors.find("rror"), std::string::npos) << errors;
        EXPECT_EQ(vmtest::packetSizes(out, "video").size(), size_t(c.frames));
        // Sound byte-exact: at 29.97 frames of 1601 and 1602 samples.
        const std::vector<int16_t> sound = pcmOf(out);
        // For NTSC 5 / 29.97 * 48000 = 8008.008, so 8008 samples: three frames of 1602 and two of
        // 1601. PAL gives 9600.
        const size_t samples = size_t(c.frames / c.fps * 48000 + 0.0001);
        ASSERT_EQ(sound.size(), samples * 2);
        EXPECT_TRUE(std::equal(sound.begin(), sound.end(), p.pcm.begin()));
        // Our reader sees the screen mode.
        Reader r = difReader();
        Media m(out);
        void* v = r.videoOpen(m);
        ASSERT_TRUE(v);
        dvplug::RawRequest* q = dvplug::rawRequest(m.hi());
        *q = {dvplug::kDifRequest, 720, height, 0, nullptr, 0, c.screenMode};
        EXPECT_EQ(r.frame(m.hi(), v, 0.0, nullptr, 720, height), -1);
        *q = {};
        r.videoClose(m.hi(), v);
    }
}

TEST(DvDif, ExportRefusalsAndSettings)
{
    Export e("DV DIF Export Module");
    ASSERT_TRUE(e.f);
    EXPECT_EQ(e.get("Video Type"), 1);
    EXPECT_EQ(e.get("Fields"), 2);
    EXPECT_EQ(e.get("Sampling"), 48000);
    // Holds no pictures or sound: each refusal below has to come before any are needed.
    Provider p;
    struct Refusal {
        void (*spoil)(t_XoHostInfo*);
        const char* error;
    } refusals[] = {
        {[](t_XoHostInfo* h) { h->width = 640; }, "Video resolution not supported !"},
        {[](t_XoHostInfo* h) { h->audioRate = 22050; }, "Audio frequency not supported !"},
        {[](t_XoHostInfo* h) { h->audioChannels = 1; }, "Number of audio channels not supported !"},
        {[](t_XoHostInfo* h) { h->audioBits = 8; }, "Audio bitrate not supported !"},
    };
    for (const Refusal& c : refusals) {
        // Restores good settings on every pass, so that exactly one of them is wrong when the
        // export runs.
        palSettings(e.hi());
        c.spoil(e.hi());
        EXPECT_EQ(e.run(vmtest::tempPath("refused"), 0.0, 1.0, p), c.error);
    }
    palSettings(e.hi());
    EXPECT_EQ(e.run("/nonexistent-folder/x", 0.0, 1.0, p), "Could not create output file");
    EXPECT_EQ(e.run("", 0.0, 1.0, p), "Output file name not specified");
    if (vmtest::haveFfmpeg()) {
        // Writes that fall short: nothing is taken, and nothing is left under the name.
        Provider served = servedBy(576, 25.0);
        const std::string full = vmtest::tempPath("full");
        std::string said;
        {
            // The limit lasts only for this block, so the later exports can write in full again.
            FileSizeLimit none(1);
            said = e.run(full, 0.0, 1.0, served);
        }
        EXPECT_EQ(said, "Could not write output file");
        EXPECT_EQ(served.rendered, 1); // the first failed write ends the export
        EXPECT_FALSE(QFile::exists(QString::fromStdString(full + ".dif")));
        // A source that stops (a failed or cancelled export), before its first frame or later:
        // the file already under the name stays whole, and no part of the new one is left.
        const std::string dir = vmtest::tempPath("dif_stopped");
        QDir().mkpath(QString::fromStdString(dir));
        const std::string base = dir + "/out";
        ASSERT_EQ(e.run(base, 0.0, 0.2, served), "");
        const std::vector<uint8_t> complete = vmtest::readFile(base + ".dif");
        ASSERT_EQ(complete.size(), 5u * 144000);
        // The range of 1 s would take 25 frames, so 3 stops it midway and 0 before anything is
        // rendered. A stop is not reported as an error: run returns an empty string.
        for (int stop : {0, 3}) {
            SCOPED_TRACE(stop);
            served.stopAfter = stop;
            // The count adds up over runs, so it is cleared before each one.
            served.rendered = 0;
            EXPECT_EQ(e.run(base, 0.0, 1.0, served), "");
            EXPECT_EQ(served.rendered, stop);
            EXPECT_EQ(vmtest::readFile(base + ".dif"), complete);
            // Listing the whole folder also catches a leftover under some other name.
            EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files), QStringList{"out.dif"});
        }
        served.stopAfter = 3;
        served.rendered = 0;
        EXPECT_EQ(e.run(dir + "/fresh", 0.0, 1.0, served), "");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/fresh.dif")));
        served.stopAfter = -1;
    }

    struct Case {
        const char* name;
        int videoMode, screenMode;
        void (*settings)(t_XoHostInfo*);
        void (*spoil)(t_XoHostInfo*);
        int result;
        double pixel;
    } cases[] = {
        {"all right", 0, 0, palSettings, [](t_XoHostInfo*) {}, 0, 1.06666666},
        {"pixel aspect", 0, 0, palSettings, [](t_XoHostInfo* h) { h->pixelAspect = 1.0; }, 3, 1.06666666},
        {"aspect and fields", 0, 0, palSettings,
         [](t_XoHostInfo* h) {
             // Image aspect is height over width here: 0.5625 is 9:16, while this case selects the
             // 4:3 screen (0.75).
             h->imageAspect = 0.5625;
             h->fields = 1;
         },
         1, 1.06666666},
        {"NTSC 16:9", 1, 1, ntscSettings, [](t_XoHostInfo*) {}, 3, 1.1851},
        {"PAL 16:9", 0, 1, palSettings, [](t_XoHostInfo*) {}, 3, 1.4221},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.set("VideoMode", c.videoMode);
        e.set("ScreenMode", c.screenMode);
        c.settings(e.hi());
        c.spoil(e.hi());
        EXPECT_EQ(e.checkout(), c.result);
        // The tolerance pins the module's own shortened constants: 1.06666666 is about 7e-9 away
        // from 16/15, so even the exact ratio would fail.
        EXPECT_NEAR(e.hi()->pixelAspect, c.pixel, 1e-9);
        // The first call has already corrected the settings, so a second one finds nothing to
        // change.
        EXPECT_EQ(e.checkout(), 0);
    }
}
