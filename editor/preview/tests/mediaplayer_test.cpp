// The trim control's picture place (drags, drops, thumbnail, picture menu) and the media player
// window (caption, marks reports, keys, focus, the effects window's connections).
#include <QDrag>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "effect.h"
#include "trim_util.h"
#include "twdndplace.h"
#include "twmediaplayer.h"
#include "twtoolbutton.h"
#include "twtrimpics.h"
#include "twtrimpreview.h"
#include "xotrimbar.h"
#include "xochoosefloat.h"
#include "xodnd.h"
#if VM_HAVE_EFFECTS_WINDOW
#include "twparamdlg.h"
#endif

using namespace ttest;

namespace {

struct Place : Env {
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
        TwDNDPlace::runDrag = saved;
        Env::TearDown();
    }
    int open(const char* name = "clip.fake")
    {
        t_TwMedia m = fakeMedia(dir, name);
        const int r = c->setMedia(nullptr, &m);
        settle();
        return r;
    }
    static inline std::vector<QPixmap> drags;
    static inline void (*saved)(QDrag*) = TwDNDPlace::runDrag;
    static void record(QDrag* d)
    {
        XoDNDData data;
        EXPECT_TRUE(XoDNDObject::decode(d->mimeData(), d->source(), &data));
        EXPECT_EQ(data.kind, XO_DND_MEDIA);
        drags.push_back(d->pixmap());
        delete d;
    }
    void mouse(QEvent::Type type, Qt::MouseButton b, QPoint at)
    {
        QMouseEvent e(type, QPointF(at), c->place()->mapToGlobal(QPointF(at)), b,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b), Qt::NoModifier);
        QApplication::sendEvent(c->place(), &e);
    }
    // A numbered sequence of fifty pictures.
    int openSequence()
    {
        t_TwMedia m = fakeMedia(dir, "seq0001.fake");
        TwPlugIFormat::findByMedia(nullptr, &m, false);
        m.digits = 4;
        m.sqfrom = 1;
        m.sqto = 50;
        m.sqcurrent = 1;
        std::snprintf(m.fname, sizeof m.fname, "%s/seq.fake", dir.path().toLocal8Bit().constData());
        std::strcpy(m.format, "FAKE");
        return c->setMedia(nullptr, &m);
    }
    QMenu* menu() { return c->place()->buildPopUpMenu(); }
    static QAction* entry(QMenu* m, int id)
    {
        for (QAction* a : m->actions()) {
            if (a->menu())
                for (QAction* s : a->menu()->actions())
                    if (s->data().toInt() == id) return s;
            if (!a->isSeparator() && !a->menu() && a->data().toInt() == id) return a;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(Place, ADragStartsOnlyPastTheStartDistance)
{
    ASSERT_EQ(open(), 1);
    drags.clear();
    TwDNDPlace::runDrag = &record;
    const int d = QApplication::startDragDistance();
    const QPoint p(30, 30);
    // A right press never arms (it opens the menu, answered with nothing).
    mouse(QEvent::MouseButtonPress, Qt::RightButton, p);
    EXPECT_FALSE(c->place()->dragArmed());
    EXPECT_EQ(asked.size(), 1u);
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, p);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, p);
    EXPECT_TRUE(c->place()->dragArmed());
    mouse(QEvent::MouseMove, Qt::LeftButton, p + QPoint(d, 0));
    EXPECT_TRUE(drags.empty());
    mouse(QEvent::MouseMove, Qt::LeftButton, p + QPoint(d, 1));
    ASSERT_EQ(drags.size(), 1u);
    // The drag shows the icon of a media with pictures only.
    EXPECT_EQ(drags[0].size(), QPixmap(XpmVideoFile).size());
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, p);
    EXPECT_FALSE(c->place()->dragArmed());
    mouse(QEvent::MouseMove, Qt::LeftButton, p + QPoint(40, 40));
    EXPECT_EQ(drags.size(), 1u);
}

