#!/usr/bin/env python3
"""Bounding rectangle of point sets: reads lines of "x y" pairs (one shape a line), prints
"xmin ymin xmax ymax" over all of them."""
import sys

xs, ys = [], []
for line in sys.stdin:
    v = [float(t) for t in line.split()]
    xs += v[0::2]
    ys += v[1::2]
print("%.17g %.17g %.17g %.17g" % (min(xs), min(ys), max(xs), max(ys)))
