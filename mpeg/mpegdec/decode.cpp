// Picture decoding through the run-time decoder library, the picture layouts and
// frame seeking over the frame index.
#include "mpegdec_internal.h"
#include "title_set.h"

#include "dlbeside.h"
#include "twmpgdec/twmpgdec.h"

#include <cstring>
#include <dlfcn.h>
#include <new>

namespace mpegdec {

using VideoEntry = bufstream* (*)(get_rc, int, int);

// One output buffer of the reordering loops, laid out in the record's layout.
struct PictureBuffer {
    std::vector<uint8_t> data;
    twFrameDesc desc{};
};

struct Decoder {
    void* library = nullptr;
    VideoEntry video_entry = nullptr;
    bufstream* video = nullptr;
    PictureBuffer pic_buffer[2];
    twFrameDesc decode_target{}; // aimed at the buffer the decoder writes next
    int decode_buffer = 0;
    int held_buffer = 0;
    int held_frame_number = -1; // the frame at which the held picture is shown
    twPictureInfo held_header{};
    bool held_complete = false;
    int decode_option = 0; // offset word of notice 0x10001
    bool skip_output = false;
    bool last_complete = false; // of the last picture decoded
    uint32_t last_status = 0;
    PictureBuffer vro_buffer; // recorder input coded at another width: the frame handed out
    bool delivered = false;   // a frame was delivered since the last open or seek failure
    int coded_position = -1;  // without reordering: coded index of the last picture delivered
};

Private::~Private()
{
    delete decoder;
    free_h264_state(this);
}

namespace {
std::string g_library = "libtwmpgdec.so";
} // namespace

// A bare library name is looked for beside this library first, then on the loader's path.
void* open_decoder_library()
{
    const int flags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    if (g_library.find('/') == std::string::npos) {
        if (void* h = vmDlopenBeside(reinterpret_cast<void*>(&open_decoder_library), g_library, flags)) return h;
    }
    return dlopen(g_library.c_str(), flags);
}

namespace {

uint32_t fc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

bool is_rgb(uint32_t f)
{
    return f == fc("R565") || f == fc("R555") || f == fc("BGR3") || f == fc("BGR4") || f == fc("BGRA") ||
           f == fc("R32C");
}

bool is_planar(uint32_t f) { return f == fc("I420") || f == fc("YV12"); }

int bytes_per_pixel(uint32_t f)
{
    if (f == fc("R565") || f == fc("R555") || f == fc("YUY2") || f == fc("YUYV") || f == fc("YuYv") || f == fc("UYVY"))
        return 2;
    if (f == fc("BGR3")) return 3;
    if (f == fc("BGR4") || f == fc("BGRA") || f == fc("R32C") || f == fc("VUYA")) return 4;
    return is_planar(f) ? 1 : 0;
}

// Lays out one picture buffer: RGB bottom-up and YUV top-down unless flipped.
bool make_buffer(mpegDecInfo* info, PictureBuffer& b)
{
    uint32_t f = info->fourcc;
    int w = info->width, h = info->height;
    int bpp = bytes_per_pixel(f);
    if (!bpp || w <= 0 || h <= 0) return false;
    int stride = (w * bpp + 3) & ~3;
    size_t luma = static_cast<size_t>(stride) * static_cast<size_t>(h);
    int cstride = is_planar(f) ? w / 2 : 0;
    size_t chroma = static_cast<size_t>(cstride) * static_cast<size_t>(h / 2);
    b.data.assign(luma + 2 * chroma, 0);
    b.desc = twFrameDesc{};
    b.desc.width = w;
    b.desc.height = h;
    b.desc.fourcc = f;
    bool bottom_up = is_rgb(f) != (info->flip_rows != 0);
    uint8_t* base[3] = {b.data.data(), b.data.data() + luma, b.data.data() + luma + chroma};
    int strides[3] = {stride, cstride, cstride};
    int rows[3] = {h, h / 2, h / 2};
    for (int i = 0; i < (is_planar(f) ? 3 : 1); ++i) {
        if (bottom_up) {
            b.desc.planes[i] = base[i] + static_cast<size_t>(rows[i] - 1) * static_cast<size_t>(strides[i]);
            b.desc.strides[i] = -strides[i];
        } else {
            b.desc.planes[i] = base[i];
            b.desc.strides[i] = strides[i];
        }
    }
    return true;
}

// The planes of a frame descriptor become the record's current picture. A recorder
// stream coded at another width is handed out from its conversion buffer.
void set_output_frame(mpegDecInfo* info, const twFrameDesc& frame)
{
    uint32_t f = info->fourcc;
    Private* p = priv(info);
    const twFrameDesc* chosen = &frame;
    if (p->vro_size_change && p->decoder && !p->decoder->vro_buffer.data.empty()) {
        Decoder* d = p->decoder;
        for (PictureBuffer& pb : d->pic_buffer)
            if (pb.desc.planes[0] == frame.planes[0] && pb.data.size() == d->vro_buffer.data.size()) {
                std::memcpy(d->vro_buffer.data.data(), pb.data.data(), pb.data.size());
                chosen = &d->vro_buffer.desc;
            }
    }
    const twFrameDesc& b = *chosen;
    if (is_rgb(f)) {
        info->picture = b.planes[0];
        info->picture_stride = b.strides[0];
    } else {
        info->plane_y = b.planes[0];
        info->plane_u = is_planar(f) ? b.planes[f == fc("YV12") ? 2 : 1] : nullptr;
        info->plane_v = is_planar(f) ? b.planes[f == fc("YV12") ? 1 : 2] : nullptr;
        info->stride_y = b.strides[0];
        info->lines_y = info->height;
        info->stride_uv = is_planar(f) ? b.strides[1] : 0;
        info->lines_uv = is_planar(f) ? info->height / 2 : 0;
    }
}

void load_picture_header(mpegDecInfo* info, const twPictureInfo& h)
{
    info->temporal_reference = info->video_avc ? h.temporal_reference >> 1 : h.temporal_reference;
    info->picture_type = h.picture_coding_type ? h.picture_coding_type : 3;
    info->vbv_delay = h.vbv_delay;
    if (info->mpeg2) {
        info->picture_structure = h.picture_structure;
        info->top_field_first = h.top_field_first;
        info->repeat_first_field = h.repeat_first_field;
        info->progressive_frame = h.progressive_frame;
    }
}

void store_picture_header(const mpegDecInfo* info, twPictureInfo& h)
{
    h = twPictureInfo{};
    h.temporal_reference = info->video_avc ? info->temporal_reference * 2 : info->temporal_reference;
    h.picture_coding_type = info->picture_type;
    h.frame_type = info->picture_type;
    h.vbv_delay = info->vbv_delay;
    if (info->mpeg2) {
        h.picture_structure = info->picture_structure;
        h.top_field_first = info->top_field_first;
        h.repeat_first_field = info->repeat_first_field;
        h.progressive_frame = info->progressive_frame;
    }
}

// A sequence header met while decoding: the size and rate must stay. Recorder input
// may be coded at another width than the 704 it is described with.
bool check_sequence_change(mpegDecInfo* info, const twSequenceInfo& s)
{
    Private* p = priv(info);
    if (p->recorder && s.width != info->width) {
        p->vro_size_change = true;
        p->vro_width = s.width;
        Decoder* d = p->decoder;
        if (d && d->vro_buffer.data.empty() && !info->no_reorder) {
            bool made = false;
            try {
                made = make_buffer(info, d->vro_buffer);
            } catch (const std::bad_alloc&) {
                made = false;
            }
            if (!made) {
                d->vro_buffer = PictureBuffer{};
                report(info, "vro_buffers[0] malloc failed");
                return false;
            }
        }
    } else if (p->recorder) {
        p->vro_size_change = false;
    }
    if ((!p->recorder && s.width != info->width) || s.height != info->height) {
        report(info, "Frame size change is not yet supported");
        return false;
    }
    info->aspect_code = s.aspect_code;
    int code = s.frame_rate_code > 8 ? s.frame_rate_code & 7 : s.frame_rate_code;
    if (!info->video_avc && code != info->frame_rate_code) {
        report(info, "Frame rate change is not yet supported");
        return false;
    }
    info->bit_rate_value = s.bit_rate_value;
    info->vbv_size = s.vbv_size;
    info->constrained = s.constrained;
    return true;
}

int notice(Decoder* d, uint32_t offset, uint32_t code, void* data = nullptr, uint32_t size = 0)
{
    return d->video->notice(d->video, offset, code, data, size);
}

// Takes the records the status announces: sequence, GOP, then the picture.
bool take_results(mpegDecInfo* info, uint32_t status)
{
    Decoder* d = priv(info)->decoder;
    if (status & TWDEC_ST_SEQUENCE) {
        const twSequenceInfo* s = nullptr;
        notice(d, 0, TWDEC_SEQUENCE_INFO, &s, 4);
        if (s && !check_sequence_change(info, *s)) return false;
    }
    if (status & TWDEC_ST_GOP) {
        const twGopInfo* g = nullptr;
        notice(d, 0, TWDEC_GOP_INFO, &g, 4);
        if (g) {
            info->drop_frame_flag = g->drop_frame_flag;
            info->gop_hours = g->hours;
            info->gop_minutes = g->minutes;
            info->gop_seconds = g->seconds;
            info->gop_pictures = g->pictures;
            info->closed_gop = g->closed_gop;
            info->broken_link = g->broken_link;
        }
    }
    const twPictureInfo* h = nullptr;
    notice(d, 0, TWDEC_PICTURE_INFO, &h, 4);
    if (h) load_picture_header(info, *h);
    return true;
}

bool at_end(const StreamReader& r) { return r.at_end || r.at_eof; }

// Fed; NoBytes: the end of the input; Failed: the reader had already failed; Empty:
// reading the bytes for this push failed (available gives how many there were).
enum class Push { Fed, NoBytes, Failed, Empty };

// Pushes the bytes the video reader has at hand, up to the end of its payload run.
Push push_some(mpegDecInfo* info, uint32_t& taken, int64_t& available)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    taken = 0;
    available = 0;
    if (r.at_eof) return Push::Failed;
    if ((r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) ||
        (r.cur >= r.data_end && fill_buffer(info, r) <= 0)) {
        if (r.at_eof) {
            available = static_cast<int64_t>(r.data_end) - r.cur;
            if (r.multiplexed) available = std::min(available, r.payload_left);
            return Push::Empty;
        }
        r.at_end = true;
        return Push::NoBytes;
    }
    int64_t k = r.data_end - r.cur;
    if (r.multiplexed) k = std::min(k, r.payload_left);
    bufstream* v = p->decoder->video;
    taken = std::min(v->copy(v, r.data + r.cur, static_cast<uint32_t>(k)), static_cast<uint32_t>(k));
    r.cur += taken;
    r.position += taken;
    r.pkt_off += taken;
    if (r.multiplexed) r.payload_left -= taken;
    return Push::Fed;
}

// Feeds the decoder until the status (asked with code) has bit 0 and, with a mask,
// one of its bits. Without bytes the decoder is flushed and asked with 0x10003.
// A read failure reports "Could not advance video pointer in <where>", or, when the
// bytes for a push could not be read, empty_text with their count.
uint32_t feed(mpegDecInfo* info, uint32_t code, uint32_t mask, bool& failed, const char* where, const char* empty_text)
{
    Decoder* d = priv(info)->decoder;
    failed = false;
    int idle = 0;
    while (true) {
        uint32_t s = static_cast<uint32_t>(notice(d, 0, code));
        if ((s & TWDEC_ST_RESULT) && (!mask || (s & mask))) return s;
        uint32_t taken = 0;
        int64_t available = 0;
        Push k = push_some(info, taken, available);
        if (k == Push::Failed || k == Push::Empty) {
            if (k == Push::Empty && empty_text)
                report(info, empty_text, static_cast<int>(available));
            else
                report(info, "Could not advance video pointer in %s", where);
            failed = true;
            return 0;
        }
        // A decoder that takes nothing more is treated like the end of the bytes.
        idle = taken ? 0 : idle + 1;
        if (k == Push::NoBytes || idle > 8) {
            d->video->copy(d->video, nullptr, 0);
            return static_cast<uint32_t>(notice(d, 0, TWDEC_STATUS));
        }
    }
}

// The video reader stands on a picture's start code: its 4 bytes go first.
void push_window(mpegDecInfo* info)
{
    Private* p = priv(info);
    StreamReader& r = p->video;
    uint8_t head[4];
    for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(r.bit_buffer >> (24 - 8 * i));
    p->decoder->video->copy(p->decoder->video, head, 4);
    r.bit_count = 0;
    r.bit_buffer = 0;
}

bool complete_of(mpegDecInfo* info, uint32_t s)
{
    if (priv(info)->vro_size_change) return (s & TWDEC_ST_RESULT) != 0;
    return (s & TWDEC_ST_RESULT) && (s & TWDEC_ST_DECODED) && (s & TWDEC_ST_COMPLETE);
}

twFrameDesc* output_frame(mpegDecInfo* info) { return static_cast<twFrameDesc*>(info->nr_picture_desc); }

// Without reordering, no picture at the end: the caller's frame becomes black.
int fallback_no_reorder(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    if (twFrameDesc* out = output_frame(info)) mpegdec_fill_black(out);
    notice(d, static_cast<uint32_t>(info->nr_output_flag), TWDEC_OUTPUT_BLACK, output_frame(info), 64);
    take_results(info, 0);
    return 0;
}

// The buffer that is not held, cleared to zero bytes, becomes the frame.
void clear_other(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    PictureBuffer& b = d->pic_buffer[d->held_buffer ^ 1];
    std::fill(b.data.begin(), b.data.end(), 0);
    set_output_frame(info, b.desc);
}

int fallback_reorder(mpegDecInfo* info)
{
    clear_other(info);
    take_results(info, 0);
    return 0;
}

void next_decode_buffer(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    d->decode_buffer ^= 1;
    d->decode_target = d->pic_buffer[d->decode_buffer].desc;
}

// An I or P picture was decoded into the decode buffer: it waits for its turn.
void hold(mpegDecInfo* info, bool complete, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    d->held_complete = complete;
    d->held_buffer = d->decode_buffer;
    d->held_frame_number = info->temporal_reference + p->current_frame - t;
    store_picture_header(info, d->held_header);
    next_decode_buffer(info);
}

void output(mpegDecInfo* info)
{
    notice(priv(info)->decoder, static_cast<uint32_t>(info->nr_output_flag), TWDEC_OUTPUT, output_frame(info), 64);
}

// Drains the decoder at the end of the bytes.
int drain_no_reorder(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    const uint32_t stop = TWDEC_ST_RESULT | TWDEC_ST_NOREORDER_DONE | TWDEC_ST_END;
    uint32_t s = static_cast<uint32_t>(notice(d, 0, TWDEC_NR_STATUS));
    for (int i = 0; i < 16; ++i) {
        d->video->copy(d->video, nullptr, 0);
        s = static_cast<uint32_t>(notice(d, 0, TWDEC_NR_STATUS));
        if (!s || (s & stop)) break;
    }
    if (!(s & TWDEC_ST_RESULT)) return fallback_no_reorder(info);
    if (!take_results(info, s)) return 1;
    output(info);
    return 0;
}

} // namespace

