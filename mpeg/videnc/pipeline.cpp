// The encoding thread and the picture pipeline: batches in coding order, picture
// set-up, source preparation, descriptors, reports and slot release.
#include "videnc_run.h"
#include "rawpic_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace videnc {

namespace {

// Runs the encoding thread, from queued slots to coded pictures. videoLoopBody asks the run's ops
// how to group the slots; videoEncodeBatch codes the anchor of a group and then the B pictures
// shown before it, each through videoEncodeFrame and videoEncodePicture. They share the run
// record: the slot ring, reference planes A and B, output planes C and the zero-motion mode, which
// the batch must set before each picture. While one picture is coded, the next B picture's search
// may already run on the search threads, and its result is taken only if its inputs still match.
// Slots go back through videoReleaseSlot once no later picture needs them.
constexpr int kPrefilterWeights[19][3] = {{48, 12, 8}, {52, 11, 8}, {56, 11, 7}, {60, 10, 7}, {64, 10, 6},
                                          {68, 10, 5}, {72, 10, 4}, {76, 9, 4},  {80, 8, 4},  {84, 8, 3},
                                          {88, 8, 2},  {92, 8, 1},  {96, 7, 1},  {100, 6, 1}, {104, 5, 1},
                                          {112, 4, 0}, {116, 3, 0}, {120, 2, 0}, {124, 1, 0}};

int chromaRows(const videoEncoder* enc, int lumaRows)
{
    return enc->cfg.s.chroma_format == 1 ? lumaRows / 2 : lumaRows;
}

planarPicture pictureOf(const planeSet& s) { return planarPicture{s.p[0], s.p[1], s.p[2]}; }

// Writes the picture and gives the descriptor back: 0x120 when a picture went
// into it, 0x100 when its layout has no writer.
void writeDescriptor(videoEncoder* enc, videoOutputDescriptor* d, const planeSet& planes)
{
    const planarPicture pic = pictureOf(planes);
    const uint32_t r =
        outputPicture(d, &pic, enc->cfg.s.chroma_format, enc->pic.progressiveFrame ? 0 : 1, enc->codedWidth,
                      enc->cpuFlags, enc->cfg.s.horizontal_size, enc->cfg.s.vertical_size);
    videoDescriptorDone(d, r == 0 ? 0x120 : 0x100);
}

// Copies the picture of 'from' into 'to' (visible size, chroma by the run's format).
void copyPicture(videoEncoder* enc, const planeSet& to, const planeSet& from, bool oneField, int field)
{
    const mpeg_v_settings& s = enc->cfg.s;
    const int w = s.horizontal_size, h = s.vertical_size;
    // Subsampled sizes round up so an odd last column or line keeps its chroma: a width of 721 has
    // 361 chroma columns.
    const int cw = s.chroma_format == 3 ? w : (w + 1) / 2;
    const int ch = s.chroma_format == 1 ? (h + 1) / 2 : h;
    for (int p = 0; p < 3; ++p) {
        const int pitch = p ? enc->chromaWidth : enc->codedWidth;
        const int rows = p ? ch : h, cols = p ? cw : w;
        for (int y = 0; y < rows; ++y) {
            const int sy = oneField ? std::min(2 * (y / 2) + field, rows - 1) : y;
            std::memmove(to.p[p] + size_t(y) * pitch, from.p[p] + size_t(sy) * pitch, size_t(cols));
        }
    }
}

} // namespace

void prefilterPlane(uint8_t* plane, int pitch, int width, int lines, int s)
{
    if (s <= 0 || width < 3 || lines < 3) return;
    // A stronger filter gives a smaller k, and so a smaller index for the same activity: s = 1
    // gives 114, s = 10 gives 16.
    const int k = (s + 342) / (2 * s + 1);
    // The plane is filtered in place, so three line copies hold the unfiltered neighbours; without
    // them each line would be filtered from the already smoothed line above. The outermost lines
    // and columns stay as they are.
    std::vector<uint8_t> prev(plane, plane + width);
    std::vector<uint8_t> cur(static_cast<size_t>(width)), next(static_cast<size_t>(width));
    std::memcpy(cur.data(), plane + pitch, size_t(width));
    for (int y = 1; y < lines - 1; ++y) {
        std::memcpy(next.data(), plane + size_t(y + 1) * pitch, size_t(width));
        uint8_t* out = plane + size_t(y) * pitch;
        for (int x = 1; x < width - 1; ++x) {
            const int C = cur[x];
            const int S4 = prev[x] + next[x] + cur[x - 1] + cur[x + 1];
            const int D4 = prev[x - 1] + prev[x + 1] + next[x - 1] + next[x + 1];
            // Three times a local mean, to compare with sums of three samples: in a flat area of
            // 100, B is (400 + 400 + 400 + 2) >> 2 = 300 and the four differences are 0.
            const int B = (D4 + S4 + 4 * C + 2) >> 2;
            const int dTop = prev[x - 1] + prev[x] + prev[x + 1] - B;
            const int dBottom = next[x - 1] + next[x] + next[x + 1] - B;
            const int dLeft = prev[x - 1] + cur[x - 1] + next[x - 1] - B;
            const int dRight = prev[x + 1] + cur[x + 1] + next[x + 1] - B;
            const int activity = std::max(std::abs(dTop) + std::abs(dBottom), std::abs(dLeft) + std::abs(dRight));
            const int i = (k * activity) >> 8;
            // Flat areas get index 0 and the heaviest smoothing; edges pass through. With s = 10,
            // k is 16 and an activity of 304 gives index 19, which leaves the sample untouched.
            if (i <= 18) {
                const int* wt = kPrefilterWeights[i];
                // Each weight row satisfies centre + 4 * side + 4 * corner = 128, so the shift by
                // 7 keeps the brightness; adding 63 rounds exact halves down.
                out[x] = static_cast<uint8_t>((C * wt[0] + S4 * wt[1] + D4 * wt[2] + 63) >> 7);
            }
        }
        // Rotates the copies: the current line becomes the previous one, the next becomes current,
        // and the freed buffer is refilled on the next pass.
        prev.swap(cur);
        cur.swap(next);
    }
}

