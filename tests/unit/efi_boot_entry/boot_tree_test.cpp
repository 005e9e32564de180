// The boot tree and the exit from boot services on the firmware double: the tree made from
// a source or from nothing, /chosen, the placeholders written in place at the exit, the
// retry after a refused key, the runtime virtual map, and what each failure releases.
#include "boot_firmware.h"
#include "boot_options.h"
#include "boot_tree.h"
#include "console_output.h"
#include "efi_firmware_tables.h"
#include "firmware_double.h"
#include "pci_io_double.h"
#include "system_table.h"

#include <gtest/gtest.h>
#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pelko::efi::build_boot_tree_and_exit;
using pelko::efi::exit_boot_services_with_map;
using pelko::efi::exit_context;
using pelko::efi::exit_result;
using pelko::efi::fill_memmap_properties;
using pelko::efi::final_memory_map;
using pelko::efi::find_firmware_tree;
using pelko::efi::memory_map_ref;
using pelko::efi::status;
using pelko::testing::firmware_double;

constexpr UINT64 mib = 1 << 20;
// Preset in output variables, so a test can tell whether the code under test wrote to them.
constexpr UINTN untouched = 0xdead0000;

// Whole 64-bit words give the 8-byte alignment libfdt needs. The size is rounded up: 4096 bytes
// take 512 words, 4097 take 513.
std::vector<UINT64> tree_storage(std::size_t bytes) {
    return std::vector<UINT64>((bytes + 7) / 8);
}

// A source tree: a root with two cells each, a memory node, /chosen with "bootargs" and the
// initrd properties of an earlier stage, and two reservations.
std::vector<UINT64> source_tree() {
    auto storage = tree_storage(4096);
    void* t = storage.data();
    EXPECT_EQ(fdt_create_empty_tree(t, 4096), 0);
    EXPECT_EQ(fdt_add_mem_rsv(t, 0x40000000, 0x1000), 0);
    EXPECT_EQ(fdt_add_mem_rsv(t, 0x50000000, 0x3000), 0);
    EXPECT_EQ(fdt_setprop_u32(t, 0, "#address-cells", 2), 0);
    EXPECT_EQ(fdt_setprop_u32(t, 0, "#size-cells", 2), 0);
    const int memory = fdt_add_subnode(t, 0, "memory@40000000");
    EXPECT_EQ(fdt_setprop_string(t, memory, "device_type", "memory"), 0);
    EXPECT_EQ(fdt_setprop_u64(t, memory, "reg", 0x40000000), 0);
    const int chosen = fdt_add_subnode(t, 0, "chosen");
    EXPECT_EQ(fdt_setprop_string(t, chosen, "bootargs", "earlier"), 0);
    EXPECT_EQ(fdt_setprop_u64(t, chosen, "pelko,initrd-start", 0x44000000), 0);
    EXPECT_EQ(fdt_setprop_u64(t, chosen, "pelko,initrd-end", 0x44100000), 0);
    // Packing lowers the header's totalsize to the bytes in use, and the source size cases measure
    // from that value.
    EXPECT_EQ(fdt_pack(t), 0);
    return storage;
}

// Runs the tree builder over a small memory map with exactly two runtime regions, which is where
// the expected descriptor counts of 2 come from. The helpers read the tree at the address the
// builder stored in tree, so they need a build that succeeded.
class BootTree : public ::testing::Test {
  protected:
    BootTree() {
        // Larger than the descriptor struct itself, so code that stepped through the map by sizeof
        // instead of the reported entry size would read wrong entries.
        fw.memory().set_descriptor_size(48);
        fw.memory().add_memory(0, 64 * mib);
        const UINT64 arena = fw.memory().arena_base();
        runtime_code = arena + 100 * mib;
        fw.memory().add_unbacked(EfiRuntimeServicesCode, runtime_code, 0x10,
                                 EFI_MEMORY_RUNTIME | EFI_MEMORY_WB);
        fw.memory().add_unbacked(EfiRuntimeServicesData, arena + 102 * mib, 0x200,
                                 EFI_MEMORY_RUNTIME | EFI_MEMORY_WB);
        image = fw.handles().create_image(u"");
    }
    // These flags are globals of the process; a test that sets one would otherwise change the
    // tests after it.
    ~BootTree() override {
        log_level = 7;
        novamap_flag = 0;
        disable_early_pci_dma_flag = 0;
    }

