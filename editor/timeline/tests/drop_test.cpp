// Drag and drop onto the track view: the landing each feedback step computes (length,
// acceptance, snapping, modifiers, the outline) and the drop that performs it, filters,
// clips, media, timelines and transitions with their undo points and questions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <cstdlib>

#include "dform.h"
#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twmodifiers.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twundohook.h"
#include "vavavure.h"
#include "xoaccess.h"
#include "xodnd.h"
#include "xoprompter.h"

using namespace tltest;

namespace {

t_XoPic* noPicture(t_XoHostInfo*) { return nullptr; }

// Effects of the drops: type 1 generator, 2 filter, 3 transition.
struct Effects {
    std::vector<TwEffect*> all;
    TwEffect* make(const char* name, int type, bool video, bool audio, bool umpOnly = false)
    {
        auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
        e->df = new DForm;
        for (int i = 0; i < (type == 3 ? 2 : type == 2 ? 1 : 0); ++i)
            e->df->fieldAdd(DF_INPUT, (std::string("in") + char('A' + i)).c_str(), 1);
        e->type = type;
        e->hasCode = true;
        if (video && umpOnly) e->MakeVideoUMP = reinterpret_cast<void*>(&noPicture);
        if (video && !umpOnly) e->RenderVideoFunction = reinterpret_cast<void*>(&noPicture);
        if (audio) e->RenderAudioFunction = reinterpret_cast<void*>(&noPicture);
        e->addList(nullptr);
        all.push_back(e);
        return e;
    }
    ~Effects()
    {
        for (TwEffect* e : all) {
            delete e->df;
            delete e;
        }
    }
};

struct Held {
    explicit Held(int bits)
    {
        TwSetModifierProvider([bits] { return bits; });
    }
    ~Held() { TwSetModifierProvider(nullptr); }
};

// A view of 1000 pixels over [0, 40) s: 25 pixels a second, 25 frames a second.
struct View {
    explicit View(World& w, int mode) : v(w.timeline)
    {
        v.resize(1000, 300);
        v.SetTimesnap(25);
        v.SetTimeSegment(0, 40);
        v.SetClipDropMode(mode);
    }
    int x(double t) { return v.XByTime(t); }
    // The middle of a track's main band.
    int row(VmTrack* track)
    {
        XoAccessLocker lock;
        int y = v.vpos;
        for (VmTrack* t = v.timeline->upperTrack(); t; t = t->below) {
            y += TwTrackEx::interval();
            if (t == track) return y + TwTrackEx(t).mainHeight() / 2;
            y += TwTrackEx(t).height();
        }
        return -1;
    }
    // The first filter strip's middle under a track's main band.
    int filterRow(VmTrack* track)
    {
        XoAccessLocker lock;
        int y = v.vpos;
        for (VmTrack* t = v.timeline->upperTrack(); t; t = t->below) {
            y += TwTrackEx::interval();
            const TwTrackEx rx(t);
            if (t == track)
                return y + rx.mainHeight() + TwTrackEx::nameArea() + rx.mainParamArea() + TwClipEx::filterHeight() / 2;
            y += rx.height();
        }
        return -1;
    }
    // A feedback step as a drag entering and moving there would make it.
    bool over(const XoDNDData& d, int px, int py)
    {
        v.dragState = 11;
        return v.dragFeedback(d, px, py);
    }
    TwTimelineTracks v;
};

std::string span(const TwTimelineTracks& v)
{
    char b[80];
    std::snprintf(b, sizeof b, "%s [%.4g,%.4g) kind %d", v.pressTrack ? v.pressTrack->name.toLatin1().constData() : "-",
                  v.dropFrom, v.dropTo, v.dropKind);
    return b;
}

struct Prompts {
    std::vector<XoPrompt> asked;
    std::function<int(const XoPrompt&)> answer;
    Prompts()
    {
        XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return answer ? answer(q) : q.escapeButton;
        });
    }
    ~Prompts() { XoSetPrompter(nullptr); }
};

// The world's Mix dropped on a track as a transition drag ends: over [from, to], the drop point
// at dt.
void dropMix(World& w, View& view, VmTrack* onto, double from, double to, double dt)
{
    QString n;
    XoDNDData d(w.mixEffect, &n);
    view.v.dragState = 11;
    view.v.pressTrack = onto;
    view.v.dropKind = 2;
    view.v.dropFrom = from;
    view.v.dropTo = to;
    view.v.pendingDt = dt;
    view.v.dropPayload(d);
}

} // namespace

TEST(DropFeedback, DefaultLengthOfEachKind)
{
    Effects fx; // outlives the clips made of its effects
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    View view(w, 0);
    const double keep = VaVavure::StillLength;
    QString n;
    struct Case {
        double visible, still;
        int kind; // 0 effect, 1 still picture, 2 media of 3 s, 3 the clip A, 4 an empty timeline
        double length;
    };
    const Case cases[] = {
        {40, 0, 0, 4},       // a tenth of the span
        {25, 0, 0, 2},       // truncated
        {19.99995, 0, 0, 2}, // a tenth less than 1e-5 short of 2 s counts as 2
        {19.9998, 0, 0, 1},  // further short: 1
        {5, 0, 0, 1},        // at least one second
        {40, 3, 0, 3},       // the still length
        {40, 0.1, 0, 4},     // a still length of three frames or less does not count
        {40, 0, 1, 4},       // a still picture: the default length
        {40, 2, 1, 2},       // ... or the still length
        {40, 2, 2, 3},       // media: its used part
        {40, 2, 3, 4},       // a clip: its own length
        {40, 0, 4, 4},       // a timeline without clips
    };
    t_TwMedia* still = makeMedia("/m/still.png", 1, 0, 0);
    t_TwMedia* three = makeMedia("/m/three.dv", 3, 1, 4);
    VmTimeline* empty;
    {
        XoAccessLocker lock;
        empty = w.project->addTimeline(nullptr);
    }
    for (const Case& c : cases) {
        view.v.SetTimeSegment(0, c.visible);
        VaVavure::StillLength = c.still;
        XoDNDData d;
        switch (c.kind) {
            case 0:
                d.init(gen, &n);
                break;
            case 1:
                d.init(still, &n);
                break;
            case 2:
                d.init(three, &n);
                break;
            case 3:
                d.init(find(w.timeline, "A"), &n);
                break;
            default:
                d.init(empty, &n);
                break;
        }
        XoAccessLocker lock;
        EXPECT_DOUBLE_EQ(view.v.dropLength(d), c.length) << c.visible << " " << c.still << " " << c.kind;
    }
    VaVavure::StillLength = keep;
    std::free(still);
    std::free(three);
}

