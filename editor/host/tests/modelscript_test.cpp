/*
 * Runs small scripts against live projects, timelines, tracks, clips and shapes, then compares
 * both what the scripts recorded and the state of the model afterwards. A test calls kernel()
 * first and empties g_out before a run. It passes C++ objects to the script as address literals,
 * and the script's Record calls append text to g_out, with pointers written as addresses. Expected
 * values are therefore strings too. Apart from scripts, changes to the structure of the model are
 * made under XoAccessLocker, the lock that the script functions also wait for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "modelscript.h"
#include "scriptfixture.h"
#include "scriptengine.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twgeo.h"
#include "twproject.h"
#include "twprojectcallbacks.h"
#include "vavavure.h"
#include "xoaccess.h"

using namespace scriptfixture;

namespace {

// Tracks from the top: name and kind.
std::string layout(VmTimeline* tl)
{
    std::string s;
    for (VmTrack* t = tl->upperTrack(); t; t = t->below) {
        if (!s.empty()) s += ' ';
        s += t->name.toStdString() + ":" + std::to_string(t->kind);
    }
    return s;
}

// A project with one timeline holding the named tracks, top first ("V1:1 A1:2").
struct Fixture {
    TwProject* pj;
    VmTimeline* tl;
    explicit Fixture(std::vector<std::pair<const char*, uint32_t>> tracks)
    {
        pj = new TwProject;
        // Held until the constructor ends, so the timeline and all its tracks are built under one
        // lock.
        XoAccessLocker lock;
        tl = pj->addTimeline(nullptr);
        // addTrack puts a track at the bottom.
        for (const auto& [name, kind] : tracks) {
            VmTrack* t = tl->addTrack(nullptr);
            t->name = name;
            t->kind = kind;
        }
    }
    // Deleting the project also deletes its timeline, so tl needs no delete of its own.
    ~Fixture() { delete pj; }
    // Counts from 1 at the top, while TwTrackNumber in scripts counts from 0: track(1) is the
    // track whose script number is 0.
    VmTrack* track(int n) const { return tl->trackFindByNumber(n); }
};

struct Case {
    std::vector<std::pair<const char*, uint32_t>> tracks;
    const char* script;           // "@" stands for the timeline
    std::vector<std::string> out; // "#n" stands for the address of track number n
    const char* after;            // the tracks afterwards
};

} // namespace

TEST(ModelScript, TracksTable)
{
    kernel();
    // Kind 1 is video and kind 2 is audio. A track of kind 0 counts as video, as the K0 case
    // shows.
    const std::vector<std::pair<const char*, uint32_t>> vvaa = {{"V1", 1}, {"V2", 1}, {"A1", 2}, {"A2", 2}};
    // A new video track goes below the last video track, or to the top when there is none: V1 A1
    // V2 gives V1 A1 V2 N, and a lone A1 gives V above A1. A new audio track goes to the bottom. A
    // track added without a name is called after the number of tracks, so the second one becomes
    // "Track 2". Null arguments give null, -1 or 0 and are not script errors, and the track from
    // XoPreviousTrack() cannot be deleted.
    const Case cases[] = {
        {vvaa,
         "TwTrack *n = (TwTrack *)0x0; TwTrack *t; t = TwTrackFirst( @ ); RecordI( TwTrackNumber( t ) );"
         " RecordI( TwTrackNumber( TwTrackNext( t ) ) ); RecordI( TwTrackNumber( n ) );"
         " RecordI( VmTrackNumber( TwTrackBelow( TwTrackBelow( TwTrackBelow( t ) ) ) ) );",
         {"0", "1", "-1", "3"},
         "V1:1 V2:1 A1:2 A2:2"},
        {vvaa,
         "TwTrack *t; t = TwAddVideoTrack( @, \"N\" ); RecordI( TwTrackNumber( t ) );",
         {"2"},
         "V1:1 V2:1 N:1 A1:2 A2:2"},
        {{{"V1", 1}, {"A1", 2}, {"V2", 1}},
         "RecordI( TwTrackNumber( TwAddVideoTrack( @, \"N\" ) ) );",
         {"3"},
         "V1:1 A1:2 V2:1 N:1"},
        {{},
         "TwAddVideoTrack( @ ); TwAddAudioTrack( @, \"Snd\" ); TwAddVideoTrack( @, \"Pic\" );",
         {},
         "Track 1:1 Pic:1 Snd:2"},
        {{{"A1", 2}}, "TwAddAudioTrack( @ ); TwAddVideoTrack( @, \"V\" );", {}, "V:1 A1:2 Track 2:2"},
        {{{"A1", 2}, {"K0", 0}, {"A2", 2}},
         "RecordS( TwTrackName( TwTrackFirstVideo( @ ) ) ); RecordS( TwTrackName( TwTrackFirstAudio( @ ) ) );"
         " RecordI( VmTrackIsVideo( TwTrackByName( @, \"K0\" ) ) ); RecordI( VmTrackIsAudio( TwTrackByName( @, \"K0\" "
         ") ) );"
         " RecordS( TwTrackName( TwTrackNextVideo( TwTrackFirst( @ ) ) ) );"
         " RecordTr( TwTrackNextVideo( TwTrackByName( @, \"K0\" ) ) ); RecordTr( TwTrackByName( @, \"none\" ) );",
         {"K0", "A1", "1", "0", "K0", addr(nullptr), addr(nullptr)},
         "A1:2 K0:0 A2:2"},
        {{{"A1", 2}, {"A2", 2}},
         "TwTimeline *n = (TwTimeline *)0x0; RecordTr( TwTrackFirstVideo( @ ) ); RecordTr( TwTrackFirst( n ) );",
         {addr(nullptr), addr(nullptr)},
         "A1:2 A2:2"},
        {{{"V1", 1}, {"V2", 1}, {"V3", 1}},
         "TwTrack *n = (TwTrack *)0x0; unsigned two = 2; RecordTr( TwTrackById( @, two ) ); RecordTr( TwTrackAbove( "
         "TwTrackById( @, two ) ) ); RecordI( TwTrackDelete( TwTrackByName( @, \"V2\" ) ) );"
         " RecordI( TwTrackDelete( n ) ); RecordI( TwTrackDelete( XoPreviousTrack() ) );",
         {"#2", "#1", "1", "0", "0"},
         "V1:1 V3:1"},
    };
    for (const Case& c : cases) {
        // Built anew for every case, since the scripts add and delete tracks.
        Fixture f(c.tracks);
        std::vector<std::string> expected;
        // Addresses are resolved before the script runs, because the last case deletes track 2 and
        // it could not be looked up afterwards.
        for (const std::string& o : c.out) expected.push_back(o[0] == '#' ? addr(f.track(std::stoi(o.substr(1)))) : o);
        g_out.clear();
        std::string message;
        EXPECT_TRUE(run(withAddress(c.script, f.tl), &message)) << c.script << ": " << message;
        EXPECT_EQ(g_out, expected) << c.script;
        EXPECT_EQ(layout(f.tl), c.after) << c.script;
    }
}

TEST(ModelScript, TrackIdSelectionAndBackTrack)
{
    kernel();
    Fixture f({{"V1", 1}, {"V2", 1}});
    // Only the second track is selected, so the script must record 0 and then 1.
    f.track(2)->selected = 1;
    g_out.clear();
    std::string message;
    EXPECT_TRUE(run(withAddress("TwTrack *t; t = TwTrackFirst( @ ); RecordI( TwTrackIsSelected( t ) );"
                                " RecordI( TwTrackIsSelected( TwTrackNext( t ) ) ); RecordU( t->id() );"
                                " TwTrack *b; b = XoPreviousTrack(); RecordU( b->id() );",
                                f.tl),
                    &message))
        << message;
    // The track from XoPreviousTrack() is not part of the timeline and has the fixed id -9.
    // RecordU keeps the sign.
    EXPECT_EQ(g_out, (std::vector<std::string>{"0", "1", std::to_string(f.track(1)->id), "-9"}));
}

namespace {

std::vector<std::pair<int, VmTimeline*>> g_timelineEvents;
// The callback that was installed before the test, kept so that it can be called and put back.
int32_t (*g_oldTimelineCb)(t_TwTimelineCbInfo*) = nullptr;

int32_t recordTimeline(t_TwTimelineCbInfo* info)
{
    // The pointer is stored for comparison only. After a deletion event the timeline is gone and
    // must not be dereferenced.
    g_timelineEvents.emplace_back(info->code, info->source);
    // Passing the event on lets the earlier callback do its work and decide the return value.
    return g_oldTimelineCb ? g_oldTimelineCb(info) : 0;
}

// These two pointers play the part of the user interface: the hooks below report the object they
// point to as in use, which blocks its deletion by a script.
VmTimeline* g_shown = nullptr;
TwProject* g_open = nullptr;

int timelineShown(VmTimeline* tl) { return tl == g_shown; }

int projectOpen(TwProject* pj) { return pj == g_open; }

} // namespace

TEST(ModelScript, ProjectsAndTimelines)
{
    kernel();
    // Saved before the recorder is installed, because the recorder forwards to it.
    g_oldTimelineCb = TwProCb->timelineCb;
    TwProCb->timelineCb = &recordTimeline;
    TwScriptInUseHooks hooks;
    hooks.projectInUse = &projectOpen;
    hooks.timelineInUse = &timelineShown;
    TwSetScriptInUseHooks(&hooks);

    g_out.clear();
    std::string message;
    EXPECT_TRUE(
        run("TwProject *np = (TwProject *)0x0; TwTimeline *n = (TwTimeline *)0x0; TwProject *p; p = TwProjectCreate(); "
            "RecordPj( p );"
            " TwTimeline *a; a = TwTimelineFirst( p ); RecordTl( a ); RecordS( TwTimelineName( a ) );"
            " TwTimeline *b; b = TwTimelineCreate( p ); RecordTl( b ); RecordS( TwTimelineName( b ) );"
            " RecordTl( TwTimelineNext( a ) ); RecordTl( TwTimelineNext( b ) );"
            " RecordTl( TwTimelineCreate( np ) ); RecordTl( TwTimelineFirst( np ) ); RecordS( TwTimelineName( n ) );",
            &message))
        << message;
    // The checks below index up to 9, so a short list has to stop the test here.
    ASSERT_EQ(g_out.size(), 10u);
    TwProject* pj = nullptr;
    // RecordPj wrote the address as text, and %p turns it back into a pointer. isValid then
    // confirms that it names a living project before anything is read through it.
    std::sscanf(g_out[0].c_str(), "%p", reinterpret_cast<void**>(&pj));
    ASSERT_TRUE(TwProject::isValid(pj));
    // The script made only one timeline itself, b. The first one came with the new project.
    VmTimeline* a = pj->first;
    ASSERT_NE(a, nullptr);
    VmTimeline* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_out[1], addr(a));
    EXPECT_EQ(g_out[2], a->name.toStdString());
    EXPECT_EQ(g_out[3], addr(b));
    EXPECT_EQ(g_out[4], b->name.toStdString());
    // Timelines in one project get different default names.
    EXPECT_NE(g_out[2], g_out[4]);
    // Entries 5 and 6 are the neighbours after a and after b. The rest come from null arguments,
    // which give null pointers and, for the name, the text "(null)".
    EXPECT_EQ(g_out[5], addr(b));
    EXPECT_EQ(g_out[6], addr(nullptr));
    EXPECT_EQ(g_out[7], addr(nullptr));
    EXPECT_EQ(g_out[8], addr(nullptr));
    EXPECT_EQ(g_out[9], "(null)");

    // A shown timeline stays; another goes through the model, which tells the observer.
    g_shown = a;
    // Drops the events from creating the project, so the list holds nothing but what the deletions
    // add.
    g_timelineEvents.clear();
    // A refused deletion is not a script error: the run succeeds and the timeline is still there.
    EXPECT_TRUE(run(withAddress("TwTimelineDelete( @ );", a), &message)) << message;
    EXPECT_EQ(pj->first, a);
    // The second call gets the address of a timeline that has just been deleted. It must have no
    // effect, which the single recorded event confirms.
    EXPECT_TRUE(run(withAddress("TwTimelineDelete( @ ); TwTimelineDelete( @ );", b), &message)) << message;
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(g_timelineEvents, (std::vector<std::pair<int, VmTimeline*>>{{TW_CB_DELETED, b}}));

    // The project of a shown timeline, and the open project, stay.
    EXPECT_TRUE(run(withAddress("TwProjectDelete( @ );", pj, "TwProject"), &message)) << message;
    EXPECT_TRUE(TwProject::isValid(pj));
    g_shown = nullptr;
    // Now the other condition alone: no timeline is shown, but the project is open.
    g_open = pj;
    EXPECT_TRUE(run(withAddress("TwProjectDelete( @ );", pj, "TwProject"), &message)) << message;
    EXPECT_TRUE(TwProject::isValid(pj));
    g_open = nullptr;
    g_timelineEvents.clear();
    // With both hooks answering no, the first call deletes the project. The repeated call and the
    // null one must do nothing.
    EXPECT_TRUE(
        run(withAddress(
                "TwProjectDelete( @ ); TwProjectDelete( @ ); TwProject *n = (TwProject *)0x0; TwProjectDelete( n );",
                pj, "TwProject"),
            &message))
        << message;
    EXPECT_FALSE(TwProject::isValid(pj));
    // Deleting the project reports its remaining timeline. Only a is listed, since b went earlier.
    EXPECT_EQ(g_timelineEvents, (std::vector<std::pair<int, VmTimeline*>>{{TW_CB_DELETED, a}}));

    // The hooks object lives on this stack frame, so it is withdrawn before the test returns.
    TwSetScriptInUseHooks(nullptr);
    TwProCb->timelineCb = g_oldTimelineCb;
}

TEST(ModelScript, NamesConvertedByBytes)
{
    kernel();
    Fixture f({{"V", 1}});
    {
        XoAccessLocker lock;
        // Eight characters, many more bytes in UTF-8.
        f.tl->name =
            QString::fromUtf8("\xc3\xa9\xc3\xa9\xe6\x97\xa5\xe6\x97\xa5\xf0\x9f\x8e\xac\xc3\xa9\xc3\xa9\xc3\xa9");
        f.track(1)->name = QString::fromUtf8("Ton \xc3\xa9\xe6\x97\xa5");
    }
    g_out.clear();
    std::string message;
    EXPECT_TRUE(run(withAddress("RecordS( TwTimelineName( @ ) ); RecordS( TwTrackName( TwTrackFirst( @ ) ) );"
                                " RecordTr( TwTrackByName( @, \"Ton \xc3\xa9\xe6\x97\xa5\" ) );",
                                f.tl),
                    &message))
        << message;
    ASSERT_EQ(g_out.size(), 3u);
    EXPECT_EQ(g_out[0], f.tl->name.toLocal8Bit().toStdString());
    // Track names come out as one byte per character: é becomes 0xE9, and the ideograph, which has
    // no such byte, becomes a question mark. The lookup by name takes UTF-8 text and still finds
    // the track, because it does not go through this lossy form.
    EXPECT_EQ(g_out[1], "Ton \xe9?");
    EXPECT_EQ(g_out[2], addr(f.track(1)));
}

TEST(ModelScript, NativeWaitsForTheModelLock)
{
    kernel();
    Fixture f({{"V1", 1}, {"A1", 2}});
    // Tells the main thread that the lock is taken, so the script is not started too early.
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        XoAccessLocker lock;
        held = true;
        // Leaves the script time to reach the lock while the track does not exist yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        VmTrack* t = f.tl->addTrack(nullptr);
        t->name = "Late";
        t->kind = 2;
        // Set while the lock is still held, as the locker is released only when the lambda ends.
        released = true;
    });
    while (!held) std::this_thread::yield();
    g_out.clear();
    std::string message;
    EXPECT_TRUE(run(withAddress("RecordI( TwTrackNumber( TwTrackByName( @, \"Late\" ) ) );", f.tl), &message))
        << message;
    // The thread uses f by reference, so it must finish before f is destroyed.
    holder.join();
    EXPECT_TRUE(released);
    // V1 is 0 and A1 is 1, so the late track is number 2. Seeing it shows that the script waited.
    EXPECT_EQ(g_out, (std::vector<std::string>{"2"}));
}

namespace {

// Used for its address. A filled render slot is what marks an effect as video or audio.
int renderNothing() { return 1; }

// A video effect and an audio effect, registered once.
void testEffects()
{
    // The static initialiser runs once per process, so the effects are not added to the global
    // list again when another test asks for them.
    static bool done = [] {
        // The name holds characters outside ASCII, so reading it from a script also tests the
        // conversion to the local encoding.
        auto* v = new TwEffect(QString::fromUtf8("Tests/Bild \xc3\xa9\xe6\x97\xa5"), "test.pic", 1, nullptr);
        v->hasCode = true;
        v->RenderVideoFunction = reinterpret_cast<void*>(&renderNothing);
        v->addList(nullptr);
        auto* a = new TwEffect(QStringLiteral("Tests/Tone"), "test.tone", 1, nullptr);
        a->hasCode = true;
        a->RenderAudioFunction = reinterpret_cast<void*>(&renderNothing);
        a->addList(nullptr);
        return true;
    }();
    (void)done;
}

// Clips of a track: effect sign and times.
std::string clips(VmTrack* tr)
{
    std::string s;
    for (TwClip* c = tr->clipMatFirst(); c; c = c->nextMat()) {
        char buffer[96];
        // %g keeps six significant digits, so an end of 3.000005 is shown as 3.00001.
        std::snprintf(buffer, sizeof buffer, "%s%s %g-%g", s.empty() ? "" : " ", c->effect->sign, c->start, c->end);
        s += buffer;
    }
    return s;
}

} // namespace

TEST(ModelScript, ClipsTable)
{
    kernel();
    testEffects();
    struct ClipCase {
        const char* script; // v: the video track, a: the audio track
        // "#v" is the address of the video track and "#c" that of the clip lying at 3.5 s on it.
        std::vector<std::string> out;
        const char* video; // the clips afterwards
        const char* audio;
    };
    // In the filter case f is first attached to c, then moves to d, so c has no filter left. A
    // filter reports the track of the clip that carries it. Next c itself becomes a filter of d,
    // behind f, and so leaves the track: only d remains, at 1-2. The copy g was never placed and
    // can still be deleted. In the overlap case, an end of 3.00002 reaches 2e-5 into the clip at 3
    // and is refused, while 3.000005 is within the tolerance.
    const ClipCase cases[] = {
        // f = t: the clip's own length (1 s without trim information) from f.
        {"TwClip *c; c = TwClipCreateBySign( \"test.pic\" ); RecordI( TwTrackClipPlace( v, c, 2.0, 2.0 ) );"
         " RecordF( XoClipFrom( c ) ); RecordF( XoClipTo( c ) ); RecordTr( XoClipTrack( c ) ) ;",
         {"1", "2", "3", "#v"},
         "test.pic 2-3",
         ""},
        // The wrong kind of track.
        {"TwClip *c; c = TwClipCreateByName( \"Tone\" ); RecordI( TwTrackClipPlace( v, c, 0.0 ) );"
         " RecordI( TwTrackClipPlace( a, c, 0.5 ) ); RecordI( TwTrackClipPlace( a, c, 0.5 ) );",
         {"0", "1", "0"},
         "",
         "test.tone 0.5-1.5"},
        // The free range ends at the next clip; 1e-5 of overlap is tolerated.
        {"TwClip *c; c = TwClipCreateBySign( \"test.pic\" ); TwTrackClipPlace( v, c, 3.0, 4.0 );"
         " TwClip *d; d = TwClipCreateBySign( \"test.pic\" ); RecordI( TwTrackClipPlace( v, d, 1.0, 3.00002 ) );"
         " RecordI( TwTrackClipPlace( v, d, 1.0, 3.000005 ) ); RecordC( TwClipNext( TwClipFirst( v ) ) );"
         " RecordC( XoClipNext( d ) );",
         {"0", "1", "#c", "#c"},
         "test.pic 1-3.00001 test.pic 3-4",
         ""},
        // A filter moves from one clip to another; a clip on a track becomes a filter.
        {"TwClip *c; c = TwClipCreateBySign( \"test.pic\" ); TwTrackClipPlace( v, c, 0.0, 1.0 );"
         " TwClip *d; d = TwClipCreateBySign( \"test.pic\" ); TwTrackClipPlace( v, d, 1.0, 2.0 );"
         " TwClip *f; f = TwClipCreateBySign( \"test.pic\" ); RecordI( TwClipAddFilter( c, f ) );"
         " RecordI( TwClipAddFilter( d, f ) ); RecordI( TwClipAddFilter( d, f ) ); RecordC( VmClipFilterFirst( c ) );"
         " RecordI( VmClipFilterFirst( d ) == f ); RecordC( VmClipFilterNext( f ) ); RecordTr( XoClipTrack( f ) );"
         " RecordC( TwClipNext( f ) ); RecordI( XoClipNext( f ) == XoClipNext( d ) );"
         " TwClip *g; g = TwClipCopy( d ); RecordI( TwClipAddFilter( d, c ) ); RecordI( VmClipFilterNext( f ) == c ); "
         "RecordI( TwClipDelete( g ) );",
         {"1", "1", "1", addr(nullptr), "1", addr(nullptr), "#v", addr(nullptr), "1", "1", "1", "1"},
         "test.pic 1-2",
         ""},
        // Selection, names, deletion.
        {"TwClip *c; c = TwClipCreateBySign( \"test.pic\" ); TwTrackClipPlace( v, c, 0.0, 1.0 );"
         " RecordI( TwClipIsSelected( c ) ); RecordI( TwClipSelect( c ) ); RecordI( TwClipIsSelected( c ) );"
         " RecordS( XoClipEffectSign( c ) ); RecordS( XoClipEffectName( c ) ); RecordI( XoClipParams( c ) );"
         " TwClip *n = (TwClip *)0x0; RecordI( TwClipDelete( n ) ); RecordC( TwClipCreateBySign( \"none\" ) );"
         " TwClip *d; d = TwClipCreateBySign( \"test.tone\" ); TwTrackClipPlace( a, d, 0.0, 1.0 );"
         " RecordI( TwClipDelete( d ) ); RecordI( TwClipDelete( d ) );",
         {"0", "1", "1", "test.pic", QString::fromUtf8("Tests/Bild \xc3\xa9\xe6\x97\xa5").toLocal8Bit().toStdString(),
          "0", "0", addr(nullptr), "1", "0"},
         "test.pic 0-1",
         ""},
    };
    for (const ClipCase& c : cases) {
        // Each case starts with two empty tracks, because clips left by an earlier case would
        // block the ranges.
        Fixture f({{"V", 1}, {"A", 2}});
        VmTrack* v = f.track(1);
        VmTrack* a = f.track(2);
        // The tracks are declared as script variables, initialised with their addresses, so the
        // case texts can use v and a directly.
        std::string script =
            std::string("TwTrack *v = (TwTrack *)") + hex(v) + "; TwTrack *a = (TwTrack *)" + hex(a) + "; " + c.script;
        g_out.clear();
        std::string message;
        EXPECT_TRUE(run(script, &message)) << c.script << ": " << message;
        // Guards the indexing below. The exact count is checked after the loop, so differences in
        // single items are shown first.
        ASSERT_GE(g_out.size(), c.out.size()) << c.script;
        // Unlike in the track table, addresses are resolved after the run, since the script itself
        // creates the clips.
        for (size_t i = 0; i < c.out.size(); ++i) {
            if (c.out[i] == "#v")
                EXPECT_EQ(g_out[i], addr(v)) << c.script << " item " << i;
            else if (c.out[i] == "#c")
                EXPECT_EQ(g_out[i], addr(v->clipMatFind(3.5))) << c.script << " item " << i;
            else
                EXPECT_EQ(g_out[i], c.out[i]) << c.script << " item " << i;
        }
        EXPECT_EQ(g_out.size(), c.out.size()) << c.script;
        EXPECT_EQ(clips(v), c.video) << c.script;
        EXPECT_EQ(clips(a), c.audio) << c.script;
    }
}

namespace {

int g_trimGet = 1; // the get mode succeeds
int g_trimSet = 1; // the set mode succeeds
// The callbacks append to this list in call order, which shows which effects were tried and when
// the search stopped.
std::vector<std::string> g_probed;

int probeVideo(t_XoHostInfo*, t_TwMedia*)
{
    g_probed.emplace_back("video");
    return 1;
}

int probeAudio(t_XoHostInfo*, t_TwMedia*)
{
    g_probed.emplace_back("audio");
    return 1;
}

int probeNever(t_XoHostInfo*, t_TwMedia*)
{
    g_probed.emplace_back("never");
    return 0;
}

int initByMedia(t_XoHostInfo*, t_TwMedia*)
{
    g_probed.emplace_back("init");
    return 1;
}

// Media from 0 to 10 s, trimmed to 1..3 until set.
int trimFile(t_XoHostInfo*, int mode, double* a, double* b, double* c, double* d)
{
    // Mode 0 reads the four points: media start 0, trim from 1 to 3, media end 10. Any other mode
    // counts as setting and stores nothing, so a refused set leaves 1 to 3 in force.
    if (mode == 0) {
        if (!g_trimGet) return 0;
        *a = 0;
        *b = 1;
        *c = 3;
        *d = 10;
        return 1;
    }
    return g_trimSet;
}

TwEffect* fileEffects()
{
    // Effects are tried newest first, so the order of registration fixes the order of probing: the
    // refusing one, then video, then audio. The refusing effect has both render slots and is tried
    // for either kind, whereas the video effect is passed over when audio is wanted. That is why
    // the audio case lists only "never" and "audio".
    static TwEffect* video = [] {
        auto* a = new TwEffect(QStringLiteral("Tests/FileTone"), "test.filetone", 1, nullptr);
        a->hasCode = true;
        a->RenderAudioFunction = reinterpret_cast<void*>(&renderNothing);
        a->Probe = &probeAudio;
        a->addList(nullptr);
        auto* v = new TwEffect(QStringLiteral("Tests/FilePic"), "test.filepic", 1, nullptr);
        v->hasCode = true;
        // No RenderVideoFunction is set: this slot alone is enough for the effect to count as
        // video.
        v->MakeVideoUMP = reinterpret_cast<void*>(&renderNothing);
        v->Probe = &probeVideo;
        v->InitByMedia = reinterpret_cast<void*>(&initByMedia);
        v->Trim = reinterpret_cast<void*>(&trimFile);
        v->addList(nullptr);
        // Newest first: refuses everything, and is tried first.
        auto* n = new TwEffect(QStringLiteral("Tests/Refuse"), "test.refuse", 1, nullptr);
        n->hasCode = true;
        n->RenderVideoFunction = reinterpret_cast<void*>(&renderNothing);
        n->RenderAudioFunction = reinterpret_cast<void*>(&renderNothing);
        n->Probe = &probeNever;
        n->addList(nullptr);
        return v;
    }();
    return video;
}

} // namespace

TEST(ModelScript, ClipByFileTable)
{
    kernel();
    TwEffect* video = fileEffects();
    struct FileCase {
        const char* call;
        // False removes the Trim callback from the effect altogether, which differs from a
        // callback that fails.
        bool trim;
        int get, set;
        std::vector<std::string> probed;
        const char* result; // sign and span
    };
    // The kind is matched in any case and defaults to video. Without given points the clip covers
    // the whole media, 0-10, and with 2.0 and 2.5 it covers just that part. The audio effect has
    // no Trim callback, so its clip gets the default span 0-1.
    const FileCase cases[] = {
        {"XoClipCreateByFile( \"clip.dv\", \"AUDIO\" )", true, 1, 1, {"never", "audio"}, "test.filetone 0-1"},
        {"XoClipCreateByFile( \"clip.dv\" )", true, 1, 1, {"never", "video", "init"}, "test.filepic 0-10"},
        {"XoClipCreateByFile( \"clip.dv\", 2.0, 2.5 )", true, 1, 1, {"never", "video", "init"}, "test.filepic 2-2.5"},
        // The set mode refuses: the span is the trim the callback keeps.
        {"XoClipCreateByFile( \"clip.dv\", 2.0, 2.5, \"video\" )",
         true,
         1,
         0,
         {"never", "video", "init"},
         "test.filepic 1-3"},
        // The get mode fails: the given points, else 0..1.
        {"XoClipCreateByFile( \"clip.dv\", 4.0, 6.0 )", true, 0, 1, {"never", "video", "init"}, "test.filepic 4-6"},
        {"XoClipCreateByFile( \"clip.dv\" )", true, 0, 1, {"never", "video", "init"}, "test.filepic 0-1"},
        {"XoClipCreateByFile( \"clip.dv\", 4.0, 7.0 )", false, 1, 1, {"never", "video", "init"}, "test.filepic 4-7"},
    };
    for (const FileCase& c : cases) {
        // The effect is shared by all cases, so its callback is set again for each one and put
        // back after the loop.
        video->Trim = c.trim ? reinterpret_cast<void*>(&trimFile) : nullptr;
        g_trimGet = c.get;
        g_trimSet = c.set;
        g_probed.clear();
        g_out.clear();
        std::string message;
        EXPECT_TRUE(run(std::string("RecordC( ") + c.call + " );", &message)) << c.call << ": " << message;
        ASSERT_EQ(g_out.size(), 1u) << c.call;
        TwClip* clip = nullptr;
        std::sscanf(g_out[0].c_str(), "%p", reinterpret_cast<void**>(&clip));
        // The address was read from text, so it is checked before the clip is used.
        ASSERT_TRUE(TwClip::isValid(clip)) << c.call;
        char span[96];
        std::snprintf(span, sizeof span, "%s %g-%g", clip->effect->sign, clip->start, clip->end);
        EXPECT_EQ(span, std::string(c.result)) << c.call;
        EXPECT_EQ(g_probed, c.probed) << c.call;
        // The clip belongs to no track, so no timeline would ever delete it and the test has to.
        EXPECT_EQ(clip->track(), nullptr);
        // Deleting a clip changes the model, so the lock is taken first. It is released at the end
        // of each pass, before the next script needs it.
        XoAccessLocker lock;
        delete clip;
    }
    video->Trim = reinterpret_cast<void*>(&trimFile);
    g_out.clear();
    std::string message;
    // A script string that was never assigned gives a null clip and not a script error.
    EXPECT_TRUE(run("string n; RecordC( XoClipCreateByFile( n ) );", &message)) << message;
    EXPECT_EQ(g_out, (std::vector<std::string>{addr(nullptr)}));
}

TEST(ModelScript, ShapePositionsInPixels)
{
    kernel();
    Fixture f({{"V", 1}});
    TwGeo* v;
    {
        XoAccessLocker lock;
        v = TwGeoVertexCreate();
        v->name = QStringLiteral("Dot");
        f.tl->geoAdd(v);
    }
    VaVavureCall call;
    // Pixel positions depend on these values. Here x is scaled by 720 and y by 360, which is 720
    // times 0.5.
    call.hi()->width = 720;
    call.hi()->pixelAspect = 0.5;
    // Filled by the script itself, which gets the address of this array as a literal.
    double box[4] = {};
    const std::string g = "TwGeo *g = (TwGeo *)" + hex(v) + "; Vector p; ";
    struct ShapeCase {
        bool withHost;
        std::string script;
        std::vector<std::string> out;
    };
    // The cases share one shape and must run in this order. The first stores 0.25 and 0.5, which
    // the second reads as 180 and 180 pixels. It then sets 360 and 90, which come back as 0.5 and
    // 0.25. Without a host block there is no pixel size, so pos gives zeros and setPos returns 0,
    // while the absolute calls still work.
    const ShapeCase cases[] = {
        {false,
         g + "RecordI( g->setPosAbs( 0.0, 0.25, 0.5, 0.0 ) ); p = g->posAbs( 0.0 ); RecordF( p.x ); RecordF( p.y );"
             " p = g->pos( 0.0 ); RecordF( p.x ); RecordF( p.y ); RecordF( p.z ); RecordI( g->setPos( 0.0, 1.0, 1.0, "
             "0.0 ) );",
         {"1", "0.25", "0.5", "0", "0", "0", "0"}},
        {true,
         g + "p = g->pos( 0.0 ); RecordF( p.x ); RecordF( p.y ); RecordI( g->setPos( 0.0, 360.0, 90.0, 0.0, 1 ) );"
             " p = g->posAbs( 0.0 ); RecordF( p.x ); RecordF( p.y );",
         {"180", "180", "1", "0.5", "0.25"}},
        {false,
         g + "RecordI( XoGeoMove( g, 0.0, 0.125, 0.75, 0.0 ) ); RecordI( g->hull( 0.0, (double *)" + hex(box) + " ) );",
         {"1", "1"}},
    };
    for (const ShapeCase& c : cases) {
        g_out.clear();
        _scriptinfo si;
        // Clears message and context, so a case without a host has a null context and a null
        // message means no error.
        std::memset(&si, 0, sizeof si);
        if (c.withHost) si.context = TwHostInfoBlock(call.hi());
        const bool ok = ScriptExecute(&si, c.script.c_str()) && !si.message;
        EXPECT_TRUE(ok) << c.script << ": " << (si.message ? si.message : "");
        // The message belongs to the caller and is freed only after the check above has printed
        // it. Freeing null does nothing.
        std::free(si.message);
        EXPECT_EQ(g_out, c.out) << c.script;
    }
    // Written by the last case in absolute units, not pixels. The hull of a single vertex has no
    // extent, so both corners are the point it was moved to.
    EXPECT_EQ(box[0], 0.125);
    EXPECT_EQ(box[1], 0.75);
    EXPECT_EQ(box[2], 0.125);
    EXPECT_EQ(box[3], 0.75);
}
