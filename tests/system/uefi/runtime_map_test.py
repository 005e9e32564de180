#!/usr/bin/env python3
"""The packing the system tests expect of the image, against the worked example it must
reproduce: regions of 64 KiB, 2 MiB, one page at an offset, and a 2 MiB-aligned 64 KiB."""
import sys

import runtime_map

CASES = [
    # (physical, pages) in map order, expected virtual starts
    ([(0x80010000, 0x10), (0x80200000, 0x200), (0x80301000, 1), (0x80400000, 0x10)],
     [0x20000000, 0x20200000, 0x20401000, 0x20410000]),
    ([], []),
    # A region of exactly 2 MiB that is not 2 MiB aligned packs on 64 KiB.
    ([(0x80110000, 0x200)], [0x20000000]),
    # Offsets below 64 KiB survive and count into the region's size.
    ([(0x4000F000, 1), (0x40020000, 1)], [0x2000F000, 0x20010000]),
]


def main():
    faults = []
    for regions, expected in CASES:
        got = runtime_map.packed_virtual_starts(regions)
        if got != expected:
            faults.append(f"{regions}: {[hex(v) for v in got]}, expected "
                          f"{[hex(v) for v in expected]}")
        flat = runtime_map.packed_virtual_starts(regions, flat=True)
        if flat != [p for p, _ in regions]:
            faults.append(f"{regions} flat: {flat}")
    for fault in faults:
        print("FAIL", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
