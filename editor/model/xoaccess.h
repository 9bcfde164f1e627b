// The process-wide recursive model lock.
//
// Every thread that reads or changes projects, timelines, tracks, clips or shapes holds it;
// the same thread may take it again while it holds it.
#pragma once

#include <pthread.h>

extern pthread_mutex_t XoAccessCS;

void XoAccessEnter();
void XoAccessLeave();

// Holds the model lock for a scope.
class XoAccessLocker {
public:
    XoAccessLocker() { XoAccessEnter(); }
    ~XoAccessLocker() { XoAccessLeave(); }
    XoAccessLocker(const XoAccessLocker&) = delete;
    XoAccessLocker& operator=(const XoAccessLocker&) = delete;
};
