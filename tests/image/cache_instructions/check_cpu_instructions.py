#!/usr/bin/env python3
"""Instructions beyond ARMv4 in the cache and HYP objects appear only in the routines
that run on the processors that have them, so the generic code (entries, dispatch,
table, page-table builder) stays safe on every processor of the table.

usage: check_cpu_instructions.py OBJDUMP OBJECT...
"""
import re
import subprocess
import sys

# Mnemonics that an ARMv4 processor does not have, and the routines allowed to hold them.
NEWER_THAN_ARMV4 = {
    "isb": {"clean_caches_v7", "turn_caches_on_vmsa7", "hyp_mode_setup"},
    "dsb": set(),
    "dmb": set(),
    "eret": {"hyp_call_handler"},
    "hvc": {"hyp_call_set_hvbar", "hyp_call_jump"},
    "movw": {"hyp_call_handler"},
    "movt": {"hyp_call_handler"},
    "bx": set(),
    "blx": set(),
    "clz": set(),
    "ldrd": set(),
    "strd": set(),
    "ldrex": set(),
    "strex": set(),
    "cps": set(),
    "wfi": set(),
    "smc": set(),
}

# The flag-setting test-clean loop (MRC to APSR_nzcv) belongs to one routine.
FLAG_MRC = re.compile(r"\bmrc\w*\s+(?:p?15),\s*0,\s*(?:APSR_nzcv|r15|pc),\s*c?r?7,\s*c?r?14,")
FLAG_MRC_OWNERS = {"clean_caches_v5tej"}

SYMBOL = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
INSN = re.compile(r"^\s*[0-9a-f]+:\s+[0-9a-f]{8}\s+(\S+)(.*)$")


def check(objdump, path):
    out = subprocess.run([objdump, "-d", path], check=True, capture_output=True, text=True).stdout
    faults, routine = [], None
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if m:
            routine = m.group(1)
            continue
        m = INSN.match(line)
        if not m:
            continue
        mnemonic = re.sub(r"(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)$", "", m.group(1))
        owners = NEWER_THAN_ARMV4.get(mnemonic)
        if owners is not None and routine not in owners:
            faults.append(f"{path}: {routine}: {line.strip()}")
        if FLAG_MRC.search(m.group(1) + m.group(2)) and routine not in FLAG_MRC_OWNERS:
            faults.append(f"{path}: {routine}: {line.strip()}")
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    faults = [f for path in sys.argv[2:] for f in check(sys.argv[1], path)]
    for f in faults:
        print("newer instruction outside its routine:", f)
    print(f"{len(sys.argv) - 2} objects checked, {len(faults)} misplaced instructions")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
