"""What the test kernel must report after a boot from UEFI firmware, given what the case set
up, and the check of its report against it.

Every check names what it found and what was expected, so a failing case says which of the
image's outputs was wrong."""
import struct
import zlib
from dataclasses import dataclass

import runtime_map
import uefi_report

PLACEHOLDER32 = 0xFFFFFFFF
PLACEHOLDER64 = 0xFFFFFFFFFFFFFFFF
LOADER_DATA, RUNTIME_DATA, ACPI_RECLAIM = 2, 6, 9
MODE_MASK, MODE_SVC, MODE_HYP = 0x1F, 0x13, 0x1A
SCTLR_M, SCTLR_C = 1 << 0, 1 << 2
SPEC_ID_SIGNATURE = b"Spec ID Event03\0"
KERNEL_OFFSET_IN_2MIB = 0x8000


@dataclass
class Expect:
    bootargs: bytes = None  # the command line; None: no "bootargs" in /chosen
    initrd: bytes = None  # its bytes; None: no initrd properties
    tree_id: int = None  # the /pelko-test id of a "dtb=" tree; None: no such node
    reservations: int = 0  # entries of the boot tree's reservation map
    compatible: bytes = None  # the root's compatible starts with this
    system_table: int = None  # its address, when the case knows it
    descriptor_size: int = None
    novamap: bool = False  # runtime regions keep VirtualStart = PhysicalStart
    through_image: bool = True  # entered through the image (else directly, by QEMU)
    entry_mode: int = MODE_SVC  # the mode the firmware started the image in
    entry_mmu: bool = True  # with its MMU on
    kernel_mode: int = MODE_SVC
    processor_state: tuple = None  # exact record, when the case knows it
    framebuffer: dict = None  # fields of the table; None: no table
    seed_length: int = None  # None: no seed table
    event_log_format: int = None  # None: no event-log table
    pci_bus_master: dict = None  # (bus, device) -> whether its bus mastering must be on
    kept_chosen: dict = None  # /chosen properties of a "dtb=" tree that must stay as they were
    firmware_tables: tuple = ()  # GUIDs of the firmware's own tables that must be listed


class Checker:
    def __init__(self):
        self.faults = []

    def equal(self, what, got, expected):
        if got != expected:
            show = lambda v: f"{v:#x}" if isinstance(v, int) else repr(v)
            self.faults.append(f"{what}: {'missing' if got is None else show(got)}, "
                               f"expected {show(expected)}")

    def holds(self, condition, text):
        if not condition:
            self.faults.append(text)


def check_entry(c: Checker, base: dict, e: Expect):
    """The first report line: how the kernel was entered."""
    c.equal("kernel checksum", base.get("sum"), base.get("stored"))
    c.equal("r0", base.get("r0"), 0)
    c.equal("r1", base.get("r1"), PLACEHOLDER32)
    cpsr = base.get("cpsr", 0)
    c.equal("kernel entry mode", cpsr & MODE_MASK, e.kernel_mode)
    sctlr = base.get("sctlr", 0)
    c.holds(sctlr & (SCTLR_M | SCTLR_C) == 0, f"MMU or data cache on at the kernel ({sctlr:#x})")
    if e.kernel_mode == MODE_HYP:
        hsctlr = base.get("hsctlr", 0)
        c.holds(hsctlr & (SCTLR_M | SCTLR_C) == 0,
                f"HYP MMU or data cache on at the kernel ({hsctlr:#x})")
    if e.through_image:
        pc = base.get("pc", 0)
        c.equal("kernel address within its 2 MiB", pc & 0x1FFFFF, KERNEL_OFFSET_IN_2MIB)


