// Shared pieces of the run tests: captured printers, source frames in several
// layouts, and a run driven through the exported life cycle.
#pragma once
#include "ffjudge.h"
#include "import/import.h"
#include "output/output.h"
#include "videnc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace runtest {

// Lines printed through the resource callback's printers (the encoding thread
// prints too, so the list is locked).
struct Printed {
    std::mutex m;
    std::vector<std::string> inf, err;
    void clear()
    {
        std::lock_guard<std::mutex> g(m);
        inf.clear();
        err.clear();
    }
    // Joins the error lines under the lock, each followed by a newline, so an empty result means
    // that nothing was recorded since the last clear().
    std::string errors()
    {
        std::lock_guard<std::mutex> g(m);
        std::string all;
        for (auto& l : err) all += l + "\n";
        return all;
    }
    // Matches a complete line exactly, including a trailing newline if the format had one; use
    // infStartsWith when the tail of the line varies.
    bool infHas(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m);
        return std::find(inf.begin(), inf.end(), s) != inf.end();
    }
    bool infStartsWith(const std::string& s)
    {
        std::lock_guard<std::mutex> g(m);
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test that doesn't search the rest. An empty prefix matches the first line there is.
        for (auto& l : inf)
            if (l.rfind(s, 0) == 0) return true;
        return false;
    }
};

// The printers are plain functions without a context argument, so they reach their lists through
// this one object. As a local static of an inline function it is shared by all files that include
// the header and is built on first use. Lines stay until clear() is called, so a test that looks
// at them has to clear those of earlier runs first.
inline Printed& printed()
{
    static Printed p;
    return p;
}

// The member pointer picks the list to append to, which lets both printers share the formatting
// and the locking.
inline int capture(std::vector<std::string> Printed::*list, const char* fmt, va_list ap)
{
    char buf[512];
    // Formatting needs no lock because buf is local. Text beyond 511 characters is cut off, and
    // the stored line is still terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> g(printed().m);
    (printed().*list).push_back(buf);
    return 0;
}

inline int infPrinter(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    capture(&Printed::inf, fmt, ap);
    va_end(ap);
    return 0;
}

inline int errPrinter(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    capture(&Printed::err, fmt, ap);
    va_end(ap);
    return 0;
}

// Looks up a callback by name. The functions travel as void*, so the receiver must cast them back
// to the variadic printf form before calling. Names other than the two printers yield nullptr.
inline void* testRc(const char* name)
{
    if (!std::strcmp(name, "inf_printf")) return reinterpret_cast<void*>(infPrinter);
    if (!std::strcmp(name, "err_printf")) return reinterpret_cast<void*>(errPrinter);
    return nullptr;
}

// A planar 4:2:0 picture with detail in every band and smooth chroma.
struct Yuv {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
    int cw() const { return w / 2; }
    int ch() const { return h / 2; }
};

// The picture depends only on the arguments, so a test can rebuild a source frame and compare it
// with a decoded one. Width and height must be even, because the chroma planes take exactly half
// of each.
inline Yuv makeYuv(int w, int h, int frame)
{
    Yuv p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(w / 2) * (h / 2));
    p.v.resize(p.u.size());
    uint32_t seed = 99u + uint32_t(frame) * 7919u;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // A horizontal ramp from 60 to just under 180 plus a vertical wave of 30. The wave's
            // phase moves by three rows a frame, which helps to tell neighbouring frames apart.
            double t = 60 + 120.0 * i / w + 30.0 * std::sin((j + 3 * frame) * 0.07);
            // Every fourth diagonal of 24 x 24 blocks gets slanted stripes of plus or minus 20,
            // and the chosen diagonal changes with the frame number.
            if (((i / 24) + (j / 24) + frame) % 4 == 0) t += ((i + j) & 2) ? 20 : -20;
            // The top three bits give 0 to 7, so the noise runs from -4 to 3. The cast to int must
            // come before the subtraction, which would wrap around in unsigned arithmetic.
            t += int(seed >> 29) - 4;
            // The sum can fall to about 60 - 30 - 20 - 4 = 6, so the lower bound does cut values;
            // the upper end stays below 233.
            p.y[size_t(j) * w + i] = uint8_t(std::clamp(t, 16.0, 235.0));
        }
    for (int j = 0; j < h / 2; ++j)
        for (int i = 0; i < w / 2; ++i) {
            // U rises by 5 with each frame. Frame 3 spans 125 to just under 155, and the value
            // fits a byte up to frame 23, where it stays below 255.
            p.u[size_t(j) * (w / 2) + i] = uint8_t(110 + 30.0 * i / (w / 2) + 5 * frame);
            p.v[size_t(j) * (w / 2) + i] = uint8_t(140 - 25.0 * j / (h / 2));
        }
    return p;
}

