#include "xoaccess.h"

// Initialised statically: usable before any constructor runs, never destroyed.
pthread_mutex_t XoAccessCS = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {
thread_local int t_depth = 0; // how often this thread holds the lock
}

// The mutex is taken by the outermost entry of a thread; nested entries only count. (After a
// leave too many the count is below zero: the mutex is taken and given back at every level, as
// the recursive mutex alone would do.)
void XoAccessEnter()
{
    if (t_depth <= 0) pthread_mutex_lock(&XoAccessCS);
    ++t_depth;
}

void XoAccessLeave()
{
    if (--t_depth <= 0) pthread_mutex_unlock(&XoAccessCS);
}

bool XoAccessHeld() { return t_depth > 0; }

XoAccessReleaser::XoAccessReleaser() : depth_(t_depth)
{
    if (depth_ <= 0) return;
    t_depth = 0;
    pthread_mutex_unlock(&XoAccessCS);
}

XoAccessReleaser::~XoAccessReleaser()
{
    if (depth_ <= 0) return;
    pthread_mutex_lock(&XoAccessCS);
    t_depth = depth_;
}
