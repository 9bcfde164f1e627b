// The progress window and the render error question, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cmath>

#include <sys/resource.h>

#include "exportxpm.h"
#include "kernelcall.h"
#include "twvideoone.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xoraskdialog.h"
#include "xorip.h"
#include "xoripwindow.h"

namespace {

// The export's two call types are -1 until the declaration reserves them, the preset's slot
// first and then the export state's, next to each other; a second declaration keeps them. (No
// other test of this program declares the export's script interface.)
TEST(CallTypes, UnreservedUntilTheDeclaration)
{
    EXPECT_EQ(XoRIP::CT_OUTPRESET, -1);
    EXPECT_EQ(XoRIP::CT_XORIP, -1);
    const int next = VaVavureComBlock::firstfree;
    XoRIP::declaration();
    EXPECT_EQ(XoRIP::CT_OUTPRESET, next);
    EXPECT_EQ(XoRIP::CT_XORIP, next + 1);
    XoRIP::declaration();
    EXPECT_EQ(XoRIP::CT_OUTPRESET, next);
    EXPECT_EQ(XoRIP::CT_XORIP, next + 1);
}

struct Gui : ::testing::Test {
    void SetUp() override
    {
        XoExportHost.batch = 0;
        showExportedFrame = 1;
    }
    void TearDown() override { XoExportHost = XoExportShell{}; }
    static void refresh(XoRIPWindow& w)
    {
        w.postRefresh();
        QCoreApplication::sendPostedEvents(&w);
    }
};

TEST_F(Gui, TimesLine)
{
    const struct {
        double elapsed, remaining;
        const char* text;
    } cases[] = {
        {1.0, 0.0, "Time elapsed: 1 second "},
        {65.0, 0.0, "Time elapsed: 1 minute 05 sec"},
        {3600.0, 2.0, "Time elapsed: 1 hour 0 minutes,  remaining: 2 seconds"},
        {10.0, 30.0, "Time elapsed: 10 seconds,  remaining: 30 seconds"},
        {2.0, 1.0, "Time elapsed: 2 seconds,  remaining: 1 second"},
        {7322.0, 61.0, "Time elapsed: 2 hours 2 minutes,  remaining: 1 minute 01 sec"},
        {90000.0, 0.0, "Time elapsed: 1 hour 0 minutes"}, // hours wrap at 24
        {5.0, INFINITY, "Time elapsed: 5 seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(XoRIPWindow::timesLine(c.elapsed, c.remaining), QByteArray(c.text)) << c.text;
}

TEST_F(Gui, EstimateOnTheFifthCallAndNotAtFractionZero)
{
    XoRIPWindow w(nullptr);
    w.reClock.start();
    for (int i = 0; i < 4; ++i) {
        w.updateRETimes();
        EXPECT_EQ(w.remainingTime, 0.0);
        EXPECT_EQ(QByteArray(w.lineText[5]).indexOf("remaining"), -1);
    }
    w.updateRETimes(); // fifth call, nothing done yet: still no estimate
    EXPECT_EQ(w.remainingTime, 0.0);
    w.elapsedTime = 10.0;
    w.updateTemperature(0.25);
    for (int i = 0; i < 5; ++i) w.updateRETimes();
    EXPECT_NEAR(w.remainingTime, w.elapsedTime * 3, 1e-6);
    EXPECT_EQ(w.estimateCounter, 0);
}

// Frames delivered a fraction of a millisecond apart: the time elapsed is the time that went by,
// not a sum of whole milliseconds (which stays near zero). The clock restarts at every call, so a
// thread taken off its core between the reading and the restart loses that time: the bound from
// below is judged on a run that was never preempted (the run is tried again until one is).
TEST_F(Gui, ElapsedTimeAddsUpCallsUnderAMillisecondApart)
{
    const auto preemptions = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u.ru_nivcsw;
    };
    bool judged = false;
    for (int attempt = 0; attempt < 200 && !judged; ++attempt) {
        XoRIPWindow w(nullptr);
        const long before = preemptions();
        QElapsedTimer outside;
        outside.start();
        w.reClock.start();
        for (int i = 0; i < 40; ++i) {
            const qint64 next = outside.nsecsElapsed() + 200000;
            while (outside.nsecsElapsed() < next) {
            }
            w.updateRETimes();
        }
        const double went = double(outside.nsecsElapsed()) / 1e9;
        EXPECT_LE(w.elapsedTime, went);
        if (preemptions() != before) continue;
        EXPECT_GT(w.elapsedTime, 0.95 * went);
        judged = true;
    }
    if (!judged) GTEST_SKIP() << "every run was preempted";
}

TEST_F(Gui, RefreshPutsTextsAndTheBarInPlace)
{
    XoRIPWindow w(nullptr);
    w.updateText("<b>frame</b>", 0);
    w.updateText(std::string(300, 'x').c_str(), 1);
    w.updateText("ignored", 6);
    EXPECT_TRUE(w.label1->text().isEmpty()); // only at the refresh event
    w.updateTemperature(0.29);
    w.updateTemperature(0.1); // never backwards
    w.updateTemperature(NAN);
    refresh(w);
    EXPECT_EQ(w.label1->text(), QStringLiteral("<b>frame</b>"));
    EXPECT_EQ(w.label2->text().size(), 255);
    EXPECT_EQ(w.progressBar->value(), 29); // 100 steps at 0.29
    EXPECT_EQ(w.lineChanged[0], 0);
    EXPECT_EQ(w.label1->textFormat(), Qt::RichText);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmira - Exporting..."));
    EXPECT_EQ(w.buttonStop->width(), 96);
    // The last of the six lines takes its text too.
    w.updateText("sixth", 5);
    refresh(w);
    EXPECT_EQ(w.label6->text(), QStringLiteral("sixth"));
}

// A window that no export has set up yet counts 100 steps: its bar is full only at the whole range.
TEST_F(Gui, ANewWindowsBarCountsAHundredSteps)
{
    XoRIPWindow w(nullptr);
    EXPECT_EQ(w.totalSteps, 100);
    EXPECT_EQ(w.progressBar->maximum(), 100);
    w.updateTemperature(0.995);
    refresh(w);
    EXPECT_EQ(w.progressBar->value(), 99);
    w.updateTemperature(1.0);
    refresh(w);
    EXPECT_EQ(w.progressBar->value(), 100);
}

// Only a shown window keeps to its pace: a hidden one applies every refresh at once, even one
// that follows another straight away with the batch pace of a second. A shown window's deferred
// refresh is applied when the window hides, so that the texts of the end of the run are shown.
TEST_F(Gui, AHiddenWindowAppliesEveryRefreshAtOnce)
{
    XoExportHost.batch = 1;
    ASSERT_TRUE(XoExportBatch());
    XoRIPWindow w(nullptr);
    for (int i = 0; i < 3; ++i) {
        const QByteArray text = "line " + QByteArray::number(i);
        w.updateText(text.constData(), 2);
        w.updateTemperature(0.1 * (i + 1));
        refresh(w);
        EXPECT_EQ(w.label3->text(), QString::fromLatin1(text)) << i;
        EXPECT_EQ(w.progressBar->value(), 10 * (i + 1)) << i;
    }
    w.show();
    refresh(w);
    w.updateText("last", 2);
    refresh(w);
    w.hide();
    EXPECT_EQ(w.label3->text(), QStringLiteral("last"));
}

TEST_F(Gui, CloseAndStopRequestTheStop)
{
    XoRIPWindow w(nullptr);
    w.show();
    EXPECT_EQ(w.stopRequested, 0);
    w.close();
    EXPECT_EQ(w.stopRequested, 1);
    EXPECT_TRUE(w.isVisible()); // stays open until the run hides it
    w.stopRequested = 0;
    QTest::mouseClick(w.buttonStop, Qt::LeftButton);
    EXPECT_EQ(w.stopRequested, 1);
}

TEST_F(Gui, ShowFrameCheckBoxResizesAndHolds)
{
    XoRIPWindow w(nullptr);
    EXPECT_EQ(w.size(), QSize(520, 400)); // made while frames are shown
    w.show();
    QTest::qWaitForWindowExposed(&w);
    auto* check = w.findChild<QCheckBox*>(QStringLiteral("showExpFrame"));
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->isChecked());
    const int h = w.height(), frame = w.imageFrame->height();
    check->setChecked(false);
    EXPECT_EQ(showExportedFrame, 0);
    EXPECT_FALSE(w.imageFrame->isVisible());
    EXPECT_LT(w.height(), h - frame / 2); // shrunk by the frame (down to the layout's minimum)
    check->setChecked(true);
    EXPECT_EQ(showExportedFrame, 1);
    EXPECT_TRUE(w.imageFrame->isVisible());
    // A window made while frames are hidden starts small.
    showExportedFrame = 0;
    XoRIPWindow small(nullptr);
    EXPECT_EQ(small.size(), QSize(520, 200));
    EXPECT_TRUE(small.imageFrame->isHidden());
}

// The window's layout: margin 8; text box, bar, check box, picture frame and the button row, top
// to bottom; the Stop button 96 wide between two stretches, spacing 8; each line indented by 4.
TEST_F(Gui, WindowLayoutTopToBottom)
{
    XoRIPWindow w(nullptr);
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.objectName(), QStringLiteral("RIP"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Velmira - Exporting..."));
    auto* top = qobject_cast<QVBoxLayout*>(w.layout());
    ASSERT_TRUE(top);
    EXPECT_EQ(top->contentsMargins(), QMargins(8, 8, 8, 8));
    ASSERT_EQ(top->count(), 5);
    EXPECT_EQ(top->itemAt(0)->widget(), w.label1->parentWidget());
    EXPECT_EQ(top->itemAt(1)->widget(), w.progressBar);
    EXPECT_EQ(top->itemAt(2)->widget(), w.findChild<QCheckBox*>(QStringLiteral("showExpFrame")));
    EXPECT_EQ(top->itemAt(3)->widget(), w.imageFrame);
    auto* row = qobject_cast<QHBoxLayout*>(top->itemAt(4)->layout());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->objectName(), QStringLiteral("bubox"));
    EXPECT_EQ(row->spacing(), 8);
    ASSERT_EQ(row->count(), 3);
    EXPECT_TRUE(row->itemAt(0)->spacerItem());
    EXPECT_EQ(row->itemAt(1)->widget(), w.buttonStop);
    EXPECT_TRUE(row->itemAt(2)->spacerItem());
    EXPECT_EQ(w.buttonStop->minimumWidth(), 96);
    EXPECT_EQ(w.buttonStop->maximumWidth(), 96);
    for (QLabel* l : {w.label1, w.label2, w.label3, w.label4, w.label5, w.label6}) {
        EXPECT_EQ(l->indent(), 4) << l->objectName().toStdString();
        EXPECT_EQ(l->font().pointSize(), 10) << l->objectName().toStdString();
        EXPECT_EQ(l->textFormat(), Qt::RichText) << l->objectName().toStdString();
    }
}

// The text box, its last line and the picture's frame are drawn in their own colours: a point
// inside each, where no child and no text covers it, shows that colour in the window's picture.
TEST_F(Gui, TextBoxLastLineAndPictureFrameColours)
{
    XoRIPWindow w(nullptr);
    w.resize(520, 400);
    w.layout()->activate();
    const QImage shot = w.grab().toImage();
    QWidget* textBox = w.label1->parentWidget();
    const int inset = w.imageFrame->frameWidth() + 1; // inside the frame line, in the 2-pixel margin
    struct Case {
        const char* what;
        QWidget* widget;
        QPoint at; // in the widget
        QColor colour;
    };
    const Case cases[] = {
        {"text box", textBox, QPoint(inset, textBox->height() / 2), QColor(180, 180, 190)},
        {"last line", w.label6, QPoint(1, w.label6->height() / 2), QColor(180, 180, 190).lighter(120)},
        {"picture frame", w.imageFrame, QPoint(inset, w.imageFrame->height() / 2), QColor(160, 160, 160)},
    };
    for (const Case& c : cases) {
        const QPoint p = c.widget->mapTo(&w, c.at);
        ASSERT_TRUE(shot.rect().contains(p)) << c.what;
        EXPECT_EQ(shot.pixelColor(p), c.colour) << c.what << " at " << p.x() << "," << p.y();
    }
}

TEST_F(Gui, BatchWindowHasAMinimizeButton)
{
    XoExportHost.batch = 1;
    XoRIPWindow w(nullptr);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());
    XoExportHost.batch = 0;
    XoRIPWindow i(nullptr);
    EXPECT_FALSE(i.windowFlags() & Qt::WindowMinimizeButtonHint);
}

