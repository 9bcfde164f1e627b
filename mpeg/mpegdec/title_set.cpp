// DVD title sets: the .ifo file, its VOB files as the input list, the cells of the
// chosen title and the search for the VOBU that holds a title time.
#include "title_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mpegdec {
namespace {

constexpr const char* kPrefix = "FindStreams_IFO: ";

// Big-endian fields of the IFO data; a field outside the bytes read marks the view bad.
struct IfoView {
    // The view holds a reference, so the vector must outlive it and must not be replaced while the
    // view is in use.
    const std::vector<uint8_t>& d;
    // Once set, this stays set. A failed read returns 0 and parsing goes on, so a caller can read
    // a run of fields and test the flag once, before it acts on them.
    bool bad = false;
    // Written with a subtraction so that a huge offset cannot wrap at + n round to a small number.
    // With 2048 bytes, a 4-byte field at 2046 fails because 4 > 2.
    bool has(uint64_t at, uint64_t n) const { return at <= d.size() && n <= d.size() - at; }
    uint32_t u8(uint64_t at)
    {
        if (!has(at, 1)) return bad = true, 0;
        return d[at];
    }
    uint32_t u16(uint64_t at)
    {
        if (!has(at, 2)) return bad = true, 0;
        return static_cast<uint32_t>(d[at] << 8 | d[at + 1]);
    }
    uint32_t u32(uint64_t at)
    {
        if (!has(at, 4)) return bad = true, 0;
        return mpegdec_read_be32(&d[at]);
    }
};

// Reads n bytes of the joined input at a position (the VOB files by name).
bool read_input(mpegDecInfo* info, uint64_t position, uint8_t* out, size_t n)
{
    Private* p = priv(info);
    // Each pass serves the part of the request that lies in one file. A request that crosses a
    // file boundary takes another pass.
    while (n > 0) {
        size_t i = 0;
        while (i < p->inputs.size() && !(p->inputs[i].first <= position && position <= p->inputs[i].last)) ++i;
        // A position that no file holds fails the whole read. Passes already done have filled the
        // start of out by then.
        if (i == p->inputs.size()) return false;
        const InputFile& f = p->inputs[i];
        const int fd = ::open(f.name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const uint64_t local = position - f.first;
        // last is inclusive, hence the + 1. With position 1000, last 1023 and n 100, this pass
        // takes 24 bytes and the next file gives the other 76.
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n, f.last - position + 1));
        const ssize_t got = ::pread(fd, out, k, static_cast<off_t>(local));
        ::close(fd);
        // A short read counts as a failure, even where the file merely ended early.
        if (got != static_cast<ssize_t>(k)) return false;
        out += k;
        position += k;
        n -= k;
    }
    return true;
}

// Bytes of the joined input in order, from position 0.
struct RawScan {
    mpegDecInfo* info;
    // The next byte to load into the buffer, not the next one to hand out; that one is buffer[at].
    uint64_t position = 0;
    uint8_t buffer[65536] = {};
    size_t have = 0, at = 0;
    int next()
    {
        // Both counters start at 0, so the first call loads the buffer as well.
        if (at == have) {
            const uint64_t end = priv(info)->end_position;
            // The end of the input and a failed read both give -1, so callers cannot tell them
            // apart.
            if (position >= end) return -1;
            const size_t k = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - position));
            if (!read_input(info, position, buffer, k)) return -1;
            position += k;
            have = k;
            at = 0;
        }
        return buffer[at++];
    }
};

// One decimal digit per nibble: 0x59 gives 5 * 10 + 9 = 59. The digits are not checked, so 0x1F
// gives 25.
int bcd(uint32_t v) { return static_cast<int>((v >> 4) * 10 + (v & 15)); }

