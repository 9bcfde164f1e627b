#include "scriptenv.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "declhelpers.h"
#include "plugmodule.h"
#include "scriptnative.h"
#include "clipscript.h"
#include "dataformdecl.h"
#include "geoscript.h"
#include "modelscript.h"
#include "paramscript.h"
#include "xostring.h"
#include "xpm.h"

void (*TwScriptDeclTrace)(const char* text) = nullptr;

const char* const TwColor32Declaration =
    "#global typedef struct { char blue; char green; char red; char alpha; } XoColor32;";

int MyScriptOnStart(_scriptinfo*) { return 1; }

int MyScriptOnFinish(_scriptinfo*, int, char*, int) { return 1; }

namespace {

// Streams opened by scripts; a handle is its index + 1. Script runs are serialised by the
// engine's lock, the mutex covers callers outside a run.
std::mutex g_streamsLock;
std::vector<FILE*> g_streams;

uint32_t addStream(FILE* f)
{
    std::lock_guard<std::mutex> lock(g_streamsLock);
    for (size_t i = 0; i < g_streams.size(); ++i) {
        if (!g_streams[i]) {
            g_streams[i] = f;
            return uint32_t(i + 1);
        }
    }
    g_streams.push_back(f);
    return uint32_t(g_streams.size());
}

FILE* takeStream(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_streamsLock);
    if (handle == 0 || handle > g_streams.size()) return nullptr;
    FILE* f = g_streams[handle - 1];
    g_streams[handle - 1] = nullptr;
    return f;
}

} // namespace

FILE* TwScriptStream(uint32_t handle)
{
    std::lock_guard<std::mutex> lock(g_streamsLock);
    if (handle == 0 || handle > g_streams.size()) return nullptr;
    return g_streams[handle - 1];
}

int MyScriptConvertFile2File(_scriptinfo*, uint32_t* destination, uint32_t* source)
{
    if (destination) *destination = source ? *source : 0;
    return 1;
}

int MyScriptConvertUnsigned2File(_scriptinfo*, uint32_t* destination, unsigned*)
{
    // A number never names a stream: every number gives "no stream".
    if (destination) *destination = 0;
    return 1;
}

int myVaVavureVersion(_scriptinfo*, _myretval* rv)
{
    TwSetResultInt(rv, 3000);
    return 1;
}

int MyScriptFopen(_scriptinfo*, _myretval* rv, char** fileName, char** mode)
{
    TwSetResultInt(rv, 0);
    const char* name = fileName ? *fileName : nullptr;
    if (!name) return 1;
    const char* m = (mode && *mode) ? *mode : "rt";
    // Only the standard modes: "r", "w" or "a", then up to two of "b", "t" and "+" (glibc takes
    // "t" as a no-op, so "rt" opens for reading). Its own additions (",ccs=" loads a character
    // set converter, "e", "m", "x", "c") are not a script's to choose.
    const size_t n = std::strlen(m);
    bool standard = n <= 3 && (m[0] == 'r' || m[0] == 'w' || m[0] == 'a');
    for (size_t i = 1; standard && i < n; ++i)
        standard = (m[i] == 'b' || m[i] == 't' || m[i] == '+') && std::strchr(m + i + 1, m[i]) == nullptr;
    if (!standard) return 1;
    if (FILE* f = std::fopen(name, m)) TwSetResultInt(rv, int32_t(addStream(f)));
    return 1;
}

int MyScriptFclose(_scriptinfo*, _myretval* rv, uint32_t* stream)
{
    TwSetResultInt(rv, 0);
    if (FILE* f = stream ? takeStream(*stream) : nullptr) TwSetResultInt(rv, std::fclose(f));
    return 1;
}

int MyScriptFputs(_scriptinfo*, _myretval* rv, char** text, uint32_t* stream)
{
    TwSetResultInt(rv, 0);
    if (FILE* f = stream ? TwScriptStream(*stream) : nullptr)
        TwSetResultInt(rv, std::fputs((text && *text) ? *text : "", f));
    return 1;
}

