// Every output format from ffmpeg-made streams (MPEG-1 and MPEG-2 video at 2 and
// up to 9.8 Mbit/s, open and closed groups; MPEG audio, AC-3, LPCM), judged by
// decoder buffer models written from ISO/IEC 13818-1: the P-STD of program
// streams (ps_checker), the T-STD of transport streams (tstd_walker), and for
// DVD the navigation packs' times against the pictures as they are shown, beside
// dvdauthor's figures. Each judge is also shown to fail on a damaged stream.
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer_internal.h"
#include "ps_checker.h"
#include "ts_checker.h"
#include "tstd_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string g_messages;

int collect(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    g_messages += text;
    g_messages += "\n";
    return 0;
}

void* resources(const char* name)
{
    const std::string n(name);
    if (n == "err_printf" || n == "wrn_printf") return reinterpret_cast<void*>(collect);
    return nullptr;
}

bool haveDvdauthor()
{
    static const int have = vmtest::run({"dvdauthor", "-h"}, true).output.find("dvdauthor") != std::string::npos;
    return have == 1;
}

// dvdauthor judges the DVD navigation packs: skipped without it on a developer's
// machine, a failure where every judge is required (CI).
#define REQUIRE_DVDAUTHOR()                                                                  \
    do {                                                                                     \
        if (!haveDvdauthor()) {                                                              \
            if (::vmtest::judgeRequired())                                                   \
                FAIL() << "dvdauthor not found; CI runs need every judge (scripts/deps.sh)"; \
            GTEST_SKIP() << "dvdauthor not installed";                                       \
        }                                                                                    \
    } while (0)

struct Input {
    const char* es = nullptr;
    uint32_t kind = 0;
    int32_t option = 0; // given bit rate
};

struct Case {
    const char* name;
    int format;
    Input inputs[3];
};

constexpr uint32_t V = MUX_KIND_VIDEO, A = MUX_KIND_AUDIO;

