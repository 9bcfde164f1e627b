// vmedit as a newcomer meets it, in a real X server with a private home and real input: the
// windows of the first start and of "Arrange windows", a minimized window's icon, the list of
// effects; a clip dragged out of the Browser onto the timeline, after which the Browser stays
// where it is and Ctrl+Z still undoes; files the editor cannot read refused with a message, and
// the export dialog's greyed types saying why; the Add Media chooser driven by clicks, Ctrl+clicks,
// typed paths, a double click and Cancel, and renaming in the icon view. Geometry is judged
// against the arrangement's rule from the workspace's rectangle, never against pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "editor.h"
#include "ffjudge.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// A DV file of ffmpeg's, bit-exact on every processor.
QString dvClip(const QString& dir, const char* name, const char* source, const char* container = nullptr)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                                  "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p"};
    if (container) args.insert(args.end(), {"-f", container});
    args.push_back(path.toStdString());
    const vmtest::CommandResult r = vmtest::run(args, true);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// Files ffmpeg writes that no input format of the editor reads.
QStringList unreadable(const QString& dir)
{
    struct Made {
        const char* name;
        std::vector<std::string> args;
    } made[] = {
        {"tone.wav", {"-f", "lavfi", "-i", "sine=f=440:r=48000:d=1"}},
        {"still.png", {"-f", "lavfi", "-i", "testsrc=s=64x48:d=1", "-frames:v", "1"}},
        {"movie.mpg", {"-f", "lavfi", "-i", "testsrc=s=352x288:r=25:d=1", "-c:v", "mpeg2video"}},
    };
    QStringList out;
    for (const Made& m : made) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(m.name);
        std::vector<std::string> args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        args.insert(args.end(), m.args.begin(), m.args.end());
        args.push_back(path.toStdString());
        const vmtest::CommandResult r = vmtest::run(args, true);
        EXPECT_EQ(r.status, 0) << m.name << ": " << r.output;
        out << path;
    }
    return out;
}

struct Entry {
    QString text;
    QRect rect; // on the screen
    bool selected = false;
};

// The entries a bin view or tree lists in its property prop ("rows" or "cells").
std::vector<Entry> entriesOf(const vmx::Widget& w, const char* prop)
{
    std::vector<Entry> out;
    for (const QJsonValue& v : w.props.value(QLatin1String(prop)).toArray()) {
        const QJsonObject o = v.toObject();
        out.push_back({o["text"].toString(),
                       QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt()),
                       o["selected"].toBool()});
    }
    return out;
}

std::optional<Entry> named(const std::vector<Entry>& list, const QString& text)
{
    for (const Entry& e : list)
        if (e.text == text) return e;
    return std::nullopt;
}

QStringList textsOf(const std::vector<Entry>& list)
{
    QStringList out;
    for (const Entry& e : list) out << e.text;
    return out;
}

// The frame (XoWinArrangerChild) that holds the visible widget of class cls.
std::optional<QRect> frameOf(const vmx::Editor& ed, const QString& cls)
{
    std::optional<QRect> client;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == cls) client = w.rect;
    if (!client) return std::nullopt;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QLatin1String("XoWinArrangerChild") && w.rect.contains(*client)) return w.rect;
    return std::nullopt;
}

// The arrangement's rule for a workspace: the timelines window across the lower half, the
// other shown windows side by side in the band above it.
struct Arranged {
    QRect browser, preview, timeline;
};
Arranged arrangedIn(const QRect& ws)
{
    const int band = ws.height() - ws.height() / 2, half = ws.width() / 2;
    return {QRect(ws.x(), ws.y(), half, band), QRect(ws.x() + half, ws.y(), half, band),
            QRect(ws.x(), ws.y() + band, ws.width(), ws.height() / 2)};
}

bool waitArranged(const vmx::Editor& ed, QRect* wsOut = nullptr)
{
    return vmx::waitUntil([&] {
        const auto ws = ed.waitWidget(QStringLiteral("TwWinArranger"), nullptr, 1000);
        if (!ws) return false;
        const Arranged want = arrangedIn(ws->rect);
        if (wsOut) *wsOut = ws->rect;
        return frameOf(ed, QStringLiteral("TwClipBoardWindow")) == want.browser &&
               frameOf(ed, QStringLiteral("VmPreviewWindow")) == want.preview &&
               frameOf(ed, QStringLiteral("TwStoryDlg")) == want.timeline;
    });
}