// Outside batch mode the icon is the 27 x 20 render picture; in batch mode the product picture made
// square, three pixels smaller than the window's title bar.
TEST_F(Gui, WindowIconOfEachMode)
{
    XoExportHost.batch = 0;
    {
        XoRIPWindow w(nullptr);
        const QList<QSize> sizes = w.windowIcon().availableSizes();
        ASSERT_EQ(sizes, QList<QSize>{QSize(27, 20)});
        EXPECT_EQ(w.windowIcon().pixmap(27, 20).toImage().convertToFormat(QImage::Format_ARGB32),
                  XoRender20Pixmap().toImage().convertToFormat(QImage::Format_ARGB32));
    }
    XoExportHost.batch = 1;
    {
        XoRIPWindow w(nullptr);
        const int side = w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w) - 3;
        ASSERT_GT(side, 0);
        EXPECT_EQ(w.windowIcon().availableSizes(), QList<QSize>{QSize(side, side)});
    }
    XoExportHost.batch = 0;
}

TEST_F(Gui, FitExamples)
{
    EXPECT_EQ(RIPImageArea::fitRect(720, 576, 1.0, 500, 200), QRect(125, 0, 250, 200));
    EXPECT_EQ(RIPImageArea::fitRect(720, 480, 0.9, 400, 300), QRect(0, 2, 400, 296));
    EXPECT_EQ(RIPImageArea::fitRect(100, 100, 0.0, 50, 50), QRect(0, 0, 50, 50)); // no aspect: square
    EXPECT_TRUE(RIPImageArea::fitRect(0, 10, 1.0, 50, 50).isEmpty());
    // No picture height, or no room on either side: nothing is drawn.
    for (const QRect& r : {RIPImageArea::fitRect(10, 0, 1.0, 50, 50), RIPImageArea::fitRect(10, 10, 1.0, 0, 50),
                           RIPImageArea::fitRect(10, 10, 1.0, 50, 0), RIPImageArea::fitRect(10, 10, 1.0, -1, 50),
                           RIPImageArea::fitRect(10, 10, 1.0, 50, -1)})
        EXPECT_EQ(r, QRect()) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    EXPECT_EQ(RIPImageArea::fitRect(10, 10, 1.0, 1, 1), QRect(0, 0, 1, 1)); // the smallest room
}

