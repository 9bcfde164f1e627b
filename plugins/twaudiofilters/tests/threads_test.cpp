// Two threads rendering one instance: each call holds the instance's record for itself, so the
// record, its core and the stream position are never touched by two calls at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cells.h"
#include "velmira/xorecords.h"

namespace {

// One clip: its user-data word, shared by the calls of both threads.
std::atomic<void*> g_word{nullptr};
// Guards g_made, which renderSound extends from both threads.
std::mutex g_sounds;
// Input sounds handed out by renderSound, kept until both runs are over and freed at the end of
// the test. A render must return a sound of its own: twoThreads frees what it gets, so an input
// returned there would be freed twice.
std::vector<t_XoSound*> g_made;

// Both ends are rounded to the sample grid separately, so ranges that share an end leave no gap or
// overlap: 0.04 to 0.08 s at 48000 gives 3840 - 1920 = 1920 frames. The data starts as silence.
t_XoSound* makeSound(double from, double to, uint32_t rate, uint32_t channels)
{
    auto* s = new t_XoSound{};
    s->from = from;
    s->to = to;
    s->rate = rate;
    s->channels = uint16_t(channels);
    s->samples = uint32_t(std::llround(to * rate + 0.0001) - std::llround(from * rate + 0.0001));
    s->data = new float[size_t(s->samples) * channels]();
    return s;
}
void freeSound(t_XoSound* s)
{
    if (s) {
        delete[] s->data;
        delete s;
    }
}
t_XoSound* renderSound(t_XoHostInfo*, intptr_t, double t0, double t1)
{
    t_XoSound* s = makeSound(t0, t1, 48000, 2);
    for (uint32_t i = 0; i < s->samples * 2; ++i) s->data[i] = float(std::sin(i * 0.01));
    std::lock_guard<std::mutex> lock(g_sounds);
    g_made.push_back(s);
    return s;
}
int errorSet(t_XoHostInfo*, const char*) { return 1; }
intptr_t inputGet(t_XoHostInfo*, int, int) { return 1; }
int intGet(t_XoHostInfo*, int field, int)
{
    // The answer goes by field id and must match the ids set in the test: the filter reads preset
    // 4, quality 1 and cutfreq 2000, the echo reads preset 9, and other ids give 5.
    return field == 1 ? 4 : field == 2 ? 1 : field == 3 ? 2000 : field == 4 ? 9 : 5;
}
int intSet(t_XoHostInfo*, int, int, int) { return 0; }
double floatGet(t_XoHostInfo*, int, int, double) { return 0.5; }
void* wordGet(t_XoHostInfo*) { return g_word.load(); }
int wordSet(t_XoHostInfo*, void* p)
{
    g_word.store(p);
    return 1;
}

struct Host {
    XoHostFunctions table{};
    t_XoHostInfo hi{};
    Host()
    {
        table.TwErrorSet = &errorSet;
        table.XoSoundCreate = &makeSound;
        table.myParamInputGet = &inputGet;
        table.myParamIntGet = &intGet;
        table.myParamIntSet = &intSet;
        table.myParamFloatGet = &floatGet;
        table.myRenderSound = &renderSound;
        table.myClipUserDataGet = &wordGet;
        table.myClipUserDataSet = &wordSet;
        // Points into this same object, so a copied Host would still use the first one's table.
        hi.functions = &table;
    }
};

template <typename Render>
void twoThreads(Render render)
{
    std::atomic<int> wrong{0};
    auto work = [&](int offset) {
        Host h;
        for (int k = 0; k < 40; ++k) {
            // Each range is 0.04 s, or 1920 frames at 48000 Hz. One thread walks 0 to 1.6 s and
            // the other 40 to 41.6 s, so interleaved calls make the shared stream jump.
            h.hi.rangeStart = (offset + k) * 0.04;
            h.hi.rangeEnd = (offset + k + 1) * 0.04;
            t_XoSound* s = render(&h.hi);
            if (!s || s->samples != 1920) ++wrong;
            freeSound(s);
        }
    };
    std::thread a(work, 0), b(work, 1000);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

TEST(Threads, TwoThreadsOnOneFilterAndOneDelay)
{
    // Field ids as a host would have handed them out.
    FilterCells& lp = g_filter[3];
    lp.input = 0;
    lp.preset = 1;
    lp.quality = 2;
    lp.cutfreq = 3;
    twoThreads(&AfxFiltersLowpassRenderAudio);
    Host h;
    // The filter and the delay share g_word but keep records of different types, so the filter's
    // record must be gone before the echo runs.
    AfxFiltersLowpassDeleteUserData(&h.hi);
    EXPECT_EQ(g_word.load(), nullptr);

    DelayCells& echo = g_delay[1];
    echo.input = 0;
    echo.preset = 4;
    echo.outgain = 5;
    echo.wetness = 6;
    echo.cutfreq = 7;
    echo.numechoes = 8;
    for (int i = 0; i < 5; ++i) {
        echo.delay[i] = 10 + i;
        echo.decay[i] = 20 + i;
    }
    twoThreads(&AfxDelayEchoRenderAudio);
    AfxDelayEchoDeleteUserData(&h.hi);
    EXPECT_EQ(g_word.load(), nullptr);
    for (t_XoSound* s : g_made) freeSound(s);
    g_made.clear();
}
