// Colour bars, HLS conversions and the colour chooser, offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QBoxLayout>
#include <QGridLayout>
#include <QToolButton>
#include <cstring>
#include <vector>

#include "dialogtest.h"
#include "ffjudge.h"
#include "xochoosecolor.h"
#include "xocolorbar.h"
#include "xohls.h"
#include "xonumber.h"
#include "xopic.h"

namespace {

struct PicOwner {
    t_XoPic* pic;
    PicOwner(int w, int h) : pic(XoPicCreate(w, h, 32)) {}
    ~PicOwner() { XoPicDelete(pic); }
};

TEST(Hls, Tables)
{
    struct Case {
        int a, b, c, x, y, z;
    };
    const Case toHls[] = {
        {255, 0, 0, 255, 128, 255},
        {255, 255, 0, 42, 128, 255},
        {0, 0, 255, 170, 128, 255},
        {255, 0, 255, 213, 128, 255},
        {0, 0, 0, 0, 0, 0},
        {255, 255, 255, 0, 255, 0},
        {10, 20, 30, 150, 20, 20},
        {200, 100, 100, 255, 150, 100},
        {255, 127, 0, 20, 128, 255},
        {254, 0, 255, 211, 128, 255}, // red short of 255 without green: 170 + q(254), not the last row
        {0, 255, 100, 101, 128, 255},
        {100, 255, 0, 69, 128, 255},
    };
    for (const Case& c : toHls) {
        unsigned char h, l, s;
        RGB_to_HLS(&h, &l, &s, c.a, c.b, c.c);
        EXPECT_EQ((std::vector<int>{h, l, s}), (std::vector<int>{c.x, c.y, c.z})) << c.a << "," << c.b << "," << c.c;
    }
    const Case toRgb[] = {
        {0, 128, 255, 255, 0, 0},       {213, 128, 255, 255, 0, 249}, {0, 64, 255, 127, 0, 0},
        {0, 192, 255, 255, 128, 128},   {0, 128, 0, 128, 128, 128},   {150, 20, 20, 18, 19, 22},
        {255, 150, 100, 192, 108, 108}, {21, 128, 255, 255, 127, 0},  {127, 128, 255, 0, 255, 255},
    };
    for (const Case& c : toRgb) {
        unsigned char r, g, b;
        HLS_to_RGB(&r, &g, &b, c.a, c.b, c.c);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.x, c.y, c.z})) << c.a << "," << c.b << "," << c.c;
    }
    for (int h = 0; h < 256; ++h) {
        unsigned char r, g, b;
        HLS_to_RGB(&r, &g, &b, h, 255, 255);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255})) << "hue " << h;
    }
}

TEST(Hls, AgainstColorsys)
{
    std::vector<uint8_t> t;
    int n = 0;
    for (int R = 0; R < 256; R += 5)
        for (int G = 0; G < 256; G += 15)
            for (int B = 0; B < 256; B += 15) {
                unsigned char H, L, S;
                RGB_to_HLS(&H, &L, &S, R, G, B);
                t.insert(t.end(), {uint8_t(R), uint8_t(G), uint8_t(B), H, L, S});
                ++n;
            }
    for (int H = 0; H < 256; ++H) {
        unsigned char r, g, b;
        HLS_to_RGB(&r, &g, &b, H, 128, 255);
        t.insert(t.end(), {uint8_t(H), r, g, b});
    }
    const std::string path = vmtest::tempPath("hls.u8");
    ASSERT_TRUE(vmtest::writeFile(path, t.data(), t.size()));
    const auto r = vmtest::run({"/usr/bin/python3", VM_SOURCE_DIR "/hls_judge.py", path, std::to_string(n)}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    int hue = 99, light = 99, colour = 99;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "hue %d lightness %d colour %d", &hue, &light, &colour), 3) << r.output;
    EXPECT_LE(hue, 3);
    EXPECT_LE(light, 1);
    EXPECT_LE(colour, 4); // the 42- and 43-step ramps of the pure hues
}

