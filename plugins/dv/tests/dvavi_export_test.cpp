// The DV AVI type 2 export through the host's export call, a test provider in slots 91 and 93,
// judged by ffprobe/ffmpeg and by a RIFF walker written from the published AVI layout.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "dform.h"
#include "dvharness.h"
#include "dvplugin.h"
#include "ffjudge.h"
#include "riffwalk.h"

using namespace dvtest;

namespace {

using SizeWarningFn = void (*)(int (*)(const char*, const char*), uint64_t);

// Written by the answer hooks below. The counter is reset before each export that checks it.
int g_asked = 0;
std::string g_caption, g_text;
// Also keeps the texts for a later check; answerAbort leaves them alone, so they survive a
// following Abort case.
int answerIgnore(const char* caption, const char* text)
{
    ++g_asked;
    g_caption = caption;
    g_text = text;
    return 1;
}
int answerAbort(const char*, const char*)
{
    ++g_asked;
    return 0;
}

void sizeWarning(int (*hook)(const char*, const char*), uint64_t limit)
{
    // Looked up by symbol name in the plug-in's own module, since the hook and limit to be changed
    // are the ones that module uses.
    auto set = reinterpret_cast<SizeWarningFn>(entry("io_dvavi_type2", "DvAviSetSizeWarning"));
    // On failure this returns from the helper only; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(set);
    set(hook, limit);
}

// Pictures made by ffmpeg (a few, cycled) and the sound of the PAL fixture.
Provider ffmpegProvider(int height, double fps)
{
    Provider p;
    p.height = height;
    p.fps = fps;
    const std::string src = "testsrc2=size=720x" + std::to_string(height) + ":rate=25";
    const std::string raw = vmtest::tempPath("pictures" + std::to_string(height) + ".bgra");
    // The pictures are made once and reused by later calls. The height is part of the name because
    // the PAL and NTSC sizes need separate files.
    if (!QFile::exists(QString::fromStdString(raw))) {
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", src, "-frames:v", "5", "-f", "rawvideo", "-pix_fmt", "bgra", raw}));
    }
    const std::vector<uint8_t> all = vmtest::readFile(raw);
    // Four bytes per pixel; a trailing partial picture would be dropped by the loop.
    const size_t one = size_t(720) * height * 4;
    for (size_t at = 0; at + one <= all.size(); at += one)
        p.pictures.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
    const std::string wav = vmtest::tempPath("tone10.wav");
    if (!QFile::exists(QString::fromStdString(wav))) {
        EXPECT_TRUE(ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(440*2*PI*t)|0.3*sin(770*2*PI*t):s=48000", "-t", "10",
                            "-c:a", "pcm_s16le", wav}));
    }
    // Ten seconds of stereo at 48 kHz, with a different tone in each channel.
    p.pcm = pcmOf(wav);
    return p;
}

// The DV frames of an ffmpeg-made file, served as a DV source would hand them over.
std::vector<std::vector<uint8_t>> dvFramesOf(const std::string& avi, size_t frameBytes)
{
    const std::vector<uint8_t> all = vmtest::readFile(dvOf(avi));
    std::vector<std::vector<uint8_t>> out;
    // Ten frames are enough, as the tests ask for longer ranges from the same set; an incomplete
    // frame at the end is left out.
    for (size_t at = 0; at + frameBytes <= all.size() && out.size() < 10; at += frameBytes)
        out.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
    return out;
}

AviLayout layoutOf(const std::string& path, bool data = false) { return walkAvi(vmtest::readFile(path), data); }

} // namespace

