// The four exported edge anti-aliasing kernels: a Bresenham walk from (x1, y1) to (x2, y2) that
// blends the pixel on the line and one neighbour across it, by their distance to the ideal line.
#pragma once

#include "velmira/xohost.h"
#include "xoglue.h"

XO_EXPORT void AntiAlias1(unsigned char* dst, unsigned char* p1, unsigned char* p2, int W, int H, int x1, int y1,
                          int x2, int y2, int left, int rowEnd, int right, int rowStart, int mode, _color_t* colour);
XO_EXPORT void AntiAlias2(unsigned char* dst, unsigned char* p1, unsigned char* p2, int W, int H, int x1, int y1,
                          int x2, int y2, int left, int rowEnd, int right, int rowStart, int mode, _color_t* colour);
XO_EXPORT void AntiAlias3(unsigned char* dst, unsigned char* p1, unsigned char* p2, int W, int H, int x1, int y1,
                          int x2, int y2, int left, int rowEnd, int right, int rowStart, int mode, _color_t* colour);
XO_EXPORT void AntiAlias4(unsigned char* dst, unsigned char* p1, unsigned char* p2, int W, int H, int x1, int y1,
                          int x2, int y2, int left, int rowEnd, int right, int rowStart, int mode, _color_t* colour);