TEST(ColorBar, RgbQuadCornersKeepAlpha)
{
    PicOwner p(256, 256);
    for (int i = 0; i < 256 * 256; ++i) p.pic->pix32[i].a = uint8_t(i * 7);
    RGBQuad(p.pic, 0);
    auto at = [&](int x, int y) {
        const _color_t c = p.pic->pix32[y * 256 + x];
        return std::vector<int>{c.r, c.g, c.b};
    };
    EXPECT_EQ(at(0, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(255, 255), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(0, 255), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(at(255, 0), (std::vector<int>{0, 0, 0}));
    // Column 0 is a grey ramp; a middle pixel from the formula.
    EXPECT_EQ(at(0, 128), (std::vector<int>{128, 128, 128}));
    const int level = 100 * 255 / 255, ar = 255 * 100 / 255, t = 200 * 4096 / 255, u = (4096 - t) * level;
    EXPECT_EQ(at(200, 100), (std::vector<int>{(ar * t + u) >> 12, u >> 12, u >> 12}));
    bool alphaKept = true;
    for (int i = 0; i < 256 * 256; ++i) alphaKept = alphaKept && p.pic->pix32[i].a == uint8_t(i * 7);
    EXPECT_TRUE(alphaKept);
    // Every pixel of an odd-sized square, from the formula in its plain form.
    PicOwner q(37, 23);
    const int hue = 100;
    RGBQuad(q.pic, hue);
    unsigned char cr, cg, cb;
    HLS_to_RGB(&cr, &cg, &cb, hue, 128, 255);
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const int lv = y * 255 / 22, tt = x * 4096 / 36, uu = (4096 - tt) * lv;
            const _color_t c = q.pic->pix32[y * 37 + x];
            wrong += c.r != ((cr * y / 22 * tt + uu) >> 12) || c.g != ((cg * y / 22 * tt + uu) >> 12) ||
                     c.b != ((cb * y / 22 * tt + uu) >> 12);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ColorBar, PressesDragsAndSignals)
{
    PicOwner p(64, 64);
    RGBQuad(p.pic, 40);
    XoColorBar bar(nullptr, p.pic, 7);
    EXPECT_EQ(bar.minimumSize(), QSize(80, 80));
    bar.resize(100, 90);
    const QRect a = bar.area();
    EXPECT_EQ(a, QRect(1, 1, 82, 72));
    QSignalSpy spy(&bar, &XoColorBar::changed);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(42, 37));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(42, 37));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(42, 37));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(42, 37));
    ASSERT_EQ(spy.size(), 1); // the same place twice sends once
    EXPECT_DOUBLE_EQ(spy[0][0].toDouble(), 41.0 / 82);
    EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), 36.0 / 72);

    // A drag out of the widget holds the position at the edges.
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(-50, 500), QPointF(-50, 500), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&bar, &move);
    EXPECT_EQ(bar.hValue(), 0.0);
    EXPECT_EQ(bar.vValue(), 1.0);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(0, 0));

    // The vertical strip moves v only, the horizontal strip h only.
    bar.setHV(0.25, 0.25);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(90, 19));
    EXPECT_EQ(bar.hValue(), 0.25);
    EXPECT_DOUBLE_EQ(bar.vValue(), 18.0 / 72);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(90, 19));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(21, 80));
    EXPECT_DOUBLE_EQ(bar.hValue(), 20.0 / 82);
    EXPECT_DOUBLE_EQ(bar.vValue(), 18.0 / 72);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(21, 80));

    // setHV sends nothing; a later move with no drag started still sends the new pair.
    spy.clear();
    bar.setHV(0.5, 0.75);
    EXPECT_EQ(spy.size(), 0);
    QMouseEvent right(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(&bar, &right);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toDouble(), 0.5);
    EXPECT_EQ(spy[0][1].toDouble(), 0.75);
}

TEST(ColorBar, StripsLeftAndOneRowPicture)
{
    PicOwner p(64, 64);
    XoColorBar left(nullptr, p.pic, 2 | 16);
    left.resize(100, 90);
    EXPECT_EQ(left.area(), QRect(17, 1, 82, 88));
    // Right of the area (past the frame, as a grabbed press can land) still counts as the
    // vertical strip.
    QTest::mousePress(&left, Qt::LeftButton, {}, QPoint(100, 45));
    EXPECT_EQ(left.hValue(), 0.5);
    EXPECT_DOUBLE_EQ(left.vValue(), 44.0 / 88);
    QTest::mouseRelease(&left, Qt::LeftButton, {}, QPoint(100, 45));

    PicOwner row(256, 1);
    XoColorBar hue(nullptr, row.pic, 3);
    EXPECT_EQ(hue.minimumSize(), QSize(272, 36));
    hue.resize(272, 36);
    QSignalSpy spy(&hue, &XoColorBar::changed);
    QTest::mousePress(&hue, Qt::LeftButton, {}, QPoint(265, 10));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_DOUBLE_EQ(spy[0][1].toDouble(), 9.0 / 18);
    // No vertical dragger on a one-row picture: the vertical strip stays the background.
    const QImage img = hue.render();
    const QRgb bg = img.pixel(270, 30);
    for (int y = 0; y < 36; ++y) EXPECT_EQ(img.pixel(262, y), bg) << y;
}

