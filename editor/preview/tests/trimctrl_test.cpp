// The media trim control: opening, marks, keys, stepping, the video thread's frames and field
// modes, playback with sound, the information text.
#include <QBoxLayout>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <cerrno>
#include <linux/soundcard.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "natreplay.h"
#include "twdndplace.h"
#include "trim_util.h"
#include "twimagearea.h"
#include "twtoolbutton.h"
#include "vmevents.h"
#include "vmsound.h"
#include "xopaths.h"
#include "xostylebuttons.h"
#include "xotrimbar.h"

using namespace ttest;

namespace {

struct Trim : Env {
    bool fields = true;
    std::unique_ptr<TwTrimCtrl> c;
    void SetUp() override
    {
        Env::SetUp();
        c = std::make_unique<TwTrimCtrl>(nullptr, &fields, true);
        c->resize(480, 400);
        c->show();
    }
    void TearDown() override
    {
        c.reset();
        Env::TearDown();
    }
    int open(const char* name = "clip.fake")
    {
        t_TwMedia m = fakeMedia(dir, name);
        const int r = c->setMedia(nullptr, &m);
        settle();
        return r;
    }
    void key(int k) { QTest::keyClick(c.get(), Qt::Key(k)); }
    XoSeekBar* bar() { return c->trimBar()->seekBar(); }
};

bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

} // namespace

TEST_F(Trim, ClosedAfterConstructionAndWhenMediaCannotOpen)
{
    EXPECT_FALSE(c->isOpen());
    EXPECT_FALSE(c->toolRow()->isEnabled());
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_TRUE(c->infoPane()->text().isEmpty());
    QSignalSpy opened(c.get(), &TwTrimCtrl::mediaOpened);
    // No name, a missing file, a file no format reads.
    t_TwMedia none;
    TwMediaInit(&none);
    t_TwMedia offline = fakeMedia(dir);
    QFile::remove(dir.filePath("clip.fake"));
    QFile other(dir.filePath("clip.unknownext"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    t_TwMedia unknown;
    TwMediaInit(&unknown);
    QByteArray p = other.fileName().toLocal8Bit();
    TwMediaGetSet(&unknown, 0, 1, "fullfname", p.data(), nullptr, nullptr);
    for (t_TwMedia* m : {static_cast<t_TwMedia*>(nullptr), &none, &offline, &unknown}) {
        EXPECT_EQ(c->setMedia(nullptr, m), 0);
        EXPECT_FALSE(c->isOpen());
        EXPECT_FALSE(c->toolRow()->isEnabled());
    }
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(Trim, OpensAndShowsTheFirstFrame)
{
    QSignalSpy opened(c.get(), &TwTrimCtrl::mediaOpened);
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_TRUE(c->isOpen());
    EXPECT_TRUE(c->toolRow()->isEnabled());
    EXPECT_TRUE(c->button("tbb_play")->isEnabled());
    EXPECT_TRUE(c->hasVideoHandle());
    ASSERT_TRUE(c->image());
    EXPECT_EQ(c->image()->size(), QSize(64, 48));
    EXPECT_TRUE(c->fieldButton()->isEnabled());
    ASSERT_FALSE(reads().empty());
    EXPECT_EQ(reads().front().t, 0.0);
    EXPECT_EQ(c->image()->pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(c->infoPane()->text(),
              "Importing module: Fake Frames<br>Video 64 x 48, 32 bits, 25.00 fps, Fields: None");
    // The picture rectangle: the place's size less 2, at 4:3, its width a multiple of 4, less 4.
    const int w = c->place()->width() - 2, h = c->place()->height() - 2;
    int pw = h / 0.75 <= w ? int(h / 0.75) : w, ph = h / 0.75 <= w ? h : int(w * 0.75);
    const int pw4 = pw & ~3;
    EXPECT_EQ(c->pictureRect(), QRect((w - pw4) / 2 + 2, (h - ph) / 2 + 2, pw4 - 4, ph - 4));
    EXPECT_EQ(c->imageArea()->geometry(), c->pictureRect());
    // A step reads the next frame.
    key(Qt::Key_Right);
    settle();
    EXPECT_TRUE(near(c->position(), 0.04));
    EXPECT_EQ(c->image()->pixel(0, 0), qRgb(200, 0, 1));
}

// The picture is fitted at the display aspect; at 0 the aspect comes from the video stream,
// its height over its width, divided by the pixel aspect when that is at least 0.0001.
TEST_F(Trim, ThePictureFitsAtTheDisplayAspectOrTheFiles)
{
    struct Case {
        double display;
        int width, height;
        double pixelAspect, a;
    } cases[] = {
        {0.75, 64, 36, 0, 0.75},          {0.5, 64, 48, 0, 0.5},        {0, 64, 36, 0, 36.0 / 64},
        {0, 64, 48, 0, 0.75},             {0, 64, 36, 1.5, 36.0 / 96}, {0, 64, 36, 0.00009, 36.0 / 64},
        {0, 40, 60, 0, 1.5},              {0, 64, 36, 0.0001, 36 / (64 * 0.0001)},
    };
    for (const Case& k : cases) {
        g_fake.width = k.width;
        g_fake.height = k.height;
        g_fake.pixelAspect = k.pixelAspect;
        c->setDisplayAspect(k.display);
        ASSERT_EQ(open(), 1);
        const int w = c->place()->width() - 2, h = c->place()->height() - 2;
        const bool tall = h / k.a <= w;
        const int pw = tall ? int(h / k.a) : w, ph = tall ? h : int(w * k.a);
        const int pw4 = pw & ~3;
        EXPECT_EQ(c->pictureRect(), QRect((w - pw4) / 2 + 2, (h - ph) / 2 + 2, pw4 - 4, ph - 4))
            << k.display << " " << k.width << "x" << k.height << " " << k.pixelAspect;
    }
}

// A media without a video, metadata or geometry stream has no picture to fit: the picture
// rectangle stays as it was.
TEST_F(Trim, ASoundOnlyMediaFitsNoPicture)
{
    g_fake.video = false;
    g_fake.audio = true;
    ASSERT_EQ(open("sound.fake"), 1);
    EXPECT_EQ(c->pictureRect(), QRect());
    c->resize(300, 500);
    QApplication::processEvents();
    c->resizeFrame();
    EXPECT_EQ(c->pictureRect(), QRect());
}

TEST_F(Trim, MarksAndTimes)
{
    ASSERT_EQ(open(), 1);
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    struct Case {
        const char* what;
        double in, out, at;
        std::function<void(Trim&)> act;
        double wantIn, wantOut, wantPos;
    } cases[] = {
        {"Set IN past OUT keeps the length", 2.0, 3.0, 3.5, [](Trim& t) { t.key(Qt::Key_I); }, 3.5, 4.0, 3.5},
        {"Set IN before OUT", 1.0, 3.0, 2.0, [](Trim& t) { t.key(Qt::Key_BracketLeft); }, 2.0, 3.0, 2.0},
        {"Set OUT before IN keeps the length", 2.0, 3.0, 1.0, [](Trim& t) { t.key(Qt::Key_O); }, 0.04, 1.04, 1.0},
        {"Set OUT after IN", 1.0, 3.0, 2.0, [](Trim& t) { t.key(Qt::Key_BracketRight); }, 1.0, 2.04, 2.0},
        {"Shift IO clamps at start", 0.2, 1.0, 0.5,
         [](Trim& t) { t.c->metaObject()->invokeMethod(t.c.get(), "mediaShiftIO", Q_ARG(double, -0.5)); }, 0.0, 0.8,
         0.3},
        {"Ctrl+Right shifts a frame", 1.0, 2.0, 1.5,
         [](Trim& t) {
             g_mods = 0x200;
             t.key(Qt::Key_Right);
             g_mods = 0;
         },
         1.04, 2.04, 1.54},
        {"U marks all but the last frame", 1.0, 2.0, 1.5, [](Trim& t) { t.key(Qt::Key_U); }, 0.0, 3.96, 1.5},
        {"The button marks all", 1.0, 2.0, 1.5, [](Trim& t) { t.c->button("tbb_markall")->click(); }, 0.0, 4.0, 1.5},
        {"Page Up goes to IN", 1.0, 2.0, 3.0, [](Trim& t) { t.key(Qt::Key_PageUp); }, 1.0, 2.0, 1.0},
        {"Page Down goes to the last frame inside", 1.0, 2.0, 3.0, [](Trim& t) { t.key(Qt::Key_PageDown); }, 1.0, 2.0,
         1.96},
        {"Shift+I goes to IN", 1.0, 2.0, 3.0,
         [](Trim& t) {
             g_mods = 0x100;
             t.key(Qt::Key_I);
             g_mods = 0;
         },
         1.0, 2.0, 1.0},
        {"Past the end goes to the last frame", 1.0, 2.0, 3.0, [](Trim& t) { t.c->mediaSetTime(100); }, 1.0, 2.0, 3.96},
        {"Before the start goes to the start", 1.0, 2.0, 3.0, [](Trim& t) { t.c->mediaSetTime(-1); }, 1.0, 2.0, 0.0},
        {"End key", 1.0, 2.0, 3.0, [](Trim& t) { t.key(Qt::Key_End); }, 1.0, 2.0, 3.96},
        {"Shift+Left steps ten frames", 1.0, 2.0, 3.0,
         [](Trim& t) {
             g_mods = 0x100;
             t.key(Qt::Key_Left);
             g_mods = 0;
         },
         1.0, 2.0, 2.6},
        // The marks' limits: a new IN on OUT, a new OUT on IN, and the media's ends.
        {"Set IN on OUT keeps the length", 1.0, 2.0, 2.0, [](Trim& t) { t.key(Qt::Key_I); }, 2.0, 3.0, 2.0},
        {"Set OUT on IN keeps the length", 1.0, 2.0, 0.96, [](Trim& t) { t.key(Qt::Key_O); }, 0.0, 1.0, 0.96},
        {"Set OUT before IN stops at the start", 2.0, 3.5, 1.0, [](Trim& t) { t.key(Qt::Key_O); }, 0.0, 1.04, 1.0},
        {"Shift IO clamps at the end", 3.0, 3.8, 3.5,
         [](Trim& t) { t.c->metaObject()->invokeMethod(t.c.get(), "mediaShiftIO", Q_ARG(double, 0.5)); }, 3.2, 4.0,
         3.7},
        // A move of a hundredth of a frame is still a move.
        {"A small move", 1.0, 2.0, 1.0, [](Trim& t) { t.c->mediaSetTime(1.0004); }, 1.0, 2.0, 1.0004},
    };
    for (const Case& k : cases) {
        c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, k.in), Q_ARG(double, k.out));
        c->mediaSetTime(k.at);
        changed.clear();
        k.act(*this);
        EXPECT_NEAR(c->markIn(), k.wantIn, 1e-6) << k.what;
        EXPECT_NEAR(c->markOut(), k.wantOut, 1e-6) << k.what;
        EXPECT_NEAR(c->position(), k.wantPos, 1e-6) << k.what;
        EXPECT_NEAR(bar()->in, k.wantIn, 1e-6) << k.what;
        EXPECT_NEAR(bar()->out, k.wantOut, 1e-6) << k.what;
        if (k.wantIn != k.in || k.wantOut != k.out) EXPECT_GE(changed.count(), 1) << k.what;
    }
    // getMedia hands the marks back.
    t_TwMedia back;
    c->getMedia(&back);
    EXPECT_EQ(double(back.t0), c->markIn());
    EXPECT_EQ(double(back.t2), c->markOut());
}

// Control with an arrow moves the segment and the position by one frame of the media's own rate,
// ten with Shift as well; a shift past the start stops there.
TEST_F(Trim, ControlArrowsShiftBySomeFramesOfTheMediasRate)
{
    struct Case {
        double rate;
        int mods, key;
        double wantIn, wantOut, wantPos;
    } cases[] = {
        {50, 0x200, Qt::Key_Right, 1.02, 2.02, 1.52},
        {50, 0x300, Qt::Key_Left, 0.8, 1.8, 1.3},
        {1, 0x200, Qt::Key_Right, 2.0, 3.0, 2.5},
        {1, 0x300, Qt::Key_Left, 0.0, 1.0, 0.5},
    };
    for (const Case& k : cases) {
        settle(); // the video thread reads the fake media's rate
        g_fake.timebase = k.rate;
        ASSERT_EQ(open(), 1) << k.rate;
        ASSERT_DOUBLE_EQ(bar()->timebase, k.rate);
        c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 1.0), Q_ARG(double, 2.0));
        c->mediaSetTime(1.5);
        g_mods = k.mods;
        key(k.key);
        g_mods = 0;
        EXPECT_NEAR(c->markIn(), k.wantIn, 1e-6) << k.rate << " " << k.mods;
        EXPECT_NEAR(c->markOut(), k.wantOut, 1e-6) << k.rate << " " << k.mods;
        EXPECT_NEAR(c->position(), k.wantPos, 1e-6) << k.rate << " " << k.mods;
    }
}

