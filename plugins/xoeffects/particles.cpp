// Particle sprite painters: a soft spot, stars of thin or wide rays, lit spheres (opaque, a
// bubble, one that reflects the picture) and a scaled, rotated picture, each blended into a
// 32-bit picture in place. A sprite of radius 0 or from an empty picture paints nothing.
#include "particles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "xorand.h"

namespace {

// One value serves the ray angles, the pixel angles and the reflection's longitude, so their
// comparisons agree.
constexpr double kPi = 3.14159265358979323846;

// The fraction is dropped before the clamp: 254.9 gives 254, and 300 gives 255.
uint8_t byteOf(double v) { return uint8_t(std::clamp(int(v), 0, 255)); }

// Blends colour c at weight a (0 .. 4096) into a pixel; alpha only grows toward 255.
void blendPixel(_color_t* p, const uint8_t c[3], int a)
{
    // The clamp keeps both weights from going negative, so each sum stays within 255 * 4096 and
    // fits a byte after the shift. Callers may therefore pass an opacity outside 0 .. 1. Example:
    // 100 under 200 at a = 1024 gives (100 * 3072 + 200 * 1024) >> 12 = 125.
    a = std::clamp(a, 0, 4096);
    p->b = uint8_t((p->b * (4096 - a) + c[0] * a) >> 12);
    p->g = uint8_t((p->g * (4096 - a) + c[1] * a) >> 12);
    p->r = uint8_t((p->r * (4096 - a) + c[2] * a) >> 12);
    p->a = uint8_t((p->a * (4096 - a) + a * 255) >> 12);
}

struct Box {
    int c0, c1, r0, r1; // columns c0 .. c1 - 1, rows r0 .. r1 - 1, in frame pixels
};

// Clips the sprite's extent to the picture. Adding 0.999 rounds the exclusive end up: x = 10.5, r
// = 3 gives columns 7 .. 13. A sprite wholly outside gives an end at or below its start, so the
// loops over the box do not run.
Box boxOf(const t_XoPic* pic, float x, float y, float r, float k)
{
    return {std::max<int>(pic->x, int(x - r)), std::min<int>(pic->x + pic->width, int(x + r + 0.999f)),
            std::max<int>(pic->y, int(y - r * k)), std::min<int>(pic->y + pic->height, int(y + r * k + 0.999f))};
}

// The painters divide by r and k, so both must be positive and finite; NaN fails the comparisons.
// The callers return 1 when this is false, because having nothing to paint is no failure.
bool paintable(const t_XoPic* pic, float r, float k)
{
    return pic && pic->pix32 && pic->width > 0 && pic->height > 0 && r > 0 && std::isfinite(r) && k > 0 &&
           std::isfinite(k);
}

// Takes frame coordinates, so the picture's own place is subtracted first. It checks no bounds:
// the caller must have clipped c and row. The casts make the product size_t wide.
_color_t* pixelAt(t_XoPic* pic, int c, int row)
{
    return pic->pix32 + size_t(row - pic->y) * size_t(pic->width) + size_t(c - pic->x);
}

// The common frame: V(dx, dy, d, q, C) gives the weight and may set the colour.
template <typename F>
void paint(t_XoPic* pic, float x, float y, float r, float o, float k, const uint8_t* colour, F weight)
{
    const Box b = boxOf(pic, x, y, r, k);
    for (int row = b.r0; row < b.r1; ++row)
        for (int c = b.c0; c < b.c1; ++c) {
            // Dividing by k undoes the vertical scaling, so the weight functions see a round
            // sprite. With k = 0.5 and r = 10, a pixel 5 rows below the centre gets dy = 10 and
            // lies on the rim.
            const double dx = c - x, dy = (row - y) / k;
            const double d = std::sqrt(dx * dx + dy * dy), q = d / r;
            // A fresh copy for each pixel, so a colour changed by one weight call does not leak
            // into the next.
            uint8_t C[3] = {colour[0], colour[1], colour[2]};
            const double V = weight(dx, dy, d, q, C);
            // Written as a negation so that a NaN weight is skipped too.
            if (!(V > 0)) continue;
            blendPixel(pixelAt(pic, c, row), C, int(V * o * 4096.0));
        }
}

// Rays of a star: angles a(0 .. n) and lengths.
struct Rays {
    // Entries 0 .. n are filled, one more than n, which is why the arrays hold 129 values for the
    // largest n of 128.
    int n = 0;
    double a[129], l[129];
};

// Even entries are the long rays and odd entries the short ones between them. With phase >= 0 each
// entry takes one number from the generator, in index order, so n + 1 in total; a changed order or
// count would alter later draws as well.
Rays rays(int count, float rot, float phase, xo::Rand* rng)
{
    Rays s;
    s.n = std::min(2 * count, 128);
    if (s.n <= 0) return s;
    // The angle between two long rays, two steps of the table. Only the rotation's remainder
    // within it is used: 5 rays give 72 degrees, so a turn of 100 degrees becomes an offset of 28.
    // The small addition lets a rotation just under a multiple count as that multiple.
    const float sigma = float(4 * kPi / s.n);
    const int m = int(rot / sigma + 0.000001f);
    const double offset = rot - double(sigma) * m;
    // The end is inclusive: entry n repeats the first angle one full turn later and closes the
    // circle for enclosing().
    for (int e = 0; e <= s.n; ++e) {
        s.a[e] = e * 2 * kPi / s.n + offset;
        if (phase < 0) {
            s.l[e] = e % 2 == 0 ? 1.0 : 0.1;
        } else if (e % 2) {
            s.l[e] = (rng ? rng->next() : 0) * 0.45 * 4.656612873077393e-10;
        } else {
            double g = 1 - (rng ? rng->next() : 0) * 2.3283064365386963e-10 +
                       (std::sin(2 * kPi * phase + 2 * kPi * e / s.n) + 1) * 0.5;
            // Folding back at 1 and then at 0.5 keeps the length from jumping as the phase moves:
            // 1.7 becomes 0.3 and then 0.7.
            if (g > 1) g = 2 - g;
            if (g < 0.5) g = 1 - g;
            s.l[e] = g;
        }
    }
    return s;
}

// Returns 0 .. 2 pi, starting along +x and growing toward +y, which is the same sense as the table
// in rays(). Example: dx = -1, dy = 1 gives 135 degrees.
double pixelAngle(double dx, double dy)
{
    // dx = 0 is taken apart to avoid 0 / 0 at the centre. Straight up then becomes 270 degrees
    // through the third test below.
    const double t0 = dx == 0 ? kPi / 2 : std::atan(std::fabs(dy / dx));
    if (dx < 0 && dy >= 0) return kPi - t0;
    if (dx < 0 && dy < 0) return kPi + t0;
    if (dx >= 0 && dy < 0) return 2 * kPi - t0;
    return t0;
}

// The two rays around angle theta: (angle, length) each.
void enclosing(const Rays& s, double theta, double out[2][2])
{
    // Angles taken into the turn that starts at a(0).
    while (theta < s.a[0]) theta += 2 * kPi;
    while (theta >= s.a[0] + 2 * kPi) theta -= 2 * kPi;
    // The search stops at n - 1, so entry i + 1 always exists.
    int i = 0;
    while (i < s.n - 1 && theta > s.a[i + 1]) ++i;
    // The angles handed back are relative to theta; the callers use just their size, through
    // separation().
    out[0][0] = s.a[i] - theta;
    out[0][1] = s.l[i];
    out[1][0] = s.a[i + 1] - theta;
    out[1][1] = s.l[i + 1];
}

// Folds a difference into 0 .. pi, so that 350 degrees counts as 10.
double separation(double delta)
{
    delta = std::fabs(std::fmod(delta, 2 * kPi));
    return delta > kPi ? 2 * kPi - delta : delta;
}

struct Light {
    double x, y, z;
};

// A unit vector from the sphere toward the light, so its dot product with a unit normal is a
// cosine. Negative z faces the viewer: tilt 0 gives (0, 0, -1), light from straight ahead, and
// tilt pi / 2 puts the light in the picture plane along rot.
Light lightOf(float rot, float tilt)
{
    return {std::cos(rot) * std::sin(tilt), std::sin(rot) * std::sin(tilt), -std::cos(tilt)};
}

} // namespace

