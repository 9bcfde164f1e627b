// Picture decoding through the run-time decoder library, the picture layouts and
// frame seeking over the frame index.
#include "mpegdec_internal.h"

#include "twmpgdec/twmpgdec.h"

#include <cstring>
#include <dlfcn.h>

namespace mpegdec {

using VideoEntry = bufstream* (*)(get_rc, int, int);

// One buffer set of a picture in the record's layout.
struct PictureBuffer {
    std::vector<uint8_t> data;
    twFrameDesc desc{};
    int coded = -1; // coded index of the picture it holds
};

struct Decoder {
    void* library = nullptr;
    VideoEntry video_entry = nullptr;
    bufstream* video = nullptr;
    PictureBuffer anchors[2];
    PictureBuffer bpic;
    int next_anchor = 0;
    int decoded = -1; // coded index of the last picture decoded
};

Private::~Private() { delete decoder; }

namespace {
std::string g_library = "libtwmpgdec.so";

// A bare library name is looked for beside this library first, then on the loader's path: a
// sanitizer runtime that intercepts dlopen searches with its own paths, not this library's.
void* openDecoderLibrary(const std::string& name)
{
    const int flags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
    if (name.find('/') == std::string::npos) {
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&openDecoderLibrary), &self) && self.dli_fname) {
            std::string dir = self.dli_fname;
            const size_t slash = dir.rfind('/');
            if (slash != std::string::npos) {
                if (void* h = dlopen((dir.substr(0, slash + 1) + name).c_str(), flags)) return h;
            }
        }
    }
    return dlopen(name.c_str(), flags);
}
} // namespace

const char* decoder_library_name() { return g_library.c_str(); }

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
    b.coded = -1;
    return true;
}

// The picture in buffer b becomes the record's current picture.
void deliver(mpegDecInfo* info, PictureBuffer& b)
{
    uint32_t f = info->fourcc;
    if (is_rgb(f)) {
        info->picture = b.desc.planes[0];
        info->picture_stride = b.desc.strides[0];
    } else {
        info->plane_y = b.desc.planes[0];
        info->plane_u = is_planar(f) ? b.desc.planes[f == fc("YV12") ? 2 : 1] : nullptr;
        info->plane_v = is_planar(f) ? b.desc.planes[f == fc("YV12") ? 1 : 2] : nullptr;
        info->stride_y = b.desc.strides[0];
        info->lines_y = info->height;
        info->stride_uv = is_planar(f) ? b.desc.strides[1] : 0;
        info->lines_uv = is_planar(f) ? info->height / 2 : 0;
    }
}

// Feeds the decoder until it reports the next picture; false at the end without one.
bool decode_next(mpegDecInfo* info, PictureBuffer& out)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    bufstream* v = d->video;
    v->notice(v, 0, TWDEC_TARGET, &out.desc, sizeof out.desc);
    int status = 0;
    while (true) {
        status = v->notice(v, 0, TWDEC_STATUS, nullptr, 0);
        if (status & TWDEC_ST_RESULT) break;
        if (r.multiplexed && r.payload_left <= 0 && !next_payload(info, r)) {
            v->copy(v, nullptr, 0);
            status = v->notice(v, 0, TWDEC_STATUS, nullptr, 0);
            break;
        }
        if (r.cur >= r.data_end && fill_buffer(info, r) <= 0) {
            v->copy(v, nullptr, 0);
            status = v->notice(v, 0, TWDEC_STATUS, nullptr, 0);
            break;
        }
        int64_t k = r.data_end - r.cur;
        if (r.multiplexed) k = std::min(k, r.payload_left);
        uint32_t taken = v->copy(v, r.data + r.cur, static_cast<uint32_t>(k));
        r.cur += taken;
        r.position += taken;
        if (r.multiplexed) r.payload_left -= taken;
    }
    ++d->decoded;
    out.coded = d->decoded;
    if (!(status & TWDEC_ST_RESULT)) return false;
    const twPictureInfo* pic = nullptr;
    v->notice(v, 0, TWDEC_PICTURE_INFO, &pic, sizeof pic);
    if (pic) {
        info->temporal_reference = pic->temporal_reference;
        info->picture_type = pic->picture_type;
        info->top_field_first = pic->top_field_first;
        info->repeat_first_field = pic->repeat_first_field;
        info->progressive_frame = pic->progressive_frame;
    }
    if (!(status & TWDEC_ST_COMPLETE)) {
        // Nothing the decoder could show: the frame is black.
        fill_black(out.desc.fourcc, out.desc.width, out.desc.height, out.desc.planes, out.desc.strides);
    }
    return true;
}

// Restarts decoding at coded picture c: the decoder is reset and the reader put on
// the picture's unit, its first 4 bytes (in the bit window) pushed first.
void restart_at(mpegDecInfo* info, int c)
{
    Private* p = priv(info);
    Decoder* d = p->decoder;
    StreamReader& r = p->video;
    FrameEntry& e = p->frames[static_cast<size_t>(c)];
    d->video->notice(d->video, 0, TWDEC_RESET, nullptr, 0);
    position_at_picture(info, r, e);
    uint8_t head[4];
    for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(r.bit_buffer >> (24 - 8 * i));
    d->video->copy(d->video, head, 4);
    r.bit_count = 0;
    r.bit_buffer = 0;
    d->decoded = c - 1;
    d->anchors[0].coded = d->anchors[1].coded = d->bpic.coded = -1;
}

