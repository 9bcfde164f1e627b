// StarGen and StarGen2: a star of n points drawn into a copy of an input or into a picture just
// large enough for it: thin rays, rays with a glow, or a solid star with fading alpha; points
// fixed, random or pulsing. Each drawing takes its own generator, seeded as the C library's.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "carried.h"
#include "xorand.h"

// StarGen2's field-id cells (-1 until a declaration fills them).
int STAR2_INPUT = -1, STAR2_POINTS = -1, STAR2_FLOOR = -1, STAR2_COLOUR = -1, STAR2_OPACITY = -1, STAR2_SPEED = -1,
    STAR2_SHAPE = -1, STAR2_BLEND = -1, STAR2_RANDOM = -1, STAR2_STYLE = -1;

namespace {

// StarGen passes these numbers to the host directly as parameter ids, while StarGen2 takes its ids
// from the cells above. Renumbering an entry changes which parameter a call reaches.
enum {
    F_INPUT = 0,
    F_POINTS = 1,
    F_FLOOR = 2,
    F_COLOUR = 3,
    F_OPACITY = 4,
    F_SPEED = 5,
    F_CX = 6,
    F_CY = 7,
    F_RX = 8,
    F_RY = 9,
    F_SHAPE = 10,
    F_BLEND = 11,
    F_RANDOM = 12,
    F_PULSE = 13,
    F_CENTRE_BY_SHAPE = 14,
    F_RADII_BY_SHAPE = 15,
    F_STYLE = 16,
};

const char* const kNoShape = nullptr; // StarGen's missing-shape text (never filled)
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxPoints = 181; // the solid star's tables: 2n + 1 of 364 radii and 366 angles

// The init script: a small closed triangle moving over the clip (each statement followed by a
// space and seven tabs, the last by nothing).
std::string initScript(int field)
{
    const char* const lines[] = {
        "XoGeo *gg = XoGeoContourCreate(\"myC\");",
        "if ( gg!=NULL )",
        "{",
        "float f = XoClipFrom( XoCurrentClip );",
        "float t = XoClipTo( XoCurrentClip );",
        "XoGeoMove( gg, f, 0.2, 0.5, 0.0 );",
        "XoGeoContourVertexAdd( gg, \"v\", 0.0, 0.15, 0.45 );",
        "XoGeoContourVertexAdd( gg, \"v\", 0.0, 0.2, 0.55 );",
        "XoGeoContourVertexAdd( gg, \"v\", 0.0, 0.25, 0.45 );",
        "XoGeoContourClose( gg );",
        "XoParamSet( XoCurrentClip, %d, 0, gg );",
        "XoGeoSetPrivate( gg );",
        "XoGeoMove( gg, (f+t)/2, 0.8, 0.7, 0.0 );",
        "XoGeoMove( gg, t, 0.7, 0.2, 0.0 );",
        "}",
    };
    std::string text;
    // Only the line with %d goes through snprintf; the others are added as they are. That line
    // with any int fits well inside the 96 bytes.
    for (const char* l : lines) {
        if (!text.empty()) text += " \t\t\t\t\t\t\t";
        if (std::string(l).find("%d") != std::string::npos) {
            char b[96];
            std::snprintf(b, sizeof b, l, field);
            text += b;
        } else
            text += l;
    }
    return text;
}

// Angle in [0, 2 pi) of (dx, dy), by the quadrant rule.
double angleOf(double dx, double dy)
{
    // A zero dx would divide by zero, so it is taken as a right angle, which the next line turns
    // into 3 pi / 2 for a negative dy. For (-1, 1) t is pi / 4 and the result 3 pi / 4.
    double t = dx == 0 ? M_PI / 2 : std::atan(std::fabs(dy / dx));
    if (dx >= 0) return dy >= 0 ? t : kTwoPi - t;
    return dy >= 0 ? M_PI - t : M_PI + t;
}

// Takes picture coordinates, which start at the record's own x and y. Nothing is checked, so
// callers clip first.
_color_t* at(t_XoPic* p, int x, int y) { return &p->pix32[size_t(y - p->y) * p->width + (x - p->x)]; }

// The rays of Star1PutOn (glow < 0) and Star2PutOn.
int rays(t_XoPic* pic, float cx, float cy, float radius, float opacity, float start, float aspect, int n,
         const _color_t* colour, float phase, float glow, bool withGlow)
{
    n = std::max(n, 1);
    // Two spokes per point: even ones are long, odd ones short. From 180 points on the count stays
    // at 360, which keeps it even.
    int m = 2 * n;
    if (m > 358) m = 360;
    const double step = 4 * M_PI / m;
    // Shifting by a whole long-short pair changes no angle pattern, so start is reduced to less
    // than one pair. With 12 points a pair spans 30 degrees and a start of 50 becomes 20. The
    // small addend lets a start just under a multiple count as that multiple.
    const double offset = start - step * std::trunc(start / step + 1e-6);
    std::vector<double> angle(size_t(m) + 2), r(size_t(m) + 2);
    for (int k = 0; k <= m; ++k) angle[size_t(k)] = 2.0 * k * M_PI / m + offset;
    // The fixed seed gives each frame the same draws, so random rays keep their lengths instead of
    // flickering. One draw is made per spoke in order of k; another order would give another star.
    xo::Rand rng(1);
    const double oddScale = withGlow ? 0.45 : 0.4;
    for (int k = 0; k <= m; ++k) {
        // A negative phase asks for the regular star, with lengths 1 and 0.1 and no draws at all.
        if (phase < 0)
            r[size_t(k)] = k % 2 ? 0.1 : 1.0;
        else if (k % 2)
            r[size_t(k)] = rng.next() * oddScale / 2147483648.0;
        else {
            // The wave is shifted from spoke to spoke and repeats for each whole unit of phase, so
            // the long rays pulse one after another.
            const double s = (std::sin(2 * M_PI * k / m + 2 * M_PI * phase) + 1) * 0.5;
            const double v = 1 - rng.next() / 4294967296.0 + s;
            // Folding instead of clamping keeps the length between 0.5 and 1 without jumps as the
            // phase moves. A v of 1.25 gives 0.75; 1.8 gives 0.2 and then 0.8.
            double q = v <= 1 ? v : 2 - v;
            if (q < 0.5) q = 1 - q;
            r[size_t(k)] = q;
        }
    }
    angle[size_t(m) + 1] = angle[1] + kTwoPi; // past the last ray: the first again
    r[size_t(m) + 1] = r[1];
    // A NaN or infinite opacity draws nothing.
    const double op = std::isfinite(opacity) ? std::clamp(double(opacity), 0.0, 1.0) : 0.0;
    const double z = 0.95 * glow;
    // In byte order of the pixel, since the blend below walks its bytes.
    const int cc[3] = {colour->b, colour->g, colour->r};
    for (int row = 0; row < pic->height; ++row)
        for (int col = 0; col < pic->width; ++col) {
            const double dy = (pic->y + row - cy) / aspect, dx = pic->x + col - cx;
            // Distance from the centre as a fraction of the radius, with rows corrected for the
            // pixel aspect.
            const double D = std::sqrt(dx * dx + dy * dy) / radius;
            double cover = 0;
            if (D <= 1) {
                double theta = angleOf(dx, dy);
                // The spokes begin at offset, not at 0, so angles before the first one belong to
                // the end of the turn.
                if (theta < angle[0]) theta += kTwoPi;
                // If rounding leaves theta past the last angle, m stands, and the extra entry m +
                // 1 keeps i + 1 inside the tables.
                int i = m;
                for (int j = 0; j < m; ++j)
                    if (angle[size_t(j) + 1] >= theta) {
                        i = j;
                        break;
                    }
                for (int ray : {i, i + 1}) {
                    const double rr = r[size_t(ray)];
                    // Distance in pixels from the pixel to the line of the spoke. At radius 100,
                    // halfway out and 0.02 radians off, it is about 1.
                    const double dist = std::sin(std::fabs(theta - angle[size_t(ray)])) * radius * D;
                    double w = 0;
                    if (!withGlow) {
                        // Fades towards the tip and to nothing 2 pixels off the line: a quarter of
                        // the way out and 1 pixel aside gives 0.75 * 0.5 = 0.375.
                        if (dist < 2 && D <= rr) w = (1 - D / rr) * (1 - dist / 2);
                    } else {
                        // Here the ray also narrows, from 4 pixels each side at the centre to 2 at
                        // its tip. Halfway out q is 0.25 and the limit 2.5 pixels.
                        const double q = D > rr ? 0.0 : (1 - D / rr) * (1 - D / rr);
                        if (dist < 2 * q + 2) w = q * (1 - dist / (2 * q + 2));
                    }
                    // The stronger neighbour wins instead of both adding up, so the rays do not
                    // brighten where they meet.
                    cover = std::max(cover, w);
                }
                if (withGlow) {
                    double g = 0;
                    // A soft ring that rises to 0.25 at z and falls to 0 at the rim. Neither
                    // division can be by zero: the first needs D below z, the second z below 1.
                    if (D < z)
                        g = std::pow(D / z, 4) * 0.25;
                    else if (D < 1)
                        g = std::pow(1 - (D - z) / (1 - z), 4) * 0.25;
                    cover = std::max(cover, g);
                }
            }
            // Mixing weight in 1/4096. Cover 0.5 at opacity 0.5 gives 1024, which turns 100 under
            // a colour of 200 into 125.
            const int k4 = std::clamp(int(cover * op * 4096), 0, 4096);
            uint8_t* p = reinterpret_cast<uint8_t*>(&pic->pix32[size_t(row) * pic->width + col]);
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * (4096 - k4) + cc[c] * k4) >> 12);
            // Alpha is replaced by the star's own cover, here 63 for a weight of 1024. Pixels the
            // star misses keep their colour but get alpha 0, even in a copy of an input.
            p[3] = uint8_t((k4 * 255) >> 12);
        }
    return 1;
}

