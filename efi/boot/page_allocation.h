// Page ranges of EfiLoaderData, named by (size in bytes, address) at every call site, and
// owned_pages, the guard that gives one back unless it was handed on. The addresses are
// 32-bit: every range these routines hand out lies below 4 GiB. None of them prints.
#pragma once

#include "efi_base.h"
#include "efi_status.h"

namespace pelko::efi {

// The largest size whose page count the firmware's UINTN can carry: a larger one rounds up
// past 4 GiB.
constexpr UINTN largest_page_range = 0xfffff000;

// Pages for size bytes wholly below max (AllocateMaxAddress): they end at or below the
// last address of the form k * 4096 - 1 that is not above max. The status of AllocatePages;
// EFI_OUT_OF_RESOURCES without a firmware call for a size above largest_page_range. *addr
// is written on success only.
[[nodiscard]] status allocate_pages_below(UINTN size, UINTN* addr, UINTN max);

// Gives back the pages of size bytes at addr. Size 0 releases nothing and calls nothing, so
// a range that was never filled can always be released. A size above largest_page_range
// cannot have come from these routines and releases nothing either. The firmware's status
// is not passed back: no caller could do anything about it.
void free_page_range(UINTN size, UINTN addr);

// Pages for size bytes at the first place in memory-map order where they fit: the first
// EfiConventionalMemory descriptor that holds them from the larger of its start and min,
// rounded up to align (a power of two; below 4096 counts as 4096). A place whose start or
// end would lie at or above 4 GiB is passed over, since the result is a 32-bit address and
// the caller adds the size to it. A place whose AllocatePages fails is passed over too.
// EFI_NOT_FOUND when nothing fits; a failed map read is returned as it came. *addr is
// written on success only.
[[nodiscard]] status allocate_first_fit_above(UINTN size, UINTN align, UINTN* addr, UINTN min);

// One page range with one owner. free_page_range(size, address) when the guard ends, unless
// it was disarmed: the range was handed to the kernel, or the firmware may no longer be
// called. A guard of size 0 holds nothing.
//     owned_pages tree;
//     status s = tree.allocate_below(0x200000, 0xffffffff);
//     if (s.is_error()) return s;
//     ...                               // given back on every return from here
//     *out = tree.address();
//     tree.disarm();
class owned_pages {
  public:
    constexpr owned_pages() = default;
    // Takes over a range that came from one of the allocators above.
    constexpr owned_pages(UINTN size, UINTN address) : size_(size), address_(address) {}
    ~owned_pages() { reset(); }

    owned_pages(const owned_pages&) = delete;
    owned_pages& operator=(const owned_pages&) = delete;
    owned_pages(owned_pages&& other) : size_(other.size_), address_(other.address_) {
        other.disarm();
    }
    owned_pages& operator=(owned_pages&& other) {
        if (this != &other) {
            reset();
            size_ = other.size_;
            address_ = other.address_;
            other.disarm();
        }
        return *this;
    }

    // Gives back what the guard holds, then takes size bytes below max. On failure the
    // guard holds nothing.
    [[nodiscard]] status allocate_below(UINTN size, UINTN max);

    UINTN size() const { return size_; }
    UINTN address() const { return address_; }

    // Forgets the range without a firmware call.
    void disarm() {
        size_ = 0;
        address_ = 0;
    }
    // Gives the range back now.
    void reset() {
        free_page_range(size_, address_);
        disarm();
    }

  private:
    UINTN size_ = 0;
    UINTN address_ = 0;
};

} // namespace pelko::efi
