// Worker threads for the exports' DV encoding: the render stays on the caller's thread, in frame
// order, while the frames already rendered are encoded on the workers; the caller writes them in
// order, so a file is the same whatever the number of threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dvplug {

class EncodeWorkers {
public:
    explicit EncodeWorkers(int workers);
    ~EncodeWorkers(); // waits for every job
    EncodeWorkers(const EncodeWorkers&) = delete;
    EncodeWorkers& operator=(const EncodeWorkers&) = delete;

    // Runs job on a worker; *done turns true (under the workers' lock) once it has run.
    void submit(std::function<void()> job, bool* done);
    // Waits until *done is true.
    void wait(const bool* done);
    // Whether *done is true, without waiting.
    bool isDone(const bool* done);

private:
    void loop();
    std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<std::pair<std::function<void()>, bool*>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The mean time of a piece of work, for the choice of handing it to a worker: work that takes
// less than the hand-over costs (the frame crossing to another core) stays on the caller.
class WorkCost {
public:
    void add(double seconds) { mean_ = mean_ < 0 ? seconds : mean_ + (seconds - mean_) * 0.125; }
    // Unknown until measured once: the caller does the first piece itself.
    bool worthAWorker(double seconds) const { return mean_ >= seconds; }

private:
    double mean_ = -1;
};

// Threads an export may use: VM_RENDER_THREADS when set (1 encodes on the caller's thread),
// otherwise the cores the process may run on, at most 32.
int exportThreads();

} // namespace dvplug
