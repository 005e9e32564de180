// A small model of a UEFI firmware for unit and host tests of the UEFI side. It owns a
// system table with boot- and runtime-service tables and consoles, and installs itself as
// system_table for its lifetime.
//
// How a test sets up a firmware:
//
//     firmware_double fw;                                  // no memory, handles or tables yet
//     UINT64 ram = fw.memory().add_memory(0x1000, 64 << 20);  // 64 MiB of real memory, at an
//                                                          // arena offset the test chooses
//     fw.memory().set_descriptor_size(48);                 // as much real firmware reports
//     EFI_HANDLE image = fw.handles().create_image(u"dtb=a.dtb quiet", volume_handle);
//     fw.tables().preinstall(EFI_DTB_TABLE_GUID, tree);    // the firmware's own tables
//     fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, attributes, {1});
//     fw.events().queue_key({0, u'y'}, microseconds(2'000'000));  // a key after 2 s
//     rng_double rng(fw);                                  // a protocol double (their files)
//     fw.fail_call("AllocatePool", 3, EFI_OUT_OF_RESOURCES);  // the 3rd AllocatePool fails
//     ... run the code under test against system_table ...
//     EXPECT_EQ(fw.console().text(), u"...");
//     EXPECT_TRUE(fw.nothing_outstanding());               // nothing leaked
//
// Every call is recorded by name in order (services by their own names, console and
// protocol members as "ConOut.OutputString", "GOP.SetMode"), and fw.fail_call() makes the
// chosen occurrence of any of them return a status without doing anything else;
// fail_each_call() (failure_replay.h) runs a scenario once per call with that call failed.
// The firmware's rule is enforced: from the first ExitBootServices call on, any boot service
// but GetMemoryMap and ExitBootServices, any console output and any protocol member fails the
// test; once boot services have ended only runtime services are allowed.
//
// Modelled services: AllocatePages, FreePages, GetMemoryMap, AllocatePool, FreePool
// (memory_model.h); CreateEvent, SetTimer, WaitForEvent, SignalEvent, CheckEvent, CloseEvent,
// Stall and ConIn (event_model.h); HandleProtocol, LocateHandle, LocateProtocol,
// LocateDevicePath, DisconnectController (handle_database.h); InstallConfigurationTable
// (configuration_tables.h); GetVariable (variable_store.h); ExitBootServices and
// SetVirtualAddressMap (here). Any other service fails the test as unexpected, unless the
// test gives it a behaviour with on<>(), which also replaces a model for one test.
#pragma once

#include "call_gate.h"
#include "call_log.h"
#include "configuration_tables.h"
#include "console_double.h"
#include "efi_system_table.h"
#include "event_model.h"
#include "handle_database.h"
#include "ledger.h"
#include "memory_model.h"
#include "service_slots.h"
#include "status_printer.h"
#include "variable_store.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::testing {

// The map SetVirtualAddressMap was given, descriptor by descriptor.
struct virtual_address_map {
    UINTN descriptor_size;
    UINT32 descriptor_version;
    std::vector<EFI_MEMORY_DESCRIPTOR> descriptors;
};

class firmware_double {
  public:
    firmware_double();
    ~firmware_double();
    firmware_double(const firmware_double&) = delete;
    firmware_double& operator=(const firmware_double&) = delete;

    // The double whose tables system_table points at; the test fails without one.
    static firmware_double& active();

    EFI_SYSTEM_TABLE* table() { return &table_; }
    EFI_BOOT_SERVICES* boot_services() { return &boot_; }
    EFI_RUNTIME_SERVICES* runtime_services() { return &runtime_; }
    console_double& console() { return console_; }
    console_double& standard_error() { return standard_error_; }

    // The models.
    memory_model& memory() { return memory_; }
    event_model& events() { return events_; }
    handle_database& handles() { return handles_; }
    configuration_tables& tables() { return tables_; }
    variable_store& variables() { return variables_; }

