// The colour chooser, the media chooser and the application style in a real X server: real clicks
// and keys, judged on the screen's pixels against the pictures' formulas.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <array>
#include <cstring>

#include "iformat.h"
#include "twmedia.h"
#include "vmstyle.h"
#include "xochoosecolor.h"
#include "xochoosemedia.h"
#include "xocolorbar.h"
#include "xohls.h"
#include "xonumber.h"
#include "xosmitem.h"
#include "xvfb.h"

namespace {

constexpr QRgb kTarget = qRgb(37, 150, 201);

class Filled : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(kTarget)); }
};

QPoint centreOf(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// The colour square's pixel at column x, row y of its picture for a hue (the picture's row 0 is
// black and is shown at the bottom).
QRgb squarePixel(int hue, int x, int y)
{
    unsigned char cr, cg, cb;
    HLS_to_RGB(&cr, &cg, &cb, static_cast<unsigned char>(hue), 128, 255);
    const int t = x * 4096 / 255, u = (4096 - t) * y; // the row's grey level is y itself
    auto mix = [&](int c) { return ((c * y / 255) * t + u) >> 12; };
    return qRgb(mix(cr), mix(cg), mix(cb));
}

// Nearest-neighbour stretching shows destination pixel x of dw from source pixel x * sw / dw,
// or from the one its centre falls in; the judges take either.
std::array<int, 2> sourcesOf(int x, int dw, int sw)
{
    return {x * sw / dw, std::min(sw - 1, int((x + 0.5) * sw / dw))};
}

// The colour chooser on the screen, beside a window filled with the target colour (shown first:
// the chooser is modal).
struct ColourChooser : ::testing::Test {
    double r = 0.5, g = 0.5, b = 0.5;
    Filled target;
    QPointer<XoChooseColorDlg> d;
    void SetUp() override
    {
        ASSERT_TRUE(vmx::show(&target, QRect(900, 300, 200, 150)));
        d = new XoChooseColorDlg(nullptr, QStringLiteral("Choose color"), nullptr, &r, &g, &b, nullptr);
        ASSERT_TRUE(vmx::show(d, QRect(QPoint(60, 60), d->sizeHint() + QSize(90, 60))));
    }
    void TearDown() override { delete d; }
    // The square's picture area on the screen.
    QRect squareArea() const
    {
        const QRect a = d->square()->area();
        return QRect(d->square()->mapToGlobal(a.topLeft()), a.size());
    }
    bool fieldsRead(QRgb c) const
    {
        return d->redField()->value == qRed(c) && d->greenField()->value == qGreen(c) &&
               d->blueField()->value == qBlue(c);
    }
};

TEST_F(ColourChooser, EyedropperReadsTheScreen)
{
    ASSERT_TRUE(
        vmx::waitUntil([&] { return vmx::grab(QRect(centreOf(&target), QSize(1, 1))).pixel(0, 0) == kTarget; }));
    vmx::click(centreOf(d->eyedropperButton()));
    ASSERT_TRUE(vmx::waitUntil([&] { return d->eyedropperButton()->isChecked(); }));
    vmx::click(centreOf(&target));
    ASSERT_TRUE(vmx::waitUntil([&] { return fieldsRead(kTarget); }));
    // One click: the eyedropper is off again, the new half of the swatch shows the colour, and
    // the screen still holds it where the click was.
    EXPECT_TRUE(vmx::waitUntil([&] { return !d->eyedropperButton()->isChecked(); }));
    const XoColorBar* swatch = d->swatch();
    const QRect area = swatch->area();
    const QPoint newHalf = swatch->mapToGlobal(area.topLeft() + QPoint(area.width() / 2, area.height() / 4));
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::grab(QRect(newHalf, QSize(1, 1))).pixel(0, 0) == kTarget; }));
    EXPECT_EQ(vmx::grab(QRect(centreOf(&target), QSize(1, 1)), QStringLiteral("target")).pixel(0, 0), kTarget);
    vmx::click(centreOf(d->findChild<QPushButton*>(QStringLiteral("buttonOK"))));
    ASSERT_TRUE(vmx::waitUntil([&] { return d.isNull(); })); // closed and deleted
    EXPECT_DOUBLE_EQ(r, 37 / 255.0);
    EXPECT_DOUBLE_EQ(g, 150 / 255.0);
    EXPECT_DOUBLE_EQ(b, 201 / 255.0);
}

TEST_F(ColourChooser, HueStripAndSquareShowTheirFormulas)
{
    // A click on the hue strip, 100 pixels into its area.
    const XoColorBar* strip = d->hueStrip();
    const QRect stripArea = strip->area();
    vmx::click(strip->mapToGlobal(stripArea.topLeft() + QPoint(100, stripArea.height() / 2)));
    const int hue = int(100.0 / stripArea.width() * 255);
    const QRect area = squareArea();
    const int aw = area.width(), ah = area.height();
    // The ring inverts pixels of the 5 x 5 box around the marker; every other pixel is the
    // formula's for one of its source pixels (the picture's rows shown bottom up).
    const QRect inWidget = d->square()->area();
    const QPoint ring(d->square()->markerX() - inWidget.left(), d->square()->markerY() - inWidget.top());
    auto shows = [&](QRgb c, int x, int y) {
        for (int sx : sourcesOf(x, aw, 256))
            for (int sy : sourcesOf(y, ah, 256))
                if (c == squarePixel(hue, sx, 255 - sy)) return true;
        return false;
    };
    auto wrongPixels = [&](const QImage& shot) {
        int wrong = 0;
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x)
                if (std::abs(x - ring.x()) > 2 || std::abs(y - ring.y()) > 2) wrong += !shows(shot.pixel(x, y), x, y);
        return wrong;
    };
    QImage shot;
    EXPECT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab(area);
        return wrongPixels(shot) == 0;
    })) << wrongPixels(shot)
        << " pixels differ";
    vmx::keepOnFailure(shot, QStringLiteral("square"));

    // A click in the square: the fields read the picture's pixel under the ring's centre, and
    // the screen shows that pixel at the click.
    const QPoint in(aw * 2 / 3, ah / 4);
    vmx::click(area.topLeft() + in);
    const double h = double(in.x()) / aw, v = double(in.y()) / ah;
    const QRgb want = squarePixel(hue, int(255 * h), int((1 - v) * 255));
    ASSERT_TRUE(vmx::waitUntil([&] { return fieldsRead(want); }))
        << d->redField()->value << " " << d->greenField()->value << " " << d->blueField()->value;
    EXPECT_TRUE(vmx::waitUntil(
        [&] { return shows(vmx::grab(QRect(area.topLeft() + in, QSize(1, 1))).pixel(0, 0), in.x(), in.y()); }));
}

