// Our frames judged by ffmpeg's decoder, and ffmpeg's frames judged against its own decode.
#include "ffjudge.h"
#include "mjpeg_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace mjtest;
using namespace vmtest;

namespace {

// Splits ffmpeg's raw yuvj422p output into planes.
Planes fromRaw422(const std::vector<uint8_t>& raw, int w, int h)
{
    Planes p;
    p.w = w;
    p.h = h;
    // The raw file holds the full Y plane, then U, then V, without padding. Input that is too
    // short returns planes that have their size set but no samples.
    size_t ys = size_t(w) * h, cs = size_t(p.cw()) * h;
    if (raw.size() < ys + 2 * cs) return p;
    p.y.assign(raw.begin(), raw.begin() + ptrdiff_t(ys));
    p.u.assign(raw.begin() + ptrdiff_t(ys), raw.begin() + ptrdiff_t(ys + cs));
    p.v.assign(raw.begin() + ptrdiff_t(ys + cs), raw.begin() + ptrdiff_t(ys + 2 * cs));
    return p;
}

// ffmpeg decodes with every error check on; anything it reports fails the test.
std::optional<Planes> ffmpegDecodeJpeg(const uint8_t* data, size_t n, int w, int h, const std::string& name)
{
    std::string path = tempPath(name), rawPath = tempPath(name + ".yuv");
    if (!writeFile(path, data, n)) return std::nullopt;
    // With "explode" ffmpeg gives up on damage it would otherwise conceal. Asking for yuvj422p
    // keeps the 4:2:2 samples as they were coded, with no chroma resampling before the comparison.
    auto res = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-err_detect", "explode", "-f", "mjpeg", "-i", path,
                    "-f", "rawvideo", "-pix_fmt", "yuvj422p", rawPath},
                   true);
    EXPECT_EQ(res.status, 0);
    // ffmpeg can report an error and still exit with 0, so the log must be empty as well.
    EXPECT_EQ(res.output, "") << "ffmpeg reported errors decoding " << name;
    if (res.status != 0) return std::nullopt;
    auto raw = readFile(rawPath);
    // The caller has to pass the coded height, not the visible one. For 101x64 the file must hold
    // 6464 + 2 * 51 * 64 = 12992 bytes; another size means ffmpeg saw a different picture format.
    if (raw.size() != size_t(w) * h + 2 * size_t((w + 1) / 2) * h) return std::nullopt;
    return fromRaw422(raw, w, h);
}

// Joins the three planes into one PSNR, so each sample counts equally and luma makes up about half
// of the result at 4:2:2. Planes of different total size give 0, which is below every floor.
double psnrPlanes(const Planes& a, const Planes& b)
{
    std::vector<uint8_t> x = a.y, y = b.y;
    x.insert(x.end(), a.u.begin(), a.u.end());
    x.insert(x.end(), a.v.begin(), a.v.end());
    y.insert(y.end(), b.u.begin(), b.u.end());
    y.insert(y.end(), b.v.begin(), b.v.end());
    if (x.size() != y.size()) return 0;
    return psnr8(x.data(), y.data(), x.size());
}

// Studio-range planes of a BGR3 picture as the encoder's colour conversion defines them.
Planes planesOfBgr(const std::vector<uint8_t>& bgr, int w, int h)
{
    Planes p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(p.cw()) * h);
    p.v.resize(size_t(p.cw()) * h);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // The bytes are in the order blue, green, red, so q[2] is red.
            const uint8_t* q = &bgr[(size_t(r) * w + x) * 3];
            // White gives 16 + 0.859 * 255 = 235.05, stored as 235, the top of the studio range.
            p.y[size_t(r) * w + x] = uint8_t(std::lround(16 + 0.257 * q[2] + 0.504 * q[1] + 0.098 * q[0]));
            if (x % 2 == 0) {
                // Chroma is taken from the average of two neighbouring pixels. In an odd width the
                // last column has no right neighbour and is paired with itself.
                const uint8_t* n = x + 1 < w ? q + 3 : q;
                double R = (q[2] + n[2]) / 2.0, G = (q[1] + n[1]) / 2.0, B = (q[0] + n[0]) / 2.0;
                // The weights add up to 0, so grey gives 128.25 and is stored as 128. With + 0.25
                // and truncation, a value goes up only from a fraction of .75. Plain rounding here
                // would shift the reference against the encoder.
                p.u[size_t(r) * p.cw() + x / 2] = uint8_t(128 - 0.148 * R - 0.291 * G + 0.439 * B + 0.25);
                p.v[size_t(r) * p.cw() + x / 2] = uint8_t(128 + 0.439 * R - 0.368 * G - 0.071 * B + 0.25);
            }
        }
    return p;
}

