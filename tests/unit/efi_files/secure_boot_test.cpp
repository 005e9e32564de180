// The Secure Boot state from the three variables: the decision table, which variables are
// read and with what size, the two messages, and every read failed in turn.
#include "secure_boot.h"

#include "failure_replay.h"
#include "firmware_double.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::fail_each_call;
using pelko::testing::failed_call;
using pelko::testing::firmware_double;

constexpr EFI_GUID mok_state_guid = {
    0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};
constexpr UINT32 boot_and_runtime = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 non_volatile = EFI_VARIABLE_NON_VOLATILE | boot_and_runtime;

constexpr char16_t enabled_text[] = u"EFI stub: UEFI Secure Boot is enabled.\r\n";
constexpr char16_t unknown_text[] =
    u"EFI stub: ERROR: Could not determine UEFI Secure Boot status.\r\n";

struct variable {
    std::vector<UINT8> data;
    UINT32 attributes = boot_and_runtime;
};

// One GetVariable as the firmware received it.
struct variable_read {
    std::u16string name;
    bool mok_vendor;
    bool attributes_asked;
    UINTN size_in;
    bool operator==(const variable_read&) const = default;
};

// Every read goes on to the variable store, after its arguments are noted in reads.
void watch_reads(firmware_double& fw, std::vector<variable_read>& reads) {
    fw.on<&EFI_RUNTIME_SERVICES::GetVariable>([&fw, &reads](
                                                  const CHAR16* name, const EFI_GUID* vendor,
                                                  UINT32* attributes, UINTN* size, VOID* data) {
        reads.push_back({name, same_guid(*vendor, mok_state_guid), attributes != nullptr, *size});
        return fw.variables().get_variable(name, vendor, attributes, size, data);
    });
}

struct state_case {
    const char* name;
    std::optional<variable> secure_boot;
    std::optional<variable> setup_mode;
    std::optional<variable> mok_state;
    secure_boot_state state;
    std::u16string shown;
    size_t reads;
};

void PrintTo(const state_case& c, std::ostream* os) {
    *os << c.name;
}

class SecureBootStates : public ::testing::TestWithParam<state_case> {};

TEST_P(SecureBootStates, FollowTheVariables) {
    const auto& c = GetParam();
    firmware_double fw;
    if (c.secure_boot) {
        fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, c.secure_boot->attributes,
                           c.secure_boot->data);
    }
    if (c.setup_mode) {
        fw.variables().set(u"SetupMode", EFI_GLOBAL_VARIABLE, c.setup_mode->attributes,
                           c.setup_mode->data);
    }
    if (c.mok_state) {
        fw.variables().set(u"MokSBStateRT", mok_state_guid, c.mok_state->attributes,
                           c.mok_state->data);
    }
    std::vector<variable_read> reads;
    watch_reads(fw, reads);

    EXPECT_EQ(query_secure_boot_state(), c.state);
    EXPECT_EQ(fw.console().text(), c.shown);

    // Always in this order, as far as the decision needs, each with a one-byte size and
    // attributes asked for only of the shim's variable.
    const std::vector<variable_read> all = {{u"SecureBoot", false, false, 1},
                                            {u"SetupMode", false, false, 1},
                                            {u"MokSBStateRT", true, true, 1}};
    EXPECT_EQ(reads, std::vector<variable_read>(all.begin(), all.begin() + c.reads));
}

const variable byte_0{{0}};
const variable byte_1{{1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SecureBootStates,
    ::testing::Values(
        state_case{"no_secure_boot_variable", {}, byte_0, byte_1, secure_boot_disabled, u"", 1},
        state_case{"secure_boot_of_two_bytes",
                   variable{{1, 0}},
                   {},
                   {},
                   secure_boot_unknown,
                   unknown_text,
                   1},
        state_case{"secure_boot_0", byte_0, byte_0, {}, secure_boot_disabled, u"", 2},
        state_case{"setup_mode_1", byte_1, byte_1, {}, secure_boot_disabled, u"", 2},
        state_case{
            "no_setup_mode_counts_as_0", byte_1, {}, {}, secure_boot_enabled, enabled_text, 3},
        state_case{"no_shim_state", byte_1, byte_0, {}, secure_boot_enabled, enabled_text, 3},
        state_case{"other_nonzero_bytes_count_alike",
                   variable{{0xff}},
                   variable{{2}},
                   {},
                   secure_boot_enabled,
                   enabled_text,
                   3},
        state_case{"secure_boot_2_setup_mode_ff",
                   variable{{2}},
                   variable{{0xff}},
                   {},
                   secure_boot_enabled,
                   enabled_text,
                   3},
        state_case{"shim_validation_off_volatile", byte_1, byte_0, byte_1, secure_boot_disabled,
                   u"", 3},
        state_case{"shim_validation_off_non_volatile", byte_1, byte_0, variable{{1}, non_volatile},
                   secure_boot_enabled, enabled_text, 3},
        state_case{"shim_state_0", byte_1, byte_0, byte_0, secure_boot_enabled, enabled_text, 3},
        state_case{"shim_state_2", byte_1, byte_0, variable{{2}}, secure_boot_enabled, enabled_text,
                   3},
        state_case{"shim_state_of_two_bytes", byte_1, byte_0, variable{{1, 0}}, secure_boot_enabled,
                   enabled_text, 3},
        // A two-byte SetupMode writes its size back; the shim's read still offers one byte,
        // so its two-byte value is refused instead of written past the byte.
        state_case{"sizes_do_not_carry_over", byte_1, variable{{0, 0}}, variable{{1, 0}},
                   secure_boot_enabled, enabled_text, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// With all three read, each read failed in turn; the console's own calls are failed too once
// a message is printed (its status never matters).
TEST(SecureBoot, EachReadFailedInTurn) {
    fail_each_call([](firmware_double& fw, const failed_call* failure) {
        fw.variables().set(u"SecureBoot", EFI_GLOBAL_VARIABLE, boot_and_runtime, {1});
        fw.variables().set(u"SetupMode", EFI_GLOBAL_VARIABLE, boot_and_runtime, {0});
        fw.variables().set(u"MokSBStateRT", mok_state_guid, boot_and_runtime, {1});
        const secure_boot_state state = query_secure_boot_state();
        if (failure == nullptr) {
            EXPECT_EQ(state, secure_boot_disabled);
            EXPECT_EQ(fw.console().text(), u"");
            return;
        }
        ASSERT_EQ(failure->name, "GetVariable");
        switch (failure->occurrence) {
        case 1: // "SecureBoot" unreadable
            EXPECT_EQ(state, secure_boot_unknown);
            EXPECT_EQ(fw.console().text(), unknown_text);
            break;
        case 2: // "SetupMode" unreadable: as if 0, so the shim's state decides
            EXPECT_EQ(state, secure_boot_disabled);
            EXPECT_EQ(fw.console().text(), u"");
            break;
        default: // the shim's state unreadable
            EXPECT_EQ(state, secure_boot_enabled);
            EXPECT_EQ(fw.console().text(), enabled_text);
        }
    });
}

} // namespace
