// Constant-rate runs judged by a decoder-buffer checker written from the
// standard's VBV model (ISO/IEC 13818-2 Annex C): start codes and vbv_delay
// read from the stream, bits arriving at the rate, each picture removed at its
// decoding time. Also the rate itself, picture alignment, forced and closed GOPs,
// and the same bytes under every kernel class.
#include "common/mpegthread.h"
#include "kernels.h"
#include "run_support.h"

#include <array>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace runtest;

namespace {

Yuv panPicture(int w, int h, int frame)
{
    Yuv p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(w / 2) * (h / 2));
    p.v.resize(p.u.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = i + 2 * frame, y = j + frame;
            uint32_t n = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
            n ^= n >> 15;
            const double t = 120 + 60 * std::sin(x * 0.05 + std::cos(y * 0.04)) + int(n & 7) - 4;
            p.y[size_t(j) * w + i] = uint8_t(std::clamp(t, 16.0, 235.0));
        }
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            p.u[size_t(j) * (w / 2) + i] = uint8_t(128 + 40 * std::sin((2 * i + 2 * frame) * 0.02));
            p.v[size_t(j) * (w / 2) + i] = uint8_t(128 + 40 * std::cos((2 * j + frame) * 0.03));
        }
    return p;
}

struct Unit {
    size_t start = 0;   // first header byte of the picture's unit
    size_t picture = 0; // its picture start code
    int vbvDelay = 0;
    int type = 0;
    bool gop = false, closed = false;
    int gopFrame = -1; // the GOP's time code as a frame number (25 Hz)
};

// The access units of an elementary stream, by start codes.
std::vector<Unit> units(const std::vector<uint8_t>& d)
{
    std::vector<Unit> out;
    size_t pendingHeader = SIZE_MAX;
    bool gop = false, closed = false;
    int gopFrame = -1;
    for (size_t i = 0; i + 8 < d.size(); ++i) {
        if (d[i] || d[i + 1] || d[i + 2] != 1) continue;
        const uint8_t code = d[i + 3];
        if (code == 0xB3 || code == 0xB8) {
            if (pendingHeader == SIZE_MAX) pendingHeader = i;
            if (code == 0xB8) {
                gop = true;
                closed = (d[i + 7] & 0x40) != 0; // after the 25-bit time code
                const uint32_t t =
                    uint32_t(d[i + 4]) << 24 | uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
                const int hours = (t >> 26) & 31, minutes = (t >> 20) & 63, seconds = (t >> 13) & 63,
                          pictures = (t >> 7) & 63;
                gopFrame = ((hours * 60 + minutes) * 60 + seconds) * 25 + pictures;
            }
        } else if (code == 0x00) {
            Unit u;
            u.start = pendingHeader == SIZE_MAX ? i : pendingHeader;
            u.picture = i;
            const uint32_t b = uint32_t(d[i + 4]) << 24 | uint32_t(d[i + 5]) << 16 | uint32_t(d[i + 6]) << 8 | d[i + 7];
            u.type = (b >> 19) & 7;
            u.vbvDelay = (b >> 3) & 0xFFFF;
            u.gop = gop;
            u.closed = closed;
            u.gopFrame = gop ? gopFrame : -1;
            out.push_back(u);
            pendingHeader = SIZE_MAX;
            gop = closed = false;
        }
        i += 3;
    }
    return out;
}

struct BucketResult {
    int underflows = 0, overflows = 0;
};

// Bits arrive at R from the first byte; picture n leaves the buffer whole at its
// decoding time, the arrival of its picture start code plus vbv_delay.
BucketResult leakyBucket(const std::vector<uint8_t>& d, double R, double B)
{
    BucketResult r;
    const std::vector<Unit> u = units(d);
    for (size_t n = 0; n < u.size(); ++n) {
        const double t = double(u[n].picture + 4) * 8 / R + u[n].vbvDelay / 90000.0;
        const size_t end = n + 1 < u.size() ? u[n + 1].start : d.size();
        if (double(end) * 8 / R > t + 2.0 / 90000) ++r.underflows;
        const double arrived = std::min(R * t, double(d.size()) * 8);
        if (arrived - double(u[n].start) * 8 > B + 2 * R / 90000) ++r.overflows;
    }
    return r;
}