// Opens the Browser's folder by a double click on its tree row until the view named lists n entries.
std::optional<vmx::Widget> openFolder(const vmx::Editor& ed, const QString& folder, const QString& view,
                                      const char* prop, size_t n)
{
    std::optional<vmx::Widget> shown;
    vmx::waitUntil([&] {
        const auto tree = ed.waitWidget(QStringLiteral("XoCBTree"), nullptr, 2000);
        const auto row = tree ? named(entriesOf(*tree, "rows"), folder) : std::nullopt;
        if (!row) return false;
        vmx::doubleClick(row->rect.center());
        vmx::sync();
        shown = ed.waitWidget(view, [&](const vmx::Widget& w) { return entriesOf(w, prop).size() == n; }, 3000);
        return shown.has_value();
    });
    return shown;
}

// An Edit menu entry beginning with start, read from the open menu (the menu is closed again).
std::optional<vmx::Widget::Item> editEntry(const vmx::Editor& ed, const QString& start)
{
    const auto bar = ed.waitWidget(QStringLiteral("QMenuBar"));
    if (!bar || !bar->item(QStringLiteral("Edit"))) return std::nullopt;
    vmx::click(bar->item(QStringLiteral("Edit"))->rect.center());
    std::optional<vmx::Widget::Item> found;
    ed.waitWidget(QStringLiteral("QMenu"), [&](const vmx::Widget& w) {
        for (const auto& i : w.items)
            if (QString(i.text).remove(u'&').startsWith(start)) found = i;
        return found.has_value();
    });
    vmx::key(QStringLiteral("Esc"));
    vmx::sync();
    return found;
}

// Gives a dialog of the editor the keyboard (what a window manager does); its widget.
std::optional<vmx::Widget> focusDialog(const vmx::Editor& ed, const QString& cls)
{
    const auto d = ed.waitWidget(cls, [](const vmx::Widget& w) { return w.wid != 0; });
    if (!d) return d;
    vmx::Window win;
    win.id = d->wid;
    win.rect = d->rect;
    vmx::focus(win);
    vmx::sync();
    return d;
}

} // namespace

