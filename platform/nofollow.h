// Opening files that sit beside the user's under names anyone can guess: a symbolic link planted
// under the name is refused instead of followed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// As fopen for the modes "r", "w", "a" and "r+", "w+", "a+" (a "b" or "t" is taken as glibc
// does: for nothing); null for any other mode or when the name is a link.
inline FILE* vmOpenNoFollow(const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            return nullptr;
    }
    const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}