def check_chosen(c: Checker, report, e: Expect):
    chosen = report.chosen or {}
    if e.bootargs is None:
        c.holds("bootargs" not in chosen, f"bootargs present: {chosen.get('bootargs')!r}")
    else:
        c.equal("bootargs", chosen.get("bootargs"), e.bootargs + b"\0")
    for name in ("pelko,uefi-system-table", "pelko,uefi-mmap-start"):
        c.equal(f"length of {name}", len(chosen.get(name, b"")), 8)
    for name in ("pelko,uefi-mmap-size", "pelko,uefi-mmap-desc-size", "pelko,uefi-mmap-desc-ver"):
        c.equal(f"length of {name}", len(chosen.get(name, b"")), 4)
        c.holds(report.chosen_number(name) != PLACEHOLDER32, f"{name} is still the placeholder")
    c.holds(report.chosen_number("pelko,uefi-mmap-start") not in (None, PLACEHOLDER64),
            "pelko,uefi-mmap-start is still the placeholder")
    c.equal("pelko,uefi-mmap-desc-ver", report.chosen_number("pelko,uefi-mmap-desc-ver"), 1)
    if e.descriptor_size is not None:
        c.equal("pelko,uefi-mmap-desc-size", report.chosen_number("pelko,uefi-mmap-desc-size"),
                e.descriptor_size)
    if e.system_table is not None:
        c.equal("pelko,uefi-system-table", report.chosen_number("pelko,uefi-system-table"),
                e.system_table)

    for name, value in (e.kept_chosen or {}).items():
        c.equal(f"/chosen {name} of the source tree", chosen.get(name), value)

    start, end = "pelko,initrd-start", "pelko,initrd-end"
    tree = report.tree or {}
    if e.initrd is None:
        c.holds(start not in chosen and end not in chosen, "initrd properties present")
        return
    c.equal(f"length of {start}", len(chosen.get(start, b"")), 8)
    c.equal(f"length of {end}", len(chosen.get(end, b"")), 8)
    first, past = report.chosen_number(start), report.chosen_number(end)
    if first is None or past is None:
        return
    c.equal("initrd size", past - first, len(e.initrd))
    c.equal("initrd checksum", tree.get("initrdcrc"), zlib.crc32(e.initrd))
    if report.mmap:
        c.equal("initrd in LoaderData pages", report.mmap.get("initrdcovered"), 1)


def check_tree(c: Checker, report, e: Expect):
    tree = report.tree or {}
    c.equal("boot tree reservation entries", tree.get("rsvmap"), e.reservations)
    c.equal("/pelko-test tree id", tree.get("treeid"), e.tree_id)
    if e.compatible is not None:
        got = tree.get("compatible", b"")
        c.holds(got.startswith(e.compatible),
                f"root compatible {got!r}, expected it to start with {e.compatible!r}")


def check_map(c: Checker, report, e: Expect):
    m = report.mmap
    if m is None:
        c.faults.append("no memory map reported")
        return
    size = report.chosen_number("pelko,uefi-mmap-size")
    desc = report.chosen_number("pelko,uefi-mmap-desc-size")
    c.equal("memory map size", m.get("count", 0) * desc, size)
    c.equal("kernel's bytes in LoaderData", m.get("selfcovered"), 1)
    c.equal("memory type at the kernel", m.get("selftype"), LOADER_DATA)
    c.equal("memory type of the final map's buffer", m.get("maptype"), LOADER_DATA)
    c.equal("memory type at the boot tree", m.get("treetype"), LOADER_DATA)
    if e.through_image:
        # The head decompressed with its heap directly above the stack it entered the kernel
        # with: memory the firmware allocated with the image, not whatever lay past it.
        c.equal("boot heap inside the image (LoaderCode above the entry stack)",
                m.get("heapcovered"), 1)
    runtime = report.runtime
    c.holds(runtime, "no runtime descriptor in the final map")
    regions = [(d["physical"], d["pages"]) for d in runtime]
    expected = runtime_map.packed_virtual_starts(regions, flat=e.novamap)
    for d, virtual in zip(runtime, expected):
        c.equal(f"VirtualStart of the runtime region at {d['physical']:#x}", d["virtual"],
                virtual)


def check_virtual_map_applied(c: Checker, report, e: Expect):
    """SetVirtualAddressMap makes the firmware convert its own system-table pointers through
    the map it is given: the runtime-services pointer then lies in a region's virtual range.
    Without the call (efi=novamap) it stays physical."""
    pointer = (report.systab or {}).get("runtime")
    if pointer is None:
        return
    span = lambda start, d: start <= pointer < start + (d["pages"] << 12)
    moved = [d for d in report.runtime if d["virtual"] != d["physical"] and span(d["virtual"], d)]
    if e.novamap:
        c.holds(not moved and any(span(d["physical"], d) for d in report.runtime),
                f"runtime-services pointer {pointer:#x} not a physical address of a runtime "
                "region: SetVirtualAddressMap was called")
    else:
        c.holds(bool(moved), f"runtime-services pointer {pointer:#x} in no region's virtual "
                "range: the firmware was not switched to the virtual map")