int MyScriptConvertStringToC(_scriptinfo*, _myretval* rv, char** text)
{
    twnative::setPointer(rv, nullptr);
    if (text && *text) twnative::setPointer(rv, ConvertStringToC(*text));
    return 1;
}

int myUnistringFromQString(_scriptinfo*, _myretval* rv, uintptr_t* object)
{
    twnative::setPointer(rv, nullptr);
    auto* q = object ? reinterpret_cast<const QString*>(*object) : nullptr;
    if (!q) return 1;
    twnative::setPointer(rv, twnative::wideCopy(*q));
    return 1;
}

int myQStringSet(_scriptinfo*, _myretval* rv, void** object, uint16_t** text)
{
    TwSetResultInt(rv, 0);
    auto* q = object ? static_cast<QString*>(*object) : nullptr;
    const uint16_t* t = text ? *text : nullptr;
    if (q && t) *q = QString::fromUtf16(reinterpret_cast<const char16_t*>(t));
    return 1;
}

int myUnistringCreate(_scriptinfo*, _myretval* rv, int32_t* n, int count, void** extra)
{
    twnative::setPointer(rv, nullptr);
    const int length = n ? *n : 0;
    if (length < 1) return 1;
    auto* text = static_cast<uint16_t*>(std::calloc(size_t(length) + 2, sizeof(uint16_t)));
    if (!text) return 1;
    const int given = (extra && count > 0) ? std::min(length, count) : 0;
    for (int i = 0; i < given; ++i) {
        uint32_t code = 0;
        if (extra[i]) std::memcpy(&code, extra[i], sizeof code);
        text[i] = uint16_t(code & 0xFFFF);
    }
    twnative::setPointer(rv, text);
    return 1;
}

int MyPicFromXPM(_scriptinfo*, _myretval* rv, uintptr_t* xpm)
{
    twnative::setPointer(rv, nullptr);
    if (xpm && *xpm) twnative::setPointer(rv, XoPicFromXpmData(reinterpret_cast<const char* const*>(*xpm)));
    return 1;
}
#define VM_PIC_FROM_XPM reinterpret_cast<void*>(&MyPicFromXPM)
#define VM_DF(fn) reinterpret_cast<void*>(&fn)
#define VM_NATIVE(fn) reinterpret_cast<void*>(&fn)

namespace {

const TwScriptDecl kDeclarations[] = {
#include "scriptdecls.inc"
};

} // namespace

const TwScriptDecl* TwScriptDeclarations(int* count)
{
    if (count) *count = int(sizeof kDeclarations / sizeof kDeclarations[0]);
    return kDeclarations;
}

void TwPlug::initScriptEnvironment()
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    for (const TwScriptDecl& d : kDeclarations) {
        switch (d.kind) {
            case TwScriptDecl::Declaration:
                if (TwScriptDeclTrace) TwScriptDeclTrace(d.text);
                TwRunDeclaration(&si, d.text);
                break;
            case TwScriptDecl::Constant:
                if (TwScriptDeclTrace) TwScriptDeclTrace(d.text);
                TwBindConstant(&si, d.text, d.value);
                break;
            case TwScriptDecl::Native:
                // A binding without a native is left undeclared, so a script that calls it gets
                // the engine's unknown-function error instead of a null call.
                if (!d.address) break;
                // The engine binds no prototype that names an unknown type, and the colour type
                // otherwise comes only with the window-level declarations.
                if (std::strstr(d.text, "XoColor32") && !find_mytype_byname(nullptr, "XoColor32")) {
                    if (TwScriptDeclTrace) TwScriptDeclTrace(TwColor32Declaration);
                    TwRunDeclaration(&si, TwColor32Declaration);
                }
                if (TwScriptDeclTrace) TwScriptDeclTrace(d.text);
                TwBindDeclaration(&si, d.text, d.address);
                break;
        }
    }
}
