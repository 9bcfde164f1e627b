// Nodes, parameter tables and render jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "paramaccess.h"
#include "render_util.h"
#include "twmedia.h"
#include "xopic.h"
#include "xostring.h"

using namespace rtest;

namespace {

// gtest constructs a fresh fixture for every TEST_F, so each test works on its own project and
// node list. kernel() runs before the project is created.
struct Graph : ::testing::Test {
    UMP_Project* g = nullptr;
    void SetUp() override
    {
        kernel();
        g = new UMP_Project;
    }
    void TearDown() override { delete g; }
};

TEST_F(Graph, KindsTitlesAndList)
{
    TwEffect* e = makeEffect("Filters/Blur/Soft Blur");
    struct Row {
        int kind;
        const char* title;
    } rows[] = {{0, "Transparent node"}, {1, "Timeswitch node"},    {2, "Timescale node"},
                {3, "NULL effect node"}, {4, "Audiosummator node"}, {7, "Illegal node"}};
    // Each new node becomes the head of the project's list, so g->nodes must equal the node just
    // made. Kind 7 shows that an unsupported kind still gets a title instead of failing.
    for (const auto& r : rows) {
        auto* n = new UMP_Node(g, UMP_Node::NodeKind(r.kind), nullptr);
        EXPECT_EQ(n->title(), QString(r.title)) << r.kind;
        EXPECT_EQ(g->nodes, n);
    }
    auto* en = new UMP_Node(g, e);
    // The title is the part of the effect's name after the last slash. It is worked out from the
    // name at each call, so renaming the effect below changes the title of a node that already
    // exists.
    EXPECT_EQ(en->title(), QString("Soft Blur"));
    e->name = QStringLiteral("Plain");
    EXPECT_EQ(en->title(), QString("Plain"));
    EXPECT_TRUE(g->valid(en));
    delete en;
    // The node has been freed by now, so valid() may only look for its address in the project's
    // list and must not read through the pointer.
    EXPECT_FALSE(g->valid(en));
    UMP_Project other;
    auto* foreign = new UMP_Node(&other, UMP_Node::TimeSwitch, nullptr);
    EXPECT_FALSE(g->valid(foreign));
    g->removeFromList(foreign); // not on this list: no effect
    EXPECT_TRUE(other.valid(foreign));
}

TEST_F(Graph, SegmentsAndVideoNodeByTag)
{
    auto* n = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
    // A count of 0 is refused and leaves the segments as they are, both here and after two were
    // allocated. With two segments the valid indexes are 0 and 1, so setting index 2 returns 0.
    EXPECT_EQ(n->tsSegmentsSet(0), 0);
    EXPECT_EQ(n->tsSegmentsSet(2), 1);
    EXPECT_EQ(n->tsSegmentSet(1, 1, 2, n), 1);
    EXPECT_EQ(n->tsSegmentSet(2, 1, 2, n), 0);
    EXPECT_EQ(n->tsSegmentsSet(0), 0); // keeps the old ones
    EXPECT_EQ(n->tsSegmentCount, 2);
    EXPECT_EQ(n->tsSegments[1].node, n);
    // Only the address of tag matters: the void pointer overload picks the node whose depTag
    // equals it.
    int tag = 0;
    auto* e = new UMP_Node(g, UMP_Node::Effect, nullptr);
    e->depTag = &tag;
    EXPECT_EQ(g->renderVideoNodeSet(&tag), e);
    // Both nodes now carry the same tag. The effect node was created later and so comes first in
    // the list, yet the time switch is chosen: kind outranks list order.
    n->depTag = &tag;
    EXPECT_EQ(g->renderVideoNodeSet(&tag), n); // the time switch first
    // The cast selects the tag overload; a bare nullptr would fit the node pointer overload just
    // as well. A null tag selects no node, even though other nodes may have no tag.
    EXPECT_EQ(g->renderVideoNodeSet(static_cast<void*>(nullptr)), nullptr);
}

TEST_F(Graph, TableWritersAndReaders)
{
    auto* n = new UMP_Node(g, UMP_Node::Effect, nullptr);
    EXPECT_EQ(n->paramSet(0, 3, 5), 0); // no table yet
    EXPECT_EQ(n->paramsSet(0), 0);
    // Twelve records make indexes 0 to 11 valid, so 12 and -1 are both refused below. Record
    // numbers used from here on are read back further down, so changing one write means changing
    // its reads.
    ASSERT_EQ(n->paramsSet(12), 1);
    EXPECT_EQ(n->params[0].curveTop, 1.0);
    EXPECT_EQ(n->paramSet(12, 3, 5), 0);
    EXPECT_EQ(n->paramSet(-1, 3, 5), 0);
    EXPECT_EQ(n->paramSet(0, 3, 5), 1);
    EXPECT_EQ(n->paramSet(1, 15, 2.5), 1);
    EXPECT_EQ(n->paramSet(2, 32, _color_t{1, 2, 3, 0}), 1);
    EXPECT_EQ(n->paramSet(3, 11, static_cast<void*>(const_cast<char*>("abc"))), 1);
    unsigned short w[] = {'x', 'y', 'z', 0};
    EXPECT_EQ(n->paramSet(4, 54, static_cast<void*>(w)), 1);
    // The first four bytes hold the total size, counting themselves: 14 is 4 for the size word
    // plus 10 data bytes. Readers hand out only the 10.
    uint8_t block[14] = {14, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(n->paramSet(5, 14, static_cast<void*>(block)), 1);
    uint8_t empty[4] = {4, 0, 0, 0};
    EXPECT_EQ(n->paramSet(6, 14, static_cast<void*>(empty)), 0); // a block of 4 bytes or less
    EXPECT_EQ(n->paramSet(7, 99, static_cast<void*>(empty)), 0); // no copy rule for the type
    EXPECT_EQ(n->paramSet(8, 30, n), 1);
    // A null node still makes an input record. It is counted by paramInputs() below and can be
    // connected later through paramInputSet().
    EXPECT_EQ(n->paramSet(9, 30, static_cast<UMP_Node*>(nullptr)), 1);
    EXPECT_EQ(n->paramSet(10, 36, 1), 1);

    // A reader answers only for records of a kind it handles; a float record read as int gives 0
    // rather than a converted 2, and an index outside the table gives 0 as well.
    EXPECT_EQ(n->paramIntGet(0, nullptr), 5);
    EXPECT_EQ(n->paramIntGet(1, nullptr), 0); // a float record
    EXPECT_EQ(n->paramIntGet(99, nullptr), 0);
    EXPECT_EQ(n->paramFloatGet(1, 0, nullptr), 2.5);
    EXPECT_EQ(n->paramFloatGet(0, 0, nullptr), 0.0);
    _color_t c{9, 9, 9, 9};
    EXPECT_EQ(n->paramColorRGBGet(2, &c, 0, nullptr), 1);
    EXPECT_EQ(c.b, 1);
    EXPECT_EQ(c.a, 255); // stored alpha 0 reads as opaque
    // When the record is no colour, the call returns 0 and must leave the caller's colour
    // untouched, so a default placed there beforehand survives.
    _color_t keep{7, 7, 7, 7};
    EXPECT_EQ(n->paramColorRGBGet(0, &keep, 0, nullptr), 0);
    EXPECT_EQ(keep.b, 7);
    EXPECT_STREQ(static_cast<char*>(n->paramPtrGet(3)), "abc");
    EXPECT_NE(n->paramPtrGet(3), static_cast<void*>(const_cast<char*>("abc"))); // an own copy
    EXPECT_EQ(n->paramPtrGet(0), nullptr);

    // Results are byte counts. Text includes its terminator, so "abc" gives 4, but a limit of 2
    // gives "ab" with no terminator. Wide "xyz" is 4 units of 2 bytes, 8 in all. Record 6 was
    // refused when set and record 0 is a number, so both give 0. The escapes \10 \11 \12 are octal
    // for 8, 9 and 10.
    struct BufRow {
        int i, max;
        int result;
        const char* bytes;
    } rows[] = {{3, 10, 4, "abc"},   {3, 2, 2, "ab"},      {5, 100, 10, "\1\2\3\4\5\6\7\10\11\12"},
                {5, 3, 3, "\1\2\3"}, {4, 100, 8, nullptr}, {6, 10, 0, nullptr},
                {0, 10, 0, nullptr}};
    for (const auto& r : rows) {
        // The buffer is smaller than the largest limit in the rows, 100. That works because no
        // record here yields more than 10 bytes; a row with a longer record needs a larger buffer.
        uint8_t out[32] = {};
        EXPECT_EQ(n->paramBufferGet(r.i, out, r.max), r.result) << r.i << "/" << r.max;
        if (r.bytes) {
            EXPECT_EQ(std::memcmp(out, r.bytes, size_t(r.result)), 0) << r.i;
        }
    }
    // A null destination asks for the size alone, so a caller can allocate first and copy with a
    // second call.
    EXPECT_EQ(n->paramBufferGet(4, nullptr, 0), 8); // count only
    EXPECT_EQ(n->paramBufferGet(4, w, 0), 8);       // 16-bit text with max < 1: the full count

    char s[8];
    // The filler makes a missing terminator visible: without one, the string comparison would run
    // on into the # characters.
    std::memset(s, '#', sizeof s);
    // The return value is the full length without the terminator, even when the copy is cut, so a
    // result not below the limit tells the caller that text was lost. The limit counts the
    // terminator: 2 leaves room for one character. Wide text is narrowed to char on the way.
    EXPECT_EQ(n->paramStringGet(4, s, 2), 3);
    EXPECT_STREQ(s, "x"); // first character and the terminator
    EXPECT_EQ(n->paramStringGet(3, s, 8), 3);
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(n->paramStringGet(3, s, 2), 3);
    EXPECT_STREQ(s, "a");

    // Inputs have their own numbering, which counts only the input records in table order: input 0
    // is record 8 and input 1 is record 9. Input 2 does not exist, so reading it gives null and
    // setting it gives 0. paramNodeGet() takes the record number instead.
    EXPECT_EQ(n->paramInputs(), 2);
    EXPECT_EQ(n->paramInputNode(0), n);
    EXPECT_EQ(n->paramInputNode(1), nullptr);
    EXPECT_EQ(n->paramInputNode(2), nullptr);
    EXPECT_EQ(n->paramInputSet(1, n), 1);
    EXPECT_EQ(n->paramInputSet(2, n), 0);
    EXPECT_EQ(n->paramInputNode(1), n);
    EXPECT_EQ(n->paramNodeGet(8, 0), n);
    EXPECT_EQ(n->paramMDGet(0), nullptr);
    EXPECT_EQ(n->paramsSet(3), 1); // replaces the table and frees the copies
    EXPECT_EQ(n->paramCount, 3);
}

TEST_F(Graph, CurvesClampAndColours)
{
    auto* n = new UMP_Node(g, UMP_Node::Effect, nullptr);
    ASSERT_EQ(n->paramsSet(4), 1);
    // The curve value is scaled into the range 0.2 to 0.8: -1 gives 0.2 - 0.6 = -0.4 and 2 gives
    // 0.2 + 1.2 = 1.4. Flags 3 clamp at both ends, flag 1 only at the lower one, and 0 lets the
    // value leave the range.
    struct Row {
        double value;
        unsigned flags;
        double expected;
    } rows[] = {{-1, 3, 0.2}, {2, 3, 0.8}, {-1, 0, -0.4}, {2, 0, 1.4}, {0.5, 3, 0.5}, {-1, 1, 0.2}, {2, 1, 1.4}};
    for (const auto& r : rows) {
        t_Keyfloat k = curve(r.value);
        ASSERT_EQ(n->paramSet(0, 6, &k, 0.2, 0.8, r.flags), 1);
        EXPECT_NEAR(n->paramFloatGet(0, 1.0, nullptr), r.expected, 1e-12) << r.value << " flags " << r.flags;
        // The record works on its own copy of the curve, so the caller still has to reset the one
        // it built.
        XoKfReset(&k);
    }
    // Components are clamped to 0..1 and then scaled to bytes with the fraction cut off: 1.2
    // becomes 255, 0.5 becomes 127 from 127.5, and -0.1 becomes 0.
    t_Keyfloat rgb = curve(1.2, 0.5, -0.1, 3);
    ASSERT_EQ(n->paramSet(1, 32, &rgb, 0.0, 1.0, 0), 1);
    _color_t c{};
    EXPECT_EQ(n->paramColorRGBGet(1, &c, 0, nullptr), 1);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 127);
    EXPECT_EQ(c.b, 0);
    EXPECT_EQ(c.a, 255);
    XoKfReset(&rgb);

    // A data set of three curve items: an item outside the set reads the first.
    t_Keyfloat k0 = curve(0.1), k1 = curve(0.2);
    n->paramSet(2, 6, &k0, 0.0, 1.0, 0);
    n->paramSet(3, 6, &k1, 0.0, 1.0, 0);
    ASSERT_EQ(n->paramsSet(6), 1);
    // A data set record stores the index of its first item and the item count, here records 3 to
    // 5. Item 1 therefore reads record 4, which gives 0.2, and item 7 falls back to record 3,
    // which gives 0.1.
    n->paramSet(0, 48, 3, 3);
    n->paramSet(3, 6, &k0, 0.0, 1.0, 0);
    n->paramSet(4, 6, &k1, 0.0, 1.0, 0);
    EXPECT_NEAR(n->paramFloatGet(0, 1, 0.0, nullptr), 0.2, 1e-12);
    EXPECT_NEAR(n->paramFloatGet(0, 7, 0.0, nullptr), 0.1, 1e-12);
    EXPECT_NEAR(n->paramFloatGet(3, 7, 0.0, nullptr), 0.1, 1e-12); // not a data set: the item is ignored
    XoKfReset(&k0);
    XoKfReset(&k1);
}

// Media copies: the node's own, apart from each other and from their sources; a copy set again
// keeps its place, and every copy goes with its table.
TEST_F(Graph, MediaCopiesAreTheNodesOwn)
{
    auto media = [](const char* name) {
        t_TwMedia* m = TwMediaCreate(1);
        std::snprintf(m->fname, sizeof m->fname, "%s", name);
        return m;
    };
    t_TwMedia* a = media("/a.avi");
    t_TwMedia* b = media("/b.avi");
    t_TwMedia* c = media("/c.avi");
    // The first round leaves the copies to the node's deletion; the second replaces the table
    // first, so both ways of dropping a table are covered.
    for (bool renew : {false, true}) {
        SCOPED_TRACE(renew);
        auto* n = new UMP_Node(g, UMP_Node::Effect, nullptr);
        ASSERT_EQ(n->paramsSet(4), 1);
        ASSERT_EQ(n->paramSet(0, 37, a), 1);
        ASSERT_EQ(n->paramSet(2, 37, b), 1);
        t_TwMedia* first = n->paramMDGet(0);
        t_TwMedia* second = n->paramMDGet(2);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, a);
        EXPECT_NE(first, second);
        EXPECT_STREQ(first->fname, "/a.avi");
        EXPECT_STREQ(second->fname, "/b.avi");
        // The copy must match its source byte for byte, not just in the file name.
        EXPECT_EQ(std::memcmp(first, a, sizeof *a), 0);
        // a copy written by its user stays apart from the others and from its source
        std::snprintf(first->fname, sizeof first->fname, "/changed.avi");
        EXPECT_STREQ(second->fname, "/b.avi");
        EXPECT_STREQ(a->fname, "/a.avi");
        // set again: the same copy, the new values
        ASSERT_EQ(n->paramSet(0, 37, c), 1);
        // The address must not change, because a caller may still hold the pointer it got from an
        // earlier paramMDGet().
        EXPECT_EQ(n->paramMDGet(0), first);
        EXPECT_STREQ(first->fname, "/c.avi");
        EXPECT_STREQ(second->fname, "/b.avi");
        // a media record never set reads empty
        n->paramSet(3, 37, 0, 0);
        t_TwMedia* empty = n->paramMDGet(3);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->fname[0], 0);
        if (renew) {
            ASSERT_EQ(n->paramsSet(2), 1); // a new table: the copies of the old one are gone
            ASSERT_EQ(n->paramSet(1, 37, b), 1);
            EXPECT_STREQ(n->paramMDGet(1)->fname, "/b.avi");
        }
        delete n;
    }
    // The sources stayed the test's property throughout, since the records only copied them, so
    // they are freed here after the nodes are gone.
    for (t_TwMedia* m : {a, b, c}) TwMediaDelete(m);
}

