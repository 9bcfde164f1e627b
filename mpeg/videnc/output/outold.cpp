// The older macroblock writers: one 16x16 block of samples (luma, then Cb, then
// Cr) at a position of a caller's buffer, in the pixels of the picture writers.
#include "output/outkernels.h"

#include <cstddef>
#include <mmintrin.h>

namespace {

enum class Siting { p420, i420, s422 };

template <Siting A>
void writeBlock(OutLayout l, uint8_t* const* base, const int32_t* stride, int x, int y, const uint8_t* block)
{
    const int bpp = outputBytesPerPixel(l);
    const uint8_t* cb = block + 256;
    const uint8_t* cr = block + (A == Siting::s422 ? 384 : 320);
    for (int r = 0; r < 16; ++r) {
        const int crow = A == Siting::p420 ? r >> 1 : A == Siting::i420 ? 2 * (r >> 2) + (r & 1) : r;
        const int phase = A == Siting::p420 ? r & 1 : A == Siting::i420 ? (r >> 1) & 1 : 0;
        uint8_t* out = *base + ptrdiff_t(y + r) * *stride + ptrdiff_t(x) * bpp;
        for (int c = 0; c < 16; ++c)
            outputPixel(l, block[16 * r + c], cb[8 * crow + (c >> 1)], cr[8 * crow + (c >> 1)], ((c + phase) & 1) != 0,
                        (c & 1) != 0, out + c * bpp);
    }
    _mm_empty(); // the MMX state is left empty, as by every other writer
}

} // namespace

#define VM_OLD_DEFINE(L)                                                                                    \
    void out##L##_420p_old(uint8_t* const* base, const int32_t* stride, int x, int y, const uint8_t* block) \
    {                                                                                                       \
        writeBlock<Siting::p420>(OutLayout::L, base, stride, x, y, block);                                  \
    }                                                                                                       \
    void out##L##_420i_old(uint8_t* const* base, const int32_t* stride, int x, int y, const uint8_t* block) \
    {                                                                                                       \
        writeBlock<Siting::i420>(OutLayout::L, base, stride, x, y, block);                                  \
    }                                                                                                       \
    void out##L##_422_old(uint8_t* const* base, const int32_t* stride, int x, int y, const uint8_t* block)  \
    {                                                                                                       \
        writeBlock<Siting::s422>(OutLayout::L, base, stride, x, y, block);                                  \
    }
VM_OLD_DEFINE(R32C)
VM_OLD_DEFINE(BGR4)
VM_OLD_DEFINE(BGR3)
VM_OLD_DEFINE(R565)
VM_OLD_DEFINE(R555)
VM_OLD_DEFINE(VUYA)
VM_OLD_DEFINE(YUY2)
VM_OLD_DEFINE(YuYv)
VM_OLD_DEFINE(UYVY)
