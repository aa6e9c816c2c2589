#!/usr/bin/env python3
"""The index of the operation reference (docs/reference/README.md).

Reads the export catalogue (src/core/catalogue.inc), the device-type table
(src/core/device_types.inc) and the entries of docs/reference/<line>.md and
common.md (level-3 headings "### Export (type, type, ...)"), and writes the
index: every export x device-type pair with a link to its entry.

    tools/refindex.py                 write the index
    tools/refindex.py --check         fail when the committed index is stale
                                      or an entry names a pair that does not exist
    tools/refindex.py --check --probe build/tests/orvi_reference
                                      also fail when a pair the library implements
                                      has no entry, or an entry documents a pair
                                      the library answers with 102
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CATALOGUE = os.path.join(ROOT, "src", "core", "catalogue.inc")
DEVICE_TYPES = os.path.join(ROOT, "src", "core", "device_types.inc")
REFERENCE = os.path.join(ROOT, "docs", "reference")
INDEX = os.path.join(REFERENCE, "README.md")
COMMON = "common"

CATALOGUE_ROW = re.compile(r"X\(\s*(\d+),\s*(\w+),\s*(\w+),\s*\(([^)]*)\),\s*\(([^)]*)\)\)")
TYPE_ROW = re.compile(r'X\(\s*(-?\d+),\s*(\w+),\s*"([^"]*)",\s*(\w+),\s*(\w+)\)')
ENTRY = re.compile(r"^### (\w+) \(([^)]*)\)\s*$")
HEADING = re.compile(r"^(#{1,6}) (.*?)\s*$")


def numbers(text):
    return [int(t) for t in text.replace(" ", "").split(",") if t]


def read_catalogue():
    exports = []
    with open(CATALOGUE, encoding="utf-8") as f:
        for m in CATALOGUE_ROW.finditer(f.read()):
            exports.append({"ordinal": int(m.group(1)), "name": m.group(2), "kind": m.group(3),
                            "served": numbers(m.group(4)), "unsupported": numbers(m.group(5))})
    return exports


def read_device_types():
    types = []
    with open(DEVICE_TYPES, encoding="utf-8") as f:
        for m in TYPE_ROW.finditer(f.read()):
            types.append({"code": int(m.group(1)), "line": m.group(4)})
    return types


def slug(heading):
    """The anchor a markdown renderer gives a heading."""
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def read_entries(errors):
    """(export, type) -> (page file, anchor); also the pages."""
    entries = {}
    pages = []
    if not os.path.isdir(REFERENCE):
        return entries, pages
    for name in sorted(os.listdir(REFERENCE)):
        if not name.endswith(".md") or name == "README.md":
            continue
        pages.append(name[:-3])
        path = os.path.join(REFERENCE, name)
        seen = {}
        in_fence = False
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if line.lstrip().startswith("```"):
                    in_fence = not in_fence
                    continue
                if in_fence:
                    continue
                h = HEADING.match(line)
                if not h:
                    continue
                base = slug(h.group(2))
                anchor = base if base not in seen else "%s-%d" % (base, seen[base])
                seen[base] = seen.get(base, 0) + 1
                m = ENTRY.match(line)
                if not m:
                    if len(h.group(1)) == 3:
                        errors.append("%s:%d: a level-3 heading is an entry: ### Export (type, ...)" % (name, number))
                    continue
                try:
                    types = numbers(m.group(2))
                except ValueError:
                    errors.append("%s:%d: the heading lists something other than device types" % (name, number))
                    continue
                for t in types:
                    key = (m.group(1), t)
                    if key in entries:
                        errors.append("%s:%d: %s for type %d already has an entry (%s)"
                                      % (name, number, key[0], t, entries[key][0]))
                        continue
                    entries[key] = (name, anchor, number)
    return entries, pages


def check_entries(entries, pages, exports, types, errors):
    by_name = {e["name"]: e for e in exports}
    line_of = {t["code"]: t["line"] for t in types}
    lines = set(line_of.values())
    for page in pages:
        if page != COMMON and page not in lines:
            errors.append("%s.md: not a line of src/core/device_types.inc (nor %s.md)" % (page, COMMON))
    for (name, t), (page, _, number) in sorted(entries.items()):
        where = "%s:%d" % (page, number)
        e = by_name.get(name)
        if e is None:
            errors.append("%s: %s is not an export of the catalogue" % (where, name))
            continue
        if t not in line_of:
            errors.append("%s: %d is not a device type" % (where, t))
            continue
        if t in e["unsupported"]:
            errors.append("%s: %s answers 102 for type %d; it has no entry" % (where, name, t))
        elif t not in e["served"]:
            errors.append("%s: the catalogue does not serve %s for type %d (it answers 101)" % (where, name, t))
        if page[:-3] != COMMON and line_of[t] != page[:-3]:
            errors.append("%s: type %d belongs to %s.md" % (where, t, line_of[t]))


def probe(binary, entries, errors):
    out = subprocess.run([binary, "probe"], check=True, capture_output=True, text=True).stdout
    implemented = set()
    for row in out.splitlines():
        name, t, _status = row.split()
        implemented.add((name, int(t)))
    for key in sorted(implemented - set(entries)):
        errors.append("%s for type %d is implemented but has no entry in docs/reference" % key)
    for key in sorted(set(entries) - implemented):
        page, _, number = entries[key]
        errors.append("%s:%d: the library does not implement %s for type %d" % (page, number, *key))


HEADER = """# Operation reference

