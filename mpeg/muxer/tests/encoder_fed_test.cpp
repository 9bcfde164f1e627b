// Encoder-fed runs: the video encoder on its own thread and the audio writers on
// the caller's thread feed the multiplexer through byte-stream notices. Also the
// interface's calling rules.
#include "audenc.h"
#include "common/mpeg_v_settings.h"
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "ts_checker.h"
#include "muxer_internal.h"
#include "pcmwrite.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Guards the two log vectors, because the encoder-fed runs drive the multiplexer from two threads
// and a message can come from either.
std::mutex g_lock;
std::vector<std::string> g_errors;
std::vector<std::string> g_info;
// Atomic so that a yield call on another thread would still be counted exactly; the tests reset it
// to 0 before a run whose count matters.
std::atomic<int> g_yields{0};
// What yieldCount answers. 0 lets a run go on; FileFedProgressYieldAndSecondRun sets it to 1 to
// stop one.
int g_yieldAnswer = 0;

// Shared back end of errors and info. The text is formatted into a local buffer before the lock is
// taken, so the lock covers only the push. A message longer than 511 characters is cut, since
// vsnprintf never writes past the buffer.
void keep(std::vector<std::string>& lines, const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::lock_guard<std::mutex> g(g_lock);
    lines.push_back(text);
}

int errors(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    keep(g_errors, fmt, ap);
    va_end(ap);
    return 0;
}

int info(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    keep(g_info, fmt, ap);
    va_end(ap);
    return 0;
}

// Counts before it answers, so a run stopped by its very first yield still shows a count of 1.
int32_t yieldCount(void)
{
    ++g_yields;
    return g_yieldAnswer;
}

// The resource callback handed to mpegOutMuxNew: it looks a service up by name and returns the
// function as an untyped pointer. The signatures of errors, info and yieldCount must therefore
// match what the multiplexer calls, as the compiler can't check them through the cast. Any other
// name gets nullptr.
void* rc(const char* name)
{
    const std::string n = name;
    if (n == "err_printf") return reinterpret_cast<void*>(errors);
    if (n == "inf_printf") return reinterpret_cast<void*>(info);
    if (n == "yield") return reinterpret_cast<void*>(yieldCount);
    return nullptr;
}

// Called just before a step whose messages are compared, so that joined() then holds only that
// step's errors.
void clearLog()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_errors.clear();
    g_info.clear();
}

// Returns the errors in order of arrival, each closed by a newline. Two messages A and B give
// "A\nB\n", and a run without errors gives the empty string that the tests compare against.
std::string joined()
{
    std::lock_guard<std::mutex> g(g_lock);
    std::string s;
    for (const std::string& e : g_errors) s += e + "\n";
    return s;
}

// One encoder-fed case: the format number given to mpegOutMuxDefaults, and whether the audio comes
// from the PCM writer instead of the layer 2 encoder.
struct Feed {
    int format;
    bool pcm;
};

class EncoderFed : public ::testing::TestWithParam<Feed> {};

