// Renders on several threads at once keep their random sequences apart: equal Clouds frames
// from two threads while a third reseeds and draws from the C library's generator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "xoeffects.h"

using namespace fakehost;

namespace {

// Renders one Clouds frame with fixed parameters, first alone and then on two threads at once, and
// compares the pixels byte for byte. render() reports trouble as an empty vector, both for a null
// picture and for a later frame that differs from its first, so the size checks have to come
// before the memcmp calls.
std::vector<_color_t> render(int frames)
{
    Host host;
    host.hi.width = 96;
    host.hi.height = 64;
    host.hi.position = 0.4;
    host.colours[0] = _color_t{220, 0, 0, 0};
    host.colours[2] = _color_t{255, 255, 255, 0};
    host.floats = {{1, 0.0}, {3, 1.0}, {6, 0.8}, {7, 0.4}, {8, 1.0}};
    host.ints = {{4, 6}, {5, 12345}};
    std::vector<_color_t> first;
    for (int i = 0; i < frames; ++i) {
        t_XoPic* p = CloudsRenderVideo(host());
        if (!p) return {};
        std::vector<_color_t> px(p->pix32, p->pix32 + 96 * 64);
        del(p);
        if (first.empty())
            first = px;
        else if (std::memcmp(first.data(), px.data(), px.size() * 4) != 0)
            return {};
    }
    return first;
}

} // namespace

TEST(Clouds, EqualFramesFromTwoThreads)
{
    // The reference is rendered before the noise thread exists, so no reseeding can touch it.
    const std::vector<_color_t> alone = render(1);
    ASSERT_EQ(alone.size(), 96u * 64u);
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        unsigned s = 1;
        while (!stop.load()) {
            std::srand(s++);
            for (int i = 0; i < 100; ++i) (void)std::rand();
        }
    });
    std::vector<_color_t> a, b;
    std::thread ta([&] { a = render(4); }), tb([&] { b = render(4); });
    ta.join();
    tb.join();
    // Set before the join, since the noise loop ends only on this flag. The size assertions wait
    // until every thread is joined: a fatal one returns from the test, and destroying a joinable
    // std::thread terminates the program.
    stop = true;
    noise.join();
    ASSERT_EQ(a.size(), alone.size());
    ASSERT_EQ(b.size(), alone.size());
    EXPECT_EQ(std::memcmp(a.data(), alone.data(), alone.size() * 4), 0);
    EXPECT_EQ(std::memcmp(b.data(), alone.data(), alone.size() * 4), 0);
}
