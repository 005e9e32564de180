// ExitBootServices and what the firmware allows around it: the exit step's retry, and the
// rule that nothing but the map may be touched once the exit was tried, are tested on this.
#include "firmware_double.h"
#include "system_table.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::firmware_phase;

// Checks the double's phases around ExitBootServices: the first attempt, even a refused one,
// restricts what may be called, and a successful one ends boot services. The tests follow the
// order a real exit step needs, which is to read the map, pass its key at once, and read again
// after a refusal. Forbidden calls are reported as test failures, so they are caught with
// EXPECT_NONFATAL_FAILURE. The last tests cover the runtime services that go on working after the
// exit.
EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

// Fetches the map only for its key and throws the descriptors away. The map has to fit in 4096
// bytes, or the expectation fails. The key holds only until the map next changes, so callers pass
// it straight to the exit call unless they want a stale one.
UINTN read_key() {
    UINTN size = 0, key = 0, descriptor_size = 0;
    UINT32 version = 0;
    std::vector<UINT8> buffer(4096);
    size = buffer.size();
    EXPECT_EQ(bs()->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(buffer.data()),
                                 &key, &descriptor_size, &version),
              EFI_SUCCESS);
    return key;
}

TEST(ExitRules, ExitNeedsTheKeyOfTheCurrentMap) {
    firmware_double fw;
    fw.memory().add_memory(0, 1 << 20);
    EFI_HANDLE image = fw.handles().create_image(u"");
    const UINTN stale = read_key();
    // The allocation changes the map after the key was read, which is what makes that key stale.
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &pages), EFI_SUCCESS);
    EXPECT_EQ(bs()->ExitBootServices(image, stale), EFI_INVALID_PARAMETER);
    // A refused call counts as an attempt too, so the phase has already moved on.
    EXPECT_EQ(fw.phase(), firmware_phase::exit_attempted);
    EXPECT_EQ(bs()->ExitBootServices(image, read_key()), EFI_SUCCESS);
    EXPECT_EQ(fw.phase(), firmware_phase::boot_services_ended);
}

TEST(ExitRules, RefusedExitsChangeTheMapSoOnlyAReadKeyPasses) {
    firmware_double fw;
    EFI_HANDLE image = fw.handles().create_image(u"");
    // The call with the stale key must not use up a refusal. Call one takes the first refusal,
    // call two fails on its key, call three takes the second, and call four passes. If call two
    // had counted, call three would succeed.
    fw.refuse_exit(2);
    UINTN key = read_key();
    EXPECT_EQ(bs()->ExitBootServices(image, key), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs()->ExitBootServices(image, key), EFI_INVALID_PARAMETER) << "a stale key";
    key = read_key();
    EXPECT_EQ(bs()->ExitBootServices(image, key), EFI_INVALID_PARAMETER) << "the second refusal";
    EXPECT_EQ(bs()->ExitBootServices(image, read_key()), EFI_SUCCESS);
}

// The name serves both as the trace label and as the text expected in the failure message. The
// callable captures nothing and looks up system_table when run, so it acts on the double of the
// current pass.
struct forbidden_case {
    const char* call;
    std::function<void()> make;
};

TEST(ExitRules, AfterTheFirstExitCallOnlyTheMapAndTheExitMayBeCalled) {
    const forbidden_case cases[] = {
        {"AllocatePool",
         [] {
             VOID* p = nullptr;
             (void)bs()->AllocatePool(EfiLoaderData, 8, &p);
         }},
        {"FreePages", [] { (void)bs()->FreePages(0x1000, 1); }},
        {"InstallConfigurationTable",
         [] { (void)bs()->InstallConfigurationTable(&EFI_GLOBAL_VARIABLE, nullptr); }},
        {"ConOut.OutputString",
         [] {
             CHAR16 text[] = u"late";
             (void)system_table->ConOut->OutputString(system_table->ConOut, text);
         }},
        {"ConIn.ReadKeyStroke",
         [] {
             EFI_INPUT_KEY key;
             (void)system_table->ConIn->ReadKeyStroke(system_table->ConIn, &key);
         }},
    };
    for (const auto& c : cases) {
        // Five calls with two outcomes each make ten passes. Each pass builds its own double, so
        // the phase reached in one does not carry over to the next.
        for (const bool exit_succeeded : {false, true}) {
            SCOPED_TRACE(std::string(c.call) +
                         (exit_succeeded ? " after a successful exit" : " after a refused exit"));
            firmware_double fw;
            EFI_HANDLE image = fw.handles().create_image(u"");
            // Adding one to a key just read gives a key that does not match the current map, which
            // produces the refused exit.
            const UINTN key = read_key();
            (void)bs()->ExitBootServices(image, exit_succeeded ? key : key + 1);
            EXPECT_NONFATAL_FAILURE(c.make(), c.call);
            // A forbidden OutputString must not leave its text in the recorded output either.
            EXPECT_TRUE(fw.console().chunks().empty());
        }
    }
}

