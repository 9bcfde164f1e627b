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

uint32_t fourcc(const char* s)
{
    uint32_t v;
    std::memcpy(&v, s, 4);
    return v;
}

// Reads bits from the highest of each byte down. Beyond the end it delivers zeros, so a header cut
// short yields zero fields rather than reading outside the buffer.
struct BitRead {
    const uint8_t* p;
    size_t n, bit = 0;
    uint32_t get(int k)
    {
        uint32_t v = 0;
        for (int i = 0; i < k; ++i, ++bit) v = (v << 1) | (bit / 8 < n ? (p[bit / 8] >> (7 - bit % 8)) & 1 : 0);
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
    bool picture_seen = false; // the unit holds a picture start code with slices after it
    // Where unit_end() goes on searching, so bytes already looked at are not scanned again with
    // each copy.
    size_t scanned = 0;
    int pictures = 0;         // picture headers in the unit
    bool first_field = false; // the unit's only picture is a field waiting for its pair
    uint32_t status = 0;
    bool pending = false; // a result waits for the reader
    // frame holds the picture of the last unit. It is false when that unit gave none, and
    // TWDEC_OUTPUT then writes nothing.
    bool have_frame = false;
    std::vector<uint8_t> sequence; // the kept sequence header with its extensions
    bool need_sequence = false;    // the next unit after a reset gets it in front
    int flags = 0;
    twSequenceInfo seq{};
    twGopInfo gop{};
    twPictureInfo pic{};
    // Without a first plane, decoded pictures are kept but not written anywhere.
    twFrameDesc target{};
};

VideoDecoder* of(bufstream* bs) { return static_cast<VideoDecoder*>(bs->priv); }

// Reads the headers of a complete unit into the records; returns the status bits they give.
uint32_t parse_unit(VideoDecoder* d, const uint8_t* p, size_t n)
{
    uint32_t bits = 0;
    for (size_t i = 0; i + 4 <= n; ++i) {
        // Looks for the start code prefix 0 0 1; the byte behind it names the record.
        if (p[i] || p[i + 1] || p[i + 2] != 1) continue;
        int code = p[i + 3];
        BitRead b{p + i + 4, n - i - 4};
        if (code == 0xB3) {
            // Bytes 2D 02 40 read as two 12-bit numbers, 720 and 576.
            d->seq.width = static_cast<int>(b.get(12));
            d->seq.height = static_cast<int>(b.get(12));
            d->seq.aspect_code = static_cast<int>(b.get(4));
            d->seq.frame_rate_code = static_cast<int>(b.get(4));
            d->seq.bit_rate_value = static_cast<int>(b.get(18));
            // A marker bit sits between the two values and has to be skipped.
            b.get(1);
            d->seq.vbv_size = static_cast<int>(b.get(10));
            d->seq.constrained = static_cast<int>(b.get(1));
            bits |= TWDEC_ST_SEQUENCE;
        } else if (code == 0xB5) {
            int id = static_cast<int>(b.get(4));
            if (id == 1) {
                b.get(8 + 1 + 2);
                // The extension carries bits 12 and 13 of the size, so an extension value of 1
                // adds 4096. They are ORed in, which relies on the sequence header before it
                // having set the low bits afresh.
                d->seq.width |= static_cast<int>(b.get(2)) << 12;
                d->seq.height |= static_cast<int>(b.get(2)) << 12;
            } else if (id == 8) {
                twPictureInfo& q = d->pic;
                for (int& f : q.f_code) f = static_cast<int>(b.get(4));
                q.intra_dc_precision = static_cast<int>(b.get(2));
                q.picture_structure = static_cast<int>(b.get(2));
                q.top_field_first = static_cast<int>(b.get(1));
                q.frame_pred_frame_dct = static_cast<int>(b.get(1));
                q.concealment_motion_vectors = static_cast<int>(b.get(1));
                q.q_scale_type = static_cast<int>(b.get(1));
                q.intra_vlc_format = static_cast<int>(b.get(1));
                q.alternate_scan = static_cast<int>(b.get(1));
                q.repeat_first_field = static_cast<int>(b.get(1));
                q.chroma_420_type = static_cast<int>(b.get(1));
                q.progressive_frame = static_cast<int>(b.get(1));
                q.composite_display_flag = static_cast<int>(b.get(1));
                // These fields are in the stream only when the flag is set; otherwise they keep
                // the zeros from the picture header.
                if (q.composite_display_flag) {
                    q.v_axis = static_cast<int>(b.get(1));
                    q.field_sequence = static_cast<int>(b.get(3));
                    q.subcarrier = static_cast<int>(b.get(1));
                    q.burst_amplitude = static_cast<int>(b.get(7));
                    q.subcarrier_phase = static_cast<int>(b.get(8));
                }
            } else if (id == 3) {
                d->pic.load_intra_matrix = static_cast<int>(b.get(1));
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
            // A picture header starts the record anew, so values from the previous picture's
            // extensions cannot linger. The extension follows its header and fills in the rest.
            d->pic = twPictureInfo{};
            d->pic.temporal_reference = static_cast<int>(b.get(10));
            d->pic.picture_coding_type = static_cast<int>(b.get(3));
            d->pic.frame_type = d->pic.picture_coding_type;
            d->pic.vbv_delay = static_cast<int>(b.get(16));
            // Type 2 is a P picture and type 3 a B picture. Only these carry forward vector codes,
            // and only B pictures the backward ones.
            if (d->pic.picture_coding_type == 2 || d->pic.picture_coding_type == 3) {
                d->pic.full_pel_forward = static_cast<int>(b.get(1));
                d->pic.forward_f_code = static_cast<int>(b.get(3));
            }
            if (d->pic.picture_coding_type == 3) {
                d->pic.full_pel_backward = static_cast<int>(b.get(1));
                d->pic.backward_f_code = static_cast<int>(b.get(3));
            }
            // Defaults for MPEG-1, which has no picture coding extension: a whole progressive
            // frame. An extension overwrites both.
            d->pic.picture_structure = 3;
            d->pic.progressive_frame = 1;
        } else if (code >= 0x01 && code <= 0xAF) {
            // For a pair of fields this leaves the first field's values in the record, since the
            // second header comes after slices.
            break; // slices: the headers are behind us
        }
    }
    return bits;
}

inline uint8_t clip(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Writes the decoded frame into a picture description in its layout. A picture wider
// than the description gives its centre columns (a 720-wide picture into 704: 8 each side).
void write_frame(const AVFrame* f, const twFrameDesc& d)
{
    if (!d.planes[0]) return;
    const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    // Shifts from luma to chroma positions; an unknown format is treated as 4:2:0.
    int sw = pd ? pd->log2_chroma_w : 1, sh = pd ? pd->log2_chroma_h : 1;
    int w = std::min(d.width, f->width), h = std::min(d.height, f->height);
    // The offset is rounded down to a whole chroma sample so luma and chroma stay aligned: 722
    // into 704 gives 9, used as 8 for 4:2:0. Rows are not centred; extra ones are cut at the
    // bottom.
    const int ox = f->width > d.width ? ((f->width - d.width) / 2) & ~((1 << sw) - 1) : 0;
    // These three take target coordinates and add the column offset themselves, so callers must
    // not add it again.
    auto Y = [&](int x, int y) { return f->data[0][y * f->linesize[0] + x + ox]; };
    auto U = [&](int x, int y) { return f->data[1][(y >> sh) * f->linesize[1] + ((x + ox) >> sw)]; };
    auto V = [&](int x, int y) { return f->data[2][(y >> sh) * f->linesize[2] + ((x + ox) >> sw)]; };
    uint32_t fc = d.fourcc;
    if (fc == fourcc("I420") || fc == fourcc("YV12")) {
        bool yv12 = fc == fourcc("YV12");
        // Rows are copied one at a time because decoder and target strides can differ.
        for (int y = 0; y < h; ++y)
            std::memcpy(d.planes[0] + static_cast<ptrdiff_t>(y) * d.strides[0], f->data[0] + y * f->linesize[0] + ox,
                        static_cast<size_t>(w));
        if (sw == 1 && sh == 1) {
            // 4:2:0 planes: whole chroma rows.
            const uint8_t* u = f->data[yv12 ? 2 : 1] + (ox >> 1);
            // Named for the target plane order: with YV12, u points at the V data and goes to
            // plane 1.
            const uint8_t* v = f->data[yv12 ? 1 : 2] + (ox >> 1);
            for (int y = 0; y < h / 2; ++y) {
                std::memcpy(d.planes[1] + static_cast<ptrdiff_t>(y) * d.strides[1],
                            u + static_cast<ptrdiff_t>(y) * f->linesize[yv12 ? 2 : 1], static_cast<size_t>(w / 2));
                std::memcpy(d.planes[2] + static_cast<ptrdiff_t>(y) * d.strides[2],
                            v + static_cast<ptrdiff_t>(y) * f->linesize[yv12 ? 1 : 2], static_cast<size_t>(w / 2));
            }
            return;
        }
        // Other chroma formats are thinned to 4:2:0 by taking the sample at the top-left of each
        // 2x2 block, without averaging.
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
                // Even columns store U and odd ones V, so two pixels make up one group Y U Y V.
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
                // The factors are scaled by 65536 and adding 32768 rounds. Y 235 with neutral
                // chroma gives 219 x 76309 + 32768, which shifts down to 255; Y 16 gives 0.
                uint8_t r = clip((c + 104597 * dv + 32768) >> 16);
                uint8_t g = clip((c - 25675 * du - 53279 * dv + 32768) >> 16);
                uint8_t bl = clip((c + 132201 * du + 32768) >> 16);
                if (fc == fourcc("BGR3")) {
                    row[3 * x] = bl;
                    row[3 * x + 1] = g;
                    row[3 * x + 2] = r;
                } else if (fc == fourcc("R565")) {
                    uint16_t px = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (bl >> 3));
                    // The pixel is written in the machine's byte order, and memcpy does not
                    // require the row to be aligned for 16-bit access.
                    std::memcpy(row + 2 * x, &px, 2);
                } else if (fc == fourcc("R555")) {
                    uint16_t px = static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3));
                    std::memcpy(row + 2 * x, &px, 2);
                } else {
                    // The fallback for all codes not named above, so a target with another code
                    // must have room for four bytes per pixel.
                    row[4 * x] = bl;
                    row[4 * x + 1] = g;
                    row[4 * x + 2] = r;
                    row[4 * x + 3] = 0xFF;
                }
            }
        }
    }
}

