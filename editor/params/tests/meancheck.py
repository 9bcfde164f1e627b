#!/usr/bin/env python3
"""Judges the first frame of a video against one flat colour.

The frame is decoded by ffmpeg to 8-bit RGB; its mean per channel is compared with the colour.
DV keeps colour at a quarter of the luma resolution and rounds through Y'CbCr, so the tolerance
is a few steps per channel.

Usage: meancheck.py VIDEO WIDTH HEIGHT R G B TOLERANCE ; prints "mean <r> <g> <b>", exit 0 when
every channel's mean lies within TOLERANCE of the colour, 1 when one does not, 2 on a fault.
"""
import subprocess
import sys

import numpy as np


def main():
    if len(sys.argv) != 8:
        print(__doc__)
        return 2
    path = sys.argv[1]
    w, h = int(sys.argv[2]), int(sys.argv[3])
    want = np.array([float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])])
    tol = float(sys.argv[7])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=False).stdout
    if len(raw) != w * h * 3:
        print("decoded %d bytes, not %d" % (len(raw), w * h * 3))
        return 2
    frame = np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)
    mean = frame.reshape(-1, 3).mean(axis=0)
    print("mean %.2f %.2f %.2f" % tuple(mean))
    return 0 if np.all(np.abs(mean - want) <= tol) else 1


if __name__ == "__main__":
    sys.exit(main())
