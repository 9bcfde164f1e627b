// t_XoPic: the picture record shared with plug-ins, and the functions on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "velmira/xorecords.h" // t_XoPic

extern "C" {

// Records made by XoPicCreate, XoPicCopy and XoPicCopyVMirror minus XoPicDelete (unlocked).
extern int32_t PicsAllocated;

t_XoPic* XoPicCreate(int width, int height, int depth);
void XoPicDelete(t_XoPic* pic);
long XoPicRAM(t_XoPic* pic);
t_XoPic* XoPicCopy(t_XoPic* pic);
t_XoPic* XoPicCopyVMirror(t_XoPic* pic);
void XoPicVMirror(t_XoPic* pic);
void XoPicCopyField(t_XoPic* target, t_XoPic* source, int field);
void XoPicExtendField(t_XoPic* pic, int field);
t_XoPic* XoPicField(t_XoPic* pic, int field);
void XoPicCropStatic(t_XoPic* target, t_XoPic* source);
t_XoPic* XoPicCrop(t_XoPic* pic, int x, int y, int width, int height);
t_XoPic* XoPicMix(t_XoPic* a, t_XoPic* b, double weight);
t_XoPic* XoPicDeinterlace(t_XoPic* target, t_XoPic* source, int unused1, int threshold, int sensitivity, int unused2);
t_XoPic* XoPicScale(t_XoPic* pic, int width, int height);
t_XoPic* XoPicScaleSmooth(t_XoPic* pic, int width, int height);
t_XoPic* XoPicScaleProportional(t_XoPic* target, t_XoPic* source, int width, int height, int mode, _color_t colour);
t_XoPic* XoPicScaleToBox(t_XoPic* pic, double* box); // box: left, top, right, bottom
uint16_t* XoPicToBuf16(t_XoPic* pic);                // R5 G5 B5 words; free() it
unsigned char* XoPicToBuf24(t_XoPic* pic);           // B, G, R bytes; free() it
int XoPicConvertTo64(t_XoPic* pic);
int XoPicConvertTo32(t_XoPic* pic);
int XoBufferScale32(_color_t* source, int sourceLine, int sourceWidth, int sourceHeight, _color_t* target,
                    int targetLine, int targetWidth, int targetHeight, int quality);

} // extern "C"

// While it lives, the caller's frame memory (width x height BGRA pixels, no line padding) is
// offered for the next picture made uncleared on this thread (VmHostPicCreate32Uncleared) at that
// size: a plug-in that writes every pixel of such a picture then writes the frame itself. The
// picture made over it is the plug-in's answer to the call, deleted by the host before the offer
// ends; its deletion leaves the memory to the frame. Offers nest, each for its own frame.
class XoPicFrameOffer {
public:
    XoPicFrameOffer(void* buffer, int width, int height);
    ~XoPicFrameOffer();
    XoPicFrameOffer(const XoPicFrameOffer&) = delete;
    XoPicFrameOffer& operator=(const XoPicFrameOffer&) = delete;

    struct State {
        void* buffer = nullptr; // offered, not yet taken
        int width = 0, height = 0;
        void* lent = nullptr; // taken by a picture not yet deleted
    };

private:
    State outer_;
};

