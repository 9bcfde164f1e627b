#!/usr/bin/env python3
"""Judges the format panel after each standard format: reads lines "ROW W H ASPECT RATE FPS HZ CH BITS"
(ASPECT the pixel aspect the panel shows, RATE the image-aspect entry) and checks them against the
table of standard formats, the pixel aspect against H / (W * r) with r the picture's height over
its width (3/4 for 4:3, 9/16 for 16:9). Prints "FAULT ..." lines; exit 1 on any fault or a row
of the table that was not reported.
"""
import sys
from fractions import Fraction

# row: width, height, picture (width:height), frames per second, sampling rate
TABLE = {
    1: (352, 240, "4:3", "29.97", 44100), 2: (480, 480, "4:3", "29.97", 44100),
    3: (640, 480, "4:3", "30", 44100), 4: (648, 486, "4:3", "30", 44100),
    5: (720, 480, "4:3", "29.97", 44100), 6: (720, 480, "4:3", "29.97", 48000),
    7: (720, 486, "4:3", "29.97", 44100), 8: (720, 486, "16:9", "29.97", 44100),
    9: (768, 486, "4:3", "29.97", 44100),
    12: (352, 288, "4:3", "25", 44100), 13: (480, 576, "4:3", "25", 44100),
    14: (720, 576, "4:3", "25", 44100), 15: (720, 576, "4:3", "25", 48000),
    16: (768, 576, "4:3", "25", 44100), 17: (720, 576, "16:9", "25", 44100),
    20: (960, 486, "16:9", "30", 44100), 21: (948, 576, "16:9", "30", 44100),
    22: (1024, 576, "16:9", "30", 44100), 23: (1280, 720, "16:9", "30", 44100),
    24: (1920, 1080, "16:9", "30", 44100),
    27: (1828, 1332, "16:9", "24", 44100), 28: (3656, 2664, "16:9", "24", 44100),
    31: (88, 31, "4:3", "5", 44100), 32: (468, 60, "4:3", "5", 44100),
    35: (120, 90, "4:3", "25", 44100), 36: (320, 240, "4:3", "25", 44100),
    37: (400, 300, "4:3", "25", 44100), 38: (512, 384, "4:3", "25", 44100),
    39: (512, 288, "16:9", "25", 44100), 40: (640, 480, "4:3", "25", 44100),
    41: (640, 360, "16:9", "25", 44100), 42: (800, 600, "4:3", "25", 44100),
}


def main():
    seen = set()
    bad = 0
    for line in open(sys.argv[1]):
        f = line.split()
        if not f:
            continue
        row, w, h, aspect, ratio, fps, hz, ch, bits = int(f[0]), int(f[1]), int(f[2]), float(f[3]), f[4], f[5], int(f[6]), f[7], f[8]
        if row not in TABLE:
            print("FAULT row %d is no format" % row)
            bad = 1
            continue
        seen.add(row)
        tw, th, pic, tfps, thz = TABLE[row]
        pw, ph = (Fraction(int(x)) for x in pic.split(":"))
        r = ph / pw
        want = th / (tw * float(r))
        for name, got, exp in (("width", w, tw), ("height", h, th), ("ratio", ratio, pic), ("fps", fps, tfps),
                               ("rate", hz, thz), ("channels", ch, "2"), ("bits", bits, "16")):
            if got != exp:
                print("FAULT row %d %s %r, want %r" % (row, name, got, exp))
                bad = 1
        if abs(aspect - want) > 1e-9:
            print("FAULT row %d pixel aspect %.12f, want %.12f" % (row, aspect, want))
            bad = 1
    for row in sorted(set(TABLE) - seen):
        print("FAULT row %d not reported" % row)
        bad = 1
    print("%d formats judged" % len(seen))
    return bad


if __name__ == "__main__":
    sys.exit(main())
