// MPEG audio delivery: the frame index of the audio stream, decoding through the
// decoder library, sample seeking and the sample counts.
#include "mpegdec_internal.h"
#include "title_set.h"

#include "twmpgdec/twmpgdec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <new>

namespace mpegdec {

using AudioEntry = bufstream* (*)(get_rc, int, int);

// One audio frame: where the audio reader is positioned to find its header (off -1:
// the number-th header found from pkt, as index files give it) and its packet time.
struct AudioFrame {
    uint64_t pkt = 0;
    int64_t off = 0;
    int number = 1;
    int64_t time = -1;
};

struct AudioState {
    void* library = nullptr;
    bufstream* decoder = nullptr;
    std::vector<AudioFrame> frames;
    int64_t position = -1;             // the next sample a delivery hands out; -1 before any seek
    int kept = 0;                      // decoded samples of frame_buffer not yet handed out
    int decoded = 0;                   // samples in frame_buffer
    std::vector<uint8_t> frame_buffer; // room for two decoded frames
    uint32_t header = 0;               // header word of the first frame
    double ticks_per_sample = 0, ticks_per_frame = 0;
    int64_t start_time = 0, end_time = 0;
    // LPCM: the packets of the stream with the payload bytes before each.
    struct PcmPacket {
        uint64_t pkt = 0;
        int64_t off = 0; // payload bytes after pkt before the packet's first sample byte
        uint64_t before = 0;
        uint64_t pts = kNoPts;  // its timestamp, which belongs to the byte at first_unit
        int64_t first_unit = 0; // payload bytes before its first access unit
    };
    bool pcm = false;
    std::vector<PcmPacket> packets;
    uint64_t pcm_bytes = 0;
    // Counted without a scan: frames and packets are not listed, seeks search by time
    // between data_start and data_end.
    bool indexed = true;
    uint64_t data_start = 0, data_end = 0;
    bool replace = false; // a delivery met the end of a growing file: place the reader again
    // AC3: described and counted only; frames are found by their sync word and the
    // stream's sampling frequency code.
    bool ac3 = false;
    int ac3_fscod = 0;
};

namespace {

constexpr const char* kLayer3 = "MPEG Layer 3 decoding not supported";

bool same_stream(uint32_t a, uint32_t b)
{
    // ID, layer and sampling frequency stay the same over the stream.
    return (a & 0xFFFE0C00) == (b & 0xFFFE0C00);
}

// Finds the next frame header of the stream at or after the reader's window.
uint32_t next_header(mpegDecInfo* info, StreamReader& r, uint32_t first)
{
    while (true) {
        uint32_t w = next_start_code(info, r, 0xFFF00000, 0xFFF00000);
        if (!w) return 0;
        if (same_stream(w, first) && mpa_frame_bytes(w) > 4) return w;
        flush_bits(info, r, 8);
    }
}

// A frame found by the index and count scans: where its header is, its length and the
// bytes of it still ahead of the reader.
struct Found {
    uint64_t pkt = 0, position = 0, pts = kNoPts;
    int64_t off = 0;
    int length = 0, rest = 0;
};

// The next frame of the stream. MPEG audio leaves its header at the reader's window;
// AC3 consumes the sync and check words to read the frame size that follows.
bool next_frame(mpegDecInfo* info, StreamReader& r, const AudioState& a, Found& f)
{
    while (true) {
        const uint32_t w = a.ac3 ? next_start_code(info, r, 0xFFFF0000, 0x0B770000) : next_header(info, r, a.header);
        if (!w) return false;
        f.pkt = r.byte_pkt[0];
        f.off = r.byte_off[0];
        f.position = front_position(r);
        f.pts = front_pts(r);
        if (!a.ac3) {
            f.length = f.rest = mpa_frame_bytes(w);
            return true;
        }
        get_bits(info, r, 32);
        const int code = static_cast<int>(show_bits(r, 8));
        if (!r.byte_real[0]) return false;
        f.length = ac3_frame_bytes(code);
        if (f.length > 0 && (code >> 6) == a.ac3_fscod) {
            f.rest = f.length - 4;
            return true;
        }
    }
}

// Frame index: every header of the stream from the start of its data.
int build_index(mpegDecInfo* info, AudioState& a)
{
    Private* p = priv(info);
    StreamReader& r = p->audio;
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for audio samples...");
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    a.frames.clear();
    int last_percent = 0;
    p->abort_word = 0;
    Found found;
    while (next_frame(info, r, a, found)) {
        AudioFrame f;
        f.pkt = r.multiplexed ? found.pkt : found.position;
        f.off = r.multiplexed ? found.off : 0;
        f.number = (!a.frames.empty() && a.frames.back().pkt == f.pkt) ? a.frames.back().number + 1 : 1;
        f.time = found.pts == kNoPts ? -1 : static_cast<int64_t>(found.pts);
        // A frame cut by the end of the input is not counted.
        if (!r.multiplexed && f.pkt + static_cast<uint64_t>(found.length) > p->end_position) break;
        advance_stream(info, r, found.rest);
        if (r.at_eof) break;
        if (a.frames.empty()) a.start_time = r.byte_pts[0] != kNoPts ? static_cast<int64_t>(r.byte_pts[0]) : -1;
        a.frames.push_back(f);
        int percent =
            p->end_position
                ? static_cast<int>(static_cast<double>(r.position) / static_cast<double>(p->end_position) * 100.0)
                : 100;
        if (percent != last_percent) {
            last_percent = percent;
            uint32_t total = static_cast<uint32_t>(a.frames.size() * static_cast<size_t>(info->frame_samples));
            if (info->prg_printf) info->prg_printf(percent, "%u samples found, %d complete", total, percent);
            if (info->progress) {
                char line[128];
                std::snprintf(line, sizeof line, "%u samples found, %d complete", total, percent);
                info->progress(line, &p->abort_word);
            }
            if (p->abort_word) return 1;
        }
    }
    info->sample_count = a.frames.size() * static_cast<uint64_t>(info->frame_samples);
    info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(info->sample_count));
    return 0;
}

// Where the header at the reader's window is found again: its packet and the payload
// bytes of the stream before it there (elementary input: its own position).
struct HeaderPlace {
    uint64_t pkt = 0;
    int64_t off = 0;
};

HeaderPlace here(const StreamReader& r)
{
    if (r.multiplexed) return {r.byte_pkt[0], r.byte_off[0]};
    return {front_position(r), 0};
}

// Exact bytes of one frame; 44.1 kHz streams pad some frames to keep to it.
double exact_frame_bytes(mpegDecInfo* info)
{
    return info->sample_rate > 0
               ? info->frame_samples / 8.0 * info->audio_bit_rate * 1000.0 / static_cast<double>(info->sample_rate)
               : 0;
}

double window_time(mpegDecInfo* info, const StreamReader& r);

// Title sets: what turns a timestamp met at a byte into title time (its cell's offset).
double title_shift(mpegDecInfo* info, uint64_t byte)
{
    const Private* p = priv(info);
    if (!p->title || p->title->cells.empty()) return 0;
    for (const Cell& c : p->title->cells)
        if (c.first_byte <= byte && byte <= c.last_byte) return static_cast<double>(c.time_offset);
    return static_cast<double>(p->title->cells.front().time_offset);
}

// The times of the headers found after a position: a header whose packet brought no
// new timestamp follows the one before by a frame; elementary input takes the frame
// number from the header's position.
struct FrameClock {
    double frame_time = -1, last_pts = -1;
    void take(mpegDecInfo* info, const AudioState& a, const StreamReader& r)
    {
        if (!r.multiplexed) {
            const double at = static_cast<double>(front_position(r) - a.data_start);
            const double q = info->sample_rate == 44100 ? std::round(at / exact_frame_bytes(info))
                                                        : at / static_cast<double>(info->frame_bytes);
            frame_time = a.start_time + q * a.ticks_per_frame;
            return;
        }
        const uint64_t raw = front_pts(r);
        const double pts = raw == kNoPts ? -1 : static_cast<double>(raw) + title_shift(info, front_position(r));
        const bool fresh = pts >= 0 && pts != last_pts;
        if (fresh) last_pts = pts;
        if (fresh)
            frame_time = pts;
        else if (frame_time >= 0)
            frame_time += a.ticks_per_frame;
    }
};

// Samples in a count n that is rounded up to whole frames, one frame added (the last
// frame's own length).
uint64_t whole_frames(double n, int64_t spf)
{
    if (n <= 0) return 0;
    const int64_t t = static_cast<int64_t>(n) + spf;
    return static_cast<uint64_t>((t + spf - 1) / spf * spf);
}

void set_count(mpegDecInfo* info, uint64_t total)
{
    info->sample_count = total;
    info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(total));
}

} // namespace