    // The defaults mean a source of unknown size and no initrd. The results land in tree and
    // handed as well as in the returned value.
    exit_result build(const void* source, UINTN source_size, const char* cmdline = "quiet",
                      UINT64 initrd_addr = 0, UINT64 initrd_size = 0) {
        return build_boot_tree_and_exit(image, &tree, initrd_addr, initrd_size, cmdline, source,
                                        source_size, &handed);
    }

    const void* boot_tree() const { return reinterpret_cast<const void*>(tree); }
    int chosen() const { return fdt_path_offset(boot_tree(), "/chosen"); }
    // Returns the raw bytes, including a string's terminating NUL, which is why the expected
    // values spell out "\0" and a length.
    std::string property(const char* name) const {
        int length = 0;
        const auto* value =
            static_cast<const char*>(fdt_getprop(boot_tree(), chosen(), name, &length));
        return value == nullptr ? "<none>" : std::string(value, length);
    }
    UINT64 number(const char* name) const {
        UINT64 value = 0;
        for (const char c : property(name)) {
            value = value << 8 | static_cast<UINT8>(c);
        }
        return value;
    }
    // Lists the names in tree order, which callers should not depend on; the test that compares
    // them sorts both sides.
    std::vector<std::string> chosen_names() const {
        std::vector<std::string> names;
        int at = 0;
        fdt_for_each_property_offset(at, boot_tree(), chosen()) {
            const char* name = nullptr;
            fdt_getprop_by_offset(boot_tree(), at, &name, nullptr);
            names.push_back(name);
        }
        return names;
    }
    // What the kernel takes over: the 2 MiB tree, the final map and the runtime descriptors.
    void expect_only_the_handed_over_memory() {
        const auto pages = fw.memory().allocated_pages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].start, tree);
        // 512 pages of 4 KiB are 2 MiB.
        EXPECT_EQ(pages[0].pages, 512u);
        EXPECT_EQ(fw.memory().pool().size(), 2u);
    }

    firmware_double fw;
    EFI_HANDLE image = nullptr;
    UINT64 runtime_code = 0;
    UINTN tree = untouched;
    final_memory_map handed{};
};

// The properties the builder reserves space for and the exit callback fills in. The callback tests
// build their own trees from the same list.
const std::vector<std::string> placeholders = {"pelko,uefi-system-table", "pelko,uefi-mmap-start",
                                               "pelko,uefi-mmap-size", "pelko,uefi-mmap-desc-size",
                                               "pelko,uefi-mmap-desc-ver"};

TEST_F(BootTree, MakesAnEmptyTreeWithTwoCellsWithoutASource) {
    const exit_result r = build(nullptr, 0, "root=/dev/vda");

    ASSERT_EQ(r.result, EFI_SUCCESS);
    EXPECT_TRUE(r.exit_called);
    EXPECT_EQ(fdt_check_header(boot_tree()), 0);
    EXPECT_EQ(fdt_address_cells(boot_tree(), 0), 2);
    EXPECT_EQ(fdt_size_cells(boot_tree(), 0), 2);
    std::vector<std::string> names = {"bootargs"};
    names.insert(names.end(), placeholders.begin(), placeholders.end());
    auto found = chosen_names();
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
    // 13 characters and the NUL.
    EXPECT_EQ(property("bootargs"), std::string("root=/dev/vda\0", 14));
    // Numbers are compared with the live values after the exit, so a placeholder left unfilled
    // would fail here.
    EXPECT_EQ(number("pelko,uefi-system-table"), reinterpret_cast<UINTN>(system_table));
    // The final map, as /chosen and the handed-over record name it.
    EXPECT_EQ(number("pelko,uefi-mmap-start"), reinterpret_cast<UINTN>(handed.map));
    EXPECT_EQ(number("pelko,uefi-mmap-size"), handed.map_size);
    EXPECT_EQ(number("pelko,uefi-mmap-desc-size"), 48u);
    EXPECT_EQ(number("pelko,uefi-mmap-desc-ver"), 1u);
    // One 48-byte entry for each region in the firmware's map at the end, so a map read before the
    // last allocation would have the wrong size.
    EXPECT_EQ(handed.map_size, fw.memory().map().size() * 48);
    EXPECT_EQ(handed.runtime_descriptor_count, 2);
    expect_only_the_handed_over_memory();
    // The tree is packed; its pages stay 2 MiB.
    EXPECT_LT(fdt_totalsize(boot_tree()), 4096u);
    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n");
}

