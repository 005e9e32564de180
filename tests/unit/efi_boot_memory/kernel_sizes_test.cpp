// The kernel's sizes as the image stores them: the size word at any alignment, and the
// KLSZ entry's zero-initialised size.
#include "kernel_sizes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(KernelSizes, ReadsTheSizeWordAtEveryAlignmentAndTheKlszBssSize) {
    const UINT32 klsz_entry[] = {6, 0x5a534c4b, 0x1234, 233320, 0x8000, 0x10000, 0};
    for (unsigned offset = 0; offset < 4; ++offset) {
        alignas(4) UINT8 bytes[8] = {};
        const UINT8 word[] = {0x78, 0x56, 0x34, 0xf2};
        for (unsigned i = 0; i < 4; ++i) {
            bytes[offset + i] = word[i];
        }
        const auto sizes = pelko::efi::read_kernel_sizes(bytes + offset, klsz_entry);
        EXPECT_EQ(sizes.inflated, 0xf2345678u) << "offset " << offset;
        EXPECT_EQ(sizes.bss, 233320u);
    }
}

} // namespace
