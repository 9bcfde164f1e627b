#include "xoglue.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char kTooLong[] = "Script text too long";

// Formats into buffer; false (with the host told) when the text does not fit.
bool format(t_XoHostInfo* host, char* buffer, const char* fmt, va_list args)
{
    const int n = std::vsnprintf(buffer, XO_SCRIPT_TEXT_MAX, fmt, args);
    if (n >= 0 && n < XO_SCRIPT_TEXT_MAX) return true;
    if (host && host->functions && host->functions->TwErrorSet) host->functions->TwErrorSet(host, kTooLong);
    return false;
}

} // namespace

namespace {

// Formats the text and hands it to slot 25 (with the record as environment word) or slot 24.
int execute(t_XoHostInfo* host, bool environment, const char* fmt, va_list args)
{
    char text[XO_SCRIPT_TEXT_MAX];
    if (!format(host, text, fmt, args) || !host || !host->functions) return 0;
    XoHostFunctions* f = host->functions;
    if (environment)
        return f->myScriptExecuteEnv ? f->myScriptExecuteEnv(host, reinterpret_cast<uintptr_t>(host), text) : 0;
    return f->myScriptExecute ? f->myScriptExecute(host, text) : 0;
}

} // namespace

XO_EXPORT int XoScriptExecuteHi(t_XoHostInfo* host, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = execute(host, true, fmt, args);
    va_end(args);
    return r;
}

XO_EXPORT int XoScriptExecute(t_XoHostInfo* host, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int r = execute(host, false, fmt, args);
    va_end(args);
    return r;
}

XO_EXPORT int XoDebug(int, int, const char* fmt, ...)
{
    char text[XO_DEBUG_TEXT_MAX];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return n < int(sizeof text) ? n : int(sizeof text) - 1;
}