namespace {

// The stream data's range for a count; true when a title set's audio is counted, which
// follows its video on the title's clock (done here).
bool timed_by_title(mpegDecInfo* info, AudioState& a)
{
    Private* p = priv(info);
    a.data_start = static_cast<uint64_t>(info->data_start);
    a.data_end = p->end_position;
    if (!p->title) return false;
    info->first_time = p->title->start_time;
    info->last_time = p->title->end_time;
    mpegdec_setup_audio_timing(info);
    return true;
}

// Sample count of an elementary stream from its byte length.
void count_samples_es(mpegDecInfo* info, bool ac3)
{
    AudioState* a = info && info->priv ? priv(info)->audio_state : nullptr;
    if (!a || info->frame_bytes <= 0) return;
    a->ac3 = ac3;
    Private* p = priv(info);
    StreamReader& r = p->audio;
    a->data_start = static_cast<uint64_t>(info->data_start);
    a->data_end = p->end_position;
    seek_byte(info, r, a->data_start);
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for audio samples ...");
    a->start_time = 0;
    Found found;
    if (!next_frame(info, r, *a, found)) return;
    a->data_start = found.position;
    const uint64_t length = a->data_end > a->data_start ? a->data_end - a->data_start : 0;
    const uint64_t frames =
        info->sample_rate == 44100
            ? static_cast<uint64_t>(std::llround(static_cast<double>(length) / exact_frame_bytes(info)))
            : length / static_cast<uint64_t>(info->frame_bytes);
    a->end_time = static_cast<int64_t>(std::ceil(static_cast<double>(frames) * a->ticks_per_frame));
    set_count(info, frames * static_cast<uint64_t>(info->frame_samples));
}

// Sample count of multiplexed audio from its first and last timestamps. AC3 takes its
// first time from the first frame alone, never starts before the video and steps back
// from the end in smaller windows.
void count_samples_pts(mpegDecInfo* info, bool ac3)
{
    AudioState* a = info && info->priv ? priv(info)->audio_state : nullptr;
    if (!a) return;
    a->ac3 = ac3;
    Private* p = priv(info);
    StreamReader& r = p->audio;
    if (timed_by_title(info, *a)) return;
    seek_byte(info, r, a->data_start);
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for audio samples...");
    int64_t first = -1;
    Found found;
    while (true) {
        if (!next_frame(info, r, *a, found)) return;
        if (found.pts != kNoPts) {
            first = static_cast<int64_t>(std::ceil(static_cast<double>(found.pts)));
            break;
        }
        if (ac3 || r.position >= a->data_start + 5242880) break;
        advance_stream(info, r, found.rest);
    }
    a->start_time = first;
    // The audio never starts before the video.
    if (info->video_present && (ac3 || p->open_mode != 2) && first < info->first_time) a->start_time = info->first_time;
    int64_t end = -1;
    const uint64_t span = a->data_end - a->data_start;
    const uint64_t step = std::max<uint64_t>(p->buffer_size / (ac3 ? 16 : 4), 2048);
    uint64_t back = std::min(step, span);
    while (end < 0) {
        seek_byte(info, r, a->data_end - back);
        while (next_frame(info, r, *a, found)) {
            const uint64_t pts = found.pts;
            if (pts != kNoPts && static_cast<int64_t>(std::ceil(static_cast<double>(pts))) > end)
                end = static_cast<int64_t>(std::ceil(static_cast<double>(pts)));
            advance_stream(info, r, found.rest);
        }
        if (back >= span) break;
        // The next window ends where this one began.
        r.search_limit = a->data_end - back;
        back = std::min(back + step, span);
    }
    r.search_limit = 0;
    if (end < 0 || a->start_time < 0) return;
    a->end_time = end;
    const double n = std::trunc(info->sample_rate * static_cast<double>(end - a->start_time) / 27000000.0 + 0.51);
    set_count(info, whole_frames(n, info->frame_samples));
}

// The AC3 stream's state: counted by the same scans as MPEG audio, frames of 1536 samples.
AudioState* ac3_state(mpegDecInfo* info)
{
    Private* p = info && info->priv ? priv(info) : nullptr;
    if (!p || info->audio_type != 5 || info->sample_rate <= 0) return nullptr;
    if (!p->audio_state) p->audio_state = new AudioState;
    AudioState* a = p->audio_state;
    a->ac3 = true;
    a->ac3_fscod = info->ac3_fscod;
    a->ticks_per_sample = 27000000.0 / info->sample_rate;
    a->ticks_per_frame = a->ticks_per_sample * info->frame_samples;
    return a;
}

} // namespace

extern "C" void mpegdec_count_mpa_samples_es(mpegDecInfo* info) { count_samples_es(info, false); }
extern "C" void mpegdec_count_mpa_samples_pts(mpegDecInfo* info) { count_samples_pts(info, false); }

extern "C" void mpegdec_count_ac3_samples_es(mpegDecInfo* info)
{
    if (ac3_state(info)) count_samples_es(info, true);
}

extern "C" void mpegdec_count_ac3_samples_pts(mpegDecInfo* info)
{
    if (ac3_state(info)) count_samples_pts(info, true);
}

extern "C" void mpegdec_build_ac3_index_full(mpegDecInfo* info)
{
    if (AudioState* a = ac3_state(info)) build_index(info, *a);
}

namespace {

// Reads the frame at the reader's window and decodes it into frame_buffer.
// Returns the samples decoded, or -1.
int decode_frame(mpegDecInfo* info, AudioState& a)
{
    Private* p = priv(info);
    StreamReader& r = p->audio;
    uint32_t w = next_header(info, r, a.header);
    if (!w) {
        report(info, "Could not get a complete audio header");
        return -1;
    }
    int len = mpa_frame_bytes(w);
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i) {
        if (!r.byte_real[0]) {
            report(info, "Could not get a complete audio header");
            return -1;
        }
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(get_bits(info, r, 8));
    }
    twSampleOut out{a.frame_buffer.data(), static_cast<int32_t>(a.frame_buffer.size())};
    bufstream* d = a.decoder;
    d->notice(d, 0, TWDEC_TARGET, &out, sizeof out);
    uint32_t taken = 0;
    while (taken < bytes.size()) {
        uint32_t k = d->copy(d, bytes.data() + taken, static_cast<uint32_t>(bytes.size() - taken));
        if (!k) break;
        taken += k;
    }
    int status = d->notice(d, 0, TWDEC_STATUS, nullptr, 0);
    if (!(status & TWDEC_ST_RESULT) || out.size <= 0) {
        report(info, "Could not get a complete audio header");
        return -1;
    }
    a.decoded = out.size / info->sample_bytes;
    return a.decoded;
}

