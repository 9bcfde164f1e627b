// Host data records byte for byte, their loaders' limits, and the observer functions.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdio>
#include <functional>
#include <vector>

#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "xosbclipparams.h"
#include "twhostdata.h"
#include "twobserver.h"
#include "twparamdlg.h"
#include "twproject.h"
#include "effect.h"
#include "xoaccess.h"
#include "xoqstringrecord.h"
#include "xorecord.h"
#include "xopic.h"
#include <cstring>

using namespace tltest;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes bytesOf(FILE* f)
{
    std::fflush(f);
    const long n = std::ftell(f);
    Bytes b(size_t(n > 0 ? n : 0));
    std::rewind(f);
    if (n > 0 && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::rewind(f);
    return b;
}

template <class Save>
Bytes written(Save save)
{
    FILE* f = std::tmpfile();
    const int size = save(nullptr);
    EXPECT_EQ(save(f), 1);
    Bytes b = bytesOf(f);
    std::fclose(f);
    EXPECT_EQ(int(b.size()), size);
    return b;
}

FILE* fileOf(const Bytes& b)
{
    FILE* f = std::tmpfile();
    std::fwrite(b.data(), 1, b.size(), f);
    std::rewind(f);
    return f;
}

Bytes tail(const Bytes& b, size_t n) { return Bytes(b.end() - long(n), b.end()); }

void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
} // namespace

TEST(HostData, TrackRecordBytes)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    XoAccessLocker lock;
    VmTrack* t = track(w.timeline, "V1");
    const Bytes a = written([&](FILE* f) { return TwTrackHostInfoSave(t, f); });
    EXPECT_EQ(a, (Bytes{0x3E, 0xCF, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    // A track without its view record writes the same defaults.
    void* view = t->viewData;
    t->viewData = nullptr;
    EXPECT_EQ(written([&](FILE* f) { return TwTrackHostInfoSave(t, f); }), a);
    t->viewData = view;
    TwTrackDDOf(t)->mainBandHeight = 40;
    TwTrackDDOf(t)->windowFlag = -2;
    TwTrackDDOf(t)->windowRect = QRect(3, 4, 100, 50);
    const Bytes b = written([&](FILE* f) { return TwTrackHostInfoSave(t, f); });
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 16), (Bytes{3, 0, 4, 0, 100, 0, 50, 0, 0, 0xFE}));
    EXPECT_EQ(tail(b, 8), (Bytes{0x28, 0xCF, 8, 0, 0, 0, 40, 0}));

    // And back into a fresh record.
    TwTrackDD& dd = *TwTrackDDOf(t);
    dd = TwTrackDD{};
    FILE* f = fileOf(b);
    EXPECT_EQ(TwTrackHostInfoLoad(f, t, 0), 1);
    std::fclose(f);
    EXPECT_EQ(dd.mainBandHeight, 40);
    EXPECT_EQ(dd.windowFlag, -2);
    EXPECT_EQ(dd.windowRect, QRect(3, 4, 100, 50));
}

// The window position and the icon mode are signed 16-bit fields: negative values read back as
// they were written.
TEST(HostData, NegativeSixteenBitFieldsReadBackSigned)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,2)\n"), "");
    XoAccessLocker lock;
    VmTrack* t = track(w.timeline, "V1");
    TwTrackDDOf(t)->windowRect = QRect(-3, -300, 100, 50);
    const Bytes tb = written([&](FILE* f) { return TwTrackHostInfoSave(t, f); });
    EXPECT_EQ(Bytes(tb.begin() + 6, tb.begin() + 10), (Bytes{0xFD, 0xFF, 0xD4, 0xFE}));
    *TwTrackDDOf(t) = TwTrackDD{};
    FILE* f = fileOf(tb);
    EXPECT_EQ(TwTrackHostInfoLoad(f, t, 0), 1);
    std::fclose(f);
    EXPECT_EQ(TwTrackDDOf(t)->windowRect, QRect(-3, -300, 100, 50));

    TwClip* c = find(w.timeline, "A");
    TwClipDDOf(c)->iconMode = -2;
    const Bytes cb = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    EXPECT_EQ(Bytes(cb.begin() + 26, cb.begin() + 28), (Bytes{0xFE, 0xFF}));
    TwClipDDOf(c)->iconMode = 5;
    f = fileOf(cb);
    EXPECT_EQ(TwClipHostInfoLoad(f, t, c, 0), 1);
    std::fclose(f);
    EXPECT_EQ(TwClipDDOf(c)->iconMode, -2);
}

