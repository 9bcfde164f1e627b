// The track view's moves of clips and edges, its cuts and commands as before/after tables in the
// timeline notation, with the undo points each records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "effect.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twmodifiers.h"
#include "twobserver.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "twtlgesture.h"
#include "twtlmarks.h"
#include "xoaccess.h"
#include "xotimepic.h"

using namespace tltest;

namespace {
using Op = std::function<void(World&, TwTimelineTracks&)>;

struct Row {
    const char* name;
    const char* before;
    Op op;
    const char* after;
    std::vector<std::string> undo = {};
};

TwClip* F(World& w, const char* title, int n = 0) { return find(w.timeline, title, n); }

// The edit points of the timeline window: 0, every start and end, every cut point inside its
// transition.
struct Fragments {
    TwSplitArray a;
    void make(VmTimeline* tl)
    {
        XoAccessLocker lock;
        a.clean();
        a.add(0);
        for (VmTrack* t = tl->bottom; t; t = t->above)
            for (TwClip* c = t->first; c; c = c->next) {
                a.add(c->start);
                a.add(c->end);
                if (c->isTransition()) a.add(TwClipEx(c).cutpoint());
            }
    }
};

// The view over [0, to] s on 1000 pixels at 25 frames a second, as a timeline window would set it.
void setView(TwTimelineTracks& v, double to = 4)
{
    v.resize(1000, 100);
    v.SetTimesnap(25);
    v.SetTimeSegment(0, to);
}

void runRows(const std::vector<Row>& rows, double to = 4)
{
    for (const Row& r : rows) {
        World w;
        ASSERT_EQ(build(w, r.before), "") << r.name;
        TwTimelineTracks v(w.timeline);
        setView(v, to);
        Fragments f;
        f.make(w.timeline);
        v.SetFragm(&f.a);
        r.op(w, v);
        EXPECT_EQ(dump(w.timeline), r.after) << r.name;
        EXPECT_EQ(w.undo, r.undo) << r.name;
    }
}

// The moves as the pointer handler makes them: the search, then the move when it allows one.
Op fill(int n, double dt)
{
    return [=](World&, TwTimelineTracks& v) {
        int k = n;
        double d = dt;
        if (v.MoveClipsFindLimits(&k, &d, 0) && (k != 0 || d != 0)) v.MoveClips(k, d, 0);
    };
}

Op overwrite(int n, double dt)
{
    return [=](World&, TwTimelineTracks& v) {
        int k = n;
        double d = dt;
        if (v.MoveClipsFindLimitsOverwrite(&k, &d, 0)) v.MoveClipsOverwrite(k, d, 0);
    };
}

Op insert(int n, double dt, const char* pointerTrack = nullptr)
{
    return [=](World& w, TwTimelineTracks& v) {
        v.overTrack = pointerTrack ? track(w.timeline, pointerTrack) : w.timeline->upperTrack();
        int k = n;
        double d = dt;
        if (v.MoveClipsFindLimitsInsert(&k, &d, 0, 1)) v.MoveClipsInsert2(k, d, 0);
    };
}

// An edge move as a drag step makes it: the window, the snapped delta unless Control, the band.
Op edges(std::function<void(World&)> select, double dt, bool ctrl = false)
{
    return [=](World& w, TwTimelineTracks& v) {
        {
            XoAccessLocker lock;
            select(w);
        }
        double lo = -twtl::kEnd, hi = twtl::kEnd, a = twtl::kEnd, b = -twtl::kEnd, snapped = dt;
        XoAccessLocker lock;
        v.MovePartsFindLimits(&lo, &hi, &a, &b, &snapped);
        const double d = twtl::partsDelta(ctrl ? dt : snapped, lo, hi, a, b);
        if (d != 0) v.MoveParts(d);
    };
}

// Holds modifier keys for a scope.
struct Held {
    explicit Held(int bits)
    {
        TwSetModifierProvider([bits] { return bits; });
    }
    ~Held() { TwSetModifierProvider(nullptr); }
};
} // namespace

// ------------------------------------------------------------------ fill mode

TEST(Moves, FillWindows)
{
    runRows({
        {"a free request is moved exactly", "V1: *A[0,2) B[5,6)\n", fill(0, 1.3), "V1: *A[1.3,3.3){0} B[5,6)\n"},
        {"equal distance to two windows: the left one", "V1: *S[0,1) B[2,4)\n", fill(0, 2.5),
         "V1: *S[1,2){0} B[2,4)\n"},
        {"nearer to the right window", "V1: *S[0,1) B[2,4)\n", fill(0, 2.8), "V1: B[2,4) *S[4,5){0}\n"},
        {"a clip whose incoming transition stays cannot move left", "V1: A[0,3) ~t[2,3) *B[2,6)\n", fill(0, -1),
         "V1: A[0,3) ~t[2,3) *B[2,6)\n"},
        {"nor a little right", "V1: A[0,3) ~t[2,3) *B[2,6)\n", fill(0, 0.2), "V1: A[0,3) ~t[2,3) *B[2,6)\n"},
        {"moving right its start bound lands after the transition", "V1: A[0,3) ~t[2,3) *B[2,6)\n", fill(0, 1),
         "V1: A[0,3) ~t[2,3) *B[3.5,7){2.5}\n"},
        {"video onto audio: the track delta shrinks", "V1: *A[0,2)\nA1: b[4,5)\n", fill(1, 0.5),
         "V1: *A[0.5,2.5){0}\nA1: b[4,5)\n"},
        {"past the last video track: the track delta shrinks", "V1: *A[0,2)\nV2:\nA1:\n", fill(2, 1),
         "V1:\nV2: *A[1,3){0}\nA1:\n"},
        {"a disabled track is skipped and not counted", "V1: *A[0,2)\nV2 off: c[0,1)\nV3:\n", fill(1, 0),
         "V1:\nV2 off: c[0,1)\nV3: *A[0,2)\n"},
        {"a disabled track's clips stay", "V1 off: *A[0,2)\n", fill(0, 1), "V1 off: *A[0,2)\n"},
        {"never before 0", "V1: *A[1,3)\n", fill(0, -5), "V1: *A[0,2){1}\n"},
        {"never after 356400", "V1: *A[1,3)\n", fill(0, 400000), "V1: *A[356398,356400){1}\n"},
        {"a selected transition between two moving clips moves with its cut point",
         "V1: *A[0,2) *~t[1.5,2.5) *B[1.5,4)\n", fill(0, 1), "V1: *A[1,3.5){0} *~t[2.5,3.5) *B[2.5,5){1.5}\n"},
    });
}

// Times made of sums carry rounding (here 2.28 as 2.2800000000000002): the window a long step
// left finds is narrower than the rounding, and the clip still lands on 0, not a hair before it
// (a project with a time before 0 cannot be read back).
TEST(Moves, AStepLeftOntoTheStartLandsOnZeroWhateverTheRounding)
{
    for (double dt : {-4.0, -1.0, -0.33}) {
        World w;
        ASSERT_EQ(build(w, "V1: *A[0.32,2.2800000000000002) ~t[1.9600000000000002,2.2800000000000002) "
                           "B[1.9600000000000002,3.92)\n"),
                  "");
        setMediaRange(F(w, "A"), -0.366044, 2.28);
        TwTimelineTracks v(w.timeline);
        setView(v, 10);
        fill(0, dt)(w, v);
        EXPECT_EQ(dump(w.timeline), "V1: *A[0,1.8){0.32} ~t[1.96,2.28) B[1.96,3.92)\n") << dt;
        EXPECT_EQ(F(w, "A")->start, 0.0) << dt;
    }
}

TEST(Moves, FillLimitsReport)
{
    struct Case {
        const char* before;
        int n;
        double dt;
        int ok, n2;
        double dt2;
    } cases[] = {
        {"V1: *A[0,2)\nA1:\n", 1, 0.5, 1, 0, 0.5},
        {"V1: A[0,3) ~t[2,3) *B[2,6)\n", 0, -1, 0, 0, 0},
        {"V1: *A[0,2)\n", 0, -1, 1, 0, 0}, // a step left from 0: the delta 0, nothing to do
        // An outgoing transition that stays, the clip moved to another track: while the clip's
        // start bound stays before the transition's start only the delta that keeps its end on the
        // transition's end (0) is allowed; past it, any delta that puts the clip's start at or
        // after the transition's start.
        {"V1: *A[1,3) ~t[2,3) B[2,6)\nV2:\n", 1, 0.6, 1, 1, 0},
        {"V1: *A[1,3) ~t[2,3) B[2,6)\nV2:\n", 1, 1.2, 1, 1, 1.2},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.before), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        int n = c.n;
        double dt = c.dt;
        EXPECT_EQ(v.MoveClipsFindLimits(&n, &dt, 0), c.ok) << c.before;
        if (!c.ok) continue;
        EXPECT_EQ(n, c.n2) << c.before;
        EXPECT_NEAR(dt, c.dt2, 1e-9) << c.before;
    }
}

// The three move searches find no move without a timeline or without the deltas to work on; with
// both they find the move asked for.
TEST(Moves, SearchesWithoutATimelineOrTheirDeltasFindNoMove)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2)\n"), "");
    Fragments f;
    f.make(w.timeline);
    using Search = std::function<int(TwTimelineTracks&, int*, double*)>;
    const std::vector<std::pair<const char*, Search>> searches = {
        {"fill", [](TwTimelineTracks& v, int* n, double* d) { return v.MoveClipsFindLimits(n, d, 0); }},
        {"overwrite", [](TwTimelineTracks& v, int* n, double* d) { return v.MoveClipsFindLimitsOverwrite(n, d, 0); }},
        {"insert", [](TwTimelineTracks& v, int* n, double* d) { return v.MoveClipsFindLimitsInsert(n, d, 0, 0); }},
    };
    for (const auto& [name, search] : searches) {
        for (VmTimeline* tl : {w.timeline, static_cast<VmTimeline*>(nullptr)}) {
            TwTimelineTracks v(tl);
            setView(v);
            v.SetFragm(&f.a);
            v.overTrack = tl ? tl->upperTrack() : nullptr;
            int n = 0;
            double d = 1;
            EXPECT_EQ(search(v, nullptr, &d), 0) << name;
            EXPECT_EQ(search(v, &n, nullptr), 0) << name;
            EXPECT_EQ(search(v, &n, &d), tl ? 1 : 0) << name;
        }
    }
}

TEST(Moves, KeyboardStepLeftFromZeroInFillModeDoesNothing)
{
    runRows({
        {"fill", "V1: *A[0,2) B[3,4)\n",
         [](World&, TwTimelineTracks& v) {
             v.SetClipDropMode(0);
             v.ShiftSelectedClips(-1.0 / 25);
         },
         "V1: *A[0,2) B[3,4)\n"},
        {"a transition alone does not move in fill mode: no undo point", "V1: A[0,5) *~t[3,5) B[3,8)\n",
         [](World&, TwTimelineTracks& v) {
             v.SetClipDropMode(0);
             v.ShiftSelectedClips(1.0 / 25);
         },
         "V1: A[0,5) *~t[3,5) B[3,8)\n"},
        {"a step right is one undo point",
         "V1: *A[0,2) B[3,4)\n",
         [](World&, TwTimelineTracks& v) {
             v.SetClipDropMode(0);
             v.ShiftSelectedClips(1.0 / 25);
         },
         "V1: *A[0.04,2.04){0} B[3,4)\n",
         {"Move clips"}},
    });
}

// In overwrite mode a key step moves the selected clips by the step as one edit; a step left
// from time 0 has no room and records nothing.
TEST(Moves, KeyboardStepInOverwriteMode)
{
    auto step = [](double dt) {
        return [dt](World&, TwTimelineTracks& v) {
            v.SetClipDropMode(2);
            v.ShiftSelectedClips(dt);
        };
    };
    runRows({
        {"a step right", "V1: *A[0,2) B[3,4)\n", step(1.0 / 25), "V1: *A[0.04,2.04){0} B[3,4)\n", {"Move clips"}},
        {"a step left from 0", "V1: *A[0,2) B[3,4)\n", step(-1.0 / 25), "V1: *A[0,2) B[3,4)\n"},
    });
}

// ------------------------------------------------------------------ overwrite mode

// A transition whose cut point lies at its end (a fade-in) or at its start (a fade-out): its clip,
// cut to its bounds for the move, only touches it, and still belongs to it. Each row left the
// transition over no clip, its clip without the part under it, or a clip that stays joined to it.
TEST(Moves, ATransitionCutAtItsEndStaysOnItsClip)
{
    auto media = [](const char* t, double earliest, Op op) {
        return [=](World& w, TwTimelineTracks& v) {
            {
                XoAccessLocker lock;
                setMediaRange(F(w, t), earliest, 1000);
            }
            op(w, v);
        };
    };
    runRows({
        {"fill: a fade-in cut at its end", "V1: ~t[2,2.3)^2.3 *A[2,3.3)\n", fill(0, 1), "V1: ~t[3,3.3)^3.3 *A[3,4.3){2}\n"},
        {"fill: a fade-out cut at its start", "V1: *A[1,2.3) ~t[2,2.3)^2\n", fill(0, 1), "V1: *A[2,3.3){1} ~t[3,3.3)^3\n"},
        {"fill: with no media before the clip's start", "V1: ~t[2.063,2.432)^2.432 *A[2.063,3.479)\n",
         media("A", 2.063, fill(0, -0.171)), "V1: ~t[1.892,2.261)^2.261 *A[1.892,3.308){2.063}\n"},
        {"overwrite: a fade-in cut at its end", "V1: ~t[2,2.3)^2.3 *A[2,3.3)\n", overwrite(0, 1), "V1: ~t[2.98,3.28)^3.28 *A[2.98,4.28){2}\n"},
        {"overwrite: a fade-out cut at its start", "V1: *A[1,2.3) ~t[2,2.3)^2\n", overwrite(0, 1), "V1: *A[1.98,3.28){1} ~t[2.98,3.28)^2.98\n"},
        {"overwrite: the clip it lands on gives way to the fade-out too",
         "V1: A[0.5,2) *B[2,2.8) ~t[2.4,2.8)^2.4\n", overwrite(0, -2), "V1: *B[0,0.8){2} ~t[0.4,0.8)^0.4 A[0.8,2)\n"},
    }, 6);
}

