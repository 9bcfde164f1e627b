// DVD program streams: a checker of the navigation sectors written from the
// DVD-Video pack layout (NAV pack = pack header, system header, PCI packet of
// private stream 2 with length 0x3D4, DSI packet with length 0x3FA), the
// placement of the packs at I pictures, and ffprobe/ffmpeg on the result.
#include "audenc.h"
#include "ffjudge.h"
#include "mux_fixtures.h"
#include "muxer.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace dvdcheck {

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// System clock reference of an MPEG-2 pack header, 27 MHz.
int64_t scrOf(const uint8_t* p)
{
    const uint64_t base = (uint64_t(p[4] & 0x38) << 27) | (uint64_t(p[4] & 3) << 28) | (uint64_t(p[5]) << 20) |
                          (uint64_t(p[6] & 0xF8) << 12) | (uint64_t(p[6] & 3) << 13) | (uint64_t(p[7]) << 5) |
                          (p[8] >> 3);
    const int ext = ((p[8] & 3) << 7) | (p[9] >> 1);
    return int64_t(base * 300 + uint64_t(ext));
}

bool isNav(const uint8_t* s)
{
    return be32(s) == 0x1BA && be32(s + 14) == 0x1BB && be32(s + 38) == 0x1BF && s[42] == 0x03 && s[43] == 0xD4 &&
           s[44] == 0x00 && be32(s + 1024) == 0x1BF && s[1028] == 0x03 && s[1029] == 0xFA && s[1030] == 0x01;
}

// PTS of a video PES right after the pack header, or -1.
int64_t videoPts(const uint8_t* s)
{
    const uint8_t* p = s + 14;
    if (be32(p) != 0x1E0 || !(p[7] & 0x80)) return -1;
    const uint8_t* t = p + 9;
    const uint64_t v = (uint64_t(t[0] & 0x0E) << 29) | (uint64_t(t[1]) << 22) | (uint64_t(t[2] & 0xFE) << 14) |
                       (uint64_t(t[3]) << 7) | (t[4] >> 1);
    return int64_t(v * 300);
}

// Whether the payload of the video packet holds an I picture header.
bool holdsIPicture(const uint8_t* s)
{
    for (int i = 14; i + 6 < 2048; ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0) return ((s[i + 5] >> 3) & 7) == 1;
    return false;
}

// Whether the PCI and DSI cell elapsed times hold n frames at 25 frames/s:
// BCD hours, minutes, seconds, frames with the rate bits 0x40.
bool holdsCellTime(const uint8_t* s, uint32_t n)
{
    auto bcd = [](uint32_t v) { return uint8_t(v / 10 << 4 | v % 10); };
    const uint8_t cell[4] = {bcd(n / 90000), bcd(n / 1500 % 60), bcd(n / 25 % 60), uint8_t(0x40 | bcd(n % 25))};
    return std::memcmp(s + 69, cell, 4) == 0 && std::memcmp(s + 1059, cell, 4) == 0;
}

struct Report {
    int sectors = 0;
    int navs = 0;
    int pointers = 0;       // search pointers that were checked
    double longestVobu = 0; // seconds between the first pictures of two VOBUs
    std::vector<std::string> errors;
};

Report check(const std::vector<uint8_t>& d)
{
    Report r;
    if (d.size() % 2048) r.errors.push_back("size not a multiple of 2048");
    r.sectors = int(d.size() / 2048);
    int64_t lastPts = -1;
    for (int i = 0; i < r.sectors; ++i) {
        const uint8_t* s = &d[size_t(i) * 2048];
        if (be32(s) != 0x1BA) {
            r.errors.push_back("sector " + std::to_string(i) + " is not a pack");
            continue;
        }
        if (!isNav(s)) {
            if (i == 0) r.errors.push_back("the first sector is not a navigation pack");
            continue;
        }
        ++r.navs;
        const std::string at = " in the navigation pack at " + std::to_string(i);
        if (be32(s + 45) != uint32_t(i) || be32(s + 1035) != uint32_t(i)) r.errors.push_back("sector number" + at);
        if (be32(s + 1031) != uint32_t(scrOf(s) / 300)) r.errors.push_back("DSI clock" + at);
        if (s[18] != 0 || s[19] != 18) r.errors.push_back("system header length" + at);
        if (i + 1 < r.sectors) {
            const uint8_t* next = s + 2048;
            if (!holdsIPicture(next)) r.errors.push_back("the VOBU does not start with an I picture" + at);
            const int64_t pts = videoPts(next);
            if (pts < 0)
                r.errors.push_back("no video time stamp after the navigation pack" + at);
            else if (lastPts >= 0)
                r.longestVobu = std::max(r.longestVobu, double(pts - lastPts) / 27e6);
            lastPts = pts;
        }
    }
    if (r.longestVobu > 1.0) r.errors.push_back("a VOBU longer than 1 s");
    // Search information of the DSI: every pointer lands on a navigation pack.
    bool oneCell = true;
    for (int i = 0; i < r.sectors; ++i)
        if (isNav(&d[size_t(i) * 2048]) && d[size_t(i) * 2048 + 1058] != 1) oneCell = false;
    for (int i = 0; i < r.sectors; ++i) {
        const uint8_t* s = &d[size_t(i) * 2048];
        if (!isNav(s)) continue;
        const std::string at = " of the navigation pack at " + std::to_string(i);
        if (be32(s + 1079) == 0) r.errors.push_back("no VOB video end time" + at);
        auto lands = [&](int offset, bool forward, uint32_t none, const char* what) {
            const uint32_t v = be32(s + offset);
            if (v == none || v == 0x3FFFFFFF || v == 0x7FFFFFFF || v == 0xBFFFFFFF) return;
            const int rel = int(v & 0x3FFFFFFF);
            const int target = forward ? i + rel : i - rel;
            if (target < 0 || target >= r.sectors || !isNav(&d[size_t(target) * 2048]))
                r.errors.push_back(std::string(what) + " pointer " + std::to_string(offset) + at + " lands on " +
                                   std::to_string(target));
            else
                ++r.pointers;
        };
        lands(1265, true, 0xBFFFFFFF, "next video");
        for (int k = 0; k < 19; ++k) lands(1269 + 4 * k, true, 0x3FFFFFFF, "forward");
        lands(1345, true, 0x3FFFFFFF, "next");
        lands(1349, false, 0x3FFFFFFF, "previous");
        for (int k = 0; k < 19; ++k) lands(1353 + 4 * k, false, 0x3FFFFFFF, "backward");
        lands(1429, false, 0xBFFFFFFF, "previous video");
        if (r.navs > 1 && oneCell) { // (cells: checkSearchAndCells)
            const bool lastNav = [&] {
                for (int k = i + 1; k < r.sectors; ++k)
                    if (isNav(&d[size_t(k) * 2048])) return false;
                return true;
            }();
            if (lastNav != (be32(s + 1345) == 0x3FFFFFFF)) r.errors.push_back("next VOBU pointer" + at);
            if ((i == 0) != (be32(s + 1349) == 0x3FFFFFFF)) r.errors.push_back("previous VOBU pointer" + at);
        }
    }
    return r;
}

