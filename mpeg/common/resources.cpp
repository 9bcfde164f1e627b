/*
 * Looks up a caller's allocator and printers by name through its callback and fills in a C library
 * function or a silent printer where the callback is null or returns null, so callers can use the
 * results without null checks.
 */
#include "common/mpegkit.h"

#include <cstdlib>

extern "C" int mpegKitNoPrintf(const char*, ...) { return 0; }

namespace {

void* libcMalloc(size_t n) { return std::malloc(n); }

void libcFree(void* p) { std::free(p); }

// The callback returns an untyped address, so the name alone says which signature it has: name and
// Fn must match at each call.
template <typename Fn>
Fn lookup(get_rc rc, const char* name, Fn fallback)
{
    if (!rc) return fallback;
    void* p = rc(name);
    return p ? reinterpret_cast<Fn>(p) : fallback;
}

} // namespace

extern "C" void mpegKitGetResources(get_rc rc, mpegKitResources* out)
{
    out->malloc_fn = lookup<mpegMallocFn>(rc, "malloc", libcMalloc);
    out->free_fn = lookup<mpegFreeFn>(rc, "free", libcFree);
    out->err_printf = lookup<mpegPrintfFn>(rc, "err_printf", mpegKitNoPrintf);
    out->wrn_printf = lookup<mpegPrintfFn>(rc, "wrn_printf", mpegKitNoPrintf);
    out->inf_printf = lookup<mpegPrintfFn>(rc, "inf_printf", mpegKitNoPrintf);
    out->prg_printf = lookup<mpegPrintfFn>(rc, "prg_printf", mpegKitNoPrintf);
}

extern "C" mpegPrintfFn mpegKitErrPrintf(get_rc rc) { return lookup<mpegPrintfFn>(rc, "err_printf", mpegKitNoPrintf); }
