// Frames rendered ahead on worker threads: the frames a caller takes are the ones it would have
// rendered itself, for the stepping rules savers use, and nothing is taken for a time that was
// not predicted or after a stop.
#include <gtest/gtest.h>

#include <sched.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "renderahead.h"
#include "render_util.h"
#include "twvideoone.h"
#include "umpnode.h"
#include "umpproject.h"

namespace {

// Every pixel carries the bits of the time it was rendered for, so a frame of a time that
// differs in its last bit differs too. The thread each time was rendered on.
// The buffers each thread rendered into.
std::mutex renderedMutex;
std::map<double, std::thread::id> renderedOn;
std::map<std::thread::id, std::set<const void*>> buffersOf;

int timeStamp(t_XoHostInfo* h)
{
    {
        std::lock_guard<std::mutex> lock(renderedMutex);
        renderedOn[h->time] = std::this_thread::get_id();
        buffersOf[std::this_thread::get_id()].insert(h->output);
    }
    uint64_t bits;
    std::memcpy(&bits, &h->time, sizeof bits);
    auto* out = static_cast<uint8_t*>(h->output);
    for (size_t i = 0; i < size_t(h->width) * h->height; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(bits >> (8 * ((i + size_t(b)) % 8)));
    return 1;
}

TwEffect* stampEffect()
{
    static TwEffect* e = [] {
        TwEffect* x = rtest::makeEffect("Ahead/Stamp");
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&timeStamp);
        return x;
    }();
    return e;
}

struct Graph {
    UMP_Project* g = new UMP_Project;
    explicit Graph(TwEffect* e = stampEffect()) { g->renderVideoNodeSet(new UMP_Node(g, e)); }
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

// The stamp, but a render of outOfMemoryAt on any thread other than the caller's runs out of
// memory.
std::thread::id callerThread;
double outOfMemoryAt = -1;
int stampOrOutOfMemory(t_XoHostInfo* h)
{
    if (h->time == outOfMemoryAt && std::this_thread::get_id() != callerThread) throw std::bad_alloc();
    return timeStamp(h);
}

// A frame whose render ahead runs out of memory is not handed over: the caller renders it
// itself, and the frames after it come from the workers again.
TEST(RenderAhead, AFrameThatRanOutOfMemoryIsLeftToTheCaller)
{
    static TwEffect* e = [] {
        TwEffect* x = rtest::makeEffect("Ahead/StampOrOutOfMemory");
        x->RenderVideoFunctionRT = reinterpret_cast<void*>(&stampOrOutOfMemory);
        return x;
    }();
    callerThread = std::this_thread::get_id();
    outOfMemoryAt = 6 / 25.0;
    Graph graph(e);
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0);
    int afterItAhead = 0;
    for (int n = 0; n < 12; ++n) {
        const XoRenderAhead::Key k = keyAt(n / 25.0);
        std::vector<uint8_t> got(size_t(k.width) * k.height * 4, 0);
        uint8_t request[32] = {};
        const bool fromAhead = ahead.take(k, got.data(), got.size(), request);
        ahead.asked(k);
        if (!fromAhead) {
            got = graph.render(k);
            ahead.renderedHere(0.01);
        }
        ahead.waitStarted();
        EXPECT_EQ(got, graph.render(k)) << "frame " << n;
        if (n == 6) EXPECT_FALSE(fromAhead);
        if (n > 6 && fromAhead) ++afterItAhead;
    }
    EXPECT_GT(afterItAhead, 0);
    outOfMemoryAt = -1;
}

// Frames are rendered ahead only once the caller's mean render time, moved an eighth of the way
// to each new time, reaches the worth of a hand-over.
TEST(RenderAhead, RenderedAheadOnlyOnceTheMeanTimeIsWorthIt)
{
    Graph graph;
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0101);
    std::vector<uint8_t> got(16 * 8 * 4);
    uint8_t request[32];
    // Means after each frame: 0, 0.01, 0.01875, 0.0264...
    const double took[] = {0.0, 0.08, 0.08, 0.08, 0.08};
    const bool fromAhead[] = {false, false, false, false, true};
    for (int n = 0; n < 5; ++n) {
        const XoRenderAhead::Key k = keyAt(n / 25.0);
        EXPECT_EQ(ahead.take(k, got.data(), got.size(), request), fromAhead[n]) << "frame " << n;
        ahead.asked(k);
        if (!fromAhead[n]) ahead.renderedHere(took[n]);
        ahead.waitStarted();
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

// A saver's coder: the picture's time and a sum of its bytes, and the thread it ran on.
struct Coded {
    double t;
    uint64_t sum;
    std::thread::id thread;
};

int codeFrame(void* user, TwVideoOne* picture, uint8_t* out, uint32_t bytes)
{
    if (bytes != sizeof(Coded)) return 0;
    ++*static_cast<std::atomic<int>*>(user);
    Coded c{picture->frameTime, 0, std::this_thread::get_id()};
    for (uint32_t i = 0; i < picture->frameSize; ++i) c.sum += uint64_t(picture->planeBuffer[i]) * (i % 7 + 1);
    std::memcpy(out, &c, sizeof c);
    return 1;
}

uint64_t sumOf(const TwVideoOne* f)
{
    uint64_t sum = 0;
    for (uint32_t i = 0; i < f->frameSize; ++i) sum += uint64_t(f->planeBuffer[i]) * (i % 7 + 1);
    return sum;
}

// A render-ahead of two workers with the coder named, and a container for the frames taken.
struct CodedAhead {
    Graph graph;
    std::atomic<int> codings{0};
    XoRenderAhead ahead{graph.g, 1.0, 25.0, 2, 0.0};
    TwVideoOne* frame = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
    CodedAhead() { ahead.setCoder(&codeFrame, &codings, sizeof(Coded)); }
    ~CodedAhead()
    {
        ahead.stop();
        TwVideoOneDelete(frame);
    }
};

// With a coder named, a frame rendered ahead comes coded from the thread that rendered it, and
// the coded bytes are those of the very frame handed over; a frame the caller renders, a frame
// after one that was not rendered ahead, and the frames after the coder is taken back come
// without.
TEST(RenderAhead, FramesRenderedAheadComeCodedFromTheThreadThatRenderedThem)
{
    CodedAhead fixture;
    Graph& graph = fixture.graph;
    XoRenderAhead& ahead = fixture.ahead;
    std::atomic<int>& codings = fixture.codings;
    TwVideoOne* frame = fixture.frame;
    ASSERT_NE(frame, nullptr);
    uint8_t request[32];
    int coded = 0;
    for (int n = 0; n < 30; ++n) {
        XoRenderAhead::Key k = keyAt(n / 25.0);
        frame->frameTime = k.t;
        Coded c{};
        const bool taken = ahead.take(k, frame, request);
        const bool hasCoded = ahead.takeCoded(reinterpret_cast<uint8_t*>(&c), sizeof c);
        ahead.asked(k);
        if (!taken) {
            EXPECT_FALSE(hasCoded) << "frame " << n;
            std::vector<uint8_t> here = graph.render(k);
            std::memcpy(frame->planeBuffer, here.data(), here.size());
            ahead.renderedHere(0.01);
        }
        if (hasCoded) {
            ++coded;
            EXPECT_EQ(c.t, k.t) << "frame " << n;
            EXPECT_EQ(c.sum, sumOf(frame)) << "frame " << n;
            EXPECT_NE(c.thread, std::this_thread::get_id()) << "frame " << n;
            std::lock_guard<std::mutex> lock(renderedMutex);
            EXPECT_EQ(c.thread, renderedOn[k.t]) << "frame " << n;
        }
        // Asked twice, nothing is handed over twice.
        EXPECT_FALSE(ahead.takeCoded(reinterpret_cast<uint8_t*>(&c), sizeof c));
        ahead.waitStarted();
    }
    EXPECT_GE(coded, 20);
    // A frame the provider makes otherwise after one taken: the coded bytes are forgotten.
    XoRenderAhead::Key k = keyAt(30 / 25.0);
    ASSERT_TRUE(ahead.take(k, frame, request));
    ahead.forgetCoded();
    Coded c{};
    EXPECT_FALSE(ahead.takeCoded(reinterpret_cast<uint8_t*>(&c), sizeof c));
    // Taken back: the codings running end first, and nothing after is coded.
    ahead.asked(k);
    ahead.setCoder(nullptr, nullptr, 0);
    const int after = codings;
    for (int n = 31; n < 40; ++n) {
        XoRenderAhead::Key next = keyAt(n / 25.0);
        ahead.take(next, frame, request);
        EXPECT_FALSE(ahead.takeCoded(reinterpret_cast<uint8_t*>(&c), sizeof c)) << "frame " << n;
        ahead.asked(next);
        ahead.waitStarted();
    }
    EXPECT_EQ(codings, after);
}

// Coded bytes held rather than copied are the very bytes of the frame handed over, and stay so
// while later frames are rendered and coded, until given back; they are handed over once.
TEST(RenderAhead, HeldCodedBytesStayTheFramesUntilGivenBack)
{
    CodedAhead fixture;
    Graph& graph = fixture.graph;
    XoRenderAhead& ahead = fixture.ahead;
    TwVideoOne* frame = fixture.frame;
    ASSERT_NE(frame, nullptr);
    uint8_t request[32];
    struct Held {
        const uint8_t* bytes;
        Coded was;
    };
    std::vector<Held> kept; // held over many frames
    int held = 0;
    for (int n = 0; n < 40; ++n) {
        XoRenderAhead::Key k = keyAt(n / 25.0);
        frame->frameTime = k.t;
        const bool taken = ahead.take(k, frame, request);
        EXPECT_EQ(ahead.holdCoded(sizeof(Coded) + 1), nullptr) << "frame " << n;
        const uint8_t* bytes = ahead.holdCoded(sizeof(Coded));
        ahead.asked(k);
        if (!taken) {
            EXPECT_EQ(bytes, nullptr) << "frame " << n;
            std::vector<uint8_t> here = graph.render(k);
            std::memcpy(frame->planeBuffer, here.data(), here.size());
            ahead.renderedHere(0.01);
        }
        if (bytes) {
            ++held;
            Coded c{};
            std::memcpy(&c, bytes, sizeof c);
            EXPECT_EQ(c.t, k.t) << "frame " << n;
            EXPECT_EQ(c.sum, sumOf(frame)) << "frame " << n;
            Coded again{};
            EXPECT_EQ(ahead.holdCoded(sizeof(Coded)), nullptr) << "frame " << n;
            EXPECT_FALSE(ahead.takeCoded(reinterpret_cast<uint8_t*>(&again), sizeof again)) << "frame " << n;
            for (const Held& h : kept) EXPECT_NE(h.bytes, bytes) << "frame " << n;
            if (n % 3 == 0)
                kept.push_back({bytes, c});
            else
                ahead.releaseCoded(bytes);
        }
        ahead.waitStarted();
    }
    EXPECT_GE(held, 30);
    ASSERT_GE(kept.size(), 8u);
    for (const Held& h : kept) {
        Coded now{};
        std::memcpy(&now, h.bytes, sizeof now);
        EXPECT_EQ(now.t, h.was.t);
        EXPECT_EQ(now.sum, h.was.sum);
        ahead.releaseCoded(h.bytes);
    }
}

// The buffers change owners only with a container that owns its whole buffer. A record that is a
// copy of another's (it does not own the buffer it points to) gets the pixels copied into that
// buffer, which stays where it was; so does a container whose buffer is larger than the picture.
TEST(RenderAhead, OnlyAContainerOwningItsWholeBufferExchangesIt)
{
    Graph graph;
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0);
    TwVideoOne* owner = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
    ASSERT_NE(owner, nullptr);
    std::vector<uint8_t> larger(16 * 8 * 4 + 64);
    TwVideoOne wide{};
    ASSERT_TRUE(TwVideoOnePrivateInit(&wide, TW_LAYOUT_BGRA, 16, 8, 1.0, 0, larger.data(), int(larger.size())));
    wide.frameSize = uint32_t(larger.size());
    uint8_t request[32];
    int taken = 0;
    for (int n = 0; n < 40; ++n) {
        const XoRenderAhead::Key k = keyAt(n / 25.0);
        TwVideoOne view = *owner; // the record copied: the buffer stays the owner's
        TwVideoOne* frame = n % 2 ? &view : &wide;
        uint8_t* const buffer = frame->planeBuffer;
        std::memset(buffer, 0, 16 * 8 * 4);
        frame->frameTime = k.t;
        const bool got = ahead.take(k, frame, request);
        ahead.asked(k);
        EXPECT_EQ(frame->planeBuffer, buffer) << "frame " << n;
        EXPECT_EQ(frame->frameBuffer, n % 2 ? owner->frameBuffer : larger.data()) << "frame " << n;
        if (got) {
            ++taken;
            const std::vector<uint8_t> here = graph.render(k);
            EXPECT_EQ(std::memcmp(buffer, here.data(), here.size()), 0) << "frame " << n;
        } else {
            ahead.renderedHere(0.01);
        }
        ahead.waitStarted();
    }
    EXPECT_GE(taken, 20);
    ahead.stop();
    TwVideoOneDelete(owner);
}

// A container that owns its whole buffer, of the frame's layout and size, takes the buffer the
// frame was rendered into, and the worker keeps the container's old one for a later frame.
TEST(RenderAhead, AnOwningContainerTakesTheRenderedBufferItself)
{
    {
        std::lock_guard<std::mutex> lock(renderedMutex);
        buffersOf.clear();
    }
    Graph graph;
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0);
    TwVideoOne* frame = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->planeBuffer, frame->frameBuffer);
    uint8_t request[32];
    int exchanged = 0;
    std::set<const void*> given; // buffers handed to the workers
    for (int n = 0; n < 40; ++n) {
        const XoRenderAhead::Key k = keyAt(n / 25.0);
        uint8_t* const before = frame->planeBuffer;
        frame->frameTime = k.t;
        const bool got = ahead.take(k, frame, request);
        ahead.asked(k);
        if (got) {
            ASSERT_NE(frame->planeBuffer, before) << "frame " << n;
            EXPECT_EQ(frame->frameBuffer, frame->planeBuffer) << "frame " << n;
            given.insert(before);
            {
                std::lock_guard<std::mutex> lock(renderedMutex);
                bool fromWorker = false;
                for (const auto& [thread, buffers] : buffersOf)
                    if (thread != std::this_thread::get_id() && buffers.count(frame->planeBuffer)) fromWorker = true;
                EXPECT_TRUE(fromWorker) << "frame " << n;
            }
            const std::vector<uint8_t> here = graph.render(k);
            EXPECT_EQ(std::memcmp(frame->planeBuffer, here.data(), here.size()), 0) << "frame " << n;
            ++exchanged;
        } else {
            EXPECT_EQ(frame->planeBuffer, before) << "frame " << n;
            const std::vector<uint8_t> here = graph.render(k);
            std::memcpy(frame->planeBuffer, here.data(), here.size());
            ahead.renderedHere(0.01);
        }
        ahead.waitStarted();
    }
    EXPECT_GE(exchanged, 20);
    ahead.stop();
    // The buffers the container gave away were rendered into by the workers afterwards.
    std::lock_guard<std::mutex> lock(renderedMutex);
    int reused = 0;
    for (const void* b : given)
        for (const auto& [thread, buffers] : buffersOf)
            if (thread != std::this_thread::get_id() && buffers.count(b)) ++reused;
    EXPECT_GE(reused, 1);
    TwVideoOneDelete(frame);
}

