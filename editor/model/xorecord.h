// Record files: typed, size-prefixed records that nest.
//
// A record is a 6-byte little-endian header (u16 type, u32 size including the header) and a body.
// Every saver runs twice: with a null stream it returns the size it would write, with a stream it
// writes the header with that size and then the body (1 on success, 0 on the first failed write).
// Readers peek at sub-records, hand known types to their readers and skip the rest by their size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// String record types.
enum : uint16_t {
    XO_REC_STRING8 = 0xEF04,  // 8-bit text and its zero byte
    XO_REC_STRING16 = 0xEF09, // 16-bit code units and a zero unit
};

constexpr int XO_RECORD_HEADER_SIZE = 6;

struct XoRecordHeader {
    uint16_t type = 0;
    uint32_t size = 0; // header included
};

// ---- functions of the record-file interface ----

// Type of the next record (stream left where it was), -1 when no header can be read.
int XoRecordType(FILE* f);
// Skips the next record by its size; 1, or 0 when the header is unreadable, below 6 or the seek fails.
int XoRecordIgnore(FILE* f);

int XoStringSize(const char* s);            // 6 for null, else strlen + 7
int XoWStringSize(const unsigned short* s); // 6 for null, else 2 * length + 8

int XoSaveString(FILE* f, const char* s);                          // 0xEF04 record
int XoSaveWString(FILE* f, const unsigned short* s);               // 0xEF09 record
int XoFileStringSave(FILE* f, unsigned short type, const char* s); // 8-bit body under any type

// Body of the next record (type not checked) in a new buffer freed with free(); null when the
// body is empty, longer than maxlen or larger than what is left of the enclosing record.
char* XoLoadString(FILE* f, int maxlen);
// Body of the next 0xEF09 record in a new buffer freed with free(); null otherwise.
unsigned short* XoLoadWString(FILE* f);
// Reads at most capacity - 1 body bytes into buf (terminated when cut); returns the bytes read,
// 0 when the read fails or the body is empty, -1 when no header can be read.
int XoLoadStringInBuffer(FILE* f, char* buf, int capacity);
// The same for 16-bit units; capacity in units; returns the units read.
int XoLoadWStringInBuffer(FILE* f, unsigned short* buf, int capacity);
// Scans the top-level records for an 0xCF31 undo name; always rewinds to the file start.
char* XoFileGetUndoName(FILE* f);

// ---- helpers for savers and readers ----

// The readers' stream access: fread, ftello and fseeko (SEEK_SET), but on a stream of
// XoRecordFileIn straight on its memory.
size_t XoStreamRead(FILE* f, void* dst, size_t n);
long long XoStreamTell(FILE* f);
int XoStreamSeek(FILE* f, long long pos); // 0 on success

