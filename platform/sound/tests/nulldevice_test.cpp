// The null sound device on a test clock: its pace, its OSS answers and the WAV file it keeps
// (judged by ffprobe and ffmpeg's decode).
#include <gtest/gtest.h>

#include <linux/soundcard.h>

#include <cstdint>
#include <vector>

#include "ffjudge.h"
#include "vmsound.h"

namespace {

struct TestClock {
    int64_t now = 1000000;
    int64_t slept = 0;
    VmSoundClock clock()
    {
        VmSoundClock c;
        c.nowUs = [this] { return now; };
        c.sleepUs = [this](int64_t us) {
            now += us;
            slept += us;
        };
        return c;
    }
};

// 48 kHz stereo 16-bit: 192000 bytes a second.
std::unique_ptr<VmSoundDevice> stereo48(TestClock& t, const std::string& wav = {})
{
    VmNullDeviceSetup s;
    s.clock = t.clock();
    s.wavPath = wav;
    auto d = VmNullSoundDevice(s);
    int v = AFMT_S16_LE;
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_SETFMT, &v), 0);
    v = 2;
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_CHANNELS, &v), 0);
    v = 48000;
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_SPEED, &v), 0);
    EXPECT_EQ(v, 48000);
    return d;
}

TEST(NullDevice, AnswersTheQueriesOfAnOssDevice)
{
    TestClock t;
    auto d = stereo48(t);
    EXPECT_TRUE(d->isNull());
    int size = 0;
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_GETBLKSIZE, &size), 0);
    EXPECT_EQ(size, 4096);
    audio_buf_info space{};
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_GETOSPACE, &space), 0);
    EXPECT_EQ(space.fragstotal, 16);
    EXPECT_EQ(space.fragsize, 4096);
    EXPECT_EQ(space.bytes, 65536);
    int vol = 0x6464;
    EXPECT_EQ(d->ioctl(SOUND_MIXER_WRITE_VOLUME, &vol), 0);
    int bad = 0;
    EXPECT_LT(d->ioctl(SNDCTL_DSP_GETCAPS, &bad), 0);
    EXPECT_EQ(d->close(), 0);
    EXPECT_LT(d->write("x", 1), 0);
}

TEST(NullDevice, DrainsAtTheSampleRate)
{
    TestClock t;
    auto d = stereo48(t);
    std::vector<uint8_t> block(65536);
    EXPECT_EQ(d->write(block.data(), block.size()), 65536);
    EXPECT_EQ(t.slept, 0); // the fragments hold it all
    // 10 ms later 1920 bytes have played: nothing finished a fragment yet.
    t.now += 10000;
    count_info c{};
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_GETOPTR, &c), 0);
    EXPECT_EQ(c.blocks, 0);
    EXPECT_EQ(c.bytes, 1920);
    // 100 ms in all: 19200 bytes, four fragments.
    t.now += 90000;
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_GETOPTR, &c), 0);
    EXPECT_EQ(c.blocks, 4);
    audio_buf_info space{};
    d->ioctl(SNDCTL_DSP_GETOSPACE, &space);
    EXPECT_EQ(space.bytes, 19200);
    // A write of 40000 bytes waits until 20800 more have played: about 108 ms.
    EXPECT_EQ(d->write(block.data(), 40000), 40000);
    EXPECT_GE(t.slept, 108000);
    EXPECT_LE(t.slept, 108000 + 21334); // at most one fragment's time more
    // Reset drops what is still queued; an idle device starts again at the next write.
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_RESET, nullptr), 0);
    d->ioctl(SNDCTL_DSP_GETOSPACE, &space);
    EXPECT_EQ(space.bytes, 65536);
    t.now += 5000000;
    d->ioctl(SNDCTL_DSP_GETOSPACE, &space);
    EXPECT_EQ(space.bytes, 65536);
    const int64_t before = t.slept;
    EXPECT_EQ(d->write(block.data(), 65536), 65536);
    EXPECT_EQ(t.slept, before);
    // Sync waits until all has played (65536 bytes: about 341 ms).
    EXPECT_EQ(d->ioctl(SNDCTL_DSP_SYNC, nullptr), 0);
    EXPECT_GE(t.slept - before, 341000);
}

TEST(NullDevice, KeepsWhatItPlaysInAWavFile)
{
    VM_REQUIRE_FFMPEG();
    TestClock t;
    const std::string path = vmtest::tempPath("null.wav");
    auto d = stereo48(t, path);
    std::vector<int16_t> samples(2 * 4800); // 0.1 s of a ramp, left and right apart
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        samples[2 * i] = int16_t(i * 5 - 12000);
        samples[2 * i + 1] = int16_t(-int(i) * 3);
    }
    EXPECT_EQ(d->write(samples.data(), 6000), 6000);
    EXPECT_EQ(d->write(reinterpret_cast<uint8_t*>(samples.data()) + 6000, samples.size() * 2 - 6000),
              long(samples.size() * 2 - 6000));
    EXPECT_EQ(d->close(), 0);
    const vmtest::Probe p = vmtest::probe(path);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.streams.size(), 1u);
    EXPECT_EQ(p.streams[0].codecName(), "pcm_s16le");
    EXPECT_EQ(p.streams[0].getInt("sample_rate"), 48000);
    EXPECT_EQ(p.streams[0].getInt("channels"), 2);
    const auto decoded = vmtest::decodeAudio(path);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, samples);
}

} // namespace
