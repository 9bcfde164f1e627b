/*
 * Checks the curve functions against hand-computed values and against record bytes built without
 * the code under test. Most tests fill a Curve through XoKfKeyAdd, change key fields directly
 * where a shape or flag matters, and read the result back through XoKfValue or the chain itself.
 * The record tests work on temporary files, which the tests rewind before loading and close
 * themselves, as neither saving nor loading closes them.
 */
#include "xokeyfloat.h"

#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Holds the curve as a member, so the destructor uses XoKfReset to free the keys and leaves the
// t_Keyfloat alone. This also cleans up the keys that a refused load has already linked.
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
    // The keys are 0 at time 0 and 1 at time 1. Without ease, 0.25 gives 0.203125, and times
    // outside the keys hold the end values. With easeFrom 1 at the first key, time 0.5 is bent to
    // 0.375, which gives 0.345703125. With ease on both sides the middle stays at 0.5, while 0.25
    // is bent to 0.15625.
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
    // The period is 2, so 2.5 wraps to 0.5.
    EXPECT_DOUBLE_EQ(cv.at(2.5), cv.at(0.5));
    // The loop end stores 99, but the first key's 0 is expected, which shows that the stored value
    // is not used.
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
    // The uneven spacing gives short and long intervals, and the first and last ones lack an outer
    // neighbour, so the null cases of both functions are compared too.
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
            // s = 0 and s = 9 fall on the interval's ends, where values are copied from a key; the
            // steps between go through the interpolation.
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
    // This is 5e-6 away from the key at 1, inside the tolerance of 1e-5, so that key takes the
    // value 5 and the count stays 2.
    XoKfKeyAdd(&cv.kf, 1.000005, 0, 5, 0, 0);
    EXPECT_EQ(XoKfKeysNumber(&cv.kf), 2);
    EXPECT_DOUBLE_EQ(cv.kf.first->next->v[0], 5);
    // Here the distance is 2e-5, beyond the tolerance, so a third key appears.
    XoKfKeyAdd(&cv.kf, 1.00002, 0, 6, 0, 0);
    EXPECT_EQ(XoKfKeysNumber(&cv.kf), 3);
    // The keys at 0 and 1 are equally far from 0.5, and the earlier one is expected.
    EXPECT_EQ(XoKfNearestKey(&cv.kf, 0.5), cv.kf.first);

    Curve zero;
    // A quantity of 0 counts as one value: between the keys the first channel is interpolated and
    // the second stays 0, although the keys store 2 there.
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
    // The keys are 5e-6 apart, closer than the tolerance, and mask 2 is XoKeySelected. The
    // selected key survives although it is the later one, so the value left is 2 and the chain's
    // head has changed.
    XoKfOrder(&cv.kf, 1e-5, 2);
    ASSERT_EQ(XoKfKeysNumber(&cv.kf), 1);
    EXPECT_DOUBLE_EQ(cv.kf.first->v[0], 2);

    Curve one;
    XoKfKeyAdd(&one.kf, 5, 0, 1, 0, 0);
    // The lone key at 5 is pulled back to 2, and 2 in the range 0 to 2 becomes 1.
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
    // Copied keys must point to their new curve, or deleting the head would look at the source
    // curve's first pointer.
    EXPECT_EQ(dst.kf.first->owner, &dst.kf);
    EXPECT_EQ(dst.kf.flags, 1u);
    EXPECT_DOUBLE_EQ(dst.kf.first->next->tension, 0.5);
    EXPECT_NE(dst.kf.first, src.kf.first);
}

