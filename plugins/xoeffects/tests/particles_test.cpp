// RururedIv through a host table of its own (emission schedule, particle limit, motion, one frame
// for two renders), the sprite painters' values and clipping, and Bump's lighting against numpy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "particles.h"
#include "timehost.h"
#include "xoeffects.h"

namespace {

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

// Spots of alpha above 0: their count and centroids (8-connected).
std::vector<std::pair<double, double>> spots(const t_XoPic* p)
{
    const int W = p->width, H = p->height;
    std::vector<int> seen(size_t(W) * H, 0);
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < W * H; ++i) {
        if (seen[size_t(i)] || p->pix32[i].a == 0) continue;
        std::vector<int> stack = {i};
        seen[size_t(i)] = 1;
        double sx = 0, sy = 0, n = 0;
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            const int x = k % W, y = k / W;
            sx += x;
            sy += y;
            ++n;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
                    const int j = ny * W + nx;
                    if (!seen[size_t(j)] && p->pix32[j].a) {
                        seen[size_t(j)] = 1;
                        stack.push_back(j);
                    }
                }
        }
        out.emplace_back(sx / n, sy / n);
    }
    return out;
}

struct Particles : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
        for (int i = 0; i < RIV_FIELDS; ++i) RIV_CELLS[i] = i;
        host.hi.width = 320;
        host.hi.height = 240;
        host.hi.clipStart = 0;
        host.hi.clipEnd = 4;
        host.floats[RIV_INSEGTO] = 10; // lifetime 10 s
        host.ints[RIV_LIFETIME] = 1;
        host.floats[RIV_EMITTERRATE] = 1.0;
        host.floats[RIV_SIZEPROGRESS] = 2.0 / 320; // radius 2
        host.floats[RIV_SIZEMULTIPLIER] = 1;
        host.floats[RIV_OPACITYPROGRESS] = 1;
        host.floats[RIV_OPACITYMULTIPLIER] = 1;
        host.colours[RIV_RGBCOLOR] = _color_t{10, 20, 250, 255};
    }
    t_XoPic* render(double t)
    {
        host.hi.time = t;
        host.hi.position = t / 4;
        t_XoPic* p = RururedIvRenderVideo(host());
        if (p) host.keep(p);
        return p;
    }
    timehost::Host host;
};

} // namespace

TEST_F(Particles, OneParticleASecondAndTheLimit)
{
    EXPECT_EQ(RururedIvInit(host()), 1);
    EXPECT_EQ(host.ints[RIV_FIRSTRANDOM], 1);
    EXPECT_EQ(host.colours[RIV_RGBCOLOR].r, 255);
    EXPECT_EQ(host.colours[RIV_RGBCOLOR].b, 191);
    host.ints.clear(); // back to the test's values
    host.floats.clear();
    SetUp();
    t_XoPic* p = render(0.0);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 320 * 240; ++i) ASSERT_EQ(p->pix32[i].a, 0);
    struct Case {
        double t;
        size_t count;
    } cases[] = {{0.9, 0}, {1.1, 1}, {2.1, 2}, {3.5, 3}};
    for (const Case& c : cases) {
        p = render(c.t);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(spots(p).size(), c.count) << c.t;
        EXPECT_EQ(host.makeData, 0u);
    }
    // At most two alive at a time: the third is skipped and never retried.
    host.ints[RIV_PNUMBERLIMIT] = 1;
    host.floats[RIV_PARTICLESMAX] = 0.02;
    EXPECT_EQ(spots(render(3.5)).size(), 2u);
    // A particle that has lived its time is gone; a lifetime of 0 draws nothing.
    host.ints[RIV_PNUMBERLIMIT] = 0;
    host.floats[RIV_INSEGTO] = 1.6;
    EXPECT_EQ(spots(render(3.5)).size(), 2u); // born at 2 and 3; the first died at 2.6
    host.floats[RIV_INSEGTO] = 0;
    EXPECT_EQ(spots(render(3.5)).size(), 0u);
}

