// Video decoder stream on libavcodec. The library parses the sequence, GOP and
// picture records itself, cuts the input into picture units and has libavcodec
// decode each unit at once (low delay), so pictures come out in coded order.
#include "twmpgdec.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

uint32_t fourcc(const char* s) { uint32_t v; std::memcpy(&v, s, 4); return v; }

struct BitRead {
    const uint8_t* p;
    size_t n, bit = 0;
    uint32_t get(int k)
    {
        uint32_t v = 0;
        for (int i = 0; i < k; ++i, ++bit)
            v = (v << 1) | (bit / 8 < n ? (p[bit / 8] >> (7 - bit % 8)) & 1 : 0);
        return v;
    }
};

struct VideoDecoder {
    bufstream bs{};
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* scratch = nullptr;
    std::vector<uint8_t> unit; // bytes of the picture unit being collected
    bool picture_seen = false;  // the unit holds a picture start code with slices after it
    size_t scanned = 0;
    uint32_t status = 0;
    bool pending = false;   // a result waits for the reader
    bool have_frame = false;
    std::vector<uint8_t> sequence; // the kept sequence header with its extensions
    bool need_sequence = false;     // the next unit after a reset gets it in front
    int flags = 0;
    twSequenceInfo seq{};
    twGopInfo gop{};
    twPictureInfo pic{};
    twFrameDesc target{};
};

VideoDecoder* of(bufstream* bs) { return static_cast<VideoDecoder*>(bs->priv); }

// Reads the headers of a complete unit into the records; returns the status bits they give.
uint32_t parse_unit(VideoDecoder* d, const uint8_t* p, size_t n)
{
    uint32_t bits = 0;
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (p[i] || p[i + 1] || p[i + 2] != 1)
            continue;
        int code = p[i + 3];
        BitRead b{p + i + 4, n - i - 4};
        if (code == 0xB3) {
            d->seq.width = static_cast<int>(b.get(12));
            d->seq.height = static_cast<int>(b.get(12));
            d->seq.aspect_code = static_cast<int>(b.get(4));
            d->seq.frame_rate_code = static_cast<int>(b.get(4));
            d->seq.bit_rate_value = static_cast<int>(b.get(18));
            b.get(1);
            d->seq.vbv_size = static_cast<int>(b.get(10));
            d->seq.mpeg2 = 0;
            bits |= TWDEC_ST_SEQUENCE;
        } else if (code == 0xB5) {
            int id = static_cast<int>(b.get(4));
            if (id == 1) {
                d->seq.mpeg2 = 1;
                b.get(8 + 1 + 2);
                d->seq.width |= static_cast<int>(b.get(2)) << 12;
                d->seq.height |= static_cast<int>(b.get(2)) << 12;
            } else if (id == 8) {
                b.get(16 + 2);
                d->pic.picture_structure = static_cast<int>(b.get(2));
                d->pic.top_field_first = static_cast<int>(b.get(1));
                b.get(5);
                d->pic.repeat_first_field = static_cast<int>(b.get(1));
                b.get(1);
                d->pic.progressive_frame = static_cast<int>(b.get(1));
            }
        } else if (code == 0xB8) {
            d->gop.drop_frame_flag = static_cast<int>(b.get(1));
            d->gop.hours = static_cast<int>(b.get(5));
            d->gop.minutes = static_cast<int>(b.get(6));
            b.get(1);
            d->gop.seconds = static_cast<int>(b.get(6));
            d->gop.pictures = static_cast<int>(b.get(6));
            d->gop.closed_gop = static_cast<int>(b.get(1));
            d->gop.broken_link = static_cast<int>(b.get(1));
            bits |= TWDEC_ST_GOP;
        } else if (code == 0x00) {
            d->pic = twPictureInfo{};
            d->pic.temporal_reference = static_cast<int>(b.get(10));
            d->pic.picture_type = static_cast<int>(b.get(3));
            d->pic.vbv_delay = static_cast<int>(b.get(16));
            d->pic.picture_structure = 3;
            d->pic.progressive_frame = 1;
        } else if (code >= 0x01 && code <= 0xAF) {
            break; // slices: the headers are behind us
        }
    }
    return bits;
}