void filter161Plane(uint8_t* plane, int pitch, int width, int lines)
{
    std::vector<uint8_t> row(size_t(std::max(width, 1)));
    for (int y = 0; y < lines; ++y) {
        uint8_t* p = plane + size_t(y) * pitch;
        // The copy keeps the left neighbour unfiltered while p is written. Samples 8, 16, 8 give
        // (8 + 96 + 8 + 4) >> 3 = 14.
        std::memcpy(row.data(), p, size_t(width));
        for (int x = 1; x < width - 1; ++x)
            p[x] = static_cast<uint8_t>((row[x - 1] + 6 * row[x] + row[x + 1] + 4) >> 3);
    }
}

// Readies a slot's planes for coding: filters a slot that holds a picture and fills a repeat slot
// from an earlier one. Returns 0 also when there is nothing to do, and -1 when a repeat finds no
// picture to copy.
int videoPreparePicture(videoEncoder* enc, videoFrameSlot* slot)
{
    videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    const uint32_t state = slot->state;
    if (state & kSlotPicture) {
        const int st = enc->noiseStrength;
        if (st && enc->codedWidth <= 1920) {
            for (int p = 0; p < 3; ++p) {
                // Chroma is filtered half as strongly again as luma, in integer steps: 5 becomes
                // 7.
                const int strength = p ? st * 3 / 2 : st;
                const int w = p ? enc->chromaWidth : enc->codedWidth;
                const int h = p ? chromaRows(enc, enc->codedHeight) : enc->codedHeight;
                const int pitch = slot->pitch[p];
                if (r->progressiveFrame) {
                    prefilterPlane(slot->planes[p], pitch, w, h, strength);
                } else {
                    // Interlaced pictures are filtered field by field, with twice the pitch and
                    // half the lines, so that lines taken at different times are not blended.
                    prefilterPlane(slot->planes[p], 2 * pitch, w, h / 2, strength);
                    prefilterPlane(slot->planes[p] + pitch, 2 * pitch, w, h / 2, strength);
                }
            }
        }
        if (slot->frameFlags & 0x200)
            for (int p = 0; p < 3; ++p)
                filter161Plane(slot->planes[p], slot->pitch[p], p ? enc->chromaWidth : enc->codedWidth,
                               p ? chromaRows(enc, enc->codedHeight) : enc->codedHeight);
    }
    if (!(state & kSlotRepeat)) return 0;
    // A repeat coded in a zero-motion mode needs no pixels of its own, unless a later repeat will
    // copy from this slot.
    if (r->zeroMotionMode && !(state & kSlotKeep)) return 0;
    videoFrameSlot* from = nullptr;
    // Walks the ring backwards from the slot before this one, passing slots without pixels, until
    // a picture turns up. An empty entry ends the search as a failure.
    for (int i = qIndex(slot->qi - 1); i != slot->qi; i = qIndex(i - 1)) {
        videoFrameSlot* e = r->queue[i].load();
        if (!e) {
            enc->rc.err_printf("can't insert! previous framebuffer does not exists!\n");
            return -1;
        }
        if (e->state & kSlotPicture) {
            from = e;
            break;
        }
    }
    if (!from) return -1;
    planeSet to{{slot->planes[0], slot->planes[1], slot->planes[2]}};
    planeSet src{{from->planes[0], from->planes[1], from->planes[2]}};
    // An interlaced repeat is built from one field, the one shown last, so the still picture does
    // not flicker between two moments. With the top field first that is field 1.
    const bool oneField = !r->progressiveFrame && s.field_import == 0;
    copyPicture(enc, to, src, oneField, r->topFieldFirst ? 1 : 0);
    // Dropping the repeat bit and setting the picture bit lets the next repeat copy from this
    // slot. The copied bit is read when B pictures repeat this reference.
    slot->state = kSlotPicture | kSlotCopied | (state & kSlotKeep);
    return 0;
}

void videoReleaseSlot(videoEncoder* enc, int qi, bool post)
{
    videoRun* r = enc->run;
    videoFrameSlot* s = r->queue[qi].load();
    if (!s) return;
    if (s->sourceDesc) videoDescriptorDone(s->sourceDesc, 0x100);
    if (s->decodedDesc) videoDescriptorDone(s->decodedDesc, 0x100);
    s->sourceDesc = s->decodedDesc = nullptr;
    if (videoCompletionRecord* c = s->completion) {
        // Detached from the slot before it is reported, so one record is not completed twice.
        // Without a callback the 0x100 flag tells the caller instead.
        s->completion = nullptr;
        if (c->callback)
            c->callback(c);
        else
            c->flags |= 0x100;
    }
    s->reportValues[0] = s->reportValues[1] = 0;
    s->reportCallback = nullptr;
    s->noticeDecision = s->noticeEcho = 0;
    s->codedOffset = s->codedReserved = s->codedLength = s->codedWord = s->pictureCode = 0;
    r->queue[qi].store(nullptr);
    // Written after the other fields with release order, so a thread that reads state 0 with
    // acquire also sees the slot emptied and its queue entry gone.
    s->state.store(0, std::memory_order_release);
    if (post) thrSignal(&r->freeSlots, nullptr);
}

// Writes an already coded picture of R bytes under a fresh picture header. Returns 0, or 2 when
// the data is too short or the writer fails.
int videoPutRawHeader(videoEncoder* enc, const uint8_t* data, uint32_t R)
{
    bsWriter* w = enc->writer;
    const videoPictureValues& p = enc->pic;
    // The header fields are read up to data[7], so fewer than eight bytes cannot be used.
    if (R < 8) return 2;
    // In an MPEG picture header the type follows the 32-bit start code and the 10-bit temporal
    // reference, which puts it in bits 3 to 5 of byte 5. A mismatch is reported but does not stop
    // the copy.
    const int coded = (data[5] >> 3) & 7;
    if (coded != p.pictureCodingType)
        enc->rc.err_printf("put_raw_hdr: frame types do not match, actual %d, raw %d", p.pictureCodingType, coded);
    writePictureHeaderStart(enc);
    // Start code, temporal reference, type and VBV delay make 32 + 10 + 3 + 16 = 61 bits. These
    // three bits of the source complete eight bytes, so the copy goes on byte-aligned from
    // data[8].
    bsPutBits(w, data[7] & 7u, 3);
    enc->headerEnd = w->bitCount / 8;
    // Copies in pieces of up to 1024 bytes: R = 2500 goes out as 1024, 1024 and 444.
    for (uint32_t at = 8; at < R; at += 1024) bsPutBytes(w, std::min<uint32_t>(1024, R - at), data + at);
    if (w->error) {
        enc->rc.err_printf("V007:Unable to write raw picture data to the output file");
        return 2;
    }
    if (enc->run && enc->run->mbInfo)
        for (int i = 0; i < enc->mbCount; ++i) enc->run->mbInfo[size_t(i) * 52] = 0;
    return 0;
}

