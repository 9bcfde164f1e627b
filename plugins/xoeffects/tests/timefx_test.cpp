// Slow Motion, Time Warp and Motion Blur through a host table of their own: frame choice against
// ffmpeg's setpts, sound picking and mixes against numpy, the blur against ffmpeg's tmix, and
// the parking of a frame that waits for an input picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "timehost.h"
#include "xoeffects.h"

namespace {

const int W = 64, H = 48;

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Frames of ffmpeg's test source, raw BGRA.
std::vector<uint8_t> testSource(int seconds, const std::string& name)
{
    auto raw = vmtest::decodeVideo(
        "testsrc=size=" + std::to_string(W) + "x" + std::to_string(H) + ":rate=25:duration=" + std::to_string(seconds),
        "bgra", {"-f", "lavfi"});
    if (!raw) return {};
    vmtest::writeFile(vmtest::tempPath(name), raw->data(), raw->size());
    return *raw;
}

// An input whose frame k fills the container (nearest frame of its time, held at the ends).
std::function<bool(double, TwVideoOne*)> framesInput(const std::vector<uint8_t>* frames, bool nearest = false)
{
    return [frames, nearest](double t, TwVideoOne* f) {
        const size_t size = size_t(W) * H * 4, count = frames->size() / size;
        const double k = nearest ? std::floor(t * 25 + 0.5) : std::floor(t * 25 + 1e-6);
        const size_t i = size_t(std::clamp(k, 0.0, double(count - 1)));
        for (int r = 0; r < H; ++r)
            std::memcpy(f->planeBuffer + size_t(r) * f->planeBytesPerLine,
                        frames->data() + i * size + size_t(r) * W * 4, size_t(W) * 4);
        return true;
    };
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
        host.hi.width = W;
        host.hi.height = H;
        host.hi.clipStart = 0;
        host.hi.clipEnd = 8;
        // The field ids the declarations would have stored.
        int id = 0;
        for (int* cell : {&SLOMO_INPUT, &SLOMO_OFFSET, &SLOMO_LENGTH, &SLOMO_METHOD}) *cell = id++;
        id = 0;
        for (int* cell : {&TW_INPUT, &TW_INPUTMODE, &TW_INFROM, &TW_INTO, &TW_INSEG, &TW_CURVE, &TW_TIME, &TW_VELOCITY,
                          &TW_VELOCITYN, &TW_TILEMODE, &TW_TILE, &TW_LENGTH, &TW_OFFSET})
            *cell = id++;
    }
    void TearDown() override
    {
        EXPECT_EQ(host.videoContainers, 0);
        EXPECT_EQ(host.audioContainers, 0);
    }
    void at(double t)
    {
        host.hi.time = host.hi.clipStart + t;
        host.hi.position = t / (host.hi.clipEnd - host.hi.clipStart);
    }
    timehost::Host host;
};

using SloMo = Fixture;
using TimeWarp = Fixture;
using MotionBlur = Fixture;

} // namespace

