#!/usr/bin/env python3
"""Independent judge of the transitions: rebuilds frames from each transition's stated maths
(pixel by pixel, in the order the maths is given) and compares them with what the plug-in drew.

usage: transitions_judge.py CASES RAW
CASES holds one case a line: name|W|H|p|field=value,...  RAW holds the plug-in's frames one after
another (W x H little-endian 32-bit words each). Prints "case N mismatches M" for every case."""
import math
import sys

import numpy as np

M = 0xFFFFFFFF
POISON = 0xDEADBEEF
PEN = 0xFF000000  # the Init's black pen


def picture(w, h, seed):
    x = np.arange(w, dtype=np.uint64)[None, :]
    y = np.arange(h, dtype=np.uint64)[:, None]
    v = (x * 2654435761 + y * 40503 + seed * 97 + 17) & M
    v ^= v >> 13
    v = (v * 2246822519) & M
    v ^= v >> 16
    v[v == POISON] = 0
    return v.astype(np.uint32)


def f32(v):
    return float(np.float32(v))


def trunc(v):
    return int(v)


def cells(W, H, nx, ny):
    cw, ch = trunc(W / nx), trunc(H / ny)
    for j in range(ny):
        for i in range(nx):
            x0, y0 = i * cw, j * ch
            x1 = W if i == nx - 1 else x0 + cw
            y1 = H if j == ny - 1 else y0 + ch
            yield x0, x1, y0, y1, cw, ch


def dsin(d):
    d %= 360
    return 0.0 if d in (0, 180) else round(math.sin(math.radians(d)) * 1e6) / 1e6


def dcos(d):
    d %= 360
    return 0.0 if d in (90, 270) else round(math.cos(math.radians(d)) * 1e6) / 1e6


def mean(a, b):
    return ((a.astype(np.uint64) & b) + (((a ^ b) & 0xFEFEFEFE) >> 1)).astype(np.uint32)


def wipe(A, B, W, H, p, q):
    d, t = q.get("Direction", 0), q.get("BorderWidth", 0)
    nx = q.get("Divide_X", 1) if d in (0, 1) else 1
    ny = q.get("Divide_Y", 1) if d in (2, 3) else 1
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, nx, ny):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if d == 0:
                    e = trunc((x1 - x0) * p); qq = min(x0 + e + t, x1)
                    src = B if x < x0 + e else None if x < qq else A
                elif d == 1:
                    e = trunc((x1 - x0) * p); qq = max(x1 - e - t, x0)
                    src = A if x < qq else None if x < x1 - e else B
                elif d == 2:
                    e = trunc((y1 - y0) * p); qq = max(y1 - e - t, y0)
                    src = A if y < qq else None if y < y1 - e else B
                else:
                    e = trunc((y1 - y0) * p); qq = min(y0 + e + t, y1)
                    src = B if y < y0 + e else None if y < qq else A
                O[y, x] = PEN if src is None else src[y, x]
    return O


def band_bounds(i, n, size):
    lo = trunc(i * (size / n))
    hi = size if i == n - 1 else trunc((i + 1) * (size / n))
    return lo, hi


def band_wipe(A, B, W, H, p, q):
    n, vert = q.get("BandCount", 7), q.get("Direction", 0) == 1
    O = np.zeros_like(A)
    for i in range(n):
        if not vert:
            e = trunc(W * p); lo, hi = band_bounds(i, n, H)
            for y in range(lo, hi):
                for x in range(W):
                    b = x < e if i % 2 else x >= W - e
                    O[y, x] = B[y, x] if b else A[y, x]
        else:
            e = trunc(H * p); lo, hi = band_bounds(i, n, W)
            for x in range(lo, hi):
                for y in range(H):
                    b = y >= H - e if i % 2 else y < e
                    O[y, x] = B[y, x] if b else A[y, x]
    return O


def chess_wipe(A, B, W, H, p, q):
    d = q.get("Direction", 0)
    s = 8 / min(W, H)
    O = np.zeros_like(A)

    def board(y, x, v):
        return B[y, x] if (trunc(x * s + 0.5) + trunc(v * s + 0.5)) % 2 else A[y, x]
    for y in range(H):
        for x in range(W):
            if d in (0, 1):
                dd = 2 * W * p; v = H - 1 - y
                if d == 0:
                    if dd < W:
                        O[y, x] = board(y, x, v) if x < trunc(dd) else A[y, x]
                    else:
                        O[y, x] = B[y, x] if x < trunc(dd - W) else board(y, x, v)
                else:
                    if dd < W:
                        O[y, x] = A[y, x] if x < W - trunc(dd) else board(y, x, v)
                    else:
                        O[y, x] = board(y, x, v) if x < W - trunc(dd - W) else B[y, x]
            elif d == 2:
                dd = 2 * H * p
                if dd < H:
                    k = H - trunc(dd)
                    O[y, x] = A[y, x] if y < k else board(y, x, y)
                else:
                    k = H - trunc(dd - H)
                    O[y, x] = board(y, x, k - 1 - y) if y < k else B[y, x]
            else:
                dd = 2 * H * p
                if dd < H:
                    e = trunc(dd)
                    O[y, x] = board(y, x, e - 1 - y) if y < e else A[y, x]
                else:
                    e = trunc(dd - H)
                    O[y, x] = B[y, x] if y < e else board(y, x, H - 1 - y + e)
    return O


def windscreen(A, B, W, H, p, q):
    top, t = q.get("WiperDir", 0) == 0, q.get("BorderWidth", 0)
    a = trunc(360 * p)
    if a == 0:
        return A.copy()
    if a == 360:
        return B.copy()
    Mn = mean(A, B)
    if a == 180:
        return Mn
    O = np.zeros_like(A)
    for x0, x1, y0, y1, cw, _ in cells(W, H, q.get("Divide_X", 1), q.get("Divide_Y", 1)):
        xc = x0 + (cw >> 1)
        for y in range(y0, y1):
            k = y1 - y if top else y - y0
            for x in range(x0, x1):
                def arm(b, e, ahead):
                    w = trunc((t * 0.5) / dsin(b) + 0.5)
                    if x < e - w:
                        return Mn[y, x]
                    if x >= e + w:
                        return ahead[y, x]
                    return PEN
                if a < 90:
                    e = xc - trunc(k * (dcos(a) / dsin(a)))
                    O[y, x] = arm(a, e, A) if x < xc else A[y, x]
                elif a < 180:
                    b = 180 - a; e = xc + trunc(k * (dcos(b) / dsin(b)))
                    O[y, x] = Mn[y, x] if x < xc else arm(b, e, A)
                elif a < 270:
                    b = a - 180; e = xc + trunc(k * (dcos(b) / dsin(b)))
                    O[y, x] = Mn[y, x] if x < xc else arm(b, e, B)
                else:
                    b = 360 - a; e = xc - trunc(k * (dcos(b) / dsin(b)))
                    O[y, x] = arm(b, e, B) if x < xc else B[y, x]
    return O


def push(A, B, W, H, p, q):
    d, t = q.get("Direction", 0), q.get("BorderWidth", 0)
    nx = q.get("Divide_X", 1) if d in (0, 1) else 1
    ny = q.get("Divide_Y", 1) if d in (2, 3) else 1
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, nx, ny):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if d == 0:
                    e = trunc((x1 - x0) * p); qq = min(x0 + e + t, x1)
                    O[y, x] = B[y, x1 - e + (x - x0)] if x < x0 + e else PEN if x < qq else A[y, x0 + (x - qq)]
                elif d == 1:
                    e = trunc((x1 - x0) * p); qq = max(x1 - e - t, x0)
                    O[y, x] = A[y, x + e] if x < qq else PEN if x < x1 - e else B[y, x0 + x - (x1 - e)]
                elif d == 2:
                    e = trunc((y1 - y0) * p); qq = max(y1 - e - t, y0)
                    O[y, x] = A[y + e, x] if y < qq else PEN if y < y1 - e else B[y0 + y - (y1 - e), x]
                else:
                    e = trunc((y1 - y0) * p); qq = min(y0 + e + t, y1)
                    O[y, x] = B[y1 - e + (y - y0), x] if y < y0 + e else PEN if y < qq else A[y - e, x]
    return O


def band_push(A, B, W, H, p, q):
    n, vert = q.get("BandCount", 7), q.get("Direction", 0) == 1
    O = np.zeros_like(A)
    for i in range(n):
        if not vert:
            e = trunc(W * p); lo, hi = band_bounds(i, n, H)
            for y in range(lo, hi):
                for x in range(W):
                    if i % 2:
                        O[y, x] = B[y, x + W - e] if x < e else A[y, x - e]
                    else:
                        O[y, x] = A[y, x + e] if x < W - e else B[y, x - (W - e)]
        else:
            e = trunc(H * p); lo, hi = band_bounds(i, n, W)
            for x in range(lo, hi):
                for y in range(H):
                    if i % 2:
                        O[y, x] = A[y + e, x] if y < H - e else B[y - (H - e), x]
                    else:
                        O[y, x] = B[y + H - e, x] if y < e else A[y - e, x]
    return O


def center_zoom(A, B, W, H, p, q):
    z, t = q.get("ZoomType", 0), q.get("BorderWidth", 0)
    pf = f32(p)
    f = pf if z == 0 else 1 - pf
    inv = 1 / f if f > 0 else 0
    y0 = trunc(H * (1 - f) * 0.5); y1 = y0 + trunc(H * f)
    x0 = trunc((1 - f) * W * 0.5); x1 = x0 + trunc(W * f)
    O = np.zeros_like(A)
    for y in range(H):
        for x in range(W):
            if z == 0:
                if y < y0 - t or y >= y1 + t or x < x0 - t or x >= x1 + t:
                    O[y, x] = A[y, x]
                elif y < y0 or y >= y1 or x < x0 or x >= x1:
                    O[y, x] = PEN
                else:
                    O[y, x] = B[trunc((y - y0) * inv), trunc((x - x0) * inv)]
            else:
                if y0 - t < y < y1 + t and x0 - t < x < x1 + t:
                    if y >= y1 or y <= y0 or x >= x1 or x <= x0:
                        O[y, x] = PEN
                    else:
                        O[y, x] = A[trunc((y - y0) * inv), trunc((x - x0) * inv)]
                else:
                    O[y, x] = B[y, x]
    return O


