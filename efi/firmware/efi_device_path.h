// Device paths: a run of variable-length nodes, each starting with the generic header, ended
// by an end-of-path node. Nodes are byte-aligned in memory: read them bytewise.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"

typedef struct {
    UINT8 Type;
    UINT8 SubType;
    UINT8 Length[2]; // little-endian, the whole node's size in bytes
} EFI_DEVICE_PATH_PROTOCOL;

#define HARDWARE_DEVICE_PATH 0x01u
#define ACPI_DEVICE_PATH 0x02u
#define MESSAGING_DEVICE_PATH 0x03u
#define MEDIA_DEVICE_PATH 0x04u
#define BBS_DEVICE_PATH 0x05u
#define END_DEVICE_PATH_TYPE 0x7fu

#define HW_VENDOR_DP 0x04u
#define MEDIA_VENDOR_DP 0x03u
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01u
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xffu
#define END_DEVICE_PATH_LENGTH 4u

// A vendor-defined node (hardware or media): the header, then the vendor's GUID.
typedef struct {
    EFI_DEVICE_PATH_PROTOCOL Header;
    EFI_GUID Guid;
} VENDOR_DEVICE_PATH;

constexpr EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

template <>
struct pelko::efi::protocol_identity<EFI_DEVICE_PATH_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_DEVICE_PATH_PROTOCOL_GUID; }
};
