// The seek bar's scale, ticks, cursor requests and segment drag, and the trim bar's texts and
// typed entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "twtoolbutton.h"
#include "vavavure.h"
#include "vmpreviewpics.h"
#include "xoprompter.h"
#include "xotrimbar.h"

namespace {

struct Bar : ::testing::Test {
    QWidget owner;
    XoTrimBar* bar = nullptr;
    XoSeekBar* seek = nullptr;
    std::vector<XoPrompt> asked;
    XoPrompter old;
    void SetUp() override
    {
        bar = new XoTrimBar(&owner);
        bar->resize(330, 42); // the scale is 300 pixels long
        owner.resize(330, 42);
        owner.show();
        QApplication::processEvents();
        seek = bar->seekBar();
        old = XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return 0;
        });
    }
    void TearDown() override
    {
        XoSetPrompter(old);
        XoTrimBar::chooseTime = nullptr;
    }
    QPoint at(int x) const { return QPoint(x, 10); }
};

TEST_F(Bar, ScaleAndTickSteps)
{
    EXPECT_EQ(seek->width(), 330);
    EXPECT_EQ(seek->height(), 22);
    EXPECT_EQ(seek->scaleLength(), 300);
    struct Row {
        double t;
        int column;
    } cols[] = {{0.0, 10}, {1.0, 85}, {2.0, 160}, {3.99, 309}, {4.0, 310}};
    for (const Row& r : cols) EXPECT_EQ(seek->column(r.t), r.column) << r.t;
    struct Step {
        double ppf, tb, step;
    } steps[] = {{0.0005, 25, 5}, {0.005, 25, 5}, {0.05, 25, 5}, {0.5, 25, 5}, {3, 25, 75},
                 {0.15, 25, 15},  {12, 25, 12},   {0, 25, 10},   {-1, 25, 10}, {0.1, 25, 10},
                 {0.2, 25, 2},    {1, 25, 25}}; // a step of exactly 2 stays; 1 px a frame: a second
    for (const Step& s : steps) EXPECT_DOUBLE_EQ(XoSeekBar::tickStep(s.ppf, s.tb), s.step) << s.ppf;
    // 300 px over 4 s at 25 fps: 3 px a frame, ticks every 75 px (one second) from row 14 to 18.
    const QImage img = seek->picture();
    const QRgb tick = seek->framePen.color().rgb() & 0xffffff;
    for (int c : {85, 160, 235}) {
        EXPECT_EQ(img.pixel(c, 14) & 0xffffff, tick) << c;
        EXPECT_NE(img.pixel(c, 13) & 0xffffff, tick) << c;
    }
    EXPECT_EQ(img.pixel(5, 10) & 0xffffff, tick);   // the left end block
    EXPECT_EQ(img.pixel(315, 10) & 0xffffff, tick); // the right end block
    // The blocks' edges: columns 2 to 9 and L + 10 to L + 27, rows 2 to h + 1; the segment
    // (the whole range here) fills columns 10 to L + 9.
    const QRgb segment = seek->segmentBrush.color().rgb() & 0xffffff;
    for (int c : {2, 9, 310, 327})
        for (int r : {2, 19}) EXPECT_EQ(img.pixel(c, r) & 0xffffff, tick) << c << "," << r;
    for (int c : {1, 328}) EXPECT_NE(img.pixel(c, 10) & 0xffffff, tick) << c;
    for (int r : {1, 20}) EXPECT_NE(img.pixel(320, r) & 0xffffff, tick) << r;
    EXPECT_EQ(img.pixel(309, 10) & 0xffffff, segment);
    EXPECT_EQ(img.pixel(11, 10) & 0xffffff, segment);
    // The segment [1, 2) fills columns 85 to 159; the cursor at 0 stands at columns 10 and 13.
    bar->setIO(1.0, 2.0);
    const QImage seg = seek->picture();
    EXPECT_EQ(seg.pixel(84, 8) & 0xffffff, seek->backgroundColour.rgb() & 0xffffff);
    EXPECT_EQ(seg.pixel(86, 8) & 0xffffff, seek->segmentBrush.color().rgb() & 0xffffff);
    EXPECT_EQ(seg.pixel(160, 8) & 0xffffff, seek->backgroundColour.rgb() & 0xffffff);
    EXPECT_EQ(seg.pixel(10, 8) & 0xffffff, 0x00fa00u);
    EXPECT_EQ(seg.pixel(13, 8) & 0xffffff, 0x00fa00u);
}

