// The DV AVI type 2 reader through the real loader and registry, judged by ffmpeg: raw frames
// against "-c copy -f dv", sound against "-f s16le", pictures against ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "dvcodec.h"
#include "dvharness.h"
#include "dvplugin.h"
#include "ffjudge.h"
#include "twaudioone.h"

using namespace dvtest;

namespace {

Reader aviReader() { return Reader{input("DV AVI Type 2 Import Module")}; }

// The raw frame a reader lends for a pass-through request of the file's own geometry.
std::vector<uint8_t> rawFrame(Reader& r, t_XoHostInfo* hi, void* h, double t, int height, int fields = 0)
{
    dvplug::RawRequest* q = dvplug::rawRequest(hi);
    *q = {dvplug::kDvAviRequest, 720, height, 0, nullptr, fields, 0};
    const int got = r.frame(hi, h, t, nullptr, 720, height);
    std::vector<uint8_t> out;
    if (got == -1 && q->frame) out.assign(q->frame, q->frame + (height == 576 ? 144000 : 120000));
    *q = {};
    return out;
}

// Per-frame segments joined, as the graph asks for them.
std::vector<int16_t> joinedSound(Reader& r, t_XoHostInfo* hi, void* h, double fps, int frames)
{
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        TwAudioOne* a = TwAudioOneCreate(i / fps, (i + 1) / fps, TW_LAYOUT_RAW, 48000, 2, 16);
        EXPECT_EQ(r.segment(hi, h, a), 1);
        const auto* s = reinterpret_cast<const int16_t*>(a->buffer);
        out.insert(out.end(), s, s + size_t(a->samples) * 2);
        TwAudioOneDelete(a);
    }
    return out;
}

std::vector<uint8_t> fileBytes(const std::string& path) { return vmtest::readFile(path); }

std::string patched(const std::string& from, const std::string& name,
                    const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::vector<uint8_t> bytes = fileBytes(from);
    change(bytes);
    const std::string path = vmtest::tempPath(name);
    vmtest::writeFile(path, bytes.data(), bytes.size());
    return path;
}

int as_probe(Reader& r, t_XoHostInfo* hi, void* h, TwAudioOne* a)
{
    return reinterpret_cast<int (*)(t_XoHostInfo*, void*, TwAudioOne*)>(r.f->ProbeAudioUMP)(hi, h, a);
}

size_t findTag(const std::vector<uint8_t>& b, const char* tag, size_t from = 0)
{
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], tag, 4) == 0) return i;
    return std::string::npos;
}

// The file with its "idx1" renamed: read by scanning its chunks.
std::string withoutIndex(const std::string& avi, const std::string& name)
{
    return patched(avi, name, [](auto& b) {
        const size_t at = findTag(b, "idx1", b.size() > 4000000 ? b.size() - 4000 : 0);
        std::memcpy(&b[at], "JUNK", 4);
    });
}

} // namespace

TEST(DvAviRead, ProbePublishesTheStreams)
{
    VM_REQUIRE_FFMPEG();
    Reader r = aviReader();
    ASSERT_TRUE(r.f);
    Media m(palAvi());
    ASSERT_EQ(r.probe(m), 1) << m.error();
    EXPECT_EQ(m.getInt(0, "width"), 720u);
    EXPECT_EQ(m.getInt(0, "height"), 576u);
    EXPECT_EQ(m.getInt(0, "depth"), 24u); // ffmpeg's biBitCount
    EXPECT_DOUBLE_EQ(m.getDouble(0, "timebase"), 25.0);
    EXPECT_EQ(m.getInt(0, "fields"), 2u);
    EXPECT_EQ(m.getInt(0, "streamtype"), 1u);
    EXPECT_EQ(m.getInt(1, "streamtype"), 2u);
    EXPECT_EQ(m.getInt(1, "rate"), 48000u);
    EXPECT_EQ(m.getInt(1, "bps"), 2u);
    EXPECT_EQ(m.getInt(1, "channels"), 2u);
    EXPECT_DOUBLE_EQ(m.getDouble(0, "end"), 2.0);
}

