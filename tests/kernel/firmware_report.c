/* The test kernel's firmware mode: entered through the boot image from UEFI firmware, with
 * r1 = 0xffffffff and r2 = the boot tree, it reports what the image handed over: the
 * /chosen properties, the tree's reservation map and the nodes it carries, the final memory
 * map (its own bytes, the tree's and the initrd's types there, the boot heap's above the
 * stack it was entered with, every runtime descriptor),
 * the configuration tables of the firmware's system table with the contents of those the
 * image installs, and the PCI functions behind the tree's host bridge.
 *
 * The report is lines of "PELKO-UEFI kind key=value ...", hex values throughout, ended by
 * "PELKO-UEFI end". A tree without "pelko,uefi-system-table" in /chosen is no boot tree of
 * the firmware path: then nothing is printed. Memory is read with the MMU off, so every
 * address is physical; pointers the firmware turned virtual with SetVirtualAddressMap are
 * translated back through the runtime descriptors of the final map. */
#include <stdint.h>

#include "bytes.h"
#include "flat_tree.h"
#include "report_output.h"

#define BOOT_TREE_LIMIT 0x1000000u
#define PROPERTY_SHOWN_LIMIT 1024u
#define COMPATIBLE_SHOWN_LIMIT 64u
#define PLACEHOLDER32 0xffffffffu
#define MAP_SIZE_LIMIT 0x100000u
#define DESCRIPTOR_MIN_SIZE 40u
#define PAGE_SHIFT 12
#define MEMORY_RUNTIME_HIGH 0x80000000u /* bit 63 of Attribute, in its high word */
#define LOADER_CODE 1u
#define LOADER_DATA 2u
#define BOOT_HEAP_SIZE 0x10000u /* the image's heap, directly above the head's stack */
#define NO_TYPE 0xffffffffu
#define TABLE_ENTRY_SIZE 20u
#define TABLE_COUNT_LIMIT 64u
#define INITRD_SIZE_LIMIT 0x20000000u
#define SEED_SHOWN_LIMIT 1024u
#define LOG_SHOWN_LIMIT 0x10000u
#define FINAL_EVENTS_SHOWN 0x1000u
#define LOG_CRC_LIMIT 0x100000u
#define PCI_BUSES_SCANNED 2u
#define PCI_DEVICES 32u

/* What one pass over the tree found. */
struct tree_facts {
    uint32_t address_cells;
    const uint8_t* compatible;
    uint32_t compatible_length;
    int has_tree_id;
    uint32_t tree_id;
    int has_system_table, has_initrd_start, has_initrd_end;
    uint64_t system_table, initrd_start, initrd_end;
    uint64_t map_start;
    uint32_t map_size, descriptor_size, descriptor_version;
    int has_pci;
    uint64_t pci_window;
    uint32_t pci_first_bus;
};

struct memory_map {
    const uint8_t* base;
    uint32_t size, descriptor_size; /* size 0: no map to read */
};

static uint64_t tree_number(const uint8_t* value, uint32_t length) {
    return length == 8 ? be64(value) : length == 4 ? be32(value) : 0;
}

static void note_chosen(struct tree_facts* f, const struct tree_event* e) {
    if (same_text(e->name, "pelko,uefi-system-table")) {
        f->has_system_table = 1;
        f->system_table = tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,initrd-start")) {
        f->has_initrd_start = 1;
        f->initrd_start = tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,initrd-end")) {
        f->has_initrd_end = 1;
        f->initrd_end = tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,uefi-mmap-start")) {
        f->map_start = tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,uefi-mmap-size")) {
        f->map_size = (uint32_t)tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,uefi-mmap-desc-size")) {
        f->descriptor_size = (uint32_t)tree_number(e->value, e->length);
    } else if (same_text(e->name, "pelko,uefi-mmap-desc-ver")) {
        f->descriptor_version = (uint32_t)tree_number(e->value, e->length);
    }
}

/* The first node at the top level whose compatible names the generic ECAM host bridge
 * gives the configuration window: its reg's first address, in the root's address cells. */
