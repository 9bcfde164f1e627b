// The clip body's plenty-of-icons layout and continuous strip, drawn into an image: which icon
// lands on which columns, where the brush fills, what a picture not rendered yet shows, and the
// strip's columns from the icon of their own moment.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twtimelinetracks.h"
#include "xoaccess.h"
#include "xopic.h"

using namespace tltest;

namespace {

const QRgb kBackground = qRgb(255, 255, 255);
const QRgb kBrush = qRgb(0, 0, 200);
const QRgb kFrame = qRgb(0, 0, 0);
const QRgb kFallback = qRgb(250, 250, 0); // the clip effect's icon

// Entry i of a plain cache: a solid picture of this colour.
QRgb entryColour(int i) { return qRgb(40 + 20 * i, 200 - 15 * i, 90); }

// A 100 x 75 picture in the cache's layout (bottom row first); pixel(s, r) gives column s of
// stored row r.
template <class F>
t_XoPic* picture(F pixel)
{
    t_XoPic* p = XoPicCreate(100, 75, 32);
    for (int r = 0; r < 75; ++r)
        for (int s = 0; s < 100; ++s) {
            const QRgb c = pixel(s, r);
            p->pix32[size_t(r) * 100 + size_t(s)] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 255};
        }
    return p;
}
t_XoPic* solid(QRgb c)
{
    return picture([c](int, int) { return c; });
}

// One clip A[0, 4) with an icon cache of count entries, drawn by a view of W pixels over
// [from, to] seconds. One at a time: each holds the model's observer.
struct Icons {
    Icons(int count, int W, double from = 0, double to = 4)
    {
        EXPECT_EQ(build(w, "V1: A[0,4)\n"), "");
        clip = find(w.timeline, "A");
        XoAccessLocker lock;
        TwClipDD* d = TwClipDDOf(clip);
        if (!d->icons) d->icons = new XoClipIcons;
        d->icons->Update(count);
        clip->effect->icon = solid(kFallback);
        v.resize(W, 100);
        v.SetTimeSegment(from, to);
        v.timeline = w.timeline;
    }
    ~Icons()
    {
        XoAccessLocker lock;
        XoPicDelete(clip->effect->icon);
        clip->effect->icon = nullptr;
    }
    void set(int i, t_XoPic* p)
    {
        XoAccessLocker lock;
        t_XoPic*& at = TwClipDDOf(clip)->icons->entries[size_t(i)].picture;
        if (at) XoPicDelete(at);
        at = p;
    }
    void fillSolid()
    {
        for (int i = 0; i < int(TwClipDDOf(clip)->icons->entries.size()); ++i) set(i, solid(entryColour(i)));
    }
    uint8_t valid(int i) const { return TwClipDDOf(clip)->icons->entries[size_t(i)].valid; }
    // The layout drawn over [x1, x2] x [0, h) of an image one pixel wider than the view.
    QImage draw(bool strip, int x1, int x2, int h)
    {
        QImage img(v.width() + 1, h, QImage::Format_RGB32);
        img.fill(kBackground);
        QPainter p(&img);
        p.setPen(QColor(kFrame));
        XoAccessLocker lock;
        if (strip)
            v.tdClipSupericonDraw(clip, &p, x1, 0, x2, h, QBrush(QColor(kBrush)));
        else
            v.tdClipIconsDraw(clip, &p, x1, 0, x2, h, QBrush(QColor(kBrush)));
        return img;
    }
    World w;
    TwClip* clip = nullptr;
    TwTimelineTracks v{nullptr};
};

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

// A stretch of the middle row: an icon (its frame at both ends, its colour between), the brush,
// or the untouched background.
struct Span {
    enum Kind { Icon, Fill, None } kind;
    int from, to; // columns [from, to)
    QRgb colour = 0;
};
Span icon(int from, int to, QRgb c) { return {Span::Icon, from, to, c}; }
Span fill(int from, int to) { return {Span::Fill, from, to}; }
Span none(int from, int to) { return {Span::None, from, to}; }

