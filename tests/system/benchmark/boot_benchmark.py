#!/usr/bin/env python3
"""Instructions from reset to the kernel entry on QEMU virt, for the kernel-sized test kernel.

usage: boot_benchmark.py BUILD_DIR [--nm NM]   (BUILD_DIR: an image preset's build, e.g.
                                               build/image, with the test images built)

With -icount shift=0,sleep=off QEMU runs one instruction per nanosecond of virtual time and virt's
generic timer counts at 62.5 MHz, so the count the test kernel reads first thing at its
entry, times 16, is the number of instructions executed since reset. Four boots split it:

  moved    the image loaded low by QEMU's loader, so it moves itself above the kernel
  in place the same image loaded high (by QEMU's loader device, entered by the boot shim),
           so it does not move
  small    the small test kernel packed and loaded the same way
  bare     the test kernel entered directly by the shim, without the loader

relocation    = moved - in place (less the difference of the two ways of starting it)
decompression = in place - small (the large kernel's decoding and the clean over it)
rest of head  = small - bare (modes, memory-start check, caches on and off, the small decode)
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boot"))

import cases  # noqa: E402
import head_model  # noqa: E402
import machines  # noqa: E402
import qemu_boot  # noqa: E402
import report as report_line  # noqa: E402

INSTRUCTIONS_PER_TICK = 16
HIGH = 0x44000000  # above the kernel's end: the image needs no move there


def instructions(case, image, shim) -> int:
    machine = machines.MACHINES[case.machine]
    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as workdir:
        args = qemu_boot.command(case, machine, image, shim, None, workdir)
        output = qemu_boot.run(args + ["-icount", "shift=0,sleep=off"], machine.env, 600)
    report = report_line.find_report(output)
    if report is None or "cntlo" not in report:
        raise SystemExit(f"no timer reading from the test kernel:\n{output[-2000:]}")
    if report["sum"] != report["stored"]:
        raise SystemExit("the kernel arrived damaged")
    return (report["cnthi"] << 32 | report["cntlo"]) * INSTRUCTIONS_PER_TICK


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    args = parser.parse_args()
    boot = os.path.join(args.build, "tests", "system", "boot")
    large = os.path.join(boot, "test_kernel_large.img")
    small = os.path.join(boot, "test_kernel_small.img")
    kernel = os.path.join(boot, "kernel", "test_kernel_large.bin")
    shim = os.path.join(boot, "shim.bin")
    for path in (large, small, kernel, shim):
        if not os.path.exists(path):
            raise SystemExit(f"{path} missing: build the image preset first")

    high = cases.Case("virt-a15", loader="shim", image_at=HIGH, r1=0, r2=0, staged=False)
    moved = instructions(cases.Case("virt-a15", kernel="large"), large, shim)
    in_place = instructions(high, large, shim)
    small_in_place = instructions(high, small, shim)
    bare_shim = instructions(high, kernel, shim)
    bare_qemu = instructions(cases.Case("virt-a15"), kernel, shim)

    sym = head_model.read_symbols(args.nm, large + ".elf")
    loader_bytes = sym["payload_start"]
    relocation = (moved - bare_qemu) - (in_place - bare_shim)
    print(f"kernel: {os.path.getsize(kernel)} bytes, image: {os.path.getsize(large)} bytes, "
          f"loader before the payload: {loader_bytes} bytes")
    print(f"reset to kernel entry, image moved:       {moved:>12,} instructions")
    print(f"reset to kernel entry, image in place:    {in_place:>12,} instructions")
    print(f"  relocation (copy, clean, restart):      {relocation:>12,}")
    print(f"  decompression of the large kernel:      {in_place - small_in_place:>12,}")
    print(f"  rest of the head (small kernel boot):   {small_in_place - bare_shim:>12,}")
    print(f"  before the loader (QEMU, shim):         {bare_qemu:>12,} / {bare_shim:,}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
