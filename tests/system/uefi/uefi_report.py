"""The test kernel's firmware-mode report: lines of "PELKO-UEFI kind key=value ...", ended by
"PELKO-UEFI end" (tests/kernel/firmware_report.c). Values are hex: numbers, or the bytes of
a property or table."""
import re
from dataclasses import dataclass, field

LINE = re.compile(r"PELKO-UEFI ([a-z]+)((?: [^ =\r\n]+=[0-9a-f-]*)*)")

SYSTEM_TABLE_SIGNATURE = 0x5453595320494249

# The configuration tables the image installs.
PROCESSOR_STATE = "ef79e4aa-3c3d-4989-b902-07a943e550d2"
MEMORY_RESERVATION = "888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2"
FRAMEBUFFER = "e03fc20a-85dc-406e-b90e-4ab502371d95"
SEED = "1ce1e5bc-7ceb-42f2-81e5-8aadf180f57b"
EVENT_LOG = "b7799cb0-eca2-4943-9667-1fae07b747fa"
# Tables of the firmware.
DEVICE_TREE = "b1b621d5-f19c-41a5-830b-d9152c69aae0"
FINAL_EVENTS = "1e2ed096-30e2-4254-bd89-863bbef82325"
RT_PROPERTIES = "eb66918a-7eef-402a-842e-931d21c38ae9"

# Keys whose values are bytes; the rest are numbers.
BYTE_KEYS = {"compatible", "data", "tail"}


def _fields(text: str, kind: str) -> dict:
    fields = {}
    for item in text.split():
        key, _, value = item.partition("=")
        if kind == "chosen" or key in BYTE_KEYS:
            fields[key] = bytes.fromhex(value)
        elif key == "guid":
            fields[key] = value
        else:
            fields[key] = int(value, 16)
    return fields


@dataclass
class FirmwareReport:
    chosen: dict = None  # property name -> value bytes
    tree: dict = None
    mmap: dict = None
    runtime: list = field(default_factory=list)  # descriptors in map order
    systab: dict = None
    tables: list = field(default_factory=list)
    pci: list = field(default_factory=list)
    complete: bool = False

    def table(self, guid: str):
        found = self.tables_named(guid)
        return found[0] if found else None

    def tables_named(self, guid: str) -> list:
        return [t for t in self.tables if t["guid"] == guid]

    def chosen_number(self, name: str):
        value = self.chosen.get(name) if self.chosen else None
        return None if value is None else int.from_bytes(value, "big")


def find_firmware_report(output: str):
    """The report, or None when the kernel printed no firmware-mode line."""
    report = FirmwareReport()
    seen = False
    for match in LINE.finditer(output):
        seen = True
        kind, fields = match.group(1), _fields(match.group(2), match.group(1))
        if kind in ("chosen", "tree", "mmap", "systab"):
            setattr(report, kind, fields)
        elif kind == "runtime":
            report.runtime.append(fields)
        elif kind == "table":
            report.tables.append(fields)
        elif kind == "pci":
            report.pci.append(fields)
        elif kind == "end":
            report.complete = True
    return report if seen else None
