/*
 * Feeds fixed times, time bases and styles to XoTimeText and compares the results with exact text,
 * then reads the separate SMPTE fields. Most rows sit on edges: signs, values a hair below a whole
 * number, a zero or NaN base, and times beyond a day.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "xotimetext.h"

namespace {

struct TextCase {
    double time, base;
    int style;
    const char* text;
};

TEST(TimeText, StylesAtTheirBases)
{
    // The two rows near 50 frames bracket the rounding to a whole number: 49.999995 must print as
    // "50", but 49.99998 keeps its decimal as "50.0". SMPTE text starts with a sign column, a
    // space or a minus.
    const TextCase cases[] = {
        // frames
        {2, 25, 0, "50"},
        {0.02, 25, 0, "0.5"},
        {1.0 / 3, 25, 0, "8.3"},
        {49.999995 / 25, 25, 0, "50"},
        {49.99998 / 25, 25, 0, "50.0"},
        {3, 0, 0, "0"},
        {-2, 25, 0, "-50"},
        {-0.02, 25, 0, "-0.5"},
        {1e7, 1000, 0, "10000000000"},
        {1e-5, 1, 0, "0"}, // a product of exactly 1e-5 above the whole number
        // SMPTE
        {0, 25, 1, " 00:00:00:00"},
        {3725.48, 25, 1, " 01:02:05:12"},
        {-1.5, 25, 1, "-00:00:01:12"},
        {90000, 25, 1, " 01:00:00:00"},
        {59.999995, 25, 1, " 00:01:00:00"},
        {0.9, 120, 1, " 00:00:00:108"},
        {0.999, 29.97, 1, " 00:00:00:29"},
        {0.4799998, 25, 1, " 00:00:00:11"}, // 11.999995 frames: the frame guard is 1e-6
        {3725.48, 25, 7, " 01:02:05:12"},
        {3, 0, 1, " 00:00:03:00"},
        {1.5, std::nan(""), 1, " 00:00:01:00"}, // a time base that is no number counts no frames
        {1e12, 25, 1, " 01:46:40:00"},
        // seconds
        {0, 25, 2, "0.00s"},
        {5.25, 25, 2, "5.25s"},
        {65.5, 25, 2, "1m 5.50s"},
        {3605, 25, 2, "1h 0m 5.00s"},
        {7265.25, 25, 2, "2h 1m 5.25s"},
        {-2, 25, 2, "-2.00s"},
        {59.999995, 25, 2, "1m 0.00s"},
        {59.996, 25, 2, "1m 0.00s"},
        {3599.999, 25, 2, "1h 0m 0.00s"},
        {86400 + 65.5, 25, 2, "1m 5.50s"},
        {90005, 25, 2, "1h 0m 5.00s"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed values name the
    // failing row.
    for (const TextCase& c : cases)
        EXPECT_EQ(XoTimeText::timeText(c.time, c.base, XoTimeStyle(c.style)).toStdString(), c.text)
            << "time " << c.time << " at " << c.base << " style " << c.style;
}

TEST(TimeText, SmpteFieldsAreOfTheMagnitude)
{
    // No correct field is -1, so one left unwritten shows up.
    int h = -1, m = -1, s = -1, f = -1;
    XoTimeText::timeSmpte(-1.5, 25, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{0, 0, 1, 12}));
    XoTimeText::timeSmpte(5.48, 25, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{0, 0, 5, 12}));
}

} // namespace
