// The title rendering entry points: title markup (16-bit, zero-terminated) drawn into a picture
// or a frame container, or measured. Each call parses, scales, lays out, draws and frees its own
// lines, so the functions are re-entrant: render threads call them beside the title editor.
// Plug-ins reach them through host slots 54, 56 and 102.
#pragma once

#include <cstdint>

struct t_XoPic;
struct TwVideoOne;
struct _color_t;

// The tallest line gets height fraction x the picture's height; the first baseline sits at the
// y fraction (rows counted upwards) and the widest line's left edge at the x fraction. 1 when
// it drew, 0 otherwise.
int RTextRender(const uint16_t* text, t_XoPic* picture, const _color_t* colour, double xFraction,
                double yFraction, double heightFraction, double rotation, double shear, double aspect);
// The tallest line gets heightTenths / 10 of the frame's height; the block is centred on the
// point the fractions give; spacing applies to every run and lineFactor multiplies the distance
// between baselines. 1 when the text was laid out (drawn or not), 0 otherwise.
int RTextRender(const uint16_t* text, TwVideoOne* frame, const _color_t* colour, double xFraction,
                double yFraction, double heightTenths, double rotation, double shear, double aspect, double ignored,
                double spacing, double lineFactor);
// The size in pixels of the block that the frame form lays out (unrotated, aspect 1); either
// pointer may be null.
void RTextSize(double* width, double* height, const uint16_t* text, uint32_t frameWidth, uint32_t frameHeight,
               double ignored1, double heightTenths, double ignored2, double ignored3, double spacing,
               double lineFactor);