extern "C" {

int ParticleSpotPutOn(t_XoPic* pic, float x, float y, float r, float o, float k, const uint8_t* colour)
{
    if (!paintable(pic, r, k)) return 1;
    paint(pic, x, y, r, o, k, colour, [](double, double, double, double q, uint8_t*) {
        // Box corners have q above 1; without the limit the square would rise again there. Halfway
        // out the weight is 0.25.
        const double v = 1 - std::min(q, 1.0);
        return v * v;
    });
    return 1;
}

int ParticleStarPutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float k, int count,
                      const uint8_t* colour, float phase, xo::Rand* rng)
{
    if (!paintable(pic, r, k)) return 1;
    const Rays s = rays(count, rot, phase, rng);
    if (s.n <= 0) return 1;
    // A pixel is tested against the two neighbouring rays and takes the stronger one, so rays that
    // meet near the centre do not add up.
    paint(pic, x, y, r, o, k, colour, [&](double dx, double dy, double d, double q, uint8_t*) {
        if (q > 1) return 0.0;
        double two[2][2];
        enclosing(s, pixelAngle(dx, dy), two);
        double V = 0;
        for (auto& ray : two) {
            // The sine turns the angle to the ray into a distance across it, in pixels, so rays
            // keep the same thickness at any radius.
            const double p = std::sin(separation(ray[0])) * d, l = ray[1];
            // Fades along the ray and over 2 pixels to its side: l = 1, q = 0.5, p = 1 gives 0.5 *
            // 0.5 = 0.25. Testing l > 0 first keeps the division from a zero length.
            if (p < 2 && q <= l && l > 0) V = std::max(V, (1 - q / l) * (1 - p / 2));
        }
        return V;
    });
    return 1;
}

