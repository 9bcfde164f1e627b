#!/usr/bin/python3
"""numpy models of the effects' rules, each judging a frame the test wrote.

gradient OUT W H PX PY KIND ANGLE OFFSET C1 C2 A1 A2 P ROT SCALE J [BG]
    OUT: the rendered BGRA picture (W x H at PX, PY); C1, C2: colours as 0xRRGGBB; the profile
    curve is the identity, started at ROT and stretched by SCALE over J entries; BG: the
    background BGRA picture, if any.
Prints "maxdiff N count M": the largest channel difference and how many bytes differ.
"""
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


if __name__ == "__main__":
    {"gradient": gradient}[sys.argv[1]](sys.argv[2:])
