// DVD title sets opened through their .ifo files: the VOB files found as cased on
// disk, frames judged by ffmpeg's decode of the VOB, the refusals of bad or
// scrambled sets, the cells of the title and the VOBU search by time.
#include "dvd_fixture.h"
#include "mpegdec.h"
#include "mpegdec_internal.h"
#include "title_set.h"

#include "ffjudge.h"

#include <cstdarg>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

std::string g_errors;
int collect(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    g_errors += buf;
    g_errors += "\n";
    return 0;
}

struct Reader {
    mpegDecInfo info;
    int rc;
    explicit Reader(const std::string& name, const char* fourcc = "I420")
    {
        mpegDecInfoInit(&info);
        info.file_name = name.c_str();
        info.err_printf = collect;
        std::memcpy(&info.fourcc, fourcc, 4);
        info.flags = 1 | 4;
        g_errors.clear();
        rc = mpegDecOpenMPEG(&info);
    }
    ~Reader() { mpegDecCloseMPEG(&info); }
};

dvdfix::IfoSpec spec_for(const dvdfix::Vob& v)
{
    dvdfix::IfoSpec s;
    s.cells = dvdfix::two_cells(v);
    s.audio_modes = {2};
    s.vob_sectors = uint32_t(v.bytes.size() / 2048);
    return s;
}

#define REQUIRE_VOB(v)                                              \
    VM_REQUIRE_FFMPEG();                                            \
    const dvdfix::Vob& v = dvdfix::vob();                           \
    ASSERT_FALSE(v.path.empty()) << "the DVD fixture was not made"; \
    ASSERT_GT(v.navs.size(), 3u)

