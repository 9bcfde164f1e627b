// The slider, angle and colour controls: the Parts' tables (steps, ends, pin position, number
// text, turns and degrees, the dial's shortest way, the colour strip and chooser reports), and
// real mouse drags in the effects window, each of which records one undo step (none when it
// changed nothing).
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLineEdit>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QImage>
#include <QMouseEvent>
#include <cmath>
#include <memory>
#include <vector>
#include <QPainter>

#include "dform.h"
#include "polycurves.h"
#include "polydia.h"
#include "projecttest_util.h"
#include "twparamangle.h"
#include "twparamcolor.h"
#include "twparamdatablock.h"
#include "twparamdlg.h"
#include "twparamfactory.h"
#include "twparams.h"
#include "twparamslider.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xochoosecolor.h"
#include "xochoosefloat.h"
#include "xokeyfloat.h"
#include "xonumber.h"

namespace {

struct Block {
    DForm df;
    void* data = nullptr;
    ~Block()
    {
        if (data) df.dataDelete(data);
    }
    void make() { data = df.dataCreate(); }
    double get(int field, double t = 0) const
    {
        double v[3] = {0, 0, 0};
        df.dataVectorGet(data, field, 0, t, v);
        return v[0];
    }
    void set(int field, double v0, double v1 = 0, double v2 = 0)
    {
        const double v[3] = {v0, v1, v2};
        df.dataVectorNearestSet(data, field, 0, 0, v);
    }
};

// A control of the factory's table, in a shown host of 420 pixels so that its area has a width.
struct Shown {
    QWidget host;
    TwParamCtrl* c = nullptr;
    Shown(Block& b, int field)
    {
        TwParamCtrlMaker m = TwParamCtrlFactory::maker(b.df.paramType(field));
        c = m ? m(&host, &b.df, b.data, field, 0) : nullptr;
        host.resize(420, 200);
        if (c) c->setGeometry(0, 0, 420, c->minimumSizeHint().height());
        host.show();
        QApplication::processEvents();
    }
};

QList<int> phasesOf(TwParamCtrl* c, QList<int>* into)
{
    QObject::connect(c, &TwParamCtrl::dataChanged, [into](int phase, DForm*, void*, int, int) { into->append(phase); });
    return {};
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void click(QWidget* w, QPoint at, Qt::MouseButton b = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, at, b, b);
    mouse(w, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
}
void drag(QWidget* w, const std::vector<QPoint>& path)
{
    mouse(w, QEvent::MouseButtonPress, path.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < path.size(); ++i) mouse(w, QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, path.back(), Qt::LeftButton, Qt::NoButton);
}

// Answers the modal dialogs of the controls.
struct DialogAnswer {
    TwParamRunners old;
    explicit DialogAnswer(std::function<int(QDialog*)> f)
    {
        TwParamRunners r;
        r.dialog = std::move(f);
        old = TwSetParamRunners(r);
    }
    ~DialogAnswer() { TwSetParamRunners(old); }
};

} // namespace

TEST(SliderControl, StepsAndEnds)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    b.make();
    b.set(0, 0.42);
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl);
    QList<int> phases;
    phasesOf(sl, &phases);
    const int y = sl->valueArea->height() / 2;
    ASSERT_GT(sl->trackLength(), 20);
    // Left of the track: one step down, not below the range bottom.
    click(sl->valueArea, QPoint(sl->trackStart() - 4, y));
    EXPECT_NEAR(b.get(0), 0.41, 1e-12);
    EXPECT_EQ(phases, (QList<int>{3, 4}));
    b.set(0, 0.005);
    sl->refresh();
    click(sl->valueArea, QPoint(sl->trackStart() - 4, y));
    EXPECT_EQ(b.get(0), 0.0);
    // A right click on the track changes nothing and reports nothing.
    phases.clear();
    click(sl->valueArea, QPoint(sl->trackStart() + 10, y), Qt::RightButton);
    EXPECT_TRUE(phases.isEmpty());
    // A click on the track where the value already is: no change, and no undo point either.
    b.set(0, 0.0);
    sl->refresh();
    click(sl->valueArea, QPoint(sl->trackStart(), y));
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_FALSE(XoAccessHeld());
}

TEST(SliderControl, PlainFormEnds)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set 'Tension'", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    QList<double> values;
    QObject::connect(sl, &TwParamCtrl_Slider::valueChanged, [&](double v) { values << v; });
    const int y = sl->valueArea->height() / 2;
    const int right = sl->trackStart() + sl->trackLength() + 2;
    ASSERT_LT(right, sl->valueArea->width());
    click(sl->valueArea, QPoint(right, y));
    EXPECT_EQ(sl->value, 1);
    click(sl->valueArea, QPoint(right, y), Qt::RightButton);
    EXPECT_EQ(sl->value, 50);
    drag(sl->valueArea, {QPoint(sl->trackStart() + 20, y), QPoint(sl->trackStart() + 10, y), QPoint(2, y)});
    EXPECT_EQ(sl->value, -50);
    EXPECT_EQ(values.last(), -50);
    // The mapping across the track: the bottom at S, just below the top at S + L - 1.
    EXPECT_EQ(sl->valueByPos(sl->trackStart(), true), -50);
    EXPECT_EQ(sl->value, -50);
}

// Left clicks at the track's ends: its first column maps to the bottom, the column after its
// last steps up by one step; beside it a step of 0 counts as 1.
TEST(SliderControl, ClicksAtTheTracksEnds)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 10, -50, 50, 0, 2, "Set", "Value");
    auto* none = new TwParamCtrl_Slider(&host, 10, -50, 50, 0, 0, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    none->setGeometry(0, 60, 300, none->minimumSizeHint().height());
    host.resize(300, 120);
    host.show();
    QApplication::processEvents();
    const int y = sl->valueArea->height() / 2;
    const int S = sl->trackStart(), L = sl->trackLength();
    click(sl->valueArea, QPoint(S + L, y));
    EXPECT_EQ(sl->value, 12);
    click(sl->valueArea, QPoint(S, y));
    EXPECT_EQ(sl->value, -50);
    sl->setValue(10);
    click(sl->valueArea, QPoint(S - 1, y));
    EXPECT_EQ(sl->value, 8);
    click(none->valueArea, QPoint(none->trackStart() - 1, y));
    EXPECT_EQ(none->value, 9);
    click(none->valueArea, QPoint(none->trackStart() + none->trackLength(), y));
    EXPECT_EQ(none->value, 10);
}

TEST(SliderControl, PinAndNumberText)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    const int S = sl->trackStart(), L = sl->trackLength();
    for (double v : {-50.0, -12.5, 0.0, 33.0, 49.0}) {
        const int x = S + int(std::trunc((L - 1) * (v + 50) / 100));
        EXPECT_EQ(sl->pinRect(v).x(), x) << v;
        sl->setValue(v);
        const QImage img = sl->valueArea->grab().toImage();
        EXPECT_EQ(img.pixelColor(x + 1, sl->valueArea->height() / 2), TwParamCtrl::TWPC_PARAMCTRL_ACTIVE) << v;
    }
    EXPECT_EQ(TwSliderText(-2.7, 0), QStringLiteral("-2"));
    EXPECT_EQ(TwSliderText(2.7, 0), QStringLiteral("2"));
    EXPECT_EQ(TwSliderText(0.5, 2), QStringLiteral("0.50"));

    // A range of no width: the pin stays at the track start.
    auto* flat = new TwParamCtrl_Slider(&host, 5, 5, 5, 0, 1, "Set", "Value");
    flat->setGeometry(0, 30, 300, flat->minimumSizeHint().height());
    QApplication::processEvents();
    EXPECT_EQ(flat->pinRect(5).x(), flat->trackStart());
    EXPECT_EQ(flat->pinRect(9).x(), flat->trackStart());
}