int ParticleStarPutOn2(t_XoPic* pic, float x, float y, float r, float o, float rot, float k, int count,
                       const uint8_t* colour, float phase, xo::Rand* rng)
{
    if (!paintable(pic, r, k)) return 1;
    const Rays s = rays(count, rot, phase, rng);
    if (s.n <= 0) return 1;
    paint(pic, x, y, r, o, k, colour, [&](double dx, double dy, double d, double q, uint8_t*) {
        if (q > 1) return 0.0;
        double two[2][2];
        enclosing(s, pixelAngle(dx, dy), two);
        double V = 0;
        for (auto& ray : two) {
            const double p = std::sin(separation(ray[0])) * d, l = ray[1];
            const double R = q <= l && l > 0 ? (1 - q / l) * (1 - q / l) : 0;
            // The half width shrinks from 4 pixels at the centre to 2 at the tip. With l = 1 and q
            // = 0.5, R is 0.25 and w is 2.5, so a pixel 1 away gets 0.25 * 0.6 = 0.15.
            const double w = 2 * R + 2;
            if (p < w) V = std::max(V, R * (1 - p / w));
        }
        // A faint ring around the centre: 0 at q = 0, its peak of 0.25 at q = 0.25 where both
        // branches meet, and 0 again from q = 0.5.
        double h = 0;
        if (q < 0.25)
            h = 0.25 * std::pow(4 * q, 4);
        else if (q < 0.5)
            h = 0.25 * std::pow(1 - 4 * (q - 0.25), 4);
        return std::max(V, h);
    });
    return 1;
}

int ParticleBallPutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt, float ambient,
                      float diffuse, float specular, float power, float k, const uint8_t* colour)
{
    if (!paintable(pic, r, k)) return 1;
    const Light L = lightOf(rot, tilt);
    paint(pic, x, y, r, o, k, colour, [&](double dx, double dy, double d, double, uint8_t* C) {
        const double edge = r - d;
        if (edge <= 0) return 0.0;
        // The last 1.5 pixels fade out to smooth the rim: 0.75 inside it the weight is 0.5.
        const double cv = edge < 1.5 ? edge / 1.5 : 1.0;
        const double z = std::sqrt(std::max(0.0, double(r) * r - d * d));
        const double len = std::sqrt(dx * dx + dy * dy + z * z);
        // The normal's z is negated so that it faces the viewer, matching the sign used in
        // lightOf(). Since edge > 0 holds here, len is not 0.
        const double Nx = dx / len, Ny = dy / len, Nz = -z / len;
        const double nl = Nx * L.x + Ny * L.y + Nz * L.z;
        // The base is the cosine between the mirrored light and the direction to the viewer. For
        // light from straight ahead it is -1 + 2 = 1 at the centre. The floor of 0 keeps pow from
        // a negative base, which gives NaN for a fractional power.
        const double s = std::pow(std::max(0.0, L.z - 2 * nl * Nz), double(power)) * specular;
        const double I = std::min(1.0, ambient + diffuse * std::max(nl, 0.0) + s);
        for (int c = 0; c < 3; ++c) {
            const int c1 = byteOf(I * colour[c]);
            // The highlight moves the lit colour toward white: 100 with s = 0.5 becomes 177.
            C[c] = byteOf(c1 + s * (255 - c1));
        }
        return cv;
    });
    return 1;
}

// Unlike the opaque ball, the light sets the blend weight here and not just the colour, so dim
// parts let the picture show through.
int ParticleBubblePutOn(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt, float ambient,
                        float diffuse, float specular, float power, float k, const uint8_t* colour)
{
    if (!paintable(pic, r, k)) return 1;
    const Light L = lightOf(rot, tilt);
    const double lh = std::sqrt(L.x * L.x + L.y * L.y);
    paint(pic, x, y, r, o, k, colour, [&](double dx, double dy, double d, double, uint8_t* C) {
        const double edge = r - d;
        if (edge <= 0) return 0.0;
        const double cv = edge < 1.5 ? edge / 1.5 : 1.0;
        double w = 1;
        if (d != 0 && lh > 0) {
            const double cosine = std::clamp((L.x * dx + L.y * dy) / (lh * d), -1.0, 1.0);
            // w is 1 where the pixel lies at right angles to the light's direction in the plane,
            // and 0 toward the light or directly away from it.
            w = 1 - std::fabs(std::acos(cosine) / kPi - 0.5) * 2;
        }
        // The rim glows most along the light's axis, where the exponent is 4; at w = 1 it is 16
        // and the cap 1 - w removes the glow. With light from straight ahead w stays 1, so there
        // is no rim.
        double rim = 0.5 * std::pow(d / r, 12 * w * w + 4);
        if (d != 0) rim = std::min(rim, 1 - w);
        const double z = std::sqrt(std::max(0.0, double(r) * r - d * d));
        const double len = std::sqrt(dx * dx + dy * dy + z * z);
        const double Nx = dx / len, Ny = dy / len, Nz = -z / len;
        const double nl = Nx * L.x + Ny * L.y + Nz * L.z;
        const double s1 = std::pow(std::max(0.0, L.z - 2 * nl * Nz), double(power));
        // The same normal with z flipped stands for the far wall and gives a second highlight at
        // 0.8 of the strength.
        const double nl2 = Nx * L.x + Ny * L.y - Nz * L.z;
        const double s2 = 0.8 * std::pow(std::max(0.0, L.z - 2 * nl2 * (-Nz)), double(power));
        const double hl = std::max(s1, s2);
        const double I = std::min(1.0, ambient + diffuse * std::max(nl, 0.0) + specular * hl);
        for (int c = 0; c < 3; ++c) C[c] = byteOf(colour[c] + hl * (255 - colour[c]));
        return std::max(I, rim) * cv;
    });
    return 1;
}

