// Looking up configuration tables in the system table's array.
#include "configuration_table.h"
#include "efi_firmware_tables.h"
#include "firmware_double.h"

#include <gtest/gtest.h>

namespace {

using pelko::efi::find_configuration_table;
using pelko::testing::firmware_double;

constexpr EFI_GUID first_guid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from first_guid in its last byte only: the whole GUID is compared.
constexpr EFI_GUID near_guid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr EFI_GUID absent_guid = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(FindConfigurationTable, ReturnsTheFirstEntryOfTheGuid) {
    firmware_double fw;
    int tables[3] = {};
    // The same GUID twice, as a firmware that appends instead of replacing might have it.
    EFI_CONFIGURATION_TABLE entries[] = {
        {near_guid, &tables[0]}, {first_guid, &tables[1]}, {first_guid, &tables[2]}};
    fw.table()->ConfigurationTable = entries;
    fw.table()->NumberOfTableEntries = 3;

    EXPECT_EQ(find_configuration_table(first_guid), &tables[1]);
    EXPECT_EQ(find_configuration_table(near_guid), &tables[0]);
    EXPECT_EQ(find_configuration_table(absent_guid), nullptr);
    EXPECT_TRUE(fw.log().calls().empty()) << "the lookup called the firmware";
}

TEST(FindConfigurationTable, FindsNothingInAnEmptyArray) {
    firmware_double fw;
    EXPECT_EQ(fw.table()->NumberOfTableEntries, 0u);
    EXPECT_EQ(find_configuration_table(first_guid), nullptr);
}

TEST(FindConfigurationTable, SeesWhatTheFirmwarePublishes) {
    firmware_double fw;
    int tree = 0;
    fw.tables().preinstall(EFI_DTB_TABLE_GUID, &tree);
    EXPECT_EQ(find_configuration_table(EFI_DTB_TABLE_GUID), &tree);
}

} // namespace
