/*
 * Answers the calls that plug-ins make through the host function table, such as running scripts,
 * reading format records, finding paths, translating text and drawing titles. TwHostServicesInit
 * registers TwInstallHostServices as a kernel hook; that function fills in the slots defined here
 * and then passes the table to the picture, parameter, media, project and mask installers.
 * Services that need the state of the call take it from the block that TwHostInfoBlock returns.
 * Translations and the record of failed scripts outlive a single call and are each guarded by a
 * mutex. The colour conversions at the end use nothing but their arguments.
 */
#include "hostservices.h"

#include <QFileInfo>
#include <QTranslator>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "plugmodule.h"
#include "scriptengine.h"
#include "xopaths.h"
#include "xostring.h"

// Points at the latest text that myQTranslate returned. g_translations owns the storage, so
// nothing may free or resize it through this pointer.
uint16_t* TransBuffer = nullptr;
// Counts 16-bit units with the closing zero, for the latest text alone, so it can fall as well as
// rise between calls.
int TransBufferSz = 0;

namespace {

// Translations handed out: each distinct text keeps its own storage until the program ends, so
// a pointer a plug-in keeps in its declaration stays valid whatever calls follow, on any thread.
std::mutex g_translateMutex;
// The key is the translated result and not the source text, so two sources with the same
// translation share one array. Each array is a separate heap block, which growth of the map does
// not move.
std::unordered_map<std::u16string, std::unique_ptr<uint16_t[]>> g_translations;

const char* const kNotAvailable = "Function not available";

// Guards the count and the message together, so a reader gets a matching pair.
std::mutex g_failureMutex;
int g_failures = 0;
std::string g_lastFailure;

// Runs text for a plug-in under its call's block; the engine's message becomes the call's error.
int runForHost(t_XoHostInfo* host, uintptr_t env, bool globals, const char* text)
{
    _scriptinfo si;
    // Zeroing the record leaves message null, so the tests after the run can tell whether the
    // engine supplied one.
    std::memset(&si, 0, sizeof si);
    si.globalDefs = globals ? 1 : 0;
    si.context = TwHostInfoBlock(host);
    si.envId = env;
    const int result = ScriptExecute(&si, text ? text : "") ? 1 : 0;
    if (!result) {
        std::lock_guard<std::mutex> lock(g_failureMutex);
        ++g_failures;
        // Copies the message while it is still allocated, as it is freed a few lines below. A
        // failure without a message clears the text of the one before.
        g_lastFailure = si.message ? si.message : "";
    }
    // A message can accompany a successful run as well and still becomes the call's error. The
    // block belongs to this function after the run and is released with free.
    if (si.message) {
        TwErrorSet(host, si.message);
        std::free(si.message);
    }
    return result;
}

// Copies text (with its zero) into buffer when it fits in size bytes; returns its length, or the
// size it needs (length + 1) without writing when it does not fit.
int putPath(const std::string& text, char* buffer, int size)
{
    // The text "abc" needs 4 bytes: with size 4 it is copied and the result is 3, with size 3 the
    // buffer stays untouched and the result is 4. A result below size therefore means that the
    // text was written.
    const int needed = int(text.size()) + 1;
    if (needed > size) return needed;
    std::memcpy(buffer, text.c_str(), size_t(needed));
    return int(text.size());
}

std::string textOf(const char* s) { return s ? std::string(s) : std::string(); }

} // namespace

int TwHostScriptFailures(std::string* lastMessage)
{
    std::lock_guard<std::mutex> lock(g_failureMutex);
    if (lastMessage) *lastMessage = g_lastFailure;
    return g_failures;
}

