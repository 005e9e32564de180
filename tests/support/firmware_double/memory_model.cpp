/*
 * Models firmware memory with two lists, the regions a test lays out and the allocations cut from
 * them, plus a table of pool blocks. Requests look for gaps that no allocation covers, and map()
 * builds its descriptors from the same two lists, so the map and the allocator agree. allocations_
 * must stay sorted by start, because map(), the gap search and the check in free_pages each rely
 * on one ordered walk. A change to either list steps the map key. Freeing what was not handed out
 * fails the running test as well as returning an error.
 */
#include "memory_model.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelko::testing {
namespace {

constexpr UINT64 page_size = EFI_PAGE_SIZE;
// The firmware of a 32-bit machine hands out, unasked, only memory the processor reaches.
constexpr UINT64 reachable_limit = 1ull << 32;

// The end is exclusive: two pages at 0x1000 end at 0x3000. Two ranges therefore overlap exactly
// when each starts below the other's end, the test used throughout this code.
UINT64 end_of(UINT64 start, UINT64 pages) {
    return start + pages * page_size;
}

// Conventional, persistent and unaccepted memory describe the state of a range, not a use for it,
// so they cannot be asked for. Values from EfiMaxMemoryType up to 0x6fffffff are refused as well.
bool valid_allocation_type(EFI_MEMORY_TYPE type) {
    if (static_cast<UINT32>(type) >= 0x70000000u) {
        return true; // the ranges firmware vendors and operating systems define
    }
    return type < EfiMaxMemoryType && type != EfiConventionalMemory &&
           type != EfiPersistentMemory && type != EfiUnacceptedMemoryType;
}

} // namespace

// Blocks marked in_pages lie inside the arena and go away with munmap; handing their addresses to
// free() would be undefined behaviour, so only the malloc blocks are freed one by one.
memory_model::~memory_model() {
    for (const auto& [address, entry] : pool_) {
        if (!entry.in_pages) {
            std::free(reinterpret_cast<void*>(address));
        }
    }
    if (mapping_ != nullptr) {
        munmap(mapping_, arena_size);
    }
}

// Maps the arena on the first call and returns the same address from then on. mmap only promises
// page alignment, so 16 MiB too much is mapped and both ends are trimmed. A raw address of
// 0x40123000 rounds up to 0x41000000; the 0xedd000 bytes before it and the 0x123000 bytes after
// the arena are unmapped.
UINT64 memory_model::arena_base() {
    if (mapping_ == nullptr) {
        int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#if defined(__x86_64__)
        flags |= MAP_32BIT; // the host build too must see addresses below 4 GiB
#endif
        const size_t span = arena_size + arena_alignment;
        void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (raw == MAP_FAILED) {
            std::fputs("firmware double: cannot map the memory arena\n", stderr);
            std::abort();
        }
        const auto first = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t base = (first + arena_alignment - 1) & ~(uintptr_t{arena_alignment} - 1);
        if (base > first) {
            munmap(raw, base - first);
        }
        if (first + span > base + arena_size) {
            munmap(reinterpret_cast<void*>(base + arena_size), first + span - base - arena_size);
        }
        // Without MAP_32BIT nothing asks the kernel for a low address, so the result is checked
        // here. The top-down search stops at reachable_limit and would find nothing in an arena
        // above it.
        if (UINT64{base} + arena_size > reachable_limit) {
            std::fputs("firmware double: the memory arena lies above 4 GiB\n", stderr);
            std::abort();
        }
        mapping_ = reinterpret_cast<void*>(base);
        arena_base_ = base;
    }
    return arena_base_;
}

void memory_model::add_region(const region& r) {
    for (const auto& other : regions_) {
        // Exclusive ends let a region begin right where another stops. An overlapping region is
        // left out, and the key does not change.
        if (r.start < end_of(other.start, other.pages) && other.start < end_of(r.start, r.pages)) {
            ADD_FAILURE() << "memory region at 0x" << std::hex << r.start
                          << " overlaps the one at 0x" << other.start;
            return;
        }
    }
    regions_.push_back(r);
    ++map_key_;
}

UINT64 memory_model::add_memory(UINT64 arena_offset, UINT64 size, EFI_MEMORY_TYPE type,
                                UINT64 attribute) {
    if (arena_offset % page_size != 0 || size % page_size != 0 || size == 0 ||
        arena_offset + size > arena_size) {
        ADD_FAILURE() << "memory at arena offset 0x" << std::hex << arena_offset << " of 0x" << size
                      << " bytes: not whole pages inside the arena";
        return 0;
    }
    const UINT64 start = arena_base() + arena_offset;
    add_region({type, start, size / page_size, attribute, 0, true});
    return start;
}

