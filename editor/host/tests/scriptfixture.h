// The script engine with the host's declarations, for tests that run script text against the
// model: Record natives that log what a script hands them, and a runner.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "scriptengine.h"
#include "vavavure.h"

namespace scriptfixture {

// What the Record natives saw, in order.
inline std::vector<std::string> g_out;

inline int recordI(_scriptinfo*, _myretval*, int32_t* v)
{
    g_out.push_back(std::to_string(*v));
    return 1;
}

inline int recordP(_scriptinfo*, _myretval*, uintptr_t* v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", reinterpret_cast<void*>(*v));
    g_out.emplace_back(buffer);
    return 1;
}

inline int recordF(_scriptinfo*, _myretval*, float* v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(*v));
    g_out.emplace_back(buffer);
    return 1;
}

inline int recordS(_scriptinfo*, _myretval*, char** s)
{
    g_out.emplace_back(*s ? *s : "(null)");
    return 1;
}

inline int recordB(_scriptinfo*, _myretval*, uint8_t* v)
{
    g_out.push_back(std::to_string(*v));
    return 1;
}

// A 16-bit text as its code units, comma-separated; "(null)" for none.
inline int recordW(_scriptinfo*, _myretval*, uint16_t** w)
{
    std::string units;
    if (!*w) units = "(null)";
    for (const uint16_t* u = *w; u && *u; ++u) units += (units.empty() ? "" : ",") + std::to_string(*u);
    g_out.push_back(units);
    return 1;
}

inline void kernel()
{
    static VaVavure* k = [] {
        auto* made = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/vm/bin/vmedit", "/home/u");
        _scriptinfo si;
        std::memset(&si, 0, sizeof si);
        si.globalDefs = 1;
        const auto address = [](auto* fn) { return reinterpret_cast<uintptr_t>(fn); };
        const std::pair<const char*, uintptr_t> natives[] = {
            {"int RecordI( int v )", address(&recordI)},
            {"int RecordU( unsigned v )", address(&recordI)},
            {"int RecordB( char v )", address(&recordB)},
            {"int RecordF( float v )", address(&recordF)},
            {"int RecordS( string s )", address(&recordS)},
            {"int RecordW( unistring w )", address(&recordW)},
            // An object's address.
            {"int RecordPj( TwProject *v )", address(&recordP)},
            {"int RecordTl( TwTimeline *v )", address(&recordP)},
            {"int RecordTr( TwTrack *v )", address(&recordP)},
            {"int RecordC( TwClip *v )", address(&recordP)},
            {"int RecordG( TwGeo *v )", address(&recordP)},
        };
        for (const auto& [prototype, fn] : natives)
            ScriptExecuteEx(&si, (std::string("#global ") + prototype + " = " VM_SCRIPT_ADDR ";").c_str(), fn);
        std::free(si.message);
        return made;
    }();
    (void)k;
}

inline std::string addr(const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

inline std::string hex(const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIXPTR, reinterpret_cast<uintptr_t>(p));
    return buffer;
}

// Replaces every "@" by the address, cast to the type.
inline std::string withAddress(std::string text, const void* p, const char* type = "TwTimeline")
{
    const std::string a = std::string("(") + type + " *)" + hex(p);
    for (size_t i = text.find('@'); i != std::string::npos; i = text.find('@', i + a.size())) text.replace(i, 1, a);
    return text;
}

inline bool run(const std::string& text, std::string* message)
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    bool ok = ScriptExecute(&si, text.c_str()) && !si.failed;
    *message = si.message ? si.message : "";
    // An unknown function is reported without failing the run.
    ok = ok && message->empty();
    std::free(si.message);
    return ok;
}

} // namespace scriptfixture
