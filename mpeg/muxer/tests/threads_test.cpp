// Encoders feeding the multiplexer from their own threads while the caller's
// thread multiplexes too: unit queues, notice state and the run lock shared.
#include "muxer_internal.h"
#include "ps_checker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// One intra picture: sequence header (720x576, 25 Hz), GOP, picture, a slice.
std::vector<uint8_t> picture(int bytes)
{
    std::vector<uint8_t> u = {0, 0, 1,    0xB3, 0x2D, 0x02, 0x40, 0x33, 0x03, 0xA9, 0x83, 0x80, 0,
                              0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00, 0,    0,    1,    0xB8,
                              0, 8, 0,    0x40, 0,    0,    1,    0,    0,    0x08, 0xFF, 0xF8, 0,
                              0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x00, 0x80, 0,    0,    1,    1};
    // The tables above take 51 bytes, so a smaller count would cut into the headers. The filler
    // has no zero byte and so cannot form a start code.
    u.resize(size_t(bytes), 0x55);
    return u;
}

// Layer II frames, 48 kHz, 192 kbit/s: 576 bytes each.
std::vector<uint8_t> audioFrame()
{
    // A frame is 1152 samples, 24 ms at 48 kHz, and 24000 bytes per second for 24 ms are 576
    // bytes. Only the four header bytes are set; the rest stays zero.
    std::vector<uint8_t> f(576, 0);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = 0xA4;
    f[3] = 0x00;
    return f;
}

// Two producer threads write into memory streams and announce each unit, while this thread keeps
// calling mpegOutMux on the same muxer. The finished program stream is then parsed to see that it
// is valid and that no unit was lost or doubled.
TEST(MuxThreads, EncodersFeedFromTheirThreads)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 2);
    // 30000 units are 1.5 MB per second, well above the 300000 of video and 24000 of audio.
    set.user_mux_rate = 30000;
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    std::vector<uint8_t> dest(16 << 20);
    // The sink writes into the vector's own storage, so dest must not be resized before the sink
    // is closed.
    bufstream* sink = mux_open_memory_writer(dest.data(), uint32_t(dest.size()), nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* vq = mux_open_memory_bufstream(4 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(4 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    v.frame_periods = 1;
    v.frame_rate = 25;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vq->reader), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &a, &aq->reader), 0);

    // 100 pictures at 25 Hz last 4 s, and 166 frames of 24 ms last 3.984 s.
    constexpr int kPictures = 100, kFrames = 166; // 4 s of each
    // Atomic because they are set in one thread and polled in others.
    std::atomic<bool> videoDone{false}, audioDone{false};
    std::thread video([&] {
        const std::vector<uint8_t> u = picture(12000);
        for (int k = 0; k < kPictures; ++k) {
            while (vq->writer.available(&vq->writer) < u.size()) std::this_thread::yield();
            // The wait above makes sure the whole picture fits. Its bytes go in before the notice
            // that announces them, so the record never describes data that has yet to arrive.
            vq->writer.copy(&vq->writer, const_cast<uint8_t*>(u.data()), uint32_t(u.size()));
            mpegAccessUnitInfo info{};
            info.bytes = uint32_t(u.size());
            info.pictureCodingType = 1;
            info.headerFlags = 3;
            vq->writer.notice(&vq->writer, 0, 0xF0001, &info, 32);
        }
        // Once the audio is in, the end request packs the rest at once, beside the caller's steps.
        while (!audioDone) std::this_thread::yield();
        vq->writer.notice(&vq->writer, 0, 0xE0004, nullptr, 0);
        videoDone = true;
    });
    std::thread audio([&] {
        const std::vector<uint8_t> f = audioFrame();
        for (int k = 0; k < kFrames; ++k) {
            while (aq->writer.available(&aq->writer) < f.size()) std::this_thread::yield();
            aq->writer.copy(&aq->writer, const_cast<uint8_t*>(f.data()), uint32_t(f.size()));
            uint8_t info[12];
            const int32_t size = int32_t(f.size());
            // Multiplying before dividing keeps this exact: each frame adds 1152 * 27000000 /
            // 48000 = 648000 ticks.
            const int64_t pts = int64_t(k) * 1152 * 27000000 / 48000;
            // The record is 12 packed bytes, a 4-byte size and then an 8-byte time. A plain struct
            // would usually be padded to 16.
            std::memcpy(info, &size, 4);
            std::memcpy(info + 4, &pts, 8);
            aq->writer.notice(&aq->writer, 0, 0xF0002, info, 12);
        }
        aq->writer.notice(&aq->writer, 0, 0xF0080, nullptr, 0);
        // Set only after the end notice, because the video thread takes this flag to mean that all
        // audio is in. The audio thread waits for no flag, so the two cannot block each other.
        audioDone = true;
    });
    // The caller's thread steps too while the encoders run.
    while (!videoDone || !audioDone) {
        // The result is not looked at here; a failure in any thread is read from m->failed after
        // the joins.
        mpegOutMux(m);
        std::this_thread::yield();
    }
    video.join();
    audio.join();
    EXPECT_FALSE(m->failed);
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    uint32_t written = 0;
    // Asks the sink how many bytes it holds, which has to happen before it is closed but after
    // mpegOutMuxDone has written the rest.
    sink->notice(sink, 0, 0xF0010, &written, 4);
    mux_close_bufstream(&sink, 0);
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
    // Cuts off the unused zero bytes, which the checker would otherwise parse as stream data.
    dest.resize(written);
    pscheck::Options opt;
    opt.sectorSize = 2048;
    pscheck::Report r = pscheck::check(dest, opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    // A fatal check, since at() below throws when the stream is missing.
    ASSERT_EQ(r.streams.count(0xE0), 1u) << r.summary();
    ASSERT_EQ(r.streams.count(0xC0), 1u) << r.summary();
    EXPECT_EQ(r.streams.at(0xE0).units.size(), size_t(kPictures));
    EXPECT_EQ(r.streams.at(0xC0).units.size(), size_t(kFrames));
}

