// Built-in images, the icon push button and the application style, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMetaMethod>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <functional>
#include <memory>

#include "dialogtest.h"
#include "ffjudge.h"
#include "twpushiconbutton.h"
#include "vmstyle.h"
#include "xoembedimages.h"
#include "xopointer.h"

namespace {

const char* const kNames[] = {"roundbig_normal.png", "roundbig_disabled.png", "roundbig_over.png",
                              "roundbig_pressed.png", "b_playall.png"};

TEST(BuiltinImages, BlocksJudgedByZlib)
{
    std::vector<std::string> args{"/usr/bin/python3", VM_SOURCE_DIR "/embed_judge.py"};
    int n = 0;
    for (const EmbedImage* e = XoEmbedImages(); e->data; ++e, ++n) {
        ASSERT_LT(n, 5);
        EXPECT_STREQ(e->name, kNames[n]);
        EXPECT_EQ(e->width, 34);
        EXPECT_EQ(e->height, 34);
        EXPECT_EQ(e->depth, 32);
        EXPECT_TRUE(e->alpha);
        EXPECT_EQ(e->numColors, 0);
        const std::string path = vmtest::tempPath(std::string("block") + std::to_string(n));
        ASSERT_TRUE(vmtest::writeFile(path, e->data, e->compressed));
        args.push_back(std::string(e->name) + "=" + path);
    }
    EXPECT_EQ(n, 5);
    const auto r = vmtest::run(args, true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output,
              "roundbig_normal.png 4624 ok 300/732/124 0 255 2,2,31,31\n"
              "roundbig_disabled.png 4624 ok 300/732/124 0 255 2,2,31,31\n"
              "roundbig_over.png 4624 ok 300/732/124 0 255 2,2,31,31\n"
              "roundbig_pressed.png 4624 ok 300/732/124 0 255 2,2,31,31\n"
              "b_playall.png 4624 ok 1071/85/0 0 255 12,11,24,23\n");
}

TEST(BuiltinImages, ServedOnceByExactName)
{
    ASSERT_NE(XoEmbedImagesFactory(), nullptr); // registered before main
    for (const char* name : kNames) {
        const QImage img = XoImageFromMimeSource(QString::fromUtf8(name));
        ASSERT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.size(), QSize(34, 34));
        EXPECT_EQ(img.depth(), 32);
        EXPECT_TRUE(img.hasAlphaChannel());
    }
    const QImage over = XoImageFromMimeSource("roundbig_over.png");
    EXPECT_EQ(qAlpha(over.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(over.pixel(17, 17)), 255);
    const int before = MimeSourceFactory_vmedit::decoded;
    const QImage* first = XoEmbedImagesFactory()->data("roundbig_over.png");
    EXPECT_EQ(XoEmbedImagesFactory()->data("roundbig_over.png"), first);
    EXPECT_EQ(MimeSourceFactory_vmedit::decoded, before);
    for (const char* miss : {"Roundbig_over.png", "roundbig_over", "nothing.png"})
        EXPECT_TRUE(XoImageFromMimeSource(miss).isNull()) << miss;
    EXPECT_EQ(XoEmbedImagesFactory()->data(QString()), nullptr);

    // A second registration adds nothing; clean-up frees once; the names go and come back.
    MimeSourceFactory_vmedit* f = XoEmbedImagesFactory();
    qInitImages_vmedit();
    EXPECT_EQ(XoEmbedImagesFactory(), f);
    qCleanupImages_vmedit();
    qCleanupImages_vmedit();
    EXPECT_EQ(XoEmbedImagesFactory(), nullptr);
    EXPECT_TRUE(XoImageFromMimeSource("b_playall.png").isNull());
    qInitImages_vmedit();
    EXPECT_NE(XoEmbedImagesFactory(), nullptr);
    EXPECT_FALSE(XoImageFromMimeSource("b_playall.png").isNull());
}

// A fresh collection decompresses each picture on its first request only: one more decoded
// image a name, none for a second request or for a name it does not hold.
TEST(BuiltinImages, EachNameDecompressedOnItsFirstRequest)
{
    qCleanupImages_vmedit();
    qInitImages_vmedit();
    MimeSourceFactory_vmedit* f = XoEmbedImagesFactory();
    ASSERT_NE(f, nullptr);
    int want = MimeSourceFactory_vmedit::decoded;
    for (const char* name : kNames) {
        ASSERT_NE(f->data(QString::fromUtf8(name)), nullptr) << name;
        EXPECT_EQ(MimeSourceFactory_vmedit::decoded, ++want) << name;
        ASSERT_NE(f->data(QString::fromUtf8(name)), nullptr) << name;
        EXPECT_EQ(MimeSourceFactory_vmedit::decoded, want) << name;
    }
    EXPECT_EQ(f->data(QStringLiteral("nothing.png")), nullptr);
    EXPECT_EQ(MimeSourceFactory_vmedit::decoded, want);
}

struct PointerAt {
    QPoint at;
    PointerAt(QPoint p) : at(p)
    {
        XoSetPointerSeam({[this](QWidget*) { return at; }, nullptr});
    }
    ~PointerAt() { XoSetPointerSeam({}); }
};

void move(QWidget* w, QPoint p)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, {}, {});
    QApplication::sendEvent(w, &e);
}