TEST_F(SloMo, DefaultsPickTheFramesOfSetpts)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<uint8_t> src = testSource(4, "slomo_src.raw");
    ASSERT_EQ(src.size(), size_t(W) * H * 4 * 100);
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    auto judged = vmtest::decodeVideo(vmtest::tempPath("slomo_src.raw"), "bgra",
                                      {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "25"},
                                      {"-vf", "setpts=2*PTS,fps=25"});
    ASSERT_TRUE(judged.has_value());
    const size_t frame = size_t(W) * H * 4;
    ASSERT_GE(judged->size(), frame * 200);

    ASSERT_EQ(SlomotionInit(host()), 1);
    EXPECT_EQ(host.floats[SLOMO_OFFSET], 0.0);
    EXPECT_EQ(host.floats[SLOMO_LENGTH], 4.0);
    EXPECT_EQ(host.ints[SLOMO_METHOD], 0);
    host.inputs[SLOMO_INPUT] = 5;
    host.video[5] = framesInput(&src);
    int differing = 0;
    for (int k = 0; k < 200; ++k) {
        TwVideoOne* f = timehost::frame(W, H, k / 25.0);
        ASSERT_EQ(SlomotionMakeVideoUMP(host(), f), 1);
        EXPECT_EQ(f->frameTime, k / 25.0); // the container's times are put back
        differing += std::memcmp(f->planeBuffer, judged->data() + frame * size_t(k), frame) != 0;
        TwVideoOneDelete(f);
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(SloMo, MixBetweenFramesAndLengthZero)
{
    std::vector<uint8_t> src(size_t(W) * H * 4 * 10);
    std::mt19937 rng(3);
    for (auto& b : src) b = uint8_t(rng());
    host.inputs[SLOMO_INPUT] = 5;
    host.video[5] = framesInput(&src);
    host.floats[SLOMO_OFFSET] = 0.0;
    host.floats[SLOMO_LENGTH] = 10 / 25.0; // ten input frames over the clip
    host.ints[SLOMO_METHOD] = 1;
    const size_t frame = size_t(W) * H * 4;
    for (int k : {0, 3, 20, 21, 57, 60}) {
        // Output frame k (at k x 0.08 s of the 8 s clip) shows input position k / 10.
        const double t = k * 8.0 / 100;
        TwVideoOne* f = timehost::frame(W, H, t);
        host.renderTimes.clear();
        ASSERT_EQ(SlomotionMakeVideoUMP(host(), f), 1);
        EXPECT_LE(host.renderTimes.size(), 2u); // two input frames for one picture
        const double pos = (t / 8 * host.floats[SLOMO_LENGTH]) * 25;
        const int i0 = int(pos);
        const unsigned w = unsigned(std::trunc((pos - i0) * 32768));
        const uint8_t* a = src.data() + frame * size_t(i0);
        const uint8_t* b = src.data() + frame * size_t(std::min(i0 + 1, 9));
        int bad = 0;
        for (size_t n = 0; n < frame; ++n) bad += f->planeBuffer[n] != uint8_t((a[n] * (32768 - w) + b[n] * w) >> 15);
        EXPECT_EQ(bad, 0) << "frame " << k;
        TwVideoOneDelete(f);
    }
    // The other methods give a picture too.
    for (int method : {2, 3}) {
        host.ints[SLOMO_METHOD] = method;
        TwVideoOne* f = timehost::frame(W, H, 0.3);
        EXPECT_EQ(SlomotionMakeVideoUMP(host(), f), 1) << method;
        TwVideoOneDelete(f);
    }
    // Length 0: the frame at the offset throughout.
    host.ints[SLOMO_METHOD] = 1;
    host.floats[SLOMO_LENGTH] = 0.0;
    host.floats[SLOMO_OFFSET] = 0.2;
    for (double t : {0.0, 3.3, 7.9}) {
        TwVideoOne* f = timehost::frame(W, H, t);
        ASSERT_EQ(SlomotionMakeVideoUMP(host(), f), 1);
        EXPECT_EQ(std::memcmp(f->planeBuffer, src.data() + frame * 5, frame), 0) << t;
        TwVideoOneDelete(f);
    }
}

TEST_F(SloMo, FailuresAndProbes)
{
    TwVideoOne* f = timehost::frame(W, H, 1.0);
    EXPECT_EQ(SlomotionMakeVideoUMP(host(), f), 0);
    EXPECT_EQ(host.error, "Input not assigned");
    // An input that renders nothing: the engine has no picture (method 1), its text replacing
    // the one the failed input renders left; or the render fails (method 0), with the host's text.
    host.inputs[SLOMO_INPUT] = 5;
    host.video[5] = [](double, TwVideoOne*) { return false; };
    host.floats[SLOMO_LENGTH] = 4.0;
    host.ints[SLOMO_METHOD] = 1;
    host.error.clear();
    EXPECT_EQ(SlomotionMakeVideoUMP(host(), f), 0);
    EXPECT_EQ(host.error, "Bad pic from SlowMotion engine!");
    host.ints[SLOMO_METHOD] = 0;
    host.error.clear();
    EXPECT_EQ(SlomotionMakeVideoUMP(host(), f), 0);
    EXPECT_EQ(host.error, "Render failed");
    TwVideoOneDelete(f);
    TwVideoOne probe{};
    probe.layoutId = TW_LAYOUT_BGR;
    EXPECT_EQ(SlomotionProbeVideoUMP(host(), &probe), 0);
    EXPECT_EQ(probe.layoutId, TW_LAYOUT_BGRA);
    EXPECT_EQ(SlomotionProbeVideoUMP(host(), &probe), 1);
    TwAudioOne aprobe{};
    aprobe.layoutId = TW_LAYOUT_RAW;
    EXPECT_EQ(SlomotionProbeAudioUMP(host(), &aprobe), 0);
    EXPECT_EQ(aprobe.layoutId, TW_LAYOUT_FLOATS);
}

TEST_F(SloMo, SoundPicksSamplesLikeNumpy)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    host.inputs[SLOMO_INPUT] = 5;
    host.floats[SLOMO_OFFSET] = 0.5;
    std::vector<float> source;
    double from = 0, to = 0;
    host.audio[5] = [&](TwAudioOne* a) {
        from = a->from;
        to = a->to;
        auto* d = reinterpret_cast<float*>(a->buffer);
        source.assign(d, d + size_t(a->samples) * a->channels);
        for (size_t i = 0; i < source.size(); ++i) d[i] = source[i] = float(std::sin(0.01 * double(i)) * 0.8);
    };
    for (double length : {4.0, 16.0}) { // stretched and compressed
        host.floats[SLOMO_LENGTH] = length;
        TwAudioOne* out = TwAudioOneCreate(2.0, 2.5, TW_LAYOUT_FLOATS, 48000, 2, 32);
        ASSERT_EQ(SlomotionMakeAudioUMP(host(), out), 1);
        const std::string s = vmtest::tempPath("slomo_s.raw"), o = vmtest::tempPath("slomo_o.raw");
        vmtest::writeFile(s, source.data(), source.size() * 4);
        vmtest::writeFile(o, out->buffer, size_t(out->samples) * 2 * 4);
        const auto r = vmtest::run({"/usr/bin/python3", "-c",
                                    "import numpy as np,sys\n"
                                    "s=np.fromfile(sys.argv[1],np.float32).reshape(-1,2)\n"
                                    "o=np.fromfile(sys.argv[2],np.float32).reshape(-1,2)\n"
                                    "N=len(o);M=len(s)\n"
                                    "i=(np.arange(N,dtype=np.int64)*M)//N\n"
                                    "print(int((s[i]!=o).sum()))\n",
                                    s, o});
        EXPECT_EQ(r.output, "0\n") << length;
        // The source range: offset + position x length.
        EXPECT_DOUBLE_EQ(from, 0.5 + 2.0 / 8 * length);
        EXPECT_DOUBLE_EQ(to, 0.5 + 2.5 / 8 * length);
        TwAudioOneDelete(out);
    }
}

