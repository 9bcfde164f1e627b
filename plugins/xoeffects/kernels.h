// Picture kernels the effects share: the shape rasteriser, the tent blurs and the alpha shrink.
// Plain C functions of the library (not exported from it).
#pragma once

#include "velmira/xohost.h"
#include "xoglue.h"
#include "xopic.h"

extern "C" {

// Paints the shape's closed contours at the time into the picture as an even-odd matte: alpha
// becomes the coverage times the colour's alpha, the colour is blended in by the same amount.
// text (27 bytes or more) receives the error text; 1 when painted.
XO_EXPORT int FillShape(t_XoHostInfo* host, char* text, t_XoPic* picture, TwGeo* shape, double time, uint32_t colour);
// The same with every segment's end points moved by (dx, dy) frame pixels.
XO_EXPORT int FillShapeXYOffset(t_XoHostInfo* host, char* text, t_XoPic* picture, TwGeo* shape, double time,
                                uint32_t colour, double dx, double dy);
// 1 when (x, y) lies inside the shape (only the row line through the point decides).
XO_EXPORT int PointIsInTheShape(t_XoHostInfo* host, TwGeo* shape, double x, double y, double time);
// Bounding box (min x, min y, max x, max y) of one cubic segment: start, end, start tangent
// and three times the end vector.
XO_EXPORT void FillSegmentHull(double* box, double x0, double y0, double x1, double y1, double tx, double ty, double vx,
                               double vy);

// Tent blurs into a new picture at the source's place: all four channels, or the alpha alone.
XO_EXPORT t_XoPic* FillBlurImage(t_XoHostInfo* host, t_XoPic* picture, double radius);
XO_EXPORT t_XoPic* FillBlurAlpha(t_XoHostInfo* host, t_XoPic* picture, double radius);
// Shrinks the opaque area by rx, ry pixels with a soft edge of the same width, in place.
XO_EXPORT int AlphaShrink(t_XoHostInfo* host, t_XoPic* picture, float rx, float ry);

} // extern "C"

namespace xofill {
// The tent weights w[0..r] of a radius (r rounded up, at most 100); r.
int blurWeights(double radius, int* weights /* 101 entries */);
// One output pixel's coverage from its four edge coverages (top, bottom, left, right).
int pixelCoverage(int top, int bottom, int left, int right);
} // namespace xofill
