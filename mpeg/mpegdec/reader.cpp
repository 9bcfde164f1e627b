// Input files and the stream reader: buffered reads over the input file list
// (files by name, a caller's descriptor, file callbacks or stream callbacks),
// the bit window and byte positioning.
#include "mpegdec_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mpegdec {
namespace {

// Bytes travel from the input through a chunk buffer into a four-byte bit window, from which
// callers peek and take bits. fill_buffer loads chunks and steps from one input file to the next,
// take_byte hands out payload bytes, asking next_payload for more when the stream is multiplexed,
// and flush_bits keeps the window topped up. The window also records where each of its bytes came
// from, so that a caller can return there later. open_reader must come first, and seek_byte then
// loads the window before bits are read. Throughout, position is the logical offset over the
// joined files of the next byte to leave the buffer, which lies ahead of the window's front.
bool uses_callbacks(mpegDecInfo* info)
{
    return priv(info)->open_mode == 0 && info->use_file_cb && info->file_open_cb && info->file_seek_cb &&
           info->file_read_cb;
}

bool file_seek(mpegDecInfo* info, StreamReader& r, uint64_t offset)
{
    Private* p = priv(info);
    // Callbacks get the offset in two halves: 0x100000010 is passed as low 16 and high 1.
    auto low = static_cast<uint32_t>(offset), high = static_cast<uint32_t>(offset >> 32);
    if (p->open_mode == 2) return info->stream_seek && info->stream_seek(info->file_cb_user, low, high) == 0;
    if (uses_callbacks(info)) return info->file_seek_cb(info->file_cb_user, r.file, low, high) == 0;
    if (r.file < 0) return false;
    off_t got = lseek(static_cast<int>(r.file), static_cast<off_t>(offset), SEEK_SET);
    return got >= 0 && static_cast<uint64_t>(got) == offset;
}

// Errors and the end of the input both come back as 0, so callers need only test for a positive
// count. A read broken off by a signal is repeated.
int file_read(mpegDecInfo* info, StreamReader& r, uint8_t* buffer, uint32_t count)
{
    Private* p = priv(info);
    int got = 0;
    if (p->open_mode == 2)
        got = info->stream_read ? info->stream_read(info->file_cb_user, buffer, static_cast<int>(count)) : 0;
    else if (uses_callbacks(info))
        got = info->file_read_cb(info->file_cb_user, r.file, buffer, static_cast<int>(count));
    else if (r.file >= 0) {
        ssize_t n;
        do n = read(static_cast<int>(r.file), buffer, count);
        while (n < 0 && errno == EINTR);
        got = n > 0 ? static_cast<int>(n) : 0;
    }
    // A callback that claims more than it was asked for is not believed.
    return got > 0 ? std::min<int>(got, static_cast<int>(count)) : 0;
}

// In these modes the handle or stream belongs to the caller: segments neither open nor close it,
// and sleeping and waking do nothing.
bool shares_file(mpegDecInfo* info) { return priv(info)->open_mode != 0; }

// The four entries move along with the bits, so index 0 describes the byte holding the next unread
// bit. Requires bit_count of at most 24.
void take_into_window(StreamReader& r, int byte, uint64_t pos, bool real)
{
    for (int i = 0; i < 3; ++i) {
        r.byte_position[i] = r.byte_position[i + 1];
        r.byte_pts[i] = r.byte_pts[i + 1];
        r.byte_real[i] = r.byte_real[i + 1];
        r.byte_pkt[i] = r.byte_pkt[i + 1];
        r.byte_off[i] = r.byte_off[i + 1];
    }
    r.byte_position[3] = pos;
    r.byte_pkt[3] = r.pkt_begin;
    // take_byte has already counted this byte, hence the minus one: the first byte of a packet
    // gets offset 0.
    r.byte_off[3] = r.pkt_off - 1;
    r.byte_pts[3] = r.packet_pts;
    r.byte_real[3] = real;
    // The new byte goes directly below the bits still unread: with 19 of them it is shifted left
    // by 5, and the count becomes 27.
    r.bit_buffer |= static_cast<uint32_t>(byte & 0xFF) << (24 - r.bit_count);
    r.bit_count += 8;
}

// The next payload byte of the reader's stream, or -1 at the end of the input.
int take_byte(mpegDecInfo* info, StreamReader& r)
{
    if (r.at_eof) return -1;
    if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) return -1;
    if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) return -1;
    if (!r.multiplexed) {
        // Without packets every byte counts as its own packet at offset 0, so the pair stored in
        // the window still names an exact place for position_at.
        r.pkt_begin = r.position;
        r.pkt_off = 0;
    }
    int b = r.data[r.cur++];
    ++r.position;
    ++r.pkt_off;
    if (r.multiplexed) --r.payload_left;
    return b;
}

} // namespace