TEST(DvAviRead, FramesSoundAndPicturesMatchFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    struct Case {
        const char* name;
        std::string avi;
        int height, frames;
        double fps;
    } cases[] = {{"pal idx1", palAvi(), 576, 50, 25.0}, {"ntsc idx1", ntscAvi(), 480, 30, 30000.0 / 1001}};
    Reader r = aviReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> dv = fileBytes(dvOf(c.avi));
        const size_t frameBytes = c.height == 576 ? 144000 : 120000;
        ASSERT_EQ(dv.size(), frameBytes * c.frames);
        Media m(c.avi);
        void* v = r.videoOpen(m);
        ASSERT_TRUE(v) << m.error();
        for (int n = 0; n < c.frames; ++n) {
            const std::vector<uint8_t> raw = rawFrame(r, m.hi(), v, n / c.fps, c.height);
            ASSERT_EQ(raw.size(), frameBytes) << "frame " << n;
            EXPECT_EQ(0, std::memcmp(raw.data(), &dv[n * frameBytes], frameBytes)) << "frame " << n;
        }
        // Pictures: bottom-up BGRA, the same as the codec's own decode of the frame, and close to
        // ffmpeg's decode.
        const std::vector<uint8_t> ref = bgraOf(c.avi, {}, {"-frames:v", "3"});
        const size_t picBytes = size_t(720) * c.height * 4;
        ASSERT_EQ(ref.size(), picBytes * 3);
        std::vector<uint8_t> pic(picBytes), top(picBytes), own(picBytes);
        for (int n : {0, 2}) {
            ASSERT_EQ(r.frame(m.hi(), v, n / c.fps, pic.data(), 720, c.height), 1);
            for (int y = 0; y < c.height; ++y)
                std::memcpy(&top[size_t(y) * 2880], &pic[size_t(c.height - 1 - y) * 2880], 2880);
            std::vector<uint8_t> frame(&dv[n * frameBytes], &dv[n * frameBytes] + frameBytes);
            DecompressBuffer_DV(frame.data(), uint32_t(frameBytes), own.data(), 2880, 720, uint32_t(c.height), 0,
                                DV_TAG('B', 'G', 'R', 'A'), 0, nullptr);
            EXPECT_EQ(top, own) << "frame " << n;
            const double q = vmtest::psnr8(top.data(), &ref[n * picBytes], picBytes);
            const double y = lumaPsnr(top.data(), &ref[n * picBytes], picBytes / 4);
            std::printf("%s frame %d: against ffmpeg's decode BGRA %.2f dB, luma %.2f dB\n", c.name, n, q, y);
            // ffmpeg's conversion to RGB treats 4:2:0 chroma as progressive, so the colours differ
            // at edges; the luma is the fair judge (the codec's own test judges in YCbCr).
            EXPECT_GT(y, 40.0);
            EXPECT_GT(q, 28.0);
        }
        // A picture of another size is refused; a time past the end gives the last frame read
        // again when scanning and nothing with an index.
        EXPECT_EQ(r.frame(m.hi(), v, 0.0, pic.data(), 360, c.height), 0);
        r.videoClose(m.hi(), v);

        void* a = r.audioOpen(m);
        ASSERT_TRUE(a) << m.error();
        const std::vector<int16_t> pcm = pcmOf(c.avi);
        const std::vector<int16_t> ours = joinedSound(r, m.hi(), a, c.fps, c.frames);
        EXPECT_EQ(ours.size(), size_t(c.frames / c.fps * 48000 + 0.0001) * 2);
        // The stream's sound, then silence where the file's sound ends before its last frame.
        const size_t common = std::min(pcm.size(), ours.size());
        ASSERT_GT(common, 0u);
        EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + long(common), pcm.begin())) << "sound differs";
        EXPECT_TRUE(std::all_of(ours.begin() + long(common), ours.end(), [](int16_t v) { return v == 0; }));
        // A segment that does not continue the last one starts at its own sample.
        TwAudioOne* seg = TwAudioOneCreate(0.5, 0.51, TW_LAYOUT_RAW, 48000, 2, 16);
        ASSERT_EQ(r.segment(m.hi(), a, seg), 1);
        EXPECT_EQ(0, std::memcmp(seg->buffer, &pcm[24000 * 2], seg->samples * 4));
        TwAudioOneDelete(seg);
        r.audioClose(m.hi(), a);
    }
}

