// Dragging in a real X server. In this program's own timelines window, on the demo project in
// fill mode: the second clip dragged by its body lands at the requested span at once (its body
// colour there, the empty track's colour where it was) and the saved project holds the request.
// In vmedit on the demo: a clip's right edge dropped 5 pixels from a cut lands on the cut; a right
// click opens the context menu, "Create marker" chosen by keys makes a marker at the cursor; the
// Mix dragged alone in fill mode stays where it is and the Edit menu's Undo names the step before;
// an export closed with its settings as they were records nothing either.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <optional>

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
#include "tlpixels.h"
#include "xopreflook.h"
#include "xorangebar.h"

using tlpix::at;
using tlpix::runsDown;

namespace {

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
    // The pop-up above the view shows the moved clip's range as it is stored: a start between
    // two frames reads as the time code of its frame with the part of the frame after it.
    auto* info = qobject_cast<PopupInfo*>(v->infoPopup.data());
    ASSERT_TRUE(info && info->isVisible());
    const QString infoText = info->text();
    vmx::release();
    ASSERT_TRUE(vmx::waitUntil([&] { return v->dragState == 0; }));
    const std::vector<std::pair<double, double>> want{{0, 2.5}, {2 + dt, 4 + dt}};
    ASSERT_EQ(during.size(), 2u);
    EXPECT_NEAR(during[1].first, want[1].first, 1e-9);
    EXPECT_NEAR(during[1].second, want[1].second, 1e-9);
    {
        // "[ HH:MM:SS:FF.hh, ..." at 25 frames a second; the clip itself starts at 1.5 + dt.
        XoAccessLocker lock;
        const double start = dlg->project()->first->upperTrack()->clipMatFirst()->nextMat()->start;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^\\[ (\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d)(\\.(\\d\\d))?,"))
                .match(infoText);
        ASSERT_TRUE(m.hasMatch()) << infoText.toStdString();
        const double frames = m.captured(4).toInt() + (m.captured(6).isEmpty() ? 0.0 : m.captured(6).toInt() / 100.0);
        const double read =
            m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() + frames / 25;
        const double part = start * 25 - std::trunc(start * 25 + 1e-5);
        ASSERT_GT(part, 1e-5) << "the drag ended on a frame: " << start; // the geometry puts it between two
        EXPECT_FALSE(m.captured(6).isEmpty()) << infoText.toStdString() << " for " << start;
        std::printf("moved clip at %.6f s shown as \"%s\"\n", start, qPrintable(infoText));
        EXPECT_LE(read, start + 1e-9) << infoText.toStdString();
        EXPECT_GT(read, start - 0.01 / 25) << infoText.toStdString() << " for " << start;
    }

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

struct Mapping {
    explicit Mapping(const vmx::Widget& w)
        : W(w.rect.width()), from(w.prop(QStringLiteral("timeFrom"))), to(w.prop(QStringLiteral("timeTo")))
    {
    }
    int x(double t) const { return int((t - from) * W / (to - from) + 0.4999); }
    int W;
    double from, to;
};

// vmedit on the demo project, its track view as the widget file gives it.
struct OnDemo {
    explicit OnDemo(const QStringList& environment = {})
        : ed({.project = vmx::Editor::makeDemo(dir.path()), .environment = environment})
    {
    }
    // Starts the editor and reads the track view; false unless it shows the demo's 4 seconds.
    bool start()
    {
        if (!ed.start()) return false;
        tracks = ed.waitWidget(QStringLiteral("TwTimelineTracks"));
        return tracks && Mapping(*tracks).to >= 4.0;
    }
    QPoint origin() const { return tracks->rect.topLeft(); }
    QTemporaryDir dir;
    vmx::Editor ed;
    std::optional<vmx::Widget> tracks;
};

QRgb colour(int slot) { return XoPrefColor(slot).rgb() | 0xFF000000u; }
} // namespace

TEST(TrackViewEditXvfb, EdgeSnapsToACutAndTheMenuMakesAMarker)
{
    // Real message boxes and menus: the context menu is chosen from by keys.
    OnDemo demo({QStringLiteral("VMEDIT_NO_BOXES=0")});
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    const auto& tracks = demo.tracks;
    const Mapping m(*tracks);
    const QPoint o = demo.origin();
    const QRgb clip = colour(XO_PC_CLIP), empty = colour(XO_PC_TRACK);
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
            now = ed.waitWidget(
                QStringLiteral("QMenu"), [&](const vmx::Widget& w) { return active(w) != was; }, 3000);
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

namespace {
// The text of the Edit menu's Undo entry, the menu opened by its key and closed again.
QString undoText(vmx::Editor& ed)
{
    vmx::key(QStringLiteral("Alt+E"));
    const auto menu = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) {
        for (const vmx::Widget::Item& i : w.items)
            if (QString(i.text).remove(u'&').startsWith(QStringLiteral("Undo"))) return true;
        return false;
    });
    QString text;
    if (menu)
        for (const vmx::Widget::Item& i : menu->items)
            if (QString(i.text).remove(u'&').startsWith(QStringLiteral("Undo"))) text = QString(i.text).remove(u'&');
    vmx::key(QStringLiteral("Escape"));
    // Until the editor has closed the menu, the menu holds the keyboard: a key sent before that
    // goes to the closing menu and is lost.
    vmx::waitUntil([&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("QMenu")) return false;
        return true;
    });
    return text;
}
} // namespace