void memory_model::add_unbacked(EFI_MEMORY_TYPE type, UINT64 start, UINT64 pages, UINT64 attribute,
                                UINT64 virtual_start) {
    add_region({type, start, pages, attribute, virtual_start, false});
}

// Non-conventional regions are copied out whole. In a conventional one, at marks the first address
// not yet described: each allocation first emits the free gap before it, if any, then itself. With
// 16 pages at 0x100000 and 4 of them taken at 0x10c000, the result is 12 free pages, then the 4
// taken ones, and no tail, since at has reached the end. This works because an allocation never
// crosses out of its region.
std::vector<EFI_MEMORY_DESCRIPTOR> memory_model::map() const {
    std::vector<EFI_MEMORY_DESCRIPTOR> out;
    for (const auto& r : regions_) {
        if (r.type != EfiConventionalMemory) {
            out.push_back({r.type, r.start, r.virtual_start, r.pages, r.attribute});
            continue;
        }
        UINT64 at = r.start;
        const UINT64 end = end_of(r.start, r.pages);
        for (const auto& a : allocations_) { // sorted by start
            if (a.start < r.start || a.start >= end) {
                continue;
            }
            if (a.start > at) {
                out.push_back(
                    {EfiConventionalMemory, at, 0, (a.start - at) / page_size, r.attribute});
            }
            out.push_back({a.type, a.start, 0, a.pages, r.attribute});
            at = end_of(a.start, a.pages);
        }
        if (at < end) {
            out.push_back({EfiConventionalMemory, at, 0, (end - at) / page_size, r.attribute});
        }
    }
    return out;
}

std::vector<page_range> memory_model::allocated_pages() const {
    std::vector<page_range> out;
    for (const auto& a : allocations_) {
        // Pages that back pool blocks are left out, because pool() already lists those blocks and
        // they would be counted twice.
        if (!a.for_pool) {
            out.push_back({a.start, a.pages, a.type});
        }
    }
    return out;
}

std::vector<pool_block> memory_model::pool() const {
    std::vector<pool_block> out;
    for (const auto& [address, entry] : pool_) {
        out.push_back({address, entry.size, entry.type});
    }
    return out;
}

// The whole range must fit in a single region, so a request across two adjoining conventional
// regions is refused. Backing is not looked at, which is how an unbacked region can still be
// handed out by address.
bool memory_model::range_is_free(const region& r, UINT64 start, UINT64 pages) const {
    if (r.type != EfiConventionalMemory || start < r.start ||
        end_of(start, pages) > end_of(r.start, r.pages)) {
        return false;
    }
    for (const auto& a : allocations_) {
        if (start < end_of(a.start, a.pages) && a.start < end_of(start, pages)) {
            return false;
        }
    }
    return true;
}

// Top down, as firmware usually allocates: the highest page-aligned start whose range ends at
// or below limit, in real conventional memory.
bool memory_model::find_highest_free(UINT64 pages, UINT64 limit, UINT64* start) const {
    const UINT64 size = pages * page_size;
    bool found = false;
    for (const auto& r : regions_) {
        if (r.type != EfiConventionalMemory || !r.backed) {
            continue;
        }
        // The free gaps of r, walked from its end down.
        UINT64 gap_end = end_of(r.start, r.pages);
        std::vector<allocation> inside;
        for (const auto& a : allocations_) {
            if (a.start >= r.start && a.start < gap_end) {
                inside.push_back(a);
            }
        }
        // The walk goes from the highest allocation down and needs one more round at rend(), for
        // the gap between the region's start and its lowest allocation. That is why the exit test
        // sits at the bottom and not in the loop header.
        for (auto a = inside.rbegin();; ++a) {
            const UINT64 gap_start = a == inside.rend() ? r.start : end_of(a->start, a->pages);
            const UINT64 top = std::min(gap_end, limit);
            if (top >= gap_start + size && top >= size) {
                // Rounding down matters when limit is not on a page boundary. For two pages below
                // 0x105800, top - size is 0x103800, which becomes 0x103000, and the range ends at
                // 0x105000.
                const UINT64 candidate = (top - size) & ~(page_size - 1);
                // Regions are kept in the order they were added, not by address, so the best start
                // so far has to be compared across all of them.
                if (candidate >= gap_start && (!found || candidate > *start)) {
                    *start = candidate;
                    found = true;
                }
            }
            if (a == inside.rend()) {
                break;
            }
            gap_end = a->start;
        }
    }
    return found;
}

