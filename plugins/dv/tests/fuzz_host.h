// A host record for the DV plug-ins' fuzz targets: slot 62 names the fuzz input (a memory file),
// slot 2 takes error texts, the sound services fill plain records.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "velmira/xohost.h"
#include "velmira/xorecords.h"

namespace dvfuzz {

inline std::string& fileName()
{
    static std::string name;
    return name;
}

inline int mediaGetSet(t_XoHostInfo*, t_TwMedia*, uint32_t, int set, const char* key, char* text, double*,
                       uint32_t* value)
{
    if (!set && text && std::strcmp(key, "fullfname") == 0) {
        std::snprintf(text, 384, "%s", fileName().c_str());
        return 1;
    }
    if (!set && value && std::strcmp(key, "fields") == 0) {
        *value = 2;
        return 1;
    }
    return 0;
}

inline int errorSet(t_XoHostInfo*, const char*) { return 1; }

struct Host {
    t_XoHostInfo hi{};
    XoHostFunctions table{};
    int fd = -1;
    Host()
    {
        table.TwErrorSet = &errorSet;
        table.myMediaGetSet = &mediaGetSet;
        hi.functions = &table;
        fd = memfd_create("dvfuzz", 0);
        fileName() = "/proc/self/fd/" + std::to_string(fd);
    }
    void load(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd, 0) != 0) return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
            if (n <= 0) return;
            done += size_t(n);
        }
    }
};

} // namespace dvfuzz
