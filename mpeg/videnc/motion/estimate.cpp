// The motion estimation of a picture: activity measure, bands of macroblock
// rows on up to eight threads, zero-motion fill and f_code adaptation.
#include "common/mpegthread.h"
#include "motion.h"
#include "videnc_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace videnc {

uint32_t mbSpatialActivity(videoEncoder* enc, mb_info* mb, const uint8_t* const src[3], int x, int y)
{
    const kernelTable& k = enc->k;
    const int lp = enc->lumaPitch;
    const uint8_t* Y = src[0] + y * lp + x;
    // v, s: the frame blocks' measures and sums, then the field blocks'.
    uint32_t v[8], s[8];
    const MbVariancesFn both = enc->me.k.kMbVariances;
    if (both) {
        both(Y, lp, v, s);
    } else {
        k.kVariance8x8(Y, lp, &v[0], &s[0]);
        k.kVariance8x8(Y + 8, lp, &v[1], &s[1]);
        k.kVariance8x8(Y + 8 * lp, lp, &v[2], &s[2]);
        k.kVariance8x8(Y + 8 * lp + 8, lp, &v[3], &s[3]);
    }
    uint32_t mn = std::min({v[0], v[1], v[2], v[3]}), mx = std::max({v[0], v[1], v[2], v[3]});
    uint32_t V = v[0] + v[1] + v[2] + v[3];
    uint32_t upper = s[0] + s[1], lower = s[2] + s[3];
    mb->dctType = 0;
    const videoPictureValues& p = enc->pic;
    if (!p.framePredFrameDct && p.pictureStructure == 3 && V > 147455) {
        uint32_t* f = v + 4;
        uint32_t* fs = s + 4;
        if (!both) {
            k.kVariance8x8(Y, 2 * lp, &f[0], &fs[0]);
            k.kVariance8x8(Y + 8, 2 * lp, &f[1], &fs[1]);
            k.kVariance8x8(Y + lp, 2 * lp, &f[2], &fs[2]);
            k.kVariance8x8(Y + lp + 8, 2 * lp, &f[3], &fs[3]);
        }
        const uint32_t F = f[0] + f[1] + f[2] + f[3];
        if (F + F / 64 < V) {
            mb->dctType = 1;
            V = F;
            mn = std::min({f[0], f[1], f[2], f[3]});
            mx = std::max({f[0], f[1], f[2], f[3]});
            upper = fs[0] + fs[1];
            lower = fs[2] + fs[3];
        }
    }
    const uint32_t L = (V + 2) >> 2;
    const uint32_t luma = (L + 7) >> 4;
    uint32_t activity = luma;
    if (!enc->mpeg2) {
        const int cp = enc->chromaPitch;
        const int off = (y >> 1) * cp + (x >> 1);
        uint32_t u, w, su, sw;
        k.kVariance8x8(src[1] + off, cp, &u, &su);
        k.kVariance8x8(src[2] + off, cp, &w, &sw);
        mn = std::min({mn, u, w});
        mx = std::max({mx, u, w});
        const uint32_t K = u + w + L;
        activity = (K + K / 2 + 7) >> 5;
    }
    mb->minMeasure = (mn + 7) >> 4;
    mb->maxMeasure = (mx + 7) >> 4;
    mb->activity = int32_t(activity);
    mb->cost = int32_t(luma);
    mb->sums[0] = uint16_t(upper);
    mb->sums[1] = uint16_t(lower);
    return luma;
}

int fcodeForRange(int r)
{
    for (int f = 1; f <= 9; ++f)
        if (r <= (16 << (f - 1)) - 1) return f;
    return 1;
}