TEST_P(EncoderFed, VideoThreadAndAudioMultiplexWhileEncoding)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const Feed feed = GetParam();
    // Formats 0 and 1 are the MPEG-1 ones; the flag picks the video encoder's defaults below and
    // what the program stream checker expects.
    const bool mpeg1 = feed.format <= 1;
    const int frames = 50;

    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, feed.format);
    set.user_mux_rate = 40000; // intra-only pictures: well above the header's rate
    clearLog();
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_NE(m, nullptr);
    // The format and the "pcm" suffix keep the names apart: the two runs of format 2 write
    // fed_2.mpg and fed_2pcm.mpg.
    const std::string out = vmtest::tempPath("fed_" + std::to_string(feed.format) + (feed.pcm ? "pcm" : "") + ".mpg");
    bufstream* file = mux_open_file_writer(out.c_str(), 32768, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, file), 0);

    // Each memory stream has two ends: an encoder writes to the writer, and the multiplexer is
    // given the reader. Both streams must outlive the multiplexer and the encoders, so they are
    // freed last.
    muxMemStream* vs = mux_open_memory_bufstream(32 << 20, 4097);
    muxMemStream* as = mux_open_memory_bufstream(8 << 20, 4097);
    ASSERT_TRUE(vs && as);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    v.frame_periods = 1;
    v.buffer_size = 1024;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vs->reader), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &a, &as->reader), 0);

    // Video encoder on its own thread.
    mpeg_v_settings vset;
    mpegOutVideoDefaults(&vset, mpeg1 ? 0 : 2, 1);
    vset.i_frame_distance = vset.p_frame_distance = 1;
    vset.horizontal_size = 352;
    vset.vertical_size = 288;
    videoEncoder* enc = videoEncoderCreate(nullptr, &vset, 0);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(videoIntraRunStart(enc, &vs->writer), 0);
    // The lambda captures by reference, so enc, vs and frames have to stay alive until the join
    // below. Only this thread touches the encoder while it runs.
    std::thread videoThread([&] {
        std::vector<uint8_t> y(352 * 288), u(176 * 144, 128), w(176 * 144, 128);
        for (int f = 0; f < frames; ++f) {
            for (int r = 0; r < 288; ++r)
                for (int c = 0; c < 352; ++c) y[size_t(r) * 352 + c] = uint8_t(16 + ((c + 4 * f) + r / 4) % 200);
            const uint8_t* planes[3] = {y.data(), u.data(), w.data()};
            const int pitches[3] = {352, 176, 176};
            // A refused picture ends the loop but not the thread's duties: the run is still closed
            // and the end of the input still announced. The frame counts checked later would then
            // come up short.
            if (videoIntraPutFrame(enc, planes, pitches) != 0) break;
        }
        videoIntraRunEnd(enc);
        // Tells the multiplexer that this input has ended. It must follow videoIntraRunEnd, which
        // may still write to the same stream.
        vs->writer.notice(&vs->writer, 0, 0xF0080, nullptr, 0);
    });

    // Audio on this thread, in blocks, meanwhile.
    const int rate = 48000;
    // Two seconds of interleaved stereo: 48000 * 2 * 2 = 192000 samples.
    std::vector<int16_t> pcm(size_t(rate) * 2 * 2);
    // The integer division i / 2 gives both samples of a stereo pair the same time, so left and
    // right carry the same 440 Hz tone.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(6000 * std::sin(2 * M_PI * 440.0 * double(i / 2) / rate));
    // A block is 9600 samples, or 4800 stereo pairs, a tenth of a second. The 192000 samples make
    // 20 blocks of 19200 bytes each; the std::min would shorten a last block that was not full.
    const size_t block = 4800 * 2;
    if (!feed.pcm) {
        mpeg_a_settings aset;
        mpegOutAudioDefaults(&aset, 2);
        aset.audio_layer = 2;
        aset.audio_bitrate = 11;
        audenc_object* ae = mpegOutAudioNew(nullptr, &aset, 0, 0, rate);
        ASSERT_NE(ae, nullptr);
        ASSERT_EQ(mpegOutAudioInit(ae, &as->writer), 0);
        // The byte count is samples times two, while the pointer moves in samples.
        for (size_t i = 0; i < pcm.size(); i += block)
            mpegOutAudioPutBytes(ae, pcm.data() + i, uint32_t(std::min(block, pcm.size() - i) * 2));
        mpegOutAudioDone(ae, 0);
        mpegOutAudioFree(ae);
    } else {
        pcm_a_settings pset;
        pcmOutAudioDefaults(&pset);
        pset.channels = 1;
        pcm_writer* pw = pcmOutAudioNew(nullptr, &pset, 0, 0, rate);
        ASSERT_NE(pw, nullptr);
        ASSERT_EQ(pcmOutAudioInit(pw, &as->writer), 0);
        for (size_t i = 0; i < pcm.size(); i += block)
            pcmOutAudioPutBytes(pw, pcm.data() + i, uint32_t(std::min(block, pcm.size() - i) * 2));
        pcmOutAudioDone(pw, 0);
        pcmOutAudioFree(pw);
    }
    // The end of the audio input, sent only after the writer has been finished and freed, so
    // nothing can follow it into the stream.
    as->writer.notice(&as->writer, 0, 0xF0080, nullptr, 0);
    // The join comes before the byte count is read and before mpegOutMuxDone, so no encoder notice
    // can reach the multiplexer while it is being finished.
    videoThread.join();
    // Most of the multiplex was written while the encoders ran, not at Done.
    uint64_t written = 0;
    // This notice makes the file writer store its byte count in the variable passed; the last
    // argument is that variable's size, 8 here and 4 in FirstUnitSizesTheBuffer. With a sector
    // size of 2048 the next line asks for more than 204800 bytes.
    file->notice(file, 0, 0xF0010, &written, 8);
    EXPECT_GT(written, uint64_t(set.sector_size) * 100);
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    videoEncoderFree(enc);
    // The output has to be closed before the checkers read it back from disk, or data still in the
    // writer's buffer would be missing.
    mux_close_bufstream(&file, 0);
    mux_free_memory_bufstream(vs);
    mux_free_memory_bufstream(as);
    EXPECT_EQ(joined(), "");

    // Format 8 is the transport stream. It goes to tscheck, the others to pscheck, and all of them
    // are then decoded with ffmpeg.
    const bool transport = feed.format == 8;
    if (transport) {
        tscheck::Report t = tscheck::check(vmtest::readFile(out));
        EXPECT_TRUE(t.errors.empty()) << t.summary();
        ASSERT_EQ(t.streams.size(), 2u) << t.summary();
        EXPECT_EQ(t.streams.at(0x810).pesStarts, frames + 1); // and the sequence end packet
    }
    pscheck::Options opt;
    opt.sectorSize = set.sector_size;
    opt.expectMpeg1 = mpeg1;
    opt.systemHeaderPacks = feed.format == 1 ? 2 : 1;
    opt.zeroTrail = feed.format == 1 ? 20 : 0;
    if (!transport) {
        pscheck::Report r = pscheck::check(vmtest::readFile(out), opt);
        EXPECT_TRUE(r.errors.empty()) << r.summary();
        ASSERT_EQ(r.streams.size(), 2u) << r.summary();
        // One access unit per encoded frame: a lost or split picture would change the count.
        EXPECT_EQ(r.streams.at(0xE0).units.size(), size_t(frames));
    }

    vmtest::Probe p = vmtest::probe(out, true);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.streams.size(), transport ? 3u : 2u); // ffmpeg lists a DVB stream's EIT PID as a data stream
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    // Every stream ffmpeg lists falls into one branch: video by its decoded frame count, a data
    // stream only in the transport case, and audio by codec and id. The PCM case must show up as
    // 0xa0, while layer 2 audio in a program stream has 0x1c0.
    for (const vmtest::ProbeStream& s : p.streams)
        if (s.codecType() == "video") {
            EXPECT_EQ(s.getInt("nb_read_frames"), frames);
        } else if (s.codecType() == "data") {
            EXPECT_TRUE(transport);
        } else if (transport) {
            EXPECT_EQ(s.codecName(), "mp2");
            EXPECT_EQ(s.get("id"), "0x814");
        } else {
            EXPECT_EQ(s.codecName(), feed.pcm ? "pcm_dvd" : "mp2");
            EXPECT_EQ(s.get("id"), feed.pcm ? "0xa0" : "0x1c0");
        }
}

