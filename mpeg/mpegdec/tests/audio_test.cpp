// MPEG audio delivery judged by ffmpeg's fixed-point Layer II decoder: whole-stream
// delivery and sample seeks equal its s16le output sample for sample.
#include "mpegdec.h"
#include "packwalk.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string make_audio(const std::string& name, const std::vector<std::string>& args)
{
    std::string path = vmtest::tempPath(name);
    std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    return vmtest::run(argv, true).status == 0 ? path : "";
}

struct Opened {
    mpegDecInfo info;
    bool ok = false;
    explicit Opened(const std::string& path, int flags = 4, int fast = 1)
    {
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        info.flags = flags;
        if (flags & 1) std::memcpy(&info.fourcc, "I420", 4);
        info.fast_index = fast;
        info.buffer_size = 65536;
        ok = mpegDecOpenMPEG(&info) == 0;
    }
    ~Opened() { mpegDecCloseMPEG(&info); }
};

struct Clip {
    const char* name;
    std::vector<std::string> args;
};

std::vector<Clip> clips()
{
    const std::string tone = "sine=frequency=440:sample_rate=";
    return {
        {"a48.mp2",
         {"-f", "lavfi", "-i", "aevalsrc=sin(440*2*PI*t)*0.5|sin(660*2*PI*t)*0.3:s=48000:d=1.3", "-c:a", "mp2", "-b:a",
          "192k", "-f", "mp2"}},
        {"a44.mp2",
         {"-f", "lavfi", "-i", tone + "44100:duration=1.1", "-ac", "2", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}},
        {"a32m.mp2",
         {"-f", "lavfi", "-i", tone + "32000:duration=0.9", "-ac", "1", "-c:a", "mp2", "-b:a", "64k", "-f", "mp2"}},
        {"av.vob",
         {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
          tone + "48000:duration=1", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}},
        {"av.ts",
         {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
          tone + "44100:duration=1", "-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpegts"}},
    };
}

// Seeks start a fresh decoder two frames early, which makes the synthesis filter's
// state exact; only the decoder's rounding remainder, carried from sample to
// sample since the stream start, differs, so a sample may be 1 off. From the
// stream's first frames the slice is exact.
void expect_slice(const int16_t* got, const int16_t* ref, size_t n, bool exact)
{
    int worst = 0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, exact ? 0 : 1);
}

TEST(MpegDecAudio, DeliveryAndSeeksEqualFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    for (const Clip& c : clips()) {
        SCOPED_TRACE(c.name);
        std::string path = make_audio(std::string("audio.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        auto ref = vmtest::decodeAudio(path, {"-c:a", "mp2"}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        Opened o(path);
        ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
        mpegDecInfo& info = o.info;
        ASSERT_EQ(info.audio_present, 1);
        const int ch = info.channels;
        ASSERT_EQ(ref->size() % static_cast<size_t>(ch), 0u);
        ASSERT_EQ(info.sample_count, ref->size() / static_cast<size_t>(ch));
        ASSERT_EQ(info.sample_count % 1152, 0u);

        // The whole stream in uneven pieces.
        std::vector<int16_t> got;
        std::vector<int16_t> buf(5000 * 2);
        for (int piece = 1;; piece = piece * 7 % 4999 + 1) {
            int n = mpegDecGetNextSample(&info, buf.data(), piece);
            if (n <= 0) break;
            EXPECT_EQ(info.delivered_bytes, n * info.sample_bytes);
            got.insert(got.end(), buf.begin(), buf.begin() + n * ch);
            if (got.size() >= ref->size()) break;
        }
        ASSERT_EQ(got.size(), ref->size());
        EXPECT_TRUE(got == *ref);
        // At the end: refused with the count's message.
        EXPECT_EQ(mpegDecGetNextSample(&info, buf.data(), 10), -1);
        EXPECT_NE(std::string(mpegDecGetLastErrString()).find("is greater then the total number of samples"),
                  std::string::npos);

        // Seeks to frame starts and one sample either side, in no particular order.
        const int64_t total = static_cast<int64_t>(info.sample_count);
        const int want = 1500;
        for (int64_t k : {3, 0, 7, 1, 5, 2, static_cast<int>(total / 1152) - 1}) {
            for (int d : {1, 0, -1}) {
                int64_t s = k * 1152 + d;
                if (s < 0 || s >= total) continue;
                SCOPED_TRACE(s);
                int expect = static_cast<int>(std::min<int64_t>(want, total - s));
                ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), want), expect);
                expect_slice(buf.data(), ref->data() + s * ch, static_cast<size_t>(expect * ch), k <= 2);
                // Delivery goes on from where the seek left off.
                if (s + expect + 100 <= total) {
                    ASSERT_EQ(mpegDecGetNextSample(&info, buf.data(), 100), 100);
                    expect_slice(buf.data(), ref->data() + (s + expect) * ch, static_cast<size_t>(100 * ch), k <= 2);
                }
            }
        }
    }
}

