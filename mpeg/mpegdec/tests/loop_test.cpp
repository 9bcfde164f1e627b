// The decode loop driven by the deterministic fake decoder library over a made-up
// stream whose slices name their display numbers.
#include "mpegdec.h"
#include "mpegdec_internal.h"

#include "ffjudge.h"
#include "twmpgdec/twmpgdec.h"

#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>

#ifndef FAKE_TWMPGDEC
#error FAKE_TWMPGDEC must name the fake library
#endif

namespace {

// 64x32 MPEG-1 elementary stream: a closed group I0 P3 B1 B2 P5 B4 and an open one
// I8 B6 B7 P11 B9 B10 (display numbers); picture 9 cannot be shown.
std::vector<uint8_t> stream()
{
    std::vector<uint8_t> s = {0, 0, 1, 0xB3, 0x04, 0x00, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    auto gop = [&](bool closed) {
        std::vector<uint8_t> g = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<uint8_t>(closed ? 0x40 : 0x00)};
        s.insert(s.end(), g.begin(), g.end());
    };
    auto picture = [&](int tr, int type, int shown) {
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
        s.insert(s.end(), p.begin(), p.end());
    };
    gop(true);
    int first[][2] = {{0, 1}, {3, 2}, {1, 3}, {2, 3}, {5, 2}, {4, 3}};
    for (auto& p : first) picture(p[0], p[1], p[0]);
    gop(false);
    int second[][2] = {{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}};
    for (auto& p : second) picture(p[0], p[1], 6 + p[0] == 9 ? 0xEE : 6 + p[0]);
    return s;
}

struct Fixture {
    mpegDecInfo info;
    std::string path;
    Fixture()
    {
        mpegdec_set_decoder_library(FAKE_TWMPGDEC);
        auto s = stream();
        path = vmtest::tempPath("fake.m1v");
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

TEST(MpegDecLoop, DisplayOrderHeldPictureDrainAndBlack)
{
    Fixture f;
    ASSERT_EQ(mpegDecOpenMPEG(&f.info), 0) << mpegDecGetLastErrString();
    ASSERT_EQ(f.info.frame_count, 12);
    // Stepping: every frame in display order; P3 comes back as the held picture,
    // the last B only when the decoder is drained, picture 9 black.
    ASSERT_EQ(mpegDecSeekFrame(&f.info, 0), 0);
    EXPECT_EQ(f.luma(), 0);
    size_t resets = 0;
    for (uint32_t c : log_of()) resets += c == TWDEC_RESET;
    for (int n = 1; n < 12; ++n) {
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0) << n;
        EXPECT_EQ(f.luma(), n == 9 ? 16 : n) << n;
        EXPECT_EQ(f.info.delivered_picture_type, (n == 0 || n == 8) ? 1 : (n == 3 || n == 5 || n == 11) ? 2 : 3);
    }
    size_t resets_after = 0;
    bool drained = false;
    for (uint32_t c : log_of()) {
        resets_after += c == TWDEC_RESET;
        drained |= c == 0xF1;
    }
    // Stepping from frame 5 to 6 needs the previous group for the open group's leading
    // B pictures: at most that one restart.
    EXPECT_LE(resets_after - resets, 1u);
    EXPECT_TRUE(drained);
    // Random seeks, leading B pictures of the open group among them.
    for (int n : {7, 6, 2, 11, 0, 10, 8, 4, 9}) {
        ASSERT_EQ(mpegDecSeekFrame(&f.info, n), 0);
        EXPECT_EQ(f.luma(), n == 9 ? 16 : n) << n;
    }
    EXPECT_EQ(mpegDecSeekFrame(&f.info, 12), 2);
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
    const int coded[] = {0, 3, 1, 2, 5, 4, 8, 6, 7, 11, 9, 10};
    for (int expect : coded) {
        ASSERT_EQ(mpegDecGetNextFrame(&f.info), 0);
        EXPECT_EQ(y[100], expect == 9 ? 16 : expect);
    }
    EXPECT_EQ(mpegDecGetNextFrame(&f.info), 2);
    ASSERT_EQ(mpegDecSeekFrame(&f.info, 7), 0);
    EXPECT_EQ(y[0], 7);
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
