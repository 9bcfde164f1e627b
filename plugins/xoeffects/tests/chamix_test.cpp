// Chamix on the real host: the step times it asks for, the dissolve of two steps against the
// numpy model of the union mix, the hold phase and the period-free case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "carried.h"
#include "carriedhost.h"
#include "dform.h"
#include "ffjudge.h"

namespace {

struct Chamix : ::testing::Test {
    Chamix()
        : fx({{DF_INPUT, &CHAMIX_INPUT},
              {DF_KEYFLOAT, &CHAMIX_BASE},
              {DF_LONG, &CHAMIX_RELATIVE},
              {DF_KEYFLOAT, &CHAMIX_STEP},
              {DF_KEYFLOAT, &CHAMIX_HOLD},
              {DF_KEYFLOAT, &CHAMIX_MIX},
              {DF_LONG, &CHAMIX_EASE}},
             &ChamixInit),
          call(fx, 32, 24)
    {
        COMMON_STR[XO_STR_NOMEM] = "Memory allocation error";
        // The input: a different noise picture for every asked time.
        handle = call.input(CHAMIX_INPUT, [this](double t) {
            const long key = std::lround(t * 1e6);
            auto it = steps.find(key);
            if (it == steps.end()) it = steps.emplace(key, carried::noise(32, 24, 0, 0, unsigned(key % 100000))).first;
            return it->second;
        });
    }
    ~Chamix() override
    {
        for (auto& [k, p] : steps) XoPicDelete(p);
    }
    void setF(int field, double v) { call.table()->myParamFloatSet(call.hi(), field, 0, 0.0, v); }
    t_XoPic* step(double t) { return steps.at(std::lround(t * 1e6)); }
    carried::Effect fx;
    carried::Call call;
    std::map<long, t_XoPic*> steps;
    intptr_t handle = 0;
};

bool same(const t_XoPic* a, const t_XoPic* b)
{
    return a->width == b->width && a->height == b->height &&
           std::memcmp(a->pix32, b->pix32, size_t(a->width) * a->height * 4) == 0;
}

} // namespace

TEST_F(Chamix, DissolvesOneStepIntoTheNext)
{
    // Init: relative base, step 0.2, hold 0, mix 0.2; the input was the track under the clip
    // (the test input replaced it).
    EXPECT_EQ(call.table()->myParamIntGet(call.hi(), CHAMIX_RELATIVE, 0), 1);
    EXPECT_NEAR(call.table()->myParamFloatGet(call.hi(), CHAMIX_STEP, 0, 0.5), 0.2, 1e-12);
    EXPECT_NEAR(call.table()->myParamFloatGet(call.hi(), CHAMIX_MIX, 0, 0.5), 0.2, 1e-12);
    call.at(0.25, 2.0, 12.0);
    t_XoPic* out = ChamixRenderVideo(call.hi());
    ASSERT_NE(out, nullptr) << call.error();
    // Period 1, phase 0.05: step 1 at 2.2 (on the half-frame grid) into step 2 at 2.4, w = 0.25.
    const auto asked = call.renders(handle);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NEAR(asked[0], 2.2, 1e-9);
    EXPECT_NEAR(asked[1], 2.4, 1e-9);
    if (carried::numpyAvailable()) {
        auto save = [](const t_XoPic* p, const char* name) {
            const std::string path = vmtest::tempPath(name);
            vmtest::writeFile(path, p->pix32, size_t(p->width) * p->height * 4);
            return path;
        };
        const auto r =
            vmtest::run({"/usr/bin/python3", XOEFFECTS_JUDGES, "mix", save(step(2.2), "a.raw"), "0", "0", "32", "24",
                         save(step(2.4), "b.raw"), "0", "0", "32", "24", "0.25", save(out, "o.raw")});
        EXPECT_EQ(r.output, "maxdiff 0 count 0\n");
    }
    XoPicDelete(out);
    // Eased: w = 0.25^2 (3 - 0.5) = 0.15625.
    call.table()->myParamIntSet(call.hi(), CHAMIX_EASE, 0, 1);
    out = ChamixRenderVideo(call.hi());
    t_XoPic* ref = mix_pics_union(step(2.2), step(2.4), 0.15625f, call.hi());
    EXPECT_TRUE(same(out, ref));
    XoPicDelete(out);
    XoPicDelete(ref);
}

TEST_F(Chamix, HoldCutAndNoPeriod)
{
    call.at(0.25, 2.0, 12.0);
    // Hold 0.1 and mix 0.1: phase 0.05 lies in the hold: step 1's copy.
    setF(CHAMIX_HOLD, 0.1);
    setF(CHAMIX_MIX, 0.1);
    t_XoPic* out = ChamixRenderVideo(call.hi());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(same(out, step(2.2)));
    XoPicDelete(out);
    // Mix 0 cuts: still the held step.
    setF(CHAMIX_MIX, 0.0);
    call.at(0.29, 2.0, 12.0);
    out = ChamixRenderVideo(call.hi());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(same(out, step(2.2)));
    XoPicDelete(out);
    // Hold and mix both 0: no period; the base step, and only finite times reach the input.
    setF(CHAMIX_HOLD, 0.0);
    for (double fps : {25.0, 0.0}) {
        call.hi()->timebase = fps;
        out = ChamixRenderVideo(call.hi());
        ASSERT_NE(out, nullptr) << fps;
        EXPECT_TRUE(same(out, step(2.0)));
        XoPicDelete(out);
    }
    for (double t : call.renders(handle)) EXPECT_TRUE(std::isfinite(t));
    // An absolute base: step 0 at the base itself.
    call.table()->myParamIntSet(call.hi(), CHAMIX_RELATIVE, 0, 0);
    setF(CHAMIX_BASE, 5.0);
    call.hi()->timebase = 25;
    out = ChamixRenderVideo(call.hi());
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(same(out, step(5.0)));
    XoPicDelete(out);
    // Without an input: null.
    call.table()->myParamInputSet(call.hi(), CHAMIX_INPUT, 0, 0);
    EXPECT_EQ(ChamixRenderVideo(call.hi()), nullptr);
}