// Hands out count samples from the kept ones, then from the frames that follow.
int deliver(mpegDecInfo* info, AudioState& a, uint8_t* buffer, int count)
{
    const int bps = info->sample_bytes;
    int done = 0;
    while (done < count) {
        if (a.kept <= 0) {
            if (decode_frame(info, a) < 0) break;
            a.kept = a.decoded;
        }
        int take = std::min(count - done, a.kept);
        std::memcpy(buffer + static_cast<size_t>(done) * static_cast<size_t>(bps),
                    a.frame_buffer.data() + static_cast<size_t>(a.decoded - a.kept) * static_cast<size_t>(bps),
                    static_cast<size_t>(take) * static_cast<size_t>(bps));
        a.kept -= take;
        done += take;
    }
    if (done == 0 && count > 0) return -1;
    info->delivered_bytes = done * bps;
    a.position += done;
    return done;
}

// LPCM format from the header of the first packet: 16-bit, 48 or 96 kHz, one or two channels.
int pcm_format(mpegDecInfo* info, const uint8_t* h)
{
    int quant = h[4] >> 6, freq = (h[4] >> 4) & 3, ch = (h[4] & 7) + 1;
    if (quant != 0) {
        report(info, "Unsupported PCM quantization");
        return 1;
    }
    if (freq > 1) {
        report(info, "Invalid PCM frequency");
        return 1;
    }
    if (ch > 2) {
        report(info, "Unsupported number of PCM channels");
        return 1;
    }
    info->channels = ch;
    info->stereo = ch > 1;
    info->bits_per_sample = 16;
    info->sample_bytes = 2 * ch;
    info->sample_rate = freq ? 96000 : 48000;
    info->frame_samples = freq ? 160 : 80;
    info->frame_bytes = info->frame_samples * info->sample_bytes;
    info->layer = 0;
    info->audio_type = 4;
    return 0;
}

