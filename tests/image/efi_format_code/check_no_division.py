#!/usr/bin/env python3
"""Fails when compiled code divides: a call or any other reference to one of the compiler's
division routines (__aeabi_uidiv, __aeabi_idivmod, __aeabi_uldivmod, __udivsi3, __divdi3,
...), or a hardware divide instruction (sdiv, udiv, vdiv).

Usage: check_no_division.py OBJDUMP ARCHIVE_OR_OBJECT...
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402

DIVISION_ROUTINE = re.compile(
    r"^__aeabi_\w*div\w*$"              # __aeabi_uidiv, __aeabi_idivmod, __aeabi_uldivmod, ...
    r"|^__u?(div|mod|divmod)[a-z]i[34]$"  # __udivsi3, __divdi3, __umoddi3, __udivmoddi4, ...
)
DIVIDE_INSTRUCTION = re.compile(rf"^(s|u)div({code_listing.CONDITIONS})?$|^vdiv")


def main():
    objdump, files = sys.argv[1], sys.argv[2:]
    faults = []
    instructions = 0
    for path in files:
        for i in code_listing.disassembly(objdump, path, relocations=True):
            if isinstance(i, code_listing.Relocation):
                symbol = i.symbol.split("+")[0]
                if DIVISION_ROUTINE.match(symbol):
                    faults.append(f"{path}: {i.function}: refers to {symbol}")
                continue
            instructions += 1
            if DIVIDE_INSTRUCTION.match(i.mnemonic):
                faults.append(f"{path}: {i.function}: {i.text}")
    faults += code_listing.no_code_fault(instructions, files)
    return code_listing.report(faults, f"checked {instructions} instructions: {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