// Ticks stand at step, 2 step, ... while x < L - 1: at 8 pixels a frame and 4 frames a second
// the step is 32, and the tick at 64 is drawn on a 66 pixel scale and left out on a 65 pixel one,
// where 64 is L - 1.
TEST_F(Bar, TheLastTickStopsBeforeTheScaleEnd)
{
    struct Case {
        int L;
        bool lastTick;
    } cases[] = {{65, false}, {66, true}};
    for (const Case& k : cases) {
        bar->resize(k.L + 30, 42);
        owner.resize(k.L + 30, 42);
        QApplication::processEvents();
        ASSERT_EQ(seek->scaleLength(), k.L);
        seek->timebase = 4;
        bar->setRange(0.0, k.L / 32.0);
        ASSERT_DOUBLE_EQ(XoSeekBar::tickStep(8, 4), 32);
        const QImage img = seek->picture();
        const QRgb tick = seek->framePen.color().rgb() & 0xffffff;
        for (const int row : {14, 18}) {
            EXPECT_EQ(img.pixel(42, row) & 0xffffff, tick) << k.L << "," << row;
            EXPECT_EQ((img.pixel(74, row) & 0xffffff) == tick, k.lastTick) << k.L << "," << row;
        }
        for (int c = 19; c < 74; ++c) // right of the cursor at 0 (columns 10 and 18)
            if (c != 42) EXPECT_NE(img.pixel(c, 16) & 0xffffff, tick) << k.L << "," << c;
    }
}

// A range just above 1e-5 seconds is painted with its own pixels per frame: 5e-5 s at 25 fps
// on 300 pixels is 240000 pixels a frame, a tick step past the scale's end, so no tick stands.
TEST_F(Bar, ARangeJustAboveTheLimitHasItsOwnTickStep)
{
    seek->timebase = 25;
    bar->setRange(0.0, 0.00005);
    ASSERT_TRUE(seek->isEnabled());
    const QImage img = seek->picture();
    const QRgb tick = seek->framePen.color().rgb() & 0xffffff;
    EXPECT_EQ(img.pixel(5, 10) & 0xffffff, tick); // painted: the left end block
    for (int c = 19; c < 309; ++c) EXPECT_NE(img.pixel(c, 16) & 0xffffff, tick) << c;
}

