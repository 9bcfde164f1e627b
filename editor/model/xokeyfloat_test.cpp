#include "xokeyfloat.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace {

struct Curve {
    t_Keyfloat kf{};
    Curve() { kf.quantity = 1; }
    ~Curve() { XoKfReset(&kf); }
    double at(double t)
    {
        double v[3];
        XoKfValue(&kf, t, v);
        return v[0];
    }
};

} // namespace

TEST(Keyfloat, HermiteValuesWithAndWithoutEase)
{
    struct Case {
        double easeFrom0, easeTo1, t, expected;
    } cases[] = {
        {0, 0, 0.5, 0.5}, {0, 0, 0.25, 0.203125},          {0, 0, -1, 0}, {0, 0, 2, 1}, {1, 0, 0.5, 0.345703125},
        {1, 1, 0.5, 0.5}, {1, 1, 0.25, 0.110931396484375},
    };
    for (const Case& c : cases) {
        Curve cv;
        t_Key* a = XoKfKeyAdd(&cv.kf, 0, 0, 0, 0, 0);
        t_Key* b = XoKfKeyAdd(&cv.kf, 1, 0, 1, 0, 0);
        a->easeFrom = c.easeFrom0;
        b->easeTo = c.easeTo1;
        EXPECT_DOUBLE_EQ(cv.at(c.t), c.expected) << c.easeFrom0 << " " << c.easeTo1 << " at " << c.t;
    }
}

TEST(Keyfloat, LoopingCurve)
{
    Curve cv;
    XoKfKeyAdd(&cv.kf, 0, 0, 0, 0, 0);
    XoKfKeyAdd(&cv.kf, 1, 0, 10, 0, 0);
    XoKfKeyAdd(&cv.kf, 2, 0, 99, 0, 0)->flags |= XoKeyLoopEnd;
    EXPECT_DOUBLE_EQ(cv.at(2.5), cv.at(0.5));
    EXPECT_DOUBLE_EQ(cv.at(2), 0);
    EXPECT_DOUBLE_EQ(cv.at(-1), 0);
    // Adding beyond the loop end changes the key at the wrapped time.
    XoKfKeyAdd(&cv.kf, 3, 0, 7, 0, 0);
    EXPECT_EQ(XoKfKeysNumber(&cv.kf), 3);
    EXPECT_DOUBLE_EQ(cv.kf.first->next->v[0], 7);
}

TEST(Keyfloat, IntervalValueIsTheCurvesValue)
{
    // Three values a key, shaped keys (tension, continuity, bias, ease) at uneven times.
    Curve cv;
    cv.kf.quantity = 3;
    const double times[] = {0.0, 0.3, 0.35, 1.2, 2.0};
    for (int i = 0; i < 5; ++i) {
        t_Key* k = XoKfKeyAdd(&cv.kf, times[i], 0, i * i, 5 - i, (i % 2) * 3.5);
        k->tension = 0.25 * i - 0.5;
        k->continuity = i == 2 ? 1 : -0.3;
        k->bias = 0.1 * i;
        k->easeFrom = i == 1 ? 0.5 : 0;
        k->easeTo = i == 3 ? 1 : 0;
    }
    for (t_Key* a = cv.kf.first; a->next; a = a->next)
        for (int s = 0; s <= 9; ++s) {
            const double t = a->time + (a->next->time - a->time) * s / 9;
            double whole[3], interval[3];
            XoKfValue(&cv.kf, t, whole);
            XoKfIntervalValue(a, t, 3, interval);
            for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(interval[c], whole[c]) << "t " << t << " value " << c;
        }
}

TEST(Keyfloat, KeyAddToleranceNearestAndQuantity)
{
    Curve cv;
    XoKfKeyAdd(&cv.kf, 0, 0, 0, 0, 0);
    XoKfKeyAdd(&cv.kf, 1, 0, 1, 0, 0);
    XoKfKeyAdd(&cv.kf, 1.000005, 0, 5, 0, 0);
    EXPECT_EQ(XoKfKeysNumber(&cv.kf), 2);
    EXPECT_DOUBLE_EQ(cv.kf.first->next->v[0], 5);
    XoKfKeyAdd(&cv.kf, 1.00002, 0, 6, 0, 0);
    EXPECT_EQ(XoKfKeysNumber(&cv.kf), 3);
    EXPECT_EQ(XoKfNearestKey(&cv.kf, 0.5), cv.kf.first);

    Curve zero;
    zero.kf.quantity = 0;
    XoKfKeyAdd(&zero.kf, 0, 0, 1, 2, 3);
    XoKfKeyAdd(&zero.kf, 1, 0, 1, 2, 3);
    double v[3];
    XoKfValue(&zero.kf, 0.5, v);
    EXPECT_DOUBLE_EQ(v[0], 1);
    EXPECT_DOUBLE_EQ(v[1], 0);
    EXPECT_EQ(XoKfQuantity(&zero.kf), 1);
}

