// Transport streams written by the multiplexer through its write-with-index stream,
// in steps, for the growing-file tests: a writer straight to a file descriptor (so
// what it has taken is on disk) and an index pipe that keeps bytes until read.
#pragma once
#include "mpegdec.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace growtest {

// Writes every byte to the file at once; answers the position query with the
// bytes written. After each write the hook gets the new length.
struct DirectWriter {
    bufstream bs{};
    int fd = -1;
    int64_t written = 0;
    std::function<void(int64_t)> hook;
    uint8_t area[1 << 16];
    explicit DirectWriter(const std::string& path);
    ~DirectWriter();
};

// Index byte stream: copy() appends, request(n) shows the next n unread bytes
// (null when fewer are there), commit(n) consumes them.
struct IndexPipe {
    bufstream bs{};
    std::vector<uint8_t> data;
    size_t read = 0;
    IndexPipe();
};

// Elementary streams made by ffmpeg (3 s of 352x288 MPEG-2 video at 25 Hz with
// B pictures, 48 kHz Layer II); empty when ffmpeg failed.
std::string videoSource();
std::string audioSource();
// 48 kHz stereo 16-bit WAV (the multiplexer's LPCM input) and AC3, 3 s each.
std::string lpcmSource();
std::string ac3Source();

// Multiplexes the sources into a transport stream (or another format) written to main,
// with the index headers and records going to the two index streams (either may be
// null); audioFile replaces the Layer II source.
bool multiplex(bufstream* main, bufstream* audioIndex, bufstream* videoIndex, bool withAudio = true, int format = 5,
               const std::string& audioFile = "");

// A finished transport stream with its index files, made once per process.
struct Finished {
    std::string ts, vdx, adx;
    std::vector<uint64_t> frames; // checksum of each decoded frame (I420)
    std::vector<int16_t> samples; // decoded audio
};
const Finished& finished();

uint64_t frameSum(const mpegDecInfo& info);
void initRecord(mpegDecInfo& info, const std::string& path);

} // namespace growtest
