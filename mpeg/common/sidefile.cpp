// Side-file stream: four numbered files "<base>.md<channel>" driven by notices.
#include "common/mpegkit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct SideFilePrivate {
    bufstream* downstream;   // notices that are not side-file codes go here
    uint32_t channelWord[4]; // cleared on every open and close
    // Null while the channel is closed; opening and truncating refuse a channel whose entry is
    // set.
    FILE* file[4];
    char baseName[256];
};

// One allocation holds the stream and its state. bs must stay the first member, because
// sideFileFree casts the bufstream pointer back to this object to free it.
struct SideFileObject {
    bufstream bs;
    SideFilePrivate p;
};

SideFilePrivate* priv(bufstream* bs) { return static_cast<SideFilePrivate*>(bs->priv); }

void channelPath(const SideFilePrivate* p, uint32_t channel, char* out, size_t cap)
{
    std::snprintf(out, cap, "%s.md%u", p->baseName, channel);
}

// Side files sit beside the output under a name anyone can guess: a symbolic link planted
// there is refused instead of followed, so a run never writes or reads through one.
FILE* openNoFollow(const char* path, bool write)
{
    const int flags = write ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, write ? "wb" : "rb");
    // fdopen takes over the descriptor only when it succeeds, so after a failure it must be closed
    // here.
    if (!f) ::close(fd);
    return f;
}

// Opening for writing empties an existing file. A channel that is already open is refused and
// keeps its handle and position.
int openChannel(SideFilePrivate* p, uint32_t ch, bool write)
{
    if (p->file[ch]) return -1;
    // A base name has at most 255 characters, so with ".md", one digit and the terminator the path
    // needs no more than 260 bytes.
    char path[300];
    channelPath(p, ch, path, sizeof path);
    p->channelWord[ch] = 0;
    p->file[ch] = openNoFollow(path, write);
    return p->file[ch] ? 0 : -1;
}

void closeChannel(SideFilePrivate* p, uint32_t ch)
{
    if (p->file[ch]) {
        std::fclose(p->file[ch]);
        p->file[ch] = nullptr;
    }
    p->channelWord[ch] = 0;
}

// Empties a closed channel's file by opening it for writing, which also creates it when absent,
// and closing it at once.
int truncateChannel(SideFilePrivate* p, uint32_t ch)
{
    if (p->file[ch]) return -1;
    char path[300];
    channelPath(p, ch, path, sizeof path);
    if (FILE* f = openNoFollow(path, true)) std::fclose(f);
    return 0;
}

} // namespace

extern "C" {

bufstream* bsOpenSideFile(const char* baseName)
{
    if (!baseName || !*baseName) return nullptr;
    size_t len = std::strlen(baseName);
    if (len >= 256) return nullptr;
    // Zeroed memory means four closed channels, no downstream and null for the operations not set
    // below, so callers must not call those.
    auto* o = static_cast<SideFileObject*>(std::calloc(1, sizeof(SideFileObject)));
    if (!o) return nullptr;
    o->bs.notice = sideFileNotice;
    o->bs.done = sideFileDone;
    o->bs.release = sideFileFree;
    o->bs.priv = &o->p;
    std::memcpy(o->p.baseName, baseName, len + 1);
    return &o->bs;
}

// The offset argument of the notice slot carries the channel number here. Side-file codes return 0
// or -1; other codes return whatever the downstream stream answers.
int sideFileNotice(bufstream* bs, uint32_t channel, uint32_t code, void* buffer, uint32_t size)
{
    SideFilePrivate* p = priv(bs);
    if (channel >= 4) return -1;
    switch (code) {
        case SIDEFILE_OPEN_WRITE:
            return openChannel(p, channel, true);
        case SIDEFILE_OPEN_READ:
            return openChannel(p, channel, false);
        case SIDEFILE_CLOSE:
            closeChannel(p, channel);
            return 0;
        case SIDEFILE_WRITE:
            if (!p->file[channel]) return -1;
            return std::fwrite(buffer, size, 1, p->file[channel]) == 1 ? 0 : -1;
        case SIDEFILE_READ:
            if (!p->file[channel]) return -1;
            // The buffer is one item of size bytes, so only a whole record succeeds: asking for 48
            // bytes with 20 left gives -1.
            return std::fread(buffer, size, 1, p->file[channel]) == 1 ? 0 : -1;
        case SIDEFILE_REWIND:
            if (!p->file[channel]) return -1;
            std::rewind(p->file[channel]);
            return 0;
        case SIDEFILE_TRUNCATE:
            return truncateChannel(p, channel);
        case SIDEFILE_RESET_ALL:
            for (uint32_t ch = 0; ch < 4; ++ch) {
                // Closing comes first because truncateChannel refuses an open channel. All four
                // channels are reset, whichever one the notice named.
                closeChannel(p, ch);
                truncateChannel(p, ch);
            }
            return 0;
        default:
            if (p->downstream && p->downstream->notice)
                return p->downstream->notice(p->downstream, channel, code, buffer, size);
            return -1;
    }
}

void sideFileDone(bufstream* bs, int abort)
{
    SideFilePrivate* p = priv(bs);
    // Files are closed whatever abort says. closeChannel nulls each entry, so sideFileFree can
    // follow without closing a file twice.
    for (uint32_t ch = 0; ch < 4; ++ch) closeChannel(p, ch);
    if (p->downstream && p->downstream->done) p->downstream->done(p->downstream, abort);
}

void sideFileFree(bufstream* bs)
{
    if (!bs) return;
    SideFilePrivate* p = priv(bs);
    // Covers a stream released without done; after done this finds nothing open.
    for (uint32_t ch = 0; ch < 4; ++ch) closeChannel(p, ch);
    // The downstream stream is released together with this one, while the object that holds its
    // pointer still exists.
    if (p->downstream && p->downstream->release) p->downstream->release(p->downstream);
    std::free(reinterpret_cast<SideFileObject*>(bs));
}

} // extern "C"