mpeg_v_settings cbrSettings(int w, int h, uint32_t rate, int vbvUnits)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, 4, 1);
    s.horizontal_size = s.display_horizontal_size = w;
    s.vertical_size = s.display_vertical_size = h;
    s.i_frame_distance = 12;
    s.p_frame_distance = 3;
    s.write_seq_end_code = 0;
    s.constant_bitrate = 1;
    s.fixed_vbv_delay = 0;
    s.bit_rate = rate;
    s.max_bit_rate = rate;
    s.vbv_buffer_size = vbvUnits;
    mpegOutVideoPerformance(&s, 0, 16, 0);
    return s;
}

// Frames 0 .. cut-1 show one pan, the frames from the cut another picture (with
// flat, the pan at a quarter of its contrast).
Yuv cutPicture(int w, int h, int frame, int cut, bool flat = false)
{
    if (frame < cut) return panPicture(w, h, frame);
    if (flat) {
        Yuv p = panPicture(w, h, 300 + frame);
        for (uint8_t& v : p.y) v = uint8_t(128 + (v - 128) / 4);
        return p;
    }
    Yuv p = panPicture(w, h, 500 + frame);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            p.y[size_t(j) * w + i] =
                uint8_t(235 - (p.y[size_t(j) * w + i] - 16) * 3 / 4 - ((i / 32 + j / 32) & 1) * 40);
    return p;
}

struct Encoded {
    std::vector<uint8_t> bytes;
    std::string path;
    std::vector<std::string> warnings;
};

int warnPrinter(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(printed().m);
    printed().err.push_back(std::string("W ") + buf);
    return 0;
}

void* rcWithWarnings(const char* name)
{
    if (!std::strcmp(name, "wrn_printf")) return reinterpret_cast<void*>(warnPrinter);
    return testRc(name);
}

Encoded encodeRun(const mpeg_v_settings& settings, int frames, const std::string& name, int simd = 5,
                  const int32_t* forced = nullptr, int failingThreads = 0, int cut = -1, uint32_t initFlags = 0,
                  bool flatCut = false)
{
    Encoded e;
    mpeg_v_settings s = settings;
    printed().clear();
    videoEncoder* enc = mpegOutVideoNew(rcWithWarnings, &s, nullptr, simd, 0, 0);
    EXPECT_NE(enc, nullptr);
    if (!enc) return e;
    bufstream* out = bsMemStreamNew(256 * 1024);
    intptr_t values[1] = {reinterpret_cast<intptr_t>(forced)};
    EXPECT_EQ(mpegOutVideoInit(enc, out, (forced ? 0x1000 : 0) | initFlags, forced ? values : nullptr), 0);
    thrFailNextCreates(failingThreads); // the encoding thread runs; row jobs cannot start
    const int w = s.horizontal_size, h = s.vertical_size;
    for (int f = 0; f < frames; ++f) {
        Frame fr = packFrame(cut >= 0 ? cutPicture(w, h, f, cut, flatCut) : panPicture(w, h, f), "I420");
        EXPECT_EQ(mpegOutVideoPutFrame(enc, fr.bytes.data(), fr.pitch, w, h, fr.fourcc, 0, nullptr), 0);
    }
    EXPECT_EQ(mpegOutVideoDone(enc, 0), 0);
    thrFailNextCreates(0);
    mpegOutVideoFree(enc);
    const uint8_t* data = bsMemStreamData(out);
    e.bytes.assign(data, data + bsMemStreamSize(out));
    out->release(out);
    e.path = vmtest::tempPath(name);
    vmtest::writeFile(e.path, e.bytes.data(), e.bytes.size());
    std::lock_guard<std::mutex> g(printed().m);
    for (auto& l : printed().err)
        if (l.rfind("W V02", 0) == 0) e.warnings.push_back(l);
    return e;
}

struct CbrCase {
    const char* name;
    int w, h;
    uint32_t rate;
    int vbv, frames;
};

const CbrCase kCbr[] = {
    {"cif_1500k", 352, 288, 1500000, 112, 62},
    {"qcif_400k", 176, 144, 400000, 20, 62},
};

class ConstantRate : public ::testing::TestWithParam<CbrCase> {};

