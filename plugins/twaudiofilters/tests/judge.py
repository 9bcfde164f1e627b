#!/usr/bin/python3
"""Independent judge of the FIR filters (numpy only): the Kaiser-windowed ideal taps rebuilt from
their formulas, and the frequency response of a measured impulse response.

  judge.py taps TYPE RATE TAPS F1 F2       -> the 2c-1 normalised taps, one a line
  judge.py freqz RATE FILE PASS_HZ STOP_HZ LOWPASS -> "ripple_db stop_db"
"""
import sys
import numpy as np


def taps(kind, rate, n, f1, f2):
    if n % 2 == 0:
        n += 1
    c = (n - 1) // 2
    d1, d2 = f1 / rate, f2 / rate
    k = np.arange(1, c)
    pk = np.pi * k
    if kind == 0:
        h0, h = 2 * d1, np.sin(2 * pk * d1) / pk
    elif kind == 1:
        h0, h = 1 - 2 * d2, -np.sin(2 * pk * d2) / pk
    elif kind == 2:
        h0, h = 2 * (d2 - d1), (np.sin(2 * pk * d2) - np.sin(2 * pk * d1)) / pk
    else:
        h0, h = 2 * (d1 - d2) + 1, (np.sin(2 * pk * d1) - np.sin(2 * pk * d2)) / pk
    w = np.kaiser(2 * c - 1, 9.0)[c:]   # w[k] for k = 1 .. c-1
    h = h * w
    if kind == 0:
        g = 2 * h.sum() + h0
    elif kind == 1:
        g = 1 - 2 * h.sum() - h0
    else:
        g = 1.0
    full = np.concatenate([h[::-1], [h0], h]) / g
    return full


def main():
    if sys.argv[1] == "taps":
        kind, rate, n, f1, f2 = (int(v) for v in sys.argv[2:7])
        for v in taps(kind, rate, n, f1, f2):
            print(repr(float(v)))
    elif sys.argv[1] == "freqz":
        rate = float(sys.argv[2])
        h = np.loadtxt(sys.argv[3])
        pass_hz, stop_hz, low = float(sys.argv[4]), float(sys.argv[5]), sys.argv[6] == "1"
        H = np.abs(np.fft.rfft(h, 1 << 16))
        f = np.fft.rfftfreq(1 << 16, 1 / rate)
        db = 20 * np.log10(np.maximum(H, 1e-12))
        pb = db[f <= pass_hz] if low else db[f >= pass_hz]
        sb = db[f >= stop_hz] if low else db[f <= stop_hz]
        print(float(np.max(np.abs(pb))), float(np.max(sb)))


if __name__ == "__main__":
    main()