bool exists(const std::string& path)
{
    struct stat st;
    // A directory or device of that name does not count as a file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A VOB file of the title set as it is cased on disk: upper case, then lower case.
std::string vob_name(const std::string& prefix, const char* upper_format, int a, int b)
{
    char name[64];
    // A format without conversions, such as VIDEO_TS.VOB, simply ignores a and b.
    std::snprintf(name, sizeof name, upper_format, a, b);
    std::string upper = prefix + name;
    if (exists(upper)) return upper;
    // Only the file's own name is lowered; the directory prefix keeps its case. The lower-case
    // path is returned without a test, so when neither spelling exists the caller finds out on
    // opening it.
    for (char* c = name; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    return prefix + name;
}

void count_audio(mpegDecInfo* info, TitleSet& ts, IfoView& v, uint64_t count_at, uint64_t first)
{
    // The low four bits limit the table to 15 streams. Each has an 8-byte record, whose first byte
    // carries the coding in its top three bits.
    const uint32_t n = v.u8(count_at) & 15;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t mode = v.u8(first + 8 * k) >> 5;
        int32_t *mask = nullptr, *count = nullptr;
        uint32_t *tmask = nullptr, *tcount = nullptr;
        switch (mode) {
            case 0:
                mask = &info->ac3_mask, count = &info->ac3_count;
                break;
            case 2:
                mask = &info->mpa_mask, count = &info->mpa_count;
                break;
            case 4:
                mask = &info->lpcm_mask, count = &info->lpcm_count;
                break;
            case 6:
                tmask = &ts.dts_mask, tcount = &ts.dts_count;
                break;
            case 7:
                tmask = &ts.sdds_mask, tcount = &ts.sdds_count;
                break;
            // Other codings are counted nowhere, and their records are stepped over.
            default:
                break;
        }
        if (mask) {
            *mask |= 1 << *count;
            // Bits are numbered within each coding, not by place in the table. Records of AC-3,
            // DTS, AC-3 give ac3_mask 3 with ac3_count 2, and dts_mask 1 with dts_count 1.
            ++*count;
        } else if (tmask) {
            *tmask |= 1u << *tcount;
            ++*tcount;
        }
    }
}

void count_subpictures(mpegDecInfo* info, uint32_t n)
{
    // The limit of 32 keeps the shift below within the mask's width.
    for (uint32_t k = 0; k < n && info->subpic_count < 32; ++k) {
        // The bit is set in unsigned arithmetic because the 32nd stream uses the sign bit.
        info->subpic_mask = static_cast<int32_t>(static_cast<uint32_t>(info->subpic_mask) | 1u << info->subpic_count);
        ++info->subpic_count;
    }
}

int refuse(mpegDecInfo* info, const char* text, const char* arg = nullptr)
{
    // With arg, text is a format and must hold one %s. Without it the text is printed through
    // "%s", so a percent sign in it stays literal. The result is 1 in both cases, so that callers
    // can return the call itself.
    std::string format = std::string(kPrefix) + text;
    if (arg)
        report(info, format.c_str(), arg);
    else
        report(info, "%s", format.c_str());
    return 1;
}

// The IFO file into memory: its first sector only when the input is only described.
int load_ifo(mpegDecInfo* info, std::vector<uint8_t>& data)
{
    const char* name = info->file_name;
    FILE* f = std::fopen(name, "rb");
    if (!f) return refuse(info, "IFO file %s not found", name);
    // When only describing, the size is not looked up, so a file shorter than one sector shows up
    // as a short read further down.
    size_t size = 2048;
    if (!priv(info)->describe_only) {
        if (std::fseek(f, 0, SEEK_END) != 0) {
            std::fclose(f);
            return refuse(info, "Unable to seek to the end of file %s", name);
        }
        const long end = std::ftell(f);
        // This also catches ftell's -1, which would become an enormous size in the cast below.
        if (end < 2048) {
            std::fclose(f);
            return refuse(info, "IFO file %s is too small", name);
        }
        if (std::fseek(f, 0, SEEK_SET) != 0) {
            std::fclose(f);
            return refuse(info, "Unable to seek to the start of file %s", name);
        }
        size = static_cast<size_t>(end);
    }
    try {
        data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return refuse(info, "Unable to allocate memory for the IFO file");
    }
    const size_t got = std::fread(data.data(), 1, size, f);
    std::fclose(f);
    if (got != size) return refuse(info, "Unable to read from IFO file %s", name);
    return 0;
}

// A scrambled title set is refused: the first video packet's scrambling bits are set.
bool scrambled(mpegDecInfo* info)
{
    RawScan scan{info};
    uint32_t w = 0;
    int b;
    // Three bytes are loaded before the first comparison, so the zeros that w starts with can
    // never pass for the beginning of a start code.
    for (int i = 0; i < 3; ++i) {
        if ((b = scan.next()) < 0) return true;
        w = w << 8 | static_cast<uint32_t>(b);
    }
    while ((b = scan.next()) >= 0) {
        w = w << 8 | static_cast<uint32_t>(b);
        if (w >= 0x1E0 && w <= 0x1EF) {
            // The two length bytes are dropped; the third byte holds the scrambling bits in
            // positions 4 and 5. 0x80 gives 0 (clear), 0xB0 gives 3 (scrambled).
            if (scan.next() < 0 || scan.next() < 0 || (b = scan.next()) < 0) return true;
            return ((b >> 4) & 3) != 0;
        }
    }
    // Input without any video packet is treated like a scrambled one, as is input that ends inside
    // the packet header.
    return true;
}

// s must point at a whole 2048-byte sector. On false nav may be half filled, since the first
// payload is copied before the second is checked.
bool parse_nav(const uint8_t* s, NavPack& nav)
{
    // A pack start code, followed by the two marker bits 01 of an MPEG-2 pack header.
    if (mpegdec_read_be32(s) != 0x1BA || (s[4] & 0xC0) != 0x40) return false;
    // The fixed pack header has 14 bytes, and the low three bits of its last byte count the
    // stuffing bytes after it.
    size_t at = 14 + (s[13] & 7);
    auto packet = [&](uint32_t id, size_t& length) {
        // The header is checked to lie in the sector before it is read, and the payload before its
        // length is relied on. The lambda does not move at; the caller does.
        if (at + 6 > 2048 || mpegdec_read_be32(s + at) != id) return false;
        length = static_cast<size_t>(s[at + 4] << 8 | s[at + 5]);
        return at + 6 + length <= 2048;
    };
    size_t length = 0;
    // The system header is optional: without one at stays put and the next test looks at the same
    // place.
    if (packet(0x1BB, length)) at += 6 + length;
    // 61 is the substream byte plus the 60 bytes copied into pci; 547 below is likewise 1 + 546
    // for dsi.
    if (!packet(0x1BF, length) || length < 61 || s[at + 6] != 0) return false;
    std::memcpy(nav.pci, s + at + 7, sizeof nav.pci);
    // Steps by the packet's stated length, which may exceed what was copied.
    at += 6 + length;
    if (!packet(0x1BF, length) || length < 547 || s[at + 6] != 1) return false;
    std::memcpy(nav.dsi, s + at + 7, sizeof nav.dsi);
    return true;
}

} // namespace