TEST(Keyfloat, OrderTrimCopy)
{
    Curve cv;
    t_Key* a = XoKfKeyAdd(&cv.kf, 0, 0, 1, 0, 0);
    t_Key* b = XoKfKeyAdd(&cv.kf, 1, 0, 2, 0, 0);
    b->time = 5e-6; // dragged next to the first key
    b->flags = XoKeySelected;
    (void)a;
    XoKfOrder(&cv.kf, 1e-5, 2);
    ASSERT_EQ(XoKfKeysNumber(&cv.kf), 1);
    EXPECT_DOUBLE_EQ(cv.kf.first->v[0], 2);

    Curve one;
    XoKfKeyAdd(&one.kf, 5, 0, 1, 0, 0);
    XoKfTrim(&one.kf, 0, 2);
    EXPECT_DOUBLE_EQ(one.kf.first->time, 1.0);

    Curve src;
    src.kf.quantity = 3;
    src.kf.flags = 1;
    XoKfKeyAdd(&src.kf, 0, 0, 1, 2, 3);
    XoKfKeyAdd(&src.kf, 2, 0, 4, 5, 6)->tension = 0.5;
    Curve dst;
    ASSERT_EQ(XoKfCopyTo(&dst.kf, &src.kf), 1);
    ASSERT_EQ(XoKfKeysNumber(&dst.kf), 2);
    EXPECT_EQ(dst.kf.first->owner, &dst.kf);
    EXPECT_EQ(dst.kf.flags, 1u);
    EXPECT_DOUBLE_EQ(dst.kf.first->next->tension, 0.5);
    EXPECT_NE(dst.kf.first, src.kf.first);
}

TEST(Keyfloat, RecordRoundTripAndOlderRecord)
{
    Curve cv;
    cv.kf.quantity = 3;
    XoKfKeyAdd(&cv.kf, 0.5, 0, 1, 2, 3)->bias = -0.25;
    XoKfKeyAdd(&cv.kf, 1.5, 0, 4, 5, 6)->flags = XoKeyLoopEnd;
    FILE* f = tmpfile();
    EXPECT_EQ(XoKfSave(nullptr, &cv.kf), 11 + 76 * 2);
    ASSERT_EQ(XoKfSave(f, &cv.kf), 1);
    EXPECT_EQ(ftell(f), 11 + 76 * 2);
    rewind(f);
    Curve back;
    ASSERT_EQ(XoKfLoad(f, &back.kf), 1);
    ASSERT_EQ(XoKfKeysNumber(&back.kf), 2);
    EXPECT_EQ(back.kf.quantity, 3);
    EXPECT_DOUBLE_EQ(back.kf.first->bias, -0.25);
    EXPECT_DOUBLE_EQ(back.kf.first->next->v[2], 6);
    EXPECT_EQ(back.kf.first->next->flags, XoKeyLoopEnd);
    fclose(f);

    // 0xBF09: nine floats, the values per key byte and a flag byte per key.
    f = tmpfile();
    const uint16_t type = 0xBF09;
    const uint32_t size = 6 + 38;
    fwrite(&type, 2, 1, f);
    fwrite(&size, 4, 1, f);
    const float fl[9] = {2, 0, 0, 0, 0, 0, 7, 8, 9};
    fwrite(fl, 4, 9, f);
    const uint8_t q = 2, kflags = 1;
    fwrite(&q, 1, 1, f);
    fwrite(&kflags, 1, 1, f);
    rewind(f);
    Curve old;
    ASSERT_EQ(XoKfLoad(f, &old.kf), 1);
    ASSERT_EQ(XoKfKeysNumber(&old.kf), 1);
    EXPECT_EQ(old.kf.quantity, 2);
    EXPECT_DOUBLE_EQ(old.kf.first->time, 2);
    EXPECT_DOUBLE_EQ(old.kf.first->v[1], 8);
    EXPECT_EQ(old.kf.first->flags, 1u);
    fclose(f);

    // Another record type is refused.
    f = tmpfile();
    const uint16_t other = 0xCF47;
    const uint32_t osize = 6;
    fwrite(&other, 2, 1, f);
    fwrite(&osize, 4, 1, f);
    rewind(f);
    Curve none;
    EXPECT_EQ(XoKfLoad(f, &none.kf), 0);
    fclose(f);
}
