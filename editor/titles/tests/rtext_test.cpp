// The title rendering entry points: layout numbers, the host slots, and one line beside
// ffmpeg's drawtext with the same font file.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ffjudge.h"
#include "hostservices.h"
#include "kernelcall.h"
#include "rtext.h"
#include "titleshost.h"
#include "titletest.h"
#include "twvideoone.h"
#include "velmira/xorecords.h"
#include "xopic.h"
#include "xotfont.h"

using namespace vmtitle;

namespace {

std::vector<uint16_t> text16(const QString& s)
{
    std::vector<uint16_t> t(s.utf16(), s.utf16() + s.size());
    t.push_back(0);
    return t;
}

QString line(const QString& text, const QString& attrs = QString(), const QString& size = QStringLiteral("20"))
{
    return QStringLiteral("<line%1><font face=\"DejaVu Sans\" size=%2>%3</font></line>").arg(attrs, size, text);
}

using PicPtr = std::unique_ptr<t_XoPic, void (*)(t_XoPic*)>;
using FramePtr = std::unique_ptr<TwVideoOne, void (*)(TwVideoOne*)>;

PicPtr picture(int w, int h) { return PicPtr(XoPicCreate(w, h, 32), &XoPicDelete); }
FramePtr frame(int w, int h)
{
    FramePtr f(TwVideoOneCreate(TW_LAYOUT_BGRA, uint32_t(w), uint32_t(h)), &TwVideoOneDelete);
    std::memset(f->planeBuffer, 0, size_t(f->planeBytesPerLine) * size_t(h));
    return f;
}

// The ink box of a coverage plane (rows as stored), and its pixels above a threshold.
struct Ink {
    int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
    bool any() const { return right >= 0; }
};
template <class Value>
Ink inkOf(int w, int h, Value value, int threshold = 0)
{
    Ink k;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (value(c, r) > threshold) {
                k.left = std::min(k.left, c), k.right = std::max(k.right, c);
                k.bottom = std::min(k.bottom, r), k.top = std::max(k.top, r);
            }
    return k;
}

// 'head' box of the package's sans-serif face: the height of a line of size s in pixels.
double lineHeight(double size) { return (2524.0 + 948.0) * size * 5.0 / 3.0 / 2048.0; }

const _color_t kWhite{255, 255, 255, 255};

} // namespace

