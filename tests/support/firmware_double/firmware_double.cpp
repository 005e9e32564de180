/*
 * Builds a system table whose function pointers lead back into one C++ object. Each installed slot
 * holds a trampoline that finds the active double and calls dispatch, which asks the gate first
 * and then runs the hook stored under the slot's name. install_models sets the hooks that pass
 * calls on to the models or to the two services implemented here. The constructor publishes the
 * table in the global system_table and the destructor puts the previous one back, so code under
 * test must run while the double lives.
 */
#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace pelko::testing {
namespace {

// A firmware service gets no context argument, so the trampolines can reach their double only
// through this pointer.
firmware_double* active_double = nullptr;

// Not const, since FirmwareVendor points to writable CHAR16.
CHAR16 vendor_name[] = u"Pelko firmware double";

template <typename Table>
void fill_header(EFI_TABLE_HEADER& header, UINT64 signature) {
    header.Signature = signature;
    header.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
    // The size of the whole table, not of the header alone.
    header.HeaderSize = sizeof(Table);
}

} // namespace

// Splits a slot's function pointer type into result and arguments, so that call has exactly the
// signature the slot needs. Slot is a template argument, which gives two services of the same type
// separate functions.
template <typename R, typename... A>
struct firmware_double::trampoline<R (*)(A...)> {
    template <auto Slot>
    static R EFIAPI call(A... args) {
        return active().dispatch<Slot, R, A...>(args...);
    }
};

// Matches variadic services such as InstallMultipleProtocolInterfaces. Only the named arguments go
// on to dispatch; those passed after them are not read.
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
    // A call the gate answers never reaches its hook, so the models stay untouched. answer_as
    // gives the status the slot's own result type, since not every service returns EFI_STATUS
    // (RaiseTPL returns a TPL).
    if (const auto answer = gate_.enter(name, kind)) {
        return answer_as<R>(*answer);
    }
    const auto hook = hooks_.find(name);
    if (hook == hooks_.end()) {
        ADD_FAILURE() << "unexpected firmware call " << name;
        return answer_as<R>(EFI_UNSUPPORTED);
    }
    // Hooks are held type-erased under the slot's name, so the one found here must have been made
    // for this same Slot, or the cast is wrong.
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
    // A service left out of this list gets no trampoline, so a call to it would bypass both the
    // gate and the report of unexpected calls.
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

    // Comes after the tables and hooks are complete, since trampolines use them from here on.
    active_double = this;
    previous_table_ = system_table;
    system_table = &table_;
}

firmware_double::~firmware_double() {
    system_table = previous_table_;
    // A double that is no longer the active one must not clear the pointer of the one that is.
    if (active_double == this) {
        active_double = nullptr;
    }
}

// Binds a slot to a member function of a model. The hook holds the model by reference, so the
// model must live as long as the hook; those passed below are members of this object or the object
// itself.
template <auto Slot, typename Model, typename Method>
void firmware_double::serve(Model& model, Method method) {
    on<Slot>([&model, method](auto... args) { return (model.*method)(args...); });
}

// Slots that get no hook here, such as RaiseTPL or CopyMem, fail the test in dispatch unless one
// is set for them.
void firmware_double::install_models() {
    using B = EFI_BOOT_SERVICES;
    using R = EFI_RUNTIME_SERVICES;
    serve<&B::AllocatePages>(memory_, &memory_model::allocate_pages);
    serve<&B::FreePages>(memory_, &memory_model::free_pages);
    serve<&B::GetMemoryMap>(memory_, &memory_model::get_memory_map);
    serve<&B::AllocatePool>(memory_, &memory_model::allocate_pool);
    serve<&B::FreePool>(memory_, &memory_model::free_pool);

    serve<&B::CreateEvent>(events_, &event_model::create_event);
    serve<&B::SetTimer>(events_, &event_model::set_timer);
    serve<&B::WaitForEvent>(events_, &event_model::wait_for_event);
    serve<&B::SignalEvent>(events_, &event_model::signal_event);
    serve<&B::CheckEvent>(events_, &event_model::check_event);
    serve<&B::CloseEvent>(events_, &event_model::close_event);
    serve<&B::Stall>(events_, &event_model::stall);

    serve<&B::HandleProtocol>(handles_, &handle_database::handle_protocol);
    serve<&B::LocateHandle>(handles_, &handle_database::locate_handle);
    serve<&B::LocateProtocol>(handles_, &handle_database::locate_protocol);
    serve<&B::LocateDevicePath>(handles_, &handle_database::locate_device_path);
    serve<&B::DisconnectController>(handles_, &handle_database::disconnect_controller);

    serve<&B::InstallConfigurationTable>(tables_, &configuration_tables::install);
    serve<&B::ExitBootServices>(*this, &firmware_double::exit_boot_services);

    serve<&R::GetVariable>(variables_, &variable_store::get_variable);
    serve<&R::SetVirtualAddressMap>(*this, &firmware_double::set_virtual_address_map);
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
    // A stale key is an ordinary refusal, not a test failure: a caller is expected to fetch the
    // map again and retry. Being checked first, it uses up none of the planned refusals.
    if (map_key != memory_.map_key()) {
        return EFI_INVALID_PARAMETER;
    }
    // With exit_refusals_ at 2, two calls with a current key are refused and the third succeeds.
    // Each refusal also changes the map, as firmware may during a failed attempt.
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
    // The map must have the stride and version of the firmware's own. Comparing descriptor_size
    // with the struct size first also keeps a zero out of the modulo.
    if (map == nullptr || descriptor_size != memory_.descriptor_size() ||
        version != memory_.descriptor_version() || descriptor_size < sizeof(*map) ||
        map_size % descriptor_size != 0) {
        return EFI_INVALID_PARAMETER;
    }
    virtual_address_map given{descriptor_size, version, {}};
    // The step is descriptor_size, which may exceed the struct: 144 bytes at a stride of 48 give
    // offsets 0, 48 and 96. memcpy needs no alignment of the buffer.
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
        // One descriptor must match the region's start and length and carry the runtime bit; a
        // region split over two descriptors is refused.
        for (const auto& d : given.descriptors) {
            mapped = mapped || (d.PhysicalStart == region.PhysicalStart &&
                                d.NumberOfPages == region.NumberOfPages &&
                                (d.Attribute & EFI_MEMORY_RUNTIME) != 0);
        }
        if (!mapped) {
            return EFI_NO_MAPPING;
        }
    }
    // Stored only on success, so a refused call can be repeated; once set, further calls get
    // EFI_UNSUPPORTED.
    virtual_map_ = std::move(given);
    return EFI_SUCCESS;
}

EFI_STATUS firmware_double::unexpected_protocol_call(std::string_view name) {
    // The gate goes first, so an injected failure of this member is returned without failing the
    // test.
    if (const auto answer = gate_.enter(name, call_kind::protocol_member)) {
        return *answer;
    }
    ADD_FAILURE() << "unexpected protocol call " << name;
    return EFI_UNSUPPORTED;
}

ledger firmware_double::outstanding() const {
    // The values fill ledger by position, so their order must follow its declaration.
    return {memory_.allocated_pages(), memory_.pool(), events_.open_events(),
            tables_.installed_since_start()};
}

} // namespace pelko::testing
