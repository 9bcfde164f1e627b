#!/usr/bin/env python3
"""Reference model of the encoder's source filters, written from their
description: the adaptive noise filter on each plane (by field for interlaced
pictures) and the horizontal [1 6 1] filter.

usage: prefilter.py IN OUT WIDTH HEIGHT STRENGTH PROGRESSIVE FILTER161
IN holds the Y, U and V planes of a 4:2:0 picture back to back; OUT receives
the filtered planes in the same layout."""
import sys

WEIGHTS = [(48, 12, 8), (52, 11, 8), (56, 11, 7), (60, 10, 7), (64, 10, 6), (68, 10, 5),
           (72, 10, 4), (76, 9, 4), (80, 8, 4), (84, 8, 3), (88, 8, 2), (92, 8, 1),
           (96, 7, 1), (100, 6, 1), (104, 5, 1), (112, 4, 0), (116, 3, 0), (120, 2, 0),
           (124, 1, 0)]


def noise(rows, s):
    if s <= 0 or len(rows) < 3 or len(rows[0]) < 3:
        return rows
    k = (s + 342) // (2 * s + 1)
    out = [list(r) for r in rows]
    w = len(rows[0])
    for y in range(1, len(rows) - 1):
        a, c, b = rows[y - 1], rows[y], rows[y + 1]
        for x in range(1, w - 1):
            C = c[x]
            S4 = a[x] + b[x] + c[x - 1] + c[x + 1]
            D4 = a[x - 1] + a[x + 1] + b[x - 1] + b[x + 1]
            B = (D4 + S4 + 4 * C + 2) >> 2
            top = a[x - 1] + a[x] + a[x + 1] - B
            bottom = b[x - 1] + b[x] + b[x + 1] - B
            left = a[x - 1] + c[x - 1] + b[x - 1] - B
            right = a[x + 1] + c[x + 1] + b[x + 1] - B
            act = max(abs(top) + abs(bottom), abs(left) + abs(right))
            i = (k * act) >> 8
            if i <= 18:
                w0, w1, w2 = WEIGHTS[i]
                out[y][x] = (C * w0 + S4 * w1 + D4 * w2 + 63) >> 7
    return out


def plane_noise(rows, s, progressive):
    if progressive:
        return noise(rows, s)
    top = noise(rows[0::2], s)
    bottom = noise(rows[1::2], s)
    out = [None] * len(rows)
    out[0::2] = top
    out[1::2] = bottom
    return out


def filter161(rows):
    out = []
    for r in rows:
        o = list(r)
        for x in range(1, len(r) - 1):
            o[x] = (r[x - 1] + 6 * r[x] + r[x + 1] + 4) >> 3
        out.append(o)
    return out


def main():
    src, dst, w, h, s, progressive, f161 = sys.argv[1:8]
    w, h, s, progressive, f161 = int(w), int(h), int(s), int(progressive), int(f161)
    data = open(src, 'rb').read()
    sizes = [(w, h, s), (w // 2, h // 2, s * 3 // 2), (w // 2, h // 2, s * 3 // 2)]
    at = 0
    out = bytearray()
    for pw, ph, strength in sizes:
        rows = [list(data[at + y * pw: at + (y + 1) * pw]) for y in range(ph)]
        at += pw * ph
        if s:
            rows = plane_noise(rows, strength, progressive)
        if f161:
            rows = filter161(rows)
        for r in rows:
            out.extend(bytes(r))
    open(dst, 'wb').write(out)


main()
