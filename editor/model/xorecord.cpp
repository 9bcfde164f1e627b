#include "xorecord.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <sys/stat.h>
#include <vector>

static_assert(std::endian::native == std::endian::little, "record bodies are copied as little-endian");

namespace {

// Ends of the records open for reading on this thread, innermost last.
thread_local std::vector<std::pair<FILE*, long long>> t_openRecords;

// A file held in memory by XoRecordFileIn, behind an unbuffered stream of its own functions:
// the C library keeps no bytes of it, so the position here is the stream's, and the readers'
// helpers read and move it without a call into the library. Reads and seeks behave as on a
// plain file (a seek past the end is allowed and reads nothing there).
using MemoryFile = XoMemoryBytes;

ssize_t memoryRead(void* cookie, char* out, size_t n)
{
    auto* m = static_cast<MemoryFile*>(cookie);
    if (m->pos >= static_cast<long long>(m->size)) return 0;
    const size_t k = std::min(n, m->size - size_t(m->pos));
    std::memcpy(out, m->data + m->pos, k);
    m->pos += static_cast<long long>(k);
    return static_cast<ssize_t>(k);
}

int memorySeek(void* cookie, off64_t* offset, int whence)
{
    auto* m = static_cast<MemoryFile*>(cookie);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) {
        errno = EINVAL;
        return -1;
    }
    const long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : static_cast<long long>(m->size);
    if ((*offset > 0 && base > LLONG_MAX - *offset) || base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    m->pos = base + *offset;
    *offset = m->pos;
    return 0;
}

int memoryClose(void* cookie)
{
    delete static_cast<MemoryFile*>(cookie);
    return 0;
}

// The open memory streams. A lookup is cached per thread and checked against the generation,
// which every opening and closing advances (a stream's address may be reused).
std::mutex g_memoryMutex;
std::vector<std::pair<FILE*, MemoryFile*>> g_memoryFiles;
std::atomic<unsigned> g_memoryGeneration{0};
struct MemoryLookup {
    FILE* f = nullptr;
    MemoryFile* m = nullptr;
    unsigned generation = ~0u;
};
thread_local MemoryLookup t_memoryLookup;

MemoryFile* memoryOf(FILE* f)
{
    const unsigned g = g_memoryGeneration.load(std::memory_order_acquire);
    MemoryLookup& l = t_memoryLookup;
    if (l.f == f && l.generation == g) return l.m;
    MemoryFile* m = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_memoryMutex);
        for (const auto& e : g_memoryFiles)
            if (e.first == f) m = e.second;
    }
    l = {f, m, g};
    return m;
}

void memoryRegister(FILE* f, MemoryFile* m)
{
    std::lock_guard<std::mutex> lock(g_memoryMutex);
    if (m)
        g_memoryFiles.emplace_back(f, m);
    else
        std::erase_if(g_memoryFiles, [f](const auto& e) { return e.first == f; });
    g_memoryGeneration.fetch_add(1, std::memory_order_release);
}

