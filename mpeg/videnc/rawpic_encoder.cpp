// The encoder's side of the coded-picture decoder: one decoder a run, set up at
// the run's first coded picture with the run's geometry and freed with the run.
#include "rawpic_encoder.h"

#include "videnc_run.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace videnc {

namespace {

// Decodes pictures that arrive already coded into the encoder's own planes and turns their
// macroblock data into mb_info records the motion search can reuse. videoDecodeCodedPicture
// creates the decoder on first use, keeps it in the run, and parses one slot; the parser calls
// back videoStoreCodedMacroblock with the coding of a macroblock. That callback marks a decision
// as fixed when its vectors stay inside the picture, and sums the quantisers for
// videoCodedQuantSum. The remaining functions break the reference chain, clear the fixed marks and
// free the decoder.
bool vectorInside(const videoEncoder* enc, int x, int y, int mx, int my, bool field)
{
    const int W = enc->codedWidth, H = field ? enc->codedHeight / 2 : enc->codedHeight;
    const int rows = field ? 8 : 16;
    const int fy = field ? y / 2 : y;
    const int vy = field ? (my >> 1) : my;
    // Vectors are in half samples, and an odd component reads one more column or row for
    // interpolation. In a 720-wide picture a block at x = 704 passes with mx = 0 but fails with mx
    // = 1.
    const int left = x + (mx >> 1), top = fy + (vy >> 1);
    return left >= 0 && top >= 0 && left + 16 + (mx & 1) <= W && top + rows + (vy & 1) <= H;
}

// The decoded coding of macroblock n into its mb_info: its decision is then fixed
// for the motion search unless a vector would leave the picture.
void videoStoreCodedMacroblock(void* ctx, int n, int skipped, int type, int motionType, int dctType, int q, int cbp,
                               const int32_t* pmv, const int32_t* fieldSelect, const int32_t*, const int16_t* blocks)
{
    auto* enc = static_cast<videoEncoder*>(ctx);
    videoRun* r = enc->run;
    if (!r || !r->mbInfo || n < 0 || n >= enc->mbCount) return;
    if (r->coded) r->coded->quantSum += uint64_t(std::max(q, 0));
    mb_info* mb = reinterpret_cast<mb_info*>(r->mbInfo) + n;
    std::memset(mb, 0, sizeof *mb);
    // A skipped macroblock counts as forward predicted in a P picture. In a B picture it keeps
    // just the direction bits of the type handed in.
    mb->type = uint8_t(skipped ? (enc->pic.pictureCodingType == 2 ? 8 : type & 0xC) : type);
    mb->motionType = uint8_t(motionType);
    mb->dctType = uint8_t(dctType);
    mb->quant = int16_t(q);
    mb->cbp = uint16_t(cbp);
    for (int i = 0; i < 8; ++i) (&mb->mv[0][0][0])[i] = int16_t(pmv[i]);
    mb->fieldSelect[0][0] = uint8_t(fieldSelect[0]);
    mb->fieldSelect[0][1] = uint8_t(fieldSelect[1]);
    mb->fieldSelect[1][0] = uint8_t(fieldSelect[2]);
    mb->fieldSelect[1][1] = uint8_t(fieldSelect[3]);
    const int x = 16 * (n % enc->mbCols), y = 16 * (n / enc->mbCols);
    // Intra macroblocks are measured again by the search (activity in its own units).
    bool keep = (motionType == 1 || motionType == 2) && !(mb->type & 1);
    if (!(mb->type & 1))
        for (int d = 0; d < 2 && keep; ++d) {
            // Directions that are not used are passed over, except forward in a P picture, where a
            // macroblock without the forward flag is still predicted from the reference.
            if (!(mb->type & (d ? 4 : 8)) && !(d == 0 && enc->pic.pictureCodingType == 2)) continue;
            for (int f = 0; f < (motionType == 1 ? 2 : 1); ++f)
                keep = keep && vectorInside(enc, x, y, mb->mv[f][d][0], mb->mv[f][d][1], motionType == 1);
        }
    if (blocks && (type & (1 | 2))) {
        uint32_t sum = 0, lo = 0xFFFFFFFFu, hi = 0;
        const int nb = enc->blocksPerMb;
        for (int b = 0; b < 4; ++b) {
            // The pattern's highest bit belongs to block 0. With 6 blocks the four luma blocks use
            // bits 5 down to 2.
            if (!(cbp & (1 << (nb - 1 - b)))) continue;
            alignas(16) int16_t blk[64];
            std::memcpy(blk, blocks + 64 * b, sizeof blk);
            // Clears the DC value in the copy, so that the brightness of an intra block does not
            // count as activity.
            if (type & 1) blk[0] = 0;
            const uint32_t e = enc->k.kBlockEnergy ? enc->k.kBlockEnergy(blk) : 0;
            sum += e;
            lo = std::min(lo, e);
            hi = std::max(hi, e);
        }
        // The minimum covers coded luma blocks alone; if there were none, the starting value is
        // still in place and 0 is stored.
        mb->minMeasure = lo == 0xFFFFFFFFu ? 0 : 4 * lo;
        mb->maxMeasure = 4 * hi;
        mb->activity = int32_t(sum);
    }
    if (keep) mb->flags = 2;
}

// The stores go first, since they hang off the state that the destructor ends; the memory came
// from the run's allocator and returns to it.
void freeDecoder(videoEncoder* enc, rawpicDecoder* d)
{
    rawpicRelease(&d->state);
    d->~rawpicDecoder();
    enc->rc.free_fn(d);
}

// Returns null only when the decoder itself cannot be allocated. If the stores are missing or do
// not fit, the object is still returned and kept, so later pictures do not repeat the set-up.
rawpicDecoder* setUpDecoder(videoEncoder* enc)
{
    void* mem = enc->rc.malloc_fn(sizeof(rawpicDecoder));
    if (!mem) return nullptr;
    auto* d = new (mem) rawpicDecoder;
    rawpic_state* s = &d->state;
    rawpicReset(s, &d->ctl);
    s->malloc = enc->rc.malloc_fn;
    s->free = enc->rc.free_fn;
    const mpeg_v_settings& v = enc->cfg.s;
    // The geometry has to be in place before rawpicSetup, which works from these fields.
    s->horizontal_size = v.horizontal_size;
    s->vertical_size = v.vertical_size;
    s->mpeg2 = enc->mpeg2 ? 1 : 0;
    if (enc->mpeg2) {
        s->progressive_sequence = v.progressive_sequence ? 1 : 0;
        s->chroma_format = v.chroma_format;
        s->picture_structure = v.fieldpic ? 2 : 3;
    }
    for (int i = 0; i < 64; ++i) {
        s->intraMatrix[i] = s->chromaIntraMatrix[i] = enc->intraMatrix[i];
        s->nonIntraMatrix[i] = s->chromaNonIntraMatrix[i] = enc->nonIntraMatrix[i];
    }
    rawpicSetup(s, &d->ctl); // without stores nothing is decoded; the run goes on
    if (s->lumaWidth != enc->codedWidth || s->lumaHeight > enc->codedHeight) {
        // Planes of another geometry: the decoder would not fit the run's pictures.
        rawpicRelease(s);
    }
    return d;
}

} // namespace

