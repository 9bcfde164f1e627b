// Editing operations as before/after tables in the timeline notation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twedit.h"
#include "twproject.h"
#include "twsplitarray.h"
#include "twtimelinetracks.h"
#include "velmira/xorecords.h"
#include "xoaccess.h"
#include "xotimepic.h"
#include "xodnd.h"
#include "vavavure.h"
#include "effect.h"
#include "dform.h"

using namespace tltest;

namespace {
struct Row {
    const char* name;
    const char* before;
    std::function<void(World&, TwTimelineTracks&)> op;
    const char* after;
    std::vector<std::string> undo = {};
};

TwClip* F(World& w, const char* title, int n = 0) { return find(w.timeline, title, n); }

// Places a media payload named name (video and/or audio by flags) of length len.
TwClip* place(World& w, TwTimelineTracks& v, int mode, unsigned flags, double from, double len,
              const char* trackName = nullptr, const char* name = "X")
{
    t_TwMedia* m = makeMedia("/media/x.dv", flags, 0, len);
    QString n = QString::fromLatin1(name);
    XoDNDData p(m, &n);
    v.SetClipDropMode(mode);
    TwClip* c = v.PlaceClipFromTime(&p, from, from, trackName ? track(w.timeline, trackName) : nullptr);
    std::free(m);
    return c;
}

// Overwrite-drops at 5 s half a second of media with a second before its in point.
void wayIn(World& w, TwTimelineTracks& v)
{
    t_TwMedia* m = makeMedia("/media/x.dv", 1, 1, 1.5);
    QString n = QStringLiteral("X");
    XoDNDData p(m, &n);
    v.SetClipDropMode(2);
    v.PlaceClipFromTime(&p, 5, 5, track(w.timeline, "V1"));
    std::free(m);
}

// Insert-drops at from media of flags used over [t0, t0 + len) of a file starting at start.
void insertMedia(World& w, TwTimelineTracks& v, unsigned flags, double from, double t0, double len, double start,
                 const char* trackName)
{
    t_TwMedia* m = makeMedia("/media/x.dv", flags, t0, t0 + len);
    m->start = start;
    QString n = QStringLiteral("X");
    XoDNDData p(m, &n);
    v.SetClipDropMode(1);
    v.PlaceClipFromTime(&p, from, from, track(w.timeline, trackName));
    std::free(m);
}

void runRows(const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        World w;
        ASSERT_EQ(build(w, r.before), "") << r.name;
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        r.op(w, v);
        EXPECT_EQ(dump(w.timeline), r.after) << r.name;
        EXPECT_EQ(w.undo, r.undo) << r.name;
    }
}

void locked(const std::function<void()>& f)
{
    XoAccessLocker lock;
    f();
}
} // namespace

