// A checker of MPEG-1 system streams and MPEG-2 program streams written from
// ISO/IEC 11172-1 and ISO/IEC 13818-1: pack, system header and PES syntax,
// SCR progress against the declared mux rate, time stamps, and a decoder
// buffer (STD / P-STD) simulation per elementary stream.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pscheck {

struct Options {
    int sectorSize = 0;        // every pack exactly this long (0: not checked)
    int systemHeaderPacks = 1; // leading packs that must carry a system header
    bool expectMpeg1 = false;
    int zeroTrail = 0; // zero bytes allowed at the end of a sector (VCD audio)
};

struct AccessUnit {
    int64_t start = 0; // stream byte offset
    int64_t end = 0;
    int64_t dts = -1; // 27 MHz, -1 none given
    int64_t pts = -1;
    int64_t removal = 0; // decoding time used by the simulation
};

struct Stream {
    int id = 0; // stream_id, or 0x100 + sub-stream id under private stream 1
    int64_t packets = 0;
    int64_t bytes = 0;
    int bufferSize = 0; // bytes, from the STD fields
    std::vector<AccessUnit> units;
    int64_t firstPts = -1;
    int overflows = 0;
    int underflows = 0;
    int64_t maxLead = 0; // largest PTS - SCR of a time stamp, 27 MHz
};

struct Report {
    bool mpeg1 = false;
    int packs = 0;
    int systemHeaders = 0;
    int paddingPackets = 0;
    int64_t muxRate = 0; // 50 bytes/s units of the first pack
    bool endCode = false;
    std::map<int, Stream> streams;
    std::vector<std::string> errors;
    std::string summary() const;
};

Report check(const std::vector<uint8_t>& data, const Options& options);

} // namespace pscheck