TEST_P(ConstantRate, SizeWithinOnePercentAndTheBufferHolds)
{
    const CbrCase& tc = GetParam();
    const mpeg_v_settings s = cbrSettings(tc.w, tc.h, tc.rate, tc.vbv);
    thrSetCpuCountOverride(2);
    const Encoded e = encodeRun(s, tc.frames, std::string(tc.name) + ".m2v");
    thrSetCpuCountOverride(0);
    // The rate over whole GOPs after the first one. The bits between two GOP starts
    // differ from the rate by what the decoder buffer gained or lost meanwhile
    // (its level before a picture: the bits that arrive during the picture's
    // vbv_delay), and never by more than the buffer holds.
    const std::vector<Unit> all = units(e.bytes);
    std::vector<size_t> gops;
    for (size_t n = 0; n < all.size(); ++n)
        if (all[n].gop) gops.push_back(n);
    ASSERT_GE(gops.size(), 5u);
    const Unit &a = all[gops[1]], &z = all[gops.back()];
    const double seconds = double(gops.size() - 2) * 12 / 25.0;
    const double bits = double(z.start - a.start) * 8;
    const double level = double(tc.rate) * (z.vbvDelay - a.vbvDelay) / 90000;
    EXPECT_LT(std::fabs(bits - tc.rate * seconds), double(tc.vbv) * 16384) << tc.name;
    const double rate = (bits + level) / seconds;
    EXPECT_NEAR(rate / tc.rate, 1.0, 0.01) << tc.name << " " << rate << ", without the buffer " << bits / seconds;
    const BucketResult b = leakyBucket(e.bytes, tc.rate, double(tc.vbv) * 16384);
    EXPECT_EQ(b.underflows, 0) << tc.name;
    EXPECT_EQ(b.overflows, 0) << tc.name;
    EXPECT_TRUE(e.warnings.empty()) << e.warnings.front();
    if (!vmtest::judgeAvailable()) return;
    // The sequence header's rate and buffer as ffprobe reports them (CPB side data).
    const std::string side = vmtest::run({"ffprobe", "-v", "error", "-show_streams", e.path}).output;
    EXPECT_NE(side.find("side_data_type=CPB properties"), std::string::npos) << side;
    EXPECT_NE(side.find("max_bitrate=" + std::to_string(tc.rate)), std::string::npos) << side;
    EXPECT_NE(side.find("buffer_size=" + std::to_string(tc.vbv * 16384)), std::string::npos) << side;
    auto decoded = vmtest::decodeVideo(e.path, "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    const size_t ys = size_t(tc.w) * tc.h;
    ASSERT_EQ(decoded->size(), ys * 3 / 2 * size_t(tc.frames));
    double sum = 0;
    for (int f = 0; f < tc.frames; ++f)
        sum += vmtest::psnr8(panPicture(tc.w, tc.h, f).y.data(), decoded->data() + f * ys * 3 / 2, ys);
    EXPECT_GT(sum / tc.frames, 28.0) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstantRate, ::testing::ValuesIn(kCbr),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VariableRate, AverageWithinThreePercent)
{
    mpeg_v_settings s = cbrSettings(352, 288, 1500000, 112);
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = 1500000;
    s.max_bit_rate = 3000000;
    s.min_bit_rate = 0;
    // The working rate follows the pictures' complexity over about r pictures: a
    // short reaction for a three-second clip.
    s.reaction_parameter = 12;
    const int frames = 75;
    const Encoded e = encodeRun(s, frames, "vbr.m2v");
    const double rate = double(e.bytes.size()) * 8 / (frames / 25.0);
    EXPECT_NEAR(rate / 1500000, 1.0, 0.03) << rate;
    std::printf("variable rate: %.2f %% off the average\n", 100 * (rate / 1500000 - 1));
    if (!vmtest::judgeAvailable()) return;
    std::string out;
    EXPECT_TRUE(decodesStrictly(e.path, &out)) << out;
}

std::vector<std::array<int32_t, 12>> rateRecords(const std::string& path)
{
    const std::vector<uint8_t> d = vmtest::readFile(path);
    std::vector<std::array<int32_t, 12>> out(d.size() / 48);
    for (size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].data(), d.data() + 48 * i, 48);
    return out;
}

