// The sound player on a fake OSS device: the device search, the set-up requests and their
// checks, the budget, the feed in whole samples, queued frames, the clock and the mixer.
#include <gtest/gtest.h>

#include <linux/soundcard.h>

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "natreplay.h"
#include "vmsound.h"

namespace {

// One fake device behind the OSS calls; the test sets its answers.
struct Fake {
    std::vector<std::string> opened;   // every path tried, in order
    std::string accept = "/dev/dsp";   // the path that opens
    std::vector<unsigned long> asked;  // every ioctl request, in order
    std::vector<unsigned long> writes; // every write's size
    int fragments = 8, fragSize = 4096;
    bool spaceFails = false, formatRefused = false;
    int freeBytes = 1 << 20;          // GETOSPACE bytes
    int blocks = 0;                   // GETOPTR blocks
    long writeLimit = -1;             // takes at most this many bytes a write (-1 all)
    int writeErrno = 0;               // a write fails with this errno
    int mixer = -1;
    int closes = 0;
    int fd = 7;                       // the descriptor an open hands out
};
Fake* fake = nullptr;

int fOpen(const char* path, int)
{
    fake->opened.push_back(path);
    if (fake->accept == path) return fake->fd;
    errno = ENOENT;
    return -1;
}

int fIoctl(int, unsigned long req, void* arg)
{
    fake->asked.push_back(req);
    int* v = static_cast<int*>(arg);
    switch (req) {
        case SNDCTL_DSP_SETFMT:
            if (fake->formatRefused) *v = AFMT_MU_LAW;
            return 0;
        case SNDCTL_DSP_GETOSPACE: {
            if (fake->spaceFails) {
                errno = EINVAL;
                return -1;
            }
            auto* s = static_cast<audio_buf_info*>(arg);
            s->fragstotal = fake->fragments;
            s->fragsize = fake->fragSize;
            s->bytes = fake->freeBytes;
            s->fragments = fake->freeBytes / fake->fragSize;
            return 0;
        }
        case SNDCTL_DSP_GETBLKSIZE:
            *v = fake->fragSize;
            return 0;
        case SNDCTL_DSP_GETOPTR:
            static_cast<count_info*>(arg)->blocks = fake->blocks;
            return 0;
        case SOUND_MIXER_WRITE_VOLUME:
            fake->mixer = *v;
            return 0;
        default:
            return 0;
    }
}

long fWrite(int, const void*, unsigned long n)
{
    if (fake->writeErrno) {
        errno = fake->writeErrno;
        return -1;
    }
    const unsigned long took = fake->writeLimit >= 0 ? std::min<unsigned long>(n, fake->writeLimit) : n;
    fake->writes.push_back(took);
    return long(took);
}

int fClose(int)
{
    ++fake->closes;
    return 0;
}

const VmOssCalls kFake = {fOpen, fIoctl, fWrite, fClose};

struct Player : ::testing::Test {
    Fake f;
    void SetUp() override
    {
        unsetenv("VM_SOUND");
        unsetenv("VM_SOUND_WAV");
        fake = &f;
        VmSetOssCalls(&kFake);
    }
    void TearDown() override
    {
        VmSetOssCalls(nullptr);
        fake = nullptr;
    }
    size_t written() const
    {
        size_t n = 0;
        for (unsigned long w : f.writes) n += w;
        return n;
    }
};

// Devices 1, 2 and 3 are the three paths; any other number opens nothing.
TEST_F(Player, OnlyDevicesOneToThreeOpen)
{
    f.accept = "/dev/dsp0";
    const struct {
        int which;
        const char* path; // nullptr: nothing is tried
        int result;
    } rows[] = {{1, "/dev/dsp", -1}, {2, "/dev/dsp0", 7}, {3, "/dev/dsp1", -1},
                {0, nullptr, -1},    {4, nullptr, -1},    {-1, nullptr, -1}};
    for (const auto& r : rows) {
        f.opened.clear();
        errno = 0;
        EXPECT_EQ(openNatAudio(r.which), r.result) << r.which;
        if (r.path) {
            EXPECT_EQ(f.opened, std::vector<std::string>{r.path}) << r.which;
        } else {
            EXPECT_TRUE(f.opened.empty()) << r.which;
            EXPECT_EQ(errno, EINVAL) << r.which;
        }
    }
}

TEST_F(Player, TriesTheThreeDevicesInOrderThenPlaysOnTheNullDevice)
{
    f.accept = "none";
    NatAudioReplay p;
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/dev/dsp", "/dev/dsp0", "/dev/dsp1"}));
    EXPECT_EQ(p.lastError(), 30);
    EXPECT_TRUE(p.isReady());
    EXPECT_TRUE(p.onNullDevice());
    // The sound is taken, so a playback goes on without it.
    std::vector<uint8_t> block(1000);
    EXPECT_TRUE(p.buffer(block.data(), 1000));
    p.deinit();
    EXPECT_FALSE(p.isReady());

    setenv("VM_SOUND", "null", 1);
    f.opened.clear();
    f.accept = "/dev/dsp";
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_TRUE(f.opened.empty());
    EXPECT_TRUE(p.onNullDevice());
}

// Only a negative result is a failed open: descriptor 0 from /dev/dsp0 is the device played on,
// and /dev/dsp1 is not tried.
TEST_F(Player, DescriptorZeroIsAnOpenedDevice)
{
    f.accept = "/dev/dsp0";
    f.fd = 0;
    NatAudioReplay p;
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(f.opened, (std::vector<std::string>{"/dev/dsp", "/dev/dsp0"}));
    EXPECT_TRUE(p.isReady());
    EXPECT_FALSE(p.onNullDevice());
    p.deinit();
}

// A playback without sound says why once a run: no device, or a device that refuses the
// sound; again after a device worked in between; never when silence was asked for.
TEST_F(Player, SaysOnceWhyItPlaysWithoutSound)
{
    std::vector<QString> said;
    NatAudioReplay::setNotice([&](const QString& text) { said.push_back(text); });
    struct Step {
        const char* what;
        const char* accept;
        bool refuse, forcedNull;
        size_t said; // notices so far
    };
    const Step steps[] = {
        {"no device", "none", false, false, 1},
        {"no device again", "none", false, false, 1},
        {"a device that works", "/dev/dsp", false, false, 1},
        {"no device after it", "none", false, false, 2},
        {"silence asked for", "none", false, true, 2},
        {"a device that refuses the format", "/dev/dsp0", true, false, 3},
        {"refused again", "/dev/dsp0", true, false, 3},
    };
    NatAudioReplay p;
    for (const Step& s : steps) {
        f.accept = s.accept;
        f.formatRefused = s.refuse;
        if (s.forcedNull)
            setenv("VM_SOUND", "null", 1);
        else
            unsetenv("VM_SOUND");
        EXPECT_TRUE(p.init(2, 48000, 16)) << s.what;
        EXPECT_EQ(said.size(), s.said) << s.what;
        p.deinit();
    }
    unsetenv("VM_SOUND");
    NatAudioReplay::setNotice(nullptr);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], QStringLiteral("No sound device: /dev/dsp, /dev/dsp0 and /dev/dsp1 cannot be opened. "
                                      "Playing without sound."));
    EXPECT_EQ(said[1], said[0]);
    EXPECT_EQ(said[2], QStringLiteral("The sound device refuses 16-bit sound in 2 channels at 48000 Hz. "
                                      "Playing without sound."));
}

