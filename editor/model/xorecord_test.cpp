/*
 * Checks the record and string helpers by building files byte by byte and comparing what is
 * written, returned and left as stream position. hdr, str and cat assemble the input, and TmpFile
 * hands it to the reader under test as a stream rewound to its start. saveBox and loadBox act as a
 * model object's save and load, so the container tests exercise nesting, skipping and size limits
 * together. One test runs the same bytes through a disk file and an in-memory stream and expects
 * identical steps.
 */
#include "xorecord.h"
#include "xostring.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct TmpFile {
    FILE* f = tmpfile();
    ~TmpFile()
    {
        if (f) fclose(f);
    }
    Bytes bytes()
    {
        fflush(f);
        long pos = ftell(f);
        fseek(f, 0, SEEK_END);
        Bytes b(size_t(ftell(f)));
        fseek(f, 0, SEEK_SET);
        if (!b.empty()) {
            EXPECT_EQ(fread(b.data(), 1, b.size(), f), b.size());
        }
        fseek(f, pos, SEEK_SET);
        return b;
    }
    void put(const Bytes& b)
    {
        fwrite(b.data(), 1, b.size(), f);
        fflush(f);
        rewind(f);
    }
};

// Builds the 6-byte record header, low byte first; size counts the header itself. hdr(0xEF04, 10)
// gives 04 EF 0A 00 00 00 and announces a body of 4 bytes.
Bytes hdr(uint16_t type, uint32_t size)
{
    return {uint8_t(type),      uint8_t(type >> 8),  uint8_t(size),
            uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes str(const char* s, bool withZero = true)
{
    Bytes b(s, s + strlen(s));
    if (withZero) b.push_back(0);
    return b;
}

const unsigned short kAbc16[] = {'a', 'b', 'c', 0};

} // namespace

// Fixes the written form byte for byte, so a change of format shows up here. A null string is a
// bare header of size 6, while an empty 8-bit one still carries its zero and has size 7. The 8-bit
// "abc" takes 6 + 3 + 1 = 10 bytes, the 16-bit one 6 + 4 * 2 = 14.
TEST(RecordStrings, GoldenBytes)
{
    struct Case {
        const char* name;
        int (*write)(FILE*);
        Bytes expect;
    } cases[] = {
        {"null 8-bit", [](FILE* f) { return XoSaveString(f, nullptr); }, hdr(0xEF04, 6)},
        {"empty 8-bit", [](FILE* f) { return XoSaveString(f, ""); }, cat({hdr(0xEF04, 7), {0}})},
        {"abc 8-bit", [](FILE* f) { return XoSaveString(f, "abc"); }, cat({hdr(0xEF04, 10), str("abc")})},
        {"null 16-bit", [](FILE* f) { return XoSaveWString(f, nullptr); }, hdr(0xEF09, 6)},
        {"abc 16-bit", [](FILE* f) { return XoSaveWString(f, kAbc16); },
         cat({hdr(0xEF09, 14), {'a', 0, 'b', 0, 'c', 0, 0, 0}})},
        {"signature under 0xCF05", [](FILE* f) { return XoFileStringSave(f, 0xCF05, "DV"); },
         cat({hdr(0xCF05, 9), str("DV")})},
        {"XoString under 0xCF1A", [](FILE* f) { return XoString("ab").save(f, 0xCF1A); },
         cat({hdr(0xCF1A, 12), {'a', 0, 'b', 0, 0, 0}})},
        {"empty XoString", [](FILE* f) { return XoString().save(f, 0xCF1A); }, cat({hdr(0xCF1A, 8), {0, 0}})},
    };
    for (const Case& c : cases) {
        TmpFile t;
        EXPECT_EQ(c.write(t.f), 1) << c.name;
        EXPECT_EQ(t.bytes(), c.expect) << c.name;
    }
    EXPECT_EQ(XoStringSize(nullptr), 6);
    EXPECT_EQ(XoStringSize(""), 7);
    EXPECT_EQ(XoStringSize("abc"), 10);
    EXPECT_EQ(XoWStringSize(nullptr), 6);
    EXPECT_EQ(XoWStringSize(kAbc16), 14);
    // With no file, save writes nothing and returns the record's size, here 6 + 4 * 2; with a file
    // it returns 1. saveBox relies on both.
    EXPECT_EQ(XoString("abc").save(nullptr, 0xCF1A), 14);
}

TEST(RecordStrings, LoadStringInBufferCutsAndTerminates)
{
    TmpFile t;
    XoSaveString(t.f, "abcdef"); // 13 bytes
    rewind(t.f);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // Three characters fit beside the zero, and only they are read: the stream stops at 6 + 3 = 9,
    // inside the record, so a caller has to skip the rest itself.
    EXPECT_EQ(XoLoadStringInBuffer(t.f, buf, 4), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ftell(t.f), 13 - 4);
}

// -1 means no header could be read; 0 covers both an empty body and a size that runs past the
// file, so it does not tell them apart.
TEST(RecordStrings, LoadStringInBufferResults)
{
    TmpFile empty;
    char buf[8];
    EXPECT_EQ(XoLoadStringInBuffer(empty.f, buf, 8), -1);
    TmpFile headerOnly;
    headerOnly.put(hdr(0xEF04, 6));
    EXPECT_EQ(XoLoadStringInBuffer(headerOnly.f, buf, 8), 0);
    TmpFile cut; // body claims more than the file holds
    cut.put(cat({hdr(0xEF04, 20), str("ab")}));
    EXPECT_EQ(XoLoadStringInBuffer(cut.f, buf, 8), 0);
    TmpFile noZero; // a body without its zero still gives a terminated text
    noZero.put(cat({hdr(0xEF04, 9), str("xyz", false)}));
    memset(buf, 'q', sizeof buf);
    EXPECT_EQ(XoLoadStringInBuffer(noZero.f, buf, 8), 3);
    EXPECT_STREQ(buf, "xyz");
}

TEST(RecordStrings, LoadWStringInBuffer)
{
    TmpFile t;
    XoSaveWString(t.f, kAbc16); // body 8 bytes
    rewind(t.f);
    unsigned short buf[3] = {9, 9, 9};
    EXPECT_EQ(XoLoadWStringInBuffer(t.f, buf, 3), 2); // 2 * 3 - 2 = 4 bytes
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[1], 'b');
    EXPECT_EQ(buf[2], 0);
    rewind(t.f);
    // Here the whole body fits, so the result is 4 units though the text has 3: it counts units
    // read and is not a text length.
    unsigned short big[10];
    EXPECT_EQ(XoLoadWStringInBuffer(t.f, big, 10), 4); // the zero unit counts
    EXPECT_EQ(Xowcslen(big), 3);
}