// A track record's rectangle and flag are read only from a body of 10 bytes or more; a shorter
// body is passed over and the load still succeeds. The file runs on past the record's size.
TEST(HostData, ATrackBodyShorterThanTenBytesIsPassedOver)
{
    World w;
    ASSERT_EQ(build(w, "V1:\n"), "");
    XoAccessLocker lock;
    VmTrack* t = track(w.timeline, "V1");
    struct Case {
        uint32_t body;
        QRect rect;
        int flag;
    } cases[] = {
        {10, QRect(3, 4, 100, 50), -2},
        {9, QRect(7, 7, 7, 7), 5},
    };
    for (const Case& c : cases) {
        Bytes b = {0x3E, 0xCF, 0, 0, 0, 0, 3, 0, 4, 0, 100, 0, 50, 0, 0, 0xFE, 0, 0, 0, 0, 0, 0};
        put32(b, 2, 6 + c.body);
        TwTrackDD& dd = *TwTrackDDOf(t);
        dd.windowRect = QRect(7, 7, 7, 7);
        dd.windowFlag = 5;
        FILE* f = fileOf(b);
        EXPECT_EQ(TwTrackHostInfoLoad(f, t, 0), 1) << c.body;
        std::fclose(f);
        EXPECT_EQ(dd.windowRect, c.rect) << c.body;
        EXPECT_EQ(dd.windowFlag, c.flag) << c.body;
    }
}

TEST(HostData, ClipRecordBytes)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1.5,4)\n"), "");
    XoAccessLocker lock;
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    delete dd->title;
    dd->title = nullptr;
    dd->cutPoint = 2.25;
    dd->linkedClipId = 0x01020304;
    const Bytes a = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    ASSERT_EQ(a.size(), 43u);
    const Bytes head{0x3F, 0xCF, 43, 0, 0, 0};
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 6), head);
    double start, cut;
    float reserved;
    std::memcpy(&start, &a[6], 8);
    std::memcpy(&reserved, &a[22], 4);
    std::memcpy(&cut, &a[31], 8);
    EXPECT_EQ(start, 1.5);
    EXPECT_EQ(reserved, -1.0f);
    EXPECT_EQ(cut, 2.25);
    EXPECT_EQ(Bytes(a.begin() + 14, a.begin() + 22), Bytes(8, 0));
    EXPECT_EQ(Bytes(a.begin() + 26, a.begin() + 31), (Bytes{5, 0, 0, 0, 0}));
    EXPECT_EQ(tail(a, 4), (Bytes{4, 3, 2, 1}));

    dd->title = new QString(QStringLiteral("ab"));
    const Bytes b = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    ASSERT_EQ(b.size(), 55u);
    EXPECT_EQ(b[2], 55);
    EXPECT_EQ(tail(b, 12), (Bytes{0x04, 0xEF, 12, 0, 0, 0, 'a', 0, 'b', 0, 0, 0}));

    *dd->title = QString();
    const Bytes e = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    ASSERT_EQ(e.size(), 51u);
    EXPECT_EQ(tail(e, 8), (Bytes{0x04, 0xEF, 8, 0, 0, 0, 0, 0}));
}

TEST(HostData, ClipLoaderStopsWhereTheRecordDoes)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    XoAccessLocker lock;
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    dd->iconMode = 0x84;
    dd->cutPoint = 9; // outside the clip
    dd->linkedClipId = 7;
    dd->paramsOn = 0;
    *dd->title = QStringLiteral("xy");
    const Bytes full = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    auto loadInto = [&](Bytes b, uint32_t size) {
        put32(b, 2, size);
        b.resize(size);
        dd->iconMode = 5;
        dd->cutPoint = 0;
        dd->linkedClipId = 0;
        dd->paramsOn = 0;
        delete dd->title;
        dd->title = nullptr;
        FILE* f = fileOf(b);
        const int r = TwClipHostInfoLoad(f, nullptr, c, 0);
        std::fclose(f);
        return r;
    };
    EXPECT_EQ(loadInto(full, 29), 1);
    EXPECT_EQ(dd->iconMode, 5); // nothing read
    EXPECT_EQ(loadInto(full, 30), 1);
    EXPECT_EQ(dd->iconMode, 0x84);
    EXPECT_EQ(dd->linkedClipId, 0u);
    // One byte more: the effects window flag alone.
    Bytes shown = full;
    shown[30] = 1;
    EXPECT_EQ(loadInto(shown, 31), 1);
    EXPECT_EQ(dd->paramsOn, 1);
    EXPECT_EQ(dd->cutPoint, 0.0);
    EXPECT_EQ(loadInto(full, uint32_t(full.size())), 1);
    EXPECT_EQ(dd->cutPoint, 2.0); // the midpoint replaces a cut point outside
    EXPECT_EQ(dd->linkedClipId, 7u);
    ASSERT_NE(dd->title, nullptr);
    EXPECT_EQ(*dd->title, QStringLiteral("xy"));
    // A title record that claims more than its clip record holds is refused.
    Bytes bad = full;
    put32(bad, 43 + 2, 400);
    EXPECT_EQ(loadInto(bad, uint32_t(full.size())), 1);
    EXPECT_EQ(dd->title, nullptr);
    EXPECT_EQ(dd->linkedClipId, 7u);
    // Another type is left to the caller.
    Bytes other = full;
    put16(other, 0, 0xCF40);
    EXPECT_EQ(loadInto(other, uint32_t(full.size())), 1);
    EXPECT_EQ(dd->iconMode, 5);
    // No header at all: a read error.
    FILE* f = fileOf(Bytes{1, 2});
    EXPECT_EQ(TwClipHostInfoLoad(f, nullptr, c, 0), 0);
    std::fclose(f);
    // A clip without view data takes nothing and lets the caller move on.
    void* own = c->viewData;
    c->viewData = nullptr;
    f = fileOf(full);
    EXPECT_EQ(TwClipHostInfoLoad(f, nullptr, c, 0), 1);
    std::fclose(f);
    c->viewData = own;
    EXPECT_EQ(dd->iconMode, 5);
}

