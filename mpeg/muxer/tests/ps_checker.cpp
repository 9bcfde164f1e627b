/*
 * Walks an MPEG-1 system stream or MPEG-2 program stream pack by pack, checking header syntax,
 * clock and packet layout, then tests whether each stream's data fits a model decoder buffer and
 * arrives in time. Each pack header sets the clock, position and rate from which the packets after
 * it get their arrival times, so it must be parsed before them. Packet payloads are joined per
 * stream, and only once the walk is over are they cut into access units and run through the buffer
 * model. Findings gather as messages and figures in one shared report.
 */
#include "ps_checker.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace pscheck {

namespace {

// The payload of one packet, as a range of StreamState::es plus its timing. All times count 27 MHz
// ticks, and -1 means the packet had no such time stamp.
struct Piece {
    int64_t streamOffset;
    int64_t length;
    int64_t arrivalFirst; // 27 MHz arrival of the first and last byte
    int64_t arrivalLast;
    int64_t pts = -1, dts = -1;
};

// What has been gathered for one stream. pes() appends to es and pieces together, so the pieces
// are in order and cover es without gaps.
struct StreamState {
    Stream info;
    // Bytes of LPCM in 1/600 s. The default 320 is 80 samples at 48 kHz, times 2 channels, times 2
    // bytes.
    int lpcmFrame = 320;
    std::vector<uint8_t> es;
    std::vector<Piece> pieces;
};

class Reader {
public:
    Reader(const std::vector<uint8_t>& d, Report& r) : d_(d), r_(r) {}

    void run(const Options& o);

private:
    // Both references belong to the caller and must outlive the Reader.
    const std::vector<uint8_t>& d_;
    Report& r_;
    // Keyed by stream id, or by 0x100 plus the substream number for private stream 1, so the two
    // ranges cannot collide.
    std::map<int, StreamState> st_;
    int64_t scr_ = 0;
    int64_t packStart_ = 0;
    // In units of 50 bytes per second, as coded in the pack header.
    int64_t rate_ = 0;
    // -1 until the first pack is read, which keeps the SCR rise check from running without a
    // predecessor.
    int64_t lastScr_ = -1;
    int64_t lastPackStart_ = 0;

