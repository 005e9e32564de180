// The firmware records are shared with code we did not compile: a misplaced field would
// read garbage from the firmware. Pointer-sized slots have their 32-bit offsets only where
// pointers are 32 bits (the image and the qemu-arm unit build); the rest holds everywhere.
// The typed helpers and guards are instantiated here too, so that every preset, the
// freestanding image first, compiles them and its code checks see them.
#include "boot_services.h"
#include "efi_boot_services.h"
#include "efi_device_path.h"
#include "efi_file_protocols.h"
#include "efi_firmware_tables.h"
#include "efi_graphics_output.h"
#include "efi_load_file2.h"
#include "efi_loaded_image.h"
#include "efi_memory.h"
#include "efi_pci_io.h"
#include "efi_rng.h"
#include "efi_runtime_services.h"
#include "efi_status.h"
#include "efi_system_table.h"
#include "efi_tcg2.h"
#include "efi_text_protocols.h"
#include "efi_time.h"
#include "owned_event.h"
#include "owned_pool.h"
#include "runtime_services.h"

namespace {

// This is a constant of the compilation, so the checks below adapt to each target at no run-time
// cost.
constexpr bool pointers_are_32_bit = sizeof(void*) == 4;

// Both arguments share one type T, which is why the expected values are written as size_t{72} to
// match sizeof and offsetof. The status checks name UINTN explicitly, because there an enumerator
// and a plain number would deduce different types.
template <typename T>
constexpr bool holds_on_32_bit(T value, T expected) {
    // With 64-bit pointers the first half is already true and the numbers are not compared. With
    // 32-bit pointers it is false, so only equality passes.
    return !pointers_are_32_bit || value == expected;
}

// Layout that does not depend on the pointer width.
static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4);
// One 8-byte signature and four 4-byte fields make 24. The same 24 is the starting point of the
// service-table sums further down.
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
static_assert(offsetof(EFI_TABLE_HEADER, Revision) == 8);
static_assert(offsetof(EFI_TABLE_HEADER, CRC32) == 16);
// The first field takes 4 bytes, 4 more are padding, and four 8-byte fields follow at 8, 16, 24
// and 32. A target that aligned 64-bit integers to 4 would lose the padding and fail here.
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart) == 16);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, Attribute) == 32);
// Some ARM ABIs shrink an enum to the smallest type that holds its values. The firmware passes and
// stores these as 32 bits, so the width is pinned.
static_assert(sizeof(EFI_MEMORY_TYPE) == 4 && sizeof(EFI_ALLOCATE_TYPE) == 4);
static_assert(sizeof(EFI_TIMER_DELAY) == 4 && sizeof(EFI_LOCATE_SEARCH_TYPE) == 4);
static_assert(sizeof(EFI_INPUT_KEY) == 4);
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24);
// The year takes 2 bytes, five single-byte fields follow, and Pad1 completes the first 8, so
// Nanosecond needs no hidden padding.
static_assert(sizeof(EFI_TIME) == 16 && offsetof(EFI_TIME, Nanosecond) == 8);
static_assert(offsetof(EFI_TIME, TimeZone) == 12 && offsetof(EFI_TIME, Daylight) == 14);
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);
// A vendor node is the common 4-byte node header followed directly by a 16-byte GUID, hence 4 + 16
// = 20.
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20 && offsetof(VENDOR_DEVICE_PATH, Guid) == 4);
static_assert(sizeof(CHAR16) == 2);

// Graphics output: the mode information is all 32-bit fields.
static_assert(sizeof(EFI_GRAPHICS_PIXEL_FORMAT) == 4);
static_assert(sizeof(EFI_PIXEL_BITMASK) == 16);
// Three 4-byte fields come before the format at 12, the 16-byte bitmask fills 16 to 31, and the
// scan-line length at 32 brings the total to 36.
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36);
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelFormat) == 12);
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelInformation) == 16);
static_assert(offsetof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION, PixelsPerScanLine) == 32);
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4);

// Files: the fixed part of the file information is 80 bytes, the name follows it.
static_assert(sizeof(EFI_FILE_INFO) == 80 && SIZE_OF_EFI_FILE_INFO == 80);
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8);
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24);
// Three EFI_TIME records of 16 bytes each sit in a row from 24, so the third starts at 24 + 2 * 16
// = 56 and ends where Attribute begins, at 72.
static_assert(offsetof(EFI_FILE_INFO, ModificationTime) == 56);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72);
// A 64-bit revision comes first, so the first function slot is at 8 for either pointer width and
// this check needs no 32-bit condition.
static_assert(offsetof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume) == 8);
static_assert(offsetof(EFI_FILE_PROTOCOL, Open) == 8);