// The range bottom text stands centred in the rectangle from x 12, as wide as the text, over
// the area's whole height.
TEST(SliderControl, BottomTextFromTwelvePixels)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    const QImage shown = sl->valueArea->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int W = sl->trackStart() - 2, H = shown.height();
    ASSERT_GT(W, 12);
    // The same text drawn by the rule on the area's background.
    QImage want(shown.width(), H, QImage::Format_RGB32);
    want.fill(shown.pixel(0, 0));
    {
        QPainter p(&want);
        p.setPen(TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT);
        p.setFont(sl->font());
        p.drawText(QRect(12, 0, sl->leftWidth, H), Qt::AlignCenter, TwSliderText(-50, 0));
    }
    int ink = 0, differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            differ += shown.pixel(x, y) != want.pixel(x, y);
            ink += want.pixel(x, y) != want.pixel(0, 0);
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(differ, 0);
}

// The value field's back tells when it edits the selected key; the time and the time segment
// reach the value and the curve editor; the editor sits right under the row.
TEST(SliderControl, SelectedKeyBackTimeAndSegment)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 0
    b.df.fieldAdd(DF_KEYFLOAT, "Fixed", 1); // 1
    b.df.paramSetFlags(1, XodfFlatten);
    b.make();
    t_Keyfloat* kf = b.df.dataKfGet(b.data, 0, 0);
    ASSERT_TRUE(kf);
    XoKfKeyAdd(kf, 0.0, 0, 0.25, 0, 0);
    XoKfKeyAdd(kf, 1.0, 0, 0.75, 0, 0);
    XoKfNearestKey(kf, 1.0)->flags |= 16;
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl && sl->poly);
    const QColor light(245, 245, 245), valueBack = TwParamCtrl::TWPC_PARAMCTRL_VALUEBACK;
    ASSERT_NE(valueBack, TwParamCtrl::TWPC_PARAMCTRL_BACK);
    TwParams::sliderAdjustsSelectedKey = true;
    sl->setOpen(1);
    EXPECT_EQ(TwEraseColor(sl->valueField), light);
    sl->setOpen(0); // closed: the control's time, not the key
    EXPECT_EQ(TwEraseColor(sl->valueField), valueBack);
    sl->setOpen(1);
    XoKfNearestKey(kf, 1.0)->flags &= ~16;
    emit sl->poly->SelectionChanged();
    EXPECT_EQ(TwEraseColor(sl->valueField), valueBack);
    TwParams::sliderAdjustsSelectedKey = false;
    XoKfNearestKey(kf, 1.0)->flags |= 16;
    emit sl->poly->SelectionChanged();
    EXPECT_EQ(TwEraseColor(sl->valueField), valueBack);
    XoKfNearestKey(kf, 1.0)->flags &= ~16;
    Shown f(b, 1);
    ASSERT_TRUE(f.c);
    f.c->setOpen(1);
    EXPECT_EQ(TwEraseColor(f.c->valueField), TwParamCtrl::TWPC_PARAMCTRL_BACK);

    // Open, the editor fills the added height right below the row.
    QApplication::processEvents();
    EXPECT_EQ(sl->grid->verticalSpacing(), 0);
    EXPECT_EQ(sl->poly->y(), sl->valueArea->geometry().bottom() + 1);
    EXPECT_EQ(sl->poly->height(), PARAM_POLY_VSIZE);

    // A new time shows the value there; the same time again reads nothing.
    sl->setTime(0.0);
    const QString atStart = sl->valueField->text();
    sl->setTime(1.0);
    const QString atEnd = sl->valueField->text();
    EXPECT_NE(atStart, atEnd);
    XoKfNearestKey(kf, 1.0)->v[0] = 0.5;
    sl->setTime(1.0);
    EXPECT_EQ(sl->valueField->text(), atEnd);
    sl->setTime(0.0);
    EXPECT_EQ(sl->valueField->text(), atStart);

    // The time segment becomes the curve's time range in the editor.
    sl->setTimeseg(2.0, 4.0);
    PolydiaItem* it = sl->poly->ItemByKf(kf);
    ASSERT_TRUE(it);
    EXPECT_DOUBLE_EQ(it->tstart, 2.0);
    EXPECT_DOUBLE_EQ(it->tend, 4.0);
}

TEST(SliderControl, EditCallbackOnADimensionOfNoWidth)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Gain", 1);
    b.df.paramSetDimensions(0, 2, 2, 0);
    b.make();
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl);
    DialogAnswer yes([](QDialog*) { return 1; });
    double v[3] = {0.5, 0, 0};
    EXPECT_EQ(sliderValueEditFunc(sl, v), 1);
    EXPECT_TRUE(std::isfinite(v[0]));
    EXPECT_DOUBLE_EQ(v[0], 0.5);
}

TEST(AngleControl, TurnsDegreesAndTheShortWay)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.df.fieldAdd(DF_ANGLE, "Spin", 1);
    b.df.paramSetDimensions(0, -10, 10, 0);
    b.make();
    Shown s(b, 0);
    auto* a = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(a);
    const double k = 360 / 6.283185293;
    auto at = [](double deg) {
        const double r = deg * M_PI / 180;
        return QPoint(int(std::lround(1000 * std::sin(r))), int(std::lround(-1000 * std::cos(r))));
    };
    auto degOf = [&](QPoint p) { return std::atan2(double(p.x()), double(-p.y())) * k; };
    // Hand at 350 degrees, pointer at 10: forward through zero.
    const QPoint ten = at(10), threeFifty = at(350);
    const double v1 = a->valueByPos(350.0 / 360, ten.x(), ten.y());
    EXPECT_NEAR(v1, 1 + degOf(ten) / 360, 1e-9);
    EXPECT_NEAR(v1, 1.0277777, 1e-3);
    const double v2 = a->valueByPos(10.0 / 360, threeFifty.x(), threeFifty.y());
    EXPECT_NEAR(v2, (degOf(threeFifty) + 360) / 360 - 1, 1e-9);
    EXPECT_NEAR(v2, -0.0277777, 1e-3);
    // The centre is taken as left; the opposite point goes back (pointer larger) or forward.
    EXPECT_NEAR(a->valueByPos(0, 0, 0), (4.71238896975 * k - 360) / 360, 1e-12);
    EXPECT_NEAR(a->valueByPos(0, 0, 5), -0.5, 1e-9);
    EXPECT_NEAR(a->valueByPos(0.75, 5, 0), 1.25, 1e-9); // hand 270, pointer 90: forward
    EXPECT_NEAR(a->valueByPos(-0.25, 5, 0), 0.25, 1e-9); // hand -90 is 270 on the dial: forward
    EXPECT_NEAR(a->valueByPos(0.5, 0, -5), 1.0, 1e-9); // hand 180, pointer straight up (0): forward
    // Text and hand of -1.125 turns.
    EXPECT_EQ(TwAngleText(-1.125, 2), QStringLiteral("-1x - 45.00\u00b0"));
    EXPECT_EQ(TwAngleText(0.125, 2), QStringLiteral("45.00\u00b0"));
    EXPECT_EQ(TwAngleText(1.125, 2), QStringLiteral("1x + 45.00\u00b0"));
    const QPoint hand = a->handEnd(-1.125) - QPoint(a->centreX, a->centreY);
    EXPECT_EQ(hand, QPoint(-int(15 * std::sqrt(0.5)), -int(15 * std::sqrt(0.5))));

    // With the default dimension 0..1 the dial drags end at 1 and at 0.
    Shown s2(b, 1);
    auto* d = qobject_cast<TwParamCtrl_Angle*>(s2.c);
    ASSERT_TRUE(d);
    QList<int> phases;
    phasesOf(d, &phases);
    const QPoint c(d->centreX, d->centreY);
    auto dial = [&](double deg) { return c + at(deg) / 100; };
    b.set(1, 350.0 / 360);
    d->refresh();
    drag(d->valueArea, {dial(350), dial(355), dial(5), dial(10)});
    EXPECT_EQ(b.get(1), 1.0);
    EXPECT_EQ(phases.first(), 3);
    EXPECT_EQ(phases.last(), 4);
    for (int i = 1; i + 1 < phases.size(); ++i) EXPECT_EQ(phases[i], 1);
    b.set(1, 10.0 / 360);
    d->refresh();
    drag(d->valueArea, {dial(10), dial(5), dial(355), dial(350)});
    EXPECT_EQ(b.get(1), 0.0);
    EXPECT_EQ(d->valueField->text(), QStringLiteral("0.00\u00b0"));
}

