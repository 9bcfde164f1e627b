// Run locks: a run of the editor holds an exclusive flock on "<letters>.lock" in the temporary
// directory while it writes snapshots under those letters. Only groups whose lock nobody holds
// count as lost. Descriptors are close-on-exec, so a started viewer never inherits one.
#pragma once

#include <functional>
#include <string>

std::string XoRunLockPath(const std::string& dir, const std::string& letters);
// Takes the lock (creating the file); the descriptor, or -1 when another open file holds it.
// A lock taken on a file whose name was meanwhile given to another file is let go and taken
// again, eight times at most (then -1).
int XoRunLockTake(const std::string& dir, const std::string& letters);
// The same, with `locked` called each time a lock is taken, before the name is checked.
int XoRunLockTake(const std::string& dir, const std::string& letters, const std::function<void()>& locked);
// True when some other open file (this process included) holds the lock.
bool XoRunLockHeld(const std::string& dir, const std::string& letters);
// Releases a taken lock; with unlinkFile the lock file is removed first (while still held).
void XoRunLockRelease(int fd, const std::string& path, bool unlinkFile);

// "<letters>.recovering" in the temporary directory: made before crash recovery rebuilds a
// group, removed once the recovered run has written a snapshot of its own or has ended. Found at
// a start, it tells that the editor stopped with that group's project before any of that.
std::string XoRecoveringMarkPath(const std::string& dir, const std::string& letters);

// The lock that crash recovery holds while it rebuilds a group; the history adopts it when it
// takes the run over.
struct XoPendingRunLock {
    int fd = -1;
    std::string letters;
};
extern XoPendingRunLock XoRecoverLock;