namespace {

void setVectorRanges(const videoEncoder* enc, videoPictureValues& p, int type, int bIndex)
{
    const mpeg_v_settings& s = enc->cfg.s;
    auto clampCode = [](int c) { return std::clamp(c, 1, 15); };
    if (type == 1) {
        // 15 marks a direction the picture does not use. P pictures take their ranges from
        // motion_data[0], and the B picture with index i takes entry i + 1, held to 7.
        p.fcode[0][0] = p.fcode[0][1] = p.fcode[1][0] = p.fcode[1][1] = 15;
    } else if (type == 2) {
        p.fcode[0][0] = clampCode(s.motion_data[0].forw_hor_f_code);
        p.fcode[0][1] = clampCode(s.motion_data[0].forw_vert_f_code);
        p.fcode[1][0] = p.fcode[1][1] = 15;
    } else {
        const mpeg_v_motion_data& m = s.motion_data[std::clamp(bIndex + 1, 0, 7)];
        p.fcode[0][0] = clampCode(m.forw_hor_f_code);
        p.fcode[0][1] = clampCode(m.forw_vert_f_code);
        p.fcode[1][0] = clampCode(m.back_hor_f_code);
        p.fcode[1][1] = clampCode(m.back_vert_f_code);
    }
    // MPEG-1 has one f_code per direction, so both components take the larger: 3 and 2 become 3
    // and 3.
    if (!enc->mpeg2)
        for (auto& d : p.fcode) d[0] = d[1] = std::max(d[0], d[1]);
}

// The values of a picture's record that follow from its type and index among the B pictures.
void setTypeValues(const videoEncoder* enc, videoPictureValues& pic, int type, int bIndex)
{
    const mpeg_v_settings& s = enc->cfg.s;
    pic.pictureCodingType = type;
    setVectorRanges(enc, pic, type, bIndex);
    // For MPEG-1 these four values are not touched here and keep what the record held.
    if (enc->mpeg2) {
        const int t = std::clamp(type, 1, 3) - 1;
        pic.framePredFrameDct = s.frame_pred_dct_tab[t] ? 1 : 0;
        pic.qScaleType = s.qscale_tab[t] ? 1 : 0;
        pic.intraVlcFormat = s.intravlc_tab[t] ? 1 : 0;
        pic.alternateScan = s.altscan_tab[t] ? 1 : 0;
    }
}

// The picture values that follow from its type (also after the planner turned it into an I picture).
void setUpPictureType(videoEncoder* enc, int type)
{
    videoRun* r = enc->run;
    setTypeValues(enc, enc->pic, type, r->bIndex);
    if (type == 1) {
        r->trBase = r->codedCount;
        r->gopIDisplay = r->curDisplay;
    }
    enc->pic.temporalReference = r->curDisplay - r->trBase;
    enc->reconstruct = !(type == 3 || enc->cfg.s.i_frame_distance <= 1);
}

void recordPictureStatistics(videoEncoder* enc, int type, uint64_t bits)
{
    videoRun* r = enc->run;
    const uint32_t b = static_cast<uint32_t>(std::min<uint64_t>(bits, 0xFFFFFFFFu));
    r->totalBits += bits;
    r->minBits = std::min(r->minBits, b);
    r->maxBits = std::max(r->maxBits, b);
    const uint32_t q = enc->mbCount ? static_cast<uint32_t>(enc->pictureQuantSum / unsigned(enc->mbCount)) : 0;
    // A picture without quantisers, such as a skipped one, would pull the run's minimum to 0, so
    // it is kept out of these figures; the per-type totals below still count it.
    if (enc->pictureQuantSum) {
        r->quantSum += q;
        ++r->quantCount;
        r->quantMin = std::min(r->quantMin, q);
        r->quantMax = std::max(r->quantMax, q);
    }
    videoTypeStats& t = r->typeStats[std::clamp(type, 1, 3) - 1];
    t.quantSum += q;
    t.bitSum += double(bits);
    ++t.frames;
    ++t.count;
}

void sendPictureReport(videoEncoder* enc, videoFrameSlot* slot)
{
    if (!slot->reportCallback) return;
    videoRun* r = enc->run;
    const videoPictureValues& p = enc->pic;
    const double Qr = enc->mbCount ? double(enc->pictureQuantSum) / enc->mbCount : 0.0;
    // Adding 1 before the root keeps a at 1 or more, and y is held to at least 1, so the division
    // and the logarithm below are defined.
    const int a = static_cast<int>(std::sqrt(double(r->motionSum / uint64_t(std::max(enc->mbCount, 1))) + 1.0));
    const uint32_t rw = r->rcReportWord;
    const double y = std::max(1.0, std::min(Qr / 2, 0.08865248226950355 * std::sqrt(double(rw * uint32_t(a)))));
    videoPictureStats st{{3, int32_t(slot->reportValues[0]), int32_t(slot->reportValues[1]),
                          enc->cfg.vbvSize * 16384 - r->vbvFullness, r->rcWords[0], r->rcWords[1], p.pictureCodingType,
                          p.temporalReference, r->gopIDisplay - r->trBase, r->codedCount, r->trBase,
                          static_cast<int32_t>(Qr), a, int32_t(rw),
                          static_cast<int32_t>(0.5 - 8.6858 * std::log(4 * y / a))}};
    slot->reportCallback(&st);
}

// A picture's search as the run stands: its values from the picture record v, the type's
// f_codes and prediction; its references, planes (cur), B index and zero-motion mode; its
// windows.
void searchInputs(const videoEncoder* enc, const videoPictureValues& v, int type, int bIndex, int zeroMotion,
                  const planeSet& cur, mePicture& me, int window[4])
{
    const videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    me.type = v.pictureCodingType;
    me.framePredFrameDct = v.framePredFrameDct;
    me.pictureStructure = v.pictureStructure;
    me.topFieldFirst = v.topFieldFirst;
    std::memcpy(me.fcode, v.fcode, sizeof me.fcode);
    me.codingKind = type;
    if (type == 3 && r->closedGop && r->batchAnchorType == 1) me.codingKind = 5;
    me.bCount = r->pendingB;
    me.bIndex = type == 3 ? bIndex : 0;
    me.zeroMotion = type == 1 ? 0 : zeroMotion;
    // f_code 3 limits the search to (4 << 3) - 1 = 31; the windows below are held between 1 and
    // this limit, so a wanted 40 becomes 31.
    for (int d = 0; d < 2; ++d)
        for (int c = 0; c < 2; ++c) me.limit[d][c] = (4 << v.fcode[d][c]) - 1;
    const uint8_t* fwdMap = enc->me.mapBuffer[enc->me.mapForward];
    // The two map buffers trade places with each anchor: mapForward selects the older reference's
    // map, the other index the newer one's.
    const uint8_t* bwdMap = enc->me.mapBuffer[enc->me.mapForward ^ 1];
    me.ref[0] = me_reference{r->prevSrc.p[0], r->B.p[0], fwdMap};
    me.ref[1] = me_reference{r->newSrc.p[0], r->A.p[0], bwdMap};
    for (int i = 0; i < 3; ++i) {
        me.curPlanes[i] = cur.p[i];
        me.fwdRec[i] = r->B.p[i];
        me.bwdRec[i] = r->A.p[i];
    }
    if (type == 2) {
        const mpeg_v_motion_data& m = s.motion_data[0];
        window[0] = std::min(std::max(m.sxf, 1), me.limit[0][0]);
        window[1] = std::min(std::max(m.syf, 1), me.limit[0][1]);
        window[2] = window[3] = 1;
    } else if (type == 3) {
        const mpeg_v_motion_data& m = s.motion_data[std::clamp(bIndex + 1, 0, 7)];
        window[0] = std::min(std::max(m.sxf, 1), me.limit[0][0]);
        window[1] = std::min(std::max(m.syf, 1), me.limit[0][1]);
        window[2] = std::min(std::max(m.sxb, 1), me.limit[1][0]);
        window[3] = std::min(std::max(m.syb, 1), me.limit[1][1]);
    } else {
        window[0] = window[1] = window[2] = window[3] = 1;
    }
}

// References, windows and picture state of the motion search.
void prepareMotion(videoEncoder* enc, int type)
{
    videoRun* r = enc->run;
    searchInputs(enc, enc->pic, type, r->bIndex, r->zeroMotionMode, r->curSrc, enc->me, r->window);
}

void runMotionEstimation(videoEncoder* enc)
{
    videoRun* r = enc->run;
    motionEstimatePicture(enc, reinterpret_cast<mb_info*>(r->mbInfo), r->window[0], r->window[1], r->window[2],
                          r->window[3]);
    r->motionSum = enc->me.activitySum;
}

// Whether two searches read the same: their values, references and planes (a picture's top
// field first matters only to dual-prime predictions, which only coded input has).
bool sameSearch(const mePicture& a, const int wa[4], const mePicture& b, const int wb[4])
{
    auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (a.type != b.type || a.codingKind != b.codingKind || a.bCount != b.bCount || a.bIndex != b.bIndex ||
        a.zeroMotion != b.zeroMotion || a.framePredFrameDct != b.framePredFrameDct ||
        a.pictureStructure != b.pictureStructure || !same(a.fcode, b.fcode) || !same(a.limit, b.limit))
        return false;
    // Compares addresses, not pixels. That is enough because startSearchAhead refuses slots whose
    // preparation would change their planes.
    for (int d = 0; d < 2; ++d)
        if (a.ref[d].src != b.ref[d].src || a.ref[d].rec != b.ref[d].rec || a.ref[d].map != b.ref[d].map) return false;
    for (int i = 0; i < 3; ++i)
        if (a.curPlanes[i] != b.curPlanes[i] || a.fwdRec[i] != b.fwdRec[i] || a.bwdRec[i] != b.bwdRec[i])
            return false;
    for (int i = 0; i < 4; ++i)
        if (wa[i] != wb[i]) return false;
    return true;
}

// The search of the batch's next picture (a B picture), made by the search threads while
// the current picture is coded: started when the current picture's own search is done, taken
// when the next picture comes to its search if it would have searched the same, else
// dropped. Only pictures whose preparation changes nothing (no noise filter, no repeat, no
// coded input) and whose search does not depend on the coding still to come.
void startSearchAhead(videoEncoder* enc, bool anchor)
{
    videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    videoSearchAhead& a = r->ahead;
    if (a.active || r->aheadNext < 0 || !s.motion_estimation || enc->pic.pictureStructure != 3) return;
    videoFrameSlot* b = r->queue[r->aheadNext].load();
    if (!b) return;
    const uint32_t st = b->state;
    if (!(st & kSlotPicture) || (st & (kSlotRepeat | kSlotCodedInput | kSlotCoded)) || (b->frameFlags & 0x200) ||
        (enc->noiseStrength && enc->codedWidth <= 1920))
        return;
    // The zero-motion mode the B picture gets when the batch's level stays as it is.
    const int j = r->aheadJ, n = r->pendingB, L = r->batchLevel;
    // Mirrors the choice videoEncodeBatch will make for picture j of n. Keep the two in step: if
    // they disagree, the search is made for nothing. A nonzero mode is not searched ahead.
    const int zero = j == 1 ? (L > 11 ? 1 : 0) : j == n ? (L >= 13 ? 2 : 0) : (L > 13 ? 1 : 0);
    if (zero || !motionSearchCanRunAlone(enc)) return;
    // 52 bytes for each macroblock's record and 64 for each predicted block, so 384 per macroblock
    // in 4:2:0. Both buffers are made on first use and kept; a failed allocation just means no
    // search ahead.
    const size_t infoBytes = size_t(enc->mbCount) * 52;
    const size_t predBytes = size_t(enc->mbCount) * size_t(enc->blocksPerMb) * 64;
    if (!r->mbInfoAhead) {
        r->mbInfoAhead = static_cast<uint8_t*>(enc->rc.malloc_fn(infoBytes));
        if (!r->mbInfoAhead) return;
        std::memset(r->mbInfoAhead, 0, infoBytes);
    }
    if (!r->predAhead) {
        r->predAhead = static_cast<uint8_t*>(enc->rc.malloc_fn(predBytes));
        if (!r->predAhead) return;
        std::memset(r->predAhead, 128, predBytes);
    }
    videoPictureValues v = enc->pic;
    setTypeValues(enc, v, 3, j - 1);
    v.pictureStructure = 3;
    const planeSet cur{{b->planes[0], b->planes[1], b->planes[2]}};
    a.pic = mePicture{};
    searchInputs(enc, v, 3, j - 1, 0, cur, a.pic, a.window);
    a.pic.predStore = r->predAhead;
    // The search writes its results into a.pic, so an untouched copy is kept for sameSearch.
    a.inputs = a.pic;
    a.slot = b;
    a.active = true;
    // After an anchor its reconstruction, which the B picture searches in, is still being
    // coded: the search's rows follow the coded rows.
    const std::atomic<int>* rows = nullptr;
    if (anchor) {
        // Reset before the search threads get the pointer, so they cannot take the previous
        // anchor's row count for this one's.
        r->anchorRows.store(0, std::memory_order_relaxed);
        enc->reconstructedRows = &r->anchorRows;
        rows = &r->anchorRows;
    }
    motionSearchStart(enc, a.pic, reinterpret_cast<mb_info*>(r->mbInfoAhead), a.window[0], a.window[1], a.window[2],
                      a.window[3], rows);
}

// The anchor's reconstruction is final: what a search made ahead waits for.
void anchorCoded(videoEncoder* enc)
{
    videoRun* r = enc->run;
    // Makes repeated calls harmless: the normal path, the guard and takeSearchAhead may each come
    // here for the same anchor.
    if (!enc->reconstructedRows) return;
    enc->reconstructedRows = nullptr;
    r->anchorRows.store(enc->mbRows, std::memory_order_release);
    r->anchorRows.notify_all();
}

// Ends the search made ahead, if any; true when it stands for the search of the current
// picture (prepared in enc->me and r->window), whose results it then becomes.
bool takeSearchAhead(videoEncoder* enc, const videoFrameSlot* slot)
{
    videoRun* r = enc->run;
    videoSearchAhead& a = r->ahead;
    if (!a.active) return false;
    // Must come before the finish: the search may be waiting for anchor rows, and waiting for it
    // first could block for ever.
    anchorCoded(enc);
    motionSearchFinish(enc);
    a.active = false;
    if (!slot || a.slot != slot || !sameSearch(a.inputs, a.window, enc->me, r->window)) return false;
    // The two prediction stores change hands: the finished search's store comes in with a.pic and
    // the old one becomes predAhead, so each buffer keeps one holder. The macroblock records are
    // swapped likewise.
    uint8_t* store = enc->me.predStore;
    const int tff = enc->me.topFieldFirst;
    static_cast<mePicture&>(enc->me) = a.pic;
    enc->me.topFieldFirst = tff;
    r->predAhead = store;
    std::swap(r->mbInfo, r->mbInfoAhead);
    // The f_codes come from the search, so that the header states the ranges its vectors were made
    // for.
    std::memcpy(enc->pic.fcode, a.pic.fcode, sizeof a.pic.fcode);
    r->motionSum = enc->me.activitySum;
    return true;
}

// Publishes the anchor's coded rows as final on every way out of its coding.
struct AnchorCodedGuard {
    videoEncoder* enc;
    ~AnchorCodedGuard() { anchorCoded(enc); }
};

} // namespace

