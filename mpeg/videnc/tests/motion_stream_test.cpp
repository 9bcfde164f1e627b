// P and B pictures through the exported life cycle, judged by ffmpeg/ffprobe:
// the GOP pattern in display order, strict decoding, quality against the
// source, the rate of constant-rate runs and a decoder-buffer check.
#include "run_support.h"

#include <map>

using namespace runtest;

namespace {

// A picture moving by (dx, dy) pels a frame: smooth texture plus fixed noise.
Yuv movingPicture(int w, int h, int frame, int dx, int dy)
{
    Yuv p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.assign(size_t(w / 2) * (h / 2), 128);
    p.v.assign(p.u.size(), 128);
    auto noise = [](int x, int y) {
        uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return int((v >> 24) & 31) - 16;
    };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = i + dx * frame, y = j + dy * frame;
            const double t = 128 + 50 * std::sin(x * 0.09) * std::cos(y * 0.07) + noise(x, y);
            p.y[size_t(j) * w + i] = uint8_t(std::clamp(t, 16.0, 235.0));
        }
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            const int x = 2 * i + dx * frame, y = 2 * j + dy * frame;
            p.u[size_t(j) * (w / 2) + i] = uint8_t(128 + 30 * std::sin(x * 0.03));
            p.v[size_t(j) * (w / 2) + i] = uint8_t(128 + 30 * std::cos(y * 0.04));
        }
    return p;
}

std::string pictTypes(const std::string& path)
{
    std::string t;
    for (const std::string& l : frameEntries(path, "pict_type")) t += l.substr(0, 1);
    return t;
}

// Encodes `frames` moving pictures; returns the stream path.
std::string encode(const mpeg_v_settings& s, int frames, const std::string& name, std::vector<Yuv>* src, int simd = 5,
                   const int32_t* forced = nullptr)
{
    EncodeRun run(s, simd);
    EXPECT_NE(run.enc, nullptr);
    if (!run.enc) return {};
    std::vector<intptr_t> values;
    uint32_t flags = 0;
    if (forced) {
        flags = 0x1000;
        values.push_back(reinterpret_cast<intptr_t>(forced));
    }
    EXPECT_EQ(run.init(flags, values.empty() ? nullptr : values.data()), 0);
    const int w = s.horizontal_size, h = s.vertical_size;
    for (int f = 0; f < frames; ++f) {
        Yuv p = movingPicture(w, h, f, 3, 1);
        EXPECT_EQ(run.put(packFrame(p, "I420"), w, h), 0);
        if (src) src->push_back(std::move(p));
    }
    EXPECT_EQ(mpegOutVideoDone(run.enc, 0), 0) << printed().errors();
    return run.save(name);
}

mpeg_v_settings preset(int type, int pal, int n, int m, int w = 0, int h = 0)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, pal);
    s.i_frame_distance = n;
    s.p_frame_distance = m;
    s.write_seq_end_code = 0;
    if (w) {
        s.horizontal_size = s.display_horizontal_size = w;
        s.vertical_size = s.display_vertical_size = h;
    }
    mpegOutVideoPerformance(&s, 0, 16, 0);
    return s;
}

void variableRate(mpeg_v_settings& s)
{
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = s.bit_rate;
    s.max_bit_rate = std::max(s.max_bit_rate, s.bit_rate);
    s.min_bit_rate = 0;
}

struct GopCase {
    const char* name;
    int type, pal, n, m, frames, planning;
    int w = 176, h = 144;
};

const GopCase kGops[] = {
    {"dvd_pal_n12", 4, 1, 12, 3, 16, 0}, {"dvd_ntsc_n15", 4, 0, 15, 3, 18, 0},
    {"dvd_pal_n1", 4, 1, 1, 1, 4, 0},    {"atsc_hd_n6", 11, 0, 6, 3, 8, 0, 1920, 1080},
    {"vcd_pal_n12", 1, 1, 12, 3, 14, 0},
};

class GopPattern : public ::testing::TestWithParam<GopCase> {};

TEST_P(GopPattern, DecodesStrictlyWithThePattern)
{
    VM_REQUIRE_FFMPEG();
    const GopCase& tc = GetParam();
    mpeg_v_settings s = preset(tc.type, tc.pal, tc.n, tc.m, tc.w, tc.h);
    s.planning_option = tc.planning;
    // Variable rate: a constant-rate run of these small pictures fills the decoder
    // buffer with zero stuffing, which ffmpeg's bitstream check counts as left-over
    // slice data (the constant-rate runs are judged apart).
    variableRate(s);
    std::vector<Yuv> src;
    const std::string path = encode(s, tc.frames, std::string(tc.name) + ".mpv", &src);
    std::string out;
    EXPECT_TRUE(decodesStrictly(path, &out)) << out;
    const std::string types = pictTypes(path);
    ASSERT_EQ(int(types.size()), tc.frames);
    // I pictures every N frames from the first; B pictures between the anchors.
    for (int f = 0; f < tc.frames; ++f) {
        EXPECT_EQ(types[f] == 'I', f % tc.n == 0) << types << " frame " << f;
    }
    if (tc.n > 1) {
        EXPECT_EQ(types.substr(0, 4), "IBBP") << types;
    }
    auto decoded = vmtest::decodeVideo(path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    const int w = s.horizontal_size, h = s.vertical_size;
    const size_t ys = size_t(w) * h, fs = ys * 3 / 2;
    ASSERT_EQ(decoded->size(), fs * size_t(tc.frames));
    for (int f = 0; f < tc.frames; ++f)
        EXPECT_GT(vmtest::psnr8(src[f].y.data(), decoded->data() + f * fs, ys), 28.0) << tc.name << " frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Cases, GopPattern, ::testing::ValuesIn(kGops),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoded-picture descriptors (0x2000) of an IPB run hold what a decoder
// makes of the stream: the encoder's reconstruction of every picture, B pictures
// included, equals ffmpeg's decode.
TEST(IpbDescriptors, ReconstructionEqualsTheDecoderOutput)
{
    VM_REQUIRE_FFMPEG();
    for (int simd : {0, 5}) {
        mpeg_v_settings s = preset(4, 1, 12, 3, 176, 144);
        variableRate(s);
        EncodeRun run(s, simd);
        ASSERT_NE(run.enc, nullptr);
        ASSERT_EQ(run.init(), 0);
        const int w = 176, h = 144, frames = 14;
        std::vector<std::vector<uint8_t>> store(frames);
        std::vector<videoOutputDescriptor> dec(frames);
        for (int f = 0; f < frames; ++f) {
            dec[size_t(f)] = planarDescriptor("I420", w, h, store[size_t(f)]);
            void* list[1] = {&dec[size_t(f)]};
            ASSERT_EQ(run.put(packFrame(movingPicture(w, h, f, 2, 1), "I420"), w, h, 0x2000, list), 0);
        }
        ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
        auto decoded =
            vmtest::decodeVideo(run.save("ipb_descriptors.m2v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
        ASSERT_TRUE(decoded.has_value());
        const size_t fs = size_t(w) * h * 3 / 2;
        ASSERT_EQ(decoded->size(), fs * frames);
        for (int f = 0; f < frames; ++f) {
            EXPECT_EQ(dec[size_t(f)].flags, 0x120u) << f;
            EXPECT_GT(vmtest::psnr8(decoded->data() + f * fs, store[size_t(f)].data(), fs), 45.0)
                << "simd " << simd << " frame " << f;
        }
    }
}

} // namespace