int ParticleBallPutOn3(t_XoPic* pic, float x, float y, float r, float o, float rot, float tilt, float ambient,
                       float diffuse, float specular, float power, float k, const uint8_t* colour)
{
    if (!paintable(pic, r, k)) return 1;
    const Box b = boxOf(pic, x, y, r, k);
    // At least 1 each, so a box clipped to nothing cannot turn into a huge size_t.
    const int bw = std::max(1, b.c1 - b.c0), bh = std::max(1, b.r1 - b.r0);
    // The reflection is read from the same picture the sprite goes into, so the ball is finished
    // here first; painting directly would make later pixels reflect earlier ones.
    std::vector<_color_t> buffer;
    try {
        buffer.assign(size_t(bw) * size_t(bh), _color_t{0, 0, 0, 0});
    } catch (...) {
        return 0;
    }
    const Light L = lightOf(rot, tilt);
    const int PW = pic->width, PH = pic->height, hw = PW / 2, hh = PH / 2;
    // The reflection of the view ray at a sphere point, normalised.
    auto reflect = [&](double dx, double dy, double out[3]) {
        const double z = std::sqrt(std::max(0.0, double(r) * r - dx * dx - dy * dy));
        // The z part is -1 before scaling, so vl is at least 1 and the division below is sound.
        double V[3] = {-2 * (x + dx - hw) / PW, 2 * (y + dy - hh) / (double(PW) * k), -1};
        const double vl = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
        for (double& v : V) v /= vl;
        const double n[3] = {dx, dy, -z};
        const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // Dividing by nn allows a normal of any length. That matters for the second probe below,
        // which can fall outside the sphere, where z is held at 0.
        const double f = nn > 0 ? 2 * (n[0] * V[0] + n[1] * V[1] + n[2] * V[2]) / nn : 0;
        double len = 0;
        for (int i = 0; i < 3; ++i) {
            out[i] = f * n[i] - V[i];
            len += out[i] * out[i];
        }
        len = std::sqrt(len);
        if (len > 0)
            for (int i = 0; i < 3; ++i) out[i] /= len;
    };
    auto angleBetween = [](double ax, double ay, double bx, double by) {
        const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
        if (la == 0 || lb == 0) return 0.0;
        return std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
    };
    for (int row = b.r0; row < b.r1; ++row)
        for (int c = b.c0; c < b.c1; ++c) {
            const double dx = c - x, dy = (row - y) / k;
            const double d = std::sqrt(dx * dx + dy * dy), edge = r - d;
            if (edge <= 0) continue;
            const double cv = edge < 1.5 ? edge / 1.5 : 1.0;
            const double z = std::sqrt(std::max(0.0, double(r) * r - d * d));
            const double len = std::sqrt(dx * dx + dy * dy + z * z);
            const double Nz = -z / len, nl = (dx * L.x + dy * L.y) / len + Nz * L.z;
            const double s = std::pow(std::max(0.0, L.z - 2 * nl * Nz), double(power)) * specular;
            const double I = std::min(1.0, ambient + diffuse * std::max(nl, 0.0) + s);
            double R[3], R2[3];
            reflect(dx, dy, R);
            // A second ray one pixel further along the diagonal shows how far the reflection moves
            // per pixel, which sets the size of the area averaged below.
            reflect(dx + 1, dy + 1, R2);
            const double root = std::sqrt(R[0] * R[0] + R[2] * R[2]);
            double psi = root == 0 ? kPi : std::acos(std::clamp(R[2] / root, -1.0, 1.0));
            if (R[0] > 0) psi = 2 * kPi - psi;
            // The picture is wrapped around the ball as a panorama: its width is a full turn and
            // its height half a turn. R = (0, 0, -1) gives U = 0.5 and Vv = 0.5, the middle; R[1]
            // = -1 gives the top row.
            const double U = psi / (2 * kPi), Vv = std::acos(std::clamp(-R[1], -1.0, 1.0)) / kPi;
            double dU = angleBetween(R[0], R[2], R2[0], R2[2]) / (2 * kPi);
            // The vertical angle is measured in whichever plane, xy or zy, the two rays have the
            // longer projections.
            double dV = (R2[2] * R2[2] + R2[1] * R2[1]) * (R[2] * R[2] + R[1] * R[1]) <
                                (R2[0] * R2[0] + R2[1] * R2[1]) * (R[0] * R[0] + R[1] * R[1])
                            ? angleBetween(R[0], R[1], R2[0], R2[1]) / kPi
                            : angleBetween(R[2], R[1], R2[2], R2[1]) / kPi;
            // At least one picture pixel each way, so that small movements still have an area to
            // average.
            dV = std::max(dV, 1.0 / PH);
            dU = std::max(dU, 1.0 / PW);
            const int y0 = std::max(0, int((Vv - dV / 2) * PH + 0.001)),
                      y1 = std::min(PH, int(1.001 + PH * (Vv + dV / 2)));
            // The area is cut at the picture's borders, not wrapped round. Example: PW = 100, U =
            // 0.5, dU = 0.02 gives columns 49 .. 51.
            const int x0 = std::max(0, int((U - dU / 2) * PW + 0.001)),
                      x1 = std::min(PW, int(1.001 + PW * (U + dU / 2)));
            double mean[3] = {0, 0, 0};
            if (y1 > y0 && x1 > x0) {
                double sum[3] = {0, 0, 0};
                for (int yy = y0; yy < y1; ++yy)
                    for (int xx = x0; xx < x1; ++xx) {
                        const _color_t& p = pic->pix32[size_t(yy) * size_t(PW) + size_t(xx)];
                        sum[0] += p.b;
                        sum[1] += p.g;
                        sum[2] += p.r;
                    }
                const double count = double(y1 - y0) * double(x1 - x0);
                for (int i = 0; i < 3; ++i) mean[i] = int(sum[i] / count);
            }
            _color_t& out = buffer[size_t(row - b.r0) * size_t(bw) + size_t(c - b.c0)];
            uint8_t* ch[3] = {&out.b, &out.g, &out.r};
            for (int i = 0; i < 3; ++i) {
                // The brighter of reflection and lit colour wins for each channel, then the
                // highlight moves it toward white.
                const double C = std::max(mean[i], colour[i] * I * diffuse);
                *ch[i] = byteOf(C + (255 - C) * s);
            }
            // Alpha carries the blend weight to the second pass; 0 marks pixels outside the ball,
            // which that pass skips.
            out.a = byteOf(o * cv * 255);
        }
    for (int row = b.r0; row < b.r1; ++row)
        for (int c = b.c0; c < b.c1; ++c) {
            const _color_t& p = buffer[size_t(row - b.r0) * size_t(bw) + size_t(c - b.c0)];
            const uint8_t C[3] = {p.b, p.g, p.r};
            if (p.a) blendPixel(pixelAt(pic, c, row), C, p.a * 4096 / 255);
        }
    return 1;
}

