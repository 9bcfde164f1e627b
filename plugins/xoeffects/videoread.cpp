// Video frame reading of the media sources: clip time to media time, one or two frames read
// through the format, fields rebuilt or dropped, and the frame fitted to the caller's size.
#include <cmath>
#include <cstring>
#include <vector>

#include "mediasource.h"

namespace {

constexpr int kMaxSide = 8191;

// The raw-frame request word: cleared when the frame handed back is not the media's own.
void clearRawFrameRequest(t_XoHostInfo* host) { std::memset(host->request, 0, sizeof(int32_t)); }

int bytesPerLine(const TwVideoOne* v)
{
    return int(v->planeBytesPerLine ? v->planeBytesPerLine : v->width * v->bytesPerPixel);
}

// The parity of the lines to rebuild for a frame at media time t.
int parityAt(int fields, double t, double tb, bool last)
{
    const int first = fields == 2 ? 1 : 0;
    // The small addend makes an exact half count as the second half: t * tb = 10.5 has a fraction
    // just above 0.5 and gets the other parity, as does the last frame.
    const double x = t * tb + 1e-5;
    return (x - std::floor(x) > 0.5 || last) ? 1 - first : first;
}

void handleFields(t_XoHostInfo* host, unsigned char* pixels, int layout, int width, int height, int bpl, int fields,
                  int parity)
{
    // Modes 1 and 2 rebuild the lines of one parity; higher modes are deinterlacing styles, which
    // ignore parity. 0 leaves the pixels as they are.
    if (fields == 1 || fields == 2)
        RebuildFieldLines(pixels, height, bpl, parity);
    else if (fields > 2)
        DeinterlaceByStyle(host, pixels, layout, width, height, fields);
}

} // namespace

// Blends src into dst with 12-bit fixed-point weights. At weight 0.25, k is 1024 and rest 3072, so
// 200 over 100 gives (204800 + 307200) >> 12 = 125. Both buffers must have the same pitch; bytes
// past rowBytes are not touched.
void mix_buffers(unsigned char* dst, const unsigned char* src, int rowBytes, int rows, int pitch, double weight)
{
    const uint32_t k = uint32_t(std::clamp(int(4096.0 * weight), 0, 4096));
    const uint32_t rest = 4096 - k;
    for (int y = 0; y < rows; ++y) {
        unsigned char* d = dst + size_t(y) * size_t(pitch);
        const unsigned char* s = src + size_t(y) * size_t(pitch);
        for (int i = 0; i < rowBytes; ++i) d[i] = static_cast<unsigned char>((s[i] * k + d[i] * rest) >> 12);
    }
}

// Replaces each line of the given parity, 0 for even and otherwise odd, with the average of the
// lines above and below. It can work in place because the lines it reads are never the ones it
// rewrites. Fewer than two lines are left alone.
void RebuildFieldLines(unsigned char* buffer, int height, int bpl, int parity)
{
    if (height < 2 || bpl <= 0) return;
    int y = 1;
    if (parity == 0) {
        std::memcpy(buffer, buffer + bpl, size_t(bpl));
        y = 2;
    }
    for (; y < height - 1; y += 2) {
        unsigned char* line = buffer + size_t(y) * size_t(bpl);
        const unsigned char* above = line - bpl;
        const unsigned char* below = line + bpl;
        for (int i = 0; i < bpl; ++i) line[i] = static_cast<unsigned char>((above[i] + below[i]) >> 1);
    }
    if (y == height - 1)
        std::memcpy(buffer + size_t(y) * size_t(bpl), buffer + size_t(y - 1) * size_t(bpl), size_t(bpl));
}