TEST(Edit, Cut)
{
    runRows({
        {"linked partner cut too", "V1: A[0,8)=1\nA1: a[0,8)=1\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 3); }); },
         "V1: A[0,3)=1 A[3,8)=2\nA1: a[0,3)=1 a[3,8)=2\n"},
        {"partner ending within 1e-5 after t is not cut", "V1: A[0,8)=1\nA1: a[0,3.000005)=1\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 3); }); },
         "V1: A[0,3)=1 A[3,8)\nA1: a[0,3)=1\n"},
        {"partner ending before t keeps the link on the left", "V1: A[0,8)=1\nA1: a[0,2)=1\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 3); }); },
         "V1: A[0,3)=1 A[3,8)\nA1: a[0,2)=1\n"},
        {"a transition across t is cut, one before it stays", "V1: ~i[0,1) A[0,8) ~o[2,8)\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 5); }); },
         "V1: ~i[0,1) A[0,5) A[5,8) ~o[5,8)^5\n"},
        {"media continues in the right part", "V1: A[2,8){10}\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 5); }); }, "V1: A[2,5){10} A[5,8){13}\n"},
    });
}

// The linked partner is cut only where t lies more than 1e-5 inside it, at either end.
TEST(Edit, CutPartnerOnlyMoreThanTheToleranceInside)
{
    auto cutAt3 = [](World& w, TwTimelineTracks&) { locked([&] { VmClipCut(F(w, "A"), 3); }); };
    runRows({
        {"partner ending exactly 1e-5 after t", "V1: A[0,8)=1\nA1: a[0,3.00001)=1\n", cutAt3,
         "V1: A[0,3)=1 A[3,8)\nA1: a[0,3.00001)=1\n"},
        {"partner starting exactly 1e-5 before t", "V1: A[0,8)=1\nA1: a[2.99999,8)=1\n", cutAt3,
         "V1: A[0,3)=1 A[3,8)\nA1: a[2.99999,8)=1\n"},
        {"partner 2e-5 past t on both sides", "V1: A[0,8)=1\nA1: a[2.99998,3.00002)=1\n", cutAt3,
         "V1: A[0,3)=1 A[3,8)=2\nA1: a[2.99998,3)=1 a[3,3.00002)=2\n"},
        {"partner starting after t", "V1: A[0,8)=1\nA1: a[4,8)=1\n", cutAt3, "V1: A[0,3)=1 A[3,8)\nA1: a[4,8)=1\n"},
    });
}

// A media longer than the rest of the time axis (a file whose header claims more than it holds)
// is placed up to the axis's end in every drop mode: the project still loads after a save.
TEST(Edit, MediaLongerThanTheAxisEndsAtItsEnd)
{
    for (int mode : {0, 1, 2}) {
        runRows({
            {"video and sound", "V1:\nA1:\n", [mode](World& w, TwTimelineTracks& v) { place(w, v, mode, 3, 356000, 1e9, "V1"); },
             "V1: X[356000,356400){0}=1\nA1: X[356000,356400){0}=1\n"},
        });
    }
}

TEST(Edit, InsertAndOverwritePlacement)
{
    runRows({
        {"insert at a clip's start pushes it and its linked followers", "V1: A[0,4) B[4,8)=1\nA1: b[4,8)=1 c[8,10)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 3, 4, 2, "V1"); },
         "V1: A[0,4) X[4,6){0}=1 B[6,10){4}=2\nA1: X[4,6){0}=1 b[6,10){4}=2 c[10,12){8}\n"},
        {"insert inside a clip cuts it and pushes the right part", "V1: A[0,4) B[4,8)=1\nA1: b[4,8)=1 c[8,10)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 3, 5, 2, "V1"); },
         "V1: A[0,4) B[4,5)=1 X[5,7){0}=2 B[7,10){5}=3\nA1: b[4,5)=1 X[5,7){0}=2 b[7,10){5}=3 c[10,12){8}\n"},
        // Inserted at the start of a clip's own fade-out, over it: the clip stays whole, and the
        // next clip moves only when it starts more than 1e-5 before the inserted end.
        {"insert over a fade-out leaves a next clip starting 1e-5 early", "V1: A[0,4) ~o[3,4) B[5.99999,8)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 1, 3, 3, "V1"); },
         "V1: A[0,4) ~o[3,4) X[3,6){0} B[5.99999,8)\n"},
        {"and pushes one starting 2e-5 early", "V1: A[0,4) ~o[3,4) B[5.99998,8)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 1, 3, 3, "V1"); },
         "V1: A[0,4) ~o[3,4) X[3,6){0} B[6,8.00002){5.99998}\n"},
        {"insert inside clips that are not linked cuts both and links only the new pair", "V1: B[4,8)\nA1: b[4,8)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 3, 5, 2, "V1"); },
         "V1: B[4,5) X[5,7){0}=1 B[7,10){5}\nA1: b[4,5) X[5,7){0}=1 b[7,10){5}\n"},
        {"video and sound dropped on an audio track: video on the top enabled video track",
         "V1 off: A[0,4)\nV2: B[0,2)\nA1: a[0,2)\nA2:\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 3, 3, 2, "A2"); },
         "V1 off: A[0,4)\nV2: B[0,2) X[3,5){0}=1\nA1: a[0,2)\nA2: X[3,5){0}=1\n"},
        {"video and sound with every video track off: a video track is added for the video", "V1 off: A[0,4)\nA1: a[0,2)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 1, 3, 3, 2, "A1"); },
         "V1 off: A[0,4)\nV2: X[3,5){0}=1\nA1: a[0,2) X[3,5){0}=1\n"},
        {"overwrite splits a long clip, the right part keeps its fade-out", "V1: A[0,10) ~o[9,10)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 2, 1, 3, 2, "V1"); },
         "V1: A[0,3) X[3,5){0} A[5,10) ~o[9,10)\n"},
        // On a sound track there is no transition pass: a clip whose bounds run past the range's
        // end starts where the new clip ends, and so does the transition into it.
        {"overwrite on a sound track: the transition into the clip past the end starts at the end",
         "A1: a[0,5) ~t[4,7) b[4,10)\n", [](World& w, TwTimelineTracks& v) { place(w, v, 2, 2, 2, 4, "A1"); },
         "A1: a[0,2) X[2,6){0} ~t[6,7) b[6,10)\n"},
        {"and the fade-out of the clip before the start ends at the start", "A1: a[0,4) ~o[1,4)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 2, 2, 2, 4, "A1"); },
         "A1: a[0,2) ~o[1,2) X[2,6){0}\n"},
        {"overwrite takes a transition it starts in as its own way in", "V1: A[0,6) ~t[4,6) B[4,9)\n",
         [](World& w, TwTimelineTracks& v) {
             t_TwMedia* m = makeMedia("/media/x.dv", 1, 1, 3); // a second of media before its in point
             QString n = QStringLiteral("X");
             XoDNDData p(m, &n);
             v.SetClipDropMode(2);
             v.PlaceClipFromTime(&p, 5, 5, track(w.timeline, "V1"));
             std::free(m);
         },
         "V1: A[0,6) ~t[4,6) X[4,7){0} B[7,9)\n"},
        // The transition the clip starts in is cut at the clip's end; what is left of its
        // outgoing clip after it stays only when it is more than a frame (0.04 s) long.
        {"overwrite's way in cut at the clip's end: under a frame of the outgoing clip goes",
         "V1: A[0,6) ~t[4,6) B[4,5.52)\n", [](World& w, TwTimelineTracks& v) { wayIn(w, v); },
         "V1: A[0,6) ~t[4,5.5)^5 X[4,5.5){0}\n"},
        {"and more than a frame of it stays", "V1: A[0,6) ~t[4,6) B[4,5.6)\n",
         [](World& w, TwTimelineTracks& v) { wayIn(w, v); }, "V1: A[0,6) ~t[4,5.5)^5 X[4,5.5){0} B[5.5,5.6)\n"},
        {"overwrite takes a transition it ends in as its own way out", "V1: A[0,5) ~t[4,6) B[4,9)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 2, 1, 2, 3, "V1"); }, "V1: A[0,2) X[2,6){0} ~t[4,6) B[4,9)\n"},
        {"overwrite over a fade-out lying inside removes it", "V1: A[0,10) ~o[8,10)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 2, 1, 6, 4, "V1"); }, "V1: A[0,6) X[6,10){0}\n"},
        // Inside means within 1e-5 s of the range at either end.
        {"a transition ending 1e-5 past the overwritten range counts as inside",
         "V1: A[0,4.00001) ~t[2,4.00001) B[2,8)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 2, 1, 2, 2, "V1"); }, "V1: A[0,2) X[2,4){0} B[4,8)\n"},
        // A transition starting inside the dropped clip whose cut point lies after the clip's end
        // keeps its cut and is cut to start where the clip ends.
        {"overwrite ending before a fade-in's cut point cuts the fade to start at the clip's end",
         "V1: ~i[4,6)^5.5 B[5,9)\n", [](World& w, TwTimelineTracks& v) { place(w, v, 2, 1, 3, 1.5, "V1"); },
         "V1: X[3,4.5){0} ~i[4.5,6)^5.5 B[5,9)\n"},
        // Insert's head fit to a transition at the drop point: the transition reaches back only
        // as far as the media's head room (here half a second of it).
        {"insert's head taken back under a transition by the head room", "V1: ~t[4,6)\n",
         [](World& w, TwTimelineTracks& v) { insertMedia(w, v, 1, 5, 1, 2, 0.5, "V1"); },
         "V1: ~t[4.5,6)^5 X[4.5,7){0.5}\n"},
        // An in point a second before the file's start: no room at all, so the transition is cut
        // to end at the clip's start.
        {"insert's head without room cuts the transition at the clip", "V1: ~t[4,6)\n",
         [](World& w, TwTimelineTracks& v) { insertMedia(w, v, 1, 5, 1, 2, 2, "V1"); }, "V1: ~t[4,5)^5 X[5,7){1}\n"},
        {"and so for sound", "A1: ~t[4,6)\n",
         [](World& w, TwTimelineTracks& v) { insertMedia(w, v, 2, 5, 1, 2, 2, "A1"); }, "A1: ~t[4,5)^5 X[5,7){1}\n"},
        // The fitted transition: a picture's is resized and trimmed alone; a sound's is resized
        // with its incoming clip, which then reaches to the transition's end.
        {"insert's head fit: a picture's transition alone", "V1: A[0,4) ~o[3,6)\n",
         [](World& w, TwTimelineTracks& v) { insertMedia(w, v, 1, 5, 1, 2, 0.5, "V1"); },
         "V1: A[0,4) ~o[4.5,6)^4.5 X[4.5,7){0.5}\n"},
        {"insert's head fit: a sound's transition with its incoming clip", "A1: a[0,4) ~o[3,6)\n",
         [](World& w, TwTimelineTracks& v) { insertMedia(w, v, 2, 5, 1, 2, 0.5, "A1"); },
         "A1: a[0,6) ~o[4.5,6)^4.5 X[4.5,7){0.5}\n"},
        {"fill shortens to the gap, one frame is skipped for a lower track",
         "V1: A[0,4) B[4.02,8)\nV2: C[0,3) D[5,9)\n", [](World& w, TwTimelineTracks& v) { place(w, v, 0, 1, 4, 3); },
         "V1: A[0,4) B[4.02,8)\nV2: C[0,3) X[4,5){0} D[5,9)\n"},
        // The free range itself must be longer than a frame: one 2 us short is refused, also
        // for a time just before its start (within the tolerance) that lies a frame before its end.
        {"fill refuses a range a hair shorter than a frame", "V1: A[0,4) B[4.039998,8)\nV2: C[0,3) D[5,9)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 0, 1, 3.999995, 3); },
         "V1: A[0,4) B[4.04,8)\nV2: C[0,3) X[4,5){0} D[5,9)\n"},
        {"fill adds a track when none has room", "V1: A[0,8)\n",
         [](World& w, TwTimelineTracks& v) { place(w, v, 0, 3, 4, 2); },
         "V1: A[0,8)\nV2: X[4,6){0}=1\nA1: X[4,6){0}=1\n"},
    });
}

// A ripple delete leaves every transition on its clips. Each row tore one apart: a deleted sound
// passed its picture's shift on to the sounds after it, which then moved twice as far (and a
// crossfade's two clips by different distances); a crossfade whose outgoing clip its sound holds
// back ran on past its incoming clip's end; a fade-in made the crossfade from a clip shorter than
// itself started before that clip.
TEST(Edit, RippleDeleteKeepsTransitionsOnTheirClips)
{
    auto del = [](World&, TwTimelineTracks& v) { v.DeleteSelClips(1); };
    runRows({
        {"deleted sounds: the crossfade's clips move together",
         "V1: *A[0,2) B[2,3)=1 C[3.5,6)=2 ~t[5.5,6) D[5.5,8)=3\nA1: *b[2,3)=1 *c[3.5,5.75)=2 d[5.75,8)=3\n", del,
         "V1: B[0,1){2} C[1.5,4){3.5} ~t[3.5,4) D[3.5,6){5.5}=1\nA1: d[3.75,6){5.75}=1\n", {"Delete selected clips"}},
        {"a crossfade's outgoing clip held back by its sound: a fade-out is left",
         "V1: *A[0,2)=1 B[2,4) ~t[3.5,4) C[3.5,6)=2\nA1: a[0,2.5)=1 c[3.75,6)=2\n", del,
         "V1: B[0,2){2} ~t[1.5,2) C[2.5,4.75){3.75}=1\nA1: a[0,2.5) c[2.5,4.75){3.75}=1\n", {"Delete selected clips"}},
        {"held back further: the incoming clip ends where the outgoing one starts",
         "V1: A[0,1) *B[1,3)=1 C[3.5,5.5) ~t[5,5.5) D[5,7)=2\nA1: b[1,3.35)=1 d[5.25,7)=2\n", del,
         "V1: A[0,1) C[1.5,3.35){3.5} ~t[3,3.35)^3.25 D[3.35,5.1){5.25}=1\nA1: b[1,3.35) d[3.35,5.1){5.25}=1\n",
         {"Delete selected clips"}},
        {"a fade-in longer than the clip it joins starts with that clip",
         "V1: A[1,1.2) *X[1.2,3) ~t[2.4,3) B[2.4,5)\n", del, "V1: A[1,1.5) ~t[1,1.5)^1.2 B[1,3.5){2.5}\n",
         {"Delete selected clips"}},
    });
}

TEST(Edit, RippleDeleteCondenseAndShift)
{
    runRows({
        {"ripple delete: the linked clip moves by the same distance",
         "V1: A[0,2) *B[2,4) C[4,6)=1\nA1: c[5,7)=1\n",
         [](World&, TwTimelineTracks& v) { v.DeleteSelClips(1); },
         "V1: A[0,2) C[2,4){4}=1\nA1: c[3,5){5}=1\n",
         {"Delete selected clips"}},
        {"ripple delete: a linked pair moves by the smaller room",
         "V1: A[0,2) *B[2,4) C[4,6)=1\nA1: x[0,4.5) c[5,7)=1\n",
         [](World&, TwTimelineTracks& v) { v.DeleteSelClips(1); },
         "V1: A[0,2) C[3.5,5.5){4}=1\nA1: x[0,4.5) c[4.5,6.5){5}=1\n",
         {"Delete selected clips"}},
        {"a disabled track is neither deleted nor moved", "V1 off: A[0,2) *B[2,4) C[4,6)\n",
         [](World&, TwTimelineTracks& v) { v.DeleteSelClips(1); }, "V1 off: A[0,2) *B[2,4) C[4,6)\n"},
        // The pairs wait on each other round the cross: the planning ends and keeps them still.
        {"crossed links end",
         "V1: *X[0,1) A[1,3)=1 B[3,5)=2\nA1: b[1,3)=2 a[3,5)=1\n",
         [](World&, TwTimelineTracks& v) { v.DeleteSelClips(1); },
         "V1: A[1,3)=1 B[3,5)=2\nA1: b[1,3)=2 a[3,5)=1\n",
         {"Delete selected clips"}},
        {"condense closes gaps between selected neighbours",
         "V1: *A[0,2) *B[3,5) *C[7,8)\n",
         [](World&, TwTimelineTracks& v) {
             EXPECT_TRUE(v.CompactifySelClipsEnabled());
             v.CompactifySelClips();
         },
         "V1: *A[0,2) *B[2,4){3} *C[4,5){7}\n",
         {"Condense clips"}},
        {"a disabled track is not condensed, nor its linked partner moved", "V1 off: *A[0,2) *B[3,5)=1\nA1: b[3,5)=1\n",
         [](World&, TwTimelineTracks& v) { v.CompactifySelClips(); }, "V1 off: *A[0,2) *B[3,5)=1\nA1: b[3,5)=1\n"},
        {"condense of touching clips is disabled", "V1: *A[0,2) *B[2,5)\n",
         [](World&, TwTimelineTracks& v) {
             EXPECT_FALSE(v.CompactifySelClipsEnabled());
             v.CompactifySelClips();
         },
         "V1: *A[0,2) *B[2,5)\n"},
        {"a fade-in planned below 0 first loses its head", "V1: ~i[0.5,1.5)^1.2 A[0.5,4)\n",
         [](World& w, TwTimelineTracks&) {
             locked([&] {
                 TwClipDDOf(F(w, "A"))->shiftRoom = -0.6;
                 VmTrackShiftClipsLeft(track(w.timeline, "V1"));
             });
         },
         "V1: ~i[0.6,0.9)^0.6 A[0.6,3.4){1.2}\n"},
        // A clip whose fade-in starts before it, shifted to stop short of the clip before: the
        // fade-in moves along and the clip keeps its own start (its head is not pulled under it).
        {"a fade-in reaching before its clip moves without lengthening it", "V1: A[0,1) ~i[2.5,3.5)^3 B[3,6)\n",
         [](World& w, TwTimelineTracks&) {
             locked([&] {
                 TwClipDDOf(F(w, "B"))->shiftRoom = -1;
                 VmTrackShiftClipsLeft(track(w.timeline, "V1"));
             });
         },
         "V1: A[0,1) ~i[1.5,2.5) B[2,5){3}\n"},
        // B meets A's fade-out with its own fade-in: the fade-in goes, and the fade-out becomes
        // the transition into B only where B's media reaches back under it (here nowhere).
        {"a fade-out met by a clip without head room is removed", "V1: A[0,4) ~o[3,4)^4 ~i[6,7)^6 B[6,10)\n",
         [](World& w, TwTimelineTracks&) {
             locked([&] {
                 setMediaRange(F(w, "B"), 6, 1000);
                 TwTlClipShiftLeftAnyway(w.timeline, F(w, "B"), 2);
             });
         },
         "V1: A[0,4) B[4,8){6}\n"},
        {"forced left shift over a neighbour turns its fade-out into a transition", "V1: A[0,4) ~o[3,4) B[5,8)\n",
         [](World& w, TwTimelineTracks&) { locked([&] { TwTlClipShiftLeftAnyway(w.timeline, F(w, "B"), 2); }); },
         "V1: A[0,4) ~o[3,4) B[3,6){5}\n"},
    });
}

// "Condense clips" is enabled by a gap of more than 1e-5 between two selected neighbours on a
// track that is not disabled; a gap whose right clip is linked counts only once the linked clip is
// the right clip of such a gap as well. Asking twice gives the same answer.
TEST(Edit, CondenseEnabledByGapsOfSelectedNeighbours)
{
    const struct {
        const char* name;
        const char* timeline;
        bool enabled;
    } cases[] = {
        {"a gap between selected clips", "V1: *A[0,1) *B[2,3)\n", true},
        {"the right clip not selected", "V1: *A[0,1) B[2,3)\n", false},
        {"the left clip not selected", "V1: A[0,1) *B[2,3)\n", false},
        {"a gap of 2e-5", "V1: *A[0,1) *B[1.00002,2)\n", true},
        {"a gap of 5e-6", "V1: *A[0,1) *B[1.000005,2)\n", false},
        {"on a disabled track", "V1 off: *A[0,1) *B[2,3)\n", false},
        {"a linked right clip whose partner has no gap", "V1: *A[0,1) *B[2,3)=1\nA1: b[2,3)=1\n", false},
        {"a linked right clip whose partner is unselected", "V1: *A[0,1) *B[2,3)=1\nA1: a[0,1) b[2,3)=1\n",
         false},
        {"both linked right clips close gaps", "V1: *A[0,1) *B[2,3)=1\nA1: *a[0,1) *b[2,3)=1\n", true},
        {"the partner's gap on a disabled track", "V1: *A[0,1) *B[2,3)=1\nA1 off: *a[0,1) *b[2,3)=1\n", false},
        {"a linked gap and a free one", "V1: *A[0,1) *B[2,3)=1 *C[4,5)\nA1: b[2,3)=1\n", true},
    };
    for (const auto& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.timeline), "") << c.name;
        TwTimelineTracks v(w.timeline);
        EXPECT_EQ(v.CompactifySelClipsEnabled(), c.enabled) << c.name;
        EXPECT_EQ(v.CompactifySelClipsEnabled(), c.enabled) << c.name << " (asked again)";
    }
}

// The resync answers the number of selected clips whose partner was out of step with them, in
// every mode; pairs already in step are not counted.
TEST(Edit, ResyncCountsThePartnersOutOfStep)
{
    struct Case {
        const char* timeline;
        int mode, count;
    } cases[] = {
        {"V1: *A[2,6)=1\nA1: a[0,4)=1\n", 0, 1},
        {"V1: *A[2,6)=1 *B[8,10)=2\nA1: a[0,4)=1 b[7,9)=2\n", 0, 2},
        {"V1: *A[2,6)=1 *B[8,10)=2\nA1: a[0,4)=1 b[7,9)=2\n", 2, 2},
        {"V1: *A[2,6)=1 *B[8,10)=2\nA1: a[2,6)=1 b[7,9)=2\n", 0, 1},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.timeline), "") << c.timeline;
        int n = -1;
        locked([&] { n = VmResyncSelectedClips(w.timeline, c.mode, 25); });
        EXPECT_EQ(n, c.count) << c.timeline << " mode " << c.mode;
    }
}