// A segment whose start lies between two samples begins at the sample that holds it, with the
// file's index and when scanning: never inside a sample frame, never at its chunk's start.
TEST(DvAviRead, SegmentsBetweenSamplesStartAtTheirSample)
{
    VM_REQUIRE_FFMPEG();
    const std::string pal = palAvi();
    const std::string scanned = withoutIndex(pal, "noidx-between.avi");
    const std::vector<int16_t> pcm = pcmOf(pal);
    Reader r = aviReader();
    for (const std::string& file : {pal, scanned}) {
        SCOPED_TRACE(file);
        Media m(file);
        void* a = r.audioOpen(m);
        ASSERT_TRUE(a) << m.error();
        // 0.4, 0.2 and 0.8 of a sample past one: a byte position from the time alone would start
        // 2, 1 and 3 bytes into the sample frame.
        for (const double t0 : {12398.4 / 48000, 12398.2 / 48000, 83601.8 / 48000, 0.51}) {
            SCOPED_TRACE(t0);
            TwAudioOne* seg = TwAudioOneCreate(t0, t0 + 0.03, TW_LAYOUT_RAW, 48000, 2, 16);
            ASSERT_EQ(r.segment(m.hi(), a, seg), 1);
            const size_t first = size_t(t0 * 48000 + 0.0001);
            ASSERT_LE((first + seg->samples) * 2, pcm.size());
            EXPECT_EQ(0, std::memcmp(seg->buffer, &pcm[first * 2], seg->samples * 4));
            TwAudioOneDelete(seg);
        }
        r.audioClose(m.hi(), a);
    }
}

TEST(DvAviRead, SuperIndexOfAFileOverOneGigabyte)
{
    VM_REQUIRE_FFMPEG();
    const std::string big = bigAvi();
    const std::vector<uint8_t> head = [&] {
        std::vector<uint8_t> b(16384);
        std::ifstream in(big, std::ios::binary);
        in.read(reinterpret_cast<char*>(b.data()), long(b.size()));
        return b;
    }();
    ASSERT_NE(findTag(head, "indx"), std::string::npos) << "ffmpeg wrote no OpenDML index";
    const std::vector<uint8_t> dv = fileBytes(dvOf(palAvi()));
    const std::vector<int16_t> pcm = pcmOf(palAvi());
    Reader r = aviReader();
    Media m(big);
    ASSERT_EQ(r.probe(m), 1);
    EXPECT_EQ(m.getDouble(0, "end"), 290.0);
    void* v = r.videoOpen(m);
    ASSERT_TRUE(v);
    // The loop repeats the 50 source frames; frames past the first RIFF part come from the index.
    for (int n : {0, 49, 50, 3333, 7000, 7249}) {
        const std::vector<uint8_t> raw = rawFrame(r, m.hi(), v, n / 25.0, 576, 2); // the probe's field mode
        ASSERT_EQ(raw.size(), 144000u) << "frame " << n;
        EXPECT_EQ(0, std::memcmp(raw.data(), &dv[(n % 50) * 144000], 144000)) << "frame " << n;
    }
    std::vector<uint8_t> pic(720 * 576 * 4);
    EXPECT_EQ(r.frame(m.hi(), v, 290.0, pic.data(), 720, 576), 0); // past the last entry
    r.videoClose(m.hi(), v);
    void* a = r.audioOpen(m);
    ASSERT_TRUE(a);
    // Sound of frames 7000 to 7010: the loop's PCM from frame 0 of its third pass on.
    std::vector<int16_t> ours;
    for (int i = 7000; i < 7010; ++i) {
        TwAudioOne* seg = TwAudioOneCreate(i / 25.0, (i + 1) / 25.0, TW_LAYOUT_RAW, 48000, 2, 16);
        ASSERT_EQ(r.segment(m.hi(), a, seg), 1);
        const auto* s = reinterpret_cast<const int16_t*>(seg->buffer);
        ours.insert(ours.end(), s, s + seg->samples * 2);
        TwAudioOneDelete(seg);
    }
    const size_t from = size_t(7000 % 50) * 1920 * 2;
    ASSERT_EQ(ours.size(), 10u * 1920 * 2);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), pcm.begin() + long(from)));
    r.audioClose(m.hi(), a);
}