// A file name given under "<hostdir>" or "<homedir>" comes back from getMedia rewritten relative
// to the program directory, while the control itself opens the expanded file; a plain name
// comes back as it was given.
TEST_F(Trim, AFileNameGivenUnderAPathMacroComesBackUnderIt)
{
    // The program directory is fixed at its first use in the process, perhaps by a test before
    // this one to a directory that is gone: this test puts its own in place while it runs.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("program")));
    pathHostPath(nullptr);
    struct Saved {
        char host[sizeof pt_host], user[sizeof pt_user];
        Saved() { std::memcpy(host, pt_host, sizeof host), std::memcpy(user, pt_user, sizeof user); }
        ~Saved() { std::memcpy(pt_host, host, sizeof host), std::memcpy(pt_user, user, sizeof user); }
    } saved;
    std::snprintf(pt_host, sizeof pt_host, "%s/program", QFile::encodeName(dir.path()).constData());
    std::snprintf(pt_user, sizeof pt_user, "%s", QFile::encodeName(dir.path()).constData());
    const t_TwMedia plain = fakeMedia(dir);
    const std::string full = plain.fname;
    ASSERT_EQ(full, QFile::encodeName(dir.filePath(QStringLiteral("clip.fake"))).toStdString());
    char rel[XO_PATH_SIZE];
    std::snprintf(rel, sizeof rel, "%s", full.c_str());
    ASSERT_EQ(pathMakeRelative(rel, 0), 1);
    ASSERT_EQ(std::strncmp(rel, "<hostdir>", 9), 0);
    struct Case {
        const char* what;
        std::string given, back;
    };
    const Case cases[] = {
        {"a plain name", full, full},
        {"under <hostdir>", rel, rel},
        {"under <homedir>", "<homedir>/clip.fake", rel},
        {"a plain name after a relative one", full, full},
    };
    for (const Case& k : cases) {
        t_TwMedia m = plain;
        std::snprintf(m.fname, sizeof m.fname, "%s", k.given.c_str());
        ASSERT_EQ(c->setMedia(nullptr, &m), 1) << k.what;
        settle();
        EXPECT_TRUE(c->isOpen()) << k.what;
        t_TwMedia back;
        EXPECT_EQ(c->getMedia(&back), 1);
        EXPECT_EQ(std::string(back.fname), k.back) << k.what;
    }
}

// The last frame starts one frame before the end, the end taken to the frame it lies within
// 1e-5 of a frame: 1.16 s at 25 frames a second is 29 frames, though 1.16 * 25 comes out below 29.
TEST_F(Trim, TheLastFrameOfALengthJustBelowAWholeFrame)
{
    g_fake.length = 1.16;
    ASSERT_EQ(open(), 1);
    c->mediaSetTime(100);
    EXPECT_NEAR(c->position(), 1.12, 1e-9);
}

// A wheel notch is a frame, ten with Shift; half a notch nothing.
TEST_F(Trim, TheWheelStepsFrames)
{
    ASSERT_EQ(open(), 1);
    c->mediaSetTime(2.0);
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(c.get(), &e);
    };
    wheel(60);
    EXPECT_NEAR(c->position(), 2.0, 1e-9);
    wheel(240);
    EXPECT_NEAR(c->position(), 2.08, 1e-9);
    wheel(-120);
    EXPECT_NEAR(c->position(), 2.04, 1e-9);
    g_mods = 0x100;
    wheel(-120);
    g_mods = 0;
    EXPECT_NEAR(c->position(), 1.64, 1e-9);
}