TEST_F(Place, DropsTakeMediaOfThisProcessOnly)
{
    ASSERT_EQ(open(), 1);
    t_TwMedia other = fakeMedia(dir, "dropped.fake");
    TwPlugIFormat::findByMedia(nullptr, &other, false);
    static TwEffect* fx = new TwEffect(QStringLiteral("Filters/Some"), "TESTSOME", 1, nullptr);
    QObject source;
    XoDNDObject media(&source, &other, nullptr);
    XoDNDObject effect(&source, fx, nullptr);
    XoDNDData d;
    EXPECT_TRUE(TwDNDPlace::takesDrop(&media, &source, &d));
    EXPECT_FALSE(TwDNDPlace::takesDrop(&effect, &source, &d));
    // The same offer from another program: a drag without a source in this process.
    EXPECT_FALSE(TwDNDPlace::takesDrop(&media, nullptr, &d));
    // A file from a file manager.
    QMimeData url;
    url.setText(QStringLiteral("file:///tmp/x.avi"));
    EXPECT_FALSE(TwDNDPlace::takesDrop(&url, nullptr, &d));
}

// The place lets a drag in when it offers "velmira/dndobject" data or text, but over the picture
// only a media object of this process stays accepted: a move refuses a file from a file manager,
// an effect and a media offer without a source here, although Qt hands the move on accepted.
TEST_F(Place, AMoveRefusesWhatADropWouldNotTake)
{
    ASSERT_EQ(open(), 1);
    static TwEffect* fx = new TwEffect(QStringLiteral("Filters/Other"), "TESTOTHR", 1, nullptr);
    t_TwMedia other = fakeMedia(dir, "moved.fake");
    QObject source;
    XoDNDObject media(&source, &other, nullptr);
    XoDNDObject effect(&source, fx, nullptr);
    QMimeData url;
    url.setText(QStringLiteral("file:///tmp/x.avi"));
    const struct {
        const char* what;
        const QMimeData* mime;
    } cases[] = {{"a file", &url}, {"an effect", &effect}, {"a media without a source", &media}};
    TwDNDPlace* place = c->place();
    const QPoint at(20, 20);
    for (const auto& k : cases) {
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, k.mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(place, &enter);
        EXPECT_TRUE(enter.isAccepted()) << k.what;
        QDragMoveEvent move(at, Qt::MoveAction | Qt::CopyAction, k.mime, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(true);
        QApplication::sendEvent(place, &move);
        EXPECT_FALSE(move.isAccepted()) << k.what;
        QDragLeaveEvent leave;
        QApplication::sendEvent(place, &leave);
    }
}

TEST_F(Place, TheThumbnailFitsFortyByThirty)
{
    struct Case {
        int w, h, tw, th;
    } cases[] = {{720, 576, 40, 32}, {300, 600, 15, 30}, {64, 48, 40, 30}, {30, 30, 30, 30},
                 {1, 30, 1, 30}, {40, 1, 40, 1}}; // one column or one row is a picture too
    for (const Case& k : cases) {
        t_XoPic* p = XoPicCreate(k.w, k.h, 32);
        c->place()->setPic(p);
        XoPicDelete(p);
        EXPECT_EQ(c->place()->dragPixmap().size(), QSize(k.tw, k.th)) << k.w << "x" << k.h;
    }
    const QSize before = c->place()->dragPixmap().size();
    c->place()->setPic(nullptr);
    EXPECT_EQ(c->place()->dragPixmap().size(), before);
}

// A picture without pixels or without a size leaves the thumbnail as it was.
TEST_F(Place, APictureWithoutPixelsOrSizeKeepsTheThumbnail)
{
    t_XoPic* p = XoPicCreate(720, 576, 32);
    c->place()->setPic(p);
    ASSERT_EQ(c->place()->dragPixmap().size(), QSize(40, 32));
    for (int which : {0, 1, 2}) {
        t_XoPic bad = *p;
        if (which == 0) bad.width = 0;
        if (which == 1) bad.height = 0;
        if (which == 2) bad.pix32 = nullptr;
        c->place()->setPic(&bad);
        EXPECT_EQ(c->place()->dragPixmap().size(), QSize(40, 32)) << which;
    }
    XoPicDelete(p);
}

TEST_F(Place, TheMenuAndItsAspects)
{
    ASSERT_EQ(open(), 1);
    {
        std::unique_ptr<QMenu> m(menu());
        EXPECT_TRUE(entry(m.get(), 1)->isChecked());
        EXPECT_TRUE(entry(m.get(), 2)->isChecked());
        EXPECT_TRUE(entry(m.get(), 2)->isEnabled());
        EXPECT_FALSE(entry(m.get(), 20)->isEnabled()); // no sequence
        ASSERT_TRUE(entry(m.get(), 10));
        EXPECT_TRUE(entry(m.get(), 10)->isEnabled());
        EXPECT_EQ(entry(m.get(), 30)->text(), "&As is (square pixel)");
        EXPECT_TRUE(entry(m.get(), 31)->isChecked()); // 4:3, the default
    }
    struct Case {
        int id;
        double aspect;
    } cases[] = {{30, 0}, {31, 0.75}, {32, 0.8}, {33, 0.642857}, {34, 0.5625}, {35, 0.5}};
    for (const Case& k : cases) {
        c->place()->menuChosen(k.id, false);
        EXPECT_DOUBLE_EQ(c->displayAspect(), k.aspect) << k.id;
        // The picture is fitted at once: its height over width as the aspect says (square
        // pixels from the 64 x 48 file for "as is").
        const QRect r = c->pictureRect();
        const double a = k.aspect ? k.aspect : 0.75;
        EXPECT_NEAR(double(r.height() + 4) / double(r.width() + 4), a, 0.03) << k.id;
    }
    // Run through the prompter: the answer is the index of the entry.
    answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("&16:9 (wide)")); };
    c->place()->doPopUpMenu();
    EXPECT_DOUBLE_EQ(c->displayAspect(), 0.5625);
    // Choosing the checked aspect again changes nothing.
    c->setDisplayAspect(0.75);
    answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("&4:3")); };
    c->setDisplayAspect(0.751);
    c->place()->doPopUpMenu();
    EXPECT_DOUBLE_EQ(c->displayAspect(), 0.751);
    // The information pane goes and comes back.
    answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("Show media &info pane")); };
    c->place()->doPopUpMenu();
    EXPECT_TRUE(c->infoPane()->isHidden());
    c->place()->doPopUpMenu();
    EXPECT_FALSE(c->infoPane()->isHidden());
    // Closing from the menu reports the change.
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("&Close media")); };
    c->place()->doPopUpMenu();
    EXPECT_FALSE(c->isOpen());
    EXPECT_EQ(changed.count(), 1);
}

