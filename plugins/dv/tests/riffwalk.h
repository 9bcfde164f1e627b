// A RIFF walker written from the published AVI layout: every chunk with its position, the lists
// entered, and the fields of the headers a test checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvtest {

struct RiffChunk {
    std::string id; // "LIST movi" for lists
    uint64_t pos;   // header position
    uint32_t size;  // as written (unpadded)
    int depth;
};

struct AviLayout {
    bool ok = false;
    std::string error;
    std::vector<RiffChunk> chunks;
    uint32_t totalFrames = 0, streams = 0, width = 0, height = 0, usPerFrame = 0, flags = 0;
    uint32_t videoLength = 0, audioLength = 0, audioRate = 0, audioSampleSize = 0;
    std::string videoHandler;
    std::vector<std::string> idx1Ids;
    std::vector<uint32_t> idx1Offsets, idx1Sizes, idx1Flags;
    // Data of the stream chunks in file order.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> data;
};

AviLayout walkAvi(const std::vector<uint8_t>& file, bool keepData);

} // namespace dvtest
