#!/usr/bin/env python3
"""Instructions from the image's entry to the kernel entry on the firmware path: EDK2 starts
the 22 MB test kernel's image with -kernel under -icount shift=0,sleep=off.

usage: uefi_benchmark.py BUILD_DIR
       (BUILD_DIR: an image preset's build configured with -DPELKO_BOOT_BENCHMARK=ON, whose
       images hand over the boot marks, with the test images built)

In such a build the firmware path reads the generic timer when the image is entered, just
before ExitBootServices and just before the hand-over to the head, and hands the counts to
the kernel in /chosen "pelko,uefi-boot-marks"; the test kernel reads the timer first thing
at its entry. virt's timer counts at 62.5 MHz and QEMU runs one instruction per nanosecond
of virtual time, so a count times 16 is the instructions executed since reset. The boot
splits into

  the UEFI side  image entry to ExitBootServices: the platform check, the command line and
                 options, graphics, the kernel placement, the TPM log, the tree, the initrd,
                 the seed, the tables and the boot tree, with the firmware services they call
  the exit       ExitBootServices, SetVirtualAddressMap, the exit state and the clean of what
                 the kernel reads with its data cache off
  the head       the hand-over to the kernel entry: the head's cleans and the decompression

and beside it the same image on the boot-loader path, started in place by the boot shim
(its entry to the kernel entry: the head with the decompression). Goal: the UEFI side
costs under 1% of the decompression.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uefi"))
sys.path.insert(0, HERE)

import boot_benchmark  # noqa: E402
import firmware  # noqa: E402
import uefi_report  # noqa: E402
from boot_benchmark import INSTRUCTIONS_PER_TICK, cases, report_line  # noqa: E402

MARKS = "pelko,uefi-boot-marks"


def edk2_boot(image: str):
    """Instructions since reset at the image's entry, before ExitBootServices, at the
    hand-over and at the kernel entry."""
    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as work:
        args = ["qemu-system-arm", *firmware.MACHINES["virt"], *firmware.COMMON,
                *firmware.edk2_flash(work), "-kernel", image, "-append", "console=ttyAMA0",
                "-icount", "shift=0,sleep=off"]
        output = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                                text=True, errors="replace", timeout=600)
    text = output.stdout + output.stderr
    base = report_line.find_report(text)
    report = uefi_report.find_firmware_report(text)
    if base is None or "cntlo" not in base or base["sum"] != base["stored"]:
        raise SystemExit(f"EDK2 did not reach the kernel intact:\n{text[-2000:]}")
    marks = report.chosen.get(MARKS) if report and report.chosen else None
    if marks is None or len(marks) != 24:
        raise SystemExit(f"no {MARKS} in /chosen: configure the build with "
                         "-DPELKO_BOOT_BENCHMARK=ON")
    counts = [int.from_bytes(marks[i:i + 8], "big") * INSTRUCTIONS_PER_TICK for i in (0, 8, 16)]
    kernel = (base["cnthi"] << 32 | base["cntlo"]) * INSTRUCTIONS_PER_TICK
    return (*counts, kernel)


def main() -> int:
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    boot_dir = os.path.join(sys.argv[1], "tests", "system", "boot")
    large = os.path.join(boot_dir, "test_kernel_large.img")
    kernel = os.path.join(boot_dir, "kernel", "test_kernel_large.bin")
    shim = os.path.join(boot_dir, "shim.bin")
    for path in (large, kernel, shim):
        if not os.path.exists(path):
            raise SystemExit(f"{path} missing: build the image preset first")

    entry, exit_call, hand_over, kernel_entry = edk2_boot(large)
    uefi_side = exit_call - entry
    exiting = hand_over - exit_call
    head = kernel_entry - hand_over
    high = cases.Case("virt-a15", loader="shim", image_at=boot_benchmark.HIGH, r1=0, r2=0,
                      staged=False)
    in_place = boot_benchmark.boot(high, large, shim)
    bare = boot_benchmark.boot(high, kernel, shim)

    print(f"kernel: {os.path.getsize(kernel):,} bytes, image: {os.path.getsize(large):,} bytes")
    print(f"EDK2 -kernel, reset to the image's entry:    {entry:>14,} instructions")
    print(f"image's entry to kernel entry:               {kernel_entry - entry:>14,}")
    print(f"  the UEFI side, up to ExitBootServices:     {uefi_side:>14,}")
    print(f"  the exit, up to the hand-over:             {exiting:>14,}")
    print(f"  the head: hand-over to kernel entry:       {head:>14,}")
    print(f"boot-loader path, image's entry to kernel:   {in_place - bare:>14,}")
    print(f"UEFI side and exit against the head:         {100 * (uefi_side + exiting) / head:14.3f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
