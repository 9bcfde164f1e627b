/*
 * Passes encoding jobs from callers to a fixed set of threads through one first-in, first-out
 * queue. A single mutex guards the queue, the stop flag and the callers' done flags, so a flag
 * must outlive its job and is read through wait or isDone. The destructor lets the queue run empty
 * before it joins the threads.
 */
#include "encodeworkers.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace dvplug {

EncodeWorkers::EncodeWorkers(int workers)
{
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
}

EncodeWorkers::~EncodeWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void EncodeWorkers::submit(std::function<void()> job, bool* done)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        *done = false;
        queue_.emplace_back(std::move(job), done);
    }
    work_.notify_one();
}

void EncodeWorkers::wait(const bool* done)
{
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return *done; });
}

bool EncodeWorkers::isDone(const bool* done)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return *done;
}

void EncodeWorkers::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return; // stopping, nothing left
        auto [job, done] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // Runs unlocked, so other jobs can be queued and run meanwhile; an exception leaving the
        // job would end the process.
        job();
        lock.lock();
        *done = true;
        // Waiters for different flags share this condition, so waking just one could pick the
        // wrong one.
        finished_.notify_all();
    }
}

int exportThreads()
{
    if (const char* v = std::getenv("VM_RENDER_THREADS")) {
        const int n = std::atoi(v);
        if (n >= 1) return std::min(n, 32);
    }
    // The cores this process may run on (taskset, cgroups), not every core of the machine.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores =
        sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 32);
}

} // namespace dvplug
