#!/usr/bin/env python3
"""Checks undo snapshot files against the record table.

Records have little-endian headers of u16 type and u32 size (header included). A snapshot holds
first the step name, 0xCF4A of 8 + 2L bytes (L UTF-16 units, then a zero unit), then the
project, 0xBF00, whose sub-records tile its body; after it only the parts a project file holds
after its project, each at most once: the bin 0xCF20, the preview 0xCF48, the export preset
0xCF2B, tiling the rest of the file.

Usage: savcheck.py FILE... ; prints "<file> <project size> <name>" per file (the name with
Python's unicode escapes, so the output is ASCII), exit 1 on a fault.
"""
import os
import struct
import sys

PARTS = {0xCF20, 0xCF48, 0xCF2B}  # bin, preview, export preset


def check(path):
    data = open(path, "rb").read()
    if len(data) < 6:
        raise ValueError("no name record")
    rtype, size = struct.unpack_from("<HI", data, 0)
    if rtype != 0xCF4A:
        raise ValueError("first record is 0x%04X, not 0xCF4A" % rtype)
    if size < 8 or size % 2 or size > len(data):
        raise ValueError("name record size %d" % size)
    units = struct.unpack_from("<%dH" % ((size - 6) // 2), data, 6)
    if units[-1] != 0 or 0 in units[:-1]:
        raise ValueError("name not ended by its one zero unit")
    name = bytes(struct.pack("<%dH" % (len(units) - 1), *units[:-1])).decode("utf-16-le")
    at = size
    if len(data) - at < 6:
        raise ValueError("no project record")
    ptype, psize = struct.unpack_from("<HI", data, at)
    if ptype != 0xBF00:
        raise ValueError("second record is 0x%04X, not 0xBF00" % ptype)
    end = at + psize
    if psize < 6 or end > len(data):
        raise ValueError("project record ends at %d, file at %d" % (end, len(data)))
    sub = at + 6
    while sub < end:
        if end - sub < 6:
            raise ValueError("short sub-record header at %d" % sub)
        _, s = struct.unpack_from("<HI", data, sub)
        if s < 6 or sub + s > end:
            raise ValueError("sub-record at %d leaves the project" % sub)
        sub += s
    seen = set()
    while end < len(data):
        if len(data) - end < 6:
            raise ValueError("short record header at %d" % end)
        t, s = struct.unpack_from("<HI", data, end)
        if t not in PARTS or t in seen:
            raise ValueError("record 0x%04X at %d after the project" % (t, end))
        if s < 6 or end + s > len(data):
            raise ValueError("record 0x%04X at %d leaves the file" % (t, end))
        seen.add(t)
        end += s
    return psize, name


def main():
    bad = 0
    for path in sys.argv[1:]:
        try:
            psize, name = check(path)
            print("%s %d %s" % (os.path.basename(path), psize, name.encode("unicode_escape").decode("ascii")))
        except (ValueError, struct.error, OSError) as e:
            print("%s FAULT %s" % (os.path.basename(path), e))
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
