/*
 * Builds the DVD material for the tests: ffmpeg makes the elementary streams, the multiplexer
 * joins them into a VOB, and the result is read back and scanned for its navigation packs. The
 * finished VOBs are kept in function-local statics, so the first call pays for the work and later
 * calls share the same object. The subpicture fixture depends on the plain one, because its units
 * are placed by the VOBU start times found there. The .ifo writer is separate: it takes cells,
 * which can be derived from a VOB's navigation packs, and fills in a fixed three-sector layout.
 * The title set then puts that file and the VOB, whole or cut in two, into one folder.
 */
#include "frames.h"
#include "dvd_fixture.h"

#include "ffjudge.h"
#include "mpegdec.h"
#include "muxer.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace dvdfix {
namespace {

// The bytes are widened before the shift, since a top byte of 0x80 or more shifted by 24 would
// overflow an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void put16(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    d[at] = uint8_t(v >> 8);
    d[at + 1] = uint8_t(v);
}

void put32(std::vector<uint8_t>& d, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Two decimal digits in one byte, 24 becoming 0x24. v has to be below 100.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

bool ffmpeg(const std::vector<std::string>& args, const std::string& out)
{
    std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    return vmtest::run(argv, true).status == 0;
}

// The subpicture units as a unit file of the multiplexer: an 8-byte time (27 MHz) and
// the unit, each.
std::string unit_file(const std::string& tag, const std::vector<Vob::Unit>& units, int64_t shift)
{
    std::vector<uint8_t> file;
    for (const Vob::Unit& u : units) {
        // At 25 pictures per second one picture lasts 1080000 ticks of 27 MHz. shift moves every
        // unit earlier by the same amount, and the time is written with its highest byte first.
        const int64_t t = int64_t(u.frame) * 1080000 - shift;
        for (int i = 7; i >= 0; --i) file.push_back(uint8_t(t >> (8 * i)));
        const std::vector<uint8_t> spu = sputest::encode(u.picture);
        file.insert(file.end(), spu.begin(), spu.end());
    }
    const std::string path = vmtest::tempPath(tag + ".units");
    return vmtest::writeFile(path, file.data(), file.size()) ? path : "";
}

// The inverse of the PES timestamp layout, with the marker bits masked or shifted out: 21 00 05 BF
// 21 gives 65536 + 24448 + 16 = 90000.
int64_t pes_pts(const uint8_t* p)
{
    return int64_t(p[0] & 0x0E) << 29 | int64_t(p[1]) << 22 | int64_t(p[2] & 0xFE) << 14 | int64_t(p[3]) << 7 |
           p[4] >> 1;
}

// Finds the packs of the units and checks that every navigation pack holds the sync
// address of the last unit that begins before the next VOBU: back to its pack when that
// lies before the navigation pack, 0x7FFFFFFF (none near) when it lies after, 0 when
// there is none. A first unit away from its picture gives the distance (27 MHz) in
// shift and false.
bool place_units(Vob& v, int64_t& shift)
{
    shift = 0;
    size_t next = 0;
    // Packs are 2048 bytes each, and the units are matched in file order, so v.units must be
    // sorted by time.
    for (size_t s = 0; s + 2048 <= v.bytes.size() && next < v.units.size(); s += 2048) {
        const uint8_t* p = &v.bytes[s];
        // The pack header is 14 bytes plus the stuffing counted in the low three bits of its last
        // byte. Only private stream 1 packets with a timestamp are of interest; packs that
        // continue a unit without one are passed over.
        const size_t at = 14 + (p[13] & 7);
        if (be32(p) != 0x1BA || be32(p + at) != 0x1BD || !(p[at + 7] & 0x80)) continue;
        // The first payload byte, after the variable part of the PES header, is the substream
        // number.
        const size_t payload = at + 9 + p[at + 8];
        if (p[payload] != 0x20) continue;
        const int64_t after = pes_pts(p + at + 9) - int64_t(v.ptm[0]);
        if (after != int64_t(v.units[next].frame) * 3600) {
            // Only the first unit measures the offset. The factor 300 turns 90 kHz into 27 MHz: a
            // unit due at 7200 but found at 10800 gives 1080000, one picture late.
            if (next == 0) shift = (after - int64_t(v.units[0].frame) * 3600) * 300;
            return false;
        }
        v.units[next++].sector = uint32_t(s / 2048);
    }
    // A unit that was not found leaves shift at 0, which tells the caller that another attempt
    // would not help.
    if (next != v.units.size()) return false;
    for (size_t i = 0; i < v.navs.size(); ++i) {
        // The picture at which the next VOBU starts; the last VOBU has no such limit.
        const int64_t end = i + 1 < v.navs.size() ? int64_t(v.ptm[i + 1] - v.ptm[0]) / 3600 : INT64_MAX;
        uint32_t address = 0;
        // Later units overwrite earlier ones, so the last one before the end counts. A distance
        // back has the top bit set: a navigation pack at sector 300 and a unit at 280 give
        // 0x80000014.
        for (const Vob::Unit& u : v.units)
            if (u.frame < end)
                address = u.sector < v.navs[i] ? 0x80000000u | (v.navs[i] - u.sector) : 0x7FFFFFFFu;
        const uint32_t written = be32(&v.bytes[size_t(v.navs[i]) * 2048 + 1449]);
        if (written != address) {
            std::fprintf(stderr, "VOBU %zu: subpicture sync 0x%08X written, 0x%08X expected\n", i, written, address);
            return false;
        }
    }
    return true;
}

// The path is set only after multiplexing has succeeded, so the early returns hand back a Vob with
// an empty path. With units given, the whole job may run a second time with a corrected shift.
Vob make(const std::string& tag, const std::string& gop, const std::string& duration, bool lpcm = false,
         const std::vector<Vob::Unit>* units = nullptr, int64_t shift = 0)
{
    Vob v;
    const std::string video = vmtest::tempPath(tag + ".m2v"), audio = vmtest::tempPath(tag + (lpcm ? ".wav" : ".mp2"));
    const std::vector<std::string> sound =
        lpcm ? std::vector<std::string>{"-f", "lavfi", "-i",
                                        "aevalsrc=sin(440*2*PI*t)*0.5|sin(97*2*PI*t)*0.3:s=48000:d=" + duration, "-c:a",
                                        "pcm_s16le", "-f", "wav"}
             : std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration,
                                        "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"};
    // The huge scene-change threshold keeps the encoder from starting extra groups, so the group
    // length alone decides where they begin.
    if (!ffmpeg({"-f",
                 "lavfi",
                 "-i",
                 "testsrc=size=352x288:rate=25:duration=" + duration,
                 "-c:v",
                 "mpeg2video",
                 "-g",
                 gop,
                 "-sc_threshold",
                 "1000000000",
                 "-bf",
                 "2",
                 "-b:v",
                 "3M",
                 "-maxrate",
                 "8M",
                 "-bufsize",
                 "1835008",
                 "-f",
                 "mpeg2video"},
                video) ||
        !ffmpeg(sound, audio))
        return v;
    mpeg_m_settings set;
    mpegOutMuxDefaults(&set, 4);
    mpegMuxer* m = mpegOutMuxNew(nullptr, &set);
    const std::string out = vmtest::tempPath(tag + ".vob");
    if (!m) return v;
    int r = mpegOutMuxInitNames(m, out.c_str(), audio.c_str(), nullptr, video.c_str(), 0);
    if (r == 0 && units) {
        const std::string sub = unit_file(tag, *units, shift);
        stream_settings ss{};
        ss.flags = MUX_KIND_SUBPIC | MUX_INPUT_UNIT_FILE;
        r = sub.empty() ? 1 : mpegOutMuxAddFile(m, &ss, sub.c_str(), 0);
    }
    // The first non-zero result skips the remaining steps, but the multiplexer is still finished
    // and freed.
    if (r == 0) r = mpegOutMux(m);
    mpegOutMuxDone(m, 0);
    mpegOutMuxFree(m);
    if (r != 0) return v;
    v.bytes = vmtest::readFile(out);
    for (size_t s = 0; s + 2048 <= v.bytes.size(); s += 2048) {
        const uint8_t* p = &v.bytes[s];
        // A navigation pack is known by its two private stream 2 packets at fixed places, the
        // first with substream number 0 and the second with 1. The VOBU start time stands 12 bytes
        // into the data of the first, which begins at byte 45.
        if (be32(p) == 0x1BA && be32(p + 38) == 0x1BF && p[44] == 0 && be32(p + 1024) == 0x1BF && p[1030] == 1) {
            v.navs.push_back(uint32_t(s / 2048));
            v.ptm.push_back(be32(p + 45 + 12));
        }
    }
    const vmtest::Probe pr = vmtest::probe(out, true);
    for (const auto& st : pr.streams)
        if (st.codecType() == "video") v.frames = int(st.getInt("nb_read_frames", 0));
    v.path = out;
    if (units) {
        // The multiplexer's start offset: the units are made again that much earlier.
        v.units = *units;
        int64_t off = 0;
        // A measured offset leads to one more attempt. The test on shift ends the recursion there:
        // a second mismatch gives an empty Vob.
        if (!place_units(v, off)) return off && !shift ? make(tag, gop, duration, lpcm, units, off) : Vob{};
    }
    return v;
}

} // namespace

