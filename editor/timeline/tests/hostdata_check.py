"""Walks the timeline's host data records, written from the record tables alone.

Records: u16 type, u32 size (header included), little-endian. Track host data 0xCF3E: int16 x, y,
width, height, u8 shown, int8 flag, then an optional 0xCF28 (int16 band height). Clip host data
0xCF3F: double start, 4 x u16 reserved, float reserved (-1), int16 icon mode, 2 reserved bytes,
u8 shown in the effects window, double cut point, u32 linked clip id, then an optional 16-bit text
record 0xEF04 (size 8 + 2 * length, the code units and a zero unit).
"""
import json
import os
import struct
import subprocess
import sys
import tempfile


def records(buf, start, end):
    pos = start
    while pos < end:
        assert end - pos >= 6, f"header cut at {pos}"
        typ, size = struct.unpack_from("<HI", buf, pos)
        assert size >= 6 and pos + size <= end, f"record 0x{typ:04X} at {pos} overruns ({size})"
        yield typ, pos, size
        pos += size
    assert pos == end


def text16(buf, pos, size):
    body = buf[pos + 6:pos + size]
    assert len(body) >= 2 and len(body) % 2 == 0 and body[-2:] == b"\0\0"
    return body[:-2].decode("utf-16-le")


def track_host(buf, pos, size):
    typ, sz = struct.unpack_from("<HI", buf, pos)
    assert typ == 0xCF3E and sz in (16, 24), (hex(typ), sz)
    x, y, w, h, shown, flag = struct.unpack_from("<hhhhBb", buf, pos + 6)
    assert shown == 0
    out = {"rect": [x, y, w, h], "flag": flag, "height": None}
    for t, p, s in records(buf, pos + 16, pos + size):
        if t == 0xCF28:
            assert s == 8
            out["height"] = struct.unpack_from("<h", buf, p + 6)[0]
    return out


def clip_host(buf, pos, size):
    typ, sz = struct.unpack_from("<HI", buf, pos)
    assert typ == 0xCF3F and sz >= 43, (hex(typ), sz)
    start, = struct.unpack_from("<d", buf, pos + 6)
    assert struct.unpack_from("<4H", buf, pos + 14) == (0, 0, 0, 0)
    assert struct.unpack_from("<f", buf, pos + 22)[0] == -1.0
    icon, r1, r2, shown = struct.unpack_from("<hBBB", buf, pos + 26)
    assert (r1, r2, shown) == (0, 0, 0)
    cut, link = struct.unpack_from("<dI", buf, pos + 31)
    out = {"start": start, "icon": icon, "cut": cut, "link": link, "title": None}
    rest = list(records(buf, pos + 43, pos + size))
    assert len(rest) <= 1
    for t, p, s in rest:
        assert t == 0xEF04
        out["title"] = text16(buf, p, s)
    return out


def find_all(buf, start, end, kinds, found):
    """Every record of the given types, descending into containers."""
    containers = {0xBF00, 0xBF01, 0xBF02, 0xCF06}
    for t, p, s in records(buf, start, end):
        if t in kinds:
            found.append((t, p, s))
        if t in containers:
            body = p + 6
            # Containers hold records only.
            find_all(buf, body, p + s, kinds, found)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        run = subprocess.run([tool, d], capture_output=True, text=True, env=env, timeout=60)
        assert run.returncode == 0, run.stderr
        want = json.loads(run.stdout.strip().splitlines()[-1])
        data = {n: open(os.path.join(d, n), "rb").read() for n in os.listdir(d)}

    auto = data["track_auto.bin"]
    assert len(auto) == 16 and track_host(auto, 0, 16) == {"rect": [0, 0, 1, 1], "flag": 0, "height": None}
    h40 = data["track_h40.bin"]
    assert len(h40) == 24
    got = track_host(h40, 0, 24)
    assert got == {"rect": want["A1"]["rect"], "flag": want["A1"]["flag"], "height": 40}, got

    plain = data["clip_plain.bin"]
    assert len(plain) == 43
    b = clip_host(plain, 0, 43)
    assert b["title"] is None and b["icon"] == want["B"]["icon"] and b["start"] == want["B"]["start"]
    titled = data["clip_title.bin"]
    assert len(titled) == 43 + 8 + 2, len(titled)
    a = clip_host(titled, 0, len(titled))
    assert a["title"] == "A" and a["link"] == want["A"]["link"], a

    block = data["tracks.bin"]
    typ, size = struct.unpack_from("<HI", block, 0)
    assert typ == 0xCF3D and size == len(block) == 6 + 16 + 16 + 24
    hs = [track_host(block, p, s)["height"] for t, p, s in records(block, 6, size)]
    assert hs == [None, None, 40], hs

    proj = data["project.bin"]
    found = []
    find_all(proj, 0, len(proj), {0xCF3E, 0xCF3F}, found)
    tracks = [track_host(proj, p, s) for t, p, s in found if t == 0xCF3E]
    clips = [clip_host(proj, p, s) for t, p, s in found if t == 0xCF3F]
    assert [t["height"] for t in tracks] == [None, None, 40], tracks
    titles = sorted(str(c["title"]) for c in clips)
    assert titles == ["A", "None", "a", "t"], titles
    cut = [c["cut"] for c in clips if c["title"] == "t"]
    assert cut == [want["t"]["cut"]], cut
    print("host data records check out:", len(found), "records in the project")


if __name__ == "__main__":
    main()
