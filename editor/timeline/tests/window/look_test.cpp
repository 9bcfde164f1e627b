// The timeline window's look: the time scale, the segment bar, the pane and the timelines window
// take their colours and fonts from the preference tables at construction and at every look
// update. Ruler pixels are judged against positions worked out here from the ruler's formulas.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tlnotation.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinepart.h"
#include "twtimelinewindow.h"
#include "twtlmarkswindow.h"
#include "xoaccess.h"
#include "xoconfig.h"
#include "xopreflook.h"
#include "xoprefs.h"
#include "xotimescale.h"
#include "xotimesegwindow.h"
#include "rulerjudge.h"

using namespace tltest;
using namespace rulerjudge;

namespace {

struct Look : ::testing::Test {
    void SetUp() override
    {
        saved = MAINcfg;
        MAINcfg = cfg = InifAlloc();
        const uint8_t off = 0;
        InifSet(cfg, "Preferences", "BackgroundRenderingIsOn", INIF_BYTE, &off, 1);
    }
    void TearDown() override
    {
        win.reset();
        XoFreeLook();
        VmTimelineTabsPosition = 0;
        MAINcfg = saved;
        InifFree(cfg);
    }
    TwTimelineWindow* make(int width)
    {
        EXPECT_EQ(build(w, "V1: A[0,4)\n"), "");
        win = std::make_unique<TwTimelineWindow>(w.timeline);
        win->SetTimestyle(XO_TIME_SMPTE);
        win->resize(width, 300);
        win->show();
        return win.get();
    }
    World w;
    std::unique_ptr<TwTimelineWindow> win;
    void* saved = nullptr;
    void* cfg = nullptr;
};

} // namespace

// Background in the scale colour; each label's tick at its time's column and its text from two
// columns right of it, at a second step and, zoomed in, at a five-frame step.
TEST_F(Look, RulerLabelsStandAtTheirTicksOnTheScaleColour)
{
    struct Case {
        const char* name;
        int width;
        double from, to;
    };
    const Case cases[] = {{"seconds", 900, -1, -1}, {"five frames", 1200, 1, 2}, {"wide seconds", 1600, 0, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TwTimelineWindow* tw = make(c.width);
        if (c.from >= 0) tw->SetVTimeSegment(c.from, c.to);
        XoTimeScale* r = tw->timeScale();
        const QImage img = r->grab().toImage();
        const int W = r->width(), H = r->height();
        const QFontMetrics fm(r->font());
        EXPECT_EQ(H, fm.height() + 6);
        bool frames = false;
        const std::vector<Label> labels = smpteLabels(W, r->segFrom, r->segTo, 25, fm.horizontalAdvance('0'), &frames);
        ASSERT_GE(labels.size(), 3u);
        EXPECT_EQ(frames, c.from == 1);
        const QColor back = XoPrefColor(XO_PC_SCALE_TEXT);
        EXPECT_EQ(back, QColor(132, 132, 140));
        EXPECT_EQ(r->palette().window().color(), back);
        int judged = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            const Label& l = labels[i];
            const int textW = fm.horizontalAdvance(QString::fromStdString(l.text));
            if (l.x < 1 || l.x + 2 + textW >= W - 1) continue; // on the outline or clipped
            SCOPED_TRACE(l.text);
            ++judged;
            // The tick: black from H - 3 (H - 4 for a whole second among frame labels) down.
            const bool whole = std::fabs(l.t - std::round(l.t)) < 1e-6;
            for (int y = (frames && whole) ? H - 4 : H - 3; y < H; ++y)
                EXPECT_EQ(img.pixel(l.x, y), qRgb(0, 0, 0)) << "tick row " << y;
            // The text: nothing dark in the column after the tick, ink from x + 2 on (plus the
            // digit's own left bearing).
            const int textTop = 1, textBottom = H - 4;
            EXPECT_EQ(firstDarkColumn(img, l.x + 1, l.x + 2, textTop, textBottom), -1);
            const int ink = firstDarkColumn(img, l.x + 1, l.x + 2 + textW, textTop, textBottom);
            const int bearing = std::max(0, fm.leftBearing(QLatin1Char('0')));
            EXPECT_GE(ink, l.x + 2);
            EXPECT_LE(ink, l.x + 2 + bearing + 1);
            // Black label pixels, and the scale colour between this label's end and the next one.
            EXPECT_LT(darkest(img, l.x + 2, l.x + 2 + textW, textTop, textBottom), 40);
            const int gapEnd = i + 1 < labels.size() ? labels[i + 1].x : W - 2;
            for (int x = l.x + 4 + textW; x < gapEnd - 1; x += 3) ASSERT_EQ(img.pixel(x, 3), back.rgb()) << "x " << x;
        }
        EXPECT_GE(judged, 2);
        win.reset();
    }
}