// Decodes the first n collected bytes as one unit and leaves the rest as the start of the next. It
// reports a result even when libavcodec gives no picture, so the reader is not left waiting; the
// status bits tell the two cases apart.
void decode_unit(VideoDecoder* d, size_t n)
{
    uint32_t bits = parse_unit(d, d->unit.data(), n);
    d->have_frame = false;
    // After a reset the decoder has no sequence header, so the kept one goes in front, unless the
    // unit opens with its own.
    bool prepend =
        d->need_sequence && !(n >= 4 && d->unit[0] == 0 && d->unit[1] == 0 && d->unit[2] == 1 && d->unit[3] == 0xB3);
    size_t extra = prepend ? d->sequence.size() : 0;
    d->need_sequence = false;
    // av_new_packet adds the zeroed padding libavcodec needs behind the data, which the vector
    // does not have.
    if (av_new_packet(d->pkt, static_cast<int>(n + extra)) == 0) {
        if (extra) std::memcpy(d->pkt->data, d->sequence.data(), extra);
        std::memcpy(d->pkt->data + extra, d->unit.data(), n);
        if (avcodec_send_packet(d->ctx, d->pkt) == 0) {
            // Low delay: the picture of this unit comes out now (a failed receive
            // clears its frame, so each one lands in a scratch frame first).
            while (avcodec_receive_frame(d->ctx, d->scratch) == 0) {
                // The old picture is released only once a new one has arrived; if several come
                // out, the last is kept.
                av_frame_unref(d->frame);
                av_frame_move_ref(d->frame, d->scratch);
                d->have_frame = true;
            }
        }
        av_packet_unref(d->pkt);
    }
    // Offsets and flags referred to the removed bytes, so the search starts over at 0 for what
    // remains.
    d->unit.erase(d->unit.begin(), d->unit.begin() + static_cast<ptrdiff_t>(n));
    d->picture_seen = false;
    d->scanned = 0;
    d->pictures = 0;
    d->first_field = false;
    d->status = TWDEC_ST_RESULT | bits | (d->have_frame ? TWDEC_ST_DECODED | TWDEC_ST_COMPLETE : 0);
    // Without reordering (flag 16) every result is a picture the reader takes as it comes.
    if (d->flags & 16) d->status |= TWDEC_ST_NOREORDER_DONE;
    // Blocks video_copy() until a target or a reset acknowledges this picture.
    d->pending = true;
    if (d->have_frame) write_frame(d->frame, d->target);
}