TEST(Edit, LinksDetachAndResync)
{
    runRows({
        {"resync in fill mode links and aligns, moves nothing",
         "V1: *A[2,6){5}=1\nA1: a[0,4)=1\n",
         [](World&, TwTimelineTracks& v) {
             v.SetClipDropMode(0);
             v.ResyncSelClips();
         },
         "V1: *A[2,6){5}=1\nA1: a[0,4){5}=1\n",
         {"Resync clips"}},
        {"resync in overwrite mode moves the partner",
         "V1: *A[2,6){5}=1\nA1: a[0,4)=1 b[4,5)\n",
         [](World&, TwTimelineTracks& v) {
             v.SetClipDropMode(2);
             v.ResyncSelClips();
         },
         "V1: *A[2,6){5}=1\nA1: a[2,6){5}=1\n",
         {"Resync clips"}},
        {"a pair in sync missing one link is linked without undo", "V1: *A[2,6)\nA1: a[2,6)\n",
         [](World& w, TwTimelineTracks& v) {
             locked([&] { TwClipDDOf(F(w, "A"))->linkedClipId = F(w, "a")->id; });
             v.ResyncSelClips();
         },
         "V1: *A[2,6)=1\nA1: a[2,6)=1\n"},
        {"three frames or less: both own transitions go", "V1: *c[2,2.1)=1\nV2: ~i[0,1) p[0,5)=1\n",
         [](World& w, TwTimelineTracks&) { locked([&] { VmResyncSelectedClips(w.timeline, 2, 25); }); },
         "V1: *c[2,2.1)=1\nV2: p[2,2.1)=1\n"},
        {"a partner on a disabled track is not found by the command", "V1: *A[2,6)=1\nA1 off: a[0,4)=1\n",
         [](World& w, TwTimelineTracks& v) {
             EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 1), 1);
             v.ResyncSelClips();
         },
         "V1: *A[2,6)=1\nA1 off: a[0,4)=1\n"},
        {"a partner is stretched only to its media's full length",
         "V1: *A[0,5)=1\nA1: a[1,2)=1\n",
         [](World& w, TwTimelineTracks& v) {
             locked([&] { setMediaRange(F(w, "a"), 0, 3); });
             v.SetClipDropMode(1);
             v.ResyncSelClips();
         },
         "V1: *A[0,5)=1\nA1: a[0,3)=1\n",
         {"Resync clips"}},
        {"detach with a dangling link: the enable test changes nothing",
         "V1: *A[0,2)=1 *B[2,4)\nA1: a[0,2)=1\n",
         [](World& w, TwTimelineTracks& v) {
             locked([&] { TwClipDDOf(F(w, "B"))->linkedClipId = 999; });
             EXPECT_EQ(v.VmDetachSelClips(w.timeline, 0), 1);
             EXPECT_EQ(TwClipDDOf(F(w, "B"))->linkedClipId, 999u);
             EXPECT_EQ(TwClipDDOf(F(w, "A"))->linkedClipId, F(w, "a")->id);
             v.DetachSelClips();
         },
         "V1: *A[0,2) *B[2,4)\nA1: a[0,2)\n",
         {"Detach clips"}},
    });
}

