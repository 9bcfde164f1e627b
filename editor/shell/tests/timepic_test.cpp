// Time and picture helpers: segment alignment beside an exact rational reference, time texts,
// hues, pictures from images and XPM data, and the effect frame builder: its refusals and the frames
// it renders through each video entry.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dform.h"
#include "effect.h"
#include "twclip.h"
#include "velmira/xohost.h"
#include "velmira/xorecords.h"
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
double g_base = 25;
bool source(double* base, XoTimeStyle* style)
{
    if (!g_haveView) return false;
    *base = g_base;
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

// Time code: a time on a frame is that frame; one between two frames (where a fill-mode move may
// put a clip, or a clip made at another rate ends) is the frame it lies in and the part of it, so
// it never reads as a later frame or the one before. At 29.97 frames a second a second of the
// clock begins inside frame 119 (3.9706 s to 4.004 s): 4.002 s lies in that frame, 03:29, not
// in 04:00. The frames and seconds styles show fractions of their own.
TEST(TimeText, TimeCodeBetweenTwoFramesShowsThePartOfItsFrame)
{
    XoSetTimeTextSource(source);
    g_haveView = true;
    struct Case {
        double t, base;
        XoTimeStyle style;
        const char* text;
    } cases[] = {
        {0.24, 25, XO_TIME_SMPTE, " 00:00:00:06"},
        {0.2583, 25, XO_TIME_SMPTE, " 00:00:00:06.45"},
        {0.28, 25, XO_TIME_SMPTE, " 00:00:00:07"},
        {3.2583, 25, XO_TIME_SMPTE, " 00:00:03:06.45"},
        {-0.2583, 25, XO_TIME_SMPTE, "-00:00:00:06.45"},
        {-0.01, 25, XO_TIME_SMPTE, "-00:00:00:00.25"},
        {61.0 + 0.5 / 25, 25, XO_TIME_SMPTE, " 00:01:01:00.50"},
        {1.0 - 1e-9, 25, XO_TIME_SMPTE, " 00:00:01:00"},
        {0.2583, 25, XO_TIME_FRAMES, "6.5"},
        {0.2583, 25, XO_TIME_SECONDS, "0.26s"},
        {120 / 29.97, 29.97, XO_TIME_SMPTE, " 00:00:04:00"},
        {4.002, 29.97, XO_TIME_SMPTE, " 00:00:03:29.93"},
        {-4.002, 29.97, XO_TIME_SMPTE, "-00:00:03:29.93"},
        {4.01, 29.97, XO_TIME_SMPTE, " 00:00:04:00.17"},
    };
    for (const Case& c : cases) {
        g_style = c.style;
        g_base = c.base;
        EXPECT_EQ(XoTimeToString(c.t).toStdString(), c.text) << c.t << " at " << c.base << " style " << c.style;
    }
    g_base = 25;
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


// Effects with one video entry each: they record what they are handed and paint the frame.
struct Seen {
    std::vector<double> positions;
    std::vector<std::vector<uint8_t>> a, b;
};
Seen g_seen;

std::vector<uint8_t> bytesOf(const void* p, uint32_t w, uint32_t h)
{
    if (!p) return {};
    const auto* c = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(c, c + size_t(w) * h * 4);
}

void paint(uint8_t* out, uint32_t w, uint32_t h, double position)
{
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        out[4 * i] = uint8_t(10 + std::lround(position * 200));
        out[4 * i + 1] = 60;
        out[4 * i + 2] = 70;
        out[4 * i + 3] = 255;
    }
}

extern "C" int rtEntry(t_XoHostInfo* h)
{
    g_seen.positions.push_back(h->position);
    g_seen.a.push_back(bytesOf(h->inputA, h->width, h->height));
    g_seen.b.push_back(bytesOf(h->inputB, h->width, h->height));
    paint(static_cast<uint8_t*>(h->output), h->width, h->height, h->position);
    return 1;
}

extern "C" t_XoPic* pictureEntry(t_XoHostInfo* h)
{
    g_seen.positions.push_back(h->position);
    t_XoPic* p = XoPicCreate(int(h->width), int(h->height), 32);
    if (p) paint(reinterpret_cast<uint8_t*>(p->pix32), h->width, h->height, h->position);
    return p;
}

extern "C" int probeEntry(t_XoHostInfo*, TwVideoOne* f) { return f->layoutId == TW_LAYOUT_BGRA ? 1 : 0; }

extern "C" int makeEntry(t_XoHostInfo* h, TwVideoOne* f)
{
    g_seen.positions.push_back(h->position);
    for (uint32_t y = 0; y < f->height; ++y)
        paint(f->planeBuffer + size_t(y) * f->planeBytesPerLine, f->width, 1, h->position);
    return 1;
}

// What the builder hands an effect of n inputs: its sample scaled to the frame.
std::vector<uint8_t> sampleBytes(const char* const* xpm, int w, int h)
{
    QImage img(const_cast<const char**>(xpm));
    img = img.convertToFormat(QImage::Format_RGB32).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    t_XoPic* p = XoPicFromQImage(&img);
    std::vector<uint8_t> v = bytesOf(p->pix32, uint32_t(w), uint32_t(h));
    XoPicDelete(p);
    return v;
}

TEST(IconFrames, EachVideoEntryAloneRendersEveryFrame)
{
    constexpr int W = 8, H = 6, N = 4;
    enum Entry { Picture, Buffer, Container };
    struct Case {
        Entry entry;
        int inputs;
        bool throughClip;
    } cases[] = {{Picture, 0, false}, {Container, 0, false}, {Buffer, 0, false}, {Buffer, 1, false},
                 {Buffer, 2, false},  {Buffer, 2, true},     {Picture, 0, true}, {Container, 1, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << k.entry << " inputs " << k.inputs << " clip " << k.throughClip);
        TwEffect e(QStringLiteral("Frames"), "TFRM", 1, nullptr);
        DForm form;
        for (int i = 0; i < k.inputs; ++i) form.fieldAdd(DF_INPUT, i ? "inB" : "inA", 1);
        e.df = &form;
        if (k.entry == Picture) e.RenderVideoFunction = reinterpret_cast<void*>(&pictureEntry);
        if (k.entry == Buffer) e.RenderVideoFunctionRT = reinterpret_cast<void*>(&rtEntry);
        if (k.entry == Container) {
            e.ProbeVideoUMP = reinterpret_cast<void*>(&probeEntry);
            e.MakeVideoUMP = reinterpret_cast<void*>(&makeEntry);
        }
        TwClip* clip = k.throughClip ? new TwClip(&e) : nullptr;
        g_seen = Seen();
        t_XoPic* pics[N] = {};
        ASSERT_TRUE(buildIconFrames(clip, k.throughClip ? nullptr : &e, W, H, pics, N));
        ASSERT_EQ(g_seen.positions.size(), size_t(N));
        for (int i = 0; i < N; ++i) {
            EXPECT_DOUBLE_EQ(g_seen.positions[size_t(i)], double(i) / N);
            ASSERT_NE(pics[i], nullptr);
            EXPECT_EQ(pics[i]->width, W);
            EXPECT_EQ(pics[i]->height, H);
            const uint8_t* c = reinterpret_cast<uint8_t*>(pics[i]->pix32);
            EXPECT_EQ(c[0], 10 + 50 * i);
            EXPECT_EQ(c[4 * W * H - 3], 60);
            XoPicDelete(pics[i]);
        }
        if (k.entry == Buffer) {
            // One input gets the effect sample, two get the A and B samples.
            const std::vector<uint8_t> none;
            const std::vector<uint8_t> a = k.inputs == 1   ? sampleBytes(XpmFXInput, W, H)
                                           : k.inputs == 2 ? sampleBytes(XpmAInput, W, H)
                                                           : none;
            const std::vector<uint8_t> b = k.inputs == 2 ? sampleBytes(XpmBInput, W, H) : none;
            ASSERT_NE(sampleBytes(XpmAInput, W, H), sampleBytes(XpmFXInput, W, H));
            for (int i = 0; i < N; ++i) {
                EXPECT_EQ(g_seen.a[size_t(i)], a) << i;
                EXPECT_EQ(g_seen.b[size_t(i)], b) << i;
            }
        }
        delete clip;
        e.df = nullptr;
    }
}

TEST(IconFrames, NoFramesOfNoSize)
{
    TwEffect e(QStringLiteral("Frames"), "TFRM", 1, nullptr);
    e.RenderVideoFunctionRT = reinterpret_cast<void*>(&rtEntry);
    t_XoPic* pics[2] = {nullptr, nullptr};
    EXPECT_FALSE(buildIconFrames(nullptr, &e, 8, 6, pics, 0));
    EXPECT_FALSE(buildIconFrames(nullptr, &e, 0, 6, pics, 2));
    EXPECT_FALSE(buildIconFrames(nullptr, &e, 8, 0, pics, 2));
    EXPECT_FALSE(buildIconFrames(nullptr, &e, 8, 6, nullptr, 2));
    TwClip empty(nullptr);
    EXPECT_FALSE(buildIconFrames(&empty, &e, 8, 6, pics, 2)); // the clip's own effect, not the other
    EXPECT_EQ(pics[0], nullptr);
    EXPECT_EQ(pics[1], nullptr);
}

} // namespace