// The area keeps its own copy and draws it mirrored: the first stored row at the bottom.
TEST_F(Gui, AreaDrawsItsCopyMirrored)
{
    RIPImageArea area(nullptr);
    area.resize(40, 20);
    t_XoPic* pic = XoPicCreate(4, 2, 32);
    for (int x = 0; x < 4; ++x) {
        pic->pix32[x] = _color_t{0, 0, 255, 0};     // first row red
        pic->pix32[4 + x] = _color_t{255, 0, 0, 0}; // second row blue
    }
    area.setPicture(pic, 1.0);
    XoPicDelete(pic); // the area holds a copy
    ASSERT_TRUE(area.shownPic);
    const QImage img = area.grab().toImage();
    const QRect r = RIPImageArea::fitRect(4, 2, 1.0, 40, 20);
    EXPECT_EQ(img.pixelColor(r.center().x(), r.top() + 1), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(r.center().x(), r.bottom() - 1), QColor(255, 0, 0));
    // Frame containers are copied as BGRA; a null clears.
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, 2, 2);
    std::memset(f->planeBuffer, 0x40, 16);
    area.setPicture(f, 1.0);
    TwVideoOneDelete(f);
    ASSERT_TRUE(area.shownFrame);
    EXPECT_FALSE(area.shownPic);
    area.setPicture(static_cast<t_XoPic*>(nullptr), 1.0);
    EXPECT_FALSE(area.shownImage);
    EXPECT_FALSE(area.shownFrame);
    // A null frame clears as well.
    f = TwVideoOneCreate(TW_LAYOUT_BGRA, 2, 2);
    area.setPicture(f, 1.0);
    TwVideoOneDelete(f);
    ASSERT_TRUE(area.shownFrame);
    area.setPicture(static_cast<TwVideoOne*>(nullptr), 1.0);
    EXPECT_FALSE(area.shownImage);
    EXPECT_FALSE(area.shownFrame);
    // The smallest pictures are shown too: one pixel wide, one pixel high.
    for (QSize s : {QSize(1, 2), QSize(2, 1), QSize(1, 1)}) {
        t_XoPic* one = XoPicCreate(s.width(), s.height(), 32);
        area.setPicture(one, 1.0);
        XoPicDelete(one);
        EXPECT_TRUE(area.shownPic) << s.width() << "x" << s.height();
    }
}

