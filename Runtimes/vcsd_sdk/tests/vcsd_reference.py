#!/usr/bin/env python3
"""Reference of the scene-cut detector's block reduction, mismatch and confidence, written from
their formulas with numpy. Writes cases with the expected results for the C++ test to check:

  vcsd_reference.py OUT SEED

Records (little-endian u32 fields):
  'R' fourcc width height pitch, frame bytes (pitch * height), expected blocks (width//16 * height//16)
  'M' bx by, A (bx * by), B (bx * by), expected mismatch, expected confidence
  'C' mismatch, expected confidence (every mismatch 0..255)
"""
import struct
import sys

import numpy as np

# Layout: (bytes per pixel, byte summed).
LAYOUTS = {b"BGRA": (4, 1), b"BGR4": (4, 1), b"BGR3": (3, 1), b"VUYA": (4, 2), b"YUYV": (2, 0),
           b"UYVY": (2, 1), b"Y800": (1, 0), b"I420": (1, 0)}
NOISE = 5
THRESHOLD = 128


def reduce(frame, width, height, pitch, layout):
    bpp, off = LAYOUTS.get(layout, (1, 0))
    c, r = width // 16, height // 16
    rows = frame.reshape(height, pitch)[: r * 16].astype(np.int64)
    samples = rows[:, off: off + c * 16 * bpp: bpp][:, : c * 16]
    sums = samples.reshape(r, 16, c, 16).sum(axis=(1, 3))
    return ((sums + 128) // 256).astype(np.uint8)


def mismatch(A, B, N=NOISE):
    by, bx = A.shape
    if bx <= 4 or by <= 4:
        return 0
    n = bx * by
    qa = (int(A.sum()) + 2 * n) // (4 * n)
    qb = (int(B.sum()) + 2 * n) // (4 * n)
    a = A.astype(np.int64) - qa
    b = B.astype(np.int64) - qb
    total = 0
    for y in range(2, by - 2):
        for x in range(2, bx - 2):
            rows = slice(max(y - 4, 0), min(y + 4, by - 1) + 1)
            cols = slice(max(x - 4, 0), min(x + 4, bx - 1) + 1)
            da = np.abs(a[y, x] - b[rows, cols]).min()
            db = np.abs(b[y, x] - a[rows, cols]).min()
            total += min(max(da, db), 2 * N)
    K = (bx - 4) * (by - 4) * N
    return min((256 * total + K // 2) // K, 255)


def confidence(m, t=THRESHOLD):
    d = m - t
    if d > 0:
        return (255 * d + 255) // (256 - t)
    return (255 * -d + 255) // (t + 1)


def grids(rng):
    """Pairs of reduced pictures: random, smooth, noisy flats, moved patterns, brightness shifts."""
    sizes = [(5, 5), (4, 9), (9, 4), (6, 7), (12, 9), (23, 17), (45, 36)]
    for bx, by in sizes:
        shape = (by, bx)
        yield rng.integers(0, 256, shape), rng.integers(0, 256, shape)
        base = rng.integers(60, 200, shape)
        yield base, np.clip(base + rng.integers(-3, 4, shape), 0, 255)
        yield base, np.clip(base + rng.integers(-9, 10, shape), 0, 255)
        yield base, np.clip(base + int(rng.integers(-30, 31)), 0, 255)
        # A smooth picture and the same moved by up to six blocks each way, with some noise.
        yy, xx = np.mgrid[0:by + 12, 0:bx + 12]
        smooth = 128 + 60 * np.sin(xx * rng.uniform(0.1, 0.9)) * np.cos(yy * rng.uniform(0.1, 0.9))
        dx, dy = rng.integers(-6, 7, 2)
        a = smooth[6:6 + by, 6:6 + bx]
        b = smooth[6 + dy:6 + dy + by, 6 + dx:6 + dx + bx] + rng.integers(-2, 3, shape)
        yield np.clip(a, 0, 255).astype(np.int64), np.clip(b, 0, 255).astype(np.int64)
        # A few bright blocks on a flat ground, some of them moved.
        flat = np.full(shape, int(rng.integers(0, 256)))
        moved = flat.copy()
        for _ in range(3):
            x, y = rng.integers(0, bx), rng.integers(0, by)
            v = int(rng.integers(0, 256))
            flat[y, x] = v
            moved[min(max(y + rng.integers(-5, 6), 0), by - 1), min(max(x + rng.integers(-5, 6), 0), bx - 1)] = v
        yield flat, moved


def frames(rng):
    """Frames in every layout, sizes not multiples of 16, rows with slack."""
    cases = [(b"BGRA", 64, 48), (b"BGR4", 37, 33), (b"BGR3", 50, 40), (b"VUYA", 80, 17),
             (b"YUYV", 96, 64), (b"UYVY", 33, 47), (b"Y800", 161, 35), (b"I420", 15, 200),
             (b"BGRA", 720, 576)]
    for layout, w, h in cases:
        bpp = LAYOUTS[layout][0]
        pitch = w * bpp + int(rng.integers(0, 9))
        if rng.integers(0, 2):
            frame = rng.integers(0, 256, pitch * h, dtype=np.uint8)
        else:
            # Extremes, so that sums round at both ends.
            frame = rng.choice(np.array([0, 127, 128, 255], dtype=np.uint8), pitch * h)
        yield layout, w, h, pitch, frame


def main():
    out, seed = sys.argv[1], int(sys.argv[2])
    rng = np.random.default_rng(seed)
    with open(out, "wb") as f:
        for layout, w, h, pitch, frame in frames(rng):
            f.write(b"R" + layout + struct.pack("<3I", w, h, pitch))
            f.write(frame.tobytes())
            f.write(reduce(frame, w, h, pitch, layout).tobytes())
        for A, B in grids(rng):
            A = A.astype(np.uint8)
            B = B.astype(np.uint8)
            by, bx = A.shape
            m = mismatch(A, B)
            f.write(b"M" + struct.pack("<2I", bx, by))
            f.write(A.tobytes())
            f.write(B.tobytes())
            f.write(struct.pack("<2I", m, confidence(m)))
        for m in range(256):
            f.write(b"C" + struct.pack("<2I", m, confidence(m)))


if __name__ == "__main__":
    main()
