// libdvcodec: 25 Mbit/s DV video (625/50 and 525/60) to and from packed pixel layouts.
// One call per frame; no state between calls. The tables are built when the library loads.
#pragma once
#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

struct color_converter;

// Per-call pixel converter: a writer when decoding, a reader when encoding.
// Pointer-width routine members, in the order every converter keeps them.
typedef int (*cc_setup_fn)(color_converter* cc, uint8_t* picture, int32_t pitch, uint32_t width, uint32_t height);
typedef void (*cc_convert_mb_fn)(color_converter* cc, uint32_t x, uint32_t y, uint8_t* blocks);
typedef void (*cc_finish_fn)(color_converter* cc);
typedef int (*cc_end_fn)(color_converter* cc);
typedef void (*cc_release_fn)(color_converter* cc);
typedef void (*cc_blank_line_fn)(uint8_t* line, uint32_t pixels);

struct color_converter {
    cc_setup_fn setup;
    cc_convert_mb_fn convert_mb;
    cc_finish_fn finish;
    cc_end_fn end;
    cc_release_fn release;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t system; // 0 = 625/50, 3 = 525/60
    // Writer tail (decoder output); readers use origin and buffer only.
    uint32_t half_size;
    uint32_t letterbox;
    uint8_t* origin;
    uint8_t* buffer;
    cc_blank_line_fn blank_line;
};

// Options list records of DecompressBuffer_DV. Each begins with size (bytes, header included)
// and a four-letter tag, first letter in the low byte.
typedef color_converter* (*dv_writer_factory_fn)(uint32_t reserved, uint32_t system, uint32_t half_size,
                                                 uint32_t letterbox, uint8_t* data);
struct DvOptionHeader {
    uint32_t size;
    uint32_t tag;
};
// "EXT ": a writer factory; data handed to it is the record's bytes after this struct.
struct DvExtRecord {
    uint32_t size;
    uint32_t tag;
    dv_writer_factory_fn create;
};
// "EXT0": picture adjustment; gains in units of 1/16384.
struct DvExt0Record {
    uint32_t size;
    uint32_t tag;
    int32_t luma_offset, luma_gain, cb_offset, cb_gain, cr_offset, cr_gain;
};
static_assert(sizeof(DvExtRecord) == 16, "EXT record: two words and one pointer");
static_assert(offsetof(DvExtRecord, create) == 8, "EXT record layout");
static_assert(sizeof(DvExt0Record) == 32, "EXT0 record layout");

#define DV_TAG(a, b, c, d) ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

// Decoder flags.
enum { DV_DEC_FIELD_SWAP = 1, DV_DEC_PREVIEW = 2, DV_DEC_NO_LETTERBOX = 4 };
// Encoder flags.
enum { DV_ENC_FIELD_SWAP = 1, DV_ENC_FAST = 2, DV_ENC_WIDE = 4, DV_ENC_NO_HEADER = 16, DV_ENC_VIDEO_ONLY = 32 };

uint32_t DecompressBuffer_DV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t fourcc, uint32_t optionCount, uint8_t* options);
uint32_t DSDecompressBuffer_DV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                               uint32_t height, uint32_t flags, uint32_t fourcc, uint32_t optionCount,
                               uint8_t* options);
uint32_t CompressBuffer_DV(uint8_t* src, int32_t srcPitch, uint8_t* dst, uint32_t dstBytes, uint32_t width,
                           uint32_t height, uint32_t quality, uint32_t flags, uint32_t fourcc);
uint32_t DSCompressBuffer_DV(uint8_t* src, int32_t srcPitch, uint8_t* dst, uint32_t dstBytes, uint32_t width,
                             uint32_t height, uint32_t quality, uint32_t flags, uint32_t fourcc);

// Cores behind the buffer functions, taking the codec layout code.
uint8_t* DecompressBufferDV(uint8_t* src, uint32_t srcBytes, uint8_t* dst, int32_t dstPitch, uint32_t width,
                            uint32_t height, uint32_t flags, uint32_t layout, uint8_t* options);
uint32_t CompressBufferDV(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                          uint32_t height, uint32_t flags, uint32_t layout, uint32_t quality);
uint32_t CompressBufferDV_32(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t layout, uint32_t quality);

// Builds the tables; run once at load time.
int InitAllDV(void);

// System detection: bits 0-7 the system code (0 = 625/50, 3 = 525/60), 0x800 disagreement,
// 0x1000 16:9, 0x2000 odd header-less frame, 0x4000 header blocks, 0x8000 APT-1 frame.
uint32_t get_DV_system(const uint8_t* frame, uint32_t bytes);

// Maps a pixel-format FourCC to the codec layout code (0 when unknown).
uint32_t DV_layout_code(uint32_t fourcc);

// Writer constructors (reserved, system, half_size, letterbox).
color_converter* CWriteYCbCrA_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteUYVY_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteUyVy_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteYUYV_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteYuYv_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteBGR3_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteR24C_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteBGR4_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteR32C_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteR555_new(uint32_t, uint32_t, uint32_t, uint32_t);
color_converter* CWriteR565_new(uint32_t, uint32_t, uint32_t, uint32_t);

// Reader constructors (reserved, system).
color_converter* DV_read_YCbCrA_new(uint32_t, uint32_t);
color_converter* DV_read_UYVY_new(uint32_t, uint32_t);
color_converter* DV_read_UyVy_new(uint32_t, uint32_t);
color_converter* DV_read_YUYV_new(uint32_t, uint32_t);
color_converter* DV_read_YuYv_new(uint32_t, uint32_t);
color_converter* DV_read_BGR3_new(uint32_t, uint32_t);
color_converter* DV_read_R24C_new(uint32_t, uint32_t);
color_converter* DV_read_BGR4_new(uint32_t, uint32_t);
color_converter* DV_read_R32C_new(uint32_t, uint32_t);

#ifdef __cplusplus
}
#endif