// The cut point is read only while more than 7 bytes are left after the effects window flag, the
// linked clip's id only while more than 3 are left after it. The file runs on past the record's
// size, so a field read beyond it would be found.
TEST(HostData, ClipFieldsAreReadOnlyWhereTheRecordLeavesRoom)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    XoAccessLocker lock;
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    dd->cutPoint = 2.5;
    dd->linkedClipId = 7;
    delete dd->title;
    dd->title = nullptr;
    const Bytes full = written([&](FILE* f) { return TwClipHostInfoSave(c, f); });
    ASSERT_EQ(full.size(), 43u);
    struct Case {
        uint32_t size;
        double cut;
        uint32_t linked;
    } cases[] = {
        {38, 0, 0},   // 7 bytes after the flag: no cut point
        {39, 2.5, 0}, // 8
        {42, 2.5, 0}, // 3 after the cut point: no id
        {43, 2.5, 7}, // 4
    };
    for (const Case& k : cases) {
        Bytes b = full;
        put32(b, 2, k.size);
        b[30] = 1; // shown in the effects window
        dd->paramsOn = 0;
        dd->cutPoint = 0;
        dd->linkedClipId = 0;
        FILE* f = fileOf(b);
        EXPECT_EQ(TwClipHostInfoLoad(f, nullptr, c, 0), 1) << k.size;
        std::fclose(f);
        EXPECT_EQ(dd->paramsOn, 1) << k.size;
        EXPECT_EQ(dd->cutPoint, k.cut) << k.size;
        EXPECT_EQ(dd->linkedClipId, k.linked) << k.size;
    }
}

TEST(HostData, TrackBlockByOrdinal)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nV2:\nA1:\n"), "");
    XoAccessLocker lock;
    int h = 30;
    for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below) TwTrackDDOf(t)->mainBandHeight = h++;
    TwTrackDDOf(track(w.timeline, "V2"))->mainBandHeight = -1;
    const Bytes b = written([&](FILE* f) { return TwTracksHostInfoSave(w.timeline, f); });
    ASSERT_EQ(b.size(), size_t(6 + 24 + 16 + 24));
    EXPECT_EQ(b[0], 0x3D);
    EXPECT_EQ(b[1], 0xCF);

    ASSERT_EQ(build(w, "V1:\nV2:\nA1:\n"), "");
    int i = 0;
    for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below) t->loadIndex = i++;
    FILE* f = fileOf(b);
    EXPECT_EQ(TwTracksHostInfoLoad(f, w.timeline), int(b.size()));
    std::fclose(f);
    EXPECT_EQ(TwTrackDDOf(track(w.timeline, "V1"))->mainBandHeight, 30);
    EXPECT_EQ(TwTrackDDOf(track(w.timeline, "V2"))->mainBandHeight, -1);
    EXPECT_EQ(TwTrackDDOf(track(w.timeline, "A1"))->mainBandHeight, 32);

    VmTimeline* empty = w.project->addTimeline(nullptr);
    f = fileOf(b);
    EXPECT_EQ(TwTracksHostInfoLoad(f, empty), 1);
    std::fclose(f);
}

