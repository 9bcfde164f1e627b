// The slow-motion engine: frame choice and fallbacks, the cross-fade against numpy, fields, and
// the motion methods on textured squares moved by known amounts (beside ffmpeg's minterpolate).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "slowmotion.h"

namespace {

using Frame = std::vector<uint32_t>;

// A sequence held in memory; missing frames answer null. Requests are logged.
struct Engine : CSlowMotion {
    std::map<unsigned, Frame> frames;
    std::vector<unsigned> asked;
    // Hands out the stored vector's own memory, so replacing or erasing a frame ends the life of
    // pointers returned earlier.
    void* FrameProvider(void*, unsigned k) override
    {
        asked.push_back(k);
        auto it = frames.find(k);
        return it == frames.end() ? nullptr : it->second.data();
    }
    // Indexing the map would create an empty frame for an unknown k, so the frame has to exist
    // already.
    const uint8_t* buffer(unsigned k) { return reinterpret_cast<const uint8_t*>(frames[k].data()); }
};

// The standard fixes the output of mt19937, so a seed gives the same picture on every platform.
Frame noise(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    Frame f(size_t(w) * size_t(h));
    for (auto& v : f) v = rng();
    return f;
}

// A textured background with a textured square of side `side` at (x, y).
Frame scene(int w, int h, int x, int y, int side)
{
    // The seeds are constant, so two scenes of the same size and square differ only in where the
    // square lies.
    Frame f = noise(w, h, 1);
    const Frame sq = noise(side, side, 2);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            if (x + c >= 0 && x + c < w && y + r >= 0 && y + r < h)
                f[size_t(y + r) * size_t(w) + size_t(x + c)] = sq[size_t(r) * size_t(side) + size_t(c)];
    return f;
}

// Compares all four bytes of each word, the fourth channel included.
double psnr(const void* a, const Frame& b)
{
    return vmtest::psnr8(static_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b.data()), b.size() * 4);
}

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    // A missing numpy is a failure only where the judges are required; elsewhere the caller skips
    // its test.
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

} // namespace

