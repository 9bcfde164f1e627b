/*
 * Lets a writer callback fill a stream that ends up as a file or as bytes. For a file, the stream
 * goes to a temporary beside the target, renamed over it only once writing, flushing and closing
 * have succeeded; a failure before that removes the temporary and leaves the old file whole.
 */
#include "xosavefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

int XoWriteWholeFile(const char* path, const std::function<int(FILE*)>& writer, bool* opened)
{
    if (opened) *opened = false;
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    // An existing link is followed, so the file it names is the one replaced.
    std::string target = path;
    char resolved[PATH_MAX];
    if (::realpath(path, resolved)) target = resolved;
    // Only a regular file is replaced: a device, a pipe or a folder under the name is left alone.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        errno = EINVAL;
        return 0;
    }
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return 0;
    // umask can only be read by setting it. mkstemp creates the file as 0600, so a new file is
    // given 0666 less the mask (022 gives 0644), and a replaced one passes on its mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask));
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = e;
        return 0;
    }
    if (opened) *opened = true;
    int r = writer(f);
    int e = errno;
    // Synced before the rename, so the name does not come to stand for data not yet on disk.
    if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) {
        e = errno;
        r = 0;
    }
    if (std::fclose(f) != 0) {
        e = errno;
        r = 0;
    }
    if (r && ::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        r = 0;
    }
    if (!r) ::unlink(temp.c_str());
    errno = e;
    return r;
}

bool XoWriteToBytes(const std::function<int(FILE*)>& writer, QByteArray* bytes)
{
    char* data = nullptr;
    size_t size = 0;
    bool ok = false;
    if (FILE* f = open_memstream(&data, &size)) {
        ok = writer(f) == 1 && !std::ferror(f);
        // data and size are final only after fclose, so the copy below waits for it.
        if (std::fclose(f) != 0) ok = false;
    }
    if (bytes) *bytes = ok ? QByteArray(data, qsizetype(size)) : QByteArray();
    std::free(data);
    return ok;
}
