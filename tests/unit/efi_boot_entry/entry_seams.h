// What the unit build puts in place of the image's own pieces around the entry: the boot
// head's hand-over (it records r0-r2 and throws, so the test regains control), the words of
// libfdt's GOT (a fake pair the test can watch), and the running image's kernel sizes.
#pragma once

#include "efi_base.h"

#include <cstdint>
#include <optional>

namespace pelko::testing {

struct handover_registers {
    UINTN image_addr; // r0
    UINTN boot_tree;  // r1
    UINTN tree_size;  // r2
};

// Thrown by the hand-over seam.
struct handover_reached {};

// Set by the seam when the entry hands over; reset by each test's fixture.
extern std::optional<handover_registers> handed_over;

// The fake GOT the entry rebases: two words holding link-time addresses, and the offset at
// which the "image" runs.
extern UINTN fake_got[2];
constexpr UINTN fake_got_link_values[2] = {0x0005a1c0, 0x0005a1c4};
constexpr UINTN fake_load_offset = 0x7c000000;

// The words as they are at load time, and as the head expects them at the hand-over.
void reset_fake_got();
bool fake_got_as_linked();
bool fake_got_rebased();

} // namespace pelko::testing
