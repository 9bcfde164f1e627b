// The motion search's rows on several threads.
#include "common/mpegthread.h"
#include "motion_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace videnc;

namespace {

// The rows of the bands go to whichever thread is free, each waiting for the row above it
// in its band: the decisions stay those of one thread on each band alone, with uneven
// bands, any number of threads and threads that could not start (the run's search threads
// start at its first search and stay for its pictures).
TEST(SearchVectors, SameDecisionsWhicheverThreadTakesARow)
{
    const Noise ref = noisePicture(176, 160, 0, 0, 5), cur = noisePicture(176, 160, -2, 3, 5);
    // Records a row read too early would take its predictor from: far off.
    mb_info stale{};
    stale.type = 8;
    stale.motionType = 2;
    stale.mv[0][0][0] = 120;
    stale.mv[0][0][1] = -100;
    for (int cpus : {3, 4, 8}) {
        thrSetCpuCountOverride(cpus);
        std::vector<mb_info> bands;
        {
            MotionFixture f(23, false);
            ASSERT_NE(f.enc, nullptr);
            f.enc->me.rowThreads = -1;
            std::fill(f.info.begin(), f.info.end(), stale);
            f.estimateP(ref, cur, 10);
            bands = f.info;
        }
        for (int threads : {1, 2, 0}) {
            for (int failing : {0, 2}) {
                MotionFixture f(23, false);
                ASSERT_NE(f.enc, nullptr);
                f.enc->me.rowThreads = threads;
                thrFailNextCreates(failing);
                for (int picture = 0; picture < 3; ++picture) {
                    std::fill(f.info.begin(), f.info.end(), stale);
                    f.estimateP(ref, cur, 10);
                    EXPECT_EQ(std::memcmp(bands.data(), f.info.data(), bands.size() * sizeof(mb_info)), 0)
                        << cpus << " bands, threads " << threads << ", failing " << failing << ", picture " << picture;
                }
                thrFailNextCreates(0);
            }
        }
    }
    thrSetCpuCountOverride(0);
}

} // namespace