void fieldScaleTable(int32_t t[8], int type, int n, int i, bool tff)
{
    auto R = [](int a, int b) { return b ? (256 * a + b / 2) / b : 0; };
    std::fill(t, t + 8, 0);
    if (type == 2) {
        const int Ff = 2 * (n + 1);
        t[0] = R(Ff, Ff - 1), t[1] = R(Ff, Ff + 1), t[4] = R(Ff - 1, Ff), t[5] = R(Ff + 1, Ff);
    } else if (type == 3) {
        const int Ff = 2 * (i + 1), Fb = 2 * (n - i);
        t[0] = R(Ff, Ff - 1), t[1] = R(Ff, Ff + 1), t[2] = R(Fb, Fb + 1), t[3] = R(Fb, Fb - 1);
        t[4] = R(Ff - 1, Ff), t[5] = R(Ff + 1, Ff), t[6] = R(Fb + 1, Fb), t[7] = R(Fb - 1, Fb);
    }
    if (!tff)
        for (int k = 0; k < 8; k += 2) std::swap(t[k], t[k + 1]);
}

namespace {

// The rows of the bands in the order they are handed out: the bands' first rows, then their
// second rows, and so on, so that the row above a row of a band was always handed out
// before it. A row waits, column by column, for the row above it in its band: the bands'
// decisions are those of one thread per band, while every thread takes rows of any band.
constexpr int kMaxScheduledRows = 512;
struct RowSchedule {
    int count = 0;
    int16_t order[kMaxScheduledRows];
    bool bandStart[kMaxScheduledRows];
    std::atomic<int> next{0};
    std::atomic<int> done[kMaxScheduledRows]; // macroblocks of the row decided
};

struct me_job {
    videoEncoder* enc;
    mb_info* info;
    int fwx, fwy, bwx, bwy;
    int firstLine, endLine;
    thrHandle thread;
    bool started;
    uint64_t activity;
    int maxv[4];   // forward x, y, backward x, y
    int counts[3]; // intra, bidirectional, single direction
    uint64_t costs[3];
    RowSchedule* rows; // null: the band firstLine .. endLine alone
};

inline int magnitude(int v) { return v >= 0 ? v : -v - 1; }

uint8_t* predictionOf(videoEncoder* enc, int index)
{
    return enc->me.predStore + size_t(index) * size_t(enc->blocksPerMb) * 64;
}

void predictInto(videoEncoder* enc, const mb_info* mb, int index, int x, int y)
{
    uint8_t* p = predictionOf(enc, index);
    const int vOff = enc->blocksPerMb == 6 ? 320 : enc->blocksPerMb == 8 ? 384 : 512;
    uint8_t* dst[3] = {p, p + 256, p + vOff};
    formPrediction(enc, enc->me.fwdRec, enc->me.bwdRec, dst, enc->lumaPitch, x, y, enc->pic.pictureCodingType, 0, 0,
                   mb);
}

void copyToPInfo(videoEncoder* enc, const mb_info* mb, int index)
{
    if (!enc->me.pInfo) return;
    mb_p_info* pi = reinterpret_cast<mb_p_info*>(enc->me.pInfo) + index;
    if (enc->pic.pictureCodingType == 1) {
        pi->type = 0;
        return;
    }
    pi->type = mb->type;
    pi->motionType = mb->motionType;
    pi->mv[0] = mb->mv[0][0][0];
    pi->mv[1] = mb->mv[0][0][1];
    pi->mv[2] = mb->mv[0][1][0];
    pi->mv[3] = mb->mv[0][1][1];
    pi->select[0] = int8_t(mb->fieldSelect[0][0]);
    pi->select[1] = int8_t(mb->fieldSelect[0][1]);
}

// The references of a searching thread, with its own block measures.
struct JobRefs {
    BlockMeasures measures;
    me_reference refs[2];
    explicit JobRefs(const meState& me) : refs{me.ref[0], me.ref[1]}
    {
        refs[0].measures = refs[1].measures = &measures;
    }
};

// One macroblock of the row at line y: activity, decision, prediction and the job's sums.
void estimateMacroblock(me_job* j, JobRefs& r, int c, int y, const mb_info* aboveRow)
{
    videoEncoder* enc = j->enc;
    meState& me = enc->me;
    const int type = enc->pic.pictureCodingType;
    const int x = 16 * c;
    const int index = (y / 16) * enc->mbCols + c;
    mb_info* mb = j->info + index;
    const uint8_t dct = mb->dctType;
    const int32_t cost = mb->cost;
    if (!((mb->flags & 2) && (mb->type & 1))) mbSpatialActivity(enc, mb, me.curPlanes, x, y);
    if (mb->flags & 2) {
        mb->type &= uint8_t(~2);
        mb->dctType = dct;
        mb->cost = cost;
    } else {
        mb->type = 0;
        r.measures.n = 0;
        me.decide(enc, &r.refs[0], &r.refs[1], me.curPlanes[0], x, y, aboveRow ? aboveRow + c : nullptr, j->fwx,
                  j->fwy, j->bwx, j->bwy, mb);
    }
    if (!(mb->type & 1)) predictInto(enc, mb, index, x, y);
    j->activity += uint64_t(uint32_t(mb->activity));
    const int cls = (mb->type & 1) ? 0 : (mb->type & 12) == 12 ? 1 : 2;
    ++j->counts[cls];
    j->costs[cls] += uint64_t(uint32_t(mb->cost));
    if (type == 2 || type == 1) copyToPInfo(enc, mb, index);
    if (!(mb->type & 1)) {
        for (int d = 0; d < 2; ++d) {
            if (!(mb->type & (d == 0 ? 8 : 4))) continue;
            for (int f = 0; f < (mb->motionType == 1 ? 2 : 1); ++f) {
                j->maxv[2 * d] = std::max(j->maxv[2 * d], magnitude(mb->mv[f][d][0]));
                const int vy = mb->motionType == 1 ? mb->mv[f][d][1] >> 1 : mb->mv[f][d][1];
                j->maxv[2 * d + 1] = std::max(j->maxv[2 * d + 1], magnitude(vy));
            }
        }
    }
}

// Until the row has decided more than c macroblocks: a short spin (the row above is
// usually a macroblock or two ahead), then asleep until its count changes.
inline void waitForColumn(const std::atomic<int>& done, int c)
{
    for (int spins = 0; spins < 256; ++spins) {
        if (done.load(std::memory_order_acquire) > c) return;
        __builtin_ia32_pause();
    }
    for (int v; (v = done.load(std::memory_order_acquire)) <= c;) done.wait(v, std::memory_order_acquire);
}

int motionEstimateRows(me_job* j)
{
    JobRefs r(j->enc->me);
    const int cols = j->enc->mbCols;
    if (RowSchedule* s = j->rows) {
        for (int k; (k = s->next.fetch_add(1, std::memory_order_relaxed)) < s->count;) {
            const int row = s->order[k];
            const bool first = s->bandStart[row];
            const mb_info* above = first ? nullptr : j->info + (row - 1) * cols;
            for (int c = 0; c < cols; ++c) {
                if (!first) waitForColumn(s->done[row - 1], c);
                estimateMacroblock(j, r, c, 16 * row, above);
                s->done[row].store(c + 1, std::memory_order_release);
                s->done[row].notify_all();
            }
        }
        return 0;
    }
    for (int y = j->firstLine; y < j->endLine; y += 16) {
        const mb_info* above = y == j->firstLine ? nullptr : j->info + (y / 16 - 1) * cols;
        for (int c = 0; c < cols; ++c) estimateMacroblock(j, r, c, y, above);
    }
    return 0;
}

void* meRowThread(void* arg)
{
    motionEstimateRows(static_cast<me_job*>(arg));
    return nullptr;
}

void applyFcodes(videoEncoder* enc, const int m[4])
{
    videoPictureValues& p = enc->pic;
    const int type = p.pictureCodingType;
    if (type != 2 && type != 3) return;
    for (int d = 0; d < (type == 3 ? 2 : 1); ++d) {
        const int fh = fcodeForRange(m[2 * d]), fv = fcodeForRange(m[2 * d + 1]);
        if (enc->mpeg2) {
            p.fcode[d][0] = fh;
            p.fcode[d][1] = fv;
        } else {
            p.fcode[d][0] = p.fcode[d][1] = std::max(fh, fv);
        }
    }
}

// A frame vector that follows a field vector is decoded against the field vector's
// vertical component doubled, which can lie outside the range of a vertical f_code that
// only holds the field vectors themselves. ISO/IEC 13818-2 (7.6.3.1) folds such a
// prediction back into the range, but decoders that take a zero delta as "repeat the
// predictor" (FFmpeg's among them) then use the doubled value as it is. Where a frame
// vector would be coded with that zero delta, the vertical f_code grows until the
// predictor lies in its range. The walk follows the decisions in coding order, one slice
// per macroblock row; macroblocks that coding turns intra or skips only reset predictors.
void holdFramePredictors(videoEncoder* enc, const mb_info* info)
{
    videoPictureValues& p = enc->pic;
    const int type = p.pictureCodingType;
    if (!enc->mpeg2 || p.pictureStructure != 3 || p.framePredFrameDct || (type != 2 && type != 3)) return;
    for (int d = 0; d < (type == 3 ? 2 : 1); ++d) {
        const int bit = d == 0 ? 8 : 4;
        for (bool grown = true; grown && p.fcode[d][1] < 9;) {
            grown = false;
            const int fval = 1 << (p.fcode[d][1] - 1), high = 16 * fval - 1, low = -16 * fval, range = 32 * fval;
            for (int r = 0; r < enc->mbRows && !grown; ++r) {
                int pmv = 0;
                for (int c = 0; c < enc->mbCols; ++c) {
                    const mb_info* mb = info + r * enc->mbCols + c;
                    if ((mb->type & 1) || (type == 2 && !(mb->type & 8))) {
                        pmv = 0;
                        continue;
                    }
                    if (!(mb->type & bit)) continue;
                    const int v = mb->mv[0][d][1];
                    if (mb->motionType == 1) {
                        pmv = 2 * (v >> 1);
                        continue;
                    }
                    if ((pmv < low || pmv > high) && (v - pmv == range || v - pmv == -range)) {
                        ++p.fcode[d][1];
                        grown = true;
                        break;
                    }
                    pmv = v;
                }
            }
        }
    }
}

} // namespace

