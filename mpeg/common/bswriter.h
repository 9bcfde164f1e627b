// The kit's bit writer: syntax elements in, bytes out to a bufstream one area at
// a time, most significant bit first. The video form announces start codes and
// coded-unit ends through the stream's notice slot; the audio form sends the
// audio writers' notices.
#pragma once
#include "common/mpegkit.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bsWriter bsWriter;
struct bsWriter {
    uint8_t* area;     // current area from the stream
    uint32_t areaSize; // stream capacity read at initialisation
    bufstream* stream;
    void (*putWord)(bsWriter* w, uint32_t word, void* info); // byte-aligned 32-bit word (start code)
    void (*align)(bsWriter* w, void* info);                  // pad to a byte, end a coded unit
    void (*close)(bsWriter* w);
    void (*nextArea)(bsWriter* w);
    uint32_t reserved0;
    void (*closeHook)(bufstream* bs);
    uint32_t acc;      // bits of the byte being assembled, newest lowest
    uint32_t index;    // bytes stored in the current area
    uint32_t freeBits; // bits missing in the pending byte, 8 when none
    uint32_t reserved1;
    uint64_t bitCount;      // every bit written, padding included
    int32_t error;          // 1 after the stream refused an area or a commit
    uint64_t mark;          // bit count at the last video align; all ones: none
    uint32_t bytesFromMark; // set at each picture start code
};

int bsStreamInitVideo(bsWriter* w, bufstream* stream);
int bsStreamInit(bsWriter* w, bufstream* stream);

// Makes room for n bytes in the current area; returns the error state. When n
// is not below the area size no area can hold it and 1 is returned without
// touching the writer, so callers must then fall back to the checked puts.
int bsFlushToSink(bsWriter* w, uint32_t n);
void bsPutBit(bsWriter* w, uint32_t bit);
uint32_t bsPutBits(bsWriter* w, uint32_t value, uint32_t n);
void bsPutBytes(bsWriter* w, uint32_t n, const uint8_t* bytes);
// Dispatches to the form's putWord / align.
void bsPutStartCode(bsWriter* w, uint32_t word, void* info);
void bsAlign(bsWriter* w, void* info);
void bsNextArea(bsWriter* w);
void bsCloseWriter(bsWriter* w);

#ifdef __cplusplus
}
#endif