const Case kCases[] = {
    {"mpeg1", 0, {{"m1v_2m", V, 2000000}, {"mp2_44k", A}}},
    {"vcd", 1, {{"m1v_vcd", V}, {"mp2_44k", A}}},
    {"mpeg2_ac3", 2, {{"m2v_9m8", V}, {"ac3_48k", A}}},
    {"mpeg2_lpcm_closed", 2, {{"m2v_9m8_cgop", V}, {"wav_48k", A}}},
    {"svcd", 3, {{"m2v_2m", V}, {"mp2_44k", A}}},
    {"dvd_open_mp2", 4, {{"m2v_9m8", V}, {"mp2_48k", A}}},
    {"dvd_closed_ac3", 4, {{"m2v_9m8_cgop", V}, {"ac3_48k", A}}},
    {"dvd_lpcm", 4, {{"m2v_2m", V}, {"wav_48k", A}}},
    {"dvd_2m_two_audio", 4, {{"m2v_2m", V}, {"ac3_48k", A}, {"mp2_48k", A}}},
    {"dvd_mpeg1", 13, {{"m1v_2m", V, 2000000}, {"mp2_48k", A}}},
    {"dvdvr", 14, {{"m2v_9m8", V}, {"ac3_48k", A}}},
    {"dvdvr_mpeg1", 15, {{"m1v_2m", V, 2000000}, {"mp2_48k", A}}},
    {"ts", 5, {{"m2v_9m8", V}, {"mp2_48k", A}}},
    {"ts_mpeg1", 5, {{"m1v_2m", V, 2000000}, {"mp2_44k", A}}},
    {"dvb", 8, {{"m2v_9m8", V}, {"mp2_48k", A}, {"ac3_48k", A}}},
    {"micromv", 9, {{"m2v_2m", V}, {"mp2_48k", A}}},
    {"dvhs", 10, {{"m2v_9m8_cgop", V}, {"mp2_48k", A}}},
    {"atsc", 11, {{"m2v_9m8", V}, {"ac3_48k", A}}},
    {"atsc_hi", 12, {{"m2v_9m8_cgop", V}, {"ac3_48k", A}}},
    {"hdv_hd1", 18, {{"m2v_9m8", V}, {"mp2_48k", A}}},
    {"hdv_hd2", 19, {{"m2v_9m8", V}, {"mp2_48k", A}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool isTransport(int format) { return !muxIsProgramType(format); }

// Multiplexes a case into a file; empty when a fixture or the run failed.
std::string muxCase(const Case& c)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    g_messages.clear();
    mpegMuxer* m = mpegOutMuxNew(resources, &set);
    if (!m) return {};
    const std::string out = vmtest::tempPath(std::string("bm_") + c.name + (isTransport(c.format) ? ".ts" : ".mpg"));
    bool ok = mpegOutMuxInitFile(m, nullptr, out.c_str()) == 0;
    for (const Input& in : c.inputs) {
        if (!ok || !in.es) continue;
        const std::string es = muxtest::elementary(in.es);
        stream_settings ss{};
        ss.flags = in.kind;
        ok = !es.empty() && mpegOutMuxAddFile(m, &ss, es.c_str(), in.option) == 0;
    }
    ok = ok && mpegOutMux(m) == 0;
    ok = mpegOutMuxDone(m, !ok) == 0 && ok;
    mpegOutMuxFree(m);
    return ok ? out : std::string();
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

int64_t stamp(const uint8_t* b)
{
    return (int64_t(b[0] >> 1) & 7) << 30 | int64_t(b[1]) << 22 | int64_t(b[2] >> 1) << 15 | int64_t(b[3]) << 7 |
           (b[4] >> 1);
}

bool isNav(const uint8_t* s)
{
    return be32(s) == 0x1BA && be32(s + 38) == 0x1BF && s[44] == 0 && be32(s + 1024) == 0x1BF;
}

// ---- DVD: the navigation packs' times against the pictures as shown ----

struct Vobu {
    uint32_t sector = 0;
    uint32_t start = 0, end = 0; // VOBU_S_PTM, VOBU_E_PTM (90 kHz)
    uint32_t cellTime = 0;       // C_ELTM as stored
};

std::vector<Vobu> vobus(const std::vector<uint8_t>& d)
{
    std::vector<Vobu> v;
    for (size_t i = 0; i + 2048 <= d.size(); i += 2048)
        if (isNav(&d[i])) v.push_back({uint32_t(i / 2048), be32(&d[i + 57]), be32(&d[i + 61]), be32(&d[i + 69])});
    return v;
}

// From the stream alone: every picture's presentation time (its own PES time
// stamp, or that of a picture of its group with a time stamp, moved by the
// difference of their temporal references, ISO/IEC 13818-2 6.3.9), and for
// each VOBU the first picture shown and the end of the last one.
struct Shown {
    int64_t start = -1, end = -1;
};

std::vector<Shown> shownTimes(const std::vector<uint8_t>& d, const std::vector<Vobu>& navs, int64_t& period)
{
    std::vector<uint8_t> es;
    std::vector<uint32_t> sector;                   // of every elementary byte
    std::vector<std::pair<size_t, int64_t>> stamps; // elementary offset of a PES payload, its PTS
    for (size_t s = 0; s + 2048 <= d.size(); s += 2048) {
        if (be32(&d[s]) != 0x1BA) continue;
        size_t p = s + 14 + (d[s + 13] & 7);
        while (p + 6 <= s + 2048 && d[p] == 0 && d[p + 1] == 0 && d[p + 2] == 1) {
            const size_t end = p + 6 + ((d[p + 4] << 8) | d[p + 5]);
            if (end > s + 2048) break;
            if (d[p + 3] == 0xE0) {
                const size_t from = p + 9 + d[p + 8];
                if (d[p + 7] & 0x80) stamps.push_back({es.size(), stamp(&d[p + 9])});
                es.insert(es.end(), d.begin() + int64_t(from), d.begin() + int64_t(end));
                sector.insert(sector.end(), end - from, uint32_t(s / 2048));
            }
            p = end;
        }
    }
    struct Picture {
        uint32_t sector;
        int tr, gop;
        int64_t pts = -1;
    };
    std::vector<Picture> pics;
    int gop = 0;
    size_t next = 0;
    period = 3600;
    for (size_t i = 0; i + 8 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        if (es[i + 3] == 0xB3) period = (es[i + 7] & 15) == 3 ? 3600 : (es[i + 7] & 15) == 4 ? 3003 : 3600;
        if (es[i + 3] == 0xB8) ++gop;
        if (es[i + 3] != 0) continue;
        Picture pic{sector[i], (es[i + 4] << 2) | (es[i + 5] >> 6), gop};
        // The PES time stamp belongs to the first picture that begins in its payload.
        while (next + 1 < stamps.size() && stamps[next + 1].first <= i) ++next;
        if (next < stamps.size() && stamps[next].first <= i) {
            pic.pts = stamps[next].second;
            stamps[next].first = SIZE_MAX; // used
        }
        pics.push_back(pic);
    }
    for (Picture& p : pics)
        if (p.pts < 0)
            for (const Picture& q : pics)
                if (q.gop == p.gop && q.pts >= 0) {
                    p.pts = q.pts + int64_t(p.tr - q.tr) * period;
                    break;
                }
    std::vector<Shown> out(navs.size());
    for (const Picture& p : pics) {
        if (p.pts < 0) continue;
        size_t k = 0;
        while (k + 1 < navs.size() && navs[k + 1].sector < p.sector) ++k;
        Shown& s = out[k];
        if (s.start < 0 || p.pts < s.start) s.start = p.pts;
        s.end = std::max(s.end, p.pts + period);
    }
    return out;
}

uint32_t cellTime(int64_t frames, int rate)
{
    auto bcd = [](int64_t v) { return uint32_t((v / 10 % 10) << 4 | v % 10); };
    return bcd(frames / (3600 * rate)) << 24 | bcd(frames % (3600 * rate) / (60 * rate)) << 16 |
           bcd(frames % (60 * rate) / rate) << 8 | bcd(frames % rate) | (rate == 25 ? 0x40 : 0xC0);
}

std::vector<std::string> checkNavTimes(const std::vector<uint8_t>& d)
{
    std::vector<std::string> errors;
    const std::vector<Vobu> navs = vobus(d);
    if (navs.empty()) return {"no navigation packs"};
    int64_t period = 3600;
    const std::vector<Shown> shown = shownTimes(d, navs, period);
    const int rate = period == 3600 ? 25 : 30;
    for (size_t k = 0; k < navs.size(); ++k) {
        if (shown[k].start < 0) continue;
        const std::string at = " of the VOBU at sector " + std::to_string(navs[k].sector);
        if (navs[k].start != uint32_t(shown[k].start))
            errors.push_back("VOBU_S_PTM " + std::to_string(navs[k].start) + " instead of " +
                             std::to_string(shown[k].start) + at);
        const bool last = k + 1 == navs.size();
        if (last ? navs[k].end < uint32_t(shown[k].end) : navs[k].end != uint32_t(shown[k].end))
            errors.push_back("VOBU_E_PTM " + std::to_string(navs[k].end) + " instead of " +
                             std::to_string(shown[k].end) + at);
        const uint32_t cell = cellTime((shown[k].start - shown[0].start) / period, rate);
        if (navs[k].cellTime != cell) errors.push_back("C_ELTM " + std::to_string(navs[k].cellTime) + at);
    }
    return errors;
}

// The navigation pack times dvdauthor gives the same program stream.
std::vector<Vobu> dvdauthorVobus(const std::string& vob)
{
    const std::string dir = vob + ".dvd";
    std::filesystem::remove_all(dir);
    vmtest::run({"env", "VIDEO_FORMAT=PAL", "dvdauthor", "-o", dir, "-t", vob}, true);
    const std::vector<uint8_t> d = vmtest::readFile(dir + "/VIDEO_TS/VTS_01_1.VOB");
    std::filesystem::remove_all(dir);
    return vobus(d);
}

std::vector<std::string> compareWithDvdauthor(const std::vector<uint8_t>& ours, const std::string& path)
{
    std::vector<std::string> errors;
    const std::vector<Vobu> a = vobus(ours), b = dvdauthorVobus(path);
    if (b.empty()) return {"dvdauthor wrote no navigation packs"};
    if (a.size() != b.size())
        errors.push_back(std::to_string(a.size()) + " VOBUs, dvdauthor " + std::to_string(b.size()));
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        const std::string at = " of VOBU " + std::to_string(k);
        if (a[k].start != b[k].start)
            errors.push_back("VOBU_S_PTM " + std::to_string(a[k].start) + ", dvdauthor " + std::to_string(b[k].start) +
                             at);
        // dvdauthor ends the last VOBU with the audio; every other end is the next VOBU's start.
        if (k + 1 < a.size() && a[k].end != b[k].end)
            errors.push_back("VOBU_E_PTM " + std::to_string(a[k].end) + ", dvdauthor " + std::to_string(b[k].end) + at);
        if (a[k].cellTime != b[k].cellTime) errors.push_back("C_ELTM differs from dvdauthor's" + at);
    }
    return errors;
}

// ---- damage ----

// Rewrites every SCR of a program stream of fixed sectors as offset + scale ×
// (SCR - first SCR), in 27 MHz ticks.
void mapScr(std::vector<uint8_t>& d, size_t sector, int64_t offset, double scale)
{
    int64_t first = -1;
    for (size_t s = 0; s + 12 <= d.size(); s += sector) {
        uint8_t* b = &d[s + 4];
        if (be32(&d[s]) != 0x1BA) continue;
        if ((b[0] >> 6) == 1) {
            int64_t base = (int64_t(b[0] >> 3) & 7) << 30 | int64_t(b[0] & 3) << 28 | int64_t(b[1]) << 20 |
                           int64_t(b[2] >> 3) << 15 | int64_t(b[2] & 3) << 13 | int64_t(b[3]) << 5 | (b[4] >> 3);
            int64_t scr = base * 300 + (((b[4] & 3) << 7) | (b[5] >> 1));
            if (first < 0) first = scr;
            scr = first + offset + int64_t(scale * double(scr - first));
            base = scr / 300;
            const int ext = int(scr % 300);
            b[0] = uint8_t(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3));
            b[1] = uint8_t(base >> 20);
            b[2] = uint8_t(((base >> 12) & 0xF8) | 4 | ((base >> 13) & 3));
            b[3] = uint8_t(base >> 5);
            b[4] = uint8_t(((base & 0x1F) << 3) | 4 | ((ext >> 7) & 3));
            b[5] = uint8_t(((ext & 0x7F) << 1) | 1);
        } else {
            int64_t base = stamp(b);
            if (first < 0) first = base * 300;
            base = (first + offset + int64_t(scale * double(base * 300 - first))) / 300;
            b[0] = uint8_t(0x21 | ((base >> 29) & 0x0E));
            b[1] = uint8_t(base >> 22);
            b[2] = uint8_t(((base >> 14) & 0xFE) | 1);
            b[3] = uint8_t(base >> 7);
            b[4] = uint8_t(((base << 1) & 0xFE) | 1);
        }
    }
}

// Rewrites every PCR of a transport stream as offset + scale × (PCR - first PCR).
void mapPcr(std::vector<uint8_t>& d, int64_t offset, double scale)
{
    int64_t first = -1;
    for (size_t pos = 0; pos + 188 <= d.size(); pos += 188) {
        uint8_t* p = &d[pos];
        if (!(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) continue;
        const int64_t base =
            int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 | int64_t(p[9]) << 1 | (p[10] >> 7);
        const int64_t pcr = base * 300 + (((p[10] & 1) << 8) | p[11]);
        if (first < 0) first = pcr;
        const int64_t v = first + offset + int64_t(scale * double(pcr - first));
        const int64_t b = v / 300, e = v % 300;
        p[6] = uint8_t(b >> 25);
        p[7] = uint8_t(b >> 17);
        p[8] = uint8_t(b >> 9);
        p[9] = uint8_t(b >> 1);
        p[10] = uint8_t(((b & 1) << 7) | 0x7E | (e >> 8));
        p[11] = uint8_t(e);
    }
}

// Takes the "AC-3" registration descriptors out of every PMT (their tag made
// that of a descriptor that names no coding), with the sections' CRCs mended.
int hideRegistration(std::vector<uint8_t>& d)
{
    int changed = 0;
    for (size_t pos = 0; pos + 188 <= d.size(); pos += 188) {
        uint8_t* p = &d[pos];
        if (!(p[1] & 0x40) || (p[3] & 0x30) != 0x10) continue;
        uint8_t* s = p + 5 + p[4];
        if (s[0] != 0x02) continue;
        const int len = ((s[1] & 0x0F) << 8) | s[2];
        if (5 + p[4] + 3 + len > 188) continue;
        bool hit = false;
        for (int i = 12; i + 6 <= 3 + len - 4; ++i)
            if (s[i] == 0x05 && s[i + 1] == 4 && std::equal(s + i + 2, s + i + 6, "AC-3")) {
                s[i] = 0x0A;
                hit = true;
            }
        if (!hit) continue;
        put32(s + 3 + len - 4, tscheck::crc32(s, size_t(3 + len - 4)));
        ++changed;
    }
    return changed;
}

// ---- the cases ----

class BufferModels : public ::testing::TestWithParam<Case> {};

TEST_P(BufferModels, EveryDecoderBufferHoldsAndIsInTime)
{
    VM_REQUIRE_FFMPEG();
    const Case& c = GetParam();
    const std::string out = muxCase(c);
    ASSERT_FALSE(out.empty()) << g_messages;
    // The multiplexer's own view: no time stamp it wrote came too late.
    EXPECT_EQ(g_messages.find("underflow"), std::string::npos) << g_messages;
    const std::vector<uint8_t> d = vmtest::readFile(out);
    int inputs = 0;
    for (const Input& in : c.inputs) inputs += in.es != nullptr;
    if (isTransport(c.format)) {
        tscheck::Options limits;
        limits.maxPcrInterval = 0.1; // ISO/IEC 13818-1 2.7.2 (a PCR due with a table cycle waits for it)
        const tscheck::Report syntax = tscheck::check(d, limits);
        EXPECT_TRUE(syntax.errors.empty()) << syntax.summary();
        const tstd::Report r = tstd::walk(d);
        EXPECT_TRUE(r.errors.empty()) << r.summary();
        EXPECT_EQ(int(r.buffers.size()), inputs) << r.summary();
        for (const auto& [pid, b] : r.buffers) {
            EXPECT_EQ(b.tbOverflows + b.overflows + b.underflows, 0) << r.summary();
            EXPECT_GT(b.units, 0) << r.summary();
        }
        return;
    }
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, c.format);
    pscheck::Options opt;
    opt.sectorSize = set.sector_size;
    opt.systemHeaderPacks = c.format == 1 ? 2 : 1;
    opt.expectMpeg1 = c.format <= 1;
    opt.zeroTrail = c.format == 1 ? 20 : 0;
    const pscheck::Report r = pscheck::check(d, opt);
    EXPECT_TRUE(r.errors.empty()) << r.summary();
    EXPECT_EQ(int(r.streams.size()), inputs) << r.summary();
    for (const auto& [id, s] : r.streams) {
        EXPECT_EQ(s.overflows + s.underflows, 0) << r.summary();
        EXPECT_GT(s.units.size(), 0u) << r.summary();
    }
    if (c.format == 4 || c.format == 13) {
        for (const std::string& e : checkNavTimes(d)) ADD_FAILURE() << e;
        if (c.format == 4 && haveDvdauthor())
            for (const std::string& e : compareWithDvdauthor(d, out)) ADD_FAILURE() << e;
        else if (c.format == 4 && vmtest::judgeRequired())
            ADD_FAILURE() << "dvdauthor not found; CI runs need every judge (scripts/deps.sh)";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BufferModels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

const Case& caseNamed(const char* name)
{
    for (const Case& c : kCases)
        if (std::string(c.name) == name) return c;
    return kCases[0];
}

// The program-stream judge: bytes that arrive later than their pack headers say
// miss their decoding times; bytes that arrive earlier overflow the buffers.
TEST(BufferModelJudges, ProgramStreamBuffersFailOnMovedClocks)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = muxCase(caseNamed("svcd"));
    ASSERT_FALSE(out.empty()) << g_messages;
    const std::vector<uint8_t> good = vmtest::readFile(out);
    pscheck::Options opt;
    opt.sectorSize = 2324;
    auto problems = [&](int64_t offset, double scale) {
        std::vector<uint8_t> d = good;
        mapScr(d, 2324, offset, scale);
        const pscheck::Report r = pscheck::check(d, opt);
        int over = 0, under = 0;
        for (const auto& [id, s] : r.streams) {
            over += s.overflows;
            under += s.underflows;
        }
        return std::make_pair(over, under);
    };
    EXPECT_EQ(problems(0, 1.0), std::make_pair(0, 0));
    EXPECT_GT(problems(27000 * 300, 1.0).second, 0); // every byte 0.3 s late
    EXPECT_GT(problems(0, 0.5).first, 0);            // twice the rate: bytes come too early
}

TEST(BufferModelJudges, TransportBuffersFailOnMovedAndCrowdedClocks)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = muxCase(caseNamed("dvb"));
    ASSERT_FALSE(out.empty()) << g_messages;
    const std::vector<uint8_t> good = vmtest::readFile(out);
    struct Count {
        int tb = 0, over = 0, under = 0;
    };
    auto walk = [&](int64_t offset, double scale) {
        std::vector<uint8_t> d = good;
        mapPcr(d, offset, scale);
        const tstd::Report r = tstd::walk(d);
        Count n;
        for (const auto& [pid, b] : r.buffers) {
            n.tb += b.tbOverflows;
            n.over += b.overflows;
            n.under += b.underflows;
        }
        return n;
    };
    const Count fine = walk(0, 1.0);
    EXPECT_EQ(fine.tb + fine.over + fine.under, 0);
    EXPECT_GT(walk(27000 * 300, 1.0).under, 0); // every byte 0.3 s late
    EXPECT_GT(walk(0, 0.5).over, 0);            // twice the rate: audio beyond its 3584 or 2592 bytes
    EXPECT_GT(walk(0, 0.25).tb, 0);             // four times the rate: packets crowd the transport buffers
}

TEST(BufferModelJudges, AnAc3StreamTheTablesDoNotNameFails)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = muxCase(caseNamed("dvb"));
    ASSERT_FALSE(out.empty()) << g_messages;
    std::vector<uint8_t> d = vmtest::readFile(out);
    EXPECT_TRUE(tstd::walk(d).errors.empty());
    ASSERT_GT(hideRegistration(d), 0);
    const tstd::Report r = tstd::walk(d);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_NE(r.errors[0].find("without a descriptor"), std::string::npos) << r.summary();
    // ffprobe names the stream by that descriptor too.
    vmtest::Probe p = vmtest::probe(out);
    ASSERT_TRUE(p.ok) << p.error;
    int ac3 = 0;
    for (const vmtest::ProbeStream& s : p.streams) ac3 += s.codecName() == "ac3";
    EXPECT_EQ(ac3, 1);
}

