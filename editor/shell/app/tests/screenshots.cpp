// Makes the README's pictures of vmedit on the demo project, in the rig's X server (run by
// scripts/screenshots.sh, which sets VMX_SCREEN and VM_SHOTS_DIR), the edits of the README's first
// edit: the windows as they first come up, the Browser showing the demo's DV clip; that clip
// dragged onto V1 after the demo's end, a Wipe into the demo's DV clip, a Test Pattern clip with a
// Blur whose Blurriness rises over a key frame, the effects window showing its curve; the export
// dialog.
// Each step waits for the editor to show what it did; a step that fails names itself.
#include <gtest/gtest.h>

#include <QDir>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "editor.h"

namespace {

struct Entry {
    QString text;
    QRect rect; // on the screen
};

// The entries a view lists in its property prop ("rows", "cells" or "tabs").
std::vector<Entry> entriesOf(const vmx::Widget& w, const char* prop)
{
    std::vector<Entry> out;
    for (const QJsonValue& v : w.props.value(QLatin1String(prop)).toArray()) {
        const QJsonObject o = v.toObject();
        out.push_back({o["text"].toString(),
                       QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt())});
    }
    return out;
}

std::optional<Entry> named(const std::vector<Entry>& list, const QString& text)
{
    for (const Entry& e : list)
        if (e.text == text) return e;
    return std::nullopt;
}

// The entry of that text in a view of class cls, once the editor shows it.
std::optional<Entry> entry(const vmx::Editor& ed, const QString& cls, const char* prop, const QString& text)
{
    std::optional<Entry> found;
    ed.waitWidget(cls, [&](const vmx::Widget& w) {
        found = named(entriesOf(w, prop), text);
        return found.has_value();
    });
    return found;
}

// The clips the track view shows, with their rectangles on the screen and their filters' bands.
struct Clip {
    QString title, track;
    double start = 0;
    QRect rect;
    std::vector<QRect> filters;
};
std::vector<Clip> clipsOf(const vmx::Widget& tracks)
{
    std::vector<Clip> out;
    for (const QJsonValue& v : tracks.props.value(QLatin1String("clips")).toArray()) {
        const QJsonObject o = v.toObject();
        Clip c{o["title"].toString(), o["track"].toString(), o["start"].toDouble(),
               QRect(tracks.rect.x() + o["x"].toInt(), tracks.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt()),
               {}};
        for (const QJsonValue& f : o["filters"].toArray()) {
            const QJsonObject r = f.toObject();
            // A filter's band spans its clip.
            c.filters.push_back(QRect(c.rect.x(), tracks.rect.y() + r["y"].toInt(), c.rect.width(), r["h"].toInt()));
        }
        out.push_back(c);
    }
    return out;
}

// The track view once ok holds for its clips.
std::optional<vmx::Widget> tracksWhen(const vmx::Editor& ed, const std::function<bool(const std::vector<Clip>&)>& ok)
{
    return ed.waitWidget(QStringLiteral("TwTimelineTracks"), [&](const vmx::Widget& w) { return ok(clipsOf(w)); });
}

int xOf(const vmx::Widget& tracks, double t)
{
    const double from = tracks.prop(QStringLiteral("timeFrom")), to = tracks.prop(QStringLiteral("timeTo"));
    return tracks.rect.x() + int((t - from) * tracks.rect.width() / (to - from) + 0.5);
}

// Opens a folder of the Browser's Effects tab, by a click on its row in the tree or a double click
// on it in the pile of the folder shown, until the pile lists the entry inside it.
bool openFolder(const vmx::Editor& ed, const QString& folder, bool inTree, const QString& inside)
{
    const auto at = inTree ? entry(ed, QStringLiteral("XoCBTree"), "rows", folder)
                           : entry(ed, QStringLiteral("XoCBPile"), "rows", folder);
    if (!at) return false;
    if (inTree)
        vmx::click(at->rect.center());
    else
        vmx::doubleClick(at->rect.center());
    return entry(ed, QStringLiteral("XoCBPile"), "rows", inside).has_value();
}