TEST_F(TimeWarp, InitDialogAndTimeCurve)
{
    ASSERT_EQ(TimeWarpInit(host()), 1);
    EXPECT_EQ(host.floats[TW_INTO], 1.0);
    EXPECT_EQ(host.floats[TW_TILE], 1.0);
    EXPECT_EQ(host.calls.size(), 2u); // the two TCB keys of Time
    host.ints[TW_INPUTMODE] = 1;
    host.ints[TW_TILEMODE] = 1;
    host.ints[TW_CURVE] = 2;
    EXPECT_EQ(TimeWarpOnDialogOpen(host()), 1);
    const std::vector<std::pair<int, int>> shown = {{TW_INSEG, 1}, {TW_TILE, 0},     {TW_LENGTH, 1},
                                                    {TW_TIME, 0},  {TW_VELOCITY, 0}, {TW_VELOCITYN, 1}};
    EXPECT_EQ(host.shown, shown);

    host.ints.clear();
    host.curves[TW_TIME] = [](double q) { return q; };
    host.floats[TW_TILE] = 1;
    host.floats[TW_OFFSET] = 0;
    struct Case {
        double tile, offset, P, expected;
    } cases[] = {
        {1, 0, 0.25, 2.0}, {1, 0, 1.0, 0.0}, // at P = 1 exactly the curve restarts
        {2, 0, 0.25, 4.0}, {2, 0, 0.75, 4.0}, {1, 0.5, 0.25, 6.0}, {0, 0, 0.6, 0.0},
    };
    for (const Case& c : cases) {
        host.floats[TW_TILE] = c.tile;
        host.floats[TW_OFFSET] = c.offset;
        at(c.P * 8);
        EXPECT_NEAR(TimeWarpMappedTime(host()), c.expected, 1e-9) << c.tile << " " << c.offset << " " << c.P;
    }
    // Repeats by length: Length 4 over an 8-second clip runs the curve twice.
    host.ints[TW_TILEMODE] = 1;
    host.floats[TW_LENGTH] = 4;
    at(3);
    EXPECT_NEAR(TimeWarpMappedTime(host()), 6.0, 1e-9);
    // Input segment 10 .. 12 and a curve past 1: clamped into the segment.
    host.ints[TW_INPUTMODE] = 1;
    host.ints[TW_TILEMODE] = 0;
    host.floats[TW_TILE] = 1;
    host.floats[TW_INFROM] = 10;
    host.floats[TW_INTO] = 12;
    host.curves[TW_TIME] = [](double q) { return 2 * q; };
    at(6);
    EXPECT_NEAR(TimeWarpMappedTime(host()), 12.0, 1e-9);
}

