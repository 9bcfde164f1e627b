#!/usr/bin/env python3
"""Decodes the "Colors" and "Fonts" byte blocks of a saved configuration file.

Colors: 64 entries of 4 bytes (blue, green, red, 0). Fonts: 32 entries of 72 bytes: family (64
bytes, zero-terminated), i32 point size, i8 weight, u8 italic, 2 unused; all little-endian.
Prints "color N R G B" and "font N FAMILY SIZE WEIGHT ITALIC" (fonts with a family only);
exit 1 when a block has the wrong size or a colour entry's fourth byte is not 0.
"""
import re
import struct
import sys


def block(text, key):
    m = re.search(r"\bb%s=\(([^)]*)\)" % key, text)
    if not m:
        return None
    return bytes(int(v) for v in m.group(1).replace("\n", " ").split(",") if v.strip())


def main():
    text = open(sys.argv[1]).read()
    bad = 0
    colors = block(text, "Colors")
    if colors is not None:
        if len(colors) != 256:
            print("Colors FAULT size %d" % len(colors))
            bad = 1
        else:
            for n in range(64):
                b, g, r, z = struct.unpack_from("<BBBB", colors, 4 * n)
                if z != 0:
                    print("Colors FAULT entry %d byte 3 is %d" % (n, z))
                    bad = 1
                print("color %d %d %d %d" % (n, r, g, b))
    fonts = block(text, "Fonts")
    if fonts is not None:
        if len(fonts) != 2304:
            print("Fonts FAULT size %d" % len(fonts))
            bad = 1
        else:
            for n in range(32):
                family, size, weight, italic = struct.unpack_from("<64siBB", fonts, 72 * n)
                family = family.split(b"\0", 1)[0].decode("latin-1")
                if family:
                    print("font %d %s %d %d %d" % (n, family, size, weight, 1 if italic else 0))
    return bad


if __name__ == "__main__":
    sys.exit(main())