// The state table of enter, leave and focus events, enabled and disabled, with the pointer over
// the opaque disc or over a transparent corner.
TEST(PushIconButton, EnterLeaveAndFocusStates)
{
    enum Event { Enter, Leave, FocusIn, FocusOut };
    struct Case {
        bool enabled;
        QPoint pointer;
        Event event;
        int start, want;
    } cases[] = {
        {true, {17, 17}, Enter, 0, 1},   {true, {1, 1}, Enter, 0, 0},     {true, {1, 1}, Enter, 2, 2},
        {true, {17, 17}, Leave, 1, 0},   {true, {17, 17}, FocusIn, 0, 1}, {true, {1, 1}, FocusIn, 0, 0},
        {true, {17, 17}, FocusOut, 1, 0}, {false, {17, 17}, Enter, 3, 3}, {false, {17, 17}, Leave, 3, 3},
        {false, {17, 17}, FocusIn, 3, 3}, {false, {17, 17}, FocusOut, 3, 3},
    };
    for (const Case& c : cases) {
        PointerAt pointer(QPoint(-10, -10));
        TwPushIconButton b("roundbig", "b_playall");
        if (!c.enabled) b.setEnabled(false);
        b.setState(c.start);
        pointer.at = c.pointer;
        std::unique_ptr<QEvent> e;
        switch (c.event) {
            case Enter:
                e = std::make_unique<QEnterEvent>(QPointF(c.pointer), QPointF(c.pointer),
                                                  b.mapToGlobal(QPointF(c.pointer)));
                break;
            case Leave: e = std::make_unique<QEvent>(QEvent::Leave); break;
            case FocusIn: e = std::make_unique<QFocusEvent>(QEvent::FocusIn); break;
            case FocusOut: e = std::make_unique<QFocusEvent>(QEvent::FocusOut); break;
        }
        QApplication::sendEvent(&b, e.get());
        EXPECT_EQ(b.state(), c.want) << c.enabled << " " << c.event << " at " << c.pointer.x();
    }

    // Disabled, mouse events change nothing.
    PointerAt pointer(QPoint(17, 17));
    TwPushIconButton b("roundbig", "b_playall");
    b.setEnabled(false);
    move(&b, QPoint(17, 17));
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(b.state(), 3);
}

