// Audio Transition, Volume, Audio Overlay and the Simple Audio Switcher: the laws on both sample
// paths, their tables of saturation and single inputs, and ffmpeg's acrossfade, volume, amix
// and pan doing the same work.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "avhost.h"
#include "ffjudge.h"
#include "xoeffects.h"

namespace {

// The effects' field ids as the declaration fills them.
void declareCells()
{
    // The ids are globals, so they are written again before each test. Each effect numbers its
    // fields from 0, which is why ids repeat between effects. The eight channel volumes follow the
    // master as ids 2 to 9.
    PARAM_INPUT1 = 0, PARAM_INPUT2 = 1, PARAM_INFADE = 2, PARAM_OUTFADE = 3;
    AUDIOVOLUME_INPUT = 0, AUDIOVOLUME_MASTER = 1;
    for (int k = 0; k < 8; ++k) AUDIOVOLUME_CHANNEL[k] = 2 + k;
    AUDIOOVERLAY_INPUT1 = 0, AUDIOOVERLAY_INPUT2 = 1, AUDIOOVERLAY_RATIO = 2;
    PARAM_INPUT = 0, PARAM_CH1 = 1, PARAM_CH2 = 2;
}

// The fixture behind all four suites, which are aliases of it. A test sets up the host's inputs
// and samples, calls at() for the time range, then buffer() if it drives the container path, and
// then calls the effect. gtest builds a new fixture for each test, so settings made on the host do
// not carry over.
struct Audio : ::testing::Test {
    void SetUp() override { declareCells(); }
    // A request of [t0, t1] within a segment [A, B].
    void at(double t0, double t1, double A = 0.0, double B = 1.0)
    {
        // buffer() and the render calls read these fields, so at() has to come before them.
        host.hi.rangeStart = t0;
        host.hi.rangeEnd = t1;
        host.hi.clipStart = A;
        host.hi.clipEnd = B;
    }
    // A container of the request measured from the segment start, as the render graph makes it.
    TwAudioOne* buffer(int layout, uint32_t bits, uint32_t channels = 2)
    {
        // A request of [0.05, 0.15] in a segment starting at 0 gives a container from 0.05 to
        // 0.15, which is 4800 frames at 48 kHz. The same request in a segment starting at 0.05
        // would run from 0 to 0.1.
        TwAudioOne* ao = TwAudioOneCreate(host.hi.rangeStart - host.hi.clipStart, host.hi.rangeEnd - host.hi.clipStart,
                                          layout, host.hi.audioRate, channels, bits);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_NE(ao, nullptr);
        // The fixture owns the container until TearDown, so a test may go on reading it after
        // making others and must not delete it itself.
        held.push_back(ao);
        return ao;
    }
    void TearDown() override
    {
        for (TwAudioOne* ao : held) TwAudioOneDelete(ao);
        // Checked after every test, so the error cases that leave an effect early are held to it
        // as well.
        EXPECT_EQ(host.copies, 0);
    }
    // host() is the pointer handed to the effects. inputs ties a field id to a sound number and
    // samples holds that sound's interleaved values. Number 0 means that nothing is assigned.
    avhost::Host host;
    std::vector<TwAudioOne*> held;
};

// n counts values, not frames: 96000 is one second of stereo at 48 kHz.
std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

// Takes over the sound: the values are copied out and the sound is deleted, so the caller must not
// touch s afterwards.
std::vector<float> soundValues(t_XoSound* s)
{
    std::vector<float> v(s->data, s->data + size_t(s->samples) * s->channels);
    XoSoundDelete(s);
    return v;
}

// ffmpeg's interleaved 32-bit float output of a filter graph over lavfi or raw float inputs.
std::vector<float> ffFloats(const std::vector<std::string>& inputs, const std::string& graph, int channels)
{
    // -y lets ffmpeg write over an output left by an earlier call, as the name asked for below is
    // the same each time. -v error keeps the captured output down to the errors shown on failure.
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    const std::string out = vmtest::tempPath("ff.f32");
    for (const std::string& a : {std::string("-filter_complex"), graph, std::string("-ac"), std::to_string(channels),
                                 std::string("-f"), std::string("f32le"), out})
        argv.push_back(a);
    const auto r = vmtest::run(argv, true);
    // A failure is recorded here but does not stop the test, so callers check the length of the
    // result before they index it.
    EXPECT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> bytes = vmtest::readFile(out);
    // Four bytes make one value. The bytes are taken as they stand, which needs a little-endian
    // machine to match f32le.
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// Writes the values to a headerless file and returns the ffmpeg arguments that read it back. Raw
// data does not tell its format, rate or channel count, so these options have to stand before -i.
// Two inputs of one command need different names, or the second file would replace the first.
std::vector<std::string> rawInput(const std::vector<double>& v, int channels, const std::string& name,
                                  const char* format = "f32le")
{
    const std::string path = vmtest::tempPath(name);
    if (std::string(format) == "f32le") {
        std::vector<float> f(v.begin(), v.end());
        vmtest::writeFile(path, f.data(), f.size() * 4);
    } else {
        // Formats other than f32le are written as 16-bit integers. The conversion drops the
        // fraction, and the values must already lie within -32768 to 32767.
        std::vector<int16_t> s(v.begin(), v.end());
        vmtest::writeFile(path, s.data(), s.size() * 2);
    }
    return {"-f", format, "-ar", "48000", "-ac", std::to_string(channels), "-i", path};
}

// Channel c runs at (c + 1) times the frequency, so 400 Hz gives 400 Hz on the first channel and
// 800 Hz on the second. Swapped or mixed channels then show up in a comparison.
std::vector<double> tone(size_t frames, int channels, double freq, double level)
{
    std::vector<double> v(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * size_t(channels) + size_t(c)] =
                level * std::sin(6.283185307179586 * freq * (c + 1) * double(i) / 48000.0);
    return v;
}

// Takes the second signal as the reference and the difference as noise. It walks the length of the
// first, so the second must be at least as long.
double snrDb(const std::vector<float>& ours, const std::vector<float>& theirs)
{
    double s = 0, e = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        s += double(theirs[i]) * theirs[i];
        e += (double(ours[i]) - theirs[i]) * (double(ours[i]) - theirs[i]);
    }
    // Identical signals have no noise to divide by and get a fixed 200 dB, above the threshold
    // used here.
    return e == 0 ? 200.0 : 10.0 * std::log10(s / e);
}

using AudioTransition = Audio;
using Volume = Audio;
using AudioOverlay = Audio;
using Switcher = Audio;

} // namespace