TEST(DvAviExport, DeclarationAndSettings)
{
    Export e("DV AVI Type 2 Export Module");
    ASSERT_TRUE(e.f);
    EXPECT_STREQ(e.f->FileExt, "avi");
    EXPECT_EQ(e.get("VideoMode"), 0);
    EXPECT_EQ(e.get("Fields"), 2);
    EXPECT_EQ(e.get("Sampling"), 48000);
    EXPECT_EQ(e.f->df->selectorItems(e.fieldId("Fields")), 3);
    EXPECT_EQ(e.f->df->selectorItems(e.fieldId("ScreenMode")), 2);
    struct Case {
        const char* name;
        int videoMode, screenMode;
        // Fills in settings that suit the video standard; spoil then changes one of them.
        void (*settings)(t_XoHostInfo*);
        void (*spoil)(t_XoHostInfo*);
        // What the first checkout returns, which depends on what had to be corrected: 1 for the
        // frame rate, 3 for the aspects, 4 for the fields, 6 for the audio channels, 0 for
        // nothing.
        int result;
        // Device is height over width of the screen, 0.75 for 4:3 and 0.5625 for 16:9. Pixel
        // follows from it: PAL 4:3 gives 576 / 720 * 4 / 3 = 1.0667.
        double device, pixel;
    } cases[] = {
        {"PAL already right", 0, 0, palSettings, [](t_XoHostInfo*) {}, 0, 0.75, 1.06666666},
        {"PAL at 29.97", 0, 0, palSettings, [](t_XoHostInfo* h) { h->timebase = 29.97; }, 1, 0.75, 1.06666666},
        {"NTSC 4:3 aspects", 1, 0, ntscSettings, [](t_XoHostInfo* h) { h->pixelAspect = 1.06666666; }, 3, 0.75,
         0.8888888},
        {"PAL 16:9", 0, 1, palSettings, [](t_XoHostInfo*) {}, 3, 0.5625, 1.4221},
        {"NTSC 16:9", 1, 1, ntscSettings, [](t_XoHostInfo*) {}, 3, 0.5625, 1.1851},
        {"mono", 0, 0, palSettings, [](t_XoHostInfo* h) { h->audioChannels = 1; }, 6, 0.75, 1.06666666},
        {"fields", 0, 0, palSettings, [](t_XoHostInfo* h) { h->fields = 1; }, 4, 0.75, 1.06666666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.set("VideoMode", c.videoMode);
        e.set("ScreenMode", c.screenMode);
        // One export object serves all cases, so the full settings are restored before a single
        // one is spoiled.
        c.settings(e.hi());
        c.spoil(e.hi());
        EXPECT_EQ(e.checkout(), c.result);
        EXPECT_NEAR(e.hi()->imageAspect, c.device, 1e-9);
        EXPECT_NEAR(e.hi()->pixelAspect, c.pixel, 1e-9);
        EXPECT_EQ(e.hi()->height, c.videoMode == 0 ? 576u : 480u);
        EXPECT_EQ(e.hi()->audioChannels, 2u);
        // The first checkout corrects the host's settings in place, so a second one finds nothing
        // left to change.
        EXPECT_EQ(e.checkout(), 0);
    }
}

TEST(DvAviExport, PalTenSecondsJudgedByFfprobeAndTheLayout)
{
    VM_REQUIRE_FFMPEG();
    Export e("DV AVI Type 2 Export Module");
    palSettings(e.hi());
    // The layout does not depend on where the frames come from: a DV source hands them over, so
    // nothing is encoded here (EncodedPicturesDecodeCloseToTheSource judges the encoding).
    Provider p = ffmpegProvider(576, 25.0);
    p.dvFrames = dvFramesOf(palAvi(), 144000);
    ASSERT_EQ(p.dvFrames.size(), 10u);
    const std::string base = vmtest::tempPath("pal10");
    ASSERT_EQ(e.run(base, 0.0, 10.0, p), "");
    const std::string out = base + ".avi";
    // Ten seconds at 25 frames per second, each frame handed over as DV data.
    EXPECT_EQ(p.rawFrames, 250);

    const std::vector<int> packets = vmtest::packetSizes(out, "video");
    EXPECT_EQ(packets.size(), 250u);
    const vmtest::Probe probe = vmtest::probe(out);
    ASSERT_TRUE(probe.ok) << probe.error;
    ASSERT_EQ(probe.streams.size(), 2u);
    EXPECT_EQ(probe.streams[0].codecName(), "dvvideo");
    EXPECT_EQ(probe.streams[1].codecName(), "pcm_s16le");
    EXPECT_EQ(probe.streams[1].getInt("channels"), 2);
    EXPECT_EQ(probe.streams[1].getInt("sample_rate"), 48000);
    std::string errors;
    EXPECT_TRUE(ffmpeg({"-i", out, "-f", "null", "-"}, &errors));
    EXPECT_EQ(errors, "");
    const std::vector<int16_t> sound = pcmOf(out);
    ASSERT_EQ(sound.size(), 480000u * 2);
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), p.pcm.begin())) << "sound not byte-exact";

    const std::vector<uint8_t> file = vmtest::readFile(out);
    const AviLayout l = walkAvi(file, false);
    ASSERT_TRUE(l.ok) << l.error;
    // The RIFF size field leaves out its own 8-byte header.
    EXPECT_EQ(dvplug::le32(&file[4]), file.size() - 8);
    // Position of the first chunk with this name, or -1, which no expected offset can equal.
    const auto at = [&](const std::string& id) {
        for (const RiffChunk& c : l.chunks)
            if (c.id == id) return int64_t(c.pos);
        return int64_t(-1);
    };
    // The offsets add up. The RIFF header takes 12 bytes and the list header another 12, so avih
    // is at 24. The header list has 492 bytes after its 8-byte head, 12 + 8 + 492 = 512, and there
    // the movi list begins. The JUNK chunk fills the gap: its data starts at 320, and 191 bytes
    // plus one pad byte also end at 512.
    EXPECT_EQ(at("LIST hdrl"), 12);
    EXPECT_EQ(at("avih"), 24);
    EXPECT_EQ(at("JUNK"), 312);
    EXPECT_EQ(at("LIST movi"), 512);
    EXPECT_EQ(l.chunks[1].size, 492u);
    EXPECT_EQ(l.totalFrames, 250u);
    EXPECT_EQ(l.streams, 2u);
    EXPECT_EQ(l.usPerFrame, 40000u);
    // The flag that says the file has an index.
    EXPECT_EQ(l.flags, 0x10u);
    EXPECT_EQ(l.videoHandler, "dvsd");
    EXPECT_EQ(l.videoLength, 250u);
    EXPECT_EQ(l.audioLength, 480000u);
    EXPECT_EQ(l.audioSampleSize, 4u);
    // Two entries per frame, sound before picture, so even entries are sound. A PAL frame has 1920
    // stereo samples, 7680 bytes.
    ASSERT_EQ(l.idx1Ids.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        const bool sound = i % 2 == 0;
        EXPECT_EQ(l.idx1Ids[i], sound ? "01wb" : "00dc");
        EXPECT_EQ(l.idx1Flags[i], sound ? 0u : 0x10u);
        EXPECT_EQ(l.idx1Sizes[i], sound ? 7680u : 144000u);
        // Offsets count from the start of the file, not from the movi list, so each must land
        // directly on its chunk's name.
        const uint32_t o = l.idx1Offsets[i];
        ASSERT_LT(o + 8, file.size());
        EXPECT_EQ(0, std::memcmp(&file[o], l.idx1Ids[i].data(), 4)) << "entry " << i;
    }
    // The first chunk follows the 12-byte head of the movi list at 512.
    EXPECT_EQ(l.idx1Offsets[0], 524u);
    const std::string junk(reinterpret_cast<const char*>(&file[320]), 191);
    EXPECT_EQ(junk.rfind("AVI created by Velmira", 0), 0u);
    EXPECT_EQ(file[320 + 190], 0);
    EXPECT_EQ(file[320 + 191], 0); // the pad byte

    // Our own file reads back through its "idx1".
    Reader r{input("DV AVI Type 2 Import Module")};
    Media m(out);
    void* v = r.videoOpen(m);
    ASSERT_TRUE(v);
    std::vector<uint8_t> pic(720 * 576 * 4);
    // 9.96 s is frame 249, the last one; 10.0 s is already past the end and must yield no picture.
    EXPECT_EQ(r.frame(m.hi(), v, 9.96, pic.data(), 720, 576), 1);
    EXPECT_EQ(r.frame(m.hi(), v, 10.0, pic.data(), 720, 576), 0);
    r.videoClose(m.hi(), v);
}