static void note_pci_host(struct tree_facts* f, const uint8_t* reg, uint32_t reg_length,
                          const uint8_t* bus_range, uint32_t bus_range_length) {
    if (f->has_pci || reg == 0 || reg_length < f->address_cells * 4) {
        return;
    }
    f->has_pci = 1;
    f->pci_window = f->address_cells == 2 ? be64(reg) : be32(reg);
    f->pci_first_bus = bus_range && bus_range_length >= 4 ? be32(bus_range) : 0;
}

static int read_tree_facts(const struct flat_tree* tree, struct tree_facts* f) {
    uint32_t position = 0;
    int depth = 0;
    const char* node = 0; /* the top-level node we are in */
    int node_is_pci = 0;
    const uint8_t *reg = 0, *bus_range = 0;
    uint32_t reg_length = 0, bus_range_length = 0;
    f->address_cells = 2;
    for (;;) {
        struct tree_event e = flat_tree_next(tree, &position);
        if (e.kind == tree_error) {
            return -1;
        }
        if (e.kind == tree_done) {
            return depth == 0 ? 0 : -1;
        }
        if (e.kind == tree_begin_node) {
            ++depth;
            if (depth == 2) {
                node = e.name;
                node_is_pci = 0;
                reg = bus_range = 0;
            }
            continue;
        }
        if (e.kind == tree_end_node) {
            if (depth == 2 && node_is_pci) {
                note_pci_host(f, reg, reg_length, bus_range, bus_range_length);
            }
            if (--depth < 0) {
                return -1;
            }
            continue;
        }
        if (depth == 1) {
            if (same_text(e.name, "#address-cells") && e.length == 4) {
                f->address_cells = be32(e.value);
            } else if (same_text(e.name, "compatible")) {
                f->compatible = e.value;
                f->compatible_length = e.length;
            }
        } else if (depth == 2 && node_is(node, "chosen")) {
            note_chosen(f, &e);
        } else if (depth == 2 && node_is(node, "pelko-test")) {
            if (same_text(e.name, "pelko,tree-id") && e.length == 4) {
                f->has_tree_id = 1;
                f->tree_id = be32(e.value);
            }
        } else if (depth == 2) {
            if (same_text(e.name, "compatible") &&
                string_list_holds(e.value, e.length, "pci-host-ecam-generic")) {
                node_is_pci = 1;
            } else if (same_text(e.name, "reg")) {
                reg = e.value;
                reg_length = e.length;
            } else if (same_text(e.name, "bus-range")) {
                bus_range = e.value;
                bus_range_length = e.length;
            }
        }
    }
}

static uint32_t min32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

/* Every property of /chosen, as name=value bytes. */
static void report_chosen(struct report* r, const struct flat_tree* tree) {
    uint32_t position = 0;
    report_line(r, "chosen");
    if (flat_tree_find_top_node(tree, "chosen", &position) == 0) {
        for (struct tree_event e = flat_tree_next(tree, &position); e.kind == tree_property;
             e = flat_tree_next(tree, &position)) {
            report_bytes(r, e.name, e.value, min32(e.length, PROPERTY_SHOWN_LIMIT));
        }
    }
    report_end_line(r);
}

static int initrd_is_readable(const struct tree_facts* f) {
    return f->has_initrd_start && f->has_initrd_end && f->initrd_end >= f->initrd_start &&
           (f->initrd_end >> 32) == 0 && f->initrd_end - f->initrd_start <= INITRD_SIZE_LIMIT;
}

static void report_tree(struct report* r, const struct flat_tree* tree,
                        const struct tree_facts* f) {
    report_line(r, "tree");
    report_field(r, "totalsize", tree->total_size, 8);
    report_field(r, "rsvmap", (uint32_t)flat_tree_reservation_count(tree), 8);
    if (f->compatible) {
        report_bytes(r, "compatible", f->compatible,
                     min32(f->compatible_length, COMPATIBLE_SHOWN_LIMIT));
    }
    if (f->has_tree_id) {
        report_field(r, "treeid", f->tree_id, 8);
    }
    if (initrd_is_readable(f)) {
        uint32_t start = (uint32_t)f->initrd_start;
        report_field(r, "initrdcrc", crc32_bytes(at(start), (uint32_t)f->initrd_end - start), 8);
    }
    report_end_line(r);
}

