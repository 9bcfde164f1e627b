// The decode loop driven by the deterministic fake decoder library over a made-up
// stream whose slices name their display numbers.
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"
#include "twmpgdec/twmpgdec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

#ifndef FAKE_TWMPGDEC
#error FAKE_TWMPGDEC must name the fake library
#endif

namespace {

// 64x32 MPEG-1 elementary stream: a closed group I0 P3 B1 B2 P5 B4 and an open one
// I8 B6 B7 P11 B9 B10 (display numbers); picture 9 cannot be shown. With cut, a
// third group I0 P1 ends in a P picture header without slices.
std::vector<uint8_t> stream(bool cut = false)
{
    std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x04, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    auto gop = [&](bool closed) {
        std::vector<uint8_t> g = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<uint8_t>(closed ? 0x40 : 0x00)};
        s.insert(s.end(), g.begin(), g.end());
    };
    auto picture = [&](int tr, int type, int shown, bool slices = true) {
        std::vector<uint8_t> p = {0,
                                  0,
                                  1,
                                  0,
                                  static_cast<uint8_t>(tr >> 2),
                                  static_cast<uint8_t>(((tr & 3) << 6) | (type << 3)),
                                  0xFF,
                                  0xF8,
                                  0,
                                  0,
                                  1,
                                  1,
                                  static_cast<uint8_t>(shown),
                                  0x11,
                                  0x22,
                                  0x33};
        s.insert(s.end(), p.begin(), p.end() - (slices ? 0 : 8));
    };
    gop(true);
    int first[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}, {5, 2}, {4, 3}};
    for (auto& p : first) picture(p[0], p[1], p[0]);
    gop(false);
    int second[][2] = {{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}};
    for (auto& p : second) picture(p[0], p[1], 6 + p[0] == 9 ? 0xEE : 6 + p[0]);
    if (cut) {
        gop(true);
        picture(0, 1, 12);
        picture(1, 2, 13);
        picture(2, 2, 14, false);
    }
    return s;
}

struct Fixture {
    mpegDecInfo info;
    std::string path;
    explicit Fixture(bool cut = false)
    {
        mpegdec_set_decoder_library(FAKE_TWMPGDEC);
        auto s = stream(cut);
        path = vmtest::tempPath(cut ? "fake-cut.m1v" : "fake.m1v");
        vmtest::writeFile(path, s.data(), s.size());
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        std::memcpy(&info.fourcc, "I420", 4);
    }
    ~Fixture()
    {
        mpegDecCloseMPEG(&info);
        mpegdec_set_decoder_library(nullptr);
    }
    int luma() const { return info.plane_y[0]; }
};

const std::vector<uint32_t>& log_of()
{
    void* h = dlopen(FAKE_TWMPGDEC, RTLD_NOW | RTLD_NOLOAD);
    auto fn = reinterpret_cast<const std::vector<uint32_t>* (*)()>(dlsym(h, "fake_twmpgdec_log"));
    dlclose(h);
    return *fn();
}

size_t count(const std::vector<uint32_t>& log, size_t from, uint32_t code)
{
    size_t n = 0;
    for (size_t i = from; i < log.size(); ++i) n += log[i] == code;
    return n;
}

