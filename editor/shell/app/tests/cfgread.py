#!/usr/bin/env python3
"""Reads an editor configuration file and prints one line per key: "SECTION/PATH KEY TYPE VALUE".

The format: "//" comment lines; a section is a line NAME={ ... } with the letter s before its
name; a key is a type letter, its name, "=" and its value: i int, c byte, f float, d double,
t a text in double quotes (a quote inside is written \\"), b and x a byte block between "(" and
")" of comma-separated decimal bytes. Exit 1 on a line it cannot read or unbalanced braces.
"""
import re
import sys


def main():
    text = open(sys.argv[1], encoding="latin-1").read()
    lines = text.split("\n")
    path = []
    i = 0
    bad = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line or line.startswith("//"):
            continue
        if line == "}":
            if not path:
                print("FAULT unbalanced }")
                return 1
            path.pop()
            continue
        m = re.match(r"^s(.+)=\{$", line)
        if m:
            path.append(m.group(1))
            continue
        m = re.match(r"^([icfdtbx])([^=]+)=(.*)$", line)
        if not m:
            print("FAULT line %r" % line)
            bad = 1
            continue
        kind, key, value = m.groups()
        if kind in "bx":
            body = value[1:] if value.startswith("(") else value
            while not body.rstrip().endswith(")") and i < len(lines):
                body += lines[i]
                i += 1
            body = body.rstrip()[:-1]
            value = ",".join(v.strip() for v in body.split(",") if v.strip())
        elif kind == "t":
            if not (value.startswith('"') and value.endswith('"')):
                print("FAULT text %r" % line)
                bad = 1
                continue
            value = value[1:-1].replace('\\"', '"')
        print("%s %s %s %s" % ("/".join(path), key, kind, value))
    if path:
        print("FAULT open section %s" % "/".join(path))
        bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