// Records a range the caller has already found to be free; nothing is checked again here.
// Inserting at the upper bound keeps allocations_ sorted.
void memory_model::take(UINT64 start, UINT64 pages, EFI_MEMORY_TYPE type, bool for_pool) {
    const allocation a{start, pages, type, for_pool};
    allocations_.insert(std::upper_bound(allocations_.begin(), allocations_.end(), a,
                                         [](const allocation& x, const allocation& y) {
                                             return x.start < y.start;
                                         }),
                        a);
    ++map_key_;
}

EFI_STATUS memory_model::allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type,
                                        UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
    if (type >= MaxAllocateType || !valid_allocation_type(memory_type) || memory == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (pages == 0) {
        return EFI_INVALID_PARAMETER; // a range of nothing could never be given back
    }
    // More pages than 4 GiB holds (0x100000) can never be met. Refusing them here also keeps the
    // later multiplication by the page size from wrapping.
    if (UINT64{pages} > (reachable_limit / page_size)) {
        return type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
    }
    UINT64 start = 0;
    if (type == AllocateAddress) {
        start = *memory;
        const bool fits = start % page_size == 0 &&
                          std::any_of(regions_.begin(), regions_.end(), [&](const region& r) {
                              return range_is_free(r, start, pages);
                          });
        if (!fits) {
            return EFI_NOT_FOUND;
        }
    } else {
        UINT64 limit = reachable_limit;
        // The caller names the last address allowed, while the search takes an exclusive limit:
        // 0x1fffffff becomes 0x20000000, so a range may end exactly on that byte. From 0xffffffff
        // up the 4 GiB limit stands, which also keeps the + 1 from wrapping.
        if (type == AllocateMaxAddress && *memory < reachable_limit - 1) {
            limit = *memory + 1;
        }
        if (!find_highest_free(pages, limit, &start)) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    take(start, pages, memory_type, false);
    *memory = start;
    return EFI_SUCCESS;
}

// The range need not match one earlier allocation: it may be part of one or span several that
// adjoin. A first pass proves that every page was handed out, and only then does a second one
// rebuild the list, so a refused call changes nothing.
EFI_STATUS memory_model::free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
    if (memory % page_size != 0 || pages == 0) {
        ADD_FAILURE() << "FreePages(0x" << std::hex << memory << ", " << std::dec << pages
                      << "): not a range of whole pages";
        return EFI_INVALID_PARAMETER;
    }
    // The range must be covered, page for page, by pages the firmware handed out.
    const UINT64 end = end_of(memory, pages);
    UINT64 at = memory;
    // at is the first address not yet shown to be handed out. With allocations 0x1000-0x3000 and
    // 0x3000-0x5000, freeing three pages at 0x2000 moves it to 0x3000 and then to 0x5000, the end.
    // At a gap or a pool page it stays put and falls short.
    for (const auto& a : allocations_) {
        if (!a.for_pool && a.start <= at && at < end_of(a.start, a.pages)) {
            at = end_of(a.start, a.pages);
            if (at >= end) {
                break;
            }
        }
    }
    if (at < end) {
        ADD_FAILURE() << "FreePages(0x" << std::hex << memory << ", " << std::dec << pages
                      << "): the firmware did not hand out these pages";
        return EFI_NOT_FOUND;
    }
    std::vector<allocation> kept;
    // What sticks out on either side of the freed range survives as an allocation of its own.
    // Freeing one page at 0x2000 from three at 0x1000 keeps one page at 0x1000 and one at 0x3000.
    // The pieces are added in address order, so the list stays sorted.
    for (const auto& a : allocations_) {
        const UINT64 a_end = end_of(a.start, a.pages);
        if (a.for_pool || a_end <= memory || a.start >= end) {
            kept.push_back(a);
            continue;
        }
        if (a.start < memory) {
            kept.push_back({a.start, (memory - a.start) / page_size, a.type, false});
        }
        if (a_end > end) {
            kept.push_back({end, (a_end - end) / page_size, a.type, false});
        }
    }
    allocations_ = kept;
    ++map_key_;
    return EFI_SUCCESS;
}

