/* The layout the boot side fixes, defined once for the assembly (.S), the linker script
 * (image.ld.S, through the preprocessor) and C++: where the kernel, the page table, the
 * stack and the heap go, the head's placement margins, the order of rebase_table, and the
 * records the assembly lays out that C++ reads (the extension table's entry, the rows of
 * cpu_cache_ops_table). C++ gets the values as unsigned literals and checks below how
 * they fit together. */
#pragma once

#include "unsigned_literal.h"

/* The image file. The headers fill the first 4 KiB and boot_entry opens the code behind
 * them; .data starts on a section boundary and the file ends on a file-alignment one. */
#define PE_HEADERS_SIZE U(0x1000)
#define PE_SECTION_ALIGNMENT U(0x1000)
#define PE_FILE_ALIGNMENT U(0x200)
/* The A32 no-op that fills gaps in the code (its bytes in file order: 00 f0 20 e3). */
#define A32_NOP U(0xe320f000)

/* Behind bss: the full-descending stack up to stack_top, then the boot heap. */
#define STACK_SIZE U(0x1000)
#define STACK_ALIGN U(8)
#define BOOT_HEAP_SIZE U(0x10000) /* also KLSZ value 4 */

/* Where the kernel goes: RAM start + KERNEL_OFFSET (also KLSZ value 3), the RAM start
 * first guessed as the running address on a 128 MiB boundary. */
#define KERNEL_OFFSET U(0x8000)
#define RAM_MASK U(0xf8000000)
/* Bit 0 of kernel_address while the head has not turned caches and MMU on yet. */
#define CACHES_NOT_ON U(1)
/* machine_number on the UEFI path. */
#define UEFI_MACHINE_NUMBER U(0xffffffff)

/* The flat section map turn_caches_on writes directly below kernel_address: 4096
 * first-level section descriptors, on a 16 KiB boundary, cacheable inside a 256 MiB window
 * from the table's 256 KiB boundary on. */
#define PAGE_TABLE_SIZE U(0x4000)
#define PAGE_TABLE_ALIGN_SHIFT 14
#define PAGE_TABLE_ENTRIES 4096
#define SECTION_SHIFT 20
#define SECTION_SIZE U(0x100000)
#define WINDOW_ALIGN_SHIFT 18
#define WINDOW_SIZE U(0x10000000)
/* Descriptor bits: section with read/write access everywhere (AP 0b11); outside the
 * window also bit 4, neither cacheable nor bufferable; the running code's two sections
 * get the window attributes and B. */
#define SECTION_AP_FULL U(0xc00)
#define SECTION_UNCACHED U(0x012)
#define SECTION_BUFFERABLE U(0x004)
/* The window attributes: section, B, C, and bit 4 set (ARMv4 to ARMv6 formats) or clear
 * (ARMv7, where bit 4 is execute-never). */
#define WINDOW_ATTRS_V4 U(0x01e)
#define WINDOW_ATTRS_V7 U(0x00e)

/* The head's placement. No move while the heap and the page table fit between stack_top
 * and kernel_address. Caches are deferred for a kernel_address above the running code and
 * below bss_end + EARLY_CACHE_REACH - EARLY_CACHE_SLACK: the page table below it could lie
 * on the image, its stack or its heap. A moved copy starts RELOCATION_GAP above the
 * kernel's end (rounded down to RELOCATION_TARGET_ALIGN), above the at most
 * CODE_AFTER_COPY_LIMIT bytes from fixup_and_decompress on that still run in the old image
 * (the linker script checks that limit); the copy moves COPY_ALIGN-byte blocks. */
#define NO_MOVE_HEADROOM (BOOT_HEAP_SIZE + PAGE_TABLE_SIZE)
#define EARLY_CACHE_REACH (U(0x100000) + PAGE_TABLE_SIZE)
#define EARLY_CACHE_SLACK U(8)
#define RELOCATION_GAP U(0x900)
#define RELOCATION_TARGET_ALIGN U(0x100)
#define CODE_AFTER_COPY_LIMIT U(0x800)
#define COPY_ALIGN U(32)
/* The processor ignores the low five bits of a HYP vector base. */
#define HYP_VECTOR_ALIGN U(32)

/* rebase_table: the link-time addresses of the objects the decompression side reaches
 * only through it, in this order. X(name) is expanded once per word. */