TEST_F(BootTree, CopiesTheSourceWithoutItsReservations) {
    const auto source = source_tree();

    // Size 0 says that the length of the source is unknown, so only the header's own size counts.
    ASSERT_EQ(build(source.data(), 0).result, EFI_SUCCESS);

    // The source carries two reservations, so a plain copy would give 2.
    EXPECT_EQ(fdt_num_mem_rsv(boot_tree()), 0);
    const int memory = fdt_path_offset(boot_tree(), "/memory@40000000");
    ASSERT_GE(memory, 0);
    int length = 0;
    const void* reg = fdt_getprop(boot_tree(), memory, "reg", &length);
    ASSERT_EQ(length, 8);
    EXPECT_EQ(fdt64_to_cpu(*static_cast<const fdt64_t*>(reg)), 0x40000000u);
    // "bootargs" is replaced; the initrd properties of the source stay without an initrd.
    EXPECT_EQ(property("bootargs"), std::string("quiet\0", 6));
    EXPECT_EQ(number("pelko,initrd-start"), 0x44000000u);
    EXPECT_EQ(number("pelko,initrd-end"), 0x44100000u);
}

struct command_line_case {
    const char* name;
    const char* cmdline;
};

class BootTreeCommandLine : public BootTree,
                            public ::testing::WithParamInterface<command_line_case> {};

// The source already has "bootargs", so a null or empty command line must leave the value
// "earlier" in place, neither removing it nor emptying it.
TEST_P(BootTreeCommandLine, WritesNoBootargsForAnEmptyOne) {
    const auto source = source_tree();

    ASSERT_EQ(build(source.data(), 0, GetParam().cmdline).result, EFI_SUCCESS);

    EXPECT_EQ(property("bootargs"), std::string("earlier\0", 8));
}

