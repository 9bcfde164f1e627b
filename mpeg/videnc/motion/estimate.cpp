// The motion estimation of a picture: activity measure, bands of macroblock
// rows on up to eight threads, zero-motion fill and f_code adaptation.
#include "common/mpegthread.h"
#include "motion.h"
#include "videnc_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace videnc {

uint32_t mbSpatialActivity(videoEncoder* enc, const mePicture& p, mb_info* mb, const uint8_t* const src[3], int x,
                           int y)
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

// What one thread gathers, and in a split into bands alone the band it searches.
struct me_job {
    int firstLine = 0, endLine = 0;
    uint64_t activity = 0;
    int maxv[4] = {0, 0, 0, 0};   // forward x, y, backward x, y
    int counts[3] = {0, 0, 0};    // intra, bidirectional, single direction
    uint64_t costs[3] = {0, 0, 0};
};

// The caller's thread and up to eight of the crew.
constexpr int kMaxSlots = 9;

} // namespace

// One picture's search: the picture, its windows, its rows and the threads' gatherings.
struct SearchRun {
    videoEncoder* enc = nullptr;
    mePicture* pic = nullptr;
    mb_info* info = nullptr;
    int fwx = 0, fwy = 0, bwx = 0, bwy = 0;
    int jobs = 1;              // bands
    int threads = 1;           // threads taking part, the caller's (slot 0) among them
    bool scheduled = false;    // rows to any thread by the schedule; else a band a slot
    const std::atomic<int>* refRows = nullptr;
    int refReach = 0; // lines below a row's first that its search can reach in the backward reference, chroma too
    me_job job[kMaxSlots];
    RowSchedule schedule;
    // Maps its threads build beside the rows, a field a job (null: none).
    uint8_t* sideMap = nullptr;
    const uint8_t* sideSrc = nullptr;
    std::atomic<int> sideNext{0};
};

// Threads kept for the run that take the rows of a search beside the caller: each wakes when
// the generation moves, runs its slot of the posted search and checks out.
struct SearchCrew {
    struct Member {
        SearchCrew* crew;
        int slot;
        thrHandle thread;
    };
    int size = 0;
    Member member[kMaxSlots - 1];
    std::atomic<uint32_t> generation{0};
    std::atomic<int> busy{0}; // members not yet done with the posted search
    bool stop = false;        // both set before the generation moves
    SearchRun* run = nullptr;
};

