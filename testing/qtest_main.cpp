// GoogleTest main for widget tests: an offscreen QApplication around the run, with the private
// font configuration (privatefonts.h), so widgets measure and draw text with the same faces on
// every machine.
#include <QApplication>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <cstdlib>

#include "cnumbers.h"
#include "privatefonts.h"

#if defined(__SANITIZE_THREAD__)
#define VM_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VM_TSAN_BUILD 1
#endif
#endif

#ifdef VM_TSAN_BUILD
extern "C" void __tsan_ignore_thread_begin(void);
extern "C" void __tsan_ignore_thread_end(void);

// Qt's raster engine spreads large fills (a progress bar's stripes, big image conversions) over
// QThreadPool::globalInstance() and waits for them on its own futex locks. Qt is not built with
// ThreadSanitizer, so those locks are invisible and every allocation Qt makes on its workers is
// reported as racing with the thread that queued the work. ThreadSanitizer sees no memory access
// of those workers but Qt's allocations, so the pool gets one worker that never expires, and that
// worker alone is left out of the checks, from its first task to its end; every thread of ours
// stays checked. Work of our own must therefore never be started in the global pool.
void keepQtPoolOutOfTheChecks()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    // The first task starts the one worker, so it runs before any of Qt's.
    pool->start([] {
        __tsan_ignore_thread_begin();
        // A thread may not end with its checks off: they come back as it exits, after Qt's
        // last use of it.
        struct Restore {
            ~Restore() { __tsan_ignore_thread_end(); }
        };
        thread_local Restore restore;
        (void)restore;
    });
}
#endif

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    vmtest::usePrivateFonts();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    vmUseCNumbers();
#ifdef VM_TSAN_BUILD
    keepQtPoolOutOfTheChecks();
#endif
    return RUN_ALL_TESTS();
}
