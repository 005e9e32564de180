// The whole entry on the firmware double with every device a boot uses: the hand-over and
// what it hands over, the clean for the kernel, libfdt's GOT words on both sides, the edge
// cases of the steps, the release order of each failing step, and every firmware call of a
// full boot failed in turn.
#include "boot_firmware.h"
#include "boot_options.h"
#include "console_output.h"
#include "efi_firmware_tables.h"
#include "entry_seams.h"
#include "failure_replay.h"
#include "framebuffer_table.h"
#include "memory_reservation.h"
#include "pci_io_double.h"
#include "platform_check.h"
#include "random_seed.h"
#include "status_printer.h"
#include "system_table.h"
#include "tpm_event_log.h"
#include "uefi_entry.h"

#include <gtest/gtest.h>
#include <libfdt.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::initrd_hard_limit;

constexpr UINT64 mib = 1 << 20;
// 32 MiB in 4 KiB pages, 8192 of them. The release lists further down name the kernel region by
// this count.
constexpr UINTN kernel_region_pages = 0x2000000 / 4096;

// Each UTF-16 unit is cut down to one char, which keeps plain ASCII, the text these tests compare,
// intact.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The console's lines in order, without their CR LF.
std::vector<std::string> console_lines(firmware_double& fw) {
    std::vector<std::string> lines;
    std::string text = narrow(fw.console().text());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        // Text after the last CR LF still counts as a line. Setting at to end + 2 then passes the
        // size, which ends the loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Compares whole lines, so a message with extra text before or after it does not count as shown.
bool shows(firmware_double& fw, const std::string& line) {
    const auto lines = console_lines(fw);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The entry's own lines, in the order it printed them.
std::vector<std::string> entry_lines(firmware_double& fw) {
    // Lines outside this set are dropped without notice. A new message of the entry has to be
    // added here before a test can see it through entry_lines.
    static const std::set<std::string> own = {
        "EFI stub: Booting Pelko Kernel...",
        "EFI stub: Using DTB from command line",
        "EFI stub: Using DTB from configuration table",
        "EFI stub: Generating empty DTB",
        "EFI stub: ERROR: Failed to get loaded image protocol",
        "EFI stub: ERROR: getting command line via LOADED_IMAGE_PROTOCOL",
        "EFI stub: ERROR: Failed to parse options",
        "EFI stub: ERROR: Failed to relocate kernel",
        "EFI stub: ERROR: Failed to load device tree!",
        "EFI stub: ERROR: Ignoring DTB from command line.",
        "EFI stub: ERROR: Failed to load initrd!",
        "EFI stub: ERROR: Failed to allocate memreserve entry!",
        "EFI stub: ERROR: Failed to install memreserve config table!",
        "EFI stub: ERROR: Failed to update FDT and exit boot services"};
    std::vector<std::string> lines;
    for (const std::string& line : console_lines(fw)) {
        if (own.count(line) != 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The initrd's bytes as /chosen names them.
std::vector<UINT8> initrd_from_chosen(const boot_firmware& boot) {
    // Both properties are needed and the end is exclusive. A missing or reversed pair gives an
    // empty vector, which differs from the bytes the tests expect.
    const auto start = boot.chosen_number("pelko,initrd-start");
    const auto end = boot.chosen_number("pelko,initrd-end");
    if (!start || !end || *end < *start) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const UINT8*>(static_cast<UINTN>(*start));
    return std::vector<UINT8>(bytes, bytes + (*end - *start));
}

// Checks the hand-over of a boot that reached it.
void expect_sound_hand_over(boot_firmware& boot) {
    // An ASSERT in this helper ends the helper and not the calling test, which carries on with its
    // own checks.
    ASSERT_TRUE(handed_over);
    // The low 21 bits must be 0x8000, which places the image 32 KiB above a 2 MiB boundary. For
    // example, 0x40208000 & 0x1fffff = 0x8000.
    EXPECT_EQ(handed_over->image_addr & 0x1fffff, 0x8000u);
    const void* tree = boot.boot_tree();
    ASSERT_EQ(fdt_check_header(tree), 0);
    // The size given in r2 must be the tree's own total size, so that whoever uses that register
    // covers the whole blob.
    EXPECT_EQ(handed_over->tree_size, fdt_totalsize(tree));
    EXPECT_EQ(fdt_num_mem_rsv(tree), 0);
    for (const char* name : {"pelko,uefi-mmap-start", "pelko,uefi-mmap-size",
                             "pelko,uefi-mmap-desc-size", "pelko,uefi-mmap-desc-ver"}) {
        const auto value = boot.chosen_number(name);
        ASSERT_TRUE(value) << name;
        // All ones in either width fails: a memory-map property must hold a real value by the time
        // of the hand-over.
        EXPECT_NE(*value, 0xffffffffu) << name;
        EXPECT_NE(*value, 0xffffffffffffffffu) << name;
    }
    EXPECT_EQ(boot.chosen_number("pelko,uefi-system-table"),
              UINT64{reinterpret_cast<UINTN>(boot.fw.table())});
    EXPECT_TRUE(calls_after_exit(boot.fw).empty());
    EXPECT_TRUE(fake_got_as_linked()) << "the head must find the link-time values";
}

// The pages the firmware holds for the code under test, as (start, pages).
bool holds_pages(firmware_double& fw, UINT64 start, UINT64 pages, EFI_MEMORY_TYPE type) {
    // Start, page count and type must all match one range exactly. A larger range that contains
    // the wanted one does not count.
    for (const page_range& r : fw.memory().allocated_pages()) {
        if (r.start == start && r.pages == pages && r.type == type) {
            return true;
        }
    }
    return false;
}

TEST(UefiEntry, RunsEveryStepAndHandsOverToTheBootHead) {
    firmware_double fw;
    boot_firmware boot(fw);

    // An empty optional means that the entry did not return: it reached the hand-over. A value
    // would be the status it came back with.
    ASSERT_EQ(boot.run(), std::nullopt);

    expect_sound_hand_over(boot);
    // The kernel region, the 2 MiB tree and the initrd are the kernel's now.
    EXPECT_TRUE(
        holds_pages(fw, handed_over->image_addr - 0x5000, kernel_region_pages, EfiLoaderData));
    // 512 pages of 4096 bytes make the 2 MiB. The release tests recognise the tree's allocation by
    // the same count.
    EXPECT_TRUE(holds_pages(fw, handed_over->boot_tree, 512, EfiLoaderData));
    EXPECT_EQ(boot.chosen_string("bootargs"),
              std::string("console=ttyAMA0 pelko.case=entry\0", 33));
    // Compared through the addresses in /chosen, so wrong properties and wrongly loaded bytes both
    // fail here.
    EXPECT_EQ(initrd_from_chosen(boot), boot.initrd_bytes());
    // The firmware's tree is the source: its other /chosen properties stay.
    EXPECT_EQ(boot.chosen_string("pelko,from-tree"), std::string("firmware\0", 9));
    // The firmware's descriptors are 48 bytes apart, more than sizeof(EFI_MEMORY_DESCRIPTOR). A
    // reader of the map must step by this value and not by the size of the struct.
    EXPECT_EQ(boot.chosen_number("pelko,uefi-mmap-desc-size"), 48u);
    EXPECT_EQ(boot.chosen_number("pelko,uefi-mmap-desc-ver"), 1u);

    // Every table the boot publishes.
    const auto* state = static_cast<const pelko::efi::processor_state_record*>(
        fw.tables().find(processor_state_table_guid));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->entry_cpsr, svc_cpsr);
    EXPECT_EQ(state->exit_cpsr, svc_cpsr);
    EXPECT_EQ(state->exit_sctlr, sctlr_mmu_on);
    const auto* reservation =
        static_cast<const UINT8*>(fw.tables().find(memory_reservation_table_guid));
    ASSERT_NE(reservation, nullptr);
    EXPECT_EQ(std::vector<UINT8>(reservation, reservation + 16), std::vector<UINT8>(16, 0));
    EXPECT_NE(fw.tables().find(framebuffer_table_guid), nullptr);
    EXPECT_NE(fw.tables().find(seed_table_guid), nullptr);
    EXPECT_NE(fw.tables().find(event_log_table_guid), nullptr);

    // The runtime regions, the I/O one included, have their virtual addresses.
    ASSERT_TRUE(fw.virtual_map());
    // One descriptor each for the runtime code, the runtime data and the runtime I/O region.
    EXPECT_EQ(fw.virtual_map()->descriptors.size(), 3u);

    EXPECT_EQ(entry_lines(fw),
              (std::vector<std::string>{"EFI stub: Booting Pelko Kernel...",
                                        "EFI stub: Using DTB from configuration table"}));
    const auto lines = console_lines(fw);
    ASSERT_FALSE(lines.empty());
    // The platform check prints before any other step, and the exit message is the last one
    // because the console is gone once boot services end.
    EXPECT_EQ(lines.front(), "EFI stub: Entering in SVC mode with MMU enabled");
    EXPECT_EQ(lines.back(), "EFI stub: Exiting boot services...");
}

TEST(UefiEntry, GivesTheInitrdItsLimitAboveTheKernelRegion) {
    firmware_double fw;
    boot_firmware boot(fw);
    std::vector<EFI_PHYSICAL_ADDRESS> ceilings;
    // Notes the ceiling of each request and passes the call on, so the boot runs as usual. The
    // address is both input and output: it holds the ceiling until the allocator overwrites it, so
    // it must be read first.
    fw.on<&EFI_BOOT_SERVICES::AllocatePages>([&](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE kind,
                                                 UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
        if (type == AllocateMaxAddress) {
            ceilings.push_back(*memory);
        }
        return fw.memory().allocate_pages(type, kind, pages, memory);
    });

    ASSERT_EQ(boot.run(), std::nullopt);

    // The initrd's pages end below the kernel region's 4 MiB boundary + 512 MiB.
    const UINTN limit = initrd_hard_limit(handed_over->image_addr);
    // The limit is worked out a second time from the address handed over. An image at 0x40208000
    // rounds down to 0x40000000 and gives 0x60000000.
    EXPECT_EQ(limit, (handed_over->image_addr & ~UINTN{0x3fffff}) + 0x20000000);
    // AllocateMaxAddress takes the highest address the pages may occupy, inclusive, hence limit -
    // 1. Other steps may use ceilings of their own, so one match among them is enough.
    EXPECT_NE(std::find(ceilings.begin(), ceilings.end(), EFI_PHYSICAL_ADDRESS{limit} - 1),
              ceilings.end());
}

struct limit_case {
    UINTN image_addr;
    UINTN limit;
};

class InitrdHardLimit : public ::testing::TestWithParam<limit_case> {};

TEST_P(InitrdHardLimit, IsTheKernelRegions4MiBBoundaryPlus512MiBWithoutWrapping) {
    EXPECT_EQ(initrd_hard_limit(GetParam().image_addr), GetParam().limit);
}

// 0xdfc08000 rounds to 0xdfc00000 and gives 0xffc00000, the highest limit that still fits.
// 0xe0008000 would give 0x100000000, which is 0 in 32 bits, so the result stays at 0xffffffff
// instead.
INSTANTIATE_TEST_SUITE_P(
    Addresses, InitrdHardLimit,
    ::testing::Values(limit_case{0x40008000, 0x60000000},
                      // B + 2 MiB + 32 KiB: the same 4 MiB boundary
                      limit_case{0x40208000, 0x60000000}, limit_case{0x40408000, 0x60400000},
                      limit_case{0xdfc08000, 0xffc00000},
                      // From 0xe0000000 on the sum passes 4 GiB: the end of the space.
                      limit_case{0xe0008000, 0xffffffff}, limit_case{0xffc08000, 0xffffffff}));

// What the kernel reads with its data cache off, each range as (first byte, size).
struct kernel_range {
    const char* what;
    UINT64 start;
    UINT64 size;
};

TEST(UefiEntry, CleansWhatTheKernelReadsWithItsDataCacheOff) {
    firmware_double fw;
    boot_firmware boot(fw);
    EFI_MEMORY_DESCRIPTOR* runtime_copies = nullptr;
    UINTN runtime_bytes = 0;
    // The buffer with the runtime descriptors is not named in the tree. Its address and size are
    // seen here, as the entry passes them to the firmware.
    fw.on<&EFI_RUNTIME_SERVICES::SetVirtualAddressMap>(
        [&](UINTN size, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR* map) {
            runtime_copies = map;
            runtime_bytes = size;
            return EFI_SUCCESS;
        });
    std::size_t lines_before_exit = 0;
    // Marks how long the CP15 log is at the exit. Entries below this index were made while boot
    // services were still running.
    fw.on<&EFI_BOOT_SERVICES::ExitBootServices>([&](EFI_HANDLE, UINTN) {
        lines_before_exit = boot.cpu.cp15.log().size();
        return EFI_SUCCESS;
    });

    ASSERT_EQ(boot.run(), std::nullopt);

    std::set<UINT64> cleaned;
    for (const Cp15Access& a : boot.cpu.cp15.log()) {
        // These are the MCR c7, c10, 1 writes, the clean by address to the point of coherency. The
        // value written is the address of the line.
        if (a.write && a.crn == 7 && a.crm == 10 && a.opc2 == 1) {
            cleaned.insert(a.value);
        }
    }
    ASSERT_FALSE(cleaned.empty());
    std::vector<kernel_range> ranges = {
        {"final map", *boot.chosen_number("pelko,uefi-mmap-start"),
         *boot.chosen_number("pelko,uefi-mmap-size")},
        {"runtime descriptors", reinterpret_cast<UINTN>(runtime_copies), runtime_bytes},
        {"initrd", *boot.chosen_number("pelko,initrd-start"), boot.initrd_bytes().size()},
        {"system table", reinterpret_cast<UINTN>(fw.table()), sizeof(EFI_SYSTEM_TABLE)},
        {"runtime code", boot.runtime_code, boot_firmware::runtime_code_pages * 4096},
        {"runtime data", boot.runtime_data, boot_firmware::runtime_data_pages * 4096}};
    // Adds a published table by its GUID. A table that was not installed gives address 0, which
    // the loop below reports by name.
    const auto table = [&](const char* what, const EFI_GUID& guid, UINT64 size) {
        ranges.push_back({what, reinterpret_cast<UINTN>(fw.tables().find(guid)), size});
    };
    table("processor state", processor_state_table_guid, 16);
    table("memory reservation", memory_reservation_table_guid, 16);
    table("framebuffer", framebuffer_table_guid, 64);
    table("seed", seed_table_guid, 4 + 32);
    const auto* log = static_cast<const UINT32*>(fw.tables().find(event_log_table_guid));
    // The first word of the event log table is the length of the log behind a 12-byte header, so
    // the range depends on what the boot recorded.
    table("event log", event_log_table_guid, 12 + log[0]);
    for (const kernel_range& r : ranges) {
        ASSERT_NE(r.start, 0u) << r.what;
        ASSERT_NE(r.size, 0u) << r.what;
        for (UINT64 line = r.start & ~UINT64{63}; line < r.start + r.size; line += 64) {
            EXPECT_EQ(cleaned.count(line), 1u) << r.what << " line 0x" << std::hex << line;
        }
    }
    // Memory-mapped I/O is left alone, and nothing was cleaned before the exit.
    for (UINT64 line : cleaned) {
        // The I/O region carries the runtime attribute as the code and data regions do, so a clean
        // that looked at the attribute alone would touch this page.
        EXPECT_FALSE(line >= boot.runtime_io && line < boot.runtime_io + 4096) << std::hex << line;
    }
    // Reads of CP15 before the exit are expected, for instance by the platform check. Just the
    // clean operations are ruled out.
    for (std::size_t i = 0; i < lines_before_exit; ++i) {
        const Cp15Access& a = boot.cpu.cp15.log()[i];
        EXPECT_FALSE(a.write && a.crn == 7 && a.crm == 10) << "a clean before the exit";
    }
}

TEST(UefiEntry, RebasesLibfdtsGotWordsWhileTheFirmwarePathRunsIt) {
    firmware_double fw;
    boot_firmware boot(fw);
    std::vector<bool> rebased_at_map_reads;
    fw.on<&EFI_BOOT_SERVICES::GetMemoryMap>([&](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
                                                UINTN* entry_size, UINT32* version) {
        // Map reads are spread over the firmware path, which makes them handy points to sample the
        // words without touching the entry.
        rebased_at_map_reads.push_back(fake_got_rebased());
        return fw.memory().get_memory_map(size, map, key, entry_size, version);
    });

    ASSERT_EQ(boot.run(), std::nullopt);

    // The tree is built between the first and the last map read, the exit callback runs
    // libfdt after the last: the words held run-time addresses throughout.
    ASSERT_GE(rebased_at_map_reads.size(), 3u);
    EXPECT_EQ(std::count(rebased_at_map_reads.begin(), rebased_at_map_reads.end(), false), 0);
    // At the hand-over the words must be back at their link-time values, since the head adds the
    // load offset itself and would otherwise add it twice.
    EXPECT_TRUE(fake_got_as_linked());
}

TEST(UefiEntry, RestoresLibfdtsGotWordsWhenItReturns) {
    firmware_double fw;
    // The named file does not exist on the volume, so the entry leaves through its error path. The
    // hand-over, the other place where the words are put back, is not reached.
    boot_firmware boot(fw, {.options = u"dtb=absent.dtb"});

    EXPECT_EQ(boot.run(), EFI_NOT_FOUND);

    EXPECT_TRUE(fake_got_as_linked());
}

struct signature_case {
    const char* name;
    UINT64 signature;
};

class UefiEntrySignature : public ::testing::TestWithParam<signature_case> {};

TEST_P(UefiEntrySignature, RefusesASystemTableOfAnotherSignatureUntouched) {
    firmware_double fw;
    boot_firmware boot(fw);
    fw.table()->Hdr.Signature = GetParam().signature;
    // Cleared first, so that the comparison after the run shows this call set the pointer and not
    // an earlier test.
    system_table = nullptr;

    EXPECT_EQ(boot.run(), EFI_INVALID_PARAMETER);

    // The pointer is stored even when the table is refused, while no call may be made through that
    // table.
    EXPECT_EQ(system_table, fw.table());
    EXPECT_TRUE(fw.log().calls().empty());
    EXPECT_TRUE(fake_got_as_linked());
}

// The expected value is 0x5453595320494249. LowHalf differs from it in the lower 32 bits alone and
// HighHalf in the upper 32, so a check that compared a single half would let one of them through.
INSTANTIATE_TEST_SUITE_P(Halves, UefiEntrySignature,
                         ::testing::Values(signature_case{"LowHalf", 0x5453595320494248ULL},
                                           signature_case{"HighHalf", 0x5453595420494249ULL},
                                           signature_case{"Zero", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UefiEntry, BootsWithoutLoadOptions) {
    firmware_double fw;
    // The image has no load options at all, unlike the cases that pass an empty string.
    boot_firmware boot(fw, {.load_options = false});

    ASSERT_EQ(boot.run(), std::nullopt);

    expect_sound_hand_over(boot);
    // No command line: the firmware tree's own "bootargs" stays as it was.
    EXPECT_EQ(boot.chosen_string("bootargs"), std::string("from the firmware\0", 18));
}

// The options are parsed after the platform check: neither "quiet" nor "efi=debug" changes
// whether its message shows, while they change the messages after it.
struct level_case {
    const char* name;
    const char16_t* options;
    bool booting_shown;
};

class UefiEntryLogLevel : public ::testing::TestWithParam<level_case> {};

TEST_P(UefiEntryLogLevel, FiltersOnlyTheMessagesAfterTheOptions) {
    firmware_double fw;
    boot_firmware boot(fw, {.options = GetParam().options});

    ASSERT_EQ(boot.run(), std::nullopt);

    EXPECT_TRUE(shows(fw, "EFI stub: Entering in SVC mode with MMU enabled"));
    EXPECT_EQ(shows(fw, "EFI stub: Booting Pelko Kernel..."), GetParam().booting_shown);
}

// The options apply in order: in DebugThenQuiet the later "quiet" wins and hides the booting line.
INSTANTIATE_TEST_SUITE_P(Options, UefiEntryLogLevel,
                         ::testing::Values(level_case{"Default", u"", true},
                                           level_case{"Quiet", u"quiet", false},
                                           level_case{"Debug", u"efi=debug", true},
                                           level_case{"DebugThenQuiet", u"efi=debug quiet", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UefiEntry, BootsWithoutAGraphicsDevice) {
    firmware_double fw;
    boot_firmware boot(fw, {.graphics = false});

    ASSERT_EQ(boot.run(), std::nullopt);

    EXPECT_EQ(fw.tables().find(framebuffer_table_guid), nullptr);
    // With no graphics handle the first query already ends the search. The second call, which
    // would fetch the list and which the next test makes fail, does not take place.
    EXPECT_EQ(fw.calls_of("LocateHandle"), 1u);
    EXPECT_EQ(entry_lines(fw).front(), "EFI stub: Booting Pelko Kernel...");
}

TEST(UefiEntry, RemovesTheFramebufferTableWhenTheGraphicsStepFails) {
    firmware_double fw;
    boot_firmware boot(fw);
    // The graphics step's own handle list cannot be read: no protocol can be chosen.
    fw.fail_call("LocateHandle", 2, EFI_DEVICE_ERROR);

    ASSERT_EQ(boot.run(), std::nullopt);

    EXPECT_EQ(fw.tables().find(framebuffer_table_guid), nullptr);
    // The framebuffer table is recognised by its size of 64 bytes. Removing it from the
    // configuration table is not enough: its pool block has to be freed too.
    for (const pool_block& b : fw.memory().pool()) {
        EXPECT_NE(b.size, 64u) << "the framebuffer table is still allocated";
    }
}

// One combination of Secure Boot state, command line and trees on offer. lines gives the decision
// the entry reports, and tree_id tells from the tree itself which source was used.
struct tree_case {
    const char* name;
    secure_boot_setting secure_boot;
    const char16_t* options;
    bool firmware_tree;
    bool with_file;
    std::vector<std::string> lines; // the entry's lines after "Booting"
    UINT32 tree_id;                 // /pelko-test id of the tree used; 0: none
};

void PrintTo(const tree_case& c, std::ostream* os) {
    *os << c.name;
}

class UefiEntryTreeSource : public ::testing::TestWithParam<tree_case> {};

TEST_P(UefiEntryTreeSource, TakesTheTreeFromFilesOnlyWithoutSecureBoot) {
    const tree_case& c = GetParam();
    firmware_double fw;
    boot_setup setup{
        .options = c.options, .firmware_tree = c.firmware_tree, .secure_boot = c.secure_boot};
    // The file lies on the volume whether or not the options name it. NoFileNamed relies on this:
    // a tree that is merely present must not be picked up.
    if (c.with_file) {
        setup.files.push_back({u"board.dtb", tree_file_fixture(0xb0a2d)});
    }
    boot_firmware boot(fw, setup);

    ASSERT_EQ(boot.run(), std::nullopt);

    expect_sound_hand_over(boot);
    auto lines = entry_lines(fw);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "EFI stub: Booting Pelko Kernel...");
    // The booting line is common to all the cases, so it is checked and taken off. What remains is
    // the choice of tree.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
    const void* tree = boot.boot_tree();
    // The /pelko-test node marks a tree that came from a file. libfdt returns a negative offset
    // when the node is missing, as it must be for the firmware's tree and for a generated one.
    const int test_node = fdt_path_offset(tree, "/pelko-test");
    if (c.tree_id == 0) {
        EXPECT_LT(test_node, 0);
    } else {
        ASSERT_GE(test_node, 0);
        // Device-tree numbers are stored big-endian, so the id is converted before it is compared.
        EXPECT_EQ(
            fdt32_to_cpu(*static_cast<const fdt32_t*>(fdt_getprop(tree, test_node, "id", nullptr))),
            c.tree_id);
    }
    // With neither a firmware tree nor a file in use, the entry has to build the tree itself.
    if (!c.firmware_tree && c.tree_id == 0) {
        // A generated tree has two address and two size cells.
        EXPECT_EQ(fdt_address_cells(tree, 0), 2);
        EXPECT_EQ(fdt_size_cells(tree, 0), 2);
    }
}

const std::string from_files = "EFI stub: Using DTB from command line";
const std::string from_firmware = "EFI stub: Using DTB from configuration table";
const std::string empty_tree = "EFI stub: Generating empty DTB";
const std::string ignored = "EFI stub: ERROR: Ignoring DTB from command line.";

// The refused cases expect two lines: the error about the ignored option, then the source used in
// its place. The boot goes on in each of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, UefiEntryTreeSource,
    ::testing::Values(
        tree_case{"FilesWithoutSecureBoot",
                  secure_boot_setting::absent,
                  u"dtb=board.dtb",
                  true,
                  true,
                  {from_files},
                  0xb0a2d},
        tree_case{"NoFileNamed",
                  secure_boot_setting::absent,
                  u"pelko.case=tree",
                  true,
                  true,
                  {from_firmware},
                  0},
        // Secure Boot on or unknown: "dtb=" anywhere, even inside a word, is refused.
        tree_case{"SecureBootEnabled",
                  secure_boot_setting::enabled,
                  u"xdtb=board.dtb",
                  true,
                  true,
                  {ignored, from_firmware},
                  0},
        tree_case{"SecureBootUnreadable",
                  secure_boot_setting::unreadable,
                  u"dtb=board.dtb",
                  true,
                  true,
                  {ignored, from_firmware},
                  0},
        tree_case{"SecureBootWithoutFirmwareTree",
                  secure_boot_setting::enabled,
                  u"dtb=board.dtb",
                  false,
                  true,
                  {ignored, empty_tree},
                  0},
        tree_case{
            "NoTreeAnywhere", secure_boot_setting::absent, u"", false, false, {empty_tree}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UefiEntry, LoadsNoInitrdWithNoinitrd) {
    firmware_double fw;
    boot_firmware boot(fw, {.options = u"noinitrd"});

    ASSERT_EQ(boot.run(), std::nullopt);

    // Neither the initrd device nor the search for it may be touched. A load whose result was then
    // thrown away would fail here.
    EXPECT_TRUE(boot.initrd->calls().empty());
    EXPECT_EQ(fw.calls_of("LocateDevicePath"), 0u);
    // The properties must be absent altogether, not present with a zero value.
    EXPECT_EQ(boot.chosen_string("pelko,initrd-start"), std::nullopt);
    EXPECT_EQ(boot.chosen_string("pelko,initrd-end"), std::nullopt);
}

TEST(UefiEntry, GoesOnWithoutAnInitrdThatFailsToLoad) {
    firmware_double fw;
    boot_firmware boot(fw);
    // The first LoadFile call asks for the size and the second reads the data, so this failure
    // comes once a buffer for the initrd may already exist.
    fw.fail_call("LoadFile2.LoadFile", 2, EFI_DEVICE_ERROR);

    ASSERT_EQ(boot.run(), std::nullopt);

    EXPECT_TRUE(shows(fw, "EFI stub: ERROR: Failed to load initrd!"));
    // A start address left in /chosen would point the kernel at memory that holds no initrd.
    EXPECT_EQ(boot.chosen_string("pelko,initrd-start"), std::nullopt);
}

// The properties tables: a one-to-one mapping keeps VirtualStart = PhysicalStart, a
// runtime-properties table without SetVirtualAddressMap turns the virtual map off.
struct properties_case {
    const char* name;
    const char16_t* options;
    // An empty optional means the table is not published at all, which is a different case from a
    // table whose field is 0.
    std::optional<UINT64> protection; // EFI_PROPERTIES_TABLE's MemoryProtectionAttribute
    std::optional<UINT32> supported;  // EFI_RT_PROPERTIES_TABLE's RuntimeServicesSupported
    bool virtual_map_set;
    bool one_to_one;
};

class UefiEntryProperties : public ::testing::TestWithParam<properties_case> {};

TEST_P(UefiEntryProperties, DecideTheRuntimeVirtualMap) {
    const properties_case& c = GetParam();
    firmware_double fw;
    boot_firmware boot(fw, {.options = c.options});
    // Both tables are filled in before preinstall gets their addresses, and they stay in scope
    // until the run is over.
    EFI_PROPERTIES_TABLE properties{EFI_PROPERTIES_TABLE_VERSION, sizeof properties, 0};
    EFI_RT_PROPERTIES_TABLE runtime{EFI_RT_PROPERTIES_TABLE_VERSION, sizeof runtime, 0};
    if (c.protection) {
        properties.MemoryProtectionAttribute = *c.protection;
        fw.tables().preinstall(EFI_PROPERTIES_TABLE_GUID, &properties);
    }
    if (c.supported) {
        runtime.RuntimeServicesSupported = *c.supported;
        fw.tables().preinstall(EFI_RT_PROPERTIES_TABLE_GUID, &runtime);
    }

    ASSERT_EQ(boot.run(), std::nullopt);

    // Counts the call itself, so a boot that skips the virtual map must not call the service even
    // once.
    EXPECT_EQ(fw.calls_of("SetVirtualAddressMap"), c.virtual_map_set ? 1u : 0u);
    const auto* map = reinterpret_cast<const UINT8*>(
        static_cast<UINTN>(*boot.chosen_number("pelko,uefi-mmap-start")));
    const UINT64 size = *boot.chosen_number("pelko,uefi-mmap-size");
    bool all_one_to_one = true;
    // The stride is the firmware's descriptor size of 48, while the copy takes sizeof d bytes of
    // each entry. Stepping by sizeof d would read from the middle of the second descriptor on.
    for (UINT64 at = 0; at < size; at += 48) {
        EFI_MEMORY_DESCRIPTOR d;
        std::memcpy(&d, map + at, sizeof d);
        if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            // Entries without the runtime attribute are skipped, since they get no virtual
            // mapping. One runtime entry with differing addresses is enough to make the result
            // false.
            all_one_to_one = all_one_to_one && d.VirtualStart == d.PhysicalStart;
        }
    }
    EXPECT_EQ(all_one_to_one, c.one_to_one);
}

// 0x1b0 and 0x130 differ in bit 0x80, the one for SetVirtualAddressMap. The protection value 1
// sets bit 0 and asks for the flat mapping, while 2 leaves it clear. In the cases without a
// virtual map the descriptors keep VirtualStart equal to PhysicalStart, so one_to_one is true
// there too.
INSTANTIATE_TEST_SUITE_P(
    Tables, UefiEntryProperties,
    ::testing::Values(
        properties_case{"None", u"", std::nullopt, std::nullopt, true, false},
        properties_case{"FlatMapping", u"", 1, std::nullopt, true, true},
        properties_case{"NoFlatMapping", u"", 2, std::nullopt, true, false},
        properties_case{"SetVirtualAddressMapOffered", u"", std::nullopt, 0x1b0, true, false},
        properties_case{"SetVirtualAddressMapNotOffered", u"", std::nullopt, 0x130, false, true},
        properties_case{"NovamapOption", u"efi=novamap", std::nullopt, 0x1b0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The releases of a run, in order: page ranges by their page count, pool blocks by what they
// held, tables taken out of the configuration table by name.
class release_log {
  public:
    // The handlers hold a pointer to this object and pass each call on to the doubles. The log
    // must therefore stay alive, at the same address, for as long as the firmware may be called.
    release_log(firmware_double& fw, std::string cmdline) : fw_(fw), cmdline_(std::move(cmdline)) {
        fw.on<&EFI_BOOT_SERVICES::FreePages>([this](EFI_PHYSICAL_ADDRESS start, UINTN pages) {
            entries.push_back("pages " + std::to_string(pages));
            return fw_.memory().free_pages(start, pages);
        });
        fw.on<&EFI_BOOT_SERVICES::FreePool>([this](VOID* buffer) {
            // The block is named before it is freed, because what() needs it still in the pool
            // list and reads its contents.
            entries.push_back("pool " + what(buffer));
            return fw_.memory().free_pool(buffer);
        });
        fw.on<&EFI_BOOT_SERVICES::InstallConfigurationTable>(
            [this](const EFI_GUID* guid, VOID* table) {
                // A null table asks the firmware to remove the entry for that GUID. Calls that
                // install something are passed on without being logged.
                if (table == nullptr) {
                    entries.push_back(std::memcmp(guid, &framebuffer_table_guid, sizeof *guid) == 0
                                          ? "remove framebuffer"
                                          : "remove other");
                }
                return fw_.tables().install(guid, table);
            });
    }

    // The last n entries.
    std::vector<std::string> last(std::size_t n) const {
        // The min keeps the start from moving in front of the first entry when fewer than n
        // releases were made. The shorter result then fails the comparison.
        return std::vector<std::string>(entries.end() - std::min(n, entries.size()), entries.end());
    }

    std::vector<std::string> entries;

  private:
    std::string what(VOID* buffer) const {
        for (const pool_block& b : fw_.memory().pool()) {
            if (b.address != reinterpret_cast<UINTN>(buffer)) {
                continue;
            }
            // This size is tested first, so options used with this log must not be 63 characters
            // long: with its NUL such a command line would also fill 64 bytes.
            if (b.size == 64) {
                return "framebuffer";
            }
            // The size alone is not enough: "console=ttyAMA0" takes 15 + 1 = 16 bytes, as do the
            // processor-state record and the reservation table. The contents, NUL included, settle
            // it.
            if (b.size == cmdline_.size() + 1 &&
                std::memcmp(buffer, cmdline_.c_str(), cmdline_.size() + 1) == 0) {
                return "cmdline";
            }
        }
        return "other";
    }

    firmware_double& fw_;
    std::string cmdline_;
};

// Describes one failing step: how it is provoked, the status and last line expected, and the tail
// of the release log. The three flags are all false when the options alone cause the failure.
struct release_case {
    const char* name;
    const char16_t* options;
    bool damaged_file;
    bool fail_placement;
    bool fail_tree_pages;
    EFI_STATUS status;
    std::string entry_error;
    std::vector<std::string> releases; // the last releases of the run, in order
};

void PrintTo(const release_case& c, std::ostream* os) {
    *os << c.name;
}

class UefiEntryRelease : public ::testing::TestWithParam<release_case> {};

// Each release level falls through into the next: B (initrd, a tree of files), C (the
// kernel region), A (the framebuffer table, the command line).
TEST_P(UefiEntryRelease, ReleasesWhatWasAcquiredInReverseOrder) {
    const release_case& c = GetParam();
    firmware_double fw;
    boot_setup setup{.options = c.options};
    if (c.damaged_file) {
        auto tree = tree_file_fixture(1);
        tree[0] ^= 0xff; // no device-tree magic
        setup.files.push_back({u"board.dtb", tree});
    }
    boot_firmware boot(fw, setup);
    release_log releases(fw, narrow(c.options));
    fw.on<&EFI_BOOT_SERVICES::AllocatePages>([&](EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE kind,
                                                 UINTN pages, EFI_PHYSICAL_ADDRESS* memory) {
        // AllocateAddress is the request for pages at a chosen place, which the kernel region
        // needs, and 512 pages is the boot tree. The injected status is not the one expected back:
        // these steps answer with EFI_NOT_FOUND and EFI_LOAD_ERROR of their own.
        if ((c.fail_placement && type == AllocateAddress) || (c.fail_tree_pages && pages == 512)) {
            return EFI_OUT_OF_RESOURCES;
        }
        return fw.memory().allocate_pages(type, kind, pages, memory);
    });

    EXPECT_EQ(boot.run(), c.status);

    const auto lines = entry_lines(fw);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.entry_error);
    // Looks at the tail of the log alone, so temporary buffers freed earlier in the boot do not
    // have to be listed in the case.
    EXPECT_EQ(releases.last(c.releases.size()), c.releases);
    EXPECT_TRUE(nothing_outstanding_but_the_kept_tables(fw));
    EXPECT_TRUE(boot.volume.nothing_open());
    // The firmware's tree belongs to the firmware. Its header must still be valid after the
    // releases, which must not touch it.
    if (boot.firmware_tree() != nullptr && !c.damaged_file) {
        EXPECT_EQ(fdt_check_header(boot.firmware_tree()), 0);
    }
}

// In the page entries 512 is the boot tree, 3 the initrd, 1 the tree file and 8192 the kernel
// region. KernelRegion lists no 8192 because that allocation failed, and BootTreeFromFirmware has
// neither 512, which was refused, nor 1, as no file was read.
INSTANTIATE_TEST_SUITE_P(
    Steps, UefiEntryRelease,
    ::testing::Values(
        // No kernel region: level A. The first fit gives back its map first.
        release_case{"KernelRegion",
                     u"console=ttyAMA0",
                     false,
                     true,
                     false,
                     EFI_NOT_FOUND,
                     "EFI stub: ERROR: Failed to relocate kernel",
                     {"pool other", "remove framebuffer", "pool framebuffer", "pool cmdline"}},
        // A "dtb=" file that cannot be opened: level C.
        release_case{"TreeFiles",
                     u"dtb=absent.dtb",
                     false,
                     false,
                     false,
                     EFI_NOT_FOUND,
                     "EFI stub: ERROR: Failed to load device tree!",
                     {"pages 8192", "remove framebuffer", "pool framebuffer", "pool cmdline"}},
        // The tree from files is not a tree: the builder gives back its tree and first map,
        // then level B releases the initrd and the files' pages once.
        release_case{"BootTreeFromFiles",
                     u"dtb=board.dtb",
                     true,
                     false,
                     false,
                     EFI_LOAD_ERROR,
                     "EFI stub: ERROR: Failed to update FDT and exit boot services",
                     {"pages 512", "pool other", "pages 3", "pages 1", "pages 8192",
                      "remove framebuffer", "pool framebuffer", "pool cmdline"}},
        // With the firmware's tree, that tree is left alone.
        release_case{"BootTreeFromFirmware",
                     u"console=ttyAMA0",
                     false,
                     false,
                     true,
                     EFI_LOAD_ERROR,
                     "EFI stub: ERROR: Failed to update FDT and exit boot services",
                     {"pool other", "pages 3", "pages 8192", "remove framebuffer",
                      "pool framebuffer", "pool cmdline"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UefiEntry, ReturnsAFailedExitWithoutAnotherFirmwareCall) {
    firmware_double fw;
    boot_firmware boot(fw);
    // Both attempts to leave boot services are refused: the first one and the retry with a fresh
    // memory map.
    fw.refuse_exit(2);

    EXPECT_EQ(boot.run(), EFI_LOAD_ERROR);

    EXPECT_EQ(fw.calls_of("ExitBootServices"), 2u);
    // After the first attempt the map may be read again and the exit tried again, and nothing
    // else. Releasing memory or printing at this point would show up as an extra entry.
    EXPECT_TRUE(calls_after_exit(fw) ==
                (std::vector<std::string>{"GetMemoryMap", "ExitBootServices"}));
    // The usual failure line is missing on purpose: the console may not be used after an exit
    // attempt, so the returned status is the sole report.
    EXPECT_EQ(console_lines(fw).back(), "EFI stub: Exiting boot services...");
    EXPECT_FALSE(handed_over);
    EXPECT_TRUE(fake_got_as_linked());
}

// The entry's failure lines and the statuses that may come with each: the failing call's
// (injected), or the fixed one the step returns.
struct fatal_line {
    // Must match the printed line exactly, without its CR LF, and must also be listed in
    // entry_lines, which filters the console first.
    std::string line;
    std::vector<EFI_STATUS> fixed;
};

// The order matters: the test below refers to the first three entries by index, as the loaded
// image, the command line and the option parser. An empty list means the step passes on the status
// of the call that failed.
const std::vector<fatal_line> fatal_lines = {
    {"EFI stub: ERROR: Failed to get loaded image protocol", {}},
    {"EFI stub: ERROR: getting command line via LOADED_IMAGE_PROTOCOL", {EFI_OUT_OF_RESOURCES}},
    {"EFI stub: ERROR: Failed to parse options", {}},
    {"EFI stub: ERROR: Failed to relocate kernel", {EFI_NOT_FOUND}},
    {"EFI stub: ERROR: Failed to load device tree!", {}},
    {"EFI stub: ERROR: Failed to update FDT and exit boot services", {EFI_LOAD_ERROR}}};

TEST(UefiEntry, EndsEveryFailedBootCleanlyOrBootsOn) {
    // The body runs once with a null failure as the reference boot and then with one firmware call
    // failing per run. It builds all its devices anew each time, so that the calls come in the
    // same order and a failure hits the intended one.
    const auto reference = fail_each_call([](firmware_double& fw, const failed_call* failure) {
        boot_firmware boot(fw,
                           {.options = u"console=ttyAMA0 dtb=board.dtb efi=disable_early_pci_dma",
                            .files = {{u"board.dtb", tree_file_fixture(7)}}});
        pci_io_double pci(fw);
        // Both devices start with bus mastering on, bit 2 of the command register (0x0007 and
        // 0x0006), so "efi=disable_early_pci_dma" has something to switch off. The first has the
        // class code of a PCI bridge.
        pci.add({.bus = 0, .device = 1, .class_code = 0x0604, .command = 0x0007});
        pci.add({.bus = 1, .device = 0, .class_code = 0x00ff, .command = 0x0006});

        const auto returned = boot.run();

        EXPECT_TRUE(fake_got_as_linked());
        const std::string name = failure == nullptr ? "" : failure->name;
        const std::size_t occurrence = failure == nullptr ? 0 : failure->occurrence;
        // The first three acquisitions end the boot: the record of the platform check, then
        // the loaded image, the command line and the parser's copy.
        const bool first_steps = (name == "HandleProtocol" && occurrence == 1) ||
                                 (name == "AllocatePool" && occurrence <= 3) ||
                                 (name == "InstallConfigurationTable" && occurrence == 1);
        // The boot got through, so the failed call belonged to a step the entry can do without.
        // The hand-over must then be as sound as in a boot without failures.
        if (!returned) {
            EXPECT_FALSE(first_steps);
            expect_sound_hand_over(boot);
            return;
        }
        // A null failure is the reference run, which must not return. The checks below also
        // dereference the pointer.
        ASSERT_NE(failure, nullptr) << "the reference boot failed";
        EXPECT_TRUE(pelko::efi::is_error(*returned));
        if (fw.calls_of("ExitBootServices") != 0) {
            // Nothing may be called, printed or released any more: the double fails the test
            // on a call, and the status is the builder's.
            EXPECT_EQ(*returned, EFI_LOAD_ERROR);
            return;
        }
        // Before any exit attempt the entry can still clean up, so all memory and files must have
        // been given back, apart from the tables that are meant to stay.
        EXPECT_TRUE(nothing_outstanding_but_the_kept_tables(fw));
        EXPECT_TRUE(boot.volume.nothing_open());
        const auto lines = entry_lines(fw);
        const fatal_line* printed = nullptr;
        for (const fatal_line& f : fatal_lines) {
            // Just the last line counts, since errors of optional steps may stand before it. The
            // emptiness test guards back(), as the platform check can fail before the entry prints
            // a line of its own.
            if (!lines.empty() && lines.back() == f.line) {
                printed = &f;
            }
        }
        if (printed == nullptr) {
            // Only the platform check ends the boot with its own message alone.
            EXPECT_TRUE(name == "AllocatePool" || name == "InstallConfigurationTable") << name;
            EXPECT_EQ(occurrence, 1u);
            EXPECT_EQ(*returned, failure->status);
            return;
        }
        // A step may hide the status of the call: a failed kernel placement can come back as
        // EFI_NOT_FOUND whatever the allocator answered. Any status that is neither the injected
        // one nor listed for that line is an error.
        const bool fixed = std::find(printed->fixed.begin(), printed->fixed.end(), *returned) !=
                           printed->fixed.end();
        EXPECT_TRUE(*returned == failure->status || fixed)
            << printed->line << ": " << status_name(*returned);
        if (name == "HandleProtocol" && occurrence == 1) {
            // The pointers are compared to make sure that the early failures are reported by the
            // right step and not merely by some known line.
            EXPECT_EQ(printed, &fatal_lines[0]);
        } else if (name == "AllocatePool" && occurrence == 2) {
            EXPECT_EQ(printed, &fatal_lines[1]);
        } else if (name == "AllocatePool" && occurrence == 3) {
            EXPECT_EQ(printed, &fatal_lines[2]);
        }
    });
    // The boot used every kind of device the doubles model.
    for (const char* call :
         {"RNG.GetRNG", "TCG2.GetEventLog", "FS.OpenVolume", "File.Read", "LoadFile2.LoadFile",
          "PciIo.Pci.Write", "GetVariable", "ExitBootServices", "SetVirtualAddressMap"}) {
        // Guards the coverage of the replay: a device the reference boot did not use would never
        // have had its calls failed, and the runs above would pass without testing it.
        EXPECT_NE(std::find(reference.begin(), reference.end(), call), reference.end()) << call;
    }
}

} // namespace