// A timeline suits every track: it fills a gap shorter than itself on a video or an audio track.
TEST(DropFeedback, ATimelineFillsAShortGapOnEveryTrack)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2) B[3,6)\nA1: a[0,2) b[3,6)\n"), "");
    QString n;
    VmTimeline* other;
    {
        XoAccessLocker lock;
        other = w.project->addTimeline(nullptr);
        VmTrack* t = other->addTrack(nullptr);
        t->kind = 1;
        ASSERT_TRUE(t->clipPlaceNew(w.clipEffect, 0, 4, 0));
    }
    for (const char* name : {"V1", "A1"}) {
        View view(w, 0);
        const XoDNDData d(other, &n);
        EXPECT_TRUE(view.over(d, view.x(2.5), view.row(track(w.timeline, name)))) << name;
        EXPECT_EQ(view.v.pressTrack, track(w.timeline, name));
        EXPECT_DOUBLE_EQ(view.v.dropFrom, 2) << name;
        EXPECT_DOUBLE_EQ(view.v.dropTo, 3) << name;
    }
}

TEST(DropFeedback, RefusedPayloads)
{
    Effects fx; // outlives the clips made of its effects
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    View view(w, 1);
    QString n;
    VmTimeline* nesting;
    VmTimeline* other;
    {
        XoAccessLocker lock;
        nesting = w.project->addTimeline(nullptr);
        other = w.project->addTimeline(nullptr);
        VmTrack* t = nesting->addTrack(nullptr);
        t->kind = 1;
        TwClip* c = t->clipPlaceNew(w.clipEffect, 0, 4, 0);
        ASSERT_TRUE(c);
        c->subProjectSet(w.timeline, 0, 4);
    }
    t_TwMedia* type4 = makeMedia("/m/data.bin", 4, 0, 2);
    t_TwMedia* av = makeMedia("/m/clip.avi", 3, 0, 2);
    TwEffect* silent = fx.make("Nothing", 1, false, false);
    const struct {
        XoDNDData d;
        bool taken;
        const char* what;
    } cases[] = {
        {XoDNDData(w.timeline, &n), false, "the view's own timeline"},
        {XoDNDData(nesting, &n), false, "a timeline nesting it"},
        {XoDNDData(other, &n), true, "another timeline"},
        {XoDNDData(type4, &n), false, "media of type 4 only"},
        {XoDNDData(av, &n), true, "picture and sound"},
        {XoDNDData(silent, &n), false, "an effect without picture or sound"},
        {XoDNDData(w.clipEffect, &n), true, "a video effect"},
        {XoDNDData(nullptr, XO_DND_URL, &n), false, "a list of file URLs"},
    };
    for (const auto& c : cases) {
        {
            XoAccessLocker lock;
            EXPECT_EQ(view.v.dropTakes(c.d), c.taken) << c.what;
        }
        EXPECT_EQ(view.over(c.d, view.x(10), view.row(track(w.timeline, "V1"))), c.taken) << c.what;
    }
    std::free(type4);
    std::free(av);
}

TEST(DropFeedback, AnOfferWithoutASourceOfThisProcessIsRefused)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    View view(w, 1);
    QString n;
    // The payload of a live drag object, but the events carry no drag source of this process.
    auto* mime = new XoDNDObject(nullptr, w.clipEffect, &n);
    const QPointF at(view.x(10), view.row(track(w.timeline, "V1")));
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view.v, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(view.v.dragState, 0);
    view.v.dragState = 11;
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view.v, &move);
    EXPECT_FALSE(move.isAccepted());
    EXPECT_EQ(view.v.pressTrack, nullptr);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view.v, &drop);
    EXPECT_TRUE(w.undo.empty());
    {
        XoAccessLocker lock;
        EXPECT_EQ(dump(w.timeline), "V1: A[0,4)\n");
    }
    delete mime;
}

// A list of file names decodes without a drag source, but the track view takes none: the
// entering drag is refused and no drop state starts.
TEST(DropFeedback, AFileListEnteringIsRefused)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    View view(w, 1);
    const QPointF at(view.x(10), view.row(track(w.timeline, "V1")));
    for (const char* format : {"text/plain", "text/uri-list"}) {
        QMimeData mime;
        mime.setData(QString::fromLatin1(format), QByteArrayLiteral("file:///tmp/clip.avi\r\n"));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view.v, &enter);
        EXPECT_FALSE(enter.isAccepted()) << format;
        EXPECT_EQ(view.v.dragState, 0) << format;
    }
}