TEST(Moves, Overwrite)
{
    runRows({
        {"dropped into a longer clip it splits it", "V1: *S[0,1) L[2,10)\n", overwrite(0, 4),
         "V1: L[2,4) *S[4,5){0} L[5,10)\n"},
        {"a transition wholly after the new range is left alone", "V1: *S[0,1) A[2,6) ~t[5,7) B[5,9)\n",
         overwrite(0, 0.4), "V1: *S[0.4,1.4){0} A[2,6) ~t[5,7) B[5,9)\n"},
        {"covering a transition's start past its cut point it takes the transition over",
         "V1: A[0,4) ~t[3,5) B[3,8) *S[9,11)\n", overwrite(0, -6.48),
         "V1: A[0,2.52) *S[2.52,5){9} ~t[3,5)^4.52 B[3,8)\n"},
        {"without the media for it the transition goes", "V1: A[0,4) ~t[3,5) B[3,8) *S[9,11)\n",
         [](World& w, TwTimelineTracks& v) {
             setMediaRange(F(w, "S"), 0, 11.2);
             overwrite(0, -6.48)(w, v);
         },
         "V1: A[0,2.52) *S[2.52,4.52){9} B[4.52,8)\n"},
    });
    // Over 2 s (500 pixels a second) the old neighbour's start is no snap target.
    runRows(
        {
            {"the taken transition's old neighbour keeps a remnant of one frame",
             "V1: A[2.96,4) ~t[3,5) B[3,8) *S[9,10.5)\n", overwrite(0, -6),
             "V1: A[2.96,3) *S[3,5){9} ~t[3,5)^4.5 B[3,8)\n"},
            {"and goes when less would stay", "V1: A[2.97,4) ~t[3,5) B[3,8) *S[9,10.5)\n", overwrite(0, -6),
             "V1: *S[3,5){9} ~t[3,5)^4.5 B[3,8)\n"},
        },
        2);
    runRows({
        {"video onto audio: the track delta shrinks", "V1: *A[0,2)\nA1: b[0,4)\n", overwrite(1, 2),
         "V1: *A[2,4){0}\nA1: b[0,4)\n"},
    });
    // A transition moved alone: A is the clip at its new start, B the one just before its new
    // end, or the clip at the end itself when that is A again. Placing it stretches the clips it
    // overlaps; its cut point is then B's start, and B is extended back to its start.
    runRows({
        {"a transition whose new end is where the clip under it ends: the clip there becomes its outgoing one",
         "V1: A[0,4) *~t[3,5) B[3,8) C[10,13) D[13,16)\n", overwrite(0, 8),
         "V1: A[0,4) B[4,8) C[10,13) *~t[11,13)^13 D[11,16)\n"},
        {"a transition landing across two clips: the second becomes its outgoing clip",
         "V1: A[0,4) *~t[3,5) B[3,8) C[10,13) D[13,16)\n", overwrite(0, 9),
         "V1: A[0,4) B[4,8) C[10,14) *~t[12,14)^12 D[12,16)\n"},
    });
    // Asked past every clip, a transition moved alone may not land where no clip reaches into
    // it: it goes to the nearest place a clip of the track holds it, after the last clip's end.
    runRows({
        {"a transition asked to land past the last clip stays at its end", "V1: A[0,4) *~t[3,5) B[3,8) C[10,13)\n",
         overwrite(0, 20), "V1: A[0,4) B[4,8) C[10,13) *~t[13,15)^13\n"},
    });
    // Over 8 s the view has 125 pixels a second.
    runRows(
        {
            {"an edge within 7 pixels snaps onto a gap's end", "V1: A[0,2) *S[5,6)\n", overwrite(0, -2.97),
             "V1: A[0,2) *S[2,3){5}\n"},
            {"with Control no edge snap, but the frame grid", "V1: A[0,2) *S[5,6)\n",
             [](World& w, TwTimelineTracks& v) {
                 Held ctrl(0x200);
                 overwrite(0, -2.97)(w, v);
             },
             "V1: A[0,2) *S[2.04,3.04){5}\n"},
        },
        8);
}

// ------------------------------------------------------------------ insert mode

TEST(Moves, Insert)
{
    runRows({
        {"a clip inserted inside another pushes that one behind it whole", "V1: *S[6,7)\nV2: A[0,4)\nV3: m[2,3)\n",
         insert(1, -4, "V2"), "V1:\nV2: *S[2,3){6} A[3,7){0}\nV3: m[2,3)\n"},
        {"the last clip moved to the start: the others move right, the hole closes", "V1: A[0,2) B[2,4) *C[4,5)\n",
         insert(0, -4, "V1"), "V1: *C[0,1){4} A[1,3){0} B[3,5){2}\n"},
        {"an occupied stretch on the pointer's track gives the nearest edit point", "V1: A[0,4) B[4,8) *S[10,11)\n",
         insert(0, -7, "V1"), "V1: A[0,4) *S[4,5){10} B[5,9){4}\n"},
        // The pairs wait on each other round the cross: the left shift ends and keeps them still.
        {"crossed links end", "V1: *X[0,1) A[1,3)=1 B[3,5)=2\nA1: b[1,3)=2 a[3,5)=1\n", insert(0, 5, "V1"),
         "V1: A[1,3)=1 B[3,5)=2 *X[5,6){0}\nA1: b[1,3)=2 a[3,5)=1\n"},
        // a is placed first (the bottom track); S's insertion then pushes X and, through the
        // link, a: a's planned shift takes the push back, so a stays where it was put.
        {"a placed clip pushed through its link returns to its place", "V1: *S[0,1) X[3,5)=1\nA1: *a[3,5)=1\n",
         insert(0, 3, "V1"), "V1: *S[3,4){0} X[4,6){3}=1\nA1: *a[6,8){3}=1\n"},
        // t stays with B, so A leaves without the part of it under t: it ends at t's cut point.
        // Closing the hole brings B's bounds start (the cut point) to the hole's start.
        {"a clip whose transition stays with the next clip goes without the part under it",
         "V1: P[0,1) *A[2,7) ~t[5,7)^6 B[5,10)\n", insert(0, 8, "V1"), "V1: P[0,1) ~t[1,3) B[1,6){5} *A[6,10){2}\n"},
    });
}

// An inserted clip whose fade-in travels with it lands inside a clip X of the destination: X is
// pushed behind it whole when the moved fade-in ends more than 1e-5 before X's end (or after it);
// when the fade-in ends at X's end, X stays and the fade-in becomes the transition from X.
TEST(Moves, InsertWithATravellingFadeInPushesTheClipUnderItOnlyWhenTheFadeEndsInsideIt)
{
    auto to4 = [](World&, TwTimelineTracks& v) { v.MoveClipsInsert2(0, -6, 0); };
    runRows({
        {"fade-in ends at X's end", "V1: X[0,5) ~i[10,11) *C[10,14)\nV2:\n", to4,
         "V1: X[0,5) ~i[4,5) *C[4,8){10}\nV2:\n"},
        {"fade-in ends 1e-4 before X's end", "V1: X[0,5.0001) ~i[10,11) *C[10,14)\nV2:\n", to4,
         "V1: ~i[4,5) *C[4,8){10} X[8,13.0001){0}\nV2:\n"},
        // X wholly under the fade-in cannot be the clip it comes from: it was left under C.
        {"fade-in ends past X's end", "V1: A[0,4.2) X[4.2,4.8) ~i[10,11) *C[10,14)\nV2:\n", to4,
         "V1: A[0,4.2) ~i[4,4.2)^4.2 *C[4,8){10} X[8,8.6){4.2}\nV2:\n"},
    });
}

// A clip moved in insert mode to an edit point inside X (of another track), its fade-out staying with
// the next clip B: X and the clips after it are pushed behind the moved clip, and Z, pushed up to
// where B's fade-in lay, meets it. The fade-in is B's alone (Z's end lies before it), so it moves
// with B and starts where Z now ends; before, it was taken for Z's and left in place, and the
// hole's planned left shift then cut Z to [4.2, 4.16), a clip that ends before it starts (no undo
// step or project saved with it could be read again).
TEST(Moves, InsertPushingAClipIntoAFadeInThatStaysKeepsEveryClipWhole)
{
    runRows({
        {"the fade-in moves with its clip",
         "V1: P[1.16,1.76)\nV2: X[1.16,1.92) Y[1.92,2.32) Z[2.52,2.84) *A[2.84,4.16){0} ~t[4.08,4.16) B[4.08,4.36) "
         "C[4.36,4.48)\n",
         insert(0, -1.08, "V2"),
         "V1: P[1.16,1.76)\nV2: *A[1.76,3.04){0} X[3.04,3.8){1.16} Y[3.8,4.2){1.92} Z[4.2,4.52){2.52} ~t[4.52,4.56)^4.52 "
         "B[4.52,4.76){4.12} C[4.76,4.88){4.36}\n"},
    }, 6);
}

// The fade-in of a clip pushed behind a clip that is pushed too starts where that clip ends, and
// so does its clip: the two do not overlap without a transition (saved and read back, the fade-in
// would have become the clip's fade-out).
TEST(Moves, APushedFadeInRaisedBehindAPushedClipTakesItsClipAlong)
{
    runRows({
        {"the block's hole closes over B, which goes behind D",
         "V1: *A[0.337,2.163)=x B[2.869,4.34)=y *C[4.34,6.098) *D[6.318,8.218) ~t[7.78,8.218) E[7.78,10.176)=z\n"
         "A1: *a[0.337,2.163)=x b[2.869,4.34)=y e[7.999,10.176)=z\n",
         insert(0, -0.177, "V1"),
         "V1: *A[0.2,2.026){0.337}=1 *C[4.203,5.961){4.34} *D[6.181,7.862){6.318} B[7.862,9.333){2.869}=2 "
         "~t[9.333,9.552)^9.333 E[9.333,11.51){7.999}=3\n"
         "A1: *a[0.2,2.026){0.337}=1 b[7.862,9.333){2.869}=2 e[9.333,11.51){7.999}=3\n"},
    }, 12);
    World w;
    ASSERT_EQ(build(w, "V1: B[2,3) ~t[3.2,3.5) E[3.2,5)\n"), "");
    TwClip* t = F(w, "t");
    EXPECT_EQ(t->sourceIn(), nullptr);
    EXPECT_EQ(t->sourceOut(), F(w, "E"));
}

// Closing a moved clip's hole pulls the next clip's fade-in up to the clip before the hole; the
// fade-in then starts where that clip ends, and so does its clip (the head under the fade-in
// does not reach back under the clip before).
TEST(Moves, AFadeInPulledIntoAHoleStartsItsClipWhereTheClipBeforeEnds)
{
    runRows({
        {"the clip before ends inside the pulled head",
         "V1: A[0.36,1.12) *B[1.36,2.8) ~t[2.24,2.8) C[2.24,3.6) D[3.6,5.52)\n", insert(0, 2.24, "V1"),
         "V1: A[0.36,1.12) ~t[1.12,1.64)^1.36 C[1.12,2.44){2.28} *B[2.44,3.6){1.36} D[3.6,5.52)\n"},
    }, 6);
}

// ------------------------------------------------------------------ edges

TEST(Moves, Edges)
{
    auto right = [](const char* t) { return [t](World& w) { F(w, t)->rightSelected = 1; }; };
    auto left = [](const char* t) { return [t](World& w) { F(w, t)->leftSelected = 1; }; };
    auto both = [](const char* t) {
        return [t](World& w) {
            F(w, t)->leftSelected = 1;
            F(w, t)->rightSelected = 1;
        };
    };
    runRows({
        {"both edges of a clip: it moves whole to the left", "V1: A[2,4)\n", edges(both("A"), -1), "V1: *A[1,3){2}\n"},
        {"and to the right", "V1: A[2,4)\n", edges(both("A"), 1), "V1: *A[3,5){2}\n"},
        {"a right edge stops one frame after the start", "V1: A[0,4)\n", edges(right("A"), -10), "V1: A[0,0.04)\n"},
        {"a left edge stops one frame before the end", "V1: A[0,4)\n", edges(left("A"), 10), "V1: A[3.96,4)\n"},
        {"a left edge cannot pass the end of the clip before", "V1: A[0,2) B[3,4)\n", edges(left("B"), -5),
         "V1: A[0,2) B[2,4)\n"},
        {"a right edge within 7 pixels of a clip boundary lands on it", "V1: A[0,3)\nV2: B[0,2)\n",
         edges(right("A"), -0.98), "V1: A[0,2)\nV2: B[0,2)\n"},
        {"with Control it stays on the request", "V1: A[0,3)\nV2: B[0,2)\n", edges(right("A"), -0.98, true),
         "V1: A[0,2.02)\nV2: B[0,2)\n"},
        // The left edge of B under a transition that stays: the cut point may move inside it,
        // but (0, 1) is forbidden: a delta in it goes to the nearer band edge, the upper on a tie.
        {"in the forbidden band, nearer the lower edge: nothing", "V1: A[0,4) ~t[3,5) B[3,8)\n",
         edges(left("B"), 0.4, true), "V1: A[0,4) ~t[3,5) B[3,8)\n"},
        {"in the forbidden band, a tie: the upper edge", "V1: A[0,4) ~t[3,5) B[3,8)\n", edges(left("B"), 0.5, true),
         "V1: A[0,4) ~t[3,5) B[5,8)\n"},
        // A clip with both edges selected before a transition that stays: its start moves, its
        // end stays under the transition (it does not reach for the transition's end).
        {"both edges before a transition: the start moves, the end stays", "V1: A[0,4) ~t[3,5) B[3,8)\n",
         edges(both("A"), 0.5, true), "V1: *A[0.5,4) ~t[3,5) B[3,8)\n"},
        // A right edge moved into a fade-in (a transition without an incoming clip), with the left
        // edge of the fade's clip, which the fade holds (its cut point may move 1.5 s on): the clip
        // reaches to the fade's end and becomes its incoming clip. With its right edge alone its
        // media in stays; with both edges its media first runs on by the fade's end less its cut.
        {"a right edge into a fade-in: the clip runs to its end, media in kept", "V1: A[0,2){5} ~t[3,6) C[3,8)\n",
         edges(
             [](World& w) {
                 F(w, "A")->rightSelected = 1;
                 F(w, "C")->leftSelected = 1;
             },
             1.5, true),
         "V1: A[0,6){5} ~t[3,6) C[3,8)\n"},
        {"both edges into a fade-in", "V1: A[0,2){5} ~t[3,6) C[3,8)\n",
         edges(
             [](World& w) {
                 F(w, "A")->leftSelected = 1;
                 F(w, "A")->rightSelected = 1;
                 F(w, "C")->leftSelected = 1;
             },
             1.5, true),
         "V1: *A[1.5,6){4} ~t[3,6) C[3,8)\n"},
        // A wholly selected clip held by transitions at both ends: the only delta the band leaves
        // is the cut point to t's end. The clip keeps its place under both transitions and its
        // media slips back by the delta.
        {"both edges between two transitions: the clip stays, its media slips",
         "V1: A[0,5) ~t[3,5) B[3,10){10} ~u[8,10) C[8,12)\n", edges(both("B"), 0.3, true),
         "V1: A[0,5) ~t[3,5) *B[3,10){9} ~u[8,10) C[8,12)\n"},
        // Both edges of a clip after an incoming transition that moves with it, to the left: the
        // transition and its cut go along, the clip's start follows the transition's start and
        // its end moves by the delta.
        {"both edges after a moving incoming transition, to the left: the end moves",
         "V1: A[0,5) ~t[3,5) B[3,8)\n",
         edges(
             [](World& w) {
                 for (const char* t : {"t", "B"}) {
                     F(w, t)->leftSelected = 1;
                     F(w, t)->rightSelected = 1;
                 }
             },
             -0.5, true),
         "V1: A[0,4.5) *~t[2.5,4.5) *B[2.5,7.5)\n"},
    });
}