static struct memory_map usable_map(const struct tree_facts* f) {
    struct memory_map map = {0, 0, 0};
    if ((f->map_start >> 32) != 0 || f->map_size == PLACEHOLDER32 || f->map_size > MAP_SIZE_LIMIT ||
        f->descriptor_size < DESCRIPTOR_MIN_SIZE || f->descriptor_size == PLACEHOLDER32) {
        return map;
    }
    map.base = at((uint32_t)f->map_start);
    map.size = f->map_size;
    map.descriptor_size = f->descriptor_size;
    return map;
}

struct descriptor {
    uint32_t type;
    uint64_t physical, virtual_start, pages, attribute;
};

static struct descriptor descriptor_at(const struct memory_map* map, uint32_t offset) {
    const uint8_t* d = map->base + offset;
    struct descriptor result = {le32(d), le64(d + 8), le64(d + 16), le64(d + 24), le64(d + 32)};
    return result;
}

static int is_runtime(const struct descriptor* d) {
    return (uint32_t)(d->attribute >> 32) & MEMORY_RUNTIME_HIGH;
}

static uint64_t descriptor_end(const struct descriptor* d) {
    return d->physical + (d->pages << PAGE_SHIFT);
}

/* The descriptor holding a physical address: its offset in the map, or -1. */
static int32_t descriptor_holding(const struct memory_map* map, uint64_t address) {
    for (uint32_t offset = 0; offset + map->descriptor_size <= map->size;
         offset += map->descriptor_size) {
        struct descriptor d = descriptor_at(map, offset);
        if (address >= d.physical && address < descriptor_end(&d)) {
            return (int32_t)offset;
        }
    }
    return -1;
}

static uint32_t type_at(const struct memory_map* map, uint64_t address) {
    int32_t offset = descriptor_holding(map, address);
    return offset < 0 ? NO_TYPE : descriptor_at(map, (uint32_t)offset).type;
}

/* Whether descriptors of type, one after the other, cover [start, end). */
static int type_covers(const struct memory_map* map, uint32_t type, uint64_t start,
                       uint64_t end) {
    uint64_t next = start;
    for (uint32_t step = 0; step < map->size; step += map->descriptor_size) {
        int32_t offset = descriptor_holding(map, next);
        if (offset < 0) {
            return 0;
        }
        struct descriptor d = descriptor_at(map, (uint32_t)offset);
        if (d.type != type) {
            return 0;
        }
        if (end <= descriptor_end(&d)) {
            return 1;
        }
        next = descriptor_end(&d);
    }
    return 0;
}

/* A pointer the firmware may have turned virtual, as the physical address to read. */
static uint32_t physical(const struct memory_map* map, uint32_t pointer) {
    for (uint32_t offset = 0; map->size && offset + map->descriptor_size <= map->size;
         offset += map->descriptor_size) {
        struct descriptor d = descriptor_at(map, offset);
        if (!is_runtime(&d) || d.virtual_start == d.physical) {
            continue;
        }
        if (pointer >= d.virtual_start && pointer < d.virtual_start + (d.pages << PAGE_SHIFT)) {
            return (uint32_t)(d.physical + (pointer - d.virtual_start));
        }
    }
    return pointer;
}