// A transition moves in fill mode only with a clip beside it: dragged alone it stays, and the drag
// records no undo point (the Edit menu's Undo still names the step before it).
TEST(TrackViewEditXvfb, TransitionDraggedAloneInFillModeRecordsNothing)
{
    OnDemo demo;
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    const auto& tracks = demo.tracks;
    const Mapping m(*tracks);
    const QPoint o = demo.origin();
    const QRgb clip = colour(XO_PC_CLIP), selected = colour(XO_PC_CLIP_SELECTED);
    // Down the column at 1.8 s: V1's clip, the Mix's band [1.5, 2.5) under it, the sine on A1.
    const QImage first = vmx::grab(tracks->rect, QStringLiteral("demo"));
    // The Mix's band is the run that the column at 3.5 s (the clips alone) does not have.
    const auto clips = runsDown(first, m.x(3.5), clip);
    int yMix = -1;
    for (const auto& r : runsDown(first, m.x(1.8), clip)) {
        const bool ofAClip = std::any_of(clips.begin(), clips.end(),
                                         [&](const auto& c) { return r.first <= c.second && c.first <= r.second; });
        if (!ofAClip && r.second - r.first >= 4) yMix = (r.first + r.second) / 2;
    }
    ASSERT_GE(yMix, 0) << "no band of the Mix";
    const QString before = undoText(ed);
    ASSERT_FALSE(before.isEmpty());

    // Pressed in the Mix's band, moved past the drag threshold, then 0.8 s to the right, each move
    // on its own. The steps of a fill-mode drag show the selection's range in a pop-up above the view.
    const int x0 = m.x(1.8), x1 = m.x(2.6);
    vmx::move(o + QPoint(x0, yMix));
    vmx::press();
    for (int x = x0 + 6; x <= x1; x += 8) {
        vmx::move(o + QPoint(x, yMix));
        vmx::sync();
        QThread::msleep(20);
    }
    EXPECT_TRUE(ed.waitWidget(QStringLiteral("PopupInfo"))) << "no step of a drag was shown";
    vmx::release();
    // Still at [1.5, 2.5), now selected: its colour inside, none past its end.
    const bool stayed = vmx::waitUntil([&] {
        const QImage img = vmx::grab(tracks->rect);
        return at(img, m.x(1.8), yMix) == selected && at(img, m.x(2.3), yMix) == selected &&
               at(img, m.x(2.7), yMix) != selected;
    });
    vmx::grab(tracks->rect, QStringLiteral("after-mix-drag"));
    EXPECT_TRUE(stayed) << "the Mix is not where it was";
    EXPECT_EQ(undoText(ed).toStdString(), before.toStdString());

    // Nothing changed: quitting asks nothing.
    EXPECT_EQ(ed.quit(), 0);
}

namespace {
// Ctrl+E, the import box set as asked, Export, then Close once the export is complete.
void exportAndClose(OnDemo& demo, bool import)
{
    vmx::Editor& ed = demo.ed;
    auto button = [&](const QString& text) {
        return ed.waitWidget(QStringLiteral("QPushButton"),
                             [&](const vmx::Widget& w) { return QString(w.text).remove(u'&') == text; });
    };
    vmx::key(QStringLiteral("Ctrl+E"));
    const auto exportButton = button(QStringLiteral("Export"));
    ASSERT_TRUE(exportButton) << "no export dialog";
    vmx::grab(QRect(), QStringLiteral("export-dialog"));
    auto importBox = [&] {
        return ed.waitWidget(QStringLiteral("QCheckBox"), [](const vmx::Widget& w) {
            return QString(w.text).remove(u'&') == QStringLiteral("Import exported clip in Browser");
        });
    };
    const auto box = importBox();
    ASSERT_TRUE(box);
    if (box->checked != import) {
        vmx::click(box->rect.center());
        ASSERT_TRUE(vmx::waitUntil([&] {
            const auto b = importBox();
            return b && b->checked == import;
        }));
    }
    const QString movie = demo.dir.filePath(QStringLiteral("demo.avi")); // the demo's export preset names it
    vmx::click(exportButton->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return QFile::exists(movie); }, 120000)) << "nothing exported";
    // The export runs inside the click; the status line tells when it has ended.
    auto shows = [&](const QString& start) {
        for (const vmx::Widget& w : ed.widgets())
            if (w.text.startsWith(start)) return true;
        return false;
    };
    ASSERT_TRUE(vmx::waitUntil([&] { return shows(QStringLiteral("Export complete")); }, 120000));
    const auto close = button(QStringLiteral("Close"));
    ASSERT_TRUE(close);
    vmx::click(close->rect.center());
    auto dialogShown = [&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("XoRenderDlg")) return true;
        return false;
    };
    ASSERT_TRUE(vmx::waitUntil([&] { return !dialogShown(); })) << "the dialog did not close";
}
} // namespace