TEST(RecordStrings, LoadStringAcceptsAnyTypeAndLoadWStringOnlyItsOwn)
{
    TmpFile w;
    XoSaveWString(w.f, kAbc16);
    rewind(w.f);
    // The 8-bit reader accepts the 16-bit type and returns the raw body, so the bytes are compared
    // with memcmp: a string comparison would stop at the zero after the first letter.
    char* s = XoLoadString(w.f, 100);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(memcmp(s, "a\0b\0c\0\0\0", 8), 0);
    free(s);

    TmpFile n;
    XoSaveString(n.f, "abc");
    rewind(n.f);
    EXPECT_EQ(XoLoadWString(n.f), nullptr);

    rewind(w.f);
    unsigned short* u = XoLoadWString(w.f);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(Xowcslen(u), 3);
    free(u);
}

TEST(RecordStrings, LoadStringLimits)
{
    TmpFile t;
    XoSaveString(t.f, "abcdef");
    rewind(t.f);
    EXPECT_EQ(XoLoadString(t.f, 6), nullptr); // body of 7 is above the limit
    EXPECT_EQ(ftell(t.f), 6);                 // left after the header
    rewind(t.f);
    char* s = XoLoadString(t.f, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "abcdef");
    free(s);

    TmpFile empty;
    empty.put(hdr(0xEF04, 6));
    EXPECT_EQ(XoLoadString(empty.f, 100), nullptr);

    // Sizes that run past the file are refused before anything is allocated.
    TmpFile huge;
    // 0xFFFFFFF0 is -16 as a signed 32-bit number, so a size check done in int could let it pass.
    huge.put(cat({hdr(0xEF04, 0xFFFFFFF0u), str("ab")}));
    EXPECT_EQ(XoLoadString(huge.f, 0x7FFFFFFF), nullptr);
    rewind(huge.f);
    EXPECT_EQ(XoLoadWString(huge.f), nullptr);
    // The 16-bit reader refuses 0xEF04 for its type alone, so the size is tried again under
    // 0xEF09.
    TmpFile huge16;
    huge16.put(cat({hdr(0xEF09, 0xFFFFFFF0u), {'a', 0}}));
    EXPECT_EQ(XoLoadWString(huge16.f), nullptr);
    XoString x("keep");
    rewind(huge16.f);
    EXPECT_EQ(x.load(huge16.f), 0);
    EXPECT_EQ(x, QStringLiteral("keep"));
}