// The column and the row just past the area (its frame) belong to the area; a strip begins one
// pixel further out.
TEST(ColorBar, StripEdgesAtTheFrame)
{
    PicOwner p(64, 64);
    struct Case {
        int kind;
        QPoint at;
        bool hMoves, vMoves;
    };
    // kind 7: strips below and right, area (1, 1, 82, 72) in a 100 x 90 bar
    // kind 1 | 2 | 8 | 16: strips above and left, area (17, 17, 82, 72)
    const Case cases[] = {
        {7, {83, 30}, true, true},      // right frame column: the area
        {7, {84, 30}, false, true},     // the vertical strip
        {7, {40, 73}, true, true},      // bottom frame row: the area
        {7, {40, 74}, true, false},     // the horizontal strip
        {1 | 2 | 8 | 16, {17, 40}, true, true},  // the area's first column
        {1 | 2 | 8 | 16, {16, 40}, false, true}, // the left strip
        {1 | 2 | 8 | 16, {40, 17}, true, true},  // the area's first row
        {1 | 2 | 8 | 16, {40, 16}, true, false}, // the strip above
    };
    for (const Case& c : cases) {
        XoColorBar bar(nullptr, p.pic, c.kind);
        bar.resize(100, 90);
        bar.setHV(0.75, 0.75);
        QTest::mousePress(&bar, Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, c.at);
        const QRect a = bar.area();
        const double h = std::clamp(double(c.at.x() - a.left()) / a.width(), 0.0, 1.0);
        const double v = std::clamp(double(c.at.y() - a.top()) / a.height(), 0.0, 1.0);
        EXPECT_DOUBLE_EQ(bar.hValue(), c.hMoves ? h : 0.75) << c.kind << " " << c.at.x() << "," << c.at.y();
        EXPECT_DOUBLE_EQ(bar.vValue(), c.vMoves ? v : 0.75) << c.kind << " " << c.at.x() << "," << c.at.y();
    }
}

// An area one pixel wide still maps a press to (px - left) / width, clamped; an area with no
// width puts h at 0 (a number, never the quotient by zero), in the area and in the h strip alike.
TEST(ColorBar, PressesOnAnAreaOneOrNoPixelWide)
{
    PicOwner p(1, 2);
    struct Case {
        int kind, width, height;
        QPoint at;
        double h, v;
    };
    const Case cases[] = {
        {0, 3, 20, {2, 10}, 1.0, 9.0 / 18},  // area (1, 1, 1, 18): its right edge
        {0, 3, 20, {1, 10}, 0.0, 9.0 / 18},  // its only column
        {0, 3, 20, {0, 5}, 0.0, 4.0 / 18},   // left of it
        {3, 19, 36, {2, 30}, 1.0, 0.25},     // area (1, 1, 1, 18) with strips: the h strip
        {3, 19, 36, {2, 10}, 1.0, 9.0 / 18}, // the area
        {3, 19, 36, {10, 19}, 0.25, 1.0},    // the v strip moves v only
        {0, 2, 20, {1, 10}, 0.0, 9.0 / 18},  // area (1, 1, 0, 18)
        {0, 2, 20, {2, 10}, 0.0, 9.0 / 18},
        {3, 18, 36, {1, 30}, 0.0, 0.25},     // no width, the h strip
        {3, 18, 36, {1, 7}, 0.0, 6.0 / 18},
    };
    for (const Case& c : cases) {
        XoColorBar bar(nullptr, p.pic, c.kind);
        bar.resize(c.width, c.height);
        ASSERT_EQ(bar.size(), QSize(c.width, c.height));
        bar.setHV(0.25, 0.25);
        QSignalSpy spy(&bar, &XoColorBar::changed);
        QTest::mousePress(&bar, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(bar.hValue(), c.h) << c.kind << " " << c.width << " " << c.at.x() << "," << c.at.y();
        EXPECT_DOUBLE_EQ(bar.vValue(), c.v) << c.kind << " " << c.width << " " << c.at.x() << "," << c.at.y();
        // A drag along the row keeps h where the column gives it.
        QMouseEvent move(QEvent::MouseMove, QPointF(c.at), QPointF(c.at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&bar, &move);
        EXPECT_EQ(bar.hValue(), c.h);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, c.at);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy[0][0].toDouble(), c.h);
    }
}

