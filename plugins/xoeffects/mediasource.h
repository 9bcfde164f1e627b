// The media sources (Video, Audio and VideoAudio Source): field-id cells, the open-media records
// clip instances share, and the frame and sound reading behind their callbacks.
#pragma once

#include <mutex>

#include "xoeffects.h"

struct t_TwMedia;

// Field-id cells of the three objects (each object numbers its own fields).
XO_EXPORT int PARAM_MEDIA, PARAM_MEDIATYPE, PARAM_ALIGNMENT, PARAM_LOOP, PARAM_INTERPOLATION, PARAM_RESOLUTION,
    PARAM_REVERSE, PARAM_VOLUME_MASTER, PARAM_VOLUME_LEFT, PARAM_VOLUME_RIGHT;
XO_EXPORT int RESOLUTION_MODE_DEFAULT;

// Path buffers hold the longest text slot 62 writes (the host's path size).
constexpr int XO_MEDIA_PATH = 384;

// Length control values.
enum { ALIGN_FIXED = 0, ALIGN_RIGHT = 1, ALIGN_FIT = 2, ALIGN_LEFT_LOOP = 3, ALIGN_RIGHT_LOOP = 4, ALIGN_LEFT = 5 };

// Input-format entries.
using XoVideoOpenFn = void* (*)(t_XoHostInfo*, t_TwMedia*);
using XoGetFrameFn = t_XoPic* (*)(t_XoHostInfo*, void*, double);
using XoGetFrameBufFn = int (*)(t_XoHostInfo*, void*, double, _color_t*, int, int, int);
using XoFrameUMPFn = int (*)(t_XoHostInfo*, void*, TwVideoOne*);
using XoCloseFn = void (*)(t_XoHostInfo*, void*);
using XoGetSegmentFn = t_XoSound* (*)(t_XoHostInfo*, void*, double, double);
using XoSegmentUMPFn = int (*)(t_XoHostInfo*, void*, TwAudioOne*);

// An open video stream. The work picture and frames of one read are made per call, so records
// shared by clips rendered on several threads hold nothing a read writes.
struct SRCOpenVInfo {
    SRCOpenVInfo* next = nullptr;
    SRCOpenVInfo* prev = nullptr;
    int users = 0;
    void* handle = nullptr;
    XoGetFrameFn getFrame = nullptr;
    XoGetFrameBufFn getFrameBuf = nullptr;
    XoFrameUMPFn getFrameUMP = nullptr;
    XoFrameUMPFn probeUMP = nullptr;
    XoCloseFn close = nullptr;
    char path[XO_MEDIA_PATH] = {};
    int fields = 0;
    int resolution = 0, interpolation = 0, alignment = 0, reverse = 0;
    double timebase = 25.0;
    int stream = 0;
    double aspect = 1.0;
    int width = 0, height = 0;
    int layout = 0;

    static SRCOpenVInfo* head;
    static int counter;
    static std::mutex lock;
};

struct SRCOpenAInfo {
    SRCOpenAInfo* next = nullptr;
    SRCOpenAInfo* prev = nullptr;
    int users = 0;
    void* handle = nullptr;
    XoGetSegmentFn getSegment = nullptr;
    XoSegmentUMPFn getSegmentUMP = nullptr;
    XoSegmentUMPFn probeUMP = nullptr;
    XoCloseFn close = nullptr;
    char path[XO_MEDIA_PATH] = {};
    int stream = 0;
    unsigned rate = 0, channels = 0, bits = 0;

    static SRCOpenAInfo* head;
    static int counter;
    static std::mutex lock;
};

struct SRCOpenVAInfo {
    SRCOpenVAInfo* next = nullptr;
    SRCOpenVAInfo* prev = nullptr;
    int users = 0;
    int mediaType = 0;
    SRCOpenVInfo* video = nullptr;
    SRCOpenAInfo* audio = nullptr;

    static SRCOpenVAInfo* head;
    static int counter;
    static std::mutex lock;
};

// Routines shared by the callbacks.
struct MediaStreams {
    int video = -1, audio = -1;
};
MediaStreams FindMediaStreams(t_XoHostInfo* host, t_TwMedia* media);
int MediaAudioChannels(t_XoHostInfo* host);
double MediaDouble(t_XoHostInfo* host, t_TwMedia* media, int stream, const char* key, double fallback);
unsigned MediaUnsigned(t_XoHostInfo* host, t_TwMedia* media, int stream, const char* key, unsigned fallback);