TEST_F(Trim, SetInPastOutKeepsTheSegmentLength)
{
    g_fake.length = 5.0;
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 2.0), Q_ARG(double, 3.0));
    c->mediaSetTime(3.5);
    key(Qt::Key_I);
    EXPECT_NEAR(c->markIn(), 3.5, 1e-9);
    EXPECT_NEAR(c->markOut(), 4.5, 1e-9);
}

// IN set up to 0.00001 before OUT keeps OUT; later, the segment moves with its length (to the
// media's end at most). OUT set to the frame after the current one keeps IN when it lies at least
// 0.00001 after IN; earlier, the segment moves with its length (from the media's start at least).
TEST_F(Trim, SetInAndOutAtTheToleranceOfTheOtherMark)
{
    g_fake.length = 5.0;
    ASSERT_EQ(open(), 1);
    struct Case {
        int key;
        double in, out, current, wantIn, wantOut;
    } cases[] = {
        {Qt::Key_I, 2.0, 3.0, 2.99999, 2.99999, 3.0},     {Qt::Key_I, 2.0, 3.0, 1.0, 1.0, 3.0},
        {Qt::Key_I, 2.0, 3.0, 2.999995, 2.999995, 3.999995}, {Qt::Key_I, 2.0, 3.0, 4.5, 4.5, 5.0},
        {Qt::Key_O, 1.0, 2.0, 0.96001, 1.0, 1.00001},     {Qt::Key_O, 1.0, 2.0, 0.2, 0.0, 0.24},
        {Qt::Key_O, 1.0, 2.0, 0.960005, 0.000005, 1.000005}, {Qt::Key_O, 1.0, 2.0, 3.0, 1.0, 3.04},
    };
    // Each cursor time lies more than 1e-5 from the one before, so that the bar takes it.
    for (const Case& k : cases) {
        c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, k.in), Q_ARG(double, k.out));
        c->mediaSetTime(k.current);
        ASSERT_DOUBLE_EQ(bar()->current, k.current);
        key(k.key);
        EXPECT_NEAR(c->markIn(), k.wantIn, 1e-9) << k.key << " at " << k.current;
        EXPECT_NEAR(c->markOut(), k.wantOut, 1e-9) << k.key << " at " << k.current;
    }
}

TEST_F(Trim, KeysTheControlDoesNotTakePassOn)
{
    ASSERT_EQ(open(), 1);
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    c->keyPressEvent(&a);
    EXPECT_FALSE(a.isAccepted());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    c->keyPressEvent(&f1);
    EXPECT_FALSE(f1.isAccepted());
    // Space with Control held is taken and does nothing.
    g_mods = 0x200;
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier);
    c->keyPressEvent(&space);
    g_mods = 0;
    EXPECT_TRUE(space.isAccepted());
    EXPECT_EQ(c->playMode(), 0);
    EXPECT_FALSE(c->button("tbb_play")->isChecked());
}

// The tool row holds, left to right, the eight buttons of its table with their kinds, layout
// stretches and tips, then the field-mode button with stretch 1; the row is 24 pixels high.
TEST_F(Trim, TheToolRowButtonsTheirKindsStretchesAndTips)
{
    struct Button {
        const char* name;
        bool toggle, repeat;
        int stretch;
        const char* tip;
    } table[] = {
        {"tbb_markall", false, false, 1, "Mark IN-OUT all (U)"},
        {"tbb_inpoint", false, false, 1, "Set IN-point (I)\nGoto IN-point (Shift+I)"},
        {"tbb_outpoint", false, false, 1, "Set OUT-point (O)\nGoto OUT-point (Shift+O)"},
        {"tbb_playio", true, false, 1, "Play IN-OUT segment (P)"},
        {"tbb_play", true, false, 2, "Playback (Space)"},
        {"tbb_back", false, true, 1, "Frame step backward (Left arrow)\n10 frames backward (Shift+Left arrow)"},
        {"tbb_next", false, true, 1, "Frame step forward (Right arrow)\n10 frames forward (Shift+Right arrow)"},
        {"tbb_loop", true, false, 1, "Toggle loop on/off"},
    };
    QWidget* row = c->button("tbb_markall")->parentWidget();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->height(), 24);
    auto* box = qobject_cast<QBoxLayout*>(row->layout());
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 9);
    for (int i = 0; i < 8; ++i) {
        const Button& b = table[i];
        auto* tb = qobject_cast<QToolButton*>(box->itemAt(i)->widget());
        ASSERT_TRUE(tb) << i;
        EXPECT_EQ(tb->objectName(), QLatin1String(b.name)) << i;
        EXPECT_EQ(tb, c->button(b.name)) << b.name;
        EXPECT_EQ(tb->isCheckable(), b.toggle) << b.name;
        EXPECT_EQ(tb->autoRepeat(), b.repeat) << b.name;
        EXPECT_EQ(box->stretch(i), b.stretch) << b.name;
        EXPECT_EQ(tb->toolTip(), QString::fromUtf8(b.tip)) << b.name;
    }
    EXPECT_TRUE(qobject_cast<XoFieldStyleButton*>(box->itemAt(8)->widget()));
    EXPECT_EQ(box->stretch(8), 1);
}

