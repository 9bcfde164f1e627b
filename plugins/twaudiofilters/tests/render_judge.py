#!/usr/bin/python3
"""Judge of rendered audio filters (numpy only). The filter's input is rebuilt from the project
(two sine tones of amplitude 0.4 added as 32-bit floats), filtered as one whole signal by the
formulas of each filter, quantised as the export quantises, and compared with the rendered 16-bit
stereo samples, frame by frame.

  render_judge.py RAW RATE F1 F2 FILTER [FIELD=VALUE ...] [-- HZ ...]

FILTER is lowpass, highpass, bandpass, bandstop, notch, chorus, echo, phaser, reverb, equalizer,
pitch or none (the unfiltered source). Prints "frames N", "maxdiff D" (the largest difference in
LSB over the frames judged) and "level HZ A" (the amplitude of a tone in the rendered sound, by a
least-squares fit) for every HZ after "--".
"""
import math
import sys

import numpy as np

import judge


def source(n, rate, f1, f2):
    i = np.arange(n) / rate
    a = (0.4 * np.sin(2 * np.pi * f1 * i)).astype(np.float32)
    b = (0.4 * np.sin(2 * np.pi * f2 * i)).astype(np.float32)
    return (a + b).astype(np.float64)


def desample(y):
    """Floats of a sound to 16-bit samples: limited to -1..1, times 32767 plus 0.001, truncated."""
    y = np.clip(y.astype(np.float32).astype(np.float64), -1.0, 1.0)
    return np.trunc(y * 32767.0 + 0.001)


def convert(y):
    """Floats of an audio container to 16-bit samples: the single-precision product, truncated."""
    y = np.clip(y.astype(np.float32), -1.0, 1.0)
    return np.trunc(y * np.float32(32767)).astype(np.float64)


# ---- frequency filters

TAPS = (129, 257, 513)
FIR_PRESETS = {"bandpass": [(100, 600), (100, 1200), (400, 1200), (1200, 5000), (5000, 7000)],
               "highpass": [60, 200, 3000, 10000]}
FIR_PRESETS["bandstop"] = FIR_PRESETS["bandpass"]
FIR_PRESETS["lowpass"] = FIR_PRESETS["highpass"]
FIR_DEFAULTS = {"PRESET": None, "QUALITY": 1, "STARTFREQ": 1000, "ENDFREQ": 5000, "CUTFREQ": 1000}


