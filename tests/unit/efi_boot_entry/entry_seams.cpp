/*
 * Stands in for the pieces around the entry so that a test can run it inside its own process. The
 * hand-over stores its three arguments in handed_over before it throws handover_reached, so the
 * values survive the unwinding back to the test. The GOT words start at their link-time values,
 * and the two predicates require both words to match.
 */
#include "entry_seams.h"

#include "kernel_sizes.h"
#include "libfdt_got.h"
#include "uefi_entry.h"

namespace pelko::testing {

std::optional<handover_registers> handed_over;
UINTN fake_got[2] = {fake_got_link_values[0], fake_got_link_values[1]};

void reset_fake_got() {
    fake_got[0] = fake_got_link_values[0];
    fake_got[1] = fake_got_link_values[1];
}

bool fake_got_as_linked() {
    return fake_got[0] == fake_got_link_values[0] && fake_got[1] == fake_got_link_values[1];
}

bool fake_got_rebased() {
    return fake_got[0] == fake_got_link_values[0] + fake_load_offset &&
           fake_got[1] == fake_got_link_values[1] + fake_load_offset;
}

} // namespace pelko::testing

extern "C" void uefi_handover_entry(UINTN image_addr, UINTN boot_tree, UINTN tree_size) {
    pelko::testing::handed_over = {image_addr, boot_tree, tree_size};
    throw pelko::testing::handover_reached{};
}

namespace pelko::efi {

libfdt_got_words running_libfdt_got() {
    return {testing::fake_got, testing::fake_got + 2, testing::fake_load_offset};
}

// A 4 MiB kernel with 64 KiB of bss: it fits the kept 32 MiB.
kernel_sizes running_kernel_sizes() {
    return {0x400000, 0x10000};
}

} // namespace pelko::efi