// The picture decoding has to start from for coded picture c: its group's I picture,
// or the one before when c is a leading B picture of an open group.
int start_for(mpegDecInfo* info, int c)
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
        d->library = openDecoderLibrary(g_library);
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
    v->copy(v, info->seq_header, 150);
    if (v->notice(v, 0, TWDEC_PARSER_INIT, nullptr, 0) != 0) {
        report(info, "Could not find initialize frame parser");
        return 1;
    }
    // Without reordering the pictures go to the caller's description: no buffers of ours.
    if (!info->no_reorder &&
        (!make_buffer(info, d->anchors[0]) || !make_buffer(info, d->anchors[1]) || !make_buffer(info, d->bpic))) {
        report(info, "Unsupported fourcc type: %d", static_cast<int>(info->fourcc));
        return 1;
    }
    d->decoded = -2; // nothing decoded from any position yet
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

// Decodes display frame n into the record's picture fields.
// Without reordering: the next picture in coded order, written into the caller's
// picture description (nr_picture_desc).
int next_coded_frame(mpegDecInfo* info)
{
    Private* p = priv(info);
    clear_last_error();
    if (!info->is_open || !p || !p->decoder || !p->decoder->video || !info->nr_picture_desc) return 2;
    Decoder* d = p->decoder;
    if (d->decoded < -1) restart_at(info, 0);
    int next = d->decoded + 1;
    if (next >= static_cast<int>(p->frames.size())) return 2;
    PictureBuffer out;
    std::memcpy(&out.desc, info->nr_picture_desc, sizeof out.desc);
    if (!decode_next(info, out))
        fill_black(out.desc.fourcc, out.desc.width, out.desc.height, out.desc.planes, out.desc.strides);
    else
        d->video->notice(d->video, static_cast<uint32_t>(info->nr_output_flag), TWDEC_OUTPUT, &out.desc,
                         sizeof out.desc);
    const FrameEntry& e = p->frames[static_cast<size_t>(next)];
    info->delivered_picture_type = e.type;
    p->current_frame = e.display;
    return 0;
}

void reset_decoder_position(mpegDecInfo* info)
{
    Private* p = priv(info);
    if (p && p->decoder) p->decoder->decoded = -2;
}

int seek_frame(mpegDecInfo* info, int n)
{
    Private* p = priv(info);
    clear_last_error();
    if (!info->is_open || !p || !p->decoder || !p->decoder->video || n < 0 || n >= info->frame_count) return 2;
    if (n == p->current_frame && !info->force_seek) return 0;
    Decoder* d = p->decoder;
    int c = p->display_to_coded[static_cast<size_t>(n)];
    if (info->no_reorder) {
        // Every picture on the way lands in the caller's description; the last is frame n.
        if (!info->nr_picture_desc) return 2;
        int start = start_for(info, c);
        if (!(d->decoded >= 0 && c > d->decoded && start <= d->decoded + 1)) restart_at(info, start);
        while (d->decoded < c) next_coded_frame(info);
        p->current_frame = n;
        return 0;
    }
    for (PictureBuffer* b : {&d->anchors[0], &d->anchors[1], &d->bpic})
        if (b->coded == c && d->decoded >= 0) {
            deliver(info, *b);
            p->current_frame = n;
            info->delivered_picture_type = p->frames[static_cast<size_t>(c)].type;
            overlay_delivered(info, n);
            return 0;
        }
    int start = start_for(info, c);
    // Forward within reach: decoding goes on from where it stands.
    bool go_on = d->decoded >= 0 && c > d->decoded && start <= d->decoded + 1;
    if (!go_on) restart_at(info, start);
    while (d->decoded < c) {
        int next = d->decoded + 1;
        PictureBuffer& out = p->frames[static_cast<size_t>(next)].type == 3 ? d->bpic : d->anchors[d->next_anchor];
        if (&out != &d->bpic) d->next_anchor ^= 1;
        if (!decode_next(info, out)) {
            fill_black(out.desc.fourcc, out.desc.width, out.desc.height, out.desc.planes, out.desc.strides);
            out.coded = next;
            if (next >= c) break;
        }
    }
    for (PictureBuffer* b : {&d->anchors[0], &d->anchors[1], &d->bpic})
        if (b->coded == c) {
            deliver(info, *b);
            p->current_frame = n;
            info->delivered_picture_type = p->frames[static_cast<size_t>(c)].type;
            overlay_delivered(info, n);
            return 0;
        }
    report(info, "Unable to find frame %d", n);
    return 1;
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
    if (info->no_reorder) return mpegdec::next_coded_frame(info);
    return mpegdec::seek_frame(info, mpegdec::priv(info)->current_frame + 1);
}