// Styles 3 and 4 keep the odd or the even lines and scale them back to full height; style 5 uses
// the host's deinterlacer, for 4-byte pixels only. Other values change nothing. Rows are taken as
// tightly packed.
void DeinterlaceByStyle(t_XoHostInfo* host, unsigned char* buffer, int layout, int width, int height, int style)
{
    const int bpl = layout == TW_LAYOUT_BGR ? 3 * width : 4 * width;
    XoHostFunctions* f = xo::fn(host);
    if (style == 5 && layout != TW_LAYOUT_BGR) {
        // The picture header takes its size as 16-bit values, so larger sizes cannot be passed.
        if (width > 32767 || height > 32767) return;
        t_XoPic pic{};
        pic.width = int16_t(width);
        pic.height = int16_t(height);
        pic.pix32 = reinterpret_cast<_color_t*>(buffer);
        f->XoPicDeinterlace(&pic, &pic, 0, 0, 0, 0);
    } else if (style == 3 || style == 4) {
        // The kept field is copied out first: the scaler must not read lines it has written.
        const int lines = height / 2;
        if (lines < 1) return;
        std::vector<unsigned char> field(size_t(lines) * size_t(bpl));
        const unsigned char* from = buffer + (style == 3 ? bpl : 0);
        for (int y = 0; y < lines; ++y)
            std::memcpy(field.data() + size_t(y) * size_t(bpl), from + size_t(2 * y) * size_t(bpl), size_t(bpl));
        f->TwBufferScale(field.data(), layout, bpl, width, lines, buffer, layout, bpl, width, height, 2);
    }
}

int FitPicture(t_XoHostInfo* host, const _color_t* pixels, int ww, int wh, double aspect, _color_t* buffer, int width,
               int height, double outAspect, int mode)
{
    XoHostFunctions* f = xo::fn(host);
    auto* src = const_cast<_color_t*>(pixels);
    // Other modes stretch to the whole buffer and ignore both aspects.
    if (mode != 1 && mode != 2) return f->XoBufferScale32(src, ww, ww, wh, buffer, width, width, height, 2);
    if (outAspect <= 0) outAspect = 1.0;
    // k is the buffer height in the picture's own pixel shape, so sx and sy can be compared. A 100
    // by 100 picture in a 200 by 100 buffer, both aspects 1, has sx = 2 and sy = 1: mode 1 draws
    // it at 100 by 100 with side bars, mode 2 at 200 by 200 and crops it. The 0.001 keeps a
    // product just under a whole number from losing a pixel.
    const int k = int(height * aspect / outAspect + 0.001);
    const double sx = double(width) / ww, sy = double(k) / wh;
    const double s = mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
    const int tw = std::max(1, int(ww * s + 0.001));
    const int th = std::max(1, int(wh * s * outAspect / aspect + 0.001));
    if (mode == 1) {
        const int w = std::min(tw, width), h = std::min(th, height);
        const int left = (width - w) / 2, top = (height - h) / 2;
        for (int y = 0; y < height; ++y) {
            _color_t* line = buffer + size_t(y) * size_t(width);
            if (y < top || y >= top + h) {
                std::memset(line, 0, size_t(width) * 4);
                continue;
            }
            std::memset(line, 0, size_t(left) * 4);
            std::memset(line + left + w, 0, size_t(width - left - w) * 4);
        }
        return f->XoBufferScale32(src, ww, ww, wh, buffer + size_t(top) * size_t(width) + left, width, w, h, 2);
    }
    // Cover: the picture scaled to cover the whole buffer, its middle kept.
    const int cw = std::max(tw, width), ch = std::max(th, height);
    std::vector<_color_t> covered;
    try {
        covered.resize(size_t(cw) * size_t(ch));
    } catch (const std::bad_alloc&) {
        return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    }
    const int r = f->XoBufferScale32(src, ww, ww, wh, covered.data(), cw, cw, ch, 2);
    const int left = (cw - width) / 2, top = (ch - height) / 2;
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer + size_t(y) * size_t(width), covered.data() + size_t(y + top) * size_t(cw) + left,
                    size_t(width) * 4);
    return r;
}