// googletest needs a distinct name for each parameter, hence the suffix that separates format2
// from format2_pcm.
INSTANTIATE_TEST_SUITE_P(Formats, EncoderFed,
                         ::testing::Values(Feed{0, false}, Feed{2, false}, Feed{2, true}, Feed{3, false},
                                           Feed{8, false}),
                         [](const auto& info) {
                             return "format" + std::to_string(info.param.format) + (info.param.pcm ? "_pcm" : "");
                         });

// Walks one multiplexer object through wrong and right calls in turn. A refused call answers 16
// and leaves the object usable, which the test relies on, since it goes on with the same object
// after each refusal.
TEST(MuxInterface, CallingRules)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_NE(m, nullptr);
    clearLog();
    EXPECT_EQ(mpegOutMux(m), 16); // no Init form
    EXPECT_EQ(joined(), "M003:No input filenames were specified\n");
    clearLog();
    EXPECT_EQ(mpegOutMuxInit(m, nullptr, nullptr, nullptr), 16);
    bufstream* sink = mux_open_null_bufstream(4096, nullptr);
    EXPECT_EQ(mpegOutMuxInit(m, sink, nullptr, nullptr), 16);
    EXPECT_EQ(joined(), "M015:An output stream must be specified\nM016:At least one input stream must be specified\n");
    clearLog();
    EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, ""), 16);
    EXPECT_EQ(mpegOutMuxInitFile(m, nullptr, "/nonexistent/dir/out.mpg"), 16);
    EXPECT_EQ(joined(), "M004:An output filename must be specified\nM014:Unable to open program file\n");
    EXPECT_EQ(mpegOutMux(nullptr), 16);
    EXPECT_EQ(mpegOutMuxDone(nullptr, 0), 16);
    EXPECT_EQ(mpegOutMuxInitStream(nullptr, nullptr, sink), 16);

    // Tables hold 8 video inputs; flag 0x2 needs 0x1.
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    std::vector<muxMemStream*> queues;
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    for (int i = 0; i < 8; ++i) {
        queues.push_back(mux_open_memory_bufstream(65536, 4097));
        // The first input asks for 0xE0, the second passes 0 and so leaves the choice to the
        // multiplexer, and the others ask for 0xE2 to 0xE7. No id is asked for twice.
        v.stream_id = i == 1 ? 0 : uint8_t(0xE0 + (i == 0 ? 0 : i));
        EXPECT_EQ(mpegOutMuxAddStream(m, &v, &queues.back()->reader), 0) << i;
    }
    queues.push_back(mux_open_memory_bufstream(65536, 4097));
    // The ninth video input is refused, even though it has a queue of its own.
    EXPECT_EQ(mpegOutMuxAddStream(m, &v, &queues.back()->reader), 16);
    EXPECT_EQ(m->poolVideo[0], 0); // 0xE0 was taken by the first input
    clearLog();
    EXPECT_EQ(mpegOutMuxAddStream(m, nullptr, &queues.back()->reader), 16);
    EXPECT_EQ(mpegOutMuxAddStream(m, &v, nullptr), 16);
    EXPECT_EQ(joined(), "Invalid stream_settings parameter\nInvalid input stream parameter\n");
    // Ends this setup so that the same object can be initialised again below; each
    // mpegOutMuxInitStream in this test is paired with a Done.
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    stream_settings bad{};
    bad.flags = MUX_KIND_VIDEO | MUX_INPUT_FLAG2;
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    EXPECT_EQ(mpegOutMuxAddStream(m, &bad, &queues[0]->reader), 16);
    // The same queue is offered again with the missing flag added, so the earlier refusal can't
    // have left it registered.
    bad.flags |= MUX_INPUT_OWN_TIMES;
    EXPECT_EQ(mpegOutMuxAddStream(m, &bad, &queues[0]->reader), 0);
    // An audio queue hint of 64 gives a queue smaller than its wrap margin.
    stream_settings tiny{};
    tiny.flags = MUX_KIND_AUDIO;
    tiny.queue_hint = 64;
    EXPECT_EQ(mpegOutMuxAddStream(m, &tiny, &queues[1]->reader), 16);
    // A refused audio input must not stay counted, or the next one would land in the wrong slot.
    EXPECT_EQ(m->audioCount, 0);
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    // Init with an audio encoder's stream only: one audio input; no options kept.
    ASSERT_EQ(mpegOutMuxInit(m, sink, &queues[2]->reader, nullptr), 0);
    EXPECT_EQ(m->audioCount, 1);
    EXPECT_EQ(m->videoCount, 0);
    // The input was added by Init without a stream_settings from the caller, so its delay has to
    // come from the general settings.
    EXPECT_EQ(int(m->audio[0]->ss.delay), int(set.audio1_delay));
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    // Options belong to one initialisation only: the flag set here must be gone after the next
    // InitStream with null options.
    mux_init_options opt{};
    opt.flags = MUX_OPT_INDEX_DATA;
    ASSERT_EQ(mpegOutMuxInitStream(m, &opt, sink), 0);
    EXPECT_EQ(m->opt.flags, uint32_t(MUX_OPT_INDEX_DATA));
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    EXPECT_EQ(m->opt.flags, 0u);
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    for (muxMemStream* q : queues) mux_free_memory_bufstream(q);
    mux_close_bufstream(&sink, 0);
    mpegOutMuxFree(m);
}