// The law is s1 (1 - a) + s2 a, with a the position within the segment. A mode of 0 keeps that
// input at full level in place of its fade.
TEST_F(AudioTransition, SoundPathFollowsTheLinearLaw)
{
    AudioTransitionInit(host());
    EXPECT_EQ(host.ints[PARAM_INFADE], 1);
    EXPECT_EQ(host.ints[PARAM_OUTFADE], 1);
    host.inputs = {{PARAM_INPUT1, 1}, {PARAM_INPUT2, 2}};
    // Levels of different size and sign, so a swapped or missing weight changes the result.
    host.samples[1] = constant(96000, 0.8);
    host.samples[2] = constant(96000, -0.4);
    // The second row starts half way, at a = 0.5: 0.8 x 0.5 - 0.4 x 0.5 = 0.2. Its last frame has
    // a = 47999 / 48000, one step short of the end, which leaves -0.4 + 1.2 / 48000. A segment of
    // zero or negative length counts as a = 1, so with input 1 alone the result is silence.
    struct Case {
        double t0, t1, A, B;
        int mode1, mode2;
        bool one, two;
        double first, last; // first and last frame of channel 0
    } cases[] = {
        {0.0, 1.0, 0.0, 1.0, 1, 1, true, true, 0.8, 0.8 * (1.0 / 48000) - 0.4 * (47999.0 / 48000)},
        {0.5, 1.0, 0.0, 1.0, 1, 1, true, true, 0.2, -0.4 + 1.2 / 48000},      // starts at a = 0.5
        {2.0, 3.0, 2.0, 4.0, 0, 0, true, true, 0.4, 0.4},                     // sum
        {0.0, 1.0, 0.0, 1.0, 1, 0, true, true, 0.4, -0.4 + 0.8 / 48000},      // only 1 fades
        {0.0, 1.0, 0.0, 1.0, 1, 1, false, true, 0.0, -0.4 * 47999.0 / 48000}, // rises
        {0.0, 1.0, 0.0, 1.0, 1, 1, true, false, 0.8, 0.8 / 48000},            // falls
        {0.0, 1.0, 0.0, 1.0, 0, 1, true, false, 0.8, 0.8},                    // as is
        {0.0, 1.0, 0.0, 2.0, 1, 1, true, true, 0.8, 0.2 + 0.6 / 96000},       // half way
        {0.0, 1.0, 3.0, 3.0, 1, 1, true, true, -0.4, -0.4},                   // no segment: the incoming sound
        {0.0, 1.0, 3.0, 2.0, 1, 1, true, false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        at(c.t0, c.t1, c.A, c.B);
        // PARAM_INFADE governs input 1, the sound that falls, and PARAM_OUTFADE input 2, the sound
        // that rises, whatever the names suggest.
        host.ints[PARAM_INFADE] = c.mode1;
        host.ints[PARAM_OUTFADE] = c.mode2;
        host.inputs = {{PARAM_INPUT1, c.one ? 1 : 0}, {PARAM_INPUT2, c.two ? 2 : 0}};
        t_XoSound* s = AudioTransitionRenderAudio(host());
        ASSERT_NE(s, nullptr);
        const std::vector<float> v = soundValues(s);
        // Adding 0.5 before the cut rounds to the nearest frame, so a product just under a whole
        // number does not lose one. Half a second gives 24000 frames and 48000 values.
        ASSERT_EQ(v.size(), size_t(48000 * (c.t1 - c.t0) + 0.5) * 2);
        EXPECT_NEAR(v[0], c.first, 1e-5) << c.t0 << " " << c.A << "-" << c.B << " " << c.mode1 << c.mode2;
        // The second value from the end is channel 0 of the last stereo frame. When both sounds
        // fade over one second the mix moves by 1.2 / 48000 = 2.5e-5 per frame, so a ramp that is
        // one frame off misses the 1e-5 tolerance.
        EXPECT_NEAR(v[v.size() - 2], c.last, 1e-5) << c.t0 << " " << c.A << "-" << c.B << " " << c.mode1 << c.mode2;
    }
    // Errors.
    host.inputs = {};
    EXPECT_EQ(AudioTransitionRenderAudio(host()), nullptr);
    EXPECT_EQ(host.error, "No inputs are assigned");
    host.inputs = {{PARAM_INPUT1, 1}, {PARAM_INPUT2, 2}};
    // failing lists sound numbers. Input 1 still renders, so this shows that one failing input is
    // enough to fail the whole call.
    host.failing = {2};
    EXPECT_EQ(AudioTransitionRenderAudio(host()), nullptr);
    EXPECT_EQ(host.error, "Render failed");
}

// The container path works in 16-bit integers, so this test covers what the float path does not
// have: truncation and clamping.
TEST_F(AudioTransition, BufferPathSaturatesAndLimitsOneInput)
{
    TwAudioOne probe{};
    probe.layoutId = TW_LAYOUT_FLOATS;
    probe.bits = 32;
    // 0 means the format was refused and the probe now holds the one the effect takes. Asking
    // again with that same probe must therefore give 1.
    EXPECT_EQ(AudioTransitionProbeAudioUMP(host(), &probe), 0);
    EXPECT_EQ(probe.layoutId, TW_LAYOUT_RAW);
    EXPECT_EQ(probe.bits, 16u);
    EXPECT_EQ(AudioTransitionProbeAudioUMP(host(), &probe), 1);

    host.samples[1] = constant(9600, 30000);
    host.samples[2] = constant(9600, 20000);
    host.samples[3] = constant(9600, -30000);
    // With both fades the last frame has a = 4799 / 4800: 6.25 + 19995.83 = 20002.08, cut to
    // 20002. With only input 1 fading, 6.25 is cut to 6 before 20000 is added. The requests of
    // [0.05, 0.15] run past the segment's end, where a goes from 0.5 to 1.4998: input 2 stops at
    // its full 20000, while input 1 reaches 30000 x -0.4998 = -14993.75, cut towards zero.
    struct Case {
        double t0, t1, A, B;
        int mode1, mode2;
        intptr_t one, two;
        int first, last;
    } cases[] = {
        {0.0, 0.1, 0.0, 0.1, 0, 0, 1, 2, 32767, 32767},   // sum saturates up
        {0.0, 0.1, 0.0, 0.1, 0, 0, 3, 3, -32768, -32768}, // and down
        {0.0, 0.1, 0.0, 0.1, 1, 1, 1, 2, 30000, 20002},   // trunc(30000 / 4800 + 20000 * 4799 / 4800)
        {0.0, 0.1, 0.0, 0.1, 1, 0, 1, 2, 32767, 20006},   // trunc(s1 (1 - a)) + s2, clamped
        {0.0, 0.1, 0.0, 0.1, 0, 1, 1, 2, 30000, 32767},
        {0.05, 0.15, 0.0, 0.1, 1, 1, 0, 2, 10000, 20000},  // a single input never above 1
        {0.05, 0.15, 0.0, 0.1, 1, 1, 1, 0, 15000, -14993}, // fades on below zero: not clamped at 0
        {0.0, 0.1, 0.0, 0.1, 0, 0, 0, 2, 20000, 20000},    // as rendered
        {0.0, 0.1, 0.0, 0.0, 1, 1, 1, 2, 20000, 20000},    // no segment: the incoming sound
    };
    for (const Case& c : cases) {
        at(c.t0, c.t1, c.A, c.B);
        host.ints[PARAM_INFADE] = c.mode1;
        host.ints[PARAM_OUTFADE] = c.mode2;
        host.inputs = {{PARAM_INPUT1, c.one}, {PARAM_INPUT2, c.two}};
        TwAudioOne* ao = buffer(TW_LAYOUT_RAW, 16);
        ASSERT_EQ(AudioTransitionMakeAudioUMP(host(), ao), 1) << host.error;
        const auto* s = reinterpret_cast<const int16_t*>(ao->buffer);
        EXPECT_EQ(s[0], c.first) << c.t0 << " " << c.mode1 << c.mode2 << " " << c.one << c.two;
        // Samples are interleaved, so frame samples - 1 starts at twice that index.
        EXPECT_EQ(s[size_t(ao->samples - 1) * 2], c.last) << c.t0 << " " << c.mode1 << c.mode2 << " " << c.one << c.two;
    }
    // The last row left a segment of no length, so the error cases start from an ordinary one.
    at(0.0, 0.1);
    host.inputs = {};
    EXPECT_EQ(AudioTransitionMakeAudioUMP(host(), buffer(TW_LAYOUT_RAW, 16)), 0);
    EXPECT_EQ(host.error, "No inputs assigned");
    host.inputs = {{PARAM_INPUT1, 1}, {PARAM_INPUT2, 2}};
    // The format is checked again when the sound is made, so skipping the probe does not get
    // floats through.
    EXPECT_EQ(AudioTransitionMakeAudioUMP(host(), buffer(TW_LAYOUT_FLOATS, 32)), 0);
    EXPECT_EQ(host.error, "Unsupported audio layout");
    host.copyFails = true;
    EXPECT_EQ(AudioTransitionMakeAudioUMP(host(), buffer(TW_LAYOUT_RAW, 16)), 0);
    EXPECT_EQ(host.error, "Memory allocation error");
    // Cleared so that the next failure comes from the input and not from the copy.
    host.copyFails = false;
    host.failing = {2};
    EXPECT_EQ(AudioTransitionMakeAudioUMP(host(), buffer(TW_LAYOUT_RAW, 16)), 0);
}

// The tri curve is ffmpeg's linear fade, and d=1 makes the two one-second inputs overlap
// completely, so the output is as long as one input.
TEST_F(AudioTransition, MatchesFfmpegAcrossfade)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<double> one = tone(48000, 2, 440, 0.5), two = tone(48000, 2, 660, 0.5);
    std::vector<std::string> inputs = rawInput(one, 2, "x1.f32");
    for (const std::string& a : rawInput(two, 2, "x2.f32")) inputs.push_back(a);
    const std::vector<float> theirs = ffFloats(inputs, "[0][1]acrossfade=d=1:c1=tri:c2=tri", 2);
    ASSERT_EQ(theirs.size(), one.size());
    at(0.0, 1.0);
    // Sets both fade modes to 1, which the comparison with a two-sided crossfade needs.
    AudioTransitionInit(host());
    host.inputs = {{PARAM_INPUT1, 1}, {PARAM_INPUT2, 2}};
    host.samples[1] = one;
    host.samples[2] = two;
    t_XoSound* s = AudioTransitionRenderAudio(host());
    ASSERT_NE(s, nullptr);
    // 80 dB means that the error is at most a ten-thousandth of the signal's RMS level.
    EXPECT_GT(snrDb(soundValues(s), theirs), 80.0);
}