TEST_F(Player, SetsTheDeviceUpAndBudgetsOneFragmentLessThanItHolds)
{
    f.accept = "/dev/dsp1";
    NatAudioReplay p;
    EXPECT_EQ(p.getDmaBufferSize(), 64512);
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_FALSE(p.onNullDevice());
    EXPECT_EQ(f.opened.size(), 3u);
    const std::vector<unsigned long> expected = {
        SNDCTL_DSP_SYNC,       SNDCTL_DSP_RESET,        SNDCTL_DSP_SETFMT, SNDCTL_DSP_CHANNELS, SNDCTL_DSP_SPEED,
        SNDCTL_DSP_GETOSPACE, SNDCTL_DSP_GETBLKSIZE, SNDCTL_DSP_RESET};
    EXPECT_EQ(f.asked, expected);
    EXPECT_EQ(p.getDmaBufferSize(), 7 * 4096);
    EXPECT_TRUE(p.isPaused());
    EXPECT_FALSE(p.feeding());

    // A device that tells no layout still gets a positive budget.
    p.deinit();
    f.spaceFails = true;
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.getDmaBufferSize(), NatAudioReplay::kDefaultBudget);
    p.deinit();
    f.spaceFails = false;
    f.fragments = 1; // (1 - 1) x size
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.getDmaBufferSize(), NatAudioReplay::kDefaultBudget);
    // A layout of up to 16 MiB is taken as it stands; a larger one is not believed.
    p.deinit();
    f.fragments = 4097; // 4096 x 4096
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.getDmaBufferSize(), 1 << 24);
    p.deinit();
    f.fragments = 4098;
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.getDmaBufferSize(), NatAudioReplay::kDefaultBudget);
    p.deinit();
    f.fragments = 8;
}