INSTANTIATE_TEST_SUITE_P(Lines, BootTreeCommandLine,
                         ::testing::Values(command_line_case{"Null", nullptr},
                                           command_line_case{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The end is 0xffffe000 + 0x2000 = 0x100000000, one past the 32-bit range. A sum made in 32 bits
// would wrap to 0.
TEST_F(BootTree, EndsTheInitrdPastTheTopOfThe32BitSpace) {
    ASSERT_EQ(build(nullptr, 0, "", 0xffffe000, 0x2000).result, EFI_SUCCESS);

    EXPECT_EQ(property("pelko,initrd-start").size(), 8u);
    EXPECT_EQ(number("pelko,initrd-start"), 0xffffe000u);
    EXPECT_EQ(number("pelko,initrd-end"), 0x100000000u);
}

struct source_size_case {
    const char* name;
    int delta; // from the header's totalsize; -1000 stands for 0, "no size"
    bool passes;
};

class BootTreeSourceSize : public BootTree,
                           public ::testing::WithParamInterface<source_size_case> {};

// A given size has to reach the totalsize in the header; a larger one passes, and 0 skips the
// comparison. Being one byte short is enough to be refused.
TEST_P(BootTreeSourceSize, RefusesASourceShorterThanItsHeaderSays) {
    const auto source = source_tree();
    const UINTN totalsize = fdt_totalsize(source.data());
    // For a delta of -1 the unsigned addition wraps round to totalsize - 1, as intended.
    const UINTN size = GetParam().delta == -1000 ? 0 : totalsize + GetParam().delta;

    const exit_result r = build(source.data(), size);

    if (GetParam().passes) {
        EXPECT_EQ(r.result, EFI_SUCCESS);
        return;
    }
    EXPECT_EQ(r.result, EFI_LOAD_ERROR);
    EXPECT_FALSE(r.exit_called);
    // The first line is printed before the tree is built, so it shows up even though the exit is
    // not reached. The specific error comes before the general one.
    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n"
                                   u"EFI stub: ERROR: Truncated device tree! foo!\r\n"
                                   u"EFI stub: ERROR: Unable to construct new device tree.\r\n");
    EXPECT_NE(tree, untouched); // the address of the tree given back
    EXPECT_TRUE(fw.nothing_outstanding());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BootTreeSourceSize,
                         ::testing::Values(source_size_case{"Unknown", -1000, true},
                                           source_size_case{"Equal", 0, true},
                                           source_size_case{"Larger", 100, true},
                                           source_size_case{"OneByteShort", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootTree, RefusesASourceWithoutAValidHeader) {
    auto source = source_tree();
    // Breaks the first byte of the magic number. The size passed below is 0, so the length check
    // cannot be what refuses the tree.
    reinterpret_cast<UINT8*>(source.data())[0] ^= 0xff;

    const exit_result r = build(source.data(), 0);

    EXPECT_EQ(r.result, EFI_LOAD_ERROR);
    EXPECT_FALSE(r.exit_called);
    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n"
                                   u"EFI stub: ERROR: Device Tree header not valid!\r\n"
                                   u"EFI stub: ERROR: Unable to construct new device tree.\r\n");
    EXPECT_TRUE(fw.nothing_outstanding());
}

// The blob alone is 2 MiB and 1000 bytes, more than the new tree's 2 MiB. The source itself is
// valid, so only the general error is printed.
TEST_F(BootTree, RefusesASourceThatDoesNotFitTwoMiB) {
    auto storage = tree_storage(3 * mib);
    ASSERT_EQ(fdt_create_empty_tree(storage.data(), 3 * mib), 0);
    const int node = fdt_add_subnode(storage.data(), 0, "large");
    const std::vector<UINT8> blob(2 * mib + 1000, 0x5a);
    ASSERT_EQ(fdt_setprop(storage.data(), node, "blob", blob.data(), blob.size()), 0);

    EXPECT_EQ(build(storage.data(), 0).result, EFI_LOAD_ERROR);

    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n"
                                   u"EFI stub: ERROR: Unable to construct new device tree.\r\n");
    EXPECT_TRUE(fw.nothing_outstanding());
}

struct early_failure_case {
    const char* name;
    const char* call;
    // Counted from 1: the value 1 makes the first such call fail.
    std::size_t occurrence;
    EFI_STATUS result;
    const char16_t* console;
};

class BootTreeEarlyFailure : public BootTree,
                             public ::testing::WithParamInterface<early_failure_case> {};

// Both calls fail before the new tree has an address, so the variable keeps its preset value. In
// the truncated source case the pages are already allocated, and the variable has changed although
// they are given back.
TEST_P(BootTreeEarlyFailure, ReportsAndLeavesTheTreeVariableAlone) {
    const early_failure_case& c = GetParam();
    fw.fail_call(c.call, c.occurrence, EFI_OUT_OF_RESOURCES);

    const exit_result r = build(nullptr, 0);

    EXPECT_EQ(r.result, c.result);
    EXPECT_FALSE(r.exit_called);
    EXPECT_EQ(fw.console().text(), c.console);
    EXPECT_EQ(tree, untouched);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// The console texts show the order: the first map is read, then the exit is announced, then the
// pages are allocated. A map failure passes on the firmware's status, while an allocation failure
// turns into EFI_LOAD_ERROR.
INSTANTIATE_TEST_SUITE_P(
    Calls, BootTreeEarlyFailure,
    ::testing::Values(
        early_failure_case{"FirstMap", "GetMemoryMap", 1, EFI_OUT_OF_RESOURCES,
                           u"EFI stub: ERROR: Unable to retrieve UEFI memory map.\r\n"},
        early_failure_case{"TreePages", "AllocatePages", 1, EFI_LOAD_ERROR,
                           u"EFI stub: Exiting boot services...\r\n"
                           u"EFI stub: ERROR: Unable to allocate memory for new device tree.\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootTree, GivesTheRuntimeRegionsTheirVirtualAddresses) {
    ASSERT_EQ(build(nullptr, 0).result, EFI_SUCCESS);

    ASSERT_TRUE(fw.virtual_map());
    // Only the runtime regions are passed on, not the whole map.
    ASSERT_EQ(fw.virtual_map()->descriptors.size(), 2u);
    EXPECT_EQ(fw.virtual_map()->descriptor_size, 48u);
    EXPECT_EQ(fw.virtual_map()->descriptors[0].PhysicalStart, runtime_code);
    // The virtual address keeps the offset within 64 KiB: a region whose physical address ends in
    // 0x3000 at the start of the virtual range would get 0x20003000.
    EXPECT_EQ(fw.virtual_map()->descriptors[0].VirtualStart, 0x20000000u + (runtime_code & 0xffff));
}

// Without the virtual map call the final map itself must already describe an identity mapping, and
// a count of 0 reports that there are no descriptors for the call.
TEST_F(BootTree, LeavesTheRuntimeRegionsPhysicalWithNovamap) {
    novamap_flag = 1;

    ASSERT_EQ(build(nullptr, 0).result, EFI_SUCCESS);

    EXPECT_EQ(fw.calls_of("SetVirtualAddressMap"), 0u);
    EXPECT_EQ(handed.runtime_descriptor_count, 0);
    for (const EFI_MEMORY_DESCRIPTOR& d :
         pelko::efi::memory_map_view(handed.map, handed.map_size, handed.entry_size)) {
        if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            EXPECT_EQ(d.VirtualStart, d.PhysicalStart);
        }
    }
}

// A refused virtual map does not fail the boot, since boot services are gone by then. The runtime
// entries of the final map get a virtual start of 0, unlike the novamap case, where they hold the
// physical address.
TEST_F(BootTree, ClearsTheVirtualStartsWhenTheMapIsRefused) {
    fw.on<&EFI_RUNTIME_SERVICES::SetVirtualAddressMap>(
        [](UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR*) { return EFI_UNSUPPORTED; });

    const exit_result r = build(nullptr, 0);

    EXPECT_EQ(r.result, EFI_SUCCESS);
    int runtime = 0;
    for (const EFI_MEMORY_DESCRIPTOR& d :
         pelko::efi::memory_map_view(handed.map, handed.map_size, handed.entry_size)) {
        if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            EXPECT_EQ(d.VirtualStart, 0u);
            ++runtime;
        }
    }
    // Guards the loop: without runtime entries it would have checked nothing.
    EXPECT_EQ(runtime, 2);
}

TEST_F(BootTree, ReadsTheMapAgainAfterARefusedKey) {
    // The firmware's map grows by a region while it refuses the first key.
    novamap_flag = 1; // the exit is the test's own here, so SetVirtualAddressMap is left out
    std::size_t exits = 0;
    fw.on<&EFI_BOOT_SERVICES::ExitBootServices>([&](EFI_HANDLE, UINTN key) {
        // The first call changes the map and refuses the key; later calls accept only the key of
        // the map as it now stands, so repeating the old key would fail.
        if (++exits == 1) {
            fw.memory().add_unbacked(EfiReservedMemoryType, 0x1000000000ull, 1);
            fw.memory().change_map();
            return EFI_INVALID_PARAMETER;
        }
        return key == fw.memory().map_key() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
    });

    const exit_result r = build(nullptr, 0);

    EXPECT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(exits, 2u);
    // One re-read into the same buffer, whose values /chosen holds.
    const auto after_exit = pelko::testing::calls_after_exit(fw);
    EXPECT_EQ(std::count(after_exit.begin(), after_exit.end(), "GetMemoryMap"), 1);
    // Counts the added region too, so the placeholders were filled again after the second read.
    EXPECT_EQ(number("pelko,uefi-mmap-size"), fw.memory().map().size() * 48);
    EXPECT_EQ(number("pelko,uefi-mmap-start"), reinterpret_cast<UINTN>(handed.map));
}

// One retry is the limit. After an ExitBootServices call the firmware may be partly shut down, so
// the memory stays allocated and no error is printed; the only console line dates from before the
// exit.
TEST_F(BootTree, ReturnsASecondRefusalWithoutReleasing) {
    fw.refuse_exit(2);

    const exit_result r = build(nullptr, 0);

    EXPECT_EQ(r.result, EFI_LOAD_ERROR);
    EXPECT_TRUE(r.exit_called);
    EXPECT_EQ(fw.calls_of("ExitBootServices"), 2u);
    EXPECT_EQ(fw.calls_of("FreePool"), 0u);
    EXPECT_EQ(fw.calls_of("FreePages"), 0u);
    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n");
}

TEST_F(BootTree, FailsTheExitBeforeExitBootServicesWhenTheRuntimeCopiesDoNotFit) {
    // Regions the firmware adds between the first map and the final one: more runtime
    // descriptors than the first map's buffer can hold.
    fw.on<&EFI_BOOT_SERVICES::AllocatePages>([&](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE kind,
                                                 UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
        // Allocating the tree's pages falls between the two map reads, so hooking it makes the map
        // grow at the right moment. The 40 regions are 0x10000 apart and one page long, so they
        // stay separate entries.
        for (UINT64 i = 0; i < 40; ++i) {
            fw.memory().add_unbacked(EfiRuntimeServicesData, 0x1000000000ull + i * 0x10000, 1,
                                     EFI_MEMORY_RUNTIME);
        }
        return fw.memory().allocate_pages(type, kind, pages, memory);
    });

    const exit_result r = build(nullptr, 0);

    EXPECT_EQ(r.result, EFI_LOAD_ERROR);
    EXPECT_FALSE(r.exit_called);
    EXPECT_EQ(fw.calls_of("ExitBootServices"), 0u);
    EXPECT_EQ(fw.console().text(), u"EFI stub: Exiting boot services...\r\n"
                                   u"EFI stub: ERROR: Exit boot services failed.\r\n");
    // ExitBootServices was not called, so boot services still work and everything can be released,
    // in contrast to a refusal by the firmware.
    EXPECT_TRUE(fw.nothing_outstanding());
}

// Boot service calls can change the memory map and so void its key, which is why the PCI writes
// have to come before the final read.
TEST_F(BootTree, StopsPciBusMasteringBeforeReadingTheFinalMap) {
    pelko::testing::pci_io_double pci(fw);
    // Command 7 has bit 0x4, the PCI bus master enable, set at the start; the check at the end
    // expects it cleared.
    const EFI_HANDLE bridge = pci.add({.bus = 0, .device = 1, .class_code = 0x0604, .command = 7});
    disable_early_pci_dma_flag = 1;
    std::size_t map_reads_at_write = 0;
    // Counts map reads only as long as no PCI write has happened, then passes the call on to the
    // simulated memory.
    fw.on<&EFI_BOOT_SERVICES::GetMemoryMap>([&](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
                                                UINTN* entry_size, UINT32* version) {
        if (pci.writes().empty()) {
            ++map_reads_at_write;
        }
        return fw.memory().get_memory_map(size, map, key, entry_size, version);
    });

    ASSERT_EQ(build(nullptr, 0).result, EFI_SUCCESS);

    EXPECT_EQ(pci.command(bridge) & 0x4, 0);
    // Only the first map was read before the bridge was written.
    EXPECT_EQ(map_reads_at_write, 1u);
}

// The exit callback alone, over a tree built with the placeholders.
class MemmapProperties : public BootTree {
  protected:
    // Calls the callback directly with a buffer for four descriptors of which two count as read.
    // The descriptors are all zero, so none has the runtime attribute and there is nothing to
    // copy.
    status fill(void* tree_bytes) {
        EFI_MEMORY_DESCRIPTOR descriptors[4] = {};
        EFI_MEMORY_DESCRIPTOR copies[4] = {};
        INT32 count = 0;
        EFI_MEMORY_DESCRIPTOR* buffer = descriptors;
        UINTN size = 2 * sizeof(EFI_MEMORY_DESCRIPTOR);
        UINTN entry_size = sizeof(EFI_MEMORY_DESCRIPTOR);
        UINT32 version = 1;
        UINTN key = 0;
        UINTN capacity = sizeof descriptors;
        // The buffer is local to this call; the saved address is only compared afterwards and must
        // not be read through.
        map_start = reinterpret_cast<UINTN>(buffer);
        // The context offers room for four runtime copies.
        exit_context context{copies, &count, tree_bytes, 4};
        return fill_memmap_properties({&buffer, &size, &entry_size, &version, &key, &capacity},
                                      &context);
    }
    UINTN map_start = 0;
};

struct property_case {
    const char* name;
    const char* missing;   // a property left out
    const char* short_one; // a placeholder of 4 bytes where 8 belong, or the reverse
    // False leaves out the whole /chosen node, and with it all placeholders.
    bool chosen;
    bool passes;
};

class MemmapPropertiesCases : public MemmapProperties,
                              public ::testing::WithParamInterface<property_case> {};

// Each placeholder must exist with exactly the width of its value, because the callback overwrites
// bytes and cannot resize a property.
TEST_P(MemmapPropertiesCases, WritesOnlyIntoThePlaceholdersInPlace) {
    const property_case& c = GetParam();
    auto storage = tree_storage(4096);
    void* t = storage.data();
    ASSERT_EQ(fdt_create_empty_tree(t, 4096), 0);
    if (c.chosen) {
        const int chosen = fdt_add_subnode(t, 0, "chosen");
        for (const std::string& name : placeholders) {
            if (c.missing != nullptr && name == c.missing) {
                continue;
            }
            // These two hold 64-bit values; the other three placeholders are 4 bytes.
            const bool wide = name == "pelko,uefi-mmap-start" || name == "pelko,uefi-system-table";
            const bool shortened = c.short_one != nullptr && name == c.short_one;
            // The comparison works as an exclusive or, so the chosen name gets the other width:
            // the 8-byte map start becomes 4 bytes, and the 4-byte map size becomes 8. The 0xff
            // filling differs from the values expected later.
            const std::vector<UINT8> placeholder((wide != shortened) ? 8 : 4, 0xff);
            ASSERT_EQ(fdt_setprop(t, chosen, name.c_str(), placeholder.data(), placeholder.size()),
                      0);
        }
    }
    const UINT32 size_before = fdt_totalsize(t);

    const status s = fill(t);

    EXPECT_EQ(s, c.passes ? EFI_SUCCESS : EFI_LOAD_ERROR);
    EXPECT_EQ(fdt_totalsize(t), size_before);
    if (c.passes) {
        const int chosen = fdt_path_offset(t, "/chosen");
        const auto* start =
            static_cast<const fdt64_t*>(fdt_getprop(t, chosen, "pelko,uefi-mmap-start", nullptr));
        EXPECT_EQ(fdt64_to_cpu(*start), map_start);
        const auto* size =
            static_cast<const fdt32_t*>(fdt_getprop(t, chosen, "pelko,uefi-mmap-size", nullptr));
        // The size of the two descriptors in use, not the capacity of four.
        EXPECT_EQ(fdt32_to_cpu(*size), 2 * sizeof(EFI_MEMORY_DESCRIPTOR));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, MemmapPropertiesCases,
    ::testing::Values(property_case{"AllPlaceholders", nullptr, nullptr, true, true},
                      property_case{"NoChosen", nullptr, nullptr, false, false},
                      property_case{"NoDescriptorVersion", "pelko,uefi-mmap-desc-ver", nullptr,
                                    true, false},
                      property_case{"ShortMapStart", nullptr, "pelko,uefi-mmap-start", true, false},
                      property_case{"WideMapSize", nullptr, "pelko,uefi-mmap-size", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit helper with a callback of the test's.
status refusing_callback(const memory_map_ref&, void* calls) {
    // Fails the first call only. A helper that tried again would get EFI_SUCCESS, so the expected
    // EFI_ABORTED also proves that it does not.
    return ++*static_cast<int*>(calls) == 1 ? EFI_ABORTED : EFI_SUCCESS;
}

// Succeeds each time; the count tells the tests how often the helper filled in the properties.
status counting_callback(const memory_map_ref&, void* calls) {
    ++*static_cast<int*>(calls);
    return EFI_SUCCESS;
}

// Calls the exit helper without the tree builder. The reference points at the fixture's own
// fields, so a test can look at the buffer, size and capacity after the call.
class ExitHelper : public BootTree {
  protected:
    exit_result exit(pelko::efi::exit_callback callback) {
        ref = {&buffer, &size, &entry_size, &version, &key, &capacity};
        return exit_boot_services_with_map(image, ref, &calls, callback);
    }
    EFI_MEMORY_DESCRIPTOR* buffer = nullptr;
    UINTN size = 0;
    UINTN entry_size = 0;
    UINT32 version = 0;
    UINTN key = 0;
    UINTN capacity = 0;
    memory_map_ref ref{};
    int calls = 0;
};

// The callback fails before ExitBootServices is called, so the map buffer can still be freed and
// must be.
TEST_F(ExitHelper, GivesTheMapBackWhenTheCallbackFailsFirst) {
    const exit_result r = exit(&refusing_callback);

    EXPECT_EQ(r.result, EFI_ABORTED);
    EXPECT_FALSE(r.exit_called);
    EXPECT_EQ(fw.calls_of("ExitBootServices"), 0u);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// Only a refused key is worth another map read. Any other error comes back unchanged after one
// callback and one read, and that single GetMemoryMap call also shows that no separate sizing call
// precedes it.
TEST_F(ExitHelper, ReturnsAnotherRefusalOfExitBootServicesAtOnce) {
    fw.fail_call("ExitBootServices", 1, EFI_DEVICE_ERROR);

    const exit_result r = exit(&counting_callback);

    EXPECT_EQ(r.result, EFI_DEVICE_ERROR);
    EXPECT_TRUE(r.exit_called);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fw.calls_of("GetMemoryMap"), 1u);
}

// The first read succeeds and the one after the refused key fails. The callback must not run on a
// map that was not read, so its count stays at 1, and the buffer is not freed since the exit was
// already tried.
TEST_F(ExitHelper, ReturnsAFailedReReadWithoutReleasing) {
    fw.refuse_exit(1);
    fw.fail_call("GetMemoryMap", 2, EFI_DEVICE_ERROR);

    const exit_result r = exit(&counting_callback);

    EXPECT_EQ(r.result, EFI_DEVICE_ERROR);
    EXPECT_TRUE(r.exit_called);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fw.calls_of("FreePool"), 0u);
}

// The map may have grown since the first read, so the retry must offer the full capacity and not
// the smaller size that the first read left in the variable.
TEST_F(ExitHelper, ReadsIntoTheWholeBufferOnTheRetry) {
    fw.refuse_exit(1);
    std::vector<UINTN> offered;
    fw.on<&EFI_BOOT_SERVICES::GetMemoryMap>(
        [&](UINTN* s, EFI_MEMORY_DESCRIPTOR* map, UINTN* k, UINTN* d, UINT32* v) {
            // Recorded before the call, which overwrites the variable with the size of the map.
            offered.push_back(*s);
            return fw.memory().get_memory_map(s, map, k, d, v);
        });

    const exit_result r = exit(&counting_callback);

    EXPECT_EQ(r.result, EFI_SUCCESS);
    EXPECT_EQ(calls, 2);
    ASSERT_GE(offered.size(), 2u);
    EXPECT_EQ(offered.back(), capacity);
}

struct firmware_tree_case {
    const char* name;
    bool installed;
    bool valid;
    const char16_t* console;
};

// Makes its own firmware double in each case instead of using BootTree, as nothing is built or
// exited here.
class FirmwareTree : public ::testing::TestWithParam<firmware_tree_case> {};

TEST_P(FirmwareTree, IsFoundOnlyWithAValidHeader) {
    const firmware_tree_case& c = GetParam();
    firmware_double fw;
    auto storage = source_tree();
    if (!c.valid) {
        // Flips the lowest bit of the last byte of the magic number, so the header differs from a
        // valid one by a single bit.
        reinterpret_cast<UINT8*>(storage.data())[3] ^= 1;
    }
    if (c.installed) {
        fw.tables().preinstall(EFI_DTB_TABLE_GUID, storage.data());
    }
    UINTN size = untouched;

    void* found = find_firmware_tree(&size);

    // The installed address itself is returned, not a copy.
    EXPECT_EQ(found, c.installed && c.valid ? storage.data() : nullptr);
    // The size is written only when a tree is found; otherwise the preset value has to survive.
    EXPECT_EQ(size, c.installed && c.valid ? fdt_totalsize(storage.data()) : untouched);
    EXPECT_EQ(fw.console().text(), c.console);
}

// A missing table is a normal case and prints nothing; a table with a bad header is reported and
// then treated as missing.
INSTANTIATE_TEST_SUITE_P(
    Tables, FirmwareTree,
    ::testing::Values(firmware_tree_case{"Valid", true, true, u""},
                      firmware_tree_case{"Missing", false, true, u""},
                      firmware_tree_case{
                          "BadHeader", true, false,
                          u"EFI stub: ERROR: Invalid header detected on UEFI supplied FDT, "
                          u"ignoring ...\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
