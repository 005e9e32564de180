// A memory map laid out as firmware lays it out: descriptors entry_size bytes apart, the
// bytes past the 40-byte record filled with a pattern, so that a walk that steps by the
// record's size reads garbage instead of the next descriptor.
#pragma once

#include "efi_memory.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pelko::testing {

inline EFI_MEMORY_DESCRIPTOR descriptor(UINT32 type, UINT64 start, UINT64 pages,
                                        UINT64 attribute = 0) {
    EFI_MEMORY_DESCRIPTOR d{};
    d.Type = type;
    d.PhysicalStart = start;
    d.NumberOfPages = pages;
    d.Attribute = attribute;
    return d;
}

class descriptor_buffer {
  public:
    static constexpr std::uint8_t filler = 0xa5;

    // Room for slots descriptors, all filler.
    descriptor_buffer(UINTN entry_size, std::size_t slots)
        : entry_size_(entry_size), slots_(slots), bytes_(entry_size * slots + 8, filler) {}
    descriptor_buffer(UINTN entry_size, const std::vector<EFI_MEMORY_DESCRIPTOR>& map)
        : descriptor_buffer(entry_size, map.size()) {
        for (std::size_t i = 0; i < map.size(); ++i) {
            std::memcpy(slot(i), &map[i], sizeof map[i]);
        }
    }

    EFI_MEMORY_DESCRIPTOR* map() { return reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(slot(0)); }
    std::uint8_t* slot(std::size_t i) { return aligned() + i * entry_size_; }
    EFI_MEMORY_DESCRIPTOR at(std::size_t i) {
        EFI_MEMORY_DESCRIPTOR d;
        std::memcpy(&d, slot(i), sizeof d);
        return d;
    }
    UINTN entry_size() const { return entry_size_; }
    UINTN size_of(std::size_t descriptors) const { return entry_size_ * descriptors; }

    // Whether the bytes of slot i past the record still hold the filler.
    bool tail_untouched(std::size_t i) {
        for (UINTN b = sizeof(EFI_MEMORY_DESCRIPTOR); b < entry_size_; ++b) {
            if (slot(i)[b] != filler) {
                return false;
            }
        }
        return true;
    }
    // Whether every byte from slot i on is still filler.
    bool untouched_from(std::size_t i) {
        for (std::uint8_t* p = slot(i); p < slot(slots_); ++p) {
            if (*p != filler) {
                return false;
            }
        }
        return true;
    }

  private:
    // Descriptors hold 64-bit fields: the buffer starts on an 8-byte boundary, as pool does.
    std::uint8_t* aligned() {
        const auto at = reinterpret_cast<std::uintptr_t>(bytes_.data());
        return bytes_.data() + ((8 - at % 8) % 8);
    }

    UINTN entry_size_;
    std::size_t slots_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace pelko::testing