// Finds the end of the picture unit in the collected bytes: a picture, sequence,
// GOP or end code after slice data. Returns its offset, or 0 when not yet found.
size_t unit_end(VideoDecoder* d)
{
    std::vector<uint8_t>& u = d->unit;
    const uint8_t* b = u.data();
    // Scanning resumes here with picture_seen, pictures and first_field as the earlier bytes left
    // them, so these have to be reset together.
    size_t i = d->scanned;
    for (; i + 4 <= u.size(); ++i) {
        // The next byte 1 that can end a prefix 0 0 1 at i + 2.
        const void* one = std::memchr(b + i + 2, 1, u.size() - 3 - i);
        if (!one) {
            // The last three bytes are kept for the next search, as they may be the beginning of a
            // start code split between two copies.
            i = u.size() - 3;
            break;
        }
        i = static_cast<size_t>(static_cast<const uint8_t*>(one) - b) - 2;
        // The byte 1 was not preceded by two zeros, so go on one position later. memchr stops one
        // byte short of the end, so the code behind a prefix is present.
        if (u[i] || u[i + 1]) continue;
        int code = u[i + 3];
        if (code >= 0x01 && code <= 0xAF) {
            // Only slices make a unit closable. Headers ahead of the first slice belong to the
            // picture that follows them.
            d->picture_seen = true;
        } else if (d->picture_seen && code == 0x00 && d->first_field) {
            // The second field of a pair belongs to the same unit.
            d->first_field = false;
            // Clearing first_field on the second header makes the picture header after it end the
            // unit.
            ++d->pictures;
        } else if (d->picture_seen && (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7)) {
            d->scanned = i;
            return i;
        } else if (code == 0x00) {
            ++d->pictures;
        } else if (code == 0xB5) {
            // A picture coding extension tells a field picture (structure 1 or 2).
            if (i + 7 > u.size()) break;
            // The id takes 4 bits, the vector codes 16 and the precision 2, which puts the
            // structure in the low two bits of the third byte. The count of 1 stops the second
            // field's extension from asking for yet another field. If those bytes have not
            // arrived, the search resumes at this code.
            if ((u[i + 4] >> 4) == 8 && d->pictures == 1) d->first_field = (u[i + 6] & 3) != 3;
        }
    }
    d->scanned = i;
    return 0;
}

