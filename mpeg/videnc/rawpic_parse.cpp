// Coded-picture decoder: state, start-code loop, headers and picture bookkeeping.
#include "rawpic.h"

#include "kernels.h"
#include "rawpic_vlc.h"
#include "videnc_internal.h"
#include "vlc_tables.h"

#include <cstdlib>
#include <cstring>

namespace videnc {

namespace {

// Walks a coded MPEG-1 or MPEG-2 buffer from start code to start code, fills the picture state
// from the headers and hands slices to rawpicDecodeSlice. rawpicParse drives it: parseState bit
// 0x1 marks an open picture, 0x10 a slice whose first macroblock address is due, 0x20 a slice
// being decoded. A picture header rotates the reference stores and decides whether the picture is
// decoded; finishPicture closes it and pairs two fields into one frame. rawpicSetup needs the
// sizes of a parsed sequence header and clears the control block, so rawpicSetCallbacks has to
// follow it.
constexpr uint32_t kStopAtPicture =
    (kRawSequence | kRawExtension | kRawGop | kRawPicture | kRawUserData | kRawSequenceEnd | kRawSlice | kRawOther) &
    ~(kRawExtension | kRawUserData | kRawSlice);

// Slice codes carry the macroblock row in their low byte, hence the range. A code that matches no
// test, such as a reserved one, becomes kRawOther, which is part of kStopAtPicture and so ends an
// open picture.
uint32_t eventBit(uint32_t code)
{
    if (code == 0x1B3) return kRawSequence;
    if (code == 0x1B5) return kRawExtension;
    if (code == 0x1B8) return kRawGop;
    if (code == 0x100) return kRawPicture;
    if (code == 0x1B2) return kRawUserData;
    if (code == 0x1B7) return kRawSequenceEnd;
    if (code >= 0x101 && code <= 0x1AF) return kRawSlice;
    return kRawOther;
}

// Matrices are sent in zigzag order whatever alternate_scan says. They are stored in raster order
// because decodeBlock indexes them with the coefficient's raster position.
void readMatrix(bsReader* b, int32_t* m)
{
    for (int i = 0; i < 64; ++i) m[kZigzag[i]] = int32_t(bsGetBits(b, 8));
}

// A bottom field starts one row down in the frame's planes; the slice code doubles the strides for
// fields, so each field fills alternate rows. This must run again after the references rotate and
// whenever the coding type or structure changes, or macroblocks land in the wrong store or field.
void pointTarget(rawpic_state* s)
{
    rawpicStore& t = s->picture_coding_type == 3 ? s->bStore : s->newRef;
    const bool bottom = s->picture_structure == 2;
    s->cur[0] = t.planes[0] ? t.planes[0] + (bottom ? s->lumaWidth : 0) : nullptr;
    for (int p = 1; p < 3; ++p) s->cur[p] = t.planes[p] ? t.planes[p] + (bottom ? s->chromaWidth : 0) : nullptr;
    s->curFlags = &t.flags;
    s->curError = &t.error;
}

// Macroblocks to decode in the current frame or field. For 1280x720 interlaced MPEG-2, mbHeight is
// rounded up to 46 but the picture has 45 rows: a frame gives 45 * 80 = 3600, a field 22 * 80 =
// 1760.
int macroblockCount(const rawpic_state* s)
{
    int rows = s->mbHeight;
    if (s->vertical_size % 32 != 0 && !s->progressive_sequence) rows = (s->vertical_size + 15) / 16;
    // vertical_size may come from a newer sequence header than mbHeight, which rawpicSetup fixed.
    // The clamp keeps addresses within the allocated rows.
    if (rows > s->mbHeight) rows = s->mbHeight;
    // A field holds half the rows; with an odd count the half row is not decoded.
    return (s->picture_structure != 3 ? rows / 2 : rows) * s->mbWidth;
}

// The picture can be decoded into the planes handed in only with their geometry.
bool geometryMatches(const rawpic_state* s)
{
    return s->horizontal_size == s->setupWidth && s->vertical_size == s->setupHeight &&
           s->chroma_format == s->setupChroma && s->newRef.planes[0] && s->oldRef.planes[0] && s->bStore.planes[0];
}

void onPictureHeader(rawpic_state* s, rawpic_ctl* c)
{
    rawpicPictureHeader(s);
    c->parseState = 0x1;
    std::memset(c->PMV, 0, sizeof c->PMV);
    std::memset(c->dcPred, 0, sizeof c->dcPred);
    // rawpicSetCallbacks masks slices out, so slices met before the first picture header are
    // passed over; from here on they are handled.
    c->skipMask &= ~kRawSlice;
    c->stopMask = kStopAtPicture;
    // Provisional: the structure is still the one left by the previous picture. A coding extension
    // that changes it makes rawpicParse count again.
    c->mbCount = macroblockCount(s);
    const int type = s->picture_coding_type;
    const bool firstOrFrame = !s->secondField;
    if (firstOrFrame && type != 3) {
        // The last anchor becomes the forward reference with its flags and error bits, and the new
        // anchor reuses the oldest planes. A second field must not rotate, since it belongs to the
        // same frame. B pictures leave both anchors in place.
        rawpicStore old = s->oldRef;
        s->oldRef = s->newRef;
        s->newRef.planes[0] = old.planes[0];
        s->newRef.planes[1] = old.planes[1];
        s->newRef.planes[2] = old.planes[2];
        s->newRef.flags = 0;
        // A P picture inherits the error bits of the anchor it predicts from, so damage stays
        // reported until an intra picture.
        s->newRef.error = type == 2 ? (s->oldRef.error & 3) : 0;
    } else if (type == 3) {
        s->bStore.error = (s->newRef.error | s->oldRef.error) & 3;
    }
    rawpicStore& target = type == 3 ? s->bStore : s->newRef;
    target.flags = 0;
    if (firstOrFrame) {
        // The decision is made once per frame; a second field keeps the first field's decodeFlag.
        c->decodeFlag = 0;
        bool decode;
        if (type == 1) {
            decode = c->decodeLevel < 3;
            s->pCount = 0;
        } else if (type == 2) {
            decode = c->decodeLevel < 2 && s->oldRef.flags != 0;
            ++s->pCount;
        } else {
            decode = c->decodeLevel == 0 && type == 3 && s->newRef.flags != 0 &&
                     ((s->pCount > 0 && s->oldRef.flags != 0) || (s->pCount == 0 && s->closed_gop) ||
                      (s->pCount == 0 && !s->broken_link && s->oldRef.flags != 0));
        }
        c->decodeFlag = decode && geometryMatches(s) ? 1 : 0;
    }
    pointTarget(s);
}

// Ends the current picture; true when the call returns (a frame is complete).
bool finishPicture(rawpic_state* s, rawpic_ctl* c)
{
    c->parseState = 0;
    // For a field picture the first end toggles secondField to 1 and keeps the picture pending;
    // the second toggles it back to 0 and completes the frame. The structure is switched to the
    // other parity in advance, for a header without an extension of its own.
    if (s->picture_structure != 3) {
        s->secondField ^= 1;
        if (s->secondField) {
            s->picture_structure = s->picture_structure == 1 ? 2 : 1;
            *s->curFlags &= ~kRawAllDecoded;
            c->stopMask &= ~kRawPicture; // the second field's header belongs to this call
            return false;
        }
    }
    // Non-zero flags are what later P and B pictures test before using this store as a reference.
    if (c->decodeFlag) *s->curFlags |= kRawDecoded | kRawUnreported;
    c->decodeFlag = 0;
    // The unreported bit is cleared as it is passed on, so a decoded picture appears in status
    // once.
    if (*s->curFlags & kRawUnreported) {
        *s->curFlags &= ~kRawUnreported;
        c->status |= *s->curFlags & (kRawAllDecoded | kRawDecoded);
    }
    c->status |= kRawComplete;
    return true;
}

// Common exit: gathers the error bits of the current target and moves the caller's buffer and
// length past the consumed bytes, so an unread start code is seen again by the next call. curError
// is null until rawpicSetup or pointTarget has run.
int finishCall(rawpic_state* s, rawpic_ctl* c, const uint8_t** buffer, uint32_t* length, int result)
{
    if (c->status & c->reportMask) c->status |= kRawReport;
    if (s->curError) {
        if (*s->curError & 1) c->status |= kRawBadData;
        if (*s->curError & 2) c->status |= kRawBadVector;
    }
    const uint8_t* at = bsBytePosition(&s->bs);
    *length -= uint32_t(at - *buffer);
    *buffer = at;
    return result;
}

} // namespace

// Also a marker: storeMacroblock compares output with this function and, on a match, reconstructs
// straight into the picture instead of through the macroblock buffer.
void rawpicNoOutput(uint8_t* const*, const int*, int, int, const uint8_t*) {}

// Clears the state without freeing anything, so planes from an earlier setup must go through
// rawpicRelease first. The defaults describe a progressive 4:2:0 frame, which is what MPEG-1
// implies.
void rawpicReset(rawpic_state* s, rawpic_ctl* c)
{
    std::memset(s, 0, sizeof *s);
    std::memset(c, 0, sizeof *c);
    s->malloc = std::malloc;
    s->free = std::free;
    s->idctAdd = idctAddRef;
    s->idctPut = idctPutRef;
    s->picture_structure = 3;
    s->frame_pred_frame_dct = 1;
    s->progressive_sequence = 1;
    s->chroma_format = 1;
    bsReaderInit(&s->bs, nullptr, 0);
}

// raw holds the pointers as allocated and planes the aligned ones inside them, so raw is what gets
// freed. Nulling it makes a second call harmless.
void rawpicRelease(rawpic_state* s)
{
    rawpicStore* stores[3] = {&s->newRef, &s->oldRef, &s->bStore};
    for (int i = 0; i < 3; ++i) {
        if (s->raw[i]) s->free(s->raw[i]);
        s->raw[i] = nullptr;
    }
    for (rawpicStore* t : stores) *t = rawpicStore{};
    s->cur[0] = s->cur[1] = s->cur[2] = nullptr;
}

// Derives the macroblock geometry and allocates the three stores; returns 0, or 1 with everything
// released when an allocation fails. It drops all earlier pictures and needs the sequence
// extension already parsed for MPEG-2 sizes and chroma format.
int rawpicSetup(rawpic_state* s, rawpic_ctl* c)
{
    s->newRef.flags = s->oldRef.flags = s->bStore.flags = 0;
    s->newRef.error = s->oldRef.error = s->bStore.error = 0;
    std::memset(c, 0, sizeof *c);
    bsReaderInit(&s->bs, nullptr, 0);
    s->mbWidth = (s->horizontal_size + 15) / 16;
    // Interlaced MPEG-2 needs an even number of rows so that both fields have whole macroblocks:
    // height 720 gives 2 * (751 / 32) = 46, against 45 when progressive.
    s->mbHeight =
        s->mpeg2 && !s->progressive_sequence ? 2 * ((s->vertical_size + 31) / 32) : (s->vertical_size + 15) / 16;
    s->lumaWidth = 16 * s->mbWidth;
    s->lumaHeight = 16 * s->mbHeight;
    s->chromaWidth = s->chroma_format == 3 ? s->lumaWidth : s->lumaWidth / 2;
    s->chromaHeight = s->chroma_format == 1 ? s->lumaHeight / 2 : s->lumaHeight;
    s->strides[0] = s->lumaWidth;
    s->strides[1] = s->strides[2] = s->chromaWidth;
    s->blocksPerMb = s->chroma_format == 1 ? 6 : s->chroma_format == 2 ? 8 : 12;
    // Remembered so that a later header with another geometry is noticed before anything is
    // written to these planes.
    s->setupWidth = s->horizontal_size;
    s->setupHeight = s->vertical_size;
    s->setupChroma = s->chroma_format;
    s->secondField = 0;
    selectPredKernelsRaw(&s->motionComp, s->chroma_format);
    const reconstructForms forms = reconstructFormsFor(cpuFeatureFlags());
    s->idctAdd = forms.add;
    s->idctPut = forms.put;
    s->idctAddPair = forms.addPair;
    s->idctPutPair = forms.putPair;
    const size_t luma = size_t(s->lumaWidth) * size_t(s->lumaHeight);
    const size_t chroma = size_t(s->chromaWidth) * size_t(s->chromaHeight);
    rawpicRelease(s);
    rawpicStore* stores[3] = {&s->newRef, &s->oldRef, &s->bStore};
    // Rounds up to 32 bytes, which moves a pointer by at most 31. Three planes need at most 93
    // extra bytes, covered by the 96 in the allocation.
    auto up = [](uint8_t* p) {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
    };
    for (int i = 0; i < 3; ++i) {
        // Predictions test the luma extent only: chroma reads may pass the last
        // chroma row by up to two rows, which the slack keeps inside the block.
        const size_t slack = 4 * size_t(s->chromaWidth) + 64;
        auto* block = static_cast<uint8_t*>(s->malloc(luma + 2 * chroma + 96 + slack));
        if (!block) {
            rawpicRelease(s);
            return 1;
        }
        s->raw[i] = block;
        stores[i]->planes[0] = up(block);
        stores[i]->planes[1] = up(stores[i]->planes[0] + luma);
        stores[i]->planes[2] = up(stores[i]->planes[1] + chroma);
    }
    s->curFlags = &s->newRef.flags;
    s->curError = &s->newRef.error;
    pointTarget(s);
    return 0;
}

void rawpicSetCallbacks(rawpic_state* s, rawpic_ctl* c)
{
    s->output = rawpicNoOutput;
    s->bOutput = 1;
    c->status = 0;
    c->stopMask = 0;
    // Slices stay masked until a picture header has set the target and the macroblock count.
    c->skipMask = kRawSlice;
    c->reportMask = kRawComplete;
    c->decodeLevel = 0;
}

// Code 5 gives 5 in MPEG-1 and 10 on the linear MPEG-2 scale. The factor 2 is matched by the one
// bit larger shift in decodeBlock's MPEG-2 formulas.
int rawpicQuantiserScale(const rawpic_state* s, int code)
{
    if (!s->mpeg2) return code;
    return s->q_scale_type ? kNonLinearScale[code & 31] : 2 * code;
}

// Assumes MPEG-1 until a sequence extension follows: mpeg2 is cleared and the MPEG-1 structure
// restored here, or settings of an earlier MPEG-2 sequence would survive. A half-finished field
// pair is dropped too.
void rawpicSequenceHeader(rawpic_state* s)
{
    bsReader* b = &s->bs;
    s->pCount = 0;
    s->horizontal_size = int32_t(bsGetBits(b, 12));
    s->vertical_size = int32_t(bsGetBits(b, 12));
    s->aspect_ratio_information = int32_t(bsGetBits(b, 4));
    s->frame_rate_code = int32_t(bsGetBits(b, 4));
    s->bit_rate_value = int32_t(bsGetBits(b, 18));
    bsGetBit(b);
    s->vbv_buffer_size = int32_t(bsGetBits(b, 10));
    s->constrained_parameters_flag = int32_t(bsGetBit(b));
    if (bsGetBit(b))
        readMatrix(b, s->intraMatrix);
    else
        for (int i = 0; i < 64; ++i) s->intraMatrix[i] = kDefaultIntraMatrix[i];
    if (bsGetBit(b))
        readMatrix(b, s->nonIntraMatrix);
    else
        for (int i = 0; i < 64; ++i) s->nonIntraMatrix[i] = 16;
    // The chroma matrices follow the luma ones until a matrix extension loads its own.
    std::memcpy(s->chromaIntraMatrix, s->intraMatrix, sizeof s->intraMatrix);
    std::memcpy(s->chromaNonIntraMatrix, s->nonIntraMatrix, sizeof s->nonIntraMatrix);
    s->mpeg2 = 0;
    s->progressive_sequence = 1;
    s->picture_structure = 3;
    s->frame_pred_frame_dct = 1;
    s->chroma_format = 1;
    s->secondField = 0;
}

// Extensions are told apart by their first four bits. Fields that are not kept are still read, to
// reach the ones behind them.
void rawpicExtension(rawpic_state* s)
{
    bsReader* b = &s->bs;
    switch (bsGetBits(b, 4)) {
        case 1:
            s->mpeg2 = 1;
            s->profile_and_level = int32_t(bsGetBits(b, 8));
            s->progressive_sequence = int32_t(bsGetBit(b));
            s->chroma_format = int32_t(bsGetBits(b, 2));
            // The sequence header gave the low 12 bits and this adds two above them: low part 0
            // with extension 1 gives 4096. Masking first means a repeated extension does not
            // accumulate bits.
            s->horizontal_size = (s->horizontal_size & 0xFFF) | int32_t(bsGetBits(b, 2) << 12);
            s->vertical_size = (s->vertical_size & 0xFFF) | int32_t(bsGetBits(b, 2) << 12);
            bsGetBits(b, 12);
            bsGetBit(b);
            bsGetBits(b, 8);
            s->low_delay = int32_t(bsGetBit(b));
            bsGetBits(b, 2);
            bsGetBits(b, 5);
            break;
        case 2:
            bsGetBits(b, 3);
            if (bsGetBit(b)) bsGetBits(b, 24);
            bsGetBits(b, 14);
            bsGetBit(b);
            bsGetBits(b, 14);
            break;
        case 3:
            // The luma loads copy into the chroma matrices, so the chroma loads must come after
            // them to take effect.
            if (bsGetBit(b)) {
                readMatrix(b, s->intraMatrix);
                std::memcpy(s->chromaIntraMatrix, s->intraMatrix, sizeof s->intraMatrix);
            }
            if (bsGetBit(b)) {
                readMatrix(b, s->nonIntraMatrix);
                std::memcpy(s->chromaNonIntraMatrix, s->nonIntraMatrix, sizeof s->nonIntraMatrix);
            }
            if (bsGetBit(b)) readMatrix(b, s->chromaIntraMatrix);
            if (bsGetBit(b)) readMatrix(b, s->chromaNonIntraMatrix);
            break;
        case 4:
            bsGetBits(b, 1 + 8 + 1 + 8);
            bsGetBits(b, 20);
            bsGetBit(b);
            bsGetBits(b, 22);
            bsGetBit(b);
            bsGetBits(b, 22);
            break;
        case 7: {
            // Number of frame centre offsets that follow, one per displayed frame or field. It
            // depends on the picture coding extension having been parsed before this one.
            int n;
            if (s->progressive_sequence)
                n = s->repeat_first_field ? (s->top_field_first ? 3 : 2) : 1;
            else if (s->picture_structure != 3)
                n = 1;
            else
                n = s->repeat_first_field ? 3 : 2;
            for (int i = 0; i < n; ++i) {
                bsGetBits(b, 16);
                bsGetBit(b);
                bsGetBits(b, 16);
                bsGetBit(b);
            }
            break;
        }
        case 8:
            // First index 0 is forward and 1 backward; second index 0 is horizontal and 1
            // vertical.
            s->f_code[0][0] = int32_t(bsGetBits(b, 4));
            s->f_code[0][1] = int32_t(bsGetBits(b, 4));
            s->f_code[1][0] = int32_t(bsGetBits(b, 4));
            s->f_code[1][1] = int32_t(bsGetBits(b, 4));
            s->intra_dc_precision = int32_t(bsGetBits(b, 2));
            s->picture_structure = int32_t(bsGetBits(b, 2));
            s->top_field_first = int32_t(bsGetBit(b));
            s->frame_pred_frame_dct = int32_t(bsGetBit(b));
            s->concealment_motion_vectors = int32_t(bsGetBit(b));
            s->q_scale_type = int32_t(bsGetBit(b));
            s->intra_vlc_format = int32_t(bsGetBit(b));
            s->alternate_scan = int32_t(bsGetBit(b));
            s->repeat_first_field = int32_t(bsGetBit(b));
            bsGetBit(b); // chroma_420_type
            bsGetBit(b); // progressive_frame
            if (bsGetBit(b)) bsGetBits(b, 1 + 3 + 1 + 7 + 8);
            break;
        default:
            break; // scalable extensions are not supported
    }
}

// Clearing pCount makes the next B pictures depend on closed_gop and broken_link. The 25 bits
// before those flags are the time code with its marker bit.
void rawpicGopHeader(rawpic_state* s)
{
    bsReader* b = &s->bs;
    s->pCount = 0;
    bsGetBits(b, 1 + 5 + 6);
    bsGetBit(b);
    bsGetBits(b, 6 + 6);
    s->closed_gop = int32_t(bsGetBit(b));
    s->broken_link = int32_t(bsGetBit(b));
}

void rawpicPictureHeader(rawpic_state* s)
{
    bsReader* b = &s->bs;
    s->temporal_reference = int32_t(bsGetBits(b, 10));
    s->picture_coding_type = int32_t(bsGetBits(b, 3));
    s->vbv_delay = int32_t(bsGetBits(b, 16));
    // MPEG-1 takes its vector range from these fields; for MPEG-2, motionVectors uses f_code
    // instead.
    if (s->picture_coding_type == 2 || s->picture_coding_type == 3) {
        s->full_pel_forward_vector = int32_t(bsGetBit(b));
        s->forward_f_code = int32_t(bsGetBits(b, 3));
    }
    if (s->picture_coding_type == 3) {
        s->full_pel_backward_vector = int32_t(bsGetBit(b));
        s->backward_f_code = int32_t(bsGetBits(b, 3));
    }
}

// The closing loop drops optional bytes, each announced by a 1 bit. The error test ends it when
// the data runs out.
void rawpicSliceHeader(rawpic_state* s, rawpic_ctl* c)
{
    bsReader* b = &s->bs;
    c->sliceVerticalPositionExtension = s->mpeg2 && s->vertical_size > 2800 ? int32_t(bsGetBits(b, 3)) : 0;
    s->quantiser_scale = rawpicQuantiserScale(s, int(bsGetBits(b, 5)));
    while (bsGetBit(b) && !b->error) bsGetBits(b, 8);
}

// Returns the increment, 0 for an invalid code, or -1 when the data ends before a full 11-bit
// lookup. Each escape adds 33, so two escapes and code 5 give 71; stuffing adds nothing. escaped
// tells the caller that part of the increment is already consumed when -1 comes back.
int rawpicAddressIncrement(rawpic_state* s, bool* escaped)
{
    const rawpicTables& t = rawpicCodeTables();
    bsReader* b = &s->bs;
    int inc = 0;
    *escaped = false;
    for (;;) {
        if (b->bits < 11 && b->endFlag) return -1;
        const rawVlc e = t.addrInc[bsShowBits(b, 11)];
        if (!e.len) return 0;
        bsFlushBits(b, e.len);
        if (e.value == kRawAddrEscape) {
            inc += 33;
            *escaped = true;
        } else if (e.value != kRawAddrStuffing) {
            return inc + e.value;
        }
    }
}

// Returns 0 at a completed frame or a stop code, -1 at a sequence end, 262 when more data is
// needed for a start code or address, and 768 when slice decoding ran low on data. State is kept
// in parseState between calls.
int rawpicParse(rawpic_state* s, rawpic_ctl* c, const uint8_t** buffer, uint32_t* length, uint32_t margin)
{
    bsReader* b = &s->bs;
    bsReaderInit(b, *buffer, *length);
    for (;;) {
        if (c->parseState & 0x20) {
            const int r = rawpicDecodeSlice(s, c);
            if (r == -1) {
                *s->curFlags |= kRawAllDecoded;
                c->parseState &= 0xF;
                // With 45 picture rows in 46 allocated ones, slices of row 46 may still follow.
                // They are passed over here, leaving the next other code unread.
                if ((s->vertical_size + 15) / 16 != s->mbHeight) {
                    // The rows below the picture's height carry slices that are not decoded.
                    for (uint32_t code; (code = bsNextStartCode(b, 0xFFFFFF00u, 0x100)) >= 0x101 && code <= 0x1AF;)
                        bsSkipStartCode(b);
                }
                if (finishPicture(s, c)) return finishCall(s, c, buffer, length, 0);
                continue;
            }
            if (r == 0) {
                // Without errorFlag the slice simply ended. Either way decoding picks up at the
                // next start code.
                if (s->errorFlag) *s->curError |= 1;
                c->parseState &= 0xF;
            } else {
                // With a margin, a remainder no larger than it counts as the end of the picture,
                // which is then closed instead of waiting for more data.
                if (margin == 0 || bsBytesLeft(b) > margin) return finishCall(s, c, buffer, length, 768);
                c->stopMask = 0;
                c->parseState &= 0xF;
                if (!(c->parseState & 1)) return finishCall(s, c, buffer, length, 768);
                if (finishPicture(s, c)) return finishCall(s, c, buffer, length, 0);
                continue;
            }
        }
        if (c->parseState & 0x10) {
            bool escaped;
            const int inc = rawpicAddressIncrement(s, &escaped);
            c->parseState &= 0xF;
            if (inc < 0) return finishCall(s, c, buffer, length, 262);
            if (inc == 0) {
                s->errorFlag = 1;
                c->mbAddress = -1;
                *s->curError |= 1;
            } else {
                // Slice code 0x103 is row 2 counted from zero; with 80 macroblocks per row and
                // increment 1 the address is 160. The range check below keeps a damaged code from
                // writing outside the planes.
                const int row = int(c->sliceStartCode & 0xFF) + 128 * c->sliceVerticalPositionExtension - 1;
                const int64_t address = int64_t(row) * s->mbWidth + inc - 1;
                if (address < 0 || address >= c->mbCount) {
                    *s->curError |= 1;
                } else {
                    c->mbAddress = int32_t(address);
                    c->parseState |= 0x20;
                    continue;
                }
            }
        }
        c->parseState &= 0xF;
        const uint32_t code = bsNextStartCode(b, 0xFFFFFF00u, 0x100);
        if (!code) return finishCall(s, c, buffer, length, 262);
        c->status |= kRawStartPending;
        // The code is left unread, so the next call finds it again with more data behind it. The
        // longest extension read here, four matrices, takes 4 + 4 * 513 bits, or 257 bytes, and so
        // fits.
        if (bsBytesLeft(b) <= 261) return finishCall(s, c, buffer, length, 262);
        const uint32_t bit = eventBit(code);
        if (c->stopMask & bit) {
            // Cleared so that the same unread code is processed, not stopped at again, either by
            // the next call or right away when just a first field ended.
            c->stopMask = 0;
            if (c->parseState & 1) {
                if (finishPicture(s, c)) return finishCall(s, c, buffer, length, 0);
                continue;
            }
            return finishCall(s, c, buffer, length, 0);
        }
        c->status |= bit;
        bsSkipStartCode(b);
        c->status &= ~kRawStartPending;
        if (c->skipMask & bit) continue;
        switch (bit) {
            case kRawSequence:
                rawpicSequenceHeader(s);
                break;
            case kRawExtension: {
                const int structure = s->picture_structure;
                rawpicExtension(s);
                if (s->picture_structure == 0) s->picture_structure = 3; // reserved value
                // The picture header counted with the previous structure; a field has half the
                // rows of a frame.
                if (structure != s->picture_structure && (c->parseState & 1)) c->mbCount = macroblockCount(s);
                pointTarget(s);
                break;
            }
            case kRawGop:
                rawpicGopHeader(s);
                break;
            case kRawPicture:
                onPictureHeader(s, c);
                break;
            case kRawSlice:
                c->parseState &= 0xF;
                if (!c->decodeFlag) break;
                // DC prediction starts from 0, so intra DC values are held relative to the
                // standard's reset value. No prediction crosses a slice start.
                std::memset(c->dcPred, 0, sizeof c->dcPred);
                std::memset(c->PMV, 0, sizeof c->PMV);
                c->sliceStartCode = code;
                rawpicSliceHeader(s, c);
                c->parseState |= 0x10;
                break;
            case kRawSequenceEnd:
                return finishCall(s, c, buffer, length, -1);
            default:
                break;
        }
    }
}

} // namespace videnc