// A VOBU whose start is its I picture's time instead of its first shown
// picture's (the leading B pictures of an open group): the navigation walker
// and dvdauthor's figures both disagree.
TEST(BufferModelJudges, DvdNavigationTimesFailOnTheIPicturesTime)
{
    VM_REQUIRE_FFMPEG();
    REQUIRE_DVDAUTHOR();
    const std::string out = muxCase(caseNamed("dvd_open_mp2"));
    ASSERT_FALSE(out.empty()) << g_messages;
    std::vector<uint8_t> d = vmtest::readFile(out);
    EXPECT_TRUE(checkNavTimes(d).empty());
    EXPECT_TRUE(compareWithDvdauthor(d, out).empty());
    const std::vector<Vobu> navs = vobus(d);
    ASSERT_GE(navs.size(), 3u);
    uint8_t* s = &d[size_t(navs[1].sector) * 2048];
    put32(s + 57, navs[1].start + 2 * 3600); // two B pictures later
    const std::string damaged = vmtest::tempPath("bm_dvd_damaged.mpg");
    ASSERT_TRUE(vmtest::writeFile(damaged, d.data(), d.size()));
    const std::vector<std::string> walker = checkNavTimes(d), dvdauthor = compareWithDvdauthor(d, damaged);
    ASSERT_EQ(walker.size(), 1u);
    EXPECT_NE(walker[0].find("VOBU_S_PTM"), std::string::npos) << walker[0];
    ASSERT_EQ(dvdauthor.size(), 1u);
    EXPECT_NE(dvdauthor[0].find("VOBU_S_PTM"), std::string::npos) << dvdauthor[0];
}

} // namespace
