// Whether an edit writes the model under the model lock: another thread holds the lock while the
// edit runs on this one and, just before it lets go, reads the model. An edit that waits for the
// lock cannot have written yet, so the reader sees the model as it was; an edit that writes
// without the lock is seen unless it takes longer than the holder waits (a sound edit never fails).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "xoaccess.h"
#include "xokeyfloat.h"

namespace vmtest {

inline bool waitsForTheLock(const std::function<void()>& edit, const std::function<bool()>& unchanged)
{
    std::atomic<bool> holding{false};
    bool sawUnchanged = false;
    std::thread holder([&] {
        XoAccessLocker lock;
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sawUnchanged = unchanged();
    });
    while (!holding) std::this_thread::yield();
    edit();
    holder.join();
    return sawUnchanged;
}

// The keys of curves as numbers (time, values, shape), to compare before and after an edit.
inline std::vector<double> keysOf(std::initializer_list<const t_Keyfloat*> curves)
{
    std::vector<double> out;
    for (const t_Keyfloat* kf : curves) {
        out.push_back(-1); // curve boundary
        for (const t_Key* k = kf ? kf->first : nullptr; k; k = k->next)
            out.insert(out.end(), {k->time, k->v[0], k->v[1], k->v[2], k->tension, k->continuity, k->bias});
    }
    return out;
}

} // namespace vmtest