TEST(SlowMotion, FrameTimesAndFallbacks)
{
    Engine e;
    e.frames[3] = noise(16, 8, 3);
    e.frames[4] = noise(16, 8, 4);
    ASSERT_EQ(e.SetSequence(&e, 16, 8, 25.0, 10, 0, 0, 0), 0);
    // A time on a frame gives that frame itself, not a copy.
    EXPECT_EQ(e.GetFrameToTime(3 / 25.0, 0), e.frames[3].data());
    // The number passes through a division and a multiplication by 25 and still has to land on
    // frame 3 itself.
    EXPECT_EQ(e.GetFrameToNum(3, 1), e.frames[3].data());
    // Without frame 6 or 7 the engine steps back to frame 4; without later frames it copies A.
    e.asked.clear();
    void* p = e.GetFrameToTime(7.5 / 25.0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, e.frames[4].data());
    EXPECT_EQ(std::memcmp(p, e.frames[4].data(), 16 * 8 * 4), 0);
    // Four requests back end at frame 4; the forward search then uses up all eight of its tries, 8
    // to 15.
    EXPECT_EQ(e.asked, (std::vector<unsigned>{7, 6, 5, 4, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Stepping forward from frame 0 reaches frame 3; stepping back stops at frame 0.
    e.asked.clear();
    e.frames.erase(4);
    p = e.GetFrameToTime(0.2 / 25.0, 0);
    EXPECT_EQ(std::memcmp(p, e.frames[3].data(), 16 * 8 * 4), 0);
    EXPECT_EQ(e.asked, (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    // Beyond seven steps nothing is found.
    e.frames.clear();
    e.frames[20] = noise(16, 8, 5);
    // Position 11.5 covers frames 11 down to 4 and 12 up to 19, so frame 20 lies one step out of
    // reach.
    EXPECT_EQ(e.GetFrameToTime(11.5 / 25.0, 0), nullptr);
    // The weight is measured between the frames found: 1.5 of 3 frames is half way.
    e.frames[20] = Frame(16 * 8, 0x10101010);
    e.frames[23] = Frame(16 * 8, 0x90909090);
    // The search settles on frames 20 and 23, so w is 16384 and each byte is midway between 0x10
    // and 0x90.
    p = e.GetFrameToTime(21.5 / 25.0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(static_cast<const uint32_t*>(p)[5], 0x50505050u);
}

TEST(SlowMotion, PreconditionsAnswerInsteadOfStopping)
{
    Engine e;
    EXPECT_EQ(e.GetFrameToTime(0.0, 0), nullptr); // no sequence
    EXPECT_EQ(e.SetSequence(nullptr, 16, 16, 25.0, 1, 0, 0, 0), -1);
    // Both sides exceed the 65535 that the fill stack's 16-bit coordinates can hold.
    EXPECT_EQ(e.SetSequence(&e, 70000, 70000, 25.0, 1, 0, 0, 0), -1); // no such buffer
    EXPECT_EQ(e.GetFrameToTime(0.0, 0), nullptr);
    // SetSequence accepts a rate of 0; GetFrameToNum is the call that refuses it.
    ASSERT_EQ(e.SetSequence(&e, 16, 16, 0.0, 1, 0, 0, 0), 0);
    EXPECT_EQ(e.GetFrameToNum(1, 0), nullptr); // no rate
    int vec[2] = {0, 0};
    EXPECT_EQ(e.GetVector(nullptr, nullptr, 16, 16, 64, 0, 0, 16, 16, vec), 0xFFFFFFFFu);
    e.Close();
    EXPECT_EQ(e.GetFrameToTime(0.0, 0), nullptr);
}

TEST(SlowMotion, CpuPropertyFollowsTheFeatureWord)
{
    const char* old = std::getenv("VM_CPU_FEATURES");
    // The value is copied at once, since the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string saved = old ? old : "";
    setenv("VM_CPU_FEATURES", "0", 1);
    EXPECT_EQ(GetCPUProp(), 0);
    setenv("VM_CPU_FEATURES", "0x23", 1);
    EXPECT_EQ(GetCPUProp(), 1);
    if (old)
        setenv("VM_CPU_FEATURES", saved.c_str(), 1);
    else
        unsetenv("VM_CPU_FEATURES");
}

TEST(SlowMotion, MixMatchesNumpy)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    const int W = 37, H = 21;
    for (unsigned pf : {0u, 1u}) {
        Engine e;
        // The same rounding as rowWords: 37 two-byte pixels are 74 bytes, which take 19 words with
        // two bytes of padding.
        const int words = pf == 1 ? (W * 2 + 3) / 4 : W;
        e.frames[0] = noise(words, H, 10);
        e.frames[1] = noise(words, H, 11);
        ASSERT_EQ(e.SetSequence(&e, W, H, 25.0, 2, 0, 0, pf), 0);
        const double t = 0.37 / 25.0;
        // Repeats the engine's own order of operations, so both truncate to the same weight: 0.37
        // * 32768 = 12124.16 becomes 12124.
        const unsigned w = unsigned(std::trunc(t * 25.0 * 32768.0));
        const void* p = e.GetFrameToTime(t, 0);
        ASSERT_NE(p, nullptr);
        const size_t n = size_t(words) * H * 4;
        const std::string a = vmtest::tempPath("mix_a.raw"), b = vmtest::tempPath("mix_b.raw"),
                          o = vmtest::tempPath("mix_o.raw");
        vmtest::writeFile(a, e.buffer(0), n);
        vmtest::writeFile(b, e.buffer(1), n);
        vmtest::writeFile(o, p, n);
        // Bytes are widened to 64 bits before the multiplication, which would wrap in uint8. A
        // largest difference of 0 means that every byte agrees.
        const std::string script =
            "import numpy as np,sys\n"
            "a=np.fromfile(sys.argv[1],np.uint8).astype(np.int64)\n"
            "b=np.fromfile(sys.argv[2],np.uint8).astype(np.int64)\n"
            "o=np.fromfile(sys.argv[3],np.uint8).astype(np.int64)\n"
            "w=int(sys.argv[4])\n"
            "print(int(np.abs(((a*(32768-w)+b*w)>>15)-o).max()))\n";
        const auto r = vmtest::run({"/usr/bin/python3", "-c", script, a, b, o, std::to_string(w)});
        EXPECT_EQ(r.output, "0\n") << "pixel format " << pf;
    }
}

TEST(SlowMotion, FieldsTakeTheNearerFrame)
{
    const int W = 8, H = 6;
    // Order 1 swaps the roles of the two fields, so the expected rows change places in both
    // checks.
    for (unsigned order : {0u, 1u}) {
        Engine e;
        e.frames[0] = Frame(W * H, 0x10101010);
        e.frames[1] = Frame(W * H, 0x90909090);
        ASSERT_EQ(e.SetSequence(&e, W, H, 25.0, 2, 1, order, 0), 0);
        // w = 16384: one field whole from B, the other from A, nothing blended.
        auto* p = static_cast<const uint32_t*>(e.GetFrameToTime(0.5 / 25.0, 0));
        ASSERT_NE(p, nullptr);
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                ASSERT_EQ(p[r * W + c], (r % 2 == (order ? 1 : 0)) ? 0x90909090u : 0x10101010u)
                    << "order " << order << " row " << r;
        // w = 8192: A supplies the field from row 1 (order 0), the other field is blended at 2w.
        p = static_cast<const uint32_t*>(e.GetFrameToTime(0.25 / 25.0, 0));
        // The weight 8192 is doubled for the blended field: 0x10 + (0x80 * 16384 >> 15) = 0x50.
        const uint32_t mid = 0x10 + ((0x90 - 0x10) * 16384 >> 15);
        const uint32_t midWord = mid * 0x01010101u;
        for (int r = 0; r < H; ++r)
            ASSERT_EQ(p[r * W], (r % 2 == (order ? 0 : 1)) ? 0x10101010u : midWord)
                << "order " << order << " row " << r;
    }
}

TEST(SlowMotion, VectorFindsTheMotion)
{
    const int W = 128, H = 96;
    struct Case {
        int dx, dy;
    } cases[] = {{8, 4}, {-12, 6}, {20, -10}, {0, 16}};
    // The moves differ in sign and in axis, are not all multiples of the block size, and lie
    // within the search radius of 64.
    for (const Case& c : cases) {
        Engine e;
        e.frames[0] = scene(W, H, 48, 32, 32);
        e.frames[1] = scene(W, H, 48 + c.dx, 32 + c.dy, 32);
        ASSERT_EQ(e.SetSequence(&e, W, H, 25.0, 2, 0, 0, 0), 0);
        int vec[2] = {0, 0};
        auto* a = reinterpret_cast<uint8_t*>(e.frames[0].data());
        auto* b = reinterpret_cast<uint8_t*>(e.frames[1].data());
        // The block at (48, 32) is the top left quarter of the square, so it recurs unchanged in
        // the second frame and the error can reach exactly 0.
        EXPECT_EQ(e.GetVector(a, b, W, H, W * 4, 48, 32, 16, 16, vec), 0u);
        EXPECT_EQ(vec[0], c.dx);
        EXPECT_EQ(vec[1], c.dy);
        // Half way the moved square is nearer the truth than the cross-fade.
        const Frame truth = scene(W, H, 48 + c.dx / 2, 32 + c.dy / 2, 32);
        // Each result is measured before the next call, because both methods return the same
        // output buffer.
        const double mix = psnr(e.GetFrameToTime(0.5 / 25.0, 0), truth);
        const double vector = psnr(e.GetFrameToTime(0.5 / 25.0, 1), truth);
        // 3 dB means about half the mean squared error of the cross-fade.
        EXPECT_GT(vector, mix + 3.0) << c.dx << "," << c.dy;
        std::printf("move (%d,%d): cross-fade %.2f dB, vector %.2f dB\n", c.dx, c.dy, mix, vector);
    }
}

TEST(SlowMotion, VectorBesideMinterpolate)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg not installed";
    const int W = 128, H = 96;
    Engine e;
    // A square on the block grid moved by (16, 8).
    e.frames[0] = scene(W, H, 48, 32, 32);
    // 48 and 32 are multiples of 16, so four whole blocks cover the square and none mixes it with
    // background.
    e.frames[1] = scene(W, H, 64, 40, 32);
    ASSERT_EQ(e.SetSequence(&e, W, H, 25.0, 2, 0, 0, 0), 0);
    const Frame truth = scene(W, H, 56, 36, 32);
    const double mix = psnr(e.GetFrameToTime(0.5 / 25.0, 0), truth);
    const double vector = psnr(e.GetFrameToTime(0.5 / 25.0, 1), truth);
    // minterpolate looks ahead: A, then B held for three frames; output frame 1 lies half way.
    const size_t frame = size_t(W) * H * 4;
    std::vector<uint8_t> in(frame * 4);
    std::memcpy(in.data(), e.frames[0].data(), frame);
    for (int k = 1; k < 4; ++k) std::memcpy(in.data() + frame * size_t(k), e.frames[1].data(), frame);
    const std::string path = vmtest::tempPath("pair.raw");
    vmtest::writeFile(path, in.data(), in.size());
    const auto out = vmtest::decodeVideo(
        path, "bgra",
        {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", std::to_string(W) + "x" + std::to_string(H), "-r", "1"},
        {"-vf", "minterpolate=fps=2:mi_mode=mci"});
    ASSERT_TRUE(out.has_value());
    // The picture compared is the second one, so at least two must have been decoded.
    ASSERT_GE(out->size(), frame * 2);
    const double ff = vmtest::psnr8(out->data() + frame, reinterpret_cast<const uint8_t*>(truth.data()), frame);
    std::printf("in-between PSNR: cross-fade %.2f dB, Vector %.2f dB, ffmpeg minterpolate mci %.2f dB\n", mix, vector,
                ff);
    // The minterpolate figure is printed for comparison; the test asserts only the gain over the
    // cross-fade.
    EXPECT_GT(vector, mix + 3.0);
}

TEST(SlowMotion, ObjectsMoveWhole)
{
    const int W = 96, H = 64;
    // A flat square on a flat background, moved without overlap.
    auto flat = [&](int x, int y) {
        // Background and square fall into different colour classes, so each forms a region of its
        // own for the flood fill.
        Frame f(size_t(W) * H, 0xFF202020);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c) f[size_t(y + r) * W + size_t(x + c)] = 0xFFC0A080;
        return f;
    };
    Engine e;
    e.frames[0] = flat(10, 10);
    e.frames[1] = flat(50, 30);
    ASSERT_EQ(e.SetSequence(&e, W, H, 25.0, 2, 0, 0, 0), 0);
    // The square's 100 pixels clear the limit of 32. Its vector from B to A is (-40, -20), half of
    // which takes it from (50, 30) to (30, 20).
    const Frame truth = flat(30, 20);
    const double mix = psnr(e.GetFrameToTime(0.5 / 25.0, 0), truth);
    const double object = psnr(e.GetFrameToTime(0.5 / 25.0, 2), truth);
    EXPECT_GT(object, mix + 10.0);
    // A high score requires both old places of the square to show plain background as well, not
    // just the square at its new place.
    EXPECT_EQ(object, 99.0);
    // A small object (fewer than 32 pixels) is cross-faded in place.
    auto dot = [&](int x) {
        // The dot has 16 pixels, so Object never searches for a match and blends it in place with
        // the same formula as Interpol.
        Frame f(size_t(W) * H, 0xFF202020);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) f[size_t(20 + r) * W + size_t(x + c)] = 0xFFC0A080;
        return f;
    };
    e.frames[0] = dot(10);
    e.frames[1] = dot(60);
    const auto* p = static_cast<const uint8_t*>(e.GetFrameToTime(0.5 / 25.0, 2));
    // Copied out because the next GetFrameToTime writes into the same buffer; without the copy the
    // comparison would set a picture against itself.
    const std::vector<uint8_t> objects(p, p + W * H * 4);
    const void* q = e.GetFrameToTime(0.5 / 25.0, 0);
    EXPECT_EQ(std::memcmp(q, objects.data(), objects.size()), 0);
}