void TwInstallHostServices(XoHostFunctions& f)
{
    // These assignments come before the installers, so where an installer sets the same slot, its
    // function is the one that stays.
    f.myScriptExecute = &myScriptExecute;
    f.myScriptExecuteEnv = &myScriptExecuteEnv;
    f.myParamInputAdd = &myParamInputAdd;
    f.reserved48 = &myNotAvailableField;
    f.myParamEnable = &myParamEnable;
    f.myParamShow = &myParamShow;
    f.myParamUpdate = &myParamUpdate;
    f.myParamReset = &myParamReset;
    f.myParamItemAddStr = &myParamItemAddStr;
    f.myXoInputFormatGet = &myXoInputFormatGet;
    f.myXoOutputFormatGet = &myXoOutputFormatGet;
    f.myRenderBreak = &myRenderBreak;
    f.myRenderPic = &myRenderPic;
    f.myRenderPicBits = &myRenderPicBits;
    f.myRenderSound = &myRenderSound;
    f.myRenderPicFree = &myRenderPicFree;
    f.myGetPtr = &myGetPtr;
    f.myGetPath = &myGetPath;
    f.myQTranslate = &myQTranslate;
    f.myRTextRenderPic = &myRTextRenderPic;
    f.myRTextRenderUMP = &myRTextRenderUMP;
    f.myRTextSize = &myRTextSize;
    TwInstallPictureServices(f);
    TwInstallParamServices(f);
    TwInstallMediaServices(f);
    TwInstallProjectServices(f);
    TwInstallMaskServices(f);
}

// This stores just the function's address; a table is filled when the kernel runs the hook, so the
// call has to come before the kernel calls that need these services.
void TwHostServicesInit() { TwKernelHooks.services = &TwInstallHostServices; }

// Environment 0 is used here with global definitions off, whereas myScriptExecuteEnv turns them on
// for environment 0.
extern "C" int myScriptExecute(t_XoHostInfo* host, const char* text) { return runForHost(host, 0, false, text); }

extern "C" int myScriptExecuteEnv(t_XoHostInfo* host, uintptr_t env, const char* text)
{
    return runForHost(host, env, env == 0, text);
}

TwTitleServiceHooks TwTitleHooks;

namespace {
// The pixel aspect the title slots add; 1 where the record holds none.
double titleAspect(const t_XoHostInfo* host)
{
    const double a = host->pixelAspect;
    // Zero, negative values and values from 1e6 up give 1, and so does a NaN, because it fails
    // both comparisons.
    return (a > 0 && a < 1e6) ? a : 1.0;
}
} // namespace

extern "C" int myRTextRenderPic(t_XoHostInfo* host, uint16_t* text, t_XoPic* pic, _color_t* colour, double a,
                                double b, double c, double d, double e)
{
    if (!host || !host->comBlock || !TwTitleHooks.renderPic) return 0;
    return TwTitleHooks.renderPic(text, pic, colour, a, b, c, d, e, titleAspect(host));
}

extern "C" int myRTextRenderUMP(t_XoHostInfo* host, uint16_t* text, TwVideoOne* frame, _color_t* colour, double a,
                                double b, double c, double d, double e, double f, double g, double h)
{
    if (!host || !host->comBlock || !TwTitleHooks.renderFrame) return 0;
    // The aspect goes in between e and f, so the hook's order of arguments differs from that of
    // the slot.
    return TwTitleHooks.renderFrame(text, frame, colour, a, b, c, d, e, titleAspect(host), f, g, h);
}

extern "C" void myRTextSize(t_XoHostInfo* host, double* width, double* height, uint16_t* text, uint32_t u1,
                            uint32_t u2, double a, double b, double c, double d, double e, double f)
{
    // On this early return width and height are left as they were, and no error is set.
    if (!host || !host->comBlock || !TwTitleHooks.size) return;
    TwTitleHooks.size(width, height, text, u1, u2, a, b, c, d, e, f);
}

// The parameter functions from here to myParamItemAddStr answer -1 and leave the call's error
// alone, unlike the myNotAvailable functions, which set it and answer 0.
extern "C" int myParamInputAdd(t_XoHostInfo*, int) { return -1; }

extern "C" int myParamEnable(t_XoHostInfo*, int, int, int) { return -1; }

extern "C" int myParamShow(t_XoHostInfo*, int, int, int) { return -1; }

extern "C" int myParamUpdate(t_XoHostInfo*, int, int) { return -1; }

extern "C" int myParamReset(t_XoHostInfo*, int, int) { return -1; }

extern "C" intptr_t myParamItemAddStr(t_XoHostInfo*, int, int, const char*, uint32_t) { return -1; }