TEST_F(TimeWarp, VelocityAgainstSetpts)
{
    VM_REQUIRE_FFMPEG();
    // Frame i of the input carries i in every byte; ffmpeg's setpts=2*PTS names the frames it shows.
    const int n = 100;
    std::vector<uint8_t> src(size_t(W) * H * 4 * n);
    for (int i = 0; i < n; ++i) std::memset(src.data() + size_t(W) * H * 4 * size_t(i), i, size_t(W) * H * 4);
    const std::string path = vmtest::tempPath("tw_src.raw");
    vmtest::writeFile(path, src.data(), src.size());
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    auto judged = vmtest::decodeVideo(path, "bgra", {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "25"},
                                      {"-vf", "setpts=2*PTS,fps=25"});
    ASSERT_TRUE(judged.has_value());
    ASSERT_GE(judged->size(), size_t(W) * H * 4 * 199);
    host.inputs[TW_INPUT] = 7;
    host.picAt[7] = [&](double t) {
        t_XoPic* p = fakehost::pic(W, H);
        // Integrated times may fall a hair short of a frame's start (summed steps).
        std::memset(p->pix32, int(std::clamp(std::floor(t * 25 + 0.01), 0.0, double(n - 1))), size_t(W) * H * 4);
        return p;
    };
    host.curves[TW_VELOCITY] = [](double) { return 0.5; };
    host.hi.clipEnd = 8;
    struct Row {
        int curve;
        double velocity;
    } rows[] = {{1, 0.5}, {2, 1.0}}; // half speed, and the relative curve mapping the clip onto 0 .. 4
    for (const Row& row : rows) {
        host.ints[TW_CURVE] = row.curve;
        host.ints[TW_INPUTMODE] = row.curve == 2 ? 1 : 0;
        host.floats[TW_INFROM] = 0;
        host.floats[TW_INTO] = 4;
        host.curves[TW_VELOCITYN] = [](double) { return 1.0; };
        int differing = 0;
        for (int k = 0; k < 199; ++k) {
            at(k / 25.0);
            t_XoPic* out = TimeWarpRenderVideo(host());
            ASSERT_NE(out, nullptr);
            const int expected = judged->at(size_t(W) * H * 4 * size_t(k));
            differing += reinterpret_cast<uint8_t*>(out->pix32)[0] != expected;
            fakehost::del(out);
        }
        EXPECT_EQ(differing, 0) << "curve " << row.curve;
    }
    // Failures: no input, and an input that does not render.
    host.inputs[TW_INPUT] = 0;
    EXPECT_EQ(TimeWarpRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Input is not assigned");
}

TEST_F(MotionBlur, EqualWeightsWithinOneOfTmix)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<uint8_t> src = testSource(2, "mb_src.raw");
    ASSERT_EQ(src.size(), size_t(W) * H * 4 * 50);
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    auto judged =
        vmtest::decodeVideo(vmtest::tempPath("mb_src.raw"), "bgra",
                            {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "25"}, {"-vf", "tmix=frames=3"});
    ASSERT_TRUE(judged.has_value());
    ASSERT_EQ(MotionBlurInit(host()), 1);
    EXPECT_EQ(host.ints[7], 1);
    host.inputs[0] = 3;
    host.picAt[3] = [&](double t) {
        t_XoPic* p = fakehost::pic(W, H);
        const size_t i = size_t(std::clamp(std::floor(t * 25 + 0.5), 0.0, 49.0));
        std::memcpy(p->pix32, src.data() + size_t(W) * H * 4 * i, size_t(W) * H * 4);
        return p;
    };
    host.hi.clipEnd = 2.0;
    host.ints[3] = 1; // Manual: equal weights
    host.ints[5] = 0; // By Frames
    const size_t frame = size_t(W) * H * 4;
    for (int i : {5, 20, 33}) {
        // Frames i - 2 .. i: From and To as fractions of the segment up to its last frame.
        const double E = (std::trunc(25 * 2.0 + 0.001) - 1) / 25;
        host.curves[1] = [=](double) { return (i - 2.3) / 25.0 / E; };
        host.curves[2] = [=](double) { return (i + 0.3) / 25.0 / E; };
        at(i / 25.0);
        host.renderTimes.clear();
        t_XoPic* out = MotionBlurRenderVideo(host());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(host.renderTimes.size(), 3u);
        const auto* o = reinterpret_cast<const uint8_t*>(out->pix32);
        const uint8_t* j = judged->data() + frame * size_t(i);
        int worst = 0;
        for (size_t n = 0; n < frame; ++n)
            if (n % 4 != 3) worst = std::max(worst, std::abs(int(o[n]) - int(j[n])));
        EXPECT_LE(worst, 1) << "frame " << i;
        for (size_t n = 3; n < frame; n += 4) ASSERT_EQ(o[n], 255);
        fakehost::del(out);
        EXPECT_EQ(host.makeData, 0u);
    }
}

