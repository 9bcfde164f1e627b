/*
 * Gives the DV plug-ins their host property calls, file transfers and a few guards on sizes and
 * numbers. The media getters and setters go through getSet, passing one of the text, double and
 * integer pointers; without a host function nothing happens, and a getter returns its fallback or
 * empty text. The file helpers repeat partial system calls until the whole count is moved, the
 * file ends or an error stops them. Nothing is kept between calls except a frame buffer that
 * belongs to each thread.
 */
#include "dvplugin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace dvplug {

namespace {

// Slot 62 copies up to a path's size into the text.
constexpr size_t kTextSize = 4096;

// Every caller ignores the result, so each getter puts its fallback in place before the call.
int getSet(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, int set, const char* key, char* text, double* number,
           uint32_t* value)
{
    if (!host || !host->functions || !host->functions->myMediaGetSet) return 0;
    return host->functions->myMediaGetSet(host, media, stream, set, key, text, number, value);
}

} // namespace

std::string mediaText(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key)
{
    char text[kTextSize] = {};
    getSet(host, media, stream, 0, key, text, nullptr, nullptr);
    text[kTextSize - 1] = 0;
    return text;
}

double mediaDouble(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, double fallback)
{
    double v = fallback;
    getSet(host, media, stream, 0, key, nullptr, &v, nullptr);
    return v;
}

uint32_t mediaInt(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, uint32_t fallback)
{
    uint32_t v = fallback;
    getSet(host, media, stream, 0, key, nullptr, nullptr, &v);
    return v;
}

void setMediaInt(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, uint32_t value)
{
    getSet(host, media, stream, 1, key, nullptr, nullptr, &value);
}

void setMediaDouble(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, double value)
{
    getSet(host, media, stream, 1, key, nullptr, &value, nullptr);
}

void setMediaText(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, const char* text)
{
    char buffer[kTextSize] = {};
    // Text over 4095 characters is cut; the zeroed buffer keeps it terminated.
    std::strncpy(buffer, text, kTextSize - 1);
    getSet(host, media, stream, 1, key, buffer, nullptr, nullptr);
}

void reportError(t_XoHostInfo* host, const char* text)
{
    if (host && host->functions && host->functions->TwErrorSet) host->functions->TwErrorSet(host, text);
}

long readAt(int fd, uint64_t offset, void* buffer, size_t bytes)
{
    if (offset > uint64_t(INT64_MAX)) return -1;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < bytes) {
        const ssize_t n = ::pread(fd, out + done, bytes - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes reports those bytes, like a short read at the end of the
            // file; -1 means nothing was read.
            return done ? long(done) : -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return long(done);
}

bool writeAll(int fd, const void* data, size_t bytes)
{
    const auto* in = static_cast<const uint8_t*>(data);
    while (bytes) {
        const ssize_t n = ::write(fd, in, bytes);
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing counts as a failure, or the loop might never end.
        if (n <= 0) return false;
        in += n;
        bytes -= size_t(n);
    }
    return true;
}

bool writeAllAt(int fd, uint64_t offset, const void* data, size_t bytes)
{
    const auto* in = static_cast<const uint8_t*>(data);
    while (bytes) {
        const ssize_t n = ::pwrite(fd, in, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in += n;
        offset += uint64_t(n);
        bytes -= size_t(n);
    }
    return true;
}

bool writePieces(int fd, const Piece* pieces, int count)
{
    constexpr int kMost = 16;
    iovec io[kMost];
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (pieces[i].bytes) {
            // More than 16 non-empty pieces fail here, before anything is written.
            if (n == kMost) return false;
            io[n++] = {const_cast<void*>(pieces[i].data), pieces[i].bytes};
        }
    for (int at = 0; at < n;) {
        const ssize_t got = ::writev(fd, io + at, n - at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        // Past the pieces written whole, into the one written in part.
        size_t left = size_t(got);
        while (at < n && left >= io[at].iov_len) left -= io[at++].iov_len;
        // With pieces of 10 and 20 bytes and 15 written, the first is passed, left is 5, and the
        // second goes on from its byte 5 with 15 to go.
        if (at < n) {
            io[at].iov_base = static_cast<uint8_t*>(io[at].iov_base) + left;
            io[at].iov_len -= left;
        }
    }
    return true;
}

uint64_t fileSize(int fd)
{
    struct stat st {};
    // An error also gives 0, so the result does not tell it from an empty file.
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return 0;
    return uint64_t(st.st_size);
}

void processEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}

size_t audioCapacity(const TwAudioOne* audio)
{
    const size_t wanted = size_t(audio->samples) * audio->channels * (audio->bits / 8);
    const TwAudioOne* owner = audio->priv ? audio->priv : audio;
    // Samples at byte 3000 of an owner's 8000-byte buffer have 5000 bytes of room, so a wanted
    // 6000 is held to 5000. Samples outside that buffer are not limited.
    if (owner->ownBuffer && audio->buffer >= owner->ownBuffer && audio->buffer <= owner->ownBuffer + owner->ownSize) {
        const size_t room = owner->ownSize - size_t(audio->buffer - owner->ownBuffer);
        return wanted < room ? wanted : room;
    }
    return wanted;
}

int64_t truncated(double value)
{
    // Written as a negation so that NaN lands here too and gives 0. Casting a double outside the
    // int64_t range is undefined, hence both limits.
    if (!(value > -9.2e18)) return value != value ? 0 : INT64_MIN;
    if (value >= 9.2e18) return INT64_MAX;
    return int64_t(value);
}

uint8_t* threadFrameBuffer(size_t bytes)
{
    // Initial-exec TLS (from the loader's static reserve): the leak checker misreads the TLS blocks
    // that the loader allocates for a library opened later, and crashes scanning them.
    [[gnu::tls_model("initial-exec")]] thread_local std::vector<uint8_t> buffer;
    // The buffer only grows. Growing zeroes the contents and may move them, so pointers from
    // earlier calls on this thread are then invalid.
    if (buffer.size() < bytes) {
        try {
            buffer.assign(bytes, 0);
        } catch (const std::bad_alloc&) {
            buffer.clear();
            return nullptr;
        }
    }
    return buffer.data();
}

} // namespace dvplug