// A clip held by transitions at both ends slips its media whole: media in and out move back by
// the same delta, the length of the media it shows stays.
TEST(Moves, ASlipMovesMediaInAndOutTogether)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,5) ~t[3,5) B[3,10){10} ~u[8,10) C[8,12)\n"), "");
    TwTimelineTracks v(w.timeline);
    setView(v);
    Fragments f;
    f.make(w.timeline);
    v.SetFragm(&f.a);
    TwClip* b = F(w, "B");
    const double in0 = b->sourceInT, out0 = b->sourceOutT;
    ASSERT_DOUBLE_EQ(in0, 10);
    ASSERT_GT(out0, in0);
    edges(
        [](World& w) {
            F(w, "B")->leftSelected = 1;
            F(w, "B")->rightSelected = 1;
        },
        0.3, true)(w, v);
    EXPECT_EQ(dump(w.timeline), "V1: A[0,5) ~t[3,5) *B[3,10){9} ~u[8,10) C[8,12)\n");
    EXPECT_DOUBLE_EQ(b->sourceInT, in0 - 1);
    EXPECT_DOUBLE_EQ(b->sourceOutT, out0 - 1);
}

// A slip that would take the media in point before the earliest media time starts the media
// there instead, keeping its length.
TEST(Moves, ASlipStopsAtTheEarliestMediaTimeKeepingTheLength)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,5) ~t[3,5) B[3,10){10} ~u[8,10) C[8,12)\n"), "");
    TwTimelineTracks v(w.timeline);
    setView(v);
    Fragments f;
    f.make(w.timeline);
    v.SetFragm(&f.a);
    TwClip* b = F(w, "B");
    {
        XoAccessLocker lock;
        setMediaRange(b, 9.5, 1000);
    }
    const double in0 = b->sourceInT, out0 = b->sourceOutT;
    edges(
        [](World& w) {
            F(w, "B")->leftSelected = 1;
            F(w, "B")->rightSelected = 1;
        },
        0.3, true)(w, v);
    EXPECT_DOUBLE_EQ(b->sourceInT, 9.5);
    EXPECT_DOUBLE_EQ(b->sourceOutT - b->sourceInT, out0 - in0);
}

// The window [lo, hi] and the forbidden band that the selected edges allow, at 25 frames a
// second (one frame 0.04 s). Fixture clips have media from 0 to 1000 s unless set; "<" selects
// a left edge, ">" a right edge, "<>" both.
TEST(Moves, EdgeWindowsNextToTransitionsAndMediaEnds)
{
    const double E = twtl::kEnd;
    struct Case {
        const char* name;
        const char* before;
        std::vector<std::string> edges;
        std::function<void(World&)> media;
        double lo, hi, bandLo, bandHi;
    } cases[] = {
        {"a left edge without a clip before: back to the media's start",
         "V1: A[2,6)\n",
         {"A<"},
         nullptr,
         -2,
         3.96,
         E,
         -E},
        {"a left edge stops at the earliest media time",
         "V1: A[2,6){1.5}\n",
         {"A<"},
         [](World& w) { setMediaRange(F(w, "A"), 1, 1000); },
         -0.5,
         3.96,
         E,
         -E},
        {"a right edge stops at the latest media time",
         "V1: A[0,4)\n",
         {"A>"},
         [](World& w) { setMediaRange(F(w, "A"), 0, 4.5); },
         -3.96,
         0.5,
         E,
         -E},
        // The cut point (4) must stay inside the transition: (0, 1) would split the clips apart.
        {"a left edge under a transition keeps the cut point inside it",
         "V1: A[0,4) ~t[3,5) B[3,8)\n",
         {"B<"},
         nullptr,
         0,
         1,
         0,
         1},
        {"with the clip before's right edge too, both move and no band",
         "V1: A[0,4) ~t[3,5) B[3,8)\n",
         {"A>", "B<"},
         nullptr,
         -1,
         1,
         E,
         -E},
        {"a left edge before an outgoing transition stops at its start",
         "V1: A[1,4) ~t[3,5) B[3,8)\n",
         {"A<"},
         nullptr,
         -1,
         2,
         E,
         -E},
        // Both edges: the clip's new length may not pass its media (3.2 s); its right edge gives
        // the band (-1, 0) where B would lose the transition.
        {"both edges before a transition: the media's length",
         "V1: A[1,4) ~t[3,5) B[3,8)\n",
         {"A<>"},
         [](World& w) { setMediaRange(F(w, "A"), 0.5, 3.7); },
         -0.2,
         1,
         -1,
         0},
        // As before, but the transition's right edge goes along: the media's length no longer
        // holds the clip, which moves whole up to a frame before the transition's start (at its
        // start it lay wholly under the transition, and it was placed after it).
        {"both edges and the transition's right edge: not the media's length",
         "V1: A[1,4) ~t[3,5) B[3,8)\n",
         {"A<>", "t>"},
         [](World& w) { setMediaRange(F(w, "A"), 0.5, 3.7); },
         -1,
         1.96,
         E,
         -E},
        {"a right edge after an incoming transition: its start and the media's band",
         "V1: A[0,4) ~t[3,5) B[3,8){1}\n",
         {"B>"},
         [](World& w) { setMediaRange(F(w, "B"), 0, 6.5); },
         -3,
         0.5,
         1.5,
         2},
        {"a right edge before wholly selected clips stops at the next unselected one",
         "V1: A[0,1) *B[2,3) C[5,6)\n",
         {"A>"},
         nullptr,
         -0.96,
         2,
         E,
         -E},
        {"a transition's left edge: a frame of its incoming clip and the outgoing clip's head room",
         "V1: A[0,4) ~t[3,5) B[3,8)\n",
         {"t<"},
         [](World& w) { setMediaRange(F(w, "B"), 2, 1000); },
         -1,
         1,
         E,
         -E},
        {"a transition's left edge leaves its incoming clip one frame",
         "V1: A[2.5,4) ~t[3,5) B[3,8)\n",
         {"t<"},
         nullptr,
         -0.46,
         1,
         E,
         -E},
        {"a transition's right edge: the incoming clip's tail room",
         "V1: A[0,4) ~t[3,5) B[3,8)\n",
         {"t>"},
         [](World& w) { setMediaRange(F(w, "A"), 0, 4.5); },
         -1,
         0.5,
         E,
         -E},
        {"a transition's right edge: no further than the outgoing clip's end",
         "V1: A[0,4) ~t[3,5) B[3,8)\n",
         {"t>"},
         nullptr,
         -1,
         3,
         E,
         -E},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.before), "") << c.name;
        TwTimelineTracks v(w.timeline);
        setView(v);
        {
            XoAccessLocker lock;
            if (c.media) c.media(w);
            for (const std::string& e : c.edges) {
                TwClip* x = F(w, e.substr(0, 1).c_str());
                ASSERT_TRUE(x) << c.name;
                if (e.find('<') != std::string::npos) x->leftSelected = 1;
                if (e.find('>') != std::string::npos) x->rightSelected = 1;
            }
        }
        double lo = -E, hi = E, a = 0, b = 0;
        v.MovePartsFindLimits(&lo, &hi, &a, &b, nullptr);
        EXPECT_NEAR(lo, c.lo, 1e-9) << c.name;
        EXPECT_NEAR(hi, c.hi, 1e-9) << c.name;
        EXPECT_NEAR(a, c.bandLo, 1e-9) << c.name;
        EXPECT_NEAR(b, c.bandHi, 1e-9) << c.name;
    }
}

// At 250 pixels a second an edge 7 pixels (0.028 s) from a snap target lands on it; 8 pixels
// away it lands on the frame grid instead.
TEST(Moves, EdgeSnapsWithinSevenPixels)
{
    auto right = [](World& w) { F(w, "A")->rightSelected = 1; };
    runRows({
        {"7 pixels from B's end", "V1: A[0,3)\nV2: B[0,2)\n", edges(right, -0.972), "V1: A[0,2)\nV2: B[0,2)\n"},
        {"8 pixels: the nearest frame", "V1: A[0,3)\nV2: B[0,2)\n", edges(right, -0.968),
         "V1: A[0,2.04)\nV2: B[0,2)\n"},
    });
}

// The edge snap scans the tracks from the bottom up and takes a later edge only when it is
// strictly nearer: P's end on the bottom track and Q's start on the track above lie 1/32 s from
// an edge, one to the right and one to the left; the bottom track's wins, and the frame snap
// then keeps the move on its side (2.04 s, not 1.96 s).
TEST(Moves, EdgeSnapTieGoesToTheBottomTrack)
{
    runRows(
        {
            {"a tie of a right and a left snap", "V2: *Q[0,1) Y[1.5,1.96875)\nV1: *P[0,1) X[3.03125,5)\n",
             overwrite(0, 2), "V2: Y[1.5,1.96875) *Q[2.04,3.04){0}\nV1: *P[2.04,3.04){0} X[3.04,5)\n"},
        },
        8);
}