// The window's picture operations hand the area a copy of every picture and frame, and a null
// of either kind clears what it shows (a hidden window keeps no pace).
TEST_F(Gui, WindowShowsEachPictureAndANullClears)
{
    XoRIPWindow w(nullptr);
    ASSERT_FALSE(w.isVisible());
    t_XoPic* pic = XoPicCreate(4, 2, 32);
    w.updateImage(pic, 1.0);
    XoPicDelete(pic);
    EXPECT_TRUE(w.imageArea->shownPic);
    EXPECT_TRUE(w.imageArea->shownImage);
    w.updateImage(static_cast<t_XoPic*>(nullptr), 1.0);
    EXPECT_FALSE(w.imageArea->shownPic);
    EXPECT_FALSE(w.imageArea->shownImage);
    TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, 2, 2);
    w.updateImage(f, 1.0);
    TwVideoOneDelete(f);
    EXPECT_TRUE(w.imageArea->shownFrame);
    EXPECT_TRUE(w.imageArea->shownImage);
    w.updateImage(static_cast<TwVideoOne*>(nullptr), 1.0);
    EXPECT_FALSE(w.imageArea->shownFrame);
    EXPECT_FALSE(w.imageArea->shownImage);
}

// A picture with no pixels to show (no width or no height) is not kept: the area drops what it
// showed and paints its background, whether it came as a picture or as a frame.
TEST_F(Gui, AreaRefusesAPictureWithNoPixels)
{
    RIPImageArea area(nullptr);
    area.resize(40, 20);
    const QColor background = area.palette().color(QPalette::Window);
    auto showRed = [&] {
        t_XoPic* red = XoPicCreate(4, 2, 32);
        for (int i = 0; i < 8; ++i) red->pix32[i] = _color_t{0, 0, 255, 0};
        area.setPicture(red, 1.0);
        XoPicDelete(red);
        ASSERT_TRUE(area.shownImage);
        ASSERT_EQ(area.grab().toImage().pixelColor(20, 10), QColor(255, 0, 0));
    };
    for (QSize s : {QSize(4, 0), QSize(0, 2), QSize(4, -1), QSize(-1, 2), QSize(0, 0)}) {
        showRed();
        t_XoPic* pic = XoPicCreate(4, 2, 32);
        for (int i = 0; i < 8; ++i) pic->pix32[i] = _color_t{0, 255, 0, 0};
        pic->width = s.width();
        pic->height = s.height();
        area.setPicture(pic, 1.0);
        pic->width = 4;
        pic->height = 2;
        XoPicDelete(pic);
        EXPECT_FALSE(area.shownPic) << s.width() << "x" << s.height();
        EXPECT_FALSE(area.shownImage) << s.width() << "x" << s.height();
        const QImage img = area.grab().toImage();
        for (QPoint p : {QPoint(0, 0), QPoint(20, 10), QPoint(39, 19)})
            EXPECT_EQ(img.pixelColor(p), background) << s.width() << "x" << s.height();

        showRed();
        TwVideoOne* f = TwVideoOneCreate(TW_LAYOUT_BGRA, 4, 2);
        std::memset(f->planeBuffer, 0x40, 32);
        const auto w = f->width, h = f->height;
        f->width = decltype(f->width)(std::max(s.width(), 0));
        f->height = decltype(f->height)(std::max(s.height(), 0));
        area.setPicture(f, 1.0);
        f->width = w;
        f->height = h;
        TwVideoOneDelete(f);
        EXPECT_FALSE(area.shownFrame) << s.width() << "x" << s.height();
        EXPECT_FALSE(area.shownImage) << s.width() << "x" << s.height();
        EXPECT_EQ(area.grab().toImage().pixelColor(20, 10), background) << s.width() << "x" << s.height();
    }
}

