// The glue's limited field reads, on a service table whose answers the test sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "xofields.h"

namespace {

int g_int = 0;
double g_float = 0;
int intGet(t_XoHostInfo*, int, int) { return g_int; }
double floatGet(t_XoHostInfo*, int, int, double) { return g_float; }
int colourGet(t_XoHostInfo*, int, int, _color_t* c, double)
{
    c->b = 1, c->g = 2, c->r = 3; // the alpha byte is left as it was
    return 1;
}

struct Host {
    Host()
    {
        std::memset(&table, 0, sizeof table);
        std::memset(&hi, 0, sizeof hi);
        table.myParamIntGet = &intGet;
        table.myParamFloatGet = &floatGet;
        table.myParamColorRGBGet = &colourGet;
        hi.functions = &table;
    }
    XoHostFunctions table;
    t_XoHostInfo hi;
};

} // namespace

TEST(Fields, ReadsAreLimited)
{
    Host h;
    struct Case {
        int stored, low, high, want;
    } ints[] = {{0, 1, 8, 1}, {9, 1, 8, 8}, {5, 1, 8, 5}, {-2147483647 - 1, 0, 10, 0}, {2147483647, 2, 50, 50}};
    for (const Case& c : ints) {
        g_int = c.stored;
        EXPECT_EQ(xo::intIn(&h.hi, 3, c.low, c.high), c.want) << c.stored;
    }
    struct Sel {
        int stored, count, want;
    } sels[] = {{3, 4, 3}, {4, 4, 0}, {-1, 2, 0}, {1, 2, 1}};
    for (const Sel& c : sels) {
        g_int = c.stored;
        EXPECT_EQ(xo::selectorIn(&h.hi, 3, c.count), c.want) << c.stored;
    }
    g_int = -5;
    EXPECT_TRUE(xo::boolOf(&h.hi, 3));
    g_int = 0;
    EXPECT_FALSE(xo::boolOf(&h.hi, 3));
    struct Flt {
        double stored, want;
    } floats[] = {{0.5, 0.5}, {-3, -1}, {300, 255}, {std::nan(""), -1}, {std::numeric_limits<double>::infinity(), 255}};
    for (const Flt& c : floats) {
        g_float = c.stored;
        EXPECT_EQ(xo::floatIn(&h.hi, 3, 0.5, -1, 255), c.want) << c.stored;
    }
    const _color_t c = xo::colourAt(&h.hi, 3, 0.5);
    EXPECT_TRUE(c.b == 1 && c.g == 2 && c.r == 3 && c.a == 255);
    EXPECT_EQ(xo::colourAt(&h.hi, 3, 0.5, 7).a, 7);
    EXPECT_EQ(xo::unitClamp(std::nan("")), 0.0);
    EXPECT_EQ(xo::unitClamp(-0.1), 0.0);
    EXPECT_EQ(xo::unitClamp(1.7), 1.0);
    EXPECT_EQ(xo::unitClamp(0.25), 0.25);
}