TEST(ExitRules, MapAndExitStayAllowedUntilTheExitSucceeds) {
    firmware_double fw;
    EFI_HANDLE image = fw.handles().create_image(u"");
    EXPECT_EQ(bs()->ExitBootServices(image, read_key() + 1), EFI_INVALID_PARAMETER);
    EXPECT_EQ(bs()->ExitBootServices(image, read_key()), EFI_SUCCESS);
    UINTN size = 0, key = 0, descriptor_size = 0;
    UINT32 version = 0;
    // Reading the map was allowed after the refusal above, but once an exit has succeeded even
    // this size query fails the test.
    EXPECT_NONFATAL_FAILURE(
        (void)bs()->GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version),
        "GetMemoryMap called after boot services ended");
}

TEST(ExitRules, RuntimeServicesAfterTheExitSeeOnlyRuntimeVariables) {
    firmware_double fw;
    EFI_HANDLE image = fw.handles().create_image(u"");
    fw.variables().set(u"BootOnly", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS, {1});
    fw.variables().set(u"Both", EFI_GLOBAL_VARIABLE,
                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, {1});
    ASSERT_EQ(bs()->ExitBootServices(image, read_key()), EFI_SUCCESS);
    UINT8 value = 0;
    // The size is not set again between the two reads, so the second relies on the failed first
    // one leaving it large enough for the one-byte value.
    UINTN size = 1;
    auto* rt = system_table->RuntimeServices;
    EXPECT_EQ(rt->GetVariable(u"BootOnly", &EFI_GLOBAL_VARIABLE, nullptr, &size, &value),
              EFI_NOT_FOUND);
    EXPECT_EQ(rt->GetVariable(u"Both", &EFI_GLOBAL_VARIABLE, nullptr, &size, &value), EFI_SUCCESS);
}

TEST(ExitRules, SetVirtualAddressMapOnlyAfterTheExitWithEveryRuntimeRegion) {
    firmware_double fw;
    EFI_HANDLE image = fw.handles().create_image(u"");
    // 48 is larger than the 40 bytes of EFI_MEMORY_DESCRIPTOR, so code that steps through the map
    // by sizeof would land in the wrong place.
    fw.memory().set_descriptor_size(48);
    fw.memory().add_unbacked(EfiRuntimeServicesCode, 0x8000'0000, 16, EFI_MEMORY_RUNTIME);
    fw.memory().add_unbacked(EfiRuntimeServicesData, 0x8020'0000, 512, EFI_MEMORY_RUNTIME);
    std::vector<UINT8> map(2 * 48, 0);
    EFI_MEMORY_DESCRIPTOR d = {EfiRuntimeServicesCode, 0x8000'0000, 0x2000'0000, 16,
                               EFI_MEMORY_RUNTIME};
    std::memcpy(map.data(), &d, sizeof d);
    d = {EfiRuntimeServicesData, 0x8020'0000, 0x2020'0000, 512, EFI_MEMORY_RUNTIME};
    // The second entry starts one firmware descriptor size in, at 48. Bytes 40 to 47 stay zero as
    // padding.
    std::memcpy(map.data() + 48, &d, sizeof d);
    auto* given = reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data());
    auto* rt = system_table->RuntimeServices;

    EXPECT_NONFATAL_FAILURE((void)rt->SetVirtualAddressMap(96, 48, 1, given),
                            "before boot services ended");
    ASSERT_EQ(bs()->ExitBootServices(image, read_key()), EFI_SUCCESS);
    // The three calls that fail come before the good one, which shows that a rejected map does not
    // use up the single permitted call.
    EXPECT_EQ(rt->SetVirtualAddressMap(96, 40, 1, given), EFI_INVALID_PARAMETER)
        << "not the firmware's descriptor size";
    // A map size of 48 covers only the first entry, so the data region at 0x8020'0000 has no
    // mapping.
    EXPECT_EQ(rt->SetVirtualAddressMap(48, 48, 1, given), EFI_NO_MAPPING)
        << "a runtime region left out";
    ASSERT_EQ(rt->SetVirtualAddressMap(96, 48, 1, given), EFI_SUCCESS);
    ASSERT_TRUE(fw.virtual_map());
    ASSERT_EQ(fw.virtual_map()->descriptors.size(), 2u);
    EXPECT_EQ(fw.virtual_map()->descriptors[1].VirtualStart, 0x2020'0000u);
    EXPECT_EQ(rt->SetVirtualAddressMap(96, 48, 1, given), EFI_UNSUPPORTED) << "only once";
}

} // namespace
