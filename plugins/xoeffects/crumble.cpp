// Crumble: a foreground breaks into particles over a clip. Every matte pixel carries a few
// particles that start in a chosen order, leave with a burst, drift and slow down, and are
// splatted in their pixel's colour onto a copy of the background; until they leave, the
// foreground stays in place in proportion.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "carried.h"
#include "xorand.h"

// Field-id cells (0 until a declaration fills them).
int CRUMBLE_BACKGROUND = 0, CRUMBLE_FOREGROUND = 0, CRUMBLE_MATTE = 0, CRUMBLE_DURATION = 0, CRUMBLE_PARTICLES = 0,
    CRUMBLE_BURST_MODE = 0, CRUMBLE_BURST_DIRECTION = 0, CRUMBLE_BURST_SPEED = 0, CRUMBLE_RANDOMNESS = 0,
    CRUMBLE_DRIFT_MODE = 0, CRUMBLE_DRIFT_DIRECTION = 0, CRUMBLE_DRIFT_STRENGTH = 0, CRUMBLE_FRICTION = 0,
    CRUMBLE_FADE_MODE = 0, CRUMBLE_ORDER = 0, CRUMBLE_CENTRE = 0;

namespace {

// CrumbleCount never returns more than this, which bounds both the list of starts and the work per
// pixel.
constexpr int kMaxStarts = 259; // room of the start list
constexpr int kMaxRows = 1 << 20;
constexpr double kTwoPi = 6.283185307179586;

// The animated settings at one moment of the clip, with the drift angle already split into cosine
// and sine. Tabulating them spares the particle loops any call to the host.
struct Sample {
    float burst, phi, drift, cosT, sinT, keep, randomness, cx, cy;
};

// Start fraction of one particle of matte pixel (c, r).
double startOf(xo::Rand& rng, int order, int c, int row, int mw, int mh)
{
    // Exactly one draw is made per call, whatever the order. Both passes in CrumbleRenderVideo
    // depend on that to stay in step with the generator.
    const double r = rng.next() / 2147483647.0;
    // Orders 2 to 5 sweep along columns or rows with a random share of a tenth, and the division
    // by 1.1 keeps the result within 0 to 1. Column 50 of 100 with r 0.5 gives (0.05 + 0.5) / 1.1
    // = 0.5.
    switch (order) {
        case 2:
            return (0.1 * r + double(c) / mw) / 1.1;
        case 3:
            return (0.1 * r + double(mw - c) / mw) / 1.1;
        case 4:
            return (0.1 * r + double(row) / mh) / 1.1;
        case 5:
            return (0.1 * r + double(mh - row) / mh) / 1.1;
        default:
            return r;
    }
}

// A unit vector from (x0, y0) to (x1, y1); none between equal points.
void unit(double x0, double y0, double x1, double y1, double* ux, double* uy)
{
    const double dx = x1 - x0, dy = y1 - y0, L = std::sqrt(dx * dx + dy * dy);
    *ux = L > 0 ? dx / L : 0.0;
    *uy = L > 0 ? dy / L : 0.0;
}

} // namespace

int ProcessCrumbleDeclare(t_XoHostInfo*) { return 0; }

int CrumbleInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    f->myParamFloatSet(host, CRUMBLE_DURATION, 0, 0.0, 1.0);
    f->myParamFloatSet(host, CRUMBLE_DRIFT_DIRECTION, 0, 0.0, 0.5);
    f->myParamFloatSet(host, CRUMBLE_DRIFT_STRENGTH, 0, 0.0, 0.25);
    return 1;
}

// Particles per matte pixel and the share of the clip over which they start.
int CrumbleCount(int order, int perPixel, double duration, double clipLength, double* span)
{
    // The unsigned comparison also catches negative values, which turn into large numbers and so
    // become 62 as well.
    const int m = unsigned(perPixel) > 62u ? 62 : perPixel;
    // Order 1 emits throughout the clip, so its span is 1 and a shorter duration means more
    // particles: perPixel 3 and duration 0.5 give 4 / 0.5 = 8.
    if (order == 1) {
        *span = 1;
        // A short (or no) duration starts more particles than the list holds: the list's room.
        const double n = duration > 0 ? std::trunc((m + 1) / duration) : double(kMaxStarts);
        return int(std::clamp(n, 1.0, double(kMaxStarts)));
    }
    *span = clipLength > 0 && std::isfinite(clipLength) ? duration / clipLength : 1.0;
    // A duration of 2 in a clip of 8 gives span 0.25. A negative or non-finite share becomes 0,
    // which lets all particles start at once.
    if (!std::isfinite(*span) || *span < 0) *span = 0;
    return m + 1;
}

