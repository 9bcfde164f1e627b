// The curve controls and the geometry animation window in the real editor, driven by real mouse
// and key events over a Solid Color clip and a keyed shape: the colour strip's chooser takes
// 127, 63, 255 (the strip's pixels and the rendered frame show it); the Alpha pin dragged to a
// pixel is drawn where the slider's formula puts the stored value; a key mark dragged in
// Geometry animation lands on the snapped frame, and Edit > Undo puts it back. Every edit is one
// undo snapshot.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editor.h"

namespace {

constexpr int kW = 720, kH = 576;
const QString kPython = QStringLiteral("/usr/bin/python3");

// The control's area (the strip, the slider's track) inside a control of the class.
std::optional<vmx::Widget> areaOf(const vmx::Editor& ed, const QString& control)
{
    return ed.waitWidget(QStringLiteral("TwParamCtrlArea"),
                         [&](const vmx::Widget& w) { return w.path.endsWith(control + u':' + control); });
}

// Where the key view puts a time: (W - 4) (t - S) / (E - S) + 0.00001 truncated, plus 4.
int xByTime(const vmx::Widget& view, double t)
{
    const double S = view.prop(QStringLiteral("segStart")), E = view.prop(QStringLiteral("segEnd"));
    return int(std::trunc((view.rect.width() - 4) * (t - S) / (E - S) + 0.00001)) + 4;
}
double timeByX(const vmx::Widget& view, int x)
{
    const double S = view.prop(QStringLiteral("segStart")), E = view.prop(QStringLiteral("segEnd"));
    return S + (E - S) * (x - 4) / (view.rect.width() - 4);
}
double frameOf(double t, double rate) { return std::trunc(t * rate + 0.5) / rate; }

// The middle columns of the marks (5 pixels wide) of a colour in one row of the key view.
std::vector<int> markColumns(const vmx::Widget& view, int row, QRgb c)
{
    const int h = int(view.prop(QStringLiteral("rowHeight")));
    const QImage img = vmx::grab(QRect(view.rect.x(), view.rect.y() + row * h + h / 2, view.rect.width(), 1));
    std::vector<int> centres;
    const std::vector<int> cols = vmx::columnsOf(img, c, 8, 0);
    for (size_t i = 0; i < cols.size();) {
        size_t j = i;
        while (j + 1 < cols.size() && cols[j + 1] == cols[j] + 1) ++j;
        centres.push_back((cols[i] + cols[j]) / 2);
        i = j + 1;
    }
    return centres;
}

bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string text(const std::vector<int>& v)
{
    std::string s;
    for (int x : v) s += std::to_string(x) + " ";
    return s;
}

} // namespace