// An access object that answers fixed values.
struct Fixed : UMP_ParamAccess {
    // The answer depends on the time, which proves that the node passes its time argument on: 2.0
    // must come back as 12.0.
    double paramDoubleGet(double t, UMP_RenderBlock*) override { return 10 + t; }
    int paramIntGet(UMP_RenderBlock*) override { return 42; }
    _color_t paramColor32Get(double, UMP_RenderBlock*) override { return _color_t{1, 2, 3, 4}; }
};

TEST_F(Graph, AccessRecordsAndBaseAnswers)
{
    auto* n = new UMP_Node(g, UMP_Node::Effect, nullptr);
    ASSERT_EQ(n->paramsSet(3), 1);
    // The table takes ownership of the access object and deletes it when the table goes, so each
    // record needs an object of its own. The cast picks the overload for access objects.
    n->paramSet(0, 3, static_cast<UMP_ParamAccess*>(new Fixed));
    n->paramSet(1, 16, static_cast<UMP_ParamAccess*>(new Fixed));
    n->paramSet(2, 32, static_cast<UMP_ParamAccess*>(new Fixed));
    EXPECT_EQ(n->paramIntGet(0, nullptr), 42);
    EXPECT_EQ(n->paramFloatGet(1, 2.0, nullptr), 12.0);
    _color_t c{};
    EXPECT_EQ(n->paramColorRGBGet(2, &c, 0, nullptr), 1);
    EXPECT_EQ(c.a, 4); // the access object's whole colour

    // The base class answers zero or null everywhere and refuses to store user data, so a subclass
    // overrides only what it supports. The local variant below does keep the pointer.
    UMP_ParamAccess base;
    EXPECT_EQ(base.paramDoubleGet(1, nullptr), 0.0);
    EXPECT_EQ(base.paramIntGet(nullptr), 0);
    const _color_t z = base.paramColor32Get(0, nullptr);
    EXPECT_EQ(z.a, 0);
    EXPECT_EQ(base.userDataGet(nullptr), nullptr);
    EXPECT_EQ(base.userDataSet(&c, nullptr), 0);
    TwLocalParamAccess local;
    EXPECT_EQ(local.userDataSet(&c, nullptr), 1);
    EXPECT_EQ(local.userDataGet(nullptr), &c);

    // Once the node has this object, userDataSet() and userDataGet() go through it and the node's
    // own userData field stays null.
    n->extraDataAccessSet(new TwLocalParamAccess);
    EXPECT_EQ(n->userDataSet(nullptr, &c), 1);
    EXPECT_EQ(n->userDataGet(nullptr), &c);
    EXPECT_EQ(n->userData, nullptr); // kept by the access object
}