int64_t title_offset(mpegDecInfo* info, uint64_t byte)
{
    const Private* p = priv(info);
    if (!p->title || p->title->cells.empty()) return 0;
    // The first match in playing order wins when several cells cover the byte. A byte in no listed
    // cell, such as one of a skipped angle, falls back to the first cell's offset.
    for (const Cell& c : p->title->cells)
        if (c.first_byte <= byte && byte <= c.last_byte) return c.time_offset;
    return p->title->cells.front().time_offset;
}

bool read_nav_pack(mpegDecInfo* info, uint64_t position, NavPack& nav)
{
    uint8_t sector[2048];
    return read_input(info, position, sector, sizeof sector) && parse_nav(sector, nav);
}

int open_title_set(mpegDecInfo* info)
{
    // Title sets read through smaller buffers unless the caller chose a size.
    if (info->buffer_size <= 0) priv(info)->buffer_size = 262144;
    // This has to come first: it creates p->title and the input list, which the cell list is built
    // from.
    if (FindStreams_IFO(info)) return 1;
    // With one sector in memory the program chain tables may be out of reach, so a description
    // stops before the cells.
    if (priv(info)->describe_only) return 0;
    if (mpegdec_build_cell_list(info)) return refuse(info, "No playable cells in IFO file %s", info->file_name);
    return 0;
}

} // namespace mpegdec

using namespace mpegdec;

uint32_t mpegdec_read_be32(const uint8_t* b)
{
    // The casts come before the shifts so that a top byte of 0x80 or more is not shifted into the
    // sign of an int.
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
           b[3];
}

uint32_t mpegdec_read_be31(const uint8_t* b) { return mpegdec_read_be32(b) & 0x7FFFFFFF; }