TEST(DropFeedback, LandingsByModeAndModifiers)
{
    Effects fx; // outlives the clips made of its effects
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    TwEffect* ump = fx.make("Video/Graph only", 1, true, false, true);
    ASSERT_EQ(build(w, "V1: A[10,14)\nA1: a[10,14)\n"), "");
    QString n;
    const XoDNDData colour(gen, &n), graph(ump, &n);
    struct Case {
        const char* what;
        int mode;
        const XoDNDData* d;
        double at; // the pointer's time
        int mods;
        const char* landing;
    };
    const Case cases[] = {
        // Overwrite: the span starts 30 px before the pointer; under 8 px from 0 it snaps to 0.
        {"overwrite near 0 snaps to 0", 2, &colour, 1.4, 0, "V1 [0,4) kind 3"},
        {"Control keeps the span", 2, &colour, 1.4, 0x200, "V1 [0.2,4.2) kind 3"},
        {"overwrite snaps onto a clip's start", 2, &colour, 7.4, 0, "V1 [6,10) kind 3"},
        {"only MakeVideoUMP: no track in overwrite", 2, &graph, 20, 0, "- [18.8,22.8) kind 3"},
        {"... but one in insert", 1, &graph, 20, 0, "V1 [19.2,23.2) kind 3"},
        {"... and in fill", 0, &graph, 20, 0, "V1 [18,22) kind 3"},
        {"insert over a clip takes its nearer end", 1, &colour, 13.5, 0, "V1 [14,18) kind 3"},
        {"fill in the gap before a clip", 0, &colour, 5, 0, "V1 [3,7) kind 3"},
    };
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0; // four seconds: a tenth of the view
    TwSplitArray cuts;         // the timeline window's fragment points
    for (double t : {0.0, 10.0, 14.0}) cuts.add(t);
    for (const Case& c : cases) {
        View view(w, c.mode);
        view.v.SetFragm(&cuts);
        Held m(c.mods);
        view.over(*c.d, view.x(c.at), view.row(track(w.timeline, "V1")));
        EXPECT_EQ(span(view.v), c.landing) << c.what;
    }
    VaVavure::StillLength = keep;
}

TEST(DropFeedback, TransitionLandingOneSidedAndWithoutLinkedTrack)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)=x B[10,20)=y\nA1: a[0,10)=x b[10,20)=y\n"), "");
    QString n;
    const XoDNDData mix(w.mixEffect, &n);
    VmTrack* V1 = track(w.timeline, "V1");
    VmTrack* A1 = track(w.timeline, "A1");
    const struct {
        int mods;
        double at;
        const char* landing;
        VmTrack* second;
    } cases[] = {
        {0, 10.2, "V1 [8,12) kind 2", A1},          // four seconds around the cut, the linked track shown
        {0x400, 10.2, "V1 [8,12) kind 2", nullptr}, // Alt: no second track
        {0x100, 9.8, "V1 [6,10) kind 2", A1},       // Shift, left of the cut: out of A only
        {0x100, 10.2, "V1 [10,14) kind 2", A1},     // Shift, right of it: into B only
    };
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0;
    for (const auto& c : cases) {
        View view(w, 0);
        Held m(c.mods);
        view.over(mix, view.x(c.at), view.row(V1));
        EXPECT_EQ(span(view.v), c.landing) << c.mods;
        EXPECT_EQ(view.v.overTrack, c.second) << c.mods;
        EXPECT_NEAR(view.v.pendingDt, 10, 1e-9);
    }
    VaVavure::StillLength = keep;
}

// The clip a transition leaves is the one found 2e-5 s before the cut. A clip that ends a little
// more than that before the next one's start is not it: the cut at that start takes the
// transition into the next clip alone.
TEST(DropFeedback, ATransitionAfterAGapOfMoreThanTheSearchStepGoesIntoTheNextClipAlone)
{
    QString n;
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0;
    for (const char* text : {"V1: A[0,9.9999) B[10,20)\n", "V1: A[0,9.99997) B[10,20)\n"}) {
        World w;
        ASSERT_EQ(build(w, text), "");
        const XoDNDData mix(w.mixEffect, &n);
        View view(w, 0);
        view.over(mix, view.x(10.2), view.row(track(w.timeline, "V1")));
        EXPECT_EQ(span(view.v), "V1 [10,14) kind 2") << text;
        EXPECT_NEAR(view.v.pendingDt, 10, 1e-9) << text;
    }
    VaVavure::StillLength = keep;
}

// A free cut point lying on either end of the gap between transitions (here the ends of the
// visible range) still takes the transition, into the clip that starts there or out of the
// clip that ends there.
TEST(DropFeedback, ACutPointOnAnEndOfTheGapTakesTheTransition)
{
    QString n;
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0; // a transition a tenth of the view long
    const struct {
        const char* text;
        double from, to, at;
        const char* landing;
        double cut;
    } cases[] = {
        {"V1: A[0,10)\n", 0, 40, 0.2, "V1 [0,4) kind 2", 0},
        {"V1: B[10,20)\n", 10, 50, 10.2, "V1 [10,14) kind 2", 10},
        {"V1: A[0,10)\n", 0, 10, 9.8, "V1 [9,10) kind 2", 10}, // a tenth of the view: 1 s
    };
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.text), "");
        const XoDNDData mix(w.mixEffect, &n);
        View view(w, 0);
        view.v.SetTimeSegment(c.from, c.to);
        view.over(mix, view.x(c.at), view.row(track(w.timeline, "V1")));
        EXPECT_EQ(span(view.v), c.landing) << c.text << " " << c.from << "-" << c.to;
        EXPECT_NEAR(view.v.pendingDt, c.cut, 1e-9) << c.text << " " << c.from << "-" << c.to;
    }
    VaVavure::StillLength = keep;
}

