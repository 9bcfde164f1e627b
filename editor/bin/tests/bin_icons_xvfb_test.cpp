// vmedit's bin window in a real X server: Add Media of two ffmpeg-made DV clips, the icon view's
// cells once the icon thread's pictures are handed over judged against ffmpeg's decode; in
// Keyword Search the typed word's rows against a filter written apart in Python
// (searchfilter.py); a keyword button's face on and off after real clicks.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <optional>

#include "editor.h"
#include "ffjudge.h"

namespace {

std::string clip(const char* name, const char* source)
{
    const std::string path = vmtest::tempPath(name);
    const vmtest::CommandResult r = vmtest::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                                 "lavfi", "-i", source, "-t", "1", "-c:v", "dvvideo", "-pix_fmt",
                                                 "yuv420p", path},
                                                true);
    EXPECT_EQ(r.status, 0) << r.output;
    return path;
}

// ffmpeg's decode of the first frame scaled to w x h (BGRA).
QImage ffmpegFrame(const std::string& file, int w, int h)
{
    const auto raw = vmtest::decodeVideo(file, "bgra", {},
                                         {"-vf", "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=area", "-frames:v", "1"});
    if (!raw || raw->size() != size_t(w) * h * 4) return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), raw->data() + size_t(y) * w * 4, size_t(w) * 4);
    return img;
}

// PSNR over the colour bytes.
double psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull()) return 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double se = 0;
    size_t n = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int i = 0; i < x.width() * 4; ++i) {
            if (i % 4 == 3) continue;
            const double d = double(x.constScanLine(r)[i]) - double(y.constScanLine(r)[i]);
            se += d * d;
            ++n;
        }
    return se <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

QRect rectIn(const vmx::Widget& w, const QJsonObject& o)
{
    return QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt());
}

std::optional<QJsonObject> named(const std::vector<QJsonObject>& list, const QString& text)
{
    for (const QJsonObject& o : list)
        if (o["text"].toString() == text) return o;
    return std::nullopt;
}

std::vector<QJsonObject> listOf(const vmx::Widget& w, const char* prop)
{
    std::vector<QJsonObject> out;
    for (const QJsonValue& v : w.props.value(QLatin1String(prop)).toArray()) out.push_back(v.toObject());
    return out;
}

