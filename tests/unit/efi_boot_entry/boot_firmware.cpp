/*
 * Sets up a simulated firmware for one boot, runs the entry in it and reads back what the boot
 * left behind. The constructor resets the shared globals, lays out the memory map, then adds
 * files, image, device tree, devices and variables as the setup asks. After that run() starts the
 * entry, and the /chosen readers work on the tree address recorded in handed_over, so they need a
 * boot that reached the handover. The last two functions check what the firmware still holds and
 * which calls came after the exit.
 */
#include "boot_firmware.h"

#include "boot_options.h"
#include "console_output.h"
#include "efi_firmware_tables.h"
#include "efi_runtime_services.h"
#include "memory_reservation.h"
#include "platform_check.h"
#include "random_seed.h"
#include "runtime_map.h"
#include "tcg_event_log.h"
#include "tpm_event_log.h"
#include "uefi_entry.h"
#include "video_options.h"

#include <libfdt.h>

#include <cstring>

namespace pelko::testing {
namespace {

constexpr UINT64 mib = 1 << 20;

// Byte i is i * 13 + seed modulo 256, so seed 5 gives 5, 18, 31. Since 13 is odd, 256 neighbouring
// bytes all differ, and a copy shifted by less than that does not compare equal.
std::vector<UINT8> pattern(std::size_t size, UINT8 seed) {
    std::vector<UINT8> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<UINT8>(i * 13 + seed);
    }
    return bytes;
}

// ASSERT_EQ needs a function that returns void, which is why the fixtures that return a value use
// EXPECT_EQ instead.
void set_u32(void* tree, int node, const char* name, UINT32 value) {
    ASSERT_EQ(fdt_setprop_u32(tree, node, name, value), 0);
}

} // namespace

std::vector<UINT64> firmware_tree_fixture() {
    std::vector<UINT64> storage(1024); // 8 KiB, aligned for libfdt
    void* tree = storage.data();
    EXPECT_EQ(fdt_create_empty_tree(tree, 8192), 0);
    EXPECT_EQ(fdt_add_mem_rsv(tree, 0x40000000, 0x1000), 0);
    EXPECT_EQ(fdt_add_mem_rsv(tree, 0x48000000, 0x2000), 0);
    set_u32(tree, 0, "#address-cells", 2);
    set_u32(tree, 0, "#size-cells", 2);
    EXPECT_EQ(fdt_setprop_string(tree, 0, "compatible", "pelko,firmware-tree"), 0);
    const int memory = fdt_add_subnode(tree, 0, "memory@40000000");
    EXPECT_EQ(fdt_setprop_string(tree, memory, "device_type", "memory"), 0);
    // With two address and two size cells, the pair reads as base 0x40000000 and size 0x40000000.
    const fdt64_t reg[2] = {cpu_to_fdt64(0x40000000), cpu_to_fdt64(0x40000000)};
    EXPECT_EQ(fdt_setprop(tree, memory, "reg", reg, sizeof reg), 0);
    const int chosen = fdt_add_subnode(tree, 0, "chosen");
    EXPECT_EQ(fdt_setprop_string(tree, chosen, "bootargs", "from the firmware"), 0);
    EXPECT_EQ(fdt_setprop_string(tree, chosen, "pelko,from-tree", "firmware"), 0);
    EXPECT_EQ(fdt_pack(tree), 0);
    return storage;
}

std::vector<UINT8> tree_file_fixture(UINT32 id) {
    std::vector<UINT8> bytes(2048);
    void* tree = bytes.data();
    EXPECT_EQ(fdt_create_empty_tree(tree, static_cast<int>(bytes.size())), 0);
    const int node = fdt_add_subnode(tree, 0, "pelko-test");
    EXPECT_EQ(fdt_setprop_u32(tree, node, "id", id), 0);
    EXPECT_EQ(fdt_pack(tree), 0);
    // Cut to the packed size, so the file is exactly as long as its header says.
    bytes.resize(fdt_totalsize(tree));
    return bytes;
}

void reset_boot_globals() {
    log_level = 7;
    noinitrd_flag = 0;
    novamap_flag = 0;
    disable_early_pci_dma_flag = 0;
    efi::flat_mapping_flag = 0;
    efi::video_request = {};
    efi::processor_state_record_ptr = nullptr;
    // Without this, a handover of an earlier boot would pass for one of the next.
    handed_over.reset();
    reset_fake_got();
}

