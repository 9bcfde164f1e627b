// Separable tent blurs of 32-bit pictures.
#pragma once
#include "velmira/xohost.h"
#include "xopic.h"

// Blurs the alpha channel into the red byte of the same picture; 1 on success.
int BlurAlphaInRed(t_XoHostInfo* host, t_XoPic* picture, double radius);
// A new picture: blurred alpha, B, G, R copied.
t_XoPic* BlurAlpha(t_XoHostInfo* host, t_XoPic* picture, double radius);
// A new picture with all four channels blurred independently.
t_XoPic* BlurImage(t_XoHostInfo* host, t_XoPic* picture, double radius);

// The tent weights w[0..r] for a requested radius (r limited to 100).
int BlurWeights(double radius, int* weights /* 101 entries */);
