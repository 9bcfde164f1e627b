// Runs ffprobe/ffmpeg on a file and returns what they find, so tests can judge
// our codecs and writers by an independent decoder.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Skips the test when ffmpeg/ffprobe are missing; fails it when a judge is required (CI).
#define VM_REQUIRE_FFMPEG()                                                                       \
    do {                                                                                          \
        if (!::vmtest::haveFfmpeg()) {                                                            \
            if (::vmtest::judgeRequired())                                                        \
                FAIL() << "ffmpeg/ffprobe not found; CI runs need every judge (scripts/deps.sh)"; \
            GTEST_SKIP() << "ffmpeg not installed";                                               \
        }                                                                                         \
    } while (0)

namespace vmtest {

struct CommandResult {
    int status = -1;    // exit status, -1 when it could not run
    std::string output; // standard output (and error when asked)
};

// Runs argv (no shell) and collects its standard output; stderr is merged when mergeErr.
// An ffmpeg command runs with the machine-independent settings of ffmpegArgs.
CommandResult run(const std::vector<std::string>& argv, bool mergeErr = false);

// ffmpeg's output the same on every machine: an ffmpeg command line (argv[0] "ffmpeg") with
//   -cpuflags 0 -filter_threads 1 -filter_complex_threads 1        (no SIMD: plain C code)
//   before every input:  -threads 1 -flags +bitexact
//   before every output: -threads 1 -flags +bitexact -fflags +bitexact
//                        -sws_flags +bitexact+accurate_rnd
// (an input's or output's own -flags, -fflags or -sws_flags keep theirs, with these added; its own
// -cpuflags and filter threads give way). One
// thread, since ffmpeg's encoders slice the picture by their thread count; no version strings in
// the files. The environment setting VM_FFMPEG_CPUFLAGS gives another word for -cpuflags (such
// as "sse2" or "-avx2", to check that no test follows ffmpeg's SIMD), and "native" leaves the
// command as it is (what benchmarks do, see setFfmpegMachineFree). Other commands are returned
// unchanged.
std::vector<std::string> ffmpegArgs(const std::vector<std::string>& argv);
// The -cpuflags word ffmpeg commands get ("native" when they run as given).
std::string ffmpegCpuFlags();
// Benchmarks time ffmpeg as it runs for a user: false leaves ffmpeg commands as given unless
// VM_FFMPEG_CPUFLAGS names a word (testing/ffjudge_native.cpp, linked into every benchmark).
void setFfmpegMachineFree(bool on);

bool haveFfmpeg();

// A missing judge fails a CI run (CI=true or 1) instead of skipping: tests stay honest there.
bool judgeRequired();
// For a judge step inside a test: true when ffmpeg/ffprobe can run; otherwise false, with a
// test failure recorded when the judge is required.
bool judgeAvailable();

struct ProbeStream {
    std::map<std::string, std::string> fields; // every key=value ffprobe printed
    std::string get(const std::string& key) const;
    long long getInt(const std::string& key, long long fallback = -1) const;
    std::string codecName() const { return get("codec_name"); }
    std::string codecType() const { return get("codec_type"); }
};

struct Probe {
    bool ok = false;
    std::string error;
    std::map<std::string, std::string> format; // [FORMAT] section
    std::vector<ProbeStream> streams;
    // The first stream of a type ("video", "audio", ...), or null.
    const ProbeStream* stream(const std::string& type) const;
};

// ffprobe -show_streams -show_format; with countFrames also nb_read_frames.
// extraArgs go before the input (e.g. {"-f", "mjpeg"}).
Probe probe(const std::string& path, bool countFrames = false, const std::vector<std::string>& extraArgs = {});

// Adds a test failure unless the file probes as DV video 720x576 at 25 frames a second with
// `frames` pictures and 16-bit PCM at 48 kHz in stereo (what the editor's DV AVI PAL exports
// hold); false when it cannot be probed at all.
bool expectPalDvAvi(const std::string& path, long long frames);

// Per-packet sizes of the first stream of the given type ("video"/"audio").
std::vector<int> packetSizes(const std::string& path, const std::string& type = "video",
                             const std::vector<std::string>& extraArgs = {});

// Decodes a file to raw frames: ffmpeg [inputArgs] -i path [outputArgs] -f rawvideo -pix_fmt fmt -
std::optional<std::vector<uint8_t>> decodeVideo(const std::string& path, const std::string& pixFmt,
                                                const std::vector<std::string>& inputArgs = {},
                                                const std::vector<std::string>& outputArgs = {});

// Decodes audio to interleaved signed 16-bit little-endian samples.
std::optional<std::vector<int16_t>> decodeAudio(const std::string& path, const std::vector<std::string>& inputArgs = {},
                                                const std::vector<std::string>& outputArgs = {});

// Peak signal-to-noise ratio in dB of two 8-bit buffers (99 when identical).
double psnr8(const uint8_t* a, const uint8_t* b, size_t n);
// Signal-to-noise ratio in dB of a decoded signal against its source.
double snr16(const int16_t* ref, const int16_t* test, size_t n);

// A temporary file path in a per-process folder that is removed at exit.
std::string tempPath(const std::string& name);
bool writeFile(const std::string& path, const void* data, size_t size);
std::vector<uint8_t> readFile(const std::string& path);

} // namespace vmtest