// Video elementary bytes of sectors [from, to) with the sector of each byte.
void videoBytes(const std::vector<uint8_t>& d, int from, int to, std::vector<uint8_t>& bytes, std::vector<int>& where)
{
    for (int i = from; i < to; ++i) {
        const uint8_t* p = &d[size_t(i) * 2048 + 14];
        if (be32(p) != 0x1E0) continue;
        const int len = (p[4] << 8) | p[5];
        for (int k = 9 + p[8]; k < 6 + len; ++k) {
            bytes.push_back(p[k]);
            where.push_back(i);
        }
    }
}

// The presentation and search fields that are known only when a VOBU is
// closed: start and end times against the I pictures' time stamps (90 kHz):
// a VOBU starts with the first picture shown, its I picture's time less its
// temporal reference (an open group shows its leading B pictures first), end
// addresses, the first reference picture's last sector, cell time.
std::vector<std::string> checkVobuFields(const std::vector<uint8_t>& d, const std::vector<int64_t>& iPictures)
{
    std::vector<std::string> errors;
    std::vector<int> navs;
    for (int i = 0; i < int(d.size() / 2048); ++i)
        if (isNav(&d[size_t(i) * 2048])) navs.push_back(i);
    if (navs.empty()) return {"no navigation packs"};
    const uint32_t first = be32(&d[size_t(navs[0]) * 2048 + 57]);
    for (size_t k = 0; k < navs.size(); ++k) {
        const int i = navs[k];
        const uint8_t* s = &d[size_t(i) * 2048];
        const int next = k + 1 < navs.size() ? navs[k + 1] : int(d.size() / 2048);
        const std::string at = " in the navigation pack at " + std::to_string(i);
        const uint32_t start = be32(s + 57), end = be32(s + 61);
        std::vector<uint8_t> v;
        std::vector<int> w;
        videoBytes(d, i + 1, next, v, w);
        int tr = -1;
        for (size_t q = 0; q + 5 < v.size() && tr < 0; ++q)
            if (v[q] == 0 && v[q + 1] == 0 && v[q + 2] == 1 && v[q + 3] == 0) tr = (v[q + 4] << 2) | (v[q + 5] >> 6);
        const int64_t iPts = videoPts(s + 2048);
        if (std::find(iPictures.begin(), iPictures.end(), iPts / 300) == iPictures.end())
            errors.push_back("the VOBU does not begin with an I picture" + at);
        if (tr < 0 || int64_t(start) * 300 != iPts - int64_t(tr) * 1080000)
            errors.push_back("start time " + std::to_string(start) + " is not the first shown picture's" + at);
        if (k + 1 < navs.size()) {
            if (end != be32(&d[size_t(next) * 2048 + 57]))
                errors.push_back("end time is not the next VOBU's start" + at);
        } else if (end < start + 36000) {
            errors.push_back("the last VOBU ends less than 0.4 s after its start" + at);
        }
        if (be32(s + 1039) != uint32_t(next - i - 1))
            errors.push_back("VOBU end address " + std::to_string(be32(s + 1039)) + at);
        // The first reference picture (the I picture) ends in the sector before
        // the one holding the next picture's first byte.
        std::vector<size_t> pictures;
        for (size_t q = 0; q + 3 < v.size() && pictures.size() < 2; ++q)
            if (v[q] == 0 && v[q + 1] == 0 && v[q + 2] == 1 && v[q + 3] == 0) pictures.push_back(q);
        if (pictures.size() == 2) {
            // Sequence and group headers in front of the next picture belong to it.
            size_t q = pictures[1];
            for (size_t b = pictures[0] + 4; b + 3 < pictures[1]; ++b)
                if (v[b] == 0 && v[b + 1] == 0 && v[b + 2] == 1 && (v[b + 3] == 0xB3 || v[b + 3] == 0xB8)) {
                    q = b;
                    break;
                }
            if (be32(s + 1043) != uint32_t(w[q - 1] - i))
                errors.push_back("first reference end " + std::to_string(be32(s + 1043)) + " instead of " +
                                 std::to_string(w[q - 1] - i) + at);
        }
        // Cell elapsed time at 25 frames/s, BCD with the rate bits.
        const uint32_t frames = (start - first) / 3600;
        if (!holdsCellTime(s, frames)) errors.push_back("cell elapsed time" + at);
        if (s[1056] != 1 || s[1058] != 1) errors.push_back("VOB or cell number" + at);
        if (be32(s + 1075) != first) errors.push_back("VOB video start time" + at);
    }
    return errors;
}

