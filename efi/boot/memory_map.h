// The firmware's memory map: reading it into a pool buffer with room to spare, and walking
// it. A map is always stepped by the DescriptorSize the firmware reported, which may exceed
// the descriptor record; sizeof(EFI_MEMORY_DESCRIPTOR) is only the least it can be.
#pragma once

#include "efi_base.h"
#include "efi_memory.h"
#include "efi_status.h"

namespace pelko::efi {

// The descriptor record this side reads: a firmware stride below it cannot be walked.
constexpr UINTN smallest_descriptor_size = sizeof(EFI_MEMORY_DESCRIPTOR);

// The caller's variables that fetch_memory_map fills. entry_version and key may be NULL.
struct memory_map_ref {
    EFI_MEMORY_DESCRIPTOR** buffer; // the EfiLoaderData pool buffer; the caller frees it
    UINTN* size;                    // in: bytes offered; out: bytes of the map
    UINTN* entry_size;              // the firmware's DescriptorSize
    UINT32* entry_version;          // the DescriptorVersion
    UINTN* key;                     // the MapKey
    UINTN* capacity;                // bytes allocated for the buffer
};

// Reads the map into a fresh pool buffer that keeps room for at least eight more
// descriptors (*size + 8 * *entry_size <= *capacity), growing the buffer as often as the
// firmware asks. On success every slot is filled (the NULL ones skipped) and the caller
// owns *buffer. On failure nothing is left allocated and *buffer is not to be used: the
// status of AllocatePool or GetMemoryMap, or EFI_UNSUPPORTED when the firmware reports a
// DescriptorSize below smallest_descriptor_size (0 included), which no walk could step by.
// Prints nothing.
[[nodiscard]] status fetch_memory_map(const memory_map_ref& ref);

// The descriptors of a map, at byte offsets 0, entry_size, 2 * entry_size, ... below size:
//     for (EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map, map_size, entry_size)) ...
// entry_size must be at least smallest_descriptor_size, as fetch_memory_map ensures.
class memory_map_view {
  public:
    struct end_marker {};

    class iterator {
      public:
        iterator(UINT8* at, UINTN offset, UINTN size, UINTN step)
            : at_(at), offset_(offset), size_(size), step_(step) {}
        EFI_MEMORY_DESCRIPTOR& operator*() const {
            return *reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(at_ + offset_);
        }
        EFI_MEMORY_DESCRIPTOR* operator->() const { return &**this; }
        iterator& operator++() {
            offset_ += step_;
            return *this;
        }
        // Past the end once the offset reaches the map size, whether or not the size is a
        // multiple of the step.
        bool operator!=(end_marker) const { return offset_ < size_; }
        bool operator==(end_marker) const { return offset_ >= size_; }

      private:
        UINT8* at_;
        UINTN offset_;
        UINTN size_;
        UINTN step_;
    };

    memory_map_view(EFI_MEMORY_DESCRIPTOR* map, UINTN size, UINTN entry_size)
        : map_(reinterpret_cast<UINT8*>(map)), size_(size), entry_size_(entry_size) {}

    iterator begin() const { return iterator(map_, 0, size_, entry_size_); }
    end_marker end() const { return {}; }

  private:
    UINT8* map_;
    UINTN size_;
    UINTN entry_size_;
};

// How many whole descriptors of entry_size bytes fit in bytes, counted by stepping: the
// image has no divider. An entry_size of 0 gives 0.
UINTN whole_descriptors(UINTN bytes, UINTN entry_size);

} // namespace pelko::efi
