/*
 * Counter readings wait in a static array until they overwrite a property that was added at full
 * length beforehand, so the late write moves nothing in the tree.
 */
#include "boot_marks.h"

#include <libfdt.h>

extern "C" UINT64 read_generic_timer_count();

namespace pelko::efi {
namespace {

constexpr const char* property = "pelko,uefi-boot-marks";

// .data, as every variable of the UEFI side.
[[gnu::section(".data")]] UINT64 marks[boot_mark_count] = {};

} // namespace

#if defined(PELKO_BOOT_MARKS)
void take_boot_mark(boot_mark mark) {
    marks[mark] = read_generic_timer_count();
}
#endif

int add_boot_marks(void* tree, int chosen) {
    const fdt64_t placeholders[boot_mark_count] = {};
    return fdt_setprop(tree, chosen, property, placeholders, sizeof placeholders);
}

int write_boot_marks(void* tree) {
    fdt64_t values[boot_mark_count];
    for (unsigned i = 0; i < boot_mark_count; ++i) {
        // A mark not yet taken is written as 0.
        values[i] = cpu_to_fdt64(marks[i]);
    }
    // A failed /chosen lookup needs no check of its own: libfdt rejects the negative offset and
    // returns an error.
    return fdt_setprop_inplace(tree, fdt_path_offset(tree, "/chosen"), property, values,
                               sizeof values);
}

} // namespace pelko::efi
