// The memory the code under test allocates from: a fault here would let a routine pass that
// leaks pages, walks a map by the wrong stride, or writes memory no one gave it.
#include "firmware_double.h"
#include "system_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::memory_model;

// Calls the boot services' page and pool functions on a fresh firmware_double and compares what
// the caller got with the memory map, its key, the ledger from fw.outstanding() and the bytes in
// memory. Tests that need pages first describe memory: add_memory takes an offset into an arena
// and returns the real address, add_unbacked takes a fixed address. Expected addresses in the
// arena are therefore written relative to its base. A map change must show in the key, and a
// refused call must leave the ledger alone.
constexpr UINT64 MiB = 1ull << 20;
constexpr UINT64 page = EFI_PAGE_SIZE;

EFI_BOOT_SERVICES* bs() {
    return system_table->BootServices;
}

// Holds only the descriptor fields the tests compare; the virtual start and the attributes are
// dropped, so a difference in those goes unnoticed here.
struct map_entry {
    UINT32 type;
    UINT64 start;
    UINT64 pages;
    bool operator==(const map_entry&) const = default;
};

std::vector<map_entry> entries(const std::vector<EFI_MEMORY_DESCRIPTOR>& map) {
    std::vector<map_entry> out;
    for (const auto& d : map) {
        out.push_back({d.Type, d.PhysicalStart, d.NumberOfPages});
    }
    return out;
}

TEST(MemoryModel, AllocationsSplitTheirRegionInAddressOrderAndFreeingJoinsItAgain) {
    firmware_double fw;
    const UINT64 low = fw.memory().add_memory(0, 4 * MiB);
    fw.memory().add_unbacked(EfiRuntimeServicesCode, 0x1'0000'0000, 16, EFI_MEMORY_RUNTIME);
    const auto before = entries(fw.memory().map());
    const UINTN key = fw.memory().map_key();

    EFI_PHYSICAL_ADDRESS at = low + 1 * MiB;
    ASSERT_EQ(bs()->AllocatePages(AllocateAddress, EfiLoaderData, 2, &at), EFI_SUCCESS);
    // 4 MiB is 1024 pages; taking 2 at 1 MiB leaves 256 below and 766 above. The region at 4 GiB
    // comes last because the map is in address order.
    EXPECT_EQ(entries(fw.memory().map()),
              (std::vector<map_entry>{{EfiConventionalMemory, low, 256},
                                      {EfiLoaderData, low + 1 * MiB, 2},
                                      {EfiConventionalMemory, low + 1 * MiB + 2 * page, 766},
                                      {EfiRuntimeServicesCode, 0x1'0000'0000, 16}}));
    EXPECT_NE(fw.memory().map_key(), key);

    bs()->FreePages(at, 2);
    // Equal only if the freed pages and both remainders have become one descriptor again.
    EXPECT_EQ(entries(fw.memory().map()), before);
    EXPECT_TRUE(fw.nothing_outstanding());
}

struct allocation_case {
    const char* what;
    EFI_ALLOCATE_TYPE type;
    UINT64 address_in; // arena offset for AllocateAddress, limit offset for AllocateMaxAddress
    UINTN pages;
    EFI_STATUS status;
    // Read for successful rows only, so refused rows leave it 0.
    UINT64 address_out; // arena offset
};

