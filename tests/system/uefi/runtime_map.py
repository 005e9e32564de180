"""The virtual addresses the image must give the runtime regions of the final memory map:
packed upward from 0x20000000, each region keeping its offset within 64 KiB, on 64 KiB
boundaries, or on 2 MiB boundaries for 2 MiB-aligned regions of at least 2 MiB."""

VIRTUAL_BASE = 0x20000000
PAGE = 0x1000
SMALL_ALIGN = 0x10000
LARGE_ALIGN = 0x200000


def round_up(value: int, align: int) -> int:
    return (value + align - 1) & ~(align - 1)


def packed_virtual_starts(regions, flat=False):
    """regions: (physical start, pages) of the runtime descriptors in map order. The
    virtual start of each, as the image assigns them."""
    base = VIRTUAL_BASE
    starts = []
    for physical, pages in regions:
        if flat:
            starts.append(physical)
            continue
        start = physical & ~0xFFFF
        size = pages * PAGE + physical - start
        large = physical % LARGE_ALIGN == 0 and size >= LARGE_ALIGN
        base = round_up(base, LARGE_ALIGN if large else SMALL_ALIGN)
        starts.append(base + (physical & 0xFFFF))
        base += size
    return starts