uint16_t getU16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t getU32(const unsigned char* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool readHeaderBytes(FILE* f, XoRecordHeader* h)
{
    unsigned char b[XO_RECORD_HEADER_SIZE];
    if (!f || XoStreamRead(f, b, sizeof b) != sizeof b) return false;
    h->type = getU16(b);
    h->size = getU32(b + 2);
    return true;
}

int wlen(const unsigned short* s)
{
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// The stream's file in memory when a read of n bytes at its position would be served from it
// (XoStreamRead's own test); null otherwise.
MemoryFile* memoryWith(MemoryFile* m, FILE* f, size_t n)
{
    if (m && m->pos >= 0 && uint64_t(m->pos) <= m->size && n <= m->size - size_t(m->pos) && !feof_unlocked(f) &&
        !ferror_unlocked(f))
        return m;
    return nullptr;
}
MemoryFile* memoryWith(FILE* f, size_t n) { return memoryWith(memoryOf(f), f, n); }

} // namespace

// ---- stream access ----

namespace {
// XoStreamRead with the stream's file in memory (or null) already looked up.
size_t streamRead(FILE* f, MemoryFile* m, void* dst, size_t n)
{
    // At the end, or after an error, the library's own read sets the stream's flags.
    if (memoryWith(m, f, n)) {
        if (n) std::memcpy(dst, m->data + m->pos, n);
        m->pos += static_cast<long long>(n);
        return n;
    }
    return std::fread(dst, 1, n, f);
}
} // namespace

size_t XoStreamRead(FILE* f, void* dst, size_t n) { return streamRead(f, memoryOf(f), dst, n); }

long long XoStreamTell(FILE* f)
{
    if (MemoryFile* m = memoryOf(f)) return m->pos;
    return ftello(f);
}

int XoStreamSeek(FILE* f, long long pos)
{
    MemoryFile* m = memoryOf(f);
    if (m && pos >= 0 && !feof_unlocked(f)) { // a seek clears the end flag: the library does that
        m->pos = pos;
        return 0;
    }
    return fseeko(f, off_t(pos), SEEK_SET);
}

// ---- helpers ----

int XoWriteBytesToStream(FILE* f, const void* data, size_t n) { return fwrite(data, 1, n, f) == n ? 1 : 0; }

int XoReadRecordHeader(FILE* f, XoRecordHeader* h) { return readHeaderBytes(f, h) ? 1 : 0; }

int XoPeekRecordHeader(FILE* f, XoRecordHeader* h)
{
    if (MemoryFile* m = f ? memoryWith(f, XO_RECORD_HEADER_SIZE) : nullptr) { // read in place
        const auto* b = reinterpret_cast<const unsigned char*>(m->data + m->pos);
        h->type = getU16(b);
        h->size = getU32(b + 2);
        return 1;
    }
    if (!readHeaderBytes(f, h)) return 0;
    const long long at = XoStreamTell(f);
    return at >= XO_RECORD_HEADER_SIZE && XoStreamSeek(f, at - XO_RECORD_HEADER_SIZE) == 0 ? 1 : 0;
}

long long XoRecordBytesLeft(FILE* f)
{
    if (!f) return -1;
    const long long pos = XoStreamTell(f);
    if (pos < 0) return -1;
    // Inside an open record its end is the bound: it was checked against the file when the
    // record was opened.
    for (auto it = t_openRecords.rbegin(); it != t_openRecords.rend(); ++it)
        if (it->first == f) return it->second > pos ? it->second - pos : 0;
    long long limit = LLONG_MAX;
    struct stat st;
    const int fd = fileno(f);
    if (const MemoryFile* m = memoryOf(f)) {
        limit = static_cast<long long>(m->size);
    } else if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        limit = st.st_size;
    } else {
        // Streams without a plain file behind them (memory streams): measure by seeking.
        if (fseeko(f, 0, SEEK_END) == 0) {
            off_t e = ftello(f);
            if (e >= 0) limit = e;
        }
        if (fseeko(f, pos, SEEK_SET) != 0) return -1;
    }
    return limit > pos ? limit - pos : 0;
}

bool XoReadBounded(FILE* f, void* dst, size_t n)
{
    MemoryFile* m = f ? memoryOf(f) : nullptr;
    if (!m) {
        const long long left = XoRecordBytesLeft(f);
        return left >= 0 && static_cast<unsigned long long>(left) >= n && XoStreamRead(f, dst, n) == n;
    }
    // XoRecordBytesLeft and XoStreamRead on the file in memory.
    const long long pos = m->pos;
    long long limit = static_cast<long long>(m->size);
    for (auto it = t_openRecords.rbegin(); it != t_openRecords.rend(); ++it)
        if (it->first == f) {
            limit = it->second;
            break;
        }
    const long long left = limit > pos ? limit - pos : 0;
    return static_cast<unsigned long long>(left) >= n && streamRead(f, m, dst, n) == n;
}

const char* XoStreamInPlace(FILE* f, size_t* left)
{
    MemoryFile* m = f ? memoryOf(f) : nullptr;
    if (!memoryWith(m, f, 0)) return nullptr;
    long long limit = static_cast<long long>(m->size);
    for (auto it = t_openRecords.rbegin(); it != t_openRecords.rend(); ++it)
        if (it->first == f) {
            limit = std::min(limit, it->second);
            break;
        }
    *left = limit > m->pos ? size_t(limit - m->pos) : 0;
    return m->data + m->pos;
}

