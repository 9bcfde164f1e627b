#!/usr/bin/env python3
"""Checks time texts against a reference written from the algorithm, and a written marker
list against a reader written from the marker record table."""
import decimal
import math
import random
import struct
import subprocess
import sys


def trunc(v):
    return math.trunc(v)


def frames(x):
    if x < 0:
        return "-" + frames(-x)
    n = trunc(x + 1e-5)
    return "%.1f" % x if x - n > 1e-5 else "%d" % n


def seconds(t):
    if t < 0:
        return "-" + seconds(-t)
    g = t + 1e-5
    h = trunc(g / 3600)
    m = trunc(g / 60) % 60
    s = max(0.0, t - 3600 * h - 60 * m)
    # The figure is rounded from the exact binary value, halves away from zero, and stays
    # below 60.
    fig = decimal.Decimal(s).quantize(decimal.Decimal("0.01"), rounding=decimal.ROUND_HALF_UP)
    if fig >= 60:
        fig, m = decimal.Decimal("0.00"), m + 1
        if m == 60:
            m, h = 0, h + 1
    h %= 24
    head = "%dh %dm " % (h, m) if h > 0 else ("%dm " % m if m > 0 else "")
    return head + "%ss" % fig


def smpte(t, base):
    sign = "-" if t < 0 else " "
    t = abs(t)
    g = t + 1e-5
    hh, mm, ss = trunc(g / 3600) % 24, trunc(g / 60) % 60, trunc(g) % 60
    ff = trunc((t - trunc(t)) * base + 1e-6)
    if trunc(t) % 60 != ss:
        ff = 0
    return "%s%02d:%02d:%02d:%02d" % (sign, hh, mm, ss, ff)


def text(t, base, style):
    if style == 0:
        return frames(t * base)
    if style == 2:
        return seconds(t)
    return smpte(t, base)


def check_texts(tool):
    rnd = random.Random(20261217)
    rows = []
    for base in (24, 25, 29.97, 50, 120):
        for _ in range(400):
            kind = rnd.random()
            if kind < 0.3:   # near whole frames, seconds and minutes
                t = rnd.randrange(0, 20000) / base + rnd.choice((0, 1e-6, -1e-6, 4e-6, -4e-6))
            else:
                t = rnd.uniform(-100, 90000)
            for style in (0, 1, 2):
                rows.append((float("%.9f" % t), base, style))
    feed = "".join("%.9f %r %d\n" % r for r in rows)
    out = subprocess.run([tool, "text"], input=feed, capture_output=True, text=True, check=True).stdout
    got = [line[1:-1] for line in out.splitlines()]
    assert len(got) == len(rows), "tool printed %d of %d texts" % (len(got), len(rows))
    bad = [(r, g, text(*r)) for r, g in zip(rows, got) if g != text(*r)]
    for r, g, want in bad[:10]:
        print("time %.9f base %r style %d: got %r, want %r" % (r + (g, want)))
    return not bad


def read_marks(data):
    marks, pos = [], 0
    while pos < len(data):
        rtype, size = struct.unpack_from("<HI", data, pos)
        assert rtype == 0xCF4D, "record type %#x at %d" % (rtype, pos)
        end, sub = pos + size, pos + 6
        mark = {}
        while sub < end:
            stype, ssize = struct.unpack_from("<HI", data, sub)
            body = data[sub + 6:sub + ssize]
            if stype == 0xCF17:
                assert ssize == 10
                mark["id"] = struct.unpack("<I", body)[0]
            elif stype == 0xCF36:
                assert ssize == 14
                mark["time"] = struct.unpack("<d", body)[0]
            elif stype == 0xCF1A:
                assert body[-2:] == b"\0\0"
                mark["name"] = body[:-2].decode("utf-16-le")
            sub += ssize
        assert sub == end and size == 38 + 2 * len(mark["name"].encode("utf-16-le")) // 2
        marks.append((mark["time"], mark["id"], mark["name"]))
        pos = end
    return marks


def check_marks(tool, folder):
    path = folder + "/reference_marks.bin"
    subprocess.run([tool, "marks", path], check=True)
    with open(path, "rb") as f:
        got = read_marks(f.read())
    want = [(0.0, 3, ""), (12.5, 7, "Intro"), (12.5, 8, "x" * 300), (3600.04, 0xFFFFFFFF, "Sz\u00e9ne \u263a")]
    if got != want:
        print("markers:", got)
        return False
    return True


if __name__ == "__main__":
    ok = check_texts(sys.argv[1])
    ok = check_marks(sys.argv[1], sys.argv[2]) and ok
    sys.exit(0 if ok else 1)