TEST(TwoPass, SecondPassIsNearerTheAverage)
{
    const std::string folder = vmtest::tempPath("twopass");
    std::filesystem::create_directories(folder);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", folder.c_str(), 1);
    mpeg_v_settings s = cbrSettings(352, 288, 1500000, 112);
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = 1500000;
    s.max_bit_rate = 4000000;
    s.min_bit_rate = 0;
    const int frames = 48;
    const Encoded first = encodeRun(s, frames, "pass1.m2v", 5, nullptr, 0, 30, 0x800);
    const std::string base = folder + "/velmira-videnc-" + std::to_string(getuid()) + "/vbrdata";
    const auto coding = rateRecords(base + ".md0");
    ASSERT_EQ(coding.size(), size_t(frames));
    std::string order;
    for (auto& r : coding) order += " IPB"[std::clamp(r[0], 0, 3)];
    EXPECT_EQ(order.substr(0, 7), "IPBBPBB");
    // Word 6: macroblock-header bits per macroblock, the coefficients not counted. An intra
    // header is the address increment (1 bit here), the type (1 or 2), dct_type (1) and
    // at most a 5-bit quantiser code.
    for (auto& r : coding)
        if (r[0] == 1) {
            EXPECT_GE(r[6], 2);
            EXPECT_LE(r[6], 9);
        }
    const Encoded second = encodeRun(s, frames, "pass2.m2v", 5, nullptr, 0, 30, 0x800);
    const auto display = rateRecords(base + ".md1");
    ASSERT_EQ(display.size(), size_t(frames));
    std::string shown;
    int64_t planned = 0;
    for (auto& r : display) {
        shown += " IPB"[std::clamp(r[0], 0, 3)];
        planned += r[11];
    }
    EXPECT_EQ(shown.substr(0, 7), "IBBPBBP");
    const double target = 1500000.0 * frames / 25;
    EXPECT_NEAR(double(planned) / target, 1.0, 0.02);
    const double e1 = std::fabs(double(first.bytes.size()) * 8 / target - 1);
    const double e2 = std::fabs(double(second.bytes.size()) * 8 / target - 1);
    EXPECT_LT(e2, e1) << "first pass " << e1 << ", second " << e2;
    std::printf("two passes: first %.2f %%, second %.2f %% off the rate, planned %.2f %%\n", 100 * e1, 100 * e2,
                100 * (double(planned) / target - 1));
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
    if (!vmtest::judgeAvailable()) return;
    std::string out;
    EXPECT_TRUE(decodesStrictly(second.path, &out)) << out;
}

// The mean luma measure of a picture, computed from its pixels: per macroblock the mean
// of 64 x (sum of squares) - (sum)^2 over its four 8x8 blocks, divided by 16 (256 times
// the mean block variance).
uint64_t meanLumaMeasure(const Yuv& p)
{
    uint64_t total = 0;
    int count = 0;
    for (int my = 0; my + 16 <= p.h; my += 16)
        for (int mx = 0; mx + 16 <= p.w; mx += 16) {
            uint64_t V = 0;
            for (int b = 0; b < 4; ++b) {
                int64_t sum = 0, squares = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const int v = p.y[size_t(my + 8 * (b >> 1) + y) * p.w + size_t(mx + 8 * (b & 1) + x)];
                        sum += v;
                        squares += v * v;
                    }
                V += uint64_t(64 * squares - sum * sum);
            }
            total += (((V + 2) >> 2) + 7) >> 4;
            ++count;
        }
    return total / uint64_t(count);
}