// An export made from the dialog and the dialog closed with its settings as they were changes
// nothing in the project: no undo point, and quitting asks nothing.
TEST(TrackViewEditXvfb, ExportClosedWithTheSettingsAsTheyWereRecordsNothing)
{
    OnDemo demo({QStringLiteral("VMEDIT_NO_BOXES=0")});
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    const QString before = undoText(ed);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_NO_FATAL_FAILURE(exportAndClose(demo, false));
    EXPECT_EQ(undoText(ed).toStdString(), before.toStdString());
    EXPECT_EQ(ed.quit(), 0) << "quitting asked about changes";
}

// The timeline settings dialog opened from the timelines window's tool bar and cancelled applies
// nothing: no undo point, and quitting asks nothing.
TEST(TrackViewEditXvfb, TimelineSettingsCancelledRecordNothing)
{
    OnDemo demo({QStringLiteral("VMEDIT_NO_BOXES=0")});
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    const QString before = undoText(ed);
    ASSERT_FALSE(before.isEmpty());
    const auto settings = ed.waitWidget(QStringLiteral("QToolButton"),
                                        [](const vmx::Widget& w) { return w.name == QStringLiteral("tbb_settings"); });
    ASSERT_TRUE(settings);
    auto dialogShown = [&] {
        for (const vmx::Widget& w : ed.widgets())
            if (w.cls == QStringLiteral("TwTimelineSettings")) return true;
        return false;
    };
    vmx::click(settings->rect.center());
    const auto cancel = ed.waitWidget(QStringLiteral("QPushButton"),
                                      [](const vmx::Widget& w) { return w.name == QStringLiteral("buttonCancel"); });
    ASSERT_TRUE(cancel) << "no settings dialog";
    ASSERT_TRUE(dialogShown());
    vmx::grab(QRect(), QStringLiteral("settings-dialog"));
    vmx::click(cancel->rect.center());
    ASSERT_TRUE(vmx::waitUntil([&] { return !dialogShown(); })) << "the dialog did not close";
    // Without a window manager the keyboard focus goes nowhere when the dialog closes.
    vmx::move(ed.window().rect.center());
    vmx::focus(ed.window());
    EXPECT_EQ(undoText(ed).toStdString(), before.toStdString());
    EXPECT_EQ(ed.quit(), 0) << "quitting asked about changes";
}

// The track view's context menu opens with its top left corner 6 pixels below the pointer.
TEST(TrackViewEditXvfb, ContextMenuOpensSixPixelsBelowThePointer)
{
    OnDemo demo({QStringLiteral("VMEDIT_NO_BOXES=0")});
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    const Mapping m(*demo.tracks);
    // Where V1 is empty (4.5 s), near the view's top, so that the menu fits below the pointer.
    const QPoint p = demo.origin() + QPoint(m.x(4.5), 4);
    vmx::click(p, vmx::Right);
    const auto menu = ed.waitWidget(QStringLiteral("QMenu"), [](const vmx::Widget& w) {
        return w.item(QStringLiteral("Create marker")) != nullptr;
    });
    ASSERT_TRUE(menu);
    vmx::grab(QRect(), QStringLiteral("menu"));
    const QSize screen = vmx::screenSize();
    ASSERT_LE(p.y() + 6 + menu->rect.height(), screen.height()) << "the menu cannot open below";
    EXPECT_EQ(menu->rect.top(), p.y() + 6);
    // Qt keeps a menu on the screen: one that would pass the right edge ends at it.
    EXPECT_EQ(menu->rect.left(), std::min(p.x(), screen.width() - menu->rect.width()));
    vmx::key(QStringLiteral("Escape"));
    ASSERT_TRUE(vmx::waitUntil([&] {
        const std::vector<vmx::Widget> shown = ed.widgets();
        return std::none_of(shown.begin(), shown.end(), [](const vmx::Widget& w) { return w.cls == "QMenu"; });
    })) << "the menu did not close";
    EXPECT_EQ(ed.quit(), 0) << "quitting asked about changes";
}

// The movie put into the bin's Exported folder changes the project (the bin is saved with it):
// the export records its undo point, so the change is saved or asked about, never dropped.
TEST(TrackViewEditXvfb, ExportIntoTheBinRecordsAnUndoPoint)
{
    OnDemo demo({QStringLiteral("VMEDIT_NO_BOXES=0")});
    ASSERT_TRUE(demo.start());
    vmx::Editor& ed = demo.ed;
    ASSERT_FALSE(undoText(ed).isEmpty());
    ASSERT_NO_FATAL_FAILURE(exportAndClose(demo, true));
    const QString undo = undoText(ed);
    EXPECT_TRUE(undo.contains(QStringLiteral("Export settings saved"))) << undo.toStdString();
}
