#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

EFI_STATUS EFIAPI refuse_input_reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, BOOLEAN) {
    ADD_FAILURE() << "unexpected console call ConIn.Reset";
    return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI refuse_read_key(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY*) {
    ADD_FAILURE() << "unexpected console call ConIn.ReadKeyStroke";
    return EFI_UNSUPPORTED;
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
    log_.record(name);
    const auto hook = hooks_.find(name);
    if (hook == hooks_.end()) {
        ADD_FAILURE() << "unexpected firmware call " << name;
        return refused_result<R>();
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

    input_.Reset = &refuse_input_reset;
    input_.ReadKeyStroke = &refuse_read_key;

    fill_header<EFI_SYSTEM_TABLE>(table_.Hdr, EFI_SYSTEM_TABLE_SIGNATURE);
    table_.FirmwareVendor = vendor_name;
    table_.FirmwareRevision = 0x10000;
    table_.ConIn = &input_;
    table_.ConOut = console_.protocol();
    table_.StdErr = standard_error_.protocol();
    table_.BootServices = &boot_;
    table_.RuntimeServices = &runtime_;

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

firmware_double& firmware_double::active() {
    if (active_double == nullptr) {
        // No test can go on from here: the caller expects a firmware's answer.
        std::fputs("a firmware call without an active firmware double\n", stderr);
        std::abort();
    }
    return *active_double;
}

} // namespace pelko::testing
