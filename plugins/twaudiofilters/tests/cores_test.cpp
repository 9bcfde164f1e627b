// The cores on their own: FIR taps against numpy's Kaiser window and the ideal responses, the
// response in and past the band, block-wise streaming equal to one run; the notch against its
// closed form; delay taps, decays and norms; equaliser and pitch shifter on tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "cores.h"
#include "ffjudge.h"

namespace {

// Runs a real import, so it covers both a missing interpreter and a missing package. Where the
// judges are required, the calling test gets a recorded failure as well as its skip, so the run
// can't go green without the comparison.
bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Takes the arguments by value because it puts the interpreter and the script in front of them.
// Only the output comes back, not the exit status, so a caller must notice a failed judge from
// numbers that are absent or don't parse.
std::string judge(std::vector<std::string> args)
{
    args.insert(args.begin(), {"/usr/bin/python3", AFX_JUDGE});
    return vmtest::run(args).output;
}

// Streams the input through a FIR or notch core in blocks of `block` frames and flushes.
std::vector<float> stream(void* core, bool isNotch, const std::vector<float>& in, int channels, int block)
{
    // The two step functions share one signature, which is what lets a single pointer stand for
    // either. The core must match isNotch, since a void pointer carries no type to check.
    std::vector<float> out;
    auto step = isNotch ? doNotchFilter : doFilter;
    const int frames = int(in.size()) / channels;
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        int got = 0;
        // The null third argument leaves the frames in the core's own buffer; they are copied out
        // before the next step call. The step takes a non-const pointer, hence the cast.
        float* p = step(core, const_cast<float*>(in.data()) + size_t(at) * channels, nullptr, n, got);
        if (p) out.insert(out.end(), p, p + size_t(got) * channels);
    }
    // Null input with zero frames is the flush: it hands out the frames held back for the
    // look-ahead. Without it the result would be shorter than the input by that many frames.
    int got = 0;
    float* p = step(core, nullptr, nullptr, 0, got);
    if (p) out.insert(out.end(), p, p + size_t(got) * channels);
    return out;
}

// A linear congruential generator on unsigned arithmetic, whose wrap-around is defined, so a seed
// gives the same samples on each run. Channels take successive values and therefore differ from
// each other.
std::vector<float> noise(int frames, int channels, unsigned seed)
{
    std::vector<float> v(size_t(frames) * channels);
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        // The shift binds tighter than the mask, so this takes 15 bits, 0 to 32767. Less 16384 and
        // divided by 16384 that is -1 up to just under 1, in steps a float holds exactly.
        x = float(int(seed >> 16 & 0x7FFF) - 16384) / 16384.0f;
    }
    return v;
}

