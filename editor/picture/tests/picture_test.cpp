// Picture buffers: creation, copies, mirror, fields, crop, mix, deinterlace, scaling, depths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "twvideoone.h"
#include "xopic.h"
#include "xosound.h"

namespace {

// Checks picture functions on small buffers filled with seeded random or constant pixels,
// comparing the resulting bytes with the source or with values worked out by hand. Each test
// builds its input, runs an operation and reads single pixels or whole rows through one shared
// accessor. An owning pointer releases the pictures on scope exit, which also lets the allocation
// counter be checked. The last test assigns the functions to a host table, so their signatures are
// checked when it compiles.
struct PicDeleter {
    void operator()(t_XoPic* p) const { XoPicDelete(p); }
};
using Pic = std::unique_ptr<t_XoPic, PicDeleter>;

// The same seed gives the same pixels, alpha included, so failures repeat. The size must be one
// that can be created, because the pixels are written at once.
Pic randomPic(int w, int h, uint32_t seed, int x = 0, int y = 0)
{
    Pic p(XoPicCreate(w, h, 32));
    std::mt19937 rng(seed);
    auto* b = reinterpret_cast<uint8_t*>(p->pix32);
    for (int i = 0; i < w * h * 4; ++i) b[i] = uint8_t(rng());
    p->x = int16_t(x);
    p->y = int16_t(y);
    return p;
}

const uint8_t* px(const t_XoPic* p, int x, int y)
{
    // Rows follow each other without padding, so a row compare must not exceed width * 4 bytes.
    // Byte 3 of a pixel is alpha.
    return reinterpret_cast<const uint8_t*>(p->pix32 + y * p->width + x);
}

TEST(XoPic, CreateDepthsAndCounter)
{
    // The counter is global, so only its change from this starting value is tested.
    const int before = PicsAllocated;
    EXPECT_EQ(XoPicCreate(4, 4, 24), nullptr);
    EXPECT_EQ(XoPicCreate(-1, 4, 32), nullptr);
    Pic p(XoPicCreate(5, 3, 32));
    ASSERT_TRUE(p);
    EXPECT_EQ(PicsAllocated, before + 1);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(std::memcmp(&p->pix32[i], "\0\0\0\0", 4), 0);
    EXPECT_EQ(p->x, 0);
    EXPECT_EQ(p->tag, 0u);
    // The size is a fixed 24 bytes plus 4 per pixel, here 84. At depth 64 it is 8 per pixel,
    // giving 144.
    EXPECT_EQ(XoPicRAM(p.get()), 24 + 5 * 3 * 4);
    Pic q(XoPicCreate(5, 3, 64));
    EXPECT_TRUE(q->pix64 && !q->pix32);
    EXPECT_EQ(XoPicRAM(q.get()), 24 + 5 * 3 * 8);
    Pic r(XoPicCreate(5, 3, 16));
    EXPECT_TRUE(r->pix16);
    EXPECT_EQ(XoPicRAM(nullptr), 0);
    // The pictures are released by hand because the counter is compared before the scope ends.
    p.reset();
    q.reset();
    r.reset();
    EXPECT_EQ(PicsAllocated, before);
}

TEST(XoPic, CopyMirrorAndDepths)
{
    Pic p = randomPic(7, 5, 1, 3, -2);
    p->tag = 0x1234;
    // This adds a 64-bit plane and keeps the 32-bit one, so the copy below has two planes to
    // duplicate.
    ASSERT_EQ(XoPicConvertTo64(p.get()), 1);
    Pic c(XoPicCopy(p.get()));
    EXPECT_EQ(c->x, 3);
    EXPECT_EQ(c->y, -2);
    EXPECT_EQ(c->tag, 0x1234u);
    EXPECT_EQ(std::memcmp(c->pix32, p->pix32, 7 * 5 * 4), 0);
    EXPECT_EQ(std::memcmp(c->pix64, p->pix64, 7 * 5 * 8), 0);
    // The copy must own its plane; a shared pointer would be freed twice.
    EXPECT_NE(c->pix64, p->pix64);
    Pic m(XoPicCopyVMirror(p.get()));
    for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(px(m.get(), 0, y), px(p.get(), 0, 4 - y), 7 * 4), 0);
    EXPECT_EQ(m->pix64, nullptr); // never shared with the source
    // Mirroring a second time, now in place, must bring back the source rows.
    XoPicVMirror(m.get());
    EXPECT_EQ(std::memcmp(m->pix32, p->pix32, 7 * 5 * 4), 0);
    // 8 -> 16 -> 8 bits restores every byte.
    std::memset(c->pix32, 0, 7 * 5 * 4);
    ASSERT_EQ(XoPicConvertTo32(c.get()), 1);
    EXPECT_EQ(std::memcmp(c->pix32, p->pix32, 7 * 5 * 4), 0);
    // Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255 becomes
    // 65535. The full range is used and the high byte still holds the old value.
    EXPECT_EQ(p->pix64[0], uint16_t(reinterpret_cast<uint8_t*>(p->pix32)[0] * 257));
    Pic none(XoPicCreate(2, 2, 16));
    // A 16-bit picture has neither of the planes these conversions read, so both report 0.
    EXPECT_EQ(XoPicConvertTo64(none.get()), 0);
    EXPECT_EQ(XoPicConvertTo32(none.get()), 0);
}