// A table that goes frees what its records own and nothing else: access objects (counted here);
// media, curve, text and buffer copies (the leak check sees one left); never a shape (freeing
// one that is not heap memory is an error). Each kind alone, all together, with the table
// replaced and with the node deleted.
TEST_F(Graph, DroppedTableFreesWhatItsRecordsOwn)
{
    // Static because the destructor of a local class cannot use an automatic variable of the
    // enclosing function.
    static int gone;
    struct Counted : UMP_ParamAccess {
        ~Counted() override { ++gone; }
    };
    t_TwMedia* media = TwMediaCreate(1);
    unsigned short text16[] = {'a', 'b', 0};
    uint8_t block[8] = {8, 0, 0, 0, 1, 2, 3, 4};
    alignas(16) static unsigned char shape[64]; // not heap memory
    using Set = void (*)(UMP_Node*, int, t_TwMedia*, void*, void*);
    // The setters are lambdas without captures so that they convert to plain function pointers.
    // That is why media, wide text and block come in as arguments, while shape has to be static.
    // The accesses field says how many counted objects the row hands over.
    struct Row {
        const char* kind;
        int accesses;
        Set set;
    } rows[] = {
        {"access", 1,
         [](UMP_Node* n, int i, t_TwMedia*, void*, void*) {
             n->paramSet(i, 3, static_cast<UMP_ParamAccess*>(new Counted));
         }},
        {"media", 0, [](UMP_Node* n, int i, t_TwMedia* m, void*, void*) { n->paramSet(i, 37, m); }},
        {"plain", 0, [](UMP_Node* n, int i, t_TwMedia*, void*, void*) { n->paramSet(i, 3, 5); }},
        {"shape", 0,
         [](UMP_Node* n, int i, t_TwMedia*, void*, void*) { n->paramSet(i, 10, reinterpret_cast<TwGeo*>(shape)); }},
        {"text", 0,
         [](UMP_Node* n, int i, t_TwMedia*, void*, void*) {
             n->paramSet(i, 11, static_cast<void*>(const_cast<char*>("words")));
         }},
        {"wide text", 0, [](UMP_Node* n, int i, t_TwMedia*, void* w, void*) { n->paramSet(i, 54, w); }},
        {"buffer", 0, [](UMP_Node* n, int i, t_TwMedia*, void*, void* b) { n->paramSet(i, 14, b); }},
        {"curve", 0,
         [](UMP_Node* n, int i, t_TwMedia*, void*, void*) {
             t_Keyfloat k = curve(0.25);
             XoKfKeyAdd(&k, 2.0, 0, 0.5, 0, 0);
             n->paramSet(i, 6, &k, 0.0, 1.0, 0);
             XoKfReset(&k);
         }},
    };
    const int all = int(std::size(rows));
    for (bool deleteNode : {false, true})
        for (int only = -1; only < all; ++only) { // -1: every kind in one table
            SCOPED_TRACE(testing::Message()
                         << (only < 0 ? "all" : rows[only].kind) << (deleteNode ? " deleted" : " replaced"));
            auto* n = new UMP_Node(g, UMP_Node::Effect, nullptr);
            // Every kind has its own slot, numbered like its row. When one kind is tested alone,
            // the other slots stay unset, so dropping the table must also cope with records that
            // were never written.
            ASSERT_EQ(n->paramsSet(all), 1);
            int accesses = 0;
            for (int i = 0; i < all; ++i)
                if (only < 0 || only == i) {
                    rows[i].set(n, i, media, text16, block); // owners first and last
                    accesses += rows[i].accesses;
                }
            // Reset directly before the drop, so that only deletions caused by it are counted: one
            // when the access row took part, otherwise none.
            gone = 0;
            if (deleteNode)
                delete n;
            else
                ASSERT_EQ(n->paramsSet(1), 1);
            EXPECT_EQ(gone, accesses);
            if (!deleteNode) delete n;
        }
    TwMediaDelete(media);
}

