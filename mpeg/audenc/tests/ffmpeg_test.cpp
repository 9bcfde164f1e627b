// libaudenc's output judged by ffprobe/ffmpeg: stream parameters, frame sizes, CRC-checked
// decoding, and decoded quality beside ffmpeg's own Layer II encoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <fstream>
#include <iostream>

#include "audenc_testutil.h"
#include "ffjudge.h"

using namespace audtest;

namespace {

int kbpsOf(int layer, int code)
{
    static const int l1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static const int l2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    return layer == 1 ? l1[code] : l2[code];
}

// A failed write is recorded as a test failure, yet the path comes back all the same and the
// caller carries on with it.
std::string writeTemp(const std::string& name, const void* data, size_t size)
{
    std::string path = vmtest::tempPath(name);
    EXPECT_TRUE(vmtest::writeFile(path, data, size));
    return path;
}

// Best SNR of the decoded signal against the source over encoder-decoder delays of 0..1500 sample frames.
double alignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec, int channels)
{
    // The first 2048 sample frames are left out here, and n below also stops short of the end, so
    // the start-up and the padded tail do not weigh on the result.
    const size_t skip = 2048 * size_t(channels);
    double best = -99;
    for (int lag = 0; lag <= 1500; ++lag) {
        size_t off = size_t(lag) * channels;
        // Running out of signal ends the search. If that happens at lag 0, the result stays at
        // -99.
        if (dec.size() < off + ref.size() / 2 || ref.size() < skip * 3) {
            break;
        }
        // With 48000 mono source samples and 48384 decoded ones, lag 0 compares 48000 - 2048 -
        // 2048 = 43904 samples. At lag 1500 the decoded side is the shorter one and 42788 are
        // left.
        size_t n = std::min(ref.size() - skip, dec.size() - off - skip) - skip;
        // coarse screen on a short window, full measure only near the best
        double quick = vmtest::snr16(ref.data() + skip, dec.data() + off + skip, std::min<size_t>(n, 4096));
        // The short window may rate a lag lower than the full one would, hence the 6 dB margin:
        // with a best of 70 dB, a quick result of 63 is dropped and one of 65 is measured in full.
        if (quick < best - 6) {
            continue;
        }
        best = std::max(best, vmtest::snr16(ref.data() + skip, dec.data() + off + skip, n));
    }
    return best;
}

// Keeps the left sample of each pair and drops the right. Nothing is mixed, so an error in the
// left channel cannot be averaged away.
std::vector<int16_t> toMono(const std::vector<int16_t>& v)
{
    std::vector<int16_t> m(v.size() / 2);
    for (size_t i = 0; i < m.size(); ++i) {
        m[i] = v[2 * i];
    }
    return m;
}

// crccheck makes ffmpeg verify the CRC of a frame, and explode turns a detected error into a
// failed decode instead of a message beside a normal result.
const std::vector<std::string> kCrcCheck = {"-err_detect", "crccheck+explode"};

} // namespace

