// Dragging in a real X server. In this program's own timelines window, on the demo project in
// fill mode: the second clip dragged by its body lands at the requested span at once (its body
// colour there, the empty track's colour where it was) and the saved project holds the request.
// In vmedit on the demo: a clip's right edge dropped 5 pixels from a cut lands on the cut; a right
// click opens the context menu, "Create marker" chosen by keys makes a marker at the cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "editor.h"
#include "tlmedia.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xopreflook.h"

namespace {

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// The middle row of a track's main band in the view.
int rowOf(TwTimelineTracks* v, VmTrack* track)
{
    XoAccessLocker lock;
    int y = v->vpos;
    for (VmTrack* t = v->timeline->upperTrack(); t; t = t->below) {
        y += TwTrackEx::interval();
        if (t == track) return y + TwTrackEx(t).mainHeight() / 2;
        y += TwTrackEx(t).height();
    }
    return -1;
}

// The material clips of the first timeline's upper track.
std::vector<std::pair<double, double>> upperClips(TwProject* p)
{
    std::vector<std::pair<double, double>> v;
    XoAccessLocker lock;
    if (!p || !p->first || !p->first->upperTrack()) return v;
    for (TwClip* c = p->first->upperTrack()->clipMatFirst(); c; c = c->nextMat()) v.emplace_back(c->start, c->end);
    return v;
}

} // namespace

TEST(TrackViewEditXvfb, FillModeDragLandsAtTheRequest)
{
    QTemporaryDir dir;
    const QString demo = vmx::Editor::makeDemo(dir.path());
    ASSERT_FALSE(demo.isEmpty());
    tltest::loadPlugins();
    tltest::World w; // the model's observer
    Vmprj = w.project;
    auto* dlg = new TwStoryDlg;
    dlg->replace(w.project);
    QString error;
    ASSERT_TRUE(dlg->loadfilename(demo, error, 0)) << error.toStdString();
    w.project = dlg->project();
    TwTimelineWindow* tw = dlg->currentWindow();
    ASSERT_TRUE(tw);
    tw->SetMode(TwTimelineWindow::Fill);
    ASSERT_TRUE(vmx::show(dlg, QRect(0, 0, 1200, 500)).id);
    TwTimelineTracks* v = tw->pane()->tracks();
    tw->SetVTimeSegment(0, 8);
    ASSERT_TRUE(vmx::waitUntil([&] { return v->isVisible() && std::fabs(v->timeTo - 8) < 1e-9; }));
    ASSERT_EQ(upperClips(dlg->project()), (std::vector<std::pair<double, double>>{{0, 2.5}, {1.5, 4}}));

    // The blue clip [1.5, 4) shows from the Mix's cut point 2; its incoming transition stays
    // with the red clip, so it can only move right past the Mix's end 2.5.
    VmTrack* v1 = dlg->project()->first->upperTrack();
    const int y = rowOf(v, v1);
    const int x0 = v->XByTime(3.0), xStart = x0 + 5, x1 = v->XByTime(4.3);
    const double dt = v->TimeByX(x1) - v->TimeByX(xStart);
    vmx::move(v->mapToGlobal(QPoint(x0, y)));
    vmx::press();
    vmx::move(v->mapToGlobal(QPoint(xStart, y)));
    ASSERT_TRUE(vmx::waitUntil([&] { return v->dragState == 9; })) << "no drag started";
    vmx::move(v->mapToGlobal(QPoint((xStart + x1) / 2, y)));
    vmx::move(v->mapToGlobal(QPoint(x1, y)));
    // Fill mode moves while the pointer moves.
    ASSERT_TRUE(vmx::waitUntil([&] { return std::fabs(v->pointerTime - v->TimeByX(x1)) < 1e-9; }));
    const auto during = upperClips(dlg->project());
    vmx::release();
    ASSERT_TRUE(vmx::waitUntil([&] { return v->dragState == 0; }));
    const std::vector<std::pair<double, double>> want{{0, 2.5}, {2 + dt, 4 + dt}};
    ASSERT_EQ(during.size(), 2u);
    EXPECT_NEAR(during[1].first, want[1].first, 1e-9);
    EXPECT_NEAR(during[1].second, want[1].second, 1e-9);

    const QRgb selected = XoPrefColor(XO_PC_CLIP_SELECTED).rgb() | 0xFF000000u;
    const QRgb empty = XoPrefColor(XO_PC_TRACK).rgb() | 0xFF000000u;
    const QRect r(v->mapToGlobal(QPoint(0, 0)), v->size());
    const bool shown = vmx::waitUntil([&] {
        const QImage img = vmx::grab(r);
        return at(img, v->XByTime((want[1].first + want[1].second) / 2), y) == selected &&
               at(img, v->XByTime(3.9 + dt), y) == selected && at(img, v->XByTime(2.8), y) == empty;
    });
    vmx::grab(r, QStringLiteral("after-fill-drag"));
    EXPECT_TRUE(shown) << "the clip is not shown at its new span";

    // The saved project holds the requested times; loaded again they are the same.
    const QString saved = dir.path() + QStringLiteral("/moved.vmpf");
    ASSERT_TRUE(dlg->savefilename(saved));
    ASSERT_TRUE(dlg->loadfilename(saved, error, 0)) << error.toStdString();
    w.project = dlg->project();
    const auto loaded = upperClips(dlg->project());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_NEAR(loaded[1].first, want[1].first, 1e-9);
    EXPECT_NEAR(loaded[1].second, want[1].second, 1e-9);
    delete dlg;
    w.project = Vmprj;
    Vmprj = nullptr;
}

