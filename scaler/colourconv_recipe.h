// Per-pixel recipes shared by the plain and SIMD colour conversion forms.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vmcc {

inline int mulhi(int a, int k) { return (a * k) >> 16; }
inline int clamp8(int v) { return std::clamp(v, 0, 255); }

// Reference recipe (the 16-bit fixed-point form).
struct MmxMath {
    static int y64(int r, int g, int b) { return mulhi(64 * r, 19597) + mulhi(128 * g, 19237) + mulhi(64 * b, 7471); }
    struct Yuv {
        int y, u, v, y64, r, b;
    };
    static Yuv toYuv(int r, int g, int b)
    {
        Yuv o;
        o.y64 = y64(r, g, b);
        o.y = clamp8((mulhi(o.y64, 28142) + 528) >> 5);
        o.v = clamp8((mulhi(64 * r - o.y64, 20530) + 4112) >> 5);
        o.u = clamp8((mulhi(64 * b - o.y64, 16244) + 4112) >> 5);
        o.r = r;
        o.b = b;
        return o;
    }
    // Chroma of a pixel pair.
    static void pair(const Yuv& a, const Yuv& c, int& u, int& v)
    {
        v = clamp8((mulhi(64 * (a.r + c.r) - a.y64 - c.y64, 20530) + 8224) >> 6);
        u = clamp8((mulhi(64 * (a.b + c.b) - a.y64 - c.y64, 16244) + 8224) >> 6);
    }
    static void toRgb(int y, int u, int v, int& r, int& g, int& b)
    {
        int ys = 128 * std::max(y - 16, 0);
        int y5 = mulhi(ys, 19079) + 16;
        int vv = 128 * (v - 128), uu = 128 * (u - 128);
        r = clamp8((y5 + mulhi(vv, 26150)) >> 5);
        g = clamp8((2 * y5 + mulhi(vv, -26639) - mulhi(uu, 12836)) >> 6);
        b = clamp8((2 * y5 + 4 * mulhi(uu, 16525)) >> 6);
    }
};

// Runs a block function over full steps; a tail goes through a zeroed scratch block
// so nothing beyond count is read or written.
template <int Step, int SrcBytes, int DstBytes, class BlockFn>
inline void runBlocks(void* dst, const void* src, int count, BlockFn&& block)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    int full = count / Step;
    for (int i = 0; i < full; ++i) {
        block(d, s);
        d += Step * DstBytes;
        s += Step * SrcBytes;
    }
    int rest = count - full * Step;
    if (rest > 0) {
        alignas(16) uint8_t sb[Step * SrcBytes];
        alignas(16) uint8_t db[Step * DstBytes];
        std::memset(sb, 0, sizeof sb);
        std::memcpy(sb, s, size_t(rest) * SrcBytes);
        block(db, sb);
        std::memcpy(d, db, size_t(rest) * DstBytes);
    }
}

} // namespace vmcc