TEST(AudencFfmpeg, StreamsAreReadAsWritten)
{
    VM_REQUIRE_FFMPEG();
    // code is the header's bitrate code, an index into kbpsOf. Modes are 0 stereo, 1 joint stereo,
    // 2 dual channel and 3 mono, the only one with a single channel.
    struct Row {
        const char* name;
        int layer, mode, model, code, rate, crc;
    } rows[] = {
        {"II stereo 224k 44.1k model 2 crc", 2, 0, 2, 11, 44100, 1},
        {"II joint 128k 44.1k model 1 crc", 2, 1, 1, 8, 44100, 1},
        {"II joint 128k 48k model 2 crc", 2, 1, 2, 8, 48000, 1},
        {"II dual 192k 32k model 2 crc", 2, 2, 2, 10, 32000, 1},
        {"II mono 64k 48k model 1 crc", 2, 3, 1, 4, 48000, 1},
        {"II stereo 384k 32k model 1", 2, 0, 1, 14, 32000, 0},
        {"II stereo 64k 48k model 2 crc", 2, 0, 2, 4, 48000, 1},
        {"I stereo 384k 44.1k model 2 crc", 1, 0, 2, 12, 44100, 1},
        {"I stereo 256k 48k model 1 crc", 1, 0, 1, 8, 48000, 1},
        {"I mono 96k 32k model 1 crc", 1, 3, 1, 3, 32000, 1},
        {"I dual 448k 44.1k model 2 crc", 1, 2, 2, 14, 44100, 1},
        // ffmpeg checks the CRC of a two-channel Layer I frame over a fixed 256 bits after the header,
        // while a joint frame sends fewer allocation fields, and the CRC covers those as written
        // (checked by CrcMatchesAnIndependentReading); so this row goes without CRC.
        {"I joint 128k 44.1k model 1", 1, 1, 1, 4, 44100, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int channels = r.mode == 3 ? 1 : 2;
        const double seconds = 0.4;
        std::vector<int16_t> in = noise(r.rate, channels, seconds, 0.25);
        std::vector<int16_t> tone = sine(r.rate, channels, seconds, 1000, 0.3);
        // Halving the noise leaves the sum more headroom in 16 bits; the cast back to int16_t does
        // not clamp.
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = int16_t(in[i] / 2 + tone[i]);
        }
        Encoded enc = encode(settings(r.mode, r.layer, r.model, r.code, r.crc), r.rate, in);
        ASSERT_FALSE(enc.bytes.empty());
        // The row's index goes into the name, so each configuration has its own file and the one
        // that failed can be told from the rest.
        std::string path =
            writeTemp(std::string("judge_") + std::to_string(&r - rows) + (r.layer == 1 ? ".mp1" : ".mp2"),
                      enc.bytes.data(), enc.bytes.size());
        const int spf = r.layer == 1 ? 384 : 1152;
        const size_t samples = in.size() / size_t(channels);
        const size_t frames = (samples + spf - 1) / spf;

        vmtest::Probe p = vmtest::probe(path, true);
        ASSERT_TRUE(p.ok) << p.error;
        ASSERT_EQ(p.streams.size(), 1u);
        const vmtest::ProbeStream& s = p.streams[0];
        EXPECT_EQ(s.codecName(), r.layer == 1 ? "mp1" : "mp2");
        EXPECT_EQ(s.getInt("sample_rate"), r.rate);
        EXPECT_EQ(s.getInt("channels"), channels);
        EXPECT_EQ(s.getInt("bit_rate"), kbpsOf(r.layer, r.code) * 1000);
        // ffprobe reports nb_read_frames only when told to count, so this compares the frames it
        // found in the stream with the number worked out from the input.
        EXPECT_EQ(s.getInt("nb_read_frames"), long(frames));

        std::vector<int> sizes = vmtest::packetSizes(path, "audio");
        // The loop and the padded share below rest on one size per frame, so a wrong count stops
        // the test here.
        ASSERT_EQ(sizes.size(), frames);
        const double slotBytes = r.layer == 1 ? 4 : 1;
        const double avg = (r.layer == 1 ? 12.0 : 144.0) * kbpsOf(r.layer, r.code) * 1000.0 / r.rate;
        const int small = int(avg) * int(slotBytes);
        int padded = 0;
        for (int sz : sizes) {
            ASSERT_TRUE(sz == small || sz == small + int(slotBytes)) << sz;
            padded += sz != small;
        }
        if (avg != std::floor(avg)) {
            // the padded share follows the fractional slot count
            EXPECT_NEAR(double(padded) / frames, avg - std::floor(avg), 1.5 / frames);
        } else {
            // A whole slot count, such as 144 * 128000 / 48000 = 384, leaves nothing to make up,
            // so a single padded frame would put the bitrate off.
            EXPECT_EQ(padded, 0);
        }
        auto dec = vmtest::decodeAudio(path, kCrcCheck);
        ASSERT_TRUE(dec.has_value()) << "decoding with CRC checks failed";
        // The decoder hands out whole frames with the filled-up end included: 16 stereo Layer II
        // frames give 16 * 1152 * 2 = 36864 values, not the length of the input.
        EXPECT_EQ(dec->size(), frames * spf * size_t(channels));
    }
}

