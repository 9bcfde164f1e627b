// The encoder front library: picks a processor build when it is loaded and
// forwards the encoder exports to it. Unbound exports answer the failure value.
#include "videnc_front.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "cpufeatures.h"
#include "dlbeside.h"

namespace {

// Routes each encoder export through one table of function pointers. vidFrontLoad fills the table
// while the loader maps the library: it turns the processor's feature word into a build name,
// opens that build and looks up each export in it. Each export then passes its arguments on
// unchanged, or gives a fixed failure value if its slot is null. The code writes the table only
// during loading, so the forwarders read it without a lock.
struct Bound {
    decltype(&mpegOutVideoDefaults) defaults = nullptr;
    decltype(&mpegOutVideoChkSettings) chkSettings = nullptr;
    decltype(&mpegOutVideoCheckSettings) checkSettings = nullptr;
    decltype(&mpegOutVideoCheckFirst) checkFirst = nullptr;
    decltype(&mpegOutVideoCheckNext) checkNext = nullptr;
    decltype(&mpegOutVideoGetLastErrString) lastErr = nullptr;
    decltype(&mpegOutVideoPerformance) performance = nullptr;
    decltype(&mpegOutVideoNew) create = nullptr;
    decltype(&mpegOutVideoFree) release = nullptr;
    decltype(&mpegOutVideoInit) init = nullptr;
    decltype(&mpegOutVideoDone) done = nullptr;
    decltype(&mpegOutVideoPutFrame) putFrame = nullptr;
    decltype(&mpegOutVideoPut) put = nullptr;
    decltype(&mpegOutVideoGetMaxBitrate) maxBitrate = nullptr;
    decltype(&mpegOutVideoPutFrameV) putFrameV = nullptr;
};

// Its null members are set at compile time, so no later start-up initialiser can wipe what the
// constructor function stores here.
Bound g;

// First match wins. Every build carries every kernel class and the feature word picks among
// them, so a word without MMX (the plain code, 0, or SSE2 forced alone, 0x2000) takes the first
// build: every word VM_CPU_FEATURES can force runs the encoder.
const char* buildSuffix(uint32_t f)
{
    // The order matters when a word has several bits: one with both SSEINT and 3DNOW takes 004.
    if (f & VM_CPU_SSEINT) return "004";
    if (f & VM_CPU_3DNOW) return "003";
    // Both bits are needed; CMOV without MMX falls through to 001.
    if ((f & VM_CPU_MMX) && (f & VM_CPU_CMOV)) return "002";
    return "001";
}

template <class F>
void bind(void* handle, const char* name, F& slot)
{
    // A symbol the build lacks leaves its slot null, so that one export answers its failure value
    // while the others still work.
    slot = reinterpret_cast<F>(dlsym(handle, name));
}

// Runs once when the dynamic loader maps the library; the handle stays open for
// the life of the process.
__attribute__((constructor)) void vidFrontLoad()
{
    char name[32];
    // The feature word is read only here, so changing VM_CPU_FEATURES after loading does not
    // switch builds.
    std::snprintf(name, sizeof name, "libvidenc.%s", buildSuffix(vmCpuFeatures()));
    // The loader's normal search comes first; the fallback gets an address inside this library to
    // find the directory it was loaded from.
    void* h = dlopen(name, RTLD_NOW);
    if (!h) h = vmDlopenBeside(reinterpret_cast<void*>(&vidFrontLoad), name, RTLD_NOW);
    // Loading the front still succeeds without a build; all slots stay null and callers see the
    // failure values.
    if (!h) return;
    // The build exports the same names as the front, so the lookup goes through its handle. bind
    // casts whatever it finds to the slot's type, so a name paired with the wrong slot compiles
    // and fails only when called.
    bind(h, "mpegOutVideoDefaults", g.defaults);
    bind(h, "mpegOutVideoChkSettings", g.chkSettings);
    bind(h, "mpegOutVideoCheckSettings", g.checkSettings);
    bind(h, "mpegOutVideoCheckFirst", g.checkFirst);
    bind(h, "mpegOutVideoCheckNext", g.checkNext);
    bind(h, "mpegOutVideoGetLastErrString", g.lastErr);
    bind(h, "mpegOutVideoPerformance", g.performance);
    bind(h, "mpegOutVideoNew", g.create);
    bind(h, "mpegOutVideoFree", g.release);
    bind(h, "mpegOutVideoInit", g.init);
    bind(h, "mpegOutVideoDone", g.done);
    bind(h, "mpegOutVideoPutFrame", g.putFrame);
    bind(h, "mpegOutVideoPut", g.put);
    bind(h, "mpegOutVideoGetMaxBitrate", g.maxBitrate);
    bind(h, "mpegOutVideoPutFrameV", g.putFrameV);
}

} // namespace

