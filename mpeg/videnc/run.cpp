// Run initialisation, buffers, the end of a run and its statistics.
#include "videnc_run.h"
#include "rawpic_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace videnc {

namespace {

void* runAlloc(videoEncoder* enc, size_t n) { return enc->rc.malloc_fn(n); }

// A rate of zero or below reads as 25, which keeps divisions by the result valid.
double runFrameRate(const videoEncoder* enc) { return enc->cfg.fps > 0 ? enc->cfg.fps : 25.0; }

// Frames per second for the bit-rate figures of the statistics.
double statsRate(const videoEncoder* enc)
{
    // Pulldown fixes the rate whatever cfg.fps says: 25 for modes 6 and 7, 24000/1001 for the
    // other nonzero modes.
    const int pd = enc->cfg.s.pulldown;
    if (pd == 0) return runFrameRate(enc);
    if (pd == 6 || pd == 7) return 25.0;
    return 23.97602397602398;
}

} // namespace

// Puts three planes in one allocation and returns 1, or 0 when memory runs out. The slot owns only
// `block`; the plane pointers lie inside it and must not be freed. Chroma format 1 halves width
// and height, 3 halves neither, and other values halve the width alone.
int videoAllocPicture(videoEncoder* enc, videoFrameSlot* slot, int w, int h, int chromaFormat)
{
    const int cw = chromaFormat == 3 ? w : w / 2;
    const int ch = chromaFormat == 1 ? h / 2 : h;
    // Two spare lines below each plane let the field-order shift repeat a line.
    const size_t ySize = size_t(w) * size_t(h + 2), cSize = size_t(cw) * size_t(ch + 2);
    // Each of the three alignments below can skip up to 31 bytes; the 4160 extra bytes cover that.
    const size_t size = ySize + 2 * cSize + 4160;
    auto* block = static_cast<uint8_t*>(runAlloc(enc, size));
    if (!block) {
        // A null block tells videoFreeRun that there is nothing to free in this slot.
        slot->block = nullptr;
        slot->blockSize = 0;
        return 0;
    }
    // Rounds an address up to a multiple of a, which must be a power of two: 0x1005 with 32
    // becomes 0x1020.
    auto up = [](uint8_t* p, uintptr_t a) {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~(a - 1));
    };
    uint8_t* y = up(block, 32);
    uint8_t* u = up(y + ySize, 32);
    uint8_t* v = up(u + cSize, 32);
    // Luma 16 with chroma 128 is video black, so a picture holds defined samples before its first
    // use.
    std::memset(y, 16, ySize);
    std::memset(u, 128, cSize);
    std::memset(v, 128, cSize);
    slot->block = block;
    slot->blockSize = size;
    slot->origin[0] = slot->planes[0] = y;
    slot->origin[1] = slot->planes[1] = u;
    slot->origin[2] = slot->planes[2] = v;
    slot->pitch[0] = slot->width[0] = w;
    slot->pitch[1] = slot->pitch[2] = slot->width[1] = slot->width[2] = cw;
    slot->height[0] = h;
    slot->height[1] = slot->height[2] = ch;
    return 1;
}

void planSetRate(videoEncoder* enc, double f, int kind)
{
    // The limits are whole frame counts, rounded inwards: 29.97 frames per second gives vMax 29
    // and vMin 12 (from 11.988).
    vobuVerifier& v = enc->rate.vobu;
    v.vMax = static_cast<int>(std::floor(f));
    v.vMin = static_cast<int>(std::ceil(0.4 * f));
    v.kind = kind;
}

namespace {

void opIntake(videoEncoder* enc, int qi) { planIntake(enc, qi); }

int opDecide(videoEncoder* enc, int count, int flush, int* type, int* entry)
{
    return planDecide(enc, count, flush, type, entry);
}

uint32_t opFlags(videoEncoder* enc, int display) { return planFlagsOf(enc, display); }

int opSceneMark(videoEncoder* enc, int display) { return planSceneMarkOf(enc, display); }

int opReconsider(videoEncoder* enc, int display, int allow, const int means[4])
{
    return planReconsider(enc, display, allow, means);
}

double opTarget(videoEncoder* enc, int display, int F)
{
    // This option flag swaps the target calculation only; the other operations stay the same.
    if (enc->cfg.s.option_flags & 0x1000000) return planTargetImx(enc, display, F);
    return planTarget(enc, display, F);
}

void opPictureDone(videoEncoder* enc, int display) { planPictureDone(enc, display); }

} // namespace

