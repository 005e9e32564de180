#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace pelko::testing {
namespace {

firmware_double* active_double = nullptr;

CHAR16 vendor_name[] = u"Pelko firmware double";

template <typename Table>
void fill_header(EFI_TABLE_HEADER& header, UINT64 signature) {
    header.Signature = signature;
    header.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
    header.HeaderSize = sizeof(Table);
}

} // namespace

template <typename R, typename... A>
struct firmware_double::trampoline<R (*)(A...)> {
    template <auto Slot>
    static R EFIAPI call(A... args) {
        return active().dispatch<Slot, R, A...>(args...);
    }
};

template <typename R, typename... A>
struct firmware_double::trampoline<R (*)(A..., ...)> {
    template <auto Slot>
    static R EFIAPI call(A... args, ...) {
        return active().dispatch<Slot, R, A...>(args...);
    }
};

template <auto Slot, typename R, typename... A>
R firmware_double::dispatch(A... args) {
    const std::string_view name = slot_name<Slot>();
    constexpr call_kind kind = std::is_same_v<slot_table<Slot>, EFI_RUNTIME_SERVICES>
                                   ? call_kind::runtime_service
                                   : call_kind::boot_service;
    if (const auto answer = gate_.enter(name, kind)) {
        return answer_as<R>(*answer);
    }
    const auto hook = hooks_.find(name);
    if (hook == hooks_.end()) {
        ADD_FAILURE() << "unexpected firmware call " << name;
        return answer_as<R>(EFI_UNSUPPORTED);
    }
    return (*static_cast<service_hook<Slot>*>(hook->second.get()))(args...);
}

template <auto Slot>
void firmware_double::install(slot_table<Slot>& table) {
    table.*Slot = &trampoline<slot_function<Slot>>::template call<Slot>;
}

template <auto... Slots, typename Table>
void firmware_double::install_all(Table& table) {
    (install<Slots>(table), ...);
}

firmware_double::firmware_double() {
    if (active_double != nullptr) {
        ADD_FAILURE() << "a second firmware double while one is active";
    }

    using B = EFI_BOOT_SERVICES;
    install_all<&B::RaiseTPL, &B::RestoreTPL, &B::AllocatePages, &B::FreePages, &B::GetMemoryMap,
                &B::AllocatePool, &B::FreePool, &B::CreateEvent, &B::SetTimer, &B::WaitForEvent,
                &B::SignalEvent, &B::CloseEvent, &B::CheckEvent, &B::InstallProtocolInterface,
                &B::ReinstallProtocolInterface, &B::UninstallProtocolInterface, &B::HandleProtocol,
                &B::RegisterProtocolNotify, &B::LocateHandle, &B::LocateDevicePath,
                &B::InstallConfigurationTable, &B::LoadImage, &B::StartImage, &B::Exit,
                &B::UnloadImage, &B::ExitBootServices, &B::GetNextMonotonicCount, &B::Stall,
                &B::SetWatchdogTimer, &B::ConnectController, &B::DisconnectController,
                &B::OpenProtocol, &B::CloseProtocol, &B::OpenProtocolInformation,
                &B::ProtocolsPerHandle, &B::LocateHandleBuffer, &B::LocateProtocol,
                &B::InstallMultipleProtocolInterfaces, &B::UninstallMultipleProtocolInterfaces,
                &B::CalculateCrc32, &B::CopyMem, &B::SetMem, &B::CreateEventEx>(boot_);
    fill_header<EFI_BOOT_SERVICES>(boot_.Hdr, EFI_BOOT_SERVICES_SIGNATURE);

    using R = EFI_RUNTIME_SERVICES;
    install_all<&R::GetTime, &R::SetTime, &R::GetWakeupTime, &R::SetWakeupTime,
                &R::SetVirtualAddressMap, &R::ConvertPointer, &R::GetVariable,
                &R::GetNextVariableName, &R::SetVariable, &R::GetNextHighMonotonicCount,
                &R::ResetSystem, &R::UpdateCapsule, &R::QueryCapsuleCapabilities,
                &R::QueryVariableInfo>(runtime_);
    fill_header<EFI_RUNTIME_SERVICES>(runtime_.Hdr, EFI_RUNTIME_SERVICES_SIGNATURE);

    fill_header<EFI_SYSTEM_TABLE>(table_.Hdr, EFI_SYSTEM_TABLE_SIGNATURE);
    table_.FirmwareVendor = vendor_name;
    table_.FirmwareRevision = 0x10000;
    table_.ConIn = events_.console_input();
    table_.ConOut = console_.protocol();
    table_.StdErr = standard_error_.protocol();
    table_.BootServices = &boot_;
    table_.RuntimeServices = &runtime_;

    install_models();

    active_double = this;
    previous_table_ = system_table;
    system_table = &table_;
}

