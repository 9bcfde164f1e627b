// What both DV plug-ins share: the raw-frame request block of the host record, media property
// access through slot 62, file reads with 64-bit offsets, and the size warning seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "velmira/xohost.h"
#include "velmira/xorecords.h"

namespace dvplug {

// The 32-byte request block of t_XoHostInfo. An exporter writes a request; the render graph copies
// the block into every reader call for that picture and back, so a reader's frame reaches it.
struct RawRequest {
    uint32_t code; // 0: no request
    int32_t width;
    int32_t height;
    uint32_t spare;
    uint8_t* frame; // undecoded frame handed back by a reader, owned by the reader's state
    int32_t fields; // 0 none, 1 upper field first, 2 lower field first
    int32_t wide;   // 1: not 4:3
};
static_assert(sizeof(RawRequest) == sizeof(t_XoHostInfo::request), "request block layout");
static_assert(offsetof(RawRequest, frame) == 16 && offsetof(RawRequest, fields) == 24, "request block layout");

inline RawRequest* rawRequest(t_XoHostInfo* host) { return reinterpret_cast<RawRequest*>(host->request); }

// Request codes: frames pass only from a plug-in's own reader to its own exporter.
constexpr uint32_t kDvAviRequest = 0x43005644; // "D", "V", 0, "C"
constexpr uint32_t kDifRequest = 0x4D005644;   // "D", "V", 0, "M"

constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
inline void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Media properties through slot 62. Stream 0 is the video kind, 1 the audio kind.
std::string mediaText(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key);
double mediaDouble(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, double fallback = 0.0);
uint32_t mediaInt(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, uint32_t fallback = 0);
void setMediaInt(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, uint32_t value);
void setMediaDouble(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, double value);
void setMediaText(t_XoHostInfo* host, t_TwMedia* media, uint32_t stream, const char* key, const char* text);

void reportError(t_XoHostInfo* host, const char* text);

// Reads exactly what is there at an offset: the byte count read (short at the end), -1 on error.
long readAt(int fd, uint64_t offset, void* buffer, size_t bytes);
// Writes all bytes at the current position; false when the write fell short.
bool writeAll(int fd, const void* data, size_t bytes);
bool writeAllAt(int fd, uint64_t offset, const void* data, size_t bytes);
// Writes the pieces one after the other at the current position, in as few calls as the
// system takes; false when a write fell short.
struct Piece {
    const void* data;
    size_t bytes;
};
bool writePieces(int fd, const Piece* pieces, int count);
uint64_t fileSize(int fd);

// Lets the interface handle its pending events when called on the application's thread.
void processEvents();

// Frame picture (bottom-up BGRA) of a TwVideoOne: its last stored line is the top picture line.
inline uint8_t* topLine(TwVideoOne* frame)
{
    return frame->planeBuffer + size_t(frame->planeBytesPerLine) * (frame->planeHeight ? frame->planeHeight - 1 : 0);
}

// Bytes a sound container's sample buffer holds: its samples in its layout, and never more than
// its owner's buffer when the samples lie there.
size_t audioCapacity(const TwAudioOne* audio);

// Truncation of a time product to a whole count, held to the range of the result.
int64_t truncated(double value);

// The calling thread's frame buffer of at least `bytes` (the largest DV frame pair), or null when
// it cannot be had. A reader's state is shared by every clip of its file, and clips render on
// several threads at once: frames are read into the reading thread's own buffer, and a frame lent
// undecoded stays valid until that thread reads its next frame.
uint8_t* threadFrameBuffer(size_t bytes);

} // namespace dvplug