#define REBASE_TABLE(X)                                                                            \
    X(payload_end)                                                                                 \
    X(heap_next)                                                                                   \
    X(payload_start)                                                                               \
    X(heap_live_count)                                                                             \
    X(crc32_table)                                                                                 \
    X(heap_end)                                                                                    \
    X(halt_with_message)                                                                           \
    X(stored_kernel_address)                                                                       \
    X(machine_number)                                                                              \
    X(heap_start)
#define REBASE_TABLE_COUNT_ONE(name) +1
#define REBASE_TABLE_WORDS (0 REBASE_TABLE(REBASE_TABLE_COUNT_ONE))

/* header_extension_table's one entry: length in words, "KLSZ", the size word's offset, the
 * kernel's zero-initialised size, KERNEL_OFFSET and BOOT_HEAP_SIZE. */
#define KLSZ_WORDS 6

/* A row of cpu_cache_ops_table: MIDR id and mask, then one instruction per slot. The
 * slots are byte offsets into the row. */
#define CACHE_OPS_ROW_ID 0
#define CACHE_OPS_ROW_MASK 4
#define CACHE_SLOT_ENABLE 8
#define CACHE_SLOT_DISABLE 12
#define CACHE_SLOT_CLEAN 16
#define CACHE_OPS_ROW_SIZE 20
#define CACHE_OPS_ROWS 19

#ifdef __cplusplus
static_assert(PE_HEADERS_SIZE % PE_SECTION_ALIGNMENT == 0 &&
                  PE_SECTION_ALIGNMENT % PE_FILE_ALIGNMENT == 0,
              "the code section starts on a section boundary, behind the headers");
static_assert(STACK_SIZE % STACK_ALIGN == 0, "stack_top keeps the stack's alignment");
static_assert(PAGE_TABLE_SIZE == 1U << PAGE_TABLE_ALIGN_SHIFT &&
                  PAGE_TABLE_SIZE == PAGE_TABLE_ENTRIES * 4,
              "one word per section, the table aligned to its size");
static_assert(PAGE_TABLE_ENTRIES * static_cast<unsigned long long>(SECTION_SIZE) == 1ULL << 32 &&
                  SECTION_SIZE == 1U << SECTION_SHIFT,
              "the table's sections cover the 32-bit address space");
static_assert(KERNEL_OFFSET % PAGE_TABLE_SIZE == 0 && KERNEL_OFFSET >= 2 * PAGE_TABLE_SIZE,
              "the page table below kernel_address lies inside RAM, above its first 16 KiB");
static_assert(WINDOW_SIZE % (1U << WINDOW_ALIGN_SHIFT) == 0 &&
                  WINDOW_ALIGN_SHIFT >= PAGE_TABLE_ALIGN_SHIFT,
              "the window starts at or below the page table");
static_assert((WINDOW_ATTRS_V4 & SECTION_AP_FULL) == 0 && (WINDOW_ATTRS_V7 & SECTION_AP_FULL) == 0,
              "the window attributes are low bits, the access bits are added to them");
static_assert((KERNEL_OFFSET & CACHES_NOT_ON) == 0 && (RAM_MASK & CACHES_NOT_ON) == 0,
              "kernel_address has bit 0 free for the mark");
static_assert(RELOCATION_GAP - (RELOCATION_TARGET_ALIGN - 1) > CODE_AFTER_COPY_LIMIT,
              "a copy rounded down from the gap still starts above the code that runs on");
static_assert(RELOCATION_TARGET_ALIGN % COPY_ALIGN == 0 && COPY_ALIGN % HYP_VECTOR_ALIGN == 0,
              "the copy keeps the 32-byte alignment of the HYP vector tables");
static_assert(REBASE_TABLE_WORDS == 10, "rebase_table has its ten words");
static_assert(CACHE_OPS_ROW_MASK == CACHE_OPS_ROW_ID + 4 &&
                  CACHE_SLOT_ENABLE == CACHE_OPS_ROW_MASK + 4 &&
                  CACHE_SLOT_DISABLE == CACHE_SLOT_ENABLE + 4 &&
                  CACHE_SLOT_CLEAN == CACHE_SLOT_DISABLE + 4 &&
                  CACHE_OPS_ROW_SIZE == CACHE_SLOT_CLEAN + 4,
              "a row is five words: id, mask and three one-instruction slots");
#endif
