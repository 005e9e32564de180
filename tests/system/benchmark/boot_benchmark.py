#!/usr/bin/env python3
"""Instructions from reset to the kernel entry on QEMU virt, for two kernel-sized test kernels.

usage: boot_benchmark.py BUILD_DIR [--nm NM] [--functions N]
       (BUILD_DIR: an image preset's build, e.g. build/image, with the test images built)

With -icount shift=0,sleep=off QEMU runs one instruction per nanosecond of virtual time and virt's
generic timer counts at 62.5 MHz, so the count the test kernel reads first thing at its
entry, times 16, is the number of instructions executed since reset. Boots split it:

  moved    the image loaded low by QEMU's loader, so it moves itself above the kernel
  in place the same image loaded high (by QEMU's loader device, entered by the boot shim),
           so it does not move
  small    the small test kernel packed and loaded the same way
  bare     the test kernel entered directly by the shim, without the loader
  bootz    the image placed high and started by U-Boot's bootz (its environment in flash)

relocation    = moved - in place (less the difference of the two ways of starting it)
decompression = in place - small (the large kernel's decoding and the clean over it)
rest of head  = small - bare (modes, memory-start check, caches on and off, the small decode)

The two large kernels are the build's test kernel, whose filler is cpp-12:armel's cc1, and
the same test kernel with qemu-system-arm:armel's qemu-system-aarch64 as its filler, which
this script stamps and packs into BUILD_DIR/tests/system/benchmark/ when it is not there.

Each in-place boot also runs under a small QEMU plugin (block_counts.c, compiled here with
the host's C compiler) that counts the instructions executed in every translated block; the
blocks are mapped onto the image's symbols, and each function's count in the small boot is
taken from its count in the large one, as the decompression is. That splits the
decompression into LZMA2 (the chunk layer, LzmaDec and the copy of stored chunks), the one
pass of the ARM branch converter and the CRC-32 over each block (and within it the
conversion of the BL words), and the rest (the container, the clean over the kernel). Per
output byte is per byte the large kernel has beyond the small one.
"""
import argparse
import bisect
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "boot"))
sys.path.insert(0, os.path.join(HERE, "..", "uefi"))

import cases  # noqa: E402
import firmware  # noqa: E402
import head_model  # noqa: E402
import machines  # noqa: E402
import qemu_boot  # noqa: E402
import report as report_line  # noqa: E402

INSTRUCTIONS_PER_TICK = 16
HIGH = 0x44000000  # above the kernel's end: the image needs no move there
TEST_KERNEL_BSS_SIZE = 4096  # what tests/kernel declares for the test kernel when packed

# The second corpus: another armel package's ARM code (scripts/arm-corpus fetches it).
SECOND_PACKAGE = "qemu-system-arm"
SECOND_FILE = "qemu-system-aarch64"

# Where the decompression's instructions go, by the symbol of the block that ran them. The
# branch converter and the CRC-32 share one pass over each block, a word at a time: the test
# of each word for a BL is part of that loop, the conversion of the BL words a routine of
# its own.
PARTS = (
    ("LZMA2", lambda name: name.startswith(("LzmaDec_", "pelko::xz::lzma2_"))
     or name in ("memcpy", "memmove")),
    ("branch conversion and CRC-32, one pass",
     lambda name: name.startswith(("pelko::xz::finish_block", "pelko::xz::crc32",
                                   "pelko::xz::arm_branch",
                                   "pelko::xz::(anonymous namespace)::arm_branch"))),
)
# Within the pass: converting the words that are BL instructions.
BL_WORDS = ("  of which converting the BL words",
            lambda name: "arm_branch_decode" in name)


class Symbols:
    """The image's functions by link address (the image is linked at 0)."""

    def __init__(self, nm: str, elf: str):
        out = subprocess.run([nm, "-C", "-S", "-n", "--defined-only", elf], check=True,
                             capture_output=True, text=True).stdout
        self.starts, self.ends, self.names = [], [], []
        for line in out.splitlines():
            parts = line.split(maxsplit=3)
            if len(parts) == 4 and parts[2] in "tTwW":
                self.starts.append(int(parts[0], 16))
                self.ends.append(int(parts[0], 16) + int(parts[1], 16))
                self.names.append(parts[3])

    def name_at(self, address: int):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.ends[i]:
            return self.names[i]
        return None