// Search information against the presentation times: in the DVD layout the
// forward entry for T half-seconds points to the first VOBU at which the
// durations (end minus start time of the PCI) from this VOBU on reach T, within
// the cell (the DSI's cell number); the backward entries count from the VOBU
// before. Also the VOBU links, the cell elapsed time restarting with each
// cell, and the VOB video end time of the last VOBU in every pack.
std::vector<std::string> checkSearchAndCells(const std::vector<uint8_t>& d)
{
    std::vector<std::string> errors;
    std::vector<int> nav;
    for (int i = 0; i < int(d.size() / 2048); ++i)
        if (isNav(&d[size_t(i) * 2048])) nav.push_back(i);
    const int n = int(nav.size());
    if (n == 0) return {"no navigation packs"};
    auto at = [&](int k) { return &d[size_t(nav[size_t(k)]) * 2048]; };
    auto dur = [&](int k) { return int64_t(be32(at(k) + 61)) - int64_t(be32(at(k) + 57)); };
    const uint32_t vobEnd = be32(at(n - 1) + 61);
    const uint32_t thresholds[19] = {45000,  90000,  135000, 180000, 225000, 270000, 315000,  360000,  405000,  450000,
                                     495000, 540000, 585000, 630000, 675000, 900000, 2700000, 5400000, 10800000};
    // A cell may have begun in an earlier file: its start comes from the
    // elapsed time of its first VOBU here, which is 0 for a cell begun here.
    auto elapsed = [](const uint8_t* t) {
        auto v = [](uint8_t b) { return uint32_t((b >> 4) * 10 + (b & 15)); };
        return ((v(t[0]) * 60 + v(t[1])) * 60 + v(t[2])) * 25 + v(uint8_t(t[3] & 0x3F)); // without the rate bits
    };
    int cellFirst = 0;
    uint32_t cellStart = be32(at(0) + 57) - elapsed(at(0) + 69) * 3600;
    for (int k = 0; k < n; ++k) {
        const uint8_t* s = at(k);
        const std::string where = " of the navigation pack at " + std::to_string(nav[size_t(k)]);
        if (k > 0 && s[1058] != at(k - 1)[1058]) {
            if (s[1058] != at(k - 1)[1058] + 1) errors.push_back("cell number does not rise by one" + where);
            cellFirst = k;
            cellStart = be32(s + 57);
        }
        int cellLast = k;
        while (cellLast + 1 < n && at(cellLast + 1)[1058] == s[1058]) ++cellLast;
        const uint32_t frames = (be32(s + 57) - cellStart) / 3600;
        if (!holdsCellTime(s, frames)) errors.push_back("cell elapsed time" + where);
        if (be32(s + 1079) != vobEnd) errors.push_back("VOB video end time" + where);
        auto rel = [&](int a, int b) { return uint32_t(nav[size_t(a)] - nav[size_t(b)]); };
        const uint32_t next = be32(s + 1345), prev = be32(s + 1349);
        if (k == cellLast ? next != 0x3FFFFFFF : (next & 0x3FFFFFFF) != rel(k + 1, k))
            errors.push_back("next VOBU" + where);
        if (k == cellFirst ? prev != 0x3FFFFFFF : (prev & 0x3FFFFFFF) != rel(k, k - 1))
            errors.push_back("previous VOBU" + where);
        for (int t = 0; t < 19; ++t) {
            int64_t sum = 0;
            int target = -1;
            for (int j = k; j <= cellLast && target < 0; ++j)
                if ((sum += dur(j)) >= thresholds[t]) target = j;
            const uint32_t fwd = be32(s + 1341 - 4 * t);
            if (target < 0 ? (fwd & 0x3FFFFFFF) != 0x3FFFFFFF : (fwd & 0x3FFFFFFF) != rel(target, k))
                errors.push_back("forward entry " + std::to_string(t + 1) + where);
            sum = 0;
            target = -1;
            for (int j = k - 1; j >= cellFirst && target < 0; --j)
                if ((sum += dur(j)) >= thresholds[t]) target = j;
            const uint32_t back = be32(s + 1353 + 4 * t);
            if (target < 0 ? (back & 0x3FFFFFFF) != 0x3FFFFFFF : (back & 0x3FFFFFFF) != rel(k, target))
                errors.push_back("backward entry " + std::to_string(t + 1) + where);
        }
    }
    return errors;
}

} // namespace dvdcheck

namespace {

// Time stamps (90 kHz) of the video key packets, the I pictures, as ffprobe sees them.
std::vector<int64_t> iPictureTimes(const std::string& path)
{
    vmtest::CommandResult r = vmtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "packet=pts,flags", "-of", "csv=p=0", path});
    std::vector<int64_t> out;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t c = line.find(',');
        if (c != std::string::npos && line.find('K', c) != std::string::npos && line.compare(0, c, "N/A") != 0)
            out.push_back(std::atoll(line.substr(0, c).c_str()));
    }
    return out;
}

std::string mux(const std::string& tag, int privateStream2, int maxMiB = 0, const char* es = "m2v_d1",
                void (*before)(mpegMuxer*) = nullptr)
{
    const std::string video = muxtest::elementary(es);
    const std::string audio = muxtest::elementary("ac3_48k");
    if (video.empty() || audio.empty()) return {};
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 4);
    set.put_private2 = privateStream2;
    if (maxMiB) {
        set.max_file_size = maxMiB;
        set.user_mux_rate = 16000; // files of about 250 KB
    }
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath(tag + ".vob");
    if (!m || mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0) != 0) return {};
    if (before) before(m);
    const int r = mpegOutMux(m);
    mpegOutMuxDone(m, 0);
    mpegOutMuxFree(m);
    return r == 0 ? out : std::string();
}