TEST_F(Graph, TableFromDataFormWithSubRecords)
{
    TwEffect* e = makeEffect("Form");
    DForm* f = e->df;
    f->fieldAdd(DF_LONG, "n", 1);
    f->fieldAdd(DF_DATASET, "set", 1);
    f->fieldAdd(DF_INPUTS, "ins", 1);
    f->fieldAdd(DF_RGBCOLOR, "c", 1);
    f->fieldAdd(DF_DOUBLE, "d", 1);
    f->fieldAdd(DF_STRING, "s", 1);
    f->fieldAdd(DF_BUFFER, "b", 1);
    f->fieldAdd(DF_INPUT, "in", 1);
    void* data = f->dataCreate();
    // Field 1 gets three curve items. Each becomes a parameter record of its own, placed behind
    // the records of the form's fields.
    for (int i = 0; i < 3; ++i) f->DataSetItemAdd(data, 1, DF_KEYFLOAT, "k", 0, nullptr, nullptr);
    auto* in = reinterpret_cast<_XoParamInputs*>(f->dataValuePtrGet(data, 2, 0));
    // The reference array is swapped for one with two zero entries. The old one is released with
    // free, so the new one comes from the same allocator, and count has to change along with it.
    std::free(in->refs);
    in->refs = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
    in->count = 2;
    f->dataIntSet(data, 0, 0, 77);
    f->dataStringSet(data, 5, 0, "hello");
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    f->dataAllocbufSet(data, 6, 0, bytes, 10);
    double v = 3.25;
    f->dataVectorSet(data, 4, 0, 0, &v);

    const int F = f->fieldsNumber();
    // F field records, three data set items and two inputs make F + 5. Given a field number
    // instead of -1, the function returns where that field's sub-records start: field 2 follows
    // the three items of field 1, so F + 3.
    EXPECT_EQ(UMP_Node::paramsNumberTranslate(f, data, -1), F + 5);
    EXPECT_EQ(UMP_Node::paramsNumberTranslate(f, data, 2), F + 3);
    auto* n = new UMP_Node(g, e);
    ASSERT_EQ(n->paramsSetBy(f, data), 1);
    EXPECT_EQ(n->paramCount, F + 5);
    EXPECT_EQ(n->params[1].intValue, F);
    EXPECT_EQ(n->params[1].intValue2, 3);
    EXPECT_EQ(n->params[2].intValue, F + 3);
    EXPECT_EQ(n->params[2].intValue2, 2);
    EXPECT_EQ(n->params[F + 3].type, DF_INPUT);
    EXPECT_EQ(n->params[F].form, UMP_PARAM_CURVE);
    EXPECT_EQ(n->paramIntGet(0, nullptr), 77);
    EXPECT_EQ(n->paramFloatGet(4, 0, nullptr), 3.25);
    EXPECT_STREQ(static_cast<char*>(n->paramPtrGet(5)), "hello");
    uint32_t total = 0;
    std::memcpy(&total, n->paramPtrGet(6), 4);
    EXPECT_EQ(total, 14u); // the data with its size word in front
    // The two entries of field 2 plus the single input of field 7; the field 2 record itself is
    // not counted.
    EXPECT_EQ(n->paramInputs(), 3);
    f->dataDelete(data);

    // The effect's defaults through its init callback.
    static int inits = 0;
    // The callback writes into the data block it is handed, not into the node.
    // paramsSetByDefault() then builds the table from that block, so field 0 changes from 77 to 5.
    e->InitFunction = [](t_XoHostInfo* h) {
        ++inits;
        VaVavureComBlock* b = TwHostInfoBlock(h);
        b->form->dataIntSet(b->dataBlock, 0, 0, 5);
        return 1;
    };
    EXPECT_EQ(n->paramsSetByDefault(), 1);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(n->paramIntGet(0, nullptr), 5);
    void* fresh = f->dataCreate();
    EXPECT_EQ(n->paramCount, UMP_Node::paramsNumberTranslate(f, fresh, -1)); // the items of a new block
    f->dataDelete(fresh);
}

