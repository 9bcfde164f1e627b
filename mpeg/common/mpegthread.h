// The kit's thread layer over POSIX threads: threads, a counting semaphore
// built from a mutex and a condition variable, a sleep and the processor count.
#pragma once
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef pthread_t thrHandle;
typedef void* (*thrEntry)(void* arg);

// Count first; the owner embeds it and calls thrSemInit / thrSemDestroy.
typedef struct thrSemaphore {
    int32_t count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
} thrSemaphore;

// 0 when the thread runs; the platform's error number when it could not start.
int thrCreate(thrHandle* handle, thrEntry entry, void* arg);
int thrJoin(thrHandle* handle, int reserved);
int thrNoop(thrHandle* handle);
int thrSleep(unsigned seconds);
void thrSemInit(thrSemaphore* sem, int32_t count);
void thrSignal(thrSemaphore* sem, int32_t* previous);
void thrWait(thrSemaphore* sem, int reserved);
void thrSemDestroy(thrSemaphore* sem);
// The processors the calling thread may run on (its affinity), else the online ones.
int thrCpuCount(int reserved);
int thrOnlineCpuCount(int reserved);

// Test seams: a processor count reported instead of the platform's (0 ends the
// override), and a number of thrCreate calls from now on that fail (EAGAIN).
void thrSetCpuCountOverride(int count);
void thrFailNextCreates(int count);

#ifdef __cplusplus
}
#endif
