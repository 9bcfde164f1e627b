// GOP planning over a ring of entries, one per frame, and the target bits.
#include "planning.h"
#include "ratecontrol.h"
#include "videnc_run.h"

#include <algorithm>
#include <cmath>

namespace videnc {

namespace {

inline int wrap(int i) { return ((i % kPlanRing) + kPlanRing) % kPlanRing; }

int gopLength(const videoEncoder* enc) { return std::max(1, enc->cfg.s.i_frame_distance); }

int anchorDistance(const videoEncoder* enc) { return std::max(1, enc->cfg.s.p_frame_distance); }

} // namespace

void planReset(videoEncoder* enc, int a)
{
    planContext& c = enc->run->plan;
    const mpeg_v_settings& s = enc->cfg.s;
    for (planEntry& e : c.e) e = planEntry{};
    c.H = 16;
    c.L = 16;
    const int N = gopLength(enc), M = anchorDistance(enc);
    c.anchorsPerGop = (N + M - 1) / M;
    if (a == 0) {
        c.closedGop = true;
        c.firstGop = true;
        c.closedCountdown = 0;
        c.startWithoutB = !(s.option_flags & 0x80);
    } else {
        c.closedGop = false;
        c.startWithoutB = false;
        c.firstGop = true;
        c.closedCountdown = 0;
    }
    c.gopStart = -a;
    c.head = kPlanRing - 1;
    c.anchorCounter = c.anchorsPerGop - (N - a) / M;
    if (c.anchorCounter < 0 || c.anchorCounter >= c.anchorsPerGop) c.anchorCounter = 0;
    c.frameBase = 0;
    c.gopBits = 0;
    c.left[0] = c.left[1] = c.left[2] = 0;
    vobuReset(&enc->rate.vobu);
}

int planFind(const planContext& c, int frame)
{
    for (int i = 0; i < c.H + 2 * c.L; ++i) {
        const int k = wrap(c.head - i);
        if ((c.e[k].state & 0xFF000000u) && c.e[k].frame == frame) return k;
    }
    return c.head;
}

void planIntake(videoEncoder* enc, int qi)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    videoFrameSlot* slot = r->queue[qi].load();
    if (!slot) return;
    c.head = wrap(c.head + 1);
    planEntry& e = c.e[c.head];
    if ((e.state & 0xFF000000u) && e.frame != slot->display)
        enc->rc.inf_printf("SANITY: Planning queue err, idx=%d, frame =%d (%d)", c.head, e.frame, slot->display);
    e = planEntry{};
    e.frame = slot->display;
    e.sourceFlags = slot->state;
    e.codedWord = slot->pictureCode;
    e.state = 0x1000000;
    e.sceneMark = slot->noticeDecision;
    e.flags = uint32_t(slot->noticeEcho) & 1;
    if (const int32_t* list = enc->forcedGopList) {
        for (int i = 0; list[i] != -1 && i < 1 << 20; i += 2) {
            if (list[i] < e.frame) continue;
            if (list[i] == e.frame && e.frame != 0) {
                e.sceneMark = 3;
                e.gopWord = uint32_t(list[i + 1]);
            }
            break;
        }
    }
}