// The dial stops only at the dimension: an angle two degrees above its bottom is kept (the
// pointer may leave the dial while the button is held).
TEST(AngleControl, DialStopsAtTheDimensionOnly)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Spin", 1);
    b.make();
    Shown s(b, 0);
    auto* d = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(d);
    const QPoint c(d->centreX, d->centreY);
    auto dial = [&](double deg) {
        const double r = deg * M_PI / 180;
        return c + QPoint(int(std::lround(100 * std::sin(r))), int(std::lround(-100 * std::cos(r))));
    };
    const double k = 360 / 6.283185293;
    struct Case {
        double fromDeg, toDeg;
    } cases[] = {{30, 2}, {300, 358}};
    for (const Case& cs : cases) {
        b.set(0, cs.fromDeg / 360);
        d->refresh();
        drag(d->valueArea, {dial(cs.fromDeg), dial(cs.toDeg)});
        const QPoint p = dial(cs.toDeg) - c;
        const double want = std::atan2(double(p.x()), double(-p.y())) * k;
        EXPECT_NEAR(b.get(0), (want < 0 ? want + 360 : want) / 360, 1e-9) << cs.toDeg;
    }
}

// The angle dialog accepted without a change reports nothing; the dial's height with and
// without the curve editor.
TEST(AngleControl, UnchangedDialogReportsNothingAndHeights)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.make();
    b.set(0, 0.125);
    Shown s(b, 0);
    auto* a = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(a);
    a->refresh();
    QList<int> phases;
    phasesOf(a, &phases);
    {
        DialogAnswer yes([](QDialog*) { return 1; });
        a->valueMousePressed(nullptr);
    }
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_DOUBLE_EQ(b.get(0), 0.125);
    a->setOpen(0);
    EXPECT_EQ(a->minimumSizeHint(), QSize(4 * a->charWidth, 2 * a->radius + 4));
    a->setOpen(1);
    EXPECT_EQ(a->minimumSizeHint(), QSize(4 * a->charWidth, 2 * a->radius + 4 + PARAM_POLY_VSIZE));
    EXPECT_EQ(a->valueArea->height(), 2 * a->radius + 2);
}

TEST(ColorControl, StripAndChooserReports)
{
    Block b;
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    b.set(0, 0.5, 0.25, 1);
    Shown s(b, 0);
    auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
    ASSERT_TRUE(c);
    c->refresh();
    for (int x : {0, 100, 255}) EXPECT_EQ(QColor(c->strip.pixel(x, 0)), QColor(127, 63, 255)) << x;
    // Open: 64 pixels higher, the red, green and blue curves shown.
    b.set(0, 0.2, 0.5, 0.8);
    c->setTimeseg(0, 1);
    c->refresh();
    c->setOpen(0);
    const int closedHeight = c->height();
    c->setOpen(1);
    QApplication::processEvents();
    EXPECT_EQ(c->height(), closedHeight + PARAM_POLY_VSIZE);
    const QImage curves = c->poly->curves->grab().toImage();
    for (QColor col : {QColor(220, 0, 0), QColor(0, 230, 0), QColor(0, 0, 220)}) {
        int n = 0;
        for (int y = 0; y < curves.height(); ++y)
            for (int x = 0; x < curves.width(); ++x) n += curves.pixelColor(x, y) == col;
        EXPECT_GT(n, curves.width() / 2) << col.name().toStdString();
    }
    QList<int> phases;
    phasesOf(c, &phases);
    auto rgb = [&] {
        double v[3] = {0, 0, 0};
        b.df.dataVectorGet(b.data, 0, 0, 0, v);
        return std::vector<double>{v[0], v[1], v[2]};
    };
    bool lockFree = true;
    // Live changes: 1 each; accepting ends the edit with one 5.
    {
        DialogAnswer live([&](QDialog* d) {
            lockFree = lockFree && !XoAccessHeld();
            auto* dlg = qobject_cast<XoChooseColorDlg*>(d);
            emit dlg->colorChanged(1, 0, 0, 1);
            emit dlg->colorChanged(0, 1, 0, 1);
            return 1;
        });
        c->valueArea->setFocus();
        click(c->valueArea, QPoint(5, 3));
    }
    EXPECT_EQ(phases, (QList<int>{1, 1, 5}));
    EXPECT_EQ(rgb(), (std::vector<double>{0, 1, 0}));
    // Cancelled after live changes: the starting colour comes back with a 1 (no undo point).
    phases.clear();
    {
        DialogAnswer cancel([&](QDialog* d) {
            emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0, 0, 1, 1);
            return 0;
        });
        click(c->valueArea, QPoint(5, 3));
    }
    EXPECT_EQ(phases, (QList<int>{1, 1}));
    EXPECT_EQ(rgb(), (std::vector<double>{0, 1, 0}));
    // Cancelled without live changes: nothing.
    phases.clear();
    {
        DialogAnswer no([](QDialog*) { return 0; });
        click(c->valueArea, QPoint(5, 3));
    }
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_TRUE(lockFree);
    EXPECT_FALSE(XoAccessHeld());
}

// The chooser opens on the colour at the current time, each component held within 0 to 1;
// accepted untouched, that colour is what gets written, with one 7.
TEST(ColorControl, ChooserStartsFromTheHeldColour)
{
    struct Case {
        double in[3];
        double held[3];
    };
    const Case cases[] = {
        {{0.2, 0.5, 0.8}, {0.2, 0.5, 0.8}},
        {{0.9, 0.1, 0.4}, {0.9, 0.1, 0.4}},
        {{1.5, -0.25, 0.3}, {1, 0, 0.3}},
        {{-1, 0.6, 2}, {0, 0.6, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.in[0] << ' ' << k.in[1] << ' ' << k.in[2]);
        Block b;
        b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
        b.make();
        b.set(0, k.in[0], k.in[1], k.in[2]);
        Shown s(b, 0);
        auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
        ASSERT_TRUE(c);
        QList<int> phases;
        phasesOf(c, &phases);
        double shown[3] = {-1, -1, -1};
        {
            DialogAnswer yes([&](QDialog* d) {
                auto* dlg = qobject_cast<XoChooseColorDlg*>(d);
                if (!dlg) return 0;
                shown[0] = dlg->redField()->value;
                shown[1] = dlg->greenField()->value;
                shown[2] = dlg->blueField()->value;
                return 1;
            });
            click(c->valueArea, QPoint(5, 3));
        }
        EXPECT_EQ(phases, (QList<int>{7}));
        double v[3] = {-1, -1, -1};
        b.df.dataVectorGet(b.data, 0, 0, 0, v);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(shown[i], k.held[i] * 255, 0.5) << i;
            EXPECT_NEAR(v[i], k.held[i], 1e-9) << i;
        }
    }
}

