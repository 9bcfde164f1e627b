#include <gtest/gtest.h>

#include <QCursor>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "dialogtest.h"
#include "twtlmarks.h"
#include "xopointer.h"
#include "xotimescale.h"

namespace {

XoScaleParams ruler(int style, double from, double to)
{
    XoScaleParams p;
    p.width = 800;
    p.height = 20;
    p.segFrom = from;
    p.segTo = to;
    p.timebase = 25;
    p.style = style;
    p.cw = 6;
    return p;
}

const XoScaleLabel* labelOf(const XoScaleLayout& l, const QString& text)
{
    for (const XoScaleLabel& s : l.labels)
        if (s.text == text) return &s;
    return nullptr;
}

QStringList firstTexts(const XoScaleLayout& l, int n)
{
    QStringList out;
    for (int i = 0; i < n && i < int(l.labels.size()); ++i) out << l.labels[i].text;
    return out;
}

} // namespace

TEST(TimeRuler, SmpteLabels)
{
    XoScaleLayout l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 10));
    const XoScaleLabel* one = labelOf(l, "00:00:01:00");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->x, 80);
    EXPECT_EQ(one->at, QPoint(82, 16));
    EXPECT_EQ(firstTexts(l, 3), (QStringList{"00:00:00:00", "00:00:01:00", "00:00:02:00"}));

    // one second: every fifth frame labelled, every frame ticked
    l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 1));
    const XoScaleLabel* five = labelOf(l, "00:00:00:05");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->x, 160);
    EXPECT_EQ(l.labels.size(), 5u);
    const auto small = std::count_if(l.ticks.begin(), l.ticks.end(), [](const XoScaleLine& t) { return t.y1 == 18; });
    EXPECT_EQ(small, 25);

    // hours wrap at 100
    l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 360000, 360010));
    EXPECT_TRUE(labelOf(l, "00:00:00:00"));
}

TEST(TimeRuler, SecondsAndFrameLabels)
{
    XoScaleLayout l = XoTimeScaleLayout(ruler(XO_TIME_SECONDS, 0, 500));
    EXPECT_EQ(firstTexts(l, 4), (QStringList{"0", "31", "1:02", "1:33"}));

    l = XoTimeScaleLayout(ruler(XO_TIME_SECONDS, 116, 121)); // half-second steps
    EXPECT_TRUE(labelOf(l, "1:59.50"));
    l = XoTimeScaleLayout(ruler(XO_TIME_SECONDS, 50, 70));
    EXPECT_TRUE(labelOf(l, "60"));
    EXPECT_TRUE(labelOf(l, "1:02"));

    l = XoTimeScaleLayout(ruler(XO_TIME_FRAMES, 12, 112));
    EXPECT_EQ(firstTexts(l, 3), (QStringList{"250", "375", "500"}));
    EXPECT_EQ(l.labels[0].x, -16); // left of the ruler
    EXPECT_TRUE(l.outline);

    l = XoTimeScaleLayout(ruler(7, 0, 10));
    EXPECT_TRUE(l.labels.empty());
    EXPECT_FALSE(l.outline);
}

TEST(TimeRuler, HugeSegmentsStayBounded)
{
    XoScaleLayout l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 1e9));
    EXPECT_LT(l.labels.size(), 4000u);
    l = XoTimeScaleLayout(ruler(XO_TIME_FRAMES, 0, 1e9));
    EXPECT_LT(l.labels.size(), 4000u);
}

TEST(TimeRuler, SetTimeRepaintsTwoCells)
{
    XoTimeScale s(nullptr);
    s.resize(800, s.height());
    s.SetSegment(0, 10);
    s.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
    QCoreApplication::processEvents();
    PaintLog log;
    s.installEventFilter(&log);
    const QRect oldCell = s.timeCell(0), newCell = s.timeCell(1.0);
    s.SetTime(1.0);
    QCoreApplication::processEvents();
    ASSERT_EQ(log.regions.size(), 1);
    EXPECT_EQ(log.regions[0], QRegion(oldCell).united(newCell));
    EXPECT_EQ(newCell, QRect(80, 0, 2, s.height()));

    log.regions.clear();
    s.SetTime(1.000005);
    s.SetTimeSettings(25.000001, 25, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.regions.isEmpty());
    s.removeEventFilter(&log);
}

