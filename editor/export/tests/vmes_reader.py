#!/usr/bin/env python3
"""Reads an export-settings file (.vmes) from its record layout and prints its fields, one
"key=value" a line. Exit 1 when the layout does not hold.

The file is one output-preset record: u16 type 0xCF2B, u32 size of the whole record (header
included); a name string record (0xEF09, UTF-16 units and a 16-bit zero, size 2n + 8; or 0xEF04,
8-bit), the file name and the format signature as 8-bit string records (0xEF04, bytes and a
zero byte, size m + 7), then 64 bytes of numbers: flags, width, height (u32), pixel aspect,
image aspect, frame rate (f64), digits, step, fields, time alignment, channels, rate, bits
(u32); optionally a data-block record (0xBFDA) after them. All little-endian."""
import struct
import sys


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


data = open(sys.argv[1], "rb").read()
if len(data) < 6:
    fail("short")
rtype, rsize = struct.unpack_from("<HI", data, 0)
if rtype != 0xCF2B:
    fail("record type %#x" % rtype)
if rsize != len(data):
    fail("record size %d, file %d" % (rsize, len(data)))
pos = 6


def string_record(kind):
    global pos
    t, size = struct.unpack_from("<HI", data, pos)
    body = data[pos + 6:pos + size]
    if t == 0xEF09 and kind in ("any", "16"):
        if size % 2 or body[-2:] != b"\0\0":
            fail("16-bit string record")
        text = body[:-2].decode("utf-16-le")
        if size != 2 * len(body[:-2]) // 2 + 8:
            fail("16-bit string size")
    elif t == 0xEF04:
        if body[-1:] != b"\0":
            fail("8-bit string record")
        text = body[:-1].decode("latin-1")
        if size != len(text) + 7:
            fail("8-bit string size")
    else:
        fail("string record type %#x at %d" % (t, pos))
    pos += size
    return text, t


name, name_type = string_record("any")
fname, _ = string_record("8")
sign, _ = string_record("8")
if pos + 64 > len(data):
    fail("numbers cut short")
flags, width, height = struct.unpack_from("<III", data, pos)
aspect, imaspect, rate = struct.unpack_from("<ddd", data, pos + 12)
digits, step, fields, timealign, channels, srate, bits = struct.unpack_from("<7I", data, pos + 36)
pos += 64
block = 0
if pos < len(data):
    t, size = struct.unpack_from("<HI", data, pos)
    if t != 0xBFDA or pos + size != len(data):
        fail("trailing record %#x" % t)
    block = size
print("name=%s" % name)
print("nametype=%#x" % name_type)
print("filename=%s" % fname)
print("signature=%s" % sign)
print("flags=%d" % flags)
print("width=%d" % width)
print("height=%d" % height)
print("aspect=%.6f" % aspect)
print("imaspect=%.6f" % imaspect)
print("timebase=%.6f" % rate)
print("digits=%d" % digits)
print("step=%d" % step)
print("fields=%d" % fields)
print("timealign=%d" % timealign)
print("channels=%d" % channels)
print("rate=%d" % srate)
print("bits=%d" % bits)
print("block=%d" % block)
