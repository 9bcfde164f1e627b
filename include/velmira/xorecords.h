/* Records the host and the plug-ins both read and write: pictures, sounds, the render graph's
 * frame and sound containers, and media records. Plug-ins get them through the service table
 * (velmira/xohost.h) and work on their fields directly.
 *
 * Field order as plug-ins see it, with pointer-width pointer fields (x86-64). The media record
 * is also a file format (record 0xCF45), so its layout is fixed byte for byte. */
#ifndef VM_XORECORDS_H
#define VM_XORECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "xohost.h" /* _color_t */

#ifdef __cplusplus
extern "C" {
#endif

/* A picture. */
typedef struct t_XoPic {
    int16_t x; /* left column in a larger frame (may be negative) */
    int16_t y; /* top line in a larger frame; field parity uses y + row */
    int16_t width;
    int16_t height;
    _color_t* pix32; /* B, G, R, A per pixel, lines top to bottom; null if absent */
    uint16_t* pix64; /* four 16-bit channels B, G, R, A per pixel; null if absent */
    uint16_t* pix16; /* one 16-bit word per pixel; null if absent */
    uint32_t tag;    /* carried by copy, crop and scale, never interpreted */
} t_XoPic;

/* A sound: interleaved 32-bit floats. */
typedef struct t_XoSound {
    double from;      /* start time, seconds */
    double to;        /* end time, seconds */
    uint32_t samples; /* sample frames */
    uint32_t rate;    /* frames per second */
    uint16_t channels;
    uint16_t zero; /* always 0 */
    float* data;   /* samples x channels values, channel c of frame i at i * channels + c */
} t_XoSound;

/* Layout codes shared by the frame and sound containers. */
enum TwLayout {
    TW_LAYOUT_NONE = 0,
    TW_LAYOUT_BGRA = 1,
    TW_LAYOUT_BGRA64 = 2,
    TW_LAYOUT_BGR = 4,
    TW_LAYOUT_FLOATS = 101,
    TW_LAYOUT_RAW = 102
};

/* Field codes: 0 progressive, 1 odd lines first in time, 2 even lines first. */
enum TwFields { TW_PROGRESSIVE = 0, TW_ODD_FIRST = 1, TW_EVEN_FIRST = 2 };

/* The render graph's frame container. The reserved words keep the byte counts between the
 * named fields. */
typedef struct TwVideoOne {
    struct TwVideoOne* priv; /* the record owning the frame buffer (itself for containers made here) */
    uint32_t width;
    uint32_t height;
    double aspect; /* height / (width x pixel aspect) */
    int32_t fields;
    int32_t layoutId;
    int32_t described; /* set to 1 by the render graph for the frames it describes */
    uint32_t reserved0[8];
    uint32_t pad0;
    uint8_t* planeBuffer; /* first pixel of plane 0 */
    uint32_t planeWidth;
    uint32_t planeHeight;
    uint32_t planeBytesPerLine;
    uint32_t planeOne; /* 1 for every layout here */
    uint32_t bytesPerPixel;
    uint32_t reserved1[74];
    uint32_t pad1;
    double frameTime; /* seconds */
    double frameTime2;
    uint32_t reserved2[19];
    uint32_t pad2;
    uint8_t* frameBuffer; /* owned by this record (read through priv) */
    uint32_t frameSize;   /* bytes (read through priv) */
    uint32_t tail[3];     /* cleared by copies */
} TwVideoOne;

/* The render graph's sound container. */
typedef struct TwAudioOne {
    struct TwAudioOne* priv; /* the record owning the sample buffer (itself for containers made here) */
    double from;             /* seconds */
    double to;
    int32_t layoutId; /* 101 floats, 102 integer samples */
    uint32_t samples; /* frames */
    uint32_t rate;
    uint32_t channels;
    uint32_t bits; /* 32 for floats; 8 (unsigned, centred on 128) or 16 (signed) for integers */
    uint32_t pad0;
    uint8_t* buffer; /* the samples as users read and write them */
    uint32_t reserved0[16];
    uint8_t* ownBuffer; /* owned by this record (read through priv) */
    uint32_t ownSize;   /* bytes */
    uint32_t tail[3];   /* cleared by copies */
} TwAudioOne;

/* A stream of a media record; 164 bytes. */
typedef struct __attribute__((packed)) t_TwMediaStream {
    uint32_t kind; /* 1 video, 2 audio, 8 pictures; 4 and 16 carried as they are */
    char codec[128];
    union __attribute__((packed)) {
        double timebase; /* video: frames per second */
        struct __attribute__((packed)) {
            uint32_t bits; /* audio: bits per sample */
            uint32_t channels;
        } audio;
    } u;
    uint32_t width; /* audio: sample rate */
    uint32_t height;
    uint32_t depth;
    double aspect;
    uint32_t fields;
} t_TwMediaStream;

/* A media record: one media file (or numbered picture sequence); 1508 bytes. */
typedef struct __attribute__((packed)) t_TwMedia {
    char fname[384];
    char spare[128];
    char format[128]; /* input format signature */
    char reserved[128];
    uint32_t iformat; /* handle of the input format, 0 for none */
    uint32_t created1;
    uint32_t created2;
    uint32_t fileCreated; /* file times at the last probe, seconds since 1970 */
    uint32_t fileModified;
    uint32_t flags;   /* stream kinds ORed */
    uint32_t streams; /* 0..4 */
    double start;
    double end;
    double t0;
    double t1;
    double t2;
    uint32_t sqcurrent;
    uint32_t sqfrom;
    uint32_t sqto;
    uint32_t digits; /* 0 for a single file */
    t_TwMediaStream stream[4];
} t_TwMedia;

#ifdef __cplusplus
} /* extern "C" */

static_assert(offsetof(t_XoPic, width) == 4 && offsetof(t_XoPic, pix32) == 8);
static_assert(offsetof(t_XoPic, pix64) == 16 && offsetof(t_XoPic, pix16) == 24);
static_assert(offsetof(t_XoPic, tag) == 32 && sizeof(t_XoPic) == 40);

static_assert(offsetof(t_XoSound, samples) == 16 && offsetof(t_XoSound, channels) == 24);
static_assert(offsetof(t_XoSound, data) == 32 && sizeof(t_XoSound) == 40);

static_assert(offsetof(TwVideoOne, aspect) == 16 && offsetof(TwVideoOne, layoutId) == 28);
static_assert(offsetof(TwVideoOne, planeBuffer) == 72 && offsetof(TwVideoOne, bytesPerPixel) == 96);
static_assert(offsetof(TwVideoOne, frameTime) == 400 && offsetof(TwVideoOne, frameBuffer) == 496);
static_assert(offsetof(TwVideoOne, frameSize) == 504 && sizeof(TwVideoOne) == 520);

static_assert(offsetof(TwAudioOne, from) == 8 && offsetof(TwAudioOne, layoutId) == 24);
static_assert(offsetof(TwAudioOne, bits) == 40 && offsetof(TwAudioOne, buffer) == 48);
static_assert(offsetof(TwAudioOne, ownBuffer) == 120 && offsetof(TwAudioOne, ownSize) == 128);
static_assert(sizeof(TwAudioOne) == 144);

static_assert(sizeof(t_TwMediaStream) == 164);
static_assert(sizeof(t_TwMedia) == 1508);
static_assert(offsetof(t_TwMedia, iformat) == 768);
static_assert(offsetof(t_TwMedia, start) == 796);
static_assert(offsetof(t_TwMedia, digits) == 848);
static_assert(offsetof(t_TwMedia, stream) == 852);
#endif

#endif /* VM_XORECORDS_H */
