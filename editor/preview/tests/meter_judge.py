#!/usr/bin/env python3
"""Independent judge of the level picks: peaks of 1/25 s blocks per channel in dB, from the
interleaved samples alone.

  meter_judge.py SAMPLES LEVELS channels rate bits start origin count
SAMPLES holds the chunk (16-bit signed little-endian or 8-bit unsigned), LEVELS the level array
as 32-bit floats as the editor left it (entries it did not write hold -50). Prints "ok" or the
first differing entry."""
import sys

try:
    import numpy as np
except ImportError:
    print("numpy missing")
    sys.exit(77)


def main():
    samples, levels, ch, rate, bits, start, origin, count = sys.argv[1:9]
    ch, rate, bits, count = int(ch), int(rate), int(bits), int(count)
    start, origin = float(start), float(origin)
    if bits == 16:
        x = np.fromfile(samples, dtype="<i2").astype(np.float64) / 32768.0
    else:
        x = np.fromfile(samples, dtype=np.uint8).astype(np.float64) / 127.5 - 1.0
    x = np.abs(x.reshape(-1, ch))
    got = np.fromfile(levels, dtype="<f4")
    want = np.full(count, -50.0)
    pos = int((start - origin + 0.0001) * 25 * ch)
    pos -= pos % ch
    step = rate // 25
    for i in range(0, len(x), step):
        if pos + ch >= count:
            break
        peak = x[i:i + step].max(axis=0)
        with np.errstate(divide="ignore"):
            db = np.where(peak == 0, -3.4028235e38, 20 * np.log10(peak))
        want[pos:pos + ch] = db
        pos += ch
    diff = np.abs(got.astype(np.float64) - want)
    bad = np.nonzero(diff > 1e-4 * np.maximum(1.0, np.abs(want)))[0]
    if len(bad):
        i = bad[0]
        print(f"entry {i}: got {got[i]} want {want[i]}")
        return 1
    print("ok")
    return 0


sys.exit(main())