// HDV HD2: the video thread's hold step fills the AUX lists while the caller's
// thread steps and writes the auxiliary packets from them.
TEST(MuxThreads, Hd2AuxiliaryListsFilledFromTheEncoderThread)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 19);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    std::vector<uint8_t> dest(16 << 20);
    bufstream* sink = mux_open_memory_writer(dest.data(), uint32_t(dest.size()), nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, sink), 0);
    muxMemStream* vq = mux_open_memory_bufstream(4 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(4 << 20, 4097);
    stream_settings v{};
    v.flags = MUX_KIND_VIDEO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &v, &vq->reader), 0);
    stream_settings a{};
    a.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &a, &aq->reader), 0);

    // Coded order I B B P B B ... in groups of 12 pictures.
    constexpr int kPictures = 96, kFrames = 160;
    // One picture at 25 Hz in 27 MHz ticks. This shadows nothing and serves both time stamps
    // below.
    constexpr int64_t P = 1080000;
    int anchors = 0;
    // Every third picture is an anchor, so 96 pictures have 32.
    for (int k = 0; k < kPictures; ++k) anchors += k % 3 == 0 ? 1 : 0;
    std::atomic<bool> videoDone{false}, audioDone{false};
    std::thread video([&] {
        const std::vector<uint8_t> u = picture(12000);
        for (int k = 0; k < kPictures; ++k) {
            const int j = k % 12;
            const int type = j == 0 ? 1 : j % 3 == 0 ? 2 : 3;
            // An anchor is shown after the two B pictures that follow it in coded order: j = 0, 1,
            // 2 give 2, 0, 1, and j = 3 gives 5.
            const int tr = j % 3 == 0 ? j + 2 : j - 1;
            while (vq->writer.available(&vq->writer) < u.size()) std::this_thread::yield();
            vq->writer.copy(&vq->writer, const_cast<uint8_t*>(u.data()), uint32_t(u.size()));
            // Announced once per 12 pictures, ahead of the notice for the group's first picture.
            if (j == 0) vq->writer.notice(&vq->writer, 0, 0x1B8, nullptr, 0);
            int32_t pic[4] = {type, tr, 0, 9000};
            vq->writer.notice(&vq->writer, 0, 0x100, pic, 16);
            mpegAccessUnitInfo info{};
            info.bytes = uint32_t(u.size());
            info.pictureCodingType = uint16_t(type);
            info.dts = uint64_t(int64_t(k) * P);
            // B pictures are shown when decoded and anchors three periods later: k = 0 gives 3P
            // against a decoding time of 0, k = 1 gives P for both. No picture is shown before it
            // is decoded.
            info.pts = uint64_t((int64_t(tr - j) + k + 1) * P);
            vq->writer.notice(&vq->writer, 0, 0xF0001, &info, 32);
        }
        vq->writer.notice(&vq->writer, 0, 0xF0080, nullptr, 0);
        videoDone = true;
    });
    std::thread audio([&] {
        const std::vector<uint8_t> f = audioFrame();
        for (int k = 0; k < kFrames; ++k) {
            while (aq->writer.available(&aq->writer) < f.size()) std::this_thread::yield();
            aq->writer.copy(&aq->writer, const_cast<uint8_t*>(f.data()), uint32_t(f.size()));
            uint8_t info[12];
            const int32_t size = int32_t(f.size());
            const int64_t pts = int64_t(k) * 1152 * 27000000 / 48000;
            std::memcpy(info, &size, 4);
            std::memcpy(info + 4, &pts, 8);
            aq->writer.notice(&aq->writer, 0, 0xF0002, info, 12);
        }
        aq->writer.notice(&aq->writer, 0, 0xF0080, nullptr, 0);
        audioDone = true;
    });
    while (!videoDone || !audioDone) {
        mpegOutMux(m);
        std::this_thread::yield();
    }
    video.join();
    audio.join();
    EXPECT_FALSE(m->failed);
    EXPECT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    uint32_t written = 0;
    sink->notice(sink, 0, 0xF0010, &written, 4);
    mux_close_bufstream(&sink, 0);
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
    int auxV = 0, auxA = 0, pictures = 0;
    // Walks whole 188-byte transport packets; the bound keeps the header reads within what was
    // written.
    for (size_t i = 0; i + 188 <= written; i += 188) {
        ASSERT_EQ(dest[i], 0x47) << i;
        // The PID has 13 bits, the low five of the second byte and all of the third: 0x08 0x11
        // gives 0x811.
        const int pid = ((dest[i + 1] & 0x1F) << 8) | dest[i + 2];
        auxV += pid == 0x811 ? 1 : 0;
        auxA += pid == 0x815 ? 1 : 0;
        // Bit 0x40 marks a packet in which a new PES packet starts, so a picture spread over many
        // transport packets counts once.
        pictures += pid == 0x810 && (dest[i + 1] & 0x40) ? 1 : 0;
    }
    // Every group but the last (released at the end without a record) has its AUX-V packet.
    EXPECT_EQ(auxV, anchors - 1);
    EXPECT_GT(auxA, 0);
    EXPECT_EQ(pictures, kPictures);
}

} // namespace