// With frame steps each second has its own labels, from its first step while the step after the
// label still ends within that second: two seconds at five frames a label give ten, none twice.
TEST(TimeRuler, SmpteFrameLabelsStayWithinTheirSecond)
{
    const XoScaleLayout l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 2));
    QStringList texts;
    for (const XoScaleLabel& s : l.labels) texts << s.text;
    EXPECT_EQ(texts, (QStringList{"00:00:00:00", "00:00:00:05", "00:00:00:10", "00:00:00:15", "00:00:00:20",
                                  "00:00:01:00", "00:00:01:05", "00:00:01:10", "00:00:01:15", "00:00:01:20"}));
}

// New time settings that differ from the stored ones by at most 1e-5 (exactly 1e-5 included)
// are ignored; a larger difference in any one of them stores all three. The same guard holds
// for the current time.
TEST(TimeRuler, TimeSettingsWithinTheGuardAreIgnored)
{
    XoTimeScale s(nullptr);
    s.SetTimeSettings(0, 0, 0);
    const struct {
        double base, snap, offset;
        bool stored;
    } cases[] = {{1e-5, 0, 0, false}, {0, 1e-5, 0, false}, {0, 0, 1e-5, false}, {0, 0, 2e-5, true}};
    for (const auto& c : cases) {
        s.SetTimeSettings(0, 0, 0);
        s.SetTimeSettings(c.base, c.snap, c.offset);
        EXPECT_EQ(s.timebase, c.stored ? c.base : 0.0) << c.base << " " << c.snap << " " << c.offset;
        EXPECT_EQ(s.timesnap, c.stored ? c.snap : 0.0) << c.base << " " << c.snap << " " << c.offset;
        EXPECT_EQ(s.timeoffset, c.stored ? c.offset : 0.0) << c.base << " " << c.snap << " " << c.offset;
    }
    // The current time likewise: a move of exactly 1e-5 s is ignored.
    s.SetTime(0);
    s.SetTime(1e-5);
    EXPECT_EQ(s.curTime, 0.0);
    s.SetTime(2e-5);
    EXPECT_EQ(s.curTime, 2e-5);
}

TEST(TimeRuler, ClicksSnapAndTheSegmentKeepsThePointer)
{
    XoTimeScale s(nullptr);
    s.resize(2000, s.height());
    s.SetSegment(0, 2);
    QSignalSpy changed(&s, &XoTimeScale::TimeChanged), right(&s, &XoTimeScale::rightClick);
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(1039, 5));
    QTest::mouseMove(&s, QPoint(1040, 5));
    EXPECT_EQ(s.dragging, 1);

    QList<QPoint> warps;
    XoPointerSeam old =
        XoSetPointerSeam({[](QWidget*) { return QPoint(1000, 7); }, [&](QWidget*, QPoint p) { warps << p; }});
    s.SetSegment(0.5, 2.5); // the pointer stays over 1.0 s
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(1040, 5));
    s.SetSegment(0, 2); // not dragging: no warp
    XoSetPointerSeam(old);
    EXPECT_EQ(warps, QList<QPoint>{QPoint(500, 7)});

    QTest::mouseClick(&s, Qt::RightButton, {}, QPoint(400, 5));
    ASSERT_EQ(changed.size(), 2);
    EXPECT_DOUBLE_EQ(changed[0][0].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(changed[1][0].toDouble(), 1.04);
    ASSERT_EQ(right.size(), 1);
    EXPECT_DOUBLE_EQ(right[0][0].toDouble(), 0.4);
    EXPECT_EQ(s.dragging, 0);
}

