// Shared inner declarations of the DV codec: tables, kernels, macroblock records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dvcodec.h"

namespace dv {

constexpr int kSeqBytes = 12000;
constexpr int kSeqBytesNoHeader = 11920;

struct DvVlcEntry {
    int run;
    int amplitude;
    uint32_t code;
    int length;
    int sign;
};

// One VLC decode step: scan advance (run + 1) and the value stored.
struct DTabEntry {
    int16_t step;
    int16_t value;
};
struct PTabEntry {
    uint8_t length; // code length with the sign bit
    uint8_t extra;  // number of last code bits that select within the group
    uint16_t first; // first entry of the group in D_Tab
};

} // namespace dv

extern "C" {
// Exported tables (built or checked at load time).
extern uint32_t MB_LUT_PAL[1620][2];
extern uint32_t MB_LUT_NTSC[1350][2];
extern uint32_t MB_LUT_PAL_411[1620][2];
extern uint32_t MB_LUT_NTSC_422[2700][2];
extern uint32_t MB_LUT_PAL_422[3240][2];
extern int32_t m_LUT_PAL[1620][2];
extern int32_t m_LUT_NTSC[1350][2];
extern uint32_t MB_Offset[3240];
extern uint32_t MB_Offset_no_H0[3240];
extern int32_t dvc_8x8_zig_zag_scan[64];
extern int32_t dvc_2x4x8_zig_zag_scan[64];
extern int32_t old_dvc_2x4x8_zig_zag_scan[64];
extern uint32_t DQTno_QNO_class_no[64];
extern uint8_t DQTshift_DQT[13][4];
extern uint8_t DQTshift_DQT_no_zigzag[13 * 64];
extern uint8_t Area_no_zigzag[64];
extern int32_t DQT_No_Shift_T[26][2];
extern int32_t dvc_quant_area_class_qno_shift[256];
extern int32_t InitQt[6][16][2];
extern int32_t InitQtFast[6][16][2];
extern const int32_t DVC_Byts_per_Block[6];
extern const int32_t DVC_Bits_per_Block[6];
extern const int32_t DVC_Bits_per_Block_i[6];
extern const uint8_t VSVSC_PAL[10];
extern const uint8_t VSVSC_PAL_169[10];
extern const uint8_t VSVSC_NTSC[10];
extern const uint8_t VSVSC_NTSC_169[10];
extern dv::PTabEntry P_Tab[257];
extern dv::DTabEntry D_Tab[747];
extern dv::DTabEntry D_Tab_CIF[747];
extern uint32_t VLC_ENC6_CODE[1298];
extern int32_t run19x2[64];
extern uint16_t fWeight8x8[128];
extern uint16_t fWeight2x4x8[128];
extern int16_t iWeight8x8[13 * 64];
extern int16_t iWeight2x4x8[13 * 64];
extern int16_t iWeight8x8_4x4[13 * 64];
extern int16_t iWeight2x4x8_4x4[13 * 64];
extern int16_t iWeight8x8HQ[4 * 64];
extern int16_t iWeight2x4x8HQ[4 * 64];
extern int16_t YCbCr_LUT_Y[256][4];
extern int16_t YCbCr_LUT_Cb[256][4];
extern int16_t YCbCr_LUT_Cr[256][4];
extern uint16_t RGB_LUT_R[256][4];
extern uint16_t RGB_LUT_G[256][4];
extern uint16_t RGB_LUT_B[256][4];
extern uint32_t AVStat[2048];
extern uint32_t AVStat2[48];
extern void (*const QuantType[13])(int16_t*);
void mQuantizeBlock(int16_t* c, long cls, long qno);

// Transforms (dispatched through the kernel table).
void iDCT_scale(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode);
void dv_ifast8x8(uint8_t* out, int16_t* coeffs, const int16_t* weights);
void ifast2x4x8(uint8_t* out, int16_t* coeffs, const int16_t* weights);
void ifast8x8_4x4(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void ifast2x4x8_4x4(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void ffast8x8(int16_t* result, const uint8_t* block, const uint16_t* weights);
void ffast2x4x8(int16_t* result, const uint8_t* block, const uint16_t* weights);
int SR_FindDCTinp(const uint8_t* block);
void InverseFullHQ(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out, void* reserved);
void InverseFullHQ_InvFieldsOrder(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out, void* reserved);
void InverseFull(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out);
void InverseCIF(int16_t* coeffs, int cls, int mode, int qno, uint8_t* out);
void init_iDCT_MMX(void);
void init_fDCT_MMX(void);
}

namespace dv {

// Kernel group: one table filled once from the processor-feature word.
struct Kernels {
    // Full-size dequantisation and inverse transform (mode 0 = 8-8, 1 = 2-4-8).
    void (*idct)(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode);
    // Reduced inverse transforms (4 x 4 result).
    void (*idct88_4x4)(int16_t* coeffs, const int16_t* weights, uint8_t* out);
    void (*idct248_4x4)(int16_t* coeffs, const int16_t* weights, uint8_t* out);
    // Forward transforms with weighting, result indexed 8u + v.
    void (*fdct88)(int16_t* result, const uint8_t* block, const uint16_t* weights);
    void (*fdct248)(int16_t* result, const uint8_t* block, const uint16_t* weights);
    // YCbCr samples of n pixels to BGR (bpp 3) or BGRA (bpp 4, alpha 255), full or studio range.
    void (*rgbRow)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* dst, int bpp, int studio);
    // A decoded full-size macroblock (six blocks: Y0-Y3, Cr, Cb) stored whole into a picture.
    // Shapes: kShape420 (16 x 16, 625/50), kShape411 (32 x 8), kShape411Edge (16 x 16, right column).
    // 4:2:2 rows: UYVY or YUYV order, samples clamped to the studio range or not.
    void (*mb422)(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int clamp, int uyvy);
    // RGB rows as rgbRow makes them.
    void (*mbRgb)(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio);
    // The six blocks of a full-size macroblock from a 4:2:2 picture (`mb` at its top left pixel).
    void (*mbRead422)(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int clamp, int uyvy);
    // The same from a BGR (bpp 3) or BGRA (bpp 4) picture through the RGB tables.
    void (*mbReadRgb)(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int bpp);
    const char* name;
};

// The table for a given feature word (tests reach every group this way).
const Kernels& kernelsFor(uint32_t features);
// The table in force (from vmCpuFeatures()).
const Kernels& kernels();

// Plain and SSE2 forms.
void idctPlain(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode);
void idct88_4x4Plain(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void idct248_4x4Plain(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void fdct88Plain(int16_t* result, const uint8_t* block, const uint16_t* weights);
void fdct248Plain(int16_t* result, const uint8_t* block, const uint16_t* weights);
void rgbRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* dst, int bpp, int studio);
void rgbRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n, uint8_t* dst, int bpp, int studio);
enum { kShape420 = 0, kShape411 = 1, kShape411Edge = 2 };
void mb422Plain(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int clamp, int uyvy);
void mbRgbPlain(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio);
void mb422Sse2(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int clamp, int uyvy);
void mbRgbSse2(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio);
// The SSE2 table's store with an AVX2 form for 625/50 BGRA macroblocks, in force on processors
// with AVX2 unless VM_CPU_FEATURES forces a word (which has no AVX2 bit).
void mbRgbAvx2(const uint8_t* blocks, int shape, uint8_t* dst, ptrdiff_t pitch, int bpp, int studio);
const Kernels& kernelsAvx2();
bool avx2Usable();
void mb422ReadPlain(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int clamp, int uyvy);
void mb422ReadSse2(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int clamp, int uyvy);
void mbReadRgbPlain(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int bpp);
// The three table terms of a pixel added at once, as four 16-bit lanes of one 64-bit word (no
// lane overflows, not even for the sum of four pixels' chroma terms).
void mbReadRgbLanes(const uint8_t* mb, ptrdiff_t pitch, int shape, uint8_t* blocks, int bpp);
void idctSse2(uint8_t* out, int16_t* coeffs, const int16_t* weights, int shift, int mode);
void idct88_4x4Sse2(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void idct248_4x4Sse2(int16_t* coeffs, const int16_t* weights, uint8_t* out);
void fdct88Sse2(int16_t* result, const uint8_t* block, const uint16_t* weights);
void fdct248Sse2(int16_t* result, const uint8_t* block, const uint16_t* weights);

// Code tables from the standard's data (generated include), for tests.
int vlcExplicitCount();
const DvVlcEntry& vlcExplicit(int i);
int quantStep(int cls, int qno, int area);

// Decoder side.
struct DecBlock {
    int mode;
    int class_no;
    int position;
    uint32_t pending_bits;
    int pending_count;
    int16_t* coeffs;
    const int32_t* scan;
};

struct DecMacroblock {
    DecBlock blocks[6];
    alignas(16) int16_t coeff[6][64];
    uint32_t x, y, qno, sta;
    const uint8_t* data;
};

// Encoder side.
struct EncBlock {
    int dc;
    int mode;
    int class_no;
    int bit_count;
    int16_t* coeffs;
};

struct EncMacroblock {
    uint8_t run_list[6][64];
    EncBlock blocks[6];
    alignas(16) int16_t coeff[6][64];
    uint32_t x, y, qno, sta;
    int total_bits;
    int activity;
};

void SR_fDCT_MB(EncMacroblock* mb, uint8_t (*samples)[64]);
void SR_QuantizeVS(EncMacroblock* seg, uint32_t flags);
void SR_RequantizeVS(EncMacroblock* seg);
void CheckStat(EncMacroblock* mb);
int GetAC_absAV(const int16_t* coeffs);
int SR_FindClassNumber(int maxAc, int block);
int Get_ACmax(const int16_t* coeffs);
int GetBitCount(const int16_t* coeffs, const uint8_t* list);
void FillRunLen(const int16_t* coeffs, uint8_t* list);
int EncodeBlockBits(const EncBlock& b, const uint8_t* list, uint8_t* bits, int capacityBits);
// Writes the 5 x 76 payload bytes of a segment.
void SR_EncodeVS(EncMacroblock* seg, uint8_t* payload380);

} // namespace dv
