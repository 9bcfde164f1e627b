// The timelines window in a real X server, in this program: a media record dragged from a drag
// source of this process onto a clip in insert mode lands at the clip's start and pushes it
// right by the record's length; Z zooms so that a clip edge moves to its computed column;
// clicks on the active mode button step the mode ring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdlib>

#include "editor.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinetracks.h"
#include "twtimelinewindow.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xoconfig.h"
#include "xopreflook.h"

namespace {

QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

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

// A drag source of this program: a press starts a drag of its media record. The pointer's
// path to the drop runs from timers inside the drag's own event loop.
class Source : public QLabel {
public:
    Source(t_TwMedia* m, QWidget* parent) : QLabel(QStringLiteral("media"), parent), media(m) {}
    t_TwMedia* media;
    std::vector<QPoint> path; // screen points after the press, the last one the drop
    bool dragged = false;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        QString name = QStringLiteral("x.dv");
        auto* drag = new QDrag(this);
        drag->setMimeData(new XoDNDObject(this, media, &name));
        int ms = 60;
        for (const QPoint& p : path) {
            QTimer::singleShot(ms, [p] { vmx::move(p); });
            ms += 60;
        }
        QTimer::singleShot(ms + 150, [] { vmx::release(); });
        dragged = true;
        drag->exec(Qt::CopyAction);
    }
};

struct StoryXvfb : ::testing::Test {
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
        keepStill = VaVavure::StillLength;
        VaVavure::StillLength = 0;
    }
    void TearDown() override
    {
        delete dlg;
        w.project = Vmprj;
        Vmprj = nullptr;
        MAINcfg = saved;
        InifFree(cfg);
        VaVavure::StillLength = keepStill;
    }
    void open(const std::string& text)
    {
        ASSERT_EQ(tltest::build(w, text), "");
        Vmprj = w.project;
        dlg = new TwStoryDlg;
        dlg->replace(w.project);
        tw = dlg->currentWindow();
        ASSERT_TRUE(tw);
        ASSERT_TRUE(vmx::show(dlg, QRect(0, 0, 1200, 460)).id);
        v = tw->pane()->tracks();
        tw->SetVTimeSegment(0, 20);
        ASSERT_TRUE(vmx::waitUntil([&] { return v->isVisible() && std::fabs(v->timeTo - 20) < 1e-9; }));
    }
    tltest::World w;
    TwStoryDlg* dlg = nullptr;
    TwTimelineWindow* tw = nullptr;
    TwTimelineTracks* v = nullptr;
    void* saved = nullptr;
    void* cfg = nullptr;
    double keepStill = 0;
};

QPoint centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

} // namespace

TEST_F(StoryXvfb, ClicksOnTheActiveModeButtonStepTheRing)
{
    open("V1: A[0,4)\n");
    const struct {
        const char* click;
        const char* on;
        TwTimelineWindow::TimelineMode mode;
    } steps[] = {
        {"mode_insert", "mode_overwrite", TwTimelineWindow::Overwrite},
        {"mode_overwrite", "mode_fill", TwTimelineWindow::Fill},
        {"mode_fill", "mode_insert", TwTimelineWindow::Insert},
    };
    for (const auto& s : steps) {
        QToolButton* b = dlg->toolButton(s.click);
        ASSERT_TRUE(b && b->isVisible()) << s.click;
        vmx::click(centre(b));
        EXPECT_TRUE(vmx::waitUntil([&] { return tw->mode() == s.mode; })) << s.click;
        for (const char* n : {"mode_insert", "mode_overwrite", "mode_fill"})
            EXPECT_EQ(dlg->toolButton(n)->isChecked(), std::string(n) == s.on) << s.click << " " << n;
    }
}