int planDecide(videoEncoder* enc, int q, int flush, int* type, int* entry)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    const mpeg_v_settings& s = enc->cfg.s;
    const int N = gopLength(enc), M = anchorDistance(enc);
    planEntry& e = c.e[c.head];
    bool noHold = false;
    bool gopHere = false;
    if (e.sceneMark == 3) {
        gopHere = true;
    } else if (e.sceneMark == 2) {
        const int d = e.frame - c.gopStart;
        gopHere = !(vobuCheck(&enc->rate.vobu, d) == -1 || d < M + (s.planning_option ? 1 : 0));
    }
    if (gopHere) {
        const planEntry& before = c.e[wrap(c.head - 1)];
        if (q > 1 && (before.state & 0xFF000000u) && before.type == 3 && c.heldB > 0) {
            // The held frame before the GOP start becomes the last anchor of the old GOP.
            planEntry& b = c.e[wrap(c.head - 1)];
            b.type = 2;
            *type = c.anchorCounter == 0 ? 1 : 2;
            *entry = wrap(c.head - 1);
            c.heldB = 0;
            return 1;
        }
        c.anchorCounter = 0;
        if (!(e.gopWord & 1)) c.closedGop = false, c.closedCountdown = 0;
        if (e.gopWord & 2) {
            c.closedCountdown = 0;
            noHold = true;
        }
        if (e.gopWord & 4) c.frameBase = int(e.gopWord >> 8) - e.frame;
        e.sceneMark = 4; // taken
    }
    // An already coded picture keeps its type; its B pictures are held.
    const bool coded = (e.sourceFlags & 0x04) != 0;
    const int codedType = int(e.codedWord & 7);
    if (coded && (e.codedWord >> 8) == 0) {
        vobuAdd(&enc->rate.vobu, e.frame - c.gopStart);
        c.gopStart = e.frame;
        c.anchorCounter = 0;
    }
    const bool hold = coded ? codedType != 1 && codedType != 2
                            : N != 1 && flush != 1 && !noHold && !(c.startWithoutB && c.anchorCounter == 0) &&
                                  !(c.firstGop && !c.startWithoutB && c.anchorCounter == 0 && q == M) && q <= M;
    if (hold) {
        e.type = 3;
        ++c.heldB;
        *type = 3;
        *entry = c.head;
        return -1;
    }
    if (c.anchorCounter == 0) c.startWithoutB = false;
    const int t = coded ? codedType : c.anchorCounter == 0 ? 1 : 2;
    e.type = t;
    if (t == 1) {
        const int k = std::min(c.heldB, std::max(q - 1, 0));
        const int start = e.frame - k;
        if (!coded || start != c.gopStart) vobuAdd(&enc->rate.vobu, start - c.gopStart);
        c.gopStart = start;
        c.firstGop = false;
        if (coded && (e.codedWord & 0x10))
            c.closedCountdown = 0;
        else if (coded && c.closedCountdown == 0)
            c.closedCountdown = 1;
        c.closedGop = coded ? (e.codedWord & 0x10) != 0 : c.closedCountdown == 0 || k == 0;
        if (gopHere && e.gopWord & 2) c.closedGop = true;
        // Pictures of the new GOP by type, for the allocation.
        const int anchors = (N + M - 1) / M;
        c.left[0] = 1;
        c.left[1] = anchors - 1;
        c.left[2] = N - anchors;
    }
    if (e.sceneMark == 4 || e.sceneMark == 3) vobuReset(&enc->rate.vobu);
    c.heldB = 0;
    *type = t;
    *entry = c.head;
    r->closedGop = c.closedGop;
    return 0;
}

void planPictureDone(videoEncoder* enc, int display)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[planFind(c, display)];
    e.state |= 0x2000000;
    // What the pictures so far left of their share at the rate (negative: overspent).
    const double fps = enc->cfg.fps > 0 ? enc->cfg.fps : 25.0;
    c.gopBits += enc->rate.R / fps - enc->rate.lastBits;
    const int t = enc->pic.pictureCodingType;
    if (t == 1) {
        c.anchorCounter = 0;
        if (c.closedCountdown <= 0) c.closedCountdown = enc->cfg.s.planning_option;
        --c.closedCountdown;
    }
    if (t == 1 || t == 2) {
        ++c.anchorCounter;
        if (c.anchorCounter >= c.anchorsPerGop) c.anchorCounter = 0;
    }
}

int planReconsider(videoEncoder* enc, int display, int, const int* m)
{
    planContext& c = enc->run->plan;
    planEntry& e = c.e[planFind(c, display)];
    const int t = enc->pic.pictureCodingType;
    e.type = t;
    e.state |= 1;
    e.iEstimate = t == 1 ? m[1] : m[0];
    e.s1 = m[1];
    e.s2 = t == 1 ? 0 : m[2];
    e.s3 = t == 3 ? m[3] : 0;
    return 0;
}

void videoPlanRelease(videoEncoder* enc, int entry)
{
    // Entries more than H behind the decided one are no longer needed for estimates.
    planContext& c = enc->run->plan;
    for (int i = wrap(entry - c.H - 1), n = 0; n < kPlanRing && (c.e[i].state & 0xFF000000u); i = wrap(i - 1), ++n)
        c.e[i] = planEntry{};
}

int planSceneMarkOf(videoEncoder* enc, int display)
{
    const planContext& c = enc->run->plan;
    return c.e[planFind(c, display)].sceneMark;
}

uint32_t planFlagsOf(videoEncoder* enc, int display)
{
    const planContext& c = enc->run->plan;
    return c.e[planFind(c, display)].flags;
}

// Complexity of the picture from its motion-search means (per macroblock), with the
// weights of its type: C = sqrt(alpha s1 + beta s2 + gamma s3 + 1).
int pictureComplexity(const videoEncoder* enc)
{
    const meState& me = enc->me;
    const double M = std::max(enc->mbCount, 1);
    const double b = double(me.intraCost) / M, c = double(me.singleCost) / M, d = double(me.bidirCost) / M;
    const double fps = enc->cfg.fps > 0 ? enc->cfg.fps : 25.0;
    const float p = float(enc->rate.R / (fps * M));
    const int t = enc->pic.pictureCodingType;
    double v;
    if (t == 1) {
        v = double(me.activitySum) / M;
    } else if (t == 2) {
        const float beta = p >= 90 ? 0.9f : 0.9f * p / (180 - p);
        v = b + beta * c;
    } else {
        const float beta = p >= 100 ? 0.8f : 0.8f * p / (200 - p);
        const float gamma = p >= 110 ? 0.4f : 0.4f * p / (220 - p);
        v = b + beta * c + gamma * d;
    }
    return int(std::sqrt(v + 1));
}