namespace {
// The runs of a colour down a column of the image, as [first row, last row].
std::vector<std::pair<int, int>> runsDown(const QImage& img, int x, QRgb c)
{
    std::vector<std::pair<int, int>> v;
    for (int y = 0; y < img.height(); ++y)
        if (at(img, x, y) == c) {
            if (!v.empty() && v.back().second == y - 1)
                v.back().second = y;
            else
                v.emplace_back(y, y);
        }
    return v;
}

struct Mapping {
    explicit Mapping(const vmx::Widget& w)
        : W(w.rect.width()), from(w.prop(QStringLiteral("timeFrom"))), to(w.prop(QStringLiteral("timeTo")))
    {
    }
    int x(double t) const { return int((t - from) * W / (to - from) + 0.4999); }
    int W;
    double from, to;
};
} // namespace

TEST(TrackViewEditXvfb, EdgeSnapsToACutAndTheMenuMakesAMarker)
{
    QTemporaryDir dir;
    // Real message boxes and menus: the context menu is chosen from by keys.
    vmx::Editor ed(
        {.project = vmx::Editor::makeDemo(dir.path()), .environment = {QStringLiteral("VMEDIT_NO_BOXES=0")}});
    ASSERT_TRUE(ed.start());
    const auto tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
    ASSERT_TRUE(tracks);
    const Mapping m(*tracks);
    ASSERT_GE(m.to, 4.0);
    const QPoint o = tracks->rect.topLeft();
    const QRgb clip = XoPrefColor(XO_PC_CLIP).rgb() | 0xFF000000u;
    const QRgb empty = XoPrefColor(XO_PC_TRACK).rgb() | 0xFF000000u;
    const QRgb marker = qRgb(100, 0, 200);

    // The demo's rows, read down the column at 3.5 s: the blue clip on V1, the sine on A1.
    const QImage first = vmx::grab(tracks->rect, QStringLiteral("demo"));
    const auto runs = runsDown(first, m.x(3.5), clip);
    ASSERT_GE(runs.size(), 2u);
    const int yV1 = (runs[0].first + runs[0].second) / 2, yA1 = (runs[1].first + runs[1].second) / 2;
    ASSERT_EQ(at(first, m.x(2.5) + 2, yA1), clip);

    // The sine's right edge (at 4 s) dragged so that it would end 2 pixels after the end of the
    // red clip (2.5 s, a cut of the timeline, off the frame grid): it lands on the cut, not on the
    // frame grid about 6 pixels either side. The drag starts with a move straight down, so the edge's
    // move is counted from the press column, one pixel left of the edge; the first pixels go one at
    // a time, so that a slow editor that takes several moves as one counts at most 4 pixels late,
    // which still leaves the edge inside the 7-pixel snap to the cut.
    const int xp = m.x(4) - 1, xf = m.x(2.5) + 2 - 1;
    vmx::move(o + QPoint(xp, yA1));
    const int before = ed.generation();
    vmx::press();
    // The press selects the edge and repaints.
    ASSERT_TRUE(vmx::waitUntil([&] { return ed.generation() > before; }));
    int x = xp;
    // Each move on its own, as the rig's drags pace them, so the editor takes them one by one.
    auto to = [&](int nx, int ny, int ms) {
        vmx::move(o + QPoint(nx, ny));
        vmx::sync();
        QThread::msleep(ms);
        x = nx;
    };
    to(xp, yA1 + 5, 40);
    for (int i = 0; i < 4; ++i) to(x - 1, yA1 + 5, 20);
    while (x - 10 > xf) to(x - 10, yA1 + 5, 10);
    to(xf, yA1 + 5, 10);
    vmx::release();
    const bool landed = vmx::waitUntil([&] {
        const QImage img = vmx::grab(tracks->rect);
        return at(img, m.x(2.5) + 2, yA1) == empty && at(img, m.x(2.5) - 2, yA1) != empty &&
               at(img, m.x(2.5) + 20, yA1) == empty;
    });
    vmx::grab(tracks->rect, QStringLiteral("after-edge-drag"));
    EXPECT_TRUE(landed) << "the edge is not at the cut";

    // The cursor where V1 is empty (4.5 s), a right click, "Create marker" by keys: the marker's
    // colour shows in that column once the cursor has gone elsewhere.
    const auto scale = ed.waitWidget(QStringLiteral("XoTimeScale"));
    ASSERT_TRUE(scale);
    // A click on the scale places the cursor; under load a click can be lost (the editor still busy
    // with the drag's end, or a popup closing), and clicking again at the same place changes nothing else.
    auto cursorBy = [&](int x, const std::function<bool(const vmx::Widget&)>& ok) -> std::optional<vmx::Widget> {
        for (int attempt = 0; attempt < 3; ++attempt) {
            vmx::click(QPoint(x, scale->rect.center().y()));
            if (auto w = ed.waitWidget(QStringLiteral("TwTimelineTracks"), ok, 5000)) return w;
        }
        return std::nullopt;
    };
    const auto placed = cursorBy(o.x() + m.x(4.5), [](const vmx::Widget& w) { return w.prop("curTime") > 4; });
    ASSERT_TRUE(placed);
    const double cursor = placed->prop(QStringLiteral("curTime"));
    vmx::click(o + QPoint(m.x(4.5), tracks->rect.height() - 30), vmx::Right);
    const auto menu = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) {
        return w.item(QStringLiteral("Create marker")) != nullptr;
    });
    ASSERT_TRUE(menu);
    vmx::grab(menu->rect, QStringLiteral("menu"));
    // Down, one key at a time, each waited for until the highlight has moved: a key sent before the
    // menu has the keyboard would be lost and Return would then choose a neighbour.
    auto active = [](const vmx::Widget& w) {
        for (const vmx::Widget::Item& i : w.items)
            if (i.active) return QString(i.text).remove(u'&');
        return QString();
    };
    QString highlighted = active(*menu);
    for (int step = 0; step < 2 * int(menu->items.size()) && highlighted != QStringLiteral("Create marker"); ++step) {
        const QString was = highlighted;
        std::optional<vmx::Widget> now;
        for (int attempt = 0; attempt < 3 && !now; ++attempt) {
            vmx::key(QStringLiteral("Down"));
            now = ed.waitWidget(QStringLiteral("QMenu"), [&](const vmx::Widget& w) { return active(w) != was; }, 3000);
        }
        ASSERT_TRUE(now) << "the menu's highlight does not move from \"" << was.toStdString() << '"';
        highlighted = active(*now);
    }
    ASSERT_EQ(highlighted, QStringLiteral("Create marker"));
    vmx::key(QStringLiteral("Return"));
    // The command runs once the menu's own loop has ended; a click queued behind the key would be
    // handled inside that loop, before the command, and the marker would go where the click puts
    // the cursor. So the cursor moves only once the menu is gone.
    ASSERT_TRUE(vmx::waitUntil([&] {
        const std::vector<vmx::Widget> shown = ed.widgets();
        return std::none_of(shown.begin(), shown.end(), [](const vmx::Widget& w) { return w.cls == "QMenu"; });
    })) << "the menu did not close";
    ASSERT_TRUE(cursorBy(o.x() + m.x(1.0), [](const vmx::Widget& w) { return w.prop("curTime") < 2; }));
    const int xm = m.x(cursor);
    const bool marked = vmx::waitUntil([&] { return at(vmx::grab(tracks->rect), xm, yV1) == marker; });
    vmx::grab(tracks->rect, QStringLiteral("after-marker"));
    EXPECT_TRUE(marked) << "no marker at column " << xm;

    // Quitting asks about the changes: closed without saving.
    vmx::key(QStringLiteral("Ctrl+Q"));
    ASSERT_TRUE(ed.waitWidget(QStringLiteral("QMessageBox")));
    // Clicked rather than Alt+W: on a loaded machine the key can arrive before the box has the focus.
    const auto discard = ed.waitWidget(QStringLiteral("QPushButton"), [](const vmx::Widget& w) {
        return QString(w.text).remove(u'&') == QStringLiteral("Close without saving");
    });
    ASSERT_TRUE(discard);
    vmx::click(discard->rect.center());
    EXPECT_EQ(ed.waitExit(), 0);
}
