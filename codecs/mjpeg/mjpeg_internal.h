// Working records and steps of the encoder and decoder (one record per call, on the stack).
#pragma once
#include "mjpegcodec.h"

#include <cstddef>
#include <cstdint>

extern "C" {

struct mjpg_component {
    int32_t id, h, v, quant, dc, ac;
};

struct mjpg_quant_table {
    uint16_t step[64]; // natural order (encoder), transposed natural order (decoder)
    int32_t flag;      // encoder: sent in a DQT; decoder: present
};

struct mjpg_compress_state {
    uint16_t reciprocal[4][64];
    int16_t rounding[4][64];
    mjpg_quant_table quant[4];
    int32_t lastDc[4];
    mjpg_component comp[4];
    int32_t Ss, Se, Ah, Al;
    int32_t precision, numComponents, scanComponents;
    int32_t writeDht;
    uint32_t layout;
    mjpg_convert_fn convert;
    int32_t width, height, nextLine;
    int32_t mcusPerLine, mcuLines, maxH, maxV;
    int32_t restartInterval, restartWritten, nextRestart, restartLeft;
    uint8_t* outStart;
    uint8_t* out;
    int32_t capacity;
    uint64_t bitAcc;
    int32_t bitCount;
    // Set once a write would pass outStart + capacity; nothing is written from then on.
    int32_t overflow;
    alignas(16) uint16_t laneRecip[64][4]; // lanes 0, 1 from table 0; lanes 2, 3 from table 1
    alignas(16) int16_t laneRound[64][4];
    alignas(16) int16_t coef[65][4];
    alignas(16) uint16_t runs[64][4];
};

struct mjpg_decompress_state {
    int16_t dequant[4][64];
    mjpg_quant_table quant[4];
    int32_t lastDc[4];
    mjpg_component comp[4];
    int32_t precision, numComponents, scanComponents;
    uint32_t layout;
    mjpg_output_fn output;
    int32_t codedWidth, codedHeight, writeWidth, writeHeight, linesDelivered;
    int32_t mcusPerLine, mcuLines, maxH, maxV;
    int32_t restartInterval, nextRestart, restartLeft;
    const uint8_t* srcStart;
    const uint8_t* srcEnd;
    const uint8_t* cursor; // entropy reader position (next unread byte)
    int32_t bytesLeft;
    uint64_t bitAcc;
    int32_t bitCount;
    int32_t marker;         // marker that ended the entropy data (see seekMarker), 0 = none
    int32_t sawFrame;       // an SOF0 segment was read
    int32_t foreignHuffman; // a DHT defined a table other than the typical ones
    int32_t badScanTables;  // the scan selects tables this decoder does not use
};

// Encoder steps.
MJPG_API mjpg_compress_state* mjpg_set_defaults(mjpg_compress_state* s);
MJPG_API void mjpg_set_quality(mjpg_compress_state* s, int quality);
MJPG_API void mjpg_set_linear_quality(mjpg_compress_state* s, int scale);
MJPG_API void mjpg_scale_quant_table(mjpg_compress_state* s, int table, const uint8_t* base, int scale);
MJPG_API int mjpg_init_color(mjpg_compress_state* s);
MJPG_API int mjpg_start_compress(mjpg_compress_state* s);
MJPG_API uint8_t* mjpg_emit_app0(mjpg_compress_state* s, int polarity, int type);
MJPG_API void mjpg_pass_startup(mjpg_compress_state* s);
MJPG_API int mjpg_write_scanlines(mjpg_compress_state* s, uint8_t** lines, int count);
MJPG_API void process_data_h2v1(mjpg_compress_state* s, uint8_t** lines, int* counter, int lines_);
// Huffman-codes the quantised block of one lane (coefficients and run counts of the
// record) with code-word tables of 256 entries (code above a low byte holding its length).
MJPG_API void sr_encode_one_block(mjpg_compress_state* s, int lane, int32_t* pred, const uint32_t* dc,
                                  const uint32_t* ac);
MJPG_API void mjpg_finsh_compress(mjpg_compress_state* s);
MJPG_API int mjpg_emit_restart(mjpg_compress_state* s, int number);
MJPG_API void CompressField(mjpg_compress_state* s, const uint8_t* top, int lineStep, int polarity, int pad, int type);

// Decoder steps.
MJPG_API int mjpg_create_decompress(mjpg_decompress_state* s);
MJPG_API int mjpg_read_header(mjpg_decompress_state* s);
MJPG_API const uint8_t* ParseHeader(const uint8_t* p, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* DecodeFrameInfo(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* DecodeQuantTables(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* DecodeDRI(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* DecodeScanInfo(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* DecodeHuffmanTables(const uint8_t* seg, const uint8_t* end, mjpg_decompress_state* s);
MJPG_API const uint8_t* SkipMarker(const uint8_t* seg, const uint8_t* end);
MJPG_API int GetShort(const uint8_t* p);
MJPG_API int mjpg_start_decompress(mjpg_decompress_state* s);
MJPG_API int mjpg_read_scanlines(mjpg_decompress_state* s, uint8_t** lines, int count);
// Decodes one block into 64 coefficients at transposed natural positions (the block is
// cleared by the caller); *pred is the previous DC and becomes this block's DC.
MJPG_API void sr_decode_one_block(mjpg_decompress_state* s, int16_t* block, int32_t* pred, const uint32_t* dcTable,
                                  const uint32_t* acTable);
// One line of MCUs, writing `count` of its lines; 1 on a restart error.
MJPG_API int mjpg_decode_mcu_row(mjpg_decompress_state* s, uint8_t** lines, int count);
MJPG_API int mjpg_finish_decompress(mjpg_decompress_state* s);
MJPG_API int mjpg_destroy_decompress(mjpg_decompress_state* s);

} // extern "C"

namespace mjpg {

inline int bytesPerPixel(uint32_t layout) { return static_cast<int>((layout >> 12) & 0xF); }

// Encoder code words: code in the high bits, length in the low byte.
struct HuffEncTable {
    uint32_t word[256];
};
const HuffEncTable& dcEncTable(int chroma);
const HuffEncTable& acEncTable(int chroma);

// Encoder input: the last MCU of a line may be partial; it is read through this copy.
void encodeBand(mjpg_compress_state* s, uint8_t** lines);

} // namespace mjpg