void videoInitRateControl(videoEncoder* enc, int n)
{
    videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    rcSequenceInit(enc);
    // Flag 0x10000 overrides the configured video type with kind 4.
    planSetRate(enc, runFrameRate(enc), (s.option_flags & 0x10000) ? 4 : s.video_type);
    planReset(enc, n);
    r->anchorCounter = 0;
    r->closedGop = true;
    // The table is filled by position, so this order must follow the members of videoPlanOps.
    r->ops =
        videoPlanOps{opIntake, opDecide, opFlags, opSceneMark, opReconsider, opTarget, opPictureDone, videoPlanRelease};
    videoChoosePass(enc);
}

// Also undoes a half-finished videoInitEncoder, which is why each resource is tested first;
// pointers not yet set must be null from the construction of videoRun. The encoding thread must
// have ended before this call, since nothing here joins it.
void videoFreeRun(videoEncoder* enc)
{
    videoRun* r = enc->run;
    if (!r) return;
    if (r->slots) {
        // N + 4 matches the count allocated in videoInitEncoder: the queue's slots and four
        // working pictures.
        for (int i = 0; i < r->N + 4; ++i) {
            videoFrameSlot& sl = r->slots[i];
            if (sl.sourceDesc) videoDescriptorDone(sl.sourceDesc, 0x100);
            if (sl.decodedDesc) videoDescriptorDone(sl.decodedDesc, 0x100);
            // A completion still attached is finished in one of two ways: its callback runs, or,
            // without one, bit 0x100 is set in its flags.
            if (sl.completion) {
                if (sl.completion->callback)
                    sl.completion->callback(sl.completion);
                else
                    sl.completion->flags |= 0x100;
            }
            if (sl.block) enc->rc.free_fn(sl.block);
            // The slots were made by placement new in raw memory, so their destructors are called
            // by hand before the array goes back.
            sl.~videoFrameSlot();
        }
        enc->rc.free_fn(r->slots);
    }
    videoFreeCodedDecoder(enc);
    if (r->rawRef) fifoDelete(r->rawRef);
    if (r->rawB) fifoDelete(r->rawB);
    // A search made ahead waits for no more rows of its anchor; the threads end after it.
    enc->reconstructedRows = nullptr;
    // The value is stored before the wake-up, because a woken waiter compares it again and would
    // go back to sleep on the old one.
    r->anchorRows.store(enc->mbRows, std::memory_order_release);
    r->anchorRows.notify_all();
    freeMotionSearch(enc);
    if (r->mbInfo) enc->rc.free_fn(r->mbInfo);
    if (r->mbPInfo) enc->rc.free_fn(r->mbPInfo);
    if (r->mbInfoAhead) enc->rc.free_fn(r->mbInfoAhead);
    if (r->predAhead) enc->rc.free_fn(r->predAhead);
    enc->me.pInfo = nullptr;
    vcsdFree(r->detector);
    r->detector = nullptr;
    // The flag is set only after both semaphores exist, so a run that failed earlier skips this.
    if (r->semaphores) {
        thrSemDestroy(&r->queued);
        thrSemDestroy(&r->freeSlots);
    }
    const mpegFreeFn release = enc->rc.free_fn;
    r->~videoRun();
    release(r);
    // With the pointer cleared, a second call returns at once.
    enc->run = nullptr;
    // The user data belongs to the encoder, not the run, and has its own lock. clear() alone would
    // keep the capacity, so the vector is also asked to shrink.
    std::lock_guard<videoLock> lock(enc->seqUserDataLock);
    enc->seqUserData.clear();
    enc->seqUserData.shrink_to_fit();
}