// Copies count sample frames from the reader, big-endian to little-endian.
int pcm_read(mpegDecInfo* info, AudioState& a, uint8_t* out, int count)
{
    StreamReader& r = priv(info)->audio;
    size_t n = static_cast<size_t>(count) * static_cast<size_t>(info->sample_bytes);
    for (size_t i = 0; i + 1 < n; i += 2) {
        if (!r.byte_real[0] || !r.byte_real[1]) {
            if (priv(info)->growing && i >= static_cast<size_t>(info->sample_bytes)) {
                // A file still being written: the samples that are there; the next
                // delivery finds its place again once more has been written.
                const int got = static_cast<int>(i / static_cast<size_t>(info->sample_bytes));
                info->delivered_bytes = got * info->sample_bytes;
                a.position += got;
                a.replace = true;
                return got;
            }
            if (i == 0 || r.at_eof || priv(info)->growing) {
                if (priv(info)->growing) {
                    a.replace = true;
                    return 0;
                }
                report(info, "Could not read the PCM samples");
                return -1;
            }
            // A count without a scan can reach a little past the stream's end: silence.
            std::memset(out + i, 0, n - i);
            break;
        }
        uint32_t v = get_bits(info, r, 16);
        out[i] = static_cast<uint8_t>(v);
        out[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    info->delivered_bytes = static_cast<int32_t>(n);
    a.position += count;
    return count;
}

} // namespace

int describe_pcm(mpegDecInfo* info, const uint8_t* header) { return pcm_format(info, header); }

void keep_pcm_header(mpegDecInfo* info, const uint8_t* packet)
{
    uint8_t* h = info->audio_header;
    std::memset(h, 0, sizeof info->audio_header);
    const auto rate = static_cast<uint32_t>(info->sample_rate);
    const uint32_t bytes = rate * static_cast<uint32_t>(info->sample_bytes);
    // Format tag 1, channels, rate, bytes a second, block alignment, bits, extra size 0.
    const uint32_t words[] = {1,
                              static_cast<uint32_t>(info->channels),
                              rate & 0xFFFF,
                              rate >> 16,
                              bytes & 0xFFFF,
                              bytes >> 16,
                              static_cast<uint32_t>(info->sample_bytes),
                              static_cast<uint32_t>(info->bits_per_sample)};
    for (size_t i = 0; i < std::size(words); ++i) {
        h[2 * i] = static_cast<uint8_t>(words[i]);
        h[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    info->audio_header_len = 20;
    std::memcpy(info->audio_extra, packet, 4);
    std::memcpy(info->audio_extra2, packet + 4, 2);
    info->audio_extra_len = 6;
}

namespace {

AudioState* state_of(mpegDecInfo* info)
{
    Private* p = info ? priv(info) : nullptr;
    return p ? p->audio_state : nullptr;
}

} // namespace

// The MPEG audio decoder stream of the decoder library, set up from the first header.
static int make_decoder(mpegDecInfo* info, AudioState& a)
{
    a.library = open_decoder_library();
    auto entry = a.library ? reinterpret_cast<AudioEntry>(dlsym(a.library, "open_MPEGdec_Audio_stream_ex")) : nullptr;
    a.decoder = entry ? entry(info->get_rc, 0, 0) : nullptr;
    if (!a.decoder) {
        report(info, "Unable to create audio decoder");
        return 1;
    }
    bufstream* d = a.decoder;
    d->notice(d, static_cast<uint32_t>(info->audio_dec_flags), TWDEC_FLAGS, nullptr, 0);
    d->notice(d, 0, TWDEC_AUDIO_NEXT, nullptr, 0);
    d->copy(d, info->audio_header, 4);
    if (d->notice(d, 0, TWDEC_PARSER_INIT, nullptr, 0) != 0) {
        report(info, "Could not find initialize audio frame parser");
        return 1;
    }
    try {
        if (secondary_allocation_fails("Unable to allocate memory for audio frame buffer")) throw std::bad_alloc();
        a.frame_buffer.assign(2 * static_cast<size_t>(info->frame_samples) * static_cast<size_t>(info->sample_bytes),
                              0);
    } catch (const std::bad_alloc&) {
        report(info, "Unable to allocate memory for audio frame buffer");
        return 1;
    }
    return 0;
}

namespace {

// The audio reader at the start of the stream data, the first LPCM packet's header read.
int start_pcm_reader(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->audio;
    if (!r.open && open_reader(info, r)) return 1;
    r.multiplexed = p->stream_kind;
    r.lpcm_seen = false;
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    return 0;
}

} // namespace

int find_pcm_sync(mpegDecInfo* info)
{
    if (start_pcm_reader(info)) return 1;
    StreamReader& r = priv(info)->audio;
    if (!r.lpcm_seen || !r.byte_real[0]) {
        report(info, "Unable to find PCM audio sync header");
        return 1;
    }
    if (pcm_format(info, r.lpcm_header)) return 1;
    const uint8_t packet[6] = {static_cast<uint8_t>(r.substream_id),
                               r.lpcm_header[0],
                               r.lpcm_header[1],
                               r.lpcm_header[2],
                               r.lpcm_header[3],
                               r.lpcm_header[4]};
    keep_pcm_header(info, packet);
    return 0;
}

// The LPCM stream: its format, then the index of its packets (full scan), the frames of
// an index file, or the count of a quick search.
int open_pcm(mpegDecInfo* info, const std::vector<AudioIndexRecord>* records)
{
    Private* p = priv(info);
    StreamReader& r = p->audio;
    auto* a = new AudioState;
    p->audio_state = a;
    a->pcm = true;
    if (records ? start_pcm_reader(info) : find_pcm_sync(info)) return 1;
    a->ticks_per_sample = 27000000.0 / info->sample_rate;
    a->ticks_per_frame = a->ticks_per_sample * info->frame_samples;
    a->position = -1;
    if (records) {
        for (const AudioIndexRecord& rec : *records)
            a->frames.push_back({rec.pkt, -1, static_cast<int>(rec.number), rec.time});
        a->start_time = a->frames.empty() ? 0 : a->frames.front().time;
        set_count(info, a->frames.size() * static_cast<uint64_t>(info->frame_samples));
    } else if (p->full_scan) {
        mpegdec_build_pcm_index(info);
        if (r.at_eof) return 1;
    } else {
        a->indexed = false;
        mpegdec_search_pcm(info);
    }
    if (p->title) a->start_time = p->title->start_time; // title sets seek by title time
    return info->sample_count ? 0 : 1;
}

namespace {

// The decoder library's audio stream for the kept first header.
int create_audio_decoder(mpegDecInfo* info, AudioState* a)
{
    a->header = (static_cast<uint32_t>(info->audio_header[0]) << 24) |
                (static_cast<uint32_t>(info->audio_header[1]) << 16) |
                (static_cast<uint32_t>(info->audio_header[2]) << 8) | info->audio_header[3];
    if (make_decoder(info, *a)) return 1;
    a->ticks_per_sample = 27000000.0 / info->sample_rate;
    a->ticks_per_frame = a->ticks_per_sample * info->frame_samples;
    return 0;
}

} // namespace

int open_audio(mpegDecInfo* info) { return open_audio_indexed(info, nullptr); }

int open_audio_indexed(mpegDecInfo* info, const std::vector<AudioIndexRecord>* records)
{
    Private* p = priv(info);
    if (info->audio_type == 4) return open_pcm(info, records);
    if (info->audio_type == 5) {
        // AC3 is counted (with every frame listed in a full scan) but only described:
        // there is no decoder for it.
        if (p->full_scan)
            mpegdec_build_ac3_index_full(info);
        else if (p->stream_kind == 0)
            mpegdec_count_ac3_samples_es(info);
        else
            mpegdec_count_ac3_samples_pts(info);
        if (AudioState* a = p->audio_state) {
            a->indexed = p->full_scan;
            if (a->indexed) {
                if (a->start_time < 0) a->start_time = info->first_time;
                a->end_time =
                    static_cast<int64_t>(std::ceil(static_cast<double>(a->frames.size()) * a->ticks_per_frame));
            }
        }
        if (!p->describe_only && p->open_mode != 2) {
            report(info, "Unable to create AC3 decoder");
            return 1;
        }
        return info->sample_count ? 0 : 1;
    }
    if (info->layer < 1 || info->layer > 2 || info->audio_header_len < 4) return 1;
    auto* a = new AudioState;
    p->audio_state = a;
    if (create_audio_decoder(info, a)) return 1;
    if (records) {
        // The frames of an index file: found again by their packet and number when needed.
        a->frames.clear();
        for (const AudioIndexRecord& rec : *records) {
            AudioFrame f;
            f.pkt = rec.pkt;
            f.off = -1;
            f.number = static_cast<int>(rec.number);
            f.time = rec.time;
            a->frames.push_back(f);
        }
        if (!a->frames.empty()) a->start_time = a->frames.front().time;
        info->sample_count = a->frames.size() * static_cast<uint64_t>(info->frame_samples);
        info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(info->sample_count));
    } else if (!p->full_scan) {
        // Counted without listing the frames: from the byte length, the timestamps, or
        // a title's video range.
        a->indexed = false;
        if (p->stream_kind == 0)
            mpegdec_count_mpa_samples_es(info);
        else
            mpegdec_count_mpa_samples_pts(info);
        a->position = -1;
        return info->sample_count ? 0 : 1;
    } else if (build_index(info, *a)) {
        return 1;
    }
    if (a->start_time < 0) a->start_time = info->first_time;
    if (p->title) a->start_time = p->title->start_time; // title sets seek by title time
    a->end_time = static_cast<int64_t>(std::ceil(static_cast<double>(a->frames.size()) * a->ticks_per_frame));
    a->position = -1;
    return info->sample_count ? 0 : 1;
}

bool audio_index_records(mpegDecInfo* info, std::vector<AudioIndexRecord>& out)
{
    Private* p = priv(info);
    out.clear();
    if (!p || !p->audio_state) return false;
    const AudioState& a = *p->audio_state;
    for (const AudioFrame& f : a.frames) out.push_back({f.pkt, static_cast<uint32_t>(f.number), f.time});
    if (a.pcm && a.frames.empty() && !a.packets.empty() && info->frame_bytes > 0) {
        // LPCM frames are frame_bytes apart from the stream's first byte: each is recorded
        // with the packet it begins in, its number among those beginning there, and the
        // time of its first byte.
        const auto frames = static_cast<size_t>(a.pcm_bytes / static_cast<uint64_t>(info->frame_bytes));
        size_t k = 0;
        double time = -1;
        for (size_t f = 0; f < frames; ++f) {
            const uint64_t byte = f * static_cast<uint64_t>(info->frame_bytes);
            while (k + 1 < a.packets.size() && a.packets[k + 1].before <= byte) ++k;
            // A packet without a timestamp of its own (it carries the one before) is
            // found from the last packet that has one.
            size_t timed = k;
            while (timed > 0 && a.packets[timed].pts == a.packets[timed - 1].pts) --timed;
            const AudioState::PcmPacket& pk = a.packets[timed];
            const uint32_t number = !out.empty() && out.back().pkt == pk.pkt ? out.back().number + 1 : 1;
            // The time of the frame's first byte, counted from the packet's first access unit.
            const auto from_unit = static_cast<double>(static_cast<int64_t>(byte - pk.before) - pk.first_unit);
            if (pk.pts != kNoPts)
                time = static_cast<double>(pk.pts) + from_unit / info->sample_bytes * a.ticks_per_sample;
            else if (time >= 0)
                time += a.ticks_per_frame;
            out.push_back({pk.pkt, number, static_cast<int64_t>(time)});
        }
    }
    return !out.empty();
}

int append_audio_records(mpegDecInfo* info, const uint8_t* rec, size_t n)
{
    Private* p = priv(info);
    if (!p->audio_state) p->audio_state = new AudioState;
    AudioState* a = p->audio_state;
    if (a->ticks_per_sample == 0 && info->sample_rate > 0) {
        a->ticks_per_sample = 27000000.0 / info->sample_rate;
        a->ticks_per_frame = a->ticks_per_sample * info->frame_samples;
    }
    for (size_t i = 0; i < n; ++i, rec += 20) {
        AudioFrame f;
        std::memcpy(&f.pkt, rec, 8);
        int32_t number;
        std::memcpy(&number, rec + 8, 4);
        // A packet holds a few frames at most; a wild count is a broken record.
        if (number < 1 || number > 4096) {
            report(info, "Invalid audio index entry %d", static_cast<int>(a->frames.size()));
            return 1;
        }
        f.number = number;
        f.off = -1;
        std::memcpy(&f.time, rec + 12, 8);
        a->frames.push_back(f);
        if (a->frames.size() == 1) a->start_time = f.time;
    }
    info->sample_count = a->frames.size() * static_cast<uint64_t>(info->frame_samples);
    info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(info->sample_count));
    return 0;
}

int open_growing_audio(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p->audio_state) p->audio_state = new AudioState;
    AudioState* a = p->audio_state;
    if (a->decoder || a->pcm) return 0;
    if (info->audio_type == 4) {
        // LPCM needs no decoder: its samples are copied from the packets the records name.
        a->pcm = true;
        a->ticks_per_sample = 27000000.0 / info->sample_rate;
        a->ticks_per_frame = a->ticks_per_sample * info->frame_samples;
        a->position = -1;
        return 0;
    }
    if (info->audio_type == 5) {
        report(info, "Unable to create AC3 decoder");
        return 1;
    }
    if (info->layer < 1 || info->layer > 2 || info->audio_header_len < 4) return 1;
    if (create_audio_decoder(info, a)) return 1;
    a->position = -1;
    return 0;
}

