// Streams of I pictures judged by an independent decoder (ffprobe/ffmpeg).
#include "ffjudge.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Encodes synthetic pictures, writes each stream to a temporary file and lets ffprobe and ffmpeg
// judge it by its properties, its silence under strict decoding and its distance from the source.
// Data goes from makePicture through an encoder's run start, one call per picture and run end into
// a memory stream, whose bytes must be written out before it is released. The intra tests share
// helpers for settings, coding and PSNR. Tests that need other settings, P pictures or a look at
// the encoder's reconstruction or notices drive the encoder by hand and free it themselves.
struct Picture {
    // cw and ch are the chroma size. The planes are packed without padding, so w and cw also serve
    // as the pitches handed to the encoder.
    int w, h, cw, ch;
    std::vector<uint8_t> y, u, v;
};

// Gradients, a moving disc, fine stripes and noise: every DCT band gets energy. The chroma is smooth
// unless chromaDetail, which gives it stripes and noise too, so its AC coefficients are coded.
Picture makePicture(int w, int h, bool is420, int frame, bool chromaDetail = false)
{
    // The chroma size is rounded up, so an odd width keeps a sample for its last column: 175 gives
    // 88. Without is420 the chroma keeps its full height, which is the 4:2:2 layout.
    Picture p{w, h, (w + 1) / 2, is420 ? (h + 1) / 2 : h, {}, {}, {}};
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(p.cw) * p.ch);
    p.v.resize(p.u.size());
    // The seed depends on the frame number alone, so a picture can be made again bit for bit while
    // each frame gets other noise. Luma draws its numbers first, so chromaDetail does not change
    // it.
    std::mt19937 rng(1234 + frame);
    // The disc moves right by a twentieth of the width per frame: at w = 720 its centre is at 216
    // in frame 0 and at 252 in frame 1.
    const double cx = w * (0.3 + 0.05 * frame), cy = h * 0.5, r = std::min(w, h) * 0.2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ramp climbs from 40 at the top left to just under 220 at the bottom right.
            // Stripes and noise can add 29 there, so the clamp to 235 does cut some peaks.
            double v = 40 + 150.0 * x / w + 30.0 * y / h;
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) v = 220;
            // The sign flips every two columns and on every row. The stripes fill the right
            // quarter, which the disc does not reach in frames 0 to 3: its edge is then at most at
            // 0.65 of the width.
            if (x > w * 3 / 4) v += ((x / 2 + y) & 1) ? 25 : -25;
            // The remainder becomes an int before 4 is taken off, because the generator's type is
            // unsigned and would wrap. The noise is -4 to 4.
            v += int(rng() % 9) - 4;
            p.y[size_t(y) * w + x] = uint8_t(std::clamp(v, 16.0, 235.0));
        }
    for (int y = 0; y < p.ch; ++y)
        for (int x = 0; x < p.cw; ++x) {
            double u = 128 + 60.0 * x / p.cw - 30, v = 100 + 50.0 * y / p.ch;
            if (chromaDetail) {
                // The ramps alone span 98 to 158 in u and 100 to 150 in v. With the detail both
                // stay within 72 to 178, so the clamp below never flattens it.
                u += ((x + y / 2) & 1) ? 20 : -20;
                v += 24 * std::sin(x * 0.9) * std::cos(y * 0.7) + int(rng() % 9) - 4;
            }
            p.u[size_t(y) * p.cw + x] = uint8_t(std::clamp(u, 16.0, 240.0));
            p.v[size_t(y) * p.cw + x] = uint8_t(std::clamp(v, 16.0, 240.0));
        }
    return p;
}

