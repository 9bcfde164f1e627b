// Fuzz target for XPM pictures: the input's lines (split at newlines) are the XPM data.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "xopic.h"
#include "xpm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size && lines.size() < 4096; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += char(data[i]);
    }
    std::vector<const char*> array;
    for (const std::string& l : lines) array.push_back(l.c_str());
    // exactly as many pointers as lines, so a read past them is caught
    auto exact = std::make_unique<const char*[]>(array.size());
    std::copy(array.begin(), array.end(), exact.get());
    if (t_XoPic* pic = XoPicFromXpmData(exact.get(), array.size())) XoPicDelete(pic);
    return 0;
}