// An fmemopen stream has no file descriptor, so its length cannot be asked of the file system; the
// bound has to come from the stream itself.
TEST(RecordStrings, MemoryStreamsAreBoundedToo)
{
    Bytes b = cat({hdr(0xEF04, 0x7FFFFFF0u), str("abc")});
    FILE* f = fmemopen(b.data(), b.size(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(XoRecordBytesLeft(f), long(b.size()));
    EXPECT_EQ(XoLoadString(f, 0x7FFFFFFF), nullptr);
    rewind(f);
    EXPECT_EQ(XoRecordIgnore(f), 0);
    fclose(f);
}

// XoRecordType only looks and leaves the position alone; XoRecordIgnore moves past the record by
// the size in its header. The three records start at 0, 10 and 16, the last because a bare header
// takes 6 bytes whatever size it claims.
TEST(RecordFiles, TypeAndIgnore)
{
    TmpFile t;
    t.put(cat({hdr(0xCF17, 10), {1, 2, 3, 4}, hdr(0xCF05, 5), hdr(0xCF06, 0x7FFFFFFF)}));
    EXPECT_EQ(XoRecordType(t.f), 0xCF17);
    EXPECT_EQ(ftell(t.f), 0);
    EXPECT_EQ(XoRecordIgnore(t.f), 1);
    EXPECT_EQ(ftell(t.f), 10);
    EXPECT_EQ(XoRecordType(t.f), 0xCF05);
    EXPECT_EQ(XoRecordIgnore(t.f), 0); // size 5
    fseek(t.f, 16, SEEK_SET);
    EXPECT_EQ(XoRecordIgnore(t.f), 0); // runs past the end of the file
    fseek(t.f, 0, SEEK_END);
    EXPECT_EQ(XoRecordType(t.f), -1);
    EXPECT_EQ(XoRecordIgnore(t.f), 0);
}

namespace {

// A small container as the model's savers write it: 0xBF02 { 0xCF17 id, 0xCF1A name }.
int saveBox(FILE* f, uint32_t id, const XoString& name)
{
    const uint32_t size = 6 + (6 + 4) + uint32_t(name.save(nullptr, 0xCF1A));
    if (!f) return int(size);
    if (!XoWriteRecordHeader(f, 0xBF02, size) || !XoWriteRecordHeader(f, 0xCF17, 10) || !XoWriteU32(f, id)) return 0;
    return name.save(f, 0xCF1A);
}

struct Box {
    uint32_t id = 0;
    XoString name;
    int unknown = 0;
};

// Takes sub-records in whatever order they stand, and a missing one leaves its Box field as it
// was. On failure b may already hold part of the data, since fields are filled as they are met.
bool loadBox(FILE* f, Box* b)
{
    XoRecordIn r(f);
    if (!r.ok() || r.type() != 0xBF02) return false;
    XoRecordHeader h;
    while (r.nextSub(&h)) {
        if (h.type == 0xCF17) {
            XoRecordIn sub(f);
            if (!sub.ok() || !sub.readU32(&b->id)) return false;
        } else if (h.type == 0xCF1A) {
            b->name.load(f);
        } else {
            ++b->unknown;
        }
        // Moves to the next header from wherever the branch left the stream, so a branch may read
        // less than the whole sub-record, or nothing.
        if (!r.skipSub()) return false;
    }
    return !r.failed();
}

} // namespace

TEST(RecordFiles, TwoPassContainerGoldenBytes)
{
    EXPECT_EQ(saveBox(nullptr, 7, XoString("T")), 26);
    TmpFile t;
    EXPECT_EQ(saveBox(t.f, 7, XoString("T")), 1);
    Bytes expect = cat({hdr(0xBF02, 26), hdr(0xCF17, 10), {7, 0, 0, 0}, hdr(0xCF1A, 10), {'T', 0, 0, 0}});
    EXPECT_EQ(t.bytes(), expect);
}

TEST(RecordFiles, ReaderSkipsUnknownAndEndsAtRecordEnd)
{
    // Unknown record first, then the known ones, then a record after the container.
    Bytes body =
        cat({hdr(0xCF99, 9), {1, 2, 3}, hdr(0xCF17, 10), {5, 0, 0, 0}, hdr(0xCF1A, 12), {'h', 0, 'i', 0, 0, 0}});
    TmpFile t;
    t.put(cat({hdr(0xBF02, uint32_t(6 + body.size())), body, hdr(0xEF04, 7), {0}}));
    Box b;
    ASSERT_TRUE(loadBox(t.f, &b));
    EXPECT_EQ(b.id, 5u);
    EXPECT_EQ(b.name, QStringLiteral("hi"));
    EXPECT_EQ(b.unknown, 1);
    // The stream stands right behind the container, at 6 + 9 + 10 + 12 = 37, so the caller can go
    // on with the record that follows.
    EXPECT_EQ(ftell(t.f), long(6 + body.size()));
    EXPECT_EQ(XoRecordType(t.f), 0xEF04);
}

// Five bytes are left after the 0xCF17 record, too few for a 6-byte header; that ends the
// container normally and is not a failure.
TEST(RecordFiles, ShortRemainderEndsTheWalk)
{
    TmpFile t;
    t.put(cat({hdr(0xBF02, 6 + 10 + 5), hdr(0xCF17, 10), {3, 0, 0, 0}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}));
    Box b;
    EXPECT_TRUE(loadBox(t.f, &b));
    EXPECT_EQ(b.id, 3u);
}

// In the first case the sub-record claims to end at 6 + 40 = 46, within the file's 56 bytes but
// past the container's 16, so a check against the file alone would miss it.
TEST(RecordFiles, SizesAreBoundedByTheEnclosingRecord)
{
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        // A sub-record that claims more than its container holds.
        {"sub-record past container", cat({hdr(0xBF02, 6 + 10), hdr(0xCF17, 40), {1, 2, 3, 4}, Bytes(40, 0)})},
        // A sub-record whose size is below 6.
        {"sub-record size 3", cat({hdr(0xBF02, 6 + 10), hdr(0xCF17, 3), {1, 2, 3, 4}})},
        // A container that claims more than the file holds.
        {"container past file", cat({hdr(0xBF02, 600), hdr(0xCF17, 10), {1, 2, 3, 4}})},
    };
    for (const Case& c : cases) {
        TmpFile t;
        t.put(c.file);
        Box b;
        EXPECT_FALSE(loadBox(t.f, &b)) << c.name;
    }

    // A string record inside a container whose size runs past the container but not past
    // the file is refused by the string readers.
    TmpFile t;
    t.put(cat({hdr(0xBF02, 6 + 9), hdr(0xEF04, 30), str("abc"), Bytes(40, 'z')}));
    {
        // The reader's lifetime sets the bound: while r exists, bytes left are counted to the
        // container's end, 15 - 6 = 9, and after the block to the file's end again. The block must
        // close before the last check.
        XoRecordIn r(t.f);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(XoRecordBytesLeft(t.f), 9);
        const long at = ftell(t.f);
        EXPECT_EQ(XoLoadString(t.f, 1000), nullptr);
        fseek(t.f, at, SEEK_SET);
        XoString s("keep");
        EXPECT_EQ(s.load(t.f), 0);
        EXPECT_EQ(s, QStringLiteral("keep"));
    }
    EXPECT_EQ(XoRecordBytesLeft(t.f), long(6 + 6 + 4 + 40) - ftell(t.f)); // back to the file's end
}

// Feeds damaged and cut files as well as good ones to both kinds of stream. What counts is that
// the two agree; the cases do not say which result is right.
TEST(RecordFiles, AFileReadInMemoryReadsAsOnDisk)
{
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"container and a record after it",
         cat({hdr(0xBF02, 6 + 9 + 10 + 12), hdr(0xCF99, 9), {1, 2, 3}, hdr(0xCF17, 10), {5, 0, 0, 0}, hdr(0xCF1A, 12),
              {'h', 0, 'i', 0, 0, 0}, hdr(0xEF04, 7), {0}})},
        {"short remainder", cat({hdr(0xBF02, 6 + 10 + 5), hdr(0xCF17, 10), {3, 0, 0, 0}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}})},
        {"sub-record past container", cat({hdr(0xBF02, 6 + 10), hdr(0xCF17, 40), {1, 2, 3, 4}, Bytes(40, 0)})},
        {"sub-record size 3", cat({hdr(0xBF02, 6 + 10), hdr(0xCF17, 3), {1, 2, 3, 4}})},
        {"container past file", cat({hdr(0xBF02, 600), hdr(0xCF17, 10), {1, 2, 3, 4}})},
        {"cut inside a header", cat({hdr(0xBF02, 6 + 10), {0x17, 0xCF, 10}})},
        {"empty", {}},
        {"nested container past its container", cat({hdr(0xBF02, 6 + 12), hdr(0xBF03, 30), hdr(0xCF17, 10), Bytes(30, 1)})},
        {"nested container with a short remainder",
         cat({hdr(0xBF02, 6 + 6 + 10 + 3), hdr(0xBF03, 6 + 10 + 3), hdr(0xCF17, 10), {4, 0, 0, 0}, {9, 9, 9}})},
        {"nested header cut by its container", cat({hdr(0xBF02, 6 + 4), hdr(0xBF03, 12), Bytes(6, 0)})},
        {"fields of an odd size and strings",
         cat({hdr(0xBF02, 6 + 11 + 12 + 8 + 6), hdr(0xCF17, 11), {1, 2, 3, 4, 5}, hdr(0xEF04, 12), {'a', 'b', 'c', 'd', 'e', 0},
              hdr(0xEF04, 8), {'z', 0}, hdr(0xEF04, 6)})},
        {"string past the file", cat({hdr(0xBF02, 6 + 6), hdr(0xEF04, 40), {'a', 'b'}})},
    };
    // Every record and sub-record opened and walked, as nested readers do: what each step saw.
    auto trace = [](FILE* f) {
        std::vector<long long> out;
        std::function<void(int)> walk = [&](int depth) {
            XoRecordIn r(f);
            out.insert(out.end(), {r.ok(), r.type(), r.size(), XoStreamTell(f), r.left()});
            if (!r.ok() || depth > 3) return;
            XoRecordHeader h;
            while (r.nextSub(&h)) {
                out.insert(out.end(), {h.type, h.size, XoStreamTell(f)});
                if (h.type >= 0xBF00 && h.type < 0xC000) walk(depth + 1);
                if (h.type == 0xCF17) { // field reads up to the record's end, and the one past it
                    XoRecordIn field(f);
                    uint16_t v = 0;
                    // The 5-byte body gives two values, 0x0201 = 513 and 0x0403 = 1027, and the
                    // third read fails because one byte is not enough.
                    for (int i = 0; i < 8 && field.ok(); ++i) {
                        const bool got = field.readU16(&v);
                        out.insert(out.end(), {got, got ? v : -1, field.left(), field.failed()});
                        if (!got) break;
                    }
                }
                if (h.type == 0xEF04) { // a string cut to its buffer
                    // The nines show which places the call left untouched; a buffer size of 3
                    // keeps two letters and the zero.
                    char text[4] = {9, 9, 9, 9};
                    out.insert(out.end(), {XoLoadStringInBuffer(f, text, 3), text[0], text[1], text[2], XoStreamTell(f)});
                }
                if (!r.skipSub()) break;
            }
            out.insert(out.end(), {r.failed(), XoStreamTell(f)});
        };
        walk(0);
        return out;
    };
    for (const Case& c : cases) {
        TmpFile disk;
        disk.put(c.file);
        XoRecordFileIn walked(c.file.data(), c.file.size());
        ASSERT_NE(walked.stream(), nullptr) << c.name;
        EXPECT_EQ(trace(walked.stream()), trace(disk.f)) << c.name;
        rewind(disk.f);
        XoRecordFileIn mem(c.file.data(), c.file.size());
        ASSERT_NE(mem.stream(), nullptr) << c.name;
        Box a, b;
        const bool okDisk = loadBox(disk.f, &a), okMem = loadBox(mem.stream(), &b);
        EXPECT_EQ(okMem, okDisk) << c.name;
        EXPECT_EQ(b.id, a.id) << c.name;
        EXPECT_EQ(b.name, a.name) << c.name;
        EXPECT_EQ(b.unknown, a.unknown) << c.name;
        // Positions must match even after a failed load, since the caller's next read starts
        // there.
        EXPECT_EQ(XoStreamTell(mem.stream()), ftello(disk.f)) << c.name;
        EXPECT_EQ(XoRecordBytesLeft(mem.stream()), XoRecordBytesLeft(disk.f)) << c.name;
        EXPECT_EQ(XoRecordType(mem.stream()), XoRecordType(disk.f)) << c.name;
    }

    // The stream's own reads (as a plug-in's reader makes them) go on where the helpers left
    // it, and reads past the end give nothing and set the end flag.
    const Bytes file = cat({hdr(0xCF17, 10), {7, 0, 0, 0}, {'x', 'y'}});
    XoRecordFileIn mem(file.data(), file.size());
    FILE* f = mem.stream();
    XoRecordHeader h;
    ASSERT_EQ(XoPeekRecordHeader(f, &h), 1);
    EXPECT_EQ(XoStreamTell(f), 0);
    ASSERT_EQ(XoRecordIgnore(f), 1);
    char two[3] = {};
    EXPECT_EQ(std::fread(two, 1, 3, f), 2u);
    EXPECT_STREQ(two, "xy");
    EXPECT_TRUE(std::feof(f));
    unsigned char b;
    EXPECT_EQ(XoStreamRead(f, &b, 1), 0u);
    ASSERT_EQ(XoStreamSeek(f, 6), 0); // a seek clears the end
    EXPECT_FALSE(std::feof(f));
    uint32_t id = 0;
    // Copies the body unconverted, so 07 00 00 00 equals 7 on a little-endian machine.
    EXPECT_EQ(XoStreamRead(f, &id, 4), 4u);
    EXPECT_EQ(id, 7u);
    ASSERT_EQ(XoStreamSeek(f, 100), 0); // past the end: allowed, nothing there
    EXPECT_EQ(XoStreamRead(f, &b, 1), 0u);

    // A file that is not there: no stream, and the reason.
    XoRecordFileIn missing("/nonexistent/folder/file.vmpf");
    EXPECT_EQ(missing.stream(), nullptr);
    EXPECT_EQ(missing.error(), ENOENT);
}

