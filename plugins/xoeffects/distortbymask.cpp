// DistortByMask: each output pixel samples the source at a point moved from or towards the frame
// centre, sideways, around it or diagonally, by a distance that the mask's brightness or alpha
// at the pixel gives. Works on frame containers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "carried.h"

// Field-id cells (-1 until a declaration fills them).
int DBM_SOURCE = -1, DBM_MASK = -1, DBM_AMOUNT = -1, DBM_DISPLACEMENT = -1, DBM_MASK_MODE = -1;

namespace {

// Sampling points stay within this distance of the frame; beyond it every tap lies outside.
constexpr double kFar = 1e6;

// Owns the two frame copies and deletes them on each return from the render. The frames that the
// host's render call returns are not kept here, since they may be other objects than the copies.
struct Copies {
    t_XoHostInfo* host;
    TwVideoOne* work = nullptr;
    TwVideoOne* mask = nullptr;
    ~Copies()
    {
        if (mask) xo::fn(host)->myTwVideoOneDelete(host, mask);
        if (work) xo::fn(host)->myTwVideoOneDelete(host, work);
    }
};

// Address of a pixel of four bytes. Rows are planeBytesPerLine apart, which may exceed the width
// times 4. There is no bounds check, so callers test x and y first.
const uint8_t* at(const TwVideoOne* f, int x, int y)
{
    return f->planeBuffer + size_t(y) * f->planeBytesPerLine + 4 * size_t(x);
}

} // namespace

int ProcessDistortByMaskDeclare(t_XoHostInfo*) { return 0; }

int DistortByMaskInit(t_XoHostInfo* host)
{
    XoHostFunctions* f = xo::fn(host);
    if (f->myPreviousTrack)
        f->myParamInputSet(host, DBM_SOURCE, 0, reinterpret_cast<intptr_t>(f->myPreviousTrack(host)));
    f->myParamFloatSet(host, DBM_AMOUNT, 0, 0.02, 0.0);
    return 1;
}

// Changes the requested format to BGRA without fields, which the four-byte pixel access of the
// render relies on. Returns 1 if the frame already had that form and 0 if something was changed.
int DistortByMaskProbeVideoUMP(t_XoHostInfo*, TwVideoOne* frame)
{
    int same = 1;
    if (frame->layoutId != TW_LAYOUT_BGRA) frame->layoutId = TW_LAYOUT_BGRA, same = 0;
    if (frame->fields != 0) frame->fields = 0, same = 0;
    return same;
}

