/*
 * Computes where a dragged, pressed or zoomed timeline item may land, as plain arithmetic on times
 * and ranges. The functions keep no state between calls and work independently; only the window
 * search leans on another member here, the edge distance. Knowledge of the timeline comes in
 * through the scan and near callbacks and the fragment points, and results go back through return
 * values and pointers.
 */
#include "twtlgesture.h"

#include <algorithm>
#include <cmath>

#include "twsplitarray.h"
#include "xotimepic.h"

namespace twtl {

// Measures to the closer edge even when r lies inside, so it ranks only windows that don't contain
// r.
double Window::distance(double r) const { return std::min(std::fabs(lo - r), std::fabs(hi - r)); }

// Both n and r are updated in place: n moves one step toward 0 whenever scan succeeds, and the
// same d is then scanned again. Returns 0, leaving r alone, if the final window is empty.
int nearestWindow(int* n, double* r, const WindowScan& scan, Window* found)
{
    const double req = *r;
    bool first = true;
    Window P;
    P.lo = kEnd;
    P.hi = -kEnd;
    double d = req;
    Window W, result;
    bool resolved = false;
    // Every pass steps the track delta toward 0 or moves d past one window or obstacle; the
    // guard only keeps a malformed timeline from holding the pointer forever.
    for (int guard = 0; guard < 1000000; ++guard) {
        W = Window();
        if (scan(*n, d, W)) {
            if (*n == 0) {
                result = W;
                resolved = true;
                break;
            }
            *n += *n > 0 ? -1 : 1;
            continue;
        }
        const double before = d;
        if (W.empty()) {
            if (first) {
                // Nothing fits at the requested time, so sweep upward from the far left, keeping
                // the last usable window in P.
                d = -kEnd;
                first = false;
            } else {
                d = W.hi <= d ? W.lo : W.hi;
            }
        } else {
            if (first) {
                result = W;
                resolved = true;
                break;
            }
            // Windows arrive in rising order, so once the next is no nearer than P, later ones
            // can't win either. A tie keeps the earlier window.
            if (!P.empty() && P.distance(req) <= W.distance(req)) {
                result = P;
                resolved = true;
                break;
            }
            P = W;
            d = W.hi + 2e-5;
        }
        if (std::fabs(d - before) < kEps) break;
    }
    // P starts inverted, so this test fails until the sweep has stored a window.
    if (!resolved) result = P.lo <= P.hi ? P : W;
    // Edges crossed by rounding (within the tolerance) make a window of the lower edge alone:
    // the lower limits hold the start of the time axis, which a time must not pass.
    if (!result.empty() && result.hi < result.lo) result.hi = result.lo;
    if (found) *found = result;
    if (result.empty()) return 0;
    if (req < result.lo || req > result.hi)
        *r = std::fabs(result.hi - req) <= std::fabs(result.lo - req) ? result.hi : result.lo;
    return 1;
}

double frameFloor(double t, double fps)
{
    // The tolerance keeps a time on a frame boundary from dropping a frame when the product rounds
    // just below a whole number. If that lifts the result above t, the second line steps back:
    // 0.9999999 at 25 fps gives 1.0, then 0.96.
    double f = std::trunc(t * fps + 1e-5) / fps;
    if (t < f) f = std::trunc(t * fps - 1e-5) / fps;
    return f;
}

PressDecision decidePress(bool alreadySet, bool ctrl)
{
    if (alreadySet) return ctrl ? PressDecision{0, PressAction::Clear} : PressDecision{3, PressAction::Keep};
    return ctrl ? PressDecision{3, PressAction::Set} : PressDecision{3, PressAction::SelectOnly};
}

// Clamps d to lo..hi, then pushes it out of the open gap a..b to the nearer edge, ties going to b.
// With limits -5..5 and gap 1..4, 3 becomes 4 and 2 becomes 1. Zero means no usable move.
double partsDelta(double d, double lo, double hi, double a, double b)
{
    d = lo + kEps <= hi ? std::clamp(d, lo, hi) : 0.0;
    if (a < d && d < b) {
        if (std::fabs(b - d) <= std::fabs(d - a))
            d = b <= hi ? b : 0.0;
        else if (a >= lo)
            d = a;
        else
            d = b <= hi ? b : 0.0;
    }
    return d;
}

bool wheelRange(double from, double to, double snap, int delta, double c, double L, double H, double* newFrom,
                double* newTo)
{
    if (!(snap > 0)) return false;
    const double f = std::clamp(1.0 + delta / 1200.0, 0.1, 10.0);
    double S = (to - from) * f;
    const double k = S * snap;
    // The span is at least 5 snap units, and otherwise rounds in the zoom direction so that each
    // step shows: 12 units become 14 at delta 120 and 10 at -120.
    if (k < 5)
        S = 5 / snap;
    else
        S = (f > 1 ? std::trunc(k + 1 - 1e-5) : std::trunc(k + 1e-5)) / snap;
    S = std::min(S, H - L);
    if (std::fabs((to - from) - S) <= kEps || !(S > 0)) return false;
    double s = std::trunc((c - S / 2) * snap + 1e-5) / snap;
    double e = s + S;
    if (s < L) {
        s = L;
        e = L + S;
    } else if (e > H) {
        s = H - S;
        e = H;
    }
    *newFrom = s;
    *newTo = e;
    return true;
}

int segmentByTime(double t, double length, double low, double high, double snapRate, const TwSplitArray* fragments,
                  const std::function<bool(double)>& near, int snap, double* from, double* to)
{
    if (high - low < length) {
        if (from) *from = low;
        if (to) *to = high;
        return 0;
    }
    double s = std::max(t - length / 2, low);
    double e = s + length;
    if (e > high) {
        s = high - length;
        e = high;
    }
    // Alignment can move either end, so the limits and the length are enforced again afterwards.
    XoTimeSegAlign(&s, &e, snapRate);
    if (s < low) {
        s = low;
        e = s + length;
    } else if (e > high) {
        s = high - length;
        e = high;
    } else if (e - s > length) {
        e = s + length;
    }
    if (snap) {
        // The first candidate is the shift that brings the start to time 0. It hasn't passed near
        // yet, hence the repeated test before the shift is applied.
        double d = -s;
        auto take = [&](double c) {
            if (std::fabs(c) < std::fabs(d) && near(std::fabs(c))) d = c;
        };
        take(low - s);
        take(high - e);
        if (fragments && fragments->points() > 0) {
            const int i = fragments->nearestIndex(s);
            if (i >= 0) take(fragments->point(i) - s);
            const int j = fragments->nearestIndex(e);
            if (j >= 0) take(fragments->point(j) - e);
        }
        if (std::fabs(d) > kEps && near(std::fabs(d))) {
            s += d;
            e += d;
        }
    }
    if (from) *from = s;
    if (to) *to = e;
    return 1;
}

} // namespace twtl