TEST(DvAviRead, RefusesWhatIsNotDvAviType2)
{
    VM_REQUIRE_FFMPEG();
    // The header part and a few frames are all a refusal needs.
    const std::string pal = patched(palAvi(), "head.avi", [](auto& b) { b.resize(600000); });
    const std::vector<uint8_t> bytes = fileBytes(pal);
    const size_t vids = findTag(bytes, "vids");
    const size_t auds = findTag(bytes, "auds");
    ASSERT_NE(vids, std::string::npos);
    ASSERT_NE(auds, std::string::npos);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"type 1 (iavs)", patched(pal, "type1.avi", [&](auto& b) { std::memcpy(&b[vids], "iavs", 4); })},
        {"another handler", patched(pal, "mjpg.avi", [&](auto& b) { std::memcpy(&b[vids + 4], "MJPG", 4); })},
        {"a text stream", patched(pal, "txts.avi", [&](auto& b) { std::memcpy(&b[auds], "txts", 4); })},
        {"a cut header", patched(pal, "cut.avi", [&](auto& b) { b.resize(200); })},
        {"not RIFF", patched(pal, "riff.avi", [&](auto& b) { std::memcpy(&b[0], "RIFX", 4); })},
        {"zero scale", patched(pal, "scale.avi", [&](auto& b) { std::memset(&b[vids + 20], 0, 4); })},
        {"oversize super index", patched(pal, "indx.avi",
                                         [&](auto& b) {
                                             // The JUNK ffmpeg reserves becomes an "indx" of 200 entries.
                                             const size_t j = findTag(b, "JUNK", vids);
                                             std::memcpy(&b[j], "indx", 4);
                                             std::memset(&b[j + 8], 0, 24);
                                             b[j + 12] = 200;
                                         })},
    };
    Reader r = aviReader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Media m(c.path);
        EXPECT_EQ(r.probe(m), 0);
        EXPECT_EQ(r.videoOpen(m), nullptr);
        EXPECT_EQ(r.audioOpen(m), nullptr);
    }
    Media missing("/nonexistent/clip.avi");
    EXPECT_EQ(r.probe(missing), 0);
    EXPECT_EQ(missing.error(), "Could not open file");
    // A pipe or a folder under a media name is refused at once, never waited on.
    expectOnlyRegularFilesOpen(r, "avi");
    // PCM other than 16-bit stereo: the pictures open, the sound does not.
    const std::string mono = vmtest::tempPath("mono.avi");
    ASSERT_TRUE(ffmpeg({"-i", palAvi(), "-t", "0.2", "-c:v", "copy", "-c:a", "pcm_s16le", "-ac", "1", mono}));
    Media m(mono);
    void* v = r.videoOpen(m);
    EXPECT_TRUE(v);
    r.videoClose(m.hi(), v);
    EXPECT_EQ(r.audioOpen(m), nullptr);
    // A null state.
    TwAudioOne* seg = TwAudioOneCreate(0, 0.04, TW_LAYOUT_RAW, 48000, 2, 16);
    EXPECT_EQ(r.segment(m.hi(), nullptr, seg), 0);
    EXPECT_EQ(m.error(), "Wrong pointer");
    TwAudioOneDelete(seg);
}

TEST(DvAviRead, ScanWithoutAnyIndex)
{
    VM_REQUIRE_FFMPEG();
    // The "idx1" renamed: the file is read by scanning its chunks.
    const std::string pal = palAvi();
    const std::string scanned = withoutIndex(pal, "noidx.avi");
    const std::vector<uint8_t> dv = fileBytes(dvOf(pal));
    const std::vector<int16_t> pcm = pcmOf(pal);
    Reader r = aviReader();
    Media m(scanned);
    void* v = r.videoOpen(m);
    ASSERT_TRUE(v);
    for (int n : {0, 1, 37, 49}) {
        const std::vector<uint8_t> raw = rawFrame(r, m.hi(), v, n / 25.0, 576);
        ASSERT_EQ(raw.size(), 144000u);
        EXPECT_EQ(0, std::memcmp(raw.data(), &dv[n * 144000], 144000)) << "frame " << n;
    }
    // Past the end the scan gives the file's last frame.
    std::vector<uint8_t> pic(720 * 576 * 4);
    EXPECT_EQ(r.frame(m.hi(), v, 10.0, pic.data(), 720, 576), 1);
    (void)rawFrame(r, m.hi(), v, 0.0, 576);
    EXPECT_EQ(rawFrame(r, m.hi(), v, 10.0, 576), std::vector<uint8_t>(&dv[49 * 144000], &dv[50 * 144000]));
    // 0.001 is added before truncation.
    EXPECT_EQ(rawFrame(r, m.hi(), v, 1.9999, 576), std::vector<uint8_t>(&dv[49 * 144000], &dv[50 * 144000]));
    // A pass-through request of another field mode gets a picture.
    EXPECT_TRUE(rawFrame(r, m.hi(), v, 0.0, 576, 1).empty());
    r.videoClose(m.hi(), v);
    void* a = r.audioOpen(m);
    ASSERT_TRUE(a);
    const std::vector<int16_t> ours = joinedSound(r, m.hi(), a, 25.0, 50);
    ASSERT_EQ(ours.size(), 96000u * 2);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), pcm.begin()));
    // A segment never writes past its container, whatever range it names.
    TwAudioOne* small = TwAudioOneCreate(0, 0.01, TW_LAYOUT_RAW, 48000, 2, 16);
    small->to = 0.2;
    EXPECT_EQ(r.segment(m.hi(), a, small), 1);
    EXPECT_EQ(0, std::memcmp(small->buffer, pcm.data(), 480 * 4));
    TwAudioOneDelete(small);
    // The layout the reader answers with.
    TwAudioOne* seg = TwAudioOneCreate(0, 0.04, TW_LAYOUT_FLOATS, 44100, 1, 32);
    EXPECT_EQ(as_probe(r, m.hi(), a, seg), 0);
    EXPECT_EQ(seg->rate, 48000u);
    EXPECT_EQ(seg->channels, 2u);
    EXPECT_EQ(seg->bits, 16u);
    EXPECT_EQ(seg->layoutId, TW_LAYOUT_RAW);
    EXPECT_EQ(as_probe(r, m.hi(), a, seg), 1);
    TwAudioOneDelete(seg);
    r.audioClose(m.hi(), a);
}

