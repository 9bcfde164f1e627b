// A host table for the kernels without the editor: pictures from the C heap, error texts kept,
// shapes as lists of closed contours of cubic segments, and a break after a number of polls.
#pragma once

#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "velmira/xohost.h"
#include "xopic.h"

namespace fakehost {

struct Segment {
    double s[2], e[2], u[2], v[2]; // start, end, start vector, end vector
};
using Contour = std::vector<Segment>;
struct Shape {
    std::vector<Contour> contours;
};

// A closed polygon (straight segments).
Contour polygon(const std::vector<std::pair<double, double>>& points);
// A circle of four cubic arcs; reversed runs clockwise.
Contour circle(double cx, double cy, double r, bool reversed = false);

struct Host {
    Host();
    t_XoHostInfo hi{};
    XoHostFunctions table{};
    std::string error;
    int breakAfter = -1; // polls before a break is reported; -1 never
    int polls = 0;
    bool curvesFail = false;
    // Parameter values by field id (constant over time).
    std::map<int, double> floats;
    std::map<int, int> ints;
    std::map<int, _color_t> colours;
    t_XoHostInfo* operator()() { return &hi; }
};

TwGeo* geo(Shape& s);

t_XoPic* pic(int w, int h, int x = 0, int y = 0);
void del(t_XoPic* p);
extern std::atomic<int> livePictures; // renders may run on several threads

} // namespace fakehost