// Drags an effect of the pile shown to p, over moves the editor takes one by one.
bool dragEffect(const vmx::Editor& ed, const QString& name, QPoint p)
{
    const auto cell = entry(ed, QStringLiteral("XoCBPile"), "rows", name);
    if (!cell) return false;
    vmx::drag(cell->rect.center(), p, vmx::Left, 40);
    return true;
}

// The frame (XoWinArrangerChild) that holds the visible widget of class cls: the smallest that
// holds its rectangle (a frame may lie over a larger one).
std::optional<QRect> frameOf(const vmx::Editor& ed, const QString& cls)
{
    std::optional<QRect> client, frame;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == cls) client = w.rect;
    if (!client) return std::nullopt;
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QLatin1String("XoWinArrangerChild") && w.rect.contains(*client) &&
            (!frame || w.rect.width() * w.rect.height() < frame->width() * frame->height()))
            frame = w.rect;
    return frame;
}

// Moves the cursor to t by a click on the time scale.
bool cursorTo(const vmx::Editor& ed, const vmx::Widget& tracks, double t)
{
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"));
    if (!scale) return false;
    vmx::click(QPoint(xOf(tracks, t), scale->rect.center().y()));
    return ed
        .waitWidget(QStringLiteral("XoTimeScale"),
                    [&](const vmx::Widget& w) { return std::abs(w.prop(QStringLiteral("curTime")) - t) < 0.1; })
        .has_value();
}

// The screen once it stays the same for a while (the preview has drawn its frame, pop-ups are gone).
QImage settled()
{
    QImage last = vmx::grab();
    QImage now;
    vmx::waitUntil([&] {
        QThread::msleep(250);
        now = vmx::grab();
        const bool same = now == last;
        last = now;
        return same;
    });
    return now;
}

// The picture in 256 colours: the 256 it shows most, every other pixel the nearest of them (the
// windows' flat colours stay exact; pictures in the preview come close). Small PNG files.
QImage paletted(const QImage& rgb)
{
    const QImage src = rgb.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) ++counts[line[x] | 0xff000000u];
    }
    std::vector<std::pair<int, QRgb>> byCount;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) byCount.push_back({it.value(), it.key()});
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    QList<QRgb> palette;
    for (size_t i = 0; i < byCount.size() && i < 256; ++i) palette << byCount[i].second;
    QHash<QRgb, uchar> index;
    auto nearest = [&](QRgb c) {
        if (auto it = index.constFind(c); it != index.cend()) return it.value();
        int best = 0, bestD = INT_MAX;
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]), db = qBlue(c) - qBlue(palette[i]);
            const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (d < bestD) best = i, bestD = d;
        }
        index.insert(c, uchar(best));
        return uchar(best);
    };
    QImage out(src.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) to[x] = nearest(line[x] | 0xff000000u);
    }
    return out;
}

// A picture for the README: at most 1000 pixels wide, in 256 colours.
void save(const QImage& shot, const QString& name)
{
    const QImage img = paletted(shot.width() > 1000 ? shot.scaledToWidth(1000, Qt::SmoothTransformation) : shot);
    const QString path = QDir(qEnvironmentVariable("VM_SHOTS_DIR", QStringLiteral("."))).filePath(name);
    ASSERT_TRUE(img.save(path, "PNG", 9)) << path.toStdString();
    std::printf("%s\n", qPrintable(path));
}

} // namespace