TEST(TitleRender, PictureFirstBaselineAndScale)
{
    FontList fonts;
    auto pic = picture(640, 480);
    const auto t = text16(line(QStringLiteral("HHH")));
    ASSERT_EQ(RTextRender(t.data(), pic.get(), &kWhite, 0.1, 0.8, 0.2, 0, 0, 1), 1);
    const Ink ink = inkOf(640, 480, [&](int c, int r) { return int(pic->pix32[r * 640 + c].a); });
    ASSERT_TRUE(ink.any());
    // The tallest line is 96 pixels high: size 96 / line height of size 1; FreeType draws its H.
    const double size = 96 / lineHeight(1);
    FT_Library lib;
    FT_Face face;
    FT_Init_FreeType(&lib);
    ASSERT_EQ(FT_New_Face(lib, kSans.c_str(), 0, &face), 0);
    const int s26 = int(float(size) * 64.0f + 0.5f);
    FT_Set_Char_Size(face, s26, s26, 120, 120);
    FT_Load_Char(face, 'H', FT_LOAD_RENDER);
    EXPECT_EQ(ink.bottom, 384 + face->glyph->bitmap_top - int(face->glyph->bitmap.rows)); // on the baseline
    EXPECT_EQ(ink.top, 384 + face->glyph->bitmap_top - 1);
    EXPECT_EQ(ink.left, 64 + face->glyph->bitmap_left);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST(TitleRender, FrameHeightCentreAndLineFactor)
{
    FontList fonts;
    double w = 0, h = 0;
    const auto one = text16(line(QStringLiteral("Hello")));
    RTextSize(&w, &h, one.data(), 720, 576, 0, 1.0, 0, 0, 1, 1);
    EXPECT_NEAR(h, 57.6, 1e-9);
    EXPECT_GT(w, 50);
    auto f = frame(720, 576);
    ASSERT_EQ(RTextRender(one.data(), f.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 1), 1);
    const Ink ink = inkOf(720, 576, [&](int c, int r) { return int(f->planeBuffer[r * 2880 + c * 4 + 1]); });
    ASSERT_TRUE(ink.any());
    // The line box (descent to ascent) is centred on row 288; the ink lies inside it.
    EXPECT_GE(ink.bottom, int(288 - 28.8) - 1);
    EXPECT_LE(ink.top, int(288 + 28.8) + 1);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 360, 4);

    // Two lines, line factor 2: one extra (scaled) advance between the baselines.
    const auto two = text16(line(QStringLiteral("H")) + line(QStringLiteral("H")));
    const double f1 = 57.6 / lineHeight(20);
    RTextSize(&w, &h, two.data(), 720, 576, 0, 1.0, 0, 0, 1, 2);
    EXPECT_NEAR(h, 2 * 57.6 + 24 * f1, 1e-9);
    RTextSize(&w, &h, two.data(), 720, 576, 0, 1.0, 0, 0, 1, 1);
    EXPECT_NEAR(h, 2 * 57.6, 1e-9);
    auto g = frame(720, 576);
    ASSERT_EQ(RTextRender(two.data(), g.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 2), 1);
    // The two H's: same columns, the lower one two scaled advances below.
    std::vector<int> bottoms;
    for (int r = 1; r < 576; ++r) {
        bool any = false;
        for (int c = 300; c < 420; ++c) any |= g->planeBuffer[r * 2880 + c * 4 + 1] > 127;
        bool below = false;
        for (int c = 300; c < 420; ++c) below |= g->planeBuffer[(r - 1) * 2880 + c * 4 + 1] > 127;
        if (any && !below) bottoms.push_back(r);
    }
    ASSERT_EQ(bottoms.size(), 2u);
    EXPECT_NEAR(bottoms[1] - bottoms[0], 2 * 24 * f1, 1.0);
}

// A centred line sits in the middle of the widest line, a right-aligned one at its right end; the
// block is centred horizontally by the widest width over the aspect.
TEST(TitleRender, LineAlignmentAndAspectInAFrame)
{
    FontList fonts;
    auto inkBetween = [](const TwVideoOne* f, int fromRow, int toRow) {
        return inkOf(720, 576, [&](int c, int r) {
            return r >= fromRow && r < toRow ? int(f->planeBuffer[r * 2880 + c * 4 + 1]) : 0;
        }, 127);
    };
    struct Case {
        const char* align;
        int expect; // 0 left, 1 centre, 2 right: which edge of the wide line the short line keeps
    } cases[] = {{"", 0}, {" align=\"center\"", 1}, {" align=\"right\"", 2}};
    for (const Case& c : cases) {
        const auto two = text16(line(QStringLiteral("WWWWWW")) + line(QStringLiteral("I"), QString::fromLatin1(c.align)));
        auto f = frame(720, 576);
        ASSERT_EQ(RTextRender(two.data(), f.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 1), 1);
        // two lines of 57.6 rows centred on row 288 (rows count upwards): the wide one first, on top
        const Ink wide = inkBetween(f.get(), 290, 576), narrow = inkBetween(f.get(), 0, 286);
        ASSERT_TRUE(wide.any() && narrow.any()) << c.align;
        ASSERT_GT(wide.right - wide.left, 150);
        if (c.expect == 0) EXPECT_NEAR(narrow.left, wide.left, 12) << c.align;
        if (c.expect == 1)
            EXPECT_NEAR((narrow.left + narrow.right) / 2.0, (wide.left + wide.right) / 2.0, 6) << c.align;
        if (c.expect == 2) EXPECT_NEAR(narrow.right, wide.right, 12) << c.align;
    }

    // Aspect 2: the block is drawn half as wide and stays centred on the x fraction.
    const auto one = text16(line(QStringLiteral("WWWWWW")));
    for (double aspect : {1.0, 2.0}) {
        auto f = frame(720, 576);
        ASSERT_EQ(RTextRender(one.data(), f.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, aspect, 0, 1, 1), 1);
        const Ink ink = inkBetween(f.get(), 0, 576);
        ASSERT_TRUE(ink.any());
        EXPECT_NEAR((ink.left + ink.right) / 2.0, 360, 6) << aspect;
    }
}

