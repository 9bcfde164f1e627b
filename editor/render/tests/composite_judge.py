#!/usr/bin/env python3
"""Independent judge of the render-graph timeline test: rebuilds the frames and the sound from
the test effects' stated formulas with numpy and compares them with what the graph rendered.

usage: composite_judge.py video RAW W H AEND BSTART BEND
       composite_judge.py sound WAV RATE
Prints "maxdiff N" (largest absolute difference)."""
import sys
import numpy as np


def gen(w, h, t, start, end, rgb):
    pos = (t - start) / (end - start)
    bar = int(pos * w)
    f = np.zeros((h, w, 4), np.int64)
    f[:, :, 0] = rgb[2]
    f[:, :, 1] = rgb[1]
    f[:, :, 2] = rgb[0]
    f[:, :bar, 2] = 255
    f[:, :, 3] = 255
    return f


def invert(f):
    g = f.copy()
    g[:, :, :3] = 255 - f[:, :, :3]
    return g


def mix(a, b, pos):
    k = int(pos * 256)
    return (a * (256 - k) + b * k) >> 8


def video(path, w, h, a_end, b_start, b_end):
    got = np.fromfile(path, np.uint8).reshape(3, h, w, 4).astype(np.int64)
    top = (200, 100, 50)
    ca, cb = (10, 20, 30), (120, 90, 60)
    f1 = invert(gen(w, h, 1.0, 0.0, a_end, ca))
    f2 = mix(invert(gen(w, h, 2.0, 0.0, a_end, ca)), gen(w, h, 2.0, b_start, b_end, cb),
             (2.0 - b_start) / (a_end - b_start))
    f3 = gen(w, h, 3.75, 0.0, 4.0, top)
    want = np.stack([f1, f2, f3])
    return int(np.abs(got - want).max())


def sound(path, rate):
    data = open(path, 'rb').read()
    at = data.find(b'data') + 8
    got = np.frombuffer(data[at:], '<i2').reshape(-1, 2).astype(np.int64)
    n = np.arange(int(1.0 * rate), int(2.0 * rate))
    first = n < int(1.5 * rate)
    v = np.where(first, 0.25 * np.sin(2 * np.pi * 440 * n / rate), 0.5 * np.sin(2 * np.pi * 1000 * n / rate))
    want = np.trunc(v * 32767)
    return int(np.abs(got[:, 0] - want).max()) if len(got) == len(n) else 99999


if sys.argv[1] == 'video':
    print('maxdiff', video(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]),
                           float(sys.argv[6]), float(sys.argv[7])))
else:
    print('maxdiff', sound(sys.argv[2], int(sys.argv[3])))