TEST_F(MotionBlur, AlphaRulesWideSumsAndParking)
{
    host.inputs[0] = 3;
    uint8_t alpha = 255;
    host.picAt[3] = [&](double t) {
        t_XoPic* p = fakehost::pic(4, 2, t > 0.5 ? 2 : 0, 0); // later pictures lie partly outside
        for (int n = 0; n < 8; ++n) p->pix32[n] = _color_t{200, 100, 50, alpha};
        return p;
    };
    host.hi.width = 4;
    host.hi.height = 2;
    host.hi.clipEnd = 1.0;
    host.ints[5] = 3; // Constant Value
    host.floats[6] = 300;
    host.curves[1] = [](double) { return 0.0; };
    host.curves[2] = [](double) { return 0.0; };
    host.curves[4] = [](double p) { return p; };
    // 300 opaque pictures meet in every pixel: the sums do not wrap.
    host.ints[3] = 1;
    at(0.2);
    t_XoPic* out = MotionBlurRenderVideo(host());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pix32[0].b, 200);
    EXPECT_EQ(out->pix32[0].r, 50);
    EXPECT_EQ(out->pix32[0].a, 255);
    fakehost::del(out);
    // Auto: alpha is the alpha sum over n, the weights follow the ratio curve over the steps.
    host.ints[3] = 0;
    host.floats[6] = 3;
    alpha = 128;
    out = MotionBlurRenderVideo(host());
    ASSERT_NE(out, nullptr);
    // Weights 0, 0.5, 1: alpha (0 + 64 + 128) / 3.
    EXPECT_EQ(out->pix32[0].a, (0 + 64 + 128) / 3);
    fakehost::del(out);
    // Times from 0 to 1 of the segment: the last picture is shifted by two pixels and covers only
    // the right half; the left half comes from the first two.
    host.curves[2] = [](double) { return 1.0; };
    host.ints[3] = 1;
    host.floats[6] = 2;
    alpha = 255;
    out = MotionBlurRenderVideo(host());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pix32[0].a, 255);
    fakehost::del(out);

    // A picture not yet available parks the frame; the next call resumes it.
    host.floats[6] = 3;
    host.curves[2] = [](double) { return 0.0; };
    host.nulls[3] = 1;
    host.renderTimes.clear();
    EXPECT_EQ(MotionBlurRenderVideo(host()), nullptr);
    EXPECT_NE(host.makeData, 0u);
    EXPECT_TRUE(host.error.empty());
    out = MotionBlurRenderVideo(host());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(host.renderTimes.size(), 4u); // the failed request is retried, the others not repeated
    EXPECT_EQ(host.makeData, 0u);
    fakehost::del(out);
    // A failure with a text frees the frame.
    host.failing.insert(3);
    host.picAt.erase(3);
    EXPECT_EQ(MotionBlurRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Render failed");
    EXPECT_EQ(host.makeData, 0u);
    // Outside the render graph (no make-data slots) a missing picture fails the frame with a text.
    host.failing.clear();
    host.pictures[3] = nullptr;
    host.table.umpMakeDataGet = nullptr;
    host.table.umpMakeDataSet = nullptr;
    host.error.clear();
    host.nulls[3] = 1;
    host.picAt[3] = [&](double) { return fakehost::pic(4, 2); };
    EXPECT_EQ(MotionBlurRenderVideo(host()), nullptr);
    EXPECT_FALSE(host.error.empty());
    // No input.
    host.inputs[0] = 0;
    EXPECT_EQ(MotionBlurRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "No input assigned");
}

TEST(MotionBlurSums, PremultiplyAndClipping)
{
    std::vector<MotionBlurSum> sums(6);
    t_XoPic* p = fakehost::pic(2, 2, 2, -1);
    for (int n = 0; n < 4; ++n) p->pix32[n] = _color_t{100, 150, 200, 102};
    SumUpdate(sums.data(), p, 3, 2, 0.5f, 0, 0);
    // Only column 2, row 0 of the 3 x 2 frame is covered (the picture's pixel (0, 1)).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sums[size_t(i)].alpha != 0, i == 2) << i;
    const int t = int(102 * 0.5f * 4096 / 255);
    EXPECT_EQ(sums[2].red, uint32_t((200 * t) >> 12));
    EXPECT_EQ(sums[2].alpha, uint32_t(int(102 * 0.5f)));
    SumUpdate(sums.data(), p, 3, 2, 0.5f, 1, 1); // equal weights, as is
    EXPECT_EQ(sums[2].red, uint32_t((200 * t) >> 12) + 200u);
    EXPECT_EQ(sums[2].largest, 102u);
    fakehost::del(p);
}