int audio_after_byte(mpegDecInfo* info, uint64_t position, int64_t& time, uint64_t& where)
{
    Private* p = priv(info);
    AudioState* a = p ? p->audio_state : nullptr;
    if (!a) return -1;
    if (position >= p->end_position) {
        report(info, "Seek position is past the end of the file");
        return 2;
    }
    if (a->pcm && (!a->indexed || a->packets.empty())) {
        StreamReader& r = p->audio;
        r.lpcm_seen = false;
        seek_byte(info, r, position);
        if (!r.lpcm_seen || !r.byte_real[0]) {
            report(info, "No audio frame after seek byte");
            return 2;
        }
        time = static_cast<int64_t>(window_time(info, r));
        where = r.byte_pkt[0];
        return 0;
    }
    if (a->pcm) {
        // The first LPCM packet at or after the byte.
        auto it = std::lower_bound(a->packets.begin(), a->packets.end(), position,
                                   [](const AudioState::PcmPacket& e, uint64_t b) { return e.pkt < b; });
        if (it == a->packets.end()) {
            report(info, "No audio frame after seek byte");
            return 2;
        }
        const uint64_t sample = it->before / static_cast<uint64_t>(info->sample_bytes);
        time = a->start_time + static_cast<int64_t>(static_cast<double>(sample) * a->ticks_per_sample);
        where = it->pkt;
        return 0;
    }
    if (!a->indexed) {
        // The first header after the byte, timed as a seek times it.
        StreamReader& r = p->audio;
        seek_byte(info, r, position);
        FrameClock clock;
        while (true) {
            const uint32_t w = next_header(info, r, a->header);
            if (!w) {
                report(info, "No audio frame found after seek byte");
                return 2;
            }
            clock.take(info, *a, r);
            if (clock.frame_time >= 0) break;
            advance_stream(info, r, mpa_frame_bytes(w));
        }
        where = r.multiplexed ? r.byte_pkt[0] : front_position(r);
        time = static_cast<int64_t>(clock.frame_time);
        return 0;
    }
    auto it = std::lower_bound(a->frames.begin(), a->frames.end(), position,
                               [](const AudioFrame& e, uint64_t b) { return e.pkt < b; });
    if (it == a->frames.end()) {
        report(info, "No audio frame found after seek byte");
        return 2;
    }
    const auto k = static_cast<double>(it - a->frames.begin());
    time = a->start_time + static_cast<int64_t>(k * a->ticks_per_frame);
    where = it->pkt;
    return 0;
}

int audio_sample_place(mpegDecInfo* info, uint64_t sample, int64_t& time, uint64_t& where)
{
    Private* p = priv(info);
    AudioState* a = p ? p->audio_state : nullptr;
    if (!a || sample >= info->sample_count) return 1;
    time = a->start_time + static_cast<int64_t>(static_cast<double>(sample) * a->ticks_per_sample);
    if (a->pcm) {
        const uint64_t byte = sample * static_cast<uint64_t>(info->sample_bytes);
        auto it = std::upper_bound(a->packets.begin(), a->packets.end(), byte,
                                   [](uint64_t b, const AudioState::PcmPacket& e) { return b < e.before; });
        if (it == a->packets.begin()) return 1;
        where = std::prev(it)->pkt;
        return 0;
    }
    const uint64_t f = sample / static_cast<uint64_t>(info->frame_samples);
    if (f >= a->frames.size()) return 1;
    where = a->frames[f].pkt;
    return 0;
}

double audio_ticks_per_sample(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (p && p->audio_state && p->audio_state->ticks_per_sample > 0) return p->audio_state->ticks_per_sample;
    return info->sample_rate > 0 ? 27000000.0 / info->sample_rate : 0;
}

int64_t audio_start_time(mpegDecInfo* info)
{
    Private* p = priv(info);
    return p && p->audio_state ? p->audio_state->start_time : 0;
}

bool audio_indexed(mpegDecInfo* info)
{
    Private* p = priv(info);
    return p && p->audio_state && p->audio_state->indexed;
}

int64_t audio_position(mpegDecInfo* info)
{
    Private* p = priv(info);
    return p && p->audio_state ? p->audio_state->position : -1;
}

void close_audio(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p || !p->audio_state) return;
    AudioState* a = p->audio_state;
    if (a->decoder) {
        a->decoder->done(a->decoder, 1);
        a->decoder->release(a->decoder);
    }
    if (a->library) dlclose(a->library);
    delete a;
    p->audio_state = nullptr;
}

} // namespace mpegdec

namespace mpegdec {
namespace {

// Puts the audio reader on the header of frame f of the index.
bool place_frame(mpegDecInfo* info, AudioState& a, uint64_t f)
{
    Private* p = priv(info);
    AudioFrame& e = a.frames[f];
    if (e.off < 0) {
        // From an index file: the frame is the number-th one whose header starts in its packet.
        StreamReader& r = p->audio;
        position_at(info, r, e.pkt, 0);
        for (int k = 1; k <= e.number; ++k) {
            uint32_t w = next_header(info, r, a.header);
            if (!w) break;
            if (k == e.number) {
                e.off = r.multiplexed ? r.byte_off[0] : 0;
                if (!r.multiplexed) e.pkt = front_position(r);
            } else {
                advance_stream(info, r, mpa_frame_bytes(w));
            }
        }
        if (e.off < 0) {
            report(info, "Could not get audio index %d, accurate", static_cast<int>(f));
            return false;
        }
    }
    position_at(info, p->audio, e.pkt, e.off);
    return true;
}

// Where a search for the audio at a time starts, attempt 0 first and each further one
// earlier: plain files from an estimate over the byte range stepping back by quarter
// buffers, title sets at the VOBU before the time (half a second earlier each attempt).
// at_start: nothing lies before the position.
bool search_start(mpegDecInfo* info, const AudioState& a, double target, uint64_t sample, int attempt, uint64_t& pos,
                  bool& at_start)
{
    Private* p = priv(info);
    if (p->title) {
        const TitleSet& ts = *p->title;
        // The count is rounded up past the title's end: its last samples are sought in the last cell.
        const double last = static_cast<double>(ts.end_time - 1);
        const double t = std::min(target, last) - attempt * 13500000.0;
        const auto at = static_cast<int64_t>(std::max(t, static_cast<double>(ts.start_time)));
        const int64_t found = mpegdec_find_vobu(info, at, nullptr);
        if (found < 0) return false;
        pos = static_cast<uint64_t>(found);
        at_start = t <= static_cast<double>(ts.start_time) || pos <= ts.cells.front().first_byte;
        return true;
    }
    const int64_t spf = info->frame_samples;
    const uint64_t before = sample > static_cast<uint64_t>(spf) ? sample - static_cast<uint64_t>(spf) : 0;
    const uint64_t span = a.data_end > a.data_start ? a.data_end - a.data_start : 0;
    const uint64_t total = std::max<uint64_t>(info->sample_count, 1);
    const uint64_t guess = static_cast<uint64_t>(static_cast<long double>(before) / total * span);
    const uint64_t back = static_cast<uint64_t>(attempt) * std::max<uint64_t>(p->buffer_size / 4, 2048);
    pos = a.data_start + (guess > back ? guess - back : 0);
    at_start = pos <= a.data_start;
    return true;
}

// Without an index (and in every title set): the frame holding a sample, found by the
// times of the headers after a search start.
bool locate_by_time(mpegDecInfo* info, AudioState& a, uint64_t sample, int& lead, int& offset)
{
    Private* p = priv(info);
    StreamReader& r = p->audio;
    const int64_t spf = info->frame_samples;
    const double target = static_cast<double>(a.start_time) + static_cast<double>(sample) * a.ticks_per_sample;
    std::vector<HeaderPlace> walk;
    for (int attempt = 0;; ++attempt) {
        uint64_t pos = 0;
        bool at_start = false;
        if (!search_start(info, a, target, sample, attempt, pos, at_start)) {
            report(info, "Could not get an audio frame");
            return false;
        }
        seek_byte(info, r, pos);
        walk.clear();
        FrameClock clock;
        uint32_t w = 0;
        while ((w = next_header(info, r, a.header)) != 0) {
            walk.push_back(here(r));
            clock.take(info, a, r);
            if (clock.frame_time >= 0) break;
            advance_stream(info, r, mpa_frame_bytes(w));
        }
        bool back = !w || clock.frame_time > target;
        double n = 0;
        if (!back) {
            n = std::max(0.0, std::trunc((target - clock.frame_time) / a.ticks_per_sample + 0.5));
            while (n >= static_cast<double>(spf)) {
                advance_stream(info, r, mpa_frame_bytes(w));
                if (!(w = next_header(info, r, a.header))) {
                    report(info, "Could not find the next audio header 1");
                    return false;
                }
                walk.push_back(here(r));
                clock.take(info, a, r);
                n -= static_cast<double>(spf);
            }
            // Two frames before the sample's are decoded first, unless the stream starts there.
            back = walk.size() < 3;
        }
        if (back && !at_start && attempt < 4096) continue;
        if (!w || (back && !at_start)) {
            report(info,
                   walk.empty() ? "Could not get an audio frame" : "Could not find a PTS before the search time 1");
            return false;
        }
        const size_t j = walk.size() - 1, from = j >= 2 ? j - 2 : 0;
        position_at(info, r, walk[from].pkt, walk[from].off);
        lead = static_cast<int>(j - from);
        offset = static_cast<int>(n);
        return true;
    }
}

// Puts the audio reader on the frame holding a sample, or up to two frames before it:
// the synthesis filter carries the last frames' state, so decoding those first makes the
// samples equal those of a decode from the start. lead: the frames before the sample's;
// offset: the sample's place in its frame.
bool place_sample(mpegDecInfo* info, AudioState& a, uint64_t sample, int& lead, int& offset)
{
    if (!a.indexed || priv(info)->title) return locate_by_time(info, a, sample, lead, offset);
    const uint64_t spf = static_cast<uint64_t>(info->frame_samples);
    const uint64_t f = sample / spf;
    if (f >= a.frames.size()) {
        report(info, "Could not get audio index %d, accurate", static_cast<int>(f));
        return false;
    }
    const uint64_t from = f >= 2 ? f - 2 : 0;
    if (!place_frame(info, a, from)) return false;
    lead = static_cast<int>(f - from);
    offset = static_cast<int>(sample % spf);
    return true;
}

} // namespace
} // namespace mpegdec