def decode_framebuffer(data: bytes) -> dict:
    width, height, depth, base_low, frame_size = struct.unpack_from("<HHHII", data, 0x12)
    line_bytes = struct.unpack_from("<H", data, 0x24)[0]
    colours = tuple(data[0x26:0x2E])
    pages = struct.unpack_from("<H", data, 0x32)[0]
    features, base_high = struct.unpack_from("<II", data, 0x36)
    return {"video_type": data[0x0F], "width": width, "height": height, "depth": depth,
            "base": base_high << 32 | base_low, "frame_size": frame_size,
            "line_bytes": line_bytes, "colours": colours, "pages": pages, "features": features}


FRAMEBUFFER_FIELD_BYTES = set(range(0x0F, 0x10)) | set(range(0x12, 0x20)) | \
    set(range(0x24, 0x2E)) | set(range(0x32, 0x34)) | set(range(0x36, 0x3E))


def check_framebuffer(c: Checker, table, e: Expect):
    if e.framebuffer is None:
        c.holds(table is None, "a framebuffer table is installed")
        return
    if table is None or len(table.get("data", b"")) != 64:
        c.faults.append("no 64-byte framebuffer table")
        return
    data = table["data"]
    got = decode_framebuffer(data)
    want = dict(e.framebuffer)
    want.setdefault("video_type", 0x70)
    want.setdefault("pages", 1)
    want.setdefault("frame_size", want["line_bytes"] * want["height"])
    if "base" not in want:  # wherever the firmware put it
        c.holds(got["base"] != 0, "framebuffer base 0")
        want["base"] = got["base"]
    want.setdefault("features", 1 | (2 if want["base"] >> 32 else 0))
    for key, value in want.items():
        c.equal(f"framebuffer {key}", got[key], value)
    stray = [i for i in range(64) if i not in FRAMEBUFFER_FIELD_BYTES and data[i]]
    c.holds(not stray, f"framebuffer reserved bytes set at {stray}")
    c.equal("memory type of the framebuffer table", table.get("type"), RUNTIME_DATA)


def check_seed(c: Checker, table, e: Expect):
    if e.seed_length is None:
        c.holds(table is None, "a random-seed table is installed")
        return
    if table is None:
        c.faults.append("no random-seed table")
        return
    data = table.get("data", b"")
    length = struct.unpack_from("<I", data)[0] if len(data) >= 4 else None
    c.equal("seed length", length, e.seed_length)
    fresh = data[4:36]
    c.holds(len(fresh) == 32 and any(fresh), f"the seed's 32 fresh bytes are {fresh.hex()}")
    c.equal("memory type of the seed table", table.get("type"), ACPI_RECLAIM)


def crypto_agile_event_sizes(log: bytes, events: bytes, count=None):
    """The sizes of the TCG_PCR_EVENT2 records in `events`, one after the other (at most
    `count`, else to its end), with the digest sizes of the log's "Spec ID Event03" header;
    None when a record does not parse."""
    algorithms = struct.unpack_from("<I", log, 32 + 24)[0]
    digest_sizes = dict(struct.iter_unpack("<HH", log[32 + 28:32 + 28 + 4 * algorithms]))
    sizes, at = [], 0
    while at < len(events) and (count is None or len(sizes) < count):
        if at + 12 > len(events):
            return None
        digests = struct.unpack_from("<I", events, at + 8)[0]
        p = at + 12
        for _ in range(digests):
            if p + 2 > len(events):
                return None
            algorithm = struct.unpack_from("<H", events, p)[0]
            if algorithm not in digest_sizes:
                return None
            p += 2 + digest_sizes[algorithm]
        if p + 4 > len(events):
            return None
        p += 4 + struct.unpack_from("<I", events, p)[0]
        if p > len(events):
            return None
        sizes.append(p - at)
        at = p
    return sizes if count is not None or at == len(events) else None


def check_crypto_agile_log(c: Checker, log: bytes, final_events_size: int, final_table):
    """The copied log ends with a whole event, and the final-events size counts whole events
    of the firmware's final-events table."""
    header_size = 32 + struct.unpack_from("<I", log, 28)[0]
    sizes = crypto_agile_event_sizes(log, log[header_size:])
    c.holds(sizes is not None, "the copied event log does not end with a whole event")
    if final_table is None or len(final_table.get("data", b"")) < 16:
        c.equal("final events size without a final-events table", final_events_size, 0)
        return
    data = final_table["data"]
    count = struct.unpack_from("<Q", data, 8)[0]
    final = crypto_agile_event_sizes(log, data[16:], count) or []
    sums = [sum(final[:i]) for i in range(len(final) + 1)]
    c.holds(final_events_size in sums,
            f"final events size {final_events_size} is no sum of the first of the final-events "
            f"table's events ({final})")


