// The edit model used from several threads: editors change projects under the model lock,
// clips are made and dropped outside it, readers walk every list under it, and registry entries
// come and go (run under ThreadSanitizer with the "threads" label).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "iformat.h"
#include "projecttest_util.h"

using namespace vmtest;

TEST(ModelThreads, EditorsReadersAndRegistriesShareTheModel)
{
    Effects fx;
    TwEffect* gen;
    TwEffect* filt;
    {
        XoAccessLocker lock;
        superclip();
        gen = fx.make("Gen", "test.gen", 1, 0);
        filt = fx.make("Filter", "test.filt", 2, 1);
    }
    constexpr int kRounds = 150;
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // clips made and dropped outside the lock still join and leave TwAllClips
                TwClip* loose = TwClip::TwClipNew(gen);
                XoAccessEnter();
                auto* p = new TwProject;
                VmTimeline* tl = p->addTimeline(nullptr);
                VmTrack* t = tl->addTrack(nullptr);
                tl->addTrackAbove(t);
                for (int k = 0; k < 5; ++k) {
                    TwClip* c = TwClip::TwClipNew(gen);
                    t->clipPlace(c, k + w, k + w + 1);
                    c->filterAdd(TwClip::TwClipNew(filt), nullptr);
                }
                XoAccessLeave();
                delete loose;
                XoAccessEnter();
                if (i % 2) delete p; // the others stay until the end
                XoAccessLeave();
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!done.load()) {
                XoAccessLocker lock;
                long n = 0;
                for (TwClip* c = TwAllClips; c; c = c->allNext) ++n;
                for (TwProject* p = TwProject::TwProjectList; p; p = p->next)
                    for (VmTimeline* t = p->first; t; t = t->next)
                        for (VmTrack* tr = t->bottom; tr; tr = tr->above)
                            for (TwClip* c = tr->first; c; c = c->next) n += c->id > 0;
                for (TwPlugIFormat* f = TwPlugIFormat::llist; f; f = f->next) ++n;
                seen += n;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            auto* f = new TwPlugIFormat(QStringLiteral("Input formats/Thread"), "thread.fmt", 1, nullptr);
            delete f;
        }
    });
    for (size_t i = 0; i < threads.size(); ++i)
        if (i < 3 || i == threads.size() - 1) threads[i].join();
    done = true;
    for (size_t i = 3; i + 1 < threads.size(); ++i) threads[i].join();
    EXPECT_GT(seen.load(), 0);

    XoAccessLocker lock;
    int projects = 0;
    while (TwProject* p = TwProject::TwProjectList) {
        delete p;
        ++projects;
    }
    EXPECT_EQ(projects, 3 * (kRounds / 2));
}