TEST(PushIconButton, FacesHitTestAndStates)
{
    PointerAt pointer(QPoint(-10, -10));
    TwPushIconButton b("roundbig", "b_playall");
    EXPECT_EQ(b.state(), 0);
    EXPECT_EQ(b.size(), QSize(34, 34));
    EXPECT_EQ(b.sizeHint(), QSize(34, 34));
    ASSERT_TRUE(b.hasHitMask());
    // The face is the normal picture with the play icon painted on it.
    const QImage face = b.getIcon().toImage();
    const QImage normal = XoImageFromMimeSource("roundbig_normal.png");
    const QImage play = XoImageFromMimeSource("b_playall.png");
    EXPECT_EQ(face.pixel(17, 17), play.pixel(17, 17));
    EXPECT_EQ(face.pixel(27, 17), normal.pixel(27, 17));

    // Hit test at thresholds 255 and 0, judged by the normal face's alpha.
    for (int t : {255, 0, 128}) {
        b.setAlphaThreshold(static_cast<unsigned short>(t));
        int wrong = 0;
        for (int y = -1; y <= 34; ++y)
            for (int x = -1; x <= 34; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < 34 && y < 34;
                const bool want = inside && qAlpha(normal.pixel(x, y)) >= t;
                if (b.hitButton(QPoint(x, y)) != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "threshold " << t;
    }
    // Stored as given up to 255, as 255 above.
    for (auto [given, kept] : {std::pair{0, 0}, {254, 254}, {255, 255}, {256, 255}, {300, 255}, {65535, 255}}) {
        b.setAlphaThreshold(static_cast<unsigned short>(given));
        EXPECT_EQ(b.alphaThreshold(), kept) << given;
    }
    b.setAlphaThreshold(300);

    // A press on a transparent corner changes nothing and clicks nothing; on the disc it does.
    QSignalSpy clicks(&b, &QAbstractButton::clicked);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(b.state(), 0);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.size(), 0);
    move(&b, QPoint(17, 17));
    EXPECT_EQ(b.state(), 1);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(b.state(), 2);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_EQ(b.state(), 0);
    EXPECT_EQ(clicks.size(), 1);
    move(&b, QPoint(0, 17));
    EXPECT_EQ(b.state(), 0);

    // Disabled under the pointer: the disabled face and colour; enabled again: "over" at once.
    pointer.at = QPoint(17, 17);
    b.setEnabled(false);
    EXPECT_EQ(b.state(), 3);
    EXPECT_EQ(b.palette().color(b.foregroundRole()), QColor(112, 112, 112));
    b.setEnabled(true);
    EXPECT_EQ(b.state(), 1);
    EXPECT_EQ(b.palette().color(b.foregroundRole()), QColor(Qt::black));
    // Out-of-range and current states change nothing.
    const qint64 key = b.getIcon().cacheKey();
    for (int s : {-1, 4, 1}) b.setState(s);
    EXPECT_EQ(b.getIcon().cacheKey(), key);
    EXPECT_EQ(b.state(), 1);

    EXPECT_EQ(b.stringToState("_pressed"), 2);
    EXPECT_EQ(b.stringFromState(2), "_pressed");
    EXPECT_EQ(b.stringToState("pressed"), -1);
    EXPECT_TRUE(b.stringFromState(7).isNull());

    const QMetaObject* mo = &TwPushIconButton::staticMetaObject;
    EXPECT_STREQ(mo->className(), "TwPushIconButton");
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Slot), QStringList{"setEnabled(bool)"});
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), QStringList{});
}