TEST(DvdNavigation, PacksOpenEveryVobu)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = mux("dvd_nav", 1);
    ASSERT_FALSE(out.empty());
    const std::vector<uint8_t> d = vmtest::readFile(out);
    dvdcheck::Report r = dvdcheck::check(d);
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    // 4 s of 12-picture groups at 25 Hz: a pack before every I picture after
    // 0.4 s, but the last group (0.16 s) joins the VOBU before it.
    std::string where;
    for (int i = 0; i < r.sectors; ++i)
        if (dvdcheck::isNav(&d[size_t(i) * 2048]))
            where +=
                std::to_string(i) + ":" + std::to_string(dvdcheck::videoPts(&d[size_t(i + 1) * 2048]) / 1080000) + " ";
    EXPECT_EQ(r.navs, 8) << where;
    EXPECT_LE(r.longestVobu, 0.5);
    EXPECT_GT(r.pointers, 8 * 10);
    const std::vector<int64_t> keys = iPictureTimes(out);
    EXPECT_GE(keys.size(), 9u);
    for (const std::string& e : dvdcheck::checkVobuFields(d, keys)) ADD_FAILURE() << e;
    for (const std::string& e : dvdcheck::checkSearchAndCells(d)) ADD_FAILURE() << e;
    pscheck::Options opt;
    opt.sectorSize = 2048;
    pscheck::Report ps = pscheck::check(d, opt);
    EXPECT_TRUE(ps.errors.empty()) << ps.summary();
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    EXPECT_EQ(muxtest::frameCount(out, "video"), muxtest::frameCount(muxtest::elementary("m2v_d1"), "video"));
    EXPECT_EQ(muxtest::frameCount(out, "audio"), muxtest::frameCount(muxtest::elementary("ac3_48k"), "audio"));
}

TEST(DvdNavigation, SplitFilesAreCompletedEachOnItsOwn)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = mux("dvd_split", 1, 1, "m2v_cgop"); // closed groups: each file decodes whole
    ASSERT_FALSE(out.empty());
    std::vector<std::string> files = {out};
    for (int i = 1;; ++i) {
        char n[32];
        std::snprintf(n, sizeof n, "%03d.vob", i);
        const std::string f = out.substr(0, out.size() - 4) + n;
        if (!vmtest::readFile(f).size()) break;
        files.push_back(f);
    }
    ASSERT_GE(files.size(), 2u);
    long long frames = 0;
    for (const std::string& f : files) {
        dvdcheck::Report r = dvdcheck::check(vmtest::readFile(f));
        for (const std::string& e : r.errors) ADD_FAILURE() << f << ": " << e;
        for (const std::string& e : dvdcheck::checkSearchAndCells(vmtest::readFile(f))) ADD_FAILURE() << f << ": " << e;
        EXPECT_GE(r.navs, 1) << f;
        EXPECT_EQ(muxtest::decodeErrors(f), "") << f;
        frames += muxtest::frameCount(f, "video");
    }
    EXPECT_EQ(frames, muxtest::frameCount(muxtest::elementary("m2v_cgop"), "video"));
}

TEST(DvdNavigation, WithoutPrivateStream2TheFirstPackPads)
{
    VM_REQUIRE_FFMPEG();
    const std::string out = mux("dvd_pad", 0);
    ASSERT_FALSE(out.empty());
    const std::vector<uint8_t> d = vmtest::readFile(out);
    ASSERT_GE(d.size(), 2048u);
    EXPECT_EQ(dvdcheck::be32(&d[14]), 0x1BBu);
    EXPECT_EQ(dvdcheck::be32(&d[38]), 0x1BEu);
    EXPECT_EQ((d[42] << 8) | d[43], 2004);
    for (size_t i = 44; i < 2048; ++i) ASSERT_EQ(d[i], 0xFF) << i;
    dvdcheck::Report r = dvdcheck::check(d);
    EXPECT_EQ(r.navs, 0);
    EXPECT_EQ(muxtest::decodeErrors(out), "");
}

TEST(DvdNavigation, VrSectorCarriesTheCallersBlock)
{
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 14);
    set.put_private2 = 1;
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    ASSERT_NE(m, nullptr);
    std::vector<uint8_t> block(1979);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7 + 1);
    mux_init_options opt{};
    opt.dvdvr_block = block.data();
    bufstream* out = mux_open_null_bufstream(65536, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, &opt, out), 0);
    m->muxRate = 25200;
    m->packCounter = 0;
    ASSERT_EQ(mux_write_nav_pack(m, 27000000), 0);
    const std::vector<uint8_t> sink(m->pack, m->pack + 2048); // the sector as written
    const uint8_t* q = sink.data() + 44;
    EXPECT_EQ(dvdcheck::be32(sink.data() + 38), 0x1BFu);
    EXPECT_EQ(q[0], 0x50);
    EXPECT_EQ(std::memcmp(q + 22, block.data(), 3), 0);
    EXPECT_EQ(q[25] | q[26] | q[27], 0);
    EXPECT_EQ(std::memcmp(q + 28, block.data() + 3, 32), 0);
    EXPECT_EQ(std::memcmp(q + 60, block.data() + 35, 1944), 0);
    EXPECT_EQ(dvdcheck::scrOf(sink.data()), 27000000);
    EXPECT_EQ(sink[23], 0); // no audio stream
    m->set.sector_size = 2324;
    EXPECT_EQ(mux_write_nav_pack(m, 0), 16);
    mpegOutMuxDone(m, 1);
    mpegOutMuxFree(m);
    mux_close_bufstream(&out, 1);
}

} // namespace

