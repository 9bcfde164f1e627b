// Judging a time ruler's pixels: where the SMPTE labels of a segment stand by the ruler's
// formulas, worked out here apart from the ruler's own code, and the ink of a picture.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace rulerjudge {

// One SMPTE label: the time, its tick column and its text.
struct Label {
    double t;
    int x;
    std::string text;
};

// The SMPTE labels of a ruler W pixels wide over [from, to) (no time offset), cw the width of a
// digit: label step one frame or five frames when a label fits, else the first second step as
// wide as 12 digits; from a whole second (frame steps) or one step before the segment.
inline std::vector<Label> smpteLabels(int W, double from, double to, double timebase, int cw, bool* frameSteps)
{
    const double ppf = W / ((to - from) * timebase);
    const double need = 12.0 * cw;
    double S = 0;
    *frameSteps = true;
    if (ppf > need) {
        S = 1 / timebase;
    } else if (5 * ppf > need) {
        S = 5 / timebase;
    } else {
        *frameSteps = false;
        for (double s : {1, 2, 3, 5, 10, 20, 30, 60, 120, 180, 300, 600, 1200, 1800, 3600})
            if (s * timebase * ppf >= need) {
                S = s;
                break;
            }
    }
    std::vector<Label> out;
    const long first = *frameSteps ? long(std::max(0.0, std::trunc(from - S + 1e-5))) * long(timebase)
                                   : long(std::max(0.0, std::trunc((from - S) / S + 1e-5)));
    const double unit = *frameSteps ? 1 / timebase : S;
    const int per = *frameSteps ? int(std::lround(S * timebase)) : 1;
    for (long k = first;; k += per) {
        const double t = k * unit;
        if (t >= to) break;
        const long frames = *frameSteps ? k : long(std::lround(t * timebase));
        const long secs = frames / long(timebase);
        char b[32];
        std::snprintf(b, sizeof b, "%.2ld:%.2ld:%.2ld:%.2ld", (secs / 3600) % 100, (secs / 60) % 60, secs % 60,
                      frames % long(timebase));
        out.push_back({t, int(W * (t - from) / (to - from)), b});
    }
    return out;
}

inline int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// The first column from x0 up to x1 (exclusive) holding a dark pixel in rows [y0, y1); -1 if none.
inline int firstDarkColumn(const QImage& img, int x0, int x1, int y0, int y1)
{
    for (int x = std::max(0, x0); x < std::min(x1, img.width()); ++x)
        for (int y = y0; y < y1; ++y)
            if (luminance(img.pixel(x, y)) < 64) return x;
    return -1;
}

// The darkest pixel's luminance in the rectangle [x0, x1) x [y0, y1).
inline int darkest(const QImage& img, int x0, int x1, int y0, int y1)
{
    int d = 255;
    for (int x = std::max(0, x0); x < std::min(x1, img.width()); ++x)
        for (int y = y0; y < y1; ++y) d = std::min(d, luminance(img.pixel(x, y)));
    return d;
}

} // namespace rulerjudge