// A file cut short in the middle of a frame (a capture that stopped, a full disk): it has no
// index, and the frames from the cut on give the last whole frame, as past the end of a file.
TEST(DvAviRead, AFileCutInAFrameRepeatsItsLastWholeFrame)
{
    VM_REQUIRE_FFMPEG();
    const std::string pal = palAvi();
    const std::vector<uint8_t> dv = fileBytes(dvOf(pal));
    const std::string cut = patched(pal, "cut.avi", [](auto& b) {
        size_t at = 512;
        for (int k = 0; k <= 20; ++k) at = findTag(b, "00dc", at) + 4;
        b.resize(at + 4 + 70000); // frame 20's header and half of its data
    });
    Reader r = aviReader();
    Media m(cut);
    void* v = r.videoOpen(m);
    ASSERT_TRUE(v);
    EXPECT_EQ(rawFrame(r, m.hi(), v, 19 / 25.0, 576), std::vector<uint8_t>(&dv[19 * 144000], &dv[20 * 144000]));
    for (int n : {20, 21, 49}) {
        SCOPED_TRACE(n);
        (void)rawFrame(r, m.hi(), v, 0.0, 576);
        EXPECT_EQ(rawFrame(r, m.hi(), v, n / 25.0, 576), std::vector<uint8_t>(&dv[19 * 144000], &dv[20 * 144000]));
        std::vector<uint8_t> pic(720 * 576 * 4);
        EXPECT_EQ(r.frame(m.hi(), v, n / 25.0, pic.data(), 720, 576), 1);
    }
    r.videoClose(m.hi(), v);
}

// Without an index the header's frame count is believed only as far as the file can hold
// frames: a damaged header that claims billions gives no clip longer than the file, and an
// honest one keeps its count.
TEST(DvAviRead, AScannedFileIsNoLongerThanItCanHold)
{
    VM_REQUIRE_FFMPEG();
    const std::string pal = palAvi();
    const std::vector<uint8_t> dv = fileBytes(dvOf(pal));
    const std::string honest = withoutIndex(pal, "honest.avi");
    const std::string claims = patched(honest, "claims.avi", [](auto& b) {
        const size_t avih = findTag(b, "avih");
        const size_t strh = findTag(b, "strh");
        const uint32_t many = 0x7ffffff0;
        std::memcpy(&b[avih + 8 + 16], &many, 4); // dwTotalFrames
        std::memcpy(&b[strh + 8 + 32], &many, 4); // dwLength
    });
    const size_t bytes = fileBytes(honest).size();
    Reader r = aviReader();
    {
        Media m(honest);
        ASSERT_EQ(r.probe(m), 1) << m.error();
        EXPECT_DOUBLE_EQ(m.getDouble(0, "end"), 2.0);
    }
    Media m(claims);
    ASSERT_EQ(r.probe(m), 1) << m.error();
    const double end = m.getDouble(0, "end");
    EXPECT_GE(end, 2.0);
    EXPECT_LE(end, double(bytes) / 120000 / 25);
    EXPECT_DOUBLE_EQ(m.getDouble(1, "end"), end);
    Media opened(claims);
    void* v = r.videoOpen(opened);
    ASSERT_TRUE(v);
    for (int n : {0, 49})
        EXPECT_EQ(rawFrame(r, opened.hi(), v, n / 25.0, 576),
                  std::vector<uint8_t>(&dv[n * 144000], &dv[(n + 1) * 144000]))
            << "frame " << n;
    r.videoClose(opened.hi(), v);
}