int open_segment(mpegDecInfo* info, StreamReader& r, int n)
{
    Private* p = priv(info);
    if (n < 0 || static_cast<size_t>(n) >= p->inputs.size()) return 1;
    if (!shares_file(info)) {
        const std::string& name = p->inputs[static_cast<size_t>(n)].name;
        if (uses_callbacks(info)) {
            intptr_t h = info->file_open_cb(info->file_cb_user, name.c_str());
            if (h == -1) {
                report(info, "Unable to open input file");
                return 1;
            }
            r.file = h;
        } else {
            int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                report(info, "Unable to open file %s", name.c_str());
                return 1;
            }
            r.file = fd;
        }
    }
    // The new file's offset is unknown to the reader, so the buffer is emptied and the next fill
    // must seek. A caller that wants to keep buffered bytes has to save these fields first, as
    // wake_reader does.
    r.file_offset = -1;
    r.cur = r.data_end = 0;
    r.needs_seek = true;
    r.segment_index = n;
    return 0;
}

void close_segment(mpegDecInfo* info, StreamReader& r)
{
    if (shares_file(info) || r.file < 0) return;
    if (uses_callbacks(info)) {
        if (info->file_close_cb) info->file_close_cb(info->file_cb_user, r.file);
    } else {
        ::close(static_cast<int>(r.file));
    }
    r.file = -1;
}

// On failure nothing stays allocated and the reader remains closed. A reader that is already open
// is closed first, which frees its old buffer.
int open_reader(mpegDecInfo* info, StreamReader& r)
{
    Private* p = priv(info);
    if (r.open) close_reader(info, r);
    r.capacity = p->buffer_size;
    r.data = static_cast<uint8_t*>(info->malloc(r.capacity));
    if (!r.data) {
        report(info, "Unable to allocate memory for file buffer");
        return 1;
    }
    // In mode 1 the caller's descriptor is used as it is, and open_segment leaves it alone.
    r.file = p->open_mode == 1 ? p->caller_fd : -1;
    if (p->inputs.empty() || open_segment(info, r, 0)) {
        if (p->inputs.empty()) report(info, "Unable to open input file");
        info->free(r.data);
        r.data = nullptr;
        return 1;
    }
    r.open = true;
    r.sleeping = false;
    r.at_eof = r.at_end = false;
    r.position = 0;
    r.bit_count = 0;
    r.bit_buffer = 0;
    return 0;
}

int close_reader(mpegDecInfo* info, StreamReader& r)
{
    if (!r.open) return 0;
    if (!r.sleeping) close_segment(info, r);
    if (r.data) info->free(r.data);
    r.data = nullptr;
    r.open = false;
    r.file = -1;
    return 0;
}

// Gives up the file handle but keeps the buffer and the window, so that wake_reader can go on from
// the same byte.
int sleep_reader(mpegDecInfo* info, StreamReader& r)
{
    if (shares_file(info) || r.sleeping) return 0;
    r.saved_position = r.position;
    close_segment(info, r);
    r.sleeping = true;
    return 0;
}