TEST(CurveControlsXvfb, ColourAlphaAndAKeyMarkWithUndo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("solid.vmpf"));
    const QString movie = dir.filePath(QStringLiteral("solid"));
    const QString copy = dir.filePath(QStringLiteral("colour.vmpf"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_SOLID), {project, movie}, dir.path(), &made), 0) << made.toStdString();

    // Quitting closes without saving, so the copy keeps the colour as it was saved.
    vmx::Editor ed({.project = project, .answers = {QStringLiteral("Close without saving")}, .files = {copy}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Effects")));

    // The colour strip: the chooser, 127, 63 and 255 typed into R, G and B, then OK.
    const auto strip = areaOf(ed, QStringLiteral("TwParamCtrl_Color"));
    ASSERT_TRUE(strip);
    vmx::click(strip->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoChooseColorDlg")));
    std::vector<vmx::Widget> fields;
    ASSERT_TRUE(vmx::waitUntil([&] {
        fields.clear();
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoLineEdit") && w.path.contains(QStringLiteral("XoChooseColorDlg")))
                fields.push_back(w);
        return fields.size() == 3;
    }));
    std::sort(fields.begin(), fields.end(), [](auto& a, auto& b) { return a.rect.y() < b.rect.y(); });
    const char* typed[3] = {"127", "63", "255"};
    for (int i = 0; i < 3; ++i) {
        vmx::click(fields[size_t(i)].rect.center());
        vmx::key(QStringLiteral("Ctrl+A"));
        vmx::type(QString::fromLatin1(typed[i]));
    }
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), nullptr, vmx::kWait, QStringLiteral("buttonOK"));
    ASSERT_TRUE(ok);
    vmx::click(ok->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return !ed.waitWidget(QStringLiteral("XoChooseColorDlg"), nullptr, 0); }));
    const QColor purple(127, 63, 255);
    EXPECT_TRUE(vmx::waitUntil([&] {
        const QImage img = vmx::grab(strip->rect.adjusted(2, 2, -2, -2));
        for (int x = 0; x < img.width(); x += 7)
            if (img.pixelColor(x, img.height() / 2) != purple) return false;
        return true;
    })) << "strip not (127, 63, 255)";
    vmx::keepOnFailure(vmx::grab(strip->rect), QStringLiteral("strip"));
    const QString colourStep = QStringLiteral("'Color' of 'Solid Color' changed");
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).count(colourStep) == 1; }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // Saved for the render before the Alpha changes.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("File"), QStringLiteral("Save As")));
    ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(copy); }));

    // The Alpha pin dragged from the track's end to a pixel 60 % along it.
    const auto alpha = ed.waitWidget(QStringLiteral("TwParamCtrl_Slider"));
    const auto track = areaOf(ed, QStringLiteral("TwParamCtrl_Slider"));
    ASSERT_TRUE(alpha && track);
    const int S = int(alpha->prop(QStringLiteral("leftWidth"))) + 16;
    const int L = track->rect.width() - int(alpha->prop(QStringLiteral("leftWidth"))) -
                  int(alpha->prop(QStringLiteral("rightWidth"))) - 24;
    ASSERT_GT(L, 100);
    const double lo = alpha->prop(QStringLiteral("rangeBottom")), hi = alpha->prop(QStringLiteral("rangeTop"));
    const int y = track->rect.height() / 2;
    const int target = S + L * 3 / 5;
    vmx::drag(track->rect.topLeft() + QPoint(S + L - 1, y), track->rect.topLeft() + QPoint(target, y));
    const double expected = lo + (hi - lo) * (target - S) / L; // valueByPos under the left button
    const auto moved = ed.waitWidget(QStringLiteral("TwParamCtrl_Slider"), [&](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("value")) - expected) < 1e-6;
    });
    ASSERT_TRUE(moved) << "stored "
                       << ed.waitWidget(QStringLiteral("TwParamCtrl_Slider"))->prop(QStringLiteral("value"))
                       << " expected " << expected;
    const double v = moved->prop(QStringLiteral("value"));
    const int pin = S + int(std::trunc((L - 1) * (v - lo) / (hi - lo)));
    EXPECT_TRUE(vmx::waitUntil([&] {
        const QImage row = vmx::grab(QRect(track->rect.x(), track->rect.y() + y, track->rect.width(), 1));
        const std::vector<int> cols = vmx::columnsOf(row, qRgb(128, 0, 0), 0, 0);
        return cols == std::vector<int>{pin, pin + 1, pin + 2};
    })) << "pin not at "
        << pin;
    vmx::keepOnFailure(vmx::grab(track->rect), QStringLiteral("alpha"));
    const QString alphaStep = QStringLiteral("'Alpha' of 'Solid Color' changed");
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).count(alphaStep) == 1; }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // Geometry animation: the Position key at 0.2 s dragged 23 pixels to the right.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Geometry animation")));
    const auto view =
        ed.waitWidget(QStringLiteral("XoTrackInfoKeys"), [](const vmx::Widget& w) { return w.rect.width() > 200; });
    ASSERT_TRUE(view);
    const int h = int(view->prop(QStringLiteral("rowHeight")));
    const double rate = view->prop(QStringLiteral("timeSnap"));
    ASSERT_GT(h, 6);
    const int x0 = xByTime(*view, 0.2);
    ASSERT_TRUE(vmx::waitUntil([&] { return has(markColumns(*view, 1, qRgb(0, 0, 0)), x0); }))
        << "no key mark at " << x0 << " but at " << text(markColumns(*view, 1, qRgb(0, 0, 0)));
    const int x1 = x0 + 23;
    const QPoint rowOne(view->rect.x(), view->rect.y() + h + h / 2);
    vmx::drag(rowOne + QPoint(x0, 0), rowOne + QPoint(x1, 0));
    // The earliest selected key keeps its offset from the press and lands on a frame.
    const double landed = frameOf(0.2 - timeByX(*view, x0) + frameOf(timeByX(*view, x1), rate), rate);
    const int xl = xByTime(*view, landed);
    EXPECT_TRUE(vmx::waitUntil([&] {
        return markColumns(*view, 1, qRgb(220, 0, 0)) == std::vector<int>{xl} &&
               !has(markColumns(*view, 1, qRgb(0, 0, 0)), x0);
    })) << "moved key not at "
        << xl << " (" << landed << " s) but at " << text(markColumns(*view, 1, qRgb(220, 0, 0)));
    vmx::keepOnFailure(vmx::grab(view->rect), QStringLiteral("moved"));
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).count(QStringLiteral("Move key(s)")) == 1; }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // Edit > Undo: the key is back at 0.2 s.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Edit"), QStringLiteral("Undo")));
    EXPECT_TRUE(vmx::waitUntil([&] {
        const std::vector<int> red = markColumns(*view, 1, qRgb(220, 0, 0)),
                               black = markColumns(*view, 1, qRgb(0, 0, 0));
        return (has(red, x0) || has(black, x0)) && !has(red, xl) && !has(black, xl);
    })) << "undo left the key at "
        << text(markColumns(*view, 1, qRgb(220, 0, 0)));
    vmx::keepOnFailure(vmx::grab(view->rect), QStringLiteral("undone"));
    EXPECT_EQ(ed.quit(), 0);

    // The saved copy renders the chosen colour.
    QString log;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VMEDIT),
                      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/R"), copy},
                      dir.path(), &log),
              0)
        << log.toStdString();
    const QString avi = movie + QStringLiteral(".avi");
    ASSERT_TRUE(QFile::exists(avi));
    QString judged;
    EXPECT_EQ(vmx::runTool(kPython,
                      {QStringLiteral(VM_MEANCHECK), avi, QString::number(kW), QString::number(kH),
                       QStringLiteral("127"), QStringLiteral("63"), QStringLiteral("255"), QStringLiteral("6")},
                      dir.path(), &judged),
              0)
        << judged.toStdString();
    std::printf("rendered frame against (127, 63, 255): %s\n", qPrintable(judged.trimmed()));
}