// ---- the render error question -------------------------------------------------------------------
// The question's layout: 12 pixels round it, 12 between the sign and the texts, 20 between the
// texts and below them, 8 round the buttons.
TEST_F(Gui, AskDialogSpacing)
{
    for (bool replicate : {true, false}) {
        int remembered = 0;
        XoRAskDialog d(nullptr, 25, 1, QStringLiteral("bad"), replicate, &remembered);
        d.show();
        d.layout()->activate();
        auto* sign = d.findChild<QLabel*>(QStringLiteral("IconPlace"));
        ASSERT_TRUE(sign);
        EXPECT_EQ(sign->pixmap().toImage(), QPixmap(XpmWarningSign).toImage()) << replicate;
        QWidget* frame = d.buttonRetry->parentWidget();
        ASSERT_NE(frame, &d);
        const QRect s = sign->geometry(), f = frame->geometry();
        EXPECT_EQ(s.topLeft(), QPoint(12, 12)) << replicate;
        EXPECT_EQ(d.TextLine->y(), 12) << replicate;
        EXPECT_EQ(f.left(), 12) << replicate;
        EXPECT_EQ(d.width() - 1 - f.right(), 12) << replicate;
        EXPECT_EQ(d.height() - 1 - f.bottom(), 12) << replicate;
        EXPECT_EQ(d.TextLine->x() - s.right() - 1, 12) << replicate;
        // The texts reach to the margin on the right.
        EXPECT_EQ(d.width() - 1 - d.TextLine->geometry().right(), 12) << replicate;
        EXPECT_EQ(d.width() - 1 - d.DontAsk->geometry().right(), 12) << replicate;
        EXPECT_EQ(d.DontAsk->y() - d.TextLine->geometry().bottom() - 1, 20) << replicate;
        EXPECT_EQ(f.top() - d.DontAsk->geometry().bottom() - 1, 20) << replicate;
        EXPECT_EQ(frame->sizeHint().height(), d.buttonRetry->sizeHint().height() + 16) << replicate;
        // The message row: the sign's column over a stretch of 100, the texts' column at 1000.
        auto* row = qobject_cast<QBoxLayout*>(d.layout()->itemAt(0)->layout());
        ASSERT_TRUE(row);
        ASSERT_EQ(row->count(), 2);
        EXPECT_EQ(row->stretch(0), 0);
        EXPECT_EQ(row->stretch(1), 1000);
        auto* left = qobject_cast<QBoxLayout*>(row->itemAt(0)->layout());
        ASSERT_TRUE(left);
        ASSERT_EQ(left->count(), 2);
        EXPECT_EQ(left->itemAt(0)->widget(), sign);
        EXPECT_EQ(left->stretch(1), 100);
    }
}