// Every channel gets the same sample, and the phase is zero at frame 0.
std::vector<float> tone(double hz, int rate, int frames, int channels, double amp = 0.5)
{
    std::vector<float> v(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[size_t(i) * channels + c] = float(amp * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

// Reads one channel of interleaved samples; frames must be above zero, as the sum is divided by
// it.
double rms(const float* p, int frames, int channels, int channel)
{
    double s = 0;
    for (int i = 0; i < frames; ++i) s += double(p[size_t(i) * channels + channel]) * p[size_t(i) * channels + channel];
    return std::sqrt(s / frames);
}

// Magnitude of one frequency (Goertzel-like projection).
double level(const float* p, int frames, int channels, double hz, int rate)
{
    // Only channel 0 is read. The product with the rotating phasor adds up steadily at hz and
    // cancels itself at other frequencies, the better the more cycles the stretch holds.
    std::complex<double> acc = 0;
    for (int i = 0; i < frames; ++i)
        acc += double(p[size_t(i) * channels]) * std::polar(1.0, -2 * M_PI * hz * i / rate);
    // A real sine splits its amplitude evenly between hz and -hz, and the projection sees one
    // half; doubling makes a tone of amplitude 0.5 read as about 0.5.
    return 2 * std::abs(acc) / frames;
}

} // namespace

// Feeds a single 1 at frame 1000, so the output around that frame is the kernel itself, gain
// included, and can be held against the judge's taps one by one.
TEST(Fir, ImpulseResponsesEqualTheKaiserDesign)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    struct Case {
        int type, taps, f1, f2;
    } cases[] = {{0, 129, 1000, 1000}, {1, 257, 3000, 3000}, {2, 129, 400, 1200}, {3, 513, 1200, 5000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        filter* f = initFilter(44100, 1, k.type, k.taps, k.f1, k.f2);
        ASSERT_NE(f, nullptr);
        const int c = f->coefficients;
        // The count covers the centre and one side, since the kernel is symmetric: 129 taps give
        // 64, so the kernel reaches 63 frames either way and spans 127.
        EXPECT_EQ(c, (k.taps - 1) / 2);
        std::vector<float> in(4000, 0.0f);
        in[1000] = 1.0f;
        const std::vector<float> out = stream(f, false, in, 1, 1920);
        ASSERT_EQ(out.size(), in.size()); // aligned: as many frames out as in
        std::istringstream want(judge({"taps", std::to_string(k.type), "44100", std::to_string(k.taps),
                                       std::to_string(k.f1), std::to_string(k.f2)}));
        double v;
        // Walks from the leftmost tap to the rightmost. With 64 coefficients j runs from -63 to
        // 63, which is output frames 937 to 1063.
        int j = -(c - 1), count = 0;
        double worst = 0;
        while (want >> v) {
            worst = std::max(worst, std::fabs(out[size_t(1000 + j)] - v));
            ++j;
            ++count;
        }
        // Needed beside the bound on the error: if the judge printed nothing numeric the loop
        // would not run and worst would still be 0.
        EXPECT_EQ(count, 2 * c - 1);
        EXPECT_LT(worst, 1e-6);
        // Nothing outside the kernel's span.
        EXPECT_EQ(out[size_t(1000 - c)], 0.0f);
        EXPECT_EQ(out[size_t(1000 + c)], 0.0f);
        endFilter(f);
    }
}

// Measures the response 600 Hz either side of a 4000 Hz edge. The low-pass must keep what lies
// below 3400 and stop what lies above 4600; the high-pass swaps the two.
TEST(Fir, ResponseInAndPastTheBand)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy missing";
    struct Case {
        int type, f, pass, stop;
    } cases[] = {{0, 4000, 3400, 4600}, {1, 4000, 4600, 3400}};
    for (const Case& k : cases) {
        filter* f = initFilter(48000, 1, k.type, 513, k.f, k.f);
        ASSERT_NE(f, nullptr);
        std::vector<float> in(3000, 0.0f);
        in[1000] = 1.0f;
        const std::vector<float> out = stream(f, false, in, 1, 4096);
        const std::string path = vmtest::tempPath("afx_fir_h.txt");
        std::ofstream t(path);
        // 513 taps give 256 coefficients, so the kernel spans 255 frames either side of the
        // impulse, 511 values in all.
        for (int j = 1000 - 255; j <= 1000 + 255; ++j) t << out[size_t(j)] << "\n";
        // Closing flushes the stream; the judge is another process and must find the whole file on
        // disk.
        t.close();
        std::istringstream r(
            judge({"freqz", "48000", path, std::to_string(k.pass), std::to_string(k.stop), k.type == 0 ? "1" : "0"}));
        // Start values that fail both bounds. An empty answer leaves them as they are, and an
        // answer that is not a number still leaves stop at 99, since the second read is skipped
        // after the first fails.
        double ripple = 99, stop = 99;
        r >> ripple >> stop;
        EXPECT_LT(ripple, 0.5) << k.type;
        EXPECT_LT(stop, -60.0) << k.type;
        endFilter(f);
    }
}

TEST(Fir, BlocksEqualOneWholeRunAndStartFromSilence)
{
    const std::vector<float> in = noise(20000, 2, 7);
    filter* whole = initFilter(48000, 2, FILTER_BANDPASS, 257, 300, 3000);
    filter* blocks = initFilter(48000, 2, FILTER_BANDPASS, 257, 300, 3000);
    // One call takes all 20000 frames here; the next line cuts the same input into ten blocks of
    // 1920 and a last one of 800.
    const std::vector<float> a = stream(whole, false, in, 2, 20000);
    const std::vector<float> b = stream(blocks, false, in, 2, 1920);
    ASSERT_EQ(a.size(), in.size());
    // Compared bit for bit, not within a tolerance: where the blocks are cut must not change even
    // the rounding.
    EXPECT_EQ(a, b);
    // The first block after a build gives W frames less; then as many as it receives.
    filter* f = initFilter(44100, 1, FILTER_LOWPASS, 129, 1000, 1000);
    int got = 0;
    std::vector<float> one(1920, 0.25f);
    doFilter(f, one.data(), nullptr, 1920, got);
    // 129 taps look 64 frames ahead, so the last 64 of the 1920 frames can't be finished yet and
    // 1856 come out.
    EXPECT_EQ(got, 1920 - 64);
    doFilter(f, one.data(), nullptr, 1920, got);
    EXPECT_EQ(got, 1920);
    // Fewer frames than the look-ahead: nothing yet, nothing lost.
    filter* g = initFilter(44100, 1, FILTER_LOWPASS, 129, 1000, 1000);
    // A frame count of 10 is below the look-ahead of 64, so the call returns null rather than an
    // empty buffer. Callers have to test the pointer, as stream does.
    EXPECT_EQ(doFilter(g, one.data(), nullptr, 10, got), nullptr);
    EXPECT_EQ(got, 0);
    doFilter(g, one.data(), nullptr, 100, got);
    // The 10 frames of the earlier call still count: 10 + 100 - 64 = 46 come out now.
    EXPECT_EQ(got, 110 - 64);
    endFilter(f);
    endFilter(g);
    endFilter(whole);
    endFilter(blocks);
}

// The render's form of the cores writes into the result where all the frames fit: the same
// frames as the cores' own buffer gives, block by block, for the FIR and the notch, with room to
// spare, exactly enough, too little (then the core's buffer) and at the flush.
TEST(Fir, FramesWrittenIntoTheResultAreTheCoresOwn)
{
    const int channels = 2;
    const std::vector<float> in = noise(9000, channels, 3);
    // Two notch frequencies, so the notch runs with two sections while the same loop also serves
    // the FIR.
    int frequencies[2] = {50, 1000};
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind ? "notch" : "FIR");
        // Two cores with equal settings run side by side, one through each form of the call. Each
        // keeps its own history, so a shared core would see every block twice. The casts give both
        // branches of the choice one type.
        void* own = kind ? static_cast<void*>(initNotchFilter(48000, channels, 0.98, 2, frequencies))
                         : static_cast<void*>(initFilter(48000, channels, FILTER_BANDPASS, 513, 300, 3000));
        void* into = kind ? static_cast<void*>(initNotchFilter(48000, channels, 0.98, 2, frequencies))
                          : static_cast<void*>(initFilter(48000, channels, FILTER_BANDPASS, 513, 300, 3000));
        ASSERT_TRUE(own && into);
        auto ownStep = kind ? doNotchFilter : doFilter;
        auto intoStep = kind ? doNotchFilterInto : doFilterInto;
        // The sizes add up to 8922 of the 9000 frames, so each block stays inside the noise.
        const int sizes[] = {1920, 1920, 700, 3000, 1382};
        // Room beyond the frames due for each block: five too many, then exact twice, then one too
        // few, then exact. The flush gets exact room as well.
        const int spare[] = {5, 0, 0, -1, 0};
        size_t at = 0;
        for (int i = 0; i <= 5; ++i) {
            const int frames = i < 5 ? sizes[i] : 0;
            float* from = i < 5 ? const_cast<float*>(in.data() + at * channels) : nullptr;
            int n1 = 0, n2 = 0;
            const float* a = ownStep(own, from, nullptr, frames, n1);
            // what the first call makes is known only after it: room for the frames given
            const int due = i == 0 ? frames - (kind ? 1 : 256) : i < 5 ? frames : (kind ? 1 : 256);
            const int room = due + (i < 5 ? spare[i] : 0);
            // Filled with a value outside the range of the noise, so frames that were not written
            // would show up in the comparison.
            std::vector<float> dest(size_t(std::max(room, 1)) * channels, -7.0f);
            const float* b = intoStep(into, i < 5 ? in.data() + at * channels : nullptr, frames, dest.data(), room, n2);
            ASSERT_EQ(n1, due) << "call " << i;
            ASSERT_EQ(n2, n1) << "call " << i;
            // Which pointer comes back tells where the frames went. In call 3 there is room for
            // 2999 of 3000 frames, so the result must lie in the core's buffer and not in dest.
            EXPECT_EQ(b == dest.data(), room >= due) << "call " << i;
            EXPECT_EQ(std::vector<float>(a, a + size_t(n1) * channels), std::vector<float>(b, b + size_t(n2) * channels))
                << "call " << i;
            at += size_t(frames);
        }
        auto end = kind ? endNotchFilter : endFilter;
        end(own);
        end(into);
    }
}

