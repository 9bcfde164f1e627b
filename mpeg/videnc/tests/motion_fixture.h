// A motion search driven directly: a small encoder instance set up for the search alone,
// and smoothed noise pictures to search in.
#pragma once
#include "common/bswriter.h"
#include "motion/motion.h"
#include "videnc.h"
#include "videnc_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace videnc {

struct Noise {
    int w, h;
    std::vector<uint8_t> y, u, v;
};

// Random noise smoothed over 7 x 7 pixels, so that the sum of differences falls
// towards the true shift from a few pixels away (the sparse lattices need that).
inline Noise noisePicture(int w, int h, int dx, int dy, uint32_t seed = 7)
{
    const int W = w + 64, H = h + 64;
    std::vector<int> base(size_t(W) * H);
    uint32_t r = seed;
    for (int& b : base) {
        r = r * 1664525u + 1013904223u;
        b = int(r >> 24);
    }
    Noise n{w, h, std::vector<uint8_t>(size_t(w) * h), std::vector<uint8_t>(size_t(w) * h / 4, 128),
            std::vector<uint8_t>(size_t(w) * h / 4, 128)};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int x = i + 32 - dx, y = j + 32 - dy;
            int s = 0;
            for (int a = -3; a <= 3; ++a)
                for (int b = -3; b <= 3; ++b) s += base[size_t(y + a) * W + x + b];
            n.y[size_t(j) * w + i] = uint8_t(std::clamp(128 + (s - 49 * 128) / 6, 16, 235));
        }
    return n;
}

struct MotionFixture {
    bsWriter writer{}; // only its bit count is read
    mpeg_v_settings s{};
    videoEncoder* enc = nullptr;
    std::vector<mb_info> info;
    std::vector<uint8_t> pinfo;

    MotionFixture(int method, bool framePred, int simd = 5)
    {
        mpegOutVideoDefaults(&s, 4, 1);
        s.horizontal_size = s.display_horizontal_size = 176;
        s.vertical_size = s.display_vertical_size = 160; // whole field macroblock rows
        s.motion_search_mode = int8_t(method);
        s.motion_estimation = 1;
        s.noise_level = 0;
        enc = mpegOutVideoNew(nullptr, &s, nullptr, simd, 0, 0);
        if (!enc) return;
        videoSetUpCoding(enc, &writer);
        fillMatchKernels(&enc->me.k, enc->kernelClass);
        selectPredKernelsChroma(&enc->me.motionComp, 1);
        EXPECT_EQ(selectMotionSearch(enc), 0);
        info.assign(size_t(enc->mbCount), mb_info{});
        pinfo.assign(size_t(enc->mbCount) * sizeof(mb_p_info), 0);
        enc->me.pInfo = pinfo.data();
        enc->me.predStore = static_cast<uint8_t*>(std::malloc(size_t(enc->mbCount) * 6 * 64));
        enc->pic.framePredFrameDct = framePred ? 1 : 0;
        enc->pic.pictureStructure = 3;
    }
    ~MotionFixture()
    {
        if (!enc) return;
        std::free(enc->me.predStore);
        enc->me.predStore = nullptr;
        freeMotionSearch(enc);
        enc->writer = nullptr; // the fixture's own
        mpegOutVideoFree(enc);
    }
    // Estimates a P picture of `cur` from `ref` (source and reconstruction alike).
    void estimateP(const Noise& ref, const Noise& cur, int window)
    {
        meState& me = enc->me;
        enc->pic.pictureCodingType = 2;
        me.codingKind = 2;
        me.zeroMotion = 0;
        enc->pic.fcode[0][0] = enc->pic.fcode[0][1] = 3;
        for (auto& d : me.limit) d[0] = d[1] = (4 << 3) - 1;
        if (me.mapBuffer[0]) {
            me.mapBuilder(enc, me.mapBuffer[0], ref.y.data());
            me.mapForward = 0;
        }
        me.ref[0] = me_reference{ref.y.data(), ref.y.data(), me.mapBuffer[0]};
        me.ref[1] = me.ref[0];
        const uint8_t* curPlanes[3] = {cur.y.data(), cur.u.data(), cur.v.data()};
        const uint8_t* refPlanes[3] = {ref.y.data(), ref.u.data(), ref.v.data()};
        for (int i = 0; i < 3; ++i) {
            me.curPlanes[i] = curPlanes[i];
            me.fwdRec[i] = me.bwdRec[i] = refPlanes[i];
        }
        motionEstimatePicture(enc, info.data(), window, window, window, window);
    }
    // Share of interior macroblocks with forward frame vector (vx, vy) half-pels.
    double share(int vx, int vy) const
    {
        int n = 0, hit = 0;
        for (int r = 1; r < enc->mbRows - 1; ++r)
            for (int c = 1; c < enc->mbCols - 1; ++c) {
                const mb_info& m = info[size_t(r * enc->mbCols + c)];
                ++n;
                if (m.type & 8) {
                    if (m.motionType == 2 && m.mv[0][0][0] == vx && m.mv[0][0][1] == vy)
                        ++hit;
                    else if (m.motionType == 1 && m.mv[0][0][0] == vx && m.mv[1][0][0] == vx)
                        ++hit; // field vectors: the same horizontal shift in both fields
                }
            }
        return double(hit) / n;
    }
};

} // namespace videnc
