// libmjpegcodec: Motion-JPEG frames (one baseline JPEG picture, or two for the fields
// of an interlaced frame) with an optional run-length coded alpha plane.
#pragma once
#include <cstdint>

#if defined(MJPG_BUILD)
#define MJPG_API __attribute__((visibility("default")))
#else
#define MJPG_API
#endif

extern "C" {

// Kept by the caller from frame to frame.
struct mjpg_frame_state {
    int32_t flags;   // decoder: bit 0 = the stream carries one field a frame; bit 1 = last frame not decoded
    int32_t quality; // encoder rate mode: quality scale 1..256, 0 = none yet
};
static_assert(sizeof(mjpg_frame_state) == 8, "two 32-bit words");

enum : uint32_t {
    MJPG_STATE_SINGLE_FIELD = 0x1,
    MJPG_STATE_NOT_DECODED = 0x2, // set when a picture of the last frame was refused or broken
};

// Encoder flags.
enum : uint32_t {
    MJPG_ENC_DHT = 0x1,
    MJPG_ENC_ONE_FIELD = 0x2,
    MJPG_ENC_EVEN_FIRST = 0x4,
    MJPG_ENC_INVERT_FIELDS = 0x20,
    MJPG_ENC_RETRY = 0x80,
    MJPG_ENC_RATE = 0x10000,
    MJPG_ENC_FIELDS = 0x20000,
    MJPG_ENC_MARKER_MASK = 0xF00000,
};

// Decoder flags.
enum : uint32_t {
    MJPG_DEC_INTERPOLATE = 0x100,
    MJPG_DEC_FIRST_FIELD_ONLY = 0x200,
    MJPG_DEC_EVEN_FIRST = 0x400,
    MJPG_DEC_POLARITY_SWAP = 0x2000,
};

// Codec layout codes; bits 12..15 hold the bytes per pixel.
enum : uint32_t {
    MJPG_LAYOUT_YUY2 = 0x08C32332,
    MJPG_LAYOUT_UYVY = 0x08C32331,
    MJPG_LAYOUT_VYUY = 0x08032333,
    MJPG_LAYOUT_BGR3 = 0x08C33320,
    MJPG_LAYOUT_BGR4 = 0x08C34323,
    MJPG_LAYOUT_BGRA = 0x08C34324,
    MJPG_LAYOUT_R555 = 0x08C32326,
    MJPG_LAYOUT_R565 = 0x08C32325,
};

// Returns the bytes written, or 0 when the FourCC is refused or the frame does not fit
// into dstCapacity.
MJPG_API int CompressBuffer_MJPG(const void* src, int srcStride, void* dst, int dstCapacity, int width, int height,
                                 int quality, uint32_t flags, uint32_t fourcc, void* reserved, mjpg_frame_state* state);
// Returns 1 once the FourCC is accepted (whether or not the frame decoded; see the state's
// bit 1), 0 when it is refused.
MJPG_API int DecompressBuffer_MJPG(const void* src, int srcBytes, void* dst, int dstStride, int width, int height,
                                   uint32_t flags, uint32_t fourcc, void* reserved, mjpg_frame_state* state);

// Frame drivers on codec layout codes.
MJPG_API int CompressBuffer(uint8_t* dst, int dstCapacity, const uint8_t* src, int srcStride, int width, int height,
                            uint32_t flags, uint32_t layoutCode, mjpg_frame_state* state, int quality);
MJPG_API const uint8_t* DecompressBuffer(const uint8_t* src, int srcBytes, uint8_t* dst, int dstStride, int width,
                                         int height, uint32_t flags, uint32_t layoutCode, mjpg_frame_state* state);
MJPG_API int StartQuality(int height, int width, int target);
MJPG_API int CalqQuality(int size, int target, int scale);

// Alpha plane (byte 3 of every 4-byte pixel). CompressAlpha_BGRA returns 0 when the
// plane does not fit into room.
MJPG_API int CompressAlpha_BGRA(uint8_t* dst, int room, const uint8_t* src, int srcStride, int width, int height);
MJPG_API const uint8_t* DecompressAlpha_BGRA(const uint8_t* data, int bytes, uint8_t* dst, int dstStride, int width,
                                             int height);

// Maps a FourCC to its layout code for one direction; 0 when refused.
MJPG_API uint32_t mjpg_encoder_layout(uint32_t fourcc);
MJPG_API uint32_t mjpg_decoder_layout(uint32_t fourcc);

// Scan orders: natural index (8v + u) and transposed index (8u + v) of each zig-zag position.
MJPG_API extern const int dezigzag[64];
MJPG_API extern const int dezigzag_t[64];

// ad_bits[2^s + v]: the value of the s-bit magnitude field v (s = 1..11).
MJPG_API extern const int16_t ad_bits[4096];

// Huffman look-ups of the typical tables (0 luminance, 1 chrominance). An entry whose
// upper 16 bits are 0 sends the look-up on to the next level.
// DC: three levels of 32 entries on 5 bits (level 2 after dropping 4 bits, level 3
// after 2 more); bits 0-3 bits to consume, 8-11 extra bits, 16-31 base index into ad_bits.
// AC: levels of 256, 128 and 128 entries on 8, 7 and 7 bits (dropping 5, then 4 more);
// bits 0-3 bits to consume, 6-9 extra bits, 10-15 zig-zag step (63 = end of block),
// 16-31 base index into ad_bits.
MJPG_API extern const uint32_t sr_dctbl0[96];
MJPG_API extern const uint32_t sr_dctbl1[96];
MJPG_API extern const uint32_t sr_actbl0[512];
MJPG_API extern const uint32_t sr_actbl1[512];

// Kernels of the transform stages.
// band: 8 lines x 8 columns x 4 lanes of bytes; coefficients: 65 x 4 lanes, zig-zag order.
MJPG_API void fDCT_4x8x8(const uint8_t* band, const uint16_t* reciprocals, const int16_t* roundings,
                         int16_t* coefficients);
MJPG_API void rl_srg(const int16_t* coefficients, uint16_t* counts);
MJPG_API void _rl_srg(const int16_t* coefficients, uint16_t* counts);
// coefficients at transposed natural positions (8u + v); samples row-major.
MJPG_API void ifast8x8(uint8_t* samples, const int16_t* coefficients, const int16_t* dequant, int pitch);

typedef void (*mjpg_convert_fn)(uint8_t** lines, int ignored, uint8_t* band, int pixels, int count);
MJPG_API void mjpg_convert_yuy2(uint8_t** lines, int, uint8_t* band, int, int count);
MJPG_API void mjpg_convert_uyvy(uint8_t** lines, int, uint8_t* band, int, int count);
MJPG_API void mjpg_convert_bgr3(uint8_t** lines, int, uint8_t* band, int, int count);
MJPG_API void mjpg_convert_bgr4(uint8_t** lines, int, uint8_t* band, int, int count);
MJPG_API void mjpg_convert_r555(uint8_t** lines, int, uint8_t* band, int, int count);

// samples: four row-major 8x8 blocks (left Y, right Y, Cb, Cr).
typedef void (*mjpg_output_fn)(uint8_t** lines, int ignored, const uint8_t* samples, int pixels, int count);
MJPG_API void mjpg_output_yuy2(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_uyvy(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_bgr3(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_bgr4(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_bgra(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_r555(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_r565(uint8_t** lines, int, const uint8_t* samples, int, int count);
MJPG_API void mjpg_output_none(uint8_t** lines, int, const uint8_t* samples, int, int count);

} // extern "C"
