// The memory-reservation table: an empty list installed, or a failure reported with nothing
// left behind, and the boot going on either way.
#include "console_output.h"
#include "firmware_double.h"
#include "memory_reservation.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pelko::efi::install_memory_reservation_table;
using pelko::testing::firmware_double;

TEST(MemoryReservation, InstallsAnEmptyList) {
    firmware_double fw;

    install_memory_reservation_table();

    // The table is looked up by its GUID, as a kernel would find it, and its 16 bytes must all be
    // zero.
    const auto* record = static_cast<const UINT8*>(fw.tables().find(memory_reservation_table_guid));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<UINT8>(record, record + 16), std::vector<UINT8>(16, 0));
    const auto pool = fw.memory().pool();
    // The record must be the one pool block still held, so a scratch buffer left allocated fails
    // here too.
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].size, 16u);
    EXPECT_EQ(pool[0].type, EfiLoaderData);
    EXPECT_EQ(fw.console().text(), u"");
}

struct failure_case {
    const char* call;
    const char16_t* message;
};

class MemoryReservationFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(MemoryReservationFailure, IsReportedAndLeavesNothing) {
    firmware_double fw;
    // The first call of the named service fails. When that is InstallConfigurationTable, the pool
    // block already exists and has to be freed again.
    fw.fail_call(GetParam().call, 1, EFI_OUT_OF_RESOURCES);

    install_memory_reservation_table();

    // The step returns nothing to check, so the console text is compared whole: one error line and
    // no more.
    EXPECT_EQ(fw.console().text(), GetParam().message);
    EXPECT_TRUE(fw.nothing_outstanding());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, MemoryReservationFailure,
    ::testing::Values(
        failure_case{"AllocatePool", u"EFI stub: ERROR: Failed to allocate memreserve entry!\r\n"},
        failure_case{"InstallConfigurationTable",
                     u"EFI stub: ERROR: Failed to install memreserve config table!\r\n"}));

} // namespace
