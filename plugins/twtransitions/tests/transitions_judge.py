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


REF = {
    "Wipe": wipe, "Band Wipe": band_wipe, "Chess Wipe": chess_wipe, "Windscreen Wiper": windscreen,
    "Push": push, "Band Push": band_push, "Center Zoom": center_zoom, "Corner Zoom": corner_zoom,
    "Zoom Out": zoom_out, "Slide": slide, "Inset": inset, "Cross Split": cross_split,
    "Sliding Doors": sliding_doors, "Band Slide": band_slide, "Swap": swap,
    "Sliding Boxes": sliding_boxes, "Sliding Quarters": sliding_quarters, "Rotation": rotation,
    "Flying Carpet": flying_carpet, "Spiral": spiral,
    "Cross Stretch": lambda *a: stretch(*a, False), "Cube Stretch": lambda *a: stretch(*a, True),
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