// Real memory at arena offsets [1 MiB, 3 MiB) and [8 MiB, 9 MiB), the page at 2 MiB taken;
// the highest free page of all is the last one below 9 MiB.
TEST(MemoryModel, AllocatePagesFollowsTheFirmwaresRules) {
    // A limit is the last byte the pages may use: under 3 MiB - 1 the page at 3 MiB - 0x1000 just
    // fits. Under 2 MiB + 0x800 the page at 2 MiB would end too high and is taken besides, which
    // leaves the one below it. The request for 1024 pages is 4 MiB, more than all the free memory
    // together.
    const allocation_case cases[] = {
        {"any: the highest free pages", AllocateAnyPages, 0, 2, EFI_SUCCESS, 9 * MiB - 2 * page},
        {"any: nothing that large", AllocateAnyPages, 0, 1024, EFI_OUT_OF_RESOURCES, 0},
        {"max: below a page-aligned limit", AllocateMaxAddress, 3 * MiB - 1, 1, EFI_SUCCESS,
         3 * MiB - page},
        {"max: pages end below an unaligned limit", AllocateMaxAddress, 2 * MiB + 0x800, 1,
         EFI_SUCCESS, 2 * MiB - page},
        {"max: nothing below the limit", AllocateMaxAddress, 1 * MiB, 1, EFI_OUT_OF_RESOURCES, 0},
        {"address: free pages", AllocateAddress, 1 * MiB, 4, EFI_SUCCESS, 1 * MiB},
        {"address: pages taken already", AllocateAddress, 2 * MiB - page, 2, EFI_NOT_FOUND, 0},
        {"address: past the region's end", AllocateAddress, 3 * MiB - page, 2, EFI_NOT_FOUND, 0},
        {"address: not page aligned", AllocateAddress, 1 * MiB + 8, 1, EFI_NOT_FOUND, 0},
        {"address: no memory there", AllocateAddress, 5 * MiB, 1, EFI_NOT_FOUND, 0},
        {"no pages", AllocateAnyPages, 0, 0, EFI_INVALID_PARAMETER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new double for each row, so that no row sees pages an earlier one took.
        firmware_double fw;
        const UINT64 base = fw.memory().arena_base();
        fw.memory().add_memory(1 * MiB, 2 * MiB);
        fw.memory().add_memory(8 * MiB, 1 * MiB);
        EFI_PHYSICAL_ADDRESS taken = base + 2 * MiB;
        ASSERT_EQ(bs()->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &taken),
                  EFI_SUCCESS);

        EFI_PHYSICAL_ADDRESS address = base + c.address_in;
        EXPECT_EQ(bs()->AllocatePages(c.type, EfiLoaderData, c.pages, &address), c.status);
        if (c.status == EFI_SUCCESS) {
            EXPECT_EQ(address - base, c.address_out);
        } else {
            // The one entry is the page taken at 2 MiB during setup.
            EXPECT_EQ(fw.outstanding().pages.size(), 1u) << "a refused allocation took pages";
        }
    }
}

TEST(MemoryModel, AllocatePagesRefusesMemoryTypesNoOneMayAllocate) {
    firmware_double fw;
    // Free memory is there, so the refusals below cannot come from a shortage.
    fw.memory().add_memory(0, 1 * MiB);
    for (const EFI_MEMORY_TYPE type :
         {EfiConventionalMemory, EfiPersistentMemory, EfiMaxMemoryType}) {
        EFI_PHYSICAL_ADDRESS address = 0;
        EXPECT_EQ(bs()->AllocatePages(AllocateAnyPages, type, 1, &address), EFI_INVALID_PARAMETER)
            << type;
        VOID* pool = nullptr;
        EXPECT_EQ(bs()->AllocatePool(type, 8, &pool), EFI_INVALID_PARAMETER) << type;
    }
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(MemoryModel, UnbackedConventionalMemoryIsHandedOutOnlyByAddress) {
    firmware_double fw;
    fw.memory().add_unbacked(EfiConventionalMemory, 0x2'0000'0000, 1024);
    EFI_PHYSICAL_ADDRESS address = 0;
    // The map shows 4 MiB of conventional memory, yet none of it may be returned to a caller who
    // would go on to write to it.
    EXPECT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &address),
              EFI_OUT_OF_RESOURCES);
    address = 0x2'0000'0000;
    EXPECT_EQ(bs()->AllocatePages(AllocateAddress, EfiLoaderData, 1, &address), EFI_SUCCESS);
}

TEST(MemoryModel, PagesAreRealMemoryOfTheTest) {
    firmware_double fw;
    fw.memory().add_memory(0, 1 * MiB);
    EFI_PHYSICAL_ADDRESS address = 0;
    ASSERT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 16, &address), EFI_SUCCESS);
    auto* bytes = reinterpret_cast<UINT8*>(static_cast<uintptr_t>(address));
    std::memset(bytes, 0x5c, 16 * page);
    EXPECT_EQ(bytes[16 * page - 1], 0x5c);
}

TEST(MemoryModel, ArenaIsAlignedSoTestsCanPlaceRegionsAgainstLargeBoundaries) {
    firmware_double fw;
    EXPECT_EQ(fw.memory().arena_base() % memory_model::arena_alignment, 0u);
    // A remainder of exactly 0x1000 holds only if the arena starts on a 4 MiB boundary.
    EXPECT_EQ(fw.memory().add_memory(0x1000, 34 * MiB) % (4 * MiB), 0x1000u);
}

