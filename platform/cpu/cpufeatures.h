// Processor feature word.
//
// Bits (the layout the MPEG kit and every kernel table use):
//   0x1 CPUID answered, 0x2 leaf 1 read, 0x4 extended leaves, 0x10 TSC,
//   0x20 MMX, 0x40 CMOV, 0x80 3DNow!, 0x200 SSE integer (SSE, or AMD 3DNow!/MMX
//   extensions), 0x800 AMD family-5 signature, 0x1000 MTRR, 0x2000 SSE2,
//   0x4000 hyper-threading, 0x8000 SSE3. Bit 0x400 is never set.
//
// The environment setting VM_CPU_FEATURES (decimal or 0x-hex) forces the word,
// so every kernel group can be reached on any machine: VM_CPU_FEATURES=0 runs the
// plain code, 0x20 MMX only, 0x80|0x20 the 3DNow! group, 0x220 SSE integer.
#pragma once
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VM_CPU_CPUID = 0x1,
    VM_CPU_LEAF1 = 0x2,
    VM_CPU_EXTLEAVES = 0x4,
    VM_CPU_TSC = 0x10,
    VM_CPU_MMX = 0x20,
    VM_CPU_CMOV = 0x40,
    VM_CPU_3DNOW = 0x80,
    VM_CPU_SSEINT = 0x200,
    VM_CPU_AMDK5 = 0x800,
    VM_CPU_MTRR = 0x1000,
    VM_CPU_SSE2 = 0x2000,
    VM_CPU_HT = 0x4000,
    VM_CPU_SSE3 = 0x8000,
};

// The word as measured with CPUID, ignoring any override.
uint32_t vmCpuDetect(void);

// The word in force: VM_CPU_FEATURES when set, else vmCpuDetect().
uint32_t vmCpuFeatures(void);

// Parses an override text; returns 1 and stores the word when it is a number.
int vmCpuParseOverride(const char* text, uint32_t* word);

#ifdef __cplusplus
}
#endif