// The convolution runs in single precision: against the sum in double precision (the taps and
// the gain as designed, every product and sum exact to double) every sample stays within a
// eighth of a 16-bit step (the worst seen is a sixteenth), for each kind of filter at each quality, on full-scale noise
// and on a tone at full scale in the band.
TEST(Fir, SinglePrecisionStaysWithinAnEighthOfASixteenBitStep)
{
    const int rate = 48000, frames = 6000, channels = 2;
    // One 16-bit step is 1/32768 of full scale; an eighth of it is about 3.8e-6.
    const double bound = 0.125 / 32768.0;
    struct Case {
        int type, f1, f2;
    } cases[] = {{FILTER_LOWPASS, 1000, 1000},
                 {FILTER_HIGHPASS, 1000, 1000},
                 {FILTER_BANDPASS, 1000, 5000},
                 {FILTER_BANDSTOP, 1000, 5000}};
    std::vector<float> loud = noise(frames, channels, 5);
    // Doubling and clamping puts about half of the samples at full scale, which loads the sums far
    // more than plain noise.
    for (float& v : loud) v = v >= 0 ? std::min(1.0f, v * 2) : std::max(-1.0f, v * 2);
    const std::vector<std::vector<float>> inputs{loud, tone(3000, rate, frames, channels, 1.0)};
    for (const Case& k : cases)
        for (int taps : {129, 257, 513})
            for (const std::vector<float>& in : inputs) {
                SCOPED_TRACE(testing::Message() << "type " << k.type << " taps " << taps);
                filter* f = initFilter(rate, channels, k.type, taps, k.f1, k.f2);
                ASSERT_NE(f, nullptr);
                const std::vector<float> out = stream(f, false, in, channels, 1920);
                ASSERT_EQ(out.size(), in.size());
                const int n = f->coefficients;
                // Samples before the start and after the end count as silence, matching a filter
                // that starts empty and is flushed at the end.
                auto x = [&](int i, int ch) {
                    return i < 0 || i >= frames ? 0.0 : double(in[size_t(i) * channels + ch]);
                };
                double worst = 0;
                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < channels; ++ch) {
                        double y = f->h[0] * x(i, ch);
                        // The stored half of the kernel serves both sides: h[j] weighs the frame j
                        // ahead and the frame j behind, and h[0] has been counted once above. The
                        // gain is kept apart from the taps and applied to the finished sum.
                        for (int j = 1; j < n; ++j) y += f->h[j] * (x(i + j, ch) + x(i - j, ch));
                        worst = std::max(worst, std::fabs(double(out[size_t(i) * channels + ch]) - y * f->gain));
                    }
                EXPECT_LT(worst, bound);
                RecordProperty("worst", std::to_string(worst));
                endFilter(f);
            }
}