// Goes over the target pixels and maps each back into the source, so an enlarged sprite has no
// holes. The source is read while the picture is written, so the two must not share pixels.
int ParticlePicPutOn(t_XoPic* pic, const t_XoPic* src, float x, float y, float size, float o, float rot, float)
{
    if (!pic || !pic->pix32 || !src || !src->pix32 || src->width <= 0 || src->height <= 0 || !(size > 0)) return 1;
    // The height follows from the source's proportions.
    const double hw = size / 2.0, hh = src->height * hw / src->width;
    const int cx = int(x + 0.5f), cy = int(y + 0.5f);
    const double cr = std::cos(rot), sr = std::sin(rot);
    int c0 = 1 << 30, c1 = -(1 << 30), r0 = 1 << 30, r1 = -(1 << 30);
    for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
            const int X = int(sx * hw * cr - sy * hh * sr) + cx, Y = int(sx * hw * sr + sy * hh * cr) + cy;
            c0 = std::min(c0, X);
            c1 = std::max(c1, X);
            r0 = std::min(r0, Y);
            r1 = std::max(r1, Y);
        }
    c0 = std::max<int>(c0, pic->x);
    // The bounds are inclusive here, unlike Box, hence the - 1 and the <= in the loops. An empty
    // target leaves c1 below c0 or r1 below r0.
    c1 = std::min<int>(c1, pic->x + pic->width - 1);
    r0 = std::max<int>(r0, pic->y);
    r1 = std::min<int>(r1, pic->y + pic->height - 1);
    const int SW = src->width, SH = src->height, halfW = SW / 2, halfH = SH / 2;
    const int opacity = int(std::clamp(o, 0.0f, 1.0f) * 4096);
    for (int Y = r0; Y <= r1; ++Y)
        for (int X = c0; X <= c1; ++X) {
            // The inverse rotation, then the scale to source pixels. A source 100 wide at size 50
            // without rotation maps X = cx + 10 to 10 * 50 / 25 + 50 = 70.
            const double u = ((Y - cy) * sr + (X - cx) * cr) * halfW / hw + halfW;
            const double v = (-(X - cx) * sr + (Y - cy) * cr) * halfH / hh + halfH;
            // Rounds down on both sides of zero, where a plain cast would turn -0.5 into 0. The
            // small addition lets 2.9999999 count as 3.
            const int iu = u >= 0 ? int(u + 0.000001) : int(u - 0.999);
            const int iv = v >= 0 ? int(v + 0.000001) : int(v - 0.999);
            // Index -1 is kept because its right or lower neighbour can still lie inside; this
            // gives the sprite soft edges.
            if (iu < -1 || iv < -1 || iu >= SW || iv >= SH) continue;
            const double fu = u - iu, fv = v - iv;
            const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv};
            const int nu[4] = {iu, iu + 1, iu, iu + 1}, nv[4] = {iv, iv, iv + 1, iv + 1};
            double inside = 0, acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                // Adds up the share of the four neighbours that lie in the source. The fade at the
                // border comes from this share and not from the colours, so edges do not darken.
                const bool in = nu[i] >= 0 && nu[i] < SW && nv[i] >= 0 && nv[i] < SH;
                if (in) inside += w[i];
                // An outside neighbour takes the value of the nearest inside one.
                const int su = std::clamp(nu[i], 0, SW - 1), sv = std::clamp(nv[i], 0, SH - 1);
                const _color_t& p = src->pix32[size_t(sv) * size_t(SW) + size_t(su)];
                acc[0] += w[i] * p.b;
                acc[1] += w[i] * p.g;
                acc[2] += w[i] * p.r;
                acc[3] += w[i] * p.a;
            }
            const int cov = int(255 * inside + 1e-9);
            // 65025 is 255 * 255, which takes out the byte scales of alpha and coverage. Full
            // values give 4096; coverage 127 with the rest full gives 2039.
            const int a = int(int64_t(int(acc[3])) * opacity * cov / 65025);
            const uint8_t C[3] = {uint8_t(acc[0]), uint8_t(acc[1]), uint8_t(acc[2])};
            blendPixel(pixelAt(pic, X, Y), C, a);
        }
    return 1;
}

} // extern "C"
