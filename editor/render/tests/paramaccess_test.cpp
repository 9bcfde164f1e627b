// Parameter access objects on clips of the model.
#include <gtest/gtest.h>

#include "paramaccess.h"
#include "render_util.h"
#include "twclip.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace rtest;

namespace {

struct Access : ::testing::Test {
    TwEffect* e = nullptr;
    TwClip* clip = nullptr;
    void SetUp() override
    {
        kernel();
        static TwEffect* fx = [] {
            TwEffect* x = makeEffect("Access/Colour");
            x->df->fieldAdd(DF_RGBCOLOR, "c", 1);
            x->df->fieldAdd(DF_LONG, "n", 1);
            return x;
        }();
        e = fx;
        XoAccessLocker lock;
        clip = TwClip::TwClipNew(e);
        double v[3] = {1.2, 0.5, -0.1};
        e->df->dataVectorSet(clip->data, 0, 0, 0.0, v);
        e->df->dataIntSet(clip->data, 1, 0, 31);
    }
    void TearDown() override
    {
        XoAccessLocker lock;
        delete clip;
    }
};

TEST_F(Access, ValuesColourAndUserData)
{
    TwClipParamAccess colour(clip, 0, 0), number(clip, 1, 0);
    const _color_t c = colour.paramColor32Get(0, nullptr);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 127);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(number.paramIntGet(nullptr), 31);
    EXPECT_FALSE(TwClipParamAccess::threadHoldsLock()); // value reads leave the lock
    int word = 0;
    EXPECT_EQ(number.userDataSet(&word, nullptr), 1); // stored
    EXPECT_EQ(clip->userData, &word);
    EXPECT_TRUE(TwClipParamAccess::threadHoldsLock());
    EXPECT_EQ(number.userDataGet(nullptr), &word);
    number.returned();
    EXPECT_FALSE(TwClipParamAccess::threadHoldsLock());
    number.returned(); // nothing more to release
    clip->userData = nullptr;
    TwClipParamAccess none(nullptr, 0, 0);
    EXPECT_EQ(none.userDataGet(nullptr), nullptr);
    EXPECT_EQ(none.userDataSet(&word, nullptr), 0);
    EXPECT_FALSE(TwClipParamAccess::threadHoldsLock());
}

TEST_F(Access, DeletedClipReadsEmpty)
{
    TwClip* gone;
    {
        XoAccessLocker lock;
        gone = TwClip::TwClipNew(e);
        delete gone;
    }
    TwClipParamAccess a(gone, 0, 0);
    EXPECT_EQ(a.userDataGet(nullptr), nullptr);
    int word = 0;
    EXPECT_EQ(a.userDataSet(&word, nullptr), 0); // nothing stored
    a.returned();
    EXPECT_EQ(a.paramIntGet(nullptr), 0);
    EXPECT_EQ(a.paramDoubleGet(0, nullptr), 0.0);
    const _color_t c = a.paramColor32Get(0, nullptr);
    EXPECT_EQ(c.r + c.g + c.b, 0);
    EXPECT_EQ(c.a, 255); // opaque black
}

TEST_F(Access, OnlyTheCallThatTookTheLockReleasesIt)
{
    TwClipParamAccess outer(clip, 0, 0), inner(clip, 1, 0);
    {
        UMP_PluginCallScope outerCall;
        outer.userDataGet(nullptr);
        outer.userDataGet(nullptr);
        outer.userDataGet(nullptr); // three reads, one lock
        {
            UMP_PluginCallScope innerCall; // a pulled input's plug-in call
            inner.userDataGet(nullptr);
            inner.returned();
        }
        EXPECT_TRUE(TwClipParamAccess::threadHoldsLock()); // still the outer call's
        outer.returned();
        EXPECT_FALSE(TwClipParamAccess::threadHoldsLock());
    }
    // A nested call that takes the lock itself gives it back at its own end.
    {
        UMP_PluginCallScope outerCall;
        {
            UMP_PluginCallScope innerCall;
            inner.userDataGet(nullptr);
            inner.returned();
            EXPECT_FALSE(TwClipParamAccess::threadHoldsLock());
        }
        outer.returned();
    }
    // The model lock is free again: it can be taken and released once.
    EXPECT_EQ(pthread_mutex_trylock(&XoAccessCS), 0);
    pthread_mutex_unlock(&XoAccessCS);
}

} // namespace