// The first column of the middle row that differs from the spans, as a text; empty when none.
std::string compare(const QImage& img, const std::vector<Span>& spans)
{
    const int y = img.height() / 2;
    for (const Span& s : spans)
        for (int x = s.from; x < s.to; ++x) {
            QRgb want = kBackground;
            if (s.kind == Span::Fill) want = kBrush;
            if (s.kind == Span::Icon) want = (x == s.from || x == s.to - 1) ? kFrame : s.colour;
            const QRgb got = img.pixel(x, y) | 0xFF000000u;
            if (!near(got, want))
                return "column " + std::to_string(x) + ": " + QColor(got).name().toStdString() + " instead of " +
                       QColor(want).name().toStdString();
        }
    return {};
}

} // namespace

// Icons 30 pixels high are 100 x 30 / 75 = 40 wide. The end icons take x1 and x2 - 40 + 1; the
// middle icon i sits at x1 + i x (x2 - x1 - 40) / (count - 1) when it lies within what the
// icons before it and the last icon leave free.
TEST(ClipIcons, PlentyLayoutPlacesAsManyAsFit)
{
    const QRgb e[] = {entryColour(0), entryColour(1), entryColour(2), entryColour(3), entryColour(4)};
    struct Case {
        const char* name;
        int count, x2;
        std::vector<Span> spans;
    } cases[] = {
        {"room for all, the brush between",
         5,
         400,
         {icon(0, 40, e[0]), fill(40, 90), icon(90, 130, e[1]), fill(130, 180), icon(180, 220, e[2]), fill(220, 270),
          icon(270, 310, e[3]), fill(310, 361), icon(361, 401, e[4])}},
        // Each middle icon starts where the one before ends; the one pixel left before the
        // last icon is not filled.
        {"packed edge to edge",
         5,
         200,
         {icon(0, 40, e[0]), icon(40, 80, e[1]), icon(80, 120, e[2]), icon(120, 160, e[3]), none(160, 161),
          icon(161, 201, e[4])}},
        // Icon 1 would start at 38, inside the first; icon 2 at 76 ends exactly where the last starts.
        {"an icon ending at the last one's start is drawn",
         4,
         155,
         {icon(0, 40, e[0]), fill(40, 76), icon(76, 116, e[2]), icon(116, 156, e[3])}},
        {"one pixel less and it overlaps the last", 4, 154, {icon(0, 40, e[0]), fill(40, 115), icon(115, 155, e[3])}},
        // Wider than the first icon by one pixel: the first icon, then nothing has room.
        {"one pixel past the first icon", 3, 41, {icon(0, 40, e[0]), none(40, 42)}},
    };
    for (const Case& c : cases) {
        Icons s(c.count, 600);
        s.fillSolid();
        EXPECT_EQ(compare(s.draw(false, 0, c.x2, 30), c.spans), "") << c.name;
    }
}

// Over the rows [y1, y2): each icon's frame is its own w x h rectangle, the brush between icons
// fills the same rows, and nothing is drawn above or below them.
TEST(ClipIcons, IconsAndTheirFramesKeepToTheirRows)
{
    Icons s(5, 600);
    s.fillSolid();
    QImage img(601, 40, QImage::Format_RGB32);
    img.fill(kBackground);
    {
        QPainter p(&img);
        p.setPen(QColor(kFrame));
        XoAccessLocker lock;
        s.v.tdClipIconsDraw(s.clip, &p, 0, 5, 400, 35, QBrush(QColor(kBrush)));
    }
    auto at = [&](int x, int y) { return img.pixel(x, y) | 0xFF000000u; };
    for (const int x : {1, 20, 38}) { // the first icon, columns 0 to 39
        EXPECT_EQ(at(x, 4), kBackground) << x;
        EXPECT_EQ(at(x, 5), kFrame) << x;
        EXPECT_TRUE(near(at(x, 6), entryColour(0))) << x;
        EXPECT_TRUE(near(at(x, 33), entryColour(0))) << x;
        EXPECT_EQ(at(x, 34), kFrame) << x;
        EXPECT_EQ(at(x, 35), kBackground) << x;
    }
    for (const int y : {5, 20, 34}) {
        EXPECT_EQ(at(0, y), kFrame) << y;
        EXPECT_EQ(at(39, y), kFrame) << y;
    }
    for (const int x : {40, 60, 89}) { // the brush up to icon 1 at 90
        EXPECT_EQ(at(x, 4), kBackground) << x;
        EXPECT_EQ(at(x, 5), kBrush) << x;
        EXPECT_EQ(at(x, 34), kBrush) << x;
        EXPECT_EQ(at(x, 35), kBackground) << x;
    }
}

