#!/usr/bin/env python3
"""Judges a PCM WAV file from the RIFF WAVE layout: header fields, chunk sizes, and the SNR of
a sine against the ideal one.

usage: wav_judge.py FILE RATE CHANNELS BITS FREQ AMPLITUDE MIN_SNR_DB
Exit 0 when the file passes, 1 when it fails, 77 when numpy is missing."""
import struct
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


path, rate, channels, bits, freq, amp, floor = sys.argv[1:8]
rate, channels, bits = int(rate), int(channels), int(bits)
freq, amp, floor = float(freq), float(amp), float(floor)
data = open(path, "rb").read()
if len(data) < 44:
    fail("shorter than a header")
riff, riff_size, wave = struct.unpack_from("<4sI4s", data, 0)
if riff != b"RIFF" or wave != b"WAVE":
    fail("not RIFF WAVE")
if riff_size != len(data) - 8:
    fail("RIFF size %d, file %d" % (riff_size, len(data)))
fmt, fmt_size, tag, ch, sr, bps, align, width = struct.unpack_from("<4sIHHIIHH", data, 12)
if fmt != b"fmt " or fmt_size != 16 or tag != 1:
    fail("format chunk")
B = bits // 8
if (ch, sr, width, align, bps) != (channels, rate, B * 8, channels * B, rate * channels * B):
    fail("format fields %r" % ((ch, sr, width, align, bps),))
tag, size = struct.unpack_from("<4sI", data, 36)
if tag != b"data" or size != len(data) - 44:
    fail("data chunk size %d, left %d" % (size, len(data) - 44))
raw = data[44:]
if bits == 16:
    x = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32767.0
else:
    x = (np.frombuffer(raw, dtype=np.uint8).astype(np.float64) - 127.5) / 127.5
x = x.reshape(-1, channels)
n = np.arange(x.shape[0])
ideal = amp * np.sin(2 * np.pi * freq * n / rate)
worst = 1e9
for c in range(channels):
    err = x[:, c] - ideal
    snr = 10 * np.log10(np.sum(ideal ** 2) / max(np.sum(err ** 2), 1e-30))
    worst = min(worst, snr)
print("frames %d snr %.2f dB" % (x.shape[0], worst))
if worst < floor:
    fail("SNR %.2f dB below %.2f" % (worst, floor))
