#include "memory_start.h"

#include "primitives.h"

extern "C" {
#include <libfdt.h>
}

namespace {

constexpr uint32_t no_base = 0xffffffff;
constexpr uint32_t ram_start_alignment_mask = 0x1fffff; // 2 MiB
constexpr uint32_t cell_bytes = 4;
constexpr uint32_t max_cells = 2;

uint32_t big_endian_cell(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

// The boot data may be any kind of list at any address, so the magic is compared bytewise.
bool starts_with_tree_magic(const void* tree) {
    const auto* b = static_cast<const uint8_t*>(tree);
    return b[0] == 0xd0 && b[1] == 0x0d && b[2] == 0xfe && b[3] == 0xed;
}

// The root's cell count property; 1 when the root, the property or its first cell is
// missing. Values outside 1..2 are left for the caller to refuse.
uint32_t root_cell_count(const void* tree, const char* name) {
    const int root = fdt_path_offset(tree, "/");
    if (root < 0) {
        return 1;
    }
    int length = 0;
    const void* value = fdt_getprop(tree, root, name, &length);
    if (value == nullptr || length < static_cast<int>(cell_bytes)) {
        return 1;
    }
    return big_endian_cell(value);
}

bool is_memory_node(const void* tree, int node) {
    const void* type = fdt_getprop(tree, node, "device_type", nullptr);
    return type != nullptr && strcmp(static_cast<const char*>(type), "memory") == 0;
}

// A node's memory ranges: "pelko,usable-memory" alone when present, however short, else "reg".
const uint8_t* memory_ranges(const void* tree, int node, int* length) {
    const void* value = fdt_getprop(tree, node, "pelko,usable-memory", length);
    if (value == nullptr) {
        value = fdt_getprop(tree, node, "reg", length);
    }
    return static_cast<const uint8_t*>(value);
}

struct cell_layout {
    uint32_t address_cells;
    uint32_t size_cells;
};

struct range_scan {
    bool holds_candidate = false;
    uint32_t lowest = no_base;
};

// Looks at each whole entry of one property value; cells after the last whole entry are
// ignored, as are empty ranges and ranges that start at or above 4 GiB.
void scan_ranges(const uint8_t* value, int length, cell_layout cells, uint32_t candidate,
                 range_scan& scan) {
    const uint32_t entry_cells = cells.address_cells + cells.size_cells;
    const uint32_t value_cells = static_cast<uint32_t>(length) / cell_bytes;
    for (uint32_t at = 0; at + entry_cells <= value_cells; at += entry_cells) {
        const uint8_t* entry = value + at * cell_bytes;
        const uint8_t* size_at = entry + cells.address_cells * cell_bytes;
        uint64_t size = big_endian_cell(size_at);
        if (cells.size_cells == 2) {
            size = size << 32 | big_endian_cell(size_at + cell_bytes);
        }
        if (size == 0) {
            continue;
        }
        if (cells.address_cells == 2 && big_endian_cell(entry) != 0) {
            continue;
        }
        const uint32_t base = big_endian_cell(entry + (cells.address_cells - 1) * cell_bytes);
        if (base <= candidate && candidate < static_cast<uint64_t>(base) + size) {
            scan.holds_candidate = true;
            return;
        }
        if (base < scan.lowest) {
            scan.lowest = base;
        }
    }
}

} // namespace

extern "C" uint32_t validate_memory_start(uint32_t candidate, const void* tree) {
    if (tree == nullptr || !starts_with_tree_magic(tree)) {
        return candidate;
    }
    const cell_layout cells{root_cell_count(tree, "#address-cells"),
                            root_cell_count(tree, "#size-cells")};
    if (cells.address_cells == 0 || cells.address_cells > max_cells || cells.size_cells == 0 ||
        cells.size_cells > max_cells) {
        return candidate;
    }
    range_scan scan;
    // From -1 the walk starts with the root, which may itself be a memory node.
    for (int node = fdt_next_node(tree, -1, nullptr); node >= 0;
         node = fdt_next_node(tree, node, nullptr)) {
        if (!is_memory_node(tree, node)) {
            continue;
        }
        int length = 0;
        const uint8_t* value = memory_ranges(tree, node, &length);
        if (value == nullptr) {
            continue;
        }
        scan_ranges(value, length, cells, candidate, scan);
        if (scan.holds_candidate) {
            return candidate;
        }
    }
    if (scan.lowest == no_base) {
        return candidate;
    }
    // Rounded up in 32 bits; a lowest base of 0 stays 0.
    return ((scan.lowest - 1) | ram_start_alignment_mask) + 1;
}
