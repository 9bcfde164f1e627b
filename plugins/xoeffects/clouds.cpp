// Clouds: a fractal texture by spectral synthesis (random phases, power-law amplitudes, a 2-D
// FFT), shaded between two colours and stretched over the frame. Each render draws from its own
// generator seeded with the Seed field, so renders on other threads cannot disturb it.
#include "clouds.h"

#include <cmath>
#include <memory>
#include <new>

#include "icons.h"
#include "xoeffects.h"

namespace {

// Field ids, in the same order as the entries of kFields; the two must change together.
enum { COLOR_A = 0, OPACITY_A, COLOR_B, OPACITY_B, MESH, SEED, DIMENSION, POWER, PERIODS };

// The extra arguments are designated initialisers too, so they must keep the member order of
// xo::Field: limits, low, high, then flags.
#define CL_FIELD(k, n, l, ...)                                                           \
    {                                                                                    \
        .kind = k, .name = n, .label = xo::Text::Translated, .labelText = l, __VA_ARGS__ \
    }
const xo::Field kFields[] = {
    CL_FIELD("RGBcolor", "ColorA", "Color A", .flags = "XodfHideCurve"),
    CL_FIELD("Alpha", "OpacityA", "Opacity A", .flags = "XodfHideCurve"),
    CL_FIELD("RGBcolor", "ColorB", "Color B", .flags = "XodfHideCurve"),
    CL_FIELD("Alpha", "OpacityB", "Opacity B", .flags = "XodfHideCurve"),
    CL_FIELD("Long", "MeshSize", "Mesh size", .limits = true, .low = 1.0, .high = 9.0, .flags = "XodfBothLimits"),
    CL_FIELD("Long", "Seed", "Random seed #", .limits = true, .low = 0.0, .high = 65535.0, .flags = "XodfBothLimits"),
    CL_FIELD("Alpha", "Dimension", "Dimension", .flags = "0x0"),
    CL_FIELD("Alpha", "Power", "Power", .flags = "0x0"),
    CL_FIELD("Double", "Periods", "Number of periods", .limits = true, .low = 0.0, .high = 10000.0,
             .flags = "XodfMinLimit"),
};
#undef CL_FIELD

const xo::Callback kCallbacks[] = {
    XO_CALLBACK("InitFunction", CloudsInit),
    XO_CALLBACK("RenderVideoFunction", CloudsRenderVideo),
};

const xo::Effect kClouds = {
    .var = "eff",
    .header = xo::Header::Split,
    .sign = "Clouds generator (Xo2)",
    .name = "Sources/Clouds Generator",
    .version = 10,
    .context = "Clouds",
    .description = xo::Text::Translated,
    .descriptionText = "This effect generates clouds. <br><br>Required inputs: None.",
    .icon = kCloudsIcon,
    .callbacks = kCallbacks,
    .callbackCount = xo::count(kCallbacks),
    .fields = kFields,
    .fieldCount = xo::count(kFields),
    .parenCells = false,
};

constexpr double kA = 32767.0; // 2^15 - 1

// In-place transform, without scaling, of n values lying stride apart. n must be a power of two.
void fft1(std::complex<float>* d, int n, int stride)
{
    // Bit reversal.
    for (int i = 0, j = 0; i < n; ++i) {
        // Swapping only when j is ahead of i exchanges each pair once; a second swap would undo
        // the first.
        if (j > i) std::swap(d[i * stride], d[j * stride]);
        // Adds one to j with its bits mirrored: for n = 8, j runs 0, 4, 2, 6, 1, 5, 3, 7. The test
        // m >= 1 ends the carry after the last value, when all bits are set.
        int m = n >> 1;
        while (m >= 1 && j >= m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }
    // Danielson-Lanczos butterflies, twiddles by recurrence.
    for (int mmax = 1; mmax < n; mmax <<= 1) {
        const double theta = -M_PI / mmax;
        const double s = std::sin(0.5 * theta);
        // wpr is cos(theta) - 1 written through the half angle, which keeps its precision when
        // theta is small.
        const double wpr = -2.0 * s * s, wpi = std::sin(theta);
        double wr = 1.0, wi = 0.0;
        for (int m = 0; m < mmax; ++m) {
            for (int i = m; i < n; i += 2 * mmax) {
                const int j = i + mmax;
                const std::complex<float> a = d[i * stride], b = d[j * stride];
                const float tr = float(wr * b.real() - wi * b.imag());
                const float ti = float(wr * b.imag() + wi * b.real());
                d[j * stride] = {a.real() - tr, a.imag() - ti};
                d[i * stride] = {a.real() + tr, a.imag() + ti};
            }
            // The old real part is needed for the imaginary update after wr has changed.
            const double wt = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + wt * wpi;
        }
    }
}

} // namespace

// Four 15-bit draws added together approximate a bell curve with a spread of about 1. The result
// lies between 0 and about 6.93, centred on 3.46. Each call uses four numbers of the generator, so
// changing that count changes the picture of every seed.
double xoclouds::gauss(xo::Rand& rng)
{
    static const double G = 2.0 * std::sqrt(12.0) / (4.0 * kA);
    double sum = 0;
    for (int i = 0; i < 4; ++i) sum += rng.next() & 0x7FFF;
    return G * sum;
}

// Fills the grid with amplitudes that fall with frequency and with conjugate pairs at mirrored
// places, so that the transform comes out real. For D = 0.8, e is about -0.8; a larger D makes the
// fall gentler and leaves more fine detail. y only turns the phases, which animates the texture
// without changing its amplitudes.
void xoclouds::spectrum(Grid& a, int N, double D, double y, xo::Rand& rng)
{
    const double f = 2.9999 * D, h = 3.0 - f, e = -(h + 1.0) / 2.0;
    auto at = [&](int i, int j) -> std::complex<float>& { return a[size_t(i) * size_t(N) + size_t(j)]; };
    const int half = N / 2;
    for (int i = 0; i <= half; ++i)
        for (int j = 0; j <= half; ++j) {
            const double phi = 2 * M_PI * ((rng.next() & 0x7FFF) / kA + y);
            // The zero frequency is set to 0 because 0 to a negative power is infinite; no
            // Gaussian is drawn for it.
            const double r = (i == 0 && j == 0) ? 0.0 : std::pow(double(i * i + j * j), e) * gauss(rng);
            at(i, j) = {float(r * std::cos(phi)), float(r * std::sin(phi))};
            // With N = 64 the partner of (3, 5) is (61, 59). The modulo keeps row 0 and column 0
            // inside the grid.
            at((N - i) % N, (N - j) % N) = {float(r * std::cos(phi)), float(-r * std::sin(phi))};
        }
    // These three points are their own mirror images, so they must be real; the loop has left an
    // imaginary part in them.
    at(half, 0).imag(0);
    at(0, half).imag(0);
    at(half, half).imag(0);
    for (int i = 1; i < half; ++i)
        for (int j = 1; j < half; ++j) {
            // The other pair of quadrants turns the opposite way at about a third of the speed, so
            // the texture changes shape instead of merely sliding.
            const double phi = 2 * M_PI * ((rng.next() & 0x7FFF) / kA - 0.33 * y);
            const double r = std::pow(double(i * i + j * j), e) * gauss(rng);
            at(i, N - j) = {float(r * std::cos(phi)), float(r * std::sin(phi))};
            at(N - i, j) = {float(r * std::cos(phi)), float(-r * std::sin(phi))};
        }
}

// Transforms every row, then every column, the latter by stepping N values at a time.
void xoclouds::fft2(Grid& a, int N)
{
    for (int i = 0; i < N; ++i) fft1(a.data() + size_t(i) * size_t(N), N, 1);
    for (int j = 0; j < N; ++j) fft1(a.data() + j, N, N);
}

int ProcessCloudsDeclare(t_XoHostInfo* host) { return xo::declare(host, kClouds); }

int CloudsInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    _color_t a{220, 0, 0, 0}, b{255, 255, 255, 0};
    f->myParamColorRGBSet(host, COLOR_A, 0, &a, 0.2);
    f->myParamColorRGBSet(host, COLOR_B, 0, &b, 0.3);
    f->myParamFloatSet(host, OPACITY_A, 0, 0.25, 0.0);
    f->myParamFloatSet(host, OPACITY_B, 0, 0.35, 1.0);
    f->myParamFloatSet(host, DIMENSION, 0, 0.4, 0.8);
    f->myParamFloatSet(host, POWER, 0, 0.5, 0.4);
    f->myParamFloatSet(host, PERIODS, 0, 0.5, 1.0);
    f->myParamIntSet(host, SEED, 0, 12345);
    f->myParamIntSet(host, MESH, 0, 6);
    return 1;
}