inline uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Writes the decoded frame into a picture description in its layout.
void write_frame(const AVFrame* f, const twFrameDesc& d)
{
    if (!d.planes[0])
        return;
    const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    int sw = pd ? pd->log2_chroma_w : 1, sh = pd ? pd->log2_chroma_h : 1;
    int w = std::min(d.width, f->width), h = std::min(d.height, f->height);
    auto Y = [&](int x, int y) { return f->data[0][y * f->linesize[0] + x]; };
    auto U = [&](int x, int y) { return f->data[1][(y >> sh) * f->linesize[1] + (x >> sw)]; };
    auto V = [&](int x, int y) { return f->data[2][(y >> sh) * f->linesize[2] + (x >> sw)]; };
    uint32_t fc = d.fourcc;
    if (fc == fourcc("I420") || fc == fourcc("YV12")) {
        bool yv12 = fc == fourcc("YV12");
        for (int y = 0; y < h; ++y)
            std::memcpy(d.planes[0] + static_cast<ptrdiff_t>(y) * d.strides[0], f->data[0] + y * f->linesize[0],
                        static_cast<size_t>(w));
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                d.planes[1][static_cast<ptrdiff_t>(y) * d.strides[1] + x] = yv12 ? V(2 * x, 2 * y) : U(2 * x, 2 * y);
                d.planes[2][static_cast<ptrdiff_t>(y) * d.strides[2] + x] = yv12 ? U(2 * x, 2 * y) : V(2 * x, 2 * y);
            }
        return;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = d.planes[0] + static_cast<ptrdiff_t>(y) * d.strides[0];
        for (int x = 0; x < w; ++x) {
            int yy = Y(x, y), u = U(x, y), v = V(x, y);
            if (fc == fourcc("YUY2") || fc == fourcc("YUYV") || fc == fourcc("YuYv")) {
                row[2 * x] = static_cast<uint8_t>(yy);
                row[2 * x + 1] = static_cast<uint8_t>((x & 1) ? v : u);
            } else if (fc == fourcc("UYVY")) {
                row[2 * x] = static_cast<uint8_t>((x & 1) ? v : u);
                row[2 * x + 1] = static_cast<uint8_t>(yy);
            } else if (fc == fourcc("VUYA")) {
                row[4 * x] = static_cast<uint8_t>(v);
                row[4 * x + 1] = static_cast<uint8_t>(u);
                row[4 * x + 2] = static_cast<uint8_t>(yy);
                row[4 * x + 3] = 0;
            } else {
                // BT.601 studio range to full-range RGB, 16-bit fixed point.
                int c = (yy - 16) * 76309, du = u - 128, dv = v - 128;
                uint8_t r = clip((c + 104597 * dv + 32768) >> 16);
                uint8_t g = clip((c - 25675 * du - 53279 * dv + 32768) >> 16);
                uint8_t bl = clip((c + 132201 * du + 32768) >> 16);
                if (fc == fourcc("BGR3")) {
                    row[3 * x] = bl; row[3 * x + 1] = g; row[3 * x + 2] = r;
                } else if (fc == fourcc("R565")) {
                    uint16_t px = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3));
                    std::memcpy(row + 2 * x, &px, 2);
                } else if (fc == fourcc("R555")) {
                    uint16_t px = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3));
                    std::memcpy(row + 2 * x, &px, 2);
                } else {
                    row[4 * x] = bl; row[4 * x + 1] = g; row[4 * x + 2] = r; row[4 * x + 3] = 0xFF;
                }
            }
        }
    }
}

void decode_unit(VideoDecoder* d, size_t n)
{
    uint32_t bits = parse_unit(d, d->unit.data(), n);
    d->have_frame = false;
    bool prepend = d->need_sequence && !(n >= 4 && d->unit[0] == 0 && d->unit[1] == 0 && d->unit[2] == 1 && d->unit[3] == 0xB3);
    size_t extra = prepend ? d->sequence.size() : 0;
    d->need_sequence = false;
    if (av_new_packet(d->pkt, static_cast<int>(n + extra)) == 0) {
        if (extra)
            std::memcpy(d->pkt->data, d->sequence.data(), extra);
        std::memcpy(d->pkt->data + extra, d->unit.data(), n);
        if (avcodec_send_packet(d->ctx, d->pkt) == 0) {
            // Low delay: the picture of this unit comes out now (a failed receive
            // clears its frame, so each one lands in a scratch frame first).
            while (avcodec_receive_frame(d->ctx, d->scratch) == 0) {
                av_frame_unref(d->frame);
                av_frame_move_ref(d->frame, d->scratch);
                d->have_frame = true;
            }
        }
        av_packet_unref(d->pkt);
    }
    d->unit.erase(d->unit.begin(), d->unit.begin() + static_cast<ptrdiff_t>(n));
    d->picture_seen = false;
    d->scanned = 0;
    d->status = TWDEC_ST_RESULT | bits | (d->have_frame ? TWDEC_ST_DECODED | TWDEC_ST_COMPLETE : 0);
    d->pending = true;
    if (d->have_frame)
        write_frame(d->frame, d->target);
}

// Finds the end of the picture unit in the collected bytes: a picture, sequence,
// GOP or end code after slice data. Returns its offset, or 0 when not yet found.
size_t unit_end(VideoDecoder* d)
{
    std::vector<uint8_t>& u = d->unit;
    size_t i = d->scanned;
    for (; i + 4 <= u.size(); ++i) {
        if (u[i] || u[i + 1] || u[i + 2] != 1)
            continue;
        int code = u[i + 3];
        if (code >= 0x01 && code <= 0xAF) {
            d->picture_seen = true;
        } else if (d->picture_seen && (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7)) {
            d->scanned = i;
            return i;
        }
    }
    d->scanned = i;
    return 0;
}