TEST(DvAviExport, EncodedPicturesDecodeCloseToTheSource)
{
    VM_REQUIRE_FFMPEG();
    Export e("DV AVI Type 2 Export Module");
    palSettings(e.hi());
    Provider p = ffmpegProvider(576, 25.0);
    const std::string base = vmtest::tempPath("pal5");
    // 0.2 s is five frames, so each served picture is used once and frame n can be compared with
    // picture n.
    ASSERT_EQ(e.run(base, 0.0, 0.2, p), "");
    EXPECT_EQ(p.rendered, 5);
    const std::vector<uint8_t> pics = bgraOf(base + ".avi");
    ASSERT_EQ(pics.size(), size_t(5) * 720 * 576 * 4);
    for (int n = 0; n < 5; ++n) {
        const uint8_t* decoded = &pics[size_t(n) * 720 * 576 * 4];
        const double q = vmtest::psnr8(decoded, p.pictures[n].data(), 720 * 576 * 4);
        // PAL DV stores colour at reduced resolution, which costs quality at sharp colour edges.
        // Luma is therefore measured alone and held to a much stricter limit than the full BGRA
        // picture.
        const double y = lumaPsnr(decoded, p.pictures[n].data(), 720 * 576);
        std::printf("frame %d: ffmpeg's decode against the served picture: BGRA %.2f dB, luma %.2f dB\n", n, q, y);
        EXPECT_GT(q, 28.0);
        EXPECT_GT(y, 40.0);
    }
}

