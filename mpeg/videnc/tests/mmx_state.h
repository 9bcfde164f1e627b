// Probes of the MMX state for the writer tests.
#pragma once
#include <cstdint>

namespace mmxstate {

// True when the x87 tag word reads all-empty, that is the MMX state was left empty;
// the state is emptied afterwards either way.
inline bool empty()
{
    struct {
        uint16_t control, r0, status, r1, tags, r2;
        uint32_t rest[4];
    } env;
    asm volatile("fnstenv %0" : "=m"(env));
    asm volatile("fldenv %0" : : "m"(env));
    const bool isEmpty = env.tags == 0xFFFF;
    asm volatile("emms");
    return isEmpty;
}

// Puts the MMX registers in use, so a writer has to leave the state empty itself.
inline void dirty() { asm volatile("pxor %%mm0, %%mm0" : : : "mm0"); }

} // namespace mmxstate