TEST(ClipIcons, PlentyLayoutWithFourFreePixelsShowsOnlyTheEnds)
{
    // Icons 3 pixels high are 4 wide. Over [0, 11] with 8 entries the end icons leave columns
    // 4 to 7 free, where icon 4 (at 4 x 7 / 7 = 4) would just fit: four pixels are not enough.
    {
        Icons s(8, 600);
        s.fillSolid();
        EXPECT_EQ(
            compare(s.draw(false, 0, 11, 3), {icon(0, 4, entryColour(0)), fill(4, 8), icon(8, 12, entryColour(7))}),
            "");
    }
    // Five free pixels ([0, 12]): icon 4 lands at 4 x 8 / 7 = 4; the one pixel after it stays.
    Icons t(8, 600);
    t.fillSolid();
    EXPECT_EQ(compare(t.draw(false, 0, 12, 3), {icon(0, 4, entryColour(0)), icon(4, 8, entryColour(4)), none(8, 9),
                                                icon(9, 13, entryColour(7))}),
              "");
}

TEST(ClipIcons, PicturesNotRenderedYet)
{
    // The end entries show the effect's icon, a middle one a framed box of the brush.
    Icons s(5, 600);
    s.fillSolid();
    s.set(0, nullptr);
    s.set(2, nullptr);
    s.set(4, nullptr);
    const QImage img = s.draw(false, 0, 400, 30);
    const QRgb e1 = entryColour(1), e3 = entryColour(3);
    EXPECT_EQ(
        compare(img, {icon(0, 40, kFallback), fill(40, 90), icon(90, 130, e1), fill(130, 180), icon(180, 220, kBrush),
                      fill(220, 270), icon(270, 310, e3), fill(310, 361), icon(361, 401, kFallback)}),
        "");
    // The entries whose pictures were drawn are marked valid.
    EXPECT_EQ(s.valid(1), 1);
    EXPECT_EQ(s.valid(3), 1);
}

// A middle box without a picture that ends where the last icon starts keeps its brush inside its
// own frame: the last icon, drawn before it, stays whole.
TEST(ClipIcons, AMiddleBoxEndingAtTheLastIconLeavesThatIconWhole)
{
    Icons s(4, 600);
    s.fillSolid();
    s.set(2, nullptr);
    EXPECT_EQ(compare(s.draw(false, 0, 155, 30),
                      {icon(0, 40, entryColour(0)), fill(40, 76), icon(76, 116, kBrush), icon(116, 156, entryColour(3))}),
              "");
}

