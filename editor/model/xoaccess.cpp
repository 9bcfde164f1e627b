#include "xoaccess.h"

// Initialised statically: usable before any constructor runs, never destroyed.
pthread_mutex_t XoAccessCS = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void XoAccessEnter()
{
    pthread_mutex_lock(&XoAccessCS);
}

void XoAccessLeave()
{
    pthread_mutex_unlock(&XoAccessCS);
}
