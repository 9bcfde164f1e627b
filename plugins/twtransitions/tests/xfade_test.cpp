// ffmpeg's xfade as the judge of Wipe (wipe*) and Push (slide*): the same two pictures, the
// same positions, rows flipped (ffmpeg's row 0 is the top one). Where each output pixel comes
// from (A or B) must agree within one column or row, and the place it is taken from within one
// column or row too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <utility>

#include "ffjudge.h"
#include "frames.h"

using namespace twtest;

namespace {

constexpr int W = 96, H = 64, N = 26; // 26 frames at 25 per second: a transition of 1 s

// Blue holds the column, green the row (from the top), red tells A (40) from B (200).
std::vector<uint32_t> marked(uint32_t red)
{
    std::vector<uint32_t> p(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            p[size_t(y) * W + size_t(x)] = uint32_t(x) | uint32_t(H - 1 - y) << 8 | red << 16 | 0xFFu << 24;
    return p;
}

void writeFlipped(const std::string& path, const std::vector<uint32_t>& pic, int frames)
{
    std::ofstream f(path, std::ios::binary);
    for (int k = 0; k < frames; ++k)
        for (int y = H - 1; y >= 0; --y) f.write(reinterpret_cast<const char*>(pic.data() + size_t(y) * W), W * 4);
}

bool isB(uint32_t v) { return (v >> 16 & 0xFF) >= 128; }

} // namespace

TEST(Xfade, WipesAndSlidesAgreeWithFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    const auto A = marked(40), B = marked(200);
    const std::string a = vmtest::tempPath("xfade_a.raw"), b = vmtest::tempPath("xfade_b.raw");
    writeFlipped(a, A, N);
    writeFlipped(b, B, N);
    struct Case {
        const char* xfade;
        const char* sign;
        int direction;
        bool vertical;
    } cases[] = {
        {"wipeleft", "Wipe (Vm plug-in SDK effect)", 1, false},
        {"wiperight", "Wipe (Vm plug-in SDK effect)", 0, false},
        {"wipeup", "Wipe (Vm plug-in SDK effect)", 3, true},
        {"wipedown", "Wipe (Vm plug-in SDK effect)", 2, true},
        {"slideleft", "Push (Vm plug-in SDK effect)", 1, false},
        {"slideright", "Push (Vm plug-in SDK effect)", 0, false},
        {"slideup", "Push (Vm plug-in SDK effect)", 3, true},
        {"slidedown", "Push (Vm plug-in SDK effect)", 2, true},
    };
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xfade);
        const std::string out = vmtest::tempPath(std::string("xfade_") + c.xfade + ".raw");
        const auto r =
            vmtest::run({"timeout",
                         "60",
                         "ffmpeg",
                         "-v",
                         "error",
                         "-y",
                         "-f",
                         "rawvideo",
                         "-pix_fmt",
                         "bgra",
                         "-s",
                         size,
                         "-r",
                         "25",
                         "-i",
                         a,
                         "-f",
                         "rawvideo",
                         "-pix_fmt",
                         "bgra",
                         "-s",
                         size,
                         "-r",
                         "25",
                         "-i",
                         b,
                         "-filter_complex",
                         std::string("[0][1]xfade=transition=") + c.xfade + ":duration=1:offset=0,format=bgra",
                         "-frames:v",
                         std::to_string(N - 1),
                         "-f",
                         "rawvideo",
                         "-pix_fmt",
                         "bgra",
                         out},
                        true);
        ASSERT_EQ(r.status, 0) << r.output;
        std::ifstream in(out, std::ios::binary);
        std::vector<uint32_t> ff(size_t(W) * H * (N - 1));
        in.read(reinterpret_cast<char*>(ff.data()), std::streamsize(ff.size() * 4));
        ASSERT_EQ(in.gcount(), std::streamsize(ff.size() * 4));
        int worstCount = 0, worstPixels = 0;
        for (int i = 1; i < N - 1; ++i) {
            const double p = i / 25.0;
            const Render ours = renderOnce(c.sign, W, H, p, A, B, {{"Direction", c.direction}});
            ASSERT_EQ(ours.result, 1);
            // ffmpeg's frame i, rows back to bottom-up.
            auto theirs = [&](int x, int y) { return ff[size_t(i) * W * H + size_t(H - 1 - y) * W + size_t(x)]; };
            // B pixels per row (or column) within one of each other.
            const int lines = c.vertical ? W : H, along = c.vertical ? H : W;
            for (int l = 0; l < lines; ++l) {
                int nOurs = 0, nTheirs = 0;
                for (int k = 0; k < along; ++k) {
                    const int x = c.vertical ? l : k, y = c.vertical ? k : l;
                    nOurs += isB(ours.out[size_t(y) * W + size_t(x)]);
                    nTheirs += isB(theirs(x, y));
                }
                worstCount = std::max(worstCount, std::abs(nOurs - nTheirs));
            }
            // Where both take the same picture, each pixel equals ffmpeg's within one step across
            // the moving edge (a push shifts the pictures with the edge).
            int off = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint32_t v = ours.out[size_t(y) * W + size_t(x)];
                    // The source place of a pixel is in its blue (column) and green (row) bytes.
                    const uint32_t t = theirs(x, y);
                    const int shift = c.vertical ? 8 : 0, keep = c.vertical ? 0 : 8;
                    const bool near =
                        isB(v) != isB(t) || (isB(v) == isB(t) && (v >> keep & 0xFF) == (t >> keep & 0xFF) &&
                                             std::abs(int(v >> shift & 0xFF) - int(t >> shift & 0xFF)) <= 1);
                    if (!near && std::getenv("TW_XFADE_DEBUG"))
                        std::printf("%s i %d x %d y %d ours %08X theirs %08X\n", c.xfade, i, x, y, v, theirs(x, y));
                    off += !near;
                }
            worstPixels = std::max(worstPixels, off);
        }
        EXPECT_LE(worstCount, 1);
        EXPECT_EQ(worstPixels, 0);
    }
}