TEST(ColorBar, PaintedPictureRingAndDraggers)
{
    PicOwner p(256, 256);
    RGBQuad(p.pic, 170);
    XoColorBar bar(nullptr, p.pic, 7);
    bar.resize(274, 274); // area 256 x 256: no scaling
    bar.setHV(0.5, 0.25);
    const QImage img = bar.render();
    const QRect a = bar.area();
    ASSERT_EQ(a.size(), QSize(256, 256));
    auto picAt = [&](int x, int y) { // the picture shown upside down
        const _color_t c = p.pic->pix32[(255 - (y - a.top())) * 256 + (x - a.left())];
        return qRgb(c.r, c.g, c.b);
    };
    const int tx = a.left() + 128, ty = a.top() + 64;
    EXPECT_EQ(bar.markerX(), tx);
    EXPECT_EQ(bar.markerY(), ty);
    // The ring inverts exactly its pixels; the centre and the ring's corners are the picture.
    for (auto [dx, dy] : {std::pair{-1, -2}, {0, -2}, {1, -2}, {-2, 0}, {2, 1}, {0, 2}})
        EXPECT_EQ(img.pixel(tx + dx, ty + dy), picAt(tx + dx, ty + dy) ^ 0x00FFFFFF) << dx << "," << dy;
    for (auto [dx, dy] : {std::pair{0, 0}, {-2, -2}, {2, 2}, {1, 1}})
        EXPECT_EQ(img.pixel(tx + dx, ty + dy), picAt(tx + dx, ty + dy)) << dx << "," << dy;
    EXPECT_EQ(img.pixel(a.left() + 10, a.top() + 200), picAt(a.left() + 10, a.top() + 200));
    // The dark frame one pixel outside the area.
    EXPECT_EQ(img.pixel(a.left() - 1, a.top() + 5), qRgb(32, 32, 32));
    EXPECT_EQ(img.pixel(a.right() + 1, a.top() + 5), qRgb(32, 32, 32));
    // Draggers: 3 x 10 black below at tx - 1, 10 x 3 black right at ty - 1; the strip around them
    // keeps its background on every side.
    const int below = a.top() + a.height() + 1, right = a.left() + a.width() + 1;
    const struct {
        int x, y;
        bool black;
    } draggers[] = {
        {tx - 1, below, true},      {tx + 1, below + 9, true}, {tx - 2, below, false},
        {tx + 2, below, false},     {tx, below + 10, false},   {right, ty - 1, true},
        {right + 9, ty + 1, true},  {right, ty - 2, false},    {right, ty + 2, false},
        {right + 10, ty, false},
    };
    for (const auto& d : draggers)
        EXPECT_EQ(img.pixel(d.x, d.y) == qRgb(0, 0, 0), d.black) << d.x << "," << d.y;
}

// The bar paints every pixel itself: nothing is erased before a repaint or after a resize.
TEST(ColorBar, PaintsEveryPixelWithoutAnErase)
{
    XoColorBar bar(nullptr, nullptr, 0);
    EXPECT_EQ(bar.objectName(), QStringLiteral("XoColorBar"));
    EXPECT_TRUE(bar.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_TRUE(bar.testAttribute(Qt::WA_NoSystemBackground));
}

TEST(ColorBar, SignalTable)
{
    EXPECT_STREQ(XoColorBar::staticMetaObject.superClass()->className(), "QFrame");
    EXPECT_EQ(ownMethods(&XoColorBar::staticMetaObject, QMetaMethod::Slot), QStringList{});
    EXPECT_EQ(ownMethods(&XoColorBar::staticMetaObject, QMetaMethod::Signal), QStringList{"changed(double,double)"});
    const QMetaObject* mo = &XoChooseColorDlg::staticMetaObject;
    EXPECT_STREQ(mo->superClass()->className(), "QDialog");
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Slot),
              (QStringList{"accept()", "reject()", "pipetteToggled(bool)", "slotRGBChanged(double,double)",
                           "slotPaletteChanged(double,double)", "slotRChanged(double)", "slotGChanged(double)",
                           "slotBChanged(double)", "slotAChanged(double)", "setColbars(int,int,int)"}));
    EXPECT_EQ(ownMethods(mo, QMetaMethod::Signal), QStringList{"colorChanged(double,double,double,double)"});
}

std::vector<int> fields(XoChooseColorDlg* d)
{
    std::vector<int> v{int(d->redField()->value), int(d->greenField()->value), int(d->blueField()->value)};
    if (d->alphaField()) v.push_back(int(d->alphaField()->value));
    return v;
}

