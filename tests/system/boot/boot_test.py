#!/usr/bin/env python3
"""Boots one case under qemu-system-arm and checks the test kernel's report of its entry.

usage: boot_test.py --list ARCH
       boot_test.py CASE --kernel K --image I --image-elf E --shim S --trees DIR [--nm NM]
       boot_test.py CASE --bare --kernel K   (the test kernel entered directly, no loader)

The checks at the kernel entry: r0 = 0, r1 and r2 as the loader passed them, SVC with IRQ
and FIQ masked (HYP where the image was entered in HYP, with the HYP MMU and data cache
off and the vector base at the running copy's hand-over vectors), MMU and data cache off,
the instruction cache on as the cache routines leave it, the kernel entered at RAM start +
0x8000 with all its bytes intact, and the page table below it as the head builds it.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import cases
import head_model
import layout_constants
import machines
import qemu_boot
import report as report_line

MODE_MASK = layout_constants.PSR_MODE_MASK
MODE_SVC = layout_constants.PSR_MODE_SVC
MODE_HYP = layout_constants.PSR_MODE_HYP
IRQ_FIQ_MASKED = layout_constants.PSR_I | layout_constants.PSR_F
THUMB = 0x20
SCTLR_M = layout_constants.SCTLR_M
SCTLR_C = layout_constants.SCTLR_C
SCTLR_I = layout_constants.SCTLR_I


def kernel_header(path: str):
    with open(path, "rb") as f:
        head = f.read(16)
    if head[4:8] != b"PTKN":
        raise SystemExit(f"{path} is not the test kernel")
    return struct.unpack_from("<II", head, 8)  # size, checksum


class Checker:
    def __init__(self, report):
        self.report = report
        self.faults = []

    def equal(self, key, expected, what=None):
        got = self.report.get(key)
        if got != expected:
            shown = "missing" if got is None else f"{got:#x}"
            self.faults.append(f"{what or key}: {shown}, expected {expected:#x}")

    def holds(self, condition, text):
        if not condition:
            self.faults.append(text)


def expected_boot_registers(case, machine, output):
    if case.loader == "shim":
        return case.r1, case.r2
    if case.loader == "uboot":
        return qemu_boot.UBOOT_MACHINE_NUMBER, qemu_boot.uboot_tree_address(output)
    return machine.machine_number, machine.boot_data


def check_boot_data(c: Checker, case, machine):
    r2 = c.report.get("r2")
    if not r2 or (case.loader == "shim" and case.tree is None):
        return
    if case.tree or machine.boot_data_kind == "fdt" or case.loader == "uboot":
        c.equal("boot0", machines.FDT_MAGIC_WORD, "device tree magic at r2")
    else:
        c.equal("boot1", machines.ATAG_CORE, "first tag at r2")


def check_entry_state(c: Checker, machine, plan, hyp: bool):
    cpsr = c.report.get("cpsr", 0)
    c.holds(cpsr & THUMB == 0, f"entered in Thumb state (cpsr {cpsr:#x})")
    c.holds(cpsr & IRQ_FIQ_MASKED == IRQ_FIQ_MASKED, f"IRQ or FIQ not masked (cpsr {cpsr:#x})")
    mode = MODE_HYP if hyp else MODE_SVC
    c.holds(cpsr & MODE_MASK == mode, f"mode {cpsr & MODE_MASK:#x}, expected {mode:#x}")
    sctlr = c.report.get("sctlr", 0)
    c.holds(sctlr & (SCTLR_M | SCTLR_C) == 0, f"MMU or data cache on (sctlr {sctlr:#x})")
    c.holds(sctlr & SCTLR_I, f"instruction cache off (sctlr {sctlr:#x})")
    if hyp:
        hsctlr = c.report.get("hsctlr", 0)
        c.holds(hsctlr & (SCTLR_M | SCTLR_C) == 0,
                f"HYP MMU or data cache on (hsctlr {hsctlr:#x})")
        c.equal("hvbar", plan.hvbar, "HYP vector base")


def check(case, machine, output, kernel, image_elf, nm, bare):
    report = report_line.find_report(output)
    if report is None:
        return ["no report line from the test kernel"]
    c = Checker(report)
    size, checksum = kernel_header(kernel)
    c.equal("size", size, "kernel size")
    c.equal("stored", checksum, "stored checksum")
    c.equal("sum", checksum, "checksum over the kernel's bytes")
    c.equal("r0", 0)
    r1, r2 = expected_boot_registers(case, machine, output)
    if r1 is not None:
        c.equal("r1", r1)
    if r2 is None:
        c.faults.append("cannot tell which r2 the loader passed")
    else:
        c.equal("r2", r2)
    check_boot_data(c, case, machine)
    if bare:
        return c.faults

    load = {"qemu": machine.ram_base + cases.QEMU_LOAD_OFFSET,
            "uboot": cases.UBOOT_IMAGE_AT}.get(case.loader, case.image_at)
    ram_start = case.ram_start if case.ram_start is not None else load & layout_constants.RAM_MASK
    sym = head_model.read_symbols(nm, image_elf)
    plan = head_model.plan(sym, load, size, ram_start)
    c.equal("pc", plan.kernel_address, "kernel entered at")
    if case.expect_move is not None:
        c.holds(plan.moved == case.expect_move,
                f"case set up wrongly: the image {'moves' if plan.moved else 'stays'}")
    if case.expect_deferred is not None:
        c.holds(plan.deferred == case.expect_deferred,
                f"case set up wrongly: caches {'deferred' if plan.deferred else 'early'}")
    check_entry_state(c, machine, plan, machine.hyp)
    if machine.cacheable_bits is None:
        return c.faults
    expected_runs = head_model.page_table_runs(
        plan.kernel_address, machine.cacheable_bits,
        plan.caches_run_at + sym["build_flat_section_map"])
    if report["pt"] != expected_runs:
        shown = lambda runs: ",".join(r if isinstance(r, str) else "%03x:%x:%x" % r
                                      for r in runs)
        c.faults.append(f"page table runs {shown(report['pt'])}, expected "
                        f"{shown(expected_runs)}")
    return c.faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", metavar="ARCH")
    parser.add_argument("--bare", action="store_true")
    parser.add_argument("--kernel")
    parser.add_argument("--image")
    parser.add_argument("--image-elf")
    parser.add_argument("--shim")
    parser.add_argument("--trees")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    args = parser.parse_args()

    if args.list:
        for name, case in cases.CASES.items():
            if machines.MACHINES[case.machine].arch == args.list:
                plain = case.loader == "qemu" and name == case.machine
                print(name, case.kernel, case.timeout, int(plain))
        return 0
    if args.bare:
        case = cases.Case(args.case)
    else:
        case = cases.CASES[args.case]
    machine = machines.MACHINES[case.machine]
    image = args.kernel if args.bare else args.image
    with tempfile.TemporaryDirectory(prefix="pelko-boot-") as workdir:
        tree = None
        if case.tree:
            tree = os.path.join(workdir, "tree.dtb")
            subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", tree,
                            os.path.join(args.trees, case.tree)], check=True)
        qemu_args = qemu_boot.command(case, machine, image, args.shim, tree, workdir)
        typed = qemu_boot.uboot_dialogue(cases.UBOOT_IMAGE_AT) if case.loader == "uboot" else ()
        output = qemu_boot.run(qemu_args, machine.env, case.timeout, typed)
    faults = check(case, machine, output, args.kernel, args.image_elf, args.nm, args.bare)
    print(" ".join(qemu_args))
    print(output[-4000:])
    return qemu_boot.verdict(args.case, faults)


if __name__ == "__main__":
    sys.exit(main())