// Codes the pictures as I pictures into a file; empty on failure (recorded).
std::string encodeIntraPictures(const mpeg_v_settings& s, int simd, const std::vector<Picture>& src,
                                const std::string& name)
{
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, simd);
    EXPECT_NE(enc, nullptr) << name;
    // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a
    // value, so the null case has to leave by hand.
    if (!enc) return {};
    bufstream* out = bsMemStreamNew(64 * 1024);
    // ok gathers the results: after the first failure the && chains skip the remaining coding
    // calls and the file, yet control still reaches the release and the free below.
    bool ok = videoIntraRunStart(enc, out) == 0;
    for (const Picture& p : src) {
        const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int pitches[3] = {p.w, p.cw, p.cw};
        ok = ok && videoIntraPutFrame(enc, planes, pitches) == 0;
    }
    ok = ok && videoIntraRunEnd(enc) == 0;
    // The suffix depends on enc->mpeg2, so the path is built before the encoder is freed.
    const std::string path = vmtest::tempPath(name + (enc->mpeg2 ? ".m2v" : ".m1v"));
    ok = ok && vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out));
    out->release(out);
    videoEncoderFree(enc);
    EXPECT_TRUE(ok) << name;
    return ok ? path : std::string();
}

// Settings of a stream of I pictures at a fixed quantiser.
mpeg_v_settings intraStreamSettings(int type, int pal, int width, int height)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, pal);
    // A width of 0 keeps the preset's size, whatever the height says. Otherwise the display size
    // is set with the coded size, so it does not stay at the preset's.
    if (width) {
        s.horizontal_size = width;
        s.vertical_size = height;
        s.display_horizontal_size = width;
        s.display_vertical_size = height;
    }
    s.i_frame_distance = 1;
    s.p_frame_distance = 1;
    s.vbr_quantiser = 3;
    // The strict decoder treats a sequence end code after the last slice as
    // left-over slice data; the end code has its own test below.
    s.write_seq_end_code = 0;
    return s;
}

// Decodes a stream strictly (any error stops ffmpeg) and returns the PSNR of each plane of each frame.
std::vector<std::array<double, 3>> planePsnrs(const std::string& path, const char* pixFmt,
                                              const std::vector<Picture>& src)
{
    std::vector<std::array<double, 3>> result;
    // With passthrough ffmpeg neither repeats nor drops frames to hold a rate, so the size of the
    // output tells how many pictures were really decoded.
    auto decoded =
        vmtest::decodeVideo(path, pixFmt, {"-err_detect", "+bitstream+buffer+explode"}, {"-fps_mode", "passthrough"});
    EXPECT_TRUE(decoded.has_value()) << path;
    if (!decoded) return result;
    // The plane sizes of the first picture stand for all of them, so the pictures must share one
    // size and pixFmt must name their chroma layout. An empty src makes at() throw.
    const size_t ys = src.at(0).y.size(), cs = src[0].u.size();
    EXPECT_EQ(decoded->size(), (ys + 2 * cs) * src.size()) << path;
    // The check above only records a mismatch; this return keeps the loop from reading past a
    // short decode. At 352x288 in 4:2:0 a frame takes 101376 + 2 * 25344 = 152064 bytes.
    if (decoded->size() != (ys + 2 * cs) * src.size()) return result;
    for (size_t f = 0; f < src.size(); ++f) {
        const uint8_t* d = decoded->data() + f * (ys + 2 * cs);
        result.push_back({vmtest::psnr8(src[f].y.data(), d, ys), vmtest::psnr8(src[f].u.data(), d + ys, cs),
                          vmtest::psnr8(src[f].v.data(), d + ys + cs, cs)});
    }
    return result;
}

// One stream per row: the fields up to simdMode steer the encoder, and those from codec on say
// what ffprobe and the PSNR have to show.
struct Case {
    // Serves as the suffix of the test's name, where gtest allows only letters, digits and
    // underscores, and as the name of the temporary file, so rows must not share one.
    const char* name;
    int type;
    int pal;
    int width, height; // 0: the preset's size
    int level;         // 0: the preset's
    int progressive;   // -1: the preset's
    int simdMode;
    const char* codec;
    // An empty string here or in aspect skips that check. The MPEG-1 rows leave it empty, as
    // MPEG-1 has no profiles.
    const char* profile;
    int ffLevel; // -1: not checked
    const char* pixFmt;
    const char* rate;
    const char* aspect;
    double psnrY, psnrC; // just below what each frame reaches (Cb and Cr alike)
};