// The button row, left to right: Retry, 16 pixels, Replicate (hidden when not offered), 8 pixels,
// Black, 16 pixels, Cancel; centred in its frame.
TEST_F(Gui, AskDialogButtonRow)
{
    for (bool replicate : {true, false}) {
        int remembered = 0;
        XoRAskDialog d(nullptr, 25, 1, QStringLiteral("bad"), replicate, &remembered);
        d.resize(900, d.sizeHint().height());
        d.show();
        d.layout()->activate();
        QWidget* frame = d.buttonRetry->parentWidget();
        frame->layout()->activate();
        // The frame keeps 8 pixels free on every side of its row.
        EXPECT_EQ(frame->layout()->contentsRect(), frame->rect().adjusted(8, 8, -8, -8)) << replicate;
        const QRect retry = d.buttonRetry->geometry(), rep = d.buttonReplicate->geometry(),
                    black = d.buttonBlack->geometry(), cancel = d.buttonCancel->geometry();
        EXPECT_EQ(d.buttonReplicate->isHidden(), !replicate);
        const int sp = frame->layout()->spacing() > 0 ? frame->layout()->spacing() : 0;
        if (replicate) {
            EXPECT_EQ(rep.left() - retry.right() - 1, 16 + sp) << sp;
            EXPECT_EQ(black.left() - rep.right() - 1, 8 + sp) << sp;
        } else {
            EXPECT_EQ(black.left() - retry.right() - 1, 16 + sp) << sp;
        }
        EXPECT_EQ(cancel.left() - black.right() - 1, 16 + sp) << sp;
        EXPECT_LE(std::abs((retry.left() - 8) - (frame->width() - 8 - 1 - cancel.right())), 1) << replicate;
        for (const QRect& r : {retry, black, cancel}) EXPECT_EQ(r.top(), 8) << replicate;
    }
}


