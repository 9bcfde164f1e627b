#!/usr/bin/env python3
"""The key shape preview's 33 dots, worked out from the written definitions alone.

usage: tcbref.py WIDTH HEIGHT  T C B EF ET  [T0 C0 B0 EF0 ET0  T2 C2 B2 EF2 ET2]

Three keys, as the key information dialog sets them: key 0 at time 0 on (4, h - 4), key 1 at 16 on (w // 2,
h - 0.75 h) with the shape values given, key 2 at 32 on (w - 4, h - 4), w and h being the
widget's size less one; keys 0 and 2 take the optional values (else 0). Each dot is the curve's
value at time i = 0 .. 32 by the key-frame curve evaluation (Kochanek-Bartels
tangents, tension and bias with the opposite sign, plain value differences, eased parameter),
rounded by truncating value + 0.5. Prints one "x y" line per dot.
"""
import math
import sys


class Key:
    def __init__(self, time, values, shape):
        self.time = time
        self.v = values
        self.tension, self.continuity, self.bias, self.ease_from, self.ease_to = shape
        self.prev = None
        self.next = None


def evaluate(first, t):
    """XoKfValue for a curve without a loop end, values per key 2."""
    k0 = first
    if k0.next is None or t == k0.time:
        return list(k0.v)
    last = k0
    while last.next is not None:
        last = last.next
    if not t > k0.time:
        return list(k0.v)
    b = k0.next
    while b is not last and b.time < t:
        b = b.next
    if b.time <= t:
        return list(b.v)
    a = b.prev
    s = (t - a.time) / (b.time - a.time)
    out = []
    for k in range(2):
        d = b.v[k] - a.v[k]
        d_prev = a.v[k] - a.prev.v[k] if a.prev is not None else 0.0
        d_next = b.next.v[k] - b.v[k] if b.next is not None else 0.0
        ca, ba, ta = a.continuity, a.bias, a.tension
        cb, bb, tb = b.continuity, b.bias, b.tension
        tan_a = ((d + d_prev) * (1 + ca * ba) - (d_prev - d) * (ca + ba)) * (1 + ta) / 2
        tan_b = ((d - d_next) * (cb - bb) + (d_next + d) * (1 - cb * bb)) * (1 + tb) / 2
        ef = a.ease_from
        e = -ef - b.ease_to
        u = ((e * s + (ef - e)) * s + (1 - ef)) * s
        big_d = (tan_a + tan_b) - 2 * d
        out.append(((big_d * u + ((tan_b - tan_a) - 3 * big_d) / 2) * u + tan_a) * u + a.v[k])
    return out


def main(argv):
    if len(argv) not in (8, 18):
        sys.stderr.write(__doc__)
        return 2
    width, height = int(argv[1]), int(argv[2])
    mid = [float(x) for x in argv[3:8]]
    outer0 = [float(x) for x in argv[8:13]] if len(argv) == 18 else [0.0] * 5
    outer2 = [float(x) for x in argv[13:18]] if len(argv) == 18 else [0.0] * 5
    w, h = width - 1, height - 1
    keys = [
        Key(0.0, [4.0, h - 4.0], outer0),
        Key(16.0, [float(int(w / 2)), h - 0.75 * h], mid),
        Key(32.0, [w - 4.0, h - 4.0], outer2),
    ]
    for i in range(2):
        keys[i].next = keys[i + 1]
        keys[i + 1].prev = keys[i]
    for i in range(33):
        x, y = evaluate(keys[0], float(i))
        print(math.trunc(x + 0.5), math.trunc(y + 0.5))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