// Long kernels go by transform blocks: whatever the sizes of the blocks a render hands the
// filter (odd ones, ones around the look-ahead and the transform sizes, one frame at a time),
// every sample is the double sum over the taps rounded once to float, within an eighth of a
// 16-bit step, and the same bits as the whole signal filtered in one call.
TEST(Fir, TransformBlocksGiveTheDoubleSumAtEveryChunking)
{
    const int rate = 48000, frames = 9000;
    const double bound = 0.125 / 32768.0;
    struct Case {
        // Besides the usual lengths this has three channels, one channel, and 259 taps, where the
        // coefficient count is odd (129).
        int taps, channels, type;
    } cases[] = {{129, 2, FILTER_LOWPASS},  {257, 2, FILTER_BANDPASS}, {257, 1, FILTER_LOWPASS},
                 {513, 2, FILTER_HIGHPASS}, {513, 3, FILTER_BANDSTOP}, {259, 2, FILTER_LOWPASS},
                 {1025, 2, FILTER_BANDPASS}};
    // Each list is repeated in turn until the input is used up. The first hands over the whole
    // signal in one call and so has to stay first: its output is what the others are compared
    // with.
    const std::vector<std::vector<int>> chunkings{
        {frames}, {1920}, {1}, {7, 127, 255, 256, 257, 1793, 1794, 1795}, {4096, 4097, 3}, {511, 512, 513, 2047}};
    for (const Case& k : cases) {
        std::vector<float> in = noise(frames, k.channels, unsigned(k.taps + k.channels));
        for (float& v : in) v = v >= 0 ? std::min(1.0f, v * 2) : std::max(-1.0f, v * 2);
        std::vector<float> whole;
        for (const std::vector<int>& sizes : chunkings) {
            SCOPED_TRACE(testing::Message() << "taps " << k.taps << " channels " << k.channels << " first chunk "
                                            << sizes[0]);
            filter* f = initFilter(rate, k.channels, k.type, k.taps, 1000, 5000);
            ASSERT_NE(f, nullptr);
            std::vector<float> out;
            size_t next = 0;
            for (int at = 0; at < frames;) {
                // Wraps round the list, and cuts the last chunk to what is left so the sizes need
                // not add up to 9000.
                const int n = std::min(sizes[next++ % sizes.size()], frames - at);
                int got = 0;
                float* p = doFilter(f, in.data() + size_t(at) * k.channels, nullptr, n, got);
                // With one frame at a time the early calls yield nothing, since the look-ahead
                // isn't filled yet; the pointer is null then.
                if (p) out.insert(out.end(), p, p + size_t(got) * k.channels);
                at += n;
            }
            int got = 0;
            float* p = doFilter(f, nullptr, nullptr, 0, got);
            if (p) out.insert(out.end(), p, p + size_t(got) * k.channels);
            ASSERT_EQ(out.size(), in.size());
            // Only the first chunking of a case is held against the double sum, which is the slow
            // part. The others must equal it bit for bit, so they keep the bound too.
            if (whole.empty()) {
                const int c = f->coefficients;
                auto x = [&](int i, int ch) {
                    return i < 0 || i >= frames ? 0.0 : double(in[size_t(i) * k.channels + ch]);
                };
                double worst = 0;
                for (int i = 0; i < frames; ++i)
                    for (int ch = 0; ch < k.channels; ++ch) {
                        double y = f->h[0] * x(i, ch);
                        for (int j = 1; j < c; ++j) y += f->h[j] * (x(i + j, ch) + x(i - j, ch));
                        worst = std::max(worst, std::fabs(double(out[size_t(i) * k.channels + ch]) - y * f->gain));
                    }
                EXPECT_LT(worst, bound);
                whole = out;
            } else {
                EXPECT_EQ(out, whole);
            }
            endFilter(f);
        }
    }
}

// A kernel longer than the largest transform holds (more than 16384 coefficients) is summed
// directly, as short kernels are: within an eighth of a 16-bit step of the double sum.
TEST(Fir, KernelsPastTheLargestTransformTakeTheDirectSum)
{
    // 40001 taps give 20000 coefficients. The input of 300 frames is far shorter than that
    // look-ahead, so the whole output comes from the flush.
    const int frames = 300, taps = 2 * 20000 + 1;
    const std::vector<float> in = noise(frames, 1, 11);
    filter* f = initFilter(48000, 1, FILTER_LOWPASS, taps, 3000, 3000);
    ASSERT_NE(f, nullptr);
    const std::vector<float> out = stream(f, false, in, 1, 128);
    ASSERT_EQ(out.size(), in.size());
    // Every 37th frame is enough, from 0 to 296: each costs a sum over 20000 coefficients.
    for (int i = 0; i < frames; i += 37) {
        double y = f->h[0] * in[size_t(i)];
        for (int j = 1; j < f->coefficients; ++j)
            y += f->h[j] * ((i + j < frames ? double(in[size_t(i + j)]) : 0.0) + (i - j >= 0 ? double(in[size_t(i - j)]) : 0.0));
        EXPECT_NEAR(out[size_t(i)], y * f->gain, 0.125 / 32768.0) << "frame " << i;
    }
    endFilter(f);
}

// Settings at the limits of the design: an edge at zero and band edges in the wrong order must
// give null, while an empty band is a valid filter.
TEST(Fir, DesignEdges)
{
    EXPECT_EQ(initFilter(44100, 1, FILTER_LOWPASS, 129, 0, 0), nullptr);
    EXPECT_EQ(initFilter(44100, 1, FILTER_BANDPASS, 129, 600, 400), nullptr);
    // Band-stop of an empty band passes the sound unchanged.
    filter* f = initFilter(44100, 1, FILTER_BANDSTOP, 129, 1000, 1000);
    ASSERT_NE(f, nullptr);
    // The centre is exactly 1, while the other taps come from subtracting nearly equal values and
    // may keep a trace of rounding.
    EXPECT_EQ(f->h[0], 1.0);
    for (int k = 1; k < f->coefficients; ++k) EXPECT_NEAR(f->h[k], 0.0, 1e-15);
    const std::vector<float> in = noise(3000, 1, 3);
    // Exact equality also means that the gain correction must come out as 1.
    EXPECT_EQ(stream(f, false, in, 1, 1000), in);
    endFilter(f);
    // Both edges at half the rate: a band of nothing, silence.
    filter* z = initFilter(44100, 1, FILTER_BANDPASS, 129, 22050, 22050);
    ASSERT_NE(z, nullptr);
    for (float v : stream(z, false, in, 1, 1000)) EXPECT_EQ(v, 0.0f);
    endFilter(z);
    // Ending a null filter must be accepted, so callers may pass on a failed build.
    endFilter(nullptr);
}

