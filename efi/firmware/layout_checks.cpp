// The firmware records are shared with code we did not compile: a misplaced field would
// read garbage from the firmware. Pointer-sized slots have their 32-bit offsets only where
// pointers are 32 bits (the image and the qemu-arm unit build); the rest holds everywhere.
#include "efi_boot_services.h"
#include "efi_loaded_image.h"
#include "efi_memory.h"
#include "efi_runtime_services.h"
#include "efi_status.h"
#include "efi_system_table.h"
#include "efi_text_protocols.h"

namespace {

constexpr bool pointers_are_32_bit = sizeof(void*) == 4;

template <typename T>
constexpr bool holds_on_32_bit(T value, T expected) {
    return !pointers_are_32_bit || value == expected;
}

// Layout that does not depend on the pointer width.
static_assert(sizeof(EFI_GUID) == 16 && alignof(EFI_GUID) == 4);
static_assert(sizeof(EFI_TABLE_HEADER) == 24);
static_assert(offsetof(EFI_TABLE_HEADER, Revision) == 8);
static_assert(offsetof(EFI_TABLE_HEADER, CRC32) == 16);
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, VirtualStart) == 16);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24);
static_assert(offsetof(EFI_MEMORY_DESCRIPTOR, Attribute) == 32);
static_assert(sizeof(EFI_MEMORY_TYPE) == 4 && sizeof(EFI_ALLOCATE_TYPE) == 4);
static_assert(sizeof(EFI_TIMER_DELAY) == 4 && sizeof(EFI_LOCATE_SEARCH_TYPE) == 4);
static_assert(sizeof(EFI_INPUT_KEY) == 4);
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24);
static_assert(sizeof(EFI_TIME) == 16 && offsetof(EFI_TIME, Nanosecond) == 8);
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);
static_assert(sizeof(CHAR16) == 2);

// Statuses are as wide as UINTN: 32 bits on the target, with the error bit at the top.
static_assert(holds_on_32_bit<EFI_STATUS>(EFI_ERROR_BIT, 0x80000000u));
static_assert(holds_on_32_bit<EFI_STATUS>(EFI_NOT_FOUND, 0x8000000eu));
static_assert(pelko::efi::is_error(EFI_TIMEOUT) && !pelko::efi::is_error(EFI_SUCCESS));

// Pointer-sized slots.
static_assert(holds_on_32_bit(sizeof(EFI_SYSTEM_TABLE), size_t{72}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, FirmwareVendor), size_t{24}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConIn), size_t{36}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConOut), size_t{44}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, RuntimeServices), size_t{56}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, BootServices), size_t{60}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries), size_t{64}));
static_assert(holds_on_32_bit(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable), size_t{68}));
static_assert(holds_on_32_bit(sizeof(EFI_CONFIGURATION_TABLE), size_t{20}));

// 44 slots after the header, Reserved among them.
static_assert(holds_on_32_bit(sizeof(EFI_BOOT_SERVICES), size_t{24 + 44 * 4}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, AllocatePages), size_t{32}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CreateEvent), size_t{52}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, HandleProtocol), size_t{88}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, LocateHandle), size_t{100}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, InstallConfigurationTable), size_t{108}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, ExitBootServices), size_t{128}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, Stall), size_t{136}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, DisconnectController), size_t{148}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, OpenProtocol), size_t{152}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, LocateProtocol), size_t{172}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CalculateCrc32), size_t{184}));
static_assert(holds_on_32_bit(offsetof(EFI_BOOT_SERVICES, CreateEventEx), size_t{196}));

static_assert(holds_on_32_bit(sizeof(EFI_RUNTIME_SERVICES), size_t{24 + 14 * 4}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, SetVirtualAddressMap), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, GetVariable), size_t{48}));
static_assert(holds_on_32_bit(offsetof(EFI_RUNTIME_SERVICES, QueryVariableInfo), size_t{76}));

static_assert(holds_on_32_bit(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString), size_t{4}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, Mode), size_t{36}));
static_assert(holds_on_32_bit(sizeof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL), size_t{12}));
static_assert(holds_on_32_bit(offsetof(EFI_SIMPLE_TEXT_INPUT_PROTOCOL, WaitForKey), size_t{8}));

// ImageSize is the one 64-bit field: it starts on an 8-byte boundary after a 4-byte hole.
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize), size_t{24}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions), size_t{28}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageBase), size_t{32}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageSize), size_t{40}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType), size_t{48}));
static_assert(holds_on_32_bit(offsetof(EFI_LOADED_IMAGE_PROTOCOL, Unload), size_t{56}));
static_assert(holds_on_32_bit(sizeof(EFI_LOADED_IMAGE_PROTOCOL), size_t{64}));

} // namespace