int fillZeroMotion(videoEncoder* enc, mb_info* info, int, int, int, int)
{
    meState& me = enc->me;
    const videoPictureValues& p = enc->pic;
    const int mode = me.zeroMotion;
    if (p.pictureStructure != 3) {
        std::fputs("FIELD_PICTURE : UNSUPPORTED", stdout);
    } else {
        const int cols = enc->mbCols, rows = enc->mbRows;
        const bool tff = p.topFieldFirst != 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                mb_info* mb = info + r * cols + c;
                mb->type = 0;
                mb->minMeasure = 0;
                std::memset(mb->mv, 0, sizeof mb->mv);
                std::memset(mb->fieldSelect, 0, sizeof mb->fieldSelect);
                const int d = mode == 1 ? 0 : 1;
                mb->type = mode == 1 ? 8 : 4;
                if (p.framePredFrameDct) {
                    mb->motionType = 2;
                } else {
                    mb->motionType = 1;
                    if ((mode == 1 && !tff) || (mode == 2 && tff)) {
                        if (r != rows - 1) mb->mv[1][d][1] = 3;
                    } else {
                        mb->fieldSelect[0][d] = mb->fieldSelect[1][d] = 1;
                        if (r != 0) mb->mv[0][d][1] = -1;
                    }
                }
                // The B picture's prediction too: its decoded picture is that prediction.
                predictInto(enc, mb, r * cols + c, 16 * c, 16 * r);
            }
    }
    me.intraCost = me.singleCost = me.bidirCost = 0;
    videoPictureValues& pv = enc->pic;
    if (pv.pictureCodingType == 2 || pv.pictureCodingType == 3) {
        pv.fcode[0][0] = pv.fcode[0][1] = 1;
        if (pv.pictureCodingType == 3) pv.fcode[1][0] = pv.fcode[1][1] = 1;
    }
    return 1;
}