// The strip samples the colour at relative times i / 255, each component times 255 cut toward
// zero and held within 0 to 255, whatever the control's current time.
TEST(ColorControl, StripFollowsACurveThatChangesInTime)
{
    Block b;
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    t_Keyfloat* kf = b.df.dataKfGet(b.data, 0, 0);
    ASSERT_TRUE(kf);
    XoKfReset(kf);
    XoKfKeyAdd(kf, 0, 0, 0, 1.5, 0.5);
    XoKfKeyAdd(kf, 1, 0, 1, -0.5, 0.25);
    Shown s(b, 0);
    auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
    ASSERT_TRUE(c);
    c->setTime(0.75);
    c->refresh();
    auto byte = [](double v) { return int(std::clamp(std::trunc(v * 255), 0.0, 255.0)); };
    int differing = 0;
    for (int i = 0; i < 256; ++i) {
        double v[3] = {0, 0, 0};
        b.df.dataVectorGet(b.data, 0, 0, i / 255.0, v);
        const QColor want(byte(v[0]), byte(v[1]), byte(v[2]));
        if (QColor(c->strip.pixel(i, 0)) != want) ++differing;
        EXPECT_EQ(qAlpha(c->strip.pixel(i, 0)), 255) << i;
    }
    EXPECT_EQ(differing, 0);
    // The ends are the keys: green above 1 and below 0 held at 255 and 0.
    EXPECT_EQ(QColor(c->strip.pixel(0, 0)), QColor(0, 255, 127));
    EXPECT_EQ(QColor(c->strip.pixel(255, 0)), QColor(255, 0, 63));
    // Red rises along the strip.
    EXPECT_LT(qRed(c->strip.pixel(64, 0)), qRed(c->strip.pixel(192, 0)));
}

// ------------------------------------------------------------------ in the effects window

namespace {

struct Holds {
    static std::vector<QString>& all()
    {
        static std::vector<QString> v;
        return v;
    }
    Holds()
    {
        all().clear();
        TwUndoHooks h;
        h.hold = [](TwProject*, const QString& t) { all().push_back(t); };
        h.holdSerial = [](TwProject*, unsigned, const QString& t) { all().push_back(t); };
        TwSetUndoHooks(&h);
    }
    ~Holds() { TwSetUndoHooks(nullptr); }
    static size_t count() { return all().size(); }
};

} // namespace

TEST(ControlsInTheEffectsWindow, EveryDragIsOneUndoStep)
{
    vmtest::superclip();
    vmtest::Effects fx;
    auto* e = new TwEffect(QStringLiteral("Filters/Mix"), "test.Filters/Mix", 3, nullptr);
    e->df = new DForm;
    e->df->fieldAdd(DF_KEYFLOAT, "Level", 1);
    e->df->fieldAdd(DF_ANGLE, "Turn", 1);
    e->df->fieldAdd(DF_RGBCOLOR, "Tint", 1);
    e->type = 2;
    e->hasCode = true;
    e->addList(nullptr);
    fx.all.push_back(e);
    TwProject* p;
    TwClip* clip = TwClip::TwClipNew(e);
    {
        XoAccessLocker lock;
        p = new TwProject;
        VmTrack* t = p->addTimeline(nullptr)->addTrack(nullptr);
        t->clipPlace(clip, 0, 4);
    }
    Holds holds;
    TwParamDlg::oneCreate(nullptr);
    TwParamDlg* w = TwParamDlg::one();
    w->addClip(clip);
    w->resize(500, 600);
    w->show();
    QApplication::processEvents();
    auto ctrl = [&](int n) { return w->panel()->blockOf(clip)->findCtrl(clip->data, n, 0); };
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(ctrl(0));
    auto* an = qobject_cast<TwParamCtrl_Angle*>(ctrl(1));
    ASSERT_TRUE(sl && an);
    QApplication::processEvents();

    // The slider's pin dragged along the track: one step.
    const int y = sl->valueArea->height() / 2, S = sl->trackStart();
    drag(sl->valueArea, {QPoint(S + 10, y), QPoint(S + 20, y), QPoint(S + 30, y), QPoint(S + 40, y)});
    EXPECT_EQ(Holds::count(), 1u);
    const double stored = clip->effect->df->dataKfGet(clip->data, 0, 0)->first->v[0];
    EXPECT_NEAR(stored, double(40) / sl->trackLength(), 1e-9);
    // Pressed and released where the value is: none.
    drag(sl->valueArea, {QPoint(S + 40, y), QPoint(S + 40, y)});
    EXPECT_EQ(Holds::count(), 1u);

    // The key dragged in the slider's curve editor: one step.
    if (!sl->isOpen) sl->setOpen(1);
    QApplication::processEvents();
    PolyCurves* area = sl->poly->curves;
    ASSERT_GT(area->height(), 20);
    t_Key* key = clip->effect->df->dataKfGet(clip->data, 0, 0)->first;
    const QPoint k(area->x_by_t(sl->poly->keyFraction(sl->poly->items, key)), area->y_by_v(key->v[0]));
    drag(area, {k, k + QPoint(0, -2), k + QPoint(0, -4), k + QPoint(0, -6)});
    EXPECT_EQ(Holds::count(), 2u);
    EXPECT_GT(key->v[0], stored);
    // A press and release on the key: none.
    const QPoint k2(area->x_by_t(sl->poly->keyFraction(sl->poly->items, key)), area->y_by_v(key->v[0]));
    drag(area, {k2, k2});
    EXPECT_EQ(Holds::count(), 2u);

    // The dial turned: one step; turned back onto itself: none.
    const QPoint c(an->centreX, an->centreY);
    QList<int> dial;
    phasesOf(an, &dial);
    drag(an->valueArea, {c + QPoint(10, -3), c + QPoint(10, 0), c + QPoint(10, 5)});
    EXPECT_EQ(Holds::count(), 3u);
    EXPECT_EQ(dial, (QList<int>{3, 1, 1, 4})); // press, two moves, release
    drag(an->valueArea, {c + QPoint(10, 5), c + QPoint(10, 5)});
    EXPECT_EQ(Holds::count(), 3u);

    // The colour chooser with live changes: one step; cancelled: none.
    auto* col = qobject_cast<TwParamCtrl_Color*>(ctrl(2));
    ASSERT_TRUE(col);
    {
        DialogAnswer live([](QDialog* d) {
            emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0.5, 0.25, 1, 1);
            emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0.5, 0.25, 0.5, 1);
            return 1;
        });
        click(col->valueArea, QPoint(5, 3));
    }
    EXPECT_EQ(Holds::count(), 4u);
    {
        DialogAnswer cancel([](QDialog* d) {
            emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0, 0, 0, 1);
            return 0;
        });
        click(col->valueArea, QPoint(5, 3));
    }
    EXPECT_EQ(Holds::count(), 4u);
    for (const QString& t : Holds::all())
        EXPECT_TRUE(t.endsWith(QStringLiteral("of 'Mix' changed"))) << t.toStdString();
    EXPECT_FALSE(XoAccessHeld());

    TwParamDlg::oneDelete();
    XoAccessLocker lock;
    delete p;
}