// Centre and radii in pixels, in the same coordinates as the picture's x and y.
struct Placement {
    float cx, cy, rx, ry;
};

// The picture to draw into: a copy of the input, or one just enclosing the star's box.
t_XoPic* canvas(t_XoHostInfo* host, t_XoPic* input, const Placement& s)
{
    XoHostFunctions* f = xo::fn(host);
    t_XoPic* pic = nullptr;
    if (input)
        pic = f->XoPicCopy(input);
    else {
        // The far edges are rounded up: a centre of 100.5 with radius 20.2 covers columns 80 to
        // 121, a width of 42. The sizes stay doubles until the limits are checked, so an oversized
        // box is never converted.
        const double x0 = std::trunc(s.cx - s.rx), x1 = std::trunc(s.cx + s.rx + 0.999);
        const double y0 = std::trunc(s.cy - s.ry), y1 = std::trunc(s.cy + s.ry + 0.999);
        const double w = x1 - x0 + 1, h = y1 - y0 + 1;
        // A box that no picture record can hold is no picture.
        if (w >= 1 && h >= 1 && w <= 32767 && h <= 32767 && x0 >= -32768 && y0 >= -32768 && x0 <= 32767 &&
            y0 <= 32767) {
            pic = f->myPicCreate32(int(w), int(h));
            if (pic) pic->x = int16_t(x0), pic->y = int16_t(y0);
        }
    }
    if (!pic) xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    return pic;
}

