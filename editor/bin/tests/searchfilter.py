#!/usr/bin/env python3
"""The keyword search's answer for one plain word, computed apart from the editor: reads a JSON
list of leaf entries ({"text", "keywords", ...}) on standard input and prints, one a line and
sorted, the names of those whose name or keyword text holds WORD without regard to case.

Usage: searchfilter.py WORD"""
import json
import sys


def main():
    word = sys.argv[1].lower()
    entries = json.load(sys.stdin)
    names = [e["text"] for e in entries if word in e["text"].lower() or word in e["keywords"].lower()]
    for n in sorted(names):
        print(n)


if __name__ == "__main__":
    main()