def check_event_log(c: Checker, table, e: Expect, final_table=None):
    if e.event_log_format is None:
        c.holds(table is None, "an event-log table is installed")
        return
    if table is None or len(table.get("data", b"")) < 9:
        c.faults.append("no event-log table")
        return
    data = table["data"]
    log_size, final_events, log_format = struct.unpack_from("<IIB", data)
    c.equal("event log format", log_format, e.event_log_format)
    c.holds(log_size >= 32, f"event log of {log_size} bytes")
    c.equal("the event-log record's tail", table.get("tail"), bytes(3))
    if e.event_log_format == 1:
        c.equal("final events size of a format-1 log", final_events, 0)
    else:
        c.equal("first event's signature", data[9 + 32:9 + 48], SPEC_ID_SIGNATURE)
        if data[9 + 32:9 + 48] == SPEC_ID_SIGNATURE and len(data) == 9 + log_size:
            check_crypto_agile_log(c, data[9:], final_events, final_table)
    c.equal("memory type of the event-log table", table.get("type"), LOADER_DATA)


def check_processor_state(c: Checker, table, e: Expect):
    if table is None or len(table.get("data", b"")) != 16:
        c.faults.append("no 16-byte processor-state table")
        return
    entry_cpsr, entry_sctlr, exit_cpsr, exit_sctlr = struct.unpack("<4I", table["data"])
    if e.processor_state is not None:
        c.equal("processor state", (entry_cpsr, entry_sctlr, exit_cpsr, exit_sctlr),
                e.processor_state)
        return
    c.equal("entry mode in the processor state", entry_cpsr & MODE_MASK, e.entry_mode)
    c.equal("entry MMU in the processor state", bool(entry_sctlr & SCTLR_M), e.entry_mmu)
    c.equal("exit mode in the processor state", exit_cpsr & MODE_MASK, e.entry_mode)
    c.equal("memory type of the processor-state table", table.get("type"), LOADER_DATA)


def check_tables(c: Checker, report, e: Expect):
    s = report.systab
    if s is None:
        c.faults.append("no system table reported")
        return
    c.equal("system table signature", s.get("signature"), uefi_report.SYSTEM_TABLE_SIGNATURE)
    for guid in (uefi_report.PROCESSOR_STATE, uefi_report.MEMORY_RESERVATION,
                 uefi_report.FRAMEBUFFER, uefi_report.SEED, uefi_report.EVENT_LOG):
        c.holds(len(report.tables_named(guid)) <= 1, f"table {guid} installed twice")
    for guid in e.firmware_tables:
        c.holds(report.table(guid) is not None, f"the firmware's table {guid} is not listed")
    check_processor_state(c, report.table(uefi_report.PROCESSOR_STATE), e)
    reservation = report.table(uefi_report.MEMORY_RESERVATION)
    if reservation is None:
        c.faults.append("no memory-reservation table")
    else:
        c.equal("memory-reservation list", reservation.get("data"), bytes(16))
        c.equal("memory type of the memory-reservation table", reservation.get("type"),
                LOADER_DATA)
    check_framebuffer(c, report.table(uefi_report.FRAMEBUFFER), e)
    check_seed(c, report.table(uefi_report.SEED), e)
    check_event_log(c, report.table(uefi_report.EVENT_LOG), e,
                    report.table(uefi_report.FINAL_EVENTS))


def check_pci(c: Checker, report, e: Expect):
    if e.pci_bus_master is None:
        return
    found = {(f["bus"], f["device"]): f for f in report.pci}
    for (bus, device), on in e.pci_bus_master.items():
        f = found.get((bus, device))
        if f is None:
            c.faults.append(f"no PCI function at {bus:02x}:{device:02x}.0")
            continue
        c.equal(f"bus mastering of {bus:02x}:{device:02x}.0 (command {f['command']:#06x})",
                bool(f["command"] & 0x4), on)


def check(base: dict, report, e: Expect) -> list:
    c = Checker()
    if base is None:
        return ["no report line from the test kernel"]
    check_entry(c, base, e)
    if report is None:
        c.faults.append("no firmware-mode report from the test kernel")
        return c.faults
    c.holds(report.complete, "the firmware-mode report ended early")
    check_chosen(c, report, e)
    check_tree(c, report, e)
    check_map(c, report, e)
    check_tables(c, report, e)
    if e.through_image:
        check_virtual_map_applied(c, report, e)
    check_pci(c, report, e)
    return c.faults