// The control's own frame and the information pane above the picture.
TEST_F(Trim, TheFrameAndTheInformationPane)
{
    EXPECT_EQ(c->frameShape(), QFrame::Panel);
    EXPECT_EQ(c->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(c->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(c->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(c->minimumWidth(), 320);
    auto* box = qobject_cast<QVBoxLayout*>(c->layout());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_GE(box->count(), 1);
    auto* info = qobject_cast<QLabel*>(box->itemAt(0)->widget());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->objectName(), "mediainfo");
    EXPECT_EQ(info->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(info->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(info->indent(), 4);
    EXPECT_EQ(info->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(info->focusProxy(), c.get());
    EXPECT_EQ(info->font().family(), "Helvetica");
    EXPECT_EQ(info->font().pointSize(), 8);
    EXPECT_TRUE(info->text().isEmpty());
    ASSERT_EQ(open(), 1);
    EXPECT_FALSE(info->text().isEmpty());
}

TEST_F(Trim, AStillPictureHasNothingToPlay)
{
    g_fake.still = true;
    ASSERT_EQ(open(), 1);
    for (const char* n :
         {"tbb_play", "tbb_playio", "tbb_inpoint", "tbb_outpoint", "tbb_markall", "tbb_next", "tbb_back", "tbb_loop"})
        EXPECT_FALSE(c->button(n)->isEnabled()) << n;
    EXPECT_FALSE(bar()->isEnabled());
    EXPECT_TRUE(c->infoPane()->text().contains("Still frame 64 x 48, 32 bits, Fields: None"));
    key(Qt::Key_Space);
    EXPECT_EQ(c->playMode(), 0);
    key(Qt::Key_Right);
    EXPECT_EQ(c->position(), 0.0);
}

TEST_F(Trim, ASequenceWithoutTimesTakesTheFallbackRate)
{
    // Pictures 10 to 59 of a numbered sequence: 50 pictures at 25 (then 10) per second.
    for (double fallback : {25.0, 10.0}) {
        t_TwMedia m = fakeMedia(dir, "pic0010.fake");
        fakeFormat();
        ASSERT_TRUE(TwPlugIFormat::findByMedia(nullptr, &m, false));
        m.digits = 4;
        m.sqfrom = 10;
        m.sqto = 59;
        m.sqcurrent = 10;
        m.start = m.end = 0;
        m.stream[0].u.timebase = 0;
        std::strcpy(m.format, "FAKE");
        std::snprintf(m.fname, sizeof m.fname, "%s/pic.fake", dir.path().toLocal8Bit().constData());
        c->setTimebaseOrg(fallback);
        ASSERT_EQ(c->setMedia(nullptr, &m), 1);
        EXPECT_NEAR(c->media()->end, 50 / fallback, 1e-9);
        EXPECT_NEAR(c->frameRate(), fallback, 1e-9);
        c->mediaSetTime(1.0);
        EXPECT_EQ(uint32_t(c->media()->sqcurrent), 10u + unsigned(50 * 1.0 / (50 / fallback)));
    }
}

// A media that names its format (its stream kinds and a signature) keeps
// the marks it brought; one that names none is searched by its file, and its marks become the
// whole media.
TEST_F(Trim, AMediaThatNamesItsFormatKeepsItsMarks)
{
    struct Case {
        const char* what;
        bool kinds;
        const char *format, *second;
        bool kept;
    } cases[] = {
        {"kinds and signature", true, "FAKE", "", true},
        {"signature without kinds", false, "FAKE", "", false},
        {"kinds without signature", true, "", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        t_TwMedia m = fakeMedia(dir);
        ASSERT_TRUE(TwPlugIFormat::findByMedia(nullptr, &m, false));
        ASSERT_DOUBLE_EQ(m.end, 4.0);
        m.iformat = 0;
        m.flags = k.kinds ? 1 : 0;
        std::memset(m.format, 0, sizeof m.format);
        std::memset(m.reserved, 0, sizeof m.reserved);
        std::strcpy(m.format, k.format);
        std::strcpy(m.reserved, k.second);
        m.t0 = 1.0;
        m.t1 = 1.5;
        m.t2 = 2.0;
        ASSERT_EQ(c->setMedia(nullptr, &m), 1);
        settle();
        EXPECT_DOUBLE_EQ(c->media()->t0, k.kept ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(c->media()->t1, k.kept ? 1.5 : 0.0);
        EXPECT_DOUBLE_EQ(c->media()->t2, k.kept ? 2.0 : 4.0);
    }
}

TEST_F(Trim, ClosingEmptiesAndReports)
{
    ASSERT_EQ(open(), 1);
    QSignalSpy closed(c.get(), &TwTrimCtrl::mediaClosed);
    c->mediaClose();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(c->isOpen());
    EXPECT_FALSE(c->imageArea());
    EXPECT_TRUE(c->infoPane()->text().isEmpty());
    EXPECT_FALSE(c->toolRow()->isEnabled());
    c->mediaClose();
    EXPECT_EQ(closed.count(), 1);
    // The destructor reports the marks once more.
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    c.reset();
    EXPECT_EQ(changed.count(), 1);
}

// Field modes on a picture whose odd memory rows hold 100 + row and whose even rows are black.
// Opening a media sets the field button to its video stream's field order; a media without video
// disables the button and leaves it as it was.
TEST_F(Trim, TheFieldButtonTakesTheVideoStreamsFieldOrder)
{
    for (uint32_t fs : {3u, 1u, 0u, 4u}) {
        g_fake.fields = fs;
        ASSERT_EQ(open(), 1);
        EXPECT_EQ(int(c->fieldButton()->fieldstyle()), int(fs));
        EXPECT_TRUE(c->fieldButton()->isEnabled());
    }
    g_fake.video = false;
    g_fake.audio = true;
    g_fake.fields = 2;
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(int(c->fieldButton()->fieldstyle()), 4);
    EXPECT_FALSE(c->fieldButton()->isEnabled());
}

// A mode chosen on the field button becomes the video stream's field mode and is reported as a
// change; choosing the mode the stream has already changes nothing.
TEST_F(Trim, TheFieldButtonsChoiceSetsTheStreamsFieldMode)
{
    g_fake.fields = 0;
    ASSERT_EQ(open(), 1);
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    struct Case {
        int id;
        int reports;
    } cases[] = {{3, 1}, {3, 1}, {5, 2}, {0, 3}};
    for (const Case& k : cases) {
        QAction* item = c->fieldButton()->item(k.id);
        ASSERT_TRUE(item) << k.id;
        item->trigger();
        settle();
        EXPECT_EQ(uint32_t(c->media()->stream[0].fields), uint32_t(k.id)) << k.id;
        EXPECT_EQ(changed.count(), k.reports) << k.id;
    }
}

TEST_F(Trim, FieldModesShapeThePicture)
{
    g_fake.width = 16;
    g_fake.height = 40;
    g_fake.paint = [](t_XoPic* p, double) {
        for (int r = 0; r < p->height; ++r)
            for (int x = 0; x < p->width; ++x) {
                const uint8_t v = r & 1 ? uint8_t(100 + r) : 0;
                p->pix32[r * p->width + x] = {v, v, v, 255};
            }
    };
    ASSERT_EQ(open(), 1);
    auto row = [&](int r) { return int(c->picture()->pix32[r * 16 + 3].g); };
    struct Case {
        int mode;
        bool process;
        const char* what;
        std::function<bool(int r, int v)> ok;
    } cases[] = {
        {0, true, "none keeps both fields", [](int r, int v) { return v == (r & 1 ? 100 + r : 0); }},
        {2, false, "processing off keeps both fields", [](int r, int v) { return v == (r & 1 ? 100 + r : 0); }},
        {1, true, "upper first rebuilds from the odd rows",
         [](int r, int v) { return std::abs(v - (100 + std::max(r, 1))) <= 1; }},
        {2, true, "lower first rebuilds from the even rows",
         [](int r, int v) { return v <= 100 && (r & 1 ? v < 100 + r : v == 0); }},
        {3, true, "deinterlaced upper stretches the odd rows",
         [](int r, int v) { return std::abs(v - (100 + r)) <= 3; }},
        {4, true, "deinterlaced lower stretches the even rows", [](int, int v) { return v == 0; }},
    };
    for (const Case& k : cases) {
        fields = k.process;
        c->metaObject()->invokeMethod(c.get(), "setFieldstyle", Q_ARG(XoFieldStyle, XoFieldStyle(k.mode)));
        // A fresh read of the same time.
        c->mediaSetTime(1.0);
        c->mediaSetTime(0.0);
        settle();
        EXPECT_EQ(uint32_t(c->media()->stream[0].fields), uint32_t(k.mode)) << k.what;
        int bad = -1;
        for (int r = 2; r < 38 && bad < 0; ++r)
            if (!k.ok(r, row(r))) bad = r;
        EXPECT_EQ(bad, -1) << k.what << ": row " << bad << " holds " << (bad >= 0 ? row(bad) : 0);
    }
    // Both fields blended: the black rows are gone.
    fields = true;
    c->metaObject()->invokeMethod(c.get(), "setFieldstyle", Q_ARG(XoFieldStyle, XoFieldStyle(5)));
    settle();
    int black = 0;
    for (int r = 2; r < 38; ++r) black += row(r) == 0;
    EXPECT_LT(black, 9);
    EXPECT_TRUE(c->infoPane()->text().contains("Fields: Deinterlaced Both"));
}

// Deinterlaced Both uses the deinterlacer's default threshold: a comb of rows that differ by d
// scores 40 d² against the limit 400, so a comb of 3 stays as read and one of 4 is blended
// (blended pixels have alpha 0).
TEST_F(Trim, DeinterlacedBothBlendsOnlyACombPastTheDefaultThreshold)
{
    g_fake.width = 16;
    g_fake.height = 40;
    static std::atomic<int> comb{0}; // read by the trim thread's frames
    g_fake.paint = [](t_XoPic* p, double) {
        const int depth = comb.load();
        for (int r = 0; r < p->height; ++r)
            for (int x = 0; x < p->width; ++x) {
                const uint8_t v = uint8_t(r & 1 ? 100 + depth : 100);
                p->pix32[r * p->width + x] = {v, v, v, 255};
            }
    };
    ASSERT_EQ(open(), 1);
    fields = true;
    c->metaObject()->invokeMethod(c.get(), "setFieldstyle", Q_ARG(XoFieldStyle, XoFieldStyle(5)));
    const struct {
        int comb;
        bool blended;
    } cases[] = {{1, false}, {3, false}, {4, true}, {30, true}};
    for (const auto& k : cases) {
        comb = k.comb;
        c->mediaSetTime(1.0);
        c->mediaSetTime(0.0);
        settle();
        int bad = -1;
        for (int r = 2; r < 38 && bad < 0; ++r) {
            const _color_t px = c->picture()->pix32[r * 16 + 5];
            const bool ok = k.blended ? px.a == 0 && px.g > 100 && px.g < 100 + k.comb
                                      : px.a == 255 && px.g == (r & 1 ? 100 + k.comb : 100);
            if (!ok) bad = r;
        }
        EXPECT_EQ(bad, -1) << "comb " << k.comb << ": row " << bad;
    }
}

// One field stretched over a picture wider than a few pixels, with an odd height: every row of
// the field is copied whole and no further, and both modes fill every column.
TEST_F(Trim, DeinterlacedFieldsOfAWiderPicture)
{
    constexpr int W = 72, H = 41;
    g_fake.width = W;
    g_fake.height = H;
    g_fake.paint = [](t_XoPic* p, double) {
        for (int r = 0; r < p->height; ++r)
            for (int x = 0; x < p->width; ++x) {
                const uint8_t v = r & 1 ? uint8_t(100 + r) : uint8_t(x);
                p->pix32[r * p->width + x] = {v, v, v, 255};
            }
    };
    ASSERT_EQ(open(), 1);
    ASSERT_EQ(c->picture()->width, W);
    ASSERT_EQ(c->picture()->height, H);
    fields = true;
    for (const int mode : {3, 4}) {
        c->metaObject()->invokeMethod(c.get(), "setFieldstyle", Q_ARG(XoFieldStyle, XoFieldStyle(mode)));
        c->mediaSetTime(1.0);
        c->mediaSetTime(0.0);
        settle();
        int bad = -1, badColumn = -1;
        for (int r = 2; r < H - 3 && bad < 0; ++r)
            for (int x : {0, 1, W / 2, W - 2, W - 1}) {
                const int v = int(c->picture()->pix32[r * W + x].g);
                // Odd rows hold 100 + r, so the upper field runs 101 .. 140; even rows hold the column.
                const bool ok = mode == 3 ? std::abs(v - (100 + r)) <= 3 : v == x;
                if (!ok) {
                    bad = r;
                    badColumn = x;
                    break;
                }
            }
        EXPECT_EQ(bad, -1) << mode << ": row " << bad << " column " << badColumn;
    }
}

// A frame of another size than the picture is scaled into it with the bilinear filter, smaller or
// larger; one of the picture's size is copied as it is.
TEST_F(Trim, AFrameOfAnotherSizeIsScaledIntoThePicture)
{
    auto paint = [](t_XoPic* p, double) {
        for (int r = 0; r < p->height; ++r)
            for (int x = 0; x < p->width; ++x)
                p->pix32[r * p->width + x] = {uint8_t(x * 7 % 256), uint8_t(r * 11 % 256), uint8_t((x * r) % 256), 255};
    };
    struct Case {
        int w, h;
    } cases[] = {{32, 24}, {128, 96}, {64, 48}, {20, 48}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        g_fake.width = 64;
        g_fake.height = 48;
        g_fake.frameWidth = k.w;
        g_fake.frameHeight = k.h;
        g_fake.paint = paint;
        ASSERT_EQ(open(), 1);
        ASSERT_EQ(c->picture()->width, 64);
        ASSERT_EQ(c->picture()->height, 48);
        t_XoPic* src = XoPicCreate(k.w, k.h, 32);
        paint(src, 0);
        std::vector<_color_t> want(64 * 48), decimated(64 * 48);
        if (k.w == 64 && k.h == 48) {
            std::copy(src->pix32, src->pix32 + 64 * 48, want.begin());
        } else {
            ASSERT_EQ(XoBufferScale32(src->pix32, k.w, k.w, k.h, want.data(), 64, 64, 48, 1), 1);
            ASSERT_EQ(XoBufferScale32(src->pix32, k.w, k.w, k.h, decimated.data(), 64, 64, 48, 2), 1);
            // Scaling down, the bilinear filter differs from the decimating one.
            if (k.w > 64) EXPECT_NE(std::memcmp(want.data(), decimated.data(), want.size() * 4), 0);
        }
        XoPicDelete(src);
        int bad = -1;
        for (int i = 0; i < 64 * 48 && bad < 0; ++i)
            if (std::memcmp(&c->picture()->pix32[i], &want[size_t(i)], 4) != 0) bad = i;
        EXPECT_EQ(bad, -1) << "first differing pixel " << bad % 64 << "," << bad / 64;
    }
}

// ---- the video thread ----

TEST_F(Trim, TheLastRequesterIsServedAndAGoneControlGetsNothing)
{
    bool f2 = true;
    auto other = std::make_unique<TwTrimCtrl>(nullptr, &f2, false);
    ASSERT_EQ(open(), 1);
    t_TwMedia m = fakeMedia(dir, "other.fake");
    ASSERT_EQ(other->setMedia(nullptr, &m), 1);
    settle();
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_reads.clear();
    }
    // The thread is held inside a read of the first control; meanwhile both controls ask.
    closeGate();
    c->mediaSetTime(0.4);
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> l(g_lock);
        return g_inRead;
    }));
    c->mediaSetTime(1.0);
    other->mediaSetTime(2.0);
    openGate();
    settle();
    const std::vector<Read> r = reads();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].t, 0.4);
    EXPECT_EQ(r[1].t, 2.0); // the first control's newer request gave way to the last one
    EXPECT_EQ(other->image()->pixel(0, 0), qRgb(200, 0, 50));
    // A control destroyed while the thread reads for it: it waits, and no event reaches it.
    closeGate();
    other->mediaSetTime(3.0);
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> l(g_lock);
        return g_inRead;
    }));
    std::thread opener([] {
        QThread::msleep(50);
        openGate();
    });
    other.reset();
    opener.join();
    settle();
    EXPECT_TRUE(PBthread->idle());
}