// Runs the same multiplexer twice from named files and then a third time with a yield that
// refuses, so state left over from one run would show in the next.
TEST(MuxInterface, FileFedProgressYieldAndSecondRun)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::string video = muxtest::elementary("m2v_d1");
    const std::string audio = muxtest::elementary("mp2_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_NE(m, nullptr);
    // The log, the yield count and the answer are reset on each pass, and the output name carries
    // the run number, so each run is judged alone.
    for (int run = 0; run < 2; ++run) {
        clearLog();
        g_yields = 0;
        g_yieldAnswer = 0;
        const std::string out = vmtest::tempPath("names" + std::to_string(run) + ".mpg");
        ASSERT_EQ(mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0), 0);
        EXPECT_EQ(mpegOutMux(m), 0);
        EXPECT_GT(g_yields.load(), 0) << "run " << run;
        EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
        EXPECT_EQ(joined(), "");
        ASSERT_GE(g_info.size(), 4u);
        EXPECT_EQ(g_info[0], "Multiplexing information");
        // rfind with position 0 can only match at the start, so this tests the prefix and leaves
        // the data rate itself open.
        EXPECT_EQ(g_info[1].rfind(" Video stream 0 data rate : ", 0), 0u);
        EXPECT_EQ(muxtest::decodeErrors(out), "");
    }
    // A yield that answers non-zero stops the run with 16; Done still closes everything.
    g_yieldAnswer = 1;
    g_yields = 0;
    const std::string out = vmtest::tempPath("stopped.mpg");
    ASSERT_EQ(mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0), 0);
    EXPECT_EQ(mpegOutMux(m), 16);
    // Exactly one call: the run stops at the first refusal and doesn't ask again.
    EXPECT_EQ(g_yields.load(), 1);
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    // Done has to drop the inputs of a stopped run too; the object is initialised again right
    // after.
    EXPECT_EQ(m->videoCount + m->audioCount, 0);
    clearLog();
    // An empty audio name counts as no name, just like null, so this call has no input at all.
    EXPECT_EQ(mpegOutMuxInitNames(m, out.c_str(), "", nullptr, nullptr, 0), 16);
    EXPECT_EQ(joined(), "M003:No input filenames were specified\n");
    mpegOutMuxFree(m);
}

} // namespace