int wake_reader(mpegDecInfo* info, StreamReader& r)
{
    if (shares_file(info) || !r.sleeping) return 0;
    // Buffered bytes stay valid; the next chunk read seeks the file back to where
    // the reader's own logical position lies in it.
    uint32_t cur = r.cur, end = r.data_end;
    int64_t offset = r.file_offset;
    if (open_segment(info, r, r.segment_index)) return 1;
    r.cur = cur;
    r.data_end = end;
    r.file_offset = offset;
    r.needs_seek = true;
    r.sleeping = false;
    uint64_t local = r.position - priv(info)->inputs[static_cast<size_t>(r.segment_index)].first;
    // The seek goes to the end of the buffered data, not to the logical position. With position
    // 1000 in the first file, cur 200 and data_end 500, 300 bytes are still unread, so the file
    // has to stand at 1300.
    if (!file_seek(info, r, local + (r.data_end - r.cur))) {
        r.at_end = true;
        return 1;
    }
    r.needs_seek = false;
    return 0;
}

// Replaces the buffer with the chunk at position, so it may be called only when the buffered bytes
// are used up. Returns the number of bytes loaded or 0. Failures and empty reads set at_eof;
// arriving at the end of the list or at end_position returns 0 without it.
int fill_buffer(mpegDecInfo* info, StreamReader& r)
{
    Private* p = priv(info);
    if (!r.data || r.sleeping) {
        r.at_eof = true;
        return 0;
    }
    if (p->inputs.empty()) return 0;
    // Past the end of this file: the next file of the list continues the input.
    while (true) {
        const InputFile& f = p->inputs[static_cast<size_t>(r.segment_index)];
        if (r.position <= f.last || f.size == 0) {
            // An empty file never satisfies this test and is therefore passed over.
            if (r.position < f.first + f.size) break;
        }
        if (static_cast<size_t>(r.segment_index) + 1 >= p->inputs.size()) return 0; // the end of the input

        close_segment(info, r);
        if (open_segment(info, r, r.segment_index + 1)) {
            r.at_eof = true;
            return 0;
        }
    }
    const InputFile& f = p->inputs[static_cast<size_t>(r.segment_index)];
    uint64_t offset = r.position - f.first;
    // Reading stops at end_position even inside a file: with first 1000, size 500 and end_position
    // 1200, stop is 200, so at offset 150 at most 50 bytes are read.
    uint64_t stop = std::min<uint64_t>(f.size, p->end_position > f.first ? p->end_position - f.first : 0);
    if (offset >= stop) return 0;
    uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(r.capacity, stop - offset));
    // After a read the file stands at file_offset + data_end; when that is the wanted offset, a
    // seek can be saved. Short reads fit in too, since data_end is the count actually received.
    bool contiguous = r.file_offset >= 0 && static_cast<uint64_t>(r.file_offset) + r.data_end == offset;
    // A descriptor or stream shared by the readers (and the caller) is where another left it.
    if (r.needs_seek || !contiguous || shares_file(info)) {
        r.needs_seek = false;
        if (!file_seek(info, r, offset)) {
            r.at_eof = true;
            return 0;
        }
    }
    int got = file_read(info, r, r.data, length);
    if (got <= 0) {
        r.at_eof = true;
        r.file_offset = -1;
        r.cur = r.data_end = 0;
        return 0;
    }
    r.file_offset = static_cast<int64_t>(offset);
    r.cur = 0;
    r.data_end = static_cast<uint32_t>(got);
    return got;
}

// Reads past the bit window and leaves payload_left and pkt_off alone, unlike take_byte.
int read_byte(mpegDecInfo* info, StreamReader& r)
{
    if (r.cur >= r.data_end && (r.at_eof || fill_buffer(info, r) <= 0)) return -1;
    ++r.position;
    return r.data[r.cur++];
}

