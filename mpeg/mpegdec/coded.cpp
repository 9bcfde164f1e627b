// Coded-frame access: the bytes of one coded picture by its display number, and
// on secondary readers the next coded picture, MPEG audio frame or LPCM bytes as
// they stand in the stream.
#include "mpegdec_internal.h"
#include "title_set.h"

#include <cstring>

namespace mpegdec {

namespace {

// A GOP header with a zero time code, for I pictures: it carries the group's
// closed flag to whoever takes the picture.
void put_gop_header(std::vector<uint8_t>& out, bool closed)
{
    const uint8_t h[8] = {0, 0, 1, 0xB8, 0, 0x08, 0, uint8_t(closed ? 0x40 : 0)};
    for (const uint8_t b : h) out.push_back(b);
}

// True when a start code that ends a picture begins at out[i].
bool ends_picture(const std::vector<uint8_t>& out, size_t i)
{
    if (out[i] || out[i + 1] || out[i + 2] != 1) return false;
    const uint8_t c = out[i + 3];
    return c == 0x00 || c == 0xB3 || c == 0xB8 || c == 0xB7;
}

} // namespace

int coded_frame(mpegDecInfo* info, int n, std::vector<uint8_t>& out)
{
    Private* p = priv(info);
    clear_last_error();
    if (p && info->is_open && ensure_frame_index(info)) return 1;
    if (!info->is_open || !p || n < 0 || n >= info->frame_count || static_cast<size_t>(n) >= p->display_to_coded.size())
        return 2;
    const int c = p->display_to_coded[static_cast<size_t>(n)];
    FrameEntry& e = p->frames[static_cast<size_t>(c)];
    StreamReader& r = p->video;
    position_at_picture(info, r, e);
    if (r.bit_buffer != 0x100) {
        report(info, "Unable to find frame %d", n);
        return 1;
    }
    // The group's closed flag: that of the I picture the frame's group starts with.
    int g = c;
    while (g > 0 && p->frames[static_cast<size_t>(g)].type != 1) --g;
    const bool closed = p->frames[static_cast<size_t>(g)].closed;
    out.clear();
    if (e.type == 1) put_gop_header(out, closed);
    const size_t start = out.size();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(r.bit_buffer >> (24 - 8 * i)));
    r.bit_count = 0;
    r.bit_buffer = 0;
    size_t scanned = start + 4;
    bool done = false;
    while (!done) {
        if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) break;
        if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) break;
        int64_t k = r.data_end - r.cur;
        if (r.multiplexed) k = std::min(k, r.payload_left);
        out.insert(out.end(), r.data + r.cur, r.data + r.cur + k);
        r.cur += static_cast<uint32_t>(k);
        r.position += static_cast<uint64_t>(k);
        if (r.multiplexed) r.payload_left -= k;
        for (; scanned + 4 <= out.size(); ++scanned)
            if (ends_picture(out, scanned)) {
                out.resize(scanned);
                done = true;
                break;
            }
    }
    // The decoder stands elsewhere now: the next frame seek starts afresh.
    reset_decoder_position(info);
    p->current_frame = -1;
    info->picture_type = e.type;
    info->temporal_reference = e.tr;
    info->closed_gop = closed ? 1 : 0;
    return 0;
}

namespace {

constexpr uint8_t kMarker[4] = {0, 0, 1, 0xB6};

// The start code in the reader's window, 0 when the window holds none.
uint32_t window_code(const StreamReader& r)
{
    if (!r.byte_real[0] || !r.byte_real[3] || (r.bit_buffer & 0xFFFFFF00) != 0x100) return 0;
    return r.bit_buffer;
}

bool unit_start(uint32_t c) { return c == 0x1B7 || c == 0x1B3 || c == 0x1B8 || c == 0x100; }

} // namespace