// The quantiser model reads a picture's complexity from the activity measure. In the rate
// records of a first pass an I picture's activity (words 7 and 8, square roots) and its
// complexity (word 5) follow its pixels, alike under the plain and the SIMD kernel classes.
TEST(TwoPass, IntraComplexityFollowsThePixelsUnderEveryKernelClass)
{
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    mpeg_v_settings s = cbrSettings(352, 288, 1500000, 112);
    s.constant_bitrate = 0;
    s.fixed_vbv_delay = 1;
    s.avg_bit_rate = 1500000;
    s.max_bit_rate = 4000000;
    s.min_bit_rate = 0;
    for (int t = 0; t < 3; ++t) s.frame_pred_dct_tab[t] = 1;
    const int frames = 30, cut = 18;
    std::map<int, std::array<int32_t, 3>> seen; // frame: words 5, 7, 8 of the first class
    for (int simd : {0, 5}) {
        const std::string folder = vmtest::tempPath("intra_complexity_" + std::to_string(simd));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
        encodeRun(s, frames, "intra_complexity.m2v", simd, nullptr, 0, cut, 0x800);
        const auto records =
            rateRecords(folder + "/velmira-videnc-" + std::to_string(getuid()) + "/vbrdata.md0");
        ASSERT_EQ(records.size(), size_t(frames)) << simd;
        int intra = 0;
        for (auto& r : records) {
            if (r[0] != 1) continue;
            ++intra;
            const int f = r[4];
            ASSERT_GE(f, 0);
            ASSERT_LT(f, frames);
            const uint64_t X = meanLumaMeasure(cutPicture(352, 288, f, cut));
            EXPECT_EQ(r[7], int32_t(std::sqrt(double(X)))) << "frame " << f << ", class " << simd;
            EXPECT_EQ(r[8], int32_t(std::sqrt(double(X)))) << "frame " << f << ", class " << simd;
            EXPECT_EQ(r[5], int32_t(std::sqrt(double(X) + 1))) << "frame " << f << ", class " << simd;
            const std::array<int32_t, 3> words{r[5], r[7], r[8]};
            auto [it, fresh] = seen.emplace(f, words);
            if (!fresh) EXPECT_EQ(it->second, words) << "frame " << f;
        }
        EXPECT_GE(intra, 3) << simd; // frames 0, 12 and the cut
    }
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ConstantRate, PictureAlignmentPadsEveryUnit)
{
    mpeg_v_settings s = cbrSettings(176, 144, 400000, 20);
    s.picture_alignment = 4;
    const Encoded e = encodeRun(s, 8, "aligned.m2v");
    const auto u = units(e.bytes);
    ASSERT_EQ(u.size(), 8u);
    for (size_t n = 1; n < u.size(); ++n) EXPECT_EQ(u[n].start % 16, 0u) << "unit " << n;
    EXPECT_EQ(e.bytes.size() % 16, 0u);
}

TEST(GopPlanning, ForcedGopsAndClosedGops)
{
    // Forced GOP starts at frames 5 and 17; GOP word 3: keep the closed countdown
    // (bit 0) and code the frame itself as the I picture (bit 1).
    const int32_t forced[] = {5, 3, 17, 3, -1};
    mpeg_v_settings s = cbrSettings(176, 144, 600000, 20);
    s.planning_option = 1; // every GOP closed
    const Encoded e = encodeRun(s, 24, "forced.m2v", 5, forced);
    const auto u = units(e.bytes);
    ASSERT_EQ(u.size(), 24u);
    std::string coded;
    for (const Unit& x : u) coded += " IPB"[x.type];
    for (const Unit& x : u) {
        if (x.gop) {
            EXPECT_TRUE(x.closed) << coded;
        }
    }
    if (!vmtest::judgeAvailable()) return;
    std::string types;
    for (const std::string& l : frameEntries(e.path, "pict_type")) types += l.substr(0, 1);
    ASSERT_EQ(types.size(), 24u);
    EXPECT_EQ(types[0], 'I');
    EXPECT_EQ(types[5], 'I') << types;
    EXPECT_EQ(types[17], 'I') << types;
    EXPECT_EQ(types.find('I', 1), 5u) << types;
}

TEST(GopPlanning, SceneCutStartsAGop)
{
    mpeg_v_settings s = cbrSettings(352, 288, 1500000, 112);
    s.option_flags |= 0x20; // look-ahead scene-change detection
    const Encoded e = encodeRun(s, 24, "cut.m2v", 5, nullptr, 0, 7);
    std::vector<int> starts;
    for (const Unit& x : units(e.bytes))
        if (x.gop) starts.push_back(x.gopFrame);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 7); // the cut
    // Without the detector the second GOP starts with the B pictures before frame 12.
    const Encoded plain = encodeRun(cbrSettings(352, 288, 1500000, 112), 24, "nocut.m2v", 5, nullptr, 0, 7);
    std::vector<int> plainStarts;
    for (const Unit& x : units(plain.bytes))
        if (x.gop) plainStarts.push_back(x.gopFrame);
    EXPECT_EQ(plainStarts, (std::vector<int>{0, 10, 22}));
}

