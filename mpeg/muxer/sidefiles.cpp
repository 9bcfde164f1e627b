// Side-file byte stream: up to eight numbered scratch files beside a base name
// ("name.md0" to "name.md7"), driven through notices; other notices go on to an
// inner stream when one is set.
#include "muxer_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSideFiles = 8;

// Allocated zeroed, so it starts with no inner stream, no open file and discard off. A null entry
// in files means that this number is closed.
struct SideFiles {
    // Must stay the first member: sideOf() casts a bufstream pointer straight back to the
    // SideFiles around it.
    bufstream bs;
    bufstream* inner;
    FILE* files[kSideFiles];
    bool discard;
    char base[256];
};

// As the encoder's side files: a symbolic link planted under the guessable name
// is refused, not followed.
FILE* openNoFollow(const char* path, bool write)
{
    const int flags = write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, write ? "wb" : "rb");
    // A failed fdopen leaves the descriptor open, so it is closed here or it would leak.
    if (!f) ::close(fd);
    return f;
}

SideFiles* sideOf(bufstream* bs) { return reinterpret_cast<SideFiles*>(bs); }

void sideName(const SideFiles* s, uint32_t index, char* name, size_t size)
{
    std::snprintf(name, size, "%s.md%u", s->base, index);
}

// Creates the file empty (or cuts it to length 0).
int discardFile(SideFiles* s, uint32_t index)
{
    // An open file is refused, so closeAll has to clear the slot before it calls this.
    if (s->files[index]) return -1;
    // The longest name fits: 255 base characters, ".md", one digit and the terminator make 260
    // bytes.
    char name[272];
    sideName(s, index, name, sizeof name);
    if (FILE* f = openNoFollow(name, true)) std::fclose(f);
    // One discarded number marks the whole set: closeAll then cuts all eight files to length 0,
    // not just this one.
    s->discard = true;
    return 0;
}

int openFile(SideFiles* s, uint32_t index, bool write)
{
    if (s->files[index]) return -1;
    char name[272];
    sideName(s, index, name, sizeof name);
    // A failed open leaves the slot null, so the same number can be opened again later.
    s->files[index] = openNoFollow(name, write);
    return s->files[index] ? 0 : -1;
}

int sideNotice(bufstream* bs, uint32_t index, uint32_t code, void* data, uint32_t size)
{
    SideFiles* s = sideOf(bs);
    // Checked before the switch, so a notice with index 8 or above gets -1 and is not passed to
    // the inner stream either.
    if (index >= kSideFiles) return -1;
    // A reference to the slot, so that closing also clears it.
    FILE*& f = s->files[index];
    switch (code) {
        case 0x100001:
            return openFile(s, index, true);
        case 0x100002:
            return openFile(s, index, false);
        case 0x100003:
            if (f) std::fclose(f);
            f = nullptr;
            return 0;
        case 0x100004:
            // Size 0 succeeds on an open file even with null data; a short transfer gives -1.
            return f && (size == 0 || (data && std::fwrite(data, 1, size, f) == size)) ? 0 : -1;
        case 0x100005:
            return f && (size == 0 || (data && std::fread(data, 1, size, f) == size)) ? 0 : -1;
        case 0x100006:
            if (!f) return -1;
            std::rewind(f);
            return 0;
        case 0x100007:
            return discardFile(s, index);
        case 0x100008:
            s->discard = true;
            return 0;
        default:
            return s->inner && s->inner->notice ? s->inner->notice(s->inner, index, code, data, size) : -1;
    }
}

void closeAll(SideFiles* s)
{
    for (uint32_t i = 0; i < kSideFiles; ++i) {
        if (s->files[i]) std::fclose(s->files[i]);
        s->files[i] = nullptr;
        if (s->discard) discardFile(s, i);
    }
}

void sideDone(bufstream* bs, int abort)
{
    SideFiles* s = sideOf(bs);
    closeAll(s);
    // The side files are closed before the inner stream is told to finish.
    if (s->inner && s->inner->done) s->inner->done(s->inner, abort);
}

void sideRelease(bufstream* bs)
{
    SideFiles* s = sideOf(bs);
    closeAll(s);
    // Releasing the side stream also releases the inner one, so the caller must not release that
    // again.
    if (s->inner && s->inner->release) s->inner->release(s->inner);
    std::free(s);
}

} // namespace

extern "C" {

bufstream* mux_open_side_files(const char* base)
{
    // 255 characters plus the terminator exactly fill base, which keeps the strcpy below within
    // bounds.
    if (!base || !*base || std::strlen(base) > 255) return nullptr;
    auto* s = static_cast<SideFiles*>(std::calloc(1, sizeof(SideFiles)));
    if (!s) return nullptr;
    std::strcpy(s->base, base);
    s->bs.notice = sideNotice;
    s->bs.done = sideDone;
    s->bs.release = sideRelease;
    s->bs.priv = s;
    return &s->bs;
}

void mux_side_files_set_inner(bufstream* side, bufstream* inner)
{
    if (side) sideOf(side)->inner = inner;
}

} // extern "C"
