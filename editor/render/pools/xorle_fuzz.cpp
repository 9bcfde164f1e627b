// Decodes arbitrary bytes as a stored frame of a few sizes; the decoder must stay inside both
// buffers and agree with a re-encode of what it produced when the input was whole.
#include <cstdint>
#include <cstring>
#include <vector>

#include "xorle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    size_t pixels = size_t(data[0]) * 3 + 1;
    std::vector<uint8_t> in(data + 1, data + size); // exact size, so overreads are caught
    std::vector<uint8_t> px(pixels * 4);
    long n = XoRleDecode(in.data(), in.size(), px.data(), pixels);
    if (n > long(pixels)) __builtin_trap();
    if (n == long(pixels)) {
        std::vector<uint8_t> out(XoRleBound(pixels));
        size_t bytes = XoRleEncode(px.data(), pixels, out.data());
        std::vector<uint8_t> back(pixels * 4);
        if (bytes > out.size() || XoRleDecode(out.data(), bytes, back.data(), pixels) != long(pixels) ||
            std::memcmp(back.data(), px.data(), px.size()) != 0)
            __builtin_trap();
    }
    return 0;
}