def fir(x, rate, kind, fields):
    f = dict(FIR_DEFAULTS, **fields)
    rows = FIR_PRESETS[kind]
    preset = f["PRESET"] if f["PRESET"] is not None else len(rows)
    quality = 1 if preset < len(rows) else min(max(f["QUALITY"], 0), 2)
    if kind in ("bandpass", "bandstop"):
        lo, hi = rows[preset] if preset < len(rows) else (f["STARTFREQ"], f["ENDFREQ"])
        lo, hi = min(lo, hi, rate // 2), min(max(lo, hi), rate // 2)
    else:
        lo = hi = min(rows[preset] if preset < len(rows) else f["CUTFREQ"], rate // 2)
    code = {"lowpass": 0, "highpass": 1, "bandpass": 2, "bandstop": 3}[kind]
    h = judge.taps(code, rate, TAPS[quality], lo, hi)
    # Output frame j is centred on input frame j; silence before the start.
    return np.convolve(x, h, mode="same"), (len(h) + 1) // 2


def notch(x, rate, fields):
    f = {"PRESET": 2, "POLERADIUS": 0.98, "NUMFILTERS": 1}
    f.update(fields)
    if f["PRESET"] == 0:
        r, freqs = 0.98, [50, 100]
    elif f["PRESET"] == 1:
        r, freqs = 0.98, [60, 120]
    else:
        given = [fields.get("FREQ%d" % k, (50, 100)[k - 1] if k <= 2 else 0) for k in range(1, 11)]
        r, freqs = f["POLERADIUS"], sorted(given[:f["NUMFILTERS"]])
    # Each section: the all-pass (k2 + c1 z^-1 + z^-2) / (1 + c1 z^-1 + k2 z^-2) averaged with its
    # input; the sections run in order of frequency.
    m = x.copy()
    for fr in freqs:
        k2 = r * r
        c1 = -(1 + r * r) * math.cos(2 * math.pi * fr / rate)
        out = np.empty_like(m)
        x1 = x2 = y1 = y2 = 0.0
        for i, v in enumerate(m.tolist()):
            y = k2 * (v - y2) + c1 * (x1 - y1) + x2
            x2, x1, y2, y1 = x1, v, y1, y
            out[i] = (v + y) * 0.5
        m = out
    return m


# ---- delays

DELAY_PRESETS = {
    "chorus": [(0.5, 0.8, 5000, [(150, 0.5, 2, 1.0, 1.0), (300, 0.4, 2, 1.5, 0.6), (450, 0.3, 1, 2.1, 0.6),
                                 (600, 0.2, 1, 2.4, 0.4), (750, 0.1, 1, 2.6, 0.2)]),
               (0.6, 0.8, 6000, [(400, 0.4, 1, 0.5, 0.5), (800, 0.3, 1, 0.4, 0.4), (1200, 0.2, 1, 0.3, 0.3),
                                 (1600, 0.2, 1, 0.2, 0.2), (2000, 0.05, 1, 0.1, 0.1)])],
    "echo": [(0.6, 0.9, 20000, [(10, 0.5), (20, 0.4), (30, 0.3), (40, 0.2), (50, 0.1)]),
             (0.6, 0.8, 2000, [(300, 0.5), (600, 0.4), (900, 0.3), (1200, 0.2), (1500, 0.1)]),
             (0.8, 0.8, 5000, [(700, 0.4), (1400, 0.2), (2000, 0.05)])],
    "phaser": [(0.5, 1.0, 5000, [(60, 0.4, 1, 3.0, 4.0), (170, 0.3, 1, 6.0, 3.0), (300, 0.2, 1, 9.0, 2.0)]),
               (0.6, 1.0, 8000, [(100, 0.5, 1, 10.0, 2.5), (200, 0.4, 2, 10.0, 2.5)])],
    "reverb": [(0.5, 1.0, 8000, [(400, 0.4), (300, 0.25), (200, 0.15), (100, 0.1), (50, 0.05)]),
               (0.9, 1.0, 2000, [(500, 0.35), (1000, 0.25)]),
               (0.7, 1.0, 4000, [(20, 0.49), (40, 0.28), (80, 0.15), (100, 0.05)])],
}


def delay_settings(kind, rate, fields):
    """Gain, wetness, low-pass and taps (delay ms, decay, type, depth ms, speed Hz)."""
    modulated = kind in ("chorus", "phaser")
    f = {"PRESET": {"chorus": 2, "echo": 3, "phaser": 2, "reverb": 3}[kind], "OUTGAIN": 0.8, "WETNESS": 0.5,
         "CUTFREQ": 5000, "NUMECHOES": 5}
    defaults = [(150, 0.5, 2, 1.0, 1.0), (300, 0.4, 2, 1.5, 0.6), (450, 0.3, 1, 2.1, 0.6), (600, 0.2, 1, 2.4, 0.4),
                (750, 0.1, 1, 2.6, 0.2)]
    for k in range(5):
        for name, v in zip(("DELAY", "DECAY", "MODULATIONTYPE", "MODULATIONDEPTH", "MODULATIONSPEED"), defaults[k]):
            f["%s%d" % (name, k + 1)] = v
    f.update(fields)
    rows = DELAY_PRESETS[kind]
    if f["PRESET"] < len(rows):
        gain, wet, low, taps = rows[f["PRESET"]]
    else:
        gain, wet, low = f["OUTGAIN"], f["WETNESS"], f["CUTFREQ"]
        n = min(max(f["NUMECHOES"], 1), 5)
        taps = [tuple(f["%s%d" % (name, k + 1)] for name in ("DELAY", "DECAY", "MODULATIONTYPE", "MODULATIONDEPTH",
                                                              "MODULATIONSPEED")) for k in range(n)]
    # Echo and Reverb keep the record's fixed taps: no modulation, depth 1 ms, speed 1 Hz.
    taps = [t if modulated and len(t) == 5 else (t[0], t[1], 0, 1.0, 1.0) for t in taps]
    return gain, wet, min(low, rate // 2), taps


def modulation(kind, period, most, depth):
    half = period // 2
    j = np.arange(period)
    if kind == 1:
        return (most - depth) + np.trunc(np.sin(2 * np.pi * j / period) * depth).astype(int)
    if kind == 2:
        up = (most - 2 * depth) + np.trunc(2.0 * j / period * depth).astype(int)
        down = (most - 2 * depth) + np.trunc(2.0 * (period - j) / period * depth).astype(int)
        return np.where(j < half, up, down)
    if kind == 3:
        return np.where(j < half, most, most - depth)
    return np.full(period, most - depth)


def delay(x, rate, kind, fields):
    gain, wet, low, taps = delay_settings(kind, rate, fields)
    feedback = kind in ("phaser", "reverb")
    totals = [int((d + depth) * rate / 1000) for d, _, _, depth, _ in taps]
    length = max(totals)
    tables = [modulation(t, int(rate / speed), total - 1, int(depth * rate / 1000))
              for (_, _, t, depth, speed), total in zip(taps, totals)]
    decays = [t[1] for t in taps]
    norm = 1.0
    for d in decays:
        norm *= 1 - d * d
    wet_gain, dry_gain = (wet, 1 - abs(wet)) if feedback else (gain * wet, gain * (1 - abs(wet)))
    a = math.tan((2.0 * low / rate - 0.5) * math.pi / 2)
    b = (a + 1) * 0.5
    # The delay line written after the taps are read: a tap m frames back reads what the line
    # received m frames ago (0 frames: the whole line's length ago).
    line = [0.0] * length
    order = list(range(len(taps)))[::-1]
    periods = [len(t) for t in tables]
    tables = [t.tolist() for t in tables]
    pin = pout = 0.0
    out = np.empty_like(x)
    for n, v in enumerate(x.tolist()):
        w = n % length
        s = 0.0
        for i in order:
            s += decays[i] * line[(w + length - tables[i][n % periods[i]]) % length]
        if feedback:
            e = (v * norm + s) * gain
            out[n] = v * dry_gain + e * wet_gain
        else:
            e = v * norm
            out[n] = e * dry_gain + s * wet_gain
        y = (e + pin) * b - pout * a
        pin, pout = e, y
        line[w] = y
    return out


# ---- equaliser

def equalizer(x, fields):
    names = ("Low Frequencies", "Middle Low", "Middle Frequencies", "Middle High", "High Frequencies", "Hum")
    gains = [1 + fields.get(nm, 0.0) for nm in names]
    n = 2048
    edges = [0] * 7
    edges[6] = n // 2
    q = math.exp(math.log(n / 20) / 5)
    for i in range(5, 0, -1):
        edges[i] = int(edges[i + 1] / q)
    mids = [(edges[i] + edges[i + 1]) // 2 for i in range(6)]

    def weight(m):
        u = 0.0 if m <= 0 else math.exp(-1 / m)
        t = 0.0 if m >= 1 else math.exp(-1 / (1 - m))
        return u / (u + t)

    # Flat below the first middle and above the last, a smooth step from each middle to the next.
    g = np.empty(n // 2 + 1)
    for k in range(n // 2 + 1):
        if k <= mids[0]:
            g[k] = gains[0]
        elif k >= mids[5]:
            g[k] = gains[5]
        else:
            i = max(j for j in range(6) if mids[j] <= k)
            g[k] = gains[i] + (gains[i + 1] - gains[i]) * weight((k - mids[i]) / (mids[i + 1] - mids[i]))
    # Frames of 2048 at steps of 1024 from 1024 before the start, windowed before and after with
    # sqrt(0.5 - 0.5 cos(2 pi j / N)): the squared windows of overlapping frames add up to 1.
    w = np.sqrt(0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n) / n))
    padded = np.concatenate([np.zeros(n // 2), x, np.zeros(n)])
    out = np.zeros(len(padded))
    for s in range(0, len(padded) - n + 1, n // 2):
        out[s:s + n] += w * np.fft.irfft(g * np.fft.rfft(w * padded[s:s + n]), n)
    return out[n // 2:n // 2 + len(x)]


def levels(y, rate, freqs):
    """Amplitude of each frequency in y by one least-squares fit of all of them."""
    i = np.arange(len(y)) / rate
    cols = []
    for f in freqs:
        cols += [np.cos(2 * np.pi * f * i), np.sin(2 * np.pi * f * i)]
    coef, *_ = np.linalg.lstsq(np.stack(cols, axis=1), y, rcond=None)
    return [math.hypot(coef[2 * k], coef[2 * k + 1]) for k in range(len(freqs))]


def main():
    raw, rate, f1, f2, kind = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    rest = sys.argv[6:]
    freqs = []
    if "--" in rest:
        freqs = [float(v) for v in rest[rest.index("--") + 1:]]
        rest = rest[:rest.index("--")]
    fields = {}
    for a in rest:
        k, v = a.split("=", 1)
        fields[k] = float(v) if "." in v else int(v)
    got = np.fromfile(raw, dtype="<i2").reshape(-1, 2).astype(np.float64)
    n = len(got)
    print("frames", n)
    x = source(n, rate, f1, f2)
    judged = n
    if kind == "none":
        want = np.trunc(x * 32767)
    elif kind in ("lowpass", "highpass", "bandpass", "bandstop"):
        y, reach = fir(x, rate, kind, fields)
        want = desample(y)
        judged = n - reach  # the last frames see input past the clip's end
    elif kind == "notch":
        want = desample(notch(x, rate, fields))
    elif kind in ("chorus", "echo", "phaser", "reverb"):
        want = desample(delay(x, rate, kind, fields))
    elif kind == "equalizer":
        y = equalizer(x, fields)
        want = convert(y)
        judged = n - 3 * 2048  # the last frames see input past the clip's end
    else:
        want = None
    if want is not None:
        print("maxdiff", int(np.max(np.abs(got[:judged] - want[:judged, None]))))
    skip = rate // 10
    if freqs:
        for f, a in zip(freqs, levels(got[skip:n - skip, 0] / 32767.0, rate, freqs)):
            print("level", f, "%.6f" % a)


if __name__ == "__main__":
    main()
