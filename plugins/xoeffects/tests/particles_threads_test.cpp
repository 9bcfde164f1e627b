// RururedIv frames rendered on two threads at once are the frame rendered alone: each render
// draws from its own generator.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "timehost.h"
#include "xoeffects.h"

namespace {

// Every host gets identical values, so any difference between frames must come from rendering.
// Position 0.75 is time 3.0 over the clip's 4 seconds, and the 10 second lifetime outlasts that
// time.
void setUp(timehost::Host& host)
{
    host.hi.width = 160;
    host.hi.height = 120;
    host.hi.clipStart = 0;
    host.hi.clipEnd = 4;
    host.hi.time = 3.0;
    host.hi.position = 0.75;
    host.floats[RIV_INSEGTO] = 10;
    host.ints[RIV_LIFETIME] = 1;
    host.ints[RIV_PARTICLETYPE] = 4; // animated stars draw from the generator
    host.floats[RIV_EMITTERRATE] = 8.0;
    host.floats[RIV_SIZEPROGRESS] = 0.05;
    host.floats[RIV_SIZEMULTIPLIER] = 1;
    host.floats[RIV_OPACITYPROGRESS] = 1;
    host.floats[RIV_OPACITYMULTIPLIER] = 1;
    host.floats[RIV_STARTVELOCITYMAX] = 0.3;
    host.colours[RIV_RGBCOLOR] = _color_t{10, 200, 250, 255};
}

} // namespace

TEST(ParticlesThreads, TwoRendersAtOnceGiveTheFrameAlone)
{
    static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
    for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
    // Field n maps to cell n. This table and COMMON_STR are shared by all hosts, so both are
    // filled before a thread starts.
    for (int i = 0; i < RIV_FIELDS; ++i) RIV_CELLS[i] = i;
    timehost::Host alone, h1, h2;
    for (timehost::Host* h : {&alone, &h1, &h2}) setUp(*h);
    t_XoPic* reference = alone.keep(RururedIvRenderVideo(alone()));
    ASSERT_NE(reference, nullptr);
    t_XoPic* a = nullptr;
    t_XoPic* b = nullptr;
    // Each thread has its own host and its own result pointer, so the test needs no lock.
    std::thread t1([&] { a = RururedIvRenderVideo(h1()); });
    std::thread t2([&] { b = RururedIvRenderVideo(h2()); });
    // Joining before the assertions matters: a and b are complete by then, and a failed ASSERT
    // returns early, which would terminate the program if a thread were still joinable.
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    h1.keep(a);
    h2.keep(b);
    // Exact comparison of all 76800 bytes, alpha included; the size must follow setUp's 160 by
    // 120.
    EXPECT_EQ(std::memcmp(a->pix32, reference->pix32, 160 * 120 * 4), 0);
    EXPECT_EQ(std::memcmp(b->pix32, reference->pix32, 160 * 120 * 4), 0);
}
