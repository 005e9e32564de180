// Configuration tables and variables: the tables are the UEFI side's output to the kernel,
// the variables decide Secure Boot; both must behave as the firmware's do.
#include "efi_firmware_tables.h"
#include "firmware_double.h"
#include "system_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using pelko::testing::firmware_double;

// Seeds tables and variables directly in the firmware_double, then uses them through the global
// system_table as an image would. Installed tables are read back twice: from the array in
// system_table, which is what a kernel sees, and from the ledger, which holds what the image
// itself installed or replaced. GetVariable is called through the runtime services with sizes that
// fit, fall short or exceed the data. The double must exist before system_table is used, so each
// test and each variable case constructs its own first.
EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

constexpr EFI_GUID record_guid = {
    0xef79e4aa, 0x3c3d, 0x4989, {0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}};

// Count and array are read anew on each call, as an install may move the array.
std::vector<VOID*> tables_in_system_table() {
    std::vector<VOID*> out;
    for (UINTN i = 0; i < system_table->NumberOfTableEntries; ++i) {
        out.push_back(system_table->ConfigurationTable[i].VendorTable);
    }
    return out;
}

TEST(ConfigurationTables, InstallAddsReplacesAndRemovesInTheSystemTable) {
    firmware_double fw;
    int tree = 0, first = 0, second = 0;
    fw.tables().preinstall(EFI_DTB_TABLE_GUID, &tree);
    EXPECT_EQ(tables_in_system_table(), std::vector<VOID*>{&tree});

    EXPECT_EQ(bs()->InstallConfigurationTable(&record_guid, &first), EFI_SUCCESS);
    // Kept for its address only; after the next install it may no longer be read.
    EFI_CONFIGURATION_TABLE* const array = system_table->ConfigurationTable;
    EXPECT_EQ(tables_in_system_table(), (std::vector<VOID*>{&tree, &first}));
    EXPECT_EQ(bs()->InstallConfigurationTable(&record_guid, &second), EFI_SUCCESS);
    EXPECT_EQ(tables_in_system_table(), (std::vector<VOID*>{&tree, &second}));
    EXPECT_NE(system_table->ConfigurationTable, array) << "every change moves the array";
    // A null table means removal, and removing it a second time finds nothing.
    EXPECT_EQ(bs()->InstallConfigurationTable(&record_guid, nullptr), EFI_SUCCESS);
    EXPECT_EQ(bs()->InstallConfigurationTable(&record_guid, nullptr), EFI_NOT_FOUND);
    EXPECT_EQ(tables_in_system_table(), std::vector<VOID*>{&tree});
    EXPECT_TRUE(fw.nothing_outstanding()) << "the firmware's own tables are not the image's";
}

TEST(ConfigurationTables, NothingOutstandingButExcusesATableAndItsMemory) {
    firmware_double fw;
    VOID* record = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 16, &record), EFI_SUCCESS);
    // Excusing a table that was never installed is itself a failure, so a missing result cannot go
    // unnoticed.
    EXPECT_THAT(fw.nothing_outstanding_but({record_guid}).message(),
                ::testing::HasSubstr("is not installed"));
    ASSERT_EQ(bs()->InstallConfigurationTable(&record_guid, record), EFI_SUCCESS);
    EXPECT_FALSE(fw.nothing_outstanding());
    // The excuse extends to the pool block the table points to, but not to leaked below, which no
    // table names.
    EXPECT_TRUE(fw.nothing_outstanding_but({record_guid}));

    VOID* leaked = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 8, &leaked), EFI_SUCCESS);
    EXPECT_FALSE(fw.nothing_outstanding_but({record_guid}));
    bs()->FreePool(leaked);
}

TEST(ConfigurationTables, ReplacingAFirmwareTableCountsAsTheImages) {
    firmware_double fw;
    int earlier = 0, fresh = 0;
    fw.tables().preinstall(record_guid, &earlier);
    ASSERT_EQ(bs()->InstallConfigurationTable(&record_guid, &fresh), EFI_SUCCESS);
    ASSERT_EQ(fw.outstanding().tables.size(), 1u);
    EXPECT_EQ(fw.outstanding().tables[0].VendorTable, &fresh);
    EXPECT_EQ(fw.tables().find(record_guid), &fresh);
}

struct variable_case {
    const char* what;
    const CHAR16* name;
    UINTN size_in;
    EFI_STATUS status;
    // The value size must hold after the call: the length needed when the buffer was short, the
    // input unchanged when the name is unknown.
    UINTN size_out;
    UINT32 attributes_out;
};

TEST(VariableStore, GetVariableFollowsTheDataSizeRules) {
    // Long holds two bytes, so a size of 1 is refused with 2 reported, and the attributes are
    // returned even then.
    const variable_case cases[] = {
        {"fits", u"SecureBoot", 1, EFI_SUCCESS, 1, EFI_VARIABLE_BOOTSERVICE_ACCESS},
        {"too small", u"Long", 1, EFI_BUFFER_TOO_SMALL, 2, EFI_VARIABLE_NON_VOLATILE},
        {"larger buffer", u"Long", 8, EFI_SUCCESS, 2, EFI_VARIABLE_NON_VOLATILE},
        {"no such name", u"SetupMode", 1, EFI_NOT_FOUND, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        firmware_double fw;
        fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                           {1});
        fw.variables().set(u"Long", EFI_GLOBAL_VARIABLE, EFI_VARIABLE_NON_VOLATILE, {7, 8});
        UINT8 data[8] = {};
        UINTN size = c.size_in;
        UINT32 attributes = 0;
        EXPECT_EQ(system_table->RuntimeServices->GetVariable(c.name, &EFI_GLOBAL_VARIABLE,
                                                             &attributes, &size, data),
                  c.status);
        EXPECT_EQ(size, c.size_out);
        EXPECT_EQ(attributes, c.attributes_out);
        if (c.status != EFI_SUCCESS) {
            // Both stored values begin with a nonzero byte, so a stray write would show.
            EXPECT_EQ(data[0], 0) << "no data written";
        }
    }
}

TEST(VariableStore, TheVendorIsPartOfTheName) {
    firmware_double fw;
    constexpr EFI_GUID other = {
        0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};
    fw.variables().set(u"MokSBStateRT", other, EFI_VARIABLE_RUNTIME_ACCESS, {1});
    UINT8 value = 0;
    UINTN size = 1;
    // A null attributes pointer is allowed, here and in the call that succeeds.
    EXPECT_EQ(system_table->RuntimeServices->GetVariable(u"MokSBStateRT", &EFI_GLOBAL_VARIABLE,
                                                         nullptr, &size, &value),
              EFI_NOT_FOUND);
    EXPECT_EQ(
        system_table->RuntimeServices->GetVariable(u"MokSBStateRT", &other, nullptr, &size, &value),
        EFI_SUCCESS);
    EXPECT_EQ(value, 1);
}

} // namespace