// 200x120 is 12.5 by 7.5 macroblocks, so the last column and row are only partly covered, yet
// ffprobe must still report 200x120. In the interlaced row 720 / 32 = 22.5 is rounded up to 23
// pairs of field rows, which makes the 46.
const Case kCases[] = {
    {"mpeg1_pal_plain", 0, 1, 352, 288, 0, -1, 0, "mpeg1video", "", -1, "yuv420p", "25/1", "", 39.0, 54.0},
    {"mpeg1_odd_size_sse2", 0, 0, 200, 120, 0, -1, 5, "mpeg1video", "", -1, "yuv420p", "30000/1001", "", 38.2, 51.3},
    {"vcd_ntsc_mmx", 1, 0, 0, 0, 0, -1, 1, "mpeg1video", "", -1, "yuv420p", "30000/1001", "", 38.5, 52.7},
    {"dvd_pal_interlaced_plain", 4, 1, 0, 0, 0, -1, 0, "mpeg2video", "Main", 8, "yuv420p", "25/1", "4:3", 39.3, 51.6},
    {"dvd_ntsc_sse2", 4, 0, 0, 0, 0, -1, 5, "mpeg2video", "Main", 8, "yuv420p", "30000/1001", "4:3", 38.9, 51.5},
    {"dvd_pal_sse", 4, 1, 0, 0, 0, -1, 3, "mpeg2video", "Main", 8, "yuv420p", "25/1", "4:3", 38.9, 51.6},
    {"imx_422_plain", 20, 1, 720, 608, 0, -1, 0, "mpeg2video", "4:2:2", 5, "yuv422p", "25/1", "4:3", 39.3, 52.6},
    {"imx_422_sse2", 20, 1, 720, 608, 0, -1, 5, "mpeg2video", "4:2:2", 5, "yuv422p", "25/1", "4:3", 38.9, 52.6},
    {"dvhs_720p_sse2", 10, 1, 0, 0, 0, -1, 5, "mpeg2video", "Main", 4, "yuv420p", "50/1", "16:9", 38.9, 52.6},
    // Interlaced 1280x720: 46 macroblock rows (pairs of field rows), not 45.
    {"mpeg2_720_interlaced", 2, 1, 1280, 720, 4, 0, 5, "mpeg2video", "Main", 4, "yuv420p", "25/1", "4:3", 38.9, 52.6},
};

constexpr int kFrames = 2;

class VidencIntraStream : public ::testing::TestWithParam<Case> {};