// Returns 0, or 2 on failure. Once the run object exists, failures pass through videoFreeRun, so
// the caller has no partial run to undo. The thread starts last, when the buffers, the rate
// control and the semaphores it shares are ready.
int videoInitEncoder(videoEncoder* enc, bsWriter* writer)
{
    const mpeg_v_settings& s = enc->cfg.s;
    void* mem = runAlloc(enc, sizeof(videoRun));
    if (!mem) {
        enc->rc.err_printf("V000:Cannot allocate memory for v_content");
        return 2;
    }
    videoRun* r = new (mem) videoRun;
    enc->run = r;
    auto fail = [&](const char* message) {
        enc->rc.err_printf(message);
        videoFreeRun(enc);
        return 2;
    };
    if (videoSetUpCoding(enc, writer)) return fail("V000:Cannot allocate memory for the quantiser tables");
    r->dropCounter = s.frame_drop_period / 2;
    r->skipLevel = 0;
    const int pd = s.pulldown;
    // Durations are ticks of a 27 MHz clock: 25 frames per second gives 1080000. In the last case
    // an interlaced sequence gets 900900 ticks (1001/30000 s), or 900000 for frame_rate_code 2,
    // and a progressive sequence half of that.
    if (pd == 0)
        r->pictureDuration = static_cast<uint32_t>(27000000.0 / runFrameRate(enc));
    else if (pd == 6 || pd == 7)
        r->pictureDuration = 1080000;
    else
        r->pictureDuration = s.progressive_sequence ? (s.frame_rate_code == 2 ? 450000 : 450450)
                                                    : (s.frame_rate_code == 2 ? 900000 : 900900);
    r->topFieldFirst = s.progressive_sequence ? 0 : (s.topfirst ? 1 : 0);
    r->repeatFirstField = s.repeatfirst ? 1 : 0;
    r->progressiveFrame = s.progressive_frame ? 1 : 0;
    enc->pic.progressiveFrame = r->progressiveFrame;
    // importProgressive is a plain int; while it is used through atomic_ref, concurrent accesses
    // elsewhere must go through atomic_ref too.
    std::atomic_ref<int>(enc->importProgressive).store(r->progressiveFrame);

    r->mbInfo = static_cast<uint8_t*>(runAlloc(enc, size_t(enc->mbCount) * 52));
    if (!r->mbInfo) return fail("V014:Cannot allocate memory for mb info");
    std::memset(r->mbInfo, 0, size_t(enc->mbCount) * 52);
    r->mbPInfo = static_cast<uint8_t*>(runAlloc(enc, size_t(enc->mbCount) * 14));
    if (!r->mbPInfo) return fail("V015:Cannot allocate memory for mb_P info");
    std::memset(r->mbPInfo, 0, size_t(enc->mbCount) * 14);
    // The motion search borrows this array; the run owns it, and videoFreeRun clears the borrowed
    // pointer after freeing.
    enc->me.pInfo = r->mbPInfo;
    // Holds 64 bytes for each block of each macroblock: 1620 macroblocks of 6 blocks take 622080
    // bytes.
    enc->me.predStore = static_cast<uint8_t*>(runAlloc(enc, size_t(enc->mbCount) * size_t(enc->blocksPerMb) * 64));
    if (!enc->me.predStore) return fail("V014:Cannot allocate memory for mb info");
    std::memset(enc->me.predStore, 128, size_t(enc->mbCount) * size_t(enc->blocksPerMb) * 64);
    fillMatchKernels(&enc->me.k, enc->kernelClass);
    selectPredKernelsChroma(&enc->me.motionComp, s.chroma_format);
    if (selectMotionSearch(enc) != 0) {
        videoFreeRun(enc);
        return 2;
    }

    // H is the number of frames held back for the scene-change detector, which pass 2 does
    // without.
    r->H = ((s.option_flags & 0x20) && enc->passNumber != 2) ? 2 : 0;
    const int M = std::max(1, s.p_frame_distance);
    // The queue length grows with the anchor distance: M = 3 and H = 2 give 9, while M = 8 and H =
    // 2 would give 19 and are cut to 17.
    r->N = std::min(r->H + 2 * M + 1, 17);
    if (r->H == 2) {
        r->detector = vcsdNew(enc->codedWidth, enc->codedHeight, enc->rc.malloc_fn, enc->rc.free_fn);
        if (!r->detector) return fail("V000:Cannot allocate memory for the scene-change detector");
    }
    const int total = r->N + 4;
    r->slots = static_cast<videoFrameSlot*>(runAlloc(enc, sizeof(videoFrameSlot) * size_t(total)));
    if (!r->slots) return fail("V016:Cannot allocate memory for picture buffers, try reducing M setting");
    // All slots are constructed before the first picture is allocated, because a failure there
    // makes videoFreeRun read and destroy the whole array.
    for (int i = 0; i < total; ++i) new (&r->slots[i]) videoFrameSlot;
    const int cf = s.chroma_format;
    // The two lines added to the height make room for the shift below: luma has codedHeight + 4
    // lines in all, one above the picture and three under it.
    for (int i = 0; i < total; ++i)
        if (!videoAllocPicture(enc, &r->slots[i], enc->codedWidth, enc->codedHeight + 2, cf))
            return fail("V016:Cannot allocate memory for picture buffers, try reducing M setting");
    // Pictures start one line below their origin.
    for (int i = 0; i < total; ++i)
        for (int p = 0; p < 3; ++p) r->slots[i].planes[p] = r->slots[i].origin[p] + r->slots[i].pitch[p];

    // vbvSize counts units of 2048 bytes; zero or less is taken as one unit.
    const uint32_t V = static_cast<uint32_t>(std::max(1, enc->cfg.vbvSize)) * 2048u;
    const uint32_t R = enc->cfg.rateMode == 0 ? enc->cfg.targetRate : enc->cfg.maxRate;
    // Rounds bits up to whole bytes, in 64 bits so that adding 7 cannot wrap.
    const uint32_t Bps = static_cast<uint32_t>((uint64_t(R) + 7) / 8);
    const uint32_t G = std::max<uint32_t>(1, std::min(V, Bps));
    // Room for the VBV buffer plus the bytes of N frames. With vbvSize 112, 8 Mbit/s, 25 frames
    // per second and N = 9 this is 229376 + 360000 = 589376. G is 229376 there, so the sum is
    // below 4 * G and grows by 917504 to 1506880.
    uint64_t cap = uint64_t(V) + uint64_t(double(r->N) * Bps / runFrameRate(enc));
    if (cap < 4ull * G) cap += 4ull * G;
    // The limit is applied while the value is still 64 bits wide, so the casts to uint32_t below
    // lose nothing.
    cap = std::min<uint64_t>(cap, 0x3FFFFFFFull);
    r->rawRef = fifoNew(static_cast<uint32_t>(cap), std::min<uint32_t>(G, static_cast<uint32_t>(cap)), 1);
    if (!r->rawRef) return fail("Cannot allocate memory for raw_fifo_ref");
    r->rawB = fifoNew(static_cast<uint32_t>(cap), std::min<uint32_t>(G, static_cast<uint32_t>(cap)), 1);
    if (!r->rawB) return fail("Cannot allocate memory for raw_fifo_B");
    // The four slots after the queue lend their planes to A, B, scratch and work, which own no
    // memory. The pointers are copied after the one-line shift, so they start at the picture too.
    videoFrameSlot* extra = r->slots + r->N;
    for (int i = 0; i < 4; ++i) extra[i].state = kSlotPicture;
    for (int p = 0; p < 3; ++p) {
        r->A.p[p] = extra[0].planes[p];
        r->B.p[p] = extra[1].planes[p];
        r->scratch.p[p] = extra[2].planes[p];
        r->work.p[p] = extra[3].planes[p];
    }

    enc->rc.inf_printf("Number of CPU: %d, available: %d", thrOnlineCpuCount(0), thrCpuCount(0));
    r->startTime = static_cast<long>(std::time(nullptr));
    enc->rc.inf_printf(kernelClassMessage(enc->kernelClass));

    // Equal indices mean an empty queue, so the four must start at the same place.
    r->qWrite = r->qRelease = r->qDispatch = r->qRead = 1;
    r->qLastAnchor = 0;
    videoInitRateControl(enc, 0);

    // Nothing is queued yet and the N queue slots are free; the four extra slots are not counted.
    thrSemInit(&r->queued, 0);
    thrSemInit(&r->freeSlots, r->N);
    r->semaphores = true;
    // threadStarted is set only on success, since videoDoneInternal joins the thread on its
    // strength.
    if (thrCreate(&r->thread, videoEncoderThread, enc) != 0) return fail("V000:Cannot start the encoding thread");
    r->threadStarted = true;
    enc->rc.inf_printf(" Video encoder initialized");
    return 0;
}