TEST(DropFeedback, OutlineRectangles)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    View view(w, 0);
    VmTrack* V1 = track(w.timeline, "V1");
    view.v.dragState = 11;
    view.v.pressTrack = V1;
    view.v.dropKind = 3;
    view.v.dropFrom = view.v.dropTo = 8; // an empty span: two pixels wide
    auto rects = view.v.dropSegmentRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].width(), 2);
    EXPECT_EQ(rects[0].left(), view.x(8) - 1);
    view.v.dropTo = 12;
    rects = view.v.dropSegmentRects();
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].left(), view.x(8));
    EXPECT_EQ(rects[0].width(), view.x(12) - view.x(8));
    EXPECT_EQ(rects[0].top(), view.v.vpos + TwTrackEx::interval());
    // The other half of picture and sound going to a new track: a mark under the last track.
    view.v.dropKind = 4;
    EXPECT_EQ(view.v.dropSegmentRects().size(), 2u);
    EXPECT_EQ(view.v.dropSegmentRects().back().height(), 2);
    // The white outline is painted over the tracks.
    view.v.show();
    view.v.dropKind = 3;
    view.v.ShowDropSegment(1);
    const QImage img = view.v.grab().toImage();
    const QRect r = view.v.dropSegmentRects()[0];
    EXPECT_EQ(QColor(img.pixel(r.left() + 5, r.top())), QColor(255, 255, 255));
    EXPECT_EQ(QColor(img.pixel(r.left(), r.top() + 5)), QColor(255, 255, 255));
    EXPECT_NE(QColor(img.pixel(r.left() + 5, r.top() + 5)), QColor(255, 255, 255));
    // The outline runs on the rectangle's last row and column, not inside them.
    EXPECT_EQ(QColor(img.pixel(r.left() + 5, r.bottom())), QColor(255, 255, 255));
    EXPECT_EQ(QColor(img.pixel(r.right(), r.top() + 5)), QColor(255, 255, 255));
    EXPECT_NE(QColor(img.pixel(r.left() + 5, r.bottom() - 1)), QColor(255, 255, 255));
    EXPECT_NE(QColor(img.pixel(r.right() - 1, r.top() + 5)), QColor(255, 255, 255));
}

TEST(Drop, FiltersClipsMediaAndTimelinesWithTheirUndoTexts)
{
    Effects fx; // outlives the clips made of its effects
    World w;
    TwEffect* blur = fx.make("Video/Filters/Blur", 2, true, false);
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    ASSERT_EQ(build(w, "V1: A[0,4) B[6,10)\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    QString n;
    TwClip* A = find(w.timeline, "A");
    {
        // On the body: the first filter.
        View view(w, 1);
        XoDNDData d(blur, &n);
        view.over(d, view.x(2), view.row(V1));
        EXPECT_EQ(view.v.dropKind, 1);
        view.v.dropPayload(d);
        ASSERT_TRUE(A->filterFirst());
        EXPECT_EQ(w.undo.back(), "Add filter Blur to A");
        EXPECT_EQ(view.v.dragState, 0);
        EXPECT_EQ(view.v.pressTrack, nullptr);
    }
    TwClip* first = A->filterFirst();
    {
        // The second one on the body goes first as well; on the first one's strip, after it.
        View view(w, 1);
        XoDNDData d(blur, &n);
        view.over(d, view.x(2), view.row(V1));
        view.v.dropPayload(d);
        EXPECT_NE(A->filterFirst(), first);
        EXPECT_EQ(A->filterFirst()->filterNext(), first);
        TwClip* head = A->filterFirst();
        XoDNDData copy(head, &n); // a dragged filter clip: a copy goes after the strip's filter
        view.over(copy, view.x(2), view.filterRow(V1));
        EXPECT_EQ(view.v.hitClip, head);
        view.v.dropPayload(copy);
        EXPECT_EQ(head->filterNext()->filterNext(), first);
        EXPECT_EQ(w.undo.back(), "Add filter Video/Filters/Blur to Blur");
    }
    const struct {
        XoDNDData d;
        double at;
        const char* undo;
    } placed[] = {
        {XoDNDData(gen, &n), 20, "Drop Colour"},
        {XoDNDData(find(w.timeline, "B"), &n), 30, "Drop Video Source clip"},
    };
    for (const auto& p : placed) {
        View view(w, 1);
        XoDNDData d = p.d;
        view.over(d, view.x(p.at), view.row(V1));
        const double from = view.v.dropFrom;
        view.v.dropPayload(d);
        EXPECT_EQ(w.undo.back(), p.undo);
        XoAccessLocker lock;
        EXPECT_TRUE(V1->clipMatFind(from + 0.5)) << p.undo;
    }
    {
        // A clip that is not a filter over a clip places nothing.
        View view(w, 1);
        XoDNDData d(find(w.timeline, "B"), &n);
        view.over(d, view.x(2), view.row(V1));
        const size_t before = w.undo.size();
        view.v.dropPayload(d);
        EXPECT_EQ(w.undo.size(), before);
    }
    {
        t_TwMedia* m = makeMedia("/home/u/clip.avi", 1, 0, 2);
        View view(w, 0);
        XoDNDData d(m, &n);
        view.over(d, view.x(12), view.row(V1));
        view.v.dropPayload(d);
        EXPECT_EQ(w.undo.back(), "Drop clip.avi");
        std::free(m);
    }
    {
        VmTimeline* other;
        {
            XoAccessLocker lock;
            other = w.project->addTimeline(nullptr);
        }
        View view(w, 0);
        XoDNDData d(other, &n);
        view.over(d, view.x(35), view.row(V1));
        view.v.dropPayload(d);
        EXPECT_EQ(w.undo.back(), "Drop timeline");
    }
}

// An effect's short name in the undo text starts after its last "/" or "\", or is its whole name.
TEST(Drop, TheShortNameStartsAfterTheLastSlashOrBackslash)
{
    Effects fx;
    const struct {
        const char* name;
        const char* undo;
    } cases[] = {
        {"Video/Colour", "Drop Colour"}, {"Video\\Tint", "Drop Tint"}, {"A/B\\Glow", "Drop Glow"},
        {"A\\B/Haze", "Drop Haze"},      {"/Lead", "Drop Lead"},       {"Plain", "Drop Plain"},
    };
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
        TwEffect* gen = fx.make(c.name, 1, true, false);
        VmTrack* V1 = track(w.timeline, "V1");
        QString n;
        View view(w, 1);
        XoDNDData d(gen, &n);
        view.over(d, view.x(20), view.row(V1));
        view.v.dropPayload(d);
        ASSERT_FALSE(w.undo.empty()) << c.name;
        EXPECT_EQ(w.undo.back(), c.undo) << c.name;
    }
}

// A dragged transition clip is dropped nowhere, on an empty track or over a clip, in every
// mode; the drag ends all the same.
TEST(Drop, ADraggedTransitionClipDropsNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) ~t[3,5) B[3,8)\nV2: C[10,12)\n"), "");
    const std::string before = dump(w.timeline);
    QString n;
    VmTrack* V2 = track(w.timeline, "V2");
    for (int mode : {0, 1, 2})
        for (const double at : {20.0, 11.0}) {
            View view(w, mode);
            XoDNDData d(find(w.timeline, "t"), &n);
            view.over(d, view.x(at), view.row(V2));
            // Wherever the feedback left it, a landing on V2 at that time.
            view.v.dragState = 11;
            view.v.pressTrack = V2;
            view.v.dropFrom = at;
            view.v.dropTo = at + 2;
            view.v.dropPayload(d);
            EXPECT_EQ(dump(w.timeline), before) << mode << " " << at;
            EXPECT_TRUE(w.undo.empty()) << mode << " " << at;
            EXPECT_EQ(view.v.dragState, 0) << mode << " " << at;
            EXPECT_EQ(view.v.pressTrack, nullptr) << mode << " " << at;
        }
}

