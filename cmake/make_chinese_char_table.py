#!/usr/bin/env python3
"""Writes the C++ source of the simplified/traditional single-character tables.

The tables follow OpenCC's character-level chains for Taiwan's standard, the
one that Big5 text is written in: simplified to traditional is STCharacters
then TWVariants, traditional to simplified is TWVariantsRev then
TSCharacters. Where OpenCC offers several candidates the first one is taken.
Phrase dictionaries are left out: the conversion maps one character at a time.

usage: make_chinese_char_table.py OPENCC_DICT OUTPUT ST TWV TWVREV TS
Each dictionary is OpenCC's text form (.txt) or its binary form, which the
opencc_dict tool turns into text.
"""
import os
import subprocess
import sys
import tempfile


def read_dictionary(opencc_dict, path):
    if path.endswith(".txt"):
        with open(path, encoding="utf-8") as f:
            return parse(f.read(), path)
    with tempfile.TemporaryDirectory() as tmp:
        text_path = os.path.join(tmp, "dict.txt")
        fmt = "ocd2" if path.endswith(".ocd2") else "ocd"
        subprocess.run([opencc_dict, "-i", path, "-o", text_path, "-f", fmt, "-t", "text"],
                       check=True)
        with open(text_path, encoding="utf-8") as f:
            return parse(f.read(), path)


def parse(text, origin):
    table = {}
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip():
            continue
        key, sep, values = line.partition("\t")
        if not sep:
            sys.exit(f"{origin}:{number}: no tab in {line!r}")
        first = values.split(" ")[0]
        # Only character-to-character entries; the table has no room for phrases.
        if len(key) == 1 and len(first) == 1 and key not in table:
            table[key] = first
    if not table:
        sys.exit(f"{origin}: no single-character entries")
    return table


def chain(first, second):
    result = {}
    for c in sorted(set(first) | set(second)):
        middle = first.get(c, c)
        target = second.get(middle, middle)
        if target != c:
            result[ord(c)] = ord(target)
    return result


def emit(name, table):
    lines = [f"constexpr CharPair k{name}[] = {{"]
    row = []
    for source in sorted(table):
        row.append(f"{{0x{source:X}, 0x{table[source]:X}}}")
        if len(row) == 6:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    opencc_dict, output, st, twv, twv_rev, ts = sys.argv[1:]
    to_traditional = chain(read_dictionary(opencc_dict, st), read_dictionary(opencc_dict, twv))
    to_simplified = chain(read_dictionary(opencc_dict, twv_rev), read_dictionary(opencc_dict, ts))
    source = "\n\n".join([
        "// Generated at build time from OpenCC's dictionaries by "
        "cmake/make_chinese_char_table.py. Do not edit.",
        '#include "ChineseCharTable.h"',
        "namespace {",
        emit("SimplifiedToTraditional", to_traditional),
        emit("TraditionalToSimplified", to_simplified),
        "}  // namespace",
        "std::span<const CharPair> SimplifiedToTraditionalTable() { return kSimplifiedToTraditional; }",
        "std::span<const CharPair> TraditionalToSimplifiedTable() { return kTraditionalToSimplified; }",
    ]) + "\n"
    # Written only when it changed, so that a re-run rebuilds nothing.
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == source:
                return
    except FileNotFoundError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(source)


if __name__ == "__main__":
    main()