// Opening the Alpha control shows its curve editor; a band dragged over an empty place of the
// curve area is outlined in (225, 225, 225) from the press point to the pointer, no further,
// and is gone after the release.
TEST(CurveControlsXvfb, RubberBandRunsFromThePressToThePointer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath(QStringLiteral("solid.vmpf"));
    const QString movie = dir.filePath(QStringLiteral("solid"));
    QString made;
    ASSERT_EQ(vmx::runTool(QStringLiteral(VM_MAKE_SOLID), {project, movie}, dir.path(), &made), 0) << made.toStdString();
    vmx::Editor ed({.project = project, .answers = {QStringLiteral("Close without saving")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Effects")));
    const auto name = ed.waitWidget(QStringLiteral("TwParamCtrlName"), [](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("TwParamCtrl_Slider"));
    });
    ASSERT_TRUE(name);
    vmx::click(name->rect.center());
    const auto area = ed.waitWidget(QStringLiteral("PolyCurves"), [](const vmx::Widget& w) {
        return w.rect.width() > 200 && w.rect.height() > 40;
    });
    ASSERT_TRUE(area);
    // Below the curve (the Alpha curve stands at 1.0, the top), clear of the time ticks.
    const QPoint from = area->rect.topLeft() + QPoint(area->rect.width() / 4, area->rect.height() / 3);
    const QPoint to = from + QPoint(area->rect.width() / 3, area->rect.height() / 4);
    vmx::move(from);
    vmx::press();
    vmx::move(from + QPoint(10, 5));
    vmx::move(to);
    ASSERT_TRUE(vmx::waitUntil([&] {
        const auto a = ed.waitWidget(QStringLiteral("PolyCurves"), nullptr, 0);
        return a && int(a->prop(QStringLiteral("dragMode"))) == 2;
    }));
    const QRgb band = qRgb(225, 225, 225);
    const QRect r(from, to);
    auto at = [](QPoint p) { return vmx::grab(QRect(p, QSize(1, 1))).pixel(0, 0); };
    EXPECT_TRUE(vmx::waitUntil([&] { return at(r.bottomRight()) == band; }));
    for (QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), QPoint(r.center().x(), r.top()),
                     QPoint(r.center().x(), r.bottom()), QPoint(r.left(), r.center().y()), QPoint(r.right(), r.center().y())})
        EXPECT_EQ(at(p), band) << p.x() << "," << p.y();
    for (QPoint p : {r.bottomRight() + QPoint(1, 0), r.bottomRight() + QPoint(0, 1), r.topLeft() - QPoint(1, 0),
                     r.topLeft() - QPoint(0, 1), r.center()})
        EXPECT_NE(at(p), band) << p.x() << "," << p.y();
    vmx::keepOnFailure(vmx::grab(area->rect), QStringLiteral("band"));
    vmx::release();
    EXPECT_TRUE(vmx::waitUntil([&] { return at(r.bottomRight()) != band && at(r.topLeft()) != band; }));
}