void XoStreamPassOver(FILE* f, size_t n)
{
    if (MemoryFile* m = f ? memoryOf(f) : nullptr) m->pos += static_cast<long long>(n);
}

// ---- XoRecordIn ----

XoRecordIn::XoRecordIn(FILE* f) : f_(f)
{
    if (!f_) return;
    // A header read: the record is open when its size fits what is left of the enclosing one.
    auto accept = [this](long long avail) {
        if (hdr_.size < uint32_t(XO_RECORD_HEADER_SIZE) || hdr_.size > uint64_t(avail)) {
            failed_ = true;
            return;
        }
        ok_ = true;
        t_openRecords.emplace_back(f_, end());
        pushed_ = true;
    };
    if (MemoryFile* m = memoryWith(f_, XO_RECORD_HEADER_SIZE)) {
        // A file in memory: the bound, the position and the header as below, with one look-up.
        start_ = m->pos;
        long long avail = static_cast<long long>(m->size) - start_;
        for (auto it = t_openRecords.rbegin(); it != t_openRecords.rend(); ++it)
            if (it->first == f_) {
                avail = it->second > start_ ? it->second - start_ : 0;
                break;
            }
        if (avail < XO_RECORD_HEADER_SIZE) {
            failed_ = true;
            return;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(m->data + start_);
        hdr_.type = getU16(b);
        hdr_.size = getU32(b + 2);
        m->pos += XO_RECORD_HEADER_SIZE;
        accept(avail);
        if (ok_) mem_ = m;
        return;
    }
    long long avail = XoRecordBytesLeft(f_);
    start_ = XoStreamTell(f_);
    if (avail < XO_RECORD_HEADER_SIZE || start_ < 0 || !readHeaderBytes(f_, &hdr_)) {
        failed_ = true;
        return;
    }
    accept(avail);
}

XoRecordIn::~XoRecordIn()
{
    if (!pushed_) return;
    for (auto it = t_openRecords.end(); it != t_openRecords.begin();) {
        --it;
        if (it->first == f_ && it->second == end()) {
            t_openRecords.erase(it);
            break;
        }
    }
}

long long XoRecordIn::leftOnStream() const
{
    if (!ok_) return 0;
    const long long pos = XoStreamTell(f_);
    if (pos < 0) return 0;
    long long l = end() - pos;
    return l > 0 ? l : 0;
}

bool XoRecordIn::readFromStream(void* dst, size_t n)
{
    if (!ok_ || n > uint64_t(left())) {
        failed_ = true;
        return false;
    }
    if (n && XoStreamRead(f_, dst, n) != n) {
        failed_ = true;
        return false;
    }
    return true;
}

bool XoRecordIn::nextSub(XoRecordHeader* h)
{
    subStart_ = -1;
    if (!ok_ || failed_) return false;
    if (MemoryFile* m = memoryWith(mem_, f_, XO_RECORD_HEADER_SIZE)) {
        // A file in memory: the peek below without a read and a seek back.
        const long long l = std::max(end() - m->pos, 0LL);
        if (l < XO_RECORD_HEADER_SIZE) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(m->data + m->pos);
        XoRecordHeader sh{getU16(b), getU32(b + 2)};
        if (sh.size < uint32_t(XO_RECORD_HEADER_SIZE) || sh.size > uint64_t(l)) {
            failed_ = true;
            return false;
        }
        subStart_ = m->pos;
        subSize_ = sh.size;
        if (h) *h = sh;
        return true;
    }
    long long l = left();
    if (l < XO_RECORD_HEADER_SIZE) return false; // a short remainder ends the walk
    subStart_ = XoStreamTell(f_);
    XoRecordHeader sh;
    if (subStart_ < 0 || !XoPeekRecordHeader(f_, &sh) || sh.size < uint32_t(XO_RECORD_HEADER_SIZE) ||
        sh.size > uint64_t(l)) {
        failed_ = true;
        subStart_ = -1;
        return false;
    }
    subSize_ = sh.size;
    if (h) *h = sh;
    return true;
}

bool XoRecordIn::skipSub()
{
    if (subStart_ < 0) {
        failed_ = true;
        return false;
    }
    long long target = subStart_ + subSize_;
    subStart_ = -1;
    if (mem_ && !feof_unlocked(f_)) { // XoStreamSeek on a file in memory
        mem_->pos = target;
        return true;
    }
    if (XoStreamSeek(f_, target) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

bool XoRecordIn::seekEnd()
{
    if (!ok_) return false;
    if (mem_ && !feof_unlocked(f_)) { // XoStreamSeek on a file in memory
        mem_->pos = end();
        return true;
    }
    return XoStreamSeek(f_, end()) == 0;
}

// ---- record-file functions ----

int XoRecordType(FILE* f)
{
    XoRecordHeader h;
    if (!XoPeekRecordHeader(f, &h)) return -1;
    return h.type;
}

int XoRecordIgnore(FILE* f)
{
    long long avail = XoRecordBytesLeft(f);
    XoRecordHeader h;
    if (!readHeaderBytes(f, &h)) return 0;
    if (h.size < uint32_t(XO_RECORD_HEADER_SIZE) || h.size > uint64_t(avail)) return 0;
    const long long at = XoStreamTell(f);
    return at >= 0 && XoStreamSeek(f, at + h.size - XO_RECORD_HEADER_SIZE) == 0 ? 1 : 0;
}

int XoStringSize(const char* s) { return s ? int(strlen(s)) + 7 : 6; }

int XoWStringSize(const unsigned short* s) { return s ? 2 * wlen(s) + 8 : 6; }

int XoFileStringSave(FILE* f, unsigned short type, const char* s)
{
    if (!f) return 0;
    if (!XoWriteRecordHeader(f, type, uint32_t(XoStringSize(s)))) return 0;
    if (s && !XoWriteBytes(f, s, strlen(s) + 1)) return 0;
    return 1;
}

int XoSaveString(FILE* f, const char* s) { return XoFileStringSave(f, XO_REC_STRING8, s); }

int XoSaveWString(FILE* f, const unsigned short* s)
{
    if (!f) return 0;
    if (!XoWriteRecordHeader(f, XO_REC_STRING16, uint32_t(XoWStringSize(s)))) return 0;
    if (s && !XoWriteBytes(f, s, 2 * (size_t(wlen(s)) + 1))) return 0;
    return 1;
}

char* XoLoadString(FILE* f, int maxlen)
{
    XoRecordHeader h;
    if (!readHeaderBytes(f, &h) || h.size <= uint32_t(XO_RECORD_HEADER_SIZE)) return nullptr;
    uint32_t n = h.size - XO_RECORD_HEADER_SIZE;
    if (maxlen < 1 || n > uint32_t(maxlen)) return nullptr;
    long long left = XoRecordBytesLeft(f);
    if (left < 0 || n > uint64_t(left)) return nullptr;
    // One byte more than the body, so that a body without its zero still ends in one.
    char* buf = static_cast<char*>(malloc(size_t(n) + 1));
    if (!buf) return nullptr;
    if (XoStreamRead(f, buf, n) != n) {
        free(buf);
        return nullptr;
    }
    buf[n] = 0;
    return buf;
}

unsigned short* XoLoadWString(FILE* f)
{
    XoRecordHeader h;
    if (!readHeaderBytes(f, &h) || h.type != XO_REC_STRING16 || h.size <= uint32_t(XO_RECORD_HEADER_SIZE))
        return nullptr;
    uint32_t n = h.size - XO_RECORD_HEADER_SIZE;
    long long left = XoRecordBytesLeft(f);
    if (left < 0 || n > uint64_t(left)) return nullptr;
    // Whole units plus one zero unit behind the body.
    size_t units = (size_t(n) + 1) / 2 + 1;
    auto* buf = static_cast<unsigned short*>(calloc(units, 2));
    if (!buf) return nullptr;
    if (XoStreamRead(f, buf, n) != n) {
        free(buf);
        return nullptr;
    }
    if (n & 1) reinterpret_cast<unsigned char*>(buf)[n - 1] = 0; // an odd trailing byte is dropped
    return buf;
}

int XoLoadStringInBuffer(FILE* f, char* buf, int capacity)
{
    XoRecordHeader h;
    MemoryFile* m = f ? memoryOf(f) : nullptr;
    if (memoryWith(m, f, XO_RECORD_HEADER_SIZE)) { // the header read in place
        const auto* b = reinterpret_cast<const unsigned char*>(m->data + m->pos);
        h.type = getU16(b);
        h.size = getU32(b + 2);
        m->pos += XO_RECORD_HEADER_SIZE;
    } else if (!readHeaderBytes(f, &h)) {
        return -1;
    }
    if (!buf || capacity < 1 || h.size <= uint32_t(XO_RECORD_HEADER_SIZE)) return 0;
    uint32_t n = h.size - XO_RECORD_HEADER_SIZE;
    if (n >= uint32_t(capacity)) {
        n = uint32_t(capacity) - 1;
        buf[capacity - 1] = 0;
    }
    if (n == 0 || streamRead(f, m, buf, n) != n) return 0;
    buf[n] = 0;
    return int(n);
}

int XoLoadWStringInBuffer(FILE* f, unsigned short* buf, int capacity)
{
    XoRecordHeader h;
    if (!readHeaderBytes(f, &h)) return -1;
    if (!buf || capacity < 1 || h.size <= uint32_t(XO_RECORD_HEADER_SIZE)) return 0;
    uint32_t n = h.size - XO_RECORD_HEADER_SIZE;
    uint32_t most = 2u * uint32_t(capacity) - 2u;
    if (n > most) {
        n = most;
        buf[capacity - 1] = 0;
    }
    n &= ~1u; // whole units only
    if (n == 0 || XoStreamRead(f, buf, n) != n) return 0;
    buf[n / 2] = 0;
    return int(n / 2);
}

char* XoFileGetUndoName(FILE* f)
{
    if (!f) return nullptr;
    char* name = nullptr;
    for (;;) {
        const long long pos = XoStreamTell(f);
        XoRecordHeader h;
        if (pos < 0 || !readHeaderBytes(f, &h) || h.size < uint32_t(XO_RECORD_HEADER_SIZE)) break;
        if (XoStreamSeek(f, pos) != 0) break;
        if (h.type == 0xCF31) {
            name = XoLoadString(f, INT_MAX);
            break;
        }
        if (XoStreamSeek(f, pos + h.size) != 0) break;
    }
    rewind(f);
    return name;
}

// ---- XoRecordFileIn ----

XoRecordFileIn::XoRecordFileIn(const char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        error_ = path ? errno : EINVAL;
        return;
    }
    take(file);
}

XoRecordFileIn::XoRecordFileIn(FILE* file)
{
    if (!file) {
        error_ = errno ? errno : EINVAL;
        return;
    }
    take(file);
}

void XoRecordFileIn::take(FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes_.reset(new (std::nothrow) char[size_t(st.st_size)]);
        size_ = bytes_ ? size_t(st.st_size) : 0;
    }
    if (!bytes_) { // empty, not a plain file, or too large to hold: read where it is
        f_ = file;
        return;
    }
    const size_t got = std::fread(bytes_.get(), 1, size_, file);
    const int e = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    if (e) {
        error_ = e;
        bytes_.reset();
        size_ = 0;
        return;
    }
    size_ = got; // a file that shrank meanwhile is read as it is now
    openBytes();
}

XoRecordFileIn::XoRecordFileIn(const void* data, size_t size)
{
    if (data && size) {
        bytes_.reset(new (std::nothrow) char[size]);
        if (bytes_) {
            std::memcpy(bytes_.get(), data, size);
            size_ = size;
        }
    }
    openBytes();
}

void XoRecordFileIn::openBytes()
{
    auto* m = new (std::nothrow) MemoryFile{bytes_.get(), size_, 0};
    if (m) {
        cookie_io_functions_t io{};
        io.read = &memoryRead;
        io.seek = &memorySeek;
        io.close = &memoryClose;
        f_ = fopencookie(m, "rb", io);
        if (f_ && std::setvbuf(f_, nullptr, _IONBF, 0) == 0) {
            memoryRegister(f_, m);
            memory_ = true;
        } else if (f_) {
            std::fclose(f_); // frees m
            f_ = nullptr;
        } else {
            delete m;
        }
    }
    if (!f_) error_ = errno ? errno : ENOMEM;
}

XoRecordFileIn::~XoRecordFileIn()
{
    if (memory_) memoryRegister(f_, nullptr);
    if (f_) std::fclose(f_);
}