def corner_zoom(A, B, W, H, p, q):
    z, t, c = q.get("ZoomType", 0), q.get("BorderWidth", 0), q.get("Corner", 0)
    t2 = t + 1 if t > 0 else 0
    f = p if z == 0 else 1 - p
    inv = 1 / f if f > 0 else 0
    Op, I = (A, B) if z == 0 else (B, A)
    if c == 0:
        r0, r1, c0, c1 = trunc(H * (1 - f)), H, 0, trunc(W * f)
        fr0, fr1, fc0, fc1 = max(r0 - t2, 0), H, 0, min(c1 + t2, W)
    elif c == 1:
        r0, r1, c0, c1 = trunc(H * (1 - f)), H, trunc(W * (1 - f)), W
        fr0, fr1, fc0, fc1 = max(r0 - t2, 0), H, max(c0 - t2, 0), W
    elif c == 2:
        r0, r1, c0, c1 = 0, trunc(H * f), 0, trunc(W * f)
        fr0, fr1, fc0, fc1 = 0, min(r1 + t2, H), 0, min(c1 + t2, W)
    else:
        r0, r1, c0, c1 = 0, trunc(H * f), trunc(W * (1 - f)), W
        fr0, fr1, fc0, fc1 = 0, min(r1 + t2, H), max(c0 - t2, 0), W
    O = np.zeros_like(A)
    for y in range(H):
        for x in range(W):
            if y < fr0 or y >= fr1 or x < fc0 or x >= fc1:
                O[y, x] = Op[y, x]
            elif y < r0 or y >= r1 or x < c0 or x >= c1:
                O[y, x] = PEN
            else:
                O[y, x] = I[trunc((y - r0) * inv), trunc((x - c0) * inv)]
    return O


def zoom_out(A, B, W, H, p, q):
    cx, cy = trunc(W * 100 / 200.0), trunc(H * 100 / 200.0)
    z = f32(30 * p) + 1
    src, k = (B, 1 / (32 - z)) if z > 16 else (A, 1 / z)
    O = np.zeros_like(A)
    for y in range(H):
        sy = trunc(y * k + cy * (1 - k))
        # The source column is a running sum in extended precision, as the maths gives it.
        sx = np.longdouble(cx * (1 - k))
        for x in range(W):
            O[y, x] = src[sy, int(sx)]
            sx += np.longdouble(k)
    return O


def slide(A, B, W, H, p, q):
    d, t = q.get("Direction", 0), q.get("BorderWidth", 0)
    nx = q.get("Divide_X", 1) if d in (0, 1) else 1
    ny = q.get("Divide_Y", 1) if d in (2, 3) else 1
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, nx, ny):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if d == 0:
                    e = trunc((x1 - x0) * p); qq = min(x0 + e + t, x1)
                    O[y, x] = B[y, x + x1 - e - x0] if x < x0 + e else PEN if x < qq else A[y, x]
                elif d == 1:
                    e = trunc((x1 - x0) * p); qq = max(x1 - e - t, x0)
                    O[y, x] = A[y, x] if x < qq else PEN if x < x1 - e else B[y, x - (x1 - e - x0)]
                elif d == 2:
                    e = trunc((y1 - y0) * p); qq = max(y1 - e - t, y0)
                    O[y, x] = A[y, x] if y < qq else PEN if y < y1 - e else B[y - (y1 - e - y0), x]
                else:
                    e = trunc((y1 - y0) * p); qq = min(y0 + e + t, y1)
                    O[y, x] = B[y + y1 - e - y0, x] if y < y0 + e else PEN if y < qq else A[y, x]
    return O


def inset(A, B, W, H, p, q):
    c, t = q.get("Direction", 0), q.get("BorderWidth", 0)
    top, left = c in (0, 1), c in (0, 2)
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, q.get("Divide_X", 1), q.get("Divide_Y", 1)):
        cw, ch = x1 - x0, y1 - y0
        if c == 0:
            ex, ey = trunc(f32(cw * p + 0.5)), trunc(f32(ch * p + 0.5))
        else:
            ex, ey = trunc(f32(cw * p)), trunc(f32(ch * p))
        bx = x0 if left else x1 - ex
        by = y1 - ey if top else y0
        sx = x1 - ex if left else x0
        sy = y0 if top else y1 - ey
        px0, px1 = (x0, min(x0 + ex + t, x1)) if left else (max(x1 - ex - t, x0), x1)
        py0, py1 = (max(y1 - ey - t, y0), y1) if top else (y0, min(y0 + ey + t, y1))
        for y in range(y0, y1):
            for x in range(x0, x1):
                if bx <= x < bx + ex and by <= y < by + ey:
                    O[y, x] = B[sy + (y - by), sx + (x - bx)]
                elif px0 <= x < px1 and py0 <= y < py1:
                    O[y, x] = PEN
                else:
                    O[y, x] = A[y, x]
    return O


def cross_split(A, B, W, H, p, q):
    close, t = q.get("Direction", 0) == 1, q.get("BorderWidth", 0)
    w = t + 2 if t > 0 else 0
    qq = 1 - p if close else p
    if close:
        A, B = B, A
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, q.get("Divide_X", 1), q.get("Divide_Y", 1)):
        cw, ch = x1 - x0, y1 - y0
        ox, oy = trunc(f32(cw * qq)), trunc(f32(ch * qq))
        gx0, gx1 = (cw - ox) // 2, trunc((cw + ox) * 0.5 + 0.5)
        gy0, gy1 = (ch - oy) // 2, trunc((ch + oy) * 0.5 + 0.5)
        hx, hy = ox // 2, oy // 2
        for y in range(y0, y1):
            for x in range(x0, x1):
                lx, ly = x - x0, y - y0
                if gy0 + w <= ly < gy1 - w or gx0 + w <= lx < gx1 - w:
                    O[y, x] = B[y, x]
                elif gy0 <= ly < gy1 or gx0 <= lx < gx1:
                    O[y, x] = PEN
                else:
                    O[y, x] = A[y + hy if ly < gy0 else y - hy, x + hx if lx < gx0 else x - hx]
    return O


def sliding_doors(A, B, W, H, p, q):
    vert, t = q.get("Direction", 0) == 1, q.get("BorderWidth", 0)
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, q.get("Divide_X", 1), q.get("Divide_Y", 1)):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if not vert:
                    h = (x1 - x0) // 2; o = trunc(f32(h * p)); l, r = x0 + h - o, x0 + h + o
                    v, lo, hi = x, x0, x1
                else:
                    h = (y1 - y0) // 2; o = trunc(f32(h * p)); l, r = y0 + h - o, y0 + h + o
                    v, lo, hi = y, y0, y1
                if v < max(l - t, lo):
                    O[y, x] = A[y, x + o] if not vert else A[y + o, x]
                elif v < l:
                    O[y, x] = PEN
                elif v < r:
                    O[y, x] = B[y, x]
                elif v < min(r + t, hi):
                    O[y, x] = PEN
                else:
                    O[y, x] = A[y, x - o] if not vert else A[y - o, x]
    return O


def band_slide(A, B, W, H, p, q):
    n, vert = q.get("BandCount", 7), q.get("Direction", 0) == 1
    O = np.zeros_like(A)
    for k in range(n):
        if not vert:
            e = trunc(W * p); lo, hi = band_bounds(k, n, H)
            for y in range(lo, hi):
                for x in range(W):
                    if k % 2 == 0:
                        O[y, x] = A[y, x] if x < W - e else B[y, x - (W - e)]
                    else:
                        O[y, x] = B[y, x + W - e] if x < e else A[y, x]
        else:
            e = trunc(H * p); lo, hi = band_bounds(k, n, W)
            for x in range(lo, hi):
                for y in range(H):
                    if k % 2 == 0:
                        O[y, x] = B[y + H - e, x] if y < e else A[y, x]
                    else:
                        O[y, x] = A[y, x] if y < H - e else B[y - (H - e), x]
    return O


def swap(A, B, W, H, p, q):
    vert = q.get("Direction", 0) == 1
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, q.get("Divide_X", 1), q.get("Divide_Y", 1)):
        for y in range(y0, y1):
            for x in range(x0, x1):
                if not vert:
                    s = trunc(f32((x1 - x0) * p)); m = (x1 - x0) // 2
                    if s <= m:
                        O[y, x] = A[y, x + s] if x < x1 - s else B[y, x - s]
                    else:
                        u = (x1 - x0) - s
                        O[y, x] = A[y, x + u] if x < x0 + u else B[y, x - u]
                else:
                    s = trunc(f32((y1 - y0) * p)); m = (y1 - y0) // 2
                    if s <= m:
                        O[y, x] = A[y + s, x] if y < y1 - s else B[y - s, x]
                    else:
                        u = (y1 - y0) - s
                        O[y, x] = A[y + u, x] if y < y0 + u else B[y - u, x]
    return O


def sliding_boxes(A, B, W, H, p, q):
    s = trunc(W * 0.125 + 0.5)
    L = [W - k * s for k in range(8)]
    T = 8 * W - 28 * s
    D = trunc(f32(T * p))
    k, before = 0, 0
    while k < 7 and D > before + L[k]:
        before += L[k]; k += 1
    r, E = D - before, L[k]
    O = np.zeros_like(A)
    for y in range(H):
        for x in range(W):
            if x >= E:
                O[y, x] = B[y, x]
            elif x >= r:
                O[y, x] = A[y, x]
            elif r > s:
                O[y, x] = A[y, x] if x < r - s else B[y, x + W - (k + 1) * s - (r - s)]
            else:
                O[y, x] = B[y, x + W - k * s - r]
    return O


