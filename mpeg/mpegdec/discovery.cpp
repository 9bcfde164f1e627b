// Stream discovery: recognises the container and finds its video and audio streams.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cstring>

namespace mpegdec {
namespace {

// Works out what kind of input the reader holds and which video and audio streams it carries, then
// fills mpegDecInfo with what it learned. detect_input runs a fixed order of tests on the video
// reader, from signatures at byte 0 to searches behind leading bytes, and calls find_streams,
// transport_scan or av_scan for multiplexed data. Those scans record streams as bits in per-type
// masks with matching counts, plus PIDs where the container has them. choose_streams later turns
// masks and user choices into the ids and PIDs that the demultiplexer compares. The header parsers
// decode one MPEG audio or AC3 header into the format fields. Status functions return 0 for
// success and 1 for failure.
const int kMpaBitrates[2][3][16] = {
    // MPEG-2 / 2.5 (ID 0): Layer I, II, III
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    // MPEG-1 (ID 1)
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
// Column 3 is the reserved sampling index. Its 0, like the zeros at both ends of the bit rate
// rows, makes mpa_frame_length return 0 instead of dividing by zero.
const int kMpaRates[2][4] = {{22050, 24000, 16000, 0}, {44100, 48000, 32000, 0}};

// The 32 header bits split into plain integers. Layer is stored as the real number 1 to 3, while
// the other members keep their raw field values.
struct MpaHeader {
    int id, layer, protection, bitrate_index, sampling_index, padding, priv, mode, mode_ext, copyright, original,
        emphasis;
};

MpaHeader split_mpa(uint32_t w)
{
    MpaHeader h;
    h.id = (w >> 19) & 1;
    // The two layer bits count downwards: 3 is Layer I, 2 is Layer II and 1 is Layer III. The
    // reserved value 0 would give layer 4, which is outside the bit rate table, so callers test
    // the word with plausible_mpa first.
    h.layer = 4 - static_cast<int>((w >> 17) & 3);
    h.protection = (w >> 16) & 1;
    h.bitrate_index = (w >> 12) & 15;
    h.sampling_index = (w >> 10) & 3;
    h.padding = (w >> 9) & 1;
    h.priv = (w >> 8) & 1;
    h.mode = (w >> 6) & 3;
    h.mode_ext = (w >> 4) & 3;
    h.copyright = (w >> 3) & 1;
    h.original = (w >> 2) & 1;
    h.emphasis = w & 3;
    return h;
}

bool plausible_mpa(uint32_t w)
{
    // Needs twelve set sync bits and refuses the reserved layer, bit rate index 15 and sampling
    // index 3. Bit rate index 0 (free format) passes here and is dealt with by the callers through
    // a frame length of 0 or a check of its own.
    return (w >> 20) == 0xFFF && ((w >> 17) & 3) != 0 && ((w >> 12) & 15) != 15 && ((w >> 10) & 3) != 3;
}

// Bytes of one frame, or 0 when the header gives no length (free format).
int mpa_frame_length(uint32_t w)
{
    MpaHeader h = split_mpa(w);
    int br = kMpaBitrates[h.id][h.layer - 1][h.bitrate_index] * 1000;
    int sr = kMpaRates[h.id][h.sampling_index];
    if (!br || !sr) return 0;
    if (h.layer == 1) return (12 * br / sr + h.padding) * 4;
    if (h.layer == 3 && h.id == 0) return 72 * br / sr + h.padding;
    // The division rounds down and the padding bit makes up the difference over time. MPEG-1 Layer
    // II at 192 kbit/s and 44100 Hz gives 144 * 192000 / 44100 = 626 bytes, or 627 with padding.
    return 144 * br / sr + h.padding;
}

void set_bit(int32_t& mask, int32_t& count, int bit)
{
    // Counting just the bits that were clear keeps count equal to the number of set bits, however
    // many packets of the same stream are met. choose_streams relies on that when it checks a
    // choice against the count.
    if (!(mask & (1 << bit))) {
        mask |= 1 << bit;
        ++count;
    }
}

bool stop_early(mpegDecInfo* info)
{
    bool v = info->video_count > 0;
    bool a = info->mpa_count + info->ac3_count + info->lpcm_count > 0;
    bool s = info->subpic_count > 0;
    // Decides when a scan has seen enough: 1 video, 2 audio, 3 both, 4 subpictures, 7 one of each.
    // With other values the scan goes on to the end of its window.
    switch (info->search_stop) {
        case 1:
            return v;
        case 2:
            return a;
        case 3:
            return v && a;
        case 4:
            return s;
        case 7:
            return v && a && s;
        default:
            return false;
    }
}

// The MPEG audio header at the reader front, confirmed by the next frame's header.
// With exact, the next header must start right where the frame ends.
bool confirm_mpa(mpegDecInfo* info, StreamReader& r, uint64_t at, uint32_t w, uint64_t window, bool exact)
{
    int len = mpa_frame_length(w);
    // A length of 0 (free format) or one no longer than the header itself gives no place to look
    // for a second header, so the candidate is refused.
    if (len <= 4) return false;
    seek_byte(info, r, at + static_cast<uint64_t>(len));
    // The mask keeps sync, ID, layer and sampling rate, which stay the same from frame to frame.
    // Protection, bit rate, padding and mode are left out because they may differ in the next
    // header.
    if (exact) return (show_bits(r, 32) & 0xFFFE0C00) == (w & 0xFFFE0C00) && r.byte_real[3];
    // The search may run one further frame length past the expected spot, but not past the window.
    // It tolerates some damage between frames without accepting a match far away.
    r.search_limit = std::min<uint64_t>(window, at + 2 * static_cast<uint64_t>(len) + 4);
    uint32_t mask = 0xFFFE0C00;
    uint32_t next = next_start_code(info, r, mask, w & mask);
    // Cleared after the search so that the limit does not carry over into later reads on the same
    // reader.
    r.search_limit = 0;
    return next != 0;
}

bool plausible_sequence(mpegDecInfo* info, StreamReader& r, uint64_t at, uint64_t window)
{
    // Accepts a sequence header when its fields make sense and a picture follows inside the
    // window. The reader is left somewhere behind the header, so callers seek again after a
    // refusal.
    seek_byte(info, r, at);
    if (get_bits(info, r, 32) != 0x1B3) return false;
    // Width and height, 12 bits each, are passed over. What is tested is the aspect code, a bit
    // rate other than 0 and the marker bit that has to be 1.
    get_bits(info, r, 24);
    int aspect = static_cast<int>(get_bits(info, r, 4));
    get_bits(info, r, 4);
    uint32_t br = get_bits(info, r, 18);
    uint32_t marker = get_bits(info, r, 1);
    if (aspect < 1 || aspect > 14 || br == 0 || marker != 1) return false;
    r.search_limit = window;
    uint32_t code = next_start_code(info, r, 0xFFFFFFFF, 0x100);
    r.search_limit = 0;
    if (code != 0x100) return false;
    get_bits(info, r, 32);
    // Skips the 10-bit temporal reference behind the picture start code to reach the picture type,
    // where 1 to 4 stand for I, P, B and D pictures.
    get_bits(info, r, 10);
    int type = static_cast<int>(get_bits(info, r, 3));
    return type >= 1 && type <= 4;
}

void audio_found(mpegDecInfo* info)
{
    // An elementary stream has just one stream, so count and mask are set outright to stream 0.
    // choose_streams then works the same way as for multiplexed input.
    info->audio_present = 1;
    info->mpa_count = 1;
    info->mpa_mask = 1;
}

void ac3_found(mpegDecInfo* info)
{
    info->audio_present = 1;
    info->ac3_count = 1;
    info->ac3_mask = 1;
}

void video_found(mpegDecInfo* info)
{
    info->video_present = 1;
    info->video_count = 1;
    info->video_mask = 1;
}

// One transport packet (after its prefix) into pkt; false at the end.
bool read_ts_packet(mpegDecInfo* info, StreamReader& r, uint8_t* pkt)
{
    // The prefix is skipped before the sync search, so info->packet_prefix has to be set before
    // the first packet is read.
    if (info->packet_prefix && !skip_raw(info, r, static_cast<uint64_t>(info->packet_prefix))) return false;
    int b = read_byte(info, r);
    while (b >= 0 && b != 0x47) b = read_byte(info, r);
    if (b < 0) return false;
    pkt[0] = 0x47;
    for (int i = 1; i < 188; ++i) {
        int c = read_byte(info, r);
        // A packet cut off by the end of the data counts as no packet. Callers may therefore read
        // the full 188 bytes of pkt after a true result.
        if (c < 0) return false;
        pkt[i] = static_cast<uint8_t>(c);
    }
    return true;
}

// Payload of a transport packet: offset of its first byte, or -1.
int ts_payload(const uint8_t* pkt)
{
    // Bit 2 announces an adaptation field and bit 1 a payload. With both set and a length byte of
    // 7, the payload starts at 4 + 1 + 7 = 12.
    int afc = (pkt[3] >> 4) & 3;
    int at = 4;
    if (afc & 2) {
        if (pkt[4] > 183) return -1;
        at += 1 + pkt[4];
    }
    // An adaptation field of 183 bytes fills the packet to its end, which leaves no payload even
    // when the payload bit is set.
    if (!(afc & 1) || at >= 188) return -1;
    return at;
}

int ts_pid(const uint8_t* pkt) { return ((pkt[1] & 0x1F) << 8) | pkt[2]; }

// The first section of the table on pid, with its length clamped to the packet.
bool ts_section(mpegDecInfo* info, StreamReader& r, int pid, uint64_t window, uint8_t* pkt, int& at, int& length)
{
    // Each table is searched from the start of the file, since a table may lie before the packet
    // where the last search ended. Buffer, bit count and position are reset together so that
    // position again counts from byte 0 and can be compared with the window.
    seek_byte(info, r, 0);
    r.bit_count = 0;
    r.cur = r.data_end = 0;
    r.file_offset = -1;
    r.needs_seek = true;
    r.position = 0;
    while (r.position < window && read_ts_packet(info, r, pkt)) {
        // Only a packet with the unit start flag has a pointer field, and only there is the start
        // of a section known.
        if (ts_pid(pkt) != pid || !(pkt[1] & 0x40)) continue;
        int p = ts_payload(pkt);
        if (p < 0 || p + 1 >= 188) continue;
        // The pointer byte tells how many bytes precede the section. With the payload at 4 and a
        // pointer of 0, the section starts at 5, its length is read from bytes 6 and 7, and at
        // becomes 8.
        p += 1 + pkt[p]; // pointer field
        if (p + 3 > 188) continue;
        length = ((pkt[p + 1] & 0x0F) << 8) | pkt[p + 2];
        at = p + 3;
        // The clamp keeps the callers' loops inside pkt when a section continues in another
        // packet. In the example above, at most 188 - 8 = 180 bytes are left.
        length = std::min(length, 188 - at);
        return true;
    }
    return false;
}

void read_program_tables(mpegDecInfo* info, StreamReader& r, uint64_t window)
{
    uint8_t pkt[188];
    int at = 0, length = 0;
    // The program association table is on PID 0. It lists the PIDs of the program map tables,
    // which in turn give the type of each elementary stream.
    if (!ts_section(info, r, 0, window, pkt, at, length)) return;
    // The PIDs are copied out first because the next ts_section call overwrites pkt. At most five
    // programs are followed.
    std::vector<int> pmts;
    // Program loop: after 5 header bytes, 4 bytes an entry, CRC last.
    for (int i = at + 5; i + 4 <= at + length - 4 && pmts.size() < 5; i += 4) {
        int program = (pkt[i] << 8) | pkt[i + 1];
        // Program number 0 names the network PID instead of a program map table, so it is left
        // out.
        if (program != 0) pmts.push_back(((pkt[i + 2] & 0x1F) << 8) | pkt[i + 3]);
    }
    for (int pmt : pmts) {
        // 13 bytes are the nine fixed ones before the program descriptors plus the four of the
        // CRC. A shorter section cannot hold the fields read below.
        if (!ts_section(info, r, pmt, window, pkt, at, length) || length < 13) continue;
        int info_len = ((pkt[at + 7] & 0x0F) << 8) | pkt[at + 8];
        int i = at + 9 + info_len;
        int end = at + length - 4;
        while (i + 5 <= end) {
            int type = pkt[i];
            int pid = ((pkt[i + 1] & 0x1F) << 8) | pkt[i + 2];
            int es_len = ((pkt[i + 3] & 0x0F) << 8) | pkt[i + 4];
            // Type 0x81 is AC3. Video and MPEG audio are not taken from the tables, since
            // transport_scan recognises them by their PES stream ids. The limit of 8 bounds the
            // index into ac3_pid.
            if (type == 0x81 && info->ac3_count < 8) {
                int n = info->ac3_count;
                info->ac3_pid[n] = pid;
                set_bit(info->ac3_mask, info->ac3_count, n);
            }
            // Steps over the five fixed bytes of the entry and its descriptors. An oversized
            // es_len moves i past end, which ends the loop.
            i += 5 + es_len;
        }
    }
}

int transport_scan(mpegDecInfo* info, StreamReader& r, uint64_t window)
{
    uint8_t pkt[188];
    bool private1 = false;
    seek_byte(info, r, 0);
    r.cur = r.data_end = 0;
    r.file_offset = -1;
    r.needs_seek = true;
    r.position = 0;
    while (r.position < window && !stop_early(info) && read_ts_packet(info, r, pkt)) {
        int pid = ts_pid(pkt);
        // Leaves out the reserved low PIDs and 8191, the null packets. Without the unit start flag
        // there is no PES header at the front of the payload to identify the stream.
        if (pid < 16 || pid > 8190 || !(pkt[1] & 0x40)) continue;
        int p = ts_payload(pkt);
        if (p < 0 || p + 7 > 188) continue;
        if (pkt[p] || pkt[p + 1] || pkt[p + 2] != 1) continue;
        int id = pkt[p + 3];
        if (id == 0xBD) {
            // Private stream 1 does not say what it carries, so it is only remembered here. The
            // program tables are read after the loop to find out whether it is AC3.
            private1 = true;
            continue;
        }
        // The upper four bits have to be 1000, an MPEG-2 PES header with its scrambling bits
        // clear. Scrambled streams are thus not recorded.
        if ((pkt[p + 6] & 0xF0) != 0x80) continue;
        if (id >= 0xC0 && id < 0xE0) {
            int n = id - 0xC0;
            // The first PID seen with a stream id is kept. A second program using the same id on
            // another PID does not replace it.
            if (!(info->mpa_mask & (1 << n))) {
                info->mpa_pid[n] = pid;
                set_bit(info->mpa_mask, info->mpa_count, n);
                info->audio_present = 1;
            }
        } else if (id >= 0xE0 && id < 0xF0) {
            int n = id - 0xE0;
            if (!(info->video_mask & (1 << n))) {
                info->video_pid[n] = pid;
                set_bit(info->video_mask, info->video_count, n);
                info->video_present = 1;
            }
        }
    }
    if (private1) read_program_tables(info, r, window);
    // AC3 counts as audio just when the input is only described or was opened in mode 2.
    // find_streams applies the same rule to program streams.
    if (info->ac3_count && (priv(info)->describe_only || priv(info)->open_mode == 2)) info->audio_present = 1;
    return (info->video_present || info->audio_present) ? 0 : 1;
}

// Raw byte reading from position 0 with an empty buffer.
void restart_raw(mpegDecInfo* info, StreamReader& r)
{
    // The buffer is emptied and position set back to 0 in one go, because the raw scans compare
    // position with the window and need it to match the next byte read.
    seek_byte(info, r, 0);
    r.cur = r.data_end = 0;
    r.file_offset = -1;
    r.needs_seek = true;
    r.position = 0;
}

// The 8-byte head of an AV packet ("AV", channel, sequence, a byte, flags, 16-bit
// payload length) at the reader's position; false at the end.
bool read_av_head(mpegDecInfo* info, StreamReader& r, uint8_t* head)
{
    for (int i = 0; i < 8; ++i) {
        int b = read_byte(info, r);
        if (b < 0) return false;
        head[i] = static_cast<uint8_t>(b);
    }
    return true;
}

// Test for an AV-packet stream: "AV", channel 1 or 2, and "AV" again one payload later.
bool looks_like_av(mpegDecInfo* info, StreamReader& r)
{
    uint8_t head[8];
    restart_raw(info, r);
    if (!read_av_head(info, r, head) || head[0] != 'A' || head[1] != 'V' || (head[2] != 1 && head[2] != 2))
        return false;
    // The payload length is big-endian: bytes 0x01 and 0x00 skip 256 bytes, and the next two bytes
    // then have to be "AV".
    if (!skip_raw(info, r, static_cast<uint64_t>((head[6] << 8) | head[7]))) return false;
    int a = read_byte(info, r), v = read_byte(info, r);
    return a == 'A' && v == 'V';
}

// AV-packet scan: the first video packet (channel 1) gives video stream 0; the first
// audio packet (channel 2) that starts an MPEG audio PES packet gives its stream.
int av_scan(mpegDecInfo* info, StreamReader& r, uint64_t window)
{
    restart_raw(info, r);
    uint8_t head[8];
    bool video = false, audio = false;
    while (r.position < window && !(video && audio)) {
        // A lost "AV" is searched byte by byte.
        int a = read_byte(info, r);
        if (a < 0) break;
        if (a != 'A') continue;
        int v = read_byte(info, r);
        if (v < 0) break;
        if (v != 'V') continue;
        head[0] = 'A';
        head[1] = 'V';
        bool ok = true;
        for (int i = 2; i < 8 && ok; ++i) {
            int b = read_byte(info, r);
            ok = b >= 0;
            head[i] = static_cast<uint8_t>(b);
        }
        if (!ok) break;
        int length = (head[6] << 8) | head[7];
        if (head[2] == 1 && !video) {
            video = true;
            // In this container the PID fields hold the channel number, 1 for video and 2 for
            // audio. next_av_payload compares the channel of each packet with the reader's pid.
            info->video_pid[0] = 1;
            set_bit(info->video_mask, info->video_count, 0);
            info->video_present = 1;
        } else if (head[2] == 2 && !audio && length >= 4) {
            uint8_t code[4];
            for (int i = 0; i < 4 && ok; ++i) {
                int b = read_byte(info, r);
                ok = b >= 0;
                code[i] = static_cast<uint8_t>(b);
            }
            if (!ok) break;
            // Four payload bytes have been read for the start code test, so the skip at the end of
            // the loop must cover that many fewer to land on the next packet.
            length -= 4;
            if (!code[0] && !code[1] && code[2] == 1 && code[3] >= 0xC0 && code[3] < 0xE0) {
                audio = true;
                int n = code[3] - 0xC0;
                info->mpa_pid[n] = 2;
                set_bit(info->mpa_mask, info->mpa_count, n);
                info->audio_present = 1;
            }
        }
        if (!skip_raw(info, r, static_cast<uint64_t>(length))) break;
    }
    return (info->video_present || info->audio_present) ? 0 : 1;
}

} // namespace

// The test has to come first, as mpa_frame_length indexes its table with layer - 1 and a reserved
// layer would reach past the end.
int mpa_frame_bytes(uint32_t w) { return plausible_mpa(w) ? mpa_frame_length(w) : 0; }

// Walks the packets of a program or system stream from the reader's current position and collects
// the streams it meets. The caller seeks to the pack header first. Pack headers settle the MPEG
// version, and packets are stepped over by their length so that start codes inside payloads are
// not taken for packets.
int find_streams(mpegDecInfo* info, uint64_t window)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    int kind = 0;
    bool packed = false;
    r.multiplexed = 0;
    while (!r.at_eof && !r.at_end && front_position(r) < window && !stop_early(info)) {
        uint32_t code = next_start_code(info, r, 0xFFFFFF00, 0x100);
        if (!code) break;
        get_bits(info, r, 32);
        int id = code & 0xFF;
        if (id == 0xBA) {
            uint32_t w = show_bits(r, 32);
            // The masks test the fixed and marker bits of the two pack layouts: 0010 in front for
            // MPEG-1 and 01 in front for MPEG-2. A pack code followed by neither is ignored.
            bool mpeg1 = (w & 0xF1000100) == 0x21000100;
            bool mpeg2 = (w & 0xC4000400) == 0x44000400;
            if (!mpeg1 && !mpeg2) continue;
            // The first valid pack decides the kind for the whole scan. Later packs are just
            // stepped over.
            if (!packed) {
                packed = true;
                kind = (w & 0x40000000) ? 2 : 1;
            }
            // Eight bytes are the rest of an MPEG-1 pack header. An MPEG-2 one is longer, and its
            // last bytes are passed by the next start code search.
            advance_stream(info, r, 8);
            continue;
        }
        // Packets count only after a valid pack. Ids below 0xBB have no length field, so nothing
        // is read or skipped for them.
        if (!packed || id < 0xBB) continue;
        int len = static_cast<int>(get_bits(info, r, 16));
        if ((id >= 0xC0 && id < 0xF0) || id == 0xBD) {
            int used = 0;
            // Two bits behind the leading 10 are the scrambling control. They are only shown, not
            // consumed, so the skip is the full packet length.
            if (kind == 2 && (show_bits(r, 8) & 0x30) && (show_bits(r, 8) & 0xC0) == 0x80) {
                advance_stream(info, r, len); // scrambled
                continue;
            }
            if (id >= 0xC0 && id < 0xE0) {
                set_bit(info->mpa_mask, info->mpa_count, id - 0xC0);
                info->audio_present = 1;
            } else if (id >= 0xE0) {
                set_bit(info->video_mask, info->video_count, id - 0xE0);
                info->video_present = 1;
            } else {
                // Private stream 1: the substream number follows the header.
                if (kind == 2) {
                    get_bits(info, r, 16);
                    int hlen = static_cast<int>(get_bits(info, r, 8));
                    // Counts the three fixed bytes and the header fields they announce. With len
                    // 2000 and hlen 5, used is 8, the substream byte makes it 9, and 1991 bytes
                    // remain to be skipped.
                    used = 3 + hlen;
                    if (used >= len) {
                        // Only the three fixed bytes have been consumed at this point, hence len -
                        // 3 and not len - used.
                        advance_stream(info, r, len - 3);
                        continue;
                    }
                    advance_stream(info, r, hlen);
                } else {
                    int b = static_cast<int>(show_bits(r, 8));
                    // MPEG-1 headers start with optional 0xFF stuffing, then an optional two-byte
                    // buffer size, then the time stamps. Each step shows the next byte without
                    // consuming it, so b is refreshed after every advance.
                    while (b == 0xFF && used < len) {
                        get_bits(info, r, 8);
                        ++used;
                        b = static_cast<int>(show_bits(r, 8));
                    }
                    if ((b & 0xC0) == 0x40) {
                        get_bits(info, r, 16);
                        used += 2;
                        b = static_cast<int>(show_bits(r, 8));
                    }
                    // 0010 in front is a PTS alone, five bytes. 0011 is a PTS with a DTS, ten
                    // bytes. The byte 0x0F stands for no time stamp at all.
                    if ((b & 0xF0) == 0x20) {
                        advance_stream(info, r, 5);
                        used += 5;
                    } else if ((b & 0xF0) == 0x30) {
                        advance_stream(info, r, 10);
                        used += 10;
                    } else if (b == 0x0F) {
                        get_bits(info, r, 8);
                        ++used;
                    } else {
                        advance_stream(info, r, len - used);
                        continue;
                    }
                }
                if (used >= len) continue;
                int sub = static_cast<int>(get_bits(info, r, 8));
                ++used;
                // The range of the substream number tells the type, and its offset in the range
                // becomes the bit number. choose_streams adds the same base again, 0x80 for AC3
                // and 0xA0 for LPCM.
                if (sub >= 0x20 && sub <= 0x3F) {
                    set_bit(info->subpic_mask, info->subpic_count, sub - 0x20);
                    info->subpic_present = 1;
                } else if (sub >= 0x80 && sub <= 0x87) {
                    set_bit(info->ac3_mask, info->ac3_count, sub - 0x80);
                    if (p->open_mode == 2 || p->describe_only) info->audio_present = 1;
                } else if (sub >= 0x88 && sub <= 0x8F) {
                    // These two ranges are only counted in masks of their own. They do not set
                    // audio_present, and choose_streams does not pick from them.
                    set_bit(info->pes_audio88_mask, info->pes_audio88_count, sub - 0x88);
                } else if (sub >= 0x90 && sub <= 0x97) {
                    set_bit(info->pes_audio90_mask, info->pes_audio90_count, sub - 0x90);
                } else if (sub >= 0xA0 && sub <= 0xA7) {
                    set_bit(info->lpcm_mask, info->lpcm_count, sub - 0xA0);
                    info->audio_present = 1;
                }
                advance_stream(info, r, len - used);
                continue;
            }
        }
        advance_stream(info, r, len);
    }
    if (r.at_eof) return 1;
    if (!info->video_present && !info->audio_present) {
        report(info, "No audio or video streams found");
        return 1;
    }
    // The kind is stored only once a stream has been found, so a failed attempt does not leave a
    // stream type behind for the tests that follow in detect_input.
    p->stream_kind = kind;
    info->stream_type = kind;
    return 0;
}

// The order of the tests matters, as the first one that accepts the input decides. Cheap checks of
// the first bytes come before the searches through the window, which would also find matching
// patterns inside other formats. Tests move the reader, so the later ones seek back before they
// read.
int detect_input(mpegDecInfo* info, uint64_t window)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    r.multiplexed = 0;
    info->data_start = 0;
    seek_byte(info, r, 0);
    if (r.at_eof) return 1;
    uint32_t w = show_bits(r, 32);