TEST(Notch, TonesAttenuatedAsTheClosedFormSays)
{
    const int rate = 48000;
    int freqs[2] = {100, 50}; // sorted by the build
    notch* n = initNotchFilter(rate, 2, 0.98, 2, freqs);
    ASSERT_NE(n, nullptr);
    // Pins the build's order as well as the formula: 50 Hz was given second yet lands in the first
    // section. 0.9604 is 0.98 squared.
    EXPECT_DOUBLE_EQ(n->sections[2], -(1 + 0.9604) * std::cos(2 * M_PI * 50 / 48000));
    // Closed form of one section: (1 + A(z)) / 2.
    auto gain = [&](double hz) {
        std::complex<double> total = 1;
        for (double f : {50.0, 100.0}) {
            const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / rate);
            const double k2 = 0.9604, c1 = -(1 + k2) * std::cos(2 * M_PI * f / rate);
            // The numerator is the denominator with its coefficients reversed, so A has magnitude
            // 1 and changes only the phase. At f it equals -1 and (1 + A) / 2 is 0; at 0 Hz it
            // equals 1 and the section passes the sound in full.
            const std::complex<double> A = (k2 + c1 * z1 + z1 * z1) / (1.0 + c1 * z1 + k2 * z1 * z1);
            // The sections run one after another, so their gains multiply.
            total *= (1.0 + A) / 2.0;
        }
        return std::abs(total);
    };
    for (double hz : {50.0, 100.0, 75.0, 300.0, 1000.0}) {
        SCOPED_TRACE(hz);
        // A fresh core for each tone, so no ringing from the previous one is left in the sections.
        notch* s = initNotchFilter(rate, 2, 0.98, 2, freqs);
        const std::vector<float> in = tone(hz, rate, rate * 2, 2);
        const std::vector<float> out = stream(s, true, in, 2, 1920);
        ASSERT_EQ(out.size(), in.size());
        // The second second, after the sections settle.
        const double g = rms(out.data() + size_t(rate) * 2, rate, 2, 1) / rms(in.data() + size_t(rate) * 2, rate, 2, 1);
        // The fixed part carries the notch frequencies, where the expected gain is about 0 and a
        // purely relative tolerance would leave no room.
        EXPECT_NEAR(g, gain(hz), 0.01 + 0.02 * gain(hz));
        endNotchFilter(s);
    }
    EXPECT_LT(gain(50), 0.01);
    endNotchFilter(n);
    // Refused settings give null: a third argument of 0, and below it a frequency of 30000 Hz,
    // above half the rate of 48000.
    EXPECT_EQ(initNotchFilter(rate, 1, 0.0, 1, freqs), nullptr);
    int high[1] = {30000};
    EXPECT_EQ(initNotchFilter(rate, 1, 0.98, 1, high), nullptr);
}

TEST(Delay, EchoTapAtItsFrameWithTheNorm)
{
    int delays[1] = {150}, types[1] = {0};
    double decays[1] = {0.5}, depths[1] = {1.0}, speeds[1] = {1.0};
    chorus* c = initChorus(44100, 1, 22050, -1.0, 0.8, 0.5, 1, delays, decays, types, depths, speeds);
    ASSERT_NE(c, nullptr);
    // (150 + 1) ms at 44.1 frames per ms is 6659.1, cut to 6659; the depth of 1 ms is cut to 44
    // frames.
    EXPECT_EQ(c->delays[0], 6659);
    EXPECT_EQ(c->depths[0], 44);
    EXPECT_DOUBLE_EQ(c->norm, 0.75);
    // The output starts at 1 rather than 0, so a frame doChorus left unwritten would fail the
    // silence check.
    std::vector<float> in(8000, 0.0f), out(8000, 1.0f);
    in[0] = 1.0f;
    doChorus(c, in.data(), out.data(), 8000);
    EXPECT_FLOAT_EQ(out[0], float(0.75 * 0.8 * 0.5));
    // a = tan(pi/4) is 1 within rounding.
    for (int i = 1; i < 8000; ++i) {
        // The echo sits at 6659 - 1 - 44 = 6614, the one frame after the first that may sound.
        if (i != 6614) EXPECT_NEAR(out[size_t(i)], 0.0f, 1e-9) << i;
    }
    // The direct sound is 0.75 * 0.8 * 0.5 = 0.3, and the echo is that times the decay of 0.5, so
    // 0.15.
    EXPECT_FLOAT_EQ(out[6614], float(0.5 * 0.75 * 0.8 * 0.5));
    endChorus(c);
}