// Without a seam the pointer is the real one, read and moved in the widget's own coordinates.
TEST(Pointer, RealPointerInTheWidgetsCoordinates)
{
    QWidget w;
    w.setGeometry(120, 70, 300, 200);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_NE(w.mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    XoPointerWarp(&w, QPoint(30, 20));
    EXPECT_EQ(QCursor::pos(), w.mapToGlobal(QPoint(30, 20)));
    EXPECT_EQ(XoPointerPos(&w), QPoint(30, 20));
    QCursor::setPos(w.mapToGlobal(QPoint(-5, 250)));
    EXPECT_EQ(XoPointerPos(&w), QPoint(-5, 250));
}

TEST(TimeRuler, MarkersAndCellArePainted)
{
    TwtlMarks marks;
    marks.add(1, 1.0, "a");
    marks.add(2, 1.001, "b"); // the same pixel column
    marks.add(3, -1, "c");    // left of the ruler
    XoTimeScale s(nullptr);
    s.resize(800, s.height());
    s.SetSegment(0, 10);
    s.marks = &marks;
    s.timestyle = XoTimeStyle(9); // no scale
    QImage img(s.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    s.drawScale(&p, 1);
    p.end();
    int columns = 0;
    for (int x = 0; x < img.width(); ++x) columns += img.pixel(x, 5) == qRgb(100, 0, 200);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(img.pixel(80, 5), qRgb(100, 0, 200));
    EXPECT_EQ(img.pixel(1, 5), qRgb(0, 200, 0)); // the current-time cell at 0
    EXPECT_EQ(img.pixel(400, 5), qRgb(255, 255, 255));
}

// Each one-style scale function draws what the ruler draws in that style, whatever style the
// ruler is set to; the current-time cell lies left of the segment here.
TEST(TimeRuler, OneStyleScalesDrawTheirStyle)
{
    XoTimeScale s(nullptr);
    s.resize(800, s.height());
    s.SetSegment(12, 112);
    auto paint = [&](auto draw) {
        QImage img(s.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        draw(&p);
        p.end();
        return img;
    };
    const QImage blank = paint([](QPainter*) {});
    const struct {
        XoTimeStyle style;
        void (XoTimeScale::*draw)(QPainter*, int);
    } cases[] = {{XO_TIME_FRAMES, &XoTimeScale::drawFrameScale},
                 {XO_TIME_SMPTE, &XoTimeScale::drawSmpteScale},
                 {XO_TIME_SECONDS, &XoTimeScale::drawTimeScale}};
    for (const auto& c : cases) {
        s.timestyle = c.style;
        const QImage whole = paint([&](QPainter* p) { s.drawScale(p, 1); });
        EXPECT_NE(whole, blank) << c.style;
        for (int other : {0, 1, 2, 9}) {
            s.timestyle = XoTimeStyle(other);
            EXPECT_EQ(paint([&](QPainter* p) { (s.*c.draw)(p, 1); }), whole) << c.style << " drawn at style " << other;
        }
    }
}

TEST(TimeRuler, HeightFollowsTheFont)
{
    XoTimeScale s(nullptr);
    EXPECT_EQ(s.height(), s.fontMetrics().height() + 6);
    QFont big = s.font();
    big.setPointSize(big.pointSize() * 2);
    s.setFont(big);
    EXPECT_EQ(s.minimumHeight(), QFontMetrics(big).height() + 6);
    EXPECT_EQ(s.maximumHeight(), s.minimumHeight());
}

TEST(TimeRuler, MetaObject)
{
    const QMetaObject* mo = &XoTimeScale::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QFrame");
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), (QStringList{"TimeChanged(double)", "rightClick(double)"}));
    EXPECT_TRUE(ownMethods(mo, QMetaMethod::Slot).isEmpty());
    XoTimeScale s(nullptr);
    EXPECT_EQ(s.objectName(), "XoTimeScaleQFrame");
    EXPECT_EQ(s.lineWidth(), 2);
}

namespace {

XoScaleParams sized(int style, int width, double from, double to)
{
    XoScaleParams p = ruler(style, from, to);
    p.width = width;
    return p;
}

double labelStep(const XoScaleLayout& l)
{
    return l.labels.size() < 2 ? 0 : l.labels[1].time - l.labels[0].time;
}

long ticksFrom(const XoScaleLayout& l, int y1)
{
    return std::count_if(l.ticks.begin(), l.ticks.end(), [&](const XoScaleLine& t) { return t.y1 == y1; });
}

} // namespace

// The label steps at the boundaries of their choice rules: a step is taken when the label's width
// is strictly wider (frames of the SMPTE scale) or at least as wide (its seconds), the seconds
// scale takes the first step longer than a label's seconds.
TEST(TimeRuler, LabelStepBoundaries)
{
    struct Case {
        const char* what;
        int style, width;
        double from, to, step;
    };
    const Case cases[] = {
        // SMPTE: 72 pixels a frame is a label's width (12 digits of 6): not wider, so five frames
        {"smpte frame = label", XO_TIME_SMPTE, 1800, 0, 1, 0.2},
        {"smpte frame > label", XO_TIME_SMPTE, 1801, 0, 1, 0.04},
        // one second exactly 72 pixels wide is enough
        {"smpte second = label", XO_TIME_SMPTE, 720, 0, 10, 1},
        {"smpte second < label", XO_TIME_SMPTE, 719, 0, 10, 2},
        // seconds scale, 5 digits under 60 s: 1 second a label, the step must be longer
        {"seconds spl = 1", XO_TIME_SECONDS, 600, 0, 20, 2},
        {"seconds spl < 1", XO_TIME_SECONDS, 601, 0, 20, 1},
        // the label width grows from 8 to 14 digits at 3600 s
        {"seconds below 3600", XO_TIME_SECONDS, 800, 3589.99, 3599.99, 1},
        {"seconds at 3600", XO_TIME_SECONDS, 800, 3590, 3600, 2},
        // and from 5 to 8 at 60 s: 0.75 s a label with 5 digits, 1.2 s with 8
        {"seconds below 60", XO_TIME_SECONDS, 800, 39.99, 59.99, 1},
        {"seconds at 60", XO_TIME_SECONDS, 800, 40, 60, 2},
        // frame scale: 7 digits below 10 000 000 frames, 10 from there on; 60 pixels a second
        // holds 8 digits of 6 but not 11
        {"frames 1e6 frames", XO_TIME_FRAMES, 800, 40000 - 800.0 / 60, 40000, 1},
        {"frames below 1e7", XO_TIME_FRAMES, 800, 399999.96 - 800.0 / 60, 399999.96, 1},
        {"frames at 1e7", XO_TIME_FRAMES, 800, 400000 - 800.0 / 60, 400000, 5},
        // one frame a label when a frame is at least as wide as the label: 3 digits + 1 = 24 pixels
        {"frames frame = label", XO_TIME_FRAMES, 2400, 0, 4, 0.04},
        {"frames frame < label", XO_TIME_FRAMES, 2399, 0, 4, 0.2},
    };
    for (const Case& c : cases) {
        const XoScaleLayout l = XoTimeScaleLayout(sized(c.style, c.width, c.from, c.to));
        EXPECT_NEAR(labelStep(l), c.step, 1e-6) << c.what;
    }
}

TEST(TimeRuler, TickRuleBoundaries)
{
    const int H = 20;
    // frame ticks only when five frames are wider than 4 pixels
    struct FrameCase {
        int width;
        double to;
        bool ticks;
    };
    for (const FrameCase& c : {FrameCase{900, 40, true}, FrameCase{750, 40, false}}) {
        const XoScaleLayout l = XoTimeScaleLayout(sized(XO_TIME_FRAMES, c.width, 0, c.to));
        EXPECT_EQ(ticksFrom(l, H - 2) > 0, c.ticks) << c.width;
    }
    // second ticks: every second once a second is 5 pixels wide, else every 5 seconds
    XoScaleLayout l = XoTimeScaleLayout(sized(XO_TIME_FRAMES, 800, 0, 160));
    EXPECT_EQ(ticksFrom(l, H - 4), 160);
    l = XoTimeScaleLayout(sized(XO_TIME_FRAMES, 799, 0, 160));
    EXPECT_EQ(ticksFrom(l, H - 4), 32);

    // SMPTE frame labels: a tick from H - 4 on a whole second, from H - 3 on the others
    l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 1));
    const XoScaleLabel* whole = labelOf(l, "00:00:00:00");
    const XoScaleLabel* five = labelOf(l, "00:00:00:05");
    ASSERT_TRUE(whole && five);
    auto tickAt = [&](int x, int y2) {
        for (const XoScaleLine& t : l.ticks)
            if (t.x1 == x && t.y2 == y2 && t.y1 != H - 2) return t.y1;
        return -1;
    };
    EXPECT_EQ(tickAt(whole->x, H), H - 4);
    EXPECT_EQ(tickAt(five->x, H), H - 3);
    // every SMPTE label's baseline starts at (x + 2, H - 4)
    EXPECT_EQ(whole->at, QPoint(whole->x + 2, H - 4));
    EXPECT_EQ(five->at, QPoint(five->x + 2, H - 4));
    // with second steps the tick runs from the bottom up to H - 3
    l = XoTimeScaleLayout(ruler(XO_TIME_SMPTE, 0, 100));
    const XoScaleLabel* ten = labelOf(l, "00:00:10:00");
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->at, QPoint(ten->x + 2, H - 4));
    bool found = false;
    for (const XoScaleLine& t : l.ticks)
        if (t.x1 == ten->x) found = found || (t.y1 == H && t.y2 == H - 3);
    EXPECT_TRUE(found);
}

