// Demultiplexing refill: moves a multiplexed reader from one payload run of its
// stream to the next, over MPEG-1 system, MPEG-2 program and transport streams.
#include "mpegdec_internal.h"

namespace mpegdec {
namespace {

int read16(mpegDecInfo* info, StreamReader& r)
{
    int a = read_byte(info, r);
    int b = read_byte(info, r);
    return (a < 0 || b < 0) ? -1 : (a << 8) | b;
}

// 33-bit timestamp from the five bytes of a PTS/DTS field, first byte given.
bool read_timestamp(mpegDecInfo* info, StreamReader& r, int first, uint64_t& out)
{
    int b1 = read16(info, r), b2 = read16(info, r);
    if (b1 < 0 || b2 < 0) return false;
    uint64_t v = (static_cast<uint64_t>((first >> 1) & 7) << 30) | (static_cast<uint64_t>(b1 >> 1) << 15) |
                 static_cast<uint64_t>(b2 >> 1);
    out = v * 300;
    return true;
}

uint64_t with_offset(mpegDecInfo* info, StreamReader& r, uint64_t pts)
{
    Private* p = priv(info);
    if (pts == kNoPts || p->inputs.size() < 2) return pts;
    return pts + static_cast<uint64_t>(p->inputs[static_cast<size_t>(r.segment_index)].pts_offset);
}

// Bytes of a substream header after the substream number.
int substream_header(int sub)
{
    if (sub >= 0x80 && sub <= 0x8F) return 3;
    if (sub >= 0xA0 && sub <= 0xAF) return 6;
    return 0;
}

bool next_ps_payload(mpegDecInfo* info, StreamReader& r)
{
    Private* p = priv(info);
    while (true) {
        r.pkt_begin = r.position;
        if (r.at_eof || r.position >= p->end_position) {
            r.at_end = true;
            return false;
        }
        uint32_t code = 0xFFFFFFFF;
        do {
            int b = read_byte(info, r);
            if (b < 0) {
                r.at_end = true;
                return false;
            }
            code = (code << 8) | static_cast<uint32_t>(b);
        } while ((code & 0xFFFFFF00) != 0x100);
        int id = code & 0xFF;
        r.unit_position = r.position - 4;
        if (id == 0xBA) {
            int b = read_byte(info, r);
            if (b < 0) return false;
            if ((b & 0xC0) == 0x40) {
                if (!skip_raw(info, r, 8)) return false;
                int s = read_byte(info, r);
                if (s < 0 || !skip_raw(info, r, static_cast<uint64_t>(s & 7))) return false;
            } else if (!skip_raw(info, r, 7)) {
                return false;
            }
            continue;
        }
        if (id < 0xBB) continue;
        int len = read16(info, r);
        if (len < 0) return false;
        bool wanted = id == r.stream_id;
        if (!wanted || id == 0xBE || id == 0xBF || id == 0xBC) {
            if (!skip_raw(info, r, static_cast<uint64_t>(len))) return false;
            continue;
        }
        int used = 0;
        uint64_t pts = kNoPts;
        int b = read_byte(info, r);
        if (b < 0) return false;
        ++used;
        if ((b & 0xC0) == 0x80) {
            // MPEG-2 header: flags, header length, fields.
            int flags = read_byte(info, r);
            int hlen = read_byte(info, r);
            if (flags < 0 || hlen < 0) return false;
            used += 2;
            int done = 0;
            if ((flags & 0x80) && hlen >= 5) {
                int f = read_byte(info, r);
                if (f < 0 || !read_timestamp(info, r, f, pts)) return false;
                done = 5;
            }
            if (!skip_raw(info, r, static_cast<uint64_t>(hlen - done))) return false;
            used += hlen;
        } else {
            // MPEG-1 header: stuffing, buffer size, timestamps.
            while (b == 0xFF && used < len) {
                b = read_byte(info, r);
                if (b < 0) return false;
                ++used;
            }
            if ((b & 0xC0) == 0x40) {
                if (read_byte(info, r) < 0) return false;
                b = read_byte(info, r);
                if (b < 0) return false;
                used += 2;
            }
            if ((b & 0xF0) == 0x20 || (b & 0xF0) == 0x30) {
                if (!read_timestamp(info, r, b, pts)) return false;
                used += 4;
                if ((b & 0xF0) == 0x30) {
                    if (!skip_raw(info, r, 5)) return false;
                    used += 5;
                }
            } else if (b != 0x0F) {
                // Not a header byte: the packet is passed over.
                if (len > used && !skip_raw(info, r, static_cast<uint64_t>(len - used))) return false;
                continue;
            }
        }
        if (id == 0xBD && r.substream_id >= 0) {
            int sub = read_byte(info, r);
            if (sub < 0) return false;
            ++used;
            if (sub != r.substream_id) {
                if (len > used && !skip_raw(info, r, static_cast<uint64_t>(len - used))) return false;
                continue;
            }
            int extra = substream_header(sub);
            if (extra > len - used) extra = len - used > 0 ? len - used : 0;
            if (extra == 6 && sub >= 0xA0) {
                // LPCM: frame count, first access unit pointer, three format bytes.
                for (int i = 0; i < 6; ++i) {
                    int v = read_byte(info, r);
                    if (v < 0) return false;
                    r.lpcm_header[i] = static_cast<uint8_t>(v);
                }
                r.lpcm_seen = true;
            } else if (extra == 3 && sub <= 0x87 && !r.ac3_seen) {
                // AC3: frame count and first access unit pointer.
                r.ac3_packet[0] = static_cast<uint8_t>(sub);
                for (int i = 1; i < 4; ++i) {
                    int v = read_byte(info, r);
                    if (v < 0) return false;
                    r.ac3_packet[i] = static_cast<uint8_t>(v);
                }
                r.ac3_seen = true;
            } else if (!skip_raw(info, r, static_cast<uint64_t>(extra))) {
                return false;
            }
            used += extra;
        }
        if (used >= len) continue; // nothing left of this packet (or a header longer than it)
        r.payload_left = len - used;
        r.pkt_off = 0;
        if (pts != kNoPts) r.packet_pts = with_offset(info, r, pts);
        return true;
    }
}

// A PES header at the start of a transport or AV-packet payload: taken off, its time stamp
// kept (stream_id -1: any stream). -1 a read failed, 0 not a usable header (the rest of the
// payload is to be skipped), 1 taken.
int take_pes_header(mpegDecInfo* info, StreamReader& r, int& left, int stream_id)
{
    r.ts_in_pes = false;
    if (left < 9) return 0;
    uint32_t start = 0;
    for (int i = 0; i < 4; ++i) start = (start << 8) | static_cast<uint32_t>(read_byte(info, r) & 0xFF);
    read16(info, r);
    int flags1 = read_byte(info, r);
    int flags = read_byte(info, r);
    int hlen = read_byte(info, r);
    left -= 9;
    if (hlen < 0 || (start & 0xFFFFFF00) != 0x100 || (stream_id >= 0 && static_cast<int>(start & 0xFF) != stream_id) ||
        (flags1 & 0xC0) != 0x80 || hlen > left)
        return 0;
    uint64_t pts = kNoPts;
    int done = 0;
    if ((flags & 0x80) && hlen >= 5) {
        int f = read_byte(info, r);
        if (f < 0 || !read_timestamp(info, r, f, pts)) return -1;
        done = 5;
    }
    if (!skip_raw(info, r, static_cast<uint64_t>(hlen - done))) return -1;
    left -= hlen;
    r.ts_in_pes = true;
    if (pts != kNoPts) r.packet_pts = with_offset(info, r, pts);
    return 1;
}

bool next_ts_payload(mpegDecInfo* info, StreamReader& r)
{
    Private* p = priv(info);
    while (true) {
        r.pkt_begin = r.position;
        if (r.at_eof || r.position >= p->end_position) {
            r.at_end = true;
            return false;
        }
        if (info->packet_prefix && !skip_raw(info, r, static_cast<uint64_t>(info->packet_prefix))) return false;
        int sync = read_byte(info, r);
        while (sync >= 0 && sync != 0x47) sync = read_byte(info, r);
        if (sync < 0) {
            r.at_end = true;
            return false;
        }
        int h1 = read_byte(info, r), h2 = read_byte(info, r), h3 = read_byte(info, r);
        if (h3 < 0) return false;
        r.unit_position = r.position - 4;
        int pid = ((h1 & 0x1F) << 8) | h2;
        int left = 184;
        int afc = (h3 >> 4) & 3;
        if (afc & 2) {
            int alen = read_byte(info, r);
            if (alen < 0) return false;
            --left;
            // An adaptation field cannot be longer than the packet holds.
            if (alen > 183) {
                if (!skip_raw(info, r, static_cast<uint64_t>(left))) return false;
                continue;
            }
            if (!skip_raw(info, r, static_cast<uint64_t>(alen))) return false;
            left -= alen;
        }
        if (!(afc & 1) || left <= 0 || pid != r.pid) {
            if (left > 0 && !skip_raw(info, r, static_cast<uint64_t>(left))) return false;
            continue;
        }
        if (h1 & 0x40) {
            // A PES packet starts here: its header is taken off the payload.
            const int got = take_pes_header(info, r, left, -1);
            if (got < 0) return false;
            if (got == 0) {
                if (left > 0 && !skip_raw(info, r, static_cast<uint64_t>(left))) return false;
                continue;
            }
        }
        if (!r.ts_in_pes || left <= 0) {
            if (left > 0 && !skip_raw(info, r, static_cast<uint64_t>(left))) return false;
            continue;
        }
        r.payload_left = left;
        r.pkt_off = 0;
        return true;
    }
}

// AV packets: "AV", channel (1 video, 2 audio), sequence byte, a byte, flags, 16-bit
// payload length. Video payloads are the elementary stream itself, with a 4-byte
// 90 kHz timestamp first when flags bit 0x10 is set; audio payloads carry PES
// packets, a new one starting where flags bit 0x10 is set.
bool next_av_payload(mpegDecInfo* info, StreamReader& r)
{
    Private* p = priv(info);
    while (true) {
        if (r.at_eof || r.position >= p->end_position) {
            r.at_end = true;
            return false;
        }
        uint32_t w = 0;
        do {
            int b = read_byte(info, r);
            if (b < 0) {
                r.at_end = true;
                return false;
            }
            w = ((w << 8) | static_cast<uint32_t>(b)) & 0xFFFF;
        } while (w != 0x4156);
        r.pkt_begin = r.position - 2;
        r.unit_position = r.pkt_begin;
        uint8_t h[6];
        for (uint8_t& c : h) {
            int b = read_byte(info, r);
            if (b < 0) {
                r.at_end = true;
                return false;
            }
            c = static_cast<uint8_t>(b);
        }
        const int channel = h[0], sequence = h[1], flags = h[3];
        int left = (h[4] << 8) | h[5];
        // Another channel, or a packet sent twice: passed over.
        if (channel != r.pid || (r.last_cc >= 1 && sequence == r.last_cc)) {
            if (!skip_raw(info, r, static_cast<uint64_t>(left))) return false;
            continue;
        }
        r.last_cc = sequence;
        if (channel == 1) {
            if ((flags & 0x10) && left >= 4) {
                uint64_t ts = 0;
                for (int i = 0; i < 4; ++i) {
                    int b = read_byte(info, r);
                    if (b < 0) return false;
                    ts = (ts << 8) | static_cast<uint64_t>(b);
                }
                left -= 4;
                r.packet_pts = with_offset(info, r, ts * 300);
            }
        } else if (flags & 0x10) {
            // A PES packet starts here: its header is taken off the payload.
            const int got = take_pes_header(info, r, left, r.stream_id);
            if (got < 0) return false;
            if (got == 0) {
                if (left > 0 && !skip_raw(info, r, static_cast<uint64_t>(left))) return false;
                continue;
            }
        }
        if ((channel != 1 && !r.ts_in_pes) || left <= 0) {
            if (left > 0 && !skip_raw(info, r, static_cast<uint64_t>(left))) return false;
            continue;
        }
        r.payload_left = left;
        r.pkt_off = 0;
        return true;
    }
}

} // namespace

bool next_payload(mpegDecInfo* info, StreamReader& r)
{
    if (r.multiplexed == 3) return next_ts_payload(info, r);
    if (r.multiplexed == 4) return next_av_payload(info, r);
    if (r.multiplexed == 1 || r.multiplexed == 2) return next_ps_payload(info, r);
    return false;
}

} // namespace mpegdec