// Runs twice over the matte with the same random sequence. The first pass lays down what is left
// of the foreground; the second replays each particle from its start to the current time and
// splats it. Nothing is kept between frames, so any frame can be rendered by itself.
t_XoPic* CrumbleRenderVideo(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    auto pull = [&](int field, t_XoPic** pic) {
        const intptr_t in = f->myParamInputGet(host, field, 0);
        *pic = in ? f->myRenderPic(host, in, host->time) : nullptr;
        // An unconnected input is acceptable and yields null; only a connected input that fails to
        // render stops the effect.
        return !in || *pic;
    };
    t_XoPic *bg, *fg, *matte;
    if (!pull(CRUMBLE_BACKGROUND, &bg) || !pull(CRUMBLE_FOREGROUND, &fg) || !pull(CRUMBLE_MATTE, &matte))
        return nullptr;
    xo::OwnedPic out(host, bg ? f->XoPicCopy(bg) : f->myPicCreate32(int(host->width), int(host->height)));
    if (!out) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    const double p = host->position, start = host->clipStart, len = host->clipEnd - host->clipStart;
    const double fps = host->timebase, now = host->time;
    const double W = host->width, H = host->height;
    // Speeds are scaled by an eighth of the frame diagonal, so the motion looks alike at any size:
    // 800 by 600 gives 125.
    const float D = float(std::sqrt(W * W + H * H) / 8);
    const int burstMode = xo::intOf(host, CRUMBLE_BURST_MODE), driftMode = xo::intOf(host, CRUMBLE_DRIFT_MODE);
    const int fadeMode = xo::intOf(host, CRUMBLE_FADE_MODE), order = xo::intOf(host, CRUMBLE_ORDER);
    const double duration = f->myParamFloatGet(host, CRUMBLE_DURATION, 0, 0.0);
    double span;
    const int n = CrumbleCount(order, xo::intOf(host, CRUMBLE_PARTICLES), duration, len, &span);
    // The table has two rows per frame to match the half-frame steps below; 25 frames a second
    // over 4 seconds make 200 rows.
    const double rows = fps > 0 && len > 0 ? std::trunc(2 * fps * len) : 1.0;
    const int S = int(std::clamp(rows, 1.0, double(kMaxRows)));
    TwGeo* centre = f->myParamGeoGet(host, CRUMBLE_CENTRE, 0);

    std::vector<Sample> table;
    std::vector<uint8_t> map;
    // Without a matte the foreground's alpha decides, and without either the output picture's own.
    const t_XoPic* mp = matte ? matte : fg ? fg : out.get();
    try {
        table.resize(size_t(S));
        map.resize(size_t(mp->width) * size_t(mp->height));
    } catch (const std::bad_alloc&) {
        xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        return nullptr;
    }
    for (int i = 0; i < S; ++i) {
        const double u = double(i) / S;
        Sample& s = table[size_t(i)];
        s.burst = float(f->myParamFloatGet(host, CRUMBLE_BURST_SPEED, 0, u));
        s.phi = float(kTwoPi * f->myParamFloatGet(host, CRUMBLE_BURST_DIRECTION, 0, u));
        s.drift = float(f->myParamFloatGet(host, CRUMBLE_DRIFT_STRENGTH, 0, u) * D * 10);
        const double dd = f->myParamFloatGet(host, CRUMBLE_DRIFT_DIRECTION, 0, u);
        // In mode 1 the angle turns the outward direction of each pixel. Otherwise it is a fixed
        // direction: 0 points to +y and 0.25 to +x.
        const double theta = driftMode == 1 ? kTwoPi * dd : M_PI * (0.5 - 2 * dd);
        s.cosT = float(std::cos(theta)), s.sinT = float(std::sin(theta));
        s.keep = float(1 - f->myParamFloatGet(host, CRUMBLE_FRICTION, 0, u));
        s.randomness = float(f->myParamFloatGet(host, CRUMBLE_RANDOMNESS, 0, u));
        s.cx = float(out->width / 2.0), s.cy = float(out->height / 2.0);
        if (centre) {
            double box[4] = {0, 0, W, H};
            f->myParamGeoHull(host, centre, box, start + u * len);
            s.cx = float((box[0] + box[2]) / 2), s.cy = float((box[1] + box[3]) / 2);
        }
    }
    for (size_t i = 0; i < map.size(); ++i) map[i] = mp->pix32[i].a;
    const int mw = mp->width, mh = mp->height, mx = mp->x, my = mp->y;
    auto inside = [](const t_XoPic* pic, int x, int y) {
        return x >= pic->x && y >= pic->y && x < pic->x + pic->width && y < pic->y + pic->height;
    };
    auto pixel = [](t_XoPic* pic, int x, int y) -> _color_t& {
        return pic->pix32[size_t(y - pic->y) * pic->width + (x - pic->x)];
    };
    // The constant seed gives each particle the same start and scatter in every frame; a varying
    // one would make the particles jump.
    xo::Rand rng(1);
    std::vector<double> starts(static_cast<size_t>(n));
    // Once p has reached the span every particle has left, and the foreground need not be drawn.
    // Order 1 keeps drawing it.
    if (order == 1 || p < span) {
        for (int r = 0; r < mh; ++r)
            for (int c = 0; c < mw; ++c) {
                // These two draws stand for r1 and r2 of the second pass and keep both sequences
                // aligned. For the same reason the pixel is skipped only after its starts have
                // been drawn.
                rng.next(), rng.next();
                int k = 0;
                // k counts the particles already gone. The cast to float matches the rounding of
                // the stored starts, so both passes agree on who has left.
                for (int i = 0; i < n; ++i) k += float(startOf(rng, order, c, r, mw, mh)) * span < p;
                const int X = mx + c, Y = my + r;
                if (!inside(out.get(), X, Y)) continue;
                const int byte = map[size_t(r) * mw + c];
                // The pixel fades by the share that has left: alpha 200 with 1 of 4 particles gone
                // leaves 150. In order 1 it stays whole.
                const int v = order == 1 ? byte : byte * (n - k) / n;
                if (!fg || !inside(fg, X, Y) || v <= 0) continue;
                // Weights run from 0 to 4096, so the blend can divide with a shift and a weight of
                // 4096 replaces the pixel exactly.
                const int w = v * 4096 / 255;
                _color_t& o = pixel(out.get(), X, Y);
                const _color_t s = pixel(fg, X, Y);
                o.b = uint8_t((o.b * (4096 - w) + s.b * w) >> 12);
                o.g = uint8_t((o.g * (4096 - w) + s.g * w) >> 12);
                o.r = uint8_t((o.r * (4096 - w) + s.r * w) >> 12);
            }
    }
    auto rowAt = [&](double t) {
        // The added 0.1 keeps a time that falls a hair short of a row boundary through rounding
        // from landing in the row before.
        const double q = len > 0 ? std::trunc((t - start) / len * S + 0.1) : 0.0;
        return size_t(std::clamp(std::isfinite(q) ? q : 0.0, 0.0, double(S - 1)));
    };
    // Without a frame rate the step is infinite: the loop of whole steps never runs, and one step
    // covers the entire flight.
    const double dt = fps > 0 ? 0.5 / fps : HUGE_VAL;
    const double ow = out->width, oh = out->height;
    rng.seed(1);
    for (int r = 0; r < mh; ++r) {
        for (int c = 0; c < mw; ++c) {
            // Drawn once per pixel, so all particles of a pixel share their scatter and differ by
            // start time.
            const double r1 = rng.next() / 2147483647.0, r2 = rng.next() / 2147483647.0 - 0.5;
            for (int i = 0; i < n; ++i) starts[size_t(i)] = float(startOf(rng, order, c, r, mw, mh));
            // Sorting lets the loop stop at the first particle that has not left yet.
            std::sort(starts.begin(), starts.end());
            const int byte = map[size_t(r) * mw + c];
            const int X = mx + c, Y = my + r;
            for (double s : starts) {
                const double sp = span * s;
                // The burst uses the settings of the moment the particle leaves; later changes to
                // them do not affect it.
                const Sample& T = table[size_t(std::clamp(std::trunc(S * sp + 0.1), 0.0, double(S - 1)))];
                double vx = 0, vy = 0;
                if (T.burst > 0) {
                    double speed = D * 10.0 * T.burst, phi = T.phi;
                    if (burstMode == 1) {
                        double ux, uy;
                        unit(T.cx, T.cy, c, r, &ux, &uy);
                        if (T.randomness > 0) phi += kTwoPi * T.randomness * r2;
                        vx = speed * (ux * std::cos(phi) + uy * std::sin(phi));
                        vy = speed * (uy * std::cos(phi) - ux * std::sin(phi));
                    } else {
                        if (T.randomness > 0) {
                            // Randomness only slows a particle down: 0.5 with r1 0.4 gives a
                            // factor of 0.7.
                            speed *= (r1 - 1) * T.randomness + 1;
                            phi += kTwoPi * T.randomness * r2;
                        }
                        vx = speed * std::sin(phi), vy = speed * std::cos(phi);
                    }
                }
                if (p - sp <= 0) break;
                double x = X - out->x, y = Y - out->y;
                double t = start + sp * len;
                double ux0 = 0, uy0 = 0;
                if (driftMode == 1 && !centre) unit(W / 2, H / 2, c, r, &ux0, &uy0);
                auto step = [&](double length, const Sample& R) {
                    double ax = R.drift * R.cosT, ay = R.drift * R.sinT;
                    if (driftMode == 1) {
                        double ux = ux0, uy = uy0;
                        if (centre) unit(R.cx, R.cy, c, r, &ux, &uy);
                        ax = R.drift * (ux * R.cosT + uy * R.sinT);
                        ay = R.drift * (uy * R.cosT - ux * R.sinT);
                    }
                    // Velocity is updated before position. Friction applies once per step and not
                    // per unit of time, so another step length would change how fast particles
                    // slow down.
                    vx = (vx + ax * length) * R.keep;
                    vy = (vy + ay * length) * R.keep;
                    x += vx * length;
                    y += vy * length;
                };
                // Whole steps run up to the last half frame, and a shorter one covers the
                // remainder so that the particle is placed exactly at the current time.
                while (t <= now - dt) {
                    const Sample& R = table[rowAt(t)];
                    t += dt;
                    step(dt, R);
                }
                if (t < now) step(now - t, table[rowAt(t)]);
                // A particle up to one pixel left of or below the picture still touches its first
                // column or row. The negated test also drops positions that are not numbers.
                if (!(x >= -1 && x < ow && y >= -1 && y < oh)) continue;
                int V = byte * 4096 / 255;
                if (fadeMode == 2) {
                    // The particles fade out toward the end of the clip: span 0.25 at p 0.9 gives
                    // 0.4.
                    const double fr = span > 0 ? std::clamp((1 - p) / span, 0.0, 1.0) : (p < 1 ? 1.0 : 0.0);
                    V = std::min(4096, int(V * fr / n + 0.5));
                    const double d2 = (x - c) * (x - c) + (y - r) * (y - r);
                    // Within one pixel of its origin a particle is weakened, so it appears
                    // gradually as it moves off.
                    if (d2 < 1) V = int(V * d2);
                } else if (fadeMode == 1) {
                    const double speed = std::sqrt(vx * vx + vy * vy);
                    // Below 10 pixels per frame a smooth curve fades the particle with its speed,
                    // from full weight down to nothing at rest.
                    if (speed < 10 * fps) {
                        const double g = speed / (10 * fps);
                        V = int(V * g * g * (3 - 2 * g));
                    }
                } else
                    V /= n;
                _color_t colour{0, 0, 0, 0};
                if (fg && inside(fg, X, Y))
                    colour = pixel(fg, X, Y);
                else if (!fg && inside(out.get(), X, Y))
                    colour = pixel(out.get(), X, Y);
                // Both branches round down, as the cast alone would pull -0.5 to 0; here it gives
                // -1 with a fraction of 0.5.
                const int ix = int(x < 0 ? x - 0.999 : x + 0.000001), iy = int(y < 0 ? y - 0.999 : y + 0.000001);
                const double fx = x - ix, fy = y - iy;
                // The weight is shared among the four nearest pixels by distance, and the shares
                // add up to 1, so motion below one pixel stays smooth.
                const struct {
                    int dx, dy;
                    double w;
                } taps[4] = {
                    {0, 0, (1 - fx) * (1 - fy)}, {0, 1, (1 - fx) * fy}, {1, 0, fx * (1 - fy)}, {1, 1, fx * fy}};
                for (const auto& tap : taps) {
                    const int px = ix + tap.dx, py = iy + tap.dy;
                    if (px < 0 || py < 0 || px >= out->width || py >= out->height) continue;
                    const int Wc = std::clamp(int(V * tap.w), 0, 4096);
                    _color_t& o = out->pix32[size_t(py) * out->width + px];
                    // Only the colours are blended; the output keeps the alpha of the background
                    // copy.
                    o.b = uint8_t((o.b * (4096 - Wc) + colour.b * Wc) >> 12);
                    o.g = uint8_t((o.g * (4096 - Wc) + colour.g * Wc) >> 12);
                    o.r = uint8_t((o.r * (4096 - Wc) + colour.r * Wc) >> 12);
                }
            }
        }
        // The host can cancel after each matte row; the unfinished picture is then dropped and
        // null returned.
        if (xo::breakRequested(host)) {
            xo::fail(host, nullptr);
            return nullptr;
        }
    }
    return out.release();
}
