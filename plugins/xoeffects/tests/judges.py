#!/usr/bin/python3
"""numpy models of the effects' rules, each judging a frame the test wrote.

gradient OUT W H PX PY KIND ANGLE OFFSET C1 C2 A1 A2 P ROT SCALE J [BG]
    OUT: the rendered BGRA picture (W x H at PX, PY); C1, C2: colours as 0xRRGGBB; the profile
    curve is the identity, started at ROT and stretched by SCALE over J entries; BG: the
    background BGRA picture, if any.
Prints "maxdiff N count M": the largest channel difference and how many bytes differ.

clouds SPEC OUT N SEED D Y
    SPEC: the N x N complex64 spectrum drawn from srand(SEED), fractal factor D, drift Y;
    OUT: its transform. Prints "spectrum ok" when a model of the C library's generator draws
    the same spectrum, "fft ok" when OUT is numpy's transform with the kernel exp(-2 pi i ...),
    that is N^2 ifft2 of the conjugate, conjugated.

mix A AX AY AW AH B BX BY BW BH X OUT
    A, B: BGRA pictures at their frame places; X: the ratio; OUT: the union result. Mixes over
    the union with t = trunc(X * 4096) and the remainder of each channel carried along the row.
    Prints "maxdiff N count M".

shutter OUT X Y W H X0 Y0 X1 Y1 TYPE P D S O SMOOTH CIRC ASPECT
    OUT: the BGRA output of Shutter without inputs (the mask in every byte) at X, Y; the hull
    X0..Y1; the linear (TYPE 0) or radial (1) mask in single precision. Prints "maxdiff N count M".

shadow IN OUT W H SO OO OFFSET ANGLE RADIUS INVERT COLOUR
    IN, OUT: the filter's BGRA frames; the shadow map from IN's alpha (inverted when INVERT), its
    tent blur of RADIUS, the bilinear shift by OFFSET at ANGLE (single precision) and the blends
    of shadow colour 0xRRGGBB and foreground. Prints "maxdiff N count M".

dadezovo FG BG OUT W H KR KG KB HUE LIGHT DIFF COMBINE
    FG, BG, OUT: BGRA pictures of W x H at (0, 0); the key colour; which measures are on (0/1)
    and how they combine (0 min, 1 max, 2 average). The curves are 4p(1 - p) for the hue,
    1 - p for the lightness and p for the difference. Prints "maxdiff N count M".
"""
import math
import sys
import numpy as np


