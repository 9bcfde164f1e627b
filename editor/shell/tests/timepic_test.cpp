// Time and picture helpers: segment alignment beside an exact rational reference, time texts,
// hues, pictures from images and XPM data, and the refusals of the effect frame builder.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "xopic.h"
#include "xotimepic.h"

namespace {

struct Seg {
    double a, b;
    const char* rate; // as a fraction for the reference
};

double rateOf(const char* r)
{
    double n = 0, d = 1;
    if (std::sscanf(r, "%lf/%lf", &n, &d) < 1) return 0;
    return n / d;
}

TEST(SegAlign, EdgeCases)
{
    struct Case {
        double a, b, rate, s, e;
    } cases[] = {
        {1.0, 1.0, 25, 1.0, 1.04},                   // empty: one frame
        {0.03, 0.05, 25, 0.0, 0.08},                 //
        {0.5, -1.0, 25, 0.0, 0.52},                  // either order, lower bound first
        {400000, 500000, 25, 356400 - 0.04, 356400}, // beyond the end
        {2.0, 2.0 + 1e-7, 25, 2.0, 2.04},            // end a hair past a boundary stays
        {2.0, 2.02, 25, 2.0, 2.04},                  // half a frame past moves up
        {2.0 - 1e-8, 3.0, 25, 2.0, 3.0},             // start a hair below moves up
        {2.0 - 1.5e-5 / 25, 3.0, 25, 1.96, 3.0},     // start past the tolerance below moves down
        {2.0, 3.0 + 1.5e-5 / 25, 25, 2.0, 3.04},     // end past the tolerance moves up
        {std::nan(""), 1.0, 25, 0.0, 1.0},           // not a time: taken as 0
        {1e300, -1e300, 25, 0.0, 356400},            // no overflow of the whole part
    };
    for (const Case& c : cases) {
        double s = c.a, e = c.b;
        XoTimeSegAlign(&s, &e, c.rate);
        EXPECT_NEAR(s, c.s, 1e-9) << c.a << " " << c.b;
        EXPECT_NEAR(e, c.e, 1e-9) << c.a << " " << c.b;
    }
}

TEST(SegAlign, MatchesAnExactReference)
{
    std::vector<Seg> segs;
    const char* rates[] = {"25", "2997/100", "30000/1001", "50", "24000/1001"};
    const double pairs[][2] = {
        {0, 0}, {0.013, 0.021}, {1.5, 7.25},         {10.01, 10.02},  {3599.99, 3600.0}, {-2, 5},
        {7, 3}, {100.5, 100.5}, {356399.99, 356500}, {12.345, 678.9}, {0.0334, 0.0334},  {1001.0, 1001.001}};
    for (const char* r : rates)
        for (auto& p : pairs) segs.push_back({p[0], p[1], r});
    QTemporaryDir dir;
    const std::string in = dir.filePath("in.txt").toStdString();
    FILE* f = std::fopen(in.c_str(), "w");
    ASSERT_TRUE(f);
    for (const Seg& s : segs) std::fprintf(f, "%.17g %.17g %s\n", s.a, s.b, s.rate);
    std::fclose(f);
    const std::string cmd = std::string(VM_PYTHON) + " " + VM_SEGALIGN_REF + " < " + in;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    for (const Seg& s : segs) {
        double rs = 0, re = 0;
        ASSERT_EQ(std::fscanf(p, "%lf %lf", &rs, &re), 2);
        double a = s.a, b = s.b;
        XoTimeSegAlign(&a, &b, rateOf(s.rate));
        EXPECT_NEAR(a, rs, 1e-9) << s.a << " " << s.b << " at " << s.rate;
        EXPECT_NEAR(b, re, 1e-9) << s.a << " " << s.b << " at " << s.rate;
    }
    EXPECT_EQ(pclose(p), 0);
}

bool g_haveView = false;
XoTimeStyle g_style = XO_TIME_FRAMES;
bool source(double* base, XoTimeStyle* style)
{
    if (!g_haveView) return false;
    *base = 25;
    *style = g_style;
    return true;
}

TEST(TimeText, CurrentViewOrSecondsAt25)
{
    XoSetTimeTextSource(nullptr);
    EXPECT_EQ(XoTimeToString(2.0), XoTimeText::timeText(2.0, 25, XO_TIME_SECONDS));
    XoSetTimeTextSource(source);
    EXPECT_EQ(XoTimeToString(2.0), XoTimeText::timeText(2.0, 25, XO_TIME_SECONDS));
    g_haveView = true;
    EXPECT_EQ(XoTimeToString(2.0), XoTimeText::timeText(2.0, 25, XO_TIME_FRAMES));
    XoSetTimeTextSource(nullptr);
    g_haveView = false;
}

// Time code at 25 frames a second: a time on a frame is that frame; one between two frames (where
// a fill-mode move may put a clip) adds the part of its frame, so it never reads as the frame
// before it. The frames and seconds styles show fractions of their own.
TEST(TimeText, TimeCodeBetweenTwoFramesShowsThePartOfItsFrame)
{
    XoSetTimeTextSource(source);
    g_haveView = true;
    struct Case {
        double t;
        XoTimeStyle style;
        const char* text;
    } cases[] = {
        {0.24, XO_TIME_SMPTE, " 00:00:00:06"},       {0.2583, XO_TIME_SMPTE, " 00:00:00:06.45"},
        {0.28, XO_TIME_SMPTE, " 00:00:00:07"},       {3.2583, XO_TIME_SMPTE, " 00:00:03:06.45"},
        {-0.2583, XO_TIME_SMPTE, "-00:00:00:06.45"}, {61.0 + 0.5 / 25, XO_TIME_SMPTE, " 00:01:01:00.50"},
        {1.0 - 1e-9, XO_TIME_SMPTE, " 00:00:01:00"}, {0.2583, XO_TIME_FRAMES, "6.5"},
        {0.2583, XO_TIME_SECONDS, "0.26s"},
    };
    for (const Case& c : cases) {
        g_style = c.style;
        EXPECT_EQ(XoTimeToString(c.t).toStdString(), c.text) << c.t << " style " << c.style;
    }
    g_style = XO_TIME_FRAMES;
    g_haveView = false;
    XoSetTimeTextSource(nullptr);
}

TEST(Hue, TableRows)
{
    struct Case {
        int hue, r, g, b;
    } cases[] = {{0, 255, 0, 0},
                 {255, 255, 255, 0},
                 {256, 254, 255, 0},
                 {510, 0, 255, 0},
                 {765, 0, 255, 255},
                 {1020, 0, 0, 255},
                 {1275, 255, 0, 255},
                 {1529, 255, 0, 1},
                 {1600, 255, 0, 186},
                 {-10, 255, 246, 0},
                 // the last hue of each row
                 {509, 1, 255, 0},
                 {764, 0, 255, 254},
                 {1019, 0, 1, 255},
                 {1274, 254, 0, 255}};
    for (const Case& c : cases) {
        unsigned char r, g, b;
        hue_to_rgb(c.hue, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.hue;
        EXPECT_EQ(g, c.g) << c.hue;
        EXPECT_EQ(b, c.b) << c.hue;
    }
}

const uint8_t* px(t_XoPic* p, int x, int y) { return reinterpret_cast<uint8_t*>(p->pix32) + 4 * (y * p->width + x); }

TEST(Pictures, FromImageMirrorsAndTakesAlphaFromRed)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::black);
    img.setPixel(0, 0, qRgb(255, 255, 255)); // white top left
    img.setPixel(1, 0, qRgb(250, 10, 20));
    img.setPixel(2, 1, qRgb(200, 100, 50)); // red not above 240
    t_XoPic* p = XoPicFromQImage(&img);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 3);
    EXPECT_EQ(p->height, 2);
    // Rows reversed: the image's top row is the picture's second.
    EXPECT_EQ(px(p, 0, 1)[3], 255);
    EXPECT_EQ(px(p, 1, 1)[0], 20);
    EXPECT_EQ(px(p, 1, 1)[1], 10);
    EXPECT_EQ(px(p, 1, 1)[2], 250);
    EXPECT_EQ(px(p, 1, 1)[3], 250);
    EXPECT_EQ(px(p, 2, 0)[2], 200);
    EXPECT_EQ(px(p, 2, 0)[3], 0);
    EXPECT_EQ(px(p, 0, 0)[3], 0); // black: transparent
    XoPicDelete(p);
    // Alpha from a red above 240 only.
    QImage edge(2, 1, QImage::Format_RGB32);
    edge.setPixel(0, 0, qRgb(240, 255, 255));
    edge.setPixel(1, 0, qRgb(241, 0, 0));
    p = XoPicFromQImage(&edge);
    ASSERT_TRUE(p);
    EXPECT_EQ(px(p, 0, 0)[3], 0);
    EXPECT_EQ(px(p, 1, 0)[3], 241);
    XoPicDelete(p);
    QImage none;
    EXPECT_EQ(XoPicFromQImage(&none), nullptr);
    EXPECT_EQ(XoPicFromQImage(nullptr), nullptr);
}