// A release returns the button to its normal face only when it was down and lands on the opaque
// part; a release off the disc after a press on it keeps the pressed face.
TEST(PushIconButton, ReleaseStates)
{
    const struct {
        QPoint press, release;
        int afterPress, afterRelease;
    } cases[] = {
        {{17, 17}, {17, 17}, 2, 0},
        {{17, 17}, {1, 1}, 2, 2},
        {{1, 1}, {1, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        PointerAt pointer(QPoint(-10, -10));
        TwPushIconButton b("roundbig", "b_playall");
        QTest::mousePress(&b, Qt::LeftButton, {}, c.press);
        EXPECT_EQ(b.state(), c.afterPress) << c.press.x() << " to " << c.release.x();
        QTest::mouseRelease(&b, Qt::LeftButton, {}, c.release);
        EXPECT_EQ(b.state(), c.afterRelease) << c.press.x() << " to " << c.release.x();
    }
}

TEST(PushIconButton, OpaqueAndMissingFaces)
{
    QImage flat(20, 10, QImage::Format_RGB32);
    flat.fill(qRgb(1, 2, 3));
    XoMimeSourceFactory::defaultFactory()->setImage("flat_normal.png", flat);
    TwPushIconButton b("flat", "none");
    EXPECT_FALSE(b.hasHitMask());
    EXPECT_TRUE(b.hitButton(QPoint(0, 0)));
    EXPECT_TRUE(b.hitButton(QPoint(19, 9)));
    EXPECT_FALSE(b.hitButton(QPoint(20, 0)));
    // A face with alpha set later: no mask was ever taken, so nothing hits.
    b.setIcon(XoPixmapFromMimeSource("roundbig_normal.png"));
    EXPECT_FALSE(b.hitButton(QPoint(17, 17)));

    TwPushIconButton missing("nosuch", "none");
    EXPECT_EQ(missing.size(), QSize(0, 0));
    EXPECT_TRUE(missing.getIcon().isNull());
    EXPECT_FALSE(missing.hitButton(QPoint(0, 0)));
}

// The mask is the first face: a later, larger face grows the button, and its points beyond the
// mask have no alpha, so they hit only at threshold 0.
TEST(PushIconButton, PointsBeyondTheMaskHaveNoAlpha)
{
    PointerAt pointer(QPoint(-10, -10));
    QImage small(10, 10, QImage::Format_ARGB32), large(20, 20, QImage::Format_ARGB32);
    small.fill(qRgba(1, 2, 3, 255));
    large.fill(qRgba(1, 2, 3, 255));
    small.setPixel(0, 0, qRgba(0, 0, 0, 0)); // one clear corner each: both faces have alpha
    large.setPixel(0, 0, qRgba(0, 0, 0, 0));
    XoMimeSourceFactory::defaultFactory()->setImage("grown_normal.png", small);
    TwPushIconButton b("grown", "none");
    ASSERT_TRUE(b.hasHitMask());
    b.setIcon(QPixmap::fromImage(large));
    ASSERT_EQ(b.size(), QSize(20, 20));
    EXPECT_TRUE(b.hitButton(QPoint(9, 9)));
    EXPECT_FALSE(b.hitButton(QPoint(10, 9)));
    EXPECT_FALSE(b.hitButton(QPoint(15, 15)));
    b.setAlphaThreshold(1);
    EXPECT_FALSE(b.hitButton(QPoint(15, 15)));
    b.setAlphaThreshold(0);
    EXPECT_TRUE(b.hitButton(QPoint(15, 15)));
}

// A new face of the same size is painted: the geometry alone does not change.
TEST(PushIconButton, ANewFaceIsPainted)
{
    PointerAt pointer(QPoint(-10, -10));
    QWidget owner;
    owner.resize(60, 60);
    auto* b = new TwPushIconButton("roundbig", "b_playall", &owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    QCoreApplication::processEvents();
    PaintLog log;
    b->installEventFilter(&log);
    const std::function<void()> changes[] = {
        [&] { b->setState(1); },
        [&] { b->setIcon(XoPixmapFromMimeSource("roundbig_pressed.png")); },
    };
    for (const auto& change : changes) {
        log.regions.clear();
        change();
        QCoreApplication::processEvents();
        QRegion painted;
        for (const QRegion& r : log.regions) painted += r;
        EXPECT_EQ(painted, QRegion(b->rect())) << b->state();
    }
    b->removeEventFilter(&log);
}

// The constructor hands parent, object name and window flags to the button's base.
TEST(PushIconButton, ConstructorTakesParentNameAndFlags)
{
    QWidget owner;
    auto* b = new TwPushIconButton("roundbig", "b_playall", &owner, "play", Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_EQ(b->parentWidget(), &owner);
    EXPECT_EQ(b->objectName(), QStringLiteral("play"));
    EXPECT_EQ(b->windowType(), Qt::Tool);
    EXPECT_TRUE(b->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Without flags the button is a plain child widget.
    auto* plain = new TwPushIconButton("roundbig", "b_playall", &owner);
    EXPECT_EQ(plain->windowType(), Qt::Widget);
    EXPECT_FALSE(plain->isWindow());
    EXPECT_TRUE(plain->objectName().isEmpty());
}

TEST(Style, PaletteAndTexture)
{
    const QImage t = VmStyle::backgroundTexture();
    ASSERT_EQ(t.size(), QSize(640, 120));
    QSet<int> greys;
    long inBand = 0, notGrey = 0;
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x) {
            const QRgb c = t.pixel(x, y);
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) ++notGrey;
            greys.insert(qRed(c));
            if (qRed(c) >= 0x93 && qRed(c) <= 0x9b) ++inBand;
        }
    EXPECT_EQ(notGrey, 0);
    EXPECT_EQ(greys.size(), 24);
    EXPECT_EQ(*std::min_element(greys.begin(), greys.end()), 0x8c);
    EXPECT_EQ(*std::max_element(greys.begin(), greys.end()), 0xa3);
    EXPECT_GT(inBand, 640 * 120 * 9 / 10);

    const QPalette before = QApplication::palette();
    VmStyle style;
    style.polish(static_cast<QApplication*>(QApplication::instance()));
    const QPalette p = QApplication::palette();
    const QPalette base(QColor(174, 174, 178), QColor(144, 144, 148));
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(p.color(g, QPalette::Button), QColor(174, 174, 178));
        EXPECT_EQ(p.brush(g, QPalette::Window).color(), QColor(144, 144, 148));
        EXPECT_EQ(p.brush(g, QPalette::Window).style(), Qt::TexturePattern);
    }
    // Light and Base change in the active and the inactive group; the disabled group keeps both.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(p.color(g, QPalette::Light), base.color(g, QPalette::Light).darker(110)) << g;
        QColor b = base.color(g, QPalette::Base).darker(115);
        EXPECT_EQ(p.color(g, QPalette::Base), QColor(b.red() - 10, b.green() - 5, b.blue())) << g;
    }
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Light), base.color(QPalette::Disabled, QPalette::Light));
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::Base), base.color(QPalette::Disabled, QPalette::Base));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), base.color(QPalette::Active, QPalette::Text));
    style.unpolish(static_cast<QApplication*>(QApplication::instance()));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().brush(QPalette::Window).style(), before.brush(QPalette::Window).style());
}