TEST_F(Bar, ClicksAndDragsAskForFrames)
{
    QSignalSpy asked(bar, &XoTrimBar::currentTimeChanged);
    // Right of the scale's end: 4.0 is asked for, the requested cursor shows 3.96.
    QTest::mousePress(seek, Qt::LeftButton, {}, at(325));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_DOUBLE_EQ(asked[0][0].toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(seek->shifted, 3.96);
    EXPECT_TRUE(seek->blinking());
    QTest::mouseMove(seek, at(328));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_NEAR(asked[1][0].toDouble(), 3.96, 1e-12);
    QTest::mouseRelease(seek, Qt::LeftButton, {}, at(328));
    EXPECT_EQ(seek->dragMode(), 0);
    // The owner confirms: the blinking stops; a time within 1e-5 only stops it again.
    bar->setTime(3.96, false);
    EXPECT_FALSE(seek->blinking());
    EXPECT_DOUBLE_EQ(seek->current, 3.96);
    bar->setTime(3.960001, false);
    EXPECT_DOUBLE_EQ(seek->current, 3.96);
    bar->setTime(3.95998, false); // 2e-5 away: confirmed
    EXPECT_DOUBLE_EQ(seek->current, 3.95998);
    bar->setTime(3.96, false);
    // A press on the current frame does nothing, and no drag starts.
    asked.clear();
    QTest::mousePress(seek, Qt::LeftButton, {}, at(seek->column(3.96) + 1));
    QTest::mouseMove(seek, at(100));
    EXPECT_EQ(asked.size(), 0);
    EXPECT_EQ(seek->dragMode(), 0);
    // Within 1e-5 of the current time counts as the current frame too.
    bar->setTime(1.000005, false);
    QTest::mousePress(seek, Qt::LeftButton, {}, at(seek->column(1.0) + 1));
    EXPECT_EQ(asked.size(), 0);
    EXPECT_EQ(seek->dragMode(), 0);
}

TEST_F(Bar, TheRequestedCursorBlinksOnThenOff)
{
    bar->setTime(1.0, false);
    bar->setShiftedTime(2.0);
    const int x = seek->column(2.0);
    const QRgb green = 0x00fa00;
    for (const bool on : {true, false, true}) {
        QMetaObject::invokeMethod(seek, "drawShifted");
        EXPECT_EQ((seek->picture().pixel(x, 8) & 0xffffff) == green, on) << on;
    }
    bar->setTime(2.0, false);
    EXPECT_FALSE(seek->blinking());
}

// The requested cursor blinks on a repeating timer of 100 ms (100 ms on, 100 ms off) that stops
// when the owner confirms the time.
TEST_F(Bar, TheBlinkTimerRepeatsEveryHundredMilliseconds)
{
    // The bar's timer: the QTimer whose timer events reach an object inside the bar.
    struct Catch : QObject {
        const char* from = nullptr;
        const char* to = nullptr;
        QTimer* timer = nullptr;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const auto* at = reinterpret_cast<const char*>(o);
            if (e->type() == QEvent::Timer && std::less_equal<>()(from, at) && std::less<>()(at, to))
                timer = qobject_cast<QTimer*>(o);
            return false;
        }
    } c;
    c.from = reinterpret_cast<const char*>(seek);
    c.to = c.from + sizeof(XoSeekBar);
    bar->setTime(1.0, false);
    qApp->installEventFilter(&c);
    bar->setShiftedTime(2.0);
    const bool ticked = QTest::qWaitFor([&] { return c.timer != nullptr; });
    qApp->removeEventFilter(&c);
    ASSERT_TRUE(ticked);
    EXPECT_EQ(c.timer->interval(), 100);
    EXPECT_FALSE(c.timer->isSingleShot());
    EXPECT_TRUE(c.timer->isActive());
    bar->setTime(2.0, false);
    EXPECT_FALSE(c.timer->isActive());
}

// The cursor: two lines of the cursor colour a frame apart, from row 2 to the bar's height less
// 4; one pixel apart when a frame is narrower than a pixel. The old one goes when it moves, and a
// time exactly 1e-5 away is a new time.
TEST_F(Bar, TheCursorMarksItsFrameAndLeavesNoTrace)
{
    const QRgb green = 0x00fa00;
    auto marks = [&](int x) {
        const QImage pic = seek->picture();
        QString rows;
        for (int y = 0; y < pic.height(); ++y) rows += (pic.pixel(x, y) & 0xffffff) == green ? '1' : '0';
        return rows;
    };
    const QString line = QStringLiteral("0011111111111111111000"), none(22, '0');
    bar->setTime(1.0, false); // 3 pixels a frame
    const int c = seek->column(1.0);
    ASSERT_EQ(c, 85);
    EXPECT_EQ(marks(c), line);
    EXPECT_EQ(marks(c + 3), line);
    for (int x : {c - 1, c + 1, c + 2, c + 4}) EXPECT_EQ(marks(x), none) << x;
    bar->setTime(2.0, false);
    for (int x : {c, c + 3}) EXPECT_EQ(marks(x), none) << x;
    EXPECT_EQ(marks(160), line);
    EXPECT_EQ(marks(163), line);

    bar->setTime(0.0, false);
    EXPECT_EQ(marks(10), line);
    seek->setTime(1e-5);
    EXPECT_DOUBLE_EQ(seek->current, 1e-5);
    seek->setTime(1e-5 + 9e-6);
    EXPECT_DOUBLE_EQ(seek->current, 1e-5);

    bar->setRange(0.0, 40.0); // 0.3 pixels a frame
    bar->setTime(10.0, false);
    EXPECT_EQ(marks(85), line);
    EXPECT_EQ(marks(86), line);
    EXPECT_EQ(marks(84), none);
    EXPECT_EQ(marks(87), none);
}

