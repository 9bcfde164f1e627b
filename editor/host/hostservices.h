// The kernel's host services (the versions hfInit installs) and helpers they share.
#pragma once

#include <cstdint>
#include <string>

#include "velmira/xohost.h"

extern "C" {
int myScriptExecute(t_XoHostInfo* host, const char* text);
int myScriptExecuteEnv(t_XoHostInfo* host, uintptr_t env, const char* text);
int myParamInputAdd(t_XoHostInfo* host, int field);
int myParamEnable(t_XoHostInfo* host, int field, int item, int on);
int myParamShow(t_XoHostInfo* host, int field, int item, int on);
int myParamUpdate(t_XoHostInfo* host, int field, int item);
int myParamReset(t_XoHostInfo* host, int field, int item);
intptr_t myParamItemAddStr(t_XoHostInfo* host, int field, int item, const char* text, uint32_t value);
int myXoInputFormatGet(t_XoHostInfo* host, void* format, const char* key, char* text, void** out, uintptr_t* value);
int myXoOutputFormatGet(t_XoHostInfo* host, void* format, const char* key, char* text, void** out, uintptr_t* value);
int myRenderBreak(t_XoHostInfo* host);
struct t_XoPic* myRenderPic(t_XoHostInfo* host, intptr_t input, double t);
struct t_XoPic* myRenderPicBits(t_XoHostInfo* host, intptr_t input, double t, int bits);
struct t_XoSound* myRenderSound(t_XoHostInfo* host, intptr_t input, double t0, double t1);
void myRenderPicFree(t_XoHostInfo* host, struct t_XoPic* pic);
void* myGetPtr(t_XoHostInfo* host, int index);
int myGetPath(t_XoHostInfo* host, int index, char* buffer, int size);
uint16_t* myQTranslate(t_XoHostInfo* host, const char* context, const char* text);

// Safe stand-ins for slots that no layer fills (48, and the providers 90 and 92 that
// exportFile hands on): set "Function not available" and fail.
int myNotAvailableField(t_XoHostInfo* host, int field);
int myNotAvailableFrame(t_XoHostInfo* host, void* state, struct TwVideoOne* frame);
int myNotAvailableSound(t_XoHostInfo* host, void* state, struct TwAudioOne* audio);
}

// Title rendering (slots 54, 56 and 102) as the titles layer fills it at start-up; unset, the
// slots draw nothing and answer 0. The slots add the host record's pixel aspect.
struct TwTitleServiceHooks {
    int (*renderPic)(const uint16_t* text, struct t_XoPic* pic, const _color_t* colour, double x, double y,
                     double height, double rotation, double shear, double aspect) = nullptr;
    int (*renderFrame)(const uint16_t* text, struct TwVideoOne* frame, const _color_t* colour, double x, double y,
                       double height, double rotation, double shear, double aspect, double ignored, double spacing,
                       double lineFactor) = nullptr;
    void (*size)(double* width, double* height, const uint16_t* text, uint32_t frameWidth, uint32_t frameHeight,
                 double a, double b, double c, double d, double e, double f) = nullptr;
};
extern TwTitleServiceHooks TwTitleHooks;
extern "C" {
int myRTextRenderPic(t_XoHostInfo* host, uint16_t* text, struct t_XoPic* pic, _color_t* colour, double a, double b,
                     double c, double d, double e);
int myRTextRenderUMP(t_XoHostInfo* host, uint16_t* text, struct TwVideoOne* frame, _color_t* colour, double a,
                     double b, double c, double d, double e, double f, double g, double h);
void myRTextSize(t_XoHostInfo* host, double* width, double* height, uint16_t* text, uint32_t u1, uint32_t u2,
                 double a, double b, double c, double d, double e, double f);
}

// Slot 75's answers that layers above the host give (index 2: the export progress window's
// native window id); unset, every index answers null.
extern void* (*TwHostPointerHook)(int index);

// Scripts run for plug-ins (slots 24 and 25) that failed since the program started, and the
// engine's message of the last one; a tool that must not run a failing script checks them.
int TwHostScriptFailures(std::string* lastMessage = nullptr);

// Buffer size that slot 80 asks for.
constexpr int XO_GETPATH_SIZE = 384;

// Colour conversions of the parameter colour services. Vectors are (x0, x1, x2).
// hls: the field is an "HLScolor" field (type 53).
void XoColorToVector(const _color_t& colour, bool hls, double vector[3]);
void XoVectorToColor(const double vector[3], bool hls, _color_t& colour);

// Installs the picture, sound and container services (slots 4-23, 82, 83, 89, 94-101).
void TwInstallPictureServices(XoHostFunctions& table);

// Installs the parameter services on the call's data block (slots 27-45, 84-88).
void TwInstallParamServices(XoHostFunctions& table);
// Installs the media-record services (slots 58, 59, 62).
void TwInstallMediaServices(XoHostFunctions& table);
// Data-set item type names: code for a name (without regard to case, "Alpha" too), 0 when
// unknown; name for a code, null when it has none.
int TwDataSetTypeCode(const char* name);
const char* TwDataSetTypeName(int code);

// Installs the clip, track and shape services (slots 26, 57, 66-69, 78, 79).
void TwInstallProjectServices(XoHostFunctions& table);
// Installs the shape masks (slots 55, 104).
void TwInstallMaskServices(XoHostFunctions& table);

// Every host service above and the slots of this file (all but 0-3, which the kernel call fills
// itself): the table of every kernel call once TwHostServicesInit has run.
void TwInstallHostServices(XoHostFunctions& table);
// Makes every new kernel call get the host's services (the kernel's constructor runs it).
void TwHostServicesInit();

// The translation buffer of slot 81 (grows only).
extern uint16_t* TransBuffer;
extern int TransBufferSz;
