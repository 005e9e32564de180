#!/usr/bin/env python3
"""A damaged size word must end the boot in the fatal halt before anything is written: the
image, its size word patched, is booted on virt by QEMU's loader, and the halt is seen
through QEMU's monitor (halt_probe.py): the PC stays in halt_with_message of the image
where it was loaded (it did not move) and the kernel's first words are still zero (nothing
was decompressed).
    size_word_test.py IMAGE NM CASE
CASE names the size word written (the image's ELF is IMAGE.elf):
    all_ones     0xffffffff: kernel_address plus the size alone passes 4 GiB
    bss_past     the kernel ends below 4 GiB, its zero-initialised area (KLSZ value 2) not
    copy_past    the kernel with that area ends below 4 GiB, the copy of the image the head
                 would move above it does not
"""
import os
import struct
import sys
import tempfile

import halt_probe

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "boot"))
from layout_constants import KERNEL_OFFSET, RELOCATION_GAP  # noqa: E402

RAM = 0x40000000
LOAD = RAM + 0x10000  # where QEMU's loader puts a raw image on virt
KERNEL = RAM + KERNEL_OFFSET
TOP = 1 << 32
QEMU = ["qemu-system-arm", "-M", "virt", "-cpu", "cortex-a15", "-m", "256", "-nographic",
        "-nic", "none", "-semihosting-config", "enable=on,target=native"]


def size_word(case: str, bss: int, image_span: int) -> int:
    if case == "all_ones":
        return 0xFFFFFFFF
    if case == "bss_past":
        size = TOP - KERNEL - bss // 2
        assert KERNEL + size < TOP <= KERNEL + size + bss
        return size
    if case == "copy_past":
        size = TOP - KERNEL - bss - RELOCATION_GAP
        assert KERNEL + size + bss < TOP < KERNEL + size + RELOCATION_GAP + image_span
        return size
    raise SystemExit(f"unknown case {case}")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    image_path, nm, case = sys.argv[1:]
    with open(image_path, "rb") as f:
        image = bytearray(f.read())
    table = struct.unpack_from("<I", image, 0x38)[0]
    at, bss = struct.unpack_from("<II", image, table + 8)
    if bss == 0:
        raise SystemExit(f"{image_path}: packed without a zero-initialised size")
    struct.pack_into("<I", image, at, size_word(case, bss, len(image)))
    halt = [LOAD + a for a in halt_probe.symbol_range(nm, image_path + ".elf",
                                                       "halt_with_message")]

    def nothing_decompressed(monitor):
        words = monitor.words(KERNEL, 4)
        return None if words == [0] * 4 else f"words at the kernel address: {words}"

    with tempfile.TemporaryDirectory(prefix="size-word.") as work:
        patched = os.path.join(work, "image.bin")
        with open(patched, "wb") as f:
            f.write(image)
        halted, detail = halt_probe.run_until_halt([*QEMU, "-kernel", patched], halt, 10,
                                                   nothing_decompressed)
    if halted and detail is None:
        print(f"size word {case}: halted in halt_with_message before anything moved")
        return 0
    print(f"size word {case}: {detail}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