TEST(TitleSet, OpensItsVobFilesAsCasedOnDisk)
{
    REQUIRE_VOB(v);
    const dvdfix::IfoSpec s = spec_for(v);
    const uint32_t cut = v.navs[v.navs.size() / 2 + 1];
    auto ref = vmtest::decodeVideo(v.path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const size_t frame_bytes = 352 * 288 * 3 / 2;
    ASSERT_EQ(ref->size(), frame_bytes * size_t(v.frames));
    struct Case {
        const char* tag;
        const char* ifo;
        const char* vob;
    } cases[] = {{"ts_upper", "VTS_01_0.IFO", "VTS_01_%d.VOB"}, {"ts_lower", "vts_01_0.ifo", "vts_01_%d.vob"}};
    auto sound = vmtest::decodeAudio(v.path, {"-c:a", "mp2"}, {"-vn"});
    ASSERT_TRUE(sound.has_value());
    for (const Case& c : cases) {
        const std::string name = dvdfix::title_set(c.tag, s, c.ifo, c.vob, cut);
        {
            // A description reads the first sector of the .ifo file only.
            mpegDecInfo d;
            mpegDecInfoInit(&d);
            d.file_name = name.c_str();
            EXPECT_EQ(mpegDecGetInfo(&d), 0) << c.tag << ": " << mpegDecGetLastErrString();
            EXPECT_EQ(d.stream_type, 2);
            EXPECT_EQ(d.video_present, 1);
        }
        Reader r(name);
        ASSERT_EQ(r.rc, 0) << c.tag << ": " << g_errors;
        EXPECT_EQ(r.info.stream_type, 2);
        EXPECT_EQ(r.info.frame_count, v.frames) << c.tag;
        EXPECT_EQ(mpegdec::priv(&r.info)->inputs.size(), 2u);
        ASSERT_TRUE(mpegdec::priv(&r.info)->title);
        EXPECT_EQ(mpegdec::priv(&r.info)->title->cells.size(), 2u);
        // Audio frames across the cut equal ffmpeg's decode.
        ASSERT_EQ(r.info.audio_present, 1);
        const size_t ch = size_t(r.info.channels), frame = 1152 * ch;
        std::vector<int16_t> samples(frame);
        for (uint64_t k : {0, 20, 80}) {
            ASSERT_LE((k + 1) * frame, sound->size());
            ASSERT_EQ(mpegDecSeekSample64(&r.info, samples.data(), k * 1152, 1152), 1152) << c.tag << " " << k;
            // A seek starts the decoder afresh: its filter memory differs by at most 1.
            int worst = 0;
            for (size_t i = 0; i < frame; ++i) worst = std::max(worst, std::abs(samples[i] - (*sound)[k * frame + i]));
            EXPECT_LE(worst, k == 0 ? 0 : 1) << c.tag << " " << k;
        }
        // Frames across the cut between the two VOB files equal ffmpeg's.
        for (int n : {0, 13, v.frames / 2, v.frames / 2 + 7, v.frames - 1}) {
            ASSERT_EQ(mpegDecSeekFrame(&r.info, n), 0) << c.tag << " frame " << n;
            EXPECT_TRUE(dvdfix::frame_i420(r.info) == std::vector<uint8_t>(ref->begin() + long(frame_bytes) * n,
                                                                           ref->begin() + long(frame_bytes) * (n + 1)))
                << c.tag << " frame " << n;
        }
    }
}

// Audio and LPCM seeks in a title set start at the navigation pack of the VOBU before the
// sample's title time, with or without the full scan; samples judged by ffmpeg's decode
// of the VOB (Layer II within 1 of it after a fresh decoder start, LPCM exactly).
TEST(TitleSet, AudioSeeksByNavigationPack)
{
    REQUIRE_VOB(v);
    const dvdfix::Vob& pcm = dvdfix::vob_lpcm();
    ASSERT_FALSE(pcm.path.empty());
    for (const dvdfix::Vob* vp : {&v, &pcm}) {
        const bool lpcm = vp == &pcm;
        dvdfix::IfoSpec s = spec_for(*vp);
        s.audio_modes = {lpcm ? 4 : 2};
        const std::string name = dvdfix::title_set(lpcm ? "ts_pcm" : "ts_mpa", s, "VTS_01_0.IFO", "VTS_01_%d.VOB",
                                                   vp->navs[vp->navs.size() / 2 + 1], vp);
        auto ref =
            lpcm ? vmtest::decodeAudio(vp->path, {}, {"-vn"}) : vmtest::decodeAudio(vp->path, {"-c:a", "mp2"}, {"-vn"});
        ASSERT_TRUE(ref.has_value());
        double first = -1;
        for (const auto& st : vmtest::probe(vp->path).streams)
            if (st.codecType() == "audio") first = std::stod(st.get("start_time"));
        for (int full : {0, 1}) {
            SCOPED_TRACE(std::string(lpcm ? "lpcm" : "mpa") + (full ? " full" : " fast"));
            mpegDecInfo info;
            mpegDecInfoInit(&info);
            info.file_name = name.c_str();
            info.flags = 4;
            info.fast_index = full ? 0 : 1;
            ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
            ASSERT_EQ(info.audio_present, 1);
            ASSERT_EQ(info.audio_type, lpcm ? 4 : 2);
            EXPECT_EQ(mpegdec::audio_indexed(&info), full == 1);
            const auto* ts = mpegdec::priv(&info)->title.get();
            ASSERT_TRUE(ts);
            EXPECT_EQ(mpegdec::audio_start_time(&info), ts->start_time);
            const int ch = info.channels;
            const auto have = static_cast<int64_t>(ref->size()) / ch;
            const auto lead =
                static_cast<int64_t>(std::llround((static_cast<double>(ts->start_time) / 27e6 - first) * 48000));
            std::vector<int16_t> buf(1152 * size_t(ch));
            for (int64_t at : {int64_t{3000}, have / 2 + 77, have / 4, have - 3000, have * 3 / 4 + 1}) {
                const int64_t sample = at - lead;
                if (sample < 0 || static_cast<uint64_t>(sample) + 1152 > info.sample_count) continue;
                SCOPED_TRACE(sample);
                ASSERT_EQ(mpegdec_find_audio_frame(&info, buf.data(), static_cast<uint64_t>(sample), 1152), 1152)
                    << mpegDecGetLastErrString();
                int worst = 0;
                for (size_t i = 0; i < buf.size(); ++i)
                    worst = std::max(worst, std::abs(buf[i] - (*ref)[size_t(at) * ch + i]));
                EXPECT_LE(worst, lpcm ? 0 : 1);
            }
            mpegDecCloseMPEG(&info);
        }
    }
}

// Subpictures of a title set follow its navigation packs: a stream whose sync address is
// 0 in the VOBU (the fixture multiplexes none) shows nothing, and the catch-up after a
// frame seek succeeds without searching; the delivered pictures stay ffmpeg's.
TEST(TitleSet, SubpicturesFollowTheNavigationPacks)
{
    REQUIRE_VOB(v);
    dvdfix::IfoSpec s = spec_for(v);
    s.subpictures = 1;
    const std::string name = dvdfix::title_set("ts_sub", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
    auto ref = vmtest::decodeVideo(v.path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const size_t frame_bytes = 352 * 288 * 3 / 2;
    Reader r(name);
    ASSERT_EQ(r.rc, 0) << g_errors;
    ASSERT_EQ(r.info.subpic_present, 1);
    r.info.overlay_subpic = 1;
    const auto* ts = mpegdec::priv(&r.info)->title.get();
    ASSERT_TRUE(ts);
    for (int n : {5, v.frames / 2 + 3, 1, v.frames - 2}) {
        ASSERT_EQ(mpegDecSeekFrame(&r.info, n), 0) << n;
        EXPECT_TRUE(dvdfix::frame_i420(r.info) == std::vector<uint8_t>(ref->begin() + long(frame_bytes) * n,
                                                                       ref->begin() + long(frame_bytes) * (n + 1)))
            << n;
        const int64_t t = ts->start_time + int64_t(n) * 1080000;
        EXPECT_EQ(mpegdec_find_subpic(&r.info, t), 0) << n;
        EXPECT_EQ(overlaySubpic(&r.info, t), 0) << n;
    }
}

uint8_t mix(uint8_t v, int c, int a) { return uint8_t((v * (15 - a) + c * a + 7) / 15); }

// An I420 picture with a unit's bitmap laid over it by its contrast.
std::vector<uint8_t> blended(std::vector<uint8_t> f, const sputest::Picture& p, const uint8_t* palette, int width,
                             int height)
{
    const size_t luma = size_t(width) * size_t(height), chroma = luma / 4;
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const int v = p.pixels[size_t(r) * size_t(p.width) + size_t(c)], a = p.alpha[v];
            const uint8_t* e = palette + 4 * p.colour[v];
            const int x = p.x + c, y = p.y + r;
            f[size_t(y) * size_t(width) + size_t(x)] = mix(f[size_t(y) * size_t(width) + size_t(x)], e[1], a);
            if (!(x & 1) && !(y & 1)) {
                const size_t k = size_t(y / 2) * size_t(width / 2) + size_t(x / 2);
                f[luma + k] = mix(f[luma + k], e[3], a);
                f[luma + chroma + k] = mix(f[luma + chroma + k], e[2], a);
            }
        }
    return f;
}

// The unit shown at picture n, or none.
const dvdfix::Vob::Unit* shown(const dvdfix::Vob& v, int n)
{
    const dvdfix::Vob::Unit* due = nullptr;
    for (const auto& u : v.units)
        if (u.frame <= n) due = &u;
    if (due && due->picture.stopDelay >= 0 &&
        int64_t(n - due->frame) * 1080000 >= int64_t(due->picture.stopDelay) * 307200)
        return nullptr;
    return due;
}

// A title set whose VOBs carry subpicture units: the sync addresses of the navigation
// packs point back to the unit of their VOBU (across the cell boundary and the cut
// between the VOB files) or, for a unit multiplexed after the pack, name none near.
// Every picture after a seek (by index, by title time) and the pictures delivered after
// it equal ffmpeg's decode of the VOB with the unit's bitmap blended in by the cell's
// colours, and agree with ffmpeg's own subtitle decode and overlay where it drew.
TEST(TitleSet, SubpictureUnitsDrawnAfterSeeks)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob_subpic();
    ASSERT_FALSE(v.path.empty()) << "the DVD subpicture fixture was not made";
    ASSERT_EQ(v.units.size(), 3u);
    const uint8_t* palette = dvdfix::subpic_palette();
    dvdfix::IfoSpec s = spec_for(v);
    s.subpictures = 1;
    s.palette = palette;
    const size_t k = v.navs.size() / 2;
    // The second cell's first VOBU (the second VOB file's first) points back to the first
    // unit, in the first cell and file.
    const uint8_t* sync = &v.bytes[size_t(v.navs[k]) * 2048 + 1449];
    EXPECT_EQ(uint32_t(sync[0]) << 24 | uint32_t(sync[1]) << 16 | uint32_t(sync[2]) << 8 | sync[3],
              0x80000000u | (v.navs[k] - v.units[0].sector));
    const std::string name = dvdfix::title_set("ts_spu", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", v.navs[k], &v);
    auto ref = vmtest::decodeVideo(v.path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const int w = 352, h = 288;
    const size_t frame_bytes = size_t(w) * h * 3 / 2;
    ASSERT_EQ(ref->size(), frame_bytes * size_t(v.frames));
    auto judge =
        vmtest::run({"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-palette", sputest::rgbPalette(palette),
                     "-i", v.path, "-filter_complex", "[0:v][0:i:0x20]overlay=eof_action=pass:format=yuv420", "-f",
                     "rawvideo", "-pix_fmt", "yuv420p", "-"});
    ASSERT_EQ(judge.status, 0);
    ASSERT_GE(judge.output.size(), frame_bytes * size_t(v.frames));
    Reader r(name);
    ASSERT_EQ(r.rc, 0) << g_errors;
    ASSERT_EQ(r.info.subpic_present, 1);
    r.info.overlay_subpic = 1;
    double worst = 99;
    int judged = 0;
    auto check = [&](int n, const char* how) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
        const auto plain =
            std::vector<uint8_t>(ref->begin() + long(frame_bytes) * n, ref->begin() + long(frame_bytes) * (n + 1));
        const dvdfix::Vob::Unit* u = shown(v, n);
        const std::vector<uint8_t> got = dvdfix::frame_i420(r.info);
        const std::vector<uint8_t> want = u ? blended(plain, u->picture, palette, w, h) : plain;
        size_t diff = 0;
        for (size_t i = 0; i < got.size(); ++i) diff += got[i] != want[i];
        EXPECT_EQ(diff, 0u) << (u ? "unit at picture " + std::to_string(u->frame) : std::string("no unit"))
                            << (got == plain ? ", nothing drawn" : "");
        if (!u) return;
        const auto* theirs = reinterpret_cast<const uint8_t*>(judge.output.data()) + size_t(n) * frame_bytes;
        std::vector<uint8_t> a, b, c;
        for (int y = u->picture.y; y < u->picture.y + u->picture.height; ++y)
            for (int x = u->picture.x; x < u->picture.x + u->picture.width; ++x) {
                a.push_back(got[size_t(y) * w + size_t(x)]);
                b.push_back(theirs[size_t(y) * w + size_t(x)]);
                c.push_back(plain[size_t(y) * w + size_t(x)]);
            }
        // ffmpeg draws a unit only once it has read its pack, and it reads the video well
        // ahead: it shows the first unit from a few pictures late and misses the later ones.
        // Where it drew, it must agree.
        if (b == c) return;
        const double psnr = vmtest::psnr8(a.data(), b.data(), a.size());
        EXPECT_GT(psnr, 36.0); // about 38.7 dB reached
        worst = std::min(worst, psnr);
        ++judged;
    };
    const int a = v.units[0].frame, b = v.units[1].frame, c = v.units[2].frame;
    const int cell1 = int((v.ptm[k] - v.ptm[0]) / 3600);
    // Before the first unit, inside it, across the cell boundary, after its stop, in the
    // second VOB file, the last unit and after its stop; then back.
    const int frames[] = {3, a + 2, cell1, cell1 + 3, cell1 + 4, b + 1, c - 1, c + 2, c + 5, a, 0, b};
    for (int n : frames) {
        ASSERT_EQ(mpegDecSeekFrame(&r.info, n), 0) << n;
        check(n, "index seek");
    }
    for (int n : frames) {
        ASSERT_EQ(mpegdec_find_frame(&r.info, n), 0) << n;
        check(n, "title-time seek");
    }
    // Delivered in order across the cell boundary and into the next units.
    ASSERT_EQ(mpegDecSeekFrame(&r.info, cell1 - 3), 0);
    check(cell1 - 3, "in order");
    for (int n = cell1 - 2; n < v.frames; ++n) {
        ASSERT_EQ(mpegDecGetNextFrame(&r.info), 0) << n;
        check(n, "in order");
    }
    EXPECT_GT(judged, 0) << "ffmpeg drew none of the units";
    RecordProperty("worst_psnr_db", std::to_string(worst));
}

// Two VOBs of the same title set, each with its own clock (the subpicture fixture twice,
// its timestamps starting afresh in the second cell, the navigation packs' own sector
// numbers counted on): the units of the second cell are drawn at their pictures as in the
// first.
TEST(TitleSet, SubpicturesInCellsWithTheirOwnClocks)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& one = dvdfix::vob_subpic();
    ASSERT_FALSE(one.path.empty()) << "the DVD subpicture fixture was not made";
    const uint32_t sectors = uint32_t(one.bytes.size() / 2048);
    dvdfix::Vob v = one;
    v.bytes.insert(v.bytes.end(), one.bytes.begin(), one.bytes.end());
    auto put32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.bytes[at + size_t(i)] = uint8_t(x >> (24 - 8 * i));
    };
    for (uint32_t nav : one.navs) {
        const size_t at = size_t(sectors + nav) * 2048;
        put32(at + 45, sectors + nav);           // the PCI's pack number
        put32(at + 1024 + 7 + 4, sectors + nav); // the DSI's
    }
    const uint8_t* palette = dvdfix::subpic_palette();
    dvdfix::IfoSpec s;
    s.cells = {{one.navs[0], one.navs.back(), sectors - 1, uint32_t(one.frames), 0},
               {sectors + one.navs[0], sectors + one.navs.back(), 2 * sectors - 1, uint32_t(one.frames), 0}};
    s.audio_modes = {2};
    s.subpictures = 1;
    s.palette = palette;
    s.vob_sectors = 2 * sectors;
    const std::string name = dvdfix::title_set("ts_spu_clocks", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", sectors, &v);
    auto ref = vmtest::decodeVideo(one.path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const int w = 352, h = 288;
    const size_t frame_bytes = size_t(w) * h * 3 / 2;
    ASSERT_EQ(ref->size(), frame_bytes * size_t(one.frames));
    Reader r(name);
    ASSERT_EQ(r.rc, 0) << g_errors;
    ASSERT_EQ(r.info.frame_count, 2 * one.frames);
    ASSERT_EQ(r.info.subpic_present, 1);
    r.info.overlay_subpic = 1;
    auto check = [&](int n, const char* how) {
        SCOPED_TRACE(std::string(how) + " " + std::to_string(n));
        const int m = n % one.frames;
        const auto plain =
            std::vector<uint8_t>(ref->begin() + long(frame_bytes) * m, ref->begin() + long(frame_bytes) * (m + 1));
        const dvdfix::Vob::Unit* u = shown(one, m);
        const std::vector<uint8_t> got = dvdfix::frame_i420(r.info);
        const std::vector<uint8_t> want = u ? blended(plain, u->picture, palette, w, h) : plain;
        size_t diff = 0;
        for (size_t i = 0; i < got.size(); ++i) diff += got[i] != want[i];
        EXPECT_EQ(diff, 0u) << (u ? "unit at picture " + std::to_string(u->frame) : std::string("no unit"))
                            << (got == plain ? ", nothing drawn" : "");
    };
    const int f = one.frames, a = one.units[0].frame, b = one.units[1].frame, c = one.units[2].frame;
    const int frames[] = {f + 3, f + a + 2, f + 27, f + 28, f + b + 1, f + c + 2, f + c + 5, a + 4, b + 1, f + 1};
    for (int n : frames) {
        ASSERT_EQ(mpegDecSeekFrame(&r.info, n), 0) << n;
        check(n, "index seek");
    }
    for (int n : frames) {
        ASSERT_EQ(mpegdec_find_frame(&r.info, n), 0) << n;
        check(n, "title-time seek");
    }
    // In order across the boundary between the cells.
    ASSERT_EQ(mpegDecSeekFrame(&r.info, f - 4), 0);
    check(f - 4, "in order");
    for (int n = f - 3; n < f + 30; ++n) {
        ASSERT_EQ(mpegDecGetNextFrame(&r.info), 0) << n;
        check(n, "in order");
    }
}

TEST(TitleSet, Refusals)
{
    REQUIRE_VOB(v);
    const dvdfix::IfoSpec good = spec_for(v);
    struct Case {
        const char* tag;
        dvdfix::IfoSpec spec;
        const char* ifo;
        uint32_t cut;
        bool drop_second;
        const char* message;
    };
    std::vector<Case> cases;
    auto with = [&](auto change) {
        dvdfix::IfoSpec s = good;
        change(s);
        return s;
    };
    cases.push_back({"small", with([](auto& s) { s.size = 2047; }), "VTS_01_0.IFO", 0, false, "is too small"});
    cases.push_back({"vro", with([](auto& s) { s.id = "DVD_RTR_VMG0"; }), "VTS_01_0.IFO", 0, false,
                     "FindStreams_IFO: VRO not yet implemented"});
    cases.push_back({"unknown", with([](auto& s) { s.id = "DVDVIDEO-XYZ"; }), "VTS_01_0.IFO", 0, false,
                     "FindStreams_IFO: Unknown IFO file"});
    cases.push_back({"vmg", with([](auto& s) { s.id = "DVDVIDEO-VMG"; }), "VIDEO_TS.IFO", 0, false,
                     "FindStreams_IFO: No VMGM present in IFO file"});
    cases.push_back({"missing", good, "VTS_01_0.IFO", v.navs[v.navs.size() / 2], true,
                     "FindStreams_IFO: Not all VTS_01_*.VOB files were found"});
    cases.push_back({"number", good, "VTS_AB_0.IFO", 0, false, "FindStreams_IFO: Unknown title set number"});
    cases.push_back(
        {"table_outside", with([](auto& s) { s.pgcit_sector = 4000; }), "VTS_01_0.IFO", 0, false, "FindStreams_IFO: "});
    cases.push_back({"cell_outside", with([](auto& s) { s.cells[1].first = 0x7FFFFFF0; }), "VTS_01_0.IFO", 0, false,
                     "FindStreams_IFO: "});
    for (const Case& c : cases) {
        const std::string name = dvdfix::title_set(std::string("bad_") + c.tag, c.spec, c.ifo, "VTS_01_%d.VOB", c.cut);
        if (c.drop_second) ::unlink((name.substr(0, name.rfind('/')) + "/VTS_01_2.VOB").c_str());
        Reader r(name);
        EXPECT_EQ(r.rc, 1) << c.tag;
        EXPECT_NE(g_errors.find(c.message), std::string::npos) << c.tag << ": " << g_errors;
    }
    {
        // The title-set menu of a set without one.
        const std::string name = dvdfix::title_set("nomenu", good, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = name.c_str();
        info.err_printf = collect;
        info.dvd_open_menu = 1;
        g_errors.clear();
        EXPECT_EQ(mpegDecOpenMPEG(&info), 1);
        EXPECT_NE(g_errors.find("FindStreams_IFO: No VTSM present in IFO file"), std::string::npos) << g_errors;
        mpegDecCloseMPEG(&info);
    }
    // The same set with the scrambling bits of its first video packet set.
    dvdfix::Vob copy = v;
    for (size_t i = 0; i + 7 < copy.bytes.size(); ++i)
        if (copy.bytes[i] == 0 && copy.bytes[i + 1] == 0 && copy.bytes[i + 2] == 1 && copy.bytes[i + 3] == 0xE0) {
            copy.bytes[i + 6] |= 0x10;
            break;
        }
    const std::string name = dvdfix::title_set("scrambled", good, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
    vmtest::writeFile(name.substr(0, name.rfind('/')) + "/VTS_01_1.VOB", copy.bytes.data(), copy.bytes.size());
    Reader r(name);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(g_errors.find("FindStreams_IFO: Encrypted files are not supported"), std::string::npos) << g_errors;
}

// A 145 KB table of 16,384 chains that all name one chain of up to 255 cells, each at the first
// navigation pack: the chain is read once, its cells once each. More cells than the VOBs hold
// sectors are no title.
TEST(TitleSet, AChainNamedManyTimesIsReadOnce)
{
    REQUIRE_VOB(v);
    const size_t sectors = v.bytes.size() / 2048;
    std::vector<std::pair<size_t, bool>> cases{{std::min<size_t>(255, sectors), true}};
    if (sectors < 255) cases.push_back({sectors + 1, false});
    for (const auto& [cells, loads] : cases) {
        SCOPED_TRACE(cells);
        dvdfix::IfoSpec spec = spec_for(v);
        spec.cells.clear();
        const size_t table = 2 * 2048, chains = 16384, pgc = table + 8 + 8 * chains;
        spec.size = pgc + 236 + 24 * cells;
        std::vector<uint8_t> d = dvdfix::ifo(spec);
        auto put16 = [&](size_t at, uint32_t x) {
            d[at] = uint8_t(x >> 8);
            d[at + 1] = uint8_t(x);
        };
        auto put32 = [&](size_t at, uint32_t x) {
            put16(at, x >> 16);
            put16(at + 2, x & 0xFFFF);
        };
        put16(table, uint32_t(chains));
        for (size_t i = 0; i < chains; ++i) {
            d[table + 8 + 8 * i] = 0x81; // title 1
            put32(table + 8 + 8 * i + 4, uint32_t(pgc - table));
        }
        d[pgc + 3] = uint8_t(cells);
        put16(pgc + 232, 236);
        put16(pgc + 234, uint32_t(236 + 24 * cells));
        for (size_t c = 0; c < cells; ++c) {
            const size_t e = pgc + 236 + 24 * c;
            d[e + 7] = 0x41; // one frame at 25 per second
            put32(e + 8, v.navs[0]);
            put32(e + 16, v.navs[0]);
            put32(e + 20, v.navs[1] - 1);
        }
        const std::string name = dvdfix::title_set("many_chains", spec, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
        vmtest::writeFile(name, d.data(), d.size());
        Reader r(name);
        if (loads) {
            ASSERT_EQ(r.rc, 0) << g_errors;
            EXPECT_EQ(mpegdec::priv(&r.info)->title->cells.size(), cells);
        } else {
            EXPECT_EQ(r.rc, 1);
            EXPECT_NE(g_errors.find("No playable cells"), std::string::npos) << g_errors;
        }
    }
}

TEST(TitleSet, StreamAttributesAndAngleBlocks)
{
    REQUIRE_VOB(v);
    dvdfix::IfoSpec s = spec_for(v);
    s.audio_modes = {0, 4, 0};
    s.subpictures = 2;
    // An angle block of three cells keeps its first cell and counts three angles.
    const auto two = dvdfix::two_cells(v);
    s.cells = {two[0], two[1], two[1], two[1]};
    s.cells[1].block_mode = 1;
    s.cells[2].block_mode = 2;
    s.cells[3].block_mode = 3;
    const std::string name = dvdfix::title_set("attributes", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = name.c_str();
    info.priv = new mpegdec::Private;
    ASSERT_EQ(FindStreams_IFO(&info), 0);
    EXPECT_EQ(info.ac3_mask, 3);
    EXPECT_EQ(info.ac3_count, 2);
    EXPECT_EQ(info.lpcm_mask, 1);
    EXPECT_EQ(info.subpic_mask, 3);
    EXPECT_EQ(info.stream_type, 2);
    ASSERT_EQ(mpegdec_build_cell_list(&info), 0);
    EXPECT_EQ(mpegdec::priv(&info)->title->cells.size(), 2u);
    EXPECT_EQ(info.dvd_angle_count, 3);
    delete mpegdec::priv(&info);
}

TEST(TitleSet, VobuSearchByTitleTime)
{
    REQUIRE_VOB(v);
    const std::string name = dvdfix::title_set("vobu", spec_for(v), "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
    Reader r(name);
    ASSERT_EQ(r.rc, 0) << g_errors;
    const auto& cells = mpegdec::priv(&r.info)->title->cells;
    ASSERT_EQ(cells.size(), 2u);
    const size_t k = v.navs.size() / 2;
    EXPECT_EQ(cells[1].first_byte, uint64_t(v.navs[k]) * 2048);
    EXPECT_EQ(cells[1].prev_last_vobu, uint64_t(v.navs[k - 1]) * 2048);
    EXPECT_EQ(cells[1].start_time, 300ull * v.ptm[k]);
    const int64_t t0 = 300ll * v.ptm[0];
    // Every time of the title lands in the VOBU that holds it (or one before an exact start).
    int cell = -1;
    const int64_t end = int64_t(cells[1].start_time + cells[1].duration);
    for (int64_t t = t0; t <= end; t += 27000000 / 25 * 3) {
        const int64_t pos = mpegdec_find_vobu(&r.info, t, &cell);
        ASSERT_GE(pos, 0) << t;
        size_t i = 0;
        while (i < v.navs.size() && uint64_t(v.navs[i]) * 2048 != uint64_t(pos)) ++i;
        ASSERT_LT(i, v.navs.size()) << "not a navigation pack: " << pos;
        EXPECT_LE(300ll * v.ptm[i], t) << t;
        if (i + 1 < v.navs.size()) {
            EXPECT_GE(300ll * v.ptm[i + 1], t) << t;
        }
        EXPECT_EQ(cell, i < k ? 0 : 1) << t;
    }
    // A cell's first time gives its first byte (a cell's end time still belongs to it);
    // a time before the title the title's start.
    EXPECT_EQ(mpegdec_find_vobu(&r.info, t0, &cell), int64_t(cells[0].first_byte));
    EXPECT_EQ(mpegdec_find_vobu(&r.info, int64_t(cells[1].start_time) + 1, &cell), int64_t(cells[1].first_byte));
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(mpegdec_find_vobu(&r.info, int64_t(cells[1].start_time), &cell), int64_t(cells[1].prev_last_vobu));
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(mpegdec_find_vobu(&r.info, t0 - 27000000, &cell), int64_t(cells[0].first_byte));
    // Past the last cell there is no VOBU.
    EXPECT_LT(mpegdec_find_vobu(&r.info, end + 1, &cell), 0);
}

TEST(TitleSet, FrameSeekByTitleTime)
{
    REQUIRE_VOB(v);
    const std::string name = dvdfix::title_set("byTime", spec_for(v), "VTS_01_0.IFO", "VTS_01_%d.VOB", 0);
    auto ref = vmtest::decodeVideo(v.path, "yuv420p");
    ASSERT_TRUE(ref.has_value());
    const size_t frame_bytes = 352 * 288 * 3 / 2;
    Reader r(name);
    ASSERT_EQ(r.rc, 0) << g_errors;
    for (int n : {0, 1, 11, 12, 25, v.frames / 2, v.frames - 2, v.frames - 1}) {
        ASSERT_EQ(mpegdec_find_frame(&r.info, n), 0) << "frame " << n << ": " << g_errors;
        EXPECT_TRUE(dvdfix::frame_i420(r.info) == std::vector<uint8_t>(ref->begin() + long(frame_bytes) * n,
                                                                       ref->begin() + long(frame_bytes) * (n + 1)))
            << "frame " << n;
    }
    EXPECT_EQ(mpegdec_find_frame(&r.info, v.frames + 30), 1);
}

TEST(TitleSet, LongVobusAreRefusedByTheDisplayTable)
{
    VM_REQUIRE_FFMPEG();
    const dvdfix::Vob& v = dvdfix::vob_long_gop();
    ASSERT_FALSE(v.path.empty());
    ASSERT_GE(v.navs.size(), 2u);
    dvdfix::IfoSpec s;
    s.cells = {{v.navs[0], v.navs.back(), uint32_t(v.bytes.size() / 2048) - 1, uint32_t(v.frames), 0}};
    s.vob_sectors = uint32_t(v.bytes.size() / 2048);
    Reader r(dvdfix::title_set("longgop", s, "VTS_01_0.IFO", "VTS_01_%d.VOB", 0, &v));
    ASSERT_EQ(r.rc, 0) << g_errors;
    EXPECT_EQ(mpegdec_find_frame(&r.info, 10), 0);
    // Frame 44 of the first group stands in slot 44 of the table.
    EXPECT_EQ(mpegdec_find_frame(&r.info, 44), 1);
    // The index-based seek still reaches it.
    EXPECT_EQ(mpegDecSeekFrame(&r.info, 44), 0);
}

} // namespace