TEST(GopPlanning, SceneChangeRecodesAPictureAsI)
{
    // Scene-change recoding without the look-ahead detector: the P picture after a
    // cut at 7 to a picture of far less activity is coded again as an I picture;
    // its GOP starts with B 7 and 8. (At a rate the quiet pictures fill without
    // zero stuffing, which ffmpeg's strict decoding reports after a last slice.)
    mpeg_v_settings s = cbrSettings(352, 288, 600000, 112);
    s.option_flags |= 0x10;
    const Encoded e = encodeRun(s, 24, "recode.m2v", 5, nullptr, 0, 7, 0, true);
    std::vector<int> starts;
    std::string coded;
    for (const Unit& x : units(e.bytes)) {
        if (x.gop) starts.push_back(x.gopFrame);
        coded += " IPB"[x.type];
    }
    ASSERT_GE(starts.size(), 2u) << coded;
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 7) << coded;
    EXPECT_EQ(coded.substr(0, 10), "IPBBPBBIBB") << coded;
    if (!vmtest::judgeAvailable()) return;
    std::string out;
    EXPECT_TRUE(decodesStrictly(e.path, &out)) << out;
}

TEST(GopPlanning, OpenGopsWithoutPlanningOption)
{
    mpeg_v_settings s = cbrSettings(176, 144, 600000, 20);
    s.i_frame_distance = 6;
    for (int option : {0, 2}) {
        s.planning_option = option;
        const Encoded e = encodeRun(s, 26, "open.m2v");
        std::string closed;
        for (const Unit& x : units(e.bytes))
            if (x.gop) closed += x.closed ? 'c' : 'o';
        // 0: only the first GOP, which has no leading B pictures; 2: every second GOP.
        EXPECT_EQ(closed, option == 0 ? "coooo" : "cococ") << option;
    }
}

TEST(Determinism, SameBytesUnderEveryKernelClass)
{
    mpeg_v_settings s = cbrSettings(176, 144, 500000, 20);
    s.motion_search_mode = 23;
    thrSetCpuCountOverride(3);
    const Encoded ref = encodeRun(s, 10, "simd5.m2v", 5);
    // simd_mode -1 takes the class the feature word picks. A word of no SIMD class (a forced 0;
    // SSE2 alone, 0x2000, is the SSE2 class) picks the plain code, whose transforms are others by
    // design: its bytes are then the plain mode's (0), which are the same in every run.
    const bool wordSimd = videnc::kernelClassOf(videnc::cpuFlagsOfSimdMode(-1)) != videnc::kClassPlain;
    const Encoded plain = encodeRun(s, 10, "simd0.m2v", 0);
    EXPECT_TRUE(encodeRun(s, 10, "simd0_again.m2v", 0).bytes == plain.bytes);
    for (int simd : {1, 3, -1}) {
        const Encoded e = encodeRun(s, 10, "simd" + std::to_string(simd) + ".m2v", simd);
        EXPECT_TRUE(e.bytes == (simd == -1 && !wordSimd ? plain.bytes : ref.bytes)) << "simd_mode " << simd;
    }
    thrSetCpuCountOverride(0);
}

// Intra macroblocks per picture type of a stream, as ffmpeg's decoder reports them.
std::map<char, std::pair<int, int>> intraShare(const std::string& path, int cols)
{
    const vmtest::CommandResult r =
        vmtest::run({"ffmpeg", "-v", "debug", "-debug", "mb_type", "-i", path, "-f", "null", "-"}, true);
    std::map<char, std::pair<int, int>> out; // type: {intra, all}
    char type = 0;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);) {
        const size_t t = l.find("New frame, type: ");
        if (t != std::string::npos) {
            type = l[t + 17];
            continue;
        }
        const size_t m = l.find("] ");
        if (!type || m == std::string::npos || l.size() < m + 2 + size_t(3 * cols - 2)) continue;
        for (int c = 0; c < cols; ++c) {
            const char k = l[m + 2 + size_t(3 * c)];
            if (k == 'i' || k == 'I') ++out[type].first;
            ++out[type].second;
        }
    }
    return out;
}

// The intra refresh of predicted macroblocks judges the DC of the prediction error on
// the exact transform's scale under every kernel class (the SIMD transforms' gain is for
// their quantisers only), so it fires as often under the plain class as under SSE2.
TEST(Decisions, IntraRefreshAlikeUnderPlainAndSimdTransforms)
{
    VM_REQUIRE_FFMPEG();
    mpeg_v_settings s = cbrSettings(352, 288, 1500000, 112);
    thrSetCpuCountOverride(2);
    const Encoded plain = encodeRun(s, 13, "refresh_plain.m2v", 0);
    const Encoded simd = encodeRun(s, 13, "refresh_sse2.m2v", 5);
    thrSetCpuCountOverride(0);
    auto a = intraShare(plain.path, 22), b = intraShare(simd.path, 22);
    ASSERT_GT(a['P'].second, 0);
    ASSERT_EQ(a['P'].second, b['P'].second);
    const double pa = double(a['P'].first) / a['P'].second, pb = double(b['P'].first) / b['P'].second;
    std::printf("intra share of P pictures: plain %.3f, sse2 %.3f\n", pa, pb);
    EXPECT_NEAR(pa, pb, 0.02);
}