// The continuous strip: column x shows column ((x - x1) mod wI) x 100 / wI of the icon of entry
// trunc((TimeByX(x) - start) / length x count), at most the last, rows upside up.
TEST(ClipIcons, ContinuousStripSamplesTheIconOfEachColumnsMoment)
{
    // 500 pixels over [0, 5] s: the clip [0, 4) covers columns 0 to 399. The area runs from
    // x1 = -30 to 530, off both ends of the view and past the clip's end; 75 rows high, so wI = 100.
    const int count = 4;
    Icons s(count, 500, 0, 5);
    for (int i = 0; i < count; ++i)
        s.set(i, picture([i](int col, int row) { return qRgb(2 * col, 50 * i + 20, 3 * row); }));
    s.set(2, nullptr); // not rendered yet: the brush's colour
    const int x1 = -30, x2 = 530;
    const QImage img = s.draw(true, x1, x2, 75);
    std::string bad;
    for (int x = 0; x < 500 && bad.empty(); ++x) {
        int i = int((s.v.TimeByX(x) - 0) / 4 * count);
        i = std::min(i, count - 1);
        const int col = (x - x1) % 100;
        for (int y : {0, 37, 74}) {
            const QRgb want = i == 2 ? kBrush : qRgb(2 * col, 50 * i + 20, 3 * (74 - y));
            const QRgb got = img.pixel(x, y) | 0xFF000000u;
            if (!near(got, want)) {
                bad = "column " + std::to_string(x) + " row " + std::to_string(y) + ": " +
                      QColor(got).name().toStdString() + " instead of " + QColor(want).name().toStdString();
                break;
            }
        }
    }
    EXPECT_EQ(bad, "");
    // Nothing beyond the view's width.
    EXPECT_EQ(img.pixel(500, 37) | 0xFF000000u, kBackground);
    EXPECT_EQ(s.valid(0), 1);
    EXPECT_EQ(s.valid(3), 1);
}

TEST(ClipIcons, ContinuousStripWithNarrowerIconsRepeatsThemSideBySide)
{
    // 30 rows high: wI = 40, so the strip shows source columns (x - x1) mod 40 x 100 / 40.
    Icons s(1, 400);
    s.set(0, picture([](int col, int) { return qRgb(2 * col, 100, 100); }));
    const int x1 = 7;
    const QImage img = s.draw(true, x1, 300, 30);
    for (int x : {7, 8, 26, 46, 47, 86, 299}) {
        const int col = (x - x1) % 40 * 100 / 40;
        EXPECT_TRUE(near(img.pixel(x, 15), qRgb(2 * col, 100, 100))) << x;
    }
    EXPECT_EQ(img.pixel(6, 15) | 0xFF000000u, kBackground);
    EXPECT_EQ(img.pixel(300, 15) | 0xFF000000u, kBackground);
}

TEST(ClipIcons, ContinuousStripOfAnEmptyCacheIsTheBrush)
{
    {
        Icons s(0, 400);
        const QImage img = s.draw(true, 10, 390, 30);
        for (int x : {10, 200, 389})
            for (int y : {0, 15, 29}) EXPECT_EQ(img.pixel(x, y) | 0xFF000000u, kBrush) << x << " " << y;
        EXPECT_EQ(img.pixel(9, 15) | 0xFF000000u, kBackground);
    }
    // An area of no width draws nothing.
    Icons t(1, 400);
    t.set(0, solid(entryColour(0)));
    const QImage none = t.draw(true, 50, 50, 30);
    for (int x = 0; x < 400; ++x) ASSERT_EQ(none.pixel(x, 15) | 0xFF000000u, kBackground) << x;
}

