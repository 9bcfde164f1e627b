#!/usr/bin/env python3
"""Walks a project file from the record tables and checks the preview's state record: at the
top level after the project record and before the output preset, 38 bytes, the display-flag
word, 0, the resolution word 2, the safe-frame setting and four zero words."""
import struct
import sys

PROJECT, PREVIEW, PRESET = 0xBF00, 0xCF48, 0xCF2B


def main():
    path, flags, safe = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
    data = open(path, "rb").read()
    at, top = 0, []
    while at + 6 <= len(data):
        t, s = struct.unpack_from("<HI", data, at)
        assert s >= 6 and at + s <= len(data), f"bad record {t:#x} size {s} at {at}"
        top.append((t, at, s))
        at += s
    assert at == len(data), f"{len(data) - at} stray bytes"
    types = [t for t, _, _ in top]
    assert types == [PROJECT, PREVIEW, PRESET], [hex(t) for t in types]
    _, at, size = top[1]
    assert size == 38, size
    words = struct.unpack_from("<8I", data, at + 6)
    assert words == (flags, 0, 2, safe, 0, 0, 0, 0), words
    print("ok")


if __name__ == "__main__":
    main()