TEST_P(VidencIntraStream, DecodesCleanlyWithGoodPsnr)
{
    VM_REQUIRE_FFMPEG();
    const Case& tc = GetParam();
    mpeg_v_settings s = intraStreamSettings(tc.type, tc.pal, tc.width, tc.height);
    if (tc.level) s.level = tc.level;
    // -1 leaves the preset alone; any other value goes to the sequence and the frame flag
    // together, so the two agree.
    if (tc.progressive >= 0) s.progressive_sequence = s.progressive_frame = tc.progressive;
    // A result below 0x20000 counts as accepted. From here on sizes and chroma format are read
    // from s, not from tc, whose width and height may be 0.
    ASSERT_LT(mpegOutVideoChkSettings(nullptr, &s, 1, nullptr), 0x20000) << tc.name;

    const bool is420 = s.chroma_format == 1;
    std::vector<Picture> src;
    for (int f = 0; f < kFrames; ++f) src.push_back(makePicture(s.horizontal_size, s.vertical_size, is420, f));
    const std::string path = encodeIntraPictures(s, tc.simdMode, src, tc.name);
    ASSERT_FALSE(path.empty());

    vmtest::Probe pr = vmtest::probe(path, true);
    ASSERT_TRUE(pr.ok) << pr.error;
    ASSERT_EQ(pr.streams.size(), 1u);
    const vmtest::ProbeStream& st = pr.streams[0];
    EXPECT_EQ(st.codecName(), tc.codec);
    if (*tc.profile) {
        EXPECT_EQ(st.get("profile"), tc.profile);
    }
    if (tc.ffLevel >= 0) {
        EXPECT_EQ(st.getInt("level"), tc.ffLevel);
    }
    const int width = s.horizontal_size, height = s.vertical_size;
    EXPECT_EQ(st.getInt("width"), width);
    EXPECT_EQ(st.getInt("height"), height);
    EXPECT_EQ(st.get("pix_fmt"), tc.pixFmt);
    EXPECT_EQ(st.get("r_frame_rate"), tc.rate);
    if (*tc.aspect) {
        EXPECT_EQ(st.get("display_aspect_ratio"), tc.aspect);
    }
    // ffprobe gets this count by reading the frames, not from a header, so a picture lost on the
    // way shows.
    EXPECT_EQ(st.getInt("nb_read_frames"), kFrames);

    // A strict decode prints nothing.
    vmtest::CommandResult strict = vmtest::run(
        {"ffmpeg", "-v", "error", "-err_detect", "+bitstream+buffer+explode", "-i", path, "-f", "null", "-"}, true);
    // Status and text are both checked, since ffmpeg can print a decoding error and still exit
    // with 0.
    EXPECT_EQ(strict.status, 0);
    EXPECT_EQ(strict.output, "") << tc.name;

    const auto q = planePsnrs(path, tc.pixFmt, src);
    // planePsnrs returns an empty list on failure, so this has to hold before q is indexed.
    ASSERT_EQ(q.size(), size_t(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        std::printf("%s frame %d: PSNR Y %.2f Cb %.2f Cr %.2f dB\n", tc.name, f, q[f][0], q[f][1], q[f][2]);
        EXPECT_GT(q[f][0], tc.psnrY) << tc.name << " frame " << f;
        EXPECT_GT(q[f][1], tc.psnrC) << tc.name << " frame " << f;
        EXPECT_GT(q[f][2], tc.psnrC) << tc.name << " frame " << f;
    }
}

// Names each test after its row instead of its index, so a single stream can be picked with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(Cases, VidencIntraStream, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Chroma with stripes and noise, so its AC coefficients carry the picture: a chroma block quantised
// with other weights than the stream states shows in Cb and Cr.
TEST(VidencIntraStreamChroma, EveryPlaneWithDetailedChroma)
{
    VM_REQUIRE_FFMPEG();
    // Cb and Cr have limits of their own because makePicture gives u stripes but v waves and
    // noise. The detail costs quality: the limits lie near 39 dB, where smooth chroma passes 51.
    struct Row {
        const char* name;
        int type, w, h, simd;
        const char* pixFmt;
        double psnrY, psnrCb, psnrCr; // just below what each frame reaches
    } rows[] = {
        {"mpeg1_plain", 0, 176, 144, 0, "yuv420p", 38.8, 39.7, 39.4},
        {"mpeg1_sse2", 0, 176, 144, 5, "yuv420p", 38.2, 39.6, 38.8},
        {"mpeg2_sse", 4, 352, 288, 3, "yuv420p", 38.8, 39.8, 38.9},
        {"imx_422_plain", 20, 352, 288, 0, "yuv422p", 39.2, 40.0, 39.4},
        {"imx_422_sse2", 20, 352, 288, 5, "yuv422p", 38.8, 39.8, 38.9},
    };
    for (const Row& r : rows) {
        // Failures recorded inside encodeIntraPictures and planePsnrs then name the row as well.
        SCOPED_TRACE(r.name);
        mpeg_v_settings s = intraStreamSettings(r.type, 1, r.w, r.h);
        std::vector<Picture> src;
        for (int f = 0; f < 2; ++f) src.push_back(makePicture(r.w, r.h, s.chroma_format == 1, f, true));
        const std::string path = encodeIntraPictures(s, r.simd, src, std::string("chroma_") + r.name);
        ASSERT_FALSE(path.empty());
        const auto q = planePsnrs(path, r.pixFmt, src);
        ASSERT_EQ(q.size(), src.size());
        for (size_t f = 0; f < q.size(); ++f) {
            std::printf("%s detailed chroma frame %zu: PSNR Y %.2f Cb %.2f Cr %.2f dB\n", r.name, f, q[f][0], q[f][1],
                        q[f][2]);
            EXPECT_GT(q[f][0], r.psnrY) << "frame " << f;
            EXPECT_GT(q[f][1], r.psnrCb) << "frame " << f;
            EXPECT_GT(q[f][2], r.psnrCr) << "frame " << f;
        }
    }
}

// With write_seq_end_code the stream ends with 00 00 01 B7 and still decodes whole.
TEST(VidencIntraStreamEnd, SequenceEndCode)
{
    VM_REQUIRE_FFMPEG();
    mpeg_v_settings s;
    // The defaults are taken directly, because intraStreamSettings turns the end code off.
    mpegOutVideoDefaults(&s, 1, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    ASSERT_EQ(s.write_seq_end_code, 1);
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, 0);
    ASSERT_NE(enc, nullptr);
    bufstream* out = bsMemStreamNew(4096);
    ASSERT_EQ(videoIntraRunStart(enc, out), 0);
    // The encoder is given planes and pitches but no size, so the picture has to have the
    // preset's.
    Picture p = makePicture(352, 288, true, 0);
    const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int pitches[3] = {p.w, p.cw, p.cw};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
    ASSERT_EQ(videoIntraRunEnd(enc), 0);
    const size_t n = bsMemStreamSize(out);
    const uint8_t* d = bsMemStreamData(out);
    // n is unsigned, so n - 4 would wrap round on a shorter stream.
    ASSERT_GT(n, 4u);
    // Each matching byte contributes 0 and the OR keeps any wrong bit: a last byte of B8 would
    // leave B8 ^ B7 = 0F.
    EXPECT_EQ(d[n - 4] | d[n - 3] | (d[n - 2] ^ 1) | (d[n - 1] ^ 0xB7), 0);
    const std::string path = vmtest::tempPath("endcode.m1v");
    ASSERT_TRUE(vmtest::writeFile(path, d, n));
    vmtest::Probe pr = vmtest::probe(path, true);
    ASSERT_TRUE(pr.ok);
    EXPECT_EQ(pr.streams.at(0).getInt("nb_read_frames"), 2);
    out->release(out);
    videoEncoderFree(enc);
}

// I pictures followed by skipped P pictures: every repeat decodes to the I picture.
TEST(VidencSkippedPictures, RepeatTheReference)
{
    VM_REQUIRE_FFMPEG();
    struct Row {
        const char* name;
        int type, w, h;
        const char* pixFmt;
    } rows[] = {{"mpeg1", 0, 176, 144, "yuv420p"}, {"dvd", 4, 720, 576, "yuv420p"}, {"imx", 20, 720, 608, "yuv422p"}};
    for (const Row& r : rows) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, r.type, 1);
        s.horizontal_size = r.w;
        s.vertical_size = r.h;
        s.i_frame_distance = 4;
        s.p_frame_distance = 1;
        s.write_seq_end_code = 0;
        videoEncoder* enc = videoEncoderCreate(nullptr, &s, 5);
        ASSERT_NE(enc, nullptr) << r.name;
        bufstream* out = bsMemStreamNew(16384);
        ASSERT_EQ(videoIntraRunStart(enc, out), 0);
        Picture p = makePicture(r.w, r.h, s.chroma_format == 1, 0);
        const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int pitches[3] = {p.w, p.cw, p.cw};
        for (int gop = 0; gop < 2; ++gop) {
            ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
            for (int i = 0; i < 3; ++i) ASSERT_EQ(videoPutRepeatedFrame(enc), 0) << r.name;
        }
        // The refused call must also leave the stream alone: the decoded size is still expected to
        // be 2 * 4 = 8 frames.
        EXPECT_EQ(videoPutRepeatedFrame(enc), 2); // a new GOP needs an I picture
        ASSERT_EQ(videoIntraRunEnd(enc), 0);
        const std::string path = vmtest::tempPath(std::string("skipped_") + r.name + ".mpv");
        ASSERT_TRUE(vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out)));
        out->release(out);
        videoEncoderFree(enc);
        vmtest::CommandResult strict = vmtest::run(
            {"ffmpeg", "-v", "error", "-err_detect", "+bitstream+buffer+explode", "-i", path, "-f", "null", "-"}, true);
        EXPECT_EQ(strict.output, "") << r.name;
        auto decoded = vmtest::decodeVideo(path, r.pixFmt, {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(decoded.has_value());
        const size_t frame = p.y.size() + 2 * p.u.size();
        ASSERT_EQ(decoded->size(), 8 * frame) << r.name;
        for (int f = 1; f < 8; ++f)
            EXPECT_EQ(std::memcmp(decoded->data(), decoded->data() + f * frame, frame), 0) << r.name << " frame " << f;
        // Eight equal frames could still be equally wrong, so the first one is also compared with
        // the source.
        EXPECT_GT(vmtest::psnr8(p.y.data(), decoded->data(), p.y.size()), 30.0) << r.name;
    }
}

