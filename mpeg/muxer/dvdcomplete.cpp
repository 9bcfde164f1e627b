/*
 * Records facts about each VOBU while a DVD stream is being muxed, then patches the finished files
 * with values that depend on VOBUs written later. muxDvdBegin creates the record with its first
 * segment, notice appends to it as coded events arrive, and newSegment starts the next file.
 * complete then reopens each segment's file and rewrites one 2048-byte sector per VOBU, using
 * searchInfo for jump distances and syncInfo for audio and subpicture positions. The per-VOBU
 * arrays share one index that runs on across segments.
 */
#include "dvdcomplete.h"
#include "nofollow.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxVobus = 50400;
constexpr size_t kMaxCells = 999;

// Stores big-endian whatever the host order; the caller must leave four bytes of room at p.
void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Copies with memcpy because info carries no alignment promise; the value is read in host byte
// order, and the caller checks the size first.
int32_t word(const void* info, int i)
{
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(info) + 4 * i, 4);
    return v;
}

struct Search {
    const muxDvdCompletion& d;
    uint32_t first, last; // cell range of VOBU i
    bool video(uint32_t k) const { return d.flags[k] & 1; }
    // Pass the later VOBU as a. The mask keeps the distance to 30 bits, leaving the top two free
    // for flags: sectors 1250 and 1000 give 250, or 0x800000FA once the video bit is added.
    uint32_t rel(uint32_t a, uint32_t b) const { return (d.sector[a] - d.sector[b]) & 0x3FFFFFFF; }
    uint32_t v31(uint32_t k) const { return video(k) ? 0x80000000u : 0; }
};

// Must stay in ascending order, since searchInfo compares each entry with the target of the one
// before. The last four, index 15 and up, also get the 0x40000000 flag.
const uint32_t kThresholds[19] = {45000,  90000,      135000,     180000,      225000,     270000, 315000,
                                  360000, 405000,     450000,     495000,      540000,     585000, 630000,
                                  675000, 45000 * 20, 45000 * 60, 45000 * 120, 45000 * 240};

void searchInfo(const muxDvdCompletion& d, uint32_t i, uint32_t cellFirst, uint32_t cellLast, uint8_t* s)
{
    Search x{d, cellFirst, cellLast};
    // Next and previous video VOBU.
    put32(s + 1265, i + 1 <= cellLast && x.video(i + 1) ? 0x80000000u | x.rel(i + 1, i) : 0xBFFFFFFFu);
    uint32_t prevVideo = 0xBFFFFFFFu;
    // The test runs before the decrement, so j goes from i - 1 down to cellFirst and cannot wrap
    // when cellFirst is 0.
    for (uint32_t j = i; j-- > cellFirst;)
        if (x.video(j)) {
            prevVideo = 0x80000000u | x.rel(i, j);
            break;
        }
    put32(s + 1429, prevVideo);
    put32(s + 1345, i + 1 > cellLast ? 0x3FFFFFFFu : x.v31(i + 1) | x.rel(i + 1, i));
    // The i == 0 test must come first, because i - 1 would wrap to a huge index.
    put32(s + 1349, i == 0 || i - 1 < cellFirst ? 0x3FFFFFFFu : x.v31(i - 1) | x.rel(i, i - 1));
    // Forward entries: T19 at 1269 down to T1 at 1341.
    int64_t prevTarget = -1;
    for (int k = 0; k < 19; ++k) {
        const uint32_t T = kThresholds[k];
        // 64 bits wide so that adding many 32-bit durations cannot overflow.
        uint64_t sum = 0;
        int64_t target = -1;
        for (uint32_t t = i; t <= cellLast; ++t) {
            sum += d.duration[t];
            if (sum >= T) {
                target = t;
                break;
            }
        }
        uint32_t e;
        if (target >= 0) {
            e = x.v31(uint32_t(target)) | x.rel(uint32_t(target), i);
            // For the four long jumps, bit 30 tells that at least one video VOBU lies strictly
            // between this one and the target.
            if (k >= 15)
                for (uint32_t t = i + 1; t < uint32_t(target); ++t)
                    if (x.video(t)) {
                        e |= 0x40000000u;
                        break;
                    }
        } else {
            e = 0x3FFFFFFFu;
            // The cell ends before this threshold. If the previous threshold was reached, bit 30
            // still reports video between that target and the cell end; later thresholds then find
            // prevTarget at -1 and get the plain 0x3FFFFFFF.
            if (k >= 15 && prevTarget > 0)
                for (uint32_t t = uint32_t(prevTarget) + 1; t <= cellLast; ++t)
                    if (x.video(t)) {
                        e = 0x7FFFFFFFu;
                        break;
                    }
        }
        put32(s + 1341 - 4 * k, e);
        prevTarget = target;
    }
    // Backward entries: T1 at 1353 up to T19 at 1425.
    prevTarget = -1;
    for (int k = 0; k < 19; ++k) {
        const uint32_t T = kThresholds[k];
        uint64_t sum = 0;
        int64_t target = -1;
        // Counting starts at the VOBU before i. With durations of 45000 each, T = 90000 is met at
        // i - 2, provided that is still inside the cell.
        for (uint32_t t = i; t-- > cellFirst;) {
            sum += d.duration[t];
            if (sum >= T) {
                target = t;
                break;
            }
        }
        uint32_t e;
        if (target >= 0) {
            e = x.v31(uint32_t(target)) | x.rel(i, uint32_t(target));
            if (k >= 15)
                for (uint32_t t = uint32_t(target) + 1; t < i; ++t)
                    if (x.video(t)) {
                        e |= 0x40000000u;
                        break;
                    }
        } else {
            e = 0x3FFFFFFFu;
            if (k >= 15 && prevTarget > 0)
                for (uint32_t t = cellFirst; t < uint32_t(prevTarget); ++t)
                    if (x.video(t)) {
                        e = 0x7FFFFFFFu;
                        break;
                    }
        }
        put32(s + 1353 + 4 * k, e);
        prevTarget = target;
    }
}