// The control's curve editor shows only its own time scale (no message bar, value scale or
// name), and follows a new time base; the same time base again changes nothing.
TEST(SliderControl, CurveEditorLookAndTimeBase)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    b.make();
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl && sl->poly);
    EXPECT_EQ(sl->poly->dispFlags & (POLY_STATUSLINE | POLY_INTERNAL_VSCALE | POLY_INTERNAL_NAME | POLY_INTERNAL_HSCALE),
              unsigned(POLY_INTERNAL_HSCALE));
    EXPECT_EQ(sl->poly->minimumHeight(), 64);
    sl->setTimebase(30);
    EXPECT_EQ(sl->poly->timebase, 30);
    sl->poly->SetTimebase(12);
    sl->setTimebase(30); // unchanged for the control: not passed on again
    EXPECT_EQ(sl->poly->timebase, 12);
    sl->setTimebase(25);
    EXPECT_EQ(sl->poly->timebase, 25);
}

// The area shows the strip inside a one-pixel outline drawn round the whole area.
TEST(ColorControl, StripInsideAnOutlineOfTheWholeArea)
{
    Block b;
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    b.set(0, 0, 1, 0);
    Shown s(b, 0);
    auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
    ASSERT_TRUE(c && c->valueArea);
    c->refresh();
    const QImage img = c->valueArea->grab().toImage();
    const int w = img.width(), h = img.height();
    ASSERT_GT(w, 4);
    ASSERT_GT(h, 4);
    const QColor pen = QColor(img.pixel(0, 0));
    ASSERT_NE(pen, QColor(0, 255, 0));
    for (QPoint p : {QPoint(w - 1, h / 2), QPoint(0, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(w - 1, h - 1)})
        EXPECT_EQ(QColor(img.pixel(p)), pen) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(1, 1), QPoint(w - 2, h / 2), QPoint(w / 2, h - 2)})
        EXPECT_EQ(QColor(img.pixel(p)), QColor(0, 255, 0)) << p.x() << "," << p.y();
}

// The strip is scaled smoothly into the area less its one-pixel outline, (1, 1) to (w - 2, h - 2):
// every pixel inside the outline is the strip drawn so.
TEST(ColorControl, StripScaledIntoTheAreaLessTheOutline)
{
    Block b;
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    t_Keyfloat* kf = b.df.dataKfGet(b.data, 0, 0);
    ASSERT_TRUE(kf);
    XoKfReset(kf);
    XoKfKeyAdd(kf, 0, 0, 1, 0, 0);
    XoKfKeyAdd(kf, 1, 0, 0, 0, 1);
    Shown s(b, 0);
    auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
    ASSERT_TRUE(c && c->valueArea);
    c->refresh();
    const QImage shown = c->valueArea->grab().toImage();
    const int w = shown.width(), h = shown.height();
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 4);
    QImage want(w, h, shown.format());
    want.fill(Qt::white);
    {
        QPainter p(&want);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRect(1, 1, w - 2, h - 2), c->strip);
    }
    int differ = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) differ += shown.pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

// Made outside a clip, the slider's and the angle's curves span the key times 0 to 1 in their
// curve editors: a key time is its own absolute time.
TEST(SliderControl, CurvesSpanZeroToOneUntilATimeSegmentComes)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 0
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);     // 1
    b.make();
    for (int field : {0, 1}) {
        Shown s(b, field);
        auto* k = dynamic_cast<TwParamCtrl_Keyed*>(s.c);
        ASSERT_TRUE(k && k->poly) << field;
        PolydiaItem* it = k->poly->ItemByKf(b.df.dataKfGet(b.data, field, 0));
        ASSERT_TRUE(it) << field;
        EXPECT_EQ(it->tstart, 0.0) << field;
        EXPECT_EQ(it->tend, 1.0) << field;
        EXPECT_EQ(it->absOf(0.25), 0.25) << field;
    }
}

// The pin is 3 by 5 pixels with its top 2 above the area's middle; at a limited end 2 wide.
TEST(SliderControl, PinRectangleSizes)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    const int S = sl->trackStart(), L = sl->trackLength(), y = sl->valueArea->height() / 2;
    const int x = S + int(std::trunc((L - 1) * 62.5 / 100));
    EXPECT_EQ(sl->pinRect(12.5), QRect(x, y - 2, 3, 5));
    sl->bottomLimited = true;
    sl->topLimited = true;
    EXPECT_EQ(sl->pinRect(-50), QRect(S + 1, y - 2, 2, 5));
    EXPECT_EQ(sl->pinRect(50), QRect(S + L - 2, y - 2, 2, 5));
    // Painted: the rows above and below the pin stay clear.
    sl->setValue(12.5);
    const QImage img = sl->valueArea->grab().toImage();
    const QColor active = TwParamCtrl::TWPC_PARAMCTRL_ACTIVE;
    EXPECT_EQ(img.pixelColor(x + 1, y + 2), active);
    EXPECT_EQ(img.pixelColor(x + 1, y - 2), active);
    EXPECT_NE(img.pixelColor(x + 1, y + 3), active);
    EXPECT_NE(img.pixelColor(x + 1, y - 3), active);
}

// The end ticks: a line from y - 4 to y + 4 at the track's start when the bottom is limited and
// at its end when the top is; an end that is not limited has only the track's pixel.
TEST(SliderControl, EndTicksOfLimitedEnds)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    const int S = sl->trackStart(), L = sl->trackLength(), y = sl->valueArea->height() / 2;
    ASSERT_GE(y, 5);
    ASSERT_LT(y + 5, sl->valueArea->height());
    const QColor ink = TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT;
    auto column = [&](int x) {
        const QImage img = sl->valueArea->grab().toImage();
        QString s;
        for (int r = y - 5; r <= y + 5; ++r) s += img.pixelColor(x, r) == ink ? QLatin1Char('x') : QLatin1Char('.');
        return s;
    };
    const QString none = QStringLiteral(".....x....."), tick = QStringLiteral(".xxxxxxxxx.");
    const struct {
        bool bottom, top;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& k : cases) {
        sl->bottomLimited = k.bottom;
        sl->topLimited = k.top;
        EXPECT_EQ(column(S), k.bottom ? tick : none) << k.bottom << k.top;
        EXPECT_EQ(column(S + L), k.top ? tick : none) << k.bottom << k.top;
    }
}

// Erasing the pin fills its rectangle with the background and draws the track line through it
// again, on the area's middle row, from the track's start to its end.
TEST(SliderControl, ErasedPinLeavesTheTrackLine)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    (void)sl->valueArea->grab();
    const int S = sl->trackStart(), L = sl->trackLength(), y = sl->valueArea->height() / 2;
    const QRect pin = sl->pinRect(12.5);
    const QColor ink = TwParamCtrl::TWPC_PARAMCTRL_VALUETEXT, back = TwEraseColor(sl->valueArea);
    const QColor other(255, 0, 255);
    ASSERT_NE(ink, back);
    QImage img(sl->valueArea->size(), QImage::Format_ARGB32);
    img.fill(other);
    {
        QPainter p(&img);
        sl->areaDrawPin(&p, 12.5, false);
    }
    for (int r = pin.top() - 1; r <= pin.bottom() + 1; ++r) {
        QString want, got;
        for (int x = S - 1; x <= S + L + 1; ++x) {
            const bool line = r == y && x >= S && x <= S + L;
            want += line ? QLatin1Char('x') : pin.contains(x, r) ? QLatin1Char('.') : QLatin1Char('o');
            const QColor c = img.pixelColor(x, r);
            got += c == ink    ? QLatin1Char('x')
                   : c == back  ? QLatin1Char('.')
                   : c == other ? QLatin1Char('o')
                                : QLatin1Char('?');
        }
        EXPECT_EQ(got, want) << r;
    }
}

