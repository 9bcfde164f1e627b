// The coder objects of one buffer call: the decoder and the encoder share CDVCoder's members.
#pragma once
#include <cstdint>

// Holds the state that a DV decoder and encoder share during a call. Init chooses between the 525
// and 625 systems and fills that state; DecodeDVPicture refuses to run before it, then sets the
// counts again from the system it finds in the frame.
class CDVCoder {
public:
    CDVCoder();
    ~CDVCoder() = default;
    int Init(int is525);
    void MakeLUT();

    int32_t ready;
    int32_t is_525;
    int32_t sequences;
    int32_t units;
    int32_t dsf_byte;
    void* lut; // the system's shuffle table
};

class CDVDecoder : public CDVCoder {
public:
    int GetPALorNTSC(char* p);
    void PatchHeader(char* frame);
    // Returns 1 after writing a picture, 0 when Init has not run, the system is unsupported or the
    // source is short.
    uint32_t DecodeDVPicture(uint8_t* frame, uint32_t frameBytes, uint8_t* picture, int32_t pitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t layout, uint8_t* options);
};

class CDVEncoder : public CDVCoder {
public:
    CDVEncoder();
    void Init(int isNTSC, int withHeader, int wide, int third);
    uint32_t EncodeDVPicture(uint8_t* dst, uint32_t dstBytes, uint8_t* src, int32_t srcPitch, uint32_t width,
                             uint32_t height, uint32_t flags, uint32_t layout, uint8_t* options);
    void PatchHeader(uint8_t* frame);

    int32_t with_header;
    int32_t wide;
    int32_t third;
};

extern "C" {
extern const int32_t DVC_TrackBegin[13];
extern const int32_t DVC_DVBKTrackBegin[13];
void MakeLUT_NTSC_PAL(int system, int32_t* table);
}