static void report_map(struct report* r, const struct memory_map* map, const struct tree_facts* f,
                       uint32_t kernel_start, uint32_t kernel_size, uint32_t tree_address,
                       uint32_t entry_sp) {
    uint32_t count = 0;
    for (uint32_t offset = 0; offset + map->descriptor_size <= map->size;
         offset += map->descriptor_size) {
        ++count;
    }
    report_line(r, "mmap");
    report_field(r, "count", count, 8);
    report_field(r, "selfcovered",
                 (uint32_t)type_covers(map, LOADER_DATA, kernel_start, kernel_start + kernel_size), 1);
    report_field(r, "selftype", type_at(map, kernel_start), 8);
    report_field(r, "treetype", type_at(map, tree_address), 8);
    report_field(r, "maptype", type_at(map, f->map_start), 8);
    /* The head decompressed with its heap above the stack it entered the kernel with: the
     * firmware must have allocated it as part of the image. */
    report_field(r, "heaptype", type_at(map, entry_sp), 8);
    report_field(r, "heapcovered",
                 (uint32_t)type_covers(map, LOADER_CODE, entry_sp,
                                       (uint64_t)entry_sp + BOOT_HEAP_SIZE),
                 1);
    if (initrd_is_readable(f)) {
        report_field(r, "initrdtype", type_at(map, f->initrd_start), 8);
        report_field(r, "initrdcovered",
                     (uint32_t)type_covers(map, LOADER_DATA, f->initrd_start, f->initrd_end), 1);
    }
    report_end_line(r);

    /* The runtime descriptors in map order: the virtual addresses the image gave them. */
    for (uint32_t offset = 0; offset + map->descriptor_size <= map->size;
         offset += map->descriptor_size) {
        struct descriptor d = descriptor_at(map, offset);
        if (!is_runtime(&d)) {
            continue;
        }
        report_line(r, "runtime");
        report_field(r, "type", d.type, 8);
        report_field(r, "physical", d.physical, 16);
        report_field(r, "virtual", d.virtual_start, 16);
        report_field(r, "pages", d.pages, 16);
        report_field(r, "attribute", d.attribute, 16);
        report_end_line(r);
    }
}

struct guid {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};

enum table_kind {
    table_other,
    table_processor_state,
    table_memory_reservation,
    table_framebuffer,
    table_seed,
    table_event_log,
    table_final_events,
};

/* The tables the image installs, with their fixed sizes where they have one, and the
 * firmware's final-events table, whose events the event-log record counts. */
struct known_table {
    struct guid guid;
    uint8_t kind;
    uint8_t size;
};

static const struct known_table known_tables[] = {
    {{0xef79e4aa, 0x3c3d, 0x4989, {0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}},
     table_processor_state,
     16},
    {{0x888eb0c6, 0x8ede, 0x4ff5, {0xa8, 0xf0, 0x9a, 0xee, 0x5c, 0xb9, 0x77, 0xc2}},
     table_memory_reservation,
     16},
    {{0xe03fc20a, 0x85dc, 0x406e, {0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}},
     table_framebuffer,
     64},
    {{0x1ce1e5bc, 0x7ceb, 0x42f2, {0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b}}, table_seed, 0},
    {{0xb7799cb0, 0xeca2, 0x4943, {0x96, 0x67, 0x1f, 0xae, 0x07, 0xb7, 0x47, 0xfa}},
     table_event_log,
     0},
    {{0x1e2ed096, 0x30e2, 0x4254, {0xbd, 0x89, 0x86, 0x3b, 0xbe, 0xf8, 0x23, 0x25}},
     table_final_events,
     0},
};

static int guid_is(const uint8_t* bytes, const struct guid* g) {
    if (le32(bytes) != g->data1 || (le32(bytes + 4) & 0xffff) != g->data2 ||
        le32(bytes + 4) >> 16 != g->data3) {
        return 0;
    }
    for (int i = 0; i < 8; ++i) {
        if (bytes[8 + i] != g->data4[i]) {
            return 0;
        }
    }
    return 1;
}

static enum table_kind table_kind_of(const uint8_t* guid_bytes, uint32_t* size) {
    for (uint32_t i = 0; i < sizeof known_tables / sizeof known_tables[0]; ++i) {
        if (guid_is(guid_bytes, &known_tables[i].guid)) {
            *size = known_tables[i].size;
            return (enum table_kind)known_tables[i].kind;
        }
    }
    return table_other;
}

static void report_table_contents(struct report* r, enum table_kind kind, uint32_t size,
                                  const uint8_t* table) {
    if (kind == table_seed) {
        size = 4 + min32(le32(table), SEED_SHOWN_LIMIT);
    } else if (kind == table_event_log) {
        uint32_t log_size = le32(table);
        size = 9 + min32(log_size, LOG_SHOWN_LIMIT);
        if (log_size <= LOG_CRC_LIMIT) {
            report_field(r, "logcrc", crc32_bytes(table + 9, log_size), 8);
            report_bytes(r, "tail", table + 9 + log_size, 3);
        }
    } else if (kind == table_final_events) {
        size = 16 + FINAL_EVENTS_SHOWN; /* its header and what its first events may take */
    }
    report_bytes(r, "data", table, size);
}