TEST(DvAviExport, NtscOneSecondAndAnEmptyRange)
{
    VM_REQUIRE_FFMPEG();
    Export e("DV AVI Type 2 Export Module");
    e.set("VideoMode", 1);
    ntscSettings(e.hi());
    Provider p = ffmpegProvider(480, 29.97);
    p.dvFrames = dvFramesOf(ntscAvi(), 120000);
    const std::string base = vmtest::tempPath("ntsc1");
    ASSERT_EQ(e.run(base, 0.0, 1.0, p), "");
    const AviLayout l = layoutOf(base + ".avi");
    ASSERT_TRUE(l.ok) << l.error;
    // One second holds 29.97 frames, and only whole frames are written.
    EXPECT_EQ(l.totalFrames, 29u);
    // 1000000 / 29.97 = 33366.7, cut to whole microseconds.
    EXPECT_EQ(l.usPerFrame, 33366u);
    EXPECT_EQ(l.height, 480u);
    ASSERT_EQ(l.idx1Sizes.size(), 58u);
    uint64_t samples = 0;
    for (size_t i = 0; i < 58; i += 2) {
        // Sound chunks vary in size because 48000 / 29.97 is not whole: a frame gets 1601 or 1602
        // stereo samples of 4 bytes.
        const uint32_t n = l.idx1Sizes[i] / 4;
        EXPECT_TRUE(n == 1601 || n == 1602) << "frame " << i / 2 << ": " << n;
        EXPECT_EQ(l.idx1Sizes[i + 1], 120000u);
        samples += n;
    }
    // The total must not drift: 29 / 29.97 * 48000 = 46446.4, so 46446 samples. The small addend
    // keeps a product that should be whole from being truncated to one less.
    EXPECT_EQ(samples, uint64_t(29 / 29.97 * 48000 + 0.0001));
    EXPECT_EQ(l.audioLength, samples);
    EXPECT_EQ(vmtest::packetSizes(base + ".avi", "video").size(), 29u);

    Provider none;
    const std::string empty = vmtest::tempPath("empty");
    // Start equals end, yet a complete file is still expected, with an empty index and a movi list
    // of 4 bytes, which is its type code alone.
    ASSERT_EQ(e.run(empty, 3.0, 3.0, none), "");
    const AviLayout z = layoutOf(empty + ".avi");
    ASSERT_TRUE(z.ok) << z.error;
    EXPECT_EQ(z.totalFrames, 0u);
    EXPECT_TRUE(z.idx1Ids.empty());
    bool emptyMovi = false, idx1 = false;
    for (const RiffChunk& c : z.chunks) {
        emptyMovi = emptyMovi || (c.id == "LIST movi" && c.size == 4);
        idx1 = idx1 || (c.id == "idx1" && c.size == 0);
    }
    EXPECT_TRUE(emptyMovi);
    EXPECT_TRUE(idx1);
}

