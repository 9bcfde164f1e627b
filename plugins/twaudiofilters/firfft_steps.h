// The transform's stages over split real and imaginary arrays, included by each form's file,
// which the compiler builds for that form's instructions. The twiddles of the stage of span m
// (m = 1, 2, 4, ..., n / 2) lie at 2(m - 1): m cosines, then m sines of -pi j / m. The functions
// are static: each form's file keeps its own copy, built for its own instructions.
#pragma once

namespace firfftsteps {

// Forward, decimation in frequency: natural order in, bit-reversed order out.
static inline void forward(double* __restrict re, double* __restrict im, const double* tw, int log2n)
{
    const int n = 1 << log2n;
    for (int m = n / 2; m >= 4; m /= 2) {
        const double* wr = tw + 2 * (m - 1);
        const double* wi = wr + m;
        for (int s = 0; s < n; s += 2 * m) {
            double* __restrict ar = re + s;
            double* __restrict ai = im + s;
            double* __restrict br = re + s + m;
            double* __restrict bi = im + s + m;
            for (int j = 0; j < m; ++j) {
                const double xr = ar[j], xi = ai[j], yr = br[j], yi = bi[j];
                ar[j] = xr + yr;
                ai[j] = xi + yi;
                const double dr = xr - yr, di = xi - yi;
                br[j] = dr * wr[j] - di * wi[j];
                bi[j] = dr * wi[j] + di * wr[j];
            }
        }
    }
    // The last two stages: twiddles 1 and -i.
    for (int s = 0; s + 4 <= n; s += 4) {
        double* r = re + s;
        double* i = im + s;
        const double a0r = r[0] + r[2], a0i = i[0] + i[2], a1r = r[1] + r[3], a1i = i[1] + i[3];
        const double b0r = r[0] - r[2], b0i = i[0] - i[2], b1r = i[1] - i[3], b1i = r[3] - r[1];
        r[0] = a0r + a1r;
        i[0] = a0i + a1i;
        r[1] = a0r - a1r;
        i[1] = a0i - a1i;
        r[2] = b0r + b1r;
        i[2] = b0i + b1i;
        r[3] = b0r - b1r;
        i[3] = b0i - b1i;
    }
}

// Inverse (unscaled), decimation in time: bit-reversed order in, natural order out.
static inline void inverse(double* __restrict re, double* __restrict im, const double* tw, int log2n)
{
    const int n = 1 << log2n;
    // The first two stages: twiddles 1 and +i.
    for (int s = 0; s + 4 <= n; s += 4) {
        double* r = re + s;
        double* i = im + s;
        const double p0r = r[0] + r[1], p0i = i[0] + i[1], p1r = r[0] - r[1], p1i = i[0] - i[1];
        const double q0r = r[2] + r[3], q0i = i[2] + i[3], q1r = i[3] - i[2], q1i = r[2] - r[3];
        r[0] = p0r + q0r;
        i[0] = p0i + q0i;
        r[2] = p0r - q0r;
        i[2] = p0i - q0i;
        r[1] = p1r + q1r;
        i[1] = p1i + q1i;
        r[3] = p1r - q1r;
        i[3] = p1i - q1i;
    }
    for (int m = 4; m < n; m *= 2) {
        const double* wr = tw + 2 * (m - 1);
        const double* wi = wr + m;
        for (int s = 0; s < n; s += 2 * m) {
            double* __restrict ar = re + s;
            double* __restrict ai = im + s;
            double* __restrict br = re + s + m;
            double* __restrict bi = im + s + m;
            for (int j = 0; j < m; ++j) {
                const double yr = br[j] * wr[j] + bi[j] * wi[j];
                const double yi = bi[j] * wr[j] - br[j] * wi[j];
                const double xr = ar[j], xi = ai[j];
                ar[j] = xr + yr;
                ai[j] = xi + yi;
                br[j] = xr - yr;
                bi[j] = xi - yi;
            }
        }
    }
}

static inline void convolve(double* __restrict re, double* __restrict im, const double* tw, const double* __restrict h,
                     int log2n)
{
    forward(re, im, tw, log2n);
    const int n = 1 << log2n;
    for (int k = 0; k < n; ++k) {
        re[k] *= h[k];
        im[k] *= h[k];
    }
    inverse(re, im, tw, log2n);
}

} // namespace firfftsteps