using namespace mpegdec;

extern "C" int mpegDecGetNextSample(mpegDecInfo* info, void* buffer, int count)
{
    if (!info) return -1;
    if (info->priv && priv(info)->raw) return raw_next_samples(info, buffer, count);
    AudioState* a = state_of(info);
    if (a && a->pcm) return mpegdec_pcm_next_samples(info, buffer, count);
    if (info->layer == 3) {
        report(info, "%s", kLayer3);
        return -1;
    }
    if (count < 1) return 0;
    if (!buffer) {
        report(info, "Invalid destination buffer");
        return -1;
    }
    if (!a || !a->decoder) {
        report(info, "No audio stream is open");
        return -1;
    }
    // Before any seek the stream is read from its start.
    if (a->position < 0) {
        if (mpegDecSeekSample64(info, nullptr, 0, 0) < 0) return -1;
    }
    uint64_t total = info->sample_count;
    uint64_t at = static_cast<uint64_t>(a->position);
    if (at >= total) {
        report(info, "Requested sample (%u) is greater then the total number of samples (%u)",
               static_cast<uint32_t>(at), static_cast<uint32_t>(total));
        return -1;
    }
    if (at + static_cast<uint64_t>(count) >= total) count = static_cast<int>(total - at);
    priv(info)->audio.at_eof = false;
    return deliver(info, *a, static_cast<uint8_t*>(buffer), count);
}

extern "C" int mpegDecGetNextSampleExisting(mpegDecInfo* info, void* buffer, int count)
{
    if (!info || !priv(info)) return -1;
    priv(info)->audio.needs_seek = true;
    return mpegDecGetNextSample(info, buffer, count);
}

extern "C" int mpegDecSeekSample64(mpegDecInfo* info, void* buffer, uint64_t sample, int count)
{
    if (!info) return -1;
    AudioState* a = state_of(info);
    if (!a || (!a->pcm && !a->decoder)) {
        report(info, "No audio stream is open");
        return -1;
    }
    uint64_t total = info->sample_count;
    if (sample >= total) {
        report(info, "Requested sample (%u) is greater than the total number of samples (%u)",
               static_cast<uint32_t>(sample), static_cast<uint32_t>(total));
        return -1;
    }
    if (count < 0) count = 0;
    if (sample + static_cast<uint64_t>(count) >= total) count = static_cast<int>(total - sample);
    if (priv(info)->raw) return raw_seek_samples(info, buffer, sample, count);
    if (a->pcm) return mpegdec_pcm_seek_sample(info, buffer, static_cast<int64_t>(sample), count);
    Private* p = priv(info);
    // Already there: nothing to move.
    if (!info->growing && a->position >= 0 && count == 0 && sample == static_cast<uint64_t>(a->position)) return 0;
    p->audio.at_eof = false;
    if (info->layer == 3) {
        report(info, "%s", kLayer3);
        return -1;
    }
    if (a->position >= 0 && count != 0 && sample == static_cast<uint64_t>(a->position))
        return buffer ? deliver(info, *a, static_cast<uint8_t*>(buffer), count) : 0;
    a->position = static_cast<int64_t>(sample);
    int lead = 0, offset = 0;
    if (!place_sample(info, *a, sample, lead, offset)) return -1;
    a->decoder->notice(a->decoder, 0, TWDEC_RESET, nullptr, 0);
    a->kept = 0;
    for (int k = 0; k <= lead; ++k)
        if (decode_frame(info, *a) < 0) return -1;
    a->kept = a->decoded - offset;
    if (a->kept < 0) a->kept = 0;
    if (!buffer || count == 0) return 0;
    return deliver(info, *a, static_cast<uint8_t*>(buffer), count);
}

extern "C" int mpegDecSeekSample(mpegDecInfo* info, void* buffer, uint32_t sample, int count)
{
    return mpegDecSeekSample64(info, buffer, sample, count);
}

extern "C" int mpegDecSeekSampleExisting(mpegDecInfo* info, void* buffer, uint32_t sample, int count)
{
    if (!info || !priv(info)) return -1;
    priv(info)->audio.needs_seek = true;
    return mpegDecSeekSample64(info, buffer, sample, count);
}

extern "C" int mpegdec_audio_after_byte(mpegDecInfo* info, uint64_t position)
{
    Private* p = info ? priv(info) : nullptr;
    if (!p) return -1;
    int64_t time = -1;
    uint64_t where = 0;
    const int result = audio_after_byte(info, position, time, where);
    if (result == 0) {
        p->audio_time_output = time;
        p->audio_position_output = where;
    }
    return result;
}

extern "C" int mpegdec_pcm_after_byte(mpegDecInfo* info, uint64_t position)
{
    AudioState* a = info ? state_of(info) : nullptr;
    if (!a || !a->pcm) return -1;
    return mpegdec_audio_after_byte(info, position);
}

// Sample count from the video's time range (title sets whose audio follows the video).
extern "C" int mpegdec_setup_audio_timing(mpegDecInfo* info)
{
    if (!info || info->sample_rate <= 0 || info->frame_samples <= 0) return 0;
    const int64_t spf = info->frame_samples;
    double n =
        std::trunc(info->sample_rate * static_cast<double>(info->last_time - info->first_time) / 27000000.0 + 0.51);
    uint64_t total = 0;
    if (n > 0) {
        int64_t t = static_cast<int64_t>(n) + spf;
        total = static_cast<uint64_t>((t + spf - 1) / spf * spf);
    }
    info->sample_count = total;
    info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(total));
    if (AudioState* a = state_of(info)) {
        a->start_time = info->first_time;
        a->end_time = info->last_time;
    }
    return 0;
}