    // 1. MPEG audio elementary stream.
    if (plausible_mpa(w) && confirm_mpa(info, r, 0, w, window, false)) {
        // Layer III is recognised on purpose and then refused, which gives a clear message and
        // keeps the data from being tried as another format.
        if (split_mpa(w).layer == 3) {
            report(info, "Layer 3 audio not supported");
            return 1;
        }
        audio_found(info);
        info->stream_type = 0;
        return 0;
    }
    // 3. AC3 elementary stream: a second sync word one frame on. Described only, no
    // decoder of our own.
    if ((w >> 16) == 0x0B77) {
        // Byte 4, after the sync word and a 16-bit checksum, holds the sampling and frame size
        // codes from which the frame length follows.
        seek_byte(info, r, 4);
        const int len = ac3_frame_bytes(static_cast<int>(show_bits(r, 8)));
        if (len > 0) {
            seek_byte(info, r, static_cast<uint64_t>(len));
            if (show_bits(r, 16) == 0x0B77 && r.byte_real[1]) {
                if (!p->describe_only) {
                    report(info, "Unknown file type");
                    return 1;
                }
                ac3_found(info);
                info->stream_type = 0;
                return 0;
            }
        }
        seek_byte(info, r, 0);
    }
    // 4. Video elementary stream.
    if (w == 0x1B3 && plausible_sequence(info, r, 0, window)) {
        video_found(info);
        info->stream_type = 0;
        return 0;
    }
    // 5. H.264 elementary stream: described only, no decoder of our own.
    if (w == 1) {
        seek_byte(info, r, 4);
        int nal = static_cast<int>(show_bits(r, 8));
        // Splits the NAL unit header byte. 0x67 gives ref 3 and type 7, a sequence parameter set,
        // and 0x09 gives ref 0 and type 9, an access unit delimiter. Type 6, also with ref 0, is
        // supplemental information.
        int ref = (nal >> 5) & 3, type = nal & 31;
        if (!(nal & 0x80) && ((ref == 0 && (type == 9 || type == 6)) || (ref && type == 7))) {
            if (!p->describe_only) {
                report(info, "Unknown file type");
                return 1;
            }
            video_found(info);
            info->video_avc = 1;
            info->stream_type = 0;
            return 0;
        }
    }
    // 6. Pack header at the start.
    if (w == 0x1BA) {
        seek_byte(info, r, 0);
        // A failure here does not end the detection: the later tests still run, among them the
        // search for another pack further on.
        if (!find_streams(info, window)) return 0;
    }
    // 7. Packets without packs.
    seek_byte(info, r, 0);
    if ((w >= 0x1C0 && w < 0x1F0)) {
        get_bits(info, r, 32);
        get_bits(info, r, 16);
        int kind = (show_bits(r, 8) & 0x80) ? 2 : 1;
        // Only the stream of this first packet is recorded, as no pack header is there to start
        // find_streams.
        if (w < 0x1E0) {
            set_bit(info->mpa_mask, info->mpa_count, static_cast<int>(w - 0x1C0));
            info->audio_present = 1;
        } else {
            set_bit(info->video_mask, info->video_count, static_cast<int>(w - 0x1E0));
            info->video_present = 1;
        }
        p->stream_kind = kind;
        info->stream_type = kind;
        return 0;
    }
    // 8. Transport stream, 188-byte packets or 192 with a 4-byte prefix.
    {
        // Holds the prefix, two steps of 192 bytes and the third sync byte: 389 bytes. The
        // 188-byte pass needs 377 of them.
        uint8_t probe[4 + 2 * 192 + 1];
        seek_byte(info, r, 0);
        size_t got = 0;
        r.cur = r.data_end = 0;
        r.file_offset = -1;
        r.needs_seek = true;
        r.position = 0;
        while (got < sizeof probe) {
            int b = read_byte(info, r);
            if (b < 0) break;
            probe[got++] = static_cast<uint8_t>(b);
        }
        for (int pass = 0; pass < 2; ++pass) {
            size_t step = pass ? 192 : 188, first = pass ? 4 : 0;
            // Three sync bytes at equal distance are needed, since a single 0x47 is too common.
            // The test of got comes first and keeps the pass from looking at bytes that were not
            // read.
            if (got < first + 2 * step + 1 || probe[first] != 0x47 || probe[first + step] != 0x47 ||
                probe[first + 2 * step] != 0x47)
                continue;
            info->format_class = 5;
            // Set before the scan because read_ts_packet skips this many bytes ahead of each
            // packet.
            info->packet_prefix = pass ? 4 : 0;
            if (!transport_scan(info, r, window)) {
                p->stream_kind = 3;
                info->stream_type = 3;
                return 0;
            }
            report(info, "No audio or video streams found");
        }
        info->packet_prefix = 0;
    }
    // 9. AV-packet stream.
    if (looks_like_av(info, r)) {
        info->format_class = 6;
        if (!av_scan(info, r, window)) {
            p->stream_kind = 4;
            info->stream_type = 4;
            return 0;
        }
        report(info, "No audio or video streams found");
    }
    // 10. Leading bytes before a pack.
    seek_byte(info, r, 0);
    while (front_position(r) < window) {
        r.search_limit = window;
        uint32_t code = next_start_code(info, r, 0xFFFFFFFF, 0x1BA);
        r.search_limit = 0;
        if (!code) break;
        uint64_t at = front_position(r);
        seek_byte(info, r, at);
        if (!find_streams(info, window)) {
            // For input with leading bytes, data_start records where the recognised stream begins.
            info->data_start = static_cast<int64_t>(at);
            return 0;
        }
        // Moves past the rejected pack code, as the search would otherwise return the same one
        // without end.
        seek_byte(info, r, at + 4);
    }
    // 11. Leading bytes before MPEG audio.
    seek_byte(info, r, 0);
    while (!r.at_end && front_position(r) < window) {
        r.search_limit = window;
        uint32_t cand = next_start_code(info, r, 0xFFF00000, 0xFFF00000);
        r.search_limit = 0;
        if (!cand) break;
        uint64_t at = front_position(r);
        // The exact test is used here: twelve set bits turn up by chance in other data, so the
        // second header has to stand right at the end of the frame.
        if (plausible_mpa(cand) && confirm_mpa(info, r, at, cand, window, true)) {
            if (split_mpa(cand).layer == 3) {
                report(info, "Layer 3 audio not supported");
                return 1;
            }
            audio_found(info);
            info->stream_type = 0;
            info->data_start = static_cast<int64_t>(at);
            return 0;
        }
        // Steps on by one byte only, since a real header may begin inside the four bytes just
        // refused.
        seek_byte(info, r, at + 1);
    }
    // 12. Leading bytes before a video sequence header.
    seek_byte(info, r, 0);
    while (!r.at_end && front_position(r) < window) {
        r.search_limit = window;
        uint32_t code = next_start_code(info, r, 0xFFFFFFFF, 0x1B3);
        r.search_limit = 0;
        if (!code) break;
        uint64_t at = front_position(r);
        if (plausible_sequence(info, r, at, window)) {
            video_found(info);
            info->stream_type = 0;
            info->data_start = static_cast<int64_t>(at);
            return 0;
        }
        seek_byte(info, r, at + 4);
    }
    report(info, "Unknown file type");
    return 1;
}