void syncInfo(const muxDvdCompletion& d, uint32_t i, uint32_t f, uint8_t* s)
{
    for (size_t a = 0; a < d.audioSync.size(); ++a) {
        // A track with too few entries keeps the bytes already in the sector, unlike a subpicture
        // stream, which gets 0x7FFFFFFF.
        if (i >= d.audioSync[a].size()) continue;
        int64_t v = d.audioSync[a][i];
        uint32_t bit = 0;
        // A negative distance is stored as magnitude plus the 0x8000 bit, so -5 becomes 0x8005.
        // Zero and magnitudes above 0x7FFF end up as 0x7FFF in the low bits.
        if (v < 0) {
            bit = 0x8000;
            v = -v;
        } else if (d.audioBoundary != 0 && int64_t(d.sector[i]) + v > d.audioBoundary) {
            --v;
        }
        const uint32_t e = bit | (v >= 1 && v <= 0x7FFF ? uint32_t(v) : 0x7FFFu);
        s[1433 + 2 * a] = uint8_t(e >> 8);
        s[1434 + 2 * a] = uint8_t(e);
    }
    // Subpicture: back to the first pack of the unit shown in the VOBU; 0x7FFFFFFF when
    // that pack lies after the navigation pack; 0 when no unit has begun in the file.
    for (size_t p = 0; p < d.subpicSync.size(); ++p) {
        // Also the result when the stream has no entry for this VOBU, or when the pack lies before
        // the file's first VOBU. With sector[i] at 1000 and a value of 940, the entry is
        // 0x8000003C, 60 sectors back.
        uint32_t e = 0x7FFFFFFFu;
        if (i < d.subpicSync[p].size()) {
            const int64_t value = d.subpicSync[p][i];
            if (value < 0)
                e = 0;
            else if (value >= int64_t(d.sector[f]) && value < int64_t(d.sector[i]))
                e = 0x80000000u | uint32_t(int64_t(d.sector[i]) - value);
        }
        put32(s + 1449 + 4 * p, e);
    }
}

} // namespace

