#!/usr/bin/env python3
"""Writes the console's embedded files as one C++ source.

    embed.py OUT.cpp REFERENCE_DIR ASSET...

The operation reference (REFERENCE_DIR/*.md, level-3 headings
"### Export (type, type, ...)") becomes a JSON document: for every entry its
export, types, text and the parameter text of its example; for every page
its introduction. Each ASSET (the page, its script and style) becomes a
string served under /<file name>.
"""
import json
import os
import re
import sys

ENTRY = re.compile(r"^### (\w+) \(([^)]*)\)\s*$")
HEADING = re.compile(r"^#{1,3} ")
# The example's parameter text, in the forms the pages use.
EXCHANGE_IN = re.compile(r'^in\s.*?\btext "((?:[^"\\]|\\.)*)"')
FILE_LINE = re.compile(r"^file (\S+)\s*$")
INLINE_TEXT = re.compile(r"\btext `([^`]*)`")
INLINE_PLUS = re.compile(r"`\d{6}` \+ `([^`]*)`")
DELIMITER = ")orviembed\""


def unescape(s):
    return s.replace('\\"', '"').replace("\\\\", "\\")


def example_of(body):
    """(parameter text, record file name) of an entry's example, or (None, None)."""
    lines = body.split("\n")
    text = None
    file_name = None
    in_fence = False
    for line in lines:
        if line.lstrip().startswith("```"):
            in_fence = not in_fence
            continue
        if in_fence:
            m = EXCHANGE_IN.match(line.strip())
            if m and text is None:
                text = unescape(m.group(1))
            m = FILE_LINE.match(line.strip())
            if m and file_name is None:
                file_name = m.group(1)
    if text is None:
        at = body.find("Example")
        if at >= 0:
            rest = body[at:]
            m = INLINE_PLUS.search(rest) or INLINE_TEXT.search(rest)
            if m:
                text = m.group(1)
    return text, file_name


def read_reference(folder):
    entries = []
    pages = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".md") or name == "README.md":
            continue
        page = name[:-3]
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            lines = f.read().split("\n")
        intro = []
        current = None
        in_fence = False
        for line in lines + ["## end"]:
            if line.lstrip().startswith("```"):
                in_fence = not in_fence
            m = None if in_fence else ENTRY.match(line)
            if not in_fence and (m or HEADING.match(line)) and current is not None:
                entries.append(current)
                current = None
            if m:
                current = {"export": m.group(1), "page": page,
                           "types": [int(t) for t in m.group(2).replace(" ", "").split(",") if t],
                           "lines": []}
                continue
            if current is not None:
                current["lines"].append(line)
            elif not entries or entries[-1]["page"] != page:
                intro.append(line)
        pages[page] = "\n".join(intro).strip()
    out = []
    for e in entries:
        body = "\n".join(e.pop("lines")).strip()
        text, file_name = example_of(body)
        e["text"] = body
        e["example"] = text
        e["file"] = file_name
        # A read-out names its record file in the text: the console puts its
        # own file where the example names one.
        readout = None
        if text and re.search(r"record file|file name", body, re.IGNORECASE):
            if file_name and file_name in text:
                readout = text.replace(file_name, "{file}", 1)
            else:
                m = re.search(r"[^;\s]*\.txt", text)
                if m:
                    readout = text[:m.start()] + "{file}" + text[m.end():]
        e["readout"] = readout
        out.append(e)
    return {"entries": out, "pages": pages}


def literal(name, content):
    if DELIMITER in content:
        sys.exit("embed.py: %s contains the delimiter %s" % (name, DELIMITER))
    # Long raw strings are split so that no single literal is unreasonably long.
    pieces = [content[i:i + 8000] for i in range(0, len(content), 8000)] or [""]
    return "\n".join('R"orviembed(%s)orviembed"' % p for p in pieces)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, folder, assets = sys.argv[1], sys.argv[2], sys.argv[3:]
    reference = json.dumps(read_reference(folder), ensure_ascii=False, separators=(",", ":"))
    parts = ["// Written by tools/orvi/console/embed.py; do not edit.",
             "#include \"tools/orvi/console/assets.h\"",
             "", "namespace orvi::console {", "",
             "const char kReference[] =", literal("reference", reference) + ";", "",
             "const Asset kAssets[] = {"]
    for path in assets:
        with open(path, encoding="utf-8") as f:
            content = f.read()
        name = os.path.basename(path)
        parts.append('    {"/%s", %s},' % (name, literal(name, content)))
    parts += ["};", "const int kAssetCount = %d;" % len(assets), "", "}  // namespace orvi::console", ""]
    text = "\n".join(parts)
    old = None
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
