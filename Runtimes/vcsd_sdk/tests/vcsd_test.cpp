// The scene-cut detector: the mismatch and confidence numbers of its formulas, the delivery ring
// (delay, flashes, cuts), allocation, a numpy reference of the reduction and mismatch, and
// ffmpeg-made clips beside ffmpeg's scdet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "vcsd.h"

namespace {

using Grid = std::vector<uint8_t>;

Grid flat(unsigned bx, unsigned by, uint8_t v) { return Grid(size_t(bx) * by, v); }

// A frame of one 8-bit plane, each 16 x 16 block at its grid value.
struct Plane {
    unsigned w, h;
    std::vector<uint8_t> px;
    tag_VCSD_frame desc{};
    Plane(const Grid& g, unsigned bx, unsigned by) : w(bx * 16), h(by * 16), px(size_t(w) * h)
    {
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) px[size_t(y) * w + x] = g[(y / 16) * bx + x / 16];
        desc.width = w;
        desc.height = h;
        desc.fourcc = VCSD_FOURCC('Y', '8', '0', '0');
        desc.plane[0] = px.data();
        desc.pitch[0] = desc.pitch[1] = desc.pitch[2] = desc.pitch[3] = int32_t(w);
    }
};

// What the callbacks saw, in delivery order.
struct Seen {
    std::vector<tag_VCSD_data> records;
};
void collect(tag_VCSD_data* r) { static_cast<Seen*>(r->user)->records.push_back(*r); }

tag_VCSD_data recordFor(Seen& seen, uint32_t tag)
{
    tag_VCSD_data d{};
    d.callback = &collect;
    d.user = &seen;
    d.user_word = tag;
    d.user_words[0] = tag + 1000;
    d.flags = 0x55;
    d.confidence = 77;
    return d;
}

// Feeds grids in order (each record tagged with its frame number) and returns what was delivered.
std::vector<tag_VCSD_data> feed(const std::vector<Grid>& grids, unsigned bx, unsigned by)
{
    Seen seen;
    tag_VCSD* v = VCSD_new(bx * 16, by * 16, &std::malloc, &std::free);
    EXPECT_NE(v, nullptr);
    for (size_t k = 0; k < grids.size(); ++k) {
        Plane p(grids[k], bx, by);
        const tag_VCSD_data d = recordFor(seen, uint32_t(k));
        VCSD_next_frame(v, &d, &p.desc, p.w, p.h);
    }
    VCSD_free(v);
    return seen.records;
}

} // namespace

TEST(SceneCutDetector, MismatchOfTheFormulas)
{
    struct Case {
        const char* what;
        uint8_t a, b;
        unsigned m;
    } cases[] = {
        {"flat 100 vs 104", 104, 100, 154}, {"flat 100 vs 101", 101, 100, 51}, {"flat 100 vs 102", 102, 100, 51},
        {"flat 100 vs 103", 103, 100, 102}, {"black vs white", 255, 0, 255},   {"equal", 100, 100, 0},
    };
    for (const Case& c : cases) {
        for (unsigned side : {5u, 12u}) {
            const Grid A = flat(side, side + 3, c.a), B = flat(side, side + 3, c.b);
            EXPECT_EQ(calc_mismatch(A.data(), B.data(), side, side, side + 3, 5), c.m) << c.what << " " << side;
        }
    }
    // Grids of at most four blocks either way give 0.
    const Grid black = flat(9, 9, 0), white = flat(9, 9, 255);
    EXPECT_EQ(calc_mismatch(white.data(), black.data(), 9, 4, 9, 5), 0u);
    EXPECT_EQ(calc_mismatch(white.data(), black.data(), 9, 9, 4, 5), 0u);
}

TEST(SceneCutDetector, ConfidenceTable)
{
    const unsigned m[] = {0, 64, 127, 128, 129, 192, 255};
    const unsigned c[] = {255, 128, 3, 1, 3, 129, 255};
    for (size_t i = 0; i < std::size(m); ++i) EXPECT_EQ(get_confidence(m[i], 128), c[i]) << "m " << m[i];
}