TEST(Delay, PhaserFeedsItsTapsBack)
{
    int delays[1] = {100}, types[1] = {0};
    double decays[1] = {0.5}, depths[1] = {1.0}, speeds[1] = {1.0};
    phaser* p = initPhaser(44100, 1, 22050, -1.0, 1.0, 1.0, 1, delays, decays, 0, types, depths, speeds);
    ASSERT_NE(p, nullptr);
    // (100 + 1) * 44.1 is cut to 4454, and less 1 and 44 that leaves 4409 frames for one round
    // trip.
    const int tap = int((100 + 1) * 44.1) - 1 - 44;
    std::vector<float> in(4 * tap, 0.0f), out(in.size());
    in[0] = 1.0f;
    doPhaser(p, in.data(), out.data(), int(in.size()));
    // Wetness 1: only e is heard; each round trip multiplies by the decay.
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[size_t(tap)], 0.375f);
    // The second echo shows the feedback: it is the first one, 0.375, delayed and halved again.
    EXPECT_FLOAT_EQ(out[size_t(2 * tap)], 0.1875f);
    endPhaser(p);
}

TEST(Delay, ModulationTablesAndRefusals)
{
    // Sine of period 400 around M - D, reaching M at P/4 and M - 2D at 3P/4.
    int* s = calcModulation(1, 400, 1000, 50);
    EXPECT_EQ(s[0], 950);
    EXPECT_EQ(s[100], 1000);
    EXPECT_EQ(s[300], 900);
    std::free(s);
    int* t = calcModulation(2, 400, 1000, 50);
    // Shape 2 rises: it starts at M - 2D = 900 and has reached M - D = 950 half-way through the
    // period.
    EXPECT_EQ(t[0], 900);
    EXPECT_EQ(t[200], 950);
    std::free(t);
    int* q = calcModulation(3, 400, 1000, 50);
    // Shape 3 starts at M = 1000 and ends the period at M - D = 950, so it covers half the range
    // of the other two.
    EXPECT_EQ(q[0], 1000);
    EXPECT_EQ(q[399], 950);
    std::free(q);
    // A modulated tap of depth 0 is a fixed tap rather than a refusal.
    int delays[1] = {20}, types[1] = {1};
    double decays[1] = {0.5}, depths[1] = {0.0}, speeds[1] = {1.0};
    chorus* c = initChorus(44100, 2, 5000, -1.0, 0.8, 0.5, 1, delays, decays, types, depths, speeds);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->depths[0], 0);
    // With no depth the table starts at the plain delay: 20 ms is 882 frames, less 1 gives 881.
    EXPECT_EQ(c->tables[0][0], int(20 * 44.1) - 1);
    endChorus(c);
    // Refusals name the setting.
    EXPECT_EQ(initChorus(44100, 1, 30000, -1.0, 0.8, 0.5, 1, delays, decays, types, depths, speeds), nullptr);
    // The text belongs to the latest refusal, so it has to be read before another build is tried.
    EXPECT_STREQ(coreRefusal(), "Invalid lowpass frequency");
    double speed0[1] = {0.0}, depth1[1] = {2.0};
    // The depth is 2 here, so the speed alone is at fault. Echoes are numbered from 1 in the
    // message though the arrays start at 0.
    EXPECT_EQ(initChorus(44100, 1, 5000, -1.0, 0.8, 0.5, 1, delays, decays, types, depth1, speed0), nullptr);
    EXPECT_STREQ(coreRefusal(), "Modulation speed of echo 1 out of range");
    double bad[1] = {1.5};
    EXPECT_EQ(initPhaser(44100, 1, 5000, -1.0, 0.8, 0.5, 1, delays, bad, 0, types, depths, speeds), nullptr);
    EXPECT_STREQ(coreRefusal(), "Decay of echo 1 out of range");
    // Modulated taps swing over their stated ranges.
    int d2[1] = {100}, sine[1] = {1};
    double dep[1] = {5.0}, sp[1] = {10.0};
    chorus* m = initChorus(44100, 1, 22050, -1.0, 1.0, 1.0, 1, d2, decays, sine, dep, sp);
    ASSERT_NE(m, nullptr);
    const int T = m->delays[0], D = m->depths[0];
    int lo = 1 << 30, hi = -1;
    // Scans one whole period; the table repeats after that.
    for (int j = 0; j < m->periods[0]; ++j) {
        lo = std::min(lo, m->tables[0][j]);
        hi = std::max(hi, m->tables[0][j]);
    }
    // T - 1 plays the part of M in calcModulation, so the sine swings from there down to 2D less.
    // One frame of slack covers whole-number entries and a period whose samples miss the exact
    // peak.
    EXPECT_NEAR(hi, T - 1, 1);
    EXPECT_NEAR(lo, T - 1 - 2 * D, 1);
    endChorus(m);
}

TEST(Spectral, FftMatchesTheDefinition)
{
    std::vector<Complex> x(64);
    for (int i = 0; i < 64; ++i) x[size_t(i)] = {std::sin(i * 0.3) + 0.1 * i, std::cos(i * 0.7)};
    std::vector<Complex> X = x;
    // The second argument is the power of two, 6 for 64 points, and the transform works in place;
    // x stays untouched for the comparison with the plain sum.
    fft(X.data(), 6, false);
    for (int k = 0; k < 64; ++k) {
        std::complex<double> s = 0;
        for (int j = 0; j < 64; ++j)
            s += std::complex<double>(x[size_t(j)].re, x[size_t(j)].im) * std::polar(1.0, -2 * M_PI * j * k / 64);
        EXPECT_NEAR(X[size_t(k)].re, s.real(), 1e-9);
        EXPECT_NEAR(X[size_t(k)].im, s.imag(), 1e-9);
    }
    // Running the inverse on the result must give back the input at its own level, so the division
    // by 64 belongs to the inverse and not to the caller.
    fft(X.data(), 6, true);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(X[size_t(i)].re, x[size_t(i)].re, 1e-12);
}

