// Undo and crash recovery in the real editor, driven by real mouse and key events over
// ffmpeg-made DV clips (bit-exact): a clip dragged from the bin onto V1 takes Blur and Drop
// Shadow, each opened and edited in the effects window; undo after undo keeps the effects
// window showing the clip's blocks and the timeline's cursor and zoom where the user left them.
// An editor killed after a few edits comes back with "Try to Recover" holding its bin, and the
// project it saves holds what the killed one saved. A media file deleted from the bin comes back
// with Ctrl+Z.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editor.h"
#include "ffjudge.h"

namespace {

// A DV AVI (PAL, with sound) of ffmpeg's test source in a colour, made the same on every processor.
QString dvClip(const QString& dir, const QString& name, const QString& colour, double seconds)
{
    const QString path = dir + u'/' + name;
    const QString video = colour.isEmpty()
                              ? QStringLiteral("testsrc=size=720x576:rate=25:duration=%1").arg(seconds)
                              : QStringLiteral("color=c=%1:size=720x576:rate=25:duration=%2").arg(colour).arg(seconds);
    const vmtest::CommandResult r =
        vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", video.toStdString(), "-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds).toStdString(),
                     "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", path.toStdString()},
                    true);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// A widget's entry (tree row, pile row, icon) by its text, on the screen.
std::optional<QRect> entry(const vmx::Editor& ed, const QString& cls, const QString& text, const QString& name = {})
{
    const auto w = ed.waitWidget(
        name.isEmpty() ? cls : QString(), [&](const vmx::Widget& x) { return x.item(text) != nullptr; }, vmx::kWait,
        name);
    if (!w) return std::nullopt;
    return w->item(text)->rect;
}

// The track view's clips (see TwTimelineTracks::shownClips), their rectangles on the screen.
struct Clip {
    QString track, title;
    QRect main;
    double start = 0;
    std::vector<std::pair<QString, QRect>> filters;
};
std::vector<Clip> clipsOf(const vmx::Widget& tracks)
{
    std::vector<Clip> out;
    for (const QJsonValue& v : tracks.props.value(QStringLiteral("clips")).toArray()) {
        const QJsonObject o = v.toObject();
        Clip c;
        c.track = o["track"].toString();
        c.title = o["title"].toString();
        c.start = o["start"].toDouble();
        c.main =
            QRect(tracks.rect.x() + o["x"].toInt(), tracks.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
        for (const QJsonValue& f : o["filters"].toArray()) {
            const QJsonObject fo = f.toObject();
            c.filters.emplace_back(fo["title"].toString(), QRect(c.main.x(), tracks.rect.y() + fo["y"].toInt(),
                                                                 c.main.width(), fo["h"].toInt()));
        }
        out.push_back(c);
    }
    return out;
}
QStringList filterTitles(const Clip& c)
{
    QStringList out;
    for (const auto& f : c.filters) out << f.first;
    return out;
}

// The first clip of V1 once it has the filters named (in order).
std::optional<Clip> v1Clip(const vmx::Editor& ed, const QStringList& filters)
{
    std::optional<Clip> found;
    ed.waitWidget(QStringLiteral("TwTimelineTracks"), [&](const vmx::Widget& w) {
        for (const Clip& c : clipsOf(w))
            if (c.track == QStringLiteral("V1") && filterTitles(c) == filters) {
                found = c;
                return true;
            }
        return false;
    });
    return found;
}

// The titles of the effects window's blocks, top to bottom.
QStringList blockTitles(const vmx::Editor& ed)
{
    std::vector<vmx::Widget> blocks;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QStringLiteral("TwParamCtrl_ClipDataBlock")) blocks.push_back(w);
    std::sort(blocks.begin(), blocks.end(), [](auto& a, auto& b) { return a.rect.y() < b.rect.y(); });
    QStringList out;
    for (const vmx::Widget& b : blocks) {
        const QString title = b.props.value(QStringLiteral("title")).toString();
        out << title.left(title.indexOf(QStringLiteral(" (")));
    }
    return out;
}

bool blocksAre(const vmx::Editor& ed, const QStringList& titles)
{
    return vmx::waitUntil([&] { return blockTitles(ed) == titles; });
}