// Codes the picture in slot, with p the ring index of the previous anchor. Returns 0, or 2 on
// failure. curSrc, C, bIndex and zeroMotionMode must already be set for this picture.
int videoEncodePicture(videoEncoder* enc, videoFrameSlot* slot, int p)
{
    videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    videoPictureValues& pic = enc->pic;
    bsWriter* w = enc->writer;
    int type = pic.pictureCodingType;
    const uint64_t before = w->bitCount; // the whole coded unit, headers included
    int scene = (s.option_flags & 0x10) ? 1 : 0;
    if (slot->frameFlags & 0x400) scene ^= 1;
    if (type == 3 && (r->zeroMotionMode == 1 || r->zeroMotionMode == 2)) {
        // Mode 1 repeats the previous anchor, mode 2 the new one. If that reference was itself
        // filled by copying, the B picture is held to frame prediction.
        const videoFrameSlot* ref = r->queue[r->zeroMotionMode == 1 ? p : r->qLastAnchor.load()].load();
        if (ref && (ref->state & kSlotCopied)) pic.framePredFrameDct = 1;
    }
    // Coded input: decoded into the slot's planes, its macroblock decisions kept.
    if (slot->state & kSlotCodedInput)
        videoDecodeCodedPicture(enc, slot);
    else if (type != 3)
        videoBreakCodedChain(enc);
    prepareMotion(enc, type);
    // prepareMotion has to run first, because the match is judged against enc->me and r->window. A
    // search that does not match has been ended by the time the new one starts.
    if (!takeSearchAhead(enc, slot)) runMotionEstimation(enc);
    // Coded input keeps the decisions of its coding: the search measures nothing of it.
    if (s.motion_estimation != 0 && r->zeroMotionMode == 0 && !(slot->state & kSlotCodedInput)) {
        const meState& me = enc->me;
        const uint64_t M = uint64_t(std::max(enc->mbCount, 1));
        auto averages = [&](int* a) {
            a[0] = int(me.activitySum / M), a[1] = int(me.intraCost / M), a[2] = int(me.singleCost / M),
            a[3] = int(me.bidirCost / M);
        };
        int m[4];
        averages(m);
        if (r->ops.reconsider(enc, r->curDisplay, type == 2 ? scene : 0, m)) {
            // A scene change: the picture starts a GOP as an I picture.
            type = 1;
            setUpPictureType(enc, type);
            r->batchAnchorType = type;
            prepareMotion(enc, type);
            runMotionEstimation(enc);
            averages(m);
            r->ops.reconsider(enc, r->curDisplay, 0, m);
        }
    }
    const AnchorCodedGuard coded{enc};
    if (slot->sourceDesc) {
        if (slot->state & kSlotPicture) {
            // Shows the source after filtering. It is given back before coding starts, so the
            // caller need not wait for the coded picture.
            writeDescriptor(enc, slot->sourceDesc, r->curSrc);
        } else {
            videoDescriptorDone(slot->sourceDesc, 0x100);
        }
        slot->sourceDesc = nullptr;
    }
    const int k = r->curDisplay + s.timecode_start;
    if (type == 1) {
        const int mark = r->ops.sceneMark(enc, r->trBase);
        uint32_t info[4] = {uint32_t((mark & 3) != 0), uint32_t(r->trBase + s.timecode_start),
                            uint32_t(r->trBase + enc->user1), 0};
        if (w->stream && w->stream->notice) w->stream->notice(w->stream, w->index, MPEG_NOTICE_GOP_START, info, 16);
        std::memcpy(enc->gopStartInfo, info, sizeof info);
        // The first picture of a new stream always gets its sequence header.
        if (k == 0 || s.seq_header_every_gop || !r->sequenceWritten) writeSequenceHeader(enc);
        r->sequenceWritten = true;
        writeGopHeader(enc, r->trBase + s.timecode_start, r->closedGop ? 1 : 0);
    }
    bool reconstructFlag = enc->reconstruct;
    if (slot->decodedDesc) reconstructFlag = true;
    rcVbvDelay(enc);
    int F = 0;
    if (s.option_flags & 0x1000000) {
        const double fps = enc->cfg.fps > 0 ? enc->cfg.fps : 25.0;
        // The bits of one picture, cut to whole bytes: 4,000,000 bits a second at 29.97 pictures
        // gives 133466 and then 133464.
        F = static_cast<int>(enc->cfg.targetRate / fps) & ~7;
    }
    if (!(s.option_flags & 0x1000000)) F = enc->rate.F;
    if (type == 1) enc->rate.surplusAtI = enc->cfg.rateMode == 0 ? enc->rate.surplus : 0;
    const double target = r->ops.targetBits(enc, r->curDisplay, F);
    enc->rate.T = target;
    enc->rate.zeroMotionPicture = r->zeroMotionMode != 0;
    enc->pictureQuantSum = 0;

    // Coded input is copied through unless it is too large for the target.
    bool copyThrough = false;
    if (slot->state & kSlotCodedInput) {
        const int64_t L = (int64_t(target) + 7) / 8, R = slot->codedLength;
        const int64_t share = type == 1 ? 12 : type == 2 ? 10 : 9;
        // A constant-quality run has no target for a picture to exceed.
        copyThrough = enc->rate.constantQuality || R < share * L / 8;
    }
    if (copyThrough) {
        fifo* f = (slot->pictureCode & 7) == 3 ? r->rawB : r->rawRef;
        const uint8_t* data = static_cast<const uint8_t*>(fifoReadPtr(f, slot->codedReserved));
        r->zeroMotionMode = 0;
        if (!data) {
            enc->rc.inf_printf("(*)raw_data == NULL on %d", r->curDisplay);
            return 2;
        }
        if (videoPutRawHeader(enc, data + slot->codedOffset, slot->codedLength) != 0) return 2;
        // Rate control learns the picture's complexity from its own quantisers.
        enc->pictureQuantSum = videoCodedQuantSum(enc);
        videoClearFixedDecisions(enc);
        // The slot already holds the decoded picture, which is exactly what a decoder will show,
        // so it serves as the reconstruction. Lines are copied singly because the slot's pitch may
        // exceed the packed width of C.
        if (reconstructFlag)
            for (int p = 0; p < 3; ++p) {
                const int rows = p ? enc->chromaHeight : enc->codedHeight;
                const int cols = p ? enc->chromaWidth : enc->codedWidth;
                for (int y = 0; y < rows; ++y)
                    std::memcpy(r->C.p[p] + size_t(y) * size_t(cols), r->curSrc.p[p] + size_t(y) * slot->pitch[p],
                                size_t(cols));
            }
        slot->state |= kSlotPassedThrough;
    } else {
        for (int i = 0; i < 3; ++i) {
            enc->codeSrc[i] = r->curSrc.p[i];
            enc->codeRec[i] = r->C.p[i];
        }
        enc->reconstruct = reconstructFlag;
        // A skip level of 15 or more reached since the batch began turns a P or B picture into a
        // repeat; the search is redone because its inputs have changed.
        if (r->skipLevel >= 15 && type != 1 && r->zeroMotionMode == 0) {
            r->zeroMotionMode = 1;
            prepareMotion(enc, type);
            runMotionEstimation(enc);
        }
        // The next picture's search beside this one's coding (after this one's last search:
        // the two share the search threads).
        startSearchAhead(enc, type != 3);
        int ok;
        if (type == 2 && r->zeroMotionMode == 1) {
            enc->rate.pictureStart = w->bitCount;
            ok = videoCodeSkippedPicture(enc);
            // A decoder repeats the reference: so does the reference that follows.
            if (ok && reconstructFlag && r->C.p[0] != r->B.p[0])
                for (int p = 0; p < 3; ++p) {
                    const int rows = p ? enc->chromaHeight : enc->codedHeight;
                    const int cols = p ? enc->chromaWidth : enc->codedWidth;
                    std::memcpy(r->C.p[p], r->B.p[p], size_t(rows) * size_t(cols));
                }
        } else if (type == 3 && r->zeroMotionMode != 0) {
            // A B picture at a high skip level repeats its reference.
            ok = videoCodeCopyPicture(enc, reinterpret_cast<mb_info*>(r->mbInfo));
        } else {
            ok = videoCodePictureMc(enc, reinterpret_cast<mb_info*>(r->mbInfo), nullptr, 0);
        }
        // Comes before the failure return, so decisions kept from this coded input do not reach
        // the next picture.
        if (slot->state & kSlotCodedInput) videoClearFixedDecisions(enc);
        if (!ok) return 2;
    }
    anchorCoded(enc);
    if (slot->state & kSlotCodedInput) {
        fifo* f = (slot->pictureCode & 7) == 3 ? r->rawB : r->rawRef;
        // The coded bytes are consumed only now, after the decoder and the pass-through copy have
        // read them.
        if (!fifoReadPtr(f, slot->codedReserved))
            enc->rc.inf_printf("(#)raw_data == NULL on %d", r->curDisplay);
        else
            fifoConsume(f, slot->codedReserved);
        slot->codedOffset = slot->codedReserved = slot->codedLength = slot->codedWord = 0;
    }
    rcVbvUpdate(enc);
    rcRateWindow(enc);
    rcPictureEnd(enc);
    // These figures are copied after the three rate-control steps, so the run shows the state with
    // this picture included.
    r->vbvFullness = enc->rate.F;
    r->vbvOverflows = enc->rate.overflows;
    r->vbvUnderflows = enc->rate.underflows;
    r->windowMin = enc->rate.minRate;
    r->windowMax = enc->rate.maxRate;
    recordPictureStatistics(enc, type, w->bitCount - before);

    if (slot->decodedDesc) {
        if ((slot->state & kSlotPicture) && reconstructFlag) {
            writeDescriptor(enc, slot->decodedDesc, r->C);
        } else {
            videoDescriptorDone(slot->decodedDesc, 0x100);
        }
        slot->decodedDesc = nullptr;
    }
    rcPictureTimes(enc);
    sendPictureReport(enc, slot);
    r->ops.pictureDone(enc, r->curDisplay);
    return 0;
}