def build_plugin(workdir: str) -> str:
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        raise SystemExit("no host C compiler for the QEMU plugin")
    plugin = os.path.join(workdir, "block_counts.so")
    subprocess.run([compiler, "-shared", "-fPIC", "-O2", "-o", plugin,
                    os.path.join(HERE, "block_counts.c")], check=True)
    return plugin


def boot(case, image, shim, plugin=None, counts=None) -> int:
    machine = machines.MACHINES[case.machine]
    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as workdir:
        args = qemu_boot.command(case, machine, image, shim, None, workdir)
        args += ["-icount", "shift=0,sleep=off"]
        if plugin:
            args += ["-plugin", f"{plugin},out={counts}"]
        output = qemu_boot.run(args, machine.env, 600)
    report = report_line.find_report(output)
    if report is None or "cntlo" not in report:
        raise SystemExit(f"no timer reading from the test kernel:\n{output[-2000:]}")
    if report["sum"] != report["stored"]:
        raise SystemExit("the kernel arrived damaged")
    return (report["cnthi"] << 32 | report["cntlo"]) * INSTRUCTIONS_PER_TICK


def uboot_bootz(image: str) -> int:
    """Reset to kernel entry through U-Boot's bootz of the image placed high (no move), with
    U-Boot's environment in flash so nothing waits for typing."""
    machine = machines.MACHINES["virt-a15"]
    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as workdir:
        env = {"bootdelay": 0, "bootcmd": f"bootz {HIGH:#x} - ${{fdtcontroladdr}}"}
        args = [qemu_boot.QEMU, *machine.qemu_args, *qemu_boot.COMMON,
                *firmware.uboot_flash(workdir, env),
                "-device", f"loader,file={image},addr={HIGH:#x},force-raw=on",
                "-icount", "shift=0,sleep=off"]
        output = qemu_boot.run(args, machine.env, 600)
    report = report_line.find_report(output)
    if report is None or "cntlo" not in report or report["sum"] != report["stored"]:
        raise SystemExit(f"U-Boot's bootz did not reach the kernel intact:\n{output[-2000:]}")
    return (report["cnthi"] << 32 | report["cntlo"]) * INSTRUCTIONS_PER_TICK


def functions_run(counts: str, symbols: Symbols, image_size: int) -> dict:
    """Instructions executed in each function of the image loaded at HIGH."""
    per_function = {}
    with open(counts) as f:
        for line in f:
            address, executed = line.split()
            offset = int(address, 16) - HIGH
            if 0 <= offset < image_size:
                name = symbols.name_at(offset) or "(outside any function)"
                per_function[name] = per_function.get(name, 0) + int(executed)
    return per_function


def second_kernel(build: str, boot_dir: str) -> str:
    """The test kernel with the second corpus as its filler, packed with the build's loader."""
    out_dir = os.path.join(build, "tests", "system", "benchmark")
    image = os.path.join(out_dir, f"test_kernel_{SECOND_FILE}.img")
    code = os.path.join(boot_dir, "kernel", "test_kernel.code")
    loader = os.path.join(build, "loader")
    inputs = [code, os.path.join(loader, "loader.stamp")]
    if os.path.exists(image) and all(os.path.getmtime(i) <= os.path.getmtime(image)
                                     for i in inputs if os.path.exists(i)):
        return image
    os.makedirs(out_dir, exist_ok=True)
    corpus = os.path.join(out_dir, SECOND_FILE)
    kernel = os.path.join(out_dir, f"test_kernel_{SECOND_FILE}.bin")
    subprocess.run([os.path.join(SOURCE, "scripts", "arm-corpus"), "--package", SECOND_PACKAGE,
                    "--file", SECOND_FILE, corpus], check=True)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "kernel", "stamp_kernel.py"),
                    code, kernel, "--filler", corpus], check=True)
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "pelko-pack"), "--loader",
                    loader, "--bss-size", str(TEST_KERNEL_BSS_SIZE), "--elf", image + ".elf",
                    "-o", image, kernel], check=True)
    return image


