#!/usr/bin/env python3
"""Fails when an object of the code that runs before the processor check (the PE entry's first
steps, the check itself, the console path and the primitives) is built for a newer baseline
than ARMv5TE, or holds an instruction that ARMv5TE does not have. A firmware may start the
image on an ARMv6 processor, which the check must refuse with a message rather than crash on.

Usage: check_early_code.py READELF OBJDUMP ARCHIVE_OR_OBJECT...
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402

ALLOWED_ARCH = {"v4", "v4T", "v5T", "v5TE"}

# A32 instructions of ARMv6 and later, by base mnemonic.
NEWER = {
    # ARMv6 and ARMv6K
    "ldrex", "ldrexb", "ldrexh", "ldrexd", "strex", "strexb", "strexh", "strexd", "clrex",
    "cps", "cpsie", "cpsid", "srs", "srsia", "srsdb", "rfe", "rfeia", "rfedb", "setend",
    "rev", "rev16", "revsh", "sxtb", "sxth", "sxtb16", "uxtb", "uxth", "uxtb16", "sxtab",
    "sxtah", "sxtab16", "uxtab", "uxtah", "uxtab16", "pkhbt", "pkhtb", "sel", "ssat", "usat",
    "ssat16", "usat16", "umaal", "smlad", "smladx", "smlsd", "smlsdx", "smuad", "smuadx",
    "smusd", "smusdx", "smmul", "smmulr", "smmla", "smmlar", "smmls", "smmlsr", "smlald",
    "smlaldx", "smlsld", "smlsldx", "usad8", "usada8", "wfe", "wfi", "sev", "yield", "mcrr2",
    "mrrc2",
    # ARMv6T2
    "movw", "movt", "bfi", "bfc", "ubfx", "sbfx", "mls", "rbit", "ldrht", "strht", "ldrsht",
    "ldrsbt",
    # ARMv7 and its extensions
    "dmb", "dsb", "isb", "pli", "dbg", "sdiv", "udiv", "eret", "hvc", "smc", "pldw",
}
PARALLEL = re.compile(r"^(s|q|sh|u|uq|uh)(add8|add16|sub8|sub16|asx|sax|addsubx|subaddx)$")


def base_mnemonic(mnemonic):
    m = mnemonic.split(".")[0]
    for suffix in code_listing.CONDITIONS.split("|"):
        if m.endswith(suffix) and m[:-2] in NEWER:
            return m[:-2]
    return m


def main():
    readelf, objdump, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults, count = [], 0
    for path in files:
        for name, tags in code_listing.build_attributes(readelf, path):
            arch = tags.get("Tag_CPU_arch")
            if arch not in ALLOWED_ARCH:
                faults.append(f"{name}: built for {arch or 'no recorded architecture'}")
        for i in code_listing.disassembly(objdump, path, raw=True):
            count += 1
            base = base_mnemonic(i.mnemonic)
            if base in NEWER or PARALLEL.match(base):
                faults.append(f"{path}: {i.function}: {i.text}")
    faults += code_listing.no_code_fault(count, files)
    return code_listing.report(faults, f"checked {count} instructions: {len(faults)} faults")


if __name__ == "__main__":
    sys.exit(main())