// The first start shows the Browser, the preview and the timelines window by the rule; the media
// player comes inside the workspace; its icon, once it is minimized, lies over the timelines
// window; the Effects tab's list shows whole names; "Arrange windows" tiles the shown windows.
TEST(NewcomerXvfb, WindowsOfTheFirstStart)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    vmx::Editor ed({.project = demo});
    ASSERT_TRUE(ed.start());
    QRect ws;
    ASSERT_TRUE(waitArranged(ed, &ws)) << "the first start is not arranged";

    // The media player, shown from the Windows menu, lies inside the workspace.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Media Player")));
    std::optional<QRect> player;
    ASSERT_TRUE(vmx::waitUntil([&] { return (player = frameOf(ed, QStringLiteral("TwMediaPlayer"))).has_value(); }));
    EXPECT_TRUE(ws.contains(*player)) << ::testing::PrintToString(*player) << " outside " << ::testing::PrintToString(ws);

    // Minimized through its title bar's menu, the player's icon sits over the timelines window:
    // the screen there changes, and stays so when the timelines window is clicked.
    const auto bar = ed.waitWidget(QStringLiteral("XooTitleBar"), [](const vmx::Widget& w) {
        return w.props.value(QLatin1String("visibleCaption")).toString().startsWith(QLatin1String("Media Player"));
    });
    ASSERT_TRUE(bar);
    const QRect timeline = *frameOf(ed, QStringLiteral("TwStoryDlg"));
    const QRect corner(timeline.left(), timeline.bottom() - 40, 240, 41); // where icons go
    const QImage before = vmx::grab(corner, QStringLiteral("before"));
    vmx::click(QPoint(bar->rect.x() + bar->rect.width() / 3, bar->rect.center().y()), vmx::Right);
    const auto menu = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) { return w.item("Minimize"); });
    ASSERT_TRUE(menu) << "no operation menu";
    vmx::click(menu->item("Minimize")->rect.center());
    const auto icon = ed.waitWidget(QStringLiteral("XooTitleBar"), [](const vmx::Widget& w) {
        return w.name == QLatin1String("_workspacechild_icon_");
    });
    ASSERT_TRUE(icon) << "no icon";
    ASSERT_TRUE(timeline.contains(icon->rect)) << "the icon is not over the timelines window";
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::grab(icon->rect) != before.copy(icon->rect.translated(-corner.topLeft())); }))
        << "the icon does not show";
    vmx::click(QPoint(timeline.center().x(), timeline.top() + 10)); // its title bar: raised and active
    vmx::sync();
    const QImage shown = vmx::grab(icon->rect, QStringLiteral("icon"));
    EXPECT_TRUE(vmx::waitUntil([&] { return vmx::grab(icon->rect) == shown; }));
    EXPECT_NE(shown, before.copy(icon->rect.translated(-corner.topLeft()))) << "the timelines window covers the icon";

    // The Effects tab's list: Filters > Standard, every name whole in its entry.
    const auto tabs = ed.waitWidget(QStringLiteral("XoTabBar"));
    ASSERT_TRUE(tabs);
    const auto fx = named(entriesOf(*tabs, "tabs"), QStringLiteral("Effects"));
    ASSERT_TRUE(fx);
    vmx::click(fx->rect.center());
    // The Effects tab in its list view: its List button when the list is not shown (the view
    // buttons toggle, so the shown view's own button would leave it). Read with the tab shown.
    std::optional<QRect> list;
    bool listShown = false;
    ASSERT_TRUE(vmx::waitUntil([&] {
        const std::vector<vmx::Widget> all = ed.widgets();
        bool effectsShown = false;
        for (const vmx::Widget& w : all) effectsShown |= w.name == QLatin1String("effects_tree");
        for (const vmx::Widget& w : all) {
            if (effectsShown && w.name == QLatin1String("buttonLB")) list = w.rect;
            if (w.cls == QLatin1String("XoCBPile") && w.path.contains(QLatin1String("XoEffectsBoard"))) listShown = true;
        }
        return effectsShown && list.has_value();
    }));
    if (!listShown) vmx::click(list->center());
    ASSERT_TRUE(openFolder(ed, QStringLiteral("Filters"), QStringLiteral("XoCBPile"), "rows", 3));
    const auto standard = openFolder(ed, QStringLiteral("Standard"), QStringLiteral("XoCBPile"), "rows", 8);
    ASSERT_TRUE(standard) << "Filters > Standard does not list its effects";
    const QFontMetrics fm(QApplication::font());
    for (const Entry& e : entriesOf(*standard, "rows"))
        EXPECT_GE(e.rect.width(), fm.horizontalAdvance(e.text)) << e.text.toStdString() << " is cut";

    // Arrange windows tiles the shown windows: each inside the workspace, none over another, the
    // timelines window no longer in its first-start place.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Arrange windows")));
    ASSERT_TRUE(vmx::waitUntil([&] {
        std::vector<QRect> tiles;
        for (const char* cls : {"TwStoryDlg", "TwClipBoardWindow", "VmPreviewWindow"}) {
            const auto f = frameOf(ed, QLatin1String(cls));
            if (!f || !ws.contains(*f)) return false;
            tiles.push_back(*f);
        }
        for (size_t i = 0; i < tiles.size(); ++i)
            for (size_t j = i + 1; j < tiles.size(); ++j)
                if (tiles[i].intersects(tiles[j])) return false;
        return tiles[0] != arrangedIn(ws).timeline;
    })) << "Arrange windows does not tile the shown windows";
    EXPECT_EQ(ed.quit(), 0);
}