// The first aspect entry names the file's aspect once the video stream has one of 1e-5 or more.
TEST_F(Place, TheFirstAspectEntryFollowsTheStreamsAspect)
{
    ASSERT_EQ(open(), 1);
    const int v = TwMediaStreamGet(c->media(), 1);
    ASSERT_GE(v, 0);
    struct Case {
        double aspect;
        const char* text;
    } cases[] = {{0, "&As is (square pixel)"}, {0.9e-5, "&As is (square pixel)"}, {1e-5, "&From file"},
                 {2e-5, "&From file"}, {1.0, "&From file"}};
    for (const Case& k : cases) {
        c->media()->stream[v].aspect = k.aspect;
        std::unique_ptr<QMenu> m(menu());
        EXPECT_EQ(entry(m.get(), 30)->text(), k.text) << k.aspect;
    }
}

TEST_F(Place, MenuStatesWithoutVideoFlagOrClosePermission)
{
    g_fake.video = false;
    g_fake.audio = true;
    auto plain = std::make_unique<TwTrimCtrl>(nullptr, nullptr, false);
    t_TwMedia m = fakeMedia(dir, "sound.fake");
    ASSERT_EQ(plain->setMedia(nullptr, &m), 1);
    std::unique_ptr<QMenu> mm(plain->place()->buildPopUpMenu());
    EXPECT_FALSE(entry(mm.get(), 2)->isChecked());
    EXPECT_FALSE(entry(mm.get(), 2)->isEnabled());
    EXPECT_FALSE(entry(mm.get(), 20)->isEnabled());
    EXPECT_FALSE(entry(mm.get(), 10));
    for (QAction* a : mm->actions()) EXPECT_FALSE(a->isSeparator());
    EXPECT_EQ(entry(mm.get(), 30)->text(), "&As is (square pixel)");
    EXPECT_FALSE(plain->hasVideoHandle());
    EXPECT_EQ(plain->place()->dragPixmap().size(), QPixmap(XpmAudioFile).size());
}