QImage drawn(const QStyle& s, QStyle::PrimitiveElement pe, QStyle::State state, const QPalette& pal)
{
    QImage img(40, 24, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    QStyleOptionButton opt;
    opt.rect = img.rect();
    opt.state = state;
    opt.palette = pal;
    QPainter p(&img);
    s.drawPrimitive(pe, &opt, &p, nullptr);
    return img;
}

TEST(Style, BevelsAndInheritedPrimitives)
{
    VmStyle style;
    QPalette pal(QColor(174, 174, 178), QColor(144, 144, 148));
    for (auto pe : {QStyle::PE_PanelButtonBevel, QStyle::PE_PanelButtonCommand, QStyle::PE_PanelButtonTool}) {
        const QImage on = drawn(style, pe, QStyle::State_On | QStyle::State_Enabled, pal);
        EXPECT_EQ(on.pixel(20, 12), qRgb(192, 192, 220)) << pe;
        const QImage off = drawn(style, pe, QStyle::State_Raised | QStyle::State_Enabled, pal);
        EXPECT_EQ(off.pixel(20, 12), qRgb(174, 174, 178)) << pe;
        // The same bevel for every button element.
        EXPECT_EQ(on, drawn(style, QStyle::PE_PanelButtonTool, QStyle::State_On | QStyle::State_Enabled, pal));
    }
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    for (auto pe : {QStyle::PE_FrameFocusRect, QStyle::PE_IndicatorArrowDown, QStyle::PE_IndicatorArrowLeft})
        EXPECT_EQ(drawn(style, pe, QStyle::State_Enabled, pal), drawn(*windows, pe, QStyle::State_Enabled, pal)) << pe;
}

TEST(Style, WidgetPolish)
{
    VmStyle style;
    QWidget window;
    auto* button = new QPushButton("b", &window);
    auto* textured = new QLabel("t", &window);
    QPalette tp = textured->palette();
    tp.setBrush(textured->backgroundRole(), QBrush(Qt::gray, QPixmap::fromImage(VmStyle::backgroundTexture())));
    textured->setPalette(tp);
    auto* plain = new QLabel("p", &window);
    QPushButton top("top-level");
    for (QWidget* w : std::initializer_list<QWidget*>{button, textured, plain, &top}) style.polish(w);
    EXPECT_TRUE(button->property("autoMask").toBool());
    EXPECT_FALSE(top.property("autoMask").isValid());
    EXPECT_EQ(textured->property("backgroundOrigin").toString(), "WindowOrigin");
    EXPECT_FALSE(plain->property("backgroundOrigin").isValid());
    for (QWidget* w : std::initializer_list<QWidget*>{button, textured, plain, &top}) style.unpolish(w);
    EXPECT_FALSE(button->property("autoMask").toBool());
    EXPECT_EQ(textured->property("backgroundOrigin").toString(), "WidgetOrigin");
    EXPECT_FALSE(top.property("autoMask").isValid());
}

} // namespace