TEST(Drop, TransitionsWithAndWithoutRoom)
{
    Effects fx;
    struct Case {
        const char* what;
        const char* answer; // the button chosen, or null for the escape answer
        std::vector<QString> buttons;
        const char* after;
    };
    // Abutting clips of an effect without trim limits: a second on each side.
    const Case cases[] = {
        {"move the first clip", "Move first clip", {"Move first clip", "Move second clip", "Cancel"}, "[10,11)"},
        {"move the second clip", "Move second clip", {"Move first clip", "Move second clip", "Cancel"}, "[9,10)"},
        {"cancel", nullptr, {"Move first clip", "Move second clip", "Cancel"}, ""},
    };
    for (const Case& c : cases) {
        World w;
        TwEffect* gen = fx.make("Video/Colour", 1, true, false);
        ASSERT_EQ(build(w, "V1:\n"), "");
        VmTrack* V1 = track(w.timeline, "V1");
        {
            XoAccessLocker lock;
            ASSERT_TRUE(V1->clipPlaceNew(gen, 0, 10, 0));
            ASSERT_TRUE(V1->clipPlaceNew(gen, 10, 20, 0));
        }
        Prompts pr;
        pr.answer = [&](const XoPrompt& q) { return c.answer ? int(q.buttons.indexOf(c.answer)) : q.escapeButton; };
        View view(w, 0);
        dropMix(w, view, V1, 10, 10, 10); // the clips meet at 10
        ASSERT_EQ(pr.asked.size(), 1u) << c.what;
        EXPECT_EQ(pr.asked[0].caption, "Drop transition");
        EXPECT_EQ(pr.asked[0].text, "Insufficient footage to make transition");
        EXPECT_EQ(pr.asked[0].buttons, QStringList(c.buttons.begin(), c.buttons.end()));
        EXPECT_EQ(pr.asked[0].defaultButton, 0);
        EXPECT_EQ(pr.asked[0].escapeButton, 2);
        XoAccessLocker lock;
        TwClip* t = V1->transitionFirst();
        if (!*c.after) {
            EXPECT_FALSE(t) << c.what;
            EXPECT_TRUE(w.undo.empty());
            continue;
        }
        ASSERT_TRUE(t) << c.what;
        char b[40];
        std::snprintf(b, sizeof b, "[%.4g,%.4g)", t->start, t->end);
        EXPECT_EQ(std::string(b), c.after) << c.what;
        EXPECT_GE(TwClipEx(t).cutpoint(), t->start);
        EXPECT_LE(TwClipEx(t).cutpoint(), t->end);
        EXPECT_EQ(w.undo, std::vector<std::string>{"Drop transition Mix"});
    }
    {
        // A long landing is placed at once, without a question.
        World w;
        ASSERT_EQ(build(w, "V1: A[0,10) B[8,20)\n"), "");
        VmTrack* V1 = track(w.timeline, "V1");
        Prompts pr;
        View view(w, 0);
        dropMix(w, view, V1, 8, 10, 9);
        EXPECT_TRUE(pr.asked.empty());
        XoAccessLocker lock;
        ASSERT_TRUE(V1->transitionFirst());
        EXPECT_EQ(w.undo, std::vector<std::string>{"Drop transition Mix"});
    }
}

