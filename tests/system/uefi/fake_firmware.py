"""What UEFI firmware and the image leave for the kernel, built by hand: a boot tree whose
/chosen names a system table, a final memory map and an initrd, placed in RAM with QEMU's
loader device. The test kernel entered directly with it (no image, no firmware) shows that
its firmware mode reads every field right, before real firmware runs it through the image.

The system table's configuration-table pointer is a virtual address, as firmware leaves it
after SetVirtualAddressMap; the kernel must translate it through the final map."""
import os
import struct
import subprocess
from dataclasses import dataclass

import firmware
import runtime_map
import uefi_report

RAM = 0x40000000
KERNEL_AT = RAM + 0x10000  # where QEMU's loader enters a raw kernel on virt
MAP_AT = 0x44000000
SYSTEM_TABLE_AT = 0x44100000
ENTRIES_AT = 0x44210000  # inside a runtime region, reached through its virtual address
TABLES_AT = 0x44400000
INITRD_AT = 0x45000000
TREE_AT = 0x48000000  # where QEMU's loader puts the tree given with -dtb (RAM 256 MiB)
DESCRIPTOR_SIZE = 48  # as EDK2's: larger than the descriptor, so the map is stepped by it
RUNTIME_BIT = 1 << 63
WB = 0x8

LOADER_DATA, RUNTIME_CODE, RUNTIME_DATA, CONVENTIONAL, ACPI_RECLAIM, MMIO = 2, 5, 6, 7, 9, 11

PROCESSOR_STATE = (0x600001D3, 0x00C5187D, 0x600001D3, 0x00C5187D)
BOOTARGS = b'console=ttyAMA0 pelko.fake=1 "quoted words" efi=debug'
TREE_ID = 0x7E57
OTHER_TABLE = "12345678-9abc-def0-1122-334455667788"
# virt's PCIe configuration window below 4 GiB (with highmem off, as under firmware). No
# firmware numbers the root port's secondary bus or turns bus mastering on.
PCI_WINDOW = 0x3F000000
PCI_BUS_MASTER = {(0, 0): False, (0, 1): False}


def framebuffer_table(fields: dict) -> bytes:
    t = bytearray(64)
    t[0x0F] = 0x70
    struct.pack_into("<HHHII", t, 0x12, fields["width"], fields["height"], fields["depth"],
                     fields["base"] & 0xFFFFFFFF, fields["line_bytes"] * fields["height"])
    struct.pack_into("<H8B", t, 0x24, fields["line_bytes"], *fields["colours"])
    struct.pack_into("<H", t, 0x32, 1)
    struct.pack_into("<II", t, 0x36, 1 | (2 if fields["base"] >> 32 else 0), fields["base"] >> 32)
    return bytes(t)


FRAMEBUFFER = {"width": 800, "height": 600, "depth": 32, "base": 0x47000000, "line_bytes": 3200,
               "colours": (8, 16, 8, 8, 8, 0, 8, 24)}


def event_log_record(log: bytes, final_events: int, log_format: int) -> bytes:
    return struct.pack("<IIB", len(log), final_events, log_format) + log + bytes(3)


def spec_id_log() -> bytes:
    """A crypto-agile log of its header event alone: "Spec ID Event03", one SHA-256 bank."""
    spec = (b"Spec ID Event03\0" + struct.pack("<IBBBBI", 0, 0, 2, 0, 2, 1) +
            struct.pack("<HH", 0xB, 32) + b"\0")
    return struct.pack("<II", 0, 3) + bytes(20) + struct.pack("<I", len(spec)) + spec


@dataclass
class Layout:
    """One fake boot: what lies where, and what the kernel must find."""
    novamap: bool
    initrd: bytes
    seed: bytes
    log: bytes
    regions: list  # (type, physical, pages, attribute) in map order
    virtual: list  # virtual start of each region


def layout(novamap: bool) -> Layout:
    regions = [
        (LOADER_DATA, RAM, (MAP_AT - RAM) >> 12, WB),  # the kernel in it
        (LOADER_DATA, MAP_AT, 0x100, WB),
        (RUNTIME_DATA, SYSTEM_TABLE_AT, 1, WB | RUNTIME_BIT),
        (CONVENTIONAL, SYSTEM_TABLE_AT + 0x1000, 0xFF, WB),
        (RUNTIME_CODE, ENTRIES_AT - 0x10000, 0x1F0, WB | RUNTIME_BIT),
        # The tables, each in the memory type the image allocates it from.
        (LOADER_DATA, TABLES_AT, 2, WB),
        (RUNTIME_DATA, TABLES_AT + 0x2000, 1, WB | RUNTIME_BIT),  # the framebuffer table
        (ACPI_RECLAIM, TABLES_AT + 0x3000, 1, WB),  # the seed
        (LOADER_DATA, TABLES_AT + 0x4000, 0x1FC, WB),
        (RUNTIME_DATA, TABLES_AT + 0x200000, 0x200, WB | RUNTIME_BIT),  # 2 MiB aligned
        (LOADER_DATA, INITRD_AT, 0x10, WB),
        (LOADER_DATA, TREE_AT, 0x100, WB),
        (MMIO, 0x09010000, 1, 1 | RUNTIME_BIT),
    ]
    runtime = [(p, n) for t, p, n, a in regions if a & RUNTIME_BIT]
    packed = iter(runtime_map.packed_virtual_starts(runtime, flat=novamap))
    virtual = [next(packed) if a & RUNTIME_BIT else 0 for t, p, n, a in regions]
    return Layout(novamap, os.urandom(0x9876), bytes(range(1, 33)), spec_id_log(), regions,
                  virtual)