TEST(Determinism, RowJobsRunWhenThreadsCannotStart)
{
    mpeg_v_settings s = cbrSettings(176, 144, 500000, 20);
    thrSetCpuCountOverride(4);
    const Encoded ref = encodeRun(s, 7, "threads.m2v");
    // The bands of jobs whose thread cannot start run on the encoding thread: same bands, same bytes.
    const Encoded e = encodeRun(s, 7, "nothreads.m2v", 5, nullptr, 1000);
    thrSetCpuCountOverride(0);
    EXPECT_GT(ref.bytes.size(), 1000u);
    EXPECT_TRUE(e.bytes == ref.bytes);
}

// Quality against ffmpeg's MPEG-2 encoder at one constant rate on 720x576 25 Hz content.
struct QualityCase {
    const char* name;
    const char* source; // lavfi graph of 720x576 pictures
    uint32_t rate;
    double margin;      // dB we may lie below ffmpeg
    double smallMargin; // the same on the small fixture
};

// The margin is the target and is never widened. The quantiser model's values match the
// non-linear scale (see the rate-record test); with the linear scale ffmpeg uses, and these
// rows use, the fullness factors settle near 0.55 on noisy content and at their floor of 0.3
// on mandelbrot zooms. From the built-in start of 1.0 the first pictures of each type fall
// 40-50 % short of their targets and the buffer stuffs: the 6 Mbit/s zoom is then 1.11 dB
// below ffmpeg, 0.8 dB of it in the first GOP. The rows therefore start the factors at 0.4
// (d0i, d0p, d0b), as a caller coding with the linear scale should. Pan content at 6 Mbit/s
// is left out: both encoders reach 60 dB there and ffmpeg stays 2.6 % under its rate, so
// the sizes cannot be equal.
const QualityCase kQuality[] = {
    {"mandelbrot_6M", "mandelbrot=size=720x576:rate=25", 6000000, 1.0, 1.0},
    {"noisy_testsrc2_6M", "testsrc2=size=720x576:rate=25,noise=alls=10:allf=t", 6000000, 1.0, 1.0},
    {"mandelbrot_9M", "mandelbrot=size=720x576:rate=25", 9000000, 1.0, 1.0},
    {"noisy_testsrc2_9M", "testsrc2=size=720x576:rate=25,noise=alls=10:allf=t", 9000000, 1.0, 1.0},
    {"pan_9M", "testsrc=size=1440x576:rate=25,crop=720:576:x='mod(n*6\\,720)':y=0", 9000000, 1.0, 1.0},
};

