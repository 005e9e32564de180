"""What the boot head must have done, worked out from the image's link and where it was put.

From the load address, the kernel's size and the RAM start the head is expected to find,
this gives the kernel address, whether the caches were deferred, whether and where the image
moved, the HYP vector base it leaves, and the page table below the kernel address as runs of
(first index, count, descriptor minus section base), the form the test kernel reports.
"""
import subprocess
from dataclasses import dataclass

from layout_constants import (COPY_ALIGN, EARLY_CACHE_REACH, EARLY_CACHE_SLACK, KERNEL_OFFSET,
                              NO_MOVE_HEADROOM, PAGE_TABLE_ENTRIES, PAGE_TABLE_SIZE,
                              RELOCATION_GAP, RELOCATION_TARGET_ALIGN, SECTION_SHIFT,
                              WINDOW_ALIGN_SHIFT, WINDOW_SIZE)

EARLY_CACHE_BOUND = EARLY_CACHE_REACH - EARLY_CACHE_SLACK
# The descriptors' low bits as the cache routines must write them.
SECTION_FLAGS = 0xC02  # section, AP read/write
UNCACHED_BITS = 0x010
RUNNING_CODE_BITS = 0xC04

SYMBOLS = ("payload_start", "boot_entry", "check_placement", "fixup_and_decompress", "hyp_handover_vectors",
           "build_flat_section_map", "bss_end", "stack_top", "load_end")


def read_symbols(nm: str, elf: str) -> dict:
    out = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] in SYMBOLS:
            found[parts[2]] = int(parts[0], 16)
    missing = [s for s in SYMBOLS if s not in found]
    if missing:
        raise SystemExit(f"image ELF {elf} lacks the symbols {', '.join(missing)}")
    return found


@dataclass
class HeadPlan:
    kernel_address: int
    deferred: bool
    moved: bool
    offset: int  # where the image ran from after the move, less where it was loaded
    caches_run_at: int  # load address of the copy that turned the caches on
    hvbar: int


def plan(sym: dict, load: int, kernel_size: int, ram_start: int) -> HeadPlan:
    ka = ram_start + KERNEL_OFFSET
    # The head compares with the address of its own test, a little past boot_entry; the
    # cases keep the kernel address far from that boundary, so boot_entry stands for it.
    p = load + sym["boot_entry"]
    deferred = p < ka < load + sym["bss_end"] + EARLY_CACHE_BOUND
    marked = ka | 1 if deferred else ka
    no_move = (marked >= load + sym["stack_top"] + NO_MOVE_HEADROOM or
               marked + kernel_size <= load + sym["fixup_and_decompress"])
    offset = 0
    if not no_move:
        target = (marked + kernel_size + RELOCATION_GAP) & ~(RELOCATION_TARGET_ALIGN - 1)
        offset = target - ((load + sym["check_placement"]) & ~(COPY_ALIGN - 1))
    caches_at = load + offset if deferred else load
    return HeadPlan(ka, deferred, not no_move, offset, caches_at,
                    load + offset + sym["hyp_handover_vectors"])


def page_table_runs(kernel_address: int, cacheable_bits: int, running_code: int) -> list:
    base = ((kernel_address - PAGE_TABLE_SIZE) & 0xFFFFFFFF) & ~(PAGE_TABLE_SIZE - 1)
    window_start = base & ~((1 << WINDOW_ALIGN_SHIFT) - 1)
    window_end = (window_start + WINDOW_SIZE) & 0xFFFFFFFF
    low = []
    for i in range(PAGE_TABLE_ENTRIES):
        section = i << SECTION_SHIFT
        inside = window_start <= section < window_end
        low.append(SECTION_FLAGS | (cacheable_bits if inside else UNCACHED_BITS))
    m = running_code >> SECTION_SHIFT
    for i in (m, m + 1):
        if i < PAGE_TABLE_ENTRIES:
            low[i] = cacheable_bits | RUNNING_CODE_BITS
    runs = []
    for i, bits in enumerate(low):
        if runs and runs[-1][2] == bits:
            runs[-1][1] += 1
        else:
            runs.append([i, 1, bits])
    return [tuple(r) for r in runs]
