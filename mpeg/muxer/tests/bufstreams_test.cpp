// The multiplexer's byte streams.
#include "ffjudge.h"
#include "muxer_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

// Drives the muxer's byte streams through the function pointers in each stream object. Bytes move
// either by request, fill and commit or by a single copy, while notice carries control codes and
// answers queries into a caller's buffer. The memory stream is a pair whose writer end feeds its
// reader end, from one thread or two; the file, memory and null streams stand alone, and the side
// files work through notices that take a file number. The two globals are shared with the notice
// handler, so the counter is reset before it is used.
int g_notices = 0;
bufstream* g_noticeStream = nullptr;

// Returns -1 so that the handler's result differs from the 0 expected of the writer's notice.
int countNotice(bufstream* bs, uint32_t, uint32_t, void*, uint32_t)
{
    ++g_notices;
    g_noticeStream = bs;
    return -1;
}

TEST(MuxByteStreams, MemoryStreamForwardsNotices)
{
    muxMemStream* m = mux_open_memory_bufstream(32768, 4097);
    ASSERT_NE(m, nullptr);
    // The writer reports 4096, one below the second argument, not the 32768 of the first.
    EXPECT_EQ(m->writer.capacity(&m->writer), 4096u);
    m->reader.notice = countNotice;
    g_notices = 0;
    EXPECT_EQ(m->writer.notice(&m->writer, 7, 0xF0002, nullptr, 0), 0); // 0 whatever the handler says
    EXPECT_EQ(g_notices, 1);
    EXPECT_EQ(g_noticeStream, &m->reader);
    uint8_t* w = m->writer.request(&m->writer, 100);
    ASSERT_NE(w, nullptr);
    std::memset(w, 0x5A, 100);
    m->writer.commit(&m->writer, 100);
    EXPECT_EQ(m->reader.available(&m->reader), 100u);
    uint8_t out[200];
    EXPECT_EQ(m->reader.copy(&m->reader, out, 200), 0u); // all or nothing
    // The refused copy of 200 must have consumed nothing, or these 100 bytes would no longer be
    // there.
    EXPECT_EQ(m->reader.copy(&m->reader, out, 100), 100u);
    EXPECT_EQ(out[99], 0x5A);
    mux_free_memory_bufstream(m);
    // A capacity below the wrap margin cannot be made.
    EXPECT_EQ(mux_open_memory_bufstream(32, 4097), nullptr);
}

TEST(MuxByteStreams, MemoryStreamAcrossThreads)
{
    muxMemStream* m = mux_open_memory_bufstream(65536, 4097);
    ASSERT_NE(m, nullptr);
    const int total = 2000000;
    std::thread writer([&] {
        int sent = 0;
        while (sent < total) {
            // Sizes run from 1 to 3000, below the writer's limit of 4096, and are capped so that
            // the sum ends exactly at total. The reader uses up to 4000, so the two sides' block
            // boundaries drift apart.
            const uint32_t n = uint32_t(std::min(1 + sent % 3000, total - sent));
            uint8_t* p = m->writer.request(&m->writer, n);
            // No room yet: sent is unchanged, so the next round asks for the same n again.
            if (!p) {
                std::this_thread::yield();
                continue;
            }
            // Each value depends on the byte's absolute position, so the reader can recompute it
            // from got alone; a lost, repeated or shifted block shows up as a mismatch.
            for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t((sent + int(i)) * 7);
            // Commit comes after the fill, because it makes the bytes visible to the reading
            // thread.
            m->writer.commit(&m->writer, n);
            sent += int(n);
        }
    });
    int got = 0;
    bool same = true;
    uint8_t buf[4096];
    while (got < total) {
        const uint32_t n = uint32_t(std::min(1 + got % 4000, total - got));
        if (m->reader.copy(&m->reader, buf, n) != n) {
            std::this_thread::yield();
            continue;
        }
        // A mismatch is only remembered here. Leaving the test before the join would destroy a
        // joinable std::thread, which calls std::terminate.
        for (uint32_t i = 0; i < n; ++i) same = same && buf[i] == uint8_t((got + int(i)) * 7);
        got += int(n);
    }
    // The thread uses m by reference, so it must end before the stream is freed.
    writer.join();
    EXPECT_TRUE(same);
    mux_free_memory_bufstream(m);
}