// A fast open counts the samples without listing the frames: elementary streams from
// their byte length (ffprobe's frame count exactly), multiplexed ones from their first
// and last timestamps (the last packet's later frames are not counted). Sample numbers
// then run from the audio start time, and seeks find their frame by time.
TEST(MpegDecAudio, CountsWithoutAScanAndSeeksByTime)
{
    VM_REQUIRE_FFMPEG();
    for (const Clip& c : clips()) {
        SCOPED_TRACE(c.name);
        std::string path = make_audio(std::string("count.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        auto ref = vmtest::decodeAudio(path, {"-c:a", "mp2"}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        vmtest::Probe pr = vmtest::probe(path, true);
        ASSERT_TRUE(pr.ok);
        const vmtest::ProbeStream* as = pr.stream("audio");
        ASSERT_NE(as, nullptr);
        const long long frames = as->getInt("nb_read_frames");
        const double first = std::stod(as->get("start_time"));
        // Multiplexed clips also with their video: the audio then never starts before it.
        for (int flags : {4, 1 | 4}) {
            if (flags != 4 && c.name[1] != 'v') continue;
            SCOPED_TRACE(flags);
            Opened o(path, flags);
            ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
            mpegDecInfo& info = o.info;
            if (info.video_present) EXPECT_GE(mpegdec::audio_start_time(&info), info.first_time);
            ASSERT_EQ(info.audio_present, 1);
            EXPECT_FALSE(mpegdec::audio_indexed(&info));
            const int ch = info.channels;
            const auto ref_samples = static_cast<int64_t>(ref->size()) / ch;
            ASSERT_EQ(ref_samples, frames * 1152);
            const bool elementary = mpegdec::priv(&info)->stream_kind == 0;
            const auto total = static_cast<int64_t>(info.sample_count);
            ASSERT_EQ(total % 1152, 0);
            // Sample 0 is at the audio start time; ffmpeg's decode starts at the first frame.
            const double start = elementary ? first * 27e6 : static_cast<double>(mpegdec::audio_start_time(&info));
            const auto lead = static_cast<int64_t>(std::llround((start / 27e6 - first) * info.sample_rate));
            ASSERT_GE(lead, 0);
            if (elementary)
                EXPECT_EQ(total, ref_samples);
            else {
                EXPECT_LE(total, ref_samples - lead + 1151);
                EXPECT_GE(total, ref_samples - lead - 4 * 1152);
            }
            std::vector<int16_t> buf(2000 * 2);
            for (int64_t s : {int64_t(0), int64_t(1153), total / 2 + 7, int64_t(5 * 1152), total - 1500, int64_t(1)}) {
                SCOPED_TRACE(s);
                const int want = static_cast<int>(std::min<int64_t>(1500, total - s));
                // The count is rounded up to whole frames from the start time: at the end the
                // samples that are there.
                const int got = mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), want);
                ASSERT_LE(got, want);
                ASSERT_GE(got, std::min(want, static_cast<int>(ref_samples - lead - s)));
                expect_slice(buf.data(), ref->data() + (s + lead) * ch, static_cast<size_t>(got * ch),
                             s + lead < 2 * 1152);
            }
            // Delivery from the start after a seek back to sample 0.
            ASSERT_EQ(mpegDecSeekSample64(&info, nullptr, 0, 0), 0);
            ASSERT_EQ(mpegDecGetNextSample(&info, buf.data(), 2000), 2000);
            expect_slice(buf.data(), ref->data() + lead * ch, static_cast<size_t>(2000 * ch), lead < 1152);
        }
    }
}

