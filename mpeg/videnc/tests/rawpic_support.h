// Shared pieces of the coded-picture decoder tests: ffmpeg-made streams, their
// pictures, and a stand-alone decode of a whole stream in display order.
#pragma once
#include "ffjudge.h"
#include "rawpic_encoder.h"
#include "vlc_tables.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rawtest {

// The options are ffmpeg output options; makeStream places them between the codec and the output
// path. The name labels test traces, and the ffmpeg comparison test also picks a decoder setting
// by it.
struct Source {
    std::string name;
    std::string codec; // mpeg2video or mpeg1video
    std::vector<std::string> options;
};

// An elementary stream made by ffmpeg from its test pattern; empty without ffmpeg.
inline std::vector<uint8_t> makeStream(const Source& src, int w, int h, int frames, const std::string& file)
{
    const std::string path = vmtest::tempPath(file);
    std::vector<std::string> argv = {
        "ffmpeg",    "-v",
        "error",     "-y",
        "-f",        "lavfi",
        "-i",        "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
        "-frames:v", std::to_string(frames),
        "-c:v",      src.codec};
    // ffmpeg applies options to the file named after them, so the source's options must come
    // before the path. The file stays at its temp path, where the tests let ffmpeg decode it again
    // as the reference. Any failing exit status gives an empty vector too.
    argv.insert(argv.end(), src.options.begin(), src.options.end());
    argv.insert(argv.end(), {"-f", src.codec == "mpeg1video" ? "mpeg1video" : "mpeg2video", path});
    if (vmtest::run(argv, true).status != 0) return {};
    return vmtest::readFile(path);
}

// One coded picture of a stream: its bytes from the headers before it (sequence,
// GOP) up to the next picture's headers.
struct CodedPicture {
    size_t start = 0, picture = 0, end = 0; // start: first header, picture: its picture start code
    int type = 0, temporalReference = 0;
    int gop = 0; // index of its group of pictures
    bool closedGop = false;
};

// Scans for the 00 00 01 prefix and cuts at sequence (B3), GOP (B8), picture (00) and sequence end
// (B7) codes. An end of 0 marks the last picture as still open; the next of these codes, or the
// end of the data, closes it.
inline std::vector<CodedPicture> splitPictures(const std::vector<uint8_t>& es)
{
    std::vector<CodedPicture> out;
    size_t headerStart = std::string::npos;
    int gop = -1;
    bool closed = false;
    for (size_t i = 0; i + 4 <= es.size(); ++i) {
        if (es[i] || es[i + 1] || es[i + 2] != 1) continue;
        const uint8_t code = es[i + 3];
        if (code == 0xB3 || code == 0xB8) {
            if (!out.empty() && out.back().end == 0) out.back().end = i;
            // With a sequence header followed by a GOP header, the first of them is kept, so both
            // belong to the next picture.
            if (headerStart == std::string::npos) headerStart = i;
            if (code == 0xB8 && i + 8 <= es.size()) {
                ++gop;
                // closed_gop follows the 32-bit start code and the 25-bit time code, so it is bit
                // 57: the second highest bit of byte 7. A byte of 0x40 gives 1.
                closed = (es[i + 7] >> 6) & 1;
            }
        } else if (code == 0x00 && i + 6 <= es.size()) {
            if (!out.empty() && out.back().end == 0) out.back().end = i;
            CodedPicture p;
            p.start = headerStart == std::string::npos ? i : headerStart;
            p.picture = i;
            // Ten bits of temporal reference, then three of type. Bytes 00 90 give (0 << 2) | 2 =
            // 2 and (0x90 >> 3) & 7 = 2, a P picture.
            p.temporalReference = (es[i + 4] << 2) | (es[i + 5] >> 6);
            p.type = (es[i + 5] >> 3) & 7;
            // The counter starts at -1, so a picture with no GOP header before it is put in group
            // 0.
            p.gop = std::max(gop, 0);
            p.closedGop = closed;
            out.push_back(p);
            headerStart = std::string::npos;
        } else if (code == 0xB7) {
            if (!out.empty() && out.back().end == 0) out.back().end = i;
        }
    }
    if (!out.empty() && out.back().end == 0) out.back().end = es.size();
    return out;
}

// Indexes of the pictures in display order.
inline std::vector<size_t> displayOrder(const std::vector<CodedPicture>& pics)
{
    std::vector<size_t> order(pics.size());
    for (size_t i = 0; i < pics.size(); ++i) order[i] = i;
    // Temporal references restart in each group, so the group is compared first. Coded references
    // 2, 0, 1, 5 in one group give the order 1, 2, 0, 3. The stable sort keeps coding order for
    // equal references.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (pics[a].gop != pics[b].gop) return pics[a].gop < pics[b].gop;
        return pics[a].temporalReference < pics[b].temporalReference;
    });
    return order;
}