// Copies the coded picture at or after the video reader's position, with the
// sequence and GOP headers before it, into the raw picture buffer.
int copy_coded_picture(mpegDecInfo* info, uint32_t& flags)
{
    Private* p = priv(info);
    RawState* raw = p ? p->raw.get() : nullptr;
    flags = 0;
    if (!raw) return 1;
    StreamReader& r = p->video;
    uint8_t* out = raw->pictures[raw->current].data();
    uint32_t n = 0;
    bool full = false;
    auto ended = [&] { return !r.byte_real[0]; };
    auto copy = [&] {
        if (n >= raw->limit) {
            full = true;
            return false;
        }
        out[n++] = static_cast<uint8_t>(r.bit_buffer >> 24);
        flush_bits(info, r, 8);
        return !ended();
    };
    auto copy_n = [&](int k) {
        for (int i = 0; i < k; ++i)
            if (!copy()) return false;
        return true;
    };
    if (r.bit_count % 8) flush_bits(info, r, r.bit_count % 8);
    while (!ended() && !unit_start(window_code(r))) flush_bits(info, r, 8);
    if (ended()) return 1;
    uint32_t c = window_code(r);
    if (c == 0x1B3 || c == 0x1B8) {
        while ((c = window_code(r)) != 0x100) {
            if (c == 0x1B3) flags |= 0x100;
            if (c == 0x1B8) flags |= 0x400;
            if (c == 0x1B7 || !copy()) return 1;
        }
    }
    if (c != 0x100) return 1;
    if (!copy_n(4)) return 1;
    const uint32_t head = r.bit_buffer;
    if (!copy_n(2)) return 1;
    const int tr = static_cast<int>(head >> 24) * 4 + static_cast<int>((head >> 22) & 3);
    const int type = static_cast<int>((head >> 19) & 7);
    int structure = 3;
    if (info->mpeg2) {
        while (window_code(r) != 0x1B5)
            if (!copy()) return 1;
        if (!copy_n(7)) return 1;
        structure = static_cast<int>(out[n - 1] & 3);
        if (structure != 3) {
            // The second field belongs to the same coded picture.
            while (window_code(r) != 0x100)
                if (!copy()) return 1;
            if (!copy_n(4)) return 1;
        }
    }
    while (!ended() && !unit_start(window_code(r)))
        if (!copy()) break;
    if (full || (r.at_eof && !ended())) return 1;
    while (n >= 2 && out[n - 1] == 0 && out[n - 2] == 0) --n;
    std::memcpy(out + n, kMarker, 4);
    raw->lengths[raw->current] = n;
    flags |= 0x600001;
    info->temporal_reference = tr;
    info->picture_type = type;
    info->picture_structure = structure;
    return 0;
}

} // namespace mpegdec

using namespace mpegdec;

int mpegdec_copy_coded_picture(mpegDecInfo* info, uint32_t* flags)
{
    uint32_t f = 0;
    const int r = info && info->priv ? copy_coded_picture(info, f) : 1;
    if (flags) *flags = f;
    return r;
}

extern "C" int mpegDecGetNextCodedFrame(mpegDecInfo* info)
{
    if (!info || !info->priv) {
        default_err_printf("Invalid mpegDecInfo parameter");
        return 1;
    }
    Private* p = priv(info);
    RawState* raw = p->raw.get();
    if (!raw || !info->is_open || !info->video_present) return 1;
    StreamReader& r = p->video;
    uint32_t flags = 0;
    if (raw->last_coded < 0) {
        if (raw->left_at != r.position) seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    } else if (raw->left_at != r.position) {
        // Something else moved the reader: find the picture handed out last and pass it.
        if (static_cast<size_t>(raw->last_coded) >= p->frames.size()) return 1;
        position_at_picture(info, r, p->frames[static_cast<size_t>(raw->last_coded)]);
        raw->current = 0;
        if (copy_coded_picture(info, flags)) return 1;
    }
    reset_decoder_position(info);
    p->current_frame = -1;
    raw->current = 0;
    const int result = copy_coded_picture(info, flags);
    raw->left_at = r.position;
    if (result) {
        info->coded_frame = nullptr;
        info->coded_frame_size = 0;
        return 1;
    }
    ++raw->last_coded;
    info->coded_frame = raw->pictures[0].data();
    info->coded_frame_size = static_cast<int32_t>(raw->lengths[0]);
    return 0;
}