// Passes over n bytes without regard to packets. False means that the input ended first; a far
// skip returns true unchecked, and an end is noticed at the next fill.
bool skip_raw(mpegDecInfo* info, StreamReader& r, uint64_t n)
{
    while (n > 0) {
        if (r.cur >= r.data_end) {
            // Far skips reposition instead of reading through.
            if (n > r.capacity) {
                // The buffer is already used up here, so moving position is enough. With a
                // capacity of 4096 and 100 bytes left, a skip of 10000 first consumes the 100 and
                // then jumps 9900.
                r.position += n;
                r.file_offset = -1;
                r.needs_seek = true;
                return true;
            }
            if (r.at_eof || fill_buffer(info, r) <= 0) return false;
        }
        uint64_t k = std::min<uint64_t>(n, r.data_end - r.cur);
        r.cur += static_cast<uint32_t>(k);
        r.position += k;
        n -= k;
    }
    return true;
}

uint32_t show_bits(StreamReader& r, int n) { return n <= 0 ? 0 : r.bit_buffer >> (32 - n); }

// Drops n bits and refills the window to at least 25 bits. A call with n of 0 on an empty window
// loads four bytes, which is how seek_byte and advance_stream prime it.
void flush_bits(mpegDecInfo* info, StreamReader& r, int n)
{
    Private* p = priv(info);
    // Once the front byte is padding or lies at end_position or beyond, nothing more is consumed,
    // and at_end tells the caller so.
    if (r.bit_count > 0 && (!r.byte_real[0] || r.byte_position[0] >= p->end_position)) {
        r.at_end = true;
        return;
    }
    n = std::clamp(n, 0, 32);
    r.bit_buffer = n == 32 ? 0 : r.bit_buffer << n;
    r.bit_count -= n;
    if (r.bit_count < 0) r.bit_count = 0;
    // From 32 bits, taking 5 leaves 27 and loads nothing; taking 8 leaves 24 and loads one byte.
    while (r.bit_count <= 24) {
        uint64_t pos = r.position;
        int b = take_byte(info, r);
        // Past the end, zero bytes marked as not real fill the window, so the last real bytes can
        // still be shown at its front.
        take_into_window(r, b < 0 ? 0 : b, pos, b >= 0);
    }
    if (!r.byte_real[0] || r.byte_position[0] >= p->end_position) r.at_end = true;
}

// The value must be read before the flush, which shifts it out of the window.
uint32_t get_bits(mpegDecInfo* info, StreamReader& r, int n)
{
    uint32_t v = show_bits(r, n);
    flush_bits(info, r, n);
    return v;
}

uint64_t front_position(const StreamReader& r) { return r.byte_position[0]; }

// Returns to a place recorded as packet start and payload offset. The offset counts payload bytes
// and cannot be added to pkt, because packet headers lie in between; advance_stream steps over
// them.
void position_at(mpegDecInfo* info, StreamReader& r, uint64_t pkt, int64_t off)
{
    seek_byte(info, r, pkt);
    if (r.multiplexed && off > 0) advance_stream(info, r, off);
}
uint64_t front_pts(const StreamReader& r) { return r.byte_pts[0]; }

// Moves forward byte by byte until the masked window equals value, and returns the whole window
// with the code still unread, or 0 if none is found. A mask of 0xFFFFFF00 with value 0x100 matches
// any 00 00 01 xx.
uint32_t next_start_code(mpegDecInfo* info, StreamReader& r, uint32_t mask, uint32_t value)
{
    // With 27 bits in the window, 3 belong to a byte already begun; dropping them puts the search
    // on a byte boundary.
    if (r.bit_count % 8) flush_bits(info, r, r.bit_count % 8);
    while (true) {
        if (r.at_end || r.at_eof) {
            if (!r.byte_real[3] || r.at_eof)
                if (!(r.byte_real[0] && r.byte_real[3])) return 0;
        }
        // First and last byte must both be real, or zero padding after the end could complete a
        // match.
        if ((r.bit_buffer & mask) == value && r.byte_real[0] && r.byte_real[3]) return r.bit_buffer;
        // A search_limit of 0 means no limit.
        if (!r.byte_real[3] || (r.search_limit && r.position > r.search_limit)) {
            r.at_end = true;
            return 0;
        }
        flush_bits(info, r, 8);
    }
}

