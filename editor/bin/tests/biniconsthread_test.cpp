// The icon-building thread over a bin pane's tree with a fake building step: the refresh states,
// stops half-way, a completion that arrives while a newer refresh runs, rewritten media files,
// the order of the leaves, and what the hand-over installs (pictures, keyword words, movie frames).
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>
#include <utime.h>

#include "bintest.h"
#include "dform.h"
#include "iformat.h"
#include "xobinconvert.h"
#include "xoiconsthread.h"
#include "xopic.h"

using namespace bintest;

namespace {

// Runs the event loop until done holds (at most 30 s).
bool pump(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits for done without running the event loop (a completion stays queued).
bool spin(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 30000) return false;
        QThread::msleep(1);
    }
    return true;
}

QImage filled(QColor c, int w = 64, int h = 48)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

XoIconsBuildingThread* running() { return static_cast<XoIconsBuildingThread*>(QThread::currentThread()); }

// A building step of the test: each call builds a big icon (and a 16-pixel one for media) the
// way bi does, and records the leaf's name; hold makes the first call wait for a stop request.
struct FakeBuilder {
    std::mutex m;
    QStringList visited;
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false}; // ends a hold without a stop
    std::atomic<bool> entered{false};
    std::atomic<int> calls{0};
    XoIconsBuildingThread::Builder old;
    FakeBuilder()
    {
        old = XoIconsBuildingThread::setBuilder([this](XoCBLeaf* l) {
            ++calls;
            {
                std::lock_guard<std::mutex> g(m);
                visited << l->name;
            }
            bool done = true;
            if (!l->iconDone && !l->pendingIcon) {
                l->pendingIcon = new QImage(filled(QColor(10 * calls, 100, 200)));
                done = false;
            }
            if (l->type == ItemMedia && !l->icon16Done && !l->pendingIcon16) {
                l->pendingIcon16 = new QImage(filled(Qt::green, 16, 16));
                done = false;
            }
            if (hold.exchange(false)) {
                entered = true;
                while (!running()->stop.load() && !release.load()) QThread::usleep(200);
            }
            return done;
        });
    }
    ~FakeBuilder() { XoIconsBuildingThread::setBuilder(std::move(old)); }
    QStringList names()
    {
        std::lock_guard<std::mutex> g(m);
        return visited;
    }
};

struct Icons : ::testing::Test {
    Prompts prompts;
    LogFile log;
    World w{false};
    FakeBuilder fake;
    XoClipBoard* p = w.pane();
    XoCBTree* tree = p->tree;
    XoCBItem* folder = p->addItem("F", ItemFolder, 0, nullptr);

    XoCBLeaf* leaf(const char* name, XoCBItemType type = ItemMedia)
    {
        QMutexLocker hold(&tree->iconMutex);
        auto* l = new XoCBLeaf(folder, type, 0, type == ItemMedia ? media((std::string("/") + name).c_str()) : nullptr);
        l->name = QString::fromLatin1(name);
        return l;
    }
    int completions() const { return int(log.lines().filter("Icons building complete.").size()); }
};

} // namespace

TEST_F(Icons, RefreshStates)
{
    leaf("a");
    struct Row {
        const char* step;
        bool thread; // refreshThread after the step
        bool ended;  // refreshEnded after the step
    };
    XoIconsBuildingThread* first = nullptr;
    const Row rows[] = {
        {"resume while never refreshed", false, false},
        {"start", true, false},
        {"start while refreshing", true, false},
        {"resume while refreshing", true, false},
        {"stop", false, true},
        {"stop while ended", false, true},
        {"resume while ended", true, false},
        {"stop", false, true},
        {"start while ended", true, false},
        {"window's stop", false, true}, // what long jobs (conversion) call around their work
        {"window's restart", true, false},
        {"conversion's stop", false, true}, // the hooks the window gives the conversion
        {"conversion's restart", true, false},
    };
    for (const Row& r : rows) {
        const std::string s = r.step;
        if (s.rfind("resume", 0) == 0) tree->refreshIcons(true);
        if (s.rfind("start", 0) == 0) tree->refreshIcons(false);
        if (s == "stop" || s == "stop while ended") tree->stopRefreshing();
        if (s == "window's stop") XoIconsBuildingThread::stopBuilding();
        if (s == "window's restart") XoIconsBuildingThread::restartBuilding();
        if (s == "conversion's stop") XoConvertHost.stopIcons(tree);
        if (s == "conversion's restart") XoConvertHost.restartIcons(tree);
        EXPECT_EQ(tree->iconThread != nullptr, r.thread) << r.step;
        EXPECT_EQ(tree->iconsStale, r.ended) << r.step;
        if (s == "start") first = tree->iconThread;
        if (s == "start while refreshing" || s == "resume while refreshing") {
            EXPECT_EQ(tree->iconThread, first) << r.step;
        }
    }
    EXPECT_EQ(log.lines().filter("Building icons...").size(), 5);
    tree->stopRefreshing();
}

