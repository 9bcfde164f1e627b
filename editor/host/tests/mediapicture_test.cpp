/*
 * Fetches pictures from a media record through a hand-built input format whose callbacks are the
 * small functions below. The format's slots are untyped pointers, so each callback is cast when
 * stored. One record is reused for the good path and for three failures: no file name, no matching
 * format and a failed open.
 */
#include "mediapicture.h"

#include <gtest/gtest.h>
#include <cstring>

#include "iformat.h"
#include "twmedia.h"
#include "xopic.h"

namespace {

int framesServed = 0;
double lastTime = -1;

int probeRaw(t_XoHostInfo*, t_TwMedia* m)
{
    m->stream[0].kind = 1;
    m->stream[0].width = 4;
    m->stream[0].height = 2;
    return 1;
}
void* openRaw(t_XoHostInfo*, t_TwMedia*)
{
    // Only the address matters: a non-null handle means that the open succeeded.
    static int handle;
    return &handle;
}
int frameBuf(t_XoHostInfo*, void*, double t, void* pixels, int w, int h, int)
{
    lastTime = t;
    ++framesServed;
    // Four bytes per pixel.
    std::memset(pixels, 0x80, size_t(w) * h * 4);
    return 1;
}
void closeRaw(t_XoHostInfo*, void*) {}
void* openFails(t_XoHostInfo*, t_TwMedia*) { return nullptr; }

} // namespace

TEST(TwMedia, PictureThroughInputFormat)
{
    TwPlugIFormat fmt("Raw test frames", "TwTestRaw", 1, nullptr);
    fmt.setFileExts("raw");
    fmt.Probe = reinterpret_cast<void*>(&probeRaw);
    fmt.VideoOpen = reinterpret_cast<void*>(&openRaw);
    fmt.VideoGetFrameBuf = reinterpret_cast<void*>(&frameBuf);
    fmt.VideoClose = reinterpret_cast<void*>(&closeRaw);

    t_TwMedia* m = TwMediaCreate(0);
    char err[256] = "";
    EXPECT_EQ(TwMediaGetPic(m, err, 0, 4, 2, 1), nullptr);
    EXPECT_STREQ(err, "Media file name not specified");
    std::strcpy(m->fname, "/d/pic.raw");
    m->digits = 4;
    m->sqfrom = 10;
    m->sqto = 100;
    // The probe reports 4 by 2, but the picture comes back in the requested width of 8.
    t_XoPic* pic = TwMediaGetPic(m, err, 1.0, 8, 4, 1);
    ASSERT_NE(pic, nullptr) << err;
    EXPECT_EQ(TwMediaFormat(m), &fmt);
    EXPECT_STREQ(m->format, "");  // the probe sets no signature; the record keeps the handle
    EXPECT_EQ(m->sqcurrent, 35u); // sqfrom + 25 frames at the default rate
    EXPECT_EQ(pic->width, 8);
    XoPicDelete(pic);

    std::strcpy(m->fname, "/d/clip.xyz");
    // The record keeps its format handle, so it must be cleared before the new name is looked up.
    TwMediaSetFormat(m, nullptr);
    EXPECT_EQ(TwMediaGetPic(m, err, 0, 4, 2, 1), nullptr);
    EXPECT_STREQ(err, "Unknown media format");

    fmt.VideoOpen = reinterpret_cast<void*>(&openFails);
    std::strcpy(m->fname, "/d/pic.raw");
    TwMediaSetFormat(m, &fmt);
    EXPECT_EQ(TwMediaGetPic(m, err, 0, 4, 2, 1), nullptr);
    EXPECT_STREQ(err, "Media Open() failed");
    TwMediaDelete(m);
}
