"""Reference of the frame-grid alignment of a time segment, in exact rational arithmetic.

Reads lines "start end rate" (rate as a fraction such as 30000/1001) and prints the aligned
start and end of each line, as decimal strings of the exact results.
"""
import sys
from fractions import Fraction

TMAX = Fraction(356400)
EPS = Fraction(1, 100000)


def whole(x):
    # conversion to an integer cutting the fraction off (toward zero)
    return int(x)


def align(a, b, rate):
    low, high = min(a, b), max(a, b)
    step = 1 / rate
    s = Fraction(whole(low * rate + EPS)) / rate
    if s < 0:
        s = Fraction(0)
    elif s > TMAX - step:
        s = TMAX - step
    e = Fraction(whole(high * rate + 1 - EPS)) / rate
    if e > TMAX:
        e = TMAX
    if (e - s) + EPS >= step:
        return s, e
    return s, s + step


for line in sys.stdin:
    parts = line.split()
    if len(parts) != 3:
        continue
    a, b, r = Fraction(parts[0]), Fraction(parts[1]), Fraction(parts[2])
    s, e = align(a, b, r)
    print("%.12f %.12f" % (float(s), float(e)))