TEST(MpegDecAudio, RequestsAndRefusals)
{
    VM_REQUIRE_FFMPEG();
    std::string path = make_audio("audio.a48.mp2", clips()[0].args);
    ASSERT_FALSE(path.empty());
    Opened o(path);
    ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
    mpegDecInfo& info = o.info;
    std::vector<int16_t> buf(4000);
    EXPECT_EQ(mpegDecGetNextSample(&info, buf.data(), 0), 0);
    EXPECT_EQ(mpegDecGetNextSample(&info, nullptr, 10), -1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid destination buffer");
    EXPECT_EQ(mpegDecGetNextSample(nullptr, buf.data(), 10), -1);
    EXPECT_EQ(mpegDecSeekSample64(nullptr, buf.data(), 0, 10), -1);

    // Past the end: refused; a request reaching past it is cut to what remains.
    uint64_t total = info.sample_count;
    EXPECT_EQ(mpegDecSeekSample64(&info, buf.data(), total, 10), -1);
    EXPECT_NE(std::string(mpegDecGetLastErrString()).find("is greater than the total number of samples"),
              std::string::npos);
    EXPECT_EQ(mpegDecSeekSample(&info, buf.data(), static_cast<uint32_t>(total - 5), 100), 5);

    // A seek without samples positions only; the next delivery starts there, and a
    // second such seek to the same sample does nothing.
    EXPECT_EQ(mpegDecSeekSample64(&info, buf.data(), 1153, 0), 0);
    EXPECT_EQ(mpegDecSeekSample64(&info, buf.data(), 1153, 0), 0);
    std::vector<int16_t> a(200), b(200);
    ASSERT_EQ(mpegDecGetNextSample(&info, a.data(), 100), 100);
    ASSERT_EQ(mpegDecSeekSample64(&info, b.data(), 1153, 100), 100);
    EXPECT_TRUE(a == b);
    ASSERT_EQ(mpegDecGetNextSampleExisting(&info, a.data(), 100), 100);
    ASSERT_EQ(mpegDecSeekSampleExisting(&info, b.data(), 1253, 100), 100);
    EXPECT_TRUE(a == b);

    // Layer III is refused by delivery and seek alike.
    int layer = info.layer;
    info.layer = 3;
    EXPECT_EQ(mpegDecGetNextSample(&info, buf.data(), 10), -1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "MPEG Layer 3 decoding not supported");
    EXPECT_EQ(mpegDecSeekSample64(&info, buf.data(), 0, 10), -1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "MPEG Layer 3 decoding not supported");
    info.layer = layer;
}

TEST(MpegDecAudio, LpcmEqualsFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = "aevalsrc=sin(440*2*PI*t)*0.6|sin(97*2*PI*t)*0.4:d=0.7:s=";
    struct {
        const char* name;
        std::vector<std::string> args;
        int channels, rate;
    } cases[] = {
        {"pcm48s.vob",
         {"-f", "lavfi", "-i", src + "48000", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "vob"},
         2,
         48000},
        {"pcm96m.vob",
         {"-f", "lavfi", "-i", src + "96000", "-ac", "1", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "vob"},
         1,
         96000},
        {"pcmav.vob",
         {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.7", "-f", "lavfi", "-i", src + "48000", "-c:v",
          "mpeg2video", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "vob"},
         2,
         48000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = make_audio(std::string("audio.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        auto ref = vmtest::decodeAudio(path, {}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        Opened o(path, 4, 0);
        ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
        mpegDecInfo& info = o.info;
        ASSERT_EQ(info.audio_type, 4);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.sample_rate, c.rate);
        EXPECT_EQ(info.sample_bytes, 2 * c.channels);
        EXPECT_EQ(info.frame_samples, c.rate / 600);
        const size_t ch = static_cast<size_t>(c.channels);
        ASSERT_EQ(info.sample_count, ref->size() / ch);

        std::vector<int16_t> got, buf(3000 * 2);
        for (int piece = 1; got.size() < ref->size(); piece = piece * 13 % 2999 + 1) {
            int n = mpegdec_pcm_next_samples(&info, buf.data(), piece);
            ASSERT_GT(n, 0);
            EXPECT_EQ(info.delivered_bytes, n * info.sample_bytes);
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<ptrdiff_t>(n * ch));
        }
        EXPECT_TRUE(got == *ref);
        EXPECT_EQ(mpegDecGetNextSample(&info, buf.data(), 1), -1);

        // Seeks anywhere, packet edges included, through both entries.
        const int64_t total = static_cast<int64_t>(info.sample_count);
        for (int64_t s : {int64_t{0}, total - 1, int64_t{81}, total / 2, int64_t{1}, total / 3 + 7, int64_t{80}}) {
            SCOPED_TRACE(s);
            int expect = static_cast<int>(std::min<int64_t>(700, total - s));
            ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), 700), expect);
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(expect * ch),
                                   ref->begin() + s * static_cast<ptrdiff_t>(ch)));
            ASSERT_EQ(mpegdec_pcm_seek_sample(&info, nullptr, s, 0), 0);
            int k = static_cast<int>(std::min<int64_t>(50, total - s));
            ASSERT_EQ(mpegdec_pcm_next_samples(&info, buf.data(), 50), k);
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(k * ch),
                                   ref->begin() + s * static_cast<ptrdiff_t>(ch)));
        }
        EXPECT_EQ(mpegdec_pcm_next_samples(&info, nullptr, 5), -1);
        EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid destination buffer");

        // The first LPCM packet at or after a byte: from the start, the middle, past the end.
        const auto* p = static_cast<const mpegdec::Private*>(info.priv);
        ASSERT_EQ(mpegdec_pcm_after_byte(&info, 0), 0);
        const int64_t first = p->audio_time_output;
        const uint64_t first_pkt = p->audio_position_output;
        ASSERT_EQ(mpegdec_audio_after_byte(&info, first_pkt + 1), 0);
        EXPECT_GT(p->audio_position_output, first_pkt);
        EXPECT_GT(p->audio_time_output, first);
        EXPECT_EQ(mpegdec_audio_after_byte(&info, uint64_t{1} << 40), 2);
        EXPECT_STREQ(mpegDecGetLastErrString(), "Seek position is past the end of the file");
        EXPECT_EQ(mpegdec_pcm_next_samples(&info, buf.data(), 0), 0);
    }
    // 24-bit samples are refused.
    std::string wide = make_audio(
        "audio.pcm24.vob", {"-f", "lavfi", "-i", src + "48000", "-c:a", "pcm_dvd", "-sample_fmt", "s32", "-f", "vob"});
    ASSERT_FALSE(wide.empty());
    Opened o(wide);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.info.audio_present, 0);
}

