#!/usr/bin/env python3
"""Fails unless the archive defines each named symbol as a global function, under exactly
that name: in the image the console's vsnprintf, snprintf, strstr and strncmp keep their C
names, so callers written against the C names link to them.

Usage: check_defined_symbols.py NM ARCHIVE SYMBOL...
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402


def main():
    nm, archive, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    defined = set()
    for line in code_listing.tool_output(nm, "--defined-only", archive).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T":
            defined.add(parts[2])
    missing = [f"{archive}: {s} is not defined under its C name" for s in wanted
               if s not in defined]
    return code_listing.report(missing, f"checked {len(wanted)} symbols: {len(missing)} missing")


if __name__ == "__main__":
    sys.exit(main())