TEST(MemoryModel, FreePagesGivesBackAnyPartOfAnAllocation) {
    firmware_double fw;
    const UINT64 base = fw.memory().add_memory(0, 64 * MiB);
    EFI_PHYSICAL_ADDRESS start = base + 0x1000;
    // 34 MiB is 8704 pages; without 2 at the head and 510 at the tail, 8192 remain, which is 32
    // MiB starting at base + 0x3000.
    ASSERT_EQ(bs()->AllocatePages(AllocateAddress, EfiLoaderData, 34 * MiB / page, &start),
              EFI_SUCCESS);
    bs()->FreePages(start, 2);                         // the head
    bs()->FreePages(start + 2 * page + 32 * MiB, 510); // the tail
    const auto held = fw.outstanding().pages;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, start + 2 * page);
    EXPECT_EQ(held[0].pages, 32 * MiB / page);
    EXPECT_EQ(held[0].type, EfiLoaderData);
}

TEST(MemoryModel, FreePagesOfPagesNotHandedOutFailsTheTest) {
    firmware_double fw;
    const UINT64 base = fw.memory().add_memory(0, 1 * MiB);
    EFI_PHYSICAL_ADDRESS start = base;
    ASSERT_EQ(bs()->AllocatePages(AllocateAddress, EfiLoaderData, 2, &start), EFI_SUCCESS);
    EFI_STATUS status = EFI_SUCCESS;
    // The first of these pages is held and the second is not; the whole call is refused rather
    // than half done.
    EXPECT_NONFATAL_FAILURE(status = bs()->FreePages(base + page, 2),
                            "the firmware did not hand out these pages");
    EXPECT_EQ(status, EFI_NOT_FOUND);
    EXPECT_EQ(fw.outstanding().pages.size(), 1u) << "a refused release changed the ledger";
    bs()->FreePages(base, 2);
    EXPECT_NONFATAL_FAILURE(bs()->FreePages(base, 2), "the firmware did not hand out");
}

// The map as a caller reads it, stride by stride, and what lies between the descriptors.
TEST(MemoryModel, GetMemoryMapStepsByTheDescriptorSizeItReports) {
    // 40 is the plain struct, where nothing lies between descriptors and the last loop has no
    // work; at 48 each is followed by 8 more bytes.
    for (const UINTN size : {UINTN{40}, UINTN{48}}) {
        SCOPED_TRACE(size);
        firmware_double fw;
        fw.memory().set_descriptor_size(size);
        fw.memory().set_descriptor_version(2);
        const UINT64 a = fw.memory().add_memory(0, 1 * MiB);
        const UINT64 b = fw.memory().add_memory(2 * MiB, 1 * MiB, EfiBootServicesData);

        UINTN map_size = 0, key = 0, descriptor_size = 0;
        UINT32 version = 0;
        // The sizing call: no buffer, size 0, and the size needed comes back, 80 or 96 bytes for
        // the two regions.
        EXPECT_EQ(bs()->GetMemoryMap(&map_size, nullptr, &key, &descriptor_size, &version),
                  EFI_BUFFER_TOO_SMALL);
        EXPECT_EQ(map_size, 2 * size);
        EXPECT_EQ(descriptor_size, size);
        EXPECT_EQ(key, 0u) << "the key belongs to a map that was read";

        // One descriptor too large on purpose, to show that map_size comes back as the bytes used
        // and not as the buffer's size.
        std::vector<UINT8> buffer(map_size + size);
        map_size = buffer.size();
        ASSERT_EQ(bs()->GetMemoryMap(&map_size,
                                     reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(buffer.data()), &key,
                                     &descriptor_size, &version),
                  EFI_SUCCESS);
        EXPECT_EQ(map_size, 2 * size);
        EXPECT_EQ(key, fw.memory().map_key());
        EXPECT_EQ(version, 2u);
        EFI_MEMORY_DESCRIPTOR second;
        // Stepping by sizeof would land 8 bytes early when the size is 48. The copy avoids reading
        // a descriptor in place from a byte buffer.
        std::memcpy(&second, buffer.data() + size, sizeof second);
        EXPECT_EQ(second.PhysicalStart, b);
        EXPECT_EQ(second.Type, EfiBootServicesData);
        EFI_MEMORY_DESCRIPTOR first;
        std::memcpy(&first, buffer.data(), sizeof first);
        EXPECT_EQ(first.PhysicalStart, a);
        // The gap must not be zero, so that code walking with the wrong stride reads nonsense
        // instead of an innocent empty field.
        for (UINTN i = sizeof(EFI_MEMORY_DESCRIPTOR); i < size; ++i) {
            EXPECT_NE(buffer[i], 0) << "byte " << i << " between descriptors";
        }
    }
}

