// vmedit on a 1024 x 768 screen with two stored window layouts, A and B: the layout keys move the
// timelines window's frame by the difference of the two (the screen's pictures compared), a real
// title-bar drag moves it exactly, the layouts keep the user's changes, and after a restart the
// screen is the same and B's stored block (read by a Python reader) holds that place.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

#include "editor.h"
#include "twwingeo.h"
#include "xoconfig.h"

namespace {

constexpr double kA[5] = {0.05, 0.10, 0.50, 0.40, 1.0};
constexpr double kB[5] = {0.30, 0.25, 0.50, 0.40, 1.0};
constexpr QPoint kDrag(37, 23);

QPoint placeOf(const double* s, QSize screen) { return QPoint(int(screen.width() * s[0]), int(screen.height() * s[1])); }

// The two layouts in the editor's configuration file at home, layout A current.
bool writeLayouts(const QString& home)
{
    void* cfg = InifAlloc();
    int ok = 1;
    for (int i = 0; i < 2; ++i) {
        const double* s = i == 0 ? kA : kB;
        const QByteArray section = "WindowLayouts/Layout" + QByteArray::number(i);
        const char* name = i == 0 ? "A" : "B";
        ok &= InifSet(cfg, section.constData(), "Name", INIF_TEXT, name, 2) != 0;
        const QByteArray block = TwWingeo::encodeSlot({s[0], s[1], s[2], s[3], s[4]});
        ok &= InifSet(cfg, section.constData(), "storySize", INIF_BLOCK, block.constData(), 40) != 0;
    }
    const int current = 0;
    ok &= InifSet(cfg, "WindowLayouts", "CurrentLayout", INIF_INT, &current, 4) != 0;
    ok &= InifSave(cfg, QDir(home).filePath(QStringLiteral(".vmedit")).toLocal8Bit().constData()) != 0;
    InifFree(cfg);
    return ok != 0;
}

// A picture of the screen taken at origin without the frame pool's strip, which fills in while
// frames are cached in the background.
QImage withoutPool(QImage img, const vmx::Editor& ed, QPoint origin)
{
    QPainter p(&img);
    for (const vmx::Widget& w : ed.widgets())
        if (w.cls == QLatin1String("XoDFPWidget")) p.fillRect(w.rect.translated(-origin), Qt::black);
    return img;
}

struct Shot {
    QRect frame; // the timelines window's frame on the screen
    QImage pixels;
};

// The frame as the widget file gives it once it stands at want (any place when want is null),
// with its pixels once they stop changing.
std::optional<Shot> frameAt(const vmx::Editor& ed, QPoint want)
{
    const auto f = ed.waitWidget(QStringLiteral("XoWinArrangerChild"), [&](const vmx::Widget& w) {
        return w.path.contains(QStringLiteral("TwWinArranger")) && (want.isNull() || w.rect.topLeft() == want);
    });
    if (!f) return std::nullopt;
    Shot s{f->rect, {}};
    // The pointer off the frame, so that nothing in it shows a hover look.
    vmx::move(QPoint(vmx::screenSize().width() - 2, vmx::screenSize().height() - 2));
    QImage last;
    vmx::waitUntil([&] {
        const QImage now = vmx::grab(s.frame);
        const bool same = now == last;
        last = now;
        return same;
    });
    s.pixels = withoutPool(last, ed, s.frame.topLeft());
    return s;
}

// Where two pictures of one size differ: the box of the differing pixels and their count.
// Equal but for a step of one in a colour channel, the rounding of a gradient painted in other
// pieces.
bool nearlySame(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1)
                return false;
        }
    return true;
}

std::string difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) return "sizes differ";
    QRect box;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                box = box.united(QRect(x, y, 1, 1));
                ++n;
            }
    return std::to_string(n) + " pixels in (" + std::to_string(box.x()) + ", " + std::to_string(box.y()) + ") " +
           std::to_string(box.width()) + " x " + std::to_string(box.height());
}

} // namespace

