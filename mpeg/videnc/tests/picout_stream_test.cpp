// The decoded-picture descriptors (0x2000) in every packed and RGB layout against
// the plain conversion of ffmpeg's decode of the stream the encoder wrote.
#include "output/outkernels.h"
#include "run_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace runtest;

// 8-bit channels of a pixel row, so 16-bit words compare by value.
std::vector<uint8_t> channels(OutLayout l, const std::vector<uint8_t>& bytes)
{
    // The 16-bit words pack three channels across two bytes, so a byte comparison would weigh a
    // green step by where its bits fall. The other layouts already have one value per byte.
    if (l != OutLayout::R555 && l != OutLayout::R565) return bytes;
    std::vector<uint8_t> c;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const int w = bytes[i] | bytes[i + 1] << 8;
        // Blue sits in the low bits. The word 0x8430 gives blue 16 << 3 = 128, green 33 << 2 = 132
        // and red 16 << 3 = 128.
        if (l == OutLayout::R565)
            c.insert(c.end(), {uint8_t((w & 31) << 3), uint8_t(((w >> 5) & 63) << 2), uint8_t((w >> 11) << 3)});
        else
            c.insert(c.end(), {uint8_t((w & 31) << 3), uint8_t(((w >> 5) & 31) << 3), uint8_t(((w >> 10) & 31) << 3)});
    }
    return c;
}

TEST(OutputDescriptors, EveryLayoutMatchesTheDecodedStream)
{
    VM_REQUIRE_FFMPEG();
    const struct {
        const char* fourcc;
        OutLayout l;
    } layouts[] = {{"UYVY", OutLayout::UYVY}, {"YUY2", OutLayout::YUY2}, {"YUYV", OutLayout::YUY2},
                   {"YuYv", OutLayout::YuYv}, {"R555", OutLayout::R555}, {"R565", OutLayout::R565},
                   {"BGR3", OutLayout::BGR3}, {"BGR4", OutLayout::BGR4}, {"BGRA", OutLayout::BGR4},
                   {"R32C", OutLayout::R32C}};
    const int frames = int(std::size(layouts));
    mpeg_v_settings s = intraSettings(4, 1);
    const int w = s.horizontal_size, h = s.vertical_size;
    const OutKind kind = s.progressive_frame ? OutKind::k420p : OutKind::k420i;
    EncodeRun run(s, 4);
    ASSERT_NE(run.enc, nullptr);
    ASSERT_EQ(run.init(), 0);
    // Each descriptor keeps a raw pointer into its buffer, so the buffers are held per frame and
    // stay allocated until the comparison at the end.
    std::vector<std::vector<uint8_t>> store(frames);
    std::vector<videoOutputDescriptor> dec(frames);
    for (int f = 0; f < frames; ++f) {
        const int bpp = outputBytesPerPixel(layouts[f].l);
        store[size_t(f)].assign(size_t(w) * h * bpp, 0);
        videoOutputDescriptor& d = dec[size_t(f)];
        d = {};
        // fourccOf takes a reference to char[5], which is what a four-letter literal with its
        // terminator is, hence the cast from the table's pointer.
        d.width = w, d.height = h, d.fourcc = fourccOf(*reinterpret_cast<const char(*)[5]>(layouts[f].fourcc));
        d.plane0 = store[size_t(f)].data(), d.pitch0 = w * bpp;
        void* list[1] = {&d};
        ASSERT_EQ(run.put(packFrame(makeYuv(w, h, f), "I420"), w, h, 0x2000, list), 0);
    }
    ASSERT_EQ(mpegOutVideoDone(run.enc, 0), 0);
    // Passthrough keeps ffmpeg from repeating or dropping frames, so decoded frame f pairs with
    // layout f.
    auto decoded = vmtest::decodeVideo(run.save("output_descriptors.m2v"), "yuv420p", {}, {"-fps_mode", "passthrough"});
    ASSERT_TRUE(decoded.has_value());
    const size_t fs = size_t(w) * h * 3 / 2;
    ASSERT_EQ(decoded->size(), fs * frames);
    for (int f = 0; f < frames; ++f) {
        const OutLayout l = layouts[f].l;
        uint8_t* y = decoded->data() + fs * f;
        // In a 4:2:0 frame Cb follows w * h luma bytes and Cr starts a quarter of w * h later.
        const planarPicture pic{y, y + size_t(w) * h, y + size_t(w) * h * 5 / 4};
        std::vector<uint8_t> want(store[size_t(f)].size(), 0);
        referenceOutput(l, kind, want.data(), w * outputBytesPerPixel(l), w, &pic, w, h, 0);
        const auto a = channels(l, want), b = channels(l, store[size_t(f)]);
        const double p = vmtest::psnr8(a.data(), b.data(), a.size());
        std::printf("%s: %.2f dB against the conversion of ffmpeg's decode\n", layouts[f].fourcc, p);
        EXPECT_EQ(dec[size_t(f)].flags, 0x120u) << layouts[f].fourcc;
        // 50 dB on 8-bit values is a mean squared error of about 0.65, since 255 * 255 / 100000 =
        // 0.65.
        EXPECT_GT(p, 50.0) << layouts[f].fourcc;
    }
}

} // namespace