TEST(ColorChooser, OpensWithTheCallersColourAndWritesOnAccept)
{
    struct Case {
        double r, g, b;
        std::vector<int> shown;
        double squareH, squareV, hue;
    } cases[] = {
        {1, 0, 0, {255, 0, 0}, 1.0, 0.0, 1.0},
        {0.5, 0.5, 0.5, {127, 127, 127}, 0.0, 1 - 127 / 255.0, 0.0},
        {0, 0, 1, {0, 0, 255}, 1.0, 0.0, 170 / 255.0},
    };
    for (const Case& c : cases) {
        double r = c.r, g = c.g, b = c.b;
        QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "Choose color", nullptr, &r, &g, &b, nullptr);
        EXPECT_EQ(fields(d), c.shown);
        EXPECT_EQ(d->square()->hValue(), c.squareH);
        EXPECT_DOUBLE_EQ(d->square()->vValue(), c.squareV);
        EXPECT_DOUBLE_EQ(d->hueStrip()->hValue(), c.hue);
        EXPECT_EQ(d->onTheFlyBox(), nullptr);
        EXPECT_EQ(d->alphaField(), nullptr);
        EXPECT_EQ(execWith(d, [&] { d->findChild<QPushButton*>("buttonOK")->click(); }), 1);
        EXPECT_EQ(r, c.shown[0] / 255.0);
        EXPECT_EQ(g, c.shown[1] / 255.0);
        EXPECT_EQ(b, c.shown[2] / 255.0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(d.isNull()); // deletes itself after closing
    }
}

TEST(ColorChooser, LiveChangesOnlyWithOnTheFlyAndNothingOnCancel)
{
    double r = 0.2, g = 0.4, b = 0.6, a = 1.0;
    bool fly = true;
    QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "Choose color", &fly, &r, &g, &b, &a);
    ASSERT_NE(d->onTheFlyBox(), nullptr);
    EXPECT_TRUE(d->onTheFlyBox()->isChecked());
    EXPECT_EQ(fields(d), (std::vector<int>{51, 102, 153, 255}));
    QSignalSpy spy(d.data(), &XoChooseColorDlg::colorChanged);
    // Typing into the red field repaints the square and moves the hue strip's dragger.
    const double hueBefore = d->hueStrip()->hValue();
    d->redField()->lineEdit->setText("200");
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toDouble(), 200 / 255.0);
    EXPECT_EQ(spy[0][3].toDouble(), 1.0);
    unsigned char h, l, s;
    RGB_to_HLS(&h, &l, &s, 200, 102, 153);
    EXPECT_DOUBLE_EQ(d->hueStrip()->hValue(), h / 255.0);
    EXPECT_NE(d->hueStrip()->hValue(), hueBefore);
    // A click in the square takes the pixel under the ring.
    d->square()->resize(274, 274);
    QTest::mousePress(d->square(), Qt::LeftButton, {}, QPoint(1 + 64, 1 + 32));
    QTest::mouseRelease(d->square(), Qt::LeftButton, {}, QPoint(1 + 64, 1 + 32));
    ASSERT_EQ(spy.size(), 2);
    const t_XoPic* sq = d->square()->picture();
    const int col = int(255 * d->square()->hValue()), row = int((1 - d->square()->vValue()) * 255);
    const _color_t px = sq->pix32[row * 256 + col];
    EXPECT_EQ(fields(d), (std::vector<int>{px.r, px.g, px.b, 255}));
    EXPECT_EQ(d->swatch()->picture()->pix32[1].r, px.r);
    // The hue strip keeps the ring where it is and takes the colour under it in the new hue.
    const double sh = d->square()->hValue(), sv = d->square()->vValue();
    d->hueStrip()->resize(272, 36);
    QTest::mousePress(d->hueStrip(), Qt::LeftButton, {}, QPoint(1 + 85, 5));
    QTest::mouseRelease(d->hueStrip(), Qt::LeftButton, {}, QPoint(1 + 85, 5));
    EXPECT_EQ(d->square()->hValue(), sh);
    EXPECT_EQ(d->square()->vValue(), sv);
    PicOwner want(256, 256);
    RGBQuad(want.pic, int(d->hueStrip()->hValue() * 255));
    const _color_t w = want.pic->pix32[row * 256 + col];
    EXPECT_EQ(fields(d), (std::vector<int>{w.r, w.g, w.b, 255}));
    ASSERT_EQ(spy.size(), 3);

    // Unchecking the box stops the live changes.
    d->onTheFlyBox()->setChecked(false);
    d->redField()->lineEdit->setText("10");
    EXPECT_EQ(spy.size(), 3);
    EXPECT_EQ(execWith(d, [&] { d->findChild<QPushButton*>("buttonCancel")->click(); }), 0);
    EXPECT_EQ(r, 0.2);
    EXPECT_EQ(a, 1.0);
    EXPECT_TRUE(fly);
}