void recolour(t_XoPic* pic, _color_t c)
{
    // Puts the pure colour under the drawn alpha, undoing the mix with the background. It relies
    // on alpha being 0 wherever the star did not draw.
    for (int i = 0; i < pic->width * pic->height; ++i)
        if (pic->pix32[i].a) pic->pix32[i] = {c.b, c.g, c.r, pic->pix32[i].a};
}

// Truncates, so 0.5 gives 127; values outside 0 to 1 go to the nearest end, and NaN or infinity to
// 0.
uint8_t opacityByte(double v) { return uint8_t(std::isfinite(v) ? std::clamp(int(v * 255), 0, 255) : 0); }

// Blue in the lowest byte, alpha in the highest; StarGenerate unpacks the colour in the same
// order.
uint32_t word(_color_t c) { return uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24; }

} // namespace

int ProcessStarGenDeclare(t_XoHostInfo*) { return 0; }
int ProcessStarGen2Declare(t_XoHostInfo*) { return 0; }

int StarGenInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, F_POINTS, 0, 12);
    f->myParamIntSet(host, F_BLEND, 0, 1);
    f->myParamIntSet(host, F_SPEED, 0, 1);
    f->myParamFloatSet(host, F_FLOOR, 0, 0.0, 0.3);
    f->myParamFloatSet(host, F_OPACITY, 0, 0.5, 1.0);
    f->myParamFloatSet(host, F_CX, 0, 0.75, 0.5);
    f->myParamFloatSet(host, F_CY, 0, 0.75, 0.5);
    f->myParamFloatSet(host, F_RX, 0, 1.0, 0.25);
    f->myParamFloatSet(host, F_RY, 0, 1.0, 0.25);
    // Blue comes first in the record, so this is a light blue. Its alpha is not used: rendering
    // sets it from the opacity parameter.
    _color_t c{255, 220, 200, 0};
    f->myParamColorRGBSet(host, F_COLOUR, 0, &c, 0.25);
    // The script goes in as an argument of %s, so its own text is not read as a format.
    XoScriptExecuteHi(host, "%s", initScript(F_SHAPE).c_str());
    return 1;
}