// The dropped transition's cut point is the frame of the drop point on the view's 25 fps grid: a
// time on a frame stays on it, a time between frames goes down to the earlier one.
TEST(Drop, TheCutPointIsTheFrameOfTheDropPoint)
{
    const struct {
        double dt, cut;
    } cases[] = {{9, 9}, {9.2, 9.2}, {9.23, 9.2}, {9.999, 9.96}};
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,10) B[8,20)\n"), "");
        VmTrack* V1 = track(w.timeline, "V1");
        Prompts pr;
        View view(w, 0);
        dropMix(w, view, V1, 8, 10, c.dt);
        XoAccessLocker lock;
        TwClip* t = V1->transitionFirst();
        ASSERT_TRUE(t) << c.dt;
        EXPECT_NEAR(TwClipEx(t).cutpoint(), c.cut, 1e-9) << c.dt;
    }
}

// "Move first clip" with room on both sides: the first clip's linked clip, ending before the
// transition's end with a free track after it, moves by the gained length; it is moved, not copied.
TEST(Drop, MovingTheFirstClipTakesItsLinkedClipAlong)
{
    Effects fx;
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    TwEffect* tone = fx.make("Audio/Tone", 1, false, true);
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    VmTrack* A1 = track(w.timeline, "A1");
    TwClip* L = nullptr;
    {
        XoAccessLocker lock;
        TwClip* A = V1->clipPlaceNew(gen, 0, 10, 0);
        ASSERT_TRUE(A && V1->clipPlaceNew(gen, 10, 20, 0));
        L = A1->clipPlaceNew(tone, 0, 10, 0);
        ASSERT_TRUE(L);
        TwClipDDOf(A)->linkedClipId = L->id;
        TwClipDDOf(L)->linkedClipId = A->id;
    }
    Prompts pr;
    pr.answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("Move first clip")); };
    View view(w, 0);
    dropMix(w, view, V1, 10, 10, 10);
    ASSERT_EQ(pr.asked.size(), 1u);
    XoAccessLocker lock;
    ASSERT_TRUE(V1->transitionFirst());
    TwClip* only = A1->clipMatFirst();
    ASSERT_EQ(only, L);
    EXPECT_EQ(only->nextMat(), nullptr);
    EXPECT_NEAR(L->start, 1, 1e-9);
    EXPECT_NEAR(L->end, 11, 1e-9);
}

// "Move first clip" slips the first clip's footage so that exactly the transition's length of it
// remains after its out point: a clip of media [0, 12) over [0, 10) with room on both sides is
// shortened at its start by a second and trimmed to in 2, out 11; the transition then stretches
// it to its media's end.
TEST(Drop, MovingTheFirstClipSlipsItsFootage)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10){0} B[10,20){10}\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    TwClip* A = find(w.timeline, "A");
    setMediaRange(A, 0, 12);
    setMediaRange(find(w.timeline, "B"), 0, 30);
    Prompts pr;
    pr.answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("Move first clip")); };
    View view(w, 0);
    dropMix(w, view, V1, 10, 10, 10);
    ASSERT_EQ(pr.asked.size(), 1u);
    EXPECT_EQ(pr.asked[0].buttons.size(), 3);
    XoAccessLocker lock;
    TwClip* t = V1->transitionFirst();
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->start, 10, 1e-9);
    EXPECT_NEAR(t->end, 11, 1e-9);
    EXPECT_NEAR(A->start, 1, 1e-9);
    EXPECT_NEAR(mediaIn(A), 2, 1e-9);
}

TEST(Drop, NoRoomForATransitionWarnsAndRecordsNothing)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10){0} B[10,20){10}\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    // No footage beyond either clip.
    setMediaRange(find(w.timeline, "A"), 0, 0.01);
    setMediaRange(find(w.timeline, "B"), 10, 10.01);
    Prompts pr;
    View view(w, 0);
    dropMix(w, view, V1, 10, 10, 10);
    ASSERT_EQ(pr.asked.size(), 1u);
    EXPECT_EQ(pr.asked[0].kind, XO_PROMPT_WARNING);
    EXPECT_EQ(pr.asked[0].text, "Transition can't be placed there");
    EXPECT_TRUE(pr.asked[0].buttons.isEmpty());
    EXPECT_TRUE(w.undo.empty());
    XoAccessLocker lock;
    EXPECT_FALSE(V1->transitionFirst());
}

TEST(Drop, TransitionBringsTheLinkedDefaultUnlessAlt)
{
    Effects fx;
    fx.make("Audio Transition [QZ]", 3, false, true);
    for (const int mods : {0, 0x400}) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,10)=x B[8,20)=y\nA1: a[0,10)=x b[8,20)=y\n"), "");
        VmTrack* V1 = track(w.timeline, "V1");
        VmTrack* A1 = track(w.timeline, "A1");
        Prompts pr;
        View view(w, 0);
        Held m(mods);
        dropMix(w, view, V1, 8, 10, 9);
        XoAccessLocker lock;
        ASSERT_TRUE(V1->transitionFirst()) << mods;
        TwClip* linked = A1->transitionFirst();
        if (mods) {
            EXPECT_FALSE(linked) << "Alt places no linked transition";
            continue;
        }
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked->effect->name, "Audio Transition [QZ]");
        EXPECT_NEAR(linked->start, 8, 1e-9);
        EXPECT_NEAR(linked->end, 10, 1e-9);
        EXPECT_NEAR(TwClipEx(linked).cutpoint(), TwClipEx(V1->transitionFirst()).cutpoint(), 1e-9);
        EXPECT_EQ(w.undo, std::vector<std::string>{"Drop transition Mix"});
    }
}