TEST(AudencFfmpeg, QualityBesideFfmpegsEncoder)
{
    VM_REQUIRE_FFMPEG();
    // The two kinds of row are judged differently: a tone has to reach its own floor, while noise
    // is compared with what ffmpeg's encoder makes of the same input at the same bitrate.
    struct Row {
        const char* name;
        bool tone;
        int mode, model, code, rate;
        double floor; // tone rows: just below the SNR we reach (0: judged beside ffmpeg only)
    } rows[] = {
        {"1 kHz sine, stereo 192k, model 1", true, 0, 1, 10, 48000, 79.5},
        {"1 kHz sine, stereo 192k, model 2", true, 0, 2, 10, 48000, 79.5},
        {"1 kHz sine, mono 96k, model 2", true, 3, 2, 6, 44100, 85.3},
        {"noise, stereo 192k, model 1", false, 0, 1, 10, 48000, 0},
        {"noise, stereo 192k, model 2", false, 0, 2, 10, 48000, 0},
        {"noise, stereo 128k 44.1k, model 2", false, 0, 2, 8, 44100, 0},
        {"noise, mono 96k, model 1", false, 3, 1, 6, 44100, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int channels = r.mode == 3 ? 1 : 2;
        std::vector<int16_t> in = r.tone ? sine(r.rate, channels, 1.0, 1000, 0.5) : noise(r.rate, channels, 1.0, 0.3);
        Encoded enc = encode(settings(r.mode, 2, r.model, r.code, 1), r.rate, in);
        std::string ours = writeTemp("q_ours.mp2", enc.bytes.data(), enc.bytes.size());
        // Two bytes per value, in the machine's own byte order. The command below reads the file
        // as s16le, which matches on a little-endian machine.
        std::string raw = writeTemp("q_in.raw", in.data(), in.size() * 2);
        std::string theirs = vmtest::tempPath("q_ffmpeg.mp2");
        const std::string kbps = std::to_string(kbpsOf(2, r.code)) + "k";
        // The file names are the same for each row, so -y is needed to replace the last row's
        // output; with -nostdin ffmpeg cannot ask. The raw input has no header, so rate and
        // channel count must be given before -i.
        vmtest::CommandResult c =
            vmtest::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "s16le", "-ar", std::to_string(r.rate), "-ac",
                         std::to_string(channels), "-i", raw, "-c:a", "mp2", "-b:a", kbps, theirs});
        ASSERT_EQ(c.status, 0);
        // Only our stream is decoded with CRC checks; it was encoded with CRC on. The other one
        // serves as a yardstick for quality.
        auto a = vmtest::decodeAudio(ours, kCrcCheck);
        auto b = vmtest::decodeAudio(theirs);
        ASSERT_TRUE(a && b);
        // judge the first channel; both channels carry the same kind of signal
        std::vector<int16_t> ref = channels == 2 ? toMono(in) : in;
        // Each stream gets its own search for the delay, so the two encoders may differ in delay
        // without changing the comparison.
        double snrOurs = alignedSnr(ref, channels == 2 ? toMono(*a) : *a, 1);
        double snrTheirs = alignedSnr(ref, channels == 2 ? toMono(*b) : *b, 1);
        std::cout << "[ SNR      ] " << r.name << ": ours " << snrOurs << " dB, ffmpeg mp2 " << snrTheirs << " dB\n";
        if (r.tone) {
            EXPECT_GE(snrOurs, r.floor);
        } else {
            // With ffmpeg at 20 dB, 17.0 passes and 16.9 fails. Comparing the two avoids a fixed
            // floor for noise, whose SNR depends strongly on the bitrate.
            EXPECT_GE(snrOurs, snrTheirs - 3.0);
        }
    }
}