// On a scale that does not start at 0 the cursor stands at its time less the range start:
// column 10 + trunc((t - start) x L / (end - start)) and a frame further, L = 300.
TEST_F(Bar, TheCursorCountsFromTheRangeStart)
{
    const QRgb green = 0x00fa00;
    auto lit = [&](int x) {
        const QImage pic = seek->picture();
        for (int y = 0; y < pic.height(); ++y)
            if ((pic.pixel(x, y) & 0xffffff) == green) return true;
        return false;
    };
    const struct {
        double from, to, t;
        int first, second;
    } rows[] = {{2.0, 6.0, 3.0, 85, 88}, {-1.0, 3.0, 0.0, 85, 88}, {10.0, 14.0, 13.0, 235, 238},
                {1.0, 41.0, 11.0, 85, 86}};
    for (const auto& r : rows) {
        bar->setRange(r.from, r.to);
        bar->setTime(r.t, false);
        for (int x = 10; x < 310; ++x)
            EXPECT_EQ(lit(x), x == r.first || x == r.second) << r.from << " " << r.t << " column " << x;
    }
}

// Confirming a time while another was requested erases the confirmed cursor and the requested
// one, and draws only the new cursor.
TEST_F(Bar, AConfirmedTimeErasesTheOldAndTheRequestedCursor)
{
    const QRgb green = 0x00fa00, dark = seek->oldCursorPen.color().rgb() & 0xffffff;
    auto marked = [&](int x) {
        const QImage pic = seek->picture();
        for (int y = 0; y < pic.height(); ++y) {
            const QRgb c = pic.pixel(x, y) & 0xffffff;
            if (c == green || c == dark) return true;
        }
        return false;
    };
    bar->setTime(1.0, false);
    const int a = seek->column(1.0), b = seek->column(2.0), n = seek->column(3.0);
    bar->setShiftedTime(2.0);
    ASSERT_TRUE(marked(b));
    // The first request erased the shifted cursor where the confirmed one was; a second request
    // draws the confirmed cursor in the old-cursor pen.
    bar->setShiftedTime(2.0);
    ASSERT_TRUE(marked(a));
    ASSERT_TRUE(marked(b));
    bar->setTime(3.0, false);
    for (int x : {a, a + 3, b, b + 3}) EXPECT_FALSE(marked(x)) << x;
    EXPECT_TRUE(marked(n));
    EXPECT_TRUE(marked(n + 3));
}