TEST_F(Volume, UnityExactSaturationStepsAndChannelsPastEight)
{
    AudioVolumeInit(host());
    // Field 1 is the master and fields 2 to 9 are the channel volumes.
    for (int k = 1; k < 10; ++k) EXPECT_EQ(host.floats[k], 1.0) << k;
    at(0.0, 0.1);
    host.inputs = {{AUDIOVOLUME_INPUT, 1}};
    // 1.0 leaves every format bit for bit.
    struct Format {
        int layout;
        uint32_t bits;
        std::vector<double> v;
    } formats[] = {{TW_LAYOUT_FLOATS, 32, tone(4800, 2, 1000, 0.9)},
                   {TW_LAYOUT_RAW, 16, {32767, -32768, 1, -1, 12345, -23456}},
                   {TW_LAYOUT_RAW, 8, {255, 0, 128, 127, 1, 200}}};
    for (const Format& f : formats) {
        host.samples[1] = f.v;
        TwAudioOne* ao = buffer(f.layout, f.bits);
        ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), ao), 1);
        const std::vector<double> got = avhost::values(ao);
        // Only the values given are compared; the raw lists are far shorter than the container.
        // Float samples are expected after a trip through 32 bits, since 0.9 times a sine is
        // rarely exact in a float.
        for (size_t k = 0; k < f.v.size(); ++k)
            ASSERT_EQ(got[k], f.layout == TW_LAYOUT_FLOATS ? double(float(f.v[k])) : f.v[k]) << f.bits << " " << k;
    }
    // A master of 2 saturates full-scale samples.
    host.floats[AUDIOVOLUME_MASTER] = 2.0;
    host.samples[1] = {32767, -32768, 20000, -20000};
    TwAudioOne* s16 = buffer(TW_LAYOUT_RAW, 16);
    ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), s16), 1);
    EXPECT_EQ(avhost::values(s16)[0], 32767);
    EXPECT_EQ(avhost::values(s16)[1], -32768);
    EXPECT_EQ(avhost::values(s16)[3], -32768);
    // 8-bit samples are unsigned with silence at 128, so the gain acts on the distance from 128:
    // 60 becomes (60 - 128) x 2 + 128 = -8, which is held at 0.
    host.samples[1] = {255, 0, 200, 60};
    TwAudioOne* s8 = buffer(TW_LAYOUT_RAW, 8);
    ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), s8), 1);
    EXPECT_EQ(avhost::values(s8)[0], 255);
    EXPECT_EQ(avhost::values(s8)[1], 0);
    EXPECT_EQ(avhost::values(s8)[3], 0);
    host.floats[AUDIOVOLUME_MASTER] = 1.0;

    // A volume animated over the segment holds for 1000 frames from the value at each step.
    at(0.0, 0.1, 0.0, 0.1);
    // The curve returns the position itself, and the request covers the whole segment, so frame i
    // is at i / 4800. Frame 1999 still has the volume of frame 1000, 0.2083, and the last block is
    // a short one of 800 frames.
    host.curves[AUDIOVOLUME_MASTER] = [](double p) { return p; };
    host.samples[1] = constant(9600, 1.0);
    TwAudioOne* ramp = buffer(TW_LAYOUT_FLOATS, 32);
    ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), ramp), 1);
    const std::vector<double> r = avhost::values(ramp);
    for (uint32_t i = 0; i < 4800; ++i) ASSERT_NEAR(r[i * 2], double(float((i / 1000) * 1000 / 4800.0)), 1e-6) << i;
    // Without this the curve would stay in force and the plain master value set below would not
    // count.
    host.curves.clear();

    // Ten channels: the ninth and tenth take the master alone.
    host.floats[AUDIOVOLUME_MASTER] = 0.5;
    // The first eight channels give 0.8 x 0.5 x 0.25 = 0.1, the other two 0.8 x 0.5 = 0.4.
    for (int k = 0; k < 8; ++k) host.floats[AUDIOVOLUME_CHANNEL[k]] = 0.25;
    host.samples[1] = constant(10 * 4800, 0.8);
    TwAudioOne* wide = buffer(TW_LAYOUT_FLOATS, 32, 10);
    ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), wide), 1);
    const std::vector<double> w = avhost::values(wide);
    for (int c = 0; c < 10; ++c) EXPECT_FLOAT_EQ(float(w[size_t(c)]), c < 8 ? 0.1f : 0.4f) << c;

    host.inputs = {};
    EXPECT_EQ(AudioVolumeMakeAudioUMP(host(), wide), 0);
    EXPECT_EQ(host.error, "Input not assigned");
}