// Moving the ring takes the square's pixel at column (W - 1) * h and row (1 - v) * (H - 1), each
// truncated toward zero.
TEST(ColorChooser, RingTakesThePixelAtTheTruncatedColumnAndRow)
{
    double r = 0.9, g = 0.2, b = 0.1;
    QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "Choose color", nullptr, &r, &g, &b, nullptr);
    const t_XoPic* sq = d->square()->picture();
    ASSERT_EQ(sq->width, 256);
    ASSERT_EQ(sq->height, 256);
    const struct {
        double h, v;
        int col, row;
    } cases[] = {
        {0.5, 0.5, 127, 127}, {0.999, 0.999, 254, 0}, {1.0, 0.0, 255, 255}, {0.0, 1.0, 0, 0},
        {0.25, 0.75, 63, 63}, {128.0 / 255, 127.0 / 255, 128, 128},
    };
    for (const auto& c : cases) {
        d->square()->setHV(c.h, c.v);
        emit d->square()->changed(c.h, c.v);
        const _color_t px = sq->pix32[size_t(c.row) * 256 + size_t(c.col)];
        EXPECT_EQ(fields(d), (std::vector<int>{px.r, px.g, px.b})) << c.h << " " << c.v;
        EXPECT_EQ(d->swatch()->picture()->pix32[1].g, px.g) << c.h << " " << c.v;
    }
    delete d.data();
}

// The hue strip repaints the square for the hue trunc(h x 255): its right end is hue 255, and a
// position between two hues takes the lower one.
TEST(ColorChooser, HueStripPaintsTheSquareOfTheTruncatedHue)
{
    double r = 0.9, g = 0.2, b = 0.1;
    QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "Choose color", nullptr, &r, &g, &b, nullptr);
    const t_XoPic* sq = d->square()->picture();
    PicOwner want(256, 256);
    const struct {
        double h;
        int hue;
    } cases[] = {{0.5, 127}, {1.0, 255}, {0.999, 254}, {0.0, 0}, {0.25, 63}};
    for (const auto& c : cases) {
        d->hueStrip()->setHV(c.h, 0.5);
        emit d->hueStrip()->changed(c.h, 0.5);
        RGBQuad(want.pic, c.hue);
        EXPECT_EQ(std::memcmp(sq->pix32, want.pic->pix32, 256 * 256 * sizeof *sq->pix32), 0) << c.h;
    }
    delete d.data();
}

TEST(ColorChooser, EyedropperTakesScreenPixels)
{
    XoChooseColorDlg::setScreenPixelProvider([](QPoint p) { return qRgb(p.x() & 255, p.y() & 255, 77); });
    XoChooseColorDlg::_OneClickEyedropping = 1;
    double r = 0, g = 0, b = 0;
    bool fly = true;
    QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "c", &fly, &r, &g, &b, nullptr);
    d->resize(d->sizeHint());
    QSignalSpy spy(d.data(), &XoChooseColorDlg::colorChanged);
    const int result = execWith(d, [&] {
        d->eyedropperButton()->setChecked(true);
        EXPECT_TRUE(d->eyedropperPreview()->isVisibleTo(d));
        // A move without a button changes only the preview.
        QMouseEvent move(QEvent::MouseMove, QPointF(3, 4), d->mapToGlobal(QPointF(3, 4)), Qt::NoButton, {}, {});
        QApplication::sendEvent(d, &move);
        const QPoint g0 = d->mapToGlobal(QPoint(3, 4));
        EXPECT_EQ(d->eyedropperPreview()->picture()->pix32[0].r, g0.x() & 255);
        EXPECT_EQ(fields(d), (std::vector<int>{0, 0, 0}));
        // A left press takes the colour; in one-click mode the release ends the eyedropper.
        QTest::mousePress(d, Qt::LeftButton, {}, QPoint(5, 6));
        const QPoint g1 = d->mapToGlobal(QPoint(5, 6));
        EXPECT_EQ(fields(d), (std::vector<int>{g1.x() & 255, g1.y() & 255, 77}));
        EXPECT_TRUE(d->picking());
        QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(5, 6));
        EXPECT_FALSE(d->picking());
        EXPECT_FALSE(d->eyedropperButton()->isChecked());
        EXPECT_FALSE(d->eyedropperPreview()->isVisibleTo(d));
        // Not one-click: Escape ends only the eyedropper, a second Escape closes.
        d->oneClickBox()->setChecked(false);
        d->eyedropperButton()->setChecked(true);
        QTest::mousePress(d, Qt::LeftButton, {}, QPoint(7, 8));
        QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(7, 8));
        EXPECT_TRUE(d->eyedropperButton()->isChecked());
        // A left press on the eyedropper button turns it off and takes nothing.
        const std::vector<int> before = fields(d);
        QTest::mousePress(d, Qt::LeftButton, {}, d->eyedropperButton()->geometry().center());
        EXPECT_FALSE(d->eyedropperButton()->isChecked());
        EXPECT_EQ(fields(d), before);
        d->eyedropperButton()->setChecked(true);
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->eyedropperButton()->isChecked());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r, 0.0);
    EXPECT_GE(spy.size(), 2);
    EXPECT_EQ(XoChooseColorDlg::_OneClickEyedropping, 1); // cancelled: the setting is not kept

    // Accepting keeps the one-click setting; Return while the eyedropper is on accepts the colour
    // last taken and gives back the mouse.
    d = new XoChooseColorDlg(nullptr, "c", nullptr, &r, &g, &b, nullptr);
    QPoint taken;
    EXPECT_EQ(execWith(d,
                       [&] {
                           d->oneClickBox()->setChecked(false);
                           d->eyedropperButton()->setChecked(true);
                           QTest::mousePress(d, Qt::LeftButton, {}, QPoint(9, 10));
                           QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(9, 10));
                           taken = d->mapToGlobal(QPoint(9, 10));
                           QTest::keyClick(d, Qt::Key_Return);
                           EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
                       }),
              1);
    EXPECT_EQ(r, (taken.x() & 255) / 255.0);
    EXPECT_EQ(g, (taken.y() & 255) / 255.0);
    EXPECT_EQ(b, 77 / 255.0);
    EXPECT_EQ(XoChooseColorDlg::_OneClickEyedropping, 0);
    XoChooseColorDlg::_OneClickEyedropping = 1;
    XoChooseColorDlg::setScreenPixelProvider(nullptr);
}

} // namespace