// Reads one frame at media time t through the first usable reader: into the container, into a
// pixel buffer, or as a picture of its own. The first needs a frame; the other two deliver into
// buffer. Returns 0 when there is no reader.
int read_frame(t_XoHostInfo* host, SRCOpenVInfo* r, int fields, TwVideoOne* frame, _color_t* buffer, int width,
               int height, double t, int last)
{
    XoHostFunctions* f = xo::fn(host);
    const int parity = parityAt(fields, t, r->timebase, last != 0);
    if (frame && r->getFrameUMP) {
        // frameTime holds clip time for the callers, while the format is asked for media time, so
        // it is swapped for the call only.
        const double saved = frame->frameTime;
        frame->frameTime = t;
        const int res = r->getFrameUMP(host, r->handle, frame);
        frame->frameTime = saved;
        if (fields > 0 && frame->fields == 0)
            handleFields(host, frame->planeBuffer, frame->layoutId, int(frame->width), int(frame->height),
                         bytesPerLine(frame), fields, parity);
        return res;
    }
    if (r->getFrameBuf) {
        const int ww = r->width, wh = r->height;
        if (ww < 1 || wh < 1 || ww > kMaxSide || wh > kMaxSide) return xo::fail(host, "Too big resolution");
        auto* bytes = reinterpret_cast<unsigned char*>(buffer);
        if (ww == width && wh == height) {
            const int res = r->getFrameBuf(host, r->handle, t, buffer, width, height, width);
            if (fields > 0) handleFields(host, bytes, TW_LAYOUT_BGRA, width, height, 4 * width, fields, parity);
            return res;
        }
        // The work picture of this read alone.
        xo::OwnedPic work(host, f->myPicCreate32(ww, wh));
        if (!work) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        if (!r->getFrameBuf(host, r->handle, t, work->pix32, ww, wh, ww)) return 0;
        if (fields > 0)
            handleFields(host, reinterpret_cast<unsigned char*>(work->pix32), TW_LAYOUT_BGRA, ww, wh, 4 * ww, fields,
                         parity);
        FitPicture(host, work->pix32, ww, wh, r->aspect, buffer, width, height, host->pixelAspect, r->resolution);
        return 1;
    }
    if (r->getFrame) {
        xo::OwnedPic pic(host, r->getFrame(host, r->handle, t));
        if (!pic) return 0;
        const int pw = pic->width, ph = pic->height;
        if (fields > 0)
            handleFields(host, reinterpret_cast<unsigned char*>(pic->pix32), TW_LAYOUT_BGRA, pw, ph, 4 * pw, fields,
                         parityAt(fields, t, r->timebase, false));
        f->XoBufferScale32(pic->pix32, pw, pw, ph, buffer, width, width, height, 2);
        return 1;
    }
    return 0;
}

// Turns clip time into media time between the in point t0 and the out point t2. rel is the time
// since the clip start, frac the same as a fraction, L the clip length. last marks a time moved
// back to the final frame, error a refused one.
ClipTime MapClipTime(const SRCOpenVInfo& r, double rel, double frac, double L, double t0, double t2)
{
    const double tb = r.timebase;
    const double d = t2 - t0;
    ClipTime out;
    if (r.reverse) {
        frac = 1.0 - frac;
        // Counts back from the clip end, less one frame: L = 4 at 25 frames and frac 0.25 gives 4
        // * 0.75 - 0.04 = 2.96.
        rel = std::max(0.0, L * frac - 1.0 / tb);
    }
    // An empty segment shows its in point; the loops below would otherwise take a remainder by
    // zero or almost zero.
    if (std::fabs(d) < 1e-6) {
        out.media = t0;
        return out;
    }
    double x = t0;
    switch (r.alignment) {
        case ALIGN_FIXED:
            x = t0 + rel;
            // Up to a frame after the out point (the second field of a frame that starts in the
            // clip's last half frame, when the output's frames do not line up with the clip's
            // end) the last frame shows; later times are refused.
            if (x > t2 && x <= t2 + 1.0 / tb + 1e-6) {
                x = t2 - 1.0 / tb;
                out.last = 1;
            }
            // With t2 = 10 at 25 frames, 10.02 has become 9.96 above, while 10.1 is still past t2
            // and is refused.
            out.error = x > t2;
            break;
        case ALIGN_LEFT:
            x = t0 + rel;
            if (x >= t2) {
                x = t2 - 1.0 / tb;
                out.last = 1;
            }
            break;
        case ALIGN_LEFT_LOOP:
            // With t0 = 2, t2 = 5 and rel = 7 the remainder is 1 and x is 3. The addend sends a
            // rel just under a multiple of d to the start of the next loop.
            x = t0 + std::fmod(rel + 1e-6, d);
            break;
        case ALIGN_RIGHT:
            x = std::max(t0, t2 - (L - rel));
            break;
        case ALIGN_RIGHT_LOOP:
            x = t2 - std::fmod(L - rel + 1e-6, d);
            break;
        case ALIGN_FIT:
            x = std::clamp(t0 + frac * d, t0, t2);
            break;
        default:
            x = t0 + rel;
            break;
    }
    out.media = x;
    return out;
}