TEST_F(Place, ASequenceFrameRateChangeReopens)
{
    ASSERT_EQ(openSequence(), 1);
    {
        std::unique_ptr<QMenu> mm(menu());
        EXPECT_TRUE(entry(mm.get(), 20)->isEnabled());
    }
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    // Cancelled: nothing.
    answer = [](const XoPrompt& q) {
        return q.buttons.contains("(none)") ? int(q.buttons.indexOf("&Change Sequence frame rate...")) : 1;
    };
    c->place()->doPopUpMenu();
    EXPECT_EQ(changed.count(), 0);
    // Confirmed at 10 frames a second: 50 pictures last 5 seconds.
    answer = [this](const XoPrompt& q) {
        if (q.buttons.contains("(none)")) return int(q.buttons.indexOf("&Change Sequence frame rate..."));
        auto* dlg = c->place()->findChild<XoChooseFloatDlg*>();
        if (dlg) dlg->valueBox()->setText("10");
        return 0;
    };
    c->place()->doPopUpMenu();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(c->isOpen());
    EXPECT_NEAR(c->media()->end, 5.0, 1e-9);
    EXPECT_NEAR(c->frameRate(), 10.0, 1e-9);
}

// The frame-rate dialog starts from the stream's rate, or from the fallback rate when the
// stream's is one ten-thousandth or less.
TEST_F(Place, TheFrameRateDialogStartsFromTheFallbackRateForAVanishingRate)
{
    ASSERT_EQ(openSequence(), 1);
    c->setTimebaseOrg(12.5);
    const int v = TwMediaStreamGet(c->media(), 1);
    ASSERT_GE(v, 0);
    struct Case {
        double rate, shown;
    } cases[] = {{0, 12.5}, {0.0001, 12.5}, {0.0002, 0.0002}, {30, 30}};
    for (const Case& k : cases) {
        c->media()->stream[v].u.timebase = k.rate;
        double shown = -1;
        answer = [&](const XoPrompt& q) {
            if (q.buttons.contains("(none)")) return int(q.buttons.indexOf("&Change Sequence frame rate..."));
            if (auto* dlg = c->place()->findChild<XoChooseFloatDlg*>()) shown = dlg->valueBox()->text().toDouble();
            return 1; // cancelled
        };
        c->place()->doPopUpMenu();
        EXPECT_NEAR(shown, k.shown, 1e-9) << k.rate;
        EXPECT_EQ(c->media()->stream[v].u.timebase, k.rate) << k.rate; // cancelled: unchanged
    }
}

// The frame-rate dialog takes rates from 0.00001 to 1000 frames a second, both limits
// included; a rate outside them changes nothing.
TEST_F(Place, TheSequenceFrameRateRunsFromAHundredThousandthToAThousand)
{
    ASSERT_EQ(openSequence(), 1);
    QSignalSpy changed(c.get(), &TwTrimCtrl::mediaChanged);
    struct Case {
        const char* typed;
        bool taken;
    } cases[] = {{"1000", true}, {"1000.01", false}, {"0.00001", true}, {"0.000009", false}, {"25", true}};
    int reports = 0;
    for (const Case& k : cases) {
        const int v = TwMediaStreamGet(c->media(), 1);
        ASSERT_GE(v, 0);
        const double before = c->media()->stream[v].u.timebase;
        answer = [&](const XoPrompt& q) {
            if (q.buttons.contains("(none)")) return int(q.buttons.indexOf("&Change Sequence frame rate..."));
            if (auto* dlg = c->place()->findChild<XoChooseFloatDlg*>()) dlg->valueBox()->setText(k.typed);
            return 0;
        };
        c->place()->doPopUpMenu();
        if (k.taken) ++reports;
        EXPECT_EQ(changed.count(), reports) << k.typed;
        const int w = TwMediaStreamGet(c->media(), 1);
        ASSERT_GE(w, 0);
        if (k.taken)
            EXPECT_DOUBLE_EQ(c->media()->stream[w].u.timebase, std::atof(k.typed)) << k.typed;
        else
            EXPECT_EQ(c->media()->stream[w].u.timebase, before) << k.typed;
    }
}