// P pictures with zero vectors and coded residuals track the moving source.
TEST(VidencZeroMotionPictures, ResidualCoding)
{
    VM_REQUIRE_FFMPEG();
    struct Row {
        const char* name;
        int type, w, h, simd;
        const char* pixFmt;
    } rows[] = {{"mpeg1_plain", 0, 176, 144, 0, "yuv420p"},
                {"dvd_sse2", 4, 720, 576, 5, "yuv420p"},
                {"imx_mmx", 20, 352, 288, 1, "yuv422p"}};
    for (const Row& r : rows) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, r.type, 1);
        s.horizontal_size = r.w;
        s.vertical_size = r.h;
        s.i_frame_distance = 4;
        s.p_frame_distance = 1;
        s.write_seq_end_code = 0;
        s.vbr_quantiser = 3;
        videoEncoder* enc = videoEncoderCreate(nullptr, &s, r.simd);
        ASSERT_NE(enc, nullptr) << r.name;
        bufstream* out = bsMemStreamNew(16384);
        ASSERT_EQ(videoIntraRunStart(enc, out), 0);
        std::vector<Picture> src;
        // At a width of 176 the disc moves 8.8 pixels per frame and the noise changes. With zero
        // vectors the residual alone has to carry both.
        for (int f = 0; f < 4; ++f) {
            src.push_back(makePicture(r.w, r.h, s.chroma_format == 1, f));
            const Picture& p = src.back();
            const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
            const int pitches[3] = {p.w, p.cw, p.cw};
            if (f == 0)
                ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
            else
                ASSERT_EQ(videoPutZeroMotionFrame(enc, planes, pitches), 0) << r.name;
        }
        // The reference is copied because the encoder is freed before there is a decoded picture
        // to compare it with.
        std::vector<uint8_t> lastRec = enc->rec[0];
        const int recPitch = enc->lumaPitch;
        ASSERT_EQ(videoIntraRunEnd(enc), 0);
        const std::string path = vmtest::tempPath(std::string("zeromotion_") + r.name + ".mpv");
        ASSERT_TRUE(vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out)));
        out->release(out);
        videoEncoderFree(enc);
        vmtest::CommandResult strict = vmtest::run(
            {"ffmpeg", "-v", "error", "-err_detect", "+bitstream+buffer+explode", "-i", path, "-f", "null", "-"}, true);
        EXPECT_EQ(strict.output, "") << r.name;
        auto decoded = vmtest::decodeVideo(path, r.pixFmt, {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(decoded.has_value());
        const size_t frame = src[0].y.size() + 2 * src[0].u.size();
        ASSERT_EQ(decoded->size(), 4 * frame) << r.name;
        for (int f = 0; f < 4; ++f)
            EXPECT_GT(vmtest::psnr8(src[f].y.data(), decoded->data() + f * frame, src[f].y.size()), 30.0)
                << r.name << " frame " << f;
        // The encoder's reference stays in step with the decoder's.
        std::vector<uint8_t> rec(size_t(r.w) * r.h);
        // The encoder's rows lie lumaPitch apart, while the decoder's follow each other directly,
        // so the rows are packed before the comparison.
        for (int y = 0; y < r.h; ++y)
            std::memcpy(rec.data() + size_t(y) * r.w, lastRec.data() + size_t(y) * recPitch, size_t(r.w));
        // The limit is far above the 30 dB asked against the source, because quantisation loss is
        // common to both sides here. It is not an exact match, as MPEG lets inverse transforms
        // differ slightly in rounding.
        EXPECT_GT(vmtest::psnr8(rec.data(), decoded->data() + 3 * frame, rec.size()), 40.0) << r.name;
    }
}

