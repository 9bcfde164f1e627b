#!/usr/bin/env python3
"""Writes xobinxpm.cpp: the media bin's built-in pictures as XPM data, drawn from simple shapes.

  xobinxpm_make.py > xobinxpm.cpp
"""
import sys


class Canvas:
    def __init__(self, w, h, bg=" "):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive, filled
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def tri(self, pts, c):
        (ax, ay), (bx, by), (cx, cy) = pts
        def side(px, py, qx, qy, rx, ry):
            return (px - rx) * (qy - ry) - (qx - rx) * (py - ry)
        for y in range(self.h):
            for x in range(self.w):
                d1 = side(x, y, ax, ay, bx, by)
                d2 = side(x, y, bx, by, cx, cy)
                d3 = side(x, y, cx, cy, ax, ay)
                neg = d1 < 0 or d2 < 0 or d3 < 0
                pos = d1 > 0 or d2 > 0 or d3 > 0
                if not (neg and pos):
                    self.set(x, y, c)


def scale(s, v):
    return int(round(v * s))


# ---- shapes, drawn at a scale factor s over a 16 x 16 design grid ----

def folder(cv, s, body, dark, open_=False, ox=0, oy=0):
    cv.rect(ox + scale(s, 1), oy + scale(s, 3), ox + scale(s, 6), oy + scale(s, 4), body)
    cv.rect(ox + scale(s, 1), oy + scale(s, 4), ox + scale(s, 14), oy + scale(s, 13), body)
    cv.frame(ox + scale(s, 1), oy + scale(s, 4), ox + scale(s, 14), oy + scale(s, 13), dark)
    if open_:
        cv.tri([(ox + scale(s, 3), oy + scale(s, 7)), (ox + scale(s, 15), oy + scale(s, 7)),
                (ox + scale(s, 13), oy + scale(s, 13))], "w")
        cv.tri([(ox + scale(s, 3), oy + scale(s, 7)), (ox + scale(s, 1), oy + scale(s, 13)),
                (ox + scale(s, 13), oy + scale(s, 13))], "w")
        cv.line(ox + scale(s, 3), oy + scale(s, 7), ox + scale(s, 15), oy + scale(s, 7), dark)
        cv.line(ox + scale(s, 3), oy + scale(s, 7), ox + scale(s, 1), oy + scale(s, 13), dark)


def page(cv, s, fill="w", edge="k"):
    cv.rect(scale(s, 3), scale(s, 1), scale(s, 12), scale(s, 14), fill)
    cv.frame(scale(s, 3), scale(s, 1), scale(s, 12), scale(s, 14), edge)
    cv.tri([(scale(s, 9), scale(s, 1)), (scale(s, 12), scale(s, 1)), (scale(s, 12), scale(s, 4))], " ")
    cv.line(scale(s, 9), scale(s, 1), scale(s, 9), scale(s, 4), edge)
    cv.line(scale(s, 9), scale(s, 4), scale(s, 12), scale(s, 4), edge)


def film(cv, x0, y0, x1, y1, s):
    cv.rect(x0, y0, x1, y1, "k")
    step = max(2, scale(s, 2))
    hole = max(1, scale(s, 1))
    for x in range(x0 + 1, x1 - hole, step):
        cv.rect(x, y0 + 1, x + hole - 1, y0 + hole, "w")
        cv.rect(x, y1 - hole, x + hole - 1, y1 - 1, "w")
    cv.rect(x0 + 1, y0 + hole + 2, x1 - 1, y1 - hole - 2, "b")


def note(cv, s, ox, oy, c="r"):
    cv.disc(ox + scale(s, 2), oy + scale(s, 9), max(1, scale(s, 2)), c)
    cv.rect(ox + scale(s, 3), oy + scale(s, 2), ox + scale(s, 4), oy + scale(s, 9), c)
    cv.rect(ox + scale(s, 3), oy + scale(s, 2), ox + scale(s, 7), oy + scale(s, 3), c)