// A control's area (a slider's track, a dial, a colour strip) inside the block titled so.
std::optional<vmx::Widget> areaIn(const vmx::Editor& ed, const QString& block, const QString& control)
{
    std::optional<vmx::Widget> blockWidget =
        ed.waitWidget(QStringLiteral("TwParamCtrl_ClipDataBlock"), [&](const vmx::Widget& w) {
            return w.props.value(QStringLiteral("title")).toString().startsWith(block + u' ');
        });
    if (!blockWidget) return std::nullopt;
    return ed.waitWidget(QStringLiteral("TwParamCtrlArea"), [&](const vmx::Widget& w) {
        return w.path.endsWith(control + u':' + control) && blockWidget->rect.contains(w.rect.center());
    });
}

// Opens a folder of the browser's tree by a double click until a view shows the entry.
bool openShowing(const vmx::Editor& ed, const QString& tree, const QString& folder, const QString& view,
                 const QString& shown)
{
    auto showing = [&](int ms) {
        return bool(ed.waitWidget(
            view, [&](const vmx::Widget& w) { return w.item(shown) != nullptr; }, ms));
    };
    if (showing(0)) return true;
    return vmx::waitUntil([&] {
        const auto row = entry(ed, QString(), folder, tree);
        if (!row) return false;
        vmx::doubleClick(row->center());
        vmx::sync();
        return showing(2000);
    });
}

// The Browser shown: it is at the first start; the Windows menu shows it otherwise.
bool showBrowser(const vmx::Editor& ed)
{
    if (ed.waitWidget(QString(), nullptr, 5000, QStringLiteral("buttonAddMedia"))) return true;
    return ed.chooseMenu(QStringLiteral("Windows"), QStringLiteral("Browser")) &&
           ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
}

// Add Media in the Browser (the files VMEDIT_FILES names), the new folder Media opened until it
// shows the last of them.
bool addMedia(const vmx::Editor& ed, const QString& last)
{
    if (!showBrowser(ed)) return false;
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    if (!add) return false;
    vmx::click(add->rect.center());
    return openShowing(ed, QStringLiteral("project_tree"), QStringLiteral("Media"), QStringLiteral("XoCBIcons"), last);
}

// Drags an effect of Filters/Standard in the browser's Effects tab onto the clip.
bool dropFilter(const vmx::Editor& ed, const QString& effect, const QRect& clip)
{
    // The browser comes to the front (shown again), on its Effects tab.
    vmx::key(QStringLiteral("F2"));
    if (!vmx::waitUntil([&] {
            return !ed.waitWidget(QString(), nullptr, 0, QStringLiteral("effects_tree")) &&
                   !ed.waitWidget(QString(), nullptr, 0, QStringLiteral("project_tree"));
        }))
        vmx::key(QStringLiteral("F2"));
    vmx::key(QStringLiteral("F2"));
    const auto bar = ed.waitWidget(QStringLiteral("XoTabBar"));
    if (!bar) return false;
    for (const QJsonValue& v : bar->props.value(QStringLiteral("tabs")).toArray())
        if (v.toObject()["text"].toString() == QStringLiteral("Effects")) {
            const QJsonObject t = v.toObject();
            vmx::click(bar->rect.topLeft() +
                       QPoint(t["x"].toInt() + t["w"].toInt() / 2, t["y"].toInt() + t["h"].toInt() / 2));
        }
    if (!openShowing(ed, QStringLiteral("effects_tree"), QStringLiteral("Filters"), QStringLiteral("XoCBTree"),
                     QStringLiteral("Standard")))
        return false;
    if (!openShowing(ed, QStringLiteral("effects_tree"), QStringLiteral("Standard"), QStringLiteral("XoCBPile"),
                     effect))
        return false;
    const auto from = entry(ed, QStringLiteral("XoCBPile"), effect);
    if (!from) return false;
    vmx::drag(from->center(), clip.center(), vmx::Left, 16);
    vmx::sync();
    return true;
}

double cursorOf(const vmx::Editor& ed)
{
    const auto t = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    return t ? t->prop(QStringLiteral("curTime")) : -1;
}

} // namespace