// Resync leaves the partner within its media and off its neighbours: each row moved a sound under
// its picture's crossfade onto media it has not, or over the sound after it.
TEST(Edit, ResyncKeepsThePartnerWithinItsMediaAndOffItsNeighbours)
{
    auto resync = [](int mode, const char* limited, double earliest, double latest) {
        return [=](World& w, TwTimelineTracks& v) {
            if (limited) locked([&] { setMediaRange(F(w, limited), earliest, latest); });
            v.SetClipDropMode(mode);
            v.ResyncSelClips();
        };
    };
    runRows({
        {"insert: the sound after it is pushed as far as the partner grows",
         "V1: *A[0,2.72)=1\nA1: *a[0,2.44)=1 b[2.44,4.84)\n", resync(1, nullptr, 0, 0),
         "V1: *A[0,2.72)=1\nA1: *a[0,2.72)=1 b[2.72,5.12){2.44}\n", {"Resync clips"}},
        {"overwrite: not onto media before its earliest time",
         "V1: A[0.4,2) ~t[1.84,2) *B[1.84,3.36)=1\nA1: *b[1.92,3.36)=1\n", resync(2, "b", 1.92, 3.36), "V1: A[0.4,2) ~t[1.84,2) *B[1.84,3.36)=1\nA1: *b[1.92,3.36)=1\n",
         {"Resync clips"}},
        {"fill: not given media before its earliest time",
         "V1: A[0.4,2) ~t[1.84,2) *B[1.84,3.36)=1\nA1: *b[1.92,3.36)=1\n", resync(0, "b", 1.92, 3.36), "V1: A[0.4,2) ~t[1.84,2) *B[1.84,3.36)=1\nA1: *b[1.92,3.36)=1\n",
         {"Resync clips"}},
    });
}

