/*
 * Looks up the firmware's device tree and lets libfdt check its header before the total size is
 * read from it; *size is written only when a tree is returned.
 */
#include "boot_tree.h"

#include "configuration_table.h"
#include "console_output.h"
#include "efi_firmware_tables.h"

#include <libfdt.h>

namespace pelko::efi {

void* find_firmware_tree(UINTN* size) {
    void* tree = find_configuration_table(EFI_DTB_TABLE_GUID);
    if (tree == nullptr) {
        return nullptr;
    }
    if (fdt_check_header(tree) != 0) {
        print_message(MESSAGE_ERROR
                      "ERROR: Invalid header detected on UEFI supplied FDT, ignoring ...\n");
        return nullptr;
    }
    *size = fdt_totalsize(tree);
    return tree;
}

} // namespace pelko::efi