    // The next `times` ExitBootServices calls with the right key are refused with
    // EFI_INVALID_PARAMETER, the firmware's map changing meanwhile (a new key).
    void refuse_exit(std::size_t times) { exit_refusals_ = times; }
    firmware_phase phase() const { return gate_.phase(); }
    // What SetVirtualAddressMap was given, once it succeeded.
    const std::optional<virtual_address_map>& virtual_map() const { return virtual_map_; }

    // Failure injection by name: the occurrence-th call (1 = the first of this double's
    // life) returns status and does nothing else; fail_calls: every call from now on.
    void fail_call(std::string_view name, std::size_t occurrence, EFI_STATUS status) {
        gate_.fail(name, occurrence, status);
    }
    void fail_calls(std::string_view name, EFI_STATUS status) { gate_.fail_every(name, status); }
    template <auto Slot>
    void fail(EFI_STATUS status) {
        fail_calls(slot_name<Slot>(), status);
    }

    // Gives one boot or runtime service its behaviour for the rest of the test, in place of
    // the model, e.g.
    //   fw.on<&EFI_BOOT_SERVICES::Stall>([](UINTN) { return EFI_SUCCESS; });
    template <auto Slot>
    void on(service_hook<Slot> hook) {
        hooks_[std::string(slot_name<Slot>())] =
            std::make_shared<service_hook<Slot>>(std::move(hook));
    }
    // Takes a service's behaviour away: it is unexpected from then on.
    template <auto Slot>
    void forget() {
        hooks_.erase(std::string(slot_name<Slot>()));
    }

    // For protocol doubles (protocol_double.h): every member call starts with
    //     if (auto answer = fw.protocol_call("GOP.SetMode")) return *answer;
    // which records it and applies the phase rules and injected failures; a member the double
    // does not model is unexpected_member<"GOP.Blt"> (unexpected_member.h), which returns
    // fw.unexpected_protocol_call("GOP.Blt").
    std::optional<EFI_STATUS> protocol_call(std::string_view name) {
        return gate_.enter(name, call_kind::protocol_member);
    }
    EFI_STATUS unexpected_protocol_call(std::string_view name);

    // What the code under test holds now, and the one-line assertions over it.
    ledger outstanding() const;
    ::testing::AssertionResult nothing_outstanding() const { return nothing_in(outstanding()); }
    ::testing::AssertionResult
    nothing_outstanding_but(std::initializer_list<EFI_GUID> tables) const {
        return nothing_in_but(outstanding(), tables);
    }

    // Every call so far, services, consoles and protocol members, in order.
    const call_log& log() const { return gate_.log(); }
    std::size_t calls_of(std::string_view name) const { return gate_.occurrences(name); }

  private:
    template <auto Slot, typename R, typename... A>
    R dispatch(A... args);
    template <auto Slot>
    void install(slot_table<Slot>& table);
    template <auto... Slots, typename Table>
    void install_all(Table& table);
    // Gives the service in Slot the behaviour of model's method, called with its arguments.
    template <auto Slot, typename Model, typename Method>
    void serve(Model& model, Method method);
    void install_models();

    EFI_STATUS exit_boot_services(EFI_HANDLE image, UINTN map_key);
    EFI_STATUS set_virtual_address_map(UINTN map_size, UINTN descriptor_size, UINT32 version,
                                       EFI_MEMORY_DESCRIPTOR* map);

    template <typename Fn>
    struct trampoline;

    EFI_SYSTEM_TABLE table_{};
    EFI_BOOT_SERVICES boot_{};
    EFI_RUNTIME_SERVICES runtime_{};
    call_gate gate_;
    console_double console_{"ConOut", gate_};
    console_double standard_error_{"StdErr", gate_};
    memory_model memory_;
    event_model events_{gate_};
    handle_database handles_{&table_};
    configuration_tables tables_{table_};
    variable_store variables_{gate_};
    std::size_t exit_refusals_ = 0;
    std::optional<virtual_address_map> virtual_map_;
    std::map<std::string, std::shared_ptr<void>, std::less<>> hooks_;
    EFI_SYSTEM_TABLE* previous_table_ = nullptr;
};

} // namespace pelko::testing