TEST_F(Bar, SegmentDragKeepsItsLengthAndPinsAtTheEnds)
{
    bar->setIO(1.0, 2.0);
    QSignalSpy moved(bar, &XoTrimBar::ioSegmentChanged);
    QTest::mousePress(seek, Qt::RightButton, {}, at(160)); // t = 2.0
    QTest::mouseMove(seek, at(198));                       // +0.5067 s: whole frames, 0.48
    ASSERT_EQ(moved.size(), 1);
    EXPECT_NEAR(seek->in, 1.48, 1e-9);
    EXPECT_NEAR(seek->out, 2.48, 1e-9);
    QTest::mouseMove(seek, at(194)); // +0.4533 s: 11 whole frames
    EXPECT_NEAR(seek->in, 1.44, 1e-9);
    EXPECT_NEAR(seek->out, 2.44, 1e-9);
    QTest::mouseMove(seek, at(0)); // far left: IN pinned to the range start
    EXPECT_DOUBLE_EQ(seek->in, 0.0);
    EXPECT_DOUBLE_EQ(seek->out, 1.0);
    QTest::mouseMove(seek, at(329)); // far right: OUT pinned to the range end, not rounded
    EXPECT_DOUBLE_EQ(seek->out, 4.0);
    EXPECT_DOUBLE_EQ(seek->in, 3.0);
    QTest::mouseRelease(seek, Qt::RightButton, {}, at(329));
    EXPECT_EQ(moved.last()[0].toDouble(), 3.0);
}

// A segment drag step reports only a step that moves IN: a step of less than a frame, or a
// further step within the same frame, leaves the segment and reports nothing.
TEST_F(Bar, ASegmentDragStepThatDoesNotMoveInReportsNothing)
{
    bar->setIO(1.0, 2.0);
    QSignalSpy moved(bar, &XoTrimBar::ioSegmentChanged);
    QTest::mousePress(seek, Qt::RightButton, {}, at(160)); // t = 2.0
    QTest::mouseMove(seek, at(161));                       // +0.0133 s: no whole frame
    EXPECT_EQ(moved.size(), 0);
    EXPECT_DOUBLE_EQ(seek->in, 1.0);
    QTest::mouseMove(seek, at(164)); // +0.0533 s: one frame
    ASSERT_EQ(moved.size(), 1);
    EXPECT_NEAR(seek->in, 1.04, 1e-9);
    EXPECT_NEAR(seek->out, 2.04, 1e-9);
    QTest::mouseMove(seek, at(165)); // +0.0667 s: still one frame
    EXPECT_EQ(moved.size(), 1);
    QTest::mouseRelease(seek, Qt::RightButton, {}, at(165));
}

TEST_F(Bar, RangeEnablesAndAnEmptyOneIsAFlatFill)
{
    bar->setRange(5.0, 5.0);
    EXPECT_FALSE(seek->isEnabled());
    EXPECT_FALSE(bar->inButton()->isEnabled());
    EXPECT_TRUE(bar->isEnabled());
    const QImage flat = seek->picture();
    for (int x : {0, 5, 100, 329}) EXPECT_EQ(flat.pixel(x, 10) & 0xffffff, seek->backgroundColour.rgb() & 0xffffff);
    bar->setRange(0.0, 10.0);
    EXPECT_TRUE(seek->isEnabled());
    EXPECT_TRUE(bar->outButton()->isEnabled());
}

