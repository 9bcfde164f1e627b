// Frame intake: the put calls' common body in the caller's thread.
#include "videnc_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace videnc {

namespace {

// Folds alternative spellings onto one code per layout; the match is case-sensitive, and a code
// not listed passes unchanged.
uint32_t renamedFourcc(uint32_t f)
{
    switch (f) {
        case fourccOf("BGRA"):
        case fourccOf("BGR4"):
            return fourccOf("R32C");
        case fourccOf("BGR3"):
            return fourccOf("R24C");
        case fourccOf("YUYV"):
        case fourccOf("YUY2"):
            return fourccOf("YuYv");
        case fourccOf("UYVY"):
            return fourccOf("UyVy");
        case fourccOf("ARGB"):
            return fourccOf("argb");
        default:
            return f;
    }
}

int chromaModeOf(int chromaFormat) { return chromaFormat == 1 ? 3 : chromaFormat == 2 ? 2 : 1; }

// Convert only: the frame goes through a temporary picture straight into the descriptors.
int convertOnly(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                uint32_t flags, videoOutputDescriptor* d1, videoOutputDescriptor* d2)
{
    const int cf = enc->cfg.s.chroma_format;
    // Rounds up to a multiple of 16: a width of 722 gives 736, and a negative width counts as 0.
    const int stride = (std::max(width, 0) + 15) & ~15;
    const int ch = cf == 1 ? (height + 1) / 2 : height;
    const size_t ySize = size_t(stride) * size_t(std::max(height, 1));
    const size_t cSize = size_t(stride / 2) * size_t(std::max(ch, 1));
    auto* block = static_cast<uint8_t*>(enc->rc.malloc_fn(ySize + 2 * cSize));
    if (!block) return 0;
    // Luma 16 and chroma 128 are video black, which stays wherever the import writes nothing.
    std::memset(block, 16, ySize);
    std::memset(block + ySize, 128, 2 * cSize);
    planarPicture pic{block, block + ySize, block + ySize + cSize};
    importPicture(enc, &pic, stride, width, height, buffer, pitch, width, height, fourcc, flags, chromaModeOf(cf));
    const int interlaced = std::atomic_ref<int>(enc->importProgressive).load(std::memory_order_relaxed) ? 0 : 1;
    for (videoOutputDescriptor* d : {d1, d2}) {
        if (!d) continue;
        const uint32_t r = outputPicture(d, &pic, cf, interlaced, stride, enc->cpuFlags, width, height);
        videoDescriptorDone(d, r == 0 ? 0x120 : 0x100);
    }
    enc->rc.free_fn(block);
    return 0;
}

// The state must be cleared before the signal, so that a put woken by it finds the slot in its
// scan. The release store pairs with the acquire load there.
void givesBack(videoEncoder* enc, videoFrameSlot* slot)
{
    slot->state.store(0, std::memory_order_release);
    thrSignal(&enc->run->freeSlots, nullptr);
}

// Scans a coded picture; 1 when it holds an I, P or B picture header (code filled).
int scanCodedPicture(const uint8_t* d, uint32_t n, uint32_t* offset, uint32_t* code)
{
    int closed = 0, broken = 0;
    // The n > 4 test keeps the unsigned n - 4 from wrapping on tiny input.
    for (uint32_t i = 0; n > 4 && i < n - 4; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
        if (d[i + 3] == 0xB8 && n - i > 7) {
            closed = (d[i + 7] >> 6) & 1;
            broken = (d[i + 7] >> 5) & 1;
        } else if (d[i + 3] == 0x00) {
            if (n - i < 8) return 0;
            const uint32_t type = (d[i + 5] >> 3) & 7;
            if (type < 1 || type > 3) return 0;
            // The ten-bit temporal reference spans two bytes. Bytes 0x01 0x50 after the start code
            // give tr = 5 and type 2, so the code is 0x502.
            const uint32_t tr = (uint32_t(d[i + 4]) << 2) | (d[i + 5] >> 6);
            uint32_t c = type | (tr << 8);
            if (type == 1) c |= (closed ? 0x10 : 0) | (broken ? 0x20 : 0);
            *offset = i;
            *code = c;
            return 1;
        }
    }
    return 0;
}

} // namespace

