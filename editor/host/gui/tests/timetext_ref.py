#!/usr/bin/env python3
"""Time texts written from the rules: SMPTE (hours only from one hour on, minutes from one minute
on), frames, and seconds with the minutes and hours before them. Reads "time rate style" lines,
prints one text a line."""
import sys


def smpte(t, r):
    h = int(t / 3600 + 1e-5)
    m = int(t / 60 + 1e-5) % 60
    whole = int(t + 1e-5)
    s = whole % 60
    f = int((t - whole) * r + 0.1)
    if t < 60:
        return "%.2d:%.2d" % (s, f)
    if t < 3600:
        return "%d:%.2d:%.2d" % (m, s, f)
    return "%d:%.2d:%.2d:%.2d" % (h, m, s, f)


def styled(t, r, style):
    if style == 0:
        return "%d" % int(t * r + 1e-5)
    if style != 2:
        return smpte(t, r)
    if t < 60:
        return "%.2f" % t
    if t < 3600:
        m = int(t + 1e-5) // 60
        return "%2d:%.2f" % (m, t - 60 * m)
    h = int(t + 1e-5) // 3600
    rest = t - 3600 * h
    m = int(rest + 1e-5) // 60
    return "%02d:%2d:%.2f" % (h, m, rest - 60 * m)


for line in sys.stdin:
    t, r, style = line.split()
    print(styled(float(t), float(r), int(style)))
