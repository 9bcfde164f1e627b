/*
 * Checks how drag-and-drop records are built, carried and read back. An XoDNDData is filled from a
 * media record, effect, clip, timeline or caller-defined object, and an XoDNDObject carries it as
 * mime data. decode() recovers the record from that object or from a copy of its bytes, as long as
 * the object lives; file URLs given as text take another path and need no source. The fixture
 * enters access before each test and afterwards resets the copy buffer and the still length, which
 * outlive a test.
 */
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <functional>
#include <memory>

#include "projecttest_util.h"
#include "twmedia.h"
#include "vavavure.h"
#include "xodnd.h"

using namespace vmtest;

namespace {

// The returned pointer owns the record and frees it with TwMediaDelete. Both times default to 0,
// which is enough where only the name matters.
std::unique_ptr<t_TwMedia, void (*)(t_TwMedia*)> media(const char* fname, double t0 = 0, double t2 = 0)
{
    std::unique_ptr<t_TwMedia, void (*)(t_TwMedia*)> m(TwMediaCreate(1), TwMediaDelete);
    // strncpy fills a shorter name up with zeros but never writes the array's last byte, which
    // stays as TwMediaCreate left it.
    std::strncpy(m->fname, fname, sizeof m->fname - 1);
    m->t0 = t0;
    m->t2 = t2;
    return m;
}

struct DndTest : ::testing::Test {
    Recorder obs;
    Effects fx;
    // Stands in for the widget a drag starts from; decode() refuses a payload's bytes when the
    // source is null.
    QObject source;
    void SetUp() override
    {
        XoAccessEnter();
        superclip();
    }
    void TearDown() override
    {
        // Has to happen here, before the members are destroyed: a payload left in the buffer may
        // still point to an effect made by fx.
        XoCopyBufferSet(nullptr);
        // StillLength is static, so a value set by one test would otherwise reach the next;
        // Length, for one, leaves it at 0.
        VaVavure::StillLength = 1.0;
        XoAccessLeave();
    }
};

TEST_F(DndTest, DefaultNames)
{
    auto clipMedia = media("/video/clip.avi");
    auto slashMedia = media("/video/");
    auto emptyMedia = media("");
    EXPECT_EQ(XoDNDData(clipMedia.get(), nullptr).name, "clip.avi");
    // A path ending in a slash gives an empty but non-null name, while an empty path gives a null
    // one. Both are empty, so only isNull() tells them apart.
    EXPECT_TRUE(XoDNDData(slashMedia.get(), nullptr).name.isEmpty());
    EXPECT_FALSE(XoDNDData(slashMedia.get(), nullptr).name.isNull());
    EXPECT_TRUE(XoDNDData(emptyMedia.get(), nullptr).name.isNull());

    TwEffect* blur = fx.make("Video/Blur", "test.blur", 1, 0);
    // Backslashes separate parts of an effect name too: this one has two, and the clip is named by
    // what follows the last, "Glow".
    TwEffect* back = fx.make("Video\\Sub\\Glow", "test.glow", 1, 0);
    TwEffect* plain = fx.make("Sharpen", "test.sharp", 1, 0);
    std::unique_ptr<TwClip> c1(TwClip::TwClipNew(blur)), c2(TwClip::TwClipNew(back)), c3(TwClip::TwClipNew(plain));
    EXPECT_EQ(XoDNDData(c1.get(), nullptr).name, "Blur");
    EXPECT_EQ(XoDNDData(c2.get(), nullptr).name, "Glow");
    EXPECT_EQ(XoDNDData(c3.get(), nullptr).name, "Sharpen");
    // Only a clip shortens the name; the effect itself keeps its full path, although both records
    // come from blur.
    EXPECT_EQ(XoDNDData(blur, nullptr).name, "Video/Blur");

    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    tl->name = QStringLiteral("Main");
    XoDNDData t(tl, nullptr);
    EXPECT_EQ(t.kind, XO_DND_TIMELINE);
    EXPECT_EQ(t.name, "Main");
    int thing = 0;
    // An object given with a number of the caller's own, here 101, has no name to derive, so it
    // falls back to "Object".
    XoDNDData o(&thing, 101, nullptr);
    EXPECT_EQ(o.name, "Object");
    EXPECT_EQ(o.objectKind, 101);
    QString given = QStringLiteral("Given");
    EXPECT_EQ(XoDNDData(&thing, 102, &given).name, "Given");

    // Exactly the kind's pointer is set; init() keeps the texts.
    XoDNDData d(clipMedia.get(), nullptr);
    EXPECT_EQ(d.media, clipMedia.get());
    EXPECT_EQ(d.effect, nullptr);
    d.text = QStringLiteral("keep");
    d.init();
    EXPECT_EQ(d.kind, XO_DND_NONE);
    EXPECT_EQ(d.media, nullptr);
    EXPECT_EQ(d.name, "clip.avi");
    EXPECT_EQ(d.text, "keep");
}

// A name passed in is the record's name, over the object's own name and over a name the record
// had before; a null name pointer keeps the default of the kind.
TEST_F(DndTest, AGivenNameWinsOverTheDefaultAndTheOldName)
{
    auto m = media("/video/clip.avi");
    TwEffect* e = fx.make("Video/Blur", "test.blur", 1, 0);
    std::unique_ptr<TwClip> c(TwClip::TwClipNew(e));
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    tl->name = QStringLiteral("Main");
    int thing = 0;
    // The function hides which init() overload runs, so one loop can put every kind through the
    // same steps.
    struct Case {
        const char* what;
        std::function<void(XoDNDData&, QString*)> init;
        const char* byDefault;
    };
    const Case cases[] = {
        {"media", [&](XoDNDData& d, QString* n) { d.init(m.get(), n); }, "clip.avi"},
        {"effect", [&](XoDNDData& d, QString* n) { d.init(e, n); }, "Video/Blur"},
        {"clip", [&](XoDNDData& d, QString* n) { d.init(c.get(), n); }, "Blur"},
        {"timeline", [&](XoDNDData& d, QString* n) { d.init(tl, n); }, "Main"},
        {"object", [&](XoDNDData& d, QString* n) { d.init(&thing, 101, n); }, "Object"},
    };
    for (const Case& k : cases) {
        QString given = QStringLiteral("Given");
        XoDNDData d;
        d.name = QStringLiteral("old");
        k.init(d, &given);
        EXPECT_EQ(d.name, "Given") << k.what;
        XoDNDData fresh;
        k.init(fresh, &given);
        EXPECT_EQ(fresh.name, "Given") << k.what;
        // d is called "Given" by now, so a null pointer doesn't mean "leave the name": the media
        // case goes from "Given" back to "clip.avi".
        k.init(d, nullptr);
        EXPECT_EQ(d.name, k.byDefault) << k.what;
    }
}

TEST_F(DndTest, EachInitSetsOnlyItsKindAndPointer)
{
    auto m = media("/video/clip.avi");
    TwEffect* e = fx.make("Gen", "test.gen", 1, 0);
    std::unique_ptr<TwClip> c(TwClip::TwClipNew(e));
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    int thing = 0;
    QString n = QStringLiteral("n");

    // Start from a record of a caller-defined kind, so that every typed init has to clear it.
    auto used = [&] { return XoDNDData(&thing, 102, &n); };
    // Flat copy of a record's kinds and pointers. With void* members, one braced list can state
    // the expected value of every field, including those that must be null.
    struct Seen {
        int kind, objectKind;
        void *media, *effect, *clip, *timeline, *object;
    };
    auto seen = [](const XoDNDData& d) {
        return Seen{d.kind, d.objectKind, d.media, d.effect, d.clip, d.timeline, d.object};
    };
    // Compares field by field, so a failure shows which pointer was left over, and what says after
    // which init.
    auto expect = [](const Seen& s, const Seen& want, const char* what) {
        EXPECT_EQ(s.kind, want.kind) << what;
        EXPECT_EQ(s.objectKind, want.objectKind) << what;
        EXPECT_EQ(s.media, want.media) << what;
        EXPECT_EQ(s.effect, want.effect) << what;
        EXPECT_EQ(s.clip, want.clip) << what;
        EXPECT_EQ(s.timeline, want.timeline) << what;
        EXPECT_EQ(s.object, want.object) << what;
    };
    XoDNDData d = used();
    // A caller-defined kind is stored twice, as kind and as objectKind; the built-in kinds below
    // set objectKind to -1.
    expect(seen(d), {102, 102, nullptr, nullptr, nullptr, nullptr, &thing}, "object");
    d.init(m.get(), &n);
    expect(seen(d), {0, -1, m.get(), nullptr, nullptr, nullptr, nullptr}, "media");
    // Starts again from a record with object set and objectKind 102; reusing the media record
    // would not show whether this init clears them.
    d = used();
    d.init(e, &n);
    expect(seen(d), {1, -1, nullptr, e, nullptr, nullptr, nullptr}, "effect");
    d = used();
    d.init(c.get(), &n);
    expect(seen(d), {2, -1, nullptr, nullptr, c.get(), nullptr, nullptr}, "clip");
    d = used();
    d.init(tl, &n);
    expect(seen(d), {3, -1, nullptr, nullptr, nullptr, tl, nullptr}, "timeline");
    // The opposite direction: the record still holds tl, which must go, and the null name replaces
    // "n" by the default.
    d.init(&thing, 101, nullptr);
    expect(seen(d), {101, 101, nullptr, nullptr, nullptr, nullptr, &thing}, "item");
    EXPECT_EQ(d.name, "Object");
    d.init();
    expect(seen(d), {-1, -1, nullptr, nullptr, nullptr, nullptr, nullptr}, "none");
    XoDNDData fresh;
    expect(seen(fresh), {-1, -1, nullptr, nullptr, nullptr, nullptr, nullptr}, "fresh");
    EXPECT_TRUE(fresh.name.isEmpty());
    EXPECT_TRUE(fresh.text.isEmpty());

    // A drop copies the kind, the object kind and the object of a caller-defined drag.
    XoDNDObject obj(&source, &thing, 102, &n);
    XoDNDData out;
    ASSERT_TRUE(XoDNDObject::decode(&obj, &source, &out));
    expect(seen(out), {102, 102, nullptr, nullptr, nullptr, nullptr, &thing}, "dropped");
    EXPECT_EQ(out.name, "n");
}

TEST_F(DndTest, Length)
{
    VaVavure::StillLength = 4.0;
    auto m = media("/a.avi", 2.0, 7.5);
    // A span of 0.000001 counts as no length, so this record gets the still length, not its own t2
    // - t0.
    auto still = media("/b.png", 2.0, 2.000001);
    EXPECT_DOUBLE_EQ(XoDNDData(m.get(), nullptr).length(), 5.5);
    EXPECT_DOUBLE_EQ(XoDNDData(still.get(), nullptr).length(), 4.0);
    TwEffect* e = fx.make("Gen", "test.gen", 1, 0);
    EXPECT_DOUBLE_EQ(XoDNDData(e, nullptr).length(), 4.0);
    // A still length of 0 is not usable as a length, so 1.0 is returned instead.
    VaVavure::StillLength = 0;
    EXPECT_DOUBLE_EQ(XoDNDData(e, nullptr).length(), 1.0);
    // A clip payload without its clip, a media record without a file name: the still length.
    VaVavure::StillLength = 4.0;
    // The cast picks the clip overload; a bare nullptr would not say which kind is meant.
    EXPECT_DOUBLE_EQ(XoDNDData(static_cast<TwClip*>(nullptr), nullptr).length(), 4.0);
    auto unnamed = media("", 2.0, 7.5);
    EXPECT_DOUBLE_EQ(XoDNDData(unnamed.get(), nullptr).length(), 4.0);
    VaVavure::StillLength = 0;

    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    // A timeline without clips also falls back to the still length, which is 0 here and so becomes
    // 1.0.
    EXPECT_DOUBLE_EQ(XoDNDData(tl, nullptr).length(), 1.0);
    VmTrack* tr = tl->addTrack(nullptr);
    TwClip* a = TwClip::TwClipNew(e);
    TwClip* b = TwClip::TwClipNew(e);
    tr->clipPlace(a, 1.0, 3.0);
    tr->clipPlace(b, 6.0, 9.5);
    // Measured from the first clip's start to the last clip's end: 9.5 - 1.0 = 8.5. The gap from
    // 3.0 to 6.0 counts, the empty second before the first clip does not.
    EXPECT_DOUBLE_EQ(XoDNDData(tl, nullptr).length(), 8.5);
    EXPECT_DOUBLE_EQ(XoDNDData(b, nullptr).length(), 3.5);
}

TEST_F(DndTest, FormatsAndTokens)
{
    auto m = media("/video/clip.avi");
    // A raw pointer, because the object is deleted halfway through to leave copy with the bytes of
    // a dead payload.
    auto* obj = new XoDNDObject(&source, m.get(), nullptr);
    EXPECT_EQ(obj->objectName(), "XoDNDObject");
    EXPECT_TRUE(obj->provides("velmira/dndobject"));
    // The format name is matched with its case, unlike what mime type names would suggest.
    EXPECT_FALSE(obj->provides("VELMIRA/DNDOBJECT"));
    EXPECT_FALSE(obj->provides("text/plain"));
    EXPECT_EQ(obj->formats(), QStringList{"velmira/dndobject"});

    XoDNDData out;
    ASSERT_TRUE(XoDNDObject::decode(obj, &source, &out));
    EXPECT_EQ(out.media, m.get());
    EXPECT_EQ(out.name, "clip.avi");

    // A drop from another process (no source), a copy of the bytes with the wrong length, and a
    // token whose object is gone are refused and leave the record alone.
    XoDNDData untouched;
    untouched.name = QStringLiteral("mine");
    EXPECT_FALSE(XoDNDObject::decode(obj, nullptr, &untouched));
    QMimeData shortData;
    shortData.setData("velmira/dndobject", obj->data("velmira/dndobject").left(4));
    EXPECT_FALSE(XoDNDObject::decode(&shortData, &source, &untouched));
    QMimeData copy;
    copy.setData("velmira/dndobject", obj->data("velmira/dndobject"));
    // Succeeds with a plain QMimeData, so decode() finds the payload through the bytes and doesn't
    // need the XoDNDObject itself. It writes to out, keeping untouched unwritten for the checks
    // below.
    EXPECT_TRUE(XoDNDObject::decode(&copy, &source, &out));
    delete obj;
    EXPECT_FALSE(XoDNDObject::decode(&copy, &source, &untouched));
    EXPECT_EQ(untouched.kind, XO_DND_NONE);
    EXPECT_EQ(untouched.name, "mine");
}

TEST_F(DndTest, TextDrops)
{
    // The text must begin with "file:" in lower case: "File:" and "http:" are refused. Several
    // lines are taken as one text, line ends included.
    struct Case {
        bool uriList;
        const char* text;
        bool taken;
    } cases[] = {
        {false, "file:///home/a.avi", true},        {false, "file:///home/a.avi\nfile:///home/b.avi\n", true},
        {true, "file:///home/c.avi\r\n", true},     {false, "File:///home/a.avi", false},
        {false, "http://example.org/a.avi", false},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (c.uriList)
            mime.setData("text/uri-list", c.text);
        else
            mime.setText(QString::fromLatin1(c.text));
        XoDNDData d;
        // A URL drop sets kind and text but not the name, so "old" has to survive it.
        d.name = QStringLiteral("old");
        EXPECT_EQ(XoDNDObject::decode(&mime, nullptr, &d), c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(d.kind, XO_DND_URL);
            EXPECT_EQ(d.text, QString::fromLatin1(c.text));
            EXPECT_EQ(d.name, "old");
        } else {
            EXPECT_EQ(d.kind, XO_DND_NONE);
        }
    }

    // Through a drop event: the event is accepted only when taken.
    QMimeData mime;
    mime.setText("file:///x.avi");
    QDropEvent ev(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Clears the accepted flag first, so that the check below can only pass if decode() set it.
    // The event doesn't own mime, which must outlive it.
    ev.ignore();
    XoDNDData d;
    EXPECT_TRUE(XoDNDObject::decode(&ev, &d));
    EXPECT_TRUE(ev.isAccepted());
}

TEST_F(DndTest, CopyBufferOwnsItsCopies)
{
    TwEffect* e = fx.make("Gen", "test.gen", 1, 0);
    int freed = 0;
    auto* first = new XoDNDObject(nullptr, TwClip::TwClipNew(e), nullptr);
    // The deleter counts in a local by reference, so this payload has to be released before the
    // test body ends; the second XoCopyBufferSet sees to that.
    first->setDeleter([&](XoDNDData& d) {
        delete d.clip;
        ++freed;
    });
    XoCopyBufferSet(first);
    XoDNDData* rec = XoDNDObject::record(XBUF);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->kind, XO_DND_CLIP);
    // Replacing the content frees the old payload at once, running its deleter exactly once. The
    // new one has no deleter, as the effect belongs to fx.
    XoCopyBufferSet(new XoDNDObject(nullptr, e, nullptr));
    EXPECT_EQ(freed, 1);
    // Fetches the record again, since rec came from the payload just freed.
    EXPECT_EQ(XoDNDObject::record(XBUF)->effect, e);
}

} // namespace