int StarGenOnDialogOpen(t_XoHostInfo* host)
{
    // Some hosts leave myParamShow empty, so it is tested before the call.
    if (!xo::hostIsXorvantine(host) && xo::fn(host)->myParamShow) {
        xo::fn(host)->myParamShow(host, F_CENTRE_BY_SHAPE, 0, 0);
        xo::fn(host)->myParamShow(host, F_RADII_BY_SHAPE, 0, 0);
    }
    return 1;
}

int StarGen2Init(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamIntSet(host, STAR2_POINTS, 0, 12);
    f->myParamIntSet(host, STAR2_BLEND, 0, 1);
    f->myParamIntSet(host, STAR2_RANDOM, 0, 1);
    f->myParamFloatSet(host, STAR2_FLOOR, 0, 0.0, 0.3);
    _color_t c{255, 220, 200, 0};
    f->myParamColorRGBSet(host, STAR2_COLOUR, 0, &c, 0.25);
    f->myParamFloatSet(host, STAR2_OPACITY, 0, 0.5, 1.0);
    f->myParamFloatSet(host, STAR2_SPEED, 0, 0.0, 0.5);
    XoScriptExecuteHi(host, "%s", initScript(STAR2_SHAPE).c_str());
    return 1;
}

t_XoPic* StarGenRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double p = host->position, w = host->width, h = host->height;
    t_XoPic* input = nullptr;
    // No input is fine and leads to a fresh picture, but an input that fails to render ends the
    // call.
    if (const intptr_t in = f->myParamInputGet(host, F_INPUT, 0))
        if (!(input = f->myRenderPic(host, in, host->time))) return nullptr;
    TwGeo* shape = f->myParamGeoGet(host, F_SHAPE, 0);
    // The whole frame is the starting box; the shape's hull replaces it when there is a shape.
    double box[4] = {0, 0, w, h};
    if (shape) f->myParamGeoHull(host, shape, box, host->time);
    Placement s;
    // With the switch at 0 the centre comes from parameters given as fractions of the frame, so
    // 0.5 of a width of 720 is 360. Otherwise it is the middle of the shape's box, and a missing
    // shape is an error. The radii have a switch of their own with the same rule.
    if (xo::intOf(host, F_CENTRE_BY_SHAPE) == 0)
        s.cx = float(w * f->myParamFloatGet(host, F_CX, 0, p)), s.cy = float(h * f->myParamFloatGet(host, F_CY, 0, p));
    else if (shape)
        s.cx = float((box[0] + box[2]) / 2), s.cy = float((box[1] + box[3]) / 2);
    else {
        xo::fail(host, kNoShape);
        return nullptr;
    }
    if (xo::intOf(host, F_RADII_BY_SHAPE) == 0)
        s.rx = float(w * f->myParamFloatGet(host, F_RX, 0, p)), s.ry = float(h * f->myParamFloatGet(host, F_RY, 0, p));
    else if (shape)
        s.rx = float((box[2] - box[0]) / 2), s.ry = float((box[3] - box[1]) / 2);
    else {
        xo::fail(host, kNoShape);
        return nullptr;
    }
    // Holds the picture until release, so a failed drawing does not leak it.
    xo::OwnedPic pic(host, canvas(host, input, s));
    if (!pic) return nullptr;
    _color_t colour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, F_COLOUR, 0, &colour, p);
    colour.a = opacityByte(f->myParamFloatGet(host, F_OPACITY, 0, p));
    const float opacity = colour.a / 255.0f;
    const int style = xo::intOf(host, F_STYLE), n = xo::intOf(host, F_POINTS), speed = xo::intOf(host, F_SPEED);
    const int random = xo::intOf(host, F_RANDOM), pulse = xo::intOf(host, F_PULSE), blend = xo::intOf(host, F_BLEND);
    const float floor = float(f->myParamFloatGet(host, F_FLOOR, 0, p));
    int result;
    if (style == 1 || style == 2) {
        // The phase carries three cases. With a positive speed, -1 makes it negative and picks the
        // regular star; 0 gives random rays that stand still; the position makes them pulse, with
        // speed as the number of periods while it runs from 0 to 1.
        const double factor = random == 0 ? -1.0 : pulse == 0 ? 0.0 : p;
        const float phase = float(speed * factor);
        // These two styles use only the horizontal radius and correct the height by the pixel
        // aspect. The solid star takes both radii. The floor value serves as the glow's place in
        // style 2 and is not used in style 1.
        result = style == 1
                     ? Star1PutOn(pic.get(), s.cx, s.cy, s.rx, opacity, 0, float(host->pixelAspect), n, &colour, phase)
                     : Star2PutOn(pic.get(), s.cx, s.cy, s.rx, opacity, 0, float(host->pixelAspect), n, &colour, phase,
                                  floor);
        if (blend == 0) recolour(pic.get(), colour);
    } else
        result = StarGenerate(host, pic.get(), s.cx, s.cy, s.rx, s.ry, floor, n, pulse, random, blend, word(colour),
                              float(p), float(speed));
    return result == 1 ? pic.release() : nullptr;
}

