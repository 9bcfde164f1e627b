#include "xorunlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::string XoRunLockPath(const std::string& dir, const std::string& letters) { return dir + "/" + letters + ".lock"; }

std::string XoRecoveringMarkPath(const std::string& dir, const std::string& letters)
{
    return dir + "/" + letters + ".recovering";
}

int XoRunLockTake(const std::string& dir, const std::string& letters) { return XoRunLockTake(dir, letters, {}); }

int XoRunLockTake(const std::string& dir, const std::string& letters, const std::function<void()>& locked)
{
    const std::string path = XoRunLockPath(dir, letters);
    // A holder may unlink the file while we wait on the old inode: retry until the locked
    // descriptor is the file the name points to.
    for (int tries = 0; tries < 8; ++tries) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return -1;
        }
        if (locked) locked();
        struct stat a, b;
        if (fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            return fd;
        close(fd);
    }
    return -1;
}

bool XoRunLockHeld(const std::string& dir, const std::string& letters)
{
    const std::string path = XoRunLockPath(dir, letters);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false; // no lock file: no live run made it
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd); // releases our probe lock, if we got it
    return held;
}

void XoRunLockRelease(int fd, const std::string& path, bool unlinkFile)
{
    if (fd < 0) return;
    if (unlinkFile) unlink(path.c_str());
    close(fd);
}

XoPendingRunLock XoRecoverLock;