TEST(HostData, ProjectRoundTripThroughTheModel)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4.5)=1 ~t[3.5,4.5)^4.25 B[3.5,8)\nA1: a[0,4.5)=1\n"), "");
    Bytes file;
    {
        XoAccessLocker lock;
        TwTrackDDOf(track(w.timeline, "A1"))->mainBandHeight = 55;
        TwClipDDOf(find(w.timeline, "B"))->iconMode = 4;
        FILE* f = std::tmpfile();
        QString err;
        const int size = w.project->save(nullptr, &err);
        ASSERT_EQ(w.project->save(f, &err), 1) << err.toStdString();
        file = bytesOf(f);
        std::fclose(f);
        ASSERT_EQ(int(file.size()), size);
    }
    const std::string before = dump(w.timeline);
    FILE* f = fileOf(file);
    QString err;
    TwProject* p;
    {
        XoAccessLocker lock;
        p = TwProject::TwProjectLoadFile(f, &err);
    }
    std::fclose(f);
    ASSERT_NE(p, nullptr) << err.toStdString();
    VmTimeline* tl = p->first;
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(dump(tl), before);
    {
        XoAccessLocker lock;
        EXPECT_EQ(TwTrackDDOf(track(tl, "A1"))->mainBandHeight, 55);
        EXPECT_EQ(TwClipDDOf(find(tl, "B"))->iconMode, 4);
        EXPECT_EQ(TwClipEx(find(tl, "t")).cutpoint(), 4.25);
        delete p;
    }
}

namespace {
std::vector<std::string> g_seen;
int segment(VmTrack* t, double from, double to)
{
    char b[80];
    std::snprintf(b, sizeof b, "%s %g %g", t->name.toLatin1().constData(), from, to);
    g_seen.push_back(b);
    return 1;
}
void audioCount(VmTrack* t) { g_seen.push_back("audio " + t->name.toStdString()); }
void deleting(TwClip*) { g_seen.push_back("deleting"); }
} // namespace

TEST(Observer, ChangesDropIconsOrMarkTheWaveform)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)\n"), "");
    XoAccessLocker lock;
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    TwClipEx(c).iconModeSet(2);
    auto fill = [&] {
        dd->icons->clearPictures();
        dd->icons->entries[0].picture = XoPicCreate(2, 2, 32);
        dd->icons->entries[0].valid = 1;
        delete dd->waveform;
        dd->waveform = new TwWaveform;
        dd->waveDoneFrom = 0;
        dd->waveDoneTo = 8;
        dd->wavePieceFrom = 6;
        dd->wavePieceTo = 8;
        dd->waveOutdated = 0;
    };
    fill();
    c->beenChanged(TW_CLIP_MOVED, -1, 0); // a move keeps icons, cuts the last piece
    EXPECT_NE(dd->icons->entries[0].picture, nullptr);
    EXPECT_EQ(dd->waveOutdated, 1);
    EXPECT_EQ(dd->waveDoneTo, 6);
    EXPECT_EQ(dd->wavePieceTo, 0);
    fill();
    dd->wavePieceFrom = 0;
    dd->wavePieceTo = 3;
    c->beenChanged(6, -1, 0); // a piece at the start moves the built range's start
    EXPECT_EQ(dd->waveDoneFrom, 3);
    fill();
    c->beenChanged(TW_CLIP_PARAMS, -1, 0); // parameters: icons and waveform go
    EXPECT_EQ(dd->icons->entries[0].picture, nullptr);
    EXPECT_EQ(dd->icons->count, 2);
    EXPECT_EQ(dd->waveform, nullptr);
    EXPECT_EQ(dd->waveDoneTo, 0);
    fill();
    c->flag2 = 1; // the model flag keeps the icons
    c->beenChanged(TW_CLIP_PARAMS, -1, 0);
    EXPECT_NE(dd->icons->entries[0].picture, nullptr);
    // Deleting the clip frees the panel, the pictures and the waveform (ASan checks).
    dd->paramsPanel = new XosbClipParams(nullptr, c);
    TwTimelineViewHooks hooks;
    hooks.clipDeleting = &deleting;
    TwSetTimelineViewHooks(&hooks);
    g_seen.clear();
    delete c;
    EXPECT_EQ(g_seen, std::vector<std::string>{"deleting"});
    TwSetTimelineViewHooks(nullptr);
}