namespace {

// Cell elapsed time of a VOBU that starts n frames after the cell: BCD with
// the frame-rate bits in the frames byte.
TEST(DvdNavigation, CellElapsedTimeIsBcdWithTheRateBits)
{
    struct Case {
        int64_t period;
        int64_t frames;
        uint8_t expect[4];
    } cases[] = {
        {1080000, ((2 * 60 + 3) * 60 + 4) * 25 + 5, {0x02, 0x03, 0x04, 0x45}},
        {900900, ((1 * 60 + 59) * 60 + 59) * 30 + 29, {0x01, 0x59, 0x59, 0xE9}},
        {1080000, 0, {0x00, 0x00, 0x00, 0x40}},
    };
    for (const Case& c : cases) {
        mpeg_m_settings set;
        mpegOutMuxDefaults(&set, 4);
        mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> written(4 * 2048);
        m->out = mux_open_memory_writer(written.data(), uint32_t(written.size()), nullptr);
        ASSERT_NE(m->out, nullptr);
        ASSERT_EQ(mux_alloc_nav_info(m), 0);
        muxStream v;
        v.framePeriod = c.period;
        m->video[0] = &v;
        m->videoCount = 1;
        uint8_t nav[2048] = {0, 0, 1, 0xBA};
        nav[40] = 1;
        nav[41] = 0xBF;
        nav[1026] = 1;
        nav[1027] = 0xBF;
        const uint8_t filler[2048] = {0, 0, 1, 0xBA};
        // The cell starts with the first VOBU; the second one lies n frames later.
        // Each VOBU is its navigation pack and one more sector.
        m->vobuStart = 0;
        EXPECT_EQ(mux_nav_write(m->out, nav, 2048), 2048u);
        EXPECT_EQ(mux_nav_write(m->out, const_cast<uint8_t*>(filler), 2048), 2048u);
        m->packCounter = 2;
        m->prevNav = 0;
        m->lastNav = 2;
        v.ventry.pts = c.frames * c.period;
        nav[48] = 2;
        m->navWriting = true;
        EXPECT_EQ(mux_nav_write(m->out, nav, 2048), 2048u);
        m->navWriting = false;
        m->vobuStart = c.frames * c.period;
        EXPECT_EQ(mux_nav_write(m->out, const_cast<uint8_t*>(filler), 2048), 2048u);
        m->packCounter = 4;
        v.latestPtsEnd = m->vobuStart + 20 * c.period;
        EXPECT_EQ(mux_nav_segment_end(m), 0);
        m->video[0] = nullptr;
        m->videoCount = 0;
        mux_free_nav_info(m);
        mux_close_bufstream(&m->out, 0);
        const uint8_t* first = written.data();
        const uint8_t* second = written.data() + 2 * 2048;
        const uint8_t cellStart[4] = {0, 0, 0, uint8_t(c.period == 1080000 ? 0x40 : 0xC0)};
        EXPECT_EQ(std::memcmp(first + 69, cellStart, 4), 0);
        EXPECT_EQ(std::memcmp(second + 69, c.expect, 4), 0) << c.frames;
        EXPECT_EQ(std::memcmp(second + 1059, c.expect, 4), 0) << c.frames;
        EXPECT_EQ(dvdcheck::be32(first + 61), uint32_t(m->vobuStart / 300));
        EXPECT_EQ(dvdcheck::be32(second + 57), uint32_t(m->vobuStart / 300));
        EXPECT_EQ(dvdcheck::be32(second + 61), uint32_t(v.latestPtsEnd / 300));
        EXPECT_EQ(dvdcheck::be32(first + 1039), 1u); // two-sector VOBUs
        EXPECT_EQ(dvdcheck::be32(second + 1039), 1u);
        mpegOutMuxFree(m);
    }
}

} // namespace

namespace {

// A cell boundary and a highlight block given through the video input's
// notices: the cell numbers rise there, the cell time starts again, no search
// pointer crosses into the other cell, and every pack carries the block.
TEST(DvdNavigation, CellsAndHighlightThroughTheNotices)
{
    VM_REQUIRE_FFMPEG();
    static std::vector<uint8_t> block(694);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i ^ 0x5A);
    block[0] = 0;
    block[1] = 1;
    const std::string out = mux("dvd_cells", 1, 0, "m2v_d1", [](mpegMuxer* m) {
        ASSERT_EQ(mux_nav_video_notice(m, 40, 0xE0040, nullptr, 0), 0);
        struct {
            int32_t value, length;
            const uint8_t* block;
        } info{0, 694, block.data()};
        ASSERT_EQ(mux_nav_video_notice(m, 0, 0xE0010, &info, sizeof info), 0);
    });
    ASSERT_FALSE(out.empty());
    const std::vector<uint8_t> d = vmtest::readFile(out);
    dvdcheck::Report r = dvdcheck::check(d);
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    for (const std::string& e : dvdcheck::checkSearchAndCells(d)) ADD_FAILURE() << e;
    std::vector<int> cells;
    for (int i = 0; i < r.sectors; ++i) {
        const uint8_t* s = &d[size_t(i) * 2048];
        if (!dvdcheck::isNav(s)) continue;
        cells.push_back(s[1058]);
        EXPECT_EQ(s[142], cells.size() == 1 ? 1 : 2) << i; // highlight status
        EXPECT_EQ(std::memcmp(s + 141 + 14, block.data() + 14, 694 - 14), 0) << i;
        // The highlight ends with the VOB's video.
        EXPECT_EQ(dvdcheck::be32(s + 147), dvdcheck::be32(s + 1079)) << i;
        EXPECT_EQ(dvdcheck::be32(s + 151), dvdcheck::be32(s + 1079)) << i;
    }
    ASSERT_EQ(cells.size(), 8u);
    // Picture 40 is reached in the VOBU of the fourth group (pictures 36 to 47).
    EXPECT_EQ(cells, (std::vector<int>{1, 1, 1, 2, 2, 2, 2, 2}));
    EXPECT_EQ(muxtest::decodeErrors(out), "");
}

} // namespace