TEST(MemoryModel, PoolBlocksAreAlignedTypedAndNotZeroed) {
    firmware_double fw;
    VOID* a = nullptr;
    VOID* b = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 13, &a), EFI_SUCCESS);
    ASSERT_EQ(bs()->AllocatePool(EfiRuntimeServicesData, 64, &b), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    // A filler instead of zeros exposes code that takes fresh pool memory to be cleared.
    EXPECT_EQ(*static_cast<UINT8*>(a), memory_model::fresh_pool_filler);
    const auto pool = fw.outstanding().pool;
    ASSERT_EQ(pool.size(), 2u);
    for (const auto& block : pool) {
        // Matched by address, so the test does not depend on the ledger's order.
        const bool is_a = block.address == reinterpret_cast<UINTN>(a);
        EXPECT_EQ(block.size, is_a ? 13u : 64u);
        EXPECT_EQ(block.type, is_a ? EfiLoaderData : EfiRuntimeServicesData);
    }
    // Changed after allocation, so that the record below can only match if it was taken at the
    // free; b is freed first and is thus entry 0.
    std::memset(b, 0, 64);
    bs()->FreePool(b);
    bs()->FreePool(a);
    EXPECT_TRUE(fw.nothing_outstanding());
    ASSERT_EQ(fw.memory().freed_pool().size(), 2u);
    EXPECT_EQ(fw.memory().freed_pool()[0].bytes, std::vector<UINT8>(64, 0))
        << "the bytes a block held when it was freed";
}

TEST(MemoryModel, FreePoolOfAnUnknownPointerFailsTheTest) {
    firmware_double fw;
    static UINT8 not_pool[16];
    EXPECT_NONFATAL_FAILURE(bs()->FreePool(not_pool), "not a block the pool handed out");
    VOID* block = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 8, &block), EFI_SUCCESS);
    bs()->FreePool(block);
    EXPECT_NONFATAL_FAILURE(bs()->FreePool(block), "or one freed already");
}

TEST(MemoryModel, PoolThatTakesPagesGrowsTheMapBetweenReads) {
    firmware_double fw;
    fw.memory().add_memory(0, 4 * MiB);
    const size_t descriptors = fw.memory().map().size();
    const UINTN key = fw.memory().map_key();
    VOID* unchanging = nullptr;
    // By default the pool leaves the map and its key alone.
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 100, &unchanging), EFI_SUCCESS);
    EXPECT_EQ(fw.memory().map().size(), descriptors);
    EXPECT_EQ(fw.memory().map_key(), key);

    fw.memory().pool_takes_pages(true);
    VOID* first = nullptr;
    VOID* second = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 100, &first), EFI_SUCCESS);
    ASSERT_EQ(bs()->AllocatePool(EfiLoaderData, 5000, &second), EFI_SUCCESS);
    // One descriptor for each block, though 5000 bytes do not fit in a single page.
    EXPECT_EQ(fw.memory().map().size(), descriptors + 2);
    EXPECT_NE(fw.memory().map_key(), key);
    EXPECT_TRUE(fw.outstanding().pages.empty()) << "pool pages are pool, not pages";
    bs()->FreePool(second);
    bs()->FreePool(first);
    // Allocated before the switch, so its release has no pages to give back to the map.
    bs()->FreePool(unchanging);
    EXPECT_EQ(fw.memory().map().size(), descriptors);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(MemoryModel, LedgerNamesWhatIsStillHeld) {
    firmware_double fw;
    fw.memory().add_memory(0, 1 * MiB);
    EFI_PHYSICAL_ADDRESS pages = 0;
    ASSERT_EQ(bs()->AllocatePages(AllocateAnyPages, EfiLoaderData, 3, &pages), EFI_SUCCESS);
    VOID* block = nullptr;
    ASSERT_EQ(bs()->AllocatePool(EfiACPIReclaimMemory, 36, &block), EFI_SUCCESS);
    const auto result = fw.nothing_outstanding();
    EXPECT_FALSE(result);
    // Counts are printed in hex: 36 bytes read 0x24.
    EXPECT_THAT(result.message(), ::testing::HasSubstr("0x3 pages, EfiLoaderData"));
    EXPECT_THAT(result.message(), ::testing::HasSubstr("0x24 bytes, EfiACPIReclaimMemory"));
}

} // namespace
