// TwVideoOne: the render graph's frame container, shared with plug-ins, its layout
// codes and conversions (all pixel work through the scaler).
#pragma once
#include <cstddef>
#include <cstdint>

#include <QString>

// Layout codes shared by the frame and sound containers.
enum TwLayout : int {
    TW_LAYOUT_NONE = 0,
    TW_LAYOUT_BGRA = 1,
    TW_LAYOUT_BGRA64 = 2,
    TW_LAYOUT_BGR = 4,
    TW_LAYOUT_FLOATS = 101,
    TW_LAYOUT_RAW = 102,
};

// Field codes: 0 progressive, 1 odd lines first in time, 2 even lines first.
enum TwFields : int { TW_PROGRESSIVE = 0, TW_ODD_FIRST = 1, TW_EVEN_FIRST = 2 };

// Field order as plug-ins see it, with pointer-width pointer fields; the reserved
// words keep the byte counts between the named fields.
struct TwVideoOne {
    TwVideoOne* priv;   // the record owning the frame buffer (itself for containers made here)
    uint32_t width;
    uint32_t height;
    double aspect;      // height / (width x pixel aspect)
    int32_t fields;
    int32_t layoutId;
    int32_t described;  // set to 1 by the render graph for the frames it describes
    uint32_t reserved0[8];
    uint32_t pad0;
    uint8_t* planeBuffer; // first pixel of plane 0
    uint32_t planeWidth;
    uint32_t planeHeight;
    uint32_t planeBytesPerLine;
    uint32_t planeOne;    // 1 for every layout here
    uint32_t bytesPerPixel;
    uint32_t reserved1[74];
    uint32_t pad1;
    double frameTime;     // seconds
    double frameTime2;
    uint32_t reserved2[19];
    uint32_t pad2;
    uint8_t* frameBuffer; // owned by this record (read through priv)
    uint32_t frameSize;   // bytes (read through priv)
    uint32_t tail[3];     // cleared by copies
};
static_assert(offsetof(TwVideoOne, aspect) == 16 && offsetof(TwVideoOne, layoutId) == 28);
static_assert(offsetof(TwVideoOne, planeBuffer) == 72 && offsetof(TwVideoOne, bytesPerPixel) == 96);
static_assert(offsetof(TwVideoOne, frameTime) == 400 && offsetof(TwVideoOne, frameBuffer) == 496);
static_assert(offsetof(TwVideoOne, frameSize) == 504 && sizeof(TwVideoOne) == 520);

QString TwLayoutName(int layout);

extern "C" {

TwVideoOne* TwVideoOneCreate(int layout, uint32_t width, uint32_t height);
int TwVideoOnePrivateInit(TwVideoOne* record, int layout, uint32_t width, uint32_t height, double pixelAspect,
                          int fields, void* buffer, int bufferSize);
void TwVideoOneDelete(TwVideoOne* frame);
void TwVideoOneDeleteFrame(TwVideoOne* frame);
int TwVideoOneReallocFrame(TwVideoOne* frame);
void TwVideoOneBlack(TwVideoOne* frame);
TwVideoOne* TwVideoOneCopy(TwVideoOne* target, TwVideoOne* source, bool withoutData);
// mode: 0 stretch, 1 fit, 2 fill; field picks the field of an interlaced source (0: first in time).
int TwVideoOneConvert(TwVideoOne* target, TwVideoOne* source, int mode, int field);
TwVideoOne* TwVideoOneAssembleFields(TwVideoOne* target, TwVideoOne* first, TwVideoOne* second);
int TwBufferScale(void* source, int sourceLayout, int sourcePitch, int sourceWidth, int sourceHeight, void* target,
                  int targetLayout, int targetPitch, int targetWidth, int targetHeight, int quality);

} // extern "C"
