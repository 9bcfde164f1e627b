#!/usr/bin/env python3
"""Independent judge of the icon thread's waveform: decodes the media's sound with ffmpeg and
compares, window by window, the largest deviation from silence with the waveform bytes the
thread stored (one unsigned byte per millisecond and channel, 127 meaning silence).

usage: waveform_judge.py WAVEFORM MEDIA CHANNELS WINDOW_MS [MEDIA_START]
MEDIA_START: the media second of the waveform's first millisecond (0 when not given).
Prints "maxdiff N windows W msdiff M" (N: the largest difference in byte levels between the stored
peak and ffmpeg's peak scaled to the byte range, over W windows of WINDOW_MS; M: the largest
difference between a stored byte and the mean of its millisecond's samples as a byte, 128 + mean /
256, the waveform being the sound at 1000 samples a second)."""
import subprocess
import sys

import numpy as np


def main():
    wave_path, media, channels, window = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    media_start = float(sys.argv[5]) if len(sys.argv) > 5 else 0.0
    wave = np.fromfile(wave_path, dtype=np.uint8).astype(np.int64)
    ms = len(wave) // channels
    wave = wave[: ms * channels].reshape(ms, channels)
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", media, "-f", "s16le", "-acodec", "pcm_s16le", "-ac", str(channels), "-"],
        check=True, capture_output=True).stdout
    pcm = np.frombuffer(raw, dtype="<i2").astype(np.int64).reshape(-1, channels)
    rate = 48000
    per_ms = rate // 1000
    first = int(round(media_start * rate))
    worst = 0
    windows = 0
    msworst = 0
    for start in range(0, ms - window + 1, window):
        stored = np.abs(wave[start:start + window] - 127).max(axis=0)
        block = pcm[first + start * per_ms:first + (start + window) * per_ms]
        if len(block) < window * per_ms:
            break
        expect = np.abs(block).max(axis=0) * 128 // 32768
        worst = max(worst, int(np.abs(stored - expect).max()))
        means = np.trunc(block.reshape(window, per_ms, channels).mean(axis=1)).astype(np.int64)
        msworst = max(msworst, int(np.abs(wave[start:start + window] - ((means + 32768) >> 8)).max()))
        windows += 1
    print("maxdiff %d windows %d msdiff %d" % (worst, windows, msworst))


if __name__ == "__main__":
    main()