TEST(MuxByteStreams, FileReaderRequestReadAndSwap)
{
    const std::string path = vmtest::tempPath("abcde.bin");
    ASSERT_TRUE(vmtest::writeFile(path, "ABCDE", 5));
    bufstream* r = mux_open_file_reader(path.c_str(), 4, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->request(r, 5), nullptr); // larger than the buffer
    uint8_t size[8];
    r->notice(r, 0, 0xF00008, size, 8);
    uint64_t v;
    std::memcpy(&v, size, 8);
    EXPECT_EQ(v, 5u);
    // From here on bytes are swapped in pairs: AB, CD, E comes out as BA, DC, E. The odd last byte
    // has no partner and passes unchanged, and the 4-byte buffer must be refilled to reach it.
    r->notice(r, 0, 0xF00004, nullptr, 0);
    std::string got;
    char c;
    while (r->copy(r, &c, 1) == 1) got += c;
    EXPECT_EQ(got, "BADCE");
    r->notice(r, 0, 0xF0010, size, 8);
    std::memcpy(&v, size, 8);
    EXPECT_EQ(v, 5u);
    r->release(r);

    r = mux_open_file_reader(path.c_str(), 64, nullptr);
    r->notice(r, 0, 0xF00004, nullptr, 0);
    char four[4];
    ASSERT_EQ(r->copy(r, four, 4), 4u);
    EXPECT_EQ(std::string(four, 4), "BADC");
    r->release(r);

    std::string message;
    static std::string* sink = &message;
    EXPECT_EQ(mux_open_file_reader("/nonexistent/x", 64, [](const char* t) { *sink = t; }), nullptr);
    EXPECT_EQ(message, "Unable to open file /nonexistent/x for reading.");
}

TEST(MuxByteStreams, MemoryWriterAndNullStream)
{
    uint8_t dest[16]{};
    bufstream* w = mux_open_memory_writer(dest, 16, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->copy(w, const_cast<char*>("0123456789"), 10), 10u);
    uint32_t count32 = 0;
    // The 77 shows whether the notice left the variable alone.
    uint64_t count64 = 77;
    w->notice(w, 0, 0xF0010, &count64, 8); // only size 4 is answered
    EXPECT_EQ(count64, 77u);
    w->notice(w, 0, 0xF0010, &count32, 4);
    EXPECT_EQ(count32, 10u);
    EXPECT_EQ(std::memcmp(dest, "0123456789", 10), 0);
    w->release(w);

    bufstream* n = mux_open_null_bufstream(256, nullptr);
    ASSERT_NE(n, nullptr);
    std::vector<uint8_t> junk(1000);
    // The copy is larger than the 256-byte buffer and is still taken whole.
    EXPECT_EQ(n->copy(n, junk.data(), 1000), 1000u);
    ASSERT_NE(n->request(n, 24), nullptr);
    n->commit(n, 24);
    // Copied and committed bytes both count: 1000 + 24 = 1024.
    n->notice(n, 0, 0xF0010, &count64, 8);
    EXPECT_EQ(count64, 1024u);
    n->release(n);
}