extern "C" int myNotAvailableField(t_XoHostInfo* host, int)
{
    TwErrorSet(host, kNotAvailable);
    return 0;
}

extern "C" int myNotAvailableFrame(t_XoHostInfo* host, void*, TwVideoOne*)
{
    TwErrorSet(host, kNotAvailable);
    return 0;
}

extern "C" int myNotAvailableSound(t_XoHostInfo* host, void*, TwAudioOne*)
{
    TwErrorSet(host, kNotAvailable);
    return 0;
}

extern "C" int myXoInputFormatGet(t_XoHostInfo* host, void* format, const char* key, char* text, void** out,
                                  uintptr_t* value)
{
    // This key is tested before format, so it works with or without a format record. The media
    // record comes in through value, and the match goes out through out; it can be null although
    // the call returns 1.
    if (key && XoStricmp(key, "findbymedia") == 0) {
        if (!out || !value) {
            TwErrorSet(host, "Invalid arguments");
            return 0;
        }
        *out = TwPlugIFormat::findByMedia(nullptr, reinterpret_cast<t_TwMedia*>(*value), false);
        return 1;
    }
    if (format)
        return TwPlugIFormat::get(static_cast<TwPlugIFormat*>(format), host, key, text,
                                  reinterpret_cast<TwPlugIFormat**>(out), value);
    // With no record to start from, "next" gives the head of the list, so a plug-in can begin a
    // walk with a null format and continue with the record it receives.
    if (key && out && XoStricmp(key, "next") == 0) {
        *out = TwPlugIFormat::llist;
        return 1;
    }
    TwErrorSet(host, "Object pointer is NULL");
    return 0;
}

extern "C" int myXoOutputFormatGet(t_XoHostInfo* host, void* format, const char* key, char* text, void** out,
                                   uintptr_t* value)
{
    if (format)
        return TwPlugOFormat::get(static_cast<TwPlugOFormat*>(format), host, key, text,
                                  reinterpret_cast<TwPlugOFormat**>(out), value);
    // Gives the output format of the running call. Without a call block the answer is null, yet
    // the call still counts as successful.
    if (key && out && XoStricmp(key, "this") == 0) {
        VaVavureComBlock* block = TwHostInfoBlock(host);
        *out = block ? block->outputFormat : nullptr;
        return 1;
    }
    if (key && out && XoStricmp(key, "next") == 0) {
        *out = TwPlugOFormat::llist;
        return 1;
    }
    TwErrorSet(host, "Object pointer is NULL");
    return 0;
}

extern "C" int myRenderBreak(t_XoHostInfo*) { return 0; }

extern "C" t_XoPic* myRenderPic(t_XoHostInfo* host, intptr_t, double)
{
    TwErrorSet(host, kNotAvailable);
    return nullptr;
}

extern "C" t_XoPic* myRenderPicBits(t_XoHostInfo* host, intptr_t, double, int)
{
    TwErrorSet(host, kNotAvailable);
    return nullptr;
}

extern "C" t_XoSound* myRenderSound(t_XoHostInfo* host, intptr_t, double, double)
{
    TwErrorSet(host, kNotAvailable);
    return nullptr;
}

extern "C" void myRenderPicFree(t_XoHostInfo* host, t_XoPic*) { TwErrorSet(host, kNotAvailable); }

void* (*TwHostPointerHook)(int index) = nullptr;

extern "C" void* myGetPtr(t_XoHostInfo*, int index) { return TwHostPointerHook ? TwHostPointerHook(index) : nullptr; }

