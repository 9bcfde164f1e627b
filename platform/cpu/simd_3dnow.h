// The 3DNow! operations the kernels use, emulated on any x86-64 processor: the 3DNow!
// prefetch becomes a plain prefetch into the caches, the fast MMX exit an ordinary one.
#pragma once
#include <mmintrin.h>
#include <xmmintrin.h>

namespace vm3dnow {

inline void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

inline void femms() { _mm_empty(); }

} // namespace vm3dnow