// Reads the frame for the current clip time, taken from the container's frameTime if there is one
// and else from the host position. With interpolation, two neighbouring frames are read and mixed.
// odd tells the caller whether the time falls in the second half of a step.
int ReadFrameAtClipTime(t_XoHostInfo* host, SRCOpenVInfo* r, int fields, TwVideoOne* frame, _color_t* buffer, int width,
                        int height, int* odd)
{
    XoHostFunctions* f = xo::fn(host);
    t_TwMedia* media = f->myParamMDGet(host, 0, 0);
    if (!media) return xo::fail(host, "Media file not specified");
    const double tb = r->timebase > 0 ? r->timebase : 25.0;
    const double t0 = MediaDouble(host, media, 0, "t0", 0.0);
    const double t2 = MediaDouble(host, media, 0, "t2", 0.0);
    if (fields > 2) clearRawFrameRequest(host);
    const double L = host->clipEnd - host->clipStart;
    double rel, frac;
    if (frame) {
        rel = frame->frameTime;
        frac = L != 0 ? rel / L : 0.0;
    } else {
        frac = host->position;
        rel = frac * L;
    }
    const ClipTime ct = MapClipTime(*r, rel, frac, L, t0, t2);
    if (ct.error) return xo::fail(host, "Invalid time requested");
    const double x = ct.media;
    const double X = x * tb;
    const double n = std::trunc(X + 1e-5);
    *odd = (X + 1e-5) - n >= 0.5 ? 1 : 0;
    // Snaps to half frames, so that parityAt sees a fraction of about 0 or 0.5: X = 12.7 becomes
    // 12.5.
    if (r->interpolation == 0)
        return read_frame(host, r, fields, frame, buffer, width, height, std::trunc(2 * X + 1e-5) / (2 * tb), ct.last);

    double a, b, w;
    if (fields == 0) {
        // X = 12.3 reads frames 12 and 13 with w = 0.3; b goes no further than one frame before
        // t2.
        a = n / tb;
        b = std::min((n + 1) / tb, t2 - 1 / tb);
        w = X - n;
    } else {
        // Fields are half a frame apart: X = 12.7 reads at 12.5 and 13 frames with w = 2 * 0.2 =
        // 0.4.
        a = std::trunc(2 * X + 0.0001) / (2 * tb);
        b = std::min(std::trunc(2 * X + 1.0001) / (2 * tb), t2 - 0.5 / tb);
        w = 2 * tb * (x - a);
    }
    int res = read_frame(host, r, fields, frame, buffer, width, height, a, ct.last);
    // A weight this small rounds to 0 of 4096 in mix_buffers, so the second read would change
    // nothing.
    if (w <= 0.0001) return res;
    // The second frame of this read alone.
    TwVideoOne* second =
        frame ? f->myTwVideoOneCopy(host, nullptr, frame) : f->myTwVideoOneCreate(host, TW_LAYOUT_BGRA, width, height);
    if (!second) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    res *= read_frame(host, r, fields, frame ? second : nullptr, reinterpret_cast<_color_t*>(second->planeBuffer),
                      int(second->width), int(second->height), b, ct.last);
    if (frame)
        mix_buffers(frame->planeBuffer, second->planeBuffer, int(frame->bytesPerPixel * frame->width),
                    int(frame->height), bytesPerLine(frame), w);
    else
        mix_buffers(reinterpret_cast<unsigned char*>(buffer), second->planeBuffer, 4 * width, height, 4 * width, w);
    f->myTwVideoOneDelete(host, second);
    *odd = w >= 0.5 ? 1 : 0;
    return res;
}

