// Test fixtures of the trim control: an input format of the test's own (files ending ".fake")
// whose frames code their time and whose sound is a 1 kHz tone, held modifiers, an answering
// prompter, and DV files made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ffjudge.h"
#include "iformat.h"
#include "tlmedia.h"
#include "twmedia.h"
#include "twmodifiers.h"
#include "twtrimctrl.h"
#include "xopic.h"
#include "xoprompter.h"
#include "xosound.h"

namespace ttest {

// ---- the test's input format ----

struct Fake {
    int width = 64, height = 48;
    // The size of the frames handed out, when not 0 (else the stream's).
    int frameWidth = 0, frameHeight = 0;
    double pixelAspect = 0; // the video stream's "aspect"
    double timebase = 25, length = 4;
    bool video = true, audio = false, still = false;
    uint32_t rate = 44100, channels = 2, bits = 16;
    uint32_t fields = 0;
    // Seconds of sound past the asked end that AudioGetSegment returns.
    double extraSound = 0;
    // VideoGetFrame hands out no picture (after the read is counted).
    bool noFrame = false;
    // Paints a frame (memory rows); null: blue and green code round(t x timebase).
    std::function<void(t_XoPic*, double)> paint;
};
inline Fake g_fake;

struct Read {
    void* handle;
    double t;
};
inline std::mutex g_lock;
inline std::vector<Read> g_reads;
inline std::vector<std::pair<double, double>> g_sounds;
// While closed, a frame read waits here (the thread is then busy).
inline std::condition_variable g_gateCv;
inline bool g_gateOpen = true;
inline bool g_inRead = false;

inline void closeGate()
{
    std::lock_guard<std::mutex> l(g_lock);
    g_gateOpen = false;
}
inline void openGate()
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_gateOpen = true;
    }
    g_gateCv.notify_all();
}
inline std::vector<Read> reads()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_reads;
}

inline int fakeProbe(t_XoHostInfo*, t_TwMedia* m)
{
    m->start = 0;
    m->end = g_fake.still ? 0 : g_fake.length;
    m->t0 = 0;
    m->t1 = 0;
    m->t2 = m->end;
    if (g_fake.video) {
        const int v = TwMediaStreamAdd(m, 1);
        m->stream[v].width = uint32_t(g_fake.width);
        m->stream[v].height = uint32_t(g_fake.height);
        m->stream[v].depth = 32;
        m->stream[v].aspect = g_fake.pixelAspect;
        m->stream[v].u.timebase = g_fake.timebase;
        m->stream[v].fields = g_fake.fields;
    }
    if (g_fake.audio) {
        const int a = TwMediaStreamAdd(m, 2);
        m->stream[a].width = g_fake.rate;
        m->stream[a].u.audio.bits = g_fake.bits;
        m->stream[a].u.audio.channels = g_fake.channels;
    }
    return 1;
}

inline int g_handles[2];
inline void* fakeVideoOpen(t_XoHostInfo*, t_TwMedia*) { return g_fake.video ? &g_handles[0] : nullptr; }
inline void* fakeAudioOpen(t_XoHostInfo*, t_TwMedia*) { return &g_handles[1]; }
inline void fakeClose(t_XoHostInfo*, void*) {}

inline t_XoPic* fakeFrame(t_XoHostInfo*, void* handle, double t)
{
    {
        std::unique_lock<std::mutex> l(g_lock);
        g_reads.push_back({handle, t});
        g_inRead = true;
        g_gateCv.wait(l, [] { return g_gateOpen; });
        g_inRead = false;
    }
    if (g_fake.noFrame) return nullptr;
    t_XoPic* p = XoPicCreate(g_fake.frameWidth ? g_fake.frameWidth : g_fake.width,
                             g_fake.frameHeight ? g_fake.frameHeight : g_fake.height, 32);
    if (g_fake.paint) {
        g_fake.paint(p, t);
        return p;
    }
    const int n = int(std::lround(t * g_fake.timebase));
    for (int i = 0; i < g_fake.width * g_fake.height; ++i) {
        p->pix32[i].b = uint8_t(n & 255);
        p->pix32[i].g = uint8_t(n >> 8);
        p->pix32[i].r = 200;
        p->pix32[i].a = 255;
    }
    return p;
}

// A 1 kHz tone at half scale at absolute sample times, extraSound longer than asked.
inline t_XoSound* fakeSound(t_XoHostInfo*, void*, double from, double to)
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_sounds.push_back({from, to});
    }
    t_XoSound* s = XoSoundCreate(from, to + g_fake.extraSound, g_fake.rate, g_fake.channels);
    const int64_t first = int64_t(from * g_fake.rate + 0.0001);
    for (uint32_t i = 0; i < s->samples; ++i)
        for (unsigned c = 0; c < s->channels; ++c)
            s->data[i * s->channels + c] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(first + i) / g_fake.rate));
    return s;
}

inline TwPlugIFormat* fakeFormat()
{
    static TwPlugIFormat* f = [] {
        auto* fmt = new TwPlugIFormat(QStringLiteral("Input formats/Fake Frames"), "FAKE", 1, nullptr);
        fmt->setFileExts("fake");
        fmt->Probe = reinterpret_cast<void*>(&fakeProbe);
        fmt->VideoOpen = reinterpret_cast<void*>(&fakeVideoOpen);
        fmt->VideoGetFrame = reinterpret_cast<void*>(&fakeFrame);
        fmt->VideoClose = reinterpret_cast<void*>(&fakeClose);
        fmt->AudioOpen = reinterpret_cast<void*>(&fakeAudioOpen);
        fmt->AudioGetSegment = reinterpret_cast<void*>(&fakeSound);
        fmt->AudioClose = reinterpret_cast<void*>(&fakeClose);
        return fmt;
    }();
    return f;
}