namespace {

// Copies the MPEG audio frame at or after the audio reader's window into the raw
// buffer and publishes it in coded_audio: its length, 0 when there is none.
uint32_t copy_audio_frame(mpegDecInfo* info, RawState& raw)
{
    StreamReader& r = priv(info)->audio;
    const uint32_t first = info->audio_header_len >= 4 ? (static_cast<uint32_t>(info->audio_header[0]) << 24) |
                                                             (static_cast<uint32_t>(info->audio_header[1]) << 16) |
                                                             (static_cast<uint32_t>(info->audio_header[2]) << 8)
                                                       : 0;
    uint32_t w = 0;
    while ((w = next_start_code(info, r, 0xFFF00000, 0xFFF00000)) != 0) {
        // The same stream: ID, layer and sampling frequency.
        if ((w & 0xFFFE0C00) == (first & 0xFFFE0C00) && mpa_frame_bytes(w) > 4) break;
        flush_bits(info, r, 8);
    }
    if (!w) return 0;
    const uint32_t n = static_cast<uint32_t>(mpa_frame_bytes(w));
    if (n > kRawAudioBytes) return 0;
    uint32_t k = 0;
    for (; k < n && r.byte_real[0]; ++k) raw.audio[k] = static_cast<uint8_t>(get_bits(info, r, 8));
    if (k < n || r.at_eof) return 0;
    std::memcpy(raw.audio.data() + n, kMarker, 4);
    raw.audio_length = n;
    info->coded_audio = raw.audio.data();
    info->coded_audio_size = static_cast<int32_t>(n);
    return n;
}

// With decode_audio_on_seek, the copied frame decoded into buffer: the bytes written,
// 0 when not asked, -1 on failure.
int decode_copied_frame(mpegDecInfo* info, RawState& raw, void* buffer)
{
    info->delivered_bytes = 0;
    if (!info->decode_audio_on_seek || !buffer) return 0;
    const int got =
        raw_audio_decode(info, raw.audio.data(), raw.audio_length, buffer, info->frame_samples * info->sample_bytes);
    if (got < 0) {
        report(info, "Could not get a complete audio header");
        return -1;
    }
    info->delivered_bytes = got;
    return got;
}

RawState* raw_mpa(mpegDecInfo* info)
{
    if (!info || !info->priv) return nullptr;
    Private* p = priv(info);
    RawState* raw = p->raw.get();
    if (!raw || !info->audio_present || info->audio_type == 4 || !p->audio.open || raw->audio.empty()) return nullptr;
    return raw;
}

} // namespace

// The next MPEG audio frame of a secondary reader's audio stream, as it stands; with
// decode_audio_on_seek its samples go into buffer as well.
int mpegdec_raw_audio_frame(mpegDecInfo* info, void* buffer, int count)
{
    RawState* raw = raw_mpa(info);
    if (!raw || count != info->frame_samples) return -1;
    if (!raw->audio_started) seek_byte(info, priv(info)->audio, static_cast<uint64_t>(info->data_start));
    raw->audio_started = true;
    if (!copy_audio_frame(info, *raw) || decode_copied_frame(info, *raw, buffer) < 0) return -1;
    raw_audio_moved(info, count);
    return count;
}

// The MPEG audio frame that starts at a sample (a frame's first): copied, and with
// decode_audio_on_seek decoded into buffer. The bytes decoded, 0 without decoding, -1.
int mpegdec_raw_audio_seek(mpegDecInfo* info, void* buffer, uint64_t sample, int count)
{
    (void)count;
    RawState* raw = raw_mpa(info);
    if (!raw || info->frame_samples <= 0 || sample % static_cast<uint64_t>(info->frame_samples)) return -1;
    if (raw_audio_place(info, sample)) return -1;
    raw->audio_started = true;
    if (!copy_audio_frame(info, *raw)) return -1;
    const int got = decode_copied_frame(info, *raw, buffer);
    if (got < 0) return -1;
    raw_audio_moved(info, info->frame_samples);
    return got;
}