TEST_F(Volume, ProbeAndDialog)
{
    // A refused request is rewritten to a format the effect takes: raw with an odd depth becomes
    // 16-bit raw, another layout becomes 32-bit float.
    struct Case {
        int layout;
        uint32_t bits;
        int result, layoutAfter;
        uint32_t bitsAfter;
    } cases[] = {{TW_LAYOUT_FLOATS, 32, 1, TW_LAYOUT_FLOATS, 32},
                 {TW_LAYOUT_RAW, 16, 1, TW_LAYOUT_RAW, 16},
                 {TW_LAYOUT_RAW, 8, 1, TW_LAYOUT_RAW, 8},
                 {TW_LAYOUT_RAW, 24, 0, TW_LAYOUT_RAW, 16},
                 {TW_LAYOUT_BGRA, 32, 0, TW_LAYOUT_FLOATS, 32}};
    for (const Case& c : cases) {
        TwAudioOne ao{};
        ao.layoutId = c.layout;
        ao.bits = c.bits;
        EXPECT_EQ(AudioVolumeProbeAudioUMP(host(), &ao), c.result) << c.layout << "/" << c.bits;
        EXPECT_EQ(ao.layoutId, c.layoutAfter);
        EXPECT_EQ(ao.bits, c.bitsAfter);
        // The first probe may have rewritten the request, so it is restored before the overlay's
        // probe is asked the same question.
        ao.layoutId = c.layout;
        ao.bits = c.bits;
        EXPECT_EQ(AudioOverlayProbeAudioUMP(host(), &ao), c.result);
    }
    EXPECT_EQ(AudioVolumeOnDialogOpen(host()), 1);
    // Ids 4 to 9 are the volumes of channels 3 to 8, which a stereo host has no use for. The order
    // of the calls counts too, as the lists are compared element by element.
    const std::vector<std::pair<int, int>> hidden = {{4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}};
    EXPECT_EQ(host.shown, hidden);
}