TEST(XoPic, PackedBuffers)
{
    Pic p(XoPicCreate(2, 1, 32));
    p->pix32[0] = {255, 255, 255, 17};
    p->pix32[1] = {0x18, 0x28, 0x88, 0};
    uint16_t* b16 = XoPicToBuf16(p.get());
    // Each colour keeps its top five bits: 255 >> 3 is 31, and three such fields fill 15 bits. The
    // alpha of 17 leaves no trace.
    EXPECT_EQ(b16[0], 0x7fff);
    // The fields are 17, 5 and 3, so the value is 17 * 1024 + 5 * 32 + 3 = 17571.
    EXPECT_EQ(b16[1], (0x88 >> 3) << 10 | (0x28 >> 3) << 5 | (0x18 >> 3));
    // The caller owns the packed buffer and must release it with free, not delete.
    std::free(b16);
    unsigned char* b24 = XoPicToBuf24(p.get());
    // Pixels take three bytes here, so the second one starts at byte 3.
    EXPECT_EQ(b24[3], 0x18);
    EXPECT_EQ(b24[4], 0x28);
    EXPECT_EQ(b24[5], 0x88);
    std::free(b24);
}

TEST(XoPic, FieldsByAbsoluteLine)
{
    Pic src = randomPic(4, 6, 2, 0, 1);
    Pic dst(XoPicCreate(4, 6, 32));
    dst->y = 1;
    XoPicCopyField(dst.get(), src.get(), 1); // even absolute lines: rows 1, 3, 5
    for (int r = 0; r < 6; ++r) {
        const bool copied = r % 2 == 1;
        // Rows not copied must differ, which works because the target starts cleared and the
        // source is random.
        EXPECT_EQ(std::memcmp(px(dst.get(), 0, r), px(src.get(), 0, r), 16) == 0, copied) << r;
    }
    // A narrower, shorter source only fills what it has.
    Pic small = randomPic(2, 2, 3);
    Pic big(XoPicCreate(6, 6, 32));
    XoPicCopyField(big.get(), small.get(), 1);
    EXPECT_EQ(std::memcmp(px(big.get(), 0, 0), px(small.get(), 0, 0), 8), 0);
    EXPECT_EQ(px(big.get(), 2, 0)[0], 0);

    Pic three = randomPic(3, 3, 4);
    // Field 0 keeps odd lines, here row 1. Rows 0 and 2 have just one kept neighbour each, so they
    // become plain copies of it.
    XoPicExtendField(three.get(), 0);
    EXPECT_EQ(std::memcmp(px(three.get(), 0, 0), px(three.get(), 0, 1), 12), 0);
    EXPECT_EQ(std::memcmp(px(three.get(), 0, 2), px(three.get(), 0, 1), 12), 0);
    Pic four = randomPic(2, 4, 5);
    Pic orig(XoPicCopy(four.get()));
    // Field 1 keeps rows 0 and 2. Row 1 becomes their average rounded down, so 10 and 13 give 11,
    // while row 3 has no kept line below and repeats row 2.
    XoPicExtendField(four.get(), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px(four.get(), 0, 1)[i], (px(orig.get(), 0, 0)[i] + px(orig.get(), 0, 2)[i]) >> 1);
    EXPECT_EQ(std::memcmp(px(four.get(), 0, 3), px(orig.get(), 0, 2), 8), 0);
    Pic one = randomPic(3, 1, 6);
    Pic oneCopy(XoPicCopy(one.get()));
    XoPicExtendField(one.get(), 0); // a single line stays as it is
    EXPECT_EQ(std::memcmp(one->pix32, oneCopy->pix32, 12), 0);
    Pic f(XoPicField(orig.get(), 1));
    EXPECT_EQ(std::memcmp(px(f.get(), 0, 3), px(orig.get(), 0, 2), 8), 0);
}

