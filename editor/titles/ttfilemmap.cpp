// TT_FileMMap: font files read through a read-only memory mapping. A scratch record made with
// `use` shares the mapping of the open record and keeps a position of its own.
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ttlayer.h"
#include "xoregularfile.h"

namespace {

constexpr TT_Error kCannotOpen = 0x0100 + 0x10; // engine range: file cannot be opened or mapped
constexpr TT_Error kReadPastEnd = 0x0100 + 0x11;

struct MMapStream {
    const uint8_t* base;
    uint32_t size;
    uint32_t pos;
    bool owner; // unmaps on close
};

MMapStream* rec(void* s) { return static_cast<MMapStream*>(s); }

TT_Error openFile(void*, const char* name, void* s)
{
    MMapStream* m = rec(s);
    *m = {};
    if (!name) return kCannotOpen;
    // A pipe or a device named like a font is refused (and logged), never waited on.
    const int fd = XoOpenRegularFd(name, O_RDONLY, "font file");
    if (fd < 0) return kCannotOpen;
    struct stat st {};
    // Files of 4 GB and more are not font files the 32-bit offsets can address.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size >= 0xFFFFFFFFLL) {
        ::close(fd);
        return kCannotOpen;
    }
    void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return kCannotOpen;
    m->base = static_cast<const uint8_t*>(p);
    m->size = uint32_t(st.st_size);
    m->owner = true;
    return 0;
}

TT_Error closeFile(void*, void* s)
{
    MMapStream* m = rec(s);
    if (m->owner && m->base) munmap(const_cast<uint8_t*>(m->base), m->size);
    *m = {};
    return 0;
}

TT_Error useFile(void*, void* s, void* scratch)
{
    *rec(scratch) = {rec(s)->base, rec(s)->size, 0, false};
    return rec(s)->base ? 0 : kCannotOpen;
}

TT_Error doneFile(void*, void* scratch)
{
    *rec(scratch) = {};
    return 0;
}

TT_Error readAt(void*, void* s, uint32_t position, void* buffer, uint32_t count)
{
    const MMapStream* m = rec(s);
    if (!m->base || position > m->size || count > m->size - position) return kReadPastEnd;
    if (count) std::memcpy(buffer, m->base + position, count);
    return 0;
}

TT_Error readFile(void* u, void* s, void* buffer, uint32_t count)
{
    const TT_Error e = readAt(u, s, rec(s)->pos, buffer, count);
    if (!e) rec(s)->pos += count;
    return e;
}

TT_Error seekFile(void*, void* s, uint32_t position)
{
    if (position > rec(s)->size) return kReadPastEnd;
    rec(s)->pos = position;
    return 0;
}

TT_Error skipFile(void* u, void* s, int32_t distance)
{
    const int64_t to = int64_t(rec(s)->pos) + distance;
    if (to < 0) return kReadPastEnd;
    return seekFile(u, s, uint32_t(to));
}

uint32_t positionOf(void*, void* s) { return rec(s)->pos; }

TT_Error accessFrame(void*, void* s, uint32_t count, const uint8_t** frame)
{
    MMapStream* m = rec(s);
    if (!m->base || m->pos > m->size || count > m->size - m->pos) return kReadPastEnd;
    *frame = m->base + m->pos;
    m->pos += count;
    return 0;
}

TT_Error forgetFrame(void*, void*) { return 0; }

TT_Error frameBase(void*, void* s, const uint8_t** base, uint32_t* size)
{
    if (!rec(s)->base) return kCannotOpen;
    *base = rec(s)->base;
    *size = rec(s)->size;
    return 0;
}

} // namespace

const TT_StreamClass TT_FileMMap = {
    nullptr,  sizeof(MMapStream), &openFile,   &closeFile,   &useFile,     &doneFile,  &readFile,
    &seekFile, &skipFile,         &readAt,     &positionOf,  &accessFrame, &forgetFrame, &frameBase,
};
