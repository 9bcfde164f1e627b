/*
 * Simulates the decoder's buffers for the streams of a transport stream and reports overflows and
 * access units that arrive late. Walker::run() lets tables() find the streams and their packets,
 * then collects the PCRs, from which arrival() gives a byte its time. For a stream whose kind it
 * recognises, stream() rebuilds the elementary bytes, times them through the transport buffer,
 * splits them into units and plays arrivals against removals in the main buffer. The order is
 * fixed: arrival() needs two PCRs, and sizes() needs the assembled bytes. Results are stored in
 * the Report by PID.
 */
#include "tstd_walker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tstd {

std::string Report::summary() const
{
    std::ostringstream o;
    for (const auto& [pid, b] : buffers)
        o << "pid 0x" << std::hex << pid << std::dec << " " << b.kind << ": TB peak " << b.tbPeak << "/512 ("
          << b.tbOverflows << " over), main peak " << b.mainPeak << "/" << b.mainSize << " (" << b.overflows
          << " over), " << b.underflows << " late of " << b.units << " units, worst " << b.worstLate * 1000 << " ms\n";
    // Prints at most 20 messages, fewer than the 40 that Walker::error keeps.
    for (size_t i = 0; i < errors.size() && i < 20; ++i) o << " error: " << errors[i] << "\n";
    return o.str();
}

namespace {

// Refers to a packet by its position; the bytes stay in the input vector.
struct Packet {
    int64_t pos;
    bool start;
    int payload; // offset of the payload in the packet, 188 when none
};

// What the PMT says about a stream, plus its packets in file order. A registration of 0 means that
// no registration descriptor was found.
struct Es {
    int pid = 0, type = 0;
    uint32_t registration = 0;
    bool ac3Descriptor = false;
    std::vector<Packet> packets;
};

// A run of PES bytes entering the main buffer at one time.
struct Chunk {
    int64_t from, to; // elementary stream offsets [from, to)
    int64_t header;   // PES header bytes that came with it
    double at;
};

// A stamp of -1 means the header carried none, or that it was not wholly within the first packet.
struct Pes {
    int64_t start; // elementary stream offset of its payload
    int64_t header;
    int64_t pts = -1, dts = -1; // 90 kHz
};

struct Unit {
    int64_t from, to;
    double decode = -1; // seconds
    int64_t header = 0; // PES header bytes removed with it
};

// Joins the 33 bits of a time stamp from five bytes, dropping the marker bits. Bytes 21 00 05 BF
// 21 (hex) give 2 << 15 | 191 << 7 | 16 = 90000, which is one second.
int64_t stamp(const uint8_t* b)
{
    return (int64_t(b[0] >> 1) & 7) << 30 | int64_t(b[1]) << 22 | int64_t(b[2] >> 1) << 15 | int64_t(b[3]) << 7 |
           (b[4] >> 1);
}

// Holds references to the input and the report, so both must outlive it; walk() keeps them for the
// length of the call.
class Walker {
public:
    Walker(const std::vector<uint8_t>& d, Report& r) : d_(d), r_(r) {}
    void run();

private:
    const std::vector<uint8_t>& d_;
    Report& r_;
    int pmtPid_ = -1, pcrPid_ = -1;
    bool formatRegistered_ = false; // the program's registration descriptor names its format
    std::map<int, Es> es_;
    std::vector<std::pair<int64_t, int64_t>> pcr_; // byte index of the base's last bit, 27 MHz