// A change that keeps the waveform (a move) cuts the built range by the piece being built, as
// offsets from the clip's start: a piece that ends where the built range ends (within 1e-5 s) and
// starts later than 1e-5 s cuts its end back to the piece's start; a piece at the start (within
// 1e-5 s) moves its start to the piece's end; a piece or a built range not longer than 1e-5 s
// changes nothing. The piece is always cleared.
TEST(Observer, AMoveCutsTheBuiltWaveformByThePiece)
{
    struct Case {
        const char* name;
        double pieceFrom, pieceTo, doneFrom, doneTo;
        double from, to; // the built range afterwards
    } cases[] = {
        {"a piece at the end", 6, 8, 0, 8, 0, 6},
        {"a piece at the end, 5e-6 beyond it", 6, 8 + 5e-6, 0, 8, 0, 6},
        {"a piece 2e-5 beyond the end", 6, 8 + 2e-5, 0, 8, 0, 8},
        {"a piece in the middle", 3, 5, 0, 8, 0, 8},
        {"a piece at the start", 0, 3, 0, 8, 3, 8},
        {"a piece 1e-5 after the start counts as at the start", 1e-5, 8, 0, 8, 8, 8},
        {"a piece 2e-5 after the start ending with the range", 2e-5, 8, 0, 8, 0, 2e-5},
        {"a piece 1e-5 long", 0, 1e-5, 0, 8, 0, 8},
        {"a piece 2e-5 long", 0, 2e-5, 0, 8, 2e-5, 8},
        {"a piece 5e-6 long at the end", 8 - 5e-6, 8, 0, 8, 0, 8},
        {"a built range 1e-5 long", 0, 3, 0, 1e-5, 0, 1e-5},
        {"a built range 2e-5 long", 0, 3, 0, 2e-5, 3, 2e-5},
        {"an empty built range away from the start", 2, 4, 4, 4, 4, 4},
        {"a built range away from the start, a piece at its end", 6, 8, 4, 8, 4, 6},
    };
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)\n"), "");
    XoAccessLocker lock;
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    dd->waveform = new TwWaveform;
    for (const Case& k : cases) {
        dd->wavePieceFrom = k.pieceFrom;
        dd->wavePieceTo = k.pieceTo;
        dd->waveDoneFrom = k.doneFrom;
        dd->waveDoneTo = k.doneTo;
        dd->waveOutdated = 0;
        c->beenChanged(TW_CLIP_MOVED, -1, 0);
        EXPECT_EQ(dd->waveDoneFrom, k.from) << k.name;
        EXPECT_EQ(dd->waveDoneTo, k.to) << k.name;
        EXPECT_EQ(dd->wavePieceFrom, 0) << k.name;
        EXPECT_EQ(dd->wavePieceTo, 0) << k.name;
        EXPECT_EQ(dd->waveOutdated, 1) << k.name;
        EXPECT_NE(dd->waveform, nullptr) << k.name;
    }
    // Without a waveform only the mark and the piece change.
    delete dd->waveform;
    dd->waveform = nullptr;
    dd->wavePieceFrom = 6;
    dd->wavePieceTo = 8;
    dd->waveDoneFrom = 0;
    dd->waveDoneTo = 8;
    dd->waveOutdated = 0;
    c->beenChanged(TW_CLIP_MOVED, -1, 0);
    EXPECT_EQ(dd->waveDoneTo, 8);
    EXPECT_EQ(dd->wavePieceTo, 0);
    EXPECT_EQ(dd->waveOutdated, 1);
}

// The clip's parameter panel reports a change of the parameters to the model (its icons go) also
// when no effects window exists to refresh.
TEST(Observer, PanelReportsParameterChangesWithoutAnEffectsWindow)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,10)\n"), "");
    ASSERT_EQ(TwParamDlg::one(), nullptr);
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    XosbClipParams panel(nullptr, c);
    {
        XoAccessLocker lock;
        TwClipEx(c).iconModeSet(2);
        dd->icons->clearPictures();
        dd->icons->entries[0].picture = XoPicCreate(2, 2, 32);
        dd->icons->entries[0].valid = 1;
    }
    ASSERT_TRUE(QMetaObject::invokeMethod(&panel, "ParamsAreChanged"));
    XoAccessLocker lock;
    EXPECT_EQ(dd->icons->entries[0].picture, nullptr);
}

TEST(Observer, CorrectionsReachTheWindowOnly)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    XoAccessLocker lock;
    g_seen.clear();
    find(w.timeline, "A")->ResizeAndTrim(0, 3, 0); // no window: dropped
    EXPECT_TRUE(g_seen.empty());
    TwTimelineViewHooks hooks;
    hooks.segmentCorrection = &segment;
    hooks.audioCorrection = &audioCount;
    TwSetTimelineViewHooks(&hooks);
    find(w.timeline, "A")->ResizeAndTrim(0, 2, 0);
    find(w.timeline, "a")->ResizeAndTrim(0, 2, 0);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"V1 0 3", "V1 0 2", "audio A1", "audio A1"}));
    g_seen.clear();
    VmTrack* top = w.timeline->upperTrack();
    VmTrack* added = w.timeline->addTrackAbove(top); // the new top track: the whole range
    added->name = QStringLiteral("V0");
    TwCorrectionNewTrack(added);
    TwCorrectionNewTrack(top); // one below another: the track above it over the whole range
    EXPECT_EQ(g_seen.back(), "V0 0 356400");
    EXPECT_EQ(g_seen[g_seen.size() - 2], "V0 0 356400");
    TwSetTimelineViewHooks(nullptr);
}

