/*
 * Supplies the names by which slot_name() labels a service. It turns a slot's offset into an index
 * and looks that up in the span returned here, so the order of the strings must match the order of
 * the table's members.
 */
#include "service_slots.h"

#include <array>

namespace pelko::testing {
namespace {

// "Reserved" holds index 17 for the table's unused pointer between HandleProtocol and
// RegisterProtocolNotify; without it each later service would take its neighbour's name.
constexpr std::array<std::string_view, 44> boot_service_names = {
    "RaiseTPL",
    "RestoreTPL",
    "AllocatePages",
    "FreePages",
    "GetMemoryMap",
    "AllocatePool",
    "FreePool",
    "CreateEvent",
    "SetTimer",
    "WaitForEvent",
    "SignalEvent",
    "CloseEvent",
    "CheckEvent",
    "InstallProtocolInterface",
    "ReinstallProtocolInterface",
    "UninstallProtocolInterface",
    "HandleProtocol",
    "Reserved",
    "RegisterProtocolNotify",
    "LocateHandle",
    "LocateDevicePath",
    "InstallConfigurationTable",
    "LoadImage",
    "StartImage",
    "Exit",
    "UnloadImage",
    "ExitBootServices",
    "GetNextMonotonicCount",
    "Stall",
    "SetWatchdogTimer",
    "ConnectController",
    "DisconnectController",
    "OpenProtocol",
    "CloseProtocol",
    "OpenProtocolInformation",
    "ProtocolsPerHandle",
    "LocateHandleBuffer",
    "LocateProtocol",
    "InstallMultipleProtocolInterfaces",
    "UninstallMultipleProtocolInterfaces",
    "CalculateCrc32",
    "CopyMem",
    "SetMem",
    "CreateEventEx",
};

constexpr std::array<std::string_view, 14> runtime_service_names = {
    "GetTime",
    "SetTime",
    "GetWakeupTime",
    "SetWakeupTime",
    "SetVirtualAddressMap",
    "ConvertPointer",
    "GetVariable",
    "GetNextVariableName",
    "SetVariable",
    "GetNextHighMonotonicCount",
    "ResetSystem",
    "UpdateCapsule",
    "QueryCapsuleCapabilities",
    "QueryVariableInfo",
};

// Ties the number of names to the size of the table. The order is not checked here and has to be
// kept by hand.
static_assert(sizeof(EFI_BOOT_SERVICES) ==
              sizeof(EFI_TABLE_HEADER) + boot_service_names.size() * sizeof(void*));
static_assert(sizeof(EFI_RUNTIME_SERVICES) ==
              sizeof(EFI_TABLE_HEADER) + runtime_service_names.size() * sizeof(void*));

} // namespace

// The pointer only selects the overload and is not read; the span stays valid because the array
// has static storage.
std::span<const std::string_view> service_names(const EFI_BOOT_SERVICES*) {
    return boot_service_names;
}

std::span<const std::string_view> service_names(const EFI_RUNTIME_SERVICES*) {
    return runtime_service_names;
}

} // namespace pelko::testing
