// TwVideoOne: the render graph's frame container, shared with plug-ins, its layout
// codes and conversions (all pixel work through the scaler).
#pragma once
#include <cstddef>
#include <cstdint>

#include <QString>

#include "velmira/xorecords.h" // TwVideoOne and the layout and field codes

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