namespace {

std::string g_dvdErrors;
int dvdError(const char* format, ...)
{
    g_dvdErrors += std::string(format) + "\n";
    return 0;
}
void* dvdResources(const char* name) { return std::strcmp(name, "err_printf") ? nullptr : (void*)&dvdError; }

// A split whose next file cannot be begun ends the run with 16: nothing more
// goes into the first file, and its navigation packs describe its own VOBUs.
TEST(DvdNavigation, FailedSplitEndsTheRun)
{
    VM_REQUIRE_FFMPEG();
    const std::string video = muxtest::elementary("m2v_cgop");
    const std::string audio = muxtest::elementary("ac3_48k");
    ASSERT_FALSE(video.empty() || audio.empty());
    const std::string out = vmtest::tempPath("dvd_nosplit.vob");
    const std::string next = vmtest::tempPath("dvd_nosplit001.vob");
    std::filesystem::create_directories(next); // the second file cannot be opened
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 4);
    set.max_file_size = 1;
    set.user_mux_rate = 16000;
    g_dvdErrors.clear();
    mpegMuxer* m = mpegOutMuxNew(dvdResources, &set);
    ASSERT_EQ(mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0), 0);
    EXPECT_EQ(mpegOutMux(m), 16);
    mpegOutMuxDone(m, 0); // a caller that still asks for the rest to be written
    mpegOutMuxFree(m);
    EXPECT_NE(g_dvdErrors.find("M014:Unable to open program file"), std::string::npos) << g_dvdErrors;
    const std::vector<uint8_t> d = vmtest::readFile(out);
    ASSERT_GT(d.size(), 0u);
    EXPECT_LT(d.size(), 1048576u + 65536u);
    dvdcheck::Report r = dvdcheck::check(d);
    EXPECT_GE(r.navs, 1);
    for (const std::string& e : r.errors) ADD_FAILURE() << e;
    for (const std::string& e : dvdcheck::checkSearchAndCells(d)) ADD_FAILURE() << e;
    std::filesystem::remove_all(next);
}

} // namespace

namespace {

// Audio-led DVD: video whose times the multiplexer makes beside one audio
// stream. The audio places the navigation packs, one per navigation interval
// (0.4 s) of audio, and each VOBU starts where the one before it ended.
TEST(DvdNavigation, AudioLedVobusFollowTheAudio)
{
    VM_REQUIRE_FFMPEG();
    const std::vector<uint8_t> es = vmtest::readFile(muxtest::elementary("own_m2v"));
    ASSERT_FALSE(es.empty());
    const std::vector<muxtest::VideoUnit> units = muxtest::videoUnits(es);
    ASSERT_GE(units.size(), 50u); // intra pictures: coded order is display order
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 4);
    g_dvdErrors.clear();
    mpegMuxer* m = mpegOutMuxNew(dvdResources, &set);
    const std::string out = vmtest::tempPath("dvd_audio_led.vob");
    bufstream* file = mux_open_file_writer(out.c_str(), 32768, nullptr);
    ASSERT_EQ(mpegOutMuxInitStream(m, nullptr, file), 0);
    muxMemStream* vq = mux_open_memory_bufstream(32 << 20, 4097);
    muxMemStream* aq = mux_open_memory_bufstream(8 << 20, 4097);
    stream_settings vs{};
    vs.flags = MUX_KIND_VIDEO | MUX_INPUT_OWN_TIMES;
    vs.frame_periods = 1;
    ASSERT_EQ(mpegOutMuxAddStream(m, &vs, &vq->reader), 0);
    stream_settings as{};
    as.flags = MUX_KIND_AUDIO;
    ASSERT_EQ(mpegOutMuxAddStream(m, &as, &aq->reader), 0);
    const int32_t sequence[6] = {0, es[7] & 15, 0, 8000000, 0, 112};
    vq->writer.notice(&vq->writer, 0, 0x1B3, const_cast<int32_t*>(sequence), 24);
    for (const muxtest::VideoUnit& u : units) {
        vq->writer.copy(&vq->writer, const_cast<uint8_t*>(es.data() + u.start), uint32_t(u.end - u.start));
        mpegAccessUnitInfo info{};
        info.bytes = uint32_t(u.end - u.start);
        info.pictureCodingType = 1;
        info.headerFlags = u.sequence ? 1 : 0; // the unit brings its sequence header
        ASSERT_EQ(vq->writer.notice(&vq->writer, 0, 0xF0001, &info, 32), 0);
    }
    vq->writer.notice(&vq->writer, 0, 0xF0080, nullptr, 0);
    ASSERT_TRUE(muxtest::encodeTone(&aq->writer, 4, 4.0));
    aq->writer.notice(&aq->writer, 0, 0xF0080, nullptr, 0);
    EXPECT_TRUE(m->audioLed);
    ASSERT_EQ(mpegOutMuxDone(m, 0), 0);
    mpegOutMuxFree(m);
    mux_close_bufstream(&file, 0);
    mux_free_memory_bufstream(vq);
    mux_free_memory_bufstream(aq);
    EXPECT_EQ(g_dvdErrors, "");