TEST_F(Player, ARefusedFormatLeavesTheDeviceForTheNullOne)
{
    f.formatRefused = true;
    NatAudioReplay p;
    EXPECT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.lastError(), 31);
    EXPECT_EQ(f.closes, 1);
    EXPECT_TRUE(p.onNullDevice());
}

TEST_F(Player, CountsQueuedFrames)
{
    struct Row {
        unsigned char ch, bits;
        uint64_t frames;
    } rows[] = {{2, 16, 250}, {2, 8, 500}, {1, 16, 500}};
    for (const Row& r : rows) {
        NatAudioReplay p;
        std::vector<uint8_t> block(1000);
        ASSERT_TRUE(p.init(r.ch, 48000, r.bits));
        EXPECT_TRUE(p.buffer(block.data(), 1000));
        EXPECT_EQ(p.framesQueued(), r.frames) << int(r.ch) << "x" << int(r.bits);
        EXPECT_EQ(p.queuedBytes(), 1000u);
        p.deinit();
        EXPECT_EQ(p.framesQueued(), 0u);
        EXPECT_FALSE(p.buffer(block.data(), 1000)); // not ready: refused, still counted
        EXPECT_EQ(p.framesQueued(), r.frames);
    }
}

// The busy flag is a try-lock: the first take succeeds, a second fails without waiting, and a
// block offered while it is held is refused and not counted.
TEST_F(Player, ABusyPlayerRefusesBlocksWithoutCountingThem)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    std::vector<uint8_t> block(1000);
    ASSERT_TRUE(p.buffer(block.data(), 1000)); // buffer frees the flag it took
    ASSERT_EQ(p.framesQueued(), 250u);
    EXPECT_TRUE(p.mutex());
    EXPECT_FALSE(p.mutex());
    EXPECT_FALSE(p.buffer(block.data(), 1000));
    EXPECT_EQ(p.framesQueued(), 250u);
    EXPECT_EQ(p.queuedBytes(), 1000u);
    p.deinit();
}

TEST_F(Player, FeedsWholeSamplesWithinTheBudgetAndWhatTheDeviceTakes)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    const int budget = p.getDmaBufferSize(); // 28672
    std::vector<uint8_t> big(size_t(budget) + 1000 + 2);
    ASSERT_TRUE(p.buffer(big.data(), unsigned(big.size())));
    std::vector<uint8_t> small(3000);
    ASSERT_TRUE(p.buffer(small.data(), 3000));
    p.pause(false); // the first feed step
    EXPECT_TRUE(p.feeding());
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(int(f.writes[0]), budget);
    EXPECT_EQ(p.queuedBytes(), 1002u + 3000u);

    // Two fragments played: 8192 bytes charged already; the device has 3001 bytes free.
    f.writes.clear();
    f.blocks = 2;
    f.freeBytes = 3001;
    p.filldmabuffer();
    // The rest of the big block, then what fits of the next in whole 16-bit stereo frames.
    EXPECT_EQ(f.writes, (std::vector<unsigned long>{1002, 1996}));
    EXPECT_EQ(p.queuedBytes(), 1004u);

    // A count already over the budget writes nothing.
    f.writes.clear();
    f.freeBytes = 1 << 20;
    f.blocks = budget / 4096 + 1;
    p.filldmabuffer();
    EXPECT_TRUE(f.writes.empty());

    // A device that takes part of a write keeps the rest queued.
    f.blocks = 0;
    f.writeLimit = 100;
    const size_t before = p.queuedBytes();
    p.filldmabuffer();
    EXPECT_EQ(written(), 100u);
    EXPECT_EQ(p.queuedBytes(), before - 100);

    // A write error stops the sound and tells it; the player takes no more blocks.
    f.writeLimit = -1;
    f.writeErrno = EIO;
    p.filldmabuffer();
    EXPECT_TRUE(p.failed());
    EXPECT_EQ(p.lastError(), 35);
    EXPECT_FALSE(p.isReady());
    EXPECT_FALSE(p.feeding());
    EXPECT_FALSE(p.buffer(small.data(), 3000));
    p.deinit();
    EXPECT_EQ(f.closes, 1); // the device is not kept
}