TEST(UndoXvfb, UndoAfterTwoOpenedFiltersKeepsTheirBlocksTheCursorAndTheZoom)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dvClip(dir.path(), QStringLiteral("clip.avi"), QString(), 4);
    // A new project's timeline; Add Media takes the clip.
    vmx::Editor ed({.answers = {QStringLiteral("Close &without saving")}, .files = {clip}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(addMedia(ed, QStringLiteral("clip.avi")));

    // The clip from the bin onto V1.
    const auto icon = entry(ed, QStringLiteral("XoCBIcons"), QStringLiteral("clip.avi"));
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(icon && tracks);
    vmx::drag(icon->center(), QPoint(tracks->rect.x() + 60, tracks->rect.y() + 25), vmx::Left, 16);
    auto placed = v1Clip(ed, {});
    ASSERT_TRUE(placed) << "the clip did not land on V1";

    // Blur onto the clip, its bar double-clicked, Blurriness dragged.
    ASSERT_TRUE(dropFilter(ed, QStringLiteral("Blur"), placed->main));
    placed = v1Clip(ed, {QStringLiteral("Blur")});
    ASSERT_TRUE(placed) << "Blur did not reach the clip";
    vmx::doubleClick(placed->filters[0].second.center());
    ASSERT_TRUE(blocksAre(ed, {QStringLiteral("Blur")})) << blockTitles(ed).join(u'|').toStdString();
    auto area = areaIn(ed, QStringLiteral("Blur"), QStringLiteral("TwParamCtrl_Slider"));
    ASSERT_TRUE(area);
    const int y = area->rect.center().y();
    vmx::drag(QPoint(area->rect.x() + 60, y), QPoint(area->rect.x() + 180, y));
    const QString blurStep = QStringLiteral("'Blurriness' of 'Blur' changed");
    ASSERT_TRUE(vmx::waitUntil([&] {
        return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).contains(blurStep);
    })) << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // Drop Shadow onto the clip (it goes first), opened: both blocks; its dial, its colour.
    ASSERT_TRUE(dropFilter(ed, QStringLiteral("Drop Shadow"), placed->main));
    placed = v1Clip(ed, {QStringLiteral("Drop Shadow"), QStringLiteral("Blur")});
    ASSERT_TRUE(placed) << "Drop Shadow did not reach the clip";
    vmx::doubleClick(placed->filters[0].second.center());
    ASSERT_TRUE(blocksAre(ed, {QStringLiteral("Blur"), QStringLiteral("Drop Shadow")}))
        << blockTitles(ed).join(u'|').toStdString();
    area = areaIn(ed, QStringLiteral("Drop Shadow"), QStringLiteral("TwParamCtrl_Angle"));
    ASSERT_TRUE(area);
    const auto angle = ed.waitWidget(QStringLiteral("TwParamCtrl_Angle"));
    ASSERT_TRUE(angle);
    const double angleBefore = angle->prop(QStringLiteral("value"));
    // The dial turned by a drag around its centre (again when a drag lands while the window still
    // lays out the new block).
    const QString dialStep = QStringLiteral("'Offset direction' of 'Drop Shadow' changed");
    bool turned = false;
    for (int attempt = 0; attempt < 3 && !turned; ++attempt) {
        area = areaIn(ed, QStringLiteral("Drop Shadow"), QStringLiteral("TwParamCtrl_Angle"));
        ASSERT_TRUE(area);
        const QPoint dial = area->rect.topLeft() + QPoint(area->rect.height() / 2, area->rect.height() / 2);
        vmx::drag(dial + QPoint(12, 0), dial + QPoint(0, -12));
        turned = vmx::waitUntil(
            [&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).contains(dialStep); }, 5000);
    }
    ASSERT_TRUE(turned) << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();
    area = areaIn(ed, QStringLiteral("Drop Shadow"), QStringLiteral("TwParamCtrl_Color"));
    ASSERT_TRUE(area);
    vmx::click(area->rect.center());
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("XoChooseColorDlg")));
    const auto field = ed.waitWidget(QStringLiteral("XoLineEdit"), [](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("XoChooseColorDlg"));
    });
    ASSERT_TRUE(field);
    vmx::click(field->rect.center());
    vmx::key(QStringLiteral("Ctrl+A"));
    vmx::type(QStringLiteral("200"));
    const auto ok = ed.waitWidget(QStringLiteral("QPushButton"), nullptr, vmx::kWait, QStringLiteral("buttonOK"));
    ASSERT_TRUE(ok);
    vmx::click(ok->rect.center());
    const QString colourStep = QStringLiteral("'Shadow color' of 'Drop Shadow' changed");
    ASSERT_TRUE(vmx::waitUntil([&] {
        return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).contains(colourStep);
    })) << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    // The user's view: zoomed in once, the cursor put at 2 s by a click on the ruler.
    const auto zoomIn = ed.waitWidget(QStringLiteral("QPushButton"), nullptr, vmx::kWait, QStringLiteral("ZoomIn"));
    ASSERT_TRUE(zoomIn);
    const auto before = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    vmx::click(zoomIn->rect.center());
    const auto zoomed = ed.waitWidget(QStringLiteral("TwTimelineTracks"), [&](const vmx::Widget& w) {
        return w.prop(QStringLiteral("timeTo")) - w.prop(QStringLiteral("timeFrom")) <
               before->prop(QStringLiteral("timeTo")) - before->prop(QStringLiteral("timeFrom")) - 1e-6;
    });
    ASSERT_TRUE(zoomed) << "zoom in changed nothing";
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"), [&](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("TwTimelineWindow"));
    });
    ASSERT_TRUE(scale);
    const double from = scale->prop(QStringLiteral("segFrom")), to = scale->prop(QStringLiteral("segTo"));
    vmx::click(
        QPoint(scale->rect.x() + int(scale->rect.width() * (2.0 - from) / (to - from)), scale->rect.center().y()));
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(cursorOf(ed) - 2.0) < 0.1; })) << cursorOf(ed);
    const double cursor = cursorOf(ed);
    const auto view = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(view);
    auto viewKept = [&] {
        const auto now = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
        return now && std::fabs(now->prop(QStringLiteral("curTime")) - cursor) < 1e-9 &&
               std::fabs(now->prop(QStringLiteral("timeFrom")) - view->prop(QStringLiteral("timeFrom"))) < 1e-9 &&
               std::fabs(now->prop(QStringLiteral("timeTo")) - view->prop(QStringLiteral("timeTo"))) < 1e-9;
    };

    // Ctrl+Z twice: the colour, then the dial, taken back; both blocks stay, on the restored filters.
    const QStringList both{QStringLiteral("Blur"), QStringLiteral("Drop Shadow")};
    vmx::key(QStringLiteral("Ctrl+Z"));
    vmx::key(QStringLiteral("Ctrl+Z"));
    // The dial's block shows the restored filter: its direction as before the drag.
    const auto restored = ed.waitWidget(QStringLiteral("TwParamCtrl_Angle"), [&](const vmx::Widget& w) {
        return std::fabs(w.prop(QStringLiteral("value")) - angleBefore) < 1e-9;
    });
    ASSERT_TRUE(ed.running()) << "the editor stopped on the second undo";
    EXPECT_TRUE(restored) << "the direction is not the restored one: "
                          << ed.waitWidget(QStringLiteral("TwParamCtrl_Angle"))->prop(QStringLiteral("value"))
                          << " for " << angleBefore << "; steps "
                          << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();
    EXPECT_TRUE(blocksAre(ed, both)) << blockTitles(ed).join(u'|').toStdString();
    EXPECT_TRUE(vmx::waitUntil(viewKept)) << "cursor " << cursorOf(ed) << ", was " << cursor;
    vmx::keepOnFailure(vmx::grab(), QStringLiteral("after-two-undos"));

    // Once more: Drop Shadow is gone and its block with it; Blur's stays. Then back to the clip
    // without filters and all the way forward again: the view never moves.
    vmx::key(QStringLiteral("Ctrl+Z"));
    EXPECT_TRUE(v1Clip(ed, {QStringLiteral("Blur")}));
    EXPECT_TRUE(blocksAre(ed, {QStringLiteral("Blur")})) << blockTitles(ed).join(u'|').toStdString();
    vmx::key(QStringLiteral("Ctrl+Z"));
    vmx::key(QStringLiteral("Ctrl+Z"));
    EXPECT_TRUE(v1Clip(ed, {}));
    EXPECT_TRUE(blocksAre(ed, {})) << blockTitles(ed).join(u'|').toStdString();
    EXPECT_TRUE(vmx::waitUntil(viewKept)) << "cursor " << cursorOf(ed) << ", was " << cursor;
    ASSERT_TRUE(ed.running());
    EXPECT_EQ(ed.quit(), 0);
}