TEST(VmeditLayoutsXvfb, LayoutKeysDragAndRestart)
{
    const QSize screen = vmx::screenSize();
    ASSERT_EQ(screen, QSize(1024, 768));
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    QString config;
    QRect dragged;
    QImage screenBefore;
    {
        vmx::Editor ed({.project = demo});
        ASSERT_TRUE(writeLayouts(ed.home()));
        ASSERT_TRUE(ed.start());
        const auto ws = ed.waitWidget(QStringLiteral("TwWinArranger"));
        ASSERT_TRUE(ws);
        const QPoint origin = ws->rect.topLeft();
        // Layout A applied at the first show.
        const auto a = frameAt(ed, origin + placeOf(kA, screen));
        ASSERT_TRUE(a) << "the frame is not at layout A's place";
        EXPECT_EQ(a->frame.size(), QSize(int(screen.width() * kA[2]), int(screen.height() * kA[3])));
        vmx::keepOnFailure(vmx::grab(), QStringLiteral("layout-a"));
        // Ctrl+F2: layout B, the same frame moved by the difference of the places.
        vmx::key(QStringLiteral("Ctrl+F2"));
        const QPoint shift = placeOf(kB, screen) - placeOf(kA, screen);
        const auto b = frameAt(ed, a->frame.topLeft() + shift);
        ASSERT_TRUE(b) << "the frame did not move to layout B";
        EXPECT_EQ(b->frame.size(), a->frame.size());
        EXPECT_TRUE(b->pixels == a->pixels) << "the frame's pixels differ after the move: "
                                            << difference(a->pixels, b->pixels);
        if (b->pixels != a->pixels) {
            vmx::keepOnFailure(a->pixels, QStringLiteral("frame-a"));
            vmx::keepOnFailure(b->pixels, QStringLiteral("frame-b"));
        }
        // A real drag of the title bar by kDrag, from a point of the caption beside the icon.
        const auto bar = ed.waitWidget(QStringLiteral("XooTitleBar"), [&](const vmx::Widget& w) {
            return b->frame.contains(w.rect) && w.rect.top() == b->frame.top();
        });
        ASSERT_TRUE(bar);
        const QPoint from(bar->rect.left() + bar->rect.width() / 3, bar->rect.center().y());
        vmx::drag(from, from + kDrag);
        const auto moved = frameAt(ed, b->frame.topLeft() + kDrag);
        ASSERT_TRUE(moved) << "the drag did not move the frame exactly";
        EXPECT_TRUE(moved->pixels == b->pixels) << difference(moved->pixels, b->pixels);
        dragged = moved->frame;
        // Ctrl+F1, then Ctrl+F2: B comes back as the user left it.
        vmx::key(QStringLiteral("Ctrl+F1"));
        ASSERT_TRUE(frameAt(ed, a->frame.topLeft()));
        vmx::key(QStringLiteral("Ctrl+F2"));
        ASSERT_TRUE(frameAt(ed, dragged.topLeft()));
        vmx::move(QPoint(screen.width() - 2, screen.height() - 2));
        QImage last;
        vmx::waitUntil([&] {
            const QImage now = vmx::grab();
            const bool same = now == last;
            last = now;
            return same;
        });
        screenBefore = withoutPool(last, ed, QPoint(0, 0));
        vmx::keepOnFailure(screenBefore, QStringLiteral("before-quit"));
        EXPECT_EQ(ed.quit(), 0);
        QFile cfg(QDir(ed.home()).filePath(QStringLiteral(".vmedit")));
        ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
        config = QString::fromLatin1(cfg.readAll());
    }
    // B's block as a reader of the file format decodes it.
    QTemporaryDir copy;
    const QString file = copy.filePath(QStringLiteral("vmedit.cfg"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(config.toLatin1());
    }
    const QString script = QStringLiteral(
        "import struct, subprocess, sys\n"
        "out = subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], capture_output=True, text=True).stdout\n"
        "for line in out.splitlines():\n"
        "    section, key, kind, value = line.split(' ', 3)\n"
        "    if section == 'WindowLayouts/Layout1' and key == 'storySize':\n"
        "        x, y, w, h, shown = struct.unpack('<5d', bytes(int(v) for v in value.split(',')))\n"
        "        print(int(x * 1024), int(y * 768), int(w * 1024), int(h * 768), shown)\n"
        "    if section == 'WindowLayouts' and key == 'CurrentLayout':\n"
        "        print('current', value)\n");
    QProcess py;
    py.start(QStringLiteral(VM_PYTHON), {QStringLiteral("-c"), script, QStringLiteral(VM_CFGREAD), file});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QString decoded = QString::fromLatin1(py.readAllStandardOutput());
    {
        vmx::Editor again({.project = demo});
        {
            QFile out(QDir(again.home()).filePath(QStringLiteral(".vmedit")));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(config.toLatin1());
        }
        ASSERT_TRUE(again.start());
        const auto ws = again.waitWidget(QStringLiteral("TwWinArranger"));
        ASSERT_TRUE(ws);
        const QPoint origin = ws->rect.topLeft();
        const QRect inWorkspace = dragged.translated(-origin);
        EXPECT_TRUE(decoded.contains(QStringLiteral("current 1\n"))) << decoded.toStdString();
        EXPECT_TRUE(decoded.contains(QStringLiteral("%1 %2 %3 %4 1.0\n")
                                         .arg(inWorkspace.x())
                                         .arg(inWorkspace.y())
                                         .arg(inWorkspace.width())
                                         .arg(inWorkspace.height())))
            << decoded.toStdString() << " wanted " << inWorkspace.x() << " " << inWorkspace.y();
        ASSERT_TRUE(frameAt(again, dragged.topLeft())) << "the next start has the frame elsewhere";
        vmx::move(QPoint(screen.width() - 2, screen.height() - 2));
        QImage now;
        const bool same = vmx::waitUntil([&] {
            now = withoutPool(vmx::grab(), again, QPoint(0, 0));
            return nearlySame(now, screenBefore);
        });
        vmx::keepOnFailure(now, QStringLiteral("after-restart"));
        EXPECT_TRUE(same) << "the screen after the restart differs: " << difference(now, screenBefore);
        EXPECT_EQ(again.quit(), 0);
    }
}