// A media record of a file of the test's format (written into dir), probed.
inline t_TwMedia fakeMedia(const QTemporaryDir& dir, const char* name = "clip.fake")
{
    fakeFormat();
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write("fake");
    t_TwMedia m;
    TwMediaInit(&m);
    QByteArray p = path.toLocal8Bit();
    TwMediaGetSet(&m, 0, 1, "fullfname", p.data(), nullptr, nullptr);
    return m;
}

// ---- held modifiers and answers ----

inline int g_mods = 0;
inline int heldModifiers() { return g_mods; }

struct Env : ::testing::Test {
    QTemporaryDir dir;
    XoPrompter oldPrompter;
    std::vector<XoPrompt> asked;
    std::function<int(const XoPrompt&)> answer;
    void SetUp() override
    {
        g_fake = Fake();
        {
            std::lock_guard<std::mutex> l(g_lock);
            g_reads.clear();
            g_sounds.clear();
        }
        openGate();
        g_mods = 0;
        TwSetModifierProvider(&heldModifiers);
        oldPrompter = XoSetPrompter([this](const XoPrompt& q) {
            asked.push_back(q);
            return answer ? answer(q) : (q.escapeButton >= 0 ? q.escapeButton : q.defaultButton);
        });
        qputenv("VM_SOUND", "null");
    }
    void TearDown() override
    {
        openGate();
        XoSetPrompter(oldPrompter);
        TwSetModifierProvider(nullptr);
        qunsetenv("VM_SOUND_WAV");
    }
};

// Runs the event loop until cond holds or ms pass; true when it held.
inline bool waitFor(const std::function<bool()>& cond, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The video thread is idle and the frame events were handled.
inline void settle()
{
    if (PBthread) PBthread->waitIdle();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// ---- DV files ----

// An ffmpeg-made DV AVI (PAL, 25 fps, a 1 kHz tone at half scale in stereo at 48 kHz) of the
// given length. Its picture is ffmpeg's test pattern, or with smooth set soft waves whose phase
// moves fast, so that each frame is told from its neighbours even through two DV decoders.
inline bool makeToneDv(const std::string& path, double seconds, bool smooth, std::string* error = nullptr)
{
    char video[320], audio[128];
    if (smooth)
        std::snprintf(video, sizeof video,
                      "nullsrc=s=720x576:r=25:d=%g,format=yuv420p,geq=lum='128+90*sin(N*0.9+X/37+Y/53)':"
                      "cb='128+40*sin(N*0.5+X/71)':cr='128+40*cos(N*0.7+Y/61)'",
                      seconds);
    else
        std::snprintf(video, sizeof video, "testsrc=size=720x576:rate=25:duration=%g", seconds);
    std::snprintf(audio, sizeof audio, "aevalsrc=0.5*sin(2*PI*1000*t):s=48000:d=%g:c=stereo", seconds);
    const vmtest::CommandResult r = vmtest::run(
        {"ffmpeg", "-v",      "error",    "-y",      "-f",   "lavfi",     "-i",  video,   "-f",  "lavfi", "-i", audio,
         "-c:v",   "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2",     path},
        true);
    if (error) *error = r.output;
    return r.status == 0;
}

// ffmpeg's decode of frame n of a file as BGRA rows, top row first.
inline std::vector<uint8_t> ffmpegFrame(const std::string& path, int n, int width = 0, int height = 0)
{
    std::vector<std::string> out = {"-vf"};
    std::string vf = "select=eq(n\\," + std::to_string(n) + ")";
    if (width > 0) vf += ",scale=" + std::to_string(width) + ":" + std::to_string(height);
    out.push_back(vf);
    out.push_back("-frames:v");
    out.push_back("1");
    auto d = vmtest::decodeVideo(path, "bgra", {}, out);
    return d ? *d : std::vector<uint8_t>();
}

// PSNR of the B, G and R bytes of two BGRA pictures.
inline double psnrBgr(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    std::vector<uint8_t> x, y;
    x.reserve(pixels * 3);
    y.reserve(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) {
            x.push_back(a[4 * i + c]);
            y.push_back(b[4 * i + c]);
        }
    return vmtest::psnr8(x.data(), y.data(), x.size());
}

// PSNR of the BT.601 luma of two BGRA pictures.
inline double psnrLuma(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    std::vector<uint8_t> x(pixels), y(pixels);
    auto luma = [](const uint8_t* p) {
        return uint8_t(std::clamp(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2] + 0.5, 0.0, 255.0));
    };
    for (size_t i = 0; i < pixels; ++i) {
        x[i] = luma(a + 4 * i);
        y[i] = luma(b + 4 * i);
    }
    return vmtest::psnr8(x.data(), y.data(), pixels);
}

// What sox measures of a WAV file: "stat" figures by name.
struct SoxStat {
    bool ok = false;
    double length = 0, rms = 0, frequency = 0;
};
inline SoxStat soxStat(const std::string& wav)
{
    SoxStat s;
    const vmtest::CommandResult r = vmtest::run({"sox", wav, "-n", "remix", "1", "stat"}, true);
    if (r.status != 0) return s;
    auto value = [&](const char* key) {
        const size_t at = r.output.find(key);
        if (at == std::string::npos) return -1.0;
        const size_t colon = r.output.find(':', at);
        return std::atof(r.output.c_str() + colon + 1);
    };
    s.length = value("Length (seconds)");
    s.rms = value("RMS     amplitude");
    s.frequency = value("Rough   frequency");
    s.ok = s.length >= 0 && s.rms >= 0 && s.frequency >= 0;
    return s;
}

inline bool haveSox() { return vmtest::run({"sox", "--version"}, true).status == 0; }

} // namespace ttest
