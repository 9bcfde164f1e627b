// Subpicture overlay: a DVD program stream with subpicture units of our own test
// encoder put between its packs; every delivered picture, in order and after seeks,
// equals the plain decode with the unit due at its time blended in.
#include "mpegdec.h"
#include "mpegdec_internal.h"
#include "spu_encoder.h"

#include "ffjudge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr int64_t kPeriod = 1080000; // 25 Hz
constexpr int kFrames = 50;

struct Unit {
    int stream; // 0x20 + n
    int frame;  // the picture it begins at
    int stop;   // pictures shown, 0 no stop
    sputest::Picture picture;
};

std::vector<uint8_t> pesTime(int64_t pts90)
{
    return {uint8_t(0x21 | ((pts90 >> 29) & 0x0E)), uint8_t(pts90 >> 22), uint8_t(((pts90 >> 14) & 0xFE) | 1),
            uint8_t(pts90 >> 7), uint8_t(((pts90 << 1) & 0xFE) | 1)};
}

// One 2048-byte pack: the pack header of `like`, a private stream 1 packet, padding.
std::vector<uint8_t> spuPack(const uint8_t* like, int substream, int64_t pts27, const std::vector<uint8_t>& unit)
{
    const int header = 14 + (like[13] & 7);
    std::vector<uint8_t> pack(like, like + header);
    const std::vector<uint8_t> t = pesTime(pts27 / 300);
    const int length = 3 + 5 + 1 + int(unit.size());
    pack.insert(pack.end(), {0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length), 0x81, 0x80, 5});
    pack.insert(pack.end(), t.begin(), t.end());
    pack.push_back(uint8_t(substream));
    pack.insert(pack.end(), unit.begin(), unit.end());
    const int pad = 2048 - int(pack.size()) - 6;
    pack.insert(pack.end(), {0, 0, 1, 0xBE, uint8_t(pad >> 8), uint8_t(pad)});
    pack.insert(pack.end(), size_t(pad), 0xFF);
    return pack;
}

std::string plainProgram()
{
    const std::string path = vmtest::tempPath("subpic_plain.mpg");
    if (access(path.c_str(), R_OK) == 0) return path;
    auto r = vmtest::run({"timeout",
                          "60",
                          "ffmpeg",
                          "-nostdin",
                          "-v",
                          "error",
                          "-y",
                          "-f",
                          "lavfi",
                          "-i",
                          "testsrc=size=352x288:rate=25:duration=2",
                          "-c:v",
                          "mpeg2video",
                          "-g",
                          "12",
                          "-bf",
                          "2",
                          "-b:v",
                          "1500k",
                          "-f",
                          "vob",
                          path},
                         true);
    return r.status == 0 ? path : "";
}

void init(mpegDecInfo& info, const std::string& path, bool overlay)
{
    std::memset(&info, 0, sizeof info);
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.flags = 1;
    info.overlay_subpic = overlay ? 1 : 0;
    std::memcpy(&info.fourcc, "I420", 4);
}

struct Frame {
    std::vector<uint8_t> y, u, v;
};

Frame grab(const mpegDecInfo& i)
{
    Frame f;
    for (int r = 0; r < i.height; ++r)
        f.y.insert(f.y.end(), i.plane_y + r * i.stride_y, i.plane_y + r * i.stride_y + i.width);
    for (int r = 0; r < i.height / 2; ++r) {
        f.u.insert(f.u.end(), i.plane_u + r * i.stride_uv, i.plane_u + r * i.stride_uv + i.width / 2);
        f.v.insert(f.v.end(), i.plane_v + r * i.stride_uv, i.plane_v + r * i.stride_uv + i.width / 2);
    }
    return f;
}

uint8_t mix(uint8_t v, int c, int a) { return uint8_t((v * (15 - a) + c * a + 7) / 15); }

// The plain picture with a unit's bitmap laid over it by its contrast.
Frame blended(Frame f, const sputest::Picture& p, const uint8_t palette[64], int width)
{
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const int v = p.pixels[size_t(r) * p.width + c], a = p.alpha[v];
            const uint8_t* e = palette + 4 * p.colour[v];
            const int x = p.x + c, y = p.y + r;
            f.y[size_t(y) * width + x] = mix(f.y[size_t(y) * width + x], e[1], a);
            if (!(x & 1) && !(y & 1)) {
                const size_t k = size_t(y / 2) * (width / 2) + x / 2;
                f.u[k] = mix(f.u[k], e[3], a);
                f.v[k] = mix(f.v[k], e[2], a);
            }
        }
    return f;
}

struct Fixture {
    std::string path;
    std::vector<Unit> units;
    std::vector<Frame> plain;
    uint8_t palette[64];
    int width = 0;
};