namespace {

// Builds one intra picture with its sequence and GOP headers: 12 + 18 bytes put the picture header
// at 30, and its 17 bytes put the slice at 47. Start codes, headers and filler add up to 211
// bytes. frameRateCode goes into the low four bits of byte 7 and should agree with the frame_rate
// of the input: callers pair 8 with 60 and 3 with 25.
std::vector<uint8_t> svcdUnit(int frameRateCode, int& sliceAt, int& pictureAt)
{
    std::vector<uint8_t> u = {0, 0, 1, 0xB3, 0x1E, 0x02, 0x40, uint8_t(0x30 | frameRateCode), 0x01, 0x86, 0xA3, 0x80};
    const uint8_t ext[] = {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8, 0, 8, 0, 0x40};
    u.insert(u.end(), ext, ext + sizeof ext);
    pictureAt = int(u.size());
    const uint8_t pic[] = {0, 0, 1, 0, 0, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x00, 0x80};
    u.insert(u.end(), pic, pic + sizeof pic);
    sliceAt = int(u.size());
    const uint8_t slice[] = {0, 0, 1, 1};
    u.insert(u.end(), slice, slice + 4);
    // The filler has no zero bytes, so it can't form a start code that would split the unit.
    u.resize(u.size() + 160, 0x55);
    return u;
}

// More I pictures within five seconds than the SVCD scan table holds stop the
// run with a message; the notices after that are refused.
TEST(MuxInterface, SvcdScanTableOverflowStopsTheRun)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 3);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_NE(m, nullptr);
    bufstream* sink = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* q = mux_open_memory_bufstream(8 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    v.frame_periods = 1;
    v.frame_rate = 60;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &q->reader), 0);
    int sliceAt = 0, pictureAt = 0;
    const std::vector<uint8_t> unit = svcdUnit(8, sliceAt, pictureAt);
    clearLog();
    int refused = 0;
    for (int k = 0; k < 400; ++k) {
        q->writer.copy(&q->writer, const_cast<uint8_t*>(unit.data()), uint32_t(unit.size()));
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(unit.size());
        info.pictureCodingType = 1;
        info.headerFlags = 3;
        // The negated slice offset, stored in 16 bits: with the slice at 47 this is 65489. The
        // sign carries the message, so the magnitude must still be the true offset.
        info.headerEnd = uint16_t(-sliceAt); // no scan information: the multiplexer inserts it
        info.pictureStart = uint16_t(pictureAt);
        // The handler's own answer (the memory stream's writer side always answers 0).
        if (q->reader.notice(&q->reader, 0, 0xF0001, &info, 32) == -1) ++refused;
    }
    EXPECT_TRUE(m->failed);
    EXPECT_GT(refused, 0);
    const std::string log = joined();
    EXPECT_NE(log.find("M032:Too many I pictures for the SVCD offsets buffer"), std::string::npos) << log;
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    mpegOutMuxFree(m);
    mux_free_memory_bufstream(q);
    mux_close_bufstream(&sink, 0);
}

// An ADTS frame whose length is shorter than its own header ends the run with 16.
TEST(MuxInterface, ShortAdtsFrameStopsTheRun)
{
    std::vector<uint8_t> es;
    // Appends a 7-byte ADTS header that claims the given length, then body bytes of filler. The
    // 13-bit length is spread over three bytes: 200 gives 0 in the top two bits, 25 in the middle
    // byte and 0 in the low three. Length and body are separate so that the header can lie.
    auto frame = [&](int length, int body) {
        const uint8_t h[7] = {
            0xFF, 0xF1, 0x50, uint8_t(0x80 | (length >> 11)), uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F),
            0xFC};
        es.insert(es.end(), h, h + 7);
        es.resize(es.size() + size_t(body), 0x21);
    };
    // Twenty honest frames, 7 + 193 = 200 bytes each, come before the bad one, whose header claims
    // 3 bytes, less than the 7 it takes itself.
    for (int i = 0; i < 20; ++i) frame(200, 193);
    frame(3, 193);
    const std::string path = vmtest::tempPath("short.aac");
    ASSERT_TRUE(vmtest::writeFile(path, es.data(), es.size()));
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    ASSERT_EQ(mpegOutMuxInitFile(m, nullptr, vmtest::tempPath("short.mpg").c_str()), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, path.c_str(), 0), 16); // AAC needs its bit rate
    clearLog();
    // The same file is accepted once a bit rate is given; the log was cleared first, so the check
    // after the run sees only the run's own message.
    ASSERT_EQ(mpegOutMuxAddFile(m, &a, path.c_str(), 128000), 0);
    EXPECT_EQ(mpegOutMux(m), 16);
    EXPECT_EQ(joined(), "M022:Unable to read from audio units\n");
    EXPECT_EQ(mpegOutMuxDone(m, 1), 0);
    mpegOutMuxFree(m);
}

} // namespace

