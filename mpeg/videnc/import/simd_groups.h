// Processor group policies of the import kernels: how a group prefetches, stores and ends.
#pragma once
#include "simd_3dnow.h"

#include <cstdint>
#include <cstring>
#include <mmintrin.h>
#include <xmmintrin.h>

// Touches the first and last byte of a row, then prefetches it at 32-byte steps.
template <void (*Prefetch)(const void*)>
inline void touchAndPrefetch(const uint8_t* s, int bytes)
{
    if (bytes <= 0) return;
    volatile uint8_t t = s[0];
    t = s[bytes - 1];
    (void)t;
    for (int o = int((-reinterpret_cast<uintptr_t>(s)) & 31); o < bytes; o += 32) Prefetch(s + o);
}

inline void prefetchNta(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA); }

// SSE integer: non-temporal prefetch and 8-byte stores, store fence, EMMS.
struct GroupSse {
    static constexpr bool kScratch = true;
    static void touch(const uint8_t* s, int bytes) { touchAndPrefetch<prefetchNta>(s, bytes); }
    static void store8(uint8_t* d, __m64 v) { _mm_stream_pi(reinterpret_cast<__m64*>(d), v); }
    static void finish()
    {
        _mm_sfence();
        _mm_empty();
    }
};

// 3DNow!: its prefetch, plain stores, fast MMX exit.
struct Group3dn {
    static constexpr bool kScratch = true;
    static void touch(const uint8_t* s, int bytes) { touchAndPrefetch<vm3dnow::prefetch>(s, bytes); }
    static void store8(uint8_t* d, __m64 v) { std::memcpy(d, &v, 8); }
    static void finish() { vm3dnow::femms(); }
};

// MMX: the source read in place, plain stores, EMMS.
struct GroupMmx {
    static constexpr bool kScratch = false;
    static void touch(const uint8_t*, int) {}
    static void store8(uint8_t* d, __m64 v) { std::memcpy(d, &v, 8); }
    static void finish() { _mm_empty(); }
};
