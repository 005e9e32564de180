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
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402

ACCESS = re.compile(rf"^(ldr|str)(sh|h|d)?({code_listing.CONDITIONS})?$")
ALIGNMENT = {"h": 2, "sh": 2, "d": 4, None: 4}
# [rN, #offset] or [rN, #offset]! : the accessed address is base + offset.
PRE_INDEXED = re.compile(r"\[(\w+), #(-?)(0x[0-9a-f]+|\d+)\]")


def attribute_faults(readelf, path):
    return [f"{member}: built to allow unaligned access (Tag_CPU_unaligned_access)"
            for member, tags in code_listing.build_attributes(readelf, path)
            if tags.get("Tag_CPU_unaligned_access", "").startswith("v6")]


def instruction_faults(objdump, path):
    faults, count = [], 0
    for i in code_listing.disassembly(objdump, path):
        if i.mnemonic.startswith("."):
            continue
        count += 1
        access = ACCESS.match(i.mnemonic)
        operand = PRE_INDEXED.search(i.operands)
        if access and operand and int(operand.group(3), 0) % ALIGNMENT[access.group(2)]:
            faults.append(f"{path}: {i.function}: {i.text}")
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
    faults += code_listing.no_code_fault(instructions, files)
    return code_listing.report(
        faults, f"checked {len(files)} files, {instructions} instructions: {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
