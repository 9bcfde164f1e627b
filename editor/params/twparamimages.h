// The built-in pictures of the parameter controls, the effect blocks and their windows.
#pragma once

#include <QImage>
#include <QPixmap>

extern const char* const XpmParamOpened[];  // 9 x 8, triangle pointing down
extern const char* const XpmParamClosed[];  // 8 x 9, triangle pointing right
extern const char* const XpmFX[];           // 20 x 16, the effect icon: F and X on a blue tile
extern const char* const XpmResetButton[];  // 12 x 12, a letter R
extern const char* const XpmCurvesButton[]; // 12 x 12, a small wave
extern const char* const XpmCloseButton[];  // 12 x 12, a diagonal cross
extern const char* const XpmClip16[];       // 16 x 16, a clip (film frame)

// The effects window's icon: a 24 x 24 many-coloured disc.
QImage XpmWEffects();

// An XPM picture converted to 8 bits per pixel (a colour table), as the drag icons show it.
QPixmap TwPixmap8(const char* const* xpm);
