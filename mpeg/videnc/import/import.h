// Conversion of a caller's frame into the encoder's planar source picture.
#pragma once
#include <cstdint>

struct videoEncoder;

constexpr uint32_t fourccOf(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Y, U (Cb), V (Cr); chroma rows are lumaStride >> 1 apart.
struct planarPicture {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

// Chroma mode: 3 4:2:0, 2 4:2:2, 1 refused, 0 no conversion. Result 0 converted, 1 refused.
int importPicture(const videoEncoder* enc, const planarPicture* picture, int lumaStride, int pictureWidth,
                  int pictureHeight, const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight,
                  uint32_t fourcc, uint32_t frameFlags, int chromaMode);

int convertFrameToPlanar(const planarPicture* picture, int lumaStride, int pictureWidth, int pictureHeight,
                         const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint32_t fourcc,
                         uint32_t frameFlags, int chromaMode, uint32_t cpuWord, int cropLeft, int progressiveFrame,
                         int fieldDrop);

// Test seam: called with the name of the conversion each import runs
// ("inUYVY_420i_sse", "copyYV12To420", ...); null turns it off.
void setImportRouteSpy(void (*spy)(const char* conversion));
