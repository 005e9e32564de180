#!/usr/bin/env python3
"""Fails when the compiled string and memory primitives access memory other than one byte
at a time (apart from the stack and literal pools), or when a routine calls anything: not
itself, not another primitive, not a compiler helper (only memmove may hand over to
memcpy)."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402

PRIMITIVES = {"strlen", "strnlen", "memset", "memcpy", "memmove", "memcmp", "memchr",
              "strcmp", "strchr", "strrchr"}
ALLOWED_CALLS = {("memmove", "memcpy")}

# Word, halfword, doubleword and multiple transfers; the byte forms ldrb/strb/ldrsb pass.
WIDE = re.compile(rf"^(ldr|str)(h|sh|d|ex|exd|exh)?({code_listing.CONDITIONS})?$"
                  r"|^(ldm|stm)|^(vld|vst)")
# The relocations of a call or jump out of the routine.
CALLS = {"R_ARM_CALL", "R_ARM_JUMP24", "R_ARM_PC24", "R_ARM_THM_CALL"}


def main():
    objdump, archive = sys.argv[1], sys.argv[2]
    faults = []
    seen = set()
    for i in code_listing.disassembly(objdump, archive, relocations=True):
        seen.add(i.function)
        if i.function not in PRIMITIVES:
            continue
        current = i.function
        # A call or jump out of the routine shows as a relocation in the object file.
        if isinstance(i, code_listing.Relocation):
            if i.type not in CALLS:
                continue
            if i.symbol == current:
                faults.append(f"{current}: calls itself")
            elif (current, i.symbol) not in ALLOWED_CALLS:
                faults.append(f"{current}: calls {i.symbol}")
            continue
        op, args = i.mnemonic, i.operands
        if op in ("push", "pop"):
            continue
        if WIDE.match(op):
            # A literal-pool load (pc-relative) or a stack slot is not an access to the data.
            if re.search(r"\[(pc|sp)\b", args) or re.match(r"(ldm|stm)\w*\s+sp!?", op + " " + args):
                continue
            faults.append(f"{current}: {op} {args}")
    missing = PRIMITIVES - seen
    if missing:
        faults.append("not found in the archive: " + ", ".join(sorted(missing)))
    return code_listing.report(
        faults, f"checked {len(PRIMITIVES & seen)} primitives: {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