// The thread is idle while it waits: again once it has served a request.
TEST_F(Trim, TheThreadIsIdleAgainOnceARequestIsServed)
{
    ASSERT_EQ(open(), 1);
    const size_t before = reads().size();
    c->mediaSetTime(2.0);
    settle();
    ASSERT_GT(reads().size(), before);
    EXPECT_TRUE(PBthread->idle());
}

// Stopping turns both play buttons off, also where the position does not move (so that moving
// to it changes nothing).
TEST_F(Trim, StopTurnsThePlayButtonsOffWhereItStands)
{
    ASSERT_EQ(open(), 1);
    c->mediaSetTime(1.0);
    settle();
    for (const char* name : {"tbb_play", "tbb_playio"}) {
        c->button(name)->setChecked(true);
        c->mediaStop();
        EXPECT_FALSE(c->button(name)->isChecked()) << name;
        EXPECT_NEAR(c->media()->t1, 1.0, 1e-9) << name;
    }
}

// A frame the thread reads posts one frame event to the control; a frame the format cannot
// deliver posts none.
TEST_F(Trim, OnlyADeliveredFramePostsAFrameEvent)
{
    ASSERT_EQ(open(), 1);
    struct Count : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == vmEventType(kTrimFrameEventCode)) ++n;
            return false;
        }
    } frames;
    c->installEventFilter(&frames);
    size_t before = reads().size();
    c->mediaSetTime(2.0);
    settle();
    ASSERT_GT(reads().size(), before);
    EXPECT_EQ(frames.n, 1);
    g_fake.noFrame = true;
    before = reads().size();
    c->mediaSetTime(3.0);
    settle();
    ASSERT_GT(reads().size(), before);
    EXPECT_EQ(frames.n, 1);
    c->removeEventFilter(&frames);
}

// A request ends the thread's idleness until it has been served: while the thread reads the
// frame the control is not told that the thread waits.
TEST_F(Trim, TheThreadIsNotIdleWhileItServesARequest)
{
    ASSERT_EQ(open(), 1);
    settle();
    ASSERT_TRUE(PBthread->idle());
    closeGate();
    c->mediaSetTime(2.0);
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> l(g_lock);
        return g_inRead;
    }));
    EXPECT_FALSE(PBthread->idle());
    openGate();
    settle();
    EXPECT_TRUE(PBthread->idle());
}

TEST_F(Trim, TheThreadStopsAndANewOneStarts)
{
    ASSERT_EQ(open(), 1);
    c.reset();
    TwTrimCtrlStopVideoThread();
    EXPECT_EQ(PBthread, nullptr);
    c = std::make_unique<TwTrimCtrl>(nullptr, &fields, true);
    ASSERT_TRUE(PBthread);
    EXPECT_TRUE(PBthread->isRunning());
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(c->image()->pixel(0, 0), qRgb(200, 0, 0));
}