std::unique_ptr<muxDvdCompletion> muxDvdBegin(const std::string& firstFile)
{
    std::unique_ptr<muxDvdCompletion> d(new (std::nothrow) muxDvdCompletion);
    if (!d) return nullptr;
    try {
        d->sector.reserve(1024);
        d->duration.reserve(1024);
        d->flags.reserve(1024);
        // notice calls segments.back() without a check, so the list must hold a segment from the
        // start.
        d->segments.push_back({0, 0, 0, firstFile});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return d;
}

bool muxDvdCompletion::newSegment(const std::string& name)
{
    try {
        // The segment begins at the next VOBU to be recorded, so call this before that VOBU's
        // notice and after the old segment's end time has been reported.
        segments.push_back({uint32_t(sector.size()), 0, 0, name});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Returns true when the code is one handled here, even if its data was too short or a limit was
// hit; false leaves it to the caller. result must not be null.
bool muxDvdCompletion::notice(uint32_t value, uint32_t code, void* info, uint32_t size, int* result)
{
    *result = 0;
    try {
        switch (code) {
            case 0xF2000:
                if (info && size >= 12 && sector.size() < kMaxVobus) {
                    sector.push_back(uint32_t(word(info, 0)));
                    duration.push_back(uint32_t(word(info, 1)));
                    flags.push_back(uint32_t(word(info, 2)));
                    ++segments.back().vobus;
                }
                return true;
            case 0xF4000:
                if (info && size >= 4) segments.back().endTime = uint32_t(word(info, 0));
                return true;
            case 0xE0020:
                highlight = true;
                return true;
            case 0xE0080:
                // Stores the number of VOBUs so far, which is the index of the new cell's first
                // VOBU.
                if (cells.size() < kMaxCells) cells.push_back(uint32_t(sector.size()));
                return true;
            case 0xE0101:
            case 0xE0201: {
                auto& tables = code == 0xE0101 ? audioSync : subpicSync;
                // These limits also keep the syncInfo fields apart: eight audio entries end at
                // byte 1448 and the subpicture entries start at 1449.
                const size_t limit = code == 0xE0101 ? 8 : 32;
                if (tables.size() >= limit) {
                    *result = -1;
                    return true;
                }
                tables.emplace_back();
                *result = int(tables.size() - 1);
                return true;
            }
            case 0xE0102:
            case 0xE0202: {
                auto& tables = code == 0xE0102 ? audioSync : subpicSync;
                if (info && size >= 8) {
                    const int32_t index = word(info, 0);
                    // Entries carry no VOBU number: the nth one pushed to a table belongs to VOBU
                    // n, so the sender must report once per VOBU, in order.
                    if (index >= 0 && size_t(index) < tables.size() && tables[size_t(index)].size() < kMaxVobus)
                        tables[size_t(index)].push_back(word(info, 1));
                }
                return true;
            }
            case 0xE0203:
                audioBoundary = int32_t(value);
                return true;
            default:
                return false;
        }
    } catch (const std::bad_alloc&) {
        *result = -1;
        return true;
    }
}

void muxDvdCompletion::complete() const
{
    if (aborted) return;
    for (const muxDvdSegment& seg : segments) {
        // An empty segment has no last VOBU, and the subtraction below would fall one short of
        // first.
        if (seg.vobus == 0) continue;
        FILE* f = vmOpenNoFollow(seg.name.c_str(), "r+b");
        if (!f) continue;
        const uint32_t first = seg.firstVobu, last = seg.firstVobu + seg.vobus - 1;
        uint8_t s[2048];
        for (uint32_t i = first; i <= last; ++i) {
            uint32_t cellFirst = first, cellLast = last;
            // With no more than one cell mark, the whole segment counts as a single cell.
            // Otherwise marks 0, 10 and 25 give VOBU 12 the range 10 to 24.
            if (cells.size() > 1) {
                cellFirst = cells.front();
                cellLast = last;
                for (size_t c = 0; c < cells.size(); ++c) {
                    if (cells[c] <= i)
                        cellFirst = cells[c];
                    else {
                        cellLast = cells[c] - 1;
                        break;
                    }
                }
                // Sector numbers are positions within a segment's own file, so distances must not
                // reach into a neighbouring one.
                cellFirst = std::max(cellFirst, first);
                cellLast = std::min(cellLast, last);
            }
            // The LL constant makes the product 64-bit, which large files need.
            const long long at = 2048LL * sector[i];
            if (fseeko(f, at, SEEK_SET) != 0 || std::fread(s, 1, 2048, f) != 2048) break;
            if (highlight) {
                put32(s + 147, seg.endTime);
                put32(s + 151, seg.endTime);
            }
            put32(s + 1079, seg.endTime);
            searchInfo(*this, i, cellFirst, cellLast, s);
            syncInfo(*this, i, first, s);
            // The seek returns to the sector just read, and C also requires one between reading
            // and writing the same stream. An I/O error ends work on this file only; later
            // segments are still tried.
            if (fseeko(f, at, SEEK_SET) != 0 || std::fwrite(s, 1, 2048, f) != 2048) break;
        }
        std::fclose(f);
    }
}
