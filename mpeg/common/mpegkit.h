// The MPEG kit's shared conventions: the caller's resource callback (get_rc),
// the bufstream byte-stream record with its notice channel, and the kit's own
// stream objects (side-file stream, memory and file output streams).
// Every kit library (video encoder, audio writers, multiplexer, front libraries)
// includes this header; the records below are the one definition of each.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resource callback: returns the address of the function named, or null.
// Names: "malloc", "free", "err_printf", "wrn_printf", "inf_printf", "prg_printf"
// (the multiplexer also asks for "yield").
typedef void* (*get_rc)(const char* name);

typedef void* (*mpegMallocFn)(size_t size);
typedef void (*mpegFreeFn)(void* ptr);
typedef int (*mpegPrintfFn)(const char* format, ...);

// The resources of one kit object, looked up once at creation. Missing entries
// (or a null get_rc) fall back to the C library allocator and to silent printers.
typedef struct mpegKitResources {
    mpegMallocFn malloc_fn;
    mpegFreeFn free_fn;
    mpegPrintfFn err_printf;
    mpegPrintfFn wrn_printf;
    mpegPrintfFn inf_printf;
    mpegPrintfFn prg_printf;
} mpegKitResources;

void mpegKitGetResources(get_rc rc, mpegKitResources* out);
// The error printer alone, as the settings checks look it up (never null).
mpegPrintfFn mpegKitErrPrintf(get_rc rc);
// A printer that prints nothing.
int mpegKitNoPrintf(const char* format, ...);

// Byte stream: thirteen operation words and a private pointer. Every operation
// takes the stream first. Producers write (slots 1, 2, 4, 5); the same slots
// serve a consumer reading. Slots an implementation does not use are null.
typedef struct bufstream bufstream;
struct bufstream {
    // 0: write side bytes that can still be accepted; read side bytes ready.
    uint32_t (*available)(bufstream* bs);
    // 1: a contiguous area of n bytes (to fill, or holding the next n bytes), or null.
    uint8_t* (*request)(bufstream* bs, uint32_t n);
    // 2: the first n bytes of the area are data (write) / consumed (read); success returns n.
    uint32_t (*commit)(bufstream* bs, uint32_t n);
    // 3: n bytes taken from (write) or delivered into (read) buffer; returns the count.
    uint32_t (*copy)(bufstream* bs, void* buffer, uint32_t n);
    // 4: the largest area that may be requested at once; constant.
    uint32_t (*capacity)(bufstream* bs);
    // 5: out-of-band message from producer to consumer; offset is the producer's
    //    write index inside its current, not yet committed area. 0 accepted, <0 refused.
    int (*notice)(bufstream* bs, uint32_t offset, uint32_t code, void* info, uint32_t size);
    // 6: push buffered data to the final destination.
    int (*flush)(bufstream* bs);
    // 7: end of use; a non-zero abort drops pending data.
    void (*done)(bufstream* bs, int abort);
    // 8: free the stream object.
    void (*release)(bufstream* bs);
    // 9: object the installer of slot 5 needs (the multiplexer's per-stream record).
    void* noticeOwner;
    // 10: optional callback paired with slot 9; null when unused.
    void (*auxCall)(void* owner);
    // 11: set to 1 by the kit's stream implementations.
    uintptr_t kitWord;
    // 12: optional operation; null in the kit's stream implementations.
    void (*extraOp)(bufstream* bs);
    // 13: implementation data.
    void* priv;
};

// Notice codes the video encoder sends through its output stream.
enum {
    MPEG_NOTICE_GOP_START = 0xF0008,       // gopStartInfo, 16 bytes
    MPEG_NOTICE_ACCESS_UNIT = 0xF0001,     // accessUnitInfo, 32 bytes
    MPEG_NOTICE_AUDIO_FRAME_END = 0xF0002, // audio writers, 12 bytes
    MPEG_NOTICE_AUDIO_WORD = 0xFFF00000u,  // audio writers, 48 bytes
    MPEG_NOTICE_SEQUENCE = 0x1B3,
    MPEG_NOTICE_EXTENSION = 0x1B5,
    MPEG_NOTICE_USER_DATA = 0x1B2,
    MPEG_NOTICE_GOP = 0x1B8,
    MPEG_NOTICE_PICTURE = 0x100,
    MPEG_NOTICE_SLICE = 0x101, // + macroblock row
    MPEG_NOTICE_SEQUENCE_END = 0x1B7,
};

// accessUnitInfo as sent with MPEG_NOTICE_ACCESS_UNIT (little-endian, 32 bytes).
typedef struct mpegAccessUnitInfo {
    uint32_t bytes; // bytes since the previous access unit ended
    uint16_t pictureCodingType;
    uint16_t headerFlags;  // 1 seq, 2 GOP, 4 SuperVCD block, 8 seq user data, 16 pic user data
    uint16_t headerEnd;    // unit start -> first byte after the picture header and extensions
    uint16_t pictureStart; // unit start -> picture start code
    uint32_t gopDisplayOffset;
    uint64_t dts; // 27 MHz ticks
    uint64_t pts; // 27 MHz ticks
} mpegAccessUnitInfo;

// Side-file stream: notice codes on channels 0-3, files "%s.md%d".
enum {
    SIDEFILE_OPEN_WRITE = 0x100001,
    SIDEFILE_OPEN_READ = 0x100002,
    SIDEFILE_CLOSE = 0x100003,
    SIDEFILE_WRITE = 0x100004,
    SIDEFILE_READ = 0x100005,
    SIDEFILE_REWIND = 0x100006,
    SIDEFILE_TRUNCATE = 0x100007,
    SIDEFILE_RESET_ALL = 0x100008,
};

// Null for a null or empty name, a name of 256 or more characters, or no memory.
bufstream* bsOpenSideFile(const char* baseName);
int sideFileNotice(bufstream* bs, uint32_t channel, uint32_t code, void* buffer, uint32_t size);
void sideFileDone(bufstream* bs, int abort);
void sideFileFree(bufstream* bs);

// Memory output stream: collects every committed byte and every notice (with the
// absolute byte position where the notice's offset points). For tests and for
// callers that want the whole coded stream in memory.
bufstream* bsMemStreamNew(uint32_t capacity);
const uint8_t* bsMemStreamData(bufstream* bs);
size_t bsMemStreamSize(bufstream* bs);
size_t bsMemStreamNoticeCount(bufstream* bs);
// Fills the notice's code, absolute byte position, size argument and info copy
// (up to infoCap bytes; returns bytes copied, or -1 when index is out of range).
int bsMemStreamNoticeAt(bufstream* bs, size_t index, uint32_t* code, uint64_t* position, uint32_t* size, void* info,
                        uint32_t infoCap);
// Makes the next commits return fewer bytes than asked (after 'afterCommits' good
// ones) or the next requests fail; for failure tests.
void bsMemStreamFailAfter(bufstream* bs, int afterCommits, int failRequests);

// Buffered file output stream writing committed areas to a file. Null when the
// file cannot be created. done flushes and closes; release frees.
bufstream* bsFileStreamOpen(const char* path, uint32_t capacity);

#ifdef __cplusplus
}
#endif
