#!/usr/bin/env python3
"""Fails when code may read or write memory a halfword or word at a time at an address of
unknown alignment. The payload starts at any byte, and its tail may lie outside the
cacheable window in strongly-ordered memory, where such an access faults on ARMv7 (QEMU does
not model the fault, so no boot shows it).

Refused, for each object:
- build attributes that allow unaligned access (Tag_CPU_unaligned_access: v6, which
  -munaligned-access, the compiler's default from ARMv6 on, records). The compiler may then
  have merged byte reads or a small copy of unknown alignment into one ldr, ldrh, ldrsh, str
  or strh, which the disassembly cannot tell from an access it knows to be aligned; without
  the attribute every such access is one the compiler knows to be aligned.
- in the disassembly, a halfword, word or doubleword load or store (ldrh, ldrsh, strh, ldr,
  str, ldrd, strd) whose immediate offset is not a multiple of its alignment (2 for
  halfwords, 4 otherwise): on the aligned base such an access has, the address is not
  aligned.

Usage: check_aligned_access.py READELF OBJDUMP ARCHIVE_OR_OBJECT...
"""
import re
import subprocess
import sys

CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"
ACCESS = re.compile(rf"^(ldr|str)(sh|h|d)?({CONDITIONS})?$")
ALIGNMENT = {"h": 2, "sh": 2, "d": 4, None: 4}
# [rN, #offset] or [rN, #offset]! : the accessed address is base + offset.
PRE_INDEXED = re.compile(r"\[(\w+), #(-?)(0x[0-9a-f]+|\d+)\]")


def attribute_faults(readelf, path):
    text = subprocess.run([readelf, "-A", path], check=True, capture_output=True,
                          text=True).stdout
    faults, member = [], path
    for line in text.splitlines():
        m = re.match(r"^File: (.+)$", line)
        if m:
            member = m.group(1)
        elif re.match(r"^\s*Tag_CPU_unaligned_access: v6", line):
            faults.append(f"{member}: built to allow unaligned access (Tag_CPU_unaligned_access)")
    return faults


def instruction_faults(objdump, path):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    faults, current, count = [], "?", 0
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if m:
            current = m.group(1)
            continue
        m = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if not m or m.group(1).startswith("."):
            continue
        count += 1
        access = ACCESS.match(m.group(1))
        operand = PRE_INDEXED.search(m.group(2))
        if access and operand and int(operand.group(3), 0) % ALIGNMENT[access.group(2)]:
            faults.append(f"{path}: {current}: {line.strip()}")
    return faults, count


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    readelf, objdump, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults, instructions = [], 0
    for path in files:
        faults += attribute_faults(readelf, path)
        found, count = instruction_faults(objdump, path)
        faults += found
        instructions += count
    if instructions == 0:
        faults.append("no code found in " + ", ".join(files))
    for f in faults:
        print(f)
    print(f"checked {len(files)} files, {instructions} instructions: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