// The two-icon layout: entry 0 at x1 when the area is wider than it, the last entry's picture
// (entry 1) ending at x2 when what is left is wider than it, and between them the brush from
// max(x1, 0) to min(x2, W) inclusive when that leaves more than one pixel.
TEST(ClipIcons, TwoIconLayoutEndsAndTheBrushBetween)
{
    const QRgb e0 = entryColour(0), e1 = entryColour(1);
    struct Case {
        const char* name;
        int x1, x2;
        bool first, second; // entries with pictures
        std::vector<Span> spans;
    } cases[] = {
        {"both icons, the brush between", 0, 400, true, true, {icon(0, 40, e0), fill(40, 361), icon(361, 401, e1)}},
        // After the first icon, 41 pixels are left: the second icon ends at 81, one pixel free.
        {"one pixel between: no brush", 0, 81, true, true, {icon(0, 40, e0), none(40, 42), icon(42, 82, e1)}},
        {"two pixels between: the brush over three", 0, 82, true, true, {icon(0, 40, e0), fill(40, 43), icon(43, 83, e1)}},
        {"exactly one icon wide: the brush only", 0, 40, true, true, {fill(0, 41), none(41, 42)}},
        {"one pixel past one icon: the first icon only", 0, 41, true, true, {icon(0, 40, e0), none(40, 43)}},
        {"two pixels past it: the first icon, the brush over three", 10, 52, true, true,
         {none(9, 10), icon(10, 50, e0), fill(50, 53), none(53, 54)}},
        // The first icon lies off the view's left; the brush starts at column 0.
        {"started off the left", -100, 300, true, true, {fill(0, 261), icon(261, 301, e1), none(301, 302)}},
        // The second icon lies past the view's right (W = 600): the brush runs to column 600.
        {"ended past the right", 0, 700, true, true, {icon(0, 40, e0), fill(40, 601)}},
        {"pictures not rendered yet: the effect's icon", 0, 200, false, false,
         {icon(0, 40, kFallback), fill(40, 161), icon(161, 201, kFallback)}},
    };
    for (const Case& c : cases) {
        Icons s(2, 600);
        s.fillSolid();
        if (!c.first) s.set(0, nullptr);
        if (!c.second) s.set(1, nullptr);
        QImage img(s.v.width() + 1, 30, QImage::Format_RGB32);
        img.fill(kBackground);
        {
            QPainter p(&img);
            p.setPen(QColor(kFrame));
            XoAccessLocker lock;
            s.v.tdClip2IconsDraw(s.clip, &p, c.x1, 0, c.x2, 30, QBrush(QColor(kBrush)));
        }
        EXPECT_EQ(compare(img, c.spans), "") << c.name;
    }
}

// An icon at its own size shows its picture upside up and the right way round: screen row y is
// stored row 74 - y, screen column c is stored column c (the frame on the outermost pixels).
TEST(ClipIcons, AnIconIsMirroredVerticallyOnly)
{
    Icons s(2, 600);
    const auto pixel = [](int col, int row) { return qRgb(2 * col, 3 * row, 90); };
    s.set(0, picture(pixel));
    s.set(1, picture(pixel));
    QImage img(s.v.width() + 1, 75, QImage::Format_RGB32);
    img.fill(kBackground);
    {
        QPainter p(&img);
        p.setPen(QColor(kFrame));
        XoAccessLocker lock;
        s.v.tdClip2IconsDraw(s.clip, &p, 0, 0, 400, 75, QBrush(QColor(kBrush)));
    }
    std::string bad;
    for (int x0 : {0, 301}) // the first icon at x1, the second ending at x2
        for (int c = 1; c < 99 && bad.empty(); ++c)
            for (int y : {1, 20, 37, 73}) {
                const QRgb got = img.pixel(x0 + c, y) | 0xFF000000u;
                if (!near(got, pixel(c, 74 - y))) {
                    bad = "column " + std::to_string(x0 + c) + " row " + std::to_string(y) + ": " +
                          QColor(got).name().toStdString() + " instead of " +
                          QColor(pixel(c, 74 - y)).name().toStdString();
                    break;
                }
            }
    EXPECT_EQ(bad, "");
}