static void report_tables(struct report* r, const struct memory_map* map, uint32_t system_table) {
    const uint8_t* st = at(system_table);
    uint32_t count = le32(st + 64);
    uint32_t entries = le32(st + 68);
    uint32_t entries_read = physical(map, entries);
    report_line(r, "systab");
    report_field(r, "signature", le64(st), 16);
    report_field(r, "revision", le32(st + 8), 8);
    report_field(r, "runtime", le32(st + 56), 8);
    report_field(r, "tables", count, 8);
    report_field(r, "entries", entries, 8);
    report_field(r, "entriesread", entries_read, 8);
    report_end_line(r);
    if (le64(st) != 0x5453595320494249ull) {
        return;
    }
    for (uint32_t i = 0; i < min32(count, TABLE_COUNT_LIMIT); ++i) {
        const uint8_t* entry = at(entries_read + i * TABLE_ENTRY_SIZE);
        uint32_t pointer = le32(entry + 16);
        uint32_t read_at = physical(map, pointer);
        uint32_t size = 0;
        enum table_kind kind = table_kind_of(entry, &size);
        report_line(r, "table");
        report_guid(r, entry);
        report_field(r, "at", pointer, 8);
        report_field(r, "read", read_at, 8);
        if (map->size) {
            report_field(r, "type", type_at(map, read_at), 8);
        }
        if (kind != table_other && read_at != 0) {
            report_table_contents(r, kind, size, at(read_at));
        }
        report_end_line(r);
    }
}

/* ECAM: 1 MiB of configuration space per bus, 32 KiB per device. */
static void report_pci(struct report* r, const struct tree_facts* f) {
    if (!f->has_pci || (f->pci_window >> 32) != 0) {
        return;
    }
    for (uint32_t bus = f->pci_first_bus; bus < f->pci_first_bus + PCI_BUSES_SCANNED; ++bus) {
        for (uint32_t device = 0; device < PCI_DEVICES; ++device) {
            uint32_t function0 =
                (uint32_t)f->pci_window + ((bus - f->pci_first_bus) << 20) + (device << 15);
            volatile const uint32_t* config = (volatile const uint32_t*)(uintptr_t)function0;
            uint32_t id = config[0];
            if (id == 0xffffffffu || id == 0) {
                continue;
            }
            report_line(r, "pci");
            report_field(r, "bus", bus, 2);
            report_field(r, "device", device, 2);
            report_field(r, "id", id, 8);
            report_field(r, "command", config[1] & 0xffff, 4);
            report_field(r, "class", config[2] >> 8, 6);
            report_end_line(r);
        }
    }
}

/* Called by the test kernel after its first report line, with its stack in its scratch
 * area, `buffer` the REPORT_BUFFER_SIZE bytes there and `entry_sp` the stack pointer it was
 * entered with. */
void firmware_report(uint32_t kernel_start, uint32_t kernel_size, uint32_t tree_address,
                     char* buffer, uint32_t entry_sp) {
    struct flat_tree tree;
    if (tree_address == 0 || (tree_address & 3) != 0 ||
        flat_tree_open(&tree, tree_address, BOOT_TREE_LIMIT) != 0) {
        return;
    }
    struct tree_facts facts = {0};
    if (read_tree_facts(&tree, &facts) != 0 || !facts.has_system_table) {
        return;
    }
    struct report r = {buffer, 0};
    report_chosen(&r, &tree);
    report_tree(&r, &tree, &facts);
    struct memory_map map = usable_map(&facts);
    if (map.size) {
        report_map(&r, &map, &facts, kernel_start, kernel_size, tree_address, entry_sp);
    }
    if ((facts.system_table >> 32) == 0 && facts.system_table != 0) {
        report_tables(&r, &map, (uint32_t)facts.system_table);
    }
    report_pci(&r, &facts);
    report_line(&r, "end");
    report_end_line(&r);
    report_flush(&r);
}
