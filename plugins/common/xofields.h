// Parameter reads limited to what a field declares. Values come from the host as stored, and a
// script can store anything; a renderer that divides by a count or indexes by a selector must
// see only what the declaration allows.
#pragma once

#include "velmira/xohost.h"

namespace xo {

// An integer field (slot 34, element 0), brought into [low, high].
int intIn(t_XoHostInfo* host, int id, int low, int high);

// A selector with items 0 .. count-1: a value outside them counts as the first item (0).
int selectorIn(t_XoHostInfo* host, int id, int count);

// A Bool field: any value but 0 is on.
bool boolOf(t_XoHostInfo* host, int id);

// A curve field at time t (slot 27), brought into [low, high]; a value that is not a number
// reads as low.
double floatIn(t_XoHostInfo* host, int id, double t, double low, double high);

// A colour field at time t (slot 30) with the alpha byte the caller gives.
_color_t colourAt(t_XoHostInfo* host, int id, double t, uint8_t alpha = 255);

// A position or weight brought into [0, 1]; not a number reads as 0.
double unitClamp(double v);

} // namespace xo
