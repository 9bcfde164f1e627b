// The separate WAV writer: header and sizes, both sound forms, the refused widths and the size
// limit; samples judged by numpy, sox and ffprobe.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "judge_util.h"
#include "twaudioone.h"
#include "wavfile.h"
#include "xolog.h"
#include "xosound.h"

namespace {

// Builds a little-endian 32-bit value, as WAV headers store their sizes and rates. The caller must
// make sure that b holds at + 4 bytes, since the index is not checked.
uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit. The size limit test reads back 0xFFFFFFFF this way.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Joins the two bytes unsigned and then reinterprets them as signed, so the bytes 02 80 become
// 0x8002 and come back as -32766.
int16_t s16(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }

// Makes a sound starting at time 0 from interleaved samples. The list must hold whole frames,
// because the length comes from the rounded-down frame count while the copy takes the entire list.
// The caller frees the result with XoSoundDelete.
t_XoSound* soundOf(std::initializer_list<float> frames, unsigned channels, unsigned rate = 10)
{
    // Two floats in one channel at the default rate of 10 are two frames, so the sound lasts 0.2
    // seconds.
    const size_t n = frames.size() / channels;
    t_XoSound* s = XoSoundCreate(0, double(n) / rate, rate, channels);
    std::copy(frames.begin(), frames.end(), s->data);
    return s;
}

// The container counterpart of soundOf, with the same need for whole frames. The caller frees the
// result with TwAudioOneDelete.
TwAudioOne* audioOf(std::initializer_list<float> frames, unsigned channels, unsigned rate = 10)
{
    const size_t n = frames.size() / channels;
    TwAudioOne* a = TwAudioOneCreate(0, double(n) / rate, TW_LAYOUT_FLOATS, rate, channels, 32);
    // The buffer is raw storage, so the copy is counted in bytes. It fits because the container
    // was created as 32-bit floats.
    std::memcpy(a->buffer, frames.begin(), frames.size() * sizeof(float));
    return a;
}

TEST(Wav, HeaderPlaceholdersThenClosingSizes)
{
    const std::string path = vmtest::tempPath("empty.wav");
    t_WavFile* w = wavFileCreate(path.c_str(), 44100, 2, 16);
    ASSERT_TRUE(w);
    // The file is written beside its name until the export ends.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    // Read while the writer is still open, so this also requires that creation has already put the
    // complete header into the file.
    std::vector<uint8_t> b = vmtest::readFile(wavFileWritingName(w));
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data: 36 + 176400 for a second of 16-bit stereo at 44100.
    EXPECT_EQ(u32(b, 4), 36u + 44100 * 4); // one second of sound until closed
    EXPECT_EQ(u32(b, 40), 44100u * 4);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u32(b, 24), 44100u);
    // Bytes per second, then bytes per frame at offset 32: two channels of two bytes make 4, and
    // 44100 frames of that make 176400.
    EXPECT_EQ(u32(b, 28), 44100u * 4);
    EXPECT_EQ(b[32], 4);
    EXPECT_EQ(b[34], 16);
    wavFileClose(w);
    b = vmtest::readFile(path);
    ASSERT_EQ(b.size(), 44u);
    // Closing replaces the one-second placeholders with the real sizes, here those of a file
    // without samples.
    EXPECT_EQ(u32(b, 4), 36u);
    EXPECT_EQ(u32(b, 40), 0u);
}

// An export that failed or was cancelled closes its WAV file without keeping it: a file already
// under the name stays as it was, and no part of the new one is left beside it.
TEST(Wav, KeptOnlyWhenTheExportCompleted)
{
    const std::string dir = vmtest::tempPath("kept");
    QDir().mkpath(QString::fromStdString(dir));
    const std::string path = dir + "/out.wav";
    const std::vector<uint8_t> older = {'o', 'l', 'd'};
    vmtest::writeFile(path, older.data(), older.size());
    // The order matters: the pass that discards runs first and must leave the older file in place,
    // because the second pass expects to find it again before replacing it.
    for (bool keep : {false, true}) {
        t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 16);
        ASSERT_TRUE(w);
        t_XoSound* s = soundOf({0.1f, 0.2f}, 1);
        EXPECT_EQ(wavFileWrite(w, s), 4u);
        XoSoundDelete(s);
        EXPECT_EQ(vmtest::readFile(path), older) << keep; // the older file until the end
        wavFileClose(w, keep);
        // The listing must hold the one name whether the file was kept or not, so a leftover of
        // the writing file under another visible name fails here.
        EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files), QStringList{"out.wav"}) << keep;
        // A kept file is the 44-byte header plus two 16-bit samples, 48 bytes.
        if (keep)
            EXPECT_EQ(vmtest::readFile(path).size(), 48u);
        else
            EXPECT_EQ(vmtest::readFile(path), older);
    }
}

