/*
 * Runs a carried effect through a kernel call and builds the pictures, shapes and reference
 * results for judging it. An Effect comes first, then a Call makes a clip of it and puts the
 * picture callbacks into the call's table. Call::input files a provider under a new handle, and
 * renderPic looks it up when the effect asks for that input, logging the time. The two maps behind
 * this are shared by all Calls under one mutex, while shape work takes the kernel's access lock.
 * The remaining functions obtain ffmpeg output, measure the colour difference and probe for numpy.
 */
#include "carriedhost.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <random>

#include <cmath>

#include "dform.h"
#include "ffjudge.h"
#include "harness.h"
#include "twclip.h"
#include "twgeo.h"
#include "xoaccess.h"

namespace carried {

namespace {

// Guards the two maps and the handle counter below.
std::mutex g_mutex;
std::map<intptr_t, Provider> g_inputs;
std::map<intptr_t, std::vector<double>> g_renders;
// Incremented before use, so the first handle is 0x7001. Numbers are not reused, which keeps the
// logged times of separate inputs apart.
intptr_t g_next = 0x7000;

t_XoPic* renderPic(t_XoHostInfo* host, intptr_t input, double t)
{
    // The provider is copied out under the lock and called after its release, so it may itself use
    // Call::input or Call::renders without deadlocking.
    Provider p;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_inputs.find(input);
        if (it != g_inputs.end()) p = it->second;
        // Logged before the outcome is known, so requests that yield no picture count too.
        g_renders[input].push_back(t);
    }
    t_XoPic* pic = p ? p(t) : nullptr;
    if (!pic) host->functions->TwErrorSet(host, "Input not rendered");
    return pic;
}

// Does nothing because the test owns the pictures, and a provider may hand out the same one again.
void freePic(t_XoHostInfo*, t_XoPic*) {}

} // namespace

Effect::Effect(const std::vector<Field>& fields, XoInitFn init)
{
    xotest::host(); // the kernel and its script declarations
    fx = new TwEffect(QStringLiteral("carried"), "carried test effect", 1, nullptr);
    fx->df = new DForm;
    for (size_t i = 0; i < fields.size(); ++i) {
        // Fields are added in list order, and the id the form returns goes to the cell, if there
        // is one.
        const int id = fx->df->fieldAdd(fields[i].type, ("f" + std::to_string(i)).c_str(), 1);
        if (fields[i].cell) *fields[i].cell = id;
    }
    fx->InitFunction = init;
}

Effect::~Effect()
{
    delete fx->df;
    // Cleared so that deleting the effect cannot reach the freed form.
    fx->df = nullptr;
    delete fx;
}

Call::Call(Effect& e, int width, int height)
{
    clip = new TwClip(e.fx);
    call = new VaVavureCall(clip);
    t_XoHostInfo* h = call->hi();
    h->width = uint32_t(width);
    h->height = uint32_t(height);
    h->bitsPerPixel = 32;
    // Height over width: 64 x 48 gives 0.75.
    h->imageAspect = double(height) / double(width);
    h->pixelAspect = 1.0;
    h->timebase = 25.0;
    call->table()->myRenderPic = &renderPic;
    call->table()->myRenderPicFree = &freePic;
    at(0.0);
}

Call::~Call()
{
    // The call was built on the clip, so it goes first.
    delete call;
    {
        XoAccessLocker lock;
        DForm* f = clip->form();
        // Detaches the shapes so that the clip holds none when it is deleted; the inner scope
        // releases the lock before that.
        for (int i = 0; f && i < f->fieldsNumber(); ++i)
            if (f->paramType(i) == DF_GEOMETRY) clip->paramGeoSet(i, 0, nullptr);
    }
    delete clip;
}

// t counts from the clip's start: at(2, 5, 15) gives time 7 and position 0.2. An empty or reversed
// range gives position 0 instead of a division by zero.
void Call::at(double t, double start, double end)
{
    t_XoHostInfo* h = call->hi();
    h->clipStart = start;
    h->clipEnd = end;
    h->time = start + t;
    h->position = end > start ? t / (end - start) : 0.0;
}

intptr_t Call::input(int field, t_XoPic* picture)
{
    // Only the pointer is captured, so the picture must outlive the last render that asks for it.
    return input(field, Provider([picture](double) { return picture; }));
}

intptr_t Call::input(int field, Provider provider)
{
    intptr_t handle;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handle = ++g_next;
        g_inputs[handle] = std::move(provider);
    }
    // Called after the provider is stored and the mutex released, so the handle can already be
    // resolved once the field holds it.
    EXPECT_EQ(table()->myParamInputSet(hi(), field, 0, handle), 1);
    return handle;
}

std::vector<double> Call::renders(intptr_t handle) const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_renders.find(handle);
    return it == g_renders.end() ? std::vector<double>{} : it->second;
}

void Call::shape(int field, TwGeo* g)
{
    XoAccessLocker lock;
    clip->paramGeoSet(field, 0, g);
}