// A disabled bar stays a flat fill while its times move; once enabled again it shows the cursor
// at the time confirmed meanwhile. A bar with no width keeps the time for when it has one.
TEST_F(Bar, ADisabledBarKeepsItsTimesUnpainted)
{
    const QRgb flat = seek->backgroundColour.rgb() & 0xffffff, green = 0x00fa00;
    auto isFlat = [&] {
        const QImage pic = seek->picture();
        for (int x = 0; x < pic.width(); ++x)
            for (int y : {2, 8, 17})
                if ((pic.pixel(x, y) & 0xffffff) != flat) return false;
        return true;
    };
    bar->setEnabled(false);
    ASSERT_FALSE(seek->isEnabled());
    EXPECT_TRUE(isFlat());
    bar->setTime(2.0, false);
    EXPECT_DOUBLE_EQ(seek->current, 2.0);
    EXPECT_TRUE(isFlat());
    bar->setShiftedTime(3.0);
    EXPECT_DOUBLE_EQ(seek->shifted, 3.0);
    EXPECT_TRUE(isFlat());
    seek->setTime(1.0);
    EXPECT_DOUBLE_EQ(seek->current, 1.0);
    EXPECT_TRUE(isFlat());
    bar->setEnabled(true);
    const QImage on = seek->picture();
    EXPECT_EQ(on.pixel(seek->column(1.0), 8) & 0xffffff, green);
    EXPECT_NE(on.pixel(seek->column(0.0), 8) & 0xffffff, green);
    EXPECT_NE(on.pixel(seek->column(3.0), 8) & 0xffffff, green);

    XoSeekBar narrow(nullptr);
    narrow.resize(0, 22);
    narrow.setTime(2.0);
    EXPECT_DOUBLE_EQ(narrow.current, 2.0);
    EXPECT_DOUBLE_EQ(narrow.shifted, 2.0);
    narrow.resize(330, 22);
    const QImage wide = narrow.picture();
    ASSERT_EQ(wide.width(), 330);
    EXPECT_EQ(wide.pixel(narrow.column(2.0), 8) & 0xffffff, green);
    EXPECT_NE(wide.pixel(narrow.column(0.0), 8) & 0xffffff, green);
}

TEST_F(Bar, TextsFieldMarkAndStyle)
{
    bar->setTimestyle(XO_TIME_FRAMES);
    bar->setIO(0.4, 2.0);
    EXPECT_EQ(bar->inButton()->text(), "  10  ");
    EXPECT_EQ(bar->outButton()->text(), "  50  ");
    bar->setTime(0.02, true);
    EXPECT_EQ(bar->currentButton()->text(), "  0.5+ "); // 0.02 s is half a frame
    bar->setTime(0.01, true);
    EXPECT_EQ(bar->currentButton()->text(), "  0.2  ");
    EXPECT_EQ(XoTrimBar::fieldMark(0.02, 25), "+");
    EXPECT_EQ(XoTrimBar::fieldMark(0.01, 25), " ");
    EXPECT_EQ(XoTrimBar::fieldMark(0.018, 25), " "); // 0.45 of a frame: the first field still
    bar->setShiftedTime(1.0);
    EXPECT_EQ(bar->currentButton()->text(), "  25  ");
    bar->setTimestyle(XO_TIME_SMPTE);
    EXPECT_EQ(bar->inButton()->text(), "   00:00:00:10  ");
}

TEST_F(Bar, TypedPointsAreChecked)
{
    static double typed = 0;
    XoTrimBar::chooseTime = [](QWidget*, QString, double* t, double, XoTimeStyle) {
        *t = typed;
        return 1;
    };
    bar->setIO(1.0, 2.0);
    QSignalSpy seg(bar, &XoTrimBar::ioSegmentChanged);
    QSignalSpy cur(bar, &XoTrimBar::currentTimeChanged);
    struct Row {
        int button; // 0 IN, 1 current, 2 OUT
        double value;
        const char* refusal; // null: taken
    } rows[] = {
        {2, 4.0, "Invalid Out-point"}, // the range end itself
        {2, 3.96, nullptr},            // the largest OUT taken
        {0, 3.96, "Invalid In-point"}, // not before OUT
        {0, -0.04, "Invalid In-point"},
        {0, 0.5, nullptr},
        {2, 0.5, "Invalid Out-point"}, // not after IN
        {0, 0.5, ""},                  // the present value: nothing happens
        {1, 3.96, nullptr},
        {1, 3.96, ""},
        {1, 4.0, "Invalid time position"},
    };
    for (const Row& r : rows) {
        asked.clear();
        const int segs = int(seg.size()), curs = int(cur.size());
        typed = r.value;
        (r.button == 0 ? bar->inButton() : r.button == 1 ? bar->currentButton() : bar->outButton())->click();
        if (r.refusal && !*r.refusal) {
            EXPECT_TRUE(asked.empty()) << r.value;
            EXPECT_EQ(seg.size() + cur.size(), segs + curs) << r.value;
        } else if (r.refusal) {
            ASSERT_EQ(asked.size(), 1u) << r.value;
            EXPECT_EQ(asked[0].caption, r.refusal);
            EXPECT_EQ(asked[0].kind, XO_PROMPT_CRITICAL);
            EXPECT_EQ(seg.size() + cur.size(), segs + curs);
        } else {
            EXPECT_TRUE(asked.empty()) << r.value;
            EXPECT_EQ(seg.size() + cur.size(), segs + curs + 1) << r.value;
        }
    }
    EXPECT_DOUBLE_EQ(seek->in, 0.5);
    EXPECT_DOUBLE_EQ(seek->out, 3.96);
    EXPECT_DOUBLE_EQ(cur.last()[0].toDouble(), 3.96);
}

