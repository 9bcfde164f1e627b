/*
 * Checks the disk frame pool from its packet format up to its file handling. The first tests run
 * the encoder and decoder alone on pictures with known packet sizes; the DiskPool tests then save
 * frames through a pool in a temporary folder and inspect offsets, holes, times, damage and file
 * ownership. Expected offsets build on the packet sizes, so a change of the encoding shows up in
 * both groups. The last test hands stored bytes to ffmpeg as an independent decoder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "xodiskframepool.h"
#include "xopic.h"
#include "xorle.h"
#include "ffjudge.h"

namespace {

struct PicDeleter {
    void operator()(t_XoPic* p) const { XoPicDelete(p); }
};
using Pic = std::unique_ptr<t_XoPic, PicDeleter>;

// The three colour channels differ by one, so exchanged channels would not compare equal.
Pic solid(int w, int h, uint8_t shade)
{
    Pic p(XoPicCreate(w, h, 32));
    for (int i = 0; i < w * h; i++) p->pix32[i] = _color_t{shade, uint8_t(shade + 1), uint8_t(shade + 2), 255};
    return p;
}

// Spreads the pixel index over three channels, so no two pixels are equal below 2^24 pixels and
// the encoder finds nothing to repeat.
Pic noise(int w, int h)
{
    Pic p(XoPicCreate(w, h, 32));
    for (int i = 0; i < w * h; i++) p->pix32[i] = _color_t{uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), 7};
    return p;
}

// The buffer starts at the worst-case size and is then cut to the length the encoder returns.
std::vector<uint8_t> encode(const t_XoPic* p)
{
    size_t n = size_t(p->width) * p->height;
    std::vector<uint8_t> out(XoRleBound(n));
    out.resize(XoRleEncode(reinterpret_cast<const uint8_t*>(p->pix32), n, out.data()));
    return out;
}

TEST(FramePackets, SizesOfOneColourLeftoverAndAllDifferent)
{
    // A packet covers at most 128 pixels: a repeat takes 1 + 4 bytes, a literal 1 byte plus 4 per
    // pixel. 720 x 576 is 414720 pixels, or 3240 full packets; 300 different pixels split into 128
    // + 128 + 44, which is 513 + 513 + 177 = 1203 bytes.
    struct Case {
        int w, h;
        bool different;
        size_t bytes;
    } cases[] = {
        {720, 576, false, 16200},             // 3240 repeat packets of 5 bytes
        {129, 1, false, 5 + 5},               // one left over: a 1-pixel literal
        {300, 1, true, 2 * 513 + 1 + 44 * 4}, // literals of 128 plus the rest
        {720, 576, true, 3240 * 513},
    };
    for (const Case& c : cases) {
        Pic p = c.different ? noise(c.w, c.h) : solid(c.w, c.h, 40);
        std::vector<uint8_t> bytes = encode(p.get());
        EXPECT_EQ(bytes.size(), c.bytes) << c.w << "x" << c.h;
        Pic back(XoPicCreate(c.w, c.h, 32));
        size_t n = size_t(c.w) * c.h;
        // The decoder's capacity and result count pixels, not bytes, hence n here and n * 4 in the
        // comparison.
        EXPECT_EQ(XoRleDecode(bytes.data(), bytes.size(), reinterpret_cast<uint8_t*>(back->pix32), n), long(n));
        EXPECT_EQ(std::memcmp(back->pix32, p->pix32, n * 4), 0);
    }
}

TEST(FramePackets, DamagedInputNeverOverruns)
{
    // The first literal holds 128 pixels and needs 513 bytes, so the 100 bytes passed below end
    // inside it.
    Pic p = noise(300, 1);
    std::vector<uint8_t> bytes = encode(p.get());
    Pic back(XoPicCreate(300, 1, 32));
    // A literal cut short is an error, not a read past the end.
    EXPECT_EQ(XoRleDecode(bytes.data(), 100, reinterpret_cast<uint8_t*>(back->pix32), 300), -1);
    // Packets that claim more pixels than the frame has stop at the frame's end.
    uint8_t repeat[] = {0xFF, 1, 2, 3, 4, 0xFF, 1, 2, 3, 4, 0xFF, 1, 2, 3, 4};
    // Each 0xFF packet repeats its pixel 128 times, so three claim 384 pixels, 84 more than fit.
    EXPECT_EQ(XoRleDecode(repeat, sizeof repeat, reinterpret_cast<uint8_t*>(back->pix32), 300), 300);
}

class DiskPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The pool looks up this folder when constructed, so the tests create their pools only
        // after SetUp.
        XoBRDir = dir.path();
    }
    void TearDown() override { XoBRDir.clear(); }
    QTemporaryDir dir;
};

TEST_F(DiskPool, StoresLoadsAndReusesMergedHoles)
{
    XoDiskFramePool pool;
    ASSERT_TRUE(pool.ok());
    pool.setRange(0, 4);
    pool.setResolution(720, 576, 1, 0);
    Pic a = solid(720, 576, 10), b = noise(720, 576);
    ASSERT_EQ(pool._save(0, a.get()), 1);
    ASSERT_EQ(pool._save(1, a.get()), 1);
    ASSERT_EQ(pool._save(2, b.get()), 1);
    EXPECT_EQ(pool.entry(1).offset, 16200);
    EXPECT_EQ(pool.storedFrameCount(), 3);
    // Frames 0 and 1 lie side by side at 0 and 16200, so their two holes of 16200 bytes must merge
    // into one of 32400.
    pool._removeframe(0);
    pool._removeframe(1);
    auto holes = pool.extents();
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes.front().offset, 0);
    EXPECT_EQ(holes.front().size, 32400);
    // Frame 5 fills the front half of the hole, so the remaining hole starts at 16200.
    ASSERT_EQ(pool._save(5, a.get()), 1);
    EXPECT_EQ(pool.entry(5).offset, 0);
    ASSERT_EQ(pool.extents().size(), 1u);
    EXPECT_EQ(pool.extents().front().offset, 16200);

    // Frame 2 lies directly behind the reused hole; comparing its pixels shows that saving frame 5
    // did not overwrite it.
    ASSERT_TRUE(pool.setTime(2 / 25.0));
    EXPECT_EQ(std::memcmp(pool.image->constBits(), b->pix32, 720 * 576 * 4), 0);
    Pic out(XoPicCreate(720, 576, 32));
    ASSERT_TRUE(pool.copyFrame(5 / 25.0, out.get()));
    EXPECT_EQ(std::memcmp(out->pix32, a->pix32, 720 * 576 * 4), 0);
    EXPECT_FALSE(pool.copyFrame(1 / 25.0, out.get()));
}

TEST_F(DiskPool, FrameTimeRule)
{
    XoDiskFramePool pool;
    pool.setRange(0, 4);
    pool.setResolution(8, 8, 1, 0);
    Pic a = solid(8, 8, 1);
    ASSERT_EQ(pool._save(0, a.get()), 1);
    // Only frame 0 is stored: a time 0.3 of a frame late still finds it, one 0.52 late does not.
    EXPECT_FALSE(pool.setTime(0.52 / 25));
    EXPECT_TRUE(pool.setTime(0.3 / 25));
    EXPECT_FALSE(pool.setTime(1 / 25.0)); // not stored
}

TEST_F(DiskPool, AddImageScalesAndWithRenderingOffOnlyTheLastFrameServes)
{
    XoDiskFramePool pool;
    pool.setRange(0, 4);
    pool.setResolution(16, 8, 1, 0);
    pool.enabled = false;
    Pic big = solid(32, 16, 60);
    ASSERT_TRUE(pool.addImage(big.get(), 0.4, false));
    EXPECT_EQ(pool.width, 16);
    // The source has one colour, so halving it to 16 x 8 leaves the pixel value unchanged; it is
    // packed as 0xAARRGGBB, the form QImage::pixel returns.
    EXPECT_EQ(pool.image->pixel(3, 3), big->pix32[0].r << 16 | big->pix32[0].g << 8 | big->pix32[0].b | 0xFF000000u);
    // At 25 frames a second 0.4 is frame 10, the one just added, and 0.44 is frame 11.
    EXPECT_TRUE(pool.setTime(0.4));
    EXPECT_FALSE(pool.setTime(0.44));
    EXPECT_FALSE(pool.addImage(big.get(), 0.42, false)); // half a frame late: not a frame time
}

TEST_F(DiskPool, DamagedFrameIsAReadError)
{
    XoDiskFramePool pool;
    pool.setRange(0, 4);
    pool.setResolution(300, 1, 1, 0);
    Pic a = noise(300, 1);
    ASSERT_EQ(pool._save(0, a.get()), 1);
    // The frame takes 1203 bytes, so cutting the file to 100 leaves its first literal incomplete.
    ASSERT_EQ(truncate(pool.filePath().toLocal8Bit().constData(), 100), 0);
    EXPECT_FALSE(pool.setTime(0));
}

TEST_F(DiskPool, FileLivesInAPrivateFolderAndGoesWithThePool)
{
    QString file;
    {
        XoDiskFramePool pool;
        ASSERT_TRUE(pool.ok());
        file = pool.filePath();
        EXPECT_TRUE(QFile::exists(file));
        struct stat st;
        ASSERT_EQ(stat(QFileInfo(file).path().toLocal8Bit().constData(), &st), 0);
        // The mask keeps the permission bits: only the owner may list, enter or change the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // The inner scope has destroyed the pool by now, and the file must have gone with it.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(DiskPool, SymlinkAsPrivateFolderIsRefused)
{
    QTemporaryDir elsewhere;
    // This is the name the pool would use for the current user; the link takes it before any pool
    // exists.
    QString folder = dir.path() + QString("/velmira-frames-%1").arg(getuid());
    ASSERT_EQ(symlink(elsewhere.path().toLocal8Bit().constData(), folder.toLocal8Bit().constData()), 0);
    EXPECT_TRUE(XoPoolFolder(dir.path()).isEmpty());
    XoDiskFramePool pool;
    EXPECT_FALSE(pool.ok());
    // Nothing may have been created through the link either.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST_F(DiskPool, ForeignTmpFilesSurviveTheFirstPool)
{
    QFile foreign(dir.path() + "/keep.tmp");
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.close();
    XoDiskFramePool pool;
    EXPECT_TRUE(foreign.exists());
}

// A stored frame is a run of TGA type-10 packets: behind an 18-byte header (32 bits, top-left)
// ffmpeg's targa decoder must give the source back, also for a frame placed past 4 GiB.
TEST_F(DiskPool, StoredFramesAreTargaPacketsAtTheirOffsets)
{
    VM_REQUIRE_FFMPEG();
    const int w = 96, h = 40;
    XoDiskFramePool pool;
    ASSERT_TRUE(pool.ok());
    pool.setRange(0, 4);
    pool.setResolution(w, h, 1, 0);
    // In every 21 pixels the first 7 share one colour and the other 14 change at each step, so
    // repeats and literals alternate.
    Pic mixed(XoPicCreate(w, h, 32));
    for (int i = 0; i < w * h; i++) // runs, single pixels and literals of every length
        mixed->pix32[i] =
            (i / 7) % 3 ? _color_t{uint8_t(i * 13), uint8_t(i >> 3), 200, uint8_t(i)} : _color_t{9, 8, 7, 255};
    ASSERT_EQ(pool._save(0, mixed.get()), 1);
    // A 32-bit offset would wrap to 12345, so this position shows that offsets stay 64 bits wide.
    const int64_t far = (int64_t(1) << 32) + 12345;
    {
        // Grow the pool's file sparsely, so the next frame lands past 4 GiB.
        int fd = open(pool.filePath().toLocal8Bit().constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(far)), 0);
        close(fd);
    }
    // The new frame goes to the file's actual end, which the extension above has moved to far.
    ASSERT_EQ(pool._save(1, mixed.get()), 1);
    EXPECT_EQ(pool.entry(1).offset, far);

    int fd = open(pool.filePath().toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (int i : {0, 1}) {
        FrameEntry e = pool.entry(i);
        // The zero fill leaves the header fields not set below at 0; the packets follow directly
        // at byte 18.
        std::vector<uint8_t> tga(18 + size_t(e.size), 0);
        tga[2] = 10; // run-length true colour
        // Width and height are stored low byte first.
        tga[12] = uint8_t(w), tga[13] = uint8_t(w >> 8);
        tga[14] = uint8_t(h), tga[15] = uint8_t(h >> 8);
        tga[16] = 32;
        tga[17] = 0x28; // top-left origin, 8 alpha bits
        ASSERT_EQ(pread(fd, tga.data() + 18, size_t(e.size), off_t(e.offset)), ssize_t(e.size));
        std::string file = vmtest::tempPath("frame" + std::to_string(i) + ".tga");
        ASSERT_TRUE(vmtest::writeFile(file, tga.data(), tga.size()));
        auto decoded = vmtest::decodeVideo(file, "bgra");
        ASSERT_TRUE(decoded.has_value()) << "frame " << i;
        ASSERT_EQ(decoded->size(), size_t(w) * h * 4);
        EXPECT_EQ(std::memcmp(decoded->data(), mixed->pix32, decoded->size()), 0) << "frame " << i;
    }
    close(fd);
    Pic back(XoPicCreate(w, h, 32));
    // The pool's own reader must reach the far offset as well.
    ASSERT_TRUE(pool.copyFrame(1 / 25.0, back.get()));
    EXPECT_EQ(std::memcmp(back->pix32, mixed->pix32, size_t(w) * h * 4), 0);
}

} // namespace