TEST(SceneCutDetector, FiveByFiveComparesItsCentre)
{
    // Only the centre block is compared; a changed corner moves only the brightness terms.
    Grid centre = flat(5, 5, 100), corner = flat(5, 5, 100);
    centre[12] = 200;
    corner[0] = 200;
    const Grid base = flat(5, 5, 100);
    EXPECT_EQ(calc_mismatch(centre.data(), base.data(), 5, 5, 5, 5), 255u);
    EXPECT_EQ(calc_mismatch(corner.data(), base.data(), 5, 5, 5, 5), 51u);
}

TEST(SceneCutDetector, MovedBlockWithinTheSearch)
{
    const unsigned bx = 20, by = 16;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
            Grid a = flat(bx, by, 50), b = flat(bx, by, 50);
            a[8 * bx + 10] = 200;
            b[(8 + dy) * bx + unsigned(10 + dx)] = 200;
            const unsigned m = calc_mismatch(b.data(), a.data(), bx, bx, by, 5);
            if (std::abs(dx) <= 4 && std::abs(dy) <= 4)
                EXPECT_EQ(m, 0u) << dx << "," << dy;
            else
                EXPECT_GT(m, 0u) << dx << "," << dy;
        }
}

TEST(SceneCutDetector, DeliveryTwoFramesLate)
{
    const unsigned bx = 8, by = 6;
    const Grid A = flat(bx, by, 20), B = flat(bx, by, 230);
    Seen seen;
    tag_VCSD* v = VCSD_new(bx * 16, by * 16, &std::malloc, &std::free);
    ASSERT_NE(v, nullptr);
    Plane pa(A, bx, by);
    std::vector<int> results;
    for (uint32_t k = 0; k < 5; ++k) {
        const tag_VCSD_data d = recordFor(seen, k);
        results.push_back(VCSD_next_frame(v, &d, &pa.desc, pa.w, pa.h));
        // The first record arrives during the third call, then one a call.
        EXPECT_EQ(seen.records.size(), k < 2 ? 0u : size_t(k - 1)) << "call " << k + 1;
    }
    EXPECT_EQ(results[0], 0);
    VCSD_free(v);
    ASSERT_EQ(seen.records.size(), 3u);
    // The first frame's record keeps the caller's flags and confidence; the others are judged.
    EXPECT_EQ(seen.records[0].flags, 0x55u);
    EXPECT_EQ(seen.records[0].confidence, 77u);
    for (size_t k = 0; k < 3; ++k) {
        const tag_VCSD_data& r = seen.records[k];
        EXPECT_EQ(r.user_word, k);
        EXPECT_EQ(r.user_words[0], k + 1000);
        EXPECT_EQ(r.reserved, 0u);
        if (k > 0) {
            EXPECT_EQ(r.flags, 0u) << "equal frames";
            EXPECT_EQ(r.confidence, 255u);
            EXPECT_EQ(r.cut_level, 0u);
        }
    }
}

