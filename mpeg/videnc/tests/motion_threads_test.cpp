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

// The block-sum map of a new backward reference is left for the next search: one that reads
// no backward map (intra, forward only) builds it on its threads beside its rows, one that
// reads it builds it before its rows. Either way the map and the decisions are those of a
// map built at once.
TEST(SearchMaps, PendingMapIsBuiltBesideOrBeforeTheNextSearch)
{
    const Noise ref = noisePicture(176, 160, 0, 0, 5), cur = noisePicture(176, 160, -2, 3, 5),
                next = noisePicture(176, 160, 3, -1, 7);
    for (int cpus : {1, 4}) {
        thrSetCpuCountOverride(cpus);
        for (int kind : {2, 3}) {
            std::vector<mb_info> want;
            std::vector<uint8_t> wantMap;
            for (bool pending : {false, true}) {
                MotionFixture f(23, false);
                ASSERT_NE(f.enc, nullptr);
                meState& me = f.enc->me;
                const size_t bytes = size_t(f.enc->lumaPitch) * size_t(f.enc->codedHeight);
                ASSERT_NE(me.mapBuffer[1], nullptr);
                std::memset(me.mapBuffer[1], 0, bytes);
                if (pending) {
                    buildMapsBesideSearch(f.enc, me.mapBuffer[1], next.y.data());
                    ASSERT_EQ(me.pendingMap, me.mapBuffer[1]);
                } else {
                    buildBlockSumMaps(f.enc, me.mapBuffer[1], next.y.data());
                }
                if (kind == 2) {
                    f.estimateP(ref, cur, 10);
                } else {
                    // A B picture between ref (forward) and next (backward, its map the pending one).
                    f.enc->pic.pictureCodingType = 3;
                    me.codingKind = 3;
                    me.zeroMotion = 0;
                    for (auto& d : f.enc->pic.fcode) d[0] = d[1] = 3;
                    for (auto& d : me.limit) d[0] = d[1] = (4 << 3) - 1;
                    buildBlockSumMaps(f.enc, me.mapBuffer[0], ref.y.data());
                    me.mapForward = 0;
                    me.ref[0] = me_reference{ref.y.data(), ref.y.data(), me.mapBuffer[0]};
                    me.ref[1] = me_reference{next.y.data(), next.y.data(), me.mapBuffer[1]};
                    for (int i = 0; i < 3; ++i) {
                        const Noise* n[2] = {&ref, &next};
                        const uint8_t* fw[3] = {n[0]->y.data(), n[0]->u.data(), n[0]->v.data()};
                        const uint8_t* bw[3] = {n[1]->y.data(), n[1]->u.data(), n[1]->v.data()};
                        const uint8_t* cu[3] = {cur.y.data(), cur.u.data(), cur.v.data()};
                        me.curPlanes[i] = cu[i];
                        me.fwdRec[i] = fw[i];
                        me.bwdRec[i] = bw[i];
                    }
                    motionEstimatePicture(f.enc, f.info.data(), 10, 10, 10, 10);
                }
                EXPECT_EQ(me.pendingMap, nullptr) << cpus << " cpus, kind " << kind;
                const std::vector<uint8_t> map(me.mapBuffer[1], me.mapBuffer[1] + bytes);
                if (!pending) {
                    want = f.info;
                    wantMap = map;
                    continue;
                }
                EXPECT_TRUE(map == wantMap) << cpus << " cpus, kind " << kind;
                EXPECT_EQ(std::memcmp(want.data(), f.info.data(), want.size() * sizeof(mb_info)), 0)
                    << cpus << " cpus, kind " << kind;
            }
        }
    }
    thrSetCpuCountOverride(0);
}

} // namespace