def sliding_quarters(A, B, W, H, p, q):
    n = H
    hw, hh = W // 2, n // 2
    X, Y = trunc(2 * W * p), trunc(p * (2 * n))
    if X <= hw:
        ph, mx, my = 1, X, Y
    elif X <= W:
        ph, mx, my = 2, X - hw, Y - hh
    elif X <= W + hw:
        ph, mx, my = 3, X - W, Y - n
    else:
        ph, mx, my = 4, X - (W + hw), Y - (n + hh)
    quarters = [(0, hw, 0, hh), (hw, W, hh, n), (hw, W, 0, hh), (0, hw, hh, n)]
    O = np.zeros_like(A)
    for i, (qx0, qx1, qy0, qy1) in enumerate(quarters):
        X1, Y1 = min(max(mx, 0), qx1 - qx0), min(max(my, 0), qy1 - qy0)
        for y in range(qy0, qy1):
            for x in range(qx0, qx1):
                if i + 1 < ph:
                    O[y, x] = B[y, x]
                elif i + 1 > ph:
                    O[y, x] = A[y, x]
                elif i == 0 and x < hw - X1 and y < hh - Y1:
                    O[y, x] = A[y + Y1, x + X1]
                elif i == 1 and x >= hw + X1 and y >= hh + Y1:
                    O[y, x] = A[y - Y1, x - X1]
                elif i == 2 and x >= hw + X1 and y < hh - Y1:
                    O[y, x] = A[y + Y1, x - X1]
                elif i == 3 and x < hw - X1 and y >= hh + Y1:
                    O[y, x] = A[y - Y1, x + X1]
                else:
                    O[y, x] = B[y, x]
    return O


def rotation(A, B, W, H, p, q):
    right = q.get("Direction", 0) == 1
    a = (3.141592653589793 * p) * 0.5
    if a == 0:
        return A.copy()
    if a == 1.5707963267948966:
        return B.copy()
    s, c, t = math.sin(a), math.cos(a), math.tan(a)
    u = 1 / t
    Y0 = trunc(H - W * s + 0.5)
    X0 = trunc(W - W * c + 0.5) if right else trunc(W * c + 0.5)
    O = np.zeros_like(A)
    for y in range(H):
        v = H - 1 - y
        for x in range(W):
            if not right:
                side = x <= trunc(X0 - (Y0 - 1 - y) * t + 0.5) if y < Y0 else x < trunc(v * u + 0.5)
                sx, sy = trunc(x * c + v * s + 0.5), trunc((H - 1) + x * s - v * c + 0.5)
            else:
                m = W - 1 - x
                side = x >= trunc(X0 + (Y0 - 1 - y) * t + 0.5) if y < Y0 else x > trunc((W - 1) - v * u + 0.5)
                sx, sy = trunc((W - 1) - m * c - v * s + 0.5), trunc((H - 1) + m * s - v * c + 0.5)
            O[y, x] = A[sy, sx] if side and 0 <= sx < W and 0 <= sy < H else B[y, x]
    return O


def flying_carpet(A, B, W, H, p, q):
    rl, aa = q.get("Direction", 0) == 1, q.get("Anti-Aliasing", 0) != 0
    K = trunc(1024 - f32(1024 * p))
    e = trunc(f32(p * W))
    g = f32(H / 10)
    om = f32(K * f32(3.14159) * 0.015625 / W)
    O = A.copy()
    for r in range(H):
        for x in (range(W - e, W) if rl else range(e)):
            w = f32(g * math.sin(((W - x) if rl else x) * om))
            d = trunc(w); sr = r + d
            c = x - (W - e) if rl else x + W - e
            if 0 < sr < H - 1 or (sr in (0, H - 1) and not aa):
                O[r, x] = B[sr, c]
            elif sr in (0, H - 1):
                f = min(max(w - d, 0.0), 1.0)
                out = 0
                for sh in (0, 8, 16, 24):
                    ba, bb = (int(A[r, x]) >> sh) & 255, (int(B[sr, c]) >> sh) & 255
                    out |= min(max(trunc((ba - bb) * f + bb), 0), 255) << sh
                O[r, x] = out
    return O


def spiral(A, B, W, H, p, q):
    lw = q.get("Line width", 8)
    R = math.ceil(H / (2 * lw))

    def legs(k):
        o = (k - 1) * lw
        return o, [max(W - 2 * o, 0), max(H - 2 * o - lw, 0), max(W - 2 * o - lw, 0), max(H - 2 * o - 2 * lw, 0)]
    T = sum(sum(legs(k)[1]) for k in range(1, R + 1))
    D = trunc(f32(T * p))
    if D >= T:
        return B.copy()
    k, before = 1, 0
    while D >= before + sum(legs(k)[1]):
        before += sum(legs(k)[1]); k += 1
    mask = np.zeros((H, W), bool)
    fw = (k - 1) * lw
    for y in range(H):
        for x in range(W):
            mask[y, x] = min(x, W - 1 - x, y, H - 1 - y) < fw
    o, L = legs(k)
    r = D - before

    def rect(xa, xb, ya, yb):
        mask[max(ya, 0):max(min(yb, H), 0), max(xa, 0):max(min(xb, W), 0)] = True
    for i in range(4):
        if r <= 0:
            break
        nn = min(r, L[i]); r -= L[i]
        if i == 0:
            rect(o, o + nn, o, o + lw)
        elif i == 1:
            rect(W - o - lw, W - o, o + lw, o + lw + nn)
        elif i == 2:
            rect(W - o - lw - nn, W - o - lw, H - o - lw, H - o)
        else:
            rect(o, o + lw, H - o - lw - nn, H - o - lw)
    return np.where(mask, B, A)


def stretch(A, B, W, H, p, q, cube):
    if p <= 0:
        return A.copy()
    if p >= 1:
        return B.copy()
    mode, w = q.get("Direction", 0), q.get("BorderWidth", 0)
    pf = f32(p)
    ip, iq = 1 / pf, 1 / (1 - pf)
    t1 = t2 = 0
    if cube:
        ip, iq = f32(ip), f32(iq)
        a1, a2 = trunc((1 - pf) * 45), trunc(pf * 45)
        t1, t2 = f32(dsin(a1) / dcos(a1)), f32(dsin(a2) / dcos(a2))
    horiz = mode in (0, 1)
    nx, ny = (q.get("Divide_X", 1), 1) if horiz else (1, q.get("Divide_Y", 1))
    O = np.zeros_like(A)
    for x0, x1, y0, y1, _, _ in cells(W, H, nx, ny):
        cw, ch = x1 - x0, y1 - y0
        sh, sv = trunc(cw * pf), trunc(ch * pf)
        for y in range(y0, y1):
            for x in range(x0, x1):
                v, lo, hi, n = (x, x0, x1, sh) if horiz else (y, y0, y1, sv)
                if mode in (0, 3):
                    bb = (lo, lo + n); pen = (lo + n, min(lo + n + w, hi)); ab = (pen[1], hi)
                    bdist, adist = v - lo, hi - v
                else:
                    bb = (hi - n, hi); pen = (max(hi - n - w, lo), hi - n); ab = (lo, pen[0])
                    bdist, adist = hi - v, v - lo
                if bb[0] <= v < bb[1]:
                    pic, k, inv, d = B, v - bb[0], ip, t1 * bdist
                elif pen[0] <= v < pen[1]:
                    O[y, x] = PEN
                    continue
                else:
                    pic, k, inv, d = A, v - ab[0], iq, t2 * adist
                s = lo + trunc(k * inv)
                if horiz:
                    sy = trunc((d + y) * (ch / (ch + 2 * d))) if cube else y
                    O[y, x] = pic[sy, s]
                else:
                    sx = trunc((d + x) * (cw / (cw + 2 * d))) if cube else x
                    O[y, x] = pic[s, sx]
    return O


# --- Dissolves -----------------------------------------------------------------------------

import ctypes

LIBC = ctypes.CDLL(None)


def fade(A, B, W, H, p, q):
    # trunc(v * 256) of the host's curve at p, handed over by the test.
    w = 256 - q["Weight256"]
    a, b = A.view(np.uint8).astype(np.uint32), B.view(np.uint8).astype(np.uint32)
    return ((a * w + b * (256 - w)) >> 8).astype(np.uint8).view(np.uint32).reshape(H, W)


DITHER = [40, 37, 67, 43, 16, 64, 10, 70, 13, 39, 36, 66, 42, 15, 63, 9, 69, 12, 49, 46, 76,
          52, 25, 73, 19, 79, 22, 41, 38, 68, 44, 17, 65, 11, 71, 14, 32, 29, 59, 35, 8, 56,
          2, 62, 5, 48, 45, 75, 51, 24, 72, 18, 78, 21, 30, 27, 57, 33, 6, 54, 0, 60, 3, 50,
          47, 77, 53, 26, 74, 20, 80, 23, 31, 28, 58, 34, 7, 55, 1, 61, 4]
RANDOM = [[4, 15, 1, 7, 14, 5, 3, 13, 11, 12, 2, 9, 0, 6, 8, 10],
          [11, 8, 15, 1, 9, 4, 13, 7, 2, 12, 5, 14, 3, 10, 6, 0],
          [6, 12, 11, 0, 14, 4, 3, 8, 1, 15, 2, 9, 7, 13, 10, 5]]
MOSAIC = [38, 58, 13, 15, 51, 27, 10, 19, 86, 49, 67, 84, 60, 25, 43, 89, 83, 37, 66, 78,
          95, 54, 31, 45, 82, 5, 94, 53, 61, 96, 28, 88, 85, 6, 65, 3, 62, 34, 20, 44,
          18, 22, 57, 79, 70, 59, 48, 29, 90, 16, 14, 81, 33, 36, 71, 75, 93, 39, 21, 2,
          17, 74, 73, 56, 97, 91, 99, 26, 52, 80, 76, 87, 23, 98, 11, 46, 63, 41, 7, 42,
          47, 92, 35, 64, 40, 50, 68, 9, 77, 69, 12, 55, 0, 30, 4, 32, 72, 1, 8, 24]