namespace {

// Returns 0 when fields were dropped, the layout was forced to BGRA or the format's own probe said
// no, and 1 otherwise.
int probeVideo(t_XoHostInfo* host, SRCOpenVInfo* r, TwVideoOne* vo)
{
    int result = 1;
    if ((vo->fields == 1 || vo->fields == 2) &&
        ((r->timebase > 0 && r->timebase != host->timebase) || r->interpolation)) {
        result = 0;
        vo->fields = 0;
    }
    if (r->probeUMP && r->getFrameUMP) {
        // The format is asked about its own size in a copy, so that only the layout gets back to
        // the caller.
        TwVideoOne copy = *vo;
        copy.priv = nullptr;
        copy.width = uint32_t(r->width);
        copy.height = uint32_t(r->height);
        copy.aspect = double(r->height) / (double(r->width) * r->aspect);
        result *= r->probeUMP(host, r->handle, &copy) ? 1 : 0;
        vo->layoutId = copy.layoutId;
        r->layout = copy.layoutId;
    } else if (vo->layoutId != TW_LAYOUT_BGRA) {
        vo->layoutId = TW_LAYOUT_BGRA;
        result = 0;
    }
    return result;
}

int makeVideo(t_XoHostInfo* host, SRCOpenVInfo* r, TwVideoOne* vo)
{
    XoHostFunctions* f = xo::fn(host);
    int odd = 0;
    // Reads straight into vo only when size and fields already match and nothing is mixed;
    // anything else goes through a media-sized frame and a conversion.
    if (r->getFrameUMP && !r->interpolation && int(vo->width) == r->width && int(vo->height) == r->height &&
        r->fields == vo->fields && r->fields <= 2)
        return ReadFrameAtClipTime(host, r, r->fields, vo, reinterpret_cast<_color_t*>(vo->planeBuffer), int(vo->width),
                                   int(vo->height), &odd);
    // The media-sized frame of this read alone.
    TwVideoOne* work = f->myTwVideoOneCreate(host, vo->layoutId, r->width, r->height);
    if (!work) return xo::failKeep(host, COMMON_STR[XO_STR_NOMEM]);
    // ReadFrameAtClipTime takes the clip time from the container, so it must be copied first.
    work->frameTime = vo->frameTime;
    work->frameTime2 = vo->frameTime2;
    work->aspect = double(r->height) / (double(r->width) * r->aspect);
    // If the output wants fields, they are left in place for the conversion instead of being
    // rebuilt here.
    const int fields = (vo->fields == 1 || vo->fields == 2) ? 0 : r->fields;
    work->fields = vo->fields;
    const int res =
        ReadFrameAtClipTime(host, r, fields, r->getFrameUMP ? work : nullptr,
                            reinterpret_cast<_color_t*>(work->planeBuffer), int(work->width), int(work->height), &odd);
    if (res) {
        // Set only after the read, which looks at the requested fields; the conversion needs what
        // work really holds.
        work->fields = (r->fields <= 2 && !r->interpolation) ? r->fields : 0;
        f->myTwVideoOneConvert(host, vo, work, r->resolution == 1 || r->resolution == 2 ? r->resolution : 0, odd);
    }
    f->myTwVideoOneDelete(host, work);
    return res;
}

} // namespace

int VideoSourceProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo)
{
    SRCOpenVInfo* r = VideoRecord(host);
    return r ? probeVideo(host, r, vo) : 0;
}

int VideoSourceMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo)
{
    SRCOpenVInfo* r = VideoRecord(host);
    return r ? makeVideo(host, r, vo) : 0;
}

int VideoSourceRenderVideoRT(t_XoHostInfo* host)
{
    SRCOpenVInfo* r = VideoRecord(host);
    if (!r) return 0;
    xo::RtPictures rt;
    if (!xo::rtPictures(host, &rt)) return 0;
    int odd = 0;
    return ReadFrameAtClipTime(host, r, r->fields, nullptr, rt.out.pix32, int(host->width), int(host->height), &odd);
}

int VideoAudioSourceProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo)
{
    SRCOpenVAInfo* r = VideoAudioRecord(host);
    if (!r) return 0;
    // Without video the request stands as it is: the frame then comes from the previous track or
    // is cleared.
    return r->video ? probeVideo(host, r->video, vo) : 1;
}

int VideoAudioSourceMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo)
{
    SRCOpenVAInfo* r = VideoAudioRecord(host);
    if (!r) return 0;
    if (r->video) return makeVideo(host, r->video, vo);
    XoHostFunctions* f = xo::fn(host);
    if (VmTrack* track = f->myPreviousTrack ? f->myPreviousTrack(host) : nullptr) {
        f->myRenderVideoUMP(host, track, vo);
        return 1;
    }
    // With no previous track either, the frame is all zero bytes.
    std::memset(vo->planeBuffer, 0, size_t(vo->height) * size_t(bytesPerLine(vo)));
    return 1;
}