// The kept file is made like any new file opened for writing: read and write for everyone, less the
// umask.
TEST(Wav, KeptFileHasTheModeOfANewFile)
{
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        const std::string path = vmtest::tempPath("mode" + std::to_string(mask) + ".wav");
        // A file left by an earlier run would bring its own mode along, so the name is cleared
        // first.
        std::remove(path.c_str());
        // The umask belongs to the whole process, so it is put back before the assertion below can
        // leave the test. Closing therefore runs under the old mask, yet the mode must follow the
        // one set at creation.
        const mode_t before = ::umask(mask);
        t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 16);
        ::umask(before);
        ASSERT_TRUE(w) << mask;
        wavFileClose(w);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << mask;
        // Mask 022 gives 0644, 002 gives 0664 and 077 gives 0600.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

// Widths that cannot be converted are refused at creation (they would get a header and never a
// sample); an unopenable file too.
TEST(Wav, RefusedWidthsAndFiles)
{
    for (int bits : {0, 12, 24, 32}) {
        const std::string path = vmtest::tempPath("bits" + std::to_string(bits) + ".wav");
        EXPECT_EQ(wavFileCreate(path.c_str(), 44100, 2, bits), nullptr) << bits;
        EXPECT_TRUE(vmtest::readFile(path).empty()) << bits;
    }
    // A missing directory makes opening fail whatever rights the test runs with.
    EXPECT_EQ(wavFileCreate("/nonexistent-dir/x.wav", 44100, 2, 16), nullptr);
    // No rate or no channel gives a header no reader takes: no file.
    for (auto [rate, channels] : {std::pair{0, 2}, std::pair{-1, 2}, std::pair{44100, 0}}) {
        const std::string path = vmtest::tempPath("rate" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
        EXPECT_EQ(wavFileCreate(path.c_str(), rate, channels, 16), nullptr) << rate << " " << channels;
        EXPECT_TRUE(vmtest::readFile(path).empty()) << rate << " " << channels;
    }
    // The smallest rate and channel count make a file like any other: its header and the
    // placeholder sizes of one second.
    const struct {
        int rate, channels, bits;
        // Bytes in one second of sound, rate * channels * bits / 8: 1 * 2 * 16 / 8 = 4 for the
        // second entry.
        uint32_t second;
    } smallest[] = {{1, 1, 8, 1}, {1, 2, 16, 4}, {2, 1, 16, 4}};
    for (const auto& c : smallest) {
        const std::string path =
            vmtest::tempPath("small" + std::to_string(c.rate) + "-" + std::to_string(c.channels) + ".wav");
        t_WavFile* w = wavFileCreate(path.c_str(), c.rate, c.channels, c.bits);
        ASSERT_TRUE(w) << c.rate << " " << c.channels;
        const std::vector<uint8_t> b = vmtest::readFile(wavFileWritingName(w));
        ASSERT_EQ(b.size(), 44u) << c.rate << " " << c.channels;
        EXPECT_EQ(u32(b, 4), 36u + c.second) << c.rate << " " << c.channels;
        // This is the low byte of the 16-bit channel field, enough for counts of 1 and 2.
        EXPECT_EQ(b[22], c.channels) << c.rate << " " << c.channels;
        EXPECT_EQ(u32(b, 24), uint32_t(c.rate)) << c.rate << " " << c.channels;
        EXPECT_EQ(u32(b, 40), c.second) << c.rate << " " << c.channels;
        wavFileClose(w);
        EXPECT_EQ(vmtest::readFile(path).size(), 44u) << c.rate << " " << c.channels;
    }
}

// Writes each case through the overload for its form and compares the stored samples, the returned
// byte count and both header sizes with the table.
TEST(Wav, SampleConversionsOfBothForms)
{
    struct Case {
        const char* name;
        int channels, bits;
        bool container;
        std::vector<float> in;
        // Channels of the input, which may differ from those of the file.
        unsigned inChannels;
        std::vector<int> out; // 16-bit values, or 8-bit bytes
    };
    // The two forms differ at -1.0 in 16 bits: a sound gives -32766, a container -32767. Values
    // beyond full scale are clamped, and fractions are cut toward zero, so 0.5 * 32767 = 16383.5
    // is stored as 16383. Mono is copied to both file channels, while the third of three input
    // channels is dropped. 8-bit samples are unsigned, with silence at 127.
    const std::vector<Case> cases = {
        {"sound -1/1/0 16 bit", 1, 16, false, {-1.0f, 1.0f, 0.0f, 2.0f}, 1, {-32766, 32767, 0, 32767}},
        {"container -1/1/0 16 bit", 1, 16, true, {-1.0f, 1.0f, 0.0f, -2.0f}, 1, {-32767, 32767, 0, -32767}},
        {"sound 8 bit", 1, 8, false, {0.0f, 1.0f, -1.0f}, 1, {127, 255, 0}},
        {"container 8 bit", 1, 8, true, {0.0f, 1.0f, -1.0f}, 1, {127, 255, 0}},
        {"sound of one 8-bit sample", 1, 8, false, {1.0f}, 1, {255}},
        {"sound mono into stereo", 2, 16, false, {0.5f, -0.5f}, 1, {16383, 16383, -16383, -16383}},
        {"container mono into stereo", 2, 16, true, {0.5f, -0.5f}, 1, {16383, 16383, -16383, -16383}},
        {"sound three into two channels", 2, 16, false, {0.25f, 0.5f, 1.0f}, 3, {8191, 16383}},
    };
    for (const Case& c : cases) {
        // The case's index, taken from its position in the vector, keeps the file names apart; c
        // must stay a reference for this.
        const std::string path = vmtest::tempPath(std::string("conv") + std::to_string(&c - &cases[0]) + ".wav");
        t_WavFile* w = wavFileCreate(path.c_str(), 10, c.channels, c.bits);
        ASSERT_TRUE(w) << c.name;
        const size_t frames = c.in.size() / c.inChannels;
        uint32_t n = 0;
        if (c.container) {
            TwAudioOne* a = TwAudioOneCreate(0, frames / 10.0, TW_LAYOUT_FLOATS, 10, c.inChannels, 32);
            std::memcpy(a->buffer, c.in.data(), c.in.size() * 4);
            n = wavFileWrite(w, a);
            TwAudioOneDelete(a);
        } else {
            t_XoSound* s = XoSoundCreate(0, frames / 10.0, 10, c.inChannels);
            std::copy(c.in.begin(), c.in.end(), s->data);
            n = wavFileWrite(w, s);
            XoSoundDelete(s);
        }
        wavFileClose(w);
        const std::vector<uint8_t> b = vmtest::readFile(path);
        // Three 8-bit samples make 3 bytes, so the file is 47 bytes long and its RIFF size is 39,
        // with no padding byte added or counted.
        const size_t bytes = c.out.size() * size_t(c.bits / 8);
        EXPECT_EQ(n, bytes) << c.name;
        ASSERT_EQ(b.size(), 44 + bytes) << c.name; // nothing after the data, odd sizes too
        EXPECT_EQ(u32(b, 40), bytes) << c.name;
        EXPECT_EQ(u32(b, 4), 36 + bytes) << c.name;
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(c.bits == 16 ? s16(b, 44 + 2 * i) : int(b[44 + i]), c.out[i]) << c.name << " #" << i;
    }
}

// Sounds of growing and shrinking sizes, one byte apart, through the one conversion buffer: each
// lands whole and in order.
TEST(Wav, SoundsOfEverySizeShareTheBuffer)
{
    const std::string path = vmtest::tempPath("sizes.wav");
    t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 8);
    ASSERT_TRUE(w);
    const std::vector<std::vector<float>> sounds = {
        {1.0f, -1.0f}, {0.0f, 1.0f, 1.0f}, {-1.0f}, {1.0f, 0.0f, -1.0f, 1.0f}};
    std::vector<int> want;
    for (const std::vector<float>& in : sounds) {
        t_XoSound* s = XoSoundCreate(0, in.size() / 10.0, 10, 1);
        std::copy(in.begin(), in.end(), s->data);
        EXPECT_EQ(wavFileWrite(w, s), in.size());
        XoSoundDelete(s);
        // This short form of the conversion holds because the inputs are just -1, 0 and 1.
        for (float x : in) want.push_back(x > 0 ? 255 : x < 0 ? 0 : 127);
    }
    wavFileClose(w);
    const std::vector<uint8_t> b = vmtest::readFile(path);
    EXPECT_EQ(std::vector<int>(b.begin() + 44, b.end()), want);
}