// Once the window's hooks are cleared (the window went), corrections are dropped again and a
// timeline is saved without host info.
TEST(Observer, ClearedHooksReachNoWindow)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\nA1: a[0,4)\n"), "");
    TwTimelineViewHooks hooks;
    hooks.segmentCorrection = &segment;
    hooks.audioCorrection = &audioCount;
    hooks.saveHI = [](VmTimeline*, FILE*) { return 40; };
    TwSetTimelineViewHooks(&hooks);
    TwSetTimelineViewHooks(nullptr);
    XoAccessLocker lock;
    g_seen.clear();
    find(w.timeline, "A")->ResizeAndTrim(0, 3, 0);
    find(w.timeline, "a")->ResizeAndTrim(0, 3, 0);
    EXPECT_TRUE(g_seen.empty());
    t_TwTimelineCbInfo size{TW_CB_SAVE, w.timeline, w.timeline, nullptr, 0};
    EXPECT_EQ(TwTimelineCallback(&size), 0);
}

TEST(Observer, TimelineSavedWithoutHostInfoWhenNoWindow)
{
    World w;
    XoAccessLocker lock;
    t_TwTimelineCbInfo size{TW_CB_SAVE, w.timeline, w.timeline, nullptr, 0};
    EXPECT_EQ(TwTimelineCallback(&size), 0);
    FILE* f = std::tmpfile();
    t_TwTimelineCbInfo real{TW_CB_SAVE, w.timeline, w.timeline, f, 0};
    EXPECT_EQ(TwTimelineCallback(&real), 1);
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
    ASSERT_NE(TwTimelineHostDataOf(w.timeline), nullptr);
    EXPECT_EQ(TwTimelineHostDataOf(w.timeline)->visTo, 4.0);
    t_TwTimelineCbInfo bad{99, w.timeline, w.timeline, nullptr, 0};
    EXPECT_EQ(TwTimelineCallback(&bad), 0);
}

// A window that shows the timeline answers the save: its size in the size pass, and in the real
// pass 0 for a write error, which is passed on as it is.
TEST(Observer, TimelineSaveAnswersWhatTheWindowAnswers)
{
    World w;
    static int answer;
    TwTimelineViewHooks hooks;
    hooks.saveHI = [](VmTimeline*, FILE*) { return answer; };
    TwSetTimelineViewHooks(&hooks);
    FILE* f = std::tmpfile();
    struct Case {
        FILE* file;
        int window, result;
    } cases[] = {{nullptr, 40, 40}, {f, 0, 0}};
    for (const Case& c : cases) {
        answer = c.window;
        t_TwTimelineCbInfo save{TW_CB_SAVE, w.timeline, w.timeline, c.file, 0};
        XoAccessLocker lock;
        EXPECT_EQ(TwTimelineCallback(&save), c.result) << (c.file ? "write " : "size ") << c.window;
    }
    std::fclose(f);
    TwSetTimelineViewHooks(nullptr);
}

TEST(HostData, NestedTimelineClipPassesOverItsRecord)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1,3)\n"), "");
    XoAccessLocker lock;
    TwEffect super(QStringLiteral("Superclip"), "TwSuperClip v2.0", 200, nullptr);
    TwClip* c = find(w.timeline, "A");
    TwEffect* own = c->effect;
    c->effect = &super;
    c->nestedId = 3;
    Bytes b{0x3F, 0xCF, 0, 0, 0, 0};
    auto add = [&](const void* p, size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        b.insert(b.end(), q, q + n);
    };
    const double start = 1, cut = 2.5;
    const float res = -1;
    const uint32_t zero = 0, link = 42;
    const int16_t icon = 3;
    add(&start, 8);
    add(&zero, 4);
    add(&zero, 4);
    add(&res, 4);
    add(&icon, 2);
    b.push_back(0);
    b.push_back(0);
    b.push_back(1); // shown in the effects window
    const uint8_t nested[10] = {0x4B, 0xCF, 10, 0, 0, 0, 3, 0, 0, 0};
    add(nested, 10);
    add(&cut, 8);
    add(&link, 4);
    put32(b, 2, uint32_t(b.size()));
    FILE* f = fileOf(b);
    EXPECT_EQ(TwClipHostInfoLoad(f, nullptr, c, 0), 1);
    std::fclose(f);
    TwClipDD* dd = TwClipDDOf(c);
    EXPECT_EQ(dd->iconMode, 3);
    EXPECT_EQ(dd->paramsOn, 1);
    EXPECT_EQ(dd->cutPoint, 2.5);
    EXPECT_EQ(dd->linkedClipId, 42u);
    // A nested header shorter than a header is a failed read: 0, and nothing behind it is taken.
    Bytes shortNested = b;
    put32(shortNested, 33, 2);
    dd->cutPoint = 0;
    dd->linkedClipId = 0;
    f = fileOf(shortNested);
    EXPECT_EQ(TwClipHostInfoLoad(f, nullptr, c, 0), 0);
    std::fclose(f);
    EXPECT_EQ(dd->cutPoint, 0);
    EXPECT_EQ(dd->linkedClipId, 0u);
    c->effect = own;
    c->nestedId = 0;
}

