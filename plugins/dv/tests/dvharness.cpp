/*
 * Brings up the kernel and both DV plug-ins once per process, then gives tests typed ways to call
 * them. host() is the gate: entry, input, output and Media go through it before they use the
 * registries or the loaded libraries. Media and Reader drive an input format on one file, while
 * Export puts servePicture and serveSound into the call table and runs exportFile with a Provider
 * as their state. The two servers count what they hand over there, so a test can tell which path
 * an export took. The ffmpeg helpers make the fixture files and decode files for comparison.
 */
#include "dvharness.h"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <map>

#include "dform.h"
#include "dvplugin.h"
#include "ffjudge.h"
#include "pipetrap.h"
#include "guiscript.h"
#include "plugmodule.h"
#include "twaudioone.h"
#include "twmedia.h"
#include "twvideoone.h"
#include "vavavure.h"

namespace dvtest {

namespace {

QTemporaryDir* g_dir = nullptr;
// Handles by plug-in name. They are not closed here, so symbols from entry() stay valid for the
// life of the process.
std::map<std::string, void*> g_libraries;

void quiet(QString, int) {}

// The formats' callbacks pass through here as untyped pointers, so F must match the plug-in's real
// signature exactly; nothing checks it.
template <typename F>
F as(void* p)
{
    return reinterpret_cast<F>(p);
}

} // namespace

void host()
{
    // The static runs the setup once and keeps its result, so a failed setup is not retried and
    // fails each later call too. ASSERT_TRUE leaves only host() itself; its callers carry on.
    static bool done = [] {
        g_dir = new QTemporaryDir;
        // Each test runs in a process of its own: the folder goes with the process.
        std::atexit([] { delete g_dir; });
        const QByteArray home = g_dir->path().toLocal8Bit();
        new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", home.constData());
        VmHostScriptInitialize();
        const QString folder = g_dir->path() + "/libraries";
        QDir().mkpath(folder);
        for (const char* so : {DVAVI_SO, DVDIF_SO}) {
            const QString from = QString::fromLocal8Bit(so);
            if (!QFile::copy(from, folder + "/" + QFileInfo(from).fileName())) return false;
        }
        if (TwPlugModule::loadPlugins(QDir(folder), &quiet) != 2) return false;
        for (const char* name : {"io_dvavi_type2", "io_dvdif"}) {
            const QString path = folder + "/libxol." + name + ".so";
            // RTLD_NOLOAD returns a handle only if the loader already has this file in memory. The
            // tests thus reach the same copy, with the same globals, as the registries do.
            g_libraries[name] = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
            if (!g_libraries[name]) return false;
        }
        return true;
    }();
    ASSERT_TRUE(done) << "the DV plug-ins did not load";
}

void* entry(const char* library, const char* name)
{
    host();
    void* lib = g_libraries[library];
    return lib ? dlsym(lib, name) : nullptr;
}

TwPlugIFormat* input(const char* sign)
{
    host();
    return TwPlugIFormat::findBySignature(sign);
}

TwPlugOFormat* output(const char* sign)
{
    host();
    return TwPlugOFormat::findBySignature(sign);
}

Media::Media(const std::string& path)
{
    // The member call is constructed before this body runs, so the kernel has to be up before
    // hfInit, not before the constructor.
    host();
    call.hfInit(); // the services exist once the kernel does
    media = TwMediaCreate(0);
    // The copy stops at 383 bytes and the zeroed array supplies the terminator; a longer path is
    // cut.
    char text[384] = {};
    std::strncpy(text, path.c_str(), sizeof text - 1);
    TwMediaGetSet(media, 0, 1, "fullfname", text, nullptr, nullptr);
}

Media::~Media() { TwMediaDelete(media); }

uint32_t Media::getInt(uint32_t stream, const char* key)
{
    // A marker that comes back unchanged when the key yields no number.
    unsigned v = 0xDEADBEEF;
    TwMediaGetSet(media, stream, 0, key, nullptr, nullptr, &v);
    return v;
}

double Media::getDouble(uint32_t stream, const char* key)
{
    double v = -12345;
    TwMediaGetSet(media, stream, 0, key, nullptr, &v, nullptr);
    return v;
}

std::string Media::getText(uint32_t stream, const char* key)
{
    char text[400] = {};
    TwMediaGetSet(media, stream, 0, key, text, nullptr, nullptr);
    return text;
}

int Reader::probe(Media& m) { return as<int (*)(t_XoHostInfo*, t_TwMedia*)>(f->Probe)(m.hi(), m.media); }
void* Reader::videoOpen(Media& m) { return as<void* (*)(t_XoHostInfo*, t_TwMedia*)>(f->VideoOpen)(m.hi(), m.media); }
void* Reader::audioOpen(Media& m) { return as<void* (*)(t_XoHostInfo*, t_TwMedia*)>(f->AudioOpen)(m.hi(), m.media); }
int Reader::frame(t_XoHostInfo* hi, void* h, double t, uint8_t* bgra, int w, int hgt)
{
    return as<int (*)(t_XoHostInfo*, void*, double, void*, int, int, int)>(f->VideoGetFrameBuf)(hi, h, t, bgra, w, hgt,
                                                                                                w);
}
int Reader::segment(t_XoHostInfo* hi, void* h, TwAudioOne* a)
{
    return as<int (*)(t_XoHostInfo*, void*, TwAudioOne*)>(f->AudioGetSegmentUMP)(hi, h, a);
}
t_XoSound* Reader::sound(t_XoHostInfo* hi, void* h, double t0, double t1)
{
    return as<t_XoSound* (*)(t_XoHostInfo*, void*, double, double)>(f->AudioGetSegment)(hi, h, t0, t1);
}
void Reader::videoClose(t_XoHostInfo* hi, void* h) { as<void (*)(t_XoHostInfo*, void*)>(f->VideoClose)(hi, h); }
void Reader::audioClose(t_XoHostInfo* hi, void* h) { as<void (*)(t_XoHostInfo*, void*)>(f->AudioClose)(hi, h); }

void expectOnlyRegularFilesOpen(Reader& r, const std::string& ext)
{
    const std::string pipe = vmtest::tempPath("pipe." + ext), folder = vmtest::tempPath("folder." + ext);
    ASSERT_TRUE(vmtest::makePipe(pipe));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    for (const std::string& name : {pipe, folder}) {
        Media m(name);
        // Opening a pipe that has no writer can block for ever, hence the time limit around all
        // three calls.
        ASSERT_TRUE(vmtest::returnsInTime(
            [&] {
                EXPECT_EQ(r.probe(m), 0);
                EXPECT_EQ(r.videoOpen(m), nullptr);
                EXPECT_EQ(r.audioOpen(m), nullptr);
            },
            {pipe}))
            << name;
        EXPECT_EQ(m.error(), "Not a regular file") << name;
    }
}

namespace {

// Returns -1 for a raw frame passed by pointer in the request block, 1 for a picture drawn into
// planeBuffer and 0 for nothing. A reader handle takes precedence over dvFrames, and those over
// pictures.
int servePicture(t_XoHostInfo* host, void* state, TwVideoOne* frame)
{
    auto* p = static_cast<Provider*>(state);
    if (p->stopAfter >= 0 && p->rawFrames + p->rendered >= p->stopAfter) return 0;
    if (p->handle) {
        // The graph's copy of the request block into the reader's call and back.
        t_XoHostInfo* rh = p->readerCall->hi();
        std::memcpy(rh->request, host->request, sizeof host->request);
        std::vector<uint8_t> top(size_t(frame->width) * frame->height * 4);
        const int r =
            p->reader.frame(rh, p->handle, frame->frameTime, top.data(), int(frame->width), int(frame->height));
        std::memcpy(host->request, rh->request, sizeof host->request);
        if (r == -1) {
            ++p->rawFrames;
            return -1;
        }
        if (r != 1) return 0;
        // The reader wrote the container's layout (bottom-up); copy it as it stands.
        std::memcpy(frame->planeBuffer, top.data(), top.size());
        ++p->rendered;
        return 1;
    }
    if (!p->dvFrames.empty()) {
        dvplug::RawRequest* r = dvplug::rawRequest(host);
        if (!r->code) return 0;
        // The 0.001 keeps a product such as 2.9999999 from truncating to frame 2 instead of 3, and
        // the modulo repeats the list. The pointer borrows the Provider's own vector, which must
        // outlive its use.
        r->frame = p->dvFrames[size_t(frame->frameTime * p->fps + 0.001) % p->dvFrames.size()].data();
        ++p->rawFrames;
        return -1;
    }
    if (p->pictures.empty()) return 0;
    const size_t n = size_t(frame->frameTime * p->fps + 0.001) % p->pictures.size();
    const std::vector<uint8_t>& pic = p->pictures[n];
    const size_t line = size_t(p->width) * 4;
    for (int y = 0; y < p->height; ++y)
        std::memcpy(frame->planeBuffer + size_t(p->height - 1 - y) * frame->planeBytesPerLine, &pic[y * line], line);
    ++p->rendered;
    return 1;
}

int serveSound(t_XoHostInfo*, void* state, TwAudioOne* audio)
{
    auto* p = static_cast<Provider*>(state);
    const int64_t first = int64_t(audio->from * audio->rate + 0.0001);
    auto* out = reinterpret_cast<int16_t*>(audio->buffer);
    for (uint32_t i = 0; i < audio->samples; ++i)
        for (uint32_t c = 0; c < audio->channels; ++c) {
            // pcm is stereo, so sample 10 of channel 1 is entry 21. Channels past the second
            // repeat the right one, and positions past the end give silence. Positions count at
            // the requested rate; nothing is resampled.
            const size_t at = size_t(first + i) * 2 + (c < 2 ? c : 1);
            out[i * audio->channels + c] = at < p->pcm.size() ? p->pcm[at] : 0;
        }
    ++p->sounds;
    return 1;
}

} // namespace

Export::Export(const char* sign)
{
    // output() also brings the host up, so it has to come before hfInit. An unknown sign leaves f
    // and block null, which fieldId and the destructor allow for.
    f = output(sign);
    call.hfInit();
    if (!f) return;
    call.kcb()->outputFormat = f;
    call.kcb()->form = f->df;
    block = f->df ? f->df->dataCreate() : nullptr;
    call.kcb()->dataBlock = block;
    as<int (*)(t_XoHostInfo*)>(f->InitFunction)(hi());
}

Export::~Export()
{
    if (block && f && f->df) f->df->dataDelete(block);
}

int Export::fieldId(const char* field)
{
    for (int i = 0; f && f->df && i < f->df->fieldsNumber(); ++i)
        if (std::strcmp(f->df->paramName(i), field) == 0) return i;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and -1 goes on to the caller.
    ADD_FAILURE() << "no field " << field;
    return -1;
}

void Export::set(const char* field, int value) { call.table()->myParamIntSet(hi(), fieldId(field), 0, value); }

int Export::get(const char* field) { return call.table()->myParamIntGet(hi(), fieldId(field), 0); }

int Export::checkout() { return as<int (*)(t_XoHostInfo*)>(f->CheckoutSettings)(hi()); }

std::string Export::run(const std::string& path, double start, double end, Provider& p)
{
    // Clears the last run's error, so the text returned belongs to this export.
    call.setError(QString());
    call.table()->PicReturnerUMP = &servePicture;
    call.table()->SoundReturnerUMP = &serveSound;
    hi()->rangeStart = start;
    hi()->rangeEnd = end;
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    TwPlugOFormat::exportFile(hi(), &p, name.data());
    return call.getError().toStdString();
}

void palSettings(t_XoHostInfo* hi)
{
    hi->width = 720;
    hi->height = 576;
    hi->timebase = 25.0;
    hi->imageAspect = 0.75;
    // 576 lines at 4:3 are 768 square pixels wide, and 768 / 720 = 1.0667. For 480 lines it is 640
    // / 720 = 0.8889.
    hi->pixelAspect = 1.06666666;
    hi->fields = 2;
    hi->audioRate = 48000;
    hi->audioChannels = 2;
    hi->audioBits = 16;
}

void ntscSettings(t_XoHostInfo* hi)
{
    palSettings(hi);
    hi->height = 480;
    hi->timebase = 29.97;
    hi->pixelAspect = 0.8888888;
}

bool ffmpeg(const std::vector<std::string>& args, std::string* output)
{
    // A hung ffmpeg is ended after 60 seconds and counts as a failure through its non-zero status.
    // With "-v error" the output holds little but the reason.
    std::vector<std::string> argv = {"timeout", "60", "ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const vmtest::CommandResult r = vmtest::run(argv, true);
    if (output) *output = r.output;
    return r.status == 0;
}

namespace {

std::string made(const std::string& name, const std::vector<std::string>& args)
{
    const std::string path = vmtest::tempPath(name);
    // The name alone decides reuse, so two different argument lists must not share one.
    if (QFile::exists(QString::fromStdString(path))) return path;
    std::vector<std::string> a = args;
    a.push_back(path);
    std::string out;
    EXPECT_TRUE(ffmpeg(a, &out)) << out;
    return path;
}

std::vector<std::string> source(int height, const char* rate, double seconds, const char* pixfmt)
{
    // Each channel has its own pitch and level, so swapped or merged channels show up. Both
    // sources are endless; "-t" ends them. made() appends the output path, so the list must end in
    // output options.
    return {"-f",       "lavfi",
            "-i",       "testsrc2=size=720x" + std::to_string(height) + ":rate=" + rate,
            "-f",       "lavfi",
            "-i",       "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t+1):s=48000",
            "-t",       std::to_string(seconds),
            "-c:v",     "dvvideo",
            "-pix_fmt", pixfmt,
            "-c:a",     "pcm_s16le",
            "-ac",      "2",
            "-ar",      "48000"};
}

} // namespace

std::string palAvi() { return made("pal.avi", source(576, "25", 2.0, "yuv420p")); }

std::string ntscAvi() { return made("ntsc.avi", source(480, "30000/1001", 1.0, "yuv411p")); }

// Loops the two-second file without encoding again. 290 s * 25 * 144000 bytes is 1.044 GB of
// video, and the sound adds about 56 MB.
std::string bigAvi() { return made("big.avi", {"-stream_loop", "-1", "-i", palAvi(), "-t", "290", "-c", "copy"}); }

std::string dvOf(const std::string& avi)
{
    return made(QFileInfo(QString::fromStdString(avi)).completeBaseName().toStdString() + ".copy.dv",
                {"-i", avi, "-map", "0:v", "-c", "copy", "-f", "rawvideo"});
}

std::vector<int16_t> pcmOf(const std::string& file, const std::vector<std::string>& inputArgs)
{
    auto pcm = vmtest::decodeAudio(file, inputArgs, {"-ac", "2"});
    // A failed decode gives an empty vector, so callers should check the size before comparing.
    return pcm ? *pcm : std::vector<int16_t>{};
}

std::vector<uint8_t> bgraOf(const std::string& file, const std::vector<std::string>& inputArgs,
                            const std::vector<std::string>& outputArgs)
{
    auto pic = vmtest::decodeVideo(file, "bgra", inputArgs, outputArgs);
    return pic ? *pic : std::vector<uint8_t>{};
}

double lumaPsnr(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels * 4; i += 4) {
        const double ya = 0.114 * a[i] + 0.587 * a[i + 1] + 0.299 * a[i + 2];
        const double yb = 0.114 * b[i] + 0.587 * b[i + 1] + 0.299 * b[i + 2];
        sum += (ya - yb) * (ya - yb);
    }
    // Equal pictures would divide by zero, so they score a fixed 99. A luma difference of 1 in
    // every pixel gives 10 * log10(65025), about 48.1 dB.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(pixels) / sum);
}

} // namespace dvtest