std::vector<uint8_t> frame_i420(const mpegDecInfo& info) { return rdtest::frame_i420(info); }

const Vob& vob()
{
    // 2.4 seconds at 25 pictures per second are 60 pictures, five groups of 12. A failed attempt
    // is kept as well and not repeated.
    static const Vob v = make("dvdfix", "12", "2.4");
    return v;
}

const Vob& vob_lpcm()
{
    static const Vob v = make("dvdlpcm", "12", "2.4", true);
    return v;
}

const Vob& vob_long_gop()
{
    static const Vob v = make("dvdlong", "48", "2.4");
    return v;
}

const uint8_t* subpic_palette()
{
    static const auto colours = [] {
        std::vector<uint8_t> p(64);
        // Sixteen distinct colours that all fit a byte; entry 15 is Y 210, Cr 195, Cb 70. Byte 0
        // of each entry stays 0.
        for (int i = 0; i < 16; ++i) {
            p[size_t(4 * i) + 1] = uint8_t(30 + 12 * i);
            p[size_t(4 * i) + 2] = uint8_t(60 + 9 * i);
            p[size_t(4 * i) + 3] = uint8_t(220 - 10 * i);
        }
        return p;
    }();
    return colours.data();
}

const Vob& vob_subpic()
{
    static const Vob v = [] {
        // The units begin inside VOBUs of the plain fixture (same video): one in the first
        // VOBU shown into the second cell, one in the second cell into the last VOBU, and a
        // short one inside the last VOBU.
        const Vob& plain = vob();
        // The VOBU start times as picture numbers, counted from the first VOBU.
        std::vector<int> starts;
        for (uint32_t t : plain.ptm) starts.push_back(int((t - plain.ptm[0]) / 3600));
        // The indexes 3 and 4 below, and the plan of units over two cells, need exactly five
        // VOBUs.
        if (plain.path.empty() || starts.size() != 5) return Vob{};
        // The same middle VOBU at which two_cells() splits, so that the first unit really crosses
        // the cell border.
        const int cell1 = starts[starts.size() / 2];
        std::vector<Vob::Unit> units(3);
        units[0] = {2, 0, sputest::sample(40, 200, 120, 40)};
        units[0].picture.colour[1] = 12;
        units[0].picture.colour[3] = 3;
        // The stop delay counts steps of 1024 ticks of 90 kHz, which are 307200 ticks of 27 MHz,
        // rounded up so that the unit does not end early. If the second cell starts at picture 24,
        // 25 pictures are 27000000 ticks, or 88 steps.
        units[0].picture.stopDelay = ((cell1 + 3 - units[0].frame) * 1080000 + 307199) / 307200;
        units[1] = {starts[3] + 2, 0, sputest::sample(180, 30, 96, 50)};
        units[1].picture.colour[1] = 7;
        units[1].picture.alpha[1] = 11;
        units[1].picture.stopDelay = ((starts[4] + 2 - units[1].frame) * 1080000 + 307199) / 307200;
        units[2] = {starts[4] + 4, 0, sputest::sample(16, 120, 64, 24)};
        units[2].picture.colour[1] = 15;
        units[2].picture.stopDelay = (4 * 1080000 + 307199) / 307200;
        return make("dvdsub", "12", "2.4", false, &units);
    }();
    return v;
}

