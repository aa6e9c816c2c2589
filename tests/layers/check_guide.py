#!/usr/bin/env python3
"""Checks docs/adding-a-line.md against the code (ctest guide_code).

- A code block whose first line is a comment naming a file
  (```cpp / // src/drivers/line2200/line2200.h) quotes that file: each of
  its pieces (lines between blank lines) appears in the file, white space
  and comments aside. Blocks without such a line are sketches, unchecked.
- Every file or folder the guide names in backticks exists (`kit/...` and
  `transport/...` under src/; a bare file name somewhere in the tree);
  names with placeholders (`<line>`, `...`) are patterns, not files.
- Every symbol it names in backticks exists: in the files its paragraph
  names, when the paragraph names a file of the library, the simulators or
  the test kit; otherwise anywhere in that code.

    check_guide.py ROOT [DOC]     DOC relative to ROOT, docs/adding-a-line.md by default
"""
import os
import re
import sys

DOC = "docs/adding-a-line.md"
CODE_DIRS = ("src", "sim", "testkit", "tests/support", "tests/fault", "include", "cmake")
CODE_EXT = (".h", ".cpp", ".inc", ".cmake", ".txt")
PATH_TOKEN = re.compile(r"^[\w.{},<>*-]+(/[\w.{},<>*-]*)+$|^[\w-]+\.(h|cpp|inc|md|cmake)$")
SYMBOL_TOKEN = re.compile(r"^[A-Za-z_][\w:.<>, ()\[\]{}]*$")
IDENT = re.compile(r"[A-Za-z_]\w*")


def strip_code(text):
    """Code without comments and white space, for comparing quotes."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"\s+", "", text)


def resolve(root, token):
    """The files a backticked path names (empty when none exists)."""
    for base in ("", "src"):
        path = os.path.join(root, base, token)
        if os.path.exists(path):
            return [path]
    if "/" not in token:
        found = []
        for folder in CODE_DIRS:
            for dirpath, _, files in os.walk(os.path.join(root, folder)):
                if token in files:
                    found.append(os.path.join(dirpath, token))
        return found
    return []


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def code_text(root):
    parts = []
    for folder in CODE_DIRS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            parts += [read(os.path.join(dirpath, f)) for f in sorted(files) if f.endswith(CODE_EXT)]
    return "\n".join(parts)


def symbols(token):
    """The names a backticked symbol stands on: `l.write(bytes, n)` ->
    write; `reads::whole(...)` -> reads, whole; `FrameBuilder<N>` ->
    FrameBuilder. A member's object (l., rb.) is a sketch's variable."""
    bare = token
    while True:
        shorter = re.sub(r"\([^()]*\)|<[^<>]*>|\{[^{}]*\}|\[[^\[\]]*\]", "", bare)
        if shorter == bare:
            break
        bare = shorter
    names = []
    for i, part in enumerate(bare.split(".")):
        if i == 0 and "." in bare:
            continue
        names += IDENT.findall(part)
    return names


def units(lines):
    """Paragraphs and list items of prose, with their first line number."""
    unit, start = [], 0
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#") or line.startswith("- ") or line.startswith("|"):
            if unit:
                yield start, " ".join(unit)
            unit = []
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("|"):
                yield number, line
                continue
        if not unit:
            start = number
        unit.append(line.strip())
    if unit:
        yield start, " ".join(unit)


def main(root, doc=DOC):
    failures = []
    text = read(os.path.join(root, doc))
    lines = text.split("\n")

    # Quoted blocks; the prose is what lies outside the fences.
    prose = []
    block = None
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            if block is None:
                block = (number, [])
            else:
                start, body = block
                first = body[0].strip() if body else ""
                m = re.match(r"^//\s*((?:src|sim|testkit|tests|include)/\S+)$", first)
                if m:
                    path = os.path.join(root, m.group(1))
                    if not os.path.isfile(path):
                        failures.append(f"{doc}:{start}: the quoted file {m.group(1)} does not exist")
                    else:
                        source = strip_code(read(path))
                        for piece in re.split(r"\n\s*\n", "\n".join(body[1:])):
                            if strip_code(piece) and strip_code(piece) not in source:
                                failures.append(f"{doc}:{start}: not in {m.group(1)}:\n{piece.strip()}")
                block = None
            prose.append("")
            continue
        if block is not None:
            block[1].append(line)
            prose.append("")
        else:
            prose.append(line)

    everything = code_text(root)
    for start, unit in units(prose):
        tokens = re.findall(r"`([^`]+)`", unit)
        named_files = []
        for token in tokens:
            if not PATH_TOKEN.match(token) or token.startswith("cmake -"):
                continue
            if "<" in token or "..." in token or "{" in token:
                continue
            found = resolve(root, token)
            if not found:
                failures.append(f"{doc}:{start}: `{token}` names no file or folder of the tree")
            named_files += [f for f in found if os.path.isfile(f) and f.endswith(CODE_EXT)]
        scope = "\n".join(read(f) for f in named_files) if named_files else everything
        where = ", ".join(os.path.relpath(f, root) for f in named_files) or "the code"
        for token in tokens:
            if PATH_TOKEN.match(token) or not SYMBOL_TOKEN.match(token) or " " in token.split("(")[0]:
                continue
            for name in symbols(token):
                if not re.search(r"\b" + re.escape(name) + r"\b", scope):
                    failures.append(f"{doc}:{start}: `{token}`: {name} is not in {where}")

    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*(sys.argv[1:3] or ["."])))
