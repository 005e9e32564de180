/* Constants of the image layout and the boot head, shared by the assembly files. */
#pragma once

/* Where the kernel goes: RAM start + this offset (also KLSZ value 3). */
#define KERNEL_OFFSET 0x8000
/* The boot heap above stack_top (also KLSZ value 4). */
#define BOOT_HEAP_SIZE 0x10000
/* First guess at the RAM start: the running address on a 128 MiB boundary. */
#define RAM_MASK 0xf8000000
/* The flat page table turn_caches_on puts directly below kernel_address. */
#define PAGE_TABLE_SIZE 0x4000
/* The page table plus the boot heap must fit between stack_top and kernel_address. */
#define NO_MOVE_HEADROOM (BOOT_HEAP_SIZE + PAGE_TABLE_SIZE)
/* The cacheable MiB sections the page table could reach, minus the page table's own
 * alignment slack: 1 MiB + 16 KiB - 8 bytes beyond bss_end defers the caches. */
#define EARLY_CACHE_REACH (0x100000 + PAGE_TABLE_SIZE)
#define EARLY_CACHE_SLACK 8
/* Gap between the kernel's end and the relocated copy, larger than all code that still
 * runs in the old image after the copy (checked by the linker script). */
#define RELOCATION_GAP 0x900
#define RELOCATION_TARGET_ALIGN 0x100
#define COPY_ALIGN 32

/* Bit 0 of kernel_address: caches and MMU not yet turned on by the head. */
#define CACHES_NOT_ON 1

/* Program status register fields. */
#define PSR_MODE_MASK 0x1f
#define PSR_MODE_USR_BITS 0x3 /* both 0 in the mode field: user mode */
#define PSR_MODE_SVC 0x13
#define PSR_MODE_HYP 0x1a
#define PSR_F 0x40
#define PSR_I 0x80
#define PSR_A 0x100

/* System control register bits (SCTLR and HSCTLR). */
#define SCTLR_M 0x1
#define SCTLR_C 0x4
#define HSCTLR_TE 0x40000000

/* Semihosting: the A32 call number and the "enter supervisor mode" operation. */
#define SEMIHOSTING_SVC 0x123456
#define SEMIHOSTING_ENTER_SVC 0x17

/* machine_number on the UEFI path. */
#define UEFI_MACHINE_NUMBER 0xffffffff

/* Returned by the UEFI entry until the boot flow exists. */
#define EFI_UNSUPPORTED 0x80000003