// Traditional Fade halfway with its default curve is ffmpeg's blend average, bit for bit in
// blue, green and red. ffmpeg's alpha plane comes out rounded half up, so alpha (ours truncates
// like the colours) is held within one.
TEST(Xfade, TraditionalFadeHalfwayIsBlendAverage)
{
    VM_REQUIRE_FFMPEG();
    const int w = 97, h = 31;
    const auto A = picture(w, h, 21), B = picture(w, h, 22);
    const std::string a = vmtest::tempPath("fade_a.raw"), b = vmtest::tempPath("fade_b.raw");
    const std::string out = vmtest::tempPath("fade_avg.raw");
    {
        std::ofstream fa(a, std::ios::binary), fb(b, std::ios::binary);
        fa.write(reinterpret_cast<const char*>(A.data()), std::streamsize(A.size() * 4));
        fb.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size() * 4));
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto r = vmtest::run({"timeout",
                                "60",
                                "ffmpeg",
                                "-v",
                                "error",
                                "-y",
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "bgra",
                                "-s",
                                size,
                                "-i",
                                a,
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "bgra",
                                "-s",
                                size,
                                "-i",
                                b,
                                "-filter_complex",
                                "[0][1]blend=all_mode=average,format=bgra",
                                "-frames:v",
                                "1",
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "bgra",
                                out},
                               true);
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(out, std::ios::binary);
    std::vector<uint32_t> theirs(A.size());
    in.read(reinterpret_cast<char*>(theirs.data()), std::streamsize(theirs.size() * 4));
    ASSERT_EQ(in.gcount(), std::streamsize(theirs.size() * 4));
    const Render ours = renderOnce("Traditional Fade (Vm plug-in SDK effect)", w, h, 0.5, A, B);
    ASSERT_EQ(ours.result, 1);
    int wrong = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const int da = int(theirs[i] >> 24) - int(ours.out[i] >> 24);
        if (((ours.out[i] ^ theirs[i]) & 0xFFFFFFu) != 0 || da < 0 || da > 1) ++wrong;
        EXPECT_EQ(ours.out[i] >> 24, ((A[i] >> 24) + (B[i] >> 24)) >> 1);
    }
    EXPECT_EQ(wrong, 0);
}

