// The FIR kernel's convolution over interleaved float samples: out[i] = (h[0]·x[i] +
// Σ k=1..n-1 h[k]·(x[i + k·s] + x[i - k·s])) · gain in single precision, every form with the same
// operations in the same order (no fused multiply-add), so every form gives the plain form's bits.
#pragma once

#include <cstdint>

struct FirForm {
    const char* name; // "plain", "sse2" or "avx"
    void (*run)(const float* x, const float* h, int n, int stride, float gain, float* out, int count);
};

// The form a processor feature word picks: with SSE2 in the word, the AVX form when the
// processor has AVX, else the SSE2 form; without it the plain form.
const FirForm& firFormFor(uint32_t word);

// Every form there is on this processor (the kernel check compares them all with the plain form).
const FirForm& firPlain();
const FirForm& firSse2();
const FirForm* firAvx(); // null when the processor lacks AVX
bool firAvxAvailable();  // the processor runs AVX

void firRunPlain(const float* x, const float* h, int n, int stride, float gain, float* out, int count);
void firRunSse2(const float* x, const float* h, int n, int stride, float gain, float* out, int count);
void firRunAvx(const float* x, const float* h, int n, int stride, float gain, float* out, int count);
