// vmedit in a real X server on the demo project, driven by real key and mouse events: File >
// Save As by keys, the time cursor moved by a click on the time scale, and the screen judged
// where the widgets' geometry says.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor.h"

namespace {

constexpr QRgb kCursor = qRgb(0, 200, 0);    // the time scale's current-time cell
constexpr QRgb kSegment = qRgb(240, 200, 0); // the selection segment bar's segment

// The time scale's mapping: the snapped time of a click at column x, the cell of a time.
struct ScaleMap {
    double from, to, snap;
    int width;
    double clickTime(int x) const
    {
        const double t = from + x * (to - from) / width;
        return std::trunc(t * snap + 1e-5) / snap;
    }
    int cellX(double t) const { return int(width * (t - from) / (to - from) + 0.4999); }
    // First and last column of the current-time cell of t.
    std::pair<int, int> cell(double t) const
    {
        const int x1 = cellX(t);
        const int x2 = std::max(cellX(t + 1 / snap + 1e-5) - 1, x1 + 1);
        return {x1, x2 - 1};
    }
};

// Columns of the picture whose rows y0..y1 hold a pixel far from the background colour.
std::vector<int> inkColumns(const QImage& img, QRgb back, int y0, int y1)
{
    std::vector<int> cols;
    for (int x = 0; x < img.width(); ++x)
        for (int y = y0; y <= y1; ++y) {
            const QRgb p = img.pixel(x, y);
            if (std::abs(qRed(p) - qRed(back)) + std::abs(qGreen(p) - qGreen(back)) + std::abs(qBlue(p) - qBlue(back)) >
                90) {
                cols.push_back(x);
                break;
            }
        }
    return cols;
}

bool inside(int x, const std::vector<vmx::Widget::Item>& items)
{
    for (const auto& i : items)
        if (x >= i.rect.left() && x <= i.rect.right()) return true;
    return false;
}

// A project opened with Ctrl+O as soon as the main window shows, while the editor still starts:
// once started, the editor shows that project (its clips, its name in the caption), not the
// empty project it starts with.
TEST(VmeditXvfb, AProjectOpenedWhileTheEditorStartsIsTheOneItShows)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path(), vmx::Editor::Demo::Media);
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.files = {demo}, .whileStarting = [] {
                        for (const vmx::Window& w : vmx::windows())
                            if (w.title.contains(QStringLiteral("Velmira"))) {
                                vmx::focus(w);
                                vmx::key(QStringLiteral("Ctrl+O"));
                                return true;
                            }
                        return false;
                    }});
    ASSERT_TRUE(ed.start());
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("TwTimelineTracks"), [](const vmx::Widget& w) {
        return w.props.value(QStringLiteral("clips")).toArray().size() >= 4;
    })) << "the track view does not show the opened project's clips";
    EXPECT_TRUE(vmx::waitUntil([&] { return ed.title().contains(QStringLiteral("demo.vmpf")); }))
        << ed.title().toStdString();
    EXPECT_EQ(ed.quit(), 0);
}