// Drops everything tied to the old place, selects the file holding position and reloads the
// window. Failure shows in at_eof, as nothing is returned. With several files, position must lie
// within one of them.
void seek_byte(mpegDecInfo* info, StreamReader& r, uint64_t position)
{
    Private* p = priv(info);
    r.bit_count = 0;
    r.bit_buffer = 0;
    r.at_eof = r.at_end = false;
    r.packet_pts = kNoPts;
    r.pts_taken = kNoPts;
    r.unit_position = kNoPts;
    for (int i = 0; i < 4; ++i) {
        r.byte_pts[i] = kNoPts;
        r.byte_position[i] = 0;
        r.byte_real[i] = false;
    }
    r.last_cc = -1;
    r.payload_left = 0;
    r.ts_in_pes = true; // a payload that goes on from before the position is taken too
    if (!r.data || p->inputs.empty()) {
        r.at_eof = true;
        return;
    }
    size_t seg = static_cast<size_t>(r.segment_index);
    if (p->inputs.size() > 1) {
        size_t i = 0;
        while (i < p->inputs.size() && !(p->inputs[i].first <= position && position <= p->inputs[i].last)) ++i;
        if (i == p->inputs.size()) {
            report(info, "Unable to find position in file list");
            r.at_eof = true;
            return;
        }
        if (static_cast<int>(i) != r.segment_index) {
            close_segment(info, r);
            if (open_segment(info, r, static_cast<int>(i))) {
                r.at_eof = true;
                return;
            }
        }
        seg = i;
    }
    uint64_t o = position - std::min(position, p->inputs[seg].first);
    r.position = position;
    // The buffer is reused only if all four window bytes lie in it. With file_offset 1000 and
    // data_end 500, a target of 1496 is served from cur 496, while 1497 causes a new read.
    if (r.file_offset >= 0 && o >= static_cast<uint64_t>(r.file_offset) &&
        o + 4 <= static_cast<uint64_t>(r.file_offset) + r.data_end) {
        r.cur = static_cast<uint32_t>(o - static_cast<uint64_t>(r.file_offset));
    } else {
        r.cur = r.data_end = 0;
        r.file_offset = -1;
        r.needs_seek = true;
    }
    flush_bits(info, r, 0);
}

// Moves n stream bytes on from the window's front, counting payload only when multiplexed. Returns
// 1 at the end of the input and 0 otherwise; n of 0 or less only refreshes that answer.
int advance_stream(mpegDecInfo* info, StreamReader& r, int64_t n)
{
    if (n > 0 && !r.at_eof && !r.at_end) {
        if (r.bit_count % 8) flush_bits(info, r, r.bit_count % 8);
        int64_t in_window = r.bit_count / 8;
        if (n <= in_window && n < 4) {
            flush_bits(info, r, static_cast<int>(n * 8));
        } else {
            // The window's bytes come first; then the rest is passed over in runs.
            n -= in_window;
            while (n > 0 && !r.at_eof) {
                if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) break;
                if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) break;
                int64_t k = std::min<int64_t>(n, r.data_end - r.cur);
                // A run may not cross the end of the payload, since what follows is packet data
                // for next_payload to parse.
                if (r.multiplexed) k = std::min(k, r.payload_left);
                r.cur += static_cast<uint32_t>(k);
                r.position += static_cast<uint64_t>(k);
                if (r.multiplexed) r.payload_left -= k;
                r.pkt_off += k;
                n -= k;
            }
            // The old window is discarded before reloading; with bit_count at 0, flush_bits skips
            // its early return and takes four new bytes.
            r.bit_count = 0;
            r.bit_buffer = 0;
            for (bool& b : r.byte_real) b = false;
            flush_bits(info, r, 0);
        }
    }
    if (r.byte_position[0] >= priv(info)->end_position || !r.byte_real[0]) r.at_end = true;
    return (r.at_eof || r.at_end) ? 1 : 0;
}

} // namespace mpegdec

void mpegdec_seek_byte(mpegDecInfo* info, mpegdec::StreamReader* r, uint64_t position)
{
    mpegdec::seek_byte(info, *r, position);
}