// The linked default goes with each side's own partner: with the partners of the clips before
// and after the cut on two tracks, each partner's track gets its transition over the span.
TEST(Drop, TransitionBringsTheLinkedDefaultForEachSidesPartner)
{
    Effects fx;
    fx.make("Audio Transition [QZ]", 3, false, true);
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)=x B[10,20)=y\nA1: a[0,10)=x\nA2: b[10,20)=y\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    Prompts pr;
    View view(w, 0);
    dropMix(w, view, V1, 9, 11, 10);
    XoAccessLocker lock;
    ASSERT_TRUE(V1->transitionFirst());
    for (const char* name : {"A1", "A2"}) {
        TwClip* linked = track(w.timeline, name)->transitionFirst();
        ASSERT_TRUE(linked) << name;
        EXPECT_EQ(linked->effect->name, "Audio Transition [QZ]") << name;
        EXPECT_NEAR(linked->start, 9, 1e-9) << name;
        EXPECT_NEAR(linked->end, 11, 1e-9) << name;
    }
    EXPECT_EQ(w.undo, std::vector<std::string>{"Drop transition Mix"});
}

// The linked default takes a linked clip ending up to 1e-5 before the transition as its incoming
// clip, whose footage then ends the span (media to 8.5 s); one ending 2e-5 before is not, and
// the partner after it gives the span alone.
TEST(Drop, TheLinkedDefaultsIncomingClipWithinATolerance)
{
    Effects fx;
    fx.make("Audio Transition [QZ]", 3, false, true);
    const struct {
        const char* aEnd;
        double linkedEnd;
    } cases[] = {{"7.99999", 8.5}, {"7.99998", 10}};
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, std::string("V1: A[0,10)=x B[8,20)=y\nA1: a[0,") + c.aEnd + ")=x b[8,20)=y\n"), "");
        setMediaRange(find(w.timeline, "a"), 0, 8.5);
        VmTrack* V1 = track(w.timeline, "V1");
        VmTrack* A1 = track(w.timeline, "A1");
        Prompts pr;
        View view(w, 0);
        dropMix(w, view, V1, 8, 10, 9);
        XoAccessLocker lock;
        ASSERT_TRUE(V1->transitionFirst()) << c.aEnd;
        TwClip* linked = A1->transitionFirst();
        ASSERT_TRUE(linked) << c.aEnd;
        EXPECT_NEAR(linked->start, 8, 1e-9) << c.aEnd;
        EXPECT_NEAR(linked->end, c.linkedEnd, 1e-9) << c.aEnd;
    }
}

// "Move first clip" takes the first clip's linked clip along into the room after it, its footage
// slipped by the same distance: its media in grows by the transition's length, lowered so that the
// clip's media does not pass its end.
TEST(Drop, MovingTheFirstClipSlipsItsLinkedClipsFootage)
{
    const struct {
        double latest, in;
    } cases[] = {{1000, 1}, {10.5, 0.5}};
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,10)=x B[10,20)\nA1: a[0,10)=x\n"), "");
        VmTrack* V1 = track(w.timeline, "V1");
        TwClip* a = find(w.timeline, "a");
        setMediaRange(a, 0, c.latest);
        Prompts pr;
        pr.answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("Move first clip")); };
        View view(w, 0);
        dropMix(w, view, V1, 10, 10, 10);
        ASSERT_EQ(pr.asked.size(), 1u) << c.latest;
        ASSERT_EQ(pr.asked[0].buttons.size(), 3) << c.latest;
        XoAccessLocker lock;
        ASSERT_TRUE(V1->transitionFirst()) << c.latest;
        EXPECT_NEAR(a->start, 1, 1e-9) << c.latest;
        EXPECT_NEAR(a->end, 11, 1e-9) << c.latest;
        EXPECT_NEAR(mediaIn(a), c.in, 1e-9) << c.latest;
    }
}

namespace {
TwClip* g_third = nullptr;
double g_thirdAtHold = -1;
void holdSeeingTheThird(TwProject*, const QString&) { g_thirdAtHold = g_third ? g_third->start : -1; }
} // namespace

TEST(Drop, InsertModeMovesTheFirstClipsFollowersBeforeTheUndoPoint)
{
    Effects fx;
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    ASSERT_EQ(build(w, "V1:\n"), "");
    VmTrack* V1 = track(w.timeline, "V1");
    {
        XoAccessLocker lock;
        ASSERT_TRUE(V1->clipPlaceNew(gen, 0, 10, 0));
        ASSERT_TRUE(V1->clipPlaceNew(gen, 10, 20, 0));
        ASSERT_TRUE(g_third = V1->clipPlaceNew(gen, 20, 30, 0));
    }
    Prompts pr;
    pr.answer = [](const XoPrompt& q) { return int(q.buttons.indexOf("Move first clip")); };
    TwUndoHooks hooks;
    hooks.hold = &holdSeeingTheThird;
    TwSetUndoHooks(&hooks);
    View view(w, 1);
    dropMix(w, view, V1, 10, 10, 10);
    TwSetUndoHooks(nullptr);
    // The first clip gave a second at its start; it and every later clip went left by it.
    EXPECT_NEAR(g_thirdAtHold, 19, 1e-9);
    XoAccessLocker lock;
    EXPECT_NEAR(g_third->start, 19, 1e-9);
    ASSERT_TRUE(V1->transitionFirst());
    g_third = nullptr;
}

TEST(DropFeedback, EveryTrackOffStillTakesMediaAndGeneratorsWithoutAnOutline)
{
    Effects fx;
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    TwEffect* blur = fx.make("Video/Filters/Blur", 2, true, false);
    TwEffect* mix = fx.make("Video/Wipe", 3, true, false);
    ASSERT_EQ(build(w, "V1 off: A[0,4)\nA1 off: a[0,4)\n"), "");
    View view(w, 1);
    QString n;
    t_TwMedia* m = makeMedia("/m/clip.avi", 3, 0, 2);
    const struct {
        XoDNDData d;
        bool taken;
    } cases[] = {
        {XoDNDData(m, &n), true}, {XoDNDData(gen, &n), true}, {XoDNDData(blur, &n), true}, {XoDNDData(mix, &n), false}};
    for (const auto& c : cases) {
        EXPECT_EQ(view.over(c.d, view.x(10), view.row(track(w.timeline, "V1"))), c.taken) << c.d.effect;
        EXPECT_EQ(view.v.pressTrack, nullptr);
        EXPECT_TRUE(view.v.dropSegmentRects().empty());
    }
    std::free(m);
}

