// AVX forms of the encoder's floating-point loops. Each lane does the operations of the
// two-lane (SSE2) form in the same order, so both give the same bits; call them only when
// wideAvailable() says the processor and system run AVX.
#pragma once

namespace audenc {

bool wideAvailable();

// FFT stages of length 8 .. m over split real/imaginary arrays (see RealFft::run).
void fftStagesWide(double* zr, double* zi, int m, const double* twr, const double* twi);

// Model 2 prediction of lines 0..511 (see runBlock): reads re, im and the two previous blocks'
// magnitudes and unit phases, shifts those by one block and writes unpred and energy.
void model2LinesWide(const double* re, const double* im, double* r1, double* r2, double* u1r, double* u1i, double* u2r,
                     double* u2i, double* unpred, double* energy);

// Windowed sums of the analysis: y[k] = sum_j w[k + 64j] h[k + 64j] in the reversed layout of analyse32.
void analysisWindowWide(const double* w, const double* h, double* y);

} // namespace audenc