// A block that fits the budget exactly goes whole in one write, also when the budget is not a
// multiple of 4; only a block that does not fit is cut to whole 4-byte units.
TEST_F(Player, ABlockOfExactlyTheBudgetGoesWhole)
{
    f.fragments = 2;
    f.fragSize = 1002;
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    ASSERT_EQ(p.getDmaBufferSize(), 1002);
    std::vector<uint8_t> block(1002);
    ASSERT_TRUE(p.buffer(block.data(), 1002));
    p.pause(false);
    EXPECT_EQ(f.writes, std::vector<unsigned long>{1002});
    EXPECT_EQ(p.queuedBytes(), 0u);
    p.pause(true);
    f.writes.clear();
    std::vector<uint8_t> longer(1003);
    ASSERT_TRUE(p.buffer(longer.data(), 1003));
    p.pause(false);
    EXPECT_EQ(f.writes, std::vector<unsigned long>{1000});
    EXPECT_EQ(p.queuedBytes(), 3u);
    p.deinit();
}

TEST_F(Player, PausesOnceAndTheClockNeverRunsAhead)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.getahead(), 0u);
    const size_t asked = f.asked.size();
    p.pause(true); // already paused
    EXPECT_EQ(f.asked.size(), asked);
    std::vector<uint8_t> block(48000 * 4 / 5); // 200 ms
    ASSERT_TRUE(p.buffer(block.data(), unsigned(block.size())));
    p.pause(false);
    QTimer* first = p.findChild<QTimer*>();
    p.pause(false);
    EXPECT_EQ(p.findChildren<QTimer*>().size(), 1);
    EXPECT_EQ(p.findChild<QTimer*>(), first);
    const uint32_t ahead = p.getahead();
    EXPECT_LE(ahead, 200u);
    EXPECT_GT(ahead, 0u);
    p.pause(true);
    EXPECT_FALSE(p.feeding());
}

// What lies ahead is the queued frames in milliseconds of the requested rate, less the time
// the clock has run: never more than the queued sound lasts, even a moment after the start.
// 4000000 frames at 8000 Hz last 500 s, and frames x 1000 still fits 32 bits.
TEST_F(Player, TheSoundAheadNeverExceedsWhatIsQueued)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(1, 8000, 8));
    std::vector<uint8_t> block(4000000);
    ASSERT_TRUE(p.buffer(block.data(), unsigned(block.size())));
    ASSERT_EQ(p.framesQueued(), 4000000u);
    p.pause(false);
    const uint32_t ahead = p.getahead();
    EXPECT_LE(ahead, 500000u);
    EXPECT_GT(ahead, 0u);
    p.pause(true);
    p.deinit();
}

TEST_F(Player, WritesVolumeAndBalanceToTheMixer)
{
    NatAudioReplay p;
    p.setvolume(32767); // not ready: nothing reaches the device
    EXPECT_EQ(f.mixer, -1);
    ASSERT_TRUE(p.init(2, 44100, 16));
    p.setvolume(32767);
    EXPECT_EQ(f.mixer, 0x6464);
    p.setbalance(16384);
    EXPECT_EQ(f.mixer, 50 + 100 * 256);
    p.setbalance(-16384);
    EXPECT_EQ(f.mixer, 100 + 50 * 256);
    // The volume and the balance keep to their ranges: at most 100 a channel, never a negative one.
    p.setbalance(0);
    p.setvolume(65534);
    EXPECT_EQ(f.mixer, 0x6464);
    p.setbalance(40000);
    EXPECT_EQ(f.mixer, 0 + 100 * 256);
    p.setbalance(-40000);
    EXPECT_EQ(f.mixer, 100);
}

