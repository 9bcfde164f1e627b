// The carried effects that draw random numbers (StarGen, Crumble, Lightning, Ramifier) give the
// same frame on two threads at once as alone, while a third thread reseeds and draws from the C
// library's generator: each render has its own generator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "carried.h"
#include "fakehost.h"

using namespace fakehost;

namespace {

using Frame = std::vector<uint8_t>;

// Both globals are filled before the threads start and released or left alone until they have
// joined, so the renders read them without a lock.
t_XoPic* g_foreground = nullptr;
Shape g_path;

// The handle 0x77 links the two callbacks: field 1 yields it and renderPic accepts nothing else.
// The ids set in the test must therefore keep the picture input, and for geoGet the shape, at 1.
intptr_t inputGet(t_XoHostInfo*, int field, int) { return field == 1 ? 0x77 : 0; }
t_XoPic* renderPic(t_XoHostInfo*, intptr_t input, double) { return input == 0x77 ? g_foreground : nullptr; }
TwGeo* geoGet(t_XoHostInfo*, int field, int) { return field == 1 ? geo(g_path) : nullptr; }

// Takes over the picture and deletes it after copying. Null becomes an empty frame, which the test
// treats as a failed render.
Frame bytes(t_XoPic* p)
{
    if (!p) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(p->pix32);
    Frame f(b, b + size_t(p->width) * p->height * 4);
    del(p);
    return f;
}

void prepare(Host& h)
{
    h.hi.width = 64;
    h.hi.height = 48;
    h.hi.pixelAspect = 1.0;
    h.hi.timebase = 25;
    h.hi.clipStart = 0;
    h.hi.clipEnd = 2;
    h.hi.time = 1.3;
    // Matches the time above: 1.3 in a clip from 0 to 2 is 0.65.
    h.hi.position = 0.65;
    h.table.myParamInputGet = &inputGet;
    h.table.myRenderPic = &renderPic;
    h.table.myParamGeoGet = &geoGet;
}

// Each call builds its own Host, so concurrent renders share no parameters or error state through
// it.
Frame starGen()
{
    Host h;
    prepare(h);
    h.ints = {{1, 9}, {5, 1}, {11, 1}, {12, 1}, {13, 1}, {16, 1}};
    h.floats = {{4, 1.0}, {6, 0.5}, {7, 0.5}, {8, 0.3}, {9, 0.3}};
    h.colours[3] = {255, 220, 200, 0};
    return bytes(StarGenRenderVideo(h()));
}

Frame crumble()
{
    Host h;
    prepare(h);
    // The keys are the ids the test assigns: ints[4] is CRUMBLE_PARTICLES and floats[8] is
    // CRUMBLE_RANDOMNESS. Renumbering there means changing them here too.
    h.ints = {{4, 3}, {14, 0}};
    h.floats = {{3, 1.0}, {7, 0.4}, {8, 0.5}, {11, 0.2}};
    return bytes(CrumbleRenderVideo(h()));
}

Frame lightning()
{
    Host h;
    prepare(h);
    // Key 8 is FLASH_SEED; it stays fixed, as frames with different seeds could not be compared.
    h.ints = {{8, 3}, {9, 1}};
    h.floats = {{3, 1.0}, {4, 0.1}, {5, 0.8}, {6, 0.4}, {7, 0.1}};
    h.colours[2] = {255, 255, 255, 0};
    return bytes(LightningRenderVideo(h()));
}

Frame ramifier()
{
    Host h;
    prepare(h);
    h.ints = {{4, 4}, {5, 2}, {7, 1}};
    h.floats = {{3, 0.1}, {8, 0.8}, {9, 0.1}, {10, 0.2}, {11, 0.25}, {12, 0.4}};
    h.colours[1] = {0, 255, 0, 0};
    h.colours[2] = {240, 255, 240, 0};
    // The vector starts zeroed, so pixels the effect leaves untouched still compare equal between
    // runs.
    Frame pixels(64 * 48 * 4);
    TwVideoOne frame{};
    frame.width = frame.planeWidth = 64;
    frame.height = frame.planeHeight = 48;
    frame.layoutId = TW_LAYOUT_BGRA;
    frame.planeBuffer = pixels.data();
    // Rows are packed without padding, 64 * 4 = 256 bytes, which fits the buffer of 48 such rows
    // exactly.
    frame.planeBytesPerLine = 64 * 4;
    frame.bytesPerPixel = 4;
    return RamifierMakeVideoUMP(h(), &frame) == 1 ? pixels : Frame{};
}

} // namespace