namespace mpegdec {
namespace {

// LPCM: the reader moved on to the first access unit of the packet at its window, the
// frame that the packet's timestamp belongs to.
void to_first_unit(mpegDecInfo* info, StreamReader& r)
{
    const int pointer = r.lpcm_header[1] << 8 | r.lpcm_header[2];
    if (pointer > 4) advance_stream(info, r, pointer - 4);
}

// The timestamp of the byte at the reader's window (title sets: in title time), -1 none.
double window_time(mpegDecInfo* info, const StreamReader& r)
{
    const uint64_t pts = front_pts(r);
    return pts == kNoPts ? -1 : static_cast<double>(pts) + title_shift(info, front_position(r));
}

// Without the packet list (and in every title set): the LPCM reader put on a sample from
// a search start whose first packet's time is not after the sample's.
bool pcm_locate(mpegDecInfo* info, AudioState& a, uint64_t sample)
{
    StreamReader& r = priv(info)->audio;
    const double target = static_cast<double>(a.start_time) + static_cast<double>(sample) * a.ticks_per_sample;
    for (int attempt = 0;; ++attempt) {
        uint64_t pos = 0;
        bool at_start = false;
        if (!search_start(info, a, target, sample, attempt, pos, at_start)) {
            report(info, "Could not get an audio frame");
            return false;
        }
        r.lpcm_seen = false;
        seek_byte(info, r, pos);
        const bool found = r.lpcm_seen && r.byte_real[0];
        const double time = found ? window_time(info, r) : -1;
        if ((time < 0 || time > target) && !at_start && attempt < 4096) continue;
        if (!found) {
            report(info, "Could not get an audio frame");
            return false;
        }
        if (time < 0 || time > target) {
            report(info, "Could not find a PTS before the search time 1");
            return false;
        }
        to_first_unit(info, r);
        const double n = std::trunc((target - time) / a.ticks_per_sample + 0.5);
        advance_stream(info, r, static_cast<int64_t>(n) * info->sample_bytes);
        return true;
    }
}

// The LPCM reader on a sample through the frames of an index file.
bool pcm_place_frame(mpegDecInfo* info, AudioState& a, uint64_t sample)
{
    StreamReader& r = priv(info)->audio;
    const uint64_t spf = static_cast<uint64_t>(info->frame_samples), f = sample / spf;
    if (f >= a.frames.size()) {
        report(info, "Could not get audio index %d, accurate", static_cast<int>(f));
        return false;
    }
    const AudioFrame& e = a.frames[f];
    r.lpcm_seen = false;
    position_at(info, r, e.pkt, 0);
    if (!r.lpcm_seen || !r.byte_real[0]) {
        report(info, "Could not get audio index %d, accurate", static_cast<int>(f));
        return false;
    }
    to_first_unit(info, r);
    // From the packet's first access unit by the frame's time (the packet may not start
    // frames where its pointer says), else by its number there.
    const double unit_time = window_time(info, r);
    const double ahead =
        unit_time >= 0 && e.time >= 0 ? (static_cast<double>(e.time) - unit_time) / a.ticks_per_sample : -1;
    if (ahead >= 0) {
        advance_stream(info, r, static_cast<int64_t>(std::trunc(ahead + 0.5)) * info->sample_bytes);
    } else if (e.number > 1) {
        advance_stream(info, r, static_cast<int64_t>(e.number - 1) * info->frame_bytes);
    }
    if (ahead >= 0 || e.number > 1) {
        if (r.at_eof || r.at_end || !r.byte_real[0]) {
            report(info, "Could not find the next PCM audio header, accurate");
            return false;
        }
    }
    advance_stream(info, r, static_cast<int64_t>(sample % spf) * info->sample_bytes);
    return true;
}

} // namespace
} // namespace mpegdec

// LPCM sample count from the first packet's time and the last frames' (no index).
// Windows of a quarter buffer are searched from the end back; in each the frames are
// passed from the first access unit of its first packet, each frame one frame after
// the last or at the timestamp of the packet it begins in. Frames before the first
// timestamp of a window have no time of their own: a window without any takes the
// next one back, whose frames then run on through it to the end.
extern "C" void mpegdec_search_pcm(mpegDecInfo* info)
{
    AudioState* a = state_of(info);
    if (!a || !a->pcm) return;
    Private* p = priv(info);
    StreamReader& r = p->audio;
    if (timed_by_title(info, *a)) return;
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for PCM audio samples...");
    r.lpcm_seen = false;
    seek_byte(info, r, a->data_start);
    if (!r.lpcm_seen || !r.byte_real[0] || front_pts(r) == kNoPts) return;
    const auto first = static_cast<int64_t>(front_pts(r));
    a->start_time = info->video_present && info->first_time > first ? info->first_time : first;
    const uint64_t span = a->data_end - a->data_start;
    const uint64_t step = std::max<uint64_t>(p->buffer_size / 4, 2048);
    double last = -1;
    uint64_t limit = 0; // where a window without LPCM began: nothing of the stream follows it
    for (uint64_t d = std::min(step, span);;) {
        r.lpcm_seen = false;
        seek_byte(info, r, a->data_end - d);
        bool frames = false;
        if (r.lpcm_seen && r.byte_real[0]) {
            to_first_unit(info, r);
            double time = front_pts(r) == kNoPts ? -1 : static_cast<double>(front_pts(r));
            last = std::max(last, time);
            while (!limit || r.position <= limit) {
                const uint64_t noted = front_pts(r);
                if (advance_stream(info, r, info->frame_bytes)) break; // the frame is incomplete
                frames = true;
                const uint64_t now = front_pts(r);
                if (now == kNoPts) continue;
                time = now == noted ? time + a->ticks_per_frame : static_cast<double>(now);
                last = std::max(last, time);
                a->data_end = std::max(a->data_end, front_position(r));
            }
        }
        if (last >= 0 || d >= span) break;
        if (!frames) limit = a->data_end - d;
        d = std::min(d + step, span);
    }
    if (last < 0) return;
    a->end_time = static_cast<int64_t>(last);
    const double n = std::trunc((last - static_cast<double>(a->start_time)) / 27000000.0 * info->sample_rate + 0.51);
    set_count(info, whole_frames(n, info->frame_samples));
}

// LPCM: the packets of the stream from the start of its data, and the sample count.
extern "C" void mpegdec_build_pcm_index(mpegDecInfo* info)
{
    AudioState* a = state_of(info);
    if (!a) return;
    Private* p = priv(info);
    StreamReader& r = p->audio;
    if (!info->quiet && info->inf_printf) info->inf_printf("Searching for audio samples...");
    r.lpcm_seen = false;
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    a->packets.clear();
    a->pcm_bytes = 0;
    info->sample_count = 0;
    info->sample_count32 = 0;
    if (!r.lpcm_seen) return;
    // The audio start time (27 MHz, as the demultiplexer keeps it); the video's stays.
    a->start_time = r.byte_pts[0] != kNoPts ? static_cast<int64_t>(r.byte_pts[0]) : info->first_time;
    int last_percent = 0;
    p->abort_word = 0;
    while (r.byte_real[0]) {
        if (r.byte_off[0] == 0 || a->packets.empty())
            a->packets.push_back({r.byte_pkt[0], r.byte_off[0], a->pcm_bytes, r.byte_pts[0],
                                  std::max(0, (r.lpcm_header[1] << 8 | r.lpcm_header[2]) - 4)});
        ++a->pcm_bytes;
        flush_bits(info, r, 8);
        if ((a->pcm_bytes & 0xFFFF) == 0) {
            int percent =
                p->end_position
                    ? static_cast<int>(static_cast<double>(r.position) / static_cast<double>(p->end_position) * 100.0)
                    : 100;
            if (percent != last_percent) {
                last_percent = percent;
                auto total = static_cast<uint32_t>(a->pcm_bytes / static_cast<uint64_t>(info->sample_bytes));
                if (info->prg_printf) info->prg_printf(percent, "%u samples found, %d complete", total, percent);
                if (info->progress) {
                    char line[128];
                    std::snprintf(line, sizeof line, "%u samples found, %d complete", total, percent);
                    info->progress(line, &p->abort_word);
                }
                if (p->abort_word) {
                    r.at_eof = true;
                    return;
                }
            }
        }
    }
    // Only whole sample frames of the data are counted.
    info->sample_count = a->pcm_bytes / static_cast<uint64_t>(info->sample_bytes);
    info->sample_count32 = static_cast<int32_t>(static_cast<uint32_t>(info->sample_count));
}