// The four fields hold whole numbers from 0 to 255: a typed 300 stands as 255.
TEST(ColorChooser, FieldsHoldWholeNumbersFrom0To255)
{
    double r = 0.2, g = 0.4, b = 0.6, a = 1.0;
    bool fly = true;
    XoChooseColorDlg d(nullptr, "Choose color", &fly, &r, &g, &b, &a);
    for (XoNumber* f : {d.redField(), d.greenField(), d.blueField(), d.alphaField()}) {
        ASSERT_TRUE(f);
        EXPECT_EQ(f->bottom, 0);
        EXPECT_EQ(f->top, 255);
        EXPECT_EQ(f->decimals, 0);
    }
    QSignalSpy spy(&d, &XoChooseColorDlg::colorChanged);
    d.redField()->lineEdit->setText("300");
    EXPECT_EQ(d.redField()->value, 255);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.last()[0].toDouble(), 1.0);
}

// The side grid: the swatch over both columns in row 0, a label and its field in each of the
// next rows, and in row 5 over both columns the preview, the eyedropper and 16 pixels of space.
TEST(ColorChooser, SideGridRows)
{
    double r = 0.2, g = 0.4, b = 0.6, a = 1.0;
    XoChooseColorDlg d(nullptr, "Choose color", nullptr, &r, &g, &b, &a);
    QGridLayout* side = nullptr;
    for (QLayout* l : d.findChildren<QGridLayout*>())
        if (l != d.layout() && l->indexOf(d.redField()) >= 0) side = static_cast<QGridLayout*>(l);
    ASSERT_TRUE(side);
    auto cell = [&](int index) {
        int row = -1, col = -1, rs = 0, cs = 0;
        side->getItemPosition(index, &row, &col, &rs, &cs);
        return QRect(col, row, cs, rs);
    };
    EXPECT_EQ(cell(side->indexOf(d.redField())), QRect(1, 1, 1, 1));
    EXPECT_EQ(cell(side->indexOf(d.alphaField())), QRect(1, 4, 1, 1));
    int dropper = -1;
    for (int i = 0; i < side->count(); ++i)
        if (QLayout* l = side->itemAt(i)->layout(); l && l->indexOf(d.eyedropperButton()) >= 0) dropper = i;
    ASSERT_GE(dropper, 0);
    EXPECT_EQ(cell(dropper), QRect(0, 5, 2, 1));
    QLayout* box = side->itemAt(dropper)->layout();
    EXPECT_EQ(box->spacing(), 2);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemAt(1)->widget(), d.eyedropperButton());
    ASSERT_TRUE(box->itemAt(2)->spacerItem());
    EXPECT_EQ(box->itemAt(2)->spacerItem()->sizeHint().height(), 16);
}