namespace {

// An encoder replayed from an elementary stream: its picture, GOP and unit
// notices. The index records then come in display order with their anchors.
TEST(MuxIndexNotices, VideoRecordsInDisplayOrder)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const std::vector<uint8_t> es = vmtest::readFile(muxtest::elementary("m2v_d1"));
    ASSERT_FALSE(es.empty());
    // One access unit of the source file: its offset, picture type, temporal reference, and
    // whether a GOP header precedes the picture.
    struct Unit {
        size_t start;
        int type, tr;
        bool gop;
    };
    std::vector<Unit> units;
    // True while the next sequence header, GOP header or picture header opens a new unit. It
    // starts true, so the first header found creates the first unit, and units.back() has
    // something to refer to from then on. Sequence, GOP and picture headers in a row make one unit
    // that starts at the sequence header.
    bool afterPicture = true;
    // The bound leaves six bytes from i on, because a picture header is read up to es[i + 5].
    for (size_t i = 0; i + 6 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        const int c = es[i + 3];
        if ((c == 0xB3 || c == 0xB8 || c == 0) && afterPicture) {
            units.push_back({i, 0, 0, false});
            afterPicture = false;
        }
        if (c == 0xB8) units.back().gop = true;
        if (c == 0) {
            units.back().tr = (es[i + 4] << 2) | (es[i + 5] >> 6);
            units.back().type = (es[i + 5] >> 3) & 7;
            afterPicture = true;
        }
    }
    ASSERT_GT(units.size(), 50u);

    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    bufstream* out = bsMemStreamNew(65536);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, out), 0);
    muxMemStream* q = mux_open_memory_bufstream(64 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &q->reader), 0);
    // One picture period in the units of dts and pts.
    const int64_t P = 1080000;
    int gop = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        // A unit runs to the start of the next one, and the last to the end of the file, so every
        // byte from the first unit on is fed.
        const size_t end = k + 1 < units.size() ? units[k + 1].start : es.size();
        // The bytes go in before the notices that describe them, as the unit notice announces data
        // that must already be in the queue.
        q->writer.copy(&q->writer, const_cast<uint8_t*>(es.data() + units[k].start), uint32_t(end - units[k].start));
        if (units[k].gop) {
            q->writer.notice(&q->writer, 0, 0x1B8, nullptr, 0);
            gop = 0;
        }
        int32_t pic[4] = {units[k].type, units[k].tr, 0, 0xFFFF};
        q->writer.notice(&q->writer, 0, 0x100, pic, 16);
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(end - units[k].start);
        info.pictureCodingType = uint16_t(units[k].type);
        info.dts = uint64_t(int64_t(k) * P);
        info.pts = uint64_t((int64_t(units[k].tr - gop) + int64_t(k) + 1) * P);
        q->writer.notice(&q->writer, 0, 0xF0001, &info, 32);
        ++gop;
    }
    q->writer.notice(&q->writer, 0, 0xF0080, nullptr, 0);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);

    int headers = 0, expected = 0;
    std::vector<int> lastAnchors;
    std::map<int, int> typeOfDisplay;
    // The memory stream has recorded the notices sent to it, so they can be checked after the
    // multiplexer is gone. Two codes matter here: the single header and the record of each
    // picture.
    for (size_t i = 0; i < bsMemStreamNoticeCount(out); ++i) {
        uint32_t code = 0, size = 0;
        uint64_t pos = 0;
        uint8_t b[256];
        bsMemStreamNoticeAt(out, i, &code, &pos, &size, b, sizeof b);
        if (code == 0xF0100) {
            ++headers;
            EXPECT_EQ(std::memcmp(b, "VINF", 4), 0);
            EXPECT_EQ(b[12], 0xE0);
            EXPECT_EQ(b[104 + 3], 0xB3); // the stored sequence header
        }
        if (code != 0xF0200) continue;
        int32_t anchor, coding, display;
        // The fields are copied out with memcpy, since the record is a plain byte buffer with no
        // alignment to rely on.
        std::memcpy(&anchor, b + 12, 4);
        std::memcpy(&coding, b + 16, 4);
        std::memcpy(&display, b + 20, 4);
        EXPECT_EQ(display, expected) << "record " << expected;
        const int type = b[9];
        typeOfDisplay[display] = type;
        if (type == 1) {
            EXPECT_EQ(anchor, -1);
        } else if (anchor >= 0) {
            // An anchor whose own record hasn't come yet is taken as type 1 and passes; one
            // already seen must not be a B picture, type 3.
            EXPECT_NE(typeOfDisplay.count(anchor) ? typeOfDisplay[anchor] : 1, 3) << "anchors are I or P";
        }
        ++expected;
    }
    EXPECT_EQ(headers, 1);
    EXPECT_EQ(expected, int(units.size()));
    out->release(out);
    mux_free_memory_bufstream(q);
}

} // namespace