// Decoded sample values judged per channel against the source: Layer I in every mode, and joint stereo
// (both layers) with left and right apart, so a wrong channel or intensity coding shows.
TEST(AudencFfmpeg, SampleValuesPerChannel)
{
    VM_REQUIRE_FFMPEG();
    // In the mono row floorR is 0 and is not looked at.
    struct Row {
        const char* name;
        int layer, mode, model, code, rate;
        double floorL, floorR; // just below what we reach
    } rows[] = {
        {"I stereo 384k 44.1k model 2", 1, 0, 2, 12, 44100, 79.3, 56.2},
        {"I joint 256k 48k model 1", 1, 1, 1, 8, 48000, 79.7, 74.8},
        {"I dual 448k 44.1k model 2", 1, 2, 2, 14, 44100, 79.3, 56.2},
        {"I mono 192k 32k model 1", 1, 3, 1, 6, 32000, 62.5, 0},
        {"II joint 128k 44.1k model 2", 2, 1, 2, 8, 44100, 75.0, 46.6},
        {"II joint 192k 48k model 1", 2, 1, 1, 10, 48000, 79.7, 71.8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int channels = r.mode == 3 ? 1 : 2;
        const double seconds = 0.6;
        // Left: 440 Hz and 3 kHz; right: 1.5 kHz and 5 kHz (white noise would be judged on what the
        // psychoacoustic model is free to drop).
        std::vector<int16_t> left = sine(r.rate, 1, seconds, 440, 0.4), right = sine(r.rate, 1, seconds, 1500, 0.3);
        std::vector<int16_t> nl = sine(r.rate, 1, seconds, 3000, 0.1), nr = sine(r.rate, 1, seconds, 5000, 0.1);
        // One pair of tones per channel: if left and right were swapped, each decoded channel
        // would be compared with frequencies it does not hold, and both floors would be missed.
        std::vector<int16_t> in(left.size() * size_t(channels));
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = int16_t(left[i] + nl[i]);
            right[i] = int16_t(right[i] + nr[i]);
            in[i * channels] = left[i];
            if (channels == 2) in[i * 2 + 1] = right[i];
        }
        Encoded enc = encode(settings(r.mode, r.layer, r.model, r.code, 0), r.rate, in);
        ASSERT_FALSE(enc.bytes.empty());
        std::string path = writeTemp(std::string("ch_") + std::to_string(&r - rows) + (r.layer == 1 ? ".mp1" : ".mp2"),
                                     enc.bytes.data(), enc.bytes.size());
        // These streams are written without CRC, so only explode is asked for, not kCrcCheck.
        auto dec = vmtest::decodeAudio(path, {"-err_detect", "explode"});
        ASSERT_TRUE(dec.has_value());
        std::vector<int16_t> dl(dec->size() / size_t(channels)), dr(channels == 2 ? dl.size() : 0);
        for (size_t i = 0; i < dl.size(); ++i) {
            dl[i] = (*dec)[i * channels];
            if (channels == 2) dr[i] = (*dec)[i * 2 + 1];
        }
        // The channels are already apart, so the channel count is 1 and the lag moves by single
        // samples. Each channel finds its own best lag.
        double sl = alignedSnr(left, dl, 1);
        std::cout << "[ SNR      ] " << r.name << ": left " << sl << " dB";
        EXPECT_GE(sl, r.floorL);
        if (channels == 2) {
            double sr = alignedSnr(right, dr, 1);
            std::cout << ", right " << sr << " dB";
            EXPECT_GE(sr, r.floorR);
        }
        std::cout << "\n";
    }
}

