// Configuration tables the firmware publishes for its clients: its device tree and the two
// properties tables.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"

// The flattened device tree the firmware describes the machine with.
constexpr EFI_GUID EFI_DTB_TABLE_GUID = {
    0xb1b621d5, 0xf19c, 0x41a5, {0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0}};

typedef struct {
    UINT32 Version;
    UINT32 Length;
    UINT64 MemoryProtectionAttribute;
} EFI_PROPERTIES_TABLE;

#define EFI_PROPERTIES_TABLE_VERSION 0x00010000u
// The runtime regions' code and data are split: they must be mapped one to one.
#define EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA 0x1ull

constexpr EFI_GUID EFI_PROPERTIES_TABLE_GUID = {
    0x880aaca3, 0x4adc, 0x4a04, {0x90, 0x79, 0xb7, 0x47, 0x34, 0x08, 0x25, 0xe5}};

typedef struct {
    UINT16 Version;
    UINT16 Length;
    UINT32 RuntimeServicesSupported;
} EFI_RT_PROPERTIES_TABLE;

#define EFI_RT_PROPERTIES_TABLE_VERSION 0x1u

// Bits of RuntimeServicesSupported: the runtime services still callable after the exit.
#define EFI_RT_SUPPORTED_GET_TIME 0x0001u
#define EFI_RT_SUPPORTED_SET_TIME 0x0002u
#define EFI_RT_SUPPORTED_GET_WAKEUP_TIME 0x0004u
#define EFI_RT_SUPPORTED_SET_WAKEUP_TIME 0x0008u
#define EFI_RT_SUPPORTED_GET_VARIABLE 0x0010u
#define EFI_RT_SUPPORTED_GET_NEXT_VARIABLE_NAME 0x0020u
#define EFI_RT_SUPPORTED_SET_VARIABLE 0x0040u
#define EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP 0x0080u
#define EFI_RT_SUPPORTED_CONVERT_POINTER 0x0100u
#define EFI_RT_SUPPORTED_GET_NEXT_HIGH_MONOTONIC_COUNT 0x0200u
#define EFI_RT_SUPPORTED_RESET_SYSTEM 0x0400u
#define EFI_RT_SUPPORTED_UPDATE_CAPSULE 0x0800u
#define EFI_RT_SUPPORTED_QUERY_CAPSULE_CAPABILITIES 0x1000u
#define EFI_RT_SUPPORTED_QUERY_VARIABLE_INFO 0x2000u

constexpr EFI_GUID EFI_RT_PROPERTIES_TABLE_GUID = {
    0xeb66918a, 0x7eef, 0x402a, {0x84, 0x2e, 0x93, 0x1d, 0x21, 0xc3, 0x8a, 0xe9}};