firmware_double::~firmware_double() {
    system_table = previous_table_;
    if (active_double == this) {
        active_double = nullptr;
    }
}

void firmware_double::install_models() {
    using B = EFI_BOOT_SERVICES;
    using R = EFI_RUNTIME_SERVICES;
    memory_model& m = memory_;
    on<&B::AllocatePages>([&m](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                               EFI_PHYSICAL_ADDRESS* memory) {
        return m.allocate_pages(type, memory_type, pages, memory);
    });
    on<&B::FreePages>(
        [&m](EFI_PHYSICAL_ADDRESS memory, UINTN pages) { return m.free_pages(memory, pages); });
    on<&B::GetMemoryMap>([&m](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
                              UINTN* descriptor_size, UINT32* version) {
        return m.get_memory_map(size, map, key, descriptor_size, version);
    });
    on<&B::AllocatePool>([&m](EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
        return m.allocate_pool(type, size, buffer);
    });
    on<&B::FreePool>([&m](VOID* buffer) { return m.free_pool(buffer); });

    event_model& e = events_;
    on<&B::CreateEvent>(
        [&e](UINT32 type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, VOID* context, EFI_EVENT* event) {
            return e.create_event(type, tpl, notify, context, event);
        });
    on<&B::SetTimer>([&e](EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger) {
        return e.set_timer(event, type, trigger);
    });
    on<&B::WaitForEvent>([&e](UINTN count, EFI_EVENT* events, UINTN* index) {
        return e.wait_for_event(count, events, index);
    });
    on<&B::SignalEvent>([&e](EFI_EVENT event) { return e.signal_event(event); });
    on<&B::CheckEvent>([&e](EFI_EVENT event) { return e.check_event(event); });
    on<&B::CloseEvent>([&e](EFI_EVENT event) { return e.close_event(event); });
    on<&B::Stall>([&e](UINTN us) { return e.stall(us); });

    handle_database& h = handles_;
    on<&B::HandleProtocol>([&h](EFI_HANDLE handle, const EFI_GUID* guid, VOID** interface) {
        return h.handle_protocol(handle, guid, interface);
    });
    on<&B::LocateHandle>(
        [&h](EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* guid, VOID* key, UINTN* size,
             EFI_HANDLE* buffer) { return h.locate_handle(type, guid, key, size, buffer); });
    on<&B::LocateProtocol>([&h](const EFI_GUID* guid, VOID* registration, VOID** interface) {
        return h.locate_protocol(guid, registration, interface);
    });
    on<&B::LocateDevicePath>(
        [&h](const EFI_GUID* guid, EFI_DEVICE_PATH_PROTOCOL** path, EFI_HANDLE* device) {
            return h.locate_device_path(guid, path, device);
        });
    on<&B::DisconnectController>([&h](EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child) {
        return h.disconnect_controller(controller, driver, child);
    });

    configuration_tables& t = tables_;
    on<&B::InstallConfigurationTable>(
        [&t](const EFI_GUID* guid, VOID* table) { return t.install(guid, table); });

    on<&B::ExitBootServices>(
        [this](EFI_HANDLE image, UINTN key) { return exit_boot_services(image, key); });

    const variable_store& v = variables_;
    on<&R::GetVariable>(
        [&v](const CHAR16* name, const EFI_GUID* vendor, UINT32* attributes, UINTN* size,
             VOID* data) { return v.get_variable(name, vendor, attributes, size, data); });
    on<&R::SetVirtualAddressMap>(
        [this](UINTN size, UINTN descriptor_size, UINT32 version, EFI_MEMORY_DESCRIPTOR* map) {
            return set_virtual_address_map(size, descriptor_size, version, map);
        });
}