const Fixture& fixture()
{
    static Fixture fx;
    static bool made = false;
    if (made) return fx;
    made = true;
    const std::string plain = plainProgram();
    if (plain.empty()) return fx;
    mpegDecInfo info;
    init(info, plain, false);
    if (mpegDecOpenMPEG(&info) != 0) return fx;
    const int64_t first = info.first_time;
    fx.width = info.width;
    for (int n = 0; n < info.frame_count && mpegDecSeekFrame(&info, n) == 0; ++n) fx.plain.push_back(grab(info));
    mpegDecCloseMPEG(&info);
    for (int i = 0; i < 16; ++i) {
        fx.palette[4 * i] = 0;
        fx.palette[4 * i + 1] = uint8_t(30 + 12 * i);
        fx.palette[4 * i + 2] = uint8_t(60 + 9 * i);
        fx.palette[4 * i + 3] = uint8_t(220 - 10 * i);
    }
    // Stream 1: a subtitle shown from picture 5 for 10 pictures, another from 25 for 20.
    // Stream 2: one unit from the start.
    Unit a{0x20, 5, 10, sputest::sample(40, 200, 120, 40)};
    a.picture.colour[1] = 12;
    a.picture.colour[3] = 3;
    Unit b{0x20, 25, 20, sputest::sample(180, 30, 96, 50)};
    b.picture.colour[1] = 7;
    b.picture.alpha[1] = 11;
    Unit c{0x21, 0, 0, sputest::sample(10, 10, 64, 24)};
    c.picture.colour[1] = 15;
    fx.units = {a, b, c};
    std::vector<uint8_t> bytes = vmtest::readFile(plain);
    const size_t packs = bytes.size() / 2048;
    // Each unit goes a few packs ahead of its pictures, as an authoring tool would put it.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> inserts;
    for (const Unit& u : fx.units) {
        sputest::Picture p = u.picture;
        // A stop after `stop` pictures, in 1024/90000 s steps (rounded up).
        if (u.stop) p.stopDelay = int((u.stop * kPeriod + 307199) / 307200);
        const int64_t pts = first + u.frame * kPeriod;
        const size_t at = std::min(packs - 1, size_t(u.frame) * packs / kFrames + 1);
        inserts.push_back({at, spuPack(&bytes[at * 2048], u.stream, pts, sputest::encode(p))});
    }
    std::sort(inserts.begin(), inserts.end(), [](auto& x, auto& y) { return x.first > y.first; });
    for (auto& [at, pack] : inserts) bytes.insert(bytes.begin() + long(at * 2048), pack.begin(), pack.end());
    fx.path = vmtest::tempPath("subpic.mpg");
    vmtest::writeFile(fx.path, bytes.data(), bytes.size());
    return fx;
}

// What picture n must look like with the given stream drawn.
Frame expected(const Fixture& fx, int n, int stream)
{
    const Unit* due = nullptr;
    for (const Unit& u : fx.units)
        if (u.stream == stream && u.frame <= n && (!due || u.frame > due->frame)) due = &u;
    // A stop delay rounded up to whole steps ends just after the last picture it covers.
    if (!due || (due->stop && n >= due->frame + due->stop + 1)) return fx.plain[size_t(n)];
    return blended(fx.plain[size_t(n)], due->picture, fx.palette, fx.width);
}

void expectFrame(const mpegDecInfo& info, const Frame& want, int n)
{
    const Frame got = grab(info);
    int diff = 0, first = -1;
    for (size_t i = 0; i < got.y.size(); ++i)
        if (got.y[i] != want.y[i]) {
            ++diff;
            if (first < 0) first = int(i);
        }
    EXPECT_TRUE(got.y == want.y) << "luma of picture " << n << ": " << diff << " differ, first at " << first
                                 << (first >= 0 ? " got " + std::to_string(got.y[size_t(first)]) + " want " +
                                                      std::to_string(want.y[size_t(first)])
                                                : "");
    EXPECT_TRUE(got.u == want.u && got.v == want.v) << "chroma of picture " << n;
}