extern "C" int myGetPath(t_XoHostInfo* host, int index, char* buffer, int size)
{
    // A null buffer or one under 384 bytes gets the required size back, even if the path itself
    // would have fitted.
    if (!buffer || size < XO_GETPATH_SIZE) return XO_GETPATH_SIZE;
    VaVavureComBlock* block = TwHostInfoBlock(host);
    TwPlugModule* module = block ? block->module : nullptr;
    const std::string home = textOf(pathUserPath(nullptr));
    switch (index) {
        case 1:
            return putPath(textOf(pathHostPath(nullptr)), buffer, size);
        case 2: {
            const char* temp = pathTempPath(nullptr);
            if (!temp) {
                // The home directory and the folder name do not fit a path buffer.
                std::string wanted = home;
                // The path is put together here just to measure it: nothing is written, and the
                // result is its length plus one for the closing zero.
                if (wanted.empty() || wanted.back() != '/') wanted += '/';
                wanted += '.';
                wanted += textOf(vcomfname);
                wanted += ".temp";
                return int(wanted.size()) + 1;
            }
            return putPath(textOf(temp), buffer, size);
        }
        case 3: {
            if (!module) return putPath(textOf(pathHostPath(nullptr)), buffer, size);
            const std::string path = module->path.toLocal8Bit().toStdString();
            const size_t cut = path.find_last_of("/\\");
            // The path "/opt/xo/libxol.blur.so" gives "/opt/xo", without a closing separator. A
            // path with no separator gives an empty string and the result 0.
            return putPath(cut == std::string::npos ? std::string() : path.substr(0, cut), buffer, size);
        }
        case 4: {
            // Without a module there is no name to build from, so the buffer is left unwritten,
            // while index 3 falls back to the host path.
            if (!module) return 0;
            std::string name = module->path.toLocal8Bit().toStdString();
            const size_t slash = name.find_last_of("/\\:");
            if (slash != std::string::npos) name = name.substr(slash + 1);
            // Only the last extension is cut: "/opt/xo/libxol.blur.so" with the home "/home/u"
            // becomes "/home/u/libxol.blur.ini".
            const size_t dot = name.find_last_of('.');
            if (dot != std::string::npos) name = name.substr(0, dot);
            std::string result = home;
            if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
            result += name + ".ini";
            return putPath(result, buffer, size);
        }
        default:
            return putPath(home, buffer, size);
    }
}

extern "C" uint16_t* myQTranslate(t_XoHostInfo* host, const char* context, const char* text)
{
    // The lock is held to the end, as it covers the creation of the module's translator, the map
    // and the two TransBuffer variables.
    std::lock_guard<std::mutex> lock(g_translateMutex);
    const char* ctx = (context && *context) ? context : "";
    QString result;
    VaVavureComBlock* block = TwHostInfoBlock(host);
    TwPlugModule* module = nullptr;
    // CT_PLUGLOAD serves as an index into pointers, so a negative value must be kept out.
    // TwPlugModule::load stores the module there before it calls the plug-in.
    if (block && TwPlugModule::CT_PLUGLOAD >= 0)
        module = static_cast<TwPlugModule*>(block->pointers[TwPlugModule::CT_PLUGLOAD]);
    if (module && text) {
        // The translator is created once per module and kept even if its file does not load. The
        // language of the first call therefore holds for the module's later calls.
        if (!module->translator) {
            module->translator = new QTranslator();
            QString file = module->path;
            const int dot = file.lastIndexOf('.');
            // With the language "DE", "/opt/xo/libxol.blur.so" leads to the file
            // "/opt/xo/libxol.blur_de.qm".
            if (dot >= 0) file.truncate(dot);
            // The letters up to the first zero: a host without a language loads no file.
            const QString lang =
                QString::fromLatin1(host->language, qsizetype(strnlen(host->language, 2))).toLower();
            if (!lang.isEmpty()) (void)module->translator->load(file + "_" + lang + ".qm");
        }
        result = module->translator->translate(ctx, text, "");
    }
    // Text without a translation comes back as itself, read as Latin-1. A null text leaves the
    // result empty, and the caller then gets a pointer to a single zero.
    if (result.isEmpty() && text) result = QString::fromLatin1(text);

    std::u16string key(reinterpret_cast<const char16_t*>(result.utf16()), size_t(result.size()));
    auto found = g_translations.find(key);
    if (found == g_translations.end()) {
        std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[key.size() + 1]);
        // TransBuffer keeps its former value when the allocation fails.
        if (!copy) return nullptr;
        std::memcpy(copy.get(), key.data(), key.size() * sizeof(uint16_t));
        copy[key.size()] = 0;
        found = g_translations.emplace(std::move(key), std::move(copy)).first;
    }
    TransBuffer = found->second.get();
    TransBufferSz = int(found->first.size()) + 1;
    return TransBuffer;
}