int motionEstimatePicture(videoEncoder* enc, mb_info* info, int fwx, int fwy, int bwx, int bwy)
{
    meState& me = enc->me;
    if (me.zeroMotion) return fillZeroMotion(enc, info, fwx, fwy, bwx, bwy);
    me.intraCount = me.singleCount = me.bidirCount = 0;
    me.activitySum = me.intraCost = me.singleCost = me.bidirCost = 0;
    const int type = enc->pic.pictureCodingType;
    if (type == 2 || type == 3) fieldScaleTable(me.scale, type, me.bCount, me.bIndex, enc->cfg.s.topfirst != 0);
    int m[4] = {0, 0, 0, 0};
    if (!enc->cfg.s.motion_estimation) {
        m[0] = 2 * fwx, m[1] = 2 * fwy, m[2] = 2 * bwx, m[3] = 2 * bwy;
    } else if (enc->pic.pictureStructure != 3) {
        std::fputs("FIELD_PICTURE : UNSUPPORTED", stdout);
    } else {
        const int jobs = std::clamp(thrCpuCount(0), 1, 8);
        const int height = enc->codedHeight;
        const int band = ((height / jobs) / 16) * 16;
        me_job job[8];
        for (int i = 0; i < jobs; ++i) {
            job[i] = me_job{enc,
                            info,
                            fwx,
                            fwy,
                            bwx,
                            bwy,
                            i * band,
                            i == jobs - 1 ? height : (i + 1) * band,
                            {},
                            false,
                            0,
                            {0, 0, 0, 0},
                            {0, 0, 0},
                            {0, 0, 0},
                            nullptr};
        }
        // With more than one band every thread takes rows of any band (the last band holds the
        // remainder rows, up to twice the others).
        RowSchedule schedule;
        const int threads = me.rowThreads > 0 ? std::min(me.rowThreads, jobs) : jobs;
        if (jobs > 1 && me.rowThreads >= 0 && height / 16 <= kMaxScheduledRows) {
            for (int depth = 0; depth * 16 < height; ++depth)
                for (int i = 0; i < jobs; ++i) {
                    const int y = job[i].firstLine + 16 * depth;
                    if (y >= job[i].endLine) continue;
                    schedule.order[schedule.count++] = int16_t(y / 16);
                    schedule.bandStart[y / 16] = depth == 0;
                }
            for (int k = 0; k < schedule.count; ++k) schedule.done[k].store(0, std::memory_order_relaxed);
            for (int i = 0; i < jobs; ++i) {
                job[i].rows = &schedule;
                job[i].firstLine = job[i].endLine = 0; // no band of its own
            }
        }
        const int started = job[0].rows ? threads : jobs;
        for (int i = 1; i < started; ++i)
            job[i].started = (job[i].rows || job[i].firstLine < job[i].endLine) &&
                             thrCreate(&job[i].thread, meRowThread, &job[i]) == 0;
        motionEstimateRows(&job[0]);
        // A band whose thread could not start runs here (scheduled rows: job 0 took them).
        for (int i = 1; i < jobs; ++i)
            if (!job[i].started && !job[i].rows) motionEstimateRows(&job[i]);
        for (int i = 0; i < jobs; ++i) {
            if (i > 0 && job[i].started) {
                thrJoin(&job[i].thread, 0);
                thrNoop(&job[i].thread);
            }
            me.activitySum += job[i].activity;
            me.intraCount += job[i].counts[0];
            me.bidirCount += job[i].counts[1];
            me.singleCount += job[i].counts[2];
            me.intraCost += job[i].costs[0];
            me.bidirCost += job[i].costs[1];
            me.singleCost += job[i].costs[2];
            for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], job[i].maxv[k]);
        }
    }
    simdEnd();
    applyFcodes(enc, m);
    if (enc->cfg.s.motion_estimation) holdFramePredictors(enc, info);
    return 1;
}

} // namespace videnc