extern "C" int mpegdec_pcm_next_samples(mpegDecInfo* info, void* buffer, int count)
{
    if (!info) return -1;
    AudioState* a = state_of(info);
    if (count < 1) return 0;
    if (!buffer) {
        report(info, "Invalid destination buffer");
        return -1;
    }
    if (!a || !a->pcm) {
        report(info, "No audio stream is open");
        return -1;
    }
    if (a->position < 0 && mpegdec_pcm_seek_sample(info, nullptr, 0, 0) < 0) return -1;
    auto total = static_cast<int64_t>(info->sample_count);
    if (a->position >= total) {
        report(info, "Requested sample (%u) is greater then the total number of samples (%u)",
               static_cast<uint32_t>(a->position), static_cast<uint32_t>(total));
        return -1;
    }
    if (a->position + count >= total) count = static_cast<int>(total - a->position);
    priv(info)->audio.at_eof = false;
    if (a->replace) {
        const int64_t at = a->position;
        a->position = -1;
        a->replace = false;
        if (mpegdec_pcm_seek_sample(info, nullptr, at, 0) < 0) return -1;
    }
    return pcm_read(info, *a, static_cast<uint8_t*>(buffer), count);
}

// Positions the audio reader on the sample (checked against the total by the caller)
// and delivers count samples from there when a buffer is given.
extern "C" int mpegdec_pcm_seek_sample(mpegDecInfo* info, void* buffer, int64_t sample, int count)
{
    AudioState* a = state_of(info);
    if (!a || !a->pcm || sample < 0) return -1;
    Private* p = priv(info);
    if (!info->growing && a->position >= 0 && a->position == sample && count == 0) return 0;
    p->audio.at_eof = false;
    a->replace = false;
    if (a->position != sample && (p->title || !a->indexed || !a->frames.empty())) {
        a->position = sample;
        const bool placed = p->title || !a->indexed ? pcm_locate(info, *a, static_cast<uint64_t>(sample))
                                                    : pcm_place_frame(info, *a, static_cast<uint64_t>(sample));
        if (!placed) return -1;
    } else if (a->position != sample) {
        a->position = sample;
        uint64_t byte = static_cast<uint64_t>(sample) * static_cast<uint64_t>(info->sample_bytes);
        auto it = std::upper_bound(a->packets.begin(), a->packets.end(), byte,
                                   [](uint64_t b, const AudioState::PcmPacket& e) { return b < e.before; });
        if (it == a->packets.begin()) {
            report(info, "Could not get audio index %d, accurate", static_cast<int>(sample / info->frame_samples));
            return -1;
        }
        --it;
        position_at(info, p->audio, it->pkt, it->off + static_cast<int64_t>(byte - it->before));
    }
    if (buffer && count > 0) return pcm_read(info, *a, static_cast<uint8_t*>(buffer), count);
    return 0;
}

namespace mpegdec {

// The audio index of an open stream without its decoder, for readers on the same input.
AudioState* copy_audio_index(const AudioState* from)
{
    if (!from) return nullptr;
    auto* a = new (std::nothrow) AudioState;
    if (!a) return nullptr;
    try {
        a->frames = from->frames;
        a->packets = from->packets;
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    a->header = from->header;
    a->ticks_per_sample = from->ticks_per_sample;
    a->ticks_per_frame = from->ticks_per_frame;
    a->start_time = from->start_time;
    a->end_time = from->end_time;
    a->pcm = from->pcm;
    a->pcm_bytes = from->pcm_bytes;
    a->indexed = from->indexed;
    a->data_start = from->data_start;
    a->data_end = from->data_end;
    return a;
}

void free_audio_index(AudioState* a) { delete a; }

// Audio delivery on an index copied from another reader of the input: no scan.
int open_audio_from(mpegDecInfo* info, const AudioState* index)
{
    if (!index) return open_audio(info);
    Private* p = priv(info);
    AudioState* a = secondary_allocation_fails("Unable to allocate memory for audio index data")
                        ? nullptr
                        : copy_audio_index(index);
    if (!a) {
        report(info, "Unable to allocate memory for audio index data");
        return 1;
    }
    p->audio_state = a;
    a->position = -1;
    StreamReader& r = p->audio;
    if (!r.open && open_reader(info, r)) return 1;
    r.multiplexed = p->stream_kind;
    seek_byte(info, r, static_cast<uint64_t>(info->data_start));
    if (a->pcm) return 0;
    return make_decoder(info, *a);
}

} // namespace mpegdec

namespace mpegdec {

// Secondary readers' raw audio: the audio reader put on the frame (MPEG audio) or the
// byte (LPCM) of a sample, with the decoder readied to continue from there.
int raw_audio_place(mpegDecInfo* info, uint64_t sample)
{
    Private* p = priv(info);
    AudioState* a = p ? p->audio_state : nullptr;
    if (!a) return 1;
    p->audio.at_eof = false;
    if (a->pcm) {
        a->position = -1; // the LPCM seek always positions
        if (mpegdec_pcm_seek_sample(info, nullptr, static_cast<int64_t>(sample), 0) != 0) return 1;
    } else {
        int lead = 0, offset = 0;
        if (!a->decoder || !place_sample(info, *a, sample, lead, offset)) return 1;
        // The frames before are decoded (not handed out) so the frame's samples equal a
        // decode from the start.
        a->decoder->notice(a->decoder, 0, TWDEC_RESET, nullptr, 0);
        for (int k = 0; k < lead; ++k)
            if (decode_frame(info, *a) < 0) return 1;
    }
    a->position = static_cast<int64_t>(sample);
    a->kept = 0;
    return 0;
}

// Decodes one whole MPEG audio frame into out (room for out_bytes); the bytes written or -1.
int raw_audio_decode(mpegDecInfo* info, uint8_t* frame, uint32_t n, void* out, int out_bytes)
{
    AudioState* a = priv(info)->audio_state;
    if (!a || !a->decoder) return -1;
    bufstream* d = a->decoder;
    twSampleOut target{out, out_bytes};
    d->notice(d, 0, TWDEC_TARGET, &target, sizeof target);
    for (uint32_t taken = 0; taken < n;) {
        const uint32_t k = d->copy(d, frame + taken, n - taken);
        if (!k) break;
        taken += k;
    }
    const int status = d->notice(d, 0, TWDEC_STATUS, nullptr, 0);
    if (!(status & TWDEC_ST_RESULT) || target.size <= 0) return -1;
    return target.size;
}

void raw_audio_moved(mpegDecInfo* info, int count)
{
    AudioState* a = priv(info)->audio_state;
    if (!a) return;
    if (a->position < 0) a->position = 0;
    a->position += count;
}

} // namespace mpegdec

int mpegdec_find_audio_frame(mpegDecInfo* info, void* buffer, uint64_t sample, int count)
{
    if (!info || !info->priv || !priv(info)->title) return -1;
    if (info->audio_type == 4) return mpegdec_find_pcm_frame(info, buffer, sample, count);
    return mpegDecSeekSample64(info, buffer, sample, count);
}

int mpegdec_find_pcm_frame(mpegDecInfo* info, void* buffer, uint64_t sample, int count)
{
    if (!info || !info->priv || !priv(info)->title || info->audio_type != 4) return -1;
    return mpegDecSeekSample64(info, buffer, sample, count);
}
