// The random-seed table: 32 fresh bytes and an earlier stage's seed behind them, what becomes
// of the earlier record, the warnings, and every firmware call failed in turn. The wipes are
// checked in the bytes each block held when it was given back.
#include "console_output.h"
#include "failure_replay.h"
#include "firmware_double.h"
#include "random_seed.h"
#include "rng_double.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::install_random_seed;
using pelko::efi::seed_record;

constexpr char16_t allocation_warning[] =
    u"EFI stub: WARNING: Failed to allocate memory for RNG seed.\r\n";
constexpr char16_t source_warning[] =
    u"EFI stub: WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\r\n";
constexpr char16_t retaining_warning[] =
    u"EFI stub: WARNING: Retaining bootloader-supplied seed only";

// An earlier stage's seed table: pool memory of the firmware, installed before the image ran.
struct earlier_seed {
    UINTN address = 0;
    std::vector<uint8_t> bytes; // the record as it was installed

    earlier_seed(firmware_double& fw, uint32_t length, std::size_t stored) {
        bytes.resize(4 + stored);
        std::memcpy(bytes.data(), &length, 4);
        for (std::size_t i = 4; i < bytes.size(); ++i) {
            bytes[i] = static_cast<uint8_t>(0x30 + i);
        }
        VOID* block = nullptr;
        EXPECT_EQ(fw.memory().allocate_pool(EfiACPIReclaimMemory, bytes.size(), &block),
                  EFI_SUCCESS);
        std::memcpy(block, bytes.data(), bytes.size());
        address = reinterpret_cast<UINTN>(block);
        fw.tables().preinstall(seed_table_guid, block);
    }
    earlier_seed(firmware_double& fw, uint32_t length) : earlier_seed(fw, length, length) {}

    const uint8_t* memory() const { return reinterpret_cast<const uint8_t*>(address); }
    bool untouched() const { return std::memcmp(memory(), bytes.data(), bytes.size()) == 0; }
};

std::vector<uint8_t> record_bytes(const void* record) {
    uint32_t length;
    std::memcpy(&length, record, 4);
    const auto* b = static_cast<const uint8_t*>(record);
    return {b, b + 4 + length};
}

const seed_record* installed_seed(firmware_double& fw) {
    return static_cast<const seed_record*>(fw.tables().find(seed_table_guid));
}

std::optional<pool_block> pool_block_at(firmware_double& fw, const void* p) {
    for (const pool_block& b : fw.memory().pool()) {
        if (b.address == reinterpret_cast<UINTN>(p)) {
            return b;
        }
    }
    return std::nullopt;
}

// The bytes a block held when it was freed, if it was.
std::optional<std::vector<uint8_t>> freed_bytes(firmware_double& fw, UINTN address) {
    for (const freed_pool_block& f : fw.memory().freed_pool()) {
        if (f.block.address == address) {
            return f.bytes;
        }
    }
    return std::nullopt;
}

// Nothing held but the seed table this run installed (with its block) and, when it was not
// given back, the earlier stage's record.
::testing::AssertionResult only_the_seed_outstanding(firmware_double& fw, UINTN earlier_block = 0) {
    ledger held = fw.outstanding();
    std::erase_if(held.pool, [&](const pool_block& b) { return b.address == earlier_block; });
    const bool installed = std::any_of(held.tables.begin(), held.tables.end(), [](const auto& t) {
        return pelko::efi::same_guid(t.VendorGuid, seed_table_guid);
    });
    return installed ? nothing_in_but(held, {seed_table_guid}) : nothing_in(held);
}

class RandomSeed : public ::testing::Test {
  protected:
    ~RandomSeed() override { log_level = 7; }
    firmware_double fw;
};

TEST_F(RandomSeed, WithoutEarlierTableIs32FreshBytes) {
    rng_double rng(fw);
    EXPECT_EQ(install_random_seed(), EFI_SUCCESS);

    const seed_record* record = installed_seed(fw);
    ASSERT_NE(record, nullptr);
    std::vector<uint8_t> want = {32, 0, 0, 0};
    want.insert(want.end(), rng.bytes_given().begin(), rng.bytes_given().end());
    EXPECT_EQ(record_bytes(record), want);
    EXPECT_EQ(pool_block_at(fw, record)->size, 36u);
    EXPECT_EQ(pool_block_at(fw, record)->type, EfiACPIReclaimMemory);
    EXPECT_EQ(rng.requests(), std::vector{rng_algorithm::raw});
    EXPECT_EQ(fw.log().calls(),
              (std::vector<std::string>{"LocateProtocol", "AllocatePool", "RNG.GetRNG",
                                        "InstallConfigurationTable"}));
    EXPECT_EQ(fw.console().text(), u"");
    EXPECT_TRUE(only_the_seed_outstanding(fw));
}