// TPM: the event header is packed, the final-events table's events follow its two counts.
static_assert(sizeof(EFI_TCG2_EVENT_HEADER) == 14 && sizeof(EFI_TCG2_EVENT) == 18);
// This offset proves the packing took effect: with natural alignment it would be 8.
static_assert(offsetof(EFI_TCG2_EVENT_HEADER, PCRIndex) == 6);
// Here the padding has to be present: the record must not be packed like the event header.
// ManufacturerID at 24 includes a 2-byte gap after the two 16-bit size fields, which end at 22.
static_assert(sizeof(EFI_TCG2_BOOT_SERVICE_CAPABILITY) == 36);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, HashAlgorithmBitmap) == 8);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, TPMPresentFlag) == 16);
static_assert(offsetof(EFI_TCG2_BOOT_SERVICE_CAPABILITY, ManufacturerID) == 24);
static_assert(sizeof(EFI_TCG2_FINAL_EVENTS_TABLE) == 16 &&
              EFI_TCG2_FINAL_EVENTS_TABLE_EVENTS == 16);
static_assert(offsetof(EFI_TCG2_FINAL_EVENTS_TABLE, NumberOfEvents) == 8);

// The properties tables.
static_assert(sizeof(EFI_PROPERTIES_TABLE) == 16);
static_assert(offsetof(EFI_PROPERTIES_TABLE, MemoryProtectionAttribute) == 8);
static_assert(sizeof(EFI_RT_PROPERTIES_TABLE) == 8);
static_assert(offsetof(EFI_RT_PROPERTIES_TABLE, RuntimeServicesSupported) == 4);
// This is bit 7, although SetVirtualAddressMap is slot 4 of the runtime table: the bit number
// cannot be worked out from the slot.
static_assert(EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP == 0x80);

// Statuses are as wide as UINTN: 32 bits on the target, with the error bit at the top. The
// status class is the same one word, returned in a register.
static_assert(sizeof(EFI_STATUS) == sizeof(UINTN) && alignof(EFI_STATUS) == alignof(UINTN));
// On the target the shift in EFI_ERROR_BIT is 4 * 8 - 1 = 31, which gives 0x80000000.
static_assert(holds_on_32_bit<UINTN>(EFI_ERROR_BIT, 0x80000000u));
static_assert(holds_on_32_bit<UINTN>(EFI_NOT_FOUND, 0x8000000eu));
// The codes skip from 28 to 31, so this value, 31 or 0x1f, catches an enumerator that was numbered
// by simply counting on.
static_assert(holds_on_32_bit<UINTN>(EFI_END_OF_FILE, 0x8000001fu));
static_assert(holds_on_32_bit<UINTN>(EFI_HTTP_ERROR, 0x80000023u));
static_assert(pelko::efi::is_error(EFI_TIMEOUT) && !pelko::efi::is_error(EFI_SUCCESS));
// A warning is non-zero with the top bit clear, so is_error is false for it, and is_success, which
// compares with EFI_SUCCESS, is false as well. Testing one is not the opposite of testing the
// other.
static_assert(!pelko::efi::is_error(EFI_WARN_BUFFER_TOO_SMALL));
static_assert(sizeof(pelko::efi::status) == sizeof(EFI_STATUS));
// A destructor or copy constructor written by hand in the class would fail here. It would also
// change how the value is returned, from a register to memory the caller provides.
static_assert(__is_trivially_copyable(pelko::efi::status));
// The constant turns into a status through the converting constructor, so making that constructor
// explicit would break this comparison and the callers that rely on it.
static_assert(pelko::efi::status(EFI_NOT_FOUND) == EFI_NOT_FOUND);
// The raw code stands on the left here, and the class defines only ==. The language derives !=
// from it, which needs C++20.
static_assert(EFI_BUFFER_TOO_SMALL != pelko::efi::status(EFI_NOT_FOUND));