// A clip dragged from the Browser onto the timeline: the next click in the Browser, far from
// where the drag began, leaves the Browser where it is, and Ctrl+Z there undoes the drop.
TEST(NewcomerXvfb, ADragOutOfTheBrowserLeavesItQuiet)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString clip = dvClip(dir.path(), "bars.avi", "smptebars=size=720x576:rate=25");
    vmx::Editor ed({.project = demo, .files = {clip}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(waitArranged(ed));
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add);
    vmx::click(add->rect.center());
    const auto icons = ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        return named(entriesOf(w, "cells"), QStringLiteral("bars.avi")).has_value();
    });
    ASSERT_TRUE(icons) << "the clip is not shown in the Browser";
    const QRect browser = *frameOf(ed, QStringLiteral("TwClipBoardWindow"));
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(tracks);
    const QPoint from = named(entriesOf(*icons, "cells"), QStringLiteral("bars.avi"))->rect.center();
    const QPoint onTrack(tracks->rect.center().x(), tracks->rect.top() + 25);
    // The drop done when the track view shows the clip (the editor may still be busy with it
    // when the pointer has been let go).
    auto dropped = [&] {
        return ed
            .waitWidget(QStringLiteral("TwTimelineTracks"),
                        [](const vmx::Widget& w) {
                            for (const QJsonValue& v : w.props.value(QStringLiteral("clips")).toArray())
                                if (v.toObject()[QStringLiteral("title")].toString() == QLatin1String("bars.avi"))
                                    return true;
                            return false;
                        })
            .has_value();
    };
    // Right after the drop, Ctrl+Z (the Browser holding the focus) undoes it: Redo names it.
    vmx::drag(from, onTrack, vmx::Left, 16);
    vmx::sync();
    ASSERT_TRUE(dropped()) << "the drop was not recorded";
    vmx::key(QStringLiteral("Ctrl+Z"));
    EXPECT_TRUE(vmx::waitUntil([&] {
        const auto redo = editEntry(ed, QStringLiteral("Redo"));
        return redo && redo->enabled && redo->text.contains(QLatin1String("Drop"));
    })) << "Ctrl+Z did not undo the drop";
    // Dropped again, the next click is the Browser's (as a user's next click there would be):
    // in its icon view, 150 pixels right of and below where the drag began. The Browser stays.
    vmx::drag(from, onTrack, vmx::Left, 16);
    vmx::sync();
    ASSERT_TRUE(dropped()) << "the second drop was not recorded";
    const QPoint later = from + QPoint(150, 150);
    ASSERT_TRUE(icons->rect.contains(later));
    vmx::click(later);
    vmx::sync();
    const int shown = ed.generation();
    vmx::click(later);
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.generation() > shown; }));
    EXPECT_EQ(frameOf(ed, QStringLiteral("TwClipBoardWindow")), browser) << "the Browser moved with the click";
    EXPECT_EQ(ed.quit(), 0);
}

// Files no input format reads are refused with one message naming them and the formats the
// editor reads; the export dialog's greyed type says why when it is clicked.
TEST(NewcomerXvfb, UnreadableMediaAreRefusedWithAMessage)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString clip = dvClip(dir.path(), "bars.avi", "smptebars=size=720x576:rate=25");
    const QStringList others = unreadable(dir.path());
    // The refusal answered, the export dialog run for the test, quitting without saving.
    vmx::Editor ed({.project = demo,
                    .answers = {QStringLiteral("OK"), QStringLiteral("(dialog)"), QStringLiteral("Close without saving")},
                    .files = {(QStringList{clip} + others).join(u'\n')}});
    ASSERT_TRUE(ed.start());
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add);
    vmx::click(add->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        return textsOf(entriesOf(w, "cells")) == QStringList{"bars.avi"};
    })) << "the Browser does not hold the one readable clip alone";
    // The unattended answer logs the question: what was refused and what is read.
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("were not added")); })) << ed.log().toStdString();
    const QString log = ed.log();
    EXPECT_TRUE(log.contains(QStringLiteral("These 3 files were not added, because the editor cannot read them:  "
                                            "tone.wav still.png movie.mpg  The editor reads: ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DV AVI Type 2 (*.avi)"))) << log.toStdString();

    // Export: "Audio" is greyed (no loaded format writes sound alone) and says so when clicked.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Timeline"), QStringLiteral("Export")));
    const auto type = ed.waitWidget(QStringLiteral("QComboBox"), nullptr, vmx::kWait, QStringLiteral("comboFType"));
    ASSERT_TRUE(type);
    vmx::click(type->rect.center());
    const auto popup = ed.waitWidget(QString(), [](const vmx::Widget& w) {
        return w.path.contains(QLatin1String("QComboBoxPrivateContainer")) && w.item(QStringLiteral("Audio"));
    });
    ASSERT_TRUE(popup) << "the type list did not open";
    vmx::click(popup->item(QStringLiteral("Audio"))->rect.center());
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("QTipLabel"), [](const vmx::Widget& w) {
        return w.text == QLatin1String("Not available: none of the loaded output formats writes sound alone.");
    })) << "the greyed type says nothing";
    vmx::key(QStringLiteral("Esc"));
    // A click while the list is still open would only close the list.
    ASSERT_TRUE(vmx::waitUntil([&] {
        return !ed.waitWidget(
            QString(), [](const vmx::Widget& w) { return w.path.contains(QLatin1String("QComboBoxPrivateContainer")); },
            200);
    })) << "the type list did not close";
    const auto close = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) {
        return w.name == QLatin1String("buttonOK") && w.path.contains(QLatin1String("XoRenderDlg"));
    });
    ASSERT_TRUE(close);
    vmx::click(close->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return !ed.waitWidget(QStringLiteral("XoRenderDlg"), nullptr, 200); }));
    EXPECT_EQ(ed.quit(), 0);
}

