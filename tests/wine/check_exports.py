#!/usr/bin/env python3
"""Checks the export table and the imports of a built Orvi.dll against the
catalogue, from `objdump -p` output:
  - every named catalogue row at its ordinal, no other names (126 in all)
  - ordinal 33 empty, nothing above 127
  - Beep forwarded to KERNEL32.Beep
  - only system DLLs imported
usage: check_exports.py OBJDUMP ORVI.DLL CATALOGUE.INC"""
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "ws2_32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll"}


def main():
    objdump, dll, inc = sys.argv[1:4]
    rows = re.findall(r"X\(\s*(\d+),\s*(\w+),\s*([A-Z]+),", open(inc).read())
    expected = {int(o): n for o, n, _ in rows}
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout

    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL:", what)

    base = int(re.search(r"Ordinal Base\s+(\d+)", out).group(1))
    # Export Address Table: "[  91] +base[  92] 4f521 Forwarder RVA -- KERNEL32.Beep"
    addresses = {}
    for m in re.finditer(r"\[\s*\d+\] \+base\[\s*(\d+)\]\s+([0-9a-f]+)\s+(Export|Forwarder) RVA(?: -- (\S+))?", out):
        addresses[int(m.group(1))] = (m.group(3), m.group(4))
    # Name table: "[  91] Beep" (index into the address table from the base)
    names_part = out.split("[Ordinal/Name Pointer] Table", 1)[1]
    names = {}
    for m in re.finditer(r"^\s*\[\s*(\d+)\] (\S+)\s*$", names_part, re.M):
        names[m.group(2)] = int(m.group(1)) + base

    check(len(names) == 126, f"126 exported names (found {len(names)})")
    for ordinal, name in sorted(expected.items()):
        check(names.get(name) == ordinal, f"{name} at ordinal {ordinal} (found {names.get(name)})")
    extra = sorted(set(names) - set(expected.values()))
    check(not extra, f"no names outside the catalogue: {extra}")
    check(33 not in addresses, "ordinal 33 is empty")
    check(max(addresses) == 127, f"highest ordinal 127 (found {max(addresses)})")
    check(addresses.get(92) == ("Forwarder", "KERNEL32.Beep"), f"Beep forwarded to KERNEL32.Beep ({addresses.get(92)})")
    check(not any("@" in n for n in names), "undecorated names")

    imported = {m.group(1).lower() for m in re.finditer(r"DLL Name: (\S+)", out)}
    check(imported and imported <= SYSTEM_DLLS, f"only system DLLs imported: {sorted(imported)}")

    print(f"exports: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
