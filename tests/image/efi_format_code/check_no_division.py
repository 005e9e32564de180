#!/usr/bin/env python3
"""Fails when compiled code divides: a call or any other reference to one of the compiler's
division routines (__aeabi_uidiv, __aeabi_idivmod, __aeabi_uldivmod, __udivsi3, __divdi3,
...), or a hardware divide instruction (sdiv, udiv, vdiv).

Usage: check_no_division.py OBJDUMP ARCHIVE_OR_OBJECT...
"""
import re
import subprocess
import sys

DIVISION_ROUTINE = re.compile(
    r"^__aeabi_\w*div\w*$"              # __aeabi_uidiv, __aeabi_idivmod, __aeabi_uldivmod, ...
    r"|^__u?(div|mod|divmod)[a-z]i[34]$"  # __udivsi3, __divdi3, __umoddi3, __udivmoddi4, ...
)
CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"
DIVIDE_INSTRUCTION = re.compile(rf"^(s|u)div({CONDITIONS})?$|^vdiv")


def main():
    objdump, files = sys.argv[1], sys.argv[2:]
    faults = []
    instructions = 0
    for path in files:
        text = subprocess.run([objdump, "-dr", "--no-show-raw-insn", path], check=True,
                              capture_output=True, text=True).stdout
        current = "?"
        for line in text.splitlines():
            m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
            if m:
                current = m.group(1)
                continue
            r = re.match(r"^\s+[0-9a-f]+:\s+R_ARM_\w+\s+(\S+)", line)
            if r:
                symbol = r.group(1).split("+")[0]
                if DIVISION_ROUTINE.match(symbol):
                    faults.append(f"{path}: {current}: refers to {symbol}")
                continue
            m = re.match(r"^\s+[0-9a-f]+:\s+(\S+)", line)
            if not m:
                continue
            instructions += 1
            if DIVIDE_INSTRUCTION.match(m.group(1)):
                faults.append(f"{path}: {current}: {line.strip()}")
    if instructions == 0:
        faults.append("no code found in " + ", ".join(files))
    for f in faults:
        print(f)
    print(f"checked {instructions} instructions: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