TEST(Screenshots, OfTheDemo)
{
    QTemporaryDir dir;
    // The export dialog comes as a question: the editor shows it.
    vmx::Editor ed({.project = vmx::Editor::makeDemo(dir.path(), vmx::Editor::Demo::Media),
                    .answers = {QStringLiteral("(dialog)")}});
    ASSERT_TRUE(ed.start());
    auto tracks = tracksWhen(ed, [](const std::vector<Clip>& c) { return c.size() == 5; });
    ASSERT_TRUE(tracks) << "the demo's clips";
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("VmWorkArea")));
    const QString bars = QStringLiteral("demo-bars.avi");
    auto clip = [&](const QString& title, const QString& track, double from) -> std::optional<Clip> {
        for (const Clip& x : clipsOf(*tracks))
            if (x.title == title && x.track == track && x.start > from - 0.01) return x;
        return std::nullopt;
    };

    // Background rendering off: in the instrumented build, while the frame pool renders ahead the
    // preview may show no new frame for more than the waits' deadline.
    const auto br = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("tbb_brender"));
    ASSERT_TRUE(br) << "the background rendering button";
    vmx::click(br->rect.center());
    // 1. The windows of the first start, the Browser showing the folder Media, the cursor inside
    // the Mix.
    ASSERT_TRUE(cursorTo(ed, *tracks, 1.8)) << "the cursor at 1.8 s";
    const auto media = entry(ed, QStringLiteral("XoCBTree"), "rows", QStringLiteral("Media"));
    ASSERT_TRUE(media) << "the Browser's folder Media";
    vmx::click(media->rect.center());
    const auto cell = entry(ed, QStringLiteral("XoCBIcons"), "cells", bars);
    ASSERT_TRUE(cell) << "the DV clip in the Browser";
    vmx::move(QPoint(5, vmx::screenSize().height() - 5));
    save(settled(), QStringLiteral("editor.png"));

    // 2. The DV clip dragged onto V1 3 pixels after the demo's end (6 s): it snaps to the end.
    const auto end = clip(bars, QStringLiteral("V1"), 0);
    ASSERT_TRUE(end);
    const int v1 = end->rect.center().y();
    vmx::drag(cell->rect.center(), QPoint(xOf(*tracks, 6.0) + 3, v1), vmx::Left, 40);
    tracks = tracksWhen(ed, [&](const std::vector<Clip>& c) {
        for (const Clip& x : c)
            if (x.title == bars && x.track == QLatin1String("V1") && std::abs(x.start - 6.0) < 0.01) return true;
        return false;
    });
    ASSERT_TRUE(tracks) << "the DV clip at 6 s";

    // 3. The Effects tab: a Wipe across the cut at 4 s from the blue clip to the DV clip (the blue
    // clip grows under it), a Test Pattern Generator after the DV clip, a Blur onto it.
    const auto tab = entry(ed, QStringLiteral("XoTabBar"), "tabs", QStringLiteral("Effects"));
    ASSERT_TRUE(tab) << "the Effects tab";
    vmx::click(tab->rect.center());
    ASSERT_TRUE(openFolder(ed, QStringLiteral("Transitions"), true, QStringLiteral("Dissolve"))) << "Transitions";
    ASSERT_TRUE(openFolder(ed, QStringLiteral("Wipe"), false, QStringLiteral("Band Wipe"))) << "Transitions/Wipe";
    ASSERT_TRUE(dragEffect(ed, QStringLiteral("Wipe"), QPoint(xOf(*tracks, 4.0), v1)));
    tracks = tracksWhen(ed, [&](const std::vector<Clip>& c) {
        for (const Clip& x : c)
            if (x.title == QLatin1String("Solid Color") && x.start > 1.0) return x.rect.right() > xOf(*tracks, 4.5);
        return false;
    });
    ASSERT_TRUE(tracks) << "the Wipe across the cut at 4 s";

    ASSERT_TRUE(openFolder(ed, QStringLiteral("Sources"), true, QStringLiteral("Test Pattern Generator"))) << "Sources";
    ASSERT_TRUE(dragEffect(ed, QStringLiteral("Test Pattern Generator"), QPoint(xOf(*tracks, 8.0) + 3, v1)));
    const QString pattern = QStringLiteral("Test Pattern Generator");
    tracks = tracksWhen(ed, [&](const std::vector<Clip>& c) {
        for (const Clip& x : c)
            if (x.title == pattern) return std::abs(x.start - 8.0) < 0.01;
        return false;
    });
    ASSERT_TRUE(tracks) << "the Test Pattern clip at 8 s";

    ASSERT_TRUE(openFolder(ed, QStringLiteral("Filters"), true, QStringLiteral("Standard"))) << "Filters";
    ASSERT_TRUE(openFolder(ed, QStringLiteral("Standard"), false, QStringLiteral("Blur"))) << "Filters/Standard";
    ASSERT_TRUE(dragEffect(ed, QStringLiteral("Blur"), QPoint(xOf(*tracks, 8.4), v1)));
    tracks = tracksWhen(ed, [&](const std::vector<Clip>& c) {
        for (const Clip& x : c)
            if (x.title == pattern) return !x.filters.empty();
        return false;
    });
    ASSERT_TRUE(tracks) << "the Blur on the clip";

    // 4. The Blur in the effects window: a double click on its band; a key added at the clip's
    // last fifth by Shift+click on the curve, dragged up to a Blurriness near 1.
    const auto blurred = clip(pattern, QStringLiteral("V1"), 8.0);
    ASSERT_TRUE(blurred && !blurred->filters.empty());
    vmx::doubleClick(QPoint(xOf(*tracks, 8.4), blurred->filters.front().center().y()));
    const auto curves = ed.waitWidget(QStringLiteral("PolyCurves"));
    ASSERT_TRUE(curves) << "the effects window's curve";
    const QRect area = curves->rect;
    const int kx = area.left() + area.width() * 4 / 5;
    // The curve's row in that column: its colour, dark red.
    const QImage column = vmx::grab(QRect(kx, area.top(), 1, area.height()));
    int ky = -1;
    for (int y = column.height() - 1; y >= 0 && ky < 0; --y) {
        const QColor c = column.pixelColor(0, y);
        if (c.red() > 100 && c.green() < 40 && c.blue() < 40) ky = area.top() + y;
    }
    ASSERT_GE(ky, 0) << "the curve's row";
    vmx::click(QPoint(kx, ky), vmx::Left, QStringLiteral("Shift"));
    settled();
    vmx::drag(QPoint(kx, ky), QPoint(kx, area.top() + area.height() / 8), vmx::Left, 20);
    // The effects window over the Browser, its right edge on the Browser's, so that the preview shows.
    const auto frame = frameOf(ed, QStringLiteral("TwParamDlg")), browser = frameOf(ed, QStringLiteral("TwClipBoardWindow"));
    ASSERT_TRUE(frame && browser) << "the effects window's and the Browser's frames";
    const auto title = ed.waitWidget(QStringLiteral("XooTitleBar"), [&](const vmx::Widget& w) {
        return frame->contains(w.rect) && w.rect.top() - frame->top() < 8;
    });
    ASSERT_TRUE(title) << "the effects window's title bar";
    const QPoint by(browser->right() - frame->right(), browser->top() - frame->top());
    vmx::drag(title->rect.center(), title->rect.center() + by, vmx::Left, 20);
    ASSERT_TRUE(vmx::waitUntil([&] {
        const auto now = frameOf(ed, QStringLiteral("TwParamDlg"));
        return now && now->left() < frame->left() + by.x() / 2; // edges snap to the neighbours'
    })) << "the effects window moved";
    // The cursor where the Blur is strong; the preview draws that frame.
    const auto picture = ed.waitWidget(QStringLiteral("VmWorkArea"));
    ASSERT_TRUE(picture);
    const QPoint middle = picture->rect.center();
    const QRgb before = vmx::pixelAt(middle);
    ASSERT_TRUE(cursorTo(ed, *tracks, 8.8)) << "the cursor in the clip";
    ASSERT_TRUE(vmx::waitUntil([&] { return vmx::pixelAt(middle) != before; })) << "the preview's frame at the cursor";
    vmx::move(QPoint(5, vmx::screenSize().height() - 5));
    save(settled(), QStringLiteral("effects.png"));

    // 5. The export dialog.
    ASSERT_TRUE(ed.chooseMenu(QStringLiteral("Timeline"), QStringLiteral("Export")));
    const auto dlg = ed.waitWidget(QStringLiteral("XoRenderDlg"));
    ASSERT_TRUE(dlg) << "the export dialog";
    save(settled().copy(dlg->rect), QStringLiteral("export.png"));
    ed.kill9();
}