<!-- Written by tools/refindex.py from src/core/catalogue.inc,
     src/core/device_types.inc and the entries of this folder. Do not edit:
     run tools/refindex.py (or the build target refindex). -->

Every export of the library, for every device type it serves: what the
parameter text holds, what the result text holds, the statuses and what
each means there, and a worked example. One page per device line, named
after the line's folder; the exports every type shares are in
[common.md](common.md). The request buffer and the status table are in the
[README](../../README.md).

An entry is a level-3 heading `### Export (type, type, ...)`. A device type
that an export's row below does not name answers 101; a type under
"answers 102" is dispatched but has no such operation.

## Reading a worked example

Each example is one real call, checked against the library by the tests:
the device's bytes are played back to the library, which must write the
bytes shown, return the status shown and leave the text shown.

```text
SetCtrlDatetime(buffer, 2000)        the call: export, device type
in   comPort "001" ... text "..."    the request buffer's fields
→    01 F0 06 03 ... 41  space       bytes the library writes; on a serial line,
                                     the parity they go with (mark, space, none)
←    F8 01 F0 ... E9                 bytes the device answers with
→    ...  ×21                        this pair, 21 times
out  105  text "..."                 the status and the result text
file 20261211093015.txt              a record file the call wrote, and its lines
|    9126120107000027
```

A serial example runs on port 1, opened with `OpenComm` for the device
type before the call (its own example aside); a converter example names
`127.0.0.1;` and TCP port 4001. The bytes FF FF FF 15 01 / 02 on a
converter link are the converter's mark / space parity packets. An example
with several calls runs them one after the other on the same line.
`orvi_reference record` (built with the tests) writes an example from a
simulator: `build/tests/orvi_reference record SearchCtrl --type 2000`.

"""


def render(exports, types, entries, pages):
    out = [HEADER, "## Device types\n\n| type | line | page |\n|---|---|---|\n"]
    for t in types:
        page = "[%s.md](%s.md)" % (t["line"], t["line"]) if t["line"] in pages else "no entries yet"
        out.append("| %d | %s | %s |\n" % (t["code"], t["line"], page))
    out.append("\n## Exports\n\n| ordinal | export | entries by device type | no entry yet | answers 102 |\n"
               "|---|---|---|---|---|\n")
    for e in exports:
        # One link per entry, naming the types it covers.
        groups, missing = {}, []
        for t in sorted(e["served"]):
            if (e["name"], t) in entries:
                page, anchor, _ = entries[(e["name"], t)]
                groups.setdefault((page, anchor), []).append(str(t))
            else:
                missing.append(str(t))
        linked = ["[%s](%s#%s)" % (", ".join(ts), page, anchor) for (page, anchor), ts in groups.items()]
        if e["kind"] == "BEEP":
            linked = ["no device type: [Beep](%s.md#beep)" % COMMON] if COMMON in pages else ["no device type"]
        out.append("| %d | `%s` | %s | %s | %s |\n" % (
            e["ordinal"], e["name"], " ".join(linked), ", ".join(missing),
            ", ".join(str(t) for t in sorted(e["unsupported"]))))
    return "".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--check", action="store_true", help="compare with the committed index instead of writing it")
    ap.add_argument("--probe", metavar="BINARY", help="orvi_reference, to find the pairs the library implements")
    args = ap.parse_args()

    errors = []
    exports = read_catalogue()
    types = read_device_types()
    if len(exports) != 126 or len(types) != 14:
        errors.append("read %d exports and %d device types; the tables changed shape" % (len(exports), len(types)))
    entries, pages = read_entries(errors)
    check_entries(entries, pages, exports, types, errors)
    if args.probe:
        probe(args.probe, entries, errors)
    text = render(exports, types, entries, pages)

    if args.check:
        try:
            with open(INDEX, encoding="utf-8") as f:
                committed = f.read()
        except OSError:
            committed = None
        if committed != text:
            errors.append("docs/reference/README.md is stale: run tools/refindex.py")
    else:
        with open(INDEX, "w", encoding="utf-8") as f:
            f.write(text)
    for e in errors:
        print("refindex: " + e, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