void mpegdec_fill_black(twFrameDesc* f)
{
    if (f) fill_black(f->fourcc, f->width, f->height, f->planes, f->strides);
}

int Decode_Next_Picture_No_Reorder(mpegDecInfo* info, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    d->decode_target = twFrameDesc{};
    if (at_end(r)) return drain_no_reorder(info);
    if (info->temporal_reference == t) return 0;
    do {
        notice(d, static_cast<uint32_t>(d->decode_option), TWDEC_TARGET, &d->decode_target, 64);
        bool failed = false;
        uint32_t s = feed(info, TWDEC_NR_STATUS, TWDEC_ST_COMPLETE | TWDEC_ST_NOREORDER_DONE | TWDEC_ST_EMPTY, failed,
                          "Decode_Next_Picture_No_Reorder", nullptr);
        if (failed) return 1;
        if (!(s & TWDEC_ST_RESULT)) return fallback_no_reorder(info);
        if (!take_results(info, s)) return 1;
        if (!d->skip_output) output(info);
        if (t < 0) t = info->temporal_reference;
        if (info->temporal_reference == t) return 0;
    } while (!at_end(r));
    return drain_no_reorder(info);
}

int Decode_To_Target_Frame_No_Reorder(mpegDecInfo* info, int n, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    notice(d, 0, TWDEC_NR_RESET);
    d->decode_buffer = 1;
    d->decode_target = twFrameDesc{};
    notice(d, 0, TWDEC_TARGET, &d->decode_target, 64);
    push_window(info);
    info->temporal_reference = -1;
    if (n == 0) return Decode_Next_Picture_No_Reorder(info, t);
    bool counting = false;
    int previous = -1;
    while (!at_end(r)) {
        notice(d, 0, TWDEC_TARGET, &d->decode_target, 64);
        bool failed = false;
        uint32_t s = feed(info, TWDEC_NR_STATUS, 0, failed, "Decode_To_Target_Frame_No_Reorder",
                          "Decode_To_Target_Frame_No_Reorder, bytes to process <= 0, %d");
        if (failed) return 1;
        if (!(s & TWDEC_ST_RESULT)) return fallback_no_reorder(info);
        if (!take_results(info, s)) return 1;
        output(info);
        // Pictures are counted from the first with temporal reference 0.
        const int tr = info->temporal_reference;
        if (!counting && tr == 0) counting = true;
        if (counting && tr != previous) --n;
        previous = tr;
        if (n < 2) {
            if (tr == t - 1) {
                info->temporal_reference = -1;
                return Decode_Next_Picture_No_Reorder(info, t);
            }
            if (tr == t && info->gop_m >= 2) {
                if ((s & TWDEC_ST_HELD) && !(s & TWDEC_ST_COMPLETE))
                    notice(d, 0, TWDEC_OUTPUT_BLACK, output_frame(info), 64);
                return 0;
            }
        }
        if (n <= 0) break;
    }
    return Decode_Next_Picture_No_Reorder(info, t);
}