// Sets the per-picture values that do not depend on the search, then codes slot i; p is the
// previous anchor's index. Returns 0, or 2 on failure. The counters advance only for a coded
// picture, so temporal references stay in step.
int videoEncodeFrame(videoEncoder* enc, int i, int p)
{
    videoRun* r = enc->run;
    const mpeg_v_settings& s = enc->cfg.s;
    videoFrameSlot* slot = r->queue[i].load();
    if (!slot) return 2;
    if (!(slot->state & kSlotCodedInput)) videoPreparePicture(enc, slot);
    videoPictureValues& pic = enc->pic;
    const int type = pic.pictureCodingType;
    r->curDisplay = slot->display;
    const int k = slot->display + s.timecode_start;
    setUpPictureType(enc, type);
    pic.intraDcPrecision = enc->intraDcPrecision;
    if (enc->cfg.s.fieldpic != 0 && !r->fieldPicturesReported) {
        std::fputs("FIELD_PICTURE : UNSUPPORTED", stdout);
        r->fieldPicturesReported = true;
    }
    pic.pictureStructure = 3;
    const int P = s.pulldown;
    if (P != 0) {
        r->progressiveFrame = 1;
        if (P == 6 || P == 7) {
            r->topFieldFirst = 0;
            r->repeatFirstField = 1;
        } else if (s.progressive_sequence) {
            // In a progressive sequence MPEG-2 reads these flags as a frame count: repeat alone
            // shows a frame twice, and with top field first three times. Alternating them gives
            // the 2, 3, 2, 3 pattern.
            r->repeatFirstField = 1;
            r->topFieldFirst = (P == 2 || P == 5) ? (k % 2 == 0) : (k % 2 != 0);
        } else if (!(k < 0 && k % 4 != 0)) {
            // The pattern repeats every four pictures: the repeated fields make 3 + 2 + 3 + 2 = 10
            // fields, or five frames. For k = 6, m is 2 and the first table gives bottom field
            // first with a repeat. A negative k that is no multiple of 4 leaves the flags as they
            // were.
            const int m = ((k % 4) + 4) % 4;
            static const int kA[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
            static const int kB[4][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}};
            const int(*t)[2] = (P == 2 || P == 5) ? kA : kB;
            r->topFieldFirst = t[m][0];
            r->repeatFirstField = t[m][1];
        }
    }
    pic.topFieldFirst = r->topFieldFirst;
    pic.repeatFirstField = r->repeatFirstField;
    pic.progressiveFrame = r->progressiveFrame;
    // The field is a plain int, so the atomic reference is what keeps this store from racing with
    // a thread that reads it the same way.
    std::atomic_ref<int>(enc->importProgressive).store(r->progressiveFrame, std::memory_order_relaxed);
    if (videoEncodePicture(enc, slot, p) != 0) return 2;
    ++r->codedCount;
    ++r->framesCoded;
    return 0;
}

