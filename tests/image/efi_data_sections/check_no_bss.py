#!/usr/bin/env python3
"""Fails when an object of the UEFI side puts a variable in .bss or COMMON. The boot head
zeroes bss only for the decompression side, after the UEFI side has run, and bss lies past
the file: every UEFI-side variable, zero-initialised ones included, must live in .data."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402


def main():
    objdump, archives = sys.argv[1], sys.argv[2:]
    faults = []
    for archive in archives:
        headers = code_listing.tool_output(objdump, "-h", archive)
        member = archive
        for line in headers.splitlines():
            m = re.match(r"^(\S+):\s+file format", line)
            if m:
                member = m.group(1)
                continue
            m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", line)
            if m and (m.group(1).startswith(".bss") or m.group(1) == "COMMON") and int(m.group(2), 16):
                faults.append(f"{member}: {m.group(1)} holds {int(m.group(2), 16)} bytes")
        for line in code_listing.tool_output(objdump, "-t", archive).splitlines():
            if "*COM*" in line:
                faults.append(f"{archive}: common symbol {line.split()[-1]}")
    return code_listing.report(faults, f"checked {len(archives)} libraries: {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