TEST_F(Particles, SameFrameEveryRenderAndMotion)
{
    host.floats[RIV_EMITTERRATE] = 6.0;
    host.ints[RIV_PARTICLETYPE] = 5; // stars with halo
    host.floats[RIV_SIZEPROGRESS] = 0.03;
    host.floats[RIV_STARTVELOCITYMAX] = 0.4;
    const t_XoPic* a = render(2.0);
    const t_XoPic* b = render(2.0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a->pix32, b->pix32, 320 * 240 * 4), 0);
    // Centre of the hull: within 10 pixels of the frame centre (spots of radius 2).
    host.ints.clear();
    host.floats.clear();
    SetUp();
    host.ints[RIV_DISTRIBUTIONRULE] = 4;
    for (const auto& s : spots(render(3.5))) EXPECT_LE(std::hypot(s.first - 160, s.second - 120), 12.0);
    // Absolute angle 0.75 at 0.5: towards -x at 50 pixels per second squared.
    const auto still = spots(render(1.9));
    ASSERT_EQ(still.size(), 1u);
    host.ints[RIV_ACC2MODE] = 1;
    host.floats[RIV_ACC2ANGLE] = 0.75;
    host.floats[RIV_ACC2VALUE] = 0.5;
    const auto moved = spots(render(1.9));
    ASSERT_EQ(moved.size(), 1u);
    // Born at 1.0: 90 quarter-frame steps of x += v dt, v -= 50 dt.
    const double expected = -50 * 0.01 * 0.01 * 90 * 89 / 2;
    EXPECT_NEAR(moved[0].first - still[0].first, expected, 1.5);
    EXPECT_NEAR(moved[0].second, still[0].second, 0.1);
}

TEST_F(Particles, WaitsForAMaskPictureAndFailsWithItsText)
{
    host.inputs[RIV_MASK] = 9;
    t_XoPic* mask = host.keep(fakehost::pic(320, 240));
    for (int i = 0; i < 320 * 240; ++i) mask->pix32[i] = _color_t{0, 0, 0, uint8_t((i % 320) > 200 ? 255 : 0)};
    host.picAt[9] = [&](double) {
        t_XoPic* p = fakehost::pic(320, 240);
        std::memcpy(p->pix32, mask->pix32, 320 * 240 * 4);
        return p;
    };
    host.ints[RIV_DISTRIBUTIONRULE] = 2; // by mask alpha (uniform): only the right part
    const auto all = spots(render(3.5));
    ASSERT_EQ(all.size(), 3u);
    for (const auto& s : all) EXPECT_GT(s.first, 198.0);
    // A birth-time mask not yet available parks the frame; the next call finishes it alike.
    host.nulls[9] = 2;               // the first call's mask at T, then a birth time
    EXPECT_EQ(render(3.5), nullptr); // the frame's own mask: refused without a text
    host.nulls[9] = 0;
    host.error.clear();
    // The frame's own mask arrives; a birth-time picture is then missing once.
    int calls = 0;
    host.picAt[9] = [&](double t) -> t_XoPic* {
        if (++calls == 2 && t != 3.5) return nullptr;
        t_XoPic* p = fakehost::pic(320, 240);
        std::memcpy(p->pix32, mask->pix32, 320 * 240 * 4);
        return p;
    };
    host.table.myRenderPic = [](t_XoHostInfo* h, intptr_t input, double t) -> t_XoPic* {
        auto* me = static_cast<timehost::Host*>(reinterpret_cast<fakehost::Host*>(h));
        t_XoPic* p = me->picAt[input](t);
        return p ? me->keep(p) : nullptr;
    };
    EXPECT_EQ(render(3.5), nullptr);
    EXPECT_NE(host.makeData, 0u);
    const t_XoPic* resumed = render(3.5);
    ASSERT_NE(resumed, nullptr);
    EXPECT_EQ(spots(resumed), all);
    EXPECT_EQ(host.makeData, 0u);
    // Colour by the birth-time mask without a Mask input fails with the host's text.
    host.inputs[RIV_MASK] = 0;
    host.ints[RIV_DISTRIBUTIONRULE] = 0;
    host.ints[RIV_COLORMODE] = 2;
    host.table.myRenderPic = [](t_XoHostInfo* h, intptr_t input, double) -> t_XoPic* {
        if (!input) static_cast<timehost::Host*>(reinterpret_cast<fakehost::Host*>(h))->error = "No input";
        return nullptr;
    };
    EXPECT_EQ(render(3.5), nullptr);
    EXPECT_EQ(host.error, "No input");
    EXPECT_EQ(host.makeData, 0u);
}