namespace {

QJsonObject binOf(const QString& project)
{
    QProcess p;
    p.start(QStringLiteral(VM_PYTHON), {QStringLiteral(VM_BINWALK), project, QStringLiteral("project")});
    p.waitForFinished(60000);
    if (p.exitCode() != 0) return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A walked bin without the records' places, its items in name order (the reader gives a folder's
// leaves back in the other order; the bin shows them sorted).
QJsonValue ordered(const QJsonValue& v)
{
    if (!v.isObject()) return v;
    QJsonObject o = v.toObject();
    o.remove(QStringLiteral("offset"));
    for (const char* key : {"items", "children", "icons"}) {
        if (!o.contains(QLatin1String(key))) continue;
        std::vector<QJsonValue> list;
        for (const QJsonValue& c : o[QLatin1String(key)].toArray()) list.push_back(ordered(c));
        std::sort(list.begin(), list.end(), [](const QJsonValue& a, const QJsonValue& b) {
            return a.toObject()["name"].toString() < b.toObject()["name"].toString();
        });
        QJsonArray a;
        for (const QJsonValue& c : list) a.append(c);
        o[QLatin1String(key)] = a;
    }
    return o;
}

// The leaf names of a top-level folder of a walked bin, sorted.
QStringList leavesIn(const QJsonObject& bin, const QString& folder)
{
    QStringList out;
    for (const QJsonValue& v : bin["items"].toArray())
        if (v.toObject()["name"].toString() == folder)
            for (const QJsonValue& c : v.toObject()["children"].toArray())
                if (c.toObject()["kind"].toString() == QStringLiteral("leaf")) out << c.toObject()["name"].toString();
    out.sort();
    return out;
}

// A project file's bytes with every copy of its own name (the path it was saved under, as UTF-16)
// blanked: two saves of one project under names of one length compare equal.
QByteArray withoutName(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    const QByteArray name(reinterpret_cast<const char*>(path.utf16()), path.size() * 2);
    for (qsizetype at = b.indexOf(name); at >= 0; at = b.indexOf(name, at))
        b.replace(at, name.size(), QByteArray(name.size(), '#'));
    return b;
}

} // namespace

TEST(RecoveryXvfb, AKilledEditorComesBackWithItsBinAndSavesWhatItHeld)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList clips;
    for (const char* c : {"red", "green", "blue", "yellow"})
        clips << dvClip(dir.path(), QString::fromLatin1(c) + QStringLiteral(".avi"), QString::fromLatin1(c), 1);
    const QString before = dir.filePath(QStringLiteral("before.vmpf"));
    const QString after = dir.filePath(QStringLiteral("after1.vmpf")); // names as long
    const QString resaved = dir.filePath(QStringLiteral("again1.vmpf"));
    // /D: the status lines ("Project saved.", "Recovered") reach the log.
    vmx::Editor first({.args = {QStringLiteral("/S"), QStringLiteral("/D")}, .files = {clips.join(u'\n'), before}});
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(addMedia(first, QStringLiteral("yellow.avi")));
    // The bin's pictures are made before the edits, so their snapshots hold them (a picture made
    // later is made again after a recovery).
    ASSERT_TRUE(first.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        const QJsonArray cells = w.props.value(QStringLiteral("cells")).toArray();
        for (const QJsonValue& c : cells)
            if (!c.toObject()["built"].toBool()) return false;
        return cells.size() == 4;
    })) << "the bin's pictures were not made";

    // Two edits: two clips of the bin onto V1, one after the other.
    const auto tracks = first.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(tracks);
    int placed = 0;
    for (const char* name : {"red.avi", "blue.avi"}) {
        const auto icon = entry(first, QStringLiteral("XoCBIcons"), QString::fromLatin1(name));
        ASSERT_TRUE(icon);
        vmx::drag(icon->center(), QPoint(tracks->rect.x() + 60 + 400 * placed, tracks->rect.y() + 25), vmx::Left, 16);
        ++placed;
        ASSERT_TRUE(first.waitWidget(QStringLiteral("TwTimelineTracks"), [&](const vmx::Widget& w) {
            int onV1 = 0;
            for (const Clip& c : clipsOf(w)) onV1 += c.track == QStringLiteral("V1");
            return onV1 == placed;
        })) << "the clip did not land on V1";
    }
    const QStringList steps{QStringLiteral("New project"), QStringLiteral("4 MediaClips added"),
                            QStringLiteral("Drop red.avi"), QStringLiteral("Drop blue.avi")};
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(first.home(), QStringLiteral(VM_SAVCHECK)) == steps; }))
        << vmx::snapshotNames(first.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();
    // What the killed editor held, as it would have saved it.
    ASSERT_TRUE(first.chooseMenu(QStringLiteral("File"), QStringLiteral("Save As")));
    ASSERT_TRUE(vmx::waitUntil([&] { return first.log().contains(QStringLiteral("Project saved.")); }));
    ASSERT_TRUE(first.kill9());

    // The next start, in the same home, takes "Try to Recover".
    vmx::Editor next({.args = {QStringLiteral("/S"), QStringLiteral("/D")},
                      .answers = {QStringLiteral("Try to &Recover"), QStringLiteral("Close &without saving")},
                      .files = {after, before, resaved},
                      .home = first.home()});
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(vmx::waitUntil([&] { return next.log().contains(QStringLiteral("Recovered")); }))
        << next.log().toStdString();
    // The bin shows its four clips again.
    ASSERT_TRUE(showBrowser(next));
    ASSERT_TRUE(openShowing(next, QStringLiteral("project_tree"), QStringLiteral("Media"), QStringLiteral("XoCBIcons"),
                            QStringLiteral("yellow.avi")));
    const auto icons = next.waitWidget(QStringLiteral("XoCBIcons"));
    ASSERT_TRUE(icons);
    EXPECT_EQ(icons->items.size(), 4u);
    ASSERT_TRUE(next.chooseMenu(QStringLiteral("File"), QStringLiteral("Save As")));
    ASSERT_TRUE(vmx::waitUntil([&] { return next.log().count(QStringLiteral("Project saved.")) == 2; }))
        << next.log().toStdString();
    // What the killed editor saved, read and saved again under a name of the same length.
    ASSERT_TRUE(next.chooseMenu(QStringLiteral("File"), QStringLiteral("Load")));
    ASSERT_TRUE(vmx::waitUntil([&] { return next.log().contains(QStringLiteral("Project loaded")); }));
    ASSERT_TRUE(next.chooseMenu(QStringLiteral("File"), QStringLiteral("Save As")));
    ASSERT_TRUE(vmx::waitUntil([&] { return next.log().count(QStringLiteral("Project saved.")) == 3; }))
        << next.log().toStdString();
    EXPECT_EQ(next.quit(), 0);

    // The saved projects, read back: the same bin, the same bytes but for the name.
    const QJsonObject was = binOf(before), now = binOf(after);
    ASSERT_FALSE(was.isEmpty());
    EXPECT_EQ(leavesIn(was, QStringLiteral("Media")).size(), 4);
    EXPECT_EQ(leavesIn(now, QStringLiteral("Media")), leavesIn(was, QStringLiteral("Media")));
    EXPECT_EQ(QJsonDocument(ordered(now).toObject()).toJson().toStdString(),
              QJsonDocument(ordered(was).toObject()).toJson().toStdString());
    EXPECT_EQ(QFileInfo(after).size(), QFileInfo(before).size());
    // Byte for byte, but for the names, the project saved after the recovery is the one the
    // killed editor saved, read and saved again (reading settles what a file leaves open, such
    // as the order of a folder's leaves and the cut points of clips without transitions).
    const QByteArray again = withoutName(resaved);
    EXPECT_FALSE(again.isEmpty());
    EXPECT_TRUE(withoutName(after) == again) << "the recovered project saves another project";
}