TEST(CarriedThreads, RandomEffectsRepeatOnTwoThreads)
{
    g_foreground = pic(64, 48);
    // Alpha runs from 128 to 255, so no foreground pixel is fully transparent.
    for (int i = 0; i < 64 * 48; ++i)
        g_foreground->pix32[i] = {uint8_t(i), uint8_t(i * 3), 200, uint8_t(128 + i % 128)};
    g_path.contours = {polygon({{5, 5}, {30, 40}, {60, 10}})};
    g_path.contours[0].pop_back(); // open: two segments
    // The ids are globals shared by all renders, so they are set once here, before the first
    // render.
    CRUMBLE_BACKGROUND = 0, CRUMBLE_FOREGROUND = 1, CRUMBLE_MATTE = 2, CRUMBLE_DURATION = 3, CRUMBLE_PARTICLES = 4;
    CRUMBLE_BURST_MODE = 5, CRUMBLE_BURST_DIRECTION = 6, CRUMBLE_BURST_SPEED = 7, CRUMBLE_RANDOMNESS = 8;
    CRUMBLE_DRIFT_MODE = 9, CRUMBLE_DRIFT_DIRECTION = 10, CRUMBLE_DRIFT_STRENGTH = 11, CRUMBLE_FRICTION = 12;
    CRUMBLE_FADE_MODE = 13, CRUMBLE_ORDER = 14, CRUMBLE_CENTRE = 15;
    FLASH_BACKGROUND = 0, FLASH_SHAPE = 1, FLASH_COLOUR = 2, FLASH_INTENSITY = 3, FLASH_SPACING = 4;
    FLASH_ROUGHNESS = 5, FLASH_RATE = 6, FLASH_GLOW = 7, FLASH_SEED = 8, FLASH_ENDS = 9;
    RAMI_ORIGIN = 0, RAMI_ROOT_COLOUR = 1, RAMI_TIP_COLOUR = 2, RAMI_ANGLE = 3, RAMI_MODE = 4, RAMI_COUNT = 5;
    RAMI_SPREAD = 6, RAMI_TRUNKS = 7, RAMI_WIGGLE = 8, RAMI_TIP = 9, RAMI_ROOT = 10, RAMI_LENGTH = 11, RAMI_GROWTH = 12;
    const struct {
        const char* name;
        std::function<Frame()> render;
    } effects[] = {{"StarGen", starGen}, {"Crumble", crumble}, {"Lightning", lightning}, {"Ramifier", ramifier}};
    for (const auto& e : effects) {
        // The reference is rendered before any other thread of this round starts.
        const Frame alone = e.render();
        // Without this check, an effect that fails every time would pass, since empty frames
        // compare equal.
        ASSERT_FALSE(alone.empty()) << e.name;
        std::atomic<bool> stop{false};
        std::thread noise([&] {
            unsigned s = 1;
            while (!stop.load()) {
                std::srand(s++);
                for (int i = 0; i < 100; ++i) (void)std::rand();
            }
        });
        // Each thread writes its own array, and the comparisons read them after the joins.
        Frame a[3], b[3];
        std::thread ta([&] {
            for (Frame& f : a) f = e.render();
        });
        std::thread tb([&] {
            for (Frame& f : b) f = e.render();
        });
        ta.join();
        tb.join();
        // Set after both renderers have joined, so the generator stays disturbed until they
        // finish; the noise loop ends on nothing else.
        stop = true;
        noise.join();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a[i], alone) << e.name << " " << i;
            EXPECT_EQ(b[i], alone) << e.name << " " << i;
        }
    }
    del(g_foreground);
}