TEST(MpegDecLoop, DisplayOrderHeldPictureDrainAndFallback)
{
    Fixture f;
    ASSERT_EQ(mpegDecOpenMPEG(&f.info), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(f.info.frame_count, 12);
    EXPECT_EQ(mpegDecGetNextFrame(&f.info), 1);
    EXPECT_STREQ(mpegDecGetLastErrString(), "No seek has been performed yet");
    const std::vector<uint32_t>& log = log_of();
    size_t mark = log.size();
    // A seek resets the decoder and aims it at the first output buffer.
    ASSERT_EQ(mpegDecSeekFrame(&f.info, 0), 0);
    EXPECT_EQ(f.luma(), 0);
    ASSERT_GE(log.size(), mark + 2);
    EXPECT_EQ(log[mark], static_cast<uint32_t>(TWDEC_RESET));
    EXPECT_EQ(log[mark + 1], static_cast<uint32_t>(TWDEC_TARGET));
    // Stepping gives display order: the anchors come back as held pictures without
    // decoding, the last B only once the decoder is flushed, and picture 9, which
    // cannot be shown, as the held anchor before it.
    for (int n = 1; n < 12; ++n) {
        mark = log.size();
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0) << n;
        EXPECT_EQ(f.luma(), n == 9 ? 11 : n) << n;
        EXPECT_EQ(f.info.delivered_picture_type, (n == 0 || n == 8) ? 1 : (n == 3 || n == 5 || n == 11) ? 2 : 3);
        if (n == 3 || n == 5 || n == 8 || n == 11) {
            EXPECT_EQ(count(log, mark, TWDEC_TARGET), 0u) << n;
        }
        EXPECT_EQ(count(log, mark, TWDEC_RESET), 0u) << n;
        if (n == 10) {
            EXPECT_EQ(count(log, mark, 0xF1), 1u);
        }
    }
    EXPECT_EQ(mpegDecGetNextFrame(&f.info), 2);
    // Random seeks, leading B pictures of the open group among them (started from the
    // previous group's I picture), and short steps forward.
    for (int n : {7, 6, 2, 11, 0, 10, 8, 4, 9, 10, 11, 3}) {
        ASSERT_EQ(mpegDecSeekFrame(&f.info, n), 0);
        EXPECT_EQ(f.luma(), n == 9 ? 11 : n) << n;
    }
    mark = log.size();
    ASSERT_EQ(mpegDecSeekFrame(&f.info, 3), 0); // the frame just delivered: nothing decoded
    EXPECT_EQ(log.size(), mark);
    EXPECT_EQ(mpegDecSeekFrame(&f.info, 12), 2);
    EXPECT_STREQ(mpegDecGetLastErrString(), "Invalid frame number 12, range is 0 .. 11");
}

TEST(MpegDecLoop, PictureCutShortGivesClearedOrBlackFrame)
{
    {
        Fixture f(true);
        ASSERT_EQ(mpegDecOpenMPEG(&f.info), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(f.info.frame_count, 15);
        ASSERT_EQ(mpegDecSeekFrame(&f.info, 13), 0);
        EXPECT_EQ(f.luma(), 13);
        // The last picture never completes: the buffer that is not held, cleared.
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0);
        EXPECT_EQ(f.luma(), 0);
        EXPECT_EQ(f.info.plane_u[0], 0);
    }
    {
        Fixture f(true);
        std::vector<uint8_t> y(64 * 32, 1), u(32 * 16, 1), v(32 * 16, 1);
        twFrameDesc desc{};
        desc.width = 64;
        desc.height = 32;
        std::memcpy(&desc.fourcc, "I420", 4);
        desc.planes[0] = y.data();
        desc.planes[1] = u.data();
        desc.planes[2] = v.data();
        desc.strides[0] = 64;
        desc.strides[1] = desc.strides[2] = 32;
        f.info.no_reorder = 1;
        f.info.nr_picture_desc = &desc;
        ASSERT_EQ(mpegDecOpenMPEG(&f.info), 0) << mpegDecGetLastErrString();
        ASSERT_EQ(mpegDecSeekFrame(&f.info, 13), 0);
        EXPECT_EQ(y[0], 13);
        // No picture at the end: the caller's frame is black and the decoder told so.
        const std::vector<uint32_t>& log = log_of();
        size_t mark = log.size();
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0);
        EXPECT_EQ(y[5], 16);
        EXPECT_EQ(u[5], 128);
        EXPECT_EQ(count(log, mark, TWDEC_OUTPUT_BLACK), 1u);
    }
}