int g_deleted = 0;
// Stands in for an effect's own cleanup and only counts, because the test's user data is a stack
// variable. An unexpected answer from the service returns early, leaving the count at 0 and
// failing the test.
int deleteUserData(t_XoHostInfo* h, void* data)
{
    // No call record: the render-graph services answer null.
    if (h->functions->myClipUserDataGet(h) != nullptr) return 0;
    g_deleted += data ? 1 : 0;
    return 1;
}

TEST_F(Graph, DestructorFreesUserDataThroughTheEffect)
{
    TwEffect* e = makeEffect("Owner");
    e->DeleteUserData = reinterpret_cast<void*>(&deleteUserData);
    int word = 0;
    auto* n = new UMP_Node(g, e);
    n->userData = &word;
    auto* quiet = new UMP_Node(g, e); // no user data: not called
    delete quiet;
    delete n;
    EXPECT_EQ(g_deleted, 1);
}

// ------------------------------------------------------------------ jobs

TEST(Jobs, NineJobsGrowWithoutMovingOpenOnes)
{
    kernel();
    UMP_Project g;
    std::vector<UMP_RenderBlock*> open;
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(g.renderOn(), i);
        open.push_back(g.block(i));
        // A distinct mark in each job shows below that growing kept both the addresses and the
        // contents. Open jobs are used through plain pointers, so a record that moved would leave
        // them dangling.
        open.back()->makeData = uintptr_t(100 + i);
    }
    EXPECT_EQ(g.blockCapacity, 16);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(g.block(i), open[size_t(i)]) << i;
        EXPECT_EQ(g.block(i)->makeData, uintptr_t(100 + i));
    }
    g.renderOff(3);
    EXPECT_EQ(g.renderOn(), 3); // the first free record
    // A reused record starts cleared: the 103 written by the earlier job must not reach the new
    // one.
    EXPECT_EQ(g.block(3)->makeData, 0u);
    for (int i = 0; i < 9; ++i) g.renderOff(i);
    // Numbers outside the table are ignored when closing, and asking for such a block gives null.
    // With a capacity of 16 the last valid index is 15.
    g.renderOff(-1);
    g.renderOff(99);
    EXPECT_EQ(g.block(16), nullptr);
}

