#!/usr/bin/env python3
"""Compares the frames of an export with the frames of its source, both decoded by ffmpeg to
YUV 4:2:0: frame i of the export against frame i + OFFSET of the source. Prints the frame count
and the worst PSNR in dB; exit 1 below FLOOR or when the export has no frame.

    framepsnr.py EXPORT SOURCE WIDTH HEIGHT OFFSET FLOOR"""
import subprocess
import sys

import numpy as np


def frames(path, w, h):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                         check=True, capture_output=True).stdout
    size = w * h * 3 // 2
    return np.frombuffer(raw, np.uint8)[: len(raw) // size * size].reshape(-1, size)


ours_path, src_path, w, h, offset, floor = sys.argv[1:7]
w, h, offset, floor = int(w), int(h), int(offset), float(floor)
ours, src = frames(ours_path, w, h), frames(src_path, w, h)
if len(ours) == 0 or len(src) < offset + len(ours):
    print("frames %d, source %d" % (len(ours), len(src)))
    sys.exit(1)
worst = 99.0
for i, f in enumerate(ours):
    mse = np.mean((f.astype(np.float64) - src[i + offset].astype(np.float64)) ** 2)
    worst = min(worst, 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse))
print("frames %d worst %.2f" % (len(ours), worst))
sys.exit(0 if worst >= floor else 1)