// Open-media records: found or opened, attached to the clip; null with an error text.
SRCOpenVInfo* OpenVideoMedia(t_XoHostInfo* host);
SRCOpenAInfo* OpenAudioMedia(t_XoHostInfo* host);
SRCOpenVAInfo* OpenVideoAudioMedia(t_XoHostInfo* host);
// The record a clip holds, opening one when it holds none.
SRCOpenVInfo* VideoRecord(t_XoHostInfo* host);
SRCOpenAInfo* AudioRecord(t_XoHostInfo* host);
SRCOpenVAInfo* VideoAudioRecord(t_XoHostInfo* host);

void VideoSourceDeleteUserData(t_XoHostInfo* host);
void AudioSourceDeleteUserData(t_XoHostInfo* host);
void VideoAudioSourceDeleteUserData(t_XoHostInfo* host);

// Callbacks of the three objects.
int VideoSourceInit(t_XoHostInfo* host);
int AudioSourceInit(t_XoHostInfo* host);
int VideoAudioSourceInit(t_XoHostInfo* host);
int VideoSourceProbe(t_XoHostInfo* host, t_TwMedia* media);
int AudioSourceProbe(t_XoHostInfo* host, t_TwMedia* media);
int VideoAudioSourceProbe(t_XoHostInfo* host, t_TwMedia* media);
int VideoSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media);
int AudioSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media);
int VideoAudioSourceInitByMedia(t_XoHostInfo* host, t_TwMedia* media);
int MediaSourceTrim(t_XoHostInfo* host, int set, double* start, double* in, double* out, double* end);
int VideoSourceOnDialogOpen(t_XoHostInfo* host);
int AudioSourceOnDialogOpen(t_XoHostInfo* host);
int VideoSourceOnDialogItemEdit(t_XoHostInfo* host, int id);
int AudioSourceOnDialogItemEdit(t_XoHostInfo* host, int id);
int VideoAudioSourceOnDialogItemEdit(t_XoHostInfo* host, int id);

// Frames.
struct ClipTime {
    double media = 0; // media time of the frame
    int last = 0;     // the media's last frame is held
    int error = 0;    // "Invalid time requested"
};
// Maps a clip time (rel, fraction frac of the clip length L) to media time.
ClipTime MapClipTime(const SRCOpenVInfo& r, double rel, double frac, double length, double t0, double t2);
int ReadFrameAtClipTime(t_XoHostInfo* host, SRCOpenVInfo* r, int fields, TwVideoOne* frame, _color_t* buffer, int width,
                        int height, int* odd);
XO_EXPORT int read_frame(t_XoHostInfo* host, SRCOpenVInfo* r, int fields, TwVideoOne* frame, _color_t* buffer,
                         int width, int height, double t, int last);
XO_EXPORT void mix_buffers(unsigned char* dst, const unsigned char* src, int rowBytes, int rows, int pitch,
                           double weight);
void RebuildFieldLines(unsigned char* buffer, int height, int bytesPerLine, int parity);
void DeinterlaceByStyle(t_XoHostInfo* host, unsigned char* buffer, int layout, int width, int height, int style);
// Scales a work picture into the buffer by the resolution mode (0 stretch, 1 fit, 2 cover).
int FitPicture(t_XoHostInfo* host, const _color_t* pixels, int workWidth, int workHeight, double aspect,
               _color_t* buffer, int width, int height, double outAspect, int mode);

int VideoSourceProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo);
int VideoSourceMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo);
int VideoSourceRenderVideoRT(t_XoHostInfo* host);
int VideoAudioSourceProbeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo);
int VideoAudioSourceMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* vo);

// Sound.
t_XoSound* ReadSourceSound(t_XoHostInfo* host, SRCOpenAInfo* r);
t_XoSound* AudioSourceRenderAudio(t_XoHostInfo* host);
int AudioSourceProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int AudioSourceMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int VideoAudioSourceProbeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
int VideoAudioSourceMakeAudioUMP(t_XoHostInfo* host, TwAudioOne* ao);
// Q15 and Q8 gains on integer samples, saturating.
int16_t ScaleSample16(int16_t s, int32_t gain);
uint8_t ScaleSample8(uint8_t s, int32_t gain);
