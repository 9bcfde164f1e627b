// Helpers for the script engine tests: run text, read variables back as text.
#pragma once

#include "script_internal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vmtest {

// Runs a script in one call and turns its outcome and its variables into plain values that tests
// can compare. runScript fills a _scriptinfo, copies the message into a Run and frees the engine's
// buffer; varText then finds a variable left behind and writes its value with a type letter.
struct Run {
    bool ok = false;
    bool failedFlag = false;
    std::string message; // empty when none
};

inline Run runScript(const std::string& text, uintptr_t env = 0, intptr_t global = 1, const char* sep = nullptr)
{
    _scriptinfo si{};
    si.globalDefs = global;
    si.envId = env;
    si.separator = sep;
    Run r;
    r.ok = ScriptExecute(&si, text.c_str());
    r.failedFlag = si.failed != 0;
    // Copied before the free below, as the buffer belongs to the caller; a null message leaves the
    // string empty.
    if (si.message) r.message = si.message;
    free(si.message);
    return r;
}

inline std::string valueText(_mytype* t, const _myvalue& v)
{
    char buf[128];
    if (t == MYTYPE_INT)
        snprintf(buf, sizeof buf, "i:%d", v.i);
    else if (t == MYTYPE_UNSIGNED)
        snprintf(buf, sizeof buf, "u:%u", v.u);
    else if (t == MYTYPE_FLOAT)
        snprintf(buf, sizeof buf, "f:%g", double(v.f));
    else if (t == MYTYPE_DOUBLE)
        snprintf(buf, sizeof buf, "d:%g", v.d);
    else if (t == MYTYPE_CHAR)
        snprintf(buf, sizeof buf, "c:%u", unsigned(v.c));
    else if (t == MYTYPE_WORD)
        snprintf(buf, sizeof buf, "w:%u", unsigned(v.w));
    else if (t == MYTYPE_STRING)
        return v.s ? std::string("s:") + v.s : "s:(null)";
    else
        snprintf(buf, sizeof buf, "t:%s", tname(t));
    return buf;
}

// A variable of the environment env (if any), else a global one; "-" when missing.
inline std::string varText(const std::string& name, uintptr_t env)
{
    // Held during the walk so that no other thread changes the lists.
    LockGuard lock;
    if (env)
        if (_myenv* e = myenv_find_by_id(env))
            for (_myvar* v = e->vars; v; v = v->next)
                if (name == v->name) return valueText(v->type, v->value);
    for (_myvar* v = GlobalVars; v; v = v->next)
        if (name == v->name) return valueText(v->type, v->value);
    return "-";
}

} // namespace vmtest