struct EncodeCase {
    const char* name;
    const char* fourcc;
    int w, h;
    uint32_t flags;
    double floor; // quality 90, just below the PSNR each picture reaches
};

// Encodes a picture of the case at a quality and returns the PSNR of each picture (field) as ffmpeg decodes it.
std::vector<double> fieldPsnrs(const EncodeCase& c, int quality)
{
    std::vector<double> result;
    Planes src = makePlanes(c.w, c.h, c.w);
    std::vector<uint8_t> in;
    int pitch;
    // For the YUV formats the source planes are the reference themselves; BGR3 input replaces them
    // with its converted planes.
    Planes expect = src;
    if (std::string(c.fourcc) == "BGR3") {
        pitch = 3 * c.w;
        in.resize(size_t(pitch) * c.h);
        // Values stay between 100 - 60 = 40 and 100 + 60 + 20 = 180, so nothing wraps in the byte.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = uint8_t(100 + 60 * std::sin(double(i % pitch) / 23.0 + double(i / pitch) / 13.0) + (i % 3) * 10);
        expect = planesOfBgr(in, c.w, c.h);
    } else {
        // Pixels come in pairs that share chroma, so an odd width is rounded up: 101 pixels take 2
        // * 102 = 204 bytes.
        pitch = 2 * ((c.w + 1) & ~1);
        const bool vyuy = std::string(c.fourcc) == "VYUY";
        in = packYuv(src, std::string(c.fourcc) == "UYVY" || vyuy, pitch);
        // The buffer was packed as U Y V Y. Swapping bytes 0 and 2 of each group of four gives V Y
        // U Y.
        if (vyuy)
            for (size_t i = 0; i + 3 < in.size(); i += 4) std::swap(in[i], in[i + 2]);
    }
    // The constant spells VYUY with the first character in the low byte: 0x56, 0x59, 0x55, 0x59.
    const uint32_t word = std::string(c.fourcc) == "VYUY" ? 0x59555956u : cc(c.fourcc);
    std::vector<uint8_t> out(size_t(c.w) * c.h * 4 + 4096);
    int n = CompressBuffer_MJPG(in.data(), pitch, out.data(), int(out.size()), c.w, c.h, quality, c.flags, word,
                                nullptr, nullptr);
    EXPECT_GT(n, 0);
    if (n <= 0) return result;
    auto pics = pictures(out.data(), size_t(n));
    // Pictures of more than 288 lines are coded as two fields, each a JPEG picture of its own:
    // 352x288 gives one picture, 176x400 gives two.
    const bool fields = c.h > 288;
    EXPECT_EQ(pics.size(), fields ? 2u : 1u);
    for (size_t k = 0; k < pics.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        int fh = fields ? c.h / 2 : c.h;
        // Coded heights are multiples of the 8-line block. A 486-line frame has fields of 243
        // lines, coded as 248.
        int codedH = (fh + 7) / 8 * 8;
        auto dec =
            ffmpegDecodeJpeg(out.data() + pics[k].first, pics[k].second - pics[k].first, c.w, codedH, "field.jpg");
        EXPECT_TRUE(dec);
        if (!dec) {
            // A failed decode still adds an entry, so index k in the result stays the picture
            // number.
            result.push_back(0);
            continue;
        }
        // Without flag 0x4 the first picture carries lines 1, 3, 5, ...
        bool evenFirst = c.flags & 0x4;
        int first = fields ? ((k == 0) == evenFirst ? 0 : 1) : 0;
        Planes want = fields ? field(expect, first) : expect;
        Planes got = *dec;
        // Planes are stored row by row, so shortening them drops just the padding lines at the
        // bottom, for example 5 of 248. These lines have no counterpart in the source.
        got.h = want.h;
        got.y.resize(want.y.size());
        got.u.resize(want.u.size());
        got.v.resize(want.v.size());
        result.push_back(psnrPlanes(got, want));
    }
    return result;
}