namespace {

// Returns `none` for a zero count, so a picture type that never occurred prints a marker instead
// of dividing by zero.
double quotient(double a, int n, double none) { return n ? a / n : none; }

void printStatistics(videoEncoder* enc, int abort)
{
    videoRun* r = enc->run;
    mpegPrintfFn inf = enc->rc.inf_printf;
    // Leaving here when no frame was coded also protects the divisions by framesCoded further
    // down.
    if (abort || r->framesCoded == 0) {
        inf("   aborted: %d, frames encoded: %d", abort, r->framesCoded);
        return;
    }
    const double rate = statsRate(enc);
    if (r->vbvOverflows) inf("   VBV delay overflows = %d", r->vbvOverflows);
    if (r->vbvUnderflows) inf("   VBV delay underflows = %d", r->vbvUnderflows);
    inf("   Frame size avg = %u bits, min = %u bits, max = %u bits",
        static_cast<unsigned>(r->totalBits / unsigned(r->framesCoded)), r->minBits, r->maxBits);
    // A window is a whole number of frames, so its bits are scaled to a full second: at 29.97
    // frames per second it has 29 frames and the factor is about 1.033.
    const double perWindow = std::max(1.0, std::floor(runFrameRate(enc)));
    const double scale = runFrameRate(enc) / perWindow;
    inf("   Bitrate avg = %.0f bps, min = %u bps, max = %u bps", double(r->totalBits) * rate / r->framesCoded,
        static_cast<unsigned>(r->windowMin * scale), static_cast<unsigned>(r->windowMax * scale));
    if (r->quantCount)
        inf("   Mquant avg  =%6.2f, min =%3u, max = %d", double(r->quantSum) / r->quantCount, r->quantMin,
            int(r->quantMax));
    else
        inf("   Mquant total=%3u, count=%d, min =%3u, max = %d", unsigned(r->quantSum), 0, r->quantMin,
            int(r->quantMax));
    inf("   Total size  = %d bytes", static_cast<int>(enc->writer->bitCount / 8));
    if (r->skipped) inf("   Skipped = %d frames, RC_requested = %d", r->skipped, r->rcRequested);
    static const char kLabels[4] = {'I', 'P', 'B', ':'};
    for (int i = 0; i < 4; ++i) {
        const videoTypeStats& t = r->typeStats[i];
        const double mq = quotient(t.quantSum, t.frames, -1), X = quotient(t.complexitySum, t.count, -1);
        const double d = t.count ? 100.0 * t.bufferSum / t.count : -100.0;
        const double size = t.count ? t.bitSum / t.count / 8 : -1;
        // The two further sizes appear only when bitSum2 was gathered. Their fallback of -8 is
        // divided by 8 and so prints as -1, like the other missing values.
        if (t.bitSum2 != 0)
            inf("   %c:mquant=%6.2f, X=%6.2f, d=%6.3f, size=%6.0f (%6.0f %6.0f), frames: %d", kLabels[i], mq, X, d,
                size, quotient(t.bitSum2, t.count, -8) / 8, quotient(t.bitSum3, t.count, -8) / 8, t.frames);
        else
            inf("   %c:mquant=%6.2f, X=%6.2f, d=%7.3f, size=%6.0f, frames: %d", kLabels[i], mq, X, d, size, t.frames);
    }
    // Time is kept in whole seconds; 3725 prints as 01:02:05.
    const long t = static_cast<long>(std::time(nullptr)) - r->startTime;
    inf("   Total time: %d seconds (%02d:%02d:%02d), time per frame: %.3f seconds.", int(t), int(t / 3600),
        int((t / 60) % 60), int(t % 60), double(t) / r->framesCoded);
}

} // namespace