TEST(Gesture, PartsDeltaBand)
{
    struct Case {
        double d, lo, hi, a, b, want;
    } cases[] = {
        {0.4, 0, 1, 0, 1, 0},     // nearer the lower edge
        {0.5, 0, 1, 0, 1, 1},     // a tie: the upper
        {0.6, 0, 1, 0, 1, 1},     // nearer the upper
        {0.6, 0, 0.8, 0, 1, 0},   // the upper outside the window, the lower is 0 (no move)
        {0.3, 0.2, 2, 0, 1, 1},   // the lower outside the window: the upper
        {0.3, 0.2, 0.8, 0, 1, 0}, // neither: nothing
        {5, -1, 2, 9, -9, 2},     // no band: clamped
        {5, 2, 1, 9, -9, 0},      // an empty window
        {5, 0, 1e-5, 9, -9, 1e-5}, // a window exactly 1e-5 wide still allows a move
        {5, 0, 0.9e-5, 9, -9, 0},  // a narrower one is empty
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(twtl::partsDelta(c.d, c.lo, c.hi, c.a, c.b), c.want) << c.d;
}

// ------------------------------------------------------------------ cuts

TEST(Commands, Cut)
{
    runRows({
        {"a cut inside a clip: the clip ends there, a selected copy starts there",
         "V1: *A[0,8)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(3); },
         "V1: *A[0,3) *A[3,8)\n",
         {"Cut selected clips"}},
        {"linked pairs: left to left, right to right",
         "V1: *A[0,8)=1\nA1: *a[0,8)=1\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(3); },
         "V1: *A[0,3)=1 *A[3,8)=2\nA1: *a[0,3)=1 *a[3,8)=2\n",
         {"Cut selected clips"}},
        {"inside a transition before its cut point, the A clip selected",
         "V1: *A[0,5) ~t[3,5) B[3,8)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(3.5); },
         "V1: *A[0,3.5) *A[3.5,5) ~t[3.5,5)^4 B[3.5,8)\n",
         {"Cut selected clips"}},
        {"the same with only the B clip selected: nothing cut, the transition and B start at t",
         "V1: A[0,5) ~t[3,5) *B[3,8)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(3.5); },
         "V1: A[0,5) ~t[3.5,5)^4 *B[3.5,8)\n",
         {"Cut selected clips"}},
        {"on a transition's cut point nothing is cut", "V1: *A[0,5) ~t[3,5) *B[3,8)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(4); }, "V1: *A[0,5) ~t[3,5) *B[3,8)\n"},
        {"a cut that cuts nothing records nothing", "V1: *A[0,2)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(5); }, "V1: *A[0,2)\n"},
        {"at a clip's end nothing is cut", "V1: *A[0,2) B[2,4)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(2); }, "V1: *A[0,2) B[2,4)\n"},
        {"a disabled track is not cut", "V1 off: *A[0,8)\n", [](World&, TwTimelineTracks& v) { v.CutSelectedClips(3); },
         "V1 off: *A[0,8)\n"},
        {"within 1e-5 after a clip's start nothing is cut", "V1: *A[0,2) *B[2,4)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(2.000005); }, "V1: *A[0,2) *B[2,4)\n"},
        {"inside a transition after its cut point, the A clip selected: A now ends at t and stays whole",
         "V1: *A[0,5) ~t[3,5) B[3,8)\n",
         [](World&, TwTimelineTracks& v) { v.CutSelectedClips(4.5); },
         "V1: *A[0,4.5) ~t[3,4.5)^4 B[3,8)\n",
         {"Cut selected clips"}},
    });
    // Within 1e-5 after a transition's start the transition is left alone and A is cut plainly:
    // the clip itself keeps the part before the cut.
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,5) ~t[3,5) B[3,8)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    TwClip* a = F(w, "A");
    v.CutSelectedClips(3.000005);
    XoAccessLocker lock;
    EXPECT_EQ(F(w, "t")->start, 3);
    EXPECT_EQ(F(w, "B")->start, 3);
    EXPECT_EQ(a->start, 0);
    EXPECT_EQ(a->end, 3.000005);
}

// The bounds of a cut are strict: a time exactly 1e-5 inside a clip's start or end cuts
// nothing, and one exactly 1e-5 inside a transition's start or end leaves the transition alone
// and cuts the selected clip plainly.
TEST(Commands, CutBoundsAtExactlyTheTolerance)
{
    auto cut = [](double t) { return [t](World&, TwTimelineTracks& v) { v.CutSelectedClips(t); }; };
    runRows({
        {"1e-5 after a clip's start", "V1: *A[2,8)\n", cut(2 + 1e-5), "V1: *A[2,8)\n"},
        {"1e-5 before a clip's end", "V1: *A[2,8)\n", cut(8 - 1e-5), "V1: *A[2,8)\n"},
        {"1e-5 after a transition's start, the A clip selected", "V1: *A[0,5) ~t[3,5) B[3,8)\n", cut(3 + 1e-5),
         "V1: *A[0,3.00001) ~t[3,5) B[3,8) *A[3.00001,5)\n", {"Cut selected clips"}},
        {"1e-5 before a transition's end, the B clip selected", "V1: A[0,5) ~t[3,5) *B[3,8)\n", cut(5 - 1e-5),
         "V1: A[0,5) ~t[3,5) *B[3,4.99999) *B[4.99999,8)\n", {"Cut selected clips"}},
    });
}

TEST(Commands, CutCopyKeepsTheLook)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,8)=1\nA1: b[0,8)=1\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    {
        XoAccessLocker lock;
        TwClipEx(F(w, "A")).iconModeSet(4);
    }
    v.CutSelectedClips(3);
    XoAccessLocker lock;
    TwClip* copy = F(w, "A", 1);
    ASSERT_TRUE(copy);
    TwClipDD* d = TwClipDDOf(copy);
    EXPECT_EQ(d->iconMode & 0x7F, 4);
    ASSERT_TRUE(d->title);
    EXPECT_EQ(*d->title, QStringLiteral("A"));
    // b was not cut: its link stays with the left piece, and the copy keeps the link it had.
    EXPECT_EQ(d->linkedClipId, F(w, "b")->id);
}

// ------------------------------------------------------------------ deleting

namespace {
std::vector<QString> g_messages;
void keep(const QString& m) { g_messages.push_back(m); }
} // namespace

TEST(Commands, DeleteMessagesAndModes)
{
    struct Case {
        const char* before;
        int mode;
        const char* after;
        QString message;
    } cases[] = {
        {"V1: A[0,2) *B[2,4) C[4,6)\n", 1, "V1: A[0,2) C[2,4){4}\n", QStringLiteral("\"B\" clip deleted")},
        {"V1: A[0,2) *B[2,4) C[4,6)\n", 0, "V1: A[0,2) C[4,6)\n", QStringLiteral("\"B\" clip deleted")},
        {"V1: A[0,2) *B[2,4) C[4,6)\n", 2, "V1: A[0,2) C[4,6)\n", QStringLiteral("\"B\" clip deleted")},
        {"V1: *A[0,2) *B[2,4) *C[4,6)\n", 0, "V1:\n", QStringLiteral("3 clips deleted")},
        {"V1: *A[0,2) *B[2,4) C[4,6)\n", 0, "V1: C[4,6)\n", QStringLiteral("2 clips deleted")},
        // A clip left shorter than 1e-5 s goes with the deleted ones.
        {"V1: *A[0,2) B[2,2.000005) C[3,5)\n", 0, "V1: C[3,5)\n", QStringLiteral("\"A\" clip deleted")},
        {"V1: A[0,2)\n", 0, "V1: A[0,2)\n", QString()},
    };
    TwSetMessageHook(&keep);
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.before), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetClipDropMode(c.mode);
        int ended = 0, changed = 0;
        QObject::connect(&v, &TwTimelineTracks::EndOperationSignal, [&] { ++ended; });
        QObject::connect(&v, &TwTimelineTracks::ProjectChanged, [&] { ++changed; });
        g_messages.clear();
        v.DeleteClips();
        EXPECT_EQ(dump(w.timeline), c.after) << c.before;
        EXPECT_EQ(ended, 1) << c.before;
        if (c.message.isEmpty()) {
            // Nothing deleted: no message, no undo point, no refresh.
            EXPECT_TRUE(g_messages.empty()) << c.before;
            EXPECT_TRUE(w.undo.empty()) << c.before;
            EXPECT_EQ(changed, 0) << c.before;
        } else {
            EXPECT_EQ(changed, 1) << c.before;
            ASSERT_EQ(g_messages.size(), 1u) << c.before;
            EXPECT_EQ(g_messages[0], c.message);
            EXPECT_EQ(w.undo, std::vector<std::string>{"Delete selected clips"});
        }
    }
    TwSetMessageHook(nullptr);
}

namespace {
// A timelines window with a current window over [0, 0] and its time cursor at 5.
struct FakeWindow {
    static inline double cursor = 5;
    static inline TwtlMarks* marks = nullptr;
    TwTrackViewHooks h;
    FakeWindow()
    {
        h.exists = [] { return true; };
        h.selSegment = [](double* f, double* t) {
            *f = 0;
            *t = 0;
            return true;
        };
        h.cursorTime = [](double* t) {
            *t = cursor;
            return true;
        };
        h.markerAdd = [](double t, const QString& name, VmTimeline*) -> TwtlMark* {
            return marks ? marks->add(unsigned(marks->number() + 1), t, name) : nullptr;
        };
        h.markerDeleteSelected = [] { return marks ? marks->delSelected() : 0; };
        TwSetTrackViewHooks(&h);
    }
    ~FakeWindow() { TwSetTrackViewHooks(nullptr); }
};
} // namespace

TEST(Commands, DeleteKeepsTheCursorInTheClips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2) *B[2,4) *C[4,6)\n"), "");
    FakeWindow win;
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    v.SetTimesnap(25);
    v.SetClipDropMode(0);
    v.SetTime(5);
    std::vector<double> asked;
    QObject::connect(&v, &TwTimelineTracks::AskToSetTime, [&](double t) { asked.push_back(t); });
    v.DeleteClips();
    EXPECT_EQ(dump(w.timeline), "V1: A[0,2)\n");
    EXPECT_NEAR(v.curTime, 1.96, 1e-9); // one step before the end of what remains
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0], 1.96, 1e-9);
}

// After a delete the timelines window is asked to move its cursor only when it differs from the
// view's by more than 1e-5 s, and nothing is asked without a window cursor to read.
TEST(Commands, DeleteAsksTheWindowToFollowOnlyWhenItsCursorDiffers)
{
    struct Case {
        double windowCursor;
        bool hook;
        std::vector<double> asked;
    } cases[] = {
        {5, true, {}}, {5.000005, true, {}}, {5.0001, true, {5}}, {3, true, {5}}, {3, false, {}},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,2) *B[2,4) C[4,6)\n"), "");
        FakeWindow win;
        if (!c.hook) {
            win.h.cursorTime = nullptr;
            TwSetTrackViewHooks(&win.h);
        }
        FakeWindow::cursor = c.windowCursor;
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        v.SetClipDropMode(0);
        v.SetTime(5);
        std::vector<double> asked;
        QObject::connect(&v, &TwTimelineTracks::AskToSetTime, [&](double t) { asked.push_back(t); });
        v.DeleteClips();
        FakeWindow::cursor = 5;
        EXPECT_EQ(dump(w.timeline), "V1: A[0,2) C[4,6)\n") << c.windowCursor;
        EXPECT_NEAR(v.curTime, 5, 1e-9) << c.windowCursor;
        EXPECT_EQ(asked, c.asked) << c.windowCursor << " " << c.hook;
    }
}

// A cursor before the clips that remain (the window's selection segment is empty) goes to
// their start.
TEST(Commands, DeleteMovesACursorBeforeTheClipsToTheirStart)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) B[4,6)\n"), "");
    FakeWindow win;
    FakeWindow::cursor = 1;
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    v.SetTimesnap(25);
    v.SetClipDropMode(0);
    v.SetTime(1);
    std::vector<double> asked;
    QObject::connect(&v, &TwTimelineTracks::AskToSetTime, [&](double t) { asked.push_back(t); });
    v.DeleteClips();
    FakeWindow::cursor = 5;
    EXPECT_EQ(dump(w.timeline), "V1: B[4,6)\n");
    EXPECT_NEAR(v.curTime, 4, 1e-9);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NEAR(asked[0], 4, 1e-9);
}

// ------------------------------------------------------------------ markers

TEST(Commands, Markers)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,8)\n"), "");
    FakeWindow win;
    FakeWindow::marks = &w.timeline->marks;
    for (int i = 0; i < 3; ++i) w.timeline->marks.add(unsigned(i + 1), 1.0 + i, QStringLiteral("m"));
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    v.markers = &w.timeline->marks;
    v.SetTime(6.5);
    v.CreateMarker();
    ASSERT_EQ(w.timeline->marks.number(), 4);
    TwtlMark* made = w.timeline->marks.first;
    while (made && made->time != 6.5) made = made->next;
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("Mark 4"));
    ASSERT_EQ(w.undo.size(), 1u);
    EXPECT_EQ(QString::fromStdString(w.undo[0]), QStringLiteral("Create marker in %1").arg(XoTimeToString(6.5)));
    // Nothing selected: nothing deleted, nothing recorded.
    v.DeleteMarkers();
    EXPECT_EQ(w.undo.size(), 1u);
    w.timeline->marks.first->selected = 1;
    v.DeleteMarkers();
    EXPECT_EQ(w.timeline->marks.number(), 3);
    EXPECT_EQ(w.undo.back(), "Delete selected markers");
    // The hooks are there but the timelines window is not: nothing is made or deleted.
    w.timeline->marks.first->selected = 1;
    win.h.exists = [] { return false; };
    TwSetTrackViewHooks(&win.h);
    v.DeleteMarkers();
    v.CreateMarker();
    EXPECT_EQ(w.timeline->marks.number(), 3);
    EXPECT_EQ(w.undo.size(), 2u);
    FakeWindow::marks = nullptr;
    // Without the timelines window nothing happens.
    TwSetTrackViewHooks(nullptr);
    v.CreateMarker();
    EXPECT_EQ(w.timeline->marks.number(), 3);
}

// ------------------------------------------------------------------ tracks, flags, display modes

TEST(Commands, DeleteTracks)
{
    runRows({
        {"the selected tracks go",
         "V1: A[0,2)\nV2: B[0,2)\nA1: c[0,2)\n",
         [](World& w, TwTimelineTracks& v) {
             track(w.timeline, "V1")->selected = 1;
             track(w.timeline, "A1")->selected = 1;
             v.DeleteTracks();
         },
         "V2: B[0,2)\n",
         {"Delete selected tracks"}},
        {"none selected: nothing recorded", "V1: A[0,2)\n", [](World&, TwTimelineTracks& v) { v.DeleteTracks(); },
         "V1: A[0,2)\n"},
    });
}

// The view forgets the track under the press, the track under the pointer and the clip hit last
// when their track goes, and keeps those of the tracks that stay.
TEST(Commands, DeleteTracksForgetsOnlyTheViewsReferencesIntoThem)
{
    for (const char* gone : {"V1", "V2"}) {
        World w;
        ASSERT_EQ(build(w, "V2: B[0,2)\nV1: A[0,2)\n"), "");
        TwTimelineTracks v(w.timeline);
        VmTrack* v1 = track(w.timeline, "V1");
        VmTrack* v2 = track(w.timeline, "V2");
        TwClip* b = find(w.timeline, "B");
        v.pressTrack = v1;
        v.overTrack = v2;
        v.hitClip = b;
        track(w.timeline, gone)->selected = 1;
        v.DeleteTracks();
        const bool v1Gone = std::string(gone) == "V1";
        EXPECT_EQ(v.pressTrack, v1Gone ? nullptr : v1) << gone;
        EXPECT_EQ(v.overTrack, v1Gone ? v2 : nullptr) << gone;
        EXPECT_EQ(v.hitClip, v1Gone ? b : nullptr) << gone;
        EXPECT_EQ(dump(w.timeline), v1Gone ? "V2: B[0,2)\n" : "V1: A[0,2)\n") << gone;
    }
}

TEST(Commands, BackgroundRenderFlag)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) *B[2,4) C[4,6)\n"), "");
    TwTimelineTracks v(w.timeline);
    EXPECT_EQ(v.ClipsHaveLRFlag(), 0);
    F(w, "A")->backgroundRender = 1;
    EXPECT_EQ(v.ClipsHaveLRFlag(), 0);
    v.SwitchClipsBackRender();
    EXPECT_EQ(F(w, "A")->backgroundRender, 1u);
    EXPECT_EQ(F(w, "B")->backgroundRender, 1u);
    EXPECT_EQ(F(w, "C")->backgroundRender, 0u);
    EXPECT_EQ(v.ClipsHaveLRFlag(), 1);
    v.SwitchClipsBackRender();
    EXPECT_EQ(F(w, "A")->backgroundRender, 0u);
    EXPECT_EQ(F(w, "B")->backgroundRender, 0u);
    EXPECT_TRUE(w.undo.empty());
    // Nothing selected: 0.
    F(w, "A")->leftSelected = F(w, "A")->rightSelected = 0;
    F(w, "B")->leftSelected = F(w, "B")->rightSelected = 0;
    EXPECT_EQ(v.ClipsHaveLRFlag(), 0);
}

TEST(Commands, DisplayModeOfSelectedClips)
{
    World w;
    ASSERT_EQ(build(w, "A1: *a[0,2)\n"), "");
    TwClipDD* d = TwClipDDOf(F(w, "a"));
    d->iconMode = 4 | 0x80;
    EXPECT_EQ(TwSelClipsSetDmode(w.timeline, 0, 3), 2);
    EXPECT_EQ(d->iconMode, 0);
    EXPECT_EQ(TwSelClipsSetDmode(w.timeline, 0, 3), 0);
}

// ------------------------------------------------------------------ filters

