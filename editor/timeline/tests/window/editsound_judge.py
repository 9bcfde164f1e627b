#!/usr/bin/env python3
"""Judges the sound of an edited export piece by piece against its source: for each piece of the
output and each channel, the tone's frequency (the spectrum's peak), its level against the source
and continuity (the output's samples against the source's at the piece's media times, a sample or
two of placement allowed); silent pieces must be silent.

usage: editsound_judge.py OUTPUT SOURCE RATE PIECE... [-- FFMPEG_INPUT_ARGS...]
PIECE: T0:T1:M0 (output seconds T0 to T1 hold the source from media second M0) or T0:T1:- (silence).
Prints a line per piece and channel; exit 0 when every piece passes, 1 when one fails."""
import subprocess
import sys

import numpy as np

MARGIN = 0.002  # seconds left out at both ends of a piece
SLACK = 1       # samples of placement allowed either way
MAX_RESIDUAL = 2  # largest difference from the source, in 16-bit steps
LEVEL_DB = 0.5
FREQ_HZ = 2.0


def decode(path, args):
    raw = subprocess.run(["ffmpeg", "-v", "error", *args, "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.int64).reshape(-1, 2)


def peak_hz(x, rate):
    w = np.hanning(len(x))
    spec = np.abs(np.fft.rfft((x - x.mean()) * w))
    k = int(np.argmax(spec[1:-1])) + 1
    a, b, c = np.log(spec[k - 1:k + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * rate / len(x)


def rms_db(x):
    return 10 * np.log10(max(np.mean(x.astype(np.float64) ** 2), 1e-12))


def main():
    argv = sys.argv[1:]
    ffargs = []
    if "--" in argv:
        cut = argv.index("--")
        argv, ffargs = argv[:cut], argv[cut + 1:]
    out_path, src_path, rate = argv[0], argv[1], int(argv[2])
    out = decode(out_path, ffargs)
    src = decode(src_path, [])
    failed = False
    for i, piece in enumerate(argv[3:]):
        t0, t1, m0 = piece.split(":")
        a = int(np.ceil((float(t0) + MARGIN) * rate))
        b = int(np.floor((float(t1) - MARGIN) * rate))
        if b > len(out):
            print("piece %d: output ends at sample %d, before %d" % (i, len(out), b))
            failed = True
            continue
        got = out[a:b]
        if m0 == "-":
            loudest = int(np.abs(got).max()) if len(got) else 0
            ok = loudest <= MAX_RESIDUAL
            print("piece %d silence: loudest %d%s" % (i, loudest, "" if ok else "  FAIL"))
            failed |= not ok
            continue
        # The source sample that output sample a should hold.
        start = int(round(a + (float(m0) - float(t0)) * rate))
        for ch in range(2):
            x = got[:, ch]
            best = None
            for k in range(start - SLACK, start + SLACK + 1):
                if k < 0 or k + len(x) > len(src):
                    continue
                ref = src[k:k + len(x), ch]
                worst = int(np.abs(x - ref).max())
                if best is None or worst < best[1]:
                    best = (k - start, worst, ref)
            if best is None:
                print("piece %d channel %d: media outside the source" % (i, ch))
                failed = True
                continue
            shift, worst, ref = best
            f_got, f_src = peak_hz(x, rate), peak_hz(ref, rate)
            level = rms_db(x) - rms_db(ref)
            ok = abs(f_got - f_src) <= FREQ_HZ and abs(level) <= LEVEL_DB and worst <= MAX_RESIDUAL
            print("piece %d channel %d: %.1f Hz (source %.1f), level %+.2f dB, placed %+d, largest difference %d%s"
                  % (i, ch, f_got, f_src, level, shift, worst, "" if ok else "  FAIL"))
            failed |= not ok
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
