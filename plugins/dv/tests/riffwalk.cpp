/*
 * Walks the chunks of an AVI file held in memory and gathers what it finds in one AviLayout.
 * walkAvi checks the outer RIFF and AVI marks, then hands the whole file to Walker::walk, which
 * calls itself for the body of each list and records a chunk before looking inside it. The walk
 * stops at the first chunk that overruns its list, and what was gathered until then stays in the
 * result.
 */
#include "riffwalk.h"

#include <cstring>

namespace dvtest {

namespace {

// Little-endian read at a byte position; a read that would pass the end of the file gives 0
// instead of failing.
uint32_t u32(const std::vector<uint8_t>& f, uint64_t at)
{
    return at + 4 <= f.size()
               ? uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24
               : 0;
}

std::string id(const std::vector<uint8_t>& f, uint64_t at)
{
    return at + 4 <= f.size() ? std::string(reinterpret_cast<const char*>(&f[at]), 4) : "";
}

struct Walker {
    const std::vector<uint8_t>& f;
    AviLayout& out;
    bool keep;
    std::string streamType;

    bool walk(uint64_t from, uint64_t end, int depth)
    {
        uint64_t p = from;
        while (p + 8 <= end) {
            const std::string cid = id(f, p);
            const uint32_t size = u32(f, p + 4);
            // Positions are 64-bit, so adding a large 32-bit size cannot wrap around and slip past
            // this check.
            if (p + 8 + size > end) {
                out.error = "chunk " + cid + " runs past its list at " + std::to_string(p);
                return false;
            }
            if (cid == "LIST" || cid == "RIFF") {
                out.chunks.push_back({cid + " " + id(f, p + 8), p, size, depth});
                // Children start 12 bytes in, after the id, the size and the four-byte list type,
                // and must end where the list's own size says.
                if (!walk(p + 12, p + 8 + size, depth + 1)) return false;
            } else {
                out.chunks.push_back({cid, p, size, depth});
                const uint64_t b = p + 8;
                if (cid == "avih") {
                    out.usPerFrame = u32(f, b);
                    out.flags = u32(f, b + 12);
                    out.totalFrames = u32(f, b + 16);
                    out.streams = u32(f, b + 24);
                    out.width = u32(f, b + 32);
                    out.height = u32(f, b + 36);
                } else if (cid == "strh") {
                    streamType = id(f, b);
                    if (streamType == "vids") {
                        out.videoHandler = id(f, b + 4);
                        out.videoLength = u32(f, b + 32);
                    } else if (streamType == "auds") {
                        out.audioRate = u32(f, b + 24);
                        out.audioLength = u32(f, b + 32);
                        out.audioSampleSize = u32(f, b + 44);
                    }
                } else if (cid == "idx1") {
                    for (uint64_t e = b; e + 16 <= b + size; e += 16) {
                        out.idx1Ids.push_back(id(f, e));
                        out.idx1Flags.push_back(u32(f, e + 4));
                        out.idx1Offsets.push_back(u32(f, e + 8));
                        out.idx1Sizes.push_back(u32(f, e + 12));
                    }
                } else if (keep && cid.size() == 4 && cid[0] == '0' &&
                           (cid.substr(2) == "dc" || cid.substr(2) == "wb")) {
                    out.data.emplace_back(cid, std::vector<uint8_t>(f.begin() + long(b), f.begin() + long(b + size)));
                }
            }
            // The pad byte after an odd size is not counted in that size: a chunk of 5 bytes moves
            // p on by 8 + 5 + 1 = 14.
            p += 8 + uint64_t(size) + (size & 1);
        }
        return true;
    }
};

} // namespace

AviLayout walkAvi(const std::vector<uint8_t>& file, bool keepData)
{
    AviLayout out;
    if (file.size() < 12 || id(file, 0) != "RIFF" || id(file, 8) != "AVI ") {
        out.error = "not RIFF AVI";
        return out;
    }
    Walker w{file, out, keepData, ""};
    out.ok = w.walk(0, file.size(), 0);
    return out;
}

} // namespace dvtest
