// AV-packet streams: an ffmpeg-made MPEG-2 video and Layer II audio carried in AV
// packets (video as its elementary stream, audio as PES packets) are found, counted
// and decoded like ffmpeg decodes the elementary video.
#include "mpegdec.h"

#include "ffjudge.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The output path has to come last, after the options that apply to it. ffmpeg is given 60
// seconds, and a non-zero exit status, a timeout included, comes back as false.
bool make(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> cmd = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    cmd.push_back(path);
    return vmtest::run(cmd, true).status == 0;
}

// Each channel counts its own packets from 1 to 255 and then from 1 again: 254 gives 255, and 255
// % 255 + 1 gives 1, so 0 is not used. A repeat leaves the counter alone and so carries the number
// of the packet before it. The length field has 16 bits, so n must stay below 65536.
struct AvWriter {
    std::vector<uint8_t> out;
    int sequence[3] = {0, 0, 0};
    void packet(int channel, int flags, const uint8_t* data, size_t n, bool repeat = false)
    {
        if (!repeat) sequence[channel] = sequence[channel] % 255 + 1;
        const uint8_t head[8] = {'A',
                                 'V',
                                 static_cast<uint8_t>(channel),
                                 static_cast<uint8_t>(sequence[channel]),
                                 0,
                                 static_cast<uint8_t>(flags),
                                 static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(n)};
        out.insert(out.end(), head, head + 8);
        out.insert(out.end(), data, data + n);
    }
};

// A PES packet of MPEG audio stream 0 with a timestamp.
std::vector<uint8_t> pes(const uint8_t* data, size_t n, uint64_t pts)
{
    // The length field counts what follows it: three header bytes, five timestamp bytes and the n
    // data bytes.
    const size_t length = n + 8;
    // The 33-bit timestamp is split into 3, 15 and 15 bits, each group closed by a marker bit of
    // 1. For pts 90000 the five bytes are 21 00 05 BF 21 in hex.
    std::vector<uint8_t> p = {0,
                              0,
                              1,
                              0xC0,
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length),
                              0x80,
                              0x80,
                              5,
                              static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                              static_cast<uint8_t>(pts >> 22),
                              static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
                              static_cast<uint8_t>(pts >> 7),
                              static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
    p.insert(p.end(), data, data + n);
    return p;
}

TEST(MpegDecAvPackets, FoundCountedAndDecoded)
{
    VM_REQUIRE_FFMPEG();
    const std::string m2v = vmtest::tempPath("av.m2v"), mp2 = vmtest::tempPath("av.mp2");
    ASSERT_TRUE(make(m2v, {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=1", "-c:v", "mpeg2video", "-g",
                           "12", "-bf", "2", "-b:v", "600k", "-f", "mpeg2video"}));
    ASSERT_TRUE(make(
        mp2, {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1", "-c:a", "mp2", "-b:a", "128k", "-f", "mp2"}));
    const std::vector<uint8_t> video = vmtest::readFile(m2v), audio = vmtest::readFile(mp2);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    AvWriter w;
    size_t v = 0, a = 0;
    uint64_t pts = 90000;
    int n = 0;
    // Video and audio packets take turns until both run out; the longer stream goes on alone at
    // the end.
    while (v < video.size() || a < audio.size()) {
        if (v < video.size()) {
            const size_t k = std::min<size_t>(700, video.size() - v);
            w.packet(1, 0, video.data() + v, k);
            // One packet sent twice: the copy is passed over.
            if (++n == 5) w.packet(1, 0, video.data() + v, k, true);
            // v moves on once even when the packet was written twice. Were the copy decoded too,
            // its 700 bytes would stand twice in the elementary stream and the pictures would no
            // longer match.
            v += k;
        }
        if (a < audio.size()) {
            const size_t k = std::min<size_t>(1500, audio.size() - a);
            const std::vector<uint8_t> p = pes(audio.data() + a, k, pts);
            pts += 3600;
            // A PES packet is spread over several AV packets, and only the piece holding its
            // header and timestamp gets flag 0x10. With 1500 audio bytes it is 1514 bytes long and
            // goes out as 600, 600 and 314.
            for (size_t i = 0; i < p.size(); i += 600)
                w.packet(2, i == 0 ? 0x10 : 0, p.data() + i, std::min<size_t>(600, p.size() - i));
            a += k;
        }
    }
    const std::string path = vmtest::tempPath("av.avp");
    ASSERT_TRUE(vmtest::writeFile(path, w.out.data(), w.out.size()));

    auto ref = vmtest::decodeVideo(m2v, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.stream_type, 4);
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    EXPECT_EQ(info.mpa_count, 1);
    EXPECT_EQ(info.sample_rate, 48000);
    EXPECT_EQ(info.audio_bit_rate, 128);
    // One 4:2:0 picture: 25344 luma bytes and two chroma planes of 6336, 38016 in all.
    const size_t frame_bytes = 176 * 144 * 3 / 2;
    ASSERT_EQ(static_cast<size_t>(info.frame_count), ref->size() / frame_bytes);
    // The order jumps forwards and backwards, so a decoder that merely ran on would fail. 24 is
    // the last of the 25 pictures.
    for (int f : {7, 0, 24, 13, 12, 1}) {
        ASSERT_EQ(mpegDecSeekFrame(&info, f), 0) << f;
        bool same = true;
        const uint8_t* want = ref->data() + static_cast<size_t>(f) * frame_bytes;
        // The reference rows are packed without padding while the decoder's have their own stride,
        // so the planes are compared row by row.
        for (int y = 0; y < 144; ++y) same &= std::memcmp(info.plane_y + y * info.stride_y, want + y * 176, 176) == 0;
        for (int y = 0; y < 72; ++y)
            same &= std::memcmp(info.plane_u + y * info.stride_uv, want + 176 * 144 + y * 88, 88) == 0;
        EXPECT_TRUE(same) << "frame " << f;
    }
    mpegDecCloseMPEG(&info);
}

} // namespace