TEST(Pictures, FromXpmIsOpaqueAndSamplesAreComplete)
{
    static const char* xpm[] = {"2 2 2 1", "a c #FF0000", "b c #0000FF", "ab", "bb"};
    t_XoPic* p = XoPicFromXPM(xpm);
    ASSERT_TRUE(p);
    EXPECT_EQ(px(p, 0, 1)[2], 255); // red, top left of the XPM, now in the second row
    EXPECT_EQ(px(p, 0, 0)[0], 255); // blue
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(px(p, x, y)[3], 255);
    XoPicDelete(p);
    struct Sample {
        const char* const* xpm;
        int colours;
    } samples[] = {{XpmFXInput, 249}, {XpmAInput, 207}, {XpmBInput, 173}};
    for (const Sample& s : samples) {
        int w = 0, h = 0, n = 0, cpp = 0;
        ASSERT_EQ(std::sscanf(s.xpm[0], "%d %d %d %d", &w, &h, &n, &cpp), 4);
        EXPECT_EQ(w, 60);
        EXPECT_EQ(h, 45);
        EXPECT_EQ(n, s.colours);
        EXPECT_EQ(cpp, 2);
        t_XoPic* q = XoPicFromXPM(const_cast<const char**>(s.xpm));
        ASSERT_TRUE(q);
        EXPECT_EQ(q->width, 60);
        EXPECT_EQ(q->height, 45);
        XoPicDelete(q);
    }
}

TEST(IconFrames, RefusalsTouchNoPicture)
{
    t_XoPic* pics[2] = {nullptr, nullptr};
    EXPECT_FALSE(buildIconFrames(nullptr, nullptr, 8, 6, pics, 2));
    TwEffect audioOnly(QStringLiteral("Audio only"), "TEST", 1, nullptr);
    audioOnly.RenderAudioFunction = reinterpret_cast<void*>(1);
    EXPECT_FALSE(buildIconFrames(nullptr, &audioOnly, 8, 6, pics, 2));
    TwEffect three(QStringLiteral("Three inputs"), "TES3", 1, nullptr);
    three.RenderVideoFunction = reinterpret_cast<void*>(1);
    DForm form;
    for (const char* n : {"inA", "inB", "inC"}) form.fieldAdd(DF_INPUT, n, 1);
    three.df = &form;
    EXPECT_FALSE(buildIconFrames(nullptr, &three, 8, 6, pics, 2));
    three.df = nullptr;
    EXPECT_EQ(pics[0], nullptr);
    EXPECT_EQ(pics[1], nullptr);
}

} // namespace