namespace {

// Hands out the picture the last decode left: a B picture at once, an anchor from its buffer.
int present(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    if (info->picture_type == 3) {
        if (d->last_complete) {
            if (d->decode_option != 1) set_output_frame(info, d->pic_buffer[d->decode_buffer].desc);
        } else if (d->held_complete) {
            set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
        } else {
            clear_other(info);
        }
    } else if (d->last_complete) {
        set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
    } else {
        clear_other(info);
    }
    return 0;
}

} // namespace

int Decode_Next_Picture(mpegDecInfo* info, int t, int previous)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    if (info->temporal_reference == t || at_end(r)) return present(info);
    while (true) {
        notice(d, static_cast<uint32_t>(d->decode_option), TWDEC_TARGET, &d->decode_target, 64);
        bool failed = false;
        uint32_t s = feed(info, TWDEC_STATUS, 0, failed, "Decode_Next_Picture",
                          "Decode_Next_Picture(), bytes to process <= 0, %d");
        if (failed) return 1;
        if (!(s & TWDEC_ST_RESULT)) return fallback_reorder(info);
        const int before = info->temporal_reference;
        if (!take_results(info, s)) return 1;
        const int tr = info->temporal_reference;
        // A new group: its pictures count from 0 again.
        if (s & TWDEC_ST_GOP) {
            if (before >= 0) t = 0;
        } else if (info->gop_m > 0 && tr < previous && previous - tr > info->gop_m) {
            t = 0;
        }
        d->last_complete = complete_of(info, s);
        if (info->picture_type != 3) hold(info, d->last_complete, t);
        if (tr == t || at_end(r)) break;
    }
    return present(info);
}