// An icon without a picture is a box of the brush just inside its frame: over rows [5, 35) the
// frame takes rows 5 and 34 and columns 180 and 219 of icon 2, the brush all within.
TEST(ClipIcons, AnIconWithoutAPictureFillsItsFrame)
{
    Icons s(5, 600);
    s.fillSolid();
    s.set(2, nullptr);
    QImage img(601, 40, QImage::Format_RGB32);
    img.fill(kBackground);
    {
        QPainter p(&img);
        p.setPen(QColor(kFrame));
        XoAccessLocker lock;
        s.v.tdClipIconsDraw(s.clip, &p, 0, 5, 400, 35, QBrush(QColor(kBrush)));
    }
    auto at = [&](int x, int y) { return img.pixel(x, y) | 0xFF000000u; };
    for (const int x : {181, 200, 218}) {
        EXPECT_EQ(at(x, 4), kBackground) << x;
        EXPECT_EQ(at(x, 5), kFrame) << x;
        EXPECT_EQ(at(x, 6), kBrush) << x;
        EXPECT_EQ(at(x, 33), kBrush) << x;
        EXPECT_EQ(at(x, 34), kFrame) << x;
        EXPECT_EQ(at(x, 35), kBackground) << x;
    }
    for (const int y : {6, 20, 33}) {
        EXPECT_EQ(at(179, y), kBrush) << y; // the layout's brush before the icon
        EXPECT_EQ(at(180, y), kFrame) << y;
        EXPECT_EQ(at(181, y), kBrush) << y;
        EXPECT_EQ(at(218, y), kBrush) << y;
        EXPECT_EQ(at(219, y), kFrame) << y;
        EXPECT_EQ(at(220, y), kBrush) << y;
    }
}

// A clip's view record frees the pictures of its icon cache when it goes: the cache it was made
// with, or one put in its place (deleted with the record).
TEST(ClipIcons, RecordFreesItsCachesPictures)
{
    struct Case {
        const char* name;
        int own;      // pictures in the record's first cache
        int replaced; // pictures in a cache put in its place, -1: none put there
    };
    for (const Case& c : {Case{"first cache", 3, -1}, Case{"empty first cache", 0, -1},
                          Case{"cache put in its place", 1, 2}, Case{"empty cache put in its place", 2, 0}}) {
        SCOPED_TRACE(c.name);
        const int32_t before = PicsAllocated;
        auto fill = [](XoClipIcons* icons, int n) {
            icons->Update(n);
            for (XoClipIcons::Entry& e : icons->entries) e.picture = XoPicCreate(4, 3, 32);
        };
        auto* d = new TwClipDD;
        ASSERT_NE(d->icons, nullptr);
        fill(d->icons, c.own);
        if (c.replaced >= 0) {
            XoClipIcons* first = d->icons;
            first->clearPictures();
            d->icons = new XoClipIcons;
            fill(d->icons, c.replaced);
            fill(first, c.own); // left behind in the first cache: the record still frees them
        }
        EXPECT_EQ(PicsAllocated - before, c.own + std::max(c.replaced, 0));
        delete d;
        EXPECT_EQ(PicsAllocated, before);
    }
}

// Two icons of a clip whose effect has no icon picture (a placeholder's): before its own pictures
// are made both ends show the default picture, which the drawing borrows. However often the clip
// is drawn, the default is made at most once (each one made and not kept was lost memory).
TEST(ClipIcons, AnEffectWithoutAnIconBorrowsTheDefaultPicture)
{
    static int made = 0;
    t_XoPic* (*const saved)() = TwEffect::defaultIcon;
    TwEffect::defaultIcon = [] {
        ++made;
        return solid(kFallback);
    };
    {
        Icons k(2, 400);
        {
            XoAccessLocker lock;
            XoPicDelete(k.clip->effect->icon);
            k.clip->effect->icon = nullptr;
        }
        for (int i = 0; i < 3; ++i) {
            QImage img(k.v.width() + 1, 30, QImage::Format_RGB32);
            img.fill(kBackground);
            QPainter p(&img);
            p.setPen(QColor(kFrame));
            {
                XoAccessLocker lock;
                k.v.tdClip2IconsDraw(k.clip, &p, 0, 0, 399, 30, QBrush(QColor(kBrush)));
            }
            p.end();
            // A picture at both ends (not the brush), the brush between them.
            EXPECT_FALSE(near(img.pixel(20, 15), kBrush)) << i;
            EXPECT_FALSE(near(img.pixel(380, 15), kBrush)) << i;
            EXPECT_TRUE(near(img.pixel(200, 15), kBrush)) << i;
        }
        XoAccessLocker lock;
        k.clip->effect->icon = solid(kFallback); // the fixture frees its effect's icon
    }
    EXPECT_LE(made, 1);
    TwEffect::defaultIcon = saved;
}