TEST(MpegDecSubpic, DrawnInOrderAfterSeeksAndOnAStreamChange)
{
    VM_REQUIRE_FFMPEG();
    const Fixture& fx = fixture();
    ASSERT_EQ(fx.plain.size(), size_t(kFrames));
    mpegDecInfo info;
    init(info, fx.path, true);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(info.frame_count, kFrames);
    ASSERT_TRUE(info.subpic_present);
    EXPECT_EQ(info.subpic_count, 2);
    std::memcpy(info.subpic_palette, fx.palette, 64);
    info.subpic_palette_set = 1;
    for (int n = 0; n < kFrames; ++n) {
        // Delivery starts with a seek; the frames after it come in order.
        ASSERT_EQ(n == 0 ? mpegDecSeekFrame(&info, 0) : mpegDecGetNextFrame(&info), 0);
        expectFrame(info, expected(fx, n, 0x20), n);
        EXPECT_EQ(info.subpic_palette_set, 0) << "the palette is taken once";
    }
    EXPECT_EQ(info.subpic_first_time, info.first_time + 5 * kPeriod);
    // Seeks catch up with the unit before the picture.
    for (int n : {30, 8, 12, 3, 40, 17, 26}) {
        ASSERT_EQ(mpegDecSeekFrame(&info, n), 0);
        expectFrame(info, expected(fx, n, 0x20), n);
    }
    // A new choice between two pictures: the second stream's unit from then on.
    info.subpic_choice = 2;
    ASSERT_EQ(mpegDecSeekFrame(&info, 27), 0);
    expectFrame(info, expected(fx, 27, 0x21), 27);
    ASSERT_EQ(mpegDecGetNextFrame(&info), 0);
    expectFrame(info, expected(fx, 28, 0x21), 28);
    mpegDecCloseMPEG(&info);

    // Without the overlay the same file decodes to the plain pictures.
    init(info, fx.path, false);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0);
    ASSERT_EQ(mpegDecSeekFrame(&info, 7), 0);
    expectFrame(info, fx.plain[7], 7);
    mpegDecCloseMPEG(&info);
}

// An instance opened again (by name, then reopening the last name) draws the units as
// after its first open: its subpicture reader and decoder are set up anew.
TEST(MpegDecSubpic, DrawnAgainAfterAReopen)
{
    VM_REQUIRE_FFMPEG();
    const Fixture& fx = fixture();
    ASSERT_EQ(fx.plain.size(), size_t(kFrames));
    mpegDecInfo* info = mpegDecNew(nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    info->flags = 1;
    info->overlay_subpic = 1;
    std::memcpy(&info->fourcc, "I420", 4);
    const int reuses = mpegdec::reuse_hits();
    int round = 0;
    for (const char* name : {fx.path.c_str(), fx.path.c_str(), static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(mpegDecOpen(info, name), 0) << mpegDecGetLastErrString();
        ASSERT_TRUE(info->subpic_present);
        std::memcpy(info->subpic_palette, fx.palette, 64);
        info->subpic_palette_set = 1;
        for (int n : {8, 9, 30}) {
            ASSERT_EQ(n == 9 ? mpegDecGetNextFrame(info) : mpegDecSeekFrame(info, n), 0);
            SCOPED_TRACE("open " + std::to_string(round));
            expectFrame(*info, expected(fx, n, 0x20), n);
        }
        ++round;
    }
    EXPECT_EQ(mpegdec::reuse_hits(), reuses + 2) << "the second and third opens reuse the first";
    mpegDecFree(info);
}

// ffmpeg's own subtitle decoder and overlay filter draw the same units: inside each
// subtitle the pictures agree with ours up to the two colour conversions.
TEST(MpegDecSubpic, AgreesWithFfmpegOverlay)
{
    VM_REQUIRE_FFMPEG();
    const Fixture& fx = fixture();
    ASSERT_EQ(fx.plain.size(), size_t(kFrames));
    auto r =
        vmtest::run({"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-palette", sputest::rgbPalette(fx.palette),
                     "-i", fx.path, "-filter_complex", "[0:v][0:i:0x20]overlay=eof_action=pass:format=yuv420", "-f",
                     "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(r.status, 0);
    const size_t w = size_t(fx.width), h = fx.plain[0].y.size() / w, frame = w * h * 3 / 2;
    ASSERT_GE(r.output.size(), frame * kFrames);
    mpegDecInfo info;
    init(info, fx.path, true);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0);
    std::memcpy(info.subpic_palette, fx.palette, 64);
    info.subpic_palette_set = 1;
    double worst = 99;
    for (int n : {2, 7, 14, 20, 30, 44, 47}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(mpegDecSeekFrame(&info, n), 0);
        const Frame ours = grab(info);
        const auto* theirs = reinterpret_cast<const uint8_t*>(r.output.data()) + size_t(n) * frame;
        // Over each unit's area: PSNR of luma against ffmpeg's picture.
        for (const Unit& u : fx.units) {
            if (u.stream != 0x20) continue;
            std::vector<uint8_t> a, b;
            for (int y = u.picture.y; y < u.picture.y + u.picture.height; ++y)
                for (int x = u.picture.x; x < u.picture.x + u.picture.width; ++x) {
                    a.push_back(ours.y[size_t(y) * w + size_t(x)]);
                    b.push_back(theirs[size_t(y) * w + size_t(x)]);
                }
            const double psnr = vmtest::psnr8(a.data(), b.data(), a.size());
            EXPECT_GT(psnr, 36.0) << "unit at picture " << u.frame; // about 38.6 dB reached
            worst = std::min(worst, psnr);
        }
    }
    RecordProperty("worst_psnr_db", std::to_string(worst));
    mpegDecCloseMPEG(&info);
}

} // namespace