def virtual_of(lay: Layout, physical: int) -> int:
    for (t, p, n, a), v in zip(lay.regions, lay.virtual):
        if a & RUNTIME_BIT and p <= physical < p + (n << 12):
            return v + physical - p
    raise ValueError(f"{physical:#x} lies in no runtime region")


def blobs(lay: Layout) -> dict:
    """address -> bytes, for QEMU's loader device."""
    memory_map = b"".join(
        struct.pack("<I4xQQQQ", t, p, v, n, a).ljust(DESCRIPTOR_SIZE, b"\xee")
        for (t, p, n, a), v in zip(lay.regions, lay.virtual))
    tables = [
        (uefi_report.PROCESSOR_STATE, struct.pack("<4I", *PROCESSOR_STATE)),
        (uefi_report.MEMORY_RESERVATION, bytes(16)),
        (uefi_report.FRAMEBUFFER, framebuffer_table(FRAMEBUFFER)),
        (uefi_report.SEED, struct.pack("<I", len(lay.seed)) + lay.seed),
        (uefi_report.EVENT_LOG, event_log_record(lay.log, 0, 2)),
        (OTHER_TABLE, b"other"),
    ]
    placed = {}
    entries = b""
    at = TABLES_AT
    for guid, data in tables:
        placed[at] = data
        entries += firmware.guid_bytes(guid) + struct.pack("<I", at)
        at += 0x1000
    entries_pointer = ENTRIES_AT if lay.novamap else virtual_of(lay, ENTRIES_AT)
    system_table = struct.pack("<QIII4x", uefi_report.SYSTEM_TABLE_SIGNATURE, 0x00020046, 72, 0)
    system_table += struct.pack("<12I", *([0] * 10), len(tables), entries_pointer)
    placed.update({MAP_AT: memory_map, SYSTEM_TABLE_AT: system_table, ENTRIES_AT: entries,
                   INITRD_AT: lay.initrd})
    return placed


def tree_source(lay: Layout, firmware_boot: bool = True) -> str:
    def u64(value):
        return f"<{value >> 32:#x} {value & 0xFFFFFFFF:#x}>"
    chosen = [f'bootargs = "{BOOTARGS.decode().replace(chr(34), chr(92) + chr(34))}";']
    if firmware_boot:
        map_size = len(lay.regions) * DESCRIPTOR_SIZE
        chosen += [
            f"pelko,initrd-start = {u64(INITRD_AT)};",
            f"pelko,initrd-end = {u64(INITRD_AT + len(lay.initrd))};",
            f"pelko,uefi-system-table = {u64(SYSTEM_TABLE_AT)};",
            f"pelko,uefi-mmap-start = {u64(MAP_AT)};",
            f"pelko,uefi-mmap-size = <{map_size:#x}>;",
            f"pelko,uefi-mmap-desc-size = <{DESCRIPTOR_SIZE:#x}>;",
            "pelko,uefi-mmap-desc-ver = <1>;",
        ]
    body = "\n        ".join(chosen)
    return f"""/dts-v1/;
/memreserve/ 0x4f000000 0x1000;
/memreserve/ 0x4f100000 0x2000;
/ {{
    #address-cells = <2>;
    #size-cells = <2>;
    compatible = "pelko,fake-firmware";
    chosen {{
        {body}
    }};
    pelko-test {{
        pelko,tree-id = <{TREE_ID:#x}>;
    }};
    memory@40000000 {{
        device_type = "memory";
        reg = <0x0 0x40000000 0x0 0x10000000>;
    }};
    pcie@{PCI_WINDOW:x} {{
        compatible = "pci-host-ecam-generic";
        device_type = "pci";
        reg = <0x0 {PCI_WINDOW:#x} 0x0 0x1000000>;
        bus-range = <0x0 0xf>;
    }};
}};
"""


def qemu_arguments(lay: Layout, workdir: str, firmware_boot: bool = True) -> list:
    source = os.path.join(workdir, "fake.dts")
    tree = os.path.join(workdir, "fake.dtb")
    with open(source, "w") as f:
        f.write(tree_source(lay, firmware_boot))
    subprocess.run(["dtc", "-q", "-I", "dts", "-O", "dtb", "-o", tree, source], check=True)
    args = ["-dtb", tree]
    for address, data in blobs(lay).items():
        path = os.path.join(workdir, f"blob-{address:08x}.bin")
        with open(path, "wb") as f:
            f.write(data)
        args += ["-device", f"loader,file={path},addr={address:#x},force-raw=on"]
    return args