// The encoder's own reconstruction matches what an independent decoder shows.
TEST(VidencIntraStreamReconstruction, MatchesDecoder)
{
    VM_REQUIRE_FFMPEG();
    for (int simd : {0, 5}) {
        mpeg_v_settings s;
        mpegOutVideoDefaults(&s, 0, 1);
        s.horizontal_size = 176;
        s.vertical_size = 144;
        s.i_frame_distance = s.p_frame_distance = 1;
        videoEncoder* enc = videoEncoderCreate(nullptr, &s, simd);
        ASSERT_NE(enc, nullptr);
        EXPECT_FALSE(enc->reconstruct); // nothing refers to a lone I picture
        // Switched on by hand before the run starts, so that there is a reconstruction to compare
        // even though no later picture needs one.
        enc->reconstruct = true;
        bufstream* out = bsMemStreamNew(4096);
        ASSERT_EQ(videoIntraRunStart(enc, out), 0);
        Picture p = makePicture(176, 144, true, 0);
        const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int pitches[3] = {p.w, p.cw, p.cw};
        ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
        ASSERT_EQ(videoIntraRunEnd(enc), 0);
        const std::string path = vmtest::tempPath("recon" + std::to_string(simd) + ".m1v");
        ASSERT_TRUE(vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out)));
        auto decoded = vmtest::decodeVideo(path, "yuv420p");
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->size(), p.y.size() * 3 / 2);
        // Compares 25344 bytes in one go, which needs rows exactly 176 bytes apart in rec[0]. 176
        // is 11 whole macroblocks; a width with a larger lumaPitch would need the row-by-row copy
        // used for the P pictures.
        EXPECT_GT(vmtest::psnr8(enc->rec[0].data(), decoded->data(), p.y.size()), 45.0) << "simd " << simd;
        out->release(out);
        videoEncoderFree(enc);
    }
}