namespace {
// Adds filters named by the words of names to a clip; "*" selects one.
void addFilters(World& w, TwClip* c, const std::string& names)
{
    XoAccessLocker lock;
    std::istringstream in(names);
    std::string n;
    while (in >> n) {
        const bool selected = n[0] == '*';
        auto* f = new TwClip(w.clipEffect);
        if (TwClipDD* d = TwClipDDOf(f)) d->title = new QString(QString::fromStdString(selected ? n.substr(1) : n));
        f->leftSelected = f->rightSelected = selected ? 1 : 0;
        c->filterAdd(f, nullptr);
    }
}

std::string filters(TwClip* c)
{
    XoAccessLocker lock;
    std::string s;
    for (TwClip* f = c->filterFirst(); f; f = f->filterNext()) {
        if (!s.empty()) s += " ";
        TwClipDD* d = TwClipDDOf(f);
        s += d && d->title ? d->title->toStdString() : "?";
    }
    return s;
}

// The middle row of filter i of a clip on its track.
int filterRow(TwTimelineTracks& v, TwClip* c, int i)
{
    XoAccessLocker lock;
    int y = v.vpos;
    for (VmTrack* t = v.timeline->upperTrack(); t; t = t->below) {
        y += TwTrackEx::interval();
        const TwTrackEx x(t);
        if (t == c->trackp)
            return y + x.mainHeight() + TwTrackEx::nameArea() + x.mainParamArea() + i * TwClipEx::filterHeight() +
                   TwClipEx::filterHeight() / 2;
        y += x.height();
    }
    return -1;
}
} // namespace

TEST(Moves, Filters)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        const char* target; // a filter's title, "A", "B" or "t"
        int copy;
        const char* afterA;
        const char* afterB;
        const char* afterT;
    } cases[] = {
        {"onto a filter of their own clip: after it, before the next unselected one", "*f1 f2 *f3 f4", "g1", "f2", 0,
         "f2 f1 f3 f4", "g1", ""},
        {"a selected filter as target: the place skips the selected ones after it", "f1 *f2 *f3 f4", "g1", "f2", 0,
         "f1 f2 f3 f4", "g1", ""},
        {"onto another clip: the top of its chain", "*f1 f2 *f3", "g1", "B", 0, "f2", "f1 f3 g1", ""},
        {"copied: the originals stay", "*f1 f2 *f3", "g1", "B", 1, "f1 f2 f3", "f1 f3 g1", ""},
        {"onto a transition: the top of its chain", "*f1 f2", "", "t", 0, "f2", "", "f1"},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,4) ~t[3,5) B[3,8)\n"), "") << c.name;
        addFilters(w, F(w, "A"), c.a);
        addFilters(w, F(w, "B"), c.b);
        TwTimelineTracks v(w.timeline);
        const std::string t = c.target;
        TwClip* target = t == "A" ? F(w, "A") : t == "B" ? F(w, "B") : t == "t" ? F(w, "t") : nullptr;
        if (!target) {
            for (TwClip* f = F(w, "A")->filterFirst(); f && !target; f = f->filterNext())
                if (*TwClipDDOf(f)->title == QString::fromStdString(t)) target = f;
        }
        ASSERT_TRUE(target) << c.name;
        v.MoveFilters(target, c.copy);
        EXPECT_EQ(filters(F(w, "A")), c.afterA) << c.name;
        EXPECT_EQ(filters(F(w, "B")), c.afterB) << c.name;
        EXPECT_EQ(filters(F(w, "t")), c.afterT) << c.name;
    }
}

namespace {
std::vector<std::string> g_changes; // "title kind" of every clip change reported

int32_t recordChange(t_XoClipUcbInfo* info)
{
    if (info->code == TW_CLIP_CB_CHANGED && info->target)
        g_changes.push_back(TwClipEx(info->target).title().toStdString() + " " + std::to_string(info->value));
    return TwClipCallback(info);
}
} // namespace

// Deleting the selected clips also destroys the selected filters of the clips that stay; each
// counts, and a clip that lost one reports a change of kind 6.
TEST(Commands, DeletedFiltersCountAndTheirClipReportsTheChange)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,2) B[2,4)\n"), "");
    addFilters(w, F(w, "A"), "f1 *f2 *f3");
    addFilters(w, F(w, "B"), "g1");
    g_changes.clear();
    w.cb.clipCb = &recordChange;
    int n = 0;
    {
        XoAccessLocker lock;
        TwClipDDOf(F(w, "A"))->waveOutdated = TwClipDDOf(F(w, "B"))->waveOutdated = 0; // the filters' own reports
        n = VmProjectClipsDelete(w.timeline, 0);
    }
    w.cb.clipCb = &TwClipCallback;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(filters(F(w, "A")), "f1");
    EXPECT_EQ(filters(F(w, "B")), "g1");
    EXPECT_NE(std::find(g_changes.begin(), g_changes.end(), "A 6"), g_changes.end());
    EXPECT_EQ(std::find(g_changes.begin(), g_changes.end(), "B 6"), g_changes.end());
    EXPECT_EQ(TwClipDDOf(F(w, "A"))->waveOutdated, 1);
    EXPECT_EQ(TwClipDDOf(F(w, "B"))->waveOutdated, 0);
}

// A selection rectangle takes a clip's filter or a transition only when it holds all of its
// rows, its bounds included: one row short at either end takes nothing.
TEST(Gesture, SelectionRectangleTakesFiltersAndTransitionsByTheirRows)
{
    struct Rows {
        int fy0, fh, trans, transH;
    };
    struct Case {
        const char* name;
        std::function<std::pair<int, int>(const Rows&)> band; // top and bottom rows
        const char* selected;                                 // of A f1 f2 o
    } cases[] = {
        {"the first filter's rows", [](const Rows& r) { return std::pair(r.fy0, r.fy0 + r.fh); }, "f1"},
        {"one row below its top", [](const Rows& r) { return std::pair(r.fy0 + 1, r.fy0 + r.fh); }, ""},
        {"one row above its bottom", [](const Rows& r) { return std::pair(r.fy0, r.fy0 + r.fh - 1); }, ""},
        {"both filters", [](const Rows& r) { return std::pair(r.fy0, r.fy0 + 2 * r.fh); }, "f1 f2"},
        {"the second filter", [](const Rows& r) { return std::pair(r.fy0 + r.fh, r.fy0 + 2 * r.fh); }, "f2"},
        {"the fade's rows", [](const Rows& r) { return std::pair(r.trans, r.trans + r.transH); }, "o"},
        {"one row below the fade's top", [](const Rows& r) { return std::pair(r.trans + 1, r.trans + r.transH); }, ""},
        {"one row above its bottom", [](const Rows& r) { return std::pair(r.trans, r.trans + r.transH - 1); }, ""},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[1,3) ~o[2.5,3)\n"), "") << c.name;
        addFilters(w, F(w, "A"), "f1 f2");
        TwTimelineTracks v(w.timeline);
        v.resize(1024, 400);
        v.SetTimeSegment(0, 8);
        Rows r;
        {
            XoAccessLocker lock;
            const TwTrackEx x(track(w.timeline, "V1"));
            const int bandEnd = TwTrackEx::interval() + x.mainHeight() + TwTrackEx::nameArea();
            r.fy0 = bandEnd + x.mainParamArea();
            r.fh = TwClipEx::filterHeight();
            r.trans = bandEnd + x.mainParamArea() + x.mainFiltersArea();
            r.transH = x.transHeight();
        }
        ASSERT_GE(r.fh, 2) << c.name;
        ASSERT_GE(r.transH, 2) << c.name;
        const auto [top, bottom] = c.band(r);
        v.dragState = 12;
        v.refTime = 3;
        v.pointerTime = 1;
        v.bandY1 = bottom;
        v.bandY2 = top;
        v.pointerRelease();
        std::string got;
        auto add = [&](TwClip* x, const char* name) {
            if (x->leftSelected && x->rightSelected) got += (got.empty() ? "" : " ") + std::string(name);
        };
        XoAccessLocker lock;
        add(F(w, "A"), "A");
        add(F(w, "A")->filterFirst(), "f1");
        add(F(w, "A")->filterFirst()->filterNext(), "f2");
        add(F(w, "o"), "o");
        EXPECT_EQ(got, c.selected) << c.name;
    }
}

TEST(Moves, FilterDragRecordsWhatItDid)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) B[5,8)\n"), "");
    addFilters(w, F(w, "A"), "f1 f2");
    addFilters(w, F(w, "B"), "g1");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 300);
    v.SetTimeSegment(0, 10);
    const int xA = v.XByTime(2), xB = v.XByTime(6.5);
    const int y0 = filterRow(v, F(w, "A"), 0);
    ASSERT_EQ(v.FindByPoint(xA, y0).object, F(w, "A")->filterFirst());
    // f1 onto g1: after it.
    v.pointerPress(Qt::LeftButton, xA, y0);
    v.pointerMove(xA + 5, y0);
    EXPECT_EQ(v.dragState, 13);
    v.pointerMove(xB, y0);
    v.pointerRelease();
    EXPECT_EQ(filters(F(w, "A")), "f2");
    EXPECT_EQ(filters(F(w, "B")), "g1 f1");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Move filters"});
    // f1 onto itself: nothing changes, nothing is recorded.
    const int y1 = filterRow(v, F(w, "B"), 1);
    v.pointerPress(Qt::LeftButton, xB, y1);
    v.pointerMove(xB + 5, y1);
    v.pointerRelease();
    EXPECT_EQ(filters(F(w, "B")), "g1 f1");
    EXPECT_EQ(w.undo.size(), 1u);
    // With Shift at the release a copy: "Copy filters".
    v.pointerPress(Qt::LeftButton, xB, y1);
    v.pointerMove(xB + 5, y1);
    v.pointerMove(xA, y0);
    {
        Held shift(0x100);
        v.pointerRelease();
    }
    EXPECT_EQ(filters(F(w, "A")), "f2 f1");
    EXPECT_EQ(filters(F(w, "B")), "g1 f1");
    EXPECT_EQ(w.undo.back(), "Copy filters");
}

// A filter drag let go without a receiver (nothing under the pointer and nothing selected): a
// repaint only, no end of an operation, nothing recorded.
TEST(Moves, AFilterDragWithoutAReceiverOnlyRepaints)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4) B[5,8)\n"), "");
    addFilters(w, F(w, "A"), "f1 f2");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 300);
    v.SetTimeSegment(0, 10);
    int ended = 0, changed = 0;
    QObject::connect(&v, &TwTimelineTracks::EndOperationSignal, [&] { ++ended; });
    QObject::connect(&v, &TwTimelineTracks::ProjectChanged, [&] { ++changed; });
    v.dragState = 13;
    v.hitClip = nullptr;
    v.pointerRelease();
    EXPECT_EQ(v.dragState, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(filters(F(w, "A")), "f1 f2");
    EXPECT_TRUE(w.undo.empty());
}

// A transition's edge moved alone: its incoming clip is then resized to end at the
// transition's end, moving left always, moving right only when that clip's right edge is not
// selected; its outgoing clip starts at the transition's start.
TEST(Moves, ATransitionsEdgeTakesItsNeighboursAlong)
{
    auto sel = [](std::vector<std::pair<const char*, int>> items) {
        return [items](World& w) {
            for (const auto& [t, edges] : items) {
                F(w, t)->leftSelected = (edges & 1) ? 1 : 0;
                F(w, t)->rightSelected = (edges & 2) ? 1 : 0;
            }
        };
    };
    const char* before = "V1: A[0,4) ~t[3,5) B[3,8)\n";
    runRows({
        {"right edge to the right: the incoming clip runs on to it", before, edges(sel({{"t", 2}}), 0.5, true),
         "V1: A[0,5.5) ~t[3,5.5)^4 B[3,8)\n"},
        {"right edge to the right with the incoming clip's right edge: that clip stays", before,
         edges(sel({{"t", 2}, {"A", 2}}), 0.5, true), "V1: A[0,4) ~t[3,5.5)^4 B[3,8)\n"},
        {"right edge to the left: the incoming clip ends with it", before, edges(sel({{"t", 2}}), -0.5, true), "V1: A[0,4.5) ~t[3,4.5)^4 B[3,8)\n"},
        {"right edge to the left with the incoming clip's right edge: it ends with it all the same", before,
         edges(sel({{"t", 2}, {"A", 2}}), -0.5, true), "V1: A[0,4.5) ~t[3,4.5)^4 B[3,8)\n"},
        {"left edge to the left: the outgoing clip starts with it", before, edges(sel({{"t", 1}}), -0.5, true), "V1: A[0,5) ~t[2.5,5)^4 B[2.5,8)\n"},
        {"left edge to the right", before, edges(sel({{"t", 1}}), 0.5, true), "V1: A[0,5) ~t[3.5,5)^4 B[3.5,8)\n"},
    });
}

// Edge drags leave every transition on its clips and every clip whole and within its media:
// each row left a transition inside or past a clip, a clip cut short or on media it has not.
TEST(Moves, EdgeMovesKeepTransitionsOnTheirClips)
{
    auto sel = [](std::vector<std::pair<const char*, int>> items, double earliest = -1) {
        return [items, earliest](World& w) {
            for (const auto& [t, edges] : items) {
                F(w, t)->leftSelected = (edges & 1) ? 1 : 0;
                F(w, t)->rightSelected = (edges & 2) ? 1 : 0;
            }
            if (earliest >= 0) setMediaRange(F(w, "A"), earliest, 10);
        };
    };
    runRows({
        {"a fade-out's right edge stops at the next clip", "V1: A[0,2) ~t[1.5,2) B[2.5,4)\n",
         edges(sel({{"t", 2}}), 1, true), "V1: A[0,2.5) ~t[1.5,2.5)^1.75 B[2.5,4)\n"},
        {"a clip's left edge under its fade-in stays to the left as to the right", "V1: ~t[1,1.5) B[1,4)\n",
         edges(sel({{"B", 1}}), -0.2, true), "V1: ~t[1,1.5) B[1,4)\n"},
        {"so does a cut under a crossfade with both edges at it", "V1: A[0,2) ~t[1.5,2) B[1.5,4)\n",
         edges(sel({{"A", 2}, {"B", 1}}), -0.2, true), "V1: A[0,2) ~t[1.5,2) B[1.5,4)\n"},
        {"a fade-out's right edge with its clip's: the clip ends with the fade", "V1: A[0,2) ~t[1.5,2)\n",
         edges(sel({{"A", 2}, {"t", 2}}), 0.5, true), "V1: A[0,2.5) ~t[1.5,2.5)^2.25\n"},
        {"a fade-in moved whole: its clip keeps its end", "V1: ~t[1,1.5) B[1,4) C[5,6)\n",
         edges(sel({{"t", 3}, {"C", 1}}), 0.3, true), "V1: *~t[1.3,1.8) B[1.3,4) C[5.3,6)\n"},
        {"a crossfade moved whole past its length: the outgoing clip keeps its end",
         "V1: A[0,2) ~t[1.5,2) B[1.5,4) C[5,6)\n", edges(sel({{"t", 3}, {"C", 1}}), 0.8, true),
         "V1: A[0,2.8) *~t[2.3,2.8) B[2.3,4) C[5.8,6)\n"},
        {"a clip moved whole to the left with its crossfade's right edge keeps its media",
         "V1: A[1,4) ~t[3,4) B[3,8)\n", edges(sel({{"A", 3}, {"t", 2}}, 1), -0.5, true),
         "V1: *A[0.5,3.5){1} ~t[3,3.5)^3.5 B[3,8)\n"},
        {"a clip lying wholly under its crossfade is not cut to no length",
         "V1: A[1.2,1.5) ~t[1.2,1.5) B[1.2,3)\n", edges(sel({{"A", 2}}), -0.12, true),
         "V1: A[1.2,1.5) ~t[1.2,1.5) B[1.2,3)\n"},
        {"a clip's start run out before its crossfade re-fits its media", "V1: A[1,4) ~t[3,4) B[3,8) C[9,10)\n",
         edges(sel({{"A", 3}, {"C", 1}}, 1), -0.5, true), "V1: *A[0.5,3){1} ~t[3,4) B[3,8) C[8.5,10)\n"},
    });
}

