#!/usr/bin/env python3
"""Judges a picture file against one flat colour by PSNR.

The file is decoded by ffmpeg to 8-bit RGB; the colour is given as fractions of full scale, as
the Solid Color clip holds it, and taken to 8 bits by rounding.

Usage: shotcheck.py FILE WIDTH HEIGHT R G B MIN_PSNR ; prints "psnr <dB>", exit 0 when the PSNR
reaches MIN_PSNR, 1 when it does not, 2 on a fault.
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
    colour = np.round(np.array([float(v) for v in sys.argv[4:7]]) * 255.0)
    floor = float(sys.argv[7])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=False).stdout
    if len(raw) != w * h * 3:
        print("decoded %d bytes, not %d" % (len(raw), w * h * 3))
        return 2
    frame = np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3).astype(np.float64)
    reference = np.broadcast_to(colour, frame.shape)
    mse = np.mean((frame - reference) ** 2)
    psnr = 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
    print("psnr %.2f" % psnr)
    return 0 if psnr >= floor else 1


if __name__ == "__main__":
    sys.exit(main())