def dither(A, B, W, H, p, q):
    n = min(trunc(p * 81) + 1, 81)
    O = A.copy()
    for by in range(0, H, 9):
        for bx in range(0, W, 9):
            for k in range(n):
                e = DITHER[k]
                x, y = bx + e % 9, by + e // 9
                if x < W and y < H:
                    O[y, x] = B[y, x]
    return O


def random_dissolve(A, B, W, H, p, q):
    LIBC.srand(1)   # as the test seeds it before each render
    n = trunc(p * 16)
    if p > 0.5:
        O, n, src = B.copy(), 16 - n, A
    else:
        O, src = A.copy(), B
    for by in range(0, H, 4):
        for bx in range(0, W, 4):
            for k in range(n):
                e = RANDOM[LIBC.rand() % 3][k]
                x, y = bx + e % 4, by + e // 4
                if x < W and y < H:
                    O[y, x] = src[y, x]
    return O


def chaotic(A, B, W, H, p, q):
    O = np.full_like(A, 0xFF9B9B9B)
    qf = f32(p)
    f = 4 * qf * qf * (1 - qf) * (1 - qf)
    u = [1977]

    def draw():
        u[0] = (u[0] * 1664525 + 1013904223) & M
        bits = (u[0] & 0x7FFFFF) | 0x3F800000
        return float(np.float32(np.array([bits], dtype=np.uint32).view(np.float32)[0] - np.float32(1)))
    for y in range(H - 1, -1, -1):
        for x in range(W - 1, -1, -1):
            r1, r2, r3, r4 = draw(), draw(), draw(), draw()
            nx = trunc(x - ((x - (W >> 1)) - (r3 * r3 - r4 * r4) * W) * f)
            ny = trunc(y - ((r1 * r1 - r2 * r2) * H - ((H >> 1) - y)) * f)
            if 0 <= nx < W and 0 <= ny < H:
                a, b = int(A[y, x]), int(B[y, x])
                v = 0
                for s in (0, 8, 16, 24):
                    ab, bb = a >> s & 255, b >> s & 255
                    v |= trunc(ab + (bb - ab) * qf) << s
                O[ny, nx] = v
    return O


