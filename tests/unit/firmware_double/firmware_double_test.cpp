// The firmware double itself: a fault here would let a test of the UEFI side pass on a call
// nobody expected, or record calls under the wrong name.
#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pelko::testing::firmware_double;

// Tests the double's own plumbing: how it installs its tables, names and logs calls, and lets a
// test replace a service. A service slot is selected by member pointer and can get a hook, a fixed
// status, or nothing, in which case an unmodelled call fails the test under its own name and
// returns EFI_UNSUPPORTED. The same log records calls to both service tables and to the console.
// The helper here views a table as an array of pointers after its header and returns the indices
// of the null ones.
template <typename Table>
std::vector<size_t> empty_slots(const Table& table) {
    // This works only while every member after the header is pointer-sized, as it is in the boot
    // and runtime service tables.
    const auto* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&table) +
                                                       sizeof(EFI_TABLE_HEADER));
    std::vector<size_t> empty;
    for (size_t i = 0; i < (sizeof(Table) - sizeof(EFI_TABLE_HEADER)) / sizeof(void*); ++i) {
        if (slots[i] == nullptr) {
            empty.push_back(i);
        }
    }
    return empty;
}

TEST(FirmwareDouble, InstallsItsTableForItsLifetime) {
    // The earlier pointer is saved rather than assumed to be null, so the last check holds
    // whatever was installed before.
    EFI_SYSTEM_TABLE* const before = system_table;
    {
        firmware_double fw;
        EXPECT_EQ(system_table, fw.table());
        EXPECT_EQ(system_table->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
        EXPECT_EQ(system_table->BootServices->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
        EXPECT_EQ(system_table->RuntimeServices->Hdr.Signature, EFI_RUNTIME_SERVICES_SIGNATURE);
        EXPECT_EQ(system_table->ConOut, fw.console().protocol());
    }
    EXPECT_EQ(system_table, before);
}

TEST(FirmwareDouble, FillsEveryServiceSlot) {
    firmware_double fw;
    // Slots count from zero after the header, so HandleProtocol is 16 and RegisterProtocolNotify
    // is 18, with the reserved pointer between them.
    const size_t reserved = 17; // the one data slot among the boot services
    // Comparing the whole list catches a service left null as well as a reserved slot that was
    // filled.
    EXPECT_EQ(empty_slots(*fw.boot_services()), std::vector<size_t>{reserved});
    EXPECT_EQ(empty_slots(*fw.runtime_services()), std::vector<size_t>{});
}

// The service name is expected both at the end of the failure message and as the sole log entry,
// so a slot wired to a neighbour's handler shows up.
struct unexpected_case {
    const char* service;
    std::function<EFI_STATUS(EFI_SYSTEM_TABLE*)> call;
};

TEST(FirmwareDouble, UnmodelledServicesFailTheTestUnderTheirOwnNames) {
    const unexpected_case cases[] = {
        {"LoadImage",
         [](EFI_SYSTEM_TABLE* st) {
             EFI_HANDLE h = nullptr;
             return st->BootServices->LoadImage(0, nullptr, nullptr, nullptr, 0, &h);
         }},
        {"ConnectController",
         [](EFI_SYSTEM_TABLE* st) {
             return st->BootServices->ConnectController(nullptr, nullptr, nullptr, 0);
         }},
        {"OpenProtocol",
         [](EFI_SYSTEM_TABLE* st) {
             return st->BootServices->OpenProtocol(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
         }},
        {"CreateEventEx",
         [](EFI_SYSTEM_TABLE* st) {
             return st->BootServices->CreateEventEx(0, 0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"InstallMultipleProtocolInterfaces",
         [](EFI_SYSTEM_TABLE* st) {
             return st->BootServices->InstallMultipleProtocolInterfaces(nullptr, nullptr);
         }},
        {"SetVariable",
         [](EFI_SYSTEM_TABLE* st) {
             return st->RuntimeServices->SetVariable(nullptr, nullptr, 0, 0, nullptr);
         }},
        {"QueryVariableInfo",
         [](EFI_SYSTEM_TABLE* st) {
             return st->RuntimeServices->QueryVariableInfo(0, nullptr, nullptr, nullptr);
         }},
    };
    for (const auto& c : cases) {
        // A fresh double per case keeps the log to exactly one call.
        firmware_double fw;
        // Starting from success means that a call which never assigned its status would fail the
        // check below.
        EFI_STATUS status = EFI_SUCCESS;
        EXPECT_NONFATAL_FAILURE(status = c.call(fw.table()),
                                std::string("unexpected firmware call ") + c.service);
        EXPECT_EQ(status, EFI_UNSUPPORTED) << c.service;
        EXPECT_EQ(fw.log().calls(), std::vector<std::string>{c.service});
    }
}

TEST(FirmwareDouble, HookGetsTheArgumentsAndGivesTheResult) {
    firmware_double fw;
    static char pool[64];
    std::vector<UINTN> sizes;
    // The hook's parameters are those of the service without any context argument. Its captures
    // let the test supply state, here the pool and the list of sizes.
    fw.on<&EFI_BOOT_SERVICES::AllocatePool>(
        [&](EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) -> EFI_STATUS {
            EXPECT_EQ(type, EfiLoaderData);
            sizes.push_back(size);
            if (size > sizeof pool) {
                return EFI_OUT_OF_RESOURCES;
            }
            *buffer = pool;
            return EFI_SUCCESS;
        });
    VOID* buffer = nullptr;
    EXPECT_EQ(system_table->BootServices->AllocatePool(EfiLoaderData, 16, &buffer), EFI_SUCCESS);
    EXPECT_EQ(buffer, pool);
    // 65 is one byte more than the pool holds, so this takes the hook's failure branch, and that
    // status must reach the caller unchanged.
    EXPECT_EQ(system_table->BootServices->AllocatePool(EfiLoaderData, 65, &buffer),
              EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(sizes, (std::vector<UINTN>{16, 65}));
    EXPECT_EQ(fw.calls_of("AllocatePool"), 2u);

    // Without the hook the slot goes back to failing the test, even for a size of 1 that the hook
    // would have served.
    fw.forget<&EFI_BOOT_SERVICES::AllocatePool>();
    EXPECT_NONFATAL_FAILURE(system_table->BootServices->AllocatePool(EfiLoaderData, 1, &buffer),
                            "unexpected firmware call AllocatePool");
}

TEST(FirmwareDouble, InjectedFailureIsReturnedWithoutFailingTheTest) {
    firmware_double fw;
    // Unlike an unmodelled call, an injected status is an expected outcome: the call is logged but
    // no test failure is raised. The null arguments below do not matter, because the status is
    // returned regardless of them.
    fw.fail<&EFI_BOOT_SERVICES::LocateProtocol>(EFI_NOT_FOUND);
    fw.fail<&EFI_RUNTIME_SERVICES::GetVariable>(EFI_BUFFER_TOO_SMALL);
    VOID* interface = nullptr;
    EXPECT_EQ(system_table->BootServices->LocateProtocol(nullptr, nullptr, &interface),
              EFI_NOT_FOUND);
    EXPECT_EQ(
        system_table->RuntimeServices->GetVariable(nullptr, nullptr, nullptr, nullptr, nullptr),
        EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(fw.log().calls(), (std::vector<std::string>{"LocateProtocol", "GetVariable"}));
}

TEST(FirmwareDouble, VariadicServiceHookGetsTheFixedArgument) {
    firmware_double fw;
    EFI_HANDLE seen = nullptr;
    // The hook takes only the handle pointer. The variable arguments, here just the terminating
    // null, are not passed on to it.
    fw.on<&EFI_BOOT_SERVICES::InstallMultipleProtocolInterfaces>([&](EFI_HANDLE* handle) {
        seen = handle;
        return EFI_SUCCESS;
    });
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(system_table->BootServices->InstallMultipleProtocolInterfaces(&handle, nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(seen, &handle);
}

TEST(FirmwareDouble, ConsoleFailsFromTheChosenCallAndStillRecords) {
    firmware_double fw;
    // The second argument is the number of calls that still succeed. With 1, the call for "a"
    // passes and those for "b" and "c" both fail.
    fw.console().fail_output(EFI_UNSUPPORTED, 1);
    auto* out = system_table->ConOut;
    CHAR16 a[] = u"a", b[] = u"b", c[] = u"c";
    EXPECT_EQ(out->OutputString(out, a), EFI_SUCCESS);
    EXPECT_EQ(out->OutputString(out, b), EFI_UNSUPPORTED);
    EXPECT_EQ(out->OutputString(out, c), EFI_UNSUPPORTED);
    // Text from failed calls is kept too, so a test can see what a routine tried to print.
    EXPECT_EQ(fw.console().chunks(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    EXPECT_EQ(fw.calls_of("ConOut.OutputString"), 3u);
}

TEST(FirmwareDouble, OtherConsoleMembersAreUnexpected) {
    firmware_double fw;
    auto* out = system_table->ConOut;
    // Console members have their own wording, "console call" instead of "firmware call", and their
    // logged names carry the ConOut prefix.
    EXPECT_NONFATAL_FAILURE(out->ClearScreen(out), "unexpected console call ConOut.ClearScreen");
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>{"ConOut.ClearScreen"});
}

} // namespace