int Decode_To_Target_Frame(mpegDecInfo* info, int n, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    notice(d, 0, TWDEC_RESET);
    d->decode_buffer = 0;
    d->decode_target = d->pic_buffer[0].desc;
    notice(d, 1, TWDEC_TARGET, &d->decode_target, 64);
    push_window(info);
    if (n == 0) {
        info->temporal_reference = -1;
        return Decode_Next_Picture(info, t, t - 1);
    }
    while (!at_end(r)) {
        notice(d, 1, TWDEC_TARGET, &d->decode_target, 64);
        bool failed = false;
        uint32_t s = feed(info, TWDEC_STATUS, 0, failed, "Decode_Next_Picture",
                          "Decode_To_Target_Frame(), bytes to process <= 0, %d");
        if (failed) return 1;
        if (!(s & TWDEC_ST_RESULT)) return fallback_reorder(info);
        if (!take_results(info, s)) return 1;
        d->last_complete = complete_of(info, s);
        if (info->picture_type != 3) hold(info, d->last_complete, t);
        if (--n <= 0) break;
    }
    info->temporal_reference = -1;
    return Decode_Next_Picture(info, t, t);
}

namespace {

// Complete: a result with both fields of the picture present.
bool raw_complete(uint32_t s) { return (s & TWDEC_ST_RESULT) && (s & 0x600000) == 0x600000; }

// Decodes the raw picture just copied (its bytes and the marker) into decode_target;
// the decoder's status, 0 when the picture did not come out.
uint32_t decode_raw_picture(mpegDecInfo* info, int option)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    RawState* raw = p->raw.get();
    bufstream* v = d->video;
    notice(d, static_cast<uint32_t>(option), TWDEC_TARGET, &d->decode_target, 64);
    uint8_t* b = raw->pictures[raw->current].data();
    const uint32_t n = raw->lengths[raw->current] + 4;
    for (uint32_t taken = 0; taken < n;) {
        const uint32_t k = v->copy(v, b + taken, n - taken);
        if (!k) break;
        taken += k;
    }
    uint32_t s = static_cast<uint32_t>(notice(d, 0, TWDEC_STATUS));
    if (!(s & TWDEC_ST_RESULT)) {
        v->copy(v, nullptr, 0);
        s = static_cast<uint32_t>(notice(d, 0, TWDEC_STATUS));
    }
    return (s & TWDEC_ST_RESULT) ? s : 0;
}

