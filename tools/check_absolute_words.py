#!/usr/bin/env python3
"""Fails when a linked boot image holds a stored address that would need the load offset
anywhere but in rebase_table (and libfdt's GOT word right behind it, which the head
rebases with the table).

The image must be linked with --emit-relocs, so that every relocation the linker applied
is still listed. Words in the headers, the extension table and the head's layout words
hold link-time offsets on purpose (readers take them as offsets into the file, the head
subtracts them from run-time addresses), and relocations against absolute symbols are
plain numbers; every other absolute relocation in a loaded section is a fault. Code may
reach data through the GOT only for libfdt's stack guard."""
import argparse
import re
import subprocess
import sys

ABSOLUTE = {"R_ARM_ABS32", "R_ARM_TARGET1", "R_ARM_ABS16", "R_ARM_ABS12", "R_ARM_ABS8",
            "R_ARM_MOVW_ABS_NC", "R_ARM_MOVT_ABS", "R_ARM_THM_MOVW_ABS_NC",
            "R_ARM_THM_MOVT_ABS", "R_ARM_ABS32_NOI"}
THROUGH_GOT = {"R_ARM_GOT32", "R_ARM_GOT_BREL", "R_ARM_GOT_PREL", "R_ARM_GOT_ABS",
               "R_ARM_GOT_BREL12"}
GOT_SYMBOLS_ALLOWED = {"__stack_chk_guard"}
# Stored link-time offsets, as [start symbol, end symbol) or [start, fixed end).
OFFSET_RANGES = [("image_start", 0x1000),
                 ("header_extension_table", "header_extension_table_end"),
                 ("head_layout_words", "head_layout_words_end")]
REBASED_RANGE = ("rebase_table", "rebase_table_end")


def readelf(tool, option, path):
    return subprocess.run([tool, option, "-W", path], check=True, capture_output=True,
                          text=True).stdout


def symbols(tool, path):
    table = {}
    absolute = set()
    for line in readelf(tool, "-s", path).splitlines():
        f = line.split()
        if len(f) >= 8 and f[0].endswith(":") and f[1] != "Value":
            table.setdefault(f[7], int(f[1], 16))
            if f[6] == "ABS":
                absolute.add(f[7])
    return table, absolute


def allocated_sections(tool, path):
    names = set()
    for line in readelf(tool, "-S", path).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+"
                     r"\s+[0-9a-f]+\s+(\S*)", line)
        if m and "A" in m.group(2):
            names.add(m.group(1))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", default="arm-none-eabi-readelf")
    parser.add_argument("elf")
    args = parser.parse_args()

    table, absolute = symbols(args.readelf, args.elf)
    loaded = allocated_sections(args.readelf, args.elf)
    missing = [s for s in ("image_start", *REBASED_RANGE) if s not in table]
    if missing:
        print(f"{args.elf}: no symbol {', '.join(missing)}: not a boot image", file=sys.stderr)
        return 1

    def bound(b):
        return b if isinstance(b, int) else table.get(b)
    offset_ranges = [(bound(a), bound(b)) for a, b in OFFSET_RANGES
                     if bound(a) is not None and bound(b) is not None]
    rebased = (table[REBASED_RANGE[0]], table[REBASED_RANGE[1]])

    faults = []
    section = None
    for line in readelf(args.readelf, "-r", args.elf).splitlines():
        m = re.match(r"Relocation section '\.rela?(\S+)'", line)
        if m:
            section = m.group(1)
            continue
        f = line.split()
        if len(f) < 3 or not re.fullmatch(r"[0-9a-f]{8}", f[0]) or section not in loaded:
            continue
        where, kind = int(f[0], 16), f[2]
        name = f[4] if len(f) >= 5 else "?"
        if kind in THROUGH_GOT:
            if name not in GOT_SYMBOLS_ALLOWED:
                faults.append(f"{where:#010x} in {section}: {name} is reached through the "
                              "GOT, a word that would need the load offset (declare it "
                              "hidden)")
        elif kind in ABSOLUTE:
            if name in absolute:
                continue
            if rebased[0] <= where < rebased[1]:
                continue
            if any(a <= where < b for a, b in offset_ranges):
                continue
            faults.append(f"{where:#010x} in {section}: {kind} of {name}, an absolute "
                          "address outside rebase_table")
    for fault in faults:
        print(f"{args.elf}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
