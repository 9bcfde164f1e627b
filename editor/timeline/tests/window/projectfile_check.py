#!/usr/bin/env python3
"""Walks a project file written by the timelines window, from the record tables: top-level
records in order, the timeline records inside the project, and each timeline's host-info block
with its segments, preset, background-render and marker records."""
import os
import struct
import subprocess
import sys
import tempfile

PROJECT, TIMELINE, PRESET = 0xBF00, 0xBF01, 0xCF2B
HOSTINFO, SEGMENTS, BGRENDER, MARKER = 0xCF41, 0xCF25, 0xCF27, 0xCF4D


def records(data, start, end):
    out = []
    at = start
    while at + 6 <= end:
        t, s = struct.unpack_from("<HI", data, at)
        assert s >= 6 and at + s <= end, f"bad record {t:#x} size {s} at {at}"
        out.append((t, at, s))
        at += s
    assert at == end, f"{end - at} stray bytes at {at}"
    return out


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "walk.vmpf")
        out = subprocess.run([tool, path], capture_output=True, text=True, timeout=60)
        assert out.returncode == 0, out.stderr
        want = {l.split()[0]: l.split()[1:] for l in out.stdout.splitlines()}
        data = open(path, "rb").read()
    top = records(data, 0, len(data))
    types = [t for t, _, _ in top]
    # The bin and preview records join once their windows write them.
    assert types == [PROJECT, PRESET], [hex(t) for t in types]
    _, at, size = top[0]
    inner = records(data, at + 6, at + size)
    timelines = [r for r in inner if r[0] == TIMELINE]
    assert len(timelines) == int(want["timelines"][0]), len(timelines)
    for n, (_, tat, tsize) in enumerate(timelines):
        blocks = [r for r in records(data, tat + 6, tat + tsize) if r[0] == HOSTINFO]
        assert len(blocks) == 1, f"timeline {n}: {len(blocks)} host-info blocks"
        _, bat, bsize = blocks[0]
        subs = records(data, bat + 6, bat + bsize)
        order = [t for t, _, _ in subs]
        assert order[:3] == [SEGMENTS, PRESET, BGRENDER], [hex(t) for t in order]
        assert all(t == MARKER for t in order[3:]), [hex(t) for t in order]
        seg, bg = subs[0], subs[2]
        assert seg[2] == 34 and bg[2] == 10, (seg[2], bg[2])
        vals = struct.unpack_from("<7f", data, seg[1] + 6)
        flag = struct.unpack_from("<I", data, bg[1] + 6)[0]
        assert flag == int(want["bg"][n]), flag
        assert len(order) - 3 == int(want["markers"][n]), order
        if n == 0:
            sel = [float(x) for x in want["sel"]]
            vis = [float(x) for x in want["vis"]]
            assert abs(vals[2] - sel[0]) < 1e-6 and abs(vals[3] - sel[1]) < 1e-6, vals
            assert abs(vals[4] - vis[0]) < 1e-6 and abs(vals[5] - vis[1]) < 1e-6, vals
            assert abs(vals[6] - float(want["cur"][0])) < 1e-6, vals
            for t, mat, msize in subs[3:]:
                records(data, mat + 6, mat + msize)
    print("ok:", len(top), "top-level records,", len(timelines), "timelines")


if __name__ == "__main__":
    main()