int mpegdec::raw_next_samples(mpegDecInfo* info, void* buffer, int count)
{
    if (info->audio_type == 4) return count < 1 ? 0 : mpegdec_raw_pcm_samples(info, buffer, count);
    return mpegdec_raw_audio_frame(info, buffer, count);
}

// The export's form: LPCM from any sample, MPEG audio from a frame's first; the samples
// written into buffer (0 without decoding), or -1.
int mpegdec::raw_seek_samples(mpegDecInfo* info, void* buffer, uint64_t sample, int count)
{
    Private* p = priv(info);
    if (!p->raw) return -1;
    if (info->audio_type == 4) {
        if (raw_audio_place(info, sample)) return -1;
        p->raw->audio_started = true;
        return count < 1 ? 0 : mpegdec_raw_pcm_samples(info, buffer, count);
    }
    const int got = mpegdec_raw_audio_seek(info, buffer, sample, count);
    if (got < 0) return -1;
    return info->sample_bytes > 0 ? got / info->sample_bytes : 0;
}

// count LPCM sample frames of a secondary reader as they stand (big-endian); with
// decode_audio_on_seek also into buffer as little-endian samples.
int mpegdec_raw_pcm_samples(mpegDecInfo* info, void* buffer, int count)
{
    if (!info || !info->priv || count < 0) return -1;
    Private* p = priv(info);
    RawState* raw = p->raw.get();
    if (!raw || info->audio_type != 4 || info->sample_bytes <= 0) return -1;
    const uint64_t n = static_cast<uint64_t>(count) * static_cast<uint64_t>(info->sample_bytes);
    // The raw buffer holds 512,000 bytes: larger requests are refused, not cut.
    if (n > kRawAudioBytes) return -1;
    StreamReader& r = p->audio;
    if (!r.open) return -1;
    if (!raw->audio_started) seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    raw->audio_started = true;
    auto* out = static_cast<uint8_t*>(buffer);
    const bool decode = info->decode_audio_on_seek && out;
    uint64_t i = 0;
    for (; i + 1 < n && r.byte_real[0] && r.byte_real[1]; i += 2) {
        const uint32_t v = get_bits(info, r, 16);
        raw->audio[i] = static_cast<uint8_t>(v >> 8);
        raw->audio[i + 1] = static_cast<uint8_t>(v);
        if (decode) {
            out[i] = static_cast<uint8_t>(v);
            out[i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    if (i < n || r.at_eof) return -1;
    raw->audio_length = static_cast<uint32_t>(n);
    std::memcpy(raw->audio.data() + n, kMarker, 4);
    info->coded_audio = raw->audio.data();
    info->coded_audio_size = static_cast<int32_t>(n);
    info->delivered_bytes = decode ? static_cast<int32_t>(n) : 0;
    raw_audio_moved(info, count);
    return count;
}

extern "C" int mpegDecSeekCodedFrame(mpegDecInfo* info, int frame)
{
    if (!info || !info->priv) return 1;
    mpegdec::Private* p = mpegdec::priv(info);
    if (info->decode_on_seek) {
        info->force_seek = 1;
        const int r = mpegDecSeekFrame(info, frame);
        info->force_seek = 0;
        if (r != 0) return r;
    }
    const int r = mpegdec::coded_frame(info, frame, p->coded);
    info->coded_frame = r == 0 ? p->coded.data() : nullptr;
    info->coded_frame_size = r == 0 ? static_cast<int32_t>(p->coded.size()) : 0;
    if (r == 0 && p->raw && static_cast<size_t>(frame) < p->display_to_coded.size()) {
        // The next coded picture goes on after this one.
        p->raw->last_coded = p->display_to_coded[static_cast<size_t>(frame)];
        p->raw->left_at = ~0ull;
    }
    return r;
}
