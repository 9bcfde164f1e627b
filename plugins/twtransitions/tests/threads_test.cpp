// Two threads render one Smouldering Paper instance at two sizes, so each frame finds the other's
// map and builds its own: the map is swapped under the record's lock and every frame is whole.
#include <gtest/gtest.h>

#include <thread>

#include "effect.h"
#include "frames.h"

using namespace twtest;

TEST(SmoulderingPaperThreads, TwoThreadsShareOneInstance)
{
    Clip c("It looks like smouldering paper");
    ASSERT_NE(c.fx, nullptr);
    c.init();
    VaVavureCall second(c.clip);
    second.hi()->bitsPerPixel = 32;
    auto rt = reinterpret_cast<int (*)(t_XoHostInfo*)>(c.fx->RenderVideoFunctionRT);
    auto run = [&](t_XoHostInfo* h, int W, int H, bool* ok) {
        const auto A = picture(W, H, 1), B = picture(W, H, 2);
        const Render want = renderOnce("It looks like smouldering paper", W, H, 0.5, A, B);
        std::vector<uint32_t> out(size_t(W) * H);
        for (int k = 0; k < 40; ++k) {
            h->width = uint32_t(W);
            h->height = uint32_t(H);
            h->position = 0.5;
            h->inputA = const_cast<uint32_t*>(A.data());
            h->inputB = const_cast<uint32_t*>(B.data());
            h->output = out.data();
            if (rt(h) != 1 || out != want.out) *ok = false;
        }
    };
    bool ok1 = true, ok2 = true;
    std::thread t1(run, c.hi(), 32, 24, &ok1);
    std::thread t2(run, second.hi(), 40, 20, &ok2);
    t1.join();
    t2.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}
