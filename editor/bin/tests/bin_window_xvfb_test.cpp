// vmedit's bin window in a real X server with a private home: the Browser of the first start, Add
// Media of two ffmpeg-made clips, the list button and a click on the second row (the highlight
// covers exactly that row's 18 pixels), a third clip into the same folder, a drag of a leaf onto a
// new folder, the project saved and read by the record walker, then a drag onto the opened
// Favorites bin, which is in vmedit.twcb at exit.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "editor.h"
#include "ffjudge.h"

namespace {

struct Row {
    QString text;
    QRect rect; // on the screen
    bool selected = false;
};

std::vector<Row> rowsOf(const vmx::Widget& w)
{
    std::vector<Row> out;
    for (const QJsonValue& v : w.props.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = v.toObject();
        out.push_back({o["text"].toString(),
                       QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt()),
                       o["selected"].toBool()});
    }
    return out;
}

const Row* rowNamed(const std::vector<Row>& rows, const QString& text)
{
    for (const Row& r : rows)
        if (r.text == text) return &r;
    return nullptr;
}

QJsonObject walk(const QString& path, const QString& mode = QString())
{
    QProcess p;
    QStringList args{QStringLiteral(VM_BINWALK), path};
    if (!mode.isEmpty()) args << mode;
    p.start(QStringLiteral(VM_PYTHON), args);
    p.waitForFinished(60000);
    if (p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Leaf names of the top-level container called folder in a walked bin.
QStringList leavesIn(const QJsonObject& bin, const QString& folder)
{
    QStringList out;
    for (const QJsonValue& v : bin["items"].toArray()) {
        const QJsonObject o = v.toObject();
        if (o["name"].toString() != folder) continue;
        for (const QJsonValue& c : o["children"].toArray())
            if (c.toObject()["kind"].toString() == "leaf") out << c.toObject()["name"].toString();
    }
    return out;
}

std::string clip(const char* name, const char* colour)
{
    const std::string path = vmtest::tempPath(name);
    const vmtest::CommandResult r =
        vmtest::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     std::string("color=c=") + colour + ":s=720x576:r=25:d=1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                     path},
                    true);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

} // namespace

TEST(BinWindowXvfb, AddListSelectDragSaveAndFavorites)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString a = QString::fromStdString(clip("binx_a.avi", "red"));
    const QString b = QString::fromStdString(clip("binx_b.avi", "blue"));
    const QString c = QString::fromStdString(clip("binx_c.avi", "green"));
    vmx::Editor ed({.project = demo, .files = {a + "\n" + b, c}});
    ASSERT_TRUE(ed.start());

    // The first start shows the Browser.
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add) << "the browser did not show";

    // Add Media: both clips go into a new folder "Media"; a double click on it shows them.
    vmx::click(add->rect.center());
    auto tree = ed.waitWidget(QStringLiteral("XoCBTree"), [](const vmx::Widget& w) {
        return rowNamed(rowsOf(w), "Media") != nullptr;
    });
    ASSERT_TRUE(tree) << "no folder Media";
    vmx::doubleClick(rowNamed(rowsOf(*tree), "Media")->rect.center());
    const auto lb = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonLB"));
    ASSERT_TRUE(lb);
    vmx::click(lb->rect.center());
    auto pile = ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowsOf(w).size() == 2; });
    ASSERT_TRUE(pile) << "the list does not show the two clips";
    const std::vector<Row> rows = rowsOf(*pile);
    EXPECT_EQ(rows[0].text, "binx_a.avi");
    EXPECT_EQ(rows[1].text, "binx_b.avi");
    const int y0 = pile->rect.y() + int(pile->prop(QStringLiteral("rowsTop")));
    EXPECT_EQ(rows[0].rect.top(), y0);
    EXPECT_EQ(rows[1].rect.top(), y0 + 18);

    // A click on the second row: its highlight covers exactly rows y0 + 18 ... y0 + 35.
    vmx::click(rows[1].rect.center());
    pile = ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) {
        const auto r = rowsOf(w);
        return r.size() == 2 && r[1].selected && !r[0].selected;
    });
    ASSERT_TRUE(pile);
    const int x = rows[1].rect.left() + 2;
    const QImage shot = vmx::grab(QRect(x, y0 - 4, 1, 18 * 2 + 12), QStringLiteral("pile"));
    const QRgb hl = shot.pixel(0, 4 + 18 + 9);
    int first = -1, last = -1;
    for (int y = 0; y < shot.height(); ++y)
        if (shot.pixel(0, y) == hl) {
            if (first < 0) first = y;
            last = y;
        }
    EXPECT_EQ(first + y0 - 4, y0 + 18);
    EXPECT_EQ(last + y0 - 4, y0 + 35);

    // A double click on the tree's empty space adds the third clip into the same folder "Media"
    // (every Add without a folder of its own fills it); "New Folder" from the context menu over
    // empty space makes the folder the second leaf is dragged onto.
    const std::vector<Row> shown = rowsOf(*tree);
    int bottom = 0;
    for (const Row& r : shown) bottom = std::max(bottom, r.rect.bottom());
    ASSERT_LT(bottom + 12, tree->rect.bottom());
    vmx::doubleClick(QPoint(tree->rect.x() + 20, bottom + 10));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowsOf(w).size() == 3; }))
        << "the third clip is not in Media";
    tree = ed.waitWidget(QStringLiteral("XoCBTree"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(rowNamed(rowsOf(*tree), "Media1"), nullptr);
    vmx::click(QPoint(tree->rect.x() + 20, bottom + 10), vmx::Right);
    const auto menu = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item("New Folder"); });
    ASSERT_TRUE(menu) << "no context menu";
    vmx::click(menu->item("New Folder")->rect.center());
    tree = ed.waitWidget(QStringLiteral("XoCBTree"), [](const vmx::Widget& w) {
        return rowNamed(rowsOf(w), "New Folder") != nullptr;
    });
    ASSERT_TRUE(tree) << "no folder New Folder";
    vmx::key(QStringLiteral("Return")); // the name as it is
    vmx::sync();
    // Opens a folder of the tree until its list shows these names (a double click sent while a
    // slow program still ends a drag is lost).
    auto openShowing = [&](const char* folder, QStringList names) {
        return vmx::waitUntil([&] {
            tree = ed.waitWidget(QStringLiteral("XoCBTree"));
            if (!tree || !rowNamed(rowsOf(*tree), folder)) return false;
            vmx::doubleClick(rowNamed(rowsOf(*tree), folder)->rect.center());
            vmx::sync();
            const auto shown = ed.waitWidget(
                QStringLiteral("XoCBPile"),
                [&](const vmx::Widget& w) {
                    QStringList texts;
                    for (const Row& r : rowsOf(w)) texts << r.text;
                    return texts == names;
                },
                2000);
            return bool(shown);
        });
    };
    vmx::doubleClick(rowNamed(rowsOf(*tree), "Media")->rect.center());
    pile = ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowsOf(w).size() == 3; });
    ASSERT_TRUE(pile);
    tree = ed.waitWidget(QStringLiteral("XoCBTree"));
    vmx::drag(rowNamed(rowsOf(*pile), "binx_b.avi")->rect.center(), rowNamed(rowsOf(*tree), "New Folder")->rect.center(),
              vmx::Left, 16);
    vmx::sync();
    EXPECT_TRUE(openShowing("New Folder", {"binx_b.avi"})) << "the drop did not reach New Folder";
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("File"), QStringLiteral("Save")));
    QJsonObject saved;
    EXPECT_TRUE(vmx::waitUntil([&] {
        saved = walk(demo, QStringLiteral("project"));
        return leavesIn(saved, "New Folder").size() == 1;
    })) << "the project's bin: " << QJsonDocument(saved).toJson().toStdString();
    EXPECT_TRUE(leavesIn(saved, "New Folder").contains("binx_b.avi"));
    EXPECT_TRUE(leavesIn(saved, "Media").contains("binx_b.avi")); // a copy: the first stays
    EXPECT_TRUE(leavesIn(saved, "Media").contains("binx_c.avi"));

    // Favorites opened by a double click; the first leaf dragged onto it is in vmedit.twcb at exit.
    tree = ed.waitWidget(QStringLiteral("XoCBTree"));
    ASSERT_TRUE(tree);
    vmx::doubleClick(rowNamed(rowsOf(*tree), "Favorites")->rect.center());
    pile = ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowsOf(w).empty(); });
    ASSERT_TRUE(pile) << "Favorites did not open";
    vmx::doubleClick(rowNamed(rowsOf(*tree), "Media")->rect.center());
    pile = ed.waitWidget(QStringLiteral("XoCBPile"), [](const vmx::Widget& w) { return rowsOf(w).size() == 3; });
    ASSERT_TRUE(pile);
    tree = ed.waitWidget(QStringLiteral("XoCBTree"));
    vmx::drag(rowNamed(rowsOf(*pile), "binx_a.avi")->rect.center(), rowNamed(rowsOf(*tree), "Favorites")->rect.center(), vmx::Left, 16);
    vmx::sync();
    // Opened again, Favorites lists the dropped leaf.
    EXPECT_TRUE(openShowing("Favorites", {"binx_a.avi"})) << "the drop did not reach Favorites";
    // Without a window manager the keyboard comes back to the window with the next click.
    vmx::click(rowNamed(rowsOf(*tree), "Project")->rect.center());
    vmx::sync();
    EXPECT_EQ(ed.quit(), 0);
    const QJsonObject fav = walk(ed.home() + "/vmedit.twcb");
    QStringList favLeaves;
    for (const QJsonValue& v : fav["items"].toArray())
        if (v.toObject()["kind"].toString() == "leaf") favLeaves << v.toObject()["name"].toString();
    EXPECT_EQ(favLeaves, QStringList({"binx_a.avi"}));
}

