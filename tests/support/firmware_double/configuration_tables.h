// The system table's configuration tables as a real array: NumberOfTableEntries and
// ConfigurationTable always describe it, and every change moves it to a fresh array, as
// firmware that reallocates it may, so a stale copy of the pointer is caught.
#pragma once

#include "efi_status.h"
#include "efi_system_table.h"

#include <memory>
#include <vector>

namespace pelko::testing {

class configuration_tables {
  public:
    explicit configuration_tables(EFI_SYSTEM_TABLE& system_table);
    configuration_tables(const configuration_tables&) = delete;
    configuration_tables& operator=(const configuration_tables&) = delete;

    // A table the firmware publishes before the image runs (its device tree, the properties
    // tables, a final-events table, an earlier stage's seed). Preinstalled tables are the
    // firmware's: they never count as outstanding.
    void preinstall(const EFI_GUID& guid, VOID* table);

    // The table installed under guid now, or NULL.
    VOID* find(const EFI_GUID& guid) const;
    const std::vector<EFI_CONFIGURATION_TABLE>& entries() const { return entries_; }
    // Entries that are not as the firmware preinstalled them: installed or replaced since.
    std::vector<EFI_CONFIGURATION_TABLE> installed_since_start() const;

    // The service: adds, replaces, or with table NULL removes (EFI_NOT_FOUND when there is
    // nothing to remove).
    EFI_STATUS install(const EFI_GUID* guid, VOID* table);

  private:
    void publish();

    EFI_SYSTEM_TABLE& system_table_;
    std::vector<EFI_CONFIGURATION_TABLE> entries_;
    std::vector<EFI_CONFIGURATION_TABLE> preinstalled_;
    std::unique_ptr<EFI_CONFIGURATION_TABLE[]> array_;
};

} // namespace pelko::testing