TEST(MuxByteStreams, FileWriterSegments)
{
    const std::string base = vmtest::tempPath("movie");
    const std::string name = base + ".mpg";
    bufstream* w = mux_open_file_writer(name.c_str(), 1024, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->copy(w, const_cast<char*>("first"), 5), 5u);
    uint64_t count = 0;
    w->notice(w, 0, 0xF0010, &count, 8);
    EXPECT_EQ(count, 5u);
    // Starts the next segment: the byte count returns to 0 and 001 goes in front of the extension.
    w->notice(w, 0, 0xF0040, nullptr, 0);
    w->notice(w, 0, 0xF0010, &count, 8);
    EXPECT_EQ(count, 0u);
    char current[4096];
    EXPECT_EQ(w->notice(w, 0, 0xF00002, current, sizeof current), 0);
    EXPECT_EQ(std::string(current), base + "001.mpg");
    // The suffix 001.mpg has 7 characters, so this size holds the name exactly and one more byte
    // would be needed.
    EXPECT_EQ(w->notice(w, 0, 0xF00002, current, uint32_t(base.size() + 7)), -1); // no room for the terminator
    EXPECT_EQ(w->copy(w, const_cast<char*>("second"), 6), 6u);
    // Closing comes before the sizes are read back, since bytes may still sit in the 1024-byte
    // buffer.
    mux_close_bufstream(&w, 0);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(vmtest::readFile(name).size(), 5u);
    EXPECT_EQ(vmtest::readFile(base + "001.mpg").size(), 6u);
}

} // namespace

namespace {

// Side files: numbered scratch files beside a base name, driven by notices.
TEST(MuxSideFiles, WriteReadAndDiscard)
{
    EXPECT_EQ(mux_open_side_files(nullptr), nullptr);
    EXPECT_EQ(mux_open_side_files(""), nullptr);
    EXPECT_EQ(mux_open_side_files(std::string(256, 'a').c_str()), nullptr);
    const std::string base = vmtest::tempPath("side");
    bufstream* s = mux_open_side_files(base.c_str());
    ASSERT_NE(s, nullptr);
    // There is no copy function here, so callers must use notices and not call through this
    // pointer.
    EXPECT_EQ(s->copy, nullptr);
    // Five data bytes are moved; the zeroed sixth byte of back ends the string for the comparison.
    char block[6] = "abcde", back[6] = {};
    EXPECT_EQ(s->notice(s, 8, 0x100001, nullptr, 0), -1); // eight files: 0 to 7
    EXPECT_EQ(s->notice(s, 7, 0x100004, block, 5), -1);   // nothing open
    EXPECT_EQ(s->notice(s, 7, 0x100001, nullptr, 0), 0);
    EXPECT_EQ(s->notice(s, 7, 0x100001, nullptr, 0), -1); // already open
    EXPECT_EQ(s->notice(s, 7, 0x100004, block, 5), 0);
    EXPECT_EQ(s->notice(s, 7, 0x100007, nullptr, 0), -1); // open files are not discarded
    EXPECT_EQ(s->notice(s, 7, 0x100003, nullptr, 0), 0);
    // The file was closed after writing and is now opened for reading, which starts at its first
    // byte.
    EXPECT_EQ(s->notice(s, 7, 0x100002, nullptr, 0), 0);
    EXPECT_EQ(s->notice(s, 7, 0x100005, back, 5), 0);
    EXPECT_STREQ(back, "abcde");
    EXPECT_EQ(s->notice(s, 7, 0x100005, back, 1), -1); // past the end
    // Moves the read position back from the end, so the next read of 2 succeeds. File 3 was never
    // opened and refuses the same notice.
    EXPECT_EQ(s->notice(s, 7, 0x100006, nullptr, 0), 0);
    EXPECT_EQ(s->notice(s, 7, 0x100005, back, 2), 0);
    EXPECT_EQ(s->notice(s, 3, 0x100006, nullptr, 0), -1);
    EXPECT_EQ(s->notice(s, 0, 0xF0010, nullptr, 0), -1); // no inner stream
    EXPECT_EQ(vmtest::readFile(base + ".md7").size(), 5u);
    EXPECT_EQ(s->notice(s, 0, 0x100008, nullptr, 0), 0);
    s->done(s, 0);
    for (int i = 0; i < 8; ++i) {
        // All eight files must exist with length 0, though only file 7 was opened: its 5 bytes are
        // gone but the file itself stays.
        struct stat st {};
        ASSERT_EQ(stat((base + ".md" + std::to_string(i)).c_str(), &st), 0) << i;
        EXPECT_EQ(st.st_size, 0) << i;
    }
    s->release(s);
}

} // namespace