TEST(Edit, RefreshLength)
{
    auto media = [](World& w, const char* t, double len) {
        locked([&] {
            TwClip* c = F(w, t);
            c->sourceOutT = c->sourceInT + len;
        });
    };
    runRows({
        {"growing with nothing behind carries the fade-out", "V1: A[0,4) ~o[3,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 6);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,6) ~o[5,6)\n"},
        {"growing into a touching clip pushes it and its link", "V1: A[0,4) B[4,6)=1\nA1: b[4,6)=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 5);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,5) B[5,7){4}=1\nA1: b[5,7){4}=1\n"},
        {"growing carries the linked clip that starts and trims alike", "V1: A[0,4)=1\nA1: a[0,4)=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 5);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,5)=1\nA1: a[0,5)=1\n"},
        {"mode 0 leaves the linked clip", "V1: A[0,4)=1\nA1: a[0,4)=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 5);
             TwClipRefreshLength(F(w, "A"), 0);
         },
         "V1: A[0,5)=1\nA1: a[0,4)=1\n"},
        {"a linked clip starting elsewhere does not grow", "V1: A[0,4)=1\nA1: a[1,5)=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 5);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,5)=1\nA1: a[1,5)=1\n"},
        {"shrinking carries the linked clip that ends and trims alike", "V1: A[0,4)=1\nA1: a[0,4)=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3)=1\nA1: a[0,3)=1\n"},
        {"shrinking leaves a linked clip that shows another part of the media", "V1: A[0,4)=1\nA1: a[0,4){1}=1\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3)=1\nA1: a[0,4){1}=1\n"},
        {"shrinking closes the gap behind", "V1: A[0,4) B[4,6)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3) B[3,5){4}\n"},
        {"shrinking closes the gaps behind the clip and behind its linked clip",
         "V1: A[0,4)=1 B[4,6)\nA1: a[0,4)=1 b[4,6)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3)=1 B[3,5){4}\nA1: a[0,3)=1 b[3,5){4}\n"},
        {"shrinking splits overlapping fades on frames", "V1: ~i[0,2) A[0,4) ~o[2,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: ~i[0,1.48)^1 A[0,3) ~o[1.52,3)^3\n"},
        // Split on the grid the fade-out would start at the new end: it starts a frame before
        // the fade-in's end instead.
        {"shrinking keeps a split fade-out a frame long", "V1: ~i[0,2) A[0,4) ~o[3,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 1);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: ~i[0,1)^1 A[0,1) ~o[0.96,1)\n"},
        {"growing into a clip behind a gap pushes it by what the gap cannot take", "V1: A[0,4) B[5,7)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 6);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,6) B[6,8){5}\n"},
        {"a gap as wide as the growth takes it all", "V1: A[0,4) B[6,8)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 6);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,6) B[6,8)\n"},
        {"shrinking to two frames loses the fade-out", "V1: A[0,4) ~o[3,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 0.08);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,0.08)\n"},
        {"shrinking to three frames keeps it, moved back with the end", "V1: A[0,4) ~o[3.96,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 0.12);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,0.12) ~o[0.08,0.12)\n"},
        {"shrinking by more than the fade-out moves it back", "V1: A[0,4) ~o[3,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3) ~o[2,3)\n"},
        {"a fade-out longer than the new length covers the clip", "V1: A[0,4) ~o[1,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 1);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,1) ~o[0,1)\n"},
        {"shrinking by less than the fade-out shortens it", "V1: A[0,4) ~o[2,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 3.5);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,3.5) ~o[2,3.5)^3\n"},
        {"media below a frame gets one frame", "V1: A[0,4)\n",
         [&](World& w, TwTimelineTracks&) {
             media(w, "A", 0.01);
             TwClipRefreshLength(F(w, "A"), 1);
         },
         "V1: A[0,0.04)\n"},
    });
}