TEST(SceneCutDetector, FlashesAndCuts)
{
    const unsigned bx = 8, by = 6;
    const Grid A = flat(bx, by, 20), B = flat(bx, by, 230);
    struct Case {
        const char* what;
        std::vector<Grid> grids;
        std::vector<uint32_t> flags; // of the delivered records after the first
        std::vector<uint32_t> cutLevel;
    } cases[] = {
        {"A B A A A: a flash", {A, B, A, A, A}, {2, 0}, {0, 0}},
        {"A B B B B: a cut", {A, B, B, B, B}, {1, 0}, {2, 0}},
        {"A B A B A", {A, B, A, B, A}, {2, 2}, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto got = feed(c.grids, bx, by);
        ASSERT_EQ(got.size(), c.grids.size() - 2) << c.what;
        for (size_t i = 0; i < c.flags.size(); ++i) {
            EXPECT_EQ(got[i + 1].flags, c.flags[i]) << c.what << " frame " << i + 1;
            EXPECT_EQ(got[i + 1].cut_level, c.cutLevel[i]) << c.what << " frame " << i + 1;
        }
    }
}

TEST(SceneCutDetector, CutLevelAndMissingPieces)
{
    const unsigned bx = 8, by = 6;
    const Grid A = flat(bx, by, 20), B = flat(bx, by, 230);
    Plane pa(A, bx, by), pb(B, bx, by);
    // A caller's cut level above 1 stays; 0 and 1 are raised to 2.
    for (uint32_t level : {0u, 1u, 3u}) {
        Seen seen;
        tag_VCSD* v = VCSD_new(bx * 16, by * 16, &std::malloc, &std::free);
        for (int k = 0; k < 4; ++k) {
            tag_VCSD_data d = recordFor(seen, uint32_t(k));
            d.cut_level = level;
            VCSD_next_frame(v, &d, k == 0 ? &pa.desc : &pb.desc, pa.w, pa.h);
        }
        VCSD_free(v);
        ASSERT_EQ(seen.records.size(), 2u);
        EXPECT_EQ(seen.records[1].cut_level, level <= 1 ? 2u : level);
    }
    // Without a record nothing is delivered; without a frame the previous picture repeats.
    {
        Seen seen;
        tag_VCSD* v = VCSD_new(bx * 16, by * 16, &std::malloc, &std::free);
        for (int k = 0; k < 4; ++k) VCSD_next_frame(v, nullptr, &pb.desc, pb.w, pb.h);
        const tag_VCSD_data d = recordFor(seen, 9);
        for (int k = 0; k < 4; ++k) VCSD_next_frame(v, &d, k == 0 ? &pa.desc : nullptr, pa.w, pa.h);
        VCSD_next_frame(v, nullptr, nullptr, pa.w, pa.h);
        VCSD_next_frame(v, nullptr, nullptr, pa.w, pa.h);
        VCSD_free(v);
        ASSERT_EQ(seen.records.size(), 4u);
        EXPECT_EQ(seen.records[0].flags, 1u) << "B to A";
        for (size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(seen.records[i].flags, 0u) << "a frame without a picture";
            EXPECT_EQ(seen.records[i].confidence, 255u);
        }
    }
}

TEST(SceneCutDetector, SizesAndAllocation)
{
    EXPECT_EQ(VCSD_new(8193, 16, &std::malloc, &std::free), nullptr);
    tag_VCSD* wide = VCSD_new(8192, 32, &std::malloc, &std::free);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->blocks_x, 512u);
    EXPECT_EQ(wide->blocks_y, 2u);
    for (const tag_VCSD_slot& s : wide->slot)
        EXPECT_TRUE(std::all_of(s.pic, s.pic + 1024, [](uint8_t b) { return b == 0; })) << "cleared pictures";
    VCSD_free(wide);

    // An allocator that fails at its k-th call: every failure returns null and frees the rest.
    static int calls, failAt, live;
    struct Counting {
        static void* alloc(size_t n)
        {
            if (++calls == failAt) return nullptr;
            ++live;
            return std::malloc(n);
        }
        static void release(void* p)
        {
            --live;
            std::free(p);
        }
    };
    for (failAt = 1; failAt <= 6; ++failAt) {
        calls = live = 0;
        tag_VCSD* v = VCSD_new(720, 576, &Counting::alloc, &Counting::release);
        if (failAt <= 5) {
            EXPECT_EQ(v, nullptr) << "failing allocation " << failAt;
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(live, 5);
            VCSD_free(v);
        }
        EXPECT_EQ(live, 0) << "failing allocation " << failAt;
    }
}

TEST(SceneCutDetectorDeathTest, FreeWithoutDetector) { EXPECT_DEATH(VCSD_free(nullptr), "v_VCSD"); }