// A project with media in its bin, then the demo (a project without a bin part): the bin shows
// the demo's timeline and Favorites, nothing of the project before.
TEST(BinXvfbLoad, AProjectWithoutABinShowsAnEmptyBin)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString clip = dvClip(dir.path(), QStringLiteral("red.avi"), QStringLiteral("red"), 1);
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    const QString withBin = dir.filePath(QStringLiteral("with.vmpf"));
    vmx::Editor ed({.args = {QStringLiteral("/S"), QStringLiteral("/D")}, .files = {clip, withBin, demo}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(addMedia(ed, QStringLiteral("red.avi")));
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("File"), QStringLiteral("Save As")));
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("Project saved.")); }));
    ASSERT_FALSE(binOf(withBin).isEmpty());
    ASSERT_TRUE(binOf(demo).isEmpty()); // the demo has no bin part

    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("File"), QStringLiteral("Load")));
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.log().contains(QStringLiteral("Project loaded")); }));
    QStringList rows;
    const auto tree = ed.waitWidget(
        QString(),
        [&](const vmx::Widget& w) {
            rows.clear();
            for (const vmx::Widget::Item& i : w.items) rows << i.text;
            return !rows.contains(QStringLiteral("Media"));
        },
        vmx::kWait, QStringLiteral("project_tree"));
    EXPECT_TRUE(tree) << "the bin still shows " << rows.join(u'|').toStdString();
    EXPECT_EQ(rows,
              QStringList({QStringLiteral("Project"), QStringLiteral("Favorites"), QStringLiteral("Timeline 01")}));
    EXPECT_EQ(ed.quit(), 0);
}