void videoDecodeCodedPicture(videoEncoder* enc, videoFrameSlot* slot)
{
    videoRun* r = enc->run;
    const bool isB = (slot->pictureCode & 7) == 3;
    fifo* f = isB ? r->rawB : r->rawRef;
    const uint8_t* data = static_cast<const uint8_t*>(fifoReadPtr(f, slot->codedReserved));
    // Set before the data is looked at, so the slot carries the flag even when the decoding below
    // is given up.
    slot->state.fetch_or(kSlotPicture);
    if (!data) {
        enc->rc.inf_printf("raw_data == NULL on %d, size=%d", r->curDisplay, int(slot->codedLength));
        return;
    }
    if (!r->coded) r->coded = setUpDecoder(enc);
    rawpicDecoder* d = r->coded;
    if (!d) return;
    rawpic_state* s = &d->state;
    if (!s->newRef.planes[0]) return;
    // A reference picture gets its planes through oldRef, while the check after the parse reads
    // newRef.
    rawpicStore& target = isB ? s->bStore : s->oldRef;
    for (int p = 0; p < 3; ++p) target.planes[p] = slot->planes[p];
    // Decisions of macroblocks the decoder does not report are the search's.
    if (r->mbInfo)
        for (int i = 0; i < enc->mbCount; ++i) r->mbInfo[size_t(i) * sizeof(mb_info)] = 0;
    s->noReconstruction = 0;
    s->mbInfo = videoStoreCodedMacroblock;
    s->mbInfoContext = enc;
    rawpicSetCallbacks(s, &d->ctl);
    d->quantSum = 0;
    const uint8_t* at = data + slot->codedOffset;
    // The length includes 1024 bytes of padding, also passed as the margin, so that many bytes
    // after the coded data must be readable.
    uint32_t length = slot->codedLength + 1024;
    rawpicParse(s, &d->ctl, &at, &length, 1024);
    s->mbInfo = nullptr;
    // Gives a reference whose flags are still 0 a non-zero mark, which sets it apart from the
    // cleared state left by videoBreakCodedChain.
    if (!isB && s->newRef.flags == 0) s->newRef.flags = kRawUnreported;
}

// Holds the sum for the last picture parsed, as it restarts at 0 before each parse; without a
// decoder the result is 0.
uint64_t videoCodedQuantSum(const videoEncoder* enc)
{
    const videoRun* r = enc->run;
    return r && r->coded ? r->coded->quantSum : 0;
}

void videoBreakCodedChain(videoEncoder* enc)
{
    videoRun* r = enc->run;
    if (!r || !r->coded) return;
    r->coded->state.newRef.flags = r->coded->state.oldRef.flags = 0;
}

void videoFreeCodedDecoder(videoEncoder* enc)
{
    videoRun* r = enc->run;
    if (r && r->coded) freeDecoder(enc, r->coded);
    // Clearing the pointer makes a second call harmless and lets a later coded picture set up a
    // new decoder.
    if (r) r->coded = nullptr;
}

void videoClearFixedDecisions(videoEncoder* enc)
{
    videoRun* r = enc->run;
    if (!r || !r->mbInfo) return;
    // Clears bit 2 in the first byte of each record, so it depends on what mb_info keeps at offset
    // 0. The other decoded values stay.
    for (int i = 0; i < enc->mbCount; ++i) r->mbInfo[size_t(i) * sizeof(mb_info)] &= uint8_t(~2);
}

} // namespace videnc
