// Frames rendered ahead on worker threads: the frames a caller takes are the ones it would have
// rendered itself, for the stepping rules savers use, and nothing is taken for a time that was
// not predicted or after a stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "renderahead.h"
#include "render_util.h"
#include "twvideoone.h"
#include "umpnode.h"
#include "umpproject.h"

namespace {

// Every pixel carries the bits of the time it was rendered for, so a frame of a time that
// differs in its last bit differs too.
int timeStamp(t_XoHostInfo* h)
{
    uint64_t bits;
    std::memcpy(&bits, &h->time, sizeof bits);
    auto* out = static_cast<uint8_t*>(h->output);
    for (size_t i = 0; i < size_t(h->width) * h->height; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(bits >> (8 * ((i + size_t(b)) % 8)));
    return 1;
}

struct Graph {
    UMP_Project* g = new UMP_Project;
    Graph()
    {
        static TwEffect* e = [] {
            TwEffect* x = rtest::makeEffect("Ahead/Stamp");
            x->RenderVideoFunctionRT = reinterpret_cast<void*>(&timeStamp);
            return x;
        }();
        g->renderVideoNodeSet(new UMP_Node(g, e));
    }
    ~Graph() { delete g; }
    std::vector<uint8_t> render(const XoRenderAhead::Key& k)
    {
        std::vector<uint8_t> out(size_t(k.width) * k.height * 4);
        uint8_t request[32];
        std::memcpy(request, k.request, sizeof request);
        QString error;
        EXPECT_EQ(g->renderVideoToBuffer(k.t, k.fields, int(k.width), int(k.height), 1.0, 25.0, out.data(), k.layout,
                                         request, 32, &error, k.flags),
                  1);
        return out;
    }
};

XoRenderAhead::Key keyAt(double t)
{
    XoRenderAhead::Key k;
    k.t = t;
    k.width = 16;
    k.height = 8;
    k.layout = TW_LAYOUT_BGRA;
    k.request[0] = 0x44;
    return k;
}

TEST(RenderAhead, TakenFramesAreTheCallersOwnForEachSteppingRule)
{
    struct Rule {
        const char* name;
        double (*at)(int n);
    };
    const Rule rules[] = {
        {"n times the frame length from the start", [](int n) { return double(n) * (1.0 / 25.0) + 0.3; }},
        {"the start plus n over the rate", [](int n) { return 0.3 + double(n) / 25.0; }},
        {"frame numbers from zero", [](int n) { return double(7 + n) * (1.0 / 25.0); }},
        {"NTSC frames", [](int n) { return double(n) * (1001.0 / 30000.0) + 0.1; }},
    };
    for (const Rule& rule : rules) {
        Graph graph;
        XoRenderAhead ahead(graph.g, 1.0, 25.0, 3, 0.0);
        int missed = 0;
        for (int n = 0; n < 40; ++n) {
            const XoRenderAhead::Key k = keyAt(rule.at(n));
            std::vector<uint8_t> got(size_t(k.width) * k.height * 4, 0);
            uint8_t request[32] = {};
            const bool fromAhead = ahead.take(k, got.data(), got.size(), request);
            ahead.asked(k);
            if (fromAhead) {
                EXPECT_EQ(std::memcmp(request, k.request, sizeof request), 0) << rule.name << " frame " << n;
            } else {
                got = graph.render(k);
                ahead.renderedHere(0.01);
            }
            ahead.waitStarted();
            EXPECT_EQ(got, graph.render(k)) << rule.name << " frame " << n;
            if (n < 2) EXPECT_FALSE(fromAhead) << rule.name << " frame " << n;
            if (n >= 2 && !fromAhead) ++missed;
        }
        // From the third frame on every frame comes from the workers, but for the one frame at
        // which two rules that fitted the first frames part.
        EXPECT_LE(missed, 1) << rule.name;
    }
}

TEST(RenderAhead, NothingIsTakenForAnUnpredictedTimeOrAfterAStop)
{
    Graph graph;
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0);
    std::vector<uint8_t> got(16 * 8 * 4);
    uint8_t request[32];
    for (int n = 0; n < 4; ++n) {
        const XoRenderAhead::Key k = keyAt(n / 25.0);
        ahead.take(k, got.data(), got.size(), request);
        ahead.asked(k);
        ahead.renderedHere(0.01);
        ahead.waitStarted();
    }
    // The next frame by the rule, one a bit later than it, and the same frame with another
    // request block or size.
    XoRenderAhead::Key later = keyAt(4 / 25.0);
    later.t = std::nextafter(later.t, 1.0);
    XoRenderAhead::Key otherRequest = keyAt(4 / 25.0);
    otherRequest.request[1] = 1;
    XoRenderAhead::Key otherSize = keyAt(4 / 25.0);
    otherSize.height = 6;
    EXPECT_FALSE(ahead.take(later, got.data(), got.size(), request));
    EXPECT_FALSE(ahead.take(otherRequest, got.data(), got.size(), request));
    EXPECT_FALSE(ahead.take(otherSize, got.data(), got.size(), request));
    EXPECT_TRUE(ahead.take(keyAt(4 / 25.0), got.data(), got.size(), request));
    ahead.asked(keyAt(4 / 25.0));
    ahead.stop();
    EXPECT_TRUE(ahead.stopped());
    EXPECT_FALSE(ahead.take(keyAt(5 / 25.0), got.data(), got.size(), request));
    ahead.asked(keyAt(5 / 25.0));
    EXPECT_FALSE(ahead.take(keyAt(6 / 25.0), got.data(), got.size(), request));
}

} // namespace