TEST(Edit, MoveInsertAndRipplePush)
{
    auto move = [](const char* t, const char* tr, double from, double to, int mode) {
        return [=](World& w, TwTimelineTracks&) {
            locked([&] { TwClipMoveInsert(F(w, t), track(w.timeline, tr), from, to, mode, 25); });
        };
    };
    runRows({
        {"insert into a gap long enough moves nothing", "V1: A[0,2) B[6,8)\nV2: X[10,12)\n", move("X", "V1", 4, 6, 1),
         "V1: A[0,2) X[4,6){10} B[6,8)\nV2:\n"},
        {"insert into a gap too short pushes the next clip", "V1: A[0,2) B[6,8) C[8,9)\nV2: X[10,12)\n",
         move("X", "V1", 5, 7, 1), "V1: A[0,2) X[5,7){10} B[7,9){6} C[9,10){8}\nV2:\n"},
        {"moved into three frames a clip loses its fades", "V1:\nV2: ~i[10,11) X[10,14) ~o[13,14)\n",
         move("X", "V1", 0, 0.12, 1), "V1: X[0,0.12){10.5}\nV2:\n"}, // trimmed to the cut points first
        {"a moved clip's fade-in over another's end becomes a transition", "V1: A[0,4)\nV2: ~i[10,11) X[10,14)\n",
         move("X", "V1", 3.5, 7.5, 2), "V1: A[0,4.5) ~i[3.5,4.5) X[3.5,7.5){10}\nV2:\n"},
        {"an overwrite ending at a fade-in's cut point leaves the faded clip whole",
         "V1: ~i[2,4) B[2,8)\nV2: X[10,11)\n", move("X", "V1", 1, 3, 2), "V1: X[1,3){10} ~i[2,4) B[2,8)\nV2:\n"},
        {"a linked clip ending before the pushed bounds stays", "V1: A[0,2) B[2,4)=1\nA1: b[0,1)=1\n",
         [](World& w, TwTimelineTracks&) { locked([&] { TwShiftClipsRightRecursive(F(w, "A"), 1); }); },
         "V1: A[1,3){0} B[3,5){2}=1\nA1: b[0,1)=1\n"},
        {"the push carries a linked clip and its followers", "V1: A[0,2) B[2,4)=1\nA1: b[2,4)=1 c[4,5)\n",
         [](World& w, TwTimelineTracks&) { locked([&] { TwShiftClipsRightRecursive(F(w, "A"), 1); }); },
         "V1: A[1,3){0} B[3,5){2}=1\nA1: b[3,5){2}=1 c[5,6){4}\n"},
    });
}

// A pushed fade-out that passes the next clip's own fade-in (or its cut point) takes that fade's
// place: the next clip starts at the fade-in's cut point when the pushed fade starts before the
// clip, else at the pushed fade's start; the fade-in goes and the fade-out spans the overlap.
TEST(Edit, APushedFadeOutReplacesTheNextClipsFadeIn)
{
    auto push = [](World& w, TwTimelineTracks&) { locked([&] { TwShiftClipsRightRecursive(F(w, "A"), 1.5); }); };
    runRows({
        {"the pushed fade starts before the next clip", "V1: A[0,4) ~o[3,4)^3.5 ~i[5,6)^5.2 B[5,10)\n", push,
         "V1: A[1.5,5.5){0} ~o[5.2,5.5)^5.2 B[5.2,10)\n"},
        {"the pushed fade starts inside the next clip", "V1: A[0,4) ~o[3,4)^3.2 ~i[4.2,5.2)^5 B[4.2,10)\n", push,
         "V1: A[1.5,5.5){0} ~o[4.5,5.5)^4.7 B[4.5,10)\n"},
        // Pushed far enough to carry the next clip along, whose fade-in the pushed clip's new
        // end then covers: the fade-in goes, the next clip starts at its cut point moved by its
        // own push, and the fade-out spans the overlap.
        {"the next clip carried along past its fade-in", "V1: A[0,4) ~o[3,4) ~i[5,6) B[5,9)\n",
         [](World& w, TwTimelineTracks&) { locked([&] { TwShiftClipsRightRecursive(F(w, "A"), 3); }); },
         "V1: A[3,7){0} ~o[6.5,7)^6.5 B[6.5,10){5.5}\n"},
    });
}

// A pushed clip whose previous clip stays: that clip overlapping the pushed start by more than
// 1e-5 keeps the in-transition between the two; an overlap of exactly 1e-5 counts as none, and
// the transition keeps its moved range from the previous clip's end.
TEST(Edit, APushedInTransitionAgainstAStillClipByTheTolerance)
{
    auto push = [](World& w, TwTimelineTracks&) { locked([&] { TwShiftClipsRightRecursive(F(w, "C"), 1); }); };
    runRows({
        {"overlap of two tolerances", "V1: B[0,4.00002) ~i[3,4) C[3,8)\n", push,
         "V1: B[0,4.00002) ~i[4,4.00002)^4.00002 C[4,9){3}\n"},
        {"overlap of one tolerance", "V1: B[0,4.00001) ~i[3,4) C[3,8)\n", push,
         "V1: B[0,4.00001) ~i[4.00001,5) C[4,9){3}\n"},
    });
}

TEST(Edit, PlacementRefusals)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    QString none;
    XoDNDData own(w.timeline, &none);
    v.SetClipDropMode(1);
    EXPECT_EQ(v.PlaceClipFromTime(&own, 1, 2, nullptr), nullptr);
    XoDNDData effect(w.clipEffect, &none);
    const double still = VaVavure::StillLength;
    VaVavure::StillLength = 0;
    v.SetClipDropMode(0);
    TwClip* c = v.PlaceClipFromTime(&effect, 6, 6, nullptr); // no length: one second
    VaVavure::StillLength = still;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->end - c->start, 1.0);
    EXPECT_EQ(v.pointerTime, 1.0);
}

// A timeline placed by a drop is as long as the span of all its clips, selected or not.
TEST(Edit, ATimelinePlacedSpansAllItsClips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.resize(1000, 100);
    v.SetTimesnap(25);
    VmTimeline* other;
    {
        XoAccessLocker lock;
        other = w.project->addTimeline(nullptr);
        VmTrack* t = other->addTrack(nullptr);
        t->kind = 1;
        ASSERT_TRUE(t->clipPlaceNew(w.clipEffect, 1, 2.5, 0));
        TwClip* second = t->clipPlaceNew(w.clipEffect, 2.5, 4, 0);
        ASSERT_TRUE(second);
        TwClipEx(second).select(1);
    }
    QString n;
    XoDNDData d(other, &n);
    v.SetClipDropMode(0);
    TwClip* c = v.PlaceClipFromTime(&d, 6, 6, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_DOUBLE_EQ(c->start, 6);
    EXPECT_DOUBLE_EQ(c->end, 9);
}

// A timeline's media limits run from 0 to the end of time around the span of its clips: placed
// with an insert at the middle of a fade-out, its head reaches back into the fade by the room
// before its first clip, no further than the fade's start, and the fade runs from there.
// A media record of video alone without length is a still picture: it takes the drop range's
// length. Any length, however short, or any other stream makes it a moving clip of its own
// length, and one too short for a clip takes the default length.
TEST(Edit, AStillPictureTakesTheDropRange)
{
    const double keep = VaVavure::StillLength;
    VaVavure::StillLength = 0;
    struct Case {
        const char* name;
        unsigned flags;
        double len;
        double end; // of the clip dropped over [2, 5]
    } cases[] = {
        {"a still picture", 1, 0, 5},
        {"video of 1e-5 s", 1, 1e-5, 2 + 1e-5},
        {"video of 2 s", 1, 2, 4},
        {"video and sound without length: one second", 3, 0, 3},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, "V1:\n"), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        v.SetClipDropMode(0);
        t_TwMedia* m = makeMedia("/media/x.png", c.flags, 0, c.len);
        QString n = QStringLiteral("X");
        XoDNDData p(m, &n);
        TwClip* clip = v.PlaceClipFromTime(&p, 2, 5, track(w.timeline, "V1"));
        std::free(m);
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(clip->start, 2) << c.name;
        EXPECT_DOUBLE_EQ(clip->end, c.end) << c.name;
    }
    VaVavure::StillLength = keep;
}

