/*
 * Reads a transport stream packet by packet and gathers errors and measurements in a Report
 * instead of stopping at the first problem. check() hands 188-byte packets to Checker::packet,
 * which tests the header, notes PCRs and routes the payload: PIDs named by the PMT have their PES
 * starts counted, others go to the section assembler. Finished sections feed the PAT and PMT
 * fields that steer this routing, so a PID counts as elementary only once a PMT has been parsed.
 * Timing waits for finish(), because the byte rate comes from the first and last PCR.
 */
#include "ts_checker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tscheck {

// Run over a whole section with its stored CRC at the end, the result is 0 for an intact one.
// Callers test for that instead of extracting the stored value.
uint32_t crc32(const uint8_t* p, size_t n)
{
    // Bitwise, straight from the generator polynomial.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the top of the register, since bits are taken most significant first.
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Scales seconds to ms or ns for reading and lists 20 errors at most: with 25 errors, 20 are
// printed and the rest become "5 more errors".
std::string Report::summary() const
{
    std::ostringstream o;
    o << packets << " packets, " << nullPackets << " null, pmt " << pmtPid << ", pcr " << pcrPid << ", rate " << rate
      << " B/s, pcr gap " << maxPcrGap * 1000 << " ms, pat gap " << maxPatGap * 1000 << " ms, pcr offset "
      << maxPcrOffset * 1e9 << " ns\n";
    for (const auto& [pid, s] : streams)
        o << " pid " << pid << " type " << s.streamType << " packets " << s.packets << " pes " << s.pesStarts << "\n";
    for (size_t i = 0; i < errors.size() && i < 20; ++i) o << " error: " << errors[i] << "\n";
    if (errors.size() > 20) o << " ... " << errors.size() - 20 << " more errors\n";
    return o.str();
}

namespace {

struct PidState {
    // -1 until the PID's first packet, which has nothing to be compared with.
    int lastCc = -1;
    std::vector<uint8_t> section; // being collected
    bool collecting = false;
};

// State of one pass over one stream. It keeps a reference to the options, so they must outlive it.
struct Checker {
    const Options& opt;
    Report r;
    std::map<int, PidState> pids;
    std::vector<std::pair<int64_t, int64_t>> pcrs; // byte position, PCR (27 MHz) of the PCR PID
    // PCRs are filed under their PID because they can arrive before the PMT has said which PID is
    // the PCR PID; finish() makes the choice.
    std::map<int, std::vector<std::pair<int64_t, int64_t>>> allPcrs;
    // The position is that of the packet in which the section was completed.
    std::vector<int64_t> patAt, pmtAt; // byte positions
    bool pmtSeen = false;

    explicit Checker(const Options& o) : opt(o) {}

    void error(const std::string& e) { r.errors.push_back(e); }

    // Expects one complete section, with len counting its three leading bytes and the CRC. A
    // section with a bad CRC is reported and then neither counted nor parsed, so damaged tables
    // cannot redirect the routing.
    void section(int pid, const uint8_t* s, int len, int64_t pos)
    {
        const int table = s[0];
        const bool syntax = s[1] & 0x80;
        // Sections without the syntax bit normally carry no CRC. The exception is table 0x70 at 12
        // bytes: 3 leading, 5 of time and 4 of CRC.
        if (syntax || (table == 0x70 && len == 12)) {
            if (crc32(s, size_t(len)) != 0) {
                char t[96];
                std::snprintf(t, sizeof t, "CRC of table 0x%02X on PID 0x%X at %lld", table, pid, (long long)pos);
                error(t);
                return;
            }
        }
        ++r.sections[table];
        if (table == 0x00 && pid == 0) {
            patAt.push_back(pos);
            r.transportStreamId = (s[3] << 8) | s[4];
            // Stops short of the CRC: with len 20 there are entries at 8 and 12, and 16 is already
            // the CRC.
            for (int i = 8; i + 4 <= len - 4; i += 4) {
                const int program = (s[i] << 8) | s[i + 1];
                const int p = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
                if (program == 0)
                    r.networkPid = p;
                else {
                    r.programNumber = program;
                    r.pmtPid = p;
                }
            }
        } else if (table == 0x02 && pid == r.pmtPid) {
            pmtAt.push_back(pos);
            r.pcrPid = ((s[8] & 0x1F) << 8) | s[9];
            const int info = ((s[10] & 0x0F) << 8) | s[11];
            int i = 12 + info;
            // Only the first PMT fills the stream list, which keeps pmtOrder free of repeats.
            // Later ones still have their loop length checked and still update pcrPid.
            const bool first = !pmtSeen;
            while (i + 5 <= len - 4) {
                const int type = s[i];
                const int p = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
                const int es = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
                if (first) {
                    r.streams[p].pid = p;
                    r.streams[p].streamType = type;
                    r.pmtOrder.push_back(p);
                }
                i += 5 + es;
            }
            // The entry lengths must add up exactly to the start of the CRC; a wrong descriptor
            // length leaves the loop short of it or beyond it.
            if (i != len - 4) error("PMT elementary stream loop does not end at the CRC");
            pmtSeen = true;
        } else if (table == 0x02) {
            error("PMT on a PID the PAT does not name");
        }
    }

    // Collects sections of a PSI PID (they may span packets).
    void psiPayload(int pid, bool start, const uint8_t* p, int n, int64_t pos)
    {
        PidState& st = pids[pid];
        int i = 0;
        if (start) {
            // The pointer field counts the bytes that still belong to the previous section. They
            // are appended and flushed first, before the buffer is cleared for the new section.
            const int pointer = p[0];
            i = 1;
            if (st.collecting) {
                st.section.insert(st.section.end(), p + 1, p + 1 + std::min(pointer, n - 1));
                flush(pid, st, pos);
            }
            i += pointer;
            st.section.clear();
            st.collecting = true;
        } else if (!st.collecting) {
            // A continuation without a section start seen before has no known beginning, so it is
            // dropped.
            return;
        }
        st.section.insert(st.section.end(), p + i, p + n);
        flush(pid, st, pos);
    }

    // Cuts finished sections off the front of the buffer, as one packet may complete several. An
    // unfinished one stays for the next packet. A table id of 0xFF means stuffing and ends
    // collection until the next start.
    void flush(int pid, PidState& st, int64_t pos)
    {
        for (;;) {
            std::vector<uint8_t>& s = st.section;
            if (s.empty() || s[0] == 0xFF) {
                st.collecting = s.empty() ? st.collecting : false;
                s.clear();
                return;
            }
            if (s.size() < 3) return;
            // The 12-bit length counts what follows it, hence the 3: bytes 0xB0 0x11 give 17 + 3 =
            // 20.
            const int len = (((s[1] & 0x0F) << 8) | s[2]) + 3;
            if (len > 1024) {
                error("section longer than 1024 bytes");
                s.clear();
                st.collecting = false;
                return;
            }
            if (int(s.size()) < len) return;
            section(pid, s.data(), len, pos);
            s.erase(s.begin(), s.begin() + len);
        }
    }

    // Order matters: the field length is validated before the payload offset is derived from it,
    // and continuity is checked before packets without payload leave.
    void packet(const uint8_t* p, int64_t pos)
    {
        ++r.packets;
        if (p[0] != 0x47) {
            error("sync byte missing at " + std::to_string(pos));
            return;
        }
        if (p[1] & 0x80) error("transport error indicator set");
        const bool start = p[1] & 0x40;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if ((p[3] >> 6) != 0) error("scrambled packet");
        const int afc = (p[3] >> 4) & 3;
        const int cc = p[3] & 15;
        if (afc == 0) {
            error("adaptation_field_control 00");
            return;
        }
        // Null packets leave before the continuity check, so their counters are not judged.
        if (pid == 0x1FFF) {
            ++r.nullPackets;
            return;
        }
        int at = 4;
        bool discontinuity = false;
        if (afc & 2) {
            const int len = p[4];
            // 4 header bytes, the length byte and 183 fill the packet. With a payload the limit is
            // 182, which leaves it one byte.
            if (len > (afc == 3 ? 182 : 183)) {
                error("adaptation field too long on PID " + std::to_string(pid));
                return;
            }
            if (afc == 2 && len != 183) error("adaptation-only packet whose field does not fill it");
            if (len > 0) {
                const int flags = p[5];
                discontinuity = flags & 0x80;
                if (flags & 0x10) {
                    // The flags byte plus six PCR bytes make 7.
                    if (len < 7) {
                        error("PCR flag in a short adaptation field");
                        return;
                    }
                    const uint64_t base = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
                                          (uint64_t(p[9]) << 1) | (p[10] >> 7);
                    const int ext = ((p[10] & 1) << 8) | p[11];
                    if (ext >= 300) error("PCR extension above 299");
                    allPcrs[pid].push_back({pos, int64_t(base * 300 + uint64_t(ext))});
                }
                // Stuffing after the flagged fields is 0xFF.
                const int used = 1 + ((flags & 0x10) ? 6 : 0) + ((flags & 0x08) ? 6 : 0) + ((flags & 0x04) ? 1 : 0);
                // Skipped when one of the flags in 0x0E is set; the stuffing is inspected only
                // behind a bare flags byte or a PCR.
                if (!(flags & 0x0E))
                    for (int k = 5 + used; k < 5 + len; ++k)
                        if (p[k] != 0xFF) {
                            error("stuffing byte not 0xFF in an adaptation field");
                            break;
                        }
            }
            at = 5 + len;
        }
        PidState& st = pids[pid];
        const bool payload = afc & 1;
        if (st.lastCc >= 0 && !discontinuity) {
            // The counter steps only on packets with payload, modulo 16: after 15 comes 0. An
            // adaptation-only packet repeats the last value.
            const int want = payload ? (st.lastCc + 1) & 15 : st.lastCc;
            if (cc != want) {
                char t[96];
                std::snprintf(t, sizeof t, "continuity counter %d, not %d, on PID 0x%X at %lld", cc, want, pid,
                              (long long)pos);
                error(t);
            }
        }
        if (payload || st.lastCc < 0) st.lastCc = cc;
        if (!payload) return;
        const uint8_t* d = p + at;
        const int n = 188 - at;
        auto es = r.streams.find(pid);
        if (es != r.streams.end()) {
            ++es->second.packets;
            if (start) {
                if (n < 9 || d[0] != 0 || d[1] != 0 || d[2] != 1) {
                    error("PES start missing on PID " + std::to_string(pid));
                    return;
                }
                ++es->second.pesStarts;
                if ((d[7] & 0x80) && (d[6] & 0xC0) == 0x80) ++es->second.pesWithPts;
            }
            return;
        }
        // Has to precede psiPayload, which would read the zeros of a PES start code as a pointer
        // field and the table id of a PAT.
        if (start && n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1) {
            error("PES on a PID the PMT does not name: " + std::to_string(pid));
            return;
        }
        psiPayload(pid, start, d, n, pos);
    }

    void finish()
    {
        if (r.pmtPid < 0) error("no PAT");
        if (!pmtSeen) error("no PMT");
        auto it = allPcrs.find(r.pcrPid);
        if (it == allPcrs.end() || it->second.size() < 2) {
            error("fewer than two PCRs on the PCR PID");
            return;
        }
        pcrs = it->second;
        for (const auto& [pid, list] : allPcrs)
            if (pid != r.pcrPid) error("PCR on PID " + std::to_string(pid) + ", not the PCR PID");
        r.pcrCount = int64_t(pcrs.size());
        const auto [p0, c0] = pcrs.front();
        const auto [p1, c1] = pcrs.back();
        // Keeps the division for the rate away from a zero or negative time span. After this
        // return the rate and the gaps remain 0.
        if (c1 <= c0) {
            error("PCR does not rise");
            return;
        }
        // Average over the whole span: 1,000,000 bytes across 27,000,000 ticks are 1,000,000 bytes
        // per second.
        r.rate = double(p1 - p0) * 27e6 / double(c1 - c0);
        const double packet = 188.0 / r.rate;
        for (size_t i = 0; i < pcrs.size(); ++i) {
            // The time a PCR should show at its position if the rate were perfectly constant. The
            // largest distance from that line is the offset.
            const double expect = double(c0) + double(pcrs[i].first - p0) * 27e6 / r.rate;
            r.maxPcrOffset = std::max(r.maxPcrOffset, std::fabs(double(pcrs[i].second) - expect) / 27e6);
            if (i) r.maxPcrGap = std::max(r.maxPcrGap, double(pcrs[i].second - pcrs[i - 1].second) / 27e6);
        }
        if (r.maxPcrOffset > opt.pcrJitter)
            error("PCR off the byte-position line by " + std::to_string(r.maxPcrOffset * 1e9) + " ns");
        if (r.maxPcrGap > opt.maxPcrInterval + packet + 1e-9)
            error("PCR gap of " + std::to_string(r.maxPcrGap * 1000) + " ms");
        // Turns byte distances into seconds with the average rate and writes the largest into the
        // report field passed by reference. With fewer than two positions the gap stays 0.
        auto gaps = [&](const std::vector<int64_t>& at, double& worst, const char* what) {
            for (size_t i = 1; i < at.size(); ++i) worst = std::max(worst, double(at[i] - at[i - 1]) / r.rate);
            if (worst > opt.maxPsiInterval + 2 * packet + 1e-9)
                error(std::string(what) + " gap of " + std::to_string(worst * 1000) + " ms");
        };
        gaps(patAt, r.maxPatGap, "PAT");
        gaps(pmtAt, r.maxPmtGap, "PMT");
    }
};

} // namespace

Report check(const std::vector<uint8_t>& data, const Options& options)
{
    Checker c(options);
    if (data.size() % 188) c.error("length not a multiple of 188");
    // A partial packet at the end is reported above but not read.
    for (size_t pos = 0; pos + 188 <= data.size(); pos += 188) c.packet(data.data() + pos, int64_t(pos));
    c.finish();
    return c.r;
}

} // namespace tscheck
