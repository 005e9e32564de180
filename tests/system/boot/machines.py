"""The emulated machines the boot image is tested on, as QEMU 7.2 presents them.

For each machine: how QEMU is started, where its RAM starts, what QEMU's own loader passes
in r1 and r2 (seen with the test kernel entered directly), what kind of boot data lies at r2,
which page-table format the cache table gives its processor (the low bits of a cacheable
section: 0x00e for ARMv7, 0x01e for the older formats), and which image build it runs.
"""
from dataclasses import dataclass, field

V7_CACHEABLE = 0x00E
V4_CACHEABLE = 0x01E


@dataclass(frozen=True)
class Machine:
    qemu_args: tuple
    ram_base: int
    machine_number: int
    boot_data: int
    boot_data_kind: str  # "fdt" or "atag"
    cacheable_bits: int  # None for a protection unit: no page table
    arch: str  # the image build (PELKO_ARCH) that runs on it
    hyp: bool = False
    env: dict = field(default_factory=dict)


QUIET_AUDIO = {"QEMU_AUDIO_DRV": "none"}

MACHINES = {
    "virt-a15": Machine(("-M", "virt", "-cpu", "cortex-a15", "-m", "256", "-nic", "none"),
                        0x40000000, 0xFFFFFFFF, 0x48000000, "fdt", V7_CACHEABLE, "armv7-a"),
    "virt-a7": Machine(("-M", "virt", "-cpu", "cortex-a7", "-m", "256", "-nic", "none"),
                       0x40000000, 0xFFFFFFFF, 0x48000000, "fdt", V7_CACHEABLE, "armv7-a"),
    "virt-hyp": Machine(("-M", "virt,virtualization=on", "-cpu", "cortex-a15", "-m", "256",
                         "-nic", "none"),
                        0x40000000, 0xFFFFFFFF, 0x48000000, "fdt", V7_CACHEABLE, "armv7-a",
                        hyp=True),
    "vexpress-a9": Machine(("-M", "vexpress-a9", "-m", "256"),
                           0x60000000, 0x8E0, 0x60000100, "atag", V7_CACHEABLE, "armv7-a",
                           env=QUIET_AUDIO),
    "vexpress-a15": Machine(("-M", "vexpress-a15", "-m", "256"),
                            0x80000000, 0x8E0, 0x80000100, "atag", V7_CACHEABLE, "armv7-a",
                            env=QUIET_AUDIO),
    "versatilepb": Machine(("-M", "versatilepb", "-m", "256"),
                           0x00000000, 0x183, 0x00000100, "atag", V4_CACHEABLE, "armv5te",
                           env=QUIET_AUDIO),
    "kzm": Machine(("-M", "kzm",),
                   0x80000000, 0x6BA, 0x80000100, "atag", V4_CACHEABLE, "armv5te"),
    # ARM11MPCore has the revised CPUID scheme, so the ARMv7 row serves it.
    "realview-eb-mpcore": Machine(("-M", "realview-eb-mpcore", "-m", "256"),
                                  0x00000000, 0x33B, 0x00000100, "atag", V7_CACHEABLE,
                                  "armv5te", env=QUIET_AUDIO),
    "realview-pb-a8": Machine(("-M", "realview-pb-a8", "-m", "256"),
                              0x70000000, 0x769, 0x70000100, "atag", V7_CACHEABLE, "armv7-a",
                              env=QUIET_AUDIO),
    "raspi1ap": Machine(("-M", "raspi1ap",),
                        0x00000000, 0xC42, 0x00000100, "atag", V7_CACHEABLE, "armv5te"),
    "integratorcp-arm1026": Machine(("-M", "integratorcp", "-cpu", "arm1026"),
                                    0x00000000, 0x113, 0x00000100, "atag", V4_CACHEABLE,
                                    "armv5te"),
    # ARM946E-S: the protection-unit row (region 7 over 4 GiB), so no page table.
    "integratorcp-arm946": Machine(("-M", "integratorcp", "-cpu", "arm946"),
                                   0x00000000, 0x113, 0x00000100, "atag", None, "armv5te"),
    "mainstone": Machine(("-M", "mainstone",),
                         0xA0000000, 0x196, 0xA0000100, "atag", V4_CACHEABLE, "armv5te"),
    "sx1": Machine(("-M", "sx1", "-m", "32"),
                   0x10000000, 0x265, 0x10000100, "atag", V4_CACHEABLE, "armv4t"),
    "collie": Machine(("-M", "collie", "-m", "512"),
                      0xC0000000, 0x208, 0xC0000100, "atag", V4_CACHEABLE, "armv4"),
}

FDT_MAGIC_WORD = 0xEDFE0DD0  # D0 0D FE ED read as a little-endian word
ATAG_CORE = 0x54410001
