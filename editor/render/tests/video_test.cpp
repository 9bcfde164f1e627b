// Node video rendering: structural nodes, the three protocols, layouts and field codes.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "render_util.h"
#include "xopic.h"

using namespace rtest;

namespace {

// A buffer-protocol effect that paints B = trunc(time * 10), G = its tag, R = position * 100 and
// records what it saw.
struct Seen {
    double time, position, clipStart, clipEnd;
    int bits;
    // The first request byte as it arrived, before stamp raises it.
    uint8_t request0;
    bool hadA, hadB;
    // First byte of each input, or 0 when there is none; hadA and hadB tell a missing input from a
    // black one.
    uint8_t a0, b0;
};
std::vector<Seen> g_seen;

int stamp(t_XoHostInfo* h)
{
    auto* out = static_cast<uint8_t*>(h->output);
    const size_t n = size_t(h->width) * h->height;
    g_seen.push_back({h->time, h->position, h->clipStart, h->clipEnd, h->bitsPerPixel, h->request[0],
                      h->inputA != nullptr, h->inputB != nullptr,
                      h->inputA ? static_cast<uint8_t*>(h->inputA)[0] : uint8_t(0),
                      h->inputB ? static_cast<uint8_t*>(h->inputB)[0] : uint8_t(0)});
    // Raising the byte lets a test see whether the block was copied back to the caller.
    h->request[0] = uint8_t(h->request[0] + 1);
    for (size_t i = 0; i < n; ++i) {
        // The cast to a byte wraps, so tests should keep times below 25.6 s to read them back
        // directly; 1.1 s gives 11.
        out[4 * i] = uint8_t(int(h->time * 10));
        out[4 * i + 1] = 7;
        out[4 * i + 2] = uint8_t(int(h->position * 100));
        out[4 * i + 3] = 255;
    }
    return 1;
}

int failing(t_XoHostInfo* h)
{
    h->functions->TwErrorSet(h, "plug-in says no");
    return 0;
}

TwEffect* stampEffect()
{
    // Made once for the whole program, so all stamp nodes in all tests share a single effect.
    static TwEffect* e = [] {
        TwEffect* x = makeEffect("Test/Stamp");
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&stamp);
        return x;
    }();
    return e;
}

struct Video : ::testing::Test {
    UMP_Project* g = nullptr;
    // Each entry holds the used tag, its time, the user's tag and its time, in that order.
    std::vector<std::tuple<void*, double, void*, double>> deps;
    static Video* self;
    void SetUp() override
    {
        ASSERT_TRUE(loadTestPlugin());
        g = new UMP_Project;
        g_seen.clear();
        // The callback below captures nothing, so it reaches the running fixture through this
        // static pointer, which must be set before the first render.
        self = this;
        g->dependencyCallback = [](void*, void* used, double ut, void* user, double ust) {
            self->deps.emplace_back(used, ut, user, ust);
            return 1;
        };
    }
    // The tests never delete the nodes they attach to g. If SetUp stopped early, g is still null
    // and the delete does nothing.
    void TearDown() override { delete g; }
    UMP_Node* stampNode(double from, double to)
    {
        auto* n = new UMP_Node(g, stampEffect());
        n->timeSegmentSet(from, to);
        return n;
    }
    int render(UMP_Node* out, double t, Bgra& f, int layout = 1, int fields = 0, QString* err = nullptr,
               void* request = nullptr, int reqLen = 0, double fps = 25)
    {
        // The root is set on each call, so one test can render several nodes of the same graph in
        // turn.
        g->renderVideoNodeSet(out);
        return g->renderVideoToBuffer(t, fields, f.w, f.h, 1.0, fps, f.data(), layout, request, reqLen, err, 0);
    }
};
Video* Video::self = nullptr;

