"""The boot cases: on which machine, with which kernel, started by which loader, and what the
boot head must then find.

loader "qemu": QEMU's own loader (-kernel) places the file at RAM + 0x10000 and passes its
machine number and boot data. "shim": QEMU's loader device places the image at `image_at`
and starts the boot shim, which enters the image with `r1`, `r2` and in user mode when asked.
"uboot": U-Boot is virt's firmware; the image lies at U-Boot's kernel_addr_r and is started
with bootz. `ram_start` is the RAM start the memory-start check must arrive at, where it
differs from the candidate (the load address rounded down to 128 MiB). QEMU's loader replaces
every memory node of a tree given with -dtb, so trees that correct the RAM start come through
the shim. The shim, the staged image and the tree lie high in virt's RAM unless a case on
another machine places them inside its own; with no `shim_at` QEMU's loader starts the shim
as its kernel (machines that insist on one).
"""
from dataclasses import dataclass

QEMU_LOAD_OFFSET = 0x10000
SHIM_AT = 0x4F000000  # above every image, kernel and tree of the virt cases (RAM 256 MiB)
TREE_AT = 0x4E000000
STAGING_AT = 0x4C000000
UBOOT_IMAGE_AT = 0x40400000
NOT_A_TREE = SHIM_AT  # the shim's own code: boot data that is no device tree


@dataclass(frozen=True)
class Case:
    machine: str
    kernel: str = "small"  # or "large"
    loader: str = "qemu"
    image_at: int = None
    r1: int = None
    r2: int = None
    user_mode: bool = False
    staged: bool = True  # shim: QEMU puts the image at staging_at and the shim copies it
    tree: str = None  # a tree of tests/system/trees, passed with -dtb (qemu) or at tree_at
    shim_at: int = SHIM_AT
    tree_at: int = TREE_AT
    staging_at: int = STAGING_AT
    ram_start: int = None
    expect_move: bool = None
    expect_deferred: bool = None
    timeout: int = 60  # seconds; the boots here take well under five


CASES = {
    # QEMU's loader on every machine; the image runs above the kernel address, caches early.
    "virt-a15": Case("virt-a15", expect_move=False, expect_deferred=False),
    "virt-a7": Case("virt-a7", expect_move=False),
    "virt-hyp": Case("virt-hyp", expect_move=False),
    "vexpress-a9": Case("vexpress-a9"),
    "vexpress-a15": Case("vexpress-a15"),
    "versatilepb": Case("versatilepb"),
    "kzm": Case("kzm"),
    "realview-eb-mpcore": Case("realview-eb-mpcore"),
    "mainstone": Case("mainstone"),
    "realview-pb-a8": Case("realview-pb-a8"),
    "raspi1ap": Case("raspi1ap"),
    "integratorcp-arm1026": Case("integratorcp-arm1026"),
    "integratorcp-arm946": Case("integratorcp-arm946"),
    "sx1": Case("sx1"),
    "collie": Case("collie"),
    # A kernel-sized kernel loaded low: the image must move itself above it.
    "virt-a15-large": Case("virt-a15", kernel="large", expect_move=True, expect_deferred=False,
                           timeout=120),
    "virt-hyp-large": Case("virt-hyp", kernel="large", expect_move=True, timeout=120),
    "versatilepb-large": Case("versatilepb", kernel="large", expect_move=True, timeout=120),
    "sx1-large": Case("sx1", kernel="large", expect_move=True, timeout=120),
    "collie-large": Case("collie", kernel="large", expect_move=True, timeout=120),
    # The image at the start of RAM, below the kernel address: the page table could lie on
    # it, so the caches wait until the image has moved; no boot data at all.
    "virt-deferred": Case("virt-a15", loader="shim", image_at=0x40000000, r1=0x12345678, r2=0,
                          expect_move=True, expect_deferred=True),
    "virt-not-a-tree": Case("virt-a15", loader="shim", image_at=0x44000000, r1=0x2A,
                            r2=NOT_A_TREE, expect_move=False),
    # Any multiple of 32 bytes is a valid load address, not only page boundaries; the large
    # kernel moves the image from there.
    "virt-32-byte-aligned": Case("virt-a15", loader="shim", image_at=0x41000060, r1=0,
                                 r2=NOT_A_TREE, expect_move=False),
    "virt-32-byte-aligned-large": Case("virt-a15", kernel="large", loader="shim",
                                       image_at=0x40100020, r1=0, r2=0, expect_move=True,
                                       timeout=120),
    "virt-user-mode": Case("virt-a15", loader="shim", image_at=0x41000000, r1=0x5A5,
                           r2=NOT_A_TREE, user_mode=True),
    # Device trees whose memory nodes correct the RAM start.
    "virt-usable-memory": Case("virt-a15", loader="shim", image_at=0x40800000, r1=0,
                               r2=TREE_AT, tree="usable_memory.dts", ram_start=0x40200000),
    "virt-wide-cells": Case("virt-a15", loader="shim", image_at=0x48100000, r1=0,
                            r2=TREE_AT, tree="wide_cells.dts", ram_start=0x42000000),
    # The ARMv4T image reads the tree too (libfdt's functions need nothing beyond bx there).
    "sx1-usable-memory": Case("sx1", loader="shim", image_at=0x10800000, r1=0x265,
                              r2=0x11E00000, tree="usable_memory_sx1.dts",
                              ram_start=0x10200000, shim_at=None, tree_at=0x11E00000,
                              staging_at=0x11000000, expect_move=False),
    # U-Boot's bootz reads the image header and starts it.
    "uboot-bootz": Case("virt-a15", loader="uboot", expect_move=False),
    "uboot-bootz-large": Case("virt-a15", loader="uboot", kernel="large", expect_move=True,
                              timeout=120),
    # With the virtualization extensions U-Boot starts the image in HYP.
    "uboot-bootz-hyp": Case("virt-hyp", loader="uboot", kernel="large", expect_move=True,
                            timeout=120),
}