// The dial's circle is drawn round the centre in the line pen, reaching the radius on the left,
// right and bottom, with the zero tick from the top half way to the centre.
TEST(AngleControl, CircleRoundTheCentreAndZeroTick)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.make();
    b.set(0, 0.625); // the hand points down to the left, away from the points looked at
    Shown s(b, 0);
    auto* a = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(a && a->valueArea);
    a->refresh();
    const QImage shown = a->valueArea->grab().toImage();
    const int cx = 20, cy = 16, r = 15;
    const QColor line = TwParamCtrl::TWPC_PARAMCTRL_LINE;
    for (QPoint at : {QPoint(cx - r, cy), QPoint(cx + r, cy), QPoint(cx, cy + r), QPoint(cx, cy - r),
                      QPoint(cx, cy - r / 2)})
        EXPECT_EQ(shown.pixelColor(at), line) << at.x() - cx << "," << at.y() - cy;
    // Inside the ring and below the tick, off the hand: not drawn in the line pen.
    for (QPoint at : {QPoint(cx - r + 2, cy), QPoint(cx + r - 2, cy), QPoint(cx, cy - r / 2 + 2)})
        EXPECT_NE(shown.pixelColor(at), line) << at.x() - cx << "," << at.y() - cy;
}

// The dial's hub: rings of 5, 3 and 1 pixels round the centre, over the hand, in the active pen.
TEST(AngleControl, HubRingsRoundTheCentre)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.make();
    b.set(0, 0.125);
    Shown s(b, 0);
    auto* a = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(a && a->valueArea);
    a->refresh();
    const QImage shown = a->valueArea->grab().toImage();
    // Radius 15: the centre at (15 + 5, 15 + 1) in the area.
    const int cx = 20, cy = 16;
    EXPECT_EQ(QPoint(a->centreX, a->centreY), QPoint(cx, cy));
    QImage ref(shown.size(), QImage::Format_RGB32);
    ref.fill(Qt::white);
    {
        QPainter p(&ref);
        p.setBrush(Qt::NoBrush);
        p.setPen(TwParamCtrl::TWPC_PARAMCTRL_ACTIVE);
        p.drawLine(QPoint(cx, cy), a->handEnd(a->value));
        p.drawEllipse(cx - 2, cy - 2, 5, 5);
        p.drawEllipse(cx - 1, cy - 1, 3, 3);
        p.drawEllipse(cx, cy, 1, 1);
    }
    const QColor active = TwParamCtrl::TWPC_PARAMCTRL_ACTIVE;
    int inked = 0;
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x) {
            const bool want = ref.pixelColor(x, y) == active;
            EXPECT_EQ(shown.pixelColor(x, y) == active, want) << x - cx << "," << y - cy;
            inked += want;
        }
    EXPECT_GT(inked, 8);
}

// The value dialog's limits panel of a slider with a range: a new range bottom alone, or a new
// top alone, is stored in the block; the value is kept when only the limits change.
TEST(SliderControl, DialogStoresARangeWithOneEndChanged)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Level", 1);
    b.make();
    b.set(0, 0.25);
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl);
    double bottom0 = 0, top0 = 0;
    ASSERT_TRUE(b.df.dataFloatABottomTopGet(b.data, 0, 0, &bottom0, &top0));
    ASSERT_LT(bottom0, top0);
    struct Case {
        const char* box;
        double v, bottom, top;
    } cases[] = {{"MinValueBox", bottom0 + 0.125, bottom0 + 0.125, top0},
                 {"MaxValueBox", top0 - 0.25, bottom0 + 0.125, top0 - 0.25}};
    for (const Case& c : cases) {
        int asked = 0;
        {
            DialogAnswer edit([&](QDialog* d) {
                ++asked;
                auto* box = d->findChild<QLineEdit*>(QString::fromLatin1(c.box));
                if (!box) return 0;
                box->setText(QString::number(c.v));
                qobject_cast<XoChooseFloatDlg*>(d)->accept();
                return 1;
            });
            sl->valueMousePressed(nullptr);
        }
        EXPECT_EQ(asked, 1) << c.box;
        double bottom = 0, top = 0;
        ASSERT_TRUE(b.df.dataFloatABottomTopGet(b.data, 0, 0, &bottom, &top));
        EXPECT_DOUBLE_EQ(bottom, c.bottom) << c.box;
        EXPECT_DOUBLE_EQ(top, c.top) << c.box;
        EXPECT_DOUBLE_EQ(sl->rangeBottom, c.bottom) << c.box;
        EXPECT_DOUBLE_EQ(sl->rangeTop, c.top) << c.box;
        EXPECT_DOUBLE_EQ(b.get(0), 0.25) << c.box;
    }
}

// An accepted number dialog: the plain form keeps the number and announces it; the field form
// writes it into the curve at the control's time and reports one whole edit.
TEST(SliderControl, AcceptedDialogValueGoesWhereTheFormKeepsIt)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Level", 1);
    b.make();
    b.set(0, 0.25);
    Shown s(b, 0);
    QWidget host;
    TwParamCtrl_Slider plain(&host, 12.5, -50, 50, 1, 1, "Set", "Value");
    for (auto* sl : {qobject_cast<TwParamCtrl_Slider*>(s.c), &plain}) {
        ASSERT_TRUE(sl);
        const bool field = sl != &plain;
        const double typed = field ? 0.625 : -20.5;
        QList<int> phases;
        phasesOf(sl, &phases);
        QList<double> announced;
        QObject::connect(sl, &TwParamCtrl_Slider::valueChanged, [&announced](double v) { announced.append(v); });
        {
            DialogAnswer edit([&](QDialog* d) {
                auto* box = d->findChild<QLineEdit*>(QStringLiteral("ValueBox"));
                if (!box) return 0;
                box->setText(QString::number(typed));
                qobject_cast<XoChooseFloatDlg*>(d)->accept();
                return 1;
            });
            sl->valueMousePressed(nullptr);
        }
        EXPECT_DOUBLE_EQ(sl->curvalue(), typed) << field;
        if (field) {
            EXPECT_DOUBLE_EQ(b.get(0), typed);
            EXPECT_EQ(phases, QList<int>{7});
            EXPECT_TRUE(announced.isEmpty());
        } else {
            EXPECT_TRUE(phases.isEmpty());
            EXPECT_EQ(announced, QList<double>{typed});
        }
    }
}

// A new value repaints the old pin's place and the new pin's, each with a pixel round it, and
// nothing else of the area.
TEST(SliderControl, NewValueRepaintsTheTwoPins)
{
    QWidget host;
    auto* sl = new TwParamCtrl_Slider(&host, 0, -50, 50, 0, 1, "Set", "Value");
    sl->setGeometry(0, 0, 300, sl->minimumSizeHint().height());
    host.resize(300, 60);
    host.show();
    QApplication::processEvents();
    struct Log : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } log;
    sl->valueArea->installEventFilter(&log);
    const QRect before = sl->pinRect(sl->value), after = sl->pinRect(30);
    ASSERT_FALSE(before.intersects(after));
    sl->setValue(30);
    QApplication::processEvents();
    const QRegion want = QRegion(before.adjusted(-1, -1, 1, 1)) + QRegion(after.adjusted(-1, -1, 1, 1));
    EXPECT_EQ(log.region, want);
    sl->valueArea->removeEventFilter(&log);
}

// Before its first paint the dial already has its radius of 15 and its centre at (20, 16), so
// that a press finds the angle; the area is 2 radii and 2 high, the control 2 radii and 4.
TEST(AngleControl, CentreAndHeightsBeforeTheFirstPaint)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.make();
    TwParamCtrl_Angle a(nullptr, &b.df, b.data, 0, 0);
    EXPECT_EQ(a.radius, 15);
    EXPECT_EQ(QPoint(a.centreX, a.centreY), QPoint(20, 16));
    ASSERT_TRUE(a.valueArea);
    EXPECT_EQ(a.valueArea->minimumHeight(), 32);
    EXPECT_EQ(a.valueArea->maximumHeight(), 32);
    EXPECT_EQ(a.minimumSizeHint(), QSize(4 * a.charWidth, 34 + (a.isOpen ? PARAM_POLY_VSIZE : 0)));
}

