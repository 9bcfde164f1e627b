// libxol.io_dvavi_type2: DV AVI type 2 files (a RIFF AVI with a DV video stream and a PCM audio
// stream), read through the file's own index and written with an "idx1" index.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "dvplugin.h"

namespace dvavi {

// One stream data chunk: where its data lies and how many bytes it holds.
struct ChunkRef {
    uint64_t offset; // data, past the chunk header; 0: the index lists no chunk here
    uint32_t size;
};

constexpr uint32_t kFrameBufferBytes = 288000; // two 625/50 frames
constexpr int kMaxIndexChunks = 100;           // standard index chunks per stream
constexpr uint32_t kMaxAudioChunk = 4u << 20;  // largest audio chunk read
constexpr uint32_t kMaxIndexBytes = 64u << 20; // largest index read ("idx1" or standard index)

// The state of one opened file (every probe and open makes its own). Video reads on several
// threads share it: they write nothing of it but the scan position, under its own lock, and read
// their frames into buffers of their own threads (dvplug::threadFrameBuffer).
struct ModuleData {
    std::mutex lock; // serialises audio segment requests
    int fd = -1;
    uint8_t stream_header[64] = {};
    bool video_super_index = false; // frames found through "indx"
    bool audio_super_index = false;
    bool has_idx1 = false; // frames found through "idx1" (no "indx")
    uint64_t scan_start = 0;
    uint64_t file_size = 0;
    double duration = 0;
    uint32_t frame_count = 0;
    std::atomic<int32_t> current_frame{0};
    std::vector<ChunkRef> video_index; // from "indx" or "idx1"
    std::vector<ChunkRef> audio_index;
    std::vector<uint64_t> audio_start; // stream byte position of each indexed audio chunk
    int32_t width = 0, height = 0, depth = 0;
    int32_t fields = 0;
    int32_t wide = 0;
    double frame_rate = 0;
    bool has_audio = false;
    uint32_t streams = 0; // dwStreams
    // Audio position between segment requests.
    uint32_t audio_chunk = 0; // next chunk to read
    int64_t audio_sample = 0; // without an index: sample frame of that chunk
    std::vector<uint8_t> audio_buffer;
    int32_t audio_left = 0;
    int32_t audio_read_pos = 0;
    std::vector<uint8_t> segment_buffer;
    double last_segment_end = -1.0;
    int32_t channels = 0, sample_rate = 0, bits = 0;
    // Without an index: where the last scans found their chunk, so reading on from there does
    // not scan the file from its start again.
    std::mutex scan_video_lock; // the video pair is read and written together
    uint64_t scan_video_pos = 0;
    uint32_t scan_video_count = 0;
    uint64_t scan_audio_pos = 0;
    uint64_t scan_audio_first = 0;

    ModuleData() = default;
    ~ModuleData();
    ModuleData(const ModuleData&) = delete;
    ModuleData& operator=(const ModuleData&) = delete;
};

// Opens the media's file and reads its headers and index; null when it is not a DV AVI type 2
// file this reader can read.
ModuleData* parseAviHeaders(t_XoHostInfo* host, t_TwMedia* media);
// Frame n into the buffer (kFrameBufferBytes): the bytes read, 0 when there is none.
uint32_t loadFrame(ModuleData* s, uint8_t* buffer, uint32_t n);
// Audio: with an index, chunk k whole; without one, a frame's worth from sample frame s on.
uint32_t loadAudioBuffer(ModuleData* s, uint8_t* buffer, uint32_t k, int64_t s0);
void freeModuleData(ModuleData* s);

} // namespace dvavi

extern "C" {
int InputFormat_DVAVITYPE2_Declare(t_XoHostInfo* host);
int InputFormat_DVAVITYPE2_Probe(t_XoHostInfo* host, t_TwMedia* media);
void* InputFormat_DVAVITYPE2_VideoOpen(t_XoHostInfo* host, t_TwMedia* media);
void InputFormat_DVAVITYPE2_VideoClose(t_XoHostInfo* host, void* state);
int InputFormat_DVAVITYPE2_VideoGetFrameBuf(t_XoHostInfo* host, void* state, double t, void* destination, int w, int h,
                                            int pitch);
void* InputFormat_DVAVITYPE2_AudioOpen(t_XoHostInfo* host, t_TwMedia* media);
int InputFormat_DVAVITYPE2_ProbeAudioUMP(t_XoHostInfo* host, void* state, TwAudioOne* segment);
int InputFormat_DVAVITYPE2_AudioGetSegmentUMP(t_XoHostInfo* host, void* state, TwAudioOne* segment);
void InputFormat_DVAVITYPE2_AudioClose(t_XoHostInfo* host, void* state);

int OutputFormat_DVAVITYPE2_Declare(t_XoHostInfo* host);
int OutputFormat_DVAVITYPE2_Init(t_XoHostInfo* host);
int OutputFormat_DVAVITYPE2_CheckoutSettings(t_XoHostInfo* host);
void OutputFormat_DVAVITYPE2_VASaver(t_XoHostInfo* host, t_TwMedia* media, void* oldPictures, void* oldSounds,
                                     void* exportState);
}
