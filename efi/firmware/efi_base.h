// The firmware's scalar types and calling convention, as the 32-bit ARM binding defines them:
// UINTN is as wide as a pointer, and 64-bit fields keep their natural 8-byte alignment.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Firmware services use the procedure call standard of the ARM binding: the base AAPCS,
// with arguments and results in core registers. The soft-float builds use it anyway; a
// hard-float build would have to name it on every service.
#if defined(__ARM_PCS_VFP)
#define EFIAPI __attribute__((pcs("aapcs")))
#else
#define EFIAPI
#endif

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef int64_t INT64;
typedef uintptr_t UINTN;
typedef intptr_t INTN;
typedef uint8_t BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

typedef VOID* EFI_HANDLE;
typedef VOID* EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;