// The body holds one double and one 32-bit value, 8 + 4 = 12 bytes. Eight more bytes follow in the
// file, so the last read fails because of the record's end and not the file's.
TEST(RecordFiles, FieldReadsStopAtRecordEnd)
{
    TmpFile t;
    t.put(cat({hdr(0xCF39, 6 + 12), Bytes(12, 1), Bytes(8, 2)}));
    XoRecordIn r(t.f);
    ASSERT_TRUE(r.ok());
    double d;
    uint32_t u;
    EXPECT_TRUE(r.readDouble(&d));
    EXPECT_TRUE(r.readU32(&u));
    EXPECT_FALSE(r.readU32(&u)); // the record's 12 bytes are used up
    EXPECT_TRUE(r.failed());
}

// The name is the body of the 0xCF31 record, returned as a block the caller frees. The stream ends
// up at 0 whether or not a name was found, even when it started at 10, so a caller that needs its
// place must save it.
TEST(RecordFiles, UndoNameScanRewinds)
{
    TmpFile with;
    with.put(cat({hdr(0xBF00, 10), {0, 0, 0, 0}, hdr(0xCF4A, 8), {0, 0}, hdr(0xCF31, 11), str("Move")}));
    fseek(with.f, 0, SEEK_SET);
    char* name = XoFileGetUndoName(with.f);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Move");
    free(name);
    EXPECT_EQ(ftell(with.f), 0);

    TmpFile without;
    // The size of 3 is below the header's 6, so the scan cannot step past this record and gives up
    // with null.
    without.put(cat({hdr(0xBF00, 10), {0, 0, 0, 0}, hdr(0xCF4A, 3)}));
    fseek(without.f, 10, SEEK_SET);
    EXPECT_EQ(XoFileGetUndoName(without.f), nullptr);
    EXPECT_EQ(ftell(without.f), 0);
}