TEST_F(Icons, LeavesNewestFirstAndEveryPictureHandedOver)
{
    XoCBLeaf* a = leaf("a");
    XoCBLeaf* b = leaf("b");
    XoCBLeaf* e = leaf("fx", ItemEffect);
    tree->refreshIcons(false);
    ASSERT_TRUE(pump([&] { return !tree->iconThread; })) << "no hand-over";
    // Newest first; the second pass finds nothing to build and ends the thread.
    // An effect leaf has no pending 16-pixel image, so the second pass asks it again.
    EXPECT_EQ(fake.names(), (QStringList{"fx", "b", "a", "fx"}));
    for (XoCBLeaf* l : {a, b, e}) {
        EXPECT_TRUE(l->iconDone) << l->name.toStdString();
        EXPECT_EQ(l->pendingIcon, nullptr);
        EXPECT_EQ(l->icon.size(), QSize(64, 48));
    }
    EXPECT_EQ(a->icon16.toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(completions(), 1);
    EXPECT_TRUE(tree->iconsStale);
}

TEST_F(Icons, StoppedPassStillPostsItsCompletion)
{
    XoCBLeaf* a = leaf("a");
    XoCBLeaf* b = leaf("b");
    XoCBLeaf* c = leaf("c");
    const QPixmap placeholder = a->icon;
    fake.hold = true;
    tree->refreshIcons(false);
    ASSERT_TRUE(spin([&] { return fake.entered.load(); }));
    tree->stopRefreshing(); // the first leaf finishes, the walk ends there
    EXPECT_EQ(fake.names(), QStringList{"c"});
    EXPECT_EQ(completions(), 0);
    ASSERT_TRUE(pump([&] { return completions() == 1; })) << "the stopped thread posted nothing";
    EXPECT_TRUE(c->iconDone);
    EXPECT_EQ(c->pendingIcon, nullptr);
    for (XoCBLeaf* l : {a, b}) {
        EXPECT_FALSE(l->iconDone);
        EXPECT_EQ(l->icon.cacheKey(), placeholder.cacheKey()); // still the placeholder
    }
    EXPECT_TRUE(tree->iconsStale);
    // The next refresh builds the rest.
    tree->refreshIcons(true);
    ASSERT_TRUE(pump([&] { return completions() == 2; }));
    EXPECT_TRUE(a->iconDone && b->iconDone);
}

TEST_F(Icons, StaleCompletionLeavesTheNewerRefreshAtWork)
{
    XoCBLeaf* a = leaf("a");
    tree->refreshIcons(false);
    ASSERT_TRUE(tree->iconThread && tree->iconThread->wait(30000));
    // Its completion waits in the queue while an operation stops, adds a leaf and resumes.
    tree->stopRefreshing();
    XoCBLeaf* b = leaf("b");
    fake.hold = true;
    tree->refreshIcons(true);
    XoIconsBuildingThread* newer = tree->iconThread;
    ASSERT_NE(newer, nullptr);
    ASSERT_TRUE(spin([&] { return fake.entered.load(); }));
    // The first completion's hand-over leaves the newer thread at work and takes nothing.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(tree->iconThread, newer);
    EXPECT_FALSE(newer->stop.load());
    EXPECT_EQ(completions(), 0);
    // The newer thread's completion takes over what both built.
    const int area = p->itemsArea->topLevelItemCount();
    fake.release = true;
    ASSERT_TRUE(pump([&] { return completions() == 1; }));
    EXPECT_EQ(tree->iconThread, nullptr);
    EXPECT_TRUE(a->iconDone && b->iconDone);
    EXPECT_EQ(fake.names(), (QStringList{"a", "b"})); // a's second pass skipped it: both pending
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(completions(), 1);
    EXPECT_EQ(p->itemsArea->topLevelItemCount(), area);
}

namespace {

std::atomic<int> g_probes{0};
int rewriteProbe(t_XoHostInfo*, t_TwMedia* m)
{
    ++g_probes;
    m->stream[0].kind = 1;
    m->stream[0].width = 64;
    m->stream[0].height = 48;
    m->stream[0].u.timebase = 25;
    return 1;
}

} // namespace

TEST_F(Icons, RewrittenFileGetsANewBigIcon)
{
    TwPlugIFormat fmt("Rewrite test", "BinRewrite", 1, nullptr);
    fmt.setFileExts("rwt");
    fmt.Probe = reinterpret_cast<void*>(&rewriteProbe);
    const QString path = w.file("clip.rwt");
    ASSERT_TRUE(writeBytes(path, {1, 2, 3}));
    XoCBLeaf* l = leaf("clip");
    std::strncpy(l->media->fname, QFile::encodeName(path).constData(), sizeof l->media->fname - 1);
    l->media->flags = 0;
    ASSERT_EQ(TwMediaRemake(l->media), 1);
    ASSERT_TRUE(TwMediaIsUptodate(l->media));
    // Both pictures installed already.
    l->setIcon16(QPixmap::fromImage(filled(Qt::red, 16, 16)));
    l->setIcon(QPixmap::fromImage(filled(Qt::red)));
    const qint64 small = l->icon16.cacheKey();
    const qint64 big = l->icon.cacheKey();
    tree->refreshIcons(false);
    ASSERT_TRUE(pump([&] { return !tree->iconThread; }));
    EXPECT_TRUE(fake.names().isEmpty()); // nothing to build while the file is unchanged
    EXPECT_EQ(l->icon.cacheKey(), big);

    // Rewritten: another modification time.
    const uint32_t before = l->media->fileModified;
    utimbuf times{time_t(before) - 100, time_t(before) - 100};
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
    g_probes = 0;
    tree->refreshIcons(true);
    ASSERT_TRUE(pump([&] { return completions() == 1; }));
    EXPECT_EQ(g_probes.load(), 1); // the record was read again
    EXPECT_EQ(l->media->fileModified, before - 100);
    EXPECT_NE(l->icon.cacheKey(), big);
    EXPECT_EQ(l->icon.toImage().pixelColor(0, 0).blue(), 200); // the fake's picture
    EXPECT_EQ(l->icon16.cacheKey(), small);                    // the 16-pixel icon stays
    QMutexLocker hold(&tree->iconMutex);
    delete l;
}

TEST_F(Icons, SlowStopIsLogged)
{
    leaf("a");
    XoIconsBuildingThread::stopWarnMs = 20;
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    auto saved = XoIconsBuildingThread::setBuilder([&](XoCBLeaf*) {
        entered = true;
        while (!release.load()) QThread::usleep(200);
        return true;
    });
    tree->refreshIcons(false);
    ASSERT_TRUE(spin([&] { return entered.load(); }));
    std::thread releaser([&] {
        QThread::msleep(200);
        release = true;
    });
    tree->stopRefreshing();
    releaser.join();
    XoIconsBuildingThread::stopWarnMs = 5000;
    XoIconsBuildingThread::setBuilder(std::move(saved));
    EXPECT_EQ(log.lines().filter("to stop").size(), 1) << log.lines().join("\n").toStdString();
}

// With the real building step: keyword words and movie frames wait for the hand-over, so the
// search never reads a text the thread is writing.
TEST_F(Icons, KeywordWordsAndMovieFramesWaitForTheHandOver)
{
    XoIconsBuildingThread::setBuilder(nullptr);
    TwEffect* fx = addEffect("Test/Glow", "icons.glow");
    XoCBLeaf* m = leaf("song");
    XoCBLeaf* e = leaf("fx", ItemEffect);
    e->effect = fx;
    e->createMovie();
    ASSERT_NE(e->movie, nullptr);
    m->media->flags = 2; // audio
    m->media->stream[0].kind = 2;
    m->media->stream[1].kind = 0;
    EXPECT_FALSE(m->bi());
    EXPECT_EQ(QString(m->keywords), "");
    ASSERT_NE(m->pendingKeywords, nullptr);
    EXPECT_EQ(QString(*m->pendingKeywords), " song media file audio");
    XoSearchBoard* s = w.window->searchTab;
    s->itemsArea->remake(XoString("audio"));
    EXPECT_TRUE(m->searchRow->isHidden());
    // Frames a pass rendered wait too; the leaf is not built again while they do.
    for (int i = 0; i < XoSmallMovie::kFrames; ++i) e->movie->pendingFrames[e->movie->pendingCount++] = XoPicCreate(4, 3, 32);
    e->iconDone = 1;
    EXPECT_TRUE(e->bi());
    EXPECT_EQ(e->movie->frameCount, 0);
    s->keywords = XoString("audio");
    XoIconsHandOver(p);
    EXPECT_EQ(QString(m->keywords), " song media file audio");
    EXPECT_EQ(m->pendingKeywords, nullptr);
    EXPECT_TRUE(m->searchRow->isVisible()); // the search ran again with the words in place
    EXPECT_EQ(e->movie->frameCount, XoSmallMovie::kFrames);
    EXPECT_TRUE(e->movie->complete);
    EXPECT_EQ(e->movie->pendingCount, 0);
    EXPECT_NE(e->movie->currentFrame(), nullptr);
    EXPECT_EQ(completions(), 1);
    {
        QMutexLocker hold(&tree->iconMutex);
        delete e;
    }
    delete fx;
}

// A small movie built for an effect that takes two inputs (a transition) plays back and forth;
// one built for an effect with one input wraps.
TEST_F(Icons, AMovieOfATwoInputEffectPlaysBackAndForth)
{
    for (int inputs : {1, 2}) {
        const std::string sign = "icons.inputs" + std::to_string(inputs);
        std::unique_ptr<DForm> form(new DForm);
        for (int i = 0; i < inputs; ++i) form->fieldAdd(DF_INPUT, i ? "B" : "A", 1);
        TwEffect* fx = addEffect("Test/Inputs", sign.c_str());
        fx->df = form.get();
        XoCBLeaf* e = leaf("fx", ItemEffect);
        e->effect = fx;
        e->createMovie();
        ASSERT_NE(e->movie, nullptr);
        EXPECT_EQ(e->buildMovie(8, 6), 1) << inputs;
        EXPECT_EQ(e->movie->pendingCount, XoSmallMovie::kFrames) << inputs;
        XoIconsHandOver(p);
        EXPECT_EQ(e->movie->frameCount, XoSmallMovie::kFrames) << inputs;
        EXPECT_EQ(bool(e->movie->twoInputs), inputs == 2) << inputs;
        {
            QMutexLocker hold(&tree->iconMutex);
            delete e;
        }
        delete fx;
    }
}

// The building step renders an effect leaf's small movie at the size of the large icon,
// 64 x 48: fifteen frames of that size wait for the hand-over.
TEST_F(Icons, TheBuildingStepRendersTheMovieAt64By48)
{
    XoIconsBuildingThread::setBuilder(nullptr);
    TwEffect* fx = addEffect("Test/Movie", "icons.moviesize");
    XoCBLeaf* e = leaf("fx", ItemEffect);
    e->effect = fx;
    e->createMovie();
    ASSERT_NE(e->movie, nullptr);
    {
        QMutexLocker hold(&tree->iconMutex);
        e->bi();
    }
    ASSERT_EQ(e->movie->pendingCount, XoSmallMovie::kFrames);
    for (int i = 0; i < XoSmallMovie::kFrames; ++i) {
        ASSERT_NE(e->movie->pendingFrames[i], nullptr) << i;
        EXPECT_EQ(e->movie->pendingFrames[i]->width, 64) << i;
        EXPECT_EQ(e->movie->pendingFrames[i]->height, 48) << i;
    }
    {
        QMutexLocker hold(&tree->iconMutex);
        delete e;
    }
    delete fx;
}

// The completion of a finished building that comes while a newer one (started by a load or an
// undo for the leaves it brought) is at work does not stop that one: the leaves get pictures.
TEST_F(Icons, AnOlderCompletionDoesNotStopANewerBuilding)
{
    leaf("a");
    tree->refreshIcons(false);
    XoIconsBuildingThread* first = tree->iconThread;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(spin([&] { return first->hasEnded(); })); // its event waits in the queue
    tree->stopRefreshing();
    // The newer building's first step waits for a release; stopped, it builds nothing.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    XoIconsBuildingThread::Builder saved;
    saved = XoIconsBuildingThread::setBuilder([&](XoCBLeaf* l) {
        if (!entered.exchange(true)) {
            while (!running()->stop.load() && !release.load()) QThread::usleep(200);
            if (running()->stop.load()) return true;
        }
        return saved(l);
    });
    XoCBLeaf* b = leaf("b");
    tree->refreshIcons(false);
    ASSERT_TRUE(spin([&] { return entered.load(); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(); // the older completion
    release = true;
    // Only the hand-over (on this thread) sets them; a building holds the leaf lock all along.
    const bool built = pump([&] { return b->iconDone && b->icon16Done; });
    tree->stopRefreshing();
    XoIconsBuildingThread::setBuilder(std::move(saved));
    EXPECT_TRUE(built) << "the leaf the newer building had still to build has no pictures";
}

// A leaf destroyed before its hand-over frees what it holds (the leak checker judges).
TEST_F(Icons, DestroyedLeafFreesItsPendingPictures)
{
    XoCBLeaf* l = leaf("gone");
    l->movie = new XoSmallMovie;
    l->pendingIcon = new QImage(filled(Qt::blue));
    l->pendingIcon16 = new QImage(filled(Qt::blue, 16, 16));
    l->pendingKeywords = new XoString(" gone video");
    l->movie->pendingFrames[l->movie->pendingCount++] = XoPicCreate(4, 3, 32);
    {
        QMutexLocker hold(&tree->iconMutex);
        delete l;
    }
    EXPECT_FALSE(XoIconsHandOver(p));
    EXPECT_EQ(completions(), 0);
}

// A bin window without a keyword search pane: the hand-over still installs what was built.
TEST_F(Icons, HandOverWithoutASearchPane)
{
    XoCBLeaf* l = leaf("alone");
    l->pendingIcon16 = new QImage(filled(Qt::blue, 16, 16));
    XoSearchBoard* search = w.window->searchTab;
    w.window->searchTab = nullptr;
    const bool took = XoIconsHandOver(p);
    w.window->searchTab = search;
    EXPECT_TRUE(took);
    EXPECT_EQ(l->pendingIcon16, nullptr);
    EXPECT_EQ(completions(), 1);
}

// A selection change marks the leaves without the leaf lock: it does not wait for a pass.
TEST_F(Icons, SelectionDoesNotWaitForAPass)
{
    XoCBLeaf* a = leaf("a");
    std::atomic<bool> entered{false}, released{false}, gaveUp{false};
    auto saved = XoIconsBuildingThread::setBuilder([&](XoCBLeaf*) {
        entered = true;
        QElapsedTimer t;
        t.start();
        while (!released.load())
            if (t.elapsed() > 20000) {
                gaveUp = true;
                break;
            } else {
                QThread::usleep(200);
            }
        return true;
    });
    tree->refreshIcons(false);
    ASSERT_TRUE(spin([&] { return entered.load(); }));
    a->flags |= CBF_Selected;
    p->pile->selectionHasBeenChanged(); // nothing selected in the pile
    released = true;
    EXPECT_FALSE(gaveUp.load()) << "the selection waited for the pass";
    EXPECT_FALSE(a->flags & CBF_Selected);
    tree->stopRefreshing();
    XoIconsBuildingThread::setBuilder(std::move(saved));
}