def mosaic(A, B, W, H, p, q):
    n = min(trunc(p * 100) + 1, 100)
    tw, th = W / 10, H / 10
    O = np.zeros_like(A)
    oy = 0
    while oy < th:
        ox = 0
        while ox < tw:
            for k in range(100):
                e = MOSAIC[k]
                x, y = ox + trunc((e % 10) * tw), oy + trunc((e // 10) * th)
                if x < W and y < H:
                    O[y, x] = (B if k < n else A)[y, x]
            ox += 1
        oy += 1
    return O


def plasma(A, B, W, H, p, q):
    d, c = q.get("DARK2LIGHT", 1), q.get("VA_CUT", 1)
    T = trunc(p * 25500)
    if d == 0:
        T = 25500 - T
    K = (A if c else B).astype(np.int64)
    L = 11 * (K & 255) + 59 * (K >> 8 & 255) + 30 * (K >> 16 & 255)
    if c:
        m = (L < T) if d else (L > T)
    else:
        m = (L <= T) if d else (L >= T)
    return np.where(m, B, A)


# --- Smouldering Paper ---------------------------------------------------------------------

def paper_map(W, H, accident, variation):
    LIBC.srand(variation)
    m = np.zeros((H, W), dtype=np.int64)

    def draw():
        return trunc(LIBC.rand() * 65535 / 2147483647)
    m[0, 0] = draw(); m[0, W - 1] = draw(); m[H - 1, 0] = draw(); m[H - 1, W - 1] = draw()
    stack = [(0, 0, W - 1, H - 1)]
    # Depth first in the stated order: the stack takes the quarters in reverse.
    while stack:
        x0, y0, x1, y1 = stack.pop()
        if x1 - x0 < 2 and y1 - y0 < 2:
            continue
        xm, ym = (x0 + x1) // 2, (y0 + y1) // 2
        d = trunc(accident * (((y1 - y0) * 0.5) / H + ((x1 - x0) * 0.5) / W))
        w = 256 - d
        for (x, y, a, b) in ((x0, ym, (x0, y0), (x0, y1)), (x1, ym, (x1, y0), (x1, y1)),
                             (xm, y0, (x0, y0), (x1, y0)), (xm, y1, (x0, y1), (x1, y1))):
            if m[y, x] == 0:
                r = draw()
                m[y, x] = (((m[a[1], a[0]] + m[b[1], b[0]]) * w // 2 + r * d) >> 8) & 0xFFFF
        if m[ym, xm] == 0:
            LIBC.rand()
            m[ym, xm] = (m[ym, x0] + m[ym, x1] + m[y0, xm] + m[y1, xm]) >> 2
        for r in reversed([(x0, ym, xm, y1), (xm, ym, x1, y1), (x0, y0, xm, ym), (xm, y0, x1, ym)]):
            stack.append(r)
    return m


def smouldering(A, B, W, H, p, q):
    m = paper_map(W, H, 128, q.get("Variations of Transition", 2002))
    T = trunc(65535 * p)
    O = np.where(m > T + 1000, A, B).astype(np.uint32)
    band = (m <= T + 1000) & (m >= T - 1000)
    for y, x in zip(*np.nonzero(band)):
        f = (int(m[y, x]) - T + 1000) / 2000
        v = 0
        for s, c1, c2 in ((0, 170, 0), (8, 170, 0), (16, 170, 0), (24, 255, 255)):
            v |= trunc(c2 + (c1 - c2) * f) << s
        O[y, x] = v
    return O


# --- Iris family ---------------------------------------------------------------------------

def iris_setup(W, H, q):
    nx, ny = q.get("Divide_X", 1), q.get("Divide_Y", 1)
    cw0, ch0 = trunc(W / nx), trunc(H / ny)
    close = q.get("Direction", 0) == 1
    return nx, ny, cw0, ch0, cw0 // 2, ch0 // 2, close


def iris_cells(W, H, nx, ny, cw0, ch0):
    for i in range(nx):
        for j in range(ny):
            x0, y0 = i * cw0, j * ch0
            yield x0, (W if i == nx - 1 else x0 + cw0), y0, (H if j == ny - 1 else y0 + ch0)


def iris_put(A, B, close, region):
    out_pic, in_pic = (B, A) if close else (A, B)
    return np.where(region == 2, in_pic, np.where(region == 1, np.uint32(PEN), out_pic))


def iris_generic(A, B, W, H, p, q, shape):
    nx, ny, cw0, ch0, hw, hh, close = iris_setup(W, H, q)
    region = np.zeros((H, W), dtype=np.int64)
    for x0, x1, y0, y1 in iris_cells(W, H, nx, ny, cw0, ch0):
        X = np.arange(x0, x1)[None, :]
        Y = np.arange(y0, y1)[:, None]
        region[y0:y1, x0:x1] = shape(X, Y, x0, x1, y0, y1, cw0, ch0, hw, hh, close)
    return iris_put(A, B, close, region)


def pen3(q):
    b = q.get("BorderWidth", 0)
    return b + 2 if b else 0


def iris_cross(A, B, W, H, p, q):
    w = pen3(q)

    def shape(X, Y, x0, x1, y0, y1, cw0, ch0, hw, hh, close):
        cw, ch = x1 - x0, y1 - y0
        a, b = trunc(f32(cw * p)), trunc(f32(ch * p))
        if close:
            a, b = cw - a, ch - b
        L, R, T, Bt = (cw - a) // 2, (cw + a + 1) // 2, (ch - b) // 2, (ch + b + 1) // 2
        rx, ry = X - x0, Y - y0
        outer = ((rx >= L) & (rx < R)) | ((ry >= T) & (ry < Bt))
        inner = ((rx >= L + w) & (rx < R - w)) | ((ry >= T + w) & (ry < Bt - w))
        return np.where(~outer, 0, np.where(inner, 2, 1))
    return iris_generic(A, B, W, H, p, q, shape)


def iris_diamond(A, B, W, H, p, q):
    w = pen3(q)

    def shape(X, Y, x0, x1, y0, y1, cw0, ch0, hw, hh, close):
        R = f32(math.sqrt(((cw0 * cw0) // 4 + (ch0 * ch0) // 4) / 0.71))
        r = trunc(f32(p * R))
        if close:
            r = trunc(R - r)
        d = np.abs(2 * (X - (x0 + hw)) + 1) + 2 * np.abs(Y - (y0 + hh))
        return np.where(d < 2 * r, 2, np.where(d < 2 * (r + w), 1, 0))
    return iris_generic(A, B, W, H, p, q, shape)


def iris_squared(A, B, W, H, p, q):
    w = pen3(q)

    def shape(X, Y, x0, x1, y0, y1, cw0, ch0, hw, hh, close):
        hx, hy = trunc(f32(cw0 * 0.5 * p)), trunc(f32(p * ch0 * 0.5))
        if close:
            hx, hy = trunc(cw0 * 0.5 - hx), trunc(ch0 * 0.5 - hy)
        cx, cy = x0 + hw, y0 + hh
        inner = (X >= cx - hx) & (X < cx + hx) & (Y >= cy - hy) & (Y < cy + hy)
        outer = (X >= cx - hx - w) & (X < cx + hx + w) & (Y >= cy - hy - w) & (Y < cy + hy + w)
        return np.where(inner, 2, np.where(outer, 1, 0))
    return iris_generic(A, B, W, H, p, q, shape)


STAR_AX = [0, 0.587, 0.951, 0.951, 0.587, 0, -0.587, -0.951, -0.951, -0.587]
STAR_AY = [1, 0.809, 0.309, -0.309, -0.809, -1, -0.809, -0.309, 0.309, 0.809]


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def star_inside(x0, y1, hw, hh, po, pi, x, y):
    X = [x0 + trunc(hw + STAR_AX[k] * (pi if k % 2 else po)) for k in range(10)]
    Y = [y1 - trunc(hh - STAR_AY[k] * (pi if k % 2 else po)) for k in range(10)]
    c = 0
    for k in range(10):
        m = 9 if k == 0 else k - 1
        if (Y[k] <= y < Y[m]) or (Y[m] <= y < Y[k]):
            if x < X[k] + cdiv((X[m] - X[k]) * (y - Y[k]), Y[m] - Y[k]):
                c += 1
    return c % 2 == 1


def box(O, W, H, x, y, k):
    h = k // 2
    s = [0, 0, 0]
    for dy in range(-h, h + 1):
        for dx in range(-h, h + 1):
            v = int(O[min(max(y + dy, 0), H - 1), min(max(x + dx, 0), W - 1)])
            s[0] += v & 255; s[1] += v >> 8 & 255; s[2] += v >> 16 & 255
    n = k * k
    return (s[0] // n) | (s[1] // n) << 8 | (s[2] // n) << 16 | 0xFF000000


def iris_star(A, B, W, H, p, q):
    nx, ny, cw0, ch0, hw, hh, close = iris_setup(W, H, q)
    bw = q.get("BorderWidth", 0)
    R = max(cw0 * 0.5 / 0.951, ch0 * 0.5 / 0.809)
    r = trunc(R * p)
    if close:
        r = trunc(R - r)
    k = {1: 5, 2: 9, 3: 13}.get(q.get("SmoothingFactor", 0), 1)
    out_pic, in_pic = (B, A) if close else (A, B)
    O = np.zeros_like(A)
    po, pi = trunc(1.5 * bw + 2 * r), bw + r
    cells = list(iris_cells(W, H, nx, ny, cw0, ch0))
    for x0, x1, y0, y1 in cells:
        for y in range(y0, y1):
            for x in range(x0, x1):
                if star_inside(x0, y1, hw, hh, 2 * r, r, x, y):
                    O[y, x] = in_pic[y, x]
                elif star_inside(x0, y1, hw, hh, po, pi, x, y):
                    O[y, x] = PEN
                else:
                    O[y, x] = out_pic[y, x]
    for x0, x1, y0, y1 in cells:
        for y in range(y0, y1):
            for x in range(x0, x1):
                if star_inside(x0, y1, hw, hh, po, pi, x, y):
                    O[y, x] = box(O, W, H, x, y, k)
                if star_inside(x0, y1, hw, hh, 2 * r, r, x, y):
                    O[y, x] = box(O, W, H, x, y, k)
    return O


def blend(base, other, t):
    v = 0
    for s in (0, 8, 16, 24):
        a, b = base >> s & 255, other >> s & 255
        v |= (trunc(a + (b - a) * t) & 255) << s
    return v


def iris_round(A, B, W, H, p, q):
    nx, ny, cw0, ch0, hw, hh, close = iris_setup(W, H, q)
    w = q.get("BorderWidth", 0)
    aa = q.get("Anti-Aliasing", 0) != 0
    D = f32(math.sqrt(cw0 * cw0 + ch0 * ch0))
    s = f32(p * D)
    rad = f32((D - s) * 0.5) if close else f32(s * 0.5)
    Q1 = trunc(rad * rad)
    m = trunc(w + rad)
    Q2 = m * m
    out_pic, in_pic = (B, A) if close else (A, B)
    O = np.zeros_like(A)
    P = PEN
    wt = lambda v: f32(min(max(v, 0.0), 1.0))
    if not aa:
        region = np.zeros((H, W), dtype=np.int64)
        for x0, x1, y0, y1 in iris_cells(W, H, nx, ny, cw0, ch0):
            X = np.arange(x0, x1)[None, :] - (x0 + hw)
            Y = np.arange(y0, y1)[:, None] - (y0 + hh)
            dd = X * X + Y * Y
            region[y0:y1, x0:x1] = np.where(dd < Q1, 2, np.where(dd < Q2, 1, 0))
        return iris_put(A, B, close, region)
    for x0, x1, y0, y1 in iris_cells(W, H, nx, ny, cw0, ch0):
        cx, cy = x0 + hw, y0 + hh
        for y in range(y0, y1):
            for x in range(x0, x1):
                I, Ou = int(in_pic[y, x]), int(out_pic[y, x])
                dd = (cx - x) ** 2 + (cy - y) ** 2
                reg = 2 if dd < Q1 else 1 if dd < Q2 else 0
                if not aa:
                    O[y, x] = I if reg == 2 else P if reg == 1 else Ou
                    continue
                sd = math.sqrt(dd)
                f = 0.5
                if x != cx:
                    a = math.atan(abs(cy - y) / abs(cx - x))
                    f = (math.cos(a) + math.sin(a)) * 0.5
                if reg == 2:
                    e = rad - sd
                    O[y, x] = blend(P if w > 0 else Ou, I, wt(1 - f + e)) if e < f else I
                elif reg == 1:
                    e = sd - rad
                    if e < f:
                        O[y, x] = blend(I, P, wt(1 - f + e))
                    else:
                        g = w - e
                        O[y, x] = blend(Ou, P, wt(1 - f + g)) if g < f else P
                else:
                    e = sd - rad - w
                    O[y, x] = blend(P if w > 0 else I, Ou, wt(1 - f + e)) if e < f else Ou
    return O


def blinds(A, B, W, H, p, q):
    n, bw = q.get("NumberOfBlinds", 8), q.get("BorderWidth", 0)
    k = {1: 5, 2: 9, 3: 13}.get(q.get("SmoothingFactor", 0), 0)
    sh = H / n
    g = trunc(p * sh)
    O = np.zeros_like(A)
    bounds = []
    for i in range(n - 1, -1, -1):
        f = trunc(i * sh)
        z = H if i == n - 1 else trunc((i + 1) * sh)
        b = z - g
        e = max(b - bw, f)
        bounds.append(b)
        for r in range(f, z):
            if r < e:
                O[r] = A[r]
            elif r < b:
                O[r] = PEN
            else:
                O[r] = B[min(max(trunc(f + (r - b) * (1 / p)), 0), H - 1)]
    if k:
        h = k // 2
        for b in bounds:
            for r in range(max(b - h, 0), min(b + h, H)):
                for x in range(W - 1, -1, -1):
                    O[r, x] = box(O, W, H, x, r, k)
    return O


def builder(A, B, W, H, p, q):
    down = q.get("Direction", 0) == 1
    nx, ny = q.get("Divide_X", 1), q.get("Divide_Y", 1)
    cw, ch = -(-W // nx), -(-H // ny)
    O = np.zeros_like(A)
    for i in range(nx):
        for j in range(ny):
            x0 = i * cw
            x1 = min(x0 + cw, W)
            cellW, cellH = x1 - x0, min(ch, H - j * ch)
            if cellW <= 0 or cellH <= 0:
                continue
            bh = -(-cellH // 10)
            n = -(-cellH // bh)
            laid = trunc(f32(n * cellW * p))
            k = next((c for c in range(1, n + 1) if laid < c * cellW), n)
            part = laid - (k - 1) * cellW
            r0 = j * ch if down else H - j * ch - cellH
            for t in range(cellH):
                y = r0 + t
                course = (cellH - 1 - t if down else t) // bh + 1
                for x in range(x0, x1):
                    if course < k:
                        src = B
                    elif course > k:
                        src = A
                    elif k % 2:
                        src = B if x < x0 + part else A
                    else:
                        src = A if x < x1 - part else B
                    O[y, x] = src[y, x]
    return O


def shredder(A, B, W, H, p, q):
    LIBC.srand(1)
    d = q.get("Direction", 0)
    O = A.copy()

    def edge(front, size, m):
        if front >= size:
            return size
        r = LIBC.rand()
        return max(front - (m * r) % (size - front), 0)
    if d in (2, 3):
        e = trunc(H * p)
        for x in range(W):
            ed = edge(e, H, W - 1 - x)
            rows = range(0, ed) if d == 3 else range(H - ed, H)
            for y in rows:
                O[y, x] = B[y, x]
    else:
        e = trunc(W * p)
        for y in range(H):
            ed = edge(e, W, H - 1 - y)
            cols = range(0, ed) if d != 1 else range(W - ed, W)
            for x in cols:
                O[y, x] = B[y, x]
    return O



def terrain_ds(n, passes, rough, spec):
    g = [[0] * n for _ in range(n)]
    m = n - 1

    def rnd():
        return trunc((2.0 * LIBC.rand() / 2147483647.0 - 1.0) * spec)
    for r, c in ((0, 0), (0, m), (m, m), (m, 0)):
        g[r][c] = rnd()
    f = rough / 255.0

    def cdiv(a, b):
        q = abs(a) // abs(b)
        return q if (a >= 0) == (b >= 0) else -q
    for l in range(passes):
        step = 2 ** (passes - l)
        half = step // 2
        for i in range(0, m, step):
            for j in range(0, m, step):
                d = trunc(rnd() * f)
                g[j + half][i + half] = cdiv(g[j][i] + g[j][i + step] + g[j + step][i] + g[j + step][i + step], 4) + d
        if half > 0:
            for i in range(0, m + 1, half):
                for j in range((i + half) % step, m + 1, step):
                    d = trunc(rnd() * f)
                    s, k = 0, 0
                    for (rr, cc) in ((j, i - half), (j - half, i), (j, i + half), (j + half, i)):
                        if 0 <= rr <= m and 0 <= cc <= m:
                            s += g[rr][cc]; k += 1
                    g[j][i] = cdiv(s, k) + d
        f = f * rough / 255.0
    return g


def fractal(A, B, W, H, p, q):
    LIBC.srand(q.get("Random Seed", 2002))
    g = terrain_ds(129, 7, q["Roughness"], q["Spectrum"])
    O = np.zeros_like(A)
    for y in range(H):
        for x in range(W):
            level = min(max(10 * q["Zero Line"] + g[y * 129 // H][x * 129 // W], 0), 255)
            qq = level * 257
            a, b = int(A[y, x]), int(B[y, x])
            v = 0
            for s in (0, 8, 16, 24):
                aa, bb = a >> s & 255, b >> s & 255
                v |= (((aa * 65536) + (bb - aa) * qq + 32895) >> 16 & 255) << s
            O[y, x] = v
    return O


def leaf_isqrt(s):
    r = 1
    if s >> 2:
        n, t = 0, s >> 2
        while t:
            t >>= 2
            n += 1
        r = (s >> n) or 1
    for _ in range(10):
        diff = s - r * r
        h = (diff + r) >> 1 if diff >= 0 else (diff - r) >> 1
        step = tdiv(h, r)
        r += step
        if step == 0:
            break
    return r


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def leaf_geometry(t, scale, L, qmax, single, factor, bw):
    q = tdiv(t * L, scale)
    q = max(q, 1)
    q = min(q, qmax)
    d = max(L - q - (1 if single else 0), 1)
    s = L * L - d * d
    z = leaf_isqrt(s) if s >= 1 else 0
    bulge = z >> 2
    if factor is not None:
        bulge = (bulge * factor) >> 12
    m = tdiv(bulge << 12, d)
    k = tdiv(L << 12, d)
    blur = (k + 3072) >> 13
    d0 = 0 if bw == 0 else bw + ((3 * bw * m) >> 14)
    return dict(q=q, d=d, z=z, bulge=bulge, m=m, k=k, blur=blur, d0=d0)


def per_byte(a, wa, b, wb):
    v = 0
    for sh in (0, 8, 16, 24):
        v |= (((int(a) >> sh & 255) * wa + (int(b) >> sh & 255) * wb) >> 2) << sh
    return v


def box_line(line, s, c, r, lo, hi):
    n = len(line)
    acc = [int(s) >> sh & 255 for sh in (0, 8, 16, 24)]
    cnt = 1
    for i in range(c - r, c + r + 1):
        if lo <= i <= hi and 0 <= i < n:
            for j, sh in enumerate((0, 8, 16, 24)):
                acc[j] += int(line[i]) >> sh & 255
            cnt += 1
    return sum((tdiv(acc[j], cnt)) << sh for j, sh in enumerate((0, 8, 16, 24)))


def doors_generic(A, B, W, H, p, q, member):
    nx, ny = q.get("Divide_X", 1), q.get("Divide_Y", 1)
    bw, aa = q.get("BorderWidth", 0), q.get("IsAntiAlias", 0)
    hinge = q.get("IsLeftDoor", q.get("IsTopDoor", 1))
    P = trunc(10000 * p)
    sheet, back = A, B
    if q.get("IsDoorClosing", 0):
        sheet, back, P = B, A, 10000 - P
    cw = (((W << 4) // nx) + 15) >> 4
    chh = (((H << 4) // ny) + 15) >> 4
    hw, hh = (cw + 1) >> 1, (chh + 1) >> 1
    single = member in ("swing", "vswing")
    vert = member in ("vert", "vswing")
    L = (chh if single else hh) if vert else (cw if single else hw)
    factor = None
    if not vert and ny > nx:
        factor = (nx << 12) // ny
    if vert and nx > ny:
        factor = (ny << 12) // nx
    G = leaf_geometry(P, 10000, L, L - 2 if single else L - 1, single, factor, bw)
    d, m, k, blur, d0, qq = G["d"], G["m"], G["k"], G["blur"], G["d0"], G["q"]
    O = np.full((H, W), POISON, dtype=np.uint32)
    cx = lambda x: min(max(x, 0), W - 1)
    cy = lambda y: min(max(y, 0), H - 1)

    def src_row(sc, sr, lo, hi):
        line = sheet[cy(sr)]
        s = int(line[cx(sc)])
        return box_line(line, s, sc, blur, lo, hi) if aa and blur else s

    def src_col(sc, sr, lo, hi):
        col = sheet[:, cx(sc)]
        s = int(col[cy(sr)])
        return box_line(col, s, sr, blur, lo, hi) if aa and blur else s

    def put(x, y, t, e, g, frac, src):
        X, Y = cx(x), cy(y)
        bg = int(back[Y, X])
        if t <= d and e >= g:
            S = src()
            if frac and e == g:
                S = per_byte(S, 4 - frac, bg if bw == 0 else PEN, frac)
            O[Y, X] = S
        elif bw == 0 or t - bw > d or e + d0 < g:
            O[Y, X] = bg
        elif aa and e + d0 == g:
            O[Y, X] = per_byte(bg, frac, PEN, 4 - frac)
        else:
            O[Y, X] = PEN

    def gf(t):
        return (t * m) >> 12, ((t * m) >> 10) & 3 if aa else 0

    def rowoff(e, g):
        dv = chh - 2 * g
        return 0 if dv <= 0 else min(max(tdiv((e - g) * chh, dv), 0), chh - 1)

    def colscale(g):
        dv = cw - 2 * g
        return None if dv <= 0 else (cw << 12) // dv

    def coloff(e, g, sc):
        return 0 if sc is None else min(max(((e - g) * sc) >> 12, 0), cw - 1)

    for row0 in range(0, H, chh):
        for col0 in range(0, W, cw):
            c1, r1 = col0 + cw - 1, row0 + chh - 1
            if member == "doors":
                for y in range(hh, -1, -1):
                    for x in range(hw, -1, -1):
                        g, fr = gf(x)
                        u = min(max((x * k) >> 12, 0), cw - 1)
                        v = rowoff(y, g)
                        put(col0 + x, row0 + y, x, y, g, fr, lambda: src_row(col0 + u, row0 + v, col0, c1))
                        put(c1 - x, row0 + y, x, y, g, fr, lambda: src_row(c1 - u, row0 + v, col0, c1))
                        put(col0 + x, r1 - y, x, y, g, fr, lambda: src_row(col0 + u, r1 - v, col0, c1))
                        put(c1 - x, r1 - y, x, y, g, fr, lambda: src_row(c1 - u, r1 - v, col0, c1))
            elif member == "swing":
                hi = c1 - (4 if hinge else 5) if nx == 7 else c1 - 1
                for y in range(hh, -1, -1):
                    for x in range(cw - 1, -1, -1):
                        t = x if hinge else cw - 1 - x
                        g, fr = gf(t)
                        u = min(max((((x if hinge else x - qq)) * k) >> 12, 0), cw - 1)
                        v = rowoff(y, g)
                        put(col0 + x, row0 + y, t, y, g, fr, lambda: src_row(col0 + u, row0 + v, col0, hi))
                        put(col0 + x, r1 - y, t, y, g, fr, lambda: src_row(col0 + u, r1 - v, col0, hi))
            elif member == "vert":
                hi = r1 - 4 if ny == 7 else r1 - 1
                for y in range(hh, -1, -1):
                    g, fr = gf(y)
                    v, sc = 0, None
                    if y <= d:
                        v = min(max((y * k) >> 12, 0), chh - 1)
                        sc = colscale(g)
                    for x in range(hw, -1, -1):
                        u = coloff(x, g, sc)
                        put(col0 + x, row0 + y, y, x, g, fr, lambda: src_col(col0 + u, row0 + v, row0, r1))
                        put(c1 - x, row0 + y, y, x, g, fr, lambda: src_col(c1 - u, row0 + v, row0, r1))
                        put(col0 + x, r1 - y, y, x, g, fr, lambda: src_col(col0 + u, r1 - v, row0, hi))
                        put(c1 - x, r1 - y, y, x, g, fr, lambda: src_col(c1 - u, r1 - v, row0, hi))
            else:
                hi = r1 - 4 if ny == 7 else r1 - 1
                for y in range(chh - 1, -1, -1):
                    t = chh - 1 - y if hinge else y
                    v = min(max((((y - qq) if hinge else y) * k) >> 12, 0), chh - 1)
                    g, fr = gf(t)
                    sc = colscale(g) if t <= d else None
                    for x in range(hw, -1, -1):
                        u = coloff(x, g, sc)
                        put(col0 + x, row0 + y, t, x, g, fr, lambda: src_col(col0 + u, row0 + v, row0, hi))
                        put(c1 - x, row0 + y, t, x, g, fr, lambda: src_col(c1 - u, row0 + v, row0, hi))
    return O


def origami(A, B, W, H, p, q):
    nx, ny = q.get("Divide_X", 1), q.get("Divide_Y", 1)
    bw, aa = q.get("BorderWidth", 0), q.get("IsAntiAlias", 0)
    P = trunc(10000 * p)
    sheet, back = A, B
    if q.get("IsUnfolding", 1):
        sheet, back, P = B, A, 10000 - P
    cw = (((W << 4) // nx) + 15) >> 4
    chh = (((H << 4) // ny) + 15) >> 4
    qW, hw, qH, hh = (cw + 1) >> 2, (cw + 1) >> 1, (chh + 1) >> 2, (chh + 1) >> 1
    stage = 1 if P <= 3333 else 2 if P <= 6666 else 3
    L = qH if stage == 2 else qW
    u0 = P if stage == 1 else P - 3333 if stage == 2 else P - 6666
    factor = None
    if stage != 2 and ny > nx:
        factor = (nx << 12) // ny
    if stage == 2 and nx > ny:
        factor = (ny << 12) // nx
    G = leaf_geometry(u0, 3333, L, L - 1, False, factor, bw)
    m, k, blur, d0, qq = G["m"], G["k"], G["blur"], G["d0"], G["q"]
    O = np.full((H, W), POISON, dtype=np.uint32)
    if stage == 3:
        O[:, :] = back
    cx = lambda x: min(max(x, 0), W - 1)
    cy = lambda y: min(max(y, 0), H - 1)
    clampc = lambda v, a, b: min(max(v, a), b)

    for row0 in range(0, H, chh):
        for col0 in range(0, W, cw):
            c1, r1 = col0 + cw - 1, row0 + chh - 1
            outs = lambda x, y: [(col0 + x, row0 + y), (c1 - x, row0 + y), (col0 + x, r1 - y), (c1 - x, r1 - y)]

            def uncovered(x, y, band, edge, frac):
                for X, Y in outs(x, y):
                    X, Y = cx(X), cy(Y)
                    bg = int(back[Y, X])
                    if not band:
                        O[Y, X] = bg
                    elif aa and edge:
                        O[Y, X] = per_byte(bg, frac, PEN, 4 - frac)
                    else:
                        O[Y, X] = PEN

            def flap(x, y, u, v, along_col, edge, frac):
                for n, ((X, Y), (SX, SY)) in enumerate(zip(outs(x, y), outs(u, v))):
                    X, Y = cx(X), cy(Y)
                    S = int(sheet[cy(SY), cx(SX)])
                    if aa and blur:
                        if not along_col:
                            S = box_line(sheet[cy(SY)], S, SX, blur, col0, c1)
                        else:
                            hi = r1 if n < 2 else (r1 - 4 if ny == 7 else r1 - 1)
                            S = box_line(sheet[:, cx(SX)], S, SY, blur, row0, hi)
                    if aa and frac and edge:
                        S = per_byte(S, 4 - frac, PEN if bw > 0 else int(back[Y, X]), frac)
                    O[Y, X] = S

            for y in range(hh, -1, -1):
                if stage == 2:
                    t = qH - y
                    g = (t * m) >> 12
                    frac = ((t * m) >> 10) & 3 if aa else 0
                    xe = qW + g
                    v, sc = 0, None
                    if y >= qq:
                        v = clampc(((y - qq) * k) >> 12, 0, chh - 1)
                        sc = (hw << 12) // (hw - 2 * g) if hw - 2 * g > 0 else None
                for x in range(hw, -1, -1):
                    if stage == 1:
                        t = qW - x
                        g = (t * m) >> 12
                        frac = ((t * m) >> 10) & 3 if aa else 0
                        if x < qq or (x < qW and y < g):
                            uncovered(x, y, bw > 0 and x + bw >= qq and y + d0 >= g, y + d0 == g, frac)
                        elif x < qW:
                            u = clampc(((x - qq) * k) >> 12, 0, cw - 1)
                            dv = chh - 2 * g
                            v = 0 if dv <= 0 else clampc(tdiv((y - g) * chh, dv), 0, chh - 1)
                            flap(x, y, u, v, False, y == g, frac)
                        else:
                            for X, Y in outs(x, y):
                                O[cy(Y), cx(X)] = sheet[cy(Y), cx(X)]
                    elif stage == 2:
                        if x < qW or y < qq or (x < xe and y < qH):
                            band = bw > 0 and x + bw >= qW and y + bw >= qq and (y >= qH or x + d0 >= xe)
                            uncovered(x, y, band, y < qH and x + d0 == xe, frac)
                        elif y < qH:
                            off = 0 if sc is None else ((x - xe) * sc) >> 12
                            flap(x, y, clampc(qW + off, 0, cw - 1), v, True, x == xe, frac)
                        else:
                            for X, Y in outs(x, y):
                                O[cy(Y), cx(X)] = sheet[cy(Y), cx(X)]
                    else:
                        t = hw - x
                        g = (t * m) >> 12
                        frac = ((t * m) >> 10) & 3 if aa else 0
                        ye = qH + g
                        if x >= qW + qq and y >= ye:
                            u = clampc(qW + (((x - qW - qq) * k) >> 12), 0, cw - 1)
                            dv = hh - 2 * g
                            off = 0 if dv <= 0 else tdiv((y - ye) * hh, dv)
                            flap(x, y, u, clampc(qH + off, 0, chh - 1), False, y == ye, frac)
                        elif bw > 0 and x + bw >= qW + qq and y + d0 >= ye and y + d0 >= qH:
                            uncovered(x, y, True, y + d0 == ye, frac)
    return O


WHITE = 0xFFFFFFFF


def towards(c, o, frac):
    v = 0xFF000000
    for sh in (0, 8, 16, 24)[:3]:
        a, b = int(c) >> sh & 255, int(o) >> sh & 255
        v |= trunc(a + (b - a) * frac) << sh
    return v


def peel(A, B, W, H, p, q):
    corner = q.get("Corner", 0)
    corner = corner if corner in (1, 2, 3) else 0
    backward = q.get("Direction", 0) == 1
    transparent = q.get("Transparent", 0) != 0
    S, U = (B, A) if backward else (A, B)
    D = trunc(math.sqrt(W * W + H * H))
    L = 2 * D
    R = f32(D / 2)
    P = trunc(f32(L * p))
    if backward:
        P = L - P
    right, top = corner in (1, 3), corner in (2, 3)
    O = U.copy()

    def buf(x, y):
        return (W - x if right else x), (H - y if top else y)

    ys = range(H, 0, -1) if top else range(H - 1, -1, -1)
    xs = range(W, 0, -1) if right else range(W - 1, -1, -1)
    for y in ys:
        for x in xs:
            c, r = buf(x, y)
            s = x + y
            if s >= P:
                O[r, c] = S[r, c]
                continue
            if s >= P - 1.57 * R:
                qq = f32(P - R * math.sin((P - s) / R))
            else:
                qq = P - R
            fx, fy = buf(qq - y, qq - x)
            if fx < 0 or fx >= W or fy < 0 or fy >= H:
                continue
            tx, ty = min(trunc(fx), W - 1), min(trunc(fy), H - 1)
            frac = fx - trunc(fx)
            edge = c == (W - 1 if right else 0) or r == (H - 1 if top else 0)
            if P <= R or s >= P - R:
                if edge:
                    O[ty, tx] = towards(U[ty, tx], S[ty, tx], frac) if right else towards(S[ty, tx], U[ty, tx], frac)
                else:
                    O[ty, tx] = S[r, c]
                continue
            shade = 1.0 if transparent else f32(math.cos(1.57 * s / (P - R)))
            K = int(S[r, c]) if transparent else WHITE
            v = 0xFF000000
            for sh in (0, 8, 16):
                v |= trunc((K >> sh & 255) * shade) << sh
            if edge:
                v = towards(v, S[ty, tx], frac) if right else towards(S[ty, tx], v, frac)
            O[ty, tx] = v
    return O


def sphere(A, B, W, H, p, q):
    d = q.get("Direction", 0)
    d = d if d in (1, 2, 3) else 0
    w, h = float(W), float(H)
    cx, cy = w / 2, h / 2
    a = 2.1 * w - 0.6366 * w
    b = a + w
    c = 2.1 * h - 0.6366 * h
    t = trunc(10000 * p)
    ix = trunc(((a + b) / 10000) * t)
    iy = trunc(t * ((2 * c + h) / 10000))
    if ix <= a:
        rx, ry = 2.1 * w - ix, 2.1 * h - iy
    elif ix <= b:
        rx, ry = 0.6366 * w, 0.6366 * h
    else:
        rx, ry = 0.6366 * w + (ix - b), 0.6366 * h + (iy - (c + h))
    oh, ov = trunc(ix - a), trunc(iy - c)
    O = np.full((H, W), WHITE, dtype=np.uint32)
    for y in range(H):
        for x in range(W):
            th = (cy - y) / ry
            ph = (cx - x) / rx
            X = cx - math.sin(ph) * (math.cos(th) * rx)
            Y = cy - math.cos(ph) * (math.sin(th) * ry)
            tx = math.ceil(X) if X >= cx else trunc(X)
            ty = math.ceil(Y) if Y >= cy else trunc(Y)
            if ix < a:
                v = A[y, x]
            elif ix >= b:
                v = B[y, x]
            elif d == 0:
                v = B[y, W - oh + x] if x < oh else A[y, x - oh]
            elif d == 1:
                v = B[y, x - W + oh] if x >= W - oh else A[y, x + oh]
            elif d == 2:
                v = A[y + ov, x] if y < H - ov else B[y - H + ov, x]
            else:
                v = A[y - ov, x] if y >= ov else B[H - ov + y, x]
            O[ty, tx] = v
    return O


def roll(A, B, W, H, p, q):
    corner = q.get("Corner", 0)
    corner = corner if corner in (1, 2, 3) else 0
    transparent = q.get("Transparent", 0) != 0
    vertical = corner in (2, 3)
    backward = corner in (1, 2)
    N = H if vertical else W
    r = N / 10
    pp = trunc(p * N)
    m = trunc(4 * r)
    L = N - pp
    O = B.copy()
    Av, Ov = (A.T, O.T) if vertical else (A, O)

    def dest(c):
        a = (c - L) / r if backward else (pp - c) / r
        dd = trunc(r * math.sin(a) + 0.5)
        return L + dd if backward else pp - dd

    def shade(t):
        k = trunc(256 * math.cos(1.57 * ((L - t) if backward else (pp - t)) / r))
        v = 0xFF000000
        for sh in (0, 8, 16):
            v |= (((WHITE >> sh & 255) * k) >> 8 & 255) << sh
        return v

    for n in range(Av.shape[0]):
        line, out = Av[n], Ov[n]
        if backward:
            out[0:L] = line[0:L]
        else:
            out[pp:N] = line[pp:N]
        if transparent:
            cs = range(L, L + m) if backward else range(pp - 1, pp - m - 2, -1)
            for c in cs:
                if c < 0 or c >= N:
                    continue
                t = dest(c)
                if 0 <= t < N:
                    out[t] = line[c]
            continue
        cs = range(L, N) if backward else range(pp - 1, -1, -1)
        for c in cs:
            t = dest(c)
            if t < 0 or t >= N:
                continue
            if 3 * r <= pp:
                back = t <= L + r if backward else t <= pp + r
            else:
                e = trunc(r * math.sin(pp / r) + 0.5)
                back = t > L + e if backward else t < pp - e
            out[t] = shade(t) if back else line[c]
    return O


F = np.float32
K23 = F(2.0) / F(3.0)


def antialias(O, P1, P2, W, H, n, x1, y1, x2, y2, left, rowEnd, right, rowStart, mode, col):
    """One edge kernel on the uint32 frame O (rows from 0)."""
    sx, sy = (1, 1) if n == 1 else (1, -1) if n == 2 else (-1, 1) if n == 3 else (-1, -1)
    dx, dy = abs(x2 - x1), abs(y2 - y1)
    h = F(0.0) if dx == 0 and dy == 0 else F(0.5 / math.sqrt(dx * dx + dy * dy))
    if (sx > 0 and not x1 < x2) or (sx < 0 and not x1 > x2):
        return
    xmaj = dx > dy
    Dm = dx if xmaj else dy
    x, y = x1, y1
    E = 2 * dy - dx if xmaj else 2 * dx - dy

    def blend(frm, to, w):
        v = 0
        for sh in (0, 8, 16, 24):
            a, b = int(frm) >> sh & 255, int(to) >> sh & 255
            t = trunc(a + (b - a) * float(w))
            v |= (t & 0xFFFF & 255) << sh
        return v

    while x != x2:
        if xmaj:
            if E >= 0:
                t = E - dx
                E += 2 * (dy - dx)
                x += sx
                y += sy
            else:
                t = E + dx
                E += 2 * dy
                x += sx
        else:
            if E >= 0:
                t = E - dy
                E += 2 * (dx - dy)
                x += sx
            else:
                t = E + dy
                E += 2 * dx
            y += sy
        if sy > 0 and y > H - 1:
            y = H - 1
        if sy < 0 and y < 0:
            y = 0
        a = F(t) * h
        wm = (F(2 * Dm) * h - a) * K23
        ws = -a * K23 if a * K23 < 0 else F(0.0)
        if xmaj:
            nx_, ny_ = x, (y - 1 if sy > 0 else y + 1)
            if n == 1:
                ok = y > rowStart
            elif n == 3:
                ok = y > rowStart + 1
            else:
                ok = y < rowEnd - 1
        else:
            nx_, ny_ = (x + 1 if sx > 0 else x - 1), y
            ok = x < right - 1 if sx > 0 else x > left + 1
        a1, a2 = P1[y, x], P2[y, x]
        if xmaj:
            pair = {0: (a2, a1), 1: (a2, col), 2: (col, a1)}.get(mode)
        else:
            pair = {0: (a1, a2), 1: (col, a2), 2: (a1, col)}.get(mode)
        if pair is None:
            continue
        O[y, x] = blend(pair[0], pair[1], wm if xmaj else ws)
        if ok:
            O[ny_, nx_] = blend(pair[0], pair[1], ws if xmaj else wm)


def spin_away(A, B, W, H, p, q):
    d = q.get("Direction", 0)
    d = d if d in (1, 2, 3) else 0
    DX, DY = q.get("Divide_X", 1), q.get("Divide_Y", 1)
    aa, sharp = q.get("IsAntiAlias", 0), q.get("SharpTines", 0)
    bg = 0xFF000000
    g = trunc(180 * p)
    if g == 0:
        return A.copy()
    if g == 180:
        return B.copy()
    if g == 90:
        return np.full((H, W), bg, dtype=np.uint32)
    deg = g if g < 90 else 180 - g
    s, c = F(dsin(deg)), F(dcos(deg))
    inv = F(1) / c
    s4 = s * F(0.25)
    vert = d >= 2
    if not sharp:
        if DY > DX and not vert:
            s4 = s4 * (F(DX) / F(DY))
        elif DX > DY and vert:
            s4 = s4 / (F(DX) / F(DY))
    P, Q = (A, B) if g < 90 else (B, A)
    low_recedes = (d in (0, 3)) == (g < 90)
    O = np.zeros((H, W), dtype=np.uint32)
    tw, th = W // DX, H // DY
    for i in range(DX - 1, -1, -1):
        for j in range(DY - 1, -1, -1):
            x0, y0 = i * tw, j * th
            x1 = W if i == DX - 1 else x0 + tw
            y1 = H if j == DY - 1 else y0 + th
            hw, hh = (x1 - x0) >> 1, (y1 - y0) >> 1
            C, M = x0 + hw, y0 + hh
            cx, cy = trunc(c * F(hw)), trunc(c * F(hh))
            if not vert:
                for y in range(y0, y1):
                    for x in range(x0, x1):
                        if x < C - cx or x >= C + cx:
                            O[y, x] = bg
                            continue
                        low = x < C
                        u = trunc(F(C - x if low else x - C) * inv)
                        sc = C - u if low else C + u
                        e = trunc(F(u) * s4)
                        if low == low_recedes:
                            if y < y0 + e or y > y1 - e - 1:
                                O[y, x] = bg
                                continue
                            sr = trunc(F(y - e) * (F(y1) / F(y1 - 2 * e)))
                        else:
                            sr = trunc(F(y + e) * (F(y1) / F(y1 + 2 * e)))
                        O[y, x] = P[sr, sc]
            else:
                for y in range(y0, y1):
                    for x in range(x0, x1):
                        if y < M - cy or y >= M + cy:
                            O[y, x] = bg
                            continue
                        low = y < M
                        u = trunc(F(M - y if low else y - M) * inv)
                        sr = M - u if low else M + u
                        e = trunc(F(u) * s4)
                        if low == low_recedes:
                            if x < x0 + e or x > x1 - e - 1:
                                O[y, x] = bg
                                continue
                            sc = trunc(F(x - e) * (F(x1) / F(x1 - 2 * e)))
                        else:
                            sc = trunc(F(x + e) * (F(x1) / F(x1 + 2 * e)))
                        O[y, x] = P[sr, sc]
            if not aa:
                continue
            calls = []
            if not vert:
                e = trunc(F(trunc(F(cx) * inv)) * s4)
                lo_end, hi_end = C - cx, C + cx
                if e > hh:
                    cut = F(hw) * F(hh) * c / F(e)
                    lo_end, hi_end = trunc(F(C) - cut), trunc(F(C) + cut)
                    e = hh
                lw = [(4, C, y1 - 1, lo_end, y1 - e - 1), (3, C, y0, lo_end, y0 + e)]
                rt = [(2, C, y1 - 1, hi_end, y1 - e - 1), (1, C, y0, hi_end, y0 + e)]
                calls = lw if low_recedes else rt
                if d == 1:
                    calls = calls[::-1]
            else:
                e = trunc(F(trunc(F(cy) * inv)) * s4)
                lo_end, hi_end = M - cy, M + cy
                if e > hw:
                    cut = F(hw) * F(hh) * c / F(e)
                    lo_end, hi_end = trunc(F(M) - cut), trunc(F(M) + cut)
                    e = hw
                if low_recedes:
                    calls = [(3, x0 + e, lo_end, x0, M), (1, x1 - 1 - e, lo_end, x1 - 1, M)]
                else:
                    calls = [(4, x0 + e, hi_end, x0, M), (2, x1 - 1 - e, hi_end, x1 - 1, M)]
            for n, xa, ya, xb, yb in calls:
                antialias(O, P, Q, W, H, n, xa, ya, xb, yb, x0, y1, x1, y0, 2, bg)
    return O


REF = {
    "Wipe": wipe, "Band Wipe": band_wipe, "Chess Wipe": chess_wipe, "Windscreen Wiper": windscreen,
    "Push": push, "Band Push": band_push, "Center Zoom": center_zoom, "Corner Zoom": corner_zoom,
    "Zoom Out": zoom_out, "Slide": slide, "Inset": inset, "Cross Split": cross_split,
    "Sliding Doors": sliding_doors, "Band Slide": band_slide, "Swap": swap,
    "Sliding Boxes": sliding_boxes, "Sliding Quarters": sliding_quarters, "Rotation": rotation,
    "Flying Carpet": flying_carpet, "Spiral": spiral,
    "Cross Stretch": lambda *a: stretch(*a, False), "Cube Stretch": lambda *a: stretch(*a, True),
    "Traditional Fade": fade, "Dither Dissolve": dither, "Random Dissolve": random_dissolve,
    "Chaotic Dissolve": chaotic, "Mosaic": mosaic, "Brightness Plasma": plasma,
    "SmoulderingPaper": smouldering, "Iris Cross": iris_cross, "Iris Diamond": iris_diamond,
    "Iris Squared": iris_squared, "Iris Star": iris_star, "Iris Round": iris_round,
    "Venetian Blinds": blinds, "Builder": builder, "Shredder": shredder, "Fractal": fractal,
    "Doors": lambda *a: doors_generic(*a, "doors"), "Vertical Doors": lambda *a: doors_generic(*a, "vert"),
    "Swinging Door": lambda *a: doors_generic(*a, "swing"),
    "Vertical Swinging Door": lambda *a: doors_generic(*a, "vswing"), "Origami Unfold": origami,
    "Peel": peel, "Sphere": sphere, "Roll": roll, "Spin Away": spin_away,
}


def main():
    lines = [l.rstrip("\n") for l in open(sys.argv[1]) if l.strip()]
    raw = np.fromfile(sys.argv[2], dtype="<u4")
    at = 0
    for i, line in enumerate(lines):
        name, W, H, p, params = line.split("|")
        W, H, p = int(W), int(H), float(p)
        q = {}
        for kv in filter(None, params.split(",")):
            k, v = kv.split("=")
            q[k] = int(v)
        got = raw[at:at + W * H].reshape(H, W)
        at += W * H
        want = REF[name](picture(W, H, 1), picture(W, H, 2), W, H, p, q)
        print("case %d mismatches %d" % (i, int(np.count_nonzero(got != want))))


if __name__ == "__main__":
    main()