EFI_STATUS memory_model::get_memory_map(UINTN* map_size, EFI_MEMORY_DESCRIPTOR* map, UINTN* map_key,
                                        UINTN* descriptor_size, UINT32* descriptor_version) {
    if (map_size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (map_key == nullptr || descriptor_size == nullptr || descriptor_version == nullptr) {
        ADD_FAILURE() << "GetMemoryMap without a place for the key, the descriptor size or the "
                         "version: real firmware writes all three";
        return EFI_INVALID_PARAMETER;
    }
    const std::vector<EFI_MEMORY_DESCRIPTOR> descriptors = this->map();
    const UINTN needed = descriptors.size() * descriptor_size_;
    *descriptor_size = descriptor_size_;
    *descriptor_version = descriptor_version_;
    // This test comes before the one for a null map, so the usual probe with size 0 and no buffer
    // learns the size needed. The descriptor size and version are already written by then, but the
    // key is only given out together with a complete map.
    if (*map_size < needed) {
        *map_size = needed;
        return EFI_BUFFER_TOO_SMALL;
    }
    if (map == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    auto* out = reinterpret_cast<UINT8*>(map);
    // A test may set a descriptor size smaller than the structure; the copy is then cut short so
    // that it stays within its slot.
    const size_t record = std::min<size_t>(descriptor_size_, sizeof(EFI_MEMORY_DESCRIPTOR));
    for (const auto& d : descriptors) {
        std::memset(out, descriptor_filler, descriptor_size_);
        std::memcpy(out, &d, record);
        // Records are descriptor_size_ apart, not sizeof apart. With a size of 48, a caller that
        // steps by the 40 bytes of the structure reads filler from the second record on.
        out += descriptor_size_;
    }
    *map_size = needed;
    *map_key = map_key_;
    return EFI_SUCCESS;
}

EFI_STATUS memory_model::allocate_pool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
    if (buffer == nullptr || !valid_allocation_type(type)) {
        return EFI_INVALID_PARAMETER;
    }
    if (size > pool_limit) {
        return EFI_OUT_OF_RESOURCES;
    }
    // An empty request still takes one byte, so it gets an address of its own and can be freed
    // like any other block. The size recorded for it remains 0.
    const UINTN bytes = size == 0 ? 1 : size;
    UINTN address = 0;
    if (pool_takes_pages_) {
        const UINT64 pages = (bytes + page_size - 1) / page_size;
        UINT64 start = 0;
        if (!find_highest_free(pages, reachable_limit, &start)) {
            return EFI_OUT_OF_RESOURCES;
        }
        // Marking the pages as pool memory makes free_pages refuse them, so they can only come
        // back through free_pool.
        take(start, pages, type, true);
        address = static_cast<UINTN>(start);
    } else {
        // malloc's alignment is at least the 8 bytes the firmware guarantees.
        address = reinterpret_cast<UINTN>(std::malloc(bytes));
        if (address == 0) {
            return EFI_OUT_OF_RESOURCES;
        }
    }
    std::memset(reinterpret_cast<void*>(address), fresh_pool_filler, bytes);
    pool_[address] = {size, type, pool_takes_pages_};
    *buffer = reinterpret_cast<VOID*>(address);
    return EFI_SUCCESS;
}

EFI_STATUS memory_model::free_pool(VOID* buffer) {
    const auto address = reinterpret_cast<UINTN>(buffer);
    const auto found = pool_.find(address);
    if (found == pool_.end()) {
        ADD_FAILURE() << "FreePool(" << buffer
                      << "): not a block the pool handed out, or one freed already";
        return EFI_INVALID_PARAMETER;
    }
    // A copy, since erasing found below would leave a reference into the map dangling.
    const pool_entry entry = found->second;
    const auto* bytes = static_cast<const UINT8*>(buffer);
    // The bytes must be saved before the block is released; after free() they can no longer be
    // read.
    freed_pool_.push_back({{address, entry.size, entry.type}, {bytes, bytes + entry.size}});
    pool_.erase(found);
    if (entry.in_pages) {
        // The search cannot come up empty: a block in pages begins exactly at its allocation's
        // start, and free_pages keeps pool allocations untouched.
        allocations_.erase(std::find_if(allocations_.begin(), allocations_.end(),
                                        [&](const allocation& a) { return a.start == address; }));
        ++map_key_;
    } else {
        std::free(buffer);
    }
    return EFI_SUCCESS;
}

std::string memory_type_name(UINT32 type) {
    // A name's position is the numeric value of its type, so the order has to follow the EFI
    // enumeration.
    static constexpr const char* names[] = {
        "EfiReservedMemoryType",
        "EfiLoaderCode",
        "EfiLoaderData",
        "EfiBootServicesCode",
        "EfiBootServicesData",
        "EfiRuntimeServicesCode",
        "EfiRuntimeServicesData",
        "EfiConventionalMemory",
        "EfiUnusableMemory",
        "EfiACPIReclaimMemory",
        "EfiACPIMemoryNVS",
        "EfiMemoryMappedIO",
        "EfiMemoryMappedIOPortSpace",
        "EfiPalCode",
        "EfiPersistentMemory",
        "EfiUnacceptedMemoryType",
    };
    if (type < std::size(names)) {
        return names[type];
    }
    char text[24];
    std::snprintf(text, sizeof text, "memory type 0x%x", static_cast<unsigned>(type));
    return text;
}

} // namespace pelko::testing
