/*
 * Drives the marker strip with synthetic mouse and tool-tip events and checks its signals, public
 * drag fields, marker list and painted pixels. Most tests build a fresh Strip, turn marker times
 * into pixels with xOf, send events and read the results from QSignalSpy objects. The window only
 * reports a drag. A test that wants the markers to count as moved must therefore play the owner
 * and change dragTime itself between the move and the release. Rename answers have to be queued
 * before the double click, because the modal dialog blocks the call that opens it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "dialogtest.h"
#include "twtlmarks.h"
#include "twtlmarkswindow.h"
#include "xochoosers.h"
#include "xopointer.h"

namespace {

// 2000 pixels over 2 s: one pixel a millisecond.
struct Strip {
    // Taking the address of marks here relies on the member order below: marks is declared before
    // w, so it is built first and destroyed last.
    Strip() : w(nullptr, 0, 2, &marks)
    {
        w.resize(2000, w.height());
        // 25 steps a second make a step of 0.04 s, or 40 pixels at this width. The expected times
        // further down are multiples of that.
        w.SetTimesnap(25);
        a = marks.add(1, 0.2, "alpha");
        b = marks.add(2, 0.5, "beta");
        c = marks.add(3, 1.5, "gamma");
    }
    // One pixel inside the label, so that a click does not sit on the edge of the hit area.
    int xOf(TwtlMark* m) const { return w.timeX(m->time) + 1; }
    TwtlMarks marks;
    TwtlMarksWindow w;
    TwtlMark *a, *b, *c;
};

// Queues the answer to a rename dialog that is not open yet. The zero timer fires inside the
// dialog's own event loop, finds it as the active modal widget, fills in the text and closes it.
void answerRename(const QString& text, bool accept)
{
    QTimer::singleShot(0, [text, accept] {
        auto* d = qobject_cast<XoChooseStringDlg*>(QApplication::activeModalWidget());
        // With no dialog open the queued answer does nothing, which the test of the other mouse
        // buttons relies on.
        if (!d) return;
        d->valueBox()->setText(text);
        if (accept)
            static_cast<QDialog*>(d)->accept();
        else
            d->reject();
    });
}

} // namespace

TEST(MarkerStrip, ClicksOnEmptyStripSetTheSnappedTime)
{
    Strip s;
    QSignalSpy spy(&s.w, &TwtlMarksWindow::TimeChanged);
    // Snapping goes down to the step already reached: 1.039 s is 25.975 steps and gives 25, or 1.0
    // s, while 1.040 s is exactly 26 steps and gives 1.04 s.
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(1039, 3));
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(1040, 3));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(spy[1][0].toDouble(), 1.04);

    QSignalSpy right(&s.w, &TwtlMarksWindow::rightClick);
    s.a->selected = 1;
    QTest::mouseClick(&s.w, Qt::RightButton, {}, QPoint(1039, 3));
    ASSERT_EQ(right.size(), 1);
    EXPECT_DOUBLE_EQ(right[0][0].toDouble(), 1.0);
    EXPECT_EQ(s.a->selected, 1); // a right press keeps the selection
}

// 1.16 s times the snap rate lies a hair below 29 steps in doubles: the snapped time counts
// the step, for a left click, a drag on empty strip and a right click alike.
TEST(MarkerStrip, ATimeJustBelowAStepSnapsToThatStep)
{
    Strip s;
    QSignalSpy spy(&s.w, &TwtlMarksWindow::TimeChanged);
    QSignalSpy right(&s.w, &TwtlMarksWindow::rightClick);
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(1160, 3));
    // 1.300 s is 32.5 steps, so the press reports step 32, or 1.28 s.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(1300, 3));
    QTest::mouseMove(&s.w, QPoint(1160, 3));
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(1160, 3));
    QTest::mouseClick(&s.w, Qt::RightButton, {}, QPoint(1160, 3));
    // Only a lower bound is checked, since the move and the release may each report. The last
    // emission is the one that must hold 1.16 s.
    ASSERT_GE(spy.size(), 3);
    EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), 1.16);
    EXPECT_DOUBLE_EQ(spy[1][0].toDouble(), 1.28);
    EXPECT_DOUBLE_EQ(spy.last()[0].toDouble(), 1.16);
    ASSERT_EQ(right.size(), 1);
    EXPECT_DOUBLE_EQ(right[0][0].toDouble(), 1.16);
}

TEST(MarkerStrip, Selection)
{
    Strip s;
    QSignalSpy spy(&s.w, &TwtlMarksWindow::TimeChanged);
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.a), 3));
    // Ctrl adds b to the selection, where a plain click would have replaced a.
    QTest::mouseClick(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(s.xOf(s.b), 3));
    EXPECT_EQ(s.marks.selNumber(), 2);
    QTest::mouseClick(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(s.xOf(s.a), 3));
    EXPECT_EQ(s.a->selected, 0); // toggled off, b kept
    EXPECT_EQ(s.b->selected, 1);
    EXPECT_TRUE(spy.isEmpty()); // a press on a marker emits nothing

    // Pixel 1900 lies beyond gamma's label, which starts at 1500, so this counts as empty strip
    // and reports a time.
    QTest::mouseClick(&s.w, Qt::LeftButton, Qt::ShiftModifier, QPoint(1900, 3));
    EXPECT_EQ(s.b->selected, 1); // Shift keeps the selection
    EXPECT_EQ(spy.size(), 1);
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(1900, 3));
    EXPECT_EQ(s.marks.selNumber(), 0);
    QTest::mouseClick(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.c), 3));
    EXPECT_EQ(s.c->selected, 1);
    EXPECT_EQ(s.marks.selNumber(), 1);
}

TEST(MarkerStrip, DragReportsTheMoveAndItsEnd)
{
    Strip s;
    QSignalSpy moving(&s.w, &TwtlMarksWindow::MarksMoving), done(&s.w, &TwtlMarksWindow::MarksMovingDone);
    const int x = s.xOf(s.b);
    // This press has no release of its own. The clicks that follow leave b and c selected, and
    // MarksMovingDone must stay silent because nothing was moved.
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(x, 3));
    QTest::mouseClick(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(s.xOf(s.c), 3)); // c too
    QTest::mousePress(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(s.xOf(s.c), 3)); // c off again
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.c), 3));
    QTest::mouseClick(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(s.xOf(s.c), 3));
    ASSERT_EQ(s.marks.selNumber(), 2); // b and c
    EXPECT_TRUE(done.isEmpty());

    // Ctrl toggles, so b is taken off and then put back. The second press leaves both b and c
    // selected and the left button down, as the drag below needs.
    QTest::mousePress(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(x, 3)); // b off
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(x, 3));
    QTest::mousePress(&s.w, Qt::LeftButton, Qt::ControlModifier, QPoint(x, 3)); // b on, drag starts
    QTest::mouseMove(&s.w, QPoint(x, 3));                                       // no shift: nothing
    EXPECT_TRUE(moving.isEmpty());
    QTest::mouseMove(&s.w, QPoint(x + 100, 3));
    ASSERT_EQ(moving.size(), 1);
    // 100 pixels are 0.1 s, so b goes from 0.5 to 0.6 and c from 1.5 to 1.6. The first two
    // arguments are the earliest and the latest new time.
    EXPECT_NEAR(moving[0][0].toDouble(), 0.6, 1e-9); // the earliest new time
    EXPECT_NEAR(moving[0][1].toDouble(), 1.6, 1e-9);
    EXPECT_DOUBLE_EQ(moving[0][2].toDouble(), 1000.0);
    EXPECT_DOUBLE_EQ(s.w.dragMinTime, 0.5);
    // Without this step the anchor would still equal the press time, and the release would report
    // no finished move.
    s.w.dragTime += 0.1; // the owner moved the markers
    // Another button pressed and let go during the drag does not end it.
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(&s.w, other, {}, QPoint(x + 100, 3));
        QTest::mouseRelease(&s.w, other, {}, QPoint(x + 100, 3));
    }
    EXPECT_TRUE(done.isEmpty());
    EXPECT_EQ(s.w.dragMode, 1);
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(x + 100, 3));
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(s.w.dragMode, 0);
}

TEST(MarkerStrip, HitAreaIsTheNameWidthFromTheMarker)
{
    Strip s;
    const int H = s.w.height();
    // The labels start at pixels 200, 500 and 1500, far enough apart that the pixel after each one
    // belongs to no marker.
    for (TwtlMark* m : {s.a, s.b, s.c}) {
        const int xm = s.w.timeX(m->time);
        const int tw = s.w.fontMetrics()
                           .boundingRect(QRect(0, 0, 1, H - 2), Qt::AlignBottom | Qt::TextSingleLine, m->name)
                           .width();
        // A width above 1 makes the first and the last pixel of the area two different test
        // points.
        ASSERT_GT(tw, 1);
        EXPECT_EQ(s.w.find(xm - 1), nullptr) << m->name.toStdString();
        EXPECT_EQ(s.w.find(xm), m) << m->name.toStdString();
        // The area is half open: it includes xm and ends just before xm + tw.
        EXPECT_EQ(s.w.find(xm + tw - 1), m) << m->name.toStdString();
        EXPECT_EQ(s.w.find(xm + tw), nullptr) << m->name.toStdString();
    }
}

TEST(MarkerStrip, MovesOfTenMicrosecondsOrLessAreIgnored)
{
    Strip s;
    QSignalSpy moving(&s.w, &TwtlMarksWindow::MarksMoving), done(&s.w, &TwtlMarksWindow::MarksMovingDone);
    const int x = s.xOf(s.b);
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(x, 3));
    ASSERT_EQ(s.w.dragMode, 1);
    const double at = s.w.xTime(x + 1);
    // One pixel is a whole millisecond here, too coarse for this limit. The test shifts the anchor
    // dragTime instead, leaving the pointer 5 microseconds after it, then 5 before it, then 20
    // after it.
    s.w.dragTime = at - 0.5e-5;
    QTest::mouseMove(&s.w, QPoint(x + 1, 3));
    EXPECT_TRUE(moving.isEmpty());
    s.w.dragTime = at + 0.5e-5;
    QTest::mouseMove(&s.w, QPoint(x + 1, 3));
    EXPECT_TRUE(moving.isEmpty());
    s.w.dragTime = at - 2e-5;
    QTest::mouseMove(&s.w, QPoint(x + 1, 3));
    ASSERT_EQ(moving.size(), 1);
    EXPECT_NEAR(moving[0][0].toDouble(), 0.5 + 2e-5, 1e-9);

    // released with the anchor 5 microseconds from the press: no move to record
    s.w.dragTime = s.w.pressTime + 0.5e-5;
    // The pointer stands a full pixel, 1 ms, from the press, yet no move is reported: the release
    // goes by how far the anchor has come, not by the pointer.
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(x + 1, 3));
    EXPECT_TRUE(done.isEmpty());

    // 100 pixels over 1 ms: pixel 1 is exactly 1e-5 s, a shift still ignored either way.
    TwtlMarks marks;
    marks.add(1, 0.0, "zero");
    TwtlMarksWindow fine(nullptr, 0, 1e-3, &marks);
    fine.resize(100, fine.height());
    QSignalSpy fineMoving(&fine, &TwtlMarksWindow::MarksMoving);
    QTest::mousePress(&fine, Qt::LeftButton, {}, QPoint(0, 3));
    ASSERT_EQ(fine.dragMode, 1);
    // Exact equality is intended, because the first two steps below test the limit itself and a
    // rounding difference would put them on the wrong side of it.
    ASSERT_EQ(fine.xTime(1), 1e-5);
    const struct {
        int x;
        double anchor;
        bool moves;
    } steps[] = {{1, 0.0, false}, {1, 2e-5, false}, {1, 3e-5, true}, {2, 0.0, true}};
    // The shifts are +10, -10, -20 and +20 microseconds. The first two equal the limit and are
    // ignored, the other two exceed it and are reported.
    for (const auto& st : steps) {
        fineMoving.clear();
        fine.dragTime = st.anchor;
        QTest::mouseMove(&fine, QPoint(st.x, 3));
        EXPECT_EQ(fineMoving.size(), st.moves ? 1 : 0) << st.x << " " << st.anchor;
    }
    QTest::mouseRelease(&fine, Qt::LeftButton, {}, QPoint(2, 3));
}

TEST(MarkerStrip, RenameByDoubleClick)
{
    Strip s;
    QSignalSpy renamed(&s.w, &TwtlMarksWindow::MarkRenamed);
    answerRename("   ", true);
    QTest::mouseDClick(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.c), 3));
    // A name of blanks only is replaced by "Mark" and the marker's number, 3 for gamma.
    EXPECT_EQ(s.c->name, "Mark 3");
    answerRename("Intro", true);
    QTest::mouseDClick(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.a), 3));
    EXPECT_EQ(s.a->name, "Intro");
    answerRename("lost", false);
    QTest::mouseDClick(&s.w, Qt::LeftButton, {}, QPoint(s.xOf(s.b), 3));
    EXPECT_EQ(s.b->name, "beta");
    // Only the left button renames.
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        answerRename("other", true);
        QTest::mouseDClick(&s.w, other, {}, QPoint(s.xOf(s.c), 3));
        // Lets the queued answer run now, while no dialog is open. Left pending, it could answer a
        // dialog opened later.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.c->name, "Mark 3") << other;
    }
    // Two signals for three answered dialogs: the cancelled one reports nothing, while the blank
    // name counts as a rename.
    EXPECT_EQ(renamed.size(), 2);
    EXPECT_EQ(renamed[0][0].toString(), "Rename marker gamma to Mark 3");
    EXPECT_EQ(renamed[1][0].toString(), "Rename marker alpha to Intro");
}

TEST(MarkerStrip, Tips)
{
    Strip s;
    TwtlMark* near = s.marks.add(4, 0.201, "second"); // its label overlaps alpha's
    QRect r;
    QString text = s.w.Tip(QPoint(s.w.timeX(near->time) + 1, 3), r);
    // Both labels cover the point, so both are listed. 0.201 s is shown with two decimals and
    // reads the same as alpha's time.
    EXPECT_EQ(text, "alpha in 0.20s,\nsecond in 0.20s");
    // The area covers only the pixels where this same text holds, from the later label's start to
    // the end of alpha's.
    EXPECT_EQ(r.left(), s.w.timeX(near->time));
    EXPECT_EQ(r.right(), s.w.timeX(0.2) + s.w.labelWidth(s.a));

    // in a gap: no text, and the area runs from the end of one label to the start of the next
    const int gap = s.w.timeX(1.0);
    text = s.w.Tip(QPoint(gap, 3), r);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(r.left(), s.w.timeX(0.5) + s.w.labelWidth(s.b));
    EXPECT_EQ(r.right(), s.w.timeX(1.5));
    s.w.timestyle = XO_TIME_SMPTE;
    // 1.5 s is one second and 12.5 steps of 0.04 s; the half step is dropped, giving 01:12.
    EXPECT_EQ(s.w.Tip(QPoint(s.xOf(s.c), 3), r), "gamma in  00:00:01:12");

    // A tool-tip event over a label shows its text; one over a gap shows none.
    s.w.show();
    const QPoint on(s.xOf(s.c), 3);
    QHelpEvent over(QEvent::ToolTip, on, s.w.mapToGlobal(on));
    EXPECT_TRUE(QApplication::sendEvent(&s.w, &over));
    // The tip may appear and vanish with a delay, so both checks poll for up to 5 seconds instead
    // of looking once.
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    EXPECT_EQ(QToolTip::text(), "gamma in  00:00:01:12");
    QHelpEvent inGap(QEvent::ToolTip, QPoint(gap, 3), s.w.mapToGlobal(QPoint(gap, 3)));
    QApplication::sendEvent(&s.w, &inGap);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

TEST(MarkerStrip, Painting)
{
    TwtlMarks marks;
    marks.add(1, 0.100, "a long name");
    marks.add(2, 0.101, "b"); // one pixel on: the first tab is its left edge only
    // The argument acts as a position counted from 0, not as the number given to add: the
    // expectations below have b, at pixel 101, as the selected marker.
    marks.find(1)->selected = 1;
    TwtlMarksWindow w(nullptr, 0, 2, &marks);
    w.resize(2000, w.height());
    QImage img(w.size(), QImage::Format_ARGB32);
    // White appears in none of the expected colours, so a pixel left unpainted cannot pass.
    img.fill(Qt::white);
    QPainter p(&img);
    w.drawAll(&p);
    p.end();
    const int y = w.height() / 2;
    EXPECT_EQ(img.pixel(50, y), qRgb(128, 128, 128));
    EXPECT_EQ(img.pixel(100, y), qRgb(100, 0, 160));   // a's left edge, not selected
    EXPECT_EQ(img.pixel(101, 0), qRgb(240, 240, 240)); // b's top row, selected
    // A tab is its label width plus 4 pixels wide. The -1 gives its last pixel.
    const int end = 101 + w.labelWidth(marks.find(1)) + 4 - 1;
    EXPECT_EQ(img.pixel(end, y), qRgb(100, 0, 160)); // b's right edge, selected
    // The first marker has the longer name, so background here also shows that its tab does not
    // reappear to the right of b's.
    EXPECT_EQ(img.pixel(end + 1, y), qRgb(128, 128, 128));
    // b's top and bottom rows run from its left edge to its right edge, over its face.
    const int H = w.height();
    EXPECT_EQ(img.pixel(100, 0), qRgb(100, 0, 160)); // a's edge, not b's top row
    EXPECT_EQ(img.pixel(102, 0), qRgb(240, 240, 240));
    EXPECT_EQ(img.pixel(end - 1, 0), qRgb(240, 240, 240));
    EXPECT_EQ(img.pixel(end - 1, H - 1), qRgb(240, 240, 240));
    EXPECT_EQ(img.pixel(end - 1, y), qRgb(140, 0, 240));
}

TEST(MarkerStrip, LimitsKeepThePointerWhileDragging)
{
    Strip s;
    QList<QPoint> warps;
    // The replaced seam reports a fixed pointer position and records warps instead of moving the
    // real pointer.
    XoPointerSeam old =
        XoSetPointerSeam({[](QWidget*) { return QPoint(1000, 4); }, [&](QWidget*, QPoint p) { warps << p; }});
    s.w.SetLimits(0, 4); // idle: no warp
    QTest::mousePress(&s.w, Qt::LeftButton, {}, QPoint(1900, 3));
    // With limits 0 to 4, pixel 1000 shows 2 s. With limits 1 to 3 it is again (2 - 1) * 1000 =
    // 1000, so the warp goes to the same point.
    s.w.SetLimits(1, 3); // 2 s under the pointer
    QTest::mouseRelease(&s.w, Qt::LeftButton, {}, QPoint(1900, 3));
    // The recording function refers to the local list warps, so the old seam must be back before
    // the test returns.
    XoSetPointerSeam(old);
    EXPECT_EQ(warps, QList<QPoint>{QPoint(1000, 4)});
    EXPECT_EQ(s.w.limitFrom, 1);
}

TEST(MarkerStrip, MetaObject)
{
    const QMetaObject* mo = &TwtlMarksWindow::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QFrame");
    EXPECT_TRUE(ownMethods(mo, QMetaMethod::Slot).isEmpty());
    // Names, argument types and order are all compared, so adding, renaming or reordering a signal
    // means updating this list.
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal),
              (QStringList{"TimeDragging(double)", "TimeChanged(double)", "MarkDragging(double)",
                           "MarksMoving(double,double,double)", "MarksMovingDone()", "MarkRenamed(QString)",
                           "rightClick(double)"}));
    // The window can be constructed without a marker list; only its defaults are read here.
    TwtlMarksWindow w(nullptr, 0, 1, nullptr);
    EXPECT_EQ(w.objectName(), "TwtlMarksWindow");
    EXPECT_EQ(w.timestyle, XO_TIME_SECONDS);
    EXPECT_EQ(w.timesnap, 0.04);
}
