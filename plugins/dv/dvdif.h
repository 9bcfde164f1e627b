// libxol.io_dvdif: raw DV files, DV frames back to back from byte 0 with no container.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dvframe.h"
#include "dvplugin.h"

namespace dvdif {

constexpr int kAudioBufferBytes = 9000; // PCM of one frame: 1944 sample frames of 4 bytes fit
constexpr size_t kFrameBytes = 144000;  // the larger frame, 625/50

// The state of one opened file (every probe and open makes its own). Video reads on several
// threads share it and write nothing of it: each reads its frame into its thread's own buffer
// (dvplug::threadFrameBuffer).
struct ModuleData {
    std::mutex lock; // serialises audio segment requests
    int fd = -1;
    double duration = 0;
    int64_t frame_count = 0;
    std::atomic<int64_t> current_frame{0};
    uint64_t frame_size = 0;
    bool is_pal = false;
    int32_t width = 0, height = 0;
    int32_t fields = 0;
    int32_t wide = 0;
    double frame_rate = 0;
    Frame frame;             // probe and audio decoding
    int64_t audio_frame = 0; // next frame to decode for audio
    std::vector<uint8_t> audio_buffer;
    int32_t audio_left = 0;
    int32_t audio_read_pos = 0;
    std::vector<uint8_t> segment_buffer;
    double last_segment_end = -1.0; // where the segment that left audio_left ended
    AudioInfo audio_info{};

    ModuleData() = default;
    ~ModuleData();
    ModuleData(const ModuleData&) = delete;
    ModuleData& operator=(const ModuleData&) = delete;
};

// True when the first 8 bytes of a file start a DV stream.
bool difTest(const uint8_t* first8);
// Writes the time code of frame n into the subcode of an encoded frame (PAL 144000 bytes, NTSC
// 120000), counted at framesPerSecond.
void stampTimeCode(uint8_t* frame, uint32_t frameSize, int64_t n, int framesPerSecond);
// Opens the media's file: null when it is not a raw DV file.
ModuleData* openDif(t_XoHostInfo* host, t_TwMedia* media);

} // namespace dvdif

extern "C" {
int InputFormat_DVDIF_Probe(t_XoHostInfo* host, t_TwMedia* media);
void* InputFormat_DVDIF_VideoOpen(t_XoHostInfo* host, t_TwMedia* media);
void InputFormat_DVDIF_VideoClose(t_XoHostInfo* host, void* state);
int InputFormat_DVDIF_VideoGetFrameBuf(t_XoHostInfo* host, void* state, double t, void* destination, int w, int h,
                                       int pitch);
void* InputFormat_DVDIF_AudioOpen(t_XoHostInfo* host, t_TwMedia* media);
t_XoSound* InputFormat_DVDIF_AudioGetSegment(t_XoHostInfo* host, void* state, double start, double end);
void InputFormat_DVDIF_AudioClose(t_XoHostInfo* host, void* state);
int OutputFormat_DVDIF_Init(t_XoHostInfo* host);
int OutputFormat_DVDIF_CheckoutSettings(t_XoHostInfo* host);
void OutputFormat_DVDIF_VASaver(t_XoHostInfo* host, t_TwMedia* media, void* oldPictures, void* oldSounds,
                                void* exportState);
}