// LPCM without a scan: the count from the first packet's time and the last frames' (a
// little over when packets do not start on frames), sample numbers from the audio start
// time; and the index of a full scan saved to an .adx file and opened again.
TEST(MpegDecAudio, LpcmCountWithoutAScanAndIndexFiles)
{
    VM_REQUIRE_FFMPEG();
    const std::string src = "aevalsrc=sin(440*2*PI*t)*0.6|sin(97*2*PI*t)*0.4:d=0.7:s=";
    struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"qpcm48s.vob", {"-f", "lavfi", "-i", src + "48000", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "vob"}},
        {"qpcmav.vob",
         {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=0.7", "-f", "lavfi", "-i", src + "96000", "-ac",
          "1", "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "vob"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_audio(std::string("audio.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        auto ref = vmtest::decodeAudio(path, {}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        vmtest::Probe pr = vmtest::probe(path);
        double first = -1;
        for (const auto& st : pr.streams)
            if (st.codecType() == "audio") first = std::stod(st.get("start_time"));
        ASSERT_GE(first, 0);
        {
            Opened o(path);
            ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
            mpegDecInfo& info = o.info;
            ASSERT_EQ(info.audio_type, 4);
            EXPECT_FALSE(mpegdec::audio_indexed(&info));
            const int ch = info.channels;
            const auto ref_samples = static_cast<int64_t>(ref->size()) / ch;
            const auto total = static_cast<int64_t>(info.sample_count);
            const double start = static_cast<double>(mpegdec::audio_start_time(&info));
            const auto lead = static_cast<int64_t>(std::llround((start / 27e6 - first) * info.sample_rate));
            ASSERT_GE(lead, 0);
            EXPECT_EQ(total % info.frame_samples, 0);
            EXPECT_GE(total, ref_samples - lead - 2 * info.frame_samples);
            EXPECT_LE(total, ref_samples - lead + 2048 / info.sample_bytes + info.frame_samples);
            std::vector<int16_t> buf(700 * 2);
            for (int64_t s : {int64_t{0}, int64_t{81}, ref_samples / 2 - lead, int64_t{1}, ref_samples / 3 + 7,
                              ref_samples - lead - 700}) {
                SCOPED_TRACE(s);
                ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), 700), 700);
                // ffmpeg's LPCM packet timestamps do not mark the packet's first byte: the
                // samples are whole and in place within a packet of their time (exactly in
                // place for streams whose timestamps do, see the multiplexer-made ones).
                const int64_t packet = 2048 / info.sample_bytes;
                int64_t found = packet + 1;
                for (int64_t d = 0; d <= packet && found > packet; ++d)
                    for (int64_t e : {-d, d})
                        if (found > packet && s + lead + e >= 0 && s + lead + e + 700 <= ref_samples &&
                            std::equal(buf.begin(), buf.begin() + 700 * ch, ref->begin() + (s + lead + e) * ch))
                            found = e;
                EXPECT_LE(std::abs(found), packet);
                if (s == 0) EXPECT_EQ(found, 0);
            }
        }
        // The full scan's index through an .adx file: the same samples from every place.
        const std::string adx = vmtest::tempPath(std::string(c.name) + ".adx");
        int64_t full_total = 0;
        {
            Opened o(path, 4, 0);
            ASSERT_TRUE(o.ok);
            full_total = static_cast<int64_t>(o.info.sample_count);
            ASSERT_EQ(mpegDecSaveIdx(&o.info, adx.c_str(), nullptr), 0) << mpegDecGetLastErrString();
        }
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        info.flags = 4;
        ASSERT_EQ(mpegDecOpenMPEGIdx(&info, adx.c_str(), nullptr, 1), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(info.audio_type, 4);
        const int ch = info.channels;
        EXPECT_EQ(static_cast<int64_t>(info.sample_count), full_total / info.frame_samples * info.frame_samples);
        std::vector<int16_t> buf(700 * 2);
        const auto total = static_cast<int64_t>(info.sample_count);
        for (int64_t s : {int64_t{0}, total - 700, int64_t{81}, total / 2, int64_t{1}, total / 3 + 7, int64_t{80}}) {
            SCOPED_TRACE(s);
            ASSERT_EQ(mpegDecSeekSample64(&info, buf.data(), static_cast<uint64_t>(s), 700), 700);
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 700 * ch, ref->begin() + s * ch));
        }
        mpegDecCloseMPEG(&info);
        // Header lengths and formats that cannot be read are refused.
        std::vector<uint8_t> bytes = vmtest::readFile(adx);
        ASSERT_GT(bytes.size(), 208u);
        for (int damage : {0, 1}) {
            std::vector<uint8_t> bad = bytes;
            if (damage == 0) bad[196] = 200;   // more extra bytes than the header holds
            if (damage == 1) bad[205] |= 0x80; // 24-bit samples
            const std::string name = vmtest::tempPath(std::string(c.name) + ".bad.adx");
            ASSERT_TRUE(vmtest::writeFile(name, bad.data(), bad.size()));
            mpegDecInfoInit(&info);
            info.file_name = path.c_str();
            info.flags = 4;
            EXPECT_EQ(mpegDecOpenMPEGIdx(&info, name.c_str(), nullptr, 1), 1) << damage;
            mpegDecCloseMPEG(&info);
        }
    }
}