// Returns how many of the n bytes were taken. The rest must be offered again after the result has
// been collected.
uint32_t video_copy(bufstream* bs, void* buffer, uint32_t n)
{
    VideoDecoder* d = of(bs);
    if (d->pending) return 0; // the reader takes the result first
    if (!buffer || n == 0) {
        // Flush: the collected unit is the last picture.
        if (!d->unit.empty() && d->picture_seen)
            decode_unit(d, d->unit.size());
        else
            d->status = TWDEC_ST_END;
        // A flush takes no bytes, so its outcome is found in the status: a result if a last
        // picture was held, otherwise the end mark.
        return 0;
    }
    size_t before = d->unit.size();
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    d->unit.insert(d->unit.end(), in, in + n);
    size_t end = unit_end(d);
    // No end in sight, so all bytes are kept and more are wanted.
    if (!end) return n;
    // Bytes after the unit's end go back to the reader, except those it already gave.
    uint32_t taken = end > before ? static_cast<uint32_t>(end - before) : 0;
    // With 100 bytes held and 50 given, an end at 130 takes 30 and trims the unit to 130. An end
    // at 98, from a start code split between calls, takes 0, and the two bytes already held remain
    // for the next unit.
    d->unit.resize(std::max(end, before));
    decode_unit(d, end);
    return taken;
}