TEST(Edit, ATimelineInsertedIntoAFadeHasHeadRoomFromZero)
{
    struct Case {
        double innerStart;
        double start, fadeStart; // the placed clip's start and the fade's after the drop
    } cases[] = {
        {0.25, 3.25, 3.25}, // 0.25 s of room: the clip starts 0.25 s early, the fade with it
        {2, 3, 3},          // more room than the fade: the fade's start
        {0, 3.5, 3.5},      // none: the fade starts with the clip
    };
    for (const Case& k : cases) {
        World w;
        ASSERT_EQ(build(w, "V1: A[0,4) ~f[3,4)\n"), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        VmTimeline* other;
        {
            XoAccessLocker lock;
            other = w.project->addTimeline(nullptr);
            VmTrack* t = other->addTrack(nullptr);
            t->kind = 1;
            ASSERT_TRUE(t->clipPlaceNew(w.clipEffect, k.innerStart, k.innerStart + 2, 0));
        }
        QString n;
        XoDNDData d(other, &n);
        v.SetClipDropMode(1);
        TwClip* c = v.PlaceClipFromTime(&d, 3.5, 3.5, nullptr);
        ASSERT_NE(c, nullptr) << k.innerStart;
        XoAccessLocker lock;
        EXPECT_DOUBLE_EQ(c->start, k.start) << k.innerStart;
        EXPECT_DOUBLE_EQ(c->end, 5.5) << k.innerStart;
        TwClip* f = track(w.timeline, "V1")->transitionFirst();
        ASSERT_NE(f, nullptr) << k.innerStart;
        EXPECT_DOUBLE_EQ(f->start, k.fadeStart) << k.innerStart;
    }
}

namespace {
int g_freed = 0;
int countFree(t_XoHostInfo*, void* data)
{
    ++g_freed;
    std::free(data);
    return 1;
}
} // namespace

TEST(Edit, EffectReplacementFreesTheOldUserData)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    XoAccessLocker lock;
    TwClip* c = F(w, "A");
    w.clipEffect->DeleteUserData = reinterpret_cast<void*>(&countFree);
    c->userData = std::malloc(16);
    g_freed = 0;
    c->effectSet(w.audioEffect);
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(c->userData, nullptr);
    w.clipEffect->DeleteUserData = nullptr;
}

TEST(Edit, ResyncEnableTest)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[2,6)=1 *B[7,9)=2\nA1: a[0,4)=1 b[7,9)=2\n"), "");
    XoAccessLocker lock;
    EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 1), 1);
    EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 0), 1); // a can cover A's range: it touches the gap
    ASSERT_EQ(build(w, "V1: *A[2,6)=1\nA1: a[0,3)=1 x[3,4)\n"), "");
    EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 0), 0); // x is in the way in fill mode
    // a starts at the end of the gap and ends exactly where A does: together they cover A.
    ASSERT_EQ(build(w, "V1: *A[2,6)=1\nA1: a[4,6)=1 x[6,8)\n"), "");
    EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 0), 1);
    ASSERT_EQ(build(w, "V1: *A[2,6)=1\nA1: a[2,6)=1\n"), "");
    EXPECT_EQ(ResyncClipsIsEnabled(w.timeline, 1), 0); // already in sync
}

TEST(Edit, PlanningStartsFromZero)
{
    // A plan made for a disabled track is never carried out; a later planning must not run it.
    World w;
    ASSERT_EQ(build(w, "V1 off: *A[0,2) B[2,4)\nV2: *C[0,2) D[2,4)\n"), "");
    TwTimelineTracks v(w.timeline);
    v.DeleteSelClips(1);
    EXPECT_EQ(dump(w.timeline), "V1 off: *A[0,2) B[2,4)\nV2: D[0,2){2}\n");
    {
        XoAccessLocker lock;
        track(w.timeline, "V1")->switchedOff = 0;
        F(w, "A")->leftSelected = F(w, "A")->rightSelected = 0;
    }
    v.CompactifySelClips(); // nothing to condense; the shifts run anyway
    EXPECT_EQ(dump(w.timeline), "V1: A[0,2) B[2,4)\nV2: D[0,2){2}\n");
    EXPECT_EQ(w.undo, std::vector<std::string>{"Delete selected clips"});
}

// The offset check holds each planned shift behind the shifted end of the clip before it, time 0
// for a first clip; a held clip's linked clip takes the same shift; shifts with room stay.
TEST(Edit, OffsetCheckHoldsShiftsBehindThePreviousShiftedEnd)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::pair<const char*, double>> planned, held;
    } cases[] = {
        {"a first clip stops at 0", "V1: A[1,2) B[2,4)\n", {{"A", -3}, {"B", -3}}, {{"A", -1}, {"B", -1}}},
        {"after a clip that stays", "V1: A[0,2) B[3,5) C[6,7)\n", {{"B", -2}, {"C", -0.5}}, {{"B", -1}, {"C", -0.5}}},
        {"the linked clip follows", "V1: A[0,2) B[3,5)=1\nA1: b[3,5)=1\n", {{"B", -2}, {"b", -2}},
         {{"B", -1}, {"b", -1}}},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.text), "") << c.name;
        XoAccessLocker lock;
        for (const auto& [t, d] : c.planned) TwClipDDOf(F(w, t))->shiftRoom = d;
        TwClipsOffsetCheck(F(w, "A")->trackp->clipMatFirst());
        for (const auto& [t, d] : c.held) EXPECT_NEAR(TwClipDDOf(F(w, t))->shiftRoom, d, 1e-9) << c.name << " " << t;
    }
}

// A key step in insert mode whose new start falls inside a stretch that a clip left unselected
// takes on the first selected clip's track finds no free place nearer than where it is: nothing
// moves and nothing is recorded. The same step over a free stretch moves.
TEST(Edit, AnInsertStepOntoATakenStretchOfTheFirstSelectedClipsTrackDoesNothing)
{
    struct Case {
        const char* text;
        bool moves;
    } cases[] = {
        {"V1: B[0,2) *A[2,4)\nA1: *a[0,1) c[1,4)\n", false},
        {"V1: *B[0,2) *A[2,4)\nA1: *a[0,1) c[1,4)\n", true},
    };
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.text), "");
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        v.SetTimeSegment(0, 4);
        TwSplitArray points;
        for (double p : {0.0, 1.0, 2.0, 4.0}) points.add(p);
        v.SetFragm(&points);
        v.SetClipDropMode(1);
        v.ShiftSelectedClips(1.0 / 25);
        if (c.moves) {
            EXPECT_NE(dump(w.timeline), c.text);
            EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"}) << c.text;
        } else {
            EXPECT_EQ(dump(w.timeline), c.text);
            EXPECT_TRUE(w.undo.empty()) << c.text;
        }
    }
}

TEST(Edit, TrackSelectedDeleteClearsTransitionsWithNeitherSide)
{
    World w;
    ASSERT_EQ(build(w, "V1: *A[0,2) ~t[3,4) B[5,6) ~u[5.5,6.5) C[5.5,8)\n"), "");
    XoAccessLocker lock;
    EXPECT_EQ(VmTrackSelClipsDelete(track(w.timeline, "V1"), 0), 2);
    EXPECT_EQ(dump(w.timeline), "V1: B[5,6) ~u[5.5,6.5) C[5.5,8)\n");
}