// Pointer-sized slots.
static_assert(holds_on_32_bit(sizeof(EFI_SYSTEM_TABLE), size_t{72}));
// From here each field takes 4 bytes on the target, as FirmwareRevision is 32 bits wide too. ConIn
// is the fourth field after the header, at 24 + 3 * 4 = 36, and the last one, at 68, ends the
// table at 72.
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, FirmwareVendor), size_t{24}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConIn), size_t{36}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConOut), size_t{44}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, RuntimeServices), size_t{56}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, BootServices), size_t{60}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries), size_t{64}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable), size_t{68}));
// This is also the stride of the configuration array: a 16-byte GUID and a 4-byte pointer, with no
// tail padding because nothing in it needs 8-byte alignment.
static_assert(holds_on_32_bit(sizeof(EFI_CONFIGURATION_TABLE), size_t{20}));

// 44 slots after the header, Reserved among them.
static_assert(holds_on_32_bit(sizeof(EFI_BOOT_SERVICES), size_t{24 + 44 * 4}));
// An offset gives the slot as (offset - 24) / 4, so AllocatePages is slot 2 and CreateEvent slot
// 7. The members checked are spread over the table, so a missing or extra slot shows up near the
// place where it happened.
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, AllocatePages), size_t{32}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CreateEvent), size_t{52}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, HandleProtocol), size_t{88}));
// HandleProtocol is slot 16 and LocateHandle slot 19. Reserved is one of the two slots between
// them, and leaving it out would pull this one to 96 and shift everything after it.
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, LocateHandle), size_t{100}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, LocateDevicePath), size_t{104}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, InstallConfigurationTable), size_t{108}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, ExitBootServices), size_t{128}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, Stall), size_t{136}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, DisconnectController), size_t{148}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, OpenProtocol), size_t{152}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, LocateProtocol), size_t{172}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CalculateCrc32), size_t{184}));
// The last slot, number 43, lies at 24 + 43 * 4 = 196 and ends at the table's full size of 200.
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CreateEventEx), size_t{196}));

// Fourteen services follow the header, 80 bytes in all. QueryVariableInfo, the last, is checked at
// 76, so the size and the final slot confirm each other.
static_assert(holds_on_32_bit(sizeof(EFI_RUNTIME_SERVICES), size_t{24 + 14 * 4}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, GetVariable), size_t{48}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo), size_t{76}));

// Nine function pointers and the Mode pointer make ten slots. Mode comes last, at 9 * 4 = 36.
static_assert(holds_on_32_bit(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString), size_t{4}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode), size_t{36}));
static_assert(holds_on_32_bit(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL), size_t{12}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey), size_t{8}));

// ImageSize is the one 64-bit field: it starts on an 8-byte boundary after a 4-byte hole.
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize), size_t{24}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions), size_t{28}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase), size_t{32}));
// ImageBase ends at 36, and the 64-bit size has to start at a multiple of 8, so bytes 36 to 39
// stay unused.
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType), size_t{48}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload), size_t{56}));
// Unload ends at 60. The struct takes its 8-byte alignment from ImageSize, so the total rounds up
// to 64.
static_assert(holds_on_32_bit(sizeof(EFI_LOADED_IMAGE_PROTOCOL), size_t{64}));

// Graphics output: FrameBufferBase after a hole, the protocol three slots and the mode.
static_assert(holds_on_32_bit(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, Info), size_t{8}));
static_assert(holds_on_32_bit(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, SizeOfInfo), size_t{12}));
// Four 4-byte fields fill bytes 0 to 15, which leaves this 64-bit address on an 8-byte boundary at
// 16.
static_assert(holds_on_32_bit(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferBase),
                              size_t{16}));
static_assert(holds_on_32_bit(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE, FrameBufferSize),
                              size_t{24}));
// FrameBufferSize is pointer-sized and ends at 28, and the 8-byte alignment of the struct rounds
// that up to 32.
static_assert(holds_on_32_bit(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE), size_t{32}));
static_assert(holds_on_32_bit(offsetof(EFI_GRAPHICS_OUTPUT_PROTOCOL, Mode), size_t{12}));
static_assert(holds_on_32_bit(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL), size_t{16}));

// Files: the revision is 64 bits, then fourteen slots.
static_assert(holds_on_32_bit(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL), size_t{16}));
// The slots start at 8, so Read is slot 3 at 8 + 3 * 4 = 20. FlushEx is slot 13 at 60, and the
// struct ends at 8 + 14 * 4 = 64.
static_assert(holds_on_32_bit(offsetof(EFI_FILE_PROTOCOL, Read), size_t{20}));
static_assert(holds_on_32_bit(offsetof(EFI_FILE_PROTOCOL, GetInfo), size_t{36}));
static_assert(holds_on_32_bit(offsetof(EFI_FILE_PROTOCOL, Flush), size_t{44}));
static_assert(holds_on_32_bit(offsetof(EFI_FILE_PROTOCOL, FlushEx), size_t{60}));
static_assert(holds_on_32_bit(sizeof(EFI_FILE_PROTOCOL), size_t{64}));
// The token is four 4-byte slots on the target. Its status member counts as one of them because
// EFI_STATUS is as wide as UINTN.
static_assert(holds_on_32_bit(sizeof(EFI_FILE_IO_TOKEN), size_t{16}));