TEST(Jobs, KeepPoolsAndEarlyGiveBack)
{
    kernel();
    UMP_Project g;
    const int i = g.renderOn();
    UMP_RenderInfo ri{nullptr, g.block(i)};
    // The counter is global and may not start at 0, so the checks compare against this value.
    const int before = PicsAllocated;
    t_XoPic* same = XoPicCreate(2, 2, 32);
    ri.keep(same);
    // Keeping the same picture twice must store it once, otherwise closing the job would free it
    // twice. With the 16 below, the job holds 17 pictures, which takes the pool to 32 slots.
    ri.keep(same);
    for (int k = 0; k < 16; ++k) ri.keep(XoPicCreate(2, 2, 32));
    EXPECT_EQ(g.block(i)->picturePool.capacity, 32);
    int held = 0;
    for (int k = 0; k < 32; ++k) held += g.block(i)->picturePool.items[k] == same;
    EXPECT_EQ(held, 1);
    ri.del(same); // freed at once
    t_XoPic* foreign = XoPicCreate(2, 2, 32);
    ri.del(foreign); // not the job's: left alone
    // Of 17 kept pictures one was freed early, which leaves 16, plus the foreign one. Closing the
    // job frees the 16, and only the foreign picture remains.
    EXPECT_EQ(PicsAllocated, before + 17);
    g.renderOff(i);
    EXPECT_EQ(PicsAllocated, before + 1);
    XoPicDelete(foreign);
    EXPECT_EQ(g.block(i)->picturePool.items, nullptr);
}