// An MPEG-2 stream coded as field pictures: each pair is one frame, typed by its
// first field; a field without its pair at the end is dropped.
TEST(MpegDecLoop, FieldPairsMakeFrames)
{
    std::vector<uint8_t> s = {0,    0,    1,    0xB3, 0x04, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0,    0,    1,
                              0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00, 0,    0,    1,    0xB8, 0x00, 0x08, 0x00, 0x40};
    auto field = [&](int tr, int type, int structure, int shown) {
        const std::vector<uint8_t> f = {0,
                                        0,
                                        1,
                                        0,
                                        static_cast<uint8_t>(tr >> 2),
                                        static_cast<uint8_t>(((tr & 3) << 6) | (type << 3)),
                                        0xFF,
                                        0xF8,
                                        0,
                                        0,
                                        1,
                                        0xB5,
                                        0x81,
                                        0x11,
                                        static_cast<uint8_t>(0x10 | structure),
                                        static_cast<uint8_t>(structure == 1 ? 0x80 : 0),
                                        0x00,
                                        0,
                                        0,
                                        1,
                                        1,
                                        static_cast<uint8_t>(shown),
                                        0x11,
                                        0x22,
                                        0x33};
        s.insert(s.end(), f.begin(), f.end());
    };
    // I0 (its second field a P field), P3, B1, B2 in coded order; a lone P field last.
    const int pairs[][3] = {{0, 1, 2}, {3, 2, 2}, {1, 3, 3}, {2, 3, 3}};
    for (auto& p : pairs) {
        field(p[0], p[1], 1, 40 + p[0]);
        field(p[0], p[2], 2, 0x99);
    }
    field(4, 2, 1, 0x77);
    mpegdec_set_decoder_library(FAKE_TWMPGDEC);
    const std::string path = vmtest::tempPath("fields.m2v");
    ASSERT_TRUE(vmtest::writeFile(path, s.data(), s.size()));
    mpegDecInfo info;
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    std::memcpy(&info.fourcc, "I420", 4);
    ASSERT_EQ(mpegDecOpenMPEG(&info), 0) << mpegDecGetLastErrString();
    EXPECT_EQ(info.mpeg2, 1);
    ASSERT_EQ(info.frame_count, 4);
    ASSERT_EQ(mpegDecSeekFrame(&info, 0), 0);
    EXPECT_EQ(info.plane_y[0], 40);
    EXPECT_EQ(info.delivered_picture_type, 1);
    for (int n = 1; n < 4; ++n) {
        ASSERT_EQ(mpegDecGetNextFrame(&info), 0) << n;
        EXPECT_EQ(info.plane_y[0], 40 + n) << n;
        EXPECT_EQ(info.delivered_picture_type, n == 3 ? 2 : 3) << n;
    }
    EXPECT_EQ(mpegDecGetNextFrame(&info), 2);
    ASSERT_EQ(mpegDecSeekFrame(&info, 2), 0);
    EXPECT_EQ(info.plane_y[0], 42);
    mpegDecCloseMPEG(&info);
    mpegdec_set_decoder_library(nullptr);
}

std::vector<std::string> g_warnings;
int keep_warning(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_warnings.push_back(line);
    return 0;
}

// Extensions after a picture header: display offsets taken, a reserved identifier
// warned about, a scalable extension ending the stream with its message.
TEST(MpegDecLoop, PictureExtensions)
{
    auto make = [](const std::vector<uint8_t>& extension) {
        std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x04, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB5, 0x14,
                                  0x82, 0x00, 0x01, 0x00, 0x00, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40,
                                  // I picture, frame structure, top field first
                                  0, 0, 1, 0, 0x00, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x81, 0x11, 0x13, 0x80, 0x00};
        s.insert(s.end(), extension.begin(), extension.end());
        const uint8_t slice[] = {0, 0, 1, 1, 0x20, 0x11, 0x22, 0x33};
        s.insert(s.end(), slice, slice + sizeof slice);
        return s;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> extension;
        const char* error;
    };
    const Case cases[] = {
        {"display offsets and a reserved one",
         {0, 0, 1, 0xB5, 0x7F, 0xC1, 0x88, 0x00, 0x84, 0x12, 0xC3, 0xFF, 0xF1, 0, 0, 1, 0xB5, 0x60},
         nullptr},
        {"spatial scalability", {0, 0, 1, 0xB5, 0x90}, "spatial scalability not supported"},
        {"temporal scalability", {0, 0, 1, 0xB5, 0xA0}, "temporal scalability not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = make(c.extension);
        const std::string path = vmtest::tempPath("extensions.m2v");
        ASSERT_TRUE(vmtest::writeFile(path, s.data(), s.size()));
        mpegDecInfo info;
        mpegDecInfoInit(&info);
        info.file_name = path.c_str();
        info.quiet = 0;
        info.wrn_printf = keep_warning;
        g_warnings.clear();
        mpegDecGetInfo(&info);
        if (c.error) {
            EXPECT_STREQ(mpegDecGetLastErrString(), c.error);
            continue;
        }
        EXPECT_EQ(info.has_picture_display_extension, 1);
        // An interlaced frame picture without repeated field: two offsets.
        EXPECT_EQ(info.frame_centre_h_offset[0], -1000);
        EXPECT_EQ(info.frame_centre_v_offset[0], 16);
        EXPECT_EQ(info.frame_centre_h_offset[1], 1200);
        EXPECT_EQ(info.frame_centre_v_offset[1], -8);
        ASSERT_EQ(g_warnings.size(), 1u);
        EXPECT_EQ(g_warnings[0], "reserved extension start code ID, 0x00000006");
    }
}

