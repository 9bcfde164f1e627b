// Pictures of media files, read through their input formats.
#include "mediapicture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "iformat.h"
#include "kernelcall.h"
#include "twmedia.h"
#include "xopic.h"

t_XoPic* TwMediaGetPic(t_TwMedia* m, char* error, double time, int width, int height, double factor)
{
    auto fail = [&](const char* text) -> t_XoPic* {
        if (error) std::snprintf(error, 256, "%s", text); // the caller's error text holds 256 bytes
        return nullptr;
    };
    if (!m) return fail("Media file name not specified");
    VaVavureCall call;
    t_XoHostInfo* hi = call.hi();
    // The request is written into the call's record first, so that the format's functions can read
    // it from there as soon as they run.
    hi->time = time;
    hi->width = static_cast<uint32_t>(width);
    hi->height = static_cast<uint32_t>(height);
    hi->imageAspect = factor;

    TwPlugIFormat* fmt = TwMediaFormat(m);
    // The format already tied to the media is preferred; a search takes place only when there is
    // none.
    if (!fmt) fmt = TwPlugIFormat::findByMedia(nullptr, m, false);
    // Another pass follows only when opening failed and a different format was found. The attempt
    // limit allows six openings at most, so formats that keep alternating cannot loop forever.
    for (int attempt = 0;; ++attempt) {
        if (!fmt) return fail(m->fname[0] ? "Unknown media format" : "Media file name not specified");
        int vs = -1;
        // This only makes sure that one of the first four streams is of kind 1 or 8. The later
        // steps use video, which can be negative, and then fall back to the requested size.
        for (unsigned i = 0; i < m->streams && i < 4; ++i)
            if (m->stream[i].kind == 1 || m->stream[i].kind == 8) {
                vs = static_cast<int>(i);
                break;
            }
        if (vs < 0) return fail("Media doesn't contain image(s)");
        if (!fmt->VideoOpen || (!fmt->VideoGetFrame && !fmt->VideoGetFrameBuf && !fmt->VideoGetFrameUMP))
            return fail("Bad format casting [Open, GetFrame, Close]");
        const int video = TwMediaStreamGet(m, 1);
        if (m->digits) {
            double r = video >= 0 ? m->stream[video].u.timebase : 0.0;
            if (r == 0) r = 25.0;
            // For a numbered sequence starting at 10, with rate 25 and time 2, this gives 10 + 50
            // = 60. The 0.001 lets a product just under a whole number, such as 49.9999, count as
            // 50.
            double fr = double(m->sqfrom) + std::trunc(r * time + 0.001);
            // Times outside the sequence show its last or first picture.
            if (fr > double(m->sqto)) fr = m->sqto;
            if (fr < double(m->sqfrom)) fr = m->sqfrom;
            m->sqcurrent = static_cast<uint32_t>(fr);
        }
        auto open = reinterpret_cast<void* (*)(t_XoHostInfo*, t_TwMedia*)>(fmt->VideoOpen);
        void* handle = open(hi, m);
        if (!handle) {
            if (attempt > 4) return fail("Media Open() failed");
            TwPlugIFormat* before = fmt;
            // The recorded format is cleared before the new search. Getting the same format back
            // ends the attempts, as it would only repeat the opening that just failed.
            m->iformat = 0;
            m->format[0] = 0;
            fmt = TwPlugIFormat::findByMedia(nullptr, m, false);
            if (fmt && fmt != before) continue;
            return fail("Media Open() failed");
        }
        t_XoPic* pic = nullptr;
        if (fmt->VideoGetFrame) {
            pic = reinterpret_cast<t_XoPic* (*)(t_XoHostInfo*, void*, double)>(fmt->VideoGetFrame)(hi, handle, time);
        } else if (fmt->VideoGetFrameBuf) {
            // The buffer takes the stream's own size where there is a stream, and the scaling to
            // the requested size follows below.
            int w = video >= 0 ? int(m->stream[video].width) : width;
            int h = video >= 0 ? int(m->stream[video].height) : height;
            pic = XoPicCreate(w, h, 32);
            if (pic) {
                auto get = reinterpret_cast<int (*)(t_XoHostInfo*, void*, double, void*, int, int, int)>(
                    fmt->VideoGetFrameBuf);
                if (!get(hi, handle, time, pic->pix32, w, h, w)) {
                    XoPicDelete(pic);
                    pic = nullptr;
                }
            }
        }
        // Closing comes before the result is checked, so the handle is released on the failure
        // paths as well.
        if (fmt->VideoClose) reinterpret_cast<void (*)(t_XoHostInfo*, void*)>(fmt->VideoClose)(hi, handle);
        if (!pic) {
            // An error text that the format left in the call takes precedence over the general
            // message.
            if (call.isError()) {
                QByteArray e = call.getError().toUtf8();
                if (error) {
                    std::strncpy(error, e.constData(), 255);
                    // strncpy writes no closing zero when the text fills all 255 bytes, so it is
                    // set here.
                    error[255] = 0;
                }
                return nullptr;
            }
            return fail("Unknown media error");
        }
        if (video >= 0 && m->stream[video].fields) XoPicExtendField(pic, m->stream[video].fields == 2 ? 1 : 0);
        if (pic->width != width || pic->height != height) {
            // The unscaled picture is deleted only once the scaled one exists. If scaling gives
            // null, the picture is returned in its own size.
            if (t_XoPic* s = XoPicScale(pic, width, height)) {
                XoPicDelete(pic);
                pic = s;
            }
        }
        return pic;
    }
}
