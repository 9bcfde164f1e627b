// Pictures from XPM image data (the usual array of text lines).
#pragma once

#include <cstddef>

struct t_XoPic;

// A 32-bit picture of the image, flipped top to bottom (the first XPM row becomes the last
// picture row), blue, green and red from the image and alpha 255. An image that cannot be read
// gives a 0 by 0 picture; null only when memory fails.
t_XoPic* XoPicFromXpmData(const char* const* xpm);
// The same, reading none of the lines at and after xpm[lines]: a header that claims more rows
// or colours than the lines hold gives the 0 by 0 picture.
t_XoPic* XoPicFromXpmData(const char* const* xpm, size_t lines);

// The built-in 100 x 75 four-colour effect icon.
extern const char* const XpmEffectIcon[];
extern const size_t XpmEffectIconLines;
