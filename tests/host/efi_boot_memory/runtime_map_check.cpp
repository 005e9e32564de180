/*
 * Lays a case's descriptors out as raw bytes, hands them to build_runtime_virtual_map and judges
 * the result by comparing the bytes before and after. The input passes through run, which captures
 * the changed map, the copies, the count and the result, and then check_one_run, which tests these
 * against the untouched input. If that finds nothing, the changed map goes through run again and
 * the two results must be equal. The two mapping flags are globals, so runs must not overlap in
 * time.
 */
#include "runtime_map_check.h"

#include "boot_options.h"
#include "hex_text.h"
#include "runtime_map.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

namespace pelko::testing {
namespace {

constexpr std::uint64_t two_mib = 0x200000;
constexpr std::uint64_t sixty_four_kib = 0x10000;

struct run_result {
    bool fits = false;
    // Starts at a value no expected count can have, so a builder that leaves it unwritten fails
    // the count check.
    INT32 count = -1;
    std::vector<std::uint8_t> map;
    std::vector<std::uint8_t> copies;
};

// Works on its own copy of map, so the caller still has the bytes from before the call to compare
// with.
run_result run(const runtime_map_case& c, const std::vector<std::uint8_t>& map) {
    run_result r;
    r.map = map;
    const std::size_t copy_bytes = c.capacity * c.entry_size;
    // Exactly the capacity (entry sizes are multiples of 8), 8-byte aligned as pool is.
    std::unique_ptr<std::uint64_t[]> copies(new std::uint64_t[(copy_bytes + 7) / 8]);
    // The known fill shows writes past the last copy, and makes the buffers of two runs comparable
    // in the part that holds no copies.
    std::memset(copies.get(), 0xc3, copy_bytes);
    pelko::efi::flat_mapping_flag = c.flat;
    novamap_flag = c.novamap;
    r.fits = pelko::efi::build_runtime_virtual_map(
        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(r.map.data()), r.map.size(), c.entry_size,
        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(copies.get()), c.capacity, &r.count);
    pelko::efi::flat_mapping_flag = 0;
    novamap_flag = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(copies.get());
    r.copies.assign(bytes, bytes + copy_bytes);
    return r;
}

// Goes through memcpy because an offset into a byte vector need not be aligned for a descriptor.
// At least sizeof d bytes must follow offset.
EFI_MEMORY_DESCRIPTOR read(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    EFI_MEMORY_DESCRIPTOR d;
    std::memcpy(&d, bytes.data() + offset, sizeof d);
    return d;
}

std::string describe(const runtime_map_case& c) {
    std::ostringstream s;
    s << " (entry size " << c.entry_size << ", capacity " << c.capacity << ", flat " << int{c.flat}
      << ", novamap " << int{c.novamap} << ", map:";
    for (const EFI_MEMORY_DESCRIPTOR& d : c.map) {
        s << " {" << ((d.Attribute & EFI_MEMORY_RUNTIME) ? "rt " : "") << hex(d.PhysicalStart)
          << " " << hex(d.NumberOfPages) << "}";
    }
    return s.str() + ")";
}

std::uint64_t pick(std::mt19937_64& random, std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(random);
}

// Returns at the first broken property; input must be the map that r was made from. Descriptors
// are judged one at a time, while counts, leftover buffer bytes and overlaps wait until the whole
// map has been walked.
std::string check_one_run(const runtime_map_case& c, const std::vector<std::uint8_t>& input,
                          const run_result& r) {
    const UINTN es = c.entry_size;
    std::size_t runtime_count = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = 0; i < c.map.size(); ++i) {
        const std::size_t at = i * es;
        const EFI_MEMORY_DESCRIPTOR before = read(input, at);
        const EFI_MEMORY_DESCRIPTOR after = read(r.map, at);
        if ((before.Attribute & EFI_MEMORY_RUNTIME) == 0) {
            if (std::memcmp(input.data() + at, r.map.data() + at, es) != 0) {
                return "descriptor " + std::to_string(i) + " is not runtime but changed";
            }
            continue;
        }
        // Only VirtualStart may change.
        EFI_MEMORY_DESCRIPTOR expected = before;
        // Taking over the new VirtualStart cancels the one permitted difference, so the comparison
        // reports a change in another field.
        expected.VirtualStart = after.VirtualStart;
        // The second comparison covers the entry's tail behind the 40-byte structure: 8 bytes for
        // an entry size of 48, none for 40.
        if (std::memcmp(&expected, &after, sizeof after) != 0 ||
            std::memcmp(input.data() + at + sizeof after, r.map.data() + at + sizeof after,
                        es - sizeof after) != 0) {
            return "runtime descriptor " + std::to_string(i) + " changed beyond VirtualStart";
        }
        const std::uint64_t v = after.VirtualStart;
        const std::uint64_t p = before.PhysicalStart;
        if (c.flat || c.novamap) {
            if (v != p) {
                return "descriptor " + std::to_string(i) + " not mapped one-to-one";
            }
        } else {
            if ((v & (sixty_four_kib - 1)) != (p & (sixty_four_kib - 1))) {
                return "descriptor " + std::to_string(i) + " lost its offset inside 64 KiB";
            }
            // Counted from the 64 KiB boundary at or below p: two pages at 0x15000 give 0x2000 +
            // 0x5000 = 0x7000. For a 2 MiB-aligned p the offset is 0, so the next test sees the
            // region's own size.
            const std::uint64_t size = before.NumberOfPages * 4096 + (p & (sixty_four_kib - 1));
            if (p % two_mib == 0 && size >= two_mib && v % two_mib != 0) {
                return "descriptor " + std::to_string(i) + " lost its 2 MiB alignment at " + hex(v);
            }
            // Since v and p share their offset, this rounds v down to 64 KiB. With starts so
            // aligned, ranges that do not overlap cannot share a 64 KiB block either, although
            // their ends are not rounded up.
            const std::uint64_t first = v - (p & (sixty_four_kib - 1));
            if (first < pelko::efi::virtual_base) {
                return "descriptor " + std::to_string(i) + " below the virtual base";
            }
            ranges.emplace_back(first, first + size);
        }
        // Here runtime_count is still the index of this descriptor's copy. The copy is compared
        // with the changed map, so it must carry the new VirtualStart. Descriptors beyond the
        // capacity have no copy but are still counted.
        if (!c.novamap && runtime_count < c.capacity &&
            std::memcmp(r.copies.data() + runtime_count * es, r.map.data() + at, es) != 0) {
            return "copy " + std::to_string(runtime_count) + " is not descriptor " +
                   std::to_string(i);
        }
        ++runtime_count;
    }