static_assert(holds_on_32_bit(sizeof(EFI_RNG_PROTOCOL), size_t{8}));
static_assert(holds_on_32_bit(offsetof(EFI_RNG_PROTOCOL, GetRNG), size_t{4}));
static_assert(holds_on_32_bit(sizeof(EFI_LOAD_FILE2_PROTOCOL), size_t{4}));

// With no revision field or header in front, the slots start at 0. Seven functions make 28 bytes,
// the last of them at 24.
static_assert(holds_on_32_bit(offsetof(EFI_TCG2_PROTOCOL, GetEventLog), size_t{4}));
static_assert(holds_on_32_bit(offsetof(EFI_TCG2_PROTOCOL, GetResultOfSetActivePcrBanks),
                              size_t{24}));
static_assert(holds_on_32_bit(sizeof(EFI_TCG2_PROTOCOL), size_t{28}));

// PCI I/O: the access records are two slots each; RomSize lands 8-byte aligned.
static_assert(sizeof(EFI_PCI_IO_PROTOCOL_WIDTH) == 4 && EfiPciIoWidthUint16 == 1);
// Two slots come before the access records. Each record holds a read and a write pointer, 8 bytes,
// which puts the three at 8, 16 and 24 and CopyMem right behind them at 32.
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, Mem), size_t{8}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, Io), size_t{16}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, Pci), size_t{24}));
// This looks inside the nested record: 24 + 4 = 28 shows that Write is its second slot. Read and
// Write swapped would leave every outer offset unchanged.
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, Pci.Write), size_t{28}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, CopyMem), size_t{32}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, GetLocation), size_t{56}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, SetBarAttributes), size_t{68}));
// SetBarAttributes ends at 72, already a multiple of 8, so the 64-bit size follows without a gap.
// RomImage at 80 ends at 84, and the struct rounds up to 88.
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, RomSize), size_t{72}));
static_assert(holds_on_32_bit(offsetof(EFI_PCI_IO_PROTOCOL, RomImage), size_t{80}));
static_assert(holds_on_32_bit(sizeof(EFI_PCI_IO_PROTOCOL), size_t{88}));

// Every GUID against its registered text form, field by field as the firmware stores it:
// Data1 to Data3 as little-endian numbers, Data4 as the last eight bytes in text order. A
// wrong digit here would show only on real firmware, as a protocol or table never found.
constexpr int hex_digit(char c) {
    // Only lower-case letters work: 'b' gives 11, but 'B' would take the second branch and give
    // 18. The texts below therefore have to be in lower case.
    return c >= 'a' ? c - 'a' + 10 : c - '0';
}

// This reads exactly the given number of digits, most significant first, and needs no terminator:
// "2e" gives 2 * 16 + 14 = 46. Eight digits, the most asked for here, fit the result type easily.
constexpr unsigned long long hex_field(const char* text, int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
        value = value * 16 + static_cast<unsigned>(hex_digit(text[i]));
    }
    return value;
}

// The array type accepts only 36 characters and the closing zero, so a text with a digit missing
// or added fails to compile, and no index below can run past its end.
constexpr bool guid_reads(const EFI_GUID& guid, const char (&text)[37]) {
    // Data1 to Data3 are compared as numbers, so the host's byte order plays no part. Their digits
    // start at 0, 9 and 14, each just after a hyphen.
    if (guid.Data1 != hex_field(text, 8) || guid.Data2 != hex_field(text + 9, 4) ||
        guid.Data3 != hex_field(text + 14, 4)) {
        return false;
    }
    // These are the positions of the digit pairs for Data4. The step from 21 to 24 skips the
    // hyphen at 23, and the other steps are 2.
    const int byte_at[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (guid.Data4[i] != hex_field(text + byte_at[i], 2)) {
            return false;
        }
    }
    // The digits match by now. This last test makes sure that the four characters skipped above
    // really are hyphens.
    return text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
}