// Stopping the thread at exit waits for the frame it is reading: the plug-ins go right after,
// so no read may still be running in one of them.
TEST_F(Trim, StoppingTheThreadWaitsForTheFrameBeingRead)
{
    ASSERT_EQ(open(), 1);
    closeGate();
    c->mediaSetTime(2.0);
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> l(g_lock);
        return g_inRead;
    }));
    std::atomic<bool> stopping{false};
    std::thread opener([&] {
        while (!stopping.load()) std::this_thread::yield();
        openGate();
    });
    stopping = true;
    TwTrimCtrlStopVideoThread();
    {
        std::lock_guard<std::mutex> l(g_lock);
        EXPECT_FALSE(g_inRead);
    }
    opener.join();
    EXPECT_EQ(PBthread, nullptr);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// ---- playback ----

TEST_F(Trim, PlayingInOutWithInAtOutPlaysNothing)
{
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 1.0), Q_ARG(double, 1.0));
    settle();
    const size_t before = reads().size();
    key(Qt::Key_P);
    EXPECT_EQ(c->playMode(), 0);
    EXPECT_FALSE(c->button("tbb_playio")->isChecked());
    settle();
    EXPECT_EQ(reads().size(), before);
}

TEST_F(Trim, LoopStartsAgainAtTheRangeStartAndBarUpdatesStayFew)
{
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 1.0), Q_ARG(double, 1.4));
    c->button("tbb_loop")->setChecked(true);
    settle();
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_reads.clear();
    }
    QElapsedTimer clock;
    bool restarted = false;
    // Stops once a read went back to the start (or after a long while).
    QTimer watch;
    double last = -1;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const Read& r : reads()) {
            if (r.t < last) restarted = true;
            last = r.t;
        }
        if (restarted || clock.elapsed() > 8000) c->mediaStop();
    });
    watch.start(20);
    clock.start();
    const long barsBefore = c->barUpdates();
    key(Qt::Key_P);
    const double played = clock.elapsed() / 1000.0;
    watch.stop();
    EXPECT_TRUE(restarted);
    EXPECT_EQ(c->playMode(), 0);
    for (const Read& r : reads()) EXPECT_TRUE(r.t >= 1.0 - 1e-9 && r.t < 1.4) << r.t;
    // At most five bar updates a second.
    EXPECT_LE(c->barUpdates() - barsBefore, long(played * 5) + 1);
    // Stopping leaves the position on the last frame asked for.
    EXPECT_NEAR(c->position(), c->requestedTime(), 1e-9);
}

// The plain sound form with a format that gives more sound than asked: only the asked range is
// played, in chunks of half a second.
TEST_F(Trim, PlainSoundPlaysTheRangeOnly)
{
    if (!haveSox()) GTEST_SKIP() << "sox missing";
    const QString wav = dir.filePath("plain.wav");
    qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
    g_fake.audio = true;
    g_fake.extraSound = 0.3;
    ASSERT_EQ(open(), 1);
    ASSERT_TRUE(c->hasAudioHandle());
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 0.5), Q_ARG(double, 1.5));
    key(Qt::Key_P);
    EXPECT_EQ(c->playMode(), 0);
    const SoxStat s = soxStat(wav.toStdString());
    ASSERT_TRUE(s.ok);
    EXPECT_NEAR(s.length, 1.0, 1e-6);
    EXPECT_NEAR(s.frequency, 1000, 20);
    EXPECT_NEAR(s.rms, 0.354, 0.01);
    std::lock_guard<std::mutex> l(g_lock);
    ASSERT_EQ(g_sounds.size(), 2u);
    EXPECT_DOUBLE_EQ(g_sounds[0].first, 0.5);
    EXPECT_DOUBLE_EQ(g_sounds[0].second, 1.0);
    EXPECT_DOUBLE_EQ(g_sounds[1].first, 1.0);
    EXPECT_DOUBLE_EQ(g_sounds[1].second, 1.5);
}

TEST_F(Trim, AShortRangeFetchesExactlyTheRange)
{
    g_fake.audio = true;
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 2.0), Q_ARG(double, 2.2));
    key(Qt::Key_P);
    std::lock_guard<std::mutex> l(g_lock);
    ASSERT_EQ(g_sounds.size(), 1u);
    EXPECT_DOUBLE_EQ(g_sounds[0].first, 2.0);
    EXPECT_NEAR(g_sounds[0].second, 2.2, 1e-12);
}

// While the control plays, the trim bar's time text follows the position without a field mark:
// at one frame a second every position of [0.5, 1.0) lies in the second half of its frame.
TEST_F(Trim, PlaybackShowsThePositionWithoutAFieldMark)
{
    g_fake.audio = true;
    g_fake.video = false;
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 0.5), Q_ARG(double, 1.0));
    c->trimBar()->setTimebase(1.0);
    ASSERT_EQ(XoTrimBar::fieldMark(0.7, 1.0), QStringLiteral("+"));
    QStringList seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QString t = c->trimBar()->currentButton()->text();
        if (seen.isEmpty() || seen.last() != t) seen << t;
    });
    watch.start(1);
    key(Qt::Key_P);
    watch.stop();
    EXPECT_EQ(c->playMode(), 0);
    for (const QString& t : seen) EXPECT_FALSE(t.contains('+')) << t.toStdString();
}

namespace {
// An OSS device that takes no byte until the player's clock has passed g_holdMs, and then every
// byte offered: the sound of a playback is still queued when its range ends.
int64_t g_holdMs = 0;
size_t g_took = 0;
int heldOpen(const char*, int) { return 5; }
int heldIoctl(int, unsigned long req, void* arg)
{
    switch (req) {
        case SNDCTL_DSP_GETOSPACE: {
            auto* s = static_cast<audio_buf_info*>(arg);
            s->fragstotal = 16;
            s->fragsize = 4096;
            s->fragments = 16;
            s->bytes = 1 << 20;
            return 0;
        }
        case SNDCTL_DSP_GETBLKSIZE: *static_cast<int*>(arg) = 4096; return 0;
        case SNDCTL_DSP_GETOPTR: *static_cast<count_info*>(arg) = count_info{}; return 0;
        default: return 0;
    }
}
long heldWrite(int, const void*, unsigned long n)
{
    if (!NAR || NAR->getposition() < g_holdMs) {
        errno = EAGAIN;
        return -1;
    }
    g_took += n;
    return long(n);
}
int heldClose(int) { return 0; }
const VmOssCalls kHeld = {heldOpen, heldIoctl, heldWrite, heldClose};
} // namespace

// Sound still queued when the range ends plays out before the device is closed: the device gets
// every byte of the range.
TEST_F(Trim, SoundQueuedAtTheRangesEndPlaysOut)
{
    g_fake.audio = true;
    g_fake.video = false;
    ASSERT_EQ(open(), 1);
    ASSERT_TRUE(c->hasAudioHandle());
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 0.5), Q_ARG(double, 1.5));
    qunsetenv("VM_SOUND");
    const VmOssCalls* old = VmSetOssCalls(&kHeld);
    g_holdMs = 1000;
    g_took = 0;
    key(Qt::Key_P);
    VmSetOssCalls(old);
    qputenv("VM_SOUND", "null");
    EXPECT_EQ(c->playMode(), 0);
    EXPECT_EQ(g_took, size_t(44100 * 4)); // one second of 16-bit stereo at 44.1 kHz
}

namespace {
// The container form of a format's sound: each container asked for is noted; a probe may rewrite
// the request (its layout, its rate).
int g_probeLayout = 102;
uint32_t g_probeRate = 0;
int containerSound(t_XoHostInfo*, void*, TwAudioOne* a)
{
    std::lock_guard<std::mutex> l(g_lock);
    g_sounds.push_back({a->from, a->to});
    return 1;
}
int probeContainer(t_XoHostInfo*, void*, TwAudioOne* a)
{
    a->layoutId = g_probeLayout;
    if (g_probeRate) a->rate = g_probeRate;
    return 0; // rewritten
}
struct ContainerForm {
    ContainerForm(bool probe)
    {
        fakeFormat()->AudioGetSegmentUMP = reinterpret_cast<void*>(&containerSound);
        fakeFormat()->ProbeAudioUMP = probe ? reinterpret_cast<void*>(&probeContainer) : nullptr;
    }
    ~ContainerForm()
    {
        fakeFormat()->AudioGetSegmentUMP = nullptr;
        fakeFormat()->ProbeAudioUMP = nullptr;
        g_probeLayout = 102;
        g_probeRate = 0;
    }
};
} // namespace