std::vector<CellSpec> two_cells(const Vob& v)
{
    // With five navigation packs k is 2: the first cell holds VOBUs 0 and 1, the second 2 to 4. At
    // least two packs are needed, as navs[k - 1] is read.
    const size_t k = v.navs.size() / 2;
    const uint32_t sectors = uint32_t(v.bytes.size() / 2048);
    const uint32_t first_frames = (v.ptm[k] - v.ptm[0]) / 3600;
    return {{v.navs[0], v.navs[k - 1], v.navs[k] - 1, first_frames, 0},
            {v.navs[k], v.navs.back(), sectors - 1, uint32_t(v.frames) - first_frames, 0}};
}

std::vector<uint8_t> ifo(const IfoSpec& spec)
{
    std::vector<uint8_t> d(std::max<size_t>(spec.size, 64), 0);
    std::memcpy(d.data(), spec.id.data(), std::min<size_t>(spec.id.size(), 12));
    // A size under three sectors gives a file with the identifier and zeros only.
    if (d.size() < 3 * 2048) return d;
    const uint32_t ifo_last = 2, first_vob = 3;
    // The last sector of the title set: with 100 VOB sectors they fill 3 to 102, the backup 103 to
    // 105, and 105 is written.
    put32(d, 12, first_vob + spec.vob_sectors + 3 - 1); // the backup copy follows the VOBs
    put32(d, 28, ifo_last);
    put32(d, 196, first_vob);
    put32(d, 200, 1);
    put32(d, 204, spec.pgcit_sector);
    d[515] = uint8_t(spec.audio_modes.size());
    // The coding mode goes into the top three bits of each 8-byte audio entry; mode 4 becomes
    // 0x80.
    for (size_t k = 0; k < spec.audio_modes.size(); ++k) d[516 + 8 * k] = uint8_t(spec.audio_modes[k] << 5);
    d[597] = uint8_t(spec.subpictures);
    put16(d, 2048, 1); // one title
    // The program chain table is written in sector 2 whatever spec.pgcit_sector says, so another
    // value there makes the header point away from it.
    const size_t table = 2 * 2048, pgc = table + 16;
    put16(d, table, 1);
    d[table + 8] = 0x81; // title 1
    put32(d, table + 12, uint32_t(pgc - table));
    const size_t n = spec.cells.size();
    d[pgc + 3] = uint8_t(n);
    put16(d, pgc + 232, 236);
    if (spec.palette) std::memcpy(&d[pgc + 164], spec.palette, 64);
    // The cell position table would follow the 24-byte playback entries, at 284 for two cells. In
    // a file of three sectors up to 74 cells fit.
    put16(d, pgc + 234, uint32_t(236 + 24 * n));
    for (size_t c = 0; c < n; ++c) {
        const CellSpec& cs = spec.cells[c];
        const size_t e = pgc + 236 + 24 * c;
        d[e] = uint8_t(cs.block_mode << 6);
        const uint32_t f = cs.frames;
        // Playback time as BCD hours, minutes, seconds and pictures, with 0x40 marking 25 pictures
        // per second. 1537 pictures are 0:01:01 and 12 more, so the last byte is 0x52.
        d[e + 4] = bcd(f / 90000);
        d[e + 5] = bcd(f / 1500 % 60);
        d[e + 6] = bcd(f / 25 % 60);
        d[e + 7] = uint8_t(0x40 | bcd(f % 25));
        put32(d, e + 8, cs.first);
        put32(d, e + 16, cs.last_start);
        put32(d, e + 20, cs.last_end);
    }
    return d;
}

std::string title_set(const std::string& tag, const IfoSpec& spec, const std::string& ifo_name, const char* vob_format,
                      uint32_t cut_sector, const Vob* from)
{
    const std::string dir = vmtest::tempPath(tag);
    ::mkdir(dir.c_str(), 0755);
    const std::string folder = dir + "/VIDEO_TS";
    ::mkdir(folder.c_str(), 0755);
    const std::vector<uint8_t> data = ifo(spec);
    vmtest::writeFile(folder + "/" + ifo_name, data.data(), data.size());
    const Vob& v = from ? *from : vob();
    // A cut must lie within the VOB, because that many bytes are read from it. vob_format has to
    // take one integer, the number of the part.
    const size_t cut = cut_sector ? size_t(cut_sector) * 2048 : v.bytes.size();
    char name[64];
    std::snprintf(name, sizeof name, vob_format, 1);
    vmtest::writeFile(folder + "/" + name, v.bytes.data(), cut);
    if (cut < v.bytes.size()) {
        std::snprintf(name, sizeof name, vob_format, 2);
        vmtest::writeFile(folder + "/" + name, v.bytes.data() + cut, v.bytes.size() - cut);
    }
    return folder + "/" + ifo_name;
}

} // namespace dvdfix