TEST(VmeditXvfb, SaveAsByKeysCursorByClickAndTheLayout)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString copy = dir.filePath(QStringLiteral("copy.vmpf"));
    vmx::Editor ed({.project = demo, .files = {copy}});
    ASSERT_TRUE(ed.start());
    EXPECT_TRUE(ed.title().contains(QStringLiteral("demo.vmpf"))) << ed.title().toStdString();

    const auto bar = ed.waitWidget(QStringLiteral("QMenuBar"));
    const auto story = ed.waitWidget(QStringLiteral("TwStoryDlg"));
    const auto segBar = ed.waitWidget(QStringLiteral("XoTimeSegWindow"));
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"), [](const vmx::Widget& w) {
        return w.prop(QStringLiteral("segTo")) > w.prop(QStringLiteral("segFrom")) && w.rect.width() > 100;
    });
    ASSERT_TRUE(bar && story && segBar && scale);
    const QRect screen(QPoint(0, 0), vmx::screenSize());
    ASSERT_EQ(ed.window().rect, screen);

    // The menu bar across the top of the window, its titles inside their entries; the timelines
    // window below it holds the time scale and the segment bar.
    EXPECT_EQ(bar->rect.topLeft(), QPoint(0, 0));
    EXPECT_EQ(bar->rect.width(), screen.width());
    EXPECT_GE(story->rect.top(), bar->rect.bottom());
    EXPECT_TRUE(story->rect.contains(scale->rect) && story->rect.contains(segBar->rect));
    ASSERT_TRUE(bar->item(QStringLiteral("File")) && bar->items.size() >= 5);

    const ScaleMap map{scale->prop(QStringLiteral("segFrom")), scale->prop(QStringLiteral("segTo")),
                       scale->prop(QStringLiteral("timesnap")), scale->rect.width()};
    ASSERT_GT(map.snap, 0);
    QImage shot;
    // The first picture once the cursor cell is painted.
    ASSERT_TRUE(vmx::waitUntil([&] {
        shot = vmx::grab();
        return !vmx::columnsOf(shot.copy(scale->rect), kCursor).empty();
    }));
    vmx::keepOnFailure(shot, QStringLiteral("started"));
    {
        const QImage strip = shot.copy(bar->rect);
        const QRgb back = strip.pixel(strip.width() - 2, strip.height() / 2);
        const std::vector<int> ink = inkColumns(strip, back, 3, strip.height() - 4);
        ASSERT_FALSE(ink.empty());
        for (int x : ink) EXPECT_TRUE(inside(x + bar->rect.x(), bar->items)) << "menu bar ink at column " << x;
        for (const auto& i : bar->items) {
            if (!i.enabled) continue; // greyed titles are faint
            const bool some = std::any_of(ink.begin(), ink.end(), [&](int x) {
                return x + bar->rect.x() >= i.rect.left() && x + bar->rect.x() <= i.rect.right();
            });
            EXPECT_TRUE(some) << "no title drawn in " << i.text.toStdString();
        }
    }
    {
        // The cursor at the start of the timeline, where the scale's mapping puts it.
        const auto [x1, x2] = map.cell(scale->prop(QStringLiteral("curTime")));
        const std::vector<int> green = vmx::columnsOf(shot.copy(scale->rect), kCursor);
        EXPECT_NEAR(green.front(), x1, 1);
        EXPECT_NEAR(green.back(), x2, 1);
        // The segment bar's colour in its own rows only, within its columns.
        const int mid = segBar->rect.center().y();
        const std::vector<int> yellow = vmx::columnsOf(shot, kSegment, 8, mid);
        ASSERT_FALSE(yellow.empty());
        EXPECT_GE(yellow.front(), segBar->rect.left());
        EXPECT_LE(yellow.back(), segBar->rect.right());
        EXPECT_TRUE(vmx::columnsOf(shot, kSegment, 8, segBar->rect.top() - 1).empty());
        EXPECT_TRUE(vmx::columnsOf(shot, kSegment, 8, segBar->rect.bottom() + 1).empty());
    }

    // File opens from the keyboard, below its title; Save As takes the name the prompter gives.
    vmx::move(story->rect.center());
    vmx::key(QStringLiteral("Alt+F"));
    const auto menu = ed.waitWidget(
        QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item(QStringLiteral("Save As...")) != nullptr; });
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rect.left(), bar->item(QStringLiteral("File"))->rect.left());
    EXPECT_EQ(menu->rect.top(), bar->rect.bottom() + 1);
    {
        QImage open;
        EXPECT_TRUE(vmx::waitUntil([&] {
            open = vmx::grab();
            return open.copy(menu->rect) != shot.copy(menu->rect);
        })) << "the menu is not drawn";
        vmx::keepOnFailure(open, QStringLiteral("file-menu"));
        const QImage row = open.copy(menu->item(QStringLiteral("Save As..."))->rect);
        EXPECT_FALSE(inkColumns(row, row.pixel(row.width() - 2, row.height() / 2), 2, row.height() - 3).empty())
            << "the Save As entry shows no text";
    }
    vmx::key(QStringLiteral("A"));
    ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(copy); })) << "Save As wrote no file";
    EXPECT_TRUE(vmx::waitUntil([&] { return ed.title().contains(QStringLiteral("copy.vmpf")); }))
        << ed.title().toStdString();
    {
        QFile a(demo), b(copy);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray saved = b.readAll();
        EXPECT_EQ(saved.left(2), a.read(2)); // the project file's first record type
        const QByteArray name(reinterpret_cast<const char*>(copy.utf16()), copy.size() * 2);
        EXPECT_TRUE(saved.contains(name)) << "the project does not hold its new name";
    }

    // A click on the time scale moves the cursor cell to the clicked column.
    const int local = scale->rect.width() * 37 / 100;
    const double want = map.clickTime(local);
    ASSERT_GT(want, 0);
    vmx::click(QPoint(scale->rect.x() + local, scale->rect.center().y()));
    const auto moved = ed.waitWidget(QStringLiteral("XoTimeScale"),
                                     [](const vmx::Widget& w) { return w.prop(QStringLiteral("curTime")) > 0; });
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->prop(QStringLiteral("curTime")), want, 1e-6);
    const auto [x1, x2] = map.cell(want);
    std::vector<int> green;
    vmx::waitUntil([&] {
        green = vmx::columnsOf(vmx::grab(scale->rect), kCursor);
        return !green.empty() && green.front() > 0;
    });
    vmx::grab(QRect(), QStringLiteral("after-click"));
    ASSERT_FALSE(green.empty());
    EXPECT_NEAR(green.front(), x1, 1);
    EXPECT_NEAR(green.back(), x2, 1);
    EXPECT_GE(local, green.front() - 1);
    EXPECT_LE(local, green.back() + 1);

    // The project is saved: the editor leaves without a question, and cleanly.
    EXPECT_EQ(ed.quit(), 0);
}

} // namespace