namespace {

// Runs blocks of `frames` frames through a stream; returns the output, the input m blocks late.
template <typename Record, typename Process>
std::vector<float> spectral(Record& r, const std::vector<float>& in, int channels, int frames, Process&& p)
{
    // Sizes given to the record count samples over all channels, not frames.
    const int n = frames * channels;
    r.InitData(n, channels);
    std::vector<float> out(in.size());
    // Only whole blocks are run; a remainder shorter than a block would stay zero in the output.
    // The record is left alive so the caller can read its delay, and the caller must call
    // DeleteData.
    for (size_t at = 0; at + size_t(n) <= in.size(); at += size_t(n)) r.run(in.data() + at, out.data() + at, p);
    return out;
}

} // namespace

TEST(Spectral, EqualizerUnityIsTheInputLateAndOneBandRemoved)
{
    const int rate = 44100, frames = 1920;
    std::vector<float> in = noise(frames * 40, 2, 5);
    ModuleData_EQUALIZER eq;
    const double ones[6] = {1, 1, 1, 1, 1, 1};
    std::vector<float> out =
        spectral(eq, in, 2, frames, [&](quenlo::AudioSpectrum& s, SpectralStream&) { s.Equalize(ones, 6); });
    // The delay is whole blocks: 2 * 1920 frames of two channels is 7680 samples. It is known only
    // after the run has set the record up.
    const size_t late = size_t(eq.blocks) * frames * 2;
    EXPECT_EQ(eq.blocks, 2);
    double err = 0, sig = 0;
    // Leaves out another 4096 frames past the delay, so the start of the stream does not count as
    // error.
    for (size_t i = late + 4096 * 2; i < in.size(); ++i) {
        err += std::pow(out[i] - in[i - late], 2);
        sig += std::pow(in[i - late], 2);
    }
    // The error may hold at most a millionth of the signal's power.
    EXPECT_GT(10 * std::log10(sig / err), 60.0);
    eq.DeleteData();
    // The lowest band at gain 0: its tone goes, a tone in the fifth band stays.
    std::vector<float> mix = tone(60, rate, frames * 40, 1, 0.4);
    const std::vector<float> hi = tone(5000, rate, frames * 40, 1, 0.4);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += hi[i];
    ModuleData_EQUALIZER cut;
    const double g[6] = {0, 1, 1, 1, 1, 1};
    out = spectral(cut, mix, 1, frames, [&](quenlo::AudioSpectrum& s, SpectralStream&) { s.Equalize(g, 6); });
    // Measures blocks 10 to 29 of 40, clear of the start and of the end.
    const int from = frames * 10, len = frames * 20;
    // The removed tone may keep a twentieth of its 0.4, while the one in the untouched band must
    // hold its level within 0.02.
    EXPECT_LT(level(out.data() + from, len, 1, 60, rate), 0.02);
    EXPECT_NEAR(level(out.data() + from, len, 1, 5000, rate), 0.4, 0.02);
    cut.DeleteData();
}

TEST(Spectral, PitchShiftDoublesAndHalves)
{
    const int rate = 44100, frames = 1920;
    const std::vector<float> in = tone(440, rate, frames * 40, 1, 0.5);
    for (auto [f, w] : {std::pair{2.0, 880.0}, std::pair{0.5, 220.0}}) {
        // Plain copies, because a lambda may not capture structured bindings before C++20.
        const double factor = f, want = w;
        ModuleData_PITCH p;
        const std::vector<float> out = spectral(p, in, 1, frames, [&](quenlo::AudioSpectrum& s, SpectralStream& st) {
            // The callback receives the stream as its base type; the cast holds because p is the
            // record handed to spectral. Analysis must come first, as the shift works on what it
            // found, and both states carry over from block to block.
            auto& d = static_cast<ModuleData_PITCH&>(st);
            s.Analyse(d.analysis);
            s.Shift(factor, d.synthesis);
        });
        const int from = frames * 10, len = frames * 20;
        const double target = level(out.data() + from, len, 1, want, rate);
        const double source = level(out.data() + from, len, 1, 440, rate);
        EXPECT_GT(target, 0.2) << factor;
        // Checks that the pitch moved rather than gained a second voice: 440 Hz must fall below a
        // tenth of the new tone.
        EXPECT_LT(source, target / 10) << factor;
        p.DeleteData();
    }
}

TEST(Spectral, SmallBlocksAreCollectedInsideTheWindow)
{
    ModuleData_EQUALIZER eq;
    const double ones[6] = {1, 1, 1, 1, 1, 1};
    const std::vector<float> in = noise(256 * 80, 1, 9);
    const std::vector<float> out =
        spectral(eq, in, 1, 256, [&](quenlo::AudioSpectrum& s, SpectralStream&) { s.Equalize(ones, 6); });
    // Small blocks need more of them to fill the window: 8 * 256 = 2048 frames of delay, against 2
    // blocks of 1920.
    EXPECT_EQ(eq.blocks, 8);
    const size_t late = size_t(eq.blocks) * 256;
    double err = 0, sig = 0;
    for (size_t i = late + 4096; i < in.size(); ++i) {
        err += std::pow(out[i] - in[i - late], 2);
        sig += std::pow(in[i - late], 2);
    }
    EXPECT_GT(10 * std::log10(sig / err), 60.0);
    eq.DeleteData();
}