TEST(Edit, ResyncFindsAnUnlinkedPartnerByItsMediaFile)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nV2:\nA1:\n"), "");
    auto effect = [](const char* name, bool audio) {
        auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
        e->df = new DForm;
        e->df->fieldAdd(DF_MEDIA, "Media", 1);
        e->hasCode = true;
        (audio ? e->RenderAudioFunction : e->RenderVideoFunction) = reinterpret_cast<void*>(&countFree);
        return e;
    };
    TwEffect* ve = effect("Media video", false);
    TwEffect* ae = effect("Media audio", true);
    t_TwMedia* same = makeMedia("/media/take1.dv", 3, 0, 10);
    t_TwMedia* other = makeMedia("/media/take2.dv", 3, 0, 10);
    {
        XoAccessLocker lock;
        auto put = [&](TwEffect* e, const char* tr, double s, double en, t_TwMedia* m, const char* title) {
            auto* c = new TwClip(e);
            e->df->dataMediaSet(c->data, 0, 0, m);
            TwClipDDOf(c)->title = new QString(QString::fromLatin1(title));
            c->leftSelected = c->rightSelected = 1;
            track(w.timeline, tr)->clipPlace(c, s, en);
        };
        put(ve, "V1", 2, 6, same, "v");
        put(ve, "V2", 0, 4, same, "w");  // same file, same kind: never a partner
        put(ae, "A1", 0, 4, other, "o"); // another file
        put(ae, "A1", 5, 9, same, "s");
    }
    TwTimelineTracks v(w.timeline);
    v.ResyncSelClips(); // fill mode: links, moves nothing
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwClipEx(F(w, "v")).linkedClip(), F(w, "s"));
        EXPECT_EQ(TwClipEx(F(w, "s")).linkedClip(), F(w, "v"));
        EXPECT_EQ(TwClipEx(F(w, "w")).linkedClip(), nullptr);
        EXPECT_EQ(TwClipEx(F(w, "o")).linkedClip(), nullptr);
        delete w.project;
        w.project = new TwProject;
        w.timeline = w.project->addTimeline(nullptr);
    }
    std::free(same);
    std::free(other);
    for (TwEffect* e : {ve, ae}) {
        delete e->df;
        delete e;
    }
}

namespace {
// The state after an edit of each kind against the state before: the check that reads the
// plug-ins' in and out points only when everything else is the same answers as the comparison
// of the two whole states.
TEST(Edit, EditStateCheckAnswersAsTheWholeComparison)
{
    const char* before = "V2: C[0,3)=x\nV1: A[0,4){2} ~t[3.5,4.5) B[4,8)\nA1: c[0,3)=x\n";
    const std::vector<std::pair<const char*, std::function<void(World&)>>> edits = {
        {"nothing", [](World&) {}},
        {"a clip moved", [](World& w) { locked([&] { F(w, "B")->move(F(w, "B")->start + 1, F(w, "B")->end + 1, nullptr, 0); }); }},
        {"only the in point", [](World& w) { locked([&] { F(w, "A")->Trim(3, 7); }); }},
        {"the in point back", [](World& w) { locked([&] { F(w, "A")->Trim(2, 6); }); }},
        {"a cut point", [](World& w) { locked([&] { TwClipDDOf(F(w, "t"))->cutPoint = 3.75; }); }},
        {"a link", [](World& w) { locked([&] { TwClipDDOf(F(w, "C"))->linkedClipId += 1; }); }},
        {"a clip gone", [](World& w) { locked([&] { delete F(w, "C"); }); }},
        {"a track more", [](World& w) { locked([&] { w.timeline->addTrack(nullptr); }); }},
    };
    for (const auto& [name, edit] : edits) {
        World w;
        ASSERT_EQ(build(w, before), "") << name;
        const TwTimelineEditState start = TwTimelineEditStateOf(w.timeline);
        EXPECT_TRUE(TwTimelineEditStateIs(w.timeline, start)) << name;
        edit(w);
        const TwTimelineEditState now = TwTimelineEditStateOf(w.timeline);
        EXPECT_EQ(TwTimelineEditStateIs(w.timeline, start), now == start) << name;
        EXPECT_TRUE(TwTimelineEditStateIs(w.timeline, now)) << name;
    }
    World w;
    ASSERT_EQ(build(w, before), "");
    EXPECT_FALSE(TwTimelineEditStateIs(w.timeline, TwTimelineEditState{}));
    EXPECT_TRUE(TwTimelineEditStateIs(nullptr, TwTimelineEditState{}));
    EXPECT_FALSE(TwTimelineEditStateIs(nullptr, TwTimelineEditStateOf(w.timeline)));
}
} // namespace

namespace {
std::vector<QString> g_shiftMessages;
void keepShiftMessage(const QString& m) { g_shiftMessages.push_back(m); }
} // namespace

// A key step tells the time range it moved: of the clips selected whole, or, when edges are
// selected, of every item with a selected edge.
TEST(Edit, AKeyStepShowsTheRangeOfWhatItMoved)
{
    struct Case {
        const char* name;
        const char* text;
        bool leftEdgeOfB; // else B is selected whole
        double dt;
        const char* after;
        double from, to;
    } cases[] = {
        {"whole clip", "V1: A[0,0.5) *B[1,2) C[4,5)\n", false, 1.0 / 25, "V1: A[0,0.5) *B[1.04,2.04){1} C[4,5)\n", 1.04,
         2.04},
        {"left edge", "V1: A[0,0.5) B[1,2) C[4,5)\n", true, -1.0 / 25, "V1: A[0,0.5) B[0.96,2) C[4,5)\n", 0.96, 2},
    };
    TwSetMessageHook(&keepShiftMessage);
    for (const Case& c : cases) {
        World w;
        ASSERT_EQ(build(w, c.text), "") << c.name;
        if (c.leftEdgeOfB) {
            XoAccessLocker lock;
            TwClipEx(find(w.timeline, "B")).leftSelect(true);
        }
        TwTimelineTracks v(w.timeline);
        v.resize(1000, 100);
        v.SetTimesnap(25);
        v.SetTimeSegment(0, 6);
        v.SetClipDropMode(0);
        g_shiftMessages.clear();
        v.ShiftSelectedClips(c.dt);
        EXPECT_EQ(dump(w.timeline), c.after) << c.name;
        EXPECT_EQ(w.undo, std::vector<std::string>{"Move clips"}) << c.name;
        ASSERT_EQ(g_shiftMessages.size(), 1u) << c.name;
        EXPECT_EQ(g_shiftMessages[0], QLatin1Char('[') + XoTimeToString(c.from) + QStringLiteral(", ") +
                                          XoTimeToString(c.to) + QStringLiteral("[ = ") + XoTimeToString(c.to - c.from))
            << c.name;
    }
    TwSetMessageHook(nullptr);
}