// A caller that wants only the coded bytes gets them without the pixels: its container keeps
// what it held, and each worker renders every frame into the one buffer it kept. Frames started
// once the pixels are wanted again bring them, and a caller not ready for a frame without pixels
// never gets one.
TEST(RenderAhead, FramesWantedCodedOnlyLeaveTheirPixelsWithTheThreadThatRenderedThem)
{
    Graph graph;
    {
        std::lock_guard<std::mutex> lock(renderedMutex);
        buffersOf.clear();
    }
    XoRenderAhead ahead(graph.g, 1.0, 25.0, 2, 0.0);
    std::atomic<int> codings{0};
    ahead.setCoder(&codeFrame, &codings, sizeof(Coded));
    ahead.setPixelsWanted(false);
    TwVideoOne* frame = TwVideoOneCreate(TW_LAYOUT_BGRA, 16, 8);
    ASSERT_NE(frame, nullptr);
    uint8_t request[32];
    int withoutPixels = 0, withPixelsAgain = 0;
    constexpr int kWanted = 30, kFrames = 60;
    std::map<std::thread::id, std::set<const void*>> buffersBefore;
    for (int n = 0; n < kFrames; ++n) {
        if (n == kWanted) {
            ahead.waitStarted();
            std::lock_guard<std::mutex> lock(renderedMutex);
            buffersBefore = buffersOf;
            ahead.setPixelsWanted(true);
        }
        XoRenderAhead::Key k = keyAt(n / 25.0);
        frame->frameTime = k.t;
        std::memset(frame->planeBuffer, 0xab, frame->frameSize);
        const uint64_t marked = sumOf(frame);
        const std::vector<uint8_t> expected = graph.render(k);
        // One frame asked for by a caller that takes pixels only.
        const bool ready = n != 20;
        bool pixels = true;
        const bool taken = ahead.take(k, frame, request, ready ? &pixels : nullptr);
        Coded c{};
        const bool hasCoded = ahead.takeCoded(reinterpret_cast<uint8_t*>(&c), sizeof c);
        ahead.asked(k);
        if (!taken) {
            std::memcpy(frame->planeBuffer, expected.data(), expected.size());
            ahead.renderedHere(0.01);
        } else if (!pixels) {
            ++withoutPixels;
            EXPECT_LT(n, kWanted + 6) << "frame " << n;
            EXPECT_EQ(sumOf(frame), marked) << "frame " << n;
            ASSERT_TRUE(hasCoded) << "frame " << n;
            EXPECT_EQ(c.t, k.t) << "frame " << n;
            std::memcpy(frame->planeBuffer, expected.data(), expected.size());
            EXPECT_EQ(c.sum, sumOf(frame)) << "frame " << n;
        } else {
            EXPECT_EQ(std::memcmp(frame->planeBuffer, expected.data(), expected.size()), 0) << "frame " << n;
            if (n >= kWanted) ++withPixelsAgain;
        }
        ahead.waitStarted();
    }
    EXPECT_GE(withoutPixels, 15);
    EXPECT_GE(withPixelsAgain, 15);
    ahead.stop();
    // Until the pixels were wanted, each worker rendered into one buffer of its own.
    int workers = 0;
    for (const auto& [thread, buffers] : buffersBefore)
        if (thread != std::this_thread::get_id()) {
            ++workers;
            EXPECT_EQ(buffers.size(), 1u);
        }
    EXPECT_GE(workers, 1);
    TwVideoOneDelete(frame);
}

} // namespace

// VM_RENDER_THREADS names a count from 1 up, at most 32; anything else (0, negative, not a
// number) leaves the count to the cores this process may run on.
TEST(RenderAhead, ThreadCountFromTheEnvironmentOrTheCores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int cores = std::clamp(CPU_COUNT(&set), 1, 32);
    const char* old = std::getenv("VM_RENDER_THREADS");
    const std::string kept = old ? old : "";
    struct Case {
        const char* value;
        int threads;
    } cases[] = {{"1", 1}, {"3", 3}, {"32", 32}, {"33", 32}, {"400", 32},
                 {"0", cores}, {"-2", cores}, {"x", cores}, {"", cores}};
    for (const Case& c : cases) {
        setenv("VM_RENDER_THREADS", c.value, 1);
        EXPECT_EQ(XoExportThreads(), c.threads) << '"' << c.value << '"';
    }
    unsetenv("VM_RENDER_THREADS");
    EXPECT_EQ(XoExportThreads(), cores);
    if (old) setenv("VM_RENDER_THREADS", kept.c_str(), 1);
}