static_assert(guid_reads(EFI_LOADED_IMAGE_PROTOCOL_GUID, "5b1b31a1-9562-11d2-8e3f-00a0c969723b"));
// This GUID and EFI_FILE_INFO_ID differ only in the last digit of Data1, 91 against 92, so a
// mix-up is easy to miss by eye.
static_assert(guid_reads(EFI_DEVICE_PATH_PROTOCOL_GUID, "09576e91-6d3f-11d2-8e39-00a0c969723b"));
static_assert(guid_reads(EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID,
                         "387477c1-69c7-11d2-8e39-00a0c969723b"));
static_assert(guid_reads(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID,
                         "387477c2-69c7-11d2-8e39-00a0c969723b"));
static_assert(guid_reads(EFI_CONSOLE_OUT_DEVICE_GUID, "d3b36f2c-d551-11d4-9a46-0090273fc14d"));
static_assert(guid_reads(EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID,
                         "9042a9de-23dc-4a38-96fb-7aded080516a"));
static_assert(guid_reads(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                         "964e5b22-6459-11d2-8e39-00a0c969723b"));
static_assert(guid_reads(EFI_FILE_INFO_ID, "09576e92-6d3f-11d2-8e39-00a0c969723b"));
static_assert(guid_reads(EFI_RNG_PROTOCOL_GUID, "3152bca5-eade-433d-862e-c01cdc291f44"));
static_assert(guid_reads(EFI_RNG_ALGORITHM_RAW, "e43176d7-b6e8-4827-b784-7ffdc4b68561"));
static_assert(guid_reads(EFI_TCG2_PROTOCOL_GUID, "607f766c-7455-42be-930b-e4d76db2720f"));
static_assert(guid_reads(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, "1e2ed096-30e2-4254-bd89-863bbef82325"));
static_assert(guid_reads(EFI_LOAD_FILE2_PROTOCOL_GUID, "4006c0c1-fcb3-403e-996d-4a6c8724e06d"));
static_assert(guid_reads(EFI_PCI_IO_PROTOCOL_GUID, "4cf5b200-68b8-4ca5-9eec-b23e3f50029a"));
static_assert(guid_reads(EFI_DTB_TABLE_GUID, "b1b621d5-f19c-41a5-830b-d9152c69aae0"));
static_assert(guid_reads(EFI_PROPERTIES_TABLE_GUID, "880aaca3-4adc-4a04-9079-b747340825e5"));
static_assert(guid_reads(EFI_RT_PROPERTIES_TABLE_GUID, "eb66918a-7eef-402a-842e-931d21c38ae9"));
static_assert(guid_reads(EFI_GLOBAL_VARIABLE, "8be4df61-93ca-11d2-aa0d-00e098032b8c"));

// Each protocol type names its own GUID.
using pelko::efi::protocol_guid;
using pelko::efi::same_guid;
// The checks above prove the constants. These prove that each type's protocol_identity leads to
// the right constant. A specialization copied with its old GUID would compile, and a lookup would
// then treat one protocol's interface as another's.
static_assert(same_guid(protocol_guid<EFI_LOADED_IMAGE_PROTOCOL>, EFI_LOADED_IMAGE_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_DEVICE_PATH_PROTOCOL>, EFI_DEVICE_PATH_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_GRAPHICS_OUTPUT_PROTOCOL>,
                        EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID));
// The tag type is incomplete, so this also shows that choosing a GUID by type does not need the
// type's definition.
static_assert(same_guid(protocol_guid<pelko::efi::console_out_device>,
                        EFI_CONSOLE_OUT_DEVICE_GUID));
static_assert(same_guid(protocol_guid<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>,
                        EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_RNG_PROTOCOL>, EFI_RNG_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_TCG2_PROTOCOL>, EFI_TCG2_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_LOAD_FILE2_PROTOCOL>, EFI_LOAD_FILE2_PROTOCOL_GUID));
static_assert(same_guid(protocol_guid<EFI_PCI_IO_PROTOCOL>, EFI_PCI_IO_PROTOCOL_GUID));

} // namespace

// An explicit instantiation compiles every member of the class template, including those no caller
// uses, so a mistake in one of them stops the build here.
template class pelko::efi::owned_pool<EFI_HANDLE>;
// The template argument is deduced from the second parameter as EFI_LOADED_IMAGE_PROTOCOL. A
// function template is instantiated for one signature at a time, so this line covers that protocol
// type alone.
template pelko::efi::status pelko::efi::handle_protocol(EFI_HANDLE, EFI_LOADED_IMAGE_PROTOCOL**);
