// The plain rules of the track view's gestures, apart from any widget: the nearest-window
// search every clip move shares, the frame snap of a moved edge, what a press does to the
// selection, when a drag starts, the forbidden-band rule of edge moves, the wheel zoom's new
// range and the placing of a span in a gap. The track view (twtlmouse.cpp, twtlmoves.cpp,
// twtlparts.cpp) calls them; tests drive them with numbers.
#pragma once

#include <functional>

class TwSplitArray;

namespace twtl {

constexpr double kEnd = 356400.0; // the largest time, and "no limit"
constexpr double kEps = 1e-5;

// The allowed deltas [lo, hi] of a move; rules only raise lo or lower hi.
struct Window {
    double lo = -kEnd, hi = kEnd;
    bool empty() const { return hi + kEps < lo; }
    void atLeast(double v)
    {
        if (v > lo) lo = v;
    }
    void atMost(double v)
    {
        if (v < hi) hi = v;
    }
    // The smaller distance of an edge to r.
    double distance(double r) const;
};

// The window for track delta n and trial delta d; true when a moving item has no destination
// track (the search then steps the track delta toward 0 and asks again).
using WindowScan = std::function<bool(int n, double d, Window& w)>;

// The nearest-window search: from the requested delta *r (and track delta *n, reduced toward 0
// while the scan is blocked) to the allowed window nearest to it. Returns 0 when no move is
// possible; otherwise 1, *r moved to the nearer window edge when it lies outside (a tie goes
// to hi) and *found the window.
int nearestWindow(int* n, double* r, const WindowScan& scan, Window* found = nullptr);

// The frame of t on the grid of fps: trunc(t * fps + 1e-5) / fps, one frame lower when that
// lies after t (trunc toward zero).
double frameFloor(double t, double fps);

// What a left press on an object (or one of its edges) does to the flag(s) it names.
enum class PressAction {
    Keep,       // nothing changes (a drag of the selection may follow)
    Clear,      // the flag(s) cleared
    Set,        // the flag(s) set
    SelectOnly, // every clip deselected, the flag(s) set and copied to the linked clip
};
struct PressDecision {
    int dragState; // 0 or 3
    PressAction action;
};
PressDecision decidePress(bool alreadySet, bool ctrl);

// A press turns into a drag once the pointer is more than 4 pixels away in x or y.
inline bool dragStarts(int dx, int dy) { return dx > 4 || dx < -4 || dy > 4 || dy < -4; }

// The delta of an edge move: d clamped into [lo, hi] (0 when the window is empty), then out of
// the forbidden band (a, b) to its nearer edge (b on a tie) when that edge lies in the window,
// else to the other edge, else 0.
double partsDelta(double d, double lo, double hi, double a, double b);

// The wheel zoom: the new visible range for a wheel delta (120 a notch) over [from, to] at
// snap steps a second, centred on c, kept in the scrollable range [L, H]. False when the span
// stays the same.
bool wheelRange(double from, double to, double snap, int delta, double c, double L, double H, double* newFrom,
                double* newTo);

// Places a span of the length in the gap [low, high] as near to t as possible, aligned to the
// step grid of snapRate; with snap, pulled onto time 0, the gap's ends or a fragment point that
// near(distance) calls near. 0 (and the gap) when the gap is too short.
int segmentByTime(double t, double length, double low, double high, double snapRate, const TwSplitArray* fragments,
                  const std::function<bool(double)>& near, int snap, double* from, double* to);

} // namespace twtl