// A format with sound containers fills one for each chunk of the range; a probe that rewrites the
// request into another layout than integer samples plays nothing.
TEST_F(Trim, ContainerSoundPlaysTheRangeAndARewrittenLayoutNothing)
{
    g_fake.audio = true;
    g_fake.video = false;
    ASSERT_EQ(open(), 1);
    ASSERT_TRUE(c->hasAudioHandle());
    {
        const ContainerForm form(false);
        c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 0.5), Q_ARG(double, 1.3));
        key(Qt::Key_P);
        EXPECT_EQ(c->playMode(), 0);
        std::lock_guard<std::mutex> l(g_lock);
        ASSERT_EQ(g_sounds.size(), 2u); // the last chunk ends with the range
        EXPECT_DOUBLE_EQ(g_sounds[0].first, 0.5);
        EXPECT_DOUBLE_EQ(g_sounds[0].second, 1.0);
        EXPECT_DOUBLE_EQ(g_sounds[1].first, 1.0);
        EXPECT_NEAR(g_sounds[1].second, 1.3, 1e-12);
        g_sounds.clear();
    }
    {
        const ContainerForm form(true);
        g_probeLayout = 101; // floats
        key(Qt::Key_P);
        EXPECT_EQ(c->playMode(), 0);
        EXPECT_FALSE(c->button("tbb_playio")->isChecked());
        std::lock_guard<std::mutex> l(g_lock);
        EXPECT_TRUE(g_sounds.empty());
    }
}

// The loop's result: 1 when it ran or had nothing to play, 0 when the sound could not be prepared.
// With the play mode at 0 the loop ends at its first turn.
TEST_F(Trim, PlaybackResultIsZeroOnlyWhenTheSoundCannotBePrepared)
{
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(c->runPlayback(), 1); // pictures only
    c->mediaClose();
    settle();
    EXPECT_EQ(c->runPlayback(), 1); // nothing open
    g_fake.audio = true;
    g_fake.video = false;
    ASSERT_EQ(open(), 1);
    ASSERT_TRUE(c->hasAudioHandle());
    EXPECT_EQ(c->runPlayback(), 1); // plain sound
    {
        const ContainerForm form(false);
        EXPECT_EQ(c->runPlayback(), 1);
    }
    {
        const ContainerForm form(true);
        g_probeLayout = 101;
        EXPECT_EQ(c->runPlayback(), 0);
    }
    EXPECT_EQ(c->playMode(), 0);
}

TEST_F(Trim, PlayNearTheEndStartsAtTheMediaStart)
{
    ASSERT_EQ(open(), 1);
    c->mediaSetTime(3.96);
    settle();
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_reads.clear();
    }
    QTimer::singleShot(150, c.get(), [this] { c->mediaStop(); });
    key(Qt::Key_Space);
    ASSERT_FALSE(reads().empty());
    EXPECT_EQ(reads().front().t, 0.0);
}

// ---- information text ----

TEST_F(Trim, InformationTexts)
{
    static TwPlugIFormat* dv =
        new TwPlugIFormat(QStringLiteral("Input formats/DV AVI Type 2"), "TESTDVINFO", 1, nullptr);
    const t_TwMedia base = fakeMedia(dir);
    auto video = [](t_TwMedia& m, int w, int h, double tb, uint32_t fs) {
        const int v = TwMediaStreamAdd(&m, 1);
        m.stream[v].width = uint32_t(w);
        m.stream[v].height = uint32_t(h);
        m.stream[v].depth = 32;
        m.stream[v].u.timebase = tb;
        m.stream[v].fields = fs;
    };
    auto audio = [](t_TwMedia& m, uint32_t ch, uint32_t bits, uint32_t rate) {
        const int a = TwMediaStreamAdd(&m, 2);
        m.stream[a].u.audio.channels = ch;
        m.stream[a].u.audio.bits = bits;
        m.stream[a].width = rate;
    };
    struct Case {
        const char* what;
        std::function<void(t_TwMedia&)> make;
        int flags;
        const char* text;
    } cases[] = {
        {"DV",
         [&](t_TwMedia& m) {
             TwMediaSetFormat(&m, dv);
             m.end = 4;
             video(m, 720, 576, 25, 2);
             audio(m, 2, 16, 48000);
         },
         0,
         "Importing module: DV AVI Type 2<br>Video 720 x 576, 32 bits, 25.00 fps, Fields: Lower first<br>Audio 2 "
         "channels, 16 bits, 48000 Hz"},
        {"mono", [&](t_TwMedia& m) { audio(m, 1, 8, 22050); }, 0, "Audio 1 channel, 8 bits, 22050 Hz"},
        {"no channel count", [&](t_TwMedia& m) { audio(m, 0, 16, 44100); }, 0, "Audio 16 bits, 44100 Hz"},
        {"meta and geometry",
         [&](t_TwMedia& m) {
             TwMediaStreamAdd(&m, 8);
             TwMediaStreamAdd(&m, 4);
         },
         0, "Meta file<br>Geometry file"},
        {"still", [&](t_TwMedia& m) { video(m, 320, 240, 25, 0); }, 0, "Still frame 320 x 240, 32 bits, Fields: None"},
        {"sequence",
         [&](t_TwMedia& m) {
             QFile pic(dir.filePath("clip0010.fake"));
             if (pic.open(QIODevice::WriteOnly)) pic.close();
             m.digits = 4;
             m.sqfrom = 10;
             m.sqto = 59;
         },
         1, "Duration: 50 frames"},
        {"no segment",
         [&](t_TwMedia& m) {
             audio(m, 2, 16, 48000);
             m.t0 = m.t2 = 1;
         },
         1, "Audio 2 channels, 16 bits, 48000 Hz"},
        {"not specified", [&](t_TwMedia& m) { m.fname[0] = 0; }, 0, "Media file not specified"},
        {"offline", [&](t_TwMedia& m) { std::strcpy(m.fname, "/nonexistent/x.avi"); }, 0,
         "Media is offline (file doesn't exist)"},
        {"nested timeline",
         [&](t_TwMedia& m) {
             std::strcpy(m.fname, "twnbtp:12345");
             TwMediaStreamAdd(&m, 8);
         },
         0, "Meta file"},
        {"a name that begins like a nested timeline without its colon",
         [&](t_TwMedia& m) {
             std::strcpy(m.fname, "twnbtp12345");
             TwMediaStreamAdd(&m, 8);
         },
         0, "Media is offline (file doesn't exist)"},
        // The marked length: as time code at the video's time base, in seconds without one.
        {"video duration",
         [&](t_TwMedia& m) {
             video(m, 720, 576, 25, 1);
             m.end = 4;
             m.t0 = 0.5;
             m.t2 = 1.75;
         },
         1, "Video 720 x 576, 32 bits, 25.00 fps, Fields: Upper first<br>Duration:  00:00:01:06"},
        {"video without a time base",
         [&](t_TwMedia& m) {
             video(m, 320, 240, 0, 6); // a field value past the names
             m.end = 4;
             m.t0 = 0.5;
             m.t2 = 1.75;
         },
         1, "Video 320 x 240, 32 bits, Fields: None<br>Duration: 1.25s"},
        {"sound duration and codec",
         [&](t_TwMedia& m) {
             audio(m, 2, 16, 48000);
             std::memcpy(m.stream[TwMediaStreamGet(&m, 2)].codec, "PCM", 3);
             m.t0 = 0.5;
             m.t2 = 2;
         },
         1, "Audio 2 channels, 16 bits, 48000 Hz, Audio codec: PCM<br>Duration: 1.50s"},
        {"the last stream of a kind counts",
         [&](t_TwMedia& m) {
             audio(m, 1, 8, 22050);
             audio(m, 2, 16, 48000);
         },
         0, "Audio 2 channels, 16 bits, 48000 Hz"},
        {"a module name after a backslash",
         [&](t_TwMedia& m) {
             static TwPlugIFormat* win =
                 new TwPlugIFormat(QStringLiteral("Input formats\\Still"), "TESTWININFO", 1, nullptr);
             TwMediaSetFormat(&m, win);
         },
         0, "Importing module: Still<br>"},
    };
    for (const Case& k : cases) {
        t_TwMedia m = base;
        m.streams = 0;
        m.flags = 0;
        std::memset(m.stream, 0, sizeof m.stream);
        k.make(m);
        EXPECT_EQ(TwTrimCtrl::mediaInfo(&m, k.flags).toStdString(), k.text) << k.what;
    }
    // A file that cannot be read (never true for the superuser, who reads everything).
    if (geteuid() != 0) {
        t_TwMedia m = base;
        ::chmod(base.fname, 0);
        EXPECT_EQ(TwTrimCtrl::mediaInfo(&m, 0), "Media read access denied");
        ::chmod(base.fname, 0644);
    }
}