namespace {

inline int magnitude(int v) { return v >= 0 ? v : -v - 1; }

uint8_t* predictionOf(videoEncoder* enc, const mePicture& p, int index)
{
    return p.predStore + size_t(index) * size_t(enc->blocksPerMb) * 64;
}

void predictInto(videoEncoder* enc, const mePicture& p, const mb_info* mb, int index, int x, int y)
{
    uint8_t* d = predictionOf(enc, p, index);
    const int vOff = enc->blocksPerMb == 6 ? 320 : enc->blocksPerMb == 8 ? 384 : 512;
    uint8_t* dst[3] = {d, d + 256, d + vOff};
    formPrediction(enc, p.fwdRec, p.bwdRec, dst, enc->lumaPitch, x, y, p.type, p.topFieldFirst, 0, mb);
}

void copyToPInfo(videoEncoder* enc, const mePicture& p, const mb_info* mb, int index)
{
    if (!enc->me.pInfo) return;
    mb_p_info* pi = reinterpret_cast<mb_p_info*>(enc->me.pInfo) + index;
    if (p.type == 1) {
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
    explicit JobRefs(const mePicture& p) : refs{p.ref[0], p.ref[1]}
    {
        refs[0].measures = refs[1].measures = &measures;
    }
};

// One macroblock of the row at line y: activity, decision, prediction and the thread's sums.
void estimateMacroblock(const SearchRun& run, me_job* j, JobRefs& r, int c, int y, const mb_info* aboveRow)
{
    videoEncoder* enc = run.enc;
    const mePicture& p = *run.pic;
    const meState& me = enc->me;
    const int type = p.type;
    const int x = 16 * c;
    const int index = (y / 16) * enc->mbCols + c;
    mb_info* mb = run.info + index;
    const uint8_t dct = mb->dctType;
    const int32_t cost = mb->cost;
    if (!((mb->flags & 2) && (mb->type & 1))) mbSpatialActivity(enc, p, mb, p.curPlanes, x, y);
    if (mb->flags & 2) {
        mb->type &= uint8_t(~2);
        mb->dctType = dct;
        mb->cost = cost;
    } else {
        mb->type = 0;
        r.measures.n = 0;
        me.decide(enc, p, &r.refs[0], &r.refs[1], p.curPlanes[0], x, y, aboveRow ? aboveRow + c : nullptr, run.fwx,
                  run.fwy, run.bwx, run.bwy, mb);
    }
    if (!(mb->type & 1)) predictInto(enc, p, mb, index, x, y);
    j->activity += uint64_t(uint32_t(mb->activity));
    const int cls = (mb->type & 1) ? 0 : (mb->type & 12) == 12 ? 1 : 2;
    ++j->counts[cls];
    j->costs[cls] += uint64_t(uint32_t(mb->cost));
    if (type == 2 || type == 1) copyToPInfo(enc, p, mb, index);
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

// Until the count passes n: a short spin (the count is usually about to), then asleep
// until it changes.
inline void waitBeyond(const std::atomic<int>& count, int n)
{
    for (int spins = 0; spins < 256; ++spins) {
        if (count.load(std::memory_order_acquire) > n) return;
        __builtin_ia32_pause();
    }
    for (int v; (v = count.load(std::memory_order_acquire)) <= n;) count.wait(v, std::memory_order_acquire);
}

// Before the row at line y: the rows of the backward reconstruction its search can reach.
inline void waitForReference(const SearchRun& run, int y)
{
    if (!run.refRows) return;
    const int need = std::min(run.enc->mbRows, (y + run.refReach) / 16 + 1);
    waitBeyond(*run.refRows, need - 1);
}

// The rows a thread takes: from the schedule, or its band alone.
void searchRows(SearchRun& run, int slot)
{
    JobRefs r(*run.pic);
    videoEncoder* enc = run.enc;
    const int cols = enc->mbCols;
    me_job* j = &run.job[slot];
    if (run.scheduled) {
        RowSchedule& s = run.schedule;
        for (int k; (k = s.next.fetch_add(1, std::memory_order_relaxed)) < s.count;) {
            const int row = s.order[k];
            const bool first = s.bandStart[row];
            const mb_info* above = first ? nullptr : run.info + (row - 1) * cols;
            waitForReference(run, 16 * row);
            for (int c = 0; c < cols; ++c) {
                if (!first) waitBeyond(s.done[row - 1], c);
                estimateMacroblock(run, j, r, c, 16 * row, above);
                s.done[row].store(c + 1, std::memory_order_release);
                s.done[row].notify_all();
            }
        }
    } else {
        for (int y = j->firstLine; y < j->endLine; y += 16) {
            const mb_info* above = y == j->firstLine ? nullptr : run.info + (y / 16 - 1) * cols;
            waitForReference(run, y);
            for (int c = 0; c < cols; ++c) estimateMacroblock(run, j, r, c, y, above);
        }
    }
    simdEnd();
}

// The run's map fields not yet taken.
void takeSideJobs(SearchRun& run)
{
    if (!run.sideMap) return;
    for (int f; (f = run.sideNext.fetch_add(1, std::memory_order_relaxed)) < 2;)
        buildBlockSumMapField(run.enc, run.sideMap, run.sideSrc, f);
}

void* crewThread(void* arg)
{
    SearchCrew::Member* m = static_cast<SearchCrew::Member*>(arg);
    SearchCrew& c = *m->crew;
    uint32_t seen = 0;
    for (;;) {
        c.generation.wait(seen, std::memory_order_acquire);
        seen = c.generation.load(std::memory_order_acquire);
        if (c.stop) return nullptr;
        SearchRun& run = *c.run;
        if (m->slot < run.threads) {
            takeSideJobs(run);
            searchRows(run, m->slot);
        }
        if (c.busy.fetch_sub(1, std::memory_order_acq_rel) == 1) c.busy.notify_all();
    }
}

// The run's crew, started at the first search that splits into bands: a thread for each
// processor beside the caller's, at most eight; threads that cannot start are left out.
SearchCrew* crewOf(videoEncoder* enc)
{
    meState& me = enc->me;
    if (me.crew) return me.crew;
    void* mem = enc->rc.malloc_fn(sizeof(SearchCrew));
    if (!mem) return nullptr;
    SearchCrew* c = new (mem) SearchCrew;
    const int wanted = std::clamp(thrCpuCount(0) - 1, 0, kMaxSlots - 1);
    for (int i = 0; i < wanted; ++i) {
        SearchCrew::Member& m = c->member[c->size];
        m.crew = c;
        m.slot = c->size + 1;
        if (thrCreate(&m.thread, crewThread, &m) == 0) ++c->size;
    }
    me.crew = c;
    return c;
}

void crewPost(SearchCrew& c, SearchRun* run)
{
    c.run = run;
    c.busy.store(c.size, std::memory_order_relaxed);
    c.generation.fetch_add(1, std::memory_order_release);
    c.generation.notify_all();
}

void crewWait(SearchCrew& c)
{
    for (int b; (b = c.busy.load(std::memory_order_acquire)) != 0;) c.busy.wait(b, std::memory_order_acquire);
}

// A run's bands and its threads: the caller and `helpers` of the crew. Rows that follow the
// reference's coded rows go out top down, the others band by band.
void planRun(SearchRun& run, int helpers)
{
    videoEncoder* enc = run.enc;
    meState& me = enc->me;
    const int jobs = std::clamp(thrCpuCount(0), 1, 8);
    const int height = enc->codedHeight;
    const int band = ((height / jobs) / 16) * 16;
    run.jobs = jobs;
    for (int i = 0; i < kMaxSlots; ++i) run.job[i] = me_job{};
    // With more than one band every thread takes rows of any band (the last band holds the
    // remainder rows, up to twice the others); split into bands alone, a band a thread.
    run.scheduled = jobs > 1 && me.rowThreads >= 0 && height / 16 <= kMaxScheduledRows;
    if (run.scheduled) {
        RowSchedule& s = run.schedule;
        s.count = 0;
        s.next.store(0, std::memory_order_relaxed);
        for (int depth = 0; depth * 16 < height; ++depth)
            for (int i = 0; i < jobs; ++i) {
                const int y = i * band + 16 * depth, end = i == jobs - 1 ? height : (i + 1) * band;
                if (y >= end) continue;
                s.order[s.count++] = int16_t(y / 16);
                s.bandStart[y / 16] = depth == 0;
            }
        if (run.refRows)
            for (int k = 0; k < s.count; ++k) s.order[k] = int16_t(k);
        for (int k = 0; k < s.count; ++k) s.done[k].store(0, std::memory_order_relaxed);
        run.threads = 1 + helpers;
        if (me.rowThreads > 0) run.threads = std::min(run.threads, me.rowThreads);
    } else {
        for (int i = 0; i < jobs; ++i) {
            run.job[i].firstLine = i * band;
            run.job[i].endLine = i == jobs - 1 ? height : (i + 1) * band;
        }
        run.threads = std::min(jobs, 1 + helpers);
    }
}

void applyFcodes(const videoEncoder* enc, mePicture& p, const int m[4])
{
    const int type = p.type;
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
void holdFramePredictors(const videoEncoder* enc, mePicture& p, const mb_info* info)
{
    const int type = p.type;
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


// The statistics, f_codes and processor state after a run's rows.
void gatherRun(SearchRun& run)
{
    videoEncoder* enc = run.enc;
    mePicture& p = *run.pic;
    int m[4] = {0, 0, 0, 0};
    for (int i = 0; i < kMaxSlots; ++i) {
        const me_job& j = run.job[i];
        p.activitySum += j.activity;
        p.intraCount += j.counts[0];
        p.bidirCount += j.counts[1];
        p.singleCount += j.counts[2];
        p.intraCost += j.costs[0];
        p.bidirCost += j.costs[1];
        p.singleCost += j.costs[2];
        for (int k = 0; k < 4; ++k) m[k] = std::max(m[k], j.maxv[k]);
    }
    simdEnd();
    applyFcodes(enc, p, m);
    holdFramePredictors(enc, p, run.info);
}

// What a picture's search does before its rows; false when it has none to search (zero
// motion, no up-front search, field pictures), its results then already in p.
bool beginSearch(videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy)
{
    if (p.zeroMotion) {
        fillZeroMotion(enc, p, info);
        return false;
    }
    p.intraCount = p.singleCount = p.bidirCount = 0;
    p.activitySum = p.intraCost = p.singleCost = p.bidirCost = 0;
    if (p.type == 2 || p.type == 3) fieldScaleTable(p.scale, p.type, p.bCount, p.bIndex, enc->cfg.s.topfirst != 0);
    if (!enc->cfg.s.motion_estimation) {
        const int m[4] = {2 * fwx, 2 * fwy, 2 * bwx, 2 * bwy};
        applyFcodes(enc, p, m);
        return false;
    }
    if (p.pictureStructure != 3) {
        std::fputs("FIELD_PICTURE : UNSUPPORTED", stdout);
        const int m[4] = {0, 0, 0, 0};
        applyFcodes(enc, p, m);
        return false;
    }
    return true;
}

void setUpRun(SearchRun& run, videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy)
{
    run.enc = enc;
    run.pic = &p;
    run.info = info;
    run.fwx = fwx, run.fwy = fwy, run.bwx = bwx, run.bwy = bwy;
    run.refRows = nullptr;
    run.refReach = 0;
    run.sideMap = nullptr;
    run.sideSrc = nullptr;
}

} // namespace

int fillZeroMotion(videoEncoder* enc, mePicture& me, mb_info* info)
{
    const mePicture& p = me;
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
                predictInto(enc, p, mb, r * cols + c, 16 * c, 16 * r);
            }
    }
    me.intraCost = me.singleCost = me.bidirCost = 0;
    if (me.type == 2 || me.type == 3) {
        me.fcode[0][0] = me.fcode[0][1] = 1;
        if (me.type == 3) me.fcode[1][0] = me.fcode[1][1] = 1;
    }
    return 1;
}

int motionEstimate(videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy)
{
    // Intra and forward-only searches read no backward map: a pending one is built beside them.
    meState& me = enc->me;
    if (p.codingKind != 1 && p.codingKind != 2) finishPendingMaps(enc);
    if (!beginSearch(enc, p, info, fwx, fwy, bwx, bwy)) return 1;
    SearchRun run;
    setUpRun(run, enc, p, info, fwx, fwy, bwx, bwy);
    SearchCrew* crew = thrCpuCount(0) > 1 ? crewOf(enc) : nullptr;
    planRun(run, crew ? crew->size : 0);
    if (run.threads > 1 && me.pendingMap) {
        run.sideMap = me.pendingMap;
        run.sideSrc = me.pendingMapSrc;
        run.sideNext.store(0, std::memory_order_relaxed);
        me.pendingMap = nullptr;
        me.pendingMapSrc = nullptr;
    }
    if (run.threads > 1) crewPost(*crew, &run);
    takeSideJobs(run);
    searchRows(run, 0);
    // Split into bands alone, the bands without a thread run here.
    if (!run.scheduled)
        for (int i = run.threads; i < run.jobs; ++i) searchRows(run, i);
    if (run.threads > 1) crewWait(*crew);
    finishPendingMaps(enc);
    gatherRun(run);
    return 1;
}

int motionEstimatePicture(videoEncoder* enc, mb_info* info, int fwx, int fwy, int bwx, int bwy)
{
    mePicture& p = enc->me;
    const videoPictureValues& v = enc->pic;
    p.type = v.pictureCodingType;
    p.framePredFrameDct = v.framePredFrameDct;
    p.pictureStructure = v.pictureStructure;
    p.topFieldFirst = v.topFieldFirst;
    std::memcpy(p.fcode, v.fcode, sizeof p.fcode);
    motionEstimate(enc, p, info, fwx, fwy, bwx, bwy);
    std::memcpy(enc->pic.fcode, p.fcode, sizeof p.fcode);
    return 1;
}

bool motionSearchCanRunAlone(videoEncoder* enc)
{
    if (thrCpuCount(0) < 2 || enc->me.rowThreads < 0 || enc->codedHeight / 16 > kMaxScheduledRows) return false;
    const SearchCrew* crew = crewOf(enc);
    return crew && crew->size > 0 && std::clamp(thrCpuCount(0), 1, 8) > 1;
}

void motionSearchStart(videoEncoder* enc, mePicture& p, mb_info* info, int fwx, int fwy, int bwx, int bwy,
                       const std::atomic<int>* refRows)
{
    meState& me = enc->me;
    if (!me.running) {
        void* mem = enc->rc.malloc_fn(sizeof(SearchRun));
        if (!mem) {
            motionEstimate(enc, p, info, fwx, fwy, bwx, bwy);
            return;
        }
        me.running = new (mem) SearchRun;
    }
    finishPendingMaps(enc);
    SearchRun& run = *me.running;
    setUpRun(run, enc, p, info, fwx, fwy, bwx, bwy);
    run.threads = 0; // not under way until posted
    if (!beginSearch(enc, p, info, fwx, fwy, bwx, bwy)) return;
    SearchCrew& crew = *crewOf(enc);
    if (refRows) {
        run.refRows = refRows;
        run.refReach = std::max(p.limit[1][1], 0) + 32;
    }
    planRun(run, crew.size);
    // Slot 0 stays the caller's: it joins when it finishes the search.
    crewPost(crew, &run);
}

void motionSearchFinish(videoEncoder* enc)
{
    if (!enc->me.running) return; // no room for it: the search ran at its start
    SearchRun& run = *enc->me.running;
    if (run.threads == 0) return;
    searchRows(run, 0);
    crewWait(*enc->me.crew);
    run.threads = 0;
    gatherRun(run);
}

void freeSearchThreads(videoEncoder* enc)
{
    meState& me = enc->me;
    if (SearchCrew* c = me.crew) {
        crewWait(*c);
        c->stop = true;
        c->generation.fetch_add(1, std::memory_order_release);
        c->generation.notify_all();
        for (int i = 0; i < c->size; ++i) {
            thrJoin(&c->member[i].thread, 0);
            thrNoop(&c->member[i].thread);
        }
        c->~SearchCrew();
        enc->rc.free_fn(c);
        me.crew = nullptr;
    }
    if (me.running) {
        me.running->~SearchRun();
        enc->rc.free_fn(me.running);
        me.running = nullptr;
    }
}

} // namespace videnc
