/*
 * Tests the kit's resource lookup, its side-file stream and its file output stream. The resource
 * test uses a callback that knows only two names, and tells the caller's functions from the
 * fallbacks by a call counter and by return values. The stream tests work in a temporary folder,
 * drive the streams mostly through their operation words and then check the files left on disk.
 */
#include "common/mpegkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

int calls = 0;
void* countingMalloc(size_t n)
{
    ++calls;
    return std::malloc(n);
}
// Returns 7 so that a call reaching it can be told from one reaching mpegKitNoPrintf, which
// returns 0.
int silentPrintf(const char*, ...) { return 7; }

void* rcMallocOnly(const char* name)
{
    if (!std::strcmp(name, "malloc")) return reinterpret_cast<void*>(countingMalloc);
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(silentPrintf);
    return nullptr;
}

TEST(KitResources, Fallbacks)
{
    mpegKitResources r{};
    mpegKitGetResources(nullptr, &r);
    ASSERT_TRUE(r.malloc_fn && r.free_fn && r.err_printf && r.wrn_printf && r.inf_printf && r.prg_printf);
    EXPECT_EQ(r.err_printf("V001:x"), 0);
    void* p = r.malloc_fn(8);
    r.free_fn(p);

    // A caller that gives "malloc" but not "free": allocation through the caller,
    // release through the C library.
    mpegKitGetResources(rcMallocOnly, &r);
    calls = 0;
    p = r.malloc_fn(16);
    EXPECT_EQ(calls, 1);
    r.free_fn(p);
    EXPECT_EQ(r.err_printf("x"), 7);
    EXPECT_EQ(r.wrn_printf("x"), 0);
    EXPECT_EQ(mpegKitErrPrintf(rcMallocOnly)("x"), 7);
    EXPECT_EQ(mpegKitErrPrintf(nullptr)("x"), 0);
}

// The folder name holds the process number, so test processes running at the same time do not
// share it. Within one process the name repeats from test to test, so the destructor has to remove
// the folder to give the next test an empty one.
struct TempDir {
    std::filesystem::path dir;
    TempDir()
    {
        dir = std::filesystem::temp_directory_path() / ("vm_sidefile_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
};

TEST(KitSideFile, NameLimits)
{
    EXPECT_EQ(bsOpenSideFile(nullptr), nullptr);
    EXPECT_EQ(bsOpenSideFile(""), nullptr);
    TempDir t;
    // A 255-character base name works (folders keep each component short).
    std::string base = t.dir.string() + "/";
    // Grows the name by components of up to 100 characters. From a base of 40 characters it goes
    // to 140, 141 with the slash, 241, 242, and a last component of 13 makes 255. At 254 no slash
    // is added, since it would fill the last place and leave the file without a name of its own;
    // one more letter does instead.
    while (base.size() < 255) {
        std::string comp(std::min<size_t>(100, 255 - base.size()), 'a');
        base += comp;
        if (base.size() < 254) {
            std::filesystem::create_directories(base);
            base += "/";
        }
    }
    ASSERT_EQ(base.size(), 255u);
    bufstream* bs = bsOpenSideFile(base.c_str());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(sideFileNotice(bs, 0, SIDEFILE_OPEN_WRITE, nullptr, 0), 0);
    // Released without done while channel 0 is open, so release itself has to close the file.
    bs->release(bs);
    EXPECT_TRUE(std::filesystem::exists(base + ".md0"));
    // At 256 characters the name is one over the limit.
    EXPECT_EQ(bsOpenSideFile((base + "b").c_str()), nullptr);
}

// A symbolic link planted where a side file goes is neither written, read nor emptied through.
TEST(KitSideFile, PlantedLinksAreRefused)
{
    TempDir t;
    const std::string base = (t.dir / "vbrdata").string(), victim = (t.dir / "victim").string();
    FILE* v = std::fopen(victim.c_str(), "wb");
    ASSERT_NE(v, nullptr);
    std::fputs("keep me", v);
    std::fclose(v);
    std::filesystem::create_symlink(victim, base + ".md0");
    bufstream* bs = bsOpenSideFile(base.c_str());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_OPEN_WRITE, nullptr, 0), -1);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_OPEN_READ, nullptr, 0), -1);
    bs->notice(bs, 0, SIDEFILE_TRUNCATE, nullptr, 0);
    bs->release(bs);
    // "keep me" is 7 bytes, so an unchanged size shows that the opens and the truncate left the
    // link's target alone.
    EXPECT_EQ(std::filesystem::file_size(victim), 7u);
}