// A write error ends the playback that was on; the next playback starts with nothing queued and
// plays only the blocks queued after its own init.
TEST_F(Player, APlaybackAfterAFailedWritePlaysOnlyItsOwnBlocks)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    std::vector<uint8_t> old(8000);
    ASSERT_TRUE(p.buffer(old.data(), 8000));
    ASSERT_TRUE(p.buffer(old.data(), 4000));
    f.writeErrno = EIO;
    p.pause(false);
    ASSERT_TRUE(p.failed());
    p.deinit();

    f.writeErrno = 0;
    ASSERT_TRUE(p.init(2, 48000, 16));
    EXPECT_EQ(p.queuedBytes(), 0u);
    std::vector<uint8_t> block(400);
    ASSERT_TRUE(p.buffer(block.data(), 400));
    p.pause(false);
    EXPECT_EQ(f.writes, std::vector<unsigned long>{400});
    EXPECT_EQ(p.queuedBytes(), 0u);
    p.deinit();
}

// At the end of a playback the queued sound plays out while the device takes it. A process held
// up longer than the sound lasts plus half a second (a busy machine) still plays the rest once it
// runs again; a device that takes nothing is given up on; a stop ends the wait at once.
TEST_F(Player, PlaysOutWhileTheDeviceTakesTheSound)
{
    NatAudioReplay p;
    ASSERT_TRUE(p.init(2, 48000, 16));
    std::vector<uint8_t> block(19200); // 100 ms
    f.freeBytes = 0;
    ASSERT_TRUE(p.buffer(block.data(), unsigned(block.size())));
    p.pause(false);
    ASSERT_EQ(p.queuedBytes(), block.size());
    int steps = 0;
    p.playOut([] { return true; },
              [&] {
                  if (steps++ == 0) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(700)); // held up
                      f.freeBytes = 1 << 20;
                      return;
                  }
                  p.filldmabuffer();
              });
    EXPECT_EQ(p.queuedBytes(), 0u) << "given up after " << steps << " steps";
    EXPECT_EQ(written(), block.size());

    f.freeBytes = 0;
    ASSERT_TRUE(p.buffer(block.data(), unsigned(block.size())));
    steps = 0;
    p.playOut([] { return true; },
              [&] {
                  ++steps;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  p.filldmabuffer();
              });
    EXPECT_EQ(p.queuedBytes(), block.size());
    EXPECT_GE(steps, 600); // 100 ms of sound and half a second, a step of at least a millisecond

    steps = 0;
    p.playOut([&] { return steps == 0; }, [&] { ++steps; });
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(p.queuedBytes(), block.size());
    p.deinit();
}

} // namespace

// A player just made is not ready: it refuses blocks and queues nothing, and pausing, resetting
// and closing it touch no device, until init opens one.
TEST_F(Player, APlayerJustMadeIsNotReady)
{
    NatAudioReplay p;
    ASSERT_FALSE(p.isReady());
    EXPECT_EQ(p.getDmaBufferSize(), 64512);
    std::vector<uint8_t> block(1000);
    EXPECT_FALSE(p.buffer(block.data(), 1000));
    EXPECT_EQ(p.queuedBytes(), 0u);
    EXPECT_EQ(p.framesQueued(), 0u); // no format yet: nothing to count in
    p.pause(false);
    p.reset();
    p.deinit();
    EXPECT_FALSE(p.isReady());
    EXPECT_TRUE(f.opened.empty());
    EXPECT_TRUE(f.asked.empty());
    EXPECT_TRUE(f.writes.empty());
    ASSERT_TRUE(p.init(2, 48000, 16));
    EXPECT_TRUE(p.buffer(block.data(), 1000));
    EXPECT_EQ(p.framesQueued(), 250u);
    p.deinit();
}