TEST(XoPic, CropAndCropStatic)
{
    Pic p = randomPic(6, 4, 7, 10, 20);
    p->tag = 9;
    // Crop positions are absolute: 12 - 10 and 21 - 20 give the source offset (2, 1). The source
    // ends at column 15 and row 23, so 4 columns and 3 rows overlap and the rest is cleared.
    Pic c(XoPicCrop(p.get(), 12, 21, 6, 5));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->x, 12);
    EXPECT_EQ(c->tag, 9u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x < 4 && y < 3;
            if (inside)
                EXPECT_EQ(std::memcmp(px(c.get(), x, y), px(p.get(), x + 2, y + 1), 4), 0);
            else
                EXPECT_EQ(std::memcmp(px(c.get(), x, y), "\0\0\0\0", 4), 0);
        }
    Pic apart(XoPicCrop(p.get(), 100, 100, 3, 3)); // no overlap: a cleared picture
    ASSERT_TRUE(apart);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(apart->pix32[i].a, 0);
    Pic t(XoPicCreate(3, 3, 32));
    t->x = 14;
    t->y = 22;
    std::memset(t->pix32, 0xff, 36);
    // The target keeps its own place and size and takes pixels from the source. Its corner at (14,
    // 22) is source pixel (4, 2), while (16, 24) lies outside the source and loses its 0xff
    // filling.
    XoPicCropStatic(t.get(), p.get());
    EXPECT_EQ(std::memcmp(px(t.get(), 0, 0), px(p.get(), 4, 2), 4), 0);
    EXPECT_EQ(std::memcmp(px(t.get(), 2, 2), "\0\0\0\0", 4), 0);
    Pic noPix(XoPicCreate(2, 2, 16));
    EXPECT_EQ(XoPicCrop(noPix.get(), 0, 0, 2, 2), nullptr);
}

TEST(XoPic, MixWeights)
{
    Pic a = randomPic(5, 4, 8, 0, 0);
    Pic b = randomPic(5, 4, 9, 2, 1);
    // The mix covers just the overlap: columns 2 to 4 and rows 1 to 3, hence a 3 x 3 picture at x
    // 2. Weight 0 gives the first picture and weight 1 the second.
    Pic m0(XoPicMix(a.get(), b.get(), 0.0));
    ASSERT_TRUE(m0);
    EXPECT_EQ(m0->x, 2);
    EXPECT_EQ(m0->width, 3);
    EXPECT_EQ(m0->height, 3);
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(px(m0.get(), 0, y), px(a.get(), 2, y + 1), 12), 0);
    Pic m1(XoPicMix(a.get(), b.get(), 1.0));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(px(m1.get(), 0, y), px(b.get(), 0, y), 12), 0);
    Pic half(XoPicMix(a.get(), b.get(), 0.5));
    const int va = px(a.get(), 2, 1)[0], vb = px(b.get(), 0, 0)[0];
    // Weights are 12-bit fractions, so 0.5 is 2048 of 4096. Values 100 and 201 give 150, rounded
    // down.
    EXPECT_EQ(px(half.get(), 0, 0)[0], (va * 2048 + vb * 2048) >> 12);
    Pic far = randomPic(2, 2, 10, 50, 50);
    EXPECT_EQ(XoPicMix(a.get(), far.get(), 0.5), nullptr); // nothing overlaps
}

