#!/usr/bin/env python3
"""Walks a media-bin file (.twcb) from its record tables and prints what it holds as JSON.

Records: u16 type, u32 size counting the 6-byte header, little-endian, nested without padding.
  0xCF20 bin: one 0xCF01 used-effects record, then 0xCF22 item records (others skipped)
  0xCF01 used effects: one 0xCF02 effect reference per effect (its 0xCF05 holds the signature)
  0xCF22 item: u8 type, u16 flags, three 0xEF09 strings; containers (types other than 2, 3, 4,
         10) then carry host, login, password strings and a u16 port (type 7) or a u32 (type 9)
         and nested item records; leaves carry a 0xCF47 media record (3), a 0xCF06 clip (4) or
         two 64-bit counts and a string (10), then 0xCB0A icon records (3, 10)
  0xCB0A icon: u32 width, u32 height, u32 depth, then the rows; size 18 + w * h * (depth / 8)
  0xEF09 string: UTF-16LE code units and a zero unit; size 8 + 2n

Usage: binwalk.py FILE [OFFSET | project]. "project": FILE is a project file, a sequence of
top-level records; the first 0xCF20 among them is walked. Exit status 1 with a message on a
malformed file or a project without a bin record."""
import json
import struct
import sys

LEAVES = {2, 3, 4, 10}


class Bad(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.d = data

    def header(self, at, end):
        if at + 6 > end:
            raise Bad("header past the end at %d" % at)
        t, size = struct.unpack_from("<HI", self.d, at)
        if size < 6 or at + size > end:
            raise Bad("record 0x%04X at %d has size %d" % (t, at, size))
        return t, size

    def wstring(self, at, end):
        t, size = self.header(at, end)
        if t != 0xEF09:
            raise Bad("string record of type 0x%04X at %d" % (t, at))
        body = self.d[at + 6:at + size]
        if len(body) < 2 or len(body) % 2 or body[-2:] != b"\0\0":
            raise Bad("string at %d without its zero unit" % at)
        text = body[:-2].decode("utf-16-le", errors="surrogatepass")
        if size != 8 + 2 * (len(body) // 2 - 1):
            raise Bad("string at %d: size %d for %d units" % (at, size, len(body) // 2 - 1))
        return text, at + size

    def string8(self, at, end):
        t, size = self.header(at, end)
        body = self.d[at + 6:at + size]
        return body.split(b"\0", 1)[0].decode("latin-1"), t

    def subs(self, at, end):
        while at + 6 <= end:
            t, size = self.header(at, end)
            yield t, at, size
            at += size

    def used_effects(self, at, size):
        out = []
        for t, sub, ssize in self.subs(at + 6, at + size):
            if t != 0xCF02:
                continue
            sign = None
            for t2, at2, _ in self.subs(sub + 6, sub + ssize):
                if t2 == 0xCF05:
                    sign, _ = self.string8(at2, sub + ssize)
            out.append(sign)
        return out

    def icon(self, at, size):
        if size < 18:
            raise Bad("icon record at %d of size %d" % (at, size))
        w, h, depth = struct.unpack_from("<III", self.d, at + 6)
        return {"width": w, "height": h, "depth": depth, "size": size,
                "consistent": size == 18 + w * h * (depth // 8), "offset": at}

    def item(self, at, size):
        end = at + size
        if size < 9:
            raise Bad("item record at %d of size %d" % (at, size))
        typ, flags = struct.unpack_from("<BH", self.d, at + 6)
        p = at + 9
        name, p = self.wstring(p, end)
        second, p = self.wstring(p, end)
        third, p = self.wstring(p, end)
        out = {"type": typ, "flags": flags, "name": name, "offset": at, "size": size}
        if typ in LEAVES:
            out.update(kind="leaf", sign=second, keywords=third, icons=[], skipped=[])
            if typ == 3:
                t, msize = self.header(p, end)
                if t != 0xCF47:
                    raise Bad("media leaf at %d without a media record" % at)
                fname, _ = self.string8(p + 6, p + msize)
                out["media"] = {"size": msize, "fname": fname}
                p += msize
            elif typ == 4:
                t, csize = self.header(p, end)
                if t != 0xCF06:
                    raise Bad("clip leaf at %d without a clip record" % at)
                out["clip"] = {"size": csize}
                p += csize
            elif typ == 10:
                if p + 16 > end:
                    raise Bad("download leaf at %d without its counts" % at)
                out["received"], out["total"] = struct.unpack_from("<qq", self.d, p)
                out["downloadPath"], p = self.wstring(p + 16, end)
            for t, sub, ssize in self.subs(p, end):
                if t == 0xCB0A:
                    out["icons"].append(self.icon(sub, ssize))
                else:
                    out["skipped"].append(t)
            return out
        out.update(kind="container", path=second, comment=third, children=[], skipped=[])
        if typ == 7:
            out["host"], p = self.wstring(p, end)
            out["login"], p = self.wstring(p, end)
            out["password"], p = self.wstring(p, end)
            if p + 2 > end:
                raise Bad("network bin at %d without its port" % at)
            out["port"] = struct.unpack_from("<H", self.d, p)[0]
            p += 2
        elif typ == 9:
            if p + 4 > end:
                raise Bad("remote folder at %d without its number" % at)
            out["netState"] = struct.unpack_from("<I", self.d, p)[0]
            p += 4
        for t, sub, ssize in self.subs(p, end):
            if t == 0xCF22:
                out["children"].append(self.item(sub, ssize))
            else:
                out["skipped"].append(t)
        return out

    def bin(self, at=0):
        t, size = self.header(at, len(self.d))
        if t != 0xCF20:
            raise Bad("not a bin: record 0x%04X" % t)
        out = {"size": size, "used_effects": None, "items": [], "skipped": []}
        for t, sub, ssize in self.subs(at + 6, at + size):
            if t == 0xCF01:
                out["used_effects"] = self.used_effects(sub, ssize)
            elif t == 0xCF22:
                out["items"].append(self.item(sub, ssize))
            else:
                out["skipped"].append(t)
        return out


def main():
    data = open(sys.argv[1], "rb").read()
    try:
        if len(sys.argv) > 2 and sys.argv[2] == "project":
            r, at = Reader(data), 0
            while True:
                if at >= len(data):
                    raise Bad("no bin record in the project")
                t, size = r.header(at, len(data))
                if t == 0xCF20:
                    break
                at += size
            print(json.dumps(r.bin(at)))
            return
        offset = int(sys.argv[2]) if len(sys.argv) > 2 else 0
        print(json.dumps(Reader(data).bin(offset)))
    except Bad as e:
        print("binwalk: %s" % e, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