struct inherit_case {
    const char* name;
    uint32_t length;
    uint32_t inherited; // taken over, wiped and freed when not 0
};

void PrintTo(const inherit_case& c, std::ostream* os) {
    *os << c.name;
}

class RandomSeedInherits : public ::testing::TestWithParam<inherit_case> {
  protected:
    firmware_double fw;
};

TEST_P(RandomSeedInherits, UpTo512EarlierBytesBehindTheFreshOnes) {
    const inherit_case& c = GetParam();
    rng_double rng(fw);
    // A length above the limit is never read past: store only a few bytes of such a record.
    const earlier_seed earlier(fw, c.length, std::min<uint32_t>(c.length, 600));
    EXPECT_EQ(install_random_seed(), EFI_SUCCESS);

    const seed_record* record = installed_seed(fw);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(reinterpret_cast<UINTN>(record), earlier.address);
    std::vector<uint8_t> want(4);
    const uint32_t length = 32 + c.inherited;
    std::memcpy(want.data(), &length, 4);
    want.insert(want.end(), rng.bytes_given().begin(), rng.bytes_given().end());
    want.insert(want.end(), earlier.bytes.begin() + 4, earlier.bytes.begin() + 4 + c.inherited);
    EXPECT_EQ(record_bytes(record), want);
    EXPECT_EQ(pool_block_at(fw, record)->size, 4 + length);

    if (c.inherited != 0) {
        // Its seed bytes are zero when it goes back; its length word is left.
        const auto freed = freed_bytes(fw, earlier.address);
        ASSERT_TRUE(freed.has_value()) << "the earlier record was not freed";
        std::vector<uint8_t> wiped(earlier.bytes.size(), 0);
        std::memcpy(wiped.data(), earlier.bytes.data(), 4);
        EXPECT_EQ(*freed, wiped);
        EXPECT_TRUE(only_the_seed_outstanding(fw));
    } else {
        EXPECT_FALSE(freed_bytes(fw, earlier.address).has_value());
        EXPECT_TRUE(earlier.untouched());
        EXPECT_TRUE(only_the_seed_outstanding(fw, earlier.address));
    }
    EXPECT_EQ(fw.console().text(), u"");
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomSeedInherits,
                         ::testing::Values(inherit_case{"one_byte", 1, 1},
                                           inherit_case{"sixteen_bytes", 16, 16},
                                           inherit_case{"the_limit", 512, 512},
                                           inherit_case{"above_the_limit", 513, 0},
                                           inherit_case{"far_above_the_limit", 0xffffffff, 0},
                                           inherit_case{"empty", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RandomSeed, TakesTheSourcesDefaultWhenRawIsUnsupported) {
    rng_double rng(fw, {.offers_raw = false});
    EXPECT_EQ(install_random_seed(), EFI_SUCCESS);
    EXPECT_EQ(rng.requests(), (std::vector{rng_algorithm::raw, rng_algorithm::source_default}));
    ASSERT_NE(installed_seed(fw), nullptr);
    EXPECT_EQ(installed_seed(fw)->seed_length, 32u);
    EXPECT_TRUE(only_the_seed_outstanding(fw));
}

struct source_case {
    const char* name;
    rng_options options;
    std::optional<EFI_STATUS> first_call; // the raw request's injected failure
    std::vector<rng_algorithm> requests;
    EFI_STATUS result;
};

void PrintTo(const source_case& c, std::ostream* os) {
    *os << c.name;
}

class RandomSeedSourceFails : public ::testing::TestWithParam<source_case> {
  protected:
    firmware_double fw;
};

// A failing source leaves the earlier table installed and untouched, and no fresh byte in
// memory: the new record is zeroed whole before it goes back.
TEST_P(RandomSeedSourceFails, LeavesNoSeedBehind) {
    const source_case& c = GetParam();
    rng_double rng(fw, c.options);
    const earlier_seed earlier(fw, 16);
    if (c.first_call) {
        fw.fail_call("RNG.GetRNG", 1, *c.first_call);
    }
    EXPECT_EQ(install_random_seed(), c.result);
    EXPECT_EQ(rng.requests(), c.requests);
    EXPECT_EQ(fw.console().text(), std::u16string(source_warning) + retaining_warning);
    EXPECT_EQ(installed_seed(fw), reinterpret_cast<const seed_record*>(earlier.address));
    EXPECT_TRUE(earlier.untouched());
    ASSERT_EQ(fw.memory().freed_pool().size(), 1u);
    EXPECT_EQ(fw.memory().freed_pool()[0].bytes, std::vector<uint8_t>(4 + 32 + 16, 0));
    EXPECT_TRUE(only_the_seed_outstanding(fw, earlier.address));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RandomSeedSourceFails,
    ::testing::Values(
        // Only EFI_UNSUPPORTED for the raw algorithm earns a second request.
        source_case{
            "raw_fails_otherwise", {}, EFI_DEVICE_ERROR, {rng_algorithm::raw}, EFI_DEVICE_ERROR},
        source_case{"raw_not_ready", {}, EFI_NOT_READY, {rng_algorithm::raw}, EFI_NOT_READY},
        source_case{"neither_algorithm",
                    {.offers_raw = false, .offers_default = false},
                    std::nullopt,
                    {rng_algorithm::raw, rng_algorithm::source_default},
                    EFI_UNSUPPORTED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RandomSeed, WithoutSourceChangesNothing) {
    const earlier_seed earlier(fw, 16);
    EXPECT_EQ(install_random_seed(), EFI_NOT_FOUND);
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>{"LocateProtocol"});
    EXPECT_TRUE(earlier.untouched());
    EXPECT_TRUE(only_the_seed_outstanding(fw, earlier.address));
}

// The closing warning names a seed that was there: an empty earlier table counts too.
TEST_F(RandomSeed, EmptyEarlierTableStillEarnsTheClosingWarning) {
    rng_double rng(fw);
    const earlier_seed earlier(fw, 0);
    fw.fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(install_random_seed(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(fw.console().text(), std::u16string(allocation_warning) + retaining_warning);
    EXPECT_TRUE(earlier.untouched());
}

TEST_F(RandomSeed, WarningsAreQuietUnderQuiet) {
    rng_double rng(fw);
    const earlier_seed earlier(fw, 16);
    fw.fail_call("RNG.GetRNG", 1, EFI_DEVICE_ERROR);
    log_level = 4;
    EXPECT_EQ(install_random_seed(), EFI_DEVICE_ERROR);
    log_level = 7;
    EXPECT_EQ(fw.console().text(), u"");
}

// Every call of a merge of an earlier 16-byte seed, failed in turn.
TEST(RandomSeedReplay, EveryFailureIsReportedAndLeavesTheTablesAsTheyWere) {
    const std::vector<std::string> calls = fail_each_call([](firmware_double& fw,
                                                             const failed_call* failure) {
        rng_double rng(fw);
        const earlier_seed earlier(fw, 16);
        const pelko::efi::status s = install_random_seed();
        if (failure == nullptr) {
            EXPECT_EQ(s, EFI_SUCCESS);
            EXPECT_EQ(installed_seed(fw)->seed_length, 48u);
            EXPECT_TRUE(only_the_seed_outstanding(fw));
            return;
        }
        const std::string& call = failure->name;
        // FreePool of the earlier record comes last, after the new table is in: the boot
        // goes on, the earlier block stays the firmware's to lose.
        if (call == "FreePool") {
            EXPECT_EQ(s, EFI_SUCCESS);
            EXPECT_EQ(installed_seed(fw)->seed_length, 48u);
            EXPECT_TRUE(only_the_seed_outstanding(fw, earlier.address));
            return;
        }
        EXPECT_EQ(s, failure->status);
        EXPECT_EQ(installed_seed(fw), reinterpret_cast<const seed_record*>(earlier.address));
        EXPECT_TRUE(earlier.untouched());
        EXPECT_TRUE(only_the_seed_outstanding(fw, earlier.address));
        if (call == "LocateProtocol") {
            EXPECT_EQ(fw.console().text(), u"");
        } else if (call == "AllocatePool") {
            EXPECT_EQ(fw.console().text(), std::u16string(allocation_warning) + retaining_warning);
        } else {
            ASSERT_TRUE(call == "RNG.GetRNG" || call == "InstallConfigurationTable") << call;
            EXPECT_EQ(fw.console().text(), std::u16string(source_warning) + retaining_warning);
            ASSERT_EQ(fw.memory().freed_pool().size(), 1u);
            EXPECT_EQ(fw.memory().freed_pool()[0].bytes, std::vector<uint8_t>(4 + 48, 0));
        }
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"LocateProtocol", "AllocatePool", "RNG.GetRNG",
                                               "InstallConfigurationTable", "FreePool"}));
}

} // namespace