// The Python filter's names for word over the entries.
QStringList pythonFilter(const QJsonArray& entries, const QString& word)
{
    QProcess p;
    p.start(QStringLiteral(VM_PYTHON), {QStringLiteral(VM_SEARCHFILTER), word});
    p.write(QJsonDocument(entries).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QStringList names = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

QStringList shownOf(const QJsonArray& entries)
{
    QStringList out;
    for (const QJsonValue& v : entries)
        if (v.toObject()["shown"].toBool()) out << v.toObject()["text"].toString();
    out.sort();
    return out;
}

} // namespace

TEST(BinIconsXvfb, HandedOverIconsSearchAndButtonFaces)
{
    if (!vmtest::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    // Still pictures with sharp detail: whichever frame an icon shows, it is this one.
    const std::string bars = clip("icx_bars.avi", "smptebars=size=720x576:rate=25");
    const std::string rgb = clip("icx_rgb.avi", "rgbtestsrc=size=720x576:rate=25");
    vmx::Editor ed({.project = demo, .files = {QString::fromStdString(bars) + "\n" + QString::fromStdString(rgb)}});
    ASSERT_TRUE(ed.start());

    // The first start shows the Browser.
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    ASSERT_TRUE(add) << "the browser did not show";

    // Add Media: both clips in a new folder "Media", opened and shown as icons.
    vmx::click(add->rect.center());
    const auto tree = ed.waitWidget(QStringLiteral("XoCBTree"), [](const vmx::Widget& w) {
        return named(listOf(w, "rows"), "Media").has_value();
    });
    ASSERT_TRUE(tree) << "no folder Media";
    vmx::doubleClick(rectIn(*tree, *named(listOf(*tree, "rows"), "Media")).center());
    const auto iv = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonIV"));
    ASSERT_TRUE(iv);
    // The folder opens in the pane's view mode (a fresh home: icons); the list gets a click on Icons.
    bool listed = false;
    ASSERT_TRUE(vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets()) {
            if (w.cls == "XoCBIcons" && w.path.contains("XoClipBoard") && listOf(w, "cells").size() == 2) return true;
            if (w.cls == "XoCBPile" && w.path.contains("XoClipBoard") && listOf(w, "rows").size() == 2) return listed = true;
        }
        return false;
    })) << "Media did not open";
    if (listed) vmx::click(iv->rect.center());
    const auto icons = ed.waitWidget(QStringLiteral("XoCBIcons"), [](const vmx::Widget& w) {
        const auto cells = listOf(w, "cells");
        if (cells.size() != 2) return false;
        for (const QJsonObject& c : cells)
            if (!c["built"].toBool()) return false;
        return true;
    });
    ASSERT_TRUE(icons) << "the icons were not handed over";
    // Floors near what is reached: the bars' sharp edges fall a fraction of a pixel apart in the
    // two scalers (about 23 dB), the smooth bands agree closely (about 45 dB). Each cell is also
    // clearly not the other clip's picture.
    struct Cell {
        const char* name;
        const std::string& file;
        const std::string& other;
        double floor;
    };
    for (const Cell& c : {Cell{"icx_bars.avi", bars, rgb, 21}, Cell{"icx_rgb.avi", rgb, bars, 42}}) {
        const auto cell = named(listOf(*icons, "cells"), QString::fromLatin1(c.name));
        ASSERT_TRUE(cell) << c.name;
        const QRect r = rectIn(*icons, *cell);
        ASSERT_EQ(r.size(), QSize(64, 51)) << c.name; // a 720 x 576 frame fitted to 64 wide
        const QImage judge = ffmpegFrame(c.file, r.width(), r.height());
        QImage shot;
        double right = 0;
        vmx::waitUntil([&] {
            shot = vmx::grab(r, QString::fromLatin1(c.name));
            right = psnr(shot, judge);
            return right >= c.floor;
        }, 5000);
        EXPECT_GE(right, c.floor) << c.name;
        EXPECT_LT(psnr(shot, ffmpegFrame(c.other, r.width(), r.height())), right - 10) << c.name;
    }

    // Keyword Search in its detailed view; "vid" typed into the search line.
    const auto tabs = ed.waitWidget(QStringLiteral("XoTabBar"));
    ASSERT_TRUE(tabs);
    const auto searchTab = named(listOf(*tabs, "tabs"), QStringLiteral("Keyword Search"));
    ASSERT_TRUE(searchTab);
    vmx::click(rectIn(*tabs, *searchTab).center());
    auto isSearchArea = [](const vmx::Widget& w) { return w.path.contains(QLatin1String("XoSearchBoard")); };
    const auto details = ed.waitWidget(QString(), isSearchArea, vmx::kWait, QStringLiteral("buttonLV"));
    ASSERT_TRUE(details);
    vmx::click(details->rect.center());
    auto area = ed.waitWidget(QStringLiteral("XoItemsArea"), isSearchArea);
    ASSERT_TRUE(area) << "the search pane's list did not show";
    const QJsonArray entries = area->props.value(QStringLiteral("entries")).toArray();
    const QStringList expected = pythonFilter(entries, QStringLiteral("vid"));
    EXPECT_TRUE(expected.contains("icx_bars.avi") && expected.contains("icx_rgb.avi")) << expected.join(", ").toStdString();
    EXPECT_LT(expected.size(), entries.size()); // the word leaves some out
    const auto line = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("comboKWline"));
    ASSERT_TRUE(line);
    vmx::click(line->rect.center());
    vmx::sync();
    vmx::type(QStringLiteral("vid"));
    area = ed.waitWidget(QStringLiteral("XoItemsArea"), [&](const vmx::Widget& w) {
        return isSearchArea(w) && shownOf(w.props.value(QStringLiteral("entries")).toArray()) == expected;
    });
    EXPECT_TRUE(area) << "expected " << expected.join(", ").toStdString();

    // The button "Video": on after a click, off after the next.
    const auto buttons = ed.waitWidget(QStringLiteral("TwNCBTabs"));
    ASSERT_TRUE(buttons && buttons->item(QStringLiteral("Video")));
    const QRect face = buttons->item(QStringLiteral("Video"))->rect;
    const QPoint probe(face.left() + 5, face.center().y()); // inside the face, left of its centred name
    auto faceIs = [&](QRgb want) {
        return vmx::waitUntil([&] { return (vmx::grab(QRect(probe, QSize(1, 1)), "face").pixel(0, 0) & 0xffffff) == (want & 0xffffff); },
                              10000);
    };
    EXPECT_TRUE(faceIs(qRgb(180, 180, 180))) << "off at first";
    vmx::click(face.center());
    EXPECT_TRUE(faceIs(qRgb(160, 160, 210))) << "on after a click";

    vmx::click(face.center());
    EXPECT_TRUE(faceIs(qRgb(180, 180, 180))) << "off after the second click";
    EXPECT_EQ(ed.quit(), 0);
}