// An anchor was copied (and maybe decoded): it waits for its turn, the next copy
// goes to the other buffer.
void hold_raw(mpegDecInfo* info, bool complete, int t)
{
    Private* p = priv(info);
    hold(info, complete, t);
    p->raw->current = p->decoder->decode_buffer;
}

void publish_raw(mpegDecInfo* info, int buffer)
{
    RawState* raw = priv(info)->raw.get();
    info->coded_frame = raw->pictures[buffer].data();
    info->coded_frame_size = static_cast<int32_t>(raw->lengths[buffer]);
}

} // namespace

int Decode_Next_Picture_Raw(mpegDecInfo* info, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    RawState* raw = p->raw.get();
    StreamReader& r = p->video;
    const bool decode = info->decode_on_seek != 0;
    bool complete = false;
    while (info->temporal_reference != t && r.byte_real[0] && !at_end(r)) {
        raw->current = d->decode_buffer;
        const int before = info->temporal_reference;
        uint32_t flags = 0;
        if (copy_coded_picture(info, flags)) return 1;
        if (!decode) raw->decoder_follows = false;
        if (decode) {
            const uint32_t s = decode_raw_picture(info, d->decode_option);
            if (!s) {
                report(info, "Could not decode next frame in Decode_Next_Picture_Raw");
                return 1;
            }
            flags = s;
            if (!take_results(info, s)) return 1;
        }
        // A new group: its pictures count from 0 again.
        if ((flags & TWDEC_ST_GOP) && before >= 0) t = 0;
        complete = raw_complete(flags);
        if (info->picture_type != 3) hold_raw(info, complete, t);
    }
    if (info->picture_type == 3) {
        if (complete && d->decode_option != 1) {
            set_output_frame(info, d->pic_buffer[d->decode_buffer].desc);
            publish_raw(info, d->decode_buffer);
            return 0;
        }
        if (d->held_complete)
            set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
        else
            clear_other(info);
    } else if (complete) {
        set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
    } else {
        clear_other(info);
    }
    publish_raw(info, d->held_buffer);
    return 0;
}