int FindStreams_IFO(mpegDecInfo* info)
{
    Private* p = priv(info);
    // Kept local until every check has passed: a refusal leaves p->title as it was, although
    // fields of info may have changed by then.
    std::shared_ptr<TitleSet> ts;
    try {
        ts = std::make_shared<TitleSet>();
    } catch (const std::bad_alloc&) {
        return refuse(info, "Unable to allocate memory for the IFO file");
    }
    if (load_ifo(info, ts->ifo)) return 1;
    const char* name = info->file_name;
    const uint8_t* id = ts->ifo.data();
    // Comparing 12 bytes is in range because load_ifo succeeds only with at least 2048.
    if (!std::memcmp(id, "DVDVIDEO-VMG", 12))
        ts->kind = kIfoManager;
    else if (!std::memcmp(id, "DVDVIDEO-VTS", 12))
        ts->kind = kIfoTitleSet;
    else if (!std::memcmp(id, "DVD_RTR_VMG", 11) && id[11] >= '0' && id[11] <= '9')
        ts->kind = kIfoRecorder;
    else
        return refuse(info, "Unknown IFO file %s", name);

    // The directory of the .ifo file and the title-set number of its base name.
    const std::string path = name;
    const size_t slash = path.rfind('/');
    // The prefix keeps its trailing slash, and is empty for a bare file name, so names can be
    // appended directly.
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = path.substr(prefix.size());
    if (ts->kind == kIfoTitleSet) {
        // Only the two digits are checked: VTS_01_0.IFO has '0' and '1' at positions 4 and 5 and
        // gives 1.
        if (base.size() < 6 || base[4] < '0' || base[4] > '9' || base[5] < '0' || base[5] > '9')
            return refuse(info, "Unknown title set number in IFO file %s", name);
        ts->number = (base[4] - '0') * 10 + (base[5] - '0');
        if (info->dvd_open_menu) ts->kind = kIfoMenu;
    }
    info->dvd_title_count = 1;
    info->dvd_angle_count = 1;
    // The counting helpers add to these fields, so they must start at zero on each open.
    info->ac3_mask = info->ac3_count = info->mpa_mask = info->mpa_count = 0;
    info->lpcm_mask = info->lpcm_count = info->subpic_mask = info->subpic_count = 0;
    // The reads through this view stay below offset 2048, even with 15 audio records from 516 on,
    // so one sector is enough for the stream counts.
    IfoView v{ts->ifo};
    switch (ts->kind) {
        case kIfoMenu:
            // Both the menu's program chain table and its VOB must be present; a zero pointer
            // means there is none.
            if (!v.u32(208) || !v.u32(192)) return refuse(info, "No VTSM present in IFO file %s", name);
            count_audio(info, *ts, v, 259, 260);
            count_subpictures(info, v.u8(341) % 32);
            break;
        case kIfoTitleSet: {
            if (const uint32_t ptt = v.u32(200)) {
                // Outside the bytes read (a description reads one sector): one title.
                IfoView t{ts->ifo};
                // A second view is used so that a miss here does not mark v bad and refuse the
                // file.
                const uint32_t titles = t.u16(static_cast<uint64_t>(ptt) * 2048);
                if (!t.bad && titles) info->dvd_title_count = static_cast<int32_t>(titles);
            }
            if (!v.u32(204) || !v.u32(196)) return refuse(info, "No VTS's present in IFO file %s", name);
            count_audio(info, *ts, v, 515, 516);
            count_subpictures(info, v.u8(597) & 31);
            const uint64_t last = v.u32(12), ifo_last = v.u32(28), first = v.u32(196);
            // What remains of the set's last sector number after the IFO part and the start of the
            // title VOBs: 100000 - 20 - 5000 = 94980. The comparison first keeps the unsigned
            // subtraction from wrapping; 0 switches the later check off.
            ts->expected_sectors = last > ifo_last + first ? last - ifo_last - first : 0;
            break;
        }
        case kIfoRecorder:
            return refuse(info, "VRO not yet implemented");
        default:
            if (!v.u32(200) || !v.u32(192)) return refuse(info, "No VMGM present in IFO file %s", name);
            count_audio(info, *ts, v, 259, 260);
            count_subpictures(info, v.u8(341) % 32);
            break;
    }
    if (v.bad) return refuse(info, "Invalid IFO file %s", name);

    // The VOB files become the input list.
    p->inputs.clear();
    p->total_size = 0;
    p->end_position = 0;
    p->stream_kind = 2;
    info->stream_type = 2;
    info->video_mask = 1;
    info->video_count = 1;
    if (ts->kind == kIfoTitleSet) {
        uint64_t sectors = 0;
        for (int n = 1; n <= 9; ++n) {
            const std::string vob = vob_name(prefix, "VTS_%02d_%d.VOB", ts->number, n);
            // File 1 is not tested here, so its absence becomes an open error. From 2 on, the
            // first gap in the numbering ends the list.
            if (n > 1 && !exists(vob)) break;
            if (add_segment(info, vob.c_str(), true)) return refuse(info, "Unable to open first VTS file");
            sectors += p->inputs.back().size / 2048;
        }
        // One sector of shortfall is tolerated: with 94980 expected, 94979 passes and 94978 is
        // refused.
        if (sectors + 1 < ts->expected_sectors) {
            char text[96];
            std::snprintf(text, sizeof text, "Not all VTS_%02d_*.VOB files were found", ts->number);
            return refuse(info, text);
        }
    } else {
        const std::string vob = ts->kind == kIfoMenu ? vob_name(prefix, "VTS_%02d_%d.VOB", ts->number, 0)
                                                     : vob_name(prefix, "VIDEO_TS.VOB", 0, 0);
        if (add_segment(info, vob.c_str(), true)) return 1;
    }
    // Must be set before the scrambling check, because RawScan stops at end_position and would
    // otherwise see an empty input.
    p->end_position = p->total_size;
    if (scrambled(info)) return refuse(info, "Encrypted files are not supported");
    info->subpic_present = info->subpic_count > 0;
    p->title = std::move(ts);
    return 0;
}