    const std::vector<uint8_t> d = vmtest::readFile(out);
    std::vector<int> navs;
    for (int i = 0; i < int(d.size() / 2048); ++i)
        if (dvdcheck::isNav(&d[size_t(i) * 2048])) navs.push_back(i);
    ASSERT_GE(navs.size(), 8u);
    EXPECT_LE(navs.size(), 11u); // about 4 s of audio in 0.4 s steps
    for (size_t k = 0; k < navs.size(); ++k) {
        const uint8_t* s = &d[size_t(navs[k]) * 2048];
        const uint32_t start = dvdcheck::be32(s + 57), end = dvdcheck::be32(s + 61);
        if (k + 1 < navs.size()) {
            EXPECT_EQ(end - start, 36000u) << k; // one navigation interval
            EXPECT_EQ(dvdcheck::be32(&d[size_t(navs[k + 1]) * 2048 + 57]), end) << k;
        }
        EXPECT_EQ(dvdcheck::be32(s + 45), uint32_t(navs[k]));
    }
    for (const std::string& e : dvdcheck::checkSearchAndCells(d)) ADD_FAILURE() << e;
    pscheck::Options opt;
    opt.sectorSize = 2048;
    pscheck::Report ps = pscheck::check(d, opt);
    EXPECT_TRUE(ps.errors.empty()) << ps.summary();
    EXPECT_EQ(muxtest::decodeErrors(out), "");
    EXPECT_EQ(muxtest::frameCount(out, "video"), int64_t(units.size()));
}

} // namespace

namespace {

// DVD-VR with navigation information: no audio frame straddles the start of a
// VOBU. The frame boundaries come from ffprobe's packets of the elementary
// stream; the VOBU starts from the DVD-VR navigation packs of the output.
bool isVrNav(const uint8_t* s)
{
    return dvdcheck::be32(s) == 0x1BA && dvdcheck::be32(s + 38) == 0x1BF && s[42] == 0x07 && s[43] == 0xD4 &&
           s[44] == 0x50;
}

std::vector<int64_t> frameStarts(const std::string& es)
{
    vmtest::CommandResult r =
        vmtest::run({"ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", es});
    std::vector<int64_t> out{0};
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(out.back() + std::atoll(line.c_str()));
    return out;
}

struct VrRun {
    std::string out;
    int vobus = 0;
    int straddles = 0; // VOBUs whose audio begins inside a frame
};

VrRun muxVr(const std::string& tag, const std::string& audio, bool move)
{
    VrRun run;
    const std::string video = muxtest::elementary("m2v_d1");
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 14);
    set.put_private2 = 1;
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    if (!m) return run;
    const std::vector<uint8_t> block(1979, 0);
    mux_init_options opt{};
    opt.flags = move ? MUX_OPT_DVDVR_NAV : 0;
    opt.dvdvr_block = block.data();
    const std::string out = vmtest::tempPath(tag + ".vro");
    stream_settings vs{}, as{};
    vs.flags = MUX_KIND_VIDEO;
    vs.delay = set.video_delay;
    vs.buffer_size = set.video_buffer_size;
    as.flags = MUX_KIND_AUDIO;
    as.delay = set.audio1_delay;
    const bool ok = mpegOutMuxInitFile(m, &opt, out.c_str()) == 0 && mpegOutMuxAddFile(m, &vs, video.c_str(), 0) == 0 &&
                    mpegOutMuxAddFile(m, &as, audio.c_str(), 0) == 0 && mpegOutMux(m) == 0;
    const bool done = mpegOutMuxDone(m, ok ? 0 : 1) == 0;
    mpegOutMuxFree(m);
    if (!ok || !done) return run;
    run.out = out;
    // Audio payload bytes before each navigation pack.
    const std::vector<int64_t> starts = frameStarts(audio);
    const std::vector<uint8_t> d = vmtest::readFile(out);
    int64_t audioBytes = 0;
    for (size_t i = 0; i + 2048 <= d.size(); i += 2048) {
        const uint8_t* s = &d[i];
        if (isVrNav(s)) {
            ++run.vobus;
            if (!std::binary_search(starts.begin(), starts.end(), audioBytes)) ++run.straddles;
            continue;
        }
        size_t p = 14 + (s[13] & 7);
        while (p + 6 <= 2048 && dvdcheck::be32(s + p) >> 8 == 1) {
            const int id = s[p + 3];
            const size_t len = size_t(s[p + 4] << 8 | s[p + 5]);
            const size_t payload = p + 9 + s[p + 8];
            if (id == 0xC0) audioBytes += int64_t(p + 6 + len - payload);
            if (id == 0xBD && s[payload] == 0x80) audioBytes += int64_t(p + 6 + len - payload - 4);
            p += 6 + len;
        }
    }
    return run;
}

TEST(DvdNavigation, VrAudioFramesDoNotStraddleVobus)
{
    VM_REQUIRE_FFMPEG();
    for (const char* name : {"mp2_48k_384", "ac3_48k"}) {
        SCOPED_TRACE(name);
        const std::string audio = muxtest::elementary(name);
        ASSERT_FALSE(audio.empty());
        // Without the option frames do straddle: the case is real in this input.
        const VrRun plain = muxVr(std::string("vr_plain_") + name, audio, false);
        ASSERT_FALSE(plain.out.empty());
        EXPECT_GT(plain.straddles, 0) << plain.vobus;
        const VrRun moved = muxVr(std::string("vr_moved_") + name, audio, true);
        ASSERT_FALSE(moved.out.empty());
        EXPECT_GE(moved.vobus, 8);
        EXPECT_EQ(moved.straddles, 0);
        const std::vector<uint8_t> d = vmtest::readFile(moved.out);
        pscheck::Options opt;
        opt.sectorSize = 2048;
        pscheck::Report ps = pscheck::check(d, opt);
        EXPECT_TRUE(ps.errors.empty()) << ps.summary();
        EXPECT_EQ(muxtest::decodeErrors(moved.out), "");
        EXPECT_EQ(muxtest::frameCount(moved.out, "video"), muxtest::frameCount(muxtest::elementary("m2v_d1"), "video"));
        EXPECT_EQ(muxtest::frameCount(moved.out, "audio"), muxtest::frameCount(audio, "audio"));
    }
}

} // namespace