// The default factory asks the factories added to it; a null factory or the default factory
// itself is never added, so a name that no factory holds still comes back null.
TEST(BuiltinImages, AddedFactoriesAnswerUntilRemoved)
{
    XoMimeSourceFactory own;
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(qRgb(9, 8, 7));
    own.setImage("own_dot.png", dot);
    EXPECT_TRUE(XoImageFromMimeSource("own_dot.png").isNull());
    XoMimeSourceFactory::addFactory(nullptr);
    XoMimeSourceFactory::addFactory(XoMimeSourceFactory::defaultFactory());
    XoMimeSourceFactory::addFactory(&own);
    EXPECT_EQ(XoImageFromMimeSource("own_dot.png").pixel(1, 1), qRgb(9, 8, 7));
    EXPECT_TRUE(XoImageFromMimeSource("no_such_dot.png").isNull());
    XoMimeSourceFactory::removeFactory(&own);
    EXPECT_TRUE(XoImageFromMimeSource("own_dot.png").isNull());
    EXPECT_FALSE(XoImageFromMimeSource("b_playall.png").isNull());
}

// The face is drawn from the button's top left corner.
TEST(PushIconButton, FaceFromTheTopLeftCorner)
{
    QImage face(20, 10, QImage::Format_RGB32);
    face.fill(qRgb(1, 2, 3));
    for (int y = 0; y < 10; ++y) face.setPixel(0, y, qRgb(200, 0, 0));
    for (int x = 0; x < 20; ++x) face.setPixel(x, 0, qRgb(0, 200, 0));
    XoMimeSourceFactory::defaultFactory()->setImage("edged_normal.png", face);
    TwPushIconButton b("edged", "none");
    ASSERT_EQ(b.size(), QSize(20, 10));
    const QImage shown = b.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(0, 5)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(shown.pixel(1, 5)), QColor(1, 2, 3));
    EXPECT_EQ(QColor(shown.pixel(10, 0)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(shown.pixel(10, 1)), QColor(1, 2, 3));
    EXPECT_EQ(QColor(shown.pixel(19, 9)), QColor(1, 2, 3));
}

// The label is drawn over the face in the button's own rectangle, centred both ways, with "&"
// marking the shortcut letter, in the foreground colour.
TEST(PushIconButton, LabelCentredOnTheWholeButton)
{
    QImage face(40, 20, QImage::Format_RGB32);
    face.fill(qRgb(255, 255, 255));
    XoMimeSourceFactory::defaultFactory()->setImage("labelled_normal.png", face);
    TwPushIconButton b("labelled", "none");
    ASSERT_EQ(b.size(), QSize(40, 20));
    b.setText(QStringLiteral("&Hi"));
    const QImage shown = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage want = face.copy();
    {
        QPainter p(&want);
        p.setFont(b.font());
        p.setPen(b.palette().color(b.foregroundRole()));
        p.drawText(QRect(0, 0, 40, 20), Qt::AlignCenter | Qt::TextShowMnemonic, QStringLiteral("&Hi"));
    }
    ASSERT_NE(want, face); // the text left pixels
    EXPECT_EQ(shown, want);
}

