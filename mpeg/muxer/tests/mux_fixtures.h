// Elementary streams for the multiplexer tests: made once per run by ffmpeg
// and by our own encoders, kept in the test's temporary folder.
#pragma once
#include "common/mpegkit.h"
#include "ps_checker.h"

#include <string>
#include <vector>

namespace muxtest {

// Names: "m1v_sif", "m1v_vcd", "m2v_d1", "m2v_cgop" (closed groups), "m2v_svcd", "m2v_2m", "m2v_9m8" and
// "m2v_9m8_cgop" (noisy pictures at about 2 and up to 9.8 Mbit/s, open and closed groups), "m1v_2m", "mp2_44k", "mp2_48k", "mp2_48k_384",
// "ac3_48k", "wav_48k", "h264_pal" and "h264_aud" (H.264, with access unit delimiters in the second), "own_m1v",
// "own_m2v", "own_mp2", "own_lpcm". Empty when it cannot be made.
std::string elementary(const std::string& name);

// Frames ffprobe counts in a file (of the first stream of the type).
long long frameCount(const std::string& path, const std::string& type, const std::vector<std::string>& pre = {});

struct PacketTimes {
    int streamIndex;
    double pts, dts; // seconds, NAN when absent
};
std::vector<PacketTimes> packetTimes(const std::string& path);

// ffmpeg -v error decoding the whole file: what it printed.
std::string decodeErrors(const std::string& path);

// Access units of an MPEG video elementary stream as an encoder would notify
// them: each starts at the sequence, group or picture header after a picture.
struct VideoUnit {
    size_t start = 0, end = 0;
    int type = 0, tr = 0;
    bool gop = false, sequence = false;
};
std::vector<VideoUnit> videoUnits(const std::vector<uint8_t>& es);

// Layer II frames of our audio encoder (presets of the format) for a tone of
// the given length, written into out. False when the encoder fails.
bool encodeTone(bufstream* out, int format, double seconds);

} // namespace muxtest