namespace {

// V and W hold two vectors per vertex and need at least as many entries as P. The contour itself
// gets position 0, rotation 0 and scale 1, so the points keep their coordinates.
TwGeo* contour(const std::vector<std::array<double, 2>>& P, const std::vector<std::array<double, 3>>& V,
               const std::vector<std::array<double, 3>>& W, bool closed)
{
    XoAccessLocker lock;
    TwGeo* con = TwGeoContourCreate();
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    con->posSet(0, 0, 0, 0, 0);
    con->form()->dataVectorSet(con->data, TwGeoContour::FIELD_ROT, 0, 0, zero);
    con->form()->dataVectorSet(con->data, TwGeoContour::FIELD_SCALE, 0, 0, one);
    for (size_t i = 0; i < P.size(); ++i) {
        TwGeo* v = TwGeoVertexCreate();
        TwGeoVertex::Scale(v, 1.0, 1.0, 0, 1);
        v->posSet(0, P[i][0], P[i][1], 0, 0);
        TwGeoVertex::vectorsSet(v, 0, V[i].data(), W[i].data());
        TwGeoContourVertexAdd(con, v);
        v->link(con, 0, 1);
    }
    TwGeoContour::setClosed(con, closed);
    return con;
}

} // namespace

// Both coordinates are divided by the width, so x and y share one unit: (32, 48) at width 64
// becomes (0.5, 0.75). The zero vectors keep the sides straight.
TwGeo* polygon(const std::vector<std::pair<double, double>>& points, int frameWidth, bool closed)
{
    std::vector<std::array<double, 2>> P;
    std::vector<std::array<double, 3>> Z(points.size(), {0, 0, 0});
    for (auto [x, y] : points) P.push_back({x / frameWidth, y / frameWidth});
    return contour(P, Z, Z, closed);
}

TwGeo* circle(double cx, double cy, double r, int frameWidth)
{
    const double c[3] = {cx / frameWidth, cy / frameWidth, 0};
    XoAccessLocker lock;
    return TwGeoContourCreateCircle(nullptr, QStringLiteral("c"), 0.0, c, r / frameWidth);
}

TwGeo* group(const std::vector<TwGeo*>& members)
{
    XoAccessLocker lock;
    TwGeo* g = TwGeoGroupCreate();
    const double zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    g->posSet(0, 0, 0, 0, 0);
    g->form()->dataVectorSet(g->data, TwGeoGroup::FIELD_ROT, 0, 0, zero);
    g->form()->dataVectorSet(g->data, TwGeoGroup::FIELD_SCALE, 0, 0, one);
    for (TwGeo* m : members) {
        TwGeoGroup::GeoAdd(g, m);
        m->link(g, 0, 1);
    }
    return g;
}

// Deletes a shape with its members, so members of a dropped group must not be dropped again. The
// members are fetched while the group still exists, and the recursion takes the access lock again
// while holding it.
void drop(TwGeo* g)
{
    if (!g) return;
    XoAccessLocker lock;
    TwGeo* members[64] = {};
    const int n = g->subgeoGet(members, 64);
    for (int i = 0; i < n && i < 64; ++i) drop(members[i]);
    delete g;
}

t_XoPic* noise(int w, int h, int x, int y, unsigned seed, bool opaque)
{
    t_XoPic* p = XoPicCreate(w, h, 32);
    p->x = int16_t(x);
    p->y = int16_t(y);
    std::mt19937 rng(seed);
    auto* b = reinterpret_cast<uint8_t*>(p->pix32);
    for (size_t i = 0; i < size_t(w) * size_t(h) * 4; ++i) b[i] = uint8_t(rng());
    // Applied after the random fill, so a seed gives the same colours with or without opaque.
    if (opaque)
        for (int i = 0; i < w * h; ++i) p->pix32[i].a = 255;
    return p;
}

} // namespace carried

namespace carried {

std::vector<uint8_t> ffmpeg(const std::vector<const t_XoPic*>& inputs, const std::string& filterComplex, int outW,
                            int outH)
{
    // Keeps counting across calls, so later calls do not reuse earlier file names.
    static int serial = 0;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    for (const t_XoPic* p : inputs) {
        const std::string path = vmtest::tempPath("in" + std::to_string(++serial) + ".bgra");
        vmtest::writeFile(path, p->pix32, size_t(p->width) * size_t(p->height) * 4);
        argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                 std::to_string(p->width) + "x" + std::to_string(p->height), "-i", path});
    }
    const std::string out = vmtest::tempPath("out" + std::to_string(++serial) + ".bgra");
    argv.insert(argv.end(),
                {"-filter_complex", filterComplex, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", out});
    const auto r = vmtest::run(argv, true);
    if (r.status != 0) {
        ADD_FAILURE() << "ffmpeg: " << r.output;
        return {};
    }
    std::vector<uint8_t> bytes = vmtest::readFile(out);
    // An output of another size also counts as failure: 64 x 48 must give 12288 bytes.
    if (bytes.size() != size_t(outW) * size_t(outH) * 4) return {};
    return bytes;
}

// The mask's length sets the pixel count, so both buffers need four bytes per entry. Alpha is left
// out. A difference of 1 in every colour byte gives about 48.1 dB.
double psnrColour(const uint8_t* a, const uint8_t* b, const std::vector<bool>& keep)
{
    double se = 0;
    size_t n = 0;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        for (int c = 0; c < 3; ++c) {
            const double d = double(a[4 * i + c]) - b[4 * i + c];
            se += d * d;
            ++n;
        }
    }
    // Equal colours would divide by zero, as would an empty mask; both report 99.
    if (n == 0 || se == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

bool numpyAvailable()
{
    if (vmtest::run({"/usr/bin/python3", "-c", "import numpy"}).status == 0) return true;
    // Where judges are required, a missing numpy fails the test as well as returning false.
    if (vmtest::judgeRequired()) ADD_FAILURE() << "numpy missing; CI runs need every judge (scripts/deps.sh)";
    return false;
}

} // namespace carried
