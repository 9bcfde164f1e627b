// Two picture kernels of the path effects: a rotated, scaled paste with bilinear sampling and a
// soft one-pixel edge, and the default dot (a white disc with a smooth alpha falloff).
#include <algorithm>
#include <cmath>

#include "carried.h"

// PicPasteEx blends a rotated and scaled picture into dst, centred on (cx, cy): it finds the
// corners, walks the rows they span, and for each pixel uses the distances to the four sides both
// to locate the source position and to fade the outermost pixel. An empty source or a centre that
// is not finite draws nothing. Coordinates are absolute, with dst covering the area that starts at
// dst->x, dst->y. PicRGrad is independent of it and overwrites a whole picture with a white dot
// whose alpha falls off smoothly.
extern "C" void PicPasteEx(t_XoPic* dst, const t_XoPic* src, double cx, double cy, double angle, double scale,
                           double opacity)
{
    const int sw = src->width, sh = src->height;
    if (sw <= 0 || sh <= 0 || !std::isfinite(cx) || !std::isfinite(cy)) return;
    // Weights stay on the 0 to 4096 scale whatever the caller's opacity.
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    const double c = std::cos(angle), s = std::sin(angle);
    const double hw = sw * scale / 2, hh = sh * scale / 2;
    const double off[4][2] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
    float k[4][2];
    for (int i = 0; i < 4; ++i) {
        k[i][0] = float(cx + off[i][0] * c - off[i][1] * s);
        k[i][1] = float(cy + off[i][0] * s + off[i][1] * c);
    }
    // Ordered so that entries 0 and 2 are the left and right sides of the unrotated picture, and 1
    // and 3 those at its last and first row. The source position below relies on these opposite
    // pairs.
    static const int sides[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};
    const float ymin = std::min({k[0][1], k[1][1], k[2][1], k[3][1]});
    const float ymax = std::max({k[0][1], k[1][1], k[2][1], k[3][1]});
    // An angle or scale that is not finite shows up here, before the bounds are cast to int.
    if (!std::isfinite(ymin) || !std::isfinite(ymax)) return;
    // The limits are cut to plus or minus 65536 before the cast, as a huge scale could exceed int,
    // and then clipped to the rows of dst.
    const int first = std::max<int>(int(std::max(std::trunc(ymin + 0.0001), -65536.0)), dst->y);
    const int end = std::min<int>(int(std::min(std::trunc(ymax + 0.51), 65536.0)), dst->y + dst->height);
    for (int Y = first; Y < end; ++Y) {
        bool any = false;
        float xmin = 0, xmax = 0;
        for (const auto& side : sides) {
            const float* a = k[side[0]];
            const float* b = k[side[1]];
            // Where the side crosses the centre line of row Y. A horizontal side divides by zero;
            // the negated test below then drops a not-a-number as well as an infinity.
            const float t = (float(Y) + 0.5f - a[1]) / (b[1] - a[1]);
            if (!(t >= 0.0f && t <= 1.0f)) continue;
            const float x = a[0] + t * (b[0] - a[0]);
            xmin = any ? std::min(xmin, x) : x;
            xmax = any ? std::max(xmax, x) : x;
            any = true;
        }
        if (!any) continue;
        const int row = Y - dst->y;
        for (int X = std::max<int>(int(xmin), dst->x); X < xmax && X < dst->x + dst->width; ++X) {
            const float px = float(X) + 0.5f, py = float(Y) + 0.5f;
            float d[4];
            for (int i = 0; i < 4; ++i) {
                const float* a = k[sides[i][0]];
                const float* b = k[sides[i][1]];
                const float ex = b[0] - a[0], ey = b[1] - a[1];
                // Nearest point on the side, as a fraction of its length limited to its two ends.
                // A side of zero length gives not-a-number, which becomes 0 and so means its first
                // corner.
                float q = ((px - a[0]) * ex + (py - a[1]) * ey) / (ex * ex + ey * ey);
                if (!(q >= 0.0f)) q = 0.0f;
                if (q > 1.0f) q = 1.0f;
                const float dx = a[0] + q * ex - px, dy = a[1] + q * ey - py;
                d[i] = std::sqrt(dx * dx + dy * dy);
            }
            // The source column follows from the ratio of the distances to the left and right
            // sides, which needs no inverse rotation. For sw = 5 and distances 3 and 1 it is 4 *
            // (1 - 1/4) = 3.
            float u = float(sw - 1) * (1.0f - d[2] / (d[0] + d[2]));
            float w = float(sh - 1) * (1.0f - d[1] / (d[1] + d[3]));
            if (!(u >= 0.0f)) u = 0.0f;
            if (u >= float(sw)) u = float(sw - 1);
            if (!(w >= 0.0f)) w = 0.0f;
            if (w >= float(sh)) w = float(sh - 1);
            // Within one pixel of a side this drops below 1 and thins the paste, which smooths the
            // edge.
            const float e = std::min({d[0], d[1], d[2], d[3], 1.0f});
            const int iu = int(u), iw = int(w);
            const float fu = u - float(iu), fw = w - float(iw);
            const int iu1 = iu + 1 < sw ? iu + 1 : iu, iw1 = iw + 1 < sh ? iw + 1 : iw;
            const auto* p00 = reinterpret_cast<const uint8_t*>(&src->pix32[size_t(iw) * sw + iu]);
            const auto* p10 = reinterpret_cast<const uint8_t*>(&src->pix32[size_t(iw) * sw + iu1]);
            const auto* p01 = reinterpret_cast<const uint8_t*>(&src->pix32[size_t(iw1) * sw + iu]);
            const auto* p11 = reinterpret_cast<const uint8_t*>(&src->pix32[size_t(iw1) * sw + iu1]);
            int v[4];
            for (int ch = 0; ch < 4; ++ch) { // two lerps: a flat area keeps its value
                const float top = p00[ch] + fu * float(p10[ch] - p00[ch]);
                const float bottom = p01[ch] + fu * float(p11[ch] - p01[ch]);
                v[ch] = int(top + fw * (bottom - top));
            }
            const int A = v[3];
            // Source alpha, edge and opacity multiply into one weight: A = 128, e = 0.5 and
            // opacity 1 give 1028 of 4096.
            const int Wt = std::clamp(int(A * 4096.0 * e * opacity / 255), 0, 4096);
            auto* o = reinterpret_cast<uint8_t*>(&dst->pix32[size_t(row) * dst->width + (X - dst->x)]);
            for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t(std::min(o[ch] * (4096 - Wt) + v[ch] * Wt, 0xff000) >> 12);
            // The larger alpha is kept, so pasting never lowers the alpha that is already there.
            o[3] = uint8_t(std::max<int>(o[3], A));
        }
    }
}

extern "C" void PicRGrad(t_XoPic* picture)
{
    const int w = picture->width, h = picture->height;
    const float r = float(std::min(w / 2, h / 2));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const double d = std::sqrt(double(w / 2 - i) * (w / 2 - i) + double(h / 2 - j) * (h / 2 - j));
            // For a picture under two pixels wide or high r is 0; the negated test below turns the
            // resulting infinity or not-a-number into 1, so the pixel becomes transparent.
            float q = float(d) / r;
            if (!(q < 1.0f)) q = 1.0f;
            const float s = 1.0f - q;
            // A smoothstep curve, flat at the centre and at the rim: halfway out s is 0.5 and
            // alpha is 127.
            const int a = std::min(255, int(255 * s * s * (3 - 2 * s)));
            picture->pix32[size_t(i) * w + j] = {255, 255, 255, uint8_t(a)};
        }
}