int mpegdec_build_cell_list(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p || !p->title) return 1;
    TitleSet& ts = *p->title;
    IfoView v{ts.ifo};
    uint32_t title = info->dvd_pgc > 0 ? static_cast<uint32_t>(info->dvd_pgc) : 1;
    // A title beyond the count falls back to the first one instead of failing.
    if (title > static_cast<uint32_t>(info->dvd_title_count)) title = 1;
    uint64_t table = 0;
    if (ts.kind == kIfoTitleSet) {
        table = static_cast<uint64_t>(v.u32(204)) * 2048;
    } else {
        // A menu table by language: the chosen unit's program chain table.
        const uint64_t languages = static_cast<uint64_t>(v.u32(ts.kind == kIfoManager ? 200 : 208)) * 2048;
        const uint32_t units = v.u16(languages);
        // The cast turns a negative selection into a large number, so it too ends up at unit 0.
        const uint32_t unit = units > 1 && static_cast<uint32_t>(info->dvd_sel2) < units ? info->dvd_sel2 : 0;
        // Unit records of 8 bytes follow an 8-byte header, and the offset in a record's last four
        // bytes counts from the start of the language table. Unit 1 is read at languages + 20.
        table = languages + v.u32(languages + 8 + 8 * static_cast<uint64_t>(unit) + 4);
    }
    const uint32_t chains = v.u16(table);
    if (v.bad) return 1;
    // However often the table names a chain, or a cell a navigation pack, each is read once;
    // and every cell starts a VOBU of its own sectors: more cells than the VOBs hold sectors
    // is no title.
    std::set<uint64_t> chains_read;
    std::map<uint64_t, uint32_t> nav_times;
    // At least 1, so that a tiny VOB can still have a cell.
    const uint64_t most_cells = std::max<uint64_t>(1, p->total_size / 2048);
    std::vector<Cell> cells;
    uint64_t time = 0;
    int angles = 1;
    bool in_first_block = false, first_block_done = false;
    // Only tested against null. push_back may move the vector's storage, which is why the pointer
    // is taken anew after each one.
    const Cell* before = nullptr;
    uint64_t before_last_vobu = 0;
    for (uint32_t i = 0; i < chains; ++i) {
        const uint64_t e = table + 8 + 8 * static_cast<uint64_t>(i);
        const uint32_t number = v.u8(e) & 0x7F, block = v.u8(e + 1) >> 6;
        const uint64_t pgc = table + v.u32(e + 4);
        if (v.bad) return 1;
        // For a title set only the chains of the chosen title count; for menus the number is not
        // looked at. Block values 2 and 3 mark the later chains of a block, so just its first
        // chain is used.
        if ((ts.kind == kIfoTitleSet && number != title) || block >= 2) continue;
        if (!chains_read.insert(pgc).second) continue;
        const uint32_t count = v.u8(pgc + 3), playback = v.u16(pgc + 232), positions = v.u16(pgc + 234);
        if (v.bad) return 1;
        // A chain without cells to play is passed over, but one with playback data and no position
        // table fails the whole list.
        if (!playback) continue;
        if (!positions) return 1;
        for (uint32_t c = 0; c < count; ++c) {
            const uint64_t ce = pgc + playback + 24 * static_cast<uint64_t>(c);
            const uint32_t mode = v.u8(ce) >> 6, still = v.u8(ce + 2);
            const uint32_t h = v.u8(ce + 4), m = v.u8(ce + 5), s = v.u8(ce + 6), f = v.u8(ce + 7);
            const uint32_t first = v.u32(ce + 8), last_start = v.u32(ce + 16), last_end = v.u32(ce + 20);
            if (v.bad) return 1;
            // Modes 2 and 3 are the further angles of a block, and only the first angle's cell
            // enters the list. Angles are counted in the first block alone: modes 1, 2, 3 there
            // give 3, and later blocks add nothing.
            if (mode >= 2) {
                if (in_first_block) ++angles;
                if (mode == 3) in_first_block = false, first_block_done = true;
                continue;
            }
            // Cells with a still time are left out and take no title time.
            if (still != 0) continue;
            if (mode == 1 && !first_block_done) in_first_block = true;
            const bool pal = (f >> 6) == 1;
            // The time is BCD with the frame rate in the top two bits of the last byte. At 25
            // frames, 0:01:02 and 5 frames is 1500 + 50 + 5 = 1555 frames, or 1679400000 ticks.
            const uint64_t frames =
                pal ? static_cast<uint64_t>(bcd(h) * 90000 + bcd(m) * 1500 + bcd(s) * 25 + bcd(f & 0x3F))
                    : static_cast<uint64_t>(bcd(h) * 108000 + bcd(m) * 1800 + bcd(s) * 30 + bcd(f & 0x3F));
            Cell cell;
            // 27 MHz ticks per frame: 27000000 / 25, or 27000000 * 1001 / 30000. The last cell
            // read decides the value kept.
            ts.frame_ticks = pal ? 1080000 : 900900;
            cell.duration = frames * ts.frame_ticks;
            cell.first_byte = static_cast<uint64_t>(first) * 2048;
            // last_end names the final sector itself, so the cell runs to that sector's last byte.
            cell.last_byte = static_cast<uint64_t>(last_end) * 2048 + 2047;
            cell.prev_last_vobu = before ? before_last_vobu : 0;
            cell.pgc = static_cast<uint32_t>(pgc);
            // Takes the last file that starts at or before the cell, which relies on the inputs
            // being in ascending order.
            for (size_t k = 0; k < p->inputs.size(); ++k)
                if (p->inputs[k].first <= cell.first_byte) cell.segment = static_cast<uint32_t>(k);
            if (cells.size() >= most_cells) return 1;
            auto known = nav_times.find(cell.first_byte);
            if (known == nav_times.end()) {
                NavPack nav;
                if (!read_nav_pack(info, cell.first_byte, nav)) return 1;
                known = nav_times.emplace(cell.first_byte, mpegdec_read_be32(nav.pci + 12)).first;
            }
            const uint64_t pts = known->second;
            // Title time starts at the first cell's own timestamp, not at zero, so that cell's
            // offset is 0.
            if (cells.empty()) time = 300 * pts;
            cell.start_time = time;
            // Bridges timestamps that start afresh. If the first cell has timestamp 900 and lasts
            // 27000000 ticks, the next starts at 27270000; with a timestamp of 0 there, its offset
            // is 27270000.
            cell.time_offset = static_cast<int64_t>(time) - static_cast<int64_t>(300 * pts);
            time += cell.duration;
            cells.push_back(cell);
            before = &cells.back();
            before_last_vobu = static_cast<uint64_t>(last_start) * 2048;
        }
    }
    if (cells.empty()) return 1;
    // The title set takes the cells only here, so a failure above leaves its earlier list in
    // place.
    ts.start_time = static_cast<int64_t>(cells.front().start_time);
    ts.end_time = static_cast<int64_t>(time);
    ts.cells = std::move(cells);
    info->dvd_angle_count = angles;
    if (info->dvd_angle > angles) info->dvd_angle = 1;
    return 0;
}

