/*
 * Checks the shape model by building small vertices, contours and groups on a fresh timeline and
 * comparing positions, distances, rectangles and lists with values worked out by hand. A fixture
 * supplies the project, the timeline and two builders, and each test drives the shape functions
 * directly on what those return. Most checks rest on the absolute transform that a shape caches
 * per time, so code that writes a curve or parent pointer directly calls invalidate before reading
 * positions. The last test reaches the contour functions through the script engine instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "projecttest_util.h"
#include "scriptengine.h"
#include "tools.h"
#include <cstring>

using namespace vmtest;

namespace {

// Shapes added to tl are left to the project's teardown, so a test frees by hand only a shape it
// never added. Pointers to shapes die with the fixture.
struct GeoTest : ::testing::Test {
    Recorder obs;
    TwProject* p = nullptr;
    VmTimeline* tl = nullptr;
    void SetUp() override
    {
        shapeTypes();
        // Access is entered before the project exists and left only after it is deleted, because
        // shape code expects its caller to hold the model lock, during construction and teardown
        // too.
        XoAccessEnter();
        p = new TwProject;
        tl = p->addTimeline(nullptr);
    }
    void TearDown() override
    {
        delete p;
        XoAccessLeave();
    }
    TwGeo* vertex(double x, double y, double t = 0)
    {
        TwGeo* v = TwGeoVertexCreate();
        // A vertex straight from TwGeoVertexCreate has an absolute scale of 0, as TransformTable
        // shows. Without this step, shapes linked below it would inherit a collapsed transform.
        TwGeoVertex::Scale(v, 1, 1, t, 1);
        tl->geoAdd(v);
        v->posSet(t, x, y, 0, 0);
        return v;
    }
    TwGeo* contour(std::initializer_list<std::array<double, 2>> pts, bool closed)
    {
        TwGeo* c = TwGeoContourCreateEmpty(tl, "C", 0);
        for (auto& pt : pts) {
            TwGeo* v = vertex(pt[0], pt[1]);
            TwGeoContourVertexAdd(c, v);
            // Being in the vertex list and being a link child are separate relations, and both are
            // set here. The vertex is placed before it is linked, and linking keeps its absolute
            // position, so the points given are absolute coordinates at time 0.
            v->link(c, 0, 1);
        }
        TwGeoContour::setClosed(c, closed);
        return c;
    }
};

TEST_F(GeoTest, TypesAndTracks)
{
    EXPECT_EQ(TwGeoType::findSign("Vv"), TwGeoTypeVertex);
    EXPECT_EQ(TwGeoType::findSign("C"), TwGeoTypeContour);
    EXPECT_EQ(TwGeoType::findSign("G"), TwGeoTypeGroup);
    const char* names[] = {"Position", "Rotation", "Scale", "V", "W"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(TwAnitrack::byindex(i), nullptr);
        EXPECT_EQ(TwAnitrack::byindex(i)->name, QString(names[i]));
    }
    // Track numbers are shared by the shape types: 3 is V, which a vertex has and a contour lacks,
    // so the same index gives a curve for one and null for the other.
    TwGeo* v = vertex(1, 2);
    EXPECT_EQ(v->anitrackKfGet(3), TwGeoVertex::VKfGet(v));
    TwGeo* c = TwGeoContourCreateEmpty(tl, "x", 0);
    EXPECT_EQ(c->anitrackKfGet(3), nullptr);
}

TEST_F(GeoTest, TransformTable)
{
    TwGeo* bare = TwGeoVertexCreate();
    tl->geoAdd(bare);
    double x, y;
    bare->posGet(0, &x, &y, nullptr);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(bare->absScale[0], 0); // no scale key: scale 0

    TwGeo* P = vertex(10, 20);
    const double rot[3] = {90, 0, 0}, sc[3] = {2, 1, 1};
    P->form()->dataVectorSet(P->data, TwGeoVertex::FIELD_ROT, 0, 0, rot);
    P->form()->dataVectorSet(P->data, TwGeoVertex::FIELD_SCALE, 0, 0, sc);
    TwGeo* C = vertex(0, 0);
    // Setting the pointer directly skips the conversion that link does, so C's position curve is
    // read as local to P. The key (1, 0) is scaled by 2 to (2, 0), turned by 90 degrees to (0, 2)
    // and moved by (10, 20), which gives (10, 22).
    C->parent = P;
    XoKfKeyAdd(C->pos, 0, 3, 1, 0, 0);
    // The key went into the curve without posSet, so the transform cached for time 0 has to be
    // dropped by hand.
    C->invalidate();
    C->posGet(0, &x, &y, nullptr);
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 22, 1e-12);

    // scale inheritance bit x keeps the own x scale
    const double own[3] = {3, 1, 1};
    C->form()->dataVectorSet(C->data, TwGeoVertex::FIELD_SCALE, 0, 0, own);
    C->inherit = TW_GEO_NOSCALE_X;
    C->invalidate();
    C->count(0);
    EXPECT_DOUBLE_EQ(C->absScale[0], 3);

    // count recomputes once per time, and again after the parent changed
    EXPECT_EQ(C->count(0), 0);
    // Only the parent is invalidated, yet the child must notice. count answers 1 when it
    // recomputed and 0 when the cached transform still held.
    P->invalidate();
    EXPECT_EQ(C->count(0), 1);
    EXPECT_EQ(C->count(0), 0);
}

TEST_F(GeoTest, LinkAndUnlinkKeepAbsolutePosition)
{
    std::mt19937 rng(7);
    // The scale range stays clear of 0, since linking has to invert the parent's transform. The
    // fixed seed makes the rounds repeat from run to run.
    std::uniform_real_distribution<double> d(-50, 50), a(-180, 180), s(0.2, 3);
    for (int round = 0; round < 60; ++round) {
        TwGeo* P = vertex(d(rng), d(rng), 1.0);
        const double rot[3] = {a(rng), 0, 0}, sc[3] = {s(rng), s(rng), 1};
        P->form()->dataVectorSet(P->data, TwGeoVertex::FIELD_ROT, 0, 1.0, rot);
        P->form()->dataVectorSet(P->data, TwGeoVertex::FIELD_SCALE, 0, 1.0, sc);
        TwGeo* G = vertex(d(rng), d(rng), 1.0);
        G->posSet(3.0, d(rng), d(rng), 0, 0); // a second key
        // G has keys at 1 and 3, so odd rounds link exactly on a key and even rounds link between
        // keys, where the position is interpolated.
        const double t = round % 2 ? 1.0 : 2.0;
        double bx, by, ax, ay;
        G->posGet(t, &bx, &by, nullptr);
        G->link(P, t, 1);
        EXPECT_EQ(G->parent, P);
        G->posGet(t, &ax, &ay, nullptr);
        EXPECT_NEAR(ax, bx, 1e-8) << round;
        EXPECT_NEAR(ay, by, 1e-8) << round;
        G->unlink(t, 0);
        EXPECT_EQ(G->parent, nullptr);
        G->posGet(t, &ax, &ay, nullptr);
        EXPECT_NEAR(ax, bx, 1e-8) << round;
        EXPECT_NEAR(ay, by, 1e-8) << round;
    }
    TwGeo* A = vertex(0, 0);
    TwGeo* B = vertex(1, 1);
    B->link(A, 0, 1);
    A->link(B, 0, 1); // would make a loop: refused
    EXPECT_EQ(A->parent, nullptr);
}

TEST_F(GeoTest, StraightAndCircleGeometry)
{
    TwGeo* line = contour({{{0, 0}}, {{10, 0}}}, false);
    double out[2];
    TwGeoContour::SplitXy(line, 0, 0.5, out);
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 0);
    EXPECT_DOUBLE_EQ(TwGeoContourDistant(line, 0, 5, 3), 3);
    const double c0[3] = {0, 0, 0};
    TwGeo* circle = TwGeoContourCreateCircle(tl, QStringLiteral("Circle"), 0, c0, 100);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->name, QString("Circle001"));
    // An eighth of the way round is the 45 degree point. A true circle of radius 100 would give
    // 70.711 there; 70.625 is what the cubic segments reach, so the check pins the curve and not
    // the ideal circle.
    TwGeoContour::SplitXy(circle, 0, 0.125, out);
    EXPECT_NEAR(out[0], 70.625, 1e-9);
    EXPECT_NEAR(out[1], 70.625, 1e-9);
    double r[4];
    circle->rectHullGet(0, r);
    EXPECT_NEAR(r[0], -100, 1e-9);
    EXPECT_NEAR(r[1], -100, 1e-9);
    EXPECT_NEAR(r[2], 100, 1e-9);
    EXPECT_NEAR(r[3], 100, 1e-9);
    // segments: closed three, open two; closed-only skips the open one
    TwGeo* tri = contour({{{0, 0}}, {{10, 0}}, {{0, 10}}}, true);
    TwGeo* open = contour({{{0, 0}}, {{10, 0}}, {{0, 10}}}, false);
    int n = 0;
    auto countCb = [](void* ctx, double*, double*, double*, double*) {
        ++*static_cast<int*>(ctx);
        return 1;
    };
    TwGeoContourCurvesEnum(tri, 0, 1, countCb, &n);
    EXPECT_EQ(n, 3);
    n = 0;
    TwGeoContourCurvesEnum(open, 0, 1, countCb, &n);
    EXPECT_EQ(n, 0);
    TwGeoContourCurvesEnum(open, 0, 0, countCb, &n);
    EXPECT_EQ(n, 2);
    // a point on the middle vertex: the earlier segment wins the tie
    EXPECT_DOUBLE_EQ(TwGeoContour::SplitFind(open, 10, 0, 0), 0.5);
    // An edge is named by the list item of its starting vertex, here the head of the list.
    EXPECT_EQ(TwGeoContour::EdgeFind(open, 5, -1, 0), TwGeoContour::vlistGet(open));
    // groups: empty is far away, members count by their own measure
    TwGeo* g = TwGeoGroupCreateEmpty(tl, QStringLiteral("G"), 0);
    EXPECT_EQ(TwGeoGroupDistant(g, 0, 0, 0), 1.5e308);
    TwGeoGroup::GeoAdd(g, line);
    TwGeoGroup::GeoAdd(g, circle);
    // The nearest member decides: the point is 2 from the line but about 94.6 from the circle
    // around it.
    EXPECT_DOUBLE_EQ(TwGeoGroupDistant(g, 0, 5, 2), 2);
    g->rectHullGet(0, r);
    EXPECT_NEAR(r[0], -100, 1e-9);
    EXPECT_NEAR(r[3], 100, 1e-9);
}

// The new vertex splits the segment exactly: de Casteljau halves of the old curve.
TEST_F(GeoTest, VertexInsertIsExactSubdivision)
{
    TwGeo* c = contour({{{0, 0}}, {{10, 0}}}, false);
    _TwGeoListItem* it = TwGeoContour::vlistGet(c);
    auto* A = static_cast<TwGeo*>(it->geo);
    auto* B = static_cast<TwGeo*>(it->next->geo);
    const double va[3] = {4, 6, 0}, wb[3] = {-2, 5, 0};
    // A segment is shaped by the V of its start vertex and the W of its end vertex. Null leaves
    // the other vector out of the call.
    TwGeoVertex::vectorsSet(A, 0, va, nullptr);
    TwGeoVertex::vectorsSet(B, 0, nullptr, wb);
    // The samples must be taken before the insertion, which changes the contour they are read
    // from.
    std::vector<std::array<double, 2>> before;
    const int N = 9;
    for (int i = 0; i <= N; ++i) {
        double o[2];
        TwGeoContour::SplitXy(c, 0, double(i) / N, o);
        before.push_back({o[0], o[1]});
    }
    double mid[2];
    TwGeoContour::SplitXy(c, 0, 0.3, mid);
    TwGeo* nv = TwGeoContour::VertexInsert(c, 0.3, 0);
    ASSERT_NE(nv, nullptr);
    double nx, ny;
    nv->posGet(0, &nx, &ny, nullptr);
    EXPECT_NEAR(nx, mid[0], 1e-9);
    EXPECT_NEAR(ny, mid[1], 1e-9);
    // old parameter s maps to the left half for s < 0.3 and the right half after
    for (int i = 0; i <= N; ++i) {
        const double s = double(i) / N;
        // After the insertion there are two segments, each covering half of s, so the old ranges 0
        // to 0.3 and 0.3 to 1 are stretched separately. For example, 1/9 becomes about 0.185 and
        // 2/3 becomes about 0.762.
        const double sNew = s < 0.3 ? (s / 0.3) * 0.5 : 0.5 + (s - 0.3) / 0.7 * 0.5;
        double o[2];
        TwGeoContour::SplitXy(c, 0, sNew, o);
        EXPECT_NEAR(o[0], before[size_t(i)][0], 1e-9) << s;
        EXPECT_NEAR(o[1], before[size_t(i)][1], 1e-9) << s;
    }
    // closed contour at s = 1 inserts nothing
    TwGeo* tri = contour({{{0, 0}}, {{10, 0}}, {{0, 10}}}, true);
    // On a closed contour s = 1 is the first vertex again, so callers must be ready for a null
    // result.
    EXPECT_EQ(TwGeoContour::VertexInsert(tri, 1.0, 0), nullptr);
}

TEST_F(GeoTest, ReorderScaleNamesKeys)
{
    TwGeo* c = contour({{{0, 0}}, {{10, 0}}, {{5, 5}}}, false);
    auto* first = static_cast<TwGeo*>(TwGeoContour::vlistGet(c)->geo);
    const double v[3] = {1, 2, 0};
    TwGeoVertex::vectorsSet(first, 0, v, nullptr);
    TwGeoContour::Reorder(c);
    EXPECT_NE(TwGeoContour::vlistGet(c)->geo, first);
    // A second call undoes the first, for the list order and for the tangents of the vertices
    // alike.
    TwGeoContour::Reorder(c);
    EXPECT_EQ(TwGeoContour::vlistGet(c)->geo, first);
    double back[3];
    TwGeoVertex::vectorsGet(first, 0, back, nullptr);
    EXPECT_DOUBLE_EQ(back[0], 1);
    EXPECT_DOUBLE_EQ(back[1], 2);

    TwGeo* s = vertex(0, 0);
    XoKfKeyAdd(s->scale, 0, 3, 0.00005, 1, 1);
    // Mode 1 leaves the existing key alone, while mode 0 below replaces the tiny scale with
    // 0.00001 even though the factor is 1.
    TwGeoVertex::Scale(s, 1, 1, 0, 1);
    EXPECT_DOUBLE_EQ(s->scale->first->v[0], 0.00005);
    TwGeoVertex::Scale(s, 1, 1, 0, 0);
    EXPECT_DOUBLE_EQ(s->scale->first->v[0], 0.00001);

    TwGeo* a = TwGeoVertexCreate();
    a->name = "Contour001";
    tl->geoAdd(a);
    TwGeo* b = TwGeoVertexCreate();
    b->name = "Contour002";
    tl->geoAdd(b);
    TwGeo* n = TwGeoVertexCreate();
    n->NameGen(QStringLiteral("Contour"), tl);
    EXPECT_EQ(n->name, QString("Contour003"));
    // It was only named against the timeline and never added to it, so nothing else frees it.
    delete n;

    TwGeo* k = vertex(0, 0, 2.0);
    // Key times match within a tolerance: 0.000005 away still counts as the key, 0.00002 away does
    // not.
    EXPECT_EQ(k->isKey(2.000005), 1);
    EXPECT_EQ(k->isKey(2.00002), 0);
}

TEST_F(GeoTest, CopyWithSubgeoAndDelete)
{
    TwGeo* c = contour({{{0, 0}}, {{10, 0}}}, false);
    c->name = "Contour001";
    TwGeo* cp = c->copyWithSubgeo(nullptr, nullptr);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->name, QString("Contour002"));
    int linked = 0;
    for (_TwGeoListItem* it = TwGeoContour::vlistGet(cp); it; it = it->next) {
        auto* v = static_cast<TwGeo*>(it->geo);
        // The copied vertices must hang on the copy; a link left to the source contour would move
        // them with the wrong parent.
        EXPECT_EQ(v->parent, cp);
        EXPECT_NE(v->timeline, nullptr);
        ++linked;
    }
    EXPECT_EQ(linked, 2);
    auto* v0 = static_cast<TwGeo*>(TwGeoContour::vlistGet(c)->geo);
    double x, y;
    v0->posGet(0, &x, &y, nullptr);
    // Without recursion the vertices outlive their contour, so they have to be unlinked with their
    // absolute position kept. c must not be used after this.
    TwGeo::deleteProperly(c, 0);
    EXPECT_EQ(v0->parent, nullptr);
    double x2, y2;
    v0->posGet(0, &x2, &y2, nullptr);
    EXPECT_DOUBLE_EQ(x, x2);
    EXPECT_DOUBLE_EQ(y, y2);
    int before = 0;
    for (TwGeo* g = tl->geoFirst; g; g = g->next) ++before;
    TwGeo::deleteProperly(cp, 1);
    int after = 0;
    for (TwGeo* g = tl->geoFirst; g; g = g->next) ++after;
    // The recursive form takes the copy and its two vertices, three shapes in all.
    EXPECT_EQ(before - after, 3);
}

TEST_F(GeoTest, BadIndexesAnswerNull)
{
    TwGeo* v = vertex(0, 0);
    EXPECT_EQ(v->paramGeoGet(42, 0), nullptr);
    EXPECT_EQ(v->paramGeoSet(-3, 0, v), 0);
    EXPECT_EQ(v->paramGeoGet(0, 7), nullptr);
}

TEST_F(GeoTest, EdgesOfTheMeasures)
{
    TwGeo* empty = TwGeoContourCreateEmpty(tl, "E", 0);
    EXPECT_EQ(TwGeoContourDistant(empty, 0, 1, 1), 1.5e308);
    EXPECT_EQ(TwGeoContour::EdgeFind(empty, 1, 1, 0), nullptr);
    // The answer for an empty contour is an ordinary parameter, so it does not tell a caller that
    // nothing was found. EdgeFind does, with null.
    EXPECT_EQ(TwGeoContour::SplitFind(empty, 1, 1, 0), 0.5);
    double r[4];
    empty->rectHullGet(0, r);
    EXPECT_EQ(r[0], 1.5e308); // no vertices: the empty rectangle
    TwGeo* one = contour({{{3, 4}}}, false);
    // One vertex makes no segment, so the result is the root of the starting squared distance,
    // about 1.2e154, and not the 1.5e308 of an empty contour. The tolerance looks huge but is tiny
    // at that size.
    EXPECT_NEAR(TwGeoContourDistant(one, 0, 0, 0), std::sqrt(1.5e308), 1e140);
    double o[2];
    TwGeoContour::SplitXy(one, 0, 0.7, o);
    EXPECT_DOUBLE_EQ(o[0], 3);
    // open contour at s = 1: a vertex at the end that takes over the out-tangent
    TwGeo* line = contour({{{0, 0}}, {{10, 0}}}, false);
    // No segment leaves the last vertex of an open contour, so its V does not show until a vertex
    // is added after it.
    auto* last = static_cast<TwGeo*>(TwGeoContour::vlistGet(line)->next->geo);
    const double v[3] = {2, 1, 0};
    TwGeoVertex::vectorsSet(last, 0, v, nullptr);
    TwGeo* end = TwGeoContour::VertexInsert(line, 1.0, 0);
    ASSERT_NE(end, nullptr);
    double x, y, nv[3];
    end->posGet(0, &x, &y, nullptr);
    EXPECT_NEAR(x, 10, 1e-9);
    TwGeoVertex::vectorsGet(end, 0, nv, nullptr);
    EXPECT_NEAR(nv[0], 2, 1e-9);
    EXPECT_NEAR(nv[1], 1, 1e-9);
}

TEST_F(GeoTest, ShowMarksUsesAndPivot)
{
    TwGeo* c = contour({{{0, 0}}, {{10, 0}}, {{10, 10}}}, true);
    auto* v0 = static_cast<TwGeo*>(TwGeoContour::vlistGet(c)->geo);
    v0->hidden = 1;
    c->show(-1, 1);
    EXPECT_EQ(c->hidden, 1);
    EXPECT_EQ(v0->hidden, 0); // each vertex toggles its own state
    auto* v1 = static_cast<TwGeo*>(TwGeoContour::vlistGet(c)->next->geo);
    EXPECT_EQ(v1->hidden, 1);
    EXPECT_EQ(tl->geoMarkAttachRoots(), 1); // only the contour is nobody's part
    EXPECT_EQ(c->attachRoot, 1);
    EXPECT_EQ(v0->isPartOf(c), 1);
    EXPECT_EQ(c->containsDirect(v0), 1);
    // With no array the call still returns the number of members, so a caller can ask for the size
    // first.
    EXPECT_EQ(c->subgeoGet(nullptr, 0), 3);
    EXPECT_EQ(c->usedInClips(), 0);
    // origin to the mean of the vertices, which stay in place
    double before[2];
    v1->posGet(0, &before[0], &before[1], nullptr);
    // The vertices are link children and would travel with the contour, so their own positions
    // must be rewritten as its origin moves. The mean of (0, 0), (10, 0) and (10, 10) is (20/3,
    // 10/3), while the rectangle's centre used further down is (5, 5).
    TwGeoContour::PivotCenter(c, 0);
    double cx, cy, after[2];
    c->posGet(0, &cx, &cy, nullptr);
    EXPECT_NEAR(cx, 20.0 / 3, 1e-9);
    EXPECT_NEAR(cy, 10.0 / 3, 1e-9);
    v1->posGet(0, &after[0], &after[1], nullptr);
    EXPECT_NEAR(after[0], before[0], 1e-9);
    EXPECT_NEAR(after[1], before[1], 1e-9);
    // the rectangle's centre, the same way
    c->pivotCenter(0, 0);
    c->posGet(0, &cx, &cy, nullptr);
    EXPECT_NEAR(cx, 5, 1e-9);
    EXPECT_NEAR(cy, 5, 1e-9);
    v1->posGet(0, &after[0], &after[1], nullptr);
    EXPECT_NEAR(after[0], before[0], 1e-9);
}

// The contour script functions, declared to the engine and called from script text.
TEST_F(GeoTest, ScriptFunctions)
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    // The script below names both types, so they are defined first, as globals that outlast the
    // run defining them.
    for (const char* d : {"#global typedef unsigned *TwTimeline;", "#global typedef unsigned *TwGeo;"}) {
        ScriptExecuteEx(&si, d);
        // The caller owns the message. It is cleared after the free because the same structure
        // goes into the next run.
        std::free(si.message);
        si.message = nullptr;
    }
    EXPECT_EQ(TwGeoTypeContourScriptInit(), 1);
    VaVavureCall call;
    call.init(-1, p, tl, nullptr);
    std::memset(&si, 0, sizeof si);
    si.context = call.kcb();
    // The contour is made with none as its timeline and is then looked up in tl, the timeline
    // given to call.init. x is changed between the two calls, so a lands at 10 and b at 30.
    ScriptExecuteEx(&si,
                    "TwTimeline *none; TwGeo *c = TwGeoContourCreate( none, \"Shape\" ); "
                    "float t = 0; float x = 10; float y = 20; float one = 1; float zero = 0; float back = -1; "
                    "TwGeoContourVertexAdd( c, \"a\", t, x, y ); x = 30; "
                    "TwGeoContourVertexAdd( c, \"b\", t, x, y ); "
                    "TwGeoContourClose( c );");
    std::string msg = si.message ? si.message : "";
    std::free(si.message);
    TwGeo* c = tl->geoFind(QString("Shape"));
    ASSERT_NE(c, nullptr) << msg;
    EXPECT_EQ(TwGeoContour::isClosed(c), 1) << msg;
    TwGeo* b = tl->geoFind(QString("b"));
    ASSERT_NE(b, nullptr) << msg;
    // A single script call makes the vertex, names it, and links it to the contour.
    EXPECT_EQ(b->parent, c);
    double x, y;
    b->posGet(0, &x, &y, nullptr);
    EXPECT_NEAR(x, 30, 1e-5);
    EXPECT_NEAR(y, 20, 1e-5);
}

} // namespace