// A run whose standard input is closed gets descriptor 0 for the file: it is written all the same.
TEST(Wav, WrittenWithStandardInputClosed)
{
    const std::string path = vmtest::tempPath("nostdin.wav");
    // If standard input was closed already, dup returns -1 and there is nothing to restore later.
    const int saved = ::dup(0);
    ::close(0);
    // Opening takes the lowest free descriptor, which is now 0, so a writer that took 0 for a
    // failure would be caught. Assertions wait until standard input is back, since a failed one
    // returns from the test at once.
    t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 16);
    uint32_t n = 0;
    if (w) {
        t_XoSound* s = soundOf({0.5f}, 1);
        n = wavFileWrite(w, s);
        XoSoundDelete(s);
        wavFileClose(w);
    }
    // The WAV file has to be closed by this point, because dup2 replaces whatever descriptor 0
    // refers to.
    if (saved >= 0) {
        ::dup2(saved, 0);
        ::close(saved);
    }
    ASSERT_TRUE(w);
    EXPECT_EQ(n, 2u);
    const std::vector<uint8_t> b = vmtest::readFile(path);
    ASSERT_EQ(b.size(), 46u);
    EXPECT_EQ(u32(b, 40), 2u);
    EXPECT_EQ(s16(b, 44), 16383);
}

