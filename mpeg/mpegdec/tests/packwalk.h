// Program-stream walk for the tests: the private stream 1 packets of one substream kind,
// found pack by pack from the start of the file (independent of the reader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rdtest {

// The first `bytes` bytes from the substream id of every private stream 1 packet whose
// substream id has (id & mask) == value: 0xF8/0xA0 LPCM, 0xF8/0x80 AC3.
inline std::vector<std::vector<uint8_t>> substreamPackets(const std::vector<uint8_t>& d, uint8_t mask, uint8_t value,
                                                          size_t bytes)
{
    std::vector<std::vector<uint8_t>> found;
    size_t at = 0;
    while (at + 14 <= d.size() && !d[at] && !d[at + 1] && d[at + 2] == 1) {
        const int code = d[at + 3];
        if (code == 0xBA) {
            at += 14 + (d[at + 13] & 7);
            continue;
        }
        if (code == 0xB9) break;
        const size_t sub = at + 9 + d[at + 8];
        if (code == 0xBD && sub + bytes <= d.size() && (d[sub] & mask) == value)
            found.emplace_back(d.begin() + static_cast<ptrdiff_t>(sub),
                               d.begin() + static_cast<ptrdiff_t>(sub + bytes));
        at += 6 + ((size_t{d[at + 4]} << 8) | d[at + 5]);
    }
    return found;
}

// The first LPCM packet's substream id and five header bytes (frame count, first access
// unit pointer, emphasis/mute/frame number, quantisation/frequency/channels).
inline std::vector<uint8_t> firstLpcmPacket(const std::vector<uint8_t>& d)
{
    auto all = substreamPackets(d, 0xF8, 0xA0, 6);
    return all.empty() ? std::vector<uint8_t>{} : all.front();
}

// The first AC3 packet's substream id, frame count and first access unit pointer.
inline std::vector<uint8_t> firstAc3Packet(const std::vector<uint8_t>& d)
{
    auto all = substreamPackets(d, 0xF8, 0x80, 4);
    return all.empty() ? std::vector<uint8_t>{} : all.front();
}

} // namespace rdtest