int Decode_To_Target_Frame_Raw(mpegDecInfo* info, int count, int t)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    RawState* raw = p->raw.get();
    StreamReader& r = p->video;
    const bool decode = info->decode_on_seek != 0;
    d->decode_buffer = 1;
    next_decode_buffer(info);
    raw->current = d->decode_buffer;
    raw->decoder_follows = decode;
    if (decode) {
        notice(d, 0, TWDEC_RESET);
        notice(d, 1, TWDEC_TARGET, &d->decode_target, 64);
    }
    for (; count > 0 && r.byte_real[0] && !at_end(r); --count) {
        uint32_t flags = 0;
        if (copy_coded_picture(info, flags)) return 1;
        if (decode) {
            // The leading B pictures of an open group have no reference to decode from:
            // they come out incomplete, as in the decoding loops; no result at all fails.
            const uint32_t s = decode_raw_picture(info, 1);
            if (!s) {
                report(info, "Could not advance frame in Decode_To_Target_Frame_Raw");
                return 1;
            }
            flags = s;
            if (!take_results(info, s)) return 1;
        }
        if (info->picture_type != 3) hold_raw(info, raw_complete(flags), t);
    }
    info->temporal_reference = -1;
    return Decode_Next_Picture_Raw(info, t);
}

int mpegdec_raw_present_held(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
    publish_raw(info, d->held_buffer);
    load_picture_header(info, d->held_header);
    return 0;
}

void mpegdec_present_held_picture(mpegDecInfo* info)
{
    Decoder* d = priv(info)->decoder;
    set_output_frame(info, d->pic_buffer[d->held_buffer].desc);
    load_picture_header(info, d->held_header);
}

namespace {

// The anchor decoding of coded picture c has to start from: its group's I picture,
// or the one before when c is a leading B picture of an open group.
int root_of(mpegDecInfo* info, int c)
{
    const std::vector<FrameEntry>& f = priv(info)->frames;
    int i = c;
    while (i > 0 && f[static_cast<size_t>(i)].type != 1) --i;
    const FrameEntry& target = f[static_cast<size_t>(c)];
    if (target.type == 3 && target.display < f[static_cast<size_t>(i)].display && !f[static_cast<size_t>(i)].closed) {
        int j = i - 1;
        while (j > 0 && f[static_cast<size_t>(j)].type != 1) --j;
        if (j >= 0) i = j;
    }
    return i;
}

} // namespace

void position_at_picture(mpegDecInfo* info, StreamReader& r, FrameEntry& e)
{
    if (e.off < 0) {
        // From an index file: the picture is the n-th one found from its position.
        position_at(info, r, e.pkt, 0);
        for (int k = 1; k <= e.number; ++k) {
            if (!next_start_code(info, r, 0xFFFFFFFF, 0x100)) break;
            if (k < e.number) flush_bits(info, r, 8);
        }
        e.off = r.multiplexed ? r.byte_off[0] : 0;
    }
    position_at(info, r, e.pkt, e.off);
}

void fill_black(uint32_t f, int width, int height, uint8_t* const planes[3], const int strides[3])
{
    if (!planes[0]) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = planes[0] + static_cast<ptrdiff_t>(y) * strides[0];
        if (is_planar(f)) {
            std::memset(row, 16, static_cast<size_t>(std::abs(strides[0])));
        } else if (f == fc("VUYA")) {
            for (int x = 0; x < width; ++x) {
                uint32_t px = 0x00108080;
                std::memcpy(row + 4 * x, &px, 4);
            }
        } else if (f == fc("YUY2") || f == fc("YUYV") || f == fc("YuYv") || f == fc("UYVY")) {
            uint16_t px = f == fc("UYVY") ? 0x1080 : 0x8010;
            for (int x = 0; x < width; ++x) std::memcpy(row + 2 * x, &px, 2);
        } else {
            std::memset(row, 0, static_cast<size_t>(std::abs(strides[0])));
        }
    }
    if (is_planar(f))
        for (int i = 1; i < 3; ++i)
            for (int y = 0; y < height / 2; ++y)
                std::memset(planes[i] + static_cast<ptrdiff_t>(y) * strides[i], 128,
                            static_cast<size_t>(std::abs(strides[i])));
}

