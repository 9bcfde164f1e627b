// Opening files that a user or another program can put anything under (a folder, a named pipe,
// a device): only a regular file is opened, and opening never waits on what it finds.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vmregular {

// errno EISDIR for a folder, EINVAL for anything else that is not a regular file.
inline int refuse(mode_t mode, bool* notRegular)
{
    if (notRegular) *notRegular = true;
    errno = S_ISDIR(mode) ? EISDIR : EINVAL;
    return -1;
}

} // namespace vmregular

// The descriptor of path opened with flags (O_RDONLY, or a write mode with O_APPEND / O_CREAT),
// or -1 with errno set. A name that holds no regular file is refused (*notRegular set): it is
// looked at before opening, since opening a device or a pipe can wait or act on it, and the
// descriptor is checked again, since the name may change in between. A regular file under a
// link is opened.
inline int vmOpenRegular(const char* path, int flags = O_RDONLY, mode_t mode = 0666, bool* notRegular = nullptr)
{
    if (notRegular) *notRegular = false;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return vmregular::refuse(st.st_mode, notRegular);
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return vmregular::refuse(st.st_mode, notRegular);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

// As fopen for the modes "r", "r+", "a" and "a+" ("b" and "t" count for nothing), through
// vmOpenRegular; null for any other mode.
inline FILE* vmFopenRegular(const char* path, const char* mode = "rb", bool* notRegular = nullptr)
{
    if (notRegular) *notRegular = false;
    if (!mode) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    if (mode[0] == 'r')
        flags = plus ? O_RDWR : O_RDONLY;
    else if (mode[0] == 'a')
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    else {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = vmOpenRegular(path, flags, 0666, notRegular);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}