TEST_F(Place, TheMediaChooserPreviewsInATrimControl)
{
    TwTrimCtrlInstallMediaPreview();
    QWidget parent;
    std::unique_ptr<XoMediaPreview> view(XoMakeMediaPreview(&parent));
    XoSetMediaPreviewMaker(nullptr);
    auto* trim = dynamic_cast<TwTrimPreview*>(view.get());
    ASSERT_TRUE(trim);
    EXPECT_FALSE(trim->trimCtrl()->offersClose());
    // The chooser's field processing is on.
    ASSERT_NE(trim->trimCtrl()->processFields(), nullptr);
    EXPECT_TRUE(*trim->trimCtrl()->processFields());
    // The trim control fills the preview: the chooser sets the margin on the control itself.
    view->resize(400, 300);
    view->layout()->activate();
    EXPECT_EQ(trim->trimCtrl()->geometry(), QRect(0, 0, 400, 300));
    t_TwMedia m = fakeMedia(dir);
    int context = 0;
    view->setMedia(&context, &m);
    ASSERT_TRUE(trim->trimCtrl()->isOpen());
    EXPECT_EQ(trim->trimCtrl()->cookie(), &context);
    trim->trimCtrl()->mediaSetTime(1.0);
    QTest::keyClick(trim->trimCtrl(), Qt::Key_I);
    t_TwMedia back;
    view->getMedia(&back);
    EXPECT_DOUBLE_EQ(double(back.t0), 1.0);
    view->setMedia(nullptr, nullptr);
    EXPECT_FALSE(trim->trimCtrl()->isOpen());
}

// ---- the media player window ----

struct Player : Env {
    bool fields = true;
    void SetUp() override
    {
        Env::SetUp();
        TwMediaPlayer::oneCreate(nullptr, &fields);
    }
    void TearDown() override
    {
        TwMediaPlayer::oneDelete();
        TwMediaPlayerHelp = nullptr;
        Env::TearDown();
    }
    TwMediaPlayer* p() { return TwMediaPlayer::one(); }
    static inline int helps = 0;
    static inline std::string topic;
    static int help(QWidget*, const char*, const char* t)
    {
        ++helps;
        topic = t;
        return 1;
    }
};

// The instance deleted by itself leaves no instance behind; another player window deleted
// leaves the instance alone.
TEST_F(Player, DeletingTheInstanceClearsItAndOnlyIt)
{
    TwMediaPlayer* one = p();
    ASSERT_TRUE(one);
    delete new TwMediaPlayer(nullptr, &fields);
    EXPECT_EQ(TwMediaPlayer::one(), one);
    delete one;
    EXPECT_EQ(TwMediaPlayer::one(), nullptr);
}