TEST(ParticlePainters, ValuesAndClipping)
{
    const uint8_t red[3] = {0, 0, 255};
    t_XoPic* p = fakehost::pic(41, 41);
    ParticleSpotPutOn(p, 20, 20, 10, 1, 1, red);
    EXPECT_EQ(p->pix32[20 * 41 + 20].r, 255);
    EXPECT_EQ(p->pix32[20 * 41 + 20].a, 255);
    EXPECT_EQ(p->pix32[20 * 41 + 30].a, 0);
    EXPECT_EQ(p->pix32[31 * 41 + 20].a, 0);
    EXPECT_GT(p->pix32[20 * 41 + 25].a, 0);
    // Radius 0 and an empty source picture paint nothing.
    t_XoPic* q = fakehost::pic(41, 41);
    ParticleSpotPutOn(q, 20, 20, 0, 1, 1, red);
    ParticleStarPutOn(q, 20, 20, 0, 1, 0, 1, 4, red, -1, nullptr);
    ParticleBallPutOn(q, 20, 20, 0, 1, 0, 0.7f, 0.1f, 0.9f, 0, 16, 1, red);
    t_XoPic* empty = fakehost::pic(0, 0);
    ParticlePicPutOn(q, empty, 20, 20, 10, 1, 0, 1);
    for (int i = 0; i < 41 * 41; ++i) ASSERT_EQ(q->pix32[i].a, 0);
    // A stroke (two rays, fixed) is a line along its angle.
    ParticleStarPutOn(q, 20, 20, 10, 1, 0, 1, 2, red, -1, nullptr);
    EXPECT_GT(q->pix32[20 * 41 + 26].a, 0);
    EXPECT_GT(q->pix32[20 * 41 + 14].a, 0);
    EXPECT_EQ(q->pix32[26 * 41 + 20].a, 0);
    // A sphere lit from the viewer is brightest in the middle.
    t_XoPic* s = fakehost::pic(41, 41);
    ParticleBallPutOn(s, 20, 20, 15, 1, 0, 0, 0.1f, 0.9f, 0, 16, 1, red);
    EXPECT_GT(s->pix32[20 * 41 + 20].r, s->pix32[20 * 41 + 32].r);
    EXPECT_EQ(ParticleBallPutOn3(s, 20, 20, 8, 1, 0, 0.7f, 0, 0.5f, 1, 16, 1, red), 1);
    ParticleBubblePutOn(s, 10, 10, 6, 1, 0, 0.7f, 0.1f, 0.2f, 1, 16, 1, red);
    // A sprite partly outside is painted as if the whole were there: a picture at x 0 against a
    // wider one reaching left of it.
    t_XoPic* narrow = fakehost::pic(20, 20);
    t_XoPic* wide = fakehost::pic(40, 20, -20, 0);
    for (auto paint : {0, 1, 2, 3}) {
        std::memset(narrow->pix32, 0, 20 * 20 * 4);
        std::memset(wide->pix32, 0, 40 * 20 * 4);
        for (t_XoPic* t : {narrow, wide}) {
            if (paint == 0) ParticleSpotPutOn(t, 2, 10, 6, 1, 1, red);
            if (paint == 1) ParticleStarPutOn2(t, 2, 10, 8, 1, 0.3f, 1, 4, red, -1, nullptr);
            if (paint == 2) ParticleBallPutOn(t, 1, 9, 7, 1, 0.2f, 0.7f, 0.2f, 0.8f, 1, 16, 1, red);
            if (paint == 3) ParticlePicPutOn(t, p, 2, 10, 12, 1, 0.4f, 1);
        }
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ(std::memcmp(narrow->pix32 + y * 20, wide->pix32 + y * 40 + 20, 20 * 4), 0) << paint << " " << y;
    }
    for (t_XoPic* t : {p, q, s, empty, narrow, wide}) fakehost::del(t);
}

namespace {

struct Bump : ::testing::Test {
    void SetUp() override
    {
        static const char* const texts[] = {"O&K", "&Cancel", "Background", "Memory allocation error"};
        for (int i = 0; i < 4; ++i) COMMON_STR[i] = texts[i];
        host.hi.width = 32;
        host.hi.height = 24;
        host.inputs[0] = 1;
        src = host.keep(fakehost::pic(32, 24));
        std::mt19937 rng(4);
        for (int i = 0; i < 32 * 24; ++i) src->pix32[i] = _color_t{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 128};
        host.pictures[1] = src;
        host.floats[3] = 0.1;
        host.floats[4] = 0.5;
        host.floats[5] = 0.3;
        host.floats[6] = 2;
        host.floats[9] = 1;
    }
    timehost::Host host;
    t_XoPic* src = nullptr;
};

} // namespace

