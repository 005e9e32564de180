// A stand-in for the firmware in unit and host tests: it owns a system table with its boot-
// and runtime-service tables and consoles, and installs itself as system_table for its
// lifetime. Every service call is recorded by name. A service does what the test's hook for
// it says; a service the test gave no hook fails the test and returns EFI_UNSUPPORTED, so
// a firmware call nobody expected cannot pass unnoticed.
//
// It grows by models: a model of some firmware function (pages, pool, the memory map,
// protocols, configuration tables, events, variables) installs hooks for its services with
// on<>(), keeps its own record of what was allocated, installed or freed, and offers the
// test its accounting and its points of failure, as console_double does for ConOut.
#pragma once

#include "call_log.h"
#include "console_double.h"
#include "efi_system_table.h"
#include "service_slots.h"
#include "status_printer.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pelko::testing {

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

    // Gives one boot or runtime service its behaviour for the rest of the test, e.g.
    //   fw.on<&EFI_BOOT_SERVICES::Stall>([](UINTN) { return EFI_SUCCESS; });
    template <auto Slot>
    void on(service_hook<Slot> hook) {
        hooks_[std::string(slot_name<Slot>())] =
            std::make_shared<service_hook<Slot>>(std::move(hook));
    }
    // Makes a service return status whatever its arguments: the simplest failure to inject.
    template <auto Slot>
    void fail(EFI_STATUS status) {
        on<Slot>([status](auto...) { return status; });
    }
    // Takes a hook away again: the service is unexpected from then on.
    template <auto Slot>
    void forget() {
        hooks_.erase(std::string(slot_name<Slot>()));
    }

    // Every call so far, services and protocol members, in order.
    const call_log& log() const { return log_; }
    std::size_t calls_of(std::string_view name) const { return log_.count(name); }

  private:
    template <auto Slot, typename R, typename... A>
    R dispatch(A... args);
    template <auto Slot>
    void install(slot_table<Slot>& table);
    template <auto... Slots, typename Table>
    void install_all(Table& table);

    template <typename Fn>
    struct trampoline;

    EFI_SYSTEM_TABLE table_{};
    EFI_BOOT_SERVICES boot_{};
    EFI_RUNTIME_SERVICES runtime_{};
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL input_{};
    call_log log_;
    console_double console_{"ConOut", &log_};
    console_double standard_error_{"StdErr", &log_};
    std::map<std::string, std::shared_ptr<void>, std::less<>> hooks_;
    EFI_SYSTEM_TABLE* previous_table_ = nullptr;
};

} // namespace pelko::testing