// The dialog's main grid: spacing 8 and a margin of 16 on every side.
TEST(ColorChooser, MainGridSpacingAndMargin)
{
    double r = 0.2, g = 0.4, b = 0.6;
    XoChooseColorDlg d(nullptr, "Choose color", nullptr, &r, &g, &b, nullptr);
    ASSERT_TRUE(d.layout());
    EXPECT_EQ(d.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    EXPECT_EQ(d.layout()->spacing(), 8);
}

// The swatch's two pixels both hold the opening colour with its alpha, as does the eyedropper's
// preview; the swatch shows the new colour above the old one.
TEST(ColorChooser, SwatchAndPreviewHoldTheOpeningColourAndAlpha)
{
    double r = 40 / 255.0, g = 120 / 255.0, b = 200 / 255.0, a = 90 / 255.0;
    QPointer<XoChooseColorDlg> d = new XoChooseColorDlg(nullptr, "Choose color", nullptr, &r, &g, &b, &a);
    auto bytes = [](const _color_t& c) { return std::vector<int>{c.r, c.g, c.b, c.a}; };
    const std::vector<int> want{40, 120, 200, 90};
    const t_XoPic* sw = d->swatch()->picture();
    ASSERT_TRUE(sw);
    ASSERT_EQ(sw->width, 1);
    ASSERT_EQ(sw->height, 2);
    EXPECT_EQ(bytes(sw->pix32[0]), want);
    EXPECT_EQ(bytes(sw->pix32[1]), want);
    EXPECT_EQ(bytes(d->eyedropperPreview()->picture()->pix32[0]), want);
    ASSERT_TRUE(QMetaObject::invokeMethod(d.data(), "setColbars", Q_ARG(int, 10), Q_ARG(int, 20), Q_ARG(int, 30)));
    EXPECT_EQ(bytes(sw->pix32[0]), want);
    EXPECT_EQ(bytes(sw->pix32[1]), (std::vector<int>{10, 20, 30, 90}));
    const QImage img = d->swatch()->render();
    const QRect area = d->swatch()->area();
    EXPECT_EQ(img.pixel(area.left() + 5, area.top() + 5), qRgb(10, 20, 30));
    EXPECT_EQ(img.pixel(area.left() + 5, area.bottom() - 5), qRgb(40, 120, 200));
    delete d.data();
}

// The main grid: the square at (0, 0), the hue strip below it, the side grid beside the square;
// row 2 over both columns holds the on-the-fly and one-click boxes with stretch 1 each, row 3 over
// both columns the buttons; row 0 and column 0 take the extra room.
TEST(ColorChooser, MainGridCells)
{
    double r = 0.2, g = 0.4, b = 0.6;
    bool live = false;
    XoChooseColorDlg d(nullptr, "Choose color", &live, &r, &g, &b, nullptr);
    auto* grid = qobject_cast<QGridLayout*>(d.layout());
    ASSERT_TRUE(grid);
    auto cell = [&](int index) {
        int row = -1, col = -1, rs = 0, cs = 0;
        grid->getItemPosition(index, &row, &col, &rs, &cs);
        return QRect(col, row, cs, rs);
    };
    auto holding = [&](QWidget* w) {
        for (int i = 0; i < grid->count(); ++i) {
            QLayoutItem* it = grid->itemAt(i);
            if (it->widget() == w || (it->layout() && it->layout()->indexOf(w) >= 0)) return i;
        }
        return -1;
    };
    EXPECT_EQ(cell(holding(d.square())), QRect(0, 0, 1, 1));
    EXPECT_EQ(cell(holding(d.hueStrip())), QRect(0, 1, 1, 1));
    EXPECT_EQ(cell(holding(d.redField())), QRect(1, 0, 1, 1));
    ASSERT_TRUE(d.onTheFlyBox());
    const int options = holding(d.oneClickBox());
    ASSERT_GE(options, 0);
    EXPECT_EQ(cell(options), QRect(0, 2, 2, 1));
    auto* row = qobject_cast<QBoxLayout*>(grid->itemAt(options)->layout());
    ASSERT_TRUE(row);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(row->itemAt(0)->widget(), d.onTheFlyBox());
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(1), 1);
    QPushButton* ok = d.findChild<QPushButton*>(QStringLiteral("buttonOK"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(cell(holding(ok)), QRect(0, 3, 2, 1));
    EXPECT_EQ(grid->rowStretch(0), 1000);
    EXPECT_EQ(grid->columnStretch(0), 1000);
}
