#!/usr/bin/env python3
"""Instructions beyond ARMv4 in the cache and HYP objects appear only in the routines
that run on the processors that have them, so the generic code (entries, dispatch,
table, page-table builder) stays safe on every processor of the table.

usage: check_cpu_instructions.py OBJDUMP OBJECT...
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402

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



def check(objdump, path):
    faults = []
    for i in code_listing.disassembly(objdump, path, raw=True):
        owners = NEWER_THAN_ARMV4.get(code_listing.without_condition(i.mnemonic))
        if owners is not None and i.function not in owners:
            faults.append(f"{path}: {i.function}: {i.text}")
        if FLAG_MRC.search(f"{i.mnemonic} {i.operands}") and i.function not in FLAG_MRC_OWNERS:
            faults.append(f"{path}: {i.function}: {i.text}")
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    faults = [f for path in sys.argv[2:] for f in check(sys.argv[1], path)]
    return code_listing.report(
        faults, f"{len(sys.argv) - 2} objects checked, {len(faults)} misplaced instructions",
        prefix="newer instruction outside its routine: ")


if __name__ == "__main__":
    sys.exit(main())