int parse_audio_header(mpegDecInfo* info, StreamReader& r)
{
    uint32_t w = next_start_code(info, r, 0xFFF00000, 0xFFF00000);
    while (w && !plausible_mpa(w)) {
        // Drops one byte of the refused candidate so that the search can find a header starting at
        // the next byte. The accepted header stays at the reader front.
        flush_bits(info, r, 8);
        w = next_start_code(info, r, 0xFFF00000, 0xFFF00000);
    }
    if (!w) {
        report(info, "Unable to find audio sync header");
        return 1;
    }
    return describe_mpa(info, w);
}

namespace {

// AC3 bit rates in kbit/s by frmsizecod / 2.
constexpr int kAc3Kbits[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

} // namespace

// Takes the fifth byte of a frame, with the sampling code in the top two bits and the frame size
// code below. The result is the frame length in bytes, or 0 for the reserved sampling code 3 and
// for size codes from 38 up, beyond the 19 bit rates.
int ac3_frame_bytes(int code)
{
    const int fscod = code >> 6, frmsizecod = code & 63;
    if (fscod == 3 || frmsizecod >= 38) return 0;
    const int kbits = kAc3Kbits[frmsizecod >> 1];
    // A frame is 1536 samples, 32 ms at 48 kHz, so each kbit/s is worth 4 bytes; at 32 kHz it is
    // 48 ms and 6 bytes. Size code 20 selects 192 kbit/s, which makes 768 bytes at 48 kHz. At 44.1
    // kHz it makes 417 words or 834 bytes, and code 21 makes 836.
    if (fscod == 0) return kbits * 4;
    if (fscod == 2) return kbits * 6;
    // 44.1 kHz: whole 16-bit words, one more in the odd codes.
    return (kbits * 1000 * 1536 / (44100 * 16) + (frmsizecod & 1)) * 2;
}

namespace {

// Bits of the kept first AC3 bytes, most significant first; 0 past the end.
struct Ac3Bits {
    const uint8_t* data;
    int size, at = 0;
    int32_t get(int n)
    {
        int32_t v = 0;
        for (int i = 0; i < n; ++i, ++at) {
            // at counts bits: at >> 3 is the byte and 7 minus the low three bits the shift. For a
            // first byte 0x0B, get(4) returns 0 and a second get(4) returns 11.
            const int bit = at < size * 8 ? (data[at >> 3] >> (7 - (at & 7))) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
};

// Syncinfo and bit-stream information of the frame kept in audio_header, in stream order.
void split_ac3_fields(mpegDecInfo* info)
{
    Ac3Bits b{info->audio_header, info->audio_header_len};
    // The reads below follow the order of the bit stream, and each starts where the last one
    // ended. Moving, adding or dropping one shifts every field after it.
    b.get(16); // sync word
    info->ac3_crc1 = b.get(16);
    info->ac3_fscod = b.get(2);
    info->ac3_frmsizecod = b.get(6);
    info->ac3_bsid = b.get(5);
    info->ac3_bsmod = b.get(3);
    const int acmod = info->ac3_acmod = b.get(3);
    // The centre level is present just in the modes with three front channels, 3, 5 and 7. The
    // surround level follows in modes 4 to 7 and the Dolby Surround flag in mode 2. Absent fields
    // are set to 0 without consuming bits.
    info->ac3_cmixlev = (acmod & 1) && acmod != 1 ? b.get(2) : 0;
    info->ac3_surmixlev = acmod & 4 ? b.get(2) : 0;
    info->ac3_dsurmod = acmod == 2 ? b.get(2) : 0;
    info->ac3_lfeon = b.get(1);
    // One set per channel: dialogue level, compression, language, production information.
    struct Set {
        int32_t *dialnorm, *compre, *compr, *langcode, *langcod, *audprodie, *mixlevel, *roomtyp;
    };
    const Set sets[2] = {{&info->ac3_dialnorm, &info->ac3_compre, &info->ac3_compr, &info->ac3_langcode,
                          &info->ac3_langcod, &info->ac3_audprodie, &info->ac3_mixlevel, &info->ac3_roomtyp},
                         {&info->ac3_dialnorm2, &info->ac3_compr2e, &info->ac3_compr2, &info->ac3_langcod2e,
                          &info->ac3_langcod2, &info->ac3_audprodi2e, &info->ac3_mixlevel2, &info->ac3_roomtyp2}};
    for (int s = 0; s < 2; ++s) {
        const Set& f = sets[s];
        // The second set exists only in mode 0, two independent mono channels. In other modes its
        // fields are cleared, so no values from an earlier header remain.
        const bool carried = s == 0 || acmod == 0;
        *f.dialnorm = carried ? b.get(5) : 0;
        *f.compre = carried ? b.get(1) : 0;
        *f.compr = *f.compre ? b.get(8) : 0;
        *f.langcode = carried ? b.get(1) : 0;
        *f.langcod = *f.langcode ? b.get(8) : 0;
        *f.audprodie = carried ? b.get(1) : 0;
        *f.mixlevel = *f.audprodie ? b.get(5) : 0;
        *f.roomtyp = *f.audprodie ? b.get(2) : 0;
    }
    info->ac3_copyrightb = b.get(1);
    info->ac3_origbs = b.get(1);
    info->ac3_timecod1e = b.get(1);
    info->ac3_timecod1 = info->ac3_timecod1e ? b.get(14) : 0;
    info->ac3_timecod2e = b.get(1);
    info->ac3_timecod2 = info->ac3_timecod2e ? b.get(14) : 0;
    info->ac3_addbsie = b.get(1);
    info->ac3_addbsil = info->ac3_addbsie ? b.get(6) : 0;
    std::memset(info->ac3_addbsi, 0, sizeof info->ac3_addbsi);
    // The length field holds the byte count less one, hence the <= in the loop: 0 means one byte
    // and 63 means 64.
    if (info->ac3_addbsie)
        for (int i = 0; i <= info->ac3_addbsil; ++i) info->ac3_addbsi[i] = static_cast<uint8_t>(b.get(8));
}

} // namespace

// Turns the header bytes already stored in audio_header into the general audio format fields.
// audio_header and audio_header_len have to be set before the call.
void describe_ac3(mpegDecInfo* info)
{
    split_ac3_fields(info);
    static const int kRates[3] = {48000, 44100, 32000};
    static const int kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    info->audio_type = 5;
    info->layer = 0;
    // The remainder keeps the index inside the three-entry table even for the reserved code 3.
    info->sample_rate = kRates[info->ac3_fscod % 3];
    info->audio_bit_rate = info->ac3_frmsizecod < 38 ? kAc3Kbits[info->ac3_frmsizecod >> 1] : 0;
    info->audio_mode = info->ac3_acmod;
    // The table gives the main channels for each mode and the low-frequency channel is added. Mode
    // 7 with it gives 5 + 1 = 6 channels and 12 bytes per sample time.
    info->channels = kChannels[info->ac3_acmod] + info->ac3_lfeon;
    info->stereo = info->channels > 1;
    info->bits_per_sample = 16;
    info->sample_bytes = 2 * info->channels;
    info->frame_samples = 1536;
    info->frame_bytes = ac3_frame_bytes((info->ac3_fscod << 6) | info->ac3_frmsizecod);
}

int parse_ac3_header(mpegDecInfo* info, StreamReader& r)
{
    while (true) {
        if (!next_start_code(info, r, 0xFFFF0000, 0x0B770000)) {
            report(info, "Unable to find audio sync header");
            return 1;
        }
        // Noted before the header is consumed, so that a false sync word can be left by seeking to
        // the byte after it.
        const uint64_t at = front_position(r);
        const uint32_t w = get_bits(info, r, 32);
        const int code = static_cast<int>(show_bits(r, 8));
        if ((code >> 6) == 3) {
            report(info, "Invalid AC3 frequency");
            return 1;
        }
        if (!ac3_frame_bytes(code)) {
            // A sync word inside other data: search on after its first byte.
            seek_byte(info, r, at + 1);
            continue;
        }
        // The 84 bytes from the sync word hold the longest syncinfo and bit-stream
        // information; every frame is longer.
        for (int i = 0; i < 4; ++i) info->audio_header[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
        // Together with the four bytes of w this consumes 84 bytes, so on success the reader
        // stands inside the frame and not at its start.
        for (int i = 4; i < 84; ++i) info->audio_header[i] = static_cast<uint8_t>(get_bits(info, r, 8));
        // Data that ends within these 84 bytes is a failure. The check comes before
        // audio_header_len is set and the fields are decoded.
        if (r.at_end) return 1;
        info->audio_header_len = 84;
        describe_ac3(info);
        return 0;
    }
}

int find_ac3_sync(mpegDecInfo* info, StreamReader& r, uint64_t start)
{
    // Cleared before the seek, because next_ps_payload keeps a packet's substream header only
    // while the flag is false. The header found afterwards then belongs to the data read from
    // start.
    r.ac3_seen = false;
    seek_byte(info, r, start);
    if (r.at_eof) {
        report(info, "Unable to find audio sync header");
        return 1;
    }
    if (parse_ac3_header(info, r)) return 1;
    // Program streams: the substream id and the header of the stream's first packet.
    info->audio_extra_len = 0;
    std::memset(info->audio_extra, 0, sizeof info->audio_extra);
    std::memset(info->audio_extra2, 0, sizeof info->audio_extra2);
    // The flag is set only by the program stream path. For other inputs the extra bytes stay zero
    // with length 0.
    if (r.ac3_seen) {
        std::memcpy(info->audio_extra, r.ac3_packet, 4);
        info->audio_extra_len = 4;
    }
    return 0;
}

int describe_mpa(mpegDecInfo* info, uint32_t w)
{
    if (!plausible_mpa(w)) return 1;
    MpaHeader h = split_mpa(w);
    // Free format passes plausible_mpa but has no bit rate in the table, so no frame size could be
    // worked out below.
    if (h.bitrate_index == 0) {
        report(info, "Cannot handle free-form MPEG bitrate");
        return 1;
    }
    info->mpa_id = h.id;
    info->mpa_layer_code = 4 - h.layer;
    info->mpa_protection = h.protection;
    info->mpa_bitrate_index = h.bitrate_index;
    info->mpa_sampling_index = h.sampling_index;
    info->mpa_padding = h.padding;
    info->mpa_private = h.priv;
    info->audio_mode = h.mode;
    info->mpa_mode_ext = h.mode_ext;
    info->mpa_copyright = h.copyright;
    info->mpa_original = h.original;
    info->mpa_emphasis = h.emphasis;
    info->layer = h.layer;
    info->audio_type = h.layer;
    info->sample_rate = kMpaRates[h.id][h.sampling_index];
    info->audio_bit_rate = kMpaBitrates[h.id][h.layer - 1][h.bitrate_index];
    info->channels = h.mode == 3 ? 1 : 2;
    info->stereo = info->channels > 1;
    info->bits_per_sample = 16;
    info->sample_bytes = 2 * info->channels;
    info->frame_samples = h.layer == 1 ? 384 : (h.layer == 3 && h.id == 0 ? 576 : 1152);
    info->frame_bytes = mpa_frame_length(w) - h.padding * (h.layer == 1 ? 4 : 1);
    info->audio_header_len = 4;
    for (int i = 0; i < 4; ++i) info->audio_header[i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    return 0;
}

// Stream ids and PIDs of the chosen streams; out-of-range choices become 1.
void choose_streams(mpegDecInfo* info)
{
    Private* p = priv(info);
    // Bit number of the nth set bit, counted from 1 at the low end. Mask 0b1010 with n = 2 gives
    // 3. If the mask has fewer bits the result is 0.
    auto nth_bit = [](int32_t mask, int n) {
        for (int b = 0; b < 32; ++b)
            if ((mask & (1 << b)) && --n == 0) return b;
        return 0;
    };
    if (info->video_choice < 1 || info->video_choice > info->video_count) info->video_choice = 1;
    int vb = nth_bit(info->video_mask, info->video_choice);
    p->video.stream_id = 0x1E0 + vb;
    p->video.substream_id = -1;
    // A transport stream uses the PID noted for the stream, AV packets use their channel number,
    // and other inputs get -1 because they are told apart by stream id.
    p->video.pid = info->stream_type == 3 ? info->video_pid[vb] : info->stream_type == 4 ? 1 : -1;
    StreamReader& a = p->audio;
    a.substream_id = -1;
    a.pid = -1;
    // Audio is picked by type in a fixed order: MPEG audio, then LPCM, then AC3. audio_choice
    // counts within the type picked, not over all audio streams.
    if (info->mpa_count) {
        if (info->audio_choice < 1 || info->audio_choice > info->mpa_count) info->audio_choice = 1;
        int ab = nth_bit(info->mpa_mask, info->audio_choice);
        a.stream_id = 0x1C0 + ab;
        a.pid = info->stream_type == 3 ? info->mpa_pid[ab] : info->stream_type == 4 ? 2 : -1;
    } else if (info->lpcm_count) {
        if (info->audio_choice < 1 || info->audio_choice > info->lpcm_count) info->audio_choice = 1;
        int ab = nth_bit(info->lpcm_mask, info->audio_choice);
        a.stream_id = 0x1BD;
        // In a program stream the substream number picks one of several streams inside private
        // stream 1. In a transport stream the PID does that, so the value is -1.
        a.substream_id = info->stream_type == 3 ? -1 : 0xA0 + ab;
    } else if (info->ac3_count) {
        if (info->audio_choice < 1 || info->audio_choice > info->ac3_count) info->audio_choice = 1;
        int ab = nth_bit(info->ac3_mask, info->audio_choice);
        a.stream_id = 0x1BD;
        a.substream_id = info->stream_type == 3 ? -1 : 0x80 + ab;
        a.pid = info->stream_type == 3 ? info->ac3_pid[ab] : -1;
    }
    // Only the low byte is kept, because the demultiplexer compares stream_id with the last byte
    // of the start code: 0x1E0 becomes 0xE0.
    p->video.stream_id &= 0xFF;
    a.stream_id &= 0xFF;
}

} // namespace mpegdec

int mpegdec_detect_input(mpegDecInfo* info, uint64_t window) { return mpegdec::detect_input(info, window); }
int mpegdec_find_streams(mpegDecInfo* info, uint64_t window) { return mpegdec::find_streams(info, window); }