TEST(Style, TextureAndSwitchedOnToolButton)
{
    QApplication::setStyle(new VmStyle);
    {
        QWidget top;
        auto* button = new QToolButton(&top);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus); // no focus frame over the face
        button->setChecked(true);
        button->setGeometry(40, 30, 80, 40);
        ASSERT_TRUE(vmx::show(&top, QRect(300, 500, 400, 200)));
        const QRect where(top.mapToGlobal(QPoint(0, 0)), top.size());
        const QRect face = button->geometry().adjusted(3, 3, -3, -3);
        const QRgb on = VmStyle::onColour().rgb();
        ASSERT_TRUE(vmx::waitUntil([&] { return vmx::grab(where).pixel(face.center()) == on; }));
        const QImage shot = vmx::grab(where, QStringLiteral("styled"));
        const QImage texture = VmStyle::backgroundTexture();
        int outside = 0, faceWrong = 0, untiled = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (face.contains(x, y)) faceWrong += c != on;
                if (button->geometry().contains(x, y)) continue;
                const bool grey = qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) >= 0x8c && qRed(c) <= 0xa3;
                outside += !grey;
                untiled += c != texture.pixel(x % texture.width(), y % texture.height());
            }
        EXPECT_EQ(outside, 0); // the window's pixels are the texture's greys,
        EXPECT_EQ(untiled, 0); // tiled from the window's corner
        EXPECT_EQ(faceWrong, 0);
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}

TEST(MediaChooser, DoubleClickAFolderThenReturnOnAFile)
{
    TwPlugIFormat pictures(QStringLiteral("Input formats/Pictures"), "XPNG", 1, nullptr);
    pictures.setFileExts("png;tga");
    pictures.Flags = 0x401;
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir(QStringLiteral("clips"));
    for (const char* f : {"clips/a.png", "clips/b.png", "clips/c.txt"})
        QFile(tmp.filePath(QString::fromLatin1(f))).open(QIODevice::WriteOnly);
    t_TwMedia m{};
    std::strcpy(m.fname, QFile::encodeName(tmp.path() + "/").constData());
    XoChooseMediaDlg d(nullptr, &m, 0, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(vmx::show(&d, QRect(QPoint(80, 80), d.sizeHint().expandedTo(QSize(600, 420)))));
    auto entry = [&](const QString& name) -> XoSMItem* {
        for (int i = 0; i < d.listDir->count(); ++i)
            if (static_cast<XoSMItem*>(d.listDir->item(i))->name == name)
                return static_cast<XoSMItem*>(d.listDir->item(i));
        return nullptr;
    };
    auto at = [&](XoSMItem* e) { return d.listDir->viewport()->mapToGlobal(d.listDir->visualItemRect(e).center()); };
    ASSERT_TRUE(vmx::waitUntil([&] { return entry("clips") != nullptr; }));
    // Under load the two clicks can reach the list as single ones; the folder's entry is still
    // there then, and a second double click changes nothing else.
    bool entered = false;
    for (int attempt = 0; attempt < 3 && !entered; ++attempt) {
        if (XoSMItem* folder = entry("clips")) vmx::doubleClick(at(folder));
        entered = vmx::waitUntil([&] { return entry("b.png") != nullptr; }, 5000);
    }
    ASSERT_TRUE(entered);
    EXPECT_EQ(entry("c.txt"), nullptr);

    // The entry's picture is drawn at (2, 1) of its cell: its opaque pixels are on the screen.
    XoSMItem* file = entry("b.png");
    const QImage pic = XoChooseMediaDlg::PixMediaFile->toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint corner = d.listDir->viewport()->mapToGlobal(d.listDir->visualItemRect(file).topLeft() + QPoint(2, 1));
    auto picWrong = [&] {
        const QImage shot = vmx::grab(QRect(corner, pic.size()));
        int wrong = 0;
        for (int y = 0; y < pic.height(); ++y)
            for (int x = 0; x < pic.width(); ++x)
                if (qAlpha(pic.pixel(x, y)) == 255) wrong += shot.pixel(x, y) != (pic.pixel(x, y) | 0xff000000u);
        return wrong;
    };
    EXPECT_TRUE(vmx::waitUntil([&] { return picWrong() == 0; })) << picWrong() << " pixels differ";

    vmx::click(at(file));
    ASSERT_TRUE(vmx::waitUntil([&] { return d.listDir->currentItem() == file; }));
    vmx::key(QStringLiteral("Return"));
    ASSERT_TRUE(vmx::waitUntil([&] { return !d.isVisible(); }));
    EXPECT_EQ(d.result(), 1);
    EXPECT_EQ(QFile::decodeName(m.fname), tmp.filePath(QStringLiteral("clips/b.png")));
}

} // namespace
