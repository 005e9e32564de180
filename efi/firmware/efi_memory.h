// Memory types, allocation kinds and the memory-map descriptor.
#pragma once

#include "efi_base.h"

enum EFI_MEMORY_TYPE : UINT32 {
    EfiReservedMemoryType,
    EfiLoaderCode,
    EfiLoaderData,
    EfiBootServicesCode,
    EfiBootServicesData,
    EfiRuntimeServicesCode,
    EfiRuntimeServicesData,
    EfiConventionalMemory,
    EfiUnusableMemory,
    EfiACPIReclaimMemory,
    EfiACPIMemoryNVS,
    EfiMemoryMappedIO,
    EfiMemoryMappedIOPortSpace,
    EfiPalCode,
    EfiPersistentMemory,
    EfiUnacceptedMemoryType,
    EfiMaxMemoryType
};

enum EFI_ALLOCATE_TYPE : UINT32 {
    AllocateAnyPages,
    AllocateMaxAddress,
    AllocateAddress,
    MaxAllocateType
};

// Every descriptor field after Type is 64 bits wide and 8-byte aligned, so the layout has
// a 4-byte hole after Type on every target.
typedef struct {
    UINT32 Type;
    EFI_PHYSICAL_ADDRESS PhysicalStart;
    EFI_VIRTUAL_ADDRESS VirtualStart;
    UINT64 NumberOfPages;
    UINT64 Attribute;
} EFI_MEMORY_DESCRIPTOR;

#define EFI_MEMORY_DESCRIPTOR_VERSION 1u

#define EFI_MEMORY_UC 0x0000000000000001ull
#define EFI_MEMORY_WC 0x0000000000000002ull
#define EFI_MEMORY_WT 0x0000000000000004ull
#define EFI_MEMORY_WB 0x0000000000000008ull
#define EFI_MEMORY_UCE 0x0000000000000010ull
#define EFI_MEMORY_WP 0x0000000000001000ull
#define EFI_MEMORY_RP 0x0000000000002000ull
#define EFI_MEMORY_XP 0x0000000000004000ull
#define EFI_MEMORY_NV 0x0000000000008000ull
#define EFI_MEMORY_MORE_RELIABLE 0x0000000000010000ull
#define EFI_MEMORY_RO 0x0000000000020000ull
#define EFI_MEMORY_SP 0x0000000000040000ull
#define EFI_MEMORY_CPU_CRYPTO 0x0000000000080000ull
#define EFI_MEMORY_RUNTIME 0x8000000000000000ull

#define EFI_PAGE_SIZE 4096u
#define EFI_PAGE_SHIFT 12u
