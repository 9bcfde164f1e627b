// Smouldering Paper: A burns away like paper in two colours.
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "instances.h"
#include "xorand.h"
#include "transition.h"

TW_FORWARD(SmoulderingPaper)
void SmoulderingPaperDeleteUserData(t_XoHostInfo* h);

namespace {

using namespace tw;

Transition kSmoulderingPaper = {
    .menu = "Transitions/Special/SmoulderingPaper",
    .sign = "It looks like smouldering paper",
    .description = "It looks like smouldering paper.",
    .init = SmoulderingPaperInit,
    .render = SmoulderingPaperRenderVideoRT,
    .deleteUserData = SmoulderingPaperDeleteUserData,
    .context = "Smouldering Paper",
    .fields = {floatA("RandomSettings", "Degree of Accident", 0, 255,
                      "Specifies the appearance of the smouldering paper."),
               colourField("Color1", "First Color", "Defines one color for the smouldering paper."),
               colourField("Color2", "Second color", "Defines another color for the smouldering paper."),
               longField("Variations of Transition", "Variation (1..5000)", 1, 5000,
                         "Choose different types of smouldering paper.")},
    .steps = {setInt(3, 2002), setColour(1, 170, 170, 170), kBlack(2), setKey(0, 0.5, 128.0)},
};

// A height map and the keys it was made with.
struct Map {
    std::vector<uint16_t> v;
    int accident = 128, variation = 2002, width = 0, height = 0;
};

} // namespace

// The per-instance record. Preview and frame pool can render one instance at once, so the map
// is replaced whole under the lock and each frame draws from the map it took.
struct SmoulderingPaperData {
    std::mutex lock;
    std::shared_ptr<const Map> map;
};

namespace {

struct Builder {
    Map& m;
    xo::Rand& rnd;
    int W, H;

    uint16_t& at(int x, int y) { return m.v[size_t(y) * size_t(W) + size_t(x)]; }
    int draw() { return int(rnd.next() * 65535.0 / 2147483647.0); }

    void subdivide(int x0, int y0, int x1, int y1)
    {
        if (x1 - x0 < 2 && y1 - y0 < 2) return;
        const int xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
        const int d = int(m.accident * (((y1 - y0) * 0.5) / H + ((x1 - x0) * 0.5) / W));
        const int w = 256 - d;
        auto mid = [&](int x, int y, int s1, int s2) {
            uint16_t& v = at(x, y);
            if (v == 0) {
                const int r = draw();
                v = uint16_t(((s1 + s2) * w / 2 + r * d) >> 8);
            }
        };
        mid(x0, ym, at(x0, y0), at(x0, y1));
        mid(x1, ym, at(x1, y0), at(x1, y1));
        mid(xm, y0, at(x0, y0), at(x1, y0));
        mid(xm, y1, at(x0, y1), at(x1, y1));
        if (at(xm, ym) == 0) {
            rnd.next();
            at(xm, ym) = uint16_t((at(x0, ym) + at(x1, ym) + at(xm, y0) + at(xm, y1)) >> 2);
        }
        subdivide(x0, ym, xm, y1);
        subdivide(xm, ym, x1, y1);
        subdivide(x0, y0, xm, ym);
        subdivide(xm, y0, x1, ym);
    }
};

// The map of a size, accident and variation; null when memory runs out.
std::shared_ptr<const Map> makeMap(int W, int H, int accident, int variation)
{
    auto m = std::shared_ptr<Map>(new (std::nothrow) Map);
    if (!m) return nullptr;
    try {
        m->v.assign(size_t(W) * size_t(H), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m->accident = accident;
    m->variation = variation;
    m->width = W;
    m->height = H;
    xo::Rand rnd{unsigned(variation)};
    Builder b{*m, rnd, W, H};
    b.at(0, 0) = uint16_t(b.draw());
    b.at(W - 1, 0) = uint16_t(b.draw());
    b.at(0, H - 1) = uint16_t(b.draw());
    b.at(W - 1, H - 1) = uint16_t(b.draw());
    b.subdivide(0, 0, W - 1, H - 1);
    return m;
}

// The instance's record: the clip's word when this library made it for Smouldering Paper, else a
// new one handed to the host (another effect's word is left alone).
SmoulderingPaperData* recordOf(t_XoHostInfo* host)
{
    // Two renders of one instance (preview and frame pool) must not both make a record.
    static std::mutex making;
    std::lock_guard<std::mutex> hold(making);
    XoHostFunctions* fn = host->functions;
    void* word = fn->myClipUserDataGet(host);
    if (owns(word, Owner::SmoulderingPaper)) return static_cast<SmoulderingPaperData*>(word);
    auto* made = new (std::nothrow) SmoulderingPaperData;
    if (!made) return nullptr;
    adopt(made, Owner::SmoulderingPaper);
    // Without a clip to hold it the record serves this frame alone (the caller frees it).
    if (!fn->myClipUserDataSet(host, made)) release(made);
    return made;
}

int drawSmouldering(Frame& f)
{
    XoHostFunctions* fn = f.host->functions;
    const int accident = int(f.f[0]);
    const int variation = f.v[3];
    SmoulderingPaperData* rec = recordOf(f.host);
    if (!rec) {
        fn->TwErrorSet(f.host, "Memory allocation error");
        return 0;
    }
    std::unique_ptr<SmoulderingPaperData> alone(owns(rec, Owner::SmoulderingPaper) ? nullptr : rec);
    std::shared_ptr<const Map> map;
    {
        std::lock_guard<std::mutex> hold(rec->lock);
        map = rec->map;
    }
    if (!map || map->width != f.W || map->height != f.H || map->accident != accident || map->variation != variation) {
        map = makeMap(f.W, f.H, accident, variation);
        if (!map) {
            fn->TwErrorSet(f.host, "Memory allocation error");
            return 0;
        }
        std::lock_guard<std::mutex> hold(rec->lock);
        rec->map = map;
    }
    const uint32_t c1 = f.colour[1], c2 = f.colour[2];
    const int T = int(65535.0 * f.p);
    const size_t n = size_t(f.W) * size_t(f.H);
    const uint16_t* m = map->v.data();
    for (size_t i = 0; i < n; ++i) {
        const int v = m[i];
        if (v > T + 1000) {
            f.out[i] = f.A[i];
        } else if (v < T - 1000) {
            f.out[i] = f.B[i];
        } else {
            const double t = (v - T + 1000) / 2000.0;
            uint32_t o = 0;
            for (int s = 0; s < 32; s += 8) {
                const int a = int(c1 >> s & 0xFF), b = int(c2 >> s & 0xFF);
                o |= uint32_t(int(b + (a - b) * t)) << s;
            }
            f.out[i] = o;
        }
    }
    return 1;
}

} // namespace

TW_CALLBACKS(SmoulderingPaper, kSmoulderingPaper, drawSmouldering)

void SmoulderingPaperDeleteUserData(t_XoHostInfo* host)
{
    void* word = host->functions->myClipUserDataGet(host);
    if (!tw::owns(word, tw::Owner::SmoulderingPaper)) return;
    tw::release(word);
    delete static_cast<SmoulderingPaperData*>(word);
}