double meanPsnr(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dec, int frames, size_t ys)
{
    double sum = 0;
    for (int f = 0; f < frames; ++f) sum += vmtest::psnr8(src.data() + f * ys * 3 / 2, dec.data() + f * ys * 3 / 2, ys);
    return sum / frames;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VIDENC_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIDENC_INSTRUMENTED 1
#endif

// Ours and ffmpeg's stream of the case at one constant rate, paired by index.
// The small fixture: the pictures scaled to 352x288, the rate and the buffer by the area,
// quick enough for the sanitizer builds.
void compareWithFfmpeg(const QualityCase& tc, bool quick)
{
    const int w = quick ? 352 : 720, h = quick ? 288 : 576, frames = 75;
    const uint32_t rate = quick ? uint32_t(double(tc.rate) * (352 * 288) / (720 * 576)) : tc.rate;
    const int vbv = quick ? 28 : 112;
    const std::string name = std::string(tc.name) + (quick ? "_small" : "");
    const std::string graph = std::string(tc.source) + (quick ? ",scale=352:288" : "");
    const size_t ys = size_t(w) * h, fs = ys * 3 / 2;
    auto src = vmtest::decodeVideo(graph, "yuv420p", {"-f", "lavfi"}, {"-frames:v", std::to_string(frames)});
    ASSERT_TRUE(src.has_value());
    ASSERT_EQ(src->size(), fs * frames);
    mpeg_v_settings s = cbrSettings(w, h, rate, vbv);
    s.noise_level = 0;
    // The coding tools ffmpeg uses on progressive input: frame prediction and DCT,
    // zig-zag scan, the linear quantiser scale.
    for (int t = 0; t < 3; ++t) {
        s.frame_pred_dct_tab[t] = 1;
        s.altscan_tab[t] = 0;
        s.qscale_tab[t] = 0;
    }
    // Start values of the fullness factors suited to the linear scale.
    s.d0i = s.d0p = s.d0b = 40;
    EncodeRun run(s, 5);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    for (int f = 0; f < frames; ++f) {
        Yuv p;
        p.w = w;
        p.h = h;
        p.y.assign(src->begin() + f * fs, src->begin() + f * fs + ys);
        p.u.assign(src->begin() + f * fs + ys, src->begin() + f * fs + ys + ys / 4);
        p.v.assign(src->begin() + f * fs + ys + ys / 4, src->begin() + (f + 1) * fs);
        ASSERT_EQ(run.put(packFrame(p, "I420"), w, h), 0);
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    const std::string ours = run.save(name + ".m2v");
    const std::string raw = vmtest::tempPath(name + ".yuv");
    vmtest::writeFile(raw, src->data(), src->size());
    const std::string theirs = vmtest::tempPath(name + "_ff.m2v");
    const std::string R = std::to_string(rate);
    const vmtest::CommandResult enc = vmtest::run({"ffmpeg",   "-v",
                                                   "error",    "-y",
                                                   "-f",       "rawvideo",
                                                   "-pix_fmt", "yuv420p",
                                                   "-s",       std::to_string(w) + "x" + std::to_string(h),
                                                   "-r",       "25",
                                                   "-i",       raw,
                                                   "-c:v",     "mpeg2video",
                                                   "-b:v",     R,
                                                   "-minrate", R,
                                                   "-maxrate", R,
                                                   "-bufsize", std::to_string(vbv * 16384),
                                                   "-g",       "12",
                                                   "-bf",      "2",
                                                   "-f",       "mpeg2video",
                                                   theirs},
                                                  true);
    ASSERT_EQ(enc.status, 0) << enc.output;
    auto a = vmtest::decodeVideo(ours, "yuv420p"), b = vmtest::decodeVideo(theirs, "yuv420p");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), fs * frames);
    ASSERT_EQ(b->size(), fs * frames);
    const double oursDb = meanPsnr(*src, *a, frames, ys), theirsDb = meanPsnr(*src, *b, frames, ys);
    const double sizeOurs = double(vmtest::readFile(ours).size()), sizeTheirs = double(vmtest::readFile(theirs).size());
    ::testing::Test::RecordProperty("ours_db", std::to_string(oursDb));
    ::testing::Test::RecordProperty("ffmpeg_db", std::to_string(theirsDb));
    std::printf("%s: ours %.2f dB %.0f bytes, ffmpeg %.2f dB %.0f bytes\n", name.c_str(), oursDb, sizeOurs, theirsDb,
                sizeTheirs);
    EXPECT_NEAR(sizeOurs / sizeTheirs, 1.0, 0.02) << name;
    EXPECT_GT(oursDb, theirsDb - (quick ? tc.smallMargin : tc.margin)) << name;
}

class QualityVsFfmpeg : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityVsFfmpeg, WithinOneDecibelAtEqualSize)
{
#ifdef VIDENC_INSTRUMENTED
    GTEST_SKIP() << "75 frames of 720x576 take too long instrumented; the small fixture runs there";
#endif
    VM_REQUIRE_FFMPEG();
    thrSetCpuCountOverride(4); // the row bands, and so the bytes, follow the processor count
    compareWithFfmpeg(GetParam(), false);
    thrSetCpuCountOverride(0);
}

TEST_P(QualityVsFfmpeg, SmallFixtureAtEqualSize)
{
    VM_REQUIRE_FFMPEG();
    thrSetCpuCountOverride(4);
    compareWithFfmpeg(GetParam(), true);
    thrSetCpuCountOverride(0);
}

INSTANTIATE_TEST_SUITE_P(Content, QualityVsFfmpeg, ::testing::ValuesIn(kQuality),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
