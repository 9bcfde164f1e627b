/*
 * Converts 8-bit colours to hue, lightness and saturation and back in integer arithmetic, without
 * shared state. The way there stretches the colour to its full range and reads the hue from the
 * channels that end at 0 and 255. The way back builds that pure colour and squeezes it into a
 * range set by lightness and saturation.
 */
#include "xohls.h"

#include <algorithm>

extern "C" void RGB_to_HLS(unsigned char* h, unsigned char* l, unsigned char* s, unsigned char r, unsigned char g,
                           unsigned char b)
{
    const int mn = std::min({int(r), int(g), int(b)}), mx = std::max({int(r), int(g), int(b)});
    const int spread = mx - mn;
    *l = static_cast<unsigned char>((mn + mx + 1) / 2);
    *s = static_cast<unsigned char>(spread);
    // Grey has no hue, and returning here keeps the divisions below from dividing by zero.
    if (spread == 0) {
        *h = 0;
        return;
    }
    // (200, 100, 50) becomes 255, 85, 0, which gives hue 85 * 42 / 255 = 14.
    const int rr = (r - mn) * 255 / spread, gg = (g - mn) * 255 / spread, bb = (b - mn) * 255 / spread;
    auto q = [](int x) { return x * 42 / 255; };
    int hue;
    if (rr == 0 && gg == 255)
        hue = 85 + q(bb);
    else if (rr == 0)
        hue = 170 - q(gg);
    else if (gg == 0 && rr == 255)
        hue = 255 - q(bb);
    else if (gg == 0)
        hue = 170 + q(rr);
    else if (rr == 255)
        hue = q(gg);
    else
        hue = 85 - q(rr);
    *h = static_cast<unsigned char>(hue);
}

extern "C" void HLS_to_RGB(unsigned char* r, unsigned char* g, unsigned char* b, unsigned char h, unsigned char l,
                           unsigned char s)
{
    int pr, pg, pb; // the pure colour of the hue
    if (h <= 42)
        pr = 255, pg = h * 255 / 42, pb = 0;
    else if (h <= 85)
        pr = (85 - h) * 255 / 43, pg = 255, pb = 0;
    else if (h <= 127)
        pr = 0, pg = 255, pb = (h - 85) * 255 / 42;
    else if (h <= 170)
        pr = 0, pg = (170 - h) * 255 / 43, pb = 255;
    else if (h <= 212)
        pr = (h - 170) * 255 / 42, pg = 0, pb = 255;
    else
        pr = 255, pg = 0, pb = (255 - h) * 255 / 43;
    // The widest range at this lightness, pulled toward it by the missing saturation.
    const int lo = l <= 128 ? 0 : (l - 128) * 255 / 127;
    const int hi = l <= 128 ? l * 255 / 128 : 255;
    // Saturation 255 keeps the range lo to hi; 0 moves both ends to l, which gives grey.
    const int bottom = lo + (l - lo) * (255 - s) / 255;
    const int top = hi - (hi - l) * (255 - s) / 255;
    const int span = top - bottom;
    *r = static_cast<unsigned char>(pr * span / 255 + bottom);
    *g = static_cast<unsigned char>(pg * span / 255 + bottom);
    *b = static_cast<unsigned char>(pb * span / 255 + bottom);
}
