// The platform check on the firmware double and a recorded CP15: the mode message, the
// processor-state record and its table, the LPAE test, and each failure leaving no table
// and no record behind.
#include "console_output.h"
#include "firmware_double.h"
#include "platform_check.h"
#include "processor_registers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pelko::efi::check_cpu_and_install_state;
using pelko::efi::processor_state_record;
using pelko::efi::processor_state_record_ptr;
using pelko::efi::record_exit_cpu_state;
using pelko::testing::firmware_double;
using pelko::testing::processor_double;
namespace t = pelko::testing;

class PlatformCheck : public ::testing::Test {
  protected:
    // log_level and processor_state_record_ptr are globals that outlive the fixture. Without this
    // reset a lowered level or a pointer to an earlier test's record would leak into the next
    // test.
    ~PlatformCheck() override {
        log_level = 7;
        processor_state_record_ptr = nullptr;
    }

    // Looks the record up in the configuration table on each call, so it gives null once the table
    // has been removed.
    const processor_state_record* installed() {
        return static_cast<const processor_state_record*>(
            fw.tables().find(processor_state_table_guid));
    }

    // Its constructor sets fake_cpsr and the CP15 registers to SVC mode, MMU on and LPAE. A test
    // body runs afterwards and overrides just the values its case is about.
    processor_double cpu;
    firmware_double fw;
};

// sctlr and hsctlr differ in each case, so a record taken from the wrong control register shows up
// in stored_control.
struct mode_case {
    const char* name;
    uint32_t cpsr;
    uint32_t sctlr;
    uint32_t hsctlr;
    const char16_t* message;
    uint32_t stored_control; // entry_sctlr
};

void PrintTo(const mode_case& c, std::ostream* os) {
    *os << c.name;
}

class PlatformCheckModes : public PlatformCheck, public ::testing::WithParamInterface<mode_case> {};

TEST_P(PlatformCheckModes, ReportsAndRecordsTheEntryState) {
    const mode_case& c = GetParam();
    fake_cpsr = c.cpsr;
    cpu.cp15.set(t::sctlr_key, c.sctlr);
    cpu.cp15.set(t::hsctlr_key, c.hsctlr);

    ASSERT_EQ(check_cpu_and_install_state(), EFI_SUCCESS);

    EXPECT_EQ(fw.console().text(), c.message);
    ASSERT_NE(installed(), nullptr);
    // The global pointer and the installed table must name the same record, because
    // record_exit_cpu_state later fills in the exit fields and the kernel reads them through the
    // table.
    EXPECT_EQ(installed(), processor_state_record_ptr);
    EXPECT_EQ(installed()->entry_cpsr, c.cpsr);
    EXPECT_EQ(installed()->entry_sctlr, c.stored_control);
    EXPECT_TRUE(fw.nothing_outstanding_but({processor_state_table_guid}));
    const auto pool = fw.memory().pool();
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].size, 16u);
    EXPECT_EQ(pool[0].type, EfiLoaderData);
}

// The low five bits of the CPSR give the mode: 0x600001d3 ends in 0x13 (SVC), 0x6000001f in 0x1f
// (System) and hyp_cpsr in 0x1a (HYP). Bit 0 of the control word is the MMU enable, set in
// 0x00c5187d and clear in 0x00c50878.
INSTANTIATE_TEST_SUITE_P(
    Modes, PlatformCheckModes,
    ::testing::Values(
        mode_case{"SvcMmuOn", t::svc_cpsr, t::sctlr_mmu_on, 0,
                  u"EFI stub: Entering in SVC mode with MMU enabled\r\n", t::sctlr_mmu_on},
        mode_case{"SvcMmuOff", 0x600001d3, 0x00c50878, 0,
                  u"EFI stub: Entering in SVC mode with MMU disabled\r\n", 0x00c50878},
        // Every mode but HYP counts as SVC and has its control word in SCTLR.
        mode_case{"SystemMode", 0x6000001f, t::sctlr_mmu_on, 0x30c50830,
                  u"EFI stub: Entering in SVC mode with MMU enabled\r\n", t::sctlr_mmu_on},
        mode_case{"HypMmuOn", t::hyp_cpsr, 0x00c50878, t::hsctlr_mmu_on,
                  u"EFI stub: Entering in HYP mode with MMU enabled\r\n", t::hsctlr_mmu_on},
        mode_case{"HypMmuOff", t::hyp_cpsr, t::sctlr_mmu_on, 0x30c50830,
                  u"EFI stub: Entering in HYP mode with MMU disabled\r\n", 0x30c50830}),
    [](const auto& info) { return std::string(info.param.name); });

struct lpae_case {
    uint32_t id_mmfr0;
    bool accepted;
};

class PlatformCheckLpae : public PlatformCheck, public ::testing::WithParamInterface<lpae_case> {};

