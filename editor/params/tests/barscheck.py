#!/usr/bin/env python3
"""Judges the first frame of a video against the eight full-field colour bars.

The reference: bar k of 8 covers columns int(W / 8 * k) to int(W / 8 * (k + 1)) - 1 of every row,
in the order white (100 %), then yellow, cyan, green, magenta, red and blue at 75 % (192 of 255),
then black. The frame is decoded by ffmpeg to 8-bit RGB.

Usage: barscheck.py VIDEO WIDTH HEIGHT MIN_PSNR ; prints "psnr <dB>", exit 0 when the PSNR over
the whole frame reaches MIN_PSNR, 1 when it does not, 2 on a fault.
"""
import subprocess
import sys

import numpy as np


def reference(w, h):
    q = 192
    bars = [(255, 255, 255), (q, q, 0), (0, q, q), (0, q, 0), (q, 0, q), (q, 0, 0), (0, 0, q), (0, 0, 0)]
    img = np.zeros((h, w, 3), dtype=np.float64)
    s = w / 8.0
    for k, c in enumerate(bars):
        img[:, int(s * k + 0.001):int(s * (k + 1) + 0.001)] = c
    return img


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    path, w, h, limit = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=False).stdout
    if len(raw) != w * h * 3:
        print("decoded %d bytes, not %d" % (len(raw), w * h * 3))
        return 2
    frame = np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)
    mse = np.mean((frame - reference(w, h)) ** 2)
    psnr = 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
    print("psnr %.2f" % psnr)
    return 0 if psnr >= limit else 1


if __name__ == "__main__":
    sys.exit(main())
