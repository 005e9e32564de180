#!/usr/bin/env python3
"""Writes the TPM log fuzzer's first inputs, laid out from the record layouts: a crypto-agile
log with a "Spec ID Event03" header, SHA-1 and SHA-256 digests and a final-events table, a
format-1 log, and a crypto-agile log that is its header alone."""
import struct
import sys
from pathlib import Path

SHA1, SHA256 = 0x0004, 0x000B
SIZES = {SHA1: 20, SHA256: 32}


def pcr_event(pcr, event_type, digest, data):
    return struct.pack("<II", pcr, event_type) + digest.ljust(20, b"\0") + struct.pack(
        "<I", len(data)) + data


def spec_id_header(algorithms):
    data = b"Spec ID Event03\0" + struct.pack("<IBBBBI", 0, 0, 2, 0, 2, len(algorithms))
    data += b"".join(struct.pack("<HH", a, SIZES[a]) for a in algorithms) + b"\0"
    return pcr_event(0, 3, b"", data)


def pcr_event2(pcr, event_type, seed, data):
    digests = b"".join(struct.pack("<H", a) + bytes([seed]) * SIZES[a] for a in (SHA1, SHA256))
    return struct.pack("<III", pcr, event_type, 2) + digests + struct.pack("<I", len(data)) + data


def seed(control, log, last_entry, table=b""):
    return struct.pack("<BiH", control, last_entry, len(log)) + log + table


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    header = spec_id_header([SHA1, SHA256])
    first = pcr_event2(0, 8, 1, b"abc")
    second = pcr_event2(7, 0x80000007, 2, b"Calling EFI Application")
    finals = pcr_event2(7, 0x800000E0, 3, b"late") + pcr_event2(7, 0x800000E0, 4, b"")
    table = struct.pack("<QQ", 1, 2) + finals
    (out / "agile").write_bytes(
        seed(0, header + first + second, len(header) + len(first), table))
    events = [pcr_event(i, 8, bytes([i]) * 20, bytes(range(i))) for i in range(1, 4)]
    (out / "format_one").write_bytes(
        seed(5, b"".join(events), len(events[0]) + len(events[1])))
    (out / "header_alone").write_bytes(seed(0, header, 0, table))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
