#!/usr/bin/env python3
"""Fails when an object of the code that runs before the processor check (the PE entry's first
steps, the check itself, the console path and the primitives) is built for a newer baseline
than ARMv5TE, or holds an instruction that ARMv5TE does not have. A firmware may start the
image on an ARMv6 processor, which the check must refuse with a message rather than crash on.

Usage: check_early_code.py READELF OBJDUMP ARCHIVE_OR_OBJECT...
"""
import re
import subprocess
import sys

ALLOWED_ARCH = {"v4", "v4T", "v5T", "v5TE"}

CONDITIONS = "eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al"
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
SYMBOL = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
INSN = re.compile(r"^\s+[0-9a-f]+:\s+[0-9a-f]{8}\s+(\S+)")


def base_mnemonic(mnemonic):
    m = mnemonic.split(".")[0]
    for suffix in (CONDITIONS.split("|")):
        if m.endswith(suffix) and m[:-2] in NEWER:
            return m[:-2]
    return m


def architectures(readelf, path):
    """Tag_CPU_arch of every object in path, by object name."""
    out = subprocess.run([readelf, "-A", path], check=True, capture_output=True,
                         text=True).stdout
    found, current = {}, path
    for line in out.splitlines():
        m = re.match(r"^File: (.+)$", line)
        if m:
            current = m.group(1)
            found.setdefault(current, None)
        m = re.match(r"^\s+Tag_CPU_arch: (\S+)", line)
        if m:
            found[current] = m.group(1)
    return found


def instructions(objdump, path):
    out = subprocess.run([objdump, "-d", path], check=True, capture_output=True,
                         text=True).stdout
    routine = "?"
    for line in out.splitlines():
        m = SYMBOL.match(line)
        if m:
            routine = m.group(1)
            continue
        m = INSN.match(line)
        if m:
            yield routine, m.group(1), line.strip()


def main():
    readelf, objdump, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    faults, count = [], 0
    for path in files:
        for name, arch in architectures(readelf, path).items():
            if arch not in ALLOWED_ARCH:
                faults.append(f"{name}: built for {arch or 'no recorded architecture'}")
        for routine, mnemonic, line in instructions(objdump, path):
            count += 1
            base = base_mnemonic(mnemonic)
            if base in NEWER or PARALLEL.match(base):
                faults.append(f"{path}: {routine}: {line}")
    if count == 0:
        faults.append("no code found in " + ", ".join(files))
    for f in faults:
        print(f)
    print(f"checked {count} instructions: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
