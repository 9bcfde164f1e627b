/*
 * Builds the feature word bit by bit from CPUID, reading leaves 1 and 0x80000001 only after the
 * processor has reported that they exist. A valid text in the environment replaces the measured
 * word whole. Nothing is cached, so each call of vmCpuFeatures looks at the environment again.
 */
#include "cpufeatures.h"

#include <cpuid.h>
#include <cstdlib>
#include <cstring>

namespace {

struct Regs {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Regs cpuid(unsigned leaf)
{
    Regs r;
    __cpuid(leaf, r.a, r.b, r.c, r.d);
    return r;
}

} // namespace

extern "C" uint32_t vmCpuDetect(void)
{
    uint32_t w = VM_CPU_CPUID;
    Regs l0 = cpuid(0);
    const bool amd = l0.b == 0x68747541 && l0.d == 0x69746e65 && l0.c == 0x444d4163; // "AuthenticAMD"
    if (l0.a > 0) {
        w |= VM_CPU_LEAF1;
        Regs l1 = cpuid(1);
        if (l1.d & (1u << 4)) w |= VM_CPU_TSC;
        if (l1.d & (1u << 23)) w |= VM_CPU_MMX;
        if (l1.d & (1u << 15)) w |= VM_CPU_CMOV;
        if (l1.d & (1u << 25)) w |= VM_CPU_SSEINT;
        if (l1.d & (1u << 12)) w |= VM_CPU_MTRR;
        if (l1.d & (1u << 26)) w |= VM_CPU_SSE2;
        if (l1.d & (1u << 28)) w |= VM_CPU_HT;
        if (l1.c & 1u) w |= VM_CPU_SSE3;
    }
    Regs e0 = cpuid(0x80000000u);
    // A real answer has the top bit set, since it is itself an extended leaf number.
    if (e0.a & 0x80000000u) {
        w |= VM_CPU_EXTLEAVES;
        if (e0.a >= 0x80000001u) {
            Regs e1 = cpuid(0x80000001u);
            if (e1.d & (1u << 31)) w |= VM_CPU_3DNOW;
            if (amd) {
                // AMD processors without full SSE announce its integer instructions here, by bit
                // 30 or bit 22.
                if (e1.d & (1u << 30))
                    w |= VM_CPU_SSEINT;
                else if (e1.d & (1u << 22))
                    w |= VM_CPU_SSEINT;
                unsigned sig = e1.a & 0xFFFu;
                if (sig >= 0x588 && sig <= 0x5FF) w |= VM_CPU_AMDK5;
            }
        }
    }
    return w;
}

extern "C" int vmCpuParseOverride(const char* text, uint32_t* word)
{
    if (!text || !*text) return 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    // Trailing characters or more than 32 bits refuse the text and leave the word untouched, so
    // the caller must test the result first.
    if (end == text || *end != '\0' || v > 0xFFFFFFFFul) return 0;
    *word = static_cast<uint32_t>(v) & ~0x400u;
    return 1;
}

extern "C" uint32_t vmCpuFeatures(void)
{
    uint32_t w;
    if (vmCpuParseOverride(std::getenv("VM_CPU_FEATURES"), &w)) return w;
    return vmCpuDetect();
}
