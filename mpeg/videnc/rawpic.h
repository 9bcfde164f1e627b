// The coded-picture decoder: parses and decodes MPEG-1 and non-scalable MPEG-2
// pictures that the caller hands in already coded, into the planes the encoder
// keeps for them, and reports each macroblock's coding. One decoder belongs to
// one encoder run.
#pragma once
#include "bsReader.h"
#include "kernels.h"
#include "common/mpegkit.h"
#include "motion/prediction.h"

#include <cstdint>

namespace videnc {

// Event bits of the status word and the three masks.
enum : uint32_t {
    kRawReport = 0x1,
    kRawSequence = 0x100,
    kRawExtension = 0x200,
    kRawGop = 0x400,
    kRawPicture = 0x800,
    kRawUserData = 0x1000,
    kRawSequenceEnd = 0x2000,
    kRawSlice = 0x4000,
    kRawOther = 0x8000,
    kRawStartPending = 0x10000,
    kRawComplete = 0x100000,
    kRawAllDecoded = 0x200000,
    kRawDecoded = 0x400000,
    kRawUnreported = 0x800000,
    kRawBadData = 0x1000000,
    kRawBadVector = 0x2000000,
};

struct rawpic_ctl {
    uint32_t status;
    uint32_t stopMask;
    uint32_t skipMask;
    uint32_t reportMask;
    int32_t decodeLevel; // 0 I, P and B; 1 I and P; 2 I; 3 none
    uint32_t decodeFlag;
    uint32_t parseState; // 0x1 picture, 0x10 slice header read, 0x20 macroblocks, 0x100 resume
    int32_t mbCount;
    uint32_t sliceStartCode;
    int32_t sliceVerticalPositionExtension;
    int32_t mbAddress;
    int32_t PMV[2][2][2]; // [first, second][forward, backward][h, v], half samples
    int32_t dcPred[3];
};

// Picture store: three planes, the flags word and the error word.
struct rawpicStore {
    uint8_t* planes[3];
    uint32_t flags; // 0x200000 all macroblocks, 0x400000 decoded, 0x800000 complete
    uint32_t error; // 0x1 invalid data, 0x2 vector outside the reference
};

struct rawpic_state;

using rawpicOutputFn = void (*)(uint8_t* const planes[3], const int strides[3], int x, int y, const uint8_t* mb);
// (context, address, skipped, type, motion type, dct_type, quantiser_scale, pattern,
//  PMV[2][2][2], field selects [4], dmvector [2], blocks or null)
using rawpicMbInfoFn = void (*)(void* ctx, int address, int skipped, int type, int motionType, int dctType, int q,
                                int cbp, const int32_t* pmv, const int32_t* fieldSelect, const int32_t* dmv,
                                const int16_t* blocks);

struct rawpic_state {
    // Callbacks.
    rawpicOutputFn output;
    rawpicMbInfoFn mbInfo;
    void* mbInfoContext;
    int32_t noReconstruction;
    MotionCompFn motionComp;    // the bounded routine of the chroma format
    // The fixed-point inverse transform in the processor's best form, its result added to a
    // prediction or to 128 and stored saturated.
    IdctAddFn idctAdd;
    IdctPutFn idctPut;
    IdctAddPairFn idctAddPair; // two blocks at once, or null
    IdctPutPairFn idctPutPair;
    int32_t bOutput;
    uint8_t* outPlanes[3];
    int32_t outStrides[3];

    int32_t errorFlag;
    int32_t mpeg2;
    void* raw[3]; // the stores' allocations
    mpegMallocFn malloc;
    mpegFreeFn free;
    rawpicStore newRef, oldRef, bStore;
    uint8_t* cur[3];
    uint32_t* curFlags;
    uint32_t* curError;

    // Geometry fixed at set-up (the planes handed in have it).
    int32_t strides[3];
    int32_t lumaWidth, lumaHeight, chromaWidth, chromaHeight;
    int32_t blocksPerMb;
    int32_t secondField;
    int32_t mbWidth, mbHeight;
    int32_t setupWidth, setupHeight, setupChroma;

    // Header fields.
    int32_t horizontal_size, vertical_size;
    int32_t aspect_ratio_information, frame_rate_code, bit_rate_value, vbv_buffer_size, constrained_parameters_flag;
    int32_t intraMatrix[64], nonIntraMatrix[64], chromaIntraMatrix[64], chromaNonIntraMatrix[64];
    int32_t profile_and_level, progressive_sequence, chroma_format, low_delay;
    int32_t closed_gop, broken_link;
    int32_t temporal_reference, picture_coding_type, vbv_delay;
    int32_t full_pel_forward_vector, forward_f_code, full_pel_backward_vector, backward_f_code;
    int32_t f_code[2][2];
    int32_t intra_dc_precision, picture_structure, top_field_first, frame_pred_frame_dct;
    int32_t concealment_motion_vectors, q_scale_type, intra_vlc_format, alternate_scan, repeat_first_field;
    int32_t quantiser_scale;
    int32_t pCount;
    int32_t lastType; // type flags of the last coded macroblock (skipped B macroblocks repeat it)

    bsReader bs;

    // Working blocks and the macroblock buffer (Y 16x16, then Cb, Cr).
    alignas(16) int16_t blocks[12][64];
    alignas(16) uint8_t mb[768];
};

// Life cycle.
void rawpicReset(rawpic_state* s, rawpic_ctl* c);
int rawpicSetup(rawpic_state* s, rawpic_ctl* c);
void rawpicRelease(rawpic_state* s); // frees the three stores
void rawpicSetCallbacks(rawpic_state* s, rawpic_ctl* c);
void rawpicNoOutput(uint8_t* const planes[3], const int strides[3], int x, int y, const uint8_t* mb);

// Parses from *buffer (length bytes, the last margin of them padding); 0 a picture
// completed or a stop start code met, 262 no further start code, 768 out of data,
// -1 sequence end.
int rawpicParse(rawpic_state* s, rawpic_ctl* c, const uint8_t** buffer, uint32_t* length, uint32_t margin);

// Headers (after their start code).
void rawpicSequenceHeader(rawpic_state* s);
void rawpicExtension(rawpic_state* s);
void rawpicGopHeader(rawpic_state* s);
void rawpicPictureHeader(rawpic_state* s);
void rawpicSliceHeader(rawpic_state* s, rawpic_ctl* c);
int rawpicQuantiserScale(const rawpic_state* s, int code);

// The macroblocks of one slice: -1 picture complete, 0 slice ended (or invalid
// data: errorFlag), 768 out of data.
int rawpicDecodeSlice(rawpic_state* s, rawpic_ctl* c);
// A macroblock_address_increment: >= 1, 0 invalid, -1 out of data.
int rawpicAddressIncrement(rawpic_state* s, bool* escaped);

} // namespace videnc