// The bin's icons of a folder, by text, once every picture is made.
QStringList builtIcons(const vmx::Editor& ed, int count)
{
    QStringList shown;
    ed.waitWidget(QStringLiteral("XoCBIcons"), [&](const vmx::Widget& w) {
        shown.clear();
        const QJsonArray cells = w.props.value(QStringLiteral("cells")).toArray();
        for (const QJsonValue& c : cells) {
            if (!c.toObject()["built"].toBool()) return false;
            shown << c.toObject()["text"].toString();
        }
        return cells.size() == count;
    });
    shown.sort();
    return shown;
}

// A media file deleted from the bin by mistake: Ctrl+Z brings it back into the folder shown,
// with its picture; Ctrl+Y deletes it again.
TEST(BinXvfbUndo, ADeletedBinItemComesBackWithUndoAndGoesAgainWithRedo)
{
    VM_REQUIRE_FFMPEG();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList clips;
    for (const char* c : {"red", "blue"})
        clips << dvClip(dir.path(), QString::fromLatin1(c) + QStringLiteral(".avi"), QString::fromLatin1(c), 1);
    vmx::Editor ed({.args = {QStringLiteral("/S"), QStringLiteral("/D")},
                    .answers = {QStringLiteral("Close &without saving")},
                    .files = {clips.join(u'\n')}});
    ASSERT_TRUE(ed.start());
    ASSERT_TRUE(addMedia(ed, QStringLiteral("blue.avi")));
    const QStringList both{QStringLiteral("blue.avi"), QStringLiteral("red.avi")};
    ASSERT_EQ(builtIcons(ed, 2), both);

    const auto red = entry(ed, QStringLiteral("XoCBIcons"), QStringLiteral("red.avi"));
    ASSERT_TRUE(red);
    vmx::click(red->center());
    vmx::sync();
    vmx::key(QStringLiteral("Delete"));
    ASSERT_EQ(builtIcons(ed, 1), QStringList{QStringLiteral("blue.avi")}) << "the delete did not take the item";
    const QStringList steps{QStringLiteral("New project"), QStringLiteral("2 MediaClips added"),
                            QStringLiteral("Delete 1 item")};
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)) == steps; }))
        << vmx::snapshotNames(ed.home(), QStringLiteral(VM_SAVCHECK)).join(u'|').toStdString();

    vmx::key(QStringLiteral("Ctrl+Z"));
    EXPECT_EQ(builtIcons(ed, 2), both) << "the undo did not bring the item back into Media";
    // Its picture is the red clip's: the middle of the picture is red once it is painted.
    QColor mid;
    const bool painted = vmx::waitUntil([&] {
        const auto icons = ed.waitWidget(QStringLiteral("XoCBIcons"));
        if (!icons) return false;
        QRect pic;
        for (const QJsonValue& c : icons->props.value(QStringLiteral("cells")).toArray())
            if (c.toObject()["text"].toString() == QStringLiteral("red.avi")) {
                const QJsonObject o = c.toObject();
                pic = QRect(icons->rect.topLeft() + QPoint(o["x"].toInt(), o["y"].toInt()),
                            QSize(o["w"].toInt(), o["h"].toInt()));
            }
        if (pic.isEmpty()) return false;
        const QImage shot = vmx::grab(pic);
        if (shot.isNull()) return false;
        mid = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return mid.red() > 160 && mid.green() < 90 && mid.blue() < 90;
    });
    EXPECT_TRUE(painted) << "the picture's middle is " << mid.name().toStdString();

    vmx::key(QStringLiteral("Ctrl+Y"));
    EXPECT_EQ(builtIcons(ed, 1), QStringList{QStringLiteral("blue.avi")}) << "the redo did not delete it again";
    EXPECT_EQ(ed.quit(), 0);
}
