/*
 * Runs allocate_first_fit_above on a made-up memory map and compares it with a plain model.
 * check_first_fit works out the expected address and page requests first, then puts a scripted
 * firmware behind the global system_table, makes the call and reports differences as text. The
 * model and the firmware ask the same function which starts are refused, so both see the same
 * refusals. One scripted firmware can be live at a time, since its services find it through a
 * static pointer.
 */
#include "first_fit_check.h"

#include "efi_system_table.h"
#include "hex_text.h"
#include "page_allocation.h"
#include "system_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

namespace pelko::testing {
namespace {

constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;

// The firmware of one case: GetMemoryMap with its size rules, pool from the C++ heap (every
// block accounted), and AllocatePages that only records the places asked for.
class scripted_firmware {
  public:
    explicit scripted_firmware(const first_fit_case& c) : case_(c) {
        // Entries lie entry_size bytes apart, which must be at least the descriptor's own size.
        // With 48, entry 1 starts at byte 48 and the gap before it holds 0x5a, so a reader
        // stepping by the structure's size picks up filler.
        map_.resize(c.map.size() * c.entry_size, 0x5a);
        for (std::size_t i = 0; i < c.map.size(); ++i) {
            std::memcpy(map_.data() + i * c.entry_size, &c.map[i], sizeof c.map[i]);
        }
        boot_.GetMemoryMap = &get_memory_map;
        boot_.AllocatePool = &allocate_pool;
        boot_.FreePool = &free_pool;
        boot_.AllocatePages = &allocate_pages;
        table_.BootServices = &boot_;
        previous_ = system_table;
        system_table = &table_;
        active = this;
    }
    // The caller's table comes back, and blocks the tested code never freed are released here, so
    // pool_live has to be read before this runs.
    ~scripted_firmware() {
        system_table = previous_;
        active = nullptr;
        for (std::uint8_t* block : pool_) {
            delete[] block;
        }
    }

    std::vector<std::uint64_t> attempts;
    std::vector<std::string> faults;
    std::size_t map_reads = 0;
    std::size_t pool_live() const { return pool_.size(); }