// A control of a one-field block of the type, made on a curve with the closed flag (bit 0) clear
// and set, with and without another flag: check(control, flags, open) sees each one made, open
// exactly when the flag is clear.
template <class Control, class Check>
void eachClosedFlag(int type, const char* name, Check check)
{
    const struct {
        unsigned flags;
        bool open;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& k : cases) {
        Block b;
        b.df.fieldAdd(type, name, 1);
        b.make();
        t_Keyfloat* kf = b.df.dataKfGet(b.data, 0, 0);
        ASSERT_TRUE(kf);
        kf->flags = k.flags;
        Control c(nullptr, &b.df, b.data, 0, 0);
        check(c, k.flags, k.open);
    }
}

// The angle control is made open when its curve's closed flag (bit 0) is clear, closed when it is
// set, whatever the curve's other flags.
TEST(AngleControl, MadeOpenByTheCurvesClosedFlag)
{
    eachClosedFlag<TwParamCtrl_Angle>(DF_ANGLE, "Turn", [](TwParamCtrl_Angle& a, unsigned flags, bool open) {
        EXPECT_EQ(a.isOpen, open) << flags;
        EXPECT_EQ(a.minimumSizeHint().height(), 34 + (open ? PARAM_POLY_VSIZE : 0)) << flags;
    });
}

// The colour control is made open when its curve's closed flag (bit 0) is clear and closed when
// it is set, whatever the curve's other flags; open, it is 64 pixels higher.
TEST(ColorControl, MadeOpenByTheCurvesClosedFlag)
{
    eachClosedFlag<TwParamCtrl_Color>(DF_RGBCOLOR, "Tint", [](TwParamCtrl_Color& c, unsigned flags, bool open) {
        EXPECT_EQ(c.isOpen, open) << flags;
        EXPECT_EQ(c.minimumSizeHint().height(), c.lineHeight + 4 + (open ? PARAM_POLY_VSIZE : 0)) << flags;
        EXPECT_EQ(c.height(), c.minimumSizeHint().height()) << flags;
    });
}

// The slider's and the angle's curves: drawn in the active colour (128, 0, 0) with the other two
// colours black, the angle's as an angle; their curve editor at least 64 high on the dialog
// colour darkened by 115, in grid row 1 over the three columns.
TEST(AngleControl, CurvesInTheActiveColourUnderTheControl)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    b.make();
    for (int field : {0, 1}) {
        Shown s(b, field);
        auto* k = qobject_cast<TwParamCtrl_Keyed*>(s.c);
        ASSERT_TRUE(k && k->poly && k->poly->items) << field;
        const PolydiaItem* it = k->poly->items;
        EXPECT_EQ(it->colors[0], QColor(128, 0, 0)) << field;
        EXPECT_EQ(it->colors[1], QColor(Qt::black)) << field;
        EXPECT_EQ(it->colors[2], QColor(Qt::black)) << field;
        EXPECT_EQ(it->kind, field == 0 ? POLY_KIND_ANGLE : POLY_KIND_NUMBER) << field;
        EXPECT_EQ(k->poly->minimumHeight(), 64) << field;
        EXPECT_EQ(TwEraseColor(k->poly), TwParamCtrl::TWPC_PARAMDLG_BACK.darker(115)) << field;
        int row = -1, col = -1, rs = 0, cs = 0;
        k->grid->getItemPosition(k->grid->indexOf(k->poly), &row, &col, &rs, &cs);
        EXPECT_EQ(QRect(col, row, cs, rs), QRect(0, 1, 3, 1)) << field;
    }
}

// The angle's value dialog works in degrees: a turn and a quarter typed in comes back as 1.25, from
// the field's own press and from the curve editor's key edit alike; a cancelled dialog changes
// nothing.
TEST(AngleControl, ValueDialogsWorkInDegrees)
{
    Block b;
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);
    b.make();
    b.set(0, 0.125);
    Shown s(b, 0);
    auto* a = qobject_cast<TwParamCtrl_Angle*>(s.c);
    ASSERT_TRUE(a);
    a->refresh();
    QStringList shown;
    auto answer = [&shown](QDialog* d) {
        auto* ad = qobject_cast<XoChooseAngleDlg*>(d);
        if (!ad) return 0;
        shown << ad->turnsBox()->text() + QLatin1Char('/') + ad->degreesBox()->text();
        ad->turnsBox()->setText(QStringLiteral("1"));
        ad->degreesBox()->setText(QStringLiteral("90"));
        ad->accept();
        return ad->result();
    };
    double v[3] = {0.375, 0, 0};
    {
        DialogAnswer yes(answer);
        EXPECT_EQ(angleValueEditFunc(a, v), 1);
    }
    EXPECT_DOUBLE_EQ(v[0], 1.25);
    {
        DialogAnswer no([](QDialog*) { return 0; });
        EXPECT_EQ(angleValueEditFunc(a, v), 0);
    }
    EXPECT_DOUBLE_EQ(v[0], 1.25);

    QList<int> phases;
    phasesOf(a, &phases);
    {
        DialogAnswer no([](QDialog*) { return 0; });
        a->valueMousePressed(nullptr);
    }
    EXPECT_DOUBLE_EQ(b.get(0), 0.125);
    EXPECT_TRUE(phases.isEmpty());
    {
        DialogAnswer yes(answer);
        a->valueMousePressed(nullptr);
    }
    EXPECT_DOUBLE_EQ(b.get(0), 1.25);
    EXPECT_EQ(phases, QList<int>{7});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("0/135"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("0/45"))) << shown[1].toStdString();
}

// Once an edit in the curve editor has ended, the control's next refresh repaints the curves
// again (during the edit it leaves them alone).
TEST(SliderControl, RefreshAfterACurveEditRepaintsTheCurves)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    b.make();
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl && sl->poly && sl->poly->curves);
    sl->setOpen(1);
    s.c->setGeometry(0, 0, 420, s.c->minimumSizeHint().height());
    QApplication::processEvents();
    ASSERT_TRUE(sl->poly->curves->isVisible());
    struct Log : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } log;
    sl->poly->curves->installEventFilter(&log);
    for (const char* step : {"items edit", "edit complete"}) {
        if (step[0] == 'i')
            emit sl->poly->ItemsChanged();
        else
            emit sl->poly->EndOfEditing(QString());
        QApplication::processEvents();
        log.paints = 0;
        b.set(0, sl->value + 3);
        sl->refresh();
        QApplication::processEvents();
        EXPECT_GT(log.paints, 0) << step;
    }
    sl->poly->curves->removeEventFilter(&log);
}

// A time picked in the curve editor of a slider, an angle or a colour control is the control's
// own time report, the same seconds.
TEST(KeyedControls, TheCurveEditorsPickedTimeIsReported)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 0
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);     // 1
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);  // 2
    b.make();
    for (int field : {0, 1, 2}) {
        Shown s(b, field);
        auto* k = dynamic_cast<TwParamCtrl_Keyed*>(s.c);
        ASSERT_TRUE(k && k->poly) << field;
        QList<double> times;
        QObject::connect(k, &TwParamCtrl::timeChanged, [&](double t) { times.append(t); });
        emit k->poly->TimeSignal(1.25);
        emit k->poly->TimeSignal(0.0);
        EXPECT_EQ(times, (QList<double>{1.25, 0.0})) << field;
    }
}