// A transition without an incoming clip (a fade-in) has its left edge held by the free range
// before it: it may go back to the range's start (0, or the end of the clip before), also
// over a range of exactly 1e-5.
TEST(Moves, AFadeInsLeftEdgeGoesBackOverTheFreeRangeOfAtLeastATolerance)
{
    auto num = [](double x) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    const double E = twtl::kEnd;
    struct Case {
        const char* name;
        std::string before;
        double lo;
    } cases[] = {
        {"from 2 s: back to 0", "V1: ~t[2,3) B[2,8)\n", -2},
        {"after a clip: back to its end", "V1: A[0,0.5) ~t[2,3) B[2,8)\n", -1.5},
        {"exactly 1e-5 from 0: back to 0", "V1: ~t[" + num(1e-5) + ",3) B[" + num(1e-5) + ",8)\n", -1e-5},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.before), "") << c.name;
        TwTimelineTracks v(w.timeline);
        setView(v);
        {
            XoAccessLocker lock;
            F(w, "t")->leftSelected = 1;
        }
        double lo = -E, hi = E, a = 0, b = 0;
        v.MovePartsFindLimits(&lo, &hi, &a, &b, nullptr);
        EXPECT_NEAR(lo, c.lo, 1e-12) << c.name;
        EXPECT_GT(hi, 0) << c.name;
    }
}

// In insert mode the block's start may land anywhere in a free stretch between two edit points
// (a selected clip does not occupy it): a request there stays, on the frame grid, rounded toward
// the smaller move.
TEST(Moves, InsertSearchKeepsARequestInsideAFreeStretch)
{
    const struct {
        double request, found;
    } cases[] = {{3, 3}, {7.4, 7.4}, {0.4, 0.4}, {-1, -0.96}};
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: *A[2,3) B[10,12)\n"), "");
        TwTimelineTracks v(w.timeline);
        setView(v, 12);
        Fragments f;
        f.make(w.timeline);
        v.SetFragm(&f.a);
        v.overTrack = track(w.timeline, "V1");
        int n = 0;
        double d = c.request;
        EXPECT_EQ(v.MoveClipsFindLimitsInsert(&n, &d, 0, 0), 1) << c.request;
        EXPECT_EQ(n, 0) << c.request;
        EXPECT_NEAR(d, c.found, 1e-9) << c.request;
    }
}

// A clip inserted at the end of a transition that the push carries on with its outgoing clip
// reaches across it, but not past the end of its media (a render would fail there).
TEST(Moves, InsertedBeforeAPushedTransitionAClipReachesAcrossItWithinItsMedia)
{
    const char* before = "V1: R[0,2.5) ~t[1.5,2.5) B[1.5,4) *A[4.56,6.56){0}=x\nA1: s[0,4) *a[4.56,6.56){0}=x\n";
    auto media = [](double latest) {
        return [=](World& w, TwTimelineTracks& v) {
            setMediaRange(F(w, "A"), 0, latest);
            insert(0, -1.935, "V1")(w, v);
        };
    };
    runRows({
        {"without media limits it reaches across the whole transition", before, insert(0, -1.935, "V1"),
         "V1: R[0,2.5) *A[2.5,5){0}=1 ~t[4,5) B[4,6.5){1.5}\nA1: *a[2.5,4.5){0}=1 s[4.5,8.5){0}\n"},
        {"its media ends with the clip: the transition ends there too", before, media(2),
         "V1: R[0,2.5) *A[2.5,4.5){0}=1 ~t[4,4.5)^4.5 B[4,6.5){1.5}\nA1: *a[2.5,4.5){0}=1 s[4.5,8.5){0}\n"},
        {"with some media left it reaches as far as that", before, media(2.3),
         "V1: R[0,2.5) *A[2.5,4.8){0}=1 ~t[4,4.8)^4.5 B[4,6.5){1.5}\nA1: *a[2.5,4.5){0}=1 s[4.5,8.5){0}\n"},
    }, 8);
}

// A key step with selected edges moves them as a drag step would, left as well as right, as
// one edit; a step the edges cannot take records nothing.
TEST(Moves, KeyboardStepMovesSelectedEdges)
{
    auto step = [](const char* t, bool left, double dt) {
        return [=](World& w, TwTimelineTracks& v) {
            {
                XoAccessLocker lock;
                if (left)
                    F(w, t)->leftSelected = 1;
                else
                    F(w, t)->rightSelected = 1;
            }
            v.SetClipDropMode(0);
            v.ShiftSelectedClips(dt);
        };
    };
    runRows({
        {"a left edge a step left", "V1: A[0,2) B[3,4)\n", step("B", true, -1.0 / 25), "V1: A[0,2) B[2.96,4)\n",
         {"Move clips"}},
        {"a left edge a step right", "V1: A[0,2) B[3,4)\n", step("B", true, 1.0 / 25), "V1: A[0,2) B[3.04,4)\n",
         {"Move clips"}},
        {"a right edge a step left", "V1: A[0,2) B[3,4)\n", step("A", false, -1.0 / 25), "V1: A[0,1.96) B[3,4)\n",
         {"Move clips"}},
        {"a left edge against the clip before: nothing", "V1: A[0,2) B[2,4)\n", step("B", true, -1.0 / 25),
         "V1: A[0,2) B[2,4)\n"},
    });
}

// The clips pushed into the hole a moved clip leaves fill it to within rounding (here B's end
// comes to 3.5600000000000005): the clip after the hole keeps its place.
TEST(Moves, InsertMoveFillingItsOwnHoleLeavesTheNextClipInPlace)
{
    runRows({
        {"to the start, the clips before it fill its hole",
         "V1: A[0.16,1.72) B[1.72,2.36) *C[2.36,3.56) D[3.56,5.04)\n", insert(0, -2.2, "V1"),
         "V1: *C[0.16,1.36){2.36} A[1.36,2.92){0.16} B[2.92,3.56){1.72} D[3.56,5.04)\n"},
        {"with linked sound",
         "V1: A[0.16,1.72) B[1.72,2.36)=x *C[2.36,3.56)=y D[3.56,5.04)\nA1: b[1.72,2.36)=x *c[2.36,3.56)=y\n",
         insert(0, -2.2, "V1"),
         "V1: *C[0.16,1.36){2.36}=1 A[1.36,2.92){0.16} B[2.92,3.56){1.72}=2 D[3.56,5.04)\n"
         "A1: *c[0.16,1.36){2.36}=1 b[2.92,3.56){1.72}=2\n"},
    }, 6);
}

// A clip takes its fade-in along, so the two stop at the start of the timeline together: the
// clip's start bound (the fade-in's cut point) does not go to 0 with the fade-in before it (a
// time before 0 cannot be read back, from a saved project or an undo step).
TEST(Moves, AClipWithItsFadeInStopsAtTheStart)
{
    for (double dt : {-1.74, -5.0}) {
        runRows({
            {"insert", "V1: ~t[1.14,2.14) *B[1.14,3.64)\n", insert(0, dt, "V1"), "V1: ~t[0,1) *B[0,2.5){1.14}\n"},
            {"insert, the fade-in selected too", "V1: *~t[1.14,2.14) *B[1.14,3.64)\n", insert(0, dt, "V1"),
             "V1: *~t[0,1) *B[0,2.5){1.14}\n"},
            {"fill", "V1: ~t[1.14,2.14) *B[1.14,3.64)\n", fill(0, dt), "V1: ~t[0,1) *B[0,2.5){1.14}\n"},
            {"fill, the fade-in selected too", "V1: *~t[1.14,2.14) *B[1.14,3.64)\n", fill(0, dt),
             "V1: *~t[0,1) *B[0,2.5){1.14}\n"},
        }, 8);
    }
}

// A fade-in moved with its clip in fill mode goes behind the fade-out of the clip before it:
// both keep their clips (before them in the track's list, neither had one until read back).
TEST(Moves, AFadeInMovedInFillModeStaysBehindTheFadeOutBeforeIt)
{
    for (double dt : {0.2, -0.2}) {
        World w;
        ASSERT_EQ(build(w, "V1: C[4,5) ~o[4.6,5) ~i[5.4,5.7) *D[5.4,7.4)\n"), "");
        TwTimelineTracks v(w.timeline);
        setView(v, 8);
        fill(0, dt)(w, v);
        const std::string moved = dt > 0 ? "~i[5.6,5.9) *D[5.6,7.6){5.4}" : "~i[5.2,5.5) *D[5.2,7.2){5.4}";
        EXPECT_EQ(dump(w.timeline), "V1: C[4,5) ~o[4.6,5) " + moved + "\n") << dt;
        EXPECT_EQ(F(w, "i")->sourceOut(), F(w, "D")) << dt;
        EXPECT_EQ(F(w, "i")->sourceIn(), nullptr) << dt;
        EXPECT_EQ(F(w, "o")->sourceIn(), F(w, "C")) << dt;
    }
}

// A fade-in dropped by the left shift for want of room puts its clip's start at the fade-in's cut
// point: its clip takes its shifted start only after that, never the fade-in's old cut point.
TEST(Moves, AFadeInDroppedByTheLeftShiftLeavesItsClipWhole)
{
    auto move = [](World& w, TwTimelineTracks& v) {
        setMediaRange(F(w, "C"), 1.651, 3.411);
        insert(0, 1.13, "V1")(w, v);
    };
    runRows({
        {"alone", "V1: *A[0.521,1.298) ~t[1.096,1.298) B[1.096,1.651) C[1.651,3.411) ~f[3.532,3.632) D[3.532,4.186)\n",
         move, "V1: ~t[0.42,0.622) B[0.42,0.975){1.096} *A[0.975,1.651){0.521} C[1.651,3.411) D[3.411,4.015){3.582}\n"},
        {"with linked sound",
         "V1: *A[0.521,1.298) ~t[1.096,1.298) B[1.096,1.651)=x C[1.651,3.411) ~f[3.532,3.632) D[3.532,4.186)=y\n"
         "A1: b[1.197,1.651)=x d[3.532,4.186)=y\n",
         move,
         "V1: ~t[0.42,0.622) B[0.42,0.975){1.096}=1 *A[0.975,1.651){0.521} C[1.651,3.411) D[3.411,4.015){3.582}=2\n"
         "A1: b[0.521,0.975){1.197}=1 d[3.361,4.015){3.532}=2\n"},
    }, 10);
}

// A clip whose hole closes up to the fade-out of the clip before it keeps its fade-in only where
// the fade-in still has room after that fade-out; without room, the fade-in goes and the clip
// starts where the fade-out ends.
TEST(Moves, AFadeInLeftNoRoomByTheLeftShiftGoesAndItsClipStartsAfterTheFadeOut)
{
    auto move = [](World& w, TwTimelineTracks& v) {
        setMediaRange(F(w, "A"), 0, 1.155);
        setMediaRange(F(w, "B"), 2.132, 5.01);
        insert(0, -0.001, "V1")(w, v);
    };
    runRows({
        {"no room", "V1: *A[0.001,1.155) ~o[0.989,1.155) ~i[2.132,2.224) B[2.132,4.132)\n", move,
         "V1: *A[0,1.154){0.001} ~o[0.988,1.154) B[1.154,3.061){2.225}\n"},
        {"some room", "V1: *A[0.001,1.155) ~o[0.989,1.155) ~i[2.132,2.324) B[2.132,4.132)\n", move,
         "V1: *A[0,1.154){0.001} ~o[0.988,1.154) ~i[1.154,1.253)^1.157 B[1.154,3.061){2.225}\n"},
    }, 10);
}

// A clip moved in fill mode with its fade-in (or fade-out) already has that transition: it cannot
// also take over the fade-out (fade-in) of a clip that stays, so it stops where its own
// transition meets that one, both fades kept.
TEST(Moves, AClipWithItsFadeStopsAtTheFadeOfAClipThatStays)
{
    runRows({
        {"a fade-in onto a fade-out, to the left", "V1: B[1.4,3.68) ~o[3.32,3.68) ~i[4.2,4.56) *C[4.2,6.48)\n",
         fill(0, -0.88), "V1: B[1.4,3.68) ~o[3.32,3.68) ~i[3.68,4.04) *C[3.68,5.96){4.2}\n"},
        {"a fade-in onto a fade-out, to the right", "V1: ~i[3.04,3.12) *B[3.04,3.8) C[3.96,4.56) ~o[4.48,4.56)\n",
         fill(0, 1.44), "V1: C[3.96,4.56) ~o[4.48,4.56) ~i[4.56,4.64) *B[4.56,5.32){3.04}\n"},
        {"a fade-out onto a fade-in, to the right", "V1: *A[0.5,2) ~o[1.7,2) ~i[3,3.4) B[3,5)\n", fill(0, 1.3),
         "V1: *A[1.5,3){0.5} ~o[2.7,3) ~i[3,3.4) B[3,5)\n"},
        {"a clip without its own fade still takes the fade-out over", "V1: B[1.4,3.68) ~o[3.32,3.68) *C[4.2,6.48)\n",
         fill(0, -0.88), "V1: B[1.4,3.68) ~o[3.32,3.68) *C[3.32,5.78){4.02}\n"},
    }, 8);
}