// The record's bytes, composed here field by field: the header (0xCF3A, the whole size), the
// curve's flags and values per key, then per key its nine doubles in file order and its flags.
// Curves of several key counts in turn, a long one between short ones.
TEST(Keyfloat, RecordBytesFieldByField)
{
    struct Row {
        int keys;
        uint32_t flags;
        uint8_t quantity;
    } rows[] = {{0, 0, 1}, {1, 1, 3}, {5, 0x80000001u, 2}, {2, 0, 1}, {0, 7, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.keys);
        Curve cv;
        cv.kf.flags = r.flags;
        cv.kf.quantity = r.quantity;
        std::vector<uint8_t> want;
        auto u32 = [&want](uint32_t v) {
            for (int i = 0; i < 4; ++i) want.push_back(uint8_t(v >> (8 * i)));
        };
        auto f64 = [&want](double v) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (int i = 0; i < 8; ++i) want.push_back(uint8_t(bits >> (8 * i)));
        };
        const uint32_t size = 11 + 76 * uint32_t(r.keys);
        want = {0x3A, 0xCF};
        u32(size);
        u32(r.flags);
        want.push_back(r.quantity);
        for (int k = 0; k < r.keys; ++k) {
            // For the first key b is 10 and its doubles run from 10 to 18 in file order, so two
            // swapped fields cannot go unnoticed. Times rise with k, so the keys stay in the order
            // they were added.
            const double b = 10.0 * (k + 1); // every field its own value
            t_Key* key = XoKfKeyAdd(&cv.kf, b, 0, b + 6, b + 7, b + 8);
            key->tension = b + 1;
            key->continuity = b + 2;
            key->bias = b + 3;
            key->easeFrom = b + 4;
            key->easeTo = b + 5;
            // The four bytes of the first key's flags differ, which exposes a wrong byte order.
            // The product is even for every k, so XoKeyLoopEnd is never set and adding the next
            // key does not wrap its time.
            key->flags = 0x01020304u * uint32_t(k + 1);
            for (int i = 0; i < 9; ++i) f64(b + i);
            u32(key->flags);
        }
        EXPECT_EQ(XoKfSave(nullptr, &cv.kf), int(size));
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(XoKfSave(f, &cv.kf), 1);
        // The file was empty before the save, so the position after it is the record's length.
        std::vector<uint8_t> got(size_t(std::ftell(f)));
        rewind(f);
        ASSERT_EQ(std::fread(got.data(), 1, got.size(), f), got.size());
        fclose(f);
        EXPECT_EQ(got, want);
    }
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
    // The size counts the 6 header bytes as well as the key: nine floats and two single bytes, 36
    // + 2.
    const uint32_t size = 6 + 38;
    fwrite(&type, 2, 1, f);
    fwrite(&size, 4, 1, f);
    const float fl[9] = {2, 0, 0, 0, 0, 0, 7, 8, 9};
    fwrite(fl, 4, 9, f);
    // The flag byte 1 must arrive as XoKeyLoopEnd in the wider flags field, and the quantity 2 as
    // that of the whole curve.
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
    // A bare header is enough, since the type is checked before anything behind it is read.
    const uint32_t osize = 6;
    fwrite(&other, 2, 1, f);
    fwrite(&osize, 4, 1, f);
    rewind(f);
    Curve none;
    EXPECT_EQ(XoKfLoad(f, &none.kf), 0);
    fclose(f);
}

namespace {

// A 0xCF3A record of keys given as {time, tension, continuity, bias, ease from, ease to, v0, v1, v2}.
FILE* curveRecord(const std::vector<std::array<double, 9>>& keys)
{
    FILE* f = tmpfile();
    const uint16_t type = 0xCF3A;
    // flags is 0 and is written twice over: once for the curve and once behind each key's nine
    // doubles.
    const uint32_t size = 11 + 76 * uint32_t(keys.size()), flags = 0;
    const uint8_t q = 1;
    fwrite(&type, 2, 1, f);
    fwrite(&size, 4, 1, f);
    fwrite(&flags, 4, 1, f);
    fwrite(&q, 1, 1, f);
    for (const auto& k : keys) {
        fwrite(k.data(), 8, 9, f);
        fwrite(&flags, 4, 1, f);
    }
    rewind(f);
    return f;
}

} // namespace

// A key whose time, value or spline setting is not a finite number is refused; keys out of
// order are sorted; a time that is not a number evaluates to the first key's values.
TEST(Keyfloat, LoadRefusesNonFiniteKeysAndSortsTheRest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int field = 0; field < 9; ++field)
        for (double bad : {nan, inf, -inf}) {
            // The bad key comes second, so a sound key is already linked when the load is refused.
            std::array<double, 9> k{1, 0, 0, 0, 0, 0, 5, 0, 0};
            k[size_t(field)] = bad;
            FILE* f = curveRecord({{0, 0, 0, 0, 0, 0, 1, 0, 0}, k});
            Curve c;
            EXPECT_EQ(XoKfLoad(f, &c.kf), 0) << "field " << field << " " << bad;
            fclose(f);
        }

    // Three keys stored as 2, 0, 1 (values 20, 0, 10): read back as 0, 1, 2.
    FILE* f = curveRecord({{2, 0, 0, 0, 0, 0, 20, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 10, 0, 0}});
    Curve c;
    ASSERT_EQ(XoKfLoad(f, &c.kf), 1);
    fclose(f);
    std::vector<double> times;
    for (t_Key* k = c.kf.first; k; k = k->next) {
        times.push_back(k->time);
        if (k->next) {
            EXPECT_EQ(k->next->prev, k);
        }
    }
    EXPECT_EQ(times, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(c.kf.first->prev, nullptr);
    EXPECT_DOUBLE_EQ(c.at(1), 10);
    // Past the last key an open curve holds its last value.
    EXPECT_DOUBLE_EQ(c.at(2.5), 20);
    EXPECT_DOUBLE_EQ(c.at(nan), 0);

    // The same on a looping curve.
    c.kf.first->next->next->flags = XoKeyLoopEnd;
    EXPECT_DOUBLE_EQ(c.at(nan), 0);
    // Here x is 5e307, which has no fractional part left, so the time wraps to the first key.
    EXPECT_TRUE(std::isfinite(c.at(1e308)));
}