int create_video_decoder(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (info->video_avc || info->seq_header_len != 150) return 1;
    if (!p->decoder) p->decoder = new Decoder;
    Decoder* d = p->decoder;
    if (!d->library) {
        d->library = open_decoder_library();
        if (!d->library) return 1;
        d->video_entry = reinterpret_cast<VideoEntry>(dlsym(d->library, "open_MPEGdec_Video_stream_ex"));
        if (!d->video_entry || !dlsym(d->library, "open_MPEGdec_Audio_stream_ex") ||
            !dlsym(d->library, "open_MPEGdec_Subpic_stream")) {
            dlclose(d->library);
            d->library = nullptr;
            d->video_entry = nullptr;
            return 1;
        }
    }
    d->video = d->video_entry(info->get_rc, 0, 0);
    if (!d->video) {
        report(info, "Unable to create video decoder");
        return 1;
    }
    bufstream* v = d->video;
    v->notice(v,
              static_cast<uint32_t>((info->no_reorder ? 16 : 0) + (p->segment_list ? 32 : 0) + info->video_dec_flags),
              TWDEC_FLAGS, nullptr, 0);
    v->notice(v, 0, TWDEC_SEQUENCE_NEXT, nullptr, 0);
    // The kept sequence header: 150 bytes of the stream from its first sequence header.
    // Recorder input keeps a header that states 704: the decoder gets the stream's own.
    uint8_t own[150];
    const bool recorder_own = p->recorder && read_stream_sequence_header(info, own) == 0;
    v->copy(v, recorder_own ? own : info->seq_header, 150);
    if (v->notice(v, 0, TWDEC_PARSER_INIT, nullptr, 0) != 0) {
        report(info, "Could not find initialize frame parser");
        return 1;
    }
    // Without reordering the pictures go to the caller's description: no buffers of ours.
    if (!info->no_reorder && (!make_buffer(info, d->pic_buffer[0]) || !make_buffer(info, d->pic_buffer[1]))) {
        report(info, "Unsupported fourcc type: %d", static_cast<int>(info->fourcc));
        return 1;
    }
    d->delivered = false;
    d->held_frame_number = -1;
    return 0;
}

void close_video_decoder(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (!p || !p->decoder) return;
    Decoder* d = p->decoder;
    if (d->video) {
        d->video->done(d->video, 0);
        d->video->release(d->video);
        d->video = nullptr;
    }
    if (d->library) dlclose(d->library);
    delete d;
    p->decoder = nullptr;
}

void reset_decoder_position(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (p && p->decoder) p->decoder->delivered = false;
}

namespace {

// One frame forward from the current state.
int step_frame(mpegDecInfo* info)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    if (info->no_reorder) return Decode_Next_Picture_No_Reorder(info, -1);
    if (p->current_frame == d->held_frame_number) {
        if (p->raw) return mpegdec_raw_present_held(info);
        mpegdec_present_held_picture(info);
        return 0;
    }
    // Secondary readers step through the coded pictures.
    if (p->raw) return Decode_Next_Picture_Raw(info, info->temporal_reference + 1);
    return Decode_Next_Picture(info, info->temporal_reference + 1, info->temporal_reference);
}

} // namespace