TEST_F(StoryXvfb, ZZoomsAClipEdgeToItsColumn)
{
    open("V1: A[0,4) B[8,12)\n");
    const int y = rowOf(v, tltest::track(w.timeline, "V1"));
    const QRgb clip = XoPrefColor(XO_PC_CLIP).rgb() | 0xFF000000u;
    const QRgb empty = XoPrefColor(XO_PC_TRACK).rgb() | 0xFF000000u;
    const double from0 = v->timeFrom, to0 = v->timeTo;
    tw->setCurrentTime(6);
    dlg->activateWindow();
    dlg->setFocus(Qt::OtherFocusReason); // the timelines window takes the keys
    ASSERT_TRUE(vmx::waitUntil([&] { return dlg->hasFocus(); }));
    vmx::key(QStringLiteral("Z"));
    ASSERT_TRUE(vmx::waitUntil([&] { return v->timeTo - v->timeFrom < to0 - from0 - 1e-9; })) << "no zoom";
    // B's start at 8 s in the new mapping: the track's colour left of it, the clip's right of it.
    const int W = v->width();
    const int x = int((8 - v->timeFrom) * W / (v->timeTo - v->timeFrom) + 0.4999);
    const QRect r(v->mapToGlobal(QPoint(0, 0)), v->size());
    const bool shown = vmx::waitUntil([&] {
        const QImage img = vmx::grab(r);
        return at(img, x - 3, y) == empty && at(img, x + 4, y) == clip;
    });
    vmx::grab(r, QStringLiteral("after-z"));
    EXPECT_TRUE(shown) << "B's start is not at column " << x;
}

TEST_F(StoryXvfb, MediaDraggedOntoATrackInInsertMode)
{
    open("V1: A[0,4) B[8,12)\n");
    tw->SetMode(TwTimelineWindow::Insert);
    const double L = 2.0;
    t_TwMedia* media = tltest::makeMedia("/media/x.dv", 1, 0, L);
    auto* source = new Source(media, nullptr);
    ASSERT_TRUE(vmx::show(source, QRect(0, 520, 200, 60)).id);
    VmTrack* v1 = tltest::track(w.timeline, "V1");
    const int y = rowOf(v, v1);
    // The landing is looked up 20 pixels before the pointer: over B, near its start, it starts at
    // B's start, and B goes right by the record's length whole.
    const int xDrop = v->XByTime(8.5) + 20;
    const double rate = 25;
    const double from = 8.0;
    const double to = std::trunc((from + L) * rate + 1e-5) / rate;
    const QPoint target = v->mapToGlobal(QPoint(xDrop, y));
    source->path = {centre(source) + QPoint(10, 0), centre(source) + QPoint(30, -10), (centre(source) + target) / 2,
                    target + QPoint(-6, 0), target};
    vmx::move(centre(source));
    vmx::press();
    ASSERT_TRUE(vmx::waitUntil([&] { return source->dragged && v->dragState == 0 && !w.undo.empty(); }))
        << "nothing was dropped";
    EXPECT_EQ(w.undo.back(), "Drop x.dv");
    std::vector<std::pair<double, double>> clips;
    {
        XoAccessLocker lock;
        for (TwClip* c = v1->clipMatFirst(); c; c = c->nextMat()) clips.emplace_back(c->start, c->end);
    }
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_NEAR(clips[1].first, from, 1e-9);
    EXPECT_NEAR(clips[1].second, to, 1e-9);
    EXPECT_NEAR(clips[2].first, 8 + L, 1e-9);
    EXPECT_NEAR(clips[2].second, 12 + L, 1e-9);
    const QRgb empty = XoPrefColor(XO_PC_TRACK).rgb() | 0xFF000000u;
    const QRect r(v->mapToGlobal(QPoint(0, 0)), v->size());
    const bool shown = vmx::waitUntil([&] {
        const QImage img = vmx::grab(r);
        return at(img, v->XByTime((from + to) / 2), y) != empty && at(img, v->XByTime(6), y) == empty &&
               at(img, v->XByTime(12 + L / 2), y) != empty && at(img, v->XByTime(12 + L + 0.5), y) == empty;
    });
    vmx::grab(r, QStringLiteral("after-drop"));
    EXPECT_TRUE(shown) << "the new clip is not shown over [" << from << ", " << to << ")";
    delete source;
    std::free(media);
}