  private:
    static EFI_STATUS EFIAPI get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
                                            UINTN* entry_size, UINT32* version) {
        scripted_firmware& self = *active;
        *entry_size = self.case_.entry_size;
        // A buffer that is too small gets the needed size back and does not count as a read. An
        // empty map succeeds at once, even with a size of 0.
        if (*size < self.map_.size()) {
            *size = self.map_.size();
            return EFI_BUFFER_TOO_SMALL;
        }
        ++self.map_reads;
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (!self.map_.empty()) {
            std::memcpy(map, self.map_.data(), self.map_.size());
        }
        *size = self.map_.size();
        *key = 1;
        *version = 1;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI allocate_pool(EFI_MEMORY_TYPE, UINTN size, VOID** buffer) {
        auto* block = new std::uint8_t[size == 0 ? 1 : size];
        active->pool_.insert(block);
        *buffer = block;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI free_pool(VOID* buffer) {
        auto* block = static_cast<std::uint8_t*>(buffer);
        // Erasing first turns a second free of the same block into a recorded fault instead of a
        // double delete.
        if (active->pool_.erase(block) == 0) {
            active->faults.push_back("FreePool of a block not allocated");
            return EFI_INVALID_PARAMETER;
        }
        delete[] block;
        return EFI_SUCCESS;
    }

    static EFI_STATUS EFIAPI allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type,
                                            UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
        scripted_firmware& self = *active;
        // Widened before rounding: 0xffffffff gives 0x100000 pages, where a 32-bit sum would wrap
        // and give 0.
        const std::uint64_t wanted = (std::uint64_t{self.case_.size} + 0xfff) >> 12;
        if (type != AllocateAddress || memory_type != EfiLoaderData || pages != wanted) {
            self.faults.push_back("AllocatePages not AllocateAddress of EfiLoaderData for " +
                                  std::to_string(wanted) + " pages");
        }
        self.attempts.push_back(*memory);
        return refused(self.case_, *memory) ? EFI_NOT_FOUND : EFI_SUCCESS;
    }

    static scripted_firmware* active;

    const first_fit_case& case_;
    std::vector<std::uint8_t> map_;
    std::set<std::uint8_t*> pool_;
    EFI_BOOT_SERVICES boot_{};
    EFI_SYSTEM_TABLE table_{};
    EFI_SYSTEM_TABLE* previous_ = nullptr;
};

scripted_firmware* scripted_firmware::active = nullptr;

// First fit as a reader of the rules would write it: the first conventional region, in map
// order, that holds the rounded size from its start or the floor, whichever is higher,
// rounded up to the alignment, ending below 4 GiB, and whose pages the firmware gives.
std::optional<std::uint64_t> model(const first_fit_case& c, std::vector<std::uint64_t>& asked) {
    // An alignment of 0, or one below a page, becomes 4096.
    const std::uint64_t align = std::max<std::uint64_t>(c.align, 4096);
    const std::uint64_t size = (std::uint64_t{c.size} + 4095) / 4096 * 4096;
    for (const EFI_MEMORY_DESCRIPTOR& d : c.map) {
        if (d.Type != EfiConventionalMemory) {
            continue;
        }
        const std::uint64_t from = std::max<std::uint64_t>(d.PhysicalStart, c.min);
        // From 0x12345 with alignment 0x10000 this gives 0x20000.
        const std::uint64_t start = (from + align - 1) / align * align;
        const std::uint64_t end = d.PhysicalStart + d.NumberOfPages * 4096;
        // An end of exactly 4 GiB is turned down: 0x1000 bytes at 0xfffff000 do not count as
        // fitting. A size of 0 fits even where start equals end.
        if (start + size > end || start + size >= four_gib) {
            continue;
        }
        // Noted before the refusal test, since the firmware also records places it refuses. A
        // refused region is not tried at a higher start; the search moves on to the next one.
        asked.push_back(start);
        if (!refused(c, start)) {
            return start;
        }
    }
    return std::nullopt;
}

std::string describe(const first_fit_case& c) {
    std::ostringstream s;
    s << "size " << hex(c.size) << " align " << hex(c.align) << " min " << hex(c.min)
      << " entry size " << c.entry_size << " salt " << c.refusal_salt << ", map:";
    for (const EFI_MEMORY_DESCRIPTOR& d : c.map) {
        s << " {" << d.Type << " " << hex(d.PhysicalStart) << " " << hex(d.NumberOfPages) << "}";
    }
    return s.str();
}

std::uint64_t pick(std::mt19937_64& random, std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(random);
}

} // namespace

bool refused(const first_fit_case& c, std::uint64_t start) {
    // Depends only on the start's page and the salt, so repeated questions get the same answer.
    // About one page in four is refused; a page number equal to the salt always is, as h is then
    // 0.
    std::uint64_t h = (start >> 12) ^ c.refusal_salt;
    h *= 0x9e3779b97f4a7c15u;
    return ((h >> 32) & 3) == 0;
}

std::string check_first_fit(const first_fit_case& c) {
    std::vector<std::uint64_t> expected_attempts;
    const std::optional<std::uint64_t> expected = model(c, expected_attempts);

    // Lets a failing call be caught writing the address.
    constexpr UINTN untouched = 0xdeadb000;
    UINTN addr = untouched;
    scripted_firmware firmware(c);
    const pelko::efi::status s =
        pelko::efi::allocate_first_fit_above(c.size, c.align, &addr, c.min);

    std::ostringstream problem;
    for (const std::string& fault : firmware.faults) {
        problem << fault << "; ";
    }
    if (firmware.map_reads == 0) {
        problem << "the map was never read; ";
    }
    if (firmware.pool_live() != 0) {
        problem << "the map buffer was not freed; ";
    }
    // Order counts as well as number, so the two counts in the message can be equal.
    if (firmware.attempts != expected_attempts) {
        problem << "asked for pages at " << firmware.attempts.size() << " places, the model at "
                << expected_attempts.size() << "; ";
    }
    if (expected) {
        if (!s.is_success() || addr != *expected) {
            problem << "expected success at " << hex(*expected) << ", got status " << hex(s.raw())
                    << " and " << hex(addr) << "; ";
        }
    } else if (!(s == EFI_NOT_FOUND) || addr != untouched) {
        problem << "expected EFI_NOT_FOUND with the address untouched, got " << hex(s.raw())
                << " and " << hex(addr) << "; ";
    }
    const std::string found = problem.str();
    return found.empty() ? found : found + describe(c);
}

// Adding, removing or reordering a draw changes the cases that follow from the same generator
// state.
first_fit_case random_first_fit_case(std::mt19937_64& random) {
    first_fit_case c;
    static const UINTN entry_sizes[] = {40, 48, 56, 64};
    c.entry_size = entry_sizes[pick(random, 0, 3)];
    switch (pick(random, 0, 4)) {
    case 0:
        c.size = static_cast<UINTN>(pick(random, 0, 0x10000));
        break;
    case 1:
        c.size = 0x2200000;
        break;
    case 2:
        c.size = static_cast<UINTN>(pick(random, 0, 0xffffffff));
        break;
    case 3:
        // From 0xfffff001 up the rounded size is 4 GiB, which no region can hold below the limit.
        c.size = static_cast<UINTN>(pick(random, 0xffffe000, 0xffffffff));
        break;
    default:
        c.size = static_cast<UINTN>(pick(random, 1, 0x4000000));
        break;
    }
    // One in four is 0; the rest are powers of two from 1 to 16 MiB, so some lie below a page.
    c.align = pick(random, 0, 3) == 0 ? 0 : UINTN{1} << pick(random, 0, 24);
    c.refusal_salt = static_cast<std::uint32_t>(random());

    const std::size_t count = pick(random, 0, 40);
    // Regions are drawn independently, so they may overlap and map order need not be address
    // order.
    for (std::size_t i = 0; i < count; ++i) {
        EFI_MEMORY_DESCRIPTOR d{};
        d.Type = pick(random, 0, 1) ? EfiConventionalMemory
                                    : static_cast<UINT32>(pick(random, 0, EfiMaxMemoryType - 1));
        switch (pick(random, 0, 3)) {
        case 0: // near the top of the 32-bit space, so the end test decides
            d.PhysicalStart = four_gib - (pick(random, 1, 0x4000) << 12);
            break;
        case 1: // above 4 GiB
            d.PhysicalStart = pick(random, four_gib >> 12, std::uint64_t{1} << 28) << 12;
            break;
        default:
            d.PhysicalStart = pick(random, 0, 0xfffff) << 12;
            break;
        }
        const std::uint64_t wanted_pages = (std::uint64_t{c.size} + 0xfff) >> 12;
        d.NumberOfPages =
            pick(random, 0, 1) ? wanted_pages + pick(random, 0, 0x1000) : pick(random, 0, 0x20000);
        // One page too few makes the region fail by the smallest margin. The guard keeps a size of
        // 0 from wrapping the page count.
        if (wanted_pages > 0 && pick(random, 0, 3) == 0) {
            d.NumberOfPages = wanted_pages - 1;
        }
        c.map.push_back(d);
    }
    switch (pick(random, 0, 2)) {
    case 0:
        c.min = 0;
        break;
    case 1: // a floor inside some region, not necessarily page aligned
        if (!c.map.empty()) {
            const EFI_MEMORY_DESCRIPTOR& d = c.map[pick(random, 0, c.map.size() - 1)];
            const std::uint64_t floor = d.PhysicalStart + pick(random, 0, 0x100000);
            c.min = static_cast<UINTN>(std::min<std::uint64_t>(floor, 0xffffffff));
        }
        break;
    default:
        c.min = static_cast<UINTN>(pick(random, 0, 0xffffffff));
        break;
    }
    return c;
}

} // namespace pelko::testing
