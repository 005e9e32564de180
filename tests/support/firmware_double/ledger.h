// What the code under test holds of the firmware's resources at a given moment: pages, pool
// blocks, open events and configuration tables it installed. A test's last line is usually
//     EXPECT_TRUE(fw.nothing_outstanding());
// or, where a routine leaves tables installed on purpose,
//     EXPECT_TRUE(fw.nothing_outstanding_but({processor_state_table_guid}));
// which also excuses the pool block or pages each such table points at.
#pragma once

#include "efi_system_table.h"
#include "memory_model.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace pelko::testing {

struct ledger {
    std::vector<page_range> pages;
    std::vector<pool_block> pool;
    std::vector<EFI_EVENT> events;
    std::vector<EFI_CONFIGURATION_TABLE> tables;

    bool empty() const { return pages.empty() && pool.empty() && events.empty() && tables.empty(); }
    // One line per item, for a failure message.
    std::string describe() const;
    // Takes out the tables under each GUID with what they point at; fails (with why in
    // *missing) when one of them is not installed.
    bool excuse_tables(std::initializer_list<EFI_GUID> guids, std::string* missing);
};

::testing::AssertionResult nothing_in(ledger held);
::testing::AssertionResult nothing_in_but(ledger held, std::initializer_list<EFI_GUID> tables);

// "5b1b31a1-9562-11d2-8e3f-00a0c969723b".
std::string guid_text(const EFI_GUID& guid);

} // namespace pelko::testing