t_XoPic* StarGen2RenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    const double p = host->position;
    t_XoPic* input = nullptr;
    if (const intptr_t in = f->myParamInputGet(host, STAR2_INPUT, 0))
        if (!(input = f->myRenderPic(host, in, host->time))) return nullptr;
    Placement s;
    // The shape is optional here: without one the star is centred and reaches the frame's edges.
    if (TwGeo* shape = f->myParamGeoGet(host, STAR2_SHAPE, 0)) {
        double box[4] = {0, 0, double(host->width), double(host->height)};
        f->myParamGeoHull(host, shape, box, host->time);
        s = {float((box[0] + box[2]) / 2), float((box[1] + box[3]) / 2), float((box[2] - box[0]) / 2),
             float((box[3] - box[1]) / 2)};
    } else
        s = {float(host->width / 2), float(host->height / 2), float(host->width / 2), float(host->height / 2)};
    xo::OwnedPic pic(host, canvas(host, input, s));
    if (!pic) return nullptr;
    _color_t colour{0, 0, 0, 0};
    f->myParamColorRGBGet(host, STAR2_COLOUR, 0, &colour, p);
    colour.a = opacityByte(f->myParamFloatGet(host, STAR2_OPACITY, 0, p));
    const float opacity = colour.a / 255.0f;
    // Speed is read at position 0 only, so a curve on it has no effect and the phase grows evenly.
    // It counts periods per unit of clip time: D = 10, speed 0.5 and position 0.4 give a phase of
    // 2.
    const double speed = f->myParamFloatGet(host, STAR2_SPEED, 0, 0.0), D = host->clipEnd - host->clipStart;
    const int style = xo::intOf(host, STAR2_STYLE), n = xo::intOf(host, STAR2_POINTS);
    const int random = xo::intOf(host, STAR2_RANDOM), blend = xo::intOf(host, STAR2_BLEND);
    const float floor = float(f->myParamFloatGet(host, STAR2_FLOOR, 0, p));
    int result;
    if (style == 1 || style == 2) {
        // Speeds below this count as standing still and keep the phase at 0.
        const double still = style == 1 ? 1e-6 : 1e-5;
        const double factor = random == 0 ? -1.0 : speed < still ? 0.0 : p;
        const float phase = float(D * factor * speed);
        result = style == 1
                     ? Star1PutOn(pic.get(), s.cx, s.cy, s.rx, opacity, 0, float(host->pixelAspect), n, &colour, phase)
                     : Star2PutOn(pic.get(), s.cx, s.cy, s.rx, opacity, 0, float(host->pixelAspect), n, &colour, phase,
                                  floor);
        if (blend == 0) recolour(pic.get(), colour);
    } else
        result = StarGenerate(host, pic.get(), s.cx, s.cy, s.rx, s.ry, floor, n, speed >= 1e-5, random, blend,
                              word(colour), float(p), float(D * speed));
    return result == 1 ? pic.release() : nullptr;
}