namespace {

std::string g_subpicUnits;

void addSubpicUnits(mpegMuxer* m)
{
    stream_settings s{};
    s.flags = MUX_KIND_SUBPIC | MUX_INPUT_UNIT_FILE;
    ASSERT_EQ(mpegOutMuxAddFile(m, &s, g_subpicUnits.c_str(), 0), 0);
}

// Every navigation pack's subpicture sync address, judged from the packs of the file:
// the last unit (a PES with a PTS in substream 0x20) that begins before the next VOBU
// starts; back to its pack when that lies before the navigation pack, 0x7FFFFFFF when
// after, 0 when no unit has begun in the file.
std::vector<std::string> checkSubpicSync(const std::vector<uint8_t>& d, int& pointed, int& after)
{
    std::vector<std::string> errors;
    std::vector<uint32_t> navs;
    std::vector<int64_t> starts;
    std::vector<std::pair<int64_t, uint32_t>> units;
    for (size_t s = 0; s + 2048 <= d.size(); s += 2048) {
        const uint8_t* p = &d[s];
        if (dvdcheck::isNav(p)) {
            navs.push_back(uint32_t(s / 2048));
            starts.push_back(dvdcheck::be32(p + 57));
            continue;
        }
        const size_t at = 14 + (p[13] & 7);
        if (dvdcheck::be32(p) != 0x1BA || dvdcheck::be32(p + at) != 0x1BD || !(p[at + 7] & 0x80)) continue;
        if (p[at + 9 + p[at + 8]] != 0x20) continue;
        const uint8_t* t = p + at + 9;
        const int64_t pts = int64_t(t[0] & 0x0E) << 29 | int64_t(t[1]) << 22 | int64_t(t[2] & 0xFE) << 14 |
                            int64_t(t[3]) << 7 | t[4] >> 1;
        units.emplace_back(pts, uint32_t(s / 2048));
    }
    for (size_t i = 0; i < navs.size(); ++i) {
        const int64_t end = i + 1 < navs.size() ? starts[i + 1] : INT64_MAX;
        uint32_t want = 0;
        for (const auto& u : units)
            if (u.first < end) want = u.second < navs[i] ? 0x80000000u | (navs[i] - u.second) : 0x7FFFFFFFu;
        if (want == 0x7FFFFFFFu)
            ++after;
        else if (want)
            ++pointed;
        const uint32_t got = dvdcheck::be32(&d[size_t(navs[i]) * 2048 + 1449]);
        if (got != want)
            errors.push_back("VOBU " + std::to_string(i) + " at " + std::to_string(navs[i]) + ": sync " +
                             std::to_string(got) + ", want " + std::to_string(want));
    }
    return errors;
}

} // namespace

// Units every 2 s beside the video: each navigation pack points back to the pack of
// the unit shown in its VOBU, in one file and in files split by size.
TEST(DvdNavigation, SubpictureSyncPointsToTheUnitShown)
{
    VM_REQUIRE_FFMPEG();
    // A 2x2 picture: two run-length lines, then one control sequence.
    const uint8_t spu[30] = {0,    30,   0,    6, 0x90, 0x90, 0, 0, 0, 6,    0x01, 0x03, 0x12, 0x34, 0x04,
                             0xFF, 0xF0, 0x05, 0, 0,    1,    0, 0, 1, 0x06, 0,    4,    0,    5,    0xFF};
    std::vector<uint8_t> file;
    for (int k = 0; k < 12; ++k) {
        const int64_t t = 2700000 + int64_t(k) * 54000000;
        for (int i = 7; i >= 0; --i) file.push_back(uint8_t(t >> (8 * i)));
        file.insert(file.end(), spu, spu + sizeof spu);
    }
    g_subpicUnits = vmtest::tempPath("dvd_spsync.units");
    ASSERT_TRUE(vmtest::writeFile(g_subpicUnits, file.data(), file.size()));
    for (int split : {0, 1}) {
        SCOPED_TRACE(split ? "split" : "one file");
        const std::string out = mux(split ? "dvd_spsplit" : "dvd_spsync", 1, split, split ? "m2v_cgop" : "m2v_d1",
                                    addSubpicUnits);
        ASSERT_FALSE(out.empty());
        std::vector<std::string> files = {out};
        for (int i = 1; split; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "%03d.vob", i);
            const std::string f = out.substr(0, out.size() - 4) + n;
            if (!vmtest::readFile(f).size()) break;
            files.push_back(f);
        }
        if (split) EXPECT_GE(files.size(), 2u);
        int pointed = 0, after = 0, units = 0;
        for (const std::string& f : files) {
            const std::vector<uint8_t> d = vmtest::readFile(f);
            for (const std::string& e : checkSubpicSync(d, pointed, after)) ADD_FAILURE() << f << ": " << e;
            pscheck::Options opt;
            opt.sectorSize = 2048;
            pscheck::Report ps = pscheck::check(d, opt);
            if (!split) EXPECT_TRUE(ps.errors.empty()) << ps.summary();
            if (ps.streams.count(0x120)) units += ps.streams.at(0x120).packets;
        }
        // Navigation packs that point back, and ones whose unit's pack lies after them.
        EXPECT_GE(pointed, 2);
        EXPECT_GE(after, 2);
        EXPECT_GE(units, 4);
    }
}