// A clip's default name is what follows the effect name's last slash, even the first character.
TEST_F(DndTest, ClipNamesBehindALeadingSlash)
{
    // The slash is at index 0 here, so a search that takes only positions above 0 as a hit would
    // return "/Lead" unchanged.
    TwEffect* lead = fx.make("/Lead", "test.lead", 1, 0);
    TwEffect* back = fx.make("\\Back", "test.back", 1, 0);
    TwEffect* end = fx.make("Video/", "test.end", 1, 0);
    std::unique_ptr<TwClip> a(TwClip::TwClipNew(lead)), b(TwClip::TwClipNew(back)), c(TwClip::TwClipNew(end));
    EXPECT_EQ(XoDNDData(a.get(), nullptr).name, "Lead");
    EXPECT_EQ(XoDNDData(b.get(), nullptr).name, "Back");
    EXPECT_TRUE(XoDNDData(c.get(), nullptr).name.isEmpty());
}

// Every payload of a session is found again from a copy of its bytes, also once the count of
// payloads made has passed what one byte holds, and a copy of a gone payload's bytes finds
// nothing, not another payload.
TEST_F(DndTest, PayloadsFoundPastTheFirstByteOfTheirCount)
{
    auto m = media("/video/clip.avi");
    auto other = media("/video/other.avi");
    // Made before the loop and alive throughout, so its bytes must stay distinct from those of 600
    // later payloads.
    std::unique_ptr<XoDNDObject> kept(new XoDNDObject(&source, other.get(), nullptr));
    int found = 0;
    // 600 passes 256 twice, so a count kept in one byte would repeat and could lead to the wrong
    // payload.
    for (int i = 0; i < 600; ++i) {
        std::unique_ptr<XoDNDObject> obj(new XoDNDObject(&source, m.get(), nullptr));
        QMimeData copy;
        copy.setData("velmira/dndobject", obj->data("velmira/dndobject"));
        XoDNDData out;
        if (XoDNDObject::decode(&copy, &source, &out) && out.media == m.get()) ++found;
        // Destroys the payload before the same bytes are decoded again; kept is still alive then
        // and must not be found in its place.
        obj.reset();
        XoDNDData gone;
        EXPECT_FALSE(XoDNDObject::decode(&copy, &source, &gone)) << i;
    }
    EXPECT_EQ(found, 600);
    XoDNDData out;
    ASSERT_TRUE(XoDNDObject::decode(kept.get(), &source, &out));
    // The oldest payload still leads to its own media, not to m, which all the later ones carried.
    EXPECT_EQ(out.media, other.get());
}