// Writers: 1 on success, 0 when the write fails. A null stream writes nothing and returns 1.
// A record writer writes a few bytes at a time: bytes that fit in the stream's buffer are copied
// there in place (the copy putc_unlocked makes, byte for byte, without the library's call and
// lock); the rest go through XoWriteBytesToStream (fwrite).
int XoWriteBytesToStream(FILE* f, const void* data, size_t n);
inline int XoWriteBytes(FILE* f, const void* data, size_t n)
{
    if (!f || n == 0) return 1;
#ifdef __GLIBC__
    if (f->_IO_write_ptr && size_t(f->_IO_write_end - f->_IO_write_ptr) >= n) {
        std::memcpy(f->_IO_write_ptr, data, n);
        f->_IO_write_ptr += n;
        return 1;
    }
#endif
    return XoWriteBytesToStream(f, data, n);
}
inline int XoWriteU8(FILE* f, uint8_t v) { return XoWriteBytes(f, &v, 1); }
inline int XoWriteU16(FILE* f, uint16_t v)
{
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return XoWriteBytes(f, b, 2);
}
inline int XoWriteU32(FILE* f, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return XoWriteBytes(f, b, 4);
}
inline int XoWriteI32(FILE* f, int32_t v) { return XoWriteU32(f, uint32_t(v)); }
inline int XoWriteDouble(FILE* f, double v)
{
    static_assert(sizeof(double) == 8);
    return XoWriteBytes(f, &v, 8); // little-endian (checked where the records are read)
}
inline int XoWriteRecordHeader(FILE* f, uint16_t type, uint32_t size)
{
    const unsigned char b[6] = {uint8_t(type),      uint8_t(type >> 8),  uint8_t(size),
                                uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    return XoWriteBytes(f, b, 6);
}

// Reads a 6-byte header at the current position; 1 on success.
int XoReadRecordHeader(FILE* f, XoRecordHeader* h);
// Reads a header and seeks back; 1 on success (size may still be below 6).
int XoPeekRecordHeader(FILE* f, XoRecordHeader* h);

// Bytes from the current position to the end of the innermost record open on this thread for
// this stream (see XoRecordIn), or to the end of the file when none is open; -1 on a stream
// error. Every count or size read from a file is checked against it before use.
long long XoRecordBytesLeft(FILE* f);

static_assert(std::endian::native == std::endian::little, "record bodies are read in place as little-endian");

// The bytes of a record file held in memory (XoRecordFileIn) and the position of its stream.
struct XoMemoryBytes {
    const char* data;
    size_t size;
    long long pos;
};

// Reads n bytes when that many are left of the enclosing record (XoRecordBytesLeft), else
// nothing; true when all n were read. On a file in memory, one look-up of the stream.
bool XoReadBounded(FILE* f, void* dst, size_t n);

// Puts v at p as the record writers write it (little-endian) and returns the position after it:
// for records put together in memory and written with one call.
template <typename T>
inline uint8_t* XoPut(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}

// A stream on a file in memory (XoRecordFileIn), without its end or error flag: its bytes from
// the position on, *left of them up to the end of the innermost record open on it (XoRecordIn)
// or of the file; null for any other stream. XoStreamPassOver moves the position on by n of
// those bytes.
const char* XoStreamInPlace(FILE* f, size_t* left);
void XoStreamPassOver(FILE* f, size_t n);

// One record being read. The constructor reads the header and checks that the whole record
// fits in what is left of its enclosing record; while the object lives, XoRecordBytesLeft on
// the same stream and thread is bounded by this record's end. Objects nest like the records.
class XoRecordIn {
public:
    explicit XoRecordIn(FILE* f);
    ~XoRecordIn();
    XoRecordIn(const XoRecordIn&) = delete;
    XoRecordIn& operator=(const XoRecordIn&) = delete;

    bool ok() const { return ok_; } // header read, size >= 6 and within the enclosing record
    uint16_t type() const { return hdr_.type; }
    uint32_t size() const { return hdr_.size; }
    long long start() const { return start_; }
    long long end() const { return start_ + hdr_.size; }
    FILE* stream() const { return f_; }
    bool inPlace() const { return mem_ != nullptr; } // read from a file in memory

    // Body bytes from the current position, 0 when not ok.
    long long left() const
    {
        if (mem_) return end() > mem_->pos ? end() - mem_->pos : 0;
        return leftOnStream();
    }
    // Fails, reading nothing, when n > left(). A record of a file in memory is read in place.
    bool read(void* dst, size_t n)
    {
        if (inMemory(n)) {
            std::memcpy(dst, mem_->data + mem_->pos, n);
            mem_->pos += static_cast<long long>(n);
            return true;
        }
        return readFromStream(dst, n);
    }
    bool readU8(uint8_t* v) { return read(v, 1); }
    bool readU16(uint16_t* v) { return read(v, 2); } // little-endian, as the host (checked)
    bool readU32(uint32_t* v) { return read(v, 4); }
    bool readI32(int32_t* v) { return read(v, 4); }
    bool readDouble(double* v) { return read(v, 8); }

    // Sub-record walk: while at least 6 body bytes remain, peeks the next header into *h and
    // returns true (stream at the sub-record's start); false at the end or on a bad header
    // (then failed() tells). After the sub-record was handled (or not), call skipSub(), which
    // seeks to the sub-record's end whatever its reader consumed.
    bool nextSub(XoRecordHeader* h);
    bool skipSub();
    bool failed() const { return failed_; }

    bool seekEnd(); // to this record's end

private:
    // True when n bytes can be read in place: the stream reads a file in memory, its position
    // lies within this record with n bytes left, and it carries no end or error flag (then the
    // library's own read sets the flags, as on a plain file).
    bool inMemory(size_t n) const
    {
        if (!mem_) return false;
        const long long p = mem_->pos;
        return p >= 0 && p <= end() && n <= uint64_t(end() - p) && !feof_unlocked(f_) && !ferror_unlocked(f_);
    }
    long long leftOnStream() const;
    bool readFromStream(void* dst, size_t n);

    FILE* f_;
    XoMemoryBytes* mem_ = nullptr; // the file in memory this record was opened on, if any
    XoRecordHeader hdr_;
    long long start_ = -1;
    long long subStart_ = -1;
    uint32_t subSize_ = 0;
    bool ok_ = false;
    bool failed_ = false;
    bool pushed_ = false;
};

// A record file read whole into memory and opened there as an unbuffered stream: the readers'
// peeks, skips and bound checks on it cost no system call (a plain file's every seek does).
// The readers see the same bytes through the same stream functions.
class XoRecordFileIn {
public:
    // The file at path; stream() is null when it cannot be opened (error() tells why).
    explicit XoRecordFileIn(const char* path);
    // A file already opened for reading (null: a failed open, errno saying why); it is closed here.
    explicit XoRecordFileIn(FILE* file);
    // A copy of bytes already in memory.
    XoRecordFileIn(const void* data, size_t size);
    ~XoRecordFileIn();
    XoRecordFileIn(const XoRecordFileIn&) = delete;
    XoRecordFileIn& operator=(const XoRecordFileIn&) = delete;

    FILE* stream() const { return f_; }
    int error() const { return error_; } // errno of a failed open or read, else 0

private:
    void take(FILE* file);
    void openBytes();
    std::unique_ptr<char[]> bytes_; // left unzeroed: the file's bytes fill it before any use
    size_t size_ = 0;
    FILE* f_ = nullptr;
    bool memory_ = false; // f_ reads bytes_
    int error_ = 0;
};