namespace {

// Drops a search made ahead that no picture took (the batch ended or failed).
struct SearchAheadGuard {
    videoEncoder* enc;
    ~SearchAheadGuard()
    {
        // A null slot matches no picture, so this waits for the search threads to finish and
        // throws the result away. The buffers and slots it reads stay valid until then.
        takeSearchAhead(enc, nullptr);
        enc->run->aheadNext = -1;
    }
};

} // namespace

// Codes the anchor at ring index x with the given type, then the pendingB pictures between the
// previous anchor and x. Returns 0 or the failing step's code; after a failure the remaining slots
// are not released here.
int videoEncodeBatch(videoEncoder* enc, int x, int type)
{
    videoRun* r = enc->run;
    const SearchAheadGuard ahead{enc};
    const int p = r->qLastAnchor;
    r->zeroMotionMode = 0;
    r->qLastAnchor = x;
    videoFrameSlot* anchor = r->queue[x].load();
    if (!anchor) return 2;
    const int level = int(anchor->frameFlags & 15);
    r->skipLevel = level;
    r->batchLevel = level;
    // An anchor that an earlier call has coded is not coded again; the references stay as they are
    // and only the B pictures follow.
    if (!(anchor->state & kSlotCoded)) {
        std::swap(r->refIndex[0], r->refIndex[1]);
        // The newer reference becomes the older one, and the anchor is rebuilt over the planes of
        // the reference no longer needed. prevSrc must take newSrc before newSrc is replaced.
        std::swap(r->A, r->B);
        r->C = r->A;
        r->prevSrc = r->newSrc;
        for (int i = 0; i < 3; ++i) r->curSrc.p[i] = anchor->planes[i];
        r->newSrc = r->curSrc;
        meState& me = enc->me;
        // The map of the last anchor now serves the forward direction, and the other buffer is
        // rebuilt for the new anchor.
        me.mapForward ^= 1;
        if (uint8_t* map = me.mapBuffer[me.mapForward ^ 1]) {
            // Built beside the anchor's search unless its preparation changes its planes first.
            const uint32_t st = anchor->state;
            if ((st & (kSlotRepeat | kSlotCodedInput)) || (anchor->frameFlags & 0x200) ||
                (enc->noiseStrength && enc->codedWidth <= 1920))
                me.mapBuilder(enc, map, r->newSrc.p[0]);
            else
                buildMapsBesideSearch(enc, map, r->newSrc.p[0]);
        }
        r->curSlot = anchor;
        enc->pic.pictureCodingType = type;
        r->batchAnchorType = type;
        r->aheadNext = r->pendingB > 0 ? qIndex(p + 1) : -1;
        r->aheadJ = 1;
        if (r->skipLevel >= 15 && type != 1) r->zeroMotionMode = 1;
        const int rc = videoEncodeFrame(enc, x, p);
        // The map waits no longer than the anchor's coding: its slot can go at the batch's end.
        finishPendingMaps(enc);
        if (rc) return rc;
        if (videoSendAccessUnit(enc) != 0) return 2;
        anchor->state |= kSlotCoded;
    }
    // skipLevel can change while the anchor is coded, so it is read again; taking the larger value
    // means the batch's level rises but does not fall.
    r->batchLevel = std::max(r->batchLevel, r->skipLevel.load());
    const int n = r->pendingB;
    for (int j = n; j >= 1; --j) {
        videoFrameSlot* e = r->queue[qIndex(p + j)].load();
        videoFrameSlot* before = r->queue[qIndex(p + j - 1)].load();
        // A repeat copies the picture before it, so that slot is marked to survive its own coding.
        // For j = 1 that slot is the previous anchor.
        if (e && (e->state & kSlotRepeat) && before) before->state |= kSlotKeep;
    }
    for (int j = 1; j <= n; ++j) {
        const int bi = qIndex(p + j);
        videoFrameSlot* b = r->queue[bi].load();
        if (!b) continue;
        r->bIndex = j - 1;
        const bool rep = (b->state & kSlotRepeat) != 0;
        const int L = r->batchLevel;
        if (j == 1)
            r->zeroMotionMode = (L > 11 || rep) ? 1 : 0;
        else if (j == n)
            r->zeroMotionMode = (L == 13 || rep) ? 2 : (L > 13 ? 2 : 0);
        else
            r->zeroMotionMode = L > 13 ? (j > n / 2 ? 2 : 1) : 0;
        for (int i = 0; i < 3; ++i) r->curSrc.p[i] = b->planes[i];
        // A B picture is rebuilt into scratch planes, so both references stay intact for the next
        // one.
        r->C = r->scratch;
        r->curSlot = b;
        enc->pic.pictureCodingType = 3;
        r->aheadNext = j < n ? qIndex(p + j + 1) : -1;
        r->aheadJ = j + 1;
        if (int rc = videoEncodeFrame(enc, bi, p)) return rc;
        b->state |= kSlotCoded;
        if (!(b->state & kSlotKeep)) videoReleaseSlot(enc, bi, true);
        if (videoSendAccessUnit(enc) != 0) return 2;
    }
    // With one picture a GOP the anchor is no reference either, but it stays
    // until the next batch: a following repeat frame copies its picture.
    for (int j = 0; j <= n; ++j)
        if (r->queue[qIndex(p + j)].load()) videoReleaseSlot(enc, qIndex(p + j), true);
    r->pendingB = 0;
    return 0;
}