TEST(DvAviRead, HandBuiltIndexes)
{
    // The fuzz seeds: two frames (cut DV frames of 2400 bytes) and two sound chunks of 64 bytes,
    // found through "idx1", through a super index with its standard index chunks, or by scanning.
    Reader r = aviReader();
    for (const char* name : {"idx1.avi", "indx.avi", "scan.avi"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(VM_SOURCE_DIR) + "/../fuzz-corpus/dvavi/" + name;
        Media m(path);
        ASSERT_EQ(r.probe(m), 1);
        EXPECT_DOUBLE_EQ(m.getDouble(0, "end"), 0.08);
        void* v = r.videoOpen(m);
        ASSERT_TRUE(v);
        dvplug::RawRequest* q = dvplug::rawRequest(m.hi());
        *q = {dvplug::kDvAviRequest, 720, 576, 0, nullptr, 2, 0}; // the probe's field mode
        EXPECT_EQ(r.frame(m.hi(), v, 0.04, nullptr, 720, 576), -1);
        ASSERT_TRUE(q->frame);
        EXPECT_EQ(q->frame[0], 0x1F);
        *q = {};
        r.videoClose(m.hi(), v);
        void* a = r.audioOpen(m);
        ASSERT_TRUE(a);
        // The two chunks' 32 sample frames, then silence.
        TwAudioOne* seg = TwAudioOneCreate(0.0, 0.001, TW_LAYOUT_RAW, 48000, 2, 16);
        ASSERT_EQ(r.segment(m.hi(), a, seg), 1);
        ASSERT_EQ(seg->samples, 48u);
        for (int i = 0; i < 48 * 4; ++i) {
            const int k = i / 64, j = i % 64;
            EXPECT_EQ(seg->buffer[i], i < 128 ? uint8_t((k * 7 + j) & 255) : 0) << "byte " << i;
        }
        TwAudioOneDelete(seg);
        r.audioClose(m.hi(), a);
    }
}

// The seed's video super index grown to 100 entries that all name its one index chunk: the chunk
// is read once, so the file keeps its two frames (it held 200 when each entry was read).
TEST(DvAviRead, AnIndexChunkNamedManyTimesIsReadOnce)
{
    std::vector<uint8_t> b = fileBytes(std::string(VM_SOURCE_DIR) + "/../fuzz-corpus/dvavi/indx.avi");
    const size_t indx = findTag(b, "indx");
    ASSERT_NE(indx, std::string::npos);
    auto get32 = [&](size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto add64 = [&](size_t at, uint32_t d) { put32(at, get32(at) + d); }; // low words: the file is small
    ASSERT_EQ(get32(indx + 4), 40u);
    ASSERT_EQ(get32(indx + 12), 1u);
    const uint32_t grow = 99 * 16;
    // Every absolute position past the super index moves: its entries' and the index chunks' bases.
    for (size_t e = findTag(b, "indx"); e != std::string::npos; e = findTag(b, "indx", e + 4)) {
        for (uint32_t k = 0; k < get32(e + 12); ++k) {
            const size_t entry = e + 8 + 24 + 16 * k;
            const size_t chunk = get32(entry);
            add64(entry, grow);
            add64(chunk + 8 + 12, grow);
        }
    }
    // The lists that hold the super index, and the file, grow with it.
    put32(4, get32(4) + grow);
    for (size_t l = findTag(b, "LIST"); l != std::string::npos && l < indx; l = findTag(b, "LIST", l + 4))
        if (l + 8 + get32(l + 4) > indx) put32(l + 4, get32(l + 4) + grow);
    const uint64_t first = get32(indx + 8 + 24);
    put32(indx + 4, 40 + grow);
    put32(indx + 12, 100);
    std::vector<uint8_t> entry(b.begin() + long(indx + 8 + 24), b.begin() + long(indx + 8 + 40));
    ASSERT_EQ(get32(indx + 8 + 24), first);
    for (int k = 1; k < 100; ++k) b.insert(b.begin() + long(indx + 8 + 40), entry.begin(), entry.end());
    const std::string path = vmtest::tempPath("indx-repeated.avi");
    vmtest::writeFile(path, b.data(), b.size());

    Reader r = aviReader();
    Media m(path);
    ASSERT_EQ(r.probe(m), 1);
    EXPECT_DOUBLE_EQ(m.getDouble(0, "end"), 0.08);
}
