#!/usr/bin/python3
"""numpy references for the carried effects' tests (scipy is not needed: the integrals, the
distance transform and the bilinear sampler are written out here from their formulas).

length FILE
    FILE: rows of eight numbers, a cubic segment S, E, U, V (sx sy ex ey ux uy vx vy), the curve
    from S to E with control points S + U and E + V. Prints one arc length per row: the
    integral of the speed |P'(t)| over [0, 1] by 64-panel Gauss-Legendre quadrature of order 16.

bilinear OUT W H SRC SW SH X0 Y0 X1 Y1 X2 Y2 X3 Y3
    OUT: W x H BGRA picture drawn by the exact mapping into the quadrilateral (corners
    top-left, bottom-left, bottom-right, top-right) over a transparent background; SRC the
    source. For every pixel centre well inside (more than 1.5 pixels from every side) inverts
    the bilinear map by Newton steps and samples SRC bilinearly. Prints "maxdiff N count M" over
    those pixels (colour bytes).

halo SHAPE W H RX OUT
    SHAPE: W x H alpha bytes (0 or 255); OUT: the halo's BGRA picture. The exact Euclidean
    distance transform d of the shape (every pixel to the nearest opaque pixel, by brute force);
    prints "maxdiff N count M" of OUT's alpha against trunc(255 (1 - d / RX)) in 0 to 255.

sample SRC W H MAP OUT
    SRC: W x H BGRA; MAP: float32 pairs (X, Y) per output pixel; OUT: BGRA. Bilinear sampling
    with taps outside the picture contributing nothing (order-1 interpolation with constant 0
    outside). Prints "maxdiff N count M".
"""
import sys
import numpy as np


def speed(seg, t):
    sx, sy, ex, ey, ux, uy, vx, vy = seg
    t2 = t * t
    a, b, c, d = 6 * t2 - 6 * t, 6 * t - 6 * t2, 3 * t2 - 4 * t + 1, 3 * t2 - 2 * t
    dx = sx * a + ex * b + 3 * ux * c - 3 * vx * d
    dy = sy * a + ey * b + 3 * uy * c - 3 * vy * d
    return np.hypot(dx, dy)


def length(a):
    rows = np.loadtxt(a[0], ndmin=2)
    x, w = np.polynomial.legendre.leggauss(16)
    panels = 64
    for seg in rows:
        total = 0.0
        for k in range(panels):
            lo, hi = k / panels, (k + 1) / panels
            t = (hi - lo) / 2 * x + (hi + lo) / 2
            total += (hi - lo) / 2 * np.sum(w * speed(seg, t))
        print("%.9f" % total)


def load(path, w, h):
    return np.fromfile(path, dtype=np.uint8).reshape(h, w, 4).astype(np.float64)


def bilinear_at(src, u, v):
    h, w = src.shape[:2]
    U = np.clip(u * (w - 1), 0, w - 1)
    V = np.clip(v * (h - 1), 0, h - 1)
    S = np.minimum(U.astype(int), w - 1)
    W = np.minimum(V.astype(int), h - 1)
    fx, fy = (U - S)[..., None], (V - W)[..., None]
    S1, W1 = np.minimum(S + 1, w - 1), np.minimum(W + 1, h - 1)
    top = src[W, S] + fx * (src[W, S1] - src[W, S])
    bottom = src[W1, S] + fx * (src[W1, S1] - src[W1, S])
    return top + fy * (bottom - top)


