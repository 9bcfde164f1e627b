#!/usr/bin/env python3
"""The missing-media judge: reads lines "LABEL<TAB>NAME<TAB>NAME..." (one line per clip or bin
item, its media file names in field order) and prints, for the first name of each line that
os.access cannot read ("" never can), "FILE<TAB>FOLDER<TAB>NAME<TAB>LABEL": FOLDER the part before
the name's last slash, backslash or colon (a colon kept) with a slash after it, NAME the part after.
Then one line "DIR<TAB>FOLDER<TAB>0|1" per folder listed, 1 when os.access can read the folder.
"""
import os
import sys


def split(name):
    cut = max(name.rfind("/"), name.rfind("\\"), name.rfind(":"))
    if cut < 0:
        return "", name
    folder = name[: cut + 1] if name[cut] == ":" else name[:cut]
    if folder and not folder.endswith(("/", "\\")):
        folder += "/"
    return folder, name[cut + 1:]


def main():
    folders = []
    for line in open(sys.argv[1], encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        label, names = fields[0], fields[1:]
        for name in names:
            if name and os.access(name, os.R_OK):
                continue
            folder, file = split(name)
            print("FILE\t%s\t%s\t%s" % (folder, file, label))
            if folder not in folders:
                folders.append(folder)
            break
    for folder in folders:
        print("DIR\t%s\t%d" % (folder, 1 if folder and os.access(folder, os.R_OK) else 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