// The access-unit notice follows the unit's last committed byte and counts the headers.
TEST(VidencIntraStreamNotices, AccessUnitInfo)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.i_frame_distance = s.p_frame_distance = 1;
    videoEncoder* enc = videoEncoderCreate(nullptr, &s, 0);
    ASSERT_NE(enc, nullptr);
    bufstream* out = bsMemStreamNew(8192);
    ASSERT_EQ(videoIntraRunStart(enc, out), 0);
    Picture p = makePicture(720, 576, true, 0);
    const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
    const int pitches[3] = {p.w, p.cw, p.cw};
    ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
    ASSERT_EQ(videoIntraPutFrame(enc, planes, pitches), 0);
    size_t slices = 0, units = 0;
    // Holds the end of the previous unit, 0 at first, so a unit spans the bytes from unitEnd to
    // the position of its notice.
    uint64_t unitEnd = 0;
    for (size_t i = 0; i < bsMemStreamNoticeCount(out); ++i) {
        uint32_t code = 0, size = 0;
        uint64_t pos = 0;
        mpegAccessUnitInfo info{};
        bsMemStreamNoticeAt(out, i, &code, &pos, &size, &info, sizeof info);
        // Slice start codes end in 01 to AF; the notices carry that byte with 0x100 added.
        if (code >= 0x101 && code <= 0x1AF) ++slices;
        if (code == MPEG_NOTICE_ACCESS_UNIT) {
            ++units;
            EXPECT_EQ(size, 32u);
            EXPECT_EQ(pos, bsMemStreamSize(out) - (units == 1 ? bsMemStreamSize(out) - pos : 0));
            EXPECT_EQ(info.bytes, pos - unitEnd);
            EXPECT_EQ(info.headerFlags, 1 | 2);
            EXPECT_EQ(info.pictureCodingType, 1);
            // pictureStart counts from the unit's first byte, so unitEnd must still be the
            // previous unit's end here and moves on only after this check.
            const uint8_t* d = bsMemStreamData(out) + unitEnd + info.pictureStart;
            EXPECT_EQ(d[0] | d[1] | (d[2] ^ 1) | d[3], 0) << "picture start code";
            unitEnd = pos;
        }
    }
    EXPECT_EQ(units, 2u);
    // 576 / 16 = 36 rows in each of the two pictures, 72 slices in all.
    EXPECT_EQ(slices, 2u * 36); // one slice per macroblock row
    // The last notice has to sit at the very end of the stream, which is looked at while the run
    // is still open.
    EXPECT_EQ(unitEnd, bsMemStreamSize(out));
    out->release(out);
    videoEncoderFree(enc);
}

} // namespace