// LowQualityPictureFailsTheFloor picks the first two entries by index, one with two fields and one
// with a single picture, so their order matters.
const EncodeCase kEncodeCases[] = {
    {"yuy2 720x576 two fields", "YUY2", 720, 576, 0, 50.5},
    {"uyvy 352x288 one picture", "UYVY", 352, 288, 0, 51.4},
    {"yuy2 with DHT and JFIF", "YUY2", 320, 240, 0x1 | 0x500000, 51.4},
    {"yuy2 marker type 1", "YUY2", 176, 144, 0x100000, 51.4},
    {"yuy2 marker type 2 even first", "YUY2", 176, 400, 0x200004, 50.4},
    {"bgr3 odd size", "BGR3", 101, 61, 0, 51.5},
    {"yuy2 486 lines", "YUY2", 720, 486, 0, 50.5},
    {"vyuy", "VYUY", 96, 32, 0, 51.6},
};

} // namespace

TEST(MjpegFfmpeg, EveryFieldWeWriteDecodesCleanlyWithFfmpegAboveItsFloor)
{
    VM_REQUIRE_FFMPEG();
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        auto q = fieldPsnrs(c, 90);
        // An empty result runs no comparison here, but fieldPsnrs has then already failed on the
        // coded size or the picture count.
        for (size_t k = 0; k < q.size(); ++k) {
            std::printf("%s picture %zu: PSNR %.2f dB\n", c.name, k, q[k]);
            EXPECT_GT(q[k], c.floor) << "picture " << k;
        }
    }
}

// The floors tell qualities apart: a quality-20 picture falls below the quality-90 floor.
TEST(MjpegFfmpeg, LowQualityPictureFailsTheFloor)
{
    VM_REQUIRE_FFMPEG();
    for (const EncodeCase* c : {&kEncodeCases[0], &kEncodeCases[1]}) {
        SCOPED_TRACE(c->name);
        auto q = fieldPsnrs(*c, 20);
        // Without this check an empty result would pass, because the loop below would compare
        // nothing.
        ASSERT_FALSE(q.empty());
        for (size_t k = 0; k < q.size(); ++k) {
            std::printf("%s picture %zu at quality 20: PSNR %.2f dB\n", c->name, k, q[k]);
            EXPECT_LT(q[k], c->floor) << "picture " << k;
        }
    }
}

namespace {

// Writes planes as raw yuvj422p and lets ffmpeg code them as one JPEG picture.
std::vector<uint8_t> ffmpegEncode(const Planes& p, const std::vector<std::string>& codecArgs,
                                  const std::string& pixFmt = "yuvj422p")
{
    std::vector<uint8_t> raw = p.y;
    raw.insert(raw.end(), p.u.begin(), p.u.end());
    raw.insert(raw.end(), p.v.begin(), p.v.end());
    std::string in = tempPath("src.yuv"), out = tempPath("ff.jpg");
    writeFile(in, raw.data(), raw.size());
    // ffmpeg applies options to the next file on the command line. The first -pix_fmt therefore
    // describes the raw input, and the second one, after -i, sets the format to encode. The
    // temporary names are the same on each call, so -y has to allow overwriting.
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "yuvj422p",
                                     "-s",
                                     std::to_string(p.w) + "x" + std::to_string(p.h),
                                     "-i",
                                     in,
                                     "-frames:v",
                                     "1",
                                     "-c:v",
                                     "mjpeg",
                                     "-pix_fmt",
                                     pixFmt};
    // Codec options must come before the output name to take effect on it.
    argv.insert(argv.end(), codecArgs.begin(), codecArgs.end());
    argv.insert(argv.end(), {"-f", "mjpeg", out});
    // A failed run gives an empty vector, which callers must check before decoding.
    if (run(argv).status != 0) return {};
    return readFile(out);
}

} // namespace