int video_notice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t)
{
    VideoDecoder* d = of(bs);
    switch (code) {
        case TWDEC_RESET:
        case TWDEC_NR_RESET:
            avcodec_flush_buffers(d->ctx);
            // The flush also drops decoding state, so the next unit is given the kept sequence
            // header.
            d->need_sequence = true;
            d->unit.clear();
            d->picture_seen = false;
            d->scanned = 0;
            d->pictures = 0;
            d->first_field = false;
            d->pictures = 0;
            d->first_field = false;
            d->pending = false;
            d->status = 0;
            return 0;
        // Acknowledges the last result and names the place for the next. The description is copied
        // but the planes stay the caller's and must remain valid while it is in use; a null clears
        // the target.
        case TWDEC_TARGET:
            d->pending = false;
            d->status = 0;
            if (info)
                std::memcpy(&d->target, info, sizeof d->target);
            else
                d->target = twFrameDesc{};
            return 0;
        case TWDEC_FLAGS:
            // The flags travel in the offset argument, not in info.
            d->flags = static_cast<int>(offset);
            return 0;
        case TWDEC_STATUS:
        case TWDEC_NR_STATUS:
            return static_cast<int>(d->status);
        case TWDEC_SEQUENCE_INFO:
            // Hands out a pointer into the decoder, valid until release; the next parsed unit
            // changes what it shows.
            if (info) *static_cast<const void**>(info) = &d->seq;
            return 0;
        case TWDEC_GOP_INFO:
            if (info) *static_cast<const void**>(info) = &d->gop;
            return 0;
        case TWDEC_PICTURE_INFO:
            if (info) *static_cast<const void**>(info) = &d->pic;
            return 0;
        case TWDEC_OUTPUT:
            // Writes the last picture once more, possibly in another layout, without decoding
            // again.
            if (info && d->have_frame) write_frame(d->frame, *static_cast<const twFrameDesc*>(info));
            return 0;
        case TWDEC_OUTPUT_BLACK:
            return 0;
        case TWDEC_SEQUENCE_NEXT:
            d->unit.clear();
            return 0;
        // The header bytes have come in through video_copy(), which holds them as an unfinished
        // unit because no slices followed.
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
            d->pictures = 0;
            d->first_field = false;
            d->pending = false;
            d->status = 0;
            // 0 means a sequence header was read, 1 that there was none.
            return (bits & TWDEC_ST_SEQUENCE) ? 0 : 1;
        }
        default:
            return -1;
    }
}

void video_done(bufstream*, int) {}

// Also serves the failed opening paths: the libavcodec free functions accept null members, so a
// half-built decoder can be passed, provided priv is set.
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
    if (!codec) return nullptr;
    auto* d = new VideoDecoder;
    d->ctx = avcodec_alloc_context3(codec);
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    d->scratch = av_frame_alloc();
    if (!d->ctx || !d->pkt || !d->frame || !d->scratch) {
        // video_release() finds the decoder through priv, so this has to come first.
        d->bs.priv = d;
        video_release(&d->bs);
        return nullptr;
    }
    d->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threading would hold back pictures by several units, and decode_unit() counts on a
    // picture coming out with its own data.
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