void XoColorToVector(const _color_t& colour, bool hls, double vector[3])
{
    const int B = colour.b, G = colour.g, R = colour.r;
    if (!hls) {
        vector[0] = double(float(R) / 255.0f);
        vector[1] = double(float(G) / 255.0f);
        vector[2] = double(float(B) / 255.0f);
        return;
    }
    double h;
    // The hue circle has 1530 steps, six ramps of 255, and the branch depends on which channel is
    // largest. Ties between red and green at the top come here, so yellow is handled as a red.
    if (R >= G && R > B) {
        if (G + B == 0) {
            h = 0.0;
        } else {
            // The quotient reduces to (G - B) / 1530, so 255, 255, 0 gives 1/6. With more blue
            // than green it is negative and wraps round: 255, 0, 153 gives -0.1 and then 0.9.
            h = double(G * G - B * B) / (1530.0 * double(G + B));
            if (h < 0.0) h += 1.0;
        }
    } else if (G > R && G > B) {
        // The mean of 510 - R and 510 + B, weighted by R and B. Pure green would divide by zero,
        // so it gets its 1/3 directly; 102, 255, 0 gives 408 / 1530, about 0.267.
        h = (R + B == 0) ? 1.0 / 3.0 : double((510 - R) * R + (510 + B) * B) / (1530.0 * double(R + B));
    } else {
        // Ties with blue at the top land here too: cyan 0, 255, 255 gives 765 / 1530 = 0.5. A grey
        // gives 2/3, the same as black, which is set directly to avoid a division by zero.
        h = (R + G == 0) ? 2.0 / 3.0 : double((1020 - G) * G + (1020 + R) * R) / (1530.0 * double(R + G));
    }
    vector[0] = h;
    vector[1] = double(std::max({R, G, B})) / 255.0;
    vector[2] = 1.0;
}

void XoVectorToColor(const double vector[3], bool hls, _color_t& colour)
{
    double x[3];
    // Clamping to 0..1 keeps the channels computed below within 0..255, so the casts to uint8_t do
    // not wrap.
    for (int i = 0; i < 3; ++i) x[i] = std::clamp(vector[i], 0.0, 1.0);
    int R, G, B;
    if (hls) {
        const double H = x[0], L = x[1], S = x[2];
        // Hue 0.25 gives D = 382.5, which falls in the second sixth: red is 510 - 382.5 = 127.5,
        // green 255 and blue 0. Hue 1 ends in the last branch with blue 0, the same red as hue 0.
        const double D = H * 1530.0;
        double c[3];
        if (H < 1.0 / 6.0) {
            c[0] = 255;
            c[1] = D;
            c[2] = 0;
        } else if (H < 2.0 / 6.0) {
            c[0] = 510 - D;
            c[1] = 255;
            c[2] = 0;
        } else if (H < 3.0 / 6.0) {
            c[0] = 0;
            c[1] = 255;
            c[2] = D - 510;
        } else if (H < 4.0 / 6.0) {
            c[0] = 0;
            c[1] = 1020 - D;
            c[2] = 255;
        } else if (H < 5.0 / 6.0) {
            c[0] = D - 1020;
            c[1] = 0;
            c[2] = 255;
        } else {
            c[0] = 255;
            c[1] = 0;
            c[2] = 1530 - D;
        }
        int v[3];
        for (int i = 0; i < 3; ++i) {
            const double hue = std::trunc(c[i]);
            // S moves the channel between 255 and its pure hue value, then L scales it. A hue
            // value of 0 with S = 0.5 and L = 1 gives 127.5, cut to 127.
            v[i] = int(std::trunc(((hue - 255.0) * S + 255.0) * L));
        }
        R = v[0];
        G = v[1];
        B = v[2];
    } else {
        R = int(std::trunc(x[0] * 255.0));
        G = int(std::trunc(x[1] * 255.0));
        B = int(std::trunc(x[2] * 255.0));
    }
    colour.b = uint8_t(B);
    colour.g = uint8_t(G);
    colour.r = uint8_t(R);
}