// Below version 6000 a tool row's background is the grey gradient scaled to 8 pixels by the row's
// height, lighter at the top; from 6000 on, and for a height of 0, the row keeps its palette.
// The button row: IN a pixel inside its left end, OUT a pixel inside its right end, the current
// time between them with equal stretches on both sides.
TEST_F(Bar, TheButtonRowSpreadsInCurrentAndOut)
{
    bar->setTimebase(25);
    bar->setIO(1.0, 3.0);
    bar->setTime(2.0, false);
    owner.resize(700, 42);
    bar->resize(700, 42);
    QApplication::processEvents();
    const auto* in = bar->findChild<TwToolButton*>(QStringLiteral("tbb_txtin"));
    const auto* cur = bar->findChild<TwToolButton*>(QStringLiteral("tbb_txtcur"));
    const auto* out = bar->findChild<TwToolButton*>(QStringLiteral("tbb_txtout"));
    ASSERT_TRUE(in && cur && out);
    const QWidget* row = in->parentWidget();
    EXPECT_EQ(in->x(), 1);
    EXPECT_EQ(out->geometry().right(), row->width() - 2);
    const int left = cur->x() - in->geometry().right(), right = out->x() - cur->geometry().right();
    EXPECT_GT(left, 30);
    EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
}

TEST(ToolRow, GradientBelowVersion6000)
{
    const int32_t saved = VaVavure::AppVersion;
    struct Row {
        int version, height;
        bool gradient;
    } rows[] = {{5507, 24, true}, {5999, 20, true}, {5507, 1, true}, {6000, 24, false}, {7000, 24, false},
                {5507, 0, false}, {5507, -3, false}};
    for (const Row& r : rows) {
        VaVavure::AppVersion = r.version;
        QFrame row;
        const QBrush before = row.palette().brush(QPalette::Window);
        VmSetToolRowBackground(&row, r.height);
        const QBrush after = row.palette().brush(QPalette::Window);
        EXPECT_EQ(row.autoFillBackground(), r.gradient) << r.version << " " << r.height;
        if (!r.gradient) {
            EXPECT_EQ(after, before) << r.version << " " << r.height;
            continue;
        }
        const QImage tile = after.texture().toImage();
        EXPECT_EQ(tile.size(), QSize(8, r.height)) << r.version;
        if (r.height > 2) EXPECT_GT(qGray(tile.pixel(3, 0)), qGray(tile.pixel(3, r.height - 1)));
    }
    VmSetToolRowBackground(nullptr, 24);
    VaVavure::AppVersion = 5507;
    // The trim bar's button row: 20 pixels high.
    QWidget owner;
    auto* bar = new XoTrimBar(&owner);
    const auto buttons = bar->findChildren<TwToolButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    auto* buttonRow = qobject_cast<QFrame*>(buttons.front()->parentWidget());
    ASSERT_TRUE(buttonRow);
    EXPECT_EQ(buttonRow->height(), 20);
    EXPECT_EQ(buttonRow->palette().brush(QPalette::Window).texture().size(), QSize(8, 20));
    VaVavure::AppVersion = saved;
}

} // namespace