// A clip inserted into the fade-out of a clip that stays, and ending before that fade-out does,
// takes it as its incoming transition only as far as the clip reaches.
TEST(Moves, AClipInsertedIntoAFadeOutTakesItOnlyAsFarAsItReaches)
{
    runRows({
        {"the second clip of a block lands in a pushed fade-out",
         "V1: A[0.089,2.725) ~t[2.193,2.725) *B[2.193,3.386) C[3.973,4.6) *D[5.541,6.019)\n", insert(0, -2.37, "V1"),
         "V1: *B[0.089,1.016){2.459} A[1.016,3.649){0.089} ~t[3.171,3.649)^3.386 *D[3.171,3.649){5.541} "
         "C[3.649,4.276){3.973}\n"},
    }, 10);
}

// A block with a crossfade inserted into the fade-out of a clip that stays: the block's first clip
// takes that fade-out as its incoming transition, and the crossfade after it starts where the
// fade-out ends, as two transitions of a track never overlap.
TEST(Moves, ACrossfadeInsertedBehindAFadeOutStartsWhereItEnds)
{
    runRows({
        {"a block of two, into the fade-out of the clip after it",
         "V1: A[0.533,1.281) B[1.281,2.6) *C[2.6,3.27) ~x[2.982,3.27) *D[2.982,4.256) E[4.256,5.922) ~o[5.458,5.922)\n",
         insert(0, 2.858, "V1"),
         "V1: A[0.533,1.281) B[1.281,2.6) E[2.6,4.266){4.256} ~o[3.802,4.266) *C[3.802,4.472){2.6} "
         "~x[4.266,4.472)^4.328 *D[4.266,5.458){3.064}\n"},
    }, 10);
}

// An insert move of a block with linked sound, where the block holds a clip without sound: the
// pushes of a clip that stays, with its linked clip, meet on every track only the clips already
// inserted before them, so the moved sound stays beside its picture.
TEST(Moves, AnInsertedBlockKeepsItsSoundBesideItsPicture)
{
    runRows({
        {"a picture without sound first", "V1: A[0,1)=x *B[2,3) *C[3,4)=y\nA1: a[0,1)=x *c[3,4)=y\n",
         insert(0, -2, "V1"), "V1: *B[0,1){2} *C[1,2){3}=1 A[2,3){0}=2\nA1: *c[1,2){3}=1 a[2,3){0}=2\n"},
        {"a sound without picture first", "V1: A[0,1)=x *C[3,4)=y\nA1: a[0,1)=x *b[2,3) *c[3,4)=y\n",
         insert(0, -2, "V1"), "V1: *C[1,2){3}=1 A[2,3){0}=2\nA1: *b[0,1){2} *c[1,2){3}=1 a[2,3){0}=2\n"},
        {"every clip with its sound", "V1: A[0,1)=x *B[2,3)=z *C[3,4)=y\nA1: a[0,1)=x *b[2,3)=z *c[3,4)=y\n",
         insert(0, -2, "V1"),
         "V1: *B[0,1){2}=1 *C[1,2){3}=2 A[2,3){0}=3\nA1: *b[0,1){2}=1 *c[1,2){3}=2 a[2,3){0}=3\n"},
    }, 10);
}

// A transition travelling with a clip in fill mode (selected with it, or its fade-in) meets the
// clips that stay: one it lands on becomes its incoming clip only as far as that clip's media
// reaches, and a clip reaching past the transition's end stops the moved clip by its bounds.
TEST(Moves, ATransitionMovedWithItsClipInFillModeMeetsTheClipsThatStay)
{
    auto media = [](double latest, double dt) {
        return [=](World& w, TwTimelineTracks& v) {
            setMediaRange(F(w, "A"), 0.16, latest);
            fill(0, dt)(w, v);
        };
    };
    runRows({
        {"a selected transition and its clip stop at the clip after them", "V1: A[0,2) *~t[1.5,2) *B[1.5,3) C[4,5)\n",
         fill(0, 2), "V1: A[0,1.75) *~t[2.5,3) *B[2.5,4){1.5} C[4,5)\n"},
        {"a fade-in onto a clip whose media ends with it", "V1: A[0.16,0.72) ~i[1,1.12) *B[1,1.6) C[1.6,3.2)\n",
         media(0.72, -0.34), "V1: A[0.16,0.72) ~i[0.6,0.72) *B[0.6,1.2){1} C[1.6,3.2)\n"},
        {"a fade-in onto a clip with media to spare", "V1: A[0.16,0.72) ~i[1,1.12) *B[1,1.6) C[1.6,3.2)\n",
         media(1, -0.34), "V1: A[0.16,0.78) ~i[0.66,0.78) *B[0.66,1.26){1} C[1.6,3.2)\n"},
    }, 8);
}

// The left shift that pulls a clip with a fade-in up to the fade-out of the clip before it makes
// that fade-out a crossfade into the clip; the clip reaches back under it only as far as its media
// goes, and the crossfade starts there.
TEST(Moves, APulledUpClipTakesTheFadeOutBeforeItWithinItsMedia)
{
    const char* before = "V1: *A[0.72,2.493) ~o[2.254,2.493) ~i[3.135,3.216) B[3.135,5.514) C[5.514,6.797)\n";
    auto move = [](double earliest) {
        return [=](World& w, TwTimelineTracks& v) {
            setMediaRange(F(w, "B"), earliest, 5.514);
            insert(0, -0.72, "V1")(w, v);
        };
    };
    runRows({
        {"no media before the clip's start", before, move(3.135),
         "V1: *A[0,1.773){0.72} ~o[1.613,1.773)^1.6535 B[1.613,3.992){3.135} C[3.992,5.275){5.514}\n"},
        {"media enough for the whole fade-out", before, move(2),
         "V1: *A[0,1.773){0.72} ~o[1.534,1.773) B[1.534,3.992){3.056} C[3.992,5.275){5.514}\n"},
    }, 8);
}

// In overwrite mode the transitions that travel with the moved clips in the other modes travel
// too: a fade of a moved clip and a transition between two moved clips, selected or not, keep
// their places beside their clips and their cut points; the clips that stay give way to them.
TEST(Moves, OverwriteMovesTheTransitionsOfTheMovedClipsWithThem)
{
    auto media = [](const char* title, double earliest, double latest, Op op) {
        return [=](World& w, TwTimelineTracks& v) {
            setMediaRange(F(w, title), earliest, latest);
            op(w, v);
        };
    };
    runRows({
        {"a crossfade between two moved clips", "V1: *A[0.04,1.071) ~x[0.827,1.071) *B[0.827,2.491)\n",
         overwrite(0, -0.04), "V1: *A[0,1.031){0.04} ~x[0.787,1.031) *B[0.787,2.451){0.827}\n"},
        {"the same, selected", "V1: *A[0.04,1.071) *~x[0.827,1.071) *B[0.827,2.491)\n", overwrite(0, -0.04),
         "V1: *A[0,1.031){0.04} *~x[0.787,1.031) *B[0.787,2.451){0.827}\n"},
        {"a fade-out", "V1: *A[1,2) ~o[1.7,2) C[3,5)\n", overwrite(0, 0.5), "V1: *A[1.48,2.48){1} ~o[2.18,2.48) C[3,5)\n"},
        {"a selected fade-out", "V1: *A[1,2) *~o[1.7,2) C[3,5)\n", overwrite(0, 0.5),
         "V1: *A[1.48,2.48){1} *~o[2.18,2.48) C[3,5)\n"},
        {"a fade-out onto a clip that stays", "V1: *A[1,2) ~o[1.7,2) C[3,5)\n", overwrite(0, 1.5), "V1: *A[2.48,3.48){1} ~o[3.18,3.48) C[3.48,5)\n"},
        {"a fade-out ending where a clip that stays starts",
         "V1: *A[0,1.56) ~o[1.32,1.56) B[1.84,3.84) C[3.84,6.2)\n",
         media("C", 3.84, 6.2, overwrite(0, 2.28)), "V1: B[1.84,2.28) *A[2.28,3.84){0} ~o[3.6,3.84) C[3.84,6.2)\n"},
        {"a fade-out onto the start of a clip with media before it",
         "V1: A[0.437,1.14) *B[1.14,1.686) ~o[1.465,1.686)\n", media("A", 0.437, 1.92, overwrite(0, -1.14)), "V1: *B[0,0.546){1.14} ~o[0.325,0.546) A[0.546,1.14)\n"},
    }, 8);
}

// A clip pushed right so that it ends inside the fade-in of the clip after it, which it does not
// reach across: the fade-in and its clip start where the pushed clip ends now, as they do after a
// pushed clip's own fade-out (here the hole's left shift then pulls both up against the pushed
// clip, and the fade-in becomes the crossfade from it).
TEST(Moves, AClipPushedIntoTheNextClipsFadeInStartsItWhereItEnds)
{
    runRows({
        {"the hole's clip inserted at the start", "V1: A[0.08,2.04) *B[2.04,4.4) ~x[4.16,4.4) C[4.16,6.12)\n",
         insert(0, -2.04, "V1"), "V1: *B[0,2.24){2.04} A[2.24,4.32){0.08} ~x[4.12,4.32)^4.2 C[4.12,6.04){4.2}\n"},
    }, 8);
}

// A transition shortened by an overwrite move keeps its cut where it was seen, also when it has no
// stored cut (its middle, as a dropped transition has): before, such a cut went to the new start,
// and the clip under the moved one then lost its part after it, leaving its fade-out over no clip.
TEST(Moves, AShortenedTransitionKeepsItsCutWithoutAStoredOne)
{
    const char* before = "V1: *B[3.2,4.08) C[4.08,5.36) ~o[5.04,5.36)\n";
    const char* after = "V1: C[4.08,4.2) *B[4.2,5.08){3.2} ~o[5.08,5.36)^5.2 C[5.08,5.36)\n";
    runRows({
        {"a stored cut", before, overwrite(0, 1), after},
        {"none stored", before,
         [](World& w, TwTimelineTracks& v) {
             TwClipDDOf(F(w, "o"))->cutPoint = 0;
             overwrite(0, 1)(w, v);
         },
         after},
    }, 8);
}

// A fade-in moved with its clip in overwrite mode is placed back in front of its clip: the moved
// clip is its outgoing clip, not the incoming one it was taken for (which cut the clip to the
// fade's end).
TEST(Moves, OverwriteKeepsAMovedClipWholeBehindItsFadeIn)
{
    auto noCuts = [](Op op) {
        return [=](World& w, TwTimelineTracks& v) {
            for (const char* t : {"i", "o"})
                if (TwClip* x = F(w, t)) TwClipDDOf(x)->cutPoint = 0;
            op(w, v);
        };
    };
    runRows({
        {"alone", "V1: ~i[2,2.3) *B[2,3.5)\n", noCuts(overwrite(0, -1)), "V1: ~i[1,1.3) *B[1,2.5){2}\n"},
        {"onto a clip with a fade-out", "V1: A[0.798,1.512) ~o[1.172,1.512) ~i[1.866,2.189) *B[1.866,3.361)\n",
         noCuts(overwrite(0, -1.866)), "V1: ~i[0,0.323) *B[0,1.512){1.866} ~o[1.172,1.512)^1.495\n"},
    }, 8);
}

// A clip inserted with its fade-in where the clip before it fades out: the fade-out, which now lies
// under the inserted clip, goes and the clip before ends where the inserted one starts; before, the
// fade-out became the inserted clip's own, which cut the clip to its end.
TEST(Moves, AClipInsertedWithItsFadeInIntoAFadeOutStaysWhole)
{
    runRows({
        {"onto the fade-out's start", "V1: A[0.28,2.16) B[2.44,4.64) ~o[4.32,4.64) ~i[5.36,5.48) *C[5.36,6) D[6.52,7.8)\n",
         insert(0, -1.1, "V1"), "V1: A[0.28,2.16) B[2.44,4.26) ~i[4.26,4.38) *C[4.26,4.9){5.36} D[5.94,7.22){6.52}\n"},
    }, 10);
}

// A clip moved in fill mode with its fade-out onto the start of a clip that stays: that clip
// becomes the fade's outgoing clip only when its media reaches back under the whole fade;
// otherwise the moved clip stops where its fade meets it (before, the fade ran on over the clip's
// start, which the clip did not cover).
TEST(Moves, AFadeOutMovedInFillModeMeetsTheNextClipWithinItsMedia)
{
    const char* before = "V1: *B[2.04,2.96) ~o[2.8,2.96) C[3.08,5.84)\n";
    runRows({
        {"no media before the clip's start", before,
         [](World& w, TwTimelineTracks& v) {
             setMediaRange(F(w, "C"), 3.08, 5.84);
             fill(0, 0.2)(w, v);
         },
         "V1: *B[2.16,3.08){2.04} ~o[2.92,3.08) C[3.08,5.84)\n"},
        {"without media limits it becomes a crossfade", before, fill(0, 0.2),
         "V1: *B[2.24,3.16){2.04} ~o[3,3.16) C[3,5.84)\n"},
    }, 8);
}

// An overwrite move that splits clips with linked sound: the pieces placed while the moved clips
// are lifted off take fresh ids, so the moved picture and sound stay linked to each other (the
// sound's piece took the moved sound's id, which its picture pointed to).
TEST(Moves, OverwriteSplittingLinkedClipsKeepsTheMovedClipsLinked)
{
    runRows({
        {"into the middle of a linked pair", "V1: A[0.68,2.32)=1 *B[3.12,3.52)=2\nA1: a[0.68,2.32)=1 *b[3.12,3.52)=2\n",
         overwrite(0, -2.12),
         "V1: A[0.68,1)=1 *B[1,1.4){3.12}=2 A[1.4,2.32)\nA1: a[0.68,1)=1 *b[1,1.4){3.12}=2 a[1.4,2.32)\n"},
    }, 8);
}