def speaker(cv, x0, y0, w, h, c="k"):
    cy = y0 + h // 2
    cv.rect(x0 + w // 8, cy - h // 6, x0 + w // 3, cy + h // 6, c)
    cv.tri([(x0 + w // 3, cy - h // 6), (x0 + w * 3 // 5, y0 + h // 10), (x0 + w * 3 // 5, cy)], c)
    cv.tri([(x0 + w // 3, cy + h // 6), (x0 + w * 3 // 5, y0 + h - 1 - h // 10), (x0 + w * 3 // 5, cy)], c)
    cv.rect(x0 + w // 3, cy - h // 6, x0 + w * 3 // 5, cy + h // 6, c)
    for k, r in enumerate((w // 6, w // 4, w // 3)):
        for y in range(y0, y0 + h):
            for x in range(x0 + w * 3 // 5, x0 + w):
                d = ((x - (x0 + w * 3 // 5)) ** 2 + (y - cy) ** 2) ** 0.5
                if abs(d - r) < 0.8 and x > x0 + w * 3 // 5 + 1:
                    cv.set(x, y, c)


def star(cv, s, c="y", edge="k", ox=0, oy=0):
    cv.tri([(ox + scale(s, 8), oy + scale(s, 1)), (ox + scale(s, 3), oy + scale(s, 14)),
            (ox + scale(s, 13), oy + scale(s, 14))], c)
    cv.tri([(ox + scale(s, 1), oy + scale(s, 6)), (ox + scale(s, 15), oy + scale(s, 6)),
            (ox + scale(s, 8), oy + scale(s, 11))], c)
    cv.line(ox + scale(s, 8), oy + scale(s, 1), ox + scale(s, 3), oy + scale(s, 14), edge)
    cv.line(ox + scale(s, 8), oy + scale(s, 1), ox + scale(s, 13), oy + scale(s, 14), edge)


def binbox(cv, s, open_, body, dark, ox=0, oy=0):
    cv.rect(ox + scale(s, 2), oy + scale(s, 6), ox + scale(s, 13), oy + scale(s, 14), body)
    cv.frame(ox + scale(s, 2), oy + scale(s, 6), ox + scale(s, 13), oy + scale(s, 14), dark)
    if open_:
        cv.line(ox + scale(s, 2), oy + scale(s, 6), ox + scale(s, 0), oy + scale(s, 2), dark)
        cv.line(ox + scale(s, 13), oy + scale(s, 6), ox + scale(s, 15), oy + scale(s, 2), dark)
        cv.rect(ox + scale(s, 5), oy + scale(s, 3), ox + scale(s, 10), oy + scale(s, 6), "w")
        cv.frame(ox + scale(s, 5), oy + scale(s, 3), ox + scale(s, 10), oy + scale(s, 6), dark)
    else:
        cv.rect(ox + scale(s, 1), oy + scale(s, 4), ox + scale(s, 14), oy + scale(s, 6), dark)
    cv.rect(ox + scale(s, 6), oy + scale(s, 9), ox + scale(s, 9), oy + scale(s, 10), dark)


def net(cv, s, online, ox=0, oy=0):
    c = "n" if online else "g"
    cv.disc(ox + scale(s, 8), oy + scale(s, 7), scale(s, 6), c)
    cv.line(ox + scale(s, 2), oy + scale(s, 7), ox + scale(s, 14), oy + scale(s, 7), "k")
    cv.line(ox + scale(s, 8), oy + scale(s, 1), ox + scale(s, 8), oy + scale(s, 13), "k")
    cv.rect(ox + scale(s, 4), oy + scale(s, 14), ox + scale(s, 12), oy + scale(s, 15), "k")


def project(cv, s, ox=0, oy=0):
    film(cv, ox + scale(s, 1), oy + scale(s, 3), ox + scale(s, 14), oy + scale(s, 12), s)
    cv.rect(ox + scale(s, 4), oy + scale(s, 13), ox + scale(s, 11), oy + scale(s, 14), "r")


def grid16(draw):
    cv = Canvas(16, 16)
    draw(cv)
    return cv


PALETTE = {
    " ": "None", "k": "#000000", "w": "#FFFFFF", "y": "#F0D040", "o": "#C09020", "b": "#4070C0",
    "r": "#C03030", "g": "#A0A0A0", "d": "#606060", "n": "#40A0E0", "e": "#2060A0", "l": "#D0D0D0",
    "p": "#8040A0", "v": "#309030", "s": "#E8E8E8",
}


def xpm(name, cv, note_=""):
    used = sorted({c for row in cv.px for c in row})
    out = []
    if note_:
        out.append("// " + note_)
    out.append("const char* const %s[] = {" % name)
    out.append('    "%d %d %d 1",' % (cv.w, cv.h, len(used)))
    for c in used:
        out.append('    "%s c %s",' % (c, PALETTE[c]))
    for i, row in enumerate(cv.px):
        out.append('    "%s"%s' % ("".join(row), "," if i + 1 < cv.h else ""))
    out.append("};")
    return "\n".join(out)


def gradient():
    # 8 x 32, thirty greys from #c1c1c0 at the top to #a9a9a9 at the bottom.
    top, bottom = (0xC1, 0xC1, 0xC0), (0xA9, 0xA9, 0xA9)
    keys = "abcdefghijklmnopqrstuvwxyzABCD"
    lines = ["// 8 x 32: a vertical gradient of 30 greys, #c1c1c0 at the top to #a9a9a9 at the bottom",
             "const char* const XpmVGrad[] = {", '    "8 32 30 1",']
    for i, k in enumerate(keys):
        c = tuple(round(top[j] + (bottom[j] - top[j]) * i / 29) for j in range(3))
        lines.append('    "%s c #%02x%02x%02x",' % (k, *c))
    for y in range(32):
        k = keys[min(29, y * 30 // 32)]
        lines.append('    "%s"%s' % (k * 8, "," if y < 31 else ""))
    lines.append("};")
    return "\n".join(lines)


def main():
    items = []
    S = 1.0
    # 16-pixel media pictures.
    def media_file(cv):
        page(cv, S)
    def video_file(cv):
        page(cv, S)
        film(cv, 4, 6, 11, 12, S)
    def audio_file(cv):
        page(cv, S)
        note(cv, S, 5, 3)
    def va_file(cv):
        page(cv, S)
        film(cv, 4, 8, 11, 13, S)
        note(cv, S, 5, 0)
    def seq_file(cv):
        cv.rect(5, 0, 14, 11, "w"); cv.frame(5, 0, 14, 11, "k")
        cv.rect(3, 2, 12, 13, "w"); cv.frame(3, 2, 12, 13, "k")
        cv.rect(1, 4, 10, 15, "w"); cv.frame(1, 4, 10, 15, "k")
        cv.rect(3, 7, 8, 12, "b")
    def image_file(cv):
        page(cv, S)
        cv.rect(4, 6, 11, 13, "n")
        cv.tri([(4, 13), (7, 8), (10, 13)], "v")
        cv.disc(10, 8, 1, "y")
    def meta_file(cv):
        page(cv, S)
        for y in (6, 8, 10, 12):
            cv.line(5, y, 10, y, "d")
    def geo_file(cv):
        page(cv, S)
        cv.tri([(5, 12), (8, 6), (11, 12)], "p")
    def empty_effect(cv):
        for x in range(1, 15, 2):
            cv.set(x, 1, "d"); cv.set(x, 14, "d")
        for y in range(1, 15, 2):
            cv.set(1, y, "d"); cv.set(14, y, "d")
    for name, fn, what in [
        ("XpmMediaFile", media_file, "16 x 16: a media file of unknown kind"),
        ("XpmVideoFile", video_file, "16 x 16: a video file"),
        ("XpmAudioFile", audio_file, "16 x 16: a sound file"),
        ("XpmVAFile", va_file, "16 x 16: a file with picture and sound"),
        ("XpmNumberedSeqFile", seq_file, "16 x 16: a numbered picture sequence"),
        ("XpmImageFile", image_file, "16 x 16: a still picture"),
        ("XpmMetaFile", meta_file, "16 x 16: a file of meta data"),
        ("XpmGeoFile", geo_file, "16 x 16: a file of vector shapes"),
        ("XpmEmptyEffect", empty_effect, "16 x 16: a clip whose effect no plug-in declares"),
    ]:
        items.append(xpm(name, grid16(fn), what))

    cv = Canvas(48, 40)
    speaker(cv, 0, 0, 48, 40)
    items.append(xpm("XpmAudio", cv, "48 x 40: sound without pictures"))

    cv = Canvas(100, 75, "l")
    cv.frame(0, 0, 99, 74, "d")
    for y in range(18, 58):
        for x in range(35, 65):
            if (x - 50) ** 2 / 225 + (y - 30) ** 2 / 144 <= 1 and (x - 50) ** 2 / 81 + (y - 30) ** 2 / 36 > 1 and not (x < 50 and y > 30):
                cv.set(x, y, "e")
    cv.rect(46, 42, 54, 50, "e")
    cv.rect(46, 55, 54, 62, "e")
    items.append(xpm("XpmMediaUnknown", cv, "100 x 75: a media file of unknown content"))

    cv = Canvas(100, 75, "l")
    cv.frame(0, 0, 99, 74, "d")
    for d in range(-3, 4):
        cv.line(30 + d, 12, 70 + d, 62, "r")
        cv.line(70 + d, 12, 30 + d, 62, "r")
    items.append(xpm("XpmMediaError", cv, "100 x 75: a media file whose picture cannot be read"))

    cv = Canvas(60, 45, "s")
    film(cv, 2, 6, 57, 38, 3.0)
    items.append(xpm("XpmMedia60x45", cv, "60 x 45: an entry with nothing to show"))

    items.append(xpm("XpmEmpty8x8", Canvas(8, 8), "8 x 8: transparent"))
    items.append(gradient())

    # Shared 16-pixel pictures of containers and leaves.
    shared = [
        ("XpmDirClosed", lambda cv: folder(cv, S, "y", "o")),
        ("XpmDirOpen", lambda cv: folder(cv, S, "y", "o", True)),
        ("XpmRmtDirClosed", lambda cv: folder(cv, S, "n", "e")),
        ("XpmRmtDirOpen", lambda cv: folder(cv, S, "n", "e", True)),
        ("XpmGrayDirClosed", lambda cv: folder(cv, S, "l", "d")),
        ("XpmGrayDirOpen", lambda cv: folder(cv, S, "l", "d", True)),
        ("XpmEffect16", lambda cv: star(cv, S)),
        ("XpmClip16", lambda cv: (film(cv, 1, 3, 14, 12, S), star(cv, 0.5, "y", "k", 4, 4))),
        ("XpmBinOpen", lambda cv: binbox(cv, S, True, "v", "k")),
        ("XpmBinClosed", lambda cv: binbox(cv, S, False, "v", "k")),
        ("XpmNetBin", lambda cv: net(cv, S, True)),
        ("XpmNetBinClosed", lambda cv: net(cv, S, False)),
        ("XpmProject16", lambda cv: project(cv, S)),
        ("XpmRootProject", lambda cv: (project(cv, S), cv.rect(11, 0, 15, 4, "r"))),
    ]
    for name, fn in shared:
        items.append(xpm(name, grid16(fn), "16 x 16"))

    # Large pictures of containers and leaves, 64 x 48.
    def big(fn):
        cv = Canvas(64, 48)
        fn(cv)
        return cv
    B = 3.0
    large = [
        ("XpmBigRootProject", lambda cv: (project(cv, B, 8, 0), cv.rect(50, 0, 63, 12, "r"))),
        ("XpmBigRootEffects", lambda cv: (star(cv, B, "y", "k", 8, 0), star(cv, 1.0, "r", "k", 46, 2))),
        ("XpmBigFolder", lambda cv: folder(cv, B, "y", "o", False, 8, 0)),
        ("XpmBigRmtFolder", lambda cv: folder(cv, B, "n", "e", False, 8, 0)),
        ("XpmBigClipboard", lambda cv: binbox(cv, B, False, "v", "k", 8, 0)),
        ("XpmBigTimeline", lambda cv: (film(cv, 2, 8, 61, 30, B), cv.rect(2, 34, 40, 40, "b"), cv.rect(20, 42, 61, 47, "r"))),
        ("XpmBigProjectLink", lambda cv: (project(cv, B, 8, 0), cv.line(2, 46, 14, 34, "k"), cv.line(2, 46, 8, 46, "k"))),
        ("XpmBigNetBin", lambda cv: net(cv, B, True, 8, 0)),
        ("XpmBigEffect", lambda cv: star(cv, B, "y", "k", 8, 0)),
        ("XpmBigClip", lambda cv: (film(cv, 2, 6, 61, 41, B), star(cv, 1.6, "y", "k", 19, 11))),
        ("XpmBigMediaClip", lambda cv: (film(cv, 2, 6, 61, 41, B))),
    ]
    for name, fn in large:
        items.append(xpm(name, big(fn), "64 x 48"))

    sys.stdout.write("// The media bin's built-in pictures (XPM), written by xobinxpm_make.py.\n")
    sys.stdout.write('#include "xobinxpm.h"\n\nnamespace xobinxpm {\n\n// clang-format off\n')
    sys.stdout.write("\n\n".join(items))
    sys.stdout.write("\n// clang-format on\n\n} // namespace xobinxpm\n")
    names = [i.split("const char* const ")[1].split("[")[0] for i in items]
    hdr = ["// The media bin's built-in pictures (XPM data, xobinxpm.cpp), in a namespace of their own.",
           "#pragma once", "", "namespace xobinxpm {", ""]
    hdr += ["extern const char* const %s[];" % n for n in names]
    hdr += ["", "} // namespace xobinxpm"]
    with open(sys.argv[1] if len(sys.argv) > 1 else "xobinxpm.h", "w") as h:
        h.write("\n".join(hdr) + "\n")


if __name__ == "__main__":
    main()