// ---- a DV file judged by ffprobe and ffmpeg ----

struct TrimDv : Trim {
    static std::string file;
    static void SetUpTestSuite()
    {
        tltest::loadPlugins();
        file = vmtest::tempPath("trim_tone.avi");
        std::string err;
        if (!makeToneDv(file, 3.0, true, &err)) file.clear();
    }
    t_TwMedia media()
    {
        t_TwMedia m;
        TwMediaInit(&m);
        TwMediaGetSet(&m, 0, 1, "fullfname", const_cast<char*>(file.c_str()), nullptr, nullptr);
        return m;
    }
};
std::string TrimDv::file;

TEST_F(TrimDv, InformationAgreesWithFfprobeAndFramesWithFfmpeg)
{
    if (!vmtest::judgeAvailable() || file.empty()) GTEST_SKIP() << "ffmpeg missing";
    t_TwMedia m = media();
    ASSERT_EQ(c->setMedia(nullptr, &m), 1);
    settle();
    const vmtest::Probe p = vmtest::probe(file);
    ASSERT_TRUE(p.ok);
    const vmtest::ProbeStream* v = p.stream("video");
    const vmtest::ProbeStream* a = p.stream("audio");
    ASSERT_TRUE(v && a);
    const QString info = c->infoPane()->text();
    EXPECT_TRUE(info.startsWith("Importing module: ")) << info.toStdString();
    EXPECT_TRUE(info.contains(QString::asprintf("Video %lld x %lld, ", v->getInt("width"), v->getInt("height"))))
        << info.toStdString();
    EXPECT_TRUE(info.contains("25.00 fps")) << info.toStdString();
    EXPECT_TRUE(info.contains(
        QString::asprintf("Audio %lld channels, 16 bits, %lld Hz", a->getInt("channels"), a->getInt("sample_rate"))))
        << info.toStdString();
    EXPECT_NEAR(c->media()->end, std::atof(p.format.at("duration").c_str()), 0.05);
    // The picture at a few times against ffmpeg's decode of that frame (rows stored bottom up).
    fields = false;
    for (double t : {0.0, 1.0, 2.4}) {
        c->mediaSetTime(t);
        settle();
        const int n = int(std::lround(t * 25));
        const std::vector<uint8_t> ref = ffmpegFrame(file, n);
        ASSERT_EQ(ref.size(), size_t(720 * 576 * 4));
        const QImage shown = c->image()->mirrored(false, true).convertToFormat(QImage::Format_RGB32);
        std::vector<uint8_t> got(ref.size());
        for (int y = 0; y < 576; ++y) std::memcpy(&got[size_t(y) * 720 * 4], shown.constScanLine(y), 720 * 4);
        // The frame of that time, told from the next one.
        const std::vector<uint8_t> next = ffmpegFrame(file, n + 1);
        ASSERT_EQ(next.size(), ref.size());
        const double same = psnrBgr(got.data(), ref.data(), 720 * 576);
        EXPECT_GT(same, 40.0) << "t " << t;
        EXPECT_LT(psnrBgr(got.data(), next.data(), 720 * 576), 20.0) << "t " << t;
    }
}

TEST_F(TrimDv, PlaysATone)
{
    if (!vmtest::judgeAvailable() || file.empty() || !haveSox()) GTEST_SKIP() << "ffmpeg or sox missing";
    const QString wav = dir.filePath("dv.wav");
    qputenv("VM_SOUND_WAV", wav.toLocal8Bit());
    t_TwMedia m = media();
    ASSERT_EQ(c->setMedia(nullptr, &m), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 0.5), Q_ARG(double, 1.7));
    key(Qt::Key_P);
    const SoxStat s = soxStat(wav.toStdString());
    ASSERT_TRUE(s.ok);
    EXPECT_NEAR(s.frequency, 1000, 20);
    EXPECT_NEAR(s.rms, 0.354, 0.01);
    // The range, within one chunk.
    EXPECT_GE(s.length, 1.2 - 1e-6);
    EXPECT_LE(s.length, 1.2 + TwTrimCtrl::MINSNDBUF + 1e-6);
}

// The frame rate is named for every time base but 0, one frame a second and slower included,
// and only for a video with a length; a still shows none whatever its time base.
TEST_F(Trim, TheFrameRateIsNamedForEveryTimeBaseButZero)
{
    const t_TwMedia base = fakeMedia(dir);
    struct Case {
        double timebase, start, end;
        const char* text;
    } cases[] = {
        {1, 0, 4, "Video 320 x 240, 32 bits, 1.00 fps, Fields: None"},
        {0.5, 0, 4, "Video 320 x 240, 32 bits, 0.50 fps, Fields: None"},
        {2, 0, 4, "Video 320 x 240, 32 bits, 2.00 fps, Fields: None"},
        {29.97, 1, 4, "Video 320 x 240, 32 bits, 29.97 fps, Fields: None"},
        {0, 0, 4, "Video 320 x 240, 32 bits, Fields: None"},
        {1, 0, 0, "Still frame 320 x 240, 32 bits, Fields: None"},
        {25, 2, 2, "Still frame 320 x 240, 32 bits, Fields: None"},
        {0, 0, 0, "Still frame 320 x 240, 32 bits, Fields: None"},
    };
    for (const Case& k : cases) {
        t_TwMedia m = base;
        m.streams = 0;
        m.flags = 0;
        std::memset(m.stream, 0, sizeof m.stream);
        const int v = TwMediaStreamAdd(&m, 1);
        m.stream[v].width = 320;
        m.stream[v].height = 240;
        m.stream[v].depth = 32;
        m.stream[v].u.timebase = k.timebase;
        m.start = k.start;
        m.end = k.end;
        EXPECT_EQ(TwTrimCtrl::mediaInfo(&m, 0).toStdString(), k.text) << k.timebase << " " << k.end;
    }
}

// A geometry stream alone is named, and a codec name that fills its whole field is read to its
// last byte and no further.
TEST_F(Trim, AGeometryStreamAloneAndACodecNameFillingItsField)
{
    const t_TwMedia base = fakeMedia(dir);
    t_TwMedia m = base;
    m.streams = 0;
    m.flags = 0;
    std::memset(m.stream, 0, sizeof m.stream);
    TwMediaStreamAdd(&m, 4);
    EXPECT_EQ(TwTrimCtrl::mediaInfo(&m, 0), QStringLiteral("Geometry file"));

    m = base;
    m.streams = 0;
    m.flags = 0;
    std::memset(m.stream, 0, sizeof m.stream);
    const int a = TwMediaStreamAdd(&m, 2);
    m.stream[a].u.audio.channels = 2;
    std::memset(m.stream[a].codec, 'C', sizeof m.stream[a].codec);
    EXPECT_EQ(TwTrimCtrl::mediaInfo(&m, 0),
              QStringLiteral("Audio 2 channels, Audio codec: ") + QString(int(sizeof m.stream[a].codec), QLatin1Char('C')));
}

// When playback reaches the out mark, the position and the bar's cursor both end on the last
// frame playback asked for.
TEST_F(Trim, PlaybackToTheOutMarkLeavesTheBarOnTheLastFrameAskedFor)
{
    ASSERT_EQ(open(), 1);
    c->metaObject()->invokeMethod(c.get(), "mediaSetIO", Q_ARG(double, 1.0), Q_ARG(double, 1.3));
    settle();
    key(Qt::Key_P);
    EXPECT_EQ(c->playMode(), 0);
    EXPECT_NEAR(c->position(), c->requestedTime(), 1e-9);
    EXPECT_GE(c->position(), 1.0);
    EXPECT_LT(c->position(), 1.3);
    EXPECT_NEAR(bar()->current, c->position(), 1e-9);
}
