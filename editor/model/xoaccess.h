// The process-wide recursive model lock.
//
// Every thread that reads or changes projects, timelines, tracks, clips or shapes holds it;
// the same thread may take it again while it holds it.
#pragma once

#include <cassert>
#include <pthread.h>

extern pthread_mutex_t XoAccessCS;

void XoAccessEnter();
void XoAccessLeave();
// Whether the calling thread holds the model lock.
bool XoAccessHeld();

// At the model's mutators: in debug builds a change made without the lock stops the program.
#ifdef NDEBUG
#define XO_ASSERT_MODEL_LOCKED() ((void)0)
#else
#define XO_ASSERT_MODEL_LOCKED() assert(XoAccessHeld() && "model changed without the model lock")
#endif

// Holds the model lock for a scope.
class XoAccessLocker {
public:
    XoAccessLocker() { XoAccessEnter(); }
    ~XoAccessLocker() { XoAccessLeave(); }
    XoAccessLocker(const XoAccessLocker&) = delete;
    XoAccessLocker& operator=(const XoAccessLocker&) = delete;
};

// Gives the model lock up for a scope, at whatever depth the thread holds it, and takes it back
// at that depth: a wait for another thread that may need the lock.
class XoAccessReleaser {
public:
    XoAccessReleaser();
    ~XoAccessReleaser();
    XoAccessReleaser(const XoAccessReleaser&) = delete;
    XoAccessReleaser& operator=(const XoAccessReleaser&) = delete;

private:
    int depth_;
};