// While the application closes down nobody gets the instance, though its window still exists:
// asked from an object the application deletes last, in a child process that ends the
// application.
TEST_F(Player, NoInstanceWhileTheApplicationClosesDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(p());
    EXPECT_EXIT(
        {
            struct Ask : QObject {
                ~Ask() override { std::_Exit(TwMediaPlayer::one() ? 3 : 0); }
            };
            (new Ask)->setParent(QCoreApplication::instance());
            static_cast<QApplication*>(QCoreApplication::instance())->~QApplication();
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(p());
}

TEST_F(Player, OneInstanceCaptionAndMarksReports)
{
    ASSERT_TRUE(p());
    TwMediaPlayer* first = p();
    TwMediaPlayer::oneCreate(nullptr, &fields);
    EXPECT_EQ(p(), first);
    EXPECT_EQ(p()->objectName(), "TwMediaPlayer");
    EXPECT_EQ(p()->windowTitle(), "Media Player");
    EXPECT_EQ(p()->centralWidget(), p()->trimCtrl());
    EXPECT_FALSE(p()->isVisible());

    int owner = 0;
    QSignalSpy marks(p(), &TwMediaPlayer::marksSet);
    t_TwMedia a = fakeMedia(dir, "first.fake");
    p()->setMedia(&owner, &a);
    EXPECT_EQ(p()->windowTitle(), "Media Player: 'first.fake'");
    // A mark reports the control's record under the owner's cookie.
    p()->trimCtrl()->mediaSetTime(1.0);
    QTest::keyClick(p(), Qt::Key_I);
    ASSERT_GE(marks.count(), 1);
    EXPECT_EQ(marks.last().at(0).value<void*>(), &owner);
    EXPECT_EQ(marks.last().at(1).value<TwMedia*>(), p()->trimCtrl()->media());
    EXPECT_FALSE(marks.last().at(2).toBool());
    // A second media: the closed one is reported first, with no media.
    marks.clear();
    t_TwMedia b = fakeMedia(dir, "second.fake");
    p()->setMedia(&owner, &b);
    ASSERT_GE(marks.count(), 1);
    EXPECT_EQ(marks.first().at(1).value<TwMedia*>(), nullptr);
    EXPECT_EQ(p()->windowTitle(), "Media Player: 'second.fake'");
    // Nothing: the bare caption; closing from the control too.
    p()->setMedia(nullptr, nullptr);
    EXPECT_EQ(p()->windowTitle(), "Media Player");
    p()->setMedia(&owner, &b);
    p()->trimCtrl()->mediaClose();
    EXPECT_EQ(p()->windowTitle(), "Media Player");
}

// A media the trim control cannot open, a missing file or one no format reads, leaves the bare
// caption, also after a shown file.
TEST_F(Player, AMediaThatDoesNotOpenLeavesTheBareCaption)
{
    ASSERT_TRUE(p());
    t_TwMedia shown = fakeMedia(dir, "shown.fake");
    t_TwMedia missing = fakeMedia(dir, "missing.fake");
    QFile::remove(dir.filePath("missing.fake"));
    QFile other(dir.filePath("clip.unknownext"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    t_TwMedia unknown;
    TwMediaInit(&unknown);
    QByteArray path = other.fileName().toLocal8Bit();
    TwMediaGetSet(&unknown, 0, 1, "fullfname", path.data(), nullptr, nullptr);
    for (t_TwMedia* m : {&missing, &unknown}) {
        p()->setMedia(nullptr, &shown);
        ASSERT_EQ(p()->windowTitle(), "Media Player: 'shown.fake'");
        p()->setMedia(nullptr, m);
        EXPECT_FALSE(p()->trimCtrl()->isOpen()) << m->fname;
        EXPECT_EQ(p()->windowTitle(), "Media Player") << m->fname;
    }
}

// The window icon is the built-in play triangle, a square as high as the style's title bar less
// 3 pixels: transparent around the triangle, a light grey face inside its black outline.
TEST_F(Player, TheWindowIconIsThePlayTriangleAtTheTitleBarHeight)
{
    ASSERT_TRUE(p());
    const int side = p()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, p()) - 3;
    ASSERT_GE(side, 8);
    const QIcon icon = p()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(side, side)});
    const QImage pic = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pic.size(), QSize(side, side));
    for (const QPoint& corner : {QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1)})
        EXPECT_EQ(qAlpha(pic.pixel(corner)), 0) << corner.x() << "," << corner.y();
    int face = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const QRgb c = pic.pixel(x, y);
            if (qAlpha(c) == 255 && std::abs(qRed(c) - 192) <= 8 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) ++face;
        }
    EXPECT_GT(face, 0);
}

TEST_F(Player, TheCaptionNamesADvFile)
{
    if (!vmtest::judgeAvailable()) GTEST_SKIP() << "ffmpeg missing";
    tltest::loadPlugins();
    QDir(dir.path()).mkdir("sub");
    const std::string file = dir.filePath("sub/clip.avi").toStdString();
    ASSERT_TRUE(makeToneDv(file, 1.0, false));
    t_TwMedia m;
    TwMediaInit(&m);
    TwMediaGetSet(&m, 0, 1, "fullfname", const_cast<char*>(file.c_str()), nullptr, nullptr);
    p()->setMedia(nullptr, &m);
    EXPECT_EQ(p()->windowTitle(), "Media Player: 'clip.avi'");
}

TEST_F(Player, F1OpensTheManualOnlyForKeysTheControlLeaves)
{
    TwMediaPlayerHelp = &help;
    helps = 0;
    t_TwMedia a = fakeMedia(dir);
    p()->setMedia(nullptr, &a);
    struct Case {
        int key;
        bool accepted;
        int helps;
    } cases[] = {{Qt::Key_F1, true, 1}, {Qt::Key_I, true, 0}, {Qt::Key_A, false, 0}, {Qt::Key_F2, false, 0}};
    for (const Case& k : cases) {
        helps = 0;
        QKeyEvent e(QEvent::KeyPress, k.key, Qt::NoModifier);
        e.ignore();
        QApplication::sendEvent(p(), &e);
        EXPECT_EQ(e.isAccepted(), k.accepted) << k.key;
        EXPECT_EQ(helps, k.helps) << k.key;
    }
    EXPECT_EQ(topic, "media_player");
}