TEST(KitSideFile, Channels)
{
    TempDir t;
    std::string base = (t.dir / "vbrdata").string();
    bufstream* bs = bsOpenSideFile(base.c_str());
    ASSERT_NE(bs, nullptr);
    uint8_t rec[48];
    // The values run 0, 3, 6 up to 141 without repeating, so shifted or swapped bytes show in the
    // comparison below.
    for (int i = 0; i < 48; ++i) rec[i] = uint8_t(i * 3);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_WRITE, rec, 48), -1); // closed
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_OPEN_WRITE, nullptr, 0), 0);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_OPEN_WRITE, nullptr, 0), -1); // already open
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_WRITE, rec, 48), 0);          // first handle still open
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_TRUNCATE, nullptr, 0), -1);   // open: untouched
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_CLOSE, nullptr, 0), 0);
    // The size is read only after the close, because stdio may hold written bytes in its buffer
    // until then.
    EXPECT_EQ(std::filesystem::file_size(base + ".md0"), 48u);

    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_OPEN_READ, nullptr, 0), 0);
    uint8_t back[48] = {};
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_READ, back, 48), 0);
    EXPECT_EQ(std::memcmp(rec, back, 48), 0);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_READ, back, 48), -1); // end of file
    // Rewinding also clears the end-of-file state left by the failed read, so the one record can
    // be read again.
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_REWIND, nullptr, 0), 0);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_READ, back, 48), 0);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_CLOSE, nullptr, 0), 0);
    EXPECT_EQ(bs->notice(bs, 1, SIDEFILE_REWIND, nullptr, 0), -1);

    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_TRUNCATE, nullptr, 0), 0);
    EXPECT_EQ(std::filesystem::file_size(base + ".md0"), 0u);
    EXPECT_EQ(bs->notice(bs, 2, SIDEFILE_OPEN_READ, nullptr, 0), -1); // missing file

    // Channel 4 is refused for every code; other codes without a downstream fail.
    EXPECT_EQ(bs->notice(bs, 4, SIDEFILE_CLOSE, nullptr, 0), -1);
    // A code outside the side-file set goes to the default case, which has nowhere to pass it on
    // here.
    EXPECT_EQ(bs->notice(bs, 0, 0x1234, nullptr, 0), -1);

    // Channel 3 stays open so that the reset has to close it before emptying it. The reset also
    // creates the files of channels 1 and 2, which no earlier step made, and the loop below
    // expects all four to exist with size 0.
    EXPECT_EQ(bs->notice(bs, 3, SIDEFILE_OPEN_WRITE, nullptr, 0), 0);
    EXPECT_EQ(bs->notice(bs, 0, SIDEFILE_RESET_ALL, nullptr, 0), 0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(std::filesystem::file_size(base + ".md" + std::to_string(ch)), 0u) << ch;
    bs->done(bs, 0);
    bs->release(bs);
}

TEST(KitFileStream, WritesCommittedAreas)
{
    TempDir t;
    std::string path = (t.dir / "out.bin").string();
    bufstream* bs = bsFileStreamOpen(path.c_str(), 4);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->capacity(bs), 4u);
    // One byte more than the capacity of 4 is refused with null.
    EXPECT_EQ(bs->request(bs, 5), nullptr);
    uint8_t* a = bs->request(bs, 4);
    std::memcpy(a, "abcd", 4);
    // Only 3 of the 4 requested bytes are committed, so the "d" must not reach the file, whose
    // size is checked as 3 after done and release.
    EXPECT_EQ(bs->commit(bs, 3), 3u);
    bs->done(bs, 0);
    bs->release(bs);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    // The parent folders do not exist, so the file cannot be created and no stream is returned.
    EXPECT_EQ(bsFileStreamOpen((t.dir / "no/such/dir").string().c_str(), 4), nullptr);
}

} // namespace