// The cell position rounds with 0.4999: a time exactly half-way between two pixels takes the left.
TEST(TimeRuler, CellRoundingAtHalfPixels)
{
    XoTimeScale s(nullptr);
    s.resize(800, s.height());
    s.SetSegment(0, 8); // 100 pixels a second
    EXPECT_EQ(s.timeX(0.125), 12);
    EXPECT_EQ(s.cellX(0.125), 12);
    EXPECT_EQ(s.cellX(0.1251), 13);
    EXPECT_EQ(s.cellX(0.1249), 12);
    // a cell ends a pixel before the next step's cell: 0.165 s rounds up from 16.501 to 17
    EXPECT_EQ(s.timeCell(0.125), QRect(12, 0, 4, s.height()));
    s.SetSegment(0, 800); // one pixel a second: the cell keeps one pixel
    EXPECT_EQ(s.timeCell(10).width(), 1);
}

// Frame and SMPTE labels run up to the segment's end and stop before it.
TEST(TimeRuler, LabelsStopAtTheSegmentEnd)
{
    struct Case {
        int style;
        double from, to;
        size_t count;
    } cases[] = {
        {XO_TIME_FRAMES, 12, 112, 21}, // every 5 s from 10 s to 110 s
        {XO_TIME_FRAMES, 0, 1, 25},    // every frame
        {XO_TIME_SMPTE, 0, 1, 5},      // every fifth frame
        {XO_TIME_SMPTE, 0, 600, 10},   // every minute, none on the end itself
    };
    for (const Case& c : cases) {
        const XoScaleLayout l = XoTimeScaleLayout(ruler(c.style, c.from, c.to));
        ASSERT_GE(l.labels.size(), 2u) << c.style << " " << c.to;
        EXPECT_EQ(l.labels.size(), c.count) << c.style << " " << c.to;
        const double step = labelStep(l);
        EXPECT_LT(l.labels.back().time, c.to) << c.style << " " << c.to;
        EXPECT_GE(l.labels.back().time + step, c.to - 1e-9) << c.style << " " << c.to;
    }
}

// Five frames exactly 4 pixels wide get no frame ticks; a little wider, ticks.
TEST(TimeRuler, FrameTicksNeedFiveFramesWiderThanFourPixels)
{
    const int H = 20;
    XoScaleLayout l = XoTimeScaleLayout(sized(XO_TIME_FRAMES, 800, 0, 40)); // 0.8 pixels a frame
    EXPECT_EQ(ticksFrom(l, H - 2), 0);
    l = XoTimeScaleLayout(sized(XO_TIME_FRAMES, 801, 0, 40));
    EXPECT_GT(ticksFrom(l, H - 2), 0);
}
