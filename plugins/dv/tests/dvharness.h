// The real host for the DV plug-ins' tests: the kernel, both plug-ins loaded through the loader,
// their formats from the registries, kernel calls on media records and exports through
// TwPlugOFormat::exportFile with a test provider in slots 91 and 93.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "velmira/xohost.h"
#include "velmira/xorecords.h"

namespace dvtest {

void host();
void* entry(const char* library, const char* name); // "io_dvavi_type2" or "io_dvdif"
TwPlugIFormat* input(const char* sign);
TwPlugOFormat* output(const char* sign);

// A media record of a file and a kernel call to read it.
struct Media {
    explicit Media(const std::string& path);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;
    uint32_t getInt(uint32_t stream, const char* key);
    double getDouble(uint32_t stream, const char* key);
    std::string getText(uint32_t stream, const char* key);
    t_TwMedia* media;
    VaVavureCall call;
    t_XoHostInfo* hi() { return call.hi(); }
    std::string error() { return call.getError().toStdString(); }
};

// Callbacks of an input format, typed.
struct Reader {
    TwPlugIFormat* f;
    int probe(Media& m);
    void* videoOpen(Media& m);
    void* audioOpen(Media& m);
    int frame(t_XoHostInfo* hi, void* h, double t, uint8_t* bgra, int w, int hgt);
    int segment(t_XoHostInfo* hi, void* h, TwAudioOne* a);             // DV AVI
    t_XoSound* sound(t_XoHostInfo* hi, void* h, double t0, double t1); // DIF
    void videoClose(t_XoHostInfo* hi, void* h);
    void audioClose(t_XoHostInfo* hi, void* h);
};

// A pipe and a folder under media names with the extension ext: the reader refuses both at once
// ("Not a regular file"), never waiting on the pipe.
void expectOnlyRegularFilesOpen(Reader& r, const std::string& ext);

// What slots 91 and 93 serve during a test export: ffmpeg-made pictures (cycled) and PCM, or the
// pictures of a real reader, called with the request block copied in and back as the graph does.
struct Provider {
    int width = 720, height = 576;
    std::vector<std::vector<uint8_t>> pictures; // top-down BGRA
    // DV frames handed over as a reader of the exporter's own kind would (no encoding).
    std::vector<std::vector<uint8_t>> dvFrames;
    double fps = 25.0;
    std::vector<int16_t> pcm; // interleaved stereo
    int rate = 48000;
    // A reader instead of pictures.
    Reader reader{};
    void* handle = nullptr;
    VaVavureCall* readerCall = nullptr;
    // What happened.
    int rawFrames = 0, rendered = 0, sounds = 0;
    int stopAfter = -1; // pictures served before slot 91 gives 0
};

// One export through the registry's output format: selectors by name, the host record's export
// settings, slots 91/93 filled with the provider. The error text the export left.
struct Export {
    explicit Export(const char* sign);
    ~Export();
    Export(const Export&) = delete;
    Export& operator=(const Export&) = delete;
    void set(const char* field, int value);
    int get(const char* field);
    int fieldId(const char* field);
    int checkout();
    std::string run(const std::string& pathWithoutExt, double start, double end, Provider& p);
    TwPlugOFormat* f;
    VaVavureCall call;
    void* block = nullptr;
    t_XoHostInfo* hi() { return call.hi(); }
};

// Settings the host copies from a preset before CheckoutSettings and VASaver.
void palSettings(t_XoHostInfo* hi);
void ntscSettings(t_XoHostInfo* hi);

// ffmpeg in a test: true when it ran; output holds what it printed.
bool ffmpeg(const std::vector<std::string>& args, std::string* output = nullptr);
// ffmpeg-made fixtures, made once into the test's temporary folder.
std::string palAvi();                     // 2 s, 720x576, 48 kHz stereo, "idx1" only
std::string ntscAvi();                    // 1 s, 720x480
std::string bigAvi();                     // over 1 GB, so ffmpeg writes "indx"
std::string dvOf(const std::string& avi); // the video packets back to back (-c copy -f rawvideo)
std::vector<int16_t> pcmOf(const std::string& file, const std::vector<std::string>& inputArgs = {});
std::vector<uint8_t> bgraOf(const std::string& file, const std::vector<std::string>& inputArgs = {},
                            const std::vector<std::string>& outputArgs = {});

// PSNR of the luma (BT.601 weights) of two BGRA pictures: a judge that does not depend on how a
// decoder places the chroma of interlaced 4:2:0 lines when it converts to RGB.
double lumaPsnr(const uint8_t* a, const uint8_t* b, size_t pixels);

// Writes that fall short: while it lives, no file of the process grows past the given bytes
// (SIGXFSZ is ignored, so the writes fail with EFBIG instead).
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit tiny = old;
        tiny.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, handler);
    }
    rlimit old{};
    void (*handler)(int) = nullptr;
};

} // namespace dvtest