TEST(SceneCutDetector, LargerFramesUseTheirTopLeft)
{
    // A frame larger than the detector's size: only its top-left 5 x 5 blocks count.
    const Grid A = flat(9, 9, 20);
    Grid B = A;
    for (unsigned y = 0; y < 9; ++y)
        for (unsigned x = 0; x < 9; ++x)
            if (x >= 5 || y >= 5) B[y * 9 + x] = 255;
    Plane pa(A, 9, 9), pb(B, 9, 9);
    Seen seen;
    tag_VCSD* v = VCSD_new(80, 80, &std::malloc, &std::free);
    for (int k = 0; k < 5; ++k) {
        const tag_VCSD_data d = recordFor(seen, uint32_t(k));
        VCSD_next_frame(v, &d, k < 2 ? &pa.desc : &pb.desc, pa.w, pa.h);
    }
    VCSD_free(v);
    ASSERT_EQ(seen.records.size(), 3u);
    EXPECT_EQ(seen.records[2].flags, 0u);
    EXPECT_EQ(seen.records[2].confidence, 255u);
}

// Cases written by a numpy reference of the formulas: reductions in every layout, mismatches of
// random, noisy, moved and shifted grids, and the whole confidence curve.
TEST(SceneCutDetector, AgreesWithNumpyReference)
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status != 0) {
        if (vmtest::judgeRequired()) FAIL() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
        GTEST_SKIP() << "numpy missing";
    }
    for (int seed : {1, 2, 3}) {
        const std::string out = vmtest::tempPath("vcsd_ref_" + std::to_string(seed) + ".bin");
        const auto r = vmtest::run(
            {"/usr/bin/python3", VM_SOURCE_DIR "/tests/vcsd_reference.py", out, std::to_string(seed)}, true);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<uint8_t> f = vmtest::readFile(out);
        size_t at = 0;
        auto u32 = [&] {
            uint32_t v = 0;
            std::memcpy(&v, f.data() + at, 4);
            at += 4;
            return v;
        };
        auto bytes = [&](size_t n) {
            std::vector<uint8_t> v(f.begin() + ptrdiff_t(at), f.begin() + ptrdiff_t(at + n));
            at += n;
            return v;
        };
        int reductions = 0, mismatches = 0;
        while (at < f.size()) {
            const char kind = char(f[at++]);
            if (kind == 'R') {
                uint32_t fourcc = 0;
                std::memcpy(&fourcc, f.data() + at, 4);
                at += 4;
                const uint32_t w = u32(), h = u32(), pitch = u32();
                const auto frame = bytes(size_t(pitch) * h);
                const auto want = bytes(size_t(w / 16) * (h / 16));
                std::vector<uint8_t> got(want.size(), 0xEE);
                VCSD_down_for(fourcc)(got.data(), w / 16, frame.data(), pitch, w, h);
                EXPECT_EQ(got, want) << "reduction " << std::string(reinterpret_cast<const char*>(&fourcc), 4) << " "
                                     << w << "x" << h << " seed " << seed;
                ++reductions;
            } else if (kind == 'M') {
                const uint32_t bx = u32(), by = u32();
                const auto A = bytes(size_t(bx) * by), B = bytes(size_t(bx) * by);
                const uint32_t m = u32(), c = u32();
                const unsigned got = calc_mismatch(A.data(), B.data(), bx, bx, by, 5);
                EXPECT_EQ(got, m) << "mismatch " << bx << "x" << by << " case " << mismatches << " seed " << seed;
                EXPECT_EQ(get_confidence(got, 128), c);
                ++mismatches;
            } else if (kind == 'C') {
                const uint32_t m = u32(), c = u32();
                EXPECT_EQ(get_confidence(m, 128), c) << "m " << m;
            } else {
                FAIL() << "unknown record " << int(kind);
            }
        }
        EXPECT_GT(reductions, 0);
        EXPECT_GT(mismatches, 0);
    }
}