// Takes in one queued slot, or with flush set works from the last dispatched one, and codes each
// batch the planner has ready. Returns 0, or the code of a failed batch, which is also kept in
// r->error.
int videoLoopBody(videoEncoder* enc, int flush)
{
    videoRun* r = enc->run;
    int t;
    if (!flush) {
        t = r->qRead;
        r->qRead = qIndex(t + 1);
        r->ops.intake(enc, t);
    } else {
        t = qIndex(r->qDispatch - 1);
    }
    for (;;) {
        int count = 0;
        for (int i = r->qLastAnchor; i != r->qRead; i = qIndex(i + 1))
            if (r->queue[i].load()) ++count;
        int type = 1, entry = 0;
        const int n = r->ops.decide(enc, count, flush, &type, &entry);
        // A negative answer means the newest picture waits as a B picture until its anchor is
        // known.
        if (n < 0) {
            ++r->pendingB;
            break;
        }
        // n pictures newer than the anchor are left over; the loop asks again until the newest
        // slot is itself the anchor.
        const int x = qIndex(t - n);
        if (!r->queue[r->qLastAnchor].load() && r->anchorCounter != 0) {
            enc->rc.inf_printf("ERR: last_ref_frame_pointer for P frame = NULL\n");
            r->anchorCounter = 0;
        }
        // Previous anchor 4 and x = 7 leave 2 pictures between them. When x is the last anchor
        // itself the result is -1 and is raised to 0.
        r->pendingB = qIndex(x - r->qLastAnchor) - 1;
        if (r->pendingB < 0) r->pendingB = 0;
        if (int rc = videoEncodeBatch(enc, x, type)) {
            r->error = rc;
            // Wakes a thread waiting for a free slot, which no further release would do once
            // coding has stopped.
            thrSignal(&r->freeSlots, nullptr);
            return rc;
        }
        r->ops.release(enc, entry);
        if (n == 0) break;
    }
    return 0;
}

// Handles one slot per signal. stop is tested right after each wake, so a stop ends the thread
// without coding what is still queued.
void* videoEncoderThread(void* arg)
{
    auto* enc = static_cast<videoEncoder*>(arg);
    videoRun* r = enc->run;
    for (;;) {
        thrWait(&r->queued, -1);
        if (r->stop) return nullptr;
        if (r->qRead == r->qDispatch) {
            std::fputs("NextFrameVideoSMP0 queueing: idx_queue_write == idx_queue_read", stdout);
            continue;
        }
        // After an error the thread keeps taking signals without coding, until it is told to stop.
        if (r->error) continue;
        videoLoopBody(enc, 0);
    }
}

} // namespace videnc
