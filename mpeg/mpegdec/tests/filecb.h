// A file opened for the reader's seek and read callbacks (splitter and callback opens).
#pragma once

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "mpegdec.h"

namespace rdtest {

struct Handle {
    int fd = -1;
    int reads = 0; // read callbacks taken
    explicit Handle(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (fd >= 0) ::close(fd);
    }
};

inline int seekCb(void* context, uint32_t low, uint32_t high)
{
    auto* h = static_cast<Handle*>(context);
    const off_t to = off_t((uint64_t(high) << 32) | low);
    return lseek(h->fd, to, SEEK_SET) == to ? 0 : -1;
}

inline int readCb(void* context, void* buffer, int count)
{
    auto* h = static_cast<Handle*>(context);
    ++h->reads;
    const ssize_t n = ::read(h->fd, buffer, size_t(count));
    return n > 0 ? int(n) : 0;
}

// A record set up for a splitter open of path over these callbacks.
inline void initSplit(mpegDecInfo& info, const std::string& path)
{
    std::memset(&info, 0, sizeof info);
    mpegDecInfoInit(&info);
    info.file_name = path.c_str();
    info.stream_seek = seekCb;
    info.stream_read = readCb;
    info.stream_size = std::filesystem::file_size(path);
}

} // namespace rdtest