TEST_F(Bump, FlatMapAndSlopeZero)
{
    // A flat height map lit from above: every channel scaled by ka + kd + ks.
    t_XoPic* out = host.keep(BumpRenderVideo(host()));
    ASSERT_NE(out, nullptr);
    // (Neighbours outside the picture count as height 0: the border is lit at a slant.)
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 31; ++x) {
            const int i = y * 32 + x;
            ASSERT_EQ(out->pix32[i].b, std::min(255, int(src->pix32[i].b * (0.1 + 0.5 + 0.3)))) << i;
            ASSERT_EQ(out->pix32[i].a, 128); // the height
        }
    // Slope 0: the same light everywhere whatever the heights.
    for (int i = 0; i < 32 * 24; ++i) src->pix32[i].a = uint8_t(i * 37);
    host.floats[9] = 0;
    host.floats[8] = 0.125;
    out = host.keep(BumpRenderVideo(host()));
    const double nl = std::cos(2 * 3.14159265358979323846 * 0.125);
    const double I = 0.1 + 0.5 * nl + 0.3 * std::pow(std::fabs(2 * nl - nl), 2);
    for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(out->pix32[i].g, std::min(255, int(src->pix32[i].g * I))) << i;
    // Only a mask: a grey relief of the frame's size; outside the mask the height is 0.
    host.inputs[0] = 0;
    host.inputs[1] = 2;
    t_XoPic* mask = host.keep(fakehost::pic(10, 6, 4, 2));
    for (int i = 0; i < 60; ++i) mask->pix32[i].a = 255;
    host.pictures[2] = mask;
    host.floats[9] = 1;
    host.floats[8] = 0;
    out = host.keep(BumpRenderVideo(host()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 32);
    EXPECT_EQ(out->pix32[16 * 32 + 20].r, int(200 * (0.1 + 0.5 + 0.3)));
    EXPECT_EQ(out->pix32[0].a, 0);
    EXPECT_EQ(out->pix32[4 * 32 + 8].a, 255); // the height, as without a mask
    // No input at all, and a stop.
    host.inputs[1] = 0;
    EXPECT_EQ(BumpRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "Inputs are not assigned");
    host.inputs[0] = 1;
    host.breakAfter = 0;
    EXPECT_EQ(BumpRenderVideo(host()), nullptr);
    EXPECT_EQ(host.error, "");
}

TEST_F(Bump, LightingMatchesNumpy)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy not installed";
    std::mt19937 rng(8);
    for (int i = 0; i < 32 * 24; ++i) src->pix32[i].a = uint8_t(rng());
    host.floats[9] = 3;
    host.floats[8] = 0.1;
    host.floats[7] = 0.3;
    t_XoPic* out = host.keep(BumpRenderVideo(host()));
    ASSERT_NE(out, nullptr);
    const std::string a = vmtest::tempPath("bump_src.raw"), b = vmtest::tempPath("bump_out.raw");
    vmtest::writeFile(a, src->pix32, 32 * 24 * 4);
    vmtest::writeFile(b, out->pix32, 32 * 24 * 4);
    const auto r = vmtest::run({"/usr/bin/python3", "-c",
                                "import numpy as np,sys\n"
                                "s=np.fromfile(sys.argv[1],np.uint8).reshape(24,32,4).astype(np.float64)\n"
                                "o=np.fromfile(sys.argv[2],np.uint8).reshape(24,32,4).astype(np.int64)\n"
                                "ka,kd,ks,sh,az,de,sl=0.1,0.5,0.3,2.0,0.3,0.1,3.0\n"
                                "g=32*2*sl/1280\n"
                                "h=np.pad(s[...,3]/255.0,1)\n"
                                "gx=(h[1:-1,:-2]-h[1:-1,2:])*g; gy=(h[:-2,1:-1]-h[2:,1:-1])*g\n"
                                "th=np.pi/2-2*np.pi*az; ph=2*np.pi*de\n"
                                "L=(-np.sin(ph)*np.cos(th),-np.sin(ph)*np.sin(th),np.cos(ph))\n"
                                "n=np.sqrt(1+gx*gx+gy*gy); nl=(L[2]+gx*L[0]+gy*L[1])/n\n"
                                "I=np.where(nl>0,np.maximum(0,ka+kd*nl+ks*np.abs(2*nl/n-L[2])**sh),max(ka,0))\n"
                                "e=np.minimum(255,(s[...,:3]*I[...,None]).astype(np.int64))\n"
                                "print(int(np.abs(e-o[...,:3]).max()), int((o[...,3]!=s[...,3]).sum()))\n",
                                a, b});
    EXPECT_EQ(r.output, "0 0\n");
}

TEST_F(Bump, DisplacementsKeepTheHeights)
{
    for (int i = 0; i < 32 * 24; ++i) src->pix32[i].a = uint8_t((i % 32) * 8);
    host.floats[11] = 0.5;
    for (int type : {1, 2, 3}) {
        host.ints[10] = type;
        t_XoPic* out = host.keep(BumpRenderVideo(host()));
        ASSERT_NE(out, nullptr) << type;
        for (int i = 0; i < 32 * 24; ++i) ASSERT_EQ(out->pix32[i].a, src->pix32[i].a) << type;
    }
    // Refraction with no displacement (k = 1) leaves the picture where it is.
    t_XoPic* copy = fakehost::pic(32, 24);
    std::memcpy(copy->pix32, src->pix32, 32 * 24 * 4);
    ASSERT_EQ(BumpDisplaceByGradient(copy, src, 1.0f, host()), 1);
    EXPECT_EQ(std::memcmp(copy->pix32, src->pix32, 32 * 24 * 4), 0);
    fakehost::del(copy);
}