TEST(MpegDecLoop, NoReorderDeliversCodedOrderIntoCallersPicture)
{
    Fixture f;
    std::vector<uint8_t> y(64 * 32), u(32 * 16), v(32 * 16);
    twFrameDesc desc{};
    desc.width = 64;
    desc.height = 32;
    std::memcpy(&desc.fourcc, "I420", 4);
    desc.planes[0] = y.data();
    desc.planes[1] = u.data();
    desc.planes[2] = v.data();
    desc.strides[0] = 64;
    desc.strides[1] = desc.strides[2] = 32;
    f.info.no_reorder = 1;
    f.info.fourcc = 0;
    f.info.flags = 0;
    f.info.nr_picture_desc = &desc;
    ASSERT_EQ(mpegDecOpenMPEG(&f.info), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(mpegDecSeekFrame(&f.info, 0), 0);
    EXPECT_EQ(y[100], 0);
    // Each call decodes exactly one picture, in coded order; picture 9 cannot be
    // shown and leaves the frame as it was.
    const std::vector<uint32_t>& log = log_of();
    const int coded[] = {3, 1, 2, 5, 4, 8, 6, 7, 11, 9, 10};
    int shown = 0;
    for (int expect : coded) {
        size_t mark = log.size();
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0);
        EXPECT_EQ(count(log, mark, TWDEC_TARGET), 1u);
        EXPECT_EQ(count(log, mark, TWDEC_OUTPUT), 1u);
        if (expect != 9) shown = expect;
        EXPECT_EQ(y[100], shown) << expect;
    }
    EXPECT_EQ(mpegDecGetNextFrame(&f.info), 2);
    // A seek lands on the target after passing the pictures before it, also a short
    // step forward (from B2 to B1 of the second group: coded P5 B4 I8 B6 B7 first).
    for (int n : {7, 2, 10, 6, 0, 1, 3, 2, 5, 4, 8, 6, 7, 11, 10}) {
        ASSERT_EQ(mpegDecSeekFrame(&f.info, n), 0);
        EXPECT_EQ(y[0], n) << n;
    }
}

// Black in each of the thirteen layouts, row by row over the strides.
TEST(MpegDecLoop, FillBlackPerLayout)
{
    struct Case {
        const char* fourcc;
        std::vector<uint8_t> pixel; // first bytes of a row
    };
    const Case cases[] = {{"I420", {16, 16}},
                          {"YV12", {16, 16}},
                          {"YUY2", {0x10, 0x80, 0x10, 0x80}},
                          {"YUYV", {0x10, 0x80}},
                          {"YuYv", {0x10, 0x80}},
                          {"UYVY", {0x80, 0x10, 0x80, 0x10}},
                          {"VUYA", {0x80, 0x80, 0x10, 0x00}},
                          {"BGRA", {0, 0, 0, 0}},
                          {"BGR4", {0, 0, 0, 0}},
                          {"R32C", {0, 0, 0, 0}},
                          {"BGR3", {0, 0, 0}},
                          {"R565", {0, 0}},
                          {"R555", {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        const int w = 6, h = 4, stride = 32;
        std::vector<uint8_t> buf(static_cast<size_t>(stride * h * 2), 0x55);
        twFrameDesc d{};
        d.width = w;
        d.height = h;
        std::memcpy(&d.fourcc, c.fourcc, 4);
        // Bottom-up: the pointer names the top row at the end of the plane.
        d.planes[0] = buf.data() + stride * (h - 1);
        d.strides[0] = -stride;
        d.planes[1] = buf.data() + stride * h;
        d.planes[2] = buf.data() + stride * h + stride / 2;
        d.strides[1] = d.strides[2] = stride;
        mpegdec::mpegdec_fill_black(&d);
        for (int row = 0; row < h; ++row)
            for (size_t k = 0; k < c.pixel.size(); ++k)
                EXPECT_EQ(buf[static_cast<size_t>(row * stride) + k], c.pixel[k]) << row;
        const bool planar = c.fourcc[0] == 'I' || (c.fourcc[0] == 'Y' && c.fourcc[1] == 'V');
        const bool whole_stride = planar || c.pixel[0] == 0;
        EXPECT_EQ(buf[static_cast<size_t>(stride - 1)], whole_stride ? c.pixel[0] : 0x55);
        if (planar) {
            EXPECT_EQ(buf[static_cast<size_t>(stride * h + 3)], 128);
        }
    }
}

TEST(MpegDecLoop, MissingLibraryDropsVideo)
{
    Fixture f;
    mpegdec_set_decoder_library("libtwmpgdec-not-there.so");
    EXPECT_EQ(mpegDecOpenMPEG(&f.info), 1);
    EXPECT_NE(std::string(mpegDecGetLastErrString()).find("Unable to decode any audio or video data"),
              std::string::npos);
}

} // namespace