// Puts one frame into the slot queue. It returns 0 when the frame is accepted, dropped or only
// converted, 2 when there is no run or the input is refused, and otherwise the run's error. The
// chosen slot stays in state 0 while it is filled and is published only once its input has
// succeeded.
int videoPutFrameInternal(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                          uint32_t flags, void* const* list)
{
    videoRun* r = enc->run;
    if (!r) return 2;
    const mpeg_v_settings& s = enc->cfg.s;
    // 1. Field order of the encoder (E) and of the source (S).
    const int E = s.progressive_frame ? 3 : s.topfirst ? 1 : 2;
    int S = int((flags >> 4) & 3);
    // A source that gives no order in its flags takes it from the options, and failing that from
    // the encoder, which means no shift.
    if (S == 0) {
        const uint32_t o = s.option_flags & 0x300000;
        S = o == 0x300000 ? 3 : o == 0x100000 ? 1 : o == 0x200000 ? 2 : E;
    }
    // Nonzero when the source is not progressive and its field order differs from the encoder's;
    // the value then tells which way the planes move. E = 1 and S = 2 give 2.
    const int shift = (S != E && S != 3) ? S : 0;
    // 2, 3, 4.
    const int cf = s.chroma_format;
    if (s.option_flags & 0x200) fourcc = renamedFourcc(fourcc);
    // Without a list the bits that announce entries must go, or take would read through a null
    // pointer.
    if (!list) flags &= 0xFFFu;
    // Entries in list order.
    void* const* at = list;
    // Moves along the list only for a set bit, so the calls must follow list order, which is not
    // bit order: 0x100000 comes before 0x80000.
    auto take = [&](uint32_t bit) -> void* { return (flags & bit) ? *at++ : nullptr; };
    auto* timing = static_cast<videoTimingRecord*>(take(0x1000000));
    auto* d1 = static_cast<videoOutputDescriptor*>(take(0x1000));
    auto* d2 = static_cast<videoOutputDescriptor*>(take(0x2000));
    // 5. Convert only.
    if ((flags & 0x4000) && (flags & 0x3000))
        return convertOnly(enc, buffer, pitch, width, height, fourcc, flags, d1, d2);
    // 6.
    if (timing) {
        r->timingPictures = timing->pictures;
        r->timingBits = timing->bits;
    }
    // 7. Frame drop.
    if (s.frame_drop_period > 0) {
        // A period of 3 counts 2, 1, 0 and drops every third frame, before a slot is taken.
        if (r->dropCounter <= 0) r->dropCounter = s.frame_drop_period;
        if (--r->dropCounter == 0) return 0;
    }
    // 8, 9.
    const int level = int(flags & 15);
    // Raises the shared skip level but does not lower it; a failed exchange reloads cur, and the
    // loop ends if another thread has already set it as high.
    int cur = r->skipLevel;
    while (level > cur && !r->skipLevel.compare_exchange_weak(cur, level)) {
    }
    if (int e = r->error) return e;
    thrWait(&r->freeSlots, -1);
    // Checked again because the run may have failed during the wait.
    if (int e = r->error) return e;
    // 10.
    videoFrameSlot* slot = nullptr;
    for (;;) {
        for (int i = 0; i < r->N && !slot; ++i)
            if (r->slots[i].state.load(std::memory_order_acquire) == 0) slot = &r->slots[i];
        if (slot) break;
        std::fputs("ERR: no free framebuffer in queue\n", stderr);
        thrSleep(10);
    }
    // 11. The slot's records.
    slot->codedOffset = slot->codedReserved = slot->codedLength = slot->codedWord = slot->pictureCode = 0;
    slot->sourceDesc = d1;
    slot->decodedDesc = d2;
    slot->completion = static_cast<videoCompletionRecord*>(take(0x10000));
    // The entry is taken only to keep the later entries in step.
    void* rate = take(0x20000);
    (void)rate;
    if ((flags & 0x20000) && !buffer) {
        slot->sourceDesc = slot->decodedDesc = nullptr;
        slot->completion = nullptr;
        // The slot's state never left 0, so giving back the signal is enough.
        thrSignal(&r->freeSlots, nullptr);
        return 0;
    }
    auto* coded = static_cast<videoCodedPicture*>(take(0x40000));
    auto* notice = static_cast<videoFrameNotice*>(take(0x100000));
    auto* report = static_cast<videoPictureReport*>(take(0x80000));
    if (report) {
        slot->reportValues[0] = report->value1;
        slot->reportValues[1] = report->value2;
        slot->reportCallback = report->callback;
    } else {
        slot->reportValues[0] = slot->reportValues[1] = 0;
        slot->reportCallback = nullptr;
    }
    // A failed put hands the slot and its records back untouched.
    auto refuse = [&]() {
        slot->sourceDesc = slot->decodedDesc = nullptr;
        slot->completion = nullptr;
        slot->reportCallback = nullptr;
        givesBack(enc, slot);
        return 2;
    };
    uint32_t state = 0;
    // 12. Coded picture.
    if (coded) {
        // Records whose bytes are not handed over cannot be coded.
        if ((coded->flags & 0x1000000) || !coded->data || coded->length == 0) return refuse();
        uint32_t off = 0, code = 0;
        if (!scanCodedPicture(coded->data, coded->length, &off, &code)) return refuse();
        const bool isB = (code & 7) == 3;
        fifo* f = isB ? r->rawB : r->rawRef;
        const uint32_t need = coded->length + 1024;
        auto* dst = static_cast<uint8_t*>(fifoWritePtr(f, need));
        if (!dst) {
            if (isB)
                enc->rc.err_printf("no free space in raw_fifo_B, requested", need);
            else
                enc->rc.err_printf("no free space in raw_fifo_ref, requested %d", need);
            return refuse();
        }
        std::memcpy(dst, coded->data, coded->length);
        std::memset(dst + coded->length, 0, 1024);
        // Committed only once the picture and its zero padding are both written.
        fifoCommit(f, need);
        slot->codedOffset = off;
        slot->codedReserved = need;
        // Counts from the picture header: offset 12 in 1000 bytes leaves 988, while 2024 bytes
        // stay reserved.
        slot->codedLength = coded->length - off;
        slot->codedWord = coded->word;
        slot->pictureCode = code;
        state = kSlotCodedInput;
    }
    // 13. Import.
    if (flags & 0x100) {
        state = kSlotRepeat;
    } else if (!coded) {
        // Starting one row below the origin leaves a spare row above for the upward shift.
        for (int p = 0; p < 3; ++p) slot->planes[p] = slot->origin[p] + slot->pitch[p];
        planarPicture pic{slot->planes[0], slot->planes[1], slot->planes[2]};
        if (!buffer || importPicture(enc, &pic, slot->pitch[0], enc->codedWidth, enc->codedHeight, buffer, pitch, width,
                                     height, fourcc, flags, chromaModeOf(cf)) != 0) {
            enc->rc.err_printf("V000:Frame format 0x%08x cannot be imported", fourcc);
            return refuse();
        }
        if (shift) {
            for (int p = 0; p < 3; ++p) {
                const int pt = slot->pitch[p];
                const int rows = p ? (cf == 1 ? enc->codedHeight / 2 : enc->codedHeight) : enc->codedHeight;
                const int cols = p ? enc->chromaWidth : enc->codedWidth;
                // Moving the start by one row swaps the parity of every line. When it moves down,
                // the old last row is repeated beneath itself; when it moves up, the old first row
                // is repeated above itself. With 480 rows and shift 1, row 479 copies row 478.
                if (shift == 1) {
                    slot->planes[p] += pt;
                    std::memcpy(slot->planes[p] + size_t(rows - 1) * pt, slot->planes[p] + size_t(rows - 2) * pt,
                                size_t(cols));
                } else {
                    slot->planes[p] -= pt;
                    std::memcpy(slot->planes[p], slot->planes[p] + pt, size_t(cols));
                }
            }
        }
        state = kSlotPicture;
    }
    // 14.
    slot->queuePos = r->qDispatch;
    slot->frameFlags = flags;
    slot->display = r->framesPut++;
    const int w = r->qWrite;
    if (r->queue[w].load()) std::fputs("ERR: next place in src_frame_queue is not free\n", stdout);
    slot->qi = w;
    // Stored with release order after the fields above, so a thread that acquires the new state
    // also sees them filled.
    slot->state.store(state, std::memory_order_release);
    r->queue[w].store(slot);
    r->qWrite = qIndex(w + 1);
    // 15. Notice: through the scene-change detector, or completed here.
    if (enc->passNumber != 2 && r->detector) {
        vcsdPut(r->detector, notice, slot, width, height, (state & kSlotPicture) != 0);
    } else if (notice && enc->passNumber != 2) {
        // echo is set before the callback, which can still change it; the slot takes the answers
        // afterwards, before the loop below signals its release.
        notice->echo = notice->flags;
        if ((notice->flags & 1) && notice->decision < 2) notice->decision = 2;
        if (notice->callback) notice->callback(notice);
        slot->noticeDecision = notice->decision;
        slot->noticeEcho = static_cast<int32_t>(notice->echo);
    }
    // 16. Release beyond the hold-back and dispatch.
    while (qIndex(r->qWrite - r->qRelease) > r->H) {
        // Both indices move together, with one signal a step. With H = 2, a distance of 3 releases
        // one slot and leaves two held back.
        r->qRelease = qIndex(r->qRelease + 1);
        r->qDispatch = qIndex(r->qDispatch + 1);
        thrSignal(&r->queued, nullptr);
    }
    return r->error;
}

} // namespace videnc