TEST(MjpegFfmpeg, FfmpegFramesWithTypicalTablesDecodeLikeFfmpeg)
{
    VM_REQUIRE_FFMPEG();
    // A width of 200 is not a multiple of the 16-pixel MCU, so its last MCU column is only partly
    // visible. No height is above 288, so each frame is a single picture.
    const struct {
        int w, h;
        const char* q;
    } cases[] = {{320, 240, "2"}, {200, 120, "8"}, {720, 288, "4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " q " + c.q);
        Planes src = makePlanes(c.w, c.h, 7);
        // The decoder accepts only the typical Huffman tables, so ffmpeg must be kept from making
        // its own.
        std::vector<uint8_t> jpg = ffmpegEncode(src, {"-huffman", "default", "-q:v", c.q});
        ASSERT_FALSE(jpg.empty());
        auto ref = ffmpegDecodeJpeg(jpg.data(), jpg.size(), c.w, c.h, "ref.jpg");
        ASSERT_TRUE(ref);
        const int pitch = 2 * c.w;
        std::vector<uint8_t> out(size_t(pitch) * c.h, 0x55);
        mjpg_frame_state st{0, 0};
        ASSERT_EQ(DecompressBuffer_MJPG(jpg.data(), int(jpg.size()), out.data(), pitch, c.w, c.h, 0, cc("YUY2"),
                                        nullptr, &st),
                  1);
        // The return value of 1 does not prove a decode; this flag does.
        EXPECT_EQ(st.flags & MJPG_STATE_NOT_DECODED, 0);
        Planes got = unpackYuv(out.data(), c.w, c.h, pitch, false);
        Planes want = *ref;
        for (uint8_t& y : want.y) y = uint8_t(std::clamp<int>(y, 16, 235)); // YUY2 output limits luma
        // Two decoders may round the inverse DCT differently, so small deviations are accepted.
        EXPECT_LE(maxAbsDiff(got.y, want.y), 2);
        EXPECT_LE(maxAbsDiff(got.u, want.u), 2);
        EXPECT_LE(maxAbsDiff(got.v, want.v), 2);
        // Stricter on the whole than the limits above: a difference of 2 in every sample would
        // pass those but reach only about 42 dB.
        EXPECT_GE(psnrPlanes(got, want), 50.0);
    }
}

TEST(MjpegFfmpeg, UnsupportedFfmpegPicturesAreRefusedAndLeaveTheOutput)
{
    VM_REQUIRE_FFMPEG();
    Planes src = makePlanes(64, 32, 3);
    // The first case keeps 4:2:2 sampling, so only its Huffman tables stand in the way. The others
    // keep the typical tables and differ in sampling or in the number of components.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* pixFmt;
    } cases[] = {
        {"optimised Huffman tables", {"-huffman", "optimal", "-q:v", "3"}, "yuvj422p"},
        {"4:2:0 sampling", {"-huffman", "default"}, "yuvj420p"},
        {"4:4:4 sampling", {"-huffman", "default"}, "yuvj444p"},
        {"grey", {"-huffman", "default"}, "gray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> jpg = ffmpegEncode(src, c.args, c.pixFmt);
        ASSERT_FALSE(jpg.empty());
        std::vector<uint8_t> out(64 * 32 * 2, 0x55);
        mjpg_frame_state st{0, 0};
        EXPECT_EQ(
            DecompressBuffer_MJPG(jpg.data(), int(jpg.size()), out.data(), 128, 64, 32, 0, cc("YUY2"), nullptr, &st),
            1);
        EXPECT_NE(st.flags & MJPG_STATE_NOT_DECODED, 0);
        // The refusal must leave all 4096 output bytes at their fill value, so a caller keeps what
        // was in its buffer.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x55), ptrdiff_t(out.size()));
    }
}