TEST_F(Player, LosingTheFocusStopsPlayback)
{
    t_TwMedia a = fakeMedia(dir);
    p()->setMedia(nullptr, &a);
    p()->show();
    // The window's own focus, and the trim control's (where the focus sits) leaving the window.
    for (QWidget* loser : {static_cast<QWidget*>(p()), static_cast<QWidget*>(p()->trimCtrl())}) {
        bool guard = false;
        int modeWhileOut = -1;
        QTimer::singleShot(200, p(), [&] {
            QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
            QApplication::sendEvent(loser, &out);
            modeWhileOut = p()->trimCtrl()->playMode();
        });
        QTimer guardTimer;
        guardTimer.setSingleShot(true);
        QObject::connect(&guardTimer, &QTimer::timeout, [&] {
            guard = true;
            p()->trimCtrl()->mediaStop();
        });
        guardTimer.start(6000);
        p()->trimCtrl()->mediaSetTime(0);
        QTest::keyClick(p(), Qt::Key_Space);
        guardTimer.stop();
        EXPECT_FALSE(guard) << loser->metaObject()->className();
        EXPECT_EQ(modeWhileOut, 0) << loser->metaObject()->className();
        EXPECT_EQ(p()->trimCtrl()->playMode(), 0);
        EXPECT_FALSE(p()->trimCtrl()->button("tbb_play")->isChecked());
        // Stopped on the last frame asked for, confirmed on the bar.
        EXPECT_NEAR(p()->trimCtrl()->position(), p()->trimCtrl()->requestedTime(), 1e-9);
        EXPECT_NEAR(p()->trimCtrl()->trimBar()->seekBar()->current, p()->trimCtrl()->position(), 1e-9);
    }
}

// Only a focus loss stops playback: another event of the trim control, or the focus going to a
// popup, leaves it playing.
TEST_F(Player, PlaybackGoesOnThroughOtherEventsAndAPopup)
{
    t_TwMedia a = fakeMedia(dir);
    p()->setMedia(nullptr, &a);
    p()->show();
    TwTrimCtrl* t = p()->trimCtrl();
    bool done = false;
    int afterEnter = -1, afterPopup = -1;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done || t->playMode() != 1) return;
        done = true;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(t, &enter);
        afterEnter = t->playMode();
        QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(t, &popup);
        afterPopup = t->playMode();
        t->mediaStop();
    });
    poll.start();
    t->mediaSetTime(0);
    QTest::keyClick(p(), Qt::Key_Space);
    poll.stop();
    ASSERT_TRUE(done);
    EXPECT_EQ(afterEnter, 1);
    EXPECT_EQ(afterPopup, 1);
    EXPECT_EQ(t->playMode(), 0);
}

// A focus loss that is not a window change stops playback only when the focus leaves the window:
// for a widget of another window, not for the window itself or one of its children, nor for a popup.
TEST_F(Player, FocusLeavingTheWindowWithoutAWindowChangeStopsPlayback)
{
    t_TwMedia a = fakeMedia(dir);
    p()->setMedia(nullptr, &a);
    p()->setFocusPolicy(Qt::StrongFocus);
    p()->show();
    QLineEdit inside(p());
    inside.show();
    QLineEdit outside;
    outside.show();
    TwTrimCtrl* t = p()->trimCtrl();
    enum Next { Outside, Inside, Window };
    struct Case {
        Qt::FocusReason reason;
        Next next;
        int modeAfter;
    } cases[] = {
        {Qt::TabFocusReason, Outside, 0},       {Qt::MouseFocusReason, Outside, 0},
        {Qt::OtherFocusReason, Outside, 0},     {Qt::PopupFocusReason, Outside, 1},
        {Qt::TabFocusReason, Inside, 1},        {Qt::MouseFocusReason, Window, 1},
        {Qt::ActiveWindowFocusReason, Inside, 0}, {Qt::ActiveWindowFocusReason, Window, 0},
    };
    for (const Case& k : cases) {
        QWidget* next = k.next == Outside ? static_cast<QWidget*>(&outside)
                        : k.next == Inside ? static_cast<QWidget*>(&inside)
                                           : static_cast<QWidget*>(p());
        next->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(next->window()));
        next->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == next; })) << k.reason << " " << k.next;
        bool done = false;
        int after = -1;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done || t->playMode() != 1) return;
            done = true;
            QFocusEvent out(QEvent::FocusOut, k.reason);
            QApplication::sendEvent(t, &out);
            after = t->playMode();
            t->mediaStop();
        });
        poll.start();
        t->mediaSetTime(0);
        QTest::keyClick(p(), Qt::Key_Space);
        poll.stop();
        ASSERT_TRUE(done) << k.reason << " " << k.next;
        EXPECT_EQ(after, k.modeAfter) << k.reason << " " << k.next;
        EXPECT_EQ(t->playMode(), 0);
    }
}

