// The firmware's memory: a memory map of regions a test lays out, pages and pool handed out
// from it with the firmware's rules, and the record of what is still held.
//
// Real memory comes from an arena of this process (mapped on first use, aligned to 16 MiB),
// so code under test can write through every address it is given; other regions (runtime
// code, MMIO, anything above 4 GiB) are descriptors without memory behind them. The map lists
// the regions in the order the test added them; a conventional region is split, in address
// order, into the ranges handed out from it (one descriptor each) and what is still free.
#pragma once

#include "efi_memory.h"
#include "efi_status.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pelko::testing {

// Pages handed out by AllocatePages and not yet given back.
struct page_range {
    UINT64 start;
    UINT64 pages;
    EFI_MEMORY_TYPE type;
};

// Pool memory handed out by AllocatePool and not yet freed.
struct pool_block {
    UINTN address;
    UINTN size;
    EFI_MEMORY_TYPE type;
};

// A freed pool block and its bytes at the moment FreePool was called, so a test can check
// what the code left in memory it gave back (a wipe, say).
struct freed_pool_block {
    pool_block block;
    std::vector<UINT8> bytes;
};

class memory_model {
  public:
    static constexpr UINT64 arena_size = 256ull << 20;
    static constexpr UINT64 arena_alignment = 16ull << 20;
    // Pool blocks larger than this are refused with EFI_OUT_OF_RESOURCES.
    static constexpr UINTN pool_limit = 64u << 20;
    // What the bytes of a descriptor beyond the 40 of the record hold, and what fresh pool
    // memory holds: never zero, as on real firmware.
    static constexpr UINT8 descriptor_filler = 0xa5;
    static constexpr UINT8 fresh_pool_filler = 0xaf;

    memory_model() = default;
    ~memory_model();
    memory_model(const memory_model&) = delete;
    memory_model& operator=(const memory_model&) = delete;

    // Lays out size bytes of real memory at arena_offset in the arena (both multiples of
    // 4 KiB) as one region of the map, conventional unless another type is named, and
    // returns its address.
    UINT64 add_memory(UINT64 arena_offset, UINT64 size,
                      EFI_MEMORY_TYPE type = EfiConventionalMemory,
                      UINT64 attribute = EFI_MEMORY_WB);
    // A region of the map without memory behind it. An unbacked conventional region is handed
    // out only when asked for by address, so nothing writes through it by accident.
    void add_unbacked(EFI_MEMORY_TYPE type, UINT64 start, UINT64 pages, UINT64 attribute = 0,
                      UINT64 virtual_start = 0);
    // The arena's first address (a multiple of arena_alignment).
    UINT64 arena_base();

    // GetMemoryMap's DescriptorSize (40 by default; real firmware often uses 48) and
    // DescriptorVersion (1).
    void set_descriptor_size(UINTN size) { descriptor_size_ = size; }
    void set_descriptor_version(UINT32 version) { descriptor_version_ = version; }
    UINTN descriptor_size() const { return descriptor_size_; }
    UINT32 descriptor_version() const { return descriptor_version_; }
    // When on, every pool block takes fresh pages of the map and gives them back when freed:
    // the map grows between reads, as it does on real firmware.
    void pool_takes_pages(bool on) { pool_takes_pages_ = on; }
    // A change of the map the firmware makes by itself: the key changes.
    void change_map() { ++map_key_; }

    // The map as GetMemoryMap gives it now, and its key (which changes with every change).
    std::vector<EFI_MEMORY_DESCRIPTOR> map() const;
    UINTN map_key() const { return map_key_; }

    std::vector<page_range> allocated_pages() const;
    std::vector<pool_block> pool() const;
    const std::vector<freed_pool_block>& freed_pool() const { return freed_pool_; }

    // The services.
    EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type, UINTN pages,
                              EFI_PHYSICAL_ADDRESS* memory);
    EFI_STATUS free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
    EFI_STATUS get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                              UINTN* descriptor_size, UINT32* descriptor_version);
    EFI_STATUS allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer);
    EFI_STATUS free_pool(VOID* buffer);

  private:
    struct region {
        EFI_MEMORY_TYPE type;
        UINT64 start;
        UINT64 pages;
        UINT64 attribute;
        UINT64 virtual_start;
        bool backed;
    };
    struct allocation {
        UINT64 start;
        UINT64 pages;
        EFI_MEMORY_TYPE type;
        bool for_pool;
    };
    struct pool_entry {
        UINTN size;
        EFI_MEMORY_TYPE type;
        bool in_pages;
    };

    void add_region(const region& r);
    bool range_is_free(const region& r, UINT64 start, UINT64 pages) const;
    bool find_highest_free(UINT64 pages, UINT64 limit, UINT64* start) const;
    void take(UINT64 start, UINT64 pages, EFI_MEMORY_TYPE type, bool for_pool);

    std::vector<region> regions_;
    std::vector<allocation> allocations_;
    std::map<UINTN, pool_entry> pool_;
    std::vector<freed_pool_block> freed_pool_;
    UINTN descriptor_size_ = sizeof(EFI_MEMORY_DESCRIPTOR);
    UINT32 descriptor_version_ = EFI_MEMORY_DESCRIPTOR_VERSION;
    UINTN map_key_ = 0x1000;
    bool pool_takes_pages_ = false;
    void* mapping_ = nullptr;
    UINT64 arena_base_ = 0;
};

// "EfiLoaderData" and so on; other values in hexadecimal.
std::string memory_type_name(UINT32 type);

} // namespace pelko::testing