int seek_frame(mpegDecInfo* info, int n)
{
    Private* p = priv(info);
    clear_last_error();
    if (!info->is_open || !p || !p->decoder || !p->decoder->video) return 2;
    if (n < 0 || n >= info->frame_count || (!p->fast_opened && static_cast<size_t>(n) >= p->display_to_coded.size())) {
        report(info, "Invalid frame number %d, range is 0 .. %d", n, info->frame_count - 1);
        return 2;
    }
    Decoder* d = p->decoder;
    if (info->no_reorder && !info->nr_picture_desc) return 2;
    const int current = p->current_frame;
    const int c = p->fast_opened ? -1 : p->display_to_coded[static_cast<size_t>(n)];
    if (info->no_reorder && !p->fast_opened && !info->growing && d->delivered && d->coded_position >= 0 &&
        c > d->coded_position && c - d->coded_position <= info->gop_span) {
        // Pictures come in coded order: a short step forward decodes up to the target's
        // coded place, writing only the target into the caller's frame.
        d->skip_output = true;
        int result = 0;
        for (int k = d->coded_position + 1; k < c && result == 0; ++k)
            result = Decode_Next_Picture_No_Reorder(info, -1);
        d->skip_output = false;
        if (result == 0) result = Decode_Next_Picture_No_Reorder(info, -1);
        p->current_frame = n;
        d->coded_position = c;
        info->delivered_picture_type = info->picture_type;
        d->delivered = result == 0;
        if (result == 0) overlay_delivered(info, n);
        return result == 0 ? 0 : 1;
    }
    // A secondary reader that stepped without decoding has no references to decode on from.
    const bool can_step = !p->raw || !info->decode_on_seek || p->raw->decoder_follows;
    if (!info->no_reorder && !info->growing && d->delivered && current >= 0 && can_step) {
        if (n == current && !info->force_seek && !info->no_reorder) return 0;
        if (current < n && n <= current + info->gop_span) {
            // A short step forward decodes on from where the decoder stands.
            if (!info->no_reorder) d->decode_option = 1;
            d->skip_output = true;
            int result = 0;
            for (int f = current + 1; f < n && result == 0; ++f) {
                p->current_frame = f;
                if (!info->no_reorder && f == d->held_frame_number)
                    load_picture_header(info, d->held_header);
                else
                    result = step_frame(info);
            }
            d->skip_output = false;
            d->decode_option = 0;
            p->current_frame = n;
            if (result == 0) result = step_frame(info);
            info->delivered_picture_type = info->picture_type;
            d->delivered = result == 0;
            if (result == 0) overlay_delivered(info, n);
            return result == 0 ? 0 : 1;
        }
    }
    p->current_frame = n;
    if (n == 0) d->held_frame_number = -1;
    d->coded_position = c;
    if (p->fast_opened) {
        // No index: the frame is searched for by its time.
        d->skip_output = false;
        const int result = fast_seek_frame(info, n);
        d->delivered = result == 0;
        if (result == 0) overlay_delivered(info, n);
        return result;
    }
    const int root = root_of(info, c);
    FrameEntry& target = p->frames[static_cast<size_t>(c)];
    position_at_picture(info, p->video, p->frames[static_cast<size_t>(root)]);
    d->skip_output = false;
    const int count = c - root;
    int result = p->raw             ? Decode_To_Target_Frame_Raw(info, count, target.tr)
                 : info->no_reorder ? Decode_To_Target_Frame_No_Reorder(info, count, target.tr)
                                    : Decode_To_Target_Frame(info, count, target.tr);
    info->delivered_picture_type = target.type;
    d->delivered = result == 0;
    if (result == 0) overlay_delivered(info, n);
    return result == 0 ? 0 : 1;
}

} // namespace mpegdec

// Tests put a stand-in library in place of the real one (null: the real one again).
void mpegdec_set_decoder_library(const char* name) { mpegdec::g_library = name ? name : "libtwmpgdec.so"; }

extern "C" int mpegDecSeekFrame(mpegDecInfo* info, int frame)
{
    if (!info || !info->priv) return 1;
    return mpegdec::seek_frame(info, frame);
}

extern "C" int mpegDecGetNextFrame(mpegDecInfo* info)
{
    if (!info || !info->priv) return 1;
    mpegdec::Private* p = mpegdec::priv(info);
    if (!info->is_open || !p->decoder || !p->decoder->video) return 2;
    if (p->current_frame < 0) {
        mpegdec::report(info, "No seek has been performed yet");
        return 1;
    }
    if (p->current_frame + 1 >= info->frame_count) return 2;
    ++p->current_frame;
    ++p->decoder->coded_position;
    const int result = mpegdec::step_frame(info);
    info->delivered_picture_type = info->picture_type;
    p->decoder->delivered = result == 0;
    if (result == 0) mpegdec::overlay_delivered(info, p->current_frame);
    return result == 0 ? 0 : 1;
}

// Over a caller's descriptor whose position may have moved: the next buffer fill
// seeks first; output is the value handed to the decoder with each picture.
extern "C" int mpegDecSeekFrameExisting(mpegDecInfo* info, int frame, int output)
{
    if (!info || !info->priv) return 1;
    mpegdec::Private* p = mpegdec::priv(info);
    p->video.needs_seek = true;
    if (p->decoder) p->decoder->decode_option = output;
    const int result = mpegdec::seek_frame(info, frame);
    if (p->decoder) p->decoder->decode_option = 0;
    return result;
}

extern "C" int mpegDecGetNextFrameExisting(mpegDecInfo* info, int output)
{
    if (!info || !info->priv) return 1;
    mpegdec::Private* p = mpegdec::priv(info);
    p->video.needs_seek = true;
    if (p->decoder) p->decoder->decode_option = output;
    const int result = mpegDecGetNextFrame(info);
    if (p->decoder) p->decoder->decode_option = 0;
    return result;
}
