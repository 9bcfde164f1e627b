// A checker of MPEG-2 transport streams written from ISO/IEC 13818-1: packet
// sync and header syntax, continuity counters per PID, adaptation fields and
// PCR, PSI sections (PAT, PMT) with their CRC-32, the repetition of the tables
// and the PCR spacing measured in PCR time, and PES starts per elementary PID.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tscheck {

struct Options {
    double maxPsiInterval = 0.1;   // seconds between PATs and between PMTs (plus two packets:
                                   // a PCR packet may come first)
    double maxPcrInterval = 0.025; // seconds between PCRs of the PCR PID (plus one packet)
    double pcrJitter = 500e-9;     // seconds a PCR may lie off the line of the byte positions
};

struct Elementary {
    int pid = 0;
    int streamType = 0;
    int64_t packets = 0;
    int64_t pesStarts = 0;
    int64_t pesWithPts = 0;
};

struct Report {
    int64_t packets = 0;
    int64_t nullPackets = 0;
    int transportStreamId = -1;
    int programNumber = -1;
    int pmtPid = -1;
    int networkPid = -1;
    int pcrPid = -1;
    double rate = 0; // bytes per second between the first and last PCR
    int64_t pcrCount = 0;
    double maxPcrGap = 0; // seconds
    double maxPatGap = 0, maxPmtGap = 0;
    double maxPcrOffset = 0;           // seconds off the byte-position line
    std::map<int, int64_t> sections;   // table id -> sections with a good CRC (or none to check)
    std::map<int, Elementary> streams; // by PID, from the PMT
    std::vector<int> pmtOrder;         // PIDs in PMT order
    std::vector<std::string> errors;
    std::string summary() const;
};

Report check(const std::vector<uint8_t>& data, const Options& options = {});

// The CRC-32 of ISO/IEC 13818-1 Annex A (MSB first, initial all ones, no final inversion).
uint32_t crc32(const uint8_t* p, size_t n);

} // namespace tscheck