int64_t mpegdec_find_vobu(mpegDecInfo* info, int64_t time, int* cell_index)
{
    // Distances in half seconds of the forward search entries in a navigation pack, in the order
    // the pack stores them from byte 238.
    static constexpr int kHalves[18] = {240, 120, 60, 20, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    Private* p = info ? priv(info) : nullptr;
    if (!p || !p->title || p->title->cells.empty()) return -1;
    const std::vector<Cell>& cells = p->title->cells;
    // Finds the first cell that ends at or after the time, so a time exactly on a boundary belongs
    // to the earlier cell.
    size_t c = 0;
    while (c < cells.size() && static_cast<int64_t>(cells[c].start_time + cells[c].duration) < time) ++c;
    // Past the title's last cell: no VOBU holds the time.
    if (c == cells.size()) return -1;
    const Cell& cell = cells[c];
    if (cell_index) *cell_index = static_cast<int>(c);
    uint64_t pos = cell.first_byte;
    NavPack nav;
    if (!read_nav_pack(info, pos, nav)) return -1;
    int64_t t = 300 * static_cast<int64_t>(mpegdec_read_be32(nav.pci + 12)) + cell.time_offset;
    if (t > time) {
        if (c == 0) return static_cast<int64_t>(pos);
        // The index has to follow the returned position, since callers use that cell's time_offset
        // to read its timestamps.
        if (cell_index) *cell_index = static_cast<int>(c - 1);
        return static_cast<int64_t>(cell.prev_last_vobu);
    }
    uint64_t best = pos;
    // t >= time ends the walk normally; the step limit bounds it on damaged data.
    for (int steps = 0; t < time && steps < 100000; ++steps) {
        // The distance left in half seconds, 13500000 ticks each.
        const int64_t half = (time - t) / 13500000;
        uint32_t value = 0x3FFFFFFF;
        for (int k = 0; k < 18 && value == 0x3FFFFFFF; ++k) {
            const uint32_t w = mpegdec_read_be32(nav.dsi + 238 + 4 * k);
            // Picks the longest jump that is strictly shorter than the distance. With 35 s to go
            // half is 70, so 60 (30 s) is tried first; an entry of 0x3FFFFFFF means no target, and
            // the next shorter one is tried.
            if (kHalves[k] < half && w != 0x3FFFFFFF) value = w;
        }
        // With half at 2 or less no entry qualifies, so the search steps to the next VOBU.
        if (value == 0x3FFFFFFF) value = mpegdec_read_be32(nav.dsi + 314);
        if (value == 0x3FFFFFFF || (value & 0x3FFFFFFF) == 0) break;
        // The jump is counted in sectors from the VOBU's own address, stored at byte 4 of the same
        // payload.
        const uint64_t next = (static_cast<uint64_t>(mpegdec_read_be32(nav.dsi + 4)) + (value & 0x3FFFFFFF)) * 2048;
        // The target must lie ahead and inside the cell, so bad pointers cannot make the search go
        // round. A failure here ends the search with the best VOBU so far, not with an error.
        if (next <= pos || next > cell.last_byte || !read_nav_pack(info, next, nav)) break;
        pos = next;
        t = 300 * static_cast<int64_t>(mpegdec_read_be32(nav.pci + 12)) + cell.time_offset;
        // A VOBU that starts after the time is not taken; the one before it holds the time.
        if (t <= time) best = pos;
    }
    return static_cast<int64_t>(best);
}

int mpegdec_find_frame(mpegDecInfo* info, int n)
{
    Private* p = info ? priv(info) : nullptr;
    if (!p || !p->title || p->title->cells.empty() || !info->video_present || info->frame_rate <= 0 || n < 0) return 1;
    const TitleSet& ts = *p->title;
    // Ticks per frame, rounded: 25 gives 1080000 and 30000/1001 gives 900900.
    const int64_t frame = static_cast<int64_t>(27000000.0 / info->frame_rate + 0.5), field = frame / 2;
    int64_t target = ts.start_time + static_cast<int64_t>(n) * frame;
    // With film pulldown each second picture lasts one field more: picture 4 starts after 4 frames
    // and 2 fields, the time of 5 video frames.
    if (info->film_rate > 0 && info->film_rate != info->frame_rate) target += (n / 2) * field;
    int cell = 0;
    const int64_t pos = mpegdec_find_vobu(info, target, &cell);
    NavPack nav;
    if (pos < 0 || !read_nav_pack(info, static_cast<uint64_t>(pos), nav)) return 1;
    // Uses the cell that the search returned, because timestamps have a meaning only together with
    // their own cell's offset.
    const int64_t t0 =
        300 * static_cast<int64_t>(mpegdec_read_be32(nav.pci + 12)) + ts.cells[static_cast<size_t>(cell)].time_offset;

    // The pictures of the VOBU in display order, by group and temporal reference.
    struct Slot {
        int64_t duration = 0;
        bool used = false;
    } slots[40];
    StreamReader& r = p->video;
    // This moves the player's video reader; when the frame is refused further down, the reader
    // stays where the walk ended.
    seek_byte(info, r, static_cast<uint64_t>(pos));
    reset_decoder_position(info);
    int base = 0, highest = -1, i_slot = -1;
    int64_t i_pts = -1;
    // The time the first slot is shown at: the table's times run from the VOBU's I
    // picture, as the pictures shown before it may lie before the VOBU's start time.
    auto first_time = [&](int64_t& start) {
        if (i_slot < 0) return false;
        start = i_pts;
        for (int j = 0; j < i_slot; ++j) {
            if (!slots[j].used) return false;
            start -= slots[j].duration;
        }
        return true;
    };
    // Whether the table holds every picture up to the one shown at the target time.
    auto covered = [&] {
        int64_t sum = 0;
        if (!first_time(sum)) return false;
        // Stops at the first empty slot, because pictures arrive in coded order and a later slot
        // may fill before an earlier one.
        for (int j = 0; j < 40 && slots[j].used; ++j)
            if ((sum += slots[j].duration) > target) return true;
        return false;
    };
    // Cleared so that only groups met during this walk shift the base.
    info->gop_found = 0;
    if (target >= t0) {
        while (true) {
            if (next_picture(info, r)) break;
            if (info->gop_found) {
                // Temporal references restart with each group, so a new group goes after the
                // highest slot in use: with highest 11, reference 2 lands in slot 14.
                base = highest + 1;
                info->gop_found = 0;
            }
            const int s = base + info->temporal_reference;
            // A display table of 40 pictures: a VOBU with more is refused.
            if (s < 0 || s >= 40) return 1;
            slots[s].duration = frame + (info->repeat_first_field ? field : 0);
            slots[s].used = true;
            if (i_slot < 0 && info->picture_type == 1) {
                i_slot = s;
                i_pts = p->pic_pts + ts.cells[static_cast<size_t>(cell)].time_offset; // title time
            }
            highest = std::max(highest, s);
            if (covered()) break;
        }
    }
    // The picture that is shown at the target time.
    int64_t start = t0;
    // A failed first_time may already have changed start, so the fallback is assigned again.
    if (!first_time(start)) start = t0;
    int k = 0;
    // Stops at the first picture that ends after the target, or at a gap.
    for (int64_t sum = start; k < 40 && slots[k].used && sum + slots[k].duration <= target; ++k)
        sum += slots[k].duration;
    int display = -1;
    // The I picture in the index: the one with its timestamp inside the VOBU's cell (the
    // cells' timestamps may start afresh).
    const Cell& in = ts.cells[static_cast<size_t>(cell)];
    if (i_slot >= 0 && k < 40 && slots[k].used)
        for (const FrameEntry& e : p->frames)
            if (e.type == 1 && e.pts == i_pts - in.time_offset && in.first_byte <= e.pkt && e.pkt <= in.last_byte) {
                display = e.display - i_slot + k;
                break;
            }
    if (display < 0 || display >= info->frame_count) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }
    // Set for this one seek and cleared whatever its result, so later seeks are not affected.
    info->force_seek = 1;
    const int result = mpegDecSeekFrame(info, display);
    info->force_seek = 0;
    return result;
}