namespace {

// Frame numbers at which ffmpeg's scdet reports a scene change.
std::set<int> scdetCuts(const std::string& path, double fps)
{
    const auto r =
        vmtest::run({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-vf", "scdet", "-f", "null", "-"}, true);
    std::set<int> cuts;
    const std::string key = "lavfi.scd.time: ";
    for (size_t at = r.output.find(key); at != std::string::npos; at = r.output.find(key, at + 1))
        cuts.insert(int(std::lround(std::atof(r.output.c_str() + at + key.size()) * fps)));
    return cuts;
}

bool near(const std::set<int>& s, int k) { return s.count(k) || s.count(k - 1) || s.count(k + 1); }

} // namespace

// Segments of ffmpeg's moving test sources joined by concat, one white flash frame inside the
// mandelbrot segment, decoded to BGRA: cuts at the joins, where scdet finds them, the flash alone
// flagged as one.
TEST(SceneCutDetector, FfmpegClipsBesideScdet)
{
    VM_REQUIRE_FFMPEG();
    const int w = 320, h = 240;
    const std::string clip = vmtest::tempPath("vcsd_scenes.mkv");
    // testsrc2 0-29, mandelbrot 30-49, white 50, mandelbrot 51-69, testsrc 70-99. Every join sits
    // far from both detectors' thresholds, so ffmpeg's SIMD flavour on the machine (which moves
    // converted pixels by a level here and there) changes nothing; a segment of moving gradients
    // there put the mandelbrot join under scdet's threshold on machines without AVX-512.
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto made = vmtest::run(
        {"ffmpeg",
         "-hide_banner",
         "-loglevel",
         "error",
         "-y",
         "-f",
         "lavfi",
         "-i",
         "testsrc2=s=" + size + ":r=25:d=1.2",
         "-f",
         "lavfi",
         "-i",
         "mandelbrot=s=" + size + ":r=25",
         "-f",
         "lavfi",
         "-i",
         "color=white:s=" + size + ":r=25:d=0.04",
         "-f",
         "lavfi",
         "-i",
         "testsrc=s=" + size + ":r=25:d=1.2",
         "-filter_complex",
         "[1]trim=end_frame=20,setpts=PTS-STARTPTS[m1];[1]trim=start_frame=21:end_frame=40,setpts=PTS-STARTPTS[m2];"
         "[3]trim=end_frame=30,setpts=PTS-STARTPTS[z];[0][m1][2][m2][z]concat=n=5:v=1:a=0,format=yuv420p[v]",
         "-map",
         "[v]",
         "-c:v",
         "mpeg4",
         "-q:v",
         "3",
         clip},
        true);
    ASSERT_EQ(made.status, 0) << made.output;
    const auto bgra = vmtest::decodeVideo(clip, "bgra");
    ASSERT_TRUE(bgra);
    const size_t frameBytes = size_t(w) * h * 4;
    const int frames = int(bgra->size() / frameBytes);
    ASSERT_EQ(frames, 100);

    Seen seen;
    tag_VCSD* v = VCSD_new(w, h, &std::malloc, &std::free);
    ASSERT_NE(v, nullptr);
    for (int k = 0; k < frames; ++k) {
        tag_VCSD_frame fr{};
        fr.width = w;
        fr.height = h;
        fr.fourcc = VCSD_FOURCC('B', 'G', 'R', 'A');
        fr.plane[0] = bgra->data() + size_t(k) * frameBytes;
        fr.pitch[0] = fr.pitch[1] = fr.pitch[2] = fr.pitch[3] = w * 4;
        const tag_VCSD_data d = recordFor(seen, uint32_t(k));
        VCSD_next_frame(v, &d, &fr, w, h);
    }
    VCSD_free(v);
    ASSERT_EQ(int(seen.records.size()), frames - 2);

    std::set<int> cuts, flashes;
    for (size_t i = 1; i < seen.records.size(); ++i) {
        if (seen.records[i].flags & VCSD_FLAG_CUT) cuts.insert(int(seen.records[i].user_word));
        if (seen.records[i].flags & VCSD_FLAG_FLASH) flashes.insert(int(seen.records[i].user_word));
    }
    EXPECT_EQ(cuts, (std::set<int>{30, 70}));
    EXPECT_EQ(flashes, (std::set<int>{50}));
    const std::set<int> judged = scdetCuts(clip, 25.0);
    for (int k : cuts) EXPECT_TRUE(near(judged, k)) << "scdet finds no cut near frame " << k;
    // scdet reports the flash as one change; the frame after it compares alike there too.
    EXPECT_TRUE(near(judged, 50));
    for (int k : judged) EXPECT_TRUE(near(cuts, k) || near(flashes, k)) << "scdet's cut at " << k << " missed";
}