// ffprobe's packets of an audio stream: the first timestamp and the end of the last
// packet, in 90 kHz units.
bool probeSpan(const std::string& path, int stream, double& first, double& end)
{
    const auto out = vmtest::run({"ffprobe", "-v", "error", "-select_streams", "a:" + std::to_string(stream),
                                  "-show_entries", "packet=pts,duration", "-of", "csv=p=0", path});
    first = end = -1;
    size_t at = 0;
    while (at < out.output.size()) {
        size_t line = out.output.find('\n', at);
        if (line == std::string::npos) line = out.output.size();
        const std::string row = out.output.substr(at, line - at);
        const size_t comma = row.find(',');
        if (comma != std::string::npos && comma > 0) {
            const double pts = std::stod(row.substr(0, comma)), dur = std::stod(row.substr(comma + 1));
            if (first < 0) first = pts;
            end = std::max(end, pts + dur);
        }
        at = line + 1;
    }
    return first >= 0 && end > first;
}

// LPCM counted without a scan over ffmpeg's streams, whose packets do not all carry a
// timestamp (beside AC3 half of them have none, the last ones among them): for any
// window size the count covers the stream to its last timestamped packet and the
// frames after it, as ffprobe's packet times give it, and never falls short of the
// samples ffmpeg decodes; delivered from the start they are ffmpeg's, bit for bit.
TEST(MpegDecAudio, LpcmCountWithoutAScanOverPacketsWithoutTimestamps)
{
    VM_REQUIRE_FFMPEG();
    const std::string tone = "sine=frequency=440:sample_rate=48000", tone2 = "sine=frequency=1000:sample_rate=48000";
    const std::string small = "testsrc=size=176x144:rate=25";
    struct {
        const char* name;
        std::vector<std::string> args;
        int stream; // the LPCM stream among the audio streams
    } cases[] = {
        {"qc_ac3.vob",
         {"-f",     "lavfi",   "-i",     "testsrc=size=720x576:rate=25",
          "-f",     "lavfi",   "-i",     tone,
          "-f",     "lavfi",   "-i",     tone2,
          "-map",   "0",       "-map",   "1",
          "-map",   "2",       "-c:v",   "mpeg2video",
          "-c:a:0", "pcm_dvd", "-c:a:1", "ac3",
          "-t",     "10",      "-f",     "vob"},
         0},
        {"qc_dvd.vob",
         {"-f",     "lavfi",   "-i",      small, "-f",     "lavfi", "-i",   tone, "-f",   "lavfi",
          "-i",     tone2,     "-map",    "0",   "-map",   "1",     "-map", "2",  "-c:v", "mpeg2video",
          "-c:a:0", "pcm_dvd", "-ac:a:0", "2",   "-c:a:1", "ac3",   "-t",   "4",  "-f",   "dvd"},
         0},
        {"qc_be.vob",
         {"-f",     "lavfi",      "-i",     small + ":duration=1",
          "-f",     "lavfi",      "-i",     tone + ":duration=1",
          "-map",   "0:v",        "-map",   "1:a",
          "-map",   "1:a",        "-ac",    "2",
          "-c:v",   "mpeg2video", "-c:a:0", "ac3",
          "-c:a:1", "pcm_s16be",  "-f",     "vob"},
         1},
        {"qc_s.vob", {"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "pcm_dvd", "-t", "3", "-f", "vob"}, 0},
        {"qc_m.vob", {"-f", "lavfi", "-i", tone, "-ac", "1", "-c:a", "pcm_dvd", "-t", "3", "-f", "vob"}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_audio(std::string("audio.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        const auto ref = vmtest::decodeAudio(path, {}, {"-map", "0:a:" + std::to_string(c.stream)});
        ASSERT_TRUE(ref.has_value());
        int channels = 0, rate = 0;
        int n = 0;
        for (const auto& st : vmtest::probe(path).streams)
            if (st.codecType() == "audio" && n++ == c.stream) {
                channels = static_cast<int>(st.getInt("channels"));
                rate = static_cast<int>(st.getInt("sample_rate"));
            }
        ASSERT_EQ(rate, 48000);
        double first = 0, end = 0;
        ASSERT_TRUE(probeSpan(path, c.stream, first, end));
        const auto have = static_cast<int64_t>(ref->size()) / channels;
        const std::vector<uint8_t> bytes = vmtest::readFile(path);
        for (uint32_t buffer : {0u, 4096u, 65536u}) {
            SCOPED_TRACE(buffer);
            // A copy for each window size: the open cache would give the first count again.
            const std::string copy = vmtest::tempPath(std::to_string(buffer) + c.name);
            ASSERT_TRUE(vmtest::writeFile(copy, bytes.data(), bytes.size()));
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = copy.c_str();
            info.flags = 4;
            info.fast_index = 1;
            info.buffer_size = buffer;
            ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
            ASSERT_EQ(info.audio_type, 4);
            EXPECT_FALSE(mpegdec::audio_indexed(&info));
            EXPECT_EQ(info.channels, channels);
            const int spf = info.frame_samples;
            const auto total = static_cast<int64_t>(info.sample_count);
            const auto lead = static_cast<int64_t>(
                std::llround((static_cast<double>(mpegdec::audio_start_time(&info)) / 300 - first) / 90000 * rate));
            ASSERT_GE(lead, 0);
            const auto span = static_cast<int64_t>(std::llround((end - first) / 90000 * rate)) - lead;
            EXPECT_EQ(total % spf, 0);
            EXPECT_LE(std::abs(total - span), 2 * spf) << total << " for " << span;
            EXPECT_GE(total, have - lead - 2 * spf);
            if (buffer == 0) {
                const int64_t want = std::min(total, have - lead);
                std::vector<int16_t> got, buf(4000 * 2);
                while (static_cast<int64_t>(got.size()) < want * channels) {
                    const int k = mpegDecGetNextSample(&info, buf.data(), 4000);
                    ASSERT_GT(k, 0) << got.size() / static_cast<size_t>(channels);
                    got.insert(got.end(), buf.begin(), buf.begin() + k * channels);
                }
                got.resize(static_cast<size_t>(want * channels));
                EXPECT_TRUE(std::equal(got.begin(), got.end(), ref->begin() + lead * channels));
            }
            mpegDecCloseMPEG(&info);
        }
    }
}

// The audio index file of an LPCM stream holds the 20-byte PCM format description and
// the first packet's header from its substream id, as ffprobe and the packet walk give
// them; an index open keeps them again (saved anew they are the same bytes), also from
// a file whose description bytes hold something else.
TEST(MpegDecAudio, LpcmIndexFileKeepsTheFormatAndFirstPacketHeader)
{
    VM_REQUIRE_FFMPEG();
    const std::string tone = "sine=frequency=440:sample_rate=48000:duration=0.5";
    struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"ix_s.vob", {"-f", "lavfi", "-i", tone, "-ac", "2", "-c:a", "pcm_dvd", "-f", "vob"}},
        {"ix_m.vob", {"-f",     "lavfi",   "-i",     "testsrc=size=176x144:rate=25:duration=0.5",
                      "-f",     "lavfi",   "-i",     tone,
                      "-f",     "lavfi",   "-i",     tone,
                      "-map",   "0",       "-map",   "1",
                      "-map",   "2",       "-c:v",   "mpeg2video",
                      "-c:a:0", "pcm_dvd", "-c:a:1", "ac3",
                      "-f",     "dvd"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_audio(std::string("audio.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        int channels = 0, rate = 0;
        for (const auto& st : vmtest::probe(path).streams)
            if (st.codecType() == "audio" && !channels) {
                channels = static_cast<int>(st.getInt("channels"));
                rate = static_cast<int>(st.getInt("sample_rate"));
            }
        ASSERT_GT(channels, 0);
        const std::vector<uint8_t> packet = rdtest::firstLpcmPacket(vmtest::readFile(path));
        ASSERT_EQ(packet.size(), 6u);
        auto u16 = [](const uint8_t* b) { return b[0] | (b[1] << 8); };
        auto u32 = [](const uint8_t* b) { return uint32_t(b[0] | (b[1] << 8) | (b[2] << 16)) | uint32_t(b[3]) << 24; };
        auto expectHeader = [&](const std::vector<uint8_t>& h) {
            ASSERT_GE(h.size(), 208u);
            EXPECT_EQ(std::memcmp(h.data(), "AINF", 4), 0);
            EXPECT_EQ(u32(&h[4]), 208u);
            EXPECT_EQ(u32(&h[12]), 0x1BDu);
            EXPECT_EQ(u32(&h[16]), packet[0]);
            EXPECT_EQ(u32(&h[24]), 4u);
            EXPECT_EQ(u32(&h[108]), 20u);
            EXPECT_EQ(u16(&h[112]), 1);
            EXPECT_EQ(u16(&h[114]), channels);
            EXPECT_EQ(u32(&h[116]), uint32_t(rate));
            EXPECT_EQ(u32(&h[120]), uint32_t(rate * channels * 2));
            EXPECT_EQ(u16(&h[124]), channels * 2);
            EXPECT_EQ(u16(&h[126]), 16);
            EXPECT_EQ(u32(&h[128]), 0u); // extra size and the reserved bytes
            EXPECT_EQ(u32(&h[196]), 6u);
            EXPECT_EQ(std::vector<uint8_t>(h.begin() + 200, h.begin() + 206), packet);
            EXPECT_EQ(h[206], 0);
        };
        auto expectKept = [&](const mpegDecInfo& info, const std::vector<uint8_t>& h) {
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.sample_rate, rate);
            ASSERT_EQ(info.audio_header_len, 20);
            EXPECT_EQ(std::memcmp(info.audio_header, &h[112], 20), 0);
            ASSERT_EQ(info.audio_extra_len, 6);
            EXPECT_EQ(std::memcmp(info.audio_extra, &h[200], 4), 0);
            EXPECT_EQ(std::memcmp(info.audio_extra2, &h[204], 2), 0);
        };
        const std::string adx = vmtest::tempPath(std::string(c.name) + ".adx");
        std::vector<uint8_t> saved;
        {
            Opened o(path, 4, 0);
            ASSERT_TRUE(o.ok) << mpegDecGetLastErrString();
            // Reading moves the reader on to later packets; the file keeps the first one's.
            std::vector<int16_t> buf(5000 * 2);
            ASSERT_EQ(mpegDecSeekSample64(&o.info, buf.data(), o.info.sample_count - 5000, 5000), 5000);
            ASSERT_EQ(mpegDecSaveIdx(&o.info, adx.c_str(), nullptr), 0) << mpegDecGetLastErrString();
            saved = vmtest::readFile(adx);
            expectHeader(saved);
            expectKept(o.info, saved);
        }
        // Description bytes of another writer's: the description comes from the format.
        std::vector<uint8_t> other = saved;
        std::memset(&other[112], 0xA5, 84);
        const std::string other_adx = vmtest::tempPath(std::string(c.name) + ".other.adx");
        ASSERT_TRUE(vmtest::writeFile(other_adx, other.data(), other.size()));
        for (const std::string& name : {adx, other_adx}) {
            for (int in_memory : {1, 0}) {
                SCOPED_TRACE(name + (in_memory ? " in memory" : " from the file"));
                mpegDecInfo info;
                mpegDecInfoInit(&info);
                info.file_name = path.c_str();
                info.flags = 4;
                ASSERT_EQ(mpegDecOpenMPEGIdx(&info, name.c_str(), nullptr, in_memory), 0) << mpegDecGetLastErrString();
                ASSERT_EQ(info.audio_type, 4);
                expectKept(info, saved);
                const std::string again = vmtest::tempPath(std::string(c.name) + ".again.adx");
                ASSERT_EQ(mpegDecSaveIdx(&info, again.c_str(), nullptr), 0) << mpegDecGetLastErrString();
                const std::vector<uint8_t> bytes = vmtest::readFile(again);
                EXPECT_TRUE(bytes == saved);
                mpegDecCloseMPEG(&info);
            }
        }
    }
}

TEST(MpegDecAudio, TimingFromVideoRange)
{
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.sample_rate = 48000;
    info.frame_samples = 1152;
    struct {
        int64_t span;
        uint64_t total;
    } cases[] = {{1, 0}, {0, 0}, {27000000, 48000 + 1152 + (1152 - (48000 + 1152) % 1152) % 1152}, {648000, 2304}};
    for (auto& c : cases) {
        info.first_time = 1000;
        info.last_time = 1000 + c.span;
        EXPECT_EQ(mpegdec_setup_audio_timing(&info), 0);
        EXPECT_EQ(info.sample_count, c.total) << c.span;
        EXPECT_EQ(static_cast<uint32_t>(info.sample_count32), static_cast<uint32_t>(c.total));
    }
    mpegDecCloseMPEG(&info);
}

} // namespace

// AC3 is described only, but counted like MPEG audio with frames of 1536 samples:
// elementary streams from their byte length (ffprobe's frame count exactly, also at
// 44.1 kHz, whose frames differ by a padding word), multiplexed ones from their
// timestamps, and a full scan lists every frame at ffprobe's packet positions.
TEST(MpegDecAudio, Ac3CountsAndIndex)
{
    VM_REQUIRE_FFMPEG();
    const std::string tone = "sine=frequency=440:sample_rate=";
    const Clip cases[] = {
        {"a48.ac3",
         {"-f", "lavfi", "-i", tone + "48000:duration=1.3", "-ac", "2", "-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}},
        {"a44.ac3",
         {"-f", "lavfi", "-i", tone + "44100:duration=1.1", "-ac", "1", "-c:a", "ac3", "-b:a", "96k", "-f", "ac3"}},
        {"av.vob",
         {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-f", "lavfi", "-i",
          tone + "48000:duration=1", "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"}},
    };
    for (const Clip& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = make_audio(std::string("ac3.") + c.name, c.args);
        ASSERT_FALSE(path.empty());
        const auto out = vmtest::run(
            {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
        ASSERT_EQ(out.status, 0);
        std::vector<uint64_t> positions;
        for (size_t at = 0; at < out.output.size();) {
            size_t end = out.output.find('\n', at);
            if (end == std::string::npos) end = out.output.size();
            // A frame that does not begin its packet has no position of its own in ffprobe.
            const std::string field = out.output.substr(at, end - at);
            if (end > at) positions.push_back(field == "N/A" ? ~0ull : std::stoull(field));
            at = end + 1;
        }
        vmtest::Probe pr = vmtest::probe(path, true);
        ASSERT_TRUE(pr.ok);
        const vmtest::ProbeStream* as = pr.stream("audio");
        ASSERT_NE(as, nullptr);
        const long long frames = as->getInt("nb_read_frames");
        ASSERT_EQ(static_cast<long long>(positions.size()), frames);
        for (bool full : {false, true}) {
            SCOPED_TRACE(full);
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = path.c_str();
            info.priv = new mpegdec::Private;
            ASSERT_EQ(mpegdec::get_info(&info), 0) << mpegDecGetLastErrString();
            ASSERT_EQ(info.audio_present, 1);
            EXPECT_EQ(info.audio_type, 5);
            EXPECT_EQ(info.sample_rate, as->getInt("sample_rate"));
            EXPECT_EQ(info.channels, as->getInt("channels"));
            EXPECT_EQ(info.frame_samples, 1536);
            mpegdec::Private* p = mpegdec::priv(&info);
            p->full_scan = full;
            ASSERT_EQ(mpegdec::open_audio_indexed(&info, nullptr), 0);
            const auto total = static_cast<long long>(info.sample_count);
            EXPECT_EQ(info.sample_count32, static_cast<int32_t>(total));
            if (full || p->stream_kind == 0) {
                EXPECT_EQ(total, frames * 1536);
            } else {
                // From the first timestamp (never before the video) to the last one.
                const double first = std::stod(as->get("start_time"));
                const auto lead = static_cast<long long>(
                    std::llround((mpegdec::audio_start_time(&info) / 27e6 - first) * info.sample_rate));
                ASSERT_GE(lead, 0);
                EXPECT_EQ(total % 1536, 0);
                EXPECT_LE(total, frames * 1536 - lead + 1535);
                EXPECT_GE(total, frames * 1536 - lead - 4 * 1536);
            }
            std::vector<mpegdec::AudioIndexRecord> records;
            if (full) {
                ASSERT_TRUE(mpegdec::audio_index_records(&info, records));
                ASSERT_EQ(records.size(), positions.size());
                for (size_t i = 0; i < records.size(); ++i) {
                    if (positions[i] != ~0ull) ASSERT_EQ(records[i].pkt, positions[i]) << i;
                    if (i && p->stream_kind == 0) EXPECT_EQ(records[i].number, 1u);
                }
            }
            mpegDecCloseMPEG(&info);
        }
    }
}