TEST(Jobs, BreakDeletesWithTheLastJob)
{
    kernel();
    auto* g = new UMP_Project;
    const int a = g->renderOn(), b = g->renderOn();
    // With jobs still open, the break only flags each of them and postpones the deletion until the
    // last one closes.
    g->renderBreak(1);
    EXPECT_EQ(g->block(a)->breakFlag, 1u);
    EXPECT_EQ(g->block(b)->breakFlag, 1u);
    EXPECT_EQ(g->renderOn(), -1); // a broken graph opens no new job
    g->renderOff(a);
    bool listed = false;
    // After the last renderOff() the project no longer exists, so its presence is checked by
    // comparing addresses in the global list, without touching g.
    for (UMP_Project* p = UMP_Project::allprojects; p; p = p->next) listed |= p == g;
    EXPECT_TRUE(listed);
    g->renderOff(b); // deletes it
    listed = false;
    for (UMP_Project* p = UMP_Project::allprojects; p; p = p->next) listed |= p == g;
    EXPECT_FALSE(listed);
}

TEST(Jobs, BreakThenKeepCancelsTheDeletion)
{
    kernel();
    auto* g = new UMP_Project;
    const int a = g->renderOn();
    g->renderBreak(1);
    // Withdrawing the break before the last job closes keeps the project alive, so the test has to
    // delete it itself at the end.
    g->renderBreak(0);
    g->renderOff(a);
    EXPECT_FALSE(g->broken());
    EXPECT_EQ(g->renderOn(), 0);
    g->renderOff(0);
    delete g;
}

