// Named pipes in a file's place, and a deadline for code that must not wait on one: a call that
// still waits at the deadline is freed by opening the pipe's other end, so the test fails instead
// of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vmtest {

// Makes a named pipe at path (true when made).
inline bool makePipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs f on the calling thread (widgets may be made in it); true when it returned within the
// deadline. Past it, a watcher opens the pipes for reading and writing (which frees an open
// waiting on either end, and a read or a write waiting on them) until f returns; the result is
// false then.
inline bool returnsInTime(const std::function<void()>& f, std::initializer_list<std::string> pipeList,
                          std::chrono::seconds deadline = std::chrono::seconds(20))
{
    const std::vector<std::string> pipes(pipeList);
    std::mutex m;
    std::condition_variable cv;
    bool done = false, late = false;
    std::thread watcher([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, deadline, [&] { return done; })) return;
        late = true;
        std::signal(SIGPIPE, SIG_IGN); // a write after the freeing fails, not the test
        while (!done) {
            lock.unlock();
            for (const std::string& p : pipes) {
                const int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK);
                if (fd < 0) continue;
                char sink[4096];
                while (::read(fd, sink, sizeof sink) > 0) {
                }
                ::close(fd);
            }
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
        }
    });
    f();
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watcher.join();
    return !late;
}

} // namespace vmtest