// The label's colour: black and DISABLE_GREY at first, then the colours given to setColors, the
// disabled one while the button is off, whatever the foreground role the owner gave the button.
TEST(PushIconButton, LabelColourFollowsEnabledAndDisabled)
{
    QImage face(40, 20, QImage::Format_RGB32);
    face.fill(qRgb(255, 255, 255));
    XoMimeSourceFactory::defaultFactory()->setImage("tinted_normal.png", face);
    XoMimeSourceFactory::defaultFactory()->setImage("tinted_disabled.png", face);
    const QColor on(200, 0, 0), off(0, 0, 200);
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText}) {
        TwPushIconButton b("tinted", "none");
        b.setForegroundRole(role);
        b.setText(QStringLiteral("Hi"));
        QColor gotOn, gotOff;
        b.getColors(gotOn, gotOff);
        EXPECT_EQ(gotOn, QColor(Qt::black));
        EXPECT_EQ(gotOff, TwPushIconButton::DISABLE_GREY);

        // Only the text's colour differs between these faces, so a colour's presence tells it.
        const auto shows = [&b](const QColor& c) {
            const QImage img = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (img.pixel(x, y) == c.rgb()) return true;
            return false;
        };
        b.setColors(on, off, false);
        b.getColors(gotOn, gotOff);
        EXPECT_EQ(gotOn, on);
        EXPECT_EQ(gotOff, off);
        EXPECT_EQ(b.palette().color(role), on) << role;
        EXPECT_TRUE(shows(on)) << role;
        b.setEnabled(false);
        EXPECT_EQ(b.palette().color(role), off) << role;
        EXPECT_TRUE(shows(off)) << role;
        EXPECT_FALSE(shows(on)) << role;
        // Set while off, the disabled colour shows at once.
        b.setColors(off, on, true);
        EXPECT_EQ(b.palette().color(role), on) << role;
        b.setEnabled(true);
        EXPECT_EQ(b.palette().color(role), off) << role;
    }
}

// A bevel covers its whole rectangle: two rings of edge pixels round a face that fills
// everything inside them, raised, sunken and switched on.
TEST(Style, BevelRingsAroundAFullFace)
{
    VmStyle style;
    QPalette pal(QColor(174, 174, 178), QColor(144, 144, 148));
    const struct {
        QStyle::State state;
        QRgb face;
    } cases[] = {{QStyle::State_Raised | QStyle::State_Enabled, qRgb(174, 174, 178)},
                 {QStyle::State_Sunken | QStyle::State_Enabled, qRgb(174, 174, 178)},
                 {QStyle::State_On | QStyle::State_Enabled, qRgb(192, 192, 220)}};
    for (const auto& c : cases) {
        const QImage img = drawn(style, QStyle::PE_PanelButtonTool, c.state, pal);
        int wrong = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const bool inside = x >= 2 && y >= 2 && x < img.width() - 2 && y < img.height() - 2;
                const QRgb v = img.pixel(x, y);
                const bool ok = inside ? v == c.face : v != qRgb(255, 0, 255);
                if (!ok && wrong++ < 4) ADD_FAILURE() << "state " << int(c.state) << " at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Only the splitter handle is the style's own among the controls: a header's empty area, a
// rubber band and a focus frame draw as the Windows style draws them.
TEST(Style, ControlsOtherThanTheSplitterAreInherited)
{
    VmStyle style;
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    const QPalette pal(QColor(174, 174, 178), QColor(144, 144, 148));
    auto drawnControl = [&](const QStyle& s, QStyle::ControlElement ce) {
        QImage img(40, 24, QImage::Format_RGB32);
        img.fill(Qt::magenta);
        QStyleOption opt;
        opt.rect = img.rect();
        opt.state = QStyle::State_Enabled | QStyle::State_Horizontal;
        opt.palette = pal;
        QPainter p(&img);
        s.drawControl(ce, &opt, &p, nullptr);
        return img;
    };
    const QImage splitter = drawnControl(style, QStyle::CE_Splitter);
    EXPECT_NE(splitter, drawnControl(*windows, QStyle::CE_Splitter));
    for (auto ce : {QStyle::CE_HeaderEmptyArea, QStyle::CE_RubberBand, QStyle::CE_FocusFrame}) {
        const QImage own = drawnControl(style, ce);
        EXPECT_EQ(own, drawnControl(*windows, ce)) << ce;
        EXPECT_NE(own, splitter) << ce;
    }
}
