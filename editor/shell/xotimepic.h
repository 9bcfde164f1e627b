// Small exact helpers other windows call: a time segment snapped to the frame grid, a time as
// text in the current timeline's style, a hue as a colour, pictures from toolkit images and XPM
// data, and a few frames of an effect for the media bin's moving preview.
#pragma once

#include <QString>

#include "xotimetext.h"

class QImage;
class TwClip;
class TwEffect;
struct t_XoPic;

// Orders the two times, rounds the start down and the end up to whole steps of 1/timeBase
// (tolerance 1e-5 of a step), keeps them within [0, 356400] and at least one step apart.
void XoTimeSegAlign(double* start, double* end, double timeBase);

// The time in the current timeline window's time base and style (25 and seconds without one); in
// time code a time between two frames gets the part of its frame in hundredths (" 00:00:00:06.45").
QString XoTimeToString(double seconds);
// Where XoTimeToString takes the time base and style from: false when there is no current
// timeline window. The timelines window installs it (null: none).
using XoTimeTextSource = bool (*)(double* timeBase, XoTimeStyle* style);
void XoSetTimeTextSource(XoTimeTextSource source);

// Hue 0..1529 through red, yellow, green, cyan, blue, magenta back to red; each channel is the
// low 8 bits of its value, so hues outside that range wrap in the changing channel.
void hue_to_rgb(int hue, unsigned char* red, unsigned char* green, unsigned char* blue);

// A new 32-bit picture of the image, rows mirrored; alpha is the red value where red is above
// 240, else 0. Null when no picture can be made.
t_XoPic* XoPicFromQImage(QImage* image);
// A new opaque 32-bit picture of XPM data, rows mirrored. Null when it cannot be made.
t_XoPic* XoPicFromXPM(const char** xpm);

// Renders count frames of the clip's effect (or of the effect alone, through a temporary clip)
// into new pictures; true when the render succeeded. False for more than two picture inputs or
// an effect without a video path; the pictures are then untouched.
bool buildIconFrames(TwClip* clip, TwEffect* effect, int width, int height, t_XoPic** pictures, int count);

// The sample inputs of effect previews, 60 x 45 pixels.
extern const char* const XpmFXInput[];
extern const char* const XpmAInput[];
extern const char* const XpmBInput[];