    void error(const std::string& e)
    {
        // Caps the list so that a badly broken stream does not flood it. The counters in Buffer go
        // on counting beyond the cap.
        if (r_.errors.size() < 40) r_.errors.push_back(e);
    }
    double arrival(int64_t i) const;
    void tables();
    void stream(Es& e, Buffer& b);
    bool sizes(Buffer& b, const std::vector<uint8_t>& es);
    std::vector<Unit> videoUnits(const std::vector<uint8_t>& es, double& period);
    std::vector<Unit> audioUnits(const std::vector<uint8_t>& es, bool ac3, double& duration);
};

// 2.4.2.2: byte i arrives at PCR(i'')/27 MHz + (i - i'') / transport rate, the
// rate given by the PCRs on either side; outside the first and last PCR the
// nearest pair's rate goes on.
double Walker::arrival(int64_t i) const
{
    // INT64_MAX as the second member makes a PCR at exactly byte i count as already passed. The
    // clamp then keeps both k - 1 and k valid at the ends, which requires at least two PCRs; run()
    // makes sure of that.
    size_t k = size_t(std::upper_bound(pcr_.begin(), pcr_.end(), std::make_pair(i, INT64_MAX)) - pcr_.begin());
    k = std::clamp<size_t>(k, 1, pcr_.size() - 1);
    const auto& a = pcr_[k - 1];
    const auto& b = pcr_[k];
    // With PCRs of 0 at byte 10 and 27,000,000 at byte 1,000,010 the rate is 1,000,000 bytes per
    // second, so byte 500,010 arrives at 0.5 s.
    const double rate = double(b.first - a.first) / (double(b.second - a.second) / 27e6);
    return double(a.second) / 27e6 + double(i - a.first) / rate;
}

// Does everything in one pass. Packets of a stream are recorded from the first accepted PMT
// onward, so payload ahead of it does not enter the simulation.
void Walker::tables()
{
    for (size_t pos = 0; pos + 188 <= d_.size(); pos += 188) {
        const uint8_t* p = &d_[pos];
        if (p[0] != 0x47) continue;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const int afc = (p[3] >> 4) & 3;
        int at = 4;
        if (afc & 2) at = 5 + p[4];
        if (!(afc & 1) || at >= 188) continue;
        const bool start = p[1] & 0x40;
        auto it = es_.find(pid);
        if (it != es_.end()) {
            it->second.packets.push_back({int64_t(pos), start, at});
            continue;
        }
        if (!start) continue;
        // Skips the pointer field and the bytes it counts, to reach the section that starts in
        // this packet.
        const uint8_t* s = p + at + 1 + p[at];
        if (s + 3 > p + 188) continue;
        const int len = ((s[1] & 0x0F) << 8) | s[2];
        // Only sections that lie entirely in one packet are read; a longer one is passed over.
        if (s + 3 + len > p + 188) continue;
        if (pid == 0 && s[0] == 0x00) {
            for (int i = 8; i + 4 <= 3 + len - 4; i += 4)
                if ((s[i] << 8 | s[i + 1]) != 0) pmtPid_ = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
        } else if (pid == pmtPid_ && s[0] == 0x02 && es_.empty()) {
            // Reached while es_ is still empty, so the first PMT that names a stream settles the
            // list and later versions do not change it.
            pcrPid_ = ((s[8] & 0x1F) << 8) | s[9];
            const int programInfo = ((s[10] & 0x0F) << 8) | s[11];
            for (int k = 12; k + 2 <= 12 + programInfo; k += 2 + s[k + 1])
                if (s[k] == 0x05) formatRegistered_ = true;
            int i = 12 + programInfo;
            while (i + 5 <= 3 + len - 4) {
                Es e;
                e.type = s[i];
                e.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
                const int info = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
                for (int k = i + 5; k + 2 <= i + 5 + info; k += 2 + s[k + 1]) {
                    // The length test makes sure that the four identifier bytes belong to this
                    // descriptor.
                    if (s[k] == 0x05 && s[k + 1] >= 4)
                        e.registration = uint32_t(s[k + 2]) << 24 | uint32_t(s[k + 3]) << 16 | s[k + 4] << 8 | s[k + 5];
                    if (s[k] == 0x6A) e.ac3Descriptor = true;
                }
                es_[e.pid] = e;
                i += 5 + info;
            }
        }
    }
}

// Main buffer size and TB rate by the stream's kind; video needs its sequence header.
bool Walker::sizes(Buffer& b, const std::vector<uint8_t>& es)
{
    if (b.kind == "mpegaudio") {
        b.mainSize = 3584;
        // Rates are kept in bytes per second: 2 Mbit/s are 250,000.
        b.rx = 2e6 / 8;
        return true;
    }
    if (b.kind == "ac3") {
        b.mainSize = 2592;
        b.rx = 2e6 / 8;
        return true;
    }
    // Finds the first sequence header with its 12 bytes complete, since the bit rate and buffer
    // size are read up to h[11].
    size_t q = 0;
    while (q + 12 <= es.size() && !(es[q] == 0 && es[q + 1] == 0 && es[q + 2] == 1 && es[q + 3] == 0xB3)) ++q;
    if (q + 12 > es.size()) {
        error("no sequence header on PID " + std::to_string(b.pid));
        return false;
    }
    const uint8_t* h = &es[q];
    // The rate is an 18-bit number in units of 400 bit/s, spread over 8, 8 and 2 bits: 15000
    // stands for 6 Mbit/s.
    const double bitRate = double(int64_t(h[8]) << 10 | int64_t(h[9]) << 2 | (h[10] >> 6)) * 400;
    int64_t vbv = ((h[10] & 0x1F) << 5) | (h[11] >> 3);
    int pli = -1;
    // Looks for the sequence extension (identifier 1) within 300 bytes of the header. If none
    // turns up, pli stays -1, which is accepted for MPEG-1 but is an error for MPEG-2.
    for (size_t k = q + 12; k + 10 <= es.size() && k < q + 300; ++k)
        if (es[k] == 0 && es[k + 1] == 0 && es[k + 2] == 1 && es[k + 3] == 0xB5 && (es[k + 4] >> 4) == 1) {
            pli = ((es[k + 4] & 0x0F) << 4) | (es[k + 5] >> 4);
            vbv |= int64_t(es[k + 7]) << 10; // vbv_buffer_size_extension
            break;
        }
    // The size is coded in units of 16384 bits: 112 gives 1,835,008 bits, or 229,376 bytes.
    const double eb = double(vbv) * 16384 / 8;
    double rmax, vbvMax;
    if (b.kind == "mpeg1video") {
        rmax = std::max(1.856e6, bitRate);
        vbvMax = eb * 8;
    } else {
        if (pli < 0) {
            error("MPEG-2 video without a sequence extension on PID " + std::to_string(b.pid));
            return false;
        }
        const int profile = (pli >> 4) & 7, level = pli & 15;
        // Rmax and VBVmax of ISO/IEC 13818-2 tables 8-12 and 8-13 (4:2:2 profile: 8-15).
        if (pli == 0x85) {
            rmax = 50e6, vbvMax = 9437184;
        } else if (pli == 0x82) {
            rmax = 300e6, vbvMax = 47185920;
        } else if (profile == 1) {
            rmax = level == 8 ? 20e6 : level == 6 ? 80e6 : 100e6;
            vbvMax = level == 8 ? 2441216 : level == 6 ? 9781248 : 12222464;
        } else {
            rmax = level == 10 ? 4e6 : level == 8 ? 15e6 : level == 6 ? 60e6 : 80e6;
            vbvMax = level == 10 ? 475136 : level == 8 ? 1835008 : level == 6 ? 7340032 : 9781248;
        }
    }
    // In bits: 4 ms at the maximum rate for multiplexing, and 1/750 s at the transport buffer's
    // output rate, taken as at least 2 Mbit/s, for overhead.
    const double bsMux = 0.004 * rmax, bsOh = std::max(1.2 * rmax, 2e6) / 750;
    b.rx = 1.2 * rmax / 8;
    // eb cancels out, so for MPEG-2 the size follows from the profile and level alone; for MPEG-1
    // vbvMax was itself derived from eb. With rmax 15 Mbit/s and vbvMax 1835008 it is (60000 +
    // 24000 + 1835008) / 8 = 239,876 bytes.
    b.mainSize = int64_t(eb + (bsMux + bsOh + vbvMax - eb * 8) / 8);
    return true;
}

// Video access units: a picture with the sequence and group headers in front of it.
std::vector<Unit> Walker::videoUnits(const std::vector<uint8_t>& es, double& period)
{
    static const double rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    std::vector<Unit> u;
    // Start of the next unit. It stays at the first header after a picture, so that sequence and
    // group headers go with the picture they precede.
    int64_t pending = 0;
    bool picture = false;
    for (size_t i = 0; i + 8 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        const int c = es[i + 3];
        // The low four bits are the frame rate code: 3 selects 25 frames and a period of 0.04 s.
        // Codes outside 1 to 8 leave the period as it was.
        if (c == 0xB3 && (es[i + 7] & 15) >= 1 && (es[i + 7] & 15) <= 8) period = 1 / rates[es[i + 7] & 15];
        // Only the first header after a picture closes the unit. A group header right behind a
        // sequence header finds picture false and changes nothing.
        if ((c == 0xB3 || c == 0xB8) && picture) {
            u.back().to = int64_t(i);
            pending = int64_t(i);
            picture = false;
        }
        if (c == 0x00) {
            if (picture) {
                u.back().to = int64_t(i);
                pending = int64_t(i);
            }
            // The end is provisional: the next header or picture moves it back, and the last unit
            // keeps the end of the stream.
            u.push_back({pending, int64_t(es.size())});
            picture = true;
        }
    }
    return u;
}

// Steps from frame to frame by the computed length, not by searching for sync words, so a wrong
// length shows up as lost sync at the next frame. The duration is that of the last frame read.
std::vector<Unit> Walker::audioUnits(const std::vector<uint8_t>& es, bool ac3, double& duration)
{
    static const int l2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int l1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static const int fs[3] = {44100, 48000, 32000};
    static const int ac3k[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
    std::vector<Unit> u;
    size_t i = 0;
    while (i + 6 <= es.size()) {
        int64_t len;
        if (ac3) {
            // ATSC A/52 5.3.1 and table 5.18.
            if (es[i] != 0x0B || es[i + 1] != 0x77) break;
            const int fscod = es[i + 4] >> 6, code = es[i + 4] & 0x3F;
            if (fscod == 3 || code > 37) break;
            const int k = ac3k[code / 2];
            // k is in kbit/s, and the frame size is counted in 16-bit words and doubled. At 384
            // kbit/s a frame has 1536 bytes at 48 kHz. At 44.1 kHz it has 835 words or 1670 bytes,
            // and an odd code adds one word.
            len = 2 * (fscod == 0 ? 2 * k : fscod == 2 ? 3 * k : k * 1536000 / 44100 / 16 + (code & 1));
            duration = 1536.0 / (fscod == 0 ? 48000 : fscod == 1 ? 44100 : 32000);
        } else {
            // ISO/IEC 11172-3 2.4.2.3.
            if (es[i] != 0xFF || (es[i + 1] & 0xE0) != 0xE0) break;
            const int layer = 4 - ((es[i + 1] >> 1) & 3), bri = es[i + 2] >> 4, sri = (es[i + 2] >> 2) & 3;
            if (layer > 3 || bri == 0 || bri == 15 || sri == 3) break;
            const int pad = (es[i + 2] >> 1) & 1;
            len = layer == 1 ? (12000 * l1[bri] / fs[sri] + pad) * 4 : 144000 * l2[bri] / fs[sri] + pad;
            duration = (layer == 1 ? 384.0 : 1152.0) / fs[sri];
        }
        u.push_back({int64_t(i), std::min<int64_t>(int64_t(i) + len, int64_t(es.size()))});
        i += size_t(len);
    }
    // Fewer than 6 bytes left over is a normal end; more means the loop stopped at something that
    // is not a frame header.
    if (i + 6 <= es.size()) error("audio frames lost their sync");
    return u;
}

void Walker::stream(Es& e, Buffer& b)
{
    // TBn: whole packets in, Rxn out; the payload of a packet reaches the main
    // buffer when its last byte has left TBn.
    std::vector<uint8_t> es;
    std::vector<Chunk> chunks;
    std::vector<Pes> pes;
    int64_t pesLeft = 0; // header bytes of the current PES still to come
    for (const Packet& p : e.packets) {
        const uint8_t* q = &d_[size_t(p.pos) + size_t(p.payload)];
        int n = 188 - p.payload;
        int64_t header = 0;
        if (p.start) {
            if (n < 9 || q[0] || q[1] || q[2] != 1) {
                error("PES start missing on PID " + std::to_string(e.pid));
                // An empty chunk keeps chunks and e.packets in step, because the timing loop below
                // pairs them by index.
                chunks.push_back({int64_t(es.size()), int64_t(es.size()), 0, 0});
                continue;
            }
            // Nine fixed bytes plus the length given in the ninth. With a PTS alone q[8] is at
            // least 5, which makes 14 bytes.
            Pes s{int64_t(es.size()), 9 + q[8]};
            if ((q[7] & 0x80) && n >= 14) s.pts = stamp(q + 9);
            if ((q[7] & 0x40) && n >= 19) s.dts = stamp(q + 14);
            pes.push_back(s);
            pesLeft = s.header;
        }
        // A header can run on into following packets, so each takes its share and only the
        // remainder counts as elementary data.
        header = std::min<int64_t>(pesLeft, n);
        pesLeft -= header;
        q += header;
        n -= int(header);
        chunks.push_back({int64_t(es.size()), int64_t(es.size()) + n, header, 0});
        es.insert(es.end(), q, q + n);
    }
    if (!sizes(b, es)) return;
    double level = 0, last = 0;
    for (size_t i = 0; i < e.packets.size(); ++i) {
        const double t = arrival(e.packets[i].pos + 187);
        // Drains what left since the previous packet, never below empty, then adds the whole
        // packet. At 250,000 bytes per second a pause of 1 ms drains 250 bytes, so a level of 188
        // falls to 0 and returns to 188.
        level = std::max(0.0, level - b.rx * (t - last)) + 188;
        last = t;
        b.tbPeak = std::max<int64_t>(b.tbPeak, int64_t(std::ceil(level - 1e-6)));
        if (level > 512 + 1e-6) ++b.tbOverflows;
        // The packet's last byte leaves once everything ahead of it has drained: from an empty
        // buffer at 250,000 bytes per second that is 188 / 250000 = 0.752 ms after arrival.
        if (i < chunks.size()) chunks[i].at = t + level / b.rx;
    }
    const bool video = b.kind == "mpeg1video" || b.kind == "mpeg2video";
    double period = 0.04;
    std::vector<Unit> units = video ? videoUnits(es, period) : audioUnits(es, b.kind == "ac3", period);
    b.units = int64_t(units.size());
    if (units.empty()) return;
    // Time stamps: those of a PES belong to the first unit that begins in its payload.
    size_t k = 0;
    for (size_t j = 0; j < pes.size(); ++j) {
        const int64_t end = j + 1 < pes.size() ? pes[j + 1].start : int64_t(es.size());
        while (k < units.size() && units[k].from < pes[j].start) ++k;
        // k only moves forward, as PES starts and units are both in stream order. If no unit
        // begins in this PES, its time stamp is not used.
        if (k < units.size() && units[k].from < end) {
            // The DTS wins where there is one, since removal happens at decoding time; without it
            // the two times are equal and the PTS serves.
            if (pes[j].pts >= 0) units[k].decode = double(pes[j].dts >= 0 ? pes[j].dts : pes[j].pts) / 90000;
            if (!video) units[k].header += pes[j].header;
        } else if (!video && k < units.size()) {
            // The header occupies audio buffer space even when no unit starts in its PES, so the
            // next unit takes it out. Without this, held would creep upward.
            units[k].header += pes[j].header;
        }
    }
    double prev = -1;
    for (Unit& u : units) {
        // A unit without a stamp follows its predecessor by one period: after 1.00 s at 25 frames
        // comes 1.04 s. An unstamped first unit is placed at 0.
        if (u.decode < 0) u.decode = prev < 0 ? 0 : prev + period;
        prev = u.decode;
    }
    // The main buffer: arrivals in time order against the removals.
    size_t c = 0, removed = 0;
    int64_t held = 0;
    auto arrive = [&](const Chunk& ch) {
        // PES headers take up room in the audio buffer but not in the video buffer; the removal
        // below makes the same distinction, and the two must agree.
        held += ch.to - ch.from + (video ? 0 : ch.header);
        b.mainPeak = std::max(b.mainPeak, held);
        // The increment runs only when the buffer is over its size, so every excess is counted but
        // just the first three are reported.
        if (held > b.mainSize && ++b.overflows <= 3)
            error("main buffer of PID " + std::to_string(b.pid) + " holds " + std::to_string(held) + " > " +
                  std::to_string(b.mainSize) + " bytes at " + std::to_string(ch.at) + " s");
    };
    for (const Unit& u : units) {
        while (c < chunks.size() && chunks[c].at <= u.decode) arrive(chunks[c++]);
        // Complete by its decoding time?
        double complete = u.decode;
        // Everything due by the decoding time is already in, so a waiting chunk that begins before
        // the unit's end means the unit is incomplete.
        if (c < chunks.size() && chunks[c].from < u.to) {
            size_t j = c;
            while (j < chunks.size() && chunks[j].to < u.to) ++j;
            // If the stream ends before the unit is whole, complete stays at the decoding time:
            // the unit counts as late but adds nothing to worstLate.
            if (j < chunks.size()) complete = chunks[j].at;
            ++b.underflows;
            b.worstLate = std::max(b.worstLate, complete - u.decode);
            if (b.underflows <= 3)
                error("unit of PID " + std::to_string(b.pid) + " due " + std::to_string(u.decode) + " s complete at " +
                      std::to_string(complete) + " s");
            while (c <= j && c < chunks.size()) arrive(chunks[c++]);
        }
        // Late chunks were taken in just before, so the unit's bytes are held when they are
        // subtracted.
        held -= u.to - u.from + (video ? 0 : u.header);
        ++removed;
    }
    while (c < chunks.size()) arrive(chunks[c++]);
}

void Walker::run()
{
    tables();
    if (pmtPid_ < 0 || es_.empty()) {
        error("no PAT or PMT");
        return;
    }
    // PCRs of the PCR PID only (collected again now that it is known).
    pcr_.clear();
    for (size_t pos = 0; pos + 188 <= d_.size(); pos += 188) {
        const uint8_t* p = &d_[pos];
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        // Needs an adaptation field of at least 7 bytes with the PCR flag set: the flags byte and
        // six bytes of PCR.
        if (pid != pcrPid_ || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) continue;
        const int64_t base =
            int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 | int64_t(p[9]) << 1 | (p[10] >> 7);
        // The base's last bit lies in byte 10 of the packet, and arrival() measures its distances
        // from that byte.
        pcr_.push_back({int64_t(pos) + 10, base * 300 + (((p[10] & 1) << 8) | p[11])});
    }
    if (pcr_.size() < 2) {
        error("fewer than two PCRs");
        return;
    }
    for (auto& [pid, e] : es_) {
        Buffer b;
        b.pid = pid;
        b.streamType = e.type;
        if (e.type == 0x01) b.kind = "mpeg1video";
        if (e.type == 0x02) b.kind = "mpeg2video";
        if (e.type == 0x03 || e.type == 0x04 || e.type == 0x0F) b.kind = "mpegaudio";
        // Comes after the other types, so an AC-3 descriptor or registration overrides a kind
        // chosen from the stream type.
        if (e.type == 0x81 || e.ac3Descriptor || e.registration == 0x41432D33) b.kind = "ac3";
        // A format that registers itself may carry private streams of its own (HDV's auxiliary data).
        if (b.kind.empty() && formatRegistered_ && e.type >= 0x80) continue;
        if (b.kind.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "PID 0x%X: stream type 0x%02X without a descriptor that names its coding",
                          unsigned(pid), unsigned(e.type));
            // Without a kind there is no buffer model to apply, so the stream is reported and gets
            // no entry in buffers.
            error(text);
            continue;
        }
        stream(e, b);
        r_.buffers[pid] = b;
    }
}

} // namespace

Report walk(const std::vector<uint8_t>& ts)
{
    Report r;
    Walker(ts, r).run();
    return r;
}

} // namespace tstd
