/*
 * Zeroes a list head in pool memory before publishing it by GUID, and turns either failure into a
 * console message only.
 */
#include "memory_reservation.h"

#include "boot_services.h"
#include "console_output.h"

namespace pelko::efi {

void install_memory_reservation_table() {
    reservation_list_head* record = nullptr;
    if (allocate_pool(EfiLoaderData, sizeof(reservation_list_head), &record).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *record = {};
    // The configuration table keeps this pointer, not a copy, so an installed record must stay
    // allocated after the return.
    if (install_configuration_table(memory_reservation_table_guid, record).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to install memreserve config table!\n");
        // Nobody will ever find a record that is not installed.
        free_pool(record);
    }
}

} // namespace pelko::efi