TEST(DvAviExport, SizeLimitWarning)
{
    VM_REQUIRE_FFMPEG();
    Provider p = ffmpegProvider(576, 25.0);
    p.dvFrames = dvFramesOf(palAvi(), 144000);
    // A limit of ten PAL frames. A file cut at the limit is whole, and the export says that the
    // range is not.
    const std::string cut =
        "The DV AVI Type 2 file reached its size limit (2 GB): 10 of the 50 frames of the range "
        "were written, the rest is not in the file.";
    struct Case {
        const char* name;
        int (*hook)(const char*, const char*);
        // Whether a file is left behind. With a null hook the plug-in answers for itself and goes
        // on as after Ignore.
        bool written;
    } cases[] = {{"Ignore", answerIgnore, true}, {"Abort", answerAbort, false}, {"batch", nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra 100 bytes are too few for an eleventh frame, so the cut falls after ten.
        sizeWarning(c.hook, 10 * 144000 + 100);
        g_asked = 0;
        Export e("DV AVI Type 2 Export Module");
        palSettings(e.hi());
        const std::string base = vmtest::tempPath(std::string("limit_") + c.name);
        // Two seconds are 50 frames. A cut file is reported as incomplete, but Abort is the user's
        // own choice and gives no error text.
        EXPECT_EQ(e.run(base, 0.0, 2.0, p), c.written ? cut : "");
        EXPECT_EQ(g_asked, c.hook ? 1 : 0);
        EXPECT_EQ(QFile::exists(QString::fromStdString(base + ".avi")), c.written);
        if (c.written) {
            const AviLayout l = layoutOf(base + ".avi");
            EXPECT_EQ(l.totalFrames, 10u);
        }
    }
    // These texts come from the Ignore case, the only one whose hook stores them.
    EXPECT_EQ(g_caption, "DV AVI Type 2 Export");
    EXPECT_NE(g_text.find("larger than 2 GB,\nso the render process"), std::string::npos);
    // The hook and limit live on in the loaded plug-in, so they are put back for the tests that
    // follow.
    sizeWarning(nullptr, 0);
}

TEST(DvAviExport, PassThroughOfAnUnchangedSource)
{
    VM_REQUIRE_FFMPEG();
    // The source's own export settings: PAL, lower field first, 4:3.
    const std::string source = palAvi();
    struct Case {
        const char* name;
        int screenMode;
        // True when the DV data should reach the output unchanged. Asking for 16:9 rules that out,
        // because the source is 4:3 and its frames must be rendered and encoded again.
        bool copied;
    } cases[] = {{"same geometry", 0, true}, {"16:9 asked", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Export e("DV AVI Type 2 Export Module");
        palSettings(e.hi());
        e.set("ScreenMode", c.screenMode);
        Provider p;
        p.reader = Reader{input("DV AVI Type 2 Import Module")};
        Media m(source);
        ASSERT_EQ(p.reader.probe(m), 1); // the media's field mode: lower field first
        p.handle = p.reader.videoOpen(m);
        ASSERT_TRUE(p.handle);
        p.readerCall = &m.call;
        p.pcm = pcmOf(source);
        const std::string base = vmtest::tempPath(std::string("pass_") + std::to_string(c.screenMode));
        // 0.4 s is ten frames, and the two counters below show which path each of them took.
        ASSERT_EQ(e.run(base, 0.0, 0.4, p), "");
        p.reader.videoClose(m.hi(), p.handle);
        EXPECT_EQ(p.rawFrames, c.copied ? 10 : 0);
        EXPECT_EQ(p.rendered, c.copied ? 0 : 10);
        std::string ours, theirs;
        // Copying the stream hashes the packets as stored, without decoding, so equal hashes mean
        // identical DV data.
        ASSERT_TRUE(ffmpeg({"-i", base + ".avi", "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"}, &ours));
        ASSERT_TRUE(ffmpeg({"-i", source, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"}, &theirs));
        // Picks the last comma-separated field, the hash, from each line. The search starts at the
        // first line break, which skips only the first line, itself a header; later header lines
        // begin with '#' and are left out.
        const auto hashes = [](const std::string& text) {
            std::vector<std::string> out;
            size_t at = 0;
            while ((at = text.find('\n', at)) != std::string::npos) {
                const size_t next = text.find('\n', at + 1);
                const std::string line =
                    text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
                if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
                at = at + 1;
            }
            return out;
        };
        const std::vector<std::string> a = hashes(ours), b = hashes(theirs);
        ASSERT_EQ(a.size(), 10u);
        ASSERT_EQ(b.size(), 50u);
        // Compares the ten exported frames with the first ten of the source's 50. They must match
        // when copied and must differ when encoded again.
        EXPECT_EQ(std::equal(a.begin(), a.end(), b.begin()), c.copied);
        if (!c.copied) {
            const vmtest::Probe probe = vmtest::probe(base + ".avi");
            ASSERT_TRUE(probe.ok);
            EXPECT_EQ(probe.streams[0].get("display_aspect_ratio"), "16:9");
        }
    }
}

TEST(DvAviExport, FailuresAreReported)
{
    VM_REQUIRE_FFMPEG();
    Provider p = ffmpegProvider(576, 25.0);
    p.dvFrames = dvFramesOf(palAvi(), 144000);
    Export e("DV AVI Type 2 Export Module");
    palSettings(e.hi());
    EXPECT_EQ(e.run("/nonexistent-folder/out", 0.0, 1.0, p), "Could not create output file");
    EXPECT_EQ(e.run("", 0.0, 1.0, p), "Output file name not specified");
    {
        // Writes that fall short: nothing is taken, and nothing is left under the name.
        const std::string full = vmtest::tempPath("full");
        std::string said;
        {
            // The limit object exists only during the export, so the checks after it run once it
            // is gone.
            FileSizeLimit none(1);
            said = e.run(full, 0.0, 1.0, p);
        }
        EXPECT_EQ(said, "Could not write output file");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(full + ".avi")));
    }
    // Writes that fall short among the frames, on this thread alone and with the chunks written
    // on a thread of their own: the export fails, and nothing is left under the name.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        // Saved so that the variable can be put back. A null value means it was not set, in which
        // case it is removed again rather than left empty.
        const QByteArray before = qgetenv("VM_RENDER_THREADS");
        qputenv("VM_RENDER_THREADS", threads);
        const std::string full = vmtest::tempPath(std::string("full-among-frames-") + threads);
        std::string said;
        {
            // Headers and three frames with their sound take about 456000 bytes, so the fourth
            // frame is the one that fails, well after the file was started.
            FileSizeLimit past(500000);
            said = e.run(full, 0.0, 1.0, p);
        }
        if (before.isNull())
            qunsetenv("VM_RENDER_THREADS");
        else
            qputenv("VM_RENDER_THREADS", before);
        EXPECT_EQ(said, "Could not write output file");
        EXPECT_FALSE(QFile::exists(QString::fromStdString(full + ".avi")));
    }
    // A source that stops (a failed or cancelled export), before its first frame or later: the
    // file already under the name stays whole, and no part of the new one is left beside it.
    const std::string dir = vmtest::tempPath("stopped");
    QDir().mkpath(QString::fromStdString(dir));
    const std::string base = dir + "/out";
    // A complete ten-frame export is the older file that the stopped exports below must not touch.
    EXPECT_EQ(e.run(base, 0.0, 0.4, p), "");
    const std::vector<uint8_t> complete = vmtest::readFile(base + ".avi");
    ASSERT_EQ(layoutOf(base + ".avi").totalFrames, 10u);
    for (int stop : {0, 7}) {
        SCOPED_TRACE(stop);
        p.stopAfter = stop;
        // The provider is shared by all runs, so its counters start again from zero.
        p.rawFrames = p.rendered = 0;
        // A stopped source is not an error, so the text is empty. The range is 50 frames against
        // the older file's ten, so a replaced file could not go unnoticed.
        EXPECT_EQ(e.run(base, 0.0, 2.0, p), "");
        EXPECT_EQ(p.rawFrames, stop);
        EXPECT_EQ(vmtest::readFile(base + ".avi"), complete);
        // The folder must hold the older file and nothing else, which also rules out a leftover
        // temporary file.
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files), QStringList{"out.avi"});
    }
    // Without an older file nothing is left under the name.
    p.stopAfter = 7;
    p.rawFrames = p.rendered = 0;
    EXPECT_EQ(e.run(dir + "/fresh", 0.0, 2.0, p), "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/fresh.avi")));
}

