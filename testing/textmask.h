// Script texts with the addresses they carry masked, so that texts compare across runs.
#pragma once

#include <string>

namespace vmtest {

// "0x" and nine or more upper-case hex digits become "ADDR" (what a pointer prints as).
inline std::string maskAddresses(const std::string& text)
{
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '0' && i + 1 < text.size() && text[i + 1] == 'x') {
            size_t j = i + 2;
            while (j < text.size() && hex(text[j])) ++j;
            if (j - i - 2 >= 9) {
                out += "ADDR";
                i = j;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace vmtest