TEST(Jobs, IdleBreakAndStalePointerDecline)
{
    kernel();
    auto* g = new UMP_Project;
    new UMP_Node(g, UMP_Node::Effect, nullptr);
    g->renderVideoNodeSet(g->nodes);
    g->renderBreak(1); // idle: gone at once
    uint8_t px[16];
    QString err;
    // Only its address is compared with the list of graphs.
    EXPECT_EQ(g->renderVideoToBuffer(0, 0, 2, 2, 1.0, 25, px, 1, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Render declined"));
}

TEST(Jobs, HandlesKeepABrokenGraph)
{
    kernel();
    auto* g = new UMP_Project;
    g->renderVideoNodeSet(new UMP_Node(g, UMP_Node::Effect, nullptr));
    // Both handles share the project, and each one alone is enough to keep it allocated.
    UMP_ProjectHandle preview(g), pool = preview;
    uint8_t px[16];
    QString err;
    EXPECT_EQ(preview->renderVideoToBuffer(0, 0, 2, 2, 1.0, 25, px, 1, nullptr, 0, &err, 0), 1);
    g->renderBreak(1); // the owner lets go; the handles keep it allocated
    EXPECT_TRUE(preview->broken());
    // The memory is still valid, but a broken project accepts no new work, so a holder must expect
    // a refusal.
    EXPECT_EQ(pool->renderVideoToBuffer(0, 0, 2, 2, 1.0, 25, px, 1, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Render declined"));
    pool.reset();
    EXPECT_TRUE(preview->broken());
    UMP_ProjectHandle moved = std::move(preview);
    // Moving empties the source handle. That leaves moved as the only holder, and its reset frees
    // the project.
    EXPECT_FALSE(preview);
    moved.reset(); // the last handle frees it
    for (UMP_Project* p = UMP_Project::allprojects; p; p = p->next) EXPECT_NE(p, g);
}

TEST(Jobs, NothingToRenderAndFrameRefused)
{
    kernel();
    UMP_Project g;
    uint8_t px[64];
    QString err;
    EXPECT_EQ(g.renderVideoToBuffer(0, 0, 2, 2, 1.0, 25, px, 1, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Nothing to render"));
    err.clear();
    EXPECT_EQ(g.renderSoundToBuffer(0, 1, 10, 1, 4, px, 101, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Nothing to render"));
    auto* n = new UMP_Node(&g, UMP_Node::Effect, nullptr);
    // Two layouts that video rendering refuses, then a zero width and a zero height. Each fails
    // while the frame is being set up, after a job has been opened.
    struct Row {
        int layout, w, h;
    } bad[] = {{3, 2, 2}, {101, 2, 2}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& r : bad) {
        g.renderVideoNodeSet(n);
        err.clear();
        EXPECT_EQ(g.renderVideoToBuffer(0, 0, r.w, r.h, 1.0, 25, px, r.layout, nullptr, 0, &err, 0), 0) << r.layout;
        EXPECT_EQ(err, QString("TwVideoOnePrivateInit error!")) << r.layout;
    }
    // Index 0 is free again only if each failed render closed its job; a leaked one would push
    // this result higher.
    EXPECT_EQ(g.renderOn(), 0); // every job was closed
    g.renderOff(0);
    // No audio node: the video node, and the choice stays.
    g.renderVideoNodeSet(n);
    float s[10];
    EXPECT_EQ(g.renderSoundToBuffer(0, 1, 10, 1, 4, s, 101, nullptr, 0, &err, 0), 1);
    EXPECT_EQ(g.audioNode, n);
    // Sound still renders without a video node, because the earlier call stored the node in
    // audioNode.
    g.renderVideoNodeSet(static_cast<UMP_Node*>(nullptr));
    EXPECT_EQ(g.renderSoundToBuffer(0, 1, 10, 1, 4, s, 101, nullptr, 0, &err, 0), 1);
}

} // namespace