def print_split(extra_bytes, decompression, per_function, small_functions, top):
    """The decompression and its parts, each the large boot's less the small boot's, per byte
    the large kernel has beyond the small one."""
    def executed(matches):
        return sum(n - small_functions.get(f, 0) for f, n in per_function.items() if matches(f))

    print(f"  decompression of the kernel:            {decompression:>14,}"
          f"   {decompression / extra_bytes:6.2f} per output byte")
    accounted = 0
    for part, matches in PARTS:
        n = executed(matches)
        accounted += n
        print(f"    {part + ':':<38}{n:>14,}   {n / extra_bytes:6.2f}")
    label, matches = BL_WORDS
    n = executed(matches)
    print(f"    {label + ':':<38}{n:>14,}   {n / extra_bytes:6.2f}")
    rest = decompression - accounted
    print(f"    {'the rest (container, clean):':<38}{rest:>14,}   {rest / extra_bytes:6.2f}")
    if top:
        print(f"    the {top} functions that ran most more, per output byte:")
        ranked = sorted(per_function, key=lambda f: small_functions.get(f, 0) - per_function[f])
        for f in ranked[:top]:
            print(f"      {(per_function[f] - small_functions.get(f, 0)) / extra_bytes:7.3f}  {f}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    parser.add_argument("--functions", type=int, default=0,
                        help="also list the N functions that ran most")
    args = parser.parse_args()
    boot_dir = os.path.join(args.build, "tests", "system", "boot")
    large = os.path.join(boot_dir, "test_kernel_large.img")
    small = os.path.join(boot_dir, "test_kernel_small.img")
    kernel = os.path.join(boot_dir, "kernel", "test_kernel_large.bin")
    small_kernel = os.path.join(boot_dir, "kernel", "test_kernel_small.bin")
    shim = os.path.join(boot_dir, "shim.bin")
    for path in (large, small, kernel, small_kernel, shim):
        if not os.path.exists(path):
            raise SystemExit(f"{path} missing: build the image preset first")
    second = second_kernel(args.build, boot_dir)
    second_bin = second[: -len(".img")] + ".bin"

    high = cases.Case("virt-a15", loader="shim", image_at=HIGH, r1=0, r2=0, staged=False)
    with tempfile.TemporaryDirectory(prefix="pelko-bench-") as workdir:
        plugin = build_plugin(workdir)

        def profiled(image):
            counts = os.path.join(workdir, os.path.basename(image) + ".counts")
            total = boot(high, image, shim, plugin, counts)
            symbols = Symbols(args.nm, image + ".elf")
            return total, functions_run(counts, symbols, os.path.getsize(image))

        moved = boot(cases.Case("virt-a15", kernel="large"), large, shim)
        in_place, large_functions = profiled(large)
        second_in_place, second_functions = profiled(second)
        small_in_place, small_functions = profiled(small)
        bare_shim = boot(high, kernel, shim)
        bare_qemu = boot(cases.Case("virt-a15"), kernel, shim)
        bootz = uboot_bootz(large)
        second_bootz = uboot_bootz(second)

    sym = head_model.read_symbols(args.nm, large + ".elf")
    loader_bytes = sym["payload_start"]
    relocation = (moved - bare_qemu) - (in_place - bare_shim)
    small_bytes = os.path.getsize(small_kernel)
    print(f"kernel (cc1): {os.path.getsize(kernel):,} bytes, image: {os.path.getsize(large):,} "
          f"bytes, loader before the payload: {loader_bytes:,} bytes")
    print(f"reset to kernel entry, image moved:       {moved:>14,} instructions")
    print(f"reset to kernel entry, image in place:    {in_place:>14,} instructions")
    print(f"reset to kernel entry, U-Boot bootz:      {bootz:>14,} instructions")
    print(f"  relocation (copy, clean, restart):      {relocation:>14,}")
    print_split(os.path.getsize(kernel) - small_bytes, in_place - small_in_place,
                large_functions, small_functions, args.functions)
    print(f"  rest of the head (small kernel boot):   {small_in_place - bare_shim:>14,}")
    print(f"  before the loader (QEMU, shim):         {bare_qemu:>14,} / {bare_shim:,}")
    print(f"kernel ({SECOND_FILE}): {os.path.getsize(second_bin):,} bytes, image: "
          f"{os.path.getsize(second):,} bytes")
    print(f"reset to kernel entry, image in place:    {second_in_place:>14,} instructions")
    print(f"reset to kernel entry, U-Boot bootz:      {second_bootz:>14,} instructions")
    print_split(os.path.getsize(second_bin) - small_bytes, second_in_place - small_in_place,
                second_functions, small_functions, args.functions)
    return 0


if __name__ == "__main__":
    sys.exit(main())