boot_firmware::boot_firmware(firmware_double& fw_, const boot_setup& setup) : fw(fw_), volume(fw_) {
    reset_boot_globals();
    fw.memory().set_descriptor_size(setup.descriptor_size);
    ram = fw.memory().add_memory(0, 128 * mib);
    const UINT64 arena = fw.memory().arena_base();
    runtime_code = arena + 200 * mib;
    // The code region is 2 pages, 0x2000 bytes, so data 0x10000 further on does not overlap it.
    runtime_data = runtime_code + 0x10000;
    runtime_io = arena + 210 * mib;
    fw.memory().add_unbacked(EfiRuntimeServicesCode, runtime_code, runtime_code_pages,
                             EFI_MEMORY_RUNTIME | EFI_MEMORY_WB);
    fw.memory().add_unbacked(EfiRuntimeServicesData, runtime_data, runtime_data_pages,
                             EFI_MEMORY_RUNTIME | EFI_MEMORY_WB);
    fw.memory().add_unbacked(EfiMemoryMappedIO, runtime_io, 1, EFI_MEMORY_RUNTIME | EFI_MEMORY_UC);

    for (const auto& [name, contents] : setup.files) {
        volume.add_file(name, contents);
    }
    if (setup.load_options) {
        image_ = fw.handles().create_image(setup.options, volume.device());
    } else {
        image_ = fw.handles().create_image(std::vector<UINT8>{}, volume.device());
    }
    if (setup.firmware_tree) {
        tree_ = firmware_tree_fixture();
        // The table holds the address of tree_'s own bytes, so tree_ must stay unchanged while the
        // boot can read it.
        fw.tables().preinstall(EFI_DTB_TABLE_GUID, tree_.data());
    }
    if (setup.graphics) {
        graphics.emplace(fw,
                         std::vector<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION>{
                             bgr_mode(640, 480), bgr_mode(800, 600), bgr_mode(1024, 768)},
                         1, graphics_output_options{.console_out = true});
    }
    if (setup.rng) {
        rng.emplace(fw);
    }
    if (setup.tpm) {
        tpm.emplace(fw);
        tcg_log log;
        log.add_spec_id_header(sha1_sha256);
        const std::size_t last = log.add_pcr_event2(0, 8, sha1_sha256_digests(1), {'x'});
        tpm->offer(EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log.bytes(), last);
    }
    if (setup.initrd != 0) {
        initrd_bytes_ = pattern(setup.initrd, 5);
        initrd.emplace(fw, initrd_bytes_);
    }
    switch (setup.secure_boot) {
    case secure_boot_setting::absent:
        break;
    case secure_boot_setting::enabled:
        fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1});
        fw.variables().set(u"SetupMode", EFI_GLOBAL_VARIABLE, 6, {0});
        break;
    case secure_boot_setting::unreadable:
        // SecureBoot is a one-byte variable in the UEFI standard; two bytes make its size wrong
        // while the variable still exists.
        fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, 6, {1, 0});
        break;
    }
}

// A handover arrives here as the exception handover_reached, which unwinds the entry. A status
// therefore means that the entry returned by itself.
std::optional<EFI_STATUS> boot_firmware::run() {
    try {
        return uefi_image_entry(image_, fw.table());
    } catch (const handover_reached&) {
        return std::nullopt;
    }
}

const void* boot_firmware::boot_tree() const {
    return handed_over ? reinterpret_cast<const void*>(handed_over->boot_tree) : nullptr;
}

// Takes the property at its stored length, so a terminating NUL in the tree is part of the result.
// A missing property or a missing /chosen gives nullopt.
std::optional<std::string> boot_firmware::chosen_string(const char* name) const {
    const void* tree = boot_tree();
    const int chosen = fdt_path_offset(tree, "/chosen");
    int length = 0;
    const auto* value = static_cast<const char*>(fdt_getprop(tree, chosen, name, &length));
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(length));
}

// Reads one or two big-endian cells: the bytes 00 00 00 30 give 48. Properties of another length
// give nullopt.
std::optional<UINT64> boot_firmware::chosen_number(const char* name) const {
    const auto bytes = chosen_string(name);
    if (!bytes || (bytes->size() != 4 && bytes->size() != 8)) {
        return std::nullopt;
    }
    UINT64 value = 0;
    for (const char c : *bytes) {
        // The cast stops sign extension: where char is signed, a byte 0xff would otherwise set all
        // the higher bits.
        value = value << 8 | static_cast<UINT8>(c);
    }
    return value;
}

::testing::AssertionResult nothing_outstanding_but_the_kept_tables(firmware_double& fw) {
    ledger held = fw.outstanding();
    for (const EFI_GUID& guid : {processor_state_table_guid, event_log_table_guid, seed_table_guid,
                                 memory_reservation_table_guid}) {
        std::string missing;
        // A table that was not installed is skipped; one that is installed must be excusable in
        // the ledger, or its message becomes the failure.
        if (fw.tables().find(guid) != nullptr && !held.excuse_tables({guid}, &missing)) {
            return ::testing::AssertionFailure() << missing;
        }
    }
    return nothing_in(held);
}

std::vector<std::string> calls_after_exit(const firmware_double& fw) {
    const auto& calls = fw.log().calls();
    std::vector<std::string> after;
    bool exited = false;
    for (const std::string& call : calls) {
        if (exited && call != "SetVirtualAddressMap") {
            after.push_back(call);
        }
        // Updated after the check above, so the first ExitBootServices is left out but a second
        // one is listed.
        exited = exited || call == "ExitBootServices";
    }
    return after;
}

} // namespace pelko::testing
