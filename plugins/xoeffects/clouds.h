// The spectral synthesis behind the Clouds generator, reachable by tests.
#pragma once

#include <complex>
#include <vector>

#include "xorand.h"

namespace xoclouds {

using Grid = std::vector<std::complex<float>>; // N x N, [row i][column j]

// CloudsGauss: G (r1 + r2 + r3 + r4) of four 15-bit draws; never negative.
double gauss(xo::Rand& rng);
// The random-phase spectrum of fractal dimension factor D (0..1) drifted by y, drawn from rng.
void spectrum(Grid& grid, int N, double D, double y, xo::Rand& rng);
// In place, kernel exp(-2 pi i (ik + jl) / N), no scaling; N a power of two.
void fft2(Grid& grid, int N);

} // namespace xoclouds