TEST(XoPic, DeinterlaceFlatAndComb)
{
    Pic flat(XoPicCreate(6, 5, 32));
    for (int i = 0; i < 30; ++i) flat->pix32[i] = {40, 80, 120, 200};
    Pic before(XoPicCopy(flat.get()));
    // Without a source the picture is processed in place and returned, so the result must not be
    // given a second owner.
    EXPECT_EQ(XoPicDeinterlace(flat.get(), nullptr, 0, 0, 0, 0), flat.get());
    EXPECT_EQ(std::memcmp(flat->pix32, before->pix32, 30 * 4), 0);
    // Alternating lines are combed: filtered [1 2 1] with alpha 0.
    Pic comb(XoPicCreate(2, 6, 32));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x)
            comb->pix32[y * 2 + x] = y % 2 ? _color_t{255, 255, 255, 255} : _color_t{0, 0, 0, 255};
    Pic out(XoPicDeinterlace(nullptr, comb.get(), 0, 0, 0, 0));
    ASSERT_TRUE(out);
    // Row 2 is black between white rows, giving 510 >> 2 = 127. White row 3 between black rows
    // also gives 127, so the comb evens out.
    EXPECT_EQ(px(out.get(), 0, 2)[0], (255 + 0 + 255) >> 2);
    EXPECT_EQ(px(out.get(), 0, 2)[3], 0);
    EXPECT_EQ(px(out.get(), 0, 3)[1], (0 + 2 * 255 + 0) >> 2);
    Pic tiny = randomPic(3, 1, 11); // one line: mirrored rows stay inside
    XoPicDeinterlace(tiny.get(), nullptr, 0, 5, 300, 0);
}

TEST(XoPic, ScaleAndProportional)
{
    Pic p = randomPic(8, 6, 12, 4, 5);
    p->tag = 77;
    Pic same(XoPicScale(p.get(), 8, 6));
    EXPECT_EQ(std::memcmp(same->pix32, p->pix32, 8 * 6 * 4), 0);
    EXPECT_EQ(same->x, 4);
    EXPECT_EQ(same->tag, 77u);
    Pic small(XoPicScaleSmooth(p.get(), 4, 3));
    EXPECT_EQ(small->width, 4);

    Pic sq(XoPicCreate(10, 10, 32));
    for (int i = 0; i < 100; ++i) sq->pix32[i] = {1, 2, 3, 4};
    const _color_t border = {9, 8, 7, 6};
    // Mode 1 keeps the proportions. The height limits the scale to 5, so the 50 x 50 image is
    // centred with (100 - 50) / 2 = 25 border columns on each side and fills columns 25 to 74.
    Pic fit(XoPicScaleProportional(nullptr, sq.get(), 100, 50, 1, border));
    ASSERT_TRUE(fit);
    for (int x : {0, 24, 75, 99}) EXPECT_EQ(std::memcmp(px(fit.get(), x, 10), &border, 4), 0) << x;
    for (int x : {25, 50, 74}) EXPECT_EQ(std::memcmp(px(fit.get(), x, 10), &sq->pix32[0], 4), 0) << x;
    EXPECT_EQ(XoPicScaleProportional(nullptr, sq.get(), 9000, 10, 0, border), nullptr);
    Pic other(XoPicScaleProportional(nullptr, sq.get(), 20, 10, 5, border)); // unknown mode: left cleared
    EXPECT_EQ(other->pix32[0].a, 0);
    // Mode 0 stretches to the full size, so even the last corner shows the picture and not the
    // border.
    Pic stretched(XoPicScaleProportional(nullptr, sq.get(), 30, 7, 0, border));
    EXPECT_EQ(std::memcmp(px(stretched.get(), 29, 6), &sq->pix32[0], 4), 0);
}