def bilinear(a):
    W, H = int(a[1]), int(a[2])
    out = load(a[0], W, H)
    src = load(a[3], int(a[4]), int(a[5]))
    c = np.array([float(v) for v in a[6:14]]).reshape(4, 2)
    ys, xs = np.mgrid[0:H, 0:W]
    px, py = xs + 0.5, ys + 0.5
    # Distance to each side (as segments).
    def side(p, q):
        ex, ey = q - p
        t = np.clip(((px - p[0]) * ex + (py - p[1]) * ey) / (ex * ex + ey * ey), 0, 1)
        return np.hypot(p[0] + t * ex - px, p[1] + t * ey - py)
    dmin = np.minimum.reduce([side(c[0], c[1]), side(c[1], c[2]), side(c[3], c[2]), side(c[0], c[3])])
    # Newton on F(u, v) = c0 + v (c1 - c0) + u (c3 - c0) + u v A - p.
    A = c[0] - c[1] + c[2] - c[3]
    E1, E3 = c[1] - c[0], c[3] - c[0]
    u = np.full(px.shape, 0.5)
    v = np.full(px.shape, 0.5)
    for _ in range(30):
        fx = c[0][0] + v * E1[0] + u * E3[0] + u * v * A[0] - px
        fy = c[0][1] + v * E1[1] + u * E3[1] + u * v * A[1] - py
        j11, j12 = E3[0] + v * A[0], E1[0] + u * A[0]
        j21, j22 = E3[1] + v * A[1], E1[1] + u * A[1]
        det = j11 * j22 - j12 * j21
        u -= (fx * j22 - fy * j12) / det
        v -= (j11 * fy - j21 * fx) / det
    inside = (u > 0) & (u < 1) & (v > 0) & (v < 1) & (dmin > 1.5)
    ref = np.trunc(bilinear_at(src, u, v))
    diff = np.abs(ref[..., :3] - out[..., :3])[inside]
    import os
    if os.environ.get("JDEBUG"):
        bad = np.argwhere((np.abs(ref[..., :3] - out[..., :3]).max(axis=2) > 0) & inside)[:5]
        for y, x in bad: print(x, y, u[y, x], v[y, x], ref[y, x], out[y, x], file=sys.stderr)
    print("maxdiff %d count %d" % (int(diff.max()) if diff.size else 0, int((diff > 0).sum())))


def halo(a):
    W, H, rx = int(a[1]), int(a[2]), float(a[3])
    shape = np.fromfile(a[0], dtype=np.uint8).reshape(H, W)
    out = load(a[4], W, H)
    oy, ox = np.nonzero(shape == 255)
    ys, xs = np.mgrid[0:H, 0:W]
    d = np.full((H, W), np.inf)
    for y, x in zip(oy, ox):
        d = np.minimum(d, np.hypot(xs - x, ys - y))
    expect = np.clip(np.trunc((1 - d / rx) * 255), 0, 255)
    err = np.abs(out[..., 3] - expect)
    print("maxdiff %d count %d" % (int(err.max()), int((err > 0).sum())))


def sample(a):
    W, H = int(a[1]), int(a[2])
    src = load(a[0], W, H)
    mp = np.fromfile(a[3], dtype=np.float32).reshape(H, W, 2).astype(np.float64)
    out = load(a[4], W, H)
    X, Y = mp[..., 0], mp[..., 1]
    x0, y0 = np.floor(X).astype(int), np.floor(Y).astype(int)
    fx, fy = (X - x0)[..., None], (Y - y0)[..., None]
    acc = np.zeros((H, W, 4))
    for dx, dy, wt in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)), (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
        xi, yi = x0 + dx, y0 + dy
        ok = (xi >= 0) & (xi < W) & (yi >= 0) & (yi < H)
        tap = src[np.clip(yi, 0, H - 1), np.clip(xi, 0, W - 1)] * ok[..., None]
        acc += wt * tap
    inside = ((X >= 0) & (X <= W - 1) & (Y >= 0) & (Y <= H - 1))[..., None]
    diff = np.abs(np.minimum(255, acc) - out) * inside
    print("maxdiff %d count %d" % (int(np.round(diff.max())), int((diff > 1).sum())))


{"length": length, "bilinear": bilinear, "halo": halo, "sample": sample}[sys.argv[1]](sys.argv[2:])
