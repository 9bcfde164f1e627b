// Hilbert Mosaic: cells switch from A to B along a Hilbert curve.
#include <cstring>

#include "transition.h"

// The curve procedures: each takes a level and walks the mask of the render call running on
// this thread.
XO_EXPORT void hilbert_a(int level);
XO_EXPORT void hilbert_b(int level);
XO_EXPORT void hilbert_c(int level);
XO_EXPORT void hilbert_d(int level);

TW_FORWARD(HilbertMosaic)

namespace {

using namespace tw;

Transition kHilbertMosaic = {
    .menu = "Transitions/Dissolve/Hilbert Mosaic",
    .sign = "Hilbert Mosaic (Vm plug-in SDK effect)",
    .description = "Vb becomes visible like a  hilbert mosaic.",
    .init = HilbertMosaicInit,
    .render = HilbertMosaicRenderVideoRT,
};

constexpr int kOrder = 2;

// The walk of one render call: mask flags (column * 16 + row), cursor and cells still to mark.
struct Walk {
    bool mask[256];
    int Q, P, R;
    bool done;
};
// Initial-exec TLS (from the loader's static reserve): the leak checker misreads the TLS blocks
// that the loader allocates for a library opened later, and crashes scanning them.
[[gnu::tls_model("initial-exec")]] thread_local Walk* t_walk = nullptr;

// One move of the cursor; marks the cell reached while cells remain.
void move(int dq, int dp)
{
    Walk* w = t_walk;
    if (!w || w->done) return;
    w->Q += dq;
    w->P += dp;
    if (w->R == 0) {
        w->done = true;
        return;
    }
    --w->R;
    if (w->Q >= 0 && w->Q < 16 && w->P >= 0 && w->P < 16) w->mask[w->Q * 16 + w->P] = true;
}

int drawHilbert(Frame& f)
{
    const int t = int(10000.0 * f.p);
    const int n = (t << (2 * kOrder)) / 10000;
    Walk w{};
    Walk* outer = t_walk;
    t_walk = &w;
    if (n > 0) {
        w.R = n - 1;
        w.mask[0] = true;
        hilbert_a(kOrder - 1);
    }
    t_walk = outer;
    for (int y = 0; y < f.H; ++y) {
        const int gy = (y << kOrder) / f.H;
        const uint32_t *a = f.rowA(y), *b = f.rowB(y);
        uint32_t* o = f.row(y);
        for (int x = 0; x < f.W; ++x) o[x] = w.mask[((x << kOrder) / f.W) * 16 + gy] ? b[x] : a[x];
    }
    return 1;
}

} // namespace

TW_CALLBACKS(HilbertMosaic, kHilbertMosaic, drawHilbert)

void hilbert_a(int l)
{
    if (l > 0) hilbert_b(l - 1);
    move(1, 0);
    if (l > 0) hilbert_a(l - 1);
    move(0, 1);
    if (l > 0) hilbert_a(l - 1);
    move(-1, 0);
    if (l > 0) hilbert_d(l - 1);
}

void hilbert_b(int l)
{
    if (l > 0) hilbert_a(l - 1);
    move(0, 1);
    if (l > 0) hilbert_b(l - 1);
    move(1, 0);
    if (l > 0) hilbert_b(l - 1);
    move(0, -1);
    if (l > 0) hilbert_c(l - 1);
}

void hilbert_c(int l)
{
    if (l > 0) hilbert_d(l - 1);
    move(-1, 0);
    if (l > 0) hilbert_c(l - 1);
    move(0, -1);
    if (l > 0) hilbert_c(l - 1);
    move(1, 0);
    if (l > 0) hilbert_b(l - 1);
}

void hilbert_d(int l)
{
    if (l > 0) hilbert_c(l - 1);
    move(0, -1);
    if (l > 0) hilbert_d(l - 1);
    move(-1, 0);
    if (l > 0) hilbert_d(l - 1);
    move(0, 1);
    if (l > 0) hilbert_a(l - 1);
}