namespace {

// The end-request notice waits for a running step, then packs the rest of its input.
TEST(MuxInterface, EndRequestPacksTheRest)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    bufstream* sink = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* q = mux_open_memory_bufstream(8 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    v.frame_periods = 1;
    v.frame_rate = 25;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &q->reader), 0);
    int sliceAt = 0, pictureAt = 0;
    const std::vector<uint8_t> unit = svcdUnit(3, sliceAt, pictureAt);
    clearLog();
    for (int k = 0; k < 40; ++k) {
        q->writer.copy(&q->writer, const_cast<uint8_t*>(unit.data()), uint32_t(unit.size()));
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(unit.size());
        info.pictureCodingType = 1;
        info.headerFlags = 3;
        ASSERT_EQ(q->reader.notice(&q->reader, 0, 0xF0001, &info, 32), 0);
    }
    // The output's byte count is taken on both sides of the request, so the growth can only come
    // from the request and not from Done.
    uint64_t before = 0, after = 0;
    sink->notice(sink, 0, 0xF0010, &before, 8);
    EXPECT_EQ(q->reader.notice(&q->reader, 0, 0xE0004, nullptr, 0), 0);
    sink->notice(sink, 0, 0xF0010, &after, 8);
    EXPECT_GT(after, before);
    // No unit is left waiting on the input, although its end was never announced with 0xF0080.
    EXPECT_FALSE(m->video[0]->hasUnit);
    EXPECT_EQ(joined(), "");
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    mux_free_memory_bufstream(q);
    mux_close_bufstream(&sink, 0);
}

// Pictures coded one by one (input flags 0x1 and 0x2): the first picture sizes
// the decoder buffer, and the first sequence header is rewritten to say so.
TEST(MuxInterface, FirstUnitSizesTheBuffer)
{
    // Both widths get the same picture size, so only the width can explain the different decoder
    // buffers expected at the end.
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "704 wide" : "480 wide");
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, 2);
        set.user_mux_rate = 20000; // a buffer of one picture must be filled within a frame
        mpegMuxer* m = mpegOutMuxNew(rc, &set);
        std::vector<uint8_t> dest(4 << 20);
        bufstream* sink = mux_open_memory_writer(dest.data(), uint32_t(dest.size()), nullptr);
        ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
        muxMemStream* q = mux_open_memory_bufstream(8 << 20, 4097);
        stream_settings v{};
        v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES | MUX_INPUT_FLAG2;
        v.frame_periods = 1;
        v.frame_rate = 25;
        ASSERT_EQ(mpegOutMuxAddStream(m, &v, &q->reader), 0);
        int sliceAt = 0, pictureAt = 0;
        std::vector<uint8_t> unit = svcdUnit(3, sliceAt, pictureAt);
        if (wide) {
            unit[4] = 0x2C; // 704 x 576
            unit[5] = 0x02;
        }
        // 3000 bytes round up to two units of 2048 and to three of 1024; these are the figures the
        // checks below expect.
        unit.resize(3000, 0x55); // two VBV units, three KB
        clearLog();
        for (int k = 0; k < 30; ++k) {
            q->writer.copy(&q->writer, unit.data(), uint32_t(unit.size()));
            mpegAccessUnitInfo info{};
            info.bytes = uint32_t(unit.size());
            info.pictureCodingType = 1;
            info.headerFlags = 3;
            ASSERT_EQ(q->reader.notice(&q->reader, 0, 0xF0001, &info, 32), 0);
        }
        EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
        mpegOutMuxFree(m);
        uint32_t written = 0;
        // The count has to be read while the writer is still open. It then trims dest, whose
        // unused zero tail would otherwise be checked as part of the multiplex.
        sink->notice(sink, 0, 0xF0010, &written, 4);
        mux_close_bufstream(&sink, 0);
        mux_free_memory_bufstream(q);
        dest.resize(written);
        std::vector<int> vbv;
        // Searches the raw multiplex for sequence headers and reads the 10-bit buffer size from
        // bytes 10 and 11. An untouched header has A3 80 there: (3 << 5) | 16 = 112. All 30
        // headers have to be found, so none may be broken up by a pack boundary.
        for (size_t i = 0; i + 12 <= dest.size(); ++i)
            if (dest[i] == 0 && dest[i + 1] == 0 && dest[i + 2] == 1 && dest[i + 3] == 0xB3)
                vbv.push_back(((dest[i + 10] & 0x1F) << 5) | (dest[i + 11] >> 3));
        ASSERT_EQ(vbv.size(), 30u);
        EXPECT_EQ(vbv[0], 2);   // the first picture's size
        EXPECT_EQ(vbv[1], 112); // later headers are left as they are
        pscheck::Options opt;
        opt.sectorSize = 2048;
        pscheck::Report r = pscheck::check(dest, opt);
        EXPECT_TRUE(r.errors.empty()) << r.summary();
        ASSERT_EQ(r.streams.count(0xE0), 1u);
        // The narrow picture keeps the 112 units of its original header, 112 * 2048 = 224 * 1024
        // bytes; the wide one gets the first picture's three KB.
        EXPECT_EQ(r.streams.at(0xE0).bufferSize, wide ? 3 * 1024 : 224 * 1024);
    }
}