t_XoPic* CloudsRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const int W = int(std::min<uint32_t>(host->width, 32767)), H = int(std::min<uint32_t>(host->height, 32767));
    xo::OwnedPic P(host, f->myPicCreate32(W, H));
    if (!P || !P->pix32) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]), nullptr;
    const double q = host->position;
    _color_t A{}, B{};
    f->myParamColorRGBGet(host, COLOR_A, 0, &A, q);
    A.a = uint8_t(int(xo::floatAt(host, OPACITY_A, q) * 255));
    f->myParamColorRGBGet(host, COLOR_B, 0, &B, q);
    B.a = uint8_t(int(xo::floatAt(host, OPACITY_B, q) * 255));
    const double D = xo::floatAt(host, DIMENSION, q), Pw = xo::floatAt(host, POWER, q);
    const double Pe = xo::floatAt(host, PERIODS, q);
    const unsigned seed = unsigned(f->myParamIntGet(host, SEED, 0));
    // The field's limits; 2^m beyond them could not be allocated.
    const int m = std::clamp(f->myParamIntGet(host, MESH, 0), 1, 9);
    const int N = 1 << m;

    // Starting afresh from the seed gives each frame the same random numbers, so frames differ
    // only through the phase shift and the field values.
    xo::Rand* rng = new (std::nothrow) xo::Rand(seed);
    if (!rng) return xo::fail(host, "No memory"), nullptr;
    std::unique_ptr<xo::Rand> owned(rng);
    xoclouds::Grid grid;
    std::vector<uint8_t> bytes;
    std::vector<int> lower, upper;
    std::vector<double> fx, gx;
    try {
        lower.resize(size_t(W));
        upper.resize(size_t(W));
        fx.resize(size_t(W));
        gx.resize(size_t(W));
        grid.assign(size_t(N) * size_t(N), {0.0f, 0.0f});
        // One spare row and column, weighted 0 by the resampling.
        bytes.assign(size_t(N + 1) * size_t(N + 1), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    xoclouds::spectrum(grid, N, D, Pe * q, *rng);
    xoclouds::fft2(grid, N);

    // Pw = 0.5 gives exponent 1 and leaves the field as it is. Only positive values are raised, as
    // a negative one with a fractional exponent would give NaN.
    const double power = 2 * Pw;
    double lo = 1e50, hi = -1e50;
    for (auto& c : grid) {
        double v = c.real();
        if (power != 1 && v > 0) v = std::pow(v, power);
        c.real(float(v));
        // The extremes are taken after the value is stored as float, so they match exactly what
        // the next pass reads.
        lo = std::min(lo, double(c.real()));
        hi = std::max(hi, double(c.real()));
    }
    const double mid = (lo + hi) / 2, span = (hi - lo) / 2;
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            // Scales the field to -1 to 1, which becomes 0 to 255. A field without any variation
            // gives 127 everywhere instead of dividing by zero.
            const double v = span > 0 ? (grid[size_t(i) * N + size_t(j)].real() - mid) / span : 0.0;
            bytes[size_t(i) * size_t(N + 1) + size_t(j)] = uint8_t(std::clamp(int(127.5 * (1 + v)), 0, 255));
        }

    // A frame one pixel wide or high takes sample 0 on that axis.
    for (int x = 0; x < W; ++x) {
        // The frame spans samples 0 to N - 1, so the last pixel falls on N - 1 and its upper
        // neighbour is the spare column, at weight 0.
        const double u = W > 1 ? double(x) / (W - 1) * (N - 1) : 0.0;
        lower[size_t(x)] = int(std::floor(u));
        upper[size_t(x)] = lower[size_t(x)] + 1;
        fx[size_t(x)] = u - lower[size_t(x)];
        gx[size_t(x)] = 1 - fx[size_t(x)];
    }
    // Blue, green, red, alpha, the order in which px steps through the output pixel below.
    const int a[4] = {A.b, A.g, A.r, A.a}, b[4] = {B.b, B.g, B.r, B.a};
    for (int y = 0; y < H; ++y) {
        const double t = H > 1 ? double(y) / (H - 1) * (N - 1) : 0.0;
        const int r0 = int(std::floor(t)), r1 = r0 + 1;
        const double fy = t - r0;
        const uint8_t* row0 = bytes.data() + size_t(r0) * size_t(N + 1);
        const uint8_t* row1 = bytes.data() + size_t(std::min(r1, N)) * size_t(N + 1);
        _color_t* out = P->pix32 + size_t(y) * size_t(W);
        for (int x = 0; x < W; ++x) {
            const int l = lower[size_t(x)], h = std::min(upper[size_t(x)], N);
            const double s = (1 - fy) * gx[size_t(x)] * row0[l] + fy * gx[size_t(x)] * row1[l] +
                             fy * fx[size_t(x)] * row1[h] + (1 - fy) * fx[size_t(x)] * row0[h];
            // The blend weight in 4096ths: s = 255 gives 4096 and exactly colour B, s = 0 gives
            // colour A. With k = 2048, channels of 220 and 255 mix to 237.
            const int k = s > 0 ? int(4096 * s / 255) : 0;
            uint8_t* px = &out[x].b;
            for (int c = 0; c < 4; ++c) px[c] = uint8_t(((4096 - k) * a[c] + k * b[c]) >> 12);
        }
        if (xo::breakRequested(host)) return nullptr;
    }
    return P.release();
}
