/* The scene-cut detector: fed the frames of a clip in display order, it reduces each frame to one
 * byte per 16 x 16 block, compares it with the frame before (tolerating motion of up to four
 * blocks and a shift of brightness) and hands every frame's record to its callback two frames
 * late, with a cut flag, a flash flag and a confidence. Plain C; all memory comes from the
 * allocator given to VCSD_new. */
#ifndef VCSD_H
#define VCSD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A pixel layout's four characters in memory order, read as one little-endian word. */
#define VCSD_FOURCC(a, b, c, d)                                                                \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

enum {
    VCSD_FLAG_CUT = 1,    /* the frame starts a new scene */
    VCSD_FLAG_FLASH = 2,  /* a single frame unlike the frames before and after it */
    VCSD_WIDTH_MAX = 8192 /* widest frame a detector takes (512 block columns) */
};

struct tag_VCSD_data;
typedef void (*VCSD_callback)(struct tag_VCSD_data* record);

/* The record of one frame: filled by the caller, copied into the frame's slot and delivered
 * through `callback`. The sixteen words keep their order; pointers are pointer-wide. */
typedef struct tag_VCSD_data {
    uint32_t reserved;      /* 0 in the detector's copy */
    VCSD_callback callback; /* receives the detector's copy when the frame is delivered; null: none */
    void* user;             /* the caller's (the bin's pane), copied unchanged */
    uint32_t user_words[2]; /* the caller's, copied unchanged */
    uint32_t unused5[3];    /* neither read nor copied */
    uint32_t cut_level;     /* raised to 2 from 0 or 1 when the frame is delivered as a cut */
    uint32_t user_word;     /* the caller's, copied unchanged */
    uint32_t flags;         /* VCSD_FLAG_CUT, VCSD_FLAG_FLASH; the first frame keeps the caller's */
    uint32_t confidence;    /* 0..255: how far the mismatch lies from the cut threshold */
    uint32_t unused12[4];   /* neither read nor copied */
} tag_VCSD_data;

/* One frame in memory. The detector reads `fourcc`, `plane[0]` and `pitch[0]`. */
typedef struct tag_VCSD_frame {
    uint32_t width;
    uint32_t height;
    uint32_t fourcc; /* VCSD_FOURCC of the pixel layout */
    uint32_t reserved3;
    const void* plane[4]; /* plane[0]: the first row of the (first) plane */
    int32_t pitch[4];     /* bytes between the starts of two rows, per plane */
    uint32_t reserved12[4];
} tag_VCSD_frame;

typedef void* (*VCSD_alloc)(size_t size);
typedef void (*VCSD_free_fn)(void* block);

/* One block reduction: destination with its row step, source with its row distance, size. */
typedef void (*VCSD_down)(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                          unsigned height);

typedef struct tag_VCSD_slot {
    uint8_t* pic;       /* blocks_x x blocks_y bytes, one per block */
    tag_VCSD_data data; /* the detector's copy of the frame's record */
} tag_VCSD_slot;

/* The detector: one per scanned clip. */
typedef struct tag_VCSD {
    VCSD_alloc alloc;
    VCSD_free_fn free;
    uint32_t next;  /* slot the next frame goes into */
    uint32_t first; /* oldest slot whose record is not yet delivered */
    uint32_t cur;   /* slot of the frame being processed */
    uint32_t blocks_x;
    uint32_t blocks_y;
    uint32_t stride;      /* between rows of a reduced picture (= blocks_x) */
    uint32_t down_stride; /* row step of the reduction (= blocks_x) */
    VCSD_down down;       /* reduction chosen for the current frame */
    tag_VCSD_slot slot[4];
} tag_VCSD;

/* A detector for frames of width x height pixels, or null when an allocation fails or the width
 * is over VCSD_WIDTH_MAX. */
tag_VCSD* VCSD_new(unsigned width, unsigned height, VCSD_alloc alloc, VCSD_free_fn free);
/* Feeds the next frame. `data` may be null (the frame is delivered to nobody), `frame` may be
 * null (the frame repeats the previous picture). Records are delivered inside this call; the
 * pointer handed to a callback is valid only during it. Returns 0 for the first frame, else the
 * number of records delivered (0 or 1). */
int VCSD_next_frame(tag_VCSD* v_VCSD, const tag_VCSD_data* data, const tag_VCSD_frame* frame, unsigned width,
                    unsigned height);
/* Frees the detector; records still waiting are not delivered. A null detector stops the program. */
void VCSD_free(tag_VCSD* v_VCSD);

/* The detector's routines, for tests. */
void down_16x16_BGRA(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height);
void down_16x16_BGR3(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height);
void down_16x16_VUYA(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height);
void down_16x16_YUYV(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height);
void down_16x16_UYVY(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                     unsigned height);
void down_16x16_plane(uint8_t* dst, unsigned dst_stride, const uint8_t* src, ptrdiff_t pitch, unsigned width,
                      unsigned height);
/* Mismatch 0..255 of the current reduced picture A against the earlier B (noise level N). */
unsigned calc_mismatch(const uint8_t* A, const uint8_t* B, unsigned stride, unsigned bx, unsigned by, unsigned N);
/* 0..255: how far mismatch m lies from threshold t. */
unsigned get_confidence(unsigned m, unsigned t);
/* The reduction a pixel layout takes. */
VCSD_down VCSD_down_for(uint32_t fourcc);

#ifdef __cplusplus
}
#endif

#endif
