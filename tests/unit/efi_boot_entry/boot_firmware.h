// A firmware double set up for whole boots through the entry: memory and runtime regions,
// the image with its load options on a volume, the firmware's device tree, and the devices a
// full boot uses (graphics, RNG, TPM, initrd provider), each of which a case can leave out:
//
//     firmware_double fw;
//     boot_firmware boot(fw, {.options = u"quiet", .tpm = false});
//     const auto returned = boot.run();       // nullopt: it handed over to the boot head
//     EXPECT_EQ(boot.chosen_string("bootargs"), "quiet");
#pragma once

#include "efi_base.h"
#include "entry_seams.h"
#include "firmware_double.h"
#include "graphics_output_double.h"
#include "load_file2_double.h"
#include "processor_registers.h"
#include "rng_double.h"
#include "tcg2_double.h"
#include "volume_double.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::testing {

enum class secure_boot_setting { absent, enabled, unreadable };

struct boot_setup {
    std::u16string options = u"console=ttyAMA0 pelko.case=entry";
    bool load_options = true; // false: LoadOptionsSize 0
    bool graphics = true;
    bool rng = true;
    bool tpm = true;
    std::size_t initrd = 10000; // bytes the provider offers; 0: no provider
    bool firmware_tree = true;
    secure_boot_setting secure_boot = secure_boot_setting::absent;
    std::vector<std::pair<std::u16string, std::vector<UINT8>>> files = {}; // on the image volume
    UINTN descriptor_size = 48;
};

// The firmware's tree of the fixture: /chosen with "bootargs" and "pelko,from-tree", a
// memory node, and two reservations.
std::vector<UINT64> firmware_tree_fixture();
// A tree for a "dtb=" file: /pelko-test with id, no reservations.
std::vector<UINT8> tree_file_fixture(UINT32 id);

// The globals of the firmware path back at their load values: a boot changes them and nothing
// resets them in the image, which boots once.
void reset_boot_globals();

class boot_firmware {
  public:
    boot_firmware(firmware_double& fw, const boot_setup& setup = {});
    ~boot_firmware() { reset_boot_globals(); }
    boot_firmware(const boot_firmware&) = delete;
    boot_firmware& operator=(const boot_firmware&) = delete;

    // Runs the entry as the firmware would start it: its status, or nullopt when it handed
    // over to the boot head (handed_over then holds r0-r2).
    std::optional<EFI_STATUS> run();

    // The boot tree handed over, and its /chosen.
    const void* boot_tree() const;
    std::optional<std::string> chosen_string(const char* name) const;
    std::optional<UINT64> chosen_number(const char* name) const;

    const void* firmware_tree() const { return tree_.data(); }
    const std::vector<UINT8>& initrd_bytes() const { return initrd_bytes_; }
    EFI_HANDLE image_handle() const { return image_; }

    firmware_double& fw;
    processor_double cpu;
    volume_double volume;
    std::optional<graphics_output_double> graphics;
    std::optional<rng_double> rng;
    std::optional<tcg2_double> tpm;
    std::optional<load_file2_double> initrd;
    UINT64 ram = 0;
    // The runtime regions of the map: code, data, and memory-mapped I/O.
    UINT64 runtime_code = 0;
    UINT64 runtime_data = 0;
    UINT64 runtime_io = 0;
    static constexpr UINT64 runtime_code_pages = 2;
    static constexpr UINT64 runtime_data_pages = 3;

  private:
    std::vector<UINT64> tree_;
    std::vector<UINT8> initrd_bytes_;
    EFI_HANDLE image_ = nullptr;
};

// The tables the entry leaves installed when a later step ends the boot, as far as they
// are installed: processor state, TPM event log, random seed, memory reservation.
::testing::AssertionResult nothing_outstanding_but_the_kept_tables(firmware_double& fw);

// Every boot-service call after the first ExitBootServices call; runtime services are
// allowed, so SetVirtualAddressMap is left out.
std::vector<std::string> calls_after_exit(const firmware_double& fw);

} // namespace pelko::testing