// A decoded copy of one header data notice. It owns its leading bytes, because the tests compare
// them after the multiplexer has been freed.
struct HeaderData {
    uint32_t flags, size, length;
    int64_t position;
    std::vector<uint8_t> lead;
};
std::vector<HeaderData> g_headerData;

// Stands in for the output stream's notice handler. It answers 0 to every code and keeps only
// 64-byte notices with code 0xF0811.
int captureHeaderData(bufstream*, uint32_t, uint32_t code, void* info, uint32_t size)
{
    if (code != 0xF0811 || size != 64) return 0;
    const uint8_t* b = static_cast<const uint8_t*>(info);
    HeaderData d{};
    std::memcpy(&d.position, b, 8);
    std::memcpy(&d.flags, b + 8, 4);
    std::memcpy(&d.size, b + 12, 4);
    // The length at offset 25 and the pointer at 29 are not aligned, so they must be copied out
    // and not read through a cast.
    std::memcpy(&d.length, b + 25, 4);
    const uint8_t* lead = nullptr;
    std::memcpy(&lead, b + 29, sizeof lead);
    d.lead.assign(lead, lead + d.length);
    g_headerData.push_back(d);
    return 0;
}

// Option flag 0x02: every unit of the first video stream is announced with its
// leading bytes, which are the stream's own bytes at that unit.
TEST(MuxIndexNotices, HeaderDataOfEveryUnit)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_d1");
    ASSERT_FALSE(video.empty());
    const std::vector<uint8_t> es = vmtest::readFile(video);
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    bufstream* out = mux_open_null_bufstream(65536, nullptr);
    // Replaced before the stream is handed over, so that no notice is missed.
    out->notice = captureHeaderData;
    mux_init_options opt{};
    opt.flags = MUX_OPT_INDEX_DATA;
    ASSERT_EQ(mpegOutMuxInitStream(m, &opt, out), 0);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddFile(m, &v, video.c_str(), 0), 0);
    g_headerData.clear();
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0); // a stream output: the drain multiplexes the file

    mpegOutMuxFree(m);
    mux_close_bufstream(&out, 0);
    ASSERT_EQ((long long)g_headerData.size(), muxtest::frameCount(video, "video"));
    size_t offset = 0;
    int64_t lastHeaderPosition = -1;
    for (size_t k = 0; k < g_headerData.size(); ++k) {
        const HeaderData& d = g_headerData[k];
        // The leading bytes are capped at 512; a smaller unit is given whole.
        ASSERT_EQ(d.length, std::min<uint32_t>(512, d.size)) << k;
        ASSERT_LE(offset + d.length, es.size());
        // offset is the sum of the sizes so far, so each unit must start exactly where the one
        // before it ended. The final comparison with the file size shows that the units cover the
        // whole stream.
        EXPECT_TRUE(std::equal(d.lead.begin(), d.lead.end(), es.begin() + int64_t(offset))) << "unit " << k;
        // Only units with one of the two low flags set start with a sequence header. Their
        // positions must rise strictly; starting from -1 lets the first one be at 0.
        if (d.flags & 3) {
            EXPECT_EQ(d.lead[3], 0xB3) << k; // a sequence header first
            EXPECT_GT(d.position, lastHeaderPosition);
            lastHeaderPosition = d.position;
        }
        offset += d.size;
    }
    EXPECT_EQ(offset, es.size());
}

// Once every input has ended and its units are packed, a further call returns
// (it used to step an empty multiplex for ever).
TEST(MuxInterface, CallAfterEveryInputEndedReturns)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    mpegMuxer* m = mpegOutMuxNew(rc, &set);
    bufstream* sink = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* q = mux_open_memory_bufstream(8 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    v.frame_periods = 1;
    v.frame_rate = 25;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &q->reader), 0);
    int sliceAt = 0, pictureAt = 0;
    const std::vector<uint8_t> unit = svcdUnit(3, sliceAt, pictureAt);
    for (int k = 0; k < 40; ++k) {
        q->writer.copy(&q->writer, const_cast<uint8_t*>(unit.data()), uint32_t(unit.size()));
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(unit.size());
        info.pictureCodingType = 1;
        info.headerFlags = 3;
        ASSERT_EQ(q->reader.notice(&q->reader, 0, 0xF0001, &info, 32), 0);
    }
    // Announces the end through the reader side, so that the multiplexer's own answer is checked.
    // Without it the input would still count as open, which isn't the case under test.
    ASSERT_EQ(q->reader.notice(&q->reader, 0, 0xF0080, nullptr, 0), 0);
    EXPECT_EQ(mpegOutMux(m), 0);
    EXPECT_FALSE(m->video[0]->hasUnit);
    // Nothing is left to pack, and the call must still come back with 0.
    EXPECT_EQ(mpegOutMux(m), 0);
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    mux_free_memory_bufstream(q);
    mux_close_bufstream(&sink, 0);
}

} // namespace