TEST_F(Volume, MatchesFfmpegVolumeWithinOneStep)
{
    VM_REQUIRE_FFMPEG();
    std::vector<double> in = tone(48000, 2, 500, 30000.0);
    // Whole numbers, so that the effect and ffmpeg start from the same 16-bit samples. At a gain
    // of 1.7 the peaks reach about 51000, so clamping is compared as well.
    for (double& v : in) v = std::trunc(v);
    for (const double gain : {0.5, 0.3, 1.7}) {
        const std::string g = std::to_string(gain);
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
        for (const std::string& a : rawInput(in, 2, "v.s16", "s16le")) argv.push_back(a);
        const std::string out = vmtest::tempPath("v.out");
        for (const char* a : {"-af"}) argv.push_back(a);
        argv.push_back("volume=" + g + ":precision=float");
        for (const std::string& a : {std::string("-f"), std::string("s16le"), out}) argv.push_back(a);
        ASSERT_EQ(vmtest::run(argv, true).status, 0);
        const std::vector<uint8_t> bytes = vmtest::readFile(out);
        ASSERT_EQ(bytes.size(), in.size() * 2);
        const auto* theirs = reinterpret_cast<const int16_t*>(bytes.data());
        at(0.0, 1.0);
        host.inputs = {{AUDIOVOLUME_INPUT, 1}};
        // Init writes 1.0 to the master, so the gain has to be set after it.
        AudioVolumeInit(host());
        host.floats[AUDIOVOLUME_MASTER] = gain;
        host.samples[1] = in;
        TwAudioOne* ao = buffer(TW_LAYOUT_RAW, 16);
        ASSERT_EQ(AudioVolumeMakeAudioUMP(host(), ao), 1);
        const std::vector<double> ours = avhost::values(ao);
        double worst = 0;
        for (size_t k = 0; k < ours.size(); ++k) worst = std::max(worst, std::fabs(ours[k] - theirs[k]));
        // One step is allowed because the two may turn a fraction into an integer differently.
        EXPECT_LE(worst, 1.0) << gain;
    }
}