// The same picture in a caller layout; pitch in bytes.
struct Frame {
    std::vector<uint8_t> bytes;
    int pitch = 0;
    uint32_t fourcc = 0;
};

inline Frame packFrame(const Yuv& p, const char* layout)
{
    Frame f;
    const std::string l = layout;
    const int w = p.w, h = p.h;
    if (l == "I420" || l == "YV12") {
        f.fourcc = l == "I420" ? fourccOf("I420") : fourccOf("YV12");
        f.pitch = w;
        f.bytes = p.y;
        // The two layouts differ only in which chroma plane follows luma: U first for I420, V
        // first for YV12.
        const auto& a = l == "I420" ? p.u : p.v;
        const auto& b = l == "I420" ? p.v : p.u;
        f.bytes.insert(f.bytes.end(), a.begin(), a.end());
        f.bytes.insert(f.bytes.end(), b.begin(), b.end());
        return f;
    }
    if (l == "YUY2" || l == "UYVY") {
        const bool yuy2 = l == "YUY2";
        f.fourcc = yuy2 ? fourccOf("YUY2") : fourccOf("UYVY");
        f.pitch = 2 * w;
        f.bytes.resize(size_t(f.pitch) * h);
        for (int j = 0; j < h; ++j)
            for (int k = 0; k < w / 2; ++k) {
                uint8_t* o = f.bytes.data() + size_t(j) * f.pitch + 4 * k;
                const uint8_t y0 = p.y[size_t(j) * w + 2 * k], y1 = p.y[size_t(j) * w + 2 * k + 1];
                // Packed 4:2:2 has chroma on every row while the source has it on every second
                // one, so j / 2 uses each chroma row twice: rows 6 and 7 both read chroma row 3.
                const uint8_t u = p.u[size_t(j / 2) * (w / 2) + k], v = p.v[size_t(j / 2) * (w / 2) + k];
                if (yuy2) {
                    o[0] = y0, o[1] = u, o[2] = y1, o[3] = v;
                } else {
                    o[0] = u, o[1] = y0, o[2] = v, o[3] = y1;
                }
            }
        return f;
    }
    // BGRA: studio-range YCbCr to full-range RGB (ITU-R BT.601).
    f.fourcc = fourccOf("BGRA");
    // Any layout name not matched above arrives here and is packed as BGRA.
    f.pitch = 4 * w;
    f.bytes.resize(size_t(f.pitch) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Maps luma 16 to 0 and 235 to 219 x 1.164383, which rounds to 255.
            const double Y = 1.164383 * (p.y[size_t(j) * w + i] - 16);
            const double U = p.u[size_t(j / 2) * (w / 2) + i / 2] - 128.0;
            const double V = p.v[size_t(j / 2) * (w / 2) + i / 2] - 128.0;
            // Saturated colours can leave 0 to 255, so the value is clamped before it is narrowed
            // to a byte. The bounds are long because std::clamp needs one common type and lround
            // returns long.
            auto c = [](double x) { return uint8_t(std::clamp(std::lround(x), 0L, 255L)); };
            uint8_t* o = f.bytes.data() + size_t(j) * f.pitch + 4 * i;
            o[0] = c(Y + 2.017232 * U);
            o[1] = c(Y - 0.391762 * U - 0.812968 * V);
            o[2] = c(Y + 1.596027 * V);
            o[3] = 255;
        }
    return f;
}

// A planar output descriptor over a buffer of its own; marker fills untouched bytes.
inline videoOutputDescriptor planarDescriptor(const char* fourcc, int w, int h, std::vector<uint8_t>& store,
                                              uint8_t marker = 0)
{
    // At 720 x 576 this is 414720 luma bytes plus two chroma planes of 103680, or 622080 in all.
    // The descriptor only points into store, which must outlive it and must not be resized while
    // it is in use.
    store.assign(size_t(w) * h * 3 / 2, marker);
    videoOutputDescriptor d{};
    d.width = w;
    d.height = h;
    // Only the first letter is examined. The planes are set by memory order in both cases, so for
    // YV12 plane1 isn't swapped with plane2.
    d.fourcc = *fourcc == 'I' ? fourccOf("I420") : fourccOf("YV12");
    d.plane0 = store.data();
    d.plane1 = store.data() + size_t(w) * h;
    d.plane2 = d.plane1 + size_t(w) * h / 4;
    d.pitch0 = w;
    d.pitch1 = d.pitch2 = w / 2;
    return d;
}

