/*
 * Both openers leave the open itself to the vm calls, then turn the outcome into an XoOpenResult
 * and log a refusal. errno is saved right after the open and put back last, since the logging in
 * between can change it.
 */
#include "xoregularfile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "regularfile.h"
#include "xolog.h"

namespace {

XoOpenResult classify(int err, bool notRegular)
{
    // The flag goes first, so a refusal is never taken for a missing file, whatever errno holds.
    // ENOTDIR counts as missing: a plain file stands where the path needs a folder.
    if (notRegular) return XO_OPEN_NOT_REGULAR;
    return err == ENOENT || err == ENOTDIR ? XO_OPEN_MISSING : XO_OPEN_FAILED;
}

void logRefusal(const char* path, const char* what)
{
    if (Log) Log->update("* The %s '%s' is not a regular file: it is not used", what ? what : "file", path);
}

} // namespace

FILE* XoOpenRegular(const char* path, const char* mode, const char* what, XoOpenResult* result)
{
    bool notRegular = false;
    FILE* f = vmFopenRegular(path, mode, &notRegular);
    const int e = errno;
    if (result) *result = f ? XO_OPEN_DONE : classify(e, notRegular);
    if (notRegular) logRefusal(path, what);
    errno = e;
    return f;
}

int XoOpenRegularFd(const char* path, int flags, const char* what, XoOpenResult* result)
{
    bool notRegular = false;
    const int fd = vmOpenRegular(path, flags, 0666, &notRegular);
    const int e = errno;
    if (result) *result = fd >= 0 ? XO_OPEN_DONE : classify(e, notRegular);
    if (notRegular) logRefusal(path, what);
    errno = e;
    return fd;
}

bool XoUnreadable(XoOpenResult result) { return result == XO_OPEN_NOT_REGULAR || result == XO_OPEN_FAILED; }