TEST(XoPic, ScaleToBoxCoverage)
{
    Pic p(XoPicCreate(2, 2, 32));
    for (int i = 0; i < 4; ++i) p->pix32[i] = {100, 100, 100, 200};
    // The box touches pixels 0 to 2 both ways, hence a 3 x 3 result. A corner is covered by 0.5 *
    // 0.5, so alpha 200 becomes 50; an edge keeps half and the centre all. Colour is not scaled
    // down with the coverage.
    double box[4] = {0.5, 0.5, 2.5, 2.5};
    Pic b(XoPicScaleToBox(p.get(), box));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 3);
    EXPECT_EQ(b->height, 3);
    EXPECT_EQ(b->x, 0);
    EXPECT_EQ(px(b.get(), 0, 0)[3], 200 / 4);
    EXPECT_EQ(px(b.get(), 2, 2)[3], 200 / 4);
    EXPECT_EQ(px(b.get(), 1, 0)[3], 200 / 2);
    EXPECT_EQ(px(b.get(), 1, 1)[3], 200);
    EXPECT_EQ(px(b.get(), 1, 1)[0], 100);
}

TEST(XoPic, BufferScale32Quality)
{
    Pic p = randomPic(6, 4, 13);
    std::vector<_color_t> out(6 * 4);
    // Scaling to the same size must be an exact copy for each quality tried here.
    for (int q : {0, 1, 2, 7}) {
        ASSERT_EQ(XoBufferScale32(p->pix32, 6, 6, 4, out.data(), 6, 6, 4, q), 1);
        EXPECT_EQ(std::memcmp(out.data(), p->pix32, 6 * 4 * 4), 0) << q;
    }
}

} // namespace

namespace {

// The picture, sound and buffer functions go straight into the host service table.
TEST(XoPic, FunctionsFitTheHostSlots)
{
    // An assignment compiles only if the function's type matches its slot, so a changed signature
    // breaks the build rather than a host call.
    XoHostFunctions t{};
    t.XoPicDelete = XoPicDelete;
    t.XoPicCopy = XoPicCopy;
    t.XoPicScale = XoPicScale;
    t.XoPicScaleSmooth = XoPicScaleSmooth;
    t.XoPicScaleProportional = XoPicScaleProportional;
    t.XoPicScaleToBox = XoPicScaleToBox;
    t.XoPicToBuf24 = XoPicToBuf24;
    t.XoPicCopyField = XoPicCopyField;
    t.XoPicExtendField = XoPicExtendField;
    t.XoPicField = XoPicField;
    t.XoPicDeinterlace = XoPicDeinterlace;
    t.XoBufferScale32 = XoBufferScale32;
    t.XoSoundCreate = XoSoundCreate;
    t.XoSoundDelete = XoSoundDelete;
    t.XoSoundCopy = XoSoundCopy;
    t.XoSoundConvertSPS = XoSoundConvertSPS;
    t.XoSoundConvertChannels = XoSoundConvertChannels;
    t.XoSoundWriteIn = XoSoundWriteIn;
    t.XoSoundEnsample = XoSoundEnsample;
    t.XoSoundDesample = XoSoundDesample;
    t.TwBufferScale = TwBufferScale;
    // The temporary source is deleted at the end of this statement, so the copy must not depend on
    // it.
    Pic p(t.XoPicCopy(randomPic(2, 2, 1).get()));
    EXPECT_TRUE(p);
}

} // namespace
