#!/usr/bin/env python3
"""Export lists of the shared libraries.

  vm_exports.py map OUT.map HEADER... [-- NAME...]
      writes a linker version script that exports exactly the functions and variables the
      headers declare inside their extern "C" blocks (plus the NAMEs given after --).
  vm_exports.py check LIBRARY HEADER... [-- NAME...]
      compares `nm -D --defined-only LIBRARY` with the same names; any difference fails.
"""
import re
import subprocess
import sys


def strip(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r'"(\\.|[^"\\])*"', lambda m: m.group(0) if m.group(0) == '"C"' else '""', text)
    # preprocessor lines, with their continuations
    text = re.sub(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", " ", text, flags=re.M)
    return text


def extern_c_blocks(text):
    """Yields the text of each extern "C" { ... } block and of single extern "C" declarations."""
    for m in re.finditer(r'extern\s+"C"\s*', text):
        i = m.end()
        if i < len(text) and text[i] == "{":
            depth, j = 0, i
            while j < len(text):
                if text[j] == "{":
                    depth += 1
                elif text[j] == "}":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            yield text[i + 1:j]
        else:
            j = text.find(";", i)
            yield text[i:j + 1]


def top_level_statements(block):
    """Statements at brace depth 0 (struct and function bodies dropped)."""
    out, cur, depth = [], [], 0
    for c in block:
        if c == "{":
            depth += 1
            if depth == 1:
                cur.append(" {} ")
            continue
        if c == "}":
            depth -= 1
            if depth == 0 and not "".join(cur).strip().startswith(("struct", "union", "enum", "typedef")):
                # a function defined in the header: not a library export
                cur = []
            continue
        if depth:
            continue
        if c == ";":
            out.append("".join(cur).strip())
            cur = []
        else:
            cur.append(c)
    return out


KEYWORDS = {"const", "volatile", "unsigned", "signed", "struct", "union", "enum", "int", "char",
            "void", "long", "short", "float", "double", "extern", "static", "inline"}


def declared_names(headers):
    names = set()
    for h in headers:
        with open(h, encoding="utf-8") as f:
            text = strip(f.read())
        for block in extern_c_blocks(text):
            for st in top_level_statements(block):
                st = " ".join(st.split())
                if not st or st.startswith(("typedef", "static_assert", "static ", "using", "template",
                                            "namespace", "inline", "constexpr")):
                    continue
                if re.match(r"^(struct|union|enum)\s+\w+\s*(\{\s*\})?\s*$", st) or "{}" in st:
                    continue
                st = re.sub(r"__attribute__\s*\(\(.*?\)\)", " ", st)
                st = re.sub(r"\b[A-Z][A-Z0-9_]*_(API|EXPORT)\b", " ", st).strip()
                paren = st.find("(")
                if paren >= 0 and not re.search(r"\(\s*\*", st[:paren + 3]):
                    m = re.search(r"(\w+)\s*$", st[:paren])
                elif st.startswith("extern"):
                    m = re.search(r"(\w+)\s*(\[[^\]]*\]\s*)*(=.*)?$", st)
                else:
                    m = None
                if m and m.group(1) not in KEYWORDS:
                    names.add(m.group(1))
    return names


def split_args(args):
    if "--" in args:
        i = args.index("--")
        return args[:i], args[i + 1:]
    return args, []


def main():
    mode, target = sys.argv[1], sys.argv[2]
    headers, extra = split_args(sys.argv[3:])
    names = declared_names(headers) | set(extra)
    if mode == "map":
        body = "".join("    %s;\n" % n for n in sorted(names))
        with open(target, "w") as f:
            f.write("{\n  global:\n%s  local: *;\n};\n" % body)
        return 0
    out = subprocess.run(["nm", "-D", "--defined-only", target], capture_output=True, text=True, check=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] not in ("A",):
            found.add(parts[2].split("@")[0])
    missing, unexpected = sorted(names - found), sorted(found - names)
    for n in missing:
        print("declared but not exported: " + n)
    for n in unexpected:
        print("exported but not in the interface: " + n)
    if missing or unexpected:
        return 1
    print("%s exports exactly its %d interface names" % (target, len(names)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