def gradient(a):
    out, W, H, px, py, kind = a[0], int(a[1]), int(a[2]), int(a[3]), int(a[4]), int(a[5])
    angle, offset = float(a[6]), float(a[7])
    c1, c2 = int(a[8], 16), int(a[9], 16)
    a1, a2, p = float(a[10]), float(a[11]), float(a[12])
    rot, scale, J = float(a[13]), float(a[14]), int(a[15])
    n = np.arange(J) / (J - 1) * scale + rot
    table = np.where(n > 1, n - np.trunc(n + 0.00001), n - np.trunc(n - 0.99999))
    got = np.fromfile(out, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    bg = np.fromfile(a[16], dtype=np.uint8).reshape(H, W, 4).astype(np.int64) if len(a) > 16 else None
    if bg is not None:
        cx, cy = px + W // 2, py + H // 2
        u = np.sqrt(W * W + (H / p) ** 2) / 2
    else:
        cx, cy = W // 2, H // 2
        u = np.sqrt(W * W + H * H / (p * p)) / 2
    d = u * offset
    ccx = cx + d * np.cos(4 * np.pi * angle)
    ccy = cy + p * d * np.sin(4 * np.pi * angle)
    uu = u + d if kind in (2, 3) else u
    theta = np.float32(np.pi / 2 - 2 * np.pi * angle)
    cs, sn = np.cos(np.float64(theta)), np.sin(np.float64(theta))
    Y, X = np.mgrid[0:H, 0:W].astype(np.float64)
    dx, dy = X + px - ccx, Y + py - ccy
    if kind == 2:
        g = 1 - np.sqrt(dx * dx + (dy / p) ** 2) / uu
    elif kind == 3:
        ey = dy / p
        e, f = dx * cs + ey * sn, ey * cs - dx * sn
        ln = np.sqrt(e * e + f * f)
        with np.errstate(invalid="ignore", divide="ignore"):
            phi = np.arccos(np.where(ln > 0, e / np.where(ln > 0, ln, 1), 0.0))
        phi = np.where(f < 0, 2 * np.pi - phi, phi)
        g = phi / (2 * np.pi)
    else:
        g = ((dx * cs + dy * sn) / uu + 1) / 2
        if kind == 1:
            g = 1 - 2 * np.abs(0.5 - g)
    kk = g * (J - 1) + 0.4
    k = np.clip(np.where(kk > 0, np.trunc(kk), 0), 0, J - 1).astype(np.int64)
    t = table[k]
    m = a1 + t * (a2 - a1)
    A = 255
    w = np.clip(np.trunc((m * A + 0.5) * 4096 / 255), 0, 4096).astype(np.int64)
    want = np.zeros((H, W, 4), dtype=np.int64)
    for ch, shift in ((0, 0), (1, 8), (2, 16)):
        lo, hi = (c1 >> shift) & 255, (c2 >> shift) & 255
        nv = np.clip(np.trunc(lo + t * (hi - lo)), 0, 255).astype(np.int64)
        want[..., ch] = (nv * w + bg[..., ch] * (4096 - w)) >> 12 if bg is not None else nv
    want[..., 3] = (255 * w) >> 12
    diff = np.abs(want - got)
    print("maxdiff %d count %d" % (diff.max(), np.count_nonzero(diff)))


def c_rand(seed):
    """The C library's srand/rand: additive feedback r[i] = r[i-31] + r[i-3] after Lehmer seeding."""
    seed &= 0xFFFFFFFF
    if seed == 0:
        seed = 1
    word = seed - (1 << 32) if seed >= 1 << 31 else seed
    r = [word]
    for _ in range(1, 31):
        hi = int(word / 127773)
        lo = word - hi * 127773
        word = 16807 * lo - 2836 * hi
        if word < 0:
            word += 2147483647
        r.append(word)
    r = [v & 0xFFFFFFFF for v in r]
    for i in range(31, 34):
        r.append(r[i - 31])
    i = 34
    while True:
        r.append((r[i - 31] + r[i - 3]) & 0xFFFFFFFF)
        if i >= 344:
            yield r[i] >> 1
        i += 1


def clouds(a):
    N, seed, D, y = int(a[2]), int(a[3]), float(a[4]), float(a[5])
    spec = np.fromfile(a[0], dtype=np.complex64).reshape(N, N)
    out = np.fromfile(a[1], dtype=np.complex64).reshape(N, N)
    rnd = c_rand(seed)
    A = 32767.0
    G = 2 * np.sqrt(12.0) / (4 * A)
    gauss = lambda: G * sum(next(rnd) & 0x7FFF for _ in range(4))
    e = -((3 - 2.9999 * D) + 1) / 2
    want = np.zeros((N, N), dtype=np.complex128)
    h = N // 2
    for i in range(h + 1):
        for j in range(h + 1):
            phi = 2 * np.pi * ((next(rnd) & 0x7FFF) / A + y)
            r = 0.0 if i == 0 and j == 0 else float(i * i + j * j) ** e * gauss()
            want[i, j] = r * np.exp(1j * phi)
            want[(N - i) % N, (N - j) % N] = r * np.exp(-1j * phi)
    for i, j in ((h, 0), (0, h), (h, h)):
        want[i, j] = want[i, j].real
    for i in range(1, h):
        for j in range(1, h):
            phi = 2 * np.pi * ((next(rnd) & 0x7FFF) / A - 0.33 * y)
            r = float(i * i + j * j) ** e * gauss()
            want[i, N - j] = r * np.exp(1j * phi)
            want[N - i, j] = r * np.exp(-1j * phi)
    scale = np.abs(want).max()
    if np.abs(spec - want).max() <= 1e-6 * scale:
        print("spectrum ok")
    else:
        print("spectrum differs by %g of %g" % (np.abs(spec - want).max(), scale))
    ref = np.conj(N * N * np.fft.ifft2(np.conj(spec.astype(np.complex128))))
    err = np.abs(out.real - ref.real).max()
    top = np.abs(ref.real).max()
    if err <= 1e-5 * top * np.log2(N):
        print("fft ok")
    else:
        print("fft differs by %g of %g" % (err, top))


def blend(out, fg, alpha):
    """The keyers' blend of a foreground at opacity alpha (0..255) into out (int64 arrays)."""
    res = out.copy()
    full = alpha >= 255
    part = (alpha > 0) & ~full
    V = alpha * 4096 // 255
    for c in range(3):
        mixed = (V * fg[..., c] + (4096 - V) * out[..., c]) >> 12
        res[..., c] = np.where(full, fg[..., c], np.where(part, mixed, out[..., c]))
    res[..., 3] = np.where(full, 255, np.where(part, alpha, out[..., 3]))
    return res


def keyer(a):
    """keyer FG BG OUT W H KB KG KR D1 D2 OPACITY: the real-time Color Keyer."""
    W, H = int(a[3]), int(a[4])
    rd = lambda f: np.fromfile(f, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    fg, bg, got = rd(a[0]), rd(a[1]), rd(a[2])
    key = [int(a[5]), int(a[6]), int(a[7])]
    lo, hi = int(255 * float(a[8])), int(255 * float(a[9]))
    A = min(255, max(0, int(255 * float(a[10]))))
    span = 1 if hi == lo else hi - lo
    d = sum(np.abs(fg[..., c] - key[c]) for c in range(3)) // 3
    num = (d - lo) * A
    alpha = np.minimum(np.sign(num) * (np.abs(num) // abs(span)) * np.sign(span), A)
    out = bg.copy()
    out[..., 3] = 0
    want = blend(out, fg, alpha)
    diff = np.abs(want - got)
    print("maxdiff %d count %d" % (diff.max(), np.count_nonzero(diff)))


def screen(a):
    """screen BG KEY OUT W H D1 D2 OPACITY MODE: Bluescreen (MODE 0) or Greenscreen (1) without
    blur and shrink (the shrink of radius 0 still reshapes the matte)."""
    W, H = int(a[3]), int(a[4])
    rd = lambda f: np.fromfile(f, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    bg, key, got = rd(a[0]), rd(a[1]), rd(a[2])
    f32 = np.float32
    d1, d2, op, mode = f32(a[5]), f32(a[6]), f32(a[7]), int(a[8])
    k, o1, o2 = (1, 0, 2) if mode == 1 else (0, 1, 2)
    t1, t2 = f32(255) * d1, f32(255) * d2
    K = key[..., k].astype(f32)
    M = np.maximum(key[..., o1], key[..., o2]).astype(f32)
    with np.errstate(divide="ignore", invalid="ignore"):
        ramp = f32(1) - (K - M + t2) / (t1 + t2)
    v = np.where(K >= M + t1, f32(0), np.where(M - t2 >= K, f32(1), ramp)).astype(f32)
    alpha = (np.trunc(v * f32(4096)).astype(np.int64) * 255) >> 12
    t = 255 - alpha
    alpha = np.where(t == 0, 255, np.where(t <= 127, 256 - 2 * t, 0))
    V = np.trunc(op * f32(4096) * alpha.astype(f32) / f32(255)).astype(np.int64)
    kk = key.copy()
    kk[..., k] = np.minimum(kk[..., k], np.maximum(kk[..., o1], kk[..., o2]))
    want = bg.copy()
    for c in range(3):
        want[..., c] = (bg[..., c] * (4096 - V) + kk[..., c] * V) >> 12
    want[..., 3] = alpha
    diff = np.abs(want - got)
    print("maxdiff %d count %d" % (diff.max(), np.count_nonzero(diff)))


def overlay(a):
    """overlay BG FG W H {OUT MODE SOURCE METHOD OPACITY}...: OverlayCombine on pictures at one
    place; one line per case."""
    W, H = int(a[2]), int(a[3])
    rd = lambda f: np.fromfile(f, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    bg, fg = rd(a[0]), rd(a[1])
    for k in range(4, len(a), 5):
        overlay_case(bg, fg, rd(a[k]), W, H, int(a[k + 1]), int(a[k + 2]), int(a[k + 3]),
                     np.float32(a[k + 4]))


def overlay_case(bg, fg, got, W, H, mode, source, method, op):
    if source < 4:
        m = fg[..., [2, 1, 0, 3][source]]
    elif source == 4:
        m = (fg[..., 0] + fg[..., 1] + fg[..., 2]) // 3
    else:
        m = np.full((H, W), 255, dtype=np.int64)
    if method == 2:
        m = 255 - m
    r = np.trunc(m.astype(np.float32) * op).astype(np.int64)
    Lb = bg[..., :3].max(-1) - bg[..., :3].min(-1)
    Lf = fg[..., :3].max(-1) - fg[..., :3].min(-1)
    tdiv = lambda x, y: np.sign(x) * (np.abs(x) // np.maximum(np.abs(y), 1)) * np.sign(y)
    want = bg.copy()
    for ch in range(3):
        b, f = bg[..., ch], fg[..., ch]
        if mode == 1:
            c = b * f // 255
        elif mode == 2:
            c = b + (255 - b) * f // 255
        elif mode == 3:
            c = np.maximum(b, f)
        elif mode == 4:
            c = np.minimum(b, f)
        elif mode == 5:
            c = np.abs(b - f)
        elif mode == 6:
            c = np.where(Lf == 0, b, b + tdiv((f - b) * Lf, Lf + Lb))
        elif mode == 7:
            c = b + tdiv(f * (f - b), np.full_like(b, 255))
        elif mode == 8:
            c = b * (255 - f) // 255
        elif mode == 9:
            mm = (b + f) >> 1
            c = mm + mm * (255 - mm) // 255
        elif mode == 10:
            c = np.where((b == 0) & (f == 0), 0, (f * f + b * b) // np.maximum(f + b, 1))
        elif mode == 11:
            B, F = b / 255.0, f / 255.0
            P1, P2 = B ** (4 - B - F), B ** (1 - np.sqrt(2 * B * F))
            x = np.trunc(255 * P1)
            c = np.minimum(255, np.trunc(x + F * (255 * P2 - x))).astype(np.int64)
        else:
            c = f
        A = r * 4096 // 255
        Wt = 4096 - A
        if source == 5 or method == 1:
            O = int(np.trunc(op * np.float32(4096)))
            mixed = np.minimum(b * Wt + c * O, 0xFF000) >> 12
        else:
            mixed = (b * Wt + c * A) >> 12
        want[..., ch] = np.where(r >= 255, c, mixed)
    want[..., 3] = np.where(r >= 255, 255, r)
    diff = np.abs(want - got)
    print("maxdiff %d count %d" % (diff.max(), np.count_nonzero(diff)))


def hls(a):
    """hls TABLE: rows of R G B H L S (RGB_to_HLS) and then rows of H R G B (HLS_to_RGB at L 128,
    S 255) as uint8. Prints the largest hue distance (0..255 circle) and lightness difference
    against colorsys, and the largest channel difference of the pure hues."""
    import colorsys
    t = np.fromfile(a[0], dtype=np.uint8)
    n = int(a[1])
    fwd, back = t[: n * 6].reshape(n, 6).astype(int), t[n * 6:].reshape(-1, 4).astype(int)
    dh = dl = 0
    for R, G, B, H, L, S in fwd:
        h, l, s = colorsys.rgb_to_hls(R / 255, G / 255, B / 255)
        if S != max(R, G, B) - min(R, G, B):
            print("S differs at", R, G, B)
        dl = max(dl, abs(L - l * 255))
        if S > 0:
            d = abs(H - h * 255)
            dh = max(dh, min(d, 255 - d))
    dc = 0
    for H, r, g, b in back:
        want = colorsys.hls_to_rgb(H / 255, 0.5, 1.0)
        dc = max(dc, max(abs(x - 255 * w) for x, w in zip((r, g, b), want)))
    print("hue %d lightness %d colour %d" % (int(np.ceil(dh)), int(np.ceil(dl)), int(np.ceil(dc))))


def mix(a):
    def load(path, x, y, w, h):
        return np.fromfile(path, dtype=np.uint8).reshape(int(h), int(w), 4).astype(np.int64), \
            int(x), int(y), int(w), int(h)
    A, ax, ay, aw, ah = load(*a[0:5])
    B, bx, by, bw, bh = load(*a[5:10])
    x = np.float32(a[10])
    x0, y0 = min(ax, bx), min(ay, by)
    x1, y1 = max(ax + aw, bx + bw), max(ay + ah, by + bh)
    W, H = x1 - x0, y1 - y0
    t = int(np.trunc(np.float64(x) * 4096))
    pa = np.zeros((H, W, 4), np.int64)
    pa[ay - y0:ay - y0 + ah, ax - x0:ax - x0 + aw] = A
    pb = np.zeros((H, W, 4), np.int64)
    pb[by - y0:by - y0 + bh, bx - x0:bx - x0 + bw] = B
    prod = pa * (4096 - t) + pb * t
    want = np.zeros_like(prod)
    acc = np.zeros((H, 4), np.int64)
    for col in range(W):  # columns in order: the remainder runs along every row at once
        acc += prod[:, col]
        v = np.clip(acc >> 12, 0, 255)
        v = np.where(acc > 1044480, 255, np.where(acc < 0, 0, v))
        want[:, col] = v
        acc -= v << 12
    got = np.fromfile(a[11], dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    d = np.abs(got - want)
    print("maxdiff %d count %d" % (d.max(), np.count_nonzero(d)))


def shutter(a):
    f = np.float32
    out, X, Y, W, H = a[0], int(a[1]), int(a[2]), int(a[3]), int(a[4])
    x0, y0, x1, y1 = (float(v) for v in a[5:9])
    kind, p, d, s, o = int(a[9]), f(a[10]), f(a[11]), f(a[12]), f(a[13])
    sm, circ, aspect = int(a[14]), int(a[15]), f(a[16])

    def smooth(t):
        if sm == 1:
            return t * t * (f(3) - f(2) * t)
        if sm == 2:
            return t * ((f(1) - t) * t + f(1))
        if sm == 3:
            return t * t * (f(2) - t)
        return t

    def fcos(v):  # single-precision cosine and sine, correctly rounded
        return f(np.cos(np.float64(v)))

    def fsin(v):
        return f(np.sin(np.float64(v)))

    cols = (np.arange(W) + X).astype(f)[None, :]
    rows = (np.arange(H) + Y).astype(f)[:, None]
    angle = f(2 * np.pi * np.float64(d))
    with np.errstate(all="ignore"):
        if kind == 0:
            ux, uy = -fcos(angle), -fsin(angle)
            cx, cy = f((x0 + x1) / 2), f((y0 + y1) / 2)
            hw, hh = f((x1 - x0) / 2), f((y1 - y0) / 2)
            if circ:
                mx = np.sqrt(hw * hw + hh * hh)
                mn = -mx
            else:
                e = [ux * hw + uy * hh, -ux * hw - uy * hh, ux * hw - uy * hh, uy * hh - ux * hw]
                mn, mx = min(e), max(e)
            w = max(s * (mx - mn), f(1))
            hi = mn + (mx + w - mn) * p
            lo = (mn - w) + (mx - mn + w) * p
            q = (cols - cx) * ux + (rows - cy) * uy
            t = smooth((q - hi) / (lo - hi))
            m = np.where(q <= lo, 255, np.where(q >= hi, 0, np.trunc(f(255) * t)))
        else:
            dx, dy = f(x1 - x0), f(y1 - y0)
            D = np.sqrt(dx * dx + dy * dy)
            w = max(D * s, f(1))
            cx = f(np.float64(fcos(angle) * o * D) + (x0 + x1) / 2)
            cy = f((y0 + y1) / 2 + np.float64(fsin(angle) * o * D / aspect))

            def dist2(x, y):
                ex, ey = x - cx, (y - cy) / aspect
                return ex * ex + ey * ey
            R2 = max(dist2(f(x), f(y)) for x in (x0, x1) for y in (y0, y1))
            R = np.sqrt(R2)
            outer = (R + w) * p
            inner = outer - w
            o2 = -outer * outer if outer < 0 else outer * outer
            i2 = -inner * inner if inner < 0 else inner * inner
            d2 = dist2(cols, rows)
            t = smooth((np.sqrt(d2) - outer) / (inner - outer))
            m = np.where(d2 >= o2, 0, np.where(d2 <= i2, 255, np.trunc(f(255) * t)))
    want = np.repeat(m.astype(np.int64)[:, :, None], 4, axis=2)
    got = np.fromfile(out, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    dd = np.abs(got - want)
    print("maxdiff %d count %d" % (dd.max(), np.count_nonzero(dd)))


def shadow(a):
    f = np.float32
    P = np.fromfile(a[0], dtype=np.uint8).reshape(int(a[3]), int(a[2]), 4).astype(np.int64)
    got = np.fromfile(a[1], dtype=np.uint8).reshape(P.shape).astype(np.int64)
    H, W = P.shape[:2]
    so, oo, offset, angle, radius = (f(v) for v in a[4:9])
    invert, colour = int(a[9]), int(a[10], 16)
    m = P[:, :, 3].copy()
    if invert:
        m = 255 - m
    if radius > 0:
        r = int(radius)
        r = min(r + 1 if radius > r else r, 100)
        w = np.array([256 if r == 0 else (0 if d > radius else int(f(256) - f(256) * f(d) / radius))
                      for d in range(r + 1)], np.int64)
        w[0] = 256

        def tent(src, n):  # along axis 0
            acc = np.zeros_like(src)
            ws = np.zeros(n, np.int64)
            for d in range(-r, r + 1):
                idx = np.arange(n) + d
                ok = (idx >= 0) & (idx < n)
                acc[ok] += w[abs(d)] * src[idx[ok]]
                ws[ok] += w[abs(d)]
            return acc // ws.reshape((-1,) + (1,) * (src.ndim - 1))
        m = tent(tent(m, H).T, W).T
    dx = f(np.cos(np.float64(f(f(3.14159265358979) / f(2)) - angle))) * offset
    dy = f(np.sin(np.float64(f(f(3.14159265358979) / f(2)) - angle))) * offset
    ix = int(np.trunc(dx + f(0.0001))) if dx >= 0 else int(np.trunc(dx - f(0.0001)))
    iy = int(np.trunc(dy + f(0.0001))) if dy >= 0 else int(np.trunc(dy - f(0.0001)))
    fx, fy = f(abs(dx - f(ix))), f(abs(dy - f(iy)))
    w11, w01, w10 = int(fx * fy * f(4096)), int((f(1) - fx) * fy * f(4096)), int((f(1) - fy) * fx * f(4096))
    w00 = 4096 - w10 - w01 - w11
    sx, sy = (1 if dx >= 0 else -1), (1 if dy >= 0 else -1)
    Y, X = np.mgrid[0:H, 0:W]
    cx, cy = X + ix, Y + iy
    c, rr = np.clip(cx, 0, W - 1), np.clip(cy, 0, H - 1)
    c2 = np.where((cx + 1 <= W - 1) if sx > 0 else (cx - 1 >= 0), c + sx, c)
    r2 = np.where((cy + 1 <= H - 1) if sy > 0 else (cy - 1 >= 0), rr + sy, rr)
    V = np.minimum(m[rr, c] * w00 + m[r2, c] * w01 + m[rr, c2] * w10 + m[r2, c2] * w11, 1044480)
    s = np.trunc(V.astype(np.float64) * np.float64(so) / 255).astype(np.int64)[:, :, None]
    col = np.array([colour & 255, (colour >> 8) & 255, (colour >> 16) & 255], np.int64)
    o = P.copy()
    o[:, :, :3] = (o[:, :, :3] * (4096 - s) + col * s) >> 12
    o[:, :, 3] = (s[:, :, 0] * 255) >> 12
    b = np.trunc((P[:, :, 3] * 4096).astype(np.float64) * np.float64(oo) / 255).astype(np.int64)[:, :, None]
    o[:, :, :3] = (o[:, :, :3] * (4096 - b) + P[:, :, :3] * b) >> 12
    o[:, :, 3] = (o[:, :, 3] * (4096 - b[:, :, 0]) + 255 * b[:, :, 0]) >> 12
    d = np.abs(got - o)
    print("maxdiff %d count %d" % (d.max(), np.count_nonzero(d)))


def rgb_to_hue(r, g, b):
    """The hue circle 0..1529 of integer arrays, by the largest channel (ties as the keyer's)."""
    green = (g > r) & (g > b)
    red = ~green & (r >= g) & (r > b)
    h_red = g - b
    h_red = np.where(h_red < 0, h_red + 1530, h_red)
    return np.where(green, 510 + b - r, np.where(red, h_red, 1020 + r - g))


def dadezovo(a):
    W, H = int(a[3]), int(a[4])
    rd = lambda f: np.fromfile(f, dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    fg, bg, got = rd(a[0]), rd(a[1]), rd(a[2])
    kr, kg, kb = int(a[5]), int(a[6]), int(a[7])
    on = [a[8] == "1", a[9] == "1", a[10] == "1"]
    combine = int(a[11])

    def table(curve, n, scale):
        v = np.array([curve(i / scale) for i in range(n)], np.float64)
        return np.clip(np.trunc(255.0 * v + 0.5), 0, 255).astype(np.int64)

    B, G, R = fg[..., 0], fg[..., 1], fg[..., 2]
    measures = []
    if on[0]:
        measures.append(table(lambda p: 4 * p * (1 - p), 1530, 1530.0)[rgb_to_hue(R, G, B)])
    if on[1]:
        measures.append(table(lambda p: 1 - p, 256, 255.0)[(R + G + B) // 3])
    if on[2]:
        d = (np.abs(R - kr) + np.abs(G - kg) + np.abs(B - kb)) // 3
        measures.append(table(lambda p: p, 256, 255.0)[d])
    alpha = np.zeros((H, W), np.int64)
    if measures:
        m = np.stack(measures)
        if combine == 0:
            alpha = np.minimum(m.min(axis=0), 255)
        elif combine == 1:
            alpha = np.maximum(m.max(axis=0), 0)
        else:
            alpha = m.sum(axis=0) // len(measures)
        alpha = np.clip(alpha, 0, 255)
    out = bg.copy()
    out[..., 3] = 0
    want = blend(out, fg, alpha)
    diff = np.abs(want - got)
    print("maxdiff %d count %d" % (diff.max(), np.count_nonzero(diff)))


def perspective(a):
    """Source positions of the output corners (0, 0), (W, 0), (0, H), (W, H) of a placement
    rebuilt from the ray-plane maths: W H X Y Z RX RY RZ SX SY PX PY FOV aspect (record
    values). Prints the eight numbers x0 y0 ... x3 y3."""
    W, H = int(a[0]), int(a[1])
    X, Y, Z, RX, RY, RZ, SX, SY, PX, PY, FOV, k = map(float, a[2:14])
    D = math.hypot(W, H)
    f = D / (2 * math.tan(FOV))
    cx, sx, cy, sy, cz, sz = (math.cos(RX), math.sin(RX), math.cos(RY), math.sin(RY), math.cos(RZ),
                              math.sin(RZ))
    m = [[cz * cy, -sz * cy, -sy],
         [sz * cx - cz * sy * sx, cz * cx + sz * sy * sx, -cy * sx],
         [sz * sx + cz * sy * cx, cz * sx - sz * sy * cx, cy * cx]]
    ox, oy = W / 2, H / 2
    N = (Z + f) * m[2][2] + (X - ox) * m[0][2] + (Y - oy) * m[1][2]
    out = []
    for u, v in ((0, 0), (W, 0), (0, H), (W, H)):
        du, dv = u - ox, (v - oy) / k
        q = m[0][2] * du + m[1][2] * dv + f * m[2][2]
        t = N / q
        P = (du * t + ox - X, dv * t + oy - Y, t * f - f - Z)
        xs = sum(m[r][0] * P[r] for r in range(3)) / SX + PX
        ys = k * sum(m[r][1] * P[r] for r in range(3)) / SY + PY
        out += [xs, ys]
    print(" ".join("%.6f" % v for v in out))


if __name__ == "__main__":
    {"gradient": gradient, "clouds": clouds, "keyer": keyer, "screen": screen,
     "overlay": overlay, "hls": hls, "mix": mix, "shutter": shutter, "shadow": shadow,
     "dadezovo": dadezovo, "perspective": perspective}[sys.argv[1]](
        sys.argv[2:])
