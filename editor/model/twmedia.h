// Media records: one media file (or numbered picture sequence) as the editor knows it.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

class TwPlugIFormat;

// A stream of a media record; 164 bytes.
struct __attribute__((packed)) t_TwMediaStream {
    uint32_t kind;          // 1 video, 2 audio, 8 pictures; 4 and 16 carried as they are
    char codec[128];
    union __attribute__((packed)) {
        double timebase;    // video: frames per second
        struct __attribute__((packed)) {
            uint32_t bits;  // audio: bits per sample
            uint32_t channels;
        } audio;
    } u;
    uint32_t width;         // audio: sample rate
    uint32_t height;
    uint32_t depth;
    double aspect;
    uint32_t fields;
};
static_assert(sizeof(t_TwMediaStream) == 164);

// The 1508-byte record; its image is a file format (record 0xCF45), so the layout is fixed.
struct __attribute__((packed)) t_TwMedia {
    char fname[384];
    char spare[128];
    char format[128];       // input format signature
    char reserved[128];
    uint32_t iformat;       // handle of the input format (see TwMediaFormat), 0 for none
    uint32_t created1;
    uint32_t created2;
    uint32_t fileCreated;   // file times at the last probe, seconds since 1970
    uint32_t fileModified;
    uint32_t flags;         // stream kinds ORed
    uint32_t streams;       // 0..4
    double start;
    double end;
    double t0;
    double t1;
    double t2;
    uint32_t sqcurrent;
    uint32_t sqfrom;
    uint32_t sqto;
    uint32_t digits;        // 0 for a single file
    t_TwMediaStream stream[4];
};
static_assert(sizeof(t_TwMedia) == 1508);
static_assert(offsetof(t_TwMedia, iformat) == 768);
static_assert(offsetof(t_TwMedia, start) == 796);
static_assert(offsetof(t_TwMedia, digits) == 848);
static_assert(offsetof(t_TwMedia, stream) == 852);

enum : uint16_t {
    XO_REC_MEDIA = 0xCF47,
    XO_REC_MEDIA_RAW = 0xCF45,
};

t_TwMedia* TwMediaCreate(unsigned kinds);
void TwMediaInit(t_TwMedia* m);
void TwMediaDelete(t_TwMedia* m);
t_TwMedia* TwMediaCopy(t_TwMedia* dst, const t_TwMedia* src);
int TwMediaStreamAdd(t_TwMedia* m, unsigned kind);
int TwMediaStreamGet(const t_TwMedia* m, unsigned kind);
int TwMediaCompare(const t_TwMedia* a, const t_TwMedia* b);
int TwMediaGetSet(t_TwMedia* m, unsigned stream, int set, const char* name, char* text, double* number,
                  unsigned* integer);
int TwMediaIsOnline(t_TwMedia* m, QString* message);
int TwMediaIsUptodate(t_TwMedia* m);
int TwMediaRemake(t_TwMedia* m);
int TwMediaSave(FILE* f, t_TwMedia* m);
t_TwMedia* TwMediaLoad(FILE* f, t_TwMedia* m);

// The record's input format (only while it is still registered), and setting it.
TwPlugIFormat* TwMediaFormat(const t_TwMedia* m);
void TwMediaSetFormat(t_TwMedia* m, TwPlugIFormat* format);