// Moves the byte count close to the limit instead of writing gigabytes, then checks both sides of
// the boundary.
TEST(Wav, StopsBeforeTheSizesOverflow)
{
    const std::string path = vmtest::tempPath("limit.wav");
    t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 16);
    ASSERT_TRUE(w);
    // Leaves room for 4 bytes, which is exactly the two 16-bit samples of the first sound.
    wavFileSetWritten(w, uint32_t(kWavDataLimit - 4));
    t_XoSound* two = soundOf({0.1f, 0.2f}, 1);
    EXPECT_EQ(wavFileWrite(w, two), 4u); // exactly up to the limit
    EXPECT_EQ(wavFileWrite(w, two), 0u); // past it: refused (logged once)
    // The container form must obey the same limit as the sound form.
    TwAudioOne* a = audioOf({0.1f}, 1);
    EXPECT_EQ(wavFileWrite(w, a), 0u);
    XoSoundDelete(two);
    TwAudioOneDelete(a);
    wavFileClose(w);
    const std::vector<uint8_t> b = vmtest::readFile(path);
    EXPECT_EQ(u32(b, 40), uint32_t(kWavDataLimit));
    // At the limit the RIFF size reaches the largest 32-bit value without wrapping round to a
    // small one.
    EXPECT_EQ(u32(b, 4), 0xFFFFFFFFu);
}

// Once a sound did not fit, a later shorter one that would is refused too: the file never holds
// sound from after a gap. The limit is logged once.
TEST(Wav, NothingFollowsTheFirstRefusedSound)
{
    const std::string path = vmtest::tempPath("full.wav");
    const QString logFile = QString::fromStdString(vmtest::tempPath("full.log"));
    QFile::remove(logFile);
    // Log is global, so it is pointed at a local log whose messages can be counted afterwards.
    XoLog* saved = Log;
    XoLog log(logFile, 0);
    Log = &log;
    t_WavFile* w = wavFileCreate(path.c_str(), 10, 1, 16);
    ASSERT_TRUE(w);
    // With 2 bytes left, the 4-byte sound does not fit, while the one-sample sounds after it
    // would.
    wavFileSetWritten(w, uint32_t(kWavDataLimit - 2));
    t_XoSound* two = soundOf({0.1f, 0.2f}, 1);
    t_XoSound* one = soundOf({0.3f}, 1);
    TwAudioOne* a = audioOf({0.4f}, 1);
    EXPECT_EQ(wavFileWrite(w, two), 0u);
    EXPECT_EQ(wavFileWrite(w, one), 0u);
    EXPECT_EQ(wavFileWrite(w, a), 0u);
    XoSoundDelete(two);
    XoSoundDelete(one);
    TwAudioOneDelete(a);
    wavFileClose(w);
    // Restored after closing, so messages from the close are counted too, and before the local log
    // is destroyed.
    Log = saved;
    const std::vector<uint8_t> b = vmtest::readFile(path);
    // The count was set by hand, so the header reports it although no sample was stored.
    EXPECT_EQ(b.size(), 44u);
    EXPECT_EQ(u32(b, 40), uint32_t(kWavDataLimit - 2));
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The local log still exists here, so its message must already have reached the file.
    EXPECT_EQ(f.readAll().count("size limit"), 1);
}

TEST(Wav, EmptySoundsWriteNothing)
{
    const std::string path = vmtest::tempPath("nothing.wav");
    t_WavFile* w = wavFileCreate(path.c_str(), 10, 2, 16);
    // Equal start and end times give a sound of no frames.
    t_XoSound* s = XoSoundCreate(1.0, 1.0, 10, 2);
    EXPECT_EQ(wavFileWrite(w, s), 0u);
    // The cast picks the overload; a bare nullptr would fit both the sound and the container form.
    EXPECT_EQ(wavFileWrite(w, static_cast<t_XoSound*>(nullptr)), 0u);
    XoSoundDelete(s);
    // A container whose samples cannot be converted (24-bit integers) appends nothing either.
    TwAudioOne* wide = TwAudioOneCreate(0, 0.2, TW_LAYOUT_RAW, 10, 2, 24);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wavFileWrite(w, wide), 0u);
    TwAudioOneDelete(wide);
    wavFileClose(w);
    EXPECT_EQ(vmtest::readFile(path).size(), 44u);
}