firmware_double& firmware_double::active() {
    if (active_double == nullptr) {
        // No test can go on from here: the caller expects a firmware's answer.
        std::fputs("a firmware call without an active firmware double\n", stderr);
        std::abort();
    }
    return *active_double;
}

EFI_STATUS firmware_double::exit_boot_services(EFI_HANDLE image, UINTN map_key) {
    if (handles_.image_handle() != nullptr && image != handles_.image_handle()) {
        ADD_FAILURE() << "ExitBootServices with a handle that is not the image's";
        return EFI_INVALID_PARAMETER;
    }
    if (map_key != memory_.map_key()) {
        return EFI_INVALID_PARAMETER;
    }
    if (exit_refusals_ > 0) {
        --exit_refusals_;
        memory_.change_map();
        return EFI_INVALID_PARAMETER;
    }
    gate_.end_boot_services();
    return EFI_SUCCESS;
}

EFI_STATUS firmware_double::set_virtual_address_map(UINTN map_size, UINTN descriptor_size,
                                                    UINT32 version, EFI_MEMORY_DESCRIPTOR* map) {
    if (gate_.phase() != firmware_phase::boot_services_ended) {
        ADD_FAILURE() << "SetVirtualAddressMap before boot services ended";
        return EFI_UNSUPPORTED;
    }
    if (virtual_map_) {
        return EFI_UNSUPPORTED; // the firmware runs with virtual addresses already
    }
    if (map == nullptr || descriptor_size != memory_.descriptor_size() ||
        version != memory_.descriptor_version() || descriptor_size < sizeof(*map) ||
        map_size % descriptor_size != 0) {
        return EFI_INVALID_PARAMETER;
    }
    virtual_address_map given{descriptor_size, version, {}};
    for (UINTN at = 0; at < map_size; at += descriptor_size) {
        EFI_MEMORY_DESCRIPTOR d;
        std::memcpy(&d, reinterpret_cast<const UINT8*>(map) + at, sizeof d);
        given.descriptors.push_back(d);
    }
    // Every runtime region of the firmware's map needs its virtual address.
    for (const auto& region : memory_.map()) {
        if ((region.Attribute & EFI_MEMORY_RUNTIME) == 0) {
            continue;
        }
        bool mapped = false;
        for (const auto& d : given.descriptors) {
            mapped = mapped || (d.PhysicalStart == region.PhysicalStart &&
                                d.NumberOfPages == region.NumberOfPages &&
                                (d.Attribute & EFI_MEMORY_RUNTIME) != 0);
        }
        if (!mapped) {
            return EFI_NO_MAPPING;
        }
    }
    virtual_map_ = std::move(given);
    return EFI_SUCCESS;
}

EFI_STATUS firmware_double::unexpected_protocol_call(std::string_view name) {
    if (const auto answer = gate_.enter(name, call_kind::protocol_member)) {
        return *answer;
    }
    ADD_FAILURE() << "unexpected protocol call " << name;
    return EFI_UNSUPPORTED;
}

ledger firmware_double::outstanding() const {
    return {memory_.allocated_pages(), memory_.pool(), events_.open_events(),
            tables_.installed_since_start()};
}

} // namespace pelko::testing