TEST_F(Gui, AskDialogTexts)
{
    int remembered = 0;
    {
        XoRAskDialog d(nullptr, 30000.0 / 1001.0, 1.001, QStringLiteral("bad"), true, &remembered);
        EXPECT_TRUE(d.TextLine->text().startsWith(
            "Error occured during exporting of frame #30 (1.001s):<br><br><b>\"bad\"</b>"));
        EXPECT_TRUE(d.TextLine->text().contains("[<i>Replicate</i>]"));
        EXPECT_TRUE(d.TextLine->text().endsWith("So what do you choose ?"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Velmira - Export error"));
        EXPECT_TRUE(d.buttonRetry->isDefault());
        EXPECT_FALSE(d.DontAsk->isChecked());
        EXPECT_GE(d.minimumWidth(), 320);
        // Two points larger than the font it was made with, in every child too.
        ASSERT_GT(QApplication::font().pointSize(), 0);
        EXPECT_EQ(d.font().pointSize(), QApplication::font().pointSize() + 2);
        for (QWidget* w : std::initializer_list<QWidget*>{d.TextLine, d.DontAsk, d.buttonRetry, d.buttonCancel})
            EXPECT_EQ(w->font().pointSize(), d.font().pointSize()) << w->objectName().toStdString();
    }
    // Its parts by name.
    {
        XoRAskDialog d(nullptr, 25, 0, QStringLiteral("x"), true, &remembered);
        EXPECT_EQ(d.objectName(), QStringLiteral("XoRAskDialog"));
        EXPECT_TRUE(d.isModal()); // modal from the start, before anyone runs it
        const std::pair<const char*, QWidget*> parts[] = {
            {"TextLine", d.TextLine},       {"DontAsk", d.DontAsk},         {"buttonRetry", d.buttonRetry},
            {"buttonReplicate", d.buttonReplicate}, {"buttonBlack", d.buttonBlack}, {"buttonCancel", d.buttonCancel}};
        for (const auto& [name, w] : parts) EXPECT_EQ(d.findChild<QWidget*>(QLatin1String(name)), w) << name;
    }
    EXPECT_TRUE(XoRAskDialog::messageText(29.97, 1.001, "e", false).contains("frame #30 (1.001s)"));
    EXPECT_TRUE(XoRAskDialog::messageText(25, 10, "e", false)
                    .startsWith("Error occured during exporting of frame #250 (10s):"));
    EXPECT_TRUE(XoRAskDialog::messageText(25, 0, "e", false).contains("frame #0 (0s)"));
    // Six significant digits of the time.
    EXPECT_TRUE(XoRAskDialog::messageText(25, 12.345678, "e", false).contains("frame #308 (12.3457s)"));
    {
        remembered = 1; // Replicate remembered also ticks the box
        XoRAskDialog one(nullptr, 25, 0, QStringLiteral("x"), true, &remembered);
        EXPECT_TRUE(one.DontAsk->isChecked());
    }
    remembered = 2;
    XoRAskDialog d(nullptr, 25, 0, QStringLiteral("x"), false, &remembered);
    d.show();
    EXPECT_FALSE(d.buttonReplicate->isVisible());
    EXPECT_FALSE(d.TextLine->text().contains("Replicate"));
    EXPECT_TRUE(d.DontAsk->isChecked()); // a remembered choice ticks the box
}

// Return in the question takes Retry; Black and Cancel never become the default by taking the
// focus, Replicate keeps the dialog buttons' usual auto-default.
TEST_F(Gui, AskDialogAutoDefaultButtons)
{
    int remembered = 0;
    XoRAskDialog d(nullptr, 25, 1, QStringLiteral("bad"), true, &remembered);
    const struct {
        QPushButton* button;
        bool autoDefault, isDefault;
    } cases[] = {{d.buttonRetry, true, true},
                 {d.buttonReplicate, true, false},
                 {d.buttonBlack, false, false},
                 {d.buttonCancel, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->autoDefault(), c.autoDefault) << c.button->objectName().toStdString();
        EXPECT_EQ(c.button->isDefault(), c.isDefault) << c.button->objectName().toStdString();
    }
}

TEST_F(Gui, AskDialogChoices)
{
    struct Case {
        const char* button;
        bool tick;
        int code, remembered;
    };
    const Case cases[] = {
        {"buttonReplicate", true, 1, 1}, {"buttonBlack", true, 2, 2},  {"buttonBlack", false, 2, 0},
        {"buttonReplicate", false, 1, 0},
        {"buttonRetry", true, 3, 0},     {"buttonCancel", true, 0, 0},
    };
    for (const Case& c : cases) {
        int remembered = 0;
        XoRAskDialog d(nullptr, 25, 1, QStringLiteral("x"), true, &remembered);
        d.open();
        d.DontAsk->setChecked(c.tick);
        QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        EXPECT_EQ(d.result(), c.code) << c.button;
        EXPECT_EQ(remembered, c.remembered) << c.button << c.tick;
    }
    int remembered = 0;
    XoRAskDialog d(nullptr, 25, 1, QStringLiteral("x"), true, &remembered);
    d.open();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_EQ(d.result(), 0);
}

// Interactively the question runs the dialog through the prompter seam.
TEST_F(Gui, QuestionRunsTheDialogThroughThePrompter)
{
    XoSetPrompter(&XoMessageBoxPrompter);
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<XoRAskDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->DontAsk->setChecked(true);
        d->buttonBlack->click();
    });
    int remembered = 0;
    EXPECT_EQ(XoAskRenderError(nullptr, 25, 0.4, QStringLiteral("oops"), false, &remembered), 2);
    EXPECT_EQ(remembered, 2);
    XoSetPrompter(nullptr);
    // Batch mode: Cancel, without a dialog.
    XoExportHost.batch = 1;
    remembered = 0;
    EXPECT_EQ(XoAskRenderError(nullptr, 25, 0.4, QStringLiteral("oops"), true, &remembered), 0);
}

} // namespace
