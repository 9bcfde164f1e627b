// Pictures of media files, read through their input formats.
#pragma once

struct t_TwMedia;
struct t_XoPic;

// The picture of the media at time, width x height; null with the reason in error (256 bytes).
t_XoPic* TwMediaGetPic(t_TwMedia* m, char* error, double time, int width, int height, double factor);
