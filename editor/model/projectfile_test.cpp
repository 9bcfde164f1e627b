/*
 * Builds projects in memory or byte by byte, runs them through the project saver and loader, and
 * checks the bytes, the loaded objects and the error texts. FileTest enters access and registers
 * three effects before a test, and its saveProject and loadProject carry projects through
 * temporary files. Walker parses saved bytes on its own, without the loader, so a mistake shared
 * by saver and loader can still show. Build writes records by hand for layouts the tests don't get
 * from the saver: older, damaged, cyclic or very large ones. Several tests compare a loaded
 * project with a reference made by clipPlace instead of with fixed numbers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "projecttest_util.h"
#include "tools.h"

using namespace vmtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole stream from its start, wherever it stood, and leaves it rewound. A short read
// gives an empty vector, which saveProject then reports as a size mismatch.
Bytes fileBytes(FILE* f)
{
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    Bytes b(static_cast<size_t>(n));
    std::fseek(f, 0, SEEK_SET);
    if (n && std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fseek(f, 0, SEEK_SET);
    return b;
}

// Returns a temporary stream standing at its start; the caller closes it. Empty input skips the
// write and gives an empty file.
FILE* fromBytes(const Bytes& b)
{
    FILE* f = std::tmpfile();
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fseek(f, 0, SEEK_SET);
    return f;
}

// ---- an independent walker of project files, from the record tables ----
//
// Containers hold only records; fixed leaves must have their size; a shape record has its raw
// fields between its records. Every size must fit its parent exactly.
struct Walker {
    // Held by reference, so the bytes must outlive the walker.
    const Bytes& b;
    // Number of records seen by type, nested ones included. Reading a type that never occurred
    // gives 0, which the tests use to check for absence.
    std::map<uint16_t, int> counts;
    std::string error;
    explicit Walker(const Bytes& bytes) : b(bytes) {}

    // 0xCF3B is left out although it holds records: raw words stand between them, so walk() would
    // misread them as headers. shape() handles that type.
    static bool container(uint16_t t)
    {
        switch (t) {
            case 0xBF00:
            case 0xBF01:
            case 0xBF02:
            case 0xCF06:
            case 0xCF01:
            case 0xCF02:
            case 0xBF11:
            case 0xCF2F:
                return true;
        }
        return false;
    }
    // Sizes include the 6-byte header, so 0xCF39 with four doubles is 6 + 32 = 38. 0 means the
    // size may vary. These are the sizes the saver writes; the shorter 0xCF07 of the older fixture
    // would not pass here.
    static int fixedSize(uint16_t t)
    {
        switch (t) {
            case 0xCF39:
                return 38;
            case 0xCF07:
                return 11;
            case 0xCF17:
            case 0xBFDD:
            case 0xCF4B:
            case 0xCF43:
                return 10;
        }
        return 0;
    }
    uint16_t u16(size_t at) const { return uint16_t(b[at] | b[at + 1] << 8); }
    // The top byte is cast before the shift, since as a plain int it would be shifted into the
    // sign bit.
    uint32_t u32(size_t at) const
    {
        return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    }

    // Walks the records in [at, end); returns false with error set on a broken structure.
    bool walk(size_t at, size_t end, uint16_t parent)
    {
        // A record is a 2-byte type, a 4-byte size and its body, low bytes first. The size counts
        // the header, so the next sibling starts at at + size.
        while (at < end) {
            if (end - at < 6) return fail("short header", at);
            const uint16_t t = u16(at);
            const uint32_t size = u32(at + 2);
            // Comparing with end - at, not at + size with end, cannot overflow. The lower bound
            // also guarantees progress: a size of 0 would keep the loop on the same record.
            if (size < 6 || size > end - at) return fail("size outside parent", at);
            ++counts[t];
            if (fixedSize(t) && int(size) != fixedSize(t)) return fail("fixed record size", at);
            // The recursion gets just the body, so a child reaching past its container fails even
            // if the file goes on. The error text set at the innermost level is kept.
            if (container(t) && !walk(at + 6, at + size, t)) return false;
            if (t == 0xCF3B && !shape(at + 6, at + size)) return false;
            if (parent == 0xBF11 && t != 0xCF3B) return fail("shape list holds a non-shape", at);
            at += size;
        }
        return at == end || fail("overrun", at);
    }
    // Checks the fixed order in a shape: signature record, 12 raw bytes, name record, 8 raw bytes
    // and an optional data record, ending exactly at the record's end.
    bool shape(size_t at, size_t end)
    {
        // Steps over one record of the wanted type. On a mismatch the offset stays put, so the
        // error points at the record that was not as expected.
        auto rec = [&](uint16_t want) -> bool {
            if (end - at < 6 || u16(at) != want || u32(at + 2) > end - at) return false;
            at += u32(at + 2);
            return true;
        };
        if (!rec(0xEF04)) return fail("shape signature", at);
        if (end - at < 12) return fail("shape words", at);
        at += 12;
        if (!rec(0xCF1A)) return fail("shape name", at);
        if (end - at < 8) return fail("shape links", at);
        at += 8;
        if (at < end && !rec(0xBFDA)) return fail("shape data", at);
        return at == end || fail("shape tail", at);
    }
    // Returns false in every case, so a check can set the error and leave in one statement.
    bool fail(const char* what, size_t at)
    {
        error = std::string(what) + " at " + std::to_string(at);
        return false;
    }
};

struct FileTest : ::testing::Test {
    Recorder obs;
    Effects fx;
    TwEffect* gen = nullptr;
    TwEffect* trans = nullptr;
    TwEffect* filt = nullptr;

    // The access entered here is left in TearDown, so the loads and saves of a test body run
    // inside it.
    void SetUp() override
    {
        shapeTypes();
        XoAccessEnter();
        gen = fx.make("Gen", "test.gen", 1, 0);
        trans = fx.make("Trans", "test.trans", 3, 2);
        filt = fx.make("Filter", "test.filt", 2, 1);
    }
    void TearDown() override
    {
        // references read from files land in the registry; drop the ones of this test
        for (TwEffect* e = TwEffect::llist; e;) {
            // Read before the entry may be deleted, since the loop goes on from it.
            TwEffect* n = e->next;
            if (!e->hasCode && e != TwEffect::superclip) {
                // The form is deleted and its pointer cleared before the effect itself goes.
                delete e->df;
                e->df = nullptr;
                delete e;
            }
            e = n;
        }
        XoAccessLeave();
    }
    // Saves twice: with a null stream for the size alone, then for real. The two must agree, so
    // each test that saves also checks that the size pass matches the writer.
    Bytes saveProject(TwProject* p)
    {
        FILE* f = std::tmpfile();
        QString err;
        const int size = p->save(nullptr, &err);
        EXPECT_EQ(p->save(f, &err), 1) << err.toStdString();
        Bytes b = fileBytes(f);
        std::fclose(f);
        EXPECT_EQ(int(b.size()), size);
        return b;
    }
    // Returns the project, which the caller deletes, or null with err set by the loader. The
    // stream is closed before the return, so a test sees only what was read during the load.
    TwProject* loadProject(const Bytes& b, QString* err)
    {
        FILE* f = fromBytes(b);
        TwProject* p = TwProject::TwProjectLoadFile(f, err);
        std::fclose(f);
        return p;
    }
};

TEST_F(FileTest, EmptyTimelineLayout)
{
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    (void)tl;
    Bytes b = saveProject(&p);
    Walker w(b);
    ASSERT_TRUE(w.walk(0, b.size(), 0)) << w.error;
    // BF00 | BFDD(10, 5507) | CF01(6) | BF01 { CF1A name, CF17 id, CF41 observer }
    EXPECT_EQ(w.u16(0), 0xBF00);
    // The offsets add up from the sizes: the project header takes 0 to 5, the 10-byte version
    // record 6 to 15 with its value at 12, and the empty effect list 16 to 21, so the timeline
    // starts at 22.
    EXPECT_EQ(w.u16(6), 0xBFDD);
    EXPECT_EQ(w.u32(12), 5507u);
    EXPECT_EQ(w.u16(16), 0xCF01);
    EXPECT_EQ(w.u32(18), 6u);
    EXPECT_EQ(w.u16(22), 0xBF01);
    // The timeline's first child, past its 6-byte header at 22.
    size_t at = 28;
    EXPECT_EQ(w.u16(at), 0xCF1A);
    at += w.u32(at + 2);
    EXPECT_EQ(w.u16(at), 0xCF17);
    EXPECT_EQ(w.u32(at + 6), 1u);
    at += 10;
    EXPECT_EQ(w.u16(at), 0xCF41);
    // The observer's record must be the last one and take 10 bytes: a header and four bytes of
    // data.
    EXPECT_EQ(at + 10, b.size());
    // A project name adds a 0xCF4C record ahead of the version record, which then no longer stands
    // at offset 6. Without a name that record is not written.
    p.name = "Named";
    Bytes named = saveProject(&p);
    EXPECT_EQ(Walker(named).u16(6), 0xCF4C);
}

TEST_F(FileTest, TrackAndClipRecords)
{
    TwProject p;
    VmTimeline* tl = p.addTimeline(nullptr);
    VmTrack* t = tl->addTrack(nullptr);
    // An empty name gives the smallest text record, 6 bytes of header and a 2-byte terminator,
    // which the scan below looks for.
    t->name.clear();
    TwClip* c = TwClip::TwClipNew(gen);
    t->clipPlace(c, 1, 2);
    // Cleared after placing, so that the clip is saved with no id record and the count of 0xCF17
    // stays at two.
    c->id = 0;
    Bytes b = saveProject(&p);
    Walker w(b);
    ASSERT_TRUE(w.walk(0, b.size(), 0)) << w.error;
    EXPECT_EQ(w.counts[0xCF43], 0); // kind 0
    EXPECT_EQ(w.counts[0xCF39], 1);
    EXPECT_EQ(w.counts[0xCF07], 1);
    EXPECT_EQ(w.counts[0xCF17], 2); // timeline and track; the clip has id 0
    // the empty track name is an 8-byte record
    bool found8 = false;
    // Walker keeps counts, not positions, so each byte offset is tried. The bound i + 6 keeps the
    // size read at i + 2 inside the buffer.
    for (size_t i = 0; i + 6 <= b.size(); ++i)
        if (w.u16(i) == 0xCF1A && w.u32(i + 2) == 8) found8 = true;
    EXPECT_TRUE(found8);
    QString err;
    TwProject* back = loadProject(b, &err);
    ASSERT_NE(back, nullptr) << err.toStdString();
    EXPECT_TRUE(back->first->upperTrack()->name.isEmpty());
    delete back;
}

// A full project saves, loads and saves again to the same bytes.
// A project with tracks, clips, filters, a transition, shapes, links and a nested timeline.
void buildFull(TwProject& p, TwEffect* gen, TwEffect* trans, TwEffect* filt, TwGeo** circleOut, TwGeo** groupOut)
{
    // The shapes handed back through the last two arguments stay with p: callers use them only
    // while p lives and don't delete them.
    p.name = "Round trip";
    VmTimeline* main = p.addTimeline(nullptr);
    main->name = "Main";
    // Added second, so it is p.first->next. The round trip test relies on this order to recognise
    // the nested timeline.
    VmTimeline* inner = p.addTimeline(nullptr);
    VmTrack* it = inner->addTrack(nullptr);
    it->clipPlace(TwClip::TwClipNew(gen), 0, 4);
    VmTrack* v = main->addTrack(nullptr);
    VmTrack* a = main->addTrack(nullptr);
    a->kind = 2;
    v->kind = 1;
    TwClip* A = TwClip::TwClipNew(gen);
    v->clipPlace(A, 0, 10);
    A->filterAdd(TwClip::TwClipNew(filt), nullptr);
    A->leftSelected = 1;
    A->backgroundRender = 1;
    TwClip* B = TwClip::TwClipNew(gen);
    v->clipPlace(B, 10, 20);
    // Lies across the cut at 10 between A and B, from 9 to 11, and so comes between them in the
    // track's list.
    v->transitionPlace(TwClip::TwClipNew(trans), 9, 11, 0);
    TwClip* N = TwClip::TwClipNew(nullptr);
    // Makes N show the inner timeline, which gives the single 0xCF4B record and one more used
    // effect.
    N->subProjectSet(inner, 0, 0);
    v->clipPlace(N, 30, 34);
    TwClip* aud = TwClip::TwClipNew(gen);
    a->clipPlace(aud, 0, 5);
    // shapes: a circle, a group holding it, a vertex linked to the group, a clip mask
    const double c0[3] = {5, 5, 0};
    TwGeo* circle = TwGeoContourCreateCircle(main, QStringLiteral("Circle"), 0, c0, 10);
    TwGeo* g = TwGeoGroupCreateEmpty(main, QStringLiteral("Group"), 0);
    TwGeoGroup::GeoAdd(g, circle);
    TwGeo* lone = TwGeoVertexCreate();
    lone->name = "lone";
    main->geoAdd(lone);
    lone->link(g, 0, 1);
    lone->hidden = 1;
    lone->selected = 1;
    // Field 0 of the generator form is a keyed float, field 1 one shape and field 2 a list of
    // shapes. This line and the two after it fill each kind once, so that all three pass through
    // the file.
    A->paramGeoSet(1, 0, circle);
    gen->df->dataListItemAdd(A->data, 2, 0, g);
    XoKfKeyAdd(gen->df->dataKfGet(B->data, 0, 0), 0.25, 3, 7, 0, 0);

    *circleOut = circle;
    *groupOut = g;
}

TEST_F(FileTest, RoundTripIsByteIdentical)
{
    TwProject p;
    TwGeo* circle = nullptr;
    TwGeo* g = nullptr;
    buildFull(p, gen, trans, filt, &circle, &g);
    // Must run while p and the shapes are alive; the group's name is also read from p's own group
    // further down.
    Bytes first = saveProject(&p);
    Walker w(first);
    ASSERT_TRUE(w.walk(0, first.size(), 0)) << w.error;
    EXPECT_EQ(w.counts[0xBF01], 2);
    // One track in the inner timeline and two in the main one.
    EXPECT_EQ(w.counts[0xBF02], 3);
    EXPECT_EQ(w.counts[0xCF06], 7); // six clips and one filter
    EXPECT_EQ(w.counts[0xCF3B], 7); // circle, four vertices, group, lone vertex
    EXPECT_EQ(w.counts[0xCF4B], 1);
    EXPECT_EQ(w.counts[0xCF02], 4); // the used effects, the nested-timeline one too
    EXPECT_EQ(w.counts[0xCF3F], 7); // the observer's clip records
    EXPECT_EQ(w.counts[0xCF3E], 3);

    // Building and saving may have logged entries too; clearing leaves those of the load. Seven
    // clip loads then match the seven 0xCF06 records.
    obs.log.clear();
    QString err;
    TwProject* q = loadProject(first, &err);
    ASSERT_NE(q, nullptr) << err.toStdString();
    EXPECT_EQ(obs.only("clip load").size(), 7u);
    EXPECT_EQ(obs.only("timeline load").size(), 2u);
    Bytes second = saveProject(q);
    // Finds the first differing byte, so a failure names an offset to look up instead of printing
    // two byte vectors. The sizes are compared apart, since the loop stops at the end of the
    // shorter one.
    size_t diff = 0;
    while (diff < first.size() && diff < second.size() && first[diff] == second[diff]) ++diff;
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(diff, first.size()) << "first difference at byte " << diff;

    // what came back
    VmTimeline* qm = q->first;
    ASSERT_NE(qm, nullptr);
    EXPECT_EQ(qm->name, QString("Main"));
    EXPECT_EQ(q->name, QString("Round trip"));
    VmTrack* qv = qm->upperTrack();
    EXPECT_EQ(qv->kind, 1u);
    TwClip* qA = qv->first;
    ASSERT_NE(qA->filterFirst(), nullptr);
    EXPECT_EQ(qA->backgroundRender, 1u);
    EXPECT_EQ(qA->next->isTransition(), 1);
    // Created as "Circle" but looked up as "Circle001": creation gave it a numbered name, and that
    // is what the file holds. A change in the numbering would break this lookup without any change
    // in the format.
    TwGeo* qc = qm->geoFind(QString("Circle001"));
    ASSERT_NE(qc, nullptr);
    // Compares pointers: the parameter must refer to the loaded timeline's own shape, not to a
    // second copy of it.
    EXPECT_EQ(qA->paramGeoGet(1, 0), qc);
    TwGeo* ql = qm->geoFind(QString("lone"));
    ASSERT_NE(ql, nullptr);
    EXPECT_EQ(ql->parent, qm->geoFind(g->name));
    EXPECT_EQ(ql->hidden, 1);
    for (_TwGeoListItem* li = TwGeoContour::vlistGet(qc); li; li = li->next)
        EXPECT_EQ(static_cast<TwGeo*>(li->geo)->parent, qc);
    TwClip* qN = qv->first;
    while (qN && !qN->nested) qN = qN->next;
    ASSERT_NE(qN, nullptr);
    // The file holds the nested timeline as a number; after the load it must be the very object in
    // the project's list, the second one.
    EXPECT_EQ(qN->nested, q->first->next);
    delete q;
}

// ---- hand-made fixtures of older and damaged files ----

struct Build {
    // The bytes written so far. Open records are remembered as offsets into it, not pointers,
    // since growing the vector may move its storage.
    Bytes b;
    void u8(uint8_t v) { b.push_back(v); }
    // Low byte first, whatever the host's byte order; the wider writers are built on this one.
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    // The bits are copied with memcpy and written as an integer, which keeps infinities and NaNs
    // exactly as given.
    void f32(float v)
    {
        uint32_t x;
        std::memcpy(&x, &v, 4);
        u32(x);
    }
    void f64(double v)
    {
        uint64_t x;
        std::memcpy(&x, &v, 8);
        u32(uint32_t(x));
        u32(uint32_t(x >> 32));
    }
    // Writes the type with a size of 0 and returns the record's offset, which close() needs to
    // fill in the size.
    size_t open(uint16_t t)
    {
        u16(t);
        u32(0);
        return b.size() - 6;
    }
    // Takes everything from the record's start to the end of the buffer as its content, so nested
    // records must be closed innermost first. A header and one u32 give 10, written as 0A 00 00
    // 00.
    void close(size_t at)
    {
        const uint32_t n = uint32_t(b.size() - at);
        for (int i = 0; i < 4; ++i) b[at + 2 + size_t(i)] = uint8_t(n >> (8 * i));
    }
    // One byte per character and a zero: "test.gen" makes a record of 6 + 8 + 1 = 15 bytes.
    void text8(uint16_t t, const char* s)
    {
        size_t r = open(t);
        for (const char* p = s; *p; ++p) u8(uint8_t(*p));
        u8(0);
        close(r);
    }
    // Two bytes per character and a two-byte zero. Each char is widened by itself, so this suits
    // ASCII text only.
    void wtext(uint16_t t, const char* s)
    {
        size_t r = open(t);
        for (const char* p = s; *p; ++p) u16(uint16_t(*p));
        u16(0);
        close(r);
    }
    void rec32(uint16_t t, uint32_t v)
    {
        size_t r = open(t);
        u32(v);
        close(r);
    }
    // Start and end, then source in and out as 0: the 38 bytes that Walker expects of this record.
    void times(double s, double e)
    {
        size_t r = open(0xCF39);
        f64(s);
        f64(e);
        f64(0);
        f64(0);
        close(r);
    }
    // A clip of the test generator; nested and id records only when not 0.
    void clip(double s, double e, uint32_t nested = 0, uint32_t id = 0)
    {
        size_t c = open(0xCF06);
        text8(0xCF05, "test.gen");
        times(s, e);
        if (nested) rec32(0xCF4B, nested);
        if (id) rec32(0xCF17, id);
        close(c);
    }
    // Closes a track and a timeline with its id.
    void endTimeline(size_t track, size_t timeline, uint32_t id)
    {
        // The track is closed before the id is written; otherwise the id would land inside the
        // track and become the track's.
        close(track);
        rec32(0xCF17, id);
        close(timeline);
    }
};

// Damaged copies of a full project file load or fail cleanly (run under the sanitizers).
TEST_F(FileTest, DamagedFilesFailCleanly)
{
    // Only the bytes are needed, so the project they come from is destroyed before the damaged
    // copies are loaded.
    Bytes good;
    {
        TwProject p;
        TwGeo *c, *g;
        buildFull(p, gen, trans, filt, &c, &g);
        good = saveProject(&p);
    }
    int loaded = 0, failed = 0;
    // Cuts at every 37th byte, from an empty file on, so the ends fall in headers as well as in
    // bodies.
    for (size_t cut = 0; cut < good.size(); cut += 37) {
        Bytes b(good.begin(), good.begin() + long(cut));
        QString err;
        TwProject* p = loadProject(b, &err);
        (p ? loaded : failed)++;
        delete p;
    }
    // A fixed start value makes the damage the same in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        Bytes b = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            // The place comes from the bits above the lowest eight and the new value from the top
            // byte. Three such writes per round can hit types, sizes or data.
            b[(seed >> 8) % b.size()] = uint8_t(seed >> 24);
        }
        QString err;
        TwProject* p = loadProject(b, &err);
        if (p) {
            ++loaded;
            FILE* f = std::tmpfile();
            // Damage that the loader accepts must not trip the saver either. Both the size pass
            // and the writing pass run; their results don't matter here.
            p->save(nullptr, &err);
            p->save(f, &err);
            std::fclose(f);
            delete p;
        } else {
            ++failed;
        }
    }
    EXPECT_GT(failed, 0);
}

TEST_F(FileTest, OlderRecordsAndFilterTracks)
{
    Build x;
    size_t prj = x.open(0xBF00);
    // An older file gives the project's name in this 8-bit record, where a current one uses
    // 0xCF4C.
    x.text8(0xCF23, "Old name");
    x.rec32(0xBFDD, 5000);
    size_t tl = x.open(0xBF01);
    // track 1: a clip 0..10 with the older clip part and four flag bytes
    size_t t1 = x.open(0xBF02);
    // Inside a track this record gives the track's name, and bit 0x8 of the next one marks the
    // track as selected.
    x.text8(0xEF04, "Video");
    x.rec32(0xCF27, 0x8);
    size_t c1 = x.open(0xCF06);
    x.text8(0xCF05, "test.gen");
    {
        size_t o = x.open(0xCF24);
        // The older part holds the times as floats, here 0 and 10, not as doubles.
        x.f32(0);
        x.f32(10);
        x.u32(0);
        x.u16(0);
        x.u32(0x20 | 0x40 | 0x800);
        x.close(o);
        // Guards the fixture itself: 6 + 4 + 4 + 4 + 2 + 4 = 24 bytes.
        ASSERT_EQ(x.b.size() - o, 24u);
    }
    {
        // The current record has 11 bytes. With the last one missing, the clip must read
        // backgroundRender as 0.
        size_t fl = x.open(0xCF07);
        x.u8(0);
        x.u8(0);
        x.u8(1);
        x.u8(1); // ten bytes: no background byte
        x.close(fl);
    }
    x.close(c1);
    x.close(t1);
    // track 2: an older filter track
    size_t t2 = x.open(0xBF02);
    {
        size_t k = x.open(0xCF43);
        // The first word is the track's older role, 2 for filters, and the second its kind.
        x.u16(2);
        x.u16(1);
        x.close(k);
    }
    size_t c2 = x.open(0xCF06);
    x.text8(0xCF05, "test.filt");
    // The middle of 2 to 8 is 5, which falls in the clip from 0 to 10 above, so this becomes that
    // clip's filter. The next one's middle is 25, past the end of that clip.
    x.times(2, 8);
    x.close(c2);
    size_t c3 = x.open(0xCF06); // nothing above its middle: destroyed
    x.text8(0xCF05, "test.filt");
    x.times(20, 30);
    x.close(c3);
    x.close(t2);
    x.close(tl);
    x.close(prj);

    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();
    EXPECT_EQ(p->name, QString("Old name"));
    EXPECT_EQ(p->fileVersion, 5000u);
    VmTrack* top = p->first->upperTrack();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->below, nullptr); // the filter track is gone
    EXPECT_EQ(top->name, QString("Video"));
    EXPECT_EQ(top->selected, 1);
    TwClip* c = top->first;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->leftSelected, 1);
    EXPECT_EQ(c->rightSelected, 1);
    EXPECT_EQ(c->backgroundRender, 0u);
    EXPECT_DOUBLE_EQ(c->end, 10);
    ASSERT_NE(c->filterFirst(), nullptr);
    EXPECT_EQ(c->filterFirst()->effect, filt);
    // A second filter here would mean that the clip at 20 to 30 had been attached instead of
    // destroyed.
    EXPECT_EQ(c->filterFirst()->filterNext(), nullptr);
    delete p;
}

TEST_F(FileTest, FailuresAndRefusals)
{
    // an unknown effect names its signature
    Build x;
    size_t prj = x.open(0xBF00);
    size_t tl = x.open(0xBF01);
    size_t t = x.open(0xBF02);
    {
        size_t k = x.open(0xCF43);
        x.u16(0);
        x.u16(3); // kind 3 is refused
        x.close(k);
    }
    size_t c = x.open(0xCF06);
    x.text8(0xCF05, "no.such.effect");
    x.times(0, 1);
    x.close(c);
    x.close(t);
    x.close(tl);
    x.close(prj);
    QString err;
    EXPECT_EQ(loadProject(x.b, &err), nullptr);
    // The error is about the effect, so the refused kind read before it did not end the load.
    EXPECT_EQ(err, QString("Unknown effect: \"no.such.effect\""));

    // a file without a project gives null and no text
    Build y;
    // Well formed, but its only record is not a project. Callers must therefore expect null
    // together with an empty text.
    y.rec32(0xCF17, 1);
    err.clear();
    EXPECT_EQ(loadProject(y.b, &err), nullptr);
    EXPECT_TRUE(err.isEmpty());

    // a size below 6 is a read error
    Build z;
    // The size counts its own 6-byte header, so 3 can't be true of any record.
    z.u16(0xBF00);
    z.u32(3);
    err.clear();
    EXPECT_EQ(loadProject(z.b, &err), nullptr);
    EXPECT_EQ(err, QString("File read error"));

    // a clip without times
    Build w;
    size_t p2 = w.open(0xBF00);
    size_t tl2 = w.open(0xBF01);
    size_t t2 = w.open(0xBF02);
    size_t c2 = w.open(0xCF06);
    // The effect is known and the nesting is right, so the missing times are the one reason left
    // to refuse the file.
    w.text8(0xCF05, "test.gen");
    w.close(c2);
    w.close(t2);
    w.close(tl2);
    w.close(p2);
    err.clear();
    EXPECT_EQ(loadProject(w.b, &err), nullptr);
    EXPECT_EQ(err, QString("Illegal project file format"));
}

TEST_F(FileTest, NestingLoopIsRefused)
{
    // timeline 1 shows timeline 2, which tries to show timeline 1
    Build x;
    size_t prj = x.open(0xBF00);
    for (uint32_t id : {1u, 2u}) {
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        // Timeline 1 names timeline 2 before that one has been read, so the link can only be made
        // once both exist.
        x.clip(0, 5, id == 1 ? 2 : 1);
        x.endTimeline(t, tl, id);
    }
    x.close(prj);
    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();
    TwClip* c1 = p->timelineFind(1)->upperTrack()->first;
    TwClip* c2 = p->timelineFind(2)->upperTrack()->first;
    EXPECT_EQ(c1->nested, p->timelineFind(2));
    // The first link in file order is kept; the one that would close the loop is dropped. The clip
    // itself stays and the load succeeds.
    EXPECT_EQ(c2->nested, nullptr);
    delete p;
}

TEST_F(FileTest, ShapeCyclesAndBigNumbersAreCut)
{
    // shape 1: a contour listing itself and its own parent; shape 2: number 2^30
    Build x;
    size_t prj = x.open(0xBF00);
    size_t tl = x.open(0xBF01);
    size_t gl = x.open(0xBF11);
    TwGeo* proto = TwGeoContourCreate();
    // The contour lists itself and the entry gets number 1, so the data block saved from it refers
    // to shape 1. Both shapes below carry this block: the first then contains itself, the second
    // contains the first.
    TwGeoContourVertexAdd(proto, proto);
    auto item = TwGeoContour::vlistGet(proto);
    item->number = 1;
    for (int i = 0; i < 2; ++i) {
        size_t s = x.open(0xCF3B);
        x.text8(0xEF04, "C");
        x.u32(0);
        // The second number is far above the two shapes in the list, and the load must still
        // succeed.
        x.u32(i == 0 ? 1u : (1u << 30));
        x.u32(0);
        x.wtext(0xCF1A, i == 0 ? "self" : "far");
        // Both name shape 1 as parent. For "self" that is a loop and is dropped; for "far" it is a
        // proper parent and is kept.
        x.u32(1);          // parent number
        x.u32(0xFFFFFFFF); // master none
        FILE* f = std::tmpfile();
        // The form writes the block itself, so the fixture follows the form's data layout without
        // spelling it out.
        proto->form()->dataSave(f, proto->data);
        Bytes blk = fileBytes(f);
        std::fclose(f);
        x.b.insert(x.b.end(), blk.begin(), blk.end());
        x.close(s);
    }
    // The contour still lists itself, so that link is cut before the contour is deleted.
    item->geo = nullptr;
    delete proto;
    x.close(gl);
    x.rec32(0xCF17, 1);
    x.close(tl);
    x.close(prj);
    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();
    TwGeo* self = p->first->geoFind(QString("self"));
    TwGeo* far = p->first->geoFind(QString("far"));
    ASSERT_NE(self, nullptr);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(self->parent, nullptr);
    EXPECT_EQ(self->containsDirect(self), 0);
    EXPECT_EQ(far->parent, self);
    EXPECT_EQ(self->isPartOf(self), 0);
    // The result isn't checked; the call only has to return, which a contour still containing
    // itself would put at risk.
    double r[4];
    self->rectHullGet(0, r); // ends
    delete p;
}

TEST_F(FileTest, FileVersionWalk)
{
    Build x;
    size_t prj = x.open(0xBF00);
    // Stands before the version, so the search has to step over a record instead of taking the
    // first one.
    x.rec32(0xBFDC, 55);
    x.rec32(0xBFDD, 5507);
    x.close(prj);
    FILE* f = fromBytes(x.b);
    EXPECT_EQ(TwProject::TwProjectFileVersion(f), 5507);
    // The stream is back at its start, so a caller can go on to load from the same stream.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

TEST_F(FileTest, OlderTransitionTrack)
{
    // tracks A and B above a transition track (old role 1) become one track
    Build x;
    size_t prj = x.open(0xBF00);
    size_t tl = x.open(0xBF01);
    // A runs from 0 to 10 and B from 8 to 20; the transition covers their overlap, 8 to 10.
    struct T {
        uint16_t role;
        double s, e;
        const char* sign;
    } rows[] = {{0, 0, 10, "test.gen"}, {0, 8, 20, "test.gen"}, {1, 8, 10, "test.trans"}};
    for (auto& r : rows) {
        size_t t = x.open(0xBF02);
        size_t k = x.open(0xCF43);
        x.u16(r.role);
        x.u16(1);
        x.close(k);
        size_t c = x.open(0xCF06);
        x.text8(0xCF05, r.sign);
        x.times(r.s, r.e);
        x.close(c);
        x.close(t);
    }
    x.close(tl);
    x.close(prj);
    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();
    VmTrack* only = p->first->upperTrack();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->below, nullptr);
    // The role is back at 0 once the tracks are merged, so the result is an ordinary track.
    EXPECT_EQ(only->oldRole, 0u);
    TwClip* a = only->first;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->next, nullptr);
    ASSERT_NE(a->next->next, nullptr);
    EXPECT_EQ(a->next->isTransition(), 1);
    // The list must read A, transition, B, with the transition's two sources being its neighbours.
    EXPECT_EQ(a->next->sourceIn(), a);
    EXPECT_EQ(a->next->sourceOut(), a->next->next);
    delete p;
}

// Globals, because the effect holds a plain function pointer that can carry no state of its own.
// The test resets them before each load.
int g_convertCalls = 0;
int g_convertResult = 1;
// Called by the loader with the clip's own block first and the saved one second. The version is 3
// on both sides of this test, so it is the changed form, not the version number, that leads to the
// call.
int convertOld(t_XoHostInfo* mine, t_XoHostInfo* saved, uint32_t version)
{
    ++g_convertCalls;
    EXPECT_NE(TwHostInfoBlock(mine)->clip, nullptr);
    EXPECT_NE(TwHostInfoBlock(saved)->dataBlock, nullptr);
    EXPECT_EQ(version, 3u);
    return g_convertResult;
}

// Parameters saved with an older form are carried over by field name.
TEST_F(FileTest, OlderParameterFormsConvert)
{
    auto* e = new TwEffect(QStringLiteral("Conv"), "test.conv", 3, nullptr);
    e->df = new DForm;
    e->df->fieldAdd(DF_LONG, "Level", 1);
    e->df->fieldAdd(DF_LONG, "Gain", 1);
    e->type = 1;
    e->hasCode = true;
    e->addList(nullptr);
    fx.all.push_back(e);
    Bytes file;
    {
        TwProject p;
        VmTrack* t = p.addTimeline(nullptr)->addTrack(nullptr);
        TwClip* c = TwClip::TwClipNew(e);
        e->df->dataIntSet(c->data, 0, 0, 11);
        e->df->dataIntSet(c->data, 1, 0, 22);
        t->clipPlace(c, 0, 1);
        file = saveProject(&p);
    }
    // The form may be replaced only now: the project whose clip data was laid out by the old form
    // is already gone.
    delete e->df;
    e->df = new DForm;
    e->df->fieldAdd(DF_LONG, "Gain", 1);
    e->df->fieldAdd(DF_LONG, "Extra", 1);
    e->df->fieldAdd(DF_LONG, "Level", 1);
    e->ConvertOld = reinterpret_cast<void*>(&convertOld);
    // With 1 the load goes through. With 0 the whole project is refused, not just the clip.
    for (int result : {1, 0}) {
        g_convertCalls = 0;
        g_convertResult = result;
        QString err;
        TwProject* q = loadProject(file, &err);
        EXPECT_EQ(g_convertCalls, 1);
        if (!result) {
            EXPECT_EQ(q, nullptr);
            EXPECT_EQ(err, QString("Old effect parameters conversion error"));
            continue;
        }
        ASSERT_NE(q, nullptr) << err.toStdString();
        TwClip* c = q->first->upperTrack()->first;
        EXPECT_EQ(c->effect, e);
        // Gain moved from field 1 to field 0 and Level from 0 to 2, so 22 and 11 must follow their
        // names. Matching by position would give 11 in field 0.
        EXPECT_EQ(e->df->dataIntGet(c->data, 0, 0), 22);
        EXPECT_EQ(e->df->dataIntGet(c->data, 2, 0), 11);
        delete q;
    }
}

TEST_F(FileTest, KeepGoingKeepsTheGoodTimelines)
{
    Build x;
    size_t prj = x.open(0xBF00);
    for (const char* sign : {"test.gen", "missing.effect", "test.gen"}) {
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        size_t c = x.open(0xCF06);
        x.text8(0xCF05, sign);
        x.times(0, 1);
        x.close(c);
        x.close(t);
        x.close(tl);
    }
    x.close(prj);
    FILE* f = fromBytes(x.b);
    TwProject p;
    QString err;
    // The last argument makes the load carry on after a timeline that fails. The result is still
    // 0, so a caller can't take it to mean that nothing was loaded.
    EXPECT_EQ(p.load(f, &err, 1), 0);
    std::fclose(f);
    int n = 0;
    for (VmTimeline* t = p.first; t; t = t->next) ++n;
    // The timeline with the missing effect stays in the list too; the first and third have their
    // clips.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p.first->upperTrack()->first != nullptr, true);
    EXPECT_EQ(p.first->next->next->upperTrack()->first != nullptr, true);
}

} // namespace

// ---- hostile sizes: each file loads, or fails cleanly, in time linear in its size ----

TEST_F(FileTest, DeepClipNestingIsRefused)
{
    struct Case {
        int depth;
        bool loads;
    } cases[] = {{TwClip::kMaxClipNesting, true}, {2000, false}};
    // The limit itself must load. The other depth has to stay above kMaxClipNesting for its
    // refusal to hold.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        Build x;
        size_t prj = x.open(0xBF00);
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        std::vector<size_t> open;
        // Opens depth + 1 records: the generator clip outside, then depth filters, each inside the
        // one before.
        for (int i = 0; i <= c.depth; ++i) {
            open.push_back(x.open(0xCF06));
            x.text8(0xCF05, i == 0 ? "test.gen" : "test.filt");
            x.times(0, 5);
        }
        // Innermost first, since close() measures up to the end of the buffer.
        while (!open.empty()) {
            x.close(open.back());
            open.pop_back();
        }
        x.close(t);
        x.close(tl);
        x.close(prj);
        QString err;
        TwProject* p = loadProject(x.b, &err);
        EXPECT_EQ(p != nullptr, c.loads) << err.toStdString();
        if (!c.loads) {
            EXPECT_NE(err.indexOf("Illegal project structure"), -1) << err.toStdString();
        }
        delete p;
    }
}

TEST_F(FileTest, WideNestingLoadsOnce)
{
    // 40 levels, each timeline showing the next one twice: 2^40 paths, 41 timelines
    constexpr uint32_t kLevels = 40;
    Build x;
    size_t prj = x.open(0xBF00);
    for (uint32_t id = 1; id <= kLevels + 1; ++id) {
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        // Two clips side by side, 0 to 5 and 5 to 10, both showing the next timeline. Those of
        // timeline 41 show nothing and end the chain.
        for (int k = 0; k < 2; ++k) x.clip(5 * k, 5 * k + 5, id <= kLevels ? id + 1 : 0);
        x.endTimeline(t, tl, id);
    }
    x.close(prj);
    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();
    for (uint32_t id = 1; id <= kLevels; ++id) {
        TwClip* c = p->timelineFind(id)->upperTrack()->first;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->nested, p->timelineFind(id + 1)) << id;
        EXPECT_EQ(c->next->nested, p->timelineFind(id + 1)) << id;
    }
    // The answer must reach through 40 levels. A check that followed each path anew would not
    // finish, so this call also tests that shared timelines are not walked again and again.
    EXPECT_TRUE(p->timelineFind(1)->contains(p->timelineFind(kLevels + 1)));
    EXPECT_FALSE(p->timelineFind(kLevels + 1)->contains(p->timelineFind(1)));
    delete p;
}

TEST_F(FileTest, ManyTimelinesTracksAndClipsLoadInLinearTime)
{
    struct Case {
        const char* name;
        uint32_t timelines, tracks, clips;
    } cases[] = {{"10000 timelines", 10000, 0, 0}, {"100000 tracks", 1, 100000, 0}, {"50000 clips", 1, 1, 50000}};
    // No time is measured; a loader that searched the whole list for each new item would show up
    // as a very long run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build x;
        size_t prj = x.open(0xBF00);
        for (uint32_t id = 1; id <= c.timelines; ++id) {
            size_t tl = x.open(0xBF01);
            for (uint32_t k = 1; k <= c.tracks; ++k) {
                size_t t = x.open(0xBF02);
                for (uint32_t n = 1; n <= c.clips; ++n) x.clip(n, n + 1, 0, n);
                x.rec32(0xCF17, k);
                x.close(t);
            }
            x.rec32(0xCF17, id);
            x.close(tl);
        }
        x.close(prj);
        QString err;
        TwProject* p = loadProject(x.b, &err);
        ASSERT_NE(p, nullptr) << err.toStdString();
        uint32_t id = 0;
        // ASSERT stops at the first wrong id, where EXPECT could print thousands of failures.
        for (VmTimeline* t = p->first; t; t = t->next) ASSERT_EQ(t->id, ++id);
        EXPECT_EQ(id, c.timelines);
        VmTimeline* tl = p->first;
        int32_t tracks = 0; // the first track read is the top one
        for (VmTrack* t = tl->upperTrack(); t; t = t->below) ASSERT_EQ(t->id, ++tracks);
        EXPECT_EQ(uint32_t(tracks), c.tracks);
        if (c.tracks) {
            unsigned n = 0;
            for (TwClip* k = tl->bottom->first; k; k = k->next) {
                ASSERT_EQ(k->id, ++n);
                ASSERT_EQ(k->start, double(n));
            }
            EXPECT_EQ(n, c.clips);
            // The next id follows the highest loaded one, 100001 in the case with many tracks, so
            // an added track can't repeat an id from the file. The same is checked for timelines
            // below.
            EXPECT_EQ(tl->addTrack(nullptr)->id, tracks + 1);
        }
        EXPECT_EQ(p->addTimeline(nullptr)->id, c.timelines + 1);
        delete p;
    }
}

// Ids across their whole range, repeated ones among them, give the ids placing gives: small
// ones, ones near and past where a dense table of ids would end, and large ones.
TEST_F(FileTest, LoadedClipIdsMatchPlacementAcrossTheRange)
{
    const std::vector<std::vector<uint32_t>> cases = {
        {63, 64, 64, 0, 63, 65, 0, 128, 127, 128},
        {4194303, 4194303, 0, 4194304, 4194304, 0, 4194305, 1, 1},
        {4194304, 4194304, 4194303, 4194303, 0, 0},
        {0xFFFFFF00u, 0xFFFFFF00u, 0, 7, 0xFFFFFF00u, 4194310, 4194310, 0},
        {9000000, 12, 9000000, 12, 0, 9000001, 9000001},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<uint32_t>& ids = cases[k];
        Build x;
        size_t prj = x.open(0xBF00);
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        // Clip i runs from i to i + 1, so nothing overlaps and the order in time is the order in
        // the file.
        for (size_t i = 0; i < ids.size(); ++i) x.clip(double(i), double(i) + 1, 0, ids[i]);
        x.endTimeline(t, tl, 1);
        x.close(prj);
        QString err;
        TwProject* p = loadProject(x.b, &err);
        ASSERT_NE(p, nullptr) << err.toStdString();
        TwProject ref;
        VmTrack* rt = ref.addTimeline(nullptr)->addTrack(nullptr);
        for (size_t i = 0; i < ids.size(); ++i) {
            TwClip* c = TwClip::TwClipNew(gen);
            // Set before placing, so clipPlace meets the same zeros and repeats as the loader, and
            // its answer is the expected one.
            c->id = ids[i];
            rt->clipPlace(c, double(i), double(i) + 1);
        }
        size_t n = 0;
        TwClip* a = p->first->bottom->first;
        TwClip* b = rt->first;
        for (; a && b; a = a->next, b = b->next, ++n) EXPECT_EQ(a->id, b->id) << "clip " << n;
        // The loop ends with the shorter list, so this catches clips missing from either side.
        EXPECT_EQ(n, ids.size());
        delete p;
    }
}

// Clips read from a file get the ids and places that placing them one by one gives.
TEST_F(FileTest, LoadedClipsTakeTheIdsAndOrderOfPlacement)
{
    struct Clip {
        double s, e;
        uint32_t id;
    };
    std::vector<Clip> clips;
    for (uint32_t i = 0; i < 300; ++i) {
        // Mixes order, overlaps and equal starts. For i = 8: 296 % 50 = 46, plus 0.5 * 2, gives a
        // start of 47; the length is 1 and the id 1000 - 8 = 992. One clip in five has id 0 and
        // another one in five id 7, to force clashes.
        const double s = double((i * 37) % 50) + ((i % 7) == 0 ? 0.0 : 0.5 * (i % 3));
        const uint32_t id = i % 5 == 0 ? 0 : i % 5 == 1 ? 7 : i % 5 == 2 ? i : 1000 - i;
        clips.push_back({s, s + 1 + (i % 4), id});
    }
    // These touch end to start and lie past the mixed ones, which end by 54 (a start of at most 50
    // and a length of at most 4). Ids alternate between 5000 + i and 0.
    for (uint32_t i = 0; i < 100; ++i) // then a run in time order
        clips.push_back({100.0 + i, 101.0 + i, i % 2 ? 0 : 5000 + i});
    Build x;
    size_t prj = x.open(0xBF00);
    size_t tl = x.open(0xBF01);
    size_t t = x.open(0xBF02);
    for (const Clip& c : clips) x.clip(c.s, c.e, 0, c.id);
    x.endTimeline(t, tl, 1);
    x.close(prj);
    QString err;
    TwProject* p = loadProject(x.b, &err);
    ASSERT_NE(p, nullptr) << err.toStdString();

    TwProject ref;
    VmTrack* rt = ref.addTimeline(nullptr)->addTrack(nullptr);
    for (const Clip& c : clips) {
        TwClip* k = TwClip::TwClipNew(gen);
        k->id = c.id;
        rt->clipPlace(k, c.s, c.e);
    }
    TwClip* a = p->first->bottom->first;
    TwClip* b = rt->first;
    size_t n = 0;
    for (; a && b; a = a->next, b = b->next, ++n) {
        ASSERT_EQ(a->id, b->id) << "clip " << n;
        ASSERT_EQ(a->start, b->start) << "clip " << n;
        ASSERT_EQ(a->end, b->end) << "clip " << n;
    }
    // Both lists must run out together; a clip left on either side means one was lost or added.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(n, clips.size());
    delete p;
}

TEST_F(FileTest, LongShapeListsLoadInLinearTime)
{
    // 20000 shapes on the timeline and a quarter of a million references to them in one clip
    constexpr uint32_t kNumbers = 250000, kShapes = 20000;
    TwProject p;
    VmTimeline* main = p.addTimeline(nullptr);
    std::vector<TwGeo*> shapes;
    TwGeo* last = nullptr;
    // Each shape gets its timeline and both neighbours, and the first becomes geoFirst, so the
    // list is complete without a search for its end.
    for (uint32_t i = 0; i < kShapes; ++i) { // geoAdd's links, without its walk
        TwGeo* g = TwGeoVertexCreate();
        g->timeline = main;
        g->prev = last;
        (last ? last->next : main->geoFirst) = g;
        last = g;
        shapes.push_back(g);
    }
    TwClip* A = TwClip::TwClipNew(gen);
    main->addTrack(nullptr)->clipPlace(A, 0, 10);
    _TwGeoListItem* head = nullptr;
    // Points at the link where the next entry goes. GeoListAddAt moves it on, so each append costs
    // the same however long the list is.
    _TwGeoListItem** end = &head;
    for (uint32_t i = 0; i < kNumbers; ++i) ASSERT_NE(DForm::GeoListAddAt(&end, shapes[i % kShapes], 0), nullptr);
    TwGeoListHeadSet(gen->df, A->data, 2, 0, head);
    Bytes b = saveProject(&p);
    // Makes sure the references did reach the file, at four bytes or more each, so over a million
    // bytes.
    ASSERT_GT(b.size(), size_t(kNumbers) * 4);

    QString err;
    TwProject* q = loadProject(b, &err);
    ASSERT_NE(q, nullptr) << err.toStdString();
    // Collected in list order, which must be the order of saving: reference n was made to shape n
    // % 20000, and after the load it must point at the loaded shape of that place.
    std::vector<TwGeo*> loaded;
    for (TwGeo* g = q->first->geoFirst; g; g = g->next) loaded.push_back(g);
    ASSERT_EQ(loaded.size(), size_t(kShapes));
    uint32_t n = 0;
    for (auto* it = TwGeoListHead(gen->df, q->first->bottom->first->data, 2, 0); it; it = it->next, ++n)
        ASSERT_EQ(it->geo, loaded[n % kShapes]) << n;
    EXPECT_EQ(n, kNumbers);
    delete q;
}

// The fuzz corpora's projects stay valid files as the format grows.
TEST_F(FileTest, FuzzCorpusProjectsLoad)
{
    const QDir dir(QStringLiteral(VM_SOURCE_DIR "/fuzz-corpus/project"));
    const QStringList files = dir.entryList(QDir::Files);
    // Without this, a wrong path or an empty folder would pass with nothing tested.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QString err;
        TwProject* p = loadProject(Bytes(data.begin(), data.end()), &err);
        ASSERT_NE(p, nullptr) << err.toStdString();
        delete p;
    }
}

// Times off the time axis (0 to 356400 s), not finite, or a clip ending before it starts are
// refused with the load error; a curve key that is not a number refuses its clip's data block.
TEST_F(FileTest, TimesOffTheAxisAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // in and out apply to the current record only; with oldRecord set, just start and end are
    // written, as floats.
    struct Case {
        double start, end, in, out;
        bool oldRecord, loads;
    } cases[] = {
        // clang-format off
        {0, 4, 0, 0, false, true},
        {0, 356400, 0, 356400, false, true},
        {2, 2, 0, 0, false, true},
        {0, inf, 0, 0, false, false},
        {0, 1e300, 0, 0, false, false},
        {-1e300, 4, 0, 0, false, false},
        {nan, 4, 0, 0, false, false},
        {0, 356400.5, 0, 0, false, false},
        {-0.5, 4, 0, 0, false, false},
        // rounding off the axis (a clip moved onto 0 by a sum of times) is taken as on it
        {-5.551115123125783e-17, 4, 0, 0, false, true},
        {0, 356400 + 1e-11, -1e-12, 356400 + 1e-11, false, true},
        {-2e-9, 4, 0, 0, false, false},
        {4, 2, 0, 0, false, false},
        {0, 4, nan, 0, false, false},
        {0, 4, 0, -inf, false, false},
        {0, 4, 0, 1e9, false, false},
        {0, 4, 0, 0, true, true},
        {0, inf, 0, 0, true, false},
        {nan, 1, 0, 0, true, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        Build x;
        size_t prj = x.open(0xBF00);
        size_t tl = x.open(0xBF01);
        size_t t = x.open(0xBF02);
        size_t clip = x.open(0xCF06);
        x.text8(0xCF05, "test.gen");
        if (c.oldRecord) {
            size_t r = x.open(TW_REC_CLIP_OLD);
            x.f32(float(c.start));
            x.f32(float(c.end));
            x.u32(0);
            x.close(r);
        } else {
            size_t r = x.open(0xCF39);
            x.f64(c.start);
            x.f64(c.end);
            x.f64(c.in);
            x.f64(c.out);
            x.close(r);
        }
        x.close(clip);
        x.endTimeline(t, tl, 1);
        x.close(prj);
        QString err;
        TwProject* p = loadProject(x.b, &err);
        EXPECT_EQ(p != nullptr, c.loads) << c.start << " " << c.end << " " << c.in << " " << c.out;
        // Null for a refused file, so the checks of loaded values are skipped there.
        VmTrack* track = p && p->first ? p->first->upperTrack() : nullptr;
        if (TwClip* loaded = track ? track->clipMatFirst() : nullptr) {
            // Times accepted as rounding must land on the axis: a start of -5.55e-17 has to come
            // back as exactly 0, not as the tiny negative number.
            EXPECT_EQ(loaded->start, std::clamp(c.start, 0.0, 356400.0)) << c.start;
            EXPECT_EQ(loaded->end, std::clamp(c.end, 0.0, 356400.0)) << c.end;
            EXPECT_GE(loaded->sourceInT, 0) << c.in;
            EXPECT_LE(loaded->sourceOutT, 356400) << c.out;
        }
        if (!c.loads) {
            EXPECT_EQ(err, QString("Illegal file format")) << c.start << " " << c.end;
        }
        delete p;
    }

    // A key at a time that is not a number, in the curve of a clip's parameters.
    Bytes b;
    {
        TwProject p;
        VmTimeline* tl = p.addTimeline(nullptr);
        TwClip* a = TwClip::TwClipNew(gen);
        tl->addTrack(nullptr)->clipPlace(a, 0, 4);
        XoKfKeyAdd(gen->df->dataKfGet(a->data, 0, 0), 0.5, 3, 7, 0, 0);
        b = saveProject(&p);
    }
    size_t key = 0;
    // Looks for the type 0xCF3A, stored low byte first. The first key's time starts 11 bytes in:
    // the 6-byte header and 5 bytes before it.
    for (size_t i = 0; i + 11 < b.size() && !key; ++i)
        if (b[i] == 0x3A && b[i + 1] == 0xCF) key = i + 11; // the first key's time
    ASSERT_NE(key, 0u);
    // The two top bytes of the double become 0x7FF8: all exponent bits set and a nonzero fraction,
    // which is a NaN whatever the other six bytes hold. No size changes, so only the value is
    // wrong.
    b[key + 6] = 0xF8;
    b[key + 7] = 0x7F;
    QString err;
    TwProject* p = loadProject(b, &err);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(err, QString("Read error"));
    delete p;
}

// A clip names its effect in Latin-1: characters beyond it become '?', a zero character ends
// the text, and names shorter and longer than 128 characters come out the same way.
TEST_F(FileTest, ClipEffectNamesAreWrittenInLatin1)
{
    // The zero sits inside the text, so the string below is built with an explicit length of 5;
    // without it the conversion would stop at "ab".
    const char16_t zero[] = u"ab\0cd";
    const QString cases[] = {
        QStringLiteral("G"),
        QString::fromUtf8("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xBF"),
        QString::fromUtf8("Wipe \xE2\x82\xAC and \xC4\x80"),
        QString::fromUtf8("\xF0\x9F\x98\x80 smile"),
        QString::fromUtf16(zero, 5),
        QString(127, QLatin1Char('x')),
        QString(128, QLatin1Char('y')),
        QString(300, QLatin1Char('z')) + QChar(0x20AC),
    };
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        TwEffect* e = fx.make("Named", "test.named", 1, 0);
        e->name = name;
        TwProject p;
        p.addTimeline(nullptr)->addTrack(nullptr)->clipPlace(TwClip::TwClipNew(e), 0, 1);
        const Bytes b = saveProject(&p);
        // Building the std::string from a char pointer stops at the first zero, which gives the
        // expected cut: "ab" for the text with a zero inside.
        const std::string l1 = name.toLatin1().constData();
        Bytes want = {0x04, 0xCF};
        // The size is the text plus 6 for the header and 1 for the final zero. "G" gives 8, so the
        // record is 04 CF 08 00 00 00 47 00.
        for (int i = 0; i < 4; ++i) want.push_back(uint8_t((l1.size() + 7) >> (8 * i)));
        want.insert(want.end(), l1.begin(), l1.end());
        want.push_back(0);
        // Searches for the whole record with header and terminator, so a name cut short or written
        // too long fails by its size too.
        EXPECT_NE(std::search(b.begin(), b.end(), want.begin(), want.end()), b.end());
        QString err;
        TwProject* back = loadProject(b, &err);
        ASSERT_NE(back, nullptr) << err.toStdString();
        delete back;
    }
}