// A title's size is its widest line's width at the asked height and the lines' heights; a line
// that holds only a zero-width space is no width at all.
TEST(TitleRender, TheSizeIsTheWidestLineAtTheAskedHeight)
{
    FontList fonts;
    struct Case {
        const char* name;
        QString markup;
        double tenths;
        int lines;
    };
    const auto hello = text16(line(QStringLiteral("Hello")));
    double w10 = 0, h10 = 0;
    RTextSize(&w10, &h10, hello.data(), 720, 576, 0, 10.0, 0, 0, 1, 1);
    EXPECT_NEAR(h10, 576, 1e-9);
    EXPECT_GT(w10, 576);
    const Case cases[] = {
        {"three lines", line(QStringLiteral("Hi")) + line(QStringLiteral("Hello")) + line(QStringLiteral("H")), 10.0, 3},
        {"widest last", line(QStringLiteral("H")) + line(QStringLiteral("Hello")), 10.0, 2},
        {"zero width", line(QString(QChar(0x200B))), 10.0, 1},
        {"zero width twice", line(QString(QChar(0x200B))) + line(QString(QChar(0x200B))), 10.0, 2},
    };
    for (const Case& c : cases) {
        const auto t = text16(c.markup);
        double w = -1, h = -1;
        RTextSize(&w, &h, t.data(), 720, 576, 0, c.tenths, 0, 0, 1, 1);
        EXPECT_NEAR(h, 576 * c.lines, 1e-9) << c.name;
        if (c.markup.contains(QChar(0x200B)))
            EXPECT_EQ(w, 0.0) << c.name;
        else
            EXPECT_NEAR(w, w10, w10 * 1e-12) << c.name;
    }
}

