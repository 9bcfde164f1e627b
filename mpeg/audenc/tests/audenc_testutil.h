// Shared helpers of the libaudenc tests: printers, signals and an in-memory run.
#pragma once
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audenc.h"

namespace audtest {

// A static inside an inline function is one list for the whole program. It grows from test to
// test, so a test that looks at it clears it first.
inline std::vector<std::string>& errors()
{
    static std::vector<std::string> v;
    return v;
}
inline std::vector<std::string>& infos()
{
    static std::vector<std::string> v;
    return v;
}

// Formats into a fixed buffer and keeps the text for the tests to compare. A message longer than
// 511 characters is cut, not overrun.
inline int errPrintf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    errors().emplace_back(buf);
    return 0;
}

inline int infPrintf(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    infos().emplace_back(buf);
    return 0;
}

// Looks up the encoder's printers by name. The pointers travel as void*, so the receiver must cast
// them back to the printf-like type before the call; any other name yields null.
inline void* rc(const char* name)
{
    if (std::strcmp(name, "err_printf") == 0) {
        return reinterpret_cast<void*>(&errPrintf);
    }
    if (std::strcmp(name, "inf_printf") == 0) {
        return reinterpret_cast<void*>(&infPrintf);
    }
    return nullptr;
}

// Interleaved test signals; the noise generator is a fixed LCG so every platform sees the same input.
inline std::vector<int16_t> sine(int rate, int channels, double seconds, double hz, double amp)
{
    size_t n = size_t(rate * seconds);
    std::vector<int16_t> v(n * channels);
    for (size_t i = 0; i < n; ++i) {
        // The amplitude must stay within 1.0: at that value the peak is 32767, and more would not
        // fit the sample type. All channels get the same value.
        int16_t s = int16_t(std::lround(amp * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / rate)));
        for (int c = 0; c < channels; ++c) {
            v[i * channels + c] = s;
        }
    }
    return v;
}

inline std::vector<int16_t> noise(int rate, int channels, double seconds, double amp, uint32_t seed = 12345)
{
    // Counts single values, not sample groups, so the channels of a group get different noise.
    size_t n = size_t(rate * seconds) * channels;
    std::vector<int16_t> v(n);
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
        x = x * 1664525u + 1013904223u;
        // Drops the low eight bits, the least random ones of such a generator, and maps the other
        // 24 to -1.0 up to just under 1.0; a shifted value of 2^23 gives 0.
        double u = (double(x >> 8) / 16777216.0) * 2.0 - 1.0;
        v[i] = int16_t(std::lround(u * amp * 32767.0));
    }
    return v;
}

struct Notice {
    uint32_t code;
    uint64_t position;
    std::vector<uint8_t> info;
};

struct Encoded {
    std::vector<uint8_t> bytes;
    std::vector<Notice> notices;
    // 0 when all puts succeeded, the last nonzero put result otherwise, and -1 when no encoder
    // could be made.
    int putResult = 0;
};

// The code is the index in the frame header's bitrate field, not a rate: 11 means 224 kbit/s in
// Layer II.
inline mpeg_a_settings settings(int mode, int layer, int model, int code, int crc)
{
    mpeg_a_settings s;
    mpegOutAudioDefaults(&s, 0);
    s.audio_mode = mode;
    s.audio_layer = layer;
    s.psych_model = model;
    s.audio_bitrate = code;
    s.error_protection = crc;
    return s;
}

// Encodes pcm in chunks of chunkValues int16 values through a memory stream.
inline Encoded encode(const mpeg_a_settings& s, int rate, const std::vector<int16_t>& pcm, size_t chunkValues = 4000,
                      bool done = true)
{
    Encoded out;
    audenc_object* e = mpegOutAudioNew(rc, &s, 0, 0, rate);
    if (!e) {
        out.putResult = -1;
        return out;
    }
    bufstream* bs = bsMemStreamNew(8192);
    mpegOutAudioInit(e, bs);
    // The chunk size must be above zero or the loop would not advance. A failed put does not stop
    // it, so later chunks are still offered.
    for (size_t p = 0; p < pcm.size(); p += chunkValues) {
        size_t k = std::min(chunkValues, pcm.size() - p);
        int r = mpegOutAudioPutBytes(e, pcm.data() + p, uint32_t(k * 2));
        if (r) {
            out.putResult = r;
        }
    }
    // Without this call a part-filled frame stays unwritten, which lets a test see what full
    // frames alone produce.
    if (done) {
        mpegOutAudioDone(e, 0);
    }
    // The bytes and notices are copied out here because the stream is released before the return.
    const uint8_t* d = bsMemStreamData(bs);
    out.bytes.assign(d, d + bsMemStreamSize(bs));
    for (size_t i = 0; i < bsMemStreamNoticeCount(bs); ++i) {
        Notice n;
        uint32_t size;
        uint8_t info[64];
        int got = bsMemStreamNoticeAt(bs, i, &n.code, &n.position, &size, info, sizeof info);
        // A negative or zero count leaves the payload empty, and the decoders below then skip the
        // notice by its size.
        n.info.assign(info, info + (got > 0 ? got : 0));
        out.notices.push_back(n);
    }
    mpegOutAudioDone(e, 1);
    mpegOutAudioFree(e);
    bs->done(bs, 0);
    bs->release(bs);
    return out;
}

// Picks the header notices in stream order. A payload of another size is skipped, and the bytes
// are copied into a struct so that alignment does not matter.
inline std::vector<audenc_frame_header> headers(const Encoded& enc)
{
    std::vector<audenc_frame_header> v;
    for (const Notice& n : enc.notices) {
        if (n.code == 0xFFF00000u && n.info.size() == sizeof(audenc_frame_header)) {
            audenc_frame_header h;
            std::memcpy(&h, n.info.data(), sizeof h);
            v.push_back(h);
        }
    }
    return v;
}

// Picks the unit notices the same way; the tests pair entry i here with entry i of the headers.
inline std::vector<audenc_unit_info> units(const Encoded& enc)
{
    std::vector<audenc_unit_info> v;
    for (const Notice& n : enc.notices) {
        if (n.code == 0xF0002u && n.info.size() == sizeof(audenc_unit_info)) {
            audenc_unit_info u;
            std::memcpy(&u, n.info.data(), sizeof u);
            v.push_back(u);
        }
    }
    return v;
}

} // namespace audtest
