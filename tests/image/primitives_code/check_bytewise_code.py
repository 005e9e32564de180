#!/usr/bin/env python3
"""Fails when the compiled string and memory primitives access memory other than one byte
at a time (apart from the stack and literal pools), or when a routine calls anything: not
itself, not another primitive, not a compiler helper (only memmove may hand over to
memcpy)."""
import re
import subprocess
import sys

PRIMITIVES = {"strlen", "strnlen", "memset", "memcpy", "memmove", "memcmp", "memchr",
              "strcmp", "strchr", "strrchr"}
ALLOWED_CALLS = {("memmove", "memcpy")}

# Word, halfword, doubleword and multiple transfers; the byte forms ldrb/strb/ldrsb pass.
WIDE = re.compile(r"^(ldr|str)(h|sh|d|ex|exd|exh)?(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$"
                  r"|^(ldm|stm)|^(vld|vst)")


def main():
    objdump, archive = sys.argv[1], sys.argv[2]
    text = subprocess.run([objdump, "-dr", "--no-show-raw-insn", archive], check=True,
                          capture_output=True, text=True).stdout
    faults = []
    current = None
    seen = set()
    for line in text.splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if m:
            current = m.group(1)
            seen.add(current)
            continue
        # A call or jump out of the routine shows as a relocation in the object file.
        r = re.match(r"^\s+[0-9a-f]+:\s+R_ARM_(CALL|JUMP24|PC24|THM_CALL)\s+(\S+)", line)
        if r and current in PRIMITIVES:
            callee = r.group(2)
            if callee == current:
                faults.append(f"{current}: calls itself")
            elif (current, callee) not in ALLOWED_CALLS:
                faults.append(f"{current}: calls {callee}")
            continue
        m = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if not m or current not in PRIMITIVES:
            continue
        op, args = m.group(1), m.group(2)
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
    for f in faults:
        print(f)
    print(f"checked {len(PRIMITIVES & seen)} primitives: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