// Renders source and mask into copies of the frame, then computes each output pixel from them.
// Returns 0 on failure or when a break is requested, in which case the frame may be partly
// written.
int DistortByMaskMakeVideoUMP(t_XoHostInfo* host, TwVideoOne* frame)
{
    XoHostFunctions* f = xo::fn(host);
    const intptr_t source = f->myParamInputGet(host, DBM_SOURCE, 0), maskInput = f->myParamInputGet(host, DBM_MASK, 0);
    const double amount = f->myParamFloatGet(host, DBM_AMOUNT, 0, host->position);
    const int displacement = xo::intOf(host, DBM_DISPLACEMENT), maskMode = xo::intOf(host, DBM_MASK_MODE);
    Copies c{host};
    // The source needs a buffer of its own: output goes into frame while source pixels from
    // elsewhere in the picture are still being read.
    c.work = f->myTwVideoOneCopy(host, nullptr, frame);
    if (!c.work) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
    const TwVideoOne* src = c.work;
    if (source) {
        src = f->myRenderVideoUMP(host, reinterpret_cast<VmTrack*>(source), c.work);
        if (!src) return 0;
    } else
        std::memset(c.work->planeBuffer, 0, size_t(c.work->height) * c.work->planeBytesPerLine);
    // Without a mask input the source serves as its own mask.
    const TwVideoOne* mask = src;
    if (maskInput) {
        c.mask = f->myTwVideoOneCopy(host, nullptr, frame);
        if (!c.mask) return xo::fail(host, COMMON_STR[XO_STR_NOMEM]);
        mask = f->myRenderVideoUMP(host, reinterpret_cast<VmTrack*>(maskInput), c.mask);
        if (!mask) return 0;
    }
    const int W = int(frame->width), H = int(frame->height);
    const int sw = int(src->width), sh = int(src->height), mw = int(mask->width), mh = int(mask->height);
    // The amount is a fraction of the frame width: 0.02 at a width of 1920 gives 38.4 pixels for a
    // full mask value.
    const double m = amount * W;
    const float cx = float(W * 0.5), cy = float(H * 0.5);
    for (int y = 0; y < H; ++y) {
        uint8_t* row = frame->planeBuffer + size_t(y) * frame->planeBytesPerLine;
        for (int x = 0; x < W; ++x) {
            // Stays 0 where the mask does not reach and for mask modes not listed below, and a
            // zero distance samples the pixel's own place.
            double v = 0;
            if (x < mw && y < mh) {
                const uint8_t* q = at(mask, x, y);
                // The three colour bytes add up to at most 765. A grey of 128 gives 384, so 38.4
                // becomes about 19.3.
                const int sum = q[0] + q[1] + q[2];
                if (maskMode == 0)
                    v = m * sum / 765;
                else if (maskMode == 1)
                    v = m * q[3] / 255;
                else if (maskMode == 5)
                    v = m * sum / 765 * q[3] / 255;
            }
            const float dx = float(x) - cx, dy = float(y) - cy;
            const double r = std::sqrt(double(dx) * dx + double(dy) * dy);
            double ox = 0, oy = 0;
            switch (displacement) {
                case 0:
                case 1:
                    // The pixel exactly at the centre has no direction, and dividing by r would
                    // fail there.
                    if (r > 0) {
                        // With a positive distance, mode 0 samples nearer the centre and mode 1
                        // farther out. Mode 0 can cross over: 10 pixels right of the centre, a
                        // distance of 38.4 lands 28.4 pixels left of it.
                        const double s = displacement == 0 ? -v : v;
                        ox = s * dx / r, oy = s * dy / r;
                    }
                    break;
                case 2:
                    // Both halves sample towards the vertical centre line for a positive distance;
                    // a column exactly on it does not move.
                    ox = dx > 0 ? -v : dx < 0 ? v : 0.0;
                    break;
                case 5:
                    if (v != 0) {
                        // As v already contains the width, dividing by W makes the angle
                        // independent of frame size: an amount of 0.02 at full mask is 3.6
                        // degrees.
                        const double t = M_PI * v / W;
                        ox = dx * std::cos(t) - dy * std::sin(t) - dx;
                        oy = dx * std::sin(t) + dy * std::cos(t) - dy;
                    }
                    break;
                default:
                    ox = oy = v;
            }
            double X = x + ox, Y = y + oy;
            // A point that is not finite is sent far outside, where no tap hits and the pixel
            // becomes 0. This and the clamp must come before the conversion to int, which is
            // undefined for values out of range.
            if (!std::isfinite(X) || !std::isfinite(Y)) X = Y = -kFar;
            X = std::clamp(X, -kFar, kFar), Y = std::clamp(Y, -kFar, kFar);
            // The small addition lets 9.9999999 count as 10; the fraction would then be slightly
            // negative, hence the max with 0. Conversion truncates towards zero, so a point at
            // -0.3 takes column 0 whole.
            const int xi = int(X + 0.000001), yi = int(Y + 0.000001);
            const double fx = std::max(0.0, X - xi), fy = std::max(0.0, Y - yi);
            // Bilinear weights that add up to 1: fractions 0.25 and 0.5 give 0.375, 0.375, 0.125
            // and 0.125. Taps without weight are switched off.
            const struct {
                int dx, dy;
                double w;
                bool on;
            } taps[4] = {{0, 0, (1 - fx) * (1 - fy), true},
                         {0, 1, (1 - fx) * fy, fy > 0},
                         {1, 0, fx * (1 - fy), fx > 0},
                         {1, 1, fx * fy, fx > 0 && fy > 0}};
            // The taps summed, then truncated once: a flat area stays flat wherever it samples.
            double sum[4] = {0, 0, 0, 0};
            for (const auto& tap : taps) {
                const int tx = xi + tap.dx, ty = yi + tap.dy;
                // Taps outside the source are dropped without rescaling the others, so the picture
                // fades to transparent at its right and bottom edges.
                if (!tap.on || tx < 0 || ty < 0 || tx >= sw || ty >= sh) continue;
                const uint8_t* p = at(src, tx, ty);
                for (int k = 0; k < 4; ++k) sum[k] += p[k] * tap.w;
            }
            uint8_t* o = row + 4 * size_t(x);
            for (int k = 0; k < 4; ++k) o[k] = uint8_t(std::min(255, int(sum[k] + 1e-6)));
        }
        // Checked once per row to keep the cost out of the pixel loop.
        if (xo::breakRequested(host)) return 0;
    }
    return 1;
}