namespace {

// ffmpeg's frames of one xfade transition over N frames, rows back to bottom-up.
// 201 frames over 8 seconds: the covered area moves in small steps.
constexpr int kFine = 201;

std::vector<std::vector<uint32_t>> xfadeFrames(const char* transition, const std::vector<uint32_t>& A,
                                               const std::vector<uint32_t>& B)
{
    const std::string a = vmtest::tempPath("xf_a.raw"), b = vmtest::tempPath("xf_b.raw");
    writeFlipped(a, A, kFine);
    writeFlipped(b, B, kFine);
    const std::string out = vmtest::tempPath(std::string("xf_") + transition + ".raw");
    const std::string size = std::to_string(W) + "x" + std::to_string(H);
    const auto r =
        vmtest::run({"timeout",
                     "60",
                     "ffmpeg",
                     "-v",
                     "error",
                     "-y",
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "bgra",
                     "-s",
                     size,
                     "-r",
                     "25",
                     "-i",
                     a,
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "bgra",
                     "-s",
                     size,
                     "-r",
                     "25",
                     "-i",
                     b,
                     "-filter_complex",
                     std::string("[0][1]xfade=transition=") + transition + ":duration=8:offset=0,format=bgra",
                     "-frames:v",
                     std::to_string(kFine - 1),
                     "-f",
                     "rawvideo",
                     "-pix_fmt",
                     "bgra",
                     out},
                    true);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(out, std::ios::binary);
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> flipped(size_t(W) * H);
    while (in.read(reinterpret_cast<char*>(flipped.data()), std::streamsize(flipped.size() * 4))) {
        std::vector<uint32_t> f(flipped.size());
        for (int y = 0; y < H; ++y)
            std::memcpy(f.data() + size_t(y) * W, flipped.data() + size_t(H - 1 - y) * W, size_t(W) * 4);
        frames.push_back(f);
    }
    return frames;
}

int countB(const std::vector<uint32_t>& f) { return int(std::count_if(f.begin(), f.end(), isB)); }

// Pixels where the two frames take different pictures and ours has no pixel of the other
// picture within two columns and rows: the boundaries lie more than 2 pixels apart.
int farApart(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& theirs)
{
    int far = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool o = isB(ours[size_t(y) * W + size_t(x)]);
            if (o == isB(theirs[size_t(y) * W + size_t(x)])) continue;
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy)
                for (int dx = -2; dx <= 2 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < W && ny < H && isB(ours[size_t(ny) * W + size_t(nx)]) != o;
                }
            far += !near;
        }
    return far;
}

} // namespace

// Iris Round against xfade's circleopen and circleclose, Clock against radial: at the ffmpeg
// frame whose covered area is nearest ours, the boundaries lie within two pixels.
TEST(Xfade, IrisRoundAndClockAgreeWithFfmpegShapes)
{
    VM_REQUIRE_FFMPEG();
    const auto A = marked(40), B = marked(200);
    struct Case {
        const char* xfade;
        const char* sign;
        Params params;
    } cases[] = {
        {"circleopen", "Iris Round (Vm plug-in SDK effect)", {}},
        {"circleclose", "Iris Round (Vm plug-in SDK effect)", {{"Direction", 1}}},
        {"radial", "Clock (Vm plug-in SDK effect)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xfade);
        const auto frames = xfadeFrames(c.xfade, A, B);
        ASSERT_EQ(frames.size(), size_t(kFine - 1));
        for (double p : {0.2, 0.4, 0.6, 0.8}) {
            const Render ours = renderOnce(c.sign, W, H, p, A, B, c.params);
            // ffmpeg's frames step through the areas: the two nearest ours bracket equal area.
            const int area = countB(ours.out);
            std::vector<std::pair<int, size_t>> byArea;
            for (size_t k = 0; k < frames.size(); ++k) byArea.push_back({std::abs(countB(frames[k]) - area), k});
            std::sort(byArea.begin(), byArea.end());
            EXPECT_LE(byArea[0].first, W * H / 80) << p;
            const int far =
                std::min(farApart(ours.out, frames[byArea[0].second]), farApart(ours.out, frames[byArea[1].second]));
            EXPECT_EQ(far, 0) << p;
        }
    }
}