// A second of a sine written in pieces through both forms, judged by independent readers.
TEST(Wav, SineJudgedByNumpySoxAndFfprobe)
{
    const unsigned rate = 48000, channels = 2;
    // 997 shares no factor with 48000, so the samples of the second all fall on different phases.
    // The amplitude stays under full scale, so nothing is clipped. Both values are repeated as
    // text in the judge's arguments and must change together with them.
    const double freq = 997, amp = 0.9;
    for (int bits : {16, 8}) {
        const std::string path = vmtest::tempPath("sine" + std::to_string(bits) + ".wav");
        t_WavFile* w = wavFileCreate(path.c_str(), int(rate), int(channels), bits);
        ASSERT_TRUE(w);
        for (int part = 0; part < 10; ++part) {
            const double t0 = part / 10.0, t1 = (part + 1) / 10.0;
            // The frame number counted from time 0 keeps the phase running across pieces: part 3
            // starts at 0.3 seconds, frame 14400.
            const int64_t first = XoSoundFrameCount(0, t0, rate);
            if (part % 2 == 0) {
                t_XoSound* s = XoSoundCreate(t0, t1, rate, channels);
                // samples counts frames, not single values, hence the inner loop over the
                // channels.
                for (uint32_t i = 0; i < s->samples; ++i)
                    for (unsigned c = 0; c < channels; ++c)
                        s->data[i * channels + c] = float(amp * std::sin(2 * M_PI * freq * double(first + i) / rate));
                wavFileWrite(w, s);
                XoSoundDelete(s);
            } else {
                TwAudioOne* a = TwAudioOneCreate(t0, t1, TW_LAYOUT_FLOATS, rate, channels, 32);
                auto* f = reinterpret_cast<float*>(a->buffer);
                for (uint32_t i = 0; i < a->samples; ++i)
                    for (unsigned c = 0; c < channels; ++c)
                        f[i * channels + c] = float(amp * std::sin(2 * M_PI * freq * double(first + i) / rate));
                wavFileWrite(w, a);
                TwAudioOneDelete(a);
            }
        }
        wavFileClose(w);

        std::string out;
        const int st = xjudge::python(VM_SOURCE_DIR "/wav_judge.py",
                                      {path, std::to_string(rate), std::to_string(channels), std::to_string(bits),
                                       "997", "0.9", bits == 16 ? "90" : "40"},
                                      &out);
        if (st == 77) XJUDGE_SKIP("python3 with numpy");
        EXPECT_EQ(st, 0) << out;
        std::printf("%d bit: %s", bits, out.c_str());

        vmtest::CommandResult sox = vmtest::run({"sox", "--i", "-r", path});
        // 127 is the shell's status for a command not found. This is checked before std::stoi,
        // which throws when the output holds no number.
        if (sox.status < 0 || sox.status == 127) XJUDGE_SKIP("sox");
        EXPECT_EQ(std::stoi(sox.output), int(rate));
        EXPECT_EQ(std::stoi(vmtest::run({"sox", "--i", "-c", path}).output), int(channels));
        EXPECT_EQ(std::stoi(vmtest::run({"sox", "--i", "-b", path}).output), bits);
        // sox reports samples per channel, so one second equals the rate.
        EXPECT_EQ(std::stol(vmtest::run({"sox", "--i", "-s", path}).output), long(rate));

        // Goes on to the next width instead of skipping the test, so the numpy and sox checks
        // still run for 8 bits.
        if (!vmtest::judgeAvailable()) continue;
        vmtest::Probe p = vmtest::probe(path);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.streams.size(), 1u);
        EXPECT_EQ(p.streams[0].codecName(), bits == 16 ? "pcm_s16le" : "pcm_u8");
        EXPECT_EQ(p.streams[0].getInt("sample_rate"), rate);
        EXPECT_EQ(p.streams[0].getInt("channels"), channels);
        auto pcm = vmtest::decodeAudio(path);
        ASSERT_TRUE(pcm);
        // The decoded count covers both channels: 48000 * 2 = 96000 samples.
        EXPECT_EQ(pcm->size(), size_t(rate) * channels);
    }
}

} // namespace