TEST_F(Player, TimeStyleRewritesTheBarTexts)
{
    // Without media the cursor holds the empty range's start, never a frame before it.
    XoTrimBar* empty = p()->trimCtrl()->trimBar();
    p()->setTimestyle(XO_TIME_SMPTE);
    EXPECT_EQ(empty->seekBar()->current, 0.0);
    EXPECT_FALSE(empty->currentButton()->text().contains('-')) << empty->currentButton()->text().toStdString();
    t_TwMedia a = fakeMedia(dir);
    p()->setMedia(nullptr, &a);
    p()->trimCtrl()->mediaSetTime(1.0);
    XoTrimBar* bar = p()->trimCtrl()->trimBar();
    p()->setTimestyle(XO_TIME_FRAMES);
    EXPECT_EQ(bar->timeStyle(), XO_TIME_FRAMES);
    EXPECT_TRUE(bar->currentButton()->text().contains("25")) << bar->currentButton()->text().toStdString();
    p()->setTimestyle(XO_TIME_SMPTE);
    EXPECT_TRUE(bar->currentButton()->text().contains("00:00:01:00")) << bar->currentButton()->text().toStdString();
}

#if VM_HAVE_EFFECTS_WINDOW
TEST_F(Player, TheEffectsWindowsTwoConnections)
{
    TwMediaPlayer::oneDelete();
    TwParamDlg::oneCreate(nullptr);
    TwMediaPlayer::oneCreate(nullptr, &fields);
    ASSERT_TRUE(TwParamDlg::one());
    // The marks reach the effects window (a connection that exists can be undone once).
    EXPECT_TRUE(QObject::disconnect(p(), &TwMediaPlayer::marksSet, TwParamDlg::one(), &TwParamDlg::mediaHasTrimmed));
    // The effects window hands a clip's media to the player.
    t_TwMedia a = fakeMedia(dir, "fromclip.fake");
    int clip = 0;
    emit TwParamDlg::one()->clipMediaSetToPlayer(&clip, &a);
    EXPECT_EQ(p()->windowTitle(), "Media Player: 'fromclip.fake'");
    EXPECT_EQ(p()->trimCtrl()->cookie(), &clip);
    TwMediaPlayer::oneDelete();
    TwParamDlg::oneDelete();
    TwMediaPlayer::oneCreate(nullptr, &fields);
}
#endif

// A picture place of its own is a sunken panel filled with grey 160 that takes drops and hands
// the keyboard to its trim control; the trim control's own place is recoloured grey 128.
TEST_F(Place, APlaceIsASunkenGreyPanelWhoseKeysGoToTheTrimControl)
{
    t_TwMedia media = fakeMedia(dir);
    auto* own = new TwDNDPlace(c.get(), &media);
    EXPECT_EQ(own->objectName(), QStringLiteral("TwDNDPlace"));
    EXPECT_EQ(own->parentWidget(), c.get());
    EXPECT_EQ(own->frameShape(), QFrame::Panel);
    EXPECT_EQ(own->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(160, 160, 160));
    EXPECT_TRUE(own->autoFillBackground());
    EXPECT_TRUE(own->acceptDrops());
    EXPECT_EQ(own->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(own->focusProxy(), c.get());
    own->resize(40, 30);
    const QImage shot = own->grab().toImage();
    EXPECT_EQ(shot.pixel(20, 15) & 0xffffffu, 0xa0a0a0u);
    delete own;
    auto* place = c->findChild<QFrame*>(QStringLiteral("TwDNDPlace"));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->palette().color(QPalette::Window), QColor(128, 128, 128));
    EXPECT_TRUE(place->autoFillBackground());
    EXPECT_EQ(place->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(place->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}
