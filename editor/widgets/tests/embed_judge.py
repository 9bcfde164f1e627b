"""Judges the built-in images from their compressed blocks alone.

embed_judge.py NAME=FILE ...: each FILE holds one block as the program stores it (a 4-byte
big-endian size, then a zlib stream of 34 x 34 ARGB words in bytes B, G, R, A, top row first).
Prints one line a block: its name, the uncompressed size, whether the header agrees, and the
alpha census (transparent, opaque, partial), the alpha at (0, 0) and (17, 17) and the bounding box
of the opaque pixels (left, top, right, bottom)."""
import struct
import sys
import zlib

for arg in sys.argv[1:]:
    name, path = arg.split("=", 1)
    block = open(path, "rb").read()
    (declared,) = struct.unpack(">I", block[:4])
    raw = zlib.decompress(block[4:])
    alpha = raw[3::4]
    w = 34
    zero = sum(1 for a in alpha if a == 0)
    full = sum(1 for a in alpha if a == 255)
    part = len(alpha) - zero - full
    opaque = [(i % w, i // w) for i, a in enumerate(alpha) if a == 255]
    xs = [p[0] for p in opaque] or [-1]
    ys = [p[1] for p in opaque] or [-1]
    print("%s %d %s %d/%d/%d %d %d %d,%d,%d,%d" % (
        name, len(raw), "ok" if declared == len(raw) else "bad", zero, full, part,
        alpha[0], alpha[17 * w + 17], min(xs), min(ys), max(xs), max(ys)))
