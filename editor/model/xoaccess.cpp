#include "xoaccess.h"

// Initialised statically: usable before any constructor runs, never destroyed.
pthread_mutex_t XoAccessCS = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

namespace {
thread_local int t_depth = 0; // how often this thread holds the lock
}

void XoAccessEnter()
{
    pthread_mutex_lock(&XoAccessCS);
    ++t_depth;
}

void XoAccessLeave()
{
    --t_depth;
    pthread_mutex_unlock(&XoAccessCS);
}

bool XoAccessHeld() { return t_depth > 0; }