struct Yuv420 {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes; // Y, U, V
    int type = 0;
    uint32_t status = 0, error = 0;
};

// Drops the stride padding: the planes end up packed one after the other, the layout framePsnr
// expects. 352x288 gives 152064 bytes. The halved chroma sizes need an even w and h.
inline Yuv420 copyStore(const videnc::rawpic_state& s, const videnc::rawpicStore& t, int w, int h)
{
    Yuv420 p;
    p.w = w;
    p.h = h;
    p.bytes.resize(size_t(w) * h * 3 / 2);
    uint8_t* o = p.bytes.data();
    for (int y = 0; y < h; ++y, o += w) std::memcpy(o, t.planes[0] + size_t(y) * s.strides[0], size_t(w));
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < h / 2; ++y, o += w / 2)
            std::memcpy(o, t.planes[c] + size_t(y) * s.strides[c], size_t(w / 2));
    return p;
}

// A decoder set up for a w x h 4:2:0 stream with the default matrices.
inline std::unique_ptr<videnc::rawpicDecoder> newDecoder(int w, int h, bool mpeg2, bool progressive)
{
    auto d = std::make_unique<videnc::rawpicDecoder>();
    videnc::rawpic_state* s = &d->state;
    videnc::rawpicReset(s, &d->ctl);
    s->horizontal_size = w;
    s->vertical_size = h;
    s->mpeg2 = mpeg2;
    s->progressive_sequence = progressive;
    s->chroma_format = 1;
    for (int i = 0; i < 64; ++i) {
        s->intraMatrix[i] = s->chromaIntraMatrix[i] = videnc::kDefaultIntraMatrix[i];
        s->nonIntraMatrix[i] = s->chromaNonIntraMatrix[i] = 16;
    }
    videnc::rawpicSetup(s, &d->ctl);
    return d;
}

// The state has to be released while the decoder object still exists, hence before the delete.
struct DecoderDeleter {
    void operator()(videnc::rawpicDecoder* d) const
    {
        videnc::rawpicRelease(&d->state);
        delete d;
    }
};

// Decodes a whole elementary stream picture by picture; pictures in display order.
inline std::vector<Yuv420> decodeStream(const std::vector<uint8_t>& es, int w, int h, bool mpeg2, bool progressive)
{
    std::unique_ptr<videnc::rawpicDecoder, DecoderDeleter> d(newDecoder(w, h, mpeg2, progressive).release());
    videnc::rawpic_state* s = &d->state;
    videnc::rawpic_ctl* c = &d->ctl;
    std::vector<uint8_t> buf(es);
    // The zero margin matches the 1024 passed to rawpicParse. The loop stops once nothing but the
    // margin is left.
    buf.resize(es.size() + 1024, 0);
    const uint8_t* at = buf.data();
    uint32_t length = uint32_t(buf.size());
    std::vector<Yuv420> shown;
    Yuv420 anchor;
    bool haveAnchor = false;
    while (length > 1024) {
        videnc::rawpicSetCallbacks(s, c);
        const int r = videnc::rawpicParse(s, c, &at, &length, 1024);
        if (!(c->status & videnc::kRawComplete)) break;
        const int type = s->picture_coding_type;
        // B pictures (type 3) land in bStore, the others in newRef.
        const uint32_t error = type == 3 ? s->bStore.error : s->newRef.error;
        if (type != 3) {
            if (s->newRef.flags == 0) s->newRef.flags = videnc::kRawUnreported;
            // An anchor is shown when the next anchor arrives, since the B pictures coded after it
            // come earlier in display. For coded I0 P3 B1 B2, I0 is pushed on P3, then B1 and B2,
            // and P3 by the flush after the loop.
            if (haveAnchor) shown.push_back(anchor);
            anchor = copyStore(*s, s->newRef, w, h);
            anchor.type = type;
            anchor.status = c->status;
            anchor.error = error;
            haveAnchor = true;
        } else {
            shown.push_back(copyStore(*s, s->bStore, w, h));
            shown.back().type = 3;
            shown.back().status = c->status;
            shown.back().error = error;
        }
        // Tested after the copy, so a picture completed by the same call is kept.
        if (r == -1) break;
    }
    if (haveAnchor) shown.push_back(anchor);
    return shown;
}

// PSNR of each plane, the lowest of the three.
inline double framePsnr(const uint8_t* a, const uint8_t* b, int w, int h)
{
    const size_t ly = size_t(w) * h, lc = ly / 4;
    double m = vmtest::psnr8(a, b, ly);
    m = std::min(m, vmtest::psnr8(a + ly, b + ly, lc));
    m = std::min(m, vmtest::psnr8(a + ly + lc, b + ly + lc, lc));
    return m;
}

} // namespace rawtest