TEST(TitleRender, NothingToDraw)
{
    FontList fonts;
    auto pic = picture(64, 64);
    auto f = frame(64, 64);
    double w = 1, h = 1;
    struct Case {
        const char* name;
        QString markup;
    };
    for (const Case& c : {Case{"empty text", QString()}, Case{"empty line", QStringLiteral("<line></line>")},
                          Case{"no line", QStringLiteral("just text")}}) {
        const auto t = text16(c.markup);
        EXPECT_EQ(RTextRender(t.data(), pic.get(), &kWhite, 0, 0.5, 0.5, 0, 0, 1), 0) << c.name;
        EXPECT_EQ(RTextRender(t.data(), f.get(), &kWhite, 0.5, 0.5, 1, 0, 0, 1, 0, 1, 1), 0) << c.name;
        RTextSize(&w, &h, t.data(), 64, 64, 0, 1, 0, 0, 1, 1);
        EXPECT_EQ(w, 0) << c.name;
        EXPECT_EQ(h, 0) << c.name;
    }
    // No text at all is taken as an empty one.
    EXPECT_EQ(RTextRender(nullptr, pic.get(), &kWhite, 0, 0.5, 0.5, 0, 0, 1), 0);
    EXPECT_EQ(RTextRender(nullptr, f.get(), &kWhite, 0.5, 0.5, 1, 0, 0, 1, 0, 1, 1), 0);
    w = h = 1;
    RTextSize(&w, &h, nullptr, 64, 64, 0, 1, 0, 0, 1, 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // A colour of alpha 0 changes nothing in either target.
    const auto t = text16(line(QStringLiteral("Hi")));
    // No picture or no colour: nothing drawn.
    EXPECT_EQ(RTextRender(t.data(), static_cast<t_XoPic*>(nullptr), &kWhite, 0, 0.5, 0.5, 0, 0, 1), 0);
    EXPECT_EQ(RTextRender(t.data(), pic.get(), nullptr, 0, 0.5, 0.5, 0, 0, 1), 0);
    EXPECT_EQ(RTextRender(t.data(), static_cast<TwVideoOne*>(nullptr), &kWhite, 0.5, 0.5, 1, 0, 0, 1, 0, 1, 1), 0);
    EXPECT_EQ(RTextRender(t.data(), f.get(), nullptr, 0.5, 0.5, 1, 0, 0, 1, 0, 1, 1), 0);
    EXPECT_TRUE(std::all_of(f->planeBuffer, f->planeBuffer + 64 * 256, [](uint8_t v) { return v == 0; }));
    for (int i = 0; i < 64 * 64; ++i) pic->pix32[i] = {9, 9, 9, 77};
    const _color_t clear{255, 255, 255, 0};
    EXPECT_EQ(RTextRender(t.data(), pic.get(), &clear, 0, 0.5, 0.5, 0, 0, 1), 1);
    EXPECT_TRUE(std::all_of(pic->pix32, pic->pix32 + 64 * 64,
                            [](const _color_t& p) { return p.a == 77 && p.b == 9 && p.r == 9; }));
    EXPECT_EQ(RTextRender(t.data(), f.get(), &clear, 0.5, 0.5, 1, 0, 0, 1, 0, 1, 1), 1);
    EXPECT_TRUE(std::all_of(f->planeBuffer, f->planeBuffer + 64 * 256, [](uint8_t v) { return v == 0; }));
    // Without fonts nothing is done at all.
    XoTFont::clearFontList();
    EXPECT_EQ(RTextRender(t.data(), pic.get(), &kWhite, 0, 0.5, 0.5, 0, 0, 1), 0);
    RTextSize(&w, &h, t.data(), 64, 64, 0, 1, 0, 0, 1, 1);
    EXPECT_EQ(h, 0);
}

// A frame call lays out a block whose total height is not above 0 (return 1) but draws
// nothing. A second line with a scaled advance of about 1.5 times the two lines' heights and a
// line factor near a third give a total of exactly 0; smaller factors give less.
TEST(TitleRender, ABlockWithoutHeightIsLaidOutButNotDrawn)
{
    FontList fonts;
    const auto t = text16(line(QStringLiteral("H")) + line(QStringLiteral("H"), QStringLiteral(" advance=170")));
    const auto total = [&](double factor) {
        double w = 0, h = 0;
        RTextSize(&w, &h, t.data(), 720, 576, 0, 1.0, 0, 0, 1, factor);
        return h;
    };
    // The total rises with the line factor: the smallest factor whose total is not below 0.
    double below = 0, zero = 1;
    ASSERT_LT(total(below), 0);
    ASSERT_GT(total(zero), 0);
    for (double mid = below + (zero - below) / 2; mid > below && mid < zero; mid = below + (zero - below) / 2)
        (total(mid) < 0 ? below : zero) = mid;
    ASSERT_EQ(total(zero), 0.0) << zero;
    const struct {
        const char* name;
        double factor;
        bool drawn;
    } cases[] = {{"total 0", zero, false}, {"total below 0", below, false}, {"line factor 1", 1, true}};
    for (const auto& c : cases) {
        auto f = frame(720, 576);
        EXPECT_EQ(RTextRender(t.data(), f.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, c.factor), 1) << c.name;
        const bool any = std::any_of(f->planeBuffer, f->planeBuffer + 2880 * 576, [](uint8_t v) { return v != 0; });
        EXPECT_EQ(any, c.drawn) << c.name;
    }
}

// A line counts only when its height is above a millionth of a pixel: 2e-7 and 4e-7 points give
// lines of about 5.7e-7 and 1.1e-6 pixels.
TEST(TitleRender, TheTallestLineMustBeAboveAMillionth)
{
    FontList fonts;
    ASSERT_LT(lineHeight(2e-7), 1e-6);
    ASSERT_GT(lineHeight(2e-7), 1e-7);
    ASSERT_GT(lineHeight(4e-7), 1e-6);
    auto pic = picture(64, 64);
    auto f = frame(64, 64);
    const struct {
        const char* size;
        bool counts;
    } rows[] = {{"0.0000002", false}, {"0.0000004", true}};
    for (const auto& r : rows) {
        const auto t = text16(line(QStringLiteral("Hi"), QString(), QString::fromLatin1(r.size)));
        double w = -1, h = -1;
        RTextSize(&w, &h, t.data(), 64, 64, 0, 5, 0, 0, 1, 1);
        EXPECT_EQ(w > 0, r.counts) << r.size << " " << w;
        EXPECT_EQ(h > 0, r.counts) << r.size << " " << h;
        if (!r.counts) {
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
        }
        EXPECT_EQ(RTextRender(t.data(), pic.get(), &kWhite, 0, 0.5, 0.5, 0, 0, 1), int(r.counts)) << r.size;
        EXPECT_EQ(RTextRender(t.data(), f.get(), &kWhite, 0.5, 0.5, 5, 0, 0, 1, 0, 1, 1), int(r.counts)) << r.size;
    }
}

// A 1 MB title of 16,384 lines and one of a single 1 MB line: what lies below the picture or
// past its edge is neither rasterised nor drawn, each glyph is loaded from the font once for a
// size and transform, and the picture is the one the lines (or letters) it can show give.
TEST(TitleRender, HugeTitlesDrawOnlyWhatThePictureShows)
{
    FontList fonts;
    const QString words = QStringLiteral("The quick brown fox jumps over lazy dogs ");
    struct Case {
        const char* name;
        QString markup;  // about a megabyte
        QString shown;   // the part the picture can show
        int glyphsShown; // at most this many glyphs can meet the picture
    };
    QString lines, firstLines, oneLine, oneLineStart;
    for (int i = 0; i < 16384; ++i) {
        const QString l = line(QStringLiteral("%1 %2").arg(i).arg(words), QStringLiteral(" advance=24"));
        lines += l;
        if (i < 64) firstLines += l;
    }
    QString text;
    while (text.size() < 1000000) text += words;
    oneLine = line(text);
    oneLineStart = line(text.left(400));
    const Case cases[] = {{"16,384 lines", lines, firstLines, 64 * 50}, {"one line", oneLine, oneLineStart, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.markup.size(), 1000000);
        auto whole = picture(160, 120), part = picture(160, 120);
        const auto t = text16(c.markup), shown = text16(c.shown);
        const XoTFontWork before = xoTFontWork();
        ASSERT_EQ(RTextRender(t.data(), whole.get(), &kWhite, 0.1, 0.9, 0.1, 0, 0, 1), 1);
        const XoTFontWork after = xoTFontWork();
        // The glyphs of the 42 characters at a few sizes (parsing, scaling, drawing).
        EXPECT_LE(after.loads - before.loads, 42u * 4) << "glyphs loaded";
        EXPECT_LE(after.rasters - before.rasters, 42u) << "glyphs rasterised";
        EXPECT_GT(after.blits - before.blits, 0u);
        EXPECT_LE(after.blits - before.blits, uint64_t(c.glyphsShown)) << "glyphs drawn";
        ASSERT_EQ(RTextRender(shown.data(), part.get(), &kWhite, 0.1, 0.9, 0.1, 0, 0, 1), 1);
        EXPECT_EQ(std::memcmp(whole->pix32, part->pix32, 160 * 120 * 4), 0);
        // Centred into a frame: the middle of the line, or the first lines, as far as they reach.
        auto f = frame(160, 120);
        const XoTFontWork framed = xoTFontWork();
        ASSERT_EQ(RTextRender(t.data(), f.get(), &kWhite, 0.5, 0.5, 0.5, 0, 0, 1, 0, 1, 1), 1);
        EXPECT_LE(xoTFontWork().rasters - framed.rasters, 42u) << "glyphs rasterised into the frame";
        EXPECT_LE(xoTFontWork().blits - framed.blits, uint64_t(c.glyphsShown)) << "glyphs drawn into the frame";
    }
}

// Positions, heights and transforms that are no numbers, or far outside any picture, draw
// nothing (and never reach the pixel arithmetic as integers).
TEST(TitleRender, PositionsAndSizesOutOfRangeDrawNothing)
{
    FontList fonts;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double x, y, height, rotation, shear, aspect;
    };
    const Case cases[] = {
        {"x 1e300", 1e300, 0.5, 0.2, 0, 0, 1},
        {"x -1e300", -1e300, 0.5, 0.2, 0, 0, 1},
        {"x 1e7", 1e7, 0.5, 0.2, 0, 0, 1},
        {"x -1e7", -1e7, 0.5, 0.2, 0, 0, 1},
        {"x inf", inf, 0.5, 0.2, 0, 0, 1},
        {"x nan", nan, 0.5, 0.2, 0, 0, 1},
        {"y 1e300", 0.1, 1e300, 0.2, 0, 0, 1},
        {"y -1e300", 0.1, -1e300, 0.2, 0, 0, 1},
        {"y -inf", 0.1, -inf, 0.2, 0, 0, 1},
        {"y nan", 0.1, nan, 0.2, 0, 0, 1},
        {"height 1e300", 0.1, 0.5, 1e300, 0, 0, 1},
        {"height inf", 0.1, 0.5, inf, 0, 0, 1},
        {"height nan", 0.1, 0.5, nan, 0, 0, 1},
        {"height 1e5", 0.1, 0.5, 1e5, 0, 0, 1},
        {"rotation nan", 0.1, 0.5, 0.2, nan, 0, 1},
        {"rotation inf", 0.1, 0.5, 0.2, inf, 0, 1},
        {"aspect 0", 0.1, 0.5, 0.2, 0, 0, 0},
        {"aspect nan", 0.1, 0.5, 0.2, 0, 0, nan},
        {"aspect 1e-300", 0.1, 0.5, 0.2, 0, 0, 1e-300},
    };
    const auto t =
        text16(line(QStringLiteral("Hello")) + line(QStringLiteral("again"), QStringLiteral(" align=\"center\"")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pic = picture(64, 48);
        for (int i = 0; i < 64 * 48; ++i) pic->pix32[i] = {9, 9, 9, 77};
        RTextRender(t.data(), pic.get(), &kWhite, c.x, c.y, c.height, c.rotation, c.shear, c.aspect);
        EXPECT_TRUE(std::all_of(pic->pix32, pic->pix32 + 64 * 48,
                                [](const _color_t& p) { return p.a == 77 && p.b == 9 && p.g == 9 && p.r == 9; }));
        auto f = frame(64, 48);
        RTextRender(t.data(), f.get(), &kWhite, c.x, c.y, c.height * 10, c.rotation, c.shear, c.aspect, 0, 1, 1);
        EXPECT_TRUE(std::all_of(f->planeBuffer, f->planeBuffer + 64 * 48 * 4, [](uint8_t v) { return v == 0; }));
    }
}

TEST(TitleRender, HostSlotsAddThePixelAspect)
{
    FontList fonts;
    TwHostServicesInit();
    XoTitlesInstallHostServices();
    VaVavureCall call;
    XoHostFunctions* fn = call.table();
    ASSERT_TRUE(fn->myRTextRenderPic && fn->myRTextRenderUMP && fn->myRTextSize);
    call.hi()->pixelAspect = 2.0;
    auto t = text16(line(QStringLiteral("Wide")));
    auto viaSlot = picture(320, 120), direct = picture(320, 120);
    EXPECT_EQ(fn->myRTextRenderPic(call.hi(), t.data(), viaSlot.get(), const_cast<_color_t*>(&kWhite), 0.1, 0.2, 0.5,
                                   0, 0),
              1);
    RTextRender(t.data(), direct.get(), &kWhite, 0.1, 0.2, 0.5, 0, 0, 2.0);
    EXPECT_EQ(std::memcmp(viaSlot->pix32, direct->pix32, 320 * 120 * 4), 0);
    auto fs = frame(320, 120), fd = frame(320, 120);
    EXPECT_EQ(fn->myRTextRenderUMP(call.hi(), t.data(), fs.get(), const_cast<_color_t*>(&kWhite), 0.5, 0.5, 2, 0, 0,
                                   9, 1.2, 1),
              1);
    RTextRender(t.data(), fd.get(), &kWhite, 0.5, 0.5, 2, 0, 0, 2.0, 9, 1.2, 1);
    EXPECT_EQ(std::memcmp(fs->planeBuffer, fd->planeBuffer, 320 * 120 * 4), 0);
    double w = 0, h = 0, w2 = 0, h2 = 0;
    fn->myRTextSize(call.hi(), &w, &h, t.data(), 320, 120, 0, 2, 0, 0, 1.2, 1);
    RTextSize(&w2, &h2, t.data(), 320, 120, 0, 2, 0, 0, 1.2, 1);
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h, h2);
    // A record without a communication block: nothing.
    t_XoHostInfo bare{};
    EXPECT_EQ(fn->myRTextRenderPic(&bare, t.data(), viaSlot.get(), const_cast<_color_t*>(&kWhite), 0, 0, 1, 0, 0), 0);
    w = 5;
    fn->myRTextSize(&bare, &w, &h, t.data(), 320, 120, 0, 2, 0, 0, 1, 1);
    EXPECT_EQ(w, 5);
}

