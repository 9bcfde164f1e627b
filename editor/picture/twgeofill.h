// Exact cubic shape filling with edge coverage, and the point-in-shape test.
#pragma once
#include <cstdint>
#include <vector>

#include <QString>

#include "velmira/xohost.h"

// One curve prepared for one scan direction: the scan coordinate as a cubic in t.
struct _permit {
    double a, b, c, d;
    double P0y, P1y, P0x, P1x;
    double T0x, T1x, T0y, T1y;
    double split1, split2; // local extremes of the scan coordinate, ascending; -1 when none
};

// One scan line: its index and its crossings, kept sorted.
struct _scanrow {
    int32_t index;
    std::vector<double> crossings;
};

// The state of one fill or point test.
struct _filler {
    std::vector<_permit> rowCurves;    // polynomial in y
    std::vector<_permit> columnCurves; // polynomial in x
    std::vector<_scanrow> rows;
    std::vector<_scanrow> columns;
    double offsetX = 0, offsetY = 0;
};

// Curve callback of the host's curve enumeration: points of three doubles (x, y, ignored);
// the handles are relative to their end points. 1 to go on, 0 when out of memory.
extern "C" int add_curve(void* state, double* start, double* end, double* startHandle, double* endHandle);

void calc_cont_seg_x(_scanrow& row, double tFrom, double tTo, const _permit& curve);
void calc_cont_seg_y(_scanrow& column, double tFrom, double tTo, const _permit& curve);
void add_cross(_scanrow& line, double position);
void shape_init(_filler& state);

// Fills the closed contours of a shape at a time into B, G, R, A pixels (layout 1) with one colour.
int TwGeoFill(t_XoHostInfo* host, QString* error, uint8_t* pixels, int layout, int pitch, uint32_t width,
              uint32_t height, TwGeo* shape, double time, _color_t colour, double offsetX, double offsetY);
// 1 when (x, y) lies inside the shape at the time (only the row through the point decides).
int TwGeoPointIsInside(t_XoHostInfo* host, TwGeo* shape, double x, double y, double ignored, double time);
