// One typed helper per boot service the UEFI side calls. Each reads system_table afresh and
// returns a status; the protocol helpers take their GUID from protocol_guid<P>, and the
// helpers that hand out an interface, a pool buffer or an event write it only on success.
// So no call site spells a GUID, casts a void** or sees a raw EFI_STATUS:
//     EFI_LOADED_IMAGE_PROTOCOL* image;
//     status s = handle_protocol(image_handle, &image);
// Releases (FreePool, FreePages, CloseEvent) return nothing: no routine can do anything
// about a failed release, and none looks at its status.
#pragma once

#include "efi_boot_services.h"
#include "efi_device_path.h"
#include "efi_guid.h"
#include "efi_memory.h"
#include "efi_status.h"
#include "system_table.h"

namespace pelko::efi {

inline EFI_BOOT_SERVICES* boot_services() {
    return system_table->BootServices;
}

// Pages and the memory map.

inline status allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                             EFI_PHYSICAL_ADDRESS* memory) {
    return boot_services()->AllocatePages(type, memory_type, pages, memory);
}

inline void free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    (void)boot_services()->FreePages(memory, pages);
}

inline status get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                             UINTN* descriptor_size, UINT32* descriptor_version) {
    return boot_services()->GetMemoryMap(map_size, map, map_key, descriptor_size,
                                         descriptor_version);
}

// Pool memory, typed: allocate_pool(EfiLoaderData, 16, &record) with any record pointer.

template <typename T>
status allocate_pool(EFI_MEMORY_TYPE type, UINTN size, T** buffer) {
    VOID* raw = nullptr;
    const status s = boot_services()->AllocatePool(type, size, &raw);
    if (s.is_success()) {
        *buffer = static_cast<T*>(raw);
    }
    return s;
}

inline void free_pool(VOID* buffer) {
    (void)boot_services()->FreePool(buffer);
}

// Events and time.

// An event without a notification function: a timer, or one only waited for.
inline status create_event(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT* event) {
    EFI_EVENT created = nullptr;
    const status s = boot_services()->CreateEvent(type, notify_tpl, nullptr, nullptr, &created);
    if (s.is_success()) {
        *event = created;
    }
    return s;
}

inline status set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time) {
    return boot_services()->SetTimer(event, type, trigger_time);
}

inline status wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index) {
    return boot_services()->WaitForEvent(count, events, index);
}

inline void close_event(EFI_EVENT event) {
    (void)boot_services()->CloseEvent(event);
}

inline status stall(UINTN microseconds) {
    return boot_services()->Stall(microseconds);
}

// Protocols and handles.

// The interface of protocol P on handle.
template <typename P>
status handle_protocol(EFI_HANDLE handle, P** interface) {
    const EFI_GUID guid = protocol_guid<P>;
    VOID* raw = nullptr;
    const status s = boot_services()->HandleProtocol(handle, &guid, &raw);
    if (s.is_success()) {
        *interface = static_cast<P*>(raw);
    }
    return s;
}

// Whether handle carries protocol P, for markers without an interface of their own
// (console_out_device).
template <typename P>
status handle_supports(EFI_HANDLE handle) {
    const EFI_GUID guid = protocol_guid<P>;
    VOID* ignored = nullptr;
    return boot_services()->HandleProtocol(handle, &guid, &ignored);
}

// The first interface of protocol P in the firmware's handle database.
template <typename P>
status locate_protocol(P** interface) {
    const EFI_GUID guid = protocol_guid<P>;
    VOID* raw = nullptr;
    const status s = boot_services()->LocateProtocol(&guid, nullptr, &raw);
    if (s.is_success()) {
        *interface = static_cast<P*>(raw);
    }
    return s;
}

// The handles that carry protocol P (LocateHandle ByProtocol). buffer_size is in and out in
// bytes: with too small a buffer (NULL and 0 included) the firmware answers
// EFI_BUFFER_TOO_SMALL with the size it needs; without any such handle EFI_NOT_FOUND.
template <typename P>
status locate_handle(UINTN* buffer_size, EFI_HANDLE* buffer) {
    const EFI_GUID guid = protocol_guid<P>;
    return boot_services()->LocateHandle(ByProtocol, &guid, nullptr, buffer_size, buffer);
}

// The handle with protocol P whose device path is the longest prefix of *path; *path is
// advanced past the nodes that matched.
template <typename P>
status locate_device_path(EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
    const EFI_GUID guid = protocol_guid<P>;
    return boot_services()->LocateDevicePath(&guid, path, device);
}

// Detaches every driver from controller (no particular driver, no particular child).
inline status disconnect_controller(EFI_HANDLE controller) {
    return boot_services()->DisconnectController(controller, nullptr, nullptr);
}

// Configuration tables: adds, replaces, or with table NULL removes the entry of guid.

inline status install_configuration_table(const EFI_GUID& guid, VOID* table) {
    return boot_services()->InstallConfigurationTable(&guid, table);
}

// The end of boot services.

inline status exit_boot_services(EFI_HANDLE image_handle, UINTN map_key) {
    return boot_services()->ExitBootServices(image_handle, map_key);
}

} // namespace pelko::efi