// Changed preferences reach the ruler, the segment bar and the layout only through the look
// update; the bar paints with the colours as they stand.
TEST_F(Look, LookUpdateTakesChangedPreferencesUp)
{
    XoSetBuiltinLook();
    TwTimelineWindow* tw = make(900);
    XoTimeScale* r = tw->timeScale();
    XoTimeSegWindow* bar = tw->segmentBar();
    const int oldRuler = r->height(), oldBar = bar->height();

    *PrefColors[XO_PC_SCALE_TEXT] = QColor(200, 180, 40);
    *PrefColors[XO_PC_SCALE_LINE] = QColor(0, 0, 255);
    *PrefFonts[XO_PF_SCALE_TEXT] = XoNamedFont(QStringLiteral("DejaVu Sans"), 16);
    *PrefFonts[XO_PF_HEADER_TEXT] = XoNamedFont(QStringLiteral("DejaVu Sans"), 24);
    EXPECT_EQ(r->palette().window().color(), QColor(132, 132, 140)); // until the look update
    EXPECT_EQ(r->height(), oldRuler);

    tw->LookUpdate();
    EXPECT_EQ(r->palette().window().color(), QColor(200, 180, 40));
    EXPECT_EQ(r->height(), QFontMetrics(*PrefFonts[XO_PF_SCALE_TEXT]).height() + 6);
    EXPECT_GT(r->height(), oldRuler);
    EXPECT_EQ(bar->height(), QFontMetrics(*PrefFonts[XO_PF_HEADER_TEXT]).height() / 2);
    EXPECT_GT(bar->height(), oldBar);
    // The children below moved with the new heights.
    EXPECT_EQ(tw->markStrip()->y(), bar->y() + bar->height());
    EXPECT_EQ(r->y(), tw->markStrip()->y() + tw->markStrip()->height());
    EXPECT_EQ(tw->pane()->y(), r->y() + r->height());

    const QImage ruler = r->grab().toImage();
    EXPECT_EQ(ruler.pixel(r->width() / 2 + 40, 3), qRgb(200, 180, 40));

    // The bar: segment (0, 4) over the visible range, handles outlined in the line colour.
    bar->SetSegment(1, 2);
    const QImage b = bar->grab().toImage();
    const int xs = bar->timeX(1), xe = bar->timeX(2), H = bar->height();
    ASSERT_GT(xe - xs, 2 * XoTimeSegWindow::HandleWidth);
    EXPECT_EQ(b.pixel(xs / 2, H / 2), qRgb(200, 180, 40));
    EXPECT_EQ(b.pixel((xe + bar->width()) / 2, H / 2), qRgb(200, 180, 40));
    EXPECT_EQ(b.pixel((xs + xe) / 2, H / 2), qRgb(240, 200, 0));
    // Each handle is HandleWidth columns by H rows of outline.
    for (int x0 : {xs, xe - XoTimeSegWindow::HandleWidth}) {
        const int x1 = x0 + XoTimeSegWindow::HandleWidth - 1;
        EXPECT_EQ(b.pixel(x0, H / 2), qRgb(0, 0, 255)) << x0;
        EXPECT_EQ(b.pixel(x1, H / 2), qRgb(0, 0, 255)) << x0;
        EXPECT_EQ(b.pixel(x0 + 2, 0), qRgb(0, 0, 255)) << x0;
        EXPECT_EQ(b.pixel(x0 + 2, H - 1), qRgb(0, 0, 255)) << x0;
        EXPECT_EQ(b.pixel(x0 + 2, H / 2), qRgb(240, 200, 0)) << x0;
    }
    EXPECT_EQ(b.pixel(xs + XoTimeSegWindow::HandleWidth, H / 2), qRgb(240, 200, 0));
}

// The timelines window and the pane in the timeline background; its look update moves the tabs
// and reaches every timeline window.
TEST_F(Look, TimelinesWindowBackgroundTabsAndEveryWindow)
{
    XoSetBuiltinLook();
    *PrefColors[XO_PC_TIMELINE_BACK] = QColor(90, 100, 110);
    VmTimelineTabsPosition = 1;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    {
        XoAccessLocker lock;
        w.project->addTimeline(nullptr);
    }
    TwStoryDlg story;
    EXPECT_EQ(story.palette().window().color(), QColor(90, 100, 110));
    EXPECT_EQ(story.tabs()->tabPosition(), QTabWidget::South);
    story.replace(w.project);
    TwTimelineWindow* first = story.firstWindow();
    TwTimelineWindow* other = first ? first->next : nullptr;
    ASSERT_TRUE(other && story.currentWindow() == first);
    EXPECT_EQ(first->pane()->palette().window().color(), QColor(90, 100, 110));

    *PrefColors[XO_PC_SCALE_TEXT] = QColor(10, 20, 30);
    VmTimelineTabsPosition = 0;
    story.lookUpdate();
    EXPECT_EQ(story.tabs()->tabPosition(), QTabWidget::North);
    EXPECT_EQ(first->timeScale()->palette().window().color(), QColor(10, 20, 30));
    EXPECT_EQ(other->timeScale()->palette().window().color(), QColor(10, 20, 30));
}