TEST_F(Video, TimeSwitchLaterMatchWinsAndEdges)
{
    UMP_Node* A = stampNode(0, 10);
    UMP_Node* B = stampNode(0, 20);
    UMP_Node* D = stampNode(0, 40);
    auto* ts = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
    ts->tsSegmentsSet(3);
    ts->tsSegmentSet(0, 0, 2, A);
    ts->tsSegmentSet(1, 1, 3, B);
    ts->tsSegmentSet(2, 5, 6, nullptr); // a null node falls back to the default
    ts->defaultNodeSet(D);
    // At 1.5 both A and B match and the later one wins. 2.999995 already counts as past the end of
    // B, while 0.999995 already counts as inside it, so both edges are shifted slightly early. 5.5
    // hits the null segment and 9 hits none.
    struct Row {
        double t;
        UMP_Node* expect;
    } rows[] = {{1.5, B}, {0.5, A}, {2.999995, D}, {0.999995 - 1.0 + 1.0, B}, {5.5, D}, {9, D}};
    for (const auto& r : rows) {
        Bgra f(2, 2);
        g_seen.clear();
        ASSERT_EQ(render(ts, r.t, f), 1) << r.t;
        // The three nodes have spans of 10, 20 and 40 s, so R tells which one was rendered: at 1.5
        // s A would give 15, B gives 7 and D would give 3.
        const double pos = r.expect == A ? r.t / 10 : r.expect == B ? r.t / 20 : r.t / 40;
        EXPECT_EQ(f.px[2], uint8_t(int(pos * 100))) << r.t;
    }
    // No segment matches and no default: the time is named.
    ts->defaultNodeSet(nullptr);
    Bgra f(2, 2);
    QString err;
    // Time 4 lies between the segments ending at 3 and starting at 5. The message prints the time
    // without trailing zeros.
    EXPECT_EQ(render(ts, 4, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("No render rule specified in time 4"));
    EXPECT_EQ(render(ts, 4.25, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("No render rule specified in time 4.25"));
}

TEST_F(Video, TimeSwitchMatchesJustBeforeASegment)
{
    UMP_Node* A = stampNode(0, 10);
    auto* ts = new UMP_Node(g, UMP_Node::TimeSwitch, nullptr);
    ts->tsSegmentsSet(1);
    ts->tsSegmentSet(0, 1.0, 2.0, A);
    Bgra f(2, 2);
    // The time is 5 microseconds before the segment, and there is no default node that could hide
    // a miss.
    EXPECT_EQ(render(ts, 0.999995, f), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(deps.size(), 1u);
    EXPECT_EQ(std::get<0>(deps[0]), A->depTag);
}

TEST_F(Video, TimeScaleMapsOntoTheSourceSpan)
{
    UMP_Node* src = stampNode(0, 100);
    auto* sc = new UMP_Node(g, UMP_Node::TimeScale, nullptr);
    // Two locals are used just for their distinct addresses, so the record can name the source and
    // the scale separately.
    int tagSrc = 0, tagScale = 0;
    src->depTag = &tagSrc;
    sc->depTag = &tagScale;
    sc->defaultNodeSet(src);
    sc->timeSegmentSet(10, 20);
    sc->timeScaleSegmentSet(0, 5);
    Bgra f(2, 2);
    uint8_t req[4] = {9, 0, 0, 0};
    ASSERT_EQ(render(sc, 14, f, 1, 0, nullptr, req, 4), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    // 14 is 0.4 of the way from 10 to 20, and 0.4 of the source span from 0 to 5 is 2.0.
    EXPECT_DOUBLE_EQ(g_seen[0].time, 2.0);
    EXPECT_EQ(g_seen[0].request0, 0); // no request block through a time scale
    // Had the block been passed through, stamp would have raised this byte to 10.
    EXPECT_EQ(req[0], 9);
    ASSERT_EQ(deps.size(), 1u);
    // The dependency pairs the source's mapped time with the time asked of the scale node.
    EXPECT_EQ(deps[0], std::make_tuple(static_cast<void*>(&tagSrc), 2.0, static_cast<void*>(&tagScale), 14.0));
    sc->timeSegmentSet(10, 10); // empty: the source start
    g_seen.clear();
    ASSERT_EQ(render(sc, 14, f), 1);
    EXPECT_DOUBLE_EQ(g_seen[0].time, 0.0);
    sc->defaultNodeSet(nullptr);
    QString err;
    EXPECT_EQ(render(sc, 1, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("No render rule specified in time 1"));
}

TEST_F(Video, IgnoredVideoPassesTheRequestBlockOn)
{
    UMP_Node* src = stampNode(0, 10);
    auto* pass = new UMP_Node(g, UMP_Node::Effect, nullptr);
    pass->videoIgnored = 1;
    pass->defaultNodeSet(src);
    Bgra f(2, 2);
    uint8_t req[40] = {5};
    ASSERT_EQ(render(pass, 1, f, 1, 0, nullptr, req, 40), 1);
    // The plug-in sees the caller's 5, so the block goes through in both directions.
    EXPECT_EQ(g_seen[0].request0, 5);
    EXPECT_EQ(req[0], 6); // copied back
    pass->defaultNodeSet(nullptr);
    QString err;
    EXPECT_EQ(render(pass, 1, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("Internal error: Video ignored"));
}

TEST_F(Video, BlackNodeAndEffectWithoutVideo)
{
    auto* black = new UMP_Node(g, UMP_Node::Effect, nullptr);
    // The fill value is not zero, so the zeros checked below, alpha included, must have been
    // written by the render.
    Bgra f(3, 2, 0xAB);
    EXPECT_EQ(render(black, 0, f), 1);
    for (uint8_t b : f.px) ASSERT_EQ(b, 0);
    // This effect has no video function at all. The error names it, until a default node gives the
    // render something to fall back on.
    TwEffect* mute = makeEffect("Audio/Only/Mute");
    auto* m = new UMP_Node(g, mute);
    QString err;
    EXPECT_EQ(render(m, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("Video render is not supported by Audio/Only/Mute"));
    m->defaultNodeSet(stampNode(0, 10));
    EXPECT_EQ(render(m, 1, f), 1);
    EXPECT_EQ(f.px[0], 10);
}

TEST_F(Video, BufferProtocolInputsAndConversion)
{
    UMP_Node* a = stampNode(0, 10);
    auto* n = new UMP_Node(g, stampEffect());
    n->timeSegmentSet(2, 4);
    n->paramsSet(2);
    n->paramSet(0, 30, a);
    // The cast gives the null argument the node pointer type. A null second input is legal and
    // reaches the plug-in as a zeroed buffer.
    n->paramSet(1, 30, static_cast<UMP_Node*>(nullptr));
    // BGR request: the plug-in works on BGRA, the caller gets BGR.
    std::vector<uint8_t> bgr(4 * 2 * 3, 0xEE);
    g->renderVideoNodeSet(n);
    ASSERT_EQ(g->renderVideoToBuffer(3, 0, 4, 2, 1.0, 25, bgr.data(), 4, nullptr, 0, nullptr, 0), 1);
    // Input A is rendered before the node that uses it, so entry 0 belongs to the input and entry
    // 1 to the node itself.
    ASSERT_EQ(g_seen.size(), 2u);
    const Seen& s = g_seen[1];
    EXPECT_EQ(s.bits, 32);
    EXPECT_TRUE(s.hadA);
    EXPECT_TRUE(s.hadB);
    EXPECT_EQ(s.a0, 30); // input A rendered at 3
    EXPECT_EQ(s.b0, 0);  // no node on B: zero bytes
    // Time 3 is halfway through the segment from 2 to 4, which also gives the R byte of 50 checked
    // below.
    EXPECT_DOUBLE_EQ(s.position, 0.5);
    EXPECT_DOUBLE_EQ(s.clipStart, 2);
    EXPECT_EQ(bgr[0], 30);
    EXPECT_EQ(bgr[2], 50);
    // Illegal first input: the plug-in is not called.
    n->paramSet(0, 30, static_cast<UMP_Node*>(nullptr));
    g_seen.clear();
    Bgra f(2, 2);
    QString err;
    EXPECT_EQ(render(n, 3, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("Illegal first input"));
    EXPECT_TRUE(g_seen.empty());
    // An empty segment: position 0, clip span 0 to 1.
    auto* e = stampNode(5, 5);
    ASSERT_EQ(render(e, 5, f), 1);
    EXPECT_EQ(g_seen.back().position, 0.0);
    EXPECT_EQ(g_seen.back().clipEnd, 1.0);
}

TEST_F(Video, PluginErrorTextReachesTheCaller)
{
    TwEffect* e = makeEffect("Test/Failing");
    // Only the text set by the plug-in may come out; a general message in its place would hide the
    // reason from the user.
    e->RenderVideoFunctionRT = reinterpret_cast<void*>(&failing);
    auto* n = new UMP_Node(g, e);
    Bgra f(2, 2);
    QString err;
    EXPECT_EQ(render(n, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("plug-in says no"));
}

// The protocol x layout x field-code matrix through the plug-in's effects. Each case names what
// the frame's first pixel and its second row must hold.
TEST_F(Video, ProtocolLayoutFieldMatrix)
{
    struct Case {
        const char* sign;
        int layout, fields;
        int row0B, row1B; // B byte of pixel 0 in rows 0 and 1 (-1: not checked)
        int row0R, row1R; // R byte of the same pixels (-1: not checked)
    } cases[] = {
        // Make: B = x, R = frameTime * 100 (local time); fields render twice, 0.02 s apart at 25 fps.
        {"TestRender Make", 1, 0, 0, 0, 100, 100},
        {"TestRender Make", 4, 0, 0, 0, 100, 100},
        {"TestRender Make", 1, 2, 0, 0, 100, 102}, // even rows at t, odd rows at t + half a frame
        {"TestRender Make", 1, 1, 0, 0, 102, 100},
        {"TestRender Make", 4, 2, 0, 0, 100, 102},
        // Pic: every byte trunc(time * 10); code 14 one frame later (fps 5: +0.2 s).
        {"TestRender Pic", 1, 0, 10, 10, 10, 10},
        {"TestRender Pic", 1, 14, 12, 12, 12, 12},
        {"TestRender Pic", 4, 13, 10, 10, 10, 10},
        {"TestRender Pic", 1, 2, 10, 11, 10, 11}, // second render at t + 0.1 s
        {"TestRender Pic", 1, 1, 11, 10, 11, 10},
        {"TestRender Pic", 4, 2, 10, 11, 10, 11},
    };
    for (const auto& c : cases) {
        auto* n = new UMP_Node(g, plugEffect(c.sign));
        n->timeSegmentSet(0, 10);
        // Pic changes only every 0.1 s, so it needs 5 fps, where half a frame is 0.1 s and moves
        // its bytes from 10 to 11. Make resolves 0.01 s, so half a frame at 25 fps, 0.02 s, moves
        // R from 100 to 102.
        const double fps = std::strcmp(c.sign, "TestRender Pic") == 0 ? 5.0 : 25.0;
        const int bpp = c.layout == 4 ? 3 : 4;
        // The fill of 0xEE occurs in none of the expected values, so an unwritten pixel fails the
        // checks.
        std::vector<uint8_t> px(size_t(4) * 4 * bpp, 0xEE);
        g->renderVideoNodeSet(n);
        QString err;
        ASSERT_EQ(g->renderVideoToBuffer(1.0, c.fields, 4, 4, 1.0, fps, px.data(), c.layout, nullptr, 0, &err, 0), 1)
            << c.sign << " layout " << c.layout << " fields " << c.fields << ": " << err.toStdString();
        // Rows are packed without padding: 12 bytes for BGR and 16 for BGRA, so this is also the
        // offset of the first pixel in row 1.
        const size_t row = size_t(4) * bpp;
        EXPECT_EQ(px[0], c.row0B) << c.sign << " " << c.layout << "/" << c.fields;
        EXPECT_EQ(px[row], c.row1B) << c.sign << " " << c.layout << "/" << c.fields;
        EXPECT_EQ(px[2], c.row0R) << c.sign << " " << c.layout << "/" << c.fields;
        EXPECT_EQ(px[row + 2], c.row1R) << c.sign << " " << c.layout << "/" << c.fields;
    }
    // Buffer protocol fields: the stamp effect renders twice; the frame keeps its code.
    UMP_Node* s = stampNode(0, 10);
    Bgra f(2, 4);
    g_seen.clear();
    // At 5 fps the second field is half a frame later, at 1.1 s. With code 2 it fills the odd
    // rows, so row 1 reads 11.
    ASSERT_EQ(render(s, 1.0, f, 1, 2, nullptr, nullptr, 0, 5.0), 1);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_DOUBLE_EQ(g_seen[1].time, 1.1);
    EXPECT_EQ(f.at(0, 0)[0], 10);
    EXPECT_EQ(f.at(0, 1)[0], 11);
}

int g_makeFails = 0;
int makeOnlyOnce(t_XoHostInfo* h, TwVideoOne* f)
{
    // The counter is raised on every call, not just on failures, and the second call and all later
    // ones fail. A test must set it back to 0 first.
    if (++g_makeFails >= 2) {
        h->functions->TwErrorSet(h, "second field failed");
        return 0;
    }
    std::memset(f->planeBuffer, 1, size_t(f->planeBytesPerLine) * f->height);
    return 1;
}
int refuseFields(t_XoHostInfo*, TwVideoOne* f)
{
    // Field requests are turned into progressive ones, so the node has to make two separate
    // renders for one interlaced frame.
    if (f->fields == 0) return 1;
    f->fields = 0;
    return 0;
}

TEST_F(Video, FieldRenderingRestoresTheFrameOnFailure)
{
    TwEffect* e = makeEffect("Test/Once");
    e->ProbeVideoUMP = reinterpret_cast<void*>(&refuseFields);
    e->MakeVideoUMP = reinterpret_cast<void*>(&makeOnlyOnce);
    auto* n = new UMP_Node(g, e);
    n->timeSegmentSet(3, 5);
    int rec = -1;
    // The node is called directly here and not through the graph, so the test opens its own render
    // job and must close it at the end.
    UMP_RenderBlock* b = g->block(rec = g->renderOn());
    Bgra px(2, 2);
    TwVideoOne frame;
    ASSERT_EQ(TwVideoOnePrivateInit(&frame, 1, 2, 2, 1.0, 2, px.data(), 0), 1);
    // These values differ from the render time of 4, so a time left over from either field render
    // would be noticed.
    frame.frameTime = 7.5;
    frame.frameTime2 = 8.5;
    QString err;
    g_makeFails = 0;
    // The first field succeeds and the second fails, so the error path runs when the frame
    // description has already been changed.
    EXPECT_EQ(n->renderVideoToBuffer(b, 4, 25, &frame, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("second field failed"));
    // The probe sets the code to 0 for the separate fields; the caller must find its own 2 again.
    EXPECT_EQ(frame.fields, 2);
    EXPECT_EQ(frame.frameTime, 7.5);
    EXPECT_EQ(frame.frameTime2, 8.5);
    g->renderOff(rec);
}

TEST_F(Video, ContainerProtocolFailures)
{
    TwEffect* noProbe = makeEffect("Test/No Probe");
    noProbe->MakeVideoUMP = reinterpret_cast<void*>(&makeOnlyOnce);
    auto* n = new UMP_Node(g, noProbe);
    Bgra f(2, 2);
    QString err;
    // A make function without a probe is not enough: no layout is ever agreed on, and the message
    // names the one requested.
    EXPECT_EQ(render(n, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("Effect Test/No Probe does not support layout BGRA"));
    std::vector<uint8_t> bgr(12);
    g->renderVideoNodeSet(n);
    EXPECT_EQ(g->renderVideoToBuffer(0, 0, 2, 2, 1.0, 25, bgr.data(), 4, nullptr, 0, &err, 0), 0);
    EXPECT_EQ(err, QString("Effect Test/No Probe does not support layout BGR"));
    // A probe that refuses with an error text.
    TwEffect* cross = makeEffect("Test/Cross");
    cross->MakeVideoUMP = reinterpret_cast<void*>(&makeOnlyOnce);
    // The unary plus turns the lambda into a plain function pointer, which the cast to void*
    // needs. The text set by the probe takes the place of the general layout message.
    cross->ProbeVideoUMP = reinterpret_cast<void*>(+[](t_XoHostInfo* h, TwVideoOne*) {
        h->functions->TwErrorSet(h, "no such layout here");
        return 0;
    });
    auto* c = new UMP_Node(g, cross);
    EXPECT_EQ(render(c, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("no such layout here"));
}

TEST_F(Video, PictureProtocolFailures)
{
    TwEffect* none = makeEffect("Test/None");
    // Null is how a picture function reports failure, and the error text is set before it.
    none->RenderVideoFunction = reinterpret_cast<void*>(+[](t_XoHostInfo* h) -> t_XoPic* {
        h->functions->TwErrorSet(h, "no picture");
        return nullptr;
    });
    auto* n = new UMP_Node(g, none);
    Bgra f(2, 2);
    QString err;
    EXPECT_EQ(render(n, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("no picture"));
    // A 64-bit picture cannot be described as BGRA.
    TwEffect* wide = makeEffect("Test/Wide");
    wide->RenderVideoFunction = reinterpret_cast<void*>(
        +[](t_XoHostInfo* h) { return h->functions->myPicCreate64(int(h->width), int(h->height)); });
    auto* w = new UMP_Node(g, wide);
    EXPECT_EQ(render(w, 0, f, 1, 0, &err), 0);
    EXPECT_EQ(err, QString("Conversion from BGRA to BGRA fails"));
    // A picture of another size is scaled to the frame.
    TwEffect* small = makeEffect("Test/Small");
    // A single pixel with three different colour values, so that both the scaling and the byte
    // order can be checked.
    small->RenderVideoFunction = reinterpret_cast<void*>(+[](t_XoHostInfo* h) {
        t_XoPic* p = h->functions->myPicCreate32(1, 1);
        p->pix32[0] = _color_t{40, 50, 60, 255};
        return p;
    });
    auto* s = new UMP_Node(g, small);
    Bgra big(8, 6);
    ASSERT_EQ(render(s, 0, big), 1);
    // The far corner would stay at the initial 0 if the picture were copied without scaling.
    EXPECT_EQ(big.at(7, 5)[0], 40);
    EXPECT_EQ(big.at(7, 5)[2], 60);
}

} // namespace
