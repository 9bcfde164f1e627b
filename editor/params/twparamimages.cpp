/*
 * Holds pictures compiled into the program: seven XPM arrays, one icon computed pixel by pixel,
 * and a helper that turns an XPM array into a pixmap. Const arrays have internal linkage by
 * default in C++, so the extern declarations in the included header are what make these visible to
 * other files.
 */
#include "twparamimages.h"

#include <QColor>
#include <QPainter>
#include <cmath>

// clang-format off
const char* const XpmParamOpened[] = {
    "9 8 3 1",
    ". c None",
    "o c #505050",
    "f c #E0E0F0",
    ".........",
    "ooooooooo",
    ".offfffo.",
    "..offfo..",
    "...ofo...",
    "....o....",
    ".........",
    ".........",
};

// The first string gives width, height, colour count and characters per pixel, and the rest must
// match it: 8 9 3 1 means three colour lines, then nine rows of eight characters.
const char* const XpmParamClosed[] = {
    "8 9 3 1",
    ". c None",
    "o c #505050",
    "f c #E0E0F0",
    ".o......",
    ".oo.....",
    ".ofo....",
    ".offo...",
    ".offfo..",
    ".offo...",
    ".ofo....",
    ".oo.....",
    ".o......",
};

// No colour here is None, so the tile is opaque. The space is a colour key too: blanks at the end
// of a row are pixels and must not be trimmed.
const char* const XpmFX[] = {
    "20 16 15 1",
    "  c #072732",
    ". c #0B3A4C",
    "+ c #114E66",
    "@ c #1A6482",
    "# c #23789A",
    "$ c #2C8AAE",
    "% c #3A9ABE",
    "& c #4AA8CA",
    "* c #5EB6D4",
    "= c #78C4DC",
    "- c #9AD2E6",
    "; c #BCE0EE",
    "> c #D8ECF4",
    ", c #ECF4F8",
    "' c #F9FAFB",
    "*&&&&%%%%$$$$####@+.",
    "&%%%%$$$$####@@@@++ ",
    "&%''''''%$$''$$#''+ ",
    "&%''''''%$$''$#''@+ ",
    "%%''%%%%%$$$''''@@+ ",
    "%%''%%%%$$$$$''#@@+ ",
    "%$''''''$$$$$''##@+ ",
    "%$''''''$$$$''''#@+ ",
    "%$''$$$$$$$''##''@+ ",
    "$$''$$$$$$''###''@+ ",
    "$$''$$$$$''###@@''+ ",
    "$$''$$$$$''##@@@''+ ",
    "$$$$$$$$####@@@@@@+ ",
    "$###########@@@@@@+ ",
    "#+++++++++++++++++. ",
    "+.                  ",
};

const char* const XpmResetButton[] = {
    "12 12 2 1",
    ". c None",
    "# c #000000",
    "............",
    "..######....",
    "..##...##...",
    "..##...##...",
    "..##...##...",
    "..######....",
    "..####......",
    "..##.##.....",
    "..##..##....",
    "..##...##...",
    "..##....##..",
    "............",
};

const char* const XpmCurvesButton[] = {
    "12 12 3 1",
    ". c None",
    "# c #000000",
    "g c #808080",
    "............",
    "............",
    "..##........",
    ".#..#.......",
    "#....#......",
    "g.....#....#",
    "g......#..#.",
    "g.......##..",
    "g...........",
    "gggggggggggg",
    "............",
    "............",
};

const char* const XpmCloseButton[] = {
    "12 12 2 1",
    ". c None",
    "# c #000000",
    "............",
    ".##......##.",
    "..##....##..",
    "...##..##...",
    "....####....",
    ".....##.....",
    "....####....",
    "...##..##...",
    "..##....##..",
    ".##......##.",
    "............",
    "............",
};

const char* const XpmClip16[] = {
    "16 16 4 1",
    ". c None",
    "# c #202020",
    "w c #F0F0F0",
    "b c #4878B8",
    "................",
    "################",
    "#w##w##w##w##w##",
    "################",
    "#bbbbbbbbbbbbbb#",
    "#bbbbbbbbbbbbbb#",
    "#bbbbwwbbbbbbbb#",
    "#bbbwwwwbbbbbbb#",
    "#bbbbwwbbbbbbbb#",
    "#bbbbbbbbbbbbbb#",
    "#bbbbbbbbbbbbbb#",
    "#bbbbbbbbbbbbbb#",
    "################",
    "#w##w##w##w##w##",
    "################",
    "................",
};
// clang-format on

QImage XpmWEffects()
{
    QImage img(24, 24, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the loop skips those outside the disc.
    img.fill(Qt::transparent);
    const double c = 11.5;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const double dx = x - c, dy = y - c;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The centre lies between pixels, so the outermost rows and columns stay transparent:
            // at x 23, y 12 the distance is about 11.51.
            if (r > 11.5) continue;
            const double a = std::atan2(dy, dx);
            const int hue = int((a + M_PI) / (2 * M_PI) * 359.0) % 360;
            // Saturation starts near 55 beside the centre and would pass 255 beyond a radius of
            // about 9.7, hence the cap.
            const int sat = std::min(255, int(r / 11.5 * 255 + 40));
            img.setPixelColor(x, y, QColor::fromHsv(hue, sat, 240));
        }
    return img;
}

QPixmap TwPixmap8(const char* const* xpm)
{
    // The colour table belongs to this intermediate image; fromImage may convert to the platform's
    // pixmap depth.
    const QImage img(xpm);
    return QPixmap::fromImage(img.convertToFormat(QImage::Format_Indexed8));
}