namespace {

// MPEG audio (Layers I and II) on libavcodec's fixed-point decoders. Bytes are
// collected up to the end of the frame their header announces; the frame is then
// decoded into the sample block given with TWDEC_TARGET, whose size becomes the
// bytes written, and the status has bit 0 set until the next target.
struct AudioDecoder {
    bufstream bs{};
    const AVCodec* codecs[2] = {}; // Layer I, Layer II
    AVCodecContext* ctx = nullptr;
    // Layer the open context was made for; meaningful only while ctx is set.
    int layer = 0;
    AVPacket* pkt = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> unit;
    size_t need = 0; // bytes of the frame being collected, 0: not known yet
    uint32_t status = 0;
    // The caller's block, not a copy. It must outlive its use, as audio_decode() reads the room
    // from its size and writes the byte count back there.
    twSampleOut* out = nullptr;
    int flags = 0;
};

AudioDecoder* audio_of(bufstream* bs) { return static_cast<AudioDecoder*>(bs->priv); }

// Length in bytes of the MPEG audio frame with this header, 0 when not one we decode.
size_t mpa_length(const uint8_t* h)
{
    static const int rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    // Indexed by the header's id bit (1 for MPEG-1), layer and rate index. The zeros at both ends,
    // free format and the forbidden index, make the header count as unusable.
    static const int kbps[2][2][16] = {{{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
                                        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
                                       {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
                                        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}}};
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) return 0;
    // The layer bits count downwards: 3 is Layer I, 2 is Layer II.
    int id = (h[1] >> 3) & 1, layer = 4 - ((h[1] >> 1) & 3);
    int bi = h[2] >> 4, si = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
    if (layer < 1 || layer > 2 || si == 3) return 0;
    int br = kbps[id][layer - 1][bi] * 1000, sr = rates[id][si];
    if (!br) return 0;
    if (layer == 1) return static_cast<size_t>((12 * br / sr + pad) * 4);
    // 192 kbit/s at 44100 Hz gives 626 bytes, or 627 with padding.
    return static_cast<size_t>(144 * br / sr + pad);
}

// Reuses the context while the layer stays the same. A failure leaves ctx null, so the next frame
// tries again.
bool audio_open_codec(AudioDecoder* d, int layer)
{
    if (d->ctx && d->layer == layer) return true;
    avcodec_free_context(&d->ctx);
    const AVCodec* c = d->codecs[layer - 1];
    if (!c) return false;
    d->ctx = avcodec_alloc_context3(c);
    if (!d->ctx) return false;
    d->ctx->request_sample_fmt = AV_SAMPLE_FMT_S16;
    if (avcodec_open2(d->ctx, c, nullptr) < 0) {
        avcodec_free_context(&d->ctx);
        return false;
    }
    d->layer = layer;
    return true;
}

// Interleaved 16-bit samples of the decoded frame into the target block.
void audio_write(AudioDecoder* d, size_t room)
{
    const AVFrame* f = d->frame;
    int ch = f->ch_layout.nb_channels;
    // 1152 stereo samples come to 4608 bytes; whatever exceeds the room in the block is cut off.
    size_t bytes = static_cast<size_t>(f->nb_samples) * static_cast<size_t>(ch) * 2;
    size_t n = std::min(room, bytes);
    auto* dst = d->out ? static_cast<uint8_t*>(d->out->address) : nullptr;
    if (n && f->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(dst, f->data[0], n);
    } else if (n && f->format == AV_SAMPLE_FMT_S16P) {
        auto* o = reinterpret_cast<int16_t*>(dst);
        size_t total = n / 2;
        // Interleaves the planes: for stereo, output sample 5 is sample 2 of channel 1.
        for (size_t i = 0; i < total; ++i)
            o[i] = reinterpret_cast<const int16_t*>(f->data[i % static_cast<size_t>(ch)])[i / static_cast<size_t>(ch)];
    } else {
        // Other sample formats are not converted and report 0 bytes.
        n = 0;
    }
    if (d->out) d->out->size = static_cast<int32_t>(n);
}

void audio_decode(AudioDecoder* d)
{
    int layer = 4 - ((d->unit[1] >> 1) & 3);
    // Set before anything can fail, so a frame that does not decode still ends as a result, with 0
    // bytes.
    d->status = TWDEC_ST_RESULT;
    // size is the room on entry and the bytes written on return, so it has to be read before the
    // next line clears it.
    size_t room = d->out && d->out->address && d->out->size > 0 ? static_cast<size_t>(d->out->size) : 0;
    if (d->out) d->out->size = 0;
    if (!audio_open_codec(d, layer) || av_new_packet(d->pkt, static_cast<int>(d->unit.size())) != 0) return;
    std::memcpy(d->pkt->data, d->unit.data(), d->unit.size());
    if (avcodec_send_packet(d->ctx, d->pkt) == 0 && avcodec_receive_frame(d->ctx, d->frame) == 0) {
        audio_write(d, room);
        av_frame_unref(d->frame);
    }
    av_packet_unref(d->pkt);
}

// Takes bytes up to the end of one frame and leaves the remainder with the caller. A partial
// header or frame is kept between calls.
uint32_t audio_copy(bufstream* bs, void* buffer, uint32_t n)
{
    AudioDecoder* d = audio_of(bs);
    if (d->status & TWDEC_ST_RESULT) return 0; // the reader takes the frame first
    if (!buffer || n == 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t taken = 0;
    while (taken < n) {
        if (!d->need) {
            // The header first: its first four bytes give the frame's length.
            while (taken < n && d->unit.size() < 4) d->unit.push_back(in[taken++]);
            if (d->unit.size() < 4) break;
            d->need = mpa_length(d->unit.data());
            // Also guards the subtraction below: with four bytes held, a smaller need would wrap
            // around.
            if (d->need < 4) {
                // Not a header: slide on by one byte.
                d->unit.erase(d->unit.begin());
                // Three bytes stay, and the next one read completes a new candidate, so a header
                // is found at any offset.
                d->need = 0;
                continue;
            }
        }
        size_t k = std::min<size_t>(n - taken, d->need - d->unit.size());
        d->unit.insert(d->unit.end(), in + taken, in + taken + k);
        taken += static_cast<uint32_t>(k);
        if (d->unit.size() == d->need) {
            // Decoding reads the unit, so the buffer is cleared only afterwards.
            audio_decode(d);
            d->unit.clear();
            d->need = 0;
            break;
        }
    }
    return taken;
}

int audio_notice(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t)
{
    AudioDecoder* d = audio_of(bs);
    switch (code) {
        case TWDEC_RESET:
            if (d->ctx) avcodec_flush_buffers(d->ctx);
            d->unit.clear();
            d->need = 0;
            d->status = 0;
            return 0;
        case TWDEC_TARGET:
            // Clearing the status lets audio_copy() accept data again.
            d->out = static_cast<twSampleOut*>(info);
            d->status = 0;
            return 0;
        case TWDEC_FLAGS:
            d->flags = static_cast<int>(offset);
            return 0;
        case TWDEC_STATUS:
            return static_cast<int>(d->status);
        case TWDEC_AUDIO_NEXT:
            d->unit.clear();
            d->need = 0;
            return 0;
        case TWDEC_PARSER_INIT: {
            // The kept header was put: it must be one of a frame we decode.
            bool ok = d->unit.size() >= 4 && mpa_length(d->unit.data()) >= 4 &&
                      audio_open_codec(d, 4 - ((d->unit[1] >> 1) & 3));
            // The header was only a probe; left in place it would be joined to the first real
            // frame. The codec opened for it stays open.
            d->unit.clear();
            d->need = 0;
            d->status = 0;
            return ok ? 0 : 1;
        }
        default:
            return -1;
    }
}

void audio_done(bufstream*, int) {}

// Copes with members that are still null, as after a failed opening.
void audio_release(bufstream* bs)
{
    AudioDecoder* d = audio_of(bs);
    avcodec_free_context(&d->ctx);
    av_packet_free(&d->pkt);
    av_frame_free(&d->frame);
    delete d;
}

uint32_t audio_capacity(bufstream*) { return 1u << 16; }

} // namespace

extern "C" bufstream* open_MPEGdec_Audio_stream_ex(get_rc, int, int)
{
    auto* d = new AudioDecoder;
    d->bs.priv = d;
    // Chosen by name because a search by id may return the floating-point decoders, whose samples
    // audio_write() would not pass on.
    d->codecs[0] = avcodec_find_decoder_by_name("mp1");
    d->codecs[1] = avcodec_find_decoder_by_name("mp2");
    d->pkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->codecs[1] || !d->pkt || !d->frame) {
        audio_release(&d->bs);
        return nullptr;
    }
    d->bs.copy = audio_copy;
    d->bs.notice = audio_notice;
    d->bs.done = audio_done;
    d->bs.release = audio_release;
    d->bs.capacity = audio_capacity;
    d->bs.kitWord = 1;
    return &d->bs;
}
