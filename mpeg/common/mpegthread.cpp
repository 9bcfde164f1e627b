/*
 * Wraps POSIX threads in a small C interface: thread start and join, a counting semaphore, a sleep
 * and processor counts. A semaphore's mutex guards its count, which a signal raises and a wait
 * lowers, blocking while it is zero. Two process-wide atomics, both zero at start, let a caller
 * force the processor count or make coming thread starts fail.
 */
#include "common/mpegthread.h"

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <unistd.h>

namespace {
std::atomic<int> cpuOverride{0};
std::atomic<int> failingCreates{0};
} // namespace

extern "C" {

int thrCreate(thrHandle* handle, thrEntry entry, void* arg)
{
    int n = failingCreates.load();
    // A failed exchange reloads n, so concurrent callers each use up a different pending failure
    // and the counter stops at zero: with 1 left, one caller gets EAGAIN and the next starts its
    // thread.
    while (n > 0 && !failingCreates.compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0) return EAGAIN;
    return pthread_create(handle, nullptr, entry, arg);
}

int thrJoin(thrHandle* handle, int)
{
    pthread_join(*handle, nullptr);
    return 0;
}

int thrNoop(thrHandle*) { return 0; }

int thrSleep(unsigned seconds) { return static_cast<int>(sleep(seconds)); }

void thrSemInit(thrSemaphore* sem, int32_t count)
{
    sem->count = count;
    pthread_mutex_init(&sem->mutex, nullptr);
    pthread_cond_init(&sem->cond, nullptr);
}

void thrSignal(thrSemaphore* sem, int32_t* previous)
{
    pthread_mutex_lock(&sem->mutex);
    if (previous) *previous = sem->count;
    ++sem->count;
    // One unit was added, so waking one waiter is enough; it rechecks the count under the mutex,
    // as wake-ups can be spurious.
    pthread_cond_signal(&sem->cond);
    pthread_mutex_unlock(&sem->mutex);
}

void thrWait(thrSemaphore* sem, int)
{
    pthread_mutex_lock(&sem->mutex);
    while (sem->count == 0) pthread_cond_wait(&sem->cond, &sem->mutex);
    --sem->count;
    pthread_mutex_unlock(&sem->mutex);
}

void thrSemDestroy(thrSemaphore* sem)
{
    pthread_mutex_destroy(&sem->mutex);
    pthread_cond_destroy(&sem->cond);
}

int thrCpuCount(int)
{
    if (int n = cpuOverride.load(); n > 0) return n;
    // The processors this process may run on: held to one core (taskset, a container's
    // limit), parallel bands would only take turns on it.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        if (const int n = CPU_COUNT(&set); n > 0) return n;
    return thrOnlineCpuCount(0);
}

int thrOnlineCpuCount(int)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

void thrSetCpuCountOverride(int count) { cpuOverride.store(count > 0 ? count : 0); }

void thrFailNextCreates(int count) { failingCreates.store(count > 0 ? count : 0); }

} // extern "C"