uint32_t video_copy(bufstream* bs, void* buffer, uint32_t n)
{
    VideoDecoder* d = of(bs);
    if (d->pending)
        return 0; // the reader takes the result first
    if (!buffer || n == 0) {
        // Flush: the collected unit is the last picture.
        if (!d->unit.empty() && d->picture_seen)
            decode_unit(d, d->unit.size());
        else
            d->status = TWDEC_ST_END;
        return 0;
    }
    size_t before = d->unit.size();
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    d->unit.insert(d->unit.end(), in, in + n);
    size_t end = unit_end(d);
    if (!end)
        return n;
    // Bytes after the unit's end go back to the reader, except those it already gave.
    uint32_t taken = end > before ? static_cast<uint32_t>(end - before) : 0;
    std::vector<uint8_t> rest(d->unit.begin() + static_cast<ptrdiff_t>(std::max(end, before)), d->unit.end());
    d->unit.resize(std::max(end, before));
    decode_unit(d, end);
    (void)rest;
    return taken;
}

int video_notice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t)
{
    VideoDecoder* d = of(bs);
    switch (code) {
    case TWDEC_RESET:
    case TWDEC_NR_RESET:
        avcodec_flush_buffers(d->ctx);
        d->need_sequence = true;
        d->unit.clear();
        d->picture_seen = false;
        d->scanned = 0;
        d->pending = false;
        d->status = 0;
        return 0;
    case TWDEC_TARGET:
        d->pending = false;
        d->status = 0;
        if (info)
            std::memcpy(&d->target, info, sizeof d->target);
        else
            d->target = twFrameDesc{};
        return 0;
    case TWDEC_FLAGS:
        d->flags = static_cast<int>(offset);
        return 0;
    case TWDEC_STATUS:
    case TWDEC_NR_STATUS:
        return static_cast<int>(d->status);
    case TWDEC_SEQUENCE_INFO:
        if (info)
            *static_cast<const void**>(info) = &d->seq;
        return 0;
    case TWDEC_GOP_INFO:
        if (info)
            *static_cast<const void**>(info) = &d->gop;
        return 0;
    case TWDEC_PICTURE_INFO:
        if (info)
            *static_cast<const void**>(info) = &d->pic;
        return 0;
    case TWDEC_OUTPUT:
        if (info && d->have_frame)
            write_frame(d->frame, *static_cast<const twFrameDesc*>(info));
        return 0;
    case TWDEC_OUTPUT_BLACK:
        return 0;
    case TWDEC_SEQUENCE_NEXT:
        d->unit.clear();
        return 0;
    case TWDEC_PARSER_INIT: {
        // The kept sequence header was put: learn the sequence, drop the bytes.
        uint32_t bits = parse_unit(d, d->unit.data(), d->unit.size());
        // Kept up to the first code that is neither the sequence header nor an extension.
        d->sequence.clear();
        const std::vector<uint8_t>& u = d->unit;
        for (size_t i = 0; i + 4 <= u.size(); ++i)
            if (!u[i] && !u[i + 1] && u[i + 2] == 1 && i > 0 && u[i + 3] != 0xB5 && u[i + 3] != 0xB2) {
                d->sequence.assign(u.begin(), u.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        d->need_sequence = true;
        d->unit.clear();
        d->picture_seen = false;
        d->scanned = 0;
        d->pending = false;
        d->status = 0;
        return (bits & TWDEC_ST_SEQUENCE) ? 0 : 1;
    }
    default:
        return -1;
    }
}

void video_done(bufstream*, int) {}

void video_release(bufstream* bs)
{
    VideoDecoder* d = of(bs);
    avcodec_free_context(&d->ctx);
    av_packet_free(&d->pkt);
    av_frame_free(&d->frame);
    av_frame_free(&d->scratch);
    delete d;
}

uint32_t video_capacity(bufstream*) { return 1u << 20; }

} // namespace

extern "C" bufstream* open_MPEGdec_Video_stream_ex(get_rc, int, int)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec)
        return nullptr;
    auto* d = new VideoDecoder;
    d->ctx = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    d->scratch = av_frame_alloc();
    if (!d->ctx || !d->pkt || !d->frame || !d->scratch) {
        d->bs.priv = d;
        video_release(&d->bs);
        return nullptr;
    }
    d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    d->ctx->thread_count = 1;
    if (avcodec_open2(d->ctx, codec, nullptr) < 0) {
        d->bs.priv = d;
        video_release(&d->bs);
        return nullptr;
    }
    d->bs.copy = video_copy;
    d->bs.notice = video_notice;
    d->bs.done = video_done;
    d->bs.release = video_release;
    d->bs.capacity = video_capacity;
    d->bs.kitWord = 1;
    d->bs.priv = d;
    return &d->bs;
}

// Audio and subpicture decoding are not in this build: their streams are dropped.
extern "C" bufstream* open_MPEGdec_Audio_stream_ex(get_rc, int, int) { return nullptr; }
extern "C" bufstream* open_MPEGdec_Subpic_stream(get_rc, int, int) { return nullptr; }