// Settings of a preset with every picture intra.
inline mpeg_v_settings intraSettings(int type, int pal)
{
    mpeg_v_settings s;
    mpegOutVideoDefaults(&s, type, pal);
    // With both distances at 1 no picture refers to another, and each one forms a GOP of its own.
    s.i_frame_distance = 1;
    s.p_frame_distance = 1;
    s.vbr_quantiser = 3;
    // Constant quality around vbr_quantiser: the run tests judge the machinery, not the rate.
    s.constant_bitrate = 0;
    s.avg_bit_rate = 0;
    s.min_bit_rate = 0;
    s.fixed_vbv_delay = 1;
    // The strict decoder takes a sequence end code after the last slice for
    // left-over slice data.
    s.write_seq_end_code = 0;
    return s;
}

// One run through the exports into a memory stream.
struct EncodeRun {
    // Both pointers belong to this object and are released by its destructor. Pass it by
    // reference, since a copy would release them again.
    videoEncoder* enc = nullptr;
    bufstream* out = nullptr;
    mpeg_v_settings s{};
    explicit EncodeRun(const mpeg_v_settings& settings, int simd = 5) : s(settings)
    {
        // The encoder gets the address of the member s, not of the caller's record. enc can be
        // null when the settings are refused, so tests check it before calling init() and then
        // put().
        enc = mpegOutVideoNew(testRc, &s, nullptr, simd, 0, 0);
        out = bsMemStreamNew(64 * 1024);
    }
    ~EncodeRun()
    {
        // The encoder goes first because init() handed it the stream, which therefore outlives it.
        if (enc) mpegOutVideoFree(enc);
        if (out) out->release(out);
    }
    int init(uint32_t flags = 0, const intptr_t* values = nullptr) { return mpegOutVideoInit(enc, out, flags, values); }
    // Frame doesn't store its size, so w and h must be the ones the picture was packed with.
    int put(const Frame& f, int w, int h, uint32_t flags = 0, void* const* list = nullptr)
    {
        return mpegOutVideoPutFrame(enc, f.bytes.data(), f.pitch, w, h, f.fourcc, flags, list);
    }
    // Writes what the memory stream holds at this moment; for a finished stream, call it after
    // mpegOutVideoDone.
    std::string save(const std::string& name)
    {
        const std::string path = vmtest::tempPath(name);
        vmtest::writeFile(path, bsMemStreamData(out), bsMemStreamSize(out));
        return path;
    }
    // Access-unit notices sent so far.
    int accessUnits()
    {
        int n = 0;
        for (size_t i = 0; i < bsMemStreamNoticeCount(out); ++i) {
            uint32_t code = 0, size = 0;
            uint64_t pos = 0;
            bsMemStreamNoticeAt(out, i, &code, &pos, &size, nullptr, 0);
            n += code == MPEG_NOTICE_ACCESS_UNIT;
        }
        return n;
    }
};

inline bool decodesStrictly(const std::string& path, std::string* output)
{
    vmtest::CommandResult r = vmtest::run(
        {"ffmpeg", "-v", "error", "-err_detect", "+bitstream+buffer+explode", "-i", path, "-f", "null", "-"}, true);
    *output = r.output;
    return r.status == 0 && r.output.empty();
}

// Per-frame key=value lines of ffprobe -show_frames for the given entries.
inline std::vector<std::string> frameEntries(const std::string& path, const std::string& entries,
                                             const std::string& sections = "")
{
    // A non-empty sections string replaces the whole -show_entries value, and entries is then
    // ignored.
    vmtest::CommandResult r = vmtest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           sections.empty() ? "frame=" + entries : sections, "-of", "csv=p=0", path});
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.output.size()) {
        size_t e = r.output.find('\n', at);
        // A last line without a newline ends at the end of the output. Empty lines are dropped
        // below, so "a\n\nb" yields a and b.
        if (e == std::string::npos) e = r.output.size();
        if (e > at) lines.push_back(r.output.substr(at, e - at));
        at = e + 1;
    }
    return lines;
}

} // namespace runtest