// A clip inserted with its linked sound keeps the left shift planned for what it is inserted
// before, whichever of the two lands first: a sound landing with no clip before it held the clips
// Clips moved in insert mode without their linked clips (selected alone, as a selection rectangle
// over one track makes it). A sound moved to the place of another linked sound pushes that one on
// with its picture: it was kept before the moved sound, as if the moved sound's picture had landed
// before its own, and went under the moved sound and was lost.
TEST(Moves, AClipInsertedWithoutItsLinkedClipPushesTheClipAtItsPlace)
{
    runRows({
        {"the sound at the insertion point is pushed, not lost",
         "V1: A[0,2)=1 B[2,4)=2 C[4,6)=3\nA1: a[0,2)=1 b[2,4)=2 *c[4,6)=3\n", insert(0, -2, "V1"),
         "V1: A[0,2)=1 B[4,6){2}=2 C[6,8){4}=3\nA1: a[0,2)=1 *c[2,4){4}=3 b[4,6){2}=2\n"},
        {"a clip shifted back to the start lands on 0, not a rounding below it",
         "V1: *A[0,0.12) *X[0.12,1.16) B[1.16,2)\n",
         [](World& w, TwTimelineTracks& v) {
             insert(0, 2, "V1")(w, v);
             EXPECT_GE(F(w, "B")->start, 0.0);
         },
         "V1: B[0,0.84){1.16} *A[0.84,0.96){0} *X[0.96,2){0.12}\n"},
        // The picture's sound followed the left shift planned for the picture's place, also after
        // the pushed sound before it had pushed it on, and went back over that sound.
        {"pictures moved alone: a sound pushed on stays after the sound that pushed it",
         "V1: A[0,1.5)=1 *B[2,2.5) *C[3,4)=2\nA1: a[0,1.5)=1 c[3,4)=2\n", insert(0, -2, "V1"),
         "V1: *B[0,0.5){2} *C[1,2){3}=1 A[2,3.5){0}=2\nA1: a[2,3.5){0}=2 c[3.5,4.5){3}=1\n"},
    }, 6);
}

// A picture moved in insert mode without its sound (selected alone): the sound stays where it is;
// it took the inserted picture's left shift and was moved over the clip before it.
TEST(Moves, AnInsertedClipsSoundThatStaysKeepsItsPlace)
{
    runRows({
        {"behind another sound it is not moved over it", "V1: A[0,2)=1 *C[2,3)=3 D[3,5)\nA1: a[0,2)=1 c[2,3)=3\n",
         insert(0, 3, "V1"), "V1: A[0,2)=1 D[2,4){3} *C[4,5){2}=2\nA1: a[0,2)=1 c[2,3)=2\n"},
    }, 6);
}

// it pushed where they were, while the picture after it moved left.
TEST(Moves, AnInsertedLinkedPairKeepsTheShiftOfTheClipsItPushes)
{
    runRows({
        {"the sound track empty before the insertion point", "V1: *A[0,1)=x B[1,2) C[2,3)=y\nA1: *a[0,1)=x c[2,3)=y\n",
         insert(0, 2, "V1"), "V1: B[0,1){1} *A[1,2){0}=1 C[2,3)=2\nA1: *a[1,2){0}=1 c[2,3)=2\n"},
        {"a crossfade of a moved clip into one pushed",
         "V1: *A[0,1)=x B[1.5,2) *C[2,2.75)=y ~t[2.5,2.75) D[2.5,4)=z\nA1: *a[0,1)=x *c[2,2.625)=y d[2.625,4)=z\n",
         insert(0, 2.75, "V1"),
         "V1: B[0.5,1){1.5} *A[1.75,2.875){0}=1 *C[3.75,4.5){2}=2 ~t[4.25,4.5) D[4.25,5.75){2.5}=3\n"
         "A1: *a[1.75,2.75){0}=1 *c[3.75,4.375){2}=2 d[4.375,5.75){2.625}=3\n"},
    }, 6);
}

// A clip at the insertion point whose sound stays before the inserted clip's sound stays before
// the inserted picture too, cut where it starts: pushed behind it as a whole, it pushed its sound
// behind the inserted sound. Its tail there is what a crossfade pushed apart left.
TEST(Moves, AClipWhoseSoundStaysBeforeTheInsertedSoundStaysBeforeThePicture)
{
    runRows({
        {"a block whose crossfade the sound's push split",
         "V1: *A[0,1)=x *B[1,2)=y ~t[1.75,2) C[1.75,3)=z\nA1: *a[0,1)=x *b[1,1.875)=y c[1.875,3)=z\n",
         insert(0, 0.92, "V1"),
         "V1: *A[0.92,1.92){0}=1 *B[1.92,2.92){1}=2 ~t[2.67,2.92) C[2.67,3.92){1.75}=3\n"
         "A1: *a[0.92,1.92){0}=1 *b[1.92,2.795){1}=2 c[2.795,3.92){1.875}=3\n"},
        {"a clip whose crossfade the sound's push split",
         "V1: A[0,2.125)=x ~t[1.875,2.125) B[1.875,3)=y *C[3.5,4)=z\nA1: a[0,2)=x b[2,3)=y *c[3.5,4)=z\n",
         insert(0, -1.5, "V1"),
         "V1: A[0,2)=1 *C[2,2.625){3.5}=2 ~t[2.375,2.625) B[2.375,3.5){1.875}=3\n"
         "A1: a[0,2)=1 *c[2,2.5){3.5}=2 b[2.5,3.5){2}=3\n"},
        {"a clip with a crossfade into the clip after it",
         "V1: *A[0.693,1.719)=x B[1.719,3.287)=y ~t[2.799,3.287) *C[2.799,5.379)=z D[5.379,7.214)\n"
         "A1: *a[0.693,1.719)=x b[1.719,3.043)=y *c[3.043,5.379)=z\n",
         insert(0, 2.106, "V1"),
         "V1: *A[2.799,3.825){0.693}=1 B[3.825,5.149){1.719}=2 *C[5.149,7.485){3.043}=3 ~t[7.485,7.499)^7.485 "
         "D[7.485,9.32){5.379}\nA1: *a[2.799,3.825){0.693}=1 b[3.825,5.149){1.719}=2 *c[5.149,7.485){3.043}=3\n"},
    }, 6);
}

// A clip inserted at the start of a crossfade that the push of the crossfade's outgoing clip
// shortened keeps its length; the crossfade reaches to its end.
TEST(Moves, AClipInsertedAtACrossfadeKeepsItsLength)
{
    runRows({
        {"the crossfade shortened to the clip before", "V1: A[0,2) ~t[1.5,2) B[1.5,3) *C[4,4.6)\n", insert(0, -2.5, "V1"),
         "V1: A[0,1.5) *C[1.5,2.1){4} ~t[1.85,2.1)^2 B[1.85,3.35){1.5}\n"},
    }, 6);
}

// The planned left shift of a clip is limited by what lies before its linked clip as well: a
// picture pushed clear of the fade-out before it kept a shift its sound, right behind the sound
// before it, had no room for.
TEST(Moves, AShiftLeftIsLimitedByWhatLiesBeforeTheLinkedClip)
{
    runRows({
        {"a fade-in dropped by a push",
         "V1: *A[0.13,1.451) *B[1.451,3.81) C[3.81,5.935) D[5.935,8.248)=x ~o[7.872,8.248) ~i[8.923,9.348) E[8.923,11.161)=y\n"
         "A1: d[5.935,8.248)=x e[8.923,11.161)=y\n",
         insert(0, 2.87, "V1"),
         "V1: *A[3,4.321){0.13} *B[4.321,6.68){1.451} C[6.68,8.805){3.81} D[8.805,11.118){5.935}=1 ~o[10.742,11.118) "
         "~i[11.5185,11.543)^11.5185 E[11.5185,13.356){9.3235}=2\nA1: d[8.805,11.118){5.935}=1 e[11.118,13.356){8.923}=2\n"},
    }, 6);
}

// A clip pushed through its linked clip after the clip before it has moved in the same push
// refits the crossfade between them to where both are now: it was left where it was, starting
// before the clip did.
TEST(Moves, APushThroughALinkRefitsTheCrossfadeToTheClipBefore)
{
    runRows({
        {"a fade-out pushed onto a fade-in",
         "V1: ~i[0.24,0.72) *A[0.24,2) B[2,3.04)=x ~t[2.64,3.04) *C[2.64,3.52)=y ~j[4.28,4.44) D[4.28,4.76)=z *E[4.76,6.88)\n"
         "A1: b[2,2.84)=x *c[2.84,3.52)=y d[4.28,4.76)=z\n",
         insert(0, 1.52, "V1"),
         "V1: ~i[1.76,2.24) *A[1.76,3.52){0.24} B[3.52,4.36){2}=1 *C[4.36,5.04){2.84}=2 ~t[5.12,5.24)^5.12 D[5.12,5.52){4.36}=3 "
         "*E[6.28,8.4){4.76}\nA1: b[3.52,4.36){2}=1 *c[4.36,5.04){2.84}=2 d[5.04,5.52){4.28}=3\n"},
    }, 10);
}

// A clip inserted with its fade-in before a clip whose fade-in it takes as a crossfade: the
// crossfade starts after the fade-in ends. They overlapped, and read back the crossfade was the
// fade-out of another clip.
TEST(Moves, AnInsertedClipsCrossfadeStartsAfterItsFadeIn)
{
    runRows({
        {"a fade-in and a crossfade on a short clip",
         "V1: A[0.718,2.834)=w ~t[2.514,2.834) *B[2.514,3.829) ~i[4.548,4.743) *C[4.548,4.996)=x D[5.351,6.921)=y "
         "~u[6.393,6.921) E[6.393,7.785)=z\nA1: a[0.718,2.674)=w *c[4.548,4.996)=x d[5.351,6.657)=y e[6.657,7.785)=z\n",
         insert(0, 3.719, "V1"),
         "V1: A[0.718,2.834)=1 ~t[2.514,2.834) D[3.8455,4.8875){5.351}=2 *B[4.8875,6.3065){2.674} ~i[6.7615,6.9565) "
         "*C[6.7615,7.4735){4.548}=3 ~u[6.9565,7.4735)^7.2095 E[6.9565,8.3375){6.404}=4\n"
         "A1: a[0.718,2.674)=1 d[3.8455,5.1515){5.351}=2 *c[6.7615,7.2095){4.548}=3 e[7.2095,8.3375){6.657}=4\n"},
    }, 10);
}

// A clip inserted with its fade-out into the fade-out of the clip before takes that fade as a
// crossfade only up to where its own fade-out starts: the two overlapped, and the left shift left
// the clip no length.
TEST(Moves, ACrossfadeIntoAnInsertedClipEndsWhereItsFadeOutStarts)
{
    runRows({
        {"a short clip with its fade-out", "V1: *A[0,0.5) ~o[0.3,0.5) B[1,3) ~f[2.5,3) C[4,5)\n", insert(0, 2.5, "V1"),
         "V1: B[0.6,2.4){1} ~f[2.1,2.4)^2.35 *A[2.1,2.6){0} ~o[2.4,2.6) C[3.6,4.6){4}\n"},
    }, 6);
}

// A block moved with a crossfade inside it keeps the crossfade's clips in order: the first, having
// taken the fade-in of a clip that stays as a crossfade, reached past the crossfade's end and was
// pushed behind the second as a whole (its sound kept its place).
TEST(Moves, AnInsertedCrossfadeKeepsTheClipItComesFromBeforeIt)
{
    runRows({
        {"a block ending on a fade-in",
         "V1: *A[0.071,1.671)=w *B[1.671,3.366)=x ~t[3.164,3.366) *C[3.164,5.741)=y ~i[6.189,6.424) D[6.189,7.568) "
         "~j[8.305,8.396) *E[8.305,9.429)=z\nA1: *a[0.071,1.671)=w *b[1.671,3.265)=x *c[3.265,5.741)=y *e[8.305,9.429)=z\n",
         insert(0, 2.889, "V1"),
         "V1: *A[2.96,4.56){0.071}=1 *B[4.56,6.255){1.671}=2 ~t[6.053,6.255) *C[6.053,8.7475){3.164}=3 ~i[8.5125,8.7475) "
         "D[8.5125,9.8915){6.189} ~j[11.194,11.285) *E[11.194,12.318){8.305}=4\n"
         "A1: *a[2.96,4.56){0.071}=1 *b[4.56,6.154){1.671}=2 *c[6.154,8.63){3.265}=3 *e[11.194,12.318){8.305}=4\n"},
    }, 10);
}

// An overwrite move of a clip onto the fade-in of a clip it overwrites whole: the fade-in goes
// with that clip, and the moved clip starts where it was dropped. It was stretched back to the
// fade's start without the fade and lay under the clip moved before it.
TEST(Moves, OverwriteOntoTheFadeInOfAClipItCoversStartsWhereDropped)
{
    runRows({
        {"three clips, the last with a crossfade into one that goes",
         "V1: *A[0.2,1.32) *B[1.32,1.76) *C[1.76,3.92) ~t[3.36,3.92) D[3.36,4.68)\n", overwrite(0, 2.16),
         "V1: *A[2.36,3.48){0.2} *B[3.48,3.92){1.32} *C[3.92,5.8){1.76}\n"},
    }, 6);
}

// The mirror case: onto the fade-out of a clip it covers whole, the moved clip ends where it
// was dropped. It reached on to the fade's end without the fade and lay under the next moved clip.
TEST(Moves, OverwriteOntoTheFadeOutOfAClipItCoversEndsWhereDropped)
{
    runRows({
        {"clips with a crossfade onto the fade-out of one that goes",
         "V1: B[1,5) ~o[3.5,5) *C[5.5,8) ~x[7.5,8) *D[7.5,9.45) *E[9.45,10)\n", overwrite(0, -4.5),
         "V1: *C[1,3.5){5.5} ~x[3,3.5) *D[3,4.95){7.5} *E[4.95,5.5){9.45}\n"},
    }, 10);
}

// A fade-out moved in overwrite mode with its clip up to the start of a moved clip with a fade-in
// stays a fade-out: it was made a crossfade into that clip, stretched back under the fade-out and
// over its own fade-in.
TEST(Moves, OverwriteKeepsAMovedFadeOutApartFromTheNextMovedClip)
{
    runRows({
        {"a fade-out meeting a fade-in",
         "V1: A[0.44,2.32) *B[3.24,4.64) ~o[4.28,4.64) *C[4.8,6.68) *D[6.88,8.12) ~t[7.8,8.12) E[7.8,9.88)\n",
         overwrite(0, 3.16),
         "V1: A[0.44,2.32) *B[6.4,7.8){3.24} ~o[7.44,7.8) ~t[7.8,8.12)^8.12 *C[7.8,9.84){4.64} E[9.84,9.88) "
         "*D[10.04,11.12){6.88}\n"},
    }, 12);
}
