/*
 * Keeps the configuration tables in entries_ and mirrors them into a separate array that the
 * system table points to. publish alone writes the system table's fields, so code that changes
 * entries_ must call it afterwards. preinstall goes through install and then takes the snapshot
 * that installed_since_start compares with.
 */
#include "configuration_tables.h"

#include <algorithm>

namespace pelko::testing {

using efi::same_guid;

configuration_tables::configuration_tables(EFI_SYSTEM_TABLE& system_table)
    : system_table_(system_table) {
    publish();
}

void configuration_tables::publish() {
    // Allocated while the old array still exists, so the address is sure to differ. The spare
    // element keeps the pointer non-null at zero entries.
    auto fresh = std::make_unique<EFI_CONFIGURATION_TABLE[]>(entries_.size() + 1);
    std::copy(entries_.begin(), entries_.end(), fresh.get());
    array_ = std::move(fresh);
    system_table_.NumberOfTableEntries = entries_.size();
    system_table_.ConfigurationTable = array_.get();
}

void configuration_tables::preinstall(const EFI_GUID& guid, VOID* table) {
    (void)install(&guid, table);
    // The snapshot takes in everything installed so far, so a later preinstall would also hide
    // tables the image had installed.
    preinstalled_ = entries_;
}

VOID* configuration_tables::find(const EFI_GUID& guid) const {
    for (const auto& e : entries_) {
        if (same_guid(e.VendorGuid, guid)) {
            return e.VendorTable;
        }
    }
    return nullptr;
}

std::vector<EFI_CONFIGURATION_TABLE> configuration_tables::installed_since_start() const {
    std::vector<EFI_CONFIGURATION_TABLE> out;
    for (const auto& e : entries_) {
        const bool preinstalled =
            std::any_of(preinstalled_.begin(), preinstalled_.end(), [&](const auto& p) {
                // Guid and pointer must both match: a preinstalled table given another pointer is
                // listed, a removed one is not.
                return same_guid(p.VendorGuid, e.VendorGuid) && p.VendorTable == e.VendorTable;
            });
        if (!preinstalled) {
            out.push_back(e);
        }
    }
    return out;
}

EFI_STATUS configuration_tables::install(const EFI_GUID* guid, VOID* table) {
    if (guid == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const auto& e) { return same_guid(e.VendorGuid, *guid); });
    if (table == nullptr) {
        if (found == entries_.end()) {
            return EFI_NOT_FOUND;
        }
        entries_.erase(found);
    } else if (found != entries_.end()) {
        found->VendorTable = table;
    } else {
        entries_.push_back({*guid, table});
    }
    publish();
    return EFI_SUCCESS;
}

} // namespace pelko::testing