// The law is ratio x s1 + s2: the ratio scales the first input alone, and the second stays at full
// level.
TEST_F(AudioOverlay, RatioTablesAndWideSums)
{
    AudioOverlayInit(host());
    EXPECT_EQ(host.floats[AUDIOOVERLAY_RATIO], 1.0);
    at(0.0, 0.01);
    host.samples[1] = constant(960, 0.25);
    host.samples[2] = constant(960, -0.5);
    host.samples[3] = constant(960, 30000);
    host.samples[4] = constant(960, 20000);
    host.samples[5] = constant(960, 250);
    // At ratio 0.25 the 16-bit row gives 7500 + 20000 = 27500; at 0.5 the sum of 35000 is clamped.
    // In 8 bits 250 lies 122 above silence, so two of them make 128 + 244 = 372, held at 255. With
    // one input the ratio is not applied: 0.25 stays 0.25 at ratio 0.5.
    struct Case {
        int layout;
        uint32_t bits;
        double ratio;
        intptr_t one, two;
        double before, want;
    } cases[] = {
        {TW_LAYOUT_FLOATS, 32, 1.0, 1, 2, 9, -0.25},
        {TW_LAYOUT_FLOATS, 32, 0.0, 1, 2, 9, -0.5},
        {TW_LAYOUT_FLOATS, 32, 0.5, 1, 0, 9, 0.25}, // one input: as rendered
        {TW_LAYOUT_FLOATS, 32, 0.5, 0, 2, 9, -0.5},
        {TW_LAYOUT_FLOATS, 32, 0.5, 0, 0, 9, 9}, // none: the buffer untouched
        {TW_LAYOUT_RAW, 16, 1.0, 3, 4, 0, 32767},
        {TW_LAYOUT_RAW, 16, 0.5, 3, 4, 0, 32767},
        {TW_LAYOUT_RAW, 16, 0.25, 3, 4, 0, 27500},
        {TW_LAYOUT_RAW, 8, 1.0, 5, 5, 0, 255},
        {TW_LAYOUT_RAW, 8, 0.0, 5, 5, 0, 250},
    };
    for (const Case& c : cases) {
        host.floats[AUDIOOVERLAY_RATIO] = c.ratio;
        host.inputs = {{AUDIOOVERLAY_INPUT1, c.one}, {AUDIOOVERLAY_INPUT2, c.two}};
        TwAudioOne* ao = buffer(c.layout, c.bits);
        // The fill of 9 is a value that none of the mixes gives, so finding it again proves that
        // nothing was written. The raw rows do not use it.
        if (c.layout == TW_LAYOUT_FLOATS)
            std::fill_n(reinterpret_cast<float*>(ao->buffer), ao->samples * 2, float(c.before));
        ASSERT_EQ(AudioOverlayMakeAudioUMP(host(), ao), 1);
        EXPECT_DOUBLE_EQ(avhost::values(ao)[0], c.want) << c.ratio << " " << c.one << c.two;
    }
    // A ratio above 1 keeps the scaled first sample whole: -2 x 20000 + 30000, not a wrap.
    host.samples[6] = constant(960, -20000);
    // Clamping the scaled sample too early would turn -40000 into -32768 and give -2768, so the
    // sum has to be formed in a wider type and clamped once at the end.
    host.floats[AUDIOOVERLAY_RATIO] = 2.0;
    host.inputs = {{AUDIOOVERLAY_INPUT1, 6}, {AUDIOOVERLAY_INPUT2, 3}};
    TwAudioOne* wide = buffer(TW_LAYOUT_RAW, 16);
    ASSERT_EQ(AudioOverlayMakeAudioUMP(host(), wide), 1);
    EXPECT_EQ(avhost::values(wide)[0], -10000);
    host.samples[7] = constant(960, 0);
    host.inputs = {{AUDIOOVERLAY_INPUT1, 7}, {AUDIOOVERLAY_INPUT2, 5}};
    // Clamping the scaled sample to 0 first would give 0 + 122 = 122 here.
    host.floats[AUDIOOVERLAY_RATIO] = 3.0;
    TwAudioOne* w8 = buffer(TW_LAYOUT_RAW, 8);
    ASSERT_EQ(AudioOverlayMakeAudioUMP(host(), w8), 1);
    EXPECT_EQ(avhost::values(w8)[0], 0); // (0 - 128) x 3 + 250 = -134: saturated once

    host.copyFails = true;
    host.inputs = {{AUDIOOVERLAY_INPUT1, 1}, {AUDIOOVERLAY_INPUT2, 2}};
    EXPECT_EQ(AudioOverlayMakeAudioUMP(host(), buffer(TW_LAYOUT_FLOATS, 32)), 0);
    EXPECT_EQ(host.error, "No memory");
}

