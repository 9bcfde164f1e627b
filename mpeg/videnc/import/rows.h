// Row helpers shared by the picture import and the picture output.
#pragma once
#include <cstddef>
#include <cstdint>

namespace picrows {

inline uint8_t* row(uint8_t* p, int stride, int r) { return p + static_cast<ptrdiff_t>(stride) * r; }

inline const uint8_t* row(const uint8_t* p, int stride, int r) { return p + static_cast<ptrdiff_t>(stride) * r; }

// dst[i] = (a[i] + b[i] + 1) >> 1.
inline void averageRows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n)
{
    for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

} // namespace picrows