// Ends the run in a fixed order: release held frames, stop the thread, code what is left on the
// calling thread, finish the stream, report, close and free. Returns 2 if coding or the writer
// failed, else 0. With abort set, queued frames still go through videoLoopBody, but the trailing B
// pictures and the end code are left out.
int videoDoneInternal(videoEncoder* enc, int abort)
{
    videoRun* r = enc->run;
    // Held-back frames go to the encoder now, without waking the thread; the
    // detector delivers their findings on empty feeds.
    while (r->qRelease != r->qWrite) {
        if (r->detector && enc->passNumber != 2)
            vcsdPut(r->detector, nullptr, nullptr, enc->codedWidth, enc->codedHeight, false);
        r->qRelease = qIndex(r->qRelease + 1);
    }
    // Makes the released frames visible to the coding loop, which runs until qRead reaches this
    // index.
    r->qDispatch = r->qRelease.load();

    // stop is set before the signal, so that a thread woken by it finds the request.
    r->stop = 1;
    thrSignal(&r->queued, nullptr);
    // The join must come before the loop below: videoLoopBody then runs on this thread and must
    // not share the run with the other.
    if (r->threadStarted) {
        thrJoin(&r->thread, 0);
        thrNoop(&r->thread);
        r->threadStarted = false;
    }

    bool failed = r->error != 0;
    while (!failed && r->qDispatch != r->qRead) {
        if (videoLoopBody(enc, 0) != 0) failed = true;
    }
    if (!failed && !abort) {
        bool endCode = true;
        // B pictures can still be pending once the queue is empty. Coding them needs the last
        // queued frame, one place before qDispatch with wrap-around; if it is gone, the end code
        // is left out as well.
        if (r->pendingB > 0) {
            const int last = qIndex(r->qDispatch - 1);
            if (!r->queue[last].load()) {
                enc->rc.inf_printf("ERR:last_frame_buffer = NULL");
                endCode = false;
            } else {
                if (videoLoopBody(enc, 1) != 0) {
                    failed = true;
                    endCode = false;
                }
                // The last slot may still be held after the final pass, and no later picture would
                // release it.
                if (r->queue[last].load()) videoReleaseSlot(enc, last, false);
            }
        }
        if (endCode && !failed && enc->cfg.s.write_seq_end_code) bsPutStartCode(enc->writer, 0x1B7, nullptr);
    }
    // freeBits is 8 on a byte boundary; otherwise zeros fill the byte, for example three of them
    // when freeBits is 3. This comes before the report, which counts whole bytes.
    if (enc->writer->freeBits != 8) bsPutBits(enc->writer, 0, enc->writer->freeBits);

    // If no maximum bit rate was set, the average actually reached is stored in its place.
    if (enc->maxBitrate == 0 && r->framesCoded > 0)
        enc->maxBitrate = static_cast<uint32_t>(double(r->totalBits) * statsRate(enc) / r->framesCoded);
    // A minimum still at 200000000 is replaced by the maximum, so the report does not show that
    // number.
    if (r->windowMin == 200000000) r->windowMin = r->windowMax;
    bsWriter* w = enc->writer;
    if (w->index && !w->error) w->nextArea(w);
    // The error state is read and the statistics are printed before bsCloseWriter, as both use the
    // writer.
    const bool streamFailed = w->error != 0;
    printStatistics(enc, abort);
    bsCloseWriter(w);
    if (enc->passNumber != 0 && enc->rateStream && enc->rateStream->notice) {
        enc->rateStream->notice(enc->rateStream, 0, SIDEFILE_CLOSE, nullptr, 0);
        enc->rateStream->notice(enc->rateStream, 1, SIDEFILE_CLOSE, nullptr, 0);
    }
    // r->error is read again because the final coding may have set it, and before videoFreeRun
    // destroys the run.
    failed = failed || r->error != 0 || streamFailed;
    videoFreeRun(enc);
    return failed ? 2 : 0;
}

} // namespace videnc