    // Keeps the first 40 messages and drops the rest, so a badly broken stream cannot flood the
    // report and the list size is not a full error count.
    void error(const std::string& s)
    {
        if (r_.errors.size() < 40) r_.errors.push_back(s);
    }
    // Tests for a start code at p. A negative code accepts any fourth byte, and fewer than four
    // remaining bytes give false.
    bool sc(size_t p, int code) const
    {
        return p + 4 <= d_.size() && d_[p] == 0 && d_[p + 1] == 0 && d_[p + 2] == 1 && (code < 0 || d_[p + 3] == code);
    }
    int u16(size_t p) const { return (d_[p] << 8) | d_[p + 1]; }
    // Reads a 33-bit time stamp split 3, 15 and 15 bits, with a marker bit after each part, and
    // scales it from 90 kHz to 27 MHz. Bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000,
    // returned as 27000000, one second. A wrong prefix or marker is reported, but the value is
    // still returned.
    int64_t timestamp(size_t p, int prefix, const char* what)
    {
        const uint8_t* b = &d_[p];
        if ((b[0] >> 4) != prefix || !(b[0] & 1) || !(b[2] & 1) || !(b[4] & 1))
            error(std::string("bad ") + what + " field at " + std::to_string(p));
        int64_t v = (int64_t(b[0] >> 1) & 7) << 30;
        v |= int64_t(b[1]) << 22;
        v |= int64_t(b[2] >> 1) << 15;
        v |= int64_t(b[3]) << 7;
        v |= int64_t(b[4] >> 1);
        return v * 300;
    }
    int64_t arrival(size_t p) const
    {
        // The SCR names the arrival of the byte holding its last bit; later bytes follow at the mux rate.
        const int64_t ref = packStart_ + (r_.mpeg1 ? 8 : 9);
        if (rate_ <= 0) return scr_;
        // Multiplies before dividing to keep precision. At rate 3528, which is 176400 bytes per
        // second, a byte 2048 positions after the reference arrives 313469 ticks later.
        return scr_ + (int64_t(p) - ref) * 27000000 / (rate_ * 50);
    }
    bool packHeader(size_t& p);
    bool systemHeader(size_t& p);
    bool pes(size_t& p);
    void finish();
    void videoUnits(StreamState& s);
    // kind is 0 for MPEG audio and 1 for AC-3; any other value is itself the LPCM frame size in
    // bytes, which is at least 160 and so cannot be mistaken for the first two.
    void audioUnits(StreamState& s, int kind);
    void simulate(StreamState& s);
};

// Leaves p after the header and its stuffing, and sets packStart_, scr_ and rate_, which arrival()
// needs for the packets that follow. False stops the walk.
bool Reader::packHeader(size_t& p)
{
    packStart_ = int64_t(p);
    if (p + 12 > d_.size()) {
        error("truncated pack header");
        return false;
    }
    const uint8_t b4 = d_[p + 4];
    const bool mpeg1 = (b4 >> 4) == 2;
    // The first pack settles the form for the whole report, and pes() picks its header syntax by
    // it. A later change is reported but does not switch the form.
    if (r_.packs == 0)
        r_.mpeg1 = mpeg1;
    else if (mpeg1 != r_.mpeg1)
        error("pack header form changes at " + std::to_string(p));
    if (mpeg1) {
        scr_ = timestamp(p + 4, 2, "SCR");
        if (!(d_[p + 9] & 0x80) || !(d_[p + 11] & 1)) error("pack header marker bits at " + std::to_string(p));
        rate_ = (int64_t(d_[p + 9] & 0x7F) << 15) | (int64_t(d_[p + 10]) << 7) | (d_[p + 11] >> 1);
        p += 12;
    } else {
        if (p + 14 > d_.size() || (b4 >> 6) != 1) {
            error("bad MPEG-2 pack header at " + std::to_string(p));
            return false;
        }
        const uint8_t* b = &d_[p + 4];
        if (!(b[0] & 4) || !(b[2] & 4) || !(b[4] & 4) || !(b[5] & 1) || (b[8] & 3) != 3)
            error("pack header marker bits at " + std::to_string(p));
        // The 33-bit base is again 3, 15 and 15 bits, but here marker bits and byte limits cut it
        // into seven fragments.
        int64_t base = (int64_t(b[0] >> 3) & 7) << 30;
        base |= int64_t(b[0] & 3) << 28;
        base |= int64_t(b[1]) << 20;
        base |= int64_t(b[2] >> 3) << 15;
        base |= int64_t(b[2] & 3) << 13;
        base |= int64_t(b[3]) << 5;
        base |= int64_t(b[4] >> 3);
        // The extension counts 27 MHz ticks within one 90 kHz tick: base 1 with extension 150
        // gives 450.
        const int ext = ((b[4] & 3) << 7) | (b[5] >> 1);
        scr_ = base * 300 + ext;
        rate_ = (int64_t(b[6]) << 14) | (int64_t(b[7]) << 6) | (b[8] >> 2);
        const int stuffing = b[9] & 7;
        p += 14 + size_t(stuffing);
    }
    if (r_.packs == 0) r_.muxRate = rate_;
    if (rate_ <= 0) error("mux rate 0 at " + std::to_string(packStart_));
    if (lastScr_ >= 0 && rate_ > 0) {
        // The previous pack's bytes take their time at the declared rate.
        const int64_t need = (packStart_ - lastPackStart_) * 27000000 / (rate_ * 50);
        // Allows 600 ticks, about 22 microseconds, for rounding. With 313469 ticks needed, a rise
        // of 312869 passes and 312868 is reported. A larger rise than needed is accepted, since
        // delivery may pause between packs.
        if (scr_ - lastScr_ < need - 600)
            error("SCR rises too little at pack " + std::to_string(r_.packs) + ": " + std::to_string(scr_ - lastScr_) +
                  " < " + std::to_string(need));
    }
    lastScr_ = scr_;
    lastPackStart_ = packStart_;
    ++r_.packs;
    return true;
}

bool Reader::systemHeader(size_t& p)
{
    const int len = u16(p + 4);
    // Six fixed bytes are followed by three-byte stream entries, so the length must be 6 + 3n, for
    // example 12 for two streams.
    if (p + 6 + size_t(len) > d_.size() || len < 6 || (len - 6) % 3) {
        error("bad system header at " + std::to_string(p));
        return false;
    }
    const uint8_t* b = &d_[p + 6];
    if (!(b[0] & 0x80) || !(b[2] & 1) || !(b[4] & 0x20)) error("system header marker bits at " + std::to_string(p));
    for (int k = 6; k < len; k += 3) {
        const uint8_t* e = b + k;
        if ((e[1] >> 6) != 3) error("system header stream entry bits at " + std::to_string(p));
        // The 13-bit size counts units of 1024 or 128 bytes by the scale bit: entry bytes E0 E0 E8
        // give 232 * 1024 = 237568.
        const int scale = (e[1] >> 5) & 1, size = ((e[1] & 0x1F) << 8) | e[2];
        // One 0xBD entry covers all private substreams, which have keys of their own here, so
        // their buffer sizes must come from packet headers instead.
        if (e[0] != 0xBD) {
            StreamState& s = st_[e[0]];
            s.info.id = e[0];
            s.info.bufferSize = size * (scale ? 1024 : 128);
        }
    }
    ++r_.systemHeaders;
    p += 6 + size_t(len);
    return true;
}

// Files one packet's payload under its stream. Only a packet longer than the remaining data
// returns false; one whose header cannot be read is reported and skipped by its length, so the
// walk goes on.
bool Reader::pes(size_t& p)
{
    const int id = d_[p + 3];
    const int len = u16(p + 4);
    const size_t end = p + 6 + size_t(len);
    if (end > d_.size()) {
        error("PES packet runs past the end at " + std::to_string(p));
        return false;
    }
    // Padding and private stream 2 packets have no header fields after the length, so they must
    // leave before the parsing below.
    if (id == 0xBE || id == 0xBF) {
        if (id == 0xBE) ++r_.paddingPackets;
        p = end;
        return true;
    }
    size_t q = p + 6;
    int64_t pts = -1, dts = -1;
    int stdScale = -1, stdSize = 0;
    if (r_.mpeg1) {
        int stuffing = 0;
        while (q < end && d_[q] == 0xFF) {
            ++q;
            ++stuffing;
        }
        if (stuffing > 16) error("more than 16 stuffing bytes at " + std::to_string(p));
        // The leading bits 01 mark the optional buffer size field, which must be taken before the
        // time stamps.
        if (q < end && (d_[q] >> 6) == 1) {
            stdScale = (d_[q] >> 5) & 1;
            stdSize = ((d_[q] & 0x1F) << 8) | d_[q + 1];
            q += 2;
        }
        const int top = d_[q] >> 4;
        if (top == 2) {
            pts = timestamp(q, 2, "PTS");
            q += 5;
        } else if (top == 3) {
            pts = timestamp(q, 3, "PTS");
            dts = timestamp(q + 5, 1, "DTS");
            q += 10;
        } else if (d_[q] == 0x0F) {
            // A single 0x0F byte stands for a header without time stamps.
            ++q;
        } else {
            error("bad MPEG-1 packet header at " + std::to_string(p));
            p = end;
            return true;
        }
    } else {
        if ((d_[q] >> 6) != 2) {
            error("bad MPEG-2 PES header at " + std::to_string(p));
            p = end;
            return true;
        }
        const int flags = d_[q + 1];
        const int hdl = d_[q + 2];
        // The payload position comes from the declared header length, not from the fields parsed,
        // so a mismatch in the fields is reported without shifting the payload.
        const size_t dataStart = q + 3 + size_t(hdl);
        size_t f = q + 3;
        const int ptsdts = flags >> 6;
        if (ptsdts == 1) error("forbidden PTS_DTS_flags at " + std::to_string(p));
        if (ptsdts >= 2) {
            // The prefix of the PTS tells whether a DTS follows: 2 when alone, 3 with a DTS, whose
            // own prefix is 1.
            pts = timestamp(f, ptsdts == 3 ? 3 : 2, "PTS");
            f += 5;
        }
        if (ptsdts == 3) {
            dts = timestamp(f, 1, "DTS");
            f += 5;
        }
        // The optional fields lie in the order of their flag bits. Each one present must be
        // stepped over, or the extension byte below would be read from the wrong place.
        if (flags & 0x20) f += 6; // ESCR
        if (flags & 0x10) f += 3; // ES rate
        if (flags & 0x08) f += 1;
        if (flags & 0x04) f += 1;
        if (flags & 0x02) f += 2;
        if (flags & 0x01) {
            const int ext = d_[f++];
            if (ext & 0x80) f += 16;
            // This field starts with its own length byte, hence the extra 1.
            if (ext & 0x40) f += 1 + d_[f];
            if (ext & 0x20) f += 2;
            if (ext & 0x10) {
                if ((d_[f] >> 6) != 1) error("P-STD bits at " + std::to_string(p));
                stdScale = (d_[f] >> 5) & 1;
                stdSize = ((d_[f] & 0x1F) << 8) | d_[f + 1];
                f += 2;
            }
            if (ext & 0x01) f += 1 + (d_[f] & 0x7F);
        }
        // What lies between the last field and dataStart must be stuffing.
        if (f > dataStart) error("PES header fields exceed the header length at " + std::to_string(p));
        for (size_t k = f; k < dataStart; ++k)
            if (d_[k] != 0xFF) error("PES header stuffing is not 0xFF at " + std::to_string(p));
        q = dataStart;
    }
    int key = id;
    int privateHeader = 0;
    if (id == 0xBD && q < end) {
        // The first payload byte of private stream 1 is the substream number, so 0x80 becomes key
        // 0x180.
        const int sub = d_[q];
        key = 0x100 + sub;
        // Bytes in front of the audio data: 7 for LPCM, 4 for AC-3, otherwise just the substream
        // number. They are left out of es so that frames join up across packets.
        privateHeader = sub >= 0xA0 && sub <= 0xA7 ? 7 : sub >= 0x80 && sub <= 0x87 ? 4 : 1;
    }
    StreamState& s = st_[key];
    s.info.id = key;
    // Replaces the size from the system header. The last declared size wins, and simulate()
    // applies it to the whole stream.
    if (stdScale >= 0) s.info.bufferSize = stdSize * (stdScale ? 1024 : 128);
    // Keeps the payload inside a packet too short for its private header; the piece is then empty.
    const size_t payload = std::min(end, q + size_t(privateHeader));
    if (privateHeader == 7 && q + 7 <= end) {
        // LPCM: frames of 1/600 s by sampling frequency and channels.
        const int b = d_[q + 5];
        // Two channels at 48 kHz (b = 0x01) give 160 * 2 = 320 bytes; the same at 96 kHz (b =
        // 0x11) give 640.
        s.lpcmFrame = (((b >> 4) & 3) == 1 ? 320 : 160) * ((b & 7) + 1);
    }
    if (pts >= 0) {
        const int64_t lead = pts - scr_;
        s.info.maxLead = std::max(s.info.maxLead, lead);
        if (lead > 27000000) error("PTS more than 1 s after the SCR at " + std::to_string(p));
    }
    // Must be built before the insert below, because the current size of es is the offset at which
    // this payload will start.
    Piece piece{int64_t(s.es.size()), int64_t(end - payload), arrival(payload), arrival(end - 1), pts, dts};
    s.es.insert(s.es.end(), d_.begin() + int64_t(payload), d_.begin() + int64_t(end));
    s.pieces.push_back(piece);
    ++s.info.packets;
    s.info.bytes += piece.length;
    p = end;
    return true;
}

// Access units of MPEG video: each begins at the first sequence, GOP or picture
// header that follows the previous picture's data.
void Reader::videoUnits(StreamState& s)
{
    const std::vector<uint8_t>& es = s.es;
    // One frame at 25 Hz, used until a sequence header gives another rate. The H.264 branch does
    // not change it.
    int64_t period = 1080000;
    static const double rates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    // Filled in step: starts[k] is where unit k begins, pictureAt[k] where its picture start code
    // or delimiter lies, which decides the packet that stamps it.
    std::vector<int64_t> starts, pictureAt;
    bool inPicture = false;
    int64_t pendingStart = -1;
    // H.264 byte stream (ISO/IEC 14496-10 7.4.1.2.3): every access unit begins
    // with its access unit delimiter.
    const bool avc = es.size() >= 5 && es[0] == 0 && es[1] == 0 && es[2] == 0 && es[3] == 1 && (es[4] & 0x1F) == 9;
    // The mask 0x9F ignores the two reference bits, leaving the forbidden bit and the type, which
    // is 9 for a delimiter.
    for (size_t i = 0; avc && i + 4 <= es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x9F) == 9) {
            // Takes in the leading zero of a four-byte start code, which would otherwise count as
            // the end of the previous unit.
            const int64_t at = i > 0 && es[i - 1] == 0 ? int64_t(i) - 1 : int64_t(i);
            starts.push_back(at);
            pictureAt.push_back(at);
        }
    for (size_t i = 0; !avc && i + 4 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        const int c = es[i + 3];
        if (c == 0xB3 && i + 8 <= es.size()) {
            const int code = es[i + 7] & 15;
            if (code >= 1 && code <= 8) period = int64_t(27000000.0 / rates[code]);
        }
        if (c == 0xB3 || c == 0xB8 || c == 0x00) {
            // Remembers just the first header in front of a picture. With a sequence header at
            // 5000, a GOP at 5012 and a picture at 5020, the unit starts at 5000.
            if (pendingStart < 0 && (inPicture || starts.empty())) pendingStart = int64_t(i);
            if (c == 0x00) {
                starts.push_back(pendingStart < 0 ? int64_t(i) : pendingStart);
                pictureAt.push_back(int64_t(i));
                pendingStart = -1;
                inPicture = true;
            }
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        AccessUnit u;
        // The first unit also takes any bytes before its header, so that the units cover all of
        // es.
        u.start = k == 0 ? 0 : starts[k];
        u.end = k + 1 < starts.size() ? starts[k + 1] : int64_t(es.size());
        // The time stamps of a packet belong to the first picture start code in it.
        for (const Piece& pc : s.pieces)
            if (pc.pts >= 0 && pictureAt[k] >= pc.streamOffset && pictureAt[k] < pc.streamOffset + pc.length) {
                bool first = true;
                // Picture positions ascend, so an earlier picture at or after the packet's offset
                // must lie in the same packet and has already taken its time stamps.
                for (size_t j = 0; j < k; ++j)
                    if (pictureAt[j] >= pc.streamOffset) first = false;
                if (first) {
                    u.pts = pc.pts;
                    // A packet with only a PTS is decoded when it is presented.
                    u.dts = pc.dts >= 0 ? pc.dts : pc.pts;
                }
                break;
            }
        s.info.units.push_back(u);
    }
    int64_t last = -1;
    for (AccessUnit& u : s.info.units) {
        // Units without a time stamp follow one frame period after the one before: after 27000000
        // at 25 Hz comes 28080000. Until a stamp has been seen, counting starts from 0.
        if (u.dts >= 0)
            u.removal = u.dts;
        else
            u.removal = last >= 0 ? last + period : 0;
        last = u.removal;
    }
}

// Audio frames: MPEG audio, AC-3 or LPCM; a frame's time stamp is that of the
// packet in which its first byte lies, when it is the first frame starting there.
void Reader::audioUnits(StreamState& s, int kind)
{
    const std::vector<uint8_t>& es = s.es;
    static const int l1[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    static const int l2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const int srs[3] = {44100, 48000, 32000};
    static const int ac3k[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                 192, 224, 256, 320, 384, 448, 512, 576, 640};
    size_t i = 0;
    int64_t duration = 0;
    // The header reads below reach es[i + 4], and a tail shorter than six bytes forms no unit.
    while (i + 6 <= es.size()) {
        int64_t len = 0;
        if (kind == 0) {
            if (es[i] != 0xFF || (es[i + 1] & 0xE0) != 0xE0) {
                error("audio frame sync lost in stream " + std::to_string(s.info.id));
                break;
            }
            const int layer = 4 - ((es[i + 1] >> 1) & 3);
            const int bri = es[i + 2] >> 4, sri = (es[i + 2] >> 2) & 3, pad = (es[i + 2] >> 1) & 1;
            // Turns away the reserved layer and sampling rate, and the bit rate codes 0 and 15
            // that name no fixed rate. This keeps the table indexes in range and the length above
            // zero, so the loop advances.
            if (layer > 3 || bri == 0 || bri == 15 || sri == 3) {
                error("bad audio frame header in stream " + std::to_string(s.info.id));
                break;
            }
            const int sr = srs[sri];
            len = layer == 1 ? (12000 * l1[bri] / sr + pad) * 4 : 144000 * l2[bri] / sr + pad;
            duration = int64_t((layer == 1 ? 384 : 1152) * 27000000.0 / sr);
        } else if (kind == 1) {
            if (es[i] != 0x0B || es[i + 1] != 0x77) {
                error("AC-3 sync lost in stream " + std::to_string(s.info.id));
                break;
            }
            const int fscod = es[i + 4] >> 6, code = es[i + 4] & 0x3F;
            // Code 37 is the last that fits the table, as 37 / 2 = 18 is its final index.
            if (fscod == 3 || code > 37) break;
            const int kbps = ac3k[code / 2];
            // Counts 16-bit words. Codes 20 and 21 both mean 192 kbit/s: at 48 kHz each gives 384
            // words, while at 44.1 kHz the odd code adds a word, 417 against 418.
            const int words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 1536000 / 44100 / 16 + (code & 1);
            len = 2 * words;
            duration = int64_t(1536 * 27000000.0 / (fscod == 0 ? 48000 : fscod == 1 ? 44100 : 32000));
        } else {
            len = kind;
            duration = 45000;
        }
        AccessUnit u;
        u.start = int64_t(i);
        // A last frame cut off by the end of the data still becomes a unit, ending where the data
        // ends.
        u.end = std::min<int64_t>(int64_t(i) + len, int64_t(es.size()));
        s.info.units.push_back(u);
        i += size_t(len);
    }
    // Time stamps: the first frame that begins in a packet.
    size_t k = 0;
    // Units and pieces both ascend, so k only moves forward. A packet in which no frame starts
    // leaves its time stamp unused.
    for (const Piece& pc : s.pieces) {
        while (k < s.info.units.size() && s.info.units[k].start < pc.streamOffset) ++k;
        if (pc.pts >= 0 && k < s.info.units.size() && s.info.units[k].start < pc.streamOffset + pc.length)
            s.info.units[k].pts = pc.pts;
    }
    int64_t last = -1;
    for (AccessUnit& u : s.info.units) {
        u.dts = u.pts;
        // Audio leaves the buffer at its PTS; frames without one are spaced by the duration of the
        // last frame parsed.
        u.removal = u.pts >= 0 ? u.pts : last >= 0 ? last + duration : 0;
        last = u.removal;
    }
}

// The decoder buffer: bytes enter at their arrival, a unit leaves whole at its
// decoding time; no overflow at any arrival, and every unit complete in time.
void Reader::simulate(StreamState& s)
{
    Stream& info = s.info;
    if (info.bufferSize <= 0) {
        error("no buffer size for stream " + std::to_string(info.id));
        return;
    }
    size_t u = 0;
    int64_t removed = 0;
    int64_t arrived = 0;
    size_t pieceOfUnitEnd = 0;
    // Overflow pass, one packet at a time: units due by its first byte leave, then the whole
    // packet counts as present. With 3500 bytes removed, a packet covering 6000 to 8000 makes 4500
    // bytes, too many for a buffer of 4096.
    for (const Piece& pc : s.pieces) {
        while (u < info.units.size() && info.units[u].removal <= pc.arrivalFirst) {
            // Units are contiguous, so the end offset of the last one removed equals the total of
            // bytes removed.
            removed = info.units[u].end;
            ++u;
        }
        arrived = pc.streamOffset + pc.length;
        if (arrived - removed > info.bufferSize) {
            ++info.overflows;
            // Every overflow is counted, but only the first three are spelled out, leaving room in
            // the error list for other findings.
            if (info.overflows <= 3)
                error("buffer overflow in stream " + std::to_string(info.id) + " at byte " +
                      std::to_string(pc.streamOffset) + ": " + std::to_string(arrived - removed) + " > " +
                      std::to_string(info.bufferSize));
        }
    }
    // Underflow pass: finds the packet holding the unit's last byte and compares that packet's
    // final arrival with the removal time. Unit ends do not decrease, so the packet index is not
    // reset.
    for (const AccessUnit& au : info.units) {
        while (pieceOfUnitEnd < s.pieces.size() &&
               s.pieces[pieceOfUnitEnd].streamOffset + s.pieces[pieceOfUnitEnd].length < au.end)
            ++pieceOfUnitEnd;
        if (pieceOfUnitEnd < s.pieces.size() && s.pieces[pieceOfUnitEnd].arrivalLast > au.removal) {
            ++info.underflows;
            if (info.underflows <= 3)
                error("buffer underflow in stream " + std::to_string(info.id) + ": unit at byte " +
                      std::to_string(au.start) + " due " + std::to_string(au.removal) + " complete at " +
                      std::to_string(s.pieces[pieceOfUnitEnd].arrivalLast));
        }
    }
}

void Reader::finish()
{
    for (auto& [key, s] : st_) {
        // Streams named in a system header but without packets end here and stay out of the
        // report.
        if (s.pieces.empty()) continue;
        if (key >= 0xE0 && key <= 0xEF)
            videoUnits(s);
        else if ((key >= 0xC0 && key <= 0xDF))
            audioUnits(s, 0);
        else if (key >= 0x180 && key <= 0x187)
            audioUnits(s, 1);
        else if (key >= 0x1A0 && key <= 0x1A7)
            audioUnits(s, s.lpcmFrame);
        // Keys from 0x120 up are simulated even without units, which also reports a missing buffer
        // size for them.
        if (!s.info.units.empty() || key >= 0x120) simulate(s);
        for (const Piece& pc : s.pieces)
            if (pc.pts >= 0) {
                s.info.firstPts = pc.pts;
                break;
            }
        // Copied last, so that the report takes in the units, counts and first time stamp set
        // above.
        r_.streams[key] = s.info;
    }
}

void Reader::run(const Options& o)
{
    size_t p = 0;
    while (p < d_.size()) {
        // An end code does not stop the walk; more packs may follow it.
        if (sc(p, 0xB9)) {
            r_.endCode = true;
            p += 4;
            continue;
        }
        if (!sc(p, 0xBA)) {
            error("no pack start code at " + std::to_string(p));
            break;
        }
        // A sector size of 0 switches off the sector checks here and below.
        if (o.sectorSize && p % size_t(o.sectorSize) != 0)
            error("pack not at a sector boundary at " + std::to_string(p));
        if (!packHeader(p)) break;
        bool sys = false;
        // Takes packets until the next pack, an end code or bytes that are no start code; the
        // checks after the loop tell these apart.
        while (p < d_.size() && sc(p, -1) && d_[p + 3] != 0xBA && d_[p + 3] != 0xB9) {
            if (d_[p + 3] == 0xBB) {
                sys = true;
                // Returning here, unlike the breaks, bypasses finish(), so the report keeps its
                // messages and counts but has no streams.
                if (!systemHeader(p)) return;
            } else if (d_[p + 3] >= 0xBC) {
                if (!pes(p)) return;
            } else {
                error("unexpected start code in a pack at " + std::to_string(p));
                return;
            }
        }
        // packHeader() has already counted this pack, so the comparison runs from 1.
        if (r_.packs <= o.systemHeaderPacks && !sys)
            error("pack " + std::to_string(r_.packs) + " carries no system header");
        if (o.zeroTrail && o.sectorSize) {
            if (sc(p, 0xB9)) {
                r_.endCode = true;
                p += 4;
            }
            size_t z = p;
            while (z < d_.size() && z < size_t(packStart_) + size_t(o.sectorSize) && d_[z] == 0) ++z;
            // Zeros are accepted only if they reach exactly to the sector end and number at most
            // zeroTrail. In a 2048-byte sector starting at 4096, zeros from 6130 to 6144 need a
            // limit of 14 or more. Otherwise p stays put and they are reported below.
            if (z - p <= size_t(o.zeroTrail) && z == size_t(packStart_) + size_t(o.sectorSize)) p = z;
        }
        const int64_t len = int64_t(p) - packStart_;
        bool endFollows = p + 4 <= d_.size() && sc(p, 0xB9);
        // A pack may fall four bytes short if an end code fills the sector, as in 2044 + 4 = 2048,
        // and the pack that ends the data may have any length.
        if (o.sectorSize && len != o.sectorSize && !(endFollows && len + 4 == o.sectorSize) && p < d_.size())
            error("pack at " + std::to_string(packStart_) + " is " + std::to_string(len) + " bytes");
        if (p < d_.size() && !sc(p, -1)) {
            error("bytes between packs at " + std::to_string(p));
            break;
        }
    }
    if (o.expectMpeg1 != r_.mpeg1)
        error(o.expectMpeg1 ? "expected MPEG-1 system stream" : "expected MPEG-2 program stream");
    finish();
}

} // namespace

// Gives one line of totals and stream figures, then each error on a line of its own. The lead is
// divided by 27000 ticks to show milliseconds.
std::string Report::summary() const
{
    std::ostringstream os;
    os << (mpeg1 ? "MPEG-1" : "MPEG-2") << " packs " << packs << " rate " << muxRate << " sys " << systemHeaders;
    for (const auto& [k, s] : streams)
        os << " | 0x" << std::hex << k << std::dec << " pkts " << s.packets << " units " << s.units.size() << " buf "
           << s.bufferSize << " lead " << s.maxLead / 27000 << "ms";
    for (const std::string& e : errors) os << "\n  " << e;
    return os.str();
}

// The Reader is a temporary that writes straight into r, so its references end before r is
// returned. Malformed input shows up in the report's errors, not in a return code.
Report check(const std::vector<uint8_t>& data, const Options& options)
{
    Report r;
    Reader(data, r).run(options);
    return r;
}

} // namespace pscheck