// The result counts the bytes taken, terminator included, not characters. An odd body is cut to
// whole units and its last unit gives way to the terminator: 5 bytes become 4, and the b is lost.
// A result of 0 does not say what became of the old text: a body below 2 empties it, while a short
// read keeps it.
TEST(XoStringRecords, LoadCases)
{
    struct Case {
        const char* name;
        Bytes file;
        int result;
        QString text;
    } cases[] = {
        {"abc", cat({hdr(0xEF09, 14), {'a', 0, 'b', 0, 'c', 0, 0, 0}}), 8, QStringLiteral("abc")},
        {"any type", cat({hdr(0xCF1A, 10), {'Z', 0, 0, 0}}), 4, QStringLiteral("Z")},
        {"terminator only", cat({hdr(0xCF1A, 8), {0, 0}}), 2, QString()},
        {"body below 2", cat({hdr(0xCF1A, 7), {0}}), 0, QString()},
        {"odd body", cat({hdr(0xCF1A, 11), {'a', 0, 'b', 0, 7}}), 4, QStringLiteral("a")},
        {"short read", cat({hdr(0xCF1A, 10), {'a'}}), 0, QStringLiteral("old")},
    };
    for (const Case& c : cases) {
        TmpFile t;
        t.put(c.file);
        XoString s("old");
        EXPECT_EQ(s.load(t.f), c.result) << c.name;
        EXPECT_EQ(s, c.text) << c.name;
    }
    XoString s("old");
    TmpFile empty;
    EXPECT_EQ(s.load(empty.f), 0);
    EXPECT_EQ(s, QStringLiteral("old"));
}

TEST(XoStringRecords, LongTextRoundTrip)
{
    QString big;
    for (int i = 0; i < 3000; ++i) big.append(QChar(0x100 + i % 500));
    XoString s(big);
    TmpFile t;
    EXPECT_EQ(s.save(t.f, 0xCF1A), 1);
    // 3000 units, the zero unit and the 6-byte header: 6000 + 2 + 6 = 6008. load below returns the
    // body alone, 6002.
    EXPECT_EQ(ftell(t.f), 3000 * 2 + 8);
    rewind(t.f);
    XoString back;
    EXPECT_EQ(back.load(t.f), 3001 * 2);
    EXPECT_EQ(back, big);
    EXPECT_EQ(ftell(t.f), 3000 * 2 + 8);
}