// A media payload becomes a clip of the stream asked for when the record has it (video before
// audio), of the asked kinds themselves when an effect's probe takes the record (flag 8), and
// nothing otherwise; the payload's name is the clip's title.
TEST(Drop, AMediaPayloadMakesAClipOfTheStreamAskedForThatTheRecordHas)
{
    World w;
    QString name = QStringLiteral("Shot");
    struct Row {
        unsigned flags, which;
        int want; // 0 none, 1 the video effect's clip, 2 the audio effect's
    } rows[] = {
        {1, 1, 1}, {1, 2, 0}, {1, 3, 1}, {2, 1, 0}, {2, 2, 2}, {2, 3, 2}, {3, 1, 1}, {3, 2, 2},  {3, 3, 1},
        {8, 1, 1}, {8, 2, 2}, {9, 2, 2}, {10, 1, 1}, {0, 1, 0}, {0, 3, 0}, {4, 3, 0}, {16, 3, 0}, {3, 0, 0},
    };
    for (const Row& r : rows) {
        t_TwMedia* m = makeMedia("/m/clip.avi", r.flags, 0, 2);
        XoDNDData d(m, &name);
        TwClip* c = nullptr;
        {
            XoAccessLocker lock;
            c = VmClipCreateUni(&d, nullptr, r.which);
        }
        const TwEffect* want = r.want == 1 ? w.clipEffect : r.want == 2 ? w.audioEffect : nullptr;
        EXPECT_EQ(c ? c->effect : nullptr, want) << "flags " << r.flags << " which " << r.which;
        if (c) {
            EXPECT_EQ(TwClipEx(c).title(), name) << "flags " << r.flags << " which " << r.which;
            XoAccessLocker lock;
            delete c;
        }
        std::free(m);
    }
}

// The overwrite landing's snap: a shift of fewer than 8 pixels is taken, one of 8 is not (25
// pixels a second: 0.28 s is 7 pixels, 0.32 s is 8).
TEST(DropFeedback, OverwriteSnapsOnlyFromUnderEightPixels)
{
    Effects fx;
    World w;
    TwEffect* gen = fx.make("Video/Colour", 1, true, false);
    ASSERT_EQ(build(w, "V1: A[10,14)\n"), "");
    QString n;
    const XoDNDData colour(gen, &n);
    struct Case {
        double at; // the pointer's time: the span starts 1.2 s (30 pixels) before it
        const char* landing;
    } cases[] = {
        {1.44, "V1 [0,4) kind 3"},          // 6 pixels from 0
        {1.48, "V1 [0,4) kind 3"},          // 7 pixels
        {1.52, "V1 [0.32,4.32) kind 3"},    // 8 pixels: kept
        {1.56, "V1 [0.36,4.36) kind 3"},    // 9 pixels
        {6.88, "V1 [5.68,9.68) kind 3"},    // its end 8 pixels before the clip's start: kept
        {6.92, "V1 [6,10) kind 3"},         // 7 pixels: onto it
    };
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0; // four seconds
    TwSplitArray cuts;
    for (double t : {0.0, 10.0, 14.0}) cuts.add(t);
    for (const Case& c : cases) {
        View view(w, 2);
        view.v.SetFragm(&cuts);
        Held m(0);
        view.over(colour, view.x(c.at), view.row(track(w.timeline, "V1")));
        EXPECT_EQ(span(view.v), c.landing) << c.at;
    }
    VaVavure::StillLength = keep;
}

// Insert mode: media of picture and sound shows as its second track the first enabled track of
// the other kind.
TEST(DropFeedback, InsertedMediaTakesTheFirstEnabledTrackOfTheOtherKind)
{
    World w;
    ASSERT_EQ(build(w, "V2 off:\nV1:\nA1 off:\nA2:\n"), "");
    View view(w, 1);
    QString n;
    t_TwMedia* av = makeMedia("/m/clip.avi", 3, 0, 2);
    const XoDNDData d(av, &n);
    const struct {
        const char* over;
        const char* second;
    } cases[] = {{"V1", "A2"}, {"A2", "V1"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(view.over(d, view.x(5), view.row(track(w.timeline, c.over)))) << c.over;
        EXPECT_EQ(view.v.overTrack, track(w.timeline, c.second)) << c.over;
    }
    std::free(av);
}

// Fill mode on an audio track: a video track keeps its place as the second track when a
// transition there starts at the span's start and ends exactly at its end.
TEST(DropFeedback, FillSecondTrackKeepsATransitionFittingTheSpan)
{
    World w;
    ASSERT_EQ(build(w, "V1: ~t[2,3)\nA1: a[0,2) b[3,6)\n"), "");
    View view(w, 0);
    QString n;
    t_TwMedia* av = makeMedia("/m/clip.avi", 3, 0, 5);
    const XoDNDData d(av, &n);
    EXPECT_TRUE(view.over(d, view.x(2.5), view.row(track(w.timeline, "A1"))));
    EXPECT_EQ(span(view.v), "A1 [2,3) kind 4");
    EXPECT_EQ(view.v.overTrack, track(w.timeline, "V1"));
    std::free(av);
}
