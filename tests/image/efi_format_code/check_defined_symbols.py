#!/usr/bin/env python3
"""Fails unless the archive defines each named symbol as a global function, under exactly
that name: in the image the console's vsnprintf, snprintf, strstr and strncmp keep their C
names, so callers written against the C names link to them.

Usage: check_defined_symbols.py NM ARCHIVE SYMBOL...
"""
import subprocess
import sys


def main():
    nm, archive, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    text = subprocess.run([nm, "--defined-only", archive], check=True, capture_output=True,
                          text=True).stdout
    defined = set()
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T":
            defined.add(parts[2])
    missing = [s for s in wanted if s not in defined]
    for s in missing:
        print(f"{archive}: {s} is not defined under its C name")
    print(f"checked {len(wanted)} symbols: {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
