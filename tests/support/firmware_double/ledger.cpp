/*
 * Turns a snapshot of what the code under test still holds into a test assertion with a readable
 * list. nothing_in fails if anything is left; nothing_in_but first strikes out the named
 * configuration tables with the memory they occupy, then applies the same check. Both take the
 * ledger by value, so striking entries out does not alter the caller's.
 */
#include "ledger.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace pelko::testing {

std::string guid_text(const EFI_GUID& g) {
    // The text is 36 characters plus the NUL, so 40 bytes suffice.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::string ledger::describe() const {
    std::ostringstream out;
    // Stays in force for the whole stream, so counts are hexadecimal too: 16 pages print as 0x10.
    out << std::hex;
    for (const auto& p : pages) {
        out << "  pages 0x" << p.start << " + 0x" << p.pages << " pages, "
            << memory_type_name(p.type) << "\n";
    }
    for (const auto& b : pool) {
        out << "  pool block 0x" << b.address << " of 0x" << b.size << " bytes, "
            << memory_type_name(b.type) << "\n";
    }
    for (const auto& e : events) {
        out << "  event " << e << "\n";
    }
    for (const auto& t : tables) {
        out << "  configuration table " << guid_text(t.VendorGuid) << " at " << t.VendorTable
            << "\n";
    }
    return out.str();
}

bool ledger::excuse_tables(std::initializer_list<EFI_GUID> guids, std::string* missing) {
    // Each GUID uses up one table entry, so naming a GUID twice needs two such entries. On
    // failure, tables matched earlier are already removed.
    for (const EFI_GUID& guid : guids) {
        const auto table = std::find_if(tables.begin(), tables.end(), [&](const auto& t) {
            return efi::same_guid(t.VendorGuid, guid);
        });
        if (table == tables.end()) {
            *missing = "configuration table " + guid_text(guid) + " is not installed";
            return false;
        }
        // Read before the table is erased, which invalidates the iterator. Memory is excused only
        // if it starts exactly at the table's address; a block the table merely points into stays
        // outstanding.
        const auto address = reinterpret_cast<UINTN>(table->VendorTable);
        std::erase_if(pool, [&](const pool_block& b) { return b.address == address; });
        std::erase_if(pages, [&](const page_range& p) { return p.start == address; });
        tables.erase(table);
    }
    return true;
}

::testing::AssertionResult nothing_in(ledger held) {
    if (held.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "still outstanding:\n" << held.describe();
}

::testing::AssertionResult nothing_in_but(ledger held, std::initializer_list<EFI_GUID> tables) {
    std::string missing;
    // A named table that is absent fails the assertion even when nothing else is held.
    if (!held.excuse_tables(tables, &missing)) {
        return ::testing::AssertionFailure() << missing;
    }
    return nothing_in(std::move(held));
}

} // namespace pelko::testing
