#!/usr/bin/env python3
"""Fails when code reachable from a linked image's entry holds an instruction its baseline
processor (ARMv4 or ARMv4T) does not have. The ARMv4T image links the packaged libfdt,
which is ARMv5TE code: only the functions the image calls must keep to ARMv4T.

Reachable: from the ELF's entry point and from every function whose address the image keeps
in its data (the decoder's error routine in rebase_table), following direct branches and
calls, falling through to the next instruction unless the instruction always leaves (an
unconditional branch, a return or another write to pc), and into every slot of a
pc-relative jump table (add pc, pc, ...). Branches through a register are not followed:
they lead to the kernel, into the cache table's slots (each row's routines run only on the
processor of that row, and tests/image/cache_instructions keeps their instructions there)
and to the HYP vectors.

Refused beyond ARMv4T: the ARMv5 and later instructions (blx, clz, bkpt, ldrd, strd, pld,
the halfword and saturating multiplies and additions, mcrr, mrrc and the *2 coprocessor
forms, bxj; ARMv6 and later: exclusives, cps, rev, extends, packs, SIMD additions, hints
including nop {0}, movw, movt, bit fields, barriers, divides, hvc, eret, smc, accesses to
banked registers; any VFP or NEON instruction). For ARMv4 also bx. Allowed are only the
head's HYP-mode instructions (HYP_ONLY), which run after a test has found HYP mode.

Usage: check_reachable_arch.py OBJDUMP READELF ARCH ELF    (ARCH: armv4t or armv4)
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import code_listing  # noqa: E402
BEYOND_ARMV4T = re.compile(
    r"^(blx|clz|bkpt|ldrd|strd|pld|pli|mcrr2?|mrrc2?|cdp2|ldc2l?|stc2l?|mcr2|mrc2|bxj"
    r"|q(d)?(add|sub)|smla[bt][bt]|smul[bt][bt]|smlaw[bt]|smulw[bt]|smlal[bt][bt]"
    r"|cps(ie|id)?|ldrex[bhd]?|strex[bhd]?|clrex|rev(16|sh)?|rfe\w*|srs\w*|setend|sel"
    r"|[su]sat(16)?|[su]xta?(b|h|b16)|pkh(bt|tb)|(s|q|sh|u|uq|uh)(add|sub)(8|16)"
    r"|(s|q|sh|u|uq|uh)(asx|sax|addsubx|subaddx)|usada?8|smu[as]dx?|sml[as]l?dx?"
    r"|smm(ul|la|ls)r?|umaal|yield|wfe|wfi|sev|dbg"
    r"|movw|movt|bfc|bfi|[su]bfx|rbit|mls|ldrht|strht|ldrs[bh]t"
    r"|dmb|dsb|isb|ssbb|pssbb|[su]div|hvc|eret|smc|v[a-z][a-z0-9.]*)$")
BANKED = re.compile(r"\b(r\d+|sp|lr|elr|spsr)_(usr|fiq|irq|svc|abt|und|mon|hyp)\b", re.I)
# The head's HYP-mode code: the drop from HYP to SVC, the stub's setup and the HVCs made
# when the image was entered in HYP.
HYP_ONLY = {"boot_entry": {"msr", "eret"}, "hyp_mode_setup": {"isb"},
            "fixup_and_decompress": {"hvc"}, "hyp_call_set_hvbar": {"hvc"}}
BRANCH_TARGET = re.compile(r"^([0-9a-f]+) <")


def base_and_condition(mnemonic):
    m = re.match(rf"^(.+?)({code_listing.CONDITIONS})$", mnemonic)
    if m and m.group(1) in ("b", "bl", "bx", "ldr", "ldm", "ldmia", "ldmfd", "pop", "mov",
                            "movs", "add", "adds", "sub", "subs", "eret"):
        return m.group(1), True
    return mnemonic, False


def beyond(mnemonic, operands, arch):
    name = (mnemonic if BEYOND_ARMV4T.match(mnemonic)
            else code_listing.without_condition(mnemonic))
    if BEYOND_ARMV4T.match(name) or (name == "nop" and operands.startswith("{")):
        return True
    if name in ("msr", "mrs") and BANKED.search(operands):
        return True
    return arch == "armv4" and name == "bx"


def writes_pc(name, operands):
    if name in ("bx", "eret"):
        return True
    if name in ("ldm", "ldmia", "ldmfd", "pop") or name.startswith("ldm"):
        return re.search(r"\bpc\b", operands.split("{", 1)[-1]) is not None
    return re.match(r"^pc\b", operands) is not None


def disassembly(objdump, elf):
    code, order = {}, []
    for i in code_listing.disassembly(objdump, elf):
        code[i.address] = (i.mnemonic, i.operands.split("@")[0].strip(), i.function)
        order.append(i.address)
    following = {a: b for a, b in zip(order, order[1:])}
    return code, following


def roots(readelf, elf):
    header = code_listing.tool_output(readelf, "-hW", elf)
    entry = int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)
    symbols = code_listing.tool_output(readelf, "-sW", elf)
    functions = {f[7]: int(f[1], 16) for f in (l.split() for l in symbols.splitlines())
                 if len(f) >= 8 and f[3] == "FUNC"}
    relocations = code_listing.tool_output(readelf, "-rW", elf)
    found, in_data = [entry], False
    for line in relocations.splitlines():
        if line.startswith("Relocation section"):
            in_data = "'.rel.data" in line
        elif in_data:
            f = line.split()
            if len(f) >= 5 and f[2] == "R_ARM_ABS32" and f[4] in functions:
                found.append(functions[f[4]] & ~1)
    return found


def main():
    if len(sys.argv) != 5 or sys.argv[3] not in ("armv4t", "armv4"):
        print(__doc__)
        return 2
    objdump, readelf, arch, elf = sys.argv[1:]
    code, following = disassembly(objdump, elf)
    pending, reached, faults = roots(readelf, elf), set(), []
    while pending:
        at = pending.pop()
        while at in code and at not in reached:
            reached.add(at)
            mnemonic, operands, routine = code[at]
            if mnemonic.startswith("."):
                break  # data inside the code
            name, conditional = base_and_condition(mnemonic)
            if beyond(mnemonic, operands, arch) and name not in HYP_ONLY.get(routine, ()):
                faults.append((at, f"{routine}: {at:#x}: {mnemonic} {operands}"))
            target = BRANCH_TARGET.match(operands)
            if name in ("b", "bl") and target:
                pending.append(int(target.group(1), 16))
                if name == "b" and not conditional:
                    break
            elif re.match(r"^add\w*$", mnemonic) and re.match(r"^pc, pc\b", operands):
                slot = following.get(at)
                while slot in code and code[slot][0] == "b":
                    pending.append(slot)
                    slot = following.get(slot)
                if not conditional:
                    break
            elif writes_pc(name, operands) and not conditional:
                break
            at = following.get(at)
    if not reached:
        faults.append((0, f"no code reached in {elf}"))
    return code_listing.report(
        [f for _, f in sorted(faults)],
        f"{len(reached)} instructions reachable from the entry: {len(faults)} faults",
        prefix=f"beyond {arch}: ")


if __name__ == "__main__":
    sys.exit(main())
