// Pixels of the track view in the real-window tests: a pixel made opaque, and the runs of a
// colour down a column.
#pragma once

#include <QImage>
#include <utility>
#include <vector>

namespace tlpix {

inline QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000u; }

// The runs of colour c down column x from row y0 to row y1 (the last row when -1), as
// [first row, last row].
inline std::vector<std::pair<int, int>> runsDown(const QImage& img, int x, QRgb c, int y0 = 0, int y1 = -1)
{
    std::vector<std::pair<int, int>> v;
    if (y1 < 0) y1 = img.height() - 1;
    for (int y = y0; y <= y1; ++y)
        if (at(img, x, y) == c) {
            if (!v.empty() && v.back().second == y - 1)
                v.back().second = y;
            else
                v.emplace_back(y, y);
        }
    return v;
}

} // namespace tlpix