// The Add Media chooser as a user drives it: labels whole at its first size, a typed path
// followed, a click and a Ctrl+click adding two files, a double click adding one into the same
// folder, Cancel adding nothing and no folder; in the icon view a click inside a selection of
// two narrows it without renaming, and a slow second click on the one selected entry renames it.
TEST(NewcomerXvfb, TheAddMediaChooser)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString media = dir.path() + QStringLiteral("/media");
    ASSERT_TRUE(QDir().mkpath(media));
    dvClip(media, "a.avi", "smptebars=size=720x576:rate=25");
    dvClip(media, "b.avi", "rgbtestsrc=size=720x576:rate=25");
    dvClip(media, "c.dv", "testsrc=size=720x576:rate=25", "dv");
    // Real dialogs and boxes, answered by the test.
    vmx::Editor ed({.project = demo, .environment = {QStringLiteral("VMEDIT_NO_BOXES=0")}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(waitArranged(ed));
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add);
    const QFontMetrics fm(QApplication::font());
    auto listed = [&](const QString& name) {
        return ed.waitWidget(QString(), [&](const vmx::Widget& w) { return w.item(name) != nullptr; }, vmx::kWait,
                             QStringLiteral("listDir"));
    };
    auto openChooser = [&] {
        vmx::click(add->rect.center());
        return focusDialog(ed, QStringLiteral("XoChooseMediaDlg"));
    };
    auto typePath = [&](const QString& path) {
        const auto field = ed.waitWidget(QStringLiteral("QLineEdit"), [](const vmx::Widget& w) {
            return w.path.contains(QLatin1String("comboPath"));
        });
        if (!field) return false;
        vmx::click(field->rect.center());
        vmx::key(QStringLiteral("Ctrl+A"));
        vmx::type(path + QLatin1Char('\n'));
        return true;
    };
    auto treeRows = [&] {
        const auto tree = ed.waitWidget(QStringLiteral("XoCBTree"));
        return tree ? textsOf(entriesOf(*tree, "rows")) : QStringList();
    };

    // 1. Its first size leaves every label its whole text; the typed folder is listed.
    const auto dlg = openChooser();
    ASSERT_TRUE(dlg) << "the chooser did not open";
    EXPECT_GE(dlg->rect.width(), 500);
    EXPECT_GE(dlg->rect.height(), 400);
    for (const QString& name : {QStringLiteral("labelPath"), QStringLiteral("labelName"), QStringLiteral("labelType")}) {
        const auto label = ed.waitWidget(QStringLiteral("QLabel"), nullptr, vmx::kWait, name);
        ASSERT_TRUE(label) << name.toStdString();
        EXPECT_GE(label->rect.width(), fm.horizontalAdvance(label->text)) << name.toStdString() << " is cut";
    }
    for (const QString& name : {QStringLiteral("checkSeq"), QStringLiteral("checkRelpath"), QStringLiteral("checkIconsbuilding")}) {
        const auto box = ed.waitWidget(QStringLiteral("QCheckBox"), nullptr, vmx::kWait, name);
        ASSERT_TRUE(box) << name.toStdString();
        EXPECT_GE(box->rect.width(), fm.horizontalAdvance(QString(box->text).remove(u'&')) + 16) << name.toStdString();
    }
    ASSERT_TRUE(typePath(media));
    auto files = listed(QStringLiteral("b.avi"));
    ASSERT_TRUE(files) << "the typed path was not followed";
    // 2. A click on a.avi and a Ctrl+click on b.avi: OK adds both into one new folder "Media".
    vmx::click(files->item(QStringLiteral("a.avi"))->rect.center());
    vmx::click(files->item(QStringLiteral("b.avi"))->rect.center(), vmx::Left, QStringLiteral("Ctrl"));
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) { return w.name == "buttonOK"; });
    ASSERT_TRUE(ok);
    vmx::click(ok->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        return textsOf(entriesOf(w, "cells")) == QStringList({"a.avi", "b.avi"});
    })) << "the Ctrl+click did not add both";
    const QStringList rowsAfterFirst = treeRows();
    EXPECT_EQ(rowsAfterFirst.count(QStringLiteral("Media")), 1);
    // 3. With the project's root chosen, a double click on c.dv adds it into the same folder.
    {
        const auto tree = ed.waitWidget(QStringLiteral("XoCBTree"));
        ASSERT_TRUE(tree);
        vmx::click(named(entriesOf(*tree, "rows"), QStringLiteral("Project"))->rect.center());
    }
    ASSERT_TRUE(openChooser());
    files = listed(QStringLiteral("c.dv"));
    ASSERT_TRUE(files);
    vmx::doubleClick(files->item(QStringLiteral("c.dv"))->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        return textsOf(entriesOf(w, "cells")) == QStringList({"a.avi", "b.avi", "c.dv"});
    })) << "the double click did not add c.dv to Media";
    EXPECT_EQ(treeRows(), rowsAfterFirst) << "another folder was made";
    // 4. Cancel: nothing added, no folder made.
    ASSERT_TRUE(openChooser());
    const auto cancel =
        ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) { return w.name == "buttonCancel"; });
    ASSERT_TRUE(cancel);
    vmx::click(cancel->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return !ed.waitWidget(QStringLiteral("XoChooseMediaDlg"), nullptr, 200); }));
    EXPECT_EQ(treeRows(), rowsAfterFirst);

    // 5. Renaming in the icon view: a click inside a selection of two arms no rename; a slow
    // second click on the one selected entry opens the name for editing.
    auto cells = [&] {
        const auto v = ed.waitWidget(QStringLiteral("XoCBIcons"));
        return v ? entriesOf(*v, "cells") : std::vector<Entry>();
    };
    vmx::click(named(cells(), QStringLiteral("a.avi"))->rect.center());
    vmx::click(named(cells(), QStringLiteral("b.avi"))->rect.center(), vmx::Left, QStringLiteral("Ctrl"));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        int n = 0;
        for (const Entry& e : entriesOf(w, "cells")) n += e.selected;
        return n == 2;
    }));
    vmx::click(named(cells(), QStringLiteral("a.avi"))->rect.center());
    const auto narrowed = ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        const auto c = entriesOf(w, "cells");
        const auto a = named(c, QStringLiteral("a.avi"));
        const auto b = named(c, QStringLiteral("b.avi"));
        return a && b && a->selected && !b->selected;
    });
    ASSERT_TRUE(narrowed) << "the click did not narrow the selection";
    EXPECT_FALSE(narrowed->props.value(QLatin1String("renameArmed")).toBool()) << "a click in a selection of two renames";
    // The second click lands away from the first by more than a double click's distance, so it
    // is a click of its own however soon it comes.
    vmx::click(named(cells(), QStringLiteral("a.avi"))->rect.center() + QPoint(20, 0));
    EXPECT_TRUE(ed.waitWidget(QString(), [](const vmx::Widget& w) {
        return w.cls.endsWith(QLatin1String("LineEdit")) && w.path.contains(QLatin1String("XoCBIcons")) &&
               w.text == QLatin1String("a.avi");
    })) << "a slow second click on the selected entry does not rename it";
    vmx::key(QStringLiteral("Esc"));
    vmx::sync();
    // Quitting asks whether to save the changed project: not saved.
    vmx::move(ed.window().rect.center());
    vmx::focus(ed.window());
    vmx::key(QStringLiteral("Ctrl+Q"));
    if (focusDialog(ed, QStringLiteral("QMessageBox"))) {
        const auto no = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) {
            return QString(w.text).remove(u'&').contains(QLatin1String("without"), Qt::CaseInsensitive) ||
                   QString(w.text).remove(u'&') == QLatin1String("No");
        });
        if (no) vmx::click(no->rect.center());
    }
    EXPECT_EQ(ed.waitExit(), 0);
}
