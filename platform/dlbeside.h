// Loading a library that lies beside the calling one.
#pragma once

#include <dlfcn.h>

#include <string>

// Opens name from the folder of the shared object that holds anchor (an address inside the
// caller's own library); null when that fails. A sanitizer runtime that intercepts dlopen
// searches its own paths, not the calling library's run path, so a bare name alone may not
// be found there.
inline void* vmDlopenBeside(const void* anchor, const std::string& name, int flags)
{
    Dl_info self{};
    if (!dladdr(anchor, &self) || !self.dli_fname) return nullptr;
    std::string path = self.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return nullptr;
    path.resize(slash + 1);
    path += name;
    return dlopen(path.c_str(), flags);
}