// A value dialog stands 32 pixels below the bottom of the value field and 32 right of the
// control while it has 81 pixels to spare below; with less it stands above the field, 64 pixels
// clear of it.
TEST(KeyedControls, ValueDialogBelowTheFieldWhileThereIsRoom)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1);
    b.make();
    Shown s(b, 0);
    ASSERT_TRUE(s.c && s.c->valueField && s.c->screen());
    const int desk = s.c->screen()->geometry().height();
    QDialog d;
    d.setFixedSize(120, 90);
    QWidget* vf = s.c->valueField;
    const int fieldHeight = vf->height();
    ASSERT_GT(fieldHeight, 0);
    struct Case {
        int spare; // desk - (g.y + dialog height + 81)
        bool below;
    } cases[] = {{0, true}, {1, true}, {-1, false}, {-40, false}};
    for (const Case& c : cases) {
        // Move the host so that the field's bottom edge lands where the case wants it.
        const int gy = desk - c.spare - 90 - 81;
        const int now = vf->mapToGlobal(QPoint(0, vf->height())).y();
        s.host.move(s.host.x(), s.host.y() + gy - now);
        QApplication::processEvents();
        const QPoint g = vf->mapToGlobal(QPoint(0, vf->height()));
        ASSERT_EQ(g.y(), gy) << c.spare;
        TwPlaceValueDialog(&d, s.c);
        EXPECT_EQ(d.y(), c.below ? gy + 32 : gy - fieldHeight - 90 - 64) << c.spare;
        EXPECT_EQ(d.x(), s.c->mapToGlobal(QPoint(s.c->x(), 0)).x() + 32) << c.spare;
    }
}

// A plain slider shows its value as soon as it is made, in its digits.
TEST(KeyedControls, PlainSliderShowsItsValueAtOnce)
{
    QWidget host;
    TwParamCtrl_Slider sl(&host, 12.5, -50, 50, 1, 1, "Set", "Value");
    ASSERT_TRUE(sl.valueField);
    EXPECT_EQ(sl.valueField->text(), QStringLiteral("12.5"));
    EXPECT_EQ(sl.curvalue(), 12.5);
}

// Bound to another block of the same form, the slider and the colour control show that block's
// values at once, and their curve editors follow that block's curves.
TEST(KeyedControls, ReboundControlsShowTheOtherBlocksValues)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Level", 1);
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    b.set(0, 0.25);
    b.set(1, 0.5, 0.25, 1);
    void* other = b.df.dataCreate();
    const double level[3] = {0.75, 0, 0}, tint[3] = {1, 0.5, 0};
    b.df.dataVectorNearestSet(other, 0, 0, 0, level);
    b.df.dataVectorNearestSet(other, 1, 0, 0, tint);
    {
        Shown s0(b, 0), s1(b, 1);
        auto* sl = qobject_cast<TwParamCtrl_Slider*>(s0.c);
        auto* c = qobject_cast<TwParamCtrl_Color*>(s1.c);
        ASSERT_TRUE(sl && c);
        ASSERT_DOUBLE_EQ(sl->curvalue(), 0.25);
        ASSERT_EQ(QColor(c->strip.pixel(0, 0)), QColor(127, 63, 255));
        sl->replaceData(other);
        c->replaceData(other);
        EXPECT_EQ(sl->data, other);
        EXPECT_EQ(c->data, other);
        EXPECT_DOUBLE_EQ(sl->curvalue(), 0.75);
        for (int x : {0, 128, 255}) EXPECT_EQ(QColor(c->strip.pixel(x, 0)), QColor(255, 127, 0)) << x;
    }
    b.df.dataDelete(other);
}

// While the curve editor reports its own edit (keys changed, edit ended), the control's refresh
// leaves the editor's curves alone: the editor repaints what it changed itself.
TEST(KeyedControls, TheCurveEditorsOwnReportsDoNotRepaintItsCurves)
{
    Block b;
    b.df.fieldAdd(DF_KEYFLOAT, "Level", 1); // 0
    b.df.fieldAdd(DF_ANGLE, "Turn", 1);     // 1
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);  // 2
    b.make();
    struct Log : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    for (int field : {0, 1, 2}) {
        for (const char* step : {"items edit", "edit complete"}) {
            Shown s(b, field);
            auto* k = dynamic_cast<TwParamCtrl_Keyed*>(s.c);
            ASSERT_TRUE(k && k->poly && k->poly->curves) << field;
            k->setOpen(1);
            s.c->setGeometry(0, 0, 420, s.c->minimumSizeHint().height());
            QApplication::processEvents();
            ASSERT_TRUE(k->poly->curves->isVisible()) << field;
            QList<int> phases;
            phasesOf(s.c, &phases);
            Log log;
            k->poly->curves->installEventFilter(&log);
            if (step[0] == 'i')
                emit k->poly->ItemsChanged();
            else
                emit k->poly->EndOfEditing(QString());
            QApplication::processEvents();
            EXPECT_EQ(phases, (QList<int>{step[0] == 'i' ? 1 : 5})) << field << " " << step;
            EXPECT_EQ(log.paints, 0) << field << " " << step;
            // A repaint of the curves is seen.
            k->poly->UpdateCurves();
            QApplication::processEvents();
            EXPECT_GT(log.paints, 0) << field << " " << step;
            k->poly->curves->removeEventFilter(&log);
        }
    }
}

// The colour that the chooser starts from is the colour at the current time with each component
// held within 0 to 1: cancelling after a live change writes that held colour back.
TEST(ColorControl, TheChoosersStartingColourIsHeldWithinZeroAndOne)
{
    Block b;
    b.df.fieldAdd(DF_RGBCOLOR, "Tint", 1);
    b.make();
    const struct {
        double in[3], held[3];
    } rows[] = {
        {{1.5, -0.25, 0.5}, {1, 0, 0.5}},
        {{0, 1, 2}, {0, 1, 1}},
        {{-3, 0.75, 1}, {0, 0.75, 1}},
    };
    for (const auto& r : rows) {
        b.set(0, r.in[0], r.in[1], r.in[2]);
        Shown s(b, 0);
        auto* c = qobject_cast<TwParamCtrl_Color*>(s.c);
        ASSERT_TRUE(c);
        {
            DialogAnswer cancel([&](QDialog* d) {
                emit qobject_cast<XoChooseColorDlg*>(d)->colorChanged(0.1, 0.2, 0.3, 1);
                return 0;
            });
            click(c->valueArea, QPoint(5, 3));
        }
        double v[3] = {9, 9, 9};
        ASSERT_TRUE(b.df.dataVectorGet(b.data, 0, 0, 0, v));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], r.held[i], 1e-6) << r.in[0] << " " << r.in[1] << " " << r.in[2] << " " << i;
    }
}

// A slider reads its field's dimension and limits from the form when it is made: a field from
// 0 to 100 limited at the top shows 0 to 100 with a limited top and a free bottom.
TEST(SliderControl, ReadsTheFieldsDimensionAndLimitsWhenMade)
{
    Block b;
    b.df.fieldAdd(DF_FLOATA, "Gain", 1);
    b.df.paramSetDimensions(0, 0, 100, XodfMaxLimit);
    b.make();
    Shown s(b, 0);
    auto* sl = qobject_cast<TwParamCtrl_Slider*>(s.c);
    ASSERT_TRUE(sl);
    EXPECT_DOUBLE_EQ(sl->dimBottom, 0);
    EXPECT_DOUBLE_EQ(sl->dimTop, 100);
    EXPECT_TRUE(sl->topLimited);
    EXPECT_FALSE(sl->bottomLimited);
}