// Only the VMSA field (bits [3:0]) counts: 5, 6 and 7 have LPAE.
TEST_P(PlatformCheckLpae, AcceptsOnlyProcessorsWithLongDescriptors) {
    const lpae_case& c = GetParam();
    // The other registers keep the fixture's defaults, so the mode message is the same for each
    // case and the outcome depends on this value alone.
    cpu.cp15.set(t::id_mmfr0_key, c.id_mmfr0);

    const auto s = check_cpu_and_install_state();

    const std::u16string mode = u"EFI stub: Entering in SVC mode with MMU enabled\r\n";
    if (c.accepted) {
        EXPECT_EQ(s, EFI_SUCCESS);
        EXPECT_EQ(fw.console().text(), mode);
        EXPECT_NE(installed(), nullptr);
        EXPECT_TRUE(fw.nothing_outstanding_but({processor_state_table_guid}));
        return;
    }
    EXPECT_EQ(s, EFI_UNSUPPORTED);
    // The mode message comes first; the table was installed and is gone again.
    EXPECT_EQ(fw.console().text(),
              mode + u"EFI stub: ERROR: This LPAE kernel is not supported by your CPU\r\n");
    // One call installs the table and the second takes it out, which shows that the LPAE test runs
    // after the record is published and has to undo it.
    EXPECT_EQ(fw.calls_of("InstallConfigurationTable"), 2u);
    EXPECT_EQ(installed(), nullptr);
    EXPECT_EQ(processor_state_record_ptr, nullptr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// The values around the accepted range pin both ends: 4 and 8 are refused, 5 to 7 accepted. A test
// for "at least 5" would wrongly pass 8 and 15, and the ARM1176 value 0x01130003 has 3 in the
// field.
INSTANTIATE_TEST_SUITE_P(VmsaField, PlatformCheckLpae,
                         ::testing::Values(lpae_case{0x00000000, false},
                                           lpae_case{0x10101104, false},
                                           lpae_case{0x10101105, true}, lpae_case{0x10101106, true},
                                           lpae_case{0x00000007, true},
                                           lpae_case{0x10101108, false},
                                           lpae_case{0x1010110f, false},
                                           // the ARM1176 of raspi0 and raspi1ap
                                           lpae_case{t::id_mmfr0_arm1176, false}));

struct failure_case {
    const char* call;
    std::size_t occurrence;
    const char16_t* message;
};

// Covers the two calls that can fail while the record is being set up. The status given to the
// double must come back from the check unchanged.
class PlatformCheckFailures : public PlatformCheck,
                              public ::testing::WithParamInterface<failure_case> {};

TEST_P(PlatformCheckFailures, ReportsAndLeavesNothingBehind) {
    const failure_case& c = GetParam();
    fw.fail_call(c.call, c.occurrence, EFI_OUT_OF_RESOURCES);

    EXPECT_EQ(check_cpu_and_install_state(), EFI_OUT_OF_RESOURCES);

    // The mode message precedes the error because it is printed before the record is allocated.
    EXPECT_EQ(fw.console().text(),
              std::u16string(u"EFI stub: Entering in SVC mode with MMU enabled\r\n") + c.message);
    // When the install fails, the allocated record must be freed and the global pointer must end
    // up null, or later code would write through it.
    EXPECT_EQ(installed(), nullptr);
    EXPECT_EQ(processor_state_record_ptr, nullptr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PlatformCheckFailures,
    ::testing::Values(failure_case{"AllocatePool", 1,
                                   u"EFI stub: ERROR: allocate_pool() failed\r\n"},
                      failure_case{"InstallConfigurationTable", 1,
                                   u"EFI stub: ERROR: install_configuration_table() failed\r\n"}));

// The check runs before the options are parsed, so only the load value of the level
// matters; a lower one hides the message, as any level-6 message.
TEST_F(PlatformCheck, MessageFollowsTheLogLevel) {
    log_level = 4;

    ASSERT_EQ(check_cpu_and_install_state(), EFI_SUCCESS);

    EXPECT_EQ(fw.console().text(), u"");
}

struct exit_case {
    const char* name;
    uint32_t cpsr;
    uint32_t expected_control;
};

class ExitState : public PlatformCheck, public ::testing::WithParamInterface<exit_case> {};

TEST_P(ExitState, WritesTheExitFieldsWithoutCallingTheFirmware) {
    const exit_case& c = GetParam();
    ASSERT_EQ(check_cpu_and_install_state(), EFI_SUCCESS);
    // Counted after the entry check, so the comparison at the end covers record_exit_cpu_state
    // alone. It must add no firmware call.
    const std::size_t calls = fw.log().calls().size();
    // Both control registers change after the entry record was made. Exit fields copied from the
    // entry fields, or entry fields overwritten at the exit, would therefore be noticed.
    cpu.cp15.set(t::sctlr_key, 0x00c5087d);
    cpu.cp15.set(t::hsctlr_key, 0x30c5083d);
    fake_cpsr = c.cpsr;

    record_exit_cpu_state();

    EXPECT_EQ(installed()->entry_cpsr, t::svc_cpsr);
    EXPECT_EQ(installed()->entry_sctlr, t::sctlr_mmu_on);
    EXPECT_EQ(installed()->exit_cpsr, c.cpsr);
    // In the Hyp case the entry was recorded in SVC mode, so the control register has to be chosen
    // again from the CPSR of the exit: 0x30c5083d from HSCTLR, not 0x00c5087d.
    EXPECT_EQ(installed()->exit_sctlr, c.expected_control);
    EXPECT_EQ(fw.log().calls().size(), calls);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExitState,
                         ::testing::Values(exit_case{"Svc", 0x600001d3, 0x00c5087d},
                                           exit_case{"Hyp", t::hyp_cpsr, 0x30c5083d}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