double planTarget(videoEncoder* enc, int display, int F)
{
    videoRun* r = enc->run;
    planContext& c = r->plan;
    rcState& rs = enc->rate;
    const int t = std::clamp(enc->pic.pictureCodingType, 1, 3) - 1;
    const int M = std::max(enc->mbCount, 1);
    const double fps = enc->cfg.fps > 0 ? enc->cfg.fps : 25.0;
    if (enc->cfg.rateMode == 2) {
        // Mean complexity of a GOP of pictures from the last one of each type.
        const int N = gopLength(enc), Mb = anchorDistance(enc);
        const int anchors = (N + Mb - 1) / Mb;
        rs.C[t] = pictureComplexity(enc);
        const bool allTypes = rs.C[0] > 0 && (anchors < 2 || rs.C[1] > 0) && (N == anchors || rs.C[2] > 0);
        if (allTypes) {
            const double mean = (rs.C[0] + (anchors - 1) * rs.C[1] + (N - anchors) * rs.C[2]) / N;
            rcVbrRate(enc, mean);
        }
    }
    const double bpp = rs.R / fps;
    // Complexities of the types (bits x mean quantiser), started from fixed ratios.
    double X[3];
    const double base[3] = {160, 60, 42};
    for (int i = 0; i < 3; ++i) X[i] = rs.X[i] > 0 ? rs.X[i] : base[i] * rs.R / 115.0;
    // Quantiser ratios of the types: P 1.05, B 1.3 times the I quantiser.
    const double Kp = 1.05, Kb = 1.3;
    const double np = c.left[1] - (t == 1 ? 1 : 0), nb = c.left[2] - (t == 2 ? 1 : 0);
    const double Xt[3] = {X[0], X[1] / Kp, X[2] / Kb};
    double share = Xt[t];
    double den = Xt[t];
    if (t == 0)
        den += std::max(np, 0.0) * Xt[1] + std::max(nb, 0.0) * Xt[2];
    else if (t == 1)
        den += std::max(np, 0.0) * Xt[1] + std::max(nb, 0.0) * Xt[2];
    else
        den += std::max(nb, 0.0) * Xt[2] + std::max(np, 0.0) * Xt[1];
    const double budget = c.gopBits + double(c.left[0] + c.left[1] + c.left[2]) * bpp;
    double T = budget > 0 && den > 0 ? budget * share / den : bpp;
    T = std::max(T, bpp / 8);
    // Limits by the decoder-buffer fullness.
    if (enc->cfg.rateMode != 1) {
        const double cF = F;
        if (rs.Fmax < double(rs.bppInt) + T) {
            T = rs.Fmax - double(rs.bppInt);
        } else if (F < 0) {
            T = 0;
        } else {
            const double Tp = double(float(T * (4.0 * rs.Fmax + cF) / (5.0 * rs.Fmax)));
            T = Tp;
            const int64_t cc = F;
            auto frac = [&](int k) { return double((cc * k) >> 4); };
            static const int kBound[11] = {35, 29, 20, 17, 16, 15, 14, 13, 12, 11, 9};
            static const int kI[11] = {15, 14, 14, 13, 13, 12, 12, 11, 11, 0, 0};
            static const int kPB[11] = {15, 14, 13, 12, 11, 11, 10, 10, 10, 10, 9};
            for (int i = 0; i < 11; ++i)
                if (Tp > frac(kBound[i])) {
                    const int v = t == 0 ? kI[i] : kPB[i];
                    T = v ? frac(v) : Tp;
                    break;
                }
        }
        T = std::max(T, 8.0 * M + M / 2.0);
    }
    c.left[t] = std::max(0, c.left[t] - 1);
    planEntry& e = c.e[planFind(c, display)];
    e.target = T;
    e.fullness = F;
    rs.complexity = pictureComplexity(enc);
    e.complexity = rs.complexity;
    return T;
}

double planTargetImx(videoEncoder* enc, int display, int Bf)
{
    planContext& c = enc->run->plan;
    const double T = double(Bf - 4096);
    c.e[planFind(c, display)].target = T;
    enc->rate.complexity = pictureComplexity(enc);
    return T;
}

} // namespace videnc