TEST_F(AudioOverlay, MatchesFfmpegAmix)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<double> one = tone(48000, 2, 300, 0.4), two = tone(48000, 2, 700, 0.3);
    std::vector<std::string> inputs = rawInput(one, 2, "o1.f32");
    for (const std::string& a : rawInput(two, 2, "o2.f32")) inputs.push_back(a);
    // normalize=0 keeps amix from scaling the inputs by the sum of their weights, which leaves the
    // plain sum 0.6 x one + two. The peak is at most 0.54, so clipping plays no part.
    const std::vector<float> theirs = ffFloats(inputs, "[0][1]amix=inputs=2:weights='0.6 1':normalize=0", 2);
    ASSERT_EQ(theirs.size(), one.size());
    at(0.0, 1.0);
    host.inputs = {{AUDIOOVERLAY_INPUT1, 1}, {AUDIOOVERLAY_INPUT2, 2}};
    host.floats[AUDIOOVERLAY_RATIO] = 0.6;
    host.samples[1] = one;
    host.samples[2] = two;
    TwAudioOne* ao = buffer(TW_LAYOUT_FLOATS, 32);
    ASSERT_EQ(AudioOverlayMakeAudioUMP(host(), ao), 1);
    const std::vector<double> ours = avhost::values(ao);
    for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], theirs[k], 1e-6) << k;
}