extern "C" int StarGenerate(t_XoHostInfo* host, t_XoPic* pic, float cx, float cy, float rx, float ry, float floor,
                            int n, int pulse, int random, int blend, uint32_t colour, float position, float speed)
{
    // Seeded alike for each call, so the random star keeps its shape from frame to frame.
    xo::Rand rng(1);
    // The upper limit protects the fixed tables below, which are indexed up to 2n.
    n = std::clamp(n, 1, kMaxPoints);
    const int m = 2 * n;
    if (!pulse) position = 0;
    double angle[2 * kMaxPoints + 2], r[2 * kMaxPoints + 2];
    for (int k = 0; k <= m; ++k) angle[k] = 2.0 * k * M_PI / m;
    // Even entries are tips, odd ones valleys. The plain star has 1 and 0; the random one draws
    // once per entry, in order.
    for (int k = 0; k <= m; ++k)
        r[k] =
            !random ? (k % 2 ? 0.0 : 1.0) : (k % 2 ? rng.next() * 0.45 / 2147483648.0 : 1 - rng.next() / 4294967296.0);
    if (random)
        for (int k = 0; k < m; ++k) {
            if (k % 2 == 0) {
                // The same folding as for the rays: a length of 0.75 with the sine at 0 gives 1.2,
                // which folds back to 0.8.
                const double t = (std::sin(kTwoPi * position * speed + kTwoPi * k / m) + 1) * 0.45 + r[k];
                r[k] = t <= 1 ? t : 2 - t;
                if (r[k] < 0.5) r[k] = 1 - r[k];
            } else {
                if (r[k] > 0.45) r[k] = 0.9 - r[k];
                r[k] = std::fabs(r[k]);
            }
        }
    // Lifts all lengths into the range from floor to 1. With a floor of 0.3 a valley at 0 becomes
    // 0.3 and a tip at 1 stays.
    for (int k = 0; k <= m; ++k) r[k] = (1 - floor) * r[k] + floor;
    // The loops below touch only pixels inside the star, so alpha is cleared over the whole
    // picture first.
    for (int i = 0; i < pic->width * pic->height; ++i) pic->pix32[i].a = 0;
    const int A = int(colour >> 24);
    const _color_t c{uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(A)};
    // Clamped before the conversion, because a double beyond the range of int has no defined
    // result.
    auto span = [](double lo, double hi) {
        return std::pair<int, int>(int(std::clamp(lo, -1e9, 1e9)), int(std::clamp(hi, -1e9, 1e9)));
    };
    // The star's box is cut to the picture, which keeps at() within the pixels. A star wholly
    // outside leaves an empty range and draws nothing.
    const auto [x0, x1] = span(std::max(double(cx) - rx, double(pic->x)),
                               std::min(double(cx) + rx + 0.999, double(pic->x + pic->width - 1)));
    const auto [y0, y1] = span(std::max(double(cy) - ry, double(pic->y)),
                               std::min(double(cy) + ry + 0.999, double(pic->y + pic->height - 1)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry, d = std::sqrt(dx * dx + dy * dy);
            // Written as a negation so that NaN is skipped too, as at the centre when a radius is
            // 0.
            if (!(d < 1)) continue;
            double e = 0;
            // The centre has no direction; it keeps e = 0 and gets the full opacity.
            if (d > 0) {
                const double theta = angleOf(dx, dy);
                int k = 0;
                while (k < m - 1 && angle[k + 1] < theta) ++k;
                const double span = angle[k + 1] - angle[k];
                const bool tipFirst = k % 2 == 0;
                // Runs from 0 at the valley to 1 at the tip, whichever of them comes first in this
                // sector.
                const double u = tipFirst ? (angle[k + 1] - theta) / span : (theta - angle[k]) / span;
                const double tip = tipFirst ? r[k] : r[k + 1], valley = tipFirst ? r[k + 1] : r[k];
                // The fourth power makes the points slender: with tip 1, valley 0.3 and u = 0.5
                // the edge lies at 0.3 + 0.7 * 0.0625 = 0.34375. A pixel at half that distance has
                // e = 0.5.
                const double radius = valley + (tip - valley) * u * u * u * u;
                e = d / radius;
                // A zero edge radius makes e infinite, and the pixel is skipped here as well.
                if (!(e < 1)) continue;
            }
            _color_t& p = *at(pic, x, y);
            // Without blending the pixel takes the pure colour and only alpha fades: A = 255 and e
            // = 0.5 give 127.
            if (!blend) {
                p = c;
                p.a = uint8_t(A * (1 - e));
            } else {
                // With blending the same pixel gets a weight of 2048, mixes half of the colour in
                // and also ends with alpha 127. Below a weight of 1 it stays as it was, with the
                // cleared alpha.
                const int k4 = int((1 - e) * 4096 * A / 255);
                if (k4 < 1) continue;
                p.b = uint8_t((p.b * (4096 - k4) + c.b * k4) >> 12);
                p.g = uint8_t((p.g * (4096 - k4) + c.g * k4) >> 12);
                p.r = uint8_t((p.r * (4096 - k4) + c.r * k4) >> 12);
                p.a = uint8_t((k4 * 255) >> 12);
            }
        }
        // Asked once per row. The callers keep the picture only on a result of 1.
        if (xo::breakRequested(host)) return xo::fail(host, nullptr);
    }
    return 1;
}

extern "C" int Star1PutOn(t_XoPic* pic, float cx, float cy, float radius, float opacity, float start, float aspect,
                          int n, _color_t* colour, float phase)
{
    // The last argument selects the thin rays; the glow of 0 is not used for them.
    return rays(pic, cx, cy, radius, opacity, start, aspect, n, colour, phase, 0, false);
}

extern "C" int Star2PutOn(t_XoPic* pic, float cx, float cy, float radius, float opacity, float start, float aspect,
                          int n, _color_t* colour, float phase, float glow)
{
    // With the flag set, glow places the ring's peak at 0.95 * glow of the radius, and random
    // short rays may reach slightly further, 0.45 against 0.4.
    return rays(pic, cx, cy, radius, opacity, start, aspect, n, colour, phase, glow, true);
}
