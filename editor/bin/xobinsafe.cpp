#include "xobinsafe.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

int XoBinWriteFile(const QByteArray& path, const std::function<int(FILE*)>& writer, bool* opened)
{
    if (opened) *opened = false;
    if (path.isEmpty()) {
        errno = ENOENT;
        return 0;
    }
    // An existing link is followed, so the file it names is the one replaced.
    QByteArray target = path;
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved)) target = QByteArray(resolved);
    // Only a regular file is replaced: a device, a pipe or a folder under the name is left alone.
    struct stat existing;
    if (::stat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        errno = EINVAL;
        return 0;
    }
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return 0;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ::fchmod(fd, ::stat(target.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = e;
        return 0;
    }
    if (opened) *opened = true;
    int r = writer(f);
    int e = errno;
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
        e = errno;
        r = 0;
    }
    if (std::fclose(f) != 0) {
        e = errno;
        r = 0;
    }
    if (r && ::rename(temp.constData(), target.constData()) != 0) {
        e = errno;
        r = 0;
    }
    if (!r) ::unlink(temp.constData());
    errno = e;
    return r;
}