// Each of the two fields picks the source of one output channel: 1 or 2 takes that input channel,
// 3 the average of both, and 0 or an unknown number such as 7 gives silence.
TEST_F(Switcher, RoutesAgainstFfmpegPan)
{
    SimpleAudioSwitcherInit(host());
    EXPECT_EQ(host.ints[PARAM_CH1], 1);
    EXPECT_EQ(host.ints[PARAM_CH2], 2);
    host.inputs = {{PARAM_INPUT, 1}};
    at(0.0, 1.0);
    const std::vector<double> in = tone(48000, 2, 400, 0.5);
    host.samples[1] = in;
    struct Case {
        int r1, r2;
        const char* pan;
    } cases[] = {{1, 2, "pan=stereo|c0=c0|c1=c1"},
                 {2, 1, "pan=stereo|c0=c1|c1=c0"},
                 {3, 3, "pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1"},
                 {0, 1, "pan=stereo|c0=0*c0|c1=c0"},
                 {7, 2, "pan=stereo|c0=0*c0|c1=c1"}};
    // Asked once and tested inside the loop, so without the judge the renders and the checks after
    // the loop still run.
    const bool judge = vmtest::judgeAvailable();
    for (const Case& c : cases) {
        host.ints[PARAM_CH1] = c.r1;
        host.ints[PARAM_CH2] = c.r2;
        t_XoSound* s = SimpleAudioSwitcherRenderAudio(host());
        ASSERT_NE(s, nullptr);
        const std::vector<float> ours = soundValues(s);
        ASSERT_EQ(ours.size(), in.size());
        if (!judge) continue;
        const std::vector<float> theirs = ffFloats(rawInput(in, 2, "p.f32"), std::string("[0]") + c.pan, 2);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t k = 0; k < ours.size(); ++k) ASSERT_NEAR(ours[k], theirs[k], 1e-6) << c.pan << " " << k;
    }

    // A mono sound's channel 2 is its channel 1; channels past the second stay silent.
    host.hi.audioChannels = 4;
    // Keyed by sound number. With one channel, 48000 values fill the whole second.
    host.soundChannels[1] = 1;
    host.samples[1] = constant(48000, 0.3);
    // Route 2 falls back on the mono channel, and route 3 averages that channel with itself, (0.3
    // + 0.3) / 2, so both outputs carry 0.3.
    host.ints[PARAM_CH1] = 2;
    host.ints[PARAM_CH2] = 3;
    t_XoSound* wide = SimpleAudioSwitcherRenderAudio(host());
    ASSERT_NE(wide, nullptr);
    const std::vector<float> w = soundValues(wide);
    EXPECT_FLOAT_EQ(w[0], 0.3f);
    EXPECT_FLOAT_EQ(w[1], 0.3f);
    // The request has four channels, so values 2 and 3 are the third and fourth channels of the
    // first frame.
    EXPECT_EQ(w[2], 0.0f);
    EXPECT_EQ(w[3], 0.0f);

    host.inputs = {};
    EXPECT_EQ(SimpleAudioSwitcherRenderAudio(host()), nullptr);
    EXPECT_EQ(host.error, "Input not assigned");
}