// The coder's edge cases as ffmpeg decodes them.
TEST(AudencFfmpeg, EdgeCases)
{
    VM_REQUIRE_FFMPEG();
    // An undecodable stream or a CRC error comes back as an empty optional; it is up to the rows
    // to assert that there is a value.
    auto decodeOk = [](const Encoded& enc, const char* name) {
        std::string path = writeTemp(name, enc.bytes.data(), enc.bytes.size());
        return vmtest::decodeAudio(path, kCrcCheck);
    };
    // Mean square without the first and last 4096 values, so the onset and the end of the signal
    // do not count: of 48000 values, 39808 are averaged.
    auto energy = [](const std::vector<int16_t>& v) {
        double e = 0;
        for (size_t i = 4096; i + 4096 < v.size(); ++i) {
            e += double(v[i]) * v[i];
        }
        return e / std::max<size_t>(1, v.size() - 8192);
    };
    struct Row {
        const char* name;
        // A plain function pointer, so the rows' lambdas must not capture anything. That is why
        // the decoder and the energy measure are handed in as arguments.
        void (*check)(const std::function<std::optional<std::vector<int16_t>>(const Encoded&, const char*)>&,
                      const std::function<double(const std::vector<int16_t>&)>&);
    };
    const Row rows[] = {
        {"silence decodes to silence",
         [](auto& dec, auto&) {
             for (int layer = 1; layer <= 2; ++layer) {
                 auto d = dec(encode(settings(0, layer, 2, 10, 1), 48000, std::vector<int16_t>(48000, 0)), "z.mp2");
                 ASSERT_TRUE(d.has_value());
                 for (int16_t v : *d) {
                     // One step either way is allowed for rounding in the decoder.
                     ASSERT_LE(std::abs(v), 1);
                 }
             }
         }},
        {"48 kHz 64 kbit/s stereo keeps 8 subbands (6 kHz)",
         [](auto& dec, auto& en) {
             // Each of the 32 subbands is 48000 / 2 / 32 = 750 Hz wide, so 8 of them end at 6000
             // Hz. The 1 kHz tone lies inside and the 9 kHz tone well above.
             auto low = dec(encode(settings(0, 2, 1, 4, 1), 48000, sine(48000, 2, 0.5, 1000, 0.5)), "t1.mp2");
             auto high = dec(encode(settings(0, 2, 1, 4, 1), 48000, sine(48000, 2, 0.5, 9000, 0.5)), "t2.mp2");
             ASSERT_TRUE(low && high);
             // 1e6 is an rms of 1000, a clearly audible tone; 1.0 is an rms of one 16-bit step, in
             // effect silence.
             EXPECT_GT(en(*low), 1e6);
             EXPECT_LT(en(*high), 1.0);
         }},
        {"joint stereo of a centred signal matches the stereo coding",
         [](auto& dec, auto&) {
             std::vector<int16_t> in = noise(44100, 1, 0.5, 0.3);
             std::vector<int16_t> st(in.size() * 2);
             for (size_t i = 0; i < in.size(); ++i) {
                 st[2 * i] = st[2 * i + 1] = in[i];
             }
             Encoded joint = encode(settings(1, 2, 2, 8, 1), 44100, st);
             // The mode is read from the frame headers, because a stream asked for as joint may
             // still hold frames written in another mode. Without one joint frame the comparison
             // below would prove nothing about joint coding.
             bool intensity = false;
             for (const audenc_frame_header& h : headers(joint)) {
                 intensity |= h.mode == 1;
             }
             EXPECT_TRUE(intensity);
             auto dj = dec(joint, "j.mp2");
             auto ds = dec(encode(settings(0, 2, 2, 8, 1), 44100, st), "s.mp2");
             ASSERT_TRUE(dj && ds);
             double sj = alignedSnr(in, toMono(*dj), 1);
             double ss = alignedSnr(in, toMono(*ds), 1);
             std::cout << "[ SNR      ] joint " << sj << " dB, stereo " << ss << " dB\n";
             // Both channels hold the same samples, so sharing them between the channels should
             // lose nothing; 1 dB is left for different bit allocation.
             EXPECT_GE(sj, ss - 1.0);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.check(decodeOk, energy);
    }
}

// Golden streams guard the coder against unnoticed changes; they were checked with the tests above.
// A test run never rewrites them: a differing stream is left beside the test (in its working folder) for a
// developer to judge and copy by hand.
TEST(AudencFfmpeg, GoldenStreams)
{
    // The comparison needs no ffmpeg, so the test has no such requirement at its top; only the
    // decoding at the end of the loop depends on it.
    struct Row {
        const char* file;
        int layer, mode, model, code, rate, crc;
    } rows[] = {
        {"l2_stereo_m2_48k_192k_crc.mp2", 2, 0, 2, 10, 48000, 1},
        {"l2_joint_m1_44k_128k_crc.mp2", 2, 1, 1, 8, 44100, 1},
        {"l1_stereo_m2_32k_384k.mp1", 1, 0, 2, 12, 32000, 0},
        {"l2_mono_m1_48k_64k.mp2", 2, 3, 1, 4, 48000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const int channels = r.mode == 3 ? 1 : 2;
        std::vector<int16_t> in = noise(r.rate, channels, 0.2, 0.2, 99);
        std::vector<int16_t> tone = sine(r.rate, channels, 0.2, 440, 0.4);
        for (size_t i = 0; i < in.size(); ++i) {
            in[i] = int16_t(in[i] + tone[i]);
        }
        Encoded enc = encode(settings(r.mode, r.layer, r.model, r.code, r.crc), r.rate, in);
        std::string path = std::string(VM_SOURCE_DIR) + "/golden/" + r.file;
        std::vector<uint8_t> golden = vmtest::readFile(path);
        // readFile's empty result is taken as a missing file. The assertion leaves the whole test,
        // so the rows after it are not run.
        ASSERT_FALSE(golden.empty()) << "missing " << path;
        EXPECT_EQ(enc.bytes.size(), golden.size());
        size_t first = 0;
        // Counts the equal bytes at the start, which is also the offset of the first difference,
        // and stops at the end of the shorter stream.
        while (first < std::min(golden.size(), enc.bytes.size()) && golden[first] == enc.bytes[first]) {
            ++first;
        }
        // Both lengths are checked, so a stream that is merely cut short is caught too: 96 bytes
        // equal to the start of a 100-byte golden file give first = 96 and fail.
        if (first != golden.size() || enc.bytes.size() != golden.size()) {
            std::string fresh = std::string("new_") + r.file;
            std::ofstream(fresh, std::ios::binary)
                .write(reinterpret_cast<const char*>(enc.bytes.data()), std::streamsize(enc.bytes.size()));
            ADD_FAILURE() << "first difference at byte " << first << "; this run's stream is in " << fresh;
        }
        if (vmtest::judgeAvailable()) {
            // This decodes the golden file itself, not the stream of this run, so a bad file
            // copied into the folder is noticed.
            EXPECT_TRUE(vmtest::decodeAudio(path, kCrcCheck).has_value());
        }
    }
}