TEST(Delay, OneFixedEchoTapAsAecho)
{
    VM_REQUIRE_FFMPEG();
    // 48 kHz, 150 ms, decay 0.5, gain 0.8, wetness 0.5, low-pass at half the rate (no filtering):
    // y = 0.75 * 0.4 * x + 0.5 * 0.75 * 0.4 * x[n - 7199].
    const int rate = 48000, frames = 24000;
    int delays[1] = {150}, types[1] = {0};
    double decays[1] = {0.5}, depths[1] = {1.0}, speeds[1] = {1.0};
    chorus* c = initChorus(rate, 1, rate / 2, -1.0, 0.8, 0.5, 1, delays, decays, types, depths, speeds);
    ASSERT_NE(c, nullptr);
    const std::vector<float> in = noise(frames, 1, 11);
    // The same settings as the impulse test but at 48000: the tap is at (150 + 1) * 48 - 1 - 48 =
    // 7199 frames.
    std::vector<float> out(in.size());
    doChorus(c, const_cast<float*>(in.data()), out.data(), frames);
    endChorus(c);
    const std::string src = vmtest::tempPath("afx_echo_in.f32"), dst = vmtest::tempPath("afx_echo_out.f32");
    ASSERT_TRUE(vmtest::writeFile(src, in.data(), in.size() * sizeof(float)));
    // The aecho numbers restate the formula above: 0.75 * 0.4 = 0.3 for the direct sound, half of
    // it, 0.15, for the echo, and 7199 frames at 48 per ms make 149.97917 ms.
    const auto r = vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", src,
                                "-af", "aecho=0.3:1:149.97917:0.15", "-f", "f32le", dst},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> bytes = vmtest::readFile(dst);
    // At least as long, not equal: aecho lets the echo ring on past the end of the input. Only the
    // input's length is compared.
    ASSERT_GE(bytes.size(), in.size() * sizeof(float));
    const float* ref = reinterpret_cast<const float*>(bytes.data());
    double worst = 0;
    for (int i = 0; i < frames; ++i) worst = std::max(worst, double(std::fabs(ref[i] - out[size_t(i)])));
    EXPECT_LT(worst, 1e-5);
}

TEST(Fir, LowPassEqualsAfirWithTheSameTaps)
{
    VM_REQUIRE_FFMPEG();
    const int rate = 48000, frames = 12000;
    filter* f = initFilter(rate, 1, FILTER_LOWPASS, 257, 2000, 2000);
    ASSERT_NE(f, nullptr);
    const int c = f->coefficients;
    // The kernel as an impulse response, gain correction included.
    std::vector<float> ir;
    // Unfolds the stored half into the full kernel: 257 taps give 128 coefficients, so k runs from
    // -127 to 127 and 255 values are written.
    for (int k = -(c - 1); k <= c - 1; ++k) ir.push_back(float(f->h[std::abs(k)] * f->gain));
    const std::vector<float> in = noise(frames, 1, 21);
    const std::vector<float> out = stream(f, false, in, 1, 1920);
    endFilter(f);
    const std::string src = vmtest::tempPath("afx_afir_in.f32"), irPath = vmtest::tempPath("afx_afir_ir.f32"),
                      dst = vmtest::tempPath("afx_afir_out.f32");
    ASSERT_TRUE(vmtest::writeFile(src, in.data(), in.size() * sizeof(float)));
    ASSERT_TRUE(vmtest::writeFile(irPath, ir.data(), ir.size() * sizeof(float)));
    const auto r = vmtest::run({"ffmpeg", "-v",
                                "error",  "-y",
                                "-f",     "f32le",
                                "-ar",    "48000",
                                "-ac",    "1",
                                "-i",     src,
                                "-f",     "f32le",
                                "-ar",    "48000",
                                "-ac",    "1",
                                "-i",     irPath,
                                "-lavfi", "[0][1]afir=gtype=none:dry=1:wet=1:irgain=1",
                                "-f",     "f32le",
                                dst},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> bytes = vmtest::readFile(dst);
    const float* ref = reinterpret_cast<const float*>(bytes.data());
    const size_t got = bytes.size() / sizeof(float);
    ASSERT_GE(got, size_t(frames - c));
    // afir is causal: its output lags ours by c - 1 frames. Its dry/wet convention differs
    // between versions (this one doubles at dry 1, wet 1), so the level is taken as it comes and
    // must be one of the two.
    double cross = 0, power = 0;
    // Keeps the shifted index inside the file: the last read is at n - 1 + c - 1, which must stay
    // below got.
    const int n = std::min(frames, int(got) - (c - 1));
    for (int i = 0; i < n; ++i) {
        cross += double(ref[i + c - 1]) * out[size_t(i)];
        power += double(out[size_t(i)]) * out[size_t(i)];
    }
    // The least-squares level: the factor by which our output comes closest to the reference.
    // Noise input keeps power well above zero.
    const double scale = cross / power;
    EXPECT_TRUE(std::fabs(scale - 1) < 1e-4 || std::fabs(scale - 2) < 2e-4) << scale;
    double worst = 0;
    // With the level divided out, what is left is a difference in shape, which a wrong tap or a
    // wrong shift would cause.
    for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(ref[i + c - 1] / scale - out[size_t(i)]));
    EXPECT_LT(worst, 1e-5);
}