// One line on a 720x576 frame beside ffmpeg's drawtext with the same font file at the same pixel
// size: the ink boxes' widths within 1 %, the ink masks (aligned at their boxes) with an
// intersection over union of at least 0.93.
TEST(TitleRender, OneLineAsFfmpegDrawtext)
{
    VM_REQUIRE_FFMPEG();
    FontList fonts;
    // drawtext does not kern here; the words hold no kerning pair of the face.
    const QString words = QStringLiteral("Hello jumping titles");
    const auto t = text16(line(words));
    auto f = frame(720, 576);
    ASSERT_EQ(RTextRender(t.data(), f.get(), &kWhite, 0.5, 0.5, 1.0, 0, 0, 1, 0, 1, 1), 1);
    // The size the title was drawn at, as whole pixels per em (the face asks for whole pixels).
    const double size = 57.6 / lineHeight(1);
    const int s26 = int(float(size) * 64.0f + 0.5f);
    const int ppem = ((s26 * 120 / 72) + 32) >> 6;
    const std::string filter = "format=rgb24,drawtext=fontfile=" + kSans + ":text=" + words.toStdString() +
                               ":fontsize=" + std::to_string(ppem) + ":fontcolor=white:x=100:y=100";
    const vmtest::CommandResult res =
        vmtest::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=720x576:d=1", "-vf", filter,
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(res.status, 0);
    ASSERT_EQ(res.output.size(), size_t(720 * 576 * 3));
    // Ours as shown: row 0 is the bottom row.
    auto ours = [&](int c, int r) { return int(f->planeBuffer[size_t(575 - r) * 2880 + size_t(c) * 4 + 1]); };
    auto theirs = [&](int c, int r) { return int(uint8_t(res.output[(size_t(r) * 720 + size_t(c)) * 3 + 1])); };
    const Ink a = inkOf(720, 576, ours, 127), b = inkOf(720, 576, theirs, 127);
    ASSERT_TRUE(a.any() && b.any());
    const double wa = a.right - a.left + 1, wb = b.right - b.left + 1;
    EXPECT_NEAR(wa / wb, 1.0, 0.01) << wa << " against " << wb;
    long both = 0, either = 0;
    for (int r = 0; r < 576; ++r)
        for (int c = 0; c < 720; ++c) {
            const int cb = c - a.left + b.left, rb = r - a.bottom + b.bottom;
            const bool x = ours(c, r) > 127;
            const bool y = cb >= 0 && cb < 720 && rb >= 0 && rb < 576 && theirs(cb, rb) > 127;
            both += x && y;
            either += x || y;
        }
    ASSERT_GT(either, 1000);
    const double iou = double(both) / double(either);
    EXPECT_GE(iou, 0.93) << "IoU " << iou;
    RecordProperty("iou", std::to_string(iou));
}