    // With 5 runtime descriptors and room for 3, the count must be 3 and the result false; under
    // novamap it must be 0 and true, whatever the capacity.
    const std::size_t copied = c.novamap ? 0 : std::min<std::size_t>(runtime_count, c.capacity);
    if (r.count != static_cast<INT32>(copied)) {
        return "count " + std::to_string(r.count) + ", expected " + std::to_string(copied);
    }
    const bool fits = c.novamap || runtime_count <= c.capacity;
    if (r.fits != fits) {
        return std::string("reported that the copies ") + (r.fits ? "fit" : "did not fit");
    }
    for (std::size_t b = copied * es; b < r.copies.size(); ++b) {
        if (r.copies[b] != 0xc3) {
            return "a byte of the copy buffer past the copies changed";
        }
    }
    // After sorting, comparing neighbours is enough to find an overlap. Under either flag no
    // ranges were collected and the loop does not run.
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        if (ranges[k].first < ranges[k - 1].second) {
            return "virtual ranges at " + hex(ranges[k - 1].first) + " and " +
                   hex(ranges[k].first) + " overlap";
        }
    }
    return "";
}

} // namespace

std::string check_runtime_map(const runtime_map_case& c) {
    // The fill stays visible in each entry behind the descriptor, where a stray write would
    // otherwise go unnoticed.
    std::vector<std::uint8_t> input(c.map.size() * c.entry_size, 0x5a);
    for (std::size_t i = 0; i < c.map.size(); ++i) {
        std::memcpy(input.data() + i * c.entry_size, &c.map[i], sizeof c.map[i]);
    }
    const run_result first = run(c, input);
    std::string problem = check_one_run(c, input, first);
    if (problem.empty()) {
        // The exit step's retry runs the builder again over the map it already changed.
        const run_result second = run(c, first.map);
        // Equality is enough here: the first run has already passed the checks, so an identical
        // second one has the same properties.
        if (second.fits != first.fits || second.count != first.count || second.map != first.map ||
            second.copies != first.copies) {
            problem = "a second run gave other results";
        }
    }
    // An empty problem must stay empty, because callers take any text as a failure.
    return problem.empty() ? problem : problem + describe(c);
}

// Starts are drawn independently, so physical regions may come unsorted, overlap or repeat; the
// virtual ranges must stay apart all the same.
runtime_map_case random_runtime_map_case(std::mt19937_64& random) {
    runtime_map_case c;
    static const UINTN entry_sizes[] = {40, 48, 56, 64, 80};
    c.entry_size = entry_sizes[pick(random, 0, 4)];
    const std::size_t count = pick(random, 0, 48);
    std::size_t runtime_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        EFI_MEMORY_DESCRIPTOR d{};
        const bool is_runtime = pick(random, 0, 2) != 0;
        // A descriptor without the runtime attribute may still get a runtime services type, which
        // shows whether the builder goes by the attribute.
        d.Type = is_runtime ? (pick(random, 0, 1) ? EfiRuntimeServicesCode : EfiMemoryMappedIO)
                            : static_cast<UINT32>(pick(random, 0, EfiMaxMemoryType - 1));
        // The random part reaches only the low 16 bits and so cannot set EFI_MEMORY_RUNTIME, which
        // is the top bit.
        d.Attribute = (is_runtime ? EFI_MEMORY_RUNTIME : 0) | pick(random, 0, 0xffff);
        if (pick(random, 0, 2) == 0) {
            d.PhysicalStart = pick(random, 0, std::uint64_t{1} << 19) * two_mib;
            // 512 pages make 2 MiB, so half of these are whole multiples of it, and the others, of
            // 1 to 600 pages, fall on both sides of the size where the alignment rule begins.
            d.NumberOfPages = pick(random, 0, 1) ? pick(random, 1, 4) * 512 : pick(random, 1, 600);
        } else {
            d.PhysicalStart = pick(random, 0, std::uint64_t{1} << 28) << 12;
            d.NumberOfPages = pick(random, 0, 3) ? pick(random, 1, 64) : pick(random, 1, 1 << 20);
        }
        // A random old value keeps a builder that skips the field from passing by luck.
        d.VirtualStart = random();
        runtime_count += is_runtime;
        c.map.push_back(d);
    }
    // Three cases in four have room for all copies, with up to 8 entries spare; the rest draw from
    // 0 to the runtime count and mostly come up short.
    c.capacity = static_cast<UINTN>(pick(random, 0, 3) ? runtime_count + pick(random, 0, 8)
                                                       : pick(random, 0, runtime_count));
    c.flat = pick(random, 0, 9) == 0;
    c.novamap = pick(random, 0, 9) == 0;
    return c;
}

} // namespace pelko::testing
