/*
 * Checks the 16-bit text records on temporary files: the exact bytes written, the null text for
 * damaged input, and the undo name search with its return to the file start. Damaged records are
 * built byte by byte, since the saver would not produce them.
 */
#include "xoqstringrecord.h"
#include "xorecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes the write position as the length, so call it straight after writing; the stream is left at
// the end of what was read.
std::vector<uint8_t> bytesOf(FILE* f)
{
    fflush(f);
    long n = ftell(f);
    std::vector<uint8_t> out(static_cast<size_t>(n));
    rewind(f);
    EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    return out;
}

FILE* fileWith(const std::vector<uint8_t>& bytes)
{
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

} // namespace

TEST(XoQStringRecord, WritesHeaderUnitsAndTerminator)
{
    const QString text = QStringLiteral("A\u00e9\u4e2d");
    // Three units give 8 + 2 * 3 = 14; a null text still counts its terminator.
    EXPECT_EQ(XoFileQStringSave(nullptr, 0xCF4A, text), 14);
    EXPECT_EQ(XoFileQStringSave(nullptr, 0xCF4A, QString()), 8);
    FILE* f = tmpfile();
    ASSERT_EQ(XoFileQStringSave(f, 0xCF4A, text), 1);
    const std::vector<uint8_t> want = {0x4A, 0xCF, 14, 0, 0, 0, 'A', 0, 0xE9, 0, 0x2D, 0x4E, 0, 0};
    EXPECT_EQ(bytesOf(f), want);
    rewind(f);
    EXPECT_EQ(XoFileQStringLoad(f), text);
    fclose(f);
}

TEST(XoQStringRecord, DamagedRecordsGiveNullText)
{
    // The sizes claim a body of 1 byte, then 40 bytes where 10 exist; the last case stops inside
    // the header.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"body of one byte", {0x04, 0xEF, 7, 0, 0, 0, 'x'}},
        {"size past the file", {0x04, 0xEF, 40, 0, 0, 0, 'x', 0, 0, 0}},
        {"cut header", {0x04, 0xEF, 8}},
    };
    for (const Case& c : cases) {
        FILE* f = fileWith(c.bytes);
        EXPECT_TRUE(XoFileQStringLoad(f).isNull()) << c.name;
        fclose(f);
    }
    // A body over 64 KiB is refused even when the file holds it.
    std::vector<uint8_t> big(6 + 70000, 'a');
    // The body is 70000 bytes against the limit of 65536, and the size field matches the file, so
    // only that limit can refuse it.
    big[0] = 0x04, big[1] = 0xEF;
    const uint32_t size = uint32_t(big.size());
    std::memcpy(&big[2], &size, 4);
    FILE* f = fileWith(big);
    EXPECT_TRUE(XoFileQStringLoad(f).isNull());
    fclose(f);
}

TEST(XoQStringRecord, UndoNameFromEitherRecordAndRewinds)
{
    FILE* f = tmpfile();
    // Size 10 covers the header and the four bytes below; the search must skip exactly that much
    // to reach the name.
    XoWriteRecordHeader(f, 0x1234, 10);
    XoWriteU32(f, 7);
    XoFileQStringSave(f, 0xCF4A, QStringLiteral("Move clips"));
    fseek(f, 3, SEEK_SET); // anywhere: the search restarts from the position given
    rewind(f);
    EXPECT_EQ(XoFileGetUndoNameW(f), QStringLiteral("Move clips"));
    EXPECT_EQ(ftell(f), 0);
    fclose(f);

    f = tmpfile();
    XoFileStringSave(f, 0xCF31, "Cut");
    rewind(f);
    EXPECT_EQ(XoFileGetUndoNameW(f), QStringLiteral("Cut"));
    fclose(f);

    f = tmpfile();
    // A bare header is a valid record to skip; the next header read then meets the end of the
    // file.
    XoWriteRecordHeader(f, 0x1234, 6);
    rewind(f);
    EXPECT_TRUE(XoFileGetUndoNameW(f).isEmpty());
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
}