// The observers' creation and deletion answers: 1 with a target (the data made only where none
// hangs yet), 0 without one; deletion by source or target frees the data and clears the pointer;
// a clip change answers 0, and an unknown event 0.
TEST(Observer, CreationAndDeletionAnswersForTimelinesTracksAndClips)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[0,4)\n"), "");
    XoAccessLocker lock;
    VmTimeline* tl = w.timeline;
    VmTrack* tr = track(tl, "V1");
    TwClip* c = find(tl, "A");
    ASSERT_TRUE(tr && c);

    {
        void* had = tl->viewData;
        ASSERT_NE(had, nullptr);
        t_TwTimelineCbInfo none{TW_CB_CREATED, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(TwTimelineCallback(&none), 0);
        t_TwTimelineCbInfo make{TW_CB_CREATED, nullptr, tl, nullptr, 0};
        EXPECT_EQ(TwTimelineCallback(&make), 1);
        EXPECT_EQ(tl->viewData, had);
        for (bool bySource : {true, false}) {
            t_TwTimelineCbInfo del{TW_CB_DELETED, bySource ? tl : nullptr, bySource ? nullptr : tl, nullptr, 0};
            EXPECT_EQ(TwTimelineCallback(&del), 1) << bySource;
            EXPECT_EQ(tl->viewData, nullptr) << bySource;
            t_TwTimelineCbInfo load{TW_CB_LOAD, nullptr, tl, nullptr, 5507};
            EXPECT_EQ(TwTimelineCallback(&load), 0) << bySource; // no host data to load into
            EXPECT_EQ(TwTimelineCallback(&make), 1) << bySource;
            ASSERT_NE(TwTimelineHostDataOf(tl), nullptr) << bySource;
            EXPECT_EQ(TwTimelineHostDataOf(tl)->visTo, 4.0) << bySource;
        }
        t_TwTimelineCbInfo delNone{TW_CB_DELETED, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(TwTimelineCallback(&delNone), 0);
    }
    {
        void* had = tr->viewData;
        ASSERT_NE(had, nullptr);
        t_XoTrackUcbInfo none{TW_CB_CREATED, nullptr, nullptr, nullptr};
        EXPECT_EQ(TwTrackCallback(&none), 0);
        t_XoTrackUcbInfo make{TW_CB_CREATED, nullptr, tr, nullptr};
        EXPECT_EQ(TwTrackCallback(&make), 1);
        EXPECT_EQ(tr->viewData, had);
        for (bool bySource : {true, false}) {
            t_XoTrackUcbInfo del{TW_CB_DELETED, bySource ? tr : nullptr, bySource ? nullptr : tr, nullptr};
            EXPECT_EQ(TwTrackCallback(&del), 1) << bySource;
            EXPECT_EQ(tr->viewData, nullptr) << bySource;
            EXPECT_EQ(TwTrackCallback(&make), 1) << bySource;
            ASSERT_NE(TwTrackDDOf(tr), nullptr) << bySource;
            EXPECT_EQ(TwTrackDDOf(tr)->mainBandHeight, -1) << bySource;
        }
        t_XoTrackUcbInfo delNone{TW_CB_DELETED, nullptr, nullptr, nullptr};
        EXPECT_EQ(TwTrackCallback(&delNone), 0);
        t_XoTrackUcbInfo saveNone{TW_CB_SAVE, nullptr, nullptr, nullptr};
        EXPECT_EQ(TwTrackCallback(&saveNone), 0);
        t_XoTrackUcbInfo loadNone{TW_CB_LOAD, nullptr, nullptr, nullptr};
        EXPECT_EQ(TwTrackCallback(&loadNone), 0);
        t_XoTrackUcbInfo bad{99, tr, tr, nullptr};
        EXPECT_EQ(TwTrackCallback(&bad), 0);
    }
    {
        void* had = c->viewData;
        ASSERT_NE(had, nullptr);
        t_XoClipUcbInfo none{TW_CB_CREATED, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(TwClipCallback(&none), 0);
        t_XoClipUcbInfo make{TW_CB_CREATED, nullptr, c, nullptr, 0};
        EXPECT_EQ(TwClipCallback(&make), 1);
        EXPECT_EQ(c->viewData, had);
        t_XoClipUcbInfo changed{TW_CLIP_CB_CHANGED, c, nullptr, nullptr, 4};
        EXPECT_EQ(TwClipCallback(&changed), 0);
        for (bool bySource : {true, false}) {
            t_XoClipUcbInfo del{TW_CB_DELETED, bySource ? c : nullptr, bySource ? nullptr : c, nullptr, 0};
            EXPECT_EQ(TwClipCallback(&del), 1) << bySource;
            EXPECT_EQ(c->viewData, nullptr) << bySource;
            t_XoClipUcbInfo save{TW_CLIP_CB_SAVE, c, nullptr, nullptr, 0};
            EXPECT_EQ(TwClipCallback(&save), 0) << bySource; // nothing to save without the record
            EXPECT_EQ(TwClipCallback(&make), 1) << bySource;
            ASSERT_NE(TwClipDDOf(c), nullptr) << bySource;
            EXPECT_EQ(TwClipDDOf(c)->iconMode, 5) << bySource;
        }
        t_XoClipUcbInfo delNone{TW_CB_DELETED, nullptr, nullptr, nullptr, 0};
        EXPECT_EQ(TwClipCallback(&delNone), 0);
        t_XoClipUcbInfo bad{99, c, c, nullptr, 0};
        EXPECT_EQ(TwClipCallback(&bad), 0);
    }
}

// The tracks block's loader answers the block's size when it read it whole or passed over it, and
// 0 when the file ends inside a track's record, a track's record is bad inside, or there is no
// header at all.
TEST(HostData, TracksBlockLoaderAnswers)
{
    World w;
    ASSERT_EQ(build(w, "V1:\nA1:\n"), "");
    XoAccessLocker lock;
    TwTrackDDOf(track(w.timeline, "V1"))->mainBandHeight = 30;
    const Bytes b = written([&](FILE* f) { return TwTracksHostInfoSave(w.timeline, f); });
    ASSERT_EQ(b.size(), size_t(6 + 24 + 16));
    int i = 0;
    for (VmTrack* t = w.timeline->upperTrack(); t; t = t->below) t->loadIndex = i++;
    auto load = [&](const Bytes& in) {
        FILE* f = fileOf(in);
        const int r = TwTracksHostInfoLoad(f, w.timeline);
        std::fclose(f);
        return r;
    };
    EXPECT_EQ(load(b), int(b.size()));
    for (size_t cut : {size_t(6 + 6 + 3), size_t(6 + 6 + 10), size_t(6 + 24 + 6 + 4)})
        EXPECT_EQ(load(Bytes(b.begin(), b.begin() + long(cut))), 0) << cut;
    Bytes badBand = b; // the first track's band claims a byte more than its track record holds
    ASSERT_EQ(badBand[6 + 16], 0x28);
    put32(badBand, 6 + 16 + 2, 9);
    EXPECT_EQ(load(badBand), 0);
    Bytes other = b;
    put16(other, 0, 0xCF40);
    EXPECT_EQ(load(other), int(b.size()));
    EXPECT_EQ(load(Bytes{1, 2}), 0);
    // A body of 6 bytes is read (only one of 5 or less is passed over), so a nested header
    // claiming fewer than 6 bytes fails it.
    Bytes six = {0x3D, 0xCF, 12, 0, 0, 0, 0x3E, 0xCF, 3, 0, 0, 0};
    EXPECT_EQ(load(six), 0);
}

// A write that stops anywhere in a track record, the tracks block or a clip record is reported:
// each saver answers 0 for every room short of its size and 1 with room to spare.
TEST(HostData, AShortWriteAnywhereIsReported)
{
    World w;
    ASSERT_EQ(build(w, "V1: A[1.5,4)\nV2:\nA1:\n"), "");
    XoAccessLocker lock;
    TwTrackDDOf(track(w.timeline, "V1"))->mainBandHeight = 30;
    TwTrackDDOf(track(w.timeline, "A1"))->mainBandHeight = 31;
    TwTrackDDOf(track(w.timeline, "V1"))->windowRect = QRect(3, 4, 100, 50);
    TwClip* c = find(w.timeline, "A");
    TwClipDD* dd = TwClipDDOf(c);
    delete dd->title;
    dd->title = new QString(QStringLiteral("ab"));
    VmTrack* v1 = track(w.timeline, "V1");
    const std::vector<std::pair<const char*, std::function<int(FILE*)>>> savers = {
        {"track", [&](FILE* f) { return TwTrackHostInfoSave(v1, f); }},
        {"tracks", [&](FILE* f) { return TwTracksHostInfoSave(w.timeline, f); }},
        {"clip", [&](FILE* f) { return TwClipHostInfoSave(c, f); }},
    };
    for (const auto& [name, save] : savers) {
        const int size = save(nullptr);
        ASSERT_GT(size, 6) << name;
        std::vector<char> buf(size_t(size) + 2, '\0');
        int wrong = 0;
        for (int room = 1; room <= size + 1; ++room) {
            if (room == size) continue; // the stream's own end marker takes the last byte
            FILE* f = fmemopen(buf.data(), size_t(room), "wb");
            ASSERT_NE(f, nullptr) << name << " " << room;
            std::setvbuf(f, nullptr, _IONBF, 0);
            const int r = save(f);
            std::fclose(f);
            if (r != (room > size ? 1 : 0) && ++wrong <= 5) ADD_FAILURE() << name << ": room " << room << " of " << size << ": " << r;
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}