// A link planted under the export's name is replaced by the export, never written through; no
// temporary file stays beside it.
TEST(DvAviExport, ALinkUnderTheNameIsReplacedNotFollowed)
{
    VM_REQUIRE_FFMPEG();
    Provider p = ffmpegProvider(576, 25.0);
    p.dvFrames = dvFramesOf(palAvi(), 144000);
    Export e("DV AVI Type 2 Export Module");
    palSettings(e.hi());
    const std::string dir = vmtest::tempPath("linked");
    QDir().mkpath(QString::fromStdString(dir));
    const QString victim = QString::fromStdString(dir + "/victim"), out = QString::fromStdString(dir + "/out.avi");
    {
        // The block closes the file, so its four bytes are on disk before the export runs.
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, out));
    EXPECT_EQ(e.run(dir + "/out", 0.0, 0.4, p), "");
    // Still the four bytes of "keep"; an export that followed the link would have written its AVI
    // data here.
    EXPECT_EQ(QFile(victim).size(), 4);
    // isFile looks through a link to its target, so the link test is needed as well.
    EXPECT_TRUE(QFileInfo(out).isFile() && !QFileInfo(out).isSymLink());
    const AviLayout l = layoutOf(out.toStdString());
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.totalFrames, 10u);
    // The untouched target and the new export, nothing more.
    EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files).size(), 2);
}