extern "C" {

const char* mpegOutVideoDefaults(mpeg_v_settings* settings, int type, int pal)
{
    // The failure values in these forwarders are also spelled out in the front test's kUnbound
    // string, so the two must change together.
    return g.defaults ? g.defaults(settings, type, pal) : nullptr;
}

int mpegOutVideoPerformance(mpeg_v_settings* settings, int mode, int level, int reserved)
{
    return g.performance ? g.performance(settings, mode, level, reserved) : 2;
}

int mpegOutVideoChkSettings(get_rc rc, const mpeg_v_settings* settings, unsigned int options, void* reserved)
{
    return g.chkSettings ? g.chkSettings(rc, settings, options, reserved) : 2;
}

int mpegOutVideoCheckFirst(get_rc rc, const mpeg_v_settings* settings)
{
    return g.checkFirst ? g.checkFirst(rc, settings) : 2;
}

int mpegOutVideoCheckSettings(const mpeg_v_settings* settings)
{
    return g.checkSettings ? g.checkSettings(settings) : 2;
}

// Answers 0 when unbound, where the settings checks answer 2.
int mpegOutVideoCheckNext(void) { return g.checkNext ? g.checkNext() : 0; }

// The fallback is an empty string, so callers can use the result as text without a null check.
const char* mpegOutVideoGetLastErrString(void) { return g.lastErr ? g.lastErr() : ""; }

videoEncoder* mpegOutVideoNew(get_rc rc, const mpeg_v_settings* settings, void* reserved, int simd_mode, int user1,
                              int user2)
{
    return g.create ? g.create(rc, settings, reserved, simd_mode, user1, user2) : nullptr;
}

int mpegOutVideoInit(videoEncoder* enc, bufstream* out, uint32_t flags, const intptr_t* values)
{
    return g.init ? g.init(enc, out, flags, values) : 2;
}

int mpegOutVideoPutFrame(videoEncoder* enc, const uint8_t* buffer, int pitch, int width, int height, uint32_t fourcc,
                         uint32_t flags, void* const* descriptors)
{
    return g.putFrame ? g.putFrame(enc, buffer, pitch, width, height, fourcc, flags, descriptors) : 2;
}

int mpegOutVideoPutFrameV(videoEncoder* enc, videoFrameRecord* record)
{
    return g.putFrameV ? g.putFrameV(enc, record) : 2;
}

int mpegOutVideoPut(videoEncoder* enc, const uint8_t* buffer) { return g.put ? g.put(enc, buffer) : 2; }

int mpegOutVideoDone(videoEncoder* enc, int abort) { return g.done ? g.done(enc, abort) : 2; }

void mpegOutVideoFree(videoEncoder* enc)
{
    // With nothing bound there is no encoder to free, as mpegOutVideoNew then returns null.
    if (g.release) g.release(enc);
}

uint32_t mpegOutVideoGetMaxBitrate(videoEncoder* enc) { return g.maxBitrate ? g.maxBitrate(enc) : 0; }

} // extern "C"
